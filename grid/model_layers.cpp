// Model layers of a data set without boreholes (see model_layers.h).
#include "grid/model_layers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dataset/electrode_separations.h"
#include "grid/mesh_levels.h"
#include "platform/draw.h"
#include "platform/reporter.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

namespace {

constexpr int REPORT_STEP = 18;

// Internal array codes that set the spacing measure and depth factor.
enum { ARRAY_WENNER = 1, ARRAY_DIPOLE_DIPOLE = 5, ARRAY_POLE_DIPOLE = 6,
       // Array codes not listed here fall to the default branches of Array_Depth_Range, which use
       // the C1-P1 distance and factor 0.9.
       ARRAY_WENNER_SCHLUMBERGER = 7, ARRAY_EQUATORIAL = 8 };

double Horizontal_Distance(double ax, double ay, double bx, double by)
{
    return std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by));
}

// The row *y moves only when show is 1; setmodelh compares it with its start to see whether
// anything was printed.
void Report(int show, int* y, const char* text, Draw_Context* dc)
{
    if (show == 1)
        Print_Report_Line(y, REPORT_STEP, text, dc);
}

}  // namespace

float Median_Depth_Four_Electrodes(float r11, float r12, float r21, float r22)
{
    return Median_Depth_Of_Investigation(r11, r12, r21, r22, 4);
}

float Median_Depth_Three_Electrodes(float r11, float r12, float r21, float r22)
{
    return Median_Depth_Of_Investigation(r11, r12, r21, r22, 3);
}

// Only pointers are handed over, so data stays valid no longer than the survey's arrays do.
void Set_Array_Spacing_Data(const Survey_Data* survey, Array_Spacing_Data* data)
{
    data->array_type = static_cast<int>(survey->array_type);
    data->count = survey->num_data;
    data->c1_x = survey->c1_x;
    data->c1_y = survey->c1_y;
    data->c2_x = survey->c2_x;
    data->c2_y = survey->c2_y;
    data->p1_x = survey->p1_x;
    data->p1_y = survey->p1_y;
    data->p2_x = survey->p2_x;
    data->p2_y = survey->p2_y;
}

// Estimates the shallowest and deepest depth the data reach from the electrode spacings: the
// extreme spacings of all data times a factor of the array type. P2 is read for every datum
// whatever the array, so its arrays must hold count entries too; C2 is read only for the Wenner,
// Schlumberger and dipole-dipole codes. With no data the result is 900 for the default factor and
// *largest is 0.
double Array_Depth_Range(const Array_Spacing_Data* data, double* largest)
{
    const int array_type = data->array_type;
    const int64_t count = data->count;
    const double *c1_x = data->c1_x, *c1_y = data->c1_y, *c2_x = data->c2_x, *c2_y = data->c2_y;
    const double *p1_x = data->p1_x, *p1_y = data->p1_y, *p2_x = data->p2_x, *p2_y = data->p2_y;
    double smin = 1000.0, smax = 0.0;
    for (int64_t i = 0; i < count; ++i) {
        // The direction is judged from C1 and P1 alone by exact equality, and a shared x is tested
        // first. Lines in any other direction use true distances.
        const bool along_y = c1_x[i] == p1_x[i];
        const bool along_x = !along_y && c1_y[i] == p1_y[i];
        const double dc1p1 = Horizontal_Distance(c1_x[i], c1_y[i], p1_x[i], p1_y[i]);
        const double dc1p2 = Horizontal_Distance(c1_x[i], c1_y[i], p2_x[i], p2_y[i]);
        double s;
        switch (array_type) {
        case ARRAY_WENNER:
        // The longer of the potential and current pair counts. A Wenner line with electrodes at 0,
        // 2, 4 and 6 gives max(2, 6) = 6, which the factor 0.2 turns into a depth of 1.2.
        case ARRAY_WENNER_SCHLUMBERGER:
            if (along_x)
                s = std::max(std::fabs(p1_x[i] - p2_x[i]), std::fabs(c1_x[i] - c2_x[i]));
            else if (along_y)
                s = std::max(std::fabs(p1_y[i] - p2_y[i]), std::fabs(c1_y[i] - c2_y[i]));
            else
                s = std::max(Horizontal_Distance(p1_x[i], p1_y[i], p2_x[i], p2_y[i]),
                             Horizontal_Distance(c1_x[i], c1_y[i], c2_x[i], c2_y[i]));
            break;
        case ARRAY_DIPOLE_DIPOLE:
            if (along_x)
                s = std::fabs(c2_x[i] - p2_x[i]);
            else if (along_y)
                s = std::fabs(c2_y[i] - p2_y[i]);
            else
                s = std::max(Horizontal_Distance(c2_x[i], c2_y[i], p2_x[i], p2_y[i]), dc1p1);
            break;
        case ARRAY_POLE_DIPOLE:
            if (along_x)
                s = std::fabs(c1_x[i] - p2_x[i]);
            else if (along_y)
                s = std::fabs(c1_y[i] - p2_y[i]);
            else
                s = dc1p2;
            break;
        case ARRAY_EQUATORIAL:
            // C1 to P2 is taken as a plain distance here, with no special case for lines along an
            // axis.
            s = dc1p2;
            break;
        default:
            if (along_x)
                s = std::fabs(c1_x[i] - p1_x[i]);
            else if (along_y)
                s = std::fabs(c1_y[i] - p1_y[i]);
            else
                s = dc1p1;
            break;
        }
        smin = std::min(smin, s);
        smax = std::max(smax, s);
    }
    // The factor belongs to the spacing chosen in the switch above, so a change to one needs a
    // matching change to the other.
    double factor = 0.9;
    switch (array_type) {
    case ARRAY_WENNER: factor = 0.2; break;
    case ARRAY_DIPOLE_DIPOLE: factor = 0.3; break;
    case ARRAY_POLE_DIPOLE:
    case ARRAY_EQUATORIAL: factor = 0.4; break;
    case ARRAY_WENNER_SCHLUMBERGER: factor = 0.25; break;
    default: break;
    }
    *largest = smax * factor;
    return smin * factor;
}

// Writes eight corners for each model block, ordered by layer, then grid row, then column. Corners
// 0 to 3 are the top face and 4 to 7 the bottom face in the same plan order, so block b starts at
// entry 8 * b. Returns the number of layers, or 0 with *block_count 0 and no corner written when
// there is no layer or cell, or the blocks exceed the capacity.
int Set_Model_Block_Corners(const Survey_Data* survey, int* block_count, const Block_Corners_Request* request)
{
    const int layers = request->layers;
    const int ngridx = request->ngridx, ngridy = request->ngridy;
    const float* depth = request->depth;
    const Electrode_Position_Record* electrodes = request->electrodes;
    const int grid_type = request->grid_type;
    float* block_x = request->block_x;
    float* block_y = request->block_y;
    float* block_z = request->block_z;
    int32_t* layer_blocks_x = request->layer_blocks_x;
    int32_t* layer_blocks_y = request->layer_blocks_y;
    const int top_flag = request->top_flag;
    const int64_t block_capacity = request->block_capacity;
    *block_count = 0;
    // The product is formed in 64 bits so that the capacity test cannot be fooled by a large grid
    // wrapping around.
    const int64_t per_layer = static_cast<int64_t>(ngridx - 1) * (ngridy - 1);
    if (layers < 1 || per_layer < 1 || per_layer * layers > block_capacity)
        return 0;
    int64_t b = 0;
    for (int i = 0; i < layers; ++i) {
        float top = depth[i];
        // The first layer gets the thickness of the second, measured up from its own bottom:
        // depths 0, 0.5 and 1.1 put the top at -0.1. This reads depth[2], which must exist even
        // for a single layer.
        if (i == 0 && top_flag == 1)
            top = depth[1] - (depth[2] - depth[1]);
        const float bottom = depth[i + 1];
        layer_blocks_x[i] = ngridx - 1;
        layer_blocks_y[i] = ngridy - 1;
        for (int j = 0; j < ngridy - 1; ++j) {
            for (int k = 0; k < ngridx - 1; ++k, ++b) {
                // Plan corners in the order (k, j), (k, j+1), (k+1, j+1), (k+1, j).
                double cx[4], cy[4];
                if (grid_type == 2) {
                    // For this grid type the corners come from the electrode positions, stored row
                    // by row with ngridx in a row. With ngridx 5, k = 1 and j = 2 the four indices
                    // are 11, 16, 17 and 12.
                    const int64_t e[4] = {static_cast<int64_t>(j) * ngridx + k,
                                          static_cast<int64_t>(j + 1) * ngridx + k,
                                          static_cast<int64_t>(j + 1) * ngridx + k + 1,
                                          static_cast<int64_t>(j) * ngridx + k + 1};
                    for (int c = 0; c < 4; ++c) {
                        cx[c] = electrodes[e[c]].x;
                        cy[c] = electrodes[e[c]].y;
                    }
                } else {
                    cx[0] = cx[1] = survey->xgrid[k];
                    cx[2] = cx[3] = survey->xgrid[k + 1];
                    cy[0] = cy[3] = survey->ygrid[j];
                    cy[1] = cy[2] = survey->ygrid[j + 1];
                }
                float* bx = block_x + 8 * b;
                float* by = block_y + 8 * b;
                float* bz = block_z + 8 * b;
                for (int c = 0; c < 4; ++c) {
                    bx[c] = bx[c + 4] = static_cast<float>(cx[c]);
                    by[c] = by[c + 4] = static_cast<float>(cy[c]);
                    bz[c] = top;
                    bz[c + 4] = bottom;
                }
            }
        }
    }
    *block_count = static_cast<int>(b);
    return layers;
}

// The request borrows the model's arrays, so Set_Model_Block_Corners writes straight into the
// model. It must be filled after the arrays have their final size, as it takes their addresses and
// capacity at this moment.
void Set_Model_Corners_Request(const Survey_Data* survey, Inversion_Model* model, int layers, int top_flag,
                               Block_Corners_Request* request)
{
    request->layers = layers;
    request->ngridx = survey->ngridx;
    request->ngridy = survey->ngridy;
    request->depth = model->layer_depth;
    request->electrodes = survey->elec_pos;
    request->grid_type = static_cast<int>(survey->grid_type);
    request->block_x = model->block_corner_x;
    request->block_y = model->block_corner_y;
    request->block_z = model->block_corner_z;
    request->layer_blocks_x = model->layer_blocks_x;
    request->layer_blocks_y = model->layer_blocks_y;
    request->top_flag = top_flag;
    // Eight corner entries per block turn the array size into a number of blocks.
    request->block_capacity = model->array_sizes.corners / 8;
}

// Splits a thickness into n intervals and writes their n + 1 boundaries, from 0 to the thickness;
// the sign of the thickness is ignored. Up to 5 units the split follows fixed fractions, with more
// intervals for thicker pieces: 2 gives 0, 0.5, 1, 1.5, 2. Beyond that the intervals widen away
// from the far face.
int Subdivide_Thickness(int* extra_levels, float thickness, float* boundaries, int land_flag)
{
    const float b = std::fabs(thickness);
    float ends[SUBDIVIDE_BOUNDARIES_MAX - 1] = {};
    int n = 0;
    auto fractions = [&](std::initializer_list<float> list) {
        for (float f : list)
            ends[n++] = f * b;
    };
    if (b <= 2.4f) {
        fractions({0.25f, 0.5f, 0.75f, 1.0f});
    } else if (b <= 3.0f) {
        fractions({0.2f, 0.4f, 0.6f, 0.8f, 1.0f});
    } else if (b <= 4.0f) {
        fractions({0.16f, 0.33f, 0.5f, 0.67f, 0.84f, 1.0f});
    } else if (b <= 5.0f) {
        fractions({0.14f, 0.29f, 0.43f, 0.57f, 0.72f, 0.86f, 1.0f});
    } else {
        // Ends 0.3, 0.6, 1, then doubling steps (2, 4, 8, ...) until one passes
        // b, at most 14 ends; the last end becomes b and the one before the
        // mean of its predecessor and b.
        ends[0] = 0.3f;
        ends[1] = 0.6f;
        ends[2] = 1.0f;
        n = 3;
        float step = 0.5f;
        // For b = 10 the ends run 0.3, 0.6, 1, 2, 4, 8, 16.
        while (n < SUBDIVIDE_BOUNDARIES_MAX - 1 && b > ends[n - 1]) {
            step *= 2.0f;
            ends[n] = ends[n - 1] + step;
            ++n;
        }
        // Replacing the last two ends avoids a sliver at the end: b = 8.1 would leave 0.1 after
        // the end at 8, but 4, 6.05, 8.1 gives two equal intervals. For b = 10 the ends finish as
        // 4, 7, 10.
        ends[n - 1] = b;
        ends[n - 2] = 0.5f * (ends[n - 3] + b);
    }
    // Narrow intervals at the far face: the intervals in reverse order.
    for (int k = 0; k < n; ++k)
        boundaries[k] = b - ends[n - 1 - k];
    boundaries[n] = b;
    // The two extra levels are only counted in the result; no boundaries are written for them, so
    // the table is filled up to n in both cases.
    if (land_flag == 1) {
        *extra_levels = 2;
        return n + 2;
    }
    *extra_levels = 0;
    return n;
}

// Sets up the model layers in a fixed sequence: depth range of the data, first-layer thickness,
// boundary table, layer count, cuts to the cell limits, then mesh levels and block corners from
// the final count. Returns the number of model blocks, or 0 when no model could be set. *line_y
// always moves down by at least one row, even when nothing is printed. It may change thick1 and
// scaledepth in the model, so a later call starts from the adjusted values.
int setmodelh(Survey_Data* survey, Inversion_Model* model, const System_Info_Record* system,
              int show, int* line_y, Draw_Context* dc)
{
    char text[512];
    int y = *line_y;
    const int start_y = y;
    // The boundary table has maxlayers + 1 entries and layer_depth up to
    // maxlayers; a smaller allocation lowers the layer limit instead of being
    // overrun.
    int maxlayers = system->Max_Model_Layers;
    // Boundaries run from index 0 to maxlayers, so the table holds one more entry than the limit.
    maxlayers = static_cast<int>(std::min<int64_t>(maxlayers, model->array_sizes.layer_values - 1));
    maxlayers = static_cast<int>(std::min<int64_t>(maxlayers, model->array_sizes.layers));
    float* table = model->layer_values;
    if (maxlayers < 2 || table == nullptr || model->layer_depth == nullptr ||
        model->layer_blocks_x == nullptr || model->block_corner_x == nullptr) {
        Message_Box("The model arrays are not allocated: no model layers can be set.",
                    "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        model->nlevels = 0;
        *line_y = start_y + REPORT_STEP;
        return 0;
    }

    Trace_Format(&Trace_Log, "\nsetmodelh maxlayers %d scaledepth %.4f spxx %.2f spyy %.2f  thick1 %.2f\n",
                 maxlayers, model->scaledepth, survey->spxx, survey->spyy, model->thick1);
    if (show == 1) {
        const Colour old = dc ? Set_Text_Colour(dc, Rgb(0, 0, 255)) : 0;
        Print_Report_Line(&y, REPORT_STEP, "Inversion Parameters", dc);
        if (dc)
            Set_Text_Colour(dc, old);
    }

    // Spacing bounds of the array type and depth bounds of the data.
    Array_Spacing_Data spacing_data;
    Set_Array_Spacing_Data(survey, &spacing_data);
    double amax = 0.0;
    const double amin = Array_Depth_Range(&spacing_data, &amax);
    double low, high;
    // The stored pseudodepths serve only when they form a real range and no electrode is below the
    // surface; otherwise the depth of each datum is worked out.
    if (survey->subsurface_point_elecs == 0 && survey->pseudodepth_min < survey->pseudodepth_max) {
        low = std::max(0.1, static_cast<double>(survey->pseudodepth_min));
        high = survey->pseudodepth_max;
    } else {
        // Median depth of investigation of every datum.
        double largest = 0.0;
        low = Data_Depth_Range(survey, &largest);
        high = std::max(0.0, largest);
    }
    // Both bounds are taken on the cautious side: the larger of the two shallow estimates and the
    // smaller of the two deep ones. With amin 1.2 and low 0.5 the shallow bound is max(0.36, 0.5)
    // = 0.5.
    double sxmin = std::max(0.3 * amin, low);
    double sxmax = std::min(amax, high);
    Trace_Format(&Trace_Log, "start sxmin %.2f sxmax %.2f spx %.2f spy %.2f thick1 %.2f\n", sxmin,
                 sxmax, survey->spx, survey->spy, model->thick1);

    // First-layer thickness fitted to the shallowest depth seen by the data.
    if (sxmin > 0.2 && sxmin != 1.0) {
        // With sxmin 0.5 a first layer thicker than 2 is cut to 2. One thinner than 0.005 is
        // raised to 0.005, but to no more than 0.35 of the smaller grid spacing. Anything between
        // is left as it was set.
        if (model->thick1 > 4.0 * sxmin) {
            model->thick1 = static_cast<float>(4.0 * sxmin);
        } else if (model->thick1 < 0.01 * sxmin && model->thick1 < 0.35 * survey->spx &&
                   model->thick1 < 0.35 * survey->spy) {
            const double s = std::min(survey->spx, survey->spy);
            Trace_Format(&Trace_Log, "thick1 %.2f min %.2f min grid spac %.2f\n", model->thick1,
                         0.01 * sxmin, s);
            model->thick1 = static_cast<float>(std::min(0.35 * s, 0.01 * sxmin));
        }
    }
    Trace_Format(&Trace_Log, "end sxmin %.2f sxmax %.2f spx %.2f spy %.2f thick1 %.2f\n", sxmin,
                 sxmax, survey->spx, survey->spy, model->thick1);

    // A tank bottom limits the depth of the model.
    if (survey->tank_model == 1) {
        // The model has to end 0.25 above the tank bottom, and the later product scaledepth *
        // sxmax must respect that as well. With a limit of 5, sxmax 4 and scaledepth 1.5 the
        // product would be 6, so scaledepth drops to 1.25.
        const double lim = survey->tank_zmax - 0.25;
        sxmax = std::min(sxmax, lim);
        if (model->scaledepth * sxmax > lim)
            model->scaledepth = static_cast<float>(lim / sxmax);
        // Lowering sxmax can push it below sxmin; halving restores the order before the first
        // layer is limited to sxmin.
        if (sxmin > sxmax)
            sxmin = 0.5 * sxmax;
        if (model->thick1 > sxmin)
            model->thick1 = static_cast<float>(sxmin);
    }
    // The depth range goes at least one unit below the deepest subsurface electrode.
    if (survey->num_point_elecs > 0 && survey->sub_point_elecs > 0)
        sxmax = std::max(sxmax, static_cast<double>(survey->subsurface_depth_max) + 1.0);

    // Layer boundaries and the layer count n.
    int n;
    // Three or more depths given by the user replace the calculated layers altogether.
    if (survey->num_user_depths > 2) {
        n = survey->num_user_depths;
        model->thick1 = survey->user_depths[0];
        const int given = std::min(n, maxlayers);
        table[0] = 0.0f;
        // The user depths are layer bottoms, so they shift up by one entry behind the surface at
        // 0. Bottoms 1, 2.5 and 4.5 give 0, 1, 2.5, 4.5.
        for (int k = 1; k <= given; ++k)
            table[k] = survey->user_depths[k - 1];
        const float h = table[given] - table[given - 1];
        // The rest of the table continues with the last given thickness, 6.5 next in that example,
        // because entries beyond the last layer are copied to layer_depth below.
        for (int k = given + 1; k <= maxlayers; ++k)
            table[k] = table[k - 1] + h;
    } else {
        Trace_Format(&Trace_Log, "user_depth %d\n", model->user_depth);
        if (model->user_depth == 1) {
            // The boundaries already in the table and the layer count already in the model are
            // used as they stand.
            n = model->nlevels;
        } else {
            Trace_Format(&Trace_Log, "checking number layers nlayerset %d\n", model->nlayerset);
            table[0] = 0.0f;
            float t = model->thick1;
            // Each layer is thicker than the one above by the factor: thick1 0.5 and factor 1.1
            // give 0, 0.5, 1.05, 1.655.
            for (int k = 1; k <= maxlayers; ++k) {
                table[k] = table[k - 1] + t;
                t *= model->layer_thickness_factor;
            }
            const int cap = model->nlayerset > 0 ? model->nlayerset : maxlayers;
            Trace_Format(&Trace_Log, "setting number layers\n");
            n = 1;
            const double reach = model->scaledepth * sxmax;
            // A layer is added for each boundary still above the wanted depth, so the last layer
            // ends at or below it unless a limit stops the count. For a depth of 1.5 the table
            // above gives n = 3, with the bottom at 1.655.
            for (int j = 1; j < maxlayers && table[j] < reach && n < cap; ++j) {
                // In a tank, a layer whose bottom reaches the tank bottom is not counted.
                if (survey->tank_model == 0 || j == maxlayers - 1 ||
                    table[j + 1] < survey->tank_zmax - 0.01)
                    ++n;
            }
            if (model->scaledepth > 1.02f)
                ++n;
            Trace_Format(&Trace_Log, "Final number layers %d\n", n);
        }
    }
    // Stopping one short of maxlayers keeps table[n + 1] inside the table for the copy of n + 2
    // boundaries.
    n = std::max(0, std::min(n, maxlayers - 1));

    // Cut to the model-cell limit, the cells allowed per datum and the corner
    // arrays; 64-bit products, as grid x data counts exceed 32 bits.
    const int64_t layer_cells = static_cast<int64_t>(survey->ngridx - 1) * (survey->ngridy - 1);
    // Allows modelfac model cells for each datum.
    const int64_t data_limit = static_cast<int64_t>(survey->num_data) * model->modelfac;
    const int n_before = n;
    int64_t blocks = n * layer_cells;
    // The model arrays grow to this model and data set, at most to their limits.
    Model_Array_Limits work;
    // The sizes are clamped before narrowing, so a huge grid asks for the largest 32-bit count
    // instead of a negative one.
    work.model_cells = static_cast<int32_t>(std::clamp<int64_t>(blocks, 0, INT32_MAX));
    work.data_points = static_cast<int32_t>(
        std::clamp<int64_t>(static_cast<int64_t>(survey->num_data) * std::max(survey->ntime, 1), 0, INT32_MAX));
    if (Grow_Model_Arrays(model, &work) != 0) {   // reported
        model->nlayers = 0;
        model->nparams = 0;
        *line_y = (y == start_y) ? start_y + REPORT_STEP : y;
        return 0;
    }
    // Read only after the arrays have grown, as the growth can change the corner capacity.
    const int64_t corner_blocks = model->array_sizes.corners / 8;
    Trace_Format(&Trace_Log, "nmodel %lld maxmodel %d data modelfac %lld\n",
                 static_cast<long long>(blocks), system->Max_Model_Cells,
                 static_cast<long long>(data_limit));
    // Whole layers are dropped from the bottom; the remaining ones keep their thickness, so the
    // model becomes shallower. With 400 cells per layer, 12 layers and a limit of 3750, the count
    // falls from 4800 to 3600 and n to 9.
    while (n > 0 && (blocks > system->Max_Model_Cells || blocks > data_limit || blocks > corner_blocks)) {
        --n;
        blocks -= layer_cells;
    }
    // nlevels and layer_depth must hold the final layers before Calculate_Vertical_Mesh_Nodes
    // runs, as it reads both from the model.
    model->nlevels = n;
    // nblocks is the number of cells in one layer, not in the whole model.
    model->nblocks = static_cast<int32_t>(layer_cells);
    if (n < 1 || layer_cells < 1) {
        // Not one layer fits: there is no model to invert.
        model->nlayers = 0;
        model->nparams = 0;
        Error_Beep();
        snprintf(text, sizeof text,
                 "The model grid has %lld cells in each layer, more than the %d model cells\n"
                 "allowed for this data set of %d data points.\n"
                 "No model layer can be set. Use a model grid with fewer grid lines.",
                 static_cast<long long>(layer_cells),
                 static_cast<int>(std::min<int64_t>(system->Max_Model_Cells, data_limit)),
                 survey->num_data);
        Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        *line_y = (y == start_y) ? start_y + REPORT_STEP : y;
        return 0;
    }
    // One boundary below the last layer is kept as well when the array has room for it.
    const int depth_entries = static_cast<int>(std::min<int64_t>(n + 2, model->array_sizes.layers));
    for (int k = 0; k < depth_entries; ++k)
        model->layer_depth[k] = table[k];

    if (n == n_before) {
        snprintf(text, sizeof text, "Number of layers is %d.", n);
        Report(show, &y, text, dc);
    } else {
        Error_Beep();
        snprintf(text, sizeof text, "Number of layers has been reduced from %d to %d.", n_before, n);
        Report(show, &y, text, dc);
        Report(show, &y, "Use a model with thicker layers if you want to cover the same depth range.", dc);
    }

    // The result is the number of mesh levels below the surface; the call also sets the far
    // padding and the mesh bottom in the model.
    model->lz = Calculate_Vertical_Mesh_Nodes(model, survey->num_remote,
                                              static_cast<float>(survey->tank_zmax),
                                              survey->tank_model,
                                              static_cast<float>(survey->grid_extent));

    // The factor spxx applies only to the printed depths; the table itself stays unscaled.
    snprintf(text, sizeof text, "Depth of last layer is %5.2f to %5.2f.", table[n - 1] * survey->spxx,
             table[n] * survey->spxx);
    Report(show, &y, text, dc);
    snprintf(text, sizeof text, "Number of model blocks is %lld.", static_cast<long long>(blocks));
    Report(show, &y, text, dc);
    snprintf(text, sizeof text, "Number of data points is %d.", survey->num_data);
    Report(show, &y, text, dc);

    int written = 0;
    Block_Corners_Request corners;
    Set_Model_Corners_Request(survey, model, n, 0, &corners);
    // The cut to corner_blocks above guarantees that the capacity test in Set_Model_Block_Corners
    // passes for these layers.
    model->nlayers = Set_Model_Block_Corners(survey, &written, &corners);
    // Each movable electrode adds three unknowns after the blocks: 3600 blocks and 20 such
    // electrodes make 3660 parameters. The returned value counts the blocks alone.
    model->nparams = static_cast<int32_t>(blocks + 3 * static_cast<int64_t>(model->movable_electrodes));
    *line_y = (y == start_y) ? start_y + REPORT_STEP : y;
    return static_cast<int>(blocks);
}
