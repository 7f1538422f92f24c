// Model layers from the data: layer tables, counts, limit cuts, block corners
// and the water-layer subdivision.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "forward/mesh.h"
#include "grid/model_layers.h"
#include "platform/reporter.h"
#include "shell/inversion_model.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// A data set of two Wenner data along x (a = 1 and a = 5) on an n x n grid
// of unit spacing, stored median depths 0.5 .. 4.
struct Layer_Setup {
    std::unique_ptr<Survey_Data> survey = std::make_unique<Survey_Data>();
    std::unique_ptr<Inversion_Model> model = std::make_unique<Inversion_Model>();
    std::unique_ptr<System_Info_Record> system = std::make_unique<System_Info_Record>();
    std::vector<double> grid, c1x, c1y, c2x, c2y, p1x, p1y, p2x, p2y;
    std::vector<int32_t> nelec, blocks_x, blocks_y;
    std::vector<float> table, depth, bx, by, bz;
    std::vector<Electrode_Position_Record> elec;

    explicit Layer_Setup(int n)
    {
        Set_Quiet_Boxes(true);
        Start_Box_Recording();
        Take_Report_Lines();
        Survey_Data* s = survey.get();
        for (int i = 0; i < n; ++i)
            grid.push_back(i);
        s->ngridx = s->ngridy = n;
        s->xgrid = s->ygrid = grid.data();
        s->array_type = 1;
        s->num_data = 2;
        c1x = {0, 0}; p1x = {1, 5}; p2x = {2, 10}; c2x = {3, 15};
        c1y = c2y = p1y = p2y = {0, 0};
        nelec = {4, 4};
        s->c1_x = c1x.data(); s->c1_y = c1y.data(); s->c2_x = c2x.data(); s->c2_y = c2y.data();
        s->p1_x = p1x.data(); s->p1_y = p1y.data(); s->p2_x = p2x.data(); s->p2_y = p2y.data();
        s->data_nelec = nelec.data();
        s->pseudodepth_min = 0.5f;
        s->pseudodepth_max = 4.0f;
        elec.resize(static_cast<size_t>(n) * n);
        s->elec_pos = elec.data();
        Inversion_Model* m = model.get();
        const int L = system->Max_Model_Layers;  // 40
        table.resize(L + 1);
        depth.resize(L);
        blocks_x.resize(L);
        blocks_y.resize(L);
        m->layer_values = table.data();
        m->layer_depth = depth.data();
        m->layer_blocks_x = blocks_x.data();
        m->layer_blocks_y = blocks_y.data();
        m->array_sizes.layer_values = L + 1;
        m->array_sizes.layers = L;
        const int64_t corners = 8 * 20000;
        bx.resize(corners);
        by.resize(corners);
        bz.resize(corners);
        m->block_corner_x = bx.data();
        m->block_corner_y = by.data();
        m->block_corner_z = bz.data();
        m->array_sizes.corners = corners;
    }

    int Run(int show = 1)
    {
        int y = 100;
        return setmodelh(survey.get(), model.get(), system.get(), show, &y, nullptr);
    }
};

}  // namespace

TEST(ModelLayers, WorkedExampleOfAGeometricTable)
{
    Layer_Setup t(10);
    int y = 100;
    const int blocks = setmodelh(t.survey.get(), t.model.get(), t.system.get(), 1, &y, nullptr);
    // sxmax = min(0.2 x 15, 4) = 3; boundaries 0, 0.5, 1.075, 1.736, 2.497,
    // 3.371: five layers reach 3.
    EXPECT_EQ(blocks, 5 * 81);
    EXPECT_EQ(t.model->nlevels, 5);
    EXPECT_EQ(t.model->nlayers, 5);
    EXPECT_EQ(t.model->nblocks, 81);
    EXPECT_EQ(t.model->nparams, 405);
    EXPECT_FLOAT_EQ(t.model->thick1, 0.5f);
    const float expected[7] = {0.0f, 0.5f, 1.075f, 1.73625f, 2.4966874f, 3.3711905f, 4.3768692f};
    for (int k = 0; k < 7; ++k)
        EXPECT_NEAR(t.depth[k], expected[k], 1e-5) << k;
    // Mesh levels below the surface: 5 layers + 6.
    EXPECT_EQ(t.model->lz, 11);
    const std::vector<std::string> lines = Take_Report_Lines();
    const std::vector<std::string> report = {
        "Inversion Parameters", "Number of layers is 5.", "Depth of last layer is  2.50 to  3.37.",
        "Number of model blocks is 405.", "Number of data points is 2."};
    EXPECT_EQ(lines, report);
    EXPECT_EQ(y, 100 + 18 * 5);
    // First and last block: corner order (k, j), (k, j+1), (k+1, j+1), (k+1, j).
    const float x0[4] = {0, 0, 1, 1}, y0[4] = {0, 1, 1, 0};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(t.bx[c], x0[c]);
        EXPECT_EQ(t.by[c + 4], y0[c]);
        EXPECT_EQ(t.bz[c], 0.0f);
        EXPECT_EQ(t.bz[c + 4], 0.5f);
        EXPECT_EQ(t.bx[8 * 404 + c], 8 + x0[c]);
        EXPECT_EQ(t.by[8 * 404 + c], 8 + y0[c]);
        EXPECT_NEAR(t.bz[8 * 404 + c + 4], 3.3711905f, 1e-5);
    }
    // Nothing drawn: the position still moves one line.
    y = 100;
    setmodelh(t.survey.get(), t.model.get(), t.system.get(), 0, &y, nullptr);
    EXPECT_EQ(y, 118);
    EXPECT_TRUE(Take_Report_Lines().empty());
}

TEST(ModelLayers, CountRules)
{
    // scaledepth above 1.02 adds one layer beyond those that reach the depth,
    // even past nlayerset; exactly 1.02 does not.
    const struct { float scaledepth; int nlayerset; int layers; } cases[] = {
        {1.0f, 35, 5}, {1.02f, 35, 5}, {1.03f, 35, 6}, {1.03f, 4, 5}, {1.0f, 3, 3}};
    for (const auto& c : cases) {
        Layer_Setup t(10);
        t.model->scaledepth = c.scaledepth;
        t.model->nlayerset = c.nlayerset;
        t.Run(0);
        EXPECT_EQ(t.model->nlevels, c.layers) << c.scaledepth << " " << c.nlayerset;
    }
    // Subsurface point electrodes: the depths of the data themselves (capped
    // at 0.2 x the widest spacing: 0.4 and 2), the largest times 1.1 = 2.2.
    {
        Layer_Setup t(10);
        t.survey->subsurface_point_elecs = 1;
        t.Run(0);
        EXPECT_EQ(t.model->nlevels, 4);
    }
    // A tank bottom at 2: depth limit 1.75, no layer whose bottom reaches
    // within 0.01 of the tank bottom.
    {
        Layer_Setup t(10);
        t.survey->tank_model = 1;
        t.survey->tank_zmax = 2.0;
        t.Run(0);
        EXPECT_EQ(t.model->nlevels, 3);
    }
    // Depths given by the data file (more than two).
    {
        Layer_Setup t(10);
        std::vector<float> user = {0.3f, 0.7f, 1.2f};
        t.survey->user_depths = user.data();
        t.survey->num_user_depths = 3;
        t.Run(0);
        EXPECT_EQ(t.model->nlevels, 3);
        EXPECT_FLOAT_EQ(t.model->thick1, 0.3f);
        EXPECT_FLOAT_EQ(t.depth[3], 1.2f);
        EXPECT_FLOAT_EQ(t.depth[4], 1.7f);
    }
}

TEST(ModelLayers, DataLimitCutsTheLayersAndNoLayerIsRefused)
{
    {
        // 29 x 29 cells per layer, 1200 allowed for two data: one layer.
        Layer_Setup t(30);
        EXPECT_EQ(t.Run(), 841);
        EXPECT_EQ(t.model->nlevels, 1);
        const auto lines = Take_Report_Lines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[1], "Number of layers has been reduced from 5 to 1.");
        EXPECT_EQ(lines[2], "Use a model with thicker layers if you want to cover the same depth range.");
        EXPECT_GE(Beep_Count(), 1);
    }
    {
        // 39 x 39 cells: not one layer fits; refused, nothing indexed below 0.
        Layer_Setup t(40);
        EXPECT_EQ(t.Run(), 0);
        EXPECT_EQ(t.model->nlevels, 0);
        const auto boxes = Recorded_Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "Error Message");
        EXPECT_NE(boxes[0].text.find("1521"), std::string::npos);
    }
    {
        // Data count times cells per datum beyond 32 bits: no overflow.
        Layer_Setup t(10);
        t.model->modelfac = 2000000000;
        EXPECT_EQ(t.Run(0), 405);
    }
}

TEST(ModelLayers, ArrayDepthRangeAndTrapezoidalCorners)
{
    // Wenner along x with a = 1, 2: spacings 3 and 6 times 0.2; dipole-dipole
    // along y (|y C2 - y P2|) times 0.3; an oblique pole-pole datum times 0.9.
    const double c1x[2] = {0, 0}, c1y[2] = {0, 0}, c2x[2] = {3, 6}, c2y[2] = {0, 0};
    const double p1x[2] = {1, 2}, p1y[2] = {0, 0}, p2x[2] = {2, 4}, p2y[2] = {0, 0};
    double largest = 0;
    const Array_Spacing_Data wenner{1, 2, c1x, c1y, c2x, c2y, p1x, p1y, p2x, p2y};
    EXPECT_NEAR(Array_Depth_Range(&wenner, &largest), 0.6, 1e-12);
    EXPECT_NEAR(largest, 1.2, 1e-12);
    const double ddx[1] = {0}, ddc2y[1] = {1}, ddp1y[1] = {2}, ddp2y[1] = {3.5}, ddc1y[1] = {0};
    const Array_Spacing_Data dipoles{5, 1, ddx, ddc1y, ddx, ddc2y, ddx, ddp1y, ddx, ddp2y};
    EXPECT_NEAR(Array_Depth_Range(&dipoles, &largest), 0.75, 1e-12);
    const double ox[1] = {0}, oy[1] = {0}, qx[1] = {3}, qy[1] = {4};
    const Array_Spacing_Data poles{2, 1, ox, oy, ox, oy, qx, qy, qx, qy};
    EXPECT_NEAR(Array_Depth_Range(&poles, &largest), 4.5, 1e-12);

    // Trapezoidal grid: plan corners are the grid electrodes themselves.
    Layer_Setup t(2);
    const double ex[4] = {0.0, 1.2, -0.1, 1.0}, ey[4] = {0.0, 0.1, 1.1, 0.9};
    for (int k = 0; k < 4; ++k) {
        t.elec[k].x = ex[k];
        t.elec[k].y = ey[k];
    }
    const float depth[4] = {0.0f, 0.5f, 1.2f, 2.0f};
    int count = 0;
    Block_Corners_Request corners;
    corners.layers = 2;
    corners.ngridx = 2;
    corners.ngridy = 2;
    corners.depth = depth;
    corners.electrodes = t.elec.data();
    corners.grid_type = 2;
    corners.block_x = t.bx.data();
    corners.block_y = t.by.data();
    corners.block_z = t.bz.data();
    corners.layer_blocks_x = t.blocks_x.data();
    corners.layer_blocks_y = t.blocks_y.data();
    corners.top_flag = 1;
    corners.block_capacity = 2;
    EXPECT_EQ(Set_Model_Block_Corners(t.survey.get(), &count, &corners), 2);
    EXPECT_EQ(count, 2);
    const int order[4] = {0, 2, 3, 1};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(t.bx[c], static_cast<float>(ex[order[c]]));
        EXPECT_EQ(t.by[8 + c + 4], static_cast<float>(ey[order[c]]));
    }
    // Top flag: the first layer's top mirrors its second boundary.
    EXPECT_FLOAT_EQ(t.bz[0], 0.5f - 0.7f);
    EXPECT_FLOAT_EQ(t.bz[8 + 4], 1.2f);
    // Corner arrays too small: nothing written.
    corners.top_flag = 0;
    corners.block_capacity = 1;
    EXPECT_EQ(Set_Model_Block_Corners(t.survey.get(), &count, &corners), 0);
    EXPECT_EQ(count, 0);
}

TEST(ModelLayers, SubdivideThickness)
{
    const struct { float b; std::vector<float> bounds; } cases[] = {
        {2.4f, {0.0f, 0.6f, 1.2f, 1.8f, 2.4f}},
        {2.5f, {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f}},
        {-5.5f, {0.0f, 1.75f, 3.5f, 4.5f, 4.9f, 5.2f, 5.5f}},
        {10.0f, {0.0f, 3.0f, 6.0f, 8.0f, 9.0f, 9.4f, 9.7f, 10.0f}},
    };
    for (const auto& c : cases) {
        float b[SUBDIVIDE_BOUNDARIES_MAX] = {};
        int extra = -1;
        const int n = Subdivide_Thickness(&extra, c.b, b, 0);
        ASSERT_EQ(n + 1, static_cast<int>(c.bounds.size())) << c.b;
        EXPECT_EQ(extra, 0);
        for (int k = 0; k <= n; ++k)
            EXPECT_NEAR(b[k], c.bounds[k], 1e-5) << c.b << " " << k;
    }
    float b[SUBDIVIDE_BOUNDARIES_MAX] = {};
    int extra = 0;
    EXPECT_EQ(Subdivide_Thickness(&extra, 10.0f, b, 1), 9);
    EXPECT_EQ(extra, 2);
    // A very thick layer stops at 14 intervals, the last ending at the thickness.
    EXPECT_EQ(Subdivide_Thickness(&extra, 1e6f, b, 0), 14);
    EXPECT_EQ(b[14], 1e6f);
}

TEST(ModelLayers, VerticalMeshNodes)
{
    auto model = std::make_unique<Inversion_Model>();
    std::vector<float> depth = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f};
    model->layer_depth = depth.data();
    model->nlevels = 6;
    EXPECT_EQ(Calculate_Vertical_Mesh_Nodes(model.get(), 0, 0.0f, 0, 0.0f), 12);
    EXPECT_EQ(model->vertical_nodes_per_layer, 6);
    model->vertical_mesh_size = 1;
    EXPECT_EQ(Calculate_Vertical_Mesh_Nodes(model.get(), 1, 0.0f, 0, 0.0f), 2 * 6 + 8 + 2);
    model->vertical_mesh_size = 0;
    model->nenodes = 3;
    EXPECT_EQ(Calculate_Vertical_Mesh_Nodes(model.get(), 0, 0.0f, 0, 0.0f), 6 + 6 + 1);
    // A tank deeper than 1.2 and 1.4 times the model: two more levels.
    model->nenodes = 2;
    EXPECT_EQ(Calculate_Vertical_Mesh_Nodes(model.get(), 0, 4.5f, 1, 0.0f), 14);
    // Extended boundaries (finite differences, factor (4 + 1) x 0.45): one
    // layer to depth 1; six edge levels reach 10.93, four more pass 22.5.
    std::vector<float> one = {0.0f, 1.0f};
    model->layer_depth = one.data();
    model->nlevels = 1;
    model->extended_mesh_buffer_nodes = 1;
    EXPECT_EQ(Calculate_Vertical_Mesh_Nodes(model.get(), 0, 0.0f, 0, 10.0f), 10);
    EXPECT_EQ(model->vertical_nodes_per_layer, 9);
    EXPECT_NEAR(model->mesh_bottom, 26.958682, 1e-4);
}
