// Hit codes of the data list and the side-block restriction of model blocks.
#include "jacobian/data_hits.h"

#include <algorithm>

namespace {

bool Same_Sources(const int32_t* E, const int32_t* A, const int32_t* B, int i, int j)
{
    return E[i] == E[j] && A[i] == A[j] && (E[i] != 4 || B[i] == B[j]);
}

// One axis: low side (first node), high side (last or last-but-one node).
void Restrict_Sides(int mode, int n, int d, int* lo, int* hi)
{
    switch (mode) {
    case SIDE_BLOCKS_MODERATE:
        if (*lo == 1)
            *lo = std::max(*hi - 2 * d, 1);
        if (*hi >= n - 1)
            *hi = std::min(*lo + 2 * d, n - 1);
        break;
    case SIDE_BLOCKS_SEVERE:
        if (*lo == 1)
            *lo = std::max(*hi - 2 * d + 1, 1);
        if (*hi >= n - 1)
            *hi = std::min(*lo + 2 * d - 1, n - 1);
        break;
    case SIDE_BLOCKS_TRUNCATE:
        if (d >= 3) {
            if (*lo == 1)
                *lo = std::max(*hi - d - 1, 1);
            if (*hi >= n - 1)
                *hi = std::min(*lo + d + 1, n - 1);
        } else {
            if (*lo == 1)
                *lo = std::max(*hi - d, 1);
            if (*hi >= n - 1)
                *hi = std::min(*lo + d, n - 1);
        }
        break;
    case SIDE_BLOCKS_NONE:
    case SIDE_BLOCKS_JACOBIAN_NONE:
        // The two outermost cell columns carry the boundary condition.
        if (*lo < 2)
            *lo = 3;
        if (*hi >= n - 1)
            *hi = n - 2;
        break;
    default:
        if (mode < 0) {
            Restrict_Sides(SIDE_BLOCKS_NONE, n, d, lo, hi);
            break;
        }
        // Slight, and any larger value.
        if (*lo == 1)
            *lo = std::max(*hi - 3 * d - 2, 1);
        if (*hi >= n - 1)
            *hi = std::min(*lo + 3 * d + 2, n - 1);
        break;
    }
}

}  // namespace

int Classify_Data_Hits(int n, const int32_t* E, const int32_t* A, const int32_t* B,
                       int32_t* codes)
{
    int count = 0;
    if (n < 1)
        return 0;
    bool previous = false;  // s(i - 1)
    for (int i = 0; i <= n - 2; ++i) {
        const bool s = Same_Sources(E, A, B, i, i + 1);
        if (!s) {
            codes[i] = previous ? 2 : 0;
        } else if (!previous) {
            codes[i] = 1;
        } else {
            ++count;
            if (i >= n - 3)
                codes[i] = 1;
            else
                codes[i] = Same_Sources(E, A, B, i, i + 2) && Same_Sources(E, A, B, i, i + 3)
                               ? 4
                               : 2;
        }
        previous = s;
    }
    codes[n - 1] = previous ? 2 : 0;
    return count;
}

void Restrict_Side_Block_Range(int mode, int nx, int ny, int nz, int d, int* xn1, int* xn2,
                               int* yn1, int* yn2, int* zn1, int* zn2)
{
    // Bottom first; Truncate tests it one node higher.
    switch (mode) {
    case SIDE_BLOCKS_MODERATE:
        if (*zn2 >= nz - 1)
            *zn2 = std::min(*zn1 + 3, nz - 1);
        break;
    case SIDE_BLOCKS_SEVERE:
        if (*zn2 >= nz - 1)
            *zn2 = std::min(*zn1 + 2, nz - 1);
        break;
    case SIDE_BLOCKS_TRUNCATE:
        if (*zn2 >= nz - 2)
            *zn2 = std::min(*zn1 + (d >= 3 ? 2 : 1), nz - 1);
        break;
    case SIDE_BLOCKS_NONE:
    case SIDE_BLOCKS_JACOBIAN_NONE:
        if (*zn2 >= nz - 1)
            *zn2 = nz - 2;
        break;
    default:
        if (mode < 0) {
            if (*zn2 >= nz - 1)
                *zn2 = nz - 2;
        } else if (*zn2 >= nz - 1) {
            *zn2 = std::min(*zn1 + 5, nz - 1);
        }
        break;
    }
    Restrict_Sides(mode, nx, d, xn1, xn2);
    Restrict_Sides(mode, ny, d, yn1, yn2);
}

int64_t Build_Block_Table(int m, int mode, int nx, int ny, int nz, int d, const int32_t* xn1,
                          const int32_t* xn2, const int32_t* yn1, const int32_t* yn2,
                          const int32_t* zn1, const int32_t* zn2, int cache, int32_t* table,
                          int64_t* ijk_vals)
{
    int64_t count = 0;
    for (int b = 0; b < m; ++b) {
        int x1 = xn1[b], x2 = xn2[b], y1 = yn1[b], y2 = yn2[b], z1 = zn1[b], z2 = zn2[b];
        Restrict_Side_Block_Range(mode, nx, ny, nz, d, &x1, &x2, &y1, &y2, &z1, &z2);
        if (table) {
            int32_t* row = table + 6 * static_cast<int64_t>(b);
            row[0] = x1;
            row[1] = x2;
            row[2] = y1;
            row[3] = y2;
            row[4] = z1;
            row[5] = z2;
        }
        if (cache != 0) {
            ijk_vals[b] = count;
            if (z1 < z2 && y1 < y2 && x1 < x2)
                count += 8 * static_cast<int64_t>(x2 - x1) * (y2 - y1) * (z2 - z1);
        }
    }
    return count;
}
