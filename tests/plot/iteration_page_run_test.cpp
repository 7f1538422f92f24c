// A batch run with the model drawn after every iteration: the window and its
// off-screen copy show the model page titled with the run's last misfit;
// with the display off the run writes only its text lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/startup.h"
#include "examples/example_records.h"
#include "examples/example_survey.h"
#include "forward/forward_model.h"
#include "inversion/batch_inversion.h"
#include "platform/draw.h"
#include "platform/qt/qt_platform.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "results/results_file.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/settings_file.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "small_survey_records.h"

namespace {

intptr_t Plain_Proc(Window_Handle w, int message, intptr_t wparam, intptr_t lparam)
{
    return Default_Window_Proc(w, message, wparam, lparam);
}

class Iteration_Page_Run : public ::testing::Test {
protected:
    static inline std::string buffer_folder;

    static void SetUpTestSuite()
    {
        Start_Qt_Platform(0, nullptr);
        Set_Quiet_Boxes(true);
        ASSERT_NO_FATAL_FAILURE(Set_Up_Batch_Run_Records("page_run_buffer", &buffer_folder));
    }

    static void TearDownTestSuite()
    {
        Release_Batch_Run_Records(buffer_folder);
    }

    void SetUp() override
    {
        folder = Make_Temp_Folder("page_run_case");
        ASSERT_FALSE(folder.empty());
        Start_Box_Recording();
        Window_Class c;
        c.name = "Iteration Run Test";
        c.proc = Plain_Proc;
        Register_Window_Class(&c);
        window = Create_Window("Iteration Run Test", "Run", WINDOW_OVERLAPPED, 0, 0, 900, 600, nullptr);
        ASSERT_NE(window, nullptr);
        if (System_Info.Screen_DC)
            Delete_Image_Context(System_Info.Screen_DC);
        System_Info.Screen_DC = Create_Image_Context(900, 600);
        ASSERT_NE(System_Info.Screen_DC, nullptr);
        System_Info.Screen_Width = 900;
        System_Info.Screen_Height = 600;
        System_Info.Bitmap_Drawing_Flag = 1;
    }
    void TearDown() override
    {
        Record_Texts(false);
        Destroy_Window(window);
        Delete_Image_Context(System_Info.Screen_DC);
        System_Info.Screen_DC = nullptr;
        System_Info.Bitmap_Drawing_Flag = 0;
        Inversion_Model_1.display_each_iteration = 1;
        example::Remove_Example_Folder(folder);
    }

    // Runs the batch list of the one entry a.dat with the settings two.ivp,
    // the page of each iteration shown or not: 0 when it completes.
    int Run_One_Entry(Inversion_Model* m, int display)
    {
        m->display_each_iteration = display;
        Write(folder + "list.bth", "N\n1\nIN\nEntry\na.dat\na.inv\ntwo.ivp\n");
        Batch_Summary summary;
        Record_Texts(true);
        const int status = Run_Batch_List(&System_Info, &Graphics_Settings, &Survey_Data_1, m,
                                          (folder + "list.bth").c_str(), window, &summary);
        return status == BATCH_ALL_COMPLETED && summary.completed == 1 ? 0 : 1;
    }

    // An 8 x 8 survey with the example's layout, smoothly varying values, and
    // settings for two iterations; then the batch list of that one entry.
    int Run_Small_Survey(int display)
    {
        const std::vector<example::Datum> data = example::Survey_Data_Points(8);
        std::vector<float> values(data.size());
        for (size_t i = 0; i < data.size(); ++i)
            values[i] = static_cast<float>(100.0 * (1.0 + 0.1 * std::sin(0.37 * static_cast<double>(i))));
        Write(folder + "a.dat", example::Data_File_Text(data, values, "Small survey", 8));
        Inversion_Model* m = &Inversion_Model_1;
        m->icg = 0;
        m->data_compression = 0;
        m->max_iterations = 2;
        m->ohminv_setting = 0;
        m->thick1 = 0.35f;
        m->layer_thickness_factor = 1.15f;
        EXPECT_EQ(Write_Inversion_Settings(m, (folder + "two.ivp").c_str(), &Survey_Data_1), 0);
        return Run_One_Entry(m, display);
    }

    // The same survey with chargeabilities (10 to 14 mV/V), inverted by the
    // sequential IP method or with the complex resistivity model.
    int Run_Small_IP_Survey(int display, int complex)
    {
        const std::vector<example::Datum> data = example::Survey_Data_Points(8);
        std::string text = "Small IP survey\n8,8\n1.0,1.0\n11\n0\nType of data (0=Apparent Resistivity,1=Resistance)\n0\n";
        text += std::to_string(data.size()) + "\nIP present\nChargeability\nmV/V\n0.12,1.0\n";
        for (size_t i = 0; i < data.size(); ++i) {
            const example::Datum& d = data[i];
            const double v = 100.0 * (1.0 + 0.1 * std::sin(0.37 * static_cast<double>(i)));
            const double ip = 12.0 + 2.0 * std::cos(0.21 * static_cast<double>(i));
            char line[256];
            if (d.count == 4)
                std::snprintf(line, sizeof line, "4 %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.4f %.4f\n", d.c1x,
                              d.c1y, d.c2x, d.c2y, d.p1x, d.p1y, d.p2x, d.p2y, v, ip);
            else
                std::snprintf(line, sizeof line, "3 %.1f %.1f %.1f %.1f %.1f %.1f %.4f %.4f\n", d.c1x, d.c1y, d.p1x,
                              d.p1y, d.p2x, d.p2y, v, ip);
            text += line;
        }
        text += "0\n0\n0\n0\n0\n";
        Write(folder + "a.dat", text);
        Inversion_Model* m = &Inversion_Model_1;
        const uint32_t complex_before = m->use_complex_model, method_before = m->ip_method;
        m->icg = 0;
        m->data_compression = 0;
        m->max_iterations = 2;
        m->ohminv_setting = 0;
        m->thick1 = 0.35f;
        m->layer_thickness_factor = 1.15f;
        m->use_complex_model = static_cast<uint32_t>(complex);
        m->ip_method = 1;
        m->ip_proceed_auto = 1;
        EXPECT_EQ(Write_Inversion_Settings(m, (folder + "two.ivp").c_str(), &Survey_Data_1), 0);
        m->use_complex_model = complex_before;
        m->ip_method = method_before;
        return Run_One_Entry(m, display);
    }

    // Pixels (every second one each way) of the page's colour bands.
    int Band_Pixels(const Draw_Context* dc) const
    {
        int n = 0;
        for (int y = 0; y < Image_Height(dc); y += 2)
            for (int x = 0; x < Image_Width(dc); x += 2) {
                const Colour c = Get_Pixel(dc, x, y);
                for (int b = 1; b < 16; ++b)
                    if (c == Graphics_Settings.colours[b] && c != Rgb(255, 255, 255)) {
                        ++n;
                        break;
                    }
            }
        return n;
    }

    // The last misfit of the results file, in percent, and its iteration.
    int Last_Misfit(float* rms)
    {
        const int read = Read_Inversion_File(1, &System_Info, &Inversion_Model_2, &Survey_Data_2,
                                             (folder + "a.inv").c_str(), nullptr);
        if (read != 1) {
            ADD_FAILURE() << "results read " << read;
            for (const Recorded_Box& b : Recorded_Boxes())
                ADD_FAILURE() << b.title << ": " << b.text;
            return -1;
        }
        const Results_Display_Data* r = Results_Display(&Inversion_Model_2);
        if (r->iterations_read < 1)
            return -1;
        *rms = r->iteration_rms[r->iterations_read - 1];
        return r->iterations_read;
    }

    // The last recorded text on dc that holds part, from where part begins; empty if none.
    static std::string Last_Text(const Draw_Context* dc, const char* part)
    {
        std::string found;
        for (int64_t i = 0; i < Recorded_Text_Count(); ++i) {
            const Recorded_Text* t = Recorded_Text_At(i);
            if (t->dc == dc && std::strstr(t->text, part))
                found = std::strstr(t->text, part);
        }
        return found;
    }

    std::string folder;
    Window_Handle window = nullptr;
};

TEST_F(Iteration_Page_Run, DisplayOnDrawsTheModelPageTitledWithTheLastMisfit)
{
    ASSERT_EQ(Run_Small_Survey(1), 0);
    Draw_Context* wdc = Get_Window_DC(window);
    ASSERT_NE(wdc, nullptr);
    Save_Image_File(wdc, "iteration_run_page.png", IMAGE_PNG);   // for a person to look at
    float rms = 0;
    const int iterations = Last_Misfit(&rms);
    ASSERT_GE(iterations, 1);
    // The page's misfit title, on the window and on its off-screen copy: the
    // last iteration with the misfit the results file holds for it.
    for (const Draw_Context* dc : {static_cast<const Draw_Context*>(wdc), static_cast<const Draw_Context*>(System_Info.Screen_DC)}) {
        // It ends the spacing line under the last panel.
        const std::string line = Last_Text(dc, "Unit Electrode Spacing");
        const size_t at = line.find("Iteration ");
        ASSERT_NE(at, std::string::npos) << line;
        int shown_iteration = 0;
        float shown = 0;
        char percent = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + at, "Iteration %d - RMS Error %f%c", &shown_iteration, &shown, &percent),
                  3)
            << line;
        EXPECT_EQ(shown_iteration, iterations);
        EXPECT_NEAR(shown, rms, 0.0051f) << line;
        EXPECT_EQ(percent, '%');
    }
    EXPECT_GT(Band_Pixels(wdc), 200);
    EXPECT_GT(Band_Pixels(System_Info.Screen_DC), 200);
    // The page's title is the survey's.
    const Recorded_Text* title = Find_Recorded_Text("Small survey", true);
    ASSERT_NE(title, nullptr);
    // The batch's closing line is not written over the page's title: it
    // goes to the status line.
    EXPECT_EQ(Find_Recorded_Text("Batch file inversion:", true), nullptr);
    bool reported = false;
    for (const std::string& l : Take_Report_Lines())
        reported |= l.rfind("Batch file inversion: 1 of 1 data files completed", 0) == 0;
    EXPECT_TRUE(reported);
}

TEST_F(Iteration_Page_Run, DisplayOffWritesOnlyTextLines)
{
    ASSERT_EQ(Run_Small_Survey(0), 0);
    Draw_Context* wdc = Get_Window_DC(window);
    ASSERT_NE(wdc, nullptr);
    float rms = 0;
    const int iterations = Last_Misfit(&rms);
    ASSERT_GE(iterations, 1);
    // The last iteration's line, on the window and on its off-screen copy.
    for (const Draw_Context* dc : {static_cast<const Draw_Context*>(wdc), static_cast<const Draw_Context*>(System_Info.Screen_DC)}) {
        const std::string line = Last_Text(dc, "Iteration ");
        int shown_iteration = 0;
        float shown = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "Iteration %d, RMS error %f", &shown_iteration, &shown), 2) << line;
        EXPECT_EQ(shown_iteration, iterations);
        EXPECT_NEAR(shown, rms, 0.0051f) << line;
    }
    // No page: no misfit title and no colour bands.
    EXPECT_EQ(Find_Recorded_Text(" - RMS Error ", true), nullptr);
    EXPECT_EQ(Band_Pixels(wdc), 0);
    EXPECT_EQ(Band_Pixels(System_Info.Screen_DC), 0);
}

// An IP run with the model drawn after every iteration: the IP model's page
// follows the resistivity page of each iteration, titled " - IP model" and
// carrying the IP misfit of the run's last iteration as the results file
// holds it; with the display off no page is drawn.
TEST_F(Iteration_Page_Run, IPModelPageIsDrawnAfterEveryIteration)
{
    for (int complex : {0, 1}) {
        SCOPED_TRACE(complex ? "complex resistivity model" : "sequential method");
        Record_Texts(false);
        ASSERT_EQ(Run_Small_IP_Survey(1, complex), 0);
        for (const Recorded_Box& b : Recorded_Boxes())
            if (b.title != "Temporary Message")
                ADD_FAILURE() << b.title << ": " << b.text;
        Draw_Context* wdc = Get_Window_DC(window);
        ASSERT_NE(wdc, nullptr);
        const int read = Read_Inversion_File(1, &System_Info, &Inversion_Model_2, &Survey_Data_2,
                                             (folder + "a.inv").c_str(), nullptr);
        ASSERT_EQ(read, 1);
        const Results_Display_Data* r = Results_Display(&Inversion_Model_2);
        ASSERT_GE(r->iterations_read, 1);
        ASSERT_NE(r->iteration_ip_misfit, nullptr);
        const float ip_misfit = r->iteration_ip_misfit[r->iterations_read - 1];
        int ip_pages = 0;
        for (int64_t i = 0; i < Recorded_Text_Count(); ++i) {
            const Recorded_Text* t = Recorded_Text_At(i);
            ip_pages += t->dc == wdc && std::strstr(t->text, "Small IP survey - IP model") ? 1 : 0;
        }
        EXPECT_GE(ip_pages, 2);
        // The window and its off-screen copy show an IP page with the last
        // iteration's IP misfit (the complex method draws the resistivity
        // page after it).
        for (const Draw_Context* dc :
             {static_cast<const Draw_Context*>(wdc), static_cast<const Draw_Context*>(System_Info.Screen_DC)}) {
            bool found = false;
            std::string lines;
            for (int64_t i = 0; i < Recorded_Text_Count(); ++i) {
                const Recorded_Text* t = Recorded_Text_At(i);
                const char* at = t->dc == dc ? std::strstr(t->text, "Iteration ") : nullptr;
                if (!at || !std::strstr(t->text, "Unit Electrode Spacing"))
                    continue;
                int shown_iteration = 0;
                float shown = 0;
                if (std::sscanf(at, "Iteration %d - RMS Error %f", &shown_iteration, &shown) == 2 &&
                    shown_iteration == r->iterations_read && std::fabs(shown - ip_misfit) < 0.0051f)
                    found = true;
                lines += std::string(at) + "\n";
            }
            EXPECT_TRUE(found) << "IP misfit " << ip_misfit << " not on the pages:\n" << lines;
        }
        EXPECT_GT(Band_Pixels(wdc), 200);
    }
    Record_Texts(false);
    ASSERT_EQ(Run_Small_IP_Survey(0, 0), 0);
    EXPECT_EQ(Find_Recorded_Text(" - IP model", true), nullptr);
}

}  // namespace
