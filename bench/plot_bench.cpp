// Drawing speed of the model and pseudosection pages, rasterised by the Qt
// back end on its offscreen platform: the milliseconds per page of a
// 60 x 60 x 12 model drawn contoured and as blocks, and of a pseudosection
// page of 6 lines with 3,000 points in all. Each page kind is a case: its
// stage line gives the threads (the drawing runs on one), the wall seconds of
// all its pages and the CPU use ((user + system) / wall), then the case's
// peak memory.
//
//     QT_QPA_PLATFORM=offscreen plot_bench [pages] [cells a side] [layers]
//                                (default 3 pages of each, 60 cells, 12 layers)
//
// Each page is saved as plot_bench_*.png in the working folder.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_common.h"
#include "datafile/datafile.h"
#include "grid/model_layers.h"
#include "platform/dialog.h"
#include "platform/draw.h"
#include "platform/qt/qt_platform.h"
#include "platform/reporter.h"
#include "plot/contour_values.h"
#include "plot/pseudosection_display.h"
#include "plot/section_display.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "app/startup.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// A data file of n x n electrodes (n >= 18) at unit spacing with Wenner data
// of spacings 1 to 3 along the first row (the page only needs the grid).
bool Write_Grid_Survey(const std::string& path, int n)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    std::fprintf(f, "Bench grid\n%d,%d\n1.0,1.0\n1\n%d\n", n, n, 3 * n - 18);
    for (int a = 1; a <= 3; ++a)
        for (int i = 0; i + 3 * a < n; ++i)
            std::fprintf(f, "%d.0,0.0  %d.0,0.0  %d.0,0.0  %d.0,0.0  %.2f\n", i, i + 3 * a, i + a, i + 2 * a,
                         100.0 + i);
    std::fprintf(f, "0\n0\n0\n0\n0\n");
    return std::fclose(f) == 0;
}

// The stage line of a case of `pages` pages with the milliseconds a page,
// and the case's peak memory.
void Print_Page_Case(const char* name, const Stage_Clock* clock, int pages, const char* note)
{
    char rest[96];
    std::snprintf(rest, sizeof rest, "%.1f ms per page%s", 1000.0 * clock->wall / pages, note);
    Print_Stage_Line(name, clock, rest);
    Print_Case_Peak(name);
}

}  // namespace

int main(int argc, char** argv)
{
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int side = argc > 2 ? std::min(60, std::max(17, std::atoi(argv[2]))) : 60;
    Start_Qt_Platform(0, nullptr);
    Set_Quiet_Boxes(true);
    Start_Box_Recording();
    char folder[] = "/tmp/plot_bench_XXXXXX";
    if (!mkdtemp(folder)) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const std::string base = std::string(folder) + "/";
    System_Start_Options options;
    options.buffer_candidates = {base};
    options.ini_path = base + "quorvel.ini";
    if (Build_Shared_Records(&options) != 0) {
        std::fprintf(stderr, "the shared records could not be built\n");
        return 1;
    }
    System_Info_Record& si = System_Info;
    si.Max_Data_Points = 5000;
    si.Max_Electrode_Positions = 4000;
    si.Max_Model_Cells = 90000;
    si.Max_Model_Layers = 40;
    si.Max_Mesh_Plane_Nodes = 200000;
    si.Max_Time_Series = 12;
    si.Max_Point_Electrodes = 16;
    si.Max_Long_Electrodes = 8;
    si.Max_Boreholes = 4;
    si.Max_Borehole_Electrodes = 64;
    si.Max_Boundary_Points = 200;
    Survey_Alloc_Failure failure;
    Survey_Data* s = &Survey_Data_1;
    Inversion_Model* m = &Inversion_Model_1;
    if (Allocate_Data_Arrays(s, &si, &failure) != 0 || Allocate_Model_Arrays(m, &si) != 0) {
        std::fprintf(stderr, "out of memory\n");
        return 1;
    }
    const std::string data = base + "grid.dat";
    int y = 0;
    if (!Write_Grid_Survey(data, side + 1) || Read_Data_File(nullptr, &si, m, s, &y, data.c_str(), 1) != 1) {
        std::fprintf(stderr, "the grid survey could not be read\n");
        for (const Recorded_Box& b : Recorded_Boxes())
            std::fprintf(stderr, "%s: %s\n", b.title.c_str(), b.text.c_str());
        return 1;
    }
    const int levels = argc > 3 ? std::min(30, std::max(1, std::atoi(argv[3]))) : 12;
    for (int k = 0; k <= levels; ++k)
        m->layer_depth[k] = 0.35f * static_cast<float>(std::pow(1.15, k) - 1) / 0.15f;
    int written = 0;
    Block_Corners_Request corners;
    Set_Model_Corners_Request(s, m, levels, 0, &corners);
    m->nlayers = Set_Model_Block_Corners(s, &written, &corners);
    m->nmodel_blocks = written;
    m->nparams = written;
    m->nblocks = static_cast<int64_t>(s->ngridx - 1) * (s->ngridy - 1);
    std::printf("model: %lld cells (%d x %d x %d)\n", static_cast<long long>(written), s->ngridx - 1, s->ngridy - 1,
                m->nlayers);
    Print_Stage_Header("page (all pages of the case)");

    // A smooth field with a conductive block, as an inverted model looks.
    std::vector<float> values(static_cast<size_t>(written));
    for (int64_t c = 0; c < written; ++c) {
        const int64_t layer_cells = static_cast<int64_t>(side) * side;
        const double i = static_cast<double>(c % layer_cells % side), j = static_cast<double>(c % layer_cells / side);
        values[static_cast<size_t>(c)] =
            static_cast<float>(100.0 * std::exp(0.8 * std::sin(0.11 * i) * std::cos(0.07 * j + 0.3 * static_cast<double>(c / layer_cells))));
    }
    Graphics_Settings_Record& gs = Graphics_Settings;
    float contours[32];
    float maximum = 0;
    const float minimum = Data_Range(written, values.data(), &maximum);
    Set_Contour_Values(&gs, 16, contours, 2, maximum, minimum, nullptr);
    Draw_Context* dc = Create_Image_Context(1280, 960);
    if (!dc) {
        std::fprintf(stderr, "out of memory\n");
        return 1;
    }
    for (int blocks = 0; blocks <= 1; ++blocks) {
        float scale = 50;
        Model_Sections_Request rq;
        rq.direct_values = 1;
        rq.cell_values = values.data();
        rq.keep_contours = 1;
        rq.contours = contours;
        rq.scale = &scale;
        rq.title = "Bench model";
        rq.misfit = 0.0325f;
        rq.iteration = 5;
        rq.max_sections = 12;
        rq.sections_per_row = 4;
        rq.show_blocks = blocks;
        int failed = 0;
        Start_Case_Peak_Memory();
        Stage_Clock clock;
        clock.threads = 1;
        for (int p = 0; p < pages; ++p) {
            Fill_Image(dc, Rgb(255, 255, 255));
            failed |= Display_Model_Sections(&rq, &gs, &Display_Window_Data, &si, s, m, dc, nullptr);
        }
        clock.Stop();
        Save_Image_File(dc, (std::string("plot_bench_") + (blocks ? "blocks" : "contoured") + ".png").c_str(),
                        IMAGE_PNG);
        const char* name = blocks ? "model page, blocks" : "model page, contoured";
        Print_Page_Case(name, &clock, pages, failed ? " (a page failed)" : "");
    }

    // Six dipole-dipole lines along x over grid 0..60, each of 10 levels of
    // 55 down to 46 points (505 points a line, 3,030 in all).
    std::vector<float> grid, mid, depth, measured, positions;
    std::vector<int32_t> points, line_levels, forward, reverse, counts;
    for (int i = 0; i <= 60; ++i)
        grid.push_back(static_cast<float>(i));
    for (int line = 0; line < 6; ++line) {
        int n = 0;
        for (int l = 0; l < 10; ++l) {
            const int c = 55 - l;
            counts.push_back(c);
            for (int i = 0; i < c; ++i) {
                mid.push_back(1.5f + 0.5f * static_cast<float>(l) + static_cast<float>(i));
                depth.push_back(0.4f + 0.7f * static_cast<float>(l));
                measured.push_back(static_cast<float>(100.0 * std::exp(0.5 * std::sin(0.2 * i + line) + 0.1 * l)));
            }
            n += c;
        }
        points.push_back(n);
        line_levels.push_back(10);
        forward.push_back(10);
        reverse.push_back(0);
        positions.push_back(static_cast<float>(line));
    }
    Pseudosection_Lines pr;
    pr.grid_x = grid.data();
    pr.ngridx = 61;
    pr.grid_y = grid.data();
    pr.ngridy = 61;
    pr.array_code = 5;
    pr.unit_spacing = 1.0f;
    pr.line_count = 6;
    pr.panel_count = 6;
    pr.points = points.data();
    pr.levels = line_levels.data();
    pr.forward_levels = forward.data();
    pr.reverse_points = reverse.data();
    pr.line_positions = positions.data();
    pr.total_points = static_cast<int64_t>(mid.size());
    pr.midpoints = mid.data();
    pr.depths = depth.data();
    pr.measured = measured.data();
    pr.total_levels = static_cast<int64_t>(counts.size());
    pr.level_counts = counts.data();
    // Each page opens the contour choice (answered OK at once), as for the user.
    int drawn = 1;
    Start_Case_Peak_Memory();
    Stage_Clock clock;
    clock.threads = 1;
    for (int p = 0; p < pages; ++p) {
        Script_Dialog("ContourChoiceBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
        drawn = std::min(drawn, Display_Pseudosection_Lines(&gs, &si, &pr, dc, nullptr));
    }
    clock.Stop();
    Save_Image_File(dc, "plot_bench_pseudosection.png", IMAGE_PNG);
    std::printf("pseudosection: 6 lines, %lld points\n", static_cast<long long>(mid.size()));
    Print_Page_Case("pseudosection page", &clock, pages, drawn > 0 ? "" : " (nothing drawn)");

    Delete_Image_Context(dc);
    Clear_Dialog_Scripts();
    Free_Model_Arrays(m);
    Free_Data_Arrays(s);
    Release_Shared_Records();
    (void)std::system((std::string("rm -rf '") + folder + "'").c_str());
    return 0;
}
