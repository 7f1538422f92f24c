// Allocation and sizes of the forward-mesh record (forward/forward_mesh.h).
#include "forward/forward_mesh.h"

#include <climits>
#include <cstdio>

#include "shell/alloc.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"

// Releases the arrays and zeroes the capacities with them, so that Set_Forward_Mesh_Sizes rejects
// any model until the mesh has been allocated again.
void Free_Forward_Mesh(Forward_Mesh* mesh)
{
    Free_Array(&mesh->dxnode);
    Free_Array(&mesh->dynode);
    Free_Array(&mesh->dznode);
    Free_Array(&mesh->xnode);
    Free_Array(&mesh->ynode);
    Free_Array(&mesh->znode);
    Free_Array(&mesh->surface_xnode);
    Free_Array(&mesh->surface_ynode);
    Free_Array(&mesh->node_x);
    Free_Array(&mesh->node_y);
    Free_Array(&mesh->node_z);
    Free_Array(&mesh->wet_column);
    Free_Array(&mesh->mesh_cell_active);
    Free_Array(&mesh->mesh_cell_fixed_value);
    Free_Array(&mesh->cell_volume);
    Free_Array(&mesh->electrode_node);
    Free_Array(&mesh->electrode_rod);
    mesh->max_lines_x = mesh->max_lines_y = mesh->max_levels = 0;
    mesh->max_columns = mesh->max_nodes = mesh->max_cells = mesh->max_model_cells = 0;
    mesh->max_electrodes = 0;
}

// Earlier arrays are released before the arguments are checked, so a failed call leaves an empty
// mesh, not the previous one. The sizes given are upper limits; the sizes in use are set by
// Set_Forward_Mesh_Sizes.
int Allocate_Forward_Mesh(Forward_Mesh* mesh, int lines_x, int lines_y, int levels,
                          int64_t model_cells, int electrodes)
{
    Free_Forward_Mesh(mesh);
    if (lines_x < 2 || lines_y < 2 || levels < 2 || model_cells < 0 || electrodes < 0)
        return MESH_ERROR_CAPACITY;
    // The product is formed in 64 bits so that the limit test below sees the true count: 2000 x
    // 2000 x 600 is 2.4 billion, which a 32-bit integer cannot hold.
    const int64_t columns = static_cast<int64_t>(lines_x) * lines_y;
    const int64_t nodes = columns * levels;
    // Node numbers are 32-bit in the electrode tables and the assembly.
    if (nodes >= INT32_MAX) {
        Report_Allocation(mesh->report, "the forward-model mesh", static_cast<size_t>(nodes) * 12);
        return MESH_ERROR_MEMORY;
    }
    // Far electrodes get room on top of the caller's count, and max_electrodes later includes
    // them.
    const int64_t far = static_cast<int64_t>(electrodes) + MESH_FAR_ELECTRODES_MAX;
    size_t total = 0;
    int rc = 0;
    // Later arrays are still requested after one has failed, so total covers the complete demand
    // when the failure is reported. The result codes are combined and tested once.
    auto take = [&](auto** array, int64_t count) {
        rc |= Alloc_Array(array, count);
        total += static_cast<size_t>(count) * sizeof(**array);
    };
    take(&mesh->dxnode, lines_x);
    take(&mesh->dynode, lines_y);
    take(&mesh->dznode, levels);
    take(&mesh->xnode, lines_x);
    take(&mesh->ynode, lines_y);
    take(&mesh->znode, levels);
    take(&mesh->surface_xnode, columns);
    take(&mesh->surface_ynode, columns);
    take(&mesh->node_x, nodes);
    take(&mesh->node_y, nodes);
    take(&mesh->node_z, nodes);
    take(&mesh->wet_column, columns);
    take(&mesh->mesh_cell_active, nodes);
    take(&mesh->mesh_cell_fixed_value, nodes);
    take(&mesh->cell_volume, model_cells + 1);
    take(&mesh->electrode_node, far);
    // Two values per electrode, the top and bottom depth of a rod.
    take(&mesh->electrode_rod, 2 * far);
    if (rc != 0) {
        // Some of the arrays may have been obtained, so all are released before returning.
        Free_Forward_Mesh(mesh);
        Report_Allocation(mesh->report, "the forward-model mesh", total);
        return MESH_ERROR_MEMORY;
    }
    // Cells start out active; Set_Long_Electrode_Cells later clears the mark for those it fixes.
    for (int64_t i = 0; i < nodes; ++i)
        mesh->mesh_cell_active[i] = 1;
    for (int32_t& t : mesh->tank_lines)
        t = 0;
    // Capacities are recorded only once everything has been allocated, so they never promise
    // arrays that do not exist.
    mesh->max_lines_x = lines_x;
    mesh->max_lines_y = lines_y;
    mesh->max_levels = levels;
    mesh->max_columns = columns;
    mesh->max_nodes = nodes;
    mesh->max_cells = nodes;  // (lx - 1)(ly - 1)(levels - 1) cells never exceed the nodes
    mesh->max_model_cells = model_cells;
    mesh->max_electrodes = static_cast<int32_t>(far);
    return MESH_OK;
}

// Takes the sizes of the model into use after checking them against the allocated limits. The
// check comes before the first assignment, so a rejected model leaves the current sizes unchanged.
int Set_Forward_Mesh_Sizes(Forward_Mesh* mesh, const Inversion_Model* model)
{
    // The water levels lie on top of the model levels and use the same arrays, so water_levels
    // must be set before this call.
    const int levels = model->lz + mesh->water_levels;
    if (model->lx < 2 || model->ly < 2 || model->lz < 2 || model->lx > mesh->max_lines_x ||
        model->ly > mesh->max_lines_y || levels > mesh->max_levels ||
        mesh->water_levels >= MESH_WATER_TABLE_SIZE) {
        char text[512];
        snprintf(text, sizeof text,
                 "The forward-model mesh of %d x %d x %d nodes does not fit\n"
                 "the mesh arrays of %d x %d x %d nodes.",
                 model->lx, model->ly, levels, mesh->max_lines_x, mesh->max_lines_y,
                 mesh->max_levels);
        Report_Error(mesh->report, text, "Error Message");
        return MESH_ERROR_CAPACITY;
    }
    mesh->lx = model->lx;
    mesh->ly = model->ly;
    mesh->lz = model->lz;
    // One cell fewer than node lines in each direction; nz_cells counts the model layers without
    // the water.
    mesh->nx_cells = model->lx - 1;
    mesh->ny_cells = model->ly - 1;
    mesh->nz_cells = model->lz - 1;
    mesh->ixfirst = model->ixfirst;
    mesh->jyfirst = model->jyfirst;
    mesh->nodes_per_spacing = model->nenodes;
    mesh->fem_mesh = model->use_fem != 0 ? 1 : 0;
    return MESH_OK;
}
