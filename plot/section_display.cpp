/*
 * Lays out and paints one page of model sections, either horizontal slices by layer or vertical
 * X-Z or Y-Z planes, with a caption for each and one title. Display_Model_Sections obtains the
 * cell values, has the model blocks turned into display block corners, settles the contour values,
 * picks the sections, and only then fits scales to the page, because the fit depends on the ranges
 * and the captions. The corner arrays feed the captions, the global axes and the plot grids, so
 * they are built before these. first_section, together with the contour count in the graphics
 * settings, survives between calls, so a redraw with keep_contours set needs an earlier full call.
 */
#include "plot/section_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/draw.h"
#include "platform/window.h"
#include "plot/contour_fill.h"
#include "plot/contour_values.h"
#include "plot/display_data.h"
#include "plot/plot_grids.h"
#include "plot/section_painter.h"
#include "results/topography_plot.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/plot_primitives.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// Kept between calls: a redraw with the contours kept shows the same sections.
int first_section = 0;

// The value part of a caption number: 0 decimals above 1000, 2 below 10, 1 otherwise.
int Caption_Decimals(float v)
{
    // The sign is ignored and both limits are strict: -9.5 gets 2 decimals, 10 and 1000 get 1,
    // 1000.5 gets 0.
    const float a = std::fabs(v);
    return a > 1000 ? 0 : a < 10 ? 2 : 1;
}

std::string Label(float value, int decimals)
{
    char text[256];
    Format_Label_Value(text, value, decimals);
    return text;
}

// What the captions of the sections read: the display blocks' corners (unit
// spacings), the blocks of a row of the first layer, the layer depths, and
// the metres per unit spacing and the survey origin that give positions.
struct Caption_Geometry {
    // Eight corners per display block, stored block after block; corners 0 and 1 of a block differ
    // in y, corners 0 and 3 in x, which is what the captions rely on.
    const float* dx = nullptr;
    const float* dy = nullptr;
    const int32_t* display_nx = nullptr;
    // One entry more than there are layers: layer j lies between depths[j - 1] and depths[j].
    const float* depths = nullptr;
    float unit_spacing = 1;
    float origin_x = 0;
    float origin_y = 0;
};

// The caption of section j (1-based): its part naming the section, and the
// value part with the block's position.
void Caption(const Model_Sections_Request* rq, const Caption_Geometry* g, int j, std::string* section_part,
             std::string* value_part)
{
    const float *dx = g->dx, *dy = g->dy, *depths = g->depths;
    const int32_t* display_nx = g->display_nx;
    const float unit_spacing = g->unit_spacing, origin_x = g->origin_x, origin_y = g->origin_y;
    char text[64];
    if (!rq->vertical_sections) {
        std::snprintf(text, sizeof text, "Layer %d, ", j);
        *section_part = text;
        // With boundaries 0.5 and 1.0 around layer 2 and 5 m per unit, a is 2.5 and b is 5, both
        // shown with two decimals. The lower boundary appears only when distance_range is 1.
        const float a = depths[j - 1] * unit_spacing, b = depths[j] * unit_spacing;
        *value_part = "Depth: " + Label(a, a < 10 ? 2 : 1);
        if (rq->distance_range == 1)
            *value_part += "-" + Label(b, b < 10 ? 2 : 1);
    } else if (!rq->yz_sections) {
        std::snprintf(text, sizeof text, "X-Z plane %d, ", j);
        *section_part = text;
        // Skips the j - 1 rows of the first layer that precede this one: with 10 blocks to a row,
        // section 3 starts at corner 8 * 10 * 2 = 160. The 64-bit factor keeps the product from
        // overflowing on large models.
        const int64_t p = static_cast<int64_t>(8) * display_nx[0] * (j - 1);
        const float a = dy[p] * unit_spacing + origin_y, b = dy[p + 1] * unit_spacing + origin_y;
        if (rq->distance_range == 1) {
            const int da = Caption_Decimals(a);
            // The far end follows the near end's decimals unless its own size calls for others, so
            // 9 to 12 is shown with two decimals at both ends, while 990 to 1010 gets one and then
            // none.
            const int db = std::fabs(b) > 1000 ? 0 : std::fabs(b) < 10 ? 2 : da;
            *value_part = "Y dist. :" + Label(a, da) + "-" + Label(b, db);
        } else {
            *value_part = "Y dist. : " + Label((a + b) / 2, Caption_Decimals((a + b) / 2));
        }
    } else {
        std::snprintf(text, sizeof text, "Y-Z plane %d, ", j);
        *section_part = text;
        // Section j of the Y-Z planes is the j-th block of the first row, so no row length enters
        // the index.
        const int64_t p = static_cast<int64_t>(8) * (j - 1);
        const float a = dx[p] * unit_spacing + origin_x, b = dx[p + 3] * unit_spacing + origin_x;
        if (rq->distance_range == 1) {
            const int da = std::fabs(a) < 10 ? 2 : 1;
            const int db = std::fabs(b) > 1000 ? 0 : std::fabs(b) < 10 ? 2 : da;
            *value_part = "X dist. :" + Label(a, da) + "-" + Label(b, db);
        } else {
            *value_part = "X dist. : " + Label((a + b) / 2, Caption_Decimals((a + b) / 2));
        }
    }
    *value_part += " m.";
}

}  // namespace

// Asks the user which section the page should start with and returns it as a 0-based index. Meant
// for total greater than fit, as its caller checks; the upper limit below is then at least 2.
int Choose_Sections_To_Display(int total, int fit, Window_Handle window)
{
    char text[128];
    std::snprintf(text, sizeof text, "Your model has %d sections", total);
    Set_Message_Line(0, text);
    std::snprintf(text, sizeof text, "Number of sections you can display is %d.", fit);
    Set_Message_Line(1, text);
    // The third message line carries the answer back from the dialog, so it is emptied first to
    // keep older text from being read as a number.
    Set_Message_Line(2, "");
    Plane_Number_Dialog(window);
    // Text that does not start with a number gives 0 and so falls back to the first section.
    int n = Message_Lines[2] ? std::atoi(Message_Lines[2]) : 0;
    if (n < 1)
        n = 1;
    // Keeps the page full: with 20 sections and room for 6, an answer of 18 becomes 15, and
    // sections 15 to 20 are shown.
    if (n > total - fit + 1)
        n = total - fit + 1;
    return n - 1;
}

// Besides drawing, the call leaves results for the next one: the contour range and count in gs,
// the scale used in *rq->scale, and the starting section. rq->scale may be null unless fixed_scale
// is set, since it is then read. The return value is 0 on every path, drawn or not.
int Display_Model_Sections(const Model_Sections_Request* rq, Graphics_Settings_Record* gs,
                           const Display_Window_Record* dw, System_Info_Record* si, Survey_Data* survey,
                           Inversion_Model* model, Draw_Context* dc, Window_Handle window)
{
    if (!dc)
        return 0;
    si->Busy_Flag = 1;
    // The font has to be selected before any text is measured, because the margins, the column
    // widths and the caption fit all come from its metrics.
    Select_Object(dc, gs->colour_brushes[ARIAL_FONT]);
    struct Exit {
        Graphics_Settings_Record* gs;
        System_Info_Record* si;
        Draw_Context* dc;
        // Runs on each return below, so an early exit also restores the fixed font and clears the
        // busy flag.
        ~Exit()
        {
            Select_Object(dc, gs->colour_brushes[SYSTEM_FIXED_FONT]);
            si->Busy_Flag = 0;
        }
    } exit_guard{gs, si, dc};

    const int L = model->nlayers;
    const int ngx = survey->ngridx, ngy = survey->ngridy;
    const int64_t nmodel = model->nmodel_blocks;
    const int32_t* nbx = model->layer_blocks_x;
    const int32_t* nby = model->layer_blocks_y;
    // At least two grid lines are needed in each direction, as the layout divides by the distance
    // between the ends of the axes.
    if (L < 1 || nmodel < 1 || ngx < 2 || ngy < 2 || !nbx || !nby)
        return 0;
    const float us = static_cast<float>(survey->spxx);
    const float origin_x = static_cast<float>(survey->xmin), origin_y = static_cast<float>(survey->ymin);
    const float* depths = model->layer_depth;
    const int extended = dw ? dw->extended_section : 0;
    const int vertical = rq->vertical_sections > 0;

    // Step 2.
    const int show_electrodes = vertical || rq->direct_values == 1 ? 0 : rq->show_grid_electrodes;
    // Provisional: the topography step may hand back another subdivision, and the plot grids use
    // that one.
    int subdivision = model->nenodes == 3 ? 3 : 2;
    const int flip = vertical ? 0 : rq->flip_slices;
    // Horizontal slices show x against y, so they start from equal scales; the ratio applies to
    // vertical sections.
    const float ratio = vertical ? rq->vh_scale_ratio : 1.0f;
    const bool equal_scale_check = vertical && rq->vh_scale_ratio == 1.0f;

    // Step 3: work arrays, sized from the counts of the first layer.
    const int64_t nx0 = nbx[0], ny0 = nby[0];
    // The larger of the two counts is taken because layers need not all hold as many blocks as the
    // first. It also guarantees that 8 * nmodel corners can be read for the global axes.
    const int64_t display_blocks = std::max<int64_t>(static_cast<int64_t>(L) * nx0 * ny0, nmodel);
    const int64_t side = std::max<int64_t>({static_cast<int64_t>(L), nx0, ny0}) + 2;
    // Two grid points per block in both directions, with a margin: 10 layers of 30 by 20 blocks
    // give side = 32 and 4 * 32 * 32 = 4096 points, a square of 64 by 64.
    const int64_t grid_capacity = 4 * side * side;
    std::vector<float> values, calculated, dx, dy, dz, work, gx, gz, vals, ox, oz, res;
    std::vector<int32_t> dnx(static_cast<size_t>(L)), dny(static_cast<size_t>(L));
    std::vector<float> tnx, tny, tnz;
    try {
        values.assign(static_cast<size_t>(nmodel), 0.0f);
        // Holds at least one entry, so that data() points at real storage even for a survey
        // without data.
        calculated.assign(static_cast<size_t>(std::max(survey->num_data, 1)), 0.0f);
        dx.assign(static_cast<size_t>(8 * display_blocks), 0.0f);
        dy.assign(dx.size(), 0.0f);
        dz.assign(dx.size(), 0.0f);
        work.assign(static_cast<size_t>(display_blocks), 0.0f);
        for (auto* v : {&gx, &gz, &vals, &ox, &oz})
            v->assign(static_cast<size_t>(grid_capacity), 0.0f);
        if (rq->resolution)
            res.assign(static_cast<size_t>(grid_capacity), 0.0f);
        if (rq->show_topography == 1) {
            tnx.assign(static_cast<size_t>(ngx) * ngy, 0.0f);
            tny.assign(tnx.size(), 0.0f);
            tnz.assign(tnx.size(), 0.0f);
        }
    } catch (...) {
        // An allocation that fails ends the call with nothing drawn; the vectors and the exit
        // guard clean up.
        return 0;
    }

    // Step 4: the values of the shown iteration.
    if (rq->direct_values == 1) {
        // Copies nmodel floats, so rq->cell_values has to hold one value for each model block. No
        // file is read in this case.
        std::memcpy(values.data(), rq->cell_values, static_cast<size_t>(nmodel) * sizeof(float));
    } else {
        Display_Values_Request vr;
        vr.model_file = rq->model_file;
        vr.data_file = rq->data_file;
        vr.model_count = rq->model_count;
        vr.iteration = rq->iteration;
        vr.series = rq->series;
        vr.quantity = rq->quantity;
        vr.ip_type = rq->ip_type;
        vr.nmodel = nmodel;
        vr.num_data = survey->num_data;
        vr.ntime = survey->ntime;
        vr.iterations_read = rq->iterations_read;
        vr.show_model_change = rq->show_model_change;
        vr.change_type = rq->change_type;
        if (!Read_Display_Values(&vr, values.data(), calculated.data(), window))
            return 0;
    }

    // Step 5: metrics of the font and the drawing area.
    Text_Metrics tm;
    Get_Text_Metrics(dc, &tm);
    // The fallbacks matter because cw is also a divisor when the columns are widened for their
    // captions.
    const int h = tm.height > 0 ? tm.height : 16, cw = tm.ave_char_width > 0 ? tm.ave_char_width : 8;
    int W = Image_Width(dc), H = Image_Height(dc);
    Draw_Rect client;
    // The client area replaces the image size when the window can report it; 0 means success here.
    if (window && Get_Client_Rect(window, &client) == 0) {
        W = client.right - client.left;
        H = client.bottom - client.top;
    }
    // Holds back one text line at the foot of the page for directly supplied values.
    if (rq->direct_values == 1)
        H -= h;

    // Step 6: the display blocks (corners of the shown iteration when electrodes move).
    const float* cx = model->block_corner_x;
    const float* cy = model->block_corner_y;
    const float* cz = model->block_corner_z;
    Display_Blocks_Input bi;
    bi.model_layers = L;
    bi.nblocks_x = nbx;
    bi.nblocks_y = nby;
    bi.ngridx = ngx;
    bi.ngridy = ngy;
    bi.vertical_sections = vertical;
    bi.subdivision = subdivision;
    bi.topo_model_type = rq->topo_model_type;
    bi.nmodel = nmodel;
    bi.topo_x = rq->topo_x;
    bi.topo_y = rq->topo_y;
    bi.topo_z = rq->topo_z;
    bi.corner_x = cx;
    bi.corner_y = cy;
    bi.corner_z = cz;
    bi.display_capacity = display_blocks;
    const int fine_layers = Build_Display_Blocks(&bi, dnx.data(), dny.data(), dx.data(), dy.data(), dz.data());
    if (fine_layers < 0)
        return 0;
    // A negative count has already ended the call; a positive one means that the top layers were
    // divided more finely, which matters to vertical sections only.
    const bool split = fine_layers > 0 && vertical;

    // Step 7.
    char legend[256];
    Model_Legend_Text(rq->quantity, rq->voi_display_type, rq->show_model_change, rq->legend_suffix, legend,
                      sizeof legend);
    // Step 8.
    float lowest = 0, highest = 0;
    // Without an elevation grid lowest and highest stay 0, and the later widening of the depth
    // range changes nothing.
    if (rq->show_topography == 1 && survey->topo_grid) {
        Topography_Plot_Request tp;
        tp.topo_model_type = rq->topo_model_type;
        tp.nodes_per_spacing = model->nenodes;
        tp.unit_spacing = 1.0f;
        tp.surface_elevations = survey->topo_grid;
        tp.node_x = tnx.data();
        tp.node_y = tny.data();
        tp.node_z = tnz.data();
        tp.corner_x = dx.data();
        tp.corner_y = dy.data();
        tp.corner_z = dz.data();
        tp.layers = L;
        tp.counts_x = dnx.data();
        tp.counts_y = dny.data();
        tp.subdivision = subdivision;
        Prepare_Topography_Plot(survey, &tp);
        // Read back because the call receives it through the request and may change it;
        // Set_Section_Plot_Grid and Set_Layer_Plot_Grid must get the value that matches the
        // corners.
        subdivision = tp.subdivision;
        lowest = tp.lowest;
        highest = tp.highest;
    }
    Show_Status_Message(" ");

    // Step 10: contour values.
    int n;
    if (rq->keep_contours == 0) {
        float maximum = 0;
        // The range covers every block of the model, not just the sections shown, so one colour
        // means the same value on whichever page is displayed.
        const float minimum = Data_Range(nmodel, values.data(), &maximum);
        gs->contour_min = minimum;
        gs->contour_max = maximum;
        n = Select_Contour_Intervals(gs, si, rq->quantity, minimum, maximum, rq->contours, gs->colour_scheme,
                                     window);
        if (n < 1)
            return 0;
        // A values file may hold fewer values than the scheme's boundaries:
        // the count drawn is the one kept (for a redraw and for saving them).
        gs->contour_count = n;
    } else {
        // rq->contours must still hold the boundaries of the earlier call, since nothing
        // recalculates them here.
        n = gs->contour_count;
    }

    // Step 11: the plot window and the number of sections.
    float hmax;
    // For this grid type the electrodes have their own positions, so the axis reaches to the
    // furthest of them instead of the last grid line.
    if (survey->grid_type == 2 && survey->elec_pos) {
        hmax = 0;
        for (int64_t e = 0; e < static_cast<int64_t>(ngx) * ngy; ++e)
            hmax = std::max(hmax, static_cast<float>(vertical && rq->yz_sections ? survey->elec_pos[e].y
                                                                                   : survey->elec_pos[e].x));
    } else {
        hmax = static_cast<float>(vertical && rq->yz_sections ? survey->ygrid[ngy - 1] : survey->xgrid[ngx - 1]);
    }
    float hmin = 0, vmin = 0, vmax;
    int total;
    if (vertical) {
        // One section per row (X-Z) or column (Y-Z) of display blocks: the
        // grid's cells, times the subdivision when the top layers are finer.
        total = rq->yz_sections ? dnx[0] : dny[0];
        // A contoured section that is not extended ends halfway down the bottom layer: with
        // boundaries at 8 and 10 the axis stops at 9. Block displays and extended sections go to
        // the full 10.
        vmax = rq->show_blocks < 1 && extended != 1 ? (depths[L - 1] + depths[L]) / 2 : depths[L];
    } else {
        total = L;
        float ymax = static_cast<float>(survey->ygrid[ngy - 1]);
        if (survey->grid_type == 2 && survey->elec_pos) {
            ymax = 0;
            for (int64_t e = 0; e < static_cast<int64_t>(ngx) * ngy; ++e)
                ymax = std::max(ymax, static_cast<float>(survey->elec_pos[e].y));
        }
        vmax = ymax;
    }
    // Global axes: the horizontal section's plot window spans the display
    // corners, with five ticks at whole unit spacings of the global frame.
    const bool global = dw && dw->global_axes != 0 && !vertical;
    const float gox = survey->global_origin_x, goy = survey->global_origin_y;
    float global_xticks[5] = {}, global_yticks[5] = {};
    if (global) {
        total = L;
        const int64_t nc = 8 * nmodel;
        hmin = Data_Range(nc, dx.data(), &hmax);
        vmin = Data_Range(nc, dy.data(), &vmax);
        // The end ticks are moved inwards to multiples of the unit spacing in global coordinates,
        // and the other three divide the space between them evenly. With us = 5, origin 102 and a
        // range of 0 to 20, the ends are at 105 and 200 globally, stored as 0.6 and 19.6, with
        // 10.1 in the middle.
        auto ticks = [us](float lo, float hi, float origin, float* t) {
            const double a = std::ceil((static_cast<double>(lo) * us + origin) / us) * us;
            const double b = std::floor((static_cast<double>(hi) * us + origin) / us) * us;
            t[0] = static_cast<float>((a - origin) / us);
            t[4] = static_cast<float>((b - origin) / us);
            t[2] = (t[0] + t[4]) / 2;
            t[1] = (t[0] + t[2]) / 2;
            t[3] = (t[2] + t[4]) / 2;
        };
        ticks(hmin, hmax, gox, global_xticks);
        ticks(vmin, vmax, goy, global_yticks);
    }
    // The axis runs downwards, so heights are subtracted: with heights from -2 to 3 and a depth of
    // 10, the range becomes -3 to 12 and holds both the highest ground and the deepest block.
    if (rq->show_topography == 1 && vertical) {
        vmax -= lowest;
        vmin -= highest;
    }

    // Step 12: the sections of the page.
    int shown;
    // Only a fresh display may ask for a starting section. A redraw keeps the earlier choice and
    // opens no dialog, except that directly supplied values start again from the first section.
    if (rq->keep_contours == 0) {
        first_section = 0;
        shown = total;
        if (total > rq->max_sections) {
            first_section = Choose_Sections_To_Display(total, rq->max_sections, window);
            shown = rq->max_sections;
        }
    } else {
        if (rq->direct_values == 1)
            first_section = 0;
        shown = std::min(total, rq->max_sections);
    }
    if (shown < 1)
        return 0;

    // Step 13: the layout.
    int top = rq->show_topography == 1 ? 3 * h + (survey->grid_type != 2 ? h / 2 : 0) : 3 * h - h / 3;
    const int left0 = 7 * cw + cw / 2;
    const float hspan = hmax - hmin, vspan = vmax - vmin;
    std::vector<float> xticks(static_cast<size_t>(ngx)), yticks(static_cast<size_t>(ngy));
    int m = 0;
    char text[64];
    for (int i = 0; i < ngx; ++i) {
        xticks[i] = static_cast<float>(survey->xgrid[i]);
        // snprintf returns the length of the label, so m ends up as the longest tick label in
        // characters. The labels are measured in survey coordinates, which can be far longer than
        // the unit spacings kept in xticks.
        m = std::max(m, std::snprintf(text, sizeof text, " %.1f", static_cast<double>(xticks[i] * us + origin_x)));
    }
    for (int i = 0; i < ngy; ++i) {
        yticks[i] = static_cast<float>(survey->ygrid[i]);
        m = std::max(m, std::snprintf(text, sizeof text, " %.1f", static_cast<double>(yticks[i] * us + origin_y)));
    }
    if (global)
        for (int i = 0; i < 5; ++i) {
            m = std::max(m, std::snprintf(text, sizeof text, " %.1f",
                                          static_cast<double>(global_xticks[i] * us + gox)));
            m = std::max(m, std::snprintf(text, sizeof text, " %.1f",
                                          static_cast<double>(global_yticks[i] * us + goy)));
        }
    // t is the label column beside each panel, in characters. t0 keeps this plain width because t
    // is widened later when captions need more room.
    int t = std::max(m, 6);
    const int t0 = t;
    const int cols = std::max(1, rq->sections_per_row);
    // Rounds up, so 7 sections in 3 columns take 3 rows.
    const int rows = (shown + cols - 1) / cols;
    float s;
    if (!rq->fixed_scale) {
        // Shares out the width left after the margins. With W = 1000, cw = 8, t = 6 and two
        // columns, 1000 - 60 - 160 = 780 pixels remain; for a span of 39 units that gives 780 / 78
        // = 10 pixels per unit.
        s = (W - left0 - cw * static_cast<float>((t + 3) * cols + 2)) / (cols * hspan);
    } else {
        // The requested scale is kept as long as the row passes the page width by no more than one
        // character; otherwise it is reduced to fit.
        s = *rq->scale;
        if (cols * cw * (t + 2) + left0 + Round_To_Int(s * cols * hspan) > W + cw)
            s = (W - 2 * cw - left0 - cols * cw * static_cast<float>(t + 3)) / (cols * hspan);
    }
    float u = s / ratio;
    // Adds up all rows, each with two text lines besides its panel, and the margins. If this
    // exceeds the page, the height sets the scale instead of the width.
    if (rows * Round_To_Int(u * vspan) + top + 2 * h + rows * 2 * h + 32 > H)
        s = u = (H - 2 * h - top - rows * 2 * h - 32) / static_cast<float>(rows * vspan);
    int P = Round_To_Int(u * vmax);
    if (equal_scale_check && top + 2 * h + rows * (h / 2 + 2 * h + P) + 32 > H) {
        s = u = (H - top - 2 * h * static_cast<float>(rows + 1) - 32) / (vmax * rows);
        P = Round_To_Int(u * vmax);
    }
    // Margins larger than the page make a scale negative. Writing the test as a negation also
    // rejects a NaN.
    if (!(s > 0) || !(u > 0))
        return 0;   // no room for a panel
    if (rq->scale)
        *rq->scale = s;

    int first = first_section + 1, last = first_section + shown;
    // The saved start may come from an earlier page of vertical sections, which can outnumber the
    // layers; such a page begins again at layer 1.
    if (!vertical && last > L) {
        first = 1;
        last = shown;
    }
    Caption_Geometry cg;
    cg.dx = dx.data();
    cg.dy = dy.data();
    cg.display_nx = dnx.data();
    cg.depths = depths;
    cg.unit_spacing = us;
    cg.origin_x = origin_x;
    cg.origin_y = origin_y;
    std::string section_part, value_part;
    // The panels of a row and their captions fit the page: on a page too
    // narrow for the whole captions only their values are shown; where even
    // then the row reaches past the page's right edge the captions keep only
    // two characters' room after them (tight), and the panels are drawn
    // smaller (at the same ratio of the scales) while they, not their
    // captions, set the row's width.
    bool short_captions = W <= 750, tight = false;
    int caption_pixels = 0;   // the widest caption as drawn
    // Returns the longest caption in characters and, as a side effect, sets caption_pixels, which
    // row_right and the shrinking loop read. It must therefore run again whenever the caption form
    // changes.
    auto longest_caption = [&](bool shorts) {
        int n = 0;
        caption_pixels = 0;
        for (int j = first; j <= last; ++j) {
            Caption(rq, &cg, j, &section_part, &value_part);
            const std::string c = shorts ? value_part : section_part + value_part;
            n = std::max<int>(n, static_cast<int>(c.size()));
            Text_Size size;
            Get_Text_Extent(dc, c.c_str(), static_cast<int>(c.size()), &size);
            caption_pixels = std::max(caption_pixels, size.width);
        }
        return n;
    };
    // Widens the label column until a panel's step covers its caption and eight characters more.
    // With cw = 8, t0 = 6, a panel of 100 pixels and 20 characters, 156 falls short of 224, so 68
    // / 8 = 8 characters are added and the result is 14.
    auto widened_t = [&](int longest_chars, float scale) {
        int tt = t0;
        if (!tight && cw * tt + Round_To_Int(scale * hspan) + 8 < cw * (longest_chars + 8))
            tt += (cw * (longest_chars + 8) - (cw * tt + Round_To_Int(scale * hspan) + 8)) / cw;
        return tt;
    };
    auto panel_step = [&](int tt, float scale) { return cw * (tt + 3) + Round_To_Int(scale * hspan) + 8; };
    auto caption_step = [&](int chars, int pixels) {
        return tight ? cw + cw / 2 + pixels + 2 * cw : cw * (chars + 8);
    };
    // Right edge of a full row. The last panel adds only its own width or its caption's, not a
    // whole step, and a page with fewer sections than columns counts only those present.
    auto row_right = [&](int longest_chars, float scale) {
        const int tt = widened_t(longest_chars, scale), panel = Round_To_Int(scale * hspan);
        const int step = std::max(panel_step(tt, scale), caption_step(longest_chars, caption_pixels));
        const int in_row = std::min(cols, last - first + 1);
        return cw * (t0 + 2) + (in_row - 1) * step + std::max(panel + 2 * cw, cw + cw / 2 + caption_pixels + 1);
    };
    int longest = longest_caption(short_captions);
    if (!short_captions && row_right(longest, s) > W) {
        short_captions = true;
        longest = longest_caption(true);
    }
    if (row_right(longest, s) > W)
        tight = true;
    // Both scales shrink together by 5 percent a round. The limit of 60 rounds ends the loop at
    // about 0.046 of the starting scale if the row still does not fit.
    for (int k = 0; k < 60 && row_right(longest, s) > W &&
                    panel_step(t0, s) >= caption_step(longest, caption_pixels);
         ++k) {
        s *= 0.95f;
        u *= 0.95f;
    }
    // The panel height, the reported scale and the column width all depend on s or u, so they are
    // derived again after the shrinking.
    P = Round_To_Int(u * vmax);
    if (rq->scale)
        *rq->scale = s;
    t = widened_t(longest, s);

    // Steps 14 and 15.
    Section_Grid_Input gi;
    gi.extended_section = extended;
    gi.water_layer_type = survey->underwater;
    gi.show_blocks = rq->show_blocks;
    gi.yz_sections = rq->yz_sections;
    gi.layers = L;
    gi.fine_layers = split ? fine_layers : 0;
    gi.subdivision = subdivision;
    gi.display_nx = dnx.data();
    gi.display_ny = dny.data();
    gi.nblocks_x = nbx;
    gi.nblocks_y = nby;
    gi.cell_values = values.data();
    gi.cell_resolution = rq->resolution;
    gi.corner_x = dx.data();
    gi.corner_y = dy.data();
    gi.corner_z = dz.data();
    gi.display_work = work.data();
    gi.display_work_capacity = display_blocks;
    Plot_Grid grid;
    // One set of buffers serves all sections: each pass overwrites the grid of the one before, so
    // a section has to be painted before the next is gridded.
    grid.x = gx.data();
    grid.z = gz.data();
    grid.values = vals.data();
    grid.resolution = rq->resolution ? res.data() : nullptr;
    grid.capacity = grid_capacity;

    std::vector<float> ex, ey;
    if (show_electrodes && survey->elec_pos) {
        for (int64_t e = 0; e < static_cast<int64_t>(ngx) * ngy; ++e) {
            ex.push_back(static_cast<float>(survey->elec_pos[e].x));
            ey.push_back(static_cast<float>(survey->elec_pos[e].y));
        }
    }
    int column = 1, left = cw * (t0 + 2), rightmost = left;
    // Cleared after the first panel, so only that one shows the electrodes.
    int show_electrodes_now = show_electrodes;
    for (int j = first; j <= last; ++j) {
        int rc = vertical ? Set_Section_Plot_Grid(&gi, j, &grid, ox.data(), oz.data())
                          : Set_Layer_Plot_Grid(&gi, j, &grid, ox.data(), oz.data());
        // A section that cannot be gridded ends the loop, but the title is still drawn over the
        // panels already painted.
        if (rc != 0)
            break;
        Section_Panel p;
        p.vertical = vertical;
        p.yz_section = rq->yz_sections;
        p.flip = flip;
        p.elevation_axis = rq->show_topography == 1 && vertical;
        // The heights are kept relative to the survey's mean height; the
        // axis shows them as the survey gave them (as the exports do).
        p.elevation_offset = p.elevation_axis ? survey->zaverage : 0.0f;
        p.block_display = rq->show_blocks != 0;
        p.x_scale = s;
        p.z_scale = u;
        p.extents[0] = hmin;
        p.extents[1] = hmax;
        p.extents[2] = vmin;
        p.extents[3] = vmax;
        p.top = top;
        p.left = left;
        p.rows = grid.rows;
        p.columns = grid.columns;
        p.grid_x = gx.data();
        p.grid_z = gz.data();
        p.values = vals.data();
        p.resolution = grid.resolution;
        p.block_x = ox.data();
        p.block_z = oz.data();
        p.contour_count = n;
        p.contours = rq->contours;
        p.colour_scheme = gs->colour_scheme;
        // Only the last panel gets a nonzero mode, so what belongs to the page as a whole is asked
        // for once.
        p.title_mode = j == last ? (rq->series_display == 1 ? 2 : 1) : 0;
        p.legend = legend;
        p.iteration = rq->iteration;
        p.misfit = rq->misfit;
        p.absolute_error = rq->absolute_error;
        p.plain_error = rq->quantity == 1 ? 1 : 0;   // IP misfits are shown as they are
        p.x_origin = global ? gox : origin_x;
        // In an X-Z plane neither axis runs along y, so no y origin is added; a Y-Z plane has y
        // along its horizontal axis and needs it.
        p.y_origin = global ? goy : vertical && !rq->yz_sections ? 0.0f : origin_y;
        p.x_tick_count = global ? 5 : ngx;
        p.y_tick_count = global ? 5 : ngy;
        p.x_ticks = global ? global_xticks : xticks.data();
        p.y_ticks = global ? global_yticks : yticks.data();
        // Under water the surface of the water is drawn over the ground of
        // vertical sections; it stands at the water elevation when some
        // electrodes lie above it (a shore), otherwise on the panel's top.
        p.water_layer_type = survey->underwater;
        p.electrodes_above_water = survey->water_mesh;
        p.water_elevation = survey->zwater;
        p.unit_spacing = us;
        p.unit_spacing_y = static_cast<float>(survey->spxx * survey->spyy);
        p.page_width = W;
        p.show_electrodes = show_electrodes_now;
        p.show_grid_lines = rq->show_grid_lines;
        p.electrode_count = static_cast<int64_t>(ex.size());
        p.electrode_x = ex.empty() ? nullptr : ex.data();
        p.electrode_y = ey.empty() ? nullptr : ey.data();
        const int saved_method = gs->section_style;
        // Style 2 is replaced by style 1 for colour scheme 2 during this one call. The saved value
        // is put back right after, so the user's setting is unchanged.
        if (gs->section_style == 2 && gs->colour_scheme == 2)
            gs->section_style = 1;
        int painted_top = 0, painted_bottom = 0;
        const int result = Draw_Model_Section(gs, &p, dc, &painted_top, &painted_bottom);
        gs->section_style = saved_method;
        show_electrodes_now = 0;
        // With topography a panel may come out taller than planned. P only grows, so later
        // captions are placed below the tallest panel so far.
        if (rq->show_topography == 1)
            P = std::max(P, result);
        Caption(rq, &cg, j, &section_part, &value_part);
        const std::string caption = short_captions ? value_part : section_part + value_part;
        // Flipped slices carry their caption above the panel and the others below it. The painted
        // limits are taken into account so that the caption clears whatever the panel actually
        // drew.
        const int y = flip == 1 && !vertical ? std::min(top - h - h / 2, painted_top)
                                             : std::max(top + P + 2, painted_bottom);
        Text_Out(dc, left + cw + cw / 2, y, caption.c_str());
        if (column != cols) {
            Text_Size size;
            Get_Text_Extent(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
            // Moves on by the panel or by this caption's own width, whichever is larger, so
            // neighbouring captions do not overlap.
            left = std::max(left + panel_step(t, s), left + caption_step(static_cast<int>(caption.size()), size.width));
        } else if (j != last) {
            left = cw * (t0 + 2);
            // Zero, because the increment below makes it 1 for the first panel of the new row.
            column = 0;
            // For vertical sections with h = 16 and a panel of 200 pixels the next row starts 40 +
            // 200 + 1 = 241 pixels lower, or 257 with topography.
            top += (vertical ? 2 * h + h / 2 + Round_To_Int(u * vspan) + 1 : 2 * h + Round_To_Int(u * vspan) + 11) +
                   (rq->show_topography == 1 ? h : 0);
        }
        ++column;
        rightmost = std::max(rightmost, left);
    }
    // Step 16: the title.
    const int title_x = (cw + rightmost + Round_To_Int(s * hspan) - cw * static_cast<int>(std::strlen(rq->title))) / 2;
    Text_Out(dc, title_x, 2, rq->title);
    return 0;
}
