// The volume of investigation of a data set as a user makes it: the data
// file and its settings read, command 1931 with its dialog answered (the
// depth factor, optimised settings or not, the reference damping), the two
// results files read back with the program's reader and the index of every
// cell computed as the Display Window computes it (command 1455). Prints,
// layer by layer, the mean index (as computed and normalised by its largest
// value, the form the display shows first) under the middle of the survey
// and in the outer ring of cells, and the misfits of both runs.
//
//     voi_bench [data file] [settings file] [--depth F] [--optimize 0|1]
//               [--damping A] [--iterations N]
//
// The defaults are the bundled example (examples/survey3d.dat and .ivp),
// depth factor 8, optimised settings, the dialog's damping and iterations.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "display/display_analysis.h"
#include "examples/example_records.h"
#include "inversion/voi.h"
#include "platform/dialog.h"
#include "results/results_file.h"
#include "shell/graphics_settings.h"
#include "shell/settings_file.h"

namespace {

struct Run_Model {
    std::vector<float> rho;
    float reference = 0;  // log of the reference resistivity of the run
    std::vector<float> misfits;
};

// The last model, its reference and its misfits, by the program's reader.
int Read_Run(const std::string& path, Run_Model* out)
{
    Survey_Data* s = &Survey_Data_2;
    Inversion_Model* m = &Inversion_Model_2;
    if (Read_Inversion_File(1, &System_Info, m, s, path.c_str(), nullptr) != 1) {
        std::fprintf(stderr, "%s not read\n", path.c_str());
        return 1;
    }
    const Results_Display_Data* r = Results_Display(m);
    if (!r || r->iterations_read < 1)
        return 1;
    out->reference = r->reference_resistivity;
    out->misfits.assign(r->iteration_rms, r->iteration_rms + r->iterations_read);
    out->rho.assign(static_cast<size_t>(r->model_cells), 0.0f);
    FILE* f = std::fopen(System_Info.Rt2file_X_Path, "rb");
    const long offset = static_cast<long>((r->iterations_read - 1) * r->series * r->model_cells * 4);
    const bool ok = f && std::fseek(f, offset, SEEK_SET) == 0 &&
                    std::fread(out->rho.data(), sizeof(float), out->rho.size(), f) == out->rho.size();
    if (f)
        std::fclose(f);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string data = std::string(QUORVEL_SOURCE_DIR) + "/examples/survey3d.dat";
    std::string settings = std::string(QUORVEL_SOURCE_DIR) + "/examples/survey3d.ivp";
    const char* depth = "8";
    const char* damping = nullptr;
    const char* iterations = nullptr;
    int optimize = 1, positional = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--depth") == 0 && i + 1 < argc)
            depth = argv[++i];
        else if (std::strcmp(argv[i], "--optimize") == 0 && i + 1 < argc)
            optimize = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--damping") == 0 && i + 1 < argc)
            damping = argv[++i];
        else if (std::strcmp(argv[i], "--iterations") == 0 && i + 1 < argc)
            iterations = argv[++i];
        else if (positional == 0 && argv[i][0] != '-')
            data = argv[i], ++positional;
        else if (positional == 1 && argv[i][0] != '-')
            settings = argv[i], ++positional;
        else {
            std::fprintf(stderr, "usage: voi_bench [data file] [settings file] [--depth F] [--optimize 0|1] "
                                 "[--damping A] [--iterations N]\n");
            return 2;
        }
    }
    const std::string folder = example::Start_Example_Records();
    if (folder.empty())
        return 1;
    Set_Quiet_Boxes(true);
    // The data file and its settings beside each other in the private folder,
    // where the calculation writes its five files.
    const std::string local = folder + "survey.dat";
    std::filesystem::copy_file(data, local);
    Survey_Data* s = &Survey_Data_1;
    Inversion_Model* m = &Inversion_Model_1;
    int y = 0;
    if (Read_Data_File(nullptr, &System_Info, m, s, &y, local.c_str(), 1) != 1 ||
        Read_Inversion_Settings(m, 0, settings.c_str(), s, nullptr) != IVP_READ_OK) {
        std::fprintf(stderr, "%s or %s not read\n", data.c_str(), settings.c_str());
        example::Stop_Example_Records(folder);
        return 1;
    }
    Script_Dialog("DoiCalDiaBox", [&](Window_Handle d) {
        Type_Dlg_Item_Text(d, 1924, depth);
        if (damping)
            Type_Dlg_Item_Text(d, 1917, damping);
        if (iterations)
            Type_Dlg_Item_Text(d, 1927, iterations);
        Press_Dlg_Button(d, optimize ? 1906 : 1905);
        Press_Dlg_Button(d, ID_OK);
    });
    int state = 0;
    const int completed = Calculate_VOI(&state, &System_Info, &Graphics_Settings, s, m, nullptr);
    const Voi_File_Names names = Voi_Names(local.c_str());
    Run_Model runs[2];
    if (completed != 2 || Read_Run(names.results_1, &runs[0]) != 0 || Read_Run(names.results_2, &runs[1]) != 0 ||
        runs[0].rho.size() != runs[1].rho.size()) {
        std::fprintf(stderr, "the two runs did not complete (%d)\n", completed);
        example::Stop_Example_Records(folder);
        return 1;
    }
    // The cells of the second read (both runs have the same grid).
    const Inversion_Model* mr = &Inversion_Model_2;
    const Survey_Data* sr = &Survey_Data_2;
    const int64_t cells = static_cast<int64_t>(runs[0].rho.size());
    std::vector<float> smoothed(cells), index(cells), normalised(cells), smoothed_normalised(cells);
    VOI_Request voi;
    voi.first = runs[0].rho.data();
    voi.second = runs[1].rho.data();
    voi.cells = cells;
    voi.nx = sr->ngridx;
    voi.ny = sr->ngridy;
    voi.ref1 = runs[0].reference;
    voi.ref2 = runs[1].reference;
    voi.smoothed = smoothed.data();
    voi.index = index.data();
    voi.normalised = normalised.data();
    voi.smoothed_normalised = smoothed_normalised.data();
    Compute_VOI_Values(&voi);
    std::printf("Volume of investigation: depth factor %s, optimised settings %s, reference resistivities %.2f "
                "and %.2f ohm.m\n",
                depth, optimize ? "yes" : "no", std::exp(static_cast<double>(runs[0].reference)),
                std::exp(static_cast<double>(runs[1].reference)));
    for (int r = 0; r < 2; ++r) {
        std::printf("run %d misfits (%%):", r + 1);
        for (float v : runs[r].misfits)
            std::printf(" %.2f", static_cast<double>(v));
        std::printf("\n");
    }
    const int nx = sr->ngridx - 1, ny = sr->ngridy - 1, per_layer = nx * ny;
    std::printf("%5s %16s | %10s %10s | %10s %10s | %9s %9s\n", "layer", "depth (m)", "index mid", "index ring",
                "norm mid", "norm ring", "rho1 mid", "rho2 mid");
    for (int64_t base = 0, layer = 1; base + per_layer <= cells; base += per_layer, ++layer) {
        double sum[2][2] = {{0, 0}, {0, 0}}, lr[2] = {0, 0};
        int count[2] = {0, 0};
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                const int64_t c = base + j * nx + i;
                // The outer ring: the cells at the sides of the survey; the
                // middle: the cells at least a quarter of the grid inside.
                const bool ring = i == 0 || j == 0 || i == nx - 1 || j == ny - 1;
                const bool mid = i >= nx / 4 && i < nx - nx / 4 && j >= ny / 4 && j < ny - ny / 4;
                if (!ring && !mid)
                    continue;
                const int k = ring ? 1 : 0;
                sum[k][0] += index[c];
                sum[k][1] += normalised[c];
                if (k == 0)
                    lr[0] += std::log(runs[0].rho[c]), lr[1] += std::log(runs[1].rho[c]);
                ++count[k];
            }
        const float* bz = mr->block_corner_z + 8 * base;
        std::printf("%5lld %7.2f - %6.2f | %10.3f %10.3f | %10.3f %10.3f | %9.1f %9.1f\n",
                    static_cast<long long>(layer), bz[0] * sr->spxx, bz[4] * sr->spxx, sum[0][0] / count[0],
                    sum[1][0] / count[1], sum[0][1] / count[0], sum[1][1] / count[1], std::exp(lr[0] / count[0]),
                    std::exp(lr[1] / count[0]));
    }
    // The reference damping of the dialog and of the runs (from the settings
    // file of the first run; read last, as it changes the read records).
    const float dialog_damping = m->reference_damping;
    const float run_damping = Read_Inversion_Settings(&Inversion_Model_2, 0, names.settings_1.c_str(), s, nullptr) ==
                                      IVP_READ_OK
                                  ? Inversion_Model_2.reference_damping
                                  : -1.0f;
    std::printf("reference damping %.3f in the dialog, %.3f in the runs\n", static_cast<double>(dialog_damping),
                static_cast<double>(run_damping));
    example::Stop_Example_Records(folder);
    return 0;
}
