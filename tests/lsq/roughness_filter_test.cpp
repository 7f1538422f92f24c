// Roughness operators and the filter R: hand-computed operator rows, the
// weights, R against the dense sum of Q'WQ for every option, the sparse
// product against the pairwise dot-product form, and the filter file.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lsq/directional_roughness.h"
#include "lsq/roughness_filter.h"
#include "lsq_fixture.h"
#include "run_report_capture.h"

namespace {

// Checks the roughness operators row by row against hand values, then uses those operators to
// rebuild the filter densely or pairwise and compare it with the library result. Operator owns the
// arrays of one sparse matrix for the length of a scope: a builder fills q, Row reads it back, and
// the destructor frees it. Geometry has to be taken after the grid and options are set, because
// the builders get the grid from it and the remaining options from the model. Allocation is
// checked with EXPECT because the fatal gtest assertions cannot be used in a constructor.
struct Operator {
    Sparse_Rows q;
    explicit Operator(int64_t cells, int limit) { EXPECT_EQ(Alloc_Sparse_Rows(&q, cells, limit * cells), 0); }
    ~Operator() { Free_Sparse_Rows(&q); }
    // Cells, columns and the values in row_starts count from 1 while the arrays are indexed from
    // 0, hence the -1 on both bounds. With row_starts 1, 3, 3, row 1 is read from places 0 and 1
    // and row 2 is empty.
    std::vector<std::pair<int, float>> Row(int64_t cell) const
    {
        std::vector<std::pair<int, float>> r;
        for (int64_t k = q.row_starts[cell - 1] - 1; k < q.row_starts[cell] - 1; ++k)
            r.push_back({q.columns[k], q.values[k]});
        return r;
    }
};

// Takes a snapshot: side_factor and normalisation are worked out from the model at the time of the
// call, so later changes to those settings do not reach g. The regions pointer is borrowed from
// the model.
Filter_Geometry Geometry(const Lsq_Records& rec)
{
    Filter_Geometry g;
    // ngridx and ngridy count grid lines, one more than the cells between them.
    g.nx = rec.survey->ngridx - 1;
    g.ny = rec.survey->ngridy - 1;
    g.nl = rec.model->nlevels;
    g.side_factor = Filter_Side_Factor(rec.model.get(), rec.survey.get());
    g.normalisation = Diagonal_Filter_Normalisation(rec.model.get());
    g.region_count = rec.survey->num_boundary_groups;
    g.regions = rec.model->cell_regions;
    return g;
}

// The size check is fatal so that the loop cannot index past a short row, but it leaves only this
// helper; the calling test carries on. Columns must match exactly, values within 1e-6.
void Expect_Row(const std::vector<std::pair<int, float>>& row, std::vector<std::pair<int, float>> want)
{
    ASSERT_EQ(row.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(row[k].first, want[k].first) << k;
        EXPECT_NEAR(row[k].second, want[k].second, 1e-6) << k;
    }
}

TEST(RoughnessOperators, HandComputedRows)
{
    Lsq_Records rec;
    Inversion_Model* m = rec.model.get();
    m->damping_depth_factor = 1.0f;  // no side factor, no growth with depth

    // Plain z operator of a 3 x 3 x 2 model: (-1, +1) to the cell below; the
    // last layer has empty rows.
    rec.Grid(3, 3, 2);
    {
        Filter_Geometry g = Geometry(rec);
        Operator z(18, Z_Filter_Row_Limit(m));
        ASSERT_EQ(Build_Z_Filter(m, &g, 1.0f, nullptr, &z.q), 0);
        // Cells are numbered along x, then y, then by layer, so the centre of layer 1 is 2 + 1*3 =
        // 5 and the cell below it is 5 + 9 = 14. Cell 14 is in the last layer and has nothing
        // below.
        Expect_Row(z.Row(5), {{5, -1.0f}, {14, 1.0f}});
        EXPECT_TRUE(z.Row(14).empty());
    }
    // Extended x rows (extension 2) along a row of 6 cells: three cells from
    // the end holds w, 0.6w, 0.36w and centre -1.96w; two from the end w,
    // 0.6w; next to last a plain pair.
    rec.Grid(6, 1, 1);
    m->extend_horizontal_filter = 2;
    {
        Filter_Geometry g = Geometry(rec);
        Operator x(6, X_Filter_Row_Limit(m));
        ASSERT_EQ(Build_X_Filter(m, &g, 1.0f, nullptr, &x.q), 0);
        // The centre value is minus the sum of the neighbours, -(1 + 0.6 + 0.36) = -1.96. Near the
        // end of the line the terms that would fall outside are dropped from both sides, which
        // gives -(1 + 0.6) = -1.6 for cell 4.
        Expect_Row(x.Row(3), {{3, -1.96f}, {4, 1.0f}, {5, 0.6f}, {6, 0.36f}});
        Expect_Row(x.Row(4), {{4, -1.6f}, {5, 1.0f}, {6, 0.6f}});
        Expect_Row(x.Row(5), {{5, -1.0f}, {6, 1.0f}});
        EXPECT_TRUE(x.Row(6).empty());
    }
    // The same extension in y (x-only direction setting keeps y plain).
    rec.Grid(1, 6, 1);
    {
        Filter_Geometry g = Geometry(rec);
        Operator y(6, Y_Filter_Row_Limit(m));
        ASSERT_EQ(Build_Y_Filter(m, &g, 1.0f, nullptr, &y.q), 0);
        Expect_Row(y.Row(3), {{3, -1.96f}, {4, 1.0f}, {5, 0.6f}, {6, 0.36f}});
        m->filter_extension_direction = 1;
        // The second build goes into arrays that still hold the first result, so it has to replace
        // the row starts as well as the entries: row 3 shrinks from four entries to two.
        ASSERT_EQ(Build_Y_Filter(m, &g, 1.0f, nullptr, &y.q), 0);
        Expect_Row(y.Row(3), {{3, -1.0f}, {4, 1.0f}});
        // The model is shared by all the blocks of this test, so each option is put back before
        // the next block.
        m->filter_extension_direction = 0;
    }
    m->extend_horizontal_filter = 0;
    // Horizontal diagonals: at ix = 1 no (ix-1, iy+1) neighbour.
    rec.Grid(3, 2, 1);
    m->horizontal_diagonal_filter = 1;
    {
        Filter_Geometry g = Geometry(rec);
        // Set by hand so that every neighbour counts 1, whatever Diagonal_Filter_Normalisation
        // gives for this model. The centre is then minus the number of neighbours: -2 for cell 1
        // with cells 4 and 5, -3 for cell 2 with cells 4, 5 and 6.
        g.normalisation = 1;
        Operator y(6, Y_Filter_Row_Limit(m));
        ASSERT_EQ(Build_Y_Filter(m, &g, 1.0f, nullptr, &y.q), 0);
        Expect_Row(y.Row(1), {{1, -2.0f}, {4, 1.0f}, {5, 1.0f}});
        Expect_Row(y.Row(2), {{2, -3.0f}, {4, 1.0f}, {5, 1.0f}, {6, 1.0f}});
    }
    m->horizontal_diagonal_filter = 0;
    // A sharp boundary between cells 1 and 2 empties the row of cell 1.
    rec.Grid(3, 1, 1);
    std::vector<int32_t> regions = {1, 2, 2};
    rec.survey->num_boundary_groups = 2;
    m->cell_regions = regions.data();
    {
        Filter_Geometry g = Geometry(rec);
        Operator x(3, X_Filter_Row_Limit(m));
        ASSERT_EQ(Build_X_Filter(m, &g, 1.0f, nullptr, &x.q), 0);
        // The only x neighbour of cell 1 lies in another region. The link is dropped together with
        // its share of the centre value, so no lone diagonal entry remains. Cells 2 and 3 are both
        // in region 2 and keep their pair.
        EXPECT_TRUE(x.Row(1).empty());
        Expect_Row(x.Row(2), {{2, -1.0f}, {3, 1.0f}});
    }
    // The vector regions is declared after rec and is destroyed before it, so the pointer is
    // cleared to keep the model from holding a dangling address.
    m->cell_regions = nullptr;
}

// A zero row sum means that a constant model has no roughness. Each row must also begin with its
// own diagonal and continue with strictly rising columns, so there are no duplicates and nothing
// lies below the diagonal.
TEST(RoughnessOperators, EveryOptionGivesZeroRowSumsInUpperTriangle)
{
    Lsq_Records rec;
    Inversion_Model* m = rec.model.get();
    rec.Grid(5, 4, 3);
    // Six bits cover every combination: three on/off options, two bits of extension and one of
    // direction. For example 41 = 32 + 8 + 1 gives horizontal diagonals, extension 1 and direction
    // 1.
    for (int options = 0; options < 64; ++options) {
        m->horizontal_diagonal_filter = options & 1;
        m->vertical_diagonal_filter = (options >> 1) & 1;
        m->vertical_cross_diagonal_filter = (options >> 2) & 1;
        m->extend_horizontal_filter = (options >> 3) & 3;
        m->filter_extension_direction = (options >> 5) & 1;
        Filter_Geometry g = Geometry(rec);
        for (int d = 0; d < 3; ++d) {
            // The row limits depend on the options, so they are asked for again in every round,
            // and the operator is allocated to match.
            const int limit = d == 0 ? X_Filter_Row_Limit(m) : d == 1 ? Y_Filter_Row_Limit(m) : Z_Filter_Row_Limit(m);
            Operator op(60, limit);
            const int rc = d == 0 ? Build_X_Filter(m, &g, 1.3f, nullptr, &op.q)
                         : d == 1 ? Build_Y_Filter(m, &g, 0.7f, nullptr, &op.q)
                                  : Build_Z_Filter(m, &g, 1.1f, nullptr, &op.q);
            ASSERT_EQ(rc, 0) << options << " " << d;
            for (int64_t c = 1; c <= 60; ++c) {
                const auto row = op.Row(c);
                // An empty row leaves the sum at zero and skips the order checks, so rows at the
                // edge of the grid pass.
                double sum = 0;
                for (size_t k = 0; k < row.size(); ++k) {
                    sum += row[k].second;
                    if (k == 0)
                        EXPECT_EQ(row[k].first, c);
                    else
                        EXPECT_GT(row[k].first, row[k - 1].first);
                }
                EXPECT_NEAR(sum, 0.0, 1e-5) << options << " " << d << " " << c;
            }
        }
    }
}

TEST(RoughnessWeights, DirectionSideAndLayerFactors)
{
    Lsq_Records rec;
    Inversion_Model* m = rec.model.get();
    float x, y, z;
    // Equal x and y weights cancel out: 3 and 3 must give 1 and 1, not 3 and 3.
    m->x_filter_weight = m->y_filter_weight = 3;
    Filter_Direction_Weights(m, &x, &y, &z);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 1.0f);
    EXPECT_EQ(z, 1.0f);
    m->vh_filter_ratio = 2;
    m->y_filter_weight = 2;
    Filter_Direction_Weights(m, &x, &y, &z);
    // With ratio 2 the squared shares are 4/5 for z and 1/5 for x and y, and the unequal weights 3
    // and 2 now multiply in: z = 1.265, x = 1.897, y = 1.265. The rounded constant 1.4142 matters
    // here, since the full square root of 2 would move z by about 1.2e-5, beyond the tolerance.
    EXPECT_NEAR(z, 1.4142 * std::sqrt(4.0 / 5.0), 1e-6);
    EXPECT_NEAR(x, 3 * 1.4142 * std::sqrt(1.0 / 5.0), 1e-6);
    EXPECT_NEAR(y, 2 * 1.4142 * std::sqrt(1.0 / 5.0), 1e-6);

    // Each row holds the depth factor, the number of remotes and the expected side factor. A mild
    // 1.01 passes through, 1.2 is replaced by a fixed value that is larger with exactly one
    // remote, and 0.9 is raised to 1.
    struct { float g; int remotes; float b; } sides[] = {
        {1.01f, 0, 1.01f}, {1.2f, 1, 1.25f}, {1.2f, 0, 1.15f}, {1.2f, 2, 1.15f}, {0.9f, 1, 1.0f}};
    for (auto s : sides) {
        m->damping_depth_factor = s.g;
        rec.survey->num_remote = s.remotes;
        EXPECT_FLOAT_EQ(Filter_Side_Factor(m, rec.survey.get()), s.b) << s.g;
    }

    m->first_layer_damping = 1;
    m->first_layer_damping_factor = 2;
    // The excess over 1 shrinks by 0.6 per layer: 1 + 1 = 2, 1 + 0.6 = 1.6, 1 + 0.36 = 1.36 and so
    // on. Layer 6 would come to about 1.078 but is expected to be exactly 1.
    const float want[] = {2, 1.6f, 1.36f, 1.216f, 1.1296f, 1};
    for (int layer = 1; layer <= 6; ++layer)
        EXPECT_FLOAT_EQ(Get_Layer_Damping_Factor(m, layer, 1.0f), want[layer - 1]) << layer;
    // Both factors must have no effect, so the 0.5 passed in comes back unchanged.
    for (float f : {1.0f, 100.0f}) {
        m->first_layer_damping_factor = f;
        EXPECT_EQ(Get_Layer_Damping_Factor(m, 1, 0.5f), 0.5f);
    }
}

// R from flatfilch for one option set, against the dense sum of Q'WQ of the
// operators plus the diagonal damping terms.
struct Filter_Case {
    int options;   // bits: horizontal, vertical, cross diagonal, extension (2 bits)
    int robust;
    // The checks expect modes up to 4 to store the upper triangle and higher ones the lower; the
    // diagonal belongs to both.
    int storage;   // botharray
    int adaptive;  // reference_constraint
};

class Filter_Product : public testing::TestWithParam<Filter_Case> {};

// The reference uses the same Build functions as its source of Q, so this test covers the
// weighting, the product and the diagonal terms. Wrong coefficients inside an operator are caught
// by the hand-computed rows instead.
TEST_P(Filter_Product, EqualsDenseSumOfWeightedOperatorProducts)
{
    const Filter_Case c = GetParam();
    Lsq_Records rec;
    Inversion_Model* m = rec.model.get();
    rec.Grid(4, 3, 3);
    const int64_t n = 36;
    m->horizontal_diagonal_filter = c.options & 1;
    m->vertical_diagonal_filter = (c.options >> 1) & 1;
    m->vertical_cross_diagonal_filter = (c.options >> 2) & 1;
    m->extend_horizontal_filter = (c.options >> 3) & 3;
    m->reference_constraint = c.adaptive;
    m->first_layer_damping = 1;
    m->vh_filter_ratio = 1.5f;
    m->damping_depth_factor = 1.02f;
    ASSERT_EQ(Allocate_Filter_Arrays(m, 1, 1, 5, 4, &Test_Report), 0);
    const std::vector<float> mv = Pseudo_Random(n, 7 + c.options);

    Flatfilch_Args a;
    a.model_vector = mv.data();
    // The cutoff, the reference damping 0.3 and the reference value 0.1 are written again as
    // literals in the dense reference below, and have to be changed in both places.
    a.cutoff = 0.05f;
    a.robust = c.robust;
    a.storage_mode = c.storage;
    a.values = m->filter_values;
    a.reference_flag = 1;
    a.reference_damping = 0.3f;
    a.reference_value = 0.1f;
    ASSERT_EQ(flatfilch(rec.survey.get(), m, &a), 0);

    // Triangle of the stored rows.
    for (int64_t i = 1; i <= n; ++i)
        for (int64_t k = m->filter_row_starts[i - 1] - 1; k < m->filter_row_starts[i] - 1; ++k) {
            if (c.storage <= 4)
                EXPECT_GE(m->filter_columns[k], i);
            else
                EXPECT_LE(m->filter_columns[k], i);
        }
    // The reference is a full symmetric matrix, so the comparison relies on Dense_From_Rows
    // filling both triangles from the stored one.
    const std::vector<double> got = Dense_From_Rows(n, m->filter_row_starts, m->filter_columns, m->filter_values);

    // Reference: the operators, dense.
    Filter_Geometry g = Geometry(rec);
    float wx, wy, wz;
    Filter_Direction_Weights(m, &wx, &wy, &wz);
    std::vector<double> want(n * n, 0.0);
    const float w[3] = {wx, wy, wz};
    for (int d = 0; d < 3; ++d) {
        const int limit = d == 0 ? X_Filter_Row_Limit(m) : d == 1 ? Y_Filter_Row_Limit(m) : Z_Filter_Row_Limit(m);
        Operator op(n, limit);
        ASSERT_EQ(d == 0 ? Build_X_Filter(m, &g, w[d], nullptr, &op.q)
                  : d == 1 ? Build_Y_Filter(m, &g, w[d], nullptr, &op.q)
                           : Build_Z_Filter(m, &g, w[d], nullptr, &op.q), 0);
        std::vector<double> q(n * n, 0.0);
        for (int64_t r = 1; r <= n; ++r)
            for (auto e : op.Row(r))
                q[(r - 1) * n + e.first - 1] = e.second;
        for (int64_t r = 0; r < n; ++r) {
            // The robust weight belongs to a row of Q, with rho that row times the model. For rho
            // = 0.12 it is 1 / sqrt(0.0144 + 0.0025) = 1 / 0.13, about 7.69; for rho = 0 the
            // cutoff limits it to 20.
            double wr = 1;
            if (c.robust) {
                double rho = 0;
                for (int64_t j = 0; j < n; ++j)
                    rho += q[r * n + j] * mv[j];
                wr = 1.0 / std::sqrt(rho * rho + 0.05 * 0.05);
            }
            for (int64_t i = 0; i < n; ++i)
                for (int64_t j = 0; j < n; ++j)
                    want[i * n + j] += q[r * n + i] * wr * q[r * n + j];
        }
    }
    for (int64_t i = 0; i < n; ++i) {
        double t = 1;
        if (c.robust) {
            // The distance from the reference value is kept at 0.0001 or more before the weight is
            // formed.
            const double delta = std::max(std::fabs(mv[i] - 0.1), 0.0001);
            t /= std::sqrt(delta * delta + 0.05 * 0.05);
        }
        const double u = t * 0.3;
        double& v = want[i * n + i];
        // The adaptive form also scales the roughness diagonal: with v = 4 and u = 0.3 it gives 4
        // * 1.3 + 0.3 = 5.5, against 4.3 for the plain sum. Off-diagonal entries are untouched in
        // both.
        v = c.adaptive ? v * (1 + u) + u : v + u;
    }
    for (int64_t k = 0; k < n * n; ++k)
        ASSERT_NEAR(got[k], want[k], 2e-4 * (1 + std::fabs(want[k]))) << k / n << "," << k % n;
    Free_Filter_Arrays(m);
}

// Sums of bits select the options: 8 + 1 is horizontal diagonals with extension 1, 24 + 7 is all
// three diagonals with extension 3, and 16 is extension 2 alone.
INSTANTIATE_TEST_SUITE_P(Options, Filter_Product,
                         testing::Values(Filter_Case{0, 0, 2, 0}, Filter_Case{0, 1, 2, 1}, Filter_Case{0, 0, 5, 0},
                                         Filter_Case{1, 0, 2, 0}, Filter_Case{3, 1, 5, 0}, Filter_Case{7, 0, 2, 1},
                                         Filter_Case{7, 1, 2, 0}, Filter_Case{8 + 1, 0, 2, 0},
                                         Filter_Case{24 + 7, 1, 5, 1}, Filter_Case{16, 0, 2, 0}));

// The sparse product stores exactly what the pairwise form gives: for every
// (i, j) of the triangle, the sum over the directions of the dot products of
// rows i and j of the transposed operators.
TEST(FilterProduct, SparseProductIsBitwiseThePairwiseDotProducts)
{
    for (int robust = 0; robust <= 1; ++robust) {
        Lsq_Records rec;
        Inversion_Model* m = rec.model.get();
        rec.Grid(5, 4, 4);
        const int64_t n = 80;
        m->horizontal_diagonal_filter = m->vertical_diagonal_filter = m->vertical_cross_diagonal_filter = 1;
        m->extend_horizontal_filter = 1;
        m->diagonal_weight = 0.7f;
        ASSERT_EQ(Allocate_Filter_Arrays(m, 1, 1, 6, 5, &Test_Report), 0);
        const std::vector<float> mv = Pseudo_Random(n, 3);

        Filter_Geometry g = Geometry(rec);
        float w[3];
        Filter_Direction_Weights(m, &w[0], &w[1], &w[2]);
        Operator ops[3] = {Operator(n, X_Filter_Row_Limit(m)), Operator(n, Y_Filter_Row_Limit(m)),
                           Operator(n, Z_Filter_Row_Limit(m))};
        ASSERT_EQ(Build_X_Filter(m, &g, w[0], nullptr, &ops[0].q), 0);
        ASSERT_EQ(Build_Y_Filter(m, &g, w[1], nullptr, &ops[1].q), 0);
        ASSERT_EQ(Build_Z_Filter(m, &g, w[2], nullptr, &ops[2].q), 0);

        Filter_Product_Input in;
        // Unit damping weights leave the product unscaled, so the pairwise reference can omit
        // them.
        std::vector<float> damping(n, 1.0f);
        in.cells = n;
        in.robust = robust;
        in.cutoff = 0.02f;
        in.model_vector = mv.data();
        in.damping_weights = damping.data();
        for (int d = 0; d < 3; ++d) {
            in.q[d] = &ops[d].q;
            in.use[d] = 1;
        }
        int64_t counter = 1;
        ASSERT_EQ(Filter_XYZ_Product(m, &in, m->filter_values, m->filter_value_capacity, &counter), 0);
        // The counter is the 1-based place of the next entry, so after the product it is the
        // closing row start, which the test stores itself.
        m->filter_row_starts[n] = static_cast<int32_t>(counter);

        // Pairwise reference over the whole upper triangle.
        Sparse_Rows t[3];
        std::vector<float> weighted[3];
        for (int d = 0; d < 3; ++d) {
            // row_starts[n] is the number of entries plus 1, so this allocates one spare place;
            // the copy into weighted takes the same number of values.
            ASSERT_EQ(Alloc_Sparse_Rows(&t[d], n, ops[d].q.row_starts[n]), 0);
            Transpose_Sparse_Rows(&ops[d].q, n, &t[d]);
            weighted[d].assign(t[d].values, t[d].values + t[d].row_starts[n]);
            if (robust) {
                std::vector<float> rho(n);
                Operator_Times_Vector(&ops[d].q, mv.data(), rho.data());
                for (int64_t k = 0; k < t[d].row_starts[n] - 1; ++k) {
                    const float r = rho[t[d].columns[k] - 1];
                    // A column of the transposed operator is a row of Q, which is why it picks the
                    // rho. Only one factor of the dot product carries the weight, so W enters
                    // once. The arithmetic stays in float and in this grouping because the results
                    // are compared bit for bit.
                    weighted[d][k] = t[d].values[k] * (1.0f / std::sqrt(r * r + 0.02f * 0.02f));
                }
            }
        }
        std::vector<int32_t> cols;
        std::vector<float> vals;
        std::vector<int32_t> starts;
        for (int64_t i = 1; i <= n; ++i) {
            starts.push_back(static_cast<int32_t>(cols.size() + 1));
            for (int64_t j = i; j <= n; ++j) {
                // One float collects x, y and z in that order; another order could round
                // differently and break the exact comparison.
                float v = 0;
                for (int d = 0; d < 3; ++d)
                    Sparse_Row_Dot_Product(&v, 2, j, i, &t[d], t[d].values, weighted[d].data());
                // Entries that sum to exactly zero are not stored, and the product must drop them
                // too or the row starts would disagree.
                if (v != 0) {
                    cols.push_back(static_cast<int32_t>(j));
                    vals.push_back(v);
                }
            }
        }
        starts.push_back(static_cast<int32_t>(cols.size() + 1));
        for (int64_t i = 0; i <= n; ++i)
            ASSERT_EQ(m->filter_row_starts[i], starts[i]) << i;
        for (size_t k = 0; k < cols.size(); ++k) {
            ASSERT_EQ(m->filter_columns[k], cols[k]) << k;
            ASSERT_EQ(m->filter_values[k], vals[k]) << k;  // bitwise
        }
        for (auto& x : t)
            Free_Sparse_Rows(&x);
        Free_Filter_Arrays(m);
    }
}

TEST(FilterFile, RoundTripAndMissingFile)
{
    Lsq_Records rec;
    Inversion_Model* m = rec.model.get();
    rec.Grid(3, 3, 2);
    const int64_t n = 18;
    m->save_filters = 1;
    m->model_resolution = 1;
    ASSERT_EQ(Allocate_Filter_Arrays(m, 1, 1, 4, 4, &Test_Report), 0);
    Flatfilch_Args a;
    a.values = m->filter_values;
    ASSERT_EQ(flatfilch(rec.survey.get(), m, &a), 0);
    EXPECT_EQ(m->save_filters, 0);  // cleared after the save (lcurve_same_norm 0)

    const int32_t entries = m->filter_row_starts[n] - 1;
    for (const char* path : {m->buffer_file_names[26], m->flatfil_res_name}) {
        FILE* f = fopen(path, "rb");
        ASSERT_NE(f, nullptr) << path;
        fseek(f, 0, SEEK_END);
        // The file is made of 4-byte words: the cell count, n + 1 row starts, then columns and
        // values with entries + 1 places each. With 18 cells and, say, 50 entries that is 4 * (1 +
        // 19 + 102) = 488 bytes.
        EXPECT_EQ(ftell(f), 4 * (1 + (n + 1) + 2 * (entries + 1)));
        fclose(f);
    }
    std::vector<int32_t> rs(n + 1), cols(entries + 1);
    std::vector<float> vals(entries + 1);
    EXPECT_EQ(Read_Space_Filter_File(m->buffer_file_names[26], rs.data(), cols.data(), vals.data(), n + 1, entries + 1,
                                     &Test_Report),
              n);
    for (int64_t i = 0; i <= n; ++i)
        EXPECT_EQ(rs[i], m->filter_row_starts[i]);
    for (int32_t k = 0; k < entries; ++k) {
        EXPECT_EQ(cols[k], m->filter_columns[k]);
        EXPECT_EQ(vals[k], m->filter_values[k]);
    }
    // Arrays too small are refused, not overrun.
    EXPECT_EQ(Read_Space_Filter_File(m->buffer_file_names[26], rs.data(), cols.data(), vals.data(), n + 1, entries,
                                     &Test_Report),
              -3);

    Start_Report_Recording();
    EXPECT_EQ(Read_Space_Filter_File(rec.Path("missing.bin").c_str(), rs.data(), cols.data(), vals.data(), n + 1,
                                     entries + 1, &Test_Report), -1);
    const auto boxes = Shown_Boxes();
    // Fatal, because boxes[0] does not exist if nothing was shown.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Filter file read error message");
    EXPECT_NE(boxes[0].text.find("Cannot open space filter file\n"), std::string::npos);
    Free_Filter_Arrays(m);
}

TEST(FlatFilter, SeriesWithoutTimeConstraintRepeatTheBlock)
{
    Lsq_Records rec;
    Inversion_Model* m = rec.model.get();
    rec.Grid(3, 2, 2);
    const int64_t p = 12;
    rec.survey->ntime = 3;
    m->timelapse_constraint = 0;
    m->save_filters = 1;
    ASSERT_EQ(Allocate_Filter_Arrays(m, 3, 1, 4, 3, &Test_Report), 0);
    Flatfilch_Args a;
    a.values = m->filter_values;
    ASSERT_EQ(flatfilch(rec.survey.get(), m, &a), 0);
    const int32_t* rs = m->filter_row_starts;
    const int32_t e = rs[p] - 1;
    // Without entries the loops below would compare nothing and pass.
    ASSERT_GT(e, 0);
    for (int s = 1; s < 3; ++s)
        for (int32_t k = 0; k < e; ++k) {
            // Each series is a copy of the first block moved along the diagonal: column 5 of
            // series 1 becomes 17 and 29 in the next two.
            EXPECT_EQ(m->filter_columns[s * e + k], m->filter_columns[k] + s * p);
            EXPECT_EQ(m->filter_values[s * e + k], m->filter_values[k]);
        }
    EXPECT_EQ(rs[3 * p], 3 * e + 1);
    int32_t n = 0;
    FILE* f = fopen(m->buffer_file_names[26], "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fread(&n, 4, 1, f), 1u);
    fclose(f);
    // The saved file holds the single block, so its count is 12 and not 36.
    EXPECT_EQ(n, p);
    Free_Filter_Arrays(m);
}

}  // namespace
