// Layered references of the complex (IP) model's electrode sources.
//
// In a chargeable ground the cell conductivities are complex, and so is the
// ground under each surface electrode: per cell layer, the area-weighted
// geometric mean (in complex arithmetic) of the same cells as the real
// layered column's (forward/source_layered.h). g* is the potential of a
// point current on the surface of that complex layered ground: the
// half-space part of its first layer in closed form, divided by the layer's
// complex conductivity, and the remainder the layered transform in complex
// arithmetic, tabulated on the real columns' distances. The source is
// q* = K_ref* g* with K_ref* the mesh matrix of the complex layered
// reference (each entry the sum of its two cell layers' parts at their
// complex conductivities), and next to the source g* gives way to the values
// that make the rows there carry the electrode's current alone, as for the
// real sources. Each source is solved for its secondary potential,
// K* s* = q* - K* g*, u* = g* + s*: a ground equal to the reference has
// s* = 0, and a uniform or layered chargeable ground is solved without the
// mesh's error of the source's singularity, in the imaginary part as in the
// real one. A real discretisation factor (the unit source's correction)
// cannot do that: it cancels in the apparent IP.
//
// Every electrode is solved, and each pair keeps the mean of its two ways,
// as with the real singularity-free sources. A source without a layered
// column (a buried electrode, a far electrode) takes the real
// singularity-free source of source_field.h, solved in full by the complex
// matrix: a uniform chargeable ground still gives it g / sigma*.
//
// With a Jacobian the unit current of every electrode is solved too, and
// the node files hold u* + w* and u* - w* (w* the potentials of the unit
// current), from which the complex Jacobian follows these sources
// (jacobian/complex_source_terms.h). Surveys in water or in a closed tank,
// with long electrodes, a shore or electrodes that move with the mesh keep
// the unit source and its correction (Forward_Model_Complex chooses).
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

struct Forward_Model_Data;
struct Layered_Column;
struct Source_Field;
struct Sparse_Solver_Data;

// Nodes of one electrode's source or read.
constexpr int COMPLEX_SOURCE_NODE_MAX = 64;

struct Complex_Electrode_Nodes {
    int count = 0;
    int32_t nodes[COMPLEX_SOURCE_NODE_MAX] = {};   // 1-based
    float weights[COMPLEX_SOURCE_NODE_MAX] = {};
};

// What the complex loop takes of the electrodes: per electrode k (at k - 1)
// the nodes of its source and those its potential is read at, the two far
// electrodes (count 0: absent) and the electrodes to solve, ascending.
struct Complex_Loop_Nodes {
    std::vector<Complex_Electrode_Nodes> source, read;
    Complex_Electrode_Nodes far[2];
    std::vector<int32_t> list;
};

// The complex layered columns beside the real ones of a field: per column
// of the field its cell layers' complex conductivities and its table (-1:
// a uniform column), and the tables (levels x column_table_count each).
struct Complex_Layered_Columns {
    std::vector<std::complex<double>> sigma;
    std::vector<int> table;
    std::vector<std::complex<double>> tables;
};

// The complex columns of the field's layered columns from the complex mesh
// conductivities re + i im (mesh-cell arrays). 0, or 1 when a column has
// no complex mean (a conductivity not positive in its real part).
int Build_Complex_Layered_Columns(Complex_Layered_Columns* c, const Source_Field* f, const float* re,
                                  const float* im);

// The layered column of the source whose current enters by nodes (count of
// them), the choice of the real sources; nullptr when it has none.
const Layered_Column* Source_Layered_Column(const Source_Field* f, const int32_t* nodes, int count);

// g* of the source of column `column` (its current by nodes and weights)
// into g (n values), its values next to the source those that make the rows
// there carry the current under K_ref*.
void Complex_Layered_Potential(const Source_Field* f, const Complex_Layered_Columns* c, const Layered_Column* column,
                               const int32_t* nodes, const float* weights, int count, std::complex<double>* g);

// The secondary source (K_ref* - K*) g* of column `column` added to b (n
// float pairs), K* beside the field's rows in model_re and model_im
// (Model_Matrix_Entries of each part).
void Put_Complex_Secondary_Source(const Source_Field* f, const Complex_Layered_Columns* c,
                                  const Layered_Column* column, const float* model_re, const float* model_im,
                                  const std::complex<double>* g, float* b);

// The source q* = K_ref* g* of column `column` (n values) from its g*
// (Complex_Layered_Potential), in double precision.
void Complex_Reference_Source(const Source_Field* f, const Complex_Layered_Columns* c, const Layered_Column* column,
                              const std::complex<double>* g, std::complex<double>* q);

// The columns c with cell layer k (0-based) of column `column` multiplied
// by factor into out: its table made for the changed layers, the other
// columns of out unusable (out serves that column alone). table (when not
// null) is that table, made before for the same layers (Layered_Table_cmplx
// of the changed layers). 0, or 1 when the field has no tables' distances or
// k is not a layer.
int Shift_Complex_Layer(const Source_Field* f, const Complex_Layered_Columns* c, const Layered_Column* column,
                        int k, double factor, Complex_Layered_Columns* out,
                        const std::complex<double>* table = nullptr);

// The electrode loop of a complex system under the layered references: the
// solves of every listed electrode and of the far electrodes, the means of
// both ways of each pair to v_file.tmp (real parts) and v_file_i.tmp
// (imaginary parts) in the layout of the unit-source loop. With
// want_jacobian also the unit current of every electrode and far electrode
// (put as its potential is read), and the node files of the paired
// Jacobian: u + w in potentials_nodes.bin and potentials_nodes_i.bin, u - w
// in the same files' ".minus" twins (fd->minus_nodes_path the real one),
// each electrode at fd->node_offsets; fd->paired_node_files is then 1.
// 0, or 1 after a message.
int Complex_Layered_Loop(Sparse_Solver_Data* s, Forward_Model_Data* fd, const Source_Field* field,
                         const Complex_Loop_Nodes* nodes, int want_jacobian = 0);
