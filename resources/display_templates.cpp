// Dialog templates of the Display Window (procedures in display/).
// Positions and sizes are in dialog units.
#include <cstring>

#include "resources/resources.h"

namespace {

// Counts entries after macro expansion, so a table built from ITERATION_ROWS or OK_CANCEL gets its
// true length. It needs the array itself, not a pointer to it.
#define COUNT_OF(a) static_cast<int>(sizeof a / sizeof a[0])
// Expands to two entries with no comma at the end, so the place of use supplies it. Only the
// height varies; tables that need other horizontal positions write their buttons out.
// CONTROL_GROUP on OK closes any radio set listed just before it.
#define OK_CANCEL(y) {1, CONTROL_DEFAULT_BUTTON, "OK", 40, y, 50, 14, CONTROL_GROUP}, \
                     {2, CONTROL_BUTTON, "Cancel", 110, y, 50, 14, 0}
// Expands to eleven entries shared by the three iteration dialogs, so a change of id or position
// here reaches all of them. Radio buttons 734/735 and 736/737 are two independent sets, each
// opened by CONTROL_GROUP. The group box runs from 68 to 124 although its last button ends at 104,
// which leaves room for the extra row that iter_ip_controls places at 108.
#define ITERATION_ROWS(label)                                                          \
    {-1, CONTROL_STATIC, label, 10, 8, 110, 10, 0},                                    \
    {730, CONTROL_STATIC, "", 125, 8, 70, 10, 0},                                      \
    {731, CONTROL_EDIT, "", 125, 20, 50, 12, CONTROL_GROUP},                           \
    {-1, CONTROL_STATIC, "Number of sections to display :", 10, 38, 110, 10, 0},      \
    {732, CONTROL_STATIC, "", 125, 38, 70, 10, 0},                                     \
    {733, CONTROL_EDIT, "", 125, 50, 50, 12, CONTROL_GROUP},                           \
    {-1, CONTROL_GROUPBOX, "Display Type", 10, 68, 185, 56, 0},                       \
    {734, CONTROL_RADIO, "Horizontal Sections", 16, 80, 90, 10, CONTROL_GROUP},       \
    {735, CONTROL_RADIO, "Vertical Sections", 16, 94, 90, 10, 0},                     \
    {736, CONTROL_RADIO, "XZ slice", 110, 80, 80, 10, CONTROL_GROUP},                 \
    {737, CONTROL_RADIO, "YZ slice", 110, 94, 80, 10, 0}

// The plain form: eleven shared entries and two buttons, 13 in all. The buttons start at 132,
// below the group box that ends at 124.
const Dialog_Control_Template iter_controls[] = {
    ITERATION_ROWS("Iteration number to display :"),
    OK_CANCEL(132),
};

// Adds a third radio set inside the shared group box. CONTROL_GROUP on 979 is needed: without it,
// 979 and 980 would fall into the set that 737 belongs to, and choosing a model type would compete
// with choosing a slice direction.
const Dialog_Control_Template iter_ip_controls[] = {
    ITERATION_ROWS("Iteration number to display :"),
    {979, CONTROL_RADIO, "Resistivity model", 16, 108, 90, 10, CONTROL_GROUP},
    {980, CONTROL_RADIO, "IP model", 110, 108, 80, 10, 0},
    OK_CANCEL(132),
};

// The three extra controls come first in the array but are drawn below the shared rows, between
// 132 and 156, so array order and screen order differ here. That moves the buttons down to 164 and
// makes the dialog 184 units high, against 152 for the other two.
const Dialog_Control_Template iter_time_controls[] = {
    {738, CONTROL_STATIC, "", 10, 132, 150, 10, 0},
    {-1, CONTROL_STATIC, "Time series model to display :", 10, 146, 110, 10, 0},
    {739, CONTROL_EDIT, "", 125, 144, 50, 12, CONTROL_GROUP},
    ITERATION_ROWS("Iteration number to display :"),
    OK_CANCEL(164),
};

// One exclusive pair. CONTROL_GROUP stands on the first button only; on the second it would split
// the pair into two sets of one.
const Dialog_Control_Template time_change_controls[] = {
    {5321, CONTROL_RADIO, "Relative resistivity change", 16, 10, 150, 10, CONTROL_GROUP},
    {5322, CONTROL_RADIO, "Logarithmic resistivity change", 16, 24, 150, 10, 0},
    OK_CANCEL(44),
};

// Same layout as save_global_controls, but with its own ids, 5361 and 5362. The refusing choice
// has the lower id.
const Dialog_Control_Template display_global_controls[] = {
    {5361, CONTROL_RADIO, "No, display in local coords.", 16, 10, 150, 10, CONTROL_GROUP},
    {5362, CONTROL_RADIO, "Yes, display in global coords.", 16, 24, 150, 10, 0},
    OK_CANCEL(44),
};

// The ids are ten above those of display_global_controls, 5371 and 5372, in the same No, Yes
// order. The two tables are separate, so a change of wording or layout in one leaves the other as
// it was.
const Dialog_Control_Template save_global_controls[] = {
    {5371, CONTROL_RADIO, "No, save in local coords.", 16, 10, 150, 10, CONTROL_GROUP},
    {5372, CONTROL_RADIO, "Yes, save in global coords.", 16, 24, 150, 10, 0},
    OK_CANCEL(44),
};

// Two yes/no questions in one dialog. CONTROL_GROUP on 5533 separates them; without it the four
// buttons would form one set, and answering the second question would clear the first. The gap
// from 34 to 44 shows the same division on screen.
const Dialog_Control_Template trapezoid_controls[] = {
    {5531, CONTROL_RADIO, "No, do not not display", 16, 10, 150, 10, CONTROL_GROUP},
    {5532, CONTROL_RADIO, "Yes, display electrodes", 16, 24, 150, 10, 0},
    {5533, CONTROL_RADIO, "No, do not not display lines", 16, 44, 150, 10, CONTROL_GROUP},
    {5534, CONTROL_RADIO, "Yes, display grid lines", 16, 58, 150, 10, 0},
    OK_CANCEL(78),
};

// Unlike the other id-bearing texts in these tables that start empty, 1032 starts with a range, "
// 2 to 6". It is only a label: the template puts no limit on what is typed into 1033. The ids
// don't follow the order of the rows, as 1038 stands between 1033 and 1034.
const Dialog_Control_Template app_res_controls[] = {
    {-1, CONTROL_STATIC, "Number of sections to display :", 10, 8, 110, 10, 0},
    {1032, CONTROL_STATIC, " 2 to 6", 125, 8, 60, 10, 0},
    {1033, CONTROL_EDIT, "", 125, 20, 50, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "First section number : ", 10, 38, 110, 10, 0},
    {1038, CONTROL_EDIT, "", 125, 36, 50, 12, CONTROL_GROUP},
    {-1, CONTROL_GROUPBOX, "Measurement Direction", 10, 56, 185, 30, 0},
    {1034, CONTROL_RADIO, "X-direction", 16, 68, 80, 10, CONTROL_GROUP},
    {1035, CONTROL_RADIO, "Y-direction", 110, 68, 80, 10, 0},
    OK_CANCEL(94),
};

// Ids 979 and 980 are the same as in iter_ip_controls. Ids have to be distinct only within one
// template, but code that handles both dialogs can rely on the same pair, so renumber them
// together.
const Dialog_Control_Template res_ip_controls[] = {
    {979, CONTROL_RADIO, "Resistivity model", 16, 10, 150, 10, CONTROL_GROUP},
    {980, CONTROL_RADIO, "IP model", 16, 24, 150, 10, 0},
    OK_CANCEL(44),
};

// One set of five with consecutive ids. A further format needs a new row 12 units lower, at 70,
// which means moving the buttons from 78 and raising the dialog height of 98 as well.
const Dialog_Control_Template bitmap_format_controls[] = {
    {5601, CONTROL_RADIO, "BMP", 16, 10, 60, 10, CONTROL_GROUP},
    {5602, CONTROL_RADIO, "JPEG", 16, 22, 60, 10, 0},
    {5603, CONTROL_RADIO, "PNG", 16, 34, 60, 10, 0},
    {5604, CONTROL_RADIO, "TIFF", 16, 46, 60, 10, 0},
    {5605, CONTROL_RADIO, "GIF", 16, 58, 60, 10, 0},
    OK_CANCEL(78),
};

// Two independent sets: 1172/1173 for the way the model is drawn and 1174/1175 for the extent of
// the section. The gap from 36 to 54 on screen matches the CONTROL_GROUP on 1174.
const Dialog_Control_Template model_ext_controls[] = {
    {-1, CONTROL_STATIC, "The present choice is :-", 10, 8, 90, 10, 0},
    {1171, CONTROL_STATIC, "", 100, 8, 90, 10, 0},
    {1172, CONTROL_RADIO, "As a contoured section.", 16, 24, 150, 10, CONTROL_GROUP},
    {1173, CONTROL_RADIO, "Show the model blocks.", 16, 36, 150, 10, 0},
    {1174, CONTROL_RADIO, "Use standard section.", 16, 54, 150, 10, CONTROL_GROUP},
    {1175, CONTROL_RADIO, "Use extended section.", 16, 66, 150, 10, 0},
    OK_CANCEL(86),
};

// Text 1051 has an id, unlike the captions with -1, so it can be addressed on its own. It has a
// row to itself, 190 units wide, instead of the space beside its caption.
const Dialog_Control_Template vtsf_controls[] = {
    {-1, CONTROL_STATIC, "The present setting is :-", 10, 8, 180, 10, 0},
    {1051, CONTROL_STATIC, "", 10, 20, 190, 10, 0},
    {-1, CONTROL_STATIC, "New vertical/horizontal scaling factor :", 10, 38, 130, 10, 0},
    {1052, CONTROL_EDIT, "", 145, 36, 50, 12, CONTROL_GROUP},
    OK_CANCEL(58),
};

// Text 996 is empty in the template and sits below its caption, with the full 190 units for the
// wording of the choice. The two buttons carry the next ids, 997 and 998.
const Dialog_Control_Template disp_neg_controls[] = {
    {-1, CONTROL_STATIC, "The present choice is :-", 10, 8, 90, 10, 0},
    {996, CONTROL_STATIC, "", 10, 20, 190, 10, 0},
    {997, CONTROL_RADIO, "Forward direction", 16, 36, 150, 10, CONTROL_GROUP},
    {998, CONTROL_RADIO, "Reverse direction", 16, 48, 150, 10, 0},
    OK_CANCEL(68),
};

// The unflipped display is the first button, with the lower id of the pair. Neither button is
// marked as selected, as the template holds no initial state.
const Dialog_Control_Template flip_controls[] = {
    {1311, CONTROL_RADIO, "Use normal display", 16, 10, 150, 10, CONTROL_GROUP},
    {1312, CONTROL_RADIO, "Flip horizontal slices", 16, 24, 150, 10, 0},
    OK_CANCEL(44),
};

// Both edit fields carry CONTROL_GROUP, so each stands alone and neither joins the radio set after
// them. Buttons 1172 and 1173 repeat the ids and texts of model_ext_controls; keep the two tables
// alike when changing either.
const Dialog_Control_Template scalex_controls[] = {
    {-1, CONTROL_STATIC, "Type in the value you want to use :", 10, 10, 125, 10, 0},
    {2021, CONTROL_EDIT, "", 140, 8, 50, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Number of sections per row :", 10, 28, 125, 10, 0},
    {2022, CONTROL_EDIT, "", 140, 26, 50, 12, CONTROL_GROUP},
    {1172, CONTROL_RADIO, "As a contoured section.", 16, 46, 150, 10, CONTROL_GROUP},
    {1173, CONTROL_RADIO, "Show the model blocks.", 16, 58, 150, 10, 0},
    OK_CANCEL(78),
};

// The model and data export dialogs.
const Dialog_Control_Template voxler1_controls[] = {
    {-1, CONTROL_STATIC, "You can save the model values in a file with the Voxler XYZC format.", 8, 6, 196, 8, 0},
    {-1, CONTROL_STATIC, "Select type of model value to save.", 8, 15, 196, 8, 0},
    {6121, CONTROL_RADIO, "Resistivity", 16, 25, 70, 9, CONTROL_GROUP},
    {6122, CONTROL_RADIO, "Conductivity", 100, 25, 70, 9, 0},
    {-1, CONTROL_STATIC, "Select direct or logarithm of resistivity/conductivity values.", 8, 36, 196, 8, 0},
    {6125, CONTROL_RADIO, "Save values directly", 16, 45, 80, 9, CONTROL_GROUP},
    {6126, CONTROL_RADIO, "Save logarithm of values", 100, 45, 100, 9, 0},
    {-1, CONTROL_STATIC, "Select model with or without topography.", 8, 56, 196, 8, 0},
    {6127, CONTROL_RADIO, "Model without topography", 16, 65, 82, 9, CONTROL_GROUP},
    {6128, CONTROL_RADIO, "Model with topography", 100, 65, 100, 9, 0},
    {-1, CONTROL_STATIC, "If model I.P. values are present, they will be saved in the same", 8, 76, 196, 8, 0},
    {-1, CONTROL_STATIC, "file as the resistivity values as a multi-component data file.", 8, 85, 196, 8, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 45, 100, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 115, 100, 50, 14, 0},
};

// The paragraph is cut by hand into rows of one static control each, 8 units high and 192 wide.
// Rewording it means dividing the lines again, as a row has no height for a second line. Ids 6121
// and 6122 also serve the two Voxler tables.
const Dialog_Control_Template vtk_controls[] = {
    {-1, CONTROL_STATIC, "You can save the model values in a file with the VTK text format", 8, 4, 192, 8, 0},
    {-1, CONTROL_STATIC, "used by the Paraview 3D plotting package. You can save the model", 8, 12, 192, 8, 0},
    {-1, CONTROL_STATIC, "values as resistivity or conductivity. If I.P. values are present", 8, 20, 192, 8, 0},
    {-1, CONTROL_STATIC, "they will be saved in the same file. If global coordinates are", 8, 28, 192, 8, 0},
    {-1, CONTROL_STATIC, "present, they will be automatically saved in a second file.", 8, 36, 192, 8, 0},
    {6121, CONTROL_RADIO, "Resistivity values", 16, 46, 80, 9, CONTROL_GROUP},
    {6122, CONTROL_RADIO, "Conductivity values", 105, 46, 85, 9, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 45, 59, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 110, 59, 50, 14, 0},
};

// The sentence about 2 to 10 points is text only; field 1145 has no limit in the template, so the
// range has to be kept by the code that reads it. Changing the range means changing both. Buttons
// 1205 and 1206 have the same ids and meaning as in sd_controls, while the parameter choice uses
// 2200 to 2202 instead of 1200 to 1202.
const Dialog_Control_Template sdt_controls[] = {
    {-1, CONTROL_STATIC, "This option saves the model in the Slicer/Dicer generic data file format.", 8, 4, 242, 8, 0},
    {-1, CONTROL_STATIC, "Please select the type of model parameter to save.", 8, 12, 242, 8, 0},
    {2200, CONTROL_RADIO, "Save model resistivity", 10, 22, 80, 9, CONTROL_GROUP},
    {2201, CONTROL_RADIO, "Save model conductivity", 92, 22, 85, 9, 0},
    {2202, CONTROL_RADIO, "Save model I.P.", 180, 22, 70, 9, 0},
    {-1, CONTROL_STATIC, "For resistivity or conductivity values, you can choose to save the values", 8, 33, 242, 8, 0},
    {-1, CONTROL_STATIC, "directly or the logarithm (base 10) of the values.", 8, 41, 242, 8, 0},
    {1205, CONTROL_RADIO, "Save values directly", 10, 51, 90, 9, CONTROL_GROUP},
    {1206, CONTROL_RADIO, "Save logarithm of values", 110, 51, 100, 9, 0},
    {-1, CONTROL_STATIC, "You can select the number of points per unit electrode spacing to digitise the", 8, 62, 242, 8, 0},
    {-1, CONTROL_STATIC, "model values. It should be between 2 to 10 points. Using more points will give a", 8, 70, 242, 8, 0},
    {-1, CONTROL_STATIC, "more accurate display but will result in a larger file to store the model values.", 8, 78, 242, 8, 0},
    {-1, CONTROL_STATIC, "Please enter the number of points here.", 8, 88, 150, 8, 0},
    {1145, CONTROL_EDIT, "", 160, 86, 40, 12, CONTROL_GROUP},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 70, 108, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 135, 108, 50, 14, 0},
};

// Five radio sets share ids 1200 to 1212: 1200-1202, 1205/1206, 1207/1208, 1209/1210 and
// 1211/1212. Each set starts with CONTROL_GROUP, and the explanatory texts between them do not
// separate them by themselves. Text 1203 is empty here and forms the caption of edit field 1204.
// The explanation of 1209/1210 makes that choice depend on 1208, but the template doesn't tie the
// two sets together.
const Dialog_Control_Template sd_controls[] = {
    {-1, CONTROL_STATIC, "This option saves the model in the Slicer/Dicer generic data file format.", 6, 4, 274, 8, 0},
    {-1, CONTROL_STATIC, "Please select the type of model parameter to save.", 6, 12, 274, 8, 0},
    {1200, CONTROL_RADIO, "Save model resistivity", 12, 22, 85, 9, CONTROL_GROUP},
    {1201, CONTROL_RADIO, "Save model conductivity", 100, 22, 85, 9, 0},
    {1202, CONTROL_RADIO, "Save model I.P.", 190, 22, 85, 9, 0},
    {1203, CONTROL_STATIC, "", 6, 39, 220, 8, 0},
    {1204, CONTROL_EDIT, "", 230, 37, 40, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "For resistivity or conductivity values, you can choose to save the values directly", 6, 53, 274, 8, 0},
    {-1, CONTROL_STATIC, "or the logarithm (base 10) of the values.", 6, 61, 274, 8, 0},
    {1205, CONTROL_RADIO, "Save values directly", 12, 71, 125, 9, CONTROL_GROUP},
    {1206, CONTROL_RADIO, "Save logarithm of values", 140, 71, 125, 9, 0},
    {-1, CONTROL_STATIC, "Slicer/Dicer assumes that the spacing in all directions, including the Z direction, are the", 6, 84, 274, 8, 0},
    {-1, CONTROL_STATIC, "same. The model is likely to have layers with different thicknesses, so the model drawn by", 6, 92, 274, 8, 0},
    {-1, CONTROL_STATIC, "Slicer/Dicer might look compressed in the vertical direction. To overcome this problem,", 6, 100, 274, 8, 0},
    {-1, CONTROL_STATIC, "you can choose to interpolate the layers using layers with a constant thickness. In this", 6, 108, 274, 8, 0},
    {-1, CONTROL_STATIC, "case, the program will replace the original layers with up to 32 interpolated layers.", 6, 116, 274, 8, 0},
    {1207, CONTROL_RADIO, "Use actual layers", 12, 126, 125, 9, CONTROL_GROUP},
    {1208, CONTROL_RADIO, "Use interpolated layers", 140, 126, 125, 9, 0},
    {-1, CONTROL_STATIC, "If you had chosen 'Use interpolated layers in the above option, you can choose to use", 6, 139, 274, 8, 0},
    {-1, CONTROL_STATIC, "uniform spacings in the X and Y directions as well. Using a unifrom spacing in all", 6, 147, 274, 8, 0},
    {-1, CONTROL_STATIC, "directions will result in a larger file, but you do not have to adjust the scales in Slicer", 6, 155, 274, 8, 0},
    {-1, CONTROL_STATIC, "-Dicer to correct for differences in the sampling intervals in the different directions.", 6, 163, 274, 8, 0},
    {1209, CONTROL_RADIO, "Use non-uniform spacing", 12, 173, 125, 9, CONTROL_GROUP},
    {1210, CONTROL_RADIO, "Use uniform spacing", 140, 173, 125, 9, 0},
    {-1, CONTROL_STATIC, "You can choose to save the model values in a single file using a text format, or to save", 6, 186, 274, 8, 0},
    {-1, CONTROL_STATIC, "the information in two files using a binary format. In the binary format option, a small text", 6, 194, 274, 8, 0},
    {-1, CONTROL_STATIC, "metadata file is used to save information about the model parameters while the model", 6, 202, 274, 8, 0},
    {-1, CONTROL_STATIC, "values are saved in a binary file. This is recommended if you have a large model.", 6, 210, 274, 8, 0},
    {1211, CONTROL_RADIO, "Use a single text file", 12, 220, 125, 9, CONTROL_GROUP},
    {1212, CONTROL_RADIO, "Save model values in binary file", 140, 220, 125, 9, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 80, 235, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 155, 235, 50, 14, 0},
};

// The ids 1215 to 1219 continue after those of sd_controls. The three buttons are stacked instead
// of set side by side, because the dialog is only 150 units wide. Text 1218 is empty here and
// takes a full row above the iteration prompt.
const Dialog_Control_Template rw_controls[] = {
    {-1, CONTROL_STATIC, "You can select to save the model resistivity,", 8, 4, 136, 8, 0},
    {-1, CONTROL_STATIC, "conductivity or I.P. values in the RockWare", 8, 12, 136, 8, 0},
    {-1, CONTROL_STATIC, "XYZG file.", 8, 20, 136, 8, 0},
    {1215, CONTROL_RADIO, "Save model resistivity", 16, 30, 110, 9, CONTROL_GROUP},
    {1216, CONTROL_RADIO, "Save model conductivity", 16, 40, 110, 9, 0},
    {1217, CONTROL_RADIO, "Save model I.P.", 16, 50, 110, 9, 0},
    {1218, CONTROL_STATIC, "", 8, 62, 136, 8, 0},
    {-1, CONTROL_STATIC, "Please select an iteration number.", 8, 74, 100, 8, 0},
    {1219, CONTROL_EDIT, "", 110, 72, 32, 12, CONTROL_GROUP},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 15, 90, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 85, 90, 50, 14, 0},
};

// Uses 730 and 731 for the iteration text and field, the same ids as ITERATION_ROWS, so renumber
// them together. OK is a plain CONTROL_BUTTON, so no button in this dialog is the default one,
// unlike in the other tables here.
const Dialog_Control_Template choose_iter_controls[] = {
    {-1, CONTROL_STATIC, "You can choose the model values from one", 8, 4, 128, 8, 0},
    {-1, CONTROL_STATIC, "of the inversion iterations to save into a file.", 8, 12, 128, 8, 0},
    {730, CONTROL_STATIC, "", 8, 22, 128, 8, 0},
    {-1, CONTROL_STATIC, "Select iteration number  :", 8, 34, 85, 8, 0},
    {731, CONTROL_EDIT, "", 95, 32, 35, 12, CONTROL_GROUP},
    {1, CONTROL_BUTTON, "OK", 15, 48, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 75, 48, 50, 14, 0},
};

// Follows voxler1_controls with the same ids for the same choices, but adds I.P. as a third value
// type, 6123, and has no topography pair 6127/6128. Code that handles both dialogs must therefore
// not expect every one of these ids to exist in each.
const Dialog_Control_Template voxler_data_controls[] = {
    {-1, CONTROL_STATIC, "You can save the data values in a file with the Voxler XYZC format.", 8, 4, 196, 8, 0},
    {-1, CONTROL_STATIC, "Select type of model value to save.", 8, 13, 196, 8, 0},
    {6121, CONTROL_RADIO, "Resistivity", 16, 23, 60, 9, CONTROL_GROUP},
    {6122, CONTROL_RADIO, "Conductivity", 80, 23, 60, 9, 0},
    {6123, CONTROL_RADIO, "I.P.", 145, 23, 40, 9, 0},
    {-1, CONTROL_STATIC, "Select direct or logarithm of resistivity/conductivity values.", 8, 34, 196, 8, 0},
    {6125, CONTROL_RADIO, "Save values directly", 16, 44, 80, 9, CONTROL_GROUP},
    {6126, CONTROL_RADIO, "Save logarithm of values", 100, 44, 100, 9, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 45, 59, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 115, 59, 50, 14, 0},
};

#undef ITERATION_ROWS
#undef OK_CANCEL

// The table behind both lookup functions. An entry refers to its control array and doesn't copy
// it, so the arrays above must stay static. The order decides the index seen through
// Display_Dialog_Template_At, from DisplayIterBox at 0 to VoxlerDataDiaBox at 21. The export
// dialogs at the end use a different font and size from the rest; as dialog units scale with the
// font, changing it changes the size of the whole dialog on screen.
const Dialog_Template templates[] = {
    {"DisplayIterBox", 0, "Display model options", 30, 30, 205, 152, "Arial", 8, iter_controls,
     COUNT_OF(iter_controls)},
    {"DisplayIterIPBox", 0, "Display model options", 30, 30, 205, 152, "Arial", 8, iter_ip_controls,
     COUNT_OF(iter_ip_controls)},
    {"DisplayIterTimeBox", 0, "Display model change time-lapse options", 30, 30, 205, 184, "Arial", 8,
     iter_time_controls, COUNT_OF(iter_time_controls)},
    {"TimeLapseChangeDiaBox", 0, "Type of resistivity change calculation", 30, 30, 200, 64, "Arial", 8,
     time_change_controls, COUNT_OF(time_change_controls)},
    {"DisplayGlobalDiaBox", 0, "Display horizontal sections in global coordinates", 30, 30, 200, 64, "Arial", 8,
     display_global_controls, COUNT_OF(display_global_controls)},
    {"SaveGlobalDiaBox", 0, "Save model values in global coordinates", 30, 30, 200, 64, "Arial", 8,
     save_global_controls, COUNT_OF(save_global_controls)},
    {"ShowTrapezoidalGridDiaBox", 0, "Show trapezoidal grid electrodes in model section display", 30, 30, 200, 98,
     "Arial", 8, trapezoid_controls, COUNT_OF(trapezoid_controls)},
    {"DisplayAppResBox", 0, "Display apparent resistivity sections", 30, 30, 205, 114, "Arial", 8,
     app_res_controls, COUNT_OF(app_res_controls)},
    {"DispResIPDiaBox", 0, "Display resistivity or IP", 30, 30, 200, 64, "Arial", 8, res_ip_controls,
     COUNT_OF(res_ip_controls)},
    {"TypeBitmapFormatDiaBox", 0, "Select type of bitmap format for screen dump", 30, 30, 200, 98, "Arial", 8,
     bitmap_format_controls, COUNT_OF(bitmap_format_controls)},
    {"DisplayModelExtBox", 0, "Type of model display", 30, 30, 200, 106, "Arial", 8, model_ext_controls,
     COUNT_OF(model_ext_controls)},
    {"VtsfDiaBox", 0, "Vertical/horizontal display scaling factor", 30, 30, 205, 78, "Arial", 8, vtsf_controls,
     COUNT_OF(vtsf_controls)},
    {"DispNegDiaBox", 0, "Type of pole-dipole display", 30, 30, 205, 88, "Arial", 8, disp_neg_controls,
     COUNT_OF(disp_neg_controls)},
    {"FlipDiaBox", 0, "Flip horizontal slice display", 30, 30, 200, 64, "Arial", 8, flip_controls,
     COUNT_OF(flip_controls)},
    {"ScalexDiaBox", 0, "Display settings", 30, 30, 200, 98, "Arial", 8, scalex_controls, COUNT_OF(scalex_controls)},
    {"Voxler1DiaBox", 0, "Export model to Voxler format", 30, 30, 210, 120, "MS Sans Serif", 10, voxler1_controls,
     COUNT_OF(voxler1_controls)},
    {"VTKDiaBox", 0, "Export model to VTK format for Paraview", 30, 30, 205, 78, "MS Sans Serif", 10, vtk_controls,
     COUNT_OF(vtk_controls)},
    {"SDTDiaBox", 0, "Export model with topography to Slicer/Dicer format", 30, 30, 255, 129, "MS Sans Serif", 10,
     sdt_controls, COUNT_OF(sdt_controls)},
    {"SDDiaBox", 0, "Export data to Slicer/Dicer format", 30, 30, 285, 268, "MS Sans Serif", 10, sd_controls,
     COUNT_OF(sd_controls)},
    {"RWDiaBox", 0, "Export model to RockWare format", 30, 30, 150, 109, "MS Sans Serif", 10, rw_controls,
     COUNT_OF(rw_controls)},
    {"ChooseIterDiaBox", 0, "Select iteration number", 30, 30, 140, 66, "MS Sans Serif", 10, choose_iter_controls,
     COUNT_OF(choose_iter_controls)},
    {"VoxlerDataDiaBox", 0, "Export data to Voxler format", 30, 30, 210, 78, "MS Sans Serif", 10,
     voxler_data_controls, COUNT_OF(voxler_data_controls)},
};

#undef COUNT_OF

}  // namespace

// Compares the name with each entry in turn, so case and spelling must match exactly: "VTKDiaBox"
// finds entry 16, "vtkdiabox" nothing. name must not be null, since strcmp reads it unchecked. The
// result points into the static table, so it stays valid for the whole run and must not be freed.
const Dialog_Template* Find_Display_Dialog_Template(const char* name)
{
    for (const Dialog_Template& t : templates)
        if (std::strcmp(t.name, name) == 0)
            return &t;
    // An unknown name is an ordinary result, which callers have to test for before using the
    // pointer.
    return nullptr;
}

// Lets a caller visit the table without knowing its length: count up from 0 and stop at the first
// null pointer.
const Dialog_Template* Display_Dialog_Template_At(int index)
{
    // Taken from the array, so a new entry is reached without any change here.
    const int count = static_cast<int>(sizeof templates / sizeof templates[0]);
    // Both bounds are tested before the address is formed. With 22 entries, 21 gives the last one,
    // while -1 and 22 give a null pointer.
    return index >= 0 && index < count ? &templates[index] : nullptr;
}
