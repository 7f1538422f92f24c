// The resistivity forward model of whole data sets against independent
// truths: a homogeneous half-space (every array gives the true resistivity),
// the analytic two-layer Wenner sounding, reciprocity, and the agreement of
// the finite-difference and finite-element models on a model with a block.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>

#include "forward_fixture.h"
#include "shell/binary_io.h"
#include "shell/status.h"
#include "jacobian/jacobian_files.h"
#include "shell/inversion_model.h"

#include <sys/stat.h>
#include <unistd.h>
#include <string>

namespace {

struct Array_Case {
    const char* name;
    int array_type;
    std::vector<Test_Datum> data;
};

// Separations 1 to 6 of every array, along the middle grid line y = 4 of a
// 20 x 9 grid (x from 0 to 19), and across it for the equatorial array.
std::vector<Array_Case> Array_Cases()
{
    std::vector<Array_Case> cases;
    Array_Case pp{"pole-pole", 4, {}}, pd{"pole-dipole", 6, {}}, dd{"dipole-dipole", 5, {}};
    Array_Case wn{"Wenner", 1, {}}, ws{"Wenner-Schlumberger", 7, {}}, eq{"equatorial", 5, {}};
    for (int s = 1; s <= 6; ++s) {
        pp.data.push_back({{3, 4}, {0, 0}, {3 + s, 4}, {0, 0}, 2});
        pd.data.push_back({{2, 4}, {0, 0}, {2 + s, 4}, {3 + s, 4}, 3});
        dd.data.push_back({{2, 4}, {1, 4}, {2 + s, 4}, {3 + s, 4}, 4});
        wn.data.push_back({{1, 4}, {1 + 3 * s, 4}, {1 + s, 4}, {1 + 2 * s, 4}, 4});
        ws.data.push_back({{9 - s, 4}, {10 + s, 4}, {9, 4}, {10, 4}, 4});
        eq.data.push_back({{5, 1}, {6, 1}, {5, 1 + s}, {6, 1 + s}, 4});
    }
    cases = {pp, pd, dd, wn, ws, eq};
    // A general array off the line and across it.
    Array_Case ga{"general", 11, {}};
    ga.data.push_back({{2, 1}, {2, 5}, {5, 2}, {7, 4}, 4});
    ga.data.push_back({{3, 3}, {0, 0}, {6, 5}, {0, 0}, 2});
    ga.data.push_back({{4, 2}, {0, 0}, {6, 3}, {8, 4}, 3});
    ga.data.push_back({{10, 7}, {0, 0}, {11, 8}, {0, 0}, 2});
    cases.push_back(ga);
    return cases;
}

// Largest error (percent) of the calculated data of the default mesh (two
// mesh intervals per spacing) after its discretisation correction: over a
// half-space, and over layered or blocky ground, where the correction
// measured on the half-space removes most but not all of the error next to
// the electrodes (finite elements keep more of it on the flat cells of the
// first layer).
constexpr double HALF_SPACE_TOLERANCE = 2.0;
double Layered_Tolerance(int fem)
{
    return fem ? 4.5 : 3.0;
}

TEST(ForwardHalfSpace, EveryArrayAndSeparationGivesTheTrueResistivity)
{
    std::vector<Test_Datum> all;
    std::vector<const char*> names;
    for (const Array_Case& c : Array_Cases())
        for (const Test_Datum& d : c.data) {
            all.push_back(d);
            names.push_back(c.name);
        }
    for (int fem = 0; fem <= 1; ++fem) {
        Forward_Fixture f(20, 9, Layer_Depths(0.5f, 1.15f, 7), 2, fem);
        f.Set_Data(all, 11);
        // The unit source with its correction (the sources of the complex
        // model and of electrodes that move).
        Get_Forward_Model_Data(f.model.get())->source_mode = 0;
        ASSERT_EQ(f.Run(), 0) << (fem ? "FE" : "FD");
        const Forward_Model_Data* fd = f.model->forward_data;
        ASSERT_EQ(fd->correction_active, 1);
        for (size_t i = 0; i < all.size(); ++i) {
            const double err = 100.0 * (f.calc[i] - 100.0) / 100.0;
            EXPECT_LT(std::fabs(err), HALF_SPACE_TOLERANCE)
                << names[i] << (fem ? " FE" : " FD") << " datum " << i + 1 << ": " << f.calc[i];
            // The correction is of the size of the mesh's own error next to
            // a point source, never more (the largest, 1.052, is the
            // pole-pole datum 1.4 spacings across the grid's last line, whose
            // mesh potential no longer has the lift of a boundary inside the
            // survey's reach).
            EXPECT_GT(fd->datum_correction[i], 0.7f) << i;
            EXPECT_LT(fd->datum_correction[i], 1.06f) << i;
        }
        // The reference solve is made once per mesh: a second forward model
        // of the same mesh and data reuses it.
        ASSERT_EQ(f.Run(), 0);
        EXPECT_EQ(f.model->forward_data->correction_seconds, 0.0);
        EXPECT_EQ(Next_Step_Flag, 0);
    }
}

// Two layers under a Wenner sounding: rho1 = 20 ohm m down to h = 1, rho2 =
// 200 ohm m below, against the image series
//   rho_a = rho1 (1 + 4 sum k^n (1 / sqrt(1 + (2nh/a)^2) - 1 / sqrt(4 + (2nh/a)^2))),
// k = (rho2 - rho1) / (rho2 + rho1).
TEST(ForwardTwoLayer, WennerSoundingAgainstImageSeries)
{
    const float rho1 = 20.0f, rho2 = 200.0f;
    const double k = (rho2 - rho1) / (rho2 + rho1), h = 1.0;
    std::vector<Test_Datum> data;
    for (int a = 1; a <= 3; ++a)
        data.push_back({{1, 2}, {1 + 3 * a, 2}, {1 + a, 2}, {1 + 2 * a, 2}, 4});
    for (int fem = 0; fem <= 1; ++fem) {
        // Layer boundaries 0, 0.5, 1.0, ...: the interface lies on a layer boundary.
        Forward_Fixture f(11, 5, Layer_Depths(0.5f, 1.0f, 7), 2, fem);
        f.Set_Data(data, 1);
        f.Set_Layers_From(0, rho1);
        f.Set_Layers_From(2, rho2);
        ASSERT_EQ(f.Run(), 0);
        for (int a = 1; a <= 3; ++a) {
            double sum = 0.0;
            for (int n = 1; n < 400; ++n) {
                const double t = 2.0 * n * h / a;
                sum += std::pow(k, n) * (1.0 / std::sqrt(1.0 + t * t) - 1.0 / std::sqrt(4.0 + t * t));
            }
            const double exact = rho1 * (1.0 + 4.0 * sum);
            EXPECT_LT(100.0 * std::fabs(f.calc[a - 1] - exact) / exact, Layered_Tolerance(fem))
                << (fem ? "FE" : "FD") << " a = " << a << ": " << f.calc[a - 1] << " against " << exact;
        }
    }
}

// Potential at the surface, distance r from a unit current on the surface of
// a layer rho1 thick h over a half-space rho2, by its images at depths 2nh of
// strength k^n, k = (rho2 - rho1) / (rho2 + rho1).
double Two_Layer_Potential(double rho1, double rho2, double h, double r)
{
    const double k = (rho2 - rho1) / (rho2 + rho1);
    double sum = 1.0 / r, kn = 1.0;
    for (int n = 1; n < 4000 && std::fabs(kn) > 1e-12; ++n) {
        kn *= k;
        sum += 2.0 * kn / std::sqrt(r * r + 4.0 * n * n * h * h);
    }
    return rho1 / (2.0 * M_PI) * sum;
}

// Every array at separations 5 and 6 over a conductive layer 1 and 2
// spacings thick (20 over 200 ohm m), on a grid of 24 x 8 electrodes, by
// finite differences and elements, against the image series. The current of
// these data reaches far below and beside the line, where the mesh boundary
// lies: a boundary within the survey's reach pulls them by several per cent
// (a mesh ending 3 spacings under the model put the Wenner sounding at a = 6
// 6 % low, pole-dipole and Wenner-Schlumberger 3 % low); the mesh's far
// padding keeps them within 2 %. (The smaller separations keep the error of
// the mesh next to the electrodes.)
TEST(ForwardTwoLayer, EveryArrayAtWideSeparationsAgainstTheImageSeries)
{
    struct Array {
        const char* name;
        Test_Datum (*datum)(int s);
    };
    const Array arrays[] = {
        {"pole-pole", [](int s) -> Test_Datum { return {{8, 4}, {0, 0}, {8 + s, 4}, {0, 0}, 2}; }},
        {"pole-dipole", [](int s) -> Test_Datum { return {{7, 4}, {0, 0}, {7 + s, 4}, {8 + s, 4}, 3}; }},
        {"dipole-dipole", [](int s) -> Test_Datum { return {{7, 4}, {6, 4}, {7 + s, 4}, {8 + s, 4}, 4}; }},
        {"Wenner", [](int s) -> Test_Datum { return {{5, 4}, {5 + 3 * s, 4}, {5 + s, 4}, {5 + 2 * s, 4}, 4}; }},
        {"Wenner-Schlumberger", [](int s) -> Test_Datum { return {{14 - s, 4}, {15 + s, 4}, {14, 4}, {15, 4}, 4}; }},
        {"equatorial", [](int s) -> Test_Datum { return {{10, 1}, {11, 1}, {10, 1 + s}, {11, 1 + s}, 4}; }},
        {"general", [](int s) -> Test_Datum { return {{7, 1}, {7 + s, 7}, {9, 3}, {10 + s, 6}, 4}; }},
    };
    std::vector<Test_Datum> data;
    for (const Array& a : arrays)
        for (int s = 5; s <= 6; ++s)
            data.push_back(a.datum(s));
    const double rho1 = 20.0, rho2 = 200.0;
    for (double h : {1.0, 2.0})
        for (int fem = 0; fem <= 1; ++fem) {
            Forward_Fixture f(24, 8, Layer_Depths(0.5f, 1.0f, 9), 2, fem);
            f.Set_Data(data, 11);
            f.Set_Layers_From(0, static_cast<float>(rho1));
            f.Set_Layers_From(static_cast<int>(std::lround(h / 0.5)), static_cast<float>(rho2));
            ASSERT_EQ(f.Run(), 0);
            for (size_t i = 0; i < data.size(); ++i) {
                const double v = Datum_Transfer(data[i], [&](const int* a, const int* b) {
                    return Two_Layer_Potential(rho1, rho2, h, std::hypot(a[0] - b[0], a[1] - b[1]));
                });
                const double exact = v / f.geofac[i];
                EXPECT_LT(100.0 * std::fabs(f.calc[i] - exact) / exact, 2.0)
                    << (fem ? "FE" : "FD") << " h = " << h << " " << arrays[i / 2].name << " s = " << 5 + i % 2
                    << ": " << f.calc[i] << " against " << exact;
            }
        }
}

// The first forward model of a run is a uniform ground, the correction's
// reference ground up to a scale: its own solve, scaled, serves as the
// reference, and no reference is solved. In a uniform ground the correction
// takes out the whole error of the mesh, so the data of every array are the
// ground's resistivity to single-precision rounding, both with the model's
// own potentials and with the factors of a reference solve: that solve is
// made for a two-layer model of the same mesh and data first (whose Wenner
// sounding meets the image series), and the uniform model after it reuses
// its factors.
TEST(ForwardHalfSpace, UniformModelIsItsOwnReference)
{
    std::vector<Test_Datum> all;
    std::vector<const char*> names;
    std::vector<int> wenner;   // separation of the Wenner data, 0 for the others
    for (const Array_Case& c : Array_Cases()) {
        int s = 0;
        for (const Test_Datum& d : c.data) {
            all.push_back(d);
            names.push_back(c.name);
            ++s;
            wenner.push_back(c.array_type == 1 ? s : 0);
        }
    }
    const float rho = 37.0f, rho1 = 20.0f, rho2 = 200.0f;
    const double h = 1.0;
    // Relative. The model's own potentials cancel out of its corrected data,
    // which keep the rounding of single precision (1e-7 seen). The factors of
    // a reference solve carry that solve's own rounding: the mesh matrix is
    // held in single precision, and the rounding of its entries moves the
    // potentials of the wider separations by up to 1.1e-5.
    const double own_tolerance = 1e-6, solved_tolerance = 1e-4;
    for (int fem = 0; fem <= 1; ++fem) {
        const char* method = fem ? "FE" : "FD";
        {
            Forward_Fixture f(20, 9, Layer_Depths(0.5f, 1.0f, 7), 2, fem);
            f.Set_Data(all, 11);
            Get_Forward_Model_Data(f.model.get())->source_mode = 0;
            f.Set_Layers_From(0, rho);
            ASSERT_EQ(f.Run(), 0) << method;
            const Forward_Model_Data* fd = f.model->forward_data;
            EXPECT_EQ(fd->correction_from_model, 1) << method;
            EXPECT_EQ(fd->correction_active, 1) << method;
            for (size_t i = 0; i < all.size(); ++i)
                EXPECT_NEAR(f.calc[i], rho, own_tolerance * rho)
                    << method << " own reference, " << names[i] << " datum " << i + 1;
        }
        Forward_Fixture f(20, 9, Layer_Depths(0.5f, 1.0f, 7), 2, fem);
        f.Set_Data(all, 11);
        Get_Forward_Model_Data(f.model.get())->source_mode = 0;
        f.Set_Layers_From(0, rho1);
        f.Set_Layers_From(2, rho2);
        ASSERT_EQ(f.Run(), 0) << method;
        const Forward_Model_Data* fd = f.model->forward_data;
        EXPECT_EQ(fd->correction_from_model, 0) << method;
        EXPECT_GT(fd->correction_seconds, 0.0) << method;
        for (size_t i = 0; i < all.size(); ++i) {
            if (wenner[i] < 1 || wenner[i] > 3)
                continue;
            const double exact = Datum_Transfer(all[i], [&](const int* a, const int* b) {
                                     return Two_Layer_Potential(rho1, rho2, h, std::hypot(a[0] - b[0], a[1] - b[1]));
                                 }) / f.geofac[i];
            EXPECT_LT(100.0 * std::fabs(f.calc[i] - exact) / exact, Layered_Tolerance(fem))
                << method << " two layers, Wenner a = " << wenner[i] << ": " << f.calc[i] << " against " << exact;
        }
        f.Set_Layers_From(0, rho);
        ASSERT_EQ(f.Run(), 0) << method;
        EXPECT_EQ(fd->correction_seconds, 0.0) << method;
        EXPECT_EQ(fd->correction_from_model, 0) << method;
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_NEAR(f.calc[i], rho, solved_tolerance * rho)
                << method << " reference solved, " << names[i] << " datum " << i + 1;
        }
        // A model of the layered sources in between sets the factors aside;
        // the next model of the unit source takes them up again.
        Get_Forward_Model_Data(f.model.get())->source_mode = 2;
        ASSERT_EQ(f.Run(), 0) << method;
        EXPECT_EQ(fd->correction_active, 0) << method;
        Get_Forward_Model_Data(f.model.get())->source_mode = 0;
        ASSERT_EQ(f.Run(), 0) << method;
        EXPECT_EQ(fd->correction_seconds, 0.0) << method;
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_NEAR(f.calc[i], rho, solved_tolerance * rho)
                << method << " factors taken up again, " << names[i] << " datum " << i + 1;
        }
    }
}

// A conductive block beside a resistive one in a 100 ohm m ground: the
// finite-difference and finite-element models agree, and exchanging the
// current and potential pairs of a datum leaves its value unchanged.
TEST(ForwardBlock, FiniteDifferencesAndElementsAgreeAndReciprocityHolds)
{
    std::vector<Test_Datum> data;
    for (int n = 1; n <= 3; ++n) {
        data.push_back({{1, 3}, {0, 3}, {1 + n, 3}, {2 + n, 3}, 4});
        data.push_back({{1 + n, 3}, {2 + n, 3}, {1, 3}, {0, 3}, 4});  // pairs exchanged
        data.push_back({{2, 1}, {0, 0}, {2 + n, 5}, {0, 0}, 2});
        data.push_back({{2 + n, 5}, {0, 0}, {2, 1}, {0, 0}, 2});      // pole-pole exchanged
    }
    std::vector<float> results[2];
    for (int fem = 0; fem <= 1; ++fem) {
        Forward_Fixture f(7, 7, Layer_Depths(0.5f, 1.15f, 5), 2, fem);
        f.Set_Data(data, 11);
        // The unit source, whose correction's reference solve shares the
        // mesh's analysis.
        Get_Forward_Model_Data(f.model.get())->source_mode = 0;
        // Model cells x fastest, then y, then layer; 6 x 6 per layer.
        for (int layer = 0; layer < 3; ++layer)
            for (int j = 2; j < 4; ++j) {
                f.resistivity[static_cast<size_t>(36 * layer + 6 * j + 2)] = 5.0f;
                f.resistivity[static_cast<size_t>(36 * layer + 6 * j + 4)] = 2000.0f;
            }
        ASSERT_EQ(f.Run(), 0);
        for (size_t i = 0; i < data.size(); i += 2)
            EXPECT_NEAR(f.calc[i], f.calc[i + 1], 1e-4 * std::fabs(f.calc[i]))
                << (fem ? "FE" : "FD") << " datum " << i + 1;
        results[fem] = f.calc;
        // The reference solve of the discretisation correction and the model
        // share the mesh, and so one analysis; a second model on it takes the
        // same analysis and gives the same values.
        EXPECT_EQ(f.model->forward_data->kept_analysis.reuses, 1);
        ASSERT_EQ(f.Run(), 0);
        EXPECT_EQ(f.model->forward_data->kept_analysis.reuses, 2);
        EXPECT_EQ(f.calc, results[fem]);
    }
    // Each method lies within its discretisation error of the truth, so the
    // two lie within the sum of both errors of each other; the block changes
    // the values by far more.
    bool changed = false;
    for (size_t i = 0; i < data.size(); ++i) {
        changed |= std::fabs(results[0][i] - 100.0f) > 30.0f;
        EXPECT_NEAR(results[1][i], results[0][i],
                    0.01 * (Layered_Tolerance(0) + Layered_Tolerance(1)) * results[0][i])
            << "datum " << i + 1;
    }
    EXPECT_TRUE(changed);
}

// With the Jacobian asked the node potentials of every source go to
// potentials_nodes.bin, one vector of n values each, where the Jacobian reads
// them; the Jacobian file holds one value per datum and model cell. The
// forward model's own files are gone when it returns.
TEST(ForwardJacobianCall, NodePotentialsWrittenForTheJacobian)
{
    for (int fem = 0; fem <= 1; ++fem) {
        Forward_Fixture f(5, 4, Layer_Depths(0.5f, 1.15f, 3), 2, fem);
        f.Set_Data({{{0, 1}, {4, 1}, {1, 1}, {3, 1}, 4}, {{0, 2}, {0, 0}, {2, 2}, {0, 0}, 2}}, 11);
        // The unit sources: one vector per source electrode.
        Get_Forward_Model_Data(f.model.get())->source_mode = 0;
        const std::string jacobian = f.folder + "gradmatrix.bin", rows = f.folder + "grrowt";
        snprintf(f.model->buffer_file_names[Slot_Grrowt], Buffer_File_Name_Size, "%s", rows.c_str());
        Next_Step_Flag = 0;
        Forward_Model_Request request = f.Request(jacobian.c_str(), 1);
        request.ndata = 2;
        ASSERT_EQ(Forward_Model_And_Jacobian(&System_Info, f.survey.get(), f.model.get(), &request), 0)
            << fem;
        EXPECT_EQ(Next_Step_Flag, 0);
        const Forward_Model_Data* fd = f.model->forward_data;
        ASSERT_NE(fd, nullptr);
        EXPECT_EQ(fd->source_count, 6);
        const int64_t n = static_cast<int64_t>(fd->mesh.lx) * fd->mesh.ly * fd->mesh.lz;
        int64_t size = 0;
        ASSERT_EQ(Get_File_Size(fd->nodes_path, &size), 0);
        EXPECT_EQ(size, 6 * n * 4);
        int64_t expected = 0;
        for (int e = 0; e < fd->nelec; ++e)
            if (fd->electrode_use[e]) {
                EXPECT_EQ(fd->node_offsets[e], expected);
                expected += n;
            }
        ASSERT_EQ(Get_File_Size(jacobian.c_str(), &size), 0);
        EXPECT_EQ(size, 2 * f.Model_Cells() * 4);
        EXPECT_NE(Get_File_Size(fd->v_file_path, &size), 0);
        EXPECT_NE(Get_File_Size(fd->jacobfx_path, &size), 0);
        for (const std::string& p : {std::string(fd->nodes_path), jacobian, rows})
            unlink(p.c_str());
    }
}

// The potential file of the electrode loop cannot be made (a folder holds
// its name): the forward model fails and stops the run; nothing is shown
// before the run shows the forward report, which holds the loop's box with
// the text and title it always had.
TEST(ForwardFailure, UncreatablePotentialFileIsToldAndStopsTheRun)
{
    for (int fem = 0; fem <= 1; ++fem) {
        Forward_Fixture f(5, 4, Layer_Depths(0.5f, 1.15f, 3), 2, fem);
        f.Set_Data({{{0, 1}, {4, 1}, {1, 1}, {3, 1}, 4}}, 11);
        const std::string blocked = f.folder + "v_file.tmp";
        ASSERT_EQ(mkdir(blocked.c_str(), 0700), 0);
        Next_Step_Flag = 0;
        Forward_Model_Request request = f.Request();
        request.ndata = 1;
        const int rc = Forward_Model_And_Jacobian(&System_Info, f.survey.get(), f.model.get(), &request);
        EXPECT_NE(rc, 0) << fem;
        EXPECT_EQ(Next_Step_Flag, 1) << fem;
        Next_Step_Flag = 0;
        EXPECT_TRUE(Recorded_Boxes().empty()) << fem;
        Show_Run_Report(Forward_Model_Report(f.model.get()), &System_Info, nullptr);
        const auto boxes = Recorded_Boxes();
        // The loop's box, then the driver's (after its beep), as the loop's
        // box came up before the driver's report was shown.
        ASSERT_EQ(boxes.size(), 2u) << fem;
        EXPECT_EQ(boxes[0].text, "Unable to create the file " + blocked);
        EXPECT_EQ(boxes[0].title, "Message");
        EXPECT_EQ(boxes[0].style, BOX_OK | BOX_ICON_EXCLAMATION);
        EXPECT_EQ(boxes[1].title, "Error in resistivity forward modeliing");
        EXPECT_EQ(boxes[1].text, "Error 1 in forward modeling!");
        EXPECT_EQ(Beep_Count(), 1);
        rmdir(blocked.c_str());
    }
}

}  // namespace
