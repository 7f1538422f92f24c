// The model page drawn into a window after an iteration, and its copy in
// the off-screen bitmap.
#include <cmath>
#include <cstring>

#include "platform/qt/qt_platform.h"
#include "platform/window.h"
#include "plot/iteration_display.h"
#include "results/results_fixture.h"
#include "shell/graphics_settings.h"
#include "shell/numeric.h"

namespace {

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
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        Destroy_Window(window);
        if (si.Screen_DC)
            Delete_Image_Context(si.Screen_DC);
        si.Screen_DC = nullptr;
        Release_Graphics_Objects(&gs);
        Results_Test::TearDown();
    }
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
    const double r = std::pow(maximum / minimum, 1.0 / 17);
    EXPECT_NEAR(gs.iteration_contours[0], minimum * std::sqrt(r), 1e-3 * minimum);
    EXPECT_NEAR(gs.iteration_contours[15] / gs.iteration_contours[14], r, 1e-4);
    const int in_window = Band_Pixels(Get_Window_DC(window));
    EXPECT_GT(in_window, 200);
    EXPECT_GT(Band_Pixels(si.Screen_DC), in_window / 2);
    // Without a window nothing is drawn and nothing fails.
    EXPECT_EQ(Display_Iteration_Model(&si, &gs, m, run_survey.get(), &page, nullptr), 0);
}

}  // namespace
