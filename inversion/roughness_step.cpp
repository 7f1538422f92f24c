// The roughness filter of a run: the filter of the starting model, its
// rebuild at the start of an iteration, and the fixed regions.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "inversion/ip_update.h"
#include "inversion/iteration_steps.h"
#include "inversion/lsq3d.h"
#include "inversion/run_report.h"
#include "jacobian/cumulative_sensitivity.h"
#include "jacobian/time_lapse_jacobian.h"
#include "lsq/roughness_filter.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/inversion_model.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

constexpr int Sensitivity_Block_Slot = 12;  // gradarra2.bin: the first series' Jacobian

// The resistivity filter of the model in lsq->joint_model (log resistivity).
int Build_Resistivity_Filter(Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq, int robust)
{
    Flatfilch_Args a;
    a.model_vector = lsq->joint_model;
    a.cutoff = model->model_cutoff;
    a.robust = robust;
    a.storage_mode = model->botharray;
    a.values = model->filter_values;
    a.reference_flag = model->use_reference_model;
    a.reference_damping = model->reference_damping;
    a.reference_value = model->reference_log_mean;
    a.damping = lsq->fmarq;
    a.fixed_region_weights = lsq->param_weights;
    a.time_damping = model->run_cross_time_damping;
    a.model_kind = 0;
    a.reference_model = lsq->ref_log_model;
    a.report = &lsq->report;
    const int rc = flatfilch(survey, model, &a);
    Show_Run_Report(&lsq->report, &System_Info, nullptr);
    return rc;
}

void Log_Model(const Lsq3d* lsq, int64_t cells)
{
    for (int64_t i = 0; i < cells; ++i)
        lsq->joint_model[i] = std::log(lsq->rt[i]);
}

int64_t Model_Values(const Inversion_Model* model, const Survey_Data* survey)
{
    return static_cast<int64_t>(survey->ntime > 0 ? survey->ntime : 1) * model->nmodel_blocks;
}

// Index of the grid line nearest to v among count lines in ascending order.
int Nearest_Grid_Line(const double* lines, int count, double v)
{
    const double* at = std::lower_bound(lines, lines + count, v);
    int i = static_cast<int>(at - lines);
    if (i >= count)
        return count - 1;
    if (i > 0 && v - lines[i - 1] < lines[i] - v)
        --i;
    return i;
}

// The grid node under a plan corner of a cell: the nearest grid lines, or on
// an electrode grid (grid_type 2) the node of the cell's own place in its
// layer (corner 0 (k, j), 1 (k, j+1), 2 (k+1, j+1), 3 (k+1, j)).
int64_t Corner_Node(const Survey_Data* survey, const Inversion_Model* model, int64_t cell, int corner)
{
    if (survey->grid_type == 2) {
        const int64_t nx = survey->ngridx - 1, per_layer = nx * (survey->ngridy - 1);
        const int64_t s = cell % per_layer;
        const int64_t k = s % nx + (corner >= 2 ? 1 : 0), j = s / nx + (corner == 1 || corner == 2 ? 1 : 0);
        return j * survey->ngridx + k;
    }
    const int ix = Nearest_Grid_Line(survey->xgrid, survey->ngridx, model->block_corner_x[8 * cell + corner]);
    const int iy = Nearest_Grid_Line(survey->ygrid, survey->ngridy, model->block_corner_y[8 * cell + corner]);
    return static_cast<int64_t>(iy) * survey->ngridx + ix;
}

void Remove_Sharp_Boundaries(System_Info_Record* system, Survey_Data* survey, Inversion_Model* model,
                             int unattended, Window_Handle window)
{
    survey->num_boundary_groups = 1;
    if (model->cell_regions)
        std::fill(model->cell_regions, model->cell_regions + model->nmodel_blocks, 0);
    Report_Run_Message(system, unattended, "Sharp boundary removed\n", "Error Message",
                       BOX_OK | BOX_ICON_EXCLAMATION, "Sharp boundary removed", nullptr, nullptr, window);
}

// Model cell c: corner 0 is the top (x0, y0) corner and corner 6 the bottom
// (x1, y1) one.
Box_Extent Model_Cell_Extent(const Inversion_Model* model, int64_t c)
{
    const float* cx = model->block_corner_x + 8 * c;
    const float* cy = model->block_corner_y + 8 * c;
    const float* cz = model->block_corner_z + 8 * c;
    Box_Extent e;
    e.x0 = cx[0];
    e.x1 = cx[6];
    e.y0 = cy[0];
    e.y1 = cy[6];
    e.z0 = cz[0];
    e.z1 = cz[6];
    return e;
}

// The box of fixed region l.
Box_Extent Fixed_Region_Extent(const Survey_Data* survey, int l)
{
    Box_Extent e;
    e.x0 = survey->fixed_x[2 * l];
    e.x1 = survey->fixed_x[2 * l + 1];
    e.y0 = survey->fixed_y[2 * l];
    e.y1 = survey->fixed_y[2 * l + 1];
    e.z0 = survey->fixed_z[2 * l];
    e.z1 = survey->fixed_z[2 * l + 1];
    return e;
}

}  // namespace

int Set_Sharp_Boundary(System_Info_Record* system, Survey_Data* survey, Inversion_Model* model,
                       int unattended, Window_Handle window)
{
    const int64_t cells = model->nmodel_blocks;
    Show_Status_Message("Set sharp boundary");
    if (model->cell_regions == nullptr && Alloc_Array(&model->cell_regions, cells + 1) != 0) {
        Remove_Sharp_Boundaries(system, survey, model, unattended, window);
        return 1;
    }
    std::fill(model->cell_regions, model->cell_regions + cells, 0);
    const int boundaries = survey->num_boundary_groups - 1;
    if (boundaries < 1)
        return 0;
    const int64_t per_layer = static_cast<int64_t>(survey->ngridx - 1) * (survey->ngridy - 1);
    const int64_t nodes = static_cast<int64_t>(survey->ngridx) * survey->ngridy;
    bool usable = per_layer > 0 && per_layer * model->nlevels < system->Max_Data_Points &&
                  model->block_corner_x && model->block_corner_y && model->block_corner_z &&
                  survey->boundary_z && survey->boundary_points;
    // Every boundary holds one depth per grid node (x fastest), boundary
    // after boundary.
    for (int b = 0; usable && b < boundaries; ++b)
        usable = survey->boundary_points[b] == nodes;
    if (!usable) {
        Remove_Sharp_Boundaries(system, survey, model, unattended, window);
        return 1;
    }
    for (int64_t c = 0; c < cells; ++c) {
        const float* cz = model->block_corner_z + 8 * c;
        float centre = 0;
        for (int q = 0; q < 8; ++q)
            centre += cz[q];
        centre /= 8.0f;
        int64_t node[4];
        for (int q = 0; q < 4; ++q)
            node[q] = Corner_Node(survey, model, c, q);
        // The boundary depth at a cell is the mean over its four plan
        // corners; the cell lies below a boundary when its centre does.
        int region = 0;
        for (int b = 0; b < boundaries; ++b) {
            const double* depth = survey->boundary_z + static_cast<int64_t>(b) * nodes;
            const double at = 0.25 * (depth[node[0]] + depth[node[1]] + depth[node[2]] + depth[node[3]]);
            if (at < centre)
                region = b + 1;
        }
        model->cell_regions[c] = region;
    }
    return 0;
}

int Set_Sensitivity_Damping_Weights(Inversion_Model* model, const float* sensitivity, int64_t cells)
{
    float* weights = model->sensitivity_weight;
    if (cells < 1 || weights == nullptr)
        return 0;
    // The reference is the sensitivity that 16 cells per layer exceed; a
    // model too small for that, or a reference of 0, takes the largest.
    const int64_t above = 16 * static_cast<int64_t>(model->nlevels > 0 ? model->nlevels : 1);
    float reference = 0;
    if (cells - above - 1 >= 0) {
        float* sorted = nullptr;
        if (Alloc_Array(&sorted, cells) != 0)
            return 1;
        std::memcpy(sorted, sensitivity, sizeof(float) * static_cast<size_t>(cells));
        std::nth_element(sorted, sorted + (cells - above - 1), sorted + cells);
        reference = sorted[cells - above - 1];
        Free_Array(&sorted);
    }
    if (!(reference > 0))
        reference = *std::max_element(sensitivity, sensitivity + cells);
    for (int64_t c = 0; c < cells; ++c) {
        weights[c] = 1.0f;
        if (!(reference > 0))
            continue;
        const float s = sensitivity[c] / reference;
        if (s > model->sensitivity_weight_threshold)
            weights[c] = model->sensitivity_weight_max *
                         std::min(1.0f, std::exp(std::pow(s, model->sensitivity_weight_power)) / 2.7183f);
    }
    return 0;
}

int Apply_Sensitivity_Damping(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey,
                              Lsq3d* lsq, int unattended, Window_Handle window)
{
    if (model->use_sensitivity_damping <= 0)
        return 0;
    Show_Status_Message("Calculating sensitivity values");
    const int64_t P = model->nparams, cells = model->nmodel_blocks;
    float* values = nullptr;
    Sensitivity_Summary summary;
    if (Alloc_Array(&values, 2 * P + 1) != 0) {
        Report_Run_Message(system, unattended, "Not enough memory for the sensitivity values.", "Error Message",
                           BOX_OK | BOX_ICON_EXCLAMATION, "Not enough memory for the",
                           "sensitivity values.", "The inversion routine will now stop.", window);
        return 1;
    }
    int rc;
    if (survey->ntime >= 2) {
        // Time-lapse data: the weights of the cells (the same in every series)
        // from the Jacobian of the first series, copied out of gradtime.bin
        // in the layout of the run's own Jacobian file.
        const int slot = model->jacobian_in_data_order != 0 ? 0 : 11;
        const char* block = model->buffer_file_names[Sensitivity_Block_Slot];
        rc = Copy_Jacobian_File_Block(survey, model, 0, P, block, model->buffer_file_names[24], &lsq->report);
        Show_Run_Report(&lsq->report, system, window);
        if (rc == 0) {
            char kept[Buffer_File_Name_Size];
            std::memcpy(kept, model->buffer_file_names[slot], sizeof kept);
            std::memcpy(model->buffer_file_names[slot], block, sizeof kept);
            rc = Calculate_Sensitivity_From_Jacobian(model, survey->series_data_count[0], P, 0.0f, lsq->rms, values,
                                                     &summary, &lsq->report);
            Show_Run_Report(&lsq->report, system, window);
            std::memcpy(model->buffer_file_names[slot], kept, sizeof kept);
        }
        Delete_Buffer_File(block);
    } else {
        // IP data in the resistivity inversion: the IP rows follow.
        const int64_t rows = survey->num_data * (lsq->data_factor > 1 ? lsq->data_factor : 1);
        rc = Calculate_Sensitivity_From_Jacobian(model, rows, P, 0.0f, lsq->rms, values, &summary, &lsq->report);
        Show_Run_Report(&lsq->report, system, window);
    }
    if (rc == 0 && summary.ready == 1 && Set_Sensitivity_Damping_Weights(model, values, cells) != 0) {
        Free_Array(&values);
        Report_Run_Message(system, unattended, "Not enough memory for the sensitivity values.", "Error Message",
                           BOX_OK | BOX_ICON_EXCLAMATION, "Not enough memory for the",
                           "sensitivity values.", "The inversion routine will now stop.", window);
        return 1;
    }
    if (rc != 0 || summary.ready != 1) {
        Free_Array(&values);
        Report_Run_Message(system, unattended,
                           "The sensitivity values could not be calculated\nfrom the Jacobian file.",
                           "Error Message", BOX_OK | BOX_ICON_EXCLAMATION, "The sensitivity values could not",
                           "be calculated from the Jacobian file.", "The inversion routine will now stop.",
                           window);
        return 1;
    }
    Free_Array(&values);
    // The filter of the first step carries the weights; it is built again
    // as Calculate_Roughness_Filter built it, without the sharp-boundary cuts.
    Show_Status_Message("Calculating roughness filter");
    Log_Model(lsq, Model_Values(model, survey));
    // The L-curve reads the filter file: it gets the weighted filter.
    if (model->use_lcurve == 1)
        model->save_filters = 1;
    const int regions = survey->num_boundary_groups;
    survey->num_boundary_groups = 1;
    const int built = Build_Resistivity_Filter(model, survey, lsq, lsq->modelconstr);
    survey->num_boundary_groups = regions;
    return built != 0 ? 1 : 0;
}

void Reset_Sensitivity_Damping_Weights(Inversion_Model* model)
{
    if (model->sensitivity_weight)
        std::fill(model->sensitivity_weight, model->sensitivity_weight + model->nmodel_blocks, 1.0f);
}

void Release_Sharp_Boundary(Inversion_Model* model)
{
    Free_Array(&model->cell_regions);
}

float Cell_Fraction_In_Box(const Box_Extent* cell, const Box_Extent* box)
{
    const float x0 = cell->x0, x1 = cell->x1, y0 = cell->y0, y1 = cell->y1, z0 = cell->z0, z1 = cell->z1;
    const float bx0 = box->x0, bx1 = box->x1, by0 = box->y0, by1 = box->y1, bz0 = box->z0, bz1 = box->z1;
    if (x0 >= bx0 && x1 <= bx1 && y0 >= by0 && y1 <= by1 && z0 >= bz0 && z1 <= bz1)
        return 1.0f;
    // 10 samples along each axis at the centres of 10 of 11 equal steps.
    int inside_x = 0, inside_y = 0, inside_z = 0;
    const float sx = (x1 - x0) / 11.0f, sy = (y1 - y0) / 11.0f, sz = (z1 - z0) / 11.0f;
    for (int k = 0; k < 10; ++k) {
        const float px = x0 + sx * (0.5f + k), py = y0 + sy * (0.5f + k), pz = z0 + sz * (0.5f + k);
        inside_x += px >= bx0 && px <= bx1;
        inside_y += py >= by0 && py <= by1;
        inside_z += pz >= bz0 && pz <= bz1;
    }
    // The sample grid is a product of the three axes.
    return static_cast<float>(inside_x * inside_y * inside_z) / 1000.0f;
}

int Set_Fixed_Regions(System_Info_Record* system, Survey_Data* survey, Inversion_Model* model,
                      Lsq3d* lsq, int unattended, float* resistivity, float* cell_weights,
                      Window_Handle window)
{
    Show_Status_Message("Set fixed regions");
    // Fixed regions are not used with time-lapse data; the data set keeps
    // them (a file written back from it still has them).
    if (survey->ntime >= 2)
        return 0;
    if (User_Abort_Flag == 1)
        return 1;
    const int64_t cells = model->nmodel_blocks;
    // The IP model of a complex-resistivity run is blended with the regions'
    // IP values (the sequential IP stage starts from its own model).
    float* ip_model = survey->ip_type > 0 && model->use_complex_model == 1 && survey->fixed_ip ? lsq->ip_model
                                                                                             : nullptr;
    if (survey->num_fixed > 0) {
        if (!model->block_corner_x || !model->block_corner_y || !model->block_corner_z) {
            Report_Run_Message(system, unattended, "Fixed region memory allocation error", "Error Message",
                               BOX_OK | BOX_ICON_EXCLAMATION, "Memory alllocation error. Please",
                               "ensure there is sufficient memory", "or remove other active programs.",
                               window);
            return 1;
        }
        Set_Cursor(CURSOR_WAIT);
        for (int64_t c = 0; c < cells; ++c) {
            const Box_Extent cell = Model_Cell_Extent(model, c);
            cell_weights[c] = 1.0f;
            for (int l = 0; l < survey->num_fixed; ++l) {
                const Box_Extent region = Fixed_Region_Extent(survey, l);
                const float m = Cell_Fraction_In_Box(&cell, &region);
                if (m > 0.0f) {
                    resistivity[c] = std::exp(m * std::log(survey->fixed_res[l]) +
                                              (1.0f - m) * std::log(resistivity[c]));
                    if (ip_model)
                        ip_model[c] = m * survey->fixed_ip[l] + (1.0f - m) * ip_model[c];
                    cell_weights[c] = m * survey->fixed_weight[l] + (1.0f - m) * cell_weights[c];
                }
            }
            // The IP parameter of the least-squares step follows the IP value.
            if (ip_model && lsq->ip_param)
                lsq->ip_param[c] = Transform_IP_Parameter(model, 0, ip_model[c]);
        }
    }
    if (User_Abort_Flag == 1)
        return 1;
    if (model->use_reference_model > 0 && lsq->ref_log_model) {
        // A starting model read from a results file is the reference model
        // itself. Otherwise the reference is the constant reference
        // resistivity (the user's factor times the mean apparent
        // resistivity), blended with the fixed regions as the model is: the
        // homogeneous starting model would make the reference term vanish
        // and the factor do nothing.
        for (int64_t c = 0; c < cells; ++c)
            lsq->ref_log_model[c] = model->model_from_file == 1 ? std::log(resistivity[c]) : model->reference_log_mean;
        if (model->model_from_file != 1 && survey->num_fixed > 0 && model->block_corner_x &&
            model->block_corner_y && model->block_corner_z)
            for (int64_t c = 0; c < cells; ++c) {
                const Box_Extent cell = Model_Cell_Extent(model, c);
                for (int l = 0; l < survey->num_fixed; ++l) {
                    const Box_Extent region = Fixed_Region_Extent(survey, l);
                    const float m = Cell_Fraction_In_Box(&cell, &region);
                    if (m > 0.0f)
                        lsq->ref_log_model[c] = m * std::log(survey->fixed_res[l]) + (1.0f - m) * lsq->ref_log_model[c];
                }
            }
        // The IP reference is the (blended) IP model in the parameter space.
        if (ip_model && model->reference_model_in_use > 0 && lsq->ref_ip_model)
            for (int64_t c = 0; c < cells; ++c)
                lsq->ref_ip_model[c] = Transform_IP_Parameter(model, 0, ip_model[c]);
    }
    return 0;
}

int Calculate_Roughness_Filter(System_Info_Record* system, Inversion_Model* model,
                               Survey_Data* survey, Lsq3d* lsq, int unattended,
                               Window_Handle window)
{
    Set_Sharp_Boundary(system, survey, model, unattended, window);  // a removal is reported
    lsq->fmarq = lsq->fmarq_initial;
    lsq->fmarq_ip = model->dampip * lsq->fmarq;
    Show_Status_Message("Calculating roughness filter");
    const int64_t values = Model_Values(model, survey);
    Log_Model(lsq, values);
    // The filter of the starting model is smooth across the sharp
    // boundaries; the rebuilds from the second iteration cut it there.
    const int regions = survey->num_boundary_groups;
    survey->num_boundary_groups = 1;
    const int rc = Build_Resistivity_Filter(model, survey, lsq, lsq->modelconstr);
    survey->num_boundary_groups = regions;
    if (rc != 0)
        return 1;  // reported by the filter
    // Regions of fixed resistivity start at it, damped by their weight.
    if (regions > 1 && survey->fix_above_boundary == 1) {
        const int64_t cells = model->nmodel_blocks;
        const int64_t params = model->nparams > cells ? model->nparams : cells;
        const int series = survey->ntime > 0 ? survey->ntime : 1;
        for (int s = 0; s < series; ++s)
            for (int64_t c = 0; c < cells; ++c) {
                const int r = model->cell_regions[c];
                if (survey->boundary_fix[r] == 1) {
                    lsq->rt[s * cells + c] = survey->boundary_res[r];
                    lsq->param_weights[s * params + c] = survey->boundary_weight[r];
                }
            }
    }
    survey->boundary_cells = survey->fix_above_boundary;
    return Set_Fixed_Regions(system, survey, model, lsq, unattended, lsq->rt, lsq->param_weights, window);
}

int Calculate_Flatness_Filter(System_Info_Record*, Inversion_Model* model, Survey_Data* survey,
                              Lsq3d* lsq, int, Window_Handle)
{
    lsq->fmarq_last = lsq->fmarq;
    if (User_Abort_Flag == 1)
        return 1;
    Set_Cursor(CURSOR_WAIT);
    lsq->rms_old = lsq->rms;
    lsq->range_flag = 0;
    const int64_t cells = Model_Values(model, survey);
    // The filter of the starting model serves every iteration unless the
    // robust model constraint reweights it from the model of the iteration.
    // Time-lapse data: the time filter is weighted by the changes of the
    // model, so it is rebuilt every iteration from the second on.
    // Sharp boundaries cut the filter from the second iteration on.
    // Movable electrodes: the rows of the shifts follow the positions and
    // the electrode damping of the iteration, so they are rebuilt every
    // iteration.
    if ((lsq->nitcount > 1 &&
         (model->robust_model > 0 || survey->ntime >= 2 || survey->num_boundary_groups > 1)) ||
        model->electrodes_move > 0) {
        if (lsq->nitcount == 2)
            lsq->fmarq *= 0.85f;
        Show_Status_Message("Calculating flatness filter");
        Log_Model(lsq, cells);
        if (Build_Resistivity_Filter(model, survey, lsq, model->robust_model) != 0)
            return 1;
    }
    const int64_t nt = survey->num_data_total > 0 ? survey->num_data_total : survey->num_data;
    std::memcpy(lsq->saved_app_res, lsq->calc_app_res, sizeof(float) * static_cast<size_t>(nt));
    std::memcpy(lsq->rtold, lsq->rt, sizeof(float) * static_cast<size_t>(cells));
    if (model->limit_resistivity == 1) {
        if (model->reference_type == 0) {
            // The geometric mean of the model is the reference of the limits.
            double sum = 0;
            for (int64_t c = 0; c < cells; ++c)
                sum += std::log(static_cast<double>(lsq->rt[c]));
            const double mean = cells > 0 ? std::exp(sum / static_cast<double>(cells)) : survey->data_scale;
            survey->data_scale = mean;
            for (int64_t c = 0; c < cells; ++c)
                lsq->rt_start[c] = static_cast<float>(mean);
        } else if (lsq->nitcount == 2) {
            std::memcpy(lsq->rt_start, lsq->rt, sizeof(float) * static_cast<size_t>(cells));
        }
    }
    return 0;
}

int Calculate_Positivity_Filters(Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq)
{
    return Build_Resistivity_Filter(model, survey, lsq, model->robust_model) != 0 ? 1 : 0;
}
