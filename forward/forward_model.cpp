// The resistivity forward-model driver of one data set and the dispatch of
// the forward models of an inversion run.
#include "forward/forward_jacobian_steps.h"
#include "forward/forward_model.h"
#include "forward/forward_solve.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include <omp.h>

#include "forward/forward_complex.h"
#include "forward/mesh.h"
#include "forward/source_field.h"
#include "grid/model_layers.h"
#include "platform/kernel.h"
#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

void Free_Cell_Arrays(Forward_Model_Data* fd)
{
    Free_Array(&fd->cell_ix1);
    Free_Array(&fd->cell_ix2);
    Free_Array(&fd->cell_iy1);
    Free_Array(&fd->cell_iy2);
    Free_Array(&fd->cell_iz1);
    Free_Array(&fd->cell_iz2);
    fd->cell_capacity = 0;
}

void Free_Electrode_Arrays(Forward_Model_Data* fd)
{
    Free_Array(&fd->electrode_use);
    Free_Array(&fd->potential_offsets);
    Free_Array(&fd->node_offsets);
    fd->electrode_capacity = 0;
}

}  // namespace

int Size_Forward_Model_Data(Forward_Model_Data* fd, int lx, int ly, int levels, int64_t cells,
                            int nelec, Run_Report* report)
{
    Forward_Mesh* m = &fd->mesh;
    const int64_t nodes = static_cast<int64_t>(lx) * ly * levels;
    if (lx > m->max_lines_x || ly > m->max_lines_y || levels > m->max_levels ||
        cells > m->max_model_cells || nelec + MESH_FAR_ELECTRODES_MAX > m->max_electrodes) {
        if (Allocate_Forward_Mesh(m, lx, ly, levels, cells, nelec) != MESH_OK)
            return 1;
    }
    if (cells > fd->cell_capacity) {
        Free_Cell_Arrays(fd);
        if (Alloc_Array(&fd->cell_ix1, cells) || Alloc_Array(&fd->cell_ix2, cells) ||
            Alloc_Array(&fd->cell_iy1, cells) || Alloc_Array(&fd->cell_iy2, cells) ||
            Alloc_Array(&fd->cell_iz1, cells) || Alloc_Array(&fd->cell_iz2, cells)) {
            Free_Cell_Arrays(fd);
            Report_Allocation(report, "the model cell node ranges", static_cast<size_t>(cells) * 24);
            return 1;
        }
        fd->cell_capacity = cells;
    }
    if (nodes + 1 > fd->sigma_capacity) {
        Free_Array(&fd->sigma);
        fd->sigma_capacity = 0;
        if (Alloc_Array(&fd->sigma, nodes + 1) != 0) {
            Report_Allocation(report, "the mesh cell conductivities", static_cast<size_t>(nodes + 1) * 4);
            return 1;
        }
        fd->sigma_capacity = nodes + 1;
    }
    if (nelec + 2 > fd->electrode_capacity) {
        Free_Electrode_Arrays(fd);
        const int64_t e = static_cast<int64_t>(nelec) + 2;
        if (Alloc_Array(&fd->electrode_use, e) || Alloc_Array(&fd->potential_offsets, e) ||
            Alloc_Array(&fd->node_offsets, e)) {
            Free_Electrode_Arrays(fd);
            Report_Allocation(report, "the electrode tables", static_cast<size_t>(e) * 20);
            return 1;
        }
        fd->electrode_capacity = nelec + 2;
    }
    return 0;
}

namespace {

// folder + name; 1 (and an empty path) when it does not fit: a cut path
// would name another file.
int Buffer_Path(char* out, const char* folder, const char* name)
{
    const int length = snprintf(out, FORWARD_PATH_SIZE, "%s%s", folder, name);
    if (length < 0 || length >= FORWARD_PATH_SIZE) {
        out[0] = '\0';
        return 1;
    }
    return 0;
}

void Report_Forward_Error(int rc, int series, Run_Report* report)
{
    char text[128];
    snprintf(text, sizeof text, "Error %d in forward modeling!", rc);
    if (series >= 1) {
        Show_Status_Progress(text, 0.0f);
        Report_Box(report, REPORT_BEEP_BEFORE, text, "Error in time-lapse resistivity forward modeliing",
                   BOX_OK | BOX_ICON_QUESTION);
        return;
    }
    Report_Box(report, REPORT_BEEP_BEFORE, text, "Error in resistivity forward modeliing", BOX_OK | BOX_ICON_QUESTION);
}

}  // namespace

int Set_Forward_Electrodes_And_Files(System_Info_Record* si, Survey_Data* survey, const Inversion_Model* model,
                                     Forward_Model_Data* fd, const char* jacobian_name, Run_Report* report)
{
    // Electrode numbering: grid, borehole, long, point electrodes.
    const int grid = survey->ngridx * survey->ngridy;
    survey->first_bore_elec = grid;
    survey->first_long_elec = grid + survey->issbor;
    survey->first_point_elec = survey->first_long_elec + survey->num_long;
    survey->nelec = survey->first_point_elec + survey->num_point_elecs;
    fd->nelec = survey->nelec;

    int path_error = Buffer_Path(fd->v_file_path, si->Buffer_Folder, "v_file.tmp") |
                     Buffer_Path(fd->jacobfx_path, si->Buffer_Folder, jacobian_name);
    if (model->buffer_file_names[9][0] != '\0')
        snprintf(fd->nodes_path, FORWARD_PATH_SIZE, "%s", model->buffer_file_names[9]);
    else
        path_error |= Buffer_Path(fd->nodes_path, si->Buffer_Folder, "potentials_nodes.bin");
    if (path_error != 0) {
        Report_Error(report, "The buffer folder name is too long.", "Error Message");
        return 1;
    }
    return 0;
}

int Read_Electrode_Potentials(Forward_Model_Data* fd, float* matrix, float* remote, Run_Report* report)
{
    const int nelec = fd->nelec;
    const int64_t count = fd->potential_count;
    float* block = nullptr;
    if (Alloc_Array(&block, count + 2 * static_cast<int64_t>(nelec) + 1) != 0) {
        char text[128];
        snprintf(text, sizeof text, "Error in allocating v %lld", static_cast<long long>(count));
        Report_Error(report, text, "Error Message");
        return 1;
    }
    Show_Status_Message("Reading potentials");
    FILE* f = Open_Buffer_File(fd->v_file_path, "rb");
    const int64_t got = f ? Fread_Float32(f, block, count) : -1;
    if (f)
        fclose(f);
    if (got != count) {
        char text[1400];
        snprintf(text, sizeof text,
                 "Error in reading the electrode potentials from the file\n%s\n"
                 "%lld values read of %lld.",
                 fd->v_file_path, static_cast<long long>(got < 0 ? 0 : got),
                 static_cast<long long>(count));
        Report_Error(report, text, "File Error");
        Free_Array(&block);
        return 1;
    }
    Show_Status_Message("End reading potentials");
    Show_Status_Progress("Setting potentials", 0.0f);
    Sort_Potentials(fd->fem, nelec, fd->electrode_use, fd->potential_offsets, block, matrix);
    std::memcpy(remote, block + fd->remote_block_start,
                sizeof(float) * (2 * static_cast<size_t>(nelec) + 1));
    Free_Array(&block);
    return 0;
}

int32_t Default_Source_Mode = 2;

Forward_Model_Data* Get_Forward_Model_Data(Inversion_Model* model)
{
    if (model->forward_data == nullptr) {
        model->forward_data = new (std::nothrow) Forward_Model_Data();
        if (model->forward_data == nullptr) {
            Report_Allocation(&model->forward_report, "the forward model", sizeof(Forward_Model_Data));
        } else {
            model->release_forward_data = Release_Forward_Model_Data;
            model->forward_data->mesh.report = &model->forward_report;
        }
    }
    return model->forward_data;
}

Forward_Jacobian_Steps Installed_Jacobian_Steps;

Run_Report* Forward_Model_Report(Inversion_Model* model)
{
    return &model->forward_report;
}

void Release_Forward_Model_Data(Inversion_Model* model)
{
    Forward_Model_Data* fd = model->forward_data;
    if (fd == nullptr)
        return;
    Free_Forward_Mesh(&fd->mesh);
    Free_Cell_Arrays(fd);
    Free_Electrode_Arrays(fd);
    Free_Array(&fd->sigma);
    Free_Array(&fd->datum_correction);
    Free_Array(&fd->null_data);
    Free_Array(&fd->null_addition);
    Release_Kept_Sparse_Analysis(&fd->kept_analysis);
    delete fd;
    model->forward_data = nullptr;
}

int Node_Potential_Space_Check(System_Info_Record* si, const Forward_Model_Data* fd, int64_t nodes,
                               double bytes_per_node, const char* format, Run_Report* report)
{
    // One vector of node potentials per source, and the two far electrodes'.
    const double vectors = fd->source_count + (fd->remote_electrodes == 1 ? 2.0 : 0.0);
    const double need = vectors * bytes_per_node * static_cast<double>(nodes);
    const double free_bytes = static_cast<double>(Get_Disk_Free_Space(si, si->Buffer_Folder));
    if (free_bytes >= need)
        return 0;
    char text[256];
    snprintf(text, sizeof text, format, need / 1073741824.0, free_bytes / 1073741824.0);
    Report_Error(report, text, "Error Message");
    return 1;
}

int Forward_Model_Mesh_Steps(System_Info_Record* si, Survey_Data* survey, Inversion_Model* model,
                             Forward_Model_Data* fd, int ndata, int64_t* model_cells_out)
{
    fd->mesh_error = 0;

    // Borehole data have their own mesh and driver.
    if (survey->num_boreholes > 0) {
        Report_Error(&model->forward_report, "Data sets with borehole electrodes are modelled by the borehole "
                     "inversion routines.",
                     "Error Message");
        return 1;
    }

    // Floating electrodes lie on the flat water surface, which is the top of
    // the mesh: the water is the model cells above the water bottom (a sharp
    // boundary, held at the water resistivity by the run), so such a survey
    // has no water levels of its own and is meshed as land.

    // Underwater survey: node levels of the water (and, where some ground
    // rises above the water, of the air) above the ground levels, split by
    // the largest water depth; such meshes are finite-element meshes.
    int water_levels = 0, land_levels = 0;
    float water_table[MESH_WATER_TABLE_SIZE] = {};
    const bool underwater = survey->underwater == 1 || survey->underwater == 2;
    if (underwater) {
        float boundaries[SUBDIVIDE_BOUNDARIES_MAX + 2] = {};
        water_levels = Subdivide_Thickness(&land_levels, survey->water_depth, boundaries,
                                           survey->water_mesh != 0 ? 1 : 0);
        if (water_levels < 1 || water_levels >= MESH_WATER_TABLE_SIZE ||
            !(survey->water_res > 0.0f)) {
            Report_Error(&model->forward_report, "The water layer of the underwater survey cannot be modelled.",
                         "Error Message");
            return 1;
        }
        for (int k = 0; k < MESH_WATER_TABLE_SIZE && k < SUBDIVIDE_BOUNDARIES_MAX + 2; ++k)
            water_table[k] = boundaries[k];
        model->use_fem = 1;
    }

    // 2. Electrode numbering and 3. buffer files.
    if (Set_Forward_Electrodes_And_Files(si, survey, model, fd, "jacobfx.tmp", &model->forward_report) != 0)
        return 1;
    const int nelec = survey->nelec;

    // 4. Sizes.
    fd->fem = model->use_fem != 0 ? 1 : 0;
    const int levels = model->lz + water_levels;
    const int64_t model_cells =
        static_cast<int64_t>(survey->ngridx - 1) * (survey->ngridy - 1) * model->nlevels;
    if (survey->ngridx < 2 || survey->ngridy < 2 || model->nlevels < 1 || model->lx < 2 ||
        model->ly < 2 || levels < 2) {
        Report_Error(&model->forward_report, "The model grid or the forward-model mesh has not been set up.",
                     "Error Message");
        return 1;
    }
    if (Size_Forward_Model_Data(fd, model->lx, model->ly, levels, model_cells, nelec, &model->forward_report) != 0)
        return 1;

    // 5. Sources: every electrode that some datum uses. The matrix of
    // electrode potentials is filled by reciprocity, so an electrode used only
    // for potentials is solved as a source as well.
    int rc = 0;
    for (int e = 0; e < nelec + 2; ++e) {
        fd->electrode_use[e] = 0;
        fd->potential_offsets[e] = 0;
        fd->node_offsets[e] = 0;
    }
    for (int i = 0; i < ndata; ++i) {
        const int n = survey->data_nelec[i];
        const int32_t e[4] = {survey->c1_index[i], survey->p1_index[i], survey->p2_index[i],
                              survey->c2_index[i]};
        const int used = n <= 2 ? 2 : n == 3 ? 3 : 4;
        for (int q = 0; q < used; ++q) {
            if (e[q] < 0 || e[q] >= nelec) {
                char text[256];
                snprintf(text, sizeof text,
                         "Datum %d uses electrode %d, outside the %d electrodes of the data set.",
                         i + 1, e[q] + 1, nelec);
                Report_Error(&model->forward_report, text, "Data Error");
                return 1;
            }
            fd->electrode_use[e[q]] = 1;
        }
    }
    fd->source_count = 0;
    for (int e = 0; e < nelec; ++e)
        fd->source_count += fd->electrode_use[e];

    // 7. The mesh.
    Forward_Mesh* mesh = &fd->mesh;
    mesh->water_levels = water_levels;
    mesh->land_levels = land_levels;
    std::memcpy(mesh->water_level_table, water_table, sizeof water_table);
    // Cells outside a tank's walls take the run's conductivity limit, the
    // conductivity of the most resistive model allowed (1 / resistivity
    // limit); left at 0 they would make the mesh matrix singular.
    mesh->exterior_conductivity = model->conductivity_limit > 0.0f ? model->conductivity_limit
                                                                   : 1e-5f;
    rc = survey->grid_type <= 1
             ? setmesh(survey, model, mesh, static_cast<int>(survey->array_subtype))
             : Set_Forward_Mesh(survey, model, mesh, static_cast<int>(survey->array_subtype));
    mesh->rod_sources = 0;
    if (rc != MESH_OK) {
        fd->mesh_error = rc == MESH_ERROR_Z_REVERSAL ? 1 : 0;
        return 1;
    }

    // Far electrodes take part when the data set has them and the mesh
    // placed at least the far current electrode on its nodes; otherwise the
    // data are modelled with their far electrodes at infinity. The value
    // stays with the potential files of this forward model, whose layout it
    // decides, for the Jacobian that reads them.
    fd->remote_electrodes = survey->num_remote == 1 && model->remote_electrodes_on_mesh == 1 &&
                                    mesh->remote_electrode_nodes[0] >= 1
                                ? 1
                                : 0;
    if (fd->remote_electrodes == 1 && survey->p2_remote != 1) {
        // Without a far potential electrode in the data set its slot stays
        // empty, whatever the array sub-type asked the mesh to place.
        int32_t* table = mesh->remote_electrode_nodes;
        const int second = 1 + 2 * table[0];
        if (second < MESH_REMOTE_TABLE_SIZE)
            table[second] = 0;
    }

    // 8-9. Model cells on the mesh and their volumes.
    if (Set_Model_Cell_Node_Ranges(fd, survey->ngridx, survey->ngridy, model->nlevels,
                                   static_cast<int>(model->vertical_mesh_size)) != model_cells) {
        return 1;
    }
    const Model_Cell_Nodes cells = {fd->cell_ix1, fd->cell_ix2, fd->cell_iy1,
                                    fd->cell_iy2, fd->cell_iz1, fd->cell_iz2};
    if (Volume_Calculations(model, mesh, survey->topo_type > 0 ? 1 : 0, &cells, model_cells) !=
        MESH_OK) {
        return 1;
    }

    // 11. Damped topography: the relief of the node levels fades with depth
    // (finite elements; the finite-difference mesh has flat node levels).
    if (model->topo_modelling == 2 &&
        Set_Damped_Topography_Depths(mesh, model->node_depth, model->topo_damping_factor) !=
            MESH_OK) {
        fd->mesh_error = 1;
        return 1;
    }
    Show_Status_Message("End setmesh");
    Show_Status_Progress("End set mesh", 0.0f);
    *model_cells_out = model_cells;
    return 0;
}

namespace {

// The data set that the data of a resistivity forward model belong to.
struct Driver_Series {
    int series = 0;                      // from 1 for a series of a time-lapse data set, else 0
    Survey_Data* whole = nullptr;        // the data set of all series
    const float* whole_calc = nullptr;   // the calculated values of all series
    int64_t whole_count = 0;             // entries of whole_calc
};

// The resistivity forward model of the first request->ndata data of survey.
// With a series (series >= 1) survey is the series' view (Make_Series_View):
// its per-datum arrays, and those of the request, begin at the series' first
// datum, and whole / whole_calc / whole_count are the data set and the
// calculated values of all its series, which the offer of a trimmed data file
// covers.
int Resistivity_Driver(System_Info_Record* si, Survey_Data* survey, Inversion_Model* model,
                       const Driver_Series* of, const Forward_Model_Request* request)
{
    const int series = of->series;
    Survey_Data* whole = of->whole;
    const float* whole_calc = of->whole_calc;
    const int64_t whole_count = of->whole_count;
    int* corner_flag = request->corner_flag;
    const float* weights = request->weights;
    const int misfit_norm = request->misfit_norm;
    const char* jacobian_path = request->jacobian_path;
    const int jacobian_flag = request->jacobian_flag;
    float* model_res = request->model_res;
    float* calc = request->calc;
    const float* obs = request->obs;
    const float* data_errors = request->data_errors;
    const int ndata = request->ndata;
    float* rms = request->rms;
    float* misfit = request->misfit;
    const float eps = request->eps;
    Window_Handle window = request->window;
    Forward_Model_Data* fd = Get_Forward_Model_Data(model);
    if (fd == nullptr)
        return 1;
    fd->time_series_index = series;
    Show_Status_Progress(series >= 1 ? "Forward Modelling time" : "Forward Modeling", 0.0f);
    double clock = omp_get_wtime();
    double cpu = Kernel_Process_Cpu_Seconds();
    int64_t model_cells = 0;
    int rc = Forward_Model_Mesh_Steps(si, survey, model, fd, ndata, &model_cells);
    if (rc != 0)
        return rc;
    const int nelec = fd->nelec;
    Forward_Mesh* mesh = &fd->mesh;

    // Electrodes that move with the model (the finite-element mesh of a
    // trapezoidal grid) take the unit source and its correction: the
    // sources of source_mode 1 and 2 are made from the analytic potential
    // of the electrode's position, and the Jacobian's columns of the
    // electrode coordinates carry the change of the mesh matrix alone, not
    // that of such a source.
    const Source_Mode_Scope source_mode_scope(fd);
    if (Electrodes_Move_With_Mesh(model, survey, fd->fem))
        fd->source_mode = 0;
    // So does a shore (land above the water): the water reference of the
    // other sources takes the water layer as flat, and the data under the
    // water near the land were 6-17 % off with it.
    if (mesh->land_levels > 0)
        fd->source_mode = 0;

    const bool damped = model->topo_modelling == 2;
    const Model_Cell_Nodes cells = {fd->cell_ix1, fd->cell_ix2, fd->cell_iy1,
                                    fd->cell_iy2, fd->cell_iz1, fd->cell_iz2};

    // Line sources of long electrodes, whose rod cells follow the model
    // (source_field.h).
    if (fd->source_mode != 0) {
        if (const int rod = Rod_Beyond_Line_Sources(mesh)) {
            char text[320];
            snprintf(text, sizeof text,
                     "The rod of electrode %d needs more than %d mesh nodes along its axis. The forward model "
                     "takes "
                     "rods of at most %d nodes: use a coarser mesh along the rod or a shorter rod.",
                     rod, ROD_NODE_MAX, ROD_NODE_MAX);
            Report_Error(&model->forward_report, text, "Error Message");
            return 1;
        }
        Open_Rod_Cells(mesh);
    }

    // 12. Conductivities.
    Show_Status_Progress("Set mesh conductivity", 0.0f);
    std::memset(fd->sigma, 0, sizeof(float) * static_cast<size_t>(fd->sigma_capacity));
    Set_Mesh_Conductivity(fd, model_cells, model_res, fd->sigma);
    Show_Status_Progress("End set mesh conductivity", 0.0f);
    // 13. The ground cells move below the water levels, which take the
    // water's conductivity (air where land rises above the water).
    if (mesh->water_levels > 0) {
        Show_Status_Progress("Set shift conductivity", 0.0f);
        Set_Shift_Conductivity(survey->water_res, survey->water_mesh, mesh->wet_column,
                               mesh->land_levels, mesh->water_levels, fd->sigma, mesh->lx,
                               mesh->ly, mesh->lz);
        Apply_Fixed_Cell_Conductivity(fd, fd->sigma);
        Show_Status_Progress("End shift conductivity", 0.0f);
    }

    // The discretisation correction of this mesh (a homogeneous reference
    // solve the first time the mesh or the data are seen, or this model's
    // own solve when it is that ground up to a scale).
    Correction_Model own;
    own.sigma_set = 1;
    if (fd->source_mode == 0 && Update_Datum_Corrections(si, survey, model, fd, ndata, &own, window) != 0)
        return 1;
    if (fd->source_mode != 0) {
        fd->correction_active = 0;
        fd->correction_scale = 0.0;
    }

    // 14-16. Old node potentials and Jacobian, and room for the new ones.
    Show_Status_Progress("Erasing Jacobian coefficients file", 0.0f);
    Delete_Buffer_File(fd->nodes_path);
    if (fd->minus_nodes_path[0] != '\0')
        Delete_Buffer_File(fd->minus_nodes_path);
    fd->minus_nodes_path[0] = '\0';
    if (jacobian_flag != 0 && jacobian_path && jacobian_path[0] != '\0') {
        Show_Status_Progress("Deleting Jacobian file", 0.0f);
        Delete_Buffer_File(jacobian_path);
        Show_Status_Progress("End deleting Jacobian file", 0.0f);
    }
    const int64_t nodes = static_cast<int64_t>(mesh->lx) * mesh->ly * Mesh_Level_Count(mesh);
    if (jacobian_flag != 0 &&
        Node_Potential_Space_Check(si, fd, nodes, fd->source_mode != 0 ? 8.0 : 4.0,
                                   "Insufficient free disk space for Jacobian matrix calculations!\nDisk "
                                   "space needed is %.1fGB. Space available is %.1fGB.",
                                   &model->forward_report) != 0)
        return 1;

    // 18. The solve.
    fd->stage_seconds[0] = omp_get_wtime() - clock;
    fd->stage_cpu_seconds[0] = Kernel_Process_Cpu_Seconds() - cpu;
    clock = omp_get_wtime();
    cpu = Kernel_Process_Cpu_Seconds();
    Show_Status_Progress("Selecting forward modeling method", 0.0f);
    int want_jacobian = jacobian_flag != 0 ? 1 : 0;
    if (fd->fem == 0) {
        Show_Status_Message("Finite-Difference Routines");
        rc = Forward_Model_FDF_MKL_ll(model, fd, si->Buffer_Folder, want_jacobian, window);
    } else {
        Show_Status_Message("Finite-Element Modeling Routines");
        rc = Forward_Model_FEM_M_ll(model, fd, si->Buffer_Folder, &want_jacobian, window);
    }
    // 19. The derivatives of movable electrodes come with the Jacobian
    // (Calculate_Forward_Model_Jacobian) on the finite-element mesh of a
    // trapezoidal grid; on any other mesh the electrodes stay where they are.
    // A series leaves the run's flag as it is.
    if (series < 1 && model->electrodes_move == 1 && !(survey->grid_type == 2 && fd->fem == 1))
        model->electrodes_move = 0;

    fd->stage_seconds[1] = omp_get_wtime() - clock;
    fd->stage_cpu_seconds[1] = Kernel_Process_Cpu_Seconds() - cpu;
    clock = omp_get_wtime();
    cpu = Kernel_Process_Cpu_Seconds();
    float* matrix = nullptr;
    float* remote = nullptr;
    if (rc != 0) {
        Report_Forward_Error(rc, series, &model->forward_report);
    } else {
        // 21. Electrode potentials.
        Show_Status_Progress("Calculating potentials", 0.0f);
        size_t bytes = 0;
        const int64_t entries = static_cast<int64_t>(nelec) * nelec + 1;
        if (Checked_Block_Size(entries, sizeof(float), &bytes) != 0 ||
            Alloc_Array(&matrix, entries) != 0 ||
            Alloc_Array(&remote, 2 * static_cast<int64_t>(nelec) + 1) != 0) {
            char text[160];
            if (series >= 1)
                snprintf(text, sizeof text, "Error in allocating v2-a2 nelecs %d", nelec);
            else
                snprintf(text, sizeof text, "Error in allocating v2-a nelec %d mem %lld", nelec,
                         static_cast<long long>(bytes));
            Report_Box(&model->forward_report, REPORT_BEEP_AFTER, text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
            rc = 1;
        }
        if (rc == 0)
            rc = Read_Electrode_Potentials(fd, matrix, remote, &model->forward_report);
        if (rc == 0 && fd->correction_scale > 0.0) {
            own.matrix = matrix;
            own.remote = remote;
            rc = Update_Datum_Corrections(si, survey, model, fd, ndata, &own, window);
        }
    }
    if (rc == 0) {
        // 22-23. Calculated data, misfits and RMS.
        const float previous = *rms;
        Show_Status_Progress("Calculating apparent resistivities", 0.0f);
        Calculate_Apparent_Resistivities(survey, static_cast<int>(model->ohminv),
                                         fd->remote_electrodes, matrix, remote, nelec, ndata, calc);
        if (fd->correction_active == 1) {
            for (int i = 0; i < ndata; ++i)
                calc[i] *= fd->datum_correction[i];
            Add_Datum_Potentials(survey, static_cast<int>(model->ohminv), fd->null_data_count, fd->null_data,
                                 fd->null_addition, calc);
        }
        Show_Status_Progress("Calculating differences", 0.0f);
        *rms = Calculate_Data_Misfits(survey, static_cast<int>(model->ohminv), misfit_norm,
                                      weights, data_errors, obs, calc, misfit, ndata);
        fd->misfit_risen = previous < *rms ? 1 : 0;
        Show_Status_Progress("End calculating potentials", 0.0f);
        Free_Array(&matrix);
        Free_Array(&remote);
        // 24. Range check; removed data take their observed values, so their
        // misfits are formed again.
        if (Check_App_Res_Range(si, survey, model, fd, ndata, calc, obs, window, series < 1) != 0) {
            // A series offers the data set without the invalid values of
            // all its series.
            if (series >= 1)
                Save_Postive_App_Res(si, whole, whole_calc, whole_count, model->unattended_runs,
                                     Forward_Model_Report(model), window);
            rc = 1;
        }
        else if (fd->data_removed == 1)
            *rms = Calculate_Data_Misfits(survey, static_cast<int>(model->ohminv), misfit_norm,
                                          weights, data_errors, obs, calc, misfit, ndata);
    }
    Free_Array(&matrix);
    Free_Array(&remote);
    fd->stage_seconds[2] = omp_get_wtime() - clock;
    fd->stage_cpu_seconds[2] = Kernel_Process_Cpu_Seconds() - cpu;

    // 25. The cell corners of the damped topography model, once per run
    // after the first successful forward model (every time when the caller
    // keeps no flag).
    if (rc == 0 && damped && (corner_flag == nullptr || *corner_flag == 0)) {
        char corner_path[FORWARD_PATH_SIZE];
        if (si->Coord_Topo_Path[0] != '\0')
            snprintf(corner_path, sizeof corner_path, "%s", si->Coord_Topo_Path);
        else if (Buffer_Path(corner_path, si->Buffer_Folder, "coord_topo.bin") != 0)
            corner_path[0] = '\0';
        if (Write_Cell_Corner_File(corner_path, mesh, model_cells, survey->ngridx,
                                   survey->ngridy, &cells) != 0)
            rc = 1;
        else if (corner_flag)
            *corner_flag = 1;
    }

    // 26-30. The Jacobian.
    if (rc == 0 && jacobian_flag != 0) {
        Forward_Jacobian_Request request;
        request.si = si;
        request.survey = survey;
        request.model = model;
        request.fd = fd;
        request.jacobian_path = jacobian_path;
        request.weights = weights;
        request.data_errors = data_errors;
        request.model_res = model_res;
        request.calc = calc;
        request.misfit = misfit;
        request.ndata = ndata;
        request.eps = eps;
        request.window = window;
        request.report = &model->forward_report;
        rc = Installed_Jacobian_Steps.resistivity ? Installed_Jacobian_Steps.resistivity(&request) : 1;
    }
    if (rc == 0)
        Show_Status_Progress("End forward modeling", 0.0f);

    // 32. Exit.
    Delete_Buffer_File(fd->jacobfx_path);
    Delete_Buffer_File(fd->v_file_path);
    return rc;
}

// Per-datum arrays of a data set: every entry of every series.
template <class F>
void Per_Datum_Arrays(Survey_Data* s, F&& f)
{
    f(s->datum_time);
    f(s->data_nelec);
    f(s->c1_x); f(s->c1_y); f(s->c1_z);
    f(s->c2_x); f(s->c2_y); f(s->c2_z);
    f(s->p1_x); f(s->p1_y); f(s->p1_z);
    f(s->p2_x); f(s->p2_y); f(s->p2_z);
    f(s->app_res);
    f(s->ip_value);
    f(s->data_error);
    f(s->ip_error);
    f(s->geofac_rel_error);
    f(s->geofac);
    f(s->ip_valid);
    f(s->data_kept);
    f(s->c1_index); f(s->c2_index); f(s->p1_index); f(s->p2_index);
    f(s->misaligned);
}

}  // namespace

int Make_Series_View(const Survey_Data* survey, int s, Survey_Data* view)
{
    if (survey->ntime < 2 || s < 0 || s >= survey->ntime || survey->series_first == nullptr ||
        survey->series_data_count == nullptr)
        return 1;
    *view = *survey;
    const int64_t o = survey->series_first[s];
    Per_Datum_Arrays(view, [o](auto*& a) {
        if (a)
            a += o;
    });
    // The present flags are kept per datum and series in the full layout
    // only; the compact layout holds the present data alone.
    const int64_t full = static_cast<int64_t>(survey->num_data) * survey->ntime;
    view->data_valid = survey->data_valid && survey->num_data_total == full
                           ? survey->data_valid + static_cast<int64_t>(s) * survey->num_data
                           : nullptr;
    return 0;
}

void End_Series_View(Survey_Data* survey, const Survey_Data* view)
{
    // What the forward model changed in the record (electrode numbering and
    // the like) comes back; the arrays stay the data set's own.
    void* arrays[32];
    int k = 0;
    Per_Datum_Arrays(survey, [&](auto*& a) { arrays[k++] = a; });
    char* valid = survey->data_valid;
    *survey = *view;
    k = 0;
    Per_Datum_Arrays(survey, [&](auto*& a) { a = static_cast<std::remove_reference_t<decltype(a)>>(arrays[k++]); });
    survey->data_valid = valid;
}

bool Electrodes_Move_With_Mesh(const Inversion_Model* model, const Survey_Data* survey, int fem)
{
    return model->electrodes_move == 1 && survey->grid_type == 2 && fem == 1;
}

int Forward_Model_Resistivity(System_Info_Record* si, Survey_Data* survey, Inversion_Model* model,
                              const Forward_Model_Request* request)
{
    Driver_Series of;
    of.whole = survey;
    of.whole_calc = request->calc;
    of.whole_count = request->ndata;
    return Resistivity_Driver(si, survey, model, &of, request);
}

int Forward_Model_Time_Lapse(System_Info_Record* si, Survey_Data* survey, Inversion_Model* model, int s,
                             const Forward_Model_Request* request)
{
    Survey_Data* view = new (std::nothrow) Survey_Data();
    if (view == nullptr) {
        Report_Allocation(&model->forward_report, "the time series record", sizeof(Survey_Data));
        return 1;
    }
    if (Make_Series_View(survey, s, view) != 0) {
        delete view;
        Report_Error(&model->forward_report, "The time series of the data set are not indexed.", "Error Message");
        return 1;
    }
    const int64_t o = survey->series_first[s];
    const int n = survey->series_data_count[s];
    const int64_t total = survey->num_data_total > 0 ? survey->num_data_total : survey->num_data;
    Driver_Series of;
    of.series = s + 1;
    of.whole = survey;
    of.whole_calc = request->calc;
    of.whole_count = total;
    // The series' part of the data set's arrays.
    Forward_Model_Request part = *request;
    part.weights = request->weights ? request->weights + o : nullptr;
    part.calc = request->calc + o;
    part.obs = request->obs + o;
    part.data_errors = request->data_errors ? request->data_errors + o : nullptr;
    part.ndata = n;
    part.misfit = request->misfit + o;
    const int rc = Resistivity_Driver(si, view, model, &of, &part);
    End_Series_View(survey, view);
    delete view;
    return rc;
}

int Forward_Model_Select(System_Info_Record* si, Survey_Data* survey, Inversion_Model* model, int s,
                         const Forward_Model_Request* request)
{
    int rc;
    const int64_t cells = model->nmodel_blocks;
    // The model of series s.
    Forward_Model_Request part = *request;
    part.model_res = request->model_res + static_cast<int64_t>(s) * cells;
    if (survey->ip_type > 0 && model->use_complex_model != 0) {
        // The complex forward model of series s on the view of its data:
        // its resistivities at s x cells and, ntime x cells further on, its
        // IP values; its calculated values, misfits and errors at the
        // series' first datum, their IP parts num_data_total further on (the
        // layout of the run's arrays). The Jacobian files hold the series'
        // resistivity and IP blocks.
        Survey_Data* view = new (std::nothrow) Survey_Data();
        if (view == nullptr) {
            Report_Allocation(&model->forward_report, "the time series record", sizeof(Survey_Data));
            rc = 1;
        } else if (Make_Series_View(survey, s, view) != 0) {
            delete view;
            Report_Error(&model->forward_report, "The time series of the data set are not indexed.", "Error Message");
            rc = 1;
        } else {
            const int64_t o = survey->series_first[s];
            const int n = survey->series_data_count[s];
            part.weights = request->weights ? request->weights + o : nullptr;
            part.calc = request->calc + o;
            part.obs = request->obs + o;
            part.data_errors = request->data_errors ? request->data_errors + o : nullptr;
            part.ndata = n;
            part.misfit = request->misfit + o;
            part.obs_ip = view->ip_value;
            part.res_rms = nullptr;
            part.ip_rms = nullptr;
            part.series_present = view->data_valid;
            rc = Forward_Model_Complex(si, view, model, &part);
            End_Series_View(survey, view);
            delete view;
        }
    } else {
        rc = Forward_Model_Time_Lapse(si, survey, model, s, &part);
    }
    if (rc != 0)
        Next_Step_Flag = 1;
    return rc;
}

int Forward_Model_And_Jacobian(System_Info_Record* si, Survey_Data* survey, Inversion_Model* model,
                               const Forward_Model_Request* request)
{
    const int jacobian_flag = request->jacobian_flag;
    const int ndata = request->ndata;
    int rc;
    if (survey->ip_type > 0 && model->use_complex_model != 0) {
        // rms: the combined misfit; res_rms: the resistivity misfit.
        rc = Forward_Model_Complex(si, survey, model, request);
        // After a joint complex Jacobian the resistivity block goes to the
        // resistivity Jacobian file; a failure fails the model (the file
        // would be that of an earlier model).
        if (rc == 0 && jacobian_flag > 0 && model->forward_data != nullptr) {
            float mean = 0;
            rc = Installed_Jacobian_Steps.complex_resistivity_block
                     ? Installed_Jacobian_Steps.complex_resistivity_block(si, model, survey->ntime, ndata,
                                                                          model->forward_data->model_cells, &mean,
                                                                          &model->forward_report)
                     : 1;
            if (rc == 0)
                model->mean_abs_jacobian_res = mean;
        }
    } else {
        rc = Forward_Model_Resistivity(si, survey, model, request);
        if (request->res_rms)
            *request->res_rms = *request->rms;
    }
    if (rc != 0)
        Next_Step_Flag = 1;
    return rc;
}
