// The products of the conjugate-gradient solvers with a Jacobian held as
// packed sparse rows: the truncated rows (lsq/cg_truncated.h, 1-based
// positions and columns) and the kept wavelet coefficients
// (lsq/cg_wavelet.h, 0-based).
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdint>

// Row i holds the elements starts[i] - base .. starts[i + 1] - base - 1 of
// values; the column of element e is columns16[e] - base (or columns32[e] -
// base when columns16 is null).
struct Packed_Rows {
    int64_t m = 0;
    int base = 0;
    const int64_t* starts = nullptr;
    const uint16_t* columns16 = nullptr;
    const int32_t* columns32 = nullptr;
    const float* values = nullptr;
};

inline int64_t Packed_Column(const Packed_Rows* R, int64_t e)
{
    return (R->columns16 ? R->columns16[e] : R->columns32[e]) - R->base;
}

// t := J v, each row times its weight when dataconstr is 1 (rows summed in
// double); then partial[k width ..] := thread k's share of J' t, k = 0 ..
// threads - 1, accumulated in T. The caller adds the partial vectors in
// thread order, so that the sum does not depend on the scheduling. v may lie
// in partial: it is read before partial is cleared.
template <class T>
void Packed_Rows_Products(const Packed_Rows* R, int dataconstr, const float* weights, const float* v, float* t,
                          T* partial, int64_t width, int threads)
{
    const int64_t m = R->m, base = R->base;
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int64_t i = 0; i < m; ++i) {
        double sum = 0.0;
        for (int64_t e = R->starts[i] - base; e < R->starts[i + 1] - base; ++e)
            sum += static_cast<double>(R->values[e]) * v[Packed_Column(R, e)];
        t[i] = static_cast<float>(sum);
        if (dataconstr == 1 && weights != nullptr)
            t[i] = t[i] * weights[i];
    }
    std::fill(partial, partial + static_cast<int64_t>(threads) * width, T(0));
#pragma omp parallel num_threads(threads)
    {
        T* mine = partial + static_cast<int64_t>(omp_get_thread_num()) * width;
#pragma omp for schedule(static)
        for (int64_t i = 0; i < m; ++i)
            for (int64_t e = R->starts[i] - base; e < R->starts[i + 1] - base; ++e)
                mine[Packed_Column(R, e)] += static_cast<T>(R->values[e]) * static_cast<T>(t[i]);
    }
}
