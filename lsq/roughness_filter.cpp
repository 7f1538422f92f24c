// Roughness filter: weights, the filter driver flatfilch, the filter arrays
// and the filter file.
#include "lsq/roughness_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "electrodes/electrode_filter.h"
#include "electrodes/electrode_parameters.h"
#include "lsq/directional_roughness.h"
#include "lsq/time_lapse_filter.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/thread_count.h"
#include "shell/survey_data.h"
#include "shell/trace_log.h"

// Slots of buffer_file_names used here.
constexpr int Space_Filter_File_Slot = 26;

// Layers count from 1. Works as an early-exit chain, so an option that is off, a factor outside
// the open range 1 to 100 or a layer below the damped ones returns the weight unchanged. With f =
// 5, weight 1 and a profile value of 0.5 for layer 2, layer 1 gives 5 and layer 2 gives 1 + 4 *
// 0.5 = 3.
float Get_Layer_Damping_Factor(const Inversion_Model* model, int layer, float weight)
{
    const float f = model->first_layer_damping_factor;
    // The range test is negated so that a NaN factor also fails it and leaves the weight alone.
    if (model->first_layer_damping != 1 || !(f > 1.0f && f < 100.0f))
        return weight;
    if (layer == 1)
        return weight * f;
    // The cap of 5 keeps the profile index layer - 1 at 4 or less, however many layers the model
    // record asks for.
    const int layers = model->first_layer_damping_layers < 5 ? model->first_layer_damping_layers : 5;
    if (layer >= 2 && layer <= layers)
        return weight * (1.0f + (f - 1.0f) * model->first_layer_damping_profile[layer - 1]);
    return weight;
}

// The correction is added, not multiplied: a sensitivity weight of 1 changes nothing, and a weight
// of 1.3 turns a value of 2 into 2.3. The sensitivity weights are indexed per cell from 0, unlike
// the 1-based cell numbers stored in the filter.
void Add_Sensitivity_Damping_Weight(const Inversion_Model* model, int64_t cell, float* value)
{
    if (model->use_sensitivity_damping > 0 && model->sensitivity_weight != nullptr)
        *value += model->sensitivity_weight[cell] - 1.0f;
}

// The vertical and horizontal weights keep the ratio r while their squares add up to about 2. For
// r = 2, z is 1.4142 * sqrt(4/5) = 1.265 and h is 1.4142 * sqrt(1/5) = 0.632. The x and y filter
// weights count only when they differ from each other: 2 and 2 act like 1 and 1.
void Filter_Direction_Weights(const Inversion_Model* model, float* x_weight, float* y_weight,
                              float* z_weight)
{
    const float r = model->vh_filter_ratio;
    const float wx = model->x_filter_weight, wy = model->y_filter_weight;
    const float r2 = r * r;
    // Single-precision square roots times the constant 1.4142 (not sqrt 2).
    const float z = static_cast<float>(1.4142 * std::sqrt(r2 / (1.0f + r2)));
    const float h = static_cast<float>(1.4142 * std::sqrt(1.0f / (1.0f + r2)));
    // r = 1 has its own branch because the formula would give 1.4142 * sqrt(0.5), slightly under
    // 1, where exactly 1 is wanted.
    if (r != 1.0f) {
        *z_weight = z;
        *x_weight = wx != wy ? wx * h : h;
        *y_weight = wx != wy ? wy * h : h;
    } else {
        *z_weight = 1;
        *x_weight = wx != wy ? wx : 1.0f;
        *y_weight = wx != wy ? wy : 1.0f;
    }
}

// The depth factor is used as it is only between 1 and 1.05; from there on it merely switches to a
// fixed factor. So 1.04 gives 1.04, while 1.05 and 3 both give 1.15, or 1.25 when num_remote is 1.
float Filter_Side_Factor(const Inversion_Model* model, const Survey_Data* survey)
{
    const float g = model->damping_depth_factor;
    if (g <= 1.0f)
        return 1.0f;
    if (g < 1.05f)
        return g;
    return survey->num_remote == 1 ? 1.25f : 1.15f;
}

// The order of the tests is a priority: when several diagonal options are on, the vertical cross
// diagonal wins over the vertical one, and that over the horizontal one. The weights are not
// combined.
float Diagonal_Filter_Normalisation(const Inversion_Model* model)
{
    if (model->vertical_cross_diagonal_filter)
        return model->diagonal_component_weights[2];
    if (model->vertical_diagonal_filter)
        return model->diagonal_component_weights[1];
    if (model->horizontal_diagonal_filter)
        return model->diagonal_component_weights[0];
    return 1.0f;
}

static float Clamp_Weight(double v)
{
    float w = std::sqrt(static_cast<float>(v));
    // Written as a negated comparison so that the NaN from the root of a negative v also becomes
    // 0.5.
    if (!(w >= 0.5f))
        w = 0.5f;
    if (w > 2.0f)
        w = 2.0f;
    return w;
}

// Each direction weight is the root of the face area shared with the neighbour divided by the
// distance between the two cell centres, so wide spacing weakens the coupling. With thickness 1, y
// width 1 and centres 2 apart, the x weight is sqrt(1 * 1 / 2) = 0.71. The four output arrays must
// hold nx * ny * nl values each, in the cell order with x fastest.
void Cell_Filter_Weights(const Inversion_Model* model, int nx, int ny, int nl, float* damping,
                         float* wx, float* wy, float* wz)
{
    const int64_t layer_cells = static_cast<int64_t>(nx) * ny;
    const int64_t cells = layer_cells * nl;
    if (model->uniform_filter_weights || model->block_corner_x == nullptr ||
        model->block_corner_y == nullptr || model->layer_depth == nullptr) {
        for (int64_t i = 0; i < cells; ++i)
            damping[i] = wx[i] = wy[i] = wz[i] = 1.0f;
        return;
    }
    // Cell widths: the mean of the four edges along x (corners 2, 3, 6, 7
    // minus 0, 1, 4, 5) and along y (corners 1, 2, 5, 6 minus 0, 3, 4, 7).
    auto ax = [&](int64_t c) {
        // Each cell owns 8 consecutive corner values. Casting the first term to double carries the
        // whole sum out in double, which limits the cancellation when large coordinates are
        // subtracted.
        const float* x = model->block_corner_x + 8 * c;
        return (static_cast<double>(x[2]) + x[3] + x[6] + x[7] - x[0] - x[1] - x[4] - x[5]) / 4.0;
    };
    auto ay = [&](int64_t c) {
        const float* y = model->block_corner_y + 8 * c;
        return (static_cast<double>(y[1]) + y[2] + y[5] + y[6] - y[0] - y[3] - y[4] - y[7]) / 4.0;
    };
    auto th = [&](int k) {
        // Layer k lies between depths k and k + 1, so nl layers need nl + 1 depths.
        return static_cast<double>(model->layer_depth[k + 1]) - model->layer_depth[k];
    };
    for (int k = 0; k < nl; ++k) {
        const double t = th(k);
        // The distance between layer centres is half the sum of the two thicknesses: 1 and 3 give
        // 2. The deepest layer has no layer below and uses its own thickness, which also keeps th
        // from reading past the last depth.
        const double dz = k + 1 < nl ? (t + th(k + 1)) / 2.0 : t;
        for (int iy = 0; iy < ny; ++iy) {
            for (int ix = 0; ix < nx; ++ix) {
                const int64_t c = k * layer_cells + static_cast<int64_t>(iy) * nx + ix;
                const double cx = ax(c), cy = ay(c);
                double dx, dy;
                // The distance runs to the next cell in x. The last column has none and takes the
                // distance to the previous cell, and a single column uses its own width, so no
                // index leaves the row. The y distance below follows the same pattern with a
                // stride of nx.
                if (nx == 1)
                    dx = cx;
                else if (ix + 1 < nx)
                    dx = (cx + ax(c + 1)) / 2.0;
                else
                    dx = (ax(c - 1) + cx) / 2.0;
                if (ny == 1)
                    dy = cy;
                else if (iy + 1 < ny)
                    dy = (cy + ay(c + nx)) / 2.0;
                else
                    dy = (ay(c - nx) + cy) / 2.0;
                damping[c] = Clamp_Weight(cy * t * t);
                // The fallback of 4 for a distance that is not positive becomes sqrt(4) = 2, the
                // upper limit of the clamp, and avoids the division.
                wx[c] = Clamp_Weight(dx > 0 ? t * cy / dx : 4.0);
                wy[c] = Clamp_Weight(dy > 0 ? t * cx / dy : 4.0);
                wz[c] = Clamp_Weight(dz > 0 ? cx * cy / dz : 4.0);
            }
        }
    }
}

// ---- Filter arrays --------------------------------------------------------

void Free_Filter_Arrays(Inversion_Model* model)
{
    Free_Array(&model->direction_filter_row_starts_x);
    Free_Array(&model->direction_filter_row_starts_y);
    Free_Array(&model->direction_filter_row_starts_z);
    Free_Array(&model->direction_filter_columns_x);
    Free_Array(&model->direction_filter_columns_y);
    Free_Array(&model->direction_filter_columns_z);
    Free_Array(&model->direction_filter_values_x);
    Free_Array(&model->direction_filter_values_y);
    Free_Array(&model->direction_filter_values_z);
    Free_Array(&model->filter_values);
    model->filter_values_ip = nullptr;  // inside the filter_values block
    Free_Array(&model->time_filter_row_starts);
    Free_Array(&model->time_filter_columns);
    Free_Array(&model->time_filter_values);
    Free_Array(&model->filter_row_starts);
    Free_Array(&model->filter_columns);
    Free_Array(&model->column_square_sums);
    // Capacities go to zero together with the arrays, since the later bounds tests, such as the
    // one in Store_Flatness_Filter_Direction, rely on them to refuse writes.
    model->filter_row_capacity = model->filter_entry_capacity = 0;
    model->filter_value_capacity = model->time_filter_entry_capacity = 0;
    model->direction_filter_row_capacity = model->direction_filter_entry_capacity = 0;
}

// Releases the earlier arrays first, so it can be called again after the options or the parameter
// count change, but their contents are lost. Must run before flatfilch, which refuses to build
// without the row starts. Sizes are computed in 64 bits from the options current at the call;
// switching on a diagonal option, electrode shifts or the L-curve afterwards requires a new call.
int Allocate_Filter_Arrays(Inversion_Model* model, int series, int components, int grid_lines_x,
                           int grid_lines_y, Run_Report* report)
{
    Free_Filter_Arrays(model);
    const int64_t s = static_cast<int64_t>(series < 1 ? 1 : series) * (components < 1 ? 1 : components);
    const int64_t n = model->nparams > 0 ? model->nparams : model->nmodel_blocks;
    const int64_t e = model->extend_horizontal_filter;
    // The diagonal options multiply, so all three together give 4 * 8 * 12 = 384 times the room of
    // the plain filter.
    const int64_t f = (model->horizontal_diagonal_filter ? 4 : 1) *
                      (model->vertical_diagonal_filter ? 8 : 1) *
                      (model->vertical_cross_diagonal_filter ? 12 : 1);
    model->filter_component_factor = static_cast<int32_t>(f);
    const int64_t gxy = static_cast<int64_t>(grid_lines_x) * grid_lines_y;
    // For n = 1000, one series and no extra options, columns is 9 * 1000 = 9000 and values starts
    // as 3 + 7000 = 7003. It is then raised to 9000 below, because every stored column needs a
    // value beside it.
    int64_t columns = 9 * f * (e + 1) * n;
    int64_t u = 1;
    if (model->electrodes_move >= 1) {
        columns += 12 * gxy;
        u = 6 * gxy;
    }
    const bool blocky = model->timelapse_constraint >= 2;
    int64_t values = 3 * u + 7 * s * n * f * (e + 1);
    if (s >= 2 && blocky)
        values += 8 * s * n;
    const int64_t rows = s * n + u + 1;
    int64_t all_columns = s < 2 ? columns : s * columns + (blocky ? s * 8 * n : 0);
    // The merged (space and time) or stacked filters need room for both.
    if (values < all_columns)
        values = all_columns;
    int failed = 0;
    // Failures are gathered with |= and tested once at the end, where Free_Filter_Arrays releases
    // whatever was obtained.
    failed |= Alloc_Array(&model->column_square_sums, s * n + u + 2);
    failed |= Alloc_Array(&model->filter_columns, all_columns + 1);
    failed |= Alloc_Array(&model->filter_row_starts, rows + 1);
    if (s >= 2) {
        failed |= Alloc_Array(&model->time_filter_row_starts, rows + 1);
        failed |= Alloc_Array(&model->time_filter_columns, all_columns + 1);
        failed |= Alloc_Array(&model->time_filter_values, all_columns + 1);
    }
    // One block serves both model kinds: the resistivity values come first and the IP values start
    // at offset values + 1. Only filter_values may therefore be freed.
    failed |= Alloc_Array(&model->filter_values, 2 * (values + 1));
    if (model->use_lcurve == 1) {
        failed |= Alloc_Array(&model->direction_filter_row_starts_x, rows);
        failed |= Alloc_Array(&model->direction_filter_row_starts_y, rows);
        failed |= Alloc_Array(&model->direction_filter_row_starts_z, rows);
        failed |= Alloc_Array(&model->direction_filter_columns_x, columns + 1);
        failed |= Alloc_Array(&model->direction_filter_columns_y, columns + 1);
        failed |= Alloc_Array(&model->direction_filter_columns_z, columns + 1);
        failed |= Alloc_Array(&model->direction_filter_values_x, columns + 1);
        failed |= Alloc_Array(&model->direction_filter_values_y, columns + 1);
        failed |= Alloc_Array(&model->direction_filter_values_z, columns + 1);
    }
    if (failed) {
        Free_Filter_Arrays(model);
        Report_Allocation(report, "the roughness filter",
                          static_cast<size_t>((all_columns * 3 + values * 2 + rows * 2) * 4));
        return 1;
    }
    model->filter_values_ip = model->filter_values + values + 1;
    // The capacities repeat the allocated lengths, including the spare elements. Change them
    // together with the allocations above, as the builders trust them for their bounds tests.
    model->filter_row_capacity = rows + 1;
    model->filter_entry_capacity = all_columns + 1;
    model->filter_value_capacity = values + 1;
    model->time_filter_entry_capacity = s >= 2 ? all_columns + 1 : 0;
    model->direction_filter_row_capacity = model->use_lcurve == 1 ? rows : 0;
    model->direction_filter_entry_capacity = model->use_lcurve == 1 ? columns + 1 : 0;
    return 0;
}

// Copies into the arrays of one direction only, which lets flatfilch call it from three threads at
// once with different directions. When the arrays are absent or too small it returns without a
// message and leaves the earlier copy in place.
void Store_Flatness_Filter_Direction(Inversion_Model* model, int direction, int64_t rows,
                                     const int32_t* row_starts, const int32_t* columns,
                                     const float* values)
{
    if (model->use_lcurve != 1)
        return;
    int32_t* r = direction == 0 ? model->direction_filter_row_starts_x
               : direction == 1 ? model->direction_filter_row_starts_y
                                : model->direction_filter_row_starts_z;
    int32_t* c = direction == 0 ? model->direction_filter_columns_x
               : direction == 1 ? model->direction_filter_columns_y
                                : model->direction_filter_columns_z;
    float* v = direction == 0 ? model->direction_filter_values_x
             : direction == 1 ? model->direction_filter_values_y
                              : model->direction_filter_values_z;
    // With 1-based row starts the last one is the number of entries plus 1: three entries give 4,
    // hence the copies of entries - 1 elements below.
    const int64_t entries = row_starts[rows];
    if (r == nullptr || c == nullptr || v == nullptr || rows + 1 > model->direction_filter_row_capacity ||
        entries > model->direction_filter_entry_capacity)
        return;
    std::memcpy(r, row_starts, sizeof(int32_t) * (rows + 1));
    std::memcpy(c, columns, sizeof(int32_t) * (entries - 1));
    std::memcpy(v, values, sizeof(float) * (entries - 1));
}

// ---- Filter file ----------------------------------------------------------

int Write_Space_Filter_File(const char* path, int32_t n, const int32_t* row_starts,
                            const int32_t* columns, const float* values)
{
    FILE* f = Open_Buffer_File(path, "wb");
    if (f == nullptr)
        return 1;
    // The padding brings both arrays to row_starts[n] elements, the count the reader uses. Row
    // starts 1, 3, 4 with n = 2 mean 3 entries, written as 4 columns and 4 values, 48 bytes in
    // all.
    const int64_t entries = row_starts[n] - 1;
    const int32_t pad_column = 0;
    const float pad_value = 0;
    bool ok = std::fwrite(&n, 4, 1, f) == 1 &&
              std::fwrite(row_starts, 4, static_cast<size_t>(n) + 1, f) == static_cast<size_t>(n) + 1 &&
              std::fwrite(columns, 4, static_cast<size_t>(entries), f) == static_cast<size_t>(entries) &&
              std::fwrite(&pad_column, 4, 1, f) == 1 &&
              std::fwrite(values, 4, static_cast<size_t>(entries), f) == static_cast<size_t>(entries) &&
              std::fwrite(&pad_value, 4, 1, f) == 1;
    // fclose stands first so that the file is closed even after a failed write, and its result
    // counts because buffered data may only reach the disk at that point.
    ok = (std::fclose(f) == 0) && ok;
    return ok ? 0 : 1;
}

// Only a failed open puts a message into the report; for -2 and -3 the caller has to supply one.
// After either of these the arrays may already be partly overwritten.
int Read_Space_Filter_File(const char* path, int32_t* row_starts, int32_t* columns,
                           float* values, int64_t row_capacity, int64_t entry_capacity, Run_Report* report)
{
    FILE* f = Open_Buffer_File(path, "rb");
    if (f == nullptr) {
        char text[700];
        snprintf(text, sizeof text, "Cannot open space filter file\n%s", path);
        Report_Box(report, REPORT_NO_BEEP, text, "Filter file read error message", BOX_OK | BOX_ICON_EXCLAMATION);
        return -1;
    }
    int32_t n = 0;
    // Starting from -2 lets every short read or invalid count fall through to the single fclose;
    // only a capacity problem or complete success changes it.
    int result = -2;
    if (std::fread(&n, 4, 1, f) == 1 && n >= 0) {
        if (n + 1 > row_capacity) {
            result = -3;
        } else if (std::fread(row_starts, 4, static_cast<size_t>(n) + 1, f) == static_cast<size_t>(n) + 1 &&
                   row_starts[0] == 1 && row_starts[n] >= 1) {
            // This count includes the padding element, so entry_capacity must be at least one more
            // than the real number of entries.
            const size_t e = static_cast<size_t>(row_starts[n]);
            if (static_cast<int64_t>(e) > entry_capacity)
                result = -3;
            else if (std::fread(columns, 4, e, f) == e && std::fread(values, 4, e, f) == e)
                result = n;
        }
    }
    std::fclose(f);
    return result;
}

// Returns 2, the code flatfilch passes on for a file failure. The filter in memory is already
// complete by then.
static int Report_Filter_Write_Failure(const char* path, Run_Report* report)
{
    char text[700];
    snprintf(text, sizeof text, "Error in writing filter file\n%s", path);
    Report_Error(report, text, "Filter file write error message");
    return 2;
}

// ---- flatfilch --------------------------------------------------------------

namespace {

// Scratch arrays of one flatfilch call, reused by each series pass. There is no destructor, so
// every return after the allocation must call release() first.
struct Filter_Work {
    float* damping = nullptr;   // per parameter, 1 for shift parameters
    float* wx = nullptr;
    float* wy = nullptr;
    float* wz = nullptr;
    Sparse_Rows q[3];           // x, y, z

    void release()
    {
        Free_Array(&damping);
        Free_Array(&wx);
        Free_Array(&wy);
        Free_Array(&wz);
        for (auto& m : q)
            Free_Sparse_Rows(&m);
    }
};

}  // namespace

// Each pass computes the cell weights, builds the x, y and z difference operators and has
// Filter_XYZ_Product append their combined rows to the model's filter arrays. Shift rows and the
// closing row start follow. Then the result is either saved on request or merged with the time
// filter. It also sets the cell counts in the model record, before any check.
int flatfilch(Survey_Data* survey, Inversion_Model* model, const Flatfilch_Args* args)
{
    const int nx = survey->ngridx - 1, ny = survey->ngridy - 1, nl = model->nlevels;
    model->cells_x = model->cells_x_copy = nx;
    model->cells_y = model->cells_y_copy = ny;
    const int64_t cells = model->nmodel_blocks;
    const int64_t params = model->nparams > cells ? model->nparams : cells;
    const int series = survey->ntime;
    // The cell count must equal the grid product exactly, because the builders address cells by
    // nx, ny and layer rather than through a lookup.
    if (nx < 1 || ny < 1 || nl < 1 || cells != static_cast<int64_t>(nx) * ny * nl ||
        model->filter_row_starts == nullptr || args->values == nullptr) {
        Report_Error(args->report,
                     "The roughness filter cannot be built:\nthe model grid and the filter arrays do not agree.",
                     "Error Message");
        return 1;
    }
    // Series inverted together get one pass each and form one long parameter vector; otherwise a
    // single pass builds a filter for one series. Three joint series of 1000 parameters start at
    // offsets 0, 1000 and 2000.
    const bool together = series >= 2 && model->separate_time_series == 0;
    const int passes = series < 1 ? 0 : (together ? series : 1);

    Filter_Work w;
    const int limits[3] = {X_Filter_Row_Limit(model), Y_Filter_Row_Limit(model), Z_Filter_Row_Limit(model)};
    // The single | makes all four allocations run, while the loop below stops at the first
    // failure. release() handles both outcomes.
    int failed = Alloc_Array(&w.damping, params + 1) | Alloc_Array(&w.wx, cells + 1) |
                 Alloc_Array(&w.wy, cells + 1) | Alloc_Array(&w.wz, cells + 1);
    for (int d = 0; d < 3 && !failed; ++d)
        failed |= Alloc_Sparse_Rows(&w.q[d], cells, limits[d] * cells);
    if (failed) {
        w.release();
        Report_Allocation(args->report, "the roughness filter work arrays",
                          static_cast<size_t>(cells) * 4 * (8 + 2 * (limits[0] + limits[1] + limits[2])));
        return 1;
    }

    float xw, yw, zw;
    Filter_Direction_Weights(model, &xw, &yw, &zw);
    Filter_Geometry g;
    g.nx = nx;
    g.ny = ny;
    g.nl = nl;
    g.side_factor = Filter_Side_Factor(model, survey);
    g.normalisation = Diagonal_Filter_Normalisation(model);
    g.region_count = survey->num_boundary_groups;
    g.regions = model->cell_regions;
    g.fixed_region_weights = args->fixed_region_weights;

    // Position, from 1, of the next free entry. It is carried through all passes and shift rows
    // without a reset, so the rows of a later series continue behind those of the earlier one.
    int64_t counter = 1;
    const int64_t value_capacity = model->filter_value_capacity;
    int status = 0;
    for (int s = 0; s < passes && status == 0; ++s) {
        const int64_t offset = static_cast<int64_t>(s) * params;
        const float* m = args->model_vector ? args->model_vector + offset : nullptr;
        Cell_Filter_Weights(model, nx, ny, nl, w.damping, w.wx, w.wy, w.wz);
        // Parameters beyond the cells have no geometry, so their damping weight is a neutral 1.
        for (int64_t i = cells; i < params; ++i)
            w.damping[i] = 1.0f;
        Show_Status_Message("Flatness filter XYZ");
        int overflow[3] = {0, 0, 0};
        // The three operators are independent: one direction per thread.
#pragma omp parallel for schedule(static) num_threads(std::min(3, Stage_Threads(3 * cells, 20000)))
        for (int d = 0; d < 3; ++d) {
            Sparse_Rows* q = &w.q[d];
            // Row starts that are all 1 describe an operator without entries. This is what a
            // direction skipped by the tests below keeps, and it clears the row starts of the
            // previous pass.
            for (int64_t i = 0; i <= cells; ++i)
                q->row_starts[i] = 1;
            if (d == 2 && nx * ny > 1) {
                overflow[d] = Build_Z_Filter(model, &g, zw, w.wz, q);
                Store_Flatness_Filter_Direction(model, 2, cells, q->row_starts, q->columns, q->values);
            } else if (d == 1 && ny > 1) {
                overflow[d] = Build_Y_Filter(model, &g, yw, w.wy, q);
                Store_Flatness_Filter_Direction(model, 1, cells, q->row_starts, q->columns, q->values);
            } else if (d == 0 && nx > 1) {
                overflow[d] = Build_X_Filter(model, &g, xw, w.wx, q);
                Store_Flatness_Filter_Direction(model, 0, cells, q->row_starts, q->columns, q->values);
            }
        }
        // The flags are kept per direction and combined only after the loop, so the threads share
        // no status variable.
        if (overflow[0] | overflow[1] | overflow[2]) {
            status = 1;
            break;
        }
        Filter_Product_Input in;
        in.cells = cells;
        in.row_offset = offset;
        in.storage_mode = args->storage_mode;
        in.robust = args->robust;
        in.reference_flag = args->reference_flag;
        in.reference_damping = args->reference_damping;
        in.cutoff = args->cutoff;
        in.reference_value = args->reference_value;
        in.reference_model = args->reference_model;
        in.model_vector = m;
        in.damping_weights = w.damping;
        for (int d = 0; d < 3; ++d)
            in.q[d] = &w.q[d];
        if (model->horizontal_diagonal_filter) {
            in.use[0] = nx > 1;
            in.use[1] = in.use[2] = 1;
        } else {
            in.use[0] = nx > 1;
            in.use[1] = ny > 1;
            in.use[2] = nl > 1;
        }
        // The robust constraint depends on the model values, so without a model vector the build
        // falls back to the non-robust form.
        if (in.robust && m == nullptr)
            in.robust = 0;
        if (Filter_XYZ_Product(model, &in, args->values, value_capacity, &counter) != 0) {
            status = 1;
            break;
        }
        // Rows of the electrode-shift parameters of one data set (those of
        // several series follow the last series).
        if (model->electrodes_move >= 1 && passes == 1 && model->movable_electrodes > 0 &&
            params == cells + 3 * static_cast<int64_t>(model->movable_electrodes)) {
            if (Electrode_Shift_Roughness_Filter(survey, model, cells, &counter, args->values, value_capacity,
                                                 args->report) != 0) {
                w.release();
                return 1;
            }
        } else {
            // Giving these rows the current counter as their start makes them empty and keeps the
            // row starts unbroken up to the next series.
            for (int64_t i = offset + cells; i < offset + params; ++i)
                model->filter_row_starts[i] = static_cast<int32_t>(counter);
        }
    }
    if (status != 0) {
        w.release();
        Report_Error(args->report, "Insufficient memory space for the roughness filter.", "Error Message");
        return 1;
    }
    // Several series inverted together share one set of shifts, whose rows
    // follow the cells of every series.
    const int64_t shared = together ? Shared_Series_Shift_Count(model, survey) : 0;
    // These rows start at passes * params, after the last series, so this must wait until the loop
    // has advanced the counter past every series.
    if (shared > 0 &&
        Electrode_Shift_Roughness_Filter(survey, model, passes * params, &counter, args->values, value_capacity,
                                         args->report) != 0) {
        w.release();
        return 1;
    }
    // Closes the last row. It holds entries + 1, which readers of the filter use as the end of
    // that row and to find the total.
    model->filter_row_starts[passes * params + shared] = static_cast<int32_t>(counter);
    w.release();

    const bool calc_res = model->model_resolution == 1;
    if (series < 2 || model->separate_time_series || model->timelapse_constraint < 1) {
        const char* path = model->buffer_file_names[Space_Filter_File_Slot];
        const bool save = model->save_filters == 1;
        // The copy for the model resolution is made only from a non-robust build, so a robust one
        // leaves the earlier copy file untouched.
        const bool copy = calc_res && !args->robust;
        if (save || copy) {
            if (save)
                Show_Status_Message("Saving Filters");
            const int32_t n = static_cast<int32_t>(params);
            if (Write_Space_Filter_File(path, n, model->filter_row_starts, model->filter_columns, args->values) != 0)
                return Report_Filter_Write_Failure(path, args->report);
            if (copy) {
                const char* copy_path = args->model_kind == 1 ? model->flatfil_ip_name : model->flatfil_res_name;
                if (Write_Space_Filter_File(copy_path, n, model->filter_row_starts, model->filter_columns,
                                            args->values) != 0)
                    return Report_Filter_Write_Failure(copy_path, args->report);
            }
            // Saving is a one-time request: the flag is cleared after a successful write unless
            // lcurve_same_norm is 1, which keeps it set for later builds.
            if (save && model->lcurve_same_norm != 1)
                model->save_filters = 0;
        }
        return 0;
    }
    Show_Status_Message("Flatness filter T direction");
    // The time filter has to be in its own arrays before the merge below can combine it with the
    // space filter.
    if (Time_Flat_Build(survey, model, args->model_vector, args->report) != 0)
        return 1;
    Show_Status_Message("Calculating combined flatness filter");
    // The least-squares step multiplies the whole merged filter by the damping factor, so dividing
    // by it here leaves the time part with its own strength: 0.05 / 0.1 = 0.5, and 0.1 * 0.5 is
    // 0.05 again. With reduce_timelapse_damping at 1 the division is left out and the time part
    // shrinks along with the damping. Zero damping also skips the division.
    float factor = args->time_damping;
    if (model->reduce_timelapse_damping != 1)
        factor = args->damping != 0 ? args->time_damping / args->damping : args->time_damping;
    return Merge_Space_Time_Filters(model, series, args->values, factor, args->report);
}
