// Combine data files (menu 6135): several survey data files, each on its own
// grid, merged into one data set on a nonuniform grid through the electrode
// positions, in one coordinate frame.
#include "datafile/combine_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "datafile/datafile.h"
#include "datafile/write_data_file.h"
#include "dataset/coordinate_transforms.h"
#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/file_dialogs.h"
#include "shell/file_names.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/screen_bitmap.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/temporary_message.h"
#include "shell/text_parser.h"
#include "shell/trace_log.h"

// Reads the listed files one at a time into the single survey record and copies what is needed
// into work lists, in metres and file units, before the next read replaces it. Grid lines are then
// laid through the collected positions and the limits are checked. Only after that is the record
// rewritten, in units of the new spacing, and passed to the writer. The helpers in the middle also
// serve time-lapse collation, which keeps positions in grid units. They share the list reader's
// cursor and the combine_mode flag, which is set at the start of a command and cleared at its end.
int Combine_Wait_Ms = 1000;

namespace {

constexpr int MAX_COMBINED_FILES = 20;
// Sizes the local line buffers and is also passed to Get_Next_Text_Line as their capacity, so the
// two cannot drift apart.
constexpr int LIST_LINE_CAPACITY = 260;
// The reader admits at most 1024 grid lines in a direction.
constexpr int MAX_GRID_LINES = 1024;

void Box(const char* text) { Message_Box(text, "Message", BOX_OK | BOX_ICON_EXCLAMATION); }

// Whole point electrode records, with position and depth taken out of grid units and the other
// fields kept as read.
struct Point_List {
    std::vector<Point_Electrode_Record> points;  // metres
};

// The height is absolute: the average that the record keeps apart in zaverage has been added back.
struct Topo_Point {
    double x, y, z;  // metres
};

// Grid lines through the distinct values (more than 1e-5 apart), with the
// smallest gap between them as the unit spacing.
void Lines_Through(std::vector<double> values, std::vector<double>* lines, double* spacing)
{
    std::sort(values.begin(), values.end());
    lines->clear();
    for (double v : values)
        if (lines->empty() || v > lines->back() + 1e-5)
            lines->push_back(v);
    *spacing = 0;
    // The first gap seeds the minimum. With fewer than two lines the spacing stays 0, which the
    // caller refuses.
    for (size_t i = 1; i < lines->size(); ++i) {
        double d = (*lines)[i] - (*lines)[i - 1];
        if (i == 1 || d < *spacing)
            *spacing = d;
    }
}

// A regular grid of spacing d from one spacing below the smallest value to
// one above the largest.
void Regular_Lines(const std::vector<double>& values, double d, std::vector<double>* lines)
{
    double hi = 0;
    double lo = Min_Max_Double(static_cast<int64_t>(values.size()), values.data(), &hi);
    // Rounded in floating point (halves away from zero, as Round_To_Int):
    // positions shifted far away must not overflow an int; a count beyond the
    // limit stops at one line over it, which the caller refuses.
    const double first = (std::round(static_cast<float>(lo / d)) - 1.0) * d;
    // Example: values from 4 to 10 with d = 2 give first = 2 and last = 12, so count is 6 and the
    // lines are 2, 4, 6, 8, 10 and 12.
    const double last = (std::round(static_cast<float>(hi / d)) + 1.0) * d;
    const double count = std::round(static_cast<float>((last - first) / d + 1.0));
    // The count is tested as a double before the conversion, since converting a value that is not
    // finite or too large to int is undefined. A d of 0 also ends here, because it makes the count
    // not a number.
    const int n = std::isfinite(count) && count <= MAX_GRID_LINES ? static_cast<int>(count) : MAX_GRID_LINES + 1;
    lines->clear();
    for (int i = 0; i < n && i <= MAX_GRID_LINES; ++i)
        lines->push_back(first + i * d);
}

}  // namespace

// ---------------------------------------------------------------- shared helpers

int Append_Combined_Datum(Combined_Datum_List* list, const Combined_Datum& datum)
{
    // Capacity starts at 1024 and doubles, so adding many readings stays cheap: the 1025th reading
    // moves the list to 2048.
    if (list->count == list->capacity) {
        int64_t capacity = list->capacity < 1024 ? 1024 : 2 * list->capacity;
        // The new block is obtained before the old one is released, so a failed allocation leaves
        // the list as it was, still to be freed by the caller.
        Combined_Datum* grown = nullptr;
        if (Alloc_Array(&grown, capacity) != 0) {
            Report_Allocation_Failure("the combined data", static_cast<size_t>(capacity) * sizeof(Combined_Datum));
            return 1;
        }
        // The items are moved as raw bytes, so Combined_Datum must not gain members that own
        // memory. An empty list has nothing to copy.
        if (list->count > 0)
            std::memcpy(static_cast<void*>(grown), list->items, static_cast<size_t>(list->count) * sizeof(Combined_Datum));
        Free_Array(&list->items);
        list->items = grown;
        list->capacity = capacity;
    }
    list->items[list->count++] = datum;
    return 0;
}

void Free_Combined_Datum_List(Combined_Datum_List* list)
{
    Free_Array(&list->items);
    // With both at 0 the next append sees a full list and allocates afresh, so the list can be
    // used again.
    list->count = list->capacity = 0;
}

// Moves the cursor past the line it returns. Callers that meet a label use the call just for that
// step and drop the text.
std::string Next_List_Line(Combine_List_Reader* list)
{
    char line[LIST_LINE_CAPACITY];
    Get_Next_Text_Line(list->buffer.bytes.data(), line, &list->cursor, list->buffer.length, LIST_LINE_CAPACITY);
    return line;
}

std::string Next_List_Path(Combine_List_Reader* list)
{
    char line[LIST_LINE_CAPACITY];
    Get_Next_Text_Line(list->buffer.bytes.data(), line, &list->cursor, list->buffer.length, LIST_LINE_CAPACITY);
    // Blanks around a path in the list file would otherwise become part of the file name.
    Trim_Leading_Blanks(line);
    Trim_Trailing_Blanks(line);
    return line;
}

int Next_List_Integer(Combine_List_Reader* list)
{
    return Get_Next_Integer(list->buffer.bytes.data(), &list->cursor, list->buffer.length);
}

// Returned as a double so that large coordinate shifts keep their digits.
double Next_List_Number(Combine_List_Reader* list)
{
    return Get_Next_Float(list->buffer.bytes.data(), &list->cursor, list->buffer.length);
}

int Start_Combine_Command(System_Info_Record* system, Survey_Data* survey, const char* list_path,
                          Combine_List_Reader* list)
{
    // The whole text is loaded here and later steps move only the cursor. On failure nothing in
    // the survey or system record has been changed by this function.
    if (Read_Text_File(list_path, &list->buffer, 4, 0) != 0)
        return 1;
    survey->combine_mode = 1;
    // These two settings are switched off for the command, and Finish_Combine_Command does not put
    // their former values back.
    system->Batch_Save_XYZ = 0;
    system->Command_Line_Batch_Flag = 0;
    return 0;
}

void Finish_Combine_Command(Survey_Data* survey, Combined_Datum_List* data, Window_Handle window)
{
    survey->combine_mode = 0;
    Free_Combined_Datum_List(data);
    // Without a window there is nothing to redraw, so the command can also run with a null handle
    // up to its end.
    if (window) {
        Invalidate_Window(window, 1);
        Update_Window(window);
    }
}

int Choose_Combine_List_File(int* program_state, int state, System_Info_Record* system, Survey_Data* survey,
                             Window_Handle window)
{
    Clear_Window_To_Buffer(window);
    *program_state = state;
    // dialog_path serves both ways: it goes in as the file pattern, and the commands then read the
    // chosen list path from it.
    std::snprintf(survey->dialog_path, sizeof survey->dialog_path, "*.txt");
    std::snprintf(survey->dialog_title, sizeof survey->dialog_title, "Enter collate file name");
    return Choose_Open_File(window, &system->File_Dialog, survey->dialog_path, survey->dialog_title,
                            system->Input_Folder, 9)
               ? 1
               : 0;
}

int64_t Combine_Limit(int64_t system_limit, int64_t capacity)
{
    // A capacity of 0 or less means that it sets no limit. With a system limit of 5000, a capacity
    // of 3000 gives 3000 and a capacity of 0 gives 5000.
    return capacity > 0 && capacity < system_limit ? capacity : system_limit;
}

void Combine_Message(const System_Info_Record* system, Window_Handle window, const char* line1,
                     const char* line2, const char* line3, int wait)
{
    Set_Message_Line(0, line1);
    Set_Message_Line(1, line2);
    Set_Message_Line(2, line3);
    MesspDiaBox(window, system);
    // The pause leaves the message readable before the next step replaces it; the closing messages
    // pass 0 and go straight on.
    if (wait)
        Wait_Ticks(Combine_Wait_Ms);
}

// Copies reading i out of the record so that it outlives the next file read. With metres set,
// positions leave the file's own grid and take the shift; otherwise they stay in grid units and
// shift is ignored.
Combined_Datum Make_Combined_Datum(const Survey_Data* s, int64_t i, int metres, const double shift[3])
{
    Combined_Datum d;
    d.nelec = s->data_nelec[i];
    d.c1 = s->c1_index[i];
    d.c2 = s->c2_index[i];
    d.p1 = s->p1_index[i];
    d.p2 = s->p2_index[i];
    auto put = [s, metres, shift](double* pos, double x, double y, double z) {
        if (metres) {
            // The record measures from xmin in units of spxx: x = 3 with spxx = 2, xmin = 100 and
            // a shift of 10 gives 116. The y and z values use spxx too, because the x spacing is
            // the unit for all three directions.
            pos[0] = x * s->spxx + s->xmin + shift[0];
            pos[1] = y * s->spxx + s->ymin + shift[1];
            pos[2] = z * s->spxx + shift[2];
        } else {
            pos[0] = x;
            pos[1] = y;
            pos[2] = z;
        }
    };
    // C1 and P1 must be set first, because an absent C2 or P2 takes a copy of them below. The
    // copies keep the fields defined and add no new grid line later.
    put(d.c1_pos, s->c1_x[i], s->c1_y[i], s->c1_z[i]);
    put(d.p1_pos, s->p1_x[i], s->p1_y[i], s->p1_z[i]);
    if (d.nelec >= 4)
        put(d.c2_pos, s->c2_x[i], s->c2_y[i], s->c2_z[i]);
    else
        std::memcpy(d.c2_pos, d.c1_pos, sizeof d.c2_pos);
    if (d.nelec >= 3)
        put(d.p2_pos, s->p2_x[i], s->p2_y[i], s->p2_z[i]);
    else
        std::memcpy(d.p2_pos, d.p1_pos, sizeof d.p2_pos);
    // The record keeps resistances multiplied by spxx; the work record holds
    // file units so that files of different spacings can be combined.
    const double scale = s->data_type == 1 ? 1.0 / s->spxx : 1.0;
    // For data type 1, a record value of 50 at spxx = 2 becomes 25 here. Other data types pass
    // through unscaled.
    d.value = static_cast<float>(s->app_res[i] * scale);
    d.error = static_cast<float>(s->data_err > 0 ? s->data_error[i] * scale : 0.0);
    // The record holds chargeability here; the work record takes the value in the file's own IP
    // type, which is the form handed to the writer later.
    d.ip_value = s->ip_type > 0 ? IP_Value_From_Chargeability(s->ip_value[i], s->app_res[i], s->ip_type,
                                                              s->ip_param1, s->ip_param2)
                                : 0.0f;
    d.ip_error = s->ip_type > 0 && s->data_err > 0 ? s->ip_error[i] : 0.0f;
    // Dividing the spacing by geofac gives a factor that no longer depends on the file's grid
    // unit. Zero marks a reading without one and is carried through as zero.
    d.geometric_factor = s->geofac[i] != 0 ? s->spxx / s->geofac[i] : 0.0;
    return d;
}

// ---------------------------------------------------------------- the command

int Combine_Listed_Files(System_Info_Record* system, Survey_Data* survey, Inversion_Model* model,
                         Window_Handle window, const char* list_path)
{
    Survey_Data* s = survey;
    char text[2048], l1[300], l2[300];
    Combine_List_Reader list;
    if (Start_Combine_Command(system, s, list_path, &list) != 0)
        return 1;  // not readable: the command ends without a message

    Next_List_Line(&list);
    Next_List_Line(&list);
    const int n_files = Next_List_Integer(&list);
    Next_List_Line(&list);
    // With 0 every file entry carries three shifts; with 1 files that have global coordinates are
    // transformed to them. Any other value does neither.
    const int coordinate_type = Next_List_Integer(&list);
    std::snprintf(l1, sizeof l1, "Number of files to collate is %d.", n_files);
    Combine_Message(system, window, system->Version_Text, "Collate file option.", l1, 1);
    if (n_files > MAX_COMBINED_FILES || n_files < 1) {
        std::snprintf(text, sizeof text, "Number of files listed is %d.\n%s %d.", n_files,
                      n_files < 1 ? "Minimum number of files allowed is" : "Maximum number of files allowed is",
                      n_files < 1 ? 1 : MAX_COMBINED_FILES);
        Box(text);
        // The function leaves here without Finish_Combine_Command, so the flag has to be cleared
        // on the spot.
        s->combine_mode = 0;
        return 1;
    }
    model->unattended_runs = n_files;

    Combined_Datum_List data;
    Point_List points;
    std::vector<Topo_Point> topo;
    double dx_min = 0, dy_min = 0;
    // files_read counts the files accepted, not those listed, so that the first usable file seeds
    // the smallest spacings and the array type.
    int files_read = 0, any_points = 0, topo_type = 0;
    uint32_t first_array = 0, first_subtype = 0;
    int mixed_arrays = 0;
    int failed = 0;

    for (int k = 1; k <= n_files && !failed; ++k) {
        Clear_Window_To_Buffer(window);
        Next_List_Line(&list);
        std::string path = Next_List_Path(&list);
        double shift[3] = {0, 0, 0};
        // The shifts belong to the entry and are taken before the file is read. A file that then
        // fails is skipped with the cursor already at the next entry.
        if (coordinate_type == 0) {
            Next_List_Line(&list);
            shift[0] = Next_List_Number(&list);
            shift[1] = Next_List_Number(&list);
            shift[2] = Next_List_Number(&list);
        }
        std::snprintf(s->data_file_name, sizeof s->data_file_name, "%s", path.c_str());
        if (coordinate_type == 0)
            std::snprintf(l1, sizeof l1, "Coordinate shifts are %.2f and %.2f.", shift[0], shift[1]);
        else
            std::snprintf(l1, sizeof l1, "General shifts with global coordinates");
        std::snprintf(l2, sizeof l2, "Name of file %d out of %d is", k, n_files);
        Combine_Message(system, window, l1, l2, path.c_str(), 1);
        Clear_Window_To_Buffer(window);
        if (Trace_Log.enabled == 1)
            Trace_Format(&Trace_Log, "Name of data file %s\n", path.c_str());

        int y = 0;
        // Replaces the contents of the survey record, so whatever the combined set needs from this
        // file must be copied out before the loop comes round again.
        s->data_loaded = Read_Data_File(window, system, model, s, &y, path.c_str(), 1);
        if (s->data_loaded < 1 || s->num_data < 1) {
            std::snprintf(text, sizeof text, "Error in reading file\n%s", path.c_str());
            Box(text);
            // An unreadable file is passed over and the others are still combined, whereas an
            // unsupported layout below stops the whole command.
            continue;
        }
        if (s->grid_type == 2 || s->num_boreholes > 0) {
            Box(s->grid_type == 2 ? "Trapezoidal grid data is not supported.\nYou need to convert the ile to the\n"
                                    "arbitrary electrodes format.\n"
                                  : "Borehole data format is not supported.\nYou need to convert the ile to the\n"
                                    "arbitrary electrodes format.\n");
            failed = 1;
            break;
        }
        // The smallest spacing of the accepted files becomes the step of the regular grid used
        // when there are point electrodes.
        if (files_read == 0 || s->spxx < dx_min)
            dx_min = s->spxx;
        if (files_read == 0 || s->spyy < dy_min)
            dy_min = s->spyy;
        if (files_read == 0) {
            first_array = s->array_type;
            first_subtype = s->array_subtype;
        } else if (s->array_type != first_array || s->array_subtype != first_subtype) {
            mixed_arrays = 1;
        }
        ++files_read;

        // Remembers where this file's readings start, so that the transformation below touches
        // these and not those of earlier files.
        const int64_t first_datum = data.count;
        for (int64_t i = 0; i < s->num_data && !failed; ++i)
            failed = Append_Combined_Datum(&data, Make_Combined_Datum(s, i, 1, shift));
        const size_t first_point = points.points.size();
        for (int i = 0; i < s->num_point_elecs; ++i) {
            Point_Electrode_Record e = s->point_elec[i];
            // Same conversion as in Make_Combined_Datum. The height also gets zaverage back, while
            // the depth is a length and is scaled without an offset.
            e.x = e.x * s->spxx + s->xmin + shift[0];
            e.y = e.y * s->spxx + s->ymin + shift[1];
            e.z = (e.z + s->zaverage) * s->spxx + shift[2];
            e.depth = e.depth * s->spxx;
            points.points.push_back(e);
            any_points = 1;
        }
        // The transformation reads its reference from the record, so it must run while this file
        // is still loaded. The shifts are zero for this coordinate type, so it starts from the
        // file's plain local metres.
        if (coordinate_type == 1 && s->global_coords > 0) {
            if (Trace_Log.enabled == 1)
                Trace_Format(&Trace_Log, "Local to global transformation\n");
            for (int64_t i = first_datum; i < data.count; ++i) {
                Combined_Datum& d = data.items[i];
                for (double* p : {d.c1_pos, d.c2_pos, d.p1_pos, d.p2_pos})
                    Local_To_Global_XY(s, p[0], p[1], &p[0], &p[1]);
            }
            for (size_t i = first_point; i < points.points.size(); ++i)
                Local_To_Global_XY(s, points.points[i].x, points.points[i].y, &points.points[i].x,
                                   &points.points[i].y);
        }
        if (s->topo_type > 0 && s->num_topo_points > 0) {
            if (Trace_Log.enabled == 1)
                Trace_Format(&Trace_Log, "Number topo %d %d zaverage %8.3f\n", s->num_topo_points,
                             static_cast<int>(topo.size()), static_cast<double>(s->zaverage));
            // Topography given as a grid lists its nodes; their true positions
            // are the grid lines (also on a nonuniform grid).
            const int64_t nodes = static_cast<int64_t>(s->ngridx) * s->ngridy;
            // A grid is recognised by having no separate list and exactly one height per grid
            // node.
            const bool grid_form = s->topo_list_set == 0 && s->num_topo_points == nodes;
            for (int m = 0; m < s->num_topo_points; ++m) {
                double x = s->topo_x[m], y = s->topo_y[m], z = s->topo_z[m];
                if (grid_form) {
                    // Nodes run along x first: with ngridx = 5, point 12 is ix = 2 and iy = 2.
                    const int ix = m % s->ngridx, iy = m / s->ngridx;
                    x = s->grid_type == 1 ? s->xgrid[ix] : ix * s->spx;
                    y = s->grid_type == 1 ? s->ygrid[iy] : iy * s->spy;
                    z = s->topo_grid[m];
                }
                topo.push_back({x * s->spxx + s->xmin + shift[0], y * s->spxx + s->ymin + shift[1],
                                (z + s->zaverage) * s->spxx + shift[2]});
            }
            // The last file that has topography decides the type for the combined set.
            topo_type = s->topo_type;
        }
    }

    // Stays 1 through every refusal and changes only after the output has been written.
    int result = 1;
    if (!failed) {
        std::snprintf(l2, sizeof l2, "%d data files completed.", n_files);
        Combine_Message(system, window, "Collate 3-D data files", l2, "The file routine will now end.", 0);
        // The output path stands behind the last file entry, so it can be read only after the loop
        // has consumed them all.
        Next_List_Line(&list);
        const std::string output = Next_List_Path(&list);
        const int64_t D = data.count;

        // Grid lines through the electrode positions.
        std::vector<double> xs, ys;
        // Four positions per reading. The space is reserved once so that the vectors need not grow
        // step by step.
        xs.reserve(static_cast<size_t>(4 * D));
        ys.reserve(static_cast<size_t>(4 * D));
        for (int64_t i = 0; i < D; ++i) {
            const Combined_Datum& d = data.items[i];
            for (const double* p : {d.c1_pos, d.c2_pos, d.p1_pos, d.p2_pos}) {
                xs.push_back(p[0]);
                ys.push_back(p[1]);
            }
        }
        std::vector<double> xlines, ylines;
        double dx = 0, dy = 0;
        if (D > 0) {
            // Point electrodes lie anywhere, so lines through each of them could be very close
            // together; a regular grid that encloses them is used instead. Without them the lines
            // pass through the electrodes themselves.
            if (any_points) {
                // The grid must reach every point electrode as well.
                for (const auto& e : points.points) {
                    xs.push_back(e.x);
                    ys.push_back(e.y);
                }
                dx = dx_min;
                dy = dy_min;
                Regular_Lines(xs, dx, &xlines);
                Regular_Lines(ys, dy, &ylines);
            } else {
                Lines_Through(xs, &xlines, &dx);
                Lines_Through(ys, &ylines, &dy);
            }
        }

        // Capacities, before anything of the record changes.
        const int64_t data_limit = Combine_Limit(system->Max_Data_Points, s->capacity_limit.data_points);
        const int64_t elec_limit = Combine_Limit(system->Max_Electrode_Positions, s->capacity.electrode_positions);
        const int64_t point_limit = Combine_Limit(system->Max_Point_Electrodes, s->capacity.point_electrodes);
        const int64_t topo_limit = Combine_Limit(system->Max_Electrode_Positions, 2 * s->capacity.electrode_positions);
        const int64_t nx = static_cast<int64_t>(xlines.size()), ny = static_cast<int64_t>(ylines.size());
        const int64_t npoints = static_cast<int64_t>(points.points.size());
        // An empty text means that nothing has been refused so far. The checks form one chain, so
        // the first that applies supplies the message, and the grid line check and the growth of
        // the arrays run only while it is empty.
        text[0] = '\0';
        if (D < 1)
            std::snprintf(text, sizeof text, "No data points were read from the listed files.\nNothing was written.");
        else if (D > data_limit)
            std::snprintf(text, sizeof text,
                          "The combined data set has %lld data points.\nThe maximum number is %lld.\n"
                          "Nothing was written.",
                          static_cast<long long>(D), static_cast<long long>(data_limit));
        else if (nx < 3 || ny < 3 || dx <= 0 || dy <= 0)
            // The reader's grid rules, in its words: a file it would refuse
            // is not written.
            std::snprintf(text, sizeof text,
                          "Too few electrodes in %c direction.\nNumber of electrodes in %c direction is "
                          "%lld.\nIt must be more than 2.\nNothing was written.",
                          nx < 3 ? 'x' : 'y', nx < 3 ? 'x' : 'y', static_cast<long long>(nx < 3 ? nx : ny));
        else if (nx > MAX_GRID_LINES || ny > MAX_GRID_LINES)
            std::snprintf(text, sizeof text,
                          "The combined grid has %lld x-lines and %lld y-lines.\nThe maximum is %d in each "
                          "direction.\nNothing was written.",
                          static_cast<long long>(nx), static_cast<long long>(ny), MAX_GRID_LINES);
        else if (nx * ny + npoints > elec_limit)
            std::snprintf(text, sizeof text,
                          "The combined grid has %lld electrode positions.\nThe maximum number is %lld.\n"
                          "Nothing was written.",
                          static_cast<long long>(nx * ny + npoints), static_cast<long long>(elec_limit));
        else if (npoints > point_limit)
            std::snprintf(text, sizeof text,
                          "The combined data set has %lld point electrodes.\nThe maximum number is %lld.\n"
                          "Nothing was written.",
                          static_cast<long long>(npoints), static_cast<long long>(point_limit));
        else if (static_cast<int64_t>(topo.size()) > topo_limit)
            std::snprintf(text, sizeof text,
                          "The combined data set has %lld topography points.\nThe maximum number is %lld.\n"
                          "Nothing was written.",
                          static_cast<long long>(topo.size()), static_cast<long long>(topo_limit));
        double spacing = 0;
        char reason[512];
        // The y lines are tested only if the x lines pass, so reason belongs to the first
        // direction that fails.
        if (!text[0] && (Check_Grid_Lines(xlines.data(), static_cast<int>(nx), 'X', reason, sizeof reason, &spacing) != 0 ||
                         Check_Grid_Lines(ylines.data(), static_cast<int>(ny), 'Y', reason, sizeof reason, &spacing) != 0))
            std::snprintf(text, sizeof text, "%s\nNothing was written.", reason);
        // The per-datum arrays grow to the combined set before the record changes.
        Survey_Alloc_Failure failure;
        // Growing comes after the checks, so a refused set does not enlarge the arrays. The
        // readings are held in the work list and do not depend on the old arrays.
        const int grow_failed = !text[0] && s->capacity_limit.data_points > 0 &&
                                Grow_Data_Arrays(s, D, 1, &failure) != 0;
        if (grow_failed) {
            Report_Allocation_Failure(failure.what ? failure.what : "the combined data", failure.bytes);
        } else if (text[0]) {
            Error_Beep();
            Box(text);
        } else {
            // From here the record is rewritten. The new spacing and the xmin and ymin set below
            // are the base for every conversion that follows, so they must be in place first.
            const double sx = dx, sy = dy;
            s->ngridx = static_cast<int32_t>(nx);
            s->ngridy = static_cast<int32_t>(ny);
            s->grid_type = 1;
            s->spxx = sx;
            s->spyy = sy;
            s->spx = 1.0;
            // The y spacing is stored as a ratio: dx = 2 and dy = 4 give spx = 1 and spy = 2.
            s->spy = sy / sx;
            s->xmin = xlines.front();
            s->xmax = xlines.back();
            s->ymin = ylines.front();
            s->ymax = ylines.back();
            s->num_fixed = 0;
            // The positions already stand in the combined frame, so the last file's own global
            // reference no longer applies to them.
            s->global_coords = 0;
            s->num_global_points = 0;
            s->num_remote = 0;
            // Sections of the last file read whose positions or sizes belong
            // to its own grid are not carried into the combined set.
            s->num_long = 0;
            s->tank_model = 0;
            s->underwater = 0;
            s->num_boundary_groups = 1;
            s->temperature_count = 0;
            s->num_user_depths = 0;
            s->ntime = 1;
            s->complete_series = 1;
            s->positivity_by_series = 0;
            // first_array and first_subtype were compared with each later file, so the array type
            // is kept when they all agree.
            if (mixed_arrays) {
                // Data of different arrays in one file: the general array
                // gives every datum its own electrode count.
                s->array_type = 11;
                s->array_subtype = 0;
                // A non-specific arrangement is read without exchanging
                // roles: the data are written with the roles they hold.
                s->read_roles_exchanged = 0;
            }
            s->num_data = static_cast<int32_t>(D);
            // Lines at 100, 102 and 106 with sx = 2 are stored as 0, 1 and 3.
            for (int64_t j = 0; j < nx; ++j)
                s->xgrid[j] = (xlines[j] - s->xmin) / sx;
            // Divided by sx and not sy, because y positions also count in x spacings.
            for (int64_t j = 0; j < ny; ++j)
                s->ygrid[j] = (ylines[j] - s->ymin) / sx;
            // The collected heights already include each file's own average. Storing them whole
            // with an average of 0 keeps it from being added twice.
            s->zaverage = 0;
            s->num_topo_points = static_cast<int32_t>(topo.size());
            // Marks the points as a list with positions of their own, so they are not mistaken for
            // grid nodes even if their number happens to equal the node count.
            s->topo_list_set = topo.empty() ? 0 : 1;
            s->topo_on_grid = topo.empty() ? 0 : 1;
            s->topo_type = topo.empty() ? 0 : topo_type;
            for (size_t m = 0; m < topo.size(); ++m) {
                s->topo_x[m] = (topo[m].x - s->xmin) / sx;
                s->topo_y[m] = (topo[m].y - s->ymin) / sx;
                s->topo_z[m] = topo[m].z / sx;
            }
            s->num_point_elecs = static_cast<int32_t>(npoints);
            for (int64_t m = 0; m < npoints; ++m) {
                Point_Electrode_Record e = points.points[m];
                e.x = (e.x - s->xmin) / sx;
                e.y = (e.y - s->ymin) / sx;
                e.z /= sx;
                // A depth is a length, so it is scaled but not moved by the grid origin.
                e.depth /= sx;
                s->point_elec[m] = e;
            }
            // The reverse of the scaling in Make_Combined_Datum, now with the new spacing: a file
            // value of 25 is stored as 50 when sx is 2.
            const double value_scale = s->data_type == 1 ? sx : 1.0;
            for (int64_t i = 0; i < D; ++i) {
                const Combined_Datum& d = data.items[i];
                s->data_nelec[i] = d.nelec;
                s->c1_index[i] = d.c1;
                s->c2_index[i] = d.c2;
                s->p1_index[i] = d.p1;
                s->p2_index[i] = d.p2;
                s->app_res[i] = static_cast<float>(d.value * value_scale);
                s->data_error[i] = static_cast<float>(d.error * value_scale);
                s->ip_value[i] = d.ip_value;
                s->ip_error[i] = d.ip_error;
                // The factor is turned back with the new spacing: 20 becomes 0.05 when sx is 1,
                // and 0 stays 0.
                s->geofac[i] = d.geometric_factor != 0 ? static_cast<float>(sx / d.geometric_factor) : 0.0f;
                // Rows are C1, C2, P1 and P2 and must keep the same order as in from, since the
                // loop pairs them by number.
                double* xyz[4][3] = {{s->c1_x + i, s->c1_y + i, s->c1_z + i},
                                     {s->c2_x + i, s->c2_y + i, s->c2_z + i},
                                     {s->p1_x + i, s->p1_y + i, s->p1_z + i},
                                     {s->p2_x + i, s->p2_y + i, s->p2_z + i}};
                const double* from[4] = {d.c1_pos, d.c2_pos, d.p1_pos, d.p2_pos};
                for (int e = 0; e < 4; ++e) {
                    *xyz[e][0] = (from[e][0] - s->xmin) / sx;
                    *xyz[e][1] = (from[e][1] - s->ymin) / sx;
                    *xyz[e][2] = from[e][2] / sx;
                }
                // Every combined reading is marked as valid, and this same array is passed to the
                // writer below.
                s->data_valid[i] = 1;
                s->ip_valid[i] = 1;
            }
            s->zaverage_saved = s->zaverage;
            // The record now holds the assembled set and not one that came through the reader, so
            // it is not offered as loaded data.
            s->data_loaded = 0;
            if (Write_Data_File(s, 1, s->data_valid, s->ip_value, output.c_str()) == 0) {
                std::snprintf(text, sizeof text,
                              "Name of output file is\n%s\nTotal number of data points is %lld.\nNumber of "
                              "electrodes is %lld.\n",
                              output.c_str(), static_cast<long long>(D), static_cast<long long>(nx * ny));
                Box(text);
                result = 0;
            }
        }
    }
    // Reached after success and after a failure from the file loop onwards, so the work list is
    // freed and combine_mode cleared either way.
    Finish_Combine_Command(s, &data, window);
    return result;
}

void Combine_Data_Files(int* program_state, System_Info_Record* system, Survey_Data* survey,
                        Inversion_Model* model, Window_Handle window)
{
    // A return of 0 means that no list file was chosen; the command then ends without touching the
    // data.
    if (!Choose_Combine_List_File(program_state, 6135, system, survey, window))
        return;
    Combine_Listed_Files(system, survey, model, window, survey->dialog_path);
}
