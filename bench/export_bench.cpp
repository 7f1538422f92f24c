// Model export of growing regular models: the XYZ and the VTK file of 10^4,
// 10^5 and 10^6 cells (100 x 100 cells per layer, 1, 10 and 100 layers),
// with the time and the cells per second of each, and how the VTK time per
// cell grows from one size to the next (the point merge was quadratic).
// Each export runs on one thread; its row shows the threads, the wall seconds
// and the CPU use ((user + system) / wall), and the case's peak memory.
//
//     export_bench [cells ...]      (default 10000 100000 1000000; the XYZ
//                                    file of 10^6 cells takes ~0.4 GB of disk)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_common.h"
#include "export/export.h"
#include "platform/reporter.h"
#include "shell/export_settings.h"
#include "shell/system_info.h"

namespace {

bool Write_Floats(const std::string& path, const std::vector<float>& v)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(v.data(), sizeof(float), v.size(), f) == v.size();
    return std::fclose(f) == 0 && ok;
}

struct Timing {
    double xyz = 0, vtk = 0;
};

int Run(int64_t cells_wanted, const std::string& folder, Timing* t)
{
    const int cx = 100, cy = 100;
    const int layers = static_cast<int>(cells_wanted / (cx * cy)) > 0 ? static_cast<int>(cells_wanted / (cx * cy)) : 1;
    const int64_t cells = static_cast<int64_t>(cx) * cy * layers;
    std::vector<float> x(8 * cells), y(8 * cells), z(8 * cells), values(cells);
    std::vector<int32_t> nx(layers, cx), ny(layers, cy);
    int64_t b = 0;
    for (int k = 0; k < layers; ++k)
        for (int j = 0; j < cy; ++j)
            for (int i = 0; i < cx; ++i, ++b) {
                const float px[4] = {float(i), float(i), float(i + 1), float(i + 1)};
                const float py[4] = {float(j), float(j + 1), float(j + 1), float(j)};
                for (int q = 0; q < 4; ++q) {
                    x[8 * b + q] = x[8 * b + q + 4] = px[q];
                    y[8 * b + q] = y[8 * b + q + 4] = py[q];
                    z[8 * b + q] = 0.25f * k;
                    z[8 * b + q + 4] = 0.25f * (k + 1);
                }
                values[b] = 10.0f + static_cast<float>(b % 997);
            }
    const std::string rt2 = folder + "rt2file_x.bin", rm2 = folder + "rm2file_x.bin";
    if (!Write_Floats(rt2, values) || !Write_Floats(rm2, {100.0f}))
        return 1;
    System_Info_Record si;
    si.Batch_XYZ_Active = 1;   // no question, no box
    Export_Settings_Record settings;
    char name[1024];
    Model_Export_Call c;
    c.settings = &settings;
    c.system = &si;
    c.file_name = name;
    c.file_name_size = sizeof name;
    c.iterations = 1;
    c.iteration = 1;
    c.layers = layers;
    c.nx = cx + 1;
    c.ny = cy + 1;
    c.data_count = 1;
    c.cell_count = cells;
    c.unit_spacing = 2.0f;
    c.model_file = rt2.c_str();
    c.data_file = rm2.c_str();
    c.title = "Benchmark model";
    c.x_origin = 500000.0;   // map coordinates, as surveys have them
    c.y_origin = 6000000.0;
    c.layer_nx = nx.data();
    c.layer_ny = ny.data();
    c.corner_x = x.data();
    c.corner_y = y.data();
    c.corner_z = z.data();
    for (int format : {int(EXPORT_FORMAT_XYZ), int(EXPORT_FORMAT_VTK)}) {
        const std::string out = folder + (format == EXPORT_FORMAT_XYZ ? "model.xyz" : "model.vtk");
        std::snprintf(name, sizeof name, "%s", out.c_str());
        c.format = format;
        Start_Case_Peak_Memory();
        Stage_Clock clock;
        clock.threads = 1;
        const int ok = modelxyzc(&c);
        clock.Stop();
        const double s = clock.wall;
        unlink(out.c_str());
        if (ok != 1) {
            std::fprintf(stderr, "export of %lld cells failed\n", static_cast<long long>(cells));
            return 1;
        }
        (format == EXPORT_FORMAT_XYZ ? t->xyz : t->vtk) = s;
        char stage[48];
        std::printf("%-4s %9lld cells  %s  %12.0f cells/s  %9.1f MiB peak\n",
                    format == EXPORT_FORMAT_XYZ ? "XYZ" : "VTK", static_cast<long long>(cells),
                    Stage_Text(stage, sizeof stage, &clock), static_cast<double>(cells) / s, Peak_Memory_MiB());
        std::fflush(stdout);
    }
    unlink(rt2.c_str());
    unlink(rm2.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Set_Quiet_Boxes(true);
    std::vector<int64_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoll(argv[i]));
    if (sizes.empty())
        sizes = {10000, 100000, 1000000};
    char pattern[] = "/tmp/export_benchXXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const std::string folder = std::string(pattern) + "/";
    std::printf("format     cells  %s  cells per second  peak memory\n", STAGE_HEADER);
    std::vector<Timing> times(sizes.size());
    int rc = 0;
    for (size_t k = 0; k < sizes.size() && rc == 0; ++k)
        rc = Run(sizes[k], folder, &times[k]);
    rmdir(pattern);
    for (size_t k = 1; k < sizes.size() && rc == 0; ++k)
        std::printf("VTK time per cell, %lld to %lld cells: x %.2f\n", static_cast<long long>(sizes[k - 1]),
                    static_cast<long long>(sizes[k]),
                    (times[k].vtk / sizes[k]) / (times[k - 1].vtk / sizes[k - 1]));
    return rc;
}
