#include "electrodes/electrode_filter.h"

#include <cmath>
#include <cstdio>

#include "electrodes/electrode_parameters.h"
#include "shell/alloc.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/survey_data.h"

namespace {

// One row of the product matrix Dx'W Dx + Dy'W Dy (upper triangle): at most
// the diagonal, the next electrode on the line and the electrode at the same
// place on the next line.
struct Product_Row {
    float diag = 0, right = 0, up = 0;
};

// Weight of one diagonal entry from the electrode's own damping factor f.
float Add_Electrode_Filter_Weight(const Survey_Data* s, float weight, double f)
{
    if (s->elec_filter_type > 0)
        return weight + static_cast<float>((f - 1.0) * (f - 1.0));
    return weight + 0.1f;
}

// The same in the blocky form (elec_filter_scaled set): the factor scales.
float Add_Electrode_Filter_Weight_Scaled(const Survey_Data* s, float weight, double f)
{
    if (s->elec_filter_scaled == 0)
        return Add_Electrode_Filter_Weight(s, weight, f);
    if (s->elec_filter_type > 0 && f > 0.1)
        return weight * static_cast<float>(f);
    return weight + 0.1f;
}

// Additive e and factor s of the diagonal of movable electrode k (elec_pos row k).
void Position_Weights(int k, int nx, int ny, float* e, float* s)
{
    const int m = k % nx + 1, l = k / nx + 1;
    const bool edge_x = m == 1 || m == nx, edge_y = l == 1 || l == ny;
    if (edge_x && edge_y) {
        *e = 0.6f;
        *s = 1.01f;
    } else if (edge_x || edge_y) {
        *e = 0.4f;
        *s = 1.005f;
    } else {
        *e = 0.1f;
        *s = 1.001f;
    }
}

// Product rows of movable electrodes 1 .. n (index k - 1) with the difference
// rows weighted by wx, wy (null: weight 1).
void Build_Product(int n, int nx, int ny, const float* wx, const float* wy, Product_Row* p)
{
    for (int k = 0; k < n; ++k)
        p[k] = Product_Row();
    for (int k = 1; k <= n; ++k) {
        const int m = k % nx + 1, l = k / nx + 1;
        if (m < nx && k + 1 <= n) {  // Dx row k: +1 at k, -1 at k + 1
            const float w = wx ? wx[k - 1] : 1.0f;
            p[k - 1].diag += w;
            p[k].diag += w;
            p[k - 1].right -= w;
        }
        if (l < ny && k + nx <= n) {  // Dy row k: +1 at k, -1 at k + nx
            const float w = wy ? wy[k - 1] : 1.0f;
            p[k - 1].diag += w;
            p[k + nx - 1].diag += w;
            p[k - 1].up -= w;
        }
    }
}

}  // namespace

int Electrode_Shift_Roughness_Filter(Survey_Data* survey, Inversion_Model* model, int64_t cells,
                                     int64_t* next, float* values, int64_t value_capacity, Run_Report* report)
{
    Show_Status_Message("Calculating electrodes shifts roughness filter");
    const int n = model->movable_electrodes;
    const int nx = survey->ngridx, ny = survey->ngridy;
    int32_t* starts = model->filter_row_starts;
    int32_t* columns = model->filter_columns;
    const int64_t needed = *next + 9 * static_cast<int64_t>(n) + 1;
    if (n < 1 || nx < 1 || !starts || !columns || cells + 3 * static_cast<int64_t>(n) + 1 > model->filter_row_capacity ||
        needed > model->filter_entry_capacity || needed > value_capacity) {
        if (n < 1 && starts && cells < model->filter_row_capacity) {
            starts[cells] = static_cast<int32_t>(*next);
            return 0;
        }
        Report_Error(report, "The roughness filter has no room for the electrode shifts.", "Error Message");
        return 1;
    }
    Product_Row* p = nullptr;
    float* wx = nullptr;
    float* wy = nullptr;
    if (Alloc_Array(&p, static_cast<int64_t>(n) + 1) != 0 || Alloc_Array(&wx, static_cast<int64_t>(n) + 1) != 0 ||
        Alloc_Array(&wy, static_cast<int64_t>(n) + 1) != 0) {
        Free_Array(&p);
        Free_Array(&wx);
        Free_Array(&wy);
        Report_Allocation(report, "the electrode shift roughness filter",
                          (sizeof(Product_Row) + 8) * (static_cast<size_t>(n) + 1));
        return 1;
    }

    int64_t at = *next;
    auto put = [&](int64_t column, float value) {
        columns[at - 1] = static_cast<int32_t>(column);
        values[at - 1] = value;
        ++at;
    };
    const int type = static_cast<int>(model->elec_shift_damping_type);
    const int moved = type == 0 ? 0 : Get_Electrode_Shift_Parameters(model, survey);
    const bool blocky = type == 2 && moved == 1;
    if (type == 1 || (type == 2 && !blocky)) {
        survey->elec_filter_scaled = 0;
        Build_Product(n, nx, ny, nullptr, nullptr, p);
    } else if (blocky) {
        survey->elec_filter_scaled = 1;
    }
    const float* shift[3] = {model->elec_position.elec_shift_x, model->elec_position.elec_shift_y,
                             model->elec_position.elec_shift_z};
    const float cut_x = model->elec_roughness_weight[0], cut_y = model->elec_roughness_weight[1];

    for (int a = 0; a < 3; ++a) {
        const float d = model->elec_damping_transformed[a];
        const float d2 = d * d;
        if (blocky) {
            const float* u = shift[a];
            for (int k = 1; k <= n; ++k) {
                const int m = k % nx + 1, l = k / nx + 1;
                const float rx = m < nx && k + 1 <= n ? u[k - 1] - u[k] : 0.0f;
                const float ry = l < ny && k + nx <= n ? u[k - 1] - u[k + nx - 1] : 0.0f;
                wx[k - 1] = 1.0f / std::sqrt(rx * rx + cut_x * cut_x);
                wy[k - 1] = 1.0f / std::sqrt(ry * ry + cut_y * cut_y);
            }
            Build_Product(n, nx, ny, wx, wy, p);
        }
        const int64_t base = cells + static_cast<int64_t>(a) * n;
        for (int i = 1; i <= n; ++i) {
            starts[base + i - 1] = static_cast<int32_t>(at);
            const double f = survey->elec_pos[i].extra1[a];
            if (type == 0) {
                put(base + i, Add_Electrode_Filter_Weight(survey, d2, f));
                continue;
            }
            float e, s;
            Position_Weights(i, nx, ny, &e, &s);
            // The diagonal is kept even when no difference reaches the
            // electrode, so that its parameter is always damped.
            const float diag = p[i - 1].diag * s + e;
            put(base + i, Add_Electrode_Filter_Weight_Scaled(survey, diag * d2, f));
            if (nx == 1) {
                if (p[i - 1].right + p[i - 1].up != 0.0f)
                    put(base + i + 1, (p[i - 1].right + p[i - 1].up) * d2);
                continue;
            }
            if (p[i - 1].right != 0.0f)
                put(base + i + 1, p[i - 1].right * d2);
            if (p[i - 1].up != 0.0f)
                put(base + i + nx, p[i - 1].up * d2);
        }
    }
    starts[cells + 3 * static_cast<int64_t>(n)] = static_cast<int32_t>(at);
    columns[at - 1] = 0;
    values[at - 1] = 0.0f;
    *next = at;
    Free_Array(&p);
    Free_Array(&wx);
    Free_Array(&wy);
    return 0;
}
