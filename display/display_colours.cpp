// The colour commands of the Display Window: colour or grey scheme, the
// colour editor and the colour scheme files, the reversed order and the
// rainbow ramp (display_commands.h).
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "display/display_commands.h"
#include "display/display_common.h"
#include "display/display_window.h"
#include "platform/dialog.h"
#include "platform/draw.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "resources/resources.h"
#include "shell/atomic_file.h"
#include "shell/colour_table.h"
#include "shell/file_dialogs.h"
#include "shell/file_names.h"
#include "shell/graphics_settings.h"
#include "shell/numeric.h"
#include "shell/screen_bitmap.h"
#include "shell/system_info.h"

namespace {

constexpr int Colour_Files_Filter = 10;
// These byte limits are only a first filter. The smallest count accepted, 5, already needs 28
// bytes, and the reader checks that separately.
constexpr int Smallest_Colour_File = 16;
constexpr int Largest_Colour_File = 256;

// The control number is in the low word of wparam, so the rest is dropped before comparing.
int Command_Id(intptr_t wparam) { return Low_Word(wparam); }

// Pens and brushes of the 32 entries made again from the table; the window's
// context first gets stock objects, so it never holds a deleted one.
void Rebuild_Pens_And_Brushes(Graphics_Settings_Record* gs, Window_Handle window)
{
    if (Draw_Context* dc = window ? Get_Window_DC(window) : nullptr) {
        Select_Object(dc, Get_Stock_Object(STOCK_BLACK_PEN));
        Select_Object(dc, Get_Stock_Object(STOCK_WHITE_BRUSH));
    }
    Rebuild_Colour_Objects(gs);
}

// Squares of the table's colours down the window's left side.
void Show_Colour_Squares(Graphics_Settings_Record* gs, Window_Handle window, int n, int x, int y0, int step,
                         int reversed, Draw_Object* outline)
{
    Draw_Context* dc = window ? Get_Window_DC(window) : nullptr;
    if (!dc)
        return;
    // n is the last entry, not the number of squares: n 16 draws 17 of them, starting with entry
    // 16 when reversed and entry 0 otherwise.
    for (int i = 0; i <= n && i < Colour_Table_Size; ++i) {
        const int entry = reversed ? n - i : i;
        if (gs->colour_brushes[entry])
            Select_Object(dc, gs->colour_brushes[entry]);
        if (outline)
            Select_Object(dc, outline);
        // A square is 20 high, so a step of 20 makes them touch and a step of 25 leaves gaps of 5.
        Rectangle(dc, x, y0 + step * i, x + 20, y0 + step * i + 20);
    }
    // The table's pens and brushes are deselected again, because a later rebuild replaces them.
    Select_Object(dc, Get_Stock_Object(STOCK_BLACK_PEN));
    Select_Object(dc, Get_Stock_Object(STOCK_WHITE_BRUSH));
    Present_Window(window);
}

void Put_Le32(unsigned char* p, uint32_t v)
{
    // Lowest byte first whatever the machine's own order, so files can be exchanged: 0x01020304 is
    // stored as 04 03 02 01.
    for (int k = 0; k < 4; ++k)
        p[k] = static_cast<unsigned char>(v >> (8 * k));
}

uint32_t Get_Le32(const unsigned char* p)
{
    // Each byte is widened to unsigned before its shift; as an int, a top byte of 128 or more
    // would not fit when shifted by 24.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// ---- BWChoiceExtBox

int bw_saved_scheme = 1;

// Scheme 1 and every number without a case of its own share the default text.
const char* Scheme_Text(int scheme)
{
    switch (scheme) {
    case 2: return "Sections drawn in Black & White";
    case 3: return "Sections drawn halftones Black/White";
    case 4: return "Sections are drawn Grey Scale";
    case 5: return "Sections are drawn in Extended Colors";
    default: return "Sections are drawn in Colour";
    }
}

// ---- ColDiaBox and ColExtDiaBox

struct Colour_Editor {
    // The working copy being edited. The table in use changes only on OK, so Cancel has nothing to
    // undo. There is a single editor, so only one such dialog can be open at a time.
    Colour copy[Colour_Table_Size] = {};
    int selected = 0;   // 0-based
} editor;

// The Old and New swatches and the sample are statics shown as patches of
// their colour (the window system draws the dialog's controls over the
// dialog's own image, so a fill there would never be seen).
void Paint_Swatch(Window_Handle dialog, int id, Colour colour)
{
    // Every paint message comes through here for 65 patches, so those that already have their
    // colour cost just a comparison.
    if (Get_Dlg_Item_Colour(dialog, id) != colour)
        Set_Dlg_Item_Colour(dialog, id, colour);
}

// Must follow each change of editor.selected. A scroll message reads all three bars into the
// selected entry, so bars left at the previous colour would overwrite the new one.
void Show_Editor_Values(Window_Handle dialog)
{
    const Colour c = editor.copy[editor.selected];
    Set_Dlg_Scroll(dialog, 10, 0, 255, Red_Of(c));
    Set_Dlg_Scroll(dialog, 11, 0, 255, Green_Of(c));
    Set_Dlg_Scroll(dialog, 12, 0, 255, Blue_Of(c));
    Set_Dlg_Item_Int(dialog, 940, Red_Of(c));
    Set_Dlg_Item_Int(dialog, 941, Green_Of(c));
    Set_Dlg_Item_Int(dialog, 942, Blue_Of(c));
}

void Paint_Editor(Window_Handle dialog)
{
    // Controls from 3920 show the table still in use and those from 2920 the working copy, which
    // lets old and new be compared entry by entry.
    for (int i = 0; i < Colour_Table_Size; ++i) {
        Paint_Swatch(dialog, 3920 + i, Graphics_Settings.colours[i]);
        Paint_Swatch(dialog, 2920 + i, editor.copy[i]);
    }
    Paint_Swatch(dialog, 943, editor.copy[editor.selected]);
}

}  // namespace

// ---- The colour table

void Set_Voxler_Rainbow_Colours(Graphics_Settings_Record* gs)
{
    static const int stops[6][3] = {{153, 102, 255}, {0, 0, 255}, {0, 255, 0},
                                    {255, 255, 0},   {255, 102, 0}, {255, 0, 0}};
    // The table entry at which each of the six stops falls; neighbouring stops bound one of the
    // five bands.
    static const int at_17[6] = {0, 3, 6, 10, 13, 16};
    static const int at_32[6] = {0, 7, 13, 19, 25, 32};
    // Only a count of exactly 32 selects the long ramp; any other count gets the 17-colour one.
    const int extended = gs->colours_in_use == 32;
    const int* at = extended ? at_32 : at_17;
    // The 32-colour ramp runs to entry 32, past the table: the bands end at
    // entry 31, one step short of pure red.
    for (int s = 0; s < 5; ++s) {
        const int steps = at[s + 1] - at[s];
        for (int i = 0; i < steps; ++i) {
            const int entry = at[s] + i;
            if (entry >= Colour_Table_Size)
                break;
            // Each part is weighted by the distance to the two stops. In the first short band of 3
            // steps, entry 1 gets red 2 x 153 / 3 = 102, green 68 and blue 255.
            int part[3];
            for (int c = 0; c < 3; ++c)
                part[c] = Round_Double_To_Int((static_cast<double>(steps - i) * stops[s][c] +
                                               static_cast<double>(i) * stops[s + 1][c]) /
                                              steps);
            gs->colours[entry] = Rgb(part[0], part[1], part[2]);
        }
    }
    // A band stops one step before its end stop, which the next band supplies. The last band has
    // no successor, so entry 16 is set by hand.
    if (!extended) {
        gs->colours[16] = Rgb(255, 0, 0);
        gs->colours_in_use = 17;
    }
}

void Reverse_Colour_Table(Graphics_Settings_Record* gs, int n)
{
    if (n >= Colour_Table_Size)
        n = Colour_Table_Size - 1;
    // n is the last entry to take part. With n 16 there are eight swaps and entry 8 stays in
    // place; with n 0 or less nothing moves.
    for (int j = 0; j < n - j; ++j) {
        const Colour t = gs->colours[j];
        gs->colours[j] = gs->colours[n - j];
        gs->colours[n - j] = t;
    }
}

int Write_Colour_Scheme_File(const char* path, const Graphics_Settings_Record* gs, int n)
{
    // n is the number of boundaries, so n + 1 colours are written and n 31 uses the whole table.
    if (n < 1 || n >= Colour_Table_Size)
        return 1;
    unsigned char bytes[4 * (Colour_Table_Size + 1)];
    Put_Le32(bytes, static_cast<uint32_t>(n));
    for (int i = 0; i <= n; ++i)
        Put_Le32(bytes + 4 * (i + 1), gs->colours[i]);
    Replacement_File out;
    if (Open_Replacement_File(path, ".partXXXXXX", &out) != 0)
        return 1;
    // The count and n + 1 colours at 4 bytes each: n 16 gives 72 bytes.
    const size_t size = 4 * static_cast<size_t>(n + 2);
    if (std::fwrite(bytes, 1, size, out.file) != size) {
        Abandon_Replacement_File(&out);
        return 1;
    }
    // The file counts as written only if closing the replacement succeeds too.
    return Close_Replacement_File(&out);
}

int Read_Colour_Scheme_File(const char* path, Graphics_Settings_Record* gs, int* n)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return 1;
    // One byte more than the limit, so that a longer file reads as 257 bytes and is refused
    // instead of passing for one of 256.
    unsigned char bytes[Largest_Colour_File + 1];
    const size_t size = std::fread(bytes, 1, sizeof bytes, f);
    const int failed = std::ferror(f);
    std::fclose(f);
    if (failed || size < Smallest_Colour_File || size > Largest_Colour_File)
        return 1;
    // Read as signed, so a count with its top bit set turns negative and fails the lower limit
    // below.
    const int count = static_cast<int>(static_cast<int32_t>(Get_Le32(bytes)));
    // n boundaries need n + 1 colours, and the table (with its pens and
    // brushes) holds 32.
    if (count < 5 || count >= Colour_Table_Size || size < 4 * static_cast<size_t>(count + 2))
        return 1;
    // Reached only after all checks, so a refused file leaves the table as it was. The mask keeps
    // the three colour bytes; bytes past the last colour are ignored.
    for (int i = 0; i <= count; ++i)
        gs->colours[i] = Get_Le32(bytes + 4 * (i + 1)) & 0xFFFFFF;
    *n = count;
    return 0;
}

// ---- Dialog procedures

intptr_t BWChoiceExtProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t)
{
    Graphics_Settings_Record* gs = &Graphics_Settings;
    switch (message) {
    case MSG_INITDIALOG:
        // The buttons change the scheme in the settings at once, so the old value is kept here for
        // Cancel.
        bw_saved_scheme = gs->colour_scheme;
        Set_Dlg_Item_Text(dialog, 1011, Scheme_Text(gs->colour_scheme));
        // Button numbers follow the scheme numbers: scheme 3 checks button 1014.
        Check_Radio_Button(dialog, 1012, 1016, 1011 + gs->colour_scheme);
        return 1;
    case MSG_COMMAND:
        switch (Command_Id(wparam)) {
        case 1012: gs->colour_scheme = 1; return 1;
        case 1013: gs->colour_scheme = 2; return 1;
        case 1014: gs->colour_scheme = 3; return 1;
        case 1015: gs->colour_scheme = 4; return 1;
        case 1016: gs->colour_scheme = 5; return 1;
        case ID_OK: End_Dialog(dialog, 1); return 1;
        case ID_CANCEL:
            gs->colour_scheme = bw_saved_scheme;
            End_Dialog(dialog, 0);
            return 1;
        default: return 0;
        }
    default:
        return 0;
    }
}

intptr_t ColDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t)
{
    Graphics_Settings_Record* gs = &Graphics_Settings;
    switch (message) {
    case MSG_INITDIALOG:
        // Start from the colours in use each time the dialog opens; edits cancelled earlier are
        // dropped here.
        std::memcpy(editor.copy, gs->colours, sizeof editor.copy);
        editor.selected = 0;
        Check_Radio_Button(dialog, 900, 931, 900);
        Set_Dlg_Item_Text(dialog, 944, "Colour 1");
        Show_Editor_Values(dialog);
        Paint_Editor(dialog);
        return 1;
    case MSG_PAINT:
        Paint_Editor(dialog);
        return 0;
    case MSG_COMMAND: {
        const int id = Command_Id(wparam);
        if (id >= 900 && id <= 931) {
            editor.selected = id - 900;
            // The beep tells that this entry has already been edited and differs from the table in
            // use.
            if (editor.copy[editor.selected] != gs->colours[editor.selected])
                Error_Beep();
            char text[32];
            std::snprintf(text, sizeof text, "Colour %d", editor.selected + 1);
            Set_Dlg_Item_Text(dialog, 944, text);
            Show_Editor_Values(dialog);
            Paint_Swatch(dialog, 943, gs->colours[editor.selected]);
            return 1;
        }
        // Whichever bar moved, all three are read, limited to 0 to 255 and stored as one colour.
        if (id >= 10 && id <= 12) {
            int part[3];
            for (int k = 0; k < 3; ++k) {
                part[k] = Get_Dlg_Scroll_Position(dialog, 10 + k);
                part[k] = part[k] < 0 ? 0 : part[k] > 255 ? 255 : part[k];
            }
            editor.copy[editor.selected] = Rgb(part[0], part[1], part[2]);
            for (int k = 0; k < 3; ++k)
                Set_Dlg_Item_Int(dialog, 940 + k, part[k]);
            Paint_Swatch(dialog, 943, editor.copy[editor.selected]);
            Paint_Swatch(dialog, 2920 + editor.selected, editor.copy[editor.selected]);
            return 1;
        }
        if (id == ID_OK) {
            // The caller learns the outcome from this field and not from the dialog's return
            // value, so the record it passes as dw has to be this one.
            Display_Window_Data.dialog_result = 1;
            // Only the colours are replaced; pens and brushes still have the old ones until the
            // caller rebuilds them.
            std::memcpy(gs->colours, editor.copy, sizeof editor.copy);
            End_Dialog(dialog, 1);
            return 1;
        }
        if (id == ID_CANCEL) {
            Display_Window_Data.dialog_result = 2;
            End_Dialog(dialog, 0);
            return 1;
        }
        return 0;
    }
    default:
        return 0;
    }
}

// ---- The commands

int Choose_Colour_Or_BW(Graphics_Settings_Record* gs, Display_Window_Record* dw, Window_Handle window)
{
    Display_State = 1010;
    Copy_Window_To_Buffer(window);
    Register_Display_Colour_Templates();
    // The comparison stands in for the dialog's result: Cancel restores the scheme, so it looks
    // the same as choosing the present one, and the table is left alone in both cases.
    const int before = gs->colour_scheme;
    Dialog_Box("BWChoiceExtBox", window, BWChoiceExtProc);
    if (gs->colour_scheme == before)
        return 1;
    gs->banded_fill = 0;
    if (gs->colour_scheme == 1)
        Set_Default_Colours(gs);
    else if (gs->colour_scheme == 5)
        Set_Extended_Colours(gs);
    else
        Set_Grey_Shades(gs);
    dw->colour_count = Set_Contour_Boundary_Count(gs, gs->colour_scheme);
    // Comes after the table is filled, since the pens and brushes are made from its colours.
    Rebuild_Pens_And_Brushes(gs, window);
    return 0;
}

int Customise_Colour_Scheme(System_Info_Record* si, Graphics_Settings_Record* gs, Display_Window_Record* dw,
                            Window_Handle window)
{
    Display_State = 1122;
    Copy_Window_To_Buffer(window);
    Register_Display_Colour_Templates();
    // Preset to cancelled, so a dialog that closes without OK, or never opens, changes nothing.
    dw->dialog_result = 2;
    Dialog_Box(gs->colours_in_use >= 31 ? "ColExtDiaBox" : "ColDiaBox", window, ColDiaProc);
    if (dw->dialog_result != 1)
        return 1;
    Rebuild_Pens_And_Brushes(gs, window);
    Show_Colour_Squares(gs, window, gs->colours_in_use - 1, 20, 20, 25, 0, gs->colour_brushes[BLACK_PEN]);
    // Stays 0 when the user declines to save or leaves the file dialog, as the new colours are in
    // use anyway. Only a failed write makes it 1.
    int rc = 0;
    if (Message_Box("Colour scheme has been changed.\nDo you want to save the colour\nvalues into a disk file?",
                    "Save Changes", BOX_YES_NO | BOX_ICON_QUESTION) == ANSWER_YES) {
        char name[1024];
        char title[512] = "File Name for Colour scheme";
        Make_File_Path(si->Program_Folder, "colour.col", name, sizeof name);
        if (Choose_Save_File(window, &si->File_Dialog, name, title, si->Data_Folder, Colour_Files_Filter) != 0) {
            // The file needs the number of boundaries, which is counted afresh from the scheme.
            const int n = Set_Contour_Boundary_Count(gs, gs->colour_scheme);
            dw->colour_count = n;
            char text[1200];
            if (Write_Colour_Scheme_File(name, gs, n) == 0) {
                std::snprintf(text, sizeof text, "Colour scheme has been saved in the file\n%s.", name);
                Message_Box(text, "Colour scheme file", BOX_OK | BOX_ICON_INFORMATION);
            } else {
                std::snprintf(text, sizeof text, "The colour scheme could not be written to the file\n%s.", name);
                Warning_Box(text, "Error Message");
                rc = 1;
            }
        }
    }
    if (window)
        Invalidate_Window(window, 1);
    return rc;
}

int Read_Colour_Scheme(System_Info_Record* si, Graphics_Settings_Record* gs, Display_Window_Record* dw,
                       Window_Handle window)
{
    Display_State = 1124;
    Copy_Window_To_Buffer(window);
    char name[1024];
    char title[512] = "Read colour scheme file";
    Make_File_Path(si->Program_Folder, "*.col", name, sizeof name);
    if (Choose_Open_File(window, &si->File_Dialog, name, title, si->Data_Folder, Colour_Files_Filter) == 0)
        return 1;
    int n = 0;
    if (Read_Colour_Scheme_File(name, gs, &n) != 0) {
        // The defaults replace the present colours too, although a refused file has not touched
        // them, so the scheme in use before is lost.
        Set_Default_Colours(gs);
        Rebuild_Pens_And_Brushes(gs, window);
        Warning_Box("Error in reading colour cofiguration file\nThe default colours will be used", "Error Message");
        return 1;
    }
    // Both contour counts, the colour count and the scheme must all agree with the table just
    // read: n 16 means 17 colours and scheme 1, while n 17 already selects the extended scheme 5.
    gs->contour_count = gs->contour_count_2 = n;
    dw->colour_count = n;
    gs->colours_in_use = n + 1;
    gs->colour_scheme = n <= 16 ? 1 : 5;
    Rebuild_Pens_And_Brushes(gs, window);
    char text[256];
    std::snprintf(text, sizeof text,
                  "The colour scheme read from the\nconfiguration file has been restored.\nNumber of boundaries "
                  "%d\nNumber of colors %d",
                  n, n + 1);
    Message_Box(text, "Message", BOX_OK | BOX_ICON_INFORMATION);
    return 0;
}

int Reverse_Colour_Scheme(Graphics_Settings_Record* gs, Display_Window_Record* dw, Window_Handle window)
{
    Display_State = 1121;
    Clear_Window_To_Buffer(window);   // the squares are shown alone
    const int n = Set_Contour_Boundary_Count(gs, gs->colour_scheme);
    dw->colour_count = n;
    // Drawn in reversed order, so the last colour in use is at the top.
    Show_Colour_Squares(gs, window, n, 10, 10, 20, 1, gs->colour_pens[24]);
    int rc = 1;
    if (Message_Box("The present colour scheme is shown at the side.\nClick Yes to reverse the colour scheme.",
                    "Reverse Colours?", BOX_YES_NO | BOX_ICON_QUESTION) == ANSWER_YES) {
        // Takes the same n as the squares, so exactly the colours shown change places and entries
        // above n stay. The pens and brushes must be rebuilt after it.
        Reverse_Colour_Table(gs, n);
        Rebuild_Pens_And_Brushes(gs, window);
        rc = 0;
    }
    Copy_Window_To_Buffer(window);
    return rc;
}

int Use_Voxler_Rainbow(Graphics_Settings_Record* gs, Window_Handle window)
{
    Display_State = 1125;
    Copy_Window_To_Buffer(window);
    // The number of colours in use before this call decides between the 17 and 32 colour ramps;
    // the scheme number is left unchanged.
    Set_Voxler_Rainbow_Colours(gs);
    Rebuild_Pens_And_Brushes(gs, window);
    Message_Box("The Volxler Rainbow colour scheme has been set.", "Message", BOX_OK | BOX_ICON_INFORMATION);
    return 0;
}
