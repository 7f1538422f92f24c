// The measured data as a Voxler XYZC point file (each datum at the mean
// position of its electrodes, at minus its pseudodepth, in metres) and the
// electrodes file that goes with it and with the Voxler model export.
#include <cmath>
#include <cstdio>
#include <string>

#include "export/export.h"
#include "export/export_work.h"
#include "platform/reporter.h"
#include "shell/file_names.h"
#include "shell/survey_data.h"
#include "shell/atomic_file.h"

namespace {

// Passed as a %s argument, so the heading formats need no escaped quotes.
const char* Q = "\"";

void Tell_Cannot_Create(const char* path)
{
    // Has room for a 1024-byte name plus the wording; snprintf cuts off a longer path instead of
    // overrunning.
    char text[1400];
    std::snprintf(text, sizeof text, "Cannot create the file\n%s.\nNo file was written.", path);
    Error_Beep();
    Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
}

// Calls row(x, y, z) with the position in metres of every electrode in use,
// in the order of the electrode numbers: the grid nodes, the borehole
// electrodes, the tops of the long electrodes and the point electrodes.
// Long and point electrodes stand at height 0 unless with_heights is 1.
template <class Row>
void Visit_Used_Electrodes(const Survey_Data* s, int with_heights, Row row)
{
    // Positions are stored in units of the electrode spacing; multiplying by unit gives metres,
    // and the origin is then added unscaled.
    const double unit = s->spxx, x0 = s->xmin, y0 = s->ymin;
    // An electrode counts as used when its entry is above zero; without the table none does, and
    // row is never called.
    auto used = [&](int64_t e) { return s->elec_used && s->elec_used[e] > 0; };
    // Runs through all four groups as the index into elec_used, so it must advance for unused
    // electrodes too, or later groups would read the wrong flags.
    int64_t e = 0;
    const int64_t grid = static_cast<int64_t>(s->ngridx) * s->ngridy;
    for (int64_t k = 0; k < grid; ++k, ++e)
        if (used(e) && s->elec_pos)
            // Grid-node heights are held relative to the mean height.
            row(s->elec_pos[k].x * unit + x0, s->elec_pos[k].y * unit + y0, (s->elec_pos[k].z + s->zaverage) * unit);
    // Numbers the borehole electrodes across all holes: with 3 in the first hole, the second hole
    // starts at b = 3.
    int64_t b = 0;
    for (int hole = 0; hole < s->num_boreholes && s->bore_nelec; ++hole)
        for (int k = 0; k < s->bore_nelec[hole]; ++k, ++b, ++e)
            if (used(e))
                row(s->bore_x[b] * unit + x0, s->bore_y[b] * unit + y0, s->bore_z[b] * unit);
    for (int k = 0; k < s->num_long && s->long_elec; ++k, ++e)
        if (used(e))
            row(s->long_elec[k].top_x * unit + x0, s->long_elec[k].top_y * unit + y0,
                with_heights ? s->long_elec[k].top_z * unit : 0.0);
    for (int k = 0; k < s->num_point_elecs && s->point_elec; ++k, ++e)
        if (used(e))
            row(s->point_elec[k].x * unit + x0, s->point_elec[k].y * unit + y0,
                with_heights ? s->point_elec[k].z * unit : 0.0);
}

}  // namespace

// The depth picks the form. Above 0.01 the file accompanies the data points: electrodes get colour
// 0 and two corner rows follow. Otherwise it accompanies the model, with colour 1000000 and no
// corner rows. Returns 0 on success.
int Write_Electrodes_File(const Survey_Data* s, const char* file_name, double depth)
{
    const bool data_form = depth > 0.01;
    const double colour = data_form ? 0.0 : 1000000.0;
    char name[1024];
    if (Replace_Last_Extension(name, sizeof name, file_name, data_form ? "_data_electrodes.dat" : "_electrodes.dat") !=
        0) {
        Tell_Cannot_Create(file_name);
        return 1;
    }
    FILE* f = Open_Output_File(name, "w");
    if (!f) {
        Tell_Cannot_Create(name);
        return 1;
    }
    const double unit = s->spxx, x0 = s->xmin, y0 = s->ymin;
    bool ok = std::fprintf(f, "%sX%s,%sY%s,%sZ%s,%sElectrode color%s\n", Q, Q, Q, Q, Q, Q, Q, Q) > 0;
    Visit_Used_Electrodes(s, 0, [&](double x, double y, double z) {
        // After a failed write the remaining electrodes are still visited, but nothing more is
        // printed.
        ok = ok && std::fprintf(f, "%12.4f %12.4f %12.4f  %.1f\n", x, y, z, colour) > 0;
    });
    // These two rows are not electrodes. They mark opposite corners of a box one spacing wider
    // than the grid, from height 0 down to -depth. With unit 2, x0 = 0 and a last grid position of
    // 10, x runs from -2 to 22.
    if (data_form) {
        const double xl = s->ngridx > 0 && s->xgrid ? s->xgrid[s->ngridx - 1] * unit + x0 : x0;
        const double yl = s->ngridy > 0 && s->ygrid ? s->ygrid[s->ngridy - 1] * unit + y0 : y0;
        ok = ok && std::fprintf(f, "%12.4f %12.4f %12.4f  %.1f\n", x0 - unit, y0 - unit, 0.0, 1000000.0) > 0;
        ok = ok && std::fprintf(f, "%12.4f %12.4f %12.4f  %.1f\n", xl + unit, yl + unit, -depth, 1000000.0) > 0;
    }
    return Finish_Export_File(f, ok, name);
}

int Write_Electrodes_Topo_File(const Survey_Data* s, const char* base_name)
{
    const std::string name = Replace_Last_Extension(base_name ? base_name : "", "_electrodes_topo.dat");
    FILE* f = Open_Output_File(name.c_str(), "w");
    if (!f) {
        Tell_Cannot_Create(name.c_str());
        return 1;
    }
    const double unit = s->spxx, x0 = s->xmin, y0 = s->ymin, colour = 1000000.0;
    // Start values reversed, so that the first ordinary height replaces both.
    double z_min = 100000.0, z_max = -100000.0;
    bool ok = std::fprintf(f, "%sX%s,%sY%s,%sZ%s,%sElectrode color%s\n", Q, Q, Q, Q, Q, Q, Q, Q) > 0;
    // The height range is gathered while the rows are written, which is why the corner rows can
    // only come after this call.
    Visit_Used_Electrodes(s, 1, [&](double x, double y, double z) {
        z_min = std::fmin(z_min, z);
        z_max = std::fmax(z_max, z);
        ok = ok && std::fprintf(f, "%12.4f %12.4f %12.4f  %.1f\n", x, y, z, colour) > 0;
    });
    // Two corners spanning the survey box, so that viewers scale to it.
    ok = ok && std::fprintf(f, "%12.4f %12.4f %12.4f  %.1f\n", x0 - unit, y0 - unit, z_min, colour) > 0;
    ok = ok && std::fprintf(f, "%12.4f %12.4f %12.4f  %.1f\n", s->xmax + unit, s->ymax + unit, z_max, colour) > 0;
    return Finish_Export_File(f, ok, name.c_str());
}

// Writes the same line rows times, each value repeated 4 times when rows is 4 and otherwise twice.
// It takes count - 1 values from *index on: with count 4, rows 2 and *index 10, both lines hold
// values 10, 11 and 12 twice each, and *index ends at 13, ready for the next call. With rows below
// 1 nothing is written and *index stays.
int Write_Repeated_Value_Rows(FILE* f, const float* values, int64_t count, int rows, int64_t* index)
{
    if (rows < 1)
        return 0;
    const int64_t start = *index;
    const int copies = rows == 4 ? 4 : 2;
    bool ok = true;
    for (int r = 0; r < rows && ok; ++r) {
        *index = start;
        for (int64_t k = 0; k + 1 < count && ok; ++k, ++*index) {
            const double v = values[*index];
            for (int c = 0; c < copies && ok; ++c)
                ok = std::fprintf(f, c + 1 < copies ? "%11.4e," : "%11.4e", v) > 0;
            // No comma after the last value, whose k is count - 2.
            if (k + 2 < count)
                ok = ok && std::fputc(',', f) != EOF;
        }
        ok = ok && std::fputc('\n', f) != EOF;
    }
    return ok ? 0 : 1;
}

// Any kind other than 0 or 1 means IP, where log_option has no effect. The kinds must stay in step
// with Voxler_Data_Value and the column headings.
int Voxler_Data_File_Name(char* out, size_t capacity, const char* data_file, int kind, int log_option)
{
    const char* ending = kind == 0   ? (log_option ? "_voxler_log10_app_res.dat" : "_voxler_app_res.dat")
                         : kind == 1 ? (log_option ? "_voxler_log10_app_cond.dat" : "_voxler_app_cond.dat")
                                     : "_voxler_app_ip.dat";
    return Replace_File_Extension(out, capacity, data_file, ending);
}

// Conductivity is the reciprocal: 50 gives 0.02, or about -1.699 as a logarithm. A resistivity of
// 0 gives 100 instead of a division by zero, and values that have no logarithm become -1. IP is
// scaled by 1000, so 0.005 is written as 5.
float Voxler_Data_Value(float app_res, float ip, int kind, int log_option)
{
    if (kind == 0)
        return log_option ? (app_res > 0 ? std::log10(app_res) : -1.0f) : app_res;
    if (kind == 1) {
        const float v = app_res == 0 ? 100.0f : 1.0f / app_res;
        return log_option ? (v > 0 ? std::log10(v) : -1.0f) : v;
    }
    return ip * 1000.0f;
}

int Write_Voxler_Data_File(const Survey_Data* s, int kind, int log_option, const char* file_name)
{
    FILE* f = Open_Output_File(file_name, "w");
    if (!f) {
        Tell_Cannot_Create(file_name);
        return 1;
    }
    // Used as a printf format below, so each heading must hold exactly two %s, one for each quote.
    const char* column = kind == 0   ? (log_option ? ",%sLog10 Apparent Resistivity%s" : ",%sApparent Resistivity%s")
                         : kind == 1 ? (log_option ? ",%sLog10 Apparent Conductivity%s" : ",%sApparent Conductivity%s")
                                     : ",%sApparent I.P.%s";
    bool ok = std::fprintf(f, "%sX%s,%sY%s,%sZ%s", Q, Q, Q, Q, Q, Q) > 0;
    ok = ok && std::fprintf(f, column, Q, Q) > 0 && std::fputs("\n", f) >= 0;
    const double unit = s->spxx;
    double deepest = 0;
    for (int64_t i = 0; i < s->num_data && ok && s->datum_records; ++i) {
        const Datum_Record& d = s->datum_records[i];
        // Pseudodepth is positive downwards and is negated when written: 0.5 at a spacing of 2 m
        // becomes z = -1.
        const double depth = unit * d.pseudodepth;
        deepest = std::fmax(deepest, depth);
        ok = std::fprintf(f, "%12.4f %12.4f %12.4f %13.5e\n", d.centre_x * unit + s->xmin, d.centre_y * unit + s->ymin,
                          -depth, static_cast<double>(Voxler_Data_Value(d.app_res, d.ip_value, kind, log_option))) > 0;
    }
    if (Finish_Export_File(f, ok, file_name) != 0)
        return 1;
    // Reached only once the data file is finished. The extra tenth puts the lower corner beneath
    // the deepest datum: 10 m gives -11. With no data the depth is 0, which selects the model
    // form.
    return Write_Electrodes_File(s, file_name, 1.1 * deepest);
}
