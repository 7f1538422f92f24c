// Conversion of a GDD receiver's text export into a survey data file.
//
// Lines are classified by what they contain: "Project" gives the title,
// "Mem" with "x<tab>y" says that the data lines after it carry two more
// numbers (x, y) after the four positions, "Version" and "Win" lines are
// passed over, and any other line longer than 100 characters is a data
// line. A data line holds, in order: the reading number, the time of day,
// the array text ("DP-DP", "P-DP", "P-P", "WEN", "GRAD"), the line
// positions of the current (H) and potential (I) electrodes, the
// orientation ("N-S" for a north-south line), a number and the four
// positions along the line (C1, C2, P1, P2), the two XY numbers when
// announced, a check field ("INFINI" drops the reading, "--" keeps it),
// the apparent resistivity, five numbers and an integer, the chargeability
// and one more number.
//
// The data set is built in the survey record, cleared first, with a
// nonuniform grid of every electrode position (remote positions of
// 9,000,000 or more excluded), and written through Write_Data_File beside
// the input as "<name>_3d.dat". The record counts no data afterwards.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "datafile/datafile.h"
#include "datafile/import_gdd.h"
#include "datafile/write_data_file.h"
#include "dataset/data_import.h"
#include "dataset/import_store.h"
#include "platform/draw.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "shell/alloc.h"
#include "shell/file_dialogs.h"
#include "shell/file_names.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/text_parser.h"

namespace {

constexpr int GDD_LINE = 500;               // 499 characters of a line are kept
constexpr double REMOTE_POSITION = 9000000.0;

enum Gdd_Array { GDD_NONE = 0, GDD_DPDP, GDD_PDP, GDD_PP, GDD_WEN, GDD_GRAD };

struct Gdd_Reading {
    double x[4], y[4];   // C1, C2, P1, P2
    double h, i;         // line positions of the current and the potential electrodes
    float app_res;
    float ip;
    int electrodes;
    int array;
};

struct Gdd_Store {
    Gdd_Reading* readings = nullptr;
    int64_t count = 0;
    int64_t capacity = 0;
};

int Grow(Gdd_Store* st)
{
    if (st->count < st->capacity)
        return 0;
    int64_t capacity = st->capacity ? 2 * st->capacity : 1024;
    Gdd_Reading* more = nullptr;
    if (Alloc_Array(&more, capacity) != 0) {
        size_t bytes = 0;
        Checked_Block_Size(capacity, sizeof(Gdd_Reading), &bytes);
        Report_Allocation_Failure("the GDD readings", bytes);
        return 1;
    }
    if (st->count > 0)
        std::memcpy(more, st->readings, static_cast<size_t>(st->count) * sizeof(Gdd_Reading));
    Free_Array(&st->readings);
    st->readings = more;
    st->capacity = capacity;
    return 0;
}

// Position of part within line[from .. from+span-1] (and within the line), or -1.
int64_t Find_Within(const char* line, int64_t length, int64_t from, int64_t span, const char* part)
{
    const int64_t n = static_cast<int64_t>(std::strlen(part));
    const int64_t end = from + span < length ? from + span : length;
    for (int64_t i = from; i + n <= end; ++i)
        if (std::memcmp(line + i, part, static_cast<size_t>(n)) == 0)
            return i;
    return -1;
}

// The cursor to just before the first digit among the next 30 characters.
void Skip_To_Digit(const char* line, int64_t length, int64_t* cursor)
{
    const int64_t end = *cursor + 30 < length ? *cursor + 30 : length;
    for (int64_t i = *cursor; i < end; ++i)
        if (line[i] >= '0' && line[i] <= '9') {
            *cursor = i > *cursor ? i - 1 : i;
            return;
        }
}

// Parses one data line into *r. Returns 0 to keep the reading, 1 when the
// check field drops it, 2 when its apparent resistivity is 0.
int Parse_Data_Line(const char* line, int64_t length, int xy_flag, Gdd_Reading* r)
{
    int64_t c = 0;
    Get_Next_Integer(line, &c, length);
    int64_t first = Find_Within(line, length, c, 30, ":");
    if (first >= 0) {
        int64_t second = Find_Within(line, length, first + 1, 30, ":");
        if (second >= 0) {
            c = second;
            Get_Next_Integer(line, &c, length);
        }
    }
    static const struct {
        const char* text;
        int array;
        int electrodes;
    } arrays[] = {{"DP-DP", GDD_DPDP, 4}, {"P-DP", GDD_PDP, 3}, {"P-P", GDD_PP, 2}, {"WEN", GDD_WEN, 4},
                  {"GRAD", GDD_GRAD, 4}};
    r->array = GDD_NONE;
    r->electrodes = 4;
    for (const auto& a : arrays)
        if (Find_Within(line, length, c, 20, a.text) >= 0) {
            r->array = a.array;
            r->electrodes = a.electrodes;
            break;
        }
    Skip_To_Digit(line, length, &c);
    double h = Get_Next_Float(line, &c, length);
    double i_line = Get_Next_Float(line, &c, length);
    bool north_south = Find_Within(line, length, c, 20, "N-S") >= 0;
    Skip_To_Digit(line, length, &c);
    Get_Next_Float(line, &c, length);   // not used
    double pos[4];
    for (double& p : pos)
        p = Get_Next_Float(line, &c, length);
    if (pos[0] >= REMOTE_POSITION) {
        std::swap(pos[0], pos[1]);
        std::swap(pos[2], pos[3]);
    }
    r->h = h;
    r->i = i_line;
    for (int e = 0; e < 4; ++e) {
        double across = e < 2 ? h : i_line;
        r->x[e] = north_south ? across : pos[e];
        r->y[e] = north_south ? pos[e] : across;
    }
    if (xy_flag) {
        Get_Next_Float(line, &c, length);
        Get_Next_Float(line, &c, length);
    }
    double check;
    if (Find_Within(line, length, c, 20, "INFINI") >= 0) {
        c += 7;
        check = 9999.9;
    } else if (Find_Within(line, length, c, 20, "--") >= 0) {
        c += 7;
        check = 1;
    } else {
        check = Get_Next_Float(line, &c, length);
    }
    if (check >= 9999)
        return 1;
    if (c > length)
        c = length;
    r->app_res = static_cast<float>(Get_Next_Float(line, &c, length));
    for (int k = 0; k < 5; ++k)
        Get_Next_Float(line, &c, length);
    Get_Next_Integer(line, &c, length);
    r->ip = static_cast<float>(Get_Next_Float(line, &c, length));
    Get_Next_Float(line, &c, length);
    return r->app_res == 0 ? 2 : 0;
}

// Sorted grid lines of the values (those of REMOTE_POSITION or more left out):
// the first and every one more than 0.0001 beyond the last line.
int Grid_Lines(float* values, int64_t n, double* lines, int64_t capacity, int64_t* count)
{
    std::sort(values, values + n);
    *count = 0;
    for (int64_t i = 0; i < n; ++i) {
        if (values[i] >= REMOTE_POSITION)
            break;
        if (*count > 0 && !(values[i] > lines[*count - 1] + 0.0001))
            continue;
        if (*count >= capacity)
            return 1;
        lines[(*count)++] = values[i];
    }
    return 0;
}

// The output path: the input's file name without its last extension, and "_3d.dat".
std::string Output_Path(const char* path)
{
    std::string p = path;
    size_t slash = p.find_last_of('/');
    size_t dot = p.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        p.erase(dot);
    return p + "_3d.dat";
}

void Box(const char* text, const char* caption, int style) { Message_Box(text, caption, BOX_OK | style); }

// Fills the record with the readings and writes it. 0 when written.
int Write_Gdd_Set(Survey_Data* s, const Gdd_Store& st, const char* title, const std::string& output)
{
    char text[2048];
    const int64_t n = st.count;
    const int64_t limit = s->capacity_limit.data_points > 0 ? s->capacity_limit.data_points : s->capacity.data_points;
    if (n > limit) {
        Error_Beep();
        std::snprintf(text, sizeof text,
                      "The GDD file holds %lld data points.\nThe maximum number is %lld.\nNothing was written.",
                      static_cast<long long>(n), static_cast<long long>(limit));
        Box(text, "Version Limit", BOX_ICON_EXCLAMATION);
        return 1;
    }
    Survey_Alloc_Failure failure;
    if (s->capacity_limit.data_points > 0 && Grow_Data_Arrays(s, n, 1, &failure) != 0) {
        Report_Allocation_Failure(failure.what ? failure.what : "the GDD data", failure.bytes);
        return 1;
    }
    // Grid lines of x and y: C1 and P1 of every reading, P2 and C2 of readings of 3 or 4 electrodes.
    float* xs = nullptr;
    float* ys = nullptr;
    char* selected = nullptr;
    if (Alloc_Array(&xs, 4 * n) != 0 || Alloc_Array(&ys, 4 * n) != 0 || Alloc_Array(&selected, n) != 0) {
        Free_Array(&xs);
        Free_Array(&ys);
        Report_Allocation_Failure("the GDD grid lines", static_cast<size_t>(n) * 8 * sizeof(float));
        return 1;
    }
    int64_t m = 0;
    for (int64_t i = 0; i < n; ++i) {
        const Gdd_Reading& r = st.readings[i];
        static const int order[4] = {0, 2, 3, 1};   // C1, P1, P2, C2
        for (int k = 0; k < (r.electrodes >= 3 ? 4 : 2); ++k) {
            xs[m] = static_cast<float>(r.x[order[k]]);
            ys[m] = static_cast<float>(r.y[order[k]]);
            ++m;
        }
    }
    const int64_t grid_capacity = 1024;
    int64_t nx = 0, ny = 0;
    int rc = 0;
    if (Grid_Lines(xs, m, s->xgrid, grid_capacity, &nx) != 0 || Grid_Lines(ys, m, s->ygrid, grid_capacity, &ny) != 0) {
        Error_Beep();
        Box("The GDD data have more than 1024 grid lines in a direction.\nNothing was written.", "Version Limit",
            BOX_ICON_EXCLAMATION);
        rc = 1;
    }
    Free_Array(&xs);
    Free_Array(&ys);
    // The survey data file reader takes a grid of 3 lines or more in each
    // direction: a single survey line cannot be written as a 3-D data set.
    if (rc == 0 && (nx < 3 || ny < 3)) {
        const bool in_y = ny < 3;
        const long long lines = in_y ? ny : nx;
        Error_Beep();
        std::snprintf(text, sizeof text,
                      "The GDD readings lie on %lld grid line%s in %c.\nToo few lines in %c: a 3-D data set needs "
                      "at least 3\nlines in each direction.\nNothing was written.",
                      lines, lines == 1 ? "" : "s", in_y ? 'y' : 'x', in_y ? 'y' : 'x');
        Box(text, "Data Error", BOX_ICON_EXCLAMATION);
        rc = 1;
    }
    if (rc != 0) {
        Free_Array(&selected);
        return 1;
    }

    bool same_array = true, gradient = true;
    for (int64_t i = 0; i < n; ++i) {
        same_array = same_array && st.readings[i].array == st.readings[0].array;
        gradient = gradient && st.readings[i].array == GDD_GRAD;
    }
    bool lines_differ = false;
    for (int64_t i = 0; i < n; ++i)
        lines_differ = lines_differ || st.readings[i].h != st.readings[i].i;
    uint32_t array_type = 11, subtype = gradient ? 15 : 0;
    if (same_array && !lines_differ) {
        // The record's own array codes (the file writes 1, 2, 3 and 6).
        switch (st.readings[0].array) {
        case GDD_WEN: array_type = 1; break;
        case GDD_PP: array_type = 4; break;
        case GDD_DPDP: array_type = 5; break;
        case GDD_PDP: array_type = 6; break;
        default: break;
        }
        if (array_type != 11)
            subtype = array_type;
    }

    Reset_Survey_Before_Read(s);
    std::snprintf(s->title, sizeof s->title, "%s", title);
    s->grid_type = 1;
    s->ngridx = static_cast<int32_t>(nx);
    s->ngridy = static_cast<int32_t>(ny);
    s->array_type = array_type;
    s->array_subtype = subtype;
    s->ip_type = 1;
    s->ip_text[0] = '\0';
    std::snprintf(s->ip_unit_text, sizeof s->ip_unit_text, "msec.");
    s->ip_param1 = s->ip_param2 = 0;
    s->num_data = static_cast<int32_t>(n);
    for (int64_t i = 0; i < n; ++i) {
        const Gdd_Reading& r = st.readings[i];
        s->data_nelec[i] = r.electrodes;
        double* xyz[4][3] = {{s->c1_x + i, s->c1_y + i, s->c1_z + i},
                             {s->c2_x + i, s->c2_y + i, s->c2_z + i},
                             {s->p1_x + i, s->p1_y + i, s->p1_z + i},
                             {s->p2_x + i, s->p2_y + i, s->p2_z + i}};
        for (int e = 0; e < 4; ++e) {
            *xyz[e][0] = r.x[e];
            *xyz[e][1] = r.y[e];
            *xyz[e][2] = 0;
        }
        s->app_res[i] = r.app_res;
        s->ip_value[i] = r.ip;
        selected[i] = 1;
    }
    rc = Write_Data_File(s, 0, selected, s->ip_value, output.c_str());
    Free_Array(&selected);
    s->num_data = 0;
    s->data_loaded = 0;
    return rc;
}

}  // namespace

int Convert_GDD_Data(Survey_Data* survey, const char* path, Window_Handle window)
{
    char text[2048];
    Draw_Context* dc = window ? Get_Window_DC(window) : nullptr;
    Text_Buffer file;
    int rc = Read_Text_File(path, &file, 4);
    if (rc == 1)
        return 0;
    std::snprintf(text, sizeof text, "Reading GDD txt file %s.", path);
    Draw_Import_Line(dc, 8, 8, text);
    if (rc != 0 || file.length < 500) {
        Error_Beep();
        std::snprintf(text, sizeof text, "Error in reading GDD file\n%s.\nFile size is %lld bytes.", path,
                      static_cast<long long>(rc == 0 ? file.length : 0));
        Box(text, "File Format Error", BOX_ICON_EXCLAMATION);
        return 0;
    }
    const char* t = file.bytes.data();
    int64_t cursor = 0;
    Gdd_Store st;
    char title[GDD_LINE] = "GDD file";
    char line[GDD_LINE];
    int xy_flag = 0;
    int64_t lines = 0, zeros = 0;
    while (cursor < file.length) {
        int length = Get_Next_Text_Line(t, line, &cursor, file.length, GDD_LINE);
        if (length == 0)
            break;
        ++lines;
        if (Text_Contains(line, "Project")) {
            std::snprintf(title, sizeof title, "%s", line);
        } else if (Text_Contains(line, "Mem")) {
            if (Text_Contains(line, "x\ty"))
                xy_flag = 1;
        } else if (Text_Contains(line, "Version") || Text_Contains(line, "Win") || length <= 100) {
            continue;
        } else {
            if (Grow(&st) != 0) {
                Free_Array(&st.readings);
                return 0;
            }
            int kept = Parse_Data_Line(line, length, xy_flag, &st.readings[st.count]);
            if (kept == 0)
                ++st.count;
            else if (kept == 2)
                ++zeros;
        }
    }
    if (zeros > 0) {
        std::snprintf(text, sizeof text,
                      "Warning!\nThere were %lld measurements out\nof a total of %lld with zero apparent\n"
                      "resistivity values. Only the %lld data\npoints with non-zero values will be\nsaved in the "
                      "output data file.",
                      static_cast<long long>(zeros), static_cast<long long>(zeros + st.count),
                      static_cast<long long>(st.count));
        Box(text, "Message", BOX_ICON_INFORMATION);
    }
    if (st.count > 0 && Check_Import_Readings("The GDD file holds", st.count) == 0) {
        std::string output = Output_Path(path);
        if (Write_Gdd_Set(survey, st, title, output) == 0) {
            std::snprintf(text, sizeof text, "Data saved in file\n%s\n", output.c_str());
            Box(text, "Message", BOX_ICON_INFORMATION);
        }
    }
    std::snprintf(text, sizeof text, "Total number of lines %lld\nTotal number of data lines %lld\nX Y info %d\n",
                  static_cast<long long>(lines), static_cast<long long>(st.count), xy_flag);
    Box(text, "Message", BOX_ICON_INFORMATION);
    Free_Array(&st.readings);
    return 0;
}

int Import_GDD_Command(int* program_state, System_Info_Record* system, Survey_Data* survey, Window_Handle window)
{
    *program_state = IMPORT_GDD_ID;
    std::snprintf(survey->dialog_path, sizeof survey->dialog_path, "*.gdd");
    std::snprintf(survey->dialog_title, sizeof survey->dialog_title, "Input GDD data file");
    if (Choose_Open_File(window, &system->File_Dialog, survey->dialog_path, survey->dialog_title,
                         system->Input_Folder, 14))
        Convert_GDD_Data(survey, survey->dialog_path, window);
    return *program_state;
}
