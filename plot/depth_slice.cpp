/*
 * Cuts a horizontal slice through an inversion model at a level the user picks, draws it as
 * coloured cells and writes the cell values to a text file. Display_Depth_Slices starts both
 * routes: a layer of model blocks, or, with topography, one level of a volume file. Each route
 * proposes a level, opens its dialog through the shared dialog_settings pointer, builds cells and
 * centres in unit spacings and passes them on in a Slice_Plan. Draw_And_List_Slice then asks for
 * contour values, works out the layout, calls Draw_Depth_Slice for resistivity and again for IP,
 * and writes the list. The cell arrays belong to the route and must last until that call returns.
 */
#include "plot/depth_slice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/draw.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "plot/contour_fill.h"
#include "plot/contour_values.h"
#include "shell/binary_io.h"
#include "shell/export_settings.h"
#include "shell/file_dialogs.h"
#include "shell/file_names.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/plot_primitives.h"
#include "shell/screen_bitmap.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

// Moves a level outside the range to just inside the nearer end, while a level equal to an end is
// kept. In 0..20 a value of 35 becomes 19.99999. Near 500 the small offset is lost in single
// precision, and the result is the end itself.
float Limit_Slice_Level(float value, float minimum, float maximum)
{
    if (value < minimum)
        value = minimum + 0.00001f;
    if (value > maximum)
        value = maximum - 0.00001f;
    return value;
}

namespace {

// The dialog procedures have no argument for the settings, so callers set this just before
// Dialog_Box and clear it right after. LayerSliceDiaProc uses it without a test.
Export_Settings_Record* dialog_settings = nullptr;

// Shows the allowed range and the proposed level, and on OK stores the typed level. Answers 1 for
// OK and 0 for Cancel through End_Dialog.
intptr_t LayerSliceDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t)
{
    Export_Settings_Record* es = dialog_settings;
    switch (message) {
    case MSG_INITDIALOG: {
        char text[128];
        std::snprintf(text, sizeof text, "%.2f to %.2f.", static_cast<double>(es->model_elev_min),
                      static_cast<double>(es->model_elev_max));
        Set_Dlg_Item_Text(dialog, 2230, text);
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(es->slice_elevation));
        Set_Dlg_Item_Text(dialog, 2232, text);
        Set_Dlg_Item_Focus(dialog, 2232);
        return 0;
    }
    case MSG_COMMAND:
        if (Low_Word(wparam) == ID_OK) {
            char text[35] = "";
            Get_Dlg_Item_Text(dialog, 2232, text, 35);
            char* end = nullptr;
            const double q = std::strtod(text, &end);
            // Text without a leading number leaves end at text, and strtod also accepts "inf" and
            // "nan". In these cases the proposed level stays and the dialog still closes with 1.
            if (end != text && std::isfinite(q))
                es->slice_elevation = Limit_Slice_Level(static_cast<float>(q), es->model_elev_min, es->model_elev_max);
            End_Dialog(dialog, 1);
            return 1;
        }
        if (Low_Word(wparam) == ID_CANCEL) {
            End_Dialog(dialog, 0);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

// Adds the range of ground elevations to the dialog and leaves everything else, OK and Cancel
// included, to LayerSliceDiaProc.
intptr_t DepthSliceDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam)
{
    if (message == MSG_INITDIALOG && dialog_settings) {
        char text[128];
        std::snprintf(text, sizeof text, "%.2f to %.2f.", static_cast<double>(dialog_settings->ground_elev_min),
                      static_cast<double>(dialog_settings->ground_elev_max));
        Set_Dlg_Item_Text(dialog, 2231, text);
    }
    return LayerSliceDiaProc(dialog, message, wparam, lparam);
}

// Counts the contours strictly below v, which must ascend. With 10, 20, 30 a value of 20 gets band
// 1 and 35 gets band 3, so the result runs from 0 to n and brushes and pens need n + 1 entries.
int Band_Of(float v, const float* contours, int n)
{
    int b = 0;
    while (b < n && contours[b] < v)
        ++b;
    return b;
}

// Saves room on crowded axes: 150 gets no decimals, 12.5 gets one unless the axis has more than 16
// grid lines, and 5 always gets one.
int Label_Decimals(float v, int ticks)
{
    const float a = std::fabs(v);
    if (a > 99.99f || (a > 9.999f && ticks > 16))
        return 0;
    return 1;
}

// Gives small boundaries more decimals so that they stay distinct: 250 prints as 250, 12.5 as
// 12.5, 0.5 as 0.50 and 0.05 as 0.050. The sign does not count.
const char* Bar_Format(float v)
{
    const float a = std::fabs(v);
    if (a >= 100)
        return "%.0f";
    if (a < 0.1f)
        return "%.3f";
    if (a < 1)
        return "%.2f";
    return "%.1f";
}

}  // namespace

// Draws one panel (cells, frame, axes and colour bar) and returns the frame's height in pixels,
// from which the caller places the title and a second panel.
int Draw_Depth_Slice(Graphics_Settings_Record* gs, const Depth_Slice_Panel* p, Draw_Context* dc)
{
    Text_Metrics tm;
    Get_Text_Metrics(dc, &tm);
    const int cw = tm.ave_char_width > 0 ? tm.ave_char_width : 8;
    const int ch = tm.height > 0 ? tm.height : 16;
    const double s = p->scale;
    const int K = p->left, J = p->top;
    // Cut to whole pixels, whereas px and py round. An extent of 100.6 pixels gives a width of 100
    // but puts the last grid line at 101.
    const int width = static_cast<int>((p->xmax - p->xmin) * s);
    const int height = static_cast<int>((p->ymax - p->ymin) * s);
    // Cells and ticks share one frame: measured from the slice's smallest x and y.
    auto px = [&](double x) { return K + Round_To_Int(static_cast<float>((x - p->xmin) * s)); };
    auto py = [&](double y) {
        const int d = Round_To_Int(static_cast<float>((y - p->ymin) * s));
        // Flipping mirrors y within the frame. With top 40 and height 100, a point 20 pixels from
        // ymin lands on row 60, or on row 120 when flipped.
        return p->flip ? J + height - d : J + d;
    };
    Draw_Object** brushes = gs->colour_brushes;
    Draw_Object** pens = gs->colour_pens;
    const int n = p->contour_count;
    auto double_frame = [&]() {
        Select_Object(dc, pens[24]);
        // Two nested frames, the second one pixel further out, so the inside of the panel is not
        // narrowed.
        for (int d = 0; d <= 1; ++d) {
            Draw_Line_Both_Ways(K - d, J - d, K + width + d, J - d, dc);
            Draw_Line_Both_Ways(K - d, J + height + d, K + width + d, J + height + d, dc);
            Draw_Line_Both_Ways(K - d, J - d, K - d, J + height + d, dc);
            Draw_Line_Both_Ways(K + width + d, J - d, K + width + d, J + height + d, dc);
        }
    };
    // Black and white: the panel is pre-filled from its centre up to the
    // frame, so that cells left out (above the display limit) keep the fill
    // colour, and the colour found there is remembered for the later fills.
    if (gs->colour_scheme == 2 && width > 2 && height > 2) {
        // The frame has to be there before the fill, as it is what the fill runs up to.
        double_frame();
        Select_Object(dc, brushes[21]);
        Flood_Fill(dc, K + width / 2, J + height / 2, gs->fill_border_colour, FLOOD_BORDER);
        // Read after the fill, so it is the colour as the device really shows it.
        gs->probe_colour = Get_Pixel(dc, K + width / 2, J + height / 2);
    }
    gs->section_label_mode = gs->colour_scheme == 2 || gs->colour_scheme == 3 ? 2 : 1;
    for (int64_t c = 0; c < p->count; ++c) {
        const Slice_Cell& cell = p->cells[c];
        const float v = p->ip ? cell.ip : cell.value;
        // A value equal to the limit is still drawn, and a limit of 0 switches the test off.
        if (p->limit != 0 && v > p->limit)
            continue;
        const int b = Band_Of(v, p->contours, n);
        Draw_Point pts[4];
        for (int k = 0; k < 4; ++k) {
            // Keeps each corner at least one pixel inside the frame, which also catches corners
            // rounded past the truncated width. std::clamp needs its low bound no higher than its
            // high one, so width and height must be at least 2.
            pts[k].x = std::clamp(px(cell.x[k]), K + 1, K + width - 1);
            pts[k].y = std::clamp(py(cell.y[k]), J + 1, J + height - 1);
        }
        Select_Object(dc, gs->colour_scheme == 2 ? pens[24] : pens[b]);
        Select_Object(dc, brushes[b]);
        Polygon(dc, pts, 4);
    }
    // Outside scheme 2 this is the first drawing of the frame.
    double_frame();
    // x ticks at the grid lines, labelled along the top (the bottom when flipped).
    char text[64];
    const int xaxis = p->flip ? J + height : J;
    // Far to the left, so that the first label always passes the overlap test.
    int previous_end = -1000000;
    for (int i = 0; i < p->ngridx; ++i) {
        const int x = px(p->grid_x[i]);
        // The one pixel of slack keeps grid lines that rounding has put just outside the frame.
        if (x < K - 1 || x > K + width + 1)
            continue;
        Draw_Line_Both_Ways(x, xaxis, x, p->flip ? xaxis + 4 : xaxis - 4, dc);
        // Grid positions count unit spacings from the origin: grid value 3 with spacing 5 and
        // origin 100 is labelled 115.
        const float value = static_cast<float>(p->grid_x[i]) * p->unit_spacing + p->origin_x;
        const int len = Format_Label_Value(text, value, Label_Decimals(value, p->ngridx));
        // Measured as drawn: a label that would touch the one before it is left out.
        Text_Size drawn;
        Get_Text_Extent(dc, text, len, &drawn);
        const int start = x - drawn.width / 2;
        // The tick has already been drawn, so only its label is dropped. previous_end then still
        // refers to the last label drawn, and the next one is measured against that.
        if (start < previous_end + cw)
            continue;
        Text_Out(dc, start, p->flip ? xaxis + 5 : J - ch - 4, text);
        previous_end = start + drawn.width;
    }
    // Normally one character right of the frame, but pushed further when the last label sticks out
    // past it.
    Text_Out(dc, std::max(K + width + cw, previous_end + cw), p->flip ? xaxis + 5 : J - ch - 4, "x");
    // y ticks, the odd ones labelled. The axis name stands beyond the last
    // tick (above a flipped slice below the page's title line); a label in
    // its row is left out.
    int last_row = -1000000, last_tick = J;
    // A first pass finds the last visible tick, because the row of the axis name must be known
    // before the labels that have to avoid it are drawn.
    for (int i = 0; i < p->ngridy; ++i) {
        const int y = py(p->grid_y[i]);
        if (y >= J - 1 && y <= J + height + 1)
            last_tick = y;
    }
    const int name_row = p->flip ? std::max(last_tick - ch - ch / 2, ch + 2) : last_tick + 3;
    for (int i = 0; i < p->ngridy; ++i) {
        const int y = py(p->grid_y[i]);
        if (y < J - 1 || y > J + height + 1)
            continue;
        last_tick = y;
        Draw_Line_Both_Ways(K, y, K - 4, y, dc);
        if (i % 2 == 0)
            continue;
        const float value = static_cast<float>(p->grid_y[i]) * p->unit_spacing + p->origin_y;
        Format_Label_Value(text, value, Label_Decimals(value, p->ngridy));
        const int row = y - ch / 2;
        // Two tests on rows of height ch: the label must lie more than ch away from the last one
        // drawn, and must not overlap the row of the axis name.
        if (std::abs(row - last_row) <= ch || (row < name_row + ch && name_row < row + ch))
            continue;
        Text_Size size;
        Get_Text_Extent(dc, text, static_cast<int>(std::strlen(text)), &size);
        Text_Out(dc, K - size.width - cw - 2, row, text);
        last_row = row;
    }
    Text_Out(dc, K - 2 * cw, name_row, "y");
    // The colour bar.
    const int bar = J + height + ch + ch / 2 + (p->flip ? ch / 2 : 0);
    // Boxes are 24 pixels wide with gaps of 8. There is one box more than there are contours,
    // since n values separate n + 1 bands.
    const int pitch = 32;
    for (int m = 0; m <= n; ++m) {
        Select_Object(dc, pens[24]);
        Select_Object(dc, brushes[m]);
        Rectangle(dc, K + pitch * m, bar, K + pitch * m + 24, bar + ch);
        Select_Object(dc, brushes[19]);
    }
    // Each boundary is labelled, or every second, third... one when the
    // labels are too wide for the boxes: none runs into the next.
    std::vector<std::string> labels(static_cast<size_t>(std::max(n, 0)));
    std::vector<int> widths(labels.size());
    for (int m = 0; m < n; ++m) {
        std::snprintf(text, sizeof text, Bar_Format(p->contours[m]), static_cast<double>(p->contours[m]));
        labels[m] = text;
        Text_Size size;
        Get_Text_Extent(dc, text, static_cast<int>(labels[m].size()), &size);
        widths[m] = size.width;
    }
    int step = 1;
    // Raises step until each shown label ends before the next one starts; once all are clear the
    // step is left alone and the loop ends. With labels 40 pixels wide and cw = 8 a label takes 45
    // pixels: step 1 offers 32 and fails, step 2 offers 64 and passes. If nothing fits, step
    // reaches n and only the first label is drawn.
    for (bool clear = false; !clear && step < n; step += clear ? 0 : 1) {
        clear = true;
        for (int m = 0; m + step < n && clear; m += step)
            clear = pitch * m + widths[m] + cw / 2 + 1 <= pitch * (m + step);
    }
    for (int m = 0; m < n; m += step)
        Text_Out(dc, K + pitch * m + pitch / 2, bar + ch + 1, labels[m].c_str());
    Text_Size size;
    Get_Text_Extent(dc, p->legend, static_cast<int>(std::strlen(p->legend)), &size);
    // Centred under the whole row of n + 1 boxes.
    Text_Out(dc, K + (pitch * (n + 1) - size.width) / 2, bar + 2 * ch + 2, p->legend);
    return height;
}

namespace {

// What the two kinds of slice hand to the drawing and the list.
struct Slice_Plan {
    // Borrowed from the caller's vectors, as is centre. The plan frees neither.
    const Slice_Cell* cells = nullptr;
    const float* centre = nullptr;      // x, y of each cell centre (unit spacings)
    int64_t count = 0;
    // In unit spacings like the cell corners; unit_spacing turns them into metres.
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    float vmin = 0, vmax = 0, ipmin = 0, ipmax = 0;
    float limit = 0, ip_limit = 0;      // display limits (0: none)
    float list_limit = 0;               // cells listed only below it (0: all)
    int ip = 0;
    int topography = 0;
    int number = 1;                     // slice (layer or level) number
    float label_depth = 0;              // metres: sets the decimals of the level
    int iteration = 1;
    float unit_spacing = 1;
};

// Contour values, layout, the resistivity (and IP) panels and the slice
// list. 0 when drawn and written, 1 otherwise.
int Draw_And_List_Slice(const Slice_Plan* plan, const Depth_Slice_Request* rq, Graphics_Settings_Record* gs,
                        System_Info_Record* si, Export_Settings_Record* es, Survey_Data* survey, Draw_Context* dc,
                        Window_Handle window)
{
    // Contour values (resistivity, then IP into a second list).
    float contours[Contour_Value_Capacity] = {}, ip_contours[Contour_Value_Capacity] = {};
    const int ip = plan->ip;
    const int64_t count = plan->count;
    const Slice_Cell* cells = plan->cells;
    const float* centre = plan->centre;
    const float xmin = plan->xmin, xmax = plan->xmax, ymin = plan->ymin, ymax = plan->ymax;
    // Both contour choices come before Clear_Window_To_Buffer, so cancelling either returns
    // without clearing the page or touching the slice file.
    const int nc = Select_Slice_Contour_Intervals(gs, si, 0, plan->vmin, plan->vmax, contours, gs->colour_scheme, window);
    if (nc < 1)
        return 1;
    int nip = 0;
    if (ip) {
        nip = Select_Slice_Contour_Intervals(gs, si, 1, plan->ipmin, plan->ipmax, ip_contours, gs->colour_scheme,
                                             window);
        if (nip < 1)
            return 1;
    }

    // Layout, in the display font of the sections (whatever a command drew
    // before); the fixed font is put back afterwards, as the section display does.
    Select_Object(dc, gs->colour_brushes[ARIAL_FONT]);
    // The destructor puts the fixed font back on every way out, including the returns after a
    // failed write.
    struct Restore_Font {
        Draw_Context* dc;
        Graphics_Settings_Record* gs;
        ~Restore_Font() { Select_Object(dc, gs->colour_brushes[SYSTEM_FIXED_FONT]); }
    } restore{dc, gs};
    Text_Metrics tm;
    Get_Text_Metrics(dc, &tm);
    const int cw = tm.ave_char_width > 0 ? tm.ave_char_width : 8;
    const int ch = tm.height > 0 ? tm.height : 16;
    int W = Image_Width(dc), H = Image_Height(dc);
    Draw_Rect client;
    // The window's client area takes precedence over the image size, which serves when there is no
    // window or the call fails.
    if (window && Get_Client_Rect(window, &client) == 0) {
        W = client.right - client.left;
        H = client.bottom - client.top;
    }
    const float ox = static_cast<float>(survey->xmin), oy = static_cast<float>(survey->ymin);
    const float us = plan->unit_spacing;
    // Finds the longest grid label in characters, at least 6, from the length snprintf returns. It
    // sets the left margin: 6 characters of 8 pixels give 7 * 8 + 4 = 60.
    int lmax = 6;
    char text[256];
    for (int i = 0; i < survey->ngridx; ++i)
        lmax = std::max(lmax, std::snprintf(text, sizeof text, "%.1f", survey->xgrid[i] * us + ox));
    for (int i = 0; i < survey->ngridy; ++i)
        lmax = std::max(lmax, std::snprintf(text, sizeof text, "%.1f", survey->ygrid[i] * us + oy));
    const int left = (lmax + 1) * cw + cw / 2;
    const int top_edge = 2 * ch + ch / 2;
    const int per_row = std::max(rq->sections_per_row, 1);
    const float xext = xmax - xmin, yext = ymax - ymin;
    // Pixels per unit spacing that fill the width after the margins. With W = 1000, cw = 8, one
    // section per row, lmax = 6 and 50 spacings this is (1000 - 60 - 64) / 50 = 17.52.
    const float free_scale = (W - 7 * cw - cw / 2 - (per_row * lmax + 2) * cw) / (per_row * xext);
    float scale = free_scale;
    // The caller's fixed scale is used only when the sections then still fit the width; otherwise
    // the free scale stands.
    if (rq->fixed_scale == 1 && rq->scale && *rq->scale > 0 &&
        7 * cw + cw / 2 + per_row * lmax * cw + Round_To_Int(per_row * xext * *rq->scale) <= W)
        scale = *rq->scale;
    // Two panels stand one above the other, so each gets half the scale.
    if (ip)
        scale /= 2;
    // Shrinks the scale when the panel and its text rows are higher than the window. With H = 500,
    // ch = 16 and 20 spacings the new scale is (500 - 40 - 64 - 32) / 20 = 18.2.
    if (top_edge + 2 * ch + yext * scale + 2 * ch + 32 > H)
        scale = (H - top_edge - 4 * ch - 32) / yext;
    // Written as a negated test so that a NaN is caught along with the zero or negative scale of a
    // very small window.
    if (!(scale > 0))
        scale = 1;
    if (rq->scale)
        *rq->scale = scale;

    // The title.
    char level[64];
    Format_Label_Value(level, es->slice_elevation, plan->label_depth < 10 ? 2 : 1);
    char title[256];
    std::snprintf(title, sizeof title, "Slice %d, Level : %s m.", plan->number, level);
    // Narrow windows get the title without the slice number. The pointer leads into title itself,
    // which always contains the searched text.
    const char* shown_title = W <= 750 ? std::strstr(title, "Level : ") : title;

    Clear_Window_To_Buffer(window);
    Depth_Slice_Panel p;
    p.cells = cells;
    p.count = count;
    p.xmin = xmin;
    p.xmax = xmax;
    p.ymin = ymin;
    p.ymax = ymax;
    p.scale = scale;
    p.left = left;
    p.top = top_edge;
    p.contours = contours;
    p.contour_count = nc;
    p.limit = plan->limit;
    p.flip = rq->flip_slices;
    p.grid_x = survey->xgrid;
    p.ngridx = survey->ngridx;
    p.grid_y = survey->ygrid;
    p.ngridy = survey->ngridy;
    p.unit_spacing = us;
    p.origin_x = ox;
    p.origin_y = oy;
    p.legend = "Resistivity in Ohm.m";
    // The black-and-white scheme fills by flood fills: each painter call
    // runs with the line method and the user's method is put back after it.
    const int saved_method = gs->section_style;
    if (gs->section_style == 2 && gs->colour_scheme == 2)
        gs->section_style = 1;
    const int h = Draw_Depth_Slice(gs, &p, dc);
    Text_Out(dc, left + cw + cw / 2, p.flip ? top_edge - ch - 1 : top_edge + h + 2, shown_title);
    Text_Out(dc, (7 * cw + cw / 2) / 2, 1, survey->title);
    if (ip) {
        // The panel keeps only a pointer to this text, so it must last until the second drawing
        // call is done.
        char legend[1100];
        std::snprintf(legend, sizeof legend, "IP in %s", survey->ip_unit_text);
        p.top = top_edge + h + 5 * ch;
        p.contours = ip_contours;
        p.contour_count = nip;
        p.limit = plan->ip_limit;
        p.ip = 1;
        p.legend = legend;
        const int h2 = Draw_Depth_Slice(gs, &p, dc);
        Text_Out(dc, left + cw + cw / 2, p.flip ? p.top - ch - 1 : p.top + h2 + 2, shown_title);
    }
    gs->section_style = saved_method;

    // The slice text file.
    FILE* f = Open_Buffer_File(es->slicefile_name, "wb");
    // The page is already drawn by now; a result of 1 here means only that the list is missing.
    if (!f) {
        Message_Box("The slice values could not be written.", "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    // Gathers the failures of all writes, so that one check after closing is enough and the cell
    // loop can stop early.
    int bad = 0;
    bad |= std::fprintf(f, "/Name of survey line is %s\n", survey->title) < 0;
    // With topography the cells above the ground (the export's outside
    // value) are left out.
    int64_t listed = 0;
    // The count stands in the file ahead of the cells, so they are counted first. This test must
    // select the same cells as the one in the writing loop, or the header would disagree with the
    // list.
    for (int64_t c = 0; c < count; ++c)
        listed += plan->list_limit == 0 || cells[c].value < plan->list_limit;
    bad |= std::fprintf(f, "/Number of cells is %d\n", static_cast<int>(listed)) < 0;
    bad |= std::fprintf(f, "/Results for iteration %d\n", plan->iteration) < 0;
    bad |= std::fprintf(f, "/The x, y and z coordinates the centres of the model blocks, and\n") < 0;
    if (ip)
        bad |= std::fprintf(f, plan->topography ? "/The resistivity and I.P. of each block is given below.\n"
                                                  "/        X             Y       Elevation  Resistivity      I.P\n"
                                                : "/The resistivity and I.P. of each block is given below.\n"
                                                  "/        X             Y        Depth     Resistivity      I.P\n") < 0;
    else
        bad |= std::fprintf(f, plan->topography ? "/The resistivity of each block is given below.\n"
                                                  "/        X             Y        Elevation  Resistivity\n"
                                                : "/The resistivity of each block is given below.\n"
                                                  "/        X             Y         Depth     Resistivity\n") < 0;
    for (int64_t c = 0; c < count && !bad; ++c) {
        if (plan->list_limit != 0 && !(cells[c].value < plan->list_limit))
            continue;
        // Same conversion as the tick labels, so list and axes agree. The third column is the
        // chosen level for every cell, not the depth of the block's own centre.
        const double x = centre[2 * c] * us + ox, y = centre[2 * c + 1] * us + oy;
        if (ip)
            bad |= std::fprintf(f, "%12.4f %12.4f %12.4f %12.4f %12.4f\n", x, y,
                                static_cast<double>(es->slice_elevation), static_cast<double>(cells[c].value),
                                static_cast<double>(cells[c].ip)) < 0;
        else
            bad |= std::fprintf(f, "%12.4f %12.4f %12.4f %12.4f\n", x, y, static_cast<double>(es->slice_elevation),
                                static_cast<double>(cells[c].value)) < 0;
    }
    // Buffered output may only reach the disk on closing, so a full disk can first show here.
    bad |= std::fclose(f) != 0;
    if (bad) {
        Message_Box("The slice values could not be written.", "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    return 0;
}

// The slice of a model with topography, cut from the depth-slice volume
// that the model export wrote (es->current_slice_file): L levels of R rows
// of M points, base-10 logarithms of resistivity, each level's IP values
// after its values. Only the chosen level is read into memory.
int Display_Topography_Slice(const Depth_Slice_Request* rq, Graphics_Settings_Record* gs, System_Info_Record* si,
                             Export_Settings_Record* es, Survey_Data* survey, Draw_Context* dc, Window_Handle window)
{
    if (!dc)
        return 1;
    FILE* f = Open_Buffer_File(es->current_slice_file, "rb");
    if (!f)
        return 1;
    const int ip = survey->ip_type > 0 ? 1 : 0;
    int32_t counts[3] = {0, 0, 0};
    float head[5] = {}, ip_range[2] = {}, extents[6] = {};
    // The head of the file is read in order: three counts, five floats, the IP range only when the
    // survey has IP, L floats that are skipped, and six extents. Each step runs only if those
    // before it succeeded.
    bool ok = std::fread(counts, 4, 3, f) == 3 && std::fread(head, 4, 5, f) == 5;
    ok = ok && (!ip || std::fread(ip_range, 4, 2, f) == 2);
    const int64_t L = counts[0], R = counts[1], M = counts[2];
    // Checks the counts before they size any memory. The product is formed in 64 bits, so two
    // large 32-bit counts cannot wrap round to an acceptable number.
    ok = ok && L > 0 && R > 0 && M > 0 && L < 1000000 && R * M < (int64_t(1) << 31);
    ok = ok && std::fseek(f, static_cast<long>(4 * L), SEEK_CUR) == 0 && std::fread(extents, 4, 6, f) == 6;
    // Start of the first level, kept because the chosen level is found again by its offset from
    // here.
    const long data_start = ok ? std::ftell(f) : -1;
    const int64_t plane = R * M;
    std::vector<float> level, level_ip;
    if (ok) {
        level.resize(static_cast<size_t>(plane));
        level_ip.resize(static_cast<size_t>(ip ? plane : 0));
    }
    const float us = static_cast<float>(survey->spxx > 0 ? survey->spxx : 1.0);
    // The largest resistivity, read level by level: 0.99 times it hides the
    // points above the ground (1.05 times the largest model value).
    Text_Out(dc, 8, 8, "Reading model file                    ");
    float largest = 0;
    // One buffer is reused for all levels, so memory stays at one level however many there are.
    // The IP values must be read too, to arrive at the next level.
    for (int64_t k = 0; k < L && ok; ++k) {
        ok = std::fread(level.data(), 4, static_cast<size_t>(plane), f) == static_cast<size_t>(plane);
        ok = ok && (!ip || std::fread(level_ip.data(), 4, static_cast<size_t>(plane), f) == static_cast<size_t>(plane));
        for (int64_t q = 0; q < plane && ok; ++q)
            largest = std::max(largest, Power_Float(10.0f, level[q]));
    }
    // The progress line is cleared before the page is drawn over it.
    {
        Text_Size size;
        Get_Text_Extent(dc, "Reading model file                    ", 38, &size);
        const Draw_Rect line{8, 8, 8 + size.width, 8 + size.height};
        Fill_Rect(dc, &line, Get_Stock_Object(STOCK_WHITE_BRUSH));
    }
    if (!ok || data_start < 0) {
        std::fclose(f);
        return 1;
    }
    // If the largest model value is 1000, points above the ground hold 1050 and the limit is
    // 1039.5, which lies between the two.
    const float limit = 0.99f * largest, ip_limit = ip ? 0.99f * ip_range[1] : 0.0f;
    // Steps and extents are divided by the unit spacing, as the drawing and the list multiply by
    // it again.
    const float sx = head[0] / us, sy = head[1] / us, sz = head[2] / us;
    const float x0 = extents[0] / us, x1 = extents[1] / us, y0 = extents[2] / us, y1 = extents[3] / us;
    const float z0 = extents[4] / us;
    es->model_elev_min = extents[4];
    es->model_elev_max = extents[5];
    // Proposes the middle of the volume. The dialog shows this and changes it only on OK.
    es->slice_elevation = 0.5f * (extents[4] + extents[5]);
    // Without a topography grid the ground elevations in es stay as they were.
    if (survey->topo_grid && survey->ngridx > 0 && survey->ngridy > 0) {
        const int64_t nodes = static_cast<int64_t>(survey->ngridx) * survey->ngridy;
        float hmax = 0;
        const float hmin = Data_Range(nodes, survey->topo_grid, &hmax);
        es->ground_elev_min = (hmin + survey->zaverage) * us;
        es->ground_elev_max = (hmax + survey->zaverage) * us;
    }
    dialog_settings = es;
    const intptr_t answer = Dialog_Box("DepthSliceDiaBox", window, DepthSliceDiaProc);
    dialog_settings = nullptr;
    // Cancel ends the display here, unlike in the layer route, where the proposed depth is then
    // used.
    if (answer != 1) {
        std::fclose(f);
        return 1;
    }
    // The first level from the lowest whose z range holds the chosen level.
    const float z = es->slice_elevation / us;
    // The highest level serves when none matches, for example through rounding at the top edge.
    // With z0 = 0 and sz = 2 a level of 3 lies on the border of levels 1 and 2, and the search
    // stops at 1, the lower one.
    int64_t k = L - 1;
    for (int64_t j = 0; j < L; ++j)
        if (std::fabs(z - (z0 + j * sz)) <= 0.5f * sz) {
            k = j;
            break;
        }
    // With IP each level takes two planes. For 100 points per plane and k = 3 the offset is 4 *
    // 100 * 2 * 3 = 2400 bytes, and the IP plane follows directly, so it needs no seek of its own.
    ok = std::fseek(f, data_start + static_cast<long>(4 * plane * (ip ? 2 : 1) * k), SEEK_SET) == 0 &&
         std::fread(level.data(), 4, static_cast<size_t>(plane), f) == static_cast<size_t>(plane) &&
         (!ip || std::fread(level_ip.data(), 4, static_cast<size_t>(plane), f) == static_cast<size_t>(plane));
    std::fclose(f);
    if (!ok)
        return 1;
    // Each point's cell reaches half-way to its neighbours; the outer ones
    // stop at the volume's edges.
    std::vector<Slice_Cell> cells(static_cast<size_t>(plane));
    std::vector<float> centre(static_cast<size_t>(2 * plane));
    float vmin = 0, vmax = 0;
    bool any = false;
    for (int64_t i = 0; i < R; ++i)
        for (int64_t j = 0; j < M; ++j) {
            const int64_t q = i * M + j;
            const float cxp = x0 + j * sx, cyp = y0 + i * sy;
            // With x0 = 0, sx = 2, M = 3 and x1 = 5 the points 0, 2, 4 get the cells 0..1, 1..3
            // and 3..5, which leave no gap between them.
            const float xl = j == 0 ? x0 : cxp - 0.5f * sx, xh = j == M - 1 ? std::max(cxp, x1) : cxp + 0.5f * sx;
            const float yl = i == 0 ? y0 : cyp - 0.5f * sy, yh = i == R - 1 ? std::max(cyp, y1) : cyp + 0.5f * sy;
            Slice_Cell& c = cells[q];
            // The corners go round the cell in order; swapping two of them would make the polygon
            // cross itself.
            c.x[0] = c.x[1] = xl;
            c.x[2] = c.x[3] = xh;
            c.y[0] = c.y[3] = yl;
            c.y[1] = c.y[2] = yh;
            c.value = Power_Float(10.0f, level[q]);
            c.ip = ip ? level_ip[q] : 0.0f;
            centre[2 * q] = cxp;
            centre[2 * q + 1] = cyp;
            // Only points under the limit shape the contour range, or the value that marks the air
            // would stretch it. The first such point sets both ends.
            if (c.value < limit) {
                vmin = any ? std::min(vmin, c.value) : c.value;
                vmax = any ? std::max(vmax, c.value) : c.value;
                any = true;
            }
        }
    if (!any) {
        Message_Box("The chosen level lies wholly above the ground.", "Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    float ipmin = 0, ipmax = 0;
    // This range covers the whole level, points above the ground included, which is why ipmax is
    // capped at ip_limit when the plan is filled.
    if (ip)
        ipmin = Data_Range(plane, level_ip.data(), &ipmax);
    Slice_Plan plan;
    plan.cells = cells.data();
    plan.centre = centre.data();
    plan.count = plane;
    plan.xmin = x0;
    // The same outer edges as the last cells have, so the frame encloses all of them.
    plan.xmax = std::max(x1, x0 + (M - 1) * sx);
    plan.ymin = y0;
    plan.ymax = std::max(y1, y0 + (R - 1) * sy);
    plan.vmin = vmin;
    plan.vmax = vmax;
    plan.ipmin = ipmin;
    plan.ipmax = std::min(ipmax, ip_limit);
    plan.limit = limit;
    plan.ip_limit = ip_limit;
    // Only this route sets a list limit, so points above the ground are missing from the file as
    // well as from the drawing.
    plan.list_limit = limit;
    plan.ip = ip;
    plan.topography = 1;
    plan.number = static_cast<int>(k + 1);
    plan.label_depth = std::fabs(es->slice_elevation);
    plan.iteration = rq->iterations_read;
    plan.unit_spacing = us;
    return Draw_And_List_Slice(&plan, rq, gs, si, es, survey, dc, window);
}
}  // namespace

// Returns 0 when the slice was drawn and listed, otherwise 1. The layer route below cuts along
// model layers: the chosen depth selects a layer, and all of its blocks become cells.
int Display_Depth_Slices(const Depth_Slice_Request* rq, Graphics_Settings_Record* gs, System_Info_Record* si,
                         Export_Settings_Record* es, Survey_Data* survey, Inversion_Model* model, Draw_Context* dc,
                         Window_Handle window)
{
    if (rq->topography == 1)
        return Display_Topography_Slice(rq, gs, si, es, survey, dc, window);
    const int L = model->nlayers;
    const int64_t nmodel = model->nmodel_blocks;
    const int32_t* nbx = model->layer_blocks_x;
    const int32_t* nby = model->layer_blocks_y;
    const float* cx = model->block_corner_x;
    const float* cy = model->block_corner_y;
    const float* cz = model->block_corner_z;
    // Refuses incomplete models or surveys before anything is read or any dialog opens.
    if (!dc || L < 1 || nmodel < 1 || !nbx || !nby || !cx || !cy || !cz || rq->iterations_read < 1 ||
        survey->ngridx < 2 || survey->ngridy < 1 || !survey->xgrid || !survey->ygrid)
        return 1;
    const int n = rq->iterations_read;
    const int ip = survey->ip_type > 0 ? 1 : 0;

    // Step 1: the values of iteration n (and its IP values after all resistivity blocks).
    std::vector<float> values(static_cast<size_t>(nmodel)), ipv(static_cast<size_t>(ip ? nmodel : 0));
    {
        FILE* f = Open_Buffer_File(rq->model_file, "rb");
        bool ok = f != nullptr;
        const long block = static_cast<long>(nmodel * 4);
        if (ok)
            ok = std::fseek(f, (n - 1) * block, SEEK_SET) == 0 &&
                 std::fread(values.data(), 4, static_cast<size_t>(nmodel), f) == static_cast<size_t>(nmodel);
        if (ok && ip)
            ok = std::fseek(f, (static_cast<long>(n) + n - 1) * block, SEEK_SET) == 0 &&
                 std::fread(ipv.data(), 4, static_cast<size_t>(nmodel), f) == static_cast<size_t>(nmodel);
        if (f)
            std::fclose(f);
        if (!ok) {
            Error_Beep();
            Message_Box("Error reading the model values!", "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
            return 1;
        }
    }
    float vmax = 0, ipmax = 0;
    const float vmin = Data_Range(nmodel, values.data(), &vmax);
    const float ipmin = ip ? Data_Range(nmodel, ipv.data(), &ipmax) : 0.0f;
    // For positive data both limits lie above the largest value, so no cell of a layer is left
    // out.
    const float limit = 1.2f * vmax, ip_limit = 1.2f * ipmax;

    // Step 2: layer tops from the upper faces of each layer's last block.
    std::vector<int64_t> first_block(static_cast<size_t>(L) + 1, 0);
    for (int l = 0; l < L; ++l) {
        if (nbx[l] < 1 || nby[l] < 1)
            return 1;
        first_block[l + 1] = first_block[l] + static_cast<int64_t>(nbx[l]) * nby[l];
    }
    // The layers must not claim more blocks than the model has, as the total is used to index the
    // corner and value arrays.
    if (first_block[L] > nmodel)
        return 1;
    std::vector<float> top(static_cast<size_t>(L) + 1);
    for (int l = 0; l < L; ++l) {
        const int64_t b = first_block[l + 1] - 1;
        // Each block has eight corners at 8 * b, the upper face first. The mean of four corners
        // serves as the top of the layer.
        top[l] = (cz[8 * b] + cz[8 * b + 1] + cz[8 * b + 2] + cz[8 * b + 3]) / 4;
    }
    {
        const int64_t b = first_block[L] - 1;
        // The lower face of the last block closes the list, so that the deepest layer has a bottom
        // to be compared with.
        top[L] = (cz[8 * b + 4] + cz[8 * b + 5] + cz[8 * b + 6] + cz[8 * b + 7]) / 4;
    }
    const float us = static_cast<float>(survey->spxx > 0 ? survey->spxx : 1.0);
    // In this route the elevation fields hold depths, from 0 down to the bottom of the model.
    es->model_elev_min = 0;
    es->model_elev_max = top[L] * us;
    es->slice_elevation = es->model_elev_max / 2;
    // Step 3: the result is not tested; Cancel keeps the proposed depth.
    dialog_settings = es;
    Dialog_Box("LayerSliceDiaBox", window, LayerSliceDiaProc);
    dialog_settings = nullptr;

    // Step 4: the layer enclosing the depth.
    const float depth = es->slice_elevation / us;
    // The last layer serves when no interval matches. A depth on a shared border goes to the upper
    // layer: with tops 0, 1, 2.5 a depth of 1 selects layer 0.
    int layer = L - 1;
    for (int l = 0; l < L; ++l)
        if (top[l] <= depth && depth <= top[l + 1]) {
            layer = l;
            break;
        }
    const int64_t count = first_block[layer + 1] - first_block[layer];
    std::vector<Slice_Cell> cells(static_cast<size_t>(count));
    std::vector<float> centre(static_cast<size_t>(2 * count));
    // Start values beyond any expected coordinate, so the first corner replaces them all.
    float xmin = 1e30f, xmax = -1e30f, ymin = 1e30f, ymax = -1e30f;
    for (int64_t c = 0; c < count; ++c) {
        const int64_t b = first_block[layer] + c;
        Slice_Cell& cell = cells[c];
        float sx = 0, sy = 0;
        // The listed centre averages all eight corners, while the drawn cell uses only the four of
        // the upper face.
        for (int k = 0; k < 8; ++k) {
            sx += cx[8 * b + k];
            sy += cy[8 * b + k];
        }
        for (int k = 0; k < 4; ++k) {
            cell.x[k] = cx[8 * b + k];
            cell.y[k] = cy[8 * b + k];
            xmin = std::min(xmin, cell.x[k]);
            xmax = std::max(xmax, cell.x[k]);
            ymin = std::min(ymin, cell.y[k]);
            ymax = std::max(ymax, cell.y[k]);
        }
        cell.value = values[b];
        cell.ip = ip ? ipv[b] : 0.0f;
        centre[2 * c] = sx / 8;
        centre[2 * c + 1] = sy / 8;
    }
    // Negated so that NaN coordinates are refused too. A slice without width would make the scale
    // divide by zero.
    if (!(xmax > xmin) || !(ymax >= ymin))
        return 1;

    // topography and list_limit keep their defaults of 0, so every block is listed and the third
    // column is headed Depth.
    Slice_Plan plan;
    plan.cells = cells.data();
    plan.centre = centre.data();
    plan.count = count;
    plan.xmin = xmin;
    plan.xmax = xmax;
    plan.ymin = ymin;
    plan.ymax = ymax;
    plan.vmin = vmin;
    plan.vmax = vmax;
    plan.ipmin = ipmin;
    plan.ipmax = ipmax;
    plan.limit = limit;
    plan.ip_limit = ip_limit;
    plan.ip = ip;
    plan.number = layer + 1;
    // The top of the layer, not the chosen depth, decides whether the level in the title gets one
    // or two decimals.
    plan.label_depth = top[layer] * us;
    plan.iteration = n;
    plan.unit_spacing = us;
    return Draw_And_List_Slice(&plan, rq, gs, si, es, survey, dc, window);
}
