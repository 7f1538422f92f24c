// Every model export of one known model, two boxes in a layered ground,
// read back by a parser of its layout written here (VTK files by VTK's own
// reader): each cell's value against the model at the position the file
// gives for it. The truth is the model as a function of position, so a
// file that shifts layers, mixes cells or moves them is caught.
#include <cstring>

#include "export/export_rockworks.h"
#include "export_fixture.h"
#include "vtk_reader.h"

namespace {

// Ground of 100 ohm m down to 0.5 m, 50 down to 1.2 m, 200 below; a
// conductive box (5 ohm m) at x 3..8, y 0..1 m in the middle layer and a
// resistive one (1000 ohm m) at x 10..15, y 1..2 m in the deepest.
double Two_Boxes(double x, double y, double depth)
{
    const int layer = depth < 0.5 ? 0 : depth < 1.2 ? 1 : 2;
    if (layer == 1 && x > 3 && x < 8 && y > 0 && y < 1)
        return 5.0;
    if (layer == 2 && x > 10 && x < 15 && y > 1 && y < 2)
        return 1000.0;
    const double ground[3] = {100.0, 50.0, 200.0};
    return ground[layer];
}

class Known_Model : public Export_Test {
protected:
    void SetUp() override
    {
        Export_Test::SetUp();
        // The survey of 20 x 3 grid lines 1 m apart: 19 x 2 cells a layer.
        Make_Results(Results_Fixture("normal_wenner.dat"), {0.0f, 0.5f, 1.2f, 2.0f}, 1, [this](int64_t c, int64_t) {
            const Inversion_Model* m = run_model.get();
            const double x = 0.5 * (m->block_corner_x[8 * c] + m->block_corner_x[8 * c + 2]);
            const double y = 0.5 * (m->block_corner_y[8 * c] + m->block_corner_y[8 * c + 2]);
            const double z = 0.5 * (m->block_corner_z[8 * c] + m->block_corner_z[8 * c + 4]);
            return static_cast<float>(Two_Boxes(x, y, z));
        });
        ASSERT_EQ(show_survey->spxx, 1.0);
        cells = show_model->nmodel_blocks;
        ASSERT_EQ(cells, 19 * 2 * 3);
    }

    // Rows of x, y, z (elevation or depth, either sign) and a value in
    // metres: every row's value is the model's at its position; the count
    // of rows is returned.
    int64_t Check_Rows(const std::vector<std::string>& rows, int value_column, const char* what)
    {
        int64_t n = 0;
        for (const std::string& r : rows) {
            const std::vector<double> v = Numbers_Of(r);
            if (static_cast<int>(v.size()) <= value_column)
                continue;
            const double x = v[0] - show_survey->xmin, y = v[1] - show_survey->ymin, depth = std::fabs(v[2]);
            EXPECT_NEAR(v[value_column], Two_Boxes(x, y, depth), 1e-3 * Two_Boxes(x, y, depth))
                << what << ": " << r;
            ++n;
        }
        return n;
    }

    int64_t cells = 0;
};

TEST_F(Known_Model, EveryExportHoldsTheModelAtItsCells)
{
    // XYZ block table, depths positive.
    {
        Model_Export_Call c = Display_Call(EXPORT_FORMAT_XYZ, Path("m.xyz"));
        c.topography_mode = 0;
        Script_Box_Answers({ANSWER_NO});
        ASSERT_EQ(modelxyzc(&c), 1);
        const std::vector<std::string> rows =
            Section_Rows(File_Text(Path("m.xyz")), "/       X            Y        Depth       Resistivity");
        EXPECT_EQ(Check_Rows(rows, 3, "XYZ"), cells);
        // Five cells in each box.
        int boxes[2] = {0, 0};
        for (const std::string& r : rows) {
            const std::vector<double> v = Numbers_Of(r);
            boxes[0] += v.size() > 3 && std::fabs(v[3] - 5.0) < 1e-3;
            boxes[1] += v.size() > 3 && std::fabs(v[3] - 1000.0) < 1e-1;
        }
        EXPECT_EQ(boxes[0], 5);
        EXPECT_EQ(boxes[1], 5);
    }
    // RockWorks XYZG: one row per cell after its header.
    {
        Model_Export_Call c = Display_Call(EXPORT_FORMAT_XYZ, Path("m_rock.xyz"));
        ASSERT_EQ(Write_Model_XYZG(&c, 0), 0);
        const std::string text = File_Text(Path("m_rock.xyz"));
        ASSERT_EQ(text.rfind(" X  Y  Z  Resistivity\n", 0), 0u);
        const std::vector<std::string> rows = Lines_Of(text);
        EXPECT_EQ(Check_Rows(std::vector<std::string>(rows.begin() + 1, rows.end()), 3, "RockWorks"), cells);
    }
    // CTech: the cells, with the top layer again at the surface and the
    // deepest at its base, after four header lines.
    {
        Model_Export_Call c = Display_Call(EXPORT_FORMAT_CTECH, Path("m.csv"));
        c.topography_mode = 0;
        ASSERT_EQ(modelxyzc(&c), 1);
        const std::vector<std::string> rows = Lines_Of(File_Text(Path("m.csv")));
        ASSERT_GT(rows.size(), 4u);
        EXPECT_EQ(Numbers_Of(rows[3])[0], cells + 2 * 38);
        EXPECT_EQ(Check_Rows(std::vector<std::string>(rows.begin() + 4, rows.end()), 3, "CTech"), cells + 2 * 38);
        EXPECT_TRUE(File_Exists(Path("m.gmf")));
    }
    // Voxler XYZC: comma-separated rows after the quoted header.
    {
        Model_Export_Call c = Display_Call(EXPORT_FORMAT_VOXLER, Path("m_voxler.dat"));
        c.topography_mode = 0;
        settings.with_topography = 0;
        ASSERT_EQ(modelxyzc(&c), 1);
        const std::vector<std::string> rows = Lines_Of(File_Text(Path("m_voxler.dat")));
        ASSERT_GT(rows.size(), 1u);
        EXPECT_EQ(rows[0].rfind("\"X\",\"Y\",\"Z\",\"Resistivity\"", 0), 0u) << rows[0];
        EXPECT_GE(Check_Rows(std::vector<std::string>(rows.begin() + 1, rows.end()), 3, "Voxler"), cells);
    }
    // Internal text and binary files: eight corners and the value of every
    // cell, the binary one parsed from its layout (title, property count
    // and names of 256 bytes, three counts, then records of the cell
    // number, 24 corner floats and the value).
    for (int binary : {0, 1}) {
        const std::string name = Path(binary ? "m_internal.bin" : "m_internal.txt");
        Model_Export_Call c = Display_Call(binary ? EXPORT_FORMAT_INTERNAL_BINARY : EXPORT_FORMAT_INTERNAL_TEXT, name);
        c.topography_mode = 0;
        ASSERT_EQ(modelxyzc(&c), 1);
        std::vector<std::vector<double>> records;
        const std::string bytes = File_Text(name);
        if (binary) {
            const size_t head = 256 + 4 + 256 + 12, record = 4 + 4 * 25;
            ASSERT_EQ(bytes.size(), head + static_cast<size_t>(cells) * record);
            for (int64_t k = 0; k < cells; ++k) {
                std::vector<double> r;
                int32_t number;
                std::memcpy(&number, bytes.data() + head + k * record, 4);
                r.push_back(number);
                for (int q = 0; q < 25; ++q) {
                    float f;
                    std::memcpy(&f, bytes.data() + head + k * record + 4 + 4 * q, 4);
                    r.push_back(f);
                }
                records.push_back(r);
            }
        } else {
            for (const std::string& line : Lines_Of(bytes)) {
                const std::vector<double> v = Numbers_Of(line);
                if (v.size() == 26)
                    records.push_back(v);
            }
        }
        ASSERT_EQ(static_cast<int64_t>(records.size()), cells) << binary;
        for (const std::vector<double>& r : records) {
            double x = 0, y = 0, z = 0;
            for (int q = 0; q < 8; ++q) {
                x += r[1 + 3 * q] / 8;
                y += r[2 + 3 * q] / 8;
                z += r[3 + 3 * q] / 8;
            }
            const double expected = Two_Boxes(x - show_survey->xmin, y - show_survey->ymin, std::fabs(z));
            EXPECT_NEAR(r[25], expected, 1e-3 * expected) << "cell " << r[0] << (binary ? " binary" : " text");
        }
    }
    // VTK, read by VTK: every hexahedron's centre and its array.
    {
        REQUIRE_VTK();
        Model_Export_Call c = Display_Call(EXPORT_FORMAT_VTK, Path("m.vtk"));
        c.topography_mode = 0;
        ASSERT_EQ(modelxyzc(&c), 1);
        VTK_Facts v;
        ASSERT_TRUE(Read_With_VTK(Path("m.vtk"), &v));
        ASSERT_EQ(v.cells, cells);
        for (const VTK_Cell& cell : v.cell) {
            const double x = cell.centre[0] - show_survey->xmin, y = cell.centre[1] - show_survey->ymin;
            const double expected = Two_Boxes(x, y, -cell.centre[2]);
            EXPECT_NEAR(cell.arrays.at("Resistivity"), expected, 1e-3 * expected);
            EXPECT_GT(cell.volume, 0);
        }
    }
}

}  // namespace

namespace {

// The engine given a table named "*.gmf" (no command renames it) refuses
// rather than write the surfaces file over the table.
TEST_F(Known_Model, CTechTableNamedLikeItsSurfacesFileIsRefused)
{
    Model_Export_Call c = Display_Call(EXPORT_FORMAT_CTECH, Path("both.gmf"));
    c.topography_mode = 0;
    EXPECT_EQ(modelxyzc(&c), 0);
    bool told = false;
    for (const Recorded_Box& b : Recorded_Boxes())
        told = told || b.text.find("The CTech surfaces file would replace the table") != std::string::npos;
    EXPECT_TRUE(told);
    EXPECT_EQ(Boxes_Titled("CSV output file"), 0);
    // Nothing half made is left under that name.
    EXPECT_FALSE(File_Exists(Path("both.gmf")));
}

}  // namespace
