// The roughness rows of the electrode shifts against the difference matrices
// of the electrode grid assembled here.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "electrodes/electrode_filter.h"
#include "electrodes/electrode_parameters.h"
#include "inversion/iteration_steps.h"
#include "inversion/lsq3d.h"
#include "lsq/roughness_filter.h"
#include "platform/reporter.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"
#include "run_report_capture.h"

namespace {

// A 3 x 3 (or nx x ny) grid with 2 model cells before the electrode rows.
struct Filter_Setup {
    Survey_Data survey;
    Inversion_Model model;
    std::vector<Electrode_Position_Record> pos, start;
    std::vector<int32_t> starts, columns;
    std::vector<float> values;
    int nx, ny, n;
    const int64_t cells = 2;
    Filter_Setup(int gx, int gy) : nx(gx), ny(gy), n(gx * gy - 1)
    {
        Set_Quiet_Boxes(true);
        EXPECT_EQ(Allocate_Inversion_Model_Members(&model), 0);
        survey.grid_type = 2;
        survey.ngridx = nx;
        survey.ngridy = ny;
        survey.num_elec_positions = nx * ny;
        pos.resize(nx * ny + 1);
        for (int k = 0; k < nx * ny; ++k) {
            pos[k].x = k % nx;
            pos[k].y = k / nx;
            pos[k].extra1[0] = pos[k].extra1[1] = pos[k].extra1[2] = 1.0;
        }
        start = pos;
        survey.elec_pos = pos.data();
        survey.elec_pos_saved1 = start.data();
        model.electrodes_move = 1;
        EXPECT_EQ(Set_Movable_Electrodes(&model, nx * ny), 0);
        starts.assign(cells + 3 * n + 2, -1);
        columns.assign(20 * n, -1);
        values.assign(20 * n, -1.0f);
        model.filter_row_starts = starts.data();
        model.filter_columns = columns.data();
        model.filter_row_capacity = static_cast<int64_t>(starts.size());
        model.filter_entry_capacity = static_cast<int64_t>(columns.size());
    }
    ~Filter_Setup()
    {
        model.filter_row_starts = nullptr;
        model.filter_columns = nullptr;
        Release_Inversion_Model_Part_B(&model.user_layers);
        Release_Inversion_Model_Part_C(&model.positivity);
        Release_Inversion_Model_Part_E(&model.elec_position);
    }
    // Builds the rows after cells entries at positions 1 .. 4 and returns the
    // dense upper triangle of axis a (n x n).
    std::vector<std::vector<double>> Build(int a)
    {
        int64_t next = 5;
        starts[0] = 1;
        starts[1] = 3;
        EXPECT_EQ(Electrode_Shift_Roughness_Filter(&survey, &model, cells, &next,
                                                   values.data(), static_cast<int64_t>(values.size()), &Test_Report),
                  0);
        EXPECT_EQ(starts[cells + 3 * n], next);
        EXPECT_EQ(columns[next - 1], 0);
        std::vector<std::vector<double>> m(n, std::vector<double>(n, 0.0));
        for (int i = 0; i < n; ++i) {
            const int64_t row = cells + a * n + i;
            for (int64_t q = starts[row]; q < starts[row + 1]; ++q) {
                const int64_t c = columns[q - 1] - 1 - cells - a * n;
                EXPECT_GE(c, i);
                EXPECT_LT(c, n);
                if (q > starts[row])
                    EXPECT_GT(columns[q - 1], columns[q - 2]);
                m[i][c] = values[q - 1];
            }
        }
        return m;
    }
    // (Dx' W Dx + Dy' W Dy)(i, j) with the difference rows of the grid (the
    // electrode at place 1 of line 1 has no parameter) and row weights w.
    std::vector<std::vector<double>> Product(const std::vector<double>& wx, const std::vector<double>& wy) const
    {
        std::vector<std::vector<double>> dx(n, std::vector<double>(n, 0.0)), dy = dx;
        for (int l = 1; l <= ny; ++l)
            for (int m = 1; m <= nx; ++m) {
                const int k = (l - 1) * nx + m - 1;
                if (k < 1)
                    continue;
                if (m < nx) {
                    dx[k - 1][k - 1] = 1;
                    dx[k - 1][k] = -1;
                }
                if (l < ny) {
                    dy[k - 1][k - 1] = 1;
                    dy[k - 1][k + nx - 1] = -1;
                }
            }
        std::vector<std::vector<double>> p(n, std::vector<double>(n, 0.0));
        for (int r = 0; r < n; ++r)
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    p[i][j] += wx[r] * dx[r][i] * dx[r][j] + wy[r] * dy[r][i] * dy[r][j];
        return p;
    }
};

// Diagonal weights (additive, factor) by place.
void Place_Weights(int k, int nx, int ny, double* e, double* s)
{
    const int m = k % nx + 1, l = k / nx + 1;
    const int edges = (m == 1 || m == nx) + (l == 1 || l == ny);
    *e = edges == 2 ? 0.6 : edges == 1 ? 0.4 : 0.1;
    *s = edges == 2 ? 1.01 : edges == 1 ? 1.005 : 1.001;
}

}  // namespace

TEST(ElectrodeShiftFilter, DiagonalDamping)
{
    Filter_Setup t(3, 3);
    t.model.elec_shift_damping_type = 0;
    for (int a = 0; a < 3; ++a)
        t.model.elec_damping_transformed[a] = 5.0f;
    for (int a = 0; a < 3; ++a) {
        const auto m = t.Build(a);
        for (int i = 0; i < t.n; ++i)
            for (int j = 0; j < t.n; ++j)
                EXPECT_NEAR(m[i][j], i == j ? 25.1 : 0.0, 1e-5);
    }
    // A factor of 1 from the data file leaves d^2 exactly.
    t.survey.elec_filter_type = 1;
    EXPECT_EQ(t.Build(1)[3][3], 25.0);
}

TEST(ElectrodeShiftFilter, SmoothnessRowsAreTheDifferenceProduct)
{
    for (const auto& g : {std::pair{3, 3}, {4, 3}, {2, 5}}) {
        for (int type : {1, 2}) {  // 2 before any move: the smoothness form
            Filter_Setup t(g.first, g.second);
            t.model.elec_shift_damping_type = type;
            const float d[3] = {5.0f, 3.0f, 2.0f};
            for (int a = 0; a < 3; ++a)
                t.model.elec_damping_transformed[a] = d[a];
            const auto p = t.Product(std::vector<double>(t.n, 1.0), std::vector<double>(t.n, 1.0));
            for (int a = 0; a < 3; ++a) {
                const auto m = t.Build(a);
                const double d2 = double(d[a]) * d[a];
                for (int i = 0; i < t.n; ++i)
                    for (int j = i; j < t.n; ++j) {
                        double want = p[i][j] * d2;
                        if (i == j) {
                            double e, s;
                            Place_Weights(i + 1, t.nx, t.ny, &e, &s);
                            want = (p[i][i] * s + e) * d2 + 0.1;
                        }
                        EXPECT_NEAR(m[i][j], want, 1e-5 * (1 + std::fabs(want)))
                            << g.first << "x" << g.second << " " << type << " " << a << " " << i << " " << j;
                    }
            }
            EXPECT_EQ(t.survey.elec_filter_scaled, 0);
        }
    }
    // On the 3 x 3 grid the centre (k = 4) is interior and k = 8 a corner.
    double e, s;
    Place_Weights(4, 3, 3, &e, &s);
    EXPECT_EQ(e, 0.1);
    Place_Weights(8, 3, 3, &e, &s);
    EXPECT_EQ(e, 0.6);
}

TEST(ElectrodeShiftFilter, BlockyRowsFollowTheShifts)
{
    Filter_Setup t(3, 3);
    t.model.elec_shift_damping_type = 2;
    for (int a = 0; a < 3; ++a)
        t.model.elec_damping_transformed[a] = 2.0f;
    // A rigid x shift: every residual 0, every weight 1 / 0.002 = 500.
    for (int k = 1; k < 9; ++k)
        t.pos[k].x += 0.3;
    auto m = t.Build(0);
    EXPECT_EQ(t.survey.elec_filter_scaled, 1);
    const auto p500 = t.Product(std::vector<double>(t.n, 500.0), std::vector<double>(t.n, 500.0));
    for (int i = 0; i < t.n; ++i)
        for (int j = i; j < t.n; ++j) {
            double want = p500[i][j] * 4.0;
            if (i == j) {
                double e, s;
                Place_Weights(i + 1, 3, 3, &e, &s);
                want = (p500[i][i] * s + e) * 4.0 + 0.1;
            }
            EXPECT_NEAR(m[i][j], want, 1e-5 * (1 + std::fabs(want))) << i << " " << j;
        }
    // One electrode moved in y: the weights of its differences drop.
    for (int k = 1; k < 9; ++k)
        t.pos[k].x = t.start[k].x;
    t.pos[4].y += 0.1;
    m = t.Build(1);
    std::vector<double> wx(t.n), wy(t.n);
    for (int k = 1; k <= t.n; ++k) {
        const double u = k == 4 ? 0.1 : 0.0;
        const int mm = k % 3 + 1, l = k / 3 + 1;
        const double rx = mm < 3 ? u - (k + 1 == 4 ? 0.1 : 0.0) : 0.0;
        const double ry = l < 3 ? u - (k + 3 == 4 ? 0.1 : 0.0) : 0.0;
        wx[k - 1] = 1.0 / std::sqrt(rx * rx + 0.002 * 0.002);
        wy[k - 1] = 1.0 / std::sqrt(ry * ry + 0.002 * 0.002);
    }
    const auto pw = t.Product(wx, wy);
    for (int i = 0; i < t.n; ++i)
        for (int j = i + 1; j < t.n; ++j)
            EXPECT_NEAR(m[i][j], pw[i][j] * 4.0, 1e-3 * (1 + std::fabs(pw[i][j] * 4.0))) << i << " " << j;
    // A small factor of the data file adds 0.1 in place of scaling.
    t.survey.elec_filter_type = 1;
    t.pos[4].extra1[1] = 0.05;
    const auto m2 = t.Build(1);
    EXPECT_NEAR(m2[3][3] - m[3][3], 0.0, 1e-3);
    t.pos[4].extra1[1] = 2.0;
    const auto m3 = t.Build(1);
    EXPECT_NEAR(m3[3][3], (m[3][3] - 0.1) * 2.0, 1e-3 * m3[3][3]);
}

// The iteration step of the filter rebuilds the shift rows every iteration:
// the blocky form takes over once an electrode has moved, and the damping
// factor in use at the iteration enters the rows.
TEST(ElectrodeShiftFilter, IterationStepRebuildsTheShiftRows)
{
    Set_Quiet_Boxes(true);
    Survey_Data survey;
    Inversion_Model model;
    ASSERT_EQ(Allocate_Inversion_Model_Members(&model), 0);
    survey.grid_type = 2;
    survey.ngridx = survey.ngridy = 3;
    survey.ntime = 1;
    survey.num_data = 1;
    survey.num_elec_positions = 9;
    std::vector<Electrode_Position_Record> pos(10), start;
    for (int k = 0; k < 9; ++k) {
        pos[k].x = k % 3;
        pos[k].y = k / 3;
        pos[k].extra1[0] = pos[k].extra1[1] = pos[k].extra1[2] = 1.0;
    }
    start = pos;
    survey.elec_pos = pos.data();
    survey.elec_pos_saved1 = start.data();
    const int cells = 4, n = 8;
    model.nlevels = 1;
    model.nmodel_blocks = cells;
    model.electrodes_move = 1;
    model.elec_shift_damping_type = 2;
    ASSERT_EQ(Set_Movable_Electrodes(&model, 9), 0);
    model.nparams = cells + 3 * n;
    for (float& d : model.elec_damping_transformed)
        d = 5.0f;
    ASSERT_EQ(Allocate_Filter_Arrays(&model, 1, 1, 3, 3, &Test_Report), 0);

    std::vector<float> rt(cells, 100.0f), rtold(cells), joint(model.nparams), calc(1, 100.0f), saved(1),
        weights(model.nparams, 1.0f), reference(model.nparams), rt_start(cells);
    Lsq3d lsq;
    lsq.rt = rt.data();
    lsq.rtold = rtold.data();
    lsq.joint_model = joint.data();
    lsq.calc_app_res = calc.data();
    lsq.saved_app_res = saved.data();
    lsq.param_weights = weights.data();
    lsq.ref_log_model = reference.data();
    lsq.rt_start = rt_start.data();
    lsq.fmarq = 0.1f;
    // Diagonal of the x row of movable electrode k.
    auto diagonal = [&](int k) {
        const int32_t q = model.filter_row_starts[cells + k - 1];
        EXPECT_EQ(model.filter_columns[q - 1], cells + k);
        return model.filter_values[q - 1];
    };

    lsq.nitcount = 1;
    ASSERT_EQ(Calculate_Flatness_Filter(nullptr, &model, &survey, &lsq, 1, nullptr), 0);
    EXPECT_EQ(survey.elec_filter_scaled, 0);  // nothing moved yet: the smooth form
    const float smooth = diagonal(4);
    // Interior electrode 4 of the 3 x 3 grid: four differences, weights 0.1 and 1.001.
    EXPECT_NEAR(smooth, (4 * 1.001f + 0.1f) * 25.0f + 0.1f, 1e-3f);

    // Electrode 4 moved 0.1 in x: its differences weigh 1 / sqrt(0.1² + 0.002²),
    // the others 1 / 0.002.
    pos[4].x += 0.1;
    lsq.nitcount = 2;
    ASSERT_EQ(Calculate_Flatness_Filter(nullptr, &model, &survey, &lsq, 1, nullptr), 0);
    EXPECT_EQ(survey.elec_filter_scaled, 1);
    EXPECT_FLOAT_EQ(lsq.fmarq, 0.085f);
    const double w = 1.0 / std::sqrt(0.01 + 0.002 * 0.002);
    EXPECT_NEAR(diagonal(4), (4 * w * 1.001 + 0.1) * 25.0 + 0.1, 1e-3 * diagonal(4));

    // The smooth form with a damping factor lowered between iterations.
    model.elec_shift_damping_type = 1;
    for (float& d : model.elec_damping_transformed)
        d = 2.0f;
    lsq.nitcount = 3;
    ASSERT_EQ(Calculate_Flatness_Filter(nullptr, &model, &survey, &lsq, 1, nullptr), 0);
    EXPECT_EQ(survey.elec_filter_scaled, 0);
    EXPECT_NEAR(diagonal(4), (4 * 1.001f + 0.1f) * 4.0f + 0.1f, 1e-4f);

    Free_Filter_Arrays(&model);
    Release_Inversion_Model_Part_B(&model.user_layers);
    Release_Inversion_Model_Part_C(&model.positivity);
    Release_Inversion_Model_Part_E(&model.elec_position);
}
