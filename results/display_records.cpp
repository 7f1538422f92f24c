// Set-up and release of the display records (see display_records.h).
#include "results/display_records.h"

#include <unistd.h>

#include <cstdint>
#include <new>

#include "results/plot_positions.h"
#include "results/results_file.h"
#include "shell/alloc.h"
#include "shell/colour_table.h"
#include "shell/export_settings.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// Drives both the allocating and the freeing loop. The byte count reported by
// Setup_Display_Records spells out the same 14, so the two change together.
constexpr int Statistics_Arrays = 14;   // the per-datum arrays of the statistics windows

// What the last set-up allocated itself.
struct Display_Records_Owned {
    bool survey = false;
    bool model = false;
    bool display_buffer = false;
    bool slices = false;
    bool statistics = false;
    bool plot_arrays = false;
};
// One record for the whole program, cleared at the start of each set-up, so a release refers to
// the latest set-up.
Display_Records_Owned Owned;

// Undoes the set-up in reverse order, going by the flags in Owned. It serves both a set-up that
// fails part way and the normal release, and clearing the flags at the end makes a second call do
// nothing.
void Release_Owned(Survey_Data* survey, Inversion_Model* model, Display_Window_Record* display,
                   Export_Settings_Record* settings, Statistics_Window_Record* statistics)
{
    if (Owned.plot_arrays && display)
        Free_Display_Arrays(display);
    if (Owned.statistics)
        Free_Statistics_Arrays(statistics);
    if (Owned.slices)
        Release_Slice_Buffers(settings);
    // When the set-up made the model arrays, Free_Display_Model_Arrays is relied on for the
    // display buffer too. The buffer is freed by itself only if the model arrays were there
    // before.
    if (Owned.model) {
        Free_Display_Model_Arrays(model);
    } else if (Owned.display_buffer) {
        Free_Array(&model->display_buffer);
    }
    if (Owned.survey)
        Free_Data_Arrays(survey);
    Owned = Display_Records_Owned();
}

}  // namespace

int Setup_Display_Records(int* display_state, Survey_Data* survey, Inversion_Model* model,
                          Graphics_Settings_Record* gs, Display_Window_Record* display,
                          Export_Settings_Record* settings, Statistics_Window_Record* statistics,
                          Window_Handle window, const System_Info_Record* system)
{
    (void)window;
    (void)display_state;   // a windowless set-up keeps the current command id
    Owned = Display_Records_Owned();
    // One pointer speaks for its whole group here and in the steps below: if app_res is set, the
    // survey arrays count as ready and stay with whoever made them.
    if (!survey->app_res) {
        Survey_Alloc_Failure failure;
        if (Allocate_Data_Arrays(survey, system, &failure) != 0) {
            Report_Allocation_Failure(failure.what ? failure.what : "the display data arrays", failure.bytes);
            // No Release_Owned here, unlike the later failures, because no flag has been set yet.
            return 1;
        }
        Owned.survey = true;
    }
    if (!model->block_corner_x) {
        if (Allocate_Display_Model_Arrays(model, system) != 0) {   // reports the memory itself
            Release_Owned(survey, model, display, settings, statistics);
            return 1;
        }
        Owned.model = true;
    }
    // Tested after the model step, so a buffer which that step has already provided is kept.
    if (!model->display_buffer) {
        if (Alloc_Array(&model->display_buffer, Display_Buffer_Floats) != 0) {
            Report_Allocation_Failure("the display buffer", Display_Buffer_Floats * sizeof(float));
            Release_Owned(survey, model, display, settings, statistics);
            return 1;
        }
        Owned.display_buffer = true;
    }
    if (!settings->voi_value_a) {
        if (Allocate_Slice_Buffers(settings, system->Max_Model_Cells) != 0) {   // reported
            Release_Owned(survey, model, display, settings, statistics);
            return 1;
        }
        Owned.slices = true;
    }
    if (!statistics->selected_flags) {
        // Needed for the failure report alone: one flag byte and 14 floats per datum, so 1000 data
        // points give 57,000 bytes. A negative limit counts as zero.
        const size_t bytes = static_cast<size_t>(system->Max_Data_Points > 0 ? system->Max_Data_Points : 0) *
                             (1 + 14 * sizeof(float));
        if (Allocate_Statistics_Arrays(statistics, system->Max_Data_Points) != 0) {
            Report_Allocation_Failure("the statistics arrays", bytes);
            Release_Owned(survey, model, display, settings, statistics);
            return 1;
        }
        Owned.statistics = true;
    }
    if (display) {
        // Allocate_Display_Arrays stores this count back in colour_count, so without graphics
        // settings the record keeps the count it had.
        int count = display->colour_count;
        if (gs)
            count = Set_Contour_Boundary_Count(gs, gs->colour_scheme);
        // Skipping the call for existing tables also spares the record's display options, which
        // Allocate_Display_Arrays would reset.
        if (!display->line_tables) {
            if (Allocate_Display_Arrays(display, count) != 0) {   // reported
                Release_Owned(survey, model, display, settings, statistics);
                return 1;
            }
            Owned.plot_arrays = true;
        }
    }
    return 0;
}

void Release_Display_Records(Survey_Data* survey, Inversion_Model* model, Graphics_Settings_Record* gs,
                             Display_Window_Record* display, Export_Settings_Record* settings,
                             Statistics_Window_Record* statistics, Window_Handle window,
                             const System_Info_Record* system)
{
    (void)gs;
    (void)window;
    // Does not depend on Owned: the results read into the model go even when its arrays belong to
    // someone else and stay.
    Free_Results_Display(model);
    Release_Owned(survey, model, display, settings, statistics);
    // An empty path is skipped, and the result of unlink is ignored, so a file that is already
    // gone is no error.
    for (const char* path : {system->Rt2file_X_Path, system->Rm2file_X_Path})
        if (path[0])
            unlink(path);
}

// The defaults are written before the tables are looked at. A call on a record that has its tables
// therefore keeps them but resets the options, and a failed call leaves the defaults in place.
int Allocate_Display_Arrays(Display_Window_Record* dw, int contour_count)
{
    dw->results_loaded = 0;
    dw->display_ip = 0;
    dw->measurement_direction = 1034;
    dw->pole_dipole_reverse = 0;
    dw->vh_scale = 1.0f;
    dw->colour_count = contour_count;
    dw->app_res_sections = 8;
    dw->first_section = 1;
    dw->topography_switch = 0;
    dw->depth_slice_flag = 0;
    dw->slice_option = 0;
    dw->app_res_option = 0;
    if (dw->line_tables)
        return 0;
    dw->line_tables = new (std::nothrow) Plot_Line_Tables();
    if (!dw->line_tables) {
        Report_Allocation_Failure("the pseudosection line tables", sizeof(Plot_Line_Tables));
        return 1;
    }
    return 0;
}

void Free_Display_Arrays(Display_Window_Record* dw)
{
    delete dw->line_tables;
    // The null pointer makes a second call harmless and tells the next set-up to allocate again.
    dw->line_tables = nullptr;
}

int Allocate_Statistics_Arrays(Statistics_Window_Record* statistics, int64_t count)
{
    // The old pointers are dropped without being freed, so earlier arrays must be released first.
    // Clearing them all lets the clean-up below tell unallocated arrays from allocated ones.
    statistics->selected_flags = nullptr;
    for (float*& a : statistics->value_arrays)
        a = nullptr;
    // A count below 1 is treated as a failed allocation, so a data limit of zero makes the set-up
    // fail.
    if (count < 1 || Alloc_Array(&statistics->selected_flags, count) != 0)
        return 1;
    for (int k = 0; k < Statistics_Arrays; ++k)
        if (Alloc_Array(&statistics->value_arrays[k], count) != 0) {
            Free_Statistics_Arrays(statistics);
            return 1;
        }
    statistics->trim_requested = 0;
    return 0;
}

void Free_Statistics_Arrays(Statistics_Window_Record* statistics)
{
    for (int k = Statistics_Arrays - 1; k >= 0; --k)
        Free_Array(&statistics->value_arrays[k]);
    Free_Array(&statistics->selected_flags);
}
