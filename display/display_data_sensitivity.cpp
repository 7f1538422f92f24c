// The sensitivity of the whole data set to the ground below the survey
// (command 2030): for a grid of points four times finer than the survey grid
// on a number of depth levels, the sum over all data of the absolute
// sensitivity of the datum to a small volume at the point in a homogeneous
// half-space; shown as horizontal sections and optionally saved as XYZ text.
// Also the Slicer-Dicer sensitivity output choices (command 2250).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "display/display_analysis.h"
#include "display/display_common.h"
#include "display/display_export.h"
#include "display/display_window.h"
#include "platform/dialog.h"
#include "platform/draw.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "plot/section_display.h"
#include "resources/resources.h"
#include "results/results_file.h"
#include "shell/alloc.h"
#include "shell/export_settings.h"
#include "shell/file_names.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/screen_bitmap.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/text_parser.h"
#include "shell/atomic_file.h"

namespace {

// 1 / (4 pi^2) to six figures, as the program has always used it.
constexpr double Sensitivity_Constant = 0.0253303;
// Call_Display_Sens_Data refuses a count that reaches this value, so 19999 data or blocks is the
// largest accepted. The running time grows with grid points times data.
constexpr int Max_Points_Or_Cells = 20000;

// The radio buttons of SensDiaProc write to the display record as soon as they are clicked, so
// their values at the opening are kept here for Cancel to put back. There is one copy, which
// serves one open dialog at a time.
struct Sens_Dialog_Saved {
    int depth_mode = 0;
    int save = 0;
} saved;

// Progress text drawn straight into the window.
void Window_Text(Window_Handle window, int y, const char* text)
{
    Draw_Context* dc = Get_Window_DC(window);
    if (!dc)
        return;
    Text_Out(dc, 8, y, text);
    // Presented after each line so that the text is seen while the calculation runs. It goes to
    // the window and not to the back buffer, so the next copy of that bitmap wipes it out.
    Present_Window(window);
}

// The positions of one electrode (C1, C2, P1 or P2) of every datum, as the
// survey record holds them.
struct Electrode_Column {
    // Borrowed from the survey record and indexed by datum number. Pair reads z only for the
    // buried case.
    const double* x = nullptr;
    const double* y = nullptr;
    const double* z = nullptr;
};

// S(A, B) of one electrode pair for the geometry of datum i.
inline double Pair(bool buried, float x, float y, float z, int64_t i, const Electrode_Column* a,
                   const Electrode_Column* b)
{
    const double *ax = a->x, *ay = a->y, *az = a->z, *bx = b->x, *by = b->y, *bz = b->z;
    // Electrodes below the surface need the form with image sources. Otherwise the depths are left
    // out and the cheaper surface form, with one term in place of four, gives the same quantity.
    if (buried)
        return Halfspace_Sensitivity(x, y, z, static_cast<float>(ax[i]), static_cast<float>(ay[i]),
                                     static_cast<float>(az[i]), static_cast<float>(bx[i]), static_cast<float>(by[i]),
                                     static_cast<float>(bz[i]));
    return Surface_Sensitivity(x, y, z, static_cast<float>(ax[i]), static_cast<float>(ay[i]),
                               static_cast<float>(bx[i]), static_cast<float>(by[i]));
}

// The dialog's view of a length in unit spacings, in metres.
void Show_Metres(Window_Handle dialog, int id, float units, float unit_spacing)
{
    Set_Dlg_Item_Float(dialog, id, static_cast<double>(units) * unit_spacing, "%.3f");
}

// A typed length in metres as unit spacings, at least 0.1; the old value
// when the text is no number.
float Read_Units(Window_Handle dialog, int id, float unit_spacing, float old)
{
    char text[64];
    Get_Dlg_Item_Text(dialog, id, text, sizeof text);
    if (!Is_Number_Text(text))
        return old;
    // With a unit spacing of 5 m, a typed 12.5 gives 2.5 units, while 0.2 gives 0.04 and is raised
    // to 0.1. Zero and negative lengths end at 0.1 too. The spacing must be above zero, which
    // SensDiaProc ensures by falling back to 1.
    const float units = static_cast<float>(std::atof(text)) / unit_spacing;
    return units < 0.1f ? 0.1f : units;
}

// Draws the levels as the layers of a model whose cells are the points: the
// display records take the point grid for the duration of the drawing.
void Draw_Sensitivity_Sections(Survey_Data* s, Inversion_Model* m, Display_Window_Record* dw,
                               Export_Settings_Record* es, const Sensitivity_Point_Grid* g, const float* values,
                               const char* legend, Window_Handle window)
{
    const int L = g->levels;
    const int64_t per_level = g->columns * g->rows, points = per_level * L;
    std::vector<double> gx, gy;
    std::vector<int32_t> bx, by;
    std::vector<float> cx, cy, cz, level_depth;
    try {
        // The survey record holds its grid lines as doubles and the point grid as floats, so the
        // lines are copied into double arrays that can stand in for them.
        gx.assign(g->column_x.begin(), g->column_x.end());
        gy.assign(g->row_y.begin(), g->row_y.end());
        // Every level has the same number of blocks each way, so the per-layer counts are one
        // value repeated L times.
        bx.assign(static_cast<size_t>(L), static_cast<int32_t>(g->columns));
        by.assign(static_cast<size_t>(L), static_cast<int32_t>(g->rows));
        cx.resize(static_cast<size_t>(8 * points));
        cy.resize(cx.size());
        cz.resize(cx.size());
        level_depth = g->level_depth;
    } catch (...) {
        // The size reported is three corner arrays of 8 floats a point. No record has been changed
        // yet, so returning here leaves the survey and the model as they were.
        Report_Allocation_Failure("the blocks of the sensitivity display", static_cast<size_t>(24 * points) * 4);
        return;
    }
    // Eight corners a point: the top face at -0.25, the bottom at +0.25 in
    // depth, 0.125 either side in x and y, in the program's corner order.
    static const float ox[4] = {-0.125f, -0.125f, 0.125f, 0.125f};
    static const float oy[4] = {-0.125f, 0.125f, 0.125f, -0.125f};
    for (int k = 0; k < L; ++k)
        for (int64_t j = 0; j < g->rows; ++j)
            for (int64_t i = 0; i < g->columns; ++i) {
                // Points run along x first, then y, then depth, the same order as in values. With
                // 5 columns and 25 points a level, k = 1, j = 2, i = 3 gives p = 38, whose corners
                // fill entries 304 to 311.
                const int64_t p = k * per_level + j * g->columns + i;
                for (int c = 0; c < 8; ++c) {
                    // Where grid lines lie one unit apart the points are 0.25 apart, so 0.125
                    // either side makes neighbouring blocks meet without a gap. c % 4 goes round
                    // the rectangle once for the top face and once more for the bottom.
                    cx[8 * p + c] = g->column_x[i] + ox[c % 4];
                    cy[8 * p + c] = g->row_y[j] + oy[c % 4];
                    cz[8 * p + c] = g->depth[k] + (c < 4 ? -0.25f : 0.25f);
                }
            }
    const Results_Display_Data* rd = Results_Display(m);
    Model_Sections_Request rq;
    rq.series = 1;
    rq.yz_sections = dw->vertical_direction;
    rq.sections_per_row = dw->sections_per_row;
    rq.fixed_scale = dw->user_scale;
    rq.scale = &dw->pixels_per_spacing;
    rq.direct_values = 1;
    rq.cell_values = values;
    // The cast is there because the request's field is a pointer to non-const floats, while the
    // accessor returns a const one.
    rq.contours = const_cast<float*>(Display_Section_Contours());
    rq.vh_scale_ratio = dw->vh_scale;
    rq.flip_slices = dw->flip_slices;
    rq.quantity = 2;
    rq.legend_suffix = legend;
    rq.model_count = rd ? rd->iterations_read : 1;
    rq.iteration = std::max(1, es->selected_iteration);
    rq.max_sections = dw->num_sections;
    rq.vertical_sections = dw->section_type;
    rq.model_file = System_Info.Rt2file_X_Path;
    rq.data_file = System_Info.Rm2file_X_Path;
    rq.title = s->title;
    const int i = es->selected_iteration;
    // Iterations count from 1 and the array from 0, so iteration 3 reads element 2, and a stored
    // 5.0 is passed on as 0.05. A selection outside 1 to iterations_read, or a missing array,
    // gives 0.
    rq.misfit = rd && rd->iteration_rms && i >= 1 && i <= rd->iterations_read ? rd->iteration_rms[i - 1] * 0.01f : 0;
    rq.show_blocks = dw->show_blocks;
    rq.iterations_read = rd ? rd->iterations_read : 0;

    // The records as the drawing reads them, put back after it.
    const int32_t ngx = s->ngridx, ngy = s->ngridy;
    double* xgrid = s->xgrid;
    double* ygrid = s->ygrid;
    const uint32_t grid_type = s->grid_type;
    const int32_t nlayers = m->nlayers, nlevels = m->nlevels, blocks = m->nmodel_blocks;
    int32_t* lbx = m->layer_blocks_x;
    int32_t* lby = m->layer_blocks_y;
    float* depths = m->layer_depth;
    float* corner_x = m->block_corner_x;
    float* corner_y = m->block_corner_y;
    float* corner_z = m->block_corner_z;
    s->ngridx = static_cast<int32_t>(g->columns);
    s->ngridy = static_cast<int32_t>(g->rows);
    // From here the records point into vectors that end with this function. No return may be put
    // between this point and the assignments that restore the fields, or the survey and model
    // would keep dangling pointers and the wrong counts.
    s->xgrid = gx.data();
    s->ygrid = gy.data();
    s->grid_type = 0;
    m->nlayers = m->nlevels = L;
    m->nmodel_blocks = static_cast<int32_t>(points);
    m->layer_blocks_x = bx.data();
    m->layer_blocks_y = by.data();
    // This table has L + 1 entries, one boundary more than there are layers.
    m->layer_depth = level_depth.data();
    m->block_corner_x = cx.data();
    m->block_corner_y = cy.data();
    m->block_corner_z = cz.data();
    if (System_Info.Screen_DC)
        Display_Model_Sections(&rq, &Graphics_Settings, dw, &System_Info, s, m, System_Info.Screen_DC, window);
    // The saved values go back whether or not there was a bitmap to draw into. A field added to
    // the exchange above needs its line here as well.
    s->ngridx = ngx;
    s->ngridy = ngy;
    s->xgrid = xgrid;
    s->ygrid = ygrid;
    s->grid_type = grid_type;
    m->nlayers = nlayers;
    m->nlevels = nlevels;
    m->nmodel_blocks = blocks;
    m->layer_blocks_x = lbx;
    m->layer_blocks_y = lby;
    m->layer_depth = depths;
    m->block_corner_x = corner_x;
    m->block_corner_y = corner_y;
    m->block_corner_z = corner_z;
}

}  // namespace

// Adds one term for each pairing of A or its image with B or its image: the dot product of the two
// vectors that run from them to the point, divided by the cubes of both distances. Depths count
// positive downwards, so an image has the negated depth. Exchanging A and B gives the same result.
float Halfspace_Sensitivity(float x, float y, float z, float xA, float yA, float zA, float xB, float yB, float zB)
{
    // The electrodes and their images above the surface.
    const float az[2] = {zA, -zA}, bz[2] = {zB, -zB};
    double sum = 0;
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b) {
            const float r1x = x - xA, r1y = y - yA, r1z = z - az[a];
            const float r2x = x - xB, r2y = y - yB, r2z = z - bz[b];
            const float d1 = static_cast<float>(std::sqrt(static_cast<double>(r1x) * r1x +
                                                          static_cast<double>(r1y) * r1y +
                                                          static_cast<double>(r1z) * r1z));
            const float d2 = static_cast<float>(std::sqrt(static_cast<double>(r2x) * r2x +
                                                          static_cast<double>(r2y) * r2y +
                                                          static_cast<double>(r2z) * r2z));
            if (d1 == 0 || d2 == 0)
                continue;   // the point on an electrode (or its image): no finite term
            const double dot = static_cast<double>(r1x) * r2x + static_cast<double>(r1y) * r2y +
                               static_cast<double>(r1z) * r2z;
            const float cube = static_cast<float>(static_cast<double>(d1) * d1 * d1 * d2 * d2 * d2);
            sum += static_cast<float>(dot / cube);
        }
    // The quarter matches the four terms. With both electrodes at depth 0 each image falls on its
    // electrode, the four terms are equal, and the result is that of Surface_Sensitivity apart
    // from rounding.
    return static_cast<float>(0.25 * Sensitivity_Constant * sum);
}

// K is the product of the two squared distances, so K times its root is the product of their
// cubes. For A at x = 0, B at x = 1 and a point one unit below A, K is 1 * 2 = 2 and the dot
// product 1, which gives 0.0253303 / 2.828, about 0.00896.
float Surface_Sensitivity(float x, float y, float z, float xA, float yA, float xB, float yB)
{
    const double ax = x - xA, ay = y - yA, bx = x - xB, by = y - yB, zz = z;
    const double K = (ax * ax + ay * ay + zz * zz) * (bx * bx + by * by + zz * zz);
    // A point on an electrode makes K zero and would divide by zero. Written as a negated
    // comparison, the test turns away a K that is not a number as well.
    if (!(K > 0))
        return 0.0f;
    return static_cast<float>(Sensitivity_Constant * (ax * bx + ay * by + zz * zz) / (K * std::sqrt(K)));
}

// Fills g with the refined x and y lines and the depths, and returns 0, or 1 when the grid, the
// depth table or the memory does not allow it. With model_depths 1 the points lie midway in the
// model's layers; otherwise they start at initial_depth and go down by spacing.
int Build_Sensitivity_Point_Grid(const Survey_Data* s, const Inversion_Model* m, int model_depths, int levels,
                                 float initial_depth, float spacing, Sensitivity_Point_Grid* g)
{
    const int nx = s->ngridx, ny = s->ngridy;
    // The refinement divides the intervals between lines, so each direction needs at least two
    // lines.
    if (nx < 2 || ny < 2 || !s->xgrid || !s->ygrid)
        return 1;
    int L = std::min(std::max(2, levels), Max_Sensitivity_Levels);
    if (model_depths == 1)
        L = std::min(L, m->nlevels);   // the model's layer table ends there
    // The request is held to 2 or more above, but the limit by the model's own levels can bring it
    // down again, so the count is tested once more.
    if (L < 1 || (model_depths == 1 && !m->layer_depth))
        return 1;
    g->levels = L;
    // Each interval contributes four points and the last line one more: 11 grid lines give 41
    // columns.
    g->columns = 4 * static_cast<int64_t>(nx - 1) + 1;
    g->rows = 4 * static_cast<int64_t>(ny - 1) + 1;
    try {
        g->column_x.resize(static_cast<size_t>(g->columns));
        g->row_y.resize(static_cast<size_t>(g->rows));
        g->level_depth.assign(static_cast<size_t>(L) + 1, 0.0f);
        g->depth.assign(static_cast<size_t>(L), 0.0f);
    } catch (...) {
        *g = Sensitivity_Point_Grid();
        // The grid was emptied first, so a failed build never leaves arrays of sizes that
        // disagree.
        return 1;
    }
    // Lines at 2 and 3 give 2, 2.25, 2.5 and 2.75; the 3 comes from the next interval, or from the
    // closing assignment when it is the last line. A line shared by two intervals is thus stored
    // once, and uneven intervals are still quartered.
    auto fill = [](const double* lines, int n, std::vector<float>* out) {
        for (int i = 0; i < n - 1; ++i)
            for (int k = 0; k < 4; ++k)
                (*out)[4 * i + k] = static_cast<float>(lines[i] + k * (lines[i + 1] - lines[i]) / 4.0);
        (*out)[4 * (n - 1)] = static_cast<float>(lines[n - 1]);
    };
    fill(s->xgrid, nx, &g->column_x);
    fill(s->ygrid, ny, &g->row_y);
    if (model_depths == 1) {
        // Reads L + 1 boundaries, so layer_depth must hold one entry more than the number of
        // levels used.
        for (int k = 0; k <= L; ++k)
            g->level_depth[k] = m->layer_depth[k];
        // A layer from 0.5 to 1.5 has its points at depth 1.0.
        for (int k = 0; k < L; ++k)
            g->depth[k] = (m->layer_depth[k] + m->layer_depth[k + 1]) * 0.5f;
        return 0;
    }
    const bool boreholes = s->num_boreholes > 0;
    float depth = initial_depth;
    for (int k = 0; k < L; ++k) {
        // No level through a borehole electrode: raised 2 % a match.
        if (boreholes)
            for (int64_t i = 0; i < s->num_data; ++i) {
                // Without a table of electrode counts every datum is taken to have four. C1 and P1
                // are present in any datum, P2 from three electrodes on and C2 with four, so
                // absent electrodes are not compared.
                const int n = s->data_nelec ? s->data_nelec[i] : 4;
                // The depths are compared as floats, the precision the level itself has. The raise
                // is a multiplication, so it moves the level only when the depth is not zero.
                if (static_cast<float>(s->c1_z[i]) == depth || static_cast<float>(s->p1_z[i]) == depth)
                    depth *= 1.02f;
                if (n >= 3 && static_cast<float>(s->p2_z[i]) == depth)
                    depth *= 1.02f;
                if (n >= 4 && static_cast<float>(s->c2_z[i]) == depth)
                    depth *= 1.02f;
            }
        g->level_depth[k] = depth;
        g->depth[k] = depth;
        // The next level counts from the raised depth. Starting at 1.0 with spacing 1.0 and an
        // electrode at 1.0, the levels become 1.02, 2.02 and so on.
        depth += spacing;
    }
    // Closes the table one spacing below the last level, so that the drawing has a lower boundary
    // for the last layer.
    g->level_depth[L] = depth;
    return 0;
}

// Writes one sum for each point of the level to values, which must have room for columns times
// rows floats, and returns their total, from which the caller forms the average.
double Compute_Sensitivity_Level(const Survey_Data* s, const Sensitivity_Point_Grid* g, int level, float* values)
{
    const int64_t columns = g->columns, points = g->columns * g->rows;
    const int64_t n = s->num_data;
    // A single borehole switches the whole data set to the buried form, including data whose
    // electrodes lie on the surface, for which it gives the same result.
    const bool buried = s->num_boreholes > 0;
    const float z = g->depth[level];
    const Electrode_Column c1{s->c1_x, s->c1_y, s->c1_z}, c2{s->c2_x, s->c2_y, s->c2_z};
    const Electrode_Column p1{s->p1_x, s->p1_y, s->p1_z}, p2{s->p2_x, s->p2_y, s->p2_z};
    // The points do not depend on each other: each thread writes its own entries of values, and
    // total is combined by the reduction, so no lock is needed. The last digits of total can vary
    // with the number of threads, those of values cannot.
    double total = 0;
#pragma omp parallel for schedule(static) reduction(+ : total)
    for (int64_t p = 0; p < points; ++p) {
        // x runs fastest: with 41 columns, point 85 is column 3 of row 2.
        const float x = g->column_x[p % columns], y = g->row_y[p / columns];
        double sum = 0;
        for (int64_t i = 0; i < n; ++i) {
            const int electrodes = s->data_nelec ? s->data_nelec[i] : 4;
            // The response is the superposition C1P1 - C1P2 - C2P1 + C2P2. Two electrodes leave
            // only the first term, and three add the P2 term without C2.
            double h = Pair(buried, x, y, z, i, &c1, &p1);
            if (electrodes >= 3)
                h -= Pair(buried, x, y, z, i, &c1, &p2);
            if (electrodes >= 4) {
                h -= Pair(buried, x, y, z, i, &c2, &p1);
                h += Pair(buried, x, y, z, i, &c2, &p2);
            }
            // The absolute value keeps data of opposite sign from cancelling: 0.3 and -0.2 add up
            // to 0.5, not 0.1.
            sum += std::fabs(h);
        }
        values[p] = static_cast<float>(sum);
        total += values[p];
    }
    return total;
}

// Gives the power of ten that brings the largest value to between 1000 and 10000. For 0.0234 the
// floor of the logarithm is -2, the factor 10 to the power 5, and the value shown 2340.
float Sensitivity_Display_Factor(float largest)
{
    // Zero, a negative value or one that is not a number has no usable logarithm, and 1000 or more
    // needs no enlarging; these keep the factor 1.
    if (!(largest > 0) || largest >= 1000.0f)
        return 1.0f;
    return std::pow(10.0f, 3.0f - std::floor(std::log10(largest)));
}

// Writes two heading lines that begin with a slash, then one line a point, level by level with x
// running fastest. Returns 0 when complete and 1 otherwise.
int Write_Sensitivity_XYZ_File(const char* path, const char* title, const Sensitivity_Point_Grid* g,
                               const float* values)
{
    FILE* f = Open_Output_File(path, "w");
    if (!f)
        return 1;
    bool good = std::fprintf(f, "/Name of survey line is %s\n", title) > 0 &&
                std::fputs("/      X            Y            Z      Sensitivity\n", f) >= 0;
    const int64_t per_level = g->columns * g->rows;
    for (int k = 0; k < g->levels && good; ++k)
        for (int64_t p = 0; p < per_level && good; ++p)
            good = std::fprintf(f, "%12.4e %12.4e %12.4e %12.4e\n", static_cast<double>(g->column_x[p % g->columns]),
                                static_cast<double>(g->row_y[p / g->columns]), static_cast<double>(g->depth[k]),
                                static_cast<double>(values[k * per_level + p])) > 0;
    if (!good) {
        Abandon_Output_File(f);
        return 1;
    }
    // Buffered text may fail to reach the disk only at the close, so the result of the close
    // counts too.
    if (Close_Output_File(f) != 0)
        return 1;
    return 0;
}

// Radio choices take effect at once, while the three typed fields are read on OK only. Cancel
// therefore has just the two radio values to restore. The dialog ends with 1 for OK and 0 for
// Cancel, and the caller goes on only after 1.
intptr_t SensDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t)
{
    Display_Window_Record* dw = &Display_Window_Data;
    const float unit = dw->sens_spacing_unit > 0 ? dw->sens_spacing_unit : 1.0f;
    switch (message) {
    case MSG_INITDIALOG:
        saved.depth_mode = dw->sens_constant_spacing;
        saved.save = dw->sens_save_xyz;
        Check_Radio_Button(dialog, 2031, 2032, dw->sens_constant_spacing == 1 ? 2032 : 2031);
        Check_Radio_Button(dialog, 2046, 2047, dw->sens_save_xyz == 1 ? 2047 : 2046);
        Show_Metres(dialog, 2033, dw->sens_initial_depth, unit);
        Show_Metres(dialog, 2034, dw->sens_depth_spacing, unit);
        Set_Dlg_Item_Int(dialog, 2035, dw->sens_depth_levels);
        return 1;
    case MSG_COMMAND: {
        const int id = Low_Word(wparam);
        switch (id) {
        case 2031: case 2032:
            dw->sens_constant_spacing = id - 2031;
            Check_Radio_Button(dialog, 2031, 2032, id);
            return 1;
        case 2046: case 2047:
            dw->sens_save_xyz = id - 2046;
            Check_Radio_Button(dialog, 2046, 2047, id);
            return 1;
        case ID_OK: {
            dw->sens_initial_depth = Read_Units(dialog, 2033, unit, dw->sens_initial_depth);
            dw->sens_depth_spacing = Read_Units(dialog, 2034, unit, dw->sens_depth_spacing);
            // The level count changes only when the text was read as a number, and a smaller entry
            // such as 2 becomes 4. Build_Sensitivity_Point_Grid applies the upper limits.
            int ok = 0;
            const int levels = Get_Dlg_Item_Int(dialog, 2035, &ok);
            if (ok)
                dw->sens_depth_levels = std::max(4, levels);
            End_Dialog(dialog, 1);
            return 1;
        }
        case ID_CANCEL:
            dw->sens_constant_spacing = saved.depth_mode;
            dw->sens_save_xyz = saved.save;
            End_Dialog(dialog, 0);
            return 1;
        default:
            return 0;
        }
    }
    default:
        return 0;
    }
}

// Runs the command from the checks and the dialog through the calculation to the drawing. Returns
// 1 when it refuses or fails, and 0 after the display or a cancelled dialog. Once the dialog has
// been opened, every way out sets *state to 2030; the refusals before it leave *state alone.
int Call_Display_Sens_Data(int* state, Survey_Data* s, Inversion_Model* m, Display_Window_Record* dw,
                           Export_Settings_Record* es, Window_Handle window)
{
    Copy_Window_To_Buffer(window);
    if (System_Info.Screen_DC)
        Fill_Image(System_Info.Screen_DC, Rgb(255, 255, 255));
    Show_Back_Buffer(window);
    dw->display_ip = 2;
    char text[512];
    if (s->num_data < 1 || m->nmodel_blocks < 1 || dw->results_loaded != 1) {
        std::snprintf(text, sizeof text,
                      "You must first read a file\nwith the inversion results!\nNumber of data points is %d.\n"
                      "Number of model blocks is %d.\n",
                      s->num_data, m->nmodel_blocks);
        Warning_Box(text);
        return 1;
    }
    if (s->num_data >= Max_Points_Or_Cells || m->nmodel_blocks >= Max_Points_Or_Cells) {
        std::snprintf(text, sizeof text,
                      "This option can only be used for data sets with less\nthan %d data points and %d model "
                      "blocks.\nNumber of data points is %d.\nNumber of model blocks is %d\n",
                      Max_Points_Or_Cells, Max_Points_Or_Cells, s->num_data, m->nmodel_blocks);
        Warning_Box(text);
        return 1;
    }
    dw->topography_switch = 0;
    // Preset from the model on each call, so the dialog opens with the model's number of levels
    // and not with the one typed last time.
    dw->sens_depth_levels = m->nlevels;
    dw->sens_spacing_unit = s->spxx > 0 ? static_cast<float>(s->spxx) : 1.0f;
    if (s->num_data < 2) {
        Warning_Box("The data sensitivity display needs a data set\nwith more than one data point.");
        return 1;
    }
    // Must come before Dialog_Box, which asks for its template by name.
    Register_Display_Analysis_Templates();
    if (Dialog_Box("SensDiaBox", window, SensDiaProc) != 1) {
        *state = 2030;
        return 0;
    }

    Sensitivity_Point_Grid g;
    // The two flags run opposite ways: constant spacing chosen in the dialog means model_depths 0.
    if (Build_Sensitivity_Point_Grid(s, m, dw->sens_constant_spacing == 1 ? 0 : 1, dw->sens_depth_levels,
                                     dw->sens_initial_depth, dw->sens_depth_spacing, &g) != 0) {
        Warning_Box("The sensitivity points could not be set up\nfor the grid of this data set.");
        *state = 2030;
        return 1;
    }
    // The build may have reduced the number of levels, so everything below is sized by g.levels
    // and not by the dialog's entry.
    const int L = g.levels;
    const int64_t per_level = g.columns * g.rows;
    std::vector<float> values;
    try {
        // One block holds all the levels, with level k starting at k * per_level, as the drawing
        // and the XYZ file expect.
        values.assign(static_cast<size_t>(per_level * L), 0.0f);
    } catch (...) {
        Report_Allocation_Failure("the sensitivity values", static_cast<size_t>(per_level * L) * sizeof(float));
        *state = 2030;
        return 1;
    }
    Window_Text(window, 8, "Calculating sensitivity values");
    for (int k = 0; k < L; ++k) {
        std::snprintf(text, sizeof text, "Setting sensitivity values layer %d", k + 1);
        Window_Text(window, 26, text);
    }
    std::snprintf(text, sizeof text, "Start calculating sensitivity values for %d layers", L);
    Window_Text(window, 44, text);
    double total = 0;
    for (int k = 0; k < L; ++k) {
        std::snprintf(text, sizeof text, "Calculating sensitivity values layer %d", k + 1);
        Window_Text(window, 62, text);
        Show_Status_Progress(text, 0.0f);
        total += Compute_Sensitivity_Level(s, &g, k, values.data() + k * per_level);
    }
    std::snprintf(text, sizeof text, "End calculating sensitivity values for %d layers", L);
    Window_Text(window, 80, text);
    // Taken before the scaling below, so this average is in the unscaled values.
    std::snprintf(text, sizeof text, "Average sensitivity value %12.4e",
                  total / static_cast<double>(per_level * L));
    Window_Text(window, 98, text);

    float largest = 0;
    Data_Range(per_level * L, values.data(), &largest);
    const float factor = Sensitivity_Display_Factor(largest);
    for (float& v : values)
        v *= factor;
    char legend[64];
    // The legend carries the factor, so that a reader can divide the displayed figures by it.
    std::snprintf(legend, sizeof legend, " x %.0f", static_cast<double>(factor));

    std::string path;
    // Giving up the file name skips only the file; the display still follows. The same holds when
    // the writing fails.
    if (dw->sens_save_xyz == 1 &&
        Ask_Export_Name(window, s, ".xyz", "Sensitivity values in XYZ format", 6, &path) == 1) {
        Add_Default_Extension(&path, ".xyz");
        std::snprintf(text, sizeof text, "The program will save the sensitivity values in a XYZ file\n%.400s.",
                      path.c_str());
        Message_Box(text, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
        if (Write_Sensitivity_XYZ_File(path.c_str(), s->title, &g, values.data()) != 0) {
            std::snprintf(text, sizeof text, "Error in writing the file\n%.400s", path.c_str());
            Message_Box(text, "File Error", BOX_OK | BOX_ICON_EXCLAMATION);
        }
    }
    Message_Box("The program will now display the sensitivity\nvalues in the form of horizontal sections.", "Message",
                BOX_OK | BOX_ICON_EXCLAMATION);
    // These counts describe the point grid and not the model's own cells, and are set before the
    // iteration dialog opens.
    dw->levels = L;
    dw->y_cells = static_cast<int32_t>(g.rows);
    dw->x_cells = static_cast<int32_t>(g.columns);
    const Results_Display_Data* rd = Results_Display(m);
    Iteration_Dialog.iterations = rd ? rd->iterations_read : 0;
    Iteration_Dialog.series = s->ntime;
    Iteration_Dialog.ip_data = 0;
    Dialog_Box("DisplayIterBox", window, DisplayIterProc);
    dw->display_ip = 2;
    // Keeps the number of sections between 1 and the levels there are: 12 asked for with 8 levels
    // gives 8.
    dw->num_sections = std::max(1, std::min(dw->num_sections, L));
    Clear_Window_To_Buffer(window);
    Draw_Sensitivity_Sections(s, m, dw, es, &g, values.data(), legend, window);
    Show_Back_Buffer(window);
    Hide_Status_Windows();
    *state = 2030;
    return 0;
}

intptr_t SDSensTextDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t)
{
    // Each entry ties a range of button ids to the field of Export_Settings that holds its choice,
    // and Radio_Proc does the handling. The table is built afresh for each message and keeps no
    // state.
    const Radio_Group g[] = {{2253, 2254, &Export_Settings.sd_sens_save, 0},
                             {2251, 2252, &Export_Settings.sd_sens_format, 0}};
    return Radio_Proc(dialog, message, wparam, g, 2);
}

// Returns 0 and leaves *state at 2250 however the dialog ends. The choices themselves are found in
// Export_Settings.
int Choose_SD_Sensitivity_Output(int* state, Window_Handle window)
{
    *state = 2250;
    Copy_Window_To_Buffer(window);
    Register_Display_Analysis_Templates();
    Dialog_Box("SDSensTextDiaBox", window, SDSensTextDiaProc);
    return 0;
}
