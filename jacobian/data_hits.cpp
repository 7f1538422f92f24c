// Hit codes of the data list and the side-block restriction of model blocks.
#include "jacobian/data_hits.h"

#include <algorithm>

namespace {

bool Same_Sources(const int32_t* E, const int32_t* A, const int32_t* B, int i, int j)
{
    // B counts only when E is 4; for other values of E, two data that differ in B alone still
    // match.
    return E[i] == E[j] && A[i] == A[j] && (E[i] != 4 || B[i] == B[j]);
}

// One axis: low side (first node), high side (last or last-but-one node).
void Restrict_Sides(int mode, int n, int d, int* lo, int* hi)
{
    // A side moves only if it touches the mesh edge, and the low side goes first because the high
    // side is then measured from it. With n = 50, d = 4 and a block from 1 to 20, Moderate moves
    // the low side to 12, Severe to 13, Truncate to 15 and Slight to 6.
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

// Marks each datum by its place in a run of equal sources: 0 for a lone datum, 1 for the first of
// a run, 2 for the last. The return value counts the data with a match on both sides. Five data
// with equal sources get 1, 4, 1, 1, 2 and return 3.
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
            // The test at i + 3 would read past the list from here on, so these inner data get 1
            // without it.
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

// Vertically only the bottom node moves, measured from the unchanged top. With nz = 20 and nodes
// 15 to 19, Moderate gives 18 and Severe 17; Truncate gives 17, or 16 when d is below 3.
void Restrict_Side_Block_Range(const Side_Block_Mesh* mesh, Block_Bounds* bounds)
{
    const int mode = mesh->mode, nx = mesh->nx, ny = mesh->ny, nz = mesh->nz, d = mesh->d;
    // Bottom first; Truncate tests it one node higher.
    switch (mode) {
    case SIDE_BLOCKS_MODERATE:
        if (bounds->zn2 >= nz - 1)
            bounds->zn2 = std::min(bounds->zn1 + 3, nz - 1);
        break;
    case SIDE_BLOCKS_SEVERE:
        if (bounds->zn2 >= nz - 1)
            bounds->zn2 = std::min(bounds->zn1 + 2, nz - 1);
        break;
    case SIDE_BLOCKS_TRUNCATE:
        if (bounds->zn2 >= nz - 2)
            bounds->zn2 = std::min(bounds->zn1 + (d >= 3 ? 2 : 1), nz - 1);
        break;
    case SIDE_BLOCKS_NONE:
    case SIDE_BLOCKS_JACOBIAN_NONE:
        if (bounds->zn2 >= nz - 1)
            bounds->zn2 = nz - 2;
        break;
    default:
        if (mode < 0) {
            if (bounds->zn2 >= nz - 1)
                bounds->zn2 = nz - 2;
        } else if (bounds->zn2 >= nz - 1) {
            bounds->zn2 = std::min(bounds->zn1 + 5, nz - 1);
        }
        break;
    }
    Restrict_Sides(mode, nx, d, &bounds->xn1, &bounds->xn2);
    Restrict_Sides(mode, ny, d, &bounds->yn1, &bounds->yn2);
}

int64_t Build_Block_Table(const Block_Table_Request* q)
{
    int64_t count = 0;
    for (int b = 0; b < q->m; ++b) {
        Block_Bounds box;
        box.xn1 = q->xn1[b];
        box.xn2 = q->xn2[b];
        box.yn1 = q->yn1[b];
        box.yn2 = q->yn2[b];
        box.zn1 = q->zn1[b];
        box.zn2 = q->zn2[b];
        Restrict_Side_Block_Range(&q->mesh, &box);
        const int x1 = box.xn1, x2 = box.xn2, y1 = box.yn1, y2 = box.yn2, z1 = box.zn1, z2 = box.zn2;
        // The table is optional and takes the restricted nodes, six per block in block order; the
        // request's own node arrays are not written.
        if (q->table) {
            int32_t* row = q->table + 6 * static_cast<int64_t>(b);
            row[0] = x1;
            row[1] = x2;
            row[2] = y1;
            row[3] = y2;
            row[4] = z1;
            row[5] = z2;
        }
        if (q->cache != 0) {
            q->ijk_vals[b] = count;
            // Each cell takes 8 values, so 2 x 2 x 1 cells advance the offset by 32. Restriction
            // can leave a range empty, such as 3 to 2; that block adds nothing and shares its
            // offset with the next.
            if (z1 < z2 && y1 < y2 && x1 < x2)
                count += 8 * static_cast<int64_t>(x2 - x1) * (y2 - y1) * (z2 - z1);
        }
    }
    return count;
}
