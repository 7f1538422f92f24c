// The electrode positions as inversion parameters: the bounded mapping, the
// movable list, the shifts, the damping scaled at run start and put back, and
// the position update of a step.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "electrodes/electrode_parameters.h"
#include "inversion/iteration_steps.h"
#include "inversion/lsq3d.h"
#include "electrodes/bounded_transform.h"
#include "platform/reporter.h"
#include "run_report_capture.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"

TEST(BoundedTransform, RoundTripAndDerivativeAgainstDifferences)
{
    struct Case {
        int mode;
        float lo, hi, x;
    };
    const Case cases[] = {{0, -1.0f, 3.0f, 0.3f}, {0, 2.0f, 2.5f, 2.45f}, {1, -0.5f, 9.0f, 1.7f},
                          {2, -9.0f, 4.0f, 3.1f}, {1, 0.0f, 0.0f, 0.04f}};
    for (const Case& c : cases) {
        const float u = Bounded_Transform(c.x, c.lo, c.hi, c.mode, 1);
        EXPECT_NEAR(Bounded_Inverse_Transform(u, c.lo, c.hi, c.mode, 1), c.x, 2e-6 * (1 + std::fabs(c.x))) << c.mode;
        const float h = 1e-3f;
        const double fd = (static_cast<double>(Bounded_Inverse_Transform(u + h, c.lo, c.hi, c.mode, 1)) -
                           Bounded_Inverse_Transform(u - h, c.lo, c.hi, c.mode, 1)) /
                          (2.0 * h);
        const double d = Bounded_Transform_Derivative(c.x, c.lo, c.hi, c.mode, 1);
        EXPECT_NEAR(d, fd, 2e-3 * (1 + std::fabs(d))) << c.mode << " " << c.x;
    }
    // Off: the identity; mirrored one-sided values; an empty two-sided range.
    EXPECT_EQ(Bounded_Transform(1.25f, 0.0f, 1.0f, 0, 0), 1.25f);
    EXPECT_EQ(Bounded_Transform_Derivative(1.25f, 0.0f, 1.0f, 0, 0), 1.0f);
    EXPECT_NEAR(Bounded_Transform(-3.0f, 0.0f, 5.0f, 1, 1), std::sqrt(3.0f), 1e-6);
    EXPECT_NEAR(Bounded_Inverse_Transform(std::sqrt(3.0f), 0.0f, 5.0f, 1, 1), 3.0f, 1e-5);
    EXPECT_EQ(Bounded_Transform(0.0f, 0.0f, 1.0f, 1, 1), 0.0f);
    EXPECT_EQ(Bounded_Transform_Derivative(0.0f, 0.0f, 1.0f, 1, 1), 0.0f);
    EXPECT_EQ(Bounded_Transform(2.0f, 2.0f, 2.0f, 0, 1), 0.0f);
    EXPECT_EQ(Bounded_Transform_Derivative(2.0f, 2.0f, 2.0f, 0, 1), 0.0f);
    EXPECT_EQ(Bounded_Inverse_Transform(0.7f, 2.0f, 2.0f, 0, 1), 2.0f);
}

namespace {

// A 3 x 3 trapezoidal grid of unit spacing with ranges of movement.
struct Grid3 {
    Survey_Data survey;
    Inversion_Model model;
    std::vector<Electrode_Position_Record> pos, start, iteration;
    std::vector<float> topo;
    Grid3(int mode, double width)
    {
        EXPECT_EQ(Allocate_Inversion_Model_Members(&model), 0);
        survey.grid_type = 2;
        survey.ngridx = survey.ngridy = 3;
        survey.num_elec_positions = 9;
        pos.resize(10);
        for (int k = 0; k < 9; ++k) {
            Electrode_Position_Record& e = pos[k];
            e.x = k % 3;
            e.y = k / 3;
            e.z = 0.1 * k;
            const double lo = mode == 2 ? -width : mode == 1 ? 0.0 : -0.5 * width;
            const double hi = mode == 1 ? width : mode == 2 ? 0.0 : 0.5 * width;
            e.x_shift_min = e.x + lo;
            e.x_shift_max = e.x + hi;
            e.y_shift_min = e.y + lo;
            e.y_shift_max = e.y + hi;
            e.z_shift_min = e.z + lo;
            e.z_shift_max = e.z + hi;
        }
        start = pos;
        iteration = pos;
        topo.assign(10, 0.0f);
        survey.elec_pos = pos.data();
        survey.elec_pos_saved1 = start.data();
        survey.elec_pos_saved2 = iteration.data();
        survey.topo_grid = topo.data();
        survey.elec_shift_type = 1;
        survey.elec_bounded = static_cast<uint32_t>(mode);
        survey.elec_move_x = survey.elec_move_y = survey.elec_move_z = 1;
        model.electrodes_move = 1;
        for (int a = 0; a < 3; ++a)
            model.elec_damping[a] = model.elec_damping_transformed[a] = 5.0f;
    }
    ~Grid3()
    {
        Release_Inversion_Model_Part_B(&model.user_layers);
        Release_Inversion_Model_Part_C(&model.positivity);
        Release_Inversion_Model_Part_E(&model.elec_position);
    }
};

}  // namespace

TEST(ElectrodeParameters, MovableListAndCapacity)
{
    Grid3 g(0, 0.4);
    ASSERT_EQ(Set_Movable_Electrodes(&g.model, 9), 0);
    EXPECT_EQ(g.model.movable_electrodes, 8);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(g.model.elec_position.movable_list[k], k + 1);
    EXPECT_EQ(Set_Movable_Electrodes(&g.model, Movable_Electrode_Capacity + 2), 1);
    EXPECT_EQ(g.model.movable_electrodes, 8);
    // The run refuses a grid beyond the capacity with a message.
    Set_Quiet_Boxes(true);
    Start_Report_Recording();
    g.survey.ngridx = 1001;
    g.survey.ngridy = 101;
    EXPECT_EQ(Start_Electrode_Shift_Run(&g.survey, &g.model, &Test_Report), 1);
    ASSERT_EQ(Shown_Boxes().size(), 1u);
    EXPECT_EQ(Shown_Boxes()[0].title, "Error Message");
}

TEST(ElectrodeParameters, DampingScaledByTheMeanDerivativeAndPutBack)
{
    // Electrodes at the mid-points of two-sided ranges 0.4 wide: dv/du = 0.4.
    Grid3 g(0, 0.4);
    ASSERT_EQ(Start_Electrode_Shift_Run(&g.survey, &g.model, &Test_Report), 0);
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(g.model.elec_position.mean_derivative[a], 0.4f, 1e-6);
        EXPECT_NEAR(g.model.elec_damping_transformed[a], 2.0f, 1e-5);
        EXPECT_EQ(g.model.elec_damping[a], 5.0f);
    }
    g.model.fix_elec_first_iteration = 1;
    g.model.elec_damping_transformed[0] = 100.0f;
    Decay_Electrode_Damping(&g.model, 1);
    EXPECT_FLOAT_EQ(g.model.elec_damping_transformed[0], 20.0f);
    EXPECT_FLOAT_EQ(g.model.elec_damping_transformed[1], 5.0f);
    Restore_Electrode_Damping(&g.model);
    for (int a = 0; a < 3; ++a)
        EXPECT_EQ(g.model.elec_damping_transformed[a], 5.0f);
}

TEST(ElectrodeParameters, OneSidedLimitsOnTheLimitAverageWithTheMidPoints)
{
    Grid3 g(1, 0.5);  // every electrode on its lower limit
    ASSERT_EQ(Start_Electrode_Shift_Run(&g.survey, &g.model, &Test_Report), 0);
    const float mid = 2.0f * std::sqrt(0.25f);
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(g.model.elec_position.mean_derivative[a], 0.5f * mid, 1e-6);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(g.pos[k].x, g.start[k].x);  // the table is as it was
    // Without ranges in the file, or with the axis off, the coordinate is the parameter.
    g.survey.elec_move_y = 0;
    EXPECT_EQ(Electrode_Shift_Derivative(&g.survey, 4, 1), 1.0f);
    g.survey.elec_shift_type = 0;
    EXPECT_EQ(Electrode_Shift_Derivative(&g.survey, 4, 0), 1.0f);
}

TEST(ElectrodeParameters, ShiftsAndPositionUpdateAgree)
{
    for (int ranges : {0, 1}) {
        Grid3 g(0, 0.4);
        g.survey.elec_shift_type = ranges;
        ASSERT_EQ(Set_Movable_Electrodes(&g.model, 9), 0);
        EXPECT_EQ(Get_Electrode_Shift_Parameters(&g.model, &g.survey), 0);
        for (int k = 0; k < 24; ++k)
            EXPECT_EQ(g.model.elec_position.elec_shift[k], 0.0f);
        // The threshold of a move (plain differences; the mapping takes the
        // coordinates in single precision).
        if (!ranges) {
            g.pos[5].y += 1e-8;
            EXPECT_EQ(Get_Electrode_Shift_Parameters(&g.model, &g.survey), 0);
            g.pos[5].y += 1e-8;
            EXPECT_EQ(Get_Electrode_Shift_Parameters(&g.model, &g.survey), 1);
            g.pos[5].y = g.start[5].y;
        }

        // A step in parameter space moves electrode 4 (movable 3) and the
        // shifts read back that step.
        std::vector<float> step(24, 0.0f);
        step[3] = 0.1f;        // x
        step[8 + 3] = -0.05f;  // y
        step[16 + 3] = 0.08f;  // z
        Update_Electrode_Positions(&g.model, &g.survey, step.data());
        EXPECT_EQ(Get_Electrode_Shift_Parameters(&g.model, &g.survey), 1);
        EXPECT_NEAR(g.model.elec_position.elec_shift_x[3], 0.1f, 1e-6);
        EXPECT_NEAR(g.model.elec_position.elec_shift_y[3], -0.05f, 1e-6);
        EXPECT_NEAR(g.model.elec_position.elec_shift_z[3], 0.08f, 1e-6);
        EXPECT_FLOAT_EQ(g.topo[4], static_cast<float>(g.pos[4].z));
        EXPECT_EQ(g.pos[0].x, g.start[0].x);
        if (ranges) {
            // Within the limits whatever the step.
            EXPECT_GE(g.pos[4].x, g.pos[4].x_shift_min);
            EXPECT_LE(g.pos[4].x, g.pos[4].x_shift_max);
            EXPECT_NE(g.pos[4].x, g.start[4].x + 0.1);
        } else {
            EXPECT_NEAR(g.pos[4].x, g.start[4].x + 0.1, 1e-7);
        }
    }
}

// A model no better than the one at the start of the iteration is replaced by
// a shorter step: the electrodes go back with the cells, to their positions
// at the start of the iteration plus the shortened shifts, wherever the line
// search had left them.
TEST(ElectrodeParameters, ShorterStepMovesTheElectrodesBackWithTheModel)
{
    for (int ranges : {0, 1}) {
        Grid3 g(0, 0.4);
        g.survey.elec_shift_type = ranges;
        ASSERT_EQ(Set_Movable_Electrodes(&g.model, 9), 0);
        g.model.nmodel_blocks = 2;
        g.model.nparams = 2 + 24;
        std::vector<float> rtold = {100.0f, 50.0f}, rt(2), dm(26, 0.0f), dm_step(26), dm_last(26);
        dm[0] = 0.5f;
        dm[1] = -0.2f;
        dm[2 + 3] = 0.1f;        // x of movable 3 (electrode 4)
        dm[2 + 8 + 6] = -0.08f;  // y of movable 6
        Lsq3d lsq;
        lsq.rt = rt.data();
        lsq.rtold = rtold.data();
        lsq.dm = dm.data();
        lsq.dm_step = dm_step.data();
        lsq.dm_last = dm_last.data();
        // The line search's last trial, 1.7 times the step.
        Apply_Model_Step(1.7f, &g.model, &g.survey, &lsq);
        Shorten_Model_Step(0.35f, &g.model, &g.survey, &lsq);
        EXPECT_NEAR(rt[0], 100.0 * std::exp(0.35 * 0.5), 1e-3);
        EXPECT_NEAR(rt[1], 50.0 * std::exp(-0.35 * 0.2), 1e-3);
        EXPECT_FLOAT_EQ(dm_last[2 + 3], 0.35f * 0.1f);
        // The shifts of the electrodes are those of the shortened step.
        EXPECT_EQ(Get_Electrode_Shift_Parameters(&g.model, &g.survey), 1);
        EXPECT_NEAR(g.model.elec_position.elec_shift_x[3], 0.035f, 1e-6);
        EXPECT_NEAR(g.model.elec_position.elec_shift_y[6], -0.028f, 1e-6);
        for (int k = 0; k < 8; ++k)
            if (k != 3)
                EXPECT_EQ(g.model.elec_position.elec_shift_x[k], 0.0f) << k;
        if (!ranges)
            EXPECT_NEAR(g.pos[4].x, g.start[4].x + 0.035, 1e-7);
    }
}
