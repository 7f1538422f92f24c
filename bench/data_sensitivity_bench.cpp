// The sums of the data sensitivity display (command 2030) on the bundled
// example (2304 data on a 12 x 12 grid: 45 x 45 = 2025 points a level), ten
// levels of constant spacing, with one thread and with all threads: the
// threads, wall seconds and CPU use ((user + system) / wall) of the ten
// levels and the seconds a level, the peak memory of each case, and the
// speed-up.
//
//     QT_QPA_PLATFORM=offscreen data_sensitivity_bench [data file, default the bundled example]
#include <omp.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_common.h"
#include "datafile/datafile.h"
#include "display/display_analysis.h"
#include "platform/qt/qt_platform.h"
#include "platform/reporter.h"
#include "shell/inversion_model.h"
#include "app/startup.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

int main(int argc, char** argv)
{
    const std::string data = argc > 1 ? argv[1] : std::string(QUORVEL_SOURCE_DIR) + "/examples/survey3d.dat";
    Start_Qt_Platform(argc, argv);
    Set_Quiet_Boxes(true);
    const std::string folder = Start_Bench_Records("data_sensitivity_bench");
    if (folder.empty())
        return 1;
    Data_Read_Wait_Ms = 0;
    Survey_Data* s = &Survey_Data_1;
    Inversion_Model* m = &Inversion_Model_1;
    if (Allocate_Bench_Records() != 0)
        return 1;
    int y = 0;
    if (Read_Data_File(nullptr, &System_Info, m, s, &y, data.c_str(), 1) != 1) {
        std::fprintf(stderr, "%s not read\n", data.c_str());
        return 1;
    }
    Sensitivity_Point_Grid g;
    if (Build_Sensitivity_Point_Grid(s, m, 0, 10, 0.25f, 0.25f, &g) != 0)
        return 1;
    const int64_t per_level = g.columns * g.rows;
    std::printf("Data sensitivity sums: %d data, %lld points a level, %d levels\n", s->num_data,
                static_cast<long long>(per_level), g.levels);
    std::vector<float> values(static_cast<size_t>(per_level * g.levels));
    const int threads = omp_get_max_threads();
    double seconds[2] = {0, 0};
    Print_Stage_Header("sums of every level");
    for (int run = 0; run < 2; ++run) {
        omp_set_num_threads(run == 0 ? 1 : threads);
        Start_Case_Peak_Memory();
        Stage_Clock clock;
        for (int k = 0; k < g.levels; ++k)
            Compute_Sensitivity_Level(s, &g, k, values.data() + k * per_level);
        clock.Stop();
        seconds[run] = clock.wall / g.levels;
        char name[48], rest[48];
        std::snprintf(name, sizeof name, "%d thread%s", clock.threads, clock.threads == 1 ? "" : "s");
        std::snprintf(rest, sizeof rest, "%.4f s a level", seconds[run]);
        Print_Stage_Line(name, &clock, rest);
        Print_Case_Peak(name);
    }
    std::printf("speed-up %.2f on %d threads (%.2f of the thread count)\n", seconds[0] / seconds[1], threads,
                seconds[0] / seconds[1] / threads);
    Release_Bench_Records(folder);
    return 0;
}
