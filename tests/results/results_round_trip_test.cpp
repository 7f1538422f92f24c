// Results files written from a run's arrays and read back: the display
// survey, the misfits and the display buffer files hold the values that were
// written, at the documented offsets.
#include <cmath>
#include <cstring>

#include "results_fixture.h"

namespace {

// Time series follow one another in each array: cell c of series t is at c + t * cells, and datum
// i at i + t * n. IP values are fractions here and come back multiplied by 1000.
struct Run_Arrays {
    std::vector<float> model, ip_model, calc, calc_ip;
};

struct Case {
    const char* file;
    std::vector<float> depths;
    int electrodes_move;
};

// Make_Run computes its values from the indices and iteration alone, so the test calls it again to
// get the expected values instead of keeping what Write_Run saved.
class Round_Trip : public Results_Test, public ::testing::WithParamInterface<Case> {
protected:
    // A survey with ntime of 0 or 1 counts as one series, so sizes and offsets computed from this
    // never collapse to zero.
    int Series() const { return run_survey->ntime > 1 ? run_survey->ntime : 1; }
    int64_t Cells() const { return run_model->nmodel_blocks; }

    Run_Arrays Make_Run(int iteration) const
    {
        const Survey_Data* s = run_survey.get();
        const int64_t cells = Cells(), ns = Series(), n = s->num_data;
        Run_Arrays r;
        // The extra element lies past the values and stays zero, since the loops below do not fill
        // it.
        r.model.resize(cells * ns + 1);
        r.ip_model.resize(cells * ns + 1);
        for (int64_t t = 0; t < ns; ++t)
            for (int64_t c = 0; c < cells; ++c) {
                // Cell, series and iteration each shift the value, so a wrong offset shows up as a
                // mismatch: cell 4 of series 1 at iteration 2 gives 20 + 1 + 7 + 2 = 30.
                r.model[c + t * cells] = 20.0f + 0.25f * c + 7.0f * t + iteration;
                r.ip_model[c + t * cells] = 0.011f + 0.0001f * c + 0.001f * iteration;
            }
        r.calc.resize(n * ns + 1);
        r.calc_ip.resize(n * ns + 1);
        for (int64_t k = 0; k < n * ns; ++k) {
            r.calc[k] = 50.0f + 0.5f * k + iteration;
            r.calc_ip[k] = 0.021f + 0.0001f * k;
        }
        return r;
    }

    void Write_Run(const std::string& path, int iterations)
    {
        const bool ip = run_survey->ip_type > 0;
        for (int it = 0; it <= iterations; ++it) {
            // The step holds bare pointers into these vectors, so they must live until the save
            // returns.
            Run_Arrays r = Make_Run(it);
            Results_Step step;
            step.iteration = it;
            // Iterations 0, 1 and 2 get 0.05, 0.04 and 0.03.
            step.rms = 0.05f - 0.01f * it;
            step.model = r.model.data();
            step.ip_model = ip ? r.ip_model.data() : nullptr;
            step.calculated = r.calc.data();
            step.calculated_ip = ip ? r.calc_ip.data() : nullptr;
            float misfit = 0;
            // A failed ASSERT here leaves only Write_Run; the calling test carries on to its own
            // read.
            ASSERT_EQ(Save_Model_Data(run_survey.get(), run_model.get(), &step, path.c_str(), &misfit), 0);
        }
    }
};

TEST_P(Round_Trip, Values_And_Offsets_Survive)
{
    const Case& c = GetParam();
    Load_Run(c.file, c.depths);
    // The flag has to be set before Write_Run, because the saves take it from the run model.
    run_model->electrodes_move = c.electrodes_move;
    const std::string path = Path("run.inv");
    const int iterations = 2;
    Write_Run(path, iterations);

    ASSERT_EQ(Read_Results(path), 1) << (Recorded_Boxes().empty() ? "" : Recorded_Boxes().back().text);
    const Survey_Data* a = run_survey.get();
    const Survey_Data* b = show_survey.get();
    const Results_Display_Data* d = show_model->results_display;
    ASSERT_NE(d, nullptr);
    // The counts must match before the loops below index both surveys with the run's count.
    ASSERT_EQ(b->num_data, a->num_data);
    ASSERT_EQ(b->ntime, a->ntime);
    EXPECT_EQ(b->ip_type, a->ip_type);
    EXPECT_EQ(b->grid_type, a->grid_type);
    EXPECT_EQ(show_model->nmodel_blocks, run_model->nmodel_blocks);
    EXPECT_EQ(d->iterations_read, iterations);
    EXPECT_EQ(d->electrodes_move, c.electrodes_move);
    for (int64_t i = 0; i < a->num_data; ++i) {
        EXPECT_NEAR(b->app_res[i], a->app_res[i], 1e-3f * std::fabs(a->app_res[i]) + 1e-4f) << i;
        EXPECT_NEAR(b->c1_x[i], a->c1_x[i], 1e-4) << i;
        EXPECT_NEAR(b->p1_y[i], a->p1_y[i], 1e-4) << i;
    }
    for (int64_t k = 0; k < 8 * Cells(); ++k)
        ASSERT_NEAR(show_model->block_corner_x[k], run_model->block_corner_x[k], 1e-4) << k;
    EXPECT_NEAR(d->initial_rms, 0.05f, 1e-5);

    const int64_t cells = Cells(), ns = Series();
    const int64_t n = a->num_data;
    const bool ip = a->ip_type > 0;
    const std::vector<float> rt2 = Read_Floats(si.Rt2file_X_Path);
    const std::vector<float> rm2 = Read_Floats(si.Rm2file_X_Path);
    // Iteration 0 is not in these buffer files, so the size counts iterations 1 and 2 only. With
    // IP the length doubles: all resistivity values come first, then all IP values.
    ASSERT_EQ(static_cast<int64_t>(rt2.size()), iterations * ns * cells * (ip ? 2 : 1));
    ASSERT_EQ(static_cast<int64_t>(rm2.size()), iterations * ns * n * (ip ? 2 : 1));
    for (int it = 1; it <= iterations; ++it) {
        const Run_Arrays r = Make_Run(it);
        // The initial misfit is checked as a fraction, but these are percentages: 4 for iteration
        // 1 and 3 for iteration 2.
        EXPECT_NEAR(d->iteration_rms_file[it - 1], 100.0f * (0.05f - 0.01f * it), 0.006f);
        for (int64_t t = 0; t < ns; ++t) {
            // Blocks run by iteration, then by series. With three series, iteration 2 and series 1
            // start at (1 * 3 + 1) * cells = 4 * cells.
            const int64_t at = ((it - 1) * ns + t) * cells;
            for (int64_t q = 0; q < cells; ++q) {
                ASSERT_NEAR(rt2[at + q], r.model[q + t * cells], 1e-3f) << "iteration " << it << " cell " << q;
                if (ip) {
                    // The IP half starts after iterations * ns * cells values. Cell 0 at iteration
                    // 1 is written as 0.012 and must read 12.
                    ASSERT_NEAR(rt2[iterations * ns * cells + at + q], 1000.0f * r.ip_model[q + t * cells], 2e-3f);
                }
            }
            const int64_t dt = ((it - 1) * ns + t) * n;
            for (int64_t i = 0; i < n; ++i) {
                ASSERT_NEAR(rm2[dt + i], r.calc[i + t * n], 1e-3f) << "iteration " << it << " datum " << i;
                // In a single series, IP is compared only where ip_valid is 1; with several series
                // every datum is compared.
                if (ip && (ns > 1 || a->ip_valid[i] == 1)) {
                    ASSERT_NEAR(rm2[iterations * ns * n + dt + i], 1000.0f * r.calc_ip[i + t * n], 6e-3f) << i;
                }
            }
        }
    }
    if (c.electrodes_move) {
        // Corner sets do include iteration 0, giving three here. The offset of two sets below
        // therefore picks the corners of iteration 2, with eight values per cell.
        ASSERT_EQ(d->corner_sets, iterations + 1);
        for (int64_t k = 0; k < 8 * cells; ++k)
            ASSERT_NEAR(d->corner_x[8 * cells * 2 + k], run_model->block_corner_x[k], 1e-4);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Round_Trip,
    ::testing::Values(Case{"normal_wenner.dat", {0.0f, 0.5f, 1.1f, 1.8f}, 0},
                      Case{"normal_wenner_timelapse.dat", {0.0f, 0.5f, 1.2f}, 0},
                      Case{"nonuniform_dipole_ip.dat", {0.0f, 0.4f, 0.9f, 1.6f}, 0},
                      Case{"writer_general_ip_timelapse.dat", {0.0f, 0.6f, 1.3f}, 0},
                      Case{"trapezoidal_polepole_index.dat", {0.0f, 0.5f, 1.1f}, 0},
                      Case{"trapezoidal_polepole_index.dat", {0.0f, 0.5f, 1.1f}, 1}),
    [](const ::testing::TestParamInfo<Case>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so the extension
        // is cut at the dot. Names must also be unique, and the suffix separates the two cases
        // that share a file.
        std::string name = info.param.file;
        name = name.substr(0, name.find('.'));
        return name + (info.param.electrodes_move ? "_moving" : "");
    });

}  // namespace
