// The three directional roughness operators Q_x, Q_y, Q_z and the product
// R = sum_d Q_d' W_d Q_d plus the diagonal damping terms.
//
// Each operator has one row per model cell of one series, in compressed rows
// (1-based row starts, model_cells + 1 of them; 1-based columns; float
// values). A non-empty row starts with the cell itself (minus the sum of the
// other entries, so a constant model has zero roughness) followed by its
// neighbours in ascending column order; every neighbour has a higher cell
// number, so each operator is upper triangular. A neighbour takes part only
// when it lies in the same sharp-boundary region as the cell.
//
// The product is formed sparse: for row i the candidates j are the columns of
// the operator rows r that hold column i. For each (i, j) the value is
//     v = sum over d (x, y, z in turn) of sum over r ascending of
//         w_r Q_d(r, i) Q_d(r, j)
// with every term formed in double precision and the running sum rounded to
// single precision after each term, so it equals term by term the dot
// product of rows i and j of the transposes (Sparse_Row_Dot_Product), without
// visiting the n^2 pairs.
#pragma once

#include <cstdint>

struct Survey_Data;
struct Inversion_Model;

// One sparse operator or its transpose, in compressed rows.
struct Sparse_Rows {
    int64_t rows = 0;
    int64_t capacity = 0;            // entries the column and value arrays hold
    int32_t* row_starts = nullptr;   // rows + 1, 1-based
    int32_t* columns = nullptr;      // 1-based
    float* values = nullptr;
};

int Alloc_Sparse_Rows(Sparse_Rows* m, int64_t rows, int64_t capacity);
void Free_Sparse_Rows(Sparse_Rows* m);

// What the operator builders need beyond the model record.
struct Filter_Geometry {
    int nx = 1, ny = 1, nl = 1;            // cells along x, y and layers
    float side_factor = 1;                 // b
    float normalisation = 1;               // diagonal-option normalisation
    int region_count = 1;                  // sharp-boundary regions (1: none)
    const int32_t* regions = nullptr;      // per cell, its region (only when region_count > 1)
    const float* fixed_region_weights = nullptr;  // per cell, used only when region_count > 1
};

// Largest row of each operator under the model's options.
int Z_Filter_Row_Limit(const Inversion_Model* model);
int Y_Filter_Row_Limit(const Inversion_Model* model);
int X_Filter_Row_Limit(const Inversion_Model* model);

// Builders; q must hold nx ny nl + 1 row starts and the row limit times the
// cells entries. 0, or 1 when q is too small (nothing past it is written).
int Build_Z_Filter(const Inversion_Model* model, const Filter_Geometry* g, float z_weight,
                   const float* cell_weights, Sparse_Rows* q);
int Build_Y_Filter(const Inversion_Model* model, const Filter_Geometry* g, float y_weight,
                   const float* cell_weights, Sparse_Rows* q);
int Build_X_Filter(const Inversion_Model* model, const Filter_Geometry* g, float x_weight,
                   const float* cell_weights, Sparse_Rows* q);

// rho(r) = sum of Q(r, col) m(col) over the row (double sum, float result).
void Operator_Times_Vector(const Sparse_Rows* q, const float* m, float* rho);
// Column form of q (rows of q' in ascending r). t must be allocated with
// q->rows rows and at least q's entry count.
void Transpose_Sparse_Rows(const Sparse_Rows* q, int64_t columns, Sparse_Rows* t);

// *sum += sum of a_i(r) b_j(r) over the r present in both rows (rows i and j,
// 1-based, of a and b, which share one pattern); each term in double, *sum
// rounded to single precision after each. Nothing when guard <= 1.
void Sparse_Row_Dot_Product(float* sum, int guard, int64_t row_j, int64_t row_i,
                            const Sparse_Rows* t, const float* values_j, const float* values_i);

// Inputs of the product for one series.
struct Filter_Product_Input {
    int64_t cells = 0;                        // rows of this series
    int64_t row_offset = 0;                   // o: rows and columns of R start at o + 1
    int storage_mode = 2;                     // botharray: <= 4 upper, >= 5 lower triangle
    int robust = 0;
    int reference_flag = 0;
    float reference_damping = 0;
    float cutoff = 0.01f;
    float reference_value = 0;                // constant reference
    const float* reference_model = nullptr;   // per cell (read_initial_model 1)
    const float* model_vector = nullptr;      // this series
    float* damping_weights = nullptr;         // per cell t(i); changed in place by the robust form
    const Sparse_Rows* q[3] = {};             // x, y, z operators
    int use[3] = {};                          // 1: the product of that direction is formed
};

// Appends the rows o+1 .. o+cells of R to the model's filter arrays at
// *counter (1-based next free position), values into `values` (of
// value_capacity entries). 0; 1 when a work array cannot be allocated or the
// filter arrays are too small (nothing past them written).
int Filter_XYZ_Product(Inversion_Model* model, const Filter_Product_Input* in, float* values,
                       int64_t value_capacity, int64_t* counter);
