// The model section commands of the Display Window (1120, 1183, 1910, 5330),
// the redraws of its keys, and the iteration model file temp.txt.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display/display_commands.h"
#include "display/display_common.h"
#include "display/display_window.h"
#include "platform/dialog.h"
#include "platform/draw.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "plot/display_data.h"
#include "plot/section_display.h"
#include "results/results_file.h"
#include "shell/alloc.h"
#include "shell/atomic_file.h"
#include "shell/binary_io.h"
#include "shell/colour_table.h"
#include "shell/export_settings.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/screen_bitmap.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// The contour values of the last model display, kept for the key redraws.
float Section_Contours[32] = {};

const char* No_Results = "You must first read a file\nwith the inversion results!";

// Gives 0 when there is no results record, so callers need only one test for both cases.
int Iterations_Of(Inversion_Model* model)
{
    const Results_Display_Data* rd = Results_Display(model);
    return rd ? rd->iterations_read : 0;
}

// The title's misfit of an iteration: the resistivity misfit (stored in
// percent) as a fraction, or the IP misfit as stored.
float Title_Misfit(const Survey_Data* s, Inversion_Model* m, const Display_Window_Record* dw, int iteration)
{
    const Results_Display_Data* rd = Results_Display(m);
    // Iterations count from 1 while the arrays start at 0. A number outside the iterations read
    // gives a misfit of 0 instead of an access beyond the array.
    if (!rd || iteration < 1 || iteration > rd->iterations_read)
        return 0;
    // If the IP misfits are absent, the resistivity misfit is used even for an IP display.
    if (dw->display_ip == 1 && s->ip_type > 0 && rd->iteration_ip_misfit)
        return rd->iteration_ip_misfit[iteration - 1];
    // A stored 5.3 percent becomes 0.053.
    return rd->iteration_rms ? rd->iteration_rms[iteration - 1] * 0.01f : 0.0f;
}

// Keeps the number of sections between 1 and what the orientation offers: levels for horizontal
// sections, rows of cells for vertical ones. With 12 levels a request for 20 becomes 12. The lower
// bound is applied last, so a limit of 0 still gives 1. The cell counts must have been set by
// Set_Cell_Counts before.
void Limit_Sections(Display_Window_Record* dw)
{
    const int limit = dw->section_type == 0 ? dw->levels : (dw->vertical_direction == 0 ? dw->y_cells : dw->x_cells);
    dw->num_sections = std::max(1, std::min(dw->num_sections, limit));
}

// Cells lie between grid lines, so there is one fewer of them in each direction: 21 lines make 20
// cells.
void Set_Cell_Counts(const Survey_Data* s, const Inversion_Model* m, Display_Window_Record* dw)
{
    dw->levels = m->nlevels;
    dw->y_cells = s->ngridy - 1;
    dw->x_cells = s->ngridx - 1;
}

// 1 when a results file with iterations was read (with the cell counts of
// its grid set), else 0 after the refusal.
int Results_Shown(const Survey_Data* s, Inversion_Model* m, Display_Window_Record* dw)
{
    if (dw->results_loaded != 1 || Iterations_Of(m) < 1) {
        Warning_Box(No_Results);
        return 0;
    }
    // Done here so that Limit_Sections, which the commands call later, works with the counts of
    // the present grid.
    Set_Cell_Counts(s, m, dw);
    return 1;
}

// Opens the iteration dialog that fits the data set.
void Iteration_Dialog_For(const Survey_Data* s, Inversion_Model* m, int time_lapse, Window_Handle window)
{
    // Dialog_Box is given no data of its own, so these counts go through the global record and
    // have to be in place before a box opens.
    Iteration_Dialog.iterations = Iterations_Of(m);
    Iteration_Dialog.series = s->ntime;
    Iteration_Dialog.ip_data = s->ip_type > 0;
    // The time-lapse box comes first: a time-lapse set with IP data gets this one and not the IP
    // box.
    if (time_lapse)
        Dialog_Box("DisplayIterTimeBox", window, DisplayIterTimeProc);
    else if (s->ip_type > 0)
        Dialog_Box("DisplayIterIPBox", window, DisplayIterIPProc);
    else
        Dialog_Box("DisplayIterBox", window, DisplayIterProc);
}

// The title text of a redraw: the survey title, with the time-series model
// of time-lapse data. Bounded: the title alone may fill the text.
std::string Series_Title(const Survey_Data* s, const Export_Settings_Record* es, const char* tail)
{
    // Room for 511 characters of title, 100 of the time unit, the numbers and the fixed words.
    char text[1200];
    if (s->ntime > 1 && es->selected_series >= 1) {
        // Limits only the index into time_interval; the text still shows the selected number
        // itself. Without a table of times the time is given as 0.
        const int k = std::min(es->selected_series, s->ntime);
        const double time = s->time_interval ? s->time_interval[k - 1] : 0.0;
        std::snprintf(text, sizeof text, "%.511s Time series %d (%.2f %.100s) ", s->title, es->selected_series, time,
                      s->time_unit);
    } else if (s->ntime > 1) {
        // Reached when no series from 1 upwards is selected. This is the one form of the title
        // that uses tail.
        std::snprintf(text, sizeof text, "%.511s Time series %d%s", s->title, es->selected_series, tail);
    } else {
        std::snprintf(text, sizeof text, "%.511s", s->title);
    }
    return text;
}

}  // namespace

// Hands out the array itself, not a copy, so the values a caller sees change with the next
// display. They are zero before the first one.
const float* Display_Section_Contours() { return Section_Contours; }

// Copies the block corners of one iteration over those of the model, for inversions in which the
// electrodes move. The sets are indexed by the iteration number itself, so 0 is accepted and
// iteration 3 is the fourth set. If a condition fails, the model keeps the corners it has.
void Select_Iteration_Block_Coordinates(Inversion_Model* model, int iteration)
{
    const Results_Display_Data* rd = Results_Display(model);
    if (!rd || model->electrodes_move != 1 || model->nmodel_blocks < 1 || iteration < 0 ||
        iteration >= rd->corner_sets || !rd->corner_x || !model->block_corner_x)
        return;
    // Each block has eight corners. With 1000 blocks a set takes 8000 floats, and iteration 2
    // starts at float 16000. The product is formed in 64 bits so that a large model does not
    // overflow it.
    const int64_t n = 8 * static_cast<int64_t>(model->nmodel_blocks);
    std::memcpy(model->block_corner_x, rd->corner_x + iteration * n, static_cast<size_t>(n) * sizeof(float));
    std::memcpy(model->block_corner_y, rd->corner_y + iteration * n, static_cast<size_t>(n) * sizeof(float));
    std::memcpy(model->block_corner_z, rd->corner_z + iteration * n, static_cast<size_t>(n) * sizeof(float));
}

namespace {

// The common path of both public drawing functions: it fills one request from the display, export
// and results records, lets cell values override parts of it, and lends the model other corners
// for the length of the call if global coordinates are in effect. Returns 1 when nothing could be
// drawn, else 0.
int Draw_Sections(Survey_Data* s, Inversion_Model* m, Display_Window_Record* dw, Export_Settings_Record* es,
                  const char* title, float misfit, int keep_contours, const Section_Cell_Values* cells,
                  Window_Handle window)
{
    Results_Display_Data* rd = Results_Display(m);
    Draw_Context* dc = System_Info.Screen_DC;
    if (!rd || !dc)
        return 1;
    Model_Sections_Request rq;
    rq.series = es->selected_series;
    rq.yz_sections = dw->vertical_direction;
    rq.sections_per_row = dw->sections_per_row;
    rq.fixed_scale = dw->user_scale;
    // Passed by address, so a scale stored through it stays in the display record.
    rq.scale = &dw->pixels_per_spacing;
    rq.topo_model_type = rd->topography_modelling_type;
    rq.topo_x = rd->distorted_corner_x;
    rq.topo_y = rd->distorted_corner_y;
    rq.topo_z = rd->distorted_corner_z;
    rq.keep_contours = keep_contours;
    rq.contours = Section_Contours;
    rq.absolute_error = rd->absolute_error;
    rq.vh_scale_ratio = dw->vh_scale;
    rq.flip_slices = dw->flip_slices;
    rq.show_topography = dw->topography_switch;
    rq.quantity = dw->display_ip == 1 ? 1 : 0;
    rq.ip_type = s->ip_type;
    rq.legend_suffix = s->ip_unit_text;
    rq.model_count = rd->iterations_read;
    // Held between 1 and the iterations read, since the selection may come from a larger results
    // file.
    rq.iteration = std::max(1, std::min(es->selected_iteration, rd->iterations_read));
    rq.max_sections = dw->num_sections;
    rq.vertical_sections = dw->section_type;
    rq.model_file = System_Info.Rt2file_X_Path;
    rq.data_file = System_Info.Rm2file_X_Path;
    rq.title = title;
    rq.misfit = misfit;
    rq.show_blocks = dw->show_blocks;
    rq.resolution = Fade_Resolution_Values(rd);
    rq.show_model_change = m->show_model_change;
    rq.change_type = es->timelapse_change_type;
    rq.iterations_read = rd->iterations_read;
    // Must follow the general assignments, because it replaces the quantity, legend and series set
    // there. The values come from the caller and not from the model file, so the choice of time
    // series and the change display are switched off.
    if (cells) {
        rq.direct_values = 1;
        rq.cell_values = cells->values;
        rq.quantity = cells->quantity;
        rq.legend_suffix = cells->legend;
        rq.voi_display_type = cells->voi_display_type;
        rq.series = 1;
        rq.show_model_change = 0;
    }
    // Horizontal sections in global coordinates draw the global corners.
    std::vector<float> gx, gy;
    // The model's own pointers are kept because the global corners are put in their place below.
    float* local_x = m->block_corner_x;
    float* local_y = m->block_corner_y;
    // Both coordinate arrays are needed; if one is missing the sections are drawn with local
    // corners.
    if (dw->global_in_effect == 1 && rd->corner_x_global && rd->corner_y_global) {
        const size_t n = 8 * static_cast<size_t>(m->nmodel_blocks);
        try {
            gx.assign(rd->corner_x_global, rd->corner_x_global + n);
            gy.assign(rd->corner_y_global, rd->corner_y_global + n);
        } catch (...) {
            Report_Allocation_Failure("the corners in global coordinates", 2 * n * sizeof(float));
            // The model's pointers have not been changed yet, so leaving here needs no restoring.
            return 1;
        }
        m->block_corner_x = gx.data();
        m->block_corner_y = gy.data();
    } else if (!cells) {
        // Grid lines and electrodes are asked for only with local corners and the model's own
        // values; in the other cases the request keeps its defaults.
        rq.show_grid_electrodes = dw->show_trap_electrodes;
        rq.show_grid_lines = dw->trap_electrode_option;
    }
    Display_Model_Sections(&rq, &Graphics_Settings, dw, &System_Info, s, m, dc, window);
    // gx and gy are freed on return, so without this the model would be left pointing to released
    // memory.
    m->block_corner_x = local_x;
    m->block_corner_y = local_y;
    return 0;
}

}  // namespace

// Draws the stored model. Pass 1 for keep_contours to reuse the contour values of the last
// display, and 0 for new ones.
int Draw_Display_Sections(Survey_Data* s, Inversion_Model* m, Display_Window_Record* dw, Export_Settings_Record* es,
                          const char* title, float misfit, int keep_contours, Window_Handle window)
{
    return Draw_Sections(s, m, dw, es, title, misfit, keep_contours, nullptr, window);
}

// Draws values supplied by the caller on the model's grid. New contour values are requested, as
// those kept from a model display may belong to another quantity.
int Draw_Cell_Value_Sections(Survey_Data* s, Inversion_Model* m, Display_Window_Record* dw,
                             Export_Settings_Record* es, const Section_Cell_Values* cells, const char* title,
                             float misfit, Window_Handle window)
{
    if (!cells || !cells->values)
        return 1;
    return Draw_Sections(s, m, dw, es, title, misfit, 0, cells, window);
}

// Asks for the iteration and draws it into the back buffer, then shows that. Returns 1 only after
// a drawing without blocks; a refusal, a cancelled dialog and a block display all give 0.
int Display_Inversion_Model(int* state, Survey_Data* s, Inversion_Model* m, Display_Window_Record* dw,
                            Export_Settings_Record* es, Window_Handle window)
{
    const int command = *state;
    dw->topography_switch = 0;
    Copy_Window_To_Buffer(window);
    if (!Results_Shown(s, m, dw))
        return 0;
    if (s->ntime >= 2) {
        // Brought into 2 to ntime before the dialog opens, so that the box starts from a valid
        // later time model.
        es->selected_series = std::max(2, std::min(s->ntime, es->selected_series));
        Iteration_Dialog_For(s, m, 1, window);
        m->show_model_change = 0;
        if (command == 1910) {
            // Only command 1910 shows changes. They are taken against time model 1, so a series
            // below 2 left by the dialog is raised again.
            m->show_model_change = 1;
            es->selected_series = std::max(2, es->selected_series);
        }
    } else {
        Iteration_Dialog_For(s, m, 0, window);
        // Stands before the test of the dialog result, so the corners of the selected iteration
        // are loaded after a cancel too.
        Select_Iteration_Block_Coordinates(m, es->selected_iteration);
    }
    if (dw->dialog_result != 1)
        return 0;
    // Must follow the dialog, so that the limit fits the orientation and direction in force after
    // it.
    Limit_Sections(dw);
    const float misfit = Title_Misfit(s, m, dw, es->selected_iteration);
    // Topography is applied to vertical sections only.
    if (dw->section_type == 0)
        dw->topography_switch = 0;
    // Global corners are used only if they are asked for, the survey has them and the sections are
    // horizontal. Draw_Sections reads this flag.
    dw->global_in_effect = dw->display_global == 1 && s->global_coords == 1 && dw->section_type == 0 ? 1 : 0;
    Clear_Back_Buffer(window);
    const std::string title = Series_Title(s, es, " ");
    Draw_Display_Sections(s, m, dw, es, s->ntime > 1 ? title.c_str() : s->title, misfit, 0, window);
    Show_Back_Buffer(window);
    // Cleared at once, so that later drawings use local corners unless this command sets the flag
    // again.
    dw->global_in_effect = 0;
    return dw->show_blocks == 1 ? 0 : 1;
}

// Draws vertical sections, with topography if the survey has any. It always returns 0 and reports
// the kind of display through state.
int Display_Model_Topography(int* state, Survey_Data* s, Inversion_Model* m, Display_Window_Record* dw,
                             Export_Settings_Record* es, Window_Handle window)
{
    if (s->topo_type > 0)
        dw->topography_switch = 1;
    if (dw->section_type == 0) {
        Warning_Box("The present diplay option is to show\nhorizontal slices.\nThe display sections with topography\n"
                    "option can only show vertical slices!\nThe program will now automatically\nchoose the option "
                    "to display the model\nas vertical slices.");
        // Changed before the results are checked, so the vertical orientation remains even if the
        // command is then refused or cancelled.
        dw->section_type = 1;
    }
    Copy_Window_To_Buffer(window);
    if (!Results_Shown(s, m, dw))
        return 0;
    Iteration_Dialog_For(s, m, 0, window);
    if (dw->dialog_result != 1)
        return 0;
    *state = 1120;
    // State decides which redraws Step_Time_Series_Display makes later: 1183 stands for a display
    // with topography and 1120 for one without.
    if (dw->topography_switch == 1) {
        *state = 1183;
        dw->section_type = 1;
    }
    Limit_Sections(dw);
    const float misfit = Title_Misfit(s, m, dw, es->selected_iteration);
    if (dw->section_type == 0)
        dw->topography_switch = 0;
    Clear_Back_Buffer(window);
    // The electrode and grid line options are switched off for this drawing only. Both are put
    // back afterwards, since they are the user's settings for the plain sections.
    const int saved_trap[2] = {dw->show_trap_electrodes, dw->trap_electrode_option};
    dw->show_trap_electrodes = dw->trap_electrode_option = 0;
    Draw_Display_Sections(s, m, dw, es, s->title, misfit, 0, window);
    dw->show_trap_electrodes = saved_trap[0];
    dw->trap_electrode_option = saved_trap[1];
    Show_Back_Buffer(window);
    return 0;
}

// Asks for the iteration, then leaves the writing to Save_Iteration_Model_File. It returns 0 even
// if the save fails, as the user has been told by then.
int Choose_Iteration_Model_To_Save(int* state, Survey_Data* s, Inversion_Model* m, Display_Window_Record* dw,
                                   Export_Settings_Record* es, Window_Handle window)
{
    Copy_Window_To_Buffer(window);
    *state = 5330;
    if (!Results_Shown(s, m, dw))
        return 0;
    if (s->ntime >= 2) {
        es->selected_series = std::max(2, std::min(s->ntime, es->selected_series));
        Iteration_Dialog_For(s, m, 1, window);
        // Makes sure that the file gets model values; left at 1 by an earlier change display, the
        // flag would make the writer store changes instead.
        m->show_model_change = 0;
    } else {
        Iteration_Dialog_For(s, m, 0, window);
    }
    if (dw->dialog_result != 1)
        return 0;
    Save_Iteration_Model_File(s, m, es->selected_series, dw->display_ip, es->selected_iteration,
                              System_Info.Buffer_Folder, window);
    Show_Back_Buffer(window);
    return 0;
}

// ---- Keys

void Step_Time_Series_Display(int command, int key, Survey_Data* s, Inversion_Model* m, Display_Window_Record* dw,
                              Window_Handle window)
{
    Export_Settings_Record* es = &Export_Settings;
    if (key == KEY_ESCAPE || key == 'Q' || key == 0x71) {   // Esc, Q, F2
        Post_Message(window, MSG_CLOSE, 0, 0);
        return;
    }
    const bool stepping = key == KEY_PRIOR || key == KEY_NEXT || key == KEY_END || key == KEY_HOME || key == 'R' ||
                          key == 0x72;   // F3
    // Keys have an effect only after one of the three model displays; any other key or command
    // leaves the picture alone.
    if (!stepping || (command != 1120 && command != 1183 && command != 1910))
        return;
    const int iterations = Iterations_Of(m);
    if (dw->results_loaded != 1 || iterations < 1)
        return;
    const int before = es->selected_iteration;
    // Page Up goes back one iteration and Page Down forward one; the other keys keep it. Only the
    // lower end is limited here and settle limits the upper: with 5 iterations, Page Down at 5
    // gives 6 and then 5 again.
    int f = before + (key == KEY_PRIOR ? -1 : key == KEY_NEXT ? 1 : 0);
    f = std::max(f, 1);
    // Home and End step the time model before the drawing, down to 1 at the lowest. Command 1910
    // steps it further below, where 2 is the lowest.
    if ((command == 1120 || command == 1183) && s->ntime > 1) {
        if (key == KEY_HOME && es->selected_series > 1)
            --es->selected_series;
        if (key == KEY_END && es->selected_series < s->ntime)
            ++es->selected_series;
        es->selected_series = std::max(1, std::min(es->selected_series, s->ntime));
    }
    Clear_Window_To_Buffer(window);   // a key step draws the page anew
    // Brings the orientation, iteration and section count into agreement. It reads f by reference
    // and may run twice in one key step; the second run starts from the same f, so it does not
    // advance the iteration again.
    auto settle = [&]() {
        if (dw->topography_switch == 1)
            dw->section_type = 1;
        // Without a confirmed display the iteration and the number of sections stay as they are.
        if (m->display_confirmed == 1) {
            es->selected_iteration = std::min(f, iterations);
            // The sections available in the present orientation and direction.
            const int limit = dw->section_type == 0 ? m->nlevels
                                                    : (dw->vertical_direction == 0 ? s->ngridy - 1 : s->ngridx - 1);
            dw->num_sections = std::max(1, std::min(dw->num_sections, limit));
        }
    };
    settle();
    float misfit = Title_Misfit(s, m, dw, es->selected_iteration);
    if (dw->section_type == 0)
        dw->topography_switch = 0;
    // Set anew before each drawing, so that the count matches the present colour scheme.
    dw->colour_count = Set_Contour_Boundary_Count(&Graphics_Settings, Graphics_Settings.colour_scheme);
    // Captures misfit by reference, so the second call for command 1910 shows the value worked out
    // just before it.
    auto draw = [&](const char* tail) {
        const std::string title = Series_Title(s, es, tail);
        // Grid lines in x times those in y times the sections. From 10000 on, for example 50 by 40
        // lines with 5 sections, a notice is put up before the contour drawing; smaller displays
        // and block displays go without it.
        const int64_t size = static_cast<int64_t>(s->ngridx) * s->ngridy * dw->num_sections;
        if (size < 10000 || dw->show_blocks == 1) {
            // Contours are kept, so the same colour means the same value from one iteration to the
            // next.
            Draw_Display_Sections(s, m, dw, es, title.c_str(), misfit, 1, window);
            Show_Back_Buffer(window);
        } else {
            Draw_Context* wdc = Get_Window_DC(window);
            if (wdc) {
                Text_Out(wdc, 20, 20, "Redrawing . . .");
                Present_Window(window);
            }
            Draw_Display_Sections(s, m, dw, es, title.c_str(), misfit, 1, window);
            Show_Back_Buffer(window);
        }
    };
    // A change display redraws only for a new iteration.
    if (!(command == 1910 && es->selected_iteration == before))
        draw(" ");
    // For a change display Home and End move through the time models. Neither key alters f, so the
    // drawing above is normally skipped and the one below shows the new series.
    if (command == 1910 && (key == KEY_END || key == KEY_HOME)) {
        if (key == KEY_END && es->selected_series < s->ntime)
            ++es->selected_series;
        if (key == KEY_HOME && es->selected_series > 2)
            --es->selected_series;
        // The upper bound is held at 2 or more, so the range remains valid even for a survey with
        // fewer than two time models.
        es->selected_series = std::max(2, std::min(es->selected_series, std::max(2, s->ntime)));
        const int shown = es->selected_iteration;
        Clear_Window_To_Buffer(window);
        settle();
        misfit = Title_Misfit(s, m, dw, es->selected_iteration);
        if (dw->section_type == 0)
            dw->topography_switch = 0;
        if (es->selected_iteration == shown)
            draw("   ");
    }
}

// ---- temp.txt

int Write_Iteration_Model_File(const Survey_Data* s, const Inversion_Model* m, int series, int display_ip,
                               int iteration, const char* model_file, const char* path, Window_Handle window)
{
    (void)window;
    const int64_t K = m->nmodel_blocks;
    const int L = m->nlevels;
    const int nx = s->ngridx, ny = s->ngridy;
    // A survey without time-lapse data counts as one time model, so the same offsets serve both
    // kinds.
    const int T = std::max(1, s->ntime);
    // The cast only satisfies the parameter type; no more than the iteration count is read through
    // it.
    const Results_Display_Data* rd = Results_Display(const_cast<Inversion_Model*>(m));
    const int I = rd ? rd->iterations_read : 0;
    // The file describes a full rectangular grid, so each cell needs exactly one block: 11 by 9
    // lines and 6 levels require 10 * 8 * 6 = 480. Iteration and series count from 1.
    if (K < 1 || L < 1 || nx < 2 || ny < 2 || iteration < 1 || iteration > I || series < 1 || series > T ||
        K != static_cast<int64_t>(nx - 1) * (ny - 1) * L) {
        Message_Box("The model of this results file cannot be\nwritten in the arbitrary resistivity format.",
                    "Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    // The model of the iteration (and of time model 1 for a change).
    const bool ip = display_ip == 1 && s->ip_type > 0;
    std::vector<float> values, first;
    try {
        values.resize(static_cast<size_t>(K));
        first.resize(static_cast<size_t>(K));
    } catch (...) {
        Report_Allocation_Failure("the iteration model", static_cast<size_t>(2 * K) * sizeof(float));
        return 1;
    }
    FILE* f = Open_Buffer_File(model_file, "rb");
    // The model file holds all iterations of resistivity, then all of IP, with T models of K
    // floats in each iteration. For I = 5, T = 3, K = 480, iteration 2 starts at float 1440, and
    // its series 3 at 2400, which is byte 9600. For IP add 5 * 3 * 480 = 7200 floats.
    const int64_t block = (ip ? static_cast<int64_t>(I) * T * K : 0) + static_cast<int64_t>(iteration - 1) * T * K;
    bool ok = f && std::fseek(f, static_cast<long>(4 * (block + static_cast<int64_t>(series - 1) * K)), SEEK_SET) == 0 &&
              Fread_Float32(f, values.data(), K) == K;
    // Time model 1 of the same iteration is the reference for the change, and it is the first one
    // in the block.
    if (ok && T > 1 && m->show_model_change == 1)
        ok = std::fseek(f, static_cast<long>(4 * block), SEEK_SET) == 0 && Fread_Float32(f, first.data(), K) == K;
    if (f)
        std::fclose(f);
    if (!ok) {
        Message_Box("Error in reading temporary file\nwith model resistivity values.", "Error Message",
                    BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    // The change is 100 times the natural logarithm of the ratio: 110 against 100 gives about
    // 9.53, not 10. If either value is zero or negative the logarithm has no meaning and 0 is
    // stored.
    if (T > 1 && m->show_model_change == 1)
        for (int64_t k = 0; k < K; ++k)
            values[k] = values[k] > 0 && first[k] > 0 ? 100.0f * std::log(values[k] / first[k]) : 0.0f;

    // Written into a temporary file beside the target, which replaces it
    // only once complete.
    FILE* out = Open_Output_File(path, "wb");
    if (!out) {
        char text[1200];
        std::snprintf(text, sizeof text, "The file\n%s\ncould not be created.", path);
        Message_Box(text, "File Error", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    // M is the number of times each row of cells is written and repeat the number of times each
    // value stands in it. With three nodes the rows are written three times but the values only
    // twice.
    const int M = m->nenodes == 4 ? 4 : (m->nenodes == 3 ? 3 : 2);
    const int repeat = M == 4 ? 4 : 2;
    // Every write is joined to good, so after the first failure nothing more is written and the
    // end of the function sees it.
    bool good = std::fprintf(out, "%s\n%d,%d\n", s->title, nx, ny) > 0;
    if (s->grid_type == 0)
        good = good && std::fprintf(out, "%.3f,%.3f\n", s->spxx, s->spyy) > 0;
    // One level more than the model has layers, because the levels are the horizontal grid planes
    // that bound them.
    good = good && std::fprintf(out, "Arbitrary resistivity values format used\n%d\n", L + 1) > 0;
    if (M == 4)
        good = good && std::fprintf(out, "Number of nodes in x and y direction\n4,4\n") > 0;
    std::string line;
    for (int level = 1; level <= L + 1 && good; ++level) {
        good = std::fprintf(out, "Level %d\n", level) > 0;
        // Levels 1 and 2 both take the first layer, and each later level takes the next one. With
        // 6 layers, level 3 takes layer 1 and level 7 takes layer 5, counted from 0.
        const int layer = level <= 2 ? 0 : level - 2;
        for (int j = 0; j < ny - 1 && good; ++j) {
            line.clear();
            char number[32];
            for (int i = 0; i < nx - 1; ++i) {
                // The blocks run along x first, then y, then down. With 10 by 8 cells, layer 1,
                // row 2, column 3 is value 80 + 20 + 3 = 103.
                const float v = values[static_cast<size_t>(static_cast<int64_t>(layer) * (nx - 1) * (ny - 1) +
                                                           static_cast<int64_t>(j) * (nx - 1) + i)];
                std::snprintf(number, sizeof number, "%11.4e", static_cast<double>(v));
                for (int r = 0; r < repeat; ++r) {
                    // The comma goes before each number except the first, so the line does not end
                    // in one.
                    if (!line.empty())
                        line += ',';
                    line += number;
                }
            }
            line += '\n';
            // The finished line is reused, so the copies of a row are identical.
            for (int r = 0; r < M && good; ++r)
                good = std::fputs(line.c_str(), out) >= 0;
        }
    }
    const double u = s->spxx;
    const float* d = m->layer_depth;
    // The depths are stored in units of the x spacing and written as lengths. The first is 3/7 of
    // the first layer depth: for d[1] = 0.5 and a spacing of 2 it is 0.4286. It serves the added
    // level that shares the first layer.
    good = good && std::fprintf(out, "1\n%9.4f\n", 0.3 * d[1] * u / 0.7) > 0;
    // Entries 1 to L are read, so layer_depth must hold at least L + 1 values.
    for (int k = 1; k <= L && good; ++k)
        good = std::fprintf(out, "%9.4f\n", d[k] * u) > 0;
    // After a failure the temporary file is given up and the old target stays. Closing can fail as
    // well, and is then treated like a failed write.
    if (!good)
        Abandon_Output_File(out);
    else if (Close_Output_File(out) != 0)
        good = false;
    if (!good) {
        char text[1200];
        std::snprintf(text, sizeof text, "Error in writing the file\n%s", path);
        Message_Box(text, "File Error", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    return 0;
}

// Writes temp.txt in the given folder from the model file that the displays read. Returns the
// writer's code, 0 for success. The folder and the name are simply joined, so folder must end in a
// separator.
int Save_Iteration_Model_File(const Survey_Data* s, const Inversion_Model* m, int series, int display_ip,
                              int iteration, const char* folder, Window_Handle window)
{
    System_Info.Busy_Flag = 1;
    char path[1100];
    std::snprintf(path, sizeof path, "%stemp.txt", folder);
    const int rc = Write_Iteration_Model_File(s, m, series, display_ip, iteration, System_Info.Rt2file_X_Path, path,
                                              window);
    // Lowered on success and failure alike, and before the message, so the program is not marked
    // busy while the box waits.
    System_Info.Busy_Flag = 0;
    // Only success is reported here; the writer has already shown its own message for each
    // failure.
    if (rc == 0) {
        char text[1200];
        std::snprintf(text, sizeof text, "Model values saved in file\n%s", path);
        Message_Box(text, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
    }
    return rc;
}
