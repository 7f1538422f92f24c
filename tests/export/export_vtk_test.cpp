// The VTK model file read back by VTK itself (its Python bindings,
// python3-vtk9): point and cell counts, hexahedra of positive volume that
// fill the model, the cell arrays against the values of a results file, and
// the global file against the hand-applied transform. Also the point merge
// against the plain first-match rule.
#include <algorithm>

#include "export_fixture.h"
#include "vtk_reader.h"

namespace {

void Expect_Hexahedra_Filling(const VTK_Facts& v, double model_volume)
{
    double sum = 0;
    for (const VTK_Cell& c : v.cell) {
        EXPECT_EQ(c.type, 12);
        EXPECT_GT(c.volume, 0);
        sum += c.volume;
    }
    EXPECT_NEAR(sum, model_volume, 1e-6 * model_volume);
}

TEST_F(Export_Test, VTKShapesHaveTheirPointsAndPositiveVolumes)
{
    // 2 x 1 x 1 cells share four points; 3 x 2 cells in 2 layers keep 4 x 3 x 3.
    Model_Export_Call a =
        Synthetic_Call(EXPORT_FORMAT_VTK, Path("a.vtk"), {2, 1, {0.0f, 1.0f}, 1.0f, 0.0, 0.0}, {10, 20});
    ASSERT_EQ(modelxyzc(&a), 1);
    const std::string text = File_Text(Path("a.vtk"));
    EXPECT_NE(text.find("\nPOINTS 12 float\n"), std::string::npos);
    EXPECT_NE(text.find("\nCELLS 2 18\n"), std::string::npos);
    EXPECT_EQ(text.rfind("# vtk DataFile Version 3.0\nResistivity values\nASCII\n\nDATASET UNSTRUCTURED_GRID\n", 0), 0u);
    EXPECT_EQ(Boxes_Titled("VTK output file"), 1);

    std::vector<float> values(12);
    for (int c = 0; c < 12; ++c)
        values[c] = 10.0f + c;
    Model_Export_Call b =
        Synthetic_Call(EXPORT_FORMAT_VTK, Path("b.vtk"), {3, 2, {0.0f, 0.5f, 1.25f}, 2.0f, 1000.0, 5000.0}, values);
    ASSERT_EQ(modelxyzc(&b), 1);
    EXPECT_NE(File_Text(Path("b.vtk")).find("\nPOINTS 36 float\n"), std::string::npos);

    REQUIRE_VTK();
    VTK_Facts fa, fb;
    ASSERT_TRUE(Read_With_VTK(Path("a.vtk"), &fa));
    EXPECT_EQ(fa.points, 12);
    EXPECT_EQ(fa.cells, 2);
    Expect_Hexahedra_Filling(fa, 2.0);
    ASSERT_TRUE(Read_With_VTK(Path("b.vtk"), &fb));
    EXPECT_EQ(fb.points, 36);
    ASSERT_EQ(fb.cells, 12);
    Expect_Hexahedra_Filling(fb, (3 * 2.0) * (2 * 2.0) * (1.25 * 2.0));
    // Without topography z is minus the depth; values follow the cells.
    for (int c = 0; c < 12; ++c) {
        EXPECT_NEAR(fb.cell[c].centre[2], c < 6 ? -0.5 : -1.75, 1e-6);
        EXPECT_NEAR(fb.cell[c].arrays["Resistivity"], 10.0 + c, 1e-3);
    }
}

TEST_F(Export_Test, VTKArraysHoldTheResultsFileValues)
{
    REQUIRE_VTK();
    Make_Results(Results_Fixture("nonuniform_dipole_ip.dat"), {0.0f, 0.4f, 0.9f, 1.6f}, 2,
                 [](int64_t c, int64_t) { return 12.0f + 3.0f * static_cast<float>(c); },
                 [](int64_t c, int64_t) { return 0.005f + 0.001f * static_cast<float>(c % 17); });
    ASSERT_GT(show_survey->ip_type, 0);
    const Inversion_Model* m = show_model.get();
    const Survey_Data* s = show_survey.get();
    for (int kind : {0, 1}) {
        Model_Export_Call call = Display_Call(EXPORT_FORMAT_VTK, Path("ip.vtk"));
        call.value_kind = kind;
        ASSERT_EQ(modelxyzc(&call), 1);
        const std::string title = kind == 1 ? "Conductivity" : "Resistivity";
        EXPECT_NE(File_Text(Path("ip.vtk")).find(title + " & I.P. values\n"), std::string::npos);
        VTK_Facts v;
        ASSERT_TRUE(Read_With_VTK(Path("ip.vtk"), &v));
        ASSERT_EQ(v.cells, m->nmodel_blocks);
        // Match every VTK cell to the model cell with the same centre.
        for (const VTK_Cell& cell : v.cell) {
            int64_t found = -1;
            for (int64_t c = 0; c < m->nmodel_blocks && found < 0; ++c) {
                const double x = 0.5 * (m->block_corner_x[8 * c] + m->block_corner_x[8 * c + 2]) * s->spxx + s->xmin;
                const double y = 0.5 * (m->block_corner_y[8 * c] + m->block_corner_y[8 * c + 2]) * s->spxx + s->ymin;
                const double z = -0.5 * (m->block_corner_z[8 * c] + m->block_corner_z[8 * c + 4]) * s->spxx;
                if (std::fabs(x - cell.centre[0]) < 2e-3 && std::fabs(y - cell.centre[1]) < 2e-3 &&
                    std::fabs(z - cell.centre[2]) < 2e-3)
                    found = c;
            }
            ASSERT_GE(found, 0) << "no model cell at " << cell.centre[0] << " " << cell.centre[1];
            const double rho = 12.0 + 3.0 * found;
            const double expected = kind == 1 ? 1.0 / rho : rho;
            EXPECT_NEAR(cell.arrays.at(title), expected, 1e-4 * expected);
            // The file holds chargeability in mV/V.
            const double ip = 1000.0 * (0.005 + 0.001 * (found % 17));
            EXPECT_NEAR(cell.arrays.at("I.P."), ip, 1e-3 * ip);
        }
    }
}

TEST_F(Export_Test, GlobalVTKIsTheLocalModelUnderTheTransform)
{
    REQUIRE_VTK();
    Make_Results(Results_Fixture("../datafile/writer_trailing_sections.dat"), {0.0f, 0.6f, 1.3f}, 1,
                 [](int64_t c, int64_t) { return 30.0f + static_cast<float>(c); });
    ASSERT_EQ(show_survey->global_coords, 1);
    Model_Export_Call call = Display_Call(EXPORT_FORMAT_VTK, Path("survey.vtk"));
    ASSERT_EQ(modelxyzc(&call), 1);
    EXPECT_STREQ(file_name, Path("survey_global.vtk").c_str());
    ASSERT_FALSE(Recorded_Boxes().empty());
    EXPECT_EQ(Recorded_Boxes().back().text, "Model values saved in file\n" + Path("survey_global.vtk"));
    VTK_Facts local, global;
    ASSERT_TRUE(Read_With_VTK(Path("survey.vtk"), &local));
    ASSERT_TRUE(Read_With_VTK(Path("survey_global.vtk"), &global));
    ASSERT_EQ(local.points, global.points);
    ASSERT_GT(local.points, 0);
    // Reference points (0, 0) -> (1000, 2000), (100, 0) -> (1100, 2000) and
    // (0, 100) -> (1000, 2100): X = x + 1000, Y = y + 2000.
    for (size_t p = 0; p < local.point.size(); ++p) {
        EXPECT_NEAR(global.point[p][0], local.point[p][0] + 1000.0, 1.5e-3) << p;
        EXPECT_NEAR(global.point[p][1], local.point[p][1] + 2000.0, 1.5e-3) << p;
        EXPECT_DOUBLE_EQ(global.point[p][2], local.point[p][2]) << p;
    }
}

// At map coordinates (an easting of 5e5 m, a northing of 6e6 m) the points
// are declared double: VTK's reader keeps them to the millimetre, and every
// cell keeps its volume, in the local file and in the rotated global one.
TEST_F(Export_Test, VTKAtMapCoordinatesKeepsCellVolumes)
{
    REQUIRE_VTK();
    // 3 x 2 cells of 0.7 m in two layers 0.35 m and 0.42 m thick.
    std::vector<float> values(12);
    for (int c = 0; c < 12; ++c)
        values[c] = 10.0f + c;
    Model_Export_Call a = Synthetic_Call(EXPORT_FORMAT_VTK, Path("map.vtk"),
                                         {3, 2, {0.0f, 0.5f, 1.1f}, 0.7f, 512345.0, 6012345.0}, values);
    ASSERT_EQ(modelxyzc(&a), 1);
    EXPECT_NE(File_Text(Path("map.vtk")).find("\nPOINTS 36 double\n"), std::string::npos);
    VTK_Facts v;
    ASSERT_TRUE(Read_With_VTK(Path("map.vtk"), &v));
    ASSERT_EQ(v.cells, 12);
    const double u = static_cast<double>(0.7f);
    for (int c = 0; c < 12; ++c) {
        const double thick = (c < 6 ? 0.5 : 0.6) * u;
        EXPECT_NEAR(v.cell[c].volume, u * u * thick, 2e-3 * u * u * thick) << c;
        EXPECT_NEAR(v.cell[c].centre[0], 512345.0 + (c % 3 + 0.5) * u, 2e-3) << c;
        EXPECT_NEAR(v.cell[c].centre[1], 6012345.0 + ((c / 3) % 2 + 0.5) * u, 2e-3) << c;
    }

    // The survey's global file: local (0, 0) at (512000, 6000000), the local
    // x axis along (0.8, 0.6).
    std::string text = File_Text(Results_Fixture("../datafile/writer_trailing_sections.dat"));
    const size_t at = text.find("0,0 1000,2000\n100,0 1100,2000\n0,100 1000,2100\n");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 44, "0,0 512000,6000000\n100,0 512080,6000060\n0,100 511940,6000080\n");
    {
        FILE* f = std::fopen(Path("map.dat").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    Make_Results(Path("map.dat"), {0.0f, 0.6f, 1.3f}, 1, [](int64_t c, int64_t) { return 30.0f + c; });
    ASSERT_EQ(show_survey->global_coords, 1);
    Model_Export_Call call = Display_Call(EXPORT_FORMAT_VTK, Path("survey.vtk"));
    ASSERT_EQ(modelxyzc(&call), 1);
    ASSERT_NE(File_Text(Path("survey_global.vtk")).find(" double\n"), std::string::npos);
    VTK_Facts local, global;
    ASSERT_TRUE(Read_With_VTK(Path("survey.vtk"), &local));
    ASSERT_TRUE(Read_With_VTK(Path("survey_global.vtk"), &global));
    ASSERT_EQ(local.cells, global.cells);
    ASSERT_EQ(local.points, global.points);
    for (size_t p = 0; p < local.point.size(); ++p) {
        const double x = local.point[p][0], y = local.point[p][1];
        EXPECT_NEAR(global.point[p][0], 512000.0 + 0.8 * x - 0.6 * y, 2e-3) << p;
        EXPECT_NEAR(global.point[p][1], 6000000.0 + 0.6 * x + 0.8 * y, 2e-3) << p;
    }
    for (size_t c = 0; c < local.cell.size(); ++c)
        EXPECT_NEAR(global.cell[c].volume, local.cell[c].volume, 1e-4 * local.cell[c].volume) << c;
}

// The plain rule: every point compared with the distinct points in order.
std::vector<int64_t> Quadratic_Merge(const std::vector<double>& x, const std::vector<double>& y,
                                     const std::vector<double>& z, double tolerance)
{
    std::vector<int64_t> number(x.size()), kept;
    for (size_t i = 0; i < x.size(); ++i) {
        int64_t match = -1;
        for (size_t k = 0; k < kept.size() && match < 0; ++k) {
            const int64_t q = kept[k];
            if (std::fabs(x[i] - x[q]) < tolerance && std::fabs(y[i] - y[q]) < tolerance &&
                std::fabs(z[i] - z[q]) < tolerance)
                match = static_cast<int64_t>(k);
        }
        if (match < 0) {
            match = static_cast<int64_t>(kept.size());
            kept.push_back(static_cast<int64_t>(i));
        }
        number[i] = match;
    }
    return number;
}

TEST(Export_Point_Merge, HashAgreesWithTheFirstMatchRule)
{
    // Corners of a small model near 1e6 m, repeated with jitters below and
    // above the tolerance and across the quantisation steps.
    uint64_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(seed >> 11) / 9007199254740992.0;
    };
    for (double base : {0.0, 1.0e5, 1.0e6, 1.0e7}) {
        std::vector<double> x, y, z;
        for (int i = 0; i < 600; ++i) {
            const double gx = base + std::floor(next() * 6) * 0.5, gy = base + std::floor(next() * 6) * 0.5;
            const double gz = -std::floor(next() * 4) * 0.25;
            const double jitter[] = {0.0, 0.3e-4, -0.6e-4, 0.99e-4, 2e-4, -1.5e-4};
            const double j = jitter[static_cast<int>(next() * 6)];
            x.push_back(gx + j);
            y.push_back(gy - 0.5 * j);
            z.push_back(gz + (next() < 0.5 ? 0.0 : j));
        }
        // And a cloud of points at any position within a few tolerances of
        // each other, so that matches cross every quantisation step.
        for (int i = 0; i < 400; ++i) {
            x.push_back(base + 7.0 + next() * 6e-4);
            y.push_back(base - 3.0 + next() * 6e-4);
            z.push_back(-1.0 + next() * 3e-4);
        }
        std::vector<int64_t> hashed(x.size());
        const int64_t distinct = Merge_Export_Points(static_cast<int64_t>(x.size()), x.data(), y.data(), z.data(),
                                                     1e-4, hashed.data());
        const std::vector<int64_t> plain = Quadratic_Merge(x, y, z, 1e-4);
        EXPECT_EQ(hashed, plain) << "base " << base;
        EXPECT_EQ(distinct, *std::max_element(plain.begin(), plain.end()) + 1);
    }
    // At 1e6 m the double positions still tell 0.5e-4 m (one point) from
    // 2e-4 m (two points).
    const double x[] = {1.0e6, 1.0e6 + 0.5e-4, 1.0e6 + 2e-4}, y[] = {5.0e6, 5.0e6, 5.0e6}, z[] = {0, 0, 0};
    int64_t number[3];
    EXPECT_EQ(Merge_Export_Points(3, x, y, z, 1e-4, number), 2);
    EXPECT_EQ(number[0], 0);
    EXPECT_EQ(number[1], 0);
    EXPECT_EQ(number[2], 1);
}

}  // namespace
