#include "settings/data_read_dialogs.h"

#include <cstdio>

#include "platform/reporter.h"

int OhmInvDiaBox(Window_Handle, uint32_t* ohminv)
{
    uint32_t at_opening = *ohminv;
    int answer = Message_Box(
        "Select inversion data type\n\n"
        "Yes - Use resistance values\n"
        "No - Use Apparent resistivity values",
        "Select inversion data type", BOX_YES_NO | BOX_ICON_QUESTION | BOX_DEFAULT_SECOND);
    if (answer == ANSWER_YES)
        *ohminv = 1;
    else
        *ohminv = (at_opening == 0 || at_opening == 2) ? at_opening : 0;
    return 1;
}

int CheckGFDiaBox(Window_Handle, int during_read, uint32_t* choice)
{
    const char* title = during_read ? "Data points with large geometric factors present"
                                    : "Data points with large geometric factors";
    int answer = Message_Box(
        "Some data points have very large geometric factors.\n\n"
        "Yes - Read the file and remove some data points automatically.\n"
        "No - Read the file and accept all data points.\n"
        "Cancel - Abort reading of file and remove some data points manually.",
        title, BOX_YES_NO_CANCEL | BOX_ICON_QUESTION);
    if (answer == ANSWER_YES)
        *choice = LARGE_GEOFAC_REMOVE;
    else if (answer == ANSWER_NO)
        *choice = LARGE_GEOFAC_ACCEPT;
    else
        *choice = LARGE_GEOFAC_ABORT;
    return 1;
}

int SaveTrimDataDiaBox(Window_Handle, int dropped_count, int trim_mode)
{
    char text[700];
    std::snprintf(text, sizeof text,
                  "Number of data points with negative calculated values was %d.\n\n"
                  "Yes - Save trimmed data after removing negative values to a file.\n"
                  "No - Change sign of affected data points to negative and save to a file.\n"
                  "Cancel - Do not save trimmed data.",
                  dropped_count);
    (void)trim_mode;
    const int answer = Message_Box(text, "Save data file after removing negative values",
                                   BOX_YES_NO_CANCEL | BOX_ICON_QUESTION);
    if (answer == ANSWER_YES)
        return 1;
    if (answer == ANSWER_NO)
        return 2;
    return 0;
}
