// The model page drawn into a window after an iteration, and its copy in
// the off-screen bitmap.
#include <cmath>
#include <cstring>

#include "platform/draw.h"
#include "platform/qt/qt_platform.h"
#include "platform/window.h"
#include "plot/iteration_display.h"
#include "results/results_fixture.h"
#include "shell/graphics_settings.h"
#include "shell/numeric.h"
#include "shell/status.h"

namespace {

// Checks the iteration pages by drawing them and reading pixels and numbers back. The fixture
// supplies a 900 by 600 window and the graphics record gs; each test loads a run, points a page
// record at its own data and calls a display function. Tests that check the off-screen copy also
// attach a bitmap to si before that call. The results are then judged by counting pixels in the
// band colours, by the contours left in gs, or by the reported lines.
intptr_t Plain_Proc(Window_Handle w, int message, intptr_t wparam, intptr_t lparam)
{
    return Default_Window_Proc(w, message, wparam, lparam);
}

class Iteration_Display : public Results_Test {
protected:
    void SetUp() override
    {
        Start_Qt_Platform(0, nullptr);
        Results_Test::SetUp();
        Set_Quiet_Boxes(true);
        Init_Graphics_Objects(&gs);
        Window_Class c;
        c.name = "Iteration Page Test";
        c.proc = Plain_Proc;
        Register_Window_Class(&c);
        window = Create_Window("Iteration Page Test", "Run", WINDOW_OVERLAPPED, 0, 0, 900, 600, nullptr);
        // A fatal failure here makes gtest skip the test body, so the tests can use window without
        // checking it.
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        Destroy_Window(window);
        // The bitmap is created by the test bodies, not by SetUp, and the test with the display
        // off creates none. Clearing the pointer afterwards keeps a deleted context out of si.
        if (si.Screen_DC)
            Delete_Image_Context(si.Screen_DC);
        si.Screen_DC = nullptr;
        Release_Graphics_Objects(&gs);
        Results_Test::TearDown();
    }
    // Samples every second pixel each way, 450 by 300 points on a 900 by 600 image, and counts
    // those that exactly equal a band colour. The break counts a pixel once even if two bands
    // share a colour.
    int Band_Pixels(const Draw_Context* dc) const
    {
        int n = 0;
        for (int y = 0; y < Image_Height(dc); y += 2)
            for (int x = 0; x < Image_Width(dc); x += 2) {
                const Colour c = Get_Pixel(dc, x, y);
                for (int b = 0; b <= 16; ++b)
                    if (c == gs.colours[b]) {
                        ++n;
                        break;
                    }
            }
        return n;
    }
    Graphics_Settings_Record gs;
    Window_Handle window = nullptr;
};

TEST_F(Iteration_Display, LayersOfTheModelAppearInTheWindowAndTheBitmap)
{
    Load_Run("normal_wenner.dat", {0.0f, 0.5f, 1.1f, 1.8f});
    Inversion_Model* m = run_model.get();
    std::vector<float> rt(m->nmodel_blocks);
    for (int64_t c = 0; c < m->nmodel_blocks; ++c)
        rt[c] = 20.0f * std::exp(0.05f * static_cast<float>(c));
    si.Screen_DC = Create_Image_Context(900, 600);
    si.Screen_Width = 900;
    si.Screen_Height = 600;
    si.Bitmap_Drawing_Flag = 1;
    Iteration_Page page;
    page.values = rt.data();
    page.iteration = 3;
    page.misfit = 0.021f;
    EXPECT_EQ(Display_Iteration_Model(&si, &gs, m, run_survey.get(), &page, window), 0);
    EXPECT_EQ(si.Bitmap_Drawing_Flag, 1);
    EXPECT_EQ(si.Busy_Flag, 0);
    // Logarithmic contours over the range of the model.
    float maximum = 0;
    const float minimum = Data_Range(m->nmodel_blocks, rt.data(), &maximum);
    // The ratio between neighbouring contours when the range is cut into 17 equal logarithmic
    // steps. The first contour lies half a step above the minimum: for values from 1 to 131072 (2
    // to the power 17), r is 2 and the first contour about 1.414.
    const double r = std::pow(maximum / minimum, 1.0 / 17);
    EXPECT_NEAR(gs.iteration_contours[0], minimum * std::sqrt(r), 1e-3 * minimum);
    EXPECT_NEAR(gs.iteration_contours[15] / gs.iteration_contours[14], r, 1e-4);
    const int in_window = Band_Pixels(Get_Window_DC(window));
    EXPECT_GT(in_window, 200);
    EXPECT_GT(Band_Pixels(si.Screen_DC), in_window / 2);
    // Without a window nothing is drawn and nothing fails.
    EXPECT_EQ(Display_Iteration_Model(&si, &gs, m, run_survey.get(), &page, nullptr), 0);
}

TEST_F(Iteration_Display, IPModelIsShownInMillivoltsPerVoltWithLinearContours)
{
    Load_Run("normal_wenner.dat", {0.0f, 0.5f, 1.1f, 1.8f});
    Inversion_Model* m = run_model.get();
    const int64_t n = m->nmodel_blocks;
    // The fill of -1 lies outside the expected 1 to 30, so an entry the call leaves unwritten
    // cannot pass for a converted value.
    std::vector<float> ipm(n), shown(n, -1.0f);
    std::strcpy(run_survey->ip_unit_text, "mV/V");
    // Rises linearly from 0.001 to 0.030, so the expected display values are 1000 times larger.
    // The division needs at least two blocks.
    for (int64_t c = 0; c < n; ++c)
        ipm[c] = 0.001f + 0.029f * static_cast<float>(c) / static_cast<float>(n - 1);
    si.Screen_DC = Create_Image_Context(900, 600);
    si.Screen_Width = 900;
    si.Screen_Height = 600;
    si.Bitmap_Drawing_Flag = 1;
    IP_Iteration_Page page;
    page.ip_model = ipm.data();
    page.ip_display = shown.data();
    page.iteration = 2;
    page.ip_misfit = 1.5f;
    EXPECT_EQ(Display_IP_Model_Iteration(&si, &gs, m, run_survey.get(), &page, window), 0);
    EXPECT_EQ(si.Bitmap_Drawing_Flag, 1);
    // The values in mV/V: 1 to 30.
    EXPECT_NEAR(shown[0], 1.0f, 1e-4f);
    EXPECT_NEAR(shown[n - 1], 30.0f, 1e-3f);
    // Linear contours inside that range, evenly spaced.
    const float step = gs.iteration_contours[1] - gs.iteration_contours[0];
    EXPECT_GT(step, 0.0f);
    for (int k = 1; k < gs.contour_count; ++k)
        EXPECT_NEAR(gs.iteration_contours[k] - gs.iteration_contours[k - 1], step, 1e-3f * step) << k;
    EXPECT_GE(gs.iteration_contours[0], 1.0f);
    EXPECT_LE(gs.iteration_contours[gs.contour_count - 1], 30.0f);
    const int in_window = Band_Pixels(Get_Window_DC(window));
    EXPECT_GT(in_window, 200);
    EXPECT_GT(Band_Pixels(si.Screen_DC), in_window / 2);
    Save_Image_File(Get_Window_DC(window), "ip_iteration_page.png", IMAGE_PNG);

    // A page record without its arrays draws nothing and says so.
    IP_Iteration_Page empty;
    EXPECT_EQ(Display_IP_Model_Iteration(&si, &gs, m, run_survey.get(), &empty, window), 1);
}

TEST_F(Iteration_Display, IPDisplayOffWritesOneLinePerIteration)
{
    Load_Run("normal_wenner.dat", {0.0f, 0.5f, 1.1f, 1.8f});
    Inversion_Model* m = run_model.get();
    // A uniform background makes the final count of zero band pixels meaningful; it must not be a
    // band colour itself.
    Fill_Image(Get_Window_DC(window), WINDOW_COLOUR);
    Take_Report_Lines();
    int y = 40;
    IP_Iteration_Page page;
    // With the display off the call has to return 0 although ip_model and ip_display are left
    // unset.
    page.display_each_iteration = 0;
    page.text_y = &y;
    for (int it = 1; it <= 2; ++it) {
        page.iteration = it;
        // The misfit is a fraction here and a percentage in the text: 0.025 is reported as 2.50.
        page.rms_ip = 0.025f * it;
        EXPECT_EQ(Display_IP_Model_Iteration(&si, &gs, m, run_survey.get(), &page, window), 0);
    }
    // Each call moves the caller's text position down 18 pixels, from 40 to 58 to 76.
    EXPECT_EQ(y, 40 + 2 * 18);
    const std::vector<std::string> lines = Take_Report_Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Iteration 1, RMS error 2.50");
    EXPECT_EQ(lines[lines.size() - 1], "Iteration 2, RMS error 5.00");
    EXPECT_EQ(Band_Pixels(Get_Window_DC(window)), 0);
}

TEST_F(Iteration_Display, ThreeSeriesGiveThreePagesAndTheBitmapKeepsTheFirst)
{
    Load_Run("normal_wenner.dat", {0.0f, 0.5f, 1.1f, 1.8f});
    Inversion_Model* m = run_model.get();
    Survey_Data* s = run_survey.get();
    s->ntime = 3;
    const int64_t n = m->nmodel_blocks;
    // Series 1 low (10 to 11), series 2 and 3 high (95 to 100).
    std::vector<float> rt(static_cast<size_t>(3 * n));
    for (int64_t c = 0; c < n; ++c) {
        const float f = static_cast<float>(c) / static_cast<float>(n);
        // The series are stored one after another, so block c of series t, counted from 0, is at t
        // * n + c.
        rt[c] = 10.0f + f;
        rt[n + c] = 95.0f + 5.0f * f;
        rt[2 * n + c] = 95.0f + 5.0f * f;
    }
    si.Screen_DC = Create_Image_Context(900, 600);
    si.Screen_Width = 900;
    si.Screen_Height = 600;
    si.Bitmap_Drawing_Flag = 1;
    Iteration_Page page;
    page.values = rt.data();
    page.iteration = 1;
    page.misfit = 0.05f;
    EXPECT_EQ(Display_Iteration_Model(&si, &gs, m, s, &page, window), 0);
    EXPECT_EQ(si.Bitmap_Drawing_Flag, 1);
    // The bands of a page: low bands for series 1, high ones for the last.
    auto lowest_band = [&](const Draw_Context* dc) {
        // 99 means that no band colour was found.
        int lowest = 99;
        for (int y = 0; y < 75; y += 1)
            for (int x = 0; x < 900; x += 1) {
                const Colour c = Get_Pixel(dc, x, y);
                for (int b = 0; b <= 16; ++b)
                    if (c == gs.colours[b] && b < lowest)
                        lowest = b;
            }
        return lowest;
    };
    // Above the colour bar (which holds every band) only the sections count:
    // the window shows the last series, the bitmap the first.
    EXPECT_LE(lowest_band(si.Screen_DC), 1);
    const int last = lowest_band(Get_Window_DC(window));
    EXPECT_GE(last, 14);
    // An empty window would give 99 and pass the check above, so this one proves that a section
    // was drawn.
    EXPECT_LT(last, 99);
    Save_Image_File(si.Screen_DC, "iteration_series_bitmap.png", IMAGE_PNG);
    Save_Image_File(Get_Window_DC(window), "iteration_series_window.png", IMAGE_PNG);
}

}  // namespace
