#include "settings/data_read_dialogs.h"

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
