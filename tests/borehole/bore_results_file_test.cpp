// The results reader on the layout that borehole runs of the program's
// earlier versions write: blank-separated electrode coordinates, array code
// 13 for resistance data, "far electrode" labels without a geometric-factor
// line, calculated values eight to a line, the IP misfit as "%7.2f", and the
// borehole closing sections. The file is written here from the formats of
// that layout and read back: the data, the iteration count, the models, the
// calculated values, the misfits and the sensitivities must be those
// written.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "borehole_fixture.h"
#include "results/results_file.h"
#include "shell/alloc.h"

namespace {

// Loads a small three-borehole survey into Survey_Data_1 and Inversion_Model_1, writes a results
// file from those records, reads it into Survey_Data_2 and Inversion_Model_2 and compares the two
// sides. File_Text produces the file and, in the same pass, fills a Written with the values the
// reader is expected to return, already rounded as the text rounds them where that matters. The
// survey must be read before File_Text runs, because the grid, the electrodes and the measured
// values come from the first pair of records. The test goes through this once per layout, so both
// pairs of records are filled again each time.
std::vector<Bore_Hole> Three_Holes()
{
    return {{1, 1, {1, 2, 3, 4, 5}}, {4, 1, {1, 2, 3, 4, 5}}, {1, 4, {1, 2, 3, 4, 5}}};
}

// Pairs electrodes of different holes whose depths differ by at most 1. Two holes with depths 1 to
// 5 give 5 level pairs and 8 oblique ones, so three pairs of holes give 39 data; with the surface
// datum in front and the two at the end that makes 42. The fields are the electrode count, C1, C2,
// P1 and P2, with an empty list for an electrode the datum does not have.
std::vector<Bore_Datum> Hole_Data(const std::vector<Bore_Hole>& holes)
{
    std::vector<Bore_Datum> data = {{2, {0, 1, 0}, {}, {1, 1, 1}, {}}};
    for (size_t a = 0; a < holes.size(); ++a)
        for (size_t b = a + 1; b < holes.size(); ++b)
            for (double za : holes[a].depths)
                for (double zb : holes[b].depths)
                    if (std::fabs(za - zb) <= 1)
                        data.push_back({2, {holes[a].x, holes[a].y, za}, {}, {holes[b].x, holes[b].y, zb}, {}});
    // A few pole-dipole and four-electrode data.
    data.push_back({3, {1, 1, 2}, {}, {4, 1, 2}, {4, 1, 3}});
    data.push_back({4, {1, 1, 2}, {1, 1, 3}, {4, 1, 2}, {4, 1, 3}});
    return data;
}

struct Bore_Layout {
    bool resistance = false;   // array code 13, values / u in exponent notation
    bool ip = false;
    bool far = false;          // far electrodes
};

// What the file holds, kept for the comparison.
struct Written {
    int iterations = 0;
    // The outer index is the iteration, from 0, and the inner one the cell or the datum. The IP
    // vectors are filled for layouts without IP too, but are compared only when the file holds IP.
    std::vector<std::vector<float>> models, calculated, ip_models, calculated_ip;
    std::vector<float> misfits, ip_misfits, sensitivity;
};

class Bore_Results_File : public Bore_Test {
protected:
    static void SetUpTestSuite()
    {
        // The base set-up comes first and the base teardown last, so the second pair of records
        // lives wholly within the life of what the base class provides.
        Bore_Test::SetUpTestSuite();
        Survey_Alloc_Failure failure;
        ASSERT_EQ(Allocate_Data_Arrays(&Survey_Data_2, &System_Info, &failure), 0);
        ASSERT_EQ(Allocate_Display_Model_Arrays(&Inversion_Model_2, &System_Info), 0);
    }
    static void TearDownTestSuite()
    {
        Free_Results_Display(&Inversion_Model_2);
        Free_Model_Arrays(&Inversion_Model_2);
        Free_Data_Arrays(&Survey_Data_2);
        Bore_Test::TearDownTestSuite();
    }

    // The file of a run of `iterations` iterations on the data set read into
    // Survey_Data_1, in the borehole layout.
    std::string File_Text(const Bore_Layout& o, int iterations, Written* w)
    {
        const Survey_Data& s = Survey_Data_1;
        const Inversion_Model& m = Inversion_Model_1;
        // The records hold x, y and z in units of spxx, with x and y counted from xmin and ymin,
        // while the file holds ground positions. With u = 0.5 and xmin = 1, a stored x of 6 is
        // written as 4. Resistance values are divided by u as well, so 80 becomes 160.
        const double u = s.spxx;
        const int n = s.num_data;
        const int64_t cells = Cells();
        const double q = o.resistance ? 1.0 / u : 1.0;
        auto X = [&](double x) { return x * u + s.xmin; };
        auto Y = [&](double y) { return y * u + s.ymin; };
        std::string t;
        char line[600];
        auto put = [&](const char* format, auto... v) {
            // A piece longer than 599 characters would be cut off silently, so long rows are built
            // from many short calls.
            std::snprintf(line, sizeof line, format, v...);
            t += line;
        };
        put("%s\n%d\n%d\n", "Borehole layout", s.ngridx, s.ngridy);
        put("%12.4f\n%12.4f\n", u, s.spyy);
        // Code 13 tells the reader that the values are resistances. The test expects array_type 12
        // after reading in both cases.
        put("%d\n", o.resistance ? 13 : 12);
        if (o.far) {
            put("Remote electrodes present\nC2 far electrode X and Y location\n%14.4f,%14.4f,%14.4f\n", -30.0, 1.0,
                0.0);
            put("P2 far electrode X and Y location\n%14.4f,%14.4f,%14.4f\n", 40.0, 9.0, 0.0);
        }
        put("Number of boreholes\n%d\n", s.num_boreholes);
        // k is not reset between holes, since the electrode arrays hold the holes end to end:
        // after a first hole with five electrodes the second starts at k = 5.
        for (int b = 0, k = 0; b < s.num_boreholes; ++b) {
            put("Borehole %d\n%d\n", b + 1, s.bore_nelec[b]);
            for (int e = 0; e < s.bore_nelec[b]; ++e, ++k)
                put("%14.4f  %14.4f  %14.4f\n", X(s.bore_x[k]), Y(s.bore_y[k]), s.bore_z[k] * u);
        }
        put("%d\n", n);
        if (o.ip)
            put("IP present\nChargeability\nmV/V\n%.3f  %.3f\n", 0.12, 1.0);
        for (int i = 0; i < n; ++i) {
            // The count decides which electrodes the row has: C2 only with four, P2 with three or
            // four. A reader that took the third electrode of a three-electrode row for C2 would
            // shift the ones after it.
            const int c = s.data_nelec[i];
            put("%d %14.4f %14.4f %14.4f", c, X(s.c1_x[i]), Y(s.c1_y[i]), s.c1_z[i] * u);
            if (c == 4)
                put(" %14.4f %14.4f %14.4f", X(s.c2_x[i]), Y(s.c2_y[i]), s.c2_z[i] * u);
            put(" %14.4f %14.4f %14.4f", X(s.p1_x[i]), Y(s.p1_y[i]), s.p1_z[i] * u);
            if (c >= 3)
                put(" %14.4f %14.4f %14.4f", X(s.p2_x[i]), Y(s.p2_y[i]), s.p2_z[i] * u);
            if (o.resistance)
                put("  %12.4e", s.app_res[i] * q);
            else
                put("  %14.4f", s.app_res[i]);
            if (o.ip)
                put("  %.4f", 10.0 + i % 7);
            t += "\n";
        }
        put("%d\n", m.nlevels);
        // nlevels layers have nlevels + 1 boundaries, and the last one ends the line.
        for (int k = 0; k <= m.nlevels; ++k)
            put(k < m.nlevels ? "%9.4f " : "%9.4f\n", m.layer_depth[k] * u);
        // Without IP the format takes one value and the second argument is ignored, which printf
        // formatting allows. The test does not compare these figures.
        put(o.ip ? "%6.2f\n%6.2f\n" : "%6.2f\n", 12.5, 3.25);

        // Iteration blocks: level by level, one line per row of cells.
        const int nx = s.ngridx - 1, ny = s.ngridy - 1;
        w->iterations = iterations;
        for (int it = 1; it <= iterations; ++it) {
            std::vector<float> model(static_cast<size_t>(cells)), calc(static_cast<size_t>(n));
            std::vector<float> ip_model(static_cast<size_t>(cells)), ip_calc(static_cast<size_t>(n));
            for (int64_t c = 0; c < cells; ++c) {
                // The value changes with the cell and with the iteration, so a misplaced row,
                // level or block shows up: cell 1 of iteration 1 is 40 + 0.75 + 5 = 45.75.
                // Rounding to four decimals matches what the file can hold, which lets the test
                // compare models for float equality.
                model[static_cast<size_t>(c)] = std::round((40.0f + 0.75f * c + 5.0f * it) * 1e4f) / 1e4f;
                ip_model[static_cast<size_t>(c)] = std::round((2.0f + 0.125f * (c % 9) + it) * 1e4f) / 1e4f;
            }
            for (int i = 0; i < n; ++i) {
                calc[static_cast<size_t>(i)] = s.app_res[i] * (1.0f + 0.01f * ((i + it) % 5));
                ip_calc[static_cast<size_t>(i)] = std::round((9.5f + (i + it) % 6) * 1e4f) / 1e4f;
            }
            t += "MODEL\n";
            auto levels = [&](const std::vector<float>& v) {
                for (int l = 0; l < m.nlevels; ++l) {
                    put("LEVEL %d\n", l + 1);
                    for (int r = 0; r < ny; ++r) {
                        // x runs fastest, then the row, then the level. With nx = ny = 5, level
                        // index 1, row 2, column 3 is (1 * 5 + 2) * 5 + 3 = 38.
                        for (int c = 0; c < nx; ++c)
                            put("%12.4f ", v[static_cast<size_t>((l * ny + r) * nx + c)]);
                        t += "\n";
                    }
                }
            };
            levels(model);
            if (o.ip) {
                t += "IP MODEL\n";
                levels(ip_model);
            }
            t += "CALCULATED APPARENT RESISTIVITY\n";
            for (int i = 0; i < n; ++i) {
                if (o.resistance)
                    put("  %12.4e", calc[static_cast<size_t>(i)] * q);
                else
                    put("  %12.4f", calc[static_cast<size_t>(i)]);
                // The second condition ends a short last line: 42 values make five lines of eight
                // and one of two.
                if ((i + 1) % 8 == 0 || i == n - 1)
                    t += "\n";
            }
            // Three iterations give 9.75, 7.25 and 4.75, which two decimals hold exactly. From the
            // fifth iteration on the formula would go below zero.
            const float misfit = 12.25f - 2.5f * static_cast<float>(it);
            put("%7.2f\n", misfit);
            float ip_misfit = 0;
            if (o.ip) {
                t += "CALCULATED APPARENT IP\n";
                for (int i = 0; i < n; ++i) {
                    put("%12.4f ", ip_calc[static_cast<size_t>(i)]);
                    if ((i + 1) % 8 == 0 || i == n - 1)
                        t += "\n";
                }
                ip_misfit = 2.0f - 0.25f * static_cast<float>(it);
                put("%7.2f\n", ip_misfit);
            }
            // The calculated values as the reader keeps them: in the units of
            // the data it read.
            if (o.resistance)
                for (float& v : calc)
                    v = static_cast<float>(std::stod(Format_E(v * q)) / q);
            // Sends the value through the same text as the file, so the expected value carries the
            // same rounding, then turns it back into the units of app_res.
            w->models.push_back(model);
            w->calculated.push_back(calc);
            w->ip_models.push_back(ip_model);
            w->calculated_ip.push_back(ip_calc);
            w->misfits.push_back(misfit);
            w->ip_misfits.push_back(ip_misfit);
        }

        // Closing sections.
        put("Topography removal parameters\n0.00, 0.00, 0.00, 0.00, %.2f\n", 0.0);
        t += "Blocks sensitivity values\n          Resistivity\nBlock No.  Sensitivity  Sensitivity/vol\n";
        for (int64_t c = 0; c < cells; ++c) {
            const float v = 0.5f + 0.001f * static_cast<float>(c);
            // The second column is twice the first, so a reader that took the wrong column would
            // fail the comparison. Block numbers start at 1, cells at 0.
            w->sensitivity.push_back(std::stof(Format_E(v)));
            put("  %4d   %12.4e   %12.4e\n", static_cast<int>(c + 1), v, v * 2);
        }
        put("Average Sensitivity %12.4e\n", 0.6);
        put("Minimum cell volume\n%11.4f\nMaximum cell volume\n%11.4f\n", 0.5, 2.0);
        t += "Sensitivity values normalised\n";
        // More sections follow the line that says the file ends, so reading has to cope with text
        // beyond it.
        t += "\nInversion settings\nInitial damping factor (0.01 to 1.00)\n0.1600\n\nEnd of file\n";
        put("\n\nAverage absolute error %6.2f\nStandard deviation of error distribution %6.2f\n", 1.5, 2.5);
        t += "Error distribution\n   CURRENT ELEC. POTENTIAL ELEC.  OBSERVED  CALCULATED\n"
             "     XC     YC     XP     YP      APP.RES.  APP.RES.   ERROR\n";
        for (int i = 0; i < n; ++i)
            put("2 %14.4f %14.4f %14.4f %14.4f %14.4f %14.4f %10.2f %10.2f %10.5f\n", X(s.c1_x[i]), Y(s.c1_y[i]),
                s.c1_z[i] * u, X(s.p1_x[i]), Y(s.p1_y[i]), s.p1_z[i] * u, s.app_res[i], s.app_res[i], 1.0);
        t += "\n";
        for (int it = 1; it <= iterations; ++it)
            put("Iteration %d - Time taken in seconds %12.2f, RMS error %6.3f\n", it, 1.5 * it,
                w->misfits[static_cast<size_t>(it - 1)]);
        t += "\nMesh used = 11 x 11 x 12\nVersion\nSystem\n";
        return t;
    }

    // Gives five significant digits: 123.456 becomes 1.2346e+02 with two blanks in front, which
    // std::stod and std::stof skip.
    static std::string Format_E(double v)
    {
        char text[40];
        std::snprintf(text, sizeof text, "%12.4e", v);
        return text;
    }

};

TEST_F(Bore_Results_File, ReadsBackWhatTheBoreholeLayoutHolds)
{
    const std::vector<Bore_Hole> holes = Three_Holes();
    const std::vector<Bore_Datum> data = Hole_Data(holes);
    const Bore_Layout layouts[] = {{false, false, false}, {true, false, false}, {false, true, false},
                                   {false, false, true}};
    for (const Bore_Layout& o : layouts) {
        SCOPED_TRACE(std::string(o.resistance ? "resistance " : "") + (o.ip ? "IP " : "") + (o.far ? "far" : ""));
        ASSERT_TRUE(Read("layout.dat", Bore_Data_File(6, 6, holes, data, [](int i) { return 80.0 + 3.5 * (i % 9); })))
            << why;
        // File_Text appends to these vectors, so each layout needs a fresh one.
        Written w;
        const std::string path = folder + "layout.inv";
        // The temporary stream is closed at the end of this statement, so the whole text is on
        // disk before the reader opens the file.
        std::ofstream(path, std::ios::binary) << File_Text(o, 3, &w);
        ASSERT_EQ(Read_Inversion_File(1, &System_Info, &Inversion_Model_2, &Survey_Data_2, path.c_str(), nullptr), 1);
        const Survey_Data& a = Survey_Data_1;
        const Survey_Data& b = Survey_Data_2;
        const Results_Display_Data* d = Results_Display(&Inversion_Model_2);

        // The data set.
        ASSERT_EQ(b.num_data, a.num_data);
        EXPECT_EQ(b.num_boreholes, a.num_boreholes);
        EXPECT_EQ(b.array_type, 12u);
        EXPECT_EQ(b.ip_type > 0, o.ip);
        EXPECT_EQ(b.num_remote, o.far ? 1 : 0);
        const int n = a.num_data;
        const double scale = o.resistance ? 1.0 / a.spxx : 1.0;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(b.data_nelec[i], a.data_nelec[i]) << i;
            const double written = o.resistance ? std::stod(Format_E(a.app_res[i] * scale)) : a.app_res[i];
            // For resistance data the factor is b.spxx / a.spxx, which is 1 when both records use
            // the same unit and otherwise takes out the difference. The tolerance is relative:
            // 0.008 for a value of 80.
            EXPECT_NEAR(b.app_res[i] * (o.resistance ? b.spxx * scale : 1.0), written, 1e-4 * written) << i;
            // Positions are compared on the ground, not as stored, so the two records may differ
            // in unit or origin.
            EXPECT_NEAR(b.c1_x[i] * b.spxx + b.xmin, a.c1_x[i] * a.spxx + a.xmin, 1e-4) << i;
            EXPECT_NEAR(b.p1_z[i] * b.spxx, a.p1_z[i] * a.spxx, 1e-4) << i;
            if (a.data_nelec[i] >= 3)
                EXPECT_NEAR(b.p2_z[i] * b.spxx, a.p2_z[i] * a.spxx, 1e-4) << i;
            if (o.ip)
                EXPECT_NEAR(d->measured_ip_raw[i], 10.0 + i % 7, 1e-4) << i;
        }

        // Iterations, models, calculated values and misfits.
        ASSERT_EQ(d->iterations_read, w.iterations);
        const int64_t cells = Cells();
        ASSERT_EQ(d->model_cells, cells);
        const std::vector<float> models = Buffer_Values(System_Info.Rt2file_X_Path);
        const std::vector<float> calculated = Buffer_Values(System_Info.Rm2file_X_Path);
        // The sizes are asserted because the loops below index straight into the buffers. With IP
        // the buffers hold twice as much: the resistivity blocks of all iterations first, then the
        // IP blocks. For three iterations the first IP model therefore starts at 3 * cells, not
        // directly after the first resistivity model.
        ASSERT_GE(static_cast<int64_t>(models.size()), w.iterations * cells * (o.ip ? 2 : 1));
        ASSERT_GE(static_cast<int64_t>(calculated.size()), static_cast<int64_t>(w.iterations) * n * (o.ip ? 2 : 1));
        for (int it = 0; it < w.iterations; ++it) {
            EXPECT_NEAR(d->iteration_rms_file[it], w.misfits[static_cast<size_t>(it)], 1e-3) << it;
            if (o.ip)
                EXPECT_NEAR(d->iteration_ip_misfit[it], w.ip_misfits[static_cast<size_t>(it)], 1e-3) << it;
            for (int64_t c = 0; c < cells; ++c) {
                EXPECT_FLOAT_EQ(models[static_cast<size_t>(it * cells + c)], w.models[it][static_cast<size_t>(c)]);
                if (o.ip)
                    EXPECT_FLOAT_EQ(models[static_cast<size_t>((w.iterations + it) * cells + c)],
                                    w.ip_models[it][static_cast<size_t>(c)]);
            }
            for (int i = 0; i < n; ++i) {
                const float want = w.calculated[it][static_cast<size_t>(i)];
                EXPECT_NEAR(calculated[static_cast<size_t>(it * n + i)] * (o.resistance ? b.spxx * scale : 1.0),
                            o.resistance ? want * scale : want, 1e-4 * want)
                    << it << " " << i;
                if (o.ip)
                    EXPECT_NEAR(calculated[static_cast<size_t>((w.iterations + it) * n + i)],
                                w.calculated_ip[it][static_cast<size_t>(i)], 1e-4);
            }
        }

        // The sensitivity section of the closing sections.
        ASSERT_EQ(d->sensitivity_present, 1);
        for (int64_t c = 0; c < cells; ++c)
            EXPECT_NEAR(d->cell_sensitivity[c], w.sensitivity[static_cast<size_t>(c)], 1e-6) << c;
    }
}

}  // namespace
