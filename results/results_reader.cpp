// Read_Inversion_File: the header of a results file (the copy of the survey
// data set, read with the section parsers of the survey data file and a
// reader of its own for the data lines), then the models and closing
// sections (results_models.cpp), the per-electrode misfits and the display
// buffer files.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "datafile/datafile.h"
#include "datafile/read_checks.h"
#include "datafile/read_report.h"
#include "dataset/coordinate_transforms.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "results/results_file.h"
#include "results/results_read_state.h"
#include "results/topography_plot.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/text_parser.h"
#include "shell/trace_log.h"

namespace {

// Size hint handed to Read_Text_File, 4194304 bytes (4 MiB); it is also the size reported when
// that call says the memory is not there.
constexpr int64_t Results_Text_Minimum = 4194304;

// Tells whether a character can open a number: a sign, a point or a digit. A letter never counts,
// so words in the text are passed over by the scan in Take_Number.
bool Starts_Number(char c) { return c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'); }

// The survey record as an empty data set: what the data-file reader clears
// before a read, and the fields of the results file's own sections.
void Reset_Survey_For_Results(Survey_Data* s)
{
    // Goes first, so that the values assigned below it are the ones that stand when the read
    // begins.
    Reset_Survey_Before_Read(s);
    s->num_data_total = 0;
    s->num_fixed = 0;
    s->global_coords = 0;
    s->num_boundary_groups = 1;
    // Equal to the fixed 0.8 bound in Mark_Usable_IP, so the cut-off narrows nothing until a
    // smaller value is put here.
    s->ip_cutoff = 0.8f;
    s->num_ip_valid = 0;
}

// The differences are taken in double, so large coordinates that lie close together keep their
// digits; only the finished length is narrowed to float.
float Distance(double ax, double ay, double az, double bx, double by, double bz)
{
    const double dx = ax - bx, dy = ay - by, dz = az - bz;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

// Geometric factor of datum i (positions in metres, depths positive
// downwards): the surface form 2 pi / D, or with boreholes the buried form
// 4 pi / D with the images of the electrodes in the ground surface. 0 when D
// is 0 (coincident or symmetric electrodes) rather than an infinity.
double Datum_Geometric_Factor(const Survey_Data* s, int64_t i, int n)
{
    // One borehole switches all the data to the buried form. For electrodes at depth 0 both forms
    // agree: the image distance then equals the direct one, each term doubles, and 4 pi / 2D is 2
    // pi / D.
    const bool buried = s->num_boreholes > 0;
    // One current-potential pair's share of D, as 1/r. The buried form adds 1/r to the image of
    // the second electrode, mirrored by turning the sign of its depth. A zero distance adds
    // nothing instead of dividing by zero.
    auto term = [s, i, buried](const double* ax, const double* ay, const double* az, const double* bx,
                               const double* by, const double* bz) {
        if (!buried) {
            const float r = Distance(ax[i], ay[i], 0, bx[i], by[i], 0);
            return r > 0 ? 1.0 / r : 0.0;
        }
        const float r = Distance(ax[i], ay[i], az[i], bx[i], by[i], bz[i]);
        const float image = Distance(ax[i], ay[i], az[i], bx[i], by[i], -bz[i]);
        return (r > 0 ? 1.0 / r : 0.0) + (image > 0 ? 1.0 / image : 0.0);
    };
    // D is C1P1 - C1P2 - C2P1 + C2P2, cut short when electrodes are missing: two electrodes use
    // the first term, three the first two. Example on the surface with C1, P1, P2, C2 at 0, 5, 10,
    // 15 m: 0.2 - 0.1 - 0.1 + 0.2 = 0.2, so the factor is 6.2831853 / 0.2 = 31.416 m.
    double d = term(s->c1_x, s->c1_y, s->c1_z, s->p1_x, s->p1_y, s->p1_z);
    if (n >= 3)
        d -= term(s->c1_x, s->c1_y, s->c1_z, s->p2_x, s->p2_y, s->p2_z);
    if (n == 4)
        d += -term(s->c2_x, s->c2_y, s->c2_z, s->p1_x, s->p1_y, s->p1_z) +
             term(s->c2_x, s->c2_y, s->c2_z, s->p2_x, s->p2_y, s->p2_z);
    if (d == 0)
        return 0;
    return (buried ? 12.5663706 : 6.2831853) / d;
}

// Takes x, y and, with with_z, a depth from the cursor. Without with_z no third number is consumed
// and the depth is 0, so the flag must match the layout of the line: one number too many or too
// few shifts every later field. 0 when a number could not be taken, with the problem already
// noted.
int Read_Position(Results_Read_State* st, int64_t i, double* x, double* y, double* z, bool with_z)
{
    if (!Take_Number(st, x, "the data lines") || !Take_Number(st, y, "the data lines"))
        return 0;
    *z = 0;
    if (with_z && !Take_Number(st, z, "the data lines"))
        return 0;
    (void)i;
    return 1;
}

// Extends the survey's x and y range to take in one electrode. The first call sets both ends to
// the position itself, so no earlier range leaks in; the caller passes first only for C1 of datum
// 0.
void Widen(Survey_Data* s, double x, double y, bool first)
{
    if (first) {
        s->xmin = s->xmax = x;
        s->ymin = s->ymax = y;
        return;
    }
    s->xmin = std::fmin(s->xmin, x);
    s->xmax = std::fmax(s->xmax, x);
    s->ymin = std::fmin(s->ymin, y);
    s->ymax = std::fmax(s->ymax, y);
}

// The data lines of the header (positions in metres until the survey grid
// check turns them into model units). 1 or 0.
int Read_Inversion_Data_Points(Results_Read_State* st)
{
    Survey_Data* s = st->survey;
    Section_Reader* rd = st->rd;
    const int64_t n_data = s->num_data;
    const uint32_t at = s->array_type;
    // With any of these settings each data line opens with its own electrode count; otherwise the
    // count follows from the array type alone.
    const bool prefixed = s->num_boreholes > 0 || at == 11 || at == 12 || s->subsurface_point_elecs > 0;
    // Depths are in the lines only for boreholes or subsurface point electrodes. Types 11 and 12
    // have the leading count but, by themselves, no depths.
    const bool with_z = s->num_boreholes > 0 || s->subsurface_point_elecs > 0;
    Reset_Data_Arrays(s);
    Report_Line(rd, "Reading data points %lld", static_cast<long long>(n_data));
    for (int64_t i = 0; i < n_data; ++i) {
        // Up to 10000 points each one is reported; above that only every 512th and the last, so
        // that the progress display does not slow the read.
        if (n_data <= 10000 || i % 512 == 0 || i == n_data - 1)
            Report_In_Place(rd, "Data point number %lld/%lld", static_cast<long long>(i + 1),
                            static_cast<long long>(n_data));
        // Default electrode count: 2 for type 4, 3 for type 6, 4 for the rest. A prefixed line
        // replaces it below.
        int64_t n = at == 4 ? 2 : at == 6 ? 3 : 4;
        if (prefixed) {
            if (!Take_Integer(st, &n, "the data lines"))
                return 0;
            if (n < 2 || n > 4) {
                char text[256];
                Error_Beep();
                std::snprintf(text, sizeof text,
                              "Error in data point %lld!\nNumber of electrodes is %lld.\nThere can only be 2 "
                              "to 4 electrodes.",
                              static_cast<long long>(i + 1), static_cast<long long>(n));
                Message_Box(text, "Data Error", BOX_OK | BOX_ICON_EXCLAMATION);
                // The count is cleared so that the survey is not left claiming data points that
                // were only partly read.
                s->num_data = 0;
                return Results_Problem(st, "A data line has an electrode count outside 2 to 4.");
            }
        }
        // For these types the C2 and P2 positions are present in each line even when the leading
        // count is below 4, so they must be consumed to keep the cursor in step.
        const bool four_type = at == 1 || at == 5 || at == 7 || at == 8;
        if (!Read_Position(st, i, &s->c1_x[i], &s->c1_y[i], &s->c1_z[i], with_z))
            return 0;
        Widen(s, s->c1_x[i], s->c1_y[i], i == 0);
        if (n == 4 || four_type) {
            // A C2 that is there only because of the array type comes without a depth: with a
            // count of 3 in a borehole survey, x and y are read and the depth is set to 0. P2
            // below follows the same rule, with its depth present from a count of 3 upwards.
            if (!Read_Position(st, i, &s->c2_x[i], &s->c2_y[i], &s->c2_z[i], with_z && n == 4))
                return 0;
            Widen(s, s->c2_x[i], s->c2_y[i], false);
        }
        if (!Read_Position(st, i, &s->p1_x[i], &s->p1_y[i], &s->p1_z[i], with_z))
            return 0;
        Widen(s, s->p1_x[i], s->p1_y[i], false);
        if (n > 2 || four_type || at == 6) {
            if (!Read_Position(st, i, &s->p2_x[i], &s->p2_y[i], &s->p2_z[i], with_z && n > 2))
                return 0;
            Widen(s, s->p2_x[i], s->p2_y[i], false);
        }
        // The count as read or defaulted, not the number of positions consumed.
        // Calculate_Electrode_Misfits goes by it when it decides whether C2 and P2 take part.
        s->data_nelec[i] = static_cast<int32_t>(n);

        if (!Take_Float(st, &s->app_res[i], "the data lines"))
            return 0;
        // The first datum sets both limits, so the range depends on this file's values and not on
        // what the fields held before.
        s->min_app_res = i == 0 ? s->app_res[i] : std::fmin(s->min_app_res, s->app_res[i]);
        s->max_app_res = i == 0 ? s->app_res[i] : std::fmax(s->max_app_res, s->app_res[i]);
        // The error column exists only when data_err is above 0; taking it unasked would swallow
        // the next field of the line.
        if (s->data_err > 0 && !Take_Float(st, &s->data_error[i], "the data lines"))
            return 0;
        // Reads on from the shared cursor, so it has to stay between the first series' value and
        // error above and the IP fields below.
        Read_Series_Values(s, rd->text, &rd->cursor, rd->length, i);

        if (s->ip_type > 0) {
            float raw = 0;
            if (!Take_Float(st, &raw, "the data lines"))
                return 0;
            // The value is kept as it stands in the file, before conversion; the survey record
            // gets only the converted one.
            st->data->measured_ip_raw[i] = raw;
            const float m = Chargeability_From_IP_Value(raw, s->app_res[i], s->ip_type, s->ip_param1, s->ip_param2);
            // Written as a negated range test so that a NaN, which fails both comparisons, is
            // refused too. The bounds themselves, -1 and 1, are also refused.
            if (!(m > -1.0f && m < 1.0f)) {
                char text[256];
                std::snprintf(text, sizeof text, "There appears to be an error in the IP value for datum point %lld!",
                              static_cast<long long>(i + 1));
                Message_Box(text, "Data Error", BOX_OK | BOX_ICON_EXCLAMATION);
                s->num_data = 0;
                return Results_Problem(st, "A data line has an IP value outside the valid range.");
            }
            s->ip_value[i] = m;
            if (s->data_err > 0) {
                float e = 0;
                if (!Take_Float(st, &e, "the data lines"))
                    return 0;
                // The error goes through the same conversion as the value, and its magnitude is
                // kept because the conversion can turn out negative.
                s->ip_error[i] = std::fabs(
                    Chargeability_From_IP_Value(e, s->app_res[i], s->ip_type, s->ip_param1, s->ip_param2));
            }
            if (s->ntime > 1) {
                // The raw IP values of the later series are kept too; the
                // shared series reader then takes the same fields again.
                const int64_t save = rd->cursor;
                // Values are stored series by series: datum i of series t is at i + t * n_data.
                // With 100 data points, datum 5 of series 2 is entry 205. The error fields are
                // stepped over only to reach the next value.
                for (int t = 1; t < s->ntime; ++t) {
                    float later = 0;
                    Get_Next_Float_Or_Missing(rd->text, &rd->cursor, rd->length, &later, MISSING_IP_VALUE);
                    st->data->measured_ip_raw[i + t * n_data] = later;
                    if (s->data_err > 0)
                        Get_Next_Float(rd->text, &rd->cursor, rd->length);
                }
                // Without this step back, the series reader would start after the fields it is
                // meant to take and the rest of the file would be read out of place.
                rd->cursor = save;
                Read_Series_IP_Values(s, rd->text, &rd->cursor, rd->length, i);
            }
        }
        // Only this pair of settings puts a geometric factor at the end of the line. In all other
        // cases it is worked out from the positions, which are still in metres here.
        if (s->geofac_type == 2 && s->grid_type == 2) {
            float g = 0;
            if (!Take_Float(st, &g, "the data lines"))
                return 0;
            s->geofac[i] = g != 0 ? static_cast<float>(s->spxx / g) : 0.0f;
        } else {
            const double k = Datum_Geometric_Factor(s, i, static_cast<int>(n));
            // The stored value is the inverse factor scaled by the unit spacing, which makes it
            // free of length units. For the 5 m example, 5 / 31.416 = 0.159; the same layout at 1
            // m gives 1 / 6.283 = 0.159. A factor of 0 is stored as 0.
            s->geofac[i] = k != 0 ? static_cast<float>(s->spxx / k) : 0.0f;
        }
    }
    // The electrodes are the same in each time series, so the first block of n_data factors is
    // repeated for the later ones. With a single series the loop does not run.
    for (int t = 1; t < s->ntime; ++t)
        std::memcpy(s->geofac + t * n_data, s->geofac, sizeof(float) * static_cast<size_t>(n_data));
    rd->report_y += rd->step;
    return 1;
}

// Marks the usable IP values (magnitude at most 0.8 and the IP cut-off).
void Mark_Usable_IP(Survey_Data* s)
{
    const int64_t total = static_cast<int64_t>(s->ntime) * s->num_data;
    int usable = 0;
    for (int64_t k = 0; k < total; ++k) {
        const float a = std::fabs(s->ip_value[k]);
        // Both limits must hold: a cut-off of 0.5 rejects 0.6, while one of 0.9 still rejects
        // 0.85. A NaN fails the comparisons and is marked unusable.
        const bool ok = s->ip_type > 0 && a <= 0.8f && a <= s->ip_cutoff;
        s->ip_valid[k] = ok ? 1 : 0;
        // Marks are set for all series, but only the first one is counted, so num_ip_valid never
        // exceeds num_data.
        if (ok && k < s->num_data)
            ++usable;
    }
    s->num_ip_valid = usable;
}

// The survey sections of the header; 1 or 0 (the parser has told the user).
int Read_Survey_Sections(Results_Read_State* st)
{
    Survey_Data* s = st->survey;
    Section_Reader* rd = st->rd;
    // The parsers share one cursor, and || runs them from left to right, so the order of the calls
    // is the order of the sections in the file. The first that fails stops the rest.
    if (!Read_Data_File_Header(s, rd) || !Check_Grid_Size_Limits(s, rd) || !Read_Grid_Type(s, rd))
        return Results_Problem(st, "The grid section of the results file is not valid.");
    // Model units take the x spacing as 1, and y is scaled by the same length: spacings of 2 m and
    // 3 m give spx 1 and spy 1.5. The header has to be read before this, as it supplies spxx and
    // spyy.
    s->spx = 1.0;
    s->spy = s->spyy / s->spxx;
    const int batch = rd->batch;
    rd->batch = 1;  // the array type's complaints go to the temporary message
    const int array_ok = Read_Array_Type(s, rd);
    // Restored before the result is looked at, so a refused array type does not leave the reader
    // in batch mode.
    rd->batch = batch;
    if (!array_ok)
        return Results_Problem(st, "The array type of the results file is not valid.");
    Read_Remote_Electrodes(s, rd);
    if (!Read_Tank_Boundaries(s, rd) || !Read_Electrode_Sections(s, rd) || !Read_Number_Of_Data(s, rd) ||
        !Read_IP_Section(s, rd) || !Read_Time_Series_Section(s, rd) || !Read_Error_Estimate_Type(s, rd))
        return Results_Problem(st, "The survey sections of the results file are not valid.");
    return 1;
}

// Sizes the record from the counts in the survey sections, so it must run after
// Read_Survey_Sections and before the data lines, which already write measured_ip_raw. When an
// allocation fails, the arrays already obtained stay in the record; Read_Inversion_File frees them
// together with it.
int Allocate_Datum_Arrays(Results_Read_State* st)
{
    Results_Display_Data* d = st->data;
    const Survey_Data* s = st->survey;
    // A series count below 1 is taken as 1, and one spare entry keeps the size above zero. Three
    // series of 100 data points give 301 floats, with datum_entries then set to 300.
    const int64_t n = static_cast<int64_t>(s->ntime > 1 ? s->ntime : 1) * s->num_data + 1;
    const int64_t misfits = static_cast<int64_t>(Results_Max_Iterations) * (s->ntime > 1 ? s->ntime : 1);
    const int64_t grid = static_cast<int64_t>(s->ngridx) * s->ngridy;
    // The electrode misfit arrays hold two values for each grid node, the RMS in the first half
    // and the mean magnitude in the second; see Calculate_Electrode_Misfits.
    if (Alloc_Array(&d->calculated_values, n) || Alloc_Array(&d->calculated_ip, n) ||
        Alloc_Array(&d->measured_ip_raw, n) || Alloc_Array(&d->iteration_rms, misfits) ||
        Alloc_Array(&d->iteration_rms_file, misfits) || Alloc_Array(&d->iteration_ip_misfit, misfits) ||
        Alloc_Array(&d->electrode_misfit, 2 * grid + 1) || Alloc_Array(&d->electrode_current_misfit, 2 * grid + 1)) {
        Report_Allocation_Failure("the results display arrays",
                                  static_cast<size_t>(3 * n + 3 * misfits + 4 * grid) * sizeof(float));
        return Results_Problem(st, "The memory for the results could not be had.");
    }
    d->datum_entries = n - 1;
    d->misfit_entries = misfits;
    d->grid_electrodes = grid;
    return 1;
}

// One display buffer file: part 1, then part 2 when given. 1 when written whole.
int Write_Display_File(const char* path, const Results_Value_Array* part1, const Results_Value_Array* part2)
{
    // A buffer file: never written through a link planted under its name.
    FILE* f = Open_Buffer_File(path, "wb");
    if (!f)
        return 0;
    bool ok = Fwrite_Float32_ll(f, part1->values, part1->count) == part1->count;
    if (ok && part2)
        ok = Fwrite_Float32_ll(f, part2->values, part2->count) == part2->count;
    // Buffered output may reach the disk only at the close, so a full disk can first show up here;
    // a failed close therefore counts as a failed write.
    if (std::fclose(f) != 0)
        ok = false;
    return ok ? 1 : 0;
}

// Looks through the whole text from its start, wherever the section may be, and leaves the read
// cursor alone. The first match decides. The result goes to both the display record and the model.
void Search_Mesh_Nodes(Results_Read_State* st)
{
    const char* key = "Number of nodes between adjacent electrodes";
    const char* text = st->rd->text;
    const int64_t length = st->rd->length;
    const size_t key_length = std::strlen(key);
    // Stands when the heading is not in the file.
    int value = 2;
    for (int64_t p = 0; p + static_cast<int64_t>(key_length) <= length; ++p) {
        // The test of the first letter spares a memcmp at nearly every position. The loop bound
        // has already made sure that the whole key fits in the remaining text.
        if (text[p] != 'N' || std::memcmp(text + p, key, key_length) != 0)
            continue;
        int64_t c = p + static_cast<int64_t>(key_length);
        // Skips the rest of the heading line, so that a digit in it is not taken for the value,
        // which is looked for from the line end onwards.
        while (c < length && text[c] != '\n' && text[c] != '\r')
            ++c;
        // Only 2 and 4 can come out: a 4 is kept, and any other number becomes 2.
        value = Get_Next_Integer(text, &c, length) == 4 ? 4 : 2;
        break;
    }
    st->data->nodes_per_spacing = value;
    st->model->nenodes = value;
}

// Declared ahead because Read_All calls both before their definitions; the public routines further
// down use them as well.
int Set_Global_Corners_Of(Survey_Data* s, const Inversion_Model* m, Results_Display_Data* d);
int Set_Corner_Heights_Of(const Survey_Data* s, const Inversion_Model* m, Results_Display_Data* d);

// Runs the whole read in file order on the shared cursor; each step relies on the counts and
// arrays set by those before it. Returns 0 at the first failure and cleans up nothing itself:
// Read_Inversion_File frees the record and the value arrays in either case.
int Read_All(Results_Read_State* st)
{
    Survey_Data* s = st->survey;
    Section_Reader* rd = st->rd;
    if (!Read_Survey_Sections(st))
        return 0;
    if (!Allocate_Datum_Arrays(st))
        return 0;
    if (!Read_Inversion_Data_Points(st))
        return 0;
    Mark_Usable_IP(s);
    st->data->ip_count_in_file = s->num_data;
    // A check that returns success but leaves num_data at 0 is treated as a refusal too, hence the
    // test after each of the two calls.
    if (!Check_Survey_Grid(s, rd) || s->num_data == 0 || !Check_Data_Positions(s, rd) || s->num_data == 0)
        return Results_Problem(st, "The grid and the data positions of the results file do not agree.");
    Find_Electrode_Numbers(s, rd);
    if (!Check_Topography_Data(s, rd) || !Read_Fixed_Regions(s, rd) || !Read_Underwater_Survey(s, rd))
        return Results_Problem(st, "The topography, fixed-region or underwater section is not valid.");
    Read_Sharp_Boundaries(s, rd);
    Read_Global_Coordinates(s, rd);
    Set_Electrode_Position_Records(s);
    Count_Electrodes_Used(s);
    Report_Line(rd, "Number of electrodes used is %d.", s->num_elecs_in_data);
    Calculate_Datum_Pseudodepths(s);
    if (s->num_boreholes == 0 && s->subsurface_point_elecs == 0)
        Report_Line(rd, "Minimum and maximum pseudodepths are %.2f and %.2f", s->pseudodepth_min * s->spxx,
                    s->pseudodepth_max * s->spxx);
    int layout_option = 0;  // the results file holds every series in the full layout
    Copy_Data_Parameters(s, &layout_option);
    if (!Read_Inversion_Models(st))
        return 0;
    Read_Closing_Sections(st);
    // Has to wait until the models are read, because it compares the measured values with the
    // calculated ones in the display record.
    Calculate_Electrode_Misfits(s, st->data);
    // Must come before the corner heights: Set_Corner_Heights_Of makes the global copy of the
    // heights only when corner_x_global already exists.
    if (Set_Global_Corners_Of(s, st->model, st->data) != 0)
        return Results_Problem(st, "The memory for the corners in global coordinates could not be had.");
    if (Set_Corner_Heights_Of(s, st->model, st->data) != 0)
        return Results_Problem(st, "The memory for the corner heights could not be had.");

    // The first file takes the model values and the second the calculated data values, each
    // followed by its IP counterpart when the survey has IP. The growing arrays are freed after
    // the read, so this is the last chance to keep their contents.
    const bool ip = s->ip_type > 0;
    if (!Write_Display_File(st->system->Rt2file_X_Path, &st->model_values, ip ? &st->ip_model_values : nullptr) ||
        !Write_Display_File(st->system->Rm2file_X_Path, &st->calculated_values,
                            ip ? &st->calculated_ip_values : nullptr))
        return Results_Problem(st, "The display buffer files could not be written.");

    Results_Display_Data* d = st->data;
    d->horizontal_section_count = st->model->nlevels;
    // Vertical sections lie between neighbouring grid lines, one fewer than the lines: a grid of
    // 11 by 5 nodes has 4 xz and 10 yz sections.
    d->xz_section_count = s->ngridy - 1;
    d->yz_section_count = s->ngridx - 1;
    Search_Mesh_Nodes(st);
    return 1;
}

// Step 12 of the read: the cell corners in global coordinates, in units
// relative to the smallest global x and y. 0, or 1 when the memory is not there.
int Set_Global_Corners_Of(Survey_Data* s, const Inversion_Model* m, Results_Display_Data* d)
{
    // Old arrays go first, so the routine can be called again after a change, and a survey without
    // global coordinates ends up with none. That case also returns 0, as it is not a failure.
    Free_Array(&d->corner_x_global);
    Free_Array(&d->corner_y_global);
    Free_Array(&d->corner_z_global);
    if (s->global_coords != 1 || m->nmodel_blocks < 1 || !m->block_corner_x)
        return 0;
    // Each model block has 8 corners, stored one after another, so the same index k serves the x,
    // y and z arrays.
    const int64_t n = 8 * static_cast<int64_t>(m->nmodel_blocks);
    if (Alloc_Array(&d->corner_x_global, n) || Alloc_Array(&d->corner_y_global, n) ||
        Alloc_Array(&d->corner_z_global, n)) {
        Free_Array(&d->corner_x_global);
        Free_Array(&d->corner_y_global);
        Free_Array(&d->corner_z_global);
        return 1;
    }
    for (int64_t k = 0; k < n; ++k) {
        double sx = 0, sy = 0, sz = 0;
        // Two steps: model units to survey coordinates, then the horizontal part to the global
        // system. The z value needs no second step and is kept from the first.
        To_Survey_Coordinates(s, m->block_corner_x[k], m->block_corner_y[k], m->block_corner_z[k], &sx, &sy, &sz);
        Local_To_Global_XY(s, sx, sy, &d->corner_x_global[k], &d->corner_y_global[k]);
        d->corner_z_global[k] = sz;
    }
    // The limits are taken while the corners are still in full global coordinates; the loop below
    // changes the arrays, so this cannot be moved after it.
    d->global_x_min = Min_Max_Double(n, d->corner_x_global, &d->global_x_max);
    d->global_y_min = Min_Max_Double(n, d->corner_y_global, &d->global_y_max);
    // The offsets go into the survey before the conversion, because To_Model_Units is handed only
    // the survey and the corner to work with.
    s->global_offset_x = d->global_x_min;
    s->global_offset_y = d->global_y_min;
    for (int64_t k = 0; k < n; ++k)
        To_Model_Units(s, &d->corner_x_global[k], &d->corner_y_global[k], &d->corner_z_global[k]);
    return 0;
}

// Step 13 of the read: the corner heights of a model with topography, for
// the plots. 0, or 1 when the memory is not there.
int Set_Corner_Heights_Of(const Survey_Data* s, const Inversion_Model* m, Results_Display_Data* d)
{
    Free_Array(&d->corner_height);
    Free_Array(&d->global_corner_height);
    // Without topography, a surface grid or model blocks there is nothing to work out: 0 is
    // returned and both height arrays stay empty, which readers of the record must allow for.
    if ((s->topo_type == 0 && d->topography_modelling_type < 1) || !s->topo_grid || m->nmodel_blocks < 1 ||
        !m->block_corner_z || s->ngridx < 1 || s->ngridy < 1)
        return 0;
    const int64_t n = 8 * static_cast<int64_t>(m->nmodel_blocks);
    const int64_t nodes = static_cast<int64_t>(s->ngridx) * s->ngridy;
    float *node_x = nullptr, *node_y = nullptr, *node_z = nullptr;
    // The chain stops at the first failure, and the block then frees everything, including the two
    // arrays in the record, so no half-filled heights are left behind. The global array is
    // requested only when global corners exist.
    if (Alloc_Array(&d->corner_height, n) || Alloc_Array(&node_x, nodes) || Alloc_Array(&node_y, nodes) ||
        Alloc_Array(&node_z, nodes) ||
        (s->global_coords == 1 && d->corner_x_global && Alloc_Array(&d->global_corner_height, n))) {
        Free_Array(&node_x);
        Free_Array(&node_y);
        Free_Array(&node_z);
        Free_Array(&d->corner_height);
        Free_Array(&d->global_corner_height);
        return 1;
    }
    // Works on a copy, as Prepare_Topography_Plot changes the corner heights in place and the
    // model's own depths must stay as they are.
    std::memcpy(d->corner_height, m->block_corner_z, static_cast<size_t>(n) * sizeof(float));
    // The corners are lowered by the surface elevation (model units) of the
    // grid node nearest to them; the sign turned gives heights.
    Topography_Plot_Request tp;
    tp.topo_model_type = d->topography_modelling_type;
    tp.nodes_per_spacing = d->nodes_per_spacing;
    tp.unit_spacing = 1.0f;
    tp.surface_elevations = s->topo_grid;
    tp.node_x = node_x;
    tp.node_y = node_y;
    tp.node_z = node_z;
    tp.corner_x = m->block_corner_x;
    tp.corner_y = m->block_corner_y;
    tp.corner_z = d->corner_height;
    tp.layers = m->nlayers;
    tp.counts_x = m->layer_blocks_x;
    tp.counts_y = m->layer_blocks_y;
    Prepare_Topography_Plot(s, &tp);
    // Depths count downwards, so a corner at depth 2 under a surface elevation of 5 becomes 2 - 5
    // = -3, and the turned sign gives a height of 3.
    for (int64_t k = 0; k < n; ++k)
        d->corner_height[k] = -d->corner_height[k];
    // The global system differs from the local one only in the horizontal position here, so the
    // heights are the same and can be copied.
    if (d->global_corner_height)
        std::memcpy(d->global_corner_height, d->corner_height, static_cast<size_t>(n) * sizeof(float));
    Free_Array(&node_x);
    Free_Array(&node_y);
    Free_Array(&node_z);
    return 0;
}

// Frees only the growing arrays. The display record is not touched, since after a good read it
// passes to the model.
void Release_Read_State(Results_Read_State* st)
{
    Release_Values(&st->model_values);
    Release_Values(&st->ip_model_values);
    Release_Values(&st->calculated_values);
    Release_Values(&st->calculated_ip_values);
}

}  // namespace

// ---- The cursor helpers shared with results_models.cpp

int Results_Problem(Results_Read_State* st, const char* format, ...)
{
    if (st->problem[0] == '\0') {
        va_list args;
        va_start(args, format);
        std::vsnprintf(st->problem, sizeof st->problem, format, args);
        va_end(args);
    }
    return 0;
}

int Take_Number(Results_Read_State* st, double* value, const char* where)
{
    Section_Reader* rd = st->rd;
    int64_t p = rd->cursor;
    // Only looks ahead for something that could open a number; the cursor stays where it is, and
    // Get_Next_Float does its own skipping. This is what tells a true 0 in the file from the end
    // of the text.
    while (p < rd->length && !Starts_Number(rd->text[p]))
        ++p;
    if (p >= rd->length) {
        rd->cursor = rd->length;
        *value = 0;
        return Results_Problem(st, "The results file ends inside %s.", where);
    }
    *value = Get_Next_Float(rd->text, &rd->cursor, rd->length);
    // An infinity or NaN is refused here, so callers can calculate with the value without testing
    // it again. The cursor has already moved past the number.
    if (!std::isfinite(*value))
        return Results_Problem(st, "The results file holds a number out of range in %s.", where);
    return 1;
}

// Reads in double and narrows. The target is written even on failure, with 0 when the text has
// ended, so the return value must be checked and not the number.
int Take_Float(Results_Read_State* st, float* value, const char* where)
{
    double v = 0;
    const int ok = Take_Number(st, &v, where);
    *value = static_cast<float>(v);
    return ok;
}

int Take_Integer(Results_Read_State* st, int64_t* value, const char* where)
{
    double v = 0;
    if (!Take_Number(st, &v, where))
        return 0;
    // Both bounds are excluded, and the test comes before the cast because converting a double
    // that does not fit is undefined. The cast drops any fraction: 3.7 gives 3. On failure *value
    // keeps its old contents.
    if (!(v > -2147483648.0 && v < 2147483648.0))
        return Results_Problem(st, "The results file holds a count out of range in %s.", where);
    *value = static_cast<int64_t>(v);
    return 1;
}

int Take_Text_Line(Results_Read_State* st, char* line, int capacity, const char* where)
{
    Section_Reader* rd = st->rd;
    // A result of 0 or less is taken as the end of the text.
    if (Get_Next_Text_Line(rd->text, line, &rd->cursor, rd->length, capacity) <= 0)
        return Results_Problem(st, "The results file ends inside %s.", where);
    return 1;
}

// Reads through a copy of the cursor, so the next read gets the same line again. It notes no
// problem at the end of the text; the result is passed on for the caller to judge.
int Peek_Text_Line(Results_Read_State* st, char* line, int capacity)
{
    Section_Reader* rd = st->rd;
    int64_t c = rd->cursor;
    return Get_Next_Text_Line(rd->text, line, &c, rd->length, capacity);
}

// Makes room but leaves count alone: the caller stores the values and raises it. On a refusal the
// old values and capacity are untouched. *bytes is written only when memory runs out, so a caller
// that sets it to 0 first can tell that case from a passed limit.
int Reserve_Values(Results_Value_Array* array, int64_t extra, int64_t limit, size_t* bytes)
{
    const int64_t need = array->count + extra;
    if (extra < 0 || need > limit)
        return 1;
    if (need <= array->capacity)
        return 0;
    // The first reservation is exact; after that the capacity doubles, which keeps the total
    // copying small over many iterations. With room for 1000, 900 in use and 300 more wanted, the
    // need is 1200 and the new capacity 2000.
    int64_t capacity = array->capacity > 0 ? array->capacity : extra;
    while (capacity < need)
        capacity = capacity > limit / 2 ? limit : capacity * 2;
    float* grown = nullptr;
    if (Alloc_Array(&grown, capacity) != 0) {
        *bytes = static_cast<size_t>(capacity) * sizeof(float);
        return 1;
    }
    // The new block is filled before the old one is freed. An array not used yet has a null
    // pointer, which must not go to memcpy.
    if (array->count > 0)
        std::memcpy(grown, array->values, static_cast<size_t>(array->count) * sizeof(float));
    Free_Array(&array->values);
    array->values = grown;
    array->capacity = capacity;
    return 0;
}

void Release_Values(Results_Value_Array* array)
{
    Free_Array(&array->values);
    // With both counts at 0 the array is empty again and can be reserved afresh.
    array->count = array->capacity = 0;
}

// ---- Public routines

void Release_Results_Display_Data(Results_Display_Data* d)
{
    if (!d)
        return;
    float** arrays[] = {&d->iteration_rms, &d->iteration_rms_file, &d->iteration_ip_misfit, &d->calculated_values,
                        &d->calculated_ip, &d->measured_ip_raw, &d->electrode_misfit,
                        &d->electrode_current_misfit, &d->corner_x, &d->corner_y, &d->corner_z,
                        &d->distorted_corner_x, &d->distorted_corner_y, &d->distorted_corner_z,
                        &d->fine_topography, &d->cell_sensitivity, &d->cell_sensitivity_per_volume,
                        &d->cell_resolution, &d->cell_resolution_per_volume, &d->cell_psf, &d->cell_spread,
                        &d->resolution_times_cells, &d->resolution_per_volume_times_cells,
                        &d->scaled_resolution_per_volume, &d->resolution_display_values,
                        &d->ip_cell_resolution, &d->ip_cell_resolution_per_volume, &d->ip_cell_psf,
                        &d->ip_cell_spread};
    for (float** a : arrays)
        Free_Array(a);
    // The global corners are arrays of double and so cannot join the list of float pointers above.
    Free_Array(&d->corner_x_global);
    Free_Array(&d->corner_y_global);
    Free_Array(&d->corner_z_global);
    Free_Array(&d->corner_height);
    Free_Array(&d->global_corner_height);
    Free_Array(&d->iteration_electrodes);
    *d = Results_Display_Data();
}

// Null until a read has succeeded. The record stays the model's property, and the pointer is dead
// after the next Read_Inversion_File or Free_Results_Display.
Results_Display_Data* Results_Display(Inversion_Model* model) { return model->results_display; }

// Works the global corners out again for the loaded results, for use after the survey or the model
// blocks have changed. A model without results returns 0, the same as success.
int Set_Global_Cell_Corners(Survey_Data* survey, Inversion_Model* model)
{
    return model->results_display ? Set_Global_Corners_Of(survey, model, model->results_display) : 0;
}

// The same for the corner heights. When the global corners need renewing too, do that first, as
// the global heights depend on them.
int Set_Corner_Heights(const Survey_Data* survey, Inversion_Model* model)
{
    return model->results_display ? Set_Corner_Heights_Of(survey, model, model->results_display) : 0;
}

// Does nothing when there is no record, and clears the pointer so that repeated calls do no harm.
// It is also the routine a successful read stores in the model as release_results_display.
void Free_Results_Display(Inversion_Model* model)
{
    if (model->results_display) {
        Release_Results_Display_Data(model->results_display);
        delete model->results_display;
        model->results_display = nullptr;
    }
}

// Modes 0, 1 and 4 save the current records to copies 1, 2 and 3; modes 2, 3 and 5 bring the same
// copies back. Any other mode changes nothing.
void Copy_Electrode_Position_Records(Survey_Data* survey, int mode)
{
    Electrode_Position_Record* from = nullptr;
    Electrode_Position_Record* to = nullptr;
    switch (mode) {
    case 0: from = survey->elec_pos; to = survey->elec_pos_saved1; break;
    case 1: from = survey->elec_pos; to = survey->elec_pos_saved2; break;
    case 2: from = survey->elec_pos_saved1; to = survey->elec_pos; break;
    case 3: from = survey->elec_pos_saved2; to = survey->elec_pos; break;
    case 4: from = survey->elec_pos; to = survey->elec_pos_saved3; break;
    case 5: from = survey->elec_pos_saved3; to = survey->elec_pos; break;
    default: return;
    }
    // The number of records is not saved with them: the present num_elec_positions is used both
    // ways, so it must not change between a save and its restore.
    if (from && to && survey->num_elec_positions > 0)
        std::memcpy(to, from, sizeof(Electrode_Position_Record) * static_cast<size_t>(survey->num_elec_positions));
}

// Spreads the misfit of each datum over the electrodes it uses, then averages for each electrode.
// Each result array has the RMS in its first half and the mean magnitude in its second; the
// current arrays count only an electrode's use as C1 or C2. When the working memory is not there,
// it returns quietly and leaves the results as they were.
void Calculate_Electrode_Misfits(const Survey_Data* s, Results_Display_Data* d)
{
    const int64_t grid = d->grid_electrodes;
    if (!d->electrode_misfit || !d->electrode_current_misfit || grid < 1)
        return;
    double* sums = nullptr;
    // Four blocks of one entry per grid node: squares and magnitudes over all uses, then squares
    // and magnitudes over current uses. Nothing clears them before the first addition, so they
    // rely on coming zeroed from Alloc_Array.
    if (Alloc_Array(&sums, 4 * grid) != 0)
        return;
    int32_t* counts = nullptr;
    if (Alloc_Array(&counts, 2 * grid) != 0) {
        Free_Array(&sums);
        return;
    }
    const int32_t* index[4] = {s->c1_index, s->c2_index, s->p1_index, s->p2_index};
    // Covers num_data entries only, so the misfits describe the first time series.
    for (int64_t i = 0; i < s->num_data; ++i) {
        const double m = s->app_res[i], c = d->calculated_values[i];
        // Difference relative to the mean of the two values: measured 110 and calculated 90 give 2
        // * 20 / 200 = 0.2. A sum of 0 counts as no misfit, to avoid the division.
        const double r = m + c != 0 ? 2.0 * (m - c) / (m + c) : 0.0;
        int64_t seen[4] = {-1, -1, -1, -1};
        const int n = s->data_nelec[i];
        for (int k = 0; k < 4; ++k) {
            // C2 takes part only with four electrodes and P2 from three upwards; their index
            // entries are not looked at otherwise.
            if ((k == 1 && n < 4) || (k == 3 && n < 3) || !index[k])
                continue;
            const int64_t e = index[k][i];
            // Skips numbers outside the grid and an electrode already counted for this datum, so
            // one datum adds to a node once at most. The current electrodes come first in the
            // order, so a node used as both current and potential still gets its current share.
            if (e < 0 || e >= grid || e == seen[0] || e == seen[1] || e == seen[2])
                continue;
            seen[k] = e;
            sums[e] += r * r;
            sums[grid + e] += std::fabs(r);
            ++counts[e];
            if (k < 2) {
                sums[2 * grid + e] += r * r;
                sums[3 * grid + e] += std::fabs(r);
                ++counts[grid + e];
            }
        }
    }
    for (int64_t e = 0; e < grid; ++e) {
        const int32_t all = counts[e], current = counts[grid + e];
        // -1 marks an electrode without data. A real misfit is never negative, so it cannot be
        // confused with a perfect fit of 0.
        d->electrode_misfit[e] = all > 0 ? static_cast<float>(std::sqrt(sums[e] / all)) : -1.0f;
        d->electrode_misfit[grid + e] = all > 0 ? static_cast<float>(sums[grid + e] / all) : -1.0f;
        d->electrode_current_misfit[e] = current > 0 ? static_cast<float>(std::sqrt(sums[2 * grid + e] / current)) : -1.0f;
        d->electrode_current_misfit[grid + e] = current > 0 ? static_cast<float>(sums[3 * grid + e] / current) : -1.0f;
    }
    Free_Array(&sums);
    Free_Array(&counts);
}

// Returns 1 when the whole file was read and 0 otherwise. The survey is reset and the earlier
// results are freed before the file is opened, so a failed read does not bring the old data back.
// With quiet set, the closing message is left out, but error boxes raised on the way still appear.
int Read_Inversion_File(int quiet, System_Info_Record* system, Inversion_Model* model, Survey_Data* survey,
                        const char* path, Window_Handle window)
{
    char text[1400];
    Reset_Survey_For_Results(survey);
    model->electrodes_move = 0;
    Free_Results_Display(model);
    auto finish = [quiet](int result) {
        if (!quiet) {
            if (result)
                Message_Box("Reading of file completed.\nClick OK to continue.", "Message",
                            BOX_OK | BOX_ICON_INFORMATION);
            else
                Message_Box("Error in reading of file with\ninversion results. Click OK to continue.", "Message",
                            BOX_OK | BOX_ICON_INFORMATION);
        }
        return result;
    };

    // These few pointers are tested in place of the full set of survey and model arrays, which the
    // caller must have allocated before the read.
    const bool arrays_ready = survey->app_res && survey->elec_pos && survey->c1_x && survey->ip_valid &&
                              survey->time_interval && model->block_corner_x && model->layer_depth &&
                              model->layer_blocks_x;
    if (!arrays_ready) {
        Message_Box("The display arrays have not been allocated.\nThe results file cannot be read.", "Error Message",
                    BOX_OK | BOX_ICON_EXCLAMATION);
        return finish(0);
    }
    Text_Buffer buffer;
    const int rc = Read_Text_File(path, &buffer, 1024, Results_Text_Minimum);
    // Result 1 means that the file could not be accessed and 3 that memory ran out. Any other
    // nonzero result falls to the size check below, together with files that are too short.
    if (rc == 1) {
        Error_Beep();
        std::snprintf(text, sizeof text, "Problem in accesing file\n%s.", path);
        Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return finish(0);
    }
    if (rc == 3) {
        Report_Allocation_Failure("the results file", static_cast<size_t>(Results_Text_Minimum));
        return finish(0);
    }
    if (rc != 0 || buffer.length < Results_Minimum_File_Bytes) {
        // -1 stands in for the length when the read itself failed, as the buffer's length then
        // means nothing.
        Tell_File_Size_Error(path, rc == 0 ? buffer.length : -1);
        survey->num_data = 0;
        return finish(0);
    }

    Section_Reader rd;
    // Points into buffer, which therefore has to outlive every use of rd and st.
    rd.text = buffer.bytes.data();
    rd.length = buffer.length;
    Start_Section_Reader(&rd, window, quiet ? 1 : 0, system, model);
    // The parsers get a pointer to this local copy, so a change they make through it does not
    // reach model->ohminv.
    uint32_t ohminv = model->ohminv;
    rd.ohminv = &ohminv;
    rd.ohminv_saved = ohminv;

    Results_Read_State st;
    st.rd = &rd;
    st.survey = survey;
    st.model = model;
    st.system = system;
    // Created without exceptions, so a lack of memory arrives as a null pointer and is reported
    // like the other failures.
    st.data = new (std::nothrow) Results_Display_Data();
    int result = 0;
    if (!st.data) {
        Report_Allocation_Failure("the results display record", sizeof(Results_Display_Data));
    } else {
        result = Read_All(&st);
        // The detailed box appears only when a problem was noted; it comes before the general
        // closing message from finish.
        if (!result && st.problem[0]) {
            std::snprintf(text, sizeof text, "The results file\n%s\ncannot be read.\n%s", path, st.problem);
            Message_Box(text, "File Format Error", BOX_OK | BOX_ICON_EXCLAMATION);
        }
    }
    Release_Read_State(&st);
    // Ownership is settled here: on success the record passes to the model, on failure it is freed
    // on the spot with whatever arrays it had received. The model therefore never points to a
    // partly read record.
    if (result) {
        model->results_display = st.data;
        // Lets code that holds only the model free the record through this pointer.
        model->release_results_display = Free_Results_Display;
        survey->data_loaded = 1;
    } else if (st.data) {
        Release_Results_Display_Data(st.data);
        delete st.data;
    }
    finish(result);
    // With tracing on, lists the measured value, calculated value and stored factor of the first
    // 20 data points at most.
    if (result && Trace_Log.enabled == 1) {
        const Results_Display_Data* d = model->results_display;
        Trace_Format(&Trace_Log, "Calculate_Noise_From_Misfits\n  i  rmz   rm geofac\n");
        for (int64_t i = 0; i < survey->num_data && i < 20; ++i)
            Trace_Format(&Trace_Log, "%4lld %9.4f %12.3f %12.3f\n", static_cast<long long>(i + 1),
                         static_cast<double>(survey->app_res[i]), static_cast<double>(d->calculated_values[i]),
                         static_cast<double>(survey->geofac[i]));
    }
    return result;
}
