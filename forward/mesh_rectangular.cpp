// The mesh of a normal or non-uniform rectangular model grid, and the checks
// that both mesh builders run before they write anything.
#include <algorithm>
#include <cstdio>

#include "dataset/electrode_separations.h"
#include "forward/mesh.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/survey_data.h"

namespace {

int Capacity_Error(Run_Report* report, const char* text)
{
    Report_Error(report, text, "Error Message");
    return MESH_ERROR_CAPACITY;
}

// Edge intervals outwards from the grid: `equal` intervals of the adjacent
// interior spacing b (tank models), then each the previous one times the
// growth factor, the outermost `far` of them times the far factor, at most
// cap (the capped value is the one that grows on). index(k) is the spacing
// entry of the k-th interval from the grid.
template <class Index>
void Fill_Edge(float* spacing, int count, float b, int equal, float growth, int far, float cap, Index index)
{
    float s = b;
    const float far_growth = Mesh_Far_Growth();
    for (int k = 0; k < count; ++k) {
        if (k >= equal)
            s = std::min(s * (k >= count - far ? far_growth : growth), cap);
        spacing[index(k)] = s;
    }
}

// Tank models keep this many intervals beside the grid ungrown: 3, 4 or 5 by
// extended_mesh_buffer_nodes 0, 1 or 2 (any other value as 0).
int Tank_Side_Equal(unsigned extended)
{
    return extended == 1 ? 4 : extended == 2 ? 5 : 3;
}

}  // namespace

void Copy_Surface_Nodes_To_Columns(Forward_Mesh* mesh)
{
    const int64_t columns = static_cast<int64_t>(mesh->lx) * mesh->ly;
    for (int level = 0; level < Mesh_Level_Count(mesh); ++level) {
        std::copy(mesh->surface_xnode, mesh->surface_xnode + columns, mesh->node_x + columns * level);
        std::copy(mesh->surface_ynode, mesh->surface_ynode + columns, mesh->node_y + columns * level);
    }
}

// Sizes and capacities shared by setmesh and Set_Forward_Mesh. Every mesh
// cell becomes active again: the builders mark the fixed cells afresh.
int Prepare_Mesh_Build(const Survey_Data* survey, Inversion_Model* model, Forward_Mesh* mesh,
                       int nodes_per_spacing)
{
    int rc = Set_Forward_Mesh_Sizes(mesh, model);
    if (rc != MESH_OK)
        return rc;
    mesh->nodes_per_spacing = nodes_per_spacing;
    char text[512];
    const int n = nodes_per_spacing;
    if (mesh->ixfirst < 1 || mesh->jyfirst < 1 ||
        mesh->ixfirst + static_cast<int64_t>(n) * (survey->ngridx - 1) > mesh->lx ||
        mesh->jyfirst + static_cast<int64_t>(n) * (survey->ngridy - 1) > mesh->ly) {
        snprintf(text, sizeof text,
                 "The model grid of %d x %d lines does not fit the mesh of %d x %d node lines.",
                 survey->ngridx, survey->ngridy, mesh->lx, mesh->ly);
        return Capacity_Error(mesh->report, text);
    }
    const int64_t columns = static_cast<int64_t>(mesh->lx) * mesh->ly;
    const int64_t electrodes = static_cast<int64_t>(survey->ngridx) * survey->ngridy + survey->issbor +
                               survey->num_long + survey->num_point_elecs;
    // The model arrays grow to this mesh, at most to their limits.
    Model_Array_Limits work;
    work.mesh_plane_nodes = static_cast<int32_t>(std::clamp<int64_t>(columns, 0, INT32_MAX));
    work.electrode_positions = static_cast<int32_t>(std::clamp<int64_t>(electrodes, 0, INT32_MAX));
    if (Grow_Model_Arrays(model, &work) != 0)   // reported
        return Capacity_Error(mesh->report, "The model arrays could not be enlarged for the mesh.");
    if (model->node_depth == nullptr || columns > model->array_sizes.mesh_nodes) {
        snprintf(text, sizeof text,
                 "The mesh of %d x %d node columns exceeds the %lld surface elevations held.",
                 mesh->lx, mesh->ly, static_cast<long long>(model->array_sizes.mesh_nodes));
        return Capacity_Error(mesh->report, text);
    }
    if (model->elec_nodes == nullptr || electrodes > model->array_sizes.electrodes ||
        electrodes + MESH_FAR_ELECTRODES_MAX > mesh->max_electrodes) {
        snprintf(text, sizeof text,
                 "The %lld electrodes of the data set exceed the electrode node table.",
                 static_cast<long long>(electrodes));
        return Capacity_Error(mesh->report, text);
    }
    const int64_t cells = static_cast<int64_t>(mesh->nx_cells) * mesh->ny_cells *
                          (Mesh_Level_Count(mesh) - 1);
    for (int64_t c = 0; c < cells; ++c)
        mesh->mesh_cell_active[c] = 1;
    mesh->z_reversal = 0;
    return MESH_OK;
}

void Set_Mesh_Node_Spacing(Survey_Data* survey, Inversion_Model* model, Forward_Mesh* mesh)
{
    Find_Minimum_Grid_Spacing(survey);
    const int n = mesh->nodes_per_spacing;
    model->edge_distance = static_cast<float>(1200.0 * survey->min_spacing / model->nenodes);
    const float cap = model->edge_distance;
    const float growth = model->mesh_growth;
    const bool tank = survey->tank_model != 0;
    const int high_equal = tank ? Tank_Side_Equal(model->extended_mesh_buffer_nodes) : 0;
    const int low_equal = tank ? 3 : 0;
    const int far = tank ? 0 : std::clamp(model->far_padding_lines, 0, MESH_FAR_PADDING_MAX);
    struct Direction {
        float* spacing;
        const double* grid;
        int ngrid;
        int first;      // node line of the first grid line (1-based)
        int lines;
        int equal_low;
        int equal_high;
    };
    const Direction dirs[2] = {
        {mesh->dxnode, survey->xgrid, survey->ngridx, mesh->ixfirst, mesh->lx, low_equal, high_equal},
        {mesh->dynode, survey->ygrid, survey->ngridy, mesh->jyfirst, mesh->ly, high_equal, tank ? 3 : 0},
    };
    for (const Direction& d : dirs) {
        for (int i = 0; i + 1 < d.ngrid; ++i) {
            const float s = static_cast<float>((d.grid[i + 1] - d.grid[i]) / n);
            for (int k = 0; k < n; ++k)
                d.spacing[d.first - 1 + n * i + k] = s;
        }
        const int edge = d.first - 1;
        const int last = d.first - 1 + n * (d.ngrid - 1);  // first interval after the grid
        const float b_low = d.ngrid > 1 ? d.spacing[d.first - 1] : 1.0f / n;
        const float b_high = d.ngrid > 1 ? d.spacing[last - 1] : 1.0f / n;
        Fill_Edge(d.spacing, edge, b_low, d.equal_low, growth, far, cap, [&](int k) { return edge - 1 - k; });
        Fill_Edge(d.spacing, d.lines - 1 - last, b_high, d.equal_high, growth, far, cap,
                  [&](int k) { return last + k; });
    }
}

int setmesh(Survey_Data* survey, Inversion_Model* model, Forward_Mesh* mesh, int array_subtype)
{
    const int n = model->nenodes == 4 ? 4 : model->nenodes == 3 ? 3 : 2;
    int rc = Prepare_Mesh_Build(survey, model, mesh, n);
    if (rc != MESH_OK)
        return rc;
    // Buried point electrodes always use interpolation weights: a distorted
    // grid moves only surface nodes.
    const bool points = survey->num_point_elecs > 0;
    if (survey->sub_point_elecs >= 1) {
        mesh->distorted_grid = 0;
        mesh->interpolate_point_electrodes = points ? 1 : 0;
    } else {
        mesh->distorted_grid = model->point_elec_mesh == 1 ? 1 : 0;
        mesh->interpolate_point_electrodes = points && mesh->distorted_grid != 1 ? 1 : 0;
    }

    Set_Mesh_Node_Spacing(survey, model, mesh);
    Set_Vertical_Node_Spacing(survey, model, mesh);
    Align_Mesh_To_Tank_Boundaries(survey, mesh);
    Align_Mesh_To_Water_Bottom(survey, model, mesh);
    Cumulative_Node_Coordinates(model, mesh->dxnode, mesh->dynode, mesh->dznode, mesh->xnode,
                                mesh->ynode, mesh->znode);
    Set_Remote_Electrode_Nodes(survey, model, mesh, array_subtype);
    Set_Topography_Node_Distances(survey, model, mesh);

    // Grid electrodes, row by row along the y grid lines.
    const int surface = mesh->water_levels + 1;
    int next = 1;
    for (int j = 0; j < survey->ngridy; ++j) {
        for (int i = 0; i < survey->ngridx; ++i, ++next) {
            const int node = Mesh_Node_Number(mesh, mesh->ixfirst + n * i, mesh->jyfirst + n * j, surface);
            Place_Electrode_On_Node(model, mesh, next, node);
        }
    }
    Set_Long_Electrode_Nodes(survey, model, mesh, &next);
    Set_Point_Electrode_Nodes(survey, model, mesh, &next);
    // Every node listed for a far electrode counts as one further electrode.
    if (model->remote_electrodes_on_mesh == 1) {
        const int32_t* t = mesh->remote_electrode_nodes;
        int pos = 0;
        for (int which = 0; which < 2; ++which) {
            const int count = t[pos++];
            for (int k = 0; k < count; ++k, pos += 2)
                mesh->electrode_node[next++ - 1] = Mesh_Node_Number(mesh, t[pos] + 1, t[pos + 1] + 1, surface);
        }
    }
    mesh->electrode_count = next - 1;
    Set_Tank_Boundary_Cells(survey, mesh);

    // The first grid electrode becomes the horizontal origin; nodes lie on
    // vertical lines.
    const int64_t columns = static_cast<int64_t>(mesh->lx) * mesh->ly;
    const int64_t origin = (mesh->ixfirst - 1) + static_cast<int64_t>(mesh->lx) * (mesh->jyfirst - 1);
    const float x0 = mesh->surface_xnode[origin], y0 = mesh->surface_ynode[origin];
    for (int64_t q = 0; q < columns; ++q) {
        mesh->surface_xnode[q] -= x0;
        mesh->surface_ynode[q] -= y0;
    }
    Copy_Surface_Nodes_To_Columns(mesh);
    rc = Set_Mesh_Node_Depths(survey, model, mesh);
    Set_Long_Electrode_Cells(survey, model, mesh);
    return rc;
}
