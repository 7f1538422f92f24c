// The volume of investigation: the cell-by-cell comparison of the last models
// of two inversions of one data set run with different reference
// resistivities (commands 1455 and 1456).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "display/display_analysis.h"
#include "display/display_common.h"
#include "display/display_window.h"
#include "platform/dialog.h"
#include "platform/draw.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "resources/resources.h"
#include "results/results_file.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/export_settings.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/screen_bitmap.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// Compares the final models of two inversions cell by cell and draws the result as sections.
// Read_Second_Inversion_File saves the first model and its scalars, reads the second file over the
// same survey and model records, checks that the two fit, and lets Compute_VOI_Values fill four
// arrays kept in the export settings. The flag voi_computed links the two commands: it is cleared
// before the second read and set after the calculation, and Display_VOI refuses to draw without
// it. Both models come from the same temporary file, which is why the first must be copied out
// before the second read.
const char* No_Results = "You must first read a file\nwith the inversion results!";

// The last model of the loaded results: series 1 of the last iteration,
// which starts at ((iterations - 1) series) cells values into rt2file_x.bin.
// 0, or 1 after a reported failure.
int Read_Last_Model(const Survey_Data* s, const Inversion_Model* m, int iterations, std::vector<float>* values)
{
    // K is the number of cells in one model and T the number of time series, taken as at least 1
    // so that a zero ntime still gives a valid offset.
    const int64_t K = m->nmodel_blocks;
    const int64_t T = std::max(1, s->ntime);
    try {
        values->assign(static_cast<size_t>(K), 0.0f);
    } catch (...) {
        Report_Allocation_Failure("the models of the VOI comparison", static_cast<size_t>(K) * sizeof(float));
        return 1;
    }
    FILE* f = Open_Buffer_File(System_Info.Rt2file_X_Path, "rb");
    // Each value takes 4 bytes and each iteration stores T models. With 5 iterations, 2 series and
    // 1000 cells the last iteration starts at 4 * 2 * 1000 * 4 = 32000 bytes. The 64-bit cast
    // keeps large models from overflowing.
    const int64_t start = (static_cast<int64_t>(iterations - 1) * T) * K * 4;
    // A short read counts as a failure, because the rest of the vector would keep its zeros and
    // spoil the logarithms later.
    const bool ok = f && fseeko(f, static_cast<off_t>(start), SEEK_SET) == 0 && Fread_Float32(f, values->data(), K) == K;
    if (f)
        std::fclose(f);
    if (!ok) {
        Message_Box("Error in reading temporary file\nwith model resistivity values.", "Error Message",
                    BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    return 0;
}

// The mean of a cell and its neighbours along x and y within its layer; a
// model whose last layer is cut short (or that has coarser cells at depth)
// keeps the unsmoothed value where the uniform layout runs past its cells.
void Smooth_Layers(const float* in, int64_t cells, int nx, int ny, float* out)
{
    // Cells lie between grid lines, so 4 by 3 lines give 3 by 2 cells and 6 per layer.
    const int64_t cx = nx - 1, cy = ny - 1, per_layer = cx * cy;
    // Copying everything first gives the cells that the loops don't reach their unsmoothed value.
    std::copy(in, in + cells, out);
    if (cx < 1 || cy < 1)
        return;
    // Only whole layers are smoothed. With 6 cells per layer and 15 cells, the layers at 0 and 6
    // are done and cells 12 to 14 keep their copied values.
    for (int64_t base = 0; base + per_layer <= cells; base += per_layer)
        for (int64_t j = 0; j < cy; ++j)
            for (int64_t i = 0; i < cx; ++i) {
                const int64_t c = base + j * cx + i;
                double sum = in[c];
                int n = 1;
                // The four tests keep the sum inside the layer, and n counts what was added: a
                // corner of a layer at least 2 by 2 averages 3 values, an inner cell 5. Sums read
                // from in, not out, so cells already smoothed don't affect their neighbours.
                if (i > 0) sum += in[c - 1], ++n;
                if (i + 1 < cx) sum += in[c + 1], ++n;
                if (j > 0) sum += in[c - cx], ++n;
                if (j + 1 < cy) sum += in[c + cx], ++n;
                out[c] = static_cast<float>(sum / n);
            }
}

}  // namespace

// Fills index, normalised and their two smoothed forms from two models of equal size. The caller
// supplies all arrays with room for cells values, positive resistivities for the logarithm, and
// two different reference values, since their difference is the divisor.
void Compute_VOI_Values(const VOI_Request* request)
{
    const float* first = request->first;
    const float* second = request->second;
    const int64_t cells = request->cells;
    const int nx = request->nx, ny = request->ny;
    const float ref1 = request->ref1, ref2 = request->ref2;
    float* smoothed = request->smoothed;
    float* index = request->index;
    float* normalised = request->normalised;
    float* smoothed_normalised = request->smoothed_normalised;
    const double step = static_cast<double>(ref2) - static_cast<double>(ref1);
    for (int64_t c = 0; c < cells; ++c) {
        // The logarithm in single precision, the division in double.
        const float log_ratio = std::log(second[c] / first[c]);
        // The absolute value makes the order of the two inversions irrelevant. Cells of 10 and 20
        // with references 2 and 4 give 0.693 / 2, about 0.347, and a cell that is equal in both
        // models gives 0.
        index[c] = static_cast<float>(std::fabs(log_ratio / step));
    }
    float maximum = 0;
    // The largest index must be known before the scaling, which maps it to 1: indices 0.1 and 0.4
    // become 0.25 and 1.
    Data_Range(cells, index, &maximum);
    for (int64_t c = 0; c < cells; ++c)
        normalised[c] = maximum > 0 ? index[c] / maximum : 0.0f;   // identical models: no scale, zeros
    // Smoothing follows the normalisation, so the smoothed normalised values can peak below 1.
    Smooth_Layers(index, cells, nx, ny, smoothed);
    Smooth_Layers(normalised, cells, nx, ny, smoothed_normalised);
}

// Expects the first results to be loaded already and returns 0 only when the VOI values were
// calculated. Once the second file has been read, the survey and model records describe that file,
// even if the comparison is then refused.
int Read_Second_Inversion_File(int* state, Survey_Data* s, Inversion_Model* m, Inversion_Model* comparison,
                               Display_Window_Record* dw, Export_Settings_Record* es, Window_Handle window)
{
    *state = 1455;
    Copy_Window_To_Buffer(window);
    const Results_Display_Data* rd = Results_Display(m);
    if (dw->results_loaded != 1 || !rd || rd->iterations_read < 1) {
        Warning_Box(No_Results);
        return 1;
    }
    // What the comparison needs of the first results: its last model and
    // scalars only (the arrays belong to the display records).
    std::vector<float> first, second;
    if (Read_Last_Model(s, m, rd->iterations_read, &first) != 0)
        return 1;
    // Plain copies, because the coming read replaces these fields in the same records and the
    // checks below need both sets.
    const int64_t K1 = m->nmodel_blocks;
    const int nx1 = s->ngridx, ny1 = s->ngridy, levels1 = m->nlevels;
    const float ref1 = rd->reference_resistivity;
    if (comparison) {
        comparison->nmodel_blocks = K1;
        comparison->nlevels = levels1;
        comparison->reference_log_mean = ref1;
    }
    // Cleared before the file dialog, so a cancelled or failed second read also withdraws any
    // earlier VOI values.
    es->voi_computed = 0;
    System_Info.Reading_Results_Flag = 1;
    const int read = Read_Second_Results_File(s, m, dw, es, window);
    System_Info.Reading_Results_Flag = 0;
    // Covers both a failed read (1) and a cancelled file dialog (-1).
    if (read != 0)
        return 1;
    // The results record is fetched again, as the pointer taken before the read may no longer be
    // valid.
    rd = Results_Display(m);
    if (!rd || rd->iterations_read < 1) {
        Warning_Box("The second inversion results file has no\niteration model. No VOI values were calculated.");
        return 1;
    }
    const float ref2 = rd->reference_resistivity;
    char text[512];
    // Equal reference values would make the divisor in Compute_VOI_Values zero.
    if (!std::isnan(ref1) && !std::isnan(ref2) && ref1 == ref2) {
        std::snprintf(text, sizeof text,
                      "The first model has a reference model value of %.2f\nwhile the second model has reference "
                      "model value of %.2f.\nThe two models must have the same model parameters.",
                      static_cast<double>(ref1), static_cast<double>(ref2));
        Warning_Box(text, "Incompatible Models");
        return 1;
    }
    const int64_t K2 = m->nmodel_blocks;
    if (K1 != K2) {
        std::snprintf(text, sizeof text,
                      "The first model has %lld cells while the second model has %lld cells.\nThe two models must "
                      "have the same model parameters.",
                      static_cast<long long>(K1), static_cast<long long>(K2));
        Warning_Box(text, "Incompatible Models");
        return 1;
    }
    // Equal cell counts are not enough: 10 by 20 and 20 by 10 cells per layer have the same total,
    // yet the same index would mean different places.
    if (nx1 != s->ngridx || ny1 != s->ngridy || levels1 != m->nlevels) {
        std::snprintf(text, sizeof text,
                      "The first model has a grid of %d x %d lines and %d layers while the second\nmodel has %d x %d "
                      "lines and %d layers.\nThe two models must have the same model parameters.",
                      nx1, ny1, levels1, s->ngridx, s->ngridy, m->nlevels);
        Warning_Box(text, "Incompatible Models");
        return 1;
    }
    // The order matters: the result buffers and the cell limit are tested first, and the second
    // model is read only if they pass.
    if (!es->voi_value_a || !es->voi_value_b || !es->voi_value_c || !es->voi_value_d ||
        K2 > System_Info.Max_Model_Cells || Read_Last_Model(s, m, rd->iterations_read, &second) != 0)
        return 1;
    VOI_Request voi;
    voi.first = first.data();
    voi.second = second.data();
    voi.cells = K2;
    voi.nx = s->ngridx;
    voi.ny = s->ngridy;
    voi.ref1 = ref1;
    voi.ref2 = ref2;
    voi.smoothed = es->voi_value_a;
    voi.index = es->voi_value_b;
    voi.normalised = es->voi_value_c;
    voi.smoothed_normalised = es->voi_value_d;
    Compute_VOI_Values(&voi);
    es->voi_computed = 1;
    Message_Box("VOI values calculated.", "VOI calculation", BOX_OK | BOX_ICON_INFORMATION);
    return 0;
}

// The choice goes straight into the graphics settings, where Display_VOI picks it up after the
// dialog and where it remains for the next call.
intptr_t TypeDispDtiDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t)
{
    // Buttons 1457 to 1460: type 0 normalised, 1 smoothed, 2 original, 3 smoothed normalised.
    const Radio_Group g[] = {{1457, 1460, &Graphics_Settings.doi_display_type, 0}};
    return Radio_Proc(dialog, message, wparam, g, 1);
}

// Draws the values left by the last successful comparison and sets state 1456 once they are drawn.
// It returns 1 without drawing sections when there are no results, no VOI values, or no confirmed
// iteration dialog.
int Display_VOI(int* state, Survey_Data* s, Inversion_Model* m, Display_Window_Record* dw, Export_Settings_Record* es,
                Window_Handle window)
{
    dw->topography_switch = 0;
    Copy_Window_To_Buffer(window);
    if (System_Info.Screen_DC)
        Fill_Image(System_Info.Screen_DC, Rgb(255, 255, 255));
    Show_Back_Buffer(window);
    const Results_Display_Data* rd = Results_Display(m);
    if (dw->results_loaded != 1 || !rd || rd->iterations_read < 1) {
        Warning_Box(No_Results);
        return 1;
    }
    if (es->voi_computed != 1) {
        Warning_Box("Your inversion results file does not have\nthe required VOI information!");
        return 1;
    }
    dw->display_ip = 3;
    dw->levels = m->nlevels;
    dw->y_cells = s->ngridy - 1;
    dw->x_cells = s->ngridx - 1;
    Iteration_Dialog.iterations = rd->iterations_read;
    Iteration_Dialog.series = s->ntime;
    // Data with IP gets the other iteration dialog, which also has model buttons.
    Iteration_Dialog.ip_data = s->ip_type > 0;
    if (s->ip_type > 0)
        Dialog_Box("DisplayIterIPBox", window, DisplayIterIPProc);
    else
        Dialog_Box("DisplayIterBox", window, DisplayIterProc);
    // The IP dialog's model buttons have no meaning for the VOI: the drawing
    // keeps its own quantity.
    dw->display_ip = 3;
    if (dw->dialog_result != 1)
        return 1;
    const int limit = dw->section_type == 0 ? dw->levels : (dw->vertical_direction == 0 ? dw->y_cells : dw->x_cells);
    // Keeps the request between 1 and the layers or cells available, so 6 sections of a 4-layer
    // model become 4.
    dw->num_sections = std::max(1, std::min(dw->num_sections, limit));
    const int i = es->selected_iteration;
    // The misfit belongs to the iteration selected in the results now loaded, those of the second
    // file, and is shown as a fraction: 8.5 becomes 0.085.
    const float misfit = rd->iteration_rms && i >= 1 && i <= rd->iterations_read ? rd->iteration_rms[i - 1] * 0.01f
                                                                                  : 0.0f;
    if (dw->section_type == 0)
        dw->topography_switch = 0;
    Register_Display_Analysis_Templates();
    Dialog_Box("TypeDispDtiDiaBox", window, TypeDispDtiDiaProc);
    const int type = Graphics_Settings.doi_display_type;
    Section_Cell_Values cells;
    // Type 0, and any value outside 1 to 3, selects the normalised values. The letters don't
    // follow the type numbers, so this mapping must match the assignments made when the request
    // was filled.
    cells.values = type == 1 ? es->voi_value_a : type == 2 ? es->voi_value_b : type == 3 ? es->voi_value_d
                                                                                        : es->voi_value_c;
    cells.quantity = 3;
    cells.legend = s->ip_unit_text;
    cells.voi_display_type = type;
    Draw_Cell_Value_Sections(s, m, dw, es, &cells, s->title, misfit, window);
    Show_Back_Buffer(window);
    *state = 1456;
    return 0;
}
