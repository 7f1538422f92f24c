/*
 * Checks how electrodes are cleaned up, placed on the mesh and compared, and how the electrode
 * pairs used by the data are counted. The point electrode tests put a few electrodes on a small
 * grid with known node positions; closeness is classified only after the node indices of all
 * electrodes are known. The pair tests build a repeatable random data set, list its used
 * electrodes and compare the pair table with a plain set of pairs. Electrode indices in the data
 * start at 0, while the used list and the pair calls take numbers from 1, so many expectations are
 * shifted by one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "dataset/electrode_checks.h"
#include "platform/reporter.h"
#include "survey_fixture.h"

namespace {

void Set_Point(Survey_Data* s, int e, double x, double y, double depth = 0, int used = 1)
{
    s->point_elec[e].x = x;
    s->point_elec[e].y = y;
    s->point_elec[e].depth = depth;
    s->point_elec[e].used = used;
}

}  // namespace

TEST(ElectrodeChecks, RepeatedPointElectrodesAreRemovedInOrder)
{
    Test_Survey t;
    Survey_Data* s = t.s;
    // Electrodes 1 and 2 repeat 0, and 4 lies 0.0009 from 3, so three are removed. The last two
    // are 0.001 apart and both stay, which sets the limit between those distances.
    const double xy[8][2] = {{1, 1}, {1, 1}, {1, 1}, {5, 5}, {5.0009, 5}, {8, 8}, {0, 7}, {0.001, 7}};
    for (int e = 0; e < 8; ++e) {
        Set_Point(s, e, xy[e][0], xy[e][1]);
        // Repeated electrodes share x and y, so z tells which one survived: it must be the first
        // of each group. The differing z values also show that height does not keep a repeated
        // electrode in the list.
        s->point_elec[e].z = 10 + e;
    }
    s->num_point_elecs = 8;
    EXPECT_EQ(Check_Repeated_Point_Electrodes(s), 3);
    ASSERT_EQ(s->num_point_elecs, 5);
    const int kept[5] = {0, 3, 5, 6, 7};
    for (int j = 0; j < 5; ++j) {
        EXPECT_EQ(s->point_elec[j].x, xy[kept[j]][0]);
        EXPECT_EQ(s->point_elec[j].y, xy[kept[j]][1]);
        EXPECT_EQ(s->point_elec[j].z, 10 + kept[j]);
    }
    // A second pass finds nothing more to remove.
    EXPECT_EQ(Check_Repeated_Point_Electrodes(s), 0);
}

namespace {

// Grid lines 0, 1, 2, 3 in x and 0, 1, 2 in y, four mesh intervals per grid
// interval: nodes every 0.25.
void Set_Grid(Survey_Data* s)
{
    s->ngridx = 4;
    s->ngridy = 3;
    for (int k = 0; k < 4; ++k)
        s->xgrid[k] = k;
    for (int k = 0; k < 3; ++k)
        s->ygrid[k] = k;
    // Nodes are numbered across the whole grid, 0 to 12 in x and 0 to 8 in y, so x = 0.5 is node
    // 2. An electrode within this distance of a node counts as lying on it.
    s->node_tolerance = 0.005;
}

}  // namespace

TEST(ElectrodeChecks, NearestGridNodesBracketTheElectrode)
{
    struct Case {
        double x;
        int lo, hi, cell;
    };
    // On a node both indices are equal, otherwise they are the nodes on either side. 0.504 is
    // 0.004 from node 2 and snaps to it; 0.506 is 0.006 away and falls between nodes 2 and 3.
    const Case cases[] = {
        {0.504, 2, 2, 0},   // within the tolerance of node 2
        {0.506, 2, 3, 0},
        {0.494, 1, 2, 0},
        {2.9, 11, 12, 2},   // last interval: cell ngridx - 2
        {3.0, 12, 12, 2},   // on the last line: the interval before it
        {-5.0, 0, 0, 0},    // left of the grid: node 0 however far
        {7.0, 11, 12, 2},   // right of the grid: the last interval
    };
    Test_Survey t;
    Survey_Data* s = t.s;
    Set_Grid(s);
    const int n = (int)(sizeof cases / sizeof cases[0]);
    for (int e = 0; e < n; ++e)
        Set_Point(s, e, cases[e].x, 0.5);
    s->num_point_elecs = n;
    // The node records are filled by the calls below, so they are allocated first, once the
    // electrode count is set.
    ASSERT_EQ(Allocate_Point_Electrode_Nodes(s), 0);
    // The threads share the survey and these arrays, so the result depends on each call keeping to
    // the entries of its own electrode e. The schedule hands out electrodes one at a time in turn,
    // which puts neighbouring entries on different threads when there are several.
    std::vector<int> lo_x(n), lo_y(n), hi_x(n), hi_y(n);
#pragma omp parallel for schedule(static, 1)
    for (int e = 0; e < n; ++e)
        Nearest_Grid_Node_Indices(s, e, 4, lo_x.data(), lo_y.data(), hi_x.data(), hi_y.data());
    for (int e = 0; e < n; ++e) {
        SCOPED_TRACE(cases[e].x);
        EXPECT_EQ(lo_x[e], cases[e].lo);
        EXPECT_EQ(hi_x[e], cases[e].hi);
        EXPECT_EQ(lo_y[e], 2);
        EXPECT_EQ(hi_y[e], 2);
        EXPECT_EQ(s->point_nodes[e].node_x_lo, cases[e].lo);
        EXPECT_EQ(s->point_nodes[e].node_x_hi, cases[e].hi);
        EXPECT_EQ(s->point_nodes[e].cell_x, cases[e].cell);
        EXPECT_EQ(s->point_nodes[e].cell_x_end, cases[e].cell + 1);
        EXPECT_EQ(s->point_nodes[e].cell_y, 0);
    }
}

TEST(ElectrodeChecks, ClosenessIsTheLargerNodeStepToTheNearestUsedElectrode)
{
    // The same layout is classified with the subsurface option off and on, since only then should
    // the depth difference matter.
    for (int subsurface = 0; subsurface < 2; ++subsurface) {
        Test_Survey t;
        Survey_Data* s = t.s;
        Set_Grid(s);
        Set_Point(s, 0, 0.5, 0.5, 0.0);
        Set_Point(s, 1, 0.75, 1.0, 0.3);        // one node step in x, two in y
        Set_Point(s, 2, 3.0, 2.0, 0.0);         // far away
        Set_Point(s, 3, 0.5, 0.75, 0.0, 0);     // next to 0 but unused
        s->num_point_elecs = 4;
        s->subsurface_point_elecs = subsurface;
        ASSERT_EQ(Allocate_Point_Electrode_Nodes(s), 0);
        int lo_x[4], lo_y[4], hi_x[4], hi_y[4];
        // Classifying one electrode needs the node indices of the others, so this loop must finish
        // before the next one starts.
        for (int e = 0; e < 4; ++e)
            Nearest_Grid_Node_Indices(s, e, 4, lo_x, lo_y, hi_x, hi_y);
        int nearest[4];
        for (int e = 0; e < 4; ++e)
            nearest[e] = Classify_Electrode_Closeness(s, e, lo_x, lo_y, hi_x, hi_y);
        SCOPED_TRACE(subsurface);
        // Electrode 0 is at node (2, 2) and electrode 1 at (3, 4), giving steps of 1 and 2, the
        // larger of which is the class, 2. Electrode 3 at (2, 3) would be nearer but is skipped as
        // unused.
        EXPECT_EQ(nearest[0], 1);
        EXPECT_EQ(s->point_elec[0].step_dx, 1);
        EXPECT_EQ(s->point_elec[0].step_dy, 2);
        // Depths 0 and 0.3 differ by more than 0.25: not close below the surface.
        EXPECT_EQ(s->point_elec[0].close_class, subsurface ? 3 : 2);
        EXPECT_EQ(s->point_nodes[0].close_flag, subsurface ? 3 : 0);
        // An unused electrode is not compared at all: it gets steps of 4 and class 3, although
        // electrode 0 is only one node away.
        EXPECT_EQ(nearest[3], 0);
        EXPECT_EQ(s->point_elec[3].step_dx, 4);
        EXPECT_EQ(s->point_elec[3].step_dy, 4);
        EXPECT_EQ(s->point_elec[3].close_class, 3);
        EXPECT_EQ(s->point_elec[0].partner, 0);
        EXPECT_EQ(s->point_elec[0].same_datum, 0);
    }
}

TEST(ElectrodeChecks, SameDatumMarksRoles)
{
    Test_Survey t;
    Survey_Data* s = t.s;
    s->node_tolerance = 0.005;
    Set_Point(s, 0, 0, 0);
    Set_Point(s, 1, 1, 0);
    Set_Point(s, 2, 0.05, 0);  // within the tolerance of electrode 0's position
    Set_Point(s, 3, 9, 9);
    s->num_point_elecs = 4;
    t.Set_Line_Datum(0, 2, 5, 0, 6, 0);  // uses neither
    // Arguments after the electrode count are the positions of C1, C2, P1 and P2 along the line.
    t.Set_Line_Datum(1, 4, 0, 3, 1, 2);  // 0 at C1, 1 at P1
    s->num_data = 2;
    // The result tells how the two electrodes meet in a datum: 1 when one carries current and the
    // other measures potential, 2 when both stand at the same electrode, 0 when no datum uses
    // both.
    Check_Electrodes_Same_Datum(s, 0, 1);
    EXPECT_EQ(s->point_elec[0].same_datum, 1);
    Check_Electrodes_Same_Datum(s, 0, 2);  // both at C1
    EXPECT_EQ(s->point_elec[0].same_datum, 2);
    Check_Electrodes_Same_Datum(s, 0, 3);
    EXPECT_EQ(s->point_elec[0].same_datum, 0);
    // b at C2 decides alone: counts as soon as a has a role.
    t.Set_Line_Datum(0, 4, 1, 9, 0, 5);  // 1 at C1, 0 at P1
    // Moves electrode 3 from (9, 9) onto the line, where it matches C2 of the new datum 0. Datum 1
    // has nothing at 9, so the expected 1 can only come from datum 0.
    s->point_elec[3].x = 9;
    s->point_elec[3].y = 0;
    Check_Electrodes_Same_Datum(s, 0, 3);
    EXPECT_EQ(s->point_elec[0].same_datum, 1);
}

namespace {

// A random data set on electrodes 0 .. 29, of which 3, 11 and 17 are unused.
void Random_Data(Survey_Data* s, int n)
{
    // The fixed seed gives the same data on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<int> electrodes;
    for (int e = 0; e < 30; ++e)
        if (e != 3 && e != 11 && e != 17)
            electrodes.push_back(e);
    std::uniform_int_distribution<int> pick(0, (int)electrodes.size() - 1);
    std::uniform_int_distribution<int> count(2, 4);
    s->num_elec_positions = 30;
    for (int i = 0; i < n; ++i) {
        // All four indices are set whatever the count, but a two-electrode datum uses only C1 and
        // P1, and a three-electrode datum adds P2. Code that reads the other places picks up a
        // valid but wrong electrode.
        s->data_nelec[i] = count(rng);
        s->c1_index[i] = electrodes[pick(rng)];
        s->c2_index[i] = electrodes[pick(rng)];
        s->p1_index[i] = electrodes[pick(rng)];
        s->p2_index[i] = electrodes[pick(rng)];
        // A current electrode is marked 2 and a potential electrode 1. The maximum keeps a
        // potential use from lowering the mark of an electrode that also carries current.
        s->elec_used[s->c1_index[i]] = 2;
        s->elec_used[s->p1_index[i]] = std::max(s->elec_used[s->p1_index[i]], 1);
        if (s->data_nelec[i] >= 3)
            s->elec_used[s->p2_index[i]] = std::max(s->elec_used[s->p2_index[i]], 1);
        if (s->data_nelec[i] == 4)
            s->elec_used[s->c2_index[i]] = 2;
    }
    s->num_data = n;
}

}  // namespace

TEST(ElectrodeChecks, PairTableMatchesBruteForce)
{
    Test_Survey t;
    Survey_Data* s = t.s;
    Random_Data(s, 300);
    // Pairs join a current with a potential electrode, never C1 with C2 or P1 with P2. Ordering
    // the two numbers makes 5-9 and 9-5 one pair, and the set drops repeats.
    std::set<std::pair<int, int>> pairs;  // electrode numbers from 1, lower first
    for (int i = 0; i < s->num_data; ++i) {
        auto add = [&](int a, int b) { pairs.insert({std::min(a, b) + 1, std::max(a, b) + 1}); };
        add(s->c1_index[i], s->p1_index[i]);
        if (s->data_nelec[i] >= 3)
            add(s->c1_index[i], s->p2_index[i]);
        if (s->data_nelec[i] == 4) {
            add(s->c2_index[i], s->p1_index[i]);
            add(s->c2_index[i], s->p2_index[i]);
        }
    }
    List_Used_Electrodes(s);
    const int used = s->num_elecs_used;
    std::vector<int> list(s->used_elec_list, s->used_elec_list + used);
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    EXPECT_EQ(std::find(list.begin(), list.end(), 4), list.end());  // electrode 3, 0-based, unused

    std::vector<unsigned char> table(used * used, 0);
    EXPECT_EQ(Mark_Data_Electrode_Pairs(s, table.data()), 0);
    // Rows and columns are positions in the used list, not electrode numbers. As the list ascends
    // and pairs are stored lower first, entries below the diagonal must stay 0.
    for (int r = 0; r < used; ++r)
        for (int c = 0; c < used; ++c)
            EXPECT_EQ(table[r * used + c], pairs.count({list[r], list[c]}) ? 1 : 0)
                << list[r] << "-" << list[c];

    s->num_pairs = 0;
    EXPECT_EQ(Count_Electrode_Pairs(s), 0);
    EXPECT_EQ(s->num_pairs, pairs.size());
    // The ratio is the number of data per distinct pair.
    EXPECT_FLOAT_EQ(s->pair_ratio, 300.0f / (float)pairs.size());

    // The same electrode twice marks the diagonal.
    std::vector<unsigned char> diagonal(used * used, 0);
    EXPECT_EQ(Mark_Electrode_Pair(s, list[2], list[2], diagonal.data()), 0);
    EXPECT_EQ(diagonal[2 * used + 2], 1);
}

TEST(ElectrodeChecks, PairErrorsAreReportedOnceAfterTheParallelLoop)
{
    Set_Quiet_Boxes(true);
    Test_Survey t;
    Survey_Data* s = t.s;
    Random_Data(s, 300);
    // The list is made before the data are altered, so electrodes 3 and 11 stay out of it and the
    // changed data refer to electrodes without a table row.
    List_Used_Electrodes(s);
    // Electrodes 4 and 12 (from 1) are not used; datum 40 is the first to name one.
    s->p1_index[40] = 3;
    s->c1_index[40] = 20;
    s->c1_index[150] = 11;
    s->p2_index[260] = 3;
    // With three electrodes P2 is read, so the bad index set above is certain to be met.
    s->data_nelec[260] = 3;
    std::vector<unsigned char> table(s->num_elecs_used * s->num_elecs_used, 0);
    Start_Box_Recording();
    // Three altered data give a result of 3 but only one box. It names the earliest of them, datum
    // 40, whose indices 20 and 3 appear as numbers 4 and 21, whichever thread finds its error
    // first.
    EXPECT_EQ(Mark_Data_Electrode_Pairs(s, table.data()), 3);
    const auto boxes = Recorded_Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Electrodes Usuage Check");
    EXPECT_EQ(boxes[0].text, "Error in electrode numbers 4 and 21");
    EXPECT_EQ(Mark_Electrode_Pair(s, 21, 4, table.data()), 1);

    // Arbitrary old values, so the fallback to 0 pairs and a ratio of 1 after an error is visible.
    // The return value here is 1, not the number of bad data.
    s->num_pairs = 77;
    s->pair_ratio = 3.0f;
    EXPECT_EQ(Count_Electrode_Pairs(s), 1);
    EXPECT_EQ(s->num_pairs, 0u);
    EXPECT_EQ(s->pair_ratio, 1.0f);
}

namespace {
int pair_checks = 0;
// Stands in for the pair count and supplies a ratio high enough to keep the option on.
void Pair_Check_Stub(Survey_Data* s)
{
    ++pair_checks;
    s->num_pairs = 10;
    s->pair_ratio = 2.0f;
}
}  // namespace

TEST(ElectrodeChecks, PairOptionIsSwitchedOffWhereItCannotHelp)
{
    struct Case {
        uint32_t fast;
        uint32_t num_pairs;
        float ratio;
        int remote, four_electrodes;
        int64_t budget;
        uint32_t expected;
    };
    // The ratio must reach 0.7, and the table must fit in nine tenths of the budget, with the
    // division done first: 444450 / 10 x 9 = 400005 covers the 400000 needed, while 444444 gives
    // 399996. The budget of 1 << 30 is ample, so those rows are decided by the other conditions.
    const Case cases[] = {
        {0, 100, 5.0f, 0, 0, 1 << 30, 0},   // never switched on
        {1, 100, 5.0f, 0, 0, 1 << 30, 1},
        {1, 100, 0.69f, 0, 0, 1 << 30, 0},
        {1, 100, 0.7f, 0, 0, 1 << 30, 1},
        {1, 100, 5.0f, 1, 1, 1 << 30, 0},   // remote electrodes with four-electrode data
        {1, 100, 5.0f, 1, 0, 1 << 30, 1},   // remote electrodes, pole-pole data
        {1, 100, 5.0f, 0, 0, 444444, 0},    // 44444 x 9 < 100 x 4 x 1000
        {1, 100, 5.0f, 0, 0, 444450, 1},
    };
    for (const Case& c : cases) {
        Test_Survey t;
        Survey_Data* s = t.s;
        t.Set_Line_Datum(0, c.four_electrodes ? 4 : 2, 0, 3, 1, 2);
        s->num_data = 1;
        s->num_remote = c.remote;
        s->num_pairs = c.num_pairs;
        s->pair_ratio = c.ratio;
        uint32_t fast = c.fast;
        Check_Electrode_Pair_Option(s, &fast, 1000, c.budget, Pair_Check_Stub);
        EXPECT_EQ(fast, c.expected) << c.ratio << " " << c.budget;
    }
    // Every case above had a pair count already, so the check function was not needed. It is
    // called only for the zero count below.
    EXPECT_EQ(pair_checks, 0);
    Test_Survey t;
    t.s->num_pairs = 0;
    uint32_t fast = 1;
    Check_Electrode_Pair_Option(t.s, &fast, 10, 1 << 30, Pair_Check_Stub);
    EXPECT_EQ(pair_checks, 1);
    EXPECT_EQ(fast, 1u);
}

TEST(ElectrodeChecks, UsageIsTheMeanNumberOfDataPerUsedElectrode)
{
    Test_Survey t;
    Survey_Data* s = t.s;
    s->num_elec_positions = 6;
    // Electrodes 0..3 used: C1-P1 (0, 1), C1-P1-P2 (0, 2, 3), four (C1 0, C2 1, P1 2, P2 3).
    const int nelec[3] = {2, 3, 4};
    // Columns are C1, C2, P1, P2. Electrode 5 fills the places a datum does not use; counting it
    // would give 12 uses over 5 electrodes, 2.4, instead of (2 + 3 + 4) / 4 = 2.25.
    const int idx[3][4] = {{0, 5, 1, 5}, {0, 5, 2, 3}, {0, 1, 2, 3}};
    for (int i = 0; i < 3; ++i) {
        s->data_nelec[i] = nelec[i];
        s->c1_index[i] = idx[i][0];
        s->c2_index[i] = idx[i][1];
        s->p1_index[i] = idx[i][2];
        s->p2_index[i] = idx[i][3];
    }
    s->num_data = 3;
    Check_Electrode_Usage(s);
    EXPECT_FLOAT_EQ(s->electrode_use_mean, 9.0f / 4.0f);
    // Without data no electrode is used, and the mean must be 0 rather than the result of a
    // division by zero.
    s->num_data = 0;
    Check_Electrode_Usage(s);
    EXPECT_EQ(s->electrode_use_mean, 0.0f);
}
