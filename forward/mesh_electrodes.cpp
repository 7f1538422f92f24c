// Electrodes off the model grid lines on the forward mesh: long (vertical
// rod) electrodes, point electrodes (spread over neighbouring nodes by
// interpolation weights, or pulling the nodes onto themselves on a distorted
// grid) and far electrodes placed on mesh nodes.
//
// Nearest searches replace the best candidate only when strictly nearer, so
// on ties the first candidate in search order wins.
#include <algorithm>
#include <cmath>
#include <vector>

#include "forward/mesh.h"
#include "shell/inversion_model.h"
#include "shell/sorting.h"
#include "shell/survey_data.h"

namespace {

// 0-based index of the value of values[0 .. n-1] nearest to v.
int Nearest_Line(const float* values, int n, double v)
{
    int best = 0;
    // The first value is read before the loop, so n must be at least 1. With n = 1 the loop is
    // skipped and index 0 is returned.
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

// Takes 1-based lines and gives a 0-based offset within one level, x running fastest: with lx =
// 10, (3, 2) gives 2 + 10 * 1 = 12. Nothing is checked here, so callers test a neighbour with
// Inside first. Add lx * ly per level to reach deeper planes.
int64_t Column(const Forward_Mesh* m, int ix, int iy)
{
    return (ix - 1) + static_cast<int64_t>(m->lx) * (iy - 1);
}

// Both lines are 1-based and both ends count as inside, so a neighbour of a border node fails on
// exactly the side that leaves the mesh.
bool Inside(const Forward_Mesh* m, int ix, int iy)
{
    return ix >= 1 && ix <= m->lx && iy >= 1 && iy <= m->ly;
}

// Moves the node (ix, iy) of the arrays x, y (one value per column, at
// column offset base) onto the electrode, its edge neighbours by 0.725 of
// the offset and its diagonal neighbours by 0.725 squared.
void Shift_Plane(const Forward_Mesh* m, float* x, float* y, int64_t base, int ix, int iy,
                 double ex, double ey)
{
    const int64_t c = base + Column(m, ix, iy);
    // Both offsets must be taken before the node itself is overwritten below, otherwise they would
    // come out as zero and the neighbours would stay put.
    const double sx = 0.725 * (ex - x[c]);
    const double sy = 0.725 * (ey - y[c]);
    x[c] = static_cast<float>(ex);
    y[c] = static_cast<float>(ey);
    for (int dj = -1; dj <= 1; ++dj) {
        for (int di = -1; di <= 1; ++di) {
            if ((di == 0 && dj == 0) || !Inside(m, ix + di, iy + dj))
                continue;
            // sx and sy already hold one factor of 0.725, so edge neighbours take them whole and
            // diagonals apply the factor again. For an electrode 0.4 away the node moves 0.4, an
            // edge neighbour 0.29 and a diagonal one 0.21025.
            const double f = (di != 0 && dj != 0) ? 0.725 : 1.0;
            const int64_t q = base + Column(m, ix + di, iy + dj);
            x[q] = static_cast<float>(x[q] + f * sx);
            y[q] = static_cast<float>(y[q] + f * sy);
        }
    }
}

// Bilinear weights of (ex, ey) in the surface cell spanned by (ix, iy) and
// the diagonal neighbour (ix2, iy2), in the node order (ix, iy), (ix, iy2),
// (ix2, iy2), (ix2, iy).
void Plan_Weights(const Forward_Mesh* m, int ix, int iy, int ix2, int iy2, double dx, double dy,
                  double w[4])
{
    const int64_t c0 = Column(m, ix, iy), c2 = Column(m, ix2, iy2);
    // dx and the span to the diagonal neighbour are both signed, so a step to a lower line still
    // gives a positive fraction. With fx = 0.25 and fy = 0.5 the weights are 0.375, 0.375, 0.125
    // and 0.125. They add up to one for any fractions.
    const double fx = dx / (m->surface_xnode[c2] - m->surface_xnode[c0]);
    const double fy = dy / (m->surface_ynode[c2] - m->surface_ynode[c0]);
    w[0] = (1.0 - fx) * (1.0 - fy);
    w[1] = fy * (1.0 - fx);
    w[2] = fx * fy;
    w[3] = (1.0 - fy) * fx;
}

}  // namespace

// Describes the electrode completely by one node of weight one. The interpolating setters call
// this first and then refine the entry, so leaving them early still gives a usable electrode.
// Electrode numbers are 1-based, the tables 0-based.
void Place_Electrode_On_Node(Inversion_Model* model, Forward_Mesh* mesh, int electrode, int node)
{
    // The builders check the electrode count first; a caller that did not
    // is kept within the tables.
    if (electrode < 1 || electrode > mesh->max_electrodes || electrode > model->array_sizes.electrodes)
        return;
    mesh->electrode_node[electrode - 1] = node;
    // The rod table is optional. The pair is cleared here, so Set_Electrode_Rod has to come after
    // this call, or the depths of the rod would be lost.
    if (mesh->electrode_rod) {
        mesh->electrode_rod[2 * (electrode - 1)] = 0.0f;
        mesh->electrode_rod[2 * (electrode - 1) + 1] = 0.0f;
    }
    // The whole entry is reset, offsets included, so whatever a caller wants to keep in it must be
    // written after this call.
    Electrode_Node_Entry* e = &model->elec_nodes[electrode - 1];
    *e = Electrode_Node_Entry{};
    e->node_count = 1;
    e->nodes[0] = node;
    e->weights[0] = 1.0f;
}

// Stores the top and bottom depth as a pair at 2 * (electrode - 1). Without a rod table, or with a
// number outside it, nothing is stored.
void Set_Electrode_Rod(Forward_Mesh* mesh, int electrode, const Long_Electrode_Record* r)
{
    if (!mesh->electrode_rod || electrode < 1 || electrode > mesh->max_electrodes)
        return;
    mesh->electrode_rod[2 * (electrode - 1)] = static_cast<float>(r->top_z);
    mesh->electrode_rod[2 * (electrode - 1) + 1] = static_cast<float>(r->bottom_z);
}

// Puts each rod on the nearest surface node without interpolation. *next is the 1-based number of
// the next electrode; it goes up by one per rod, so a later setter given the same counter carries
// on the numbering.
void Set_Long_Electrode_Nodes(Survey_Data* survey, Inversion_Model* model, Forward_Mesh* mesh,
                              int* next)
{
    // Levels count from 1 with the water levels on top, so this is the first level below the
    // water. Without water it is level 1.
    const int iz = mesh->water_levels + 1;
    for (int l = 0; l < survey->num_long; ++l) {
        Long_Electrode_Record* r = &survey->long_elec[l];
        // Survey coordinates are relative to the first electrode line, whose 1-based number is
        // ixfirst, so the position of that line is added before searching the mesh lines.
        const double x = mesh->xnode[mesh->ixfirst - 1] + r->top_x;
        const double y = mesh->ynode[mesh->jyfirst - 1] + r->top_y;
        const int ix = Nearest_Line(mesh->xnode, mesh->lx, x) + 1;
        const int iy = Nearest_Line(mesh->ynode, mesh->ly, y) + 1;
        Place_Electrode_On_Node(model, mesh, *next, Mesh_Node_Number(mesh, ix, iy, iz));
        Set_Electrode_Rod(mesh, *next, r);
        // The 1-based node is kept in the record because Set_Long_Electrode_Cells reads it back to
        // find the cells around the rod; that function therefore has to run after this one.
        r->mesh_values[0] = ix;
        r->mesh_values[1] = iy;
        r->mesh_values[2] = iz;
        ++*next;
    }
}

// Shares a surface electrode between one, two or four nodes of level iz. Offsets are measured from
// the surface coordinates of the node (ix, iy), which should be the nearest one.
void Set_Electrode_Node(Inversion_Model* model, Forward_Mesh* mesh, int electrode, int ix,
                        int iy, int iz, double ex, double ey)
{
    Electrode_Node_Entry* e = &model->elec_nodes[electrode - 1];
    const int64_t c0 = Column(mesh, ix, iy);
    const double dx = ex - mesh->surface_xnode[c0];
    const double dy = ey - mesh->surface_ynode[c0];
    // This comes before the offsets are stored because it clears the entry. It also leaves the
    // single node that the early returns below rely on.
    Place_Electrode_On_Node(model, mesh, electrode, Mesh_Node_Number(mesh, ix, iy, iz));
    e->offset[0] = static_cast<float>(dx);
    e->offset[1] = static_cast<float>(dy);
    // The squared distance is compared, so the electrode counts as being on the node within about
    // 0.032, not 0.001.
    if (dx * dx + dy * dy <= 0.001)
        return;
    // The neighbour is taken on the side where the electrode lies, so the electrode falls between
    // the two lines.
    const int ix2 = dx < 0.0 ? ix - 1 : ix + 1;
    const int iy2 = dy < 0.0 ? iy - 1 : iy + 1;
    if (std::fabs(dx) > 0.001 && std::fabs(dy) > 0.001) {
        // At the mesh edge the cell on that side does not exist, and the electrode stays on the
        // single node placed above.
        if (!Inside(mesh, ix2, iy2))
            return;
        double w[4];
        Plan_Weights(mesh, ix, iy, ix2, iy2, dx, dy, w);
        // The corner order has to match that of Plan_Weights, or the weights would go to the wrong
        // nodes.
        const int px[4] = {ix, ix, ix2, ix2}, py[4] = {iy, iy2, iy2, iy};
        e->node_count = 4;
        for (int k = 0; k < 4; ++k) {
            e->nodes[k] = Mesh_Node_Number(mesh, px[k], py[k], iz);
            e->weights[k] = static_cast<float>(w[k]);
        }
        return;
    }
    // On a node line: shared with the neighbour along the line, by distance.
    const int nx = std::fabs(dy) <= 0.001 ? ix2 : ix;
    // Only one of the two offsets can be negligible here, because the distance test above has
    // already returned when both are. A negligible dy gives a neighbour along x, otherwise the
    // neighbour is along y.
    const int ny = std::fabs(dy) <= 0.001 ? iy : iy2;
    if (!Inside(mesh, nx, ny))
        return;
    const int64_t c1 = Column(mesh, nx, ny);
    const double a = std::sqrt(dx * dx + dy * dy);
    const double bx = ex - mesh->surface_xnode[c1], by = ey - mesh->surface_ynode[c1];
    const double b = std::sqrt(bx * bx + by * by);
    e->node_count = 2;
    e->nodes[1] = Mesh_Node_Number(mesh, nx, ny, iz);
    // Each node gets the distance to the other one, so the nearer node weighs more: 0.25 from the
    // first and 0.75 from the second gives weights 0.75 and 0.25. The first node number is still
    // the one set by Place_Electrode_On_Node.
    e->weights[0] = static_cast<float>(b / (a + b));
    e->weights[1] = static_cast<float>(a / (a + b));
}

// Spreads a buried electrode over the eight corners of a cell: plan weights in x and y, times a
// linear share between two levels. If the cell would leave the mesh, the electrode stays on its
// nearest node.
void Set_Electrode_Node_3D(Inversion_Model* model, Forward_Mesh* mesh, int electrode,
                           int ix, int iy, int iz, double ex, double ey, double depth)
{
    Electrode_Node_Entry* e = &model->elec_nodes[electrode - 1];
    const int W = mesh->water_levels;
    const int64_t c0 = Column(mesh, ix, iy);
    const double dx = ex - mesh->surface_xnode[c0];
    const double dy = ey - mesh->surface_ynode[c0];
    // znode has no entries for the water levels, so the level number drops W before it is used:
    // level W + 1 reads znode[0].
    const double dz = depth - mesh->znode[iz - W - 1];
    Place_Electrode_On_Node(model, mesh, electrode, Mesh_Node_Number(mesh, ix, iy, iz));
    e->offset[0] = static_cast<float>(dx);
    e->offset[1] = static_cast<float>(dy);
    e->offset[2] = static_cast<float>(dz);
    if (dx * dx + dy * dy + dz * dz <= 0.001)
        return;
    const int ix2 = dx < 0.0 ? ix - 1 : ix + 1;
    const int iy2 = dy < 0.0 ? iy - 1 : iy + 1;
    const int iz2 = dz < 0.0 ? iz - 1 : iz + 1;
    // The level range runs from the first level below the water to the last model level, so the
    // share never reaches up into the water levels.
    if (!Inside(mesh, ix2, iy2) || iz2 < W + 1 || iz2 > W + mesh->lz)
        return;
    double plan[4];
    Plan_Weights(mesh, ix, iy, ix2, iy2, dx, dy, plan);
    // The level shares are crossed like the distances on a line. With levels at 1 and 3 and a
    // depth of 1.5, dz is 0.5, v is 1.5 and w is 2, so the near level gets 0.75 and the other
    // 0.25.
    const double v = std::fabs(depth - mesh->znode[iz2 - W - 1]);
    const double w = std::fabs(dz) + v;
    const int px[4] = {ix, ix, ix2, ix2}, py[4] = {iy, iy2, iy2, iy};
    int nodes[8];
    double weights[8];
    for (int k = 0; k < 4; ++k) {
        nodes[k] = Mesh_Node_Number(mesh, px[k], py[k], iz);
        weights[k] = plan[k] * v / w;
        nodes[k + 4] = Mesh_Node_Number(mesh, px[k], py[k], iz2);
        weights[k + 4] = plan[k] * std::fabs(dz) / w;
    }
    // Nodes with a negligible share are left out and the rest renormalised.
    int kept = 0;
    double sum = 0.0;
    // The kept entries are packed into the front of the same arrays. This is possible because kept
    // never runs ahead of k, so no entry is overwritten before it has been read.
    for (int k = 0; k < 8; ++k) {
        if (weights[k] > 1e-4) {
            nodes[kept] = nodes[k];
            weights[kept] = weights[k];
            sum += weights[k];
            ++kept;
        }
    }
    // All eight weights already add up to one, so scaling is needed only after some were dropped.
    // An electrode exactly on an x line, for example, loses the four nodes of the neighbouring
    // line.
    const double scale = kept < 8 ? 1.0 / sum : 1.0;
    e->node_count = kept;
    // Slots past the kept nodes are cleared, since the callers copy all eight slots into the
    // survey record.
    for (int k = 0; k < Electrode_Node_Max; ++k) {
        e->nodes[k] = k < kept ? nodes[k] : 0;
        e->weights[k] = k < kept ? static_cast<float>(weights[k] * scale) : 0.0f;
    }
}

// Works on the surface coordinates alone, which are a single plane, hence the column offset of
// zero. Nothing moves when the electrode is within 0.01 of the node or the grid is not distorted.
void Shift_Nodes_To_Electrode(Forward_Mesh* mesh, double distance, int ix, int iy, double ex,
                              double ey)
{
    if (distance <= 0.01 || mesh->distorted_grid != 1)
        return;
    Shift_Plane(mesh, mesh->surface_xnode, mesh->surface_ynode, 0, ix, iy, ex, ey);
}

void Shift_Node_Column_To_Electrode(Forward_Mesh* mesh, double distance, int ix, int iy,
                                    double ex, double ey)
{
    if (distance <= 0.01 || mesh->distorted_grid != 1)
        return;
    const int64_t columns = static_cast<int64_t>(mesh->lx) * mesh->ly;
    // The offset is measured afresh from the coordinates of each plane, so the node reaches the
    // same position in each of them even where the planes differ.
    for (int level = 0; level < mesh->lz; ++level)
        Shift_Plane(mesh, mesh->node_x, mesh->node_y, columns * level, ix, iy, ex, ey);
}

// Moves the column onto the electrode as Shift_Node_Column_To_Electrode does, but saves the
// neighbours that belong to grid electrodes beforehand and puts them back afterwards.
void Pin_Point_Electrode_Column(const Survey_Data* survey, Forward_Mesh* mesh, int ix, int iy, double ex,
                                double ey)
{
    // The neighbours that carry grid electrodes (every nodes_per_spacing-th
    // line from the first electrode line) keep their coordinates.
    const int n = mesh->nodes_per_spacing > 0 ? mesh->nodes_per_spacing : 1;
    const int64_t columns = static_cast<int64_t>(mesh->lx) * mesh->ly;
    struct Kept {
        int64_t q;
        float x, y;
    };
    std::vector<Kept> kept;
    for (int dj = -1; dj <= 1; ++dj)
        for (int di = -1; di <= 1; ++di) {
            const int a = ix + di, b = iy + dj;
            if ((di == 0 && dj == 0) || !Inside(mesh, a, b))
                continue;
            const int gx = a - mesh->ixfirst, gy = b - mesh->jyfirst;
            if (gx < 0 || gy < 0 || gx % n != 0 || gy % n != 0 || gx / n >= survey->ngridx ||
                gy / n >= survey->ngridy)
                continue;
            for (int level = 0; level < mesh->lz; ++level) {
                const int64_t q = columns * level + Column(mesh, a, b);
                kept.push_back({q, mesh->node_x[q], mesh->node_y[q]});
            }
        }
    // The distance of 1.0 is not measured. It only has to exceed the 0.01 limit, so that the
    // column moves however close it already is.
    Shift_Node_Column_To_Electrode(mesh, 1.0, ix, iy, ex, ey);
    for (const Kept& k : kept) {
        mesh->node_x[k.q] = k.x;
        mesh->node_y[k.q] = k.y;
    }
}

// Handles point electrodes by the mesh lines: buried ones go to the nearest node or the eight
// around it, surface ones to a node that is moved or shared. The result is copied back into the
// survey record, and *next advances once per electrode.
void Set_Point_Electrode_Nodes(Survey_Data* survey, Inversion_Model* model, Forward_Mesh* mesh,
                               int* next)
{
    const int W = mesh->water_levels;
    for (int p = 0; p < survey->num_point_elecs; ++p) {
        Point_Electrode_Record* r = &survey->point_elec[p];
        const double x = mesh->xnode[mesh->ixfirst - 1] + r->x;
        const double y = mesh->ynode[mesh->jyfirst - 1] + r->y;
        const int ix = Nearest_Line(mesh->xnode, mesh->lx, x) + 1;
        const int iy = Nearest_Line(mesh->ynode, mesh->ly, y) + 1;
        // The distance is taken to the undistorted mesh lines, and it decides below whether the
        // surface node is moved.
        const double sx = x - mesh->xnode[ix - 1], sy = y - mesh->ynode[iy - 1];
        const double s = std::sqrt(sx * sx + sy * sy);
        const int e = *next;
        int iz;
        if (r->depth > 0.0) {
            // The search returns a 0-based model level; adding 1 makes it 1-based and adding W
            // skips the water levels.
            iz = Nearest_Line(mesh->znode, mesh->lz, r->depth) + 1 + W;
            Place_Electrode_On_Node(model, mesh, e, Mesh_Node_Number(mesh, ix, iy, iz));
            if (mesh->interpolate_point_electrodes == 1 && model->borehole_survey_mesh == 0)
                Set_Electrode_Node_3D(model, mesh, e, ix, iy, iz, x, y, r->depth);
        } else {
            if (r->used == 1)
                Shift_Nodes_To_Electrode(mesh, s, ix, iy, x, y);
            iz = W + 1;
            Place_Electrode_On_Node(model, mesh, e, Mesh_Node_Number(mesh, ix, iy, iz));
            // Moving and interpolating exclude each other: the shift above acts only when
            // distorted_grid is 1, this call only when it is not.
            if (mesh->distorted_grid != 1 && mesh->interpolate_point_electrodes == 1)
                Set_Electrode_Node(model, mesh, e, ix, iy, iz, x, y);
        }
        // The copy is taken from the finished entry, so the survey record agrees with it whichever
        // of the branches above filled it.
        const Electrode_Node_Entry* entry = &model->elec_nodes[e - 1];
        for (int k = 0; k < 8; ++k) {
            r->mesh_node[k] = entry->nodes[k];
            r->mesh_weight[k] = entry->weights[k];
        }
        ++*next;
    }
}

// Searches the actual node coordinates of the first level below the water, so columns that were
// moved earlier are found at their new place. The return value is the squared distance; callers
// that need a length take the root.
double Nearest_Surface_Column(const Forward_Mesh* mesh, double x, double y, int* ix, int* iy)
{
    const int64_t base = static_cast<int64_t>(mesh->lx) * mesh->ly * mesh->water_levels;
    // The search starts from a squared distance of 100000, about 316 in length. If no column is
    // nearer than that, column (1, 1) and this starting value are returned.
    double best = 100000.0;
    *ix = 1;
    *iy = 1;
    for (int jy = 1; jy <= mesh->ly; ++jy) {
        for (int jx = 1; jx <= mesh->lx; ++jx) {
            const int64_t q = base + Column(mesh, jx, jy);
            const double dx = mesh->node_x[q] - x, dy = mesh->node_y[q] - y;
            const double d = dx * dx + dy * dy;
            if (d < best) {
                best = d;
                *ix = jx;
                *iy = jy;
            }
        }
    }
    return best;
}

// Counterpart of Set_Point_Electrode_Nodes that searches node coordinates instead of mesh lines.
// The electrode position is compared with them directly, without adding the first electrode line.
// Each electrode ends on one node.
void Set_Point_Electrode_Nodes_Nearest(Survey_Data* survey, Inversion_Model* model,
                                       Forward_Mesh* mesh, int* next)
{
    const int iz = mesh->water_levels + 1;
    for (int p = 0; p < survey->num_point_elecs; ++p) {
        Point_Electrode_Record* r = &survey->point_elec[p];
        int bx = 1, by = 1;
        // The shift below changes the coordinates this search reads, so the order of the
        // electrodes can affect which column a later one finds.
        const double best = Nearest_Surface_Column(mesh, r->x, r->y, &bx, &by);
        // While the inversion moves the grid electrodes the column is always
        // put onto the electrode: left where the grid puts it when it lies
        // within 0.01 of it, the point electrode would follow the grid
        // electrodes around it for small moves and jump back for larger ones.
        if (r->used == 1 && model->electrodes_move > 0 && survey->grid_type == 2)
            Pin_Point_Electrode_Column(survey, mesh, bx, by, r->x, r->y);
        else if (r->used == 1)
            Shift_Node_Column_To_Electrode(mesh, std::sqrt(best), bx, by, r->x, r->y);
        // Distorted meshes are finite-element meshes.
        const int node = Mesh_Node_Number_In(1, mesh->lx, mesh->ly, Mesh_Level_Count(mesh), bx, by, iz);
        Place_Electrode_On_Node(model, mesh, *next, node);
        for (int k = 0; k < 8; ++k) {
            r->mesh_node[k] = k == 0 ? node : 0;
            r->mesh_weight[k] = k == 0 ? 1.0 : 0.0;
        }
        ++*next;
    }
}

// Fills a table that holds, for each far electrode, a node count followed by that many pairs of x
// and y lines. A count of zero means the electrode was not placed.
void Set_Remote_Electrode_Nodes(const Survey_Data* survey, Inversion_Model* model,
                                Forward_Mesh* mesh, int array_subtype)
{
    int32_t* table = mesh->remote_electrode_nodes;
    // Clearing both entries first makes the table read as empty when the function returns early.
    table[0] = 0;
    table[1] = 0;
    if (model->remote_electrodes_on_mesh != 1)
        return;
    const int lx = mesh->lx, ly = mesh->ly;
    int pos = 0;
    int listed = 0;
    // Places one far electrode; the bounds keep its nodes three lines inside
    // the mesh edge (two for some lines of the far current electrode).
    auto place = [&](double fx, double fy, int which) {
        const double X = fx + mesh->xnode[mesh->ixfirst - 1];
        const double Y = fy + mesh->ynode[mesh->jyfirst - 1];
        mesh->remote_electrode_xy[2 * which] = static_cast<float>(X);
        mesh->remote_electrode_xy[2 * which + 1] = static_cast<float>(Y);
        // The indices stay 0-based in this function, unlike the other setters, and it is these
        // 0-based lines that go into the table.
        const int ix = Nearest_Line(mesh->xnode, lx, X);
        const int iy = Nearest_Line(mesh->ynode, ly, Y);
        int ox = 0, oy = 0;
        // An electrode more than 0.1 off its nearest line also uses the next line on its side;
        // otherwise the step stays zero. This leads to one, two or four nodes.
        if (std::fabs(X - mesh->xnode[ix]) > 0.1)
            ox = X > mesh->xnode[ix] ? 1 : -1;
        if (std::fabs(Y - mesh->ynode[iy]) > 0.1)
            oy = Y > mesh->ynode[iy] ? 1 : -1;
        // With long or point electrodes in the survey the far electrode is kept on its nearest
        // node alone.
        if (survey->num_long > 0 || survey->num_point_elecs > 0)
            ox = oy = 0;
        const bool current = which == 0;
        const bool ok = ix >= 3 && ix <= lx - 3 && iy >= (current ? 2 : 3) && iy <= ly - 3 &&
                        ix + ox >= (current ? 2 : 3) && ix + ox <= lx - 3 &&
                        iy + oy >= 3 && iy + oy <= ly - 3;
        const int start = pos;
        // The slot for the count is reserved before the nodes are known. It stays zero if the
        // position is rejected, so the table remains readable.
        table[pos++] = 0;
        if (!ok)
            return false;
        int list[MESH_REMOTE_NODES_MAX][2];
        int count = 0;
        list[count][0] = ix;
        list[count++][1] = iy;
        if (ox != 0) {
            list[count][0] = ix + ox;
            list[count++][1] = iy;
        }
        // The corner is listed between the two edge nodes, so four nodes run around the cell. From
        // (10, 12) with both steps +1 the table gets 4, then 10 12, 11 12, 11 13, 10 13.
        if (ox != 0 && oy != 0) {
            list[count][0] = ix + ox;
            list[count++][1] = iy + oy;
        }
        if (oy != 0) {
            list[count][0] = ix;
            list[count++][1] = iy + oy;
        }
        table[start] = count;
        for (int k = 0; k < count; ++k) {
            table[pos++] = list[k][0];
            table[pos++] = list[k][1];
            mesh->remote_node_x[listed] = mesh->xnode[list[k][0]];
            mesh->remote_node_y[listed] = mesh->ynode[list[k][1]];
            // listed is declared outside the lambda, so the coordinates of the second electrode
            // follow those of the first.
            ++listed;
        }
        return true;
    };
    const bool current_placed = place(survey->c2_remote_x, survey->c2_remote_y, 0);
    // Only subtype 4 has a second far electrode. For the others a zero count closes the table, and
    // a failed placement turns the far electrodes off.
    if (array_subtype != 4) {
        table[pos] = 0;
        if (!current_placed)
            model->remote_electrodes_on_mesh = 0;
        return;
    }
    place(survey->p2_remote_x, survey->p2_remote_y, 1);
}

// Spreads the conductance of the rod over the cells around its node. With resistivity 0.01, length
// 10, section 0.02, cell area 4 and bottom 10 the result is 100 * 10 * 0.02 / 40 = 0.5. Here
// electrode is the 0-based index into long_elec, and bottom must not be zero.
float Long_Electrode_Cell_Conductivity(const Survey_Data* survey, const Inversion_Model* model,
                                       const Forward_Mesh* mesh, int electrode, float bottom)
{
    const Long_Electrode_Record* r = &survey->long_elec[electrode];
    const int ix = static_cast<int>(r->mesh_values[0]);
    const int iy = static_cast<int>(r->mesh_values[1]);
    const int64_t base = static_cast<int64_t>(mesh->lx) * mesh->ly * mesh->water_levels;
    auto px = [&](int i, int j) { return static_cast<double>(mesh->node_x[base + Column(mesh, i, j)]); };
    auto py = [&](int i, int j) { return static_cast<double>(mesh->node_y[base + Column(mesh, i, j)]); };
    // Half the cross product of two sides. The absolute value makes the area independent of the
    // direction in which the corners are listed.
    auto triangle = [&](int i0, int j0, int i1, int j1, int i2, int j2) {
        return 0.5 * std::fabs((px(i1, j1) - px(i0, j0)) * (py(i2, j2) - py(i0, j0)) -
                               (px(i2, j2) - px(i0, j0)) * (py(i1, j1) - py(i0, j0)));
    };
    // The 2 x 2 cells around the node, each split into two triangles.
    double area = 0.0;
    for (int j = iy - 1; j <= iy; ++j) {
        for (int i = ix - 1; i <= ix; ++i) {
            // Cells beyond the mesh edge add nothing, so a node on an edge counts two cells and
            // one in a corner counts one.
            if (!Inside(mesh, i, j) || !Inside(mesh, i + 1, j + 1))
                continue;
            area += triangle(i, j, i + 1, j, i + 1, j + 1) + triangle(i, j, i + 1, j + 1, i, j + 1);
        }
    }
    // The cells are narrowed only after this calculation, so their later size is allowed for here.
    // Both widths shrink by the factor, hence its square: 0.5 leaves a quarter of the area.
    if (model->long_elec_mesh == 1 && r->close_mark == 0)
        area *= model->long_electrode_shrink * model->long_electrode_shrink;
    // The cells carry the rod's conductance: sigma A4 zb = length x section / resistivity.
    return static_cast<float>((1.0 / r->resistivity) * (r->bottom_z - r->top_z) * r->area /
                              (area * bottom));
}

// Pulls the eight neighbours of the rod's node towards it on one level, counted from 1 with the
// water levels included. Each call scales the current distances, so a second call on the same
// level would narrow the cells again.
void Shrink_Long_Electrode_Cells(const Survey_Data* survey, const Inversion_Model* model,
                                 Forward_Mesh* mesh, int electrode, int level)
{
    const Long_Electrode_Record* r = &survey->long_elec[electrode];
    const int ix = static_cast<int>(r->mesh_values[0]);
    const int iy = static_cast<int>(r->mesh_values[1]);
    const double f = model->long_electrode_shrink;
    const int64_t base = static_cast<int64_t>(mesh->lx) * mesh->ly * (level - 1);
    const int64_t c = base + Column(mesh, ix, iy);
    const double cx = mesh->node_x[c], cy = mesh->node_y[c];
    for (int dj = -1; dj <= 1; ++dj) {
        for (int di = -1; di <= 1; ++di) {
            if ((di == 0 && dj == 0) || !Inside(mesh, ix + di, iy + dj))
                continue;
            const int64_t q = base + Column(mesh, ix + di, iy + dj);
            // Neighbours on the same x line keep their x and those on the same y line keep their
            // y. With a factor of 0.25, a neighbour 2 away ends 0.5 away.
            if (di != 0)
                mesh->node_x[q] = static_cast<float>(cx + f * (mesh->node_x[q] - cx));
            if (dj != 0)
                mesh->node_y[q] = static_cast<float>(cy + f * (mesh->node_y[q] - cy));
        }
    }
}

// Lists the cells of one layer that touch the rod's node. Returns how many were written; entries
// of cells beyond that count are left unset and must not be read.
int Long_Electrode_Level_Cells(const Survey_Data* survey, const Forward_Mesh* mesh, int electrode, int level,
                               int64_t cells[4])
{
    const Long_Electrode_Record* r = &survey->long_elec[electrode];
    const int ix = static_cast<int>(r->mesh_values[0]);
    const int iy = static_cast<int>(r->mesh_values[1]);
    int count = 0;
    for (int dj = -1; dj <= 0; ++dj)
        for (int di = -1; di <= 0; ++di) {
            // Cell i lies between node lines i and i + 1, so node ix touches cells ix - 1 and ix.
            // The first line has no cell before it, and the last line, nx_cells + 1, none after
            // it.
            if (ix + di < 1 || iy + dj < 1 || ix + di > mesh->nx_cells || iy + dj > mesh->ny_cells)
                continue;
            cells[count++] = Index_3D(ix + di, iy + dj, level, mesh->nx_cells, mesh->ny_cells);
        }
    return count;
}

// Gives the cells along each rod a fixed conductivity and narrows them where asked. It needs the
// rod nodes from Set_Long_Electrode_Nodes and finished node coordinates. Where two rods share a
// cell, the later one sets its value.
void Set_Long_Electrode_Cells(Survey_Data* survey, const Inversion_Model* model,
                              Forward_Mesh* mesh)
{
    const int W = mesh->water_levels;
    for (int l = 0; l < survey->num_long; ++l) {
        Long_Electrode_Record* r = &survey->long_elec[l];
        const int ix = static_cast<int>(r->mesh_values[0]);
        const int iy = static_cast<int>(r->mesh_values[1]);
        // Entries 3 to 5 and 6 to 8 are the two corners of the block around the rod, each as x, y
        // and level. The levels here leave out the water levels.
        r->mesh_values[3] = ix - 1;
        r->mesh_values[4] = iy - 1;
        r->mesh_values[5] = 1;
        r->mesh_values[6] = ix;
        r->mesh_values[7] = iy;
        // Bottom level: nearest in depth, the upper one on a tie.
        const int e = Nearest_Line(mesh->znode, mesh->lz, r->bottom_z) + 1;
        r->mesh_values[8] = e;
        const float zb = mesh->znode[e - 1];
        const bool shrink = model->long_elec_mesh == 1 && r->close_mark == 0;
        // A bottom level of 1 leaves no cell layer between the first level and the end of the rod,
        // so there is nothing to fill.
        if (e > 1) {
            // Calculated once before the loop, because the loop narrows the very plane from which
            // the cell area is measured. Taken later, the shrink factor would count twice.
            const float sigma = Long_Electrode_Cell_Conductivity(survey, model, mesh, l, zb);
            // The e node levels enclose e - 1 cell layers. For e = 4, layers 1 to 3 are filled and
            // node levels 1 to 3 narrowed here, while level 4 follows after the loop.
            for (int k = 1; k <= e - 1; ++k) {
                int64_t cells[4];
                const int count = Long_Electrode_Level_Cells(survey, mesh, l, k + W, cells);
                for (int c = 0; c < count; ++c) {
                    mesh->mesh_cell_fixed_value[cells[c]] = sigma;
                    mesh->mesh_cell_active[cells[c]] = 0;
                }
                if (shrink)
                    Shrink_Long_Electrode_Cells(survey, model, mesh, l, k + W);
            }
        }
        if (shrink)
            Shrink_Long_Electrode_Cells(survey, model, mesh, l, e + W);
    }
}
