// Writers of the survey data file: Save_Data_File (whole or trimmed data
// set), Write_Data_File (selected data with caller-supplied IP values) and
// the section writers shared with the results-file writers.
//
// Every section is written in the layout the reader takes apart (see
// datafile/datafile.h and the section parsers): label lines that the reader
// skips with a line read may hold digits, every other label holds none; the
// electrode positions of a data line follow the slots the reader expects for
// the array code (C2 and P2 of a datum whose electrode count the reader
// lowered are written on C1 and P1 again, so that the reader lowers it the
// same way).
#include "datafile/write_data_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "datafile/datafile.h"
#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/atomic_file.h"
#include "shell/c_locale_scope.h"
#include "shell/file_names.h"
#include "shell/format_value.h"
#include "shell/numeric.h"
#include "shell/survey_data.h"
#include "shell/trace_log.h"

namespace {

// 1 when the record holds every per-datum array that writing its data
// reads. A record built in memory (a forward model of a synthetic survey)
// may lack the electrode positions: it is refused instead of read through
// a null array.
bool Datum_Arrays_Present(const Survey_Data* s)
{
    if (s->num_data < 1)
        return true;
    const void* needed[] = {s->data_nelec, s->app_res, s->c1_x, s->c1_y, s->c1_z, s->c2_x, s->c2_y, s->c2_z,
                            s->p1_x,       s->p1_y,    s->p1_z, s->p2_x, s->p2_y, s->p2_z};
    for (const void* a : needed)
        if (a == nullptr)
            return false;
    if (s->data_err > 0 && s->data_error == nullptr)
        return false;
    if (s->ip_type > 0 && s->data_err > 0 && s->ip_error == nullptr)
        return false;
    if (s->geofac_type == 2 && s->geofac == nullptr)
        return false;
    return true;
}

void Report_Write_Failure(const char* path)
{
    char text[1400];
    std::snprintf(text, sizeof text,
                  "There is a problem in writing the following file\n%s\nThe file was not saved.",
                  path ? path : "");
    Error_Beep();
    Message_Box(text, "File Error", BOX_OK | BOX_ICON_EXCLAMATION);
}

// Grid-line positions in model units: the nonuniform grid keeps them in
// xgrid, ygrid; a normal grid has them at multiples of spx, spy; a
// trapezoidal grid at its first row and column of electrodes.
double Grid_Line_X(const Survey_Data* s, int i)
{
    if (s->grid_type == 1 && s->xgrid)
        return s->xgrid[i];
    if (s->grid_type == 2 && s->elec_pos)
        return s->elec_pos[i].x;
    return i * s->spx;
}

double Grid_Line_Y(const Survey_Data* s, int j)
{
    if (s->grid_type == 1 && s->ygrid)
        return s->ygrid[j];
    if (s->grid_type == 2 && s->elec_pos)
        return s->elec_pos[static_cast<int64_t>(j) * s->ngridx].y;
    return j * s->spy;
}

// ---- Trimming

bool Trimming(const Survey_Data* s) { return s->trim_limits == 1; }

bool Inside_Trim(const Survey_Data* s, double x_metres, double y_metres)
{
    return x_metres >= s->xdata_min && x_metres <= s->xdata_max && y_metres >= s->ydata_min &&
           y_metres <= s->ydata_max;
}

// The run of grid lines that a trimmed save keeps in one direction: the
// lines inside [lo_limit, hi_limit] and one line beyond each limit. The kept
// lines are always one contiguous run (the lines rise), so the run is all a
// writer needs whatever the number of lines. *first = -1 when none is inside.
void Trim_Line_Run(const Survey_Data* s, int axis, int* first, int* last)
{
    const int n = axis == 0 ? s->ngridx : s->ngridy;
    const double lo = axis == 0 ? s->xdata_min : s->ydata_min;
    const double hi = axis == 0 ? s->xdata_max : s->ydata_max;
    auto position = [s, axis](int i) {
        return axis == 0 ? X_Out(s, Grid_Line_X(s, i)) : Y_Out(s, Grid_Line_Y(s, i));
    };
    int i1 = -1, i2 = -1;
    for (int i = 0; i < n; ++i) {
        double p = position(i);
        if (p >= lo && p <= hi) {
            if (i1 < 0)
                i1 = i;
            i2 = i;
        } else if (i1 >= 0) {
            break;
        }
    }
    if (i1 < 0) {
        *first = *last = -1;
        return;
    }
    if (i1 > 0 && position(i1) > lo)
        --i1;
    if (i2 < n - 1 && position(i2) < hi)
        ++i2;
    *first = i1;
    *last = i2;
}

bool Line_Kept(const Survey_Data* s, int axis, int i)
{
    int first = 0, last = 0;
    Trim_Line_Run(s, axis, &first, &last);
    return first >= 0 && i >= first && i <= last;
}

// ---- Data

// A borehole data set whose electrodes the reader turned into subsurface
// point electrodes has no boreholes left: it is written as a general array
// of non-specific arrangement, whose data lines give the electrode count and
// the z of every electrode as the borehole data lines do.
bool Converted_From_Boreholes(const Survey_Data* s)
{
    return (s->array_type == 12 || s->array_type == 13) && s->num_boreholes == 0 &&
           s->borehole_format_converted_to_subsurface_point == 1;
}

void Print_Array_Code(const Survey_Data* s, FILE* f, const char* data_type_label)
{
    const bool general = s->array_type == 11 || Converted_From_Boreholes(s);
    std::fprintf(f, "%d\n", general ? 11 : File_Array_Code(s->array_type, s->data_type));
    if (general)
        std::fprintf(f, "%d\n%s\n%u\n", s->array_type == 11 ? File_Arrangement_Code(s->array_subtype) : 0,
                     data_type_label, s->data_type);
}

int Datum_Count(const Survey_Data* s, int64_t i);
float Datum_Geofac(const Survey_Data* s, int64_t i);
void Print_Movement_Keywords(const Survey_Data* s, FILE* file);
void Print_Movement_Values(const Survey_Data* s, FILE* file, const Electrode_Position_Record& e);

// 1 when the data lines give each datum's electrode count first.
bool Count_Prefixed(const Survey_Data* s)
{
    return s->array_type == 11 || s->array_type == 12 || s->num_boreholes > 0;
}

bool With_Z(const Survey_Data* s) { return s->num_boreholes > 0 || s->subsurface_point_elecs > 0; }

// The electrode slots the reader fills for datum i: C1, C2, P1, P2.
int Datum_Slots(const Survey_Data* s, int64_t i, bool slots[4])
{
    const uint32_t at = s->array_type;
    int n;
    if (Count_Prefixed(s)) {
        n = Datum_Count(s, i);
        n = n < 2 ? 2 : n > 4 ? 4 : n;
    } else {
        n = at == 4 ? 2 : at == 6 ? 3 : 4;
    }
    const bool four_type = at == 1 || at == 5 || at == 7 || at == 8;
    slots[0] = true;
    slots[1] = n == 4 || four_type;
    slots[2] = true;
    slots[3] = n >= 3 || four_type || at == 6;
    return n;
}

// The geometry of datum i. A time-lapse set with missing values holds its
// per-entry arrays in the compact layout (only the data present, series
// after series), so entry i is not datum i there: the datum records kept by
// the reader hold the geometry of every datum.
bool Geometry_From_Records(const Survey_Data* s)
{
    return s->ntime >= 2 && s->complete_series != 1 && s->datum_records != nullptr;
}

int Datum_Count(const Survey_Data* s, int64_t i)
{
    return Geometry_From_Records(s) ? s->datum_records[i].nelec : s->data_nelec[i];
}

float Datum_Geofac(const Survey_Data* s, int64_t i)
{
    return Geometry_From_Records(s) ? s->datum_records[i].geofac : s->geofac[i];
}

// Electrode e (0 C1, 1 C2, 2 P1, 3 P2) of datum i as the record holds it.
void Stored_Electrode(const Survey_Data* s, int64_t i, int e, double* x, double* y, double* z)
{
    if (Geometry_From_Records(s)) {
        const Datum_Record& r = s->datum_records[i];
        switch (e) {
        case 0: *x = r.c1_x; *y = r.c1_y; *z = r.c1_z; break;
        case 1: *x = r.c2_x; *y = r.c2_y; *z = r.c2_z; break;
        case 2: *x = r.p1_x; *y = r.p1_y; *z = r.p1_z; break;
        default: *x = r.p2_x; *y = r.p2_y; *z = r.p2_z; break;
        }
        return;
    }
    switch (e) {
    case 0: *x = s->c1_x[i]; *y = s->c1_y[i]; *z = s->c1_z[i]; break;
    case 1: *x = s->c2_x[i]; *y = s->c2_y[i]; *z = s->c2_z[i]; break;
    case 2: *x = s->p1_x[i]; *y = s->p1_y[i]; *z = s->p1_z[i]; break;
    default: *x = s->p2_x[i]; *y = s->p2_y[i]; *z = s->p2_z[i]; break;
    }
}

// Position of slot k of datum i in model units. An electrode the datum does
// not have (its count was lowered for coincident electrodes) stands on its
// partner again: C2 on C1, P2 on P1. Data whose roles the reader exchanged
// (Wenner-Schlumberger with automatic re-sorting) are written with the roles
// of the file: the reader exchanges them again on reading.
void Slot_Position(const Survey_Data* s, int64_t i, int k, double* x, double* y, double* z)
{
    const int n = Datum_Count(s, i);
    if (k == 1 && n < 4)
        k = 0;
    if (k == 3 && n < 3)
        k = 2;
    if (s->read_roles_exchanged == 1)
        k = (k + 2) % 4;
    // A datum whose potential electrodes the reader exchanged for a negative
    // geometric factor keeps that factor (its value was positive): the file
    // had them the other way round.
    if (s->read_negative_exchanged == 1 && n >= 3 && Datum_Geofac(s, i) < 0 && (k == 2 || k == 3))
        k = 5 - k;
    Stored_Electrode(s, i, k, x, y, z);
}

// Every electrode the datum has lies inside the trim rectangle (bounds included).
bool Datum_Inside_Trim(const Survey_Data* s, int64_t i)
{
    const int n = Datum_Count(s, i);
    for (int k = 0; k < 4; ++k) {
        if ((k == 1 && n < 4) || (k == 3 && n < 3))
            continue;
        double x, y, z;
        Stored_Electrode(s, i, k, &x, &y, &z);
        if (!Inside_Trim(s, X_Out(s, x), Y_Out(s, y)))
            return false;
    }
    return true;
}

// The values of datum i in every series as the data lines give them: 0, the
// file's marker of a missing datum, where a time-lapse datum was not
// measured. The reader keeps such a set compacted (only the data present,
// series after series from series_first) or, with IP values, in the full
// layout with each missing value replaced by the mean of the datum's other
// series; neither is what the file held. Call for every datum in increasing
// order (the cursor counts the entries of each series passed).
// The most series a record holds (its series arrays have at most 121
// entries); the writers refuse a record that claims more.
constexpr int MAX_WRITTEN_SERIES = 128;

struct Value_Cursor {
    bool marked = false;    // time-lapse set with missing values
    bool compact = false;   // ... held in the compact layout
    int64_t next[MAX_WRITTEN_SERIES] = {};
};

void Start_Value_Cursor(const Survey_Data* s, Value_Cursor* c)
{
    *c = Value_Cursor();
    const int64_t entries = static_cast<int64_t>(s->num_data) * s->ntime;
    c->marked = s->ntime >= 2 && s->complete_series != 1 && s->data_valid != nullptr;
    c->compact = c->marked && s->num_data_total < entries && s->series_first != nullptr;
}

void Datum_Values(const Survey_Data* s, Value_Cursor* c, int64_t i, float* out)
{
    const int64_t N = s->num_data;
    for (int t = 0; t < s->ntime; ++t) {
        const int64_t k = i + t * N;
        if (!c->marked)
            out[t] = s->app_res[k];
        else if (s->data_valid[k] != 1)
            out[t] = 0.0f;
        else if (c->compact)
            out[t] = s->app_res[s->series_first[t] + c->next[t]++];
        else
            out[t] = s->app_res[k];
    }
}

// first_value: the datum's value of the first series as the file gives it.
bool Datum_Written(const Survey_Data* s, float first_value, int64_t i, bool trim)
{
    if (s->skip_nonpositive && !(first_value > 0))
        return false;
    return !trim || Datum_Inside_Trim(s, i);
}

int64_t Count_Written_Data(const Survey_Data* s, bool trim)
{
    int64_t count = 0;
    Value_Cursor cursor;
    Start_Value_Cursor(s, &cursor);
    float values[MAX_WRITTEN_SERIES];
    for (int64_t i = 0; i < s->num_data; ++i) {
        Datum_Values(s, &cursor, i, values);
        count += Datum_Written(s, values[0], i, trim);
    }
    return count;
}

// 1 when the reader would store the IP value as a missing reading: the "*"
// marker, or a value at or beyond the valid range (series 0 is the first).
bool IP_Read_As_Missing(float chargeability, int series)
{
    if (chargeability == MISSING_IP_VALUE)
        return true;
    const float limit = series == 0 ? 0.99f : 1.0f;
    return chargeability <= -limit || chargeability >= limit;
}

// Factor that turns stored values back into file values: the reader keeps
// resistances multiplied by spxx.
double Value_Scale(const Survey_Data* s) { return s->data_type == 1 ? 1.0 / s->spxx : 1.0; }

// The values (and errors) of every series of datum i, in file units (scale
// from Value_Scale).
void Print_Series_Values(FILE* f, const Survey_Data* s, const float* values, int64_t i, double scale)
{
    const int64_t N = s->num_data;
    for (int t = 0; t < s->ntime; ++t) {
        const int64_t k = i + t * N;
        Format_Value(f, values[t] * scale);
        if (s->data_err > 0)
            Format_Value(f, s->data_error[k] * scale);
    }
}

// The electrode positions of datum i as the reader takes them. wide: the
// "%14.4f" fields of Write_Data_File, else the "%12.3f" fields of
// Save_Data_File.
void Print_Datum_Positions(FILE* f, const Survey_Data* s, int64_t i, bool wide)
{
    bool slots[4];
    const int n = Datum_Slots(s, i, slots);
    if (Count_Prefixed(s))
        std::fprintf(f, wide ? "%d " : "%1d ", n);
    const bool z_too = With_Z(s);
    bool first = true;
    for (int k = 0; k < 4; ++k) {
        if (!slots[k])
            continue;
        double x, y, z;
        Slot_Position(s, i, k, &x, &y, &z);
        if (!first)
            std::fputs(wide ? " " : "  ", f);
        first = false;
        if (wide) {
            if (z_too)
                std::fprintf(f, "%14.4f %14.4f %14.4f", X_Out(s, x), Y_Out(s, y), Z_Out(s, z));
            else
                std::fprintf(f, "%14.4f %14.4f", X_Out(s, x), Y_Out(s, y));
        } else {
            if (z_too)
                std::fprintf(f, "%12.3f %12.3f %12.3f", X_Out(s, x), Y_Out(s, y), Z_Out(s, z));
            else
                std::fprintf(f, "%12.3f %12.3f", X_Out(s, x), Y_Out(s, y));
        }
    }
    std::fputc(' ', f);
}

// ---- Headers shared by both writers

const char* IP_Quantity_Name(int ip_type)
{
    switch (ip_type) {
    case IP_TYPE_METAL_FACTOR: return "Metal factor";
    case IP_TYPE_PERCENT_FREQUENCY_EFFECT: return "Percent Frequency Effect";
    case IP_TYPE_PHASE_ANGLE: return "Phase angle";
    default: return "Chargeability";
    }
}

// The IP quantity the reader derives from a quantity line (its letter rule).
int IP_Type_Of_Text(const char* text)
{
    auto among = [text](int first, int last, char letter) {
        int n = static_cast<int>(std::strlen(text));
        for (int i = first; i <= last && i < n; ++i)
            if (text[i] == letter || text[i] == letter + ('a' - 'A'))
                return true;
        return false;
    };
    if (among(0, 2, 'M'))
        return 2;
    if (!among(0, 2, 'P'))
        return 1;
    return among(1, 3, 'H') ? 4 : 3;
}

// A text line that the reader skips must not be empty (the reader would take
// the next line in its place).
const char* Line_Text(const char* text, const char* fallback)
{
    for (const char* p = text; *p; ++p)
        if (static_cast<unsigned char>(*p) > ' ')
            return text;
    return fallback;
}

void Print_Remote_Electrodes(const Survey_Data* s, FILE* f, bool wide)
{
    if (s->num_remote <= 0)
        return;
    const char* triple = wide ? "%14.4f,%14.4f,%14.4f\n" : "%12.3f,%12.3f,%12.3f\n";
    std::fputs(wide ? "Remote electrodes present\nC2 remote electrode X and Y location\n"
                    : "Far electrodes present\nC2 remote electrode\n",
               f);
    std::fprintf(f, triple, X_Out(s, s->c2_remote_x), Y_Out(s, s->c2_remote_y), Z_Out(s, s->c2_remote_z));
    // P2 only when the data set has one: a P2 at the "absent" position
    // (999999) would make the reader drop the remote C2 as well.
    const bool pole_type = s->array_type == 4 || s->array_subtype == 4 || s->array_type == 12 ||
                           s->array_type == 13;
    const bool p2_real = std::fabs(X_Out(s, s->p2_remote_x)) <= 19999.9;
    if (s->p2_remote == 1 || (pole_type && p2_real)) {
        std::fputs(wide ? "P2 remote electrode X and Y location\n" : "P2 remote electrode\n", f);
        std::fprintf(f, triple, X_Out(s, s->p2_remote_x), Y_Out(s, s->p2_remote_y), Z_Out(s, s->p2_remote_z));
    }
    std::fputs(s->exact_geofac ? "Exact geometric factor used\n" : "Approximate geometric factor used\n", f);
}

void Print_Boreholes(const Survey_Data* s, FILE* f, bool wide)
{
    if ((s->array_type != 12 && s->array_type != 13) || Converted_From_Boreholes(s))
        return;
    std::fprintf(f, "Number of boreholes\n%d\n", s->num_boreholes);
    // A trapezoidal grid carries the depth type and the top of each hole.
    const bool trapezoidal = s->grid_type == 2;
    if (trapezoidal)
        std::fprintf(f, "Type of borehole depths (0=wrt to top of borehole)\n%u\n", s->bore_depth_type);
    int64_t k = 0;
    for (int b = 0; b < s->num_boreholes; ++b) {
        std::fprintf(f, "Borehole %d\n", b + 1);
        if (trapezoidal)
            std::fprintf(f, "Top of borehole\n%.4f\nNumber of electrodes\n",
                         s->bore_depth_file ? s->bore_depth_file[b] : 0.0);
        std::fprintf(f, "%d\n", s->bore_nelec[b]);
        for (int e = 0; e < s->bore_nelec[b]; ++e, ++k)
            std::fprintf(f, wide ? "%14.4f  %14.4f  %14.4f\n" : "%12.3f %12.3f %12.3f\n",
                         X_Out(s, s->bore_x[k]), Y_Out(s, s->bore_y[k]), Z_Out(s, s->bore_z[k]));
    }
}

void Print_Long_Electrodes(const Survey_Data* s, FILE* f, bool wide)
{
    if (s->num_long <= 0)
        return;
    const char* triple = wide ? "%14.4f,%14.4f,%14.4f\n" : "%12.3f,%12.3f,%12.3f\n";
    std::fprintf(f, "Long Electrodes Present\nNumber of long electrodes\n%d\n", s->num_long);
    for (int i = 0; i < s->num_long; ++i) {
        const Long_Electrode_Record& e = s->long_elec[i];
        std::fprintf(f, "Long Electrode %d\nTop Location\n", i + 1);
        std::fprintf(f, triple, X_Out(s, e.top_x), Y_Out(s, e.top_y), Z_Out(s, e.top_z));
        std::fputs("Bottom Location\n", f);
        std::fprintf(f, triple, X_Out(s, e.bottom_x), Y_Out(s, e.bottom_y), Z_Out(s, e.bottom_z));
        std::fprintf(f, wide ? "Resistivity and cross-sectional area\n%9.5f,%9.5f\n"
                             : "Resistivity and cross-sectional area\n%12.5f,%12.5f\n",
                     static_cast<double>(e.resistivity), e.area * s->spxx * s->spxx);
    }
}

bool Point_Inside_Trim(const Survey_Data* s, const Point_Electrode_Record& e)
{
    return Inside_Trim(s, X_Out(s, e.x), Y_Out(s, e.y));
}

void Print_Point_Electrodes(Survey_Data* s, FILE* f, bool wide, bool trim)
{
    if (s->num_point_elecs <= 0)
        return;
    int count = s->num_point_elecs;
    if (trim) {
        count = 0;
        for (int i = 0; i < s->num_point_elecs; ++i)
            count += Point_Inside_Trim(s, s->point_elec[i]);
        s->trim_point_count = static_cast<uint32_t>(count);
    }
    std::fprintf(f, "Point Electrodes outside grid present\nNumber of point electrodes\n%d\n", count);
    if (s->subsurface_point_elecs > 0) {
        std::fputs("Subsurface point electrodes present\n", f);
        if (s->borehole_format_converted_to_subsurface_point == 1)
            std::fputs("Borehole format converted to subsurface point electrodes\n", f);
    }
    std::fputs("Compressed format used for point electrodes coordinates\n", f);
    int number = 0;
    for (int i = 0; i < s->num_point_elecs; ++i) {
        const Point_Electrode_Record& e = s->point_elec[i];
        if (trim && !Point_Inside_Trim(s, e))
            continue;
        ++number;
        if (s->subsurface_point_elecs > 0)
            std::fprintf(f, wide ? "%4d %14.4f,%14.4f,%14.4f,%14.4f\n" : "%4d %12.3f,%12.3f,%12.3f,%12.3f\n",
                         number, X_Out(s, e.x), Y_Out(s, e.y), H_Out(s, e.z), Z_Out(s, e.depth));
        else
            std::fprintf(f, wide ? "%4d %14.4f,%14.4f,%14.4f\n" : "%4d %12.3f,%12.3f,%12.3f\n", number,
                         X_Out(s, e.x), Y_Out(s, e.y), H_Out(s, e.z));
    }
}

void Print_Time_Lapse_Header(const Survey_Data* s, FILE* f, bool wide)
{
    if (s->ntime <= 1)
        return;
    std::fprintf(f,
                 "Time lapse data\nType of time lapse data (0=static,1=dynamic)\n%u\nNumber of time "
                 "sections\n%d\nTime unit\n%s\n",
                 s->timelapse_type, s->ntime, Line_Text(s->time_unit, "Time"));
    const bool positivity = s->positivity_by_series > 0 && s->series_positivity;
    for (int t = 2; t <= s->ntime; ++t) {
        const double interval = s->time_interval ? s->time_interval[t - 1] : 0.0;
        if (wide)
            std::fprintf(f, "Time interval %d\n%14.4f\n", t - 1, interval);
        else
            std::fprintf(f, "Time series %d\n%.2f\n", t, interval);
        // The per-series positivity value follows the time (the reader takes
        // it there when the file names the positivity setting).
        if (positivity)
            std::fprintf(f, "%d\n", s->series_positivity[t - 1]);
    }
}

void Print_Error_Header(const Survey_Data* s, FILE* f)
{
    if (s->data_err > 0)
        std::fprintf(f, "Error estimate for data present\nType of error estimate (0=same unit as data)\n%u\n",
                     s->error_type);
}

// The positivity setting line may stand anywhere in the file; after the
// closing lines no section reader meets it.
void Print_Positivity_Trailer(const Survey_Data* s, FILE* f)
{
    if (s->ntime > 1 && s->positivity_by_series > 0)
        std::fprintf(f, "Positivity constraints set in file\n%u\n", s->positivity_by_series);
}

// ---- Topography

// The grid form: elevations at the grid nodes, as the grid form of the
// section gave them (the listed points then only mirror the nodes), or as a
// record without any list holds them.
bool Topography_Is_Grid(const Survey_Data* s)
{
    if (s->topo_list_set != 0)
        return false;
    const int64_t nodes = static_cast<int64_t>(s->ngridx) * s->ngridy;
    if (s->topo_on_grid == 1 && s->num_topo_points == nodes)
        return true;
    return s->num_topo_points == 0 && s->num_point_elecs == 0;
}

void Print_Topography_Grid(const Survey_Data* s, FILE* f, const char* label, const char* format,
                           bool as_height)
{
    std::fprintf(f, "%s\n%d\n", label, s->topo_type);
    for (int j = 0; j < s->ngridy; ++j) {
        for (int i = 0; i < s->ngridx; ++i) {
            const double v = s->topo_grid[i + static_cast<int64_t>(j) * s->ngridx];
            std::fprintf(f, format, as_height ? H_Out(s, v) : v);
        }
        std::fputc('\n', f);
    }
}

// A trimmed save writes grid topography as a list of the nodes inside the
// trim rectangle, at the true grid-line positions (also on a nonuniform
// grid), each with its index in the whole grid.
void Print_Trimmed_Grid_Topography(Survey_Data* s, FILE* f)
{
    uint32_t count = 0;
    for (int j = 0; j < s->ngridy; ++j)
        for (int i = 0; i < s->ngridx; ++i)
            count += Inside_Trim(s, X_Out(s, Grid_Line_X(s, i)), Y_Out(s, Grid_Line_Y(s, j)));
    s->trim_topo = count;
    std::fprintf(f,
                 "Topography present\n%d\nTopography in unstructured list\nNumber of topography data "
                 "points\n%u\nTopography data points (index,x,y,z)\n",
                 s->topo_type, count);
    for (int j = 0; j < s->ngridy; ++j)
        for (int i = 0; i < s->ngridx; ++i) {
            const double x = X_Out(s, Grid_Line_X(s, i));
            const double y = Y_Out(s, Grid_Line_Y(s, j));
            if (!Inside_Trim(s, x, y))
                continue;
            const int64_t m = i + static_cast<int64_t>(j) * s->ngridx;
            std::fprintf(f, "%4lld %12.3f %12.3f %12.3f\n", static_cast<long long>(m + 1), x, y,
                         H_Out(s, s->topo_grid[m]));
        }
}

void Print_Topography_List(Survey_Data* s, FILE* f, bool trim, const char* format)
{
    uint32_t count = static_cast<uint32_t>(s->num_topo_points);
    if (trim) {
        count = 0;
        for (int m = 0; m < s->num_topo_points; ++m)
            count += Inside_Trim(s, X_Out(s, s->topo_x[m]), Y_Out(s, s->topo_y[m]));
        s->trim_topo = count;
    }
    std::fprintf(f,
                 "Topography present\n%d\nTopography in unstructured list\nNumber of topography data "
                 "points\n%u\nTopography data points (index,x,y,z)\n",
                 s->topo_type, count);
    for (int m = 0; m < s->num_topo_points; ++m) {
        const double x = X_Out(s, s->topo_x[m]);
        const double y = Y_Out(s, s->topo_y[m]);
        if (trim && !Inside_Trim(s, x, y))
            continue;
        std::fprintf(f, format, m + 1, x, y, H_Out(s, s->topo_z[m]));
    }
}

// ---- Fixed regions, water layer, sharp boundaries, temperature

void Print_Fixed_Regions(const Survey_Data* s, FILE* f, bool wide)
{
    if (s->num_fixed <= 0)
        return;
    std::fprintf(f, "FIXED REGIONS\n%d\n", s->num_fixed);
    for (int j = 0; j < s->num_fixed; ++j) {
        std::fputs("R\n", f);
        for (int c = 2 * j; c <= 2 * j + 1; ++c)
            std::fprintf(f, wide ? "%14.4f  %14.4f  %14.4f\n" : "%12.3f  %12.3f  %12.3f\n",
                         X_Out(s, s->fixed_x[c]), Y_Out(s, s->fixed_y[c]), Z_Out(s, s->fixed_z[c]));
        const double res = s->fixed_res[j];
        const double weight = s->fixed_weight[j];
        if (wide) {
            if (s->ip_type != 0)
                std::fprintf(f, "%14.4f,%14.4f\n", res, s->fixed_ip[j] * 1000.0);
            else
                std::fprintf(f, "%14.4f\n", res);
            std::fprintf(f, "%14.4f\n", weight);
        } else if (s->ip_type != 0) {
            std::fprintf(f, "%.3f\n%.1f\n%.1f\n", res, s->fixed_ip[j] * 1000.0, weight);
        } else {
            std::fprintf(f, "%.3f\n%.1f\n", res, weight);
        }
    }
}

// The one boundary of a floating-electrode survey that the floating section
// itself makes: the water bottom under every grid node.
bool Is_Water_Boundary(const Survey_Data* s)
{
    const int64_t nodes = static_cast<int64_t>(s->ngridx) * s->ngridy;
    if (s->underwater != 3 || s->num_boundary_groups != 2 || !s->boundary_points ||
        s->boundary_points[0] != nodes || !s->float_bottom_z || !s->boundary_z)
        return false;
    for (int64_t i = 0; i < nodes; ++i)
        if (std::fabs(s->boundary_z[i] - static_cast<float>(s->zwater - s->float_bottom_z[i])) > 1e-5)
            return false;
    return true;
}

void Print_Water_Layer(const Survey_Data* s, FILE* f, bool wide, float zaverage_for_surface)
{
    if (s->underwater <= 0)
        return;
    const char* quad = wide ? "%14.4f,%14.4f,%14.4f,%14.4f\n" : "%12.3f,%12.3f,%12.3f,%12.3f\n";
    const char* single = wide ? "%14.4f\n" : "%12.3f\n";
    const bool floating = s->underwater == 3;
    std::fputs(floating ? "Floating electrodes survey parameters\n" : "Underwater survey parameters\n", f);
    std::fprintf(f, "Resistivity of water layer\n%.5f\n", static_cast<double>(s->water_res));
    std::fputs("Rectangular limits of water layer\n", f);
    std::fprintf(f, quad, X_Out(s, s->water_x1), Y_Out(s, s->water_y1), X_Out(s, s->water_x2),
                 Y_Out(s, s->water_y2));
    std::fputs("Elevation of water surface\n", f);
    if (!floating) {
        std::fprintf(f, single, (static_cast<double>(s->zwater) + zaverage_for_surface) * s->spxx);
        std::fprintf(f, "Type of geometric factor (1=surface,0=exact)\n%d\n", s->underwater == 2 ? 0 : 1);
        return;
    }
    // Floating electrodes: the surface is not referred to zaverage; the water
    // bottom is given as an elevation at every grid node, in row order.
    std::fprintf(f, single, Z_Out(s, s->zwater));
    double weight = Is_Water_Boundary(s) ? s->boundary_weight[0] : 5.0;
    std::fprintf(f, "Water layer damping weight\n%.4f\nWater bottom elevations at the grid nodes (x,y,z)\n", weight);
    const int64_t nodes = static_cast<int64_t>(s->ngridx) * s->ngridy;
    for (int64_t i = 0; i < nodes; ++i)
        std::fprintf(f, wide ? "%14.4f %14.4f %14.4f\n" : "%12.3f %12.3f %12.3f\n", X_Out(s, s->float_bottom_x[i]),
                     Y_Out(s, s->float_bottom_y[i]), Z_Out(s, s->float_bottom_z[i]));
}

void Print_Sharp_Boundaries(const Survey_Data* s, FILE* f, bool wide)
{
    if (s->num_boundary_groups < 2 || Is_Water_Boundary(s))
        return;
    const int n = s->num_boundary_groups - 1;
    std::fprintf(f, "Sharp layers present\nNumber of boundaries\n%d\n", n);
    int64_t first = 0;
    for (int b = 0; b < n; ++b) {
        std::fprintf(f, "Boundary %d parameters\nBoundary type\nLayer\nGroup weight\n%.1f\n", b + 1,
                     static_cast<double>(s->boundary_weight[b]));
        if (s->fix_above_boundary > 0)
            std::fprintf(f,
                         "Fix resistivity of model cells above boundary (0=No.1=Yes)\n%u\nResistivity "
                         "value\n%.3f\n",
                         s->boundary_fix[b], static_cast<double>(s->boundary_res[b]));
        const int m = s->boundary_points[b];
        std::fprintf(f, "Number of points on boundary\n%d\nx and y and z coordinates of points\n", m);
        const double* z = wide ? s->boundary_z : s->boundary_z_file;
        for (int k = 0; k < m; ++k)
            std::fprintf(f, wide ? "%14.4f,%14.4f,%14.4f\n" : "%12.3f,%12.3f,%12.3f\n",
                         X_Out(s, s->boundary_x[first + k]), Y_Out(s, s->boundary_y[first + k]),
                         Z_Out(s, z[first + k]));
        first += m;
    }
    Print_Last_Region_Settings(s, f);
}

void Print_Temperature(const Survey_Data* s, FILE* f)
{
    const int n = s->temperature_count;
    if (n <= 0 || !s->temperature_depth || !s->temperature_value ||
        static_cast<int64_t>(n) * s->ntime >= s->temperature_capacity)
        return;
    std::fprintf(f, "Temperature data present\nReference temperature\n%.4f\nNumber of temperature values\n%d\n",
                 static_cast<double>(s->reference_temperature), n);
    for (int t = 0; t < s->ntime; ++t) {
        std::fprintf(f, "Temperature values of time series %d (depth,temperature)\n", t + 1);
        for (int k = 0; k < n; ++k) {
            const int64_t at = static_cast<int64_t>(t) * n + k;
            std::fprintf(f, "%12.4f %12.4f\n", Z_Out(s, s->temperature_depth[at]),
                         static_cast<double>(s->temperature_value[at]));
        }
    }
}

// The keyword lines of electrode movement that follow the first label of a
// trapezoidal grid listed along x.
void Print_Movement_Keywords(const Survey_Data* s, FILE* file)
{
    if (s->elec_filter_type == 1)
        std::fputs("Damping factor for electrodes movement set (0=No,1=Yes)\n1\n", file);
    if (s->elec_shift_type == 1)
        std::fputs("Range of electrodes movement set (0=No,1=Yes)\n1\n", file);
    // The reader recognises the keyword lines that follow by texts they
    // contain, in this order, each tested against the lines of the ones
    // before it: none of these labels holds "amp" or "ange", the texts
    // of the two keywords above.
    if (s->elec_shift_written == 1) {
        std::fputs("Automatic movement limits set (0=No,1=Yes)\n1\n", file);
        static const char* axes[3] = {"x limits", "y limits", "z limits"};
        for (int a = 0; a < 3; ++a)
            std::fprintf(file, "Movement %s\n%.4f,%.4f\n", axes[a], s->elec_range_offsets[2 * a],
                         s->elec_range_offsets[2 * a + 1]);
    }
    if (s->elec_move_x != 1 || s->elec_move_y != 1 || s->elec_move_z != 1)
        std::fprintf(file,
                     "Movement enabled in x, y and z (0=No,1=Yes)\nx direction\n%u\ny direction\n%u\nz "
                     "direction\n%u\n",
                     s->elec_move_x == 1 ? 1u : 0u, s->elec_move_y == 1 ? 1u : 0u, s->elec_move_z == 1 ? 1u : 0u);
    if (s->elec_bounded != 0)
        std::fprintf(file,
                     "Type of movement (0=within the limits,1=only increasing,2=only decreasing)\n%u\n",
                     s->elec_bounded);
}

// The damping value and the movement ranges that follow an electrode's
// position in a trapezoidal grid listed along x.
void Print_Movement_Values(const Survey_Data* s, FILE* file, const Electrode_Position_Record& e)
{
    // One damping value per electrode: the reader takes one and uses it for
    // x, y and z.
    if (s->elec_filter_type == 1)
        std::fprintf(file, ",%14.4f", e.extra1[0]);
    // The z bounds are elevations, held relative to zaverage like z.
    if (s->elec_shift_type == 1)
        std::fprintf(file, ",%14.4f,%14.4f %14.4f,%14.4f %14.4f,%14.4f", X_Out(s, e.x_shift_min),
                     X_Out(s, e.x_shift_max), Y_Out(s, e.y_shift_min), Y_Out(s, e.y_shift_max),
                     H_Out(s, e.z_shift_min), H_Out(s, e.z_shift_max));
}

}  // namespace

// ---- Units

double X_Out(const Survey_Data* s, double x) { return x * s->spxx + s->xmin; }
double Y_Out(const Survey_Data* s, double y) { return y * s->spxx + s->ymin; }
double Z_Out(const Survey_Data* s, double z) { return z * s->spxx; }
double H_Out(const Survey_Data* s, double z) { return (z + s->zaverage) * s->spxx; }

// ---------------------------------------------------------------- codes

int File_Arrangement_Code(uint32_t array_subtype)
{
    switch (array_subtype) {
    case 2: return 4;
    case 4: return 2;
    case 3: return 5;
    case 5: return 3;
    default: return static_cast<int>(array_subtype);
    }
}

int File_Array_Code(uint32_t array_type, uint32_t data_type)
{
    switch (array_type) {
    case 12: return data_type == 1 ? 13 : 12;
    case 4: return 2;
    case 5: return 3;
    default: return static_cast<int>(array_type);
    }
}

// ---------------------------------------------------------------- shared sections

void Print_User_Layer_Depths(const Survey_Data* survey, FILE* file, double spxx)
{
    if (survey->num_user_depths < 3 || !survey->user_depths)
        return;
    std::fprintf(file, "User defined depths to layers present\nNumber of layers\n%d\nDepth of layers\n",
                 survey->num_user_depths);
    for (int i = 0; i < survey->num_user_depths; ++i)
        std::fprintf(file, "%3d %12.4f\n", i + 1, survey->user_depths[i] * spxx);
}

void Print_Global_Coordinates(const Survey_Data* survey, FILE* file)
{
    if (survey->global_coords != 1)
        return;
    std::fprintf(file,
                 "Global coordinates information present\nType of global coordinates information "
                 "(0=point-to-point)\n%u\n",
                 survey->global_type);
    if (survey->global_type != 0) {
        std::fprintf(file, "Origin location\n%14.4f,%14.4f\nAngle of rotation\n%8.4f\n",
                     static_cast<double>(survey->global_origin_x), static_cast<double>(survey->global_origin_y),
                     static_cast<double>(survey->global_angle));
        return;
    }
    std::fprintf(file, "Number of points\n%d\n              Local x-y                     Global x-y\n",
                 survey->num_global_points);
    for (int i = 0; i < survey->num_global_points; ++i)
        std::fprintf(file, "%14.4f,%14.4f   %14.4f,%14.4f\n", survey->local_x[i], survey->local_y[i],
                     survey->global_x[i], survey->global_y[i]);
}

void Print_Grid_Section(Survey_Data* survey, FILE* file)
{
    // Point and long electrodes need the grid lines written out (a normal
    // grid holds them only after a borehole set was converted).
    if (survey->grid_type == 0 && (survey->num_point_elecs > 0 || survey->num_long > 0)) {
        Print_Nonuniform_Grid(survey, file);
        return;
    }
    switch (survey->grid_type) {
    case 1: Print_Nonuniform_Grid(survey, file); break;
    case 2: Print_Trapezoidal_Grid(survey, file); break;
    default:
        std::fprintf(file, "%12.3f,%12.3f\n", survey->spx * survey->spxx, survey->spy * survey->spxx);
        break;
    }
}

void Print_Last_Region_Settings(const Survey_Data* survey, FILE* file)
{
    const int last = survey->num_boundary_groups - 1;
    if (last < 0 || !survey->boundary_fix)
        return;
    if (survey->boundary_fix[last] != 1)
        return;
    std::fprintf(file,
                 "Fix resistivity of last region (0 or 1)\n%u\nGroup weight\n%.2f\nResistivity of region\n%.2f\n",
                 survey->boundary_fix[last], static_cast<double>(survey->boundary_weight[last]),
                 static_cast<double>(survey->boundary_res[last]));
}

void Print_Tank_Boundaries(const Survey_Data* survey, FILE* file)
{
    if (survey->tank_model != 1)
        return;
    std::fprintf(file,
                 "Tank Model\nBoundary positions\nx boundary positions (-x,+x)\n%.3f,%.3f\ny boundary "
                 "positions (-y,+y)\n%.3f,%.3f\nz boundary position\n%.3f\n",
                 X_Out(survey, survey->tank_xmin), X_Out(survey, survey->tank_xmax),
                 Y_Out(survey, survey->tank_ymin), Y_Out(survey, survey->tank_ymax),
                 Z_Out(survey, survey->tank_zmax));
}

void Print_Output_Listing(const Survey_Data* survey, FILE* file, const float* calc_res,
                          const float* calc_ip)
{
    const Survey_Data* s = survey;
    const bool ip = s->ip_type > 0 && calc_ip;
    std::fputs("\n/This section has the measured and calculated apparent resistivity values\n", file);
    // Every electrode by x, y and z: electrodes in boreholes differ by their
    // depth alone. An electrode the datum does not use is written as -100000.
    std::fputs("/ No.         CURRENT ELECTRODE 1                         CURRENT ELECTRODE 2                        "
               " POTENTIAL ELECTRODE 1                       POTENTIAL ELECTRODE 2               OBSERVED  "
               "CALCULATED   RESIS.    RESIS.",
               file);
    if (ip)
        std::fputs("     OBSERVED  CALCULATED    I.P.", file);
    std::fputc('\n', file);
    std::fputs("/Elec.      XC1           YC1           ZC1            XC2           YC2           ZC2            "
               "XP1           YP1           ZP1            XP2           YP2           ZP2        APP.RES.   "
               "APP.RES.     DIFF.   % ERROR",
               file);
    if (ip)
        std::fputs("     APP.I.P.   APP.I.P.    DIFF.", file);
    int64_t n = s->num_data;
    if (s->series_data_count && s->series_data_count[0] > 0 && s->series_data_count[0] < n)
        n = s->series_data_count[0];
    for (int64_t i = 0; i < n; ++i) {
        const int ne = s->data_nelec[i];
        const double absent = -100000.0;
        const double c2x = ne < 4 ? absent : X_Out(s, s->c2_x[i]);
        const double c2y = ne < 4 ? absent : Y_Out(s, s->c2_y[i]);
        const double c2z = ne < 4 ? absent : Z_Out(s, s->c2_z[i]);
        const double p2x = ne < 3 ? absent : X_Out(s, s->p2_x[i]);
        const double p2y = ne < 3 ? absent : Y_Out(s, s->p2_y[i]);
        const double p2z = ne < 3 ? absent : Z_Out(s, s->p2_z[i]);
        const double measured = s->app_res[i];
        const double calculated = calc_res[i];
        double relative = 0.0;
        if (measured > 0 && calculated > 0)
            relative = 100.0 * std::log(calculated / measured);
        else if (measured != 0 && calculated != 0)
            relative = 200.0 * (calculated - measured) / (std::fabs(calculated) + std::fabs(measured));
        std::fprintf(file,
                     "\n  %1d  %13.3f,%13.3f,%13.3f  %13.3f,%13.3f,%13.3f  %13.3f,%13.3f,%13.3f  "
                     "%13.3f,%13.3f,%13.3f  %10.2f,%10.2f,%10.2f,%8.2f",
                     ne, X_Out(s, s->c1_x[i]), Y_Out(s, s->c1_y[i]), Z_Out(s, s->c1_z[i]), c2x, c2y, c2z,
                     X_Out(s, s->p1_x[i]), Y_Out(s, s->p1_y[i]), Z_Out(s, s->p1_z[i]), p2x, p2y, p2z, measured,
                     calculated, calculated - measured, relative);
        if (ip) {
            const double observed_ip = IP_Value_From_Chargeability(s->ip_value[i], s->app_res[i], s->ip_type,
                                                                   s->ip_param1, s->ip_param2);
            std::fprintf(file, "  %10.3f,%10.3f,%10.3f", observed_ip, static_cast<double>(calc_ip[i]),
                         calc_ip[i] - observed_ip);
        }
    }
    std::fputc('\n', file);
    std::fflush(file);
}

// ---------------------------------------------------------------- Save_Data_File sections

void Print_Nonuniform_Grid_Trim(Survey_Data* survey)
{
    Survey_Data* s = survey;
    if (Trace_Log.enabled == 1) {
        Trace_Format(&Trace_Log, "Print_Nonuniform_Grid_Trim xdata_min %.2f xdata_max %.2f ngridx %d\n",
                     s->xdata_min, s->xdata_max, s->ngridx);
        Trace_Format(&Trace_Log, "ydata_min %.2f ydata_max %.2f ngridy %d\n", s->ydata_min, s->ydata_max,
                     s->ngridy);
    }
    std::memset(s->trim_line_flag, 0, sizeof s->trim_line_flag);
    int counts[2] = {0, 0};
    for (int axis = 0; axis < 2; ++axis) {
        int first = 0, last = 0;
        Trim_Line_Run(s, axis, &first, &last);
        if (first >= 0)
            counts[axis] = last - first + 1;
        // The record's tag table holds the first 1000 lines of each
        // direction; the writers use the run itself, which has no such limit.
        for (int i = first; first >= 0 && i <= last && i < 1000; ++i)
            s->trim_line_flag[axis * 1000 + i] = 1;
    }
    s->ngridx_trim = static_cast<uint32_t>(counts[0]);
    s->ngridy_trim = static_cast<uint32_t>(counts[1]);
    if (counts[0] < 3 || counts[1] < 3)
        s->trim_limits = 0;
}

void Print_Nonuniform_Grid(Survey_Data* survey, FILE* file)
{
    Survey_Data* s = survey;
    const bool trim = Trimming(s);
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "Print_Nonuniform_Grid trim_limits %u\n", s->trim_limits);
    std::fputs("Nonuniform Grid\n", file);
    for (int axis = 0; axis < 2; ++axis) {
        std::fputs(axis == 0 ? "X-location of grid lines\n" : "Y-location of grid lines\n", file);
        const int n = axis == 0 ? s->ngridx : s->ngridy;
        int on_line = 0;
        for (int i = 0; i < n; ++i) {
            if (trim && !Line_Kept(s, axis, i))
                continue;
            const double v = axis == 0 ? X_Out(s, Grid_Line_X(s, i)) : Y_Out(s, Grid_Line_Y(s, i));
            std::fprintf(file, " %12.3f", v);
            if (++on_line == 10) {
                std::fputc('\n', file);
                on_line = 0;
            }
        }
        if (on_line > 0)
            std::fputc('\n', file);
        if (trim)
            std::fflush(file);
    }
    if (s->geofac_type > 0)
        std::fprintf(file, "Type of geometric factor\n%u\n", s->geofac_type);
}

void Print_Trapezoidal_Grid(Survey_Data* survey, FILE* file)
{
    Survey_Data* s = survey;
    const int nx = s->ngridx, ny = s->ngridy;
    auto record = [s, nx](int i, int j) -> const Electrode_Position_Record& {
        return s->elec_pos[i + static_cast<int64_t>(j) * nx];
    };
    std::fputs("Trapezoidal Grid\n", file);
    if (s->trap_along_y != 0) {
        std::fprintf(file, "Format for Trapezoidal Grid\n%u\n", s->trap_along_y);
        for (int i = 0; i < nx; ++i) {
            std::fprintf(file, "Row %d electrodes coordinates\n", i + 1);
            for (int j = 0; j < ny; ++j) {
                const Electrode_Position_Record& e = record(i, j);
                std::fprintf(file, "%14.4f,%14.4f,%14.4f\n", X_Out(s, e.x), Y_Out(s, e.y),
                             static_cast<double>(static_cast<float>(H_Out(s, e.z))));
            }
            std::fputc('\n', file);
        }
    } else {
        std::fputs("Location of electrodes given line by line\n", file);
        Print_Movement_Keywords(s, file);
        for (int j = 0; j < ny; ++j) {
            std::fprintf(file, "Row %d electrodes coordinates\n", j + 1);
            for (int i = 0; i < nx; ++i) {
                const Electrode_Position_Record& e = record(i, j);
                std::fprintf(file, "%14.4f,%14.4f,%14.4f", X_Out(s, e.x), Y_Out(s, e.y),
                             static_cast<double>(static_cast<float>(H_Out(s, e.z))));
                Print_Movement_Values(s, file, e);
                std::fputc('\n', file);
            }
        }
    }
    std::fprintf(file, "Type of geometric factor\n%u\n", s->geofac_type);
}

void Print_Long_Point_Electrodes(Survey_Data* survey, FILE* file)
{
    Print_Long_Electrodes(survey, file, false);
    Print_Point_Electrodes(survey, file, false, Trimming(survey));
}

void Print_Grid(Survey_Data* survey)
{
    Survey_Data* s = survey;
    FILE* f = s->writer_file;
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "Print_Grid xmin %.2f spxx %.2f\n", s->xmin, s->spxx);
    std::fprintf(f, "%s\n", Line_Text(s->title, "Survey data set"));
    // A trapezoidal grid is written whole: its electrode rows are not cut.
    if (s->trim_limits == 1 && s->grid_type == 2)
        s->trim_limits = 0;
    if (s->trim_limits == 1)
        Print_Nonuniform_Grid_Trim(s);
    const bool trim = Trimming(s);
    if (trim)
        std::fprintf(f, "%u,%u\n", s->ngridx_trim, s->ngridy_trim);
    else
        std::fprintf(f, "%d,%d\n", s->ngridx, s->ngridy);
    Print_Grid_Section(s, f);

    Print_Array_Code(s, f, "Type of data (0=Apparent Resistivity,1=Resistance)");
    Print_Remote_Electrodes(s, f, false);
    Print_Tank_Boundaries(s, f);
    Print_Boreholes(s, f, false);
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "Print_Long_Point_Electrodes call xmin %.2f spxx %.2f\n", s->xmin, s->spxx);
    Print_Long_Point_Electrodes(s, f);
    Print_User_Layer_Depths(s, f, s->spxx);
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "Print_Data_Settings call xmin %.2f spxx %.2f\n", s->xmin, s->spxx);

    const int64_t count = Count_Written_Data(s, trim);
    if (trim)
        s->trim_data_count = static_cast<int32_t>(count);
    std::fprintf(f, "%lld\n", static_cast<long long>(count));
    if (s->ip_type > 0) {
        // The quantity line decides the IP quantity on reading: keep the
        // file's own wording when it decides the same quantity.
        const char* quantity = s->ip_text;
        if (IP_Type_Of_Text(Line_Text(quantity, "")) != s->ip_type || !Line_Text(quantity, nullptr))
            quantity = IP_Quantity_Name(s->ip_type);
        std::fprintf(f, "IP present\n%s\n%s\n%9.4f,%9.4f\n", quantity, Line_Text(s->ip_unit_text, "Unit"),
                     static_cast<double>(s->ip_param1), static_cast<double>(s->ip_param2));
    }
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "end Print_Grid xmin %.2f spxx %.2f\n", s->xmin, s->spxx);
}

void Print_Time_Lapse_Data(Survey_Data* survey)
{
    Survey_Data* s = survey;
    FILE* f = s->writer_file;
    Print_Time_Lapse_Header(s, f, false);
    Print_Error_Header(s, f);
    const bool trim = Trimming(s);
    const int64_t N = s->num_data;
    const double scale = Value_Scale(s);
    Value_Cursor cursor;
    Start_Value_Cursor(s, &cursor);
    float values[MAX_WRITTEN_SERIES];
    for (int64_t i = 0; i < N; ++i) {
        Datum_Values(s, &cursor, i, values);
        if (!Datum_Written(s, values[0], i, trim))
            continue;
        Print_Datum_Positions(f, s, i, false);
        Print_Series_Values(f, s, values, i, scale);
        if (s->ip_type > 0) {
            for (int t = 0; t < s->ntime; ++t) {
                const int64_t k = i + t * N;
                if (IP_Read_As_Missing(s->ip_value[k], t))
                    std::fputs("           * ", f);
                else
                    std::fprintf(f, "%12.3f ",
                                 static_cast<double>(IP_Value_From_Chargeability(s->ip_value[k], values[t], s->ip_type,
                                                                                 s->ip_param1, s->ip_param2)));
                if (s->data_err > 0)
                    Format_Value(f, IP_Value_From_Chargeability(s->ip_error[k], values[t], s->ip_type,
                                                                s->ip_param1, s->ip_param2));
            }
        }
        if (s->geofac_type == 2)
            std::fprintf(f, "%12.3f ", s->spxx / Datum_Geofac(s, i));
        std::fputc('\n', f);
    }
}

void Print_Topography(Survey_Data* survey)
{
    Survey_Data* s = survey;
    FILE* f = s->writer_file;
    const bool trim = Trimming(s);
    if (s->topo_type >= 1 && s->grid_type != 2) {
        if (Topography_Is_Grid(s)) {
            if (trim)
                Print_Trimmed_Grid_Topography(s, f);
            else
                Print_Topography_Grid(s, f, "Topography present", "%12.3f ", true);
        } else if (s->num_topo_points > 0) {
            Print_Topography_List(s, f, trim, "%4d %12.3f %12.3f %12.3f\n");
        }
    }
    Print_Fixed_Regions(s, f, false);
    Print_Water_Layer(s, f, false, s->zaverage);
    Print_Sharp_Boundaries(s, f, false);
    Print_Temperature(s, f);
}

// ---------------------------------------------------------------- the two writers

int Save_Data_File(Survey_Data* survey, char* path, size_t capacity)
{
    if (!survey || !path)
        return 1;
    if (survey->ntime > MAX_WRITTEN_SERIES) {
        Report_Write_Failure(path);
        return 1;
    }
    if (Replace_Extension_In_Place(path, capacity, ".dat") != 0) {
        Report_Write_Failure(path);
        return 1;
    }
    C_Locale_Scope locale;
    Replacement_File out;
    if (Open_Replacement_File(path, ".tmpXXXXXX", &out) != 0) {
        Report_Write_Failure(path);
        return 1;
    }
    survey->writer_file = out.file;
    Print_Grid(survey);
    std::fflush(out.file);
    Print_Time_Lapse_Data(survey);
    std::fflush(out.file);
    Print_Topography(survey);
    std::fflush(out.file);
    Print_Global_Coordinates(survey, out.file);
    std::fputs("0\n0\n0\n0\n0\n", out.file);
    Print_Positivity_Trailer(survey, out.file);
    survey->writer_file = nullptr;
    if (Close_Replacement_File(&out) != 0) {
        Report_Write_Failure(path);
        return 1;
    }
    return 0;
}

int Write_Data_File(Survey_Data* survey, int topo_scaling, const char* selected,
                    const float* ip_values, const char* path)
{
    Survey_Data* s = survey;
    if (!s || !selected)
        return 1;
    if (s->ntime > MAX_WRITTEN_SERIES || !Datum_Arrays_Present(s)) {
        Report_Write_Failure(path);
        return 1;
    }
    C_Locale_Scope locale;
    Replacement_File out;
    if (Open_Replacement_File(path, ".tmpXXXXXX", &out) != 0) {
        Report_Write_Failure(path);
        return 1;
    }
    FILE* f = out.file;
    const int64_t N = s->num_data;
    int64_t count = 0;
    for (int64_t i = 0; i < N; ++i)
        count += selected[i] == 1;

    std::fprintf(f, "%s\n%d\n%d\n", Line_Text(s->title, "Survey data set"), s->ngridx, s->ngridy);
    if (s->grid_type == 2) {
        std::fputs("Trapezoidal grid\nLocation of electrodes given line by line\n", f);
        Print_Movement_Keywords(s, f);
        for (int j = 0; j < s->ngridy; ++j) {
            std::fprintf(f, "Line %d\n", j + 1);
            for (int i = 0; i < s->ngridx; ++i) {
                const Electrode_Position_Record& e = s->elec_pos[i + static_cast<int64_t>(j) * s->ngridx];
                std::fprintf(f, "%14.4f %14.4f %14.4f", X_Out(s, e.x), Y_Out(s, e.y), H_Out(s, e.z));
                Print_Movement_Values(s, f, e);
                std::fputc('\n', f);
            }
        }
        std::fprintf(f,
                     "Type of geometric factor (0=horizontal distance, 1=linear distance, 2=user defined)\n%u\n",
                     s->geofac_type);
    } else if (s->grid_type == 1 || s->num_point_elecs > 0 || s->num_long > 0) {
        // (A normal grid with point electrodes, after a borehole set was
        // converted, is written with its grid lines too.)
        std::fputs("Nonuniform grid\n", f);
        for (int axis = 0; axis < 2; ++axis) {
            std::fputs(axis == 0 ? "X-location of grid lines\n" : "Y-location of grid lines\n", f);
            const int n = axis == 0 ? s->ngridx : s->ngridy;
            for (int i = 0; i < n; ++i) {
                const double v = axis == 0 ? X_Out(s, Grid_Line_X(s, i)) : Y_Out(s, Grid_Line_Y(s, i));
                std::fprintf(f, "%13.3f ", static_cast<double>(static_cast<float>(v)));
                if ((i + 1) % 10 == 0)
                    std::fputc('\n', f);
            }
            if (n % 10 != 0)
                std::fputc('\n', f);
        }
        // The geometric-factor type of a nonuniform grid is kept (the reader
        // would otherwise take the horizontal-distance type).
        if (s->geofac_type > 0)
            std::fprintf(f, "Type of geometric factor\n%u\n", s->geofac_type);
    } else {
        std::fprintf(f, "%12.4f\n%12.4f\n", s->spxx, s->spyy);
    }

    Print_Array_Code(s, f, "Type of data (0=apparent resistivity,1=resistance)");
    Print_Remote_Electrodes(s, f, true);
    Print_Tank_Boundaries(s, f);
    Print_Boreholes(s, f, true);
    Print_Long_Electrodes(s, f, true);
    Print_Point_Electrodes(s, f, true, false);
    Print_User_Layer_Depths(s, f, s->spxx);
    std::fprintf(f, "%lld\n", static_cast<long long>(count));
    if (s->ip_type > 0)
        std::fprintf(f, "IP present\n%s\n%s\n%14.4f  %14.4f\n", IP_Quantity_Name(s->ip_type),
                     Line_Text(s->ip_unit_text, "Unit"), static_cast<double>(s->ip_param1),
                     static_cast<double>(s->ip_param2));
    Print_Time_Lapse_Header(s, f, true);
    Print_Error_Header(s, f);

    const double scale = Value_Scale(s);
    Value_Cursor cursor;
    Start_Value_Cursor(s, &cursor);
    float values[MAX_WRITTEN_SERIES];
    for (int64_t i = 0; i < N; ++i) {
        Datum_Values(s, &cursor, i, values);
        if (selected[i] != 1)
            continue;
        Print_Datum_Positions(f, s, i, true);
        Print_Series_Values(f, s, values, i, scale);
        if (s->ip_type > 0) {
            for (int t = 0; t < s->ntime; ++t) {
                const int64_t k = i + t * N;
                const float ip = ip_values ? ip_values[k] : 0.0f;
                // The caller's value in the IP quantity; one that the reader
                // would take as a missing reading is written as the marker.
                if (IP_Read_As_Missing(Chargeability_From_IP_Value(ip, values[t], s->ip_type, s->ip_param1,
                                                                   s->ip_param2),
                                       t))
                    std::fputs("            *", f);
                else
                    std::fprintf(f, " %12.4f", static_cast<double>(ip));
                if (s->data_err > 0)
                    std::fprintf(f, " %12.4f",
                                 static_cast<double>(IP_Value_From_Chargeability(
                                     s->ip_error[k], values[t], s->ip_type, s->ip_param1, s->ip_param2)));
            }
        }
        if (s->geofac_type == 2)
            std::fprintf(f, " %12.4f", s->spxx / Datum_Geofac(s, i));
        std::fputc('\n', f);
    }

    if (s->topo_type > 0 && s->topo_on_grid == 1 && s->grid_type != 2) {
        if (Topography_Is_Grid(s))
            Print_Topography_Grid(s, f, "Topography", "%14.4f ", topo_scaling == 1);
        else if (s->num_topo_points > 0)
            Print_Topography_List(s, f, false, "%4d %12.4f %12.4f %12.4f\n");
    }
    Print_Fixed_Regions(s, f, true);
    Print_Water_Layer(s, f, true, s->zaverage_saved);
    Print_Sharp_Boundaries(s, f, true);
    Print_Temperature(s, f);
    Print_Global_Coordinates(s, f);
    std::fputs("0\n0\n0\n0\n0\n", f);
    Print_Positivity_Trailer(s, f);
    if (Close_Replacement_File(&out) != 0) {
        Abandon_Replacement_File(&out);
        Report_Write_Failure(path);
        return 1;
    }
    return 0;
}
