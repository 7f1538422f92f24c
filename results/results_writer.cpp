// The header and the iteration blocks of the inversion results file,
// appended while a run goes on (layout: results/results_file.h).
//
// Every call opens the file for appending, writes one part and closes it, so
// that the file on disk holds every finished iteration at any moment.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "datafile/datafile.h"
#include "datafile/write_data_file.h"
#include "dataset/time_series.h"
#include "grid/model_layers.h"
#include "platform/reporter.h"
#include "results/results_file.h"
#include "shell/alloc.h"
#include "shell/c_locale_scope.h"
#include "shell/format_value.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/temporary_message.h"
#include "shell/trace_log.h"

namespace {

// The layout's "calculated value" conversion.
double Calculated_Value(const Survey_Data* s, const Inversion_Model* m, const float* ratio, float value,
                        int64_t i)
{
    // The work is done in double, and the two corrections are independent. The ratio applies only
    // with remote electrodes and the exact geometric factor, and a null ratio skips it; resistance
    // data are then divided by spxx. A value of 100 with ratio 1.02 and spxx 2 becomes 102 and
    // then 51.
    double v = value;
    if (s->num_remote > 0 && s->exact_geofac == 1 && ratio)
        v *= ratio[i];
    if (m->ohminv == 1)
        v /= s->spxx;
    return v;
}

// The conversion may depend on resistivity as well as on the IP type, so callers must pass the
// resistivity of the same datum, cell and series as the chargeability. The two survey parameters
// used here are also written to the header.
float IP_Out(const Survey_Data* s, float chargeability, float resistivity)
{
    return IP_Value_From_Chargeability(chargeability, resistivity, s->ip_type, s->ip_param1, s->ip_param2);
}

// File code of an internal array code (the data-file writer's mapping; the
// borehole code is written by the borehole writers).
int File_Array(const Survey_Data* s) { return File_Array_Code(s->array_type, 0); }

const char* IP_Quantity_Line(int ip_type)
{
    // Any type without a case of its own is labelled as chargeability, so a new IP type needs a
    // case here or its results carry the wrong quantity name.
    switch (ip_type) {
    case IP_TYPE_METAL_FACTOR: return "Metal factor";
    case IP_TYPE_PERCENT_FREQUENCY_EFFECT: return "Percent Frequency Effect";
    case IP_TYPE_PHASE_ANGLE: return "Phase angle";
    default: return "Chargeability";
    }
}

// A text line that a reader skips must not be empty.
const char* Line_Text(const char* text, const char* fallback)
{
    // One character above the space code is enough to accept the text. The cast makes bytes above
    // 127 count as text; where char is signed they would otherwise compare as negative and an
    // accented title could be taken for blank.
    for (const char* p = text; *p; ++p)
        if (static_cast<unsigned char>(*p) > ' ')
            return text;
    return fallback;
}

// An ntime of 0 or 1 both mean a single data set, so loops and divisors built on this count never
// see zero series.
int Series_Count(const Survey_Data* s) { return s->ntime > 1 ? s->ntime : 1; }

int64_t Series_Data(const Survey_Data* s, int series)
{
    // A series may have its own number of data. Without the count array, or with a count of zero
    // for this series, the common num_data is used instead.
    if (s->ntime > 1 && s->series_data_count && s->series_data_count[series] > 0)
        return s->series_data_count[series];
    return s->num_data;
}

int64_t Layer_Count(const Inversion_Model* m, const Survey_Data* s)
{
    // The rectangular grid (type 0) counts its layers in nlevels. Other grids use nlayers, and
    // fall back to nlevels while nlayers is not set.
    if (s->grid_type == 0)
        return m->nlevels;
    return m->nlayers > 0 ? m->nlayers : m->nlevels;
}

// Model cells of layer k: (columns, rows).
void Layer_Shape(const Inversion_Model* m, const Survey_Data* s, int64_t k, int64_t* nx, int64_t* ny)
{
    // N grid lines enclose N - 1 cells, so a grid of 21 by 11 lines gives 20 by 10 cells in every
    // layer. Only other grid types with their own block counts can change shape from layer to
    // layer.
    if (s->grid_type == 0 || !m->layer_blocks_x) {
        *nx = s->ngridx - 1;
        *ny = s->ngridy - 1;
    } else {
        *nx = m->layer_blocks_x[k];
        *ny = m->layer_blocks_y[k];
    }
}

// Values written "per_line" to a line, a partial last line ended too.
struct Line_Counter {
    // The stream belongs to the caller; the counter only adds line ends to it and never closes it.
    FILE* f;
    int per_line;
    int64_t count = 0;
    void Next()
    {
        // Call this after the value has been written, because the break goes behind it. With
        // per_line 10 and 23 values, breaks follow values 10 and 20, and End() closes the line
        // that holds the last three.
        if (++count % per_line == 0)
            std::fputc('\n', f);
    }
    void End()
    {
        // A list that ends exactly on a full line already has its break, so 20 values at 10 a line
        // get no blank line here. An empty list writes nothing.
        if (count % per_line != 0)
            std::fputc('\n', f);
        count = 0;
    }
};

// ---- Section A

void Print_Grid_Header(const Survey_Data* s, FILE* f)
{
    // The grid type decides what describes the geometry: the position of every grid line, the
    // position of every electrode, or just the two unit spacings.
    if (s->grid_type == 1) {
        std::fputs("Nonuniform grid\nX location of grid-lines\n", f);
        Line_Counter x{f, 10};
        for (int i = 0; i < s->ngridx; ++i) {
            std::fprintf(f, "%12.4f ", X_Out(s, s->xgrid[i]));
            x.Next();
        }
        x.End();
        std::fputs("Y location of grid-lines\n", f);
        Line_Counter y{f, 10};
        for (int j = 0; j < s->ngridy; ++j) {
            std::fprintf(f, "%12.4f ", Y_Out(s, s->ygrid[j]));
            y.Next();
        }
        y.End();
    } else if (s->grid_type == 2) {
        std::fputs("Trapezoidal Grid used\nLocation of electrodes given line by line\n", f);
        for (int j = 0; j < s->ngridy; ++j) {
            std::fprintf(f, "Line %d\n", j + 1);
            for (int i = 0; i < s->ngridx; ++i) {
                // Electrodes are stored with x running fastest. The cast makes the row offset a
                // 64-bit product, so a large grid cannot overflow int.
                const Electrode_Position_Record& e = s->elec_pos[i + static_cast<int64_t>(j) * s->ngridx];
                std::fprintf(f, "%14.4f,%14.4f,%14.4f\n", X_Out(s, e.x), Y_Out(s, e.y), H_Out(s, e.z));
            }
        }
        std::fprintf(f,
                     "Type of geometric factor (0=horizontal distance, 1=linear distance, 2=user "
                     "defined)\n%u\n",
                     s->geofac_type);
    } else {
        std::fprintf(f, "%14.4f\n%14.4f\n", s->spxx, s->spyy);
    }
}

void Print_Array_Header(const Survey_Data* s, const Inversion_Model* m, FILE* f)
{
    std::fprintf(f, "%d\n", File_Array(s));
    // Array 11 alone gets the arrangement code and the data type. That data type must agree with
    // the division by spxx in Calculated_Value, since both follow ohminv.
    if (s->array_type == 11) {
        std::fprintf(f, "%d\n", File_Arrangement_Code(s->array_subtype));
        std::fprintf(f, "Type of data (0=apparent resistivity,1=resistance)\n%d\n", m->ohminv == 1 ? 1 : 0);
    }
}

void Print_Remote_Header(const Survey_Data* s, FILE* f)
{
    if (s->num_remote <= 0)
        return;
    std::fprintf(f, "Remote electrodes present\nC2 remote electrode X and Y location\n%14.4f,%14.4f,%14.4f\n",
                 X_Out(s, s->c2_remote_x), Y_Out(s, s->c2_remote_y), Z_Out(s, s->c2_remote_z));
    // Array type 4 gets the P2 position whatever p2_remote says; the other arrays get it only when
    // that flag is 1.
    if (s->array_type == 4 || s->p2_remote == 1)
        std::fprintf(f, "P2 remote electrode X and Y location\n%14.4f,%14.4f,%14.4f\n", X_Out(s, s->p2_remote_x),
                     Y_Out(s, s->p2_remote_y), Z_Out(s, s->p2_remote_z));
    std::fputs(s->exact_geofac == 1 ? "Exact geometric factor used\n" : "Approximate geometric factor used\n", f);
}

// Borehole tomography (array 12): the electrodes of every borehole.
void Print_Boreholes_Header(const Survey_Data* s, FILE* f)
{
    if (s->array_type != 12 || s->num_boreholes <= 0 || !s->bore_nelec)
        return;
    const bool trapezoidal = s->grid_type == 2;
    std::fprintf(f, "Number of boreholes\n%d\n", s->num_boreholes);
    if (trapezoidal)
        std::fprintf(f, "Type of borehole depths (0=wrt to top of borehole)\n%u\n", s->bore_depth_type);
    // The coordinates of all boreholes lie end to end in one set of arrays, so k is not reset
    // between boreholes. With 12 electrodes in the first borehole, the second starts at k = 12.
    int64_t k = 0;
    for (int b = 0; b < s->num_boreholes; ++b) {
        std::fprintf(f, "Borehole %d\n", b + 1);
        // Trapezoidal grids need the elevation of each borehole top as well; it is written as 0
        // when no elevations were stored.
        if (trapezoidal)
            std::fprintf(f, "Elevation at top of borehole\n%9.3f\nNumber of borehole electrodes\n",
                         s->bore_depth_file ? s->bore_depth_file[b] : 0.0);
        std::fprintf(f, "%d\n", s->bore_nelec[b]);
        for (int e = 0; e < s->bore_nelec[b]; ++e, ++k)
            std::fprintf(f, "%14.4f  %14.4f  %14.4f\n", X_Out(s, s->bore_x[k]), Y_Out(s, s->bore_y[k]),
                         Z_Out(s, s->bore_z[k]));
    }
}

// The water layer of an underwater survey (the floating-electrode survey has
// no form in the results file).
void Print_Underwater_Header(const Survey_Data* s, FILE* f)
{
    if (s->underwater <= 0 || s->underwater == 3)
        return;
    std::fprintf(f, "Underwater survey parameters\nResistivity of water layer\n%.5f\n",
                 static_cast<double>(s->water_res));
    std::fprintf(f, "Rectangular limits of water layer\n%14.4f,%14.4f,%14.4f,%14.4f\n", X_Out(s, s->water_x1),
                 Y_Out(s, s->water_y1), X_Out(s, s->water_x2), Y_Out(s, s->water_y2));
    std::fprintf(f, "Elevation of water surface\n%14.4f\n", H_Out(s, s->zwater));
    // Only an underwater value of 2 is written as the exact factor (0); the other values that
    // reach this line are written as 1.
    std::fprintf(f, "Type of geometric factor (1=surface,0=exact)\n%d\n", s->underwater == 2 ? 0 : 1);
}

// Sharp boundaries: every boundary but the last region's.
void Print_Sharp_Boundaries_Header(const Survey_Data* s, FILE* f)
{
    // N regions are separated by N - 1 boundaries, so fewer than two regions leave nothing to
    // write. The y and z arrays are not tested here and must exist whenever boundary_x does.
    if (s->num_boundary_groups < 2 || !s->boundary_points || !s->boundary_weight || !s->boundary_x)
        return;
    const int n = s->num_boundary_groups - 1;
    std::fprintf(f, "Sharp layers present\nNumber of boundaries\n%d\n", n);
    // The points of all boundaries share the same arrays, and first is where the current boundary
    // begins. If the boundaries have 5 and 8 points, the second one covers indices 5 to 12.
    int64_t first = 0;
    for (int b = 0; b < n; ++b) {
        std::fprintf(f, "Boundary %d parameters\nBoundary type\nLayer\nGroup weight\n%.1f\n", b + 1,
                     static_cast<double>(s->boundary_weight[b]));
        // These lines appear for every boundary or for none. Missing fix or resistivity arrays are
        // written as zeros, so that the number of lines per boundary stays the same.
        if (s->fix_above_boundary > 0)
            std::fprintf(f,
                         "Fix resistivity of model cells above boundary (0=No.1=Yes)\n%u\nResistivity "
                         "value\n%.3f\n",
                         s->boundary_fix ? s->boundary_fix[b] : 0u,
                         s->boundary_res ? static_cast<double>(s->boundary_res[b]) : 0.0);
        const int m = s->boundary_points[b];
        std::fprintf(f, "Number of points on boundary\n%d\nx and y and z coordinates of points\n", m);
        for (int k = 0; k < m; ++k)
            std::fprintf(f, "%14.4f,%14.4f,%14.4f\n", X_Out(s, s->boundary_x[first + k]),
                         Y_Out(s, s->boundary_y[first + k]), Z_Out(s, s->boundary_z[first + k]));
        first += m;
    }
}

void Print_Long_And_Point_Electrodes(const Survey_Data* s, FILE* f)
{
    if (s->num_long > 0) {
        std::fprintf(f, "Long Electrodes Present\nNumber of long electrodes\n%d\n", s->num_long);
        for (int i = 0; i < s->num_long; ++i) {
            const Long_Electrode_Record& e = s->long_elec[i];
            // The area is held relative to the square of spxx and is scaled back for the file: a
            // stored 0.01 with spxx 5 is written as 0.25.
            std::fprintf(f,
                         "Long Electrode %d\nTop Location\n%14.4f,%14.4f,%14.4f\nBottom "
                         "Location\n%14.4f,%14.4f,%14.4f\nResistivity and cross-sectional area\n%.5f,%.5f\n",
                         i + 1, X_Out(s, e.top_x), Y_Out(s, e.top_y), Z_Out(s, e.top_z), X_Out(s, e.bottom_x),
                         Y_Out(s, e.bottom_y), Z_Out(s, e.bottom_z), static_cast<double>(e.resistivity),
                         e.area * s->spxx * s->spxx);
        }
    }
    if (s->num_point_elecs > 0) {
        std::fprintf(f, "Point Electrodes Present\nNumber of point electrodes\n%d\n", s->num_point_elecs);
        if (s->subsurface_point_elecs > 0) {
            std::fputs("Subsurface point electrodes present\n", f);
            if (s->borehole_format_converted_to_subsurface_point == 1)
                std::fputs("Borehole format converted to subsurface point electrodes\n", f);
        }
        std::fputs("Compressed format used for point electrodes coordinates\n", f);
        for (int i = 0; i < s->num_point_elecs; ++i) {
            const Point_Electrode_Record& e = s->point_elec[i];
            // The extra depth column must follow the same flag as the "Subsurface point electrodes
            // present" line above, because that line is what tells the two record forms apart.
            if (s->subsurface_point_elecs > 0)
                std::fprintf(f, "%5d %14.4f,%14.4f,%14.4f,%14.4f\n", i + 1, X_Out(s, e.x), Y_Out(s, e.y),
                             H_Out(s, e.z), Z_Out(s, e.depth));
            else
                std::fprintf(f, "%5d %14.4f,%14.4f,%14.4f\n", i + 1, X_Out(s, e.x), Y_Out(s, e.y), H_Out(s, e.z));
        }
    }
}

void Print_IP_And_Series_Headers(const Survey_Data* s, FILE* f)
{
    // Both text lines have a fixed place, so a blank unit is replaced rather than left out. The
    // two parameters are the ones IP_Out passes to the conversion.
    if (s->ip_type > 0)
        std::fprintf(f, "IP present\n%s\n%s\n%.4f  %.4f\n", IP_Quantity_Line(s->ip_type),
                     Line_Text(s->ip_unit_text, "mV/V"), static_cast<double>(s->ip_param1),
                     static_cast<double>(s->ip_param2));
    if (s->ntime > 1) {
        std::fprintf(f,
                     "Time lapse data\nType of time lapse data (0=static,1=dynamic)\n%u\nNumber of time "
                     "sections\n%d\nTime unit\n%s\n",
                     s->timelapse_type, s->ntime, Line_Text(s->time_unit, "Time"));
        static const char* const first_three[3] = {"First", "Second", "Third"};
        // The first section has no interval, so index 0 is skipped and ntime sections give ntime -
        // 1 entries. Five sections are labelled First, Second, Third and 4th.
        for (int k = 1; k < s->ntime; ++k) {
            if (k <= 3)
                std::fprintf(f, "%s time section interval\n", first_three[k - 1]);
            else if (k < 10)
                std::fprintf(f, "%1dth time section interval\n", k);
            else
                std::fprintf(f, "%2dth time section interval\n", k);
            std::fprintf(f, "%.2f\n", s->time_interval ? static_cast<double>(s->time_interval[k]) : 0.0);
        }
    }
    if (s->data_err > 0)
        std::fprintf(f, "Error estimate for data present\nType of error estimate (0=same unit as data)\n%u\n",
                     s->error_type);
}

void Print_Datum_Positions(const Survey_Data* s, int64_t i, FILE* f)
{
    const uint32_t at = s->array_type;
    auto xy = [s, f](double x, double y) { std::fprintf(f, "%14.4f,%14.4f ", X_Out(s, x), Y_Out(s, y)); };
    // This test comes before the array types: once a survey has boreholes or subsurface
    // electrodes, every datum is written as an electrode count followed by x, y, z triplets,
    // whatever its array.
    if (at == 12 || s->subsurface_point_elecs > 0 || s->num_boreholes > 0) {
        int n = s->data_nelec[i];
        // The count is forced into 2 to 4 because it selects the slot table and bounds the loop
        // over the four coordinate arrays; a stored 0 is handled as 2.
        n = n < 2 ? 2 : n > 4 ? 4 : n;
        std::fprintf(f, "%d", n);
        const double* xs[4] = {s->c1_x, s->c2_x, s->p1_x, s->p2_x};
        const double* ys[4] = {s->c1_y, s->c2_y, s->p1_y, s->p2_y};
        const double* zs[4] = {s->c1_z, s->c2_z, s->p1_z, s->p2_z};
        // The slots index the order C1, C2, P1, P2. Two electrodes are C1 and P1, three are C1, P1
        // and P2, and only four include C2, so an electrode that is not in use is never read.
        const int slots2[2] = {0, 2}, slots3[3] = {0, 2, 3}, slots4[4] = {0, 1, 2, 3};
        const int* slots = n == 2 ? slots2 : n == 3 ? slots3 : slots4;
        for (int k = 0; k < n; ++k) {
            const int e = slots[k];
            std::fprintf(f, " %14.4f,%14.4f,%14.4f", X_Out(s, xs[e][i]), Y_Out(s, ys[e][i]), Z_Out(s, zs[e][i]));
        }
        if (s->ntime <= 1)
            std::fputc(' ', f);
        return;
    }
    // From here on each datum has only x and y, and except for array 11 no count is written, so
    // the number of pairs is fixed by the array type in the header: three for type 6, four for 1,
    // 5, 7 and 8, two for the rest.
    if (at == 6) {
        xy(s->c1_x[i], s->c1_y[i]);
        xy(s->p1_x[i], s->p1_y[i]);
        xy(s->p2_x[i], s->p2_y[i]);
    } else if (at == 1 || at == 5 || at == 7 || at == 8) {
        xy(s->c1_x[i], s->c1_y[i]);
        xy(s->c2_x[i], s->c2_y[i]);
        xy(s->p1_x[i], s->p1_y[i]);
        xy(s->p2_x[i], s->p2_y[i]);
    } else if (at == 11) {
        int n = s->data_nelec[i];
        n = n < 2 ? 2 : n > 4 ? 4 : n;
        std::fprintf(f, "%d ", n);
        xy(s->c1_x[i], s->c1_y[i]);
        // C2 needs all four electrodes while P2 needs three or more, which is the same choice as
        // the slot tables above. With n = 3 the pairs are C1, P1, P2.
        if (n == 4)
            xy(s->c2_x[i], s->c2_y[i]);
        xy(s->p1_x[i], s->p1_y[i]);
        if (n > 2)
            xy(s->p2_x[i], s->p2_y[i]);
    } else {
        xy(s->c1_x[i], s->c1_y[i]);
        xy(s->p1_x[i], s->p1_y[i]);
    }
}

void Print_Topography_Header(const Survey_Data* s, FILE* f)
{
    // A trapezoidal grid has already given an elevation with each electrode in the grid header, so
    // a separate topography grid is written only for the other grid types.
    if (s->topo_type == 0 || s->grid_type == 2 || !s->topo_grid)
        return;
    std::fprintf(f, "Topography\n%d\n", s->topo_type);
    for (int j = 0; j < s->ngridy; ++j) {
        for (int i = 0; i < s->ngridx; ++i) {
            std::fprintf(f, "%14.4f ", H_Out(s, s->topo_grid[i + static_cast<int64_t>(j) * s->ngridx]));
            // Long rows are broken after every 20 values, but not after the last value of a row,
            // since the row's own line end follows. A row of 40 takes two lines with no blank one
            // behind it.
            if ((i + 1) % 20 == 0 && i + 1 < s->ngridx)
                std::fputc('\n', f);
        }
        std::fputc('\n', f);
    }
}

void Print_Fixed_Regions_Header(const Survey_Data* s, FILE* f)
{
    if (s->num_fixed <= 0)
        return;
    std::fprintf(f, "FIXED REGIONS\n%d\n", s->num_fixed);
    for (int j = 0; j < s->num_fixed; ++j) {
        std::fputs("R\n", f);
        // Two opposite entries describe each region, stored side by side: region j uses indices 2j
        // and 2j + 1, so the third region (j = 2) uses 4 and 5.
        for (int c = 2 * j; c <= 2 * j + 1; ++c)
            std::fprintf(f, "%14.4f  %14.4f  %14.4f\n", X_Out(s, s->fixed_x[c]), Y_Out(s, s->fixed_y[c]),
                         Z_Out(s, s->fixed_z[c]));
        // With IP data an extra line with the fixed IP value, multiplied by 1000, stands between
        // the resistivity and the weight. A reader has to know from the IP section whether to
        // expect two lines or three.
        if (s->ip_type > 0)
            std::fprintf(f, "%.3f\n%.1f\n%.1f\n", static_cast<double>(s->fixed_res[j]),
                         static_cast<double>(s->fixed_ip[j]) * 1000.0, static_cast<double>(s->fixed_weight[j]));
        else
            std::fprintf(f, "%.3f\n%.1f\n", static_cast<double>(s->fixed_res[j]),
                         static_cast<double>(s->fixed_weight[j]));
    }
}

void Print_Model_Layers(const Inversion_Model* m, const Survey_Data* s, FILE* f)
{
    const int64_t layers = Layer_Count(m, s);
    std::fprintf(f, "%lld\n", static_cast<long long>(layers));
    // Each layer needs a top and a bottom, so there is one depth more than there are layers: 10
    // layers write 11 depths, and layer_depth must hold that many.
    for (int64_t k = 0; k <= layers; ++k)
        std::fprintf(f, k < layers ? "%14.6f " : "%14.6f\n", Z_Out(s, m->layer_depth[k]));
}

// Section A. Accumulates the starting IP misfit over every datum of every
// series while it writes the data lines.
void Print_Header(Survey_Data* s, Inversion_Model* m, const Results_Step* step, const float* measured,
                  float* ip_misfit, FILE* f)
{
    const int ns = Series_Count(s);
    const int64_t n = s->num_data;
    // Measured IP handed over with the step takes precedence over the survey's own values.
    // Likewise the calculated IP is converted with ip_conversion if given, else with the
    // calculated resistivities.
    const float* measured_ip = step->measured_ip ? step->measured_ip : s->ip_value;
    const float* ip_res = step->ip_conversion ? step->ip_conversion : step->calculated;

    std::fprintf(f, "%s\n%d\n%d\n", Line_Text(s->title, "Results"), s->ngridx, s->ngridy);
    // The order of these calls is the order of the sections in the file. Most sections are
    // optional and write nothing when they do not apply, so moving a call changes the layout for
    // every reader.
    Print_Grid_Header(s, f);
    Print_Array_Header(s, m, f);
    Print_Remote_Header(s, f);
    // The tank boundaries are left out while the tank correction itself is being computed; the
    // same flag ends the header early further down.
    if (m->tank_correction != 1)
        Print_Tank_Boundaries(s, f);
    Print_Boreholes_Header(s, f);
    Print_Long_And_Point_Electrodes(s, f);
    Print_User_Layer_Depths(s, f, s->spxx);
    std::fprintf(f, "%d\n", s->num_data);
    Print_IP_And_Series_Headers(s, f);

    double ip_sum = 0;
    for (int64_t i = 0; i < n; ++i) {
        Print_Datum_Positions(s, i, f);
        if (ns == 1) {
            Format_Value(f, Calculated_Value(s, m, step->geofac_ratio, s->app_res[i], i));
            if (s->data_err > 0)
                Format_Value(f, s->data_error[i]);
            if (s->ip_type > 0) {
                const float mip = IP_Out(s, measured_ip[i], s->app_res[i]);
                std::fprintf(f, "  %8.3f", static_cast<double>(mip));
                if (s->data_err > 0)
                    Format_Value(f, IP_Out(s, s->ip_error[i], s->app_res[i]));
                // Without calculated IP the sum stays zero, and the starting misfit is then
                // written as 0. The difference is taken after conversion, so the misfit is in the
                // IP quantity named in the header.
                if (step->calculated_ip) {
                    const double d = mip - IP_Out(s, step->calculated_ip[i], ip_res[i]);
                    ip_sum += d * d;
                }
            }
        } else {
            for (int t = 0; t < ns; ++t) {
                // Each series fills a block of n values. With 100 data, datum 5 of series 2 (both
                // counted from 0) is at 205. One data line therefore holds the same datum for all
                // series, resistivities first and IP values after them.
                const int64_t k = i + t * n;
                Format_Value(f, measured[k]);
                if (s->data_err > 0)
                    Format_Value(f, s->data_error[k]);
            }
            if (s->ip_type > 0) {
                for (int t = 0; t < ns; ++t) {
                    const int64_t k = i + t * n;
                    // An IP value not measured in its series is written as
                    // 0, as a datum missing from a series is (the data
                    // file's marker value is no reading).
                    const float mip =
                        measured_ip[k] == MISSING_IP_VALUE ? 0.0f : IP_Out(s, measured_ip[k], measured[k]);
                    std::fprintf(f, "  %8.3f", static_cast<double>(mip));
                    if (s->data_err > 0)
                        Format_Value(f, IP_Out(s, s->ip_error[k], measured[k]));
                    if (step->calculated_ip) {
                        const double d = mip - IP_Out(s, step->calculated_ip[k], ip_res[k]);
                        ip_sum += d * d;
                    }
                }
            }
        }
        // A user-defined factor on a trapezoidal grid goes at the end of the data line as spxx /
        // geofac, so 5 and 0.25 give 20.00. A zero factor is written as 0 instead of being divided
        // by.
        if (s->geofac_type == 2 && s->grid_type == 2)
            std::fprintf(f, "  %7.2f", s->geofac[i] != 0 ? s->spxx / s->geofac[i] : 0.0);
        std::fputc('\n', f);
    }

    Print_Topography_Header(s, f);
    Print_Fixed_Regions_Header(s, f);
    Print_Underwater_Header(s, f);
    Print_Sharp_Boundaries_Header(s, f);
    Print_Global_Coordinates(s, f);
    // For a tank correction the zeros stand in place of the model part: no layers, block
    // coordinates or misfits follow, and *ip_misfit keeps the value it came in with.
    if (m->tank_correction == 1) {
        std::fputs("0,0,0,0,0\n", f);
        return;
    }
    Print_Model_Layers(m, s, f);
    if (s->grid_type != 0)
        Print_Block_Coordinates(m, f, s);
    if (s->ip_type > 0) {
        // The product is formed in double and tested before use, so a survey without data gives 0
        // rather than a division by zero. Two series of 100 data with a sum of 800 give sqrt(800 /
        // 200) = 2.
        const double divisor = static_cast<double>(ns) * static_cast<double>(n);
        *ip_misfit = divisor > 0 ? static_cast<float>(std::sqrt(ip_sum / divisor)) : 0.0f;
        // The resistivity misfit is held as a fraction and written in percent, 0.053 as 5.30. The
        // IP misfit is already in the written quantity and is not scaled.
        std::fprintf(f, "%6.2f\n%6.2f\n", step->rms * 100.0, static_cast<double>(*ip_misfit));
        const int run_count = step->data_count > 0 ? step->data_count : s->num_data;
        // The count of valid IP data is written only if it differs from the number of data in the
        // run, so its absence means that all of them are valid.
        if (run_count != s->num_ip_valid)
            std::fprintf(f, "Invalid IP data points present\nNumber of valid IP data points\n%d\n", s->num_ip_valid);
    } else {
        *ip_misfit = 0;
        std::fprintf(f, "%6.2f\n", step->rms * 100.0);
    }
    Print_Variable_Electrodes_Flag(m, f);
}

// ---- Section B

// The cells of one model (resistivity, or the IP model in the IP quantity
// when ip_of is not null) in LEVEL or LAYER blocks. wrap: 21 values a line.
void Print_Model_Cells(const Survey_Data* s, const Inversion_Model* m, const float* values, const float* ip_of,
                       bool wrap, bool ip_format, FILE* f)
{
    const int64_t layers = Layer_Count(m, s);
    // The cell index runs on through all layers: values are stored layer by layer, row by row,
    // with x fastest. It must advance for each cell even where layers differ in shape.
    int64_t c = 0;
    for (int64_t k = 0; k < layers; ++k) {
        std::fprintf(f, s->grid_type == 0 ? "LEVEL %lld\n" : "LAYER %lld\n", static_cast<long long>(k + 1));
        int64_t nx, ny;
        Layer_Shape(m, s, k, &nx, &ny);
        for (int64_t r = 0; r < ny; ++r) {
            for (int64_t q = 0; q < nx; ++q, ++c) {
                float v = values[c];
                if (ip_of)
                    v = IP_Out(s, v, ip_of[c]);
                // Large IP values get fewer decimals. Type 0 grids write three decimals above 10,
                // other grids two decimals from 10 upwards, and smaller values get five.
                if (ip_format) {
                    if (s->grid_type == 0)
                        std::fprintf(f, v > 10 ? "%10.3f " : "%10.5f ", static_cast<double>(v));
                    else
                        std::fprintf(f, v >= 10 ? "%10.2f " : "%10.5f ", static_cast<double>(v));
                } else {
                    Format_Value(f, v);
                }
                // The second test suppresses the break after the last value of a row, since the
                // row end below supplies it. A row of 42 cells takes two lines, not two and a
                // blank one.
                if (wrap && (q + 1) % 21 == 0 && q + 1 < nx)
                    std::fputc('\n', f);
            }
            std::fputc('\n', f);
        }
    }
}

float Block_IP_Misfit(double sum, int64_t divisor, int dataconstrip)
{
    // The sum must match the mode: absolute differences when dataconstrip is set, squares
    // otherwise. Differences of 3 and 4 give 7 / 2 = 3.5 in the first case and sqrt(25 / 2) = 3.54
    // in the second. With nothing to average the result is 0.
    if (divisor <= 0)
        return 0;
    const double mean = sum / static_cast<double>(divisor);
    return static_cast<float>(dataconstrip != 0 ? mean : std::sqrt(mean));
}

void Print_Iteration_Block(Survey_Data* s, Inversion_Model* m, const Results_Step* step, const float* measured,
                           float* ip_misfit, FILE* f)
{
    const int ns = Series_Count(s);
    const int64_t n = s->num_data;
    // Every IP part of the block depends on this one flag. A step lacking either the IP model or
    // the calculated IP is written as resistivity only, and ip_misfit is left unchanged.
    const bool ip = s->ip_type > 0 && step->ip_model && step->calculated_ip;
    const int64_t cells = m->nmodel_blocks;
    // The models of successive series may be spaced further apart than the number of cells in use.
    // With 500 cells and a stride of 512, series 2 (counted from 0) starts at 1024; a stride of 0
    // means they are packed.
    const int64_t stride = step->model_stride > 0 ? step->model_stride : cells;
    const int64_t ip_stride = step->ip_model_stride > 0 ? step->ip_model_stride : cells;
    const float* ip_res = step->ip_conversion ? step->ip_conversion : step->calculated;
    const float* measured_ip = s->ip_value;
    const char* calc_label = m->ohminv == 1 ? "CALCULATED RESISTANCE\n" : "CALCULATED APPARENT RESISTIVITY\n";

    std::fputs("MODEL\n", f);
    if (ns == 1) {
        Print_Model_Cells(s, m, step->model, nullptr, true, false, f);
        if (ip) {
            std::fputs("IP MODEL\n", f);
            Print_Model_Cells(s, m, step->ip_model, step->model, true, true, f);
        }
        std::fputs(calc_label, f);
        // A step can carry fewer or more data than the survey's num_data; its own count is used
        // when it is set.
        const int64_t count = step->data_count > 0 ? step->data_count : n;
        Line_Counter lines{f, 10};
        for (int64_t i = 0; i < count; ++i) {
            Format_Value(f, Calculated_Value(s, m, step->geofac_ratio, step->calculated[i], i));
            lines.Next();
        }
        lines.End();
        std::fprintf(f, "%7.2f\n", step->rms * 100.0);
        if (ip) {
            std::fputs("CALCULATED APPARENT IP\n", f);
            // Validity flags are consulted only if some data are invalid and the flags exist,
            // which also keeps a null ip_valid from being read below.
            const bool all = s->num_ip_valid >= count || !s->ip_valid;
            double sum = 0;
            Line_Counter ip_lines{f, 10};
            for (int64_t i = 0; i < count; ++i) {
                // In a single data set an invalid datum is left out of the list itself, so
                // positions in this list need not match datum numbers. The number of valid data in
                // the header shows when this happens.
                if (!all && s->ip_valid[i] != 1)
                    continue;
                const float calc = IP_Out(s, step->calculated_ip[i], ip_res[i]);
                const double d = IP_Out(s, measured_ip[i], s->app_res[i]) - calc;
                sum += step->dataconstrip != 0 ? std::fabs(d) : d * d;
                std::fprintf(f, std::fabs(calc) > 10 ? "%10.2f " : "%10.5f ", static_cast<double>(calc));
                ip_lines.Next();
            }
            ip_lines.End();
            *ip_misfit = Block_IP_Misfit(sum, count, step->dataconstrip);
            if (Trace_Log.enabled == 1)
                Trace_Format(&Trace_Log, "Calculated IP misfit %.5f dataconstrip %d\n",
                             static_cast<double>(*ip_misfit), step->dataconstrip);
            std::fprintf(f, "%10.5f\n", static_cast<double>(*ip_misfit));
        }
    } else {
        for (int t = 0; t < ns; ++t) {
            std::fprintf(f, "MODEL TIME %d\n", t + 1);
            Print_Model_Cells(s, m, step->model + t * stride, nullptr, false, false, f);
            if (ip) {
                std::fputs("IP MODEL\n", f);
                // IP cells are converted with the resistivity model of the same series. The two
                // models have separate strides, so each pointer is advanced by its own.
                Print_Model_Cells(s, m, step->ip_model + t * ip_stride, step->model + t * stride, false, false, f);
            }
        }
        // The calculated values of the series follow one another without gaps, so first grows by
        // each series' own count and not by num_data.
        int64_t first = 0;
        for (int t = 0; t < ns; ++t) {
            const int64_t count = Series_Data(s, t);
            std::fprintf(f, "%sTIME DATA SERIES %d\n", calc_label, t + 1);
            Line_Counter lines{f, 10};
            for (int64_t i = 0; i < count; ++i) {
                Format_Value(f, Calculated_Value(s, m, step->geofac_ratio, step->calculated[first + i], first + i));
                lines.Next();
            }
            lines.End();
            std::fprintf(f, "%7.2f\n", step->rms * 100.0);
            if (ip) {
                std::fputs("CALCULATED APPARENT IP\n", f);
                double sum = 0;
                int64_t valid = 0;
                Line_Counter ip_lines{f, 10};
                for (int64_t i = 0; i < count; ++i) {
                    const int64_t k = first + i;
                    const float calc = IP_Out(s, step->calculated_ip[k], ip_res[k]);
                    Format_Value(f, calc);
                    ip_lines.Next();
                    // The value is already written at this point: in time-lapse data an invalid
                    // datum keeps its place in the list and is left out only of the sum and the
                    // divisor.
                    if (s->ip_valid && s->ip_valid[k] != 1)
                        continue;
                    const double d = IP_Out(s, measured_ip[k], measured[k]) - calc;
                    sum += step->dataconstrip != 0 ? std::fabs(d) : d * d;
                    ++valid;
                }
                ip_lines.End();
                *ip_misfit = Block_IP_Misfit(sum, valid, step->dataconstrip);
                std::fprintf(f, "%10.5f\n", static_cast<double>(*ip_misfit));
            }
            first += count;
        }
    }
    // When electrodes move, the grid and block corners in the header no longer describe this
    // iteration, so both are written again with every block.
    if (m->electrodes_move == 1) {
        Print_Grid_Section(s, f);
        Print_Block_Coordinates(m, f, s);
    }
}

// Tells the user once per run that the results file could not be written,
// with the system's reason (error_number 0: none known).
void Report_Save_Failure(Inversion_Model* m, const char* path, int error_number)
{
    // The flag is set before anything is shown, so a disk that stays full gives one message and
    // not one for each later iteration. Nothing here clears it.
    if (m->results_save_failed == 1)
        return;
    m->results_save_failed = 1;
    char text[1400];
    char reason[300] = "";
    // The text is copied because a later library call may overwrite what strerror returned. The
    // line end is part of the reason, so an unknown cause leaves no blank line in the message.
    if (error_number != 0)
        std::snprintf(reason, sizeof reason, "%s.\n", std::strerror(error_number));
    // An unattended run has nobody to answer a modal box, so the message goes through the message
    // lines and the function returns before the beep and the box.
    if (m->unattended_runs != 0) {
        Set_Message_Line(0, "Error in writing the inversion results file");
        Set_Message_Line(1, path);
        Set_Message_Line(2, error_number != 0 ? std::strerror(error_number)
                                              : "The inversion results are not being saved.");
        MesspDiaBox(nullptr, &System_Info);
        return;
    }
    std::snprintf(text, sizeof text,
                  "Error in writing the inversion results file\n%s.\n%sThe inversion results are not "
                  "being saved.",
                  path, reason);
    Error_Beep();
    Message_Box(text, "File Error", BOX_OK | BOX_ICON_EXCLAMATION);
}

}  // namespace

void Print_Block_Coordinates(const Inversion_Model* model, FILE* file, const Survey_Data* survey)
{
    const Survey_Data* s = survey;
    const int64_t layers = Layer_Count(model, s);
    std::fputs("Coordinates of blocks\n", file);
    // As in Print_Model_Cells, c runs on through all layers, while the block number written to the
    // file starts again at 1 in each layer.
    int64_t c = 0;
    for (int64_t k = 0; k < layers; ++k) {
        int64_t nx, ny;
        Layer_Shape(model, s, k, &nx, &ny);
        std::fprintf(file, "Layer %lld\n%lld  %lld\n", static_cast<long long>(k + 1), static_cast<long long>(nx),
                     static_cast<long long>(ny));
        for (int64_t b = 0; b < nx * ny; ++b, ++c) {
            std::fprintf(file, "Block %lld\n", static_cast<long long>(b + 1));
            for (int q = 0; q < 8; ++q) {
                // Each cell owns eight consecutive corners in the three arrays, so cell 3 (counted
                // from 0) reads entries 24 to 31.
                const int64_t p = 8 * c + q;
                std::fprintf(file, "%14.4f %14.4f %14.4f\n", X_Out(s, model->block_corner_x[p]),
                             Y_Out(s, model->block_corner_y[p]), Z_Out(s, model->block_corner_z[p]));
            }
        }
    }
}

void Print_Variable_Electrodes_Flag(const Inversion_Model* model, FILE* file)
{
    // Nothing is written for fixed electrodes, so a reader must take a missing line as 0.
    if (model->electrodes_move == 1)
        std::fputs("Variable electrode positions used (0=No,1=Yes)\n1\n", file);
}

// Prepares the values, appends one part and checks that it reached the file. Returns 0 on success
// and 1 if memory, opening or writing failed; the survey fields changed on the way are restored in
// both cases.
int Save_Model_Data(Survey_Data* survey, Inversion_Model* model, const Results_Step* step, const char* path,
                    float* ip_misfit)
{
    // Commas separate coordinates in this file, so numbers must be written with a decimal point
    // whatever the user's locale.
    C_Locale_Scope locale;
    Survey_Data* s = survey;
    // The grid section of moved electrodes is written without the movement
    // columns of the data file.
    const uint32_t movement[3] = {s->elec_filter_type, static_cast<uint32_t>(s->elec_shift_type),
                                  s->elec_bounded};
    // These fields belong to the survey and are only cleared for the time of writing. There must
    // be no return between here and the restoring lines at the end, or the run would go on without
    // its electrode movement settings.
    s->elec_filter_type = 0;
    s->elec_shift_type = 0;
    s->elec_bounded = 0;
    Show_Status_Progress("Saving model data", 0.0f);

    int rc = 0;
    float* measured = nullptr;
    const int ns = Series_Count(s);
    // The cast comes before the multiplication, so many series of a large survey do not overflow
    // int.
    const int64_t total = static_cast<int64_t>(ns) * s->num_data;
    if (ns > 1) {
        if (Alloc_Array(&measured, total + 1) != 0) {
            Report_Allocation_Failure("the results file values", static_cast<size_t>(total + 1) * sizeof(float));
            rc = 1;
        } else {
            Expand_Time_Series_Values(s, 1, measured, s->app_res);
        }
    } else {
        // A single series is used in place: measured then points at the survey's own array and
        // must not be changed or freed here.
        measured = s->app_res;
    }

    // Starting from the caller's value means that parts which compute no IP misfit, such as a
    // block without IP, hand it back unchanged.
    float misfit = ip_misfit ? *ip_misfit : 0.0f;
    // The length of the file before this part: a part that cannot be written
    // whole (a full disk) is cut off again, so that the file still ends with
    // its last complete part.
    struct stat before {};
    // The length has to be read before fopen, which creates a missing file. Only a regular file
    // that already existed can be cut back; a device or pipe has no length to return to.
    const bool known_length = rc == 0 && stat(path, &before) == 0 && S_ISREG(before.st_mode);
    FILE* f = rc == 0 ? std::fopen(path, "a") : nullptr;
    if (rc == 0 && !f) {
        // The reason is saved at once, because the status calls that follow may change errno.
        const int error_number = errno;
        char text[1200];
        std::snprintf(text, sizeof text, "Error in opening file %s", path);
        Show_Status_Progress(text, 0.0f);
        Report_Save_Failure(model, path, error_number);
        rc = 1;
    } else if (f) {
        // Iteration 0 writes the header with the starting misfit. A tank correction run writes the
        // header form whatever its iteration number.
        if (step->iteration != 0 && model->tank_correction != 1)
            Print_Iteration_Block(s, model, step, measured, &misfit, f);
        else
            Print_Header(s, model, step, measured, &misfit, f);
        // Many writes above ignore their results, so failures are collected here: the flush pushes
        // out buffered data and ferror remembers earlier errors. Clearing errno first keeps an
        // old, unrelated code from being reported; if it stays 0, the reason is given as unknown.
        errno = 0;
        int bad = std::fflush(f) != 0 || std::ferror(f) != 0;
        int error_number = bad ? errno : 0;
        // The file is closed even after a failed flush, and closing can itself report a write
        // error. The first failure keeps its own error number.
        if (std::fclose(f) != 0 && !bad) {
            bad = 1;
            error_number = errno;
        }
        if (bad) {
            // This comes after fclose so that no buffered bytes can be added behind the cut. A
            // failed cut is only shown in the status line; the save failure is reported either
            // way.
            if (known_length && truncate(path, before.st_size) != 0)
                Show_Status_Message("The results file could not be cut back to its last complete part");
            Report_Save_Failure(model, path, error_number);
            rc = 1;
        } else {
            Show_Status_Progress("End saving model data", 0.0f);
        }
    }
    // The misfit is handed back even when writing failed, since its value comes from the data and
    // not from the file.
    if (ip_misfit)
        *ip_misfit = misfit;
    s->elec_filter_type = movement[0];
    s->elec_shift_type = static_cast<int32_t>(movement[1]);
    s->elec_bounded = movement[2];
    // This uses the same test as the allocation, so the survey's own app_res is never released
    // here.
    if (ns > 1)
        Free_Array(&measured);
    return rc;
}

