// Dialog templates of the program. Positions and sizes are in dialog units.
#include <cstring>
#include <mutex>
#include <vector>

#include "resources/resources.h"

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

// The same chooser as contour_choice_controls without its two logarithmic entries, since a
// logarithm has no value for zero or negative numbers. The remaining buttons keep their ids, so
// this radio group runs 190, 192, 194, 195 with gaps: a choice has to be read from the id and not
// from its place in the list. The heading line has its own id, 197 instead of 196. The rows close
// up by 12 units each, and the buttons move up from 114 to 88.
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

// The two texts 160 and 161 start empty, so their contents have to be set when the dialog is
// shown. CONTROL_GROUP on 151 opens the radio group and the same flag on the field 162 closes it,
// which keeps the two methods exclusive without taking in what follows. Ids 151 and 152 also occur
// in contour_log_controls, where 151 has another meaning, so an id is unique only inside its own
// dialog. The fields start 2 units above their labels because they are 12 high against 10.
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

// The left column lists factors that double the value after a whole number of contours, the right
// one factors that reach ten times the value: 2 to the power 1/5 is 1.149, and 10 to the power
// 1/12 is 1.212. The labels carry rounded figures, so the text is not an exact source for the
// factor. The eleven radio buttons form one group and cover the ids 142 to 152 without a gap, but
// not in screen order: 146 comes first and 150 heads the right column. Code that relies on order
// should use the ids.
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

// Expands to two table entries, the label and its edit field, so one use adds 2 to the control
// count. k counts from 0 while the label counts from 1: UDF_ROW(0, " 1", 20) gives a text at y 20
// and the field 171 at y 19. Starting one unit higher centres the 12 unit field on the 10 unit
// text. The last usable k is 15, id 186, because 187 and 188 are taken by the minimum and maximum
// texts.
#define UDF_ROW(k, label, y) {-1, CONTROL_STATIC, label, 20, y, 20, 10, 0}, {171 + (k), CONTROL_EDIT, "", 50, (y) - 1, 50, 12, 0}
// The second column continues the numbering of k but jumps over the ids 187 and 188: k 16 gives
// 189 + 16 - 16 = 189, and k 30 gives 203. A reader of the fields therefore needs two formulas,
// 171 + k below 16 and 173 + k from 16 on. The label moves to x 110 and the field to x 135, clear
// of the left column, which ends at x 100.
#define UDF_RIGHT_ROW(k, label, y) {-1, CONTROL_STATIC, label, 110, y, 20, 10, 0}, {189 + (k) - 16, CONTROL_EDIT, "", 135, (y) - 1, 50, 12, 0}

// Sixteen fields with the ids 171 to 186, one row every 13 units. OK and Cancel have the ids 1320
// and 1321 instead of the usual 1 and 2, and OK is a plain button, not a default one. That goes
// with the instructions in the dialog, where Enter and ESC move between the boxes instead of
// closing it. The texts 187 and 188 start empty and stand under the minimum and maximum headings,
// so they are the places for the data range.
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

// The short form of udf_controls with ten fields, ids 171 to 180. The ids 181 to 186 do not exist
// here, so a loop over the fields has to stop at the count that belongs to this dialog. The
// minimum and maximum texts and the button ids are the same as in the long form, which lets one
// procedure address them alike. The last row ends at 148, and the instructions follow from 155 in
// a window of height 190.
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

// The prompt is the one text in these tables with CONTROL_MULTILINE: it is 165 wide and 18 high,
// so that it can break into two lines, and ends at y 50, just above the field 742 at y 52. Without
// the flag the sentence would have to be split over two text controls, as other dialogs do. The
// texts 740 and 741 start empty and are addressed by id.
const Dialog_Control_Template plane_no_controls[] = {
    {740, CONTROL_STATIC, "", 10, 6, 160, 10, 0},
    {741, CONTROL_STATIC, "", 10, 18, 160, 10, 0},
    {-1, CONTROL_STATIC, "Enter the number of the first section number to plot.", 10, 32, 165, 18, CONTROL_MULTILINE},
    {742, CONTROL_EDIT, "", 60, 52, 60, 12, CONTROL_GROUP},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 30, 70, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 100, 70, 50, 14, 0},
};

// Asks for a depth, while depth_slice_controls asks for an elevation. Both use 2230 for the range
// of the model and 2232 for the value entered, but 2231, the range of the ground surface, exists
// just in the other one. Code shared by the two dialogs must not expect 2231 here. The prompt is
// one sentence cut into two texts, so a change of wording has to be made across both.
const Dialog_Control_Template layer_slice_controls[] = {
    {-1, CONTROL_STATIC, "The depth of the model ranges from", 10, 6, 130, 10, 0},
    {2230, CONTROL_STATIC, "", 10, 17, 130, 10, 0},
    {-1, CONTROL_STATIC, "Please select the depth of the model", 10, 29, 130, 10, 0},
    {-1, CONTROL_STATIC, "section which you want to display.", 10, 39, 130, 10, 0},
    {2232, CONTROL_EDIT, "", 45, 51, 55, 12, CONTROL_GROUP},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 20, 62, 45, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 80, 62, 45, 14, 0},
};

// Three empty lines, 5540 to 5542, lie above the input and are filled by id. They are 230 units
// wide in a window of 250, which leaves the same margin of 10 on both sides. The angle in 5543 is
// in degrees, as its label says, so a conversion is needed before it goes to the standard
// trigonometric functions, which take radians.
const Dialog_Control_Template user_angle_min_controls[] = {
    {5540, CONTROL_STATIC, "", 10, 8, 230, 10, 0},
    {5541, CONTROL_STATIC, "", 10, 20, 230, 10, 0},
    {5542, CONTROL_STATIC, "", 10, 32, 230, 10, 0},
    {-1, CONTROL_STATIC, "Angle of rotation (degrees)", 10, 48, 110, 10, 0},
    {5543, CONTROL_EDIT, "", 125, 46, 50, 12, CONTROL_GROUP},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 55, 66, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 145, 66, 50, 14, 0},
};

// Holds three independent yes or no questions, 5653/5654, 5661/5662 and 5663/5664, each with the
// negative answer on the lower id. The CONTROL_GROUP flag on 5663 is what separates the last two
// pairs; without it the four buttons would form one group and allow a single choice. The six
// fields 5655 to 5660 run in the order X spacing, Y spacing, minimum X, maximum X, minimum Y,
// maximum Y. The answers of a pair stand side by side, at x 20 and x 180, instead of one below the
// other.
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

// Four numeric fields, 5583 to 5586, in the order extend x, extend y, refine x, refine y. The
// permitted ranges, 0 to 4 and 0 or 1, appear here as label text and nothing in the table enforces
// them, so the limits in a label and those applied to the input have to be changed together. Id
// 5583 is also used in invcombineddiabox_controls for an unrelated weight.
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

// Cancel is an answer of its own here: the text promises that it selects the default spacings, not
// that it leaves things as they were. The caller therefore has to go on after Cancel with the
// defaults and must not treat it as the end of the command. The fields 5401 and 5402 are the X and
// Y spacing.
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

// In spite of the word depth in its name, this dialog asks for an elevation, and it shows two
// ranges to choose by: 2230 for the model and 2231 for the ground surface. Both texts start empty.
// The value goes into 2232, the same id as in layer_slice_controls, but the two numbers are
// measured differently and cannot be exchanged without a conversion.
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

// The choice 5641/5642 decides whether the limits matter at all. The four fields stand in two
// columns, left and right x in the first row, front and back y in the second, and their ids 5645
// to 5648 follow that reading order. Each field opens a group of its own, so the first of them
// also ends the radio pair above.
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

// In both pairs the positive answer comes first on the screen but has the higher id: 5292 then
// 5291, and 5294 then 5293. Counting from the lowest id of a pair gives 0 for no and 1 for yes,
// while counting by place in the table gives the opposite. The group flag belongs to the button
// listed first, 5292 and 5294, and not to the lowest id; moving a button means moving the flag
// too.
const Dialog_Control_Template disp_elecs_used_controls[] = {
    {5292, CONTROL_RADIO, "Display unused electrodes", 10, 8, 150, 10, CONTROL_GROUP},
    {5291, CONTROL_RADIO, "Do not display unused electrodes", 10, 20, 150, 10, 0},
    {5294, CONTROL_RADIO, "Highlight current electrodes", 10, 38, 150, 10, CONTROL_GROUP},
    {5293, CONTROL_RADIO, "Do not highlight current electrodes", 10, 50, 150, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 20, 68, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 100, 68, 50, 14, 0},
};

// Ordered like disp_elecs_used_controls, with yes as 5342 above no as 5341, so the offset from
// 5341 gives 1 for displaying the topography. The window needs just one pair, which brings the
// buttons up to y 38.
const Dialog_Control_Template elec_topo_controls[] = {
    {5342, CONTROL_RADIO, "Display topography", 10, 8, 150, 10, CONTROL_GROUP},
    {5341, CONTROL_RADIO, "Do not display topography", 10, 20, 150, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 20, 38, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 100, 38, 50, 14, 0},
};

// Settings dialogs (procedures in settings/): the captions, control ids and
// texts of the program's settings commands; each radio group has consecutive
// ids, the first for the value 0.
const Dialog_Control_Template changeparabox_controls[] = {
    {-1, CONTROL_STATIC, "Initial Damping Factor  :", 8, 10, 250, 9, 0},
    {701, CONTROL_EDIT, "", 262, 8, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Minimum Damping Factor  :", 8, 25, 250, 9, 0},
    {702, CONTROL_EDIT, "", 262, 23, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "First layer smoothing", 8, 38, 314, 9, 0},
    {-1, CONTROL_STATIC, "Use higher damping for first layer?", 8, 49, 314, 9, 0},
    {716, CONTROL_RADIO, "No", 16, 60, 306, 10, CONTROL_GROUP},
    {717, CONTROL_RADIO, "Yes", 16, 72, 306, 10, 0},
    {-1, CONTROL_STATIC, "Higher damping factor value for first layer (2 to 20)  :", 8, 88, 250, 9, 0},
    {718, CONTROL_EDIT, "", 262, 86, 60, 12, CONTROL_GROUP},
    {703, CONTROL_CHECKBOX, "Directly smooth model resistivity", 12, 101, 310, 10, CONTROL_GROUP},
    {704, CONTROL_CHECKBOX, "Line search on every iteration", 12, 113, 310, 10, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Minimum % RMS change for line search  :", 8, 127, 250, 9, 0},
    {705, CONTROL_EDIT, "", 262, 125, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Model layers parameters", 8, 140, 314, 9, 0},
    {-1, CONTROL_STATIC, "Thickness of first layer  :", 8, 153, 226, 9, 0},
    {706, CONTROL_EDIT, "", 238, 151, 60, 12, CONTROL_GROUP},
    {719, CONTROL_STATIC, " m.", 302, 153, 20, 9, 0},
    {-1, CONTROL_STATIC, "Factor to increase layer thickness  :", 8, 168, 250, 9, 0},
    {707, CONTROL_EDIT, "", 262, 166, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Model depth range setting. This gives the ratio of the depth to the deepest model", 8, 181, 314, 9, 0},
    {-1, CONTROL_STATIC, "pseudodepth of the electrode arrays used in the data set (1.0 to 8.0).", 8, 194, 250, 9, 0},
    {1340, CONTROL_EDIT, "", 262, 192, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Number of iterations  :", 8, 209, 250, 9, 0},
    {712, CONTROL_EDIT, "", 262, 207, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Additional iterations when limit reached :", 8, 224, 250, 9, 0},
    {713, CONTROL_EDIT, "", 262, 222, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Convergence limit (in percent)  :", 8, 239, 250, 9, 0},
    {715, CONTROL_EDIT, "", 262, 237, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Automatically continue inversion when number of iterations reached for models", 8, 252, 314, 9, 0},
    {-1, CONTROL_STATIC, "with large meshes of more than 0.5 million nodes if program has not converged?", 8, 263, 314, 9, 0},
    {720, CONTROL_RADIO, "No - stop and prompt to add more iterations", 16, 274, 306, 10, CONTROL_GROUP},
    {721, CONTROL_RADIO, "Yes - continue if not reached convergence limit", 16, 286, 306, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 107, 306, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 173, 306, 50, 14, 0},
};

// Shows the grid used by most of the settings dialogs below: labels start at x 8 and the fields
// end 8 units before the right edge, here 232 + 60 = 292 in a window of 300. The gap between label
// and field is 4 units, 8 + 220 + 4 = 232. OK and Cancel are centred as a pair: 92 units remain to
// the left of 92 and to the right of 158 + 50 = 208. A new width needs these positions worked out
// again.
const Dialog_Control_Template vhfdiabox_controls[] = {
    {-1, CONTROL_STATIC, "Please enter the ratio of vertical to horizontal filter weight :-", 8, 10, 220, 9, 0},
    {2052, CONTROL_EDIT, "", 232, 8, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "X-direction filter weight", 8, 25, 220, 9, 0},
    {2053, CONTROL_EDIT, "", 232, 23, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Y-direction filter weight", 8, 40, 220, 9, 0},
    {2054, CONTROL_EDIT, "", 232, 38, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Use same filter weights for all cells?", 8, 53, 284, 9, 0},
    {2055, CONTROL_RADIO, "No - adjust weights", 16, 64, 276, 10, CONTROL_GROUP},
    {2056, CONTROL_RADIO, "Yes - use same weights", 16, 76, 276, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 92, 96, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 158, 96, 50, 14, 0},
};

// Three yes or no pairs, 5191 to 5196, are followed by the first layer damping, which uses the ids
// 716, 717 and 718 just as changeparabox_controls does for the same setting. The last group, 5490
// to 5493, is a number in disguise: the range in cells is the id minus 5489, so 5492 stands for 3
// cells. Inserting a choice in the middle would break that relation. The weight 5197 has its
// range, 0.5 to 2.0, in the label alone.
const Dialog_Control_Template diagonalfilterxyzextdiabox_controls[] = {
    {-1, CONTROL_STATIC, "Use horizontal diagonal filter?", 8, 8, 274, 9, 0},
    {5191, CONTROL_RADIO, "No", 16, 19, 266, 10, CONTROL_GROUP},
    {5192, CONTROL_RADIO, "Yes", 16, 31, 266, 10, 0},
    {-1, CONTROL_STATIC, "Use vertical diagonal filter?", 8, 45, 274, 9, 0},
    {5193, CONTROL_RADIO, "No", 16, 56, 266, 10, CONTROL_GROUP},
    {5194, CONTROL_RADIO, "Yes", 16, 68, 266, 10, 0},
    {-1, CONTROL_STATIC, "Use vertical cross-diagonal filter?", 8, 82, 274, 9, 0},
    {5195, CONTROL_RADIO, "No", 16, 93, 266, 10, CONTROL_GROUP},
    {5196, CONTROL_RADIO, "Yes", 16, 105, 266, 10, 0},
    {-1, CONTROL_STATIC, "First layer damping", 8, 119, 274, 9, 0},
    {716, CONTROL_RADIO, "No - use same damping as other layers", 16, 130, 266, 10, CONTROL_GROUP},
    {717, CONTROL_RADIO, "Yes - use higher damping for first layer", 16, 142, 266, 10, 0},
    {-1, CONTROL_STATIC, "Higher damping factor value for first layer (2 to 20) :", 8, 158, 210, 9, 0},
    {718, CONTROL_EDIT, "", 222, 156, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Weight for diagonal components (0.5 to 2.0) : ", 8, 173, 210, 9, 0},
    {5197, CONTROL_EDIT, "", 222, 171, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Range of horizontal filter", 8, 186, 274, 9, 0},
    {5490, CONTROL_RADIO, "Normal 1 cell", 16, 197, 266, 10, CONTROL_GROUP},
    {5491, CONTROL_RADIO, "Extend 2 cells", 16, 209, 266, 10, 0},
    {5492, CONTROL_RADIO, "Extend 3 cells", 16, 221, 266, 10, 0},
    {5493, CONTROL_RADIO, "Extend 4 cells", 16, 233, 266, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 87, 253, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 153, 253, 50, 14, 0},
};

// The present value is shown in a separate text, 2761, placed right after its label at x 172, and
// the new one is typed into 2762. Keeping the two apart means the old setting stays visible while
// the user edits. The range 0.99 to 1.25 includes values slightly below 1, so a check that demands
// an increase would refuse input which the label allows.
const Dialog_Control_Template dampvertdiabox_controls[] = {
    {-1, CONTROL_STATIC, "The present setting is ", 8, 8, 160, 9, 0},
    {2761, CONTROL_STATIC, "", 172, 8, 80, 9, 0},
    {-1, CONTROL_STATIC, "Enter the new factor (0.99 to 1.25) :", 8, 21, 180, 9, 0},
    {2762, CONTROL_EDIT, "", 192, 19, 60, 12, CONTROL_GROUP},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 40, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 40, 50, 14, 0},
};

// Data and model constraints have the same layout, a pair of buttons and a cutoff factor: 1431,
// 1432 and 1433 for the data, 1434, 1435 and 1436 for the model. The labels of the two cutoff
// fields are identical, so only the position and the id tell them apart. The third part, 1437 to
// 1440, uses the ids of reduceside2diabox_controls, where one further choice exists.
const Dialog_Control_Template dataconstraindiabox_controls[] = {
    {-1, CONTROL_STATIC, "Data constraint", 8, 8, 244, 9, 0},
    {1431, CONTROL_RADIO, "Standard least-squares constraint", 16, 19, 236, 10, CONTROL_GROUP},
    {1432, CONTROL_RADIO, "Robust data constraint", 16, 31, 236, 10, 0},
    {-1, CONTROL_STATIC, "Enter robust constraint cutoff factor :", 8, 47, 180, 9, 0},
    {1433, CONTROL_EDIT, "", 192, 45, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Model constraint", 8, 60, 244, 9, 0},
    {1434, CONTROL_RADIO, "Standard least-squares constraint", 16, 71, 236, 10, CONTROL_GROUP},
    {1435, CONTROL_RADIO, "Robust model constraint", 16, 83, 236, 10, 0},
    {-1, CONTROL_STATIC, "Enter robust constraint cutoff factor :", 8, 99, 180, 9, 0},
    {1436, CONTROL_EDIT, "", 192, 97, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Reduce effect of side cells", 8, 112, 244, 9, 0},
    {1437, CONTROL_RADIO, "None", 16, 123, 236, 10, CONTROL_GROUP},
    {1438, CONTROL_RADIO, "Slight", 16, 135, 236, 10, 0},
    {1439, CONTROL_RADIO, "Moderate", 16, 147, 236, 10, 0},
    {1440, CONTROL_RADIO, "Severe", 16, 159, 236, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 179, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 179, 50, 14, 0},
};

// Repeats the four side block choices of dataconstraindiabox_controls with the same ids and adds
// 1441, Truncate. Counted from 1437 this gives the values 0 to 4. The other dialog has no button
// for 4, so code which selects the current setting there has to deal with a value that came from
// this one.
const Dialog_Control_Template reduceside2diabox_controls[] = {
    {-1, CONTROL_STATIC, "Reduce the effect of the side blocks of the model:", 8, 8, 244, 9, 0},
    {1437, CONTROL_RADIO, "None", 16, 19, 236, 10, CONTROL_GROUP},
    {1438, CONTROL_RADIO, "Slight", 16, 31, 236, 10, 0},
    {1439, CONTROL_RADIO, "Moderate", 16, 43, 236, 10, 0},
    {1440, CONTROL_RADIO, "Severe", 16, 55, 236, 10, 0},
    {1441, CONTROL_RADIO, "Truncate", 16, 67, 236, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 87, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 87, 50, 14, 0},
};

// The limits are entered as factors and not as resistivities; the last pair, 1446 or 1447, says
// which resistivity they refer to. The upper factor 1444 comes before the lower factor 1445, the
// reverse of the order in iprangediabox_controls, so a loop over both fields cannot be shared
// without swapping them. The ids 1442 to 1447 follow directly on those of the side block choices.
const Dialog_Control_Template rangediabox_controls[] = {
    {1442, CONTROL_RADIO, "Do not limit resistivity values", 16, 8, 236, 10, CONTROL_GROUP},
    {1443, CONTROL_RADIO, "Limit range of resistivity values", 16, 20, 236, 10, 0},
    {-1, CONTROL_STATIC, "Enter upper limit factor : ", 8, 36, 180, 9, 0},
    {1444, CONTROL_EDIT, "", 192, 34, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Enter lower limit factor : ", 8, 51, 180, 9, 0},
    {1445, CONTROL_EDIT, "", 192, 49, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Reference resistivity for the limits", 8, 64, 244, 9, 0},
    {1446, CONTROL_RADIO, "Use average resistivity", 16, 75, 236, 10, CONTROL_GROUP},
    {1447, CONTROL_RADIO, "Use first iteration resistivity", 16, 87, 236, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 107, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 107, 50, 14, 0},
};

// A switch, 5581 or 5582, with the weight that goes with it in 5583. The weight field is present
// for both answers, as the table has no way of tying one control to another. Id 5583 is the x
// extension in extend_model_grid_controls, so the field has to be looked up in the window of this
// dialog.
const Dialog_Control_Template invcombineddiabox_controls[] = {
    {5581, CONTROL_RADIO, "No, do not use this method", 16, 8, 236, 10, CONTROL_GROUP},
    {5582, CONTROL_RADIO, "Yes, use combined method", 16, 20, 236, 10, 0},
    {-1, CONTROL_STATIC, "Weight for Marquardt method :", 8, 36, 180, 9, 0},
    {5583, CONTROL_EDIT, "", 192, 34, 60, 12, CONTROL_GROUP},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 55, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 55, 50, 14, 0},
};

// Combines four pairs of buttons: the use of the reference model, the adaptive damping, the shared
// damping for I.P. and the choice of the I.P. reference value. The input fields do not follow the
// run of ids 1861 to 1870: the damping factor is 1907 and the reference resistivity 1912, while
// the I.P. damping is 1867. 1868 is a text and not a field, so the average I.P. value is shown but
// cannot be edited. Each pair starts with a flagged button, which keeps the four answers
// independent.
const Dialog_Control_Template invrefmodeladiabox_controls[] = {
    {-1, CONTROL_STATIC, "Use reference model?", 8, 8, 274, 9, 0},
    {1861, CONTROL_RADIO, "No", 16, 19, 266, 10, CONTROL_GROUP},
    {1862, CONTROL_RADIO, "Yes", 16, 31, 266, 10, 0},
    {-1, CONTROL_STATIC, "Damping factor value (0.01 to 1.00) : ", 8, 47, 210, 9, 0},
    {1907, CONTROL_EDIT, "", 222, 45, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Value of user defined reference resistivity : ", 8, 62, 210, 9, 0},
    {1912, CONTROL_EDIT, "", 222, 60, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Use adaptive reference damping factor?", 8, 75, 274, 9, 0},
    {1863, CONTROL_RADIO, "No", 16, 86, 266, 10, CONTROL_GROUP},
    {1864, CONTROL_RADIO, "Yes", 16, 98, 266, 10, 0},
    {-1, CONTROL_STATIC, "Use same damping factor for I.P. model?", 8, 112, 274, 9, 0},
    {1865, CONTROL_RADIO, "No", 16, 123, 266, 10, CONTROL_GROUP},
    {1866, CONTROL_RADIO, "Yes", 16, 135, 266, 10, 0},
    {-1, CONTROL_STATIC, "I.P. damping factor value (0.01 to 1.00) : ", 8, 151, 210, 9, 0},
    {1867, CONTROL_EDIT, "", 222, 149, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Average apparent I.P. value (mV/V) : ", 8, 164, 190, 9, 0},
    {1868, CONTROL_STATIC, "", 202, 164, 80, 9, 0},
    {1869, CONTROL_RADIO, "Use average apparent I.P. value", 16, 175, 266, 10, CONTROL_GROUP},
    {1870, CONTROL_RADIO, "Use zero reference I.P. value", 16, 187, 266, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 87, 207, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 153, 207, 50, 14, 0},
};

// The three fields appear in the order 5594, 5595, 5593: increase, rate of reduction, cutoff.
// Filling them in ascending order of id would put each value beside the wrong label, so the ids
// have to be matched one by one. The range 0.10 to 0.60 applies to the last field, 5593. The
// window is 340 wide, because the labels need 260 units.
const Dialog_Control_Template dampsensdiabox_controls[] = {
    {5591, CONTROL_RADIO, "No - do not use the sensitivity values", 16, 8, 316, 10, CONTROL_GROUP},
    {5592, CONTROL_RADIO, "Yes - use the sensitivity values", 16, 20, 316, 10, 0},
    {-1, CONTROL_STATIC, "Damping factor increase to reduce variations  :-", 8, 36, 260, 9, 0},
    {5594, CONTROL_EDIT, "", 272, 34, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Rate of damping factor reduction with sensitivity  :-", 8, 51, 260, 9, 0},
    {5595, CONTROL_EDIT, "", 272, 49, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Cutoff sensitivity values to set higher damping factor (0.10 to 0.60) :-", 8, 66, 260, 9, 0},
    {5593, CONTROL_EDIT, "", 272, 64, 60, 12, CONTROL_GROUP},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 112, 85, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 178, 85, 50, 14, 0},
};

// Two independent pairs. The second, 5303 or 5304, concerns the norm used with the L curve, so its
// answer has a use when 5302 is chosen above. Both pairs remain in the dialog for either answer,
// and both put the lower id on no, so a value of 0 or 1 can be found by subtracting 5301 or 5303.
const Dialog_Control_Template lcurvediabox_controls[] = {
    {-1, CONTROL_STATIC, "Use L curve method to select damping factor?", 8, 8, 244, 9, 0},
    {5301, CONTROL_RADIO, "No, do not use", 16, 19, 236, 10, CONTROL_GROUP},
    {5302, CONTROL_RADIO, "Yes, use L curve", 16, 31, 236, 10, 0},
    {-1, CONTROL_STATIC, "Use the same norm as the data inversion?", 8, 45, 244, 9, 0},
    {5303, CONTROL_RADIO, "No, always use L2", 16, 56, 236, 10, CONTROL_GROUP},
    {5304, CONTROL_RADIO, "Yes, use same norm", 16, 68, 236, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 88, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 88, 50, 14, 0},
};

// The range factor has the id 1340, the same as the corresponding field in changeparabox_controls,
// whose label gives a range of 1.0 to 8.0. In the field 1342 zero is a special value: it means no
// limit by the user, so it must not be taken as a model without layers. The explanation is one
// sentence spread over two single-line texts of 9 units each, at y 56 and y 67.
const Dialog_Control_Template scaledepthdiabox_controls[] = {
    {-1, CONTROL_STATIC, "A value of 1.0 gives the default model depth; larger", 8, 8, 284, 9, 0},
    {-1, CONTROL_STATIC, "values give a deeper model.", 8, 19, 284, 9, 0},
    {-1, CONTROL_STATIC, "Model depth range factor :", 8, 32, 220, 9, 0},
    {1340, CONTROL_EDIT, "", 232, 30, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Maximum number of model layers.", 8, 45, 284, 9, 0},
    {-1, CONTROL_STATIC, "If it is 0, the limit is the maximum number of layers allowed by the", 8, 56, 284, 9, 0},
    {-1, CONTROL_STATIC, "program depending on the available PC RAM.", 8, 67, 284, 9, 0},
    {-1, CONTROL_STATIC, "Number of layers :", 8, 80, 220, 9, 0},
    {1342, CONTROL_EDIT, "", 232, 78, 60, 12, CONTROL_GROUP},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 92, 99, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 158, 99, 50, 14, 0},
};

// Each layer takes three entries: its number, the field for the new depth and the text with the
// present depth. For layer n the ids are 799 + n and 1799 + n. The rows are 14 units apart in two
// columns of 20, and the second is 162 units further right: layer 21 has the ids 820 and 1820 and
// starts at x 170, y 22, and layer 40 has 839 and y 288. A new row must keep both id sequences
// unbroken, since they let the fields be addressed by a computed id.
const Dialog_Control_Template dlydiabox_controls[] = {
    {-1, CONTROL_STATIC, "Layer    New Depth    Present Depth", 8, 8, 324, 9, 0},
    {-1, CONTROL_STATIC, "1", 8, 22, 14, 9, 0},
    {800, CONTROL_EDIT, "", 24, 20, 48, 12, CONTROL_GROUP},
    {1800, CONTROL_STATIC, "", 76, 22, 90, 9, 0},
    {-1, CONTROL_STATIC, "2", 8, 36, 14, 9, 0},
    {801, CONTROL_EDIT, "", 24, 34, 48, 12, CONTROL_GROUP},
    {1801, CONTROL_STATIC, "", 76, 36, 90, 9, 0},
    {-1, CONTROL_STATIC, "3", 8, 50, 14, 9, 0},
    {802, CONTROL_EDIT, "", 24, 48, 48, 12, CONTROL_GROUP},
    {1802, CONTROL_STATIC, "", 76, 50, 90, 9, 0},
    {-1, CONTROL_STATIC, "4", 8, 64, 14, 9, 0},
    {803, CONTROL_EDIT, "", 24, 62, 48, 12, CONTROL_GROUP},
    {1803, CONTROL_STATIC, "", 76, 64, 90, 9, 0},
    {-1, CONTROL_STATIC, "5", 8, 78, 14, 9, 0},
    {804, CONTROL_EDIT, "", 24, 76, 48, 12, CONTROL_GROUP},
    {1804, CONTROL_STATIC, "", 76, 78, 90, 9, 0},
    {-1, CONTROL_STATIC, "6", 8, 92, 14, 9, 0},
    {805, CONTROL_EDIT, "", 24, 90, 48, 12, CONTROL_GROUP},
    {1805, CONTROL_STATIC, "", 76, 92, 90, 9, 0},
    {-1, CONTROL_STATIC, "7", 8, 106, 14, 9, 0},
    {806, CONTROL_EDIT, "", 24, 104, 48, 12, CONTROL_GROUP},
    {1806, CONTROL_STATIC, "", 76, 106, 90, 9, 0},
    {-1, CONTROL_STATIC, "8", 8, 120, 14, 9, 0},
    {807, CONTROL_EDIT, "", 24, 118, 48, 12, CONTROL_GROUP},
    {1807, CONTROL_STATIC, "", 76, 120, 90, 9, 0},
    {-1, CONTROL_STATIC, "9", 8, 134, 14, 9, 0},
    {808, CONTROL_EDIT, "", 24, 132, 48, 12, CONTROL_GROUP},
    {1808, CONTROL_STATIC, "", 76, 134, 90, 9, 0},
    {-1, CONTROL_STATIC, "10", 8, 148, 14, 9, 0},
    {809, CONTROL_EDIT, "", 24, 146, 48, 12, CONTROL_GROUP},
    {1809, CONTROL_STATIC, "", 76, 148, 90, 9, 0},
    {-1, CONTROL_STATIC, "11", 8, 162, 14, 9, 0},
    {810, CONTROL_EDIT, "", 24, 160, 48, 12, CONTROL_GROUP},
    {1810, CONTROL_STATIC, "", 76, 162, 90, 9, 0},
    {-1, CONTROL_STATIC, "12", 8, 176, 14, 9, 0},
    {811, CONTROL_EDIT, "", 24, 174, 48, 12, CONTROL_GROUP},
    {1811, CONTROL_STATIC, "", 76, 176, 90, 9, 0},
    {-1, CONTROL_STATIC, "13", 8, 190, 14, 9, 0},
    {812, CONTROL_EDIT, "", 24, 188, 48, 12, CONTROL_GROUP},
    {1812, CONTROL_STATIC, "", 76, 190, 90, 9, 0},
    {-1, CONTROL_STATIC, "14", 8, 204, 14, 9, 0},
    {813, CONTROL_EDIT, "", 24, 202, 48, 12, CONTROL_GROUP},
    {1813, CONTROL_STATIC, "", 76, 204, 90, 9, 0},
    {-1, CONTROL_STATIC, "15", 8, 218, 14, 9, 0},
    {814, CONTROL_EDIT, "", 24, 216, 48, 12, CONTROL_GROUP},
    {1814, CONTROL_STATIC, "", 76, 218, 90, 9, 0},
    {-1, CONTROL_STATIC, "16", 8, 232, 14, 9, 0},
    {815, CONTROL_EDIT, "", 24, 230, 48, 12, CONTROL_GROUP},
    {1815, CONTROL_STATIC, "", 76, 232, 90, 9, 0},
    {-1, CONTROL_STATIC, "17", 8, 246, 14, 9, 0},
    {816, CONTROL_EDIT, "", 24, 244, 48, 12, CONTROL_GROUP},
    {1816, CONTROL_STATIC, "", 76, 246, 90, 9, 0},
    {-1, CONTROL_STATIC, "18", 8, 260, 14, 9, 0},
    {817, CONTROL_EDIT, "", 24, 258, 48, 12, CONTROL_GROUP},
    {1817, CONTROL_STATIC, "", 76, 260, 90, 9, 0},
    {-1, CONTROL_STATIC, "19", 8, 274, 14, 9, 0},
    {818, CONTROL_EDIT, "", 24, 272, 48, 12, CONTROL_GROUP},
    {1818, CONTROL_STATIC, "", 76, 274, 90, 9, 0},
    {-1, CONTROL_STATIC, "20", 8, 288, 14, 9, 0},
    {819, CONTROL_EDIT, "", 24, 286, 48, 12, CONTROL_GROUP},
    {1819, CONTROL_STATIC, "", 76, 288, 90, 9, 0},
    {-1, CONTROL_STATIC, "21", 170, 22, 14, 9, 0},
    {820, CONTROL_EDIT, "", 186, 20, 48, 12, CONTROL_GROUP},
    {1820, CONTROL_STATIC, "", 238, 22, 90, 9, 0},
    {-1, CONTROL_STATIC, "22", 170, 36, 14, 9, 0},
    {821, CONTROL_EDIT, "", 186, 34, 48, 12, CONTROL_GROUP},
    {1821, CONTROL_STATIC, "", 238, 36, 90, 9, 0},
    {-1, CONTROL_STATIC, "23", 170, 50, 14, 9, 0},
    {822, CONTROL_EDIT, "", 186, 48, 48, 12, CONTROL_GROUP},
    {1822, CONTROL_STATIC, "", 238, 50, 90, 9, 0},
    {-1, CONTROL_STATIC, "24", 170, 64, 14, 9, 0},
    {823, CONTROL_EDIT, "", 186, 62, 48, 12, CONTROL_GROUP},
    {1823, CONTROL_STATIC, "", 238, 64, 90, 9, 0},
    {-1, CONTROL_STATIC, "25", 170, 78, 14, 9, 0},
    {824, CONTROL_EDIT, "", 186, 76, 48, 12, CONTROL_GROUP},
    {1824, CONTROL_STATIC, "", 238, 78, 90, 9, 0},
    {-1, CONTROL_STATIC, "26", 170, 92, 14, 9, 0},
    {825, CONTROL_EDIT, "", 186, 90, 48, 12, CONTROL_GROUP},
    {1825, CONTROL_STATIC, "", 238, 92, 90, 9, 0},
    {-1, CONTROL_STATIC, "27", 170, 106, 14, 9, 0},
    {826, CONTROL_EDIT, "", 186, 104, 48, 12, CONTROL_GROUP},
    {1826, CONTROL_STATIC, "", 238, 106, 90, 9, 0},
    {-1, CONTROL_STATIC, "28", 170, 120, 14, 9, 0},
    {827, CONTROL_EDIT, "", 186, 118, 48, 12, CONTROL_GROUP},
    {1827, CONTROL_STATIC, "", 238, 120, 90, 9, 0},
    {-1, CONTROL_STATIC, "29", 170, 134, 14, 9, 0},
    {828, CONTROL_EDIT, "", 186, 132, 48, 12, CONTROL_GROUP},
    {1828, CONTROL_STATIC, "", 238, 134, 90, 9, 0},
    {-1, CONTROL_STATIC, "30", 170, 148, 14, 9, 0},
    {829, CONTROL_EDIT, "", 186, 146, 48, 12, CONTROL_GROUP},
    {1829, CONTROL_STATIC, "", 238, 148, 90, 9, 0},
    {-1, CONTROL_STATIC, "31", 170, 162, 14, 9, 0},
    {830, CONTROL_EDIT, "", 186, 160, 48, 12, CONTROL_GROUP},
    {1830, CONTROL_STATIC, "", 238, 162, 90, 9, 0},
    {-1, CONTROL_STATIC, "32", 170, 176, 14, 9, 0},
    {831, CONTROL_EDIT, "", 186, 174, 48, 12, CONTROL_GROUP},
    {1831, CONTROL_STATIC, "", 238, 176, 90, 9, 0},
    {-1, CONTROL_STATIC, "33", 170, 190, 14, 9, 0},
    {832, CONTROL_EDIT, "", 186, 188, 48, 12, CONTROL_GROUP},
    {1832, CONTROL_STATIC, "", 238, 190, 90, 9, 0},
    {-1, CONTROL_STATIC, "34", 170, 204, 14, 9, 0},
    {833, CONTROL_EDIT, "", 186, 202, 48, 12, CONTROL_GROUP},
    {1833, CONTROL_STATIC, "", 238, 204, 90, 9, 0},
    {-1, CONTROL_STATIC, "35", 170, 218, 14, 9, 0},
    {834, CONTROL_EDIT, "", 186, 216, 48, 12, CONTROL_GROUP},
    {1834, CONTROL_STATIC, "", 238, 218, 90, 9, 0},
    {-1, CONTROL_STATIC, "36", 170, 232, 14, 9, 0},
    {835, CONTROL_EDIT, "", 186, 230, 48, 12, CONTROL_GROUP},
    {1835, CONTROL_STATIC, "", 238, 232, 90, 9, 0},
    {-1, CONTROL_STATIC, "37", 170, 246, 14, 9, 0},
    {836, CONTROL_EDIT, "", 186, 244, 48, 12, CONTROL_GROUP},
    {1836, CONTROL_STATIC, "", 238, 246, 90, 9, 0},
    {-1, CONTROL_STATIC, "38", 170, 260, 14, 9, 0},
    {837, CONTROL_EDIT, "", 186, 258, 48, 12, CONTROL_GROUP},
    {1837, CONTROL_STATIC, "", 238, 260, 90, 9, 0},
    {-1, CONTROL_STATIC, "39", 170, 274, 14, 9, 0},
    {838, CONTROL_EDIT, "", 186, 272, 48, 12, CONTROL_GROUP},
    {1838, CONTROL_STATIC, "", 238, 274, 90, 9, 0},
    {-1, CONTROL_STATIC, "40", 170, 288, 14, 9, 0},
    {839, CONTROL_EDIT, "", 186, 286, 48, 12, CONTROL_GROUP},
    {1839, CONTROL_STATIC, "", 238, 288, 90, 9, 0},
    {1320, CONTROL_DEFAULT_BUTTON, "OK", 112, 306, 50, 14, CONTROL_GROUP},
    {1321, CONTROL_BUTTON, "Cancel", 178, 306, 50, 14, 0},
};

// The form for up to 60 layers. The id rule is that of dlydiabox_controls, 799 + n and 1799 + n,
// so layers 1 to 40 have the same ids in both and layer 60 ends at 859 and 1859. Three columns of
// 20 rows start at x 8, 169 and 330, which is a step of 161, and the present depth texts are 89
// wide instead of 90 to fit it. The field ids stay below 1320 and the texts start at 1800, so
// neither sequence meets the buttons 1320 and 1321.
const Dialog_Control_Template dly60diabox_controls[] = {
    {-1, CONTROL_STATIC, "Layer    New Depth    Present Depth", 8, 8, 484, 9, 0},
    {-1, CONTROL_STATIC, "1", 8, 22, 14, 9, 0},
    {800, CONTROL_EDIT, "", 24, 20, 48, 12, CONTROL_GROUP},
    {1800, CONTROL_STATIC, "", 76, 22, 89, 9, 0},
    {-1, CONTROL_STATIC, "2", 8, 36, 14, 9, 0},
    {801, CONTROL_EDIT, "", 24, 34, 48, 12, CONTROL_GROUP},
    {1801, CONTROL_STATIC, "", 76, 36, 89, 9, 0},
    {-1, CONTROL_STATIC, "3", 8, 50, 14, 9, 0},
    {802, CONTROL_EDIT, "", 24, 48, 48, 12, CONTROL_GROUP},
    {1802, CONTROL_STATIC, "", 76, 50, 89, 9, 0},
    {-1, CONTROL_STATIC, "4", 8, 64, 14, 9, 0},
    {803, CONTROL_EDIT, "", 24, 62, 48, 12, CONTROL_GROUP},
    {1803, CONTROL_STATIC, "", 76, 64, 89, 9, 0},
    {-1, CONTROL_STATIC, "5", 8, 78, 14, 9, 0},
    {804, CONTROL_EDIT, "", 24, 76, 48, 12, CONTROL_GROUP},
    {1804, CONTROL_STATIC, "", 76, 78, 89, 9, 0},
    {-1, CONTROL_STATIC, "6", 8, 92, 14, 9, 0},
    {805, CONTROL_EDIT, "", 24, 90, 48, 12, CONTROL_GROUP},
    {1805, CONTROL_STATIC, "", 76, 92, 89, 9, 0},
    {-1, CONTROL_STATIC, "7", 8, 106, 14, 9, 0},
    {806, CONTROL_EDIT, "", 24, 104, 48, 12, CONTROL_GROUP},
    {1806, CONTROL_STATIC, "", 76, 106, 89, 9, 0},
    {-1, CONTROL_STATIC, "8", 8, 120, 14, 9, 0},
    {807, CONTROL_EDIT, "", 24, 118, 48, 12, CONTROL_GROUP},
    {1807, CONTROL_STATIC, "", 76, 120, 89, 9, 0},
    {-1, CONTROL_STATIC, "9", 8, 134, 14, 9, 0},
    {808, CONTROL_EDIT, "", 24, 132, 48, 12, CONTROL_GROUP},
    {1808, CONTROL_STATIC, "", 76, 134, 89, 9, 0},
    {-1, CONTROL_STATIC, "10", 8, 148, 14, 9, 0},
    {809, CONTROL_EDIT, "", 24, 146, 48, 12, CONTROL_GROUP},
    {1809, CONTROL_STATIC, "", 76, 148, 89, 9, 0},
    {-1, CONTROL_STATIC, "11", 8, 162, 14, 9, 0},
    {810, CONTROL_EDIT, "", 24, 160, 48, 12, CONTROL_GROUP},
    {1810, CONTROL_STATIC, "", 76, 162, 89, 9, 0},
    {-1, CONTROL_STATIC, "12", 8, 176, 14, 9, 0},
    {811, CONTROL_EDIT, "", 24, 174, 48, 12, CONTROL_GROUP},
    {1811, CONTROL_STATIC, "", 76, 176, 89, 9, 0},
    {-1, CONTROL_STATIC, "13", 8, 190, 14, 9, 0},
    {812, CONTROL_EDIT, "", 24, 188, 48, 12, CONTROL_GROUP},
    {1812, CONTROL_STATIC, "", 76, 190, 89, 9, 0},
    {-1, CONTROL_STATIC, "14", 8, 204, 14, 9, 0},
    {813, CONTROL_EDIT, "", 24, 202, 48, 12, CONTROL_GROUP},
    {1813, CONTROL_STATIC, "", 76, 204, 89, 9, 0},
    {-1, CONTROL_STATIC, "15", 8, 218, 14, 9, 0},
    {814, CONTROL_EDIT, "", 24, 216, 48, 12, CONTROL_GROUP},
    {1814, CONTROL_STATIC, "", 76, 218, 89, 9, 0},
    {-1, CONTROL_STATIC, "16", 8, 232, 14, 9, 0},
    {815, CONTROL_EDIT, "", 24, 230, 48, 12, CONTROL_GROUP},
    {1815, CONTROL_STATIC, "", 76, 232, 89, 9, 0},
    {-1, CONTROL_STATIC, "17", 8, 246, 14, 9, 0},
    {816, CONTROL_EDIT, "", 24, 244, 48, 12, CONTROL_GROUP},
    {1816, CONTROL_STATIC, "", 76, 246, 89, 9, 0},
    {-1, CONTROL_STATIC, "18", 8, 260, 14, 9, 0},
    {817, CONTROL_EDIT, "", 24, 258, 48, 12, CONTROL_GROUP},
    {1817, CONTROL_STATIC, "", 76, 260, 89, 9, 0},
    {-1, CONTROL_STATIC, "19", 8, 274, 14, 9, 0},
    {818, CONTROL_EDIT, "", 24, 272, 48, 12, CONTROL_GROUP},
    {1818, CONTROL_STATIC, "", 76, 274, 89, 9, 0},
    {-1, CONTROL_STATIC, "20", 8, 288, 14, 9, 0},
    {819, CONTROL_EDIT, "", 24, 286, 48, 12, CONTROL_GROUP},
    {1819, CONTROL_STATIC, "", 76, 288, 89, 9, 0},
    {-1, CONTROL_STATIC, "21", 169, 22, 14, 9, 0},
    {820, CONTROL_EDIT, "", 185, 20, 48, 12, CONTROL_GROUP},
    {1820, CONTROL_STATIC, "", 237, 22, 89, 9, 0},
    {-1, CONTROL_STATIC, "22", 169, 36, 14, 9, 0},
    {821, CONTROL_EDIT, "", 185, 34, 48, 12, CONTROL_GROUP},
    {1821, CONTROL_STATIC, "", 237, 36, 89, 9, 0},
    {-1, CONTROL_STATIC, "23", 169, 50, 14, 9, 0},
    {822, CONTROL_EDIT, "", 185, 48, 48, 12, CONTROL_GROUP},
    {1822, CONTROL_STATIC, "", 237, 50, 89, 9, 0},
    {-1, CONTROL_STATIC, "24", 169, 64, 14, 9, 0},
    {823, CONTROL_EDIT, "", 185, 62, 48, 12, CONTROL_GROUP},
    {1823, CONTROL_STATIC, "", 237, 64, 89, 9, 0},
    {-1, CONTROL_STATIC, "25", 169, 78, 14, 9, 0},
    {824, CONTROL_EDIT, "", 185, 76, 48, 12, CONTROL_GROUP},
    {1824, CONTROL_STATIC, "", 237, 78, 89, 9, 0},
    {-1, CONTROL_STATIC, "26", 169, 92, 14, 9, 0},
    {825, CONTROL_EDIT, "", 185, 90, 48, 12, CONTROL_GROUP},
    {1825, CONTROL_STATIC, "", 237, 92, 89, 9, 0},
    {-1, CONTROL_STATIC, "27", 169, 106, 14, 9, 0},
    {826, CONTROL_EDIT, "", 185, 104, 48, 12, CONTROL_GROUP},
    {1826, CONTROL_STATIC, "", 237, 106, 89, 9, 0},
    {-1, CONTROL_STATIC, "28", 169, 120, 14, 9, 0},
    {827, CONTROL_EDIT, "", 185, 118, 48, 12, CONTROL_GROUP},
    {1827, CONTROL_STATIC, "", 237, 120, 89, 9, 0},
    {-1, CONTROL_STATIC, "29", 169, 134, 14, 9, 0},
    {828, CONTROL_EDIT, "", 185, 132, 48, 12, CONTROL_GROUP},
    {1828, CONTROL_STATIC, "", 237, 134, 89, 9, 0},
    {-1, CONTROL_STATIC, "30", 169, 148, 14, 9, 0},
    {829, CONTROL_EDIT, "", 185, 146, 48, 12, CONTROL_GROUP},
    {1829, CONTROL_STATIC, "", 237, 148, 89, 9, 0},
    {-1, CONTROL_STATIC, "31", 169, 162, 14, 9, 0},
    {830, CONTROL_EDIT, "", 185, 160, 48, 12, CONTROL_GROUP},
    {1830, CONTROL_STATIC, "", 237, 162, 89, 9, 0},
    {-1, CONTROL_STATIC, "32", 169, 176, 14, 9, 0},
    {831, CONTROL_EDIT, "", 185, 174, 48, 12, CONTROL_GROUP},
    {1831, CONTROL_STATIC, "", 237, 176, 89, 9, 0},
    {-1, CONTROL_STATIC, "33", 169, 190, 14, 9, 0},
    {832, CONTROL_EDIT, "", 185, 188, 48, 12, CONTROL_GROUP},
    {1832, CONTROL_STATIC, "", 237, 190, 89, 9, 0},
    {-1, CONTROL_STATIC, "34", 169, 204, 14, 9, 0},
    {833, CONTROL_EDIT, "", 185, 202, 48, 12, CONTROL_GROUP},
    {1833, CONTROL_STATIC, "", 237, 204, 89, 9, 0},
    {-1, CONTROL_STATIC, "35", 169, 218, 14, 9, 0},
    {834, CONTROL_EDIT, "", 185, 216, 48, 12, CONTROL_GROUP},
    {1834, CONTROL_STATIC, "", 237, 218, 89, 9, 0},
    {-1, CONTROL_STATIC, "36", 169, 232, 14, 9, 0},
    {835, CONTROL_EDIT, "", 185, 230, 48, 12, CONTROL_GROUP},
    {1835, CONTROL_STATIC, "", 237, 232, 89, 9, 0},
    {-1, CONTROL_STATIC, "37", 169, 246, 14, 9, 0},
    {836, CONTROL_EDIT, "", 185, 244, 48, 12, CONTROL_GROUP},
    {1836, CONTROL_STATIC, "", 237, 246, 89, 9, 0},
    {-1, CONTROL_STATIC, "38", 169, 260, 14, 9, 0},
    {837, CONTROL_EDIT, "", 185, 258, 48, 12, CONTROL_GROUP},
    {1837, CONTROL_STATIC, "", 237, 260, 89, 9, 0},
    {-1, CONTROL_STATIC, "39", 169, 274, 14, 9, 0},
    {838, CONTROL_EDIT, "", 185, 272, 48, 12, CONTROL_GROUP},
    {1838, CONTROL_STATIC, "", 237, 274, 89, 9, 0},
    {-1, CONTROL_STATIC, "40", 169, 288, 14, 9, 0},
    {839, CONTROL_EDIT, "", 185, 286, 48, 12, CONTROL_GROUP},
    {1839, CONTROL_STATIC, "", 237, 288, 89, 9, 0},
    {-1, CONTROL_STATIC, "41", 330, 22, 14, 9, 0},
    {840, CONTROL_EDIT, "", 346, 20, 48, 12, CONTROL_GROUP},
    {1840, CONTROL_STATIC, "", 398, 22, 89, 9, 0},
    {-1, CONTROL_STATIC, "42", 330, 36, 14, 9, 0},
    {841, CONTROL_EDIT, "", 346, 34, 48, 12, CONTROL_GROUP},
    {1841, CONTROL_STATIC, "", 398, 36, 89, 9, 0},
    {-1, CONTROL_STATIC, "43", 330, 50, 14, 9, 0},
    {842, CONTROL_EDIT, "", 346, 48, 48, 12, CONTROL_GROUP},
    {1842, CONTROL_STATIC, "", 398, 50, 89, 9, 0},
    {-1, CONTROL_STATIC, "44", 330, 64, 14, 9, 0},
    {843, CONTROL_EDIT, "", 346, 62, 48, 12, CONTROL_GROUP},
    {1843, CONTROL_STATIC, "", 398, 64, 89, 9, 0},
    {-1, CONTROL_STATIC, "45", 330, 78, 14, 9, 0},
    {844, CONTROL_EDIT, "", 346, 76, 48, 12, CONTROL_GROUP},
    {1844, CONTROL_STATIC, "", 398, 78, 89, 9, 0},
    {-1, CONTROL_STATIC, "46", 330, 92, 14, 9, 0},
    {845, CONTROL_EDIT, "", 346, 90, 48, 12, CONTROL_GROUP},
    {1845, CONTROL_STATIC, "", 398, 92, 89, 9, 0},
    {-1, CONTROL_STATIC, "47", 330, 106, 14, 9, 0},
    {846, CONTROL_EDIT, "", 346, 104, 48, 12, CONTROL_GROUP},
    {1846, CONTROL_STATIC, "", 398, 106, 89, 9, 0},
    {-1, CONTROL_STATIC, "48", 330, 120, 14, 9, 0},
    {847, CONTROL_EDIT, "", 346, 118, 48, 12, CONTROL_GROUP},
    {1847, CONTROL_STATIC, "", 398, 120, 89, 9, 0},
    {-1, CONTROL_STATIC, "49", 330, 134, 14, 9, 0},
    {848, CONTROL_EDIT, "", 346, 132, 48, 12, CONTROL_GROUP},
    {1848, CONTROL_STATIC, "", 398, 134, 89, 9, 0},
    {-1, CONTROL_STATIC, "50", 330, 148, 14, 9, 0},
    {849, CONTROL_EDIT, "", 346, 146, 48, 12, CONTROL_GROUP},
    {1849, CONTROL_STATIC, "", 398, 148, 89, 9, 0},
    {-1, CONTROL_STATIC, "51", 330, 162, 14, 9, 0},
    {850, CONTROL_EDIT, "", 346, 160, 48, 12, CONTROL_GROUP},
    {1850, CONTROL_STATIC, "", 398, 162, 89, 9, 0},
    {-1, CONTROL_STATIC, "52", 330, 176, 14, 9, 0},
    {851, CONTROL_EDIT, "", 346, 174, 48, 12, CONTROL_GROUP},
    {1851, CONTROL_STATIC, "", 398, 176, 89, 9, 0},
    {-1, CONTROL_STATIC, "53", 330, 190, 14, 9, 0},
    {852, CONTROL_EDIT, "", 346, 188, 48, 12, CONTROL_GROUP},
    {1852, CONTROL_STATIC, "", 398, 190, 89, 9, 0},
    {-1, CONTROL_STATIC, "54", 330, 204, 14, 9, 0},
    {853, CONTROL_EDIT, "", 346, 202, 48, 12, CONTROL_GROUP},
    {1853, CONTROL_STATIC, "", 398, 204, 89, 9, 0},
    {-1, CONTROL_STATIC, "55", 330, 218, 14, 9, 0},
    {854, CONTROL_EDIT, "", 346, 216, 48, 12, CONTROL_GROUP},
    {1854, CONTROL_STATIC, "", 398, 218, 89, 9, 0},
    {-1, CONTROL_STATIC, "56", 330, 232, 14, 9, 0},
    {855, CONTROL_EDIT, "", 346, 230, 48, 12, CONTROL_GROUP},
    {1855, CONTROL_STATIC, "", 398, 232, 89, 9, 0},
    {-1, CONTROL_STATIC, "57", 330, 246, 14, 9, 0},
    {856, CONTROL_EDIT, "", 346, 244, 48, 12, CONTROL_GROUP},
    {1856, CONTROL_STATIC, "", 398, 246, 89, 9, 0},
    {-1, CONTROL_STATIC, "58", 330, 260, 14, 9, 0},
    {857, CONTROL_EDIT, "", 346, 258, 48, 12, CONTROL_GROUP},
    {1857, CONTROL_STATIC, "", 398, 260, 89, 9, 0},
    {-1, CONTROL_STATIC, "59", 330, 274, 14, 9, 0},
    {858, CONTROL_EDIT, "", 346, 272, 48, 12, CONTROL_GROUP},
    {1858, CONTROL_STATIC, "", 398, 274, 89, 9, 0},
    {-1, CONTROL_STATIC, "60", 330, 288, 14, 9, 0},
    {859, CONTROL_EDIT, "", 346, 286, 48, 12, CONTROL_GROUP},
    {1859, CONTROL_STATIC, "", 398, 288, 89, 9, 0},
    {1320, CONTROL_DEFAULT_BUTTON, "OK", 192, 306, 50, 14, CONTROL_GROUP},
    {1321, CONTROL_BUTTON, "Cancel", 258, 306, 50, 14, 0},
};

// The smallest form of a settings dialog: one pair of buttons and no heading, as the question is
// in the caption of the window. The first button starts at y 8 and the two are 12 units apart; OK
// and Cancel follow 20 units below the last one, and the window ends 8 units under them, 40 + 14 +
// 8 = 62.
const Dialog_Control_Template depthmethoddiabox_controls[] = {
    {1872, CONTROL_RADIO, "Use maximum array length", 16, 8, 236, 10, CONTROL_GROUP},
    {1873, CONTROL_RADIO, "Use median depth of investigation", 16, 20, 236, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 40, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 40, 50, 14, 0},
};

// The second pair, 1335 and 1336, has the ids and the texts used in ipnormdiabox_controls, where
// the same question is asked alone. Changing the meaning or the order of the two buttons in one
// table requires the same change in the other. The first pair, 1333 and 1334, concerns the flow of
// the run and not the mathematics.
const Dialog_Control_Template ipinvdiabox_controls[] = {
    {-1, CONTROL_STATIC, "Proceed to the IP inversion automatically?", 8, 8, 244, 9, 0},
    {1333, CONTROL_RADIO, "Do not proceed automatically", 16, 19, 236, 10, CONTROL_GROUP},
    {1334, CONTROL_RADIO, "Proceed automatically", 16, 31, 236, 10, 0},
    {-1, CONTROL_STATIC, "Use the same constraints as for resistivity?", 8, 45, 244, 9, 0},
    {1335, CONTROL_RADIO, "No, use different", 16, 56, 236, 10, CONTROL_GROUP},
    {1336, CONTROL_RADIO, "Yes, use same", 16, 68, 236, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 88, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 88, 50, 14, 0},
};

// Asks just the second question of ipinvdiabox_controls, with the same ids 1335 and 1336. The ids
// 1333 and 1334 are absent, so code that serves both dialogs has to leave out the automatic step
// here.
const Dialog_Control_Template ipnormdiabox_controls[] = {
    {-1, CONTROL_STATIC, "Use the same smoothness constraint as for resistivity?", 8, 8, 244, 9, 0},
    {1335, CONTROL_RADIO, "No, use different", 16, 19, 236, 10, CONTROL_GROUP},
    {1336, CONTROL_RADIO, "Yes, use same", 16, 31, 236, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 51, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 51, 50, 14, 0},
};

// The automatic choice is a check box and not a radio pair, so its state is simply on or off under
// the one id 1472. It carries CONTROL_GROUP to stand by itself, and it is placed at x 12, between
// the labels at 8 and the radio buttons of other dialogs at 16. The field 1471 remains available
// whatever the box says, so the reader of the dialog has to decide which of the two counts.
const Dialog_Control_Template ipdampdiabox_controls[] = {
    {-1, CONTROL_STATIC, "Enter IP damping factor :-", 8, 10, 180, 9, 0},
    {1471, CONTROL_EDIT, "", 192, 8, 60, 12, CONTROL_GROUP},
    {1472, CONTROL_CHECKBOX, "Use automatic damping factor", 12, 23, 240, 10, CONTROL_GROUP},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 41, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 41, 50, 14, 0},
};

// The values 200 and 800 are advice to the user on what is usual, not limits of the field 1476, so
// input outside them is not ruled out by this text. The cut-off is in mV/V like the apparent
// values it is compared with. The label promises that values above the cut-off are invalid, and
// that direction has to be kept by the code which applies it.
const Dialog_Control_Template ipcutoffdiabox_controls[] = {
    {-1, CONTROL_STATIC, "Apparent IP values (mV/V) above the cut-off are invalid.", 8, 8, 244, 9, 0},
    {-1, CONTROL_STATIC, "It is usually between 200 and 800.", 8, 19, 244, 9, 0},
    {-1, CONTROL_STATIC, "Cut-off value (mV/V) :", 8, 32, 180, 9, 0},
    {1476, CONTROL_EDIT, "", 192, 30, 60, 12, CONTROL_GROUP},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 51, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 51, 50, 14, 0},
};

// Two questions on the same method: 5221/5222 switches it on in general, and 5223/5224 lets it
// come into use when negative apparent resistivities occur. They are separate groups because the
// second can be yes while the first is no, which gives four combinations to handle.
const Dialog_Control_Template ipapproxdiabox_controls[] = {
    {-1, CONTROL_STATIC, "Use approximate I.P. inversion?", 8, 8, 244, 9, 0},
    {5221, CONTROL_RADIO, "No", 16, 19, 236, 10, CONTROL_GROUP},
    {5222, CONTROL_RADIO, "Yes", 16, 31, 236, 10, 0},
    {-1, CONTROL_STATIC, "Use it automatically for negative apparent resistivities?", 8, 45, 244, 9, 0},
    {5223, CONTROL_RADIO, "No", 16, 56, 236, 10, CONTROL_GROUP},
    {5224, CONTROL_RADIO, "Yes", 16, 68, 236, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 88, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 88, 50, 14, 0},
};

// Has no headings; the three pairs are told apart by spacing alone, 12 units inside a pair and 14
// between pairs: 8 and 20, 34 and 46, 60 and 72. The ids run 5251 to 5254 and continue at 5257, so
// the third pair cannot be reached by adding 4 to the first. The flags on 5253 and 5257 do the
// real separation; without them the six buttons would allow one choice in total.
const Dialog_Control_Template complex_ip_app_values_diabox_controls[] = {
    {5251, CONTROL_RADIO, "Linear perturbation method", 16, 8, 236, 10, CONTROL_GROUP},
    {5252, CONTROL_RADIO, "Non-Linear complex method", 16, 20, 236, 10, 0},
    {5253, CONTROL_RADIO, "Do not use IP data in resistivity inversion.", 16, 34, 236, 10, CONTROL_GROUP},
    {5254, CONTROL_RADIO, "Use IP data in resistivity inversion.", 16, 46, 236, 10, 0},
    {5257, CONTROL_RADIO, "Use real potentials.", 16, 60, 236, 10, CONTROL_GROUP},
    {5258, CONTROL_RADIO, "Use amplitude of potentials.", 16, 72, 236, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 92, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 92, 50, 14, 0},
};

// The ids of this group have a gap: 3171, 3172 and then 3174. The offset from the first id is
// therefore 0, 1 and 3, while the place in the list is 0, 1 and 2, and a stored value must be
// matched with one of them consistently. The text points to the command that sets the limits,
// which are the fields 3161 and 3162 of iprangediabox_controls, so the wording should follow the
// caption of that dialog. The quotation marks belong to the text and have to be escaped.
const Dialog_Control_Template iptransdiabox_controls[] = {
    {3171, CONTROL_RADIO, "None", 16, 8, 236, 10, CONTROL_GROUP},
    {3172, CONTROL_RADIO, "Square-root", 16, 20, 236, 10, 0},
    {3174, CONTROL_RADIO, "Range bound", 16, 32, 236, 10, 0},
    {-1, CONTROL_STATIC, "The limits of the range are set with", 8, 46, 244, 9, 0},
    {-1, CONTROL_STATIC, "\"Change Range of Model I.P. values\".", 8, 57, 244, 9, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 74, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 74, 50, 14, 0},
};

// The switch has the higher ids, 3163 and 3164, although it stands above the fields 3161 and 3162.
// The lower limit is asked first and the upper one second, unlike rangediabox_controls. These
// limits are chargeabilities entered directly and not factors on a reference value.
const Dialog_Control_Template iprangediabox_controls[] = {
    {-1, CONTROL_STATIC, "Limit the range of model I.P. values?", 8, 8, 244, 9, 0},
    {3163, CONTROL_RADIO, "No", 16, 19, 236, 10, CONTROL_GROUP},
    {3164, CONTROL_RADIO, "Yes", 16, 31, 236, 10, 0},
    {-1, CONTROL_STATIC, "Chargeability lower limit :", 8, 47, 180, 9, 0},
    {3161, CONTROL_EDIT, "", 192, 45, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Chargeability upper limit :", 8, 62, 180, 9, 0},
    {3162, CONTROL_EDIT, "", 192, 60, 60, 12, CONTROL_GROUP},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 81, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 81, 50, 14, 0},
};

// The two questions are linked through the logarithm: it exists for positive values alone, so
// negative calculated resistivities have to be dealt with when 1581 is chosen. The pairs come from
// separate id ranges, 1581/1582 and 5551/5552. The name of this dialog, OhminvADiaBox, differs
// from OhmInvDiaBox in the case of a letter as well as in the A, and the lookup by name compares
// exactly.
const Dialog_Control_Template ohminvadiabox_controls[] = {
    {1581, CONTROL_RADIO, "Use logarithm of apparent resistivity", 16, 8, 236, 10, CONTROL_GROUP},
    {1582, CONTROL_RADIO, "Use apparent resistivity", 16, 20, 236, 10, 0},
    {-1, CONTROL_STATIC, "Remove negative calculated apparent resistivities?", 8, 34, 244, 9, 0},
    {5551, CONTROL_RADIO, "No, do not automatically remove", 16, 45, 236, 10, CONTROL_GROUP},
    {5552, CONTROL_RADIO, "Yes, automatically remove", 16, 57, 236, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 77, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 77, 50, 14, 0},
};

// Ids and screen order diverge in several places. The method is 1651 or 1653, with no 1652, so the
// second choice has the offset 2. The scaling pair 1655/1656 stands below the compression pair
// 1661/1662, and the precision comes last with 5511 for double and 5512 for single. The
// convergence limit 1657 applies to the incomplete method, according to its label, and the cut-off
// 1666 belongs to the data compression.
const Dialog_Control_Template cgdiabox_controls[] = {
    {1651, CONTROL_RADIO, "Standard Gauss-Newton", 16, 8, 256, 10, CONTROL_GROUP},
    {1653, CONTROL_RADIO, "Incomplete Gauss-Newton", 16, 20, 256, 10, 0},
    {-1, CONTROL_STATIC, "Convergence limit for Incomplete Gauss-Newton :-", 8, 36, 200, 9, 0},
    {1657, CONTROL_EDIT, "", 212, 34, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Use data compression?", 8, 49, 264, 9, 0},
    {1661, CONTROL_RADIO, "No, do not use.", 16, 60, 256, 10, CONTROL_GROUP},
    {1662, CONTROL_RADIO, "Yes, use data compression.", 16, 72, 256, 10, 0},
    {-1, CONTROL_STATIC, "Set compression cut-off value :-", 8, 88, 200, 9, 0},
    {1666, CONTROL_EDIT, "", 212, 86, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Scale the Jacobian?", 8, 101, 264, 9, 0},
    {1655, CONTROL_RADIO, "No, do not use.", 16, 112, 256, 10, CONTROL_GROUP},
    {1656, CONTROL_RADIO, "Yes, use scaling.", 16, 124, 256, 10, 0},
    {-1, CONTROL_STATIC, "Precision of the Gauss-Newton solution", 8, 138, 264, 9, 0},
    {5511, CONTROL_RADIO, "Double", 16, 149, 256, 10, CONTROL_GROUP},
    {5512, CONTROL_RADIO, "Single", 16, 161, 256, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 82, 181, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 148, 181, 50, 14, 0},
};

// The basic pattern of a one-question dialog: the heading at y 8, the answers at 19 and 31, the
// buttons at 51 and a window height of 51 + 14 + 8 = 73. A third answer would go to y 43 and shift
// the rest by 12, which gives buttons at 63 and a height of 85, as in checkgfdiabox_controls. The
// height is kept in the templates table and has to be changed there as well.
const Dialog_Control_Template inexactoptdiabox_controls[] = {
    {-1, CONTROL_STATIC, "Try to optimise the model at each iteration?", 8, 8, 244, 9, 0},
    {1891, CONTROL_RADIO, "No", 16, 19, 236, 10, CONTROL_GROUP},
    {1892, CONTROL_RADIO, "Yes", 16, 31, 236, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 51, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 51, 50, 14, 0},
};

// The heading 5321 starts empty and has to be filled in, otherwise the first pair is shown without
// a question. As it takes the lowest id, the choices count from 5322 and 5324, not from 5321. The
// second pair trades memory for disk access: potentials are read when needed, or loaded as far as
// possible into RAM.
const Dialog_Control_Template jacobpairdiabox_controls[] = {
    {5321, CONTROL_STATIC, "", 8, 8, 284, 9, 0},
    {5322, CONTROL_RADIO, "No, use standard Jacobian routines", 16, 19, 276, 10, CONTROL_GROUP},
    {5323, CONTROL_RADIO, "Yes, use fast Jacobian routines", 16, 31, 276, 10, 0},
    {5324, CONTROL_RADIO, "Read from disk file only when needed", 16, 45, 276, 10, CONTROL_GROUP},
    {5325, CONTROL_RADIO, "Try to load all potentials into RAM", 16, 57, 276, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 92, 77, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 158, 77, 50, 14, 0},
};

// The roughness filter value is 1901, followed by a group of three, 1902 to 1904, in which the
// offset 0 stands for no constraint at all. The field opens its own group and 1902 opens the next,
// so the field is not part of the radio choice. The ids end at 1906; 1907 is already the damping
// factor in invrefmodeladiabox_controls.
const Dialog_Control_Template timelapsediabox_controls[] = {
    {-1, CONTROL_STATIC, "Temporal roughness filter value  : ", 8, 10, 180, 9, 0},
    {1901, CONTROL_EDIT, "", 192, 8, 60, 12, CONTROL_GROUP},
    {1902, CONTROL_RADIO, "No constraints", 16, 23, 236, 10, CONTROL_GROUP},
    {1903, CONTROL_RADIO, "Smooth changes", 16, 35, 236, 10, 0},
    {1904, CONTROL_RADIO, "Blocky changes", 16, 47, 236, 10, 0},
    {-1, CONTROL_STATIC, "Temporal damping factor", 8, 61, 244, 9, 0},
    {1905, CONTROL_RADIO, "Maintain constant value", 16, 72, 236, 10, CONTROL_GROUP},
    {1906, CONTROL_RADIO, "Reduce after each iteration", 16, 84, 236, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 104, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 104, 50, 14, 0},
};

// Five choices, 5611 to 5615, give the values 0 to 4, with 0 for no constraint; the decreasing
// variant comes before the increasing one both for the first model and for the monotonic case. The
// iterations of the first step use the id 712, which is the general number of iterations in
// changeparabox_controls, while those of the refinement step have their own id, 5616. The long
// prompts are cut so that their second half stands beside the field.
const Dialog_Control_Template positivityconstraintdiabox_controls[] = {
    {5611, CONTROL_RADIO, "No constraints", 16, 8, 306, 10, CONTROL_GROUP},
    {5612, CONTROL_RADIO, "Decrease from first model", 16, 20, 306, 10, 0},
    {5613, CONTROL_RADIO, "Increase from first model", 16, 32, 306, 10, 0},
    {5614, CONTROL_RADIO, "Decrease monotonicaly", 16, 44, 306, 10, 0},
    {5615, CONTROL_RADIO, "Increase monotonicaly", 16, 56, 306, 10, 0},
    {-1, CONTROL_STATIC, "Enter the number of iterations for initial inversion step without positivity", 8, 70, 314, 9, 0},
    {-1, CONTROL_STATIC, "constraints (3 to 4). :-", 8, 83, 250, 9, 0},
    {712, CONTROL_EDIT, "", 262, 81, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Enter the number of iterations for model refinement step with positivity", 8, 96, 314, 9, 0},
    {-1, CONTROL_STATIC, "constraints (1 to 3). :-", 8, 109, 250, 9, 0},
    {5616, CONTROL_EDIT, "", 262, 107, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Enter overshoot allowed from constriant boundary (0.005 to 0.020).", 8, 124, 250, 9, 0},
    {5617, CONTROL_EDIT, "", 262, 122, 60, 12, CONTROL_GROUP},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 107, 143, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 173, 143, 50, 14, 0},
};

// The limits of 46000 model cells and 50000 data points are plain text here. Changing them alters
// what the user reads and nothing else, so they have to agree with the test that decides whether
// the calculation is offered. The two pairs 1931/1932 and 1933/1934 are separate answers, the
// resolution and the point spread function.
const Dialog_Control_Template mr1caldiabox_controls[] = {
    {-1, CONTROL_STATIC, "For data sets with less than 46000 model cells and", 8, 8, 244, 9, 0},
    {-1, CONTROL_STATIC, "than 50000 data points, you can choose to calculate", 8, 19, 244, 9, 0},
    {-1, CONTROL_STATIC, "the model resolution at the end of an inversion. The", 8, 30, 244, 9, 0},
    {-1, CONTROL_STATIC, "calculation can take a long time for large models.", 8, 41, 244, 9, 0},
    {-1, CONTROL_STATIC, "Calculate model resolution?", 8, 52, 244, 9, 0},
    {1931, CONTROL_RADIO, "No", 16, 63, 236, 10, CONTROL_GROUP},
    {1932, CONTROL_RADIO, "Yes", 16, 75, 236, 10, 0},
    {-1, CONTROL_STATIC, "Calculate point spread function?", 8, 89, 244, 9, 0},
    {1933, CONTROL_RADIO, "No", 16, 100, 236, 10, CONTROL_GROUP},
    {1934, CONTROL_RADIO, "Yes", 16, 112, 236, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 132, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 132, 50, 14, 0},
};

// The hit ratio 2223 is a result to be shown, not a setting: a text without a fixed value, placed
// at x 172 after its label. The question for the pair 2221/2222 is in the caption of the window,
// so the answers make sense just together with that caption. The ratio has to be set before the
// user answers, as it is what the decision rests on.
const Dialog_Control_Template optsortdiabox_controls[] = {
    {-1, CONTROL_STATIC, "The hit ratio for the last data set is : ", 8, 8, 160, 9, 0},
    {2223, CONTROL_STATIC, "", 172, 8, 80, 9, 0},
    {2221, CONTROL_RADIO, "No", 16, 19, 236, 10, CONTROL_GROUP},
    {2222, CONTROL_RADIO, "Yes", 16, 31, 236, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 51, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 51, 50, 14, 0},
};

// Follows the one-question pattern of inexactoptdiabox_controls with the ids 1881 for no and 1882
// for yes. It concerns the electrodes; the data points have their own dialog,
// optsortdiabox_controls, and the two answers are independent.
const Dialog_Control_Template sortelecdiabox_controls[] = {
    {-1, CONTROL_STATIC, "Re-sort the electrodes optimally?", 8, 8, 244, 9, 0},
    {1881, CONTROL_RADIO, "No", 16, 19, 236, 10, CONTROL_GROUP},
    {1882, CONTROL_RADIO, "Yes", 16, 31, 236, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 51, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 51, 50, 14, 0},
};

// Three pairs in one unbroken run of ids, 11561 to 11566, each with no on the odd id and yes on
// the even one. The value of pair p, counted from 0, is therefore the selected id minus 11561 +
// 2p: 11564 in the second pair gives 1. There are no headings, so the spacing of 14 units marks
// where a new pair begins.
const Dialog_Control_Template autoswitchdiabox_controls[] = {
    {11561, CONTROL_RADIO, "Do not switch electrodes", 16, 8, 236, 10, CONTROL_GROUP},
    {11562, CONTROL_RADIO, "Automatically switch electrodes", 16, 20, 236, 10, 0},
    {11563, CONTROL_RADIO, "No - do not force positive values", 16, 34, 236, 10, CONTROL_GROUP},
    {11564, CONTROL_RADIO, "Yes - force values to be positive", 16, 46, 236, 10, 0},
    {11565, CONTROL_RADIO, "No - do not save the sorted data", 16, 60, 236, 10, CONTROL_GROUP},
    {11566, CONTROL_RADIO, "Yes - save the sorted data set", 16, 72, 236, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 92, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 92, 50, 14, 0},
};

// Offers two ways to stop, a value of 0 in the field 725 and Cancel, and the text promises the
// same effect for both. The code that reads the answer has to treat them alike, and a 0 must not
// be refused as too small. Any number entered is added to the iterations already done and is not a
// new total.
const Dialog_Control_Template iterdiabox_controls[] = {
    {-1, CONTROL_STATIC, "You have reached the maximum number of", 8, 8, 244, 9, 0},
    {-1, CONTROL_STATIC, "iterations. If you wish to continue, enter the", 8, 19, 244, 9, 0},
    {-1, CONTROL_STATIC, "additional of iterations. To stop inversion process,", 8, 30, 244, 9, 0},
    {-1, CONTROL_STATIC, "enter a value of 0 or click Cancel.", 8, 41, 244, 9, 0},
    {-1, CONTROL_STATIC, "Enter the number of iterations :", 8, 54, 180, 9, 0},
    {725, CONTROL_EDIT, "", 192, 52, 60, 12, CONTROL_GROUP},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 73, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 73, 50, 14, 0},
};

const Dialog_Control_Template rmsdiabox_controls[] = {
    {1080, CONTROL_STATIC, "", 8, 8, 244, 9, 0},
    {-1, CONTROL_STATIC, "New convergence limit (percent) :", 8, 21, 180, 9, 0},
    {1081, CONTROL_EDIT, "", 192, 19, 60, 12, CONTROL_GROUP},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 40, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 40, 50, 14, 0},
};

// Five groups share one window, and their ids do not follow the screen: 1504 to 1509 stand below
// 1511 to 1514. The node choices can be computed from the ids, nodes = id - 1499 for the surface
// (1501 gives 2) and id - 1502 for the boreholes (1504 gives 2). Their labels are the same in both
// groups, so the headings are needed to tell them apart. Each first button carries the group flag,
// without which a choice in one part would clear the choice in the part above.
const Dialog_Control_Template forwardmodeldiabox_controls[] = {
    {971, CONTROL_RADIO, "Finite-difference method", 16, 8, 236, 10, CONTROL_GROUP},
    {972, CONTROL_RADIO, "Finite-element method", 16, 20, 236, 10, 0},
    {-1, CONTROL_STATIC, "NUMBER OF NODES BETWEEN ADJACENT ELECTRODES", 8, 34, 244, 9, 0},
    {1501, CONTROL_RADIO, "2 nodes", 16, 45, 236, 10, CONTROL_GROUP},
    {1502, CONTROL_RADIO, "3 nodes", 16, 57, 236, 10, 0},
    {1503, CONTROL_RADIO, "4 nodes", 16, 69, 236, 10, 0},
    {-1, CONTROL_STATIC, "VERTICAL MESH SIZE", 8, 83, 244, 9, 0},
    {1511, CONTROL_RADIO, "Default mesh", 16, 94, 236, 10, CONTROL_GROUP},
    {1512, CONTROL_RADIO, "Finer mesh", 16, 106, 236, 10, 0},
    {1513, CONTROL_RADIO, "Finest mesh", 16, 118, 236, 10, 0},
    {1514, CONTROL_RADIO, "Ultra-fine mesh", 16, 130, 236, 10, 0},
    {-1, CONTROL_STATIC, "BOREHOLE VERTICAL MESH SIZE", 8, 144, 244, 9, 0},
    {1504, CONTROL_RADIO, "2 nodes", 16, 155, 236, 10, CONTROL_GROUP},
    {1505, CONTROL_RADIO, "3 nodes", 16, 167, 236, 10, 0},
    {1506, CONTROL_RADIO, "4 nodes", 16, 179, 236, 10, 0},
    {-1, CONTROL_STATIC, "MESH BOUNDARY", 8, 193, 244, 9, 0},
    {1507, CONTROL_RADIO, "Standard boundary", 16, 204, 236, 10, CONTROL_GROUP},
    {1508, CONTROL_RADIO, "Medium extended", 16, 216, 236, 10, 0},
    {1509, CONTROL_RADIO, "Highly extended", 16, 228, 236, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 248, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 248, 50, 14, 0},
};

// Chooses between the normal mesh, 5203, and a smaller one, 5204, for long electrodes. The offset
// from 5203 gives 0 for the variant without special treatment, in line with the other settings
// where the lower id is the plain case.
const Dialog_Control_Template longelecdiabox_controls[] = {
    {-1, CONTROL_STATIC, "Mesh for long electrodes", 8, 8, 244, 9, 0},
    {5203, CONTROL_RADIO, "Use same size", 16, 19, 236, 10, CONTROL_GROUP},
    {5204, CONTROL_RADIO, "Use smaller mesh", 16, 31, 236, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 51, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 51, 50, 14, 0},
};

// Decides what happens to electrodes that do not lie on a mesh node: 5231 takes the nearest nodes
// and so moves the electrode, 5232 keeps its place and bends the grid towards it. The first is an
// approximation which depends on the node spacing.
const Dialog_Control_Template shiftpointelecdiabox_controls[] = {
    {-1, CONTROL_STATIC, "Mesh for arbitrary point electrodes", 8, 8, 244, 9, 0},
    {5231, CONTROL_RADIO, "Use nearest nodes", 16, 19, 236, 10, CONTROL_GROUP},
    {5232, CONTROL_RADIO, "Use distorted grid", 16, 31, 236, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 51, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 51, 50, 14, 0},
};

// The present folder has a line to itself, 304 units wide from margin to margin in a window of
// 320, because a path can be long. The new one is entered in 1092. The text 1091 starts empty, so
// it has to be set for the dialog to tell the user anything about the present state.
const Dialog_Control_Template bufferdiabox_controls[] = {
    {-1, CONTROL_STATIC, "The present choice is :-", 8, 8, 304, 9, 0},
    {1091, CONTROL_STATIC, "", 8, 19, 304, 9, 0},
    {-1, CONTROL_STATIC, "Enter the new folder :", 8, 32, 240, 9, 0},
    {1092, CONTROL_EDIT, "", 252, 30, 60, 12, CONTROL_GROUP},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 102, 51, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 168, 51, 50, 14, 0},
};

// Three filters in one dialog: low potentials by the factor 2071, the relative error of the
// geometric factor by 2072/2073 with its cutoff 2074, and negative values by 2075/2076. The cutoff
// 2074 has a meaning together with 2073. Its range, 3.0 to 15.0, stands in the label, and the
// first factor has no range at all. The two pairs are kept apart by the flagged field between them
// and by the flag on 2075.
const Dialog_Control_Template gcutdiabox_controls[] = {
    {-1, CONTROL_STATIC, "Cutoff factor for low potentials :", 8, 10, 260, 9, 0},
    {2071, CONTROL_EDIT, "", 272, 8, 60, 12, CONTROL_GROUP},
    {2072, CONTROL_RADIO, "No - do not use relative error", 16, 23, 316, 10, CONTROL_GROUP},
    {2073, CONTROL_RADIO, "Yes - use geometric factor relative error", 16, 35, 316, 10, 0},
    {-1, CONTROL_STATIC, "Cutoff factor for geometric factor relative error to use (3.0 to 15.0) :", 8, 51, 260, 9, 0},
    {2074, CONTROL_EDIT, "", 272, 49, 60, 12, CONTROL_GROUP},
    {2075, CONTROL_RADIO, "No-do not remove negative values", 16, 64, 316, 10, CONTROL_GROUP},
    {2076, CONTROL_RADIO, "Yes-remove negative vales", 16, 76, 316, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 112, 96, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 178, 96, 50, 14, 0},
};

// A three-way decision, 1491 to 1493: abort, read with removal, or read everything. The first
// choice ends the reading although it is confirmed with OK, so a caller has to look at the
// selected id and cannot take OK as permission to go on. Cancel is a further outcome beside the
// three.
const Dialog_Control_Template checkgfdiabox_controls[] = {
    {-1, CONTROL_STATIC, "Some data points have very large geometric factors.", 8, 8, 274, 9, 0},
    {1491, CONTROL_RADIO, "Abort reading of file and remove some data points manually.", 16, 19, 266, 10, CONTROL_GROUP},
    {1492, CONTROL_RADIO, "Read the file and remove some data points automatically.", 16, 31, 266, 10, 0},
    {1493, CONTROL_RADIO, "Read the file and accept all data points.", 16, 43, 266, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 87, 63, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 153, 63, 50, 14, 0},
};

// Has the same entries as checkgfdiabox_controls, ids and texts included; the two dialogs are told
// apart by their names and captions in the templates table. A change to the wording or to the
// choices has to be made in both arrays to keep them alike.
const Dialog_Control_Template checkgf0diabox_controls[] = {
    {-1, CONTROL_STATIC, "Some data points have very large geometric factors.", 8, 8, 274, 9, 0},
    {1491, CONTROL_RADIO, "Abort reading of file and remove some data points manually.", 16, 19, 266, 10, CONTROL_GROUP},
    {1492, CONTROL_RADIO, "Read the file and remove some data points automatically.", 16, 31, 266, 10, 0},
    {1493, CONTROL_RADIO, "Read the file and accept all data points.", 16, 43, 266, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 87, 63, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 153, 63, 50, 14, 0},
};

// Appears for files which hold resistances and asks in which form they are to be inverted. With
// 1481 the values are converted first: an apparent resistivity is the resistance multiplied by the
// geometric factor. With 1482 they are used as they are, so no geometric factor enters.
const Dialog_Control_Template ohminvdiabox_controls[] = {
    {-1, CONTROL_STATIC, "The data file holds resistance values.", 8, 8, 244, 9, 0},
    {1481, CONTROL_RADIO, "Use Apparent resistivity values", 16, 19, 236, 10, CONTROL_GROUP},
    {1482, CONTROL_RADIO, "Use resistance values", 16, 31, 236, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 51, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 51, 50, 14, 0},
};

// The message 5574 has the highest id but stands first, and it starts empty. The three choices
// count from 5571: 0 saves nothing, 1 writes the data without the negative values, 2 keeps all
// points but marks those affected by a negative sign. The last two both write a file but not the
// same number of points.
const Dialog_Control_Template savetrimdatadiabox_controls[] = {
    {5574, CONTROL_STATIC, "", 8, 8, 294, 9, 0},
    {5571, CONTROL_RADIO, "Do not save trimmed data", 16, 19, 286, 10, CONTROL_GROUP},
    {5572, CONTROL_RADIO, "Save trimmed data after removing negative values to a file", 16, 31, 286, 10, 0},
    {5573, CONTROL_RADIO, "Change sign of affected data points to negative and save to a file", 16, 43, 286, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 97, 63, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 163, 63, 50, 14, 0},
};

// The second pair, 5413 or 5414, says which points are written and so has an effect when 5412 is
// chosen above. It stays selectable for both answers of the first pair, since the table describes
// the layout and not the dependence between controls.
const Dialog_Control_Template savesorteddatadiabox_controls[] = {
    {5411, CONTROL_RADIO, "No - do not save sorted data", 16, 8, 236, 10, CONTROL_GROUP},
    {5412, CONTROL_RADIO, "Yes - save sorted data in a file", 16, 20, 236, 10, 0},
    {5413, CONTROL_RADIO, "Save all data points", 16, 34, 236, 10, CONTROL_GROUP},
    {5414, CONTROL_RADIO, "Save only positive data values", 16, 46, 236, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 66, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 66, 50, 14, 0},
};

// Applies to runs over several data sets, where nobody is asked after each inversion, so the
// answer has to be given beforehand. The ids start at an even number, 2260 for no and 2261 for
// yes, and the value is the offset from 2260.
const Dialog_Control_Template batchxyzdiabox_controls[] = {
    {-1, CONTROL_STATIC, "Save the model as an XYZ file after each inversion?", 8, 8, 244, 9, 0},
    {2260, CONTROL_RADIO, "No", 16, 19, 236, 10, CONTROL_GROUP},
    {2261, CONTROL_RADIO, "Yes", 16, 31, 236, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 51, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 51, 50, 14, 0},
};

// The name of the settings file is written into the question. It is no more than text here, so it
// must be kept equal to the name that is actually opened. 6111 leaves the settings alone for
// pole-pole data, 6112 has them read from that file.
const Dialog_Control_Template autoresetppdiabox_controls[] = {
    {-1, CONTROL_STATIC, "Read PolePole3D.ivp for pole-pole data sets?", 8, 8, 244, 9, 0},
    {6111, CONTROL_RADIO, "No", 16, 19, 236, 10, CONTROL_GROUP},
    {6112, CONTROL_RADIO, "Yes", 16, 31, 236, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 51, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 51, 50, 14, 0},
};

// Both choices estimate the topography from the point electrodes; they differ in how many take
// part, the nearest four or all of them. The first keeps the estimate local, with the cost for one
// position independent of the number of electrodes once the four are found.
const Dialog_Control_Template typeestimatetopodiabox_controls[] = {
    {5331, CONTROL_RADIO, "Use nearest 4 point electrodes", 16, 8, 236, 10, CONTROL_GROUP},
    {5332, CONTROL_RADIO, "Use all point electrodes", 16, 20, 236, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 40, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 40, 50, 14, 0},
};

// A single pair without a heading, with the ordinary grid on the lower id 5431 and the refined one
// on 5432. Buttons and height follow the other dialogs of this size, 40 for the buttons and 62 for
// the window.
const Dialog_Control_Template refine_topo_griddiabox_controls[] = {
    {5431, CONTROL_RADIO, "Use normal topography grid", 16, 8, 236, 10, CONTROL_GROUP},
    {5432, CONTROL_RADIO, "Use refined topography grid", 16, 20, 236, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 40, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 40, 50, 14, 0},
};

// The fields run 5683, 5684, 5688, 5689 and the weighting pair 5686/5687 comes after them, so the
// ids are not in screen order. Noise is in mV and current in mA, which makes their quotient a
// resistance in ohms without a further factor: 1 mV at 100 mA gives 0.01 ohm. The pair at the end
// chooses how the weights are scaled, to an average of 1.0 or to a largest value of 1.0.
const Dialog_Control_Template estimatedataerrorsdiabox_controls[] = {
    {5681, CONTROL_RADIO, "No - do not estimate errors", 16, 8, 236, 10, CONTROL_GROUP},
    {5682, CONTROL_RADIO, "Yes - estimate errors", 16, 20, 236, 10, 0},
    {-1, CONTROL_STATIC, "Background noise in mV :-", 8, 36, 180, 9, 0},
    {5683, CONTROL_EDIT, "", 192, 34, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Current used in  mA :-", 8, 51, 180, 9, 0},
    {5684, CONTROL_EDIT, "", 192, 49, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Minimum percentage error :-", 8, 66, 180, 9, 0},
    {5688, CONTROL_EDIT, "", 192, 64, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Electrode position error :-", 8, 81, 180, 9, 0},
    {5689, CONTROL_EDIT, "", 192, 79, 60, 12, CONTROL_GROUP},
    {5686, CONTROL_RADIO, "Use average weight of 1.0", 16, 94, 236, 10, CONTROL_GROUP},
    {5687, CONTROL_RADIO, "Set maximum weight of 1.0", 16, 106, 236, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 72, 126, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 138, 126, 50, 14, 0},
};

// The tallest dialog of the table, 341 units, with seven separate groups of radio buttons or more
// exactly six groups and three check boxes between them. The boxes 5465 to 5467 switch X, Y and Z
// on independently, so each has its own group flag, while 5462 to 5464 below are exclusive. The
// damping factors 5453 to 5455 are in the order X, Y, Z. The ids are not in screen order, as 5462
// to 5467 come after 5471 to 5476.
const Dialog_Control_Template variableelectrodesdiabox_controls[] = {
    {5451, CONTROL_RADIO, "Keep electrodes positions fixed", 16, 8, 276, 10, CONTROL_GROUP},
    {5452, CONTROL_RADIO, "Allow electrodes positions to change", 16, 20, 276, 10, 0},
    {-1, CONTROL_STATIC, "Values can range for 1 to 100.", 8, 34, 284, 9, 0},
    {-1, CONTROL_STATIC, "X damping factor :", 8, 47, 220, 9, 0},
    {5453, CONTROL_EDIT, "", 232, 45, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Y damping factor :", 8, 62, 220, 9, 0},
    {5454, CONTROL_EDIT, "", 232, 60, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Z damping factor :", 8, 77, 220, 9, 0},
    {5455, CONTROL_EDIT, "", 232, 75, 60, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Type of damping constraint", 8, 90, 284, 9, 0},
    {5459, CONTROL_RADIO, "Simple diagonal damped", 16, 101, 276, 10, CONTROL_GROUP},
    {5460, CONTROL_RADIO, "Smoothness L2 constraint", 16, 113, 276, 10, 0},
    {5461, CONTROL_RADIO, "Blocky L1 constraint", 16, 125, 276, 10, 0},
    {-1, CONTROL_STATIC, "Initial model", 8, 139, 284, 9, 0},
    {5471, CONTROL_RADIO, "Use default homogenous initial model", 16, 150, 276, 10, CONTROL_GROUP},
    {5472, CONTROL_RADIO, "Read initial model from file", 16, 162, 276, 10, 0},
    {5473, CONTROL_RADIO, "Do not disable direct model smoothness", 16, 176, 276, 10, CONTROL_GROUP},
    {5474, CONTROL_RADIO, "Disable direct model smoothness", 16, 188, 276, 10, 0},
    {5475, CONTROL_RADIO, "Do not fix electrodes", 16, 202, 276, 10, CONTROL_GROUP},
    {5476, CONTROL_RADIO, "Fix electrodes in first iteration", 16, 214, 276, 10, 0},
    {-1, CONTROL_STATIC, "Range constraints on electrode positions", 8, 228, 284, 9, 0},
    {5465, CONTROL_CHECKBOX, "Enable X constraint", 12, 239, 280, 10, CONTROL_GROUP},
    {5466, CONTROL_CHECKBOX, "Enable Y constraint", 12, 251, 280, 10, CONTROL_GROUP},
    {5467, CONTROL_CHECKBOX, "Enable Z constraint", 12, 263, 280, 10, CONTROL_GROUP},
    {5462, CONTROL_RADIO, "Lower and upper limits", 16, 275, 276, 10, CONTROL_GROUP},
    {5463, CONTROL_RADIO, "Lower limit (increases)", 16, 287, 276, 10, 0},
    {5464, CONTROL_RADIO, "Upper limit (decreases)", 16, 299, 276, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 92, 319, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 158, 319, 50, 14, 0},
};

// Yes is listed first and has the higher id, 1242, with no as 1241 below it, so the offset from
// 1241 gives 1 for creating the log. The name of the log file and its folder are part of the text
// and have to be kept in step with the code that writes the file. The explanation is broken into
// lines by hand for a window of just 200 units.
const Dialog_Control_Template tracediabox_controls[] = {
    {-1, CONTROL_STATIC, "If you click Yes below, the program", 8, 8, 184, 9, 0},
    {-1, CONTROL_STATIC, "will save information recording the", 8, 19, 184, 9, 0},
    {-1, CONTROL_STATIC, "progress of the program. It is only", 8, 30, 184, 9, 0},
    {-1, CONTROL_STATIC, "necessary to create a log file if you", 8, 41, 184, 9, 0},
    {-1, CONTROL_STATIC, "encounter problems with the program.", 8, 52, 184, 9, 0},
    {-1, CONTROL_STATIC, "The log file will be save in the", 8, 63, 184, 9, 0},
    {-1, CONTROL_STATIC, "buffer drive folder.", 8, 74, 184, 9, 0},
    {-1, CONTROL_STATIC, "Create qvltracesx64.txt log file?", 8, 85, 184, 9, 0},
    {1242, CONTROL_RADIO, "Yes", 16, 96, 176, 10, CONTROL_GROUP},
    {1241, CONTROL_RADIO, "No", 16, 108, 176, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 42, 128, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 108, 128, 50, 14, 0},
};

// Works on real arrays alone: for a pointer, sizeof a would be the size of the pointer and the
// count would be wrong without an error. The arrays are therefore named directly in the table
// below. The cast turns the unsigned size_t into the int that the count is stored as.
#define COUNT_OF(a) static_cast<int>(sizeof a / sizeof a[0])

// Joins each control array to a name, a numeric id, a caption, the position and size of the
// window, and its font. An id of 0 means that the dialog is found by name alone; 103 is the single
// numeric id here. The names have to be unique, because the search stops at the first match. The
// order of the entries is the order in which Dialog_Template_At returns them. The control count of
// MesspDiaBox is written as 3, so a new line in messp_controls needs a new number here too.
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
    {"ChangeParaBox", 0, "Change inversion parameters", 30, 30, 330, 328, "MS Sans Serif", 8, changeparabox_controls, COUNT_OF(changeparabox_controls)},
    {"VhfDiaBox", 0, "Choose vertical-to-horizontal roughness filter ratio", 30, 30, 300, 118, "MS Sans Serif", 8, vhfdiabox_controls, COUNT_OF(vhfdiabox_controls)},
    {"DiagonalFilterXYZExtDiaBox", 0, "Use diagonal filter components", 30, 30, 290, 275, "MS Sans Serif", 8, diagonalfilterxyzextdiabox_controls, COUNT_OF(diagonalfilterxyzextdiabox_controls)},
    {"DampVertDiaBox", 0, "Increase damping factor with depth", 30, 30, 260, 62, "MS Sans Serif", 8, dampvertdiabox_controls, COUNT_OF(dampvertdiabox_controls)},
    {"DataConstrainDiaBox", 0, "Select robust inversion", 30, 30, 260, 201, "MS Sans Serif", 8, dataconstraindiabox_controls, COUNT_OF(dataconstraindiabox_controls)},
    {"ReduceSide2DiaBox", 0, "Reduce effect of side blocks", 30, 30, 260, 109, "MS Sans Serif", 8, reduceside2diabox_controls, COUNT_OF(reduceside2diabox_controls)},
    {"RangeDiaBox", 0, "Limit range of model resistivity values", 30, 30, 260, 129, "MS Sans Serif", 8, rangediabox_controls, COUNT_OF(rangediabox_controls)},
    {"InvCombinedDiaBox", 0, "Use combined Marquardt and Occam inversion", 30, 30, 260, 77, "MS Sans Serif", 8, invcombineddiabox_controls, COUNT_OF(invcombineddiabox_controls)},
    {"InvRefModelADiaBox", 0, "Use reference model constraint", 30, 30, 290, 229, "MS Sans Serif", 8, invrefmodeladiabox_controls, COUNT_OF(invrefmodeladiabox_controls)},
    {"DampSensDiaBox", 0, "Reduce variations near electrodes using sensitivity values", 30, 30, 340, 107, "MS Sans Serif", 8, dampsensdiabox_controls, COUNT_OF(dampsensdiabox_controls)},
    {"LCurveDiaBox", 0, "Use L curve method", 30, 30, 260, 110, "MS Sans Serif", 8, lcurvediabox_controls, COUNT_OF(lcurvediabox_controls)},
    {"ScaledepthDiaBox", 0, "Change model depth range", 30, 30, 300, 121, "MS Sans Serif", 8, scaledepthdiabox_controls, COUNT_OF(scaledepthdiabox_controls)},
    {"DlyDiaBox", 0, "Modify depths to layers", 30, 30, 340, 328, "MS Sans Serif", 8, dlydiabox_controls, COUNT_OF(dlydiabox_controls)},
    {"Dly60DiaBox", 0, "Modify depths to layers", 30, 30, 500, 328, "MS Sans Serif", 8, dly60diabox_controls, COUNT_OF(dly60diabox_controls)},
    {"DepthmethodDiaBox", 0, "Maximum model depth calculation method", 30, 30, 260, 62, "MS Sans Serif", 8, depthmethoddiabox_controls, COUNT_OF(depthmethoddiabox_controls)},
    {"IPInvDiaBox", 0, "Inversion settings for IP linear-perturbation method", 30, 30, 260, 110, "MS Sans Serif", 8, ipinvdiabox_controls, COUNT_OF(ipinvdiabox_controls)},
    {"IPNormDiaBox", 0, "Type of I.P. smoothness constraint", 30, 30, 260, 73, "MS Sans Serif", 8, ipnormdiabox_controls, COUNT_OF(ipnormdiabox_controls)},
    {"IPDampDiaBox", 0, "Damping factor for I.P. inversion", 30, 30, 260, 63, "MS Sans Serif", 8, ipdampdiabox_controls, COUNT_OF(ipdampdiabox_controls)},
    {"IPCutOffDiaBox", 0, "Cut-off value for valid IP data points", 30, 30, 260, 73, "MS Sans Serif", 8, ipcutoffdiabox_controls, COUNT_OF(ipcutoffdiabox_controls)},
    {"IPApproxDiaBox", 0, "Use approximate I.P. inversion", 30, 30, 260, 110, "MS Sans Serif", 8, ipapproxdiabox_controls, COUNT_OF(ipapproxdiabox_controls)},
    {"Complex_IP_App_Values_DiaBox", 0, "Type of I.P. calculation method", 30, 30, 260, 114, "MS Sans Serif", 8, complex_ip_app_values_diabox_controls, COUNT_OF(complex_ip_app_values_diabox_controls)},
    {"IPTransDiaBox", 0, "Select type of I.P. model transformation", 30, 30, 260, 96, "MS Sans Serif", 8, iptransdiabox_controls, COUNT_OF(iptransdiabox_controls)},
    {"IPRangeDiaBox", 0, "Change range of model I.P. values", 30, 30, 260, 103, "MS Sans Serif", 8, iprangediabox_controls, COUNT_OF(iprangediabox_controls)},
    {"OhminvADiaBox", 0, "Use logarithm of apparent resistivity", 30, 30, 260, 99, "MS Sans Serif", 8, ohminvadiabox_controls, COUNT_OF(ohminvadiabox_controls)},
    {"CGDiaBox", 0, "Type of optimization method", 30, 30, 280, 203, "MS Sans Serif", 8, cgdiabox_controls, COUNT_OF(cgdiabox_controls)},
    {"InexactOptDiaBox", 0, "Attempt to find optimum model at each iteration", 30, 30, 260, 73, "MS Sans Serif", 8, inexactoptdiabox_controls, COUNT_OF(inexactoptdiabox_controls)},
    {"JacobPairDiaBox", 0, "Jacobian calculation options", 30, 30, 300, 99, "MS Sans Serif", 8, jacobpairdiabox_controls, COUNT_OF(jacobpairdiabox_controls)},
    {"TimeLapseDiaBox", 0, "Set Time Lapse Parameters", 30, 30, 260, 126, "MS Sans Serif", 8, timelapsediabox_controls, COUNT_OF(timelapsediabox_controls)},
    {"PositivityConstraintDiaBox", 0, "Select type of positivity constraint for time-lapse inversion", 30, 30, 330, 165, "MS Sans Serif", 8, positivityconstraintdiabox_controls, COUNT_OF(positivityconstraintdiabox_controls)},
    {"MR1CalDiaBox", 0, "Calculate model resolution?", 30, 30, 260, 154, "MS Sans Serif", 8, mr1caldiabox_controls, COUNT_OF(mr1caldiabox_controls)},
    {"OptSortDiaBox", 0, "Automatically re-sort data points", 30, 30, 260, 73, "MS Sans Serif", 8, optsortdiabox_controls, COUNT_OF(optsortdiabox_controls)},
    {"SortElecDiaBox", 0, "Automatically re-sort electrodes", 30, 30, 260, 73, "MS Sans Serif", 8, sortelecdiabox_controls, COUNT_OF(sortelecdiabox_controls)},
    {"AutoSwitchDiaBox", 0, "Switch electrodes", 30, 30, 260, 114, "MS Sans Serif", 8, autoswitchdiabox_controls, COUNT_OF(autoswitchdiabox_controls)},
    {"IterDiaBox", 0, "Add additional iterations", 30, 30, 260, 95, "MS Sans Serif", 8, iterdiabox_controls, COUNT_OF(iterdiabox_controls)},
    {"RmsDiaBox", 0, "Enter New Convergence Limit", 30, 30, 260, 62, "MS Sans Serif", 8, rmsdiabox_controls, COUNT_OF(rmsdiabox_controls)},
    {"ForwardModelDiaBox", 0, "Forward modeling routine settings", 30, 30, 260, 270, "MS Sans Serif", 8, forwardmodeldiabox_controls, COUNT_OF(forwardmodeldiabox_controls)},
    {"LongElecDiaBox", 0, "Long electrode inversion settings", 30, 30, 260, 73, "MS Sans Serif", 8, longelecdiabox_controls, COUNT_OF(longelecdiabox_controls)},
    {"ShiftPointElecDiaBox", 0, "Point electrode calculation settings", 30, 30, 260, 73, "MS Sans Serif", 8, shiftpointelecdiabox_controls, COUNT_OF(shiftpointelecdiabox_controls)},
    {"BufferDiaBox", 0, "Buffer Drive", 30, 30, 320, 73, "MS Sans Serif", 8, bufferdiabox_controls, COUNT_OF(bufferdiabox_controls)},
    {"GcutDiaBox", 0, "Cutoff value to filter data", 30, 30, 340, 118, "MS Sans Serif", 8, gcutdiabox_controls, COUNT_OF(gcutdiabox_controls)},
    {"CheckGFDiaBox", 0, "Data points with large geometric factors", 30, 30, 290, 85, "MS Sans Serif", 8, checkgfdiabox_controls, COUNT_OF(checkgfdiabox_controls)},
    {"CheckGF0DiaBox", 0, "Data points with large geometric factors present", 30, 30, 290, 85, "MS Sans Serif", 8, checkgf0diabox_controls, COUNT_OF(checkgf0diabox_controls)},
    {"OhmInvDiaBox", 0, "Select inversion data type", 30, 30, 260, 73, "MS Sans Serif", 8, ohminvdiabox_controls, COUNT_OF(ohminvdiabox_controls)},
    {"SaveTrimDataDiaBox", 0, "Save data file after removing negative values", 30, 30, 310, 85, "MS Sans Serif", 8, savetrimdatadiabox_controls, COUNT_OF(savetrimdatadiabox_controls)},
    {"SaveSortedDataDiaBox", 0, "Save sorted data file", 30, 30, 260, 88, "MS Sans Serif", 8, savesorteddatadiabox_controls, COUNT_OF(savesorteddatadiabox_controls)},
    {"BatchXYZDiaBox", 0, "Save XYZ files in batch mode inversion", 30, 30, 260, 73, "MS Sans Serif", 8, batchxyzdiabox_controls, COUNT_OF(batchxyzdiabox_controls)},
    {"AutoResetPPDiaBox", 0, "Reset inversion settings for pole-pole data", 30, 30, 260, 73, "MS Sans Serif", 8, autoresetppdiabox_controls, COUNT_OF(autoresetppdiabox_controls)},
    {"TypeEstimateTopoDiaBox", 0, "Type of method to estimate topography", 30, 30, 260, 62, "MS Sans Serif", 8, typeestimatetopodiabox_controls, COUNT_OF(typeestimatetopodiabox_controls)},
    {"Refine_Topo_GridDiaBox", 0, "Refine topography for model grid", 30, 30, 260, 62, "MS Sans Serif", 8, refine_topo_griddiabox_controls, COUNT_OF(refine_topo_griddiabox_controls)},
    {"EstimateDataErrorsDiaBox", 0, "Estimate data errors", 30, 30, 260, 148, "MS Sans Serif", 8, estimatedataerrorsdiabox_controls, COUNT_OF(estimatedataerrorsdiabox_controls)},
    {"VariableElectrodesDiaBox", 0, "Variable electrodes positions settings", 30, 30, 300, 341, "MS Sans Serif", 8, variableelectrodesdiabox_controls, COUNT_OF(variableelectrodesdiabox_controls)},
    {"TraceDiaBox", 0, "Trace inversion progress", 30, 30, 200, 150, "MS Sans Serif", 8, tracediabox_controls, COUNT_OF(tracediabox_controls)},
};

// Protects the list of added templates, which can be extended while other threads search it. The
// built-in table is constant and needs no lock.
std::mutex added_mutex;
// Templates registered at run time, oldest first. The list holds pointers and owns nothing, so
// each template, with its name and controls, has to stay alive as long as it can be looked up.
// Entries are appended and not taken out again.
std::vector<const Dialog_Template*> added;

}  // namespace

// Registers a template so that the lookups below can find it. The pointer is stored as it is,
// without a copy or a check, so it must not be null and its name must be a valid string, because
// the searches read both. A name or id that exists already is accepted: the newer entry then hides
// the older one and also a built-in one, which makes this the way to replace a dialog.
void Add_Dialog_Template(const Dialog_Template* dialog)
{
    // Without the lock an append could move the storage of the vector while a search is walking
    // through it.
    std::lock_guard<std::mutex> lock(added_mutex);
    // Appending at the end keeps the order of registration, on which the backward searches rely to
    // find the latest entry first.
    added.push_back(dialog);
}

// Finds a template by its exact name, with upper and lower case kept apart. The sources are asked
// in a fixed order: added templates from the newest to the oldest, then the built-in table, then
// the display dialogs. If TraceDiaBox is added twice, the second one is returned and the built-in
// one is not reached. The result is a borrowed pointer that the caller must not delete.
const Dialog_Template* Find_Dialog_Template(const char* name)
{
    // A null name is answered with null here, since strcmp may not be given a null pointer.
    if (!name)
        return nullptr;
    {
        // The inner block limits the lock to the search of the added list. It is released before
        // the constant table is read and before Find_Display_Dialog_Template is called, so no
        // foreign function runs while the mutex is held.
        std::lock_guard<std::mutex> lock(added_mutex);
        // Walks backwards so that the last registration wins. A forward loop would return the
        // first one and make a later replacement useless.
        for (auto it = added.rbegin(); it != added.rend(); ++it)
            if (std::strcmp((*it)->name, name) == 0)
                return *it;
    }
    // Reached when no added template has the name. The address of a table entry can be handed out
    // because the table exists until the program ends; the loop variable is a reference, so &t is
    // the entry itself and not a temporary copy.
    for (const Dialog_Template& t : templates)
        if (std::strcmp(t.name, name) == 0)
            return &t;
    // The last source, whose result is passed on unchanged. A display dialog with the same name as
    // a built-in or added one is therefore hidden by it.
    return Find_Display_Dialog_Template(name);
}

// Finds a template by its number, with the same precedence of added over built-in as the search by
// name. It does not ask the display dialogs, so those can be reached by name or by index but not
// through this function. With the table above, 103 leads to the program information unless an
// added template has taken that number.
const Dialog_Template* Find_Dialog_Template_Id(int id)
{
    // Zero stands for no number and is shared by nearly all built-in entries. Without this test a
    // search for 0 would return the first such entry, MesspDiaBox in the built-in table, instead
    // of nothing.
    if (id == 0)
        return nullptr;
    {
        // Held for the walk through the added list and released at the end of the block; the
        // pointer found stays usable afterwards because it does not point into the vector.
        std::lock_guard<std::mutex> lock(added_mutex);
        // Newest first again, so that a template which replaces another by number is found before
        // the one it replaces.
        for (auto it = added.rbegin(); it != added.rend(); ++it)
            if ((*it)->id == id)
                return *it;
    }
    // The first entry with the number wins, so two built-in dialogs must not share a number other
    // than 0.
    for (const Dialog_Template& t : templates)
        if (t.id == id)
            return &t;
    // An unknown number is an ordinary result and not an error; the caller has to test for null.
    return nullptr;
}

// Numbers all templates in one sequence so that a caller can walk through them: count up from 0
// until null comes back. The built-in ones come first, then the display dialogs, then the added
// ones, each part starting where the previous one ends. With 10 built-in and 3 display templates,
// index 12 is the display template 2 and index 13 the first added one. Replaced templates are
// still listed, as nothing is filtered by name, and an index can be used as long as the parts
// before it keep their length.
const Dialog_Template* Dialog_Template_At(int index)
{
    // Taken from the array itself, so a new entry in the table is included without further
    // changes. As an int it can be compared with the signed index.
    const int own = static_cast<int>(sizeof templates / sizeof templates[0]);
    // Has to come before the comparison with own, which a negative index would pass and then read
    // in front of the table.
    if (index < 0)
        return nullptr;
    // The built-in part needs neither a lock nor a shift, as its positions are equal to the index.
    if (index < own)
        return &templates[index];
    // From here on the index counts from the start of the display dialogs; it cannot be negative,
    // since smaller values have already returned.
    index -= own;
    // Counts the display dialogs, as their number is not known here and has to be found by asking.
    int display = 0;
    // Asks for one position after another until null is returned. This relies on the display
    // dialogs being numbered from 0 without gaps and on null marking their end; a gap would cut
    // off the rest, and without a null the loop would not finish. The count is repeated on each
    // call that gets this far, so a complete walk takes time with the square of their number,
    // which matters little for a short list.
    while (Display_Dialog_Template_At(display))
        ++display;
    // At this point display is the number of valid positions, so the request is known to be within
    // the range that was just checked.
    if (index < display)
        return Display_Dialog_Template_At(index);
    // Shifts the index once more, to the start of the added list. In the example above, 13 became
    // 3 after the built-in part and becomes 0 here.
    index -= display;
    // Taken late, after the calls for the display dialogs are done, and kept until the return so
    // that the size test and the access see the same state of the vector.
    std::lock_guard<std::mutex> lock(added_mutex);
    // The size is converted to int to avoid comparing signed with unsigned values, and the index
    // to size_t for the access, which is sound because it is not negative here. Added templates
    // appear from the oldest to the newest, the opposite of the search order. An index past the
    // end gives null, which is the signal that ends a walk.
    return index < static_cast<int>(added.size()) ? added[static_cast<size_t>(index)] : nullptr;
}
