// The topography section of a survey data file, and the ground surface of the
// data set.
//
// Layout (after the data lines; optional): a label line whose first letter is
// T not followed by E (so the temperature label "Te..." is not taken), or
// whose second letter is T; the topography type; then either the grid form,
// ngridy rows of ngridx elevations (rows in increasing y, x fastest), or the
// unstructured list: "Topography in unstructured list", "Number of topography
// data points", n, "Topography data points (index,x,y,z)" and n records of
// index, x, y, elevation. Values in metres.
//
// Afterwards every surface elevation of the record (topo_grid, the point
// electrodes, the listed points, the finer grid) is held relative to
// zaverage, the mean elevation, in units of spxx.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "datafile/read_checks.h"
#include "datafile/read_report.h"
#include "datafile/topography_steps.h"
#include "platform/reporter.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

namespace {

// The first two characters decide, in either case: "Topography" and "STopo" pass, "Temperature"
// does not. Check_Topography_Data calls this on a peeked line, so a label refused here is still
// there for the next section.
int Is_Topography_Label(const char* t)
{
    // In ASCII a small letter lies 32 above its capital, so one comparison with letter + 32 covers
    // the other case; letter itself must be a capital.
    auto is = [](char c, char letter) { return c == letter || c == letter + 32; };
    // An empty label ends here, because t[1] would lie beyond the terminator.
    if (!t[0])
        return 0;
    // A leading T settles the answer alone; the second character is tested for T only when the
    // first is something else.
    if (is(t[0], 'T'))
        return !is(t[1], 'E');
    return is(t[1], 'T');
}

// Largest number of listed points: the electrode-position limit, within what
// the record holds.
int64_t Topography_Point_Limit(const Survey_Data* s, const Section_Reader* rd)
{
    // Without system settings the record's own capacity is the limit. With settings the smaller of
    // the two holds, but a capacity of 0 or less does not lower the limit.
    int64_t limit = rd->system ? rd->system->Max_Electrode_Positions : s->capacity.electrode_positions;
    if (s->capacity.electrode_positions > 0 && s->capacity.electrode_positions < limit)
        limit = s->capacity.electrode_positions;
    return limit;
}

// The unstructured list; 0 when its count is refused.
int Read_Topography_List(Survey_Data* s, Section_Reader* rd, Topography_Settings* ts, float* lo, float* hi)
{
    // File values are metres and stored values are multiples of spxx, so positions lose xmin or
    // ymin before the division: with spxx 2 and xmin 10, an x of 16 is stored as 3.
    const double sc = s->spxx;
    s->zaverage = 0;
    Take_Line(rd);  // "Topography in unstructured list"
    Take_Line(rd);  // "Number of topography data points"
    const int n = Next_Int(rd);
    s->num_topo_points = n;
    Report_Line(rd, "Topography in separate list with %d points.", n);
    // Fewer than three points are accepted only when the data set has point electrodes, and then
    // even an empty list passes. The upper limit applies in both cases, and must be tested before
    // the loop below writes to the topo arrays.
    const int64_t limit = Topography_Point_Limit(s, rd);
    // A negative count is refused like a count below 3.
    if ((n < 3 && s->num_point_elecs == 0) || n < 0 || n > limit) {
        char text[512], l2[128], l3[128];
        if (n > limit)
            Format_Text(text, sizeof text,
                        "Number of topography data points is %d.\nToo many. Maximum allowed is %lld.", n,
                        static_cast<long long>(limit));
        else
            Format_Text(text, sizeof text,
                        "Number of topography data points is %d.\nToo few topography data points.\nMinimum "
                        "required is 3.",
                        n);
        Tell_Finding(rd, 0, "Data Error", text, "Error in unstructured topography data points.",
                     Format_Text(l2, sizeof l2, "Number of topography data points is %d.", n),
                     Format_Text(l3, sizeof l3, "Its must be more than 2 and less than %lld.",
                                 static_cast<long long>(limit)));
        // The type and the count are cleared together, so that a refused list leaves no points
        // behind; topo_on_grid is still 0 from the caller.
        s->topo_type = 0;
        s->num_topo_points = 0;
        return 0;
    }
    Take_Line(rd);  // "Topography data points (index,x,y,z)"
    Report_In_Place(rd, "Reading topography in unstructured list");
    for (int i = 0; i < n; ++i) {
        // The index is read only to move the cursor past it. A point's place in the arrays comes
        // from its order in the list, so gaps or repeats in the numbering have no effect.
        Next_Float(rd);  // index
        s->topo_x[i] = (Next_Float(rd) - s->xmin) / sc;
        s->topo_y[i] = (Next_Float(rd) - s->ymin) / sc;
        // The elevation is tested in metres, before scaling. The -1 keeps a datum number out of
        // the message, and a refusal also sets num_data to 0 through Valid_Number.
        const double z = Next_Float(rd);
        if (!Valid_Number(s, rd, z, "elevation of a topography data point", -1)) {
            s->topo_type = 0;
            s->num_topo_points = 0;
            return 0;
        }
        s->topo_z[i] = z / sc;
    }
    Report_In_Place(rd, "Topography in unstructured list read");
    // Type 2 is kept because Check_Topography_Slopes applies its stricter limits to it; any other
    // type read from the file becomes 1.
    if (n >= 1) {
        s->topo_list_set = 1;
        if (s->topo_type != 2)
            s->topo_type = 1;
    }
    // This has to come before the loop below, which takes the mean and the extremes from topo_grid
    // rather than from the listed points. It may lengthen the list, which is why the count is put
    // back to n at the end.
    Interpolate_Listed_Topography(s, rd, ts, n);

    const int64_t G = static_cast<int64_t>(s->ngridx) * s->ngridy;
    double sum = 0;
    *lo = *hi = s->topo_grid[0];
    for (int64_t k = 0; k < G; ++k) {
        sum += s->topo_grid[k];
        *lo = std::fmin(*lo, s->topo_grid[k]);
        *hi = std::fmax(*hi, s->topo_grid[k]);
    }
    s->zaverage = static_cast<float>(sum / static_cast<double>(G));
    // The entry after the last node holds the mean, so topo_grid needs G + 1 places. The caller
    // later lowers only the first G entries, and this one keeps the mean itself.
    s->topo_grid[G] = s->zaverage;
    s->topo_on_grid = 1;
    *lo = static_cast<float>(*lo * sc);
    *hi = static_cast<float>(*hi * sc);
    if (Trace_Log.enabled == 1) {
        Trace_Format(&Trace_Log, "Topography at model grid points\n");
        for (int iy = 0; iy < s->ngridy; ++iy)
            for (int ix = 0; ix < s->ngridx; ++ix) {
                const int64_t k = static_cast<int64_t>(iy) * s->ngridx + ix;
                Trace_Format(&Trace_Log, "%4lld %10.2f %10.2f %10.2f\n", static_cast<long long>(k + 1),
                             s->xgrid[ix] * sc + s->xmin, s->ygrid[iy] * sc + s->ymin, s->topo_grid[k] * sc);
            }
    }
    // The finer grid is filled while elevations still include the mean; Check_Topography_Data
    // takes the mean off topo_nodes afterwards when the refined flag is 1.
    if (s->num_point_elecs > 0 && *ts->refine == 1)
        Fill_Finer_Topography_From_List(s, rd, ts);
    s->num_topo_points = n;  // points appended for the interpolation are not kept
    return 1;
}

// The grid form: one elevation per grid node, row by row; 0 when an
// elevation is refused.
int Read_Topography_Grid(Survey_Data* s, Section_Reader* rd, float* lo, float* hi)
{
    const double sc = s->spxx;
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "Topography as list\n");
    s->zaverage = 0;
    double sum = 0;
    for (int iy = 0; iy < s->ngridy; ++iy)
        for (int ix = 0; ix < s->ngridx; ++ix) {
            // x runs fastest: with ngridx 5, the node at iy 2 and ix 3 has index 13. The slope
            // checks index topo_grid in the same way.
            const int64_t m = static_cast<int64_t>(iy) * s->ngridx + ix;
            const float v = static_cast<float>(Next_Float(rd));
            // A refused elevation ends the read at once, with the type at 0 and topo_on_grid still
            // 0 from the caller.
            if (!Valid_Number(s, rd, v, "elevation of a topography data point", -1)) {
                s->topo_type = 0;
                return 0;
            }
            // The first node sets both extremes, since the caller's starting value of 0 would
            // otherwise be reported as the minimum of ground lying wholly above zero. Here lo and
            // hi are in metres from the start, while the list form scales them at its end.
            if (m == 0)
                *lo = *hi = v;
            *lo = std::fmin(*lo, v);
            *hi = std::fmax(*hi, v);
            s->topo_grid[m] = static_cast<float>(v / sc);
            sum += s->topo_grid[m];
            // The nodes become the listed points, at their true positions
            // (on a nonuniform grid the grid lines, not the column numbers).
            s->topo_x[m] = s->xgrid[ix];
            s->topo_y[m] = s->ygrid[iy];
            s->topo_z[m] = s->topo_grid[m];
            if (Trace_Log.enabled == 1)
                Trace_Format(&Trace_Log, "%4lld %10.2f %10.2f %10.2f\n", static_cast<long long>(m + 1),
                             s->topo_x[m] * sc + s->xmin, s->topo_y[m] * sc + s->ymin, s->topo_z[m] * sc);
        }
    const int64_t G = static_cast<int64_t>(s->ngridx) * s->ngridy;
    s->zaverage = static_cast<float>(sum / static_cast<double>(G));
    s->topo_grid[G] = s->zaverage;
    s->topo_on_grid = 1;
    // The count must cover every node, because the caller removes the mean from topo_z over
    // num_topo_points entries.
    s->num_topo_points = static_cast<int32_t>(G);
    return 1;
}

// Only tells the finding and leaves the topography in use. node and line count from 1, as the user
// sees them; unattended runs get the temporary message in place of the box.
void Tell_Slope_Warning(Survey_Data* s, Section_Reader* rd, int node, int line, char direction)
{
    char text[512], l1[128];
    Format_Text(text, sizeof text,
                "Possible error in topography data point %d on y-line %d.\nThe slope of the ground in the "
                "%c-direction is\ngreater than 60 degrees!",
                node, line, direction);
    Format_Text(l1, sizeof l1, "Possible error in topography data point %d on y-line %d.", node, line);
    if (rd->batch == 0)
        Message_Box(text, "Data Error?", BOX_OK | BOX_ICON_EXCLAMATION);
    else
        Tell_Temporary(rd, l1, "The slope of the ground is greater than 60 degrees!",
                       "Please check this topography data point.");
    (void)s;
}

// The slope checks of the grid elevations (model units, before zaverage is
// removed). 0 when the vertical step between two nodes reaches their distance
// along a sloping surface (the topography is then dropped).
int Check_Topography_Slopes(Survey_Data* s, Section_Reader* rd)
{
    const int nx = s->ngridx, ny = s->ngridy;
    const double sc = s->spxx;
    // For type 2 the node spacing is a distance along the slope, so step / spacing is the sine of
    // the slope and cannot reach 1. For other types the spacing is horizontal and the ratio is the
    // tangent, which has no upper bound; those are only warned about.
    const bool slope_grid = s->topo_type == 2;
    // The line comes first and the node second, while the error helper below takes node l before
    // line i; swapping them would read another node.
    auto z = [&](int line, int node) { return s->topo_grid[static_cast<int64_t>(line) * nx + node]; };
    // Tells the first pair that fails and drops the topography by setting the type to 0. Its 0 is
    // returned straight out of the check, so no further pairs are looked at. d and w arrive in
    // model units and are shown in metres.
    auto error = [&](char dir, int l, int i, int l2, int i2, double d, double w) {
        char text[1024], l1[128];
        const double x1 = s->xgrid[l] * sc + s->xmin, y1 = s->ygrid[i] * sc + s->ymin;
        const double x2 = s->xgrid[l2] * sc + s->xmin, y2 = s->ygrid[i2] * sc + s->ymin;
        if (dir == 'x')
            Format_Text(text, sizeof text,
                        "Error in x direction topography data points %d and %d on y-line %d.\nThe elevations of "
                        "the 2 points are %.3f and %.3f.\nThe vertical distance between the 2 points is %.3f.\n"
                        "This is greater than the surface distance between\nthe 2 topographical data points "
                        "which is %.3f.\n\nThe inversion of this data set will be carried out\nwithout the "
                        "topography.\n\nThe coordinates of the points are\n%.2f,%.2f and %.2f,%.2f\n",
                        l + 1, l + 2, i + 1, z(i, l) * sc, z(i2, l2) * sc, d * sc, w * sc, x1, y1, x2, y2);
        else
            Format_Text(text, sizeof text,
                        "Error in y direction topography data point %d on y-lines %d and %d.\nThe elevations "
                        "of the 2 points are %.3f and %.3f.\nThe vertical distance between the 2 points is "
                        "%.3f.\nThis is greater than the surface distance between\nthe 2 topographical data "
                        "points which is %.3f.\n\nThe inversion of this data set will be carried\nout without "
                        "the topography.\n\nThe coordinates of the points are\n%.2f,%.2f and %.2f,%.2f\n",
                        l + 1, i + 1, i + 2, z(i, l) * sc, z(i2, l2) * sc, d * sc, w * sc, x1, y1, x2, y2);
        Tell_Finding(rd, 0, "Data Error", text,
                     Format_Text(l1, sizeof l1, "Error in topography data point %d on y-line %d.", l + 1, i + 1),
                     "The vertical distance is greater than the surface",
                     "distance from the previous topographical data point.");
        s->topo_type = 0;
        return 0;
    };
    // One warning is given per direction, however many steep steps there are; the flag is reset
    // before the y pass.
    bool warned = false;
    for (int i = 0; i < ny; ++i)
        for (int l = 0; l + 1 < nx; ++l) {
            const double step = std::fabs(z(i, l) - z(i, l + 1));
            // Nodes are one unit apart in x unless grid_type is 1, where the step is divided by
            // the true spacing. A step of 1.8 over a spacing of 2 gives 0.9: for type 2 that is a
            // warning but no error, for other types neither.
            double d = step, w = 1.0;
            if (s->grid_type == 1) {
                w = std::fabs(s->xgrid[l + 1] - s->xgrid[l]);
                if (w > 0)
                    d /= w;
            }
            // A step that is no number counts as too steep.
            if (slope_grid && !(d < 1.0))
                return error('x', l, i, l + 1, i, step, w);
            // The limits lie just above the sine (0.866) and the tangent (1.732) of 60 degrees.
            // The negated form makes a step that is no number count as steep.
            const bool steep = slope_grid ? !(d <= 0.867) : !(d <= 1.74);
            if (steep && !warned) {
                warned = true;
                Tell_Slope_Warning(s, rd, l + 1, i + 1, 'x');
            }
        }
    warned = false;
    for (int i = 0; i + 1 < ny; ++i)
        for (int l = 0; l < nx; ++l) {
            // In this pass d stays a length and the limits are multiplied by the spacing instead,
            // which is spy when grid_type is not 1.
            const double d = std::fabs(z(i, l) - z(i + 1, l));
            const double w = s->grid_type == 1 ? std::fabs(s->ygrid[i + 1] - s->ygrid[i]) : s->spy;
            if (slope_grid && !(d < w))
                return error('y', l, i, l, i + 1, d, w);
            const bool steep = slope_grid ? !(d <= 0.867 * w) : !(d <= 1.74 * w);
            if (steep && !warned) {
                warned = true;
                Tell_Slope_Warning(s, rd, l + 1, i + 1, 'y');
            }
        }
    return 1;
}

}  // namespace

// Sets the ground surface from one of three sources: the trapezoidal grid, the labelled section,
// or the elevations of the point electrodes when no label is found. The result is 0 only when the
// list or grid form is refused; a missing section is no error.
int Check_Topography_Data(Survey_Data* s, Section_Reader* rd)
{
    // Without a model a local one supplies the settings, so the pointers in ts are valid
    // throughout; whatever is written through them is then lost on return.
    Inversion_Model* model = rd->model;
    Inversion_Model defaults;
    if (!model)
        model = &defaults;
    Topography_Settings ts{&model->topo_estimate_method, &model->refine_topography, &model->topo_refined,
                           &model->topo_refine_factor};
    const int64_t G = static_cast<int64_t>(s->ngridx) * s->ngridy;
    int result = 1;
    Report_In_Place(rd, "Checking topography data section");
    s->topo_type = 0;
    s->topo_on_grid = 0;
    s->topo_from_points = 0;
    *ts.refined = 0;
    Peek_Line(rd);

    // This test comes before the label test, so a grid of type 2 goes to its own reader whatever
    // the next line holds.
    if (s->grid_type == 2) {
        Trapezoidal_Grid_Topography(s, rd, &ts);
    } else if (!Is_Topography_Label(rd->label)) {
        // The loop runs to G inclusive to clear the entry for the mean as well.
        for (int64_t k = 0; k <= G; ++k)
            s->topo_grid[k] = 0;
        if (s->num_point_elecs >= 1) {
            double sum = 0;
            float lo = static_cast<float>(s->point_elec[0].z), hi = lo;
            bool any = false;
            for (int j = 0; j < s->num_point_elecs; ++j) {
                const float z = static_cast<float>(s->point_elec[j].z);
                sum += z;
                lo = std::fmin(lo, z);
                hi = std::fmax(hi, z);
                // Electrodes that all lie at zero carry no topography, so the flat surface set
                // above stays and no estimate is made.
                any = any || z != 0;
            }
            if (any) {
                // The mean is taken off the electrodes before the estimate is called, but lo and
                // hi still include it: elevations 4, 6 and 8 become -2, 0 and 2, with lo 4 and hi
                // 8.
                s->zaverage = static_cast<float>(sum / s->num_point_elecs);
                for (int j = 0; j < s->num_point_elecs; ++j)
                    s->point_elec[j].z -= s->zaverage;
                Estimate_Topography_From_Point_Electrodes(s, rd, &ts, lo, hi);
            }
        }
    } else {
        Take_Line(rd);
        s->topo_type = Next_Int(rd);
        // Long or point electrodes override the type in the file, so the stricter type 2 slope
        // limits are not applied to such data sets.
        if (s->num_long >= 1 || s->num_point_elecs >= 1)
            s->topo_type = 1;
        Peek_Line(rd);
        // A T among the first two characters marks the heading of the list form; a row of
        // elevations starts with figures and is left unconsumed for the grid reader.
        const bool list = Letter_Among(rd->label, 0, 1, 'T');
        float lo = 0, hi = 0;
        if (list)
            result = Read_Topography_List(s, rd, &ts, &lo, &hi);
        else
            result = Read_Topography_Grid(s, rd, &lo, &hi);
        if (result) {
            // This must precede the removal of the mean, since its messages show the elevations as
            // given in the file. Its result is not passed on: a slope error sets the type to 0 and
            // the read continues without topography.
            Check_Topography_Slopes(s, rd);
            Report_Line(rd,
                        "Rectangular grid topography with average height %.2f, minimum height %.2f and maximum "
                        "height %.2f.",
                        s->zaverage * s->spxx, lo, hi);
            // The same mean comes off every set of elevations so that they keep a common zero.
            // Nodes at 50 and 52 have mean 51 and become -1 and 1; with spxx 2 the report above
            // gives the mean as 102 metres.
            const float za = s->zaverage;
            for (int64_t k = 0; k < G; ++k)
                s->topo_grid[k] -= za;
            for (int j = 0; j < s->num_point_elecs; ++j)
                s->point_elec[j].z -= za;
            for (int64_t k = 0; k < s->num_topo_points; ++k)
                s->topo_z[k] -= za;
            if (*ts.refined == 1) {
                const int64_t fine = Finer_Topography_Size(s, *ts.factor);
                for (int64_t k = 0; k < fine; ++k)
                    s->topo_nodes[k] -= za;
            }
        }
    }
    Report_Line(rd, "Checking topography completed");
    s->zaverage_saved = s->zaverage;
    return result;
}
