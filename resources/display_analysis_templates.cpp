// Dialog templates of the Display Window's resolution, sensitivity and
// volume-of-investigation commands (procedures in display/display_resolution.cpp,
// display_voi.cpp and display_data_sensitivity.cpp). Positions and sizes are
// in dialog units.
#include "resources/resources.h"

namespace {

// Works on a real array only, since for a pointer sizeof would measure the pointer instead of the
// table.
#define COUNT_OF(a) static_cast<int>(sizeof a / sizeof a[0])

// Each row gives id, kind, text, x, y, width, height and flags. Group boxes carry -1 because they
// are only decoration, while 1 and 2 are the standard Windows OK and Cancel ids. CONTROL_GROUP
// sits on the first control of a set: 5240 and 5241 form one choice, 5242 and 5243 another, and
// the flag on OK ends the last set. Row order therefore matters as much as position.
const Dialog_Control_Template sensitivity_type_controls[] = {
    {-1, CONTROL_GROUPBOX, "Type of sensitivity value", 8, 4, 180, 40, 0},
    {5240, CONTROL_RADIO, "Total sensitivity value", 16, 16, 160, 10, CONTROL_GROUP},
    {5241, CONTROL_RADIO, "Sensitivity per unit volume", 16, 28, 160, 10, 0},
    {-1, CONTROL_GROUPBOX, "Values", 8, 48, 180, 40, 0},
    {5242, CONTROL_RADIO, "Use actual sensitivity values", 16, 60, 160, 10, CONTROL_GROUP},
    {5243, CONTROL_RADIO, "Use normalized values", 16, 72, 160, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 30, 96, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 110, 96, 50, 14, 0},
};

// The resolution dialogs: types 0 to 4, the spread function (5) in the PSF
// forms, the resistivity or IP model in the IP forms.
#define RESOLUTION_TYPES                                                                   \
    {5270, CONTROL_RADIO, "Total resolution value", 16, 16, 170, 10, CONTROL_GROUP},       \
    {5271, CONTROL_RADIO, "Resolution per unit volume", 16, 28, 170, 10, 0},               \
    {5272, CONTROL_RADIO, "Resolution/volume ratio", 16, 40, 170, 10, 0},                  \
    {5273, CONTROL_RADIO, "Total resolution index", 16, 52, 170, 10, 0},                   \
    {5274, CONTROL_RADIO, "Resolution/volume index", 16, 64, 170, 10, 0}
// Has no CONTROL_GROUP, so it must directly follow RESOLUTION_TYPES to be the sixth option of the
// same choice. Its y of 76 continues the 12-unit row step after 64.
#define SPREAD_TYPE {5275, CONTROL_RADIO, "Spread function value", 16, 76, 170, 10, 0}
// The flag on 5276 starts a second choice, independent of the resolution type. The box begins at x
// 196, just right of the resolution box, which ends at 8 + 184 = 192.
#define IP_CHOICE                                                                          \
    {-1, CONTROL_GROUPBOX, "Model", 196, 4, 110, 40, 0},                                  \
    {5276, CONTROL_RADIO, "Display resistivity values", 202, 16, 100, 10, CONTROL_GROUP},  \
    {5277, CONTROL_RADIO, "Display I.P. values", 202, 28, 100, 10, 0}

const Dialog_Control_Template mr_controls[] = {
    {-1, CONTROL_GROUPBOX, "Type of resolution value", 8, 4, 184, 76, 0},
    RESOLUTION_TYPES,
    {1, CONTROL_DEFAULT_BUTTON, "OK", 30, 96, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 110, 96, 50, 14, 0},
};
// The extra radio ends at y 86, so the box grows from 76 to 88 units high and now ends at 92. The
// buttons move down to 98 to clear it.
const Dialog_Control_Template mr_psf_controls[] = {
    {-1, CONTROL_GROUPBOX, "Type of resolution value", 8, 4, 184, 88, 0},
    RESOLUTION_TYPES,
    SPREAD_TYPE,
    {1, CONTROL_DEFAULT_BUTTON, "OK", 30, 98, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 110, 98, 50, 14, 0},
};
const Dialog_Control_Template mr_ip_controls[] = {
    {-1, CONTROL_GROUPBOX, "Type of resolution value", 8, 4, 184, 76, 0},
    RESOLUTION_TYPES,
    IP_CHOICE,
    {1, CONTROL_DEFAULT_BUTTON, "OK", 60, 96, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 160, 96, 50, 14, 0},
};
// SPREAD_TYPE has to come before IP_CHOICE; placed after it, 5275 would join the resistivity or
// I.P. choice instead of the resolution types.
const Dialog_Control_Template mr_psf_ip_controls[] = {
    {-1, CONTROL_GROUPBOX, "Type of resolution value", 8, 4, 184, 88, 0},
    RESOLUTION_TYPES,
    SPREAD_TYPE,
    IP_CHOICE,
    {1, CONTROL_DEFAULT_BUTTON, "OK", 60, 98, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 160, 98, 50, 14, 0},
};

#undef RESOLUTION_TYPES
#undef SPREAD_TYPE
#undef IP_CHOICE

// The ids do not follow the screen order: "Original" is listed first but is 1459, after 1457 and
// 1458. A selection has to be matched by id, not by row position.
const Dialog_Control_Template voi_type_controls[] = {
    {1459, CONTROL_RADIO, "Original", 16, 10, 120, 10, CONTROL_GROUP},
    {1457, CONTROL_RADIO, "Normalized", 16, 22, 120, 10, 0},
    {1458, CONTROL_RADIO, "Smoothed", 16, 34, 120, 10, 0},
    {1460, CONTROL_RADIO, "Smoothed normalized", 16, 46, 120, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 20, 64, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 90, 64, 50, 14, 0},
};

// Captions use -1 and only the edit fields have ids. CONTROL_GROUP on 2033 closes the depth choice
// begun at 2031, so the save choice at 2046 stays separate.
const Dialog_Control_Template data_sensitivity_controls[] = {
    {-1, CONTROL_GROUPBOX, "Depths of the levels", 8, 4, 220, 40, 0},
    {2031, CONTROL_RADIO, "Use model depths", 16, 16, 120, 10, CONTROL_GROUP},
    {2032, CONTROL_RADIO, "Use constant spacing", 16, 28, 120, 10, 0},
    {-1, CONTROL_STATIC, "Initial depth :", 16, 52, 100, 10, 0},
    {2033, CONTROL_EDIT, "", 130, 50, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Depth spacing :", 16, 68, 100, 10, 0},
    {2034, CONTROL_EDIT, "", 130, 66, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Number of depth levels :", 16, 84, 110, 10, 0},
    {2035, CONTROL_EDIT, "", 130, 82, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_GROUPBOX, "Save the sensitivity values in a XYZ file?", 8, 100, 220, 40, 0},
    {2046, CONTROL_RADIO, "No, do not save", 16, 112, 160, 10, CONTROL_GROUP},
    {2047, CONTROL_RADIO, "Yes, save the sensitivities", 16, 124, 160, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 40, 148, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 130, 148, 50, 14, 0},
};

// Two independent choices side by side, with the ids of the left pair (2253, 2254) higher than
// those of the right pair (2251, 2252).
const Dialog_Control_Template sd_sensitivity_controls[] = {
    {-1, CONTROL_GROUPBOX, "Save the sensitivities?", 8, 4, 100, 40, 0},
    {2253, CONTROL_RADIO, "No", 16, 16, 80, 10, CONTROL_GROUP},
    {2254, CONTROL_RADIO, "Yes", 16, 28, 80, 10, 0},
    {-1, CONTROL_GROUPBOX, "Format", 116, 4, 100, 40, 0},
    {2251, CONTROL_RADIO, "Binary", 124, 16, 80, 10, CONTROL_GROUP},
    {2252, CONTROL_RADIO, "Text", 124, 28, 80, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 30, 52, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 130, 52, 50, 14, 0},
};

// Shared by the four resolution dialogs, which differ in template name, size and controls.
const char* const mr_caption = "Select type of model resolution information to display";

// Each row must pair a control array with the count of that same array, or controls would be
// dropped or read past the end. Each height is the bottom of the buttons plus 8 units: for
// "SensDiaBox", 148 + 14 + 8 = 170. Changing a button row means changing the height here too.
const Dialog_Template templates[] = {
    {"TypeSensDispDiaBox", 0, "Select type of sensitivity information to display", 30, 30, 196, 118, "Arial", 8,
     sensitivity_type_controls, COUNT_OF(sensitivity_type_controls)},
    {"TypeMRDispDiaBox", 0, mr_caption, 30, 30, 200, 118, "Arial", 8, mr_controls, COUNT_OF(mr_controls)},
    {"TypeMRPSFDispDiaBox", 0, mr_caption, 30, 30, 200, 120, "Arial", 8, mr_psf_controls, COUNT_OF(mr_psf_controls)},
    {"TypeMR_IP_DispDiaBox", 0, mr_caption, 30, 30, 314, 118, "Arial", 8, mr_ip_controls, COUNT_OF(mr_ip_controls)},
    {"TypeMRPSF_IP_DispDiaBox", 0, mr_caption, 30, 30, 314, 120, "Arial", 8, mr_psf_ip_controls,
     COUNT_OF(mr_psf_ip_controls)},
    {"TypeDispDtiDiaBox", 0, "Type of DOI to display", 30, 30, 160, 86, "Arial", 8, voi_type_controls,
     COUNT_OF(voi_type_controls)},
    {"SensDiaBox", 0, "Data sensitivity values", 30, 30, 236, 170, "Arial", 8, data_sensitivity_controls,
     COUNT_OF(data_sensitivity_controls)},
    {"SDSensTextDiaBox", 0, "Sensitivity output for Slicer-Dicer", 30, 30, 224, 74, "Arial", 8,
     sd_sensitivity_controls, COUNT_OF(sd_sensitivity_controls)},
};

#undef COUNT_OF

}  // namespace

// Hands the tables above to the dialog template registry. They have internal linkage, so other
// source files can reach them only through this call.
void Register_Display_Analysis_Templates()
{
    static int added = 0;
    // Repeated calls do nothing, so each template is added once.
    if (added)
        return;
    added = 1;
    // The loop variable must stay a reference: &t is then the address of the static table entry,
    // which lasts for the whole program. A copy would give the address of a temporary loop
    // variable.
    for (const Dialog_Template& t : templates)
        Add_Dialog_Template(&t);
}
