// Dialog templates of the RMS error statistics window's set-up (procedures
// in display/rms_window.cpp). Positions and sizes are in dialog units.
#include "resources/resources.h"

namespace {

// Works on a true array only, because a pointer argument would compile and give a wrong count.
#define COUNT_OF(a) static_cast<int>(sizeof a / sizeof a[0])
// y is the top of the button row. CONTROL_GROUP on OK ends the radio group listed above it.
#define OK_CANCEL(y) {1, CONTROL_DEFAULT_BUTTON, "OK", 40, y, 50, 14, CONTROL_GROUP}, \
                     {2, CONTROL_BUTTON, "Cancel", 110, y, 50, 14, 0}

const Dialog_Control_Template rms_ip_controls[] = {
    {-1, CONTROL_GROUPBOX, "Type of data", 8, 4, 184, 36, 0},
    {2011, CONTROL_RADIO, "Use apparent resistivity", 16, 14, 160, 10, CONTROL_GROUP},
    {2012, CONTROL_RADIO, "Use apparent I.P.", 16, 26, 160, 10, 0},
    {-1, CONTROL_GROUPBOX, "Estimate noise", 8, 44, 184, 36, 0},
    {2013, CONTROL_RADIO, "No - do not estimate noise", 16, 54, 160, 10, CONTROL_GROUP},
    {2014, CONTROL_RADIO, "Yes - estimate noise from misfit", 16, 66, 160, 10, 0},
    OK_CANCEL(88),
};

// These choices carry the same ids, 2013 and 2014, as the noise pair in rms_ip_controls.
const Dialog_Control_Template est_noise_controls[] = {
    {2013, CONTROL_RADIO, "No - do not estimate noise", 16, 10, 160, 10, CONTROL_GROUP},
    {2014, CONTROL_RADIO, "Yes - estimate noise from misfit", 16, 24, 160, 10, 0},
    OK_CANCEL(44),
};

const Dialog_Template templates[] = {
    {"ChooseRmsIPDiaBox", 0, "Choose resistivity or I.P.", 30, 30, 200, 110, "Arial", 8, rms_ip_controls,
     COUNT_OF(rms_ip_controls)},
    {"ChooseEstNoiseDiaBox", 0, "Estimate noise from data", 30, 30, 200, 66, "Arial", 8, est_noise_controls,
     COUNT_OF(est_noise_controls)},
};

#undef OK_CANCEL
#undef COUNT_OF

}  // namespace

void Register_Statistics_Templates()
{
    static int added = 0;
    if (added)
        return;
    added = 1;
    // Add_Dialog_Template leaves it to the caller to keep a template alive. These are static data,
    // so the addresses passed here hold until the program ends.
    for (const Dialog_Template& t : templates)
        Add_Dialog_Template(&t);
}
