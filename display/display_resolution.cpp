// Model resolution (command 2045) and cell sensitivity (command 1184) of a
// results file drawn as model sections, with their type dialogs.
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
#include "shell/export_settings.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/screen_bitmap.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// Draws two per-cell quantities of the loaded results, model resolution and sensitivity, as model
// sections. Both display functions check that the results hold the needed arrays, let
// Ask_Iteration settle the section layout, offer a type dialog, and hand a Section_Cell_Values to
// Draw_Cell_Value_Sections. The resolution path fills a temporary array through
// Resolution_Display_Values, whereas the sensitivity path draws straight from the arrays in the
// results record. Those arrays are rescaled in place by Set_Sensitivity_Normalised, so a
// normalisation chosen in the dialog stays in force for later draws. The type choices live in the
// display record and therefore also outlast a call.
const char* No_Results = "You must first read a file\nwith the inversion results!";

// What the open type dialog found (one modal dialog at a time).
struct Type_Choice {
    // The sens_display_type found when the dialog opened. The radio buttons write to the display
    // record at once, so Cancel needs this copy to undo them.
    int per_volume = 0;
    // The normalisation picked but not yet applied. It waits for OK because applying it rewrites
    // the sensitivity arrays.
    int normalise = 0;
} opened, pending;

// The iteration dialog of the model display, on the section counts of the
// loaded grid. 1 on OK.
int Ask_Iteration(const Survey_Data* s, const Inversion_Model* m, const Results_Display_Data* rd,
                  Display_Window_Record* dw, Window_Handle window)
{
    // Counts come from the grid now loaded: 11 grid lines along y give 10 cells. The limit below
    // depends on them, so they are refreshed before the dialog opens.
    dw->levels = m->nlevels;
    dw->y_cells = s->ngridy - 1;
    dw->x_cells = s->ngridx - 1;
    Iteration_Dialog.iterations = rd->iterations_read;
    Iteration_Dialog.series = s->ntime;
    Iteration_Dialog.ip_data = 0;
    Dialog_Box("DisplayIterBox", window, DisplayIterProc);
    if (dw->dialog_result != 1)
        return 0;
    // The number of sections can't exceed what exists in the chosen direction: layers for
    // section_type 0, otherwise cells along y or x. With 4 levels, a request for 6 sections
    // becomes 4, and the outer max keeps at least one even when the limit is 0.
    const int limit = dw->section_type == 0 ? dw->levels : (dw->vertical_direction == 0 ? dw->y_cells : dw->x_cells);
    dw->num_sections = std::max(1, std::min(dw->num_sections, limit));
    if (dw->section_type == 0)
        dw->topography_switch = 0;
    return 1;
}

// The resistivity misfit of the iteration shown, as a fraction (also for
// data with IP: these are not IP quantities).
float Iteration_Misfit(const Results_Display_Data* rd, const Export_Settings_Record* es)
{
    // Iterations count from 1 but the array from 0, so iteration 5 reads iteration_rms[4], and a
    // stored 8.5 becomes 0.085. Iteration 0, or one beyond those read, gives 0 instead of an
    // access outside the array.
    const int i = es->selected_iteration;
    if (!rd->iteration_rms || i < 1 || i > rd->iterations_read)
        return 0;
    return rd->iteration_rms[i - 1] * 0.01f;
}

// Ratio, index and ratio index of one model's resolution: the per-volume
// values scaled to the range of the total ones, and both times the count.
void Derived_Resolution(const float* total, const float* per_volume, int64_t cells, int type, float* out)
{
    // Both maxima are needed before the loop, since the ratio stretches the per-volume values
    // until their largest equals the largest total value. With r_max 0.5 and v_max 2.0, a
    // per-volume value of 1.0 becomes 0.25.
    float r_max = 0, v_max = 0;
    Data_Range(cells, total, &r_max);
    Data_Range(cells, per_volume, &v_max);
    const float n = static_cast<float>(cells);
    for (int64_t c = 0; c < cells; ++c) {
        // A per-volume maximum of zero leaves nothing to scale by, so the ratio becomes 0 rather
        // than a division by zero.
        const float ratio = v_max != 0 ? per_volume[c] * r_max / v_max : 0.0f;
        // Type 2 is the plain ratio, type 3 the total times the cell count, and what remains, type
        // 4, the ratio times the count. In a model of 1000 cells a ratio of 0.25 gives 250 for
        // type 4.
        out[c] = type == 2 ? ratio : type == 3 ? total[c] * n : ratio * n;
    }
}

}  // namespace

// Fills values with the chosen resolution quantity and sets its legend and quantity code. It
// returns 1 with the outputs untouched when there is no resolution to show. The values array must
// hold rd->model_cells floats. A type or ip choice that the file can't serve falls back to
// something it can, so the legend follows the type really used, not the one asked for.
int Resolution_Display_Values(const Results_Display_Data* rd, float unit_spacing, int type, int ip, float* values,
                              char* legend, int legend_size, int* quantity)
{
    if (!rd || rd->resolution_present != 1 || !rd->cell_resolution)
        return 1;
    const int64_t cells = rd->model_cells;
    // This comes before the availability test so that the substitute is tested too: type 9 becomes
    // 2, and then 0 if the file has no per-volume resolution.
    if (type < 0 || type > 5)
        type = 2;
    if ((type == 5 && rd->psf_present != 1) || (type >= 1 && type <= 4 && rd->resolution_per_volume != 1))
        type = 0;
    // Missing IP resolution drops the chosen type as well as the IP choice, so the result is the
    // plain total resolution.
    if (ip == 1 && (rd->ip_resolution_present != 1 || !rd->ip_cell_resolution))
        type = 0, ip = 0;
    static const char* const texts[6] = {"", "per unit vol.", "per unit vol. ratio", "index",
                                         "per unit vol. ratio index", ""};
    // The legend is built after the fallbacks. Type 2 with IP gives "per unit vol. ratio (I.P.)",
    // while type 0 without IP gives an empty text.
    std::snprintf(legend, static_cast<size_t>(legend_size), "%s%s", texts[type], ip == 1 ? " (I.P.)" : "");
    *quantity = type == 5 ? 5 : 4;
    const float* total = ip == 1 ? rd->ip_cell_resolution : rd->cell_resolution;
    const float* per_volume = ip == 1 ? rd->ip_cell_resolution_per_volume : rd->cell_resolution_per_volume;
    switch (type) {
    case 0:
        std::copy(total, total + cells, values);
        break;
    case 1:
        std::copy(per_volume, per_volume + cells, values);
        break;
    case 5:
        // The IP spread is multiplied by unit_spacing here, whereas cell_spread is copied as it
        // stands. Applying the factor to both would change the non-IP values.
        if (ip == 1)
            for (int64_t c = 0; c < cells; ++c)
                values[c] = rd->ip_cell_psf[c] * unit_spacing;
        else
            std::copy(rd->cell_spread, rd->cell_spread + cells, values);
        break;
    default:
        // For types 2 to 4 the results record already holds finished arrays for the non-IP model.
        // The IP model has no such arrays here, so its values are worked out from the total and
        // per-volume ones.
        if (ip == 0 && type == 2)
            std::copy(rd->scaled_resolution_per_volume, rd->scaled_resolution_per_volume + cells, values);
        else if (ip == 0 && type == 3)
            std::copy(rd->resolution_times_cells, rd->resolution_times_cells + cells, values);
        else if (ip == 0)
            std::copy(rd->resolution_per_volume_times_cells, rd->resolution_per_volume_times_cells + cells, values);
        else
            Derived_Resolution(total, per_volume, cells, type, values);
        break;
    }
    return 0;
}

// Switches both sensitivity arrays between their read values and values divided by their own
// maximum. The flag sensitivity_shown_normalised tells which state they are in, so asking for the
// present state does nothing and the division can't be applied twice.
void Set_Sensitivity_Normalised(Results_Display_Data* rd, int normalise)
{
    if (!rd || rd->sensitivity_present != 1 || !rd->cell_sensitivity || !rd->cell_sensitivity_per_volume)
        return;
    const int64_t cells = rd->model_cells;
    float* arrays[2] = {rd->cell_sensitivity, rd->cell_sensitivity_per_volume};
    if (normalise == 1 && rd->sensitivity_shown_normalised == 0) {
        for (int k = 0; k < 2; ++k) {
            float maximum = 0;
            Data_Range(cells, arrays[k], &maximum);
            // An array without a positive maximum (no per-volume values, or a
            // NaN that Data_Range reports as 1e10) is kept as read.
            rd->sensitivity_maxima[k] = maximum > 0 && maximum < 1e10f ? maximum : 1.0f;
            // Dividing by the stored maximum, not a local one, lets the way back use the same
            // factor: with a maximum of 4, a value of 3 becomes 0.75 and later 3 again.
            for (int64_t c = 0; c < cells; ++c)
                arrays[k][c] /= rd->sensitivity_maxima[k];
        }
        rd->sensitivity_shown_normalised = 1;
    } else if (normalise == 0 && rd->sensitivity_shown_normalised == 1) {
        // Undoes the division from the kept maxima, so no second copy of the arrays is needed. The
        // values return to within float rounding.
        for (int k = 0; k < 2; ++k)
            for (int64_t c = 0; c < cells; ++c)
                arrays[k][c] *= rd->sensitivity_maxima[k];
        rd->sensitivity_shown_normalised = 0;
    }
}

intptr_t TypeSensDispDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t)
{
    Display_Window_Record* dw = &Display_Window_Data;
    Results_Display_Data* rd = Results_Display(&Inversion_Model_2);
    switch (message) {
    case MSG_INITDIALOG:
        opened.per_volume = dw->sens_display_type;
        // Starting from the state the arrays are in means that OK without a new choice leaves them
        // alone.
        pending.normalise = rd ? rd->sensitivity_shown_normalised : 0;
        Check_Radio_Button(dialog, 5240, 5241, dw->sens_display_type == 1 ? 5241 : 5240);
        Check_Radio_Button(dialog, 5242, 5243, pending.normalise == 1 ? 5243 : 5242);
        return 1;
    case MSG_COMMAND:
        switch (Low_Word(wparam)) {
        case 5240: dw->sens_display_type = 0; Check_Radio_Button(dialog, 5240, 5241, 5240); return 1;
        case 5241: dw->sens_display_type = 1; Check_Radio_Button(dialog, 5240, 5241, 5241); return 1;
        case 5242: pending.normalise = 0; Check_Radio_Button(dialog, 5242, 5243, 5242); return 1;
        case 5243: pending.normalise = 1; Check_Radio_Button(dialog, 5242, 5243, 5243); return 1;
        case ID_OK:
            // The arrays change here, before the dialog closes, so the caller draws the chosen
            // form as soon as Dialog_Box returns. A null rd is turned away inside the call.
            Set_Sensitivity_Normalised(rd, pending.normalise);
            End_Dialog(dialog, 1);
            return 1;
        case ID_CANCEL:
            dw->sens_display_type = opened.per_volume;
            End_Dialog(dialog, 0);
            return 1;
        default: return 0;
        }
    default:
        return 0;
    }
}

// One procedure for the four resolution dialogs: the buttons a template
// lacks are never pressed.
intptr_t TypeMRDispDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t)
{
    Display_Window_Record* dw = &Display_Window_Data;
    const Results_Display_Data* rd = Results_Display(&Inversion_Model_2);
    // An IP choice left from an earlier file would otherwise survive into a dialog opened for
    // results without IP resolution.
    if (message == MSG_INITDIALOG && (!rd || rd->ip_resolution_present != 1))
        dw->resolution_display_ip = 0;
    // The six buttons 5270 to 5275 stand for types 0 to 5 of Resolution_Display_Values, so the
    // button order and the switch there must stay in step.
    const Radio_Group g[] = {{5270, 5275, &dw->resolution_display_type, 0},
                             {5276, 5277, &dw->resolution_display_ip, 0}};
    return Radio_Proc(dialog, message, wparam, g, 2);
}

// Returns 0 with state 2045 once the sections are drawn, and 1 when the results lack the data,
// memory runs out or the iteration dialog is not confirmed.
int Display_Model_Resolution(int* state, Survey_Data* s, Inversion_Model* m, Display_Window_Record* dw,
                             Export_Settings_Record* es, Window_Handle window)
{
    const Results_Display_Data* rd = Results_Display(m);
    std::vector<float> values;
    try {
        // One element more than the cell count keeps the vector non-empty, and a negative count is
        // treated as zero.
        values.assign(static_cast<size_t>(std::max<int64_t>(m->nmodel_blocks, 0)) + 1, 0.0f);
    } catch (...) {
        Report_Allocation_Failure("the model resolution values",
                                  static_cast<size_t>(m->nmodel_blocks + 1) * sizeof(float));
        return 1;
    }
    dw->topography_switch = 0;
    Copy_Window_To_Buffer(window);
    Clear_Back_Buffer(window);
    *state = 0;
    if (dw->results_loaded != 1 || !rd || rd->iterations_read < 1) {
        Warning_Box(No_Results);
        return 1;
    }
    if (rd->resolution_present != 1) {
        Warning_Box("Your inversion results file does not have\nthe required model resolution information!");
        return 1;
    }
    dw->display_ip = 4;
    if (!Ask_Iteration(s, m, rd, dw, window))
        return 1;
    const float misfit = Iteration_Misfit(rd, es);
    if (rd->sensitivity_per_volume == 1) {
        Register_Display_Analysis_Templates();
        const bool psf = rd->psf_present == 1, ip = rd->ip_resolution_present == 1;
        // The template depends on what the file holds, with or without a point spread choice and
        // with or without IP buttons. All four share one dialog procedure.
        const char* name = psf ? (ip ? "TypeMRPSF_IP_DispDiaBox" : "TypeMRPSFDispDiaBox")
                               : (ip ? "TypeMR_IP_DispDiaBox" : "TypeMRDispDiaBox");
        Dialog_Box(name, window, TypeMRDispDiaProc);
    }
    char legend[256];
    int quantity = 4;
    Resolution_Display_Values(rd, static_cast<float>(s->spxx), dw->resolution_display_type,
                              dw->resolution_display_ip, values.data(), legend, sizeof legend, &quantity);
    // The provisional 4 set before the iteration dialog gives way to the quantity really chosen,
    // which is 5 for the spread.
    dw->display_ip = quantity;
    Section_Cell_Values cells;
    // The record merely points at the local vector and legend, so both must stay alive until the
    // drawing call returns.
    cells.values = values.data();
    cells.quantity = quantity;
    cells.legend = legend;
    Draw_Cell_Value_Sections(s, m, dw, es, &cells, s->title, misfit, window);
    Show_Back_Buffer(window);
    *state = 2045;
    return 0;
}

// Works like the resolution display but without a temporary array, so what is drawn is whatever
// form, read or normalised, the record's arrays have at that moment.
int Display_Model_Sensitivity(int* state, Survey_Data* s, Inversion_Model* m, Display_Window_Record* dw,
                              Export_Settings_Record* es, Window_Handle window)
{
    Results_Display_Data* rd = Results_Display(m);
    dw->topography_switch = 0;
    Copy_Window_To_Buffer(window);
    dw->display_ip = 2;
    if (dw->results_loaded != 1 || !rd || rd->iterations_read < 1) {
        Warning_Box(No_Results);
        return 1;
    }
    if (rd->sensitivity_present != 1 || !rd->cell_sensitivity) {
        Warning_Box("Your inversion results file does not have\nthe required sensitivty information!");
        return 1;
    }
    if (Ask_Iteration(s, m, rd, dw, window)) {
        const float misfit = Iteration_Misfit(rd, es);
        if (rd->sensitivity_per_volume == 1) {
            Register_Display_Analysis_Templates();
            Dialog_Box("TypeSensDispDiaBox", window, TypeSensDispDiaProc);
        }
        Clear_Back_Buffer(window);
        // The per-volume choice may date from an earlier file, so it counts only if this file has
        // such values. Otherwise the total sensitivity is drawn with an empty legend.
        const bool per_volume = dw->sens_display_type == 1 && rd->sensitivity_per_volume == 1;
        Section_Cell_Values cells;
        cells.values = per_volume ? rd->cell_sensitivity_per_volume : rd->cell_sensitivity;
        cells.quantity = 2;
        cells.legend = per_volume ? "per unit vol." : "";
        Draw_Cell_Value_Sections(s, m, dw, es, &cells, s->title, misfit, window);
        Show_Back_Buffer(window);
    }
    *state = 1184;
    return 0;
}
