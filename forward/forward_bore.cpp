// The borehole forward model (forward/forward_bore.h): mesh, conductivities,
// the finite-element and finite-difference solves through the shared
// assembly, solver and electrode loop, the calculated values from the packed
// electrode potentials, the misfits and the Jacobian.
#include "forward/forward_jacobian_steps.h"
#include "forward/forward_bore.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <omp.h>

#include "forward/fd_stencil.h"
#include "forward/fe_assembly.h"
#include "forward/forward_model.h"
#include "forward/source_field.h"
#include "forward/forward_solve.h"
#include "forward/mesh.h"
#include "forward/mesh_borehole.h"
#include "forward/sparse_solver.h"
#include "forward/sparse_system.h"
#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

namespace {

const Solve_Texts Bore_FD_Texts = {
    "FDF",
    "FDF Modeling - Setting grid",
    "FDF Modeling - Setting grid",
    "Finite-difference modelling - Setting mesh",
    "Finite-difference modelling - Setting mesh T%d",
    "Finite-difference modelling - Solving matrices",
    "Finite-difference modelling T%d - Solving matrices",
    "Finite-difference modelling - End solving matrices",
    "ERROR B6 %d",
};

const Solve_Texts Bore_FE_Texts = {
    "FEM",
    "FEM Modeling - Setting grid",
    "FEM modeling T%d - Setting grid",
    "Finite-element modeling - Setting mesh",
    "FEM modeling - Setting mesh T%d",
    "Finite-element modeling - Solving matrices",
    "FEM modelling T%d - Solving matrices",
    "Finite-element modeling - End solving matrices",
    "ERROR B7 %d",
};

void Error_Box(const char* text, Run_Report* report)
{
    Report_Error(report, text, "Error Message");
}

// folder + name; 1 (and an empty path) when it does not fit.
int Bore_Buffer_Path(char* out, const char* folder, const char* name)
{
    const int length = snprintf(out, FORWARD_PATH_SIZE, "%s%s", folder, name);
    if (length < 0 || length >= FORWARD_PATH_SIZE) {
        out[0] = '\0';
        return 1;
    }
    return 0;
}

// The finite-element solve of the borehole mesh. 0, or 1 after a message.
int Forward_Model_FEM_Bore_ll(Inversion_Model* model, Forward_Model_Data* fd, const char* folder, int* want_jacobian,
                              Window_Handle window)
{
    const Forward_Mesh* m = &fd->mesh;
    const int nx = m->lx, ny = m->ly, nz = Mesh_Level_Count(m);
    Sparse_Solver_Data s;
    Init_Sparse_Solver_Parameters(&s);
    s.report = &model->forward_report;
    int rc = Allocate_Sparse_Slots(&s, 1, nx, ny, nz);
    if (rc != SPARSE_OK) {
        if (rc == SPARSE_ERROR_SIZE)
            Error_Box("The finite-element mesh is too large for the sparse solver.", &model->forward_report);
        Release_Sparse_Solver(&s);
        return 1;
    }
    Series_Status("FEM Modeling - Setting matrix", "FEM Modeling T%d - Setting matrices", fd->time_series_index);
    // 1: the element coefficients were not written (the flag is then 0);
    // 3: cells failed and the matrix is incomplete.
    const FE_Assembly_Mesh mesh = FE_Assembly_Mesh_Of(m, fd->sigma);
    rc = fdiffem3dav1bnd_coo_ll_omp(&s, &mesh, fd->jacobfx_path, want_jacobian, 1);
    if (rc == 3) {
        Release_Sparse_Solver(&s);
        return 1;
    }
    rc = Factorise_And_Solve(&s, model, fd, folder, 1, *want_jacobian, &Bore_FE_Texts, window);
    Release_Sparse_Solver(&s);
    char scratch[FORWARD_PATH_SIZE];
    if (Bore_Buffer_Path(scratch, folder, "testfem.buf") == 0)
        Delete_Buffer_File(scratch);
    return rc;
}

// The finite-difference solve of the borehole mesh: the status of its
// electrode loop, or 1 after a message.
int calquorv_bor4_ll(Inversion_Model* model, Forward_Model_Data* fd, const char* folder, int want_jacobian,
                     Window_Handle window)
{
    const Forward_Mesh* m = &fd->mesh;
    const int nx = m->lx, ny = m->ly, nz = Mesh_Level_Count(m);
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "enter calquorv_bor4_ll %lld\n", static_cast<long long>(nx) * ny * nz);
    Sparse_Solver_Data s;
    Init_Sparse_Solver_Parameters(&s);
    s.report = &model->forward_report;
    int rc = Allocate_Sparse_Slots(&s, 0, nx, ny, nz);
    if (rc != SPARSE_OK) {
        if (rc == SPARSE_ERROR_SIZE)
            Error_Box("The finite-difference mesh is too large for the sparse solver.", &model->forward_report);
        Release_Sparse_Solver(&s);
        return 1;
    }
    const FD_Stencil_Mesh mesh = FD_Stencil_Mesh_Of(m, fd->sigma);
    if (fdiff3d_coo_ll_omp(&s, &mesh) != 0) {
        Release_Sparse_Solver(&s);
        return 1;
    }
    rc = Factorise_And_Solve(&s, model, fd, folder, 0, want_jacobian, &Bore_FD_Texts, window);
    Release_Sparse_Solver(&s);
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "going out calquorv_bor4_ll\n");
    return rc;
}

// The electrode numbering, buffer names, array sizes and sources of one
// borehole forward model. 0, or 1 after a message.
int Bore_Setup(Bore_Forward_Request* q, Forward_Model_Data* fd)
{
    System_Info_Record* si = q->si;
    Survey_Data* survey = q->survey;
    Inversion_Model* model = q->model;
    if (Set_Forward_Electrodes_And_Files(si, survey, model, fd, "jacobfz.tmp", &model->forward_report) != 0)
        return 1;
    const int nelec = survey->nelec;

    // Trapezoidal grids have finite-element meshes only.
    if (survey->grid_type >= 2)
        model->use_fem = 1;
    fd->fem = model->use_fem != 0 ? 1 : 0;
    Set_Borehole_Mesh_Size(survey, model);
    const int64_t cells = static_cast<int64_t>(survey->ngridx - 1) * (survey->ngridy - 1) * model->nlevels;
    if (survey->ngridx < 2 || survey->ngridy < 2 || model->nlevels < 1 || model->lx < 2 || model->ly < 2 ||
        model->lz < 2) {
        Error_Box("The model grid or the forward-model mesh has not been set up.", &model->forward_report);
        return 1;
    }
    if (Size_Forward_Model_Data(fd, model->lx, model->ly, model->lz, cells, nelec, &model->forward_report) != 0)
        return 1;

    for (int e = 0; e < nelec + 2; ++e) {
        fd->electrode_use[e] = fd->fem;  // finite elements: every electrode a source
        fd->potential_offsets[e] = 0;
        fd->node_offsets[e] = 0;
    }
    for (int i = 0; i < q->ndata; ++i) {
        const int n = survey->data_nelec[i];
        const int32_t e[4] = {survey->c1_index[i], survey->p1_index[i], survey->p2_index[i], survey->c2_index[i]};
        const int used = n <= 2 ? 2 : n == 3 ? 3 : 4;
        for (int k = 0; k < used; ++k) {
            if (e[k] < 0 || e[k] >= nelec) {
                char text[256];
                snprintf(text, sizeof text, "Datum %d uses electrode %d, outside the %d electrodes of the data set.",
                         q->first + i + 1, e[k] + 1, nelec);
                Error_Box(text, &model->forward_report);
                return 1;
            }
            fd->electrode_use[e[k]] = 1;
        }
    }
    fd->source_count = 0;
    for (int e = 0; e < nelec; ++e)
        fd->source_count += fd->electrode_use[e];
    // Buried electrodes take the singularity-free sources of the record's
    // mode (the layered references of the surface electrodes with 2), never
    // the unit source: the ratio correction of the surface model covers
    // surface electrodes only, and the unit source leaves the closest
    // in-hole and cross-hole data several per cent off even in a uniform
    // ground.
    if (fd->source_mode == 0)
        fd->source_mode = 1;
    fd->correction_active = 0;
    fd->correction_key = 0;
    fd->time_series_index = q->series;
    return 0;
}

// The potentials of v_file.tmp into table (potential_count values). 0, or 1
// after a message.
int Read_Packed_Potentials(Forward_Model_Data* fd, float** table, Run_Report* report)
{
    const int64_t count = fd->potential_count;
    if (Alloc_Array(table, count + 1) != 0) {
        char text[128];
        snprintf(text, sizeof text, "Error in allocating v2-b nelecs %d", fd->nelec);
        Error_Box(text, report);
        return 1;
    }
    Show_Status_Message("Reading potentials");
    FILE* f = Open_Buffer_File(fd->v_file_path, "rb");
    const int64_t got = f ? Fread_Float32(f, *table, count) : -1;
    if (f)
        fclose(f);
    if (got != count) {
        char text[1400];
        snprintf(text, sizeof text,
                 "Error in reading the electrode potentials from the file\n%s\n%lld values read of %lld.",
                 fd->v_file_path, static_cast<long long>(got < 0 ? 0 : got), static_cast<long long>(count));
        Error_Box(text, report);
        Free_Array(table);
        return 1;
    }
    Show_Status_Message("End reading potentials");
    return 0;
}

// The steps of one borehole forward model after its set-up: the mesh and
// the model cells on it, the conductivities, the solve, the calculated
// values, the misfits and, when asked, the Jacobian; clock is when the model
// began (the start of its first stage). *table takes the potentials read
// back (released by the caller). 0, or the first failure.
int Bore_Forward_Steps(Bore_Forward_Request* q, bool single, Forward_Model_Data* fd, double clock, float** table)
{
    System_Info_Record* si = q->si;
    Survey_Data* survey = q->survey;
    Inversion_Model* model = q->model;
    const int nelec = fd->nelec;
    Forward_Mesh* mesh = &fd->mesh;
    const int first = q->first;
    const int n = q->ndata;

    // Mesh nodes and electrodes, then the model cells on them.
    mesh->water_levels = 0;
    mesh->land_levels = 0;
    mesh->exterior_conductivity = model->conductivity_limit > 0.0f ? model->conductivity_limit : 1e-5f;
    int rc = survey->grid_type >= 2 ? Set_Borehole_Distorted_Mesh_Nodes(survey, model, mesh)
                                    : Set_Borehole_Rectangular_Mesh_Nodes(survey, model, mesh);
    if (rc != MESH_OK) {
        fd->mesh_error = rc == MESH_ERROR_Z_REVERSAL ? 1 : 0;
        return 1;
    }
    fd->remote_electrodes = survey->num_remote == 1 && mesh->remote_electrode_nodes[0] >= 1 ? 1 : 0;
    model->bore_spacing_ratio =
        Mesh_Spacing_Ratio(mesh->lx - 1, mesh->ly - 1, mesh->lz - 1, mesh->dxnode, mesh->dynode, mesh->dznode);
    if (setmeshbor(survey, model, fd, 1) != fd->model_cells || fd->model_cells < 1)
        return 1;
    // Long electrodes are line sources, their rod cells follow the model.
    if (const int rod = Rod_Beyond_Line_Sources(mesh)) {
        char text[320];
        snprintf(text, sizeof text,
                 "The rod of electrode %d needs more than %d mesh nodes along its axis. The borehole forward "
                 "model takes "
                 "rods of at most %d nodes: use a coarser mesh along the rod or a shorter rod.",
                 rod, ROD_NODE_MAX, ROD_NODE_MAX);
        Error_Box(text, &model->forward_report);
        return 1;
    }
    Open_Rod_Cells(mesh);

    // Conductivities (model resistivities clamped to the modelled range),
    // then the cells of fixed conductivity.
    Show_Status_Message("Set conductivity");
    std::memset(fd->sigma, 0, sizeof(float) * static_cast<size_t>(fd->sigma_capacity));
    Set_Mesh_Conductivity_Or_Uniform(fd, 0, fd->model_cells, q->model_res, fd->sigma);

    // Old node potentials and Jacobian, and room for the new ones.
    Delete_Buffer_File(fd->nodes_path);
    if (fd->minus_nodes_path[0] != '\0')
        Delete_Buffer_File(fd->minus_nodes_path);
    fd->minus_nodes_path[0] = '\0';
    if (q->jacobian_wanted != 0 && q->jacobian_path && q->jacobian_path[0] != '\0')
        Delete_Buffer_File(q->jacobian_path);
    if (q->jacobian_wanted != 0) {
        const int64_t nodes = static_cast<int64_t>(mesh->lx) * mesh->ly * mesh->lz;
        const char* text = single ? "Insufficient free disk space for borehole Jacobian matrix!"
                                  : "Insufficient disk space for borehole Jacobian matrix!\nDiskspace need is "
                                    "%.1fGB. Free disk space is %.1fGB.\n";
        if (Node_Potential_Space_Check(si, fd, nodes, fd->source_mode != 0 ? 8.0 : 4.0, text,
                                       &model->forward_report) != 0)
            return 1;
    }

    Show_Status_Message(single ? "Borehole forward modelling" : "Borehole forward modelling time");
    fd->stage_seconds[0] = omp_get_wtime() - clock;
    clock = omp_get_wtime();
    {
        int want_jacobian = q->jacobian_wanted != 0 ? 1 : 0;
        rc = fd->fem ? Forward_Model_FEM_Bore_ll(model, fd, si->Buffer_Folder, &want_jacobian, q->window)
                     : calquorv_bor4_ll(model, fd, si->Buffer_Folder, want_jacobian, q->window);
    }
    if (rc != 0)
        return rc;
    if ((rc = Read_Packed_Potentials(fd, table, &model->forward_report)) != 0)
        return rc;
    fd->stage_seconds[1] = omp_get_wtime() - clock;
    clock = omp_get_wtime();

    Show_Status_Message("Calculating apparent resistivities");
    {
        const float* remote = *table + fd->remote_block_start;
        int negative = -1;
        for (int i = 0; i < n; ++i) {
            const float v = Bore_Datum_Potential(survey, fd->fem, fd->remote_electrodes, nelec,
                                                 fd->potential_offsets, *table, remote, i);
            float value;
            if (model->ohminv == 1) {
                value = v * survey->geofac_scale;
            } else {
                value = v / survey->geofac[i];
                if (!(value > 0.0f))
                    negative = i;
            }
            q->calc[first + i] = value;
        }
        if (single && negative >= 0) {
            char text[256];
            snprintf(text, sizeof text, "Negative calculated apparent resistivity\nat data point %d with value %12.4e",
                     negative + 1, q->calc[first + negative]);
            Report_Error(&model->forward_report, text, "Negative calculated apparent resistivity");
            return 1;
        }
    }

    // Misfit per datum and the misfit value.
    {
        const bool errors = survey->data_err >= 1 && q->data_errors != nullptr;
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            const float o = q->obs[first + i], c = q->calc[first + i];
            float r;
            if (model->ohminv != 0)
                r = (o - c) * (q->weights ? q->weights[first + i] : 1.0f);
            else if (c > 0.0f)
                r = std::log(o / c);
            else
                r = (o - c) / o;
            if (errors)
                r /= q->data_errors[first + i];
            q->residual[first + i] = r;
            sum += q->dataconstr != 0 ? std::fabs(static_cast<double>(r)) : static_cast<double>(r) * r;
        }
        q->rms = n < 1 ? 0.0f
                       : static_cast<float>(q->dataconstr != 0 ? sum / n : std::sqrt(sum / n));
    }
    Free_Array(table);
    fd->stage_seconds[2] = omp_get_wtime() - clock;

    if (q->jacobian_wanted == 0)
        return 0;
    Show_Status_Message("Calculating Jacobian");
    Forward_Jacobian_Request j;
    j.si = si;
    j.survey = survey;
    j.model = model;
    j.fd = fd;
    j.jacobian_path = q->jacobian_path;
    j.weights = q->weights ? q->weights + first : nullptr;
    j.data_errors = q->data_errors ? q->data_errors + first : nullptr;
    j.model_res = q->model_res;
    j.calc = q->calc + first;
    j.misfit = q->residual + first;
    j.ndata = n;
    j.eps = q->data_cutoff;
    j.window = q->window;
    j.array_code = 11;
    j.report = &model->forward_report;
    return Installed_Jacobian_Steps.resistivity ? Installed_Jacobian_Steps.resistivity(&j) : 1;
}

int Bore_Forward_Model(Bore_Forward_Request* q, bool single)
{
    Inversion_Model* model = q->model;
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "Calresishbor_res b nodes spacing %d\n", model->nenodes);
    Forward_Model_Data* fd = Get_Forward_Model_Data(model);
    if (fd == nullptr)
        return 1;
    // Seconds of the stages (mesh and conductivities; solves; calculated
    // data), which the run's timing takes apart from the Jacobian's.
    const double clock = omp_get_wtime();
    for (double& t : fd->stage_seconds)
        t = 0.0;
    // The sources of a surface model of the same record stay its own.
    const Source_Mode_Scope source_mode_scope(fd);
    int rc = Bore_Setup(q, fd);
    if (rc != 0)
        return rc;
    float* table = nullptr;
    rc = Bore_Forward_Steps(q, single, fd, clock, &table);

    // The clean-up of every path after the set-up.
    Free_Array(&table);
    Show_Status_Message("Deleting files");
    Delete_Buffer_File(fd->jacobfx_path);
    Delete_Buffer_File(fd->v_file_path);
    if (!single) {
        Show_Status_Message("End releasing memory");
        Show_Status_Message("Return ierr");
    }
    fd->time_series_index = 0;
    return rc;
}

}  // namespace

float Packed_Potential(int fem, int i, int j, const int64_t* start, const float* table)
{
    if (fem) {
        if (i > j) {
            const int t = i;
            i = j;
            j = t;
        }
        return table[start[i - 1] + (j - i - 1)];
    }
    if (i < j) {
        const int t = i;
        i = j;
        j = t;
    }
    return table[start[i - 1] + j - 1];
}

float Bore_Datum_Potential(const Survey_Data* survey, int fem, int remote, int nelec, const int64_t* start,
                           const float* table, const float* remote_block, int d)
{
    const int c1 = survey->c1_index[d] + 1, c2 = survey->c2_index[d] + 1;
    const int p1 = survey->p1_index[d] + 1, p2 = survey->p2_index[d] + 1;
    const int n = survey->data_nelec[d];
    const float* R1 = remote_block;          // unit current at the far current electrode
    const float* R2 = remote_block + nelec;  // at the far potential electrode
    const double R12 = remote_block[2 * static_cast<int64_t>(nelec)];
    double v = Packed_Potential(fem, c1, p1, start, table);
    if (n <= 2) {
        if (remote == 1)
            v = v - R1[p1 - 1] - R2[c1 - 1] + R12;
    } else if (n == 3) {
        v -= Packed_Potential(fem, c1, p2, start, table);
        if (remote == 1)
            v = v - R1[p1 - 1] + R1[p2 - 1];
    } else {
        v = v - Packed_Potential(fem, c1, p2, start, table) - Packed_Potential(fem, c2, p1, start, table) +
            Packed_Potential(fem, c2, p2, start, table);
    }
    return static_cast<float>(v);
}

int Calresishbor_res(Bore_Forward_Request* request)
{
    return Bore_Forward_Model(request, true);
}

int Calresishbor(Bore_Forward_Request* request)
{
    return Bore_Forward_Model(request, false);
}
