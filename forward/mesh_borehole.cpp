// The mesh of a data set with borehole electrodes (forward/mesh_borehole.h):
// its size, its node set-up over rectangular and trapezoidal grids, and the
// node ranges of the model cells.
#include "forward/mesh_borehole.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "forward/forward_model.h"
#include "forward/mesh.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

namespace {

// 0-based index of the value of values[0 .. n-1] nearest to v (the first of
// equals).
int Nearest_Index(const float* values, int n, double v)
{
    // The search starts from the first value, which is read before any test of n, so n must be at
    // least 1. The result is 0-based, and callers that need a node line number add 1 themselves.
    int best = 0;
    double best_d = std::fabs(values[0] - v);
    for (int i = 1; i < n; ++i) {
        const double d = std::fabs(values[i] - v);
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

// Mesh intervals between neighbouring grid electrodes. Values of nenodes other than 3 and 4, zero
// included, fall back to 2, so the mesh set-up works with 2, 3 or 4.
int Nodes_Per_Spacing(const Inversion_Model* model)
{
    return model->nenodes == 4 ? 4 : model->nenodes == 3 ? 3 : 2;
}

// The grid electrodes, row by row along the y grid lines, on the surface.
void Place_Grid_Electrodes(const Survey_Data* survey, Inversion_Model* model, Forward_Mesh* mesh, int* next)
{
    const int n = mesh->nodes_per_spacing;
    // Levels count from 1 and the water levels come first: with 3 water levels the surface is
    // level 4, with none it is level 1.
    const int surface = mesh->water_levels + 1;
    for (int j = 0; j < survey->ngridy; ++j)
        for (int i = 0; i < survey->ngridx; ++i, ++*next)
            Place_Electrode_On_Node(model, mesh, *next,
                                    Mesh_Node_Number(mesh, mesh->ixfirst + n * i, mesh->jyfirst + n * j, surface));
}

// Far electrodes of a data set that has them; the far potential electrode
// only when the file gave one.
void Place_Far_Electrodes(const Survey_Data* survey, Forward_Mesh* mesh)
{
    // Cleared even when there is no far electrode, because a count of 0 is how the table says that
    // an electrode is not modelled, and a table from an earlier forward model must not survive.
    int32_t* table = mesh->remote_electrode_nodes;
    for (int k = 0; k < MESH_REMOTE_TABLE_SIZE; ++k)
        table[k] = 0;
    if (survey->num_remote != 1)
        return;
    // The current electrode has to go in first: the entry of the potential electrode is placed
    // behind it by reading the node count in table[0].
    Remote_Electrode_Node_Weights(mesh, 0, static_cast<float>(survey->c2_remote_x),
                                  static_cast<float>(survey->c2_remote_y));
    // A potential electrode with neither coordinate above 0 counts as not given, even when
    // p2_remote is 1.
    if (survey->p2_remote == 1 && (survey->p2_remote_x > 0 || survey->p2_remote_y > 0))
        Remote_Electrode_Node_Weights(mesh, 1, static_cast<float>(survey->p2_remote_x),
                                      static_cast<float>(survey->p2_remote_y));
}

}  // namespace

int Set_Mesh_Spacing_Series(int count, int capacity, int mode, float length, float spacing, float* out)
{
    int n = 0;
    if (mode == 1) {
        // The graded form needs room for its closing entries. The first loop stops at capacity - 7
        // entries, then come at most 4 halved ones and 2 from the remainder, which makes capacity
        // - 1. For a capacity of 20 that is 13 + 4 + 2 = 19.
        if (count < 1 || capacity < 8)
            return 0;
        // Built from the electrodes upwards and turned round at the end. With length 10 and
        // spacing / count = 1 the first loop places 1, 1, 1, 1, 1.35 and 2.025. The next step,
        // 3.0375, no longer fits into the remaining 2.625, so the loop ends there.
        float remaining = length;
        float s = static_cast<float>(static_cast<double>(spacing) / count);
        // Graded from the electrodes upwards: four equal, one 1.35 times
        // larger, then each 1.5 times the one before.
        while (remaining - s > 0.0f && n + 1 < capacity - 6) {
            out[n++] = s;
            remaining -= s;
            if (n == 4)
                s = static_cast<float>(s * 1.35);
            else if (n > 4)
                s = static_cast<float>(s * 1.5);
        }
        // After five or more entries s has already grown for a step that was not placed, so s /
        // 1.5 is the last interval placed and m is half of it. In the example m = 3.0375 * 0.5 /
        // 1.5 = 1.0125.
        float m = static_cast<float>(s * 0.5 / 1.5);
        // Halving steps shrink the intervals again towards the surface. They stop once m is 1 or
        // less or would leave 0.5 or less. In the example 1.0125 is placed, 1.6125 remains, and
        // the next m of 0.506 is too small.
        for (int k = 0; k < 4 && remaining - m > 0.5f && m > 1.0f; ++k) {
            out[n++] = m;
            remaining -= m;
            m = static_cast<float>(m * 0.5);
        }
        // The rest is used up completely so that the entries still add up to length. In the
        // example 1.6125 splits into about 1.048 and 0.564; the smaller part comes last and so
        // ends up at the surface. A rest of 0.5 or less stays one interval.
        if (remaining > 0.5f) {
            out[n++] = static_cast<float>(remaining * 0.65);
            out[n++] = static_cast<float>(remaining * 0.35);
        } else {
            out[n++] = remaining;
        }
        // Callers read the series from the surface down, so entry 0 must be the interval at the
        // surface and the last one the interval next to the electrodes.
        std::reverse(out, out + n);
        return n;
    }
    // From a length of 1.5 on, the count passed in is replaced so that the parts are about 0.5
    // long: length 4 gives 8 parts of 0.5.
    if (length >= 1.5f)
        count = Round_To_Int(2.0f * length);
    if (count <= 0)
        return 0;
    // The limit makes the parts larger, not the series shorter: length 20 asks for 40 parts, and a
    // capacity of 20 turns them into 20 parts of 1.
    count = std::min(count, capacity);
    for (int k = 0; k < count; ++k)
        out[k] = length / static_cast<float>(count);
    return count;
}

int setlzbor(Inversion_Model* model, int bore_electrodes, int remote_flag, float tank_bottom)
{
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "setlzbor nenodes_bor top_nodes_bore %d nenodes_bor %d nlevels %d\n",
                     model->top_nodes_bore, model->nenodes_bor, model->nlevels);
    int lz;
    model->far_padding_levels = 0;
    if (bore_electrodes != 0) {
        // The borehole rule of the shared level count.
        model->borehole_survey_mesh = 1;
        // The flag above is set before this call because the level count is shared with other
        // meshes. The bottom intervals and the bottom depth are copied out of the model only
        // afterwards.
        lz = Calculate_Vertical_Mesh_Nodes(model, remote_flag, tank_bottom, 1, 0.0f);
        model->bore_bottom_nodes = model->vertical_nodes_per_layer;
        model->bore_zbottom = model->mesh_bottom;
    } else {
        const int L = model->nlevels;
        const float* D = model->layer_depth;
        // Without borehole electrodes each layer counts as one interval, and the final 1 turns
        // intervals into levels. With L = 8 and a far electrode this gives 8 + 6 + 1 = 15.
        int bottom = remote_flag == 1 ? 6 : 4;
        lz = L + bottom + 1;
        const float d = L >= 0 ? D[L] : 0.0f;
        for (float f : {1.2f, 1.4f, 1.6f, 1.8f, 2.0f})
            if (tank_bottom > f * d) {
                // The level count and the interval count must grow together, since the depth loop
                // below runs over bottom. With the deepest boundary at 10 and the tank bottom at
                // 15, the factors 1.2 and 1.4 are passed and two intervals are added.
                ++lz;
                ++bottom;
            }
        // The first interval below the model repeats the thickness of the last layer, because z is
        // advanced before s grows. With boundaries 8 and 10 and a growth of 1.1, z runs through 12
        // and 14.2. A model without layers starts from a thickness of 1.
        float s = L >= 1 ? d - D[L - 1] : 1.0f, z = d;
        for (int k = 0; k < bottom; ++k) {
            z += s;
            s *= model->mesh_growth;
        }
        model->bore_bottom_nodes = bottom;
        model->bore_zbottom = z;
    }
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "setlzbor lx %d ly %d lz %d\n", model->lx, model->ly, lz);
    return lz;
}

void Set_Borehole_Mesh_Size(const Survey_Data* survey, Inversion_Model* model)
{
    // Doubles as the mode of the spacing series: 1 selects the graded intervals, 0 the equal ones.
    const int deep = survey->deep_borehole_survey == 1 ? 1 : 0;
    const int top = Set_Mesh_Spacing_Series(static_cast<int>(model->nenodes_bor), BORE_SPACING_SERIES_MAX, deep,
                                            survey->bore_depth_min, survey->bore_mean_spacing,
                                            model->bore_spacing_series);
    // A shallow array keeps equal parts of the first layer, at least one.
    model->top_nodes_bore = std::max(1, top);
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "Borehole top_nodes %d lx %d ly %d\n", model->top_nodes_bore, model->lx, model->ly);
    // Without a tank the depth is 0, which passes none of the factors in setlzbor and so adds no
    // bottom interval.
    const float tank = survey->tank_model == 1 ? static_cast<float>(survey->tank_zmax) : 0.0f;
    model->lz = setlzbor(model, survey->issbor, survey->num_remote, tank);
}

int Calculate_Finite_Grid_Memory_Bore(System_Info_Record* si, Survey_Data* survey, Inversion_Model* model,
                                      int unattended, Window_Handle window)
{
    // The sizing must come first, because the memory check works on the mesh size that it leaves
    // in the model.
    Set_Borehole_Mesh_Size(survey, model);
    Show_Status_Progress("Setting grid", 0.0f);
    // The borehole inversion models resistivity alone.
    const int rc = Calculate_Forward_Model_Routine_Grid_Memory_Check(si, model, 0, unattended, window);
    return rc;
}

int64_t setmeshbor(const Survey_Data* survey, Inversion_Model* model, Forward_Model_Data* fd, int volumes)
{
    Forward_Mesh* mesh = &fd->mesh;
    // Model cells lie between neighbouring grid electrodes, so each direction has one cell fewer
    // than electrodes.
    const int cx = survey->ngridx - 1, cy = survey->ngridy - 1, L = model->nlevels;
    const int64_t cells = static_cast<int64_t>(cx) * cy * L;
    // Tested before anything is written: the loops below fill all six range arrays up to cells
    // without looking at the capacity again.
    if (cx < 1 || cy < 1 || L < 1 || cells > fd->cell_capacity)
        return 0;
    const int K = mesh->nodes_per_spacing;
    const int lx = mesh->lx, ly = mesh->ly, lz = mesh->lz;
    const bool bore = survey->num_boreholes != 0;
    // The last level of layer 1, one more than its number of intervals. Data without boreholes get
    // level 3, that is two intervals.
    const int top = bore ? model->top_nodes_bore + 1 : 3;
    const int per = bore ? static_cast<int>(model->nenodes_bor) : 1;
    auto lines = [](int j, int n, int span, int first, int edge, int previous_end, int* start, int* end) {
        *start = j == 1 ? 1 : previous_end;
        *end = j == n ? edge : j == 1 ? first + span : *start + span;
    };
    int64_t e = 0;
    int z_end = 1;
    for (int k = 1; k <= L; ++k) {
        int z_start = 0;
        // With top_nodes_bore = 5 and nenodes_bor = 2, layer 1 covers levels 1 to 6 and layer 2
        // levels 6 to 8. The last layer is stretched to lz and so includes the bottom intervals.
        lines(k, L, k == 1 ? top - 1 : per, 1, lz, z_end, &z_start, &z_end);
        int y_end = 1;
        for (int j = 1; j <= cy; ++j) {
            int y_start = 0;
            lines(j, cy, K, mesh->jyfirst, ly, y_end, &y_start, &y_end);
            int x_end = 1;
            // Cells are numbered with x fastest, then y, then layer; e must advance exactly once
            // per cell to keep this order.
            for (int i = 1; i <= cx; ++i, ++e) {
                int x_start = 0;
                lines(i, cx, K, mesh->ixfirst, lx, x_end, &x_start, &x_end);
                fd->cell_ix1[e] = x_start;
                fd->cell_ix2[e] = x_end;
                fd->cell_iy1[e] = y_start;
                fd->cell_iy2[e] = y_end;
                fd->cell_iz1[e] = z_start;
                fd->cell_iz2[e] = z_end;
            }
        }
    }
    fd->model_cells = cells;
    if (volumes == 1) {
        const Model_Cell_Nodes nodes = {fd->cell_ix1, fd->cell_ix2, fd->cell_iy1,
                                        fd->cell_iy2, fd->cell_iz1, fd->cell_iz2};
        // A failed volume step is reported as 0 cells, although the ranges and model_cells have
        // been set by then.
        if (Volume_Calculations(model, mesh, survey->topo_type > 0 ? 1 : 0, &nodes, cells) != MESH_OK)
            return 0;
    }
    Show_Status_Message("End setmeshbor");
    return cells;
}

void Set_Borehole_Electrode_Nodes(const Survey_Data* survey, Inversion_Model* model, Forward_Mesh* mesh, int* next)
{
    // k runs through the electrodes of all holes without a break, so the electrodes must be stored
    // hole by hole. A hole without electrodes uses up neither a k nor an electrode number.
    int64_t k = 0;
    for (int b = 0; b < survey->num_boreholes; ++b) {
        const int n = survey->bore_nelec[b];
        if (n < 1)
            continue;
        // Hole positions are relative to the first grid electrode, while xnode starts at the mesh
        // edge, so the coordinate of that electrode's node line is added. The position of the
        // hole's first electrode serves for the whole hole: its electrodes share one node column.
        const double x = survey->bore_x[k] + mesh->xnode[mesh->ixfirst - 1];
        const double y = survey->bore_y[k] + mesh->ynode[mesh->jyfirst - 1];
        const int ix = Nearest_Index(mesh->xnode, mesh->lx, x) + 1;
        const int iy = Nearest_Index(mesh->ynode, mesh->ly, y) + 1;
        for (int e = 0; e < n; ++e, ++k, ++*next) {
            const int iz = Nearest_Index(mesh->znode, mesh->lz, Bore_Electrode_Depth(survey, k)) + 1;
            Place_Electrode_On_Node(model, mesh, *next, Mesh_Node_Number(mesh, ix, iy, mesh->water_levels + iz));
        }
    }
}

int Remote_Electrode_Node_Weights(Forward_Mesh* mesh, int which, float px, float py)
{
    int32_t* table = mesh->remote_electrode_nodes;
    // An entry is a node count followed by that many 0-based (x, y) index pairs. The second entry
    // therefore starts at 1 + 2 * table[0]: at 9 after four nodes, at 1 when the first electrode
    // is not modelled.
    const int pos = which == 0 ? 0 : 1 + 2 * table[0];
    // Offset into remote_node_x and remote_node_y, which hold the nodes of both electrodes one
    // after the other.
    const int listed = which == 0 ? 0 : table[0];
    // Set before the boundary test, so that the early return leaves a valid entry without nodes.
    table[pos] = 0;
    const double X = px + mesh->xnode[mesh->ixfirst - 1];
    const double Y = py + mesh->ynode[mesh->jyfirst - 1];
    mesh->remote_electrode_xy[2 * which] = static_cast<float>(X);
    mesh->remote_electrode_xy[2 * which + 1] = static_cast<float>(Y);
    const int ix = Nearest_Index(mesh->xnode, mesh->lx, X);
    const int iy = Nearest_Index(mesh->ynode, mesh->ly, Y);
    // A far electrode nearest to the mesh boundary lies outside the mesh.
    if (ix == 0 || iy == 0 || ix == mesh->lx - 1 || iy == mesh->ly - 1)
        return 0;
    // The offset from the nearest node decides the case by its size and the neighbour by its sign.
    // That neighbour exists, since columns on the boundary have been turned away above.
    const double dx = X - mesh->xnode[ix], dy = Y - mesh->ynode[iy];
    int list[MESH_REMOTE_NODES_MAX][2];
    int count = 0;
    // A squared distance: 0.01 stands for 0.1. The two tests below compare plain offsets, so there
    // a point must be within 0.01 of the node line.
    if (dx * dx + dy * dy < 0.01) {
        list[count][0] = ix;
        list[count++][1] = iy;
    } else if (std::fabs(dx) < 0.01) {
        list[count][0] = ix;
        list[count++][1] = iy;
        list[count][0] = ix;
        list[count++][1] = iy + (dy > 0 ? 1 : -1);
    } else if (std::fabs(dy) < 0.01) {
        list[count][0] = ix;
        list[count++][1] = iy;
        list[count][0] = ix + (dx > 0 ? 1 : -1);
        list[count++][1] = iy;
    } else {
        // The cell that holds the point, corners in the order the electrode
        // loops weight: (x, y), (x', y), (x', y'), (x, y').
        const int x0 = dx > 0 ? ix : ix - 1, y0 = dy > 0 ? iy : iy - 1;
        const int corners[4][2] = {{x0, y0}, {x0 + 1, y0}, {x0 + 1, y0 + 1}, {x0, y0 + 1}};
        for (const auto& c : corners) {
            list[count][0] = c[0];
            list[count++][1] = c[1];
        }
    }
    table[pos] = count;
    for (int k = 0; k < count; ++k) {
        table[pos + 1 + 2 * k] = list[k][0];
        table[pos + 2 + 2 * k] = list[k][1];
        mesh->remote_node_x[listed + k] = mesh->xnode[list[k][0]];
        mesh->remote_node_y[listed + k] = mesh->ynode[list[k][1]];
    }
    return count;
}

float Mesh_Spacing_Ratio(int nx, int ny, int nz, const float* dx, const float* dy, const float* dz)
{
    // Starts from dx[0], so there must be at least one x spacing even if the other counts are 0.
    float low = dx[0], high = dx[0];
    const float* spacing[3] = {dx, dy, dz};
    const int count[3] = {nx, ny, nz};
    for (int a = 0; a < 3; ++a)
        for (int i = 0; i < count[a]; ++i) {
            low = std::min(low, spacing[a][i]);
            high = std::max(high, spacing[a][i]);
        }
    // The test avoids a division by zero when no spacing is positive; the ratio is then 0. Equal
    // spacings give 1.
    return high > 0.0f ? low / high : 0.0f;
}

int Set_Borehole_Rectangular_Mesh_Nodes(Survey_Data* survey, Inversion_Model* model, Forward_Mesh* mesh)
{
    const int n = Nodes_Per_Spacing(model);
    int rc = Prepare_Mesh_Build(survey, model, mesh, n);
    if (rc != MESH_OK)
        return rc;
    mesh->distorted_grid = 0;
    mesh->interpolate_point_electrodes = model->point_elec_mesh != 1 && survey->num_point_elecs > 0 ? 1 : 0;

    Set_Mesh_Node_Spacing(survey, model, mesh);
    // Cleared before the vertical spacing is set, so that no value from an earlier mesh is carried
    // along.
    mesh->top_node_spacing = 0.0f;
    Set_Vertical_Node_Spacing(survey, model, mesh);
    // Above a deep borehole array the intervals grade from the electrodes up
    // to the surface.
    if (survey->deep_borehole_survey == 1)
        for (int k = 0; k < model->top_nodes_bore && k < BORE_SPACING_SERIES_MAX && k < mesh->lz - 1; ++k)
            mesh->dznode[k] = model->bore_spacing_series[k];
    Align_Mesh_To_Tank_Boundaries(survey, mesh);
    // The coordinates are running sums of the spacings, so every change to a spacing has to come
    // before this call. The nearest-node searches for the electrodes need the finished
    // coordinates.
    Cumulative_Node_Coordinates(model, mesh->dxnode, mesh->dynode, mesh->dznode, mesh->xnode, mesh->ynode,
                                mesh->znode);
    Set_Topography_Node_Distances(survey, model, mesh);

    // One running number passes through the four placing steps, so their order fixes the electrode
    // numbers. Far electrodes take no number. With 25 grid electrodes and 16 in boreholes, the
    // long ones begin at 42.
    int next = 1;
    Place_Grid_Electrodes(survey, model, mesh, &next);
    Set_Borehole_Electrode_Nodes(survey, model, mesh, &next);
    Set_Long_Electrode_Nodes(survey, model, mesh, &next);
    Set_Point_Electrode_Nodes(survey, model, mesh, &next);
    Place_Far_Electrodes(survey, mesh);
    mesh->electrode_count = next - 1;
    Set_Tank_Boundary_Cells(survey, mesh);

    // The first grid electrode becomes the horizontal origin; nodes lie on
    // vertical lines.
    const int64_t columns = static_cast<int64_t>(mesh->lx) * mesh->ly;
    const int64_t origin = (mesh->ixfirst - 1) + static_cast<int64_t>(mesh->lx) * (mesh->jyfirst - 1);
    // Copied before the loop, because the loop also sets the origin node itself to 0 and later
    // nodes would then be shifted by nothing.
    const float x0 = mesh->surface_xnode[origin], y0 = mesh->surface_ynode[origin];
    for (int64_t q = 0; q < columns; ++q) {
        mesh->surface_xnode[q] -= x0;
        mesh->surface_ynode[q] -= y0;
    }
    // Must follow the shift, so that all levels of a column receive the shifted position.
    Copy_Surface_Nodes_To_Columns(mesh);
    rc = Set_Mesh_Node_Depths(survey, model, mesh);
    // Runs whether or not the depth step succeeded; the code of that step is what the caller gets.
    Set_Long_Electrode_Cells(survey, model, mesh);
    return rc;
}

int Set_Borehole_Distorted_Mesh_Nodes(Survey_Data* survey, Inversion_Model* model, Forward_Mesh* mesh)
{
    const int n = Nodes_Per_Spacing(model);
    int rc = Prepare_Mesh_Build(survey, model, mesh, n);
    if (rc != MESH_OK)
        return rc;
    // Node columns follow the trapezoidal grid: finite-element numbering.
    mesh->top_node_spacing = 0.0f;
    Set_Trapezoidal_Mesh_Columns(survey, model, mesh);
    int next = 1;
    Place_Grid_Electrodes(survey, model, mesh, &next);

    // Far electrodes on the node column nearest in plan (the first of
    // equals, x fastest), in the same far-electrode table as the
    // rectangular mesh.
    int32_t* table = mesh->remote_electrode_nodes;
    for (int k = 0; k < MESH_REMOTE_TABLE_SIZE; ++k)
        table[k] = 0;
    if (survey->num_remote == 1) {
        const double far[2][2] = {{survey->c2_remote_x, survey->c2_remote_y},
                                  {survey->p2_remote_x, survey->p2_remote_y}};
        // The potential electrode joins only under the same condition as in the rectangular mesh:
        // p2_remote is 1 and at least one coordinate is above 0.
        const int count = survey->p2_remote == 1 && (far[1][0] > 0 || far[1][1] > 0) ? 2 : 1;
        int pos = 0;
        for (int w = 0; w < count; ++w) {
            double best = 1e30;
            int bi = 0, bj = 0;
            for (int j = 0; j < mesh->ly; ++j)
                for (int i = 0; i < mesh->lx; ++i) {
                    const int64_t q = i + static_cast<int64_t>(mesh->lx) * j;
                    const double dx = mesh->surface_xnode[q] - far[w][0], dy = mesh->surface_ynode[q] - far[w][1];
                    if (dx * dx + dy * dy < best) {
                        best = dx * dx + dy * dy;
                        bi = i;
                        bj = j;
                    }
                }
            const int64_t q = bi + static_cast<int64_t>(mesh->lx) * bj;
            // Each electrode gets a single node, so an entry takes three places: count, x index, y
            // index. The second begins at 3, just where 1 + 2 * table[0] puts it in the
            // rectangular mesh.
            table[pos] = 1;
            table[pos + 1] = bi;
            table[pos + 2] = bj;
            mesh->remote_node_x[w] = mesh->surface_xnode[q];
            mesh->remote_node_y[w] = mesh->surface_ynode[q];
            // The electrode is recorded at the position of its node and not at the given point, so
            // the two coincide exactly.
            mesh->remote_electrode_xy[2 * w] = mesh->surface_xnode[q];
            mesh->remote_electrode_xy[2 * w + 1] = mesh->surface_ynode[q];
            pos += 3;
        }
    }
    Copy_Surface_Nodes_To_Columns(mesh);
    // Node depths must be known before the searches below, which read node_z.
    rc = Set_Mesh_Node_Depths(survey, model, mesh);

    // Borehole electrodes on the node nearest in three dimensions; depths
    // below the local ground of the node's column.
    const int levels = Mesh_Level_Count(mesh);
    const int64_t columns = static_cast<int64_t>(mesh->lx) * mesh->ly;
    for (int64_t k = 0; k < survey->issbor; ++k, ++next) {
        const double x = survey->bore_x[k], y = survey->bore_y[k], d = Bore_Electrode_Depth(survey, k);
        double best = 100000.0;
        int bi = 1, bj = 1, bk = 1;
        for (int l = 1; l <= levels; ++l)
            for (int j = 1; j <= mesh->ly; ++j)
                for (int i = 1; i <= mesh->lx; ++i) {
                    const int64_t q = Mesh_Node_Index(mesh, i, j, l);
                    // Nodes are stored level by level, so the remainder gives the node's column:
                    // with 273 columns, node 600 lies in column 54.
                    const double dz = mesh->node_z[q] + model->node_depth[q % columns] - d;
                    const double dx = mesh->node_x[q] - x, dy = mesh->node_y[q] - y;
                    const double r = dx * dx + dy * dy + dz * dz;
                    if (r < best) {
                        best = r;
                        bi = i;
                        bj = j;
                        bk = l;
                    }
                }
        Place_Electrode_On_Node(model, mesh, static_cast<int>(next), Mesh_Node_Number(mesh, bi, bj, bk));
    }
    // The null arrays tell the search that the electrode coordinates are not wanted here.
    Set_Long_Electrode_Nodes_Nearest(survey, model, mesh, &next, nullptr, nullptr);
    Set_Point_Electrode_Nodes_Nearest(survey, model, mesh, &next);
    mesh->electrode_count = next - 1;
    Set_Long_Electrode_Cells(survey, model, mesh);
    return rc;
}
