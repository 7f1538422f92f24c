// The Daubechies-4 wavelet transform and the wavelet order (jacobian/wavelet.h).
#include "jacobian/wavelet.h"

#include <cstring>

#include "shell/alloc.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"

namespace {

// The orthonormal D4 scaling filter; the detail filter is C3, -C2, C1, -C0.
constexpr double C0 = 0.4829629131445341;
constexpr double C1 = 0.8365163037378077;
constexpr double C2 = 0.2241438680420134;
constexpr double C3 = -0.12940952255126034;

// One level of the transform on the first m values, m even: the smooth values go to the lower half
// and the details to the upper half. The detail filter sums to zero, so a constant run c gives
// details of 0 and smooth values of c times the square root of 2, up to rounding. The result is
// built in w because later pairs still need the old x.
void Forward_Step(float* x, int64_t m, float* w)
{
    const int64_t h = m / 2;
    for (int64_t i = 0; i < h; ++i) {
        // The last pair wraps around to the start (periodic boundary).
        const double a0 = x[2 * i], a1 = x[2 * i + 1];
        const double a2 = i < h - 1 ? x[2 * i + 2] : x[0];
        const double a3 = i < h - 1 ? x[2 * i + 3] : x[1];
        w[i] = static_cast<float>(C0 * a0 + C1 * a1 + C2 * a2 + C3 * a3);
        w[h + i] = static_cast<float>(C3 * a0 - C2 * a1 + C1 * a2 - C0 * a3);
    }
    std::memcpy(x, w, sizeof(float) * static_cast<size_t>(m));
}

// Applies the transpose of Forward_Step, which is its inverse because the filters are orthonormal.
// x holds h smooth values, then h details.
void Inverse_Step(float* x, int64_t m, float* y)
{
    const int64_t h = m / 2;
    // The first two outputs also depend on the last smooth and detail values, matching the wrap of
    // the last pair in Forward_Step.
    y[0] = static_cast<float>(C2 * x[h - 1] + C1 * x[m - 1] + C0 * x[0] + C3 * x[h]);
    y[1] = static_cast<float>(C3 * x[h - 1] - C0 * x[m - 1] + C1 * x[0] - C2 * x[h]);
    for (int64_t i = 0; i + 1 < h; ++i) {
        y[2 * i + 2] = static_cast<float>(C2 * x[i] + C1 * x[h + i] + C0 * x[i + 1] + C3 * x[h + i + 1]);
        y[2 * i + 3] = static_cast<float>(C3 * x[i] - C0 * x[h + i] + C1 * x[i + 1] - C2 * x[h + i + 1]);
    }
    std::memcpy(x, y, sizeof(float) * static_cast<size_t>(m));
}

}  // namespace

// The smallest power of two not below n, but at least 2: 0, 1 and 2 give 2, 5 gives 8 and 8 stays
// 8.
int32_t Next_Power_Of_Two(uint32_t n)
{
    int64_t p = 2;
    while (p < n)
        p *= 2;
    return static_cast<int32_t>(p);
}

// Cells lie between lines, so each direction has one cell fewer than lines. The cell counts stored
// here are what Set_Wavelet_Ordering later uses.
int32_t Set_Wavelet_Length(Inversion_Model* model, int x_lines, int y_lines)
{
    model->wavelet_cells_x = x_lines - 1;
    model->wavelet_cells_y = y_lines - 1;
    model->wavelet_layers = model->nlevels;
    model->wavelet_size = Next_Power_Of_Two(static_cast<uint32_t>(model->nmodel_blocks > 0 ? model->nmodel_blocks : 0));
    return model->wavelet_size;
}

int Allocate_Wavelet_Buffers(Inversion_Model* model, int64_t rows, int, Run_Report* report)
{
    // Old buffers are released first, so the call can be repeated after the model or the number of
    // rows changes.
    Free_Wavelet_Buffers(model);
    // The same formula as in Set_Wavelet_Length, so the index array holds all wavelet_size entries
    // that the ordering writes.
    const int64_t L = Next_Power_Of_Two(static_cast<uint32_t>(model->nmodel_blocks > 0 ? model->nmodel_blocks : 0));
    model->wavelet_size = static_cast<int32_t>(L);
    const int64_t starts = 4 * (rows > 0 ? rows : 0) + 4;
    if (Alloc_Array(&model->wavelet_index, L + 2) != 0 || Alloc_Array(&model->compressed_row_starts, starts) != 0) {
        // Either allocation may have succeeded, so both are released and the capacity returns to
        // 0.
        Free_Wavelet_Buffers(model);
        Report_Allocation(report, "the wavelet ordering and the compressed row starts",
                                  static_cast<size_t>(4 * (L + 2) + 8 * starts));
        return 1;
    }
    model->compressed_row_capacity = starts;
    return 0;
}

void Free_Wavelet_Buffers(Inversion_Model* model)
{
    Free_Array(&model->wavelet_index);
    Free_Array(&model->compressed_row_starts);
    model->compressed_row_capacity = 0;
}

// Lays a back-and-forth path through the cells so that neighbours in the vector are neighbours in
// the model. For nx = 3, ny = 2 and nl = 2 the order is 0 1 2 5 4 3, then 9 10 11 8 7 6.
void Set_Wavelet_Order_Index(int nx, int ny, int nl, int N, int L, int32_t* index)
{
    int64_t p = 0;
    int dx = 1, dy = 1;
    // A model that is not a full block of nx x ny x nl cells keeps its own
    // cell order.
    if (static_cast<int64_t>(nx) * ny * nl != N)
        nl = 0;
    for (; p < N && nl == 0; ++p)
        index[p] = static_cast<int32_t>(p);
    for (int l = 0; l < nl; ++l) {
        const int64_t base = static_cast<int64_t>(l) * nx * ny;
        for (int k = 0; k < ny; ++k) {
            const int y = dy > 0 ? k : ny - 1 - k;
            for (int j = 0; j < nx; ++j) {
                const int x = dx > 0 ? j : nx - 1 - j;
                if (p < N)
                    index[p] = static_cast<int32_t>(base + static_cast<int64_t>(y) * nx + x);
                ++p;
            }
            // The direction carries over from one layer to the next without a reset. With dy
            // turned as well, each layer starts directly below the cell where the last one ended,
            // here 3 to 9.
            dx = -dx;
        }
        dy = -dy;
    }
    // Padding places map to themselves, which makes index a permutation of all L places, as
    // Wavelet_To_Model_Order needs.
    for (int64_t q = N; q < L; ++q)
        index[q] = static_cast<int32_t>(q);
}

void Set_Wavelet_Ordering(Inversion_Model* model)
{
    if (model->wavelet_index == nullptr)
        return;
    Set_Wavelet_Order_Index(model->wavelet_cells_x, model->wavelet_cells_y, model->wavelet_layers,
                            model->nmodel_blocks, model->wavelet_size, model->wavelet_index);
}

// Transforms v in place; n should be a power of two so that both directions visit the same
// lengths. Direction 1 is forward and any other value inverse. A given work array needs n values;
// without one, a failed allocation returns 1 with v unchanged.
int Wavelet_Transform(float* v, int64_t n, int direction, float* work)
{
    if (n < 4)
        return 0;
    float* own = nullptr;
    if (work == nullptr) {
        if (Alloc_Array(&own, n + 1) != 0)
            return 1;
        work = own;
    }
    // Forward, each level works on the smooth half of the one before, and the inverse climbs back
    // in the opposite order: for n = 8 the lengths are 8, 4 and then 4, 8.
    if (direction == 1)
        for (int64_t m = n; m >= 4; m /= 2)
            Forward_Step(v, m, work);
    else
        for (int64_t m = 4; m <= n; m *= 2)
            Inverse_Step(v, m, work);
    Free_Array(&own);
    return 0;
}

// Gathers the cells along the path and fills the tail by halving the last value, which avoids a
// jump at N: a last value of 8 is followed by 4, 2, 1.
void Model_To_Wavelet_Order(const int32_t* index, int N, int L, float* v, float* work)
{
    for (int p = 0; p < N; ++p)
        work[p] = v[index[p]];
    for (int p = N; p < L; ++p)
        work[p] = (p == 0 ? 0.0f : work[p - 1]) * 0.5f;
    std::memcpy(v, work, sizeof(float) * static_cast<size_t>(L));
}

// Scatters where Model_To_Wavelet_Order gathers, so it restores the cell order. The padding
// remains in places N to L - 1.
void Wavelet_To_Model_Order(const int32_t* index, int L, float* v, float* work)
{
    for (int p = 0; p < L; ++p)
        work[index[p]] = v[p];
    std::memcpy(v, work, sizeof(float) * static_cast<size_t>(L));
}

void Pad_Row_For_Wavelet(const int32_t* index, int N, int L, float* r, float* work)
{
    for (int p = 0; p < N; ++p)
        work[p] = r[index[p]];
    const int P = L - N;
    const double g = N > 0 ? work[N - 1] : 0.0;
    // The tail falls linearly to exactly 0 at the end, where the transform wraps to the start. For
    // N = 5 and L = 8 it is 2/3, 1/3 and 0 of the last value; with N = L the loop does not run, so
    // P = 0 never divides.
    for (int k = 0; k < P; ++k)
        work[N + k] = static_cast<float>(g * (P - 1 - k) / P);
    std::memcpy(r, work, sizeof(float) * static_cast<size_t>(L));
}
