// Derived data of a data set just read: the data order (every value staying
// with its electrodes), low-potential screening with the user's answers, IP
// validity of time-lapse data, electrode usage and pairs against brute force,
// underwater geometric factors, surface-distance grids and trapezoidal cells.
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "datafile/read_checks.h"
#include "read_fixture.h"

namespace {

using Key = std::tuple<double, double, double, double>;

void Expect_Values_With_Their_Electrodes(const Survey_Data& s, const std::map<Key, float>& before)
{
    ASSERT_EQ(static_cast<size_t>(s.num_data), before.size());
    for (int i = 0; i < s.num_data; ++i) {
        auto it = before.find(Key(s.c1_x[i], s.c2_x[i], s.p1_x[i], s.p2_x[i]));
        ASSERT_NE(it, before.end()) << i;
        EXPECT_EQ(s.app_res[i], it->second) << i;
        // On a line at y 0 the number of an electrode is its x.
        EXPECT_EQ(s.c1_index[i], static_cast<int>(s.c1_x[i])) << i;
        EXPECT_EQ(s.c2_index[i], static_cast<int>(s.c2_x[i])) << i;
        EXPECT_EQ(s.p1_index[i], static_cast<int>(s.p1_x[i])) << i;
        EXPECT_EQ(s.p2_index[i], static_cast<int>(s.p2_x[i])) << i;
    }
}

// The Wenner data as written in the file (x of C1, C2, P1, P2 and the value).
std::map<Key, float> Wenner_File_Values()
{
    std::map<Key, float> v;
    int value = 100;
    const int last_c1[4] = {0, 16, 13, 3};  // spacings 1, 2 and 3 (the file stops early at 3)
    for (int a = 1; a <= 3; ++a)
        for (int c = 0; c <= last_c1[a]; ++c)
            v[Key(c, c + 3 * a, c + a, c + 2 * a)] = static_cast<float>(value++);
    return v;
}

}  // namespace

TEST_F(Data_File_Test, DataSortedByCurrentThenPotentialElectrodes)
{
    ASSERT_EQ(Read("normal_wenner.dat"), 1);
    const Survey_Data& s = *survey;
    Expect_Values_With_Their_Electrodes(s, Wenner_File_Values());
    // Keys in order: C1 + M (1 + C2), then P1 + M (1 + P2), M = 60.
    for (int i = 1; i < s.num_data; ++i) {
        const auto key = [&](int k) {
            return std::make_pair(s.c1_index[k] + 60 * (1 + s.c2_index[k]), s.p1_index[k] + 60 * (1 + s.p2_index[k]));
        };
        EXPECT_LE(key(i - 1), key(i)) << i;
    }
    // Wenner current pairs are all different: nothing shares them.
    EXPECT_FLOAT_EQ(s.current_sharing, 0.0f);
}

TEST_F(Data_File_Test, GroupSortKeepsNumbersWithTheirData)
{
    survey->auto_resort = 0;  // the group sort of a known arrangement
    ASSERT_EQ(Read("normal_wenner.dat"), 1);
    const Survey_Data& s = *survey;
    Expect_Values_With_Their_Electrodes(s, Wenner_File_Values());
    for (int i = 1; i < s.num_data; ++i)
        EXPECT_LE(std::make_pair(s.c1_index[i - 1], s.c2_index[i - 1]), std::make_pair(s.c1_index[i], s.c2_index[i]));
}

TEST_F(Data_File_Test, LowPotentialScreeningFollowsTheAnswers)
{
    struct Case {
        const char* what;
        std::vector<int> answers;
        int batch;
        int ntime;
        int kept;
        uint32_t ohminv;
        int questions;
    } cases[] = {
        {"yes removes", {ANSWER_YES}, 0, 1, 34, 0, 1},
        {"no, then apparent resistivity", {ANSWER_NO, ANSWER_YES}, 0, 1, 35, 2, 2},
        {"no, no", {ANSWER_NO, ANSWER_NO}, 0, 1, 35, 0, 2},
        {"unattended removes", {}, 1, 1, 34, 0, 0},
        {"time-lapse asks only the second question", {ANSWER_YES}, 0, 2, 35, 2, 1},
        {"time-lapse unattended keeps all", {}, 1, 2, 35, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ASSERT_EQ(Read("normal_wenner.dat"), 1);
        Survey_Data* s = survey.get();
        // Datum 0 becomes a dipole-dipole of spacing 1 and n = 12: k = 2184 pi,
        // 1/k = 1.46e-4, below 0.00333 of the largest 1/k (1/2 pi, spacing 1).
        s->c1_x[0] = 0; s->c2_x[0] = 1; s->p1_x[0] = 13; s->p2_x[0] = 14;
        s->auto_resort = 0;
        s->array_subtype = 0;
        s->ntime = c.ntime;
        uint32_t ohminv = 0;
        Section_Reader rd;
        rd.system = &si;
        rd.batch = c.batch;
        rd.ohminv = &ohminv;
        Start_Box_Recording();
        Script_Box_Answers(c.answers);
        EXPECT_EQ(Sort_Data_And_Screen_Low_Potentials(s, &rd), 1);
        EXPECT_EQ(s->num_data, c.kept);
        EXPECT_EQ(ohminv, c.ohminv);
        int questions = 0;
        for (const auto& b : Recorded_Boxes())
            questions += (b.style & BOX_YES_NO) == BOX_YES_NO;
        EXPECT_EQ(questions, c.questions);
        EXPECT_NEAR(s->geofac[1], 1 / (2 * M_PI), 1e-6);  // Wenner spacing 1
        if (c.kept == 34 && c.batch == 0) {
            EXPECT_EQ(Recorded_Boxes().back().text,
                      "Number of data points reduced from\n35 to 34 to remove marginal\ndata points with very low "
                      "potentials.");
        }
        for (int i = 0; i < s->num_data && c.kept == 34; ++i)
            EXPECT_FALSE(s->c2_x[i] == 1.0 && s->p1_x[i] == 13.0);
    }
}

// A datum whose potential electrodes are the wrong way round (a negative
// geometric factor) has them exchanged and takes the positive factor of the
// exchanged positions with its value as it was; it is not taken for a bad
// datum when the marginal data are removed.
TEST_F(Data_File_Test, ExchangedPotentialElectrodesTakeThePositiveFactor)
{
    ASSERT_EQ(Read("normal_wenner.dat"), 1);
    Survey_Data* s = survey.get();
    // Datum 0 marginal, as above; datum 2 a Wenner of spacing 1 with P1 and P2
    // exchanged: 1/2 - 1/1 - 1/1 + 1/2 = -1, a factor of -1/2 pi.
    s->c1_x[0] = 0; s->c2_x[0] = 1; s->p1_x[0] = 13; s->p2_x[0] = 14;
    const double c1 = s->c1_x[2], c2 = s->c2_x[2];
    ASSERT_EQ(c2 - c1, 3.0);
    s->p1_x[2] = c1 + 2;
    s->p2_x[2] = c1 + 1;
    std::swap(s->p1_index[2], s->p2_index[2]);
    const float value = s->app_res[2];
    s->auto_resort = 0;
    s->array_subtype = 0;
    s->ntime = 1;
    uint32_t ohminv = 0;
    Section_Reader rd;
    rd.system = &si;
    rd.batch = 1;
    rd.ohminv = &ohminv;
    Start_Box_Recording();
    EXPECT_EQ(Sort_Data_And_Screen_Low_Potentials(s, &rd), 1);
    EXPECT_EQ(s->num_data, 34);  // only the marginal datum removed
    int found = 0;
    for (int i = 0; i < s->num_data; ++i) {
        if (s->c1_x[i] != c1 || s->c2_x[i] != c2 || s->app_res[i] != value)
            continue;
        ++found;
        EXPECT_EQ(s->p1_x[i], c1 + 1);
        EXPECT_EQ(s->p2_x[i], c1 + 2);
        EXPECT_EQ(s->p1_index[i], static_cast<int>(s->p1_x[i]));
        EXPECT_NEAR(s->geofac[i], 1 / (2 * M_PI), 1e-6);
    }
    EXPECT_EQ(found, 1);
}

TEST_F(Data_File_Test, TimeLapseIPGaps)
{
    struct Case {
        int ntime;
        int lines_with_gaps;
        int gaps_per_line;
        int result;
    } cases[] = {{2, 10, 1, 1}, {2, 11, 1, 0}, {4, 1, 2, 1}, {4, 1, 3, 0}};
    for (const Case& c : cases) {
        Survey_Data* s = survey.get();
        s->num_data = 100;
        s->ntime = c.ntime;
        s->ip_type = 1;
        for (int k = 0; k < 100 * c.ntime; ++k)
            s->ip_value[k] = 0.01f;
        for (int i = 0; i < c.lines_with_gaps; ++i)
            for (int t = 0; t < c.gaps_per_line; ++t)
                s->ip_value[i * 7 % 100 + t * 100] = t == 0 ? 0.901f : std::nanf("");
        Section_Reader rd;
        rd.system = &si;
        Start_Box_Recording();
        EXPECT_EQ(Check_IP_Data_Validity(s, &rd), c.result) << c.ntime << " " << c.lines_with_gaps;
        EXPECT_EQ(s->num_ip_valid, c.result ? 100 - c.lines_with_gaps : s->num_ip_valid);
        if (!c.result) {
            EXPECT_EQ(s->num_data, 0);
            ASSERT_EQ(Recorded_Boxes().size(), 1u);
            EXPECT_EQ(Recorded_Boxes()[0].title, "Error Message");
        }
    }
}

TEST_F(Data_File_Test, ElectrodeUsageAndPairsAgainstBruteForce)
{
    ASSERT_EQ(Read("nonuniform_poledipole_remote.dat"), 1);
    Survey_Data* s = survey.get();
    std::set<int> current, any;
    std::set<std::pair<int, int>> pairs;
    auto pair = [&](int a, int b) { pairs.insert({std::min(a, b), std::max(a, b)}); };
    for (int i = 0; i < s->num_data; ++i) {
        const int n = s->data_nelec[i];
        current.insert(s->c1_index[i]);
        any.insert(s->c1_index[i]);
        any.insert(s->p1_index[i]);
        pair(s->c1_index[i], s->p1_index[i]);
        if (n >= 3) {
            any.insert(s->p2_index[i]);
            pair(s->c1_index[i], s->p2_index[i]);
        }
        if (n == 4) {
            current.insert(s->c2_index[i]);
            any.insert(s->c2_index[i]);
            pair(s->c2_index[i], s->p1_index[i]);
            pair(s->c2_index[i], s->p2_index[i]);
        }
    }
    for (int e = 0; e < s->nelec; ++e)
        EXPECT_EQ(s->elec_used[e], current.count(e) ? 2 : any.count(e) ? 1 : 0) << e;
    EXPECT_EQ(s->num_elecs_in_data, static_cast<int>(any.size()));
    EXPECT_EQ(s->num_current_elecs, static_cast<int>(current.size()));

    Check_Elec_Pairs(s);
    ASSERT_EQ(s->num_pairs, pairs.size());
    std::set<std::pair<int, int>> listed;
    for (uint32_t k = 0; k < s->num_pairs; ++k)
        listed.insert({std::min(s->pair_index_a[k], s->pair_index_b[k]), std::max(s->pair_index_a[k], s->pair_index_b[k])});
    EXPECT_EQ(listed, pairs);
    int counted = 0;
    for (int e = 0; e < s->num_elec_positions; ++e) {
        counted += s->pair_count[e];
        for (int k = 0; k < s->pair_count[e]; ++k)
            EXPECT_EQ(s->pair_index_b[s->pair_first[e] + k], e);
    }
    EXPECT_EQ(counted, static_cast<int>(pairs.size()));
    // Work of the data method: a datum with the C1 of the datum before costs 0.2.
    double f = 1, g = 1;
    for (int i = 1; i < s->num_data; ++i)
        f += s->c1_index[i] == s->c1_index[i - 1] ? 0.2 : 1.0;
    for (uint32_t k = 1; k < s->num_pairs; ++k)
        g += s->pair_index_b[k] == s->pair_index_b[k - 1] ? 0.2 : 1.0;
    EXPECT_NEAR(s->pair_ratio, f / g, 1e-5);
    EXPECT_NEAR(s->pair_saving, (f - g) * 100 / f, 1e-3);
}

TEST(Underwater_Factor, ImagesInTheWaterSurface)
{
    // Wenner spacing 1: C1 0, P1 1, P2 2, C2 3.
    const float c1[2] = {0, 0}, p1[2] = {1, 0}, p2[2] = {2, 0}, c2[2] = {3, 0};
    const float dry[4] = {0, 0, 0, 0};
    EXPECT_NEAR(Underwater_Geometric_Factor(4, 0, 1, dry, c1, p1, c2, p2), 2 * M_PI, 1e-5);
    EXPECT_NEAR(Underwater_Geometric_Factor(4, 1, 1, dry, c1, p1, c2, p2), 2 * M_PI, 1e-5);
    // Every electrode 1 below the water surface: direct distance r, image
    // distance sqrt(4 + r^2).
    const float wet[4] = {1, 1, 1, 1};
    auto t = [](double r) { return 1 / r + 1 / std::sqrt(4 + r * r); };
    const double k = 4 * M_PI / (t(1) - t(2) - t(2) + t(1));
    EXPECT_NEAR(Underwater_Geometric_Factor(4, 1, 1, wet, c1, p1, c2, p2), k, 1e-4 * k);
}

TEST_F(Data_File_Test, SlopeDistanceGridAndTrapezoidalCells)
{
    Survey_Data* s = survey.get();
    s->grid_type = 0;
    s->ngridx = 4;
    s->ngridy = 1;
    const double xs[4] = {0, 10, 20, 30};
    const float zs[4] = {0, 6, 6.005f, 18.005f};
    for (int i = 0; i < 4; ++i) {
        s->xgrid[i] = xs[i];
        s->topo_grid[i] = zs[i];
    }
    s->ygrid[0] = 0;
    s->topo_type = 2;
    Set_Electrode_Position_Records(s);
    // Steps of 10 along the ground: rise 6 gives 8; rise 0.005 keeps 10; a
    // rise of 12 (more than the step) keeps 10.
    EXPECT_NEAR(s->elec_pos[1].x, 8.0, 1e-9);
    EXPECT_NEAR(s->elec_pos[2].x, 18.0, 1e-9);
    EXPECT_NEAR(s->elec_pos[3].x, 28.0, 1e-9);

    // One cell A (0,0), B (1,0), C, D: a parallelogram sheared by angle t.
    s->grid_type = 2;
    s->ngridx = s->ngridy = 2;
    auto cell = [s](double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy) {
        const double xy[8] = {ax, ay, bx, by, dx, dy, cx, cy};  // records in rows: A, B, D, C
        for (int k = 0; k < 4; ++k) {
            s->elec_pos[k].x = xy[2 * k];
            s->elec_pos[k].y = xy[2 * k + 1];
        }
        return Check_Trapezoidal_Cells(s, nullptr);
    };
    auto sheared = [&](double degrees) {
        const double t = degrees * M_PI / 180;
        return cell(0, 0, 1, 0, 1 + std::cos(t), std::sin(t), std::cos(t), std::sin(t));
    };
    EXPECT_EQ(cell(0, 0, 1, 0, 1, 1, 0, 1), 0);
    EXPECT_EQ(sheared(11), 0);
    EXPECT_EQ(sheared(9), 1);
    EXPECT_EQ(cell(0, 0, 1, 0, 1, 0, 0, 1), 1);           // B and C coincide
    EXPECT_EQ(cell(0, 0, 1, 0, 0, 1, 1, 1), 1);           // bow tie (C and D exchanged)
    Start_Box_Recording();
    s->grid_type = 1;
    EXPECT_EQ(Check_Trapezoidal_Cells(s, nullptr), 0);
    ASSERT_EQ(Recorded_Boxes().size(), 1u);
    EXPECT_EQ(Recorded_Boxes()[0].text,
              "This option can only be used for\ndata sets with trapezoidal grid electrodes!");
}
