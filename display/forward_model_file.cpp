// Command 5630 of the Display Window: the last model of the results file as
// a text model for forward modelling. The cells are sorted into ten classes
// of equal width in log resistivity (and ten in IP), and every cell is
// written as the digit of its class on a grid of two nodes per cell in x
// and y:
//
//   Test model
//   nx,ny                         grid lines
//   spxx,spyy                     unit spacings ("%.3f")
//   10                            classes
//   ten class resistivities       "%12.3f " each
//   L                             layers
//   Number of nodes in x and y direction
//   2,2
//   Level k, then per cell row its line of digits written twice
//   [IP model values, 10, ten class values "%12.6f ", the Level blocks]
//   1
//   L layer bottoms ("%.4f", metres)
//   0,0,0,0
#include "display/statistics.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "display/display_common.h"
#include "display/display_window.h"
#include "platform/reporter.h"
#include "results/results_file.h"
#include "shell/alloc.h"
#include "shell/atomic_file.h"
#include "shell/binary_io.h"
#include "shell/file_dialogs.h"
#include "shell/file_names.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/screen_bitmap.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

namespace {

constexpr int Classes = 10;
constexpr int All_Files_Filter = 14;

// Ten class centres of equal width between the smallest and largest value.
void Class_Centres(const std::vector<float>& values, float* centre)
{
    float maximum = 0;
    const float minimum = Data_Range(static_cast<int64_t>(values.size()), values.data(), &maximum);
    const float step = static_cast<float>((static_cast<double>(maximum) - minimum) / Classes);
    centre[0] = minimum + 0.5f * step;
    for (int k = 1; k < Classes; ++k)
        centre[k] = centre[k - 1] + step;
}

// The nearest centre; the lower one on a tie.
int Class_Of(float v, const float* centre)
{
    int best = 0;
    float distance = std::fabs(v - centre[0]);
    for (int k = 1; k < Classes; ++k) {
        const float d = std::fabs(v - centre[k]);
        if (d < distance) {
            distance = d;
            best = k;
        }
    }
    return best;
}

bool Write_Levels(FILE* f, const std::vector<float>& values, const float* centre, int nx, int ny, int layers)
{
    const int64_t cx = nx - 1, cy = ny - 1;
    std::string row;
    for (int k = 0; k < layers; ++k) {
        if (std::fprintf(f, "Level %d\n", k + 1) < 0)
            return false;
        for (int64_t j = 0; j < cy; ++j) {
            row.clear();
            for (int64_t i = 0; i < cx; ++i) {
                const char digit = static_cast<char>('0' + Class_Of(values[static_cast<size_t>(i + cx * (j + cy * k))],
                                                                     centre));
                row += digit;
                row += digit;
            }
            if (std::fprintf(f, "%s\n%s\n", row.c_str(), row.c_str()) < 0)
                return false;
        }
    }
    return true;
}

int Fail(char* reason, int size, const char* text, const char* name)
{
    std::snprintf(reason, static_cast<size_t>(size), text, name);
    return 1;
}

}  // namespace

int Write_Forward_Model_File(const Survey_Data* s, const Inversion_Model* m, const char* model_file, const char* path,
                             char* reason, int reason_size)
{
    const Results_Display_Data* rd = Results_Display(const_cast<Inversion_Model*>(m));
    const int I = rd ? rd->iterations_read : 0;
    const int64_t K = m->nmodel_blocks;
    const int L = m->nlevels;
    const int nx = s->ngridx, ny = s->ngridy;
    const int64_t T = s->ntime > 1 ? s->ntime : 1;
    if (I < 1)
        return Fail(reason, reason_size, "No inversion model%s", "");
    if (K < 1 || L < 1 || nx < 2 || ny < 2 || K != static_cast<int64_t>(nx - 1) * (ny - 1) * L || !m->layer_depth)
        return Fail(reason, reason_size, "The model of this results file has no cell on\nevery grid cell and "
                                         "layer, so it cannot be\nwritten as a forward model file.%s", "");
    std::vector<float> values, ip_values;
    try {
        values.resize(static_cast<size_t>(K));
        if (s->ip_type > 0)
            ip_values.resize(static_cast<size_t>(K));
    } catch (...) {
        Report_Allocation_Failure("the model values", static_cast<size_t>(2 * K) * sizeof(float));
        return Fail(reason, reason_size, "Not enough memory for the model values.%s", "");
    }
    // The first series of the last iteration; the IP models follow the
    // whole resistivity area.
    FILE* in = Open_Buffer_File(model_file, "rb");
    if (!in)
        return Fail(reason, reason_size, "The model values file\n%s\ncould not be opened.", model_file);
    const int64_t last = static_cast<int64_t>(I - 1) * T * K;
    bool ok = std::fseek(in, static_cast<long>(4 * last), SEEK_SET) == 0 && Fread_Float32(in, values.data(), K) == K;
    if (ok && s->ip_type > 0)
        ok = std::fseek(in, static_cast<long>(4 * (static_cast<int64_t>(I) * T * K + last)), SEEK_SET) == 0 &&
             Fread_Float32(in, ip_values.data(), K) == K;
    std::fclose(in);
    if (!ok)
        return Fail(reason, reason_size, "Error in reading the model values from\n%s.", model_file);
    Trace_Format(&Trace_Log, "rt values %8.2f %8.2f %8.2f %8.2f\n", values[0], K > 1 ? values[1] : 0.0f,
                 K > 2 ? values[2] : 0.0f, K > 3 ? values[3] : 0.0f);
    for (float& v : values) {
        if (!(v > 0))
            return Fail(reason, reason_size, "The model holds a resistivity that is not\npositive.%s", "");
        v = std::log(v);
    }
    float centre[Classes];
    Class_Centres(values, centre);

    Replacement_File out;
    if (Open_Replacement_File(path, ".partXXXXXX", &out) != 0)
        return Fail(reason, reason_size, "The file\n%s\ncould not be created.", path);
    FILE* f = out.file;
    bool good = std::fprintf(f, "Test model\n%d,%d\n%.3f,%.3f\n%d\n", nx, ny, s->spxx, s->spyy, Classes) > 0;
    for (int k = 0; k < Classes && good; ++k)
        good = std::fprintf(f, "%12.3f ", std::exp(static_cast<double>(centre[k]))) > 0;
    good = good && std::fprintf(f, "\n%d\nNumber of nodes in x and y direction\n%d,%d\n", L, 2, 2) > 0;
    good = good && Write_Levels(f, values, centre, nx, ny, L);
    if (good && s->ip_type > 0) {
        float ip_centre[Classes];
        Class_Centres(ip_values, ip_centre);
        good = std::fprintf(f, "IP model values\n%d\n", Classes) > 0;
        for (int k = 0; k < Classes && good; ++k)
            good = std::fprintf(f, "%12.6f ", ip_centre[k]) > 0;
        good = good && std::fputc('\n', f) != EOF && Write_Levels(f, ip_values, ip_centre, nx, ny, L);
    }
    good = good && std::fprintf(f, "1\n") > 0;
    // layer_depth[0] is the surface: the file lists the bottoms of layers
    // 1 to L.
    for (int k = 1; k <= L && good; ++k)
        good = std::fprintf(f, "%.4f\n", m->layer_depth[k] * s->spxx) > 0;
    good = good && std::fprintf(f, "0,0,0,0\n") > 0;
    if (!good) {
        Abandon_Replacement_File(&out);
        return Fail(reason, reason_size, "The file\n%s\ncould not be written.", path);
    }
    if (Close_Replacement_File(&out) != 0)
        return Fail(reason, reason_size, "The file\n%s\ncould not be written.", path);
    return 0;
}

int Create_Forward_Model_File(int* state, Survey_Data* survey, Inversion_Model* model, Window_Handle window)
{
    *state = 5630;
    Copy_Window_To_Buffer(window);
    const Results_Display_Data* rd = Results_Display(model);
    if (Display_Window_Data.results_loaded != 1 || !rd || rd->iterations_read < 1) {
        Message_Box("No inversion model", "Message", BOX_OK | BOX_ICON_INFORMATION);
        return 1;
    }
    Message_Box("Forward Model", "Message", BOX_OK | BOX_ICON_INFORMATION);
    char name[1024];
    char title[512] = "Output forward model file";
    const std::string proposed = Replace_File_Extension(survey->data_file_name, ".mod");
    Copy_Text(name, sizeof name, proposed.c_str());
    if (Choose_Save_File(window, &System_Info.File_Dialog, name, title, System_Info.Data_Folder, All_Files_Filter) ==
        0)
        return 1;
    char reason[1200];
    if (Write_Forward_Model_File(survey, model, System_Info.Rt2file_X_Path, name, reason, sizeof reason) != 0) {
        Warning_Box(reason, "Error Message");
        return 1;
    }
    Message_Box(name, "Message", BOX_OK | BOX_ICON_INFORMATION);
    return 0;
}
