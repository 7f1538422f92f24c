// Dialog templates of the program. Positions and sizes are in dialog units.
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/resources.h"

namespace {

// 103: Program Information (command 104).
const Dialog_Control_Template program_info_controls[] = {
    {107, CONTROL_ICON, "", 10, 10, 20, 20, 0},
    {-1, CONTROL_STATIC, "Quorvelx64 Ver. 3.14", 40, 10, 160, 10, 0},
    {-1, CONTROL_STATIC, "3D resistivity and IP inversion for Linux.", 40, 24, 160, 10, 0},
    {-1, CONTROL_STATIC, "Questions and reports go to the", 40, 38, 160, 10, 0},
    {-1, CONTROL_STATIC, "maintainers of this program.", 40, 48, 160, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 85, 66, 40, 14, CONTROL_GROUP},
};

// The temporary message of unattended runs: three lines, no buttons; it
// closes itself.
const Dialog_Control_Template messp_controls[] = {
    {966, CONTROL_STATIC, "Test of string line 1", 7, 6, 194, 10, 0},
    {967, CONTROL_STATIC, "Test of string line 2", 7, 18, 194, 10, 0},
    {968, CONTROL_STATIC, "Test of string line 3", 7, 30, 194, 10, 0},
};


// Contour interval dialogs of the section displays (procedures in
// plot/contour_dialogs.cpp).
const Dialog_Control_Template contour_choice_controls[] = {
    {196, CONTROL_STATIC, "", 10, 6, 180, 10, 0},
    {-1, CONTROL_STATIC, "Choose the type of contour spacing you want to use:-", 10, 20, 185, 10, 0},
    {190, CONTROL_RADIO, "Linear contour intervals", 16, 34, 170, 10, CONTROL_GROUP},
    {191, CONTROL_RADIO, "Logarithmic contour intervals", 16, 46, 170, 10, 0},
    {192, CONTROL_RADIO, "User defined linear contour intervals", 16, 58, 170, 10, 0},
    {193, CONTROL_RADIO, "User defined logarithmic contour intervals", 16, 70, 170, 10, 0},
    {194, CONTROL_RADIO, "User defined contour intervals", 16, 82, 170, 10, 0},
    {195, CONTROL_RADIO, "Read contour values from file", 16, 94, 170, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 40, 114, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 110, 114, 50, 14, 0},
};

const Dialog_Control_Template contour_neg_controls[] = {
    {197, CONTROL_STATIC, "", 10, 6, 180, 10, 0},
    {-1, CONTROL_STATIC, "Choose the type of contour spacing you want to use:-", 10, 20, 185, 10, 0},
    {190, CONTROL_RADIO, "Linear contour intervals", 16, 34, 170, 10, CONTROL_GROUP},
    {192, CONTROL_RADIO, "User defined linear contour intervals", 16, 46, 170, 10, 0},
    {194, CONTROL_RADIO, "User defined contour intervals", 16, 58, 170, 10, 0},
    {195, CONTROL_RADIO, "Read contour values from file", 16, 70, 170, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 40, 88, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 110, 88, 50, 14, 0},
};

const Dialog_Control_Template contour_linear_controls[] = {
    {160, CONTROL_STATIC, "", 10, 6, 90, 10, 0},
    {161, CONTROL_STATIC, "", 105, 6, 95, 10, 0},
    {-1, CONTROL_STATIC, "Select method to set contour values", 10, 20, 185, 10, 0},
    {151, CONTROL_RADIO, "Use defined spacing", 16, 32, 85, 10, CONTROL_GROUP},
    {152, CONTROL_RADIO, "Use minimum-maximum range", 105, 32, 95, 10, 0},
    {-1, CONTROL_STATIC, "Enter Minimum Contour Value :", 10, 48, 115, 10, 0},
    {162, CONTROL_EDIT, "", 130, 46, 65, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Enter Maximum Contour Value :", 10, 62, 115, 10, 0},
    {163, CONTROL_EDIT, "", 130, 60, 65, 12, 0},
    {-1, CONTROL_STATIC, "Enter Contour Spacing Value :", 10, 76, 115, 10, 0},
    {164, CONTROL_EDIT, "", 130, 74, 65, 12, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 45, 92, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 110, 92, 50, 14, 0},
};

const Dialog_Control_Template contour_log_controls[] = {
    {141, CONTROL_STATIC, "", 10, 6, 110, 10, 0},
    {140, CONTROL_STATIC, "", 130, 6, 110, 10, 0},
    {-1, CONTROL_STATIC, "Select factor to increase contour values", 10, 20, 230, 10, 0},
    {146, CONTROL_RADIO, "1.149 (Doubles every 5 contours)", 10, 32, 115, 10, CONTROL_GROUP},
    {142, CONTROL_RADIO, "1.189 (Doubles every 4 contours)", 10, 43, 115, 10, 0},
    {143, CONTROL_RADIO, "1.260 (Doubles every 3 contours)", 10, 54, 115, 10, 0},
    {144, CONTROL_RADIO, "1.414 (Doubles every 2 contours)", 10, 65, 115, 10, 0},
    {145, CONTROL_RADIO, "2.000 (Doubles every 1 contour)", 10, 76, 115, 10, 0},
    {150, CONTROL_RADIO, "1.212 (12 contours per decade)", 130, 32, 115, 10, 0},
    {147, CONTROL_RADIO, "1.334 (8 contours per decade)", 130, 43, 115, 10, 0},
    {148, CONTROL_RADIO, "1.468 (6 contours per decade)", 130, 54, 115, 10, 0},
    {149, CONTROL_RADIO, "1.778 (4 contours per decade)", 130, 65, 115, 10, 0},
    {151, CONTROL_RADIO, "User defined factor", 10, 87, 115, 10, 0},
    {152, CONTROL_RADIO, "Use minimum-maximum range", 130, 87, 115, 10, 0},
    {-1, CONTROL_STATIC, "Enter Minimum Contour Value:", 10, 102, 150, 10, 0},
    {154, CONTROL_EDIT, "", 170, 100, 70, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Enter Maximum Contour Value:", 10, 116, 150, 10, 0},
    {155, CONTROL_EDIT, "", 170, 114, 70, 12, 0},
    {-1, CONTROL_STATIC, "Enter User Defined contour increase factor:", 10, 130, 155, 10, 0},
    {156, CONTROL_EDIT, "", 170, 128, 70, 12, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 60, 140, 50, 12, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 140, 140, 50, 12, 0},
};

#define UDF_ROW(k, label, y) {-1, CONTROL_STATIC, label, 20, y, 20, 10, 0}, {171 + (k), CONTROL_EDIT, "", 50, (y) - 1, 50, 12, 0}
#define UDF_RIGHT_ROW(k, label, y) {-1, CONTROL_STATIC, label, 110, y, 20, 10, 0}, {189 + (k) - 16, CONTROL_EDIT, "", 135, (y) - 1, 50, 12, 0}

const Dialog_Control_Template udf_controls[] = {
    {-1, CONTROL_STATIC, "Contour Number      Value", 10, 6, 110, 10, 0},
    UDF_ROW(0, " 1", 20), UDF_ROW(1, " 2", 33), UDF_ROW(2, " 3", 46), UDF_ROW(3, " 4", 59),
    UDF_ROW(4, " 5", 72), UDF_ROW(5, " 6", 85), UDF_ROW(6, " 7", 98), UDF_ROW(7, " 8", 111),
    UDF_ROW(8, " 9", 124), UDF_ROW(9, "10", 137), UDF_ROW(10, "11", 150), UDF_ROW(11, "12", 163),
    UDF_ROW(12, "13", 176), UDF_ROW(13, "14", 189), UDF_ROW(14, "15", 202), UDF_ROW(15, "16", 215),
    {1320, CONTROL_BUTTON, "OK", 110, 150, 50, 14, CONTROL_GROUP},
    {1321, CONTROL_BUTTON, "Cancel", 110, 170, 50, 14, 0},
    {-1, CONTROL_STATIC, "Press the Tab or Enter key to move to", 10, 230, 160, 10, 0},
    {-1, CONTROL_STATIC, "the next box. Press the ESC key to", 10, 240, 160, 10, 0},
    {-1, CONTROL_STATIC, "move to the previous box.", 10, 250, 160, 10, 0},
    {-1, CONTROL_STATIC, "Minimum value is", 110, 20, 60, 10, 0},
    {187, CONTROL_STATIC, "", 110, 32, 60, 10, 0},
    {-1, CONTROL_STATIC, "Maximum value is", 110, 50, 60, 10, 0},
    {188, CONTROL_STATIC, "", 110, 62, 60, 10, 0},
};

const Dialog_Control_Template udf_bw_controls[] = {
    {-1, CONTROL_STATIC, "Contour Number      Value", 10, 6, 110, 10, 0},
    UDF_ROW(0, " 1", 20), UDF_ROW(1, " 2", 33), UDF_ROW(2, " 3", 46), UDF_ROW(3, " 4", 59),
    UDF_ROW(4, " 5", 72), UDF_ROW(5, " 6", 85), UDF_ROW(6, " 7", 98), UDF_ROW(7, " 8", 111),
    UDF_ROW(8, " 9", 124), UDF_ROW(9, "10", 137),
    {1320, CONTROL_BUTTON, "OK", 110, 100, 50, 14, CONTROL_GROUP},
    {1321, CONTROL_BUTTON, "Cancel", 110, 120, 50, 14, 0},
    {-1, CONTROL_STATIC, "Press the Tab or Enter key to move to", 10, 155, 160, 10, 0},
    {-1, CONTROL_STATIC, "the next box. Use the ESC key to move", 10, 165, 160, 10, 0},
    {-1, CONTROL_STATIC, "to the previous box.", 10, 175, 160, 10, 0},
    {-1, CONTROL_STATIC, "Minimum value is", 110, 20, 60, 10, 0},
    {187, CONTROL_STATIC, "", 110, 32, 60, 10, 0},
    {-1, CONTROL_STATIC, "Maximum value is", 110, 50, 60, 10, 0},
    {188, CONTROL_STATIC, "", 110, 62, 60, 10, 0},
};

// The extended colour scheme has 31 boundaries: one field each, in two
// columns (fields 17 to 31 have the ids 189 to 203).
const Dialog_Control_Template udf_ext_controls[] = {
    {-1, CONTROL_STATIC, "Contour Number      Value", 10, 6, 110, 10, 0},
    UDF_ROW(0, " 1", 20), UDF_ROW(1, " 2", 33), UDF_ROW(2, " 3", 46), UDF_ROW(3, " 4", 59),
    UDF_ROW(4, " 5", 72), UDF_ROW(5, " 6", 85), UDF_ROW(6, " 7", 98), UDF_ROW(7, " 8", 111),
    UDF_ROW(8, " 9", 124), UDF_ROW(9, "10", 137), UDF_ROW(10, "11", 150), UDF_ROW(11, "12", 163),
    UDF_ROW(12, "13", 176), UDF_ROW(13, "14", 189), UDF_ROW(14, "15", 202), UDF_ROW(15, "16", 215),
    UDF_RIGHT_ROW(16, "17", 20), UDF_RIGHT_ROW(17, "18", 33), UDF_RIGHT_ROW(18, "19", 46),
    UDF_RIGHT_ROW(19, "20", 59), UDF_RIGHT_ROW(20, "21", 72), UDF_RIGHT_ROW(21, "22", 85),
    UDF_RIGHT_ROW(22, "23", 98), UDF_RIGHT_ROW(23, "24", 111), UDF_RIGHT_ROW(24, "25", 124),
    UDF_RIGHT_ROW(25, "26", 137), UDF_RIGHT_ROW(26, "27", 150), UDF_RIGHT_ROW(27, "28", 163),
    UDF_RIGHT_ROW(28, "29", 176), UDF_RIGHT_ROW(29, "30", 189), UDF_RIGHT_ROW(30, "31", 202),
    {1320, CONTROL_BUTTON, "OK", 200, 150, 50, 14, CONTROL_GROUP},
    {1321, CONTROL_BUTTON, "Cancel", 200, 170, 50, 14, 0},
    {-1, CONTROL_STATIC, "Press the Tab or Enter key to move to", 10, 230, 160, 10, 0},
    {-1, CONTROL_STATIC, "the next box. Press the ESC key to", 10, 240, 160, 10, 0},
    {-1, CONTROL_STATIC, "move to the previous box.", 10, 250, 160, 10, 0},
    {-1, CONTROL_STATIC, "Minimum value is", 200, 20, 60, 10, 0},
    {187, CONTROL_STATIC, "", 200, 32, 60, 10, 0},
    {-1, CONTROL_STATIC, "Maximum value is", 200, 50, 60, 10, 0},
    {188, CONTROL_STATIC, "", 200, 62, 60, 10, 0},
};

#undef UDF_ROW
#undef UDF_RIGHT_ROW

const Dialog_Control_Template plane_no_controls[] = {
    {740, CONTROL_STATIC, "", 10, 6, 160, 10, 0},
    {741, CONTROL_STATIC, "", 10, 18, 160, 10, 0},
    {-1, CONTROL_STATIC, "Enter the number of the first section number to plot.", 10, 32, 165, 18, CONTROL_MULTILINE},
    {742, CONTROL_EDIT, "", 60, 52, 60, 12, CONTROL_GROUP},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 30, 70, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 100, 70, 50, 14, 0},
};

const Dialog_Control_Template layer_slice_controls[] = {
    {-1, CONTROL_STATIC, "The depth of the model ranges from", 10, 6, 130, 10, 0},
    {2230, CONTROL_STATIC, "", 10, 17, 130, 10, 0},
    {-1, CONTROL_STATIC, "Please select the depth of the model", 10, 29, 130, 10, 0},
    {-1, CONTROL_STATIC, "section which you want to display.", 10, 39, 130, 10, 0},
    {2232, CONTROL_EDIT, "", 45, 51, 55, 12, CONTROL_GROUP},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 20, 62, 45, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 80, 62, 45, 14, 0},
};

const Dialog_Control_Template user_angle_min_controls[] = {
    {5540, CONTROL_STATIC, "", 10, 8, 230, 10, 0},
    {5541, CONTROL_STATIC, "", 10, 20, 230, 10, 0},
    {5542, CONTROL_STATIC, "", 10, 32, 230, 10, 0},
    {-1, CONTROL_STATIC, "Angle of rotation (degrees)", 10, 48, 110, 10, 0},
    {5543, CONTROL_EDIT, "", 125, 46, 50, 12, CONTROL_GROUP},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 55, 66, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 145, 66, 50, 14, 0},
};

const Dialog_Control_Template change_grid_spacings_controls[] = {
    {5651, CONTROL_STATIC, "", 10, 6, 330, 10, 0},
    {5652, CONTROL_STATIC, "", 10, 18, 330, 10, 0},
    {-1, CONTROL_STATIC, "Use a new uniform model grid?", 10, 34, 150, 10, 0},
    {5653, CONTROL_RADIO, "No, use present grid.", 20, 46, 140, 10, CONTROL_GROUP},
    {5654, CONTROL_RADIO, "Yes, use new uniform grid.", 180, 46, 140, 10, 0},
    {-1, CONTROL_STATIC, "New X uniform model grid spacing :-", 10, 62, 150, 10, 0},
    {5655, CONTROL_EDIT, "", 165, 60, 50, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "New Y uniform model grid spacing :-", 10, 76, 150, 10, 0},
    {5656, CONTROL_EDIT, "", 165, 74, 50, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "New minimum X grid position :-", 10, 92, 150, 10, 0},
    {5657, CONTROL_EDIT, "", 165, 90, 50, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "New maximum X grid position :-", 10, 106, 150, 10, 0},
    {5658, CONTROL_EDIT, "", 165, 104, 50, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "New minimum Y grid position :-", 10, 120, 150, 10, 0},
    {5659, CONTROL_EDIT, "", 165, 118, 50, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "New maximum Y grid position :-", 10, 134, 150, 10, 0},
    {5660, CONTROL_EDIT, "", 165, 132, 50, 12, CONTROL_GROUP},
    {5661, CONTROL_RADIO, "No, do not add edge grid lines.", 20, 150, 150, 10, CONTROL_GROUP},
    {5662, CONTROL_RADIO, "Yes, add extra edge grid lines.", 180, 150, 150, 10, 0},
    {5663, CONTROL_RADIO, "No, do not adjust model grid spacings.", 20, 164, 150, 10, CONTROL_GROUP},
    {5664, CONTROL_RADIO, "Yes, automatically adjust model grid spacings.", 180, 164, 160, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 90, 182, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 210, 182, 50, 14, 0},
};

const Dialog_Control_Template extend_model_grid_controls[] = {
    {-1, CONTROL_STATIC, "Distance to extend x-grid (0 to 4) :-", 10, 8, 140, 10, 0},
    {5583, CONTROL_EDIT, "", 155, 6, 40, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Distance to extend y-grid (0 to 4) :-", 10, 24, 140, 10, 0},
    {5584, CONTROL_EDIT, "", 155, 22, 40, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Refine model x-grid (0 or 1) :-", 10, 40, 140, 10, 0},
    {5585, CONTROL_EDIT, "", 155, 38, 40, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Refine model y-grid (0 or 1) :-", 10, 56, 140, 10, 0},
    {5586, CONTROL_EDIT, "", 155, 54, 40, 12, CONTROL_GROUP},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 35, 74, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 115, 74, 50, 14, 0},
};

const Dialog_Control_Template change_arb_grid_controls[] = {
    {-1, CONTROL_STATIC, "X spacing :", 10, 8, 60, 10, 0},
    {5401, CONTROL_EDIT, "", 75, 6, 50, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Y spacing :", 10, 24, 60, 10, 0},
    {5402, CONTROL_EDIT, "", 75, 22, 50, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Click Cancel to use the default values.", 10, 42, 160, 10, 0},
    {-1, CONTROL_STATIC, "Click OK to use the edited values.", 10, 54, 160, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 25, 70, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 100, 70, 50, 14, 0},
};

const Dialog_Control_Template depth_slice_controls[] = {
    {-1, CONTROL_STATIC, "The elevation of the model ranges from", 10, 6, 130, 10, 0},
    {2230, CONTROL_STATIC, "", 10, 17, 130, 10, 0},
    {-1, CONTROL_STATIC, "The elevation of the ground surface is from", 10, 29, 130, 10, 0},
    {2231, CONTROL_STATIC, "", 10, 40, 130, 10, 0},
    {-1, CONTROL_STATIC, "Please select the elevation of the model", 10, 52, 130, 10, 0},
    {-1, CONTROL_STATIC, "section which you want to display.", 10, 62, 130, 10, 0},
    {2232, CONTROL_EDIT, "", 45, 73, 55, 12, CONTROL_GROUP},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 20, 82, 45, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 80, 82, 45, 14, 0},
};

const Dialog_Control_Template select_data_point_controls[] = {
    {6106, CONTROL_STATIC, "", 10, 8, 140, 10, 0},
    {-1, CONTROL_STATIC, "Data point to display :", 10, 24, 85, 10, 0},
    {6105, CONTROL_EDIT, "", 100, 22, 50, 12, CONTROL_GROUP},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 20, 42, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 90, 42, 50, 14, 0},
};

const Dialog_Control_Template trim_limits_controls[] = {
    {5643, CONTROL_STATIC, "", 10, 6, 220, 10, 0},
    {5644, CONTROL_STATIC, "", 10, 18, 220, 10, 0},
    {5641, CONTROL_RADIO, "No, do not trim", 10, 34, 100, 10, CONTROL_GROUP},
    {5642, CONTROL_RADIO, "Yes, trim the data set", 120, 34, 110, 10, 0},
    {-1, CONTROL_STATIC, "Left x limit :", 10, 52, 60, 10, 0},
    {5645, CONTROL_EDIT, "", 70, 50, 45, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Right x limit :", 125, 52, 60, 10, 0},
    {5646, CONTROL_EDIT, "", 185, 50, 45, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Front y limit :", 10, 68, 60, 10, 0},
    {5647, CONTROL_EDIT, "", 70, 66, 45, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Back y limit :", 125, 68, 60, 10, 0},
    {5648, CONTROL_EDIT, "", 185, 66, 45, 12, CONTROL_GROUP},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 50, 86, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 140, 86, 50, 14, 0},
};

const Dialog_Control_Template disp_elecs_used_controls[] = {
    {5292, CONTROL_RADIO, "Display unused electrodes", 10, 8, 150, 10, CONTROL_GROUP},
    {5291, CONTROL_RADIO, "Do not display unused electrodes", 10, 20, 150, 10, 0},
    {5294, CONTROL_RADIO, "Highlight current electrodes", 10, 38, 150, 10, CONTROL_GROUP},
    {5293, CONTROL_RADIO, "Do not highlight current electrodes", 10, 50, 150, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 20, 68, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 100, 68, 50, 14, 0},
};

const Dialog_Control_Template elec_topo_controls[] = {
    {5342, CONTROL_RADIO, "Display topography", 10, 8, 150, 10, CONTROL_GROUP},
    {5341, CONTROL_RADIO, "Do not display topography", 10, 20, 150, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 20, 38, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 100, 38, 50, 14, 0},
};

#define COUNT_OF(a) static_cast<int>(sizeof a / sizeof a[0])

const Dialog_Template templates[] = {
    {"ProgramInfoDiaBox", 103, "QUORVELx64 Program Information", 22, 17, 210, 88, "Arial", 8,
     program_info_controls, static_cast<int>(sizeof program_info_controls / sizeof program_info_controls[0])},
    {"MesspDiaBox", 0, "Temporary Message", 30, 30, 208, 46, "Arial", 10, messp_controls, 3},
    {"ContourChoiceBox", 0, "Select Type of Contour Intervals", 30, 30, 200, 138, "MS Sans Serif", 8,
     contour_choice_controls, COUNT_OF(contour_choice_controls)},
    {"ContourNegBox", 0, "Select Type of Contour Intervals", 30, 30, 200, 108, "MS Sans Serif", 8,
     contour_neg_controls, COUNT_OF(contour_neg_controls)},
    {"ContourLinearBox", 0, "Linear contour intervals", 30, 30, 205, 110, "MS Sans Serif", 8,
     contour_linear_controls, COUNT_OF(contour_linear_controls)},
    {"ContourLogBox", 0, "Logarithmic contour intervals", 30, 30, 250, 154, "MS Sans Serif", 8,
     contour_log_controls, COUNT_OF(contour_log_controls)},
    {"UdfDiaBox", 0, "Enter Contour Values", 30, 20, 174, 262, "MS Sans Serif", 8, udf_controls,
     COUNT_OF(udf_controls)},
    {"UdfBWDiaBox", 0, "Enter Contour Values", 30, 20, 174, 190, "MS Sans Serif", 8, udf_bw_controls,
     COUNT_OF(udf_bw_controls)},
    {"UdfExtDiaBox", 0, "Enter Contour Values", 30, 20, 264, 262, "MS Sans Serif", 8, udf_ext_controls,
     COUNT_OF(udf_ext_controls)},
    {"PlaneNoBox", 0, "Plane Number", 40, 40, 180, 90, "Arial", 9, plane_no_controls,
     COUNT_OF(plane_no_controls)},
    {"LayerSliceDiaBox", 0, "Select depth slice", 40, 40, 145, 78, "Arial", 9, layer_slice_controls,
     COUNT_OF(layer_slice_controls)},
    {"UserAngleMinDiaBox", 0, "Angle to rotate survey grid", 40, 40, 250, 88, "Arial", 8, user_angle_min_controls,
     COUNT_OF(user_angle_min_controls)},
    {"ChangeGridSpacingsDiaBox", 0, "Change x and y model grid spacings", 30, 30, 350, 204, "Arial", 8,
     change_grid_spacings_controls, COUNT_OF(change_grid_spacings_controls)},
    {"ExtendModelGridDiaBox", 0, "Extend or refine model grid", 30, 30, 205, 96, "Arial", 8,
     extend_model_grid_controls, COUNT_OF(extend_model_grid_controls)},
    {"ChangeArbGridDiaBox", 0, "Change grid spacings", 30, 30, 180, 92, "Arial", 8, change_arb_grid_controls,
     COUNT_OF(change_arb_grid_controls)},
    {"SelectDataPointDiaBox", 0, "Select data point", 40, 40, 170, 64, "Arial", 8, select_data_point_controls,
     COUNT_OF(select_data_point_controls)},
    {"TrimLimitsDiaBox", 0, "Set x and y limits to trim data set", 30, 30, 240, 108, "Arial", 8,
     trim_limits_controls, COUNT_OF(trim_limits_controls)},
    {"DispElecsUsedDiaBox", 0, "Point electrodes display options", 40, 40, 170, 90, "Arial", 8,
     disp_elecs_used_controls, COUNT_OF(disp_elecs_used_controls)},
    {"ElecTopoDiaBox", 0, "Display point electrodes that are not used?", 40, 40, 170, 60, "Arial", 8,
     elec_topo_controls, COUNT_OF(elec_topo_controls)},
    {"DepthSliceDiaBox", 0, "Select depth slice", 40, 40, 145, 98, "Arial", 9, depth_slice_controls,
     COUNT_OF(depth_slice_controls)},
};

std::mutex added_mutex;
std::vector<const Dialog_Template*> added;

}  // namespace

void Add_Dialog_Template(const Dialog_Template* dialog)
{
    std::lock_guard<std::mutex> lock(added_mutex);
    added.push_back(dialog);
}

const Dialog_Template* Find_Dialog_Template(const char* name)
{
    if (!name)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(added_mutex);
        for (auto it = added.rbegin(); it != added.rend(); ++it)
            if (std::strcmp((*it)->name, name) == 0)
                return *it;
    }
    for (const Dialog_Template& t : templates)
        if (std::strcmp(t.name, name) == 0)
            return &t;
    return Find_Display_Dialog_Template(name);
}

const Dialog_Template* Find_Dialog_Template_Id(int id)
{
    if (id == 0)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(added_mutex);
        for (auto it = added.rbegin(); it != added.rend(); ++it)
            if ((*it)->id == id)
                return *it;
    }
    for (const Dialog_Template& t : templates)
        if (t.id == id)
            return &t;
    return nullptr;
}
