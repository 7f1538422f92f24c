// Layered references of surface electrodes (forward/source_layered.cpp).
//
// A surface electrode's source may take as its reference the layered ground
// of the model cells under it: per cell layer, the geometric mean of the
// cells around the electrode's node column in that layer and of those within
// twice the layer's depth of it, the last layer extended downwards. g is then the potential of a point current on the
// surface of that layered ground, the half-space part of its first layer in
// closed form and the rest (smooth, finite at the source) a Hankel transform
// of the layered recursion, tabulated per distinct column by node level and
// logarithm of the distance. The source is q = K_ref g with K_ref the mesh
// matrix of the layered reference (each entry the sum of its two cell
// layers' parts at their conductivities). A ground equal to the reference
// gives u = g at every node: a laterally uniform ground is solved without
// the mesh's error, a varying one with the mesh's error of the secondary
// field of its lateral changes only.
#pragma once

#include <complex>
#include <cstdint>

struct Forward_Mesh;
struct Run_Report;
struct Source_Field;

struct Field_Point;
struct Point_Source;

struct Layered_Column {
    int64_t node = 0;       // 0-based source node (on the surface), -1 at a point
    int table = -1;         // its table among Source_Field::column_table, -1: a uniform column
    const double* sigma = nullptr;  // conductivity of each cell layer (levels - 1 values)
    const Point_Source* point = nullptr;  // an electrode off the node lines (node -1)
    // Its table (levels x column_table_count) when the field holds none
    // (Source_Field::tables_deferred): formed for the one source that takes it.
    const double* values = nullptr;
};

// The layered columns of the surface point electrodes of m (the cells of
// sigma) in f, with the parts of K(1) of each row's cell layer above (f->up).
// 0 (also when no column applies), 1 after a message (memory) in report.
// defer_tables 1 leaves the tables unmade (Source_Field::tables_deferred):
// each source forms its column's table as it is put (Layered_Column_Table).
int Build_Layered_Columns(Source_Field* f, const Forward_Mesh* m, int fem, const float* sigma, Run_Report* report,
                          int defer_tables = 0);

// The table of column c (the remainder by node level and table distance,
// levels x column_table_count values) into out, as the field's own tables
// hold it. 0, or 1 when the field has no tables' distances.
int Layered_Column_Table(const Source_Field* f, const Layered_Column* c, double* out);
void Release_Layered_Columns(Source_Field* f);

// The column of the point source at node (1-based), nullptr when it has none.
const Layered_Column* Find_Layered_Column(const Source_Field* f, int32_t node);

// The potential at node p (0-based) of a unit current at the column's node.
double Layered_Column_Value(const Source_Field* f, const Layered_Column* c, int64_t p);

// The reference entry e of a row of node level `level` (1-based) under the
// column's conductivities.
double Layered_Column_Entry(const Source_Field* f, const Layered_Column* c, int level, int64_t e);

// The place of node p in the column's tables: the first of the four table
// distances of its cubic in the logarithm of the distance and their weights
// w; returns the half-space potential of the first layer at unit
// conductivity (0 at the column's node).
double Layered_Column_Place(const Source_Field* f, const Layered_Column* c, int64_t p, int* first, double w[4]);

// weight times Layered_Column_Value at every node into g (n values, 0 at
// the column's node), one place in the tables per node column; for fields
// whose node columns are vertical (Source_Field::columns_vertical).
void Layered_Column_Values(const Source_Field* f, const Layered_Column* c, double weight, double* g);

// The derivatives of the column's potentials by the logarithm of each cell
// layer's conductivity: the remainder's tables differentiated (the recursion
// differentiated forward, then the same filter), (levels - 1) x levels x
// column_table_count values into out, layer by layer. 0, or 1 when the field
// has no tables' distances.
int Layered_Column_Derivative_Table(const Source_Field* f, const Layered_Column* c, double* out);

// The mesh cells (0-based, in the order of the mesh's conductivities) whose
// geometric mean is the column's cell layer k (0-based), and their areas,
// the weights of that mean; cells and areas hold (lx - 1) (ly - 1). The count.
int Layered_Column_Cells(const Source_Field* f, const Layered_Column* c, int k, int64_t* cells, double* areas);

// The potential of a unit current on the surface of a layered ground (n
// layers, conductivities sigma, thicknesses thick of the first n - 1) at
// horizontal distance r and depth z, less the half-space of the first layer:
// the Hankel transform of the recursion by a linear filter (for checks).
double Layered_Remainder(const double* sigma, const double* thick, int n, double r, double z);

// The same for complex conductivities (a chargeable layered ground): the
// recursion in complex arithmetic under the same filter.
std::complex<double> Layered_Remainder_cmplx(const std::complex<double>* sigma, const double* thick, int n, double r,
                                             double z);

// The table of the remainder of a chargeable layered ground (complex
// conductivities sigma of the field's levels - 1 cell layers) on the
// field's table distances: levels x column_table_count values into out, laid
// out as one table of Source_Field::column_table. 0, or 1 when the field has
// no tables' distances.
int Layered_Table_cmplx(const Source_Field* f, const std::complex<double>* sigma, std::complex<double>* out);

// Splits K(1) into the parts of each row's two cell layers (f->up: the part
// of the layer above the row's node level). 0, or 1 after a message.
int Build_Layer_Split(Source_Field* f, const Forward_Mesh* m, int fem, Run_Report* report);

// ---- Columns at the points of electrodes off the node lines --------------
// A surface electrode whose current is spread over the nodes around it
// (forward/source_point.h) takes the column of its own point: the cells of
// each layer's footprint are those holding the point and those whose
// centres lie within the reach of it, and g is the potential of a current
// at the point (the tables are those of every column).

// The cells of cell layer k (0-based) of the column at point s and their
// areas, as Layered_Column_Cells; the count.
int Layered_Point_Cells(const Source_Field* f, const Field_Point* s, int k, int64_t* cells, double* areas);

// The place of node p in the tables of the column at point s, as
// Layered_Column_Place.
double Layered_Point_Place(const Source_Field* f, const Field_Point* s, int64_t p, int* first, double w[4]);

// The potential at node p (0-based) of a unit current at the point of the
// column c (c->point set).
double Layered_Point_Value(const Source_Field* f, const Layered_Column* c, int64_t p);
