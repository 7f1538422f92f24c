// Pseudosection positions against hand-computed examples.
#include <cmath>
#include <cstring>

#include "results/plot_positions.h"
#include "results_fixture.h"

namespace {

TEST(Depth_Factors, Worked_Examples)
{
    Depth_Factor_Table dd, pd, ws;
    Set_Depth_Factors_Dipole_Dipole(&dd);
    Set_Depth_Factors_Pole_Dipole(&pd);
    Set_Depth_Factors_Wenner_Schlumberger(&ws);
    EXPECT_FLOAT_EQ(Interpolate_Depth_Factor(&dd, 1.0f), 0.416f);
    EXPECT_EQ(Round_To_Thousandth(Interpolate_Depth_Factor(&dd, 1.5f)), Round_To_Thousandth(0.557f));
    EXPECT_NEAR(dd.whole[32], 6.78f, 1e-4);
    EXPECT_NEAR(pd.whole[32], 12.26f, 1e-4);
    EXPECT_NEAR(ws.whole[49], 18.55f, 1e-4);
    EXPECT_NEAR(Interpolate_Depth_Factor(&ws, 0.75f), 0.298f + 0.5f * (0.519f - 0.298f), 1e-6);
    EXPECT_NEAR(Interpolate_Depth_Factor(&ws, 0.25f), 0.17f, 1e-6);
    // Beyond the table the last step goes on instead of reading past it.
    EXPECT_NEAR(Interpolate_Depth_Factor(&dd, 33.0f), 6.78f + 0.18f, 1e-4);
}

class Plot_Positions : public Results_Test {
protected:
    // One line of data along x at y = 0 on a 10 x 2 normal grid.
    void Set_Line(uint32_t array, const std::vector<std::vector<double>>& data)
    {
        Survey_Data* s = run_survey.get();
        s->array_type = array;
        s->ngridx = 10;
        s->ngridy = 2;
        for (int i = 0; i < 10; ++i)
            s->xgrid[i] = i;
        s->ygrid[0] = 0;
        s->ygrid[1] = 1;
        s->num_data = static_cast<int32_t>(data.size());
        for (size_t i = 0; i < data.size(); ++i) {
            s->c1_x[i] = data[i][0];
            s->c2_x[i] = data[i][1];
            s->p1_x[i] = data[i][2];
            s->p2_x[i] = data[i][3];
            s->c1_y[i] = s->c2_y[i] = s->p1_y[i] = s->p2_y[i] = 0;
            s->app_res[i] = 100.0f + i;
        }
    }

    // The arrays of the first record of sortfile_x.bin.
    struct Record {
        std::vector<float> mid, spacing, n, depth;
        std::vector<int32_t> index, level_points;
    };
    Record First_Record(const Plot_Line_Tables& t)
    {
        Record r;
        const std::string bytes = File_Text(Path("sortfile_x.bin"));
        const int v = t.along_x.points[0], g = t.along_x.levels[0];
        const char* p = bytes.data();
        auto take = [&p](auto* vec, int count) {
            vec->resize(count);
            std::memcpy(vec->data(), p, count * 4);
            p += count * 4;
        };
        take(&r.mid, v);
        take(&r.spacing, v);
        std::vector<float> skip;
        take(&skip, v);
        take(&r.n, v);
        take(&r.depth, v);
        take(&r.index, v);
        take(&r.level_points, g);
        return r;
    }

    Plot_Line_Tables tables;
    int Compute()
    {
        return Compute_Data_Plot_Positions(run_survey.get(), nullptr, &tables, Path("sortfile_x.bin").c_str(),
                                           Path("sortfile_y.bin").c_str());
    }
};

TEST_F(Plot_Positions, Pole_Pole_Levels_By_Spacing)
{
    Set_Line(4, {{3, 0, 6, 0}, {1, 0, 2, 0}, {2, 0, 4, 0}});
    ASSERT_EQ(Compute(), 0);
    ASSERT_EQ(tables.along_x.lines, 1);  // the line at y = 1 has no data and no record
    EXPECT_EQ(tables.along_y.lines, 0);
    const Record r = First_Record(tables);
    ASSERT_EQ(tables.along_x.levels[0], 3);
    const float depths[3] = {0.87f, 1.74f, 2.61f};
    const int32_t order[3] = {1, 2, 0};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(r.depth[k], depths[k], 1e-5);
        EXPECT_EQ(r.index[k], order[k]);
        EXPECT_EQ(r.level_points[k], 1);
    }
}

TEST_F(Plot_Positions, Dipole_Wenner_And_Reversed_Pole_Dipole)
{
    struct Case {
        uint32_t array, subtype;
        std::vector<std::vector<double>> data;
        std::vector<float> depths;  // in plotting order
        std::vector<float> ns;
        int forward_levels, reversed;
    } cases[] = {
        // Dipole-dipole (C2 C1 P1 P2 along the line) a = 1, n = 1 and n = 1.5.
        {5, 0, {{1, 0, 2, 3}, {5, 4, 6.5, 7.5}}, {0.416f, 0.557f}, {1.0f, 1.5f}, 2, 0},
        // The same data in a general-array file whose every datum is a dipole-dipole.
        {11, 5, {{1, 0, 2, 3}, {5, 4, 6.5, 7.5}}, {0.416f, 0.557f}, {1.0f, 1.5f}, 2, 0},
        // Wenner a = 2.
        {1, 0, {{0, 6, 2, 4}}, {1.024f}, {1.0f}, 1, 0},
        // Pole-dipole: two forward points on one level, then a reversed one.
        {6, 0, {{0, 0, 1, 2}, {9, 0, 8, 7}, {3, 0, 4, 5}}, {0.519f, 0.519f, 0.519f}, {1.0f, 1.0f, -1.0f}, 1, 1},
        {11, 6, {{0, 0, 1, 2}, {9, 0, 8, 7}, {3, 0, 4, 5}}, {0.519f, 0.519f, 0.519f}, {1.0f, 1.0f, -1.0f}, 1, 1},
    };
    for (const Case& c : cases) {
        Set_Line(c.array, c.data);
        run_survey->array_subtype = c.subtype;
        ASSERT_EQ(Compute(), 0);
        ASSERT_EQ(tables.along_x.lines, 1);
        const Record r = First_Record(tables);
        ASSERT_EQ(r.depth.size(), c.depths.size()) << c.array;
        for (size_t k = 0; k < c.depths.size(); ++k) {
            EXPECT_NEAR(r.depth[k], c.depths[k], 1e-5) << c.array << " point " << k;
            EXPECT_NEAR(r.n[k], c.ns[k], 1e-5) << c.array << " point " << k;
        }
        EXPECT_EQ(tables.along_x.forward_levels[0], c.forward_levels) << c.array;
        EXPECT_EQ(tables.along_x.reversed_points[0], c.reversed) << c.array;
        if (c.array == 6 || c.subtype == 6) {
            EXPECT_LT(r.mid[0], r.mid[1]);  // the forward level is sorted by midpoint
        }
    }
}

}  // namespace

namespace {

// Measured and calculated values that differ go into the record each in its
// own array and in the order of the plotted points (read back by a parser
// of the record's layout: midpoints, spacings, measured, n, depths,
// indices, level counts, measured IP, calculated, calculated IP).
TEST_F(Plot_Positions, MeasuredAndCalculatedValuesKeepTheirPlaces)
{
    Set_Line(5, {{5, 4, 6.5, 7.5}, {1, 0, 2, 3}, {3, 2, 4, 5}});
    for (int i = 0; i < 3; ++i)
        run_survey->app_res[i] = 100.0f + i;   // measured 100, 101, 102
    std::vector<float> calculated = {300.0f, 301.0f, 302.0f}, ip_measured = {1, 2, 3}, ip_calculated = {7, 8, 9};
    Results_Display_Data d;
    d.calculated_values = calculated.data();
    d.measured_ip_raw = ip_measured.data();
    d.calculated_ip = ip_calculated.data();
    ASSERT_EQ(Compute_Data_Plot_Positions(run_survey.get(), &d, &tables, Path("sortfile_x.bin").c_str(),
                                          Path("sortfile_y.bin").c_str()),
              0);
    ASSERT_EQ(tables.along_x.lines, 1);
    const int v = tables.along_x.points[0], g = tables.along_x.levels[0];
    ASSERT_EQ(v, 3);
    const std::string bytes = File_Text(Path("sortfile_x.bin"));
    ASSERT_EQ(bytes.size(), static_cast<size_t>(4 * (9 * v + g)));
    auto floats = [&](int first, int k) {
        float f;
        std::memcpy(&f, bytes.data() + 4 * (first + k), 4);
        return f;
    };
    auto index = [&](int k) {
        int32_t i;
        std::memcpy(&i, bytes.data() + 4 * (5 * v + k), 4);
        return i;
    };
    // Plotted by level then midpoint: the n = 1 points at midpoints 1.5 and 3.5
    // (data 1 and 2), then the n = 1.5 point (datum 0).
    const int32_t order[3] = {1, 2, 0};
    for (int k = 0; k < 3; ++k) {
        const int i = order[k];
        EXPECT_EQ(index(k), i);
        EXPECT_EQ(floats(2 * v, k), 100.0f + i) << "measured " << k;
        EXPECT_EQ(floats(6 * v + g, k), static_cast<float>(i + 1)) << "measured IP " << k;
        EXPECT_EQ(floats(7 * v + g, k), 300.0f + i) << "calculated " << k;
        EXPECT_EQ(floats(8 * v + g, k), static_cast<float>(i + 7)) << "calculated IP " << k;
    }
}

}  // namespace
