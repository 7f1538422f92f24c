/*
 * Draws a trapezoidal electrode grid to scale in one pass over its cells and shows it both off
 * screen and in the window. The bounding box of the nodes fixes a single scale and origin, which
 * the cells, node marks, corner labels and title are then placed by. The cell loop classifies,
 * measures and paints each cell, and the report under the picture is written from the totals it
 * gathers. Pens and brushes are selected into the context and put back to the stock black and
 * white after use, since later drawing relies on these being current.
 */
#include "grid/trapezoidal_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "datafile/read_checks.h"
#include "platform/draw.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "shell/graphics_settings.h"
#include "shell/plot_primitives.h"
#include "shell/screen_bitmap.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// The pens and brushes of the picture, made for one drawing and deleted.
struct Trapezoid_Objects {
    Draw_Object* red_brush = Create_Solid_Brush(Rgb(255, 0, 0));
    Draw_Object* red_pen = Create_Pen(PEN_SOLID, 1, Rgb(255, 0, 0));
    Draw_Object* green_brush = Create_Solid_Brush(Rgb(0, 255, 0));
    Draw_Object* green_pen = Create_Pen(PEN_INSIDEFRAME, 1, Rgb(0, 255, 63));
    Draw_Object* yellow_brush = Create_Solid_Brush(Rgb(255, 255, 0));
    // Runs when the drawing function returns. An instance must not be copied, because the copy
    // would delete the same objects again.
    ~Trapezoid_Objects()
    {
        for (Draw_Object* o : {red_brush, red_pen, green_brush, green_pen, yellow_brush})
            Delete_Object(o);
    }
};

}  // namespace

int Draw_Trapezoidal_Grid(Graphics_Settings_Record* gs, Survey_Data* s, Window_Handle window, Draw_Context* dc)
{
    // Tested before any node is read; on refusal the cell counts held by the survey stay as they
    // were.
    if (s->grid_type != 2) {
        Message_Box("This option can only be used for\ndata sets with trapezoidal grid electrodes!", "Error Message",
                    BOX_OK | BOX_ICON_EXCLAMATION);
        return 0;
    }
    const int nx = s->ngridx, ny = s->ngridy;
    Text_Metrics tm;
    Get_Text_Metrics(dc, &tm);
    const int h = tm.height > 0 ? tm.height : 16, cw = tm.ave_char_width > 0 ? tm.ave_char_width : 8;
    int W = Image_Width(dc), H = Image_Height(dc);
    Draw_Rect client;
    // The client size replaces the image size only when the call succeeds (0).
    // Display_Trapezoidal_Grid passes the same window for the bitmap and the screen, so both are
    // laid out for the same area.
    if (window && Get_Client_Rect(window, &client) == 0) {
        W = client.right - client.left;
        H = client.bottom - client.top;
    }
    // Widened before the multiplication so that the node count cannot overflow int.
    const int64_t G = static_cast<int64_t>(nx) * ny;
    double xmin = HUGE_VAL, xmax = -HUGE_VAL, ymin = HUGE_VAL, ymax = -HUGE_VAL;
    // Nodes need not lie on straight grid lines, so the extremes are sought over all of them and
    // not just the four corners.
    for (int64_t k = 0; k < G; ++k) {
        xmin = std::min(xmin, s->elec_pos[k].x);
        xmax = std::max(xmax, s->elec_pos[k].x);
        ymin = std::min(ymin, s->elec_pos[k].y);
        ymax = std::max(ymax, s->elec_pos[k].y);
    }
    const float ex = static_cast<float>(xmax - xmin), ey = static_cast<float>(ymax - ymin);
    // Room is kept for 14 text lines in height and 38 characters in width. A zero extent gives a
    // huge scale, so the other direction decides.
    const float sy = ey > 0 ? (H - 14.0f * h) / ey : 1e30f, sx = ex > 0 ? (W - 38.0f * cw) / ex : 1e30f;
    float scale;
    int left, top;
    // The smaller scale serves both directions, which keeps the shapes true. With W 804, H 600, h
    // 16, cw 8, ex 20 and ey 10, sx is 500 / 20 = 25 and sy is 376 / 10 = 37.6; so scale is 25,
    // left 152, top (600 - 250) / 2 = 175 and bottom 425.
    if (sy > sx) {
        scale = sx;
        left = 19 * cw;
        top = static_cast<int>((H - ey * sx) / 2);
    } else {
        scale = sy;
        left = static_cast<int>((W - ex * sy) / 2);
        top = 4 * h;
    }
    const int bottom = top + static_cast<int>(ey * scale);
    auto px = [&](int64_t k) { return static_cast<int>((s->elec_pos[k].x - xmin) * scale + left); };
    // Screen y grows downwards, so heights are taken off bottom to put the largest y at the top.
    auto py = [&](int64_t k) { return static_cast<int>(bottom - (s->elec_pos[k].y - ymin) * scale); };

    Trapezoid_Objects objects;
    Draw_Object* black_pen = Get_Stock_Object(STOCK_BLACK_PEN);
    Draw_Object* white_brush = Get_Stock_Object(STOCK_WHITE_BRUSH);
    Select_Object(dc, black_pen);
    Select_Object(dc, white_brush);
    // Fine grids get crosses in place of circles 10 pixels wide.
    const bool crosses = nx > 150 || ny > 100;
    // Puts the stock pen and brush back after drawing, or the next cell would be filled with the
    // mark's colour.
    auto mark = [&](int64_t k) {
        if (s->elec_used[k] <= 0)
            return;
        Select_Object(dc, gs->colour_pens[15]);
        Select_Object(dc, gs->colour_brushes[15]);
        const int x = px(k), y = py(k);
        if (crosses)
            Draw_Cross_Mark(x, y, dc);
        else
            Ellipse(dc, x - 5, y - 5, x + 5, y + 5);
        Select_Object(dc, black_pen);
        Select_Object(dc, white_brush);
    };
    int degenerate = 0, small = 0, convex_small = 0;
    float dx_min = 0, dx_max = 0, dy_min = 0, dy_max = 0, side_min = 0, side_max = 0, ratio_max = 0;
    bool first = true;
    for (int i = 0; i + 1 < ny; ++i)
        for (int j = 0; j + 1 < nx; ++j) {
            Trapezoid_Cell_Shape cell;
            Classify_Trapezoid_Cell(s, j, i, &cell);
            const float* c = cell.sides;
            const float x_values[2] = {std::fabs(cell.corners[0] - cell.corners[2]), c[2]};
            const float y_values[2] = {c[1], c[3]};
            const float smallest = std::min({c[0], c[1], c[2], c[3]}), largest = std::max({c[0], c[1], c[2], c[3]});
            // A side of zero length gets the fixed ratio 10000 instead of a division by zero.
            const float ratio = smallest > 0 ? largest / smallest : 10000.0f;
            // The first cell seeds the ranges; starting from 0 would leave every minimum at 0.
            if (first) {
                dx_min = dx_max = x_values[0];
                dy_min = dy_max = y_values[0];
                side_min = smallest;
                side_max = largest;
                ratio_max = ratio;
                first = false;
            }
            for (float v : x_values) {
                dx_min = std::min(dx_min, v);
                dx_max = std::max(dx_max, v);
            }
            for (float v : y_values) {
                dy_min = std::min(dy_min, v);
                dy_max = std::max(dy_max, v);
            }
            side_min = std::min(side_min, smallest);
            side_max = std::max(side_max, largest);
            ratio_max = std::max(ratio_max, ratio);
            degenerate += cell.degenerate;
            small += cell.shape_class == 1;
            // Counts just the cells painted green below and so decides whether the green legend
            // appears; small also takes in class 1 cells that are degenerate and painted red.
            convex_small += !cell.degenerate && cell.shape_class == 1;

            // Corners in order round the cell, as Polygon needs them. With nx 5, i 1 and j 2 they
            // are nodes 7, 8, 13 and 12.
            const int64_t p0 = static_cast<int64_t>(i) * nx + j, p1 = p0 + 1, p2 = p1 + nx, p3 = p0 + nx;
            const Draw_Point q[4] = {{px(p0), py(p0)}, {px(p1), py(p1)}, {px(p2), py(p2)}, {px(p3), py(p3)}};
            if (cell.degenerate) {
                Select_Object(dc, objects.red_brush);
                Select_Object(dc, objects.red_pen);
            } else if (cell.shape_class == 1) {
                Select_Object(dc, objects.green_brush);
                Select_Object(dc, objects.green_pen);
            }
            Polygon(dc, q, 4);
            Select_Object(dc, black_pen);
            Select_Object(dc, white_brush);
            // Every used node once: P0 of each cell, P1 in the last column,
            // P2 and P3 in the last row.
            mark(p0);
            if (j + 2 == nx)
                mark(p1);
            // An inner node of the last row is marked as P2 and again as P3 of the next cell,
            // whose polygon has meanwhile painted over part of the first mark.
            if (i + 2 == ny) {
                mark(p2);
                mark(p3);
            }
        }

    // The corner nodes with their file coordinates.
    const double u = s->spxx;
    // One buffer serves every text, so each must be drawn before the next is formatted. The title
    // is cut to 500 characters to fit.
    char text[1100], a[64], b[64];
    auto corner_label = [&](int64_t k, bool before) {
        // Node positions are in unit spacings: with u 2 and an origin of 10, position 3 is
        // labelled 16.
        Format_Value_Label(a, static_cast<float>(s->elec_pos[k].x * u + s->xmin));
        Format_Value_Label(b, static_cast<float>(s->elec_pos[k].y * u + s->ymin));
        const int n = std::snprintf(text, sizeof text, "(%s,%s)", a, b);
        // Labels of the first column end about one character left of their node; those of the last
        // column start one character right of it.
        const int x = before ? px(k) - cw * (n + 1) : px(k) + cw;
        Text_Out(dc, x, py(k) - h / 2, text);
    };
    corner_label(0, true);
    corner_label(static_cast<int64_t>(ny - 1) * nx, true);
    corner_label(nx - 1, false);
    corner_label(G - 1, false);
    std::snprintf(text, sizeof text,
                  "Minimum and maximum x grid spacings are %.2f and %.2f with %d nodes.  Minimum and maximum y grid "
                  "spacings are %.2f and %.2f with %d nodes.  Nominal x spacing %.2f.",
                  dx_min * u, dx_max * u, nx, dy_min * u, dy_max * u, ny, u);
    Text_Out(dc, left, bottom + h, text);
    std::snprintf(text, sizeof text, "%.500s grid", s->title);
    Text_Size size;
    Get_Text_Extent(dc, text, static_cast<int>(std::strlen(text)), &size);
    Text_Out(dc, left + static_cast<int>(ex * scale) / 2 - size.width / 2, top - h - h / 2, text);
    int y = bottom + 2 * h + h / 2;
    // Side lengths are multiplied by u to return to file units; the ratio has no unit and is
    // printed as it is.
    std::snprintf(text, sizeof text,
                  "Minimum and maximum length of sides of cells are  %.2f and %.2f.  Maximum side legth ratio for a "
                  "single cell is %.2f",
                  side_min * u, side_max * u, ratio_max);
    Text_Out(dc, left, y, text);
    if (degenerate > 0) {
        // y moves down only for a legend row that is drawn, so the green row moves up when there
        // is no red one.
        y += h + h / 2;
        Select_Object(dc, objects.red_brush);
        Rectangle(dc, left, y - 2, left + 18, y + 16);
        Select_Object(dc, white_brush);
        std::snprintf(text, sizeof text, "%d model cells out of %d are degenerate.", degenerate, (nx - 1) * (ny - 1));
        Text_Out(dc, left + 30, y, text);
    }
    if (convex_small > 0) {
        y += h + h / 2;
        Select_Object(dc, objects.green_brush);
        Rectangle(dc, left, y - 2, left + 18, y + 16);
        const int n = std::snprintf(text, sizeof text, "%d cells have angles between 10 and 25 degrees", small);
        Text_Out(dc, left + 30, y, text);
        // The measured width of the green text places the second box on the same row, clear of
        // that text.
        Get_Text_Extent(dc, text, n, &size);
        const int box = left + 30 + size.width + 2 * cw;
        Select_Object(dc, objects.yellow_brush);
        Rectangle(dc, box, y - 2, box + 18, y + 16);
        Text_Out(dc, box + 30, y, "Angles between 1 and 10 degrees");
        Select_Object(dc, white_brush);
    }
    // The stock pen and brush must be current here, as the destructor deletes the others on
    // return.
    Select_Object(dc, black_pen);
    // Assigned, not added, so drawing to the bitmap and then to the window does not double the
    // counts.
    s->degenerate_cells = degenerate;
    s->small_angle_cells = small;
    return degenerate;
}

int Display_Trapezoidal_Grid(Graphics_Settings_Record* gs, System_Info_Record* system, Survey_Data* survey,
                             Window_Handle window)
{
    // Both targets are cleared before either is drawn; a missing bitmap context or window skips
    // only its own drawing.
    Clear_Window_To_Buffer(window);
    Clear_Screen_Bitmap(system);
    if (system->Screen_DC && survey->grid_type == 2)   // the refusal is told once, below
        Draw_Trapezoidal_Grid(gs, survey, window, system->Screen_DC);
    if (Draw_Context* dc = window ? Get_Window_DC(window) : nullptr)
        Draw_Trapezoidal_Grid(gs, survey, window, dc);
    return 5270;
}
