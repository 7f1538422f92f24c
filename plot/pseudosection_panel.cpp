/*
 * Draws one pseudosection panel: frame, colour bar, contour bands between the data points and the
 * two axes. The points are scaled to pixels, Pseudosection_Triangles joins neighbouring levels
 * into triangles, and these go one by one to Fill_Triangle_Bands. If they give more contour
 * segments than the limit, the contour values are replaced in the caller's array and the drawing
 * starts over, once. The section style in gs may be changed during the call and is put back at the
 * end.
 */
#include "plot/pseudosection_panel.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/draw.h"
#include "plot/contour_fill.h"
#include "plot/contour_values.h"
#include "shell/graphics_settings.h"
#include "shell/numeric.h"
#include "shell/plot_primitives.h"
#include "shell/screen_bitmap.h"

// Each segment of the longer row forms a triangle with the short-row point nearest its middle, and
// fans then close the gaps. For an upper row at x 0, 10, 20 (points 0 to 2) and a lower one at 5,
// 15 (points 3, 4), the segments give (0, 1, 3) and (1, 2, 4) and the fan at point 1 gives (1, 3,
// 4). Rows of a and b points in ascending x give a + b - 2 triangles. The result holds three
// 0-based point indices per triangle.
void Pseudosection_Triangles(int levels, const int32_t* level_counts, const double* x,
                             std::vector<int64_t>* triangles)
{
    triangles->clear();
    int64_t start = 0;
    for (int k = 1; k < levels; ++k) {
        const int64_t upper = start, upper_n = level_counts[k - 1];
        const int64_t lower = start + upper_n, lower_n = level_counts[k];
        // Moved on before the test below, so that a skipped pair leaves the later offsets right.
        start = lower;
        // An empty level is joined to neither neighbour. Skipping one point against one also
        // ensures a is at least 2, which nearest[a - 2] further down relies on.
        if (upper_n < 1 || lower_n < 1 || (upper_n == 1 && lower_n == 1))
            continue;
        // The longer row (the upper one on equal counts) and the shorter.
        const bool upper_long = upper_n >= lower_n;
        const int64_t p0 = upper_long ? upper : lower, a = upper_long ? upper_n : lower_n;
        const int64_t q0 = upper_long ? lower : upper, b = upper_long ? lower_n : upper_n;
        auto add = [&](int64_t i, int64_t j, int64_t m) {
            triangles->push_back(i);
            triangles->push_back(j);
            triangles->push_back(m);
        };
        std::vector<int64_t> nearest(static_cast<size_t>(a), 0);   // k_i, 0-based into the short row
        for (int64_t i = 0; i + 1 < a; ++i) {
            const double mid = (x[p0 + i] + x[p0 + i + 1]) / 2;
            int64_t kq = 0;
            // The search stops at the first point that is no nearer, which finds the nearest one
            // only if x ascends within a level. On a tie the left point is kept.
            while (kq + 1 < b && std::fabs(x[q0 + kq + 1] - mid) < std::fabs(x[q0 + kq] - mid))
                ++kq;
            nearest[i] = kq;
            add(p0 + i, p0 + i + 1, q0 + kq);
        }
        // Fans over the short-row points that the segment triangles leave out.
        for (int64_t j = 0; j < nearest[0]; ++j)
            add(p0, q0 + j, q0 + j + 1);
        // Short-row points up to this index are already joined. Where two neighbouring segments
        // chose different points, the long-row point between them gets the fan that spans the
        // difference.
        int64_t reached = nearest[0];
        for (int64_t i = 1; i + 1 < a; ++i) {
            if (nearest[i] > reached) {
                for (int64_t j = reached; j < nearest[i]; ++j)
                    add(p0 + i, q0 + j, q0 + j + 1);
                reached = nearest[i];
            }
        }
        // What remains right of the last segment's choice hangs on the end point of the long row.
        for (int64_t j = nearest[a - 2]; j + 1 < b; ++j)
            add(p0 + a - 1, q0 + j, q0 + j + 1);
    }
}

namespace {

int Label_Decimals_Below_100(float v) { return std::fabs(v) < 100 ? 1 : 0; }

}  // namespace

// The level counts must add up to n and the points must follow level by level, since both are used
// as indices without a check here. Returns the number of triangles handled in the last attempt.
int Draw_Pseudosection_Panel(Graphics_Settings_Record* gs, Pseudosection_Panel* p, Draw_Context* dc,
                             Window_Handle window, int* text_bottom)
{
    if (!dc || p->n < 1 || p->levels < 1)
        return 0;
    Draw_Object** brushes = gs->colour_brushes;
    Draw_Object** pens = gs->colour_pens;
    Text_Metrics tm;
    Get_Text_Metrics(dc, &tm);
    const int cw = tm.ave_char_width > 0 ? tm.ave_char_width : 8;
    const int th = tm.height > 0 ? tm.height : 16;

    // Step 1.
    const int saved_method = gs->section_style;
    // Colour scheme 2 is not drawn with style 2. The change stays in gs until the last lines of
    // the function, so a return added in between has to restore it as well.
    if (p->colour_scheme == 2 && gs->section_style == 2)
        gs->section_style = 1;
    const int method = gs->section_style == 1 ? 1 : 2;
    const double K = p->scale;
    // A ratio of 2 halves the depth scale: with K 20, depth 3 lies 30 pixels below y0 instead of
    // 60.
    const double Kv = p->ratio > 0 && p->ratio != 1 ? K / p->ratio : K;
    std::vector<int> px(static_cast<size_t>(p->n)), py(static_cast<size_t>(p->n));
    std::vector<double> fx(static_cast<size_t>(p->n));
    for (int64_t i = 0; i < p->n; ++i) {
        // The unrounded position is kept for the triangles, so that pixel rounding does not decide
        // which point is nearest.
        fx[i] = p->midpoints[i] * K + p->x0;
        px[i] = Round_To_Int(static_cast<float>(fx[i]));
        py[i] = Round_To_Int(static_cast<float>(p->depths[i] * Kv + p->y0));
    }
    // Starts are counted from 1, with one entry more than there are levels: counts 5 and 3 give 1,
    // 6, 9. Loops over the 0-based arrays therefore subtract 1.
    std::vector<int32_t> level_start(static_cast<size_t>(p->levels) + 1, 1);
    for (int l = 0; l < p->levels; ++l)
        level_start[l + 1] = level_start[l] + p->level_counts[l];
    const int cz = Round_To_Int(static_cast<float>(p->line_length * K));
    // The bottom edge comes from the last point, so the deepest level has to be the last one.
    const int x0 = p->x0, y0 = p->y0, xr = x0 + cz, yb = py[p->n - 1];
    std::vector<int64_t> triangles;
    Pseudosection_Triangles(p->levels, p->level_counts, fx.data(), &triangles);
    // 200 points get the floor of 10000 segments, 2000 points get 18500.
    const int64_t limit = std::max<int64_t>(9 * p->n + 500, 10000);
    std::vector<int32_t> segment_records;
    std::vector<Band_Piece> pieces;
    if (method == 1) {
        // The count is compared with the limit only after a triangle is finished, so the 300 extra
        // entries take what the triangle that crosses it adds.
        segment_records.assign(static_cast<size_t>(limit + 300), 0);
        pieces.resize(static_cast<size_t>(4 * (limit + 300)));
    }

    int drawn = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Step 2: the frame.
        Select_Object(dc, pens[24]);
        Select_Object(dc, brushes[24]);
        Draw_Line_Both_Ways(x0 - 1, y0 - 1, xr + 1, y0 - 1, dc);
        Draw_Line_Both_Ways(x0 - 1, y0 - 1, x0 - 1, yb + 2, dc);
        Draw_Line_Both_Ways(xr + 1, y0 - 1, xr + 1, yb + 2, dc);
        if (method == 1)
            Draw_Line_Both_Ways(x0 - 1, yb + 2, xr + 1, yb + 2, dc);
        // Step 3.
        Text_Out(dc, std::max(1, x0 - 3 * cw), y0 - 2 * th - 4, "Ps.Z");
        // Step 4: the colour bar.
        char text[256];
        if (p->last_panel == 1) {
            const int top = p->bar_y != 0 ? p->bar_y : yb + th + 7;
            // The contour values separate one band more than their own number, hence the extra box
            // and brush.
            for (int m = 1; m <= p->contour_count + 1; ++m) {
                Select_Object(dc, brushes[m - 1]);
                Rectangle(dc, 24 + 32 * (m - 1), top, 24 + 32 * (m - 1) + 25, top + 10);
            }
            // Low enough that the first label is always drawn, while adding to it below cannot
            // overflow.
            int labels_end = INT_MIN / 2;
            for (int m = 1; m <= p->contour_count; m += 2) {
                const float v = p->contours[m - 1];
                const int decimals = std::fabs(v) >= 100 ? 0 : std::fabs(v) < 10 ? 2 : 1;
                const int chars = Format_Label_Value(text, v, decimals);
                // A label that would run into the one before it is left out.
                Text_Size size;
                Get_Text_Extent(dc, text, chars, &size);
                // Centres the label, at 8 pixels per character, on the boundary between box m and
                // the next. A label of 4 characters for m = 1 starts at 41 and is centred on 57,
                // where the second box begins at 56.
                const int start = 24 + 32 * (m - 1) + 25 - 4 * chars + 8;
                if (start < labels_end + cw / 2 + 1)
                    continue;
                Text_Out(dc, start, top + 12, text);
                labels_end = start + size.width;
            }
            Text_Size size;
            Get_Text_Extent(dc, p->legend, static_cast<int>(std::strlen(p->legend)), &size);
            const int y = top + 12 + th + 1;
            Text_Out(dc, (24 + 32 * (p->contour_count + 1) - size.width) / 2, y, p->legend);
            std::snprintf(text, sizeof text, "Unit electrode spacing %.1f M.", static_cast<double>(p->metres_per_unit));
            Get_Text_Extent(dc, text, static_cast<int>(std::strlen(text)), &size);
            Text_Out(dc, p->window_width - 2 * cw - size.width, y, text);
            if (text_bottom)
                *text_bottom = y + th + 1;
        }
        // Step 5.
        if (method == 1) {
            Draw_Thick_Polyline(px.data(), py.data(), level_start.data(), p->levels, p->n, 1, dc, pens);
            if (p->colour_scheme == 2) {
                Select_Object(dc, brushes[21]);
                Flood_Fill(dc, x0 + cz / 2, (y0 + yb) / 2, gs->fill_border_colour, FLOOD_BORDER);
                // Read back after the fill, so it holds the colour the device really shows at that
                // place.
                gs->probe_colour = Get_Pixel(dc, x0 + cz / 2, (y0 + yb) / 2);
            }
            Select_Object(dc, pens[19]);
        }
        // Step 6: the triangles.
        Triangle_Band_Record record;
        record.method = method;
        record.segment_contours = segment_records.empty() ? nullptr : segment_records.data();
        record.segment_capacity = static_cast<int64_t>(segment_records.size());
        record.pieces = pieces.empty() ? nullptr : pieces.data();
        record.piece_capacity = static_cast<int64_t>(pieces.size());
        bool overflow = false;
        drawn = 0;
        for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
            const int x[3] = {px[triangles[t]], px[triangles[t + 1]], px[triangles[t + 2]]};
            const int y[3] = {py[triangles[t]], py[triangles[t + 1]], py[triangles[t + 2]]};
            const float v[3] = {p->values[triangles[t]], p->values[triangles[t + 1]], p->values[triangles[t + 2]]};
            Fill_Triangle_Bands(p->contour_count, x, y, v, p->contours, &record, dc, brushes, pens);
            ++drawn;
            if (record.count > limit) {
                overflow = true;
                break;
            }
        }
        if (overflow) {
            if (attempt == 1)
                break;   // a second overflow ends the panel where it stands
            // Step 7: automatic contour values, and the page drawn so far cleared.
            float maximum = 0;
            const float minimum = Data_Range(p->n, p->values, &maximum);
            if (minimum > 0) {
                // The series starts at a round value below the minimum and grows by the root of 2,
                // or of 3 for schemes 2 and 3. A minimum of 12 gives 10, 14.1, 20 and so on, or
                // 10, 17.3, 30.
                float first = minimum > 50 ? 50.0f : minimum > 10 ? 10.0f : minimum > 1 ? 1.0f : 0.1f;
                const float factor = p->colour_scheme == 2 || p->colour_scheme == 3 ? 1.7320508f : 1.4142135f;
                for (int k = 0; k < p->contour_count; ++k) {
                    p->contours[k] = first;
                    first *= factor;
                }
            } else {
                // A geometric series cannot cover values at or below 0, so these go by another
                // route.
                Set_Contour_Values(gs, p->contour_count, p->contours, 1, 2.0f * maximum, 0.5f * minimum, window);
            }
            if (window)
                Clear_Window_To_Buffer(window);
            // The new values are already in the caller's array, which is how the page code notices
            // the change.
            continue;
        }
        // Step 8: method 1 fills.
        if (method == 1) {
            const Draw_Rect bounds{x0, y0, xr, yb + 1};
            Point_Band_Fill fill;
            fill.n = p->contour_count;
            fill.values = p->values;
            fill.contours = p->contours;
            fill.brushes = brushes;
            fill.bounds = &bounds;
            for (int l = 0; l < p->levels; ++l)
                for (int64_t i = level_start[l] - 1; i < level_start[l + 1] - 1; ++i) {
                    // The fill starts 2 pixels inside the outline for points at the ends of a
                    // level and on the first and last level, since those points lie on the outline
                    // itself. A level with a single point is shifted right only.
                    int x = px[i], y = py[i];
                    if (i == level_start[l] - 1)
                        x += 2;
                    else if (i == level_start[l + 1] - 2)
                        x -= 2;
                    if (l == 0)
                        y += 2;
                    else if (l == p->levels - 1)
                        y -= 2;
                    Fill_Pseudosection_Band(gs, &fill, x, y, i + 1, dc);
                }
            // Strips that no data point lies in are filled from their recorded pieces.
            Fill_Band_Pieces(&record, dc, brushes, pens, pens[19]);
            // The outline and the frame are drawn again over the finished fills.
            Draw_Thick_Polyline(px.data(), py.data(), level_start.data(), p->levels, p->n, 1, dc, pens);
            Draw_Thick_Polyline(px.data(), py.data(), level_start.data(), p->levels, p->n, 2, dc, pens);
            Select_Object(dc, pens[25]);
            Draw_Line_Both_Ways(x0 - 1, yb + 2, xr + 1, yb + 2, dc);
            Select_Object(dc, pens[24]);
            Draw_Line_Both_Ways(x0 - 1, y0 - 1, xr + 1, y0 - 1, dc);
            Draw_Line_Both_Ways(x0 - 1, y0 - 1, x0 - 1, yb + 2, dc);
            Draw_Line_Both_Ways(xr + 1, y0 - 1, xr + 1, yb + 2, dc);
        }
        break;
    }

    // Step 9: the position axis along the top.
    Select_Object(dc, pens[24]);
    char text[256];
    const int g = p->grid_count;
    int previous_end = 0;
    // A long tick is 6 pixels and may carry a label, a short one is 4 and carries none. With fewer
    // than 14 positions even ones get a long tick; otherwise a position not divisible by 4 gets a
    // short one when its label would start within 12 pixels of the previous label's end.
    for (int m = 0; m < g; ++m) {
        const int tx = Round_To_Int(static_cast<float>(p->grid_positions[m] * K + x0));
        const float value = p->grid_positions[m] * p->metres_per_unit + p->origin;
        Format_Label_Value(text, value, Label_Decimals_Below_100(value));
        Text_Size size;
        Get_Text_Extent(dc, text, static_cast<int>(std::strlen(text)), &size);
        const int w = size.width;
        int start = tx - w / 2;
        bool long_tick = false, decided = false;
        if (m % 4 != 0) {
            if (m % 2 == 0 && g < 14) {
                long_tick = decided = true;
            } else if (start - previous_end < 12) {
                decided = true;   // a short tick
            }
        }
        // With 40 positions only every eighth is long, with 60 only every sixteenth; below 32
        // every position that gets this far is.
        if (!decided)
            long_tick = g < 32 || (g <= 50 && m % 8 == 0) || m % 16 == 0;
        Draw_Line_Both_Ways(tx, y0 - 1, tx, y0 - (long_tick ? 6 : 4), dc);
        if (!long_tick)
            continue;
        if (start + w - cw > xr + cw - 7)
            start = xr + 2 * cw - w - 7;
        // The tick is already drawn here, so a crowded position loses its label but keeps its long
        // tick.
        if (m != 0 && start < previous_end + 4)
            continue;
        if (m == 0)
            start = x0 - 3 * cw / 2;
        if (start + w < xr + cw - 8)
            Text_Out(dc, start, y0 - th - 7, text);
        previous_end = start + w;
    }
    Text_Out(dc, std::min(std::max(previous_end, xr - 2), xr - cw), y0 - th - 8, " M.");

    // Step 10: the depth axis at both sides.
    int last_labelled = 0;
    for (int l = 0; l < p->levels; ++l) {
        if (p->level_counts[l] < 1)
            continue;
        // For an empty level this index would belong to the next level, or lie past the last
        // point, which is why such levels are skipped above.
        const int64_t i = level_start[l] - 1;
        const int y = py[i];
        Draw_Line_Both_Ways(x0 - 1, y, x0 - 3, y, dc);
        Draw_Line_Both_Ways(xr + 1, y, xr + 3, y, dc);
        // Ticks are drawn for each level with points, labels only where they do not overlap. With
        // th 16 and levels at y 60, 70 and 80, the labels go to 60 and 80, because 70 is less than
        // 18 pixels below 60.
        if (l == 0 || y - last_labelled > th + 1) {
            const float d = p->depths[i] * p->metres_per_unit;
            Format_Label_Value(text, d, Label_Decimals_Below_100(d));
            Text_Size size;
            Get_Text_Extent(dc, text, static_cast<int>(std::strlen(text)), &size);
            Text_Out(dc, x0 - 4 - size.width, y - th + 4, text);
            last_labelled = y;
        }
    }
    // Step 11.
    Draw_Line_Both_Ways(x0 - 1, y0 - 1, x0 - 1, yb + 2, dc);
    Draw_Line_Both_Ways(xr + 1, y0 - 1, xr + 1, yb + 2, dc);
    gs->section_style = saved_method;
    return drawn;
}
