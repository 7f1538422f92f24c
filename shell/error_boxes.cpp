// Shared error boxes, the apparent-resistivity range check and trace headers.
#include "shell/error_boxes.h"

#include <cmath>
#include <cstdio>

#include "platform/reporter.h"
#include "shell/status.h"
#include "shell/trace_log.h"

namespace {

const char* const Error_Title = "Error Message";

// Overwrites the shared Trace_Log.text, so a caller must print what it has put there before
// calling this. The line is passed through "%s", which keeps a percent sign in it from being read
// as a format. The enabled flag is left to the callers to test.
void Trace_Line(const char* line)
{
    snprintf(Trace_Log.text, sizeof Trace_Log.text, "%s", line);
    Trace_Print(&Trace_Log);
}

}  // namespace

// A nonzero flag sends a short message to the status line in place of the box. The result is 0
// either way, so it doesn't tell the caller which was shown.
int Report_Apparent_Resistivity_Error(int status_line_flag, Window_Handle /*window*/)
{
    if (status_line_flag != 0) {
        Show_Status_Message("There has been an error in calculating the apparent resistivity values");
        return 0;
    }
    Message_Box("There has been an error in calculating the apparent\n"
                "resistivity values. This is probably due to a mistake\n"
                "in the input data file, or insufficient memory.\n"
                "The amount of free memory is displayed when in the\n"
                "initial display screen when you start up this\n"
                "program. It should be at least 1 GB.",
                Error_Title, BOX_OK | BOX_ICON_EXCLAMATION);
    return 0;
}

// The caller's buffer serves both as the box's text and as a record of the message afterwards.
// text_size must be at least 1, since snprintf writes no terminator into a buffer of size 0; a
// message that is too long is cut.
void Report_Least_Squares_Error(int error_number, int routine_number, char* text,
                                size_t text_size, Window_Handle /*window*/)
{
    snprintf(text, text_size,
             "Error %d in subroutine %d.\n"
             "There has been an error in the\n"
             "least-squares subroutine.\n",
             error_number, routine_number);
    Message_Box(text, Error_Title, BOX_OK | BOX_ICON_EXCLAMATION);
}

void Report_Apparent_Resistivity_Limits(float lowest, float highest, char* text,
                                        size_t text_size, Window_Handle /*window*/)
{
    // Placed after the value in both messages, so a short buffer loses the end of the advice
    // before it loses the number.
    static const char* const advice =
        "This is probably caused by unusually noisy data.\n"
        "Try again using larger damping factors, and if necessary,\n"
        "use the smoothness constrain directly on the model\n"
        "resistivity values.\n\n"
        "Otherwise enable the option not to use the logarithm\n"
        "of the apparent resistivity values in the inversion process.\n\n"
        "The inversion routine will now stop.";
    // Only lowest is tested, and when it is 0 or less highest is ignored. Otherwise the values are
    // reported as too high without looking at highest, so this is to be called only once a limit
    // is known to have been passed.
    if (lowest <= 0.0f)
        snprintf(text, text_size, "Negative apparent resistivity values.\nThe lowest value is %.3f\n%s",
                 static_cast<double>(lowest), advice);
    else
        snprintf(text, text_size, "Very high apparent resistivity values.\nThe highest value is %.3f\n%s",
                 static_cast<double>(highest), advice);
    Message_Box(text, Error_Title, BOX_OK | BOX_ICON_EXCLAMATION);
}

// Stops at the first value that fails, in index order, and returns 1 for too small or 2 for too
// large. It fills text but shows no box itself. When it returns 0 text is left untouched, and an n
// of 0 or less returns 0 without reading the array.
int Check_Apparent_Resistivity_Range(int64_t n, const float* apparent_resistivity, char* text,
                                     size_t text_size)
{
    for (int64_t i = 0; i < n; ++i) {
        const float v = apparent_resistivity[i];
        // Zero and negative values are caught here too. The limit itself is rejected, whereas the
        // upper test below accepts a value of exactly 1e7.
        if (v <= 1e-6f) {
            // The number shown counts from 1, so array index 0 is reported as number 1. With eight
            // decimals a value at the limit prints as 0.00000100, and one of 1e-9 as 0.00000000.
            snprintf(text, text_size,
                     "Calculated apparent resistivity number %lld too small!\n"
                     "The value is %10.8f.\n"
                     "This could be due to model resistivity values\n"
                     "that are too small or too large.\n\n"
                     " If far remote electrodes are present, try inverting\n"
                     "the data set without the far electrodes, i.e.\n"
                     "treat it as a normal pole-pole or pole-dipole\n"
                     "data set and take a look at the model resistivity\n"
                     "values. You can aslo try to use a model with\n"
                     "an extra belt of blocks at the\n"
                     "edges of the grid.\n",
                     static_cast<long long>(i + 1), static_cast<double>(v));
            return 1;
        }
        if (v > 1e7f) {
            snprintf(text, text_size,
                     "Calculated apparent resistivity number %lld too large!\n"
                     "The value is %10.8f.\n"
                     "This could be due to model resistivity\n"
                     "contrasts that are too large.\n\n"
                     " If far remote electrodes are present,\n"
                     "try inverting the data set without the far\n"
                     "electrodes, i.e. treat it as a normal\n"
                     "pole-pole or pole-dipole data set and take\n"
                     "a look at the model resistivity values.\n",
                     static_cast<long long>(i + 1), static_cast<double>(v));
            return 2;
        }
    }
    return 0;
}

void Trace_Rhs_Start(int64_t data_count, int64_t model_count)
{
    // Only the exact value 1 turns tracing on. Returning here also leaves the shared trace text as
    // it was.
    if (Trace_Log.enabled != 1)
        return;
    // The counts are printed in the reverse of the parameter order: 120 data and 300 model cells
    // give "calrhs model 300 data 120".
    snprintf(Trace_Log.text, sizeof Trace_Log.text,
             "\nCalculating rhs vector start.\ncalrhs model %lld data %lld\nd vector\n",
             static_cast<long long>(model_count), static_cast<long long>(data_count));
    // Must come before Trace_Line, which reuses the same text buffer for the column heads.
    Trace_Print(&Trace_Log);
    Trace_Line(" i      da[]      rd[]      d[]\n");
}

void Trace_Rhs_End(int64_t model_count)
{
    if (Trace_Log.enabled != 1)
        return;
    snprintf(Trace_Log.text, sizeof Trace_Log.text, "\nCalculating rhs vector end. model %lld\n",
             static_cast<long long>(model_count));
    Trace_Print(&Trace_Log);
    Trace_Line(" i      ca[]\n");
}

void Trace_Block_Table_Header()
{
    if (Trace_Log.enabled != 1)
        return;
    // This header has no numbers to format, so the fixed line can go straight through Trace_Line.
    Trace_Line("\nBlock  xn1 xn2  yn1 yn2  zn1 zn2            ijk_vals             ksort_block\n");
}

// datum counts from 0 and is shown from 1, so datum 0 appears as "Data 1". The column heads are
// for one datum across the blocks.
void Trace_Jacobian_By_Data_Header(int64_t datum)
{
    if (Trace_Log.enabled != 1)
        return;
    snprintf(Trace_Log.text, sizeof Trace_Log.text, "\nData %lld\nBlock    Jacobian\n",
             static_cast<long long>(datum + 1));
    Trace_Print(&Trace_Log);
}

// The counterpart for one model cell across the data: the first column is headed Data instead of
// Block, and cell 0 appears as "Model 1".
void Trace_Jacobian_By_Model_Header(int64_t cell)
{
    if (Trace_Log.enabled != 1)
        return;
    snprintf(Trace_Log.text, sizeof Trace_Log.text, "\nModel %lld\nData    Jacobian\n",
             static_cast<long long>(cell + 1));
    Trace_Print(&Trace_Log);
}

// Only announces the reset in the trace; no hit count is changed here.
void Trace_Hits_Reset_Header()
{
    if (Trace_Log.enabled != 1)
        return;
    Trace_Line("\nResetting hits to 0\nData   Hit\n");
}
