// The derivative rows of the complex Jacobian: the complex kernels, the
// drivers by data values and by electrode pairs, and the reconstruction of
// data rows from pair rows (jacobian/complex_jacobian.h).
#include <emmintrin.h>
#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "jacobian/complex_jacobian.h"
#include "jacobian/data_hits.h"
#include "jacobian/jacobian_by_data.h"
#include "jacobian/jacobian_files.h"
#include "jacobian/sensitivity_kernel.h"
#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/error_boxes.h"
#include "shell/inversion_model.h"
#include "shell/sorting.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/thread_count.h"

namespace {

// The geometry of the resistivity kernels with the two parts of the fields,
// the product caches and the row buffers.
struct Complex_Kernel {
    Sensitivity_Kernel_Inputs g;  // mesh, block boxes, cells, coefficients
    // Nonzero selects the finite-element branch in each step below: products from stored element
    // coefficients, block boxes from FEM_Restricted_Block and a final scale of -1 instead of -1/4.
    int fem = 0;
    // ur and ui hold one value per node, the real and imaginary source field. wr and wi hold the
    // receiver field, with the G values of a node side by side when G receivers are summed
    // together, so their layout has to match the G of the call. The pointers are borrowed, and
    // each thread puts its own into its copy of the struct.
    const float *ur = nullptr, *ui = nullptr, *wr = nullptr, *wi = nullptr;
    // Null when the pass keeps no products; Complex_Block_Sums then passes null on, and the
    // products are computed for each sum.
    double *cp_re = nullptr, *cp_im = nullptr;
    // The row buffers of the two parts, filled at the same index in both. Threads share them and
    // write to different places.
    float *g_re = nullptr, *g_im = nullptr;
};

// FDF_Cell_Products of both parts of the field at once, s's in the low
// half of the processor's vectors of two doubles and t's in the high: each
// value by the same operations in the same order as there.
void FDF_Cell_Products_Two(double dx, double dy, double dz, const double s[8], const double t[8], double q[8],
                           double r[8])
{
    // Couplings along x, y and z: face area over cell length. For dx = 2, dy = dz = 1 they are k =
    // 0.5, l = 2, m = 2, and the diagonal is 4.5. A constant field then gives 4.5 - 0.5 - 2 - 2 =
    // 0 at each corner, as no current flows.
    const double k = dy * dz / dx, l = dx * dz / dy, m = dx * dy / dz;
    // The diagonal is added as m + k + l. Another order could round differently and break the
    // agreement with FDF_Cell_Products.
    const __m128d K = _mm_set1_pd(k), L = _mm_set1_pd(l), M = _mm_set1_pd(m), N = _mm_set1_pd(m + k + l);
    __m128d v[8];
    for (int a = 0; a < 8; ++a)
        v[a] = _mm_set_pd(t[a], s[a]);
    // N v[a] - A v[b] - B v[c] - C v[d], left to right.
    auto row = [&](int a, __m128d A, int b, __m128d B, int c, __m128d C, int d) {
        // The nesting fixes the order of the subtractions. Regrouping the three neighbour terms
        // would change the last bits of the result.
        return _mm_sub_pd(_mm_sub_pd(_mm_sub_pd(_mm_mul_pd(N, v[a]), _mm_mul_pd(A, v[b])), _mm_mul_pd(B, v[c])),
                          _mm_mul_pd(C, v[d]));
    };
    // Corner numbers are bit patterns: bit 0 is a step in x, bit 1 in y and bit 2 in z. So corner
    // 0 couples to 1 through K, to 2 through L and to 4 through M. The neighbours of a corner are
    // subtracted by rising number, which is why the order of K, L and M differs from row to row.
    const __m128d p[8] = {row(0, K, 1, L, 2, M, 4), row(1, K, 0, L, 3, M, 5), row(2, L, 0, K, 3, M, 6),
                          row(3, L, 1, K, 2, M, 7), row(4, M, 0, K, 5, L, 6), row(5, M, 1, K, 4, L, 7),
                          row(6, M, 2, L, 4, K, 7), row(7, M, 3, L, 5, K, 6)};
    for (int a = 0; a < 8; ++a) {
        // The low half came from s and so goes to q; the high half came from t and goes to r.
        _mm_storel_pd(q + a, p[a]);
        _mm_storeh_pd(r + a, p[a]);
    }
}

// The products of the real and imaginary source field of one mesh cell.
void Cell_Products(const Complex_Kernel* k, int x, int y, int z, const int64_t c[8], int mask,
                   double q[8], double r[8])
{
    // Forms q* = q + i r = k u* for the cell whose corners have the node numbers c. The cell
    // matrix is real, so the two parts of the field go through it separately and mix only later,
    // in Add_Complex_Cell.
    const Sensitivity_Kernel_Inputs* in = &k->g;
    double s[8], t[8];
    for (int a = 0; a < 8; ++a) {
        // The fields are stored as floats and widened here, so the products and sums run in double
        // precision.
        s[a] = k->ur[c[a]];
        t[a] = k->ui[c[a]];
    }
    if (k->fem) {
        // A cell left out by the mask still gets defined products, because Complex_Block_Sums
        // hands them to the product cache before it tests the mask.
        if (mask != 1) {
            for (int a = 0; a < 8; ++a)
                q[a] = r[a] = 0;
            return;
        }
        // Each cell owns 32 consecutive coefficients, the count that Load_Coefficients reads per
        // cell. The mesh has one cell fewer than nodes along each axis, hence the nx - 1, ny - 1
        // and nz - 1.
        const float* e = in->coefficients +
                         Element_Coefficient_Index(32, x, y, z, in->nx - 1, in->ny - 1, in->nz - 1);
        // The same coefficients serve both parts of the field.
        FEM_Cell_Products(e, s, q);
        FEM_Cell_Products(e, t, r);
    } else {
        // Cell x takes its width from entry x - 1, so the boxes of this branch have to start at 1
        // or above. The mask is not looked at here; the caller skips the sum of a masked cell.
        FDF_Cell_Products_Two(in->wx[x - 1], in->wy[y - 1], in->wz[z - 1], s, t, q, r);
    }
}

// The receiver sums of one mesh cell: w*' q* over its corners, added to the
// block's sums, for G receivers (their values side by side at G c + g; 1
// receiver, or the four of code 4, or the up to eight of a group of data
// that share their source), taken two at a time in the processor's vectors
// of two doubles. Each receiver's sum is formed by the same operations in
// the same order whatever G is, so a datum's row does not depend on the
// receivers it was summed beside.
template <int G>
[[gnu::always_inline]] inline void Add_Complex_Cell(const Complex_Kernel* k, const int64_t c[8], const double q[8],
                                                    const double r[8], double re[G], double im[G])
{
    // Four receivers fill one float vector per node, so a corner's values come in with a single
    // load of each part.
    if constexpr (G == 4) {
        __m128d sr0 = _mm_setzero_pd(), sr1 = _mm_setzero_pd(), si0 = _mm_setzero_pd(), si1 = _mm_setzero_pd();
        for (int a = 0; a < 8; ++a) {
            const __m128 fr = _mm_loadu_ps(k->wr + 4 * c[a]);
            const __m128 fi = _mm_loadu_ps(k->wi + 4 * c[a]);
            // Only the lower two floats of a vector are widened to doubles, so the upper two are
            // first moved down. Index 0 then stands for receivers 0 and 1, index 1 for receivers 2
            // and 3.
            const __m128d wr0 = _mm_cvtps_pd(fr), wr1 = _mm_cvtps_pd(_mm_movehl_ps(fr, fr));
            const __m128d wi0 = _mm_cvtps_pd(fi), wi1 = _mm_cvtps_pd(_mm_movehl_ps(fi, fi));
            const __m128d qa = _mm_set1_pd(q[a]), ra = _mm_set1_pd(r[a]);
            // The complex product (wr + i wi)(q + i r), without conjugation: the real part is q wr
            // - r wi, the imaginary part q wi + r wr. For w = 1 + 2i and q* = 3 + 4i that is 3 - 8
            // = -5 and 6 + 4 = 10.
            sr0 = _mm_add_pd(sr0, _mm_sub_pd(_mm_mul_pd(qa, wr0), _mm_mul_pd(ra, wi0)));
            sr1 = _mm_add_pd(sr1, _mm_sub_pd(_mm_mul_pd(qa, wr1), _mm_mul_pd(ra, wi1)));
            si0 = _mm_add_pd(si0, _mm_add_pd(_mm_mul_pd(qa, wi0), _mm_mul_pd(ra, wr0)));
            si1 = _mm_add_pd(si1, _mm_add_pd(_mm_mul_pd(qa, wi1), _mm_mul_pd(ra, wr1)));
        }
        // The eight corners are summed by themselves first and then added to the block's sum. All
        // three branches do it in these two steps; adding corners straight to re and im would
        // round differently and make a row depend on its group.
        double sr[4], si[4];
        _mm_storeu_pd(sr, sr0);
        _mm_storeu_pd(sr + 2, sr1);
        _mm_storeu_pd(si, si0);
        _mm_storeu_pd(si + 2, si1);
        for (int g = 0; g < 4; ++g) {
            re[g] += sr[g];
            im[g] += si[g];
        }
    } else if constexpr (G == 1) {
        // The scalar form of the same sums, in the same corner order as the vector branches.
        double sr = 0, si = 0;
        for (int a = 0; a < 8; ++a) {
            const double wr = k->wr[c[a]], wi = k->wi[c[a]];
            sr += q[a] * wr - r[a] * wi;
            si += q[a] * wi + r[a] * wr;
        }
        re[0] += sr;
        im[0] += si;
    } else {
        // For G = 5 there are two pairs, receivers 0 to 3, and receiver 4 goes through the scalar
        // sums lr and li. For G = 2 there is one pair and no scalar part.
        constexpr int P = G / 2;   // pairs of receivers; an odd last one alone
        __m128d sr[P], si[P];
#pragma GCC unroll 4
        for (int p = 0; p < P; ++p)
            sr[p] = si[p] = _mm_setzero_pd();
        double lr = 0, li = 0;
        for (int a = 0; a < 8; ++a) {
            // Start of the corner's G values, in the interleaved layout that
            // Complex_Rows_On_Threads writes into its group vectors.
            const float* fr = k->wr + G * c[a];
            const float* fi = k->wi + G * c[a];
            const __m128d qa = _mm_set1_pd(q[a]), ra = _mm_set1_pd(r[a]);
#pragma GCC unroll 4
            for (int p = 0; p < P; ++p) {
                // Loads exactly the eight bytes of two floats. A full vector load would run into
                // the values of the next node, or past them at the end of the array.
                const __m128d wr =
                    _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(fr + 2 * p))));
                const __m128d wi =
                    _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(fi + 2 * p))));
                sr[p] = _mm_add_pd(sr[p], _mm_sub_pd(_mm_mul_pd(qa, wr), _mm_mul_pd(ra, wi)));
                si[p] = _mm_add_pd(si[p], _mm_add_pd(_mm_mul_pd(qa, wi), _mm_mul_pd(ra, wr)));
            }
            // The last receiver of an odd group has no partner, so it is summed in plain doubles
            // by the same operations.
            if constexpr (G % 2 == 1) {
                const double wr = fr[G - 1], wi = fi[G - 1];
                lr += q[a] * wr - r[a] * wi;
                li += q[a] * wi + r[a] * wr;
            }
        }
#pragma GCC unroll 4
        for (int p = 0; p < P; ++p) {
            double two_r[2], two_i[2];
            _mm_storeu_pd(two_r, sr[p]);
            _mm_storeu_pd(two_i, si[p]);
            // Pair p holds receivers 2p and 2p + 1, the lower one in the low half.
            for (int h = 0; h < 2; ++h) {
                re[2 * p + h] += two_r[h];
                im[2 * p + h] += two_i[h];
            }
        }
        if constexpr (G % 2 == 1) {
            re[G - 1] += lr;
            im[G - 1] += li;
        }
    }
}

// Block b: -c (w*' k u*) for G receivers, into the row buffers (receiver g
// at row_offset + g m + b). hit as the product cache's codes: 0 products
// computed, 1 computed and kept, 2 and up taken from the cache.
template <int G>
void Complex_Block_Sums(const Complex_Kernel* k, int b, int64_t row_offset, int hit)
{
    const Sensitivity_Kernel_Inputs* in = &k->g;
    int x0, x1, y0, y1, z0, z1;
    // Both kinds of box are half open: the loops below run from the first bound up to but not
    // including the second. FEM boxes are worked out again on each call, while the FDF ones were
    // stored by Build_Block_Table as six numbers per block.
    if (k->fem) {
        Block_Bounds box;
        FEM_Restricted_Block(in, b, &box);
        x0 = box.xn1, x1 = box.xn2, y0 = box.yn1, y1 = box.yn2, z0 = box.zn1, z1 = box.zn2;
    } else {
        const int32_t* t = in->table + 6 * static_cast<int64_t>(b);
        x0 = t[0], x1 = t[1], y0 = t[2], y1 = t[3], z0 = t[4], z1 = t[5];
    }
    const int64_t ncx = in->nx - 1, ncy = in->ny - 1;
    // First cache entry of block b. The products are stored and fetched in the order of the loops
    // below, so a cached pass must walk the same cells in the same order as the pass that filled
    // it. With separate ranges, blocks can run on different threads.
    const int64_t base = in->ijk_vals ? in->ijk_vals[b] : 0;
    double* cache_re = k->cp_re ? k->cp_re + base : nullptr;
    double* cache_im = k->cp_im ? k->cp_im + base : nullptr;
    // One running position per cache. Both go through the same sequence of cells and stay equal.
    int64_t j = 0, j2 = 0;
    double re[G], im[G];
    for (int g = 0; g < G; ++g)
        re[g] = im[g] = 0;
    for (int z = z0; z < z1; ++z)
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                int64_t c[8];
                if (k->fem)
                    FEM_Cell_Corners(in, x, y, z, c);
                else
                    FDF_Cell_Corners(in->nx, in->ny, x, y, z, c);
                const int mask = in->mask ? in->mask[Index_3D(x, y, z, ncx, ncy)] : 1;
                double q[8], r[8];
                // With a code of 2 or more q and r are not computed; they get their values from
                // the cache calls that follow.
                if (hit <= 1)
                    Cell_Products(k, x, y, z, c, mask, q, r);
                Cache_Cell_Products(hit, cache_re, &j, q);
                Cache_Cell_Products(hit, cache_im, &j2, r);
                // This test has to come after the cache calls. Skipping a masked cell earlier
                // would leave the cache positions behind and shift the products of the cells after
                // it.
                if (mask != 1)
                    continue;
                Add_Complex_Cell<G>(k, c, q, r, re, im);
            }
    // The FDF couplings use the whole face, but a cell has four edges along each direction, so an
    // edge gets a quarter of it. A sum of 8 gives -2 here, and -8 with finite elements, whose
    // products need no such factor.
    const double scale = k->fem ? -1.0 : -0.25;
    for (int g = 0; g < G; ++g) {
        // Rows are m values long and receiver g fills row g after row_offset. With m = 100,
        // row_offset = 300, b = 7 and g = 2 the value goes to 507.
        const int64_t at = row_offset + b + static_cast<int64_t>(g) * in->m;
        // The value is assigned, not added, so the row buffer needs no clearing between loads.
        // Rounding to float happens once, after the whole block is summed.
        k->g_re[at] = static_cast<float>(scale * re[g]);
        k->g_im[at] = static_cast<float>(scale * im[g]);
    }
}

// One block for a step of the one-datum-at-a-time path. Code 4 means that the field read brought
// four receivers side by side, which share the cached source products; the other codes stand for
// one receiver.
void Complex_Block_Sensitivity(const Complex_Kernel* k, int b, int64_t row_offset, int hit)
{
    if (hit == 4)
        Complex_Block_Sums<4>(k, b, row_offset, hit);
    else
        Complex_Block_Sums<1>(k, b, row_offset, hit);
}

// Block b for a group of G (1 to 8) receivers of one source.
void Complex_Group_Sensitivity(const Complex_Kernel* k, int b, int64_t row_offset, int G, int hit)
{
    // Turns the run-time group size into a template argument. G and hit are independent here: G
    // says how the receiver vectors are interleaved, hit how the products are obtained, unlike in
    // Complex_Block_Sensitivity, where code 4 says both.
    switch (G) {
    case 1: Complex_Block_Sums<1>(k, b, row_offset, hit); break;
    case 2: Complex_Block_Sums<2>(k, b, row_offset, hit); break;
    case 3: Complex_Block_Sums<3>(k, b, row_offset, hit); break;
    case 4: Complex_Block_Sums<4>(k, b, row_offset, hit); break;
    case 5: Complex_Block_Sums<5>(k, b, row_offset, hit); break;
    case 6: Complex_Block_Sums<6>(k, b, row_offset, hit); break;
    case 7: Complex_Block_Sums<7>(k, b, row_offset, hit); break;
    default: Complex_Block_Sums<8>(k, b, row_offset, hit); break;
    }
}

// The most receivers summed in one pass over a source's products.
constexpr int Group_Receivers = 8;

void Complex_Block_Range(const Complex_Kernel* k, int64_t row_offset, int hit)
{
    // Shares the blocks of one load among threads. No lock is needed: block b writes column b of
    // the rows and its own range of the product caches. Blocks differ in their number of cells, so
    // they are dealt out four at a time as threads become free.
    const int m = k->g.m;
    const int threads = Sensitivity_Threads(
        1, static_cast<int64_t>(k->g.nx) * k->g.ny * static_cast<int64_t>(k->g.nz));
#pragma omp parallel for schedule(dynamic, 4) num_threads(threads)
    for (int b = 0; b < m; ++b)
        Complex_Block_Sensitivity(k, b, row_offset, hit);
}

void Box_Unless_Unattended(const Complex_Jacobian_Request* q, const char* text, const char* title)
{
    // The beep sounds in unattended runs too; only the box, which would wait for an answer, is
    // left out.
    Report_Beep(q->report);
    if (q->model->unattended_runs < 1)
        Report_Box(q->report, REPORT_NO_BEEP, text, title, BOX_OK | BOX_ICON_EXCLAMATION);
}

int Create_Row_File(const char* path)
{
    // Removes an old file of that name, then insists on creating a new one: with O_EXCL the open
    // fails if the name exists again, and O_NOFOLLOW refuses a link. The old contents are gone
    // afterwards, so whoever still needs them must have read them first. Returns the descriptor,
    // or -1.
    unlink(path);
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// The items of one pass: the data, or the electrode pairs as pole-pole data.
struct Item_List {
    // An int, which is why Complex_Jacobian_Pair rejects a list with more than 2147483647 pairs.
    int count = 0;
    int array_code = 0;
    // Electrodes per item: 2, 3 or 4. The arrays here are borrowed from the request or the pair
    // list and must outlive the pass.
    const int32_t* E = nullptr;
    const int32_t *A = nullptr, *M = nullptr, *B = nullptr, *N = nullptr;
    int remote = 0;
    // Asks Build_Block_Table for a product cache. It pays off only when neighbouring items share
    // their source.
    int cache = 0;
};

// Work of one pass, released on every exit.
struct Pass_Work {
    // Where the products of each block begin in the caches, counted within one part.
    int64_t* ijk_vals = nullptr;
    // Six bounds per block for the FDF kernel; stays null with finite elements.
    int32_t* table = nullptr;
    // How each item can reuse the source of those before it. Classify_Data_Hits fills them only
    // when the pass has a product cache.
    int32_t* codes = nullptr;
    double* cp18 = nullptr;      // real products, then imaginary from Q + 12
    float* coefficients = nullptr;
    float* buffer = nullptr;     // real potentials, then imaginary
    float* gtemp = nullptr;      // real rows, then imaginary
    float* fields = nullptr;     // sources and receivers of both parts
    float* far = nullptr;        // far vectors of both parts
    int fd_re = -1, fd_im = -1;  // node-potential files (file mode)
    // Set back to -1 once Complex_Pass has closed them itself, so that the destructor does not
    // close a descriptor twice.
    int row_re = -1, row_im = -1;
    ~Pass_Work()
    {
        Free_Array(&ijk_vals);
        Free_Array(&table);
        Free_Array(&codes);
        Free_Array(&cp18);
        Free_Array(&coefficients);
        Free_Array(&buffer);
        Free_Array(&gtemp);
        Free_Array(&fields);
        Free_Array(&far);
        for (int* fd : {&fd_re, &fd_im, &row_re, &row_im})
            if (*fd >= 0)
                close(*fd);
    }
};

int Load_Coefficients(const Complex_Jacobian_Request* q, Pass_Work* w)
{
    // Counted in 64 bits through the 32LL: 500 x 500 x 300 cells already need 2.4 thousand million
    // values, more than an int holds.
    const int64_t count = 32LL * q->ncx * q->ncy * q->ncz;
    if (Alloc_Array(&w->coefficients, count + 1) != 0) {
        Report_Box(q->report, REPORT_NO_BEEP, "Insufficient memory for finite-element Jacobian matrix calculation",
                   "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    const int fd = open(q->coefficient_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const int64_t got = fd >= 0 ? Read_File_Float32_ll(fd, w->coefficients, count) : -1;
    if (fd >= 0)
        close(fd);
    // The read reports bytes, so the full count is 4 count: for 10 x 10 x 10 cells, 32000 values
    // and 128000 bytes. A file that did not open gives -1 and ends here as well.
    if (got != 4 * count) {
        char text[1400];
        snprintf(text, sizeof text, "Error in reading real FEM coefficients file %lld %lld",
                 static_cast<long long>(count), static_cast<long long>(got < 0 ? 0 : got));
        Show_Status_Progress(text, 0.0f);
        Report_Error(q->report, text, "Error Message");
        return 1;
    }
    return 0;
}

// The far electrodes' node vectors of both parts that the items use. 0, or
// 1 after a report.
int Read_Far_Vectors(const Complex_Jacobian_Request* q, const Item_List* items, int64_t n,
                     Pass_Work* w, Potential_State st[2])
{
    if (items->remote != 1)
        return 0;
    // A far current electrode is needed by items with fewer than four electrodes, a far potential
    // electrode by those with two. Three electrodes thus need the first vector only.
    bool current = false, potential = false;
    for (int i = 0; i < items->count; ++i) {
        current = current || items->E[i] < 4;
        potential = potential || items->E[i] <= 2;
    }
    // Items that need the far potential also need the far current, so this one test covers both.
    if (!current)
        return 0;
    // Room for two vectors per part, in the order real current, real potential, imaginary current,
    // imaginary potential. Vector which of a part starts at (2 part + which) n, so the imaginary
    // potential is at 3n.
    if (Alloc_Array(&w->far, 4 * n + 1) != 0) {
        Report_Allocation(q->report, "the far electrode potentials", static_cast<size_t>(16 * n));
        return 1;
    }
    const char* paths[2] = {q->nodes_path, q->nodes_i_path};
    for (int part = 0; part < 2; ++part) {
        const int fd = open(paths[part], O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        int bad = fd < 0;
        for (int which = 0; which < (potential ? 2 : 1) && !bad; ++which) {
            // A negative offset is treated like a failed read. The offsets are the same in both
            // files.
            const int64_t o = q->remote_offsets[which];
            bad = o < 0 || Seek_File_Element(fd, o) < 0 ||
                  Read_File_Float32_ll(fd, w->far + (2 * part + which) * n, n) != 4 * n;
        }
        if (fd >= 0)
            close(fd);
        if (bad) {
            char text[1400];
            snprintf(text, sizeof text, "Error in remote electrodes\nCannot read the far electrode potentials of\n%s",
                     paths[part]);
            Show_Status_Progress("Error in remote electrodes", 0.0f);
            Box_Unless_Unattended(q, text, "Read File Message");
            return 1;
        }
        // These point into w->far, so the states may be used only while the pass's work exists.
        // far_potential stays null when no item needs it.
        st[part].far_current = w->far + 2 * part * n;
        st[part].far_potential = potential ? w->far + (2 * part + 1) * n : nullptr;
    }
    return 0;
}

// Where the rows of a full buffer go.
struct Row_Sink {
    // Nonzero hands the rows to the layout in memory; zero appends them to the two row files of
    // Pass_Work.
    int direct = 0;
    // Borrowed and used only with direct. The caller releases it after the pass, whether that
    // succeeded or not.
    Complex_Layout* layout = nullptr;
    // Rows handed to the layout so far, which is also the index of the first row of the next load.
    int64_t converted = 0;
    Run_Report* report = nullptr;
};

// Hands on the first *rows rows of both parts and sets *rows to 0, so the caller fills the buffer
// again from its start. Phase 1 marks the last call for the layout; the file branch does not look
// at it. Returns 0, or nonzero on failure.
int Flush_Rows(Pass_Work* w, Row_Sink* sink, int64_t R,
               int64_t* rows, int64_t m, int64_t item, int phase)
{
    const float* g_re = w->gtemp;
    // Has to be the place where Complex_Pass set k.g_im, which is elements. The two agree when
    // Jacobian_Row_Buffer_Size counts R + 8 rows of m values and one more.
    const float* g_im = w->gtemp + (R + 8) * m + 1;
    if (sink->direct) {
        const int rc = Modify_Jacobian_cmplx_in_place(sink->layout, phase, R + 8, *rows,
                                                      sink->converted, g_re, g_im);
        sink->converted += *rows;
        *rows = 0;
        return rc;
    }
    // The rows go out as raw four-byte values through the Int32 writer, which reports bytes. The
    // imaginary rows are not tried when the real ones fell short.
    const int64_t want = *rows * m;
    const int64_t a = Write_File_Int32_ll(w->row_re, g_re, want);
    const int64_t b = a == 4 * want ? Write_File_Int32_ll(w->row_im, g_im, want) : 0;
    *rows = 0;
    if (a == 4 * want && b == 4 * want)
        return 0;
    char text[512];
    // The count of the part that fell short, turned from bytes back into values.
    snprintf(text, sizeof text,
             "Error in saving Jacobian values for data point %lld.\nNumber should be saved is "
             "%lld.\nNumber actually saved is %lld.\n",
             static_cast<long long>(item + 1), static_cast<long long>(want),
             static_cast<long long>((a == 4 * want ? b : a) / 4));
    Show_Status_Progress("Error in saving Jacobian values.", 0.0f);
    Report_Error(sink->report, text, "Jacobian Save Error");
    return 1;
}

// A multi-threaded pass over the rows of one pass's items: the kernel and
// the potentials of the pass, which every thread copies, with its own
// fields and product caches of both parts (in file mode its own potential
// slots too).
struct Thread_Rows {
    // All pointers here are borrowed from Complex_Pass and shared by the threads. What a thread
    // changes, it changes in its own copies of the states and the kernel.
    const Complex_Jacobian_Request* q = nullptr;
    const Jacobian_Data_Request* r = nullptr;  // both parts
    const Potential_State* shared = nullptr;   // both parts
    const Complex_Kernel* kernel = nullptr;
    const int32_t* codes = nullptr;
    // Nonzero when the mask leaves out at least one cell; Effective_Hit takes it into account.
    int fixed = 0;
    int64_t Q = 0;        // product cache entries of a part (0: no cache)
    int64_t R = 0;        // rows of a load (the buffer holds R + 8)
    int threads = 1;
};

// Threads that compute whole rows at once: as many as the data keep busy
// and a sixteenth of the largest memory block holds. 1: one datum at a
// time, its blocks shared out instead.
int Complex_Row_Threads(const Complex_Jacobian_Request* q, int64_t count, int64_t n, int64_t Q, int hits,
                        int memory)
{
    const int64_t vectors = memory ? 0 : Potential_Slots_File_Mode;
    // Bytes for both parts: a source and a receiver, a group of eight receivers, the cache and, in
    // file mode, the potential slots. With n = 1000000, potentials in memory and no cache that is
    // about 2 (8 + 32) = 80 million bytes; a largest block of 16000 million bytes then allows 1000
    // / 80, so 12 threads.
    const int64_t per_thread = 2 * (8 * (n + 4) + 4 * (Group_Receivers * n + 4) +
                                    (Q >= 1 && hits >= 1 ? 8 * (Q + 12) : 0) + 4 * vectors * n);
    const int64_t fit = q->si->Block_Bytes / 16 / (per_thread > 0 ? per_thread : 1);
    return static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(Sensitivity_Threads(count, n), fit)));
}

// The rows of the items on t->threads threads, a load of whole runs at a
// time (a run: an item whose source products are computed, hit code 0 or
// 1, and the items after it that reuse them), each run on one thread, the
// load handed to the sink in item order. The items of a run are summed in
// groups of up to Group_Receivers receivers, each group in one pass over
// the source's products (the first pass forms them, and keeps them in the
// thread's cache when more groups follow). Every row is computed exactly as
// for its item alone, so the rows depend neither on the grouping nor on the
// thread count. 0: the rows of the items before *next were handed on (all
// when *next is the count); 1: failed after a report; -1 (no memory for
// the threads) or 2 (a run longer than the buffer): the caller computes the
// items from *next one datum at a time.
int Complex_Rows_On_Threads(const Thread_Rows* t, Pass_Work* w, Row_Sink* sink, int count, int64_t m, int* next)
{
    *next = 0;
    const int64_t n = t->shared[0].n;
    const int64_t T = t->threads, Q = t->Q, R = t->R;
    // Each datum's fields are read alone (no partners): a source and a
    // receiver per part, and in file mode the four role slots.
    const int64_t field_values = 2 * (n + 4);
    const int64_t slot_values = t->shared[0].memory ? 0 : Potential_Slots_File_Mode * n;
    Survey_Data* survey = t->q->survey;
    int32_t* run_starts = nullptr;
    // One entry more than the items, for the end mark behind the last run.
    if (Alloc_Array(&run_starts, static_cast<int64_t>(count) + 1) != 0)
        return -1;
    int64_t runs = 0;
    // The first item opens a run whatever its code. Codes 1, 2, 2, 4, 0 for steps at items 0, 1,
    // 2, 3 and 7 give runs starting at 0 and 7, with 8 as the end mark: code 4 covers items 3 to 6
    // in one step.
    for (int i = 0; i < count;) {
        const int hit = Effective_Hit(survey, t->fixed, t->codes[i]);
        if (hit <= 1 || runs == 0)
            run_starts[runs++] = i;
        i += hit == 4 ? 4 : 1;
    }
    run_starts[runs] = count;
    int longest = 1;
    for (int64_t run = 0; run < runs; ++run)
        longest = std::max(longest, run_starts[run + 1] - run_starts[run]);
    // A group's receivers side by side; the products kept only for runs of
    // more than one group.
    const int widest = std::min(longest, Group_Receivers);
    const int64_t group_values = widest * n + 4;
    // A run of up to eight items is one group and uses its products at once, so a cache is set
    // aside only when a longer run exists.
    const int64_t cache_values = Q >= 1 && longest > Group_Receivers ? Q + 12 : 0;
    float* fields = nullptr;
    float* groups = nullptr;
    double* caches = nullptr;
    float* slots = nullptr;
    auto release = [&]() {
        Free_Array(&fields);
        Free_Array(&groups);
        Free_Array(&caches);
        Free_Array(&slots);
        Free_Array(&run_starts);
    };
    // Each array holds 2T equal slices; thread h uses slices 2h and 2h + 1 for the real and
    // imaginary part. A failure gives back everything and returns -1 with *next still 0, so the
    // caller starts from the first item.
    if (Alloc_Array(&fields, 2 * T * field_values) != 0 || Alloc_Array(&groups, 2 * T * group_values) != 0 ||
        (cache_values > 0 && Alloc_Array(&caches, 2 * T * cache_values) != 0) ||
        (slot_values > 0 && Alloc_Array(&slots, 2 * T * slot_values) != 0)) {
        release();
        return -1;
    }

    int rc = 0;
    for (int64_t first_run = 0; first_run < runs && rc == 0;) {
        // Takes whole runs while the load stays within R rows, but at least one. With R = 100 and
        // runs starting at 0, 60, 95 and 130 the load is items 0 to 94. A single run may exceed R
        // by the buffer's eight spare rows.
        int64_t end_run = first_run + 1;
        while (end_run < runs && run_starts[end_run + 1] - run_starts[first_run] <= R)
            ++end_run;
        const int first = run_starts[first_run], end = run_starts[end_run];
        // *next still points to the first item of this load, so the caller can carry on there
        // without losing or repeating a row.
        if (end - first > R + 8) {
            rc = 2;
            break;
        }
        char text[160];
        const int len = t->q->time_series_index > 0
                            ? snprintf(text, sizeof text, "Calculating partial derivatives T%d %.2f%% ",
                                       t->q->time_series_index, first * 100.0 / count)
                            : snprintf(text, sizeof text, "Calculating complex partial derivatives %.2f%% ",
                                       first * 100.0 / count);
        // Marks at the end of the status text: R for a product cache, M or D for potentials in
        // memory or read from the files, then T and the number of threads.
        snprintf(text + len, sizeof text - len, "%s%sT%d", Q >= 1 ? "R" : "", t->shared[0].memory ? "M" : "D",
                 t->threads);
        Show_Status_Progress(text, static_cast<float>(first) / static_cast<float>(count));
        // The first read that failed, as 2 datum + part.
        int64_t first_failed = INT64_MAX;
#pragma omp parallel for schedule(dynamic, 1) num_threads(t->threads) reduction(min : first_failed)
        for (int64_t run = first_run; run < end_run; ++run) {
            const int64_t h = omp_get_thread_num();
            // Private copies for this run. With the potentials in memory both copies still point
            // to the shared buffer; in file mode the buffer is replaced by the thread's own slots.
            Potential_State st[2] = {t->shared[0], t->shared[1]};
            for (int part = 0; part < 2; ++part) {
                if (!st[part].memory) {
                    st[part].buffer = slots + (2 * h + part) * slot_values;
                    // The new copy must not claim to hold vectors that were read into the shared
                    // slots.
                    st[part].held_a = st[part].held_b = -1;
                }
                st[part].source = fields + (2 * h + part) * field_values;
                st[part].receiver = st[part].source + n + 4;
            }
            Complex_Kernel k = *t->kernel;
            k.ur = st[0].source;
            k.ui = st[1].source;
            k.wr = st[0].receiver;
            k.wi = st[1].receiver;
            // Without caches the pointer stays null, and each group of a long run forms the
            // products again.
            k.cp_re = caches ? caches + 2 * h * cache_values : nullptr;
            k.cp_im = caches ? k.cp_re + cache_values : nullptr;
            float* group[2] = {groups + (2 * h) * group_values, groups + (2 * h + 1) * group_values};
            // The kernel sums the interleaved group vectors. The receiver vector of the state only
            // takes in one item at a time before it is spread out below.
            k.wr = group[0];
            k.wi = group[1];
            // The run's data in groups of up to Group_Receivers receivers: the
            // first group forms the source's products (and keeps them when
            // more groups follow), the others take them from the cache.
            const int s0 = run_starts[run], s1 = run_starts[run + 1];
            for (int g0 = s0; g0 < s1; g0 += Group_Receivers) {
                const int G = std::min(Group_Receivers, s1 - g0);
                const bool more = s1 - s0 > Group_Receivers && k.cp_re != nullptr;
                // A run of 20 items makes groups of 8, 8 and 4. With a cache their codes are 1, 2
                // and 2; without one they are 0, 0 and 0. A run of 8 or fewer gets 0, as nothing
                // would fetch the products again.
                const int hit = g0 == s0 ? (more ? 1 : 0) : more ? 2 : 0;
                int bad = -1;
                for (int g = 0; g < G && bad < 0; ++g)
                    for (int part = 0; part < 2 && bad < 0; ++part) {
                        const int i = g0 + g;
                        // Code 1 for the first item of the run brings in the source as well; code
                        // 2 for the others keeps the source that is already in the state.
                        if (Read_Data_Electrode_Potentials(&t->r[part], &st[part], i, i == s0 ? 1 : 2) != 0) {
                            bad = 2 * i + part;
                            break;
                        }
                        const float* from = st[part].receiver;
                        // Receiver g of node j goes to G j + g: with G = 3, g = 1 and j = 5 to
                        // entry 16. The step is the size of this group, so a shorter last group is
                        // packed more tightly.
                        float* to = group[part] + g;
                        for (int64_t j = 0; j < n; ++j)
                            to[G * j] = from[j];
                    }
                if (bad >= 0) {
                    // Leaves this run only; the other runs of the load go on. The reduction keeps
                    // the smallest number, so the report names the earliest failed item whichever
                    // thread met it first.
                    first_failed = std::min<int64_t>(first_failed, bad);
                    break;
                }
                // The row follows from the item's place in the load, not from the thread, which is
                // what keeps the rows in item order.
                const int64_t offset = static_cast<int64_t>(g0 - first) * m;
                for (int b = 0; b < m; ++b)
                    Complex_Group_Sensitivity(&k, b, offset, G, hit);
            }
        }
        // Decodes the failure: 15 is item 7, imaginary part, and is reported as data point 8 with
        // the imaginary file. None of the load's rows is handed on.
        if (first_failed != INT64_MAX) {
            char message[1400];
            snprintf(message, sizeof message, "Error in reading the node potentials of data point %lld from the file\n%s",
                     static_cast<long long>(first_failed / 2 + 1),
                     first_failed % 2 == 0 ? t->q->nodes_path : t->q->nodes_i_path);
            Show_Status_Progress("Error in reading potential file", 0.0f);
            Report_Error(t->q->report, message, "Error Message");
            rc = 1;
            break;
        }
        // The last load of the layout is completed by the caller.
        int64_t rows = end - first;
        if (Flush_Rows(w, sink, R, &rows, m, end - 1, 0) != 0) {
            if (!sink->direct) {
                snprintf(text, sizeof text, "Grad error %d at data %d", 1, end - 1);
                Report_Box(t->q->report, REPORT_NO_BEEP, text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
            }
            rc = 1;
            break;
        }
        // Moves on only after the rows are handed over, so *next counts exactly the items that are
        // finished.
        first_run = end_run;
        *next = end;
    }
    release();
    return rc;
}

// One pass over the items: rows into the row files (sink->direct 0) or the
// layout. 0, or 1 after a report.
int Complex_Pass(const Complex_Jacobian_Request* q, const Item_List* items, Row_Sink* sink)
{
    const int m = q->m, count = items->count;
    const int fem = q->fem;
    Survey_Data* survey = q->survey;
    Inversion_Model* model = q->model;
    if (m < 1 || count < 1 || q->ncx < 1 || q->ncy < 1 || q->ncz < 1 || q->source_count < 1) {
        Report_Error(q->report, "There are no data, model blocks or node potentials for the Jacobian matrix.",
                     "Error Message");
        return 1;
    }
    // The mode goes to both Build_Block_Table and the kernel. They must agree, because the table's
    // cache offsets are laid out for the boxes that the kernel walks.
    int mode = static_cast<int>(model->reduce_side_blocks);
    const bool deep = survey->num_boreholes > 0 || model->borehole_survey_mesh == 1 ||
                      (fem && survey->num_point_elecs > 0);
    if (deep && (mode == SIDE_BLOCKS_SLIGHT || mode == SIDE_BLOCKS_MODERATE))
        mode = SIDE_BLOCKS_JACOBIAN_NONE;

    Pass_Work w;
    const int nx = q->ncx + 1, ny = q->ncy + 1, nz = q->ncz + 1;
    const int64_t n = static_cast<int64_t>(nx) * ny * nz;
    if (Alloc_Array(&w.ijk_vals, static_cast<int64_t>(m) + 1) != 0 ||
        (!fem && Alloc_Array(&w.table, 6 * static_cast<int64_t>(m) + 1) != 0) ||
        Alloc_Array(&w.codes, static_cast<int64_t>(count) + 1) != 0) {
        Report_Allocation(q->report, "the Jacobian block tables", static_cast<size_t>(m) * 32);
        return 1;
    }
    Block_Table_Request blocks;
    blocks.mesh.mode = mode;
    blocks.mesh.nx = nx;
    blocks.mesh.ny = ny;
    blocks.mesh.nz = nz;
    blocks.mesh.d = q->d;
    blocks.m = m;
    blocks.xn1 = q->xn1;
    blocks.xn2 = q->xn2;
    blocks.yn1 = q->yn1;
    blocks.yn2 = q->yn2;
    blocks.zn1 = q->zn1;
    blocks.zn2 = q->zn2;
    blocks.cache = items->cache;
    blocks.table = w.table;
    blocks.ijk_vals = w.ijk_vals;
    // Product entries of one part over all blocks; below 1 the pass runs without a cache.
    const int64_t Q = Build_Block_Table(&blocks);
    int hits = 0;
    if (Q >= 1) {
        // The imaginary products begin at Q + 12, so both parts get the same spare room.
        if (Alloc_Array(&w.cp18, 2 * (Q + 12)) != 0) {
            Report_Box(q->report, REPORT_NO_BEEP, "Insufficient memory for cp18", "Error Message",
                       BOX_OK | BOX_ICON_EXCLAMATION);
            return 1;
        }
        // Looks at the electrode counts and at A and B, thus at the sources. At least one hit
        // makes room for four receivers in the fields below.
        hits = Classify_Data_Hits(count, items->E, items->A, items->B, w.codes);
    }
    if (fem && Load_Coefficients(q, &w) != 0)
        return 1;

    // Both node-potential files in memory when the run's budget holds them.
    Jacobian_Data_Request r[2];
    const char* paths[2] = {q->nodes_path, q->nodes_i_path};
    Potential_State st[2];
    const int64_t S = q->source_count;
    // Bytes, at 8 for a node value: 4 for each part. With S = 100 sources and n = 1000000 the FDF
    // node vectors come to 8 x 106 million = 848 million bytes, the 6 being an allowance for
    // vectors beside the sources.
    const double estimate = 8.0 * (static_cast<double>(S + (fem ? 36 : 6)) * n + 32.0 * m + Q);
    // The allocation comes last, so it is tried only if the setting and the budget allow it. When
    // it fails, the pass falls back to reading from the files.
    const int memory = model->potentials_in_ram == 1 &&
                       estimate < static_cast<double>(q->si->Block_Budget_Bytes) &&
                       Alloc_Array(&w.buffer, 2 * S * n + 2) == 0;
    const int64_t per_part = memory ? S * n + 1 : Potential_Slots_File_Mode * n + 1;
    if (!memory && Alloc_Array(&w.buffer, 2 * per_part) != 0) {
        Report_Allocation(q->report, "the node potentials", static_cast<size_t>(8 * per_part));
        return 1;
    }
    // Four receivers side by side need 4n values; without hits no step reads more than one.
    const int64_t receiver_values = n * (hits >= 1 ? 4 : 1) + 4;
    if (Alloc_Array(&w.fields, 2 * (n + 4 + receiver_values)) != 0) {
        Report_Box(q->report, REPORT_NO_BEEP, "Insufficient memory for gtemp", fem ? "Memory Error" : "Memory error",
                   BOX_OK | BOX_ICON_QUESTION);
        return 1;
    }
    // The two requests differ only in the file they name. Each state gets its half of the buffer
    // and of the fields, with the receiver placed n + 4 values after the source.
    for (int part = 0; part < 2; ++part) {
        Jacobian_Data_Request* p = &r[part];
        p->survey = survey;
        p->model = model;
        p->si = q->si;
        p->report = q->report;
        p->ndata = count;
        p->m = m;
        p->array_code = items->array_code;
        p->E = items->E;
        p->A = items->A;
        p->M = items->M;
        p->B = items->B;
        p->N = items->N;
        p->node_offsets = q->node_offsets;
        p->source_count = q->source_count;
        p->remote = items->remote;
        p->remote_offsets[0] = q->remote_offsets[0];
        p->remote_offsets[1] = q->remote_offsets[1];
        p->nodes_path = paths[part];
        st[part].n = n;
        st[part].file_values = S * n;
        st[part].memory = memory;
        st[part].buffer = w.buffer + part * per_part;
        st[part].source = w.fields + part * (n + 4 + receiver_values);
        st[part].receiver = st[part].source + n + 4;
    }
    if (memory) {
        if (Read_All_Potentials(&r[0], &st[0], fem) != 0 || Read_All_Potentials(&r[1], &st[1], fem) != 0)
            return 1;
    } else {
        // The files stay open for the whole pass, as vectors are read when an item needs them.
        // Pass_Work closes them.
        w.fd_re = open(paths[0], O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        w.fd_im = open(paths[1], O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (w.fd_re < 0 || w.fd_im < 0) {
            char text[2400];
            snprintf(text, sizeof text, "Error in opening file\n%s%s%s%s", w.fd_re < 0 ? paths[0] : "",
                     w.fd_re < 0 ? "\n" : "", w.fd_im < 0 ? paths[1] : "", w.fd_im < 0 ? "\n" : "");
            Show_Status_Progress("Error in opening the node potential files", 0.0f);
            Box_Unless_Unattended(q, text, fem ? "FEM complex Jacobian error" : "FDF complex Jacobian error");
            return 1;
        }
        st[0].fd = w.fd_re;
        st[1].fd = w.fd_im;
    }
    if (Read_Far_Vectors(q, items, n, &w, st) != 0)
        return 1;

    int64_t elements = 0;
    // R is the number of rows that triggers a hand-over; elements is the size of one part's buffer
    // and the distance between the two parts.
    const int64_t R = Jacobian_Row_Buffer_Size(m, count, &elements);
    if (Alloc_Array(&w.gtemp, 2 * elements) != 0) {
        Report_Box(q->report, REPORT_NO_BEEP, "Insufficient memory for gtemp", fem ? "Memory Error" : "Memory error",
                   BOX_OK | BOX_ICON_QUESTION);
        return 1;
    }
    if (!sink->direct) {
        w.row_re = Create_Row_File(q->row_path);
        w.row_im = Create_Row_File(q->row_i_path);
        if (w.row_re < 0 || w.row_im < 0) {
            char text[2400];
            snprintf(text, sizeof text, "Error in creating files\n%s\nand\n%s", q->row_path, q->row_i_path);
            Show_Status_Progress("Error in creating the Jacobian row files", 0.0f);
            Box_Unless_Unattended(q, text, fem ? "FEM complex Message" : "FDF complex Message");
            return 1;
        }
    } else {
        // Rows that go straight into the layout leave no files, so those of an earlier run are
        // removed.
        for (const char* p : {q->row_path, q->row_i_path})
            Delete_Buffer_File(p);
    }

    int fixed = 0;
    // Looks for one cell that the mask sets to 0 and stops at the first.
    if (q->mask) {
        const int64_t cells = static_cast<int64_t>(q->ncx) * q->ncy * q->ncz;
        for (int64_t c = 0; c < cells && !fixed; ++c)
            fixed = q->mask[c] == 0;
    }

    Complex_Kernel k;
    k.fem = fem;
    Sensitivity_Kernel_Inputs* in = &k.g;
    in->m = m;
    in->nx = nx;
    in->ny = ny;
    in->nz = nz;
    in->d = q->d;
    in->side_mode = mode;
    in->table = w.table;
    in->xn1 = q->xn1;
    in->xn2 = q->xn2;
    in->yn1 = q->yn1;
    in->yn2 = q->yn2;
    in->zn1 = q->zn1;
    in->zn2 = q->zn2;
    in->ijk_vals = w.ijk_vals;
    in->wx = q->wx;
    in->wy = q->wy;
    in->wz = q->wz;
    in->mask = q->mask;
    // Node strides: z runs fastest, then the horizontal axis with fewer nodes, then the other. For
    // nx = 50, ny = 20, nz = 10 a step in x is 200 nodes and one in y is 10; with nx and ny
    // exchanged it is the other way round. Equal counts take the second form.
    in->sx = ny < nx ? static_cast<int64_t>(ny) * nz : nz;
    in->sy = ny < nx ? nz : static_cast<int64_t>(nx) * nz;
    in->coefficients = w.coefficients;
    k.ur = st[0].source;
    k.ui = st[1].source;
    k.wr = st[0].receiver;
    k.wi = st[1].receiver;
    k.cp_re = w.cp18;
    k.cp_im = w.cp18 ? w.cp18 + Q + 12 : nullptr;
    k.g_re = w.gtemp;
    k.g_im = w.gtemp + elements;

    // Whole rows, the data of a source together, on as many threads as the
    // data keep busy; on one thread a mesh large enough to share one
    // datum's blocks out takes its data one at a time (as the rest after a
    // run longer than the row buffer or without memory for the groups).
    int next = 0;
    const int threads = Complex_Row_Threads(q, count, n, Q, hits, memory);
    if (threads > 1 || Sensitivity_Threads(1, n) == 1) {
        Thread_Rows t;
        t.q = q;
        t.r = r;
        t.shared = st;
        t.kernel = &k;
        t.codes = w.codes;
        t.fixed = fixed;
        t.Q = Q >= 1 ? Q : 0;
        t.R = R;
        t.threads = threads;
        // Only 1 ends the pass. After -1 or 2 the loop below goes on from next, and after 0 it has
        // nothing left to do.
        if (Complex_Rows_On_Threads(&t, &w, sink, count, m, &next) == 1)
            return 1;
    }
    // Status is shown at every (mask_steps + 1)th step: every 32nd for small models, every 8th for
    // m = 30000, each one above 160000 blocks. The masks are one less than a power of two, so the
    // & works as a remainder.
    const int mask_steps = m < 10001 ? 31 : m <= 20000 ? 15 : m <= 40000 ? 7 : m <= 80000 ? 3 : m <= 160000 ? 1 : 0;
    int64_t rows = 0;
    // t counts steps and not items, because i can jump by four and would miss multiples of the
    // interval.
    for (int i = next, t = 0; i < count; ++t) {
        const int hit = Effective_Hit(survey, fixed, w.codes[i]);
        if ((t & mask_steps) == 0) {
            char text[160];
            int len = q->time_series_index > 0
                          ? snprintf(text, sizeof text, "Calculating partial derivatives T%d %.2f%% ",
                                     q->time_series_index, i * 100.0 / count)
                          : snprintf(text, sizeof text, "Calculating complex partial derivatives %.2f%% ",
                                     i * 100.0 / count);
            snprintf(text + len, sizeof text - len, "%s%s%s", Q >= 1 ? "R" : "",
                     hit == 4 ? "4" : hit > 1 ? "2" : "", memory ? "M" : "D");
            Show_Status_Progress(text, static_cast<float>(i) / static_cast<float>(count));
        }
        for (int part = 0; part < 2; ++part)
            if (Read_Data_Electrode_Potentials(&r[part], &st[part], i, hit) != 0) {
                char text[1400];
                snprintf(text, sizeof text,
                         "Error in reading the node potentials of data point %d from the file\n%s",
                         i + 1, paths[part]);
                Show_Status_Progress("Error in reading potential file", 0.0f);
                Report_Error(q->report, text, "Error Message");
                return 1;
            }
        // The new rows follow those already in the buffer. With code 4 the kernel fills four rows
        // from this offset, matching the step of rows below.
        Complex_Block_Range(&k, rows * m, hit);
        rows += hit == 4 ? 4 : 1;
        i += hit == 4 ? 4 : 1;
        // A step adds up to four rows, so with R = 100 the buffer can reach 99 + 4 = 103, within
        // the eight spare rows. For the layout a remainder at the end is left for the closing call
        // after the loop.
        if (rows >= R || (i >= count && !sink->direct)) {
            if (Flush_Rows(&w, sink, R, &rows, m, i - 1, 0) != 0) {
                if (!sink->direct) {
                    char text[128];
                    snprintf(text, sizeof text, "Grad error %d at data %d", 1, i - 1);
                    Report_Box(q->report, REPORT_NO_BEEP, text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
                }
                return 1;
            }
        }
    }
    if (sink->direct) {
        // Phase 1 completes the layout and is called even with no rows left, for instance after
        // the threaded path has handed on all of them.
        if (Flush_Rows(&w, sink, R, &rows, m, count - 1, 1) != 0)
            return 1;
    } else {
        // A write error may show up only at close, so the result counts as part of saving. Both
        // files are closed even if the first close fails.
        int failed = close(w.row_re) != 0;
        failed |= close(w.row_im) != 0;
        w.row_re = w.row_im = -1;
        if (failed) {
            Report_Error(q->report, "Error in saving Jacobian values.", "Jacobian Save Error");
            return 1;
        }
    }
    return 0;
}

// The data of the request as the items of a pass.
Item_List Data_Items(const Complex_Jacobian_Request* q)
{
    Item_List items;
    items.count = q->ndata;
    items.array_code = q->array_code;
    items.E = q->E;
    items.A = q->A;
    items.M = q->M;
    items.B = q->B;
    items.N = q->N;
    items.remote = q->remote;
    // The cache is requested only for resorted data in which more than 0.4 of the sources repeat;
    // otherwise it would cost memory with little reuse.
    items.cache = q->survey->auto_resort == 1 && q->source_repeat_ratio > 0.4f ? 1 : 0;
    return items;
}

void Remove_Node_Potentials(const Complex_Jacobian_Request* q)
{
    // The shift columns of movable electrodes are computed from the real
    // node potentials after these rows (jacobian/forward_jacobian_cmplx_call),
    // which removes both files then.
    if (q->fem && q->model->electrodes_move == 1 && q->model->movable_electrodes > 0 && q->survey->grid_type == 2)
        return;
    Delete_Buffer_File(q->nodes_path);
    Delete_Buffer_File(q->nodes_i_path);
}

int Complex_Jacobian_Data(const Complex_Jacobian_Request* q)
{
    Show_Status_Progress(q->fem ? "Calculating FEM Complex Jacobian data" : "Calculating FDF Complex Jacobian data",
                         0.0f);
    const Item_List items = Data_Items(q);
    Row_Sink sink;
    Complex_Layout layout;
    // Described in file mode too, but then the sink does not touch it.
    layout.model = q->model;
    layout.in = q->blocks;
    layout.n = q->ndata;
    layout.m = q->m;
    layout.window = q->window;
    layout.report = q->report;
    sink.direct = q->direct;
    sink.layout = &layout;
    sink.report = q->report;
    const int rc = Complex_Pass(q, &items, &sink);
    Complex_Layout_Release(&layout);
    if (rc != 0) {
        // Partial row files are of no use and are removed. The node potentials stay, since
        // Remove_Node_Potentials runs only after success.
        for (const char* p : {q->row_path, q->row_i_path})
            Delete_Buffer_File(p);
        return 1;
    }
    Remove_Node_Potentials(q);
    return 0;
}

// With far electrodes the pair rows would depend on which electrode was the
// source: those surveys take the data method.
bool Pairs_Usable(const Complex_Jacobian_Request* q)
{
    if (q->remote != 1)
        return true;
    // Data with all four electrodes do not use a far electrode, so a survey made up of them can
    // still take the pair method.
    for (int i = 0; i < q->ndata; ++i)
        if (q->E[i] < 4)
            return false;
    return true;
}

int Complex_Jacobian_Pair(const Complex_Jacobian_Request* q)
{
    if (!Pairs_Usable(q))
        return Complex_Jacobian_Data(q);
    Show_Status_Progress(q->fem ? "Calculating FEM Complex Jacobian pair" : "Calculating FDF Complex Jacobian pair",
                         0.0f);
    Electrode_Pair_List list;
    // Pair rows are numbered by the int count of Item_List, so a longer list is refused together
    // with a failed build.
    if (Build_Electrode_Pair_List(q->ndata, q->E, q->A, q->M, q->B, q->N, &list) != 0 ||
        list.count > 2147483647LL) {
        Release_Electrode_Pair_List(&list);
        Report_Allocation(q->report, "the electrode pair list", static_cast<size_t>(q->ndata) * 32);
        return 1;
    }
    // Every pair row is a pole-pole datum: source the first electrode,
    // receiver the second.
    std::vector<int32_t> two;
    try {
        // Two electrodes for each pair; the extra entry keeps the array from being empty. An
        // allocation failure arrives as an exception and is turned into a report here.
        two.assign(static_cast<size_t>(list.count) + 1, 2);
    } catch (...) {
        Release_Electrode_Pair_List(&list);
        Report_Allocation(q->report, "the electrode pair list", static_cast<size_t>(list.count) * 4);
        return 1;
    }
    Item_List items;
    items.count = static_cast<int>(list.count);
    items.array_code = 4;
    items.E = two.data();
    // B and N repeat the first and second electrode, so the pass gets valid numbers in all four
    // arrays. The arrays belong to the list, which therefore is released only after the
    // reconstruction.
    items.A = list.a;
    items.M = list.b;
    items.B = list.a;
    items.N = list.b;
    items.remote = 0;
    // The list is sorted by first electrode, so pairs with the same source stand together and
    // products can be reused.
    items.cache = 1;
    // direct stays 0 even when the request asks for the layout: the pair rows pass through the row
    // files, and the reconstruction then builds the data rows from them.
    Row_Sink files;
    files.report = q->report;
    int rc = Complex_Pass(q, &items, &files);
    if (rc == 0) {
        // The pair rows now hold what the reconstruction needs, so the large potential files can
        // go before it starts.
        Remove_Node_Potentials(q);
        if (q->direct) {
            Complex_Layout layout;
            layout.model = q->model;
            layout.in = q->blocks;
            layout.n = q->ndata;
            layout.m = q->m;
            layout.window = q->window;
            layout.report = q->report;
            rc = Reconstruct_Complex_Jacobian_In_Place(q, &list, &layout);
            Complex_Layout_Release(&layout);
            if (rc != 0)
                Report_Box(q->report, REPORT_NO_BEEP, "Error in pair in place calculations", "Message",
                           BOX_OK | BOX_ICON_QUESTION);
        } else {
            rc = Reconstruct_Complex_Jacobian_Files(q, &list);
        }
    }
    Release_Electrode_Pair_List(&list);
    if (rc != 0)
        for (const char* p : {q->row_path, q->row_i_path})
            Delete_Buffer_File(p);
    return rc;
}

// The rows of datum i from the pair rows of both parts. 0, or 1 when a pair
// is not in the list.
int Datum_From_Pairs(const Complex_Jacobian_Request* q, const Electrode_Pair_List* list,
                     const float* pr, const float* pi, int i, float* re, float* im)
{
    // By superposition a four-electrode datum is AM - AN - BM + BN: pair values 5, 3, 2 and 1 give
    // 5 - 3 - 2 + 1 = 1. With im null just one part is built, from whichever part pr holds.
    const int64_t m = q->m;
    // The terms are added to the rows, so these have to start at zero.
    std::memset(re, 0, sizeof(float) * m);
    if (im)
        std::memset(im, 0, sizeof(float) * m);
    const int E = q->E[i];
    const bool second_source = Datum_Has_Second_Source(q->array_code, E);
    const bool second_receiver = Datum_Has_Second_Receiver(q->array_code, E);
    // The terms used must be among the pairs that Build_Electrode_Pair_List stored from E alone; a
    // term without its pair makes the datum fail.
    struct Term {
        bool used;
        int32_t x, y;
        float sign;
    } terms[4] = {{true, q->A[i], q->M[i], 1.0f},
                  {second_receiver, q->A[i], q->N[i], -1.0f},
                  {second_source, q->B[i], q->M[i], -1.0f},
                  {second_source && second_receiver, q->B[i], q->N[i], 1.0f}};
    for (const Term& t : terms) {
        if (!t.used)
            continue;
        const int rc = im ? Add_Pair_Sensitivity_Row_Complex(list, pr, pi, m, t.x, t.y, t.sign, re, im)
                          : Add_Pair_Sensitivity_Row(list, pr, m, t.x, t.y, t.sign, re);
        if (rc != 0)
            return 1;
    }
    return 0;
}

// Reads a whole pair-row file (P rows of m values) into rows. 0, or 1 after a report.
int Read_Pair_File(const char* path, float* rows, int64_t values, Run_Report* report)
{
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const int64_t got = fd >= 0 ? Read_File_Float32_ll(fd, rows, values) : -1;
    if (fd >= 0)
        close(fd);
    // Counts bytes. A file that cannot be opened gives -1 and takes the same way out as a short
    // one.
    if (got == 4 * values)
        return 0;
    char text[1400];
    snprintf(text, sizeof text, "Error in reading the Jacobian pair rows from the file\n%s", path);
    Report_Error(report, text, "File Error");
    return 1;
}

void Report_Missing_Pair(int i, Run_Report* report)
{
    char text[160];
    snprintf(text, sizeof text, "The electrode pairs of data point %d are not in the pair list.", i + 1);
    Report_Error(report, text, "Error Message");
}

}  // namespace

// The four entry points differ only in the method. The choice between FDF and FEM comes from
// request->fem, so the caller has to set it to match the function it calls.
int FDF_Complex_Jacobian_Data(const Complex_Jacobian_Request* request)
{
    return Complex_Jacobian_Data(request);
}
int FEM_Complex_Jacobian_Data(const Complex_Jacobian_Request* request)
{
    return Complex_Jacobian_Data(request);
}
int FDF_Complex_Jacobian_Pair(const Complex_Jacobian_Request* request)
{
    return Complex_Jacobian_Pair(request);
}
int FEM_Complex_Jacobian_Pair(const Complex_Jacobian_Request* request)
{
    return Complex_Jacobian_Pair(request);
}

// ---- Pair list -----------------------------------------------------------------

int Build_Electrode_Pair_List(int ndata, const int32_t* E, const int32_t* A, const int32_t* M,
                              const int32_t* B, const int32_t* N, Electrode_Pair_List* list)
{
    // The list must be initialised before its first use, since its old arrays are freed here. A
    // failed build leaves it empty.
    Release_Electrode_Pair_List(list);
    std::vector<int64_t> keys;
    int32_t top = 0;
    try {
        keys.reserve(static_cast<size_t>(ndata) * 2);
        for (int i = 0; i < ndata; ++i) {
            // The second current electrode counts with four electrodes, the second potential
            // electrode from three on. B and N are not looked at otherwise, so they may hold
            // anything then.
            const bool s2 = E[i] == 4, r2 = E[i] >= 3;
            const int32_t pairs[4][2] = {{A[i], M[i]}, {A[i], N[i]}, {B[i], M[i]}, {B[i], N[i]}};
            const bool used[4] = {true, r2, s2, s2 && r2};
            for (int p = 0; p < 4; ++p) {
                if (!used[p])
                    continue;
                // Smaller number first: by reciprocity exchanging source and receiver gives the
                // same sensitivity, so both orders share one row.
                const int32_t x = std::min(pairs[p][0], pairs[p][1]);
                const int32_t y = std::max(pairs[p][0], pairs[p][1]);
                // x is the smaller of the two, so this one test catches a negative number in
                // either place.
                if (x < 0)
                    return 1;
                top = std::max(top, y);
                // The smaller electrode in the upper 32 bits, the larger in the lower: 1 and 3
                // become 4294967299. Plain sorting of the keys thus orders by x and then by y,
                // which Find_Pair_Row relies on.
                keys.push_back(static_cast<int64_t>(x) << 32 | static_cast<uint32_t>(y));
            }
        }
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    } catch (...) {
        return 1;
    }
    const int64_t P = static_cast<int64_t>(keys.size());
    list->electrodes = top + 1;
    if (Alloc_Array(&list->a, P + 1) != 0 || Alloc_Array(&list->b, P + 1) != 0 ||
        Alloc_Array(&list->first, static_cast<int64_t>(top) + 2) != 0 ||
        Alloc_Array(&list->rows, static_cast<int64_t>(top) + 2) != 0) {
        Release_Electrode_Pair_List(list);
        return 1;
    }
    // Indexes the sorted pairs by first electrode. For (1,3), (1,5), (2,3), first[1] = 0 with two
    // rows and first[2] = 2 with one. The counts have to start at zero, as a zero marks the first
    // pair of an electrode.
    for (int64_t k = 0; k < P; ++k) {
        const int32_t x = static_cast<int32_t>(keys[static_cast<size_t>(k)] >> 32);
        list->a[k] = x;
        list->b[k] = static_cast<int32_t>(keys[static_cast<size_t>(k)] & 0xffffffff);
        if (list->rows[x] == 0)
            list->first[x] = k;
        ++list->rows[x];
    }
    list->count = P;
    return 0;
}

void Release_Electrode_Pair_List(Electrode_Pair_List* list)
{
    Free_Array(&list->a);
    Free_Array(&list->b);
    Free_Array(&list->first);
    Free_Array(&list->rows);
    list->count = 0;
    list->electrodes = 0;
}

// Row number of the pair in either order, or -1 when it is not listed. With (1,3), (1,5), (2,3),
// asking for (5,1) searches 3 and 5 and returns row 1.
int64_t Find_Pair_Row(const Electrode_Pair_List* list, int32_t x, int32_t y)
{
    const int32_t lo = std::min(x, y), hi = std::max(x, y);
    // lo is not above hi, so testing hi against the upper end covers both before rows is indexed.
    if (lo < 0 || hi >= list->electrodes || list->rows[lo] == 0)
        return -1;
    const int32_t* begin = list->b + list->first[lo];
    const int32_t* end = begin + list->rows[lo];
    // Binary search in the rows of lo, whose second electrodes rise without duplicates.
    const int32_t* at = std::lower_bound(begin, end, hi);
    return at != end && *at == hi ? list->first[lo] + (at - begin) : -1;
}

int Add_Pair_Sensitivity_Row(const Electrode_Pair_List* list, const float* rows, int64_t m,
                             int32_t x, int32_t y, float sign, float* row)
{
    // Looks the pair up before touching anything, so a missing pair leaves the row unchanged.
    const int64_t k = Find_Pair_Row(list, x, y);
    if (k < 0)
        return 1;
    const float* from = rows + k * m;
    for (int64_t j = 0; j < m; ++j)
        row[j] += sign * from[j];
    return 0;
}

int Add_Pair_Sensitivity_Row_Complex(const Electrode_Pair_List* list, const float* rows_re,
                                     const float* rows_im, int64_t m, int32_t x, int32_t y,
                                     float sign, float* row_re, float* row_im)
{
    // Both parts share one list, so the lookup can fail only here, before either row has been
    // changed.
    if (Add_Pair_Sensitivity_Row(list, rows_re, m, x, y, sign, row_re) != 0)
        return 1;
    return Add_Pair_Sensitivity_Row(list, rows_im, m, x, y, sign, row_im);
}

// ---- Reconstruction --------------------------------------------------------------

int Reconstruct_Complex_Jacobian_Files(const Complex_Jacobian_Request* q, const Electrode_Pair_List* list)
{
    Show_Status_Progress("Reconstructing Jacobian", 1.0f);
    const int64_t m = q->m, P = list->count, n = q->ndata;
    // Data rows built and written at a time. With n = 1300 the blocks have 512, 512 and 276 rows.
    const int64_t g = 512;
    float* pairs = nullptr;
    float* block = nullptr;
    const char* paths[2] = {q->row_path, q->row_i_path};
    // Both parts at once when they fit, else one part at a time.
    const int both = Alloc_Array(&pairs, 2 * m * P + 1) == 0 && Alloc_Array(&block, 2 * g * m + 1) == 0;
    if (!both) {
        Free_Array(&pairs);
        Free_Array(&block);
        if (Alloc_Array(&pairs, m * P + 1) != 0 || Alloc_Array(&block, g * m + 1) != 0) {
            Free_Array(&pairs);
            Report_Allocation(q->report, "the Jacobian pair rows", static_cast<size_t>(4 * m * P));
            return 1;
        }
    }
    int rc = 0;
    // With memory for both parts there is one pass over two parts, otherwise two passes over one
    // part each. The index both ? p : pass picks the file in either case.
    for (int pass = 0; pass < (both ? 1 : 2) && rc == 0; ++pass) {
        const int parts = both ? 2 : 1;
        // The data rows replace the pair rows under the same names, and Create_Row_File deletes
        // the old file. The pair rows must therefore be in memory before the loop that creates the
        // files. In the second of two passes the imaginary file is still untouched.
        for (int p = 0; p < parts && rc == 0; ++p)
            rc = Read_Pair_File(paths[both ? p : pass], pairs + p * m * P, m * P, q->report);
        int fd[2] = {-1, -1};
        for (int p = 0; p < parts && rc == 0; ++p) {
            fd[p] = Create_Row_File(paths[both ? p : pass]);
            if (fd[p] < 0) {
                char text[1400];
                snprintf(text, sizeof text, "Error in creating file\n%s", paths[both ? p : pass]);
                Box_Unless_Unattended(q, text, "Jacobian Save Error");
                rc = 1;
            }
        }
        for (int64_t b0 = 0; b0 < n && rc == 0; b0 += g) {
            const int64_t count = std::min(g, n - b0);
            char text[96];
            snprintf(text, sizeof text, "Reconstructing Jacobian C %lld/%lld", static_cast<long long>(b0 + 1),
                     static_cast<long long>(n));
            Show_Status_Progress(text, static_cast<float>(b0 + 1) / n);
            for (int64_t r = 0; r < count && rc == 0; ++r) {
                const int i = static_cast<int>(b0 + r);
                // When one part is done at a time, pairs holds that part and the null pointers
                // make Datum_From_Pairs build a single row.
                if (Datum_From_Pairs(q, list, pairs, both ? pairs + m * P : nullptr, i, block + r * m,
                                     both ? block + (g + r) * m : nullptr) != 0) {
                    Report_Missing_Pair(i, q->report);
                    rc = 1;
                }
            }
            // Part p starts g rows into the block even if the last block is shorter, as the rows
            // were placed with g and not with count.
            for (int p = 0; p < parts && rc == 0; ++p)
                if (Write_File_Int32_ll(fd[p], block + p * g * m, count * m) != 4 * count * m) {
                    Report_Error(q->report, "Error in saving Jacobian values.", "Jacobian Save Error");
                    rc = 1;
                }
        }
        // Closes what was opened on failure too, but reports a failed close only if no error came
        // before it.
        for (int p = 0; p < parts; ++p)
            if (fd[p] >= 0 && close(fd[p]) != 0 && rc == 0) {
                Report_Box(q->report, REPORT_NO_BEEP, "Error in saving Jacobian values.", "Jacobian Save Error",
                           BOX_OK | BOX_ICON_EXCLAMATION);
                rc = 1;
            }
    }
    Free_Array(&pairs);
    Free_Array(&block);
    return rc;
}

int Reconstruct_Complex_Jacobian_In_Place(const Complex_Jacobian_Request* q,
                                          const Electrode_Pair_List* list, Complex_Layout* st)
{
    const int64_t m = q->m, P = list->count, n = q->ndata;
    // Fewer rows per load as they get longer, so the buffer grows more slowly than m.
    int64_t R = m < 100001 ? 2048 : m <= 200000 ? 1024 : m <= 300000 ? 512 : m <= 400000 ? 256 : 128;
    // Few data are split into two loads: for n = 1001, R becomes 501 and the loads have 501 and
    // 500 rows.
    if (n / 2 < R)
        R = (n + 1) / 2;
    if (R < 1)
        R = 1;
    Show_Status_Progress("Reconstructing Jacobian", 1.0f);
    float* pairs = nullptr;
    float* block = nullptr;
    // Needs the pair rows of both parts at once, as each call of Modify_Jacobian_cmplx_in_place
    // takes the two together.
    if (Alloc_Array(&pairs, 2 * m * P + 1) != 0 || Alloc_Array(&block, 2 * R * m + 1) != 0) {
        Free_Array(&pairs);
        Report_Allocation(q->report, "the Jacobian pair rows", static_cast<size_t>(8 * m * P));
        return 1;
    }
    int rc = Read_Pair_File(q->row_path, pairs, m * P, q->report);
    if (rc == 0)
        rc = Read_Pair_File(q->row_i_path, pairs + m * P, m * P, q->report);
    // The pair rows are in memory, or the read has failed; either way the files are no longer
    // needed and their disk space is freed before the layout is filled.
    Delete_Buffer_File(q->row_path);
    Delete_Buffer_File(q->row_i_path);
    for (int64_t b0 = 0; b0 < n && rc == 0; b0 += R) {
        const int64_t count = std::min(R, n - b0);
        char text[96];
        snprintf(text, sizeof text, "Reconstructing Jacobian C %lld/%lld", static_cast<long long>(b0 + 1),
                 static_cast<long long>(n));
        Show_Status_Progress(text, static_cast<float>(b0 + 1) / n);
        for (int64_t r = 0; r < count && rc == 0; ++r) {
            const int i = static_cast<int>(b0 + r);
            if (Datum_From_Pairs(q, list, pairs, pairs + m * P, i, block + r * m, block + (R + r) * m) != 0) {
                Report_Missing_Pair(i, q->report);
                rc = 1;
            }
        }
        // The first argument after the layout is 1 for the load that reaches the last datum, like
        // phase 1 in Flush_Rows. R is the row capacity of a part in the block and b0 the number of
        // rows handed over before.
        if (rc == 0)
            rc = Modify_Jacobian_cmplx_in_place(st, b0 + count >= n ? 1 : 0, R, count, b0, block,
                                                block + R * m);
    }
    Free_Array(&pairs);
    Free_Array(&block);
    return rc;
}
