/*
 * Paints one model panel in a fixed sequence of steps that share the pixel origin (K, J), the size
 * (W, H) and the two scales. Block corners and grid points become pixels first, then come the
 * axes, the colour bar, a first frame, the fill, and the axes and frame again, with water and
 * electrodes on top. The order matters because later drawing covers earlier drawing and the flood
 * fills stop at lines already drawn. Brushes and pens are borrowed from the graphics settings,
 * which also receive the label mode and the probe colour. The two formatting functions build the
 * text for the title and the colour bar.
 */
#include "plot/section_painter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/draw.h"
#include "plot/contour_fill.h"
#include "shell/colour_table.h"
#include "shell/graphics_settings.h"
#include "shell/numeric.h"
#include "shell/plot_primitives.h"

namespace {

// Pixel of a coordinate: the single-precision product formed in double precision.
int Pixel_Of(double value) { return Round_To_Int(static_cast<float>(value)); }

void Tick(Draw_Context* dc, int x1, int y1, int x2, int y2) { Draw_Line_Both_Ways(x1, y1, x2, y2, dc); }

int Text_Length(const char* text) { return static_cast<int>(std::strlen(text)); }

int Text_Width(Draw_Context* dc, const char* text)
{
    // The width is measured with the font now selected in dc, so a result holds only until another
    // font is selected.
    Text_Size size;
    Get_Text_Extent(dc, text, Text_Length(text), &size);
    return size.width;
}

// Axis label of value v: 1 decimal beyond 100000 in absolute value, else the
// decimals that the unit spacing calls for (the same for every label of an axis).
int Axis_Label(char* text, float value, float unit_spacing)
{
    // The decimals depend on the spacing and not on the value, which keeps the labels of an axis
    // alike. The result is used by the caller as the number of characters written; text must have
    // room for the label, as no size is passed on.
    const int decimals = std::fabs(value) > 100000.0f ? 1 : Choose_Label_Decimals(unit_spacing);
    return Format_Label_Value(text, value, decimals);
}

// Pixel positions of the plot grid points, indexed like grid_x and grid_z with the row running
// fastest.
struct Pixels {
    std::vector<int> x, y;
};

// The step (a multiple of base) between the labelled colour-bar boxes at
// which no label runs into the next one: label i starts at start[i] and is
// width[i] wide; a gap of at least gap pixels stays between them.
int Bar_Label_Step(const std::vector<int>& start, const std::vector<int>& width, int base, int gap)
{
    const int n = static_cast<int>(start.size());
    // base must be positive, or the step would not grow. With starts 10, 46, 82, 118, widths of
    // 60, gap 5 and base 2, 10 + 60 + 5 = 75 is not beyond 82, so 2 is returned. With widths of 80
    // the sum is 95, the step becomes 4, no pair is left to compare, and only the first box keeps
    // its label.
    for (int step = base;; step += base) {
        bool clear = true;
        for (int i = 0; i + step < n && clear; i += step)
            clear = start[i] + width[i] + gap <= start[i + step];
        if (clear || step >= n)
            return step;
    }
}

}  // namespace

void Format_Iteration_Title(char* text, int size, int iteration, float misfit, int absolute_error,
                            int plain_error)
{
    // A misfit handed in as a fraction becomes a percentage here: 0.0523 gives 5.23 and prints
    // with two decimals, 0.123 gives 12.3 and prints with one.
    const double v = plain_error == 1 ? misfit : 100.0 * misfit;
    // The test uses the unrounded value, so 9.996 still takes two decimals and prints as 10.00.
    const bool small = v < 10.0;
    const char* format;
    if (absolute_error == 1)
        format = plain_error == 1 ? (small ? "Iteration %d - Abs. Error %.2f" : "Iteration %d - Abs. Error %.1f")
                                  : (small ? "Iteration %d - Abs. Error %.2f%%" : "Iteration %d - Abs. Error %.1f%%");
    else
        format = plain_error == 1 ? (small ? "Iteration %d - RMS Error %.2f" : "Iteration %d - RMS Error %.1f")
                                  : (small ? "Iteration %d - RMS Error %.2f%%" : "Iteration %d - RMS Error %.1f%%");
    std::snprintf(text, static_cast<size_t>(size), format, iteration, v);
}

void Format_Colour_Bar_Label(char* text, int size, float value, int* shift)
{
    // Each later test overrides the earlier ones.
    const float a = std::fabs(value);
    // One decimal remains for sizes from 1 up to, but not including, 100.
    const char* format = "%.1f";
    *shift = 0;
    if (a >= 100.0f)
        format = "%.0f";
    if (a < 1.0f)
        format = "%.2f";
    if (a < 0.1f)
        format = "%.3f";
    // Zero is kept out of this test and the next, so it prints as 0.000 with no shift. A value of
    // 0.005 passes this one and prints as 0.0050, moved one character left because the text is
    // longer.
    if (a < 0.01f && value != 0.0f) {
        format = "%.4f";
        *shift = 1;
    }
    if (a < 0.001f && value != 0.0f) {
        format = "%.5f";
        *shift = 2;
    }
    std::snprintf(text, static_cast<size_t>(size), format, static_cast<double>(value));
}

// K and J are the pixel column and row of the axes' origin, W and H the signed extents from there,
// so J + H is the far edge even after a flip. The steps below change J, H and sz, and code after a
// step relies on the changed values.
int Draw_Model_Section(Graphics_Settings_Record* gs, const Section_Panel* p, Draw_Context* dc, int* top_out,
                       int* bottom_out)
{
    // This return and the one after a failed allocation leave *top_out and *bottom_out unwritten,
    // so a caller can't read them after such a 0 unless it set them itself.
    if (!dc || !p)
        return 0;
    const int old_fill = Set_Poly_Fill_Mode(dc, FILL_WINDING);
    // One operand is widened before the product so that a large grid doesn't overflow 32 bits.
    const int64_t points = static_cast<int64_t>(p->rows) * p->columns;
    Pixels px;
    try {
        // Only the first points entries are filled later, by point_pixels; the rest stay zero.
        px.x.assign(static_cast<size_t>(16 * points + 16), 0);
        px.y.assign(static_cast<size_t>(16 * points + 16), 0);
    } catch (...) {
        // The caller's fill mode is put back on this path too, as at the normal end.
        Set_Poly_Fill_Mode(dc, old_fill);
        return 0;
    }
    Text_Metrics tm;
    Get_Text_Metrics(dc, &tm);
    // The fallbacks keep a usable layout when the metrics come back as zero, since offsets, gaps
    // and label rows are multiples of cw and ch.
    const int cw = tm.ave_char_width > 0 ? tm.ave_char_width : 8;
    const int ch = tm.height > 0 ? tm.height : 16;
    Draw_Object** brushes = gs->colour_brushes;
    Draw_Object** pens = gs->colour_pens;
    Select_Object(dc, Get_Stock_Object(STOCK_BLACK_PEN));

    const double xmin = p->extents[0], xmax = p->extents[1], zmin = p->extents[2], zmax = p->extents[3];
    double sx = p->x_scale, sz = p->z_scale;
    int K = p->left, J = p->top;
    // Extents of 0 to 20 at 30 pixels per unit give W = 600. The subtraction is done in double
    // precision, before the rounding in Pixel_Of.
    int W = Pixel_Of((xmax - xmin) * sx);
    int H = Pixel_Of((zmax - zmin) * sz);
    *top_out = J;
    *bottom_out = J + H;

    const bool blocks = p->block_display != 0;
    // The ground line is taken from the block corners, so water can be drawn over contour bands as
    // well, provided the corners are handed in.
    const bool water = p->vertical && p->water_layer_type > 0 && p->block_x && p->block_z;
    const int64_t corners = 4 * points;
    // Step 3: block corners, pulled one pixel inside the extremes so that
    // block outlines stay inside the frame.
    std::vector<int> bx, by;
    std::vector<Draw_Point> ground;
    int water_row = J;
    if ((blocks || water) && p->block_x && p->block_z) {
        bx.resize(static_cast<size_t>(corners));
        by.resize(static_cast<size_t>(corners));
        int cmin = 0, cmax = 0, rmin = 0, rmax = 0;
        for (int64_t k = 0; k < corners; ++k) {
            bx[k] = K + Pixel_Of((p->block_x[k] - xmin) * sx);
            by[k] = J + Pixel_Of((p->block_z[k] - zmin) * sz);
            if (k == 0 || bx[k] < cmin) cmin = bx[k];
            if (k == 0 || bx[k] > cmax) cmax = bx[k];
            if (k == 0 || by[k] < rmin) rmin = by[k];
            if (k == 0 || by[k] > rmax) rmax = by[k];
        }
        // The extremes must be complete before this second pass. With columns from 100 to 700,
        // corners at 100 move to 101 and those at 700 to 699, while inner corners stay put.
        for (int64_t k = 0; k < corners; ++k) {
            if (bx[k] <= cmin) bx[k] = cmin + 1;
            if (bx[k] >= cmax) bx[k] = cmax - 1;
            if (by[k] <= rmin) by[k] = rmin + 1;
            if (by[k] >= rmax) by[k] = rmax - 1;
        }
        if (water) {
            // The ground line starts at corner 0 of the first block and goes on through corner 3
            // of each block in the first row, which gives columns + 1 points. This relies on
            // blocks being stored along the row.
            ground.push_back(Draw_Point{bx[0], by[0]});
            for (int i = 0; i < p->columns; ++i)
                ground.push_back(Draw_Point{bx[4 * i + 3], by[4 * i + 3]});
            // The panel's top has elevation -zmin. With zmin = -5, a water elevation of 3 and 10
            // pixels per unit, the surface lies (5 - 3) * 10 = 20 rows below J.
            water_row = J + Pixel_Of((-zmin - p->water_elevation) * sz);
            // With this flag at 0, a surface higher than the panel is drawn along its top row.
            if (p->electrodes_above_water == 0 && water_row < J)
                water_row = J;
        }
    }
    // Step 4: grid pixels and frame extents.
    int frame_left = K, frame_top = J, frame_right = K + W, frame_bottom = J + H;
    // J and sz are captured by reference, so calling this again after the flip below gives the
    // mirrored rows.
    auto point_pixels = [&]() {
        for (int64_t k = 0; k < points; ++k) {
            px.x[k] = K + Pixel_Of((p->grid_x[k] - xmin) * sx);
            px.y[k] = J + Pixel_Of((p->grid_z[k] - zmin) * sz);
        }
    };
    if (!blocks && points > 0) {
        point_pixels();
        // With rows running fastest, the first point is the top left corner of the grid and the
        // last one the bottom right.
        frame_left = px.x[0];
        frame_top = px.y[0];
        frame_right = px.x[points - 1];
        frame_bottom = px.y[points - 1];
        // Step 5: sections with topography take the extremes of all points.
        if (p->elevation_axis && gs->section_style < 2) {
            for (int64_t k = 0; k < points; ++k) {
                frame_left = std::min(frame_left, px.x[k]);
                frame_right = std::max(frame_right, px.x[k]);
                frame_top = std::min(frame_top, px.y[k]);
                frame_bottom = std::max(frame_bottom, px.y[k]);
            }
            // The height is measured again from the lowest point, so the vertical axis, the colour
            // bar and the returned value follow the topography.
            H = frame_bottom - J;
        }
    } else if (blocks && !bx.empty()) {
        // The block corners' extremes (the grid points do not exist here).
        frame_left = *std::min_element(bx.begin(), bx.end()) - 1;
        frame_right = *std::max_element(bx.begin(), bx.end()) + 1;
        frame_top = *std::min_element(by.begin(), by.end()) - 1;
        frame_bottom = *std::max_element(by.begin(), by.end()) + 1;
    }
    // Step 6: a flipped layer grows upward from its bottom edge.
    const bool flipped = !p->vertical && p->flip == 1;
    if (flipped) {
        // With J = 100 and H = 200 the origin moves to row 300 and H becomes -200, so J + H is
        // 100, the upper edge. The frame limits were taken before this and still bound the same
        // rows.
        J = J + H;
        sz = -sz;
        H = -H;
        if (!blocks)
            point_pixels();
        else
            for (int64_t k = 0; k < corners && !bx.empty(); ++k)
                by[k] = J + Pixel_Of((p->block_z[k] - zmin) * sz);
    }

    // Step 7: the horizontal axis along row J. The boxes of its labels are
    // kept: a label of the vertical axis that would run into one of them
    // (at the panel's corner) is left out.
    char text[512];
    std::vector<Draw_Rect> x_label_boxes;
    auto clear_of_x_labels = [&](int left, int top, int right, int bottom) {
        // Boxes that only share an edge don't count as overlapping.
        for (const Draw_Rect& r : x_label_boxes)
            if (left < r.right && r.left < right && top < r.bottom && r.top < bottom)
                return false;
        return true;
    };
    // The row for a vertical-axis label first wanted at top: there, or just
    // past the horizontal-axis labels it would touch (below them, or above
    // them on a flipped layer; at the corner, still beside its tick); -1
    // when none is clear.
    auto y_label_row = [&](int left, int top, int right) {
        if (clear_of_x_labels(left, top, right, top + ch))
            return top;
        int below = top, above = top;
        for (const Draw_Rect& r : x_label_boxes)
            if (left < r.right && r.left < right && top < r.bottom && r.top < top + ch) {
                // With ch = 16, a label wanted at row 95 and a box over rows 80 to 96, the row
                // below is 97.
                below = std::max(below, r.bottom + 1);
                above = std::min(above, r.top - ch - 1);
            }
        // A shift is accepted up to ch / 2 + 2 rows, 10 in that example, so 95 to 97 passes. The
        // new place is tested again because it may run into another box.
        if (below - top <= ch / 2 + 2 && clear_of_x_labels(left, below, right, below + ch))
            return below;
        if (top - above <= ch / 2 + 2 && clear_of_x_labels(left, above, right, above + ch))
            return above;
        return -1;
    };
    Draw_Line_Both_Ways(K, J, K + W - 1, J, dc);
    {
        const bool yz = p->vertical && p->yz_section;
        const int count = yz ? p->y_tick_count : p->five_ticks ? 5 : p->x_tick_count;
        // Up to 20 ticks, every odd one may carry a label; beyond that every fourth, starting with
        // j = 3, 7, 11.
        const int mask = count <= 20 ? 1 : 3;
        // Ticks point away from the panel: upward from the top edge, downward when J is the bottom
        // edge of a flipped layer.
        const int up = flipped ? 1 : -1;
        int previous_start = 0, previous_end = 0, labels_end = K + W;
        for (int j = 1; j <= count; ++j) {
            int col;
            float label;
            if (yz) {
                // The three cases measure from different origins: y ticks from the first tick,
                // five-tick positions from the panel's left edge, the others from xmin. Labels are
                // in metres: tick 5 at a spacing of 2 with origin 100 reads 110.
                col = K + Pixel_Of((p->y_ticks[j - 1] - p->y_ticks[0]) * sx);
                label = p->y_ticks[j - 1] * p->unit_spacing + p->y_origin;
            } else if (p->five_ticks) {
                col = K + Pixel_Of(p->x_ticks[j - 1] * sx);
                label = p->x_ticks[j - 1] * p->unit_spacing + p->x_origin;
            } else {
                col = K + Pixel_Of((p->x_ticks[j - 1] - xmin) * sx);
                label = p->x_ticks[j - 1] * p->unit_spacing + p->x_origin;
            }
            const bool candidate = p->five_ticks || (j & mask) == mask;
            Tick(dc, col, J, col, J + up * (candidate ? 4 : 3));
            if (!candidate)
                continue;
            int n = Axis_Label(text, label, p->unit_spacing);
            int width = n * cw;
            int start = col - width / 2;
            // The text as drawn may be wider than its characters' average:
            // a label that would touch the one before it is left out.
            const int drawn = Text_Width(dc, text);
            start = col - drawn / 2;
            // Two conditions must hold after the first tick: the starts lie further apart than the
            // estimated width plus two characters, and the measured text clears the end of the
            // previous label. With cw = 8 and four characters, the starts must differ by more than
            // 48 pixels.
            if (j == 1 || (width + 2 * cw < start - previous_start && start >= previous_end + cw / 2)) {
                int row = J - ch - 4;
                if (flipped)
                    row = yz || p->five_ticks ? J + 5 : J + 2 * p->font_bold + 5;
                Text_Out(dc, start, row, text);
                x_label_boxes.push_back(Draw_Rect{start, row, start + drawn, row + ch});
                previous_start = start;
                previous_end = start + drawn;
                // Labels of a flipped layer stand below J, while the axis name is on the row above
                // it, so they can't collide with the name.
                if (!flipped)
                    labels_end = std::max(labels_end, previous_end);
            }
        }
        // The axis name beyond the panel and beyond the last label on its row.
        Text_Out(dc, std::max(K + W + cw / 2, labels_end + cw / 2), J - ch - 4, yz ? "y" : "x");
    }

    // Step 8: the vertical axis along column K.
    if (p->vertical && p->elevation_axis) {
        // Two text rows up, so the word ends where the row of horizontal labels begins.
        Text_Out(dc, K - 5 * cw, J - 2 * ch - 4, "Elev.");
        // Ticks at round elevations as the survey gives them.
        const float e_top = static_cast<float>(-zmin) + p->elevation_offset,
                    e_bottom = static_cast<float>(-zmax) + p->elevation_offset;
        const float step = Choose_Tick_Interval(e_top, e_bottom);
        // Elevations run upward from the first multiple of step at or above the bottom. From 82 to
        // 105 with step 5 they are 85, 90, 95, 100 and 105, as count is 4; the tick at 105 falls
        // on row J and is skipped below.
        float e = step * std::ceil(e_bottom / step);
        const int count = Round_To_Int(Floor_Float((e_top - e_bottom) / step));
        int previous_row = 0;
        for (int k = 0; k <= count; ++k, e += step) {
            const int row = J + Pixel_Of((e_top - e) * sz);
            if (row <= J)
                continue;
            Tick(dc, K, row, K - 2, row);
            // The axis line is lengthened when a tick falls below the panel's nominal height.
            if (row > J + H)
                Draw_Line_Both_Ways(K, J + H, K, row, dc);
            if (std::abs(row - previous_row) > ch) {
                Axis_Label(text, e * p->unit_spacing, p->unit_spacing);
                const int w = Text_Width(dc, text);
                const int top = y_label_row(K - w - 7, row - ch / 2 - 2, K - 7);
                if (top >= 0) {
                    Text_Out(dc, K - w - 7, top, text);
                    // Updated only when a label was drawn, so one left out at the corner doesn't
                    // suppress its neighbour.
                    previous_row = row;
                }
            }
        }
    } else if (p->vertical) {
        int previous = 0;
        for (int i = 1; i <= p->rows; ++i) {
            int row;
            float z;
            if (blocks) {
                // This is corner 0 of the first block in row i. The row is worked out from block_z
                // and not taken from by, whose extremes were pulled inward.
                const int64_t k = 4 * static_cast<int64_t>(i - 1) * p->columns;
                z = p->block_z[k];
                row = J + Pixel_Of((z - zmin) * sz);
            } else {
                z = p->grid_z[i - 1];
                row = px.y[i - 1];
            }
            Tick(dc, K, row, K - 2, row);
            const int label_row = row - ch / 2 - 2;
            // Rows only have to grow here, since depth runs down the page. The comparison uses the
            // row at which the last label was really drawn, including any shift from y_label_row.
            if (label_row - previous > ch) {
                Tick(dc, K, row, K - 4, row);
                Axis_Label(text, z * p->unit_spacing, p->unit_spacing);
                const int w = Text_Width(dc, text);
                const int top = y_label_row(K - cw / 2 - w - 2, label_row, K - cw / 2 - 2);
                if (top >= 0) {
                    Text_Out(dc, K - cw / 2 - w - 2, top, text);
                    previous = top;
                }
            }
        }
        Text_Out(dc, K - cw / 2, J + H + 2, "z");
    } else {
        const int count = p->five_ticks ? 5 : p->y_tick_count;
        int previous = 0, last_row = J;
        for (int j = 1; j <= count; ++j) {
            const int row = p->five_ticks ? J + Pixel_Of(p->y_ticks[j - 1] * sz)
                                          : J + Pixel_Of((p->y_ticks[j - 1] - zmin) * sz);
            const float label = p->y_ticks[j - 1] * p->unit_spacing + p->y_origin;
            last_row = row;
            const bool candidate = p->five_ticks || (j & 1) == 1;
            Tick(dc, K, row, K - 2, row);
            if (!candidate)
                continue;
            const int label_row = row - ch / 2 - 2;
            // The absolute difference is needed because the rows run upward on a flipped layer.
            if (std::abs(label_row - previous) > ch) {
                Tick(dc, K, row, K - 4, row);
                Axis_Label(text, label, p->unit_spacing);
                const int w = Text_Width(dc, text);
                const int top = y_label_row(K - cw / 2 - w - 2, label_row, K - cw / 2 - 2);
                if (top >= 0) {
                    Text_Out(dc, K - cw / 2 - w - 2, top, text);
                    previous = top;
                }
            }
        }
        if (flipped)
            Text_Out(dc, K - cw / 2 + 1, std::min(J + H, last_row) - ch - ch / 2, "y");
        else
            Text_Out(dc, K - cw / 2 + 1, std::max(J + H, last_row) + 2, "y");
    }
    Draw_Line_Both_Ways(K, J, K, J + H - 1, dc);

    // Step 9: colour bar, legend, unit spacings and title.
    if (p->title_mode == 1 || p->title_mode == 2) {
        // On a flipped layer J is already the lower edge; otherwise that edge is J + H.
        int bar = flipped ? (J - 2) + ch + ch / 2 : (J + H) + ch + ch / 2;
        if (p->elevation_axis)
            bar += ch / 2;
        const int nc = p->contour_count;
        // The bar fits the page: on a narrow one the boxes (25 pixels wide)
        // move closer together.
        int pitch = std::max(36, 4 * cw + 4), box = 24;
        const int page = p->page_width > 0 ? p->page_width : Image_Width(dc);
        // With 17 contours and a pitch of 36 the bar would end at 10 + 18 * 36 = 658. On a page
        // 400 pixels wide the pitch becomes 380 / 18 = 21 and the boxes 18 wide. The pitch stops
        // at 15, so a still narrower page doesn't shrink the bar further.
        if (page > 0 && 10 + (nc + 1) * pitch > page - 10) {
            pitch = std::max(15, (page - 20) / (nc + 1));
            box = std::min(24, pitch - 3);
        }
        // Every other box is labelled, or fewer when wide labels would run
        // into each other.
        std::vector<int> starts, widths;
        std::vector<std::string> labels;
        for (int k = 1; k <= nc; ++k) {
            int shift = 0;
            Format_Colour_Bar_Label(text, sizeof text, p->contours[k - 1], &shift);
            labels.emplace_back(text);
            // A label starts half a pitch into its box and so runs under the gap to the next one,
            // where its contour value separates two colours.
            starts.push_back(10 + (k - 1) * pitch + pitch / 2 - shift * cw);
            widths.push_back(Text_Width(dc, text));
        }
        const int step = Bar_Label_Step(starts, widths, 2, cw / 2 + 1);
        // There is one more box than contour values, because nc values bound nc + 1 bands. The
        // last box has no label, and the k <= nc test also keeps the index inside labels.
        for (int k = 1; k <= nc + 1; ++k) {
            const int x0 = 10 + (k - 1) * pitch;
            Select_Object(dc, brushes[k - 1]);
            Rectangle(dc, x0, bar, x0 + box + 1, bar + 10 + 1);
            Select_Object(dc, Get_Stock_Object(STOCK_BLACK_BRUSH));
            if ((k - 1) % step == 0 && k <= nc)
                Text_Out(dc, starts[k - 1], bar + 11, labels[k - 1].c_str());
        }
        // The legend and the spacing line stand below the labels' full height.
        const int centre = (10 + (10 + (nc + 1) * pitch)) / 2;
        Text_Out(dc, centre - Text_Width(dc, p->legend) / 2, bar + ch + 12, p->legend);
        char title[256];
        Format_Iteration_Title(title, sizeof title, p->iteration, p->misfit, p->absolute_error, p->plain_error);
        if (p->title_mode == 1) {
            // Both spacings must pass a threshold: 20 and 5 give two decimals, not one.
            const char* form = p->unit_spacing > 10 && p->unit_spacing_y > 10
                                   ? "X Unit Electrode Spacing %.1fm.  Y Unit Electrode Spacing %.1fm.    "
                               : p->unit_spacing > 1 && p->unit_spacing_y > 1
                                   ? "X Unit Electrode Spacing %.2fm.  Y Unit Electrode Spacing %.2fm.    "
                                   : "X Unit Electrode Spacing %.3fm.  Y Unit Electrode Spacing %.3fm.    ";
            std::snprintf(text, sizeof text, form, static_cast<double>(p->unit_spacing),
                          static_cast<double>(p->unit_spacing_y));
            // The title is cut to the room left in text, with one character kept for the
            // terminator.
            std::strncat(text, title, sizeof text - std::strlen(text) - 1);
            Text_Out(dc, 2 * cw, bar + 2 * ch + 12, text);
        } else if (page > 0 && (nc + 1) * pitch + 10 + Text_Width(dc, title) > page) {
            Text_Out(dc, 2 * cw, bar + 2 * ch + 12, title);   // no room beside the bar: below the legend
        } else {
            Text_Out(dc, (nc + 1) * pitch + 10, bar + ch + 12, title);
        }
    }

    // Step 10: the frame before the fill.
    auto frame = [&]() {
        // The frame is drawn twice: before the fills, to bound them, and afterwards, because they
        // can paint over it. From section style 2 on, only the brush is selected.
        Select_Object(dc, brushes[19]);
        if (gs->section_style >= 2)
            return;
        // Two nested outlines one pixel apart make a frame two pixels thick.
        for (int d = 0; d <= 1; ++d) {
            Draw_Point box[5] = {{frame_left - d, frame_top - d}, {frame_right + d, frame_top - d},
                                 {frame_right + d, frame_bottom + d}, {frame_left - d, frame_bottom + d},
                                 {frame_left - d, frame_top - d}};
            Polyline(dc, box, 5);
        }
        if (p->elevation_axis && !blocks && points > 0) {
            std::vector<Draw_Point> line;
            auto at = [&](int r, int c) { return static_cast<size_t>((c - 1) * p->rows + (r - 1)); };
            // With topography the grid isn't a rectangle, so its first and last rows and columns
            // are traced as well.
            for (int r : {1, p->rows}) {
                line.clear();
                for (int c = 1; c <= p->columns; ++c)
                    line.push_back(Draw_Point{px.x[at(r, c)], px.y[at(r, c)]});
                Polyline(dc, line.data(), static_cast<int>(line.size()));
            }
            for (int c : {1, p->columns}) {
                line.clear();
                for (int r = 1; r <= p->rows; ++r)
                    line.push_back(Draw_Point{px.x[at(r, c)], px.y[at(r, c)]});
                Polyline(dc, line.data(), static_cast<int>(line.size()));
            }
        }
    };
    frame();

    // Step 11: the black-and-white pre-fill.
    if (p->colour_scheme == 2) {
        Select_Object(dc, brushes[21]);
        // The fill spreads from the panel's centre until it meets the border colour, so it has to
        // follow the first frame() call. J + H / 2 is the centre for a negative H too.
        Flood_Fill(dc, K + W / 2, J + H / 2, gs->fill_border_colour, FLOOD_BORDER);
        gs->probe_colour = Get_Pixel(dc, K + W / 2, J + H / 2);
    }
    gs->section_label_mode = p->colour_scheme == 2 || p->colour_scheme == 3 ? 2 : 1;

    // Step 12: the bands.
    const int nc = p->contour_count;
    if (!blocks) {
        // A grid with a single row or column has no cells, and nothing is filled.
        for (int i = 1; i < p->rows; ++i)
            for (int j = 1; j < p->columns; ++j) {
                // Two index functions are needed because positions are stored with the row fastest
                // and values with the column fastest; swapping them would mix up the cell's
                // corners.
                auto xy = [&](int r, int c) { return static_cast<size_t>((c - 1) * p->rows + (r - 1)); };
                auto vi = [&](int r, int c) { return static_cast<size_t>((r - 1) * p->columns + (c - 1)); };
                const size_t q[4] = {xy(i, j), xy(i + 1, j), xy(i, j + 1), xy(i + 1, j + 1)};
                const float v[4] = {p->values[vi(i, j)], p->values[vi(i + 1, j)], p->values[vi(i, j + 1)],
                                    p->values[vi(i + 1, j + 1)]};
                const int cx = Round_Double_To_Int((px.x[q[0]] + px.x[q[1]] + px.x[q[2]] + px.x[q[3]]) / 4.0);
                const int cy = Round_Double_To_Int((px.y[q[0]] + px.y[q[1]] + px.y[q[2]] + px.y[q[3]]) / 4.0);
                // Corner values 1, 2, 3 and 4 give a centre value of 2.5. Each triangle joins one
                // side of the cell to this centre, so the four cover the cell without overlap and
                // neighbouring cells share the same two corners along a side.
                const float cv = static_cast<float>((static_cast<double>(v[0]) + v[1] + v[2] + v[3]) / 4.0);
                // Q1-Q3-centre, Q1-Q2-centre, Q3-Q4-centre, Q2-Q4-centre.
                const int tri[4][2] = {{0, 2}, {0, 1}, {2, 3}, {1, 3}};
                for (const auto& t : tri) {
                    const int x[3] = {px.x[q[t[0]]], px.x[q[t[1]]], cx};
                    const int y[3] = {px.y[q[t[0]]], px.y[q[t[1]]], cy};
                    const float tv[3] = {v[t[0]], v[t[1]], cv};
                    Fill_Contour_Triangle(nc, x, y, tv, p->contours, dc, brushes, pens);
                }
            }
    } else if (!bx.empty()) {
        // For blocks the reported rows come from the corners, widened by half a text line, and
        // replace the values set at the start.
        int rmin = by[0], rmax = by[0];
        for (int64_t k = 0; k < corners; ++k) {
            rmin = std::min(rmin, by[k]);
            rmax = std::max(rmax, by[k]);
        }
        *top_out = rmin - ch / 2;
        *bottom_out = rmax + ch / 2;
        for (int64_t b = 0; b < points; ++b) {
            const int band = Contour_Band(p->values[b], nc, p->contours);
            const bool fade = gs->fade_low_resolution && p->resolution;
            if (fade) {
                Select_Faded_Colour(gs, band, p->resolution[b], dc);
            } else {
                Select_Object(dc, brushes[band]);
                // In scheme 2 every block is outlined with the same pen; in the others the outline
                // uses the pen of the block's own band.
                Select_Object(dc, p->colour_scheme == 2 ? pens[24] : pens[band]);
            }
            Draw_Point quad[4];
            for (int c = 0; c < 4; ++c)
                quad[c] = Draw_Point{bx[4 * b + c], by[4 * b + c]};
            Polygon(dc, quad, 4);
            if (fade) {
                // Pen 24 is selected before the faded colour is deleted, and each
                // Select_Faded_Colour is paired with one delete around a single polygon.
                Select_Object(dc, pens[24]);
                Delete_Faded_Colour(gs);
            }
        }
        Select_Object(dc, pens[24]);
        Draw_Line_Both_Ways(K, J, K + W - 1, J, dc);
    }

    // Step 13: axes and frame drawn again over the fill.
    Select_Object(dc, Get_Stock_Object(STOCK_BLACK_BRUSH));
    Select_Object(dc, Get_Stock_Object(STOCK_BLACK_PEN));
    Draw_Line_Both_Ways(K, J, K + W - 1, J, dc);
    Draw_Line_Both_Ways(K, J, K, J + H - 1, dc);
    frame();

    // Step 14: the water layer.
    if (water && !ground.empty()) {
        Select_Object(dc, pens[19]);
        Polyline(dc, ground.data(), static_cast<int>(ground.size()));
        const int r = water_row;
        // Here the surface line and the two end lines close a region with the ground line, and the
        // flood fill starts in mid-panel one row below the surface. The lines must be complete
        // first, or the colour would run out of the region.
        if (p->electrodes_above_water == 0) {
            Draw_Line_Both_Ways(K, r, K + W - 1, r, dc);
            Draw_Line_Both_Ways(K, r, ground.front().x, ground.front().y, dc);
            Draw_Line_Both_Ways(K + W - 1, r, ground.back().x, ground.back().y, dc);
            Select_Object(dc, brushes[3]);
            Flood_Fill(dc, (2 * K + W - 1) / 2, r + 1, gs->fill_border_colour, FLOOD_BORDER);
        } else {
            Select_Object(dc, brushes[3]);
            Select_Object(dc, pens[3]);
            // Otherwise water fills only the stretches where the ground lies below the surface,
            // one polygon per segment. Rows grow downward, so ya >= r means under water; a segment
            // with both ends above gets nothing.
            for (size_t s = 0; s + 1 < ground.size(); ++s) {
                const int xa = ground[s].x, ya = ground[s].y, xb = ground[s + 1].x, yb = ground[s + 1].y;
                if (ya >= r && yb >= r) {
                    Draw_Point q[4] = {{xa, r}, {xa, ya}, {xb, yb}, {xb, r}};
                    Polygon(dc, q, 4);
                } else if (ya >= r && yb < r) {
                    // The side is cut where the ground crosses the surface. From (100, 220) to
                    // (140, 180) with r = 200 this is 100 + 20 * 40 / 40 = 120. The divisor can't
                    // be zero, as one end is strictly above r and the other is not.
                    Draw_Point q[3] = {{xa, ya}, {xa + Round_Double_To_Int(static_cast<double>(ya - r) * (xb - xa) / (ya - yb)), r},
                                       {xa, r}};
                    Polygon(dc, q, 3);
                } else if (ya < r && yb >= r) {
                    Draw_Point q[3] = {{xa + Round_Double_To_Int(static_cast<double>(r - ya) * (xb - xa) / (yb - ya)), r},
                                       {xb, yb}, {xb, r}};
                    Polygon(dc, q, 3);
                }
            }
            // The polygons were outlined with pen 3, so the ground line is drawn once more on top.
            Select_Object(dc, pens[19]);
            Polyline(dc, ground.data(), static_cast<int>(ground.size()));
        }
    }

    // Step 15: electrodes at the horizontal scale, y counted from row J:
    // upward from the lower edge of a flipped layer, downward from the upper
    // edge of one drawn unflipped, as the model's own rows run.
    if (p->show_electrodes == 1 && p->electrode_x && p->electrode_y) {
        Select_Object(dc, brushes[19]);
        Select_Object(dc, pens[19]);
        std::vector<Draw_Point> marks(static_cast<size_t>(p->electrode_count));
        const int down = flipped ? -1 : 1;
        for (int64_t e = 0; e < p->electrode_count; ++e) {
            marks[e] = Draw_Point{K + Pixel_Of((p->electrode_x[e] - xmin) * sx),
                                  J + down * Pixel_Of((p->electrode_y[e] - zmin) * sx)};
            if (p->x_scale < 20)
                Draw_Plus_Mark(marks[e].x, marks[e].y, dc);
            else
                Draw_Large_Plus_Mark(marks[e].x, marks[e].y, dc);
        }
        const int per_row = p->x_tick_count, rows = p->y_tick_count;
        // The links are drawn only when the electrodes suffice for the whole grid, which keeps the
        // indices below inside marks. The product is formed in 64 bits.
        if (p->show_grid_lines == 1 && rows > 1 && static_cast<int64_t>(per_row) * rows <= p->electrode_count)
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < per_row; ++c) {
                    const Draw_Point a = marks[static_cast<size_t>(r * per_row + c)];
                    // Each electrode is joined to the next in its row and to the one in the
                    // following row, so a link is drawn once; the last column and row have no such
                    // neighbour.
                    if (c + 1 < per_row) {
                        const Draw_Point b = marks[static_cast<size_t>(r * per_row + c + 1)];
                        Draw_Line_Both_Ways(a.x, a.y, b.x, b.y, dc);
                    }
                    if (r + 1 < rows) {
                        const Draw_Point b = marks[static_cast<size_t>((r + 1) * per_row + c)];
                        Draw_Line_Both_Ways(a.x, a.y, b.x, b.y, dc);
                    }
                }
    }

    // Step 16.
    Set_Poly_Fill_Mode(dc, old_fill);
    // Pen 19 and brush 18 stay selected in dc when the function returns.
    Select_Object(dc, pens[19]);
    Select_Object(dc, brushes[18]);
    return H;
}
