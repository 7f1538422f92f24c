// The current sources of the electrode solves, freed of their singularity.
//
// Next to a point current the potential varies as 1/r, which no mesh of two
// or four intervals per electrode spacing resolves: a plain unit source at a
// node leaves the potential of the closest electrodes several per cent off,
// and by an amount that depends on the ground around the electrode, so that
// no factor made on one ground mends another. The solves therefore carry
// only the part of the potential that the mesh can resolve. With g the
// analytic potential of the source in a uniform half-space of 1 ohm m and
// K(1) the mesh matrix of that half-space, the source of a solve is
//     q = K(1) g,
// and the solve K u = q gives the total potential u. This is the
// secondary-potential formulation: writing u = g / sigma_s + u_s with
// sigma_s the conductivity around the electrode, u_s solves
// K u_s = -(K - sigma_s K(1)) g / sigma_s, whose right-hand side is zero
// wherever the ground equals the reference and smooth elsewhere. A uniform
// ground gives u = g / sigma at every node; a layered one the mesh's error of
// the smooth secondary field only. The source no longer depends on the
// conductivities, so the potentials follow -K^-1 (dK) u as for a unit
// source; a datum keeps the mean of both ways of its pairs, whose Jacobian
// jacobian/forward_jacobian_call.cpp forms from the potentials of both
// sources.
//
// g is singular at its own node. Next to the source (the nodes within one
// node line of the source nodes) its values give way to those that make the
// rows of those nodes carry the electrode's current and nothing else, with
// the analytic values beyond kept: a uniform ground still gives g / sigma
// beyond that zone, and the rows that take the part of the source the mesh
// cannot carry lie at least one node line away from the electrode.
//
// A buried point electrode by a contact (at its own node level or within
// CONTACT_REACH levels of it, forward/source_buried.h) takes the reference
// of two half-spaces with that contact (Contact_Reference below): over two
// layers at 10:1 the in-hole and cross-hole data then hold to 1 % against
// the image series, the long pole-pole data the worst. The half-space
// reference left the data with an electrode on the interface 7-42 % low;
// the contact reference for those electrodes alone left the data at
// separation 1 beside the interface 2-4 % high, the other way of each pair,
// whose electrode one spacing off the interface kept the half-space.
//
// With this uniform reference (source_mode 1) a surface electrode over a
// strong contrast (a thin first layer of one mesh interval over a contrast)
// leaves errors of several per cent to tens of per cent at the closest
// separations, finite elements more than finite differences
// (bench/forward_bench --sources). The layered references of
// forward/source_layered.h (source_mode 2, the runs' sources) take the
// ground under each surface electrode as the reference: two layers are then
// solved to within 0.1 %; the source follows the model's cells, and the
// Jacobian takes that term from Layered_Source_Products.
//
// In a closed tank (Forward_Mesh::tank_lines) the reference is the tank
// itself, its cells at 1 and the cells outside it insulating, and no row
// outside the tank takes a source. g's current through the walls and the
// bottom, integrated over the wall faces and made the electrode's current,
// goes back to the wall nodes: the rows of the wall nodes then hold only
// the mesh's error of the field there, and the tank's own field (that of the
// images in its walls) is left to the solve. Without it the half-space's
// current would leave through the walls, and a uniform tank would give the
// half-space's potentials.
//
// Under water the reference is the water layer over a uniform ground: the
// water cells at their conductivity relative to the geometric mean of the
// ground cells under the electrodes, the ground at 1, and g of a source on
// the bottom the image series of that layer (the free surface above, the
// ground below). The source still does not follow the model: the ground's
// mean only sets the reference, and the potentials of a model equal to it
// are exact. With the half-space of the water alone, a thin layer (one
// spacing and less) left errors of 5 % to 12 % next to the electrodes, the
// mesh's error of the layer's reflections and of the contrast at the
// electrode.
//
// Positions are those the solve sees: finite differences the node lines,
// finite elements the node coordinates. The half-space surface of a source
// node is the top of its own node column (the water surface of an
// underwater survey, the ground otherwise).
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <utility>
#include <vector>

struct Forward_Mesh;
struct Layered_Column;
struct Point_Source;
struct Run_Report;

// The reference of a buried electrode by a contact: the ground above the
// contact's node level at the geometric mean of the four cells above it in
// the electrode's node column, the ground below at that of the four cells
// below (relative conductivities up and low, their geometric mean 1), and
// the free surface above; g is the image series of a source on the contact
// of two half-spaces under that surface, or of a source inside one of them
// when the contact is a level near the electrode's (forward/source_buried.h
// chooses it). The source then follows the ratio of the two means: its
// derivative with respect to the logarithm of that ratio
// (Put_Contact_Source_Derivative) gives the Jacobian the term of those
// cells.
struct Contact_Reference {
    int64_t node = 0;   // 0-based source node
    int level = 0;      // its node level (1-based)
    int contact_level = 0;      // the contact's node level (level: through the electrode)
    double contact_depth = 0.0; // its depth below the top of the electrode's node column
    double up = 1.0, low = 1.0;
    int64_t cells[8] = {};  // the cells above (first cells_up) and below
    int cells_up = 0, cells_low = 0;
    // An electrode off the node lines (node -1): the source at its point,
    // its current spread over its nodes (forward/source_point.h).
    const Point_Source* point = nullptr;
};

struct Source_Field {
    int64_t n = 0;            // mesh nodes
    int fem = 0, lx = 0, ly = 0, levels = 0;
    int64_t* row = nullptr;   // n + 1 row starts of the full matrix K(1), 0-based
    int32_t* col = nullptr;   // 0-based node of each entry; the diagonal first in its row
    double* val = nullptr;    // K(1) entries
    double* px = nullptr;     // node positions (x, y, depth), n each
    double* py = nullptr;
    double* pz = nullptr;
    double* top = nullptr;    // depth of the top node of each node's column, n
    uint8_t* outside = nullptr;  // 1: node outside a closed tank, no source (nullptr: no tank)
    int tank[5] = {};         // the mesh's tank_lines (all 0 without a tank)
    int water_levels = 0;     // node levels of the water of an underwater survey
    double water_k = 0.0;     // its reflection coefficient at the bottom (0: no water layer)
    double water_h = 0.0;     // depth of the bottom below the water surface of a flat mesh
    double* water_table = nullptr;  // the layer's series by node level and distance (flat meshes)
    int water_table_count = 0;      // distances of each level
    double water_r0 = 0.0, water_step = 0.0;  // first distance and logarithmic step
    int threads = 1;          // threads of a source's evaluation
    // Buried electrodes whose cells above and below differ (the contact
    // reference below): up is the part of each K(1) entry that the cell
    // layer above its row's node level gives (nullptr without such an
    // electrode).
    double* up = nullptr;
    Contact_Reference* contacts = nullptr;
    int contact_count = 0;
    // Layered references of the surface electrodes (forward/source_layered.h;
    // none unless Build_Source_Field was asked for them).
    Layered_Column* columns = nullptr;
    int column_count = 0;
    double* column_sigma = nullptr;   // levels - 1 conductivities of each column
    double* column_table = nullptr;   // per distinct column: levels x column_table_count
    // 1: column_table is not made; each source forms its column's table as
    // it is put (the tables of every electrode are then never held at once).
    int tables_deferred = 0;
    int column_table_count = 0;
    double column_r0 = 0.0, column_step = 0.0;
    double* level_depth = nullptr;    // depth of each node level below the top
    int columns_vertical = 0;         // 1: every node column at one horizontal position
    // Electrodes off the node lines given the references at their points
    // (forward/source_point.h; only with the layered references).
    Point_Source* points = nullptr;
    int point_count = 0;
};

// The node level (1-based) of node p (0-based) of the field's mesh.
inline int Source_Node_Level(const Source_Field* f, int64_t p)
{
    return f->fem == 0 ? static_cast<int>(p / (static_cast<int64_t>(f->lx) * f->ly)) + 1
                       : static_cast<int>(p % f->levels) + 1;
}

// The potential at node p (0-based) of a unit current at (x, y, z) in the
// half-space whose surface lies at depth `top`, with the current's image in
// that surface (conductivity 1).
inline double Half_Space_Field_Value(const Source_Field* f, double x, double y, double z, double top,
                                     int64_t p)
{
    const double dx = f->px[p] - x, dy = f->py[p] - y;
    const double cz = z - top, pz = f->pz[p] - top;
    const double h = dx * dx + dy * dy;
    const double r2 = h + (pz - cz) * (pz - cz);
    const double i2 = h + (pz + cz) * (pz + cz);
    double g = 0.0;
    if (r2 > 1e-18)
        g += 1.0 / std::sqrt(r2);
    if (i2 > 1e-18)
        g += 1.0 / std::sqrt(i2);
    return g / (4.0 * 3.14159265358979323846);
}

// Assembles K(1) of the mesh (finite differences fem 0, finite elements 1)
// and the node positions. 0, or 1 after a message (memory, assembly) in
// report. sigma (the run's mesh conductivities, or nullptr) gives an
// underwater survey the contrast of its water with the ground under the
// electrodes, and the buried electrodes their contact references;
// every_buried 1 lists every buried point electrode among them, also those
// whose cells above and below are equal (the Jacobian's term: a change of
// one cell makes them a contact).
// layered 1 gives the surface point electrodes the layered reference of the
// cells under them (forward/source_layered.h), and the electrodes off the
// node lines among points (point_count of them, their nodes and weights)
// the layered or contact reference at their own points; layered 2 the same
// with the columns' tables formed by each source as it is put
// (Source_Field::tables_deferred), for a field whose every source is put
// once.
int Build_Source_Field(Source_Field* f, const Forward_Mesh* m, int fem, const float* sigma,
                       Run_Report* report, int every_buried = 0, int layered = 0,
                       const Point_Source* points = nullptr, int point_count = 0);
void Release_Source_Field(Source_Field* f);

// A long electrode as a source: a vertical rod on the axis (x, y) that gives
// off its current uniformly from depth a to depth b below top, the depth of
// the ground at the rod's node column (forward/source_line.cpp).
struct Field_Line {
    double x = 0.0, y = 0.0, top = 0.0, a = 0.0, b = 0.0;
};

// Adds to b (every stride-th value; node p at b[stride (p - 1)]) the source of
// a current spread over count nodes (1-based node numbers) with the given
// weights. work holds n doubles. With line, g is the rod's potential and the
// nodes and weights its own (Rod_Nodes).
void Put_Field_Source(const Source_Field* f, const int32_t* nodes, const float* weights, int count,
                      float* b, int64_t stride, double* work, const Field_Line* line = nullptr);

// ---- The secondary potential --------------------------------------------
// With K the model's matrix, u = K^-1 q = g + s where K s = q - K g. The
// right-hand side r = q - K g is zero on every row whose entries the
// reference shares with the model: none at all when the model is the
// source's reference (a uniform or layered start), and only around the
// model's changes when it is close to it. The model's matrix is held in
// single precision: a source counts as the model's own when every entry of
// its reference, rounded so, equals the model's (its potential is then g,
// without the residue of the rounding that a solve of q would carry).

// The model matrix (upper-triangle compressed rows, 1-based, as the sparse
// system holds them) beside the field's full rows: model[e] for entry e of
// f->row / f->col. 0, or 1 when an entry of the model has no place there.
int Model_Matrix_Entries(const Source_Field* f, const int64_t* ia, const int64_t* ja, const float* a,
                         float* model);

// 1 when every entry of the reference of the source at nodes equals the
// model's (model from Model_Matrix_Entries): its potential is then g.
int Source_Matches_Model(const Source_Field* f, const float* model, const int32_t* nodes, int count,
                         const Field_Line* line = nullptr);

// One source of a group for Put_Secondary_Sources: its nodes and weights (or
// rod, the source as Put_Field_Source chooses it), its right-hand side b
// (stride 1) and its work (n doubles, g left there).
struct Secondary_Source {
    const int32_t* nodes = nullptr;
    const float* weights = nullptr;
    int count = 0;
    const Field_Line* line = nullptr;
    float* b = nullptr;
    int64_t stride = 1;
    double* work = nullptr;
};

// Sources formed in one pass over the matrix entries.
constexpr int SECONDARY_SOURCE_GROUP = 4;

// Adds r = q - K g of each of count sources (at most
// SECONDARY_SOURCE_GROUP) to its b, leaving g in its work, one read of each
// row's entries serving them all. Each source's sums run in its own
// entries' order, so that its r is the same whatever the group.
void Put_Secondary_Sources(const Source_Field* f, const float* model, int count, const Secondary_Source* s);

// g of count sources alone, each into its work (Put_Field_Potential; b
// unused), a group at a time: the columns of a group with the same
// conductivities share the one table the field does not hold.
void Put_Field_Potentials(const Source_Field* f, int count, const Secondary_Source* s);

// g of the source alone into work (n doubles).
void Put_Field_Potential(const Source_Field* f, const int32_t* nodes, const float* weights, int count,
                         double* work, const Field_Line* line = nullptr);

// The contact reference of the point source at node (1-based), nullptr when
// the node's source keeps the half-space reference.
const Contact_Reference* Find_Contact(const Source_Field* f, int32_t node);

// The contact reference and the layered column of an electrode off the node
// lines (its point source s, forward/source_point.h), nullptr when it has
// none.
const Contact_Reference* Find_Point_Contact(const Source_Field* f, const Point_Source* s);
const Layered_Column* Find_Point_Column(const Source_Field* f, const Point_Source* s);

// The derivative of the source of a unit current at a buried node with
// contact reference c with respect to ln(c->up / c->low) into b (n values;
// a central difference of the closed-form source). work holds n doubles.
void Put_Contact_Source_Derivative(const Source_Field* f, const Contact_Reference* c, double* b, double* work);

// ---- Products with the derivatives of a layered column's source ---------
// The Jacobian's term of a layered reference (jacobian/contact_jacobian.h)
// takes, per pair of source a and partner b, w_b^T dq_a / d ln sigma_k for
// every cell layer k, w_b the partner's unit potential. With K_ref
// symmetric and v = K_ref w_b these are
//     g_a^T dK_k w_b + v^T dg_k,
// the first from the layer parts of w_b's rows (Put_Layered_Partner_Columns), the
// second from v binned by node level and table distance around the source
// (dg_k beyond the source's zone is the tables' cubic in the logarithm of
// the distance) against the tables of the derivatives; the zone's dg_k,
// solved from the values beyond it, enters adjointly: with y = A^-1 v_Z
// (A the zone's block of K_ref), v beyond the zone loses K_(beyond, Z) y
// and the products lose y^T (dK_k g)_Z. Nothing of n x layers is formed.

// Node levels of the records below, padded to whole vectors.
int Layered_Padded_Levels(const Source_Field* f);

// The layer parts of a partner's unit potential w (n values, node order),
// by node column and level: for node column h, nzp values of the part of
// the layers above each row, then nzp of those below; 2 nzp lx ly values
// into out, every value but those of the padded levels, which the caller
// zeroes (once for a buffer used again).
// Up to LAYERED_PARTNER_GROUP partners w[b] into out[b] in one pass over
// the rows of the node columns first_column .. end_column - 1 (each
// partner's sums those of it alone). Each column's values are its own and
// lie apart from the others', so threads may each take a range of columns
// of the same partners.
constexpr int LAYERED_PARTNER_GROUP = 4;
void Put_Layered_Partner_Columns(const Source_Field* f, int count, const double* const* w, double* const* out,
                                 int64_t first_column, int64_t end_column);

// What the products of one source need of it.
struct Layered_Source {
    const Layered_Column* column = nullptr;
    int nzp = 0;
    std::vector<double> g;          // the source's g by node column and level (nzp per column)
    std::vector<int32_t> first;     // per place: first of the cubic's table distances
    std::vector<double> weight;     // per place: its four weights
    int per_node = 0;               // 0: one place per node column, 1: one per node (nzp per column)
    std::vector<int64_t> zone;      // the zone's nodes (by node column and level)
    std::vector<double> block;      // the zone's block of K_ref (zone x zone)
    std::vector<double> zone_up, zone_low;   // the layer parts of the zone's rows of K(1) g
    struct Coupling {
        int z = 0;           // zone node
        int64_t at = 0;      // node beyond the zone (by node column and level)
        double value = 0.0;  // their entry of K_ref
    };
    std::vector<Coupling> couplings;
};

// The record of column c's source (work: n doubles). 0, or 1 when the
// column has no tables' distances.
int Prepare_Layered_Source(const Source_Field* f, const Layered_Column* c, Layered_Source* s, double* work);

// The tables the products take of column c: for each cell layer k the
// derivative of the remainder's table by ln sigma_k (that of k = 0 with
// the remainder's own table added: dg_0 = -g + that table beyond the zone),
// by table distance and padded level; layers x column_table_count x nzp
// values into out. 0, or 1 when the column has no tables' distances.
int Layered_Source_Tables(const Source_Field* f, const Layered_Column* c, double* out);

// The products w_b^T dq_k of count sources (tables from
// Layered_Source_Tables, one for each) with one partner of
// Put_Layered_Partner_Columns for every cell layer k into out[a] (levels - 1 values
// each). bins holds count x column_table_count x nzp doubles. Each
// product's sums run in one fixed order, whatever the other sources.
void Layered_Source_Products(const Source_Field* f, int count, const Layered_Source* const* sources,
                             const double* const* tables, const double* partner, double* const* out, double* bins);

// ---- Long electrodes (forward/source_line.cpp) ----------------------------
// Under the singularity-free sources a long electrode is the rod of the
// analytic reference: it gives off its current uniformly along its length,
// and its potential is the mean over its length. Its source is the line's
// potential g (closed form, with the image in the surface) with the same
// treatment next to the source as a point's: the nodes of the rod's axis
// (its node column from the electrode's node to the first level at or below
// the rod's bottom) and their neighbours carry the electrode's current,
// shared along the axis as the mean over the rod weighs it, and nothing
// else. Its potential is the same weighted mean of the axis nodes (and its
// unit source, for the Jacobian, the same weights), the mean of the
// piecewise-quadratic interpolant of the node values over the rod.
//
// The mesh's rod column (cells of fixed conductivity carrying the rod's
// conductance) then plays no part: the sources already say where the current
// leaves the rod. Left in the mesh it shorts the potential along it, of the
// rod's own source and of every other one: a point electrode one spacing away
// then sees the column's current leaving mostly at its lower end and its
// sides, not the rod's (tens of per cent), and a reference carrying the
// column as well would have to follow the model's ground around each rod,
// which makes the sources depend on the model. The rod cells therefore take
// the model's conductivity in these solves (Open_Rod_Cells).

// Axis nodes of rod electrodes: at most this many (a longer rod keeps its
// column and its point source).
constexpr int ROD_NODE_MAX = 22;

// The axis nodes (1-based) of electrode k's rod and the weights of the mean
// over its length (adding up to 1); the count, 0 when k is no long electrode
// or its rod needs more than ROD_NODE_MAX nodes. line, when not null,
// receives the rod for Put_Field_Source.
int Rod_Nodes(const Forward_Mesh* m, int k, int32_t* nodes, float* weights, Field_Line* line = nullptr);

// The potential at node p (0-based) of the unit current of line.
double Line_Field_Value(const Source_Field* f, const Field_Line* line, int64_t p);

// The first electrode (1-based) whose rod needs more than ROD_NODE_MAX axis
// nodes, 0 when there is none: such a rod has no line source, and the
// singularity-free solves refuse it (its column of fixed cells would short
// the potentials of the reference).
int Rod_Beyond_Line_Sources(const Forward_Mesh* m);

// Makes the cells of every rod with line sources take the model's
// conductivity (mesh_cell_active 1) and sets m->rod_sources to 1 (0 when the
// mesh has no such rod).
void Open_Rod_Cells(Forward_Mesh* m);

// 1: the sources above hold in a closed tank as well (its reference is the
// tank's own), so the runs may choose them in tanks as elsewhere.
constexpr int SOURCE_FIELD_IN_TANKS = 1;

// Nodes next to one source: its nodes and their neighbours, at most.
constexpr int SOURCE_NEAR_MAX = 8 * 27;

// The nodes (0-based) within one node line of the count source nodes
// (1-based) into zone, SOURCE_NEAR_MAX at most; the count.
int Source_Zone(const Source_Field* f, const int32_t* nodes, int count, int64_t* zone);

// Solves the Z x Z system A x = r in place (r becomes x) by Gaussian
// elimination with partial pivoting, in real (double) or complex
// (std::complex<double>) values; A is a principal block of the mesh matrix
// around a source (Source_Zone).
template <typename T>
void Solve_Zone(T* A, T* r, int Z)
{
    for (int k = 0; k < Z; ++k) {
        int pivot = k;
        for (int a = k + 1; a < Z; ++a)
            if (std::abs(A[a * Z + k]) > std::abs(A[pivot * Z + k]))
                pivot = a;
        if (pivot != k) {
            for (int c = 0; c < Z; ++c)
                std::swap(A[k * Z + c], A[pivot * Z + c]);
            std::swap(r[k], r[pivot]);
        }
        for (int a = k + 1; a < Z; ++a) {
            const T m = A[a * Z + k] / A[k * Z + k];
            for (int c = k; c < Z; ++c)
                A[a * Z + c] -= m * A[k * Z + c];
            r[a] -= m * r[k];
        }
    }
    for (int k = Z - 1; k >= 0; --k) {
        T v = r[k];
        for (int c = k + 1; c < Z; ++c)
            v -= A[k * Z + c] * r[c];
        r[k] = v / A[k * Z + k];
    }
}
