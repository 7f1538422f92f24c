// The display records without a window: a set-up allocates what is missing
// and its release frees exactly that, leaving records that were ready before
// it (an open Display Window's) as they were; the plot and statistics arrays.
#include <gtest/gtest.h>

#include <memory>

#include "platform/reporter.h"
#include "results/display_records.h"
#include "results/plot_positions.h"
#include "shell/export_settings.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// Owns one set of display records for a test. The constructor prepares the survey and model and
// fills in the limits, Setup and Release call the pair under test on the same records, and the
// destructor frees what is left, even when a failed ASSERT ends the test early.
struct Display_Set {
    std::unique_ptr<Survey_Data> survey{new Survey_Data()};
    std::unique_ptr<Inversion_Model> model{new Inversion_Model()};
    Display_Window_Record display;
    Export_Settings_Record settings;
    Statistics_Window_Record statistics;
    System_Info_Record si;

    Display_Set()
    {
        Set_Quiet_Boxes(true);
        // EXPECT is used because ASSERT returns from the function, which GoogleTest does not allow
        // in a constructor.
        EXPECT_EQ(Init_Survey_Data_Record(survey.get()), 0);
        EXPECT_EQ(Construct_Inversion_Model(model.get()), 0);
        // These limits must be in place before Setup; a test may still change one in between, as
        // the failing set-up does with Max_Data_Points.
        si.Max_Data_Points = 500;
        si.Max_Electrode_Positions = 200;
        si.Max_Model_Cells = 2000;
        si.Max_Model_Layers = 12;
        si.Max_Mesh_Plane_Nodes = 5000;
        si.Max_Time_Series = 12;
        si.Max_Result_Iterations = 10;
    }
    ~Display_Set()
    {
        Release_Slice_Buffers(&settings);
        Destroy_Inversion_Model(model.get());
        Release_Survey_Data_Record(survey.get());
    }
    int Setup()
    {
        // The state starts at 0 on every call and ends with it; Release gets the same records but
        // no state.
        int state = 0;
        return Setup_Display_Records(&state, survey.get(), model.get(), nullptr, &display, &settings, &statistics,
                                     nullptr, &si);
    }
    void Release()
    {
        Release_Display_Records(survey.get(), model.get(), nullptr, &display, &settings, &statistics, nullptr, &si);
    }
};

TEST(Display_Records, ReleaseFreesWhatTheSetUpAllocated)
{
    Display_Set d;
    ASSERT_EQ(d.Setup(), 0);
    EXPECT_NE(d.survey->app_res, nullptr);
    EXPECT_NE(d.model->block_corner_x, nullptr);
    EXPECT_NE(d.model->display_buffer, nullptr);
    EXPECT_NE(d.settings.voi_value_a, nullptr);
    EXPECT_NE(d.statistics.selected_flags, nullptr);
    EXPECT_NE(d.statistics.value_arrays[13], nullptr);
    d.Release();
    EXPECT_EQ(d.survey->app_res, nullptr);
    EXPECT_EQ(d.model->block_corner_x, nullptr);
    EXPECT_EQ(d.model->display_buffer, nullptr);
    EXPECT_EQ(d.settings.voi_value_a, nullptr);
    EXPECT_EQ(d.statistics.selected_flags, nullptr);
    d.Release();   // twice is harmless
}

TEST(Display_Records, RecordsReadyBeforeTheSetUpSurviveItsRelease)
{
    Display_Set d;
    Survey_Alloc_Failure failure;
    // The survey arrays and the block corners are ready before Setup, while display_buffer is left
    // for it to make, so one model holds both kinds.
    ASSERT_EQ(Allocate_Data_Arrays(d.survey.get(), &d.si, &failure), 0);
    ASSERT_EQ(Allocate_Display_Model_Arrays(d.model.get(), &d.si), 0);
    // The addresses are kept because a non-null check alone would miss arrays that were freed and
    // allocated anew.
    float* app_res = d.survey->app_res;
    float* corners = d.model->block_corner_x;
    ASSERT_EQ(d.Setup(), 0);
    EXPECT_EQ(d.survey->app_res, app_res);
    EXPECT_EQ(d.model->block_corner_x, corners);
    d.Release();
    EXPECT_EQ(d.survey->app_res, app_res);
    EXPECT_EQ(d.model->block_corner_x, corners);
    EXPECT_EQ(d.model->display_buffer, nullptr);   // this one the set-up had made
    Free_Data_Arrays(d.survey.get());
}

TEST(Display_Records, AFailedSetUpKeepsNothing)
{
    Display_Set d;
    d.si.Max_Data_Points = -1;   // no array can be sized
    // Recording starts before Setup, so that a box raised by the failure is caught for the check
    // below.
    Start_Box_Recording();
    EXPECT_EQ(d.Setup(), 1);
    EXPECT_FALSE(Recorded_Boxes().empty());
    EXPECT_EQ(d.survey->app_res, nullptr);
    EXPECT_EQ(d.model->block_corner_x, nullptr);
    EXPECT_EQ(d.settings.voi_value_a, nullptr);
}

TEST(Display_Arrays, AllocatedWithTheirDefaultsAndReleasedWhole)
{
    Display_Window_Record dw;
    // Both values differ from the defaults checked below (1.0 and 1034), which proves that the
    // allocation sets them.
    dw.vh_scale = 3.0f;
    dw.measurement_direction = 1035;
    ASSERT_EQ(Allocate_Display_Arrays(&dw, 16), 0);
    ASSERT_NE(dw.line_tables, nullptr);
    EXPECT_EQ(dw.measurement_direction, 1034);
    EXPECT_FLOAT_EQ(dw.vh_scale, 1.0f);
    EXPECT_EQ(dw.app_res_sections, 8);
    EXPECT_EQ(dw.first_section, 1);
    EXPECT_EQ(dw.colour_count, 16);
    // The line tables hold one entry per grid line of the largest grid.
    EXPECT_EQ(sizeof dw.line_tables->along_y.points / sizeof(int32_t), 1024u);
    Free_Display_Arrays(&dw);
    EXPECT_EQ(dw.line_tables, nullptr);
    Free_Display_Arrays(&dw);   // safe twice

    Statistics_Window_Record st;
    ASSERT_EQ(Allocate_Statistics_Arrays(&st, 300), 0);
    ASSERT_NE(st.selected_flags, nullptr);
    // ASSERT, not EXPECT: the write to slot 13 below would otherwise go through a null pointer.
    for (float* a : st.value_arrays)
        ASSERT_NE(a, nullptr);
    // With 300 values the last index is 299.
    st.value_arrays[13][299] = 1.0f;   // the whole count is there
    Free_Statistics_Arrays(&st);
    EXPECT_EQ(st.selected_flags, nullptr);
    for (float* a : st.value_arrays)
        EXPECT_EQ(a, nullptr);
    // A count of 0 is refused with 1, and the record stays as the release left it, with no flags
    // to free.
    EXPECT_EQ(Allocate_Statistics_Arrays(&st, 0), 1);
    EXPECT_EQ(st.selected_flags, nullptr);
}

}  // namespace
