// Makes the bundled example (see example_survey.h) with the program's own
// routines: the data file reader takes the survey, the model layers are set
// up as a run sets them up, the forward model gives the response of the
// two-block model, 3 % noise is added and the data file writer writes the
// data set. The settings writer writes the inversion settings, and the batch
// list names the three files.
//
//   make_example <output folder>
//
// writes <folder>/survey3d.dat, survey3d.ivp and survey3d.bth (the results
// file of the batch, survey3d.inv, goes beside them).
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "datafile/write_data_file.h"
#include "examples/example_records.h"
#include "examples/example_survey.h"
#include "forward/forward_model.h"
#include "forward/mesh.h"
#include "grid/model_layers.h"
#include "inversion/run_report.h"
#include "shell/file_names.h"
#include "shell/settings_file.h"

namespace {

int Write_Text(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return 1;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
    return ok ? 0 : 1;
}

// The settings of the example: the standard Gauss-Newton method with few
// iterations, so that the batch ends within a few minutes.
void Set_Example_Settings(Inversion_Model* m)
{
    m->icg = 0;
    m->data_compression = 0;
    m->data_compression_choice = 0;
    m->max_iterations = example::Iterations;
    m->ohminv = 0;
    m->ohminv_setting = 0;
    m->thick1 = 0.35f;
    m->layer_thickness_factor = 1.15f;
    m->nenodes = 2;
    m->use_fem = 0;
    m->line_search = 0;
}

int Make(const std::string& out)
{
    Survey_Data* s = &Survey_Data_1;
    Inversion_Model* m = &Inversion_Model_1;
    const std::string data_path = Make_File_Path(out, "survey3d.dat");
    const std::string settings_path = Make_File_Path(out, "survey3d.ivp");
    const std::string list_path = Make_File_Path(out, "survey3d.bth");

    // The settings first: the layers below are set up from exactly what the
    // batch run will read back.
    Set_Example_Settings(m);
    if (Write_Inversion_Settings(m, settings_path.c_str(), s) != 0) {
        std::fprintf(stderr, "Cannot write %s\n", settings_path.c_str());
        return 1;
    }

    // The survey with a placeholder value, read by the program's reader.
    const std::vector<example::Datum> data = example::Survey_Data_Points();
    const std::string scratch = Make_File_Path(System_Info.Buffer_Folder, "survey_layout.dat");
    if (Write_Text(scratch, example::Data_File_Text(data, std::vector<float>(data.size(), 100.0f),
                                                    "Survey layout")) != 0) {
        std::fprintf(stderr, "Cannot write %s\n", scratch.c_str());
        return 1;
    }
    int report_y = 0;
    const int loaded = Read_Data_File(nullptr, &System_Info, m, s, &report_y, scratch.c_str(), 1);
    std::remove(scratch.c_str());
    if (loaded != 1 || s->num_data != static_cast<int>(data.size())) {
        std::fprintf(stderr, "The survey layout was not read (%d of %zu data).\n", s->num_data, data.size());
        return 1;
    }
    const int mesh_rc = Set_Surface_Topography_Nodes(s, m, &System_Info, nullptr);
    Show_Run_Report(&m->forward_report, &System_Info, nullptr);
    if (mesh_rc != 0)
        return 1;
    int layer_y = 0;
    m->nmodel_blocks = setmodelh(s, m, &System_Info, 0, &layer_y, nullptr);
    if (m->nmodel_blocks < 1)
        return 1;

    // The two-block model on the model cells (cell centres in metres).
    const int64_t cells = m->nmodel_blocks;
    std::vector<float> rho(static_cast<size_t>(cells) + 1, example::Background_Resistivity);
    int block_cells[2] = {0, 0};
    for (int64_t c = 0; c < cells; ++c) {
        const float* bx = m->block_corner_x + 8 * c;
        const float* by = m->block_corner_y + 8 * c;
        const float* bz = m->block_corner_z + 8 * c;
        const double x = 0.5 * (bx[0] + bx[2]) * s->spxx + s->xmin;
        const double y = 0.5 * (by[0] + by[2]) * s->spxx + s->ymin;
        const double z = 0.5 * (bz[0] + bz[4]) * s->spxx;
        const int b = example::Block_Of(x, y, z);
        if (b >= 0) {
            rho[static_cast<size_t>(c)] = example::Blocks[b].resistivity;
            ++block_cells[b];
        }
    }
    std::printf("Model: %lld cells in %d layers; %d cells in the %s, %d in the %s.\n",
                static_cast<long long>(cells), m->nlevels, block_cells[0], example::Blocks[0].name,
                block_cells[1], example::Blocks[1].name);

    const int n = s->num_data;
    std::vector<float> calc(static_cast<size_t>(n) + 1, 0.0f), obs(s->app_res, s->app_res + n);
    std::vector<float> misfit(static_cast<size_t>(n) + 1, 0.0f), weights(static_cast<size_t>(n) + 1, 1.0f);
    std::vector<float> errors(static_cast<size_t>(n) + 1, 1.0f);
    float rms = 0;
    Forward_Model_Request request;
    request.weights = weights.data();
    request.jacobian_path = "";
    request.model_res = rho.data();
    request.calc = calc.data();
    request.obs = obs.data();
    request.data_errors = errors.data();
    request.ndata = n;
    request.rms = &rms;
    request.misfit = misfit.data();
    request.eps = 0.05f;
    const int rc = Forward_Model_And_Jacobian(&System_Info, s, m, &request);
    Show_Run_Report(Forward_Model_Report(m), &System_Info, nullptr);
    if (rc != 0) {
        std::fprintf(stderr, "The forward model failed.\n");
        return 1;
    }

    example::Noise noise;
    for (int i = 0; i < n; ++i) {
        if (!(calc[i] > 0.0f)) {
            std::fprintf(stderr, "Calculated value %d is not positive.\n", i + 1);
            return 1;
        }
        s->app_res[i] = static_cast<float>(calc[i] * (1.0 + example::Noise_Fraction * noise.Normal()));
    }
    std::snprintf(s->title, sizeof s->title, "%s",
                  "3D survey over a conductive and a resistive block, 3% noise");

    char path[1024];
    std::snprintf(path, sizeof path, "%s", data_path.c_str());
    if (Save_Data_File(s, path, sizeof path) != 0)
        return 1;

    const std::string list =
        "Number of files\n"
        "1\n"
        "INversion settings files\n"
        "Show messages (0=No, 1=Yes)\n"
        "1\n"
        "Example 3D survey\n"
        "survey3d.dat\n"
        "survey3d.inv\n"
        "survey3d.ivp\n";
    if (Write_Text(list_path, list) != 0) {
        std::fprintf(stderr, "Cannot write %s\n", list_path.c_str());
        return 1;
    }
    std::printf("Wrote %s (%d data), %s and %s.\n", data_path.c_str(), n, settings_path.c_str(), list_path.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_example <output folder>\n");
        return 2;
    }
    const std::string folder = example::Start_Example_Records();
    if (folder.empty())
        return 1;
    const int rc = Make(argv[1]);
    example::Stop_Example_Records(folder);
    return rc;
}
