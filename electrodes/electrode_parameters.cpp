/*
 * Turns the positions of the movable grid electrodes into inversion parameters and back, and
 * manages the damping factors that go with them. At run start the movable list is filled, the
 * transform derivatives are averaged per axis, and those means scale the damping. During the
 * iterations, updates move electrodes from the elec_pos_saved2 positions, while total shifts are
 * measured against elec_pos_saved1. Both go through the same per-electrode limits, read from the
 * current elec_pos row. At the end the damping, the parameter count and the grid positions are put
 * back.
 */
#include "electrodes/electrode_parameters.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "forward/mesh.h"
#include "electrodes/bounded_transform.h"
#include "shell/alloc.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/survey_data.h"

namespace {

// Limits and switch of one axis of one electrode.
struct Axis_Limits {
    float lo = 0, hi = 0;
    int on = 0;
};

// The limits are filled in even when the axis is unbounded; on tells the transforms whether to use
// them. An axis value other than 0 or 1 is taken as z.
Axis_Limits Limits_Of(const Survey_Data* s, const Electrode_Position_Record& e, int axis)
{
    Axis_Limits a;
    const uint32_t flag = axis == 0 ? s->elec_move_x : axis == 1 ? s->elec_move_y : s->elec_move_z;
    // Without ranges in the file the limits are not known: the coordinate
    // itself is the parameter.
    a.on = s->elec_shift_type == 1 && flag == 1 ? 1 : 0;
    const double lo = axis == 0 ? e.x_shift_min : axis == 1 ? e.y_shift_min : e.z_shift_min;
    const double hi = axis == 0 ? e.x_shift_max : axis == 1 ? e.y_shift_max : e.z_shift_max;
    a.lo = static_cast<float>(lo);
    a.hi = static_cast<float>(hi);
    return a;
}

double Coordinate(const Electrode_Position_Record& e, int axis)
{
    return axis == 0 ? e.x : axis == 1 ? e.y : e.z;
}

// The writable overload returns a reference into the record, so Update_Electrode_Positions can
// assign one axis without touching the limits stored beside it.
double& Coordinate(Electrode_Position_Record& e, int axis)
{
    return axis == 0 ? e.x : axis == 1 ? e.y : e.z;
}

int Limit_Mode(const Survey_Data* s)
{
    return static_cast<int>(s->elec_bounded);
}

// Per-axis means of |derivative| over the movable electrodes, from the
// derivatives in buffer (3n values).
void Axis_Means(const float* d, int n, float mean[3])
{
    // d is read as three consecutive blocks of n values, so with n = 4 the y derivatives are d[4]
    // to d[7]. Magnitudes are averaged, so derivatives of opposite sign cannot cancel. An empty
    // list gives 1, which leaves the damping unscaled.
    for (int a = 0; a < 3; ++a) {
        float sum = 0.0f;
        for (int k = 0; k < n; ++k)
            sum += std::fabs(d[static_cast<int64_t>(a) * n + k]);
        mean[a] = n > 0 ? sum / static_cast<float>(n) : 1.0f;
    }
}

}  // namespace

// A 12 x 12 grid gives 143 movable electrodes, rows 1 to 143. A grid of one electrode or none
// succeeds with a count of 0, and a missing list is an error only when there is something to put
// in it.
int Set_Movable_Electrodes(Inversion_Model* model, int nelec)
{
    Inversion_Model_Part_E* e = &model->elec_position;
    const int n = nelec - 1;
    if (n > e->movable_capacity || (n > 0 && !e->movable_list))
        return 1;
    model->movable_electrodes = n > 0 ? n : 0;
    for (int k = 0; k < n; ++k)
        e->movable_list[k] = k + 1;
    return 0;
}

float Electrode_Position_Parameter(const Survey_Data* survey, int electrode, int axis, double v)
{
    const Axis_Limits a = Limits_Of(survey, survey->elec_pos[electrode], axis);
    return Bounded_Transform(static_cast<float>(v), a.lo, a.hi, Limit_Mode(survey), a.on);
}

// On an unbounded axis u already is the coordinate, so it is returned without the inverse
// transform. The limits must be the ones the forward transform used, or the round trip would not
// give back the same position.
double Electrode_Position_From_Parameter(const Survey_Data* survey, int electrode, int axis, float u)
{
    const Axis_Limits a = Limits_Of(survey, survey->elec_pos[electrode], axis);
    if (a.on != 1)
        return u;
    return Bounded_Inverse_Transform(u, a.lo, a.hi, Limit_Mode(survey), 1);
}

float Electrode_Shift_Derivative(const Survey_Data* survey, int electrode, int axis)
{
    const Electrode_Position_Record& e = survey->elec_pos[electrode];
    const Axis_Limits a = Limits_Of(survey, e, axis);
    return Bounded_Transform_Derivative(static_cast<float>(Coordinate(e, axis)), a.lo, a.hi,
                                        Limit_Mode(survey), a.on);
}

void Electrode_Transform_Derivatives(const Survey_Data* survey, const Inversion_Model* model, int n,
                                     float* out)
{
    const int32_t* list = model->elec_position.movable_list;
    for (int k = 0; k < n; ++k)
        for (int a = 0; a < 3; ++a)
            out[static_cast<int64_t>(a) * n + k] = Electrode_Shift_Derivative(survey, list[k], a);
}

int Mean_Electrode_Transform_Derivative(const Survey_Data* survey, Inversion_Model* model, Run_Report* report)
{
    float* mean = model->elec_position.mean_derivative;
    const int n = model->movable_electrodes;
    // The means are neutral from the start, so a run without movable electrodes scales the damping
    // by 1.
    mean[0] = mean[1] = mean[2] = 1.0f;
    if (n < 1)
        return 0;
    float* d = nullptr;
    if (Alloc_Array(&d, 3 * static_cast<int64_t>(n) + 1) != 0) {
        Report_Allocation(report, "the electrode position derivatives",
                          sizeof(float) * (3 * static_cast<size_t>(n) + 1));
        return 1;
    }
    Electrode_Transform_Derivatives(survey, model, n, d);
    Axis_Means(d, n, mean);
    if (survey->elec_bounded != 0) {
        // One-sided limits: an electrode on its limit has derivative 0. The
        // mean is averaged with the one at the mid-points of the ranges.
        const int64_t rows = survey->num_elec_positions;
        Electrode_Position_Record* saved = nullptr;
        if (Alloc_Array(&saved, rows + 1) != 0) {
            Free_Array(&d);
            Report_Allocation(report, "the electrode position derivatives",
                              sizeof(Electrode_Position_Record) * static_cast<size_t>(rows + 1));
            return 1;
        }
        // The derivative routine reads the coordinate from elec_pos itself, so the mid-points are
        // written there for a moment and the saved rows copied back afterwards. An exit added
        // between the two copies would have to restore the rows first. Nothing else may read
        // elec_pos meanwhile.
        Survey_Data* s = const_cast<Survey_Data*>(survey);
        std::memcpy(saved, s->elec_pos, sizeof(Electrode_Position_Record) * static_cast<size_t>(rows));
        for (int64_t r = 0; r < rows; ++r) {
            Electrode_Position_Record& e = s->elec_pos[r];
            e.x = (e.x_shift_min + e.x_shift_max) * 0.5;
            e.y = (e.y_shift_min + e.y_shift_max) * 0.5;
            e.z = (e.z_shift_min + e.z_shift_max) * 0.5;
        }
        float mid[3];
        Electrode_Transform_Derivatives(survey, model, n, d);
        Axis_Means(d, n, mid);
        // With a mean of 0 at the present positions and 0.6 at the mid-points, the result is 0.3,
        // so the damping of that axis does not vanish.
        for (int a = 0; a < 3; ++a)
            mean[a] = static_cast<float>(0.5 * (static_cast<double>(mean[a]) + mid[a]));
        std::memcpy(s->elec_pos, saved, sizeof(Electrode_Position_Record) * static_cast<size_t>(rows));
        Free_Array(&saved);
    }
    Free_Array(&d);
    return 0;
}

void Scale_Electrode_Damping(Inversion_Model* model)
{
    for (int a = 0; a < 3; ++a)
        model->elec_damping_transformed[a] = model->elec_damping[a] * model->elec_position.mean_derivative[a];
}

int Get_Electrode_Shift_Parameters(Inversion_Model* model, Survey_Data* survey)
{
    Inversion_Model_Part_E* e = &model->elec_position;
    const int n = model->movable_electrodes;
    // The three pointers are set before the early return, so they match the current n even when no
    // shift is computed. With n = 143, y starts at element 143 and z at 286.
    e->elec_shift_x = e->elec_shift;
    e->elec_shift_y = e->elec_shift + n;
    e->elec_shift_z = e->elec_shift + 2 * static_cast<int64_t>(n);
    if (n < 1 || !e->elec_shift || !survey->elec_pos || !survey->elec_pos_saved1)
        return 0;
    float* shift[3] = {e->elec_shift_x, e->elec_shift_y, e->elec_shift_z};
    int moved = 0;
    for (int a = 0; a < 3; ++a) {
        for (int k = 0; k < n; ++k) {
            const int r = e->movable_list ? e->movable_list[k] : k + 1;
            const double now = Coordinate(survey->elec_pos[r], a);
            const double start = Coordinate(survey->elec_pos_saved1[r], a);
            float value;
            // Both parameters use the limits of the present elec_pos row, so their difference is a
            // true shift in parameter space. Without ranges the subtraction is done in double
            // precision and only the result is narrowed to float.
            if (survey->elec_shift_type != 0)
                value = Electrode_Position_Parameter(survey, r, a, now) -
                        Electrode_Position_Parameter(survey, r, a, start);
            else
                value = static_cast<float>(now - start);
            shift[a][k] = value;
            if (std::fabs(static_cast<double>(value)) > 1e-8)
                moved = 1;
        }
    }
    return moved;
}

int Start_Electrode_Shift_Run(Survey_Data* survey, Inversion_Model* model, Run_Report* report)
{
    // The user's factors are put in place first, so that both error returns below leave them in
    // use.
    for (int a = 0; a < 3; ++a)
        model->elec_damping_transformed[a] = model->elec_damping[a];
    char text[256];
    const int nelec = survey->ngridx * survey->ngridy;
    if (Set_Movable_Electrodes(model, nelec) != 0) {
        std::snprintf(text, sizeof text,
                      "The grid has %d movable electrodes.\nThe positions of at most %d electrodes can be "
                      "inverted.",
                      nelec - 1, model->elec_position.movable_capacity);
        Report_Error(report, text, "Error Message");
        return 1;
    }
    // The means need the list and count set just above, and the scaling needs the means, so these
    // three steps must stay in this order.
    if (Mean_Electrode_Transform_Derivative(survey, model, report) != 0)
        return 1;
    Scale_Electrode_Damping(model);
    return 0;
}

void Decay_Electrode_Damping(Inversion_Model* model, int iteration)
{
    if (model->fix_elec_first_iteration == 0 || model->electrodes_move < 1 ||
        iteration < model->elec_move_start_iteration)
        return;
    for (int a = 0; a < 3; ++a) {
        // With a user's factor of 0.01, a value of 0.1 becomes 0.02 and then 0.01, since 0.004
        // falls below the floor. A value that the scaling had put below the user's factor is
        // raised to it at the first call.
        const float decayed = 0.2f * model->elec_damping_transformed[a];
        model->elec_damping_transformed[a] = decayed > model->elec_damping[a] ? decayed : model->elec_damping[a];
    }
}

void Restore_Electrode_Damping(Inversion_Model* model)
{
    for (int a = 0; a < 3; ++a)
        model->elec_damping_transformed[a] = model->elec_damping[a];
}

// Positions are computed from elec_pos_saved2, not from the present ones, so calling again with
// another shift vector in the same iteration replaces the earlier move instead of adding to it.
void Update_Electrode_Positions(Inversion_Model* model, Survey_Data* survey, const float* shifts)
{
    const int n = model->movable_electrodes;
    if (model->electrodes_move < 1 || n < 1 || !shifts || !survey->elec_pos_saved2)
        return;
    const int32_t* list = model->elec_position.movable_list;
    for (int a = 0; a < 3; ++a) {
        for (int k = 0; k < n; ++k) {
            const int r = list ? list[k] : k + 1;
            const float step = shifts[static_cast<int64_t>(a) * n + k];
            const double start = Coordinate(survey->elec_pos_saved2[r], a);
            double now;
            // Adding the step to u and transforming back applies the electrode's limits; adding it
            // to the coordinate would bypass them. An axis without limits passes through unchanged
            // apart from the float precision of u.
            if (survey->elec_shift_type != 0)
                now = Electrode_Position_From_Parameter(
                    survey, r, a, Electrode_Position_Parameter(survey, r, a, start) + step);
            else
                now = start + step;
            Coordinate(survey->elec_pos[r], a) = now;
        }
    }
    // The mesh takes the ground elevation of the grid from topo_grid.
    if (survey->topo_grid) {
        // Row 0 is not in the movable list, so its elevation stays as it was.
        for (int k = 0; k < n; ++k) {
            const int r = list ? list[k] : k + 1;
            survey->topo_grid[r] = static_cast<float>(survey->elec_pos[r].z);
        }
        Set_Mesh_Surface_Elevations(survey, model);
    }
}

void End_Electrode_Shift_Run(Survey_Data* survey, Inversion_Model* model)
{
    Restore_Electrode_Damping(model);
    // A run of several series counted its shared shifts apart from nparams.
    model->nparams = model->nmodel_blocks + 3 * model->movable_electrodes;
    const int64_t grid = static_cast<int64_t>(survey->ngridx) * survey->ngridy;
    if (grid < 1 || !survey->elec_pos || !survey->elec_pos_saved1)
        return;
    // Whole records of the grid rows are copied back, limits included; rows beyond the grid are
    // left alone. Damping and nparams are reset before the checks above, so they are restored even
    // when no saved positions exist.
    std::memcpy(survey->elec_pos, survey->elec_pos_saved1, sizeof(Electrode_Position_Record) * static_cast<size_t>(grid));
    if (survey->topo_grid) {
        for (int64_t r = 0; r < grid; ++r)
            survey->topo_grid[r] = static_cast<float>(survey->elec_pos[r].z);
        Set_Mesh_Surface_Elevations(survey, model);
    }
}

int64_t Shared_Series_Shift_Count(const Inversion_Model* model, const Survey_Data* survey)
{
    if (survey->ntime < 2 || model->electrodes_move < 1 || model->movable_electrodes < 1)
        return 0;
    return 3 * static_cast<int64_t>(model->movable_electrodes);
}

// A grid_type other than 2 gives false whatever the data. Otherwise more than one time series is
// enough, while IP data count only together with the complex model.
bool Shift_Columns_Need_Whole_Jacobian(const Inversion_Model* model, const Survey_Data* survey)
{
    if (model->electrodes_move < 1 || survey->grid_type != 2)
        return false;
    return survey->ntime > 1 || (survey->ip_type > 0 && model->use_complex_model != 0);
}
