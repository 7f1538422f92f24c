// The Slicer/Dicer file of a known model (two boxes in a layered ground) read
// back by a parser of the generic-metadata layout written here: the layer
// boundaries and slice depths against the model's layer depths, and every
// value of every plane against the model cell that holds its depth, in the
// three layouts (actual layers, slices on the cells, slices on a regular
// grid) as text and as binary floats.
#include <cstring>
#include <map>

#include "export/export_slicer_dicer.h"
#include "export_fixture.h"

namespace {

// Four layers of 4 x 3 cells 1 unit wide, unit spacing 2 m.
constexpr int SD_NX = 4, SD_NY = 3, SD_LAYERS = 4;
const std::vector<float> SD_Depths = {0.0f, 0.5f, 1.1f, 1.8f, 2.6f};
constexpr float SD_Unit = 2.0f;

// Layered ground of 100, 50, 200 and 80 ohm m; a conductive box (5 ohm m)
// in layer 1 under cells x 1..2, y 1, a resistive one (500 ohm m) in layers
// 2 and 3 under cell x 0, y 0..1.
float Two_Boxes(int layer, int j, int i)
{
    if (layer == 1 && j == 1 && (i == 1 || i == 2))
        return 5.0f;
    if (layer >= 2 && i == 0 && j <= 1)
        return 500.0f;
    const float ground[SD_LAYERS] = {100.0f, 50.0f, 200.0f, 80.0f};
    return ground[layer];
}

// The model layer holding a depth in metres: the layer whose top is the
// deepest boundary at or above it (the last layer below the model bottom).
int Layer_At(double depth_m)
{
    int layer = 0;
    for (int k = 1; k < SD_LAYERS; ++k)
        if (depth_m >= SD_Depths[k] * SD_Unit - 1e-4)
            layer = k;
    return layer;
}

// A generic-metadata file as read by its layout: the header lines up to
// "End Data" or the first value line, then the values, from the text lines
// or from the binary file named on line 2.
struct GM_File {
    std::vector<std::string> header;
    std::map<std::string, std::vector<double>> axis;   // "Z" "Y" "X" -> count and two flags
    std::vector<double> z_list;                         // boundaries or slice depths, metres
    std::string z_list_name;
    std::vector<double> start_end[3];                   // Z, Y, X
    double z_unit = 0;
    std::vector<float> values;
};

bool Read_GM(const std::string& path, GM_File* g)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    std::fclose(f);
    const std::vector<std::string> lines = Lines_Of(text);
    if (lines.size() < 8 || lines[0] != "\"generic metadata\"" || lines[5] != "3")
        return false;
    size_t k = 0;
    for (; k < lines.size(); ++k) {
        const std::string& l = lines[k];
        if (k >= 6 && k <= 8) {
            const std::string name = l.substr(1, 1);
            g->axis[name] = Numbers_Of(l.substr(3));
        }
        if (l.rfind("Z unit spacing ", 0) == 0)
            g->z_unit = Numbers_Of(l.substr(15))[0];
        for (const char* list : {"Z layer boundaries ", "Z slice depths "})
            if (l.rfind(list, 0) == 0) {
                g->z_list_name = list;
                g->z_list = Numbers_Of(l.substr(std::strlen(list)));
            }
        const char* axes[3] = {"Z Start ", "Y Start ", "X Start "};
        for (int a = 0; a < 3; ++a)
            if (l.rfind(axes[a], 0) == 0)
                g->start_end[a] = Numbers_Of(l.substr(8));
        g->header.push_back(l);
        if (l.rfind("Z Start ", 0) == 0)
            break;
    }
    if (k >= lines.size())
        return false;
    const bool binary = lines[3] == "\"float\"";
    for (++k; k < lines.size() && lines[k] != "End Data"; ++k)
        for (double v : Numbers_Of(lines[k]))
            g->values.push_back(static_cast<float>(v));
    if (k + 1 != lines.size() || (binary && !g->values.empty()))
        return false;
    if (binary) {
        const std::string bin = lines[1].substr(1, lines[1].size() - 2);
        std::FILE* b = std::fopen(bin.c_str(), "rb");
        if (!b)
            return false;
        unsigned char q[4];
        while (std::fread(q, 1, 4, b) == 4) {
            const uint32_t u = uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
            float v;
            std::memcpy(&v, &u, 4);
            g->values.push_back(v);
        }
        std::fclose(b);
    }
    return true;
}

class SD_Model : public Export_Test {
protected:
    Model_Export_Call Known_Model(const std::string& name)
    {
        std::vector<float> values;
        for (int k = 0; k < SD_LAYERS; ++k)
            for (int j = 0; j < SD_NY; ++j)
                for (int i = 0; i < SD_NX; ++i)
                    values.push_back(Two_Boxes(k, j, i));
        Model_Export_Call c = Synthetic_Call(EXPORT_FORMAT_SLICER_DICER, Path(name),
                                             {SD_NX, SD_NY, SD_Depths, SD_Unit, 300.0, 700.0}, values);
        show_survey->spx = show_survey->spy = 1.0;
        std::snprintf(show_survey->title, sizeof show_survey->title, "two boxes");
        for (size_t k = 0; k < SD_Depths.size(); ++k)
            show_model->layer_depth[k] = SD_Depths[k];
        c.survey = show_survey.get();
        c.model = show_model.get();
        return c;
    }
    // Exports the known model to name with the options o and reads the
    // header (and the volume beside it) back with the reader above.
    ::testing::AssertionResult Export_Known_Model(const std::string& name, const SD_Export_Options& o, GM_File* g)
    {
        Model_Export_Call c = Known_Model(name);
        if (Write_SD_Generic_Metadata(&c, &o) != 0)
            return ::testing::AssertionFailure() << "the export of " << name << " failed";
        if (!Read_GM(Path(name), g))
            return ::testing::AssertionFailure() << name << " could not be read back";
        return ::testing::AssertionSuccess();
    }
};

TEST_F(SD_Model, ActualLayersHoldTheModelAndItsBoundaries)
{
    for (int binary : {0, 1}) {
        SD_Export_Options o;
        o.interpolated_layers = 0;
        o.binary_values = binary;
        GM_File g;
        ASSERT_TRUE(Export_Known_Model("layers.gm", o, &g)) << binary;
        EXPECT_EQ(g.axis["Z"][0], SD_LAYERS);
        EXPECT_EQ(g.axis["Y"][0], SD_NY);
        EXPECT_EQ(g.axis["X"][0], SD_NX);
        EXPECT_EQ(g.z_list_name, "Z layer boundaries ");
        ASSERT_EQ(g.z_list.size(), SD_Depths.size());
        for (size_t k = 0; k < SD_Depths.size(); ++k)
            EXPECT_NEAR(g.z_list[k], SD_Depths[k] * SD_Unit, 1e-4) << k;
        // The first and last layer centres: 0.5 m and 4.4 m.
        ASSERT_EQ(g.start_end[0].size(), 2u);
        EXPECT_NEAR(g.start_end[0][0], 0.5, 1e-4);
        EXPECT_NEAR(g.start_end[0][1], 4.4, 1e-4);
        // Cell centres from 300 + 1 to 300 + 7 m in x, 700 + 1 to 700 + 5 in y.
        EXPECT_NEAR(g.start_end[2][0], 301.0, 1e-3);
        EXPECT_NEAR(g.start_end[2][1], 307.0, 1e-3);
        EXPECT_NEAR(g.start_end[1][1], 705.0, 1e-3);
        ASSERT_EQ(g.values.size(), size_t(SD_LAYERS * SD_NX * SD_NY));
        size_t v = 0;
        for (int k = 0; k < SD_LAYERS; ++k)
            for (int j = 0; j < SD_NY; ++j)
                for (int i = 0; i < SD_NX; ++i, ++v)
                    EXPECT_NEAR(g.values[v], Two_Boxes(k, j, i), 1e-3) << k << " " << j << " " << i;
    }
}

TEST_F(SD_Model, SlicesLieAtConstantStepsDownToTheModelBottom)
{
    // dz = a quarter of the 1 m top layer = 0.25 m, down to the 5.2 m bottom:
    // 21 slices at 0, 0.25, ..., 5.0 m.
    for (int binary : {0, 1}) {
        SD_Export_Options o;
        o.interpolated_layers = 1;
        o.binary_values = binary;
        GM_File g;
        ASSERT_TRUE(Export_Known_Model("slices.gm", o, &g)) << binary;
        ASSERT_EQ(g.axis["Z"][0], 21);
        EXPECT_NEAR(g.z_unit, 0.25, 1e-6);
        EXPECT_EQ(g.z_list_name, "Z slice depths ");
        ASSERT_EQ(g.z_list.size(), 21u);
        for (int k = 0; k < 21; ++k)
            EXPECT_NEAR(g.z_list[k], 0.25 * k, 1e-4) << k;
        EXPECT_NEAR(g.start_end[0][1], 5.0, 1e-2);
        ASSERT_EQ(g.values.size(), size_t(21 * SD_NX * SD_NY));
        size_t v = 0;
        for (int k = 0; k < 21; ++k)
            for (int j = 0; j < SD_NY; ++j)
                for (int i = 0; i < SD_NX; ++i, ++v)
                    ASSERT_NEAR(g.values[v], Two_Boxes(Layer_At(g.z_list[k]), j, i), 1e-3)
                        << "slice " << k << " at " << g.z_list[k] << " m, cell " << i << " " << j;
        // Each layer is reached by some slice, the bottom one down to 5.0 m.
        EXPECT_EQ(Layer_At(g.z_list[0]), 0);
        EXPECT_EQ(Layer_At(g.z_list[20]), 3);
    }
}

TEST_F(SD_Model, RegularGridTakesTheCellValuesAtTheCellCentres)
{
    SD_Export_Options o;
    o.uniform_spacing = 1;
    o.binary_values = 1;
    GM_File g;
    ASSERT_TRUE(Export_Known_Model("grid.gm", o, &g));
    // Samples every 0.125 units (0.25 m): 32 x 24 points on 4 x 3 units.
    const int64_t nz = int64_t(g.axis["Z"][0]), my = int64_t(g.axis["Y"][0]), mx = int64_t(g.axis["X"][0]);
    ASSERT_EQ(nz, 21);
    ASSERT_EQ(mx, 32);
    ASSERT_EQ(my, 24);
    EXPECT_NEAR(g.z_unit, 0.25, 1e-6);
    EXPECT_EQ(g.header[10], "X unit spacing 0.2500");
    ASSERT_EQ(g.start_end[0].size(), 2u);
    EXPECT_NEAR(g.start_end[0][0], 0.0, 1e-6);
    EXPECT_NEAR(g.start_end[0][1], 5.0, 1e-3);
    EXPECT_NEAR(g.start_end[2][1], 300.0 + 31 * 0.25, 1e-3);
    ASSERT_EQ(static_cast<int64_t>(g.values.size()), nz * my * mx);
    // Sample (4 + 8i, 4 + 8j) lies on the centre of cell (i, j).
    for (int64_t k = 0; k < nz; ++k)
        for (int j = 0; j < SD_NY; ++j)
            for (int i = 0; i < SD_NX; ++i)
                EXPECT_NEAR(g.values[(k * my + 4 + 8 * j) * mx + 4 + 8 * i], Two_Boxes(Layer_At(0.25 * k), j, i), 1e-3)
                    << k << " " << j << " " << i;
}

}  // namespace
