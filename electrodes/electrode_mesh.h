// The finite-element mesh around a moved electrode: the node coordinates of a
// trapezoidal-grid mesh rebuilt from the electrode table, and the element
// matrices of a box of mesh cells around one electrode.
//
// Mesh layout as in forward/forward_mesh.h: node_x, node_y, node_z x fastest,
// then y, then level (lz levels; surveys with water levels above the ground
// are not handled here); node numbers in the finite-element order (level
// fastest, then the horizontal direction with fewer node lines). A mesh cell
// (element) is named by the 1-based node lines (i, j, l) of its first corner;
// its corners 1 .. 8 are those of forward/fe_element.h.
#pragma once

#include <cstdint>

struct Survey_Data;
struct Inversion_Model;
struct Forward_Mesh;

// Floats of one element table and ints of one element-list record.
constexpr int ELEC_ELEMENT_TABLE = 64;
constexpr int ELEC_ELEMENT_NODES = 8;

// Position of the coefficient of corners i and j (1-based, either order) in an
// element table: 7 min(i, j) + max(i, j) - 8.
inline int Element_Node_Pair_Index(int i, int j)
{
    return i < j ? 7 * i + j - 8 : 7 * j + i - 8;
}

// Source point of the mesh's boundary condition: the mean node position, as
// the mesh assembly takes it.
void Mesh_Source_Point(const Forward_Mesh* mesh, float* xs, float* ys);

// The box of mesh cells whose element tables Electrode_Element_Tables builds:
// cells i = ix1 .. ix2, j = iy1 .. iy2, l = 1 .. lz - 1 (the defaults name an
// empty box).
struct Electrode_Element_Request {
    const Forward_Mesh* mesh = nullptr;
    const float* sigma = nullptr;  // cell conductivities, x fastest over the cells
    int build_list = 0;            // 1: also write the corner nodes of every element into list
    int boundary = 0;              // 1: add the boundary faces of side and bottom cells
    float xs = 0;                  // source point of the boundary condition (Mesh_Source_Point)
    float ys = 0;
    float* tables = nullptr;       // out: 64 floats per element
    int32_t* list = nullptr;       // out: 8 node numbers per element (build_list 1)
    int ix1 = 1;
    int ix2 = 0;
    int iy1 = 1;
    int iy2 = 0;
};

// Element tables of the box of cells of the request: per element the cell
// matrix 0.5 sigma E of FE_Cell_Stiffness (the mean of the two five-tetrahedron
// splits) in the pair positions above, the body diagonals 0; with boundary 1
// also the boundary faces of cells on the sides and the bottom of the mesh, as
// the assembly adds them (Cell_Boundary_Matrix), with the source point (xs,
// ys). The element of outer index o, inner index i and level l (outer x when
// ly < lx, else y) is number ((o - o1)(i2 - i1 + 1) + (i - i1))(lz - 1) + l - 1;
// its table starts at 64 x that number, its list record (the 8 corner node
// numbers, written only when build_list is 1) at 8 x that number. Returns the
// element count (0 for an empty box), or -1 when an element has no volume.
int64_t Electrode_Element_Tables(const Electrode_Element_Request* request);

// Horizontal extent of the electrode grid (xmin, xmax, ymin, ymax of the grid
// rows of elec_pos, in single precision): the outer mesh boundary, which stays
// where it is while one electrode moves.
void Electrode_Grid_Extent(const Survey_Data* survey, float extent[4]);

// Rebuilds node_x, node_y and node_z of a trapezoidal-grid mesh (built before
// by Set_Forward_Mesh) from the current electrode table, as Set_Forward_Mesh
// places them: surface nodes interpolated inside the electrode cells, edge
// series outside up to the boundary at extent, far electrodes on their nodes,
// and the ground elevation of every column interpolated from the electrodes'
// z (outside the grid area the nearest grid-area column's), each level
// hanging from it but the flat bottom level, and point electrodes beside the
// grid on the columns moved onto them (Pin_Point_Electrode_Column). elevation
// receives the lx ly column elevations. array_subtype as for Set_Forward_Mesh.
// Long electrodes stay on the surface nodes the mesh set-up gave them; in the
// smaller mesh the nodes beside them are pulled towards them again, and
// long_sigma (when not null) receives the conductivity of each one's cells on
// the rebuilt mesh (Long_Electrode_Cell_Conductivity; 0 for a long electrode
// without cells).
void Build_Shifted_Mesh_Nodes(const Survey_Data* survey, const Inversion_Model* model,
                              const float extent[4], int array_subtype, float* elevation,
                              Forward_Mesh* mesh, float* long_sigma = nullptr);

// The cells of every long electrode l (those Set_Long_Electrode_Cells fixes)
// in sigma take value[l].
void Long_Electrode_Cell_Values(const Survey_Data* survey, const Forward_Mesh* mesh, const float* value,
                                float* sigma);
