// The forward-modelling mesh: node lines and levels under and around the
// model grid, the node numbering of the finite-difference and finite-element
// models, the node coordinates, the mesh cells with fixed conductivity, and
// where each electrode's current enters the mesh.
//
// Units: positions are in unit electrode spacings (model units), depths are
// positive downwards. xnode, ynode and znode are measured from the first
// (outermost) node line and from the ground surface; after setmesh the node
// coordinates node_x and node_y are measured from the node of the first grid
// electrode, at every level.
//
// Indexes are 1-based where the text says "line", "level" or "node number"
// and 0-based as array subscripts. With ix = 1 .. lx, iy = 1 .. ly and
// iz = 1 .. lz + water_levels (iz counted over all levels, the water levels
// first, so that the ground surface is level water_levels + 1):
//   - the 3-D arrays (node_x, node_y, node_z) are stored x fastest, then y,
//     then level, whatever the numbering: Mesh_Node_Index;
//   - node numbers (1-based): finite differences (fem_mesh 0) x fastest, then
//     y, then level; finite elements (fem_mesh 1) level fastest, then the
//     horizontal direction with fewer node lines (y when ly < lx, else x),
//     then the other: Mesh_Node_Number. The slot layouts of the sparse system
//     (forward/sparse_system.h) follow the same two orders.
//   - mesh cells: the (lx - 1)(ly - 1)(lz + water_levels - 1) hexahedra
//     between neighbouring node lines and levels, Index_3D(ix, iy, iz, lx - 1,
//     ly - 1) (shell/sorting.h).
//
// The sizes lx, ly, lz, ixfirst and jyfirst belong to Inversion_Model (the
// mesh-size step sets them before the mesh is built); each build copies them
// here, beside the interval counts, so that the assembly and the solvers read
// one record. The ground elevation of every surface node column
// (surface_offset) lives in Inversion_Model::node_depth, one float per column,
// x fastest, relative to the mean topography (positive above it): the
// mesh-size check fills it when the model is set up, before a mesh record
// exists, and its capacity is the mesh-plane node limit that the same check
// enforces. The electrode node table is Inversion_Model::elec_nodes.
#pragma once

#include <cstdint>

struct Inversion_Model;
struct Run_Report;

// Far electrodes on a rectangular mesh take up to 4 nodes each.
constexpr int MESH_REMOTE_NODES_MAX = 4;
// remote_electrode_nodes: count, then count pairs of (x line, y line), 0-based,
// for the far current electrode, then the same for the far potential electrode.
constexpr int MESH_REMOTE_TABLE_SIZE = 2 * (1 + 2 * MESH_REMOTE_NODES_MAX);
// Levels of the water layer of an underwater survey (profile of 18 floats).
constexpr int MESH_WATER_TABLE_SIZE = 18;
// Electrode numbers that the far electrodes may add after the data set's own.
constexpr int MESH_FAR_ELECTRODES_MAX = 2 * MESH_REMOTE_NODES_MAX;

// Results of the mesh builders (0 = mesh built).
enum {
    MESH_OK = 0,
    MESH_ERROR_Z_REVERSAL = 1,  // a node is not below the node above it (reported)
    MESH_ERROR_CAPACITY = 2,    // the sizes exceed the arrays of the record (reported)
    MESH_ERROR_MEMORY = 3,      // an array could not be allocated (reported)
};

struct Forward_Mesh {
    // Where the mesh routines fill their messages: the forward model's report
    // (set with the forward model's record), shown by the caller once the
    // call has returned. Null: the messages are dropped.
    Run_Report* report = nullptr;

    // ---- Capacities of the arrays (elements), set by Allocate_Forward_Mesh
    int32_t max_lines_x = 0;        // node lines in x (xnode; dxnode has one less)
    int32_t max_lines_y = 0;
    int32_t max_levels = 0;         // node levels, water levels included
    int64_t max_columns = 0;        // surface node columns (lx ly)
    int64_t max_nodes = 0;          // all nodes (lx ly levels)
    int64_t max_cells = 0;          // mesh cells
    int64_t max_model_cells = 0;    // cell_volume
    int32_t max_electrodes = 0;     // electrode_node

    // ---- Sizes of the mesh as built
    int32_t lx = 0, ly = 0, lz = 0;             // node lines in x, y; ground levels
    int32_t nx_cells = 0, ny_cells = 0, nz_cells = 0;  // lx - 1, ly - 1, lz - 1
    int32_t ixfirst = 0, jyfirst = 0;           // node line of the first grid line (1-based)
    int32_t nodes_per_spacing = 2;              // mesh intervals per grid interval: 2, 3, 4
    int32_t fem_mesh = 0;                       // 1 finite-element numbering, 0 finite-difference

    // ---- Water layer of an underwater survey (set by the run set-up)
    int32_t water_levels = 0;       // node levels above the ground (0 for other surveys)
    int32_t land_levels = 0;        // of them, levels above the water surface where land rises above it
    float water_level_table[MESH_WATER_TABLE_SIZE] = {};  // relative depths from Subdivide_Thickness
    uint8_t* wet_column = nullptr;  // one flag per node column (max_columns)

    // ---- State of the last build
    int32_t interpolate_point_electrodes = 0;  // 1: point electrodes spread over their nodes
    int32_t distorted_grid = 0;     // 1: point electrodes pull nodes onto themselves
    int32_t z_reversal = 0;         // 1 when a node level crossed the one above it
    int32_t electrode_count = 0;    // electrodes numbered by the build, far electrodes included
    float exterior_conductivity = 0;  // cells outside a tank (set by the run before the build)
    float top_node_spacing = 0;     // first-layer interval of a deep borehole mesh (0: not given)
    // Node lines of a closed tank's walls (x low, x high, y low, y high) and
    // node level of its bottom, 1-based (set by Set_Tank_Boundary_Cells); all
    // 0 without a tank.
    int32_t tank_lines[5] = {};

    // Far electrodes on the mesh (Set_Remote_Electrode_Nodes)
    int32_t remote_electrode_nodes[MESH_REMOTE_TABLE_SIZE] = {};
    float remote_electrode_xy[4] = {};          // mesh x, y of the far current and potential electrode
    double remote_node_x[2 * MESH_REMOTE_NODES_MAX] = {};
    double remote_node_y[2 * MESH_REMOTE_NODES_MAX] = {};

    // ---- Node lines and levels
    float* dxnode = nullptr;        // lx - 1 spacings (edge spacing series on trapezoidal meshes)
    float* dynode = nullptr;        // ly - 1
    float* dznode = nullptr;        // lz - 1
    float* xnode = nullptr;         // lx positions, 0 at the first node line
    float* ynode = nullptr;         // ly
    float* znode = nullptr;         // lz depths, 0 at the ground surface
    float* surface_xnode = nullptr; // lx ly horizontal positions of the surface nodes, x fastest
    float* surface_ynode = nullptr;

    // ---- Every node, x fastest, then y, then level
    float* node_x = nullptr;
    float* node_y = nullptr;
    float* node_z = nullptr;

    // ---- Mesh cells
    int32_t* mesh_cell_active = nullptr;     // 1: conductivity of the model cell; 0: fixed
    float* mesh_cell_fixed_value = nullptr;  // the fixed conductivity where active is 0

    // ---- Per model cell
    float* cell_volume = nullptr;   // cubed unit spacings (Volume_Calculations)

    // ---- Per electrode (electrode number e at entry e - 1)
    int32_t* electrode_node = nullptr;  // node number of the node nearest to the electrode
    // The rod of a long electrode: depths of its top and bottom below the
    // ground (2 values per electrode; both 0 for any other electrode).
    float* electrode_rod = nullptr;
    // 1: the long electrodes are line sources of the singularity-free
    // solves and their rod cells take the model's conductivity
    // (Open_Rod_Cells); 0: the rods are their columns of fixed cells.
    int32_t rod_sources = 0;
};

// Allocates the arrays for a mesh of up to lines_x x lines_y node lines and
// levels node levels (water levels included), model_cells model cells and
// electrodes electrodes (the far electrodes' MESH_FAR_ELECTRODES_MAX numbers
// are added), zero-filled, every mesh cell active. Arrays already held are
// released first. MESH_OK, or MESH_ERROR_MEMORY after reporting the amount
// (nothing is then held).
int Allocate_Forward_Mesh(Forward_Mesh* mesh, int lines_x, int lines_y, int levels,
                          int64_t model_cells, int electrodes);
// Releases every array and nulls the pointers; safe on an empty record and twice.
void Free_Forward_Mesh(Forward_Mesh* mesh);

// Copies the mesh sizes of the model (lx, ly, lz, ixfirst, jyfirst, nenodes,
// use_fem) into the record and checks them against its capacities and the
// 32-bit node numbers: MESH_OK, or MESH_ERROR_CAPACITY after a box naming the
// sizes (nothing is written then).
int Set_Forward_Mesh_Sizes(Forward_Mesh* mesh, const Inversion_Model* model);

// 0-based position of node (ix, iy, iz) in the 3-D arrays.
inline int64_t Mesh_Node_Index(const Forward_Mesh* m, int ix, int iy, int iz)
{
    return (ix - 1) + static_cast<int64_t>(m->lx) * ((iy - 1) + static_cast<int64_t>(m->ly) * (iz - 1));
}

// Node levels of the 3-D arrays.
inline int Mesh_Level_Count(const Forward_Mesh* m)
{
    return m->lz + m->water_levels;
}

// 1-based node number of node (ix, iy, iz) in the numbering of fem_mesh.
inline int32_t Mesh_Node_Number_In(int fem_mesh, int lx, int ly, int levels, int ix, int iy, int iz)
{
    if (fem_mesh == 0)
        return ix + lx * ((iy - 1) + ly * (iz - 1));
    const int column = ly < lx ? (ix - 1) * ly + (iy - 1) : (iy - 1) * lx + (ix - 1);
    return column * levels + iz;
}
inline int32_t Mesh_Node_Number(const Forward_Mesh* m, int ix, int iy, int iz)
{
    return Mesh_Node_Number_In(m->fem_mesh, m->lx, m->ly, Mesh_Level_Count(m), ix, iy, iz);
}

// Node (ix, iy, iz), 1-based, of node number `number` (1-based) in the
// numbering of fem_mesh: the inverse of Mesh_Node_Number_In.
inline void Mesh_Node_Lines_In(int fem_mesh, int lx, int ly, int levels, int64_t number, int* ix, int* iy, int* iz)
{
    const int64_t k = number - 1;
    if (fem_mesh == 0) {
        *ix = static_cast<int>(k % lx) + 1;
        *iy = static_cast<int>((k / lx) % ly) + 1;
        *iz = static_cast<int>(k / (static_cast<int64_t>(lx) * ly)) + 1;
        return;
    }
    const int64_t column = k / levels;
    *iz = static_cast<int>(k % levels) + 1;
    if (ly < lx) {
        *ix = static_cast<int>(column / ly) + 1;
        *iy = static_cast<int>(column % ly) + 1;
    } else {
        *iy = static_cast<int>(column / lx) + 1;
        *ix = static_cast<int>(column % lx) + 1;
    }
}
inline void Mesh_Node_Lines(const Forward_Mesh* m, int64_t number, int* ix, int* iy, int* iz)
{
    Mesh_Node_Lines_In(m->fem_mesh, m->lx, m->ly, Mesh_Level_Count(m), number, ix, iy, iz);
}
