// The pseudosection commands of the Display Window (1181, 1182): the lines
// of one direction read from the plotting buffer file that the read wrote,
// drawn one panel per line.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "display/display_common.h"
#include "display/display_window.h"
#include "platform/dialog.h"
#include "platform/draw.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "plot/pseudosection_display.h"
#include "results/plot_positions.h"
#include "results/results_file.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/export_settings.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/screen_bitmap.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// The plot arrays of every line of one direction, as the file holds them.
struct Line_Arrays {
    // The lines stand one after another, with one entry per data point. A line has no marker of
    // its own; it is found by adding up the point counts of the lines before it.
    std::vector<float> midpoint, spacing, measured, n, depth, measured_ip, calculated, calculated_ip;
    // index has one entry per point, but level_counts has one per level, so the two need separate
    // running offsets.
    std::vector<int32_t> index, level_counts;
};

// Type 11 stands for an array described by its subtype. A result of 0 is what Refused turns away.
int Pseudosection_Array_Code(const Survey_Data* s)
{
    return s->array_type == 11 ? static_cast<int>(s->array_subtype) : static_cast<int>(s->array_type);
}

// Reads the lines of the table from path. 0, or 1 after a message (missing
// or short file, or no memory): nothing is drawn then.
int Read_Line_Arrays(const Plot_Line_Table* t, const char* path, Line_Arrays* a)
{
    // The totals are taken first so that each vector is sized once and the lines can be read
    // straight into place.
    int64_t points = 0, levels = 0;
    for (int k = 0; k < t->lines; ++k) {
        points += t->points[k];
        levels += t->levels[k];
    }
    try {
        for (auto* v : {&a->midpoint, &a->spacing, &a->measured, &a->n, &a->depth, &a->measured_ip, &a->calculated,
                        &a->calculated_ip})
            v->resize(static_cast<size_t>(points));
        a->index.resize(static_cast<size_t>(points));
        a->level_counts.resize(static_cast<size_t>(levels));
    } catch (...) {
        // Eight float arrays and the index make nine per point, at 4 bytes an entry.
        Report_Allocation_Failure("the pseudosection arrays", static_cast<size_t>(9 * points + levels) * 4);
        return 1;
    }
    FILE* f = Open_Buffer_File(path, "rb");
    bool ok = f != nullptr;
    // Start of the present line in the point arrays and in the level counts. After a line with 30
    // points and 5 levels the next begins at 30 and 5.
    int64_t p = 0, l = 0;
    for (int k = 0; k < t->lines && ok; ++k) {
        const int64_t P = t->points[k], V = t->levels[k];
        // The order is that of the file and must not be changed: the level counts lie between the
        // index and the measured IP values. The chain stops at the first short read, and the loop
        // then ends too.
        ok = Fread_Float32(f, &a->midpoint[p], P) == P && Fread_Float32(f, &a->spacing[p], P) == P &&
             Fread_Float32(f, &a->measured[p], P) == P && Fread_Float32(f, &a->n[p], P) == P &&
             Fread_Float32(f, &a->depth[p], P) == P && Fread_Float32(f, &a->index[p], P) == P &&
             Fread_Float32(f, &a->level_counts[l], V) == V && Fread_Float32(f, &a->measured_ip[p], P) == P &&
             Fread_Float32(f, &a->calculated[p], P) == P && Fread_Float32(f, &a->calculated_ip[p], P) == P;
        p += P;
        l += V;
    }
    if (f)
        std::fclose(f);
    if (!ok) {
        char text[1200];
        std::snprintf(text, sizeof text,
                      "The pseudosection buffer file\n%s\nis missing or shorter than its lines.\nRead the results "
                      "file again.",
                      path);
        Warning_Box(text);
        return 1;
    }
    return 0;
}

// Steps 5 to 8 of both commands: the lines of the chosen direction drawn in
// mode 1 (measured and calculated) or 0 (measured).
void Draw_Lines(int mode, Survey_Data* s, Graphics_Settings_Record* gs, Display_Window_Record* dw,
                Window_Handle window)
{
    // Invalid points are refused for IP only; the apparent resistivity display goes on with them.
    if (dw->display_ip == 1 && s->num_ip_valid < s->num_data) {
        Warning_Box("Sorry, this version cannot display IP\npseudosections with invalid data points!");
        return;
    }
    if (dw->dialog_result != 1)
        return;
    // The selection cannot exceed the iterations that were read. Without results it is left as it
    // is.
    Export_Settings.selected_iteration =
        std::min(Export_Settings.selected_iteration, Results_Display(&Inversion_Model_2)
                                                         ? Results_Display(&Inversion_Model_2)->iterations_read
                                                         : Export_Settings.selected_iteration);
    Copy_Window_To_Buffer(window);
    // The page is cleared and shown before the file is read, so the former picture does not stay
    // beneath a warning.
    if (System_Info.Screen_DC)
        Fill_Image(System_Info.Screen_DC, Rgb(255, 255, 255));
    Show_Back_Buffer(window);
    const Plot_Line_Tables* tables = dw->line_tables;
    // Any direction other than along y is treated as along x, and the same flag picks the table,
    // the file and the request's direction.
    const bool along_x = dw->measurement_direction != Pseudosection_Lines_Along_Y;
    const Plot_Line_Table* t = along_x ? &tables->along_x : &tables->along_y;
    if (t->lines < 1) {
        Warning_Box(along_x ? "Sorry, no measurements in X-direction!" : "Sorry, no measurements in Y-direction!");
        return;
    }
    Line_Arrays a;
    if (Read_Line_Arrays(t, along_x ? System_Info.Sortfile_X_Path : System_Info.Sortfile_Y_Path, &a) != 0)
        return;
    dw->pseudosection_quantity = dw->display_ip;
    const int count = t->lines;
    // At most six panels, and no more than there are lines.
    dw->app_res_sections = std::min({count, dw->app_res_sections, 6});
    // Moves the first line back so that the panels are filled. With 8 lines, 3 panels and a first
    // line of 7, the last would be 9, so it starts at 6 and shows 6 to 8.
    if (count < dw->first_section + dw->app_res_sections - 1)
        dw->first_section = count - dw->app_res_sections + 1;
    dw->first_section = std::max(1, dw->first_section);

    // The request takes float pointers while the survey's grid is converted here. Like the arrays
    // in a, these copies must live until the drawing call returns.
    std::vector<float> grid_x(static_cast<size_t>(s->ngridx)), grid_y(static_cast<size_t>(s->ngridy));
    for (int i = 0; i < s->ngridx; ++i)
        grid_x[i] = static_cast<float>(s->xgrid[i]);
    for (int i = 0; i < s->ngridy; ++i)
        grid_y[i] = static_cast<float>(s->ygrid[i]);
    const bool ip = dw->display_ip == 1;
    Pseudosection_Lines rq;
    rq.mode = mode;
    rq.grid_x = grid_x.data();
    rq.ngridx = s->ngridx;
    rq.grid_y = grid_y.data();
    rq.ngridy = s->ngridy;
    rq.ratio = dw->vh_scale;
    rq.direction = along_x ? Pseudosection_Lines_Along_X : Pseudosection_Lines_Along_Y;
    rq.ip = ip ? 1 : 0;
    rq.colour_scheme = gs->colour_scheme;
    rq.panel_count = dw->app_res_sections;
    rq.first_line = dw->first_section;
    rq.array_code = Pseudosection_Array_Code(s);
    rq.unit_spacing = static_cast<float>(s->spxx);
    rq.x_factor = 1.0f;
    rq.y_factor = static_cast<float>(s->spyy);
    rq.origin_x = static_cast<float>(s->xmin);
    rq.origin_y = static_cast<float>(s->ymin);
    rq.reverse_direction = dw->pole_dipole_reverse;
    rq.line_count = count;
    rq.points = t->points;
    rq.levels = t->levels;
    rq.forward_levels = t->forward_levels;
    rq.reverse_points = t->reversed_points;
    rq.line_positions = t->position;
    rq.total_points = static_cast<int64_t>(a.midpoint.size());
    rq.midpoints = a.midpoint.data();
    rq.depths = a.depth.data();
    rq.measured = ip ? a.measured_ip.data() : a.measured.data();
    // In mode 0 the calculated pointer repeats the measured values, so it is valid in both modes.
    rq.calculated = mode == 1 ? (ip ? a.calculated_ip.data() : a.calculated.data()) : rq.measured;
    rq.total_levels = static_cast<int64_t>(a.level_counts.size());
    rq.level_counts = a.level_counts.data();
    if (System_Info.Screen_DC)
        Display_Pseudosection_Lines(gs, &System_Info, &rq, System_Info.Screen_DC, window);
    Show_Back_Buffer(window);
}

// The tests the two commands share; 0 when they may go on.
int Refused(const Survey_Data* s, const char* general_text)
{
    // The tests run from the most basic to the most special, and the first failure gives the only
    // message.
    if (s->data_loaded != 1) {
        Warning_Box("You must first read a file\nwith some data!");
        return 1;
    }
    if (s->num_boreholes > 0) {
        Warning_Box("This option cannot be used\nfor cross-borehole surveys!");
        return 1;
    }
    // A null text leaves out the array test, so that a caller can put a check of its own before
    // it.
    if (!general_text)
        return 0;
    if (Pseudosection_Array_Code(s) == 0) {
        Warning_Box(general_text);
        return 1;
    }
    return 0;
}

}  // namespace

// Draws measured and calculated values together, so it needs inversion results as well as data. It
// returns 0 whether or not anything was drawn.
int Display_Measured_Calculated_App_Res(int* state, Survey_Data* s, Inversion_Model* m, Graphics_Settings_Record* gs,
                                        Display_Window_Record* dw, Export_Settings_Record* es, Window_Handle window)
{
    *state = 1182;
    Copy_Window_To_Buffer(window);
    if (Refused(s, nullptr))
        return 0;
    // A selected iteration of 0 or less is taken to mean that no results were read.
    if (es->selected_iteration <= 0) {
        Warning_Box("You must first read a file\nwith inversion results!");
        return 0;
    }
    // The first two tests have passed already; this second call adds the array test, after the
    // check for results.
    if (Refused(s, "You must first read a file\nwith some data!") || !dw->line_tables)
        return 0;
    const Results_Display_Data* rd = Results_Display(m);
    const int iterations = rd ? rd->iterations_read : 0;
    // Starts from the last iteration, whose number the dialog also receives as text for its
    // maximum.
    es->selected_iteration = iterations;
    std::snprintf(Iteration_Dialog.max_text, sizeof Iteration_Dialog.max_text, "%d", es->selected_iteration);
    // With no lines along x the direction is turned to y before the dialog opens, so that a
    // direction without data is not offered first.
    if (dw->line_tables->along_x.lines < 1)
        dw->measurement_direction = Pseudosection_Lines_Along_Y;
    const Plot_Line_Table* t = dw->measurement_direction == Pseudosection_Lines_Along_Y ? &dw->line_tables->along_y
                                                                                          : &dw->line_tables->along_x;
    // Remembers the section count, limited to the lines there are. With 8 lines and 5 sections
    // kept is 5, the display uses at most 3, and 5 is put back at the end for the other command.
    const int kept = std::min(t->lines, dw->app_res_sections);
    dw->app_res_sections = std::min(kept, 3);
    Dialog_Box("DisplayAppResBox", window, DisplayAppResProc);
    // One line shows two panels: at most three lines.
    dw->app_res_sections = std::min(dw->app_res_sections, 3);
    // Called after a cancel too; Draw_Lines tests the dialog result itself.
    Draw_Lines(1, s, gs, dw, window);
    dw->app_res_sections = kept;
    return 0;
}

// Draws the measured values only, so inversion results are not required: without them the
// iteration is simply 0. The array test is made at once, with its own text.
int Display_App_Res_IP(int* state, Survey_Data* s, Inversion_Model* m, Graphics_Settings_Record* gs,
                       Display_Window_Record* dw, Export_Settings_Record* es, Window_Handle window)
{
    *state = 1181;
    Copy_Window_To_Buffer(window);
    if (Refused(s, "This option cannot be used for\ndata in the general array format!") || !dw->line_tables)
        return 0;
    const Results_Display_Data* rd = Results_Display(m);
    es->selected_iteration = rd ? rd->iterations_read : 0;
    std::snprintf(Iteration_Dialog.max_text, sizeof Iteration_Dialog.max_text, "%d", es->selected_iteration);
    if (dw->line_tables->along_x.lines < 1)
        dw->measurement_direction = Pseudosection_Lines_Along_Y;
    const Plot_Line_Table* t = dw->measurement_direction == Pseudosection_Lines_Along_Y ? &dw->line_tables->along_y
                                                                                          : &dw->line_tables->along_x;
    // No limit of three here, since each line takes one panel; Draw_Lines applies the limit of
    // six. The new count stays in the display record.
    dw->app_res_sections = std::min(t->lines, dw->app_res_sections);
    Dialog_Box("DisplayAppResBox", window, DisplayAppResProc);
    Draw_Lines(0, s, gs, dw, window);
    return 0;
}
