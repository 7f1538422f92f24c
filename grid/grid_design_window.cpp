/*
 * Lets the user edit the model grid of the loaded survey on a picture of it: lines are inserted by
 * mouse clicks and removed by keys, and menu commands set display options, trim limits and the
 * selected datum, or save. Window messages change the shared survey record in place, then Redraw
 * paints a new off-screen picture and copies it to the window. Each drawing also records the pixel
 * of every grid line, and the next click or key press is matched against those lists, so an edit
 * has to be followed by a redraw. The count grid_changes decides whether leaving asks for a save
 * and whether the record is dropped on closing.
 */
#include "grid/grid_design_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "datafile/read_checks.h"
#include "grid/grid_tools.h"
#include "platform/dialog.h"
#include "platform/draw.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "shell/graphics_settings.h"
#include "shell/numeric.h"
#include "shell/plot_primitives.h"
#include "shell/run_guard.h"
#include "shell/screen_bitmap.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

namespace {

// The limit includes the line about to be added: with 1023 lines one more is accepted, with 1024
// it is refused.
constexpr int Max_Grid_Lines = 1024;

// Display options of the window; they outlive it.
struct Grid_Display_Options {
    int show_topography = 0;
    int show_unused_electrodes = 1;
    int highlight_current_electrodes = 0;
};
Grid_Display_Options options;

// State of the open window.
struct Grid_Window_State {
    Window_Handle window = nullptr;
    Draw_Context* picture = nullptr;   // the drawing, copied to the window on paints
    int first_paint = 0;
    int ready = 0;
    int saved = 0;
    int mouse_x = 0, mouse_y = 0;
    std::vector<int> x_pixels, y_pixels;   // grid-line pixels of the last drawing
};
Grid_Window_State state;

// The handlers and dialogs here work on this one global record, not on a copy, so an edit takes
// effect at once and there is no undo beyond what a dialog's Cancel restores.
Survey_Data* Edited() { return &Survey_Data_1; }

void Grid_Message(const char* text, const char* caption, unsigned icon)
{
    Message_Box(text, caption, BOX_OK | icon);
}

// The number of electrodes counted in elec_used: grid nodes, borehole,
// long and point electrodes.
int Electrode_Count(const Survey_Data* s)
{
    return s->ngridx * s->ngridy + s->issbor + s->num_long + s->num_point_elecs;
}

// Moves the use counts after the grid nodes when the node count changes by
// delta (a grid line inserted or removed).
void Shift_Use_Counts(Survey_Data* s, int old_nodes, int delta)
{
    // The caller has already changed ngridx or ngridy, so the old node count comes in as an
    // argument while Electrode_Count below sees the new one. The copy runs from the end that moves
    // into free room, so no count is overwritten before it is read: with 12 nodes, 2 further
    // electrodes and delta 3, entry 13 goes to 16, then 12 to 15. The counts of the grid nodes
    // themselves are not moved.
    const int total = old_nodes + s->issbor + s->num_long + s->num_point_elecs;
    if (delta > 0)
        for (int e = total - 1; e >= old_nodes; --e)
            s->elec_used[e + delta] = s->elec_used[e];
    else if (delta < 0)
        for (int e = old_nodes; e < total; ++e)
            s->elec_used[e + delta] = s->elec_used[e];
    s->first_bore_elec += delta;
    s->first_long_elec += delta;
    s->first_point_elec += delta;
    s->nelec = Electrode_Count(s);
}

// Room for one more line in a direction: within the line arrays, the
// node-indexed tables and the use counts.
bool Room_For_Line(Survey_Data* s, int other_lines, int lines)
{
    // The product is formed in 64 bits so that it cannot overflow before it is compared. A
    // capacity of zero or less switches the node test off and leaves the line limit alone in
    // force.
    const int64_t nodes = static_cast<int64_t>(lines + 1) * other_lines;
    const int64_t E = s->capacity.electrode_positions;
    if (lines + 1 > Max_Grid_Lines || (E > 0 && nodes > E)) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "No more grid lines can be added.\nAt most %d lines in each direction and %lld nodes are "
                      "allowed.",
                      Max_Grid_Lines, static_cast<long long>(E));
        Grid_Message(text, "Message", BOX_ICON_EXCLAMATION);
        return false;
    }
    return true;
}

// The lines of the last drawing exist and the pointer lies across the grid
// in the other direction (y pixels grow downwards); else a beep outside it.
bool Pointer_Across_Grid(int axis, int across)
{
    const std::vector<int>& pixels = axis == 0 ? state.x_pixels : state.y_pixels;
    const std::vector<int>& other = axis == 0 ? state.y_pixels : state.x_pixels;
    // Nothing has been drawn yet, or the window was closed: the edit is refused without a beep.
    if (other.empty() || pixels.empty())
        return false;
    const int lo = std::min(other.front(), other.back()), hi = std::max(other.front(), other.back());
    if (across < lo || across > hi) {
        Error_Beep();
        return false;
    }
    return true;
}

// Splits the cell under the pointer with a new line at its middle, wherever in the cell the click
// fell. Axis 0 adds to xgrid, axis 1 to ygrid; along is the pointer's pixel in that direction,
// across the one in the other. Returns the index of the split cell, which may be 0, or -1 when
// nothing was changed.
int Insert_Line(Survey_Data* s, int axis, int along, int across, Window_Handle window)
{
    const std::vector<int>& pixels = axis == 0 ? state.x_pixels : state.y_pixels;
    if (!Pointer_Across_Grid(axis, across))
        return -1;
    // A reference into the record: raising n below changes the grid size itself, so everything
    // that needs the old size is worked out before that.
    int& n = axis == 0 ? s->ngridx : s->ngridy;
    if (n < 2)
        return -1;
    int k = -1;
    for (int i = 0; i + 1 < n; ++i) {
        // Sorted because y pixels fall as the index rises. Both tests are strict, so a click
        // exactly on a line finds no cell. With lines at 100, 140 and 180 a click at 150 gives k =
        // 1, and the new line gets index 2.
        const int a = std::min(pixels[i], pixels[i + 1]), b = std::max(pixels[i], pixels[i + 1]);
        if (a < along && along < b)
            k = i;
    }
    if (k < 0)
        return -1;
    const int other_lines = axis == 0 ? s->ngridy : s->ngridx;
    if (!Room_For_Line(s, other_lines, n))
        return -1;
    double* g = axis == 0 ? s->xgrid : s->ygrid;
    // Positions are carried in single precision.
    const float middle = (static_cast<float>(g[k]) + static_cast<float>(g[k + 1])) / 2;
    // Runs from the top down, since each entry moves up one place into the slot just vacated;
    // going upwards would spread one value over the rest. The middle was taken earlier because g[k
    // + 1] is overwritten here.
    for (int i = n; i > k + 1; --i)
        g[i] = static_cast<float>(g[i - 1]);
    g[k + 1] = middle;
    const int old_nodes = s->ngridx * s->ngridy;
    ++n;
    // One more line in this direction adds one node for each line of the other: a grid of 5 x 4
    // nodes grows from 20 to 24 when an x line is added. The counts are moved before
    // Point_Elec_Nearest runs, so that it meets a consistent record.
    Shift_Use_Counts(s, old_nodes, other_lines);
    Point_Elec_Nearest(s, 1, window);
    ++s->grid_changes;
    return k;
}

// Removes the interior line within one pixel of the pointer and returns its old index, or -1 when
// nothing was changed. The first and last lines bound the model and cannot be picked, so the
// extent of the grid stays as it was.
int Remove_Line(Survey_Data* s, int axis, int along, int across, Window_Handle window)
{
    const std::vector<int>& pixels = axis == 0 ? state.x_pixels : state.y_pixels;
    if (!Pointer_Across_Grid(axis, across))
        return -1;
    int& n = axis == 0 ? s->ngridx : s->ngridy;
    // With two lines there is no interior one left to remove.
    if (n < 3)
        return -1;
    int k = -1;
    // Where lines are drawn so close that several lie within a pixel of the pointer, the one with
    // the highest index is taken.
    for (int i = 1; i + 1 < n; ++i)
        if (std::abs(pixels[i] - along) <= 1)
            k = i;
    if (k < 0)
        return -1;
    double* g = axis == 0 ? s->xgrid : s->ygrid;
    for (int i = k; i + 1 < n; ++i)
        g[i] = static_cast<float>(g[i + 1]);
    const int other_lines = axis == 0 ? s->ngridy : s->ngridx;
    const int old_nodes = s->ngridx * s->ngridy;
    --n;
    Shift_Use_Counts(s, old_nodes, -other_lines);
    Point_Elec_Nearest(s, 1, window);
    ++s->grid_changes;
    return k;
}

// Pixel lengths round half away from zero.
int Pixels(double v) { return static_cast<int>(std::lround(v)); }

// x lines labelled every line up to 32, then every 2nd, 4th, 8th; with a
// narrow window or many point electrodes every 4th above 32.
int Label_Step(int lines, bool crowded)
{
    // With 100 lines the step is 4, or 8 when crowded; the bounds themselves belong to the finer
    // step, so 32 lines are all candidates for a label.
    if (lines <= 32)
        return 1;
    if (crowded)
        return lines > 64 ? 8 : 4;
    return lines > 128 ? 8 : lines > 64 ? 4 : 2;
}

// Picks the step beside the first limit above the range; the two tables are read by the same index
// and must stay the same length. A range of 30 passes 10 and stops at 50, which gives 3, so the 16
// levels span 15 x 3 = 45 and cover the range.
float Topography_Step(float range)
{
    const float limits[] = {1.5f, 2.5f, 4, 10, 50, 100, 250, 500, 1000, 1500, 2000, 6000};
    const float steps[] = {0.1f, 0.25f, 0.5f, 1, 3, 7.5f, 15, 25, 75, 100, 150, 300};
    for (int i = 0; i < 12; ++i)
        if (range < limits[i])
            return steps[i];
    return 1000;
}

void Redraw(Window_Handle window)
{
    // Stays 0 until the picture is complete, which keeps a paint arriving meanwhile from copying
    // an unfinished one. If no picture can be made it remains 0 and paints copy nothing.
    state.ready = 0;
    Draw_Rect client{0, 0, 800, 600};
    Get_Client_Rect(window, &client);
    const int w = std::max(1, client.right - client.left), h = std::max(1, client.bottom - client.top);
    // The picture is kept between drawings and made anew when the window's size has changed.
    if (!state.picture || Image_Width(state.picture) != w || Image_Height(state.picture) != h) {
        Delete_Image_Context(state.picture);
        state.picture = Create_Image_Context(w, h);
    }
    if (!state.picture)
        return;
    Fill_Image(state.picture, Rgb(255, 255, 255));
    Call_DisplayPoint_Draw(&Graphics_Settings, Edited(), window, state.picture);
    if (Draw_Context* dc = Get_Window_DC(window)) {
        Bit_Blt(dc, 0, 0, w, h, state.picture, 0, 0);
        Present_Window(window);
    }
    state.ready = 1;
}

// ---- Dialogs

struct Dialog_Saved {
    int32_t a = 0, b = 0;
};
// The field values at the opening of a dialog, put back by Cancel. One copy is shared by several
// dialogs, so it serves one open dialog at a time.
Dialog_Saved dialog_saved;

// Asks for the datum whose electrodes the drawing marks, numbered from 1. Cancel does not keep the
// earlier choice but sets 0, which the drawing takes as no datum selected.
intptr_t SelectDataPointDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t)
{
    Survey_Data* s = Edited();
    char text[128];
    if (message == MSG_INITDIALOG) {
        std::snprintf(text, sizeof text, "There are %d data points", s->num_data);
        Set_Dlg_Item_Text(dialog, 6106, text);
        Set_Dlg_Item_Int(dialog, 6105, s->selected_datum);
        Set_Dlg_Item_Focus(dialog, 6105);
        return 0;
    }
    if (message != MSG_COMMAND)
        return 0;
    if (Low_Word(wparam) == ID_OK) {
        Get_Dlg_Item_Text(dialog, 6105, text, 32);
        const int b = std::atoi(text);
        // Text without a leading number reads as 0 and fails this test, like any number out of
        // range; the dialog then closes with the old selection kept.
        if (b >= 1 && b <= s->num_data)
            s->selected_datum = b;
        End_Dialog(dialog, 1);
        return 1;
    }
    if (Low_Word(wparam) == ID_CANCEL) {
        s->selected_datum = 0;
        End_Dialog(dialog, 0);
        return 1;
    }
    return 0;
}

// Sets the trim rectangle in survey coordinates and whether it applies. The radio buttons write
// trim_limits at once and Cancel restores it; the four limits are taken from the edit fields on
// OK.
intptr_t TrimLimitsDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t)
{
    Survey_Data* s = Edited();
    char text[256];
    if (message == MSG_INITDIALOG) {
        dialog_saved.a = static_cast<int32_t>(s->trim_limits);
        // A maximum this large counts as limits not yet set, and the whole model's extent is
        // offered instead.
        if (s->xdata_max >= 1e7) {
            s->xdata_min = s->xmin;
            s->xdata_max = s->xmax;
            s->ydata_min = s->ymin;
            s->ydata_max = s->ymax;
        }
        std::snprintf(text, sizeof text, "X model limits are %.2f and %.2f", s->xmin, s->xmax);
        Set_Dlg_Item_Text(dialog, 5643, text);
        std::snprintf(text, sizeof text, "Y model limits are %.2f and %.2f", s->ymin, s->ymax);
        Set_Dlg_Item_Text(dialog, 5644, text);
        Check_Radio_Button(dialog, 5641, 5642, s->trim_limits == 1 ? 5642 : 5641);
        Set_Dlg_Item_Float(dialog, 5645, s->xdata_min, "%.2f");
        Set_Dlg_Item_Float(dialog, 5646, s->xdata_max, "%.2f");
        Set_Dlg_Item_Float(dialog, 5647, s->ydata_min, "%.2f");
        Set_Dlg_Item_Float(dialog, 5648, s->ydata_max, "%.2f");
        return 0;
    }
    if (message != MSG_COMMAND)
        return 0;
    const int id = Low_Word(wparam);
    if (id == 5641 || id == 5642) {
        s->trim_limits = id == 5642 ? 1 : 0;
        Check_Radio_Button(dialog, 5641, 5642, id);
        return 1;
    }
    if (id == ID_OK) {
        auto read = [dialog](int control) {
            char t[48] = "";
            Get_Dlg_Item_Text(dialog, control, t, 44);
            return std::atof(t);
        };
        // The margin of 0.01 lets a limit shown with two decimals be read back as typed: with xmin
        // 1.234 the field shows 1.23, which lies above 1.224 and is kept. Without it, the value
        // would jump to 1.234. An empty field reads as 0.
        double x0 = std::max(read(5645), s->xmin - 0.01), x1 = std::min(read(5646), s->xmax + 0.01);
        double y0 = std::max(read(5647), s->ymin - 0.01), y1 = std::min(read(5648), s->ymax + 0.01);
        // A pair typed in reverse is put in order, so 50 and 10 become 10 and 50 and the minimum
        // never exceeds the maximum.
        if (x0 > x1)
            std::swap(x0, x1);
        if (y0 > y1)
            std::swap(y0, y1);
        s->xdata_min = x0;
        s->xdata_max = x1;
        s->ydata_min = y0;
        s->ydata_max = y1;
        End_Dialog(dialog, 1);
        return 1;
    }
    if (id == ID_CANCEL) {
        s->trim_limits = static_cast<uint32_t>(dialog_saved.a);
        End_Dialog(dialog, 0);
        return 1;
    }
    return 0;
}

// Two radio pairs (or one) writing option fields at once; Cancel puts them back.
intptr_t Option_Dialog(Window_Handle dialog, int message, intptr_t wparam, int pairs, const int (*ids)[2],
                       int* const* fields)
{
    if (message == MSG_INITDIALOG) {
        // There is room to save two fields, so pairs may be 1 or 2. In each pair the first button
        // stands for 0 and the second for 1; their control numbers may come in either order, hence
        // the min and max below.
        dialog_saved.a = *fields[0];
        dialog_saved.b = pairs > 1 ? *fields[1] : 0;
        for (int p = 0; p < pairs; ++p)
            Check_Radio_Button(dialog, std::min(ids[p][0], ids[p][1]), std::max(ids[p][0], ids[p][1]),
                               *fields[p] ? ids[p][1] : ids[p][0]);
        return 0;
    }
    if (message != MSG_COMMAND)
        return 0;
    const int id = Low_Word(wparam);
    for (int p = 0; p < pairs; ++p)
        if (id == ids[p][0] || id == ids[p][1]) {
            *fields[p] = id == ids[p][1] ? 1 : 0;
            Check_Radio_Button(dialog, std::min(ids[p][0], ids[p][1]), std::max(ids[p][0], ids[p][1]), id);
            return 1;
        }
    if (id == ID_OK) {
        End_Dialog(dialog, 1);
        return 1;
    }
    if (id == ID_CANCEL) {
        *fields[0] = dialog_saved.a;
        if (pairs > 1)
            *fields[1] = dialog_saved.b;
        End_Dialog(dialog, 0);
        return 1;
    }
    return 0;
}

intptr_t DispElecsUsedDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t)
{
    // First of each pair: the "0" button.
    static const int ids[2][2] = {{5291, 5292}, {5293, 5294}};
    int* const fields[2] = {&options.show_unused_electrodes, &options.highlight_current_electrodes};
    return Option_Dialog(dialog, message, wparam, 2, ids, fields);
}

// Besides this dialog the drawing also writes the field: it clears the topography option once the
// grid has been edited.
intptr_t ElecTopoDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t)
{
    static const int ids[1][2] = {{5341, 5342}};
    int* const fields[1] = {&options.show_topography};
    return Option_Dialog(dialog, message, wparam, 1, ids, fields);
}

const char* Save_Advice = "To use the new model grid, you need to save the data into a new file.\nThen read in the new "
                          "data file before processing the data set.";

// Carries out one menu command. Cases that break end in a redraw, which also sets ready back to 1;
// those that return handle the window themselves. A dialog that was cancelled is redrawn too.
void Run_Grid_Command(int id, Window_Handle window)
{
    Survey_Data* s = Edited();
    state.ready = 0;
    int saved_state = 0;
    switch (id) {
    case 6103:
        Grid_Message(Save_Advice, "Message", BOX_ICON_INFORMATION);
        // With grid_changes back at 0 leaving does not ask for this save again, while state.saved
        // still makes MSG_DESTROY drop the record, as a new file has to be read.
        if (Save_Data_As(&saved_state, &System_Info, s, window) == 1) {
            s->grid_changes = 0;
            state.saved = 1;
        }
        return;
    case 6101:
    case 6102: {
        // Nothing to save: no edit since the window opened or the last save, and no trimming in
        // force. The window closes directly and, unless it was saved before, the data set stays
        // loaded.
        if (s->grid_changes < 1 && s->trim_limits != 1) {
            Destroy_Window(window);
            return;
        }
        Grid_Message(Save_Advice, "Message", BOX_ICON_INFORMATION);
        const int saved = Save_Data_As(&saved_state, &System_Info, s, window);
        if (saved < 0) {
            state.ready = 1;
            return;   // the file could not be written: the edits stay, the window open
        }
        // A result that is neither 1 nor negative skips this block but still closes the window.
        // MSG_DESTROY then drops the record if the grid was edited, so unsaved edits do not reach
        // the rest of the program.
        if (saved == 1) {
            state.saved = 1;
            s->trim_limits = 0;
            s->num_data = 0;
            s->num_point_elecs = 0;
            s->num_long = 0;
        }
        Destroy_Window(window);
        return;
    }
    case 6104:
        Dialog_Box("SelectDataPointDiaBox", window, SelectDataPointDiaProc);
        break;
    case 5290:
    case 5340:
        if (System_Info.Busy_Flag)
            Grid_Message("Please press ESC or Q\nto exit the current mode", "Message", BOX_ICON_EXCLAMATION);
        else
            Dialog_Box(id == 5290 ? "DispElecsUsedDiaBox" : "ElecTopoDiaBox", window,
                       id == 5290 ? DispElecsUsedDiaProc : ElecTopoDiaProc);
        break;
    case 5640:
        Dialog_Box("TrimLimitsDiaBox", window, TrimLimitsDiaProc);
        break;
    case 6100:
        Grid_Message("Move the mouse pointer to the proper position in the model grid\n\nTo insert an x grid line "
                "position - click the left mouse button\nTo insert a y grid line position - click the right "
                "mouse button\nTo delete an x grid line position - press the X key\nTo delete a y grid line "
                "position - press the Y key",
                "Grid Design Controls", BOX_ICON_INFORMATION);
        state.ready = 1;
        return;
    default:
        return;
    }
    Redraw(window);
    Error_Beep();
}

}  // namespace

// Null once the window is gone, even if the stored handle has not been cleared; the menu command
// uses this to keep to a single window.
Window_Handle Grid_Design_Window_Handle() { return state.window && Is_Window(state.window) ? state.window : nullptr; }

// Gives -1 for an index out of range, and so for every index before the first drawing and after
// closing.
int Grid_Line_Pixel_X(int i) { return i >= 0 && i < static_cast<int>(state.x_pixels.size()) ? state.x_pixels[i] : -1; }
int Grid_Line_Pixel_Y(int i) { return i >= 0 && i < static_cast<int>(state.y_pixels.size()) ? state.y_pixels[i] : -1; }

int Insert_X_Grid_Line(Survey_Data* s, int mx, int my, Window_Handle w) { return Insert_Line(s, 0, mx, my, w); }
// For y lines the pointer's y runs along the numbering and its x across it, so the two are passed
// in swapped order.
int Insert_Y_Grid_Line(Survey_Data* s, int mx, int my, Window_Handle w) { return Insert_Line(s, 1, my, mx, w); }
int Remove_X_Grid_Line(Survey_Data* s, int mx, int my, Window_Handle w) { return Remove_Line(s, 0, mx, my, w); }
int Remove_Y_Grid_Line(Survey_Data* s, int mx, int my, Window_Handle w) { return Remove_Line(s, 1, my, mx, w); }

// Keeps the first record of each position and closes the gaps in place, in the old order: of A, B,
// A, C the third is dropped and C moves from slot 3 to slot 2. Positions count as the same when x,
// y and depth are exactly equal.
void Remove_Repeated_Point_Electrodes(Survey_Data* s)
{
    const int n = s->num_point_elecs, first = s->first_point_elec;
    int kept = 0;
    for (int k = 0; k < n; ++k) {
        const Point_Electrode_Record& p = s->point_elec[k];
        bool repeated = false;
        // Comparing with the records already kept is enough, since a dropped one equals one of
        // them. The work grows with the square of the number of electrodes.
        for (int q = 0; q < kept && !repeated; ++q)
            repeated = s->point_elec[q].x == p.x && s->point_elec[q].y == p.y && s->point_elec[q].depth == p.depth;
        if (repeated)
            continue;
        // The use count moves with its electrode.
        if (s->elec_used)
            s->elec_used[first + kept] = s->elec_used[first + k];
        s->point_elec[kept++] = p;
    }
    // Without a repeat the record is untouched and does not count as edited.
    if (kept < n) {
        s->num_point_elecs = kept;
        s->nelec = Electrode_Count(s);
        ++s->grid_changes;
    }
}

// Draws the whole picture into dc: first the scale, then grid lines with labels, topography,
// electrodes, the selected datum, the legend and the trim rectangle, later parts lying over
// earlier ones. Positions in the record are in grid units; px and py turn them into pixels, while
// printed coordinates are the grid value times spxx plus xmin or ymin. It also writes the pixel
// lists that later clicks are matched against.
void Call_DisplayPoint_Draw(Graphics_Settings_Record* gs, Survey_Data* s, Window_Handle window, Draw_Context* dc)
{
    Trace_Format(&Trace_Log, "Call_DisplayPoint_Draw\n");
    // Returns before the pixel lists are touched, so those of the last drawing remain.
    if ((s->num_point_elecs < 1 && s->num_long < 1) || s->grid_type != 1) {
        Grid_Message("This option can only be used for\ndata sets with point electrodes!", "Error Message",
                BOX_ICON_EXCLAMATION);
        return;
    }
    Trace_Format(&Trace_Log, "num_point_elecs %d\n", s->num_point_elecs);
    Text_Metrics tm;
    Get_Text_Metrics(dc, &tm);
    const int h = tm.height > 0 ? tm.height : 16, cw = tm.ave_char_width > 0 ? tm.ave_char_width : 8;
    int W = Image_Width(dc), H = Image_Height(dc);
    Draw_Rect client;
    if (window && Get_Client_Rect(window, &client) == 0) {
        W = client.right - client.left;
        H = client.bottom - client.top;
    }
    const int nx = s->ngridx, ny = s->ngridy;
    const float dx = static_cast<float>(s->xgrid[nx - 1] - s->xgrid[0]);
    const float dy = static_cast<float>(s->ygrid[ny - 1] - s->ygrid[0]);
    // One scale serves both axes, so the grid keeps its shape; the smaller one wins. It leaves 12
    // character widths at each side and 20 text heights in all above and below. For W 1200, H 800,
    // cw 8, h 16 and a grid of 20 x 10, sx is 1008 / 20 = 50.4 and sy is 480 / 10 = 48, so the
    // height decides and L0 becomes (1200 - 960) / 2 = 120. An axis without extent gets 1e30 and
    // leaves the choice to the other.
    const float sx = dx > 0 ? (W - 24.0f * cw) / dx : 1e30f, sy = dy > 0 ? (H - 20.0f * h) / dy : 1e30f;
    float scale;
    int L0, margin;
    if (sy > sx) {
        scale = sx;
        L0 = 12 * cw;
        margin = static_cast<int>((H - dy * sx) / 2);
    } else {
        scale = sy;
        margin = 10 * h;
        L0 = Pixels((W - dx * sy) / 2);
    }
    // The top margin is cut to four text heights and the rest of the free space falls below the
    // grid, where the legend goes. In the example above T is 64 and B is 544.
    const int T = std::min(4 * h, margin), B = T + Pixels(dy * scale);
    auto px = [&](double x) { return L0 + Pixels((x - s->xgrid[0]) * scale); };
    // Subtracts from the bottom edge because pixels grow downwards while y grows upwards.
    auto py = [&](double y) { return B - Pixels((y - s->ygrid[0]) * scale); };
    const double u = s->spxx;
    Draw_Object** pens = gs->colour_pens;
    Select_Object(dc, pens[24]);

    const bool crowded = W < 1900 || s->num_point_elecs > 5000;
    const int mark_type = crowded ? 0 : 1;
    const int x_step = Label_Step(nx, crowded), y_step = Label_Step(ny, false);
    Trace_Format(&Trace_Log, "gridx %d cross size %d\n", nx, mark_type);
    Trace_Format(&Trace_Log, "gridy %d\n", ny);
    char text[1200];
    // Sized anew at each drawing, so that entry i belongs to line i of the grid as it now stands;
    // Insert_Line and Remove_Line index these lists by the current line numbers.
    state.x_pixels.assign(static_cast<size_t>(nx), 0);
    state.y_pixels.assign(static_cast<size_t>(ny), 0);
    int label_end = 0;
    for (int i = 0; i < nx; ++i) {
        const int x = px(s->xgrid[i]);
        state.x_pixels[i] = x;
        Draw_Line_Both_Ways(x, T, x, T + Pixels(dy * scale), dc);
        if (i % x_step != 0 || x <= label_end + cw)
            continue;
        Draw_Line_Both_Ways(x, T - 4, x, T, dc);
        const float v = static_cast<float>(s->xgrid[i] * u + s->xmin);
        const float a = std::fabs(v);
        const int len = Format_Label_Value(text, v, a <= 10 ? 3 : a < 10000 ? 1 : 0);
        Text_Size size;
        Get_Text_Extent(dc, text, len, &size);
        Text_Out(dc, x - size.width / 2, T - h - h / 2 - 1, text);
        // Keeps the next label clear of this one: after a label 40 pixels wide at x = 200 with cw
        // 8 the end is 200 + 24 + 20 = 244, and the next line labelled must lie beyond 252. Lines
        // without a label are still drawn and recorded.
        label_end = x + 3 * cw + size.width / 2;
    }
    // The y lines are drawn from the bottom upwards, so this limit falls: a label needs its line
    // at least one and a half text heights above the last one labelled.
    int label_limit = H;
    for (int j = 0; j < ny; ++j) {
        const int y = py(s->ygrid[j]);
        state.y_pixels[j] = y;
        Draw_Line_Both_Ways(L0, y, L0 + Pixels(dx * scale), y, dc);
        if (j % y_step != 0 || y >= label_limit)
            continue;
        Draw_Line_Both_Ways(L0 - 4, y, L0, y, dc);
        const float v = static_cast<float>(s->ygrid[j] * u + s->ymin);
        const float a = std::fabs(v);
        const int len = Format_Label_Value(text, v, a <= 10 ? 3 : a < 10000 ? 1 : 0);
        Text_Out(dc, L0 - len * (cw + 2), y - h / 2, text);
        label_limit = y - h - h / 2;
    }

    // Topography contours over the grid cells (not after an edit: the
    // elevations belong to the grid as read).
    float levels[16] = {};
    bool contours = false;
    if (options.show_topography == 1 && s->topo_type > 0 && s->topo_grid) {
        if (s->grid_changes >= 1) {
            // The option itself is switched off, not just passed over, so its dialog also shows it
            // off afterwards.
            options.show_topography = 0;
        } else {
            const int64_t G = static_cast<int64_t>(nx) * ny;
            std::vector<float> e(static_cast<size_t>(G));
            for (int64_t k = 0; k < G; ++k)
                e[k] = static_cast<float>((s->topo_grid[k] + s->zaverage) * u);
            float top = 0;
            const float bottom = Data_Range(G, e.data(), &top);
            const float range = top - bottom;
            for (int i = 0; i < 16; ++i) {
                // Very small or very large ranges are cut into 16 equal parts, the last level
                // being the top; a flat surface gives the same level 16 times.
                if (range < 1 || range > 10000) {
                    levels[i] = bottom + (i + 1) * range / 16;
                } else {
                    const float st = Topography_Step(range);
                    // The first level is the multiple of the step nearest the lowest elevation:
                    // for elevations 101 to 131 the step is 3, 101 / 3 rounds to 34, and the
                    // levels run 102, 105 up to 147.
                    levels[i] = (std::round(bottom / st) + i) * st;
                }
            }
            for (int j = 0; j + 1 < ny; ++j)
                for (int i = 0; i + 1 < nx; ++i) {
                    const int64_t k0 = static_cast<int64_t>(j) * nx + i;
                    const int cx[4] = {px(s->xgrid[i]), px(s->xgrid[i + 1]), px(s->xgrid[i + 1]), px(s->xgrid[i])};
                    const int cy[4] = {py(s->ygrid[j]), py(s->ygrid[j]), py(s->ygrid[j + 1]), py(s->ygrid[j + 1])};
                    // Nodes are numbered along x first, so adding nx goes one line up in y. The
                    // corners are listed in order round the cell, which the triangles below rely
                    // on.
                    const float cv[4] = {e[k0], e[k0 + 1], e[k0 + 1 + nx], e[k0 + nx]};
                    const int mx = (cx[0] + cx[1]) / 2, my = (cy[0] + cy[2]) / 2;
                    const float mv = (cv[0] + cv[1] + cv[2] + cv[3]) / 4;
                    // Each cell is drawn as four triangles, one on each side, meeting at the
                    // centre with the mean of the corner values. The remainder joins the last
                    // corner to the first.
                    for (int t = 0; t < 4; ++t) {
                        const int x[3] = {cx[t], cx[(t + 1) % 4], mx}, y[3] = {cy[t], cy[(t + 1) % 4], my};
                        const float v[3] = {cv[t], cv[(t + 1) % 4], mv};
                        Draw_Triangle_Contours(16, x, y, v, levels, pens, dc);
                    }
                }
            Select_Object(dc, pens[24]);
            contours = true;
        }
    }

    // Grid nodes the data use, then long and point electrodes.
    const int G = nx * ny;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            if (s->elec_used[static_cast<int64_t>(j) * nx + i] > 0) {
                Select_Object(dc, pens[15]);
                Draw_Data_Point_Mark(mark_type, 0, px(s->xgrid[i]), py(s->ygrid[j]), dc);
            }
    Point_Elec_Nearest(s, 1, window);
    for (int k = 0; k < s->num_long; ++k) {
        const Electrode_Position_Record& e = s->elec_pos[G + k];
        Select_Object(dc, pens[s->elec_used[s->first_long_elec + k] > 0 ? 22 : 4]);
        Draw_Data_Point_Mark(mark_type, 0, px(e.x), py(e.y), dc);
    }
    int used_points = 0;
    for (int k = 0; k < s->num_point_elecs; ++k) {
        const Point_Electrode_Record& p = s->point_elec[k];
        const int x = px(p.x), y = py(p.y);
        if (s->elec_used[s->first_point_elec + k] > 0) {
            ++used_points;
            // The tests go by priority: an electrode below the surface gets pen 27 even when it is
            // also close to another. The legend repeats these pen numbers, so a change here needs
            // the same change there.
            const int pen = p.depth > 0          ? 27
                            : p.close_class > 0  ? 26
                            : p.same_datum == 1  ? 31
                            : p.same_datum == 2  ? 30
                                                 : 29;
            Select_Object(dc, pens[pen]);
            Draw_Data_Point_Mark(mark_type, static_cast<float>(p.depth), x, y, dc);
            if (options.highlight_current_electrodes == 1 && p.current > 0) {
                // With the null brush the frame is hollow and leaves the electrode's mark visible
                // inside it.
                Select_Object(dc, Get_Stock_Object(STOCK_NULL_BRUSH));
                Rectangle(dc, x - 3, y - 3, x + 4, y + 4);
            }
        } else if (options.show_unused_electrodes == 1) {
            Select_Object(dc, pens[28]);
            Draw_Data_Point_Mark(mark_type, static_cast<float>(p.depth), x, y, dc);
        }
    }

    // The selected datum's electrodes and their text.
    char datum_text[512] = "";
    // Without a selection this is -1. The range test also passes over a selection left from a
    // larger data set, and the same test guards the legend's part for the datum.
    const int d = s->selected_datum - 1;
    if (d >= 0 && d < s->num_data) {
        const int ne = s->data_nelec[d];
        auto mark = [&](int pen, double x, double y) {
            Select_Object(dc, pens[pen]);
            Draw_Electrode_Mark(0, px(x), py(y), dc);
        };
        mark(22, s->c1_x[d], s->c1_y[d]);
        mark(27, s->p1_x[d], s->p1_y[d]);
        // Two electrodes are C1 and P1, a third adds P2 and a fourth C2; the text below follows
        // the same cases.
        if (ne >= 3)
            mark(27, s->p2_x[d], s->p2_y[d]);
        if (ne >= 4)
            mark(22, s->c2_x[d], s->c2_y[d]);
        auto fx = [&](double x) { return x * u + s->xmin; };
        auto fy = [&](double y) { return y * u + s->ymin; };
        if (ne <= 2)
            std::snprintf(datum_text, sizeof datum_text, "Electrode location C1 = %.1f,%.1f; P1 = %.1f,%.1f",
                          fx(s->c1_x[d]), fy(s->c1_y[d]), fx(s->p1_x[d]), fy(s->p1_y[d]));
        else if (ne == 3)
            std::snprintf(datum_text, sizeof datum_text,
                          "Electrode location C1 = %.1f,%.1f; P1 = %.1f,%.1f; P2 = %.1f,%.1f", fx(s->c1_x[d]),
                          fy(s->c1_y[d]), fx(s->p1_x[d]), fy(s->p1_y[d]), fx(s->p2_x[d]), fy(s->p2_y[d]));
        else
            std::snprintf(datum_text, sizeof datum_text,
                          "Electrode location C1 = %.1f,%.1f; C2 = %.1f,%.1f; P1 = %.1f,%.1f; P2 = %.1f,%.1f",
                          fx(s->c1_x[d]), fy(s->c1_y[d]), fx(s->c2_x[d]), fy(s->c2_y[d]), fx(s->p1_x[d]),
                          fy(s->p1_y[d]), fx(s->p2_x[d]), fy(s->p2_y[d]));
    }
    Select_Object(dc, pens[24]);
    Text_Out(dc, (W - static_cast<int>(std::strlen(s->title)) * cw) / 2, T - 3 * h, s->title);

    // The legend.
    int L = L0;
    // The longer labels for close electrodes need more width, so the legend starts further left as
    // far as the margin allows. With cw 8 and L0 96 the tests against 160 and 120 fail and the one
    // against 80 holds, which gives 96 - 40 = 56.
    if (s->close_point_count >= 1)
        L = 20 * cw < L0 ? L0 - 20 * cw : 15 * cw < L0 ? L0 - 10 * cw : 10 * cw < L0 ? L0 - 5 * cw : L0;
    int y = B + 2 * h, x = L;
    // Draws one mark with its label and moves x past it, so items line up in a row by the measured
    // width of their text. The value takes the place of an electrode's depth in the mark, which is
    // why the subsurface item passes 1.
    auto item = [&](int pen, float value, const char* label, int extra) {
        Select_Object(dc, pens[pen]);
        Draw_Data_Point_Mark(mark_type, value, x, y + h / 2, dc);
        Select_Object(dc, pens[24]);
        Text_Out(dc, x + cw, y, label);
        Text_Size size;
        Get_Text_Extent(dc, label, static_cast<int>(std::strlen(label)), &size);
        x += cw + size.width + 2 * cw + extra;
    };
    auto next_row = [&](int from) {
        y += h + h / 2;
        x = from;
    };
    item(26, 0, "Point electrode", 0);
    if (s->close_point_count >= 1) {
        std::snprintf(text, sizeof text, "Point electrodes too close together in same array(%d)", s->close_same_array);
        item(31, 0, text, 2);
        next_row(L);
        // What remains of the close electrodes after the other two groups: 12 close ones with 5 in
        // the same array and 3 on the same node leave 4.
        std::snprintf(text, sizeof text, "Point electrodes close together not in same array(%d)",
                      s->close_point_count - s->close_same_array - s->close_same_node);
        item(29, 0, text, 2);
        std::snprintf(text, sizeof text, "Point electrodes on same node (%d)", s->close_same_node);
        item(30, 0, text, 2);
    }
    if (s->subsurface_point_elecs > 0)
        item(27, 1, "Subsurface point electrode", 2);
    if (used_points < s->num_point_elecs)
        item(28, 0, "Point Electrode not used", 2);
    if (s->num_long > 0) {
        item(22, 0, "Long electrode", 2);
        item(4, 0, "Long electrode not used", 2);
        next_row(L);
    }
    next_row(L);
    Select_Object(dc, Get_Stock_Object(STOCK_WHITE_BRUSH));
    Rectangle(dc, L, y - h / 4, L + 4 * cw, y + h);
    Text_Out(dc, L + 6 * cw, y, "Model cell");
    if (d >= 0 && d < s->num_data) {
        next_row(L0);
        item(22, 0, "Current electrode", 2);
        item(27, 0, "Potential electrode", 2);
        Text_Out(dc, x, y, datum_text);
    }
    if (contours) {
        y += 3 * h;
        // With cw 8 a box is 36 - 8 = 28 wide and the boxes stand 52 apart, so the last ends at L
        // + 808 and the heading is centred on L + 404.
        const int w = std::max(4 * cw + 4, 36) - cw;
        for (int i = 0; i < 16; ++i) {
            const int bx = L + i * (w + 3 * cw);
            Select_Object(dc, gs->colour_brushes[i]);
            Select_Object(dc, pens[24]);
            Rectangle(dc, bx, y, bx + w, y + 10);
            std::snprintf(text, sizeof text, std::fabs(levels[i]) < 1000 ? "%.2f" : "%.1f",
                          static_cast<double>(levels[i]));
            Text_Out(dc, bx, y + 11, text);
        }
        const int centre = (L + L + 15 * (w + 3 * cw) + w) / 2;
        Text_Out(dc, centre - 5 * cw, y + h + 12, "Topography");
        float top = 0;
        const float bottom = levels[0];
        top = levels[15];
        std::snprintf(text, sizeof text, "Minimum elevation %.2f.  Maximum elevation %.2f.", static_cast<double>(bottom),
                      static_cast<double>(top));
        Text_Out(dc, L, y + 2 * h + 14, text);
        Select_Object(dc, Get_Stock_Object(STOCK_WHITE_BRUSH));
    }
    // The trim rectangle, each side twice.
    if (s->trim_limits == 1) {
        // Back from survey coordinates to grid units, the reverse of the printed coordinates: with
        // xmin 10 and a spxx of 2 a limit of 30 lies at 10.
        const double x0 = (s->xdata_min - s->xmin) / u, x1 = (s->xdata_max - s->xmin) / u;
        const double y0 = (s->ydata_min - s->ymin) / u, y1 = (s->ydata_max - s->ymin) / u;
        Trace_Format(&Trace_Log, "Trim limits x %11.2f  %11.2f  y  %11.2f %11.2f\n", s->xdata_min, s->xdata_max,
                     s->ydata_min, s->ydata_max);
        const int i0 = px(x0), i1 = px(x1), j0 = py(y0), j1 = py(y1);
        Select_Object(dc, pens[22]);
        // The second round lies one pixel inside the first, giving a thicker line. As j0 is the
        // lower edge on the screen, its inward step is a subtraction.
        for (int k = 0; k <= 1; ++k) {
            Draw_Line_Both_Ways(i0 + k, j0 - k, i1 - k, j0 - k, dc);
            Draw_Line_Both_Ways(i0 + k, j1 + k, i1 - k, j1 + k, dc);
            Draw_Line_Both_Ways(i0 + k, j0 - k, i0 + k, j1 + k, dc);
            Draw_Line_Both_Ways(i1 - k, j0 - k, i1 - k, j1 + k, dc);
        }
    }
    Select_Object(dc, pens[24]);
}

// Opens the window, or brings up the one already open. It needs a loaded data set and does nothing
// while the program is busy; whether the data suit the window is tested later, in MSG_CREATE.
void Grid_Design_Window_Command(int* program_state, Window_Handle main_window)
{
    if (System_Info.Busy_Flag)
        return;
    Survey_Data* s = Edited();
    if (s->data_loaded != 1 || s->num_data < 1) {
        Grid_Message("You must read in a data file!", "Message", BOX_ICON_INFORMATION);
        return;
    }
    if (Grid_Design_Window_Handle()) {
        Show_Window(state.window, SHOW_MAXIMIZED);
        return;
    }
    Clear_Window_To_Buffer(main_window);
    *program_state = 408;
    char title[1200];
    std::snprintf(title, sizeof title, "%s - Grid Design Window", System_Info.Version_Text);
    int x = 0, y = 0;
    Draw_Rect client{0, 0, 1000, 700};
    if (main_window) {
        Get_Window_Position(main_window, &x, &y);
        Get_Client_Rect(main_window, &client);
    }
    Window_Handle w = Create_Window(Grid_Design_Window_Data.class_name, title, WINDOW_OVERLAPPED | WINDOW_VISIBLE, x,
                                    y, client.right - client.left, client.bottom - client.top, main_window);
    // The window may have been refused during MSG_CREATE, so there may be nothing to show.
    if (w)
        Show_Window(w, SHOW_MAXIMIZED);
}

intptr_t Grid_Design_Window_Proc(Window_Handle window, int message, intptr_t wparam, intptr_t lparam)
{
    Survey_Data* s = Edited();
    switch (message) {
    case MSG_CREATE:
        Clear_Window_To_Buffer(window);
        // Starts from a fresh state, so an earlier session's saved mark or pixel lists cannot
        // carry over. The picture must have been deleted by then, which MSG_DESTROY does; the
        // display options are kept apart and survive.
        state = Grid_Window_State();
        state.window = window;
        state.first_paint = 1;
        s->grid_changes = 0;
        if ((s->num_point_elecs < 1 && s->num_long < 1) || s->grid_type != 1) {
            Grid_Message("This option can only be used for data sets with\npoint electrodes and non-uniform model grid!",
                    "Error Message", BOX_ICON_EXCLAMATION);
            state.window = nullptr;
            return -1;   // no window; the data set stays loaded
        }
        Invalidate_Window(window, 0);
        return 0;
    case MSG_DESTROY:
        // After an edit or a save the record no longer matches a file read.
        if (state.saved == 1 || s->grid_changes > 0) {
            s->num_data = 0;
            s->data_loaded = 0;
        }
        Delete_Image_Context(state.picture);
        state.picture = nullptr;
        state.window = nullptr;
        state.x_pixels.clear();
        state.y_pixels.clear();
        return 0;
    case MSG_PAINT: {
        Draw_Context* dc = Begin_Paint(window);
        if (state.first_paint) {
            // Cleared before the welcome is shown, so that a paint arriving while the message is
            // open does not show it again. The paint is also ended first, and Redraw then copies
            // the picture to the window itself.
            state.first_paint = 0;
            End_Paint(window);
            Grid_Message("Welcome to Grid Design Window\nAfter editing the model grid,\nclick Exit to return to the Main "
                    "Menu.",
                    "Message", BOX_ICON_INFORMATION);
            Redraw(window);
            return 0;
        }
        if (dc && state.ready == 1 && state.picture && System_Info.Busy_Flag == 0)
            Bit_Blt(dc, 0, 0, Image_Width(state.picture), Image_Height(state.picture), state.picture, 0, 0);
        End_Paint(window);
        return 0;
    }
    case MSG_MOUSEMOVE:
        // Kept because a key message brings no pointer position: the X and Y keys act on the line
        // nearest this place. The low 16 bits hold x and the next 16 hold y, so 0x00C80064 means x
        // 100, y 200.
        state.mouse_x = static_cast<int>(lparam & 0xFFFF);
        state.mouse_y = static_cast<int>((lparam >> 16) & 0xFFFF);
        return 0;
    case MSG_LBUTTONDOWN:
    case MSG_RBUTTONDOWN: {
        const int mx = static_cast<int>(lparam & 0xFFFF), my = static_cast<int>((lparam >> 16) & 0xFFFF);
        Error_Beep();
        const int k = message == MSG_LBUTTONDOWN ? Insert_X_Grid_Line(s, mx, my, window)
                                                 : Insert_Y_Grid_Line(s, mx, my, window);
        // Cell 0 is a valid result, so success is tested as not negative. The first beep answers
        // the click, the second tells that the grid has changed and been redrawn.
        if (k >= 0) {
            Clear_Window_To_Buffer(window);
            Redraw(window);
            Error_Beep();
        }
        return 0;
    }
    case MSG_KEYDOWN: {
        const int key = static_cast<int>(wparam);
        int k = -1;
        if (key == 'X' || key == 'x')
            k = Remove_X_Grid_Line(s, state.mouse_x, state.mouse_y, window);
        else if (key == 'Y' || key == 'y')
            k = Remove_Y_Grid_Line(s, state.mouse_x, state.mouse_y, window);
        else if (key == 'R' || key == 'r') {
            Remove_Repeated_Point_Electrodes(s);
            Point_Elec_Nearest(s, 1, window);
            // Not a line index here; any value from 0 up asks for the redraw below, whether or not
            // a repeat was found.
            k = 0;
        }
        if (k >= 0) {
            Clear_Window_To_Buffer(window);
            Redraw(window);
            Error_Beep();
        }
        return 0;
    }
    case MSG_COMMAND:
        Run_Grid_Command(Low_Word(wparam), window);
        return 0;
    default:
        return Default_Window_Proc(window, message, wparam, lparam);
    }
}
