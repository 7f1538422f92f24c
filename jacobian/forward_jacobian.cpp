// The Jacobian steps of the resistivity forward model.
#include "jacobian/forward_jacobian.h"

#include <omp.h>

#include "electrodes/electrode_coefficients.h"
#include "forward/forward_jacobian_call.h"
#include "forward/forward_model.h"
#include "jacobian/jacobian_by_data.h"
#include "jacobian/jacobian_files.h"
#include "jacobian/time_lapse_jacobian.h"
#include "platform/kernel.h"
#include "platform/reporter.h"
#include "shell/inversion_model.h"
#include "shell/status.h"
#include "shell/survey_data.h"

void Electrode_Repeat_Ratios(const Survey_Data* s, int n, float* current, float* potential)
{
    int64_t same_c = 0, same_p = 0;
    for (int i = 1; i < n; ++i) {
        const int e = s->data_nelec[i];
        if (e == s->data_nelec[i - 1]) {
            if (s->c1_index[i] == s->c1_index[i - 1] &&
                (e != 4 || s->c2_index[i] == s->c2_index[i - 1]))
                ++same_c;
            if (s->p1_index[i] == s->p1_index[i - 1] &&
                (e < 3 || s->p2_index[i] == s->p2_index[i - 1]))
                ++same_p;
        }
    }
    *current = n > 0 ? static_cast<float>(same_c) / static_cast<float>(n) : 0.0f;
    *potential = n > 0 ? static_cast<float>(same_p) / static_cast<float>(n) : 0.0f;
}

int Calculate_Forward_Model_Jacobian(const Forward_Jacobian_Request* q)
{
    Survey_Data* survey = q->survey;
    Inversion_Model* model = q->model;
    Forward_Model_Data* fd = q->fd;
    const Forward_Mesh* mesh = &fd->mesh;
    const double start = omp_get_wtime();
    const double cpu = Kernel_Process_Cpu_Seconds();
    const int fem = fd->fem;
    Show_Status_Progress("Calculating partial derivatives 1", 0.0f);
    if (fem)
        Show_Status_Progress("Calculating FEM partial derivatives 2", 0.0f);
    if (!fem && mesh->water_levels > 0) {
        Error_Beep();
        Message_Box("The finite-difference Jacobian of a mesh with a water layer is not available.",
                    "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }

    Jacobian_Data_Request r;
    r.survey = survey;
    r.model = model;
    r.si = q->si;
    r.errors = q->data_errors;
    r.error_type = survey->data_err >= 1 && q->data_errors != nullptr ? 1 : 0;
    r.geofac = survey->geofac;
    r.weights = q->weights;
    r.calc = q->calc;
    r.resistivity = q->model_res;
    r.scale = survey->geofac_scale;
    r.ohminv = static_cast<int>(model->ohminv);
    r.ndata = q->ndata;
    r.m = static_cast<int>(fd->model_cells);
    r.array_code = q->array_code >= 0 ? q->array_code : static_cast<int>(survey->array_type);
    r.E = survey->data_nelec;

    // The role with the longer runs of shared electrodes serves as the
    // source. Exchanging the roles is exact only when every datum has both
    // current and both potential electrodes in its superposition.
    float current = 0, potential = 0;
    Electrode_Repeat_Ratios(survey, q->ndata, &current, &potential);
    bool all_four = r.array_code != 12 && fd->remote_electrodes == 0;
    for (int i = 0; i < q->ndata && all_four; ++i)
        all_four = survey->data_nelec[i] == 4;
    if (all_four && current < potential) {
        r.A = survey->p1_index;
        r.M = survey->c1_index;
        r.B = survey->p2_index;
        r.N = survey->c2_index;
        r.source_repeat_ratio = potential;
    } else {
        r.A = survey->c1_index;
        r.M = survey->p1_index;
        r.B = survey->c2_index;
        r.N = survey->p2_index;
        r.source_repeat_ratio = current;
    }
    r.node_offsets = fd->node_offsets;
    r.source_count = fd->source_count;
    r.remote = fd->remote_electrodes == 1 ? 1 : 0;
    if (r.remote) {
        r.remote_offsets[0] = fd->node_offsets[fd->nelec];
        r.remote_offsets[1] = fd->node_offsets[fd->nelec + 1];
    }
    r.ncx = mesh->lx - 1;
    r.ncy = mesh->ly - 1;
    r.ncz = Mesh_Level_Count(mesh) - 1;
    r.d = mesh->nodes_per_spacing;
    r.wx = mesh->dxnode;
    r.wy = mesh->dynode;
    r.wz = mesh->dznode;
    r.xn1 = fd->cell_ix1;
    r.xn2 = fd->cell_ix2;
    r.yn1 = fd->cell_iy1;
    r.yn2 = fd->cell_iy2;
    r.zn1 = fd->cell_iz1;
    r.zn2 = fd->cell_iz2;
    r.mask = mesh->mesh_cell_active;
    r.nodes_path = fd->nodes_path;
    r.coefficient_path = fd->jacobfx_path;
    r.row_path = model->buffer_file_names[Slot_Grrowt];
    r.jacobian_path = q->jacobian_path ? q->jacobian_path : "";
    r.time_series_index = fd->time_series_index;
    r.window = q->window;
    // The pair method gives the same Jacobian; the data-value method serves
    // both settings of the fast-Jacobian option.
    int rc = fem ? FEM_Jacobian_Data(&r) : grad3dfrw_elec(&r);
    // Movable electrodes: the derivatives of the mesh matrix with respect to
    // their coordinates, the data derivatives from them, and those columns
    // appended to the model Jacobian.
    if (rc == 0 && fem && model->electrodes_move == 1 && model->movable_electrodes > 0 &&
        survey->grid_type == 2 && mesh->water_levels == 0) {
        Inversion_Model_Part_E* e = &model->elec_position;
        rc = Write_Electrode_Coefficient_Matrix(survey, model, &fd->mesh, fd->sigma,
                                                static_cast<int>(survey->array_subtype),
                                                e->cap_matrix_elec_file_name);
        if (rc == 0)
            rc = FEM_Electrode_Jacobian(&r, survey, model, mesh->lx, mesh->ly, mesh->lz,
                                        e->cap_matrix_elec_file_name, e->jacobian_elec_file_name);
        if (rc == 0)
            rc = Combine_Jacobian_Blocks_Electrodes(model, q->ndata, r.m, e->jacobian_elec_file_name,
                                                    r.row_path, r.jacobian_path);
    }
    fd->jacobian_time = static_cast<float>(omp_get_wtime() - start);
    fd->jacobian_cpu_seconds = Kernel_Process_Cpu_Seconds() - cpu;
    return rc;
}
