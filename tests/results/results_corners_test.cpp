// Cell corners that a read of a results file derives for the displays: the
// corners in global coordinates under a rotated local-to-global transform,
// and the corner heights of a model under a tilted topography.
#include <cmath>
#include <cstring>
#include <set>

#include "results_fixture.h"

namespace {

class Results_Corners : public Results_Test {
protected:
    // The dipole-dipole fixture with its topography and a global transform
    // that turns the survey by 90 degrees: local (x, y) m -> (1000 - y, 2000 + x).
    void Write_And_Read()
    {
        std::string text = File_Text(std::string(QUORVEL_TEST_DATA) + "/datafile/writer_trailing_sections.dat");
        const std::string from = "0,0 1000,2000\n100,0 1100,2000\n0,100 1000,2100\n";
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, from.size(), "0,0 1000,2000\n100,0 1000,2100\n0,100 900,2000\n");
        const std::string path = Path("data.dat");
        std::ofstream(path, std::ios::binary) << text;
        int y = 0;
        ASSERT_EQ(Read_Data_File(nullptr, &si, run_model.get(), run_survey.get(), &y, path.c_str(), 1), 1);
        Inversion_Model* m = run_model.get();
        Survey_Data* s = run_survey.get();
        m->layer_depth[0] = 0.0f;
        m->layer_depth[1] = 0.5f;
        m->layer_depth[2] = 1.2f;
        m->nlevels = 2;
        int written = 0;
        Block_Corners_Request corners;
        Set_Model_Corners_Request(s, m, 2, 0, &corners);
        m->nlayers = Set_Model_Block_Corners(s, &written, &corners);
        m->nmodel_blocks = written;
        m->nparams = written;
        const std::string results = Path("run.inv");
        std::vector<float> model(static_cast<size_t>(written) + 1, 42.0f), calc(static_cast<size_t>(s->num_data) + 1, 55.0f);
        for (int it = 0; it <= 1; ++it) {
            Results_Step step;
            step.iteration = it;
            step.rms = 0.04f;
            step.model = model.data();
            step.calculated = calc.data();
            float misfit = 0;
            ASSERT_EQ(Save_Model_Data(s, m, &step, results.c_str(), &misfit), 0);
        }
        ASSERT_EQ(Read_Results(results), 1) << (Recorded_Boxes().empty() ? "" : Recorded_Boxes().back().text);
    }
};

TEST_F(Results_Corners, RotatedGlobalTransformGivesTheTurnedCorners)
{
    Write_And_Read();
    const Survey_Data* s = show_survey.get();
    const Inversion_Model* m = show_model.get();
    const Results_Display_Data* d = m->results_display;
    ASSERT_EQ(s->global_coords, 1);
    ASSERT_NE(d->corner_x_global, nullptr);
    // The grid spans x 0 to 11 m and y 0 to 6 m: turned, x 994 to 1000 and y 2000 to 2011.
    EXPECT_NEAR(d->global_x_min, 994.0, 1e-6);
    EXPECT_NEAR(d->global_x_max, 1000.0, 1e-6);
    EXPECT_NEAR(d->global_y_min, 2000.0, 1e-6);
    EXPECT_NEAR(d->global_y_max, 2011.0, 1e-6);
    const double u = s->spxx;
    for (int64_t k = 0; k < 8 * m->nmodel_blocks; ++k) {
        const double sx = m->block_corner_x[k] * u + s->xmin, sy = m->block_corner_y[k] * u + s->ymin;
        ASSERT_NEAR(d->corner_x_global[k], (1000.0 - sy - 994.0) / u, 1e-4) << k;
        ASSERT_NEAR(d->corner_y_global[k], (2000.0 + sx - 2000.0) / u, 1e-4) << k;
        ASSERT_NEAR(d->corner_z_global[k], m->block_corner_z[k], 1e-5) << k;
    }
}

TEST_F(Results_Corners, TiltedTopographyGivesNodeElevationLessDepth)
{
    Write_And_Read();
    const Survey_Data* s = show_survey.get();
    const Inversion_Model* m = show_model.get();
    const Results_Display_Data* d = m->results_display;
    ASSERT_GT(s->topo_type, 0);
    ASSERT_NE(d->corner_height, nullptr);
    ASSERT_NE(d->global_corner_height, nullptr);
    std::set<float> elevations(s->topo_grid, s->topo_grid + s->ngridx * s->ngridy);
    ASSERT_GT(elevations.size(), 3u);   // tilted, not flat
    // Every corner stands on a grid node here: its height is that node's
    // surface elevation less the corner's depth.
    for (int64_t k = 0; k < 8 * m->nmodel_blocks; ++k) {
        int i = -1, j = -1;
        for (int q = 0; q < s->ngridx; ++q)
            if (std::fabs(s->xgrid[q] - m->block_corner_x[k]) < 1e-4)
                i = q;
        for (int q = 0; q < s->ngridy; ++q)
            if (std::fabs(s->ygrid[q] - m->block_corner_y[k]) < 1e-4)
                j = q;
        ASSERT_GE(i, 0);
        ASSERT_GE(j, 0);
        const float node = s->topo_grid[j * s->ngridx + i];
        ASSERT_NEAR(d->corner_height[k], node - m->block_corner_z[k], 1e-5) << k;
        ASSERT_EQ(d->global_corner_height[k], d->corner_height[k]);
    }
}

}  // namespace
