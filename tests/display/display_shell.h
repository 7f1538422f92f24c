// The program's shell for the Display Window tests: the Qt back end on its
// offscreen platform, the shared records with small limits in a folder of
// the test's own, the window classes, and helpers that act as the user.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "display/display_window.h"
#include "forward/forward_model.h"
#include "inversion/batch_inversion.h"
#include "platform/dialog.h"
#include "platform/draw.h"
#include "platform/files.h"
#include "platform/qt/qt_platform.h"
#include "platform/reporter.h"
#include "results/results_file.h"
#include "shell/export_settings.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "app/main_window.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/text_parser.h"
#include "small_survey_records.h"

namespace display_test {

const std::string start_folder = std::filesystem::current_path().string();

inline std::string Make_Temp_Folder(const char* stem)
{
    std::string pattern = std::string("/tmp/") + stem + "XXXXXX";
    std::vector<char> p(pattern.begin(), pattern.end());
    p.push_back('\0');
    return mkdtemp(p.data()) ? std::string(p.data()) + "/" : std::string();
}

inline std::string File_Text_Of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void Drain()
{
    Message m;
    while (Peek_Message(&m))
        if (m.message != MSG_QUIT)
            Dispatch_Message(&m);
}

inline int Count_Boxes(const char* text_part, const char* title = nullptr)
{
    int n = 0;
    for (const Recorded_Box& b : Recorded_Boxes())
        if (b.text.find(text_part) != std::string::npos && (!title || b.title == title))
            ++n;
    return n;
}


class Display_Shell : public ::testing::Test {
protected:
    static inline std::string folder;

    static void Start_Shell(const char* stem)
    {
        Start_Qt_Platform(0, nullptr);
        Set_Quiet_Boxes(true);
        folder = Make_Temp_Folder(stem);
        ASSERT_FALSE(folder.empty());
        ASSERT_EQ(Build_Small_Survey_Records(folder), 0);
        Register_Program_Classes();
        Survey_Alloc_Failure failure;
        ASSERT_EQ(Allocate_Data_Arrays(&Survey_Data_1, &System_Info, &failure), 0);
        ASSERT_EQ(Allocate_Model_Arrays(&Inversion_Model_1, &System_Info), 0);
        Build_Buffer_File_Names(&Inversion_Model_1, System_Info.Buffer_Folder);
        Batch_Wait_Ms = 0;
        Data_Read_Wait_Ms = 0;
        Forward_Check_Wait_Ms = 0;
        System_Info.Show_Last_Results = 0;
    }

    // The bundled example, as its batch list names it, inverted by a batch
    // list of one entry into the folder's "example.inv" (results).
    static void Invert_Example(std::string* results)
    {
        const std::string examples = std::string(QUORVEL_SOURCE_DIR) + "/examples/";
        Text_Buffer list;
        ASSERT_EQ(Read_Text_File((examples + "survey3d.bth").c_str(), &list), 0);
        Batch_List_Head head;
        Parse_Batch_List_Head(list.bytes.data(), list.length, &head);
        Batch_Entry entry;
        int64_t cursor = head.cursor;
        ASSERT_EQ(Read_Batch_Entry(list.bytes.data(), list.length, &cursor, 1, examples.c_str(), &entry), 0);
        *results = folder + "example.inv";
        FILE* f = std::fopen((folder + "list.bth").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "1\nIN\nS\n0\nExample\n%s\n%s\n%s\n", entry.data_file, results->c_str(), entry.settings_file);
        std::fclose(f);
        Batch_Summary summary;
        Start_Box_Recording();
        ASSERT_EQ(Run_Batch_List(&System_Info, &Graphics_Settings, &Survey_Data_1, &Inversion_Model_1,
                                 (folder + "list.bth").c_str(), nullptr, &summary),
                  BATCH_ALL_COMPLETED);
        System_Info.Show_Last_Results = 0;
    }

    static void TearDownTestSuite()
    {
        if (Window_Handle w = Display_Window_Handle())
            Destroy_Window(w);
        Release_Forward_Model_Data(&Inversion_Model_1);
        Delete_All_Buffer_Files(&Inversion_Model_1);
        Free_Model_Arrays(&Inversion_Model_1);
        Free_Data_Arrays(&Survey_Data_1);
        Release_VOI_Model_Record();
        Release_Shared_Records();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void SetUp() override
    {
        Start_Box_Recording();
        Clear_Dialog_Scripts();
    }
    void TearDown() override
    {
        Clear_Dialog_Scripts();
        if (Window_Handle w = Display_Window_Handle())
            Destroy_Window(w);
        Drain();
    }

    Window_Handle Open()
    {
        Show_Display_Window(&Program_State, &Graphics_Settings, &Inversion_Model_1, nullptr);
        Window_Handle w = Display_Window_Handle();
        if (w)
            Update_Window(w);   // the first paint
        return w;
    }
    void Command(Window_Handle w, int id) { Send_Message(w, MSG_COMMAND, Make_Param(id, 0), 0); }
    void Key(Window_Handle w, int key) { Send_Message(w, MSG_KEYDOWN, key, 0); }
    // The model display: the iteration dialog with the given orientation and
    // direction, then logarithmic contours.
    // The first section is asked when not all fit: 4 starts the vertical
    // sections at the conductive block and ends them past the resistive one.
    void Show_Model(Window_Handle w, int orientation, int direction, const char* sections = "6")
    {
        Script_Dialog("DisplayIterBox", [=](Window_Handle d) {
            Press_Dlg_Button(d, orientation);
            Press_Dlg_Button(d, direction);
            Type_Dlg_Item_Text(d, 733, sections);
            Press_Dlg_Button(d, ID_OK);
        });
        Script_Dialog("ContourChoiceBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
        Script_Dialog("PlaneNoBox", [=](Window_Handle d) {
            Type_Dlg_Item_Text(d, 742, orientation == 735 ? "4" : "1");
            Press_Dlg_Button(d, ID_OK);
        });
        Command(w, 1120);
        Clear_Dialog_Scripts();
    }
    void Save_Picture(const char* name)
    {
        Save_Image_File(System_Info.Screen_DC, (start_folder + "/display_window_" + name + ".png").c_str(),
                        IMAGE_PNG);
    }
    // The contour band that a value falls in.
    int Band_Of(float value) const
    {
        const float* c = Display_Section_Contours();
        int b = 0;
        while (b < Graphics_Settings.contour_count && c[b] < value)
            ++b;
        return b;
    }
    // The bands drawn in the sections: rows of the colour bar, which shows
    // every band side by side, are left out.
    std::set<int> Bands_Drawn() const
    {
        std::set<int> found;
        const Draw_Context* dc = System_Info.Screen_DC;
        for (int y = 0; y < Image_Height(dc); ++y) {
            std::set<int> row;
            for (int x = 0; x < Image_Width(dc); ++x) {
                const Colour c = Get_Pixel(dc, x, y);
                if (c == Rgb(255, 255, 255))
                    continue;
                for (int b = 0; b <= Graphics_Settings.contour_count; ++b)
                    if (c == Graphics_Settings.colours[b])
                        row.insert(b);
            }
            if (row.size() < 8)
                found.insert(row.begin(), row.end());
        }
        return found;
    }
};

}  // namespace display_test
