// Reading results files into the Display Window (command 1110 and the first
// paint's read) and the starting model of a run taken from a results file.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "display/display_window.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "results/display_records.h"
#include "results/plot_positions.h"
#include "results/results_file.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/export_settings.h"
#include "shell/file_dialogs.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/screen_bitmap.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

const char* Open_Title = "Quorvel File";

// The folder of a path, with its final "/", into folder (size bytes).
void Folder_Of(const char* path, char* folder, size_t size)
{
    const char* slash = std::strrchr(path, '/');
    if (!slash) {
        folder[0] = '\0';
        return;
    }
    Copy_Text(folder, size, path, static_cast<size_t>(slash - path) + 2);   // with the slash
}

void Set_Display_Title(const char* path, Window_Handle window)
{
    char title[2200];
    std::snprintf(title, sizeof title, "%s - Display Window : %s", System_Info.Version_Text, path);
    Set_Window_Text(window, title);
}

// The plotting positions of the data, and the pole-dipole mark they carry.
void Set_Plot_Positions(Survey_Data* survey, Inversion_Model* model, Display_Window_Record* dw)
{
    if (!dw->line_tables || survey->num_data < 1)
        return;
    Compute_Data_Plot_Positions(survey, Results_Display(model), dw->line_tables, System_Info.Sortfile_X_Path,
                                System_Info.Sortfile_Y_Path);
}

int Iterations_Of(Inversion_Model* model)
{
    const Results_Display_Data* rd = Results_Display(model);
    return rd ? rd->iterations_read : 0;
}

float X_Extent(const Survey_Data* s)
{
    return s->ngridx > 1 && s->xgrid ? static_cast<float>(s->xgrid[s->ngridx - 1] - s->xgrid[0]) : 0.0f;
}

}  // namespace

float Display_X_Scale(const Display_Window_Record* dw, float x_extent)
{
    const int per_row = dw->sections_per_row > 0 ? dw->sections_per_row : 1;
    const int numerator = dw->window_width - dw->right_margin - dw->char_width / 2 -
                          (per_row * (dw->label_columns + 3) + 2) * dw->char_width;
    if (!(x_extent > 0))
        return dw->pixels_per_spacing;   // no grid: the present scale stays
    return static_cast<float>(static_cast<double>(numerator) / (static_cast<double>(per_row) * x_extent));
}

void Set_Section_Counts(const Survey_Data* s, const Inversion_Model* m, Display_Window_Record* dw)
{
    if (s->num_data < 1)
        return;
    dw->levels = m->nlevels;
    dw->y_cells = s->ngridy - 1;
    dw->x_cells = s->ngridx - 1;
    if (dw->section_type == 0)
        dw->num_sections = dw->levels;
    else
        dw->num_sections = dw->vertical_direction == 0 ? dw->y_cells : dw->x_cells;
}

namespace {

// The Open dialog and the read of commands 1110 and 1455 (second 1: the
// chosen path names neither the survey's file nor the window). 0 when read,
// 1 after a failed read, -1 when no file was chosen.
int Read_Chosen_Results_File(int second, Survey_Data* survey, Inversion_Model* model, Display_Window_Record* dw,
                             Export_Settings_Record* es, Window_Handle window)
{
    char path[1024] = "*.inv";
    char title[1024];
    Copy_Text(title, sizeof title, Open_Title);
    if (Choose_Open_File(window, &System_Info.File_Dialog, path, title, System_Info.Data_Folder, 1) == 0) {
        Invalidate_Window(window, 1);
        Update_Window(window);
        return -1;
    }
    if (!second)
        Copy_Text(survey->data_file_name, sizeof survey->data_file_name, path);
    Set_Cursor(CURSOR_WAIT);
    dw->results_loaded = 0;
    es->voi_computed = 0;
    // A new results file: the pictures of the one before go, and its read
    // report (kept after the read's closing box) starts on a blank window.
    Clear_Window_To_Buffer(window);
    const int read = Read_Inversion_File(0, &System_Info, model, survey, path, window);
    survey->data_loaded = read;
    es->slice_files_written = 0;
    if (read == 1) {
        dw->results_loaded = 1;
        const int iterations = Iterations_Of(model);
        if (iterations < 1) {
            dw->results_loaded = 0;
            es->selected_iteration = 0;
        } else {
            es->selected_iteration = iterations;
            dw->num_sections = 6;
        }
        if (static_cast<int64_t>(survey->ngridx) * survey->ngridy * dw->num_sections > 9999)
            dw->show_blocks = 1;
        // The folder of the chosen file, where the next dialogs start.
        Folder_Of(path, System_Info.Data_Folder, sizeof System_Info.Data_Folder);
        survey->grid_x_extent = X_Extent(survey);
        dw->user_scale = 0;
        dw->pixels_per_spacing = Display_X_Scale(dw, survey->grid_x_extent);
        if (!second) {
            Copy_Text(System_Info.Last_Results_File, sizeof System_Info.Last_Results_File, path);
            Set_Display_Title(path, window);
        }
    } else {
        survey->num_data = 0;
        model->nmodel_blocks = 0;
        model->nparams = 0;
        model->nblocks = 0;
        Free_Results_Display(model);
        dw->results_loaded = 0;
        es->selected_iteration = 0;
    }
    dw->vh_scale = 1.0f;
    dw->first_section = 1;
    dw->pole_dipole_reverse = 0;
    Set_Plot_Positions(survey, model, dw);
    Set_Cursor(CURSOR_ARROW);
    Update_Window(window);
    return read == 1 ? 0 : 1;
}

}  // namespace

int Read_Inversion_Results_File(int* state, Survey_Data* survey, Inversion_Model* model, Display_Window_Record* dw,
                                Export_Settings_Record* es, Window_Handle window)
{
    Copy_Window_To_Buffer(window);
    *state = 1110;
    return Read_Chosen_Results_File(0, survey, model, dw, es, window) == 1 ? 1 : 0;
}

int Read_Second_Results_File(Survey_Data* survey, Inversion_Model* model, Display_Window_Record* dw,
                             Export_Settings_Record* es, Window_Handle window)
{
    return Read_Chosen_Results_File(1, survey, model, dw, es, window);
}

int Read_Last_Results_File(Survey_Data* survey, Inversion_Model* model, Display_Window_Record* dw,
                           Export_Settings_Record* es, Window_Handle window)
{
    const char* path = System_Info.Last_Results_File;
    if (std::strlen(path) <= 1 || System_Info.Show_Last_Results != 1)
        return 1;
    std::string named = path;   // the read may not overwrite what it reads from
    System_Info.Reading_Results_Flag = 1;
    const int read = Read_Inversion_File(0, &System_Info, model, survey, named.c_str(), window);
    System_Info.Reading_Results_Flag = 0;
    survey->data_loaded = read;
    Copy_Text(survey->data_file_name, sizeof survey->data_file_name, named.c_str());
    if (read != 1) {
        dw->results_loaded = 0;
        survey->num_data = 0;
        return 1;
    }
    Folder_Of(named.c_str(), System_Info.Data_Folder, sizeof System_Info.Data_Folder);
    dw->results_loaded = 1;
    es->slice_files_written = 0;
    const int iterations = Iterations_Of(model);
    if (iterations >= 1)
        es->selected_iteration = iterations;
    dw->num_sections = 6;
    Set_Plot_Positions(survey, model, dw);
    dw->first_section = 1;
    dw->pole_dipole_reverse = 0;
    if (static_cast<int64_t>(survey->ngridx) * survey->ngridy * dw->num_sections >= 10000)
        dw->show_blocks = 1;
    // The extent and the x scale belong to every read: the settings dialog
    // divides by the extent.
    survey->grid_x_extent = X_Extent(survey);
    if (dw->user_scale == 0)
        dw->pixels_per_spacing = Display_X_Scale(dw, survey->grid_x_extent);
    Set_Display_Title(named.c_str(), window);
    return 0;
}
