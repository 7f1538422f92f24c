// Dialog templates of the Display Window's colour, font and fade commands
// (procedures in display/display_colours.cpp, display_fonts.cpp and
// display_fade.cpp). Positions and sizes are in
// dialog units.
#include <cstdio>
#include <cstring>

#include "resources/resources.h"

namespace {

// Takes a real array only. On a pointer the division would give a wrong count, which is why the
// two run-built editors carry a count member instead.
#define COUNT_OF(a) static_cast<int>(sizeof a / sizeof a[0])

// The colour editor of rows colours: a row per colour (its button, the old
// and the new swatch), the three parts' scroll bars with their values, the
// sample, and OK and Cancel at ok_y. Built once per size; the template keeps
// pointers into it.
struct Colour_Editor {
    // Each label holds at most three characters and the terminator, enough for the largest number,
    // "32".
    char labels[32][4] = {};
    // The largest editor uses 2 headings, 3 * 32 row controls and 13 panel controls, 111 of the
    // 112 places. Adding more than one control to the panel means enlarging the array.
    Dialog_Control_Template controls[3 * 32 + 16];
    // Stays 0 until Build_Colour_Editor has run.
    int count = 0;
};

// Fills e in array order: headings, rows, then panel. rows must lie between 1 and 32, because
// labels and controls are sized for 32 and nothing here checks it. The row controls point at
// e->labels, so e must outlive the template and must not be copied to another place afterwards.
void Build_Colour_Editor(Colour_Editor* e, int rows, int ok_y)
{
    int n = 0;
    e->controls[n++] = {-1, CONTROL_STATIC, "Old", 38, 0, 20, 8, 0};
    e->controls[n++] = {-1, CONTROL_STATIC, "New", 62, 0, 20, 8, 0};
    for (int k = 0; k < rows; ++k) {
        // Rows are 12 units apart. With 17 rows the last starts at 8 + 12 * 16 = 200 and ends at
        // 210, just above OK at 214; with 32 it ends at 390, above OK at 392.
        const int y = 8 + 12 * k;
        std::snprintf(e->labels[k], sizeof e->labels[k], "%d", k + 1);
        // Ids count up from 900, so row k is id - 900, and 32 rows reach 931, short of the panel's
        // 940. Only the first button has CONTROL_GROUP, which keeps all the rows in one set.
        e->controls[n++] = {900 + k, CONTROL_RADIO, e->labels[k], 10, y, 24, 10, k == 0 ? CONTROL_GROUP : 0};
        e->controls[n++] = {3920 + k, CONTROL_STATIC, "", 38, y, 20, 10, 0};
        e->controls[n++] = {2920 + k, CONTROL_STATIC, "", 62, y, 20, 10, 0};
    }
    // A local array is enough, since the entries are copied below and their texts are string
    // literals that outlive the call.
    const Dialog_Control_Template panel[] = {
        {944, CONTROL_STATIC, "Colour 1", 100, 8, 80, 10, 0},
        {-1, CONTROL_STATIC, "&Red", 100, 24, 30, 10, 0},
        {-1, CONTROL_STATIC, "&Green", 140, 24, 30, 10, 0},
        {-1, CONTROL_STATIC, "&Blue", 180, 24, 30, 10, 0},
        {10, CONTROL_SCROLLBAR, "", 104, 36, 10, 120, CONTROL_VERTICAL},
        {11, CONTROL_SCROLLBAR, "", 144, 36, 10, 120, CONTROL_VERTICAL},
        {12, CONTROL_SCROLLBAR, "", 184, 36, 10, 120, CONTROL_VERTICAL},
        {940, CONTROL_STATIC, "", 100, 160, 30, 10, 0},
        {941, CONTROL_STATIC, "", 140, 160, 30, 10, 0},
        {942, CONTROL_STATIC, "", 180, 160, 30, 10, 0},
        {943, CONTROL_STATIC, "", 100, 176, 60, 30, 0},
        {1, CONTROL_DEFAULT_BUTTON, "OK", 100, ok_y, 50, 14, CONTROL_GROUP},
        {2, CONTROL_BUTTON, "Cancel", 160, ok_y, 50, 14, 0},
    };
    for (const Dialog_Control_Template& c : panel)
        e->controls[n++] = c;
    e->count = n;
}

// Static storage keeps the controls and labels alive for the registered templates, which hold only
// pointers to them.
Colour_Editor colour_editor, colour_ext_editor;   // 17 and 32 colours

// The radio ids jump from 1012 to 1015, so the choice can't be worked out as an offset from the
// first one.
const Dialog_Control_Template bw_choice_controls[] = {
    {-1, CONTROL_STATIC, "The present choice is :-", 10, 8, 90, 10, 0},
    {1011, CONTROL_STATIC, "", 100, 8, 140, 10, 0},
    {1012, CONTROL_RADIO, "Color scale", 16, 26, 100, 10, CONTROL_GROUP},
    {1015, CONTROL_RADIO, "Grey scale", 16, 40, 100, 10, 0},
    {1016, CONTROL_RADIO, "Extended Colors", 16, 54, 100, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 40, 74, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 110, 74, 50, 14, 0},
};

// Ids 1422 to 1430 run without a gap over three separate sets: font, weight and size. The
// CONTROL_GROUP flags on 1422, 1426 and 1428 divide them, not the group boxes.
const Dialog_Control_Template font_choice_controls[] = {
    {-1, CONTROL_GROUPBOX, "Font", 8, 4, 110, 66, 0},
    {1422, CONTROL_RADIO, "Default Arial font", 14, 16, 100, 10, CONTROL_GROUP},
    {1423, CONTROL_RADIO, "System font", 14, 28, 100, 10, 0},
    {1424, CONTROL_RADIO, "Courier New", 14, 40, 100, 10, 0},
    {1425, CONTROL_RADIO, "Times New Roman", 14, 52, 100, 10, 0},
    {-1, CONTROL_GROUPBOX, "Weight", 124, 4, 80, 40, 0},
    {1426, CONTROL_RADIO, "Normal font", 130, 16, 70, 10, CONTROL_GROUP},
    {1427, CONTROL_RADIO, "Bold font", 130, 28, 70, 10, 0},
    {-1, CONTROL_GROUPBOX, "Size", 210, 4, 70, 52, 0},
    {1428, CONTROL_RADIO, "Small", 216, 16, 60, 10, CONTROL_GROUP},
    {1429, CONTROL_RADIO, "Normal", 216, 28, 60, 10, 0},
    {1430, CONTROL_RADIO, "Large", 216, 40, 60, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 80, 78, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 150, 78, 50, 14, 0},
};

// CONTROL_GROUP on the edit field ends the No/Yes set before it.
const Dialog_Control_Template fade_controls[] = {
    {5381, CONTROL_RADIO, "No", 16, 10, 60, 10, CONTROL_GROUP},
    {5382, CONTROL_RADIO, "Yes", 16, 24, 60, 10, 0},
    {-1, CONTROL_STATIC, "Fade out limit :", 16, 42, 70, 10, 0},
    {5383, CONTROL_EDIT, "", 90, 40, 50, 12, CONTROL_GROUP},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 40, 62, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 110, 62, 50, 14, 0},
};

// Not const, because the first two entries get their controls and count at run time. Those two
// must stay at indexes 0 and 1, where Register_Display_Colour_Templates fills them in.
Dialog_Template templates[] = {
    {"ColDiaBox", 0, "Select Colour", 20, 20, 220, 232, "Arial", 8, nullptr, 0},
    {"ColExtDiaBox", 0, "Select Colour", 20, 20, 220, 406, "Arial", 8, nullptr, 0},
    {"BWChoiceExtBox", 0, "Colour or Grey scale display", 30, 30, 250, 96, "Arial", 8, bw_choice_controls,
     COUNT_OF(bw_choice_controls)},
    {"FadeMrDiaBox", 0, "Fade out low resolution model sections", 30, 30, 200, 84, "Arial", 8, fade_controls,
     COUNT_OF(fade_controls)},
    {"FontChoiceBox", 0, "Type of font", 30, 30, 290, 100, "Arial", 8, font_choice_controls,
     COUNT_OF(font_choice_controls)},
};

#undef COUNT_OF

}  // namespace

// Builds both editors, links them to their templates and then registers the whole table. The
// dialogs named here can be found only after this has run.
void Register_Display_Colour_Templates()
{
    static int added = 0;
    // Later calls do nothing, so no template is added twice.
    if (added)
        return;
    added = 1;
    Build_Colour_Editor(&colour_editor, 17, 214);
    Build_Colour_Editor(&colour_ext_editor, 32, 392);
    templates[0].controls = colour_editor.controls;
    templates[0].count = colour_editor.count;
    templates[1].controls = colour_ext_editor.controls;
    templates[1].count = colour_ext_editor.count;
    // Comes after the links are set, so no template is handed over with a null control list. The
    // addresses passed stay valid because the table is static.
    for (const Dialog_Template& t : templates)
        Add_Dialog_Template(&t);
}
