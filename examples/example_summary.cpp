// Reads an inversion results file with the program's results reader and
// prints its misfits, iteration by iteration; for the bundled example it also
// tells how well the last model shows the two blocks.
//
//   example_summary <results file> [--check] [--dump <text file>]
//
// With --dump the last model is also written to the text file, one cell a
// line: x, y and z of its centre (metres, depth positive downwards) and its
// resistivity, after a first line with the iterations and the last misfit.
//
// With --check the result is 1 unless the last misfit lies within 0.7 to 1.6
// times the example's noise level (3 %) and both blocks were found where they
// were put (example_survey.h).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "examples/example_records.h"
#include "examples/example_survey.h"
#include "results/results_file.h"

namespace {

int Summarise(const char* path, bool check, const char* dump)
{
    Survey_Data* s = &Survey_Data_2;
    Inversion_Model* m = &Inversion_Model_2;
    if (Read_Inversion_File(1, &System_Info, m, s, path, nullptr) != 1) {
        std::fprintf(stderr, "The results file %s could not be read.\n", path);
        return 1;
    }
    const Results_Display_Data* r = Results_Display(m);
    if (!r || r->iterations_read < 1) {
        std::fprintf(stderr, "The results file %s holds no iteration.\n", path);
        return 1;
    }
    std::printf("Results file: %s\n", path);
    std::printf("  starting model   RMS misfit %7.2f %%\n", 100.0 * r->initial_rms);
    for (int j = 1; j <= r->iterations_read; ++j)
        std::printf("  iteration %2d     %s %7.2f %%\n", j, r->absolute_error ? "abs. misfit" : "RMS misfit ",
                    static_cast<double>(r->iteration_rms[j - 1]));
    const double last = r->iteration_rms[r->iterations_read - 1];

    // The last model from the display buffer file the reader wrote.
    const int64_t cells = r->model_cells;
    std::vector<float> rho(static_cast<size_t>(cells), 0.0f);
    FILE* f = std::fopen(System_Info.Rt2file_X_Path, "rb");
    bool ok = f != nullptr;
    if (f) {
        const long offset = static_cast<long>((r->iterations_read - 1) * r->series * cells * 4);
        ok = std::fseek(f, offset, SEEK_SET) == 0 &&
             std::fread(rho.data(), sizeof(float), rho.size(), f) == rho.size();
        std::fclose(f);
    }
    if (!ok) {
        std::fprintf(stderr, "The model of the last iteration could not be read.\n");
        return 1;
    }
    std::vector<double> x(rho.size()), y(rho.size()), z(rho.size());
    for (int64_t c = 0; c < cells; ++c) {
        const float* bx = m->block_corner_x + 8 * c;
        const float* by = m->block_corner_y + 8 * c;
        const float* bz = m->block_corner_z + 8 * c;
        x[c] = 0.5 * (bx[0] + bx[2]) * s->spxx + s->xmin;
        y[c] = 0.5 * (by[0] + by[2]) * s->spxx + s->ymin;
        z[c] = 0.5 * (bz[0] + bz[4]) * s->spxx;
    }
    if (dump) {
        FILE* out = std::fopen(dump, "w");
        if (!out) {
            std::fprintf(stderr, "The model file %s cannot be written.\n", dump);
            return 1;
        }
        std::fprintf(out, "%d %.4f\n", r->iterations_read, last);
        for (int64_t c = 0; c < cells; ++c)
            std::fprintf(out, "%.4f %.4f %.4f %.6g\n", x[c], y[c], z[c], static_cast<double>(rho[c]));
        std::fclose(out);
    }
    const example::Block_Recovery b = example::Evaluate_Blocks(x, y, z, rho);
    const bool found = example::Blocks_Found(b);
    std::printf("Last model (%lld cells): %s %.1f ohm.m (true %.0f), %s %.1f ohm.m (true %.0f), "
                "elsewhere %.1f ohm.m (true %.0f)\n",
                static_cast<long long>(cells), example::Blocks[0].name, b.block_mean[0],
                static_cast<double>(example::Blocks[0].resistivity), example::Blocks[1].name, b.block_mean[1],
                static_cast<double>(example::Blocks[1].resistivity), b.outside_mean,
                static_cast<double>(example::Background_Resistivity));
    std::printf("The most conductive cell lies %.2f m and the most resistive %.2f m from its block.\n",
                b.extreme_distance[0], b.extreme_distance[1]);
    if (!check)
        return 0;
    const double noise = 100.0 * example::Noise_Fraction;
    const bool misfit_ok = last >= 0.7 * noise && last <= 1.6 * noise;
    std::printf("Check: last misfit %.2f %% %s the noise level of %.0f %%; blocks %s.\n", last,
                misfit_ok ? "is near" : "is NOT near", noise, found ? "found where they were put" : "NOT found");
    return misfit_ok && found ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    bool check = false;
    const char* dump = nullptr;
    bool usage = argc < 2;
    for (int i = 2; i < argc && !usage; ++i) {
        if (std::strcmp(argv[i], "--check") == 0)
            check = true;
        else if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc)
            dump = argv[++i];
        else
            usage = true;
    }
    if (usage) {
        std::fprintf(stderr, "usage: example_summary <results file> [--check] [--dump <text file>]\n");
        return 2;
    }
    const std::string folder = example::Start_Example_Records();
    if (folder.empty())
        return 1;
    Set_Quiet_Boxes(true);
    const int rc = Summarise(argv[1], check, dump);
    example::Stop_Example_Records(folder);
    return rc;
}
