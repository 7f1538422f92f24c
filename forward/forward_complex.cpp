// The complex (IP) forward model of one data set: complex cell
// conductivities, the complex finite-difference and finite-element solves,
// and the driver from the model to the calculated apparent resistivities,
// IP values and misfits (see forward/forward_complex.h).
#include "forward/forward_jacobian_steps.h"
#include "forward/forward_complex.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "forward/fd_stencil.h"
#include "forward/fe_assembly.h"
#include "forward/forward_model.h"
#include "forward/forward_solve.h"
#include "forward/mesh.h"
#include "forward/sparse_solver.h"
#include "forward/sparse_system.h"
#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

void (*Forward_Complex_After_Solve)(const Forward_Model_Data* fd) = nullptr;

namespace {

const Solve_Texts FD_Complex_Texts = {
    "complex FDF",
    "FDF Complex Modeling - Setting Grid",
    "FDF Complex Modeling T%d - Setting Grid",
    "FDF Complex Modeling - Setting Mesh",
    "FDF Complex Modeling T%d - Setting Mesh",
    "FDF Complex Modeling - Solving Matrices",
    "FDF Complex Modeling T%d - Solving Matrices",
    "FDF Complex Modeling - End Solving Matrices",
    "ERROR C4 %d\nError in solving complex FDF matrix.",
};

const Solve_Texts FE_Complex_Texts = {
    "complex FEM",
    "FEM Complex Modeling - Setting Grid",
    "FEM Complex Modeling T%d - Setting Grid",
    "FEM Complex Modeling - Setting Mesh",
    "FEM Complex Modeling T%d - Setting Mesh",
    "FEM Complex Modeling - Solving Matrices",
    "FEM Complex Modeling T%d - Solving Matrices",
    "FEM Complex Modeling - End Solving Matrices",
    "ERROR C5 %d\nError in solving complex FEM matrix.",
};

// A new record for a complex symmetric system with the slot layout of the
// mesh. 0, or 1 after a message (the record is released either way on
// failure).
int Start_Complex_System(Sparse_Solver_Data* s, int node_ordering, int nx, int ny, int nz, Run_Report* report)
{
    Init_Sparse_Solver_Parameters(s);
    s->report = report;
    s->complex_matrix = 1;
    s->mtype = 6;
    const int rc = Allocate_Sparse_Slots(s, node_ordering, nx, ny, nz);
    if (rc != SPARSE_OK) {
        if (rc == SPARSE_ERROR_SIZE)
            Report_Box(report, REPORT_NO_BEEP,
                       node_ordering ? "The finite-element mesh is too large for the sparse solver."
                                     : "The finite-difference mesh is too large for the sparse solver.",
                       "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        Release_Sparse_Solver(s);
        return 1;
    }
    return 0;
}

void Report_Complex_Forward_Error(int rc, Run_Report* report)
{
    char text[128];
    snprintf(text, sizeof text, "Error %d in forward modelling!", rc);
    Show_Status_Message(text);
    Report_Box(report, REPORT_BEEP_BEFORE, text, "Error in complex resistivity forward modeliing",
               BOX_OK | BOX_ICON_QUESTION);
}

// Reads count float32 values of path into out. 0, or 1 after a "File Error"
// box naming the file and the values read.
int Read_Potential_File(const char* path, float* out, int64_t count, Run_Report* report)
{
    FILE* f = Open_Buffer_File(path, "rb");
    const int64_t got = f ? Fread_Float32_ll(f, out, count) : -1;
    if (f)
        fclose(f);
    if (got == count)
        return 0;
    char text[1400];
    snprintf(text, sizeof text,
             "Error in reading the electrode potentials from the file\n%s\n%lld values read of %lld.",
             path, static_cast<long long>(got < 0 ? 0 : got), static_cast<long long>(count));
    Report_Error(report, text, "File Error");
    return 1;
}

// Empties and removes a buffer file of an earlier model.
void Remove_Buffer_File(const char* path)
{
    if (path && path[0] != '\0')
        Delete_Buffer_File(path);
}

}  // namespace

void Delete_Node_File_Twins(const Forward_Model_Data* fd)
{
    for (const char* p : {fd->nodes_path, fd->nodes_i_path}) {
        char minus[FORWARD_PATH_SIZE + 8];
        if (p[0] != '\0' && snprintf(minus, sizeof minus, "%s.minus", p) < static_cast<int>(sizeof minus))
            Delete_Buffer_File(minus);
    }
}

namespace {

// The arrays of one complex forward model, released on every path.
struct Complex_Work {
    float* im = nullptr;          // imaginary cell conductivities
    float* values = nullptr;      // v_file.tmp, then v_file_i.tmp at offset count
    float* matrix = nullptr;      // real N x N matrix, imaginary from offset M
    float* factor = nullptr;      // per datum
    float* calc = nullptr;        // resistivity part, IP part from offset ndata
    ~Complex_Work()
    {
        Free_Array(&im);
        Free_Array(&values);
        Free_Array(&matrix);
        Free_Array(&factor);
        Free_Array(&calc);
    }
};

}  // namespace

int Set_Mesh_Conductivity_cmplx(Forward_Model_Data* fd, int64_t model_cells, float* model_res,
                                const float* model_ip, float* re, float* im)
{
    // The resistivity model's clamp (NaN included) and its fixed cells.
    Set_Mesh_Conductivity(fd, model_cells, model_res, re);
    const Forward_Mesh* m = &fd->mesh;
    const int64_t nxc = m->lx - 1, nyc = m->ly - 1;
    const int W = m->water_levels;
    for (int64_t j = 0; j < model_cells; ++j) {
        const float rho = model_res[j];
        // A NaN IP value would spread NaN through the whole factorisation.
        const float K = std::isnan(model_ip[j]) ? 0.0f : model_ip[j];
        const float q = rho * K;
        const double F = static_cast<double>(rho) * rho + static_cast<double>(q) * q;
        const float c_re = static_cast<float>(rho / F);
        const float c_im = static_cast<float>(-q / F);
        for (int iz = fd->cell_iz1[j] - W; iz < fd->cell_iz2[j] - W; ++iz)
            for (int iy = fd->cell_iy1[j]; iy < fd->cell_iy2[j]; ++iy)
                for (int ix = fd->cell_ix1[j]; ix < fd->cell_ix2[j]; ++ix) {
                    const int64_t c = (ix - 1) + nxc * ((iy - 1) + nyc * (iz - 1));
                    re[c] = c_re;
                    im[c] = c_im;
                }
    }
    // The fixed cells are laid out over all levels: with water levels the
    // driver sets them after the ground cells have moved below the water.
    if (W == 0)
        Apply_Fixed_Cell_Conductivity_cmplx(fd, re, im);
    return 0;
}

void Apply_Fixed_Cell_Conductivity_cmplx(const Forward_Model_Data* fd, float* re, float* im)
{
    const Forward_Mesh* m = &fd->mesh;
    if (!m->mesh_cell_active || !m->mesh_cell_fixed_value)
        return;
    const int64_t cells = static_cast<int64_t>(m->lx - 1) * (m->ly - 1) * (Mesh_Level_Count(m) - 1);
    for (int64_t i = 0; i < cells; ++i)
        if (m->mesh_cell_active[i] == 0) {
            re[i] = m->mesh_cell_fixed_value[i];
            im[i] = 0.0f;
        }
}

int Forward_Model_FDF_cmplx_MKL_ll(Inversion_Model* model, Forward_Model_Data* fd,
                                   const char* folder, const float* re, const float* im,
                                   int want_jacobian, Window_Handle window)
{
    const Forward_Mesh* m = &fd->mesh;
    const int nx = m->lx, ny = m->ly, nz = Mesh_Level_Count(m);
    Sparse_Solver_Data s;
    if (Start_Complex_System(&s, 0, nx, ny, nz, &model->forward_report) != 0)
        return 1;
    Series_Status("FDF Complex Modeling - Setting Matrices",
                  "FDF Complex Modeling T%d - Setting Matrices", fd->time_series_index);
    // The real parts, then the imaginary parts, each from its own assembly;
    // an incomplete matrix (reported by the assembly) is not solved.
    for (int part = 0; part < 2; ++part) {
        Show_Status_Progress("Finite-difference modeling - Setting up matrices in parallel", 0.0f);
        s.entry_count = 0;
        const FD_Stencil_Mesh mesh = FD_Stencil_Mesh_Of(m, part == 0 ? re : im);
        if (fdiff3d_coo_ll_omp(&s, &mesh) != 0) {
            Release_Sparse_Solver(&s);
            return 1;
        }
        Move_Sparse_Slots_To_Complex(&s, part);
    }
    const int rc =
        Factorise_And_Solve(&s, model, fd, folder, 0, want_jacobian, &FD_Complex_Texts, window);
    Release_Sparse_Solver(&s);
    return rc;
}

int Forward_Model_FEM_cmplx_ll(Inversion_Model* model, Forward_Model_Data* fd, const char* folder,
                               const float* re, const float* im, int* want_jacobian,
                               Window_Handle window)
{
    const Forward_Mesh* m = &fd->mesh;
    const int nx = m->lx, ny = m->ly, nz = Mesh_Level_Count(m);
    Sparse_Solver_Data s;
    if (Start_Complex_System(&s, 1, nx, ny, nz, &model->forward_report) != 0)
        return 1;
    Series_Status("FEM Complex Modeling - Setting matrix", "FEM Complex Modeling T%d - Setting Matrices",
                  fd->time_series_index);
    for (int part = 0; part < 2; ++part) {
        // The element coefficients (geometry only) are written by the first
        // assembly when the Jacobian wants them; a file that cannot be
        // written clears *want_jacobian (1, reported). 3: cells failed and
        // the matrix is incomplete.
        int no_save = 0;
        s.entry_count = 0;
        const FE_Assembly_Mesh mesh = FE_Assembly_Mesh_Of(m, part == 0 ? re : im);
        const int rc = fdiffem3dav1bnd_coo_ll_omp(&s, &mesh, fd->jacobfx_path,
                                                  part == 0 ? want_jacobian : &no_save, 1);
        if (rc == 3) {
            Release_Sparse_Solver(&s);
            return 1;
        }
        Move_Sparse_Slots_To_Complex(&s, part);
    }
    const int rc =
        Factorise_And_Solve(&s, model, fd, folder, 1, *want_jacobian, &FE_Complex_Texts, window);
    Release_Sparse_Solver(&s);
    return rc;
}

int Read_Electrode_Potentials_cmplx(const Forward_Model_Data* fd, float* values, Run_Report* report)
{
    const int64_t count = fd->potential_count;
    Show_Status_Message("Reading potentials");
    if (Read_Potential_File(fd->v_file_path, values, count, report) != 0 ||
        Read_Potential_File(fd->v_file_i_path, values + count, count, report) != 0)
        return 1;
    Show_Status_Message("End reading potentials");
    return 0;
}

int Forward_Model_Complex(System_Info_Record* si, Survey_Data* survey, Inversion_Model* model,
                          const Forward_Model_Request* request)
{
    int* corner_flag = request->corner_flag;
    const float* weights = request->weights;
    const int misfit_norm = request->misfit_norm;
    const int jacobian_flag = request->jacobian_flag;
    float* model_res = request->model_res;
    float* calc = request->calc;
    const float* obs = request->obs;
    const float* data_errors = request->data_errors;
    const int ndata = request->ndata;
    float* rms = request->rms;
    float* misfit = request->misfit;
    const float* obs_ip = request->obs_ip;
    float* res_rms = request->res_rms;
    float* ip_rms = request->ip_rms;
    const char* series_present = request->series_present;
    Window_Handle window = request->window;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    Forward_Model_Data* fd = Get_Forward_Model_Data(model);
    if (fd == nullptr)
        return 1;
    Show_Status_Progress("Forward Modeling", 0.0f);
    if (obs_ip == nullptr)
        obs_ip = survey->ip_value;
    if (series_present == nullptr)
        series_present = survey->data_valid;
    if (obs_ip == nullptr) {
        Report_Error(&model->forward_report, "The data set has no IP values.", "Error Message");
        return 1;
    }

    // 1. Mesh, sources, model cells: the resistivity driver's steps.
    int64_t model_cells = 0;
    int rc = Forward_Model_Mesh_Steps(si, survey, model, fd, ndata, &model_cells);
    if (rc != 0)
        return rc;
    const int nelec = fd->nelec;
    Forward_Mesh* mesh = &fd->mesh;
    // The complex source (Forward_Model_Data::complex_source_mode) 2: the
    // complex layered references of forward/source_layered_cmplx.h, without
    // the correction, and with a Jacobian their paired node files and the
    // terms of the sources (jacobian/complex_source_terms.h). Any other
    // case takes the unit source: rods (their cells stay those of the mesh
    // here), a shore and electrodes that move with the mesh as in the
    // resistivity model, water and closed tanks (no layered columns: their
    // real references are not measured in chargeable ground), and buried
    // electrodes, whose contact references follow the real parts of their
    // cells, which the complex Jacobian does not carry. The choice does not
    // depend on the Jacobian: every model of a run takes the same source.
    const Source_Mode_Scope source_mode_scope(fd);
    fd->source_mode = fd->complex_source_mode;
    bool rods = false;
    for (int k = 0; mesh->electrode_rod && k < mesh->electrode_count && k < mesh->max_electrodes; ++k)
        rods = rods || mesh->electrode_rod[2 * k + 1] > mesh->electrode_rod[2 * k];
    if (fd->source_mode != 2 || rods || mesh->land_levels > 0 || mesh->water_levels > 0 ||
        survey->read_buried_count > 0 ||
        mesh->tank_lines[1] > 0 ||
        Electrodes_Move_With_Mesh(model, survey, fd->fem))
        fd->source_mode = 0;
    // The discretisation correction of this mesh, as for the resistivity
    // model: a real factor per datum, which leaves the apparent IP alone.
    if (fd->source_mode == 0 && Update_Datum_Corrections(si, survey, model, fd, ndata, nullptr, window) != 0)
        return 1;
    const int64_t nodes = static_cast<int64_t>(mesh->lx) * mesh->ly * Mesh_Level_Count(mesh);
    const int64_t ndata_all = survey->num_data_total > ndata ? survey->num_data_total : ndata;
    const int64_t ntime = survey->ntime > 0 ? survey->ntime : 1;

    char path_i[FORWARD_PATH_SIZE];
    int length = snprintf(path_i, sizeof path_i, "%sv_file_i.tmp", si->Buffer_Folder);
    bool too_long = length < 0 || length >= FORWARD_PATH_SIZE;
    snprintf(fd->v_file_i_path, FORWARD_PATH_SIZE, "%s", path_i);
    if (model->buffer_file_names[10][0] != '\0')
        length = snprintf(fd->nodes_i_path, FORWARD_PATH_SIZE, "%s", model->buffer_file_names[10]);
    else
        length = snprintf(fd->nodes_i_path, FORWARD_PATH_SIZE, "%spotentials_nodes_i.bin",
                          si->Buffer_Folder);
    too_long |= length < 0 || length >= FORWARD_PATH_SIZE;
    if (too_long) {
        Report_Error(&model->forward_report, "The buffer folder name is too long.", "Error Message");
        return 1;
    }

    // 2. The file-size limits of a buffer drive without large files do not
    // apply: the buffer folder's file system holds files of any size the
    // disk can take, which the disk-space check below covers.

    // 3. Complex conductivities.
    Complex_Work w;
    if (Alloc_Array(&w.im, nodes + 1) != 0) {
        Report_Allocation(&model->forward_report, "the imaginary cell conductivities",
                          static_cast<size_t>(nodes + 1) * sizeof(float));
        return 1;
    }
    std::memset(fd->sigma, 0, sizeof(float) * static_cast<size_t>(fd->sigma_capacity));
    Set_Mesh_Conductivity_cmplx(fd, model_cells, model_res, model_res + ntime * model_cells,
                                fd->sigma, w.im);
    // Under water the ground cells move below the water levels: the water
    // takes 1 / water resistivity + 1e-5 i, air (where land rises above the
    // water) 1e-6 + 1e-6 i. The fixed cells then take their places.
    if (mesh->water_levels > 0) {
        Show_Status_Progress("Set shift conductivity", 0.0f);
        Set_Shift_Conductivity(survey->water_res, survey->water_mesh, mesh->wet_column,
                               mesh->land_levels, mesh->water_levels, fd->sigma, mesh->lx,
                               mesh->ly, mesh->lz);
        Set_Shift_Conductivity(1e5f, survey->water_mesh, mesh->wet_column, mesh->land_levels,
                               mesh->water_levels, w.im, mesh->lx, mesh->ly, mesh->lz);
        Apply_Fixed_Cell_Conductivity_cmplx(fd, fd->sigma, w.im);
        Show_Status_Progress("End shift conductivity", 0.0f);
    }

    // 4. Old node potentials and Jacobian; room for the new ones.
    if (jacobian_flag != 0)
        Remove_Buffer_File(model->buffer_file_names[15]);
    Remove_Buffer_File(fd->nodes_path);
    Remove_Buffer_File(fd->nodes_i_path);
    Delete_Node_File_Twins(fd);
    // Two parts of a float per node and source, twice under the layered
    // references (u + w and u - w).
    if (jacobian_flag != 0 &&
        Node_Potential_Space_Check(si, fd, nodes, fd->source_mode == 2 ? 16.0 : 8.0,
                                   "Insufficient disk space for complex\nJacobian matrix potentials!\nSpace "
                                   "needed is %.1fGB. Space available is %.1fGB\n",
                                   &model->forward_report) != 0)
        return 1;
    fd->stage_seconds[0] = std::chrono::duration<double>(Clock::now() - start).count();

    // 5. The complex solve.
    Clock::time_point clock = Clock::now();
    int want_jacobian = jacobian_flag != 0 ? 1 : 0;
    fd->sigma_im = w.im;
    if (fd->fem != 0) {
        Show_Status_Message("Finite-Element Complex Modeling");
        rc = Forward_Model_FEM_cmplx_ll(model, fd, si->Buffer_Folder, fd->sigma, w.im,
                                        &want_jacobian, window);
    } else {
        Show_Status_Message("Finite-Difference Complex Modeling");
        rc = Forward_Model_FDF_cmplx_MKL_ll(model, fd, si->Buffer_Folder, fd->sigma, w.im,
                                            want_jacobian, window);
    }
    fd->sigma_im = nullptr;
    Free_Array(&w.im);
    fd->stage_seconds[1] = std::chrono::duration<double>(Clock::now() - clock).count();
    clock = Clock::now();
    if (rc != 0) {
        Report_Complex_Forward_Error(rc, &model->forward_report);
    } else if (Forward_Complex_After_Solve) {
        Forward_Complex_After_Solve(fd);
    }

    // 6. Electrode potentials back, both parts, into two N x N matrices.
    const int64_t count = fd->potential_count;
    const int64_t M = static_cast<int64_t>(nelec) * nelec + 1;
    if (rc == 0) {
        char text[160];
        snprintf(text, sizeof text, "Calculating potentials %lld", static_cast<long long>(count));
        Show_Status_Progress(text, 0.0f);
        if (Alloc_Array(&w.values, 2 * count + 2) != 0) {
            snprintf(text, sizeof text, "Error in allocating v %lld", static_cast<long long>(count));
            Report_Error(&model->forward_report, text, "Error Message");
            rc = 1;
        }
    }
    if (rc == 0)
        rc = Read_Electrode_Potentials_cmplx(fd, w.values, &model->forward_report);
    if (rc == 0) {
        size_t bytes = 0;
        if (Checked_Block_Size(2 * M, sizeof(float), &bytes) != 0 ||
            Alloc_Array(&w.matrix, 2 * M) != 0 || Alloc_Array(&w.factor, ndata + 1) != 0 ||
            Alloc_Array(&w.calc, 2 * static_cast<int64_t>(ndata) + 2) != 0) {
            char text[160];
            snprintf(text, sizeof text, "Error in allocating v2-d nelecs %d", nelec);
            Report_Error(&model->forward_report, text, "Error Message");
            rc = 1;
        }
    }
    if (rc == 0) {
        const float* values_re = w.values;
        const float* values_im = w.values + count;
        float* matrix_re = w.matrix;
        float* matrix_im = w.matrix + M;
        Show_Status_Message("Setting complex potentials real");
        Sort_Potentials(fd->fem, nelec, fd->electrode_use, fd->potential_offsets, values_re,
                        matrix_re);
        Show_Status_Message("Setting complex potentials imaginary");
        Sort_Potentials(fd->fem, nelec, fd->electrode_use, fd->potential_offsets, values_im,
                        matrix_im);

        // 7. Calculated data into the work array first: the caller's arrays
        // change only when every step before has succeeded.
        Show_Status_Progress("Calculating apparent resistivities Cal_App_Resis_cmplx", 0.0f);
        float* calc_re = w.calc;
        float* calc_im = w.calc + ndata;
        Complex_Electrode_Potentials potentials;
        potentials.nelec = nelec;
        potentials.remote = fd->remote_electrodes;
        potentials.matrix_re = matrix_re;
        potentials.matrix_im = matrix_im;
        potentials.remote_re = values_re + fd->remote_block_start;
        potentials.remote_im = values_im + fd->remote_block_start;
        Cal_App_Resis_cmplx(survey, static_cast<int>(model->ohminv), &potentials, ndata, calc_re, calc_im,
                            w.factor);
        // The per-datum differences stay in the first ndata entries of the
        // matrices for the Jacobian.
        App_Resis_IP_From_Potentials_cmplx(model->use_potential_amplitude != 0 ? 1 : 0, ndata,
                                           matrix_re, matrix_im, calc_re, calc_im, w.factor);
        if (fd->correction_active == 1 && fd->source_mode == 0)
            for (int i = 0; i < ndata; ++i)
                calc_re[i] *= fd->datum_correction[i];
        std::memcpy(calc, calc_re, sizeof(float) * static_cast<size_t>(ndata));
        std::memcpy(calc + ndata_all, calc_im, sizeof(float) * static_cast<size_t>(ndata));

        // 8. Misfits.
        Show_Status_Progress("Calculating differences Cal_App_Resis_Diff_cmplx", 0.0f);
        Complex_Misfit_Input in;
        in.survey = survey;
        in.ndata = ndata;
        in.ohminv = static_cast<int>(model->ohminv);
        in.misfit_norm = misfit_norm;
        in.all_series_complete = survey->complete_series == 1 ? 1 : 0;
        in.series_present = series_present;
        in.datum_valid = survey->data_kept;
        in.ip_valid = survey->ip_valid;
        in.obs = obs;
        in.obs_ip = obs_ip;
        in.errors = data_errors;
        in.ip_errors = data_errors ? data_errors + ndata_all : nullptr;
        in.weights = weights;
        float res_misfit = 0.0f, ip_misfit = 0.0f;
        float combined = Cal_App_Resis_Diff_cmplx(&in, calc, calc + ndata_all, misfit,
                                                  misfit + ndata_all, &res_misfit, &ip_misfit);
        Show_Status_Progress("End calculating potentials", 0.0f);

        // 9. Checks; removed data take their measured values, so the misfits
        // are formed again.
        if (Trace_Log.enabled == 1) {
            float hi = 0.0f, ip_hi = 0.0f;
            const float lo = Data_Range(ndata_all, obs, &hi);
            const float ip_lo = Data_Range(ndata_all, obs_ip, &ip_hi);
            Trace_Format(&Trace_Log,
                         "Before Check_Negative_Apparent_Resistivity_Out_Range_IP Measured app. "
                         "resistivity range iteration %d %12.4e %12.4e IP range %.5f %.5f\n",
                         0, static_cast<double>(lo), static_cast<double>(hi),
                         static_cast<double>(ip_lo), static_cast<double>(ip_hi));
        }
        Complex_Data_Values values;
        values.n = ndata;
        values.calc = calc;
        values.obs = obs;
        values.calc_ip = calc + ndata_all;
        values.obs_ip = obs_ip;
        if (Check_Negative_Apparent_Resistivity_Out_Range_IP(si, survey, model, fd, &values, window) != 0) {
            rc = 1;
        } else if (fd->data_removed == 1) {
            if (model->remove_negative_calc == 1 && survey->data_kept)
                for (int i = 0; i < ndata; ++i)
                    if (survey->data_kept[i] == 0) {
                        calc[ndata_all + i] = obs_ip[i];
                        if (survey->ip_valid)
                            survey->ip_valid[i] = 0;
                    }
            combined = Cal_App_Resis_Diff_cmplx(&in, calc, calc + ndata_all, misfit,
                                                misfit + ndata_all, &res_misfit, &ip_misfit);
        }
        *rms = combined;
        if (res_rms)
            *res_rms = res_misfit;
        if (ip_rms)
            *ip_rms = ip_misfit;
    }

    // 10. The cell corners of the damped topography model, once per run.
    if (rc == 0 && model->topo_modelling == 2 && (corner_flag == nullptr || *corner_flag == 0)) {
        const Model_Cell_Nodes cells = {fd->cell_ix1, fd->cell_ix2, fd->cell_iy1,
                                        fd->cell_iy2, fd->cell_iz1, fd->cell_iz2};
        rc = Write_Cell_Corner_File(si->Coord_Topo_Path, mesh, model_cells, survey->ngridx,
                                    survey->ngridy, &cells);
        if (rc == 0 && corner_flag)
            *corner_flag = 1;
    }
    fd->stage_seconds[2] = std::chrono::duration<double>(Clock::now() - clock).count();
    fd->forward_seconds = std::chrono::duration<double>(Clock::now() - start).count();

    // 11. The complex Jacobian.
    if (rc == 0) {
        if (jacobian_flag == 0) {
            Show_Status_Message("No Jacobian calculation");
        } else {
            Forward_Complex_Jacobian_Request request;
            request.si = si;
            request.survey = survey;
            request.model = model;
            request.fd = fd;
            request.weights = weights;
            request.data_errors = data_errors;
            request.model_res = model_res;
            request.model_ip = model_res + ntime * model_cells;
            request.calc = calc;
            request.calc_ip = calc + ndata_all;
            request.diff_re = w.matrix;
            request.diff_im = w.matrix + M;
            request.factor = w.factor;
            request.ndata = ndata;
            request.window = window;
            request.report = &model->forward_report;
            rc = Installed_Jacobian_Steps.complex ? Installed_Jacobian_Steps.complex(&request) : 1;
        }
    }
    if (rc == 0)
        Show_Status_Progress("End forward modeling", 0.0f);

    Delete_Buffer_File(fd->jacobfx_path);
    Delete_Buffer_File(fd->v_file_path);
    Delete_Buffer_File(fd->v_file_i_path);
    return rc;
}
