/*
 * Lays out and draws a page of pseudosection panels. Display_Pseudosection_Lines checks the
 * request, has the contour values chosen from the measured values, works out one scale for the
 * page and hands rows of panels to Draw_Row_Set. That function finds each line's slice of the
 * shared point and level arrays, tests it and passes pointers into them to
 * Draw_Pseudosection_Panel. The panels share one contour array that a panel may rewrite, in which
 * case the page is drawn a second time.
 */
#include "plot/pseudosection_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/draw.h"
#include "platform/window.h"
#include "plot/contour_values.h"
#include "plot/pseudosection_panel.h"
#include "shell/graphics_settings.h"
#include "shell/numeric.h"
#include "shell/status.h"

// The titles are string literals, so the caller may keep the pointer and must not free it.
const char* Pseudosection_Title(int array_code, int direction)
{
    const bool y = direction == Pseudosection_Lines_Along_Y;
    switch (array_code) {
    case 1: return y ? "Wenner y-direction" : "Wenner x-direction";
    case 5: return y ? "Dipole-dipole y-direction" : "Dipole-dipole x-direction";
    case 6: return y ? "Pole-dipole y-direction" : "Pole-dipole x-direction";
    case 7: return y ? "Wenner-Schlumberger y-direction" : "Wenner-Schlumberger x-direction";
    case 8: return y ? "Equa. Dipole-dipole y-direction" : "Equa. Dipole-dipole x-direction";
    default: return y ? "Pole-pole y-direction" : "Pole-pole x-direction";
    }
}

namespace {

struct Page_Layout {
    int cw = 8, th = 16;
    int width = 0;
    double K = 1;          // pixels per unit along the line
    double s = 1;          // horizontal-to-vertical ratio in use
    int D = 0;             // tallest panel height, rounded
    float line_length = 1;
    const float* grid = nullptr;
    int grid_count = 0;
    float metres_per_unit = 1;
    float origin = 0;
    const char* legend = "";
};

// The part of line `line` to draw: its first point and level, and counts.
struct Line_Part {
    int64_t point = 0, points = 0;
    int64_t level = 0, levels = 0;
};

// The two starts are where the line itself begins in the arrays. With 50 points of which 20 are
// reverse, and 12 levels of which 6 are forward, the reverse request gives points 30 to 49 and
// levels 6 to 11 after the starts, the forward request points 0 to 29 and levels 0 to 5. A line
// without reverse points is taken whole for the forward request and comes out empty for the
// reverse one.
Line_Part Part_Of_Line(const Pseudosection_Lines* rq, int line, int64_t point_start, int64_t level_start)
{
    Line_Part p;
    const int64_t n = rq->points[line], nl = rq->levels[line];
    const int64_t rev = rq->reverse_points ? rq->reverse_points[line] : 0;
    // Without forward_levels every level counts as forward, so a reverse request then gets 0
    // levels and Drawable turns it down.
    const int64_t fwd_levels = rq->forward_levels ? rq->forward_levels[line] : nl;
    if (rq->reverse_direction == 1) {
        p.point = point_start + (n - rev);
        p.points = rev;
        p.level = level_start + fwd_levels;
        p.levels = rev > 0 ? nl - fwd_levels : 0;
    } else if (rev > 0) {
        p.point = point_start;
        p.points = n - rev;
        p.level = level_start;
        p.levels = fwd_levels;
    } else {
        p.point = point_start;
        p.points = n;
        p.level = level_start;
        p.levels = nl;
    }
    return p;
}

// A part is drawn when it has 2 points and 2 levels, lies inside the arrays
// and its level counts add up to its points.
bool Drawable(const Pseudosection_Lines* rq, const Line_Part& p)
{
    if (p.points < 2 || p.levels < 2 || p.point < 0 || p.level < 0)
        return false;
    // Has to come before the loop, which reads level_counts over this range.
    if (p.point + p.points > rq->total_points || p.level + p.levels > rq->total_levels)
        return false;
    int64_t sum = 0;
    for (int64_t l = p.level; l < p.level + p.levels; ++l) {
        // Refused on its own, because a larger count elsewhere could hide a negative one in the
        // sum.
        if (rq->level_counts[l] < 0)
            return false;
        sum += rq->level_counts[l];
    }
    // The panel turns these counts into level starts and indexes its points with them, so any
    // other sum would lead it outside the slice.
    return sum == p.points;
}

// A row set of panels (measured or calculated values) and the contour values
// its panels share.
struct Row_Set {
    const float* values = nullptr;
    int panels = 0;
    int y = 0;                   // top of the first row (pixels)
    bool bar = false;            // the last panel draws the colour bar
    int count = 0;               // contour values
    float* contours = nullptr;   // a panel may replace them by automatic ones
    // Draw_Row_Set sets this but does not clear it, so one record used for both rows of a page
    // remembers a change in either.
    bool changed = false;        // set when a panel replaced the contour values
};

// One row set of panels from (6 cw, rows->y). Returns the y of the last row;
// rows->changed is set when a panel replaced the contour values.
int Draw_Row_Set(Graphics_Settings_Record* gs, const Pseudosection_Lines* rq, const Page_Layout& lay, Row_Set* rows,
                 Draw_Context* dc, Window_Handle window)
{
    const float* values = rows->values;
    const int panels = rows->panels, count = rows->count;
    const bool bar = rows->bar;
    float* contours = rows->contours;
    int y = rows->y;
    int64_t point_start = 0, level_start = 0;
    // The arrays hold no offsets per line, so the lines before the first one drawn are added up.
    for (int i = 0; i < rq->first_line - 1; ++i) {
        point_start += rq->points[i];
        level_start += rq->levels[i];
    }
    int x = 6 * lay.cw;
    char text[128];
    for (int j = 0; j < panels; ++j) {
        const int line = rq->first_line - 1 + j;
        const Line_Part part = Part_Of_Line(rq, line, point_start, level_start);
        // Moved past the whole line, reverse points included and whether or not it is drawn, so
        // that a skipped line does not shift the data of those after it.
        point_start += rq->points[line];
        level_start += rq->levels[line];
        if (!Drawable(rq, part)) {
            Text_Out(dc, x + 10, y + 10, "Nothing to display");
        } else {
            // The panel works on the shared array itself and does not report a change, so a copy
            // is kept to compare with afterwards.
            std::vector<float> before(contours, contours + count);
            Pseudosection_Panel p;
            p.grid_positions = lay.grid;
            p.grid_count = lay.grid_count;
            p.line_length = lay.line_length;
            p.window_width = lay.width;
            p.scale = static_cast<float>(lay.K);
            p.last_panel = bar && j == panels - 1 ? 1 : 0;
            // Leaves room for the line caption, which starts at y + D + 3 and is one text height
            // tall.
            p.bar_y = y + lay.D + lay.th + 8;
            p.contour_count = count;
            p.contours = contours;
            p.colour_scheme = rq->colour_scheme;
            p.metres_per_unit = lay.metres_per_unit;
            p.n = part.points;
            p.midpoints = rq->midpoints + part.point;
            p.depths = rq->depths + part.point;
            p.values = values + part.point;
            p.levels = static_cast<int32_t>(part.levels);
            p.level_counts = rq->level_counts + part.level;
            p.x0 = x;
            p.y0 = y;
            p.ratio = static_cast<float>(lay.s);
            p.legend = lay.legend;
            p.origin = lay.origin;
            Draw_Pseudosection_Panel(gs, &p, dc, window, nullptr);
            if (!std::equal(before.begin(), before.end(), contours))
                rows->changed = true;
        }
        const float position = rq->line_positions[line] * rq->unit_spacing;
        // Lines along y differ in their x position, so the caption gives x, and the other way
        // round. Position 4 at a unit spacing of 2.5 with origin 100 is captioned 110.0.
        if (rq->direction == Pseudosection_Lines_Along_Y)
            std::snprintf(text, sizeof text, "Line X loc. - %.1f M.", static_cast<double>(position + rq->origin_x));
        else
            std::snprintf(text, sizeof text, "Line Y loc. - %.1f M.", static_cast<double>(position + rq->origin_y));
        Text_Out(dc, x, y + lay.D + 3, text);
        // After the third panel of a row, x returns to the left margin and y moves down, but only
        // if another panel follows. So y still names the last row drawn when the loop ends, also
        // with exactly 3 or 6 panels.
        if (j % 3 < 2) {
            x += 6 * lay.cw + Round_To_Int(static_cast<float>(lay.line_length * lay.K));
        } else if (j + 1 < panels) {
            x = 6 * lay.cw;
            y += lay.D + 3 * lay.th + 16;
        }
    }
    return y;
}

}  // namespace

int Display_Pseudosection_Lines(Graphics_Settings_Record* gs, const System_Info_Record* si,
                                const Pseudosection_Lines* rq, Draw_Context* dc, Window_Handle window)
{
    if (!dc || !rq->points || !rq->levels || !rq->line_positions || !rq->midpoints || !rq->depths ||
        !rq->measured || !rq->level_counts || rq->total_points < 1 || rq->line_count < 1 ||
        rq->first_line < 1 || rq->first_line > rq->line_count || (rq->mode == 1 && !rq->calculated))
        return 0;
    const bool along_y = rq->direction == Pseudosection_Lines_Along_Y;
    const float* grid = along_y ? rq->grid_y : rq->grid_x;
    const int grid_count = along_y ? rq->ngridy : rq->ngridx;
    // The last grid position becomes the line length that the page scale is divided by, so it must
    // be above 0.
    if (!grid || grid_count < 2 || !(grid[grid_count - 1] > 0))
        return 0;

    float contours[Contour_Value_Capacity] = {};
    float maximum = 0;
    const float minimum = Data_Range(rq->total_points, rq->measured, &maximum);
    const int count = Select_Slice_Contour_Intervals(gs, si, rq->ip ? 1 : 0, minimum, maximum, contours,
                                                     rq->colour_scheme, window);
    if (count < 1)
        return 0;
    Show_Status_Progress("", 1.0f);
    Redraw_Status_Windows();
    Pump_Messages();

    Page_Layout lay;
    Text_Metrics tm;
    Get_Text_Metrics(dc, &tm);
    lay.cw = tm.ave_char_width > 0 ? tm.ave_char_width : 8;
    lay.th = tm.height > 0 ? tm.height : 16;
    lay.width = Image_Width(dc);
    lay.grid = grid;
    lay.grid_count = grid_count;
    lay.line_length = grid[grid_count - 1];
    // Three panels with a margin of 6 cw before each and 2 cw after the last fill the width. For a
    // width of 1000 and cw 8 that leaves 840 pixels, 280 per panel, starting at 48, 376 and 704
    // and ending at 984.
    lay.K = (lay.width - 20.0 * lay.cw) / (3.0 * lay.line_length);
    if (lay.K <= 0)
        lay.K = 1;
    // A ratio outside 0.2 to 4 is replaced by 1, that is equal scales.
    lay.s = rq->ratio > 0.2f && rq->ratio < 4.0f ? rq->ratio : 1.0;
    // Taken over all lines, not just those on the page, so that captions and rows keep the same
    // spacing whichever lines are shown.
    float deepest = 0;
    for (int64_t i = 0; i < rq->total_points; ++i)
        deepest = std::max(deepest, rq->depths[i]);
    lay.D = Round_To_Int(static_cast<float>(deepest * lay.K / lay.s));
    lay.metres_per_unit = rq->unit_spacing * (along_y ? rq->y_factor : rq->x_factor);
    lay.origin = along_y ? rq->origin_y : rq->origin_x;
    lay.legend = rq->ip ? "Apparent Chargeability in mV/V" : "Apparent Resistivity in ohm.m";

    const int limit = rq->mode == 1 ? 3 : 6;
    // With 7 lines, first_line 5 and 6 panels asked for, 3 are drawn. Mode 1 stops at 3 because
    // each of its two sets has a single row.
    const int panels = std::min({std::max(rq->panel_count, 1), limit, rq->line_count - rq->first_line + 1});
    const char* title = Pseudosection_Title(rq->array_code, rq->direction);

    // When a panel falls back to automatic contour values, the page is drawn
    // again from its start so that every panel and the colour bar use them.
    for (int pass = 0; pass < 2; ++pass) {
        Fill_Image(dc, Rgb(255, 255, 255));
        Text_Size size;
        Get_Text_Extent(dc, title, static_cast<int>(std::strlen(title)), &size);
        Text_Out(dc, (lay.width - size.width) / 2, 1, title);
        Row_Set rows;
        rows.values = rq->measured;
        rows.panels = panels;
        rows.y = 3 * lay.th;
        rows.bar = rq->mode != 1;
        rows.count = count;
        rows.contours = contours;
        if (rq->mode == 1) {
            Text_Out(dc, lay.cw, lay.th / 2 - 2,
                     rq->ip ? "Measured apparent I.P. pseudosections" : "Measured apparent resistivity pseudosections");
            rows.y = lay.th / 2 + 3 * lay.th;
        }
        const int last_row = Draw_Row_Set(gs, rq, lay, &rows, dc, window);
        if (rq->mode == 1) {
            // The next heading goes to Y - 3 th - 2, just under the captions of the measured row.
            // With D 200, th 16 and last_row 56, Y is 336, the heading is at 286 and the captions
            // end at 275.
            const int Y = lay.D + last_row + 4 * lay.th + 16;
            Text_Out(dc, lay.cw, Y - 3 * lay.th - 2,
                     rq->ip ? "Calculated apparent I.P. pseudosections"
                            : "Calculated apparent resistivity pseudosections");
            // The record is reused with its contour array and changed flag, so the calculated row
            // shares the measured row's contour values and a change in either row repeats the
            // page.
            rows.values = rq->calculated;
            rows.y = Y;
            rows.bar = true;
            Draw_Row_Set(gs, rq, lay, &rows, dc, window);
        }
        if (!rows.changed)
            break;
    }
    // Copied after the passes, so the caller receives the automatic values if a panel switched to
    // them. Just the first count entries are written.
    if (rq->chosen_contours)
        std::copy(contours, contours + count, rq->chosen_contours);
    if (window)
        Validate_Window(window);
    return count;
}
