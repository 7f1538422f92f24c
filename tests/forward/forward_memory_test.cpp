// The memory check before a run: the solver's forecast for the run's mesh,
// refused when it exceeds the largest block of memory.
#include <gtest/gtest.h>
#include <omp.h>

#include <vector>

#include "complex_fixture.h"
#include "forward/forward_model.h"
#include "forward_fixture.h"
#include "inversion/run_report.h"
#include "shell/thread_count.h"

namespace {

TEST(ForwardMemoryCheck, ForecastPassesOrRefusesTheMesh)
{
    struct Case {
        int fem, nenodes, unattended, show_messages;
        const char* expect;  // in the box text; null: no box at all
    };
    const Case cases[] = {
        {0, 2, 0, 1, "for finite-difference\nsubroutine"},
        {1, 3, 0, 1, "Try again using the 2 nodes option."},
        {0, 4, 0, 1, "Try again using the 3 nodes option."},
        {0, 2, 1, 1, "Insufficient RAM for this data set."},
        {0, 2, 1, 0, nullptr},
    };
    const double saved_block = System_Info.Largest_Block_MiB;
    const int saved_show = System_Info.Show_Messages_Flag;
    for (const Case& c : cases) {
        Forward_Fixture f(5, 4, Layer_Depths(0.5f, 1.15f, 4), c.nenodes, c.fem);
        System_Info.Show_Messages_Flag = c.show_messages;
        double needed = 0;
        System_Info.Largest_Block_MiB = 1e6;
        ASSERT_EQ(Calculate_Forward_Model_Routine_Grid_Memory_Check(&System_Info, f.model.get(), 0,
                                                                    c.unattended, nullptr, &needed),
                  0);
        EXPECT_GT(needed, 0.0);
        EXPECT_EQ(Show_Run_Report(Forward_Model_Report(f.model.get()), &System_Info, nullptr), 0);
        EXPECT_TRUE(Recorded_Boxes().empty());

        // The forecast of the solver's analysis varies a little from call to
        // call: a budget of half of it refuses, twice of it passes.
        System_Info.Largest_Block_MiB = needed * 0.5;
        EXPECT_EQ(Calculate_Forward_Model_Routine_Grid_Memory_Check(&System_Info, f.model.get(), 0,
                                                                    c.unattended, nullptr),
                  1);
        // The check fills its message into the forward report; the run shows it.
        EXPECT_TRUE(Recorded_Boxes().empty());
        Show_Run_Report(Forward_Model_Report(f.model.get()), &System_Info, nullptr);
        const auto boxes = Recorded_Boxes();
        if (c.expect == nullptr) {
            EXPECT_TRUE(boxes.empty());
        } else {  // the box, or the temporary message of an unattended run
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].text.find(c.expect), std::string::npos) << boxes[0].text;
            EXPECT_EQ(boxes[0].title, c.unattended ? "Temporary Message" : "Memory Error Message");
            if (c.nenodes == 2 && c.unattended == 0) {
                EXPECT_EQ(boxes[0].text.find("nodes option"), std::string::npos);
            }
        }
        Start_Box_Recording();
        System_Info.Largest_Block_MiB = needed * 2.0;
        EXPECT_EQ(Calculate_Forward_Model_Routine_Grid_Memory_Check(&System_Info, f.model.get(), 0,
                                                                    c.unattended, nullptr),
                  0);
    }
    System_Info.Largest_Block_MiB = saved_block;
    System_Info.Show_Messages_Flag = saved_show;
}

// A complex (IP) system needs more memory than the real one of the same mesh.
TEST(ForwardMemoryCheck, ComplexSystemForecastsMore)
{
    Forward_Fixture f(5, 4, Layer_Depths(0.5f, 1.15f, 4), 2, 1);
    double real = 0, cmplx = 0;
    ASSERT_EQ(Calculate_Forward_Model_Routine_Grid_Memory_Check(&System_Info, f.model.get(), 0, 0,
                                                                nullptr, &real),
              0);
    ASSERT_EQ(Calculate_Forward_Model_Routine_Grid_Memory_Check(&System_Info, f.model.get(), 1, 0,
                                                                nullptr, &cmplx),
              0);
    EXPECT_GT(cmplx, real);
}

// The check's analysis of the mesh serves the forward models of the run
// (the reference solve of the correction and the model) instead of a second
// ordering, and the potentials are those of a run without the check.
TEST(ForwardMemoryCheck, TheForwardModelsTakeUpTheCheckedAnalysis)
{
    std::vector<Test_Datum> data;
    for (int y = 0; y < 4; ++y)
        for (int i = 0; i + 3 < 5; ++i)
            data.push_back({{i + 1, y}, {i, y}, {i + 2, y}, {i + 3, y}, 4});
    // The dry run as the size of the mesh gives it threads (one, here) and
    // on four threads whatever the size, its lines shared out in chunks:
    // either way the pattern is the one the real assembly makes.
    const int saved = omp_get_max_threads();
    for (const bool every_thread : {false, true}) {
        Stage_Threads_Ignore_Work = every_thread;
        omp_set_num_threads(every_thread ? 4 : saved);
        for (int fem = 0; fem <= 1; ++fem) {
            Forward_Fixture plain(5, 4, Layer_Depths(0.5f, 1.15f, 4), 2, fem);
            plain.Set_Data(data, 11);
            ASSERT_EQ(plain.Run(), 0);
            const int64_t plain_reuses = plain.model->forward_data->kept_analysis.reuses;

            Forward_Fixture checked(5, 4, Layer_Depths(0.5f, 1.15f, 4), 2, fem);
            checked.Set_Data(data, 11);
            ASSERT_EQ(Calculate_Forward_Model_Routine_Grid_Memory_Check(&System_Info, checked.model.get(), 0, 0,
                                                                        nullptr),
                      0);
            ASSERT_NE(checked.model->forward_data, nullptr);
            EXPECT_NE(checked.model->forward_data->kept_analysis.state, nullptr) << "fem " << fem;
            ASSERT_EQ(checked.Run(), 0);
            EXPECT_EQ(checked.model->forward_data->kept_analysis.reuses, plain_reuses + 1)
                << "fem " << fem << " every thread " << every_thread;
            EXPECT_EQ(checked.calc, plain.calc) << "fem " << fem << " every thread " << every_thread;
        }
    }
    Stage_Threads_Ignore_Work = false;
    omp_set_num_threads(saved);
}

// In an IP run the check analyses the complex system. Under the unit source
// the real reference solve of the correction and the complex model take up
// that one analysis (without the check the complex model takes up the
// reference's); under the layered references there is no reference solve
// and the complex model alone takes it up (without the check it analyses
// its own system). Either way the potentials are those of a run without the
// check.
TEST(ForwardMemoryCheck, TheComplexModelAndItsReferenceTakeUpTheCheckedAnalysis)
{
    std::vector<Test_Datum> data;
    for (int y = 0; y < 4; ++y)
        for (int i = 0; i + 3 < 5; ++i)
            data.push_back({{i + 1, y}, {i, y}, {i + 2, y}, {i + 3, y}, 4});
    struct Case {
        int mode;
        int64_t plain_reuses, checked_reuses;
    };
    for (const Case c : {Case{0, 1, 2}, Case{2, 0, 1}})
    for (int fem = 0; fem <= 1; ++fem) {
        SCOPED_TRACE(testing::Message() << "source " << c.mode << " fem " << fem);
        Complex_Fixture plain(5, 4, Layer_Depths(0.5f, 1.15f, 4), fem);
        plain.Set_Complex_Data(data, 11, 0.1f);
        Get_Forward_Model_Data(plain.model.get())->complex_source_mode = c.mode;
        ASSERT_EQ(plain.Run_Complex(), 0);
        EXPECT_EQ(plain.model->forward_data->kept_analysis.reuses, c.plain_reuses);

        Complex_Fixture checked(5, 4, Layer_Depths(0.5f, 1.15f, 4), fem);
        checked.Set_Complex_Data(data, 11, 0.1f);
        ASSERT_EQ(Calculate_Forward_Model_Routine_Grid_Memory_Check(&System_Info, checked.model.get(),
                                                                    checked.survey->ip_type, 0, nullptr),
                  0);
        Get_Forward_Model_Data(checked.model.get())->complex_source_mode = c.mode;
        ASSERT_EQ(checked.Run_Complex(), 0);
        EXPECT_EQ(checked.model->forward_data->kept_analysis.reuses, c.checked_reuses);
        EXPECT_EQ(checked.calc2, plain.calc2);
    }
}

}  // namespace
