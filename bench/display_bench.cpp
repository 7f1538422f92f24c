// The Display Window on the results file of the inversion benchmark's
// survey (dipole-dipole, a = 1, n = 1 .. 6 along every x grid line of a
// 30 x 30 grid of electrodes one metre apart), written with 5 iterations:
// command 1110 (the read of the file and the plotting positions of the data)
// and command 1120 (the first page of 6 layers), drawn by the Qt back end on
// its offscreen platform. Prints the threads, wall seconds and CPU use
// ((user + system) / wall) of the read, of the plotting positions and of the
// first page, and the peak resident memory of the case (from the opened
// Display Window on).
//
//     QT_QPA_PLATFORM=offscreen display_bench [grid lines, default 30]
//
// The page is saved as display_bench.png in the working folder.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/startup.h"
#include "bench_common.h"
#include "datafile/datafile.h"
#include "display/display_window.h"
#include "grid/model_layers.h"
#include "platform/dialog.h"
#include "platform/draw.h"
#include "platform/qt/qt_platform.h"
#include "platform/reporter.h"
#include "results/plot_positions.h"
#include "results/results_file.h"
#include "settings/read_command.h"
#include "shell/export_settings.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// The inversion benchmark's survey as a dipole-dipole data file (one
// arrangement, so that the data have plotting positions).
std::string Data_File(int grid)
{
    std::string body;
    int count = 0;
    char line[200];
    for (const Test_Datum& d : Line_Data(grid, 0)) {
        // C2 is at (i, j), P1 n spacings beyond C1.
        const int i = d.c2[0], j = d.c2[1], n = d.p1[0] - d.c1[0];
        std::snprintf(line, sizeof line, " %.2f\n", 100.0 + 5.0 * std::sin(0.1 * (i + j + n)));
        body += Electrode_Text(d) + line;
        ++count;
    }
    std::snprintf(line, sizeof line, "Display benchmark\n%d,%d\n1.0,1.0\n3\n%d\n", grid, grid, count);
    return line + body + "0\n0\n0\n0\n0\n";
}

}  // namespace

int main(int argc, char** argv)
{
    const int grid = argc > 1 ? std::atoi(argv[1]) : 30;
    Start_Qt_Platform(argc, argv);
    Set_Quiet_Boxes(true);
    const std::string folder = Start_Bench_Records("display_bench");
    if (folder.empty())
        return 1;
    Register_Program_Classes();
    Data_Read_Wait_Ms = 0;
    if (Allocate_Bench_Records() != 0)
        return 1;
    Build_Buffer_File_Names(&Inversion_Model_1, System_Info.Buffer_Folder);

    // The results file: the benchmark's survey, its model layers, 5 iterations.
    Survey_Data* s = &Survey_Data_1;
    Inversion_Model* m = &Inversion_Model_1;
    const std::string data_path = folder + "bench.dat";
    std::ofstream(data_path) << Data_File(grid);
    int y = 0;
    if (Read_Data_File(nullptr, &System_Info, m, s, &y, data_path.c_str(), 1) != 1) {
        std::fprintf(stderr, "data file not read\n");
        return 1;
    }
    Set_Inversion_Settings_From_Data(&System_Info, s, m, &y, nullptr);
    // Six levels of cells.
    const float depths[7] = {0.0f, 0.5f, 1.1f, 1.8f, 2.6f, 3.5f, 4.6f};
    for (int k = 0; k < 7; ++k)
        m->layer_depth[k] = depths[k];
    m->nlevels = 6;
    int cells = 0;
    Block_Corners_Request corners;
    Set_Model_Corners_Request(s, m, 6, 0, &corners);
    m->nlayers = Set_Model_Block_Corners(s, &cells, &corners);
    m->nmodel_blocks = m->nparams = cells;
    const std::string results = folder + "bench.inv";
    std::vector<float> model(static_cast<size_t>(m->nmodel_blocks) + 1), calc(static_cast<size_t>(s->num_data) + 1);
    for (int it = 0; it <= 5; ++it) {
        for (int c = 0; c < m->nmodel_blocks; ++c)
            model[c] = 100.0f * std::exp(0.3f * std::sin(0.05f * c * (it + 1)));
        for (int i = 0; i < s->num_data; ++i)
            calc[i] = s->app_res[i] * (1.0f + 0.01f / (it + 1));
        Results_Step step;
        step.iteration = it;
        step.rms = 0.05f / (it + 1);
        step.model = model.data();
        step.calculated = calc.data();
        float misfit = 0;
        if (Save_Model_Data(s, m, &step, results.c_str(), &misfit) != 0) {
            std::fprintf(stderr, "results file not written\n");
            return 1;
        }
    }
    std::printf("Display Window on a %d x %d grid: %d data, %d model cells, %d levels\n", grid, grid, s->num_data,
                m->nmodel_blocks, m->nlevels);

    Show_Display_Window(&Program_State, &Graphics_Settings, &Inversion_Model_1, nullptr);
    Window_Handle w = Display_Window_Handle();
    if (!w)
        return 1;
    Update_Window(w);
    Start_Case_Peak_Memory();

    // Command 1110 in its two parts: the read and the plotting positions.
    // The positions and the drawing run on one thread.
    Stage_Clock read_clock;
    System_Info.Reading_Results_Flag = 1;
    const int read = Read_Inversion_File(1, &System_Info, &Inversion_Model_2, &Survey_Data_2, results.c_str(), w);
    System_Info.Reading_Results_Flag = 0;
    read_clock.Stop();
    Stage_Clock position_clock;
    position_clock.threads = 1;
    Compute_Data_Plot_Positions(&Survey_Data_2, Results_Display(&Inversion_Model_2), Display_Window_Data.line_tables,
                                System_Info.Sortfile_X_Path, System_Info.Sortfile_Y_Path);
    position_clock.Stop();
    const Plot_Line_Tables* tables = Display_Window_Data.line_tables;
    if (read != 1) {
        std::fprintf(stderr, "results file not read\n");
        return 1;
    }
    // The state 1110 leaves, then command 1120: 6 layers, logarithmic contours.
    Display_Window_Data.results_loaded = 1;
    Export_Settings.selected_iteration = Results_Display(&Inversion_Model_2)->iterations_read;
    Set_Section_Counts(&Survey_Data_2, &Inversion_Model_2, &Display_Window_Data);
    Script_Dialog("DisplayIterBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 734);
        Type_Dlg_Item_Text(d, 733, "6");
        Press_Dlg_Button(d, ID_OK);
    });
    Script_Dialog("ContourChoiceBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
    Script_Dialog("PlaneNoBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
    Stage_Clock page_clock;
    page_clock.threads = 1;
    Send_Message(w, MSG_COMMAND, Make_Param(1120, 0), 0);
    page_clock.Stop();
    Save_Image_File(System_Info.Screen_DC, "display_bench.png", IMAGE_PNG);

    Print_Stage_Header("stage");
    Print_Stage_Line("read (1110)", &read_clock);
    char lines[64];
    std::snprintf(lines, sizeof lines, "%d lines along x, %d along y", tables->along_x.lines, tables->along_y.lines);
    Print_Stage_Line("plotting positions", &position_clock, lines);
    Print_Stage_Line("first page (1120)", &page_clock);
    Print_Case_Peak("read and first page");

    Destroy_Window(w);
    Release_VOI_Model_Record();
    Release_Bench_Records(folder);
    return 0;
}
