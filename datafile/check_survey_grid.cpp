// Check_Survey_Grid: settles the survey grid of a data set just read and turns
// every position of the record into model units.
//
// Up to here positions are survey coordinates as written in the file (metres).
// From here on every horizontal position is (v - origin) / spxx, with xmin and
// ymin as the origin, y divided by spxx too; depths, elevations and lengths are
// divided by spxx. The far electrodes that two- and three-electrode data lack
// are placed 20 survey spans away, and the borehole survey flags are set.
#include <cmath>
#include <cstdio>

#include "datafile/electrode_shift_scales.h"
#include "datafile/read_checks.h"
#include "datafile/read_report.h"
#include "platform/reporter.h"
#include "shell/numeric.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// Allowance of the point-electrode limits (model or survey units as compared).
constexpr double LIMIT_ALLOWANCE = 0.00001;

// Zeroing num_data leaves the record without readings, so a caller that looks only at the record
// finds no data. The 0 returned is passed straight up by each check to Check_Survey_Grid's caller.
int Fail(Survey_Data* s)
{
    s->num_data = 0;
    return 0;
}

// Interactive box only; unattended reads fail silently here.
int Fail_With_Box(Survey_Data* s, Section_Reader* rd, const char* title, const char* text)
{
    if (rd->batch == 0)
        Message_Box(text, title, BOX_OK | BOX_ICON_EXCLAMATION);
    return Fail(s);
}

// Grid positions that a span (in electrode spacings) covers: its rounded
// length and one. A span that is not a finite number, or too long for a
// position count, gives INT32_MAX, more than any grid holds.
int Positions_Over_Span(double span)
{
    // This test comes before the rounding because the span is a quotient: a spacing of 0 gives
    // infinity, or not-a-number when the length is 0 too, and neither can be turned into an int.
    if (!std::isfinite(span))
        return INT32_MAX;
    const int rounded = Round_To_Int(static_cast<float>(span));
    // Adding one to INT32_MAX would overflow, so that value is passed on as it is. A span of 47
    // spacings gives 48 positions.
    return rounded < INT32_MAX ? rounded + 1 : INT32_MAX;
}

// Fills the records row by row, x running fastest, from the grid lines as they stand. It has to be
// called again whenever a line moves, and it sets every z to 0, so it does not suit a grid that
// carries its own elevations.
void Set_Grid_Records(Survey_Data* s)
{
    // The index is widened to 64 bits before the multiplication, so that a large grid cannot
    // overflow an int.
    for (int iy = 0; iy < s->ngridy; ++iy)
        for (int ix = 0; ix < s->ngridx; ++ix) {
            Electrode_Position_Record* e = &s->elec_pos[static_cast<int64_t>(iy) * s->ngridx + ix];
            e->x = s->xgrid[ix];
            e->y = s->ygrid[iy];
            e->z = 0;
        }
}

// Builds the lines from the spacings spx and spy, then checks that the survey length fits the
// stated grid size. Only a grid that is too small is refused; spare lines are accepted. The origin
// xmin, ymin is left in survey units, as the later checks subtract it.
int Settle_Normal_Grid(Survey_Data* s, Section_Reader* rd, double* extent)
{
    char text[512];
    for (int i = 0; i < s->ngridx; ++i)
        s->xgrid[i] = i * s->spx;
    for (int j = 0; j < s->ngridy; ++j)
        s->ygrid[j] = j * s->spy;
    // With xmin 0, xmax 94 and a spacing of 2 the span is 47, so 48 positions are needed and an
    // ngridx of 47 is refused.
    const int need_x = Positions_Over_Span(std::fabs(s->xmax - s->xmin) / s->spxx);
    if (need_x > s->ngridx)
        return Fail_With_Box(s, rd, "Data Error",
                             Format_Text(text, sizeof text,
                                         "There appears to be an error in the survey\ngrid size in the "
                                         "x-direction.\nThe data file has a grid size value of %d\nbut "
                                         "there seems to be actually %d\nelectrode positions.\nPlease "
                                         "correct your data file.",
                                         s->ngridx, need_x));
    // The y count uses the y spacing spyy, although y positions are later divided by spxx like the
    // x positions.
    const int need_y = Positions_Over_Span(std::fabs(s->ymax - s->ymin) / s->spyy);
    if (need_y > s->ngridy)
        return Fail_With_Box(s, rd, "Data Error",
                             Format_Text(text, sizeof text,
                                         "There appears to be an error in the survey\ngrid size in the "
                                         "y-direction.\nThe data file has a grid size value of %d\nbut "
                                         "there seems to be actually %d\nelectrode positions.\nPlease "
                                         "correct your data file.",
                                         s->ngridy, need_y));
    // The last lines are read by index, so the grid needs at least one line in each direction.
    s->xgrid_last = static_cast<float>(s->xgrid[s->ngridx - 1]);
    s->ygrid_last = static_cast<float>(s->ygrid[s->ngridy - 1]);
    // From here on xmax and ymax of a normal grid are in model units.
    s->xmax = s->xgrid_last;
    // The maxima may be overwritten only after both span checks, which need them in survey units.
    s->ymax = s->ygrid_last;
    Set_Grid_Records(s);
    // The y side is brought to x spacings before the diagonal is taken. A grid of 30 by 40 lines
    // with equal spacings gives an extent of 50.
    const double ny = s->ngridy * s->spyy / s->spxx;
    *extent = std::sqrt(static_cast<double>(s->ngridx) * s->ngridx + ny * ny);
    return 1;
}

// Takes lines given in survey units, widens the survey limits to enclose them and then converts
// the lines in place. The limits themselves stay in survey units, unlike the maxima of a normal
// grid.
void Settle_Nonuniform_Grid(Survey_Data* s, double* extent)
{
    const double sc = s->spxx;
    // Only the first and last lines are looked at, so the lines must be in ascending order. The
    // limits have to be final before the loops below, because xmin and ymin become the origin of
    // every later conversion.
    if (s->xgrid[0] < s->xmin) s->xmin = s->xgrid[0];
    if (s->ygrid[0] < s->ymin) s->ymin = s->ygrid[0];
    if (s->xgrid[s->ngridx - 1] > s->xmax) s->xmax = s->xgrid[s->ngridx - 1];
    if (s->ygrid[s->ngridy - 1] > s->ymax) s->ymax = s->ygrid[s->ngridy - 1];
    // The first line need not become 0: with xmin 0, a first line at 10 and a spacing of 5 it
    // becomes 2.
    for (int i = 0; i < s->ngridx; ++i)
        s->xgrid[i] = (s->xgrid[i] - s->xmin) / sc;
    for (int j = 0; j < s->ngridy; ++j)
        s->ygrid[j] = (s->ygrid[j] - s->ymin) / sc;
    s->xgrid_last = static_cast<float>(s->xgrid[s->ngridx - 1]);
    s->ygrid_last = static_cast<float>(s->ygrid[s->ngridy - 1]);
    Set_Grid_Records(s);
    // The extent runs from first to last line, not from the origin, so an offset of the first line
    // does not count.
    const double dx = s->xgrid[s->ngridx - 1] - s->xgrid[0];
    const double dy = s->ygrid[s->ngridy - 1] - s->ygrid[0];
    *extent = std::sqrt(dx * dx + dy * dy);
}

// Here the position records are the input and the grid lines are derived from them, the reverse of
// the other two grid types. Elevations are therefore kept and scaled rather than set to 0.
void Settle_Trapezoidal_Grid(Survey_Data* s, double* extent)
{
    const double sc = s->spxx;
    const int64_t G = static_cast<int64_t>(s->ngridx) * s->ngridy;
    // The limits need a pass of their own, since a node converted before the smallest x and y are
    // known would be measured from a different origin than the rest.
    for (int64_t k = 0; k < G; ++k) {
        const Electrode_Position_Record& e = s->elec_pos[k];
        if (e.x < s->xmin) s->xmin = e.x;
        if (e.x > s->xmax) s->xmax = e.x;
        if (e.y < s->ymin) s->ymin = e.y;
        if (e.y > s->ymax) s->ymax = e.y;
    }
    double lo_x = 0, hi_x = 0, lo_y = 0, hi_y = 0;
    for (int64_t k = 0; k < G; ++k) {
        Electrode_Position_Record* e = &s->elec_pos[k];
        e->x = (e->x - s->xmin) / sc;
        e->y = (e->y - s->ymin) / sc;
        e->z /= sc;
        // The shift bounds are converted only for shift type 1; for other types these fields keep
        // their values.
        if (s->elec_shift_type == 1) {
            // The bounds are positions (x, y) and elevations (z), like the record.
            e->x_shift_min = (e->x_shift_min - s->xmin) / sc;
            e->x_shift_max = (e->x_shift_max - s->xmin) / sc;
            e->y_shift_min = (e->y_shift_min - s->ymin) / sc;
            e->y_shift_max = (e->y_shift_max - s->ymin) / sc;
            e->z_shift_min /= sc;
            e->z_shift_max /= sc;
        }
        // The first node seeds the limits, so that the starting zeros do not count as a position.
        if (k == 0) {
            lo_x = hi_x = e->x;
            lo_y = hi_y = e->y;
        }
        lo_x = std::fmin(lo_x, e->x);
        hi_x = std::fmax(hi_x, e->x);
        lo_y = std::fmin(lo_y, e->y);
        hi_y = std::fmax(hi_y, e->y);
    }
    s->xgrid_last = static_cast<float>(std::fmax(0.0, hi_x));
    s->ygrid_last = static_cast<float>(std::fmax(0.0, hi_y));
    // The x lines come from the first row and the y lines from the first column. Other rows and
    // columns may lie elsewhere, so the exact node positions are those in elec_pos.
    for (int ix = 0; ix < s->ngridx; ++ix)
        s->xgrid[ix] = s->elec_pos[ix].x;
    for (int iy = 0; iy < s->ngridy; ++iy)
        s->ygrid[iy] = s->elec_pos[static_cast<int64_t>(iy) * s->ngridx].y;
    *extent = std::sqrt((hi_x - lo_x) * (hi_x - lo_x) + (hi_y - lo_y) * (hi_y - lo_y));
    // Called after the loop, so that the positions and shift bounds in the record are already in
    // model units.
    Set_Electrode_Shift_Scales(s);
}

// Compares the tank walls with the grid while the walls are still in survey units, then converts
// them and derives their distances from the grid. It needs xgrid_last and ygrid_last, so the grid
// must be settled first.
int Check_Tank_Walls(Survey_Data* s, Section_Reader* rd)
{
    const double m = s->grid_type == 0 ? s->spxx : 1.0;
    // A wall may coincide with the edge of the grid. A wall that is not a number fails its
    // comparison and so counts as not enclosing the grid.
    const bool inside = s->tank_xmin <= m * s->xmin && m * s->xmax <= s->tank_xmax &&
                        s->tank_ymin <= m * s->ymin && m * s->ymax <= s->tank_ymax;
    // The text is formed in the record's own buffer, so it is still there after the read has
    // failed.
    char* text = s->message_text;
    const int size = 512;
    if (!inside) {
        Error_Beep();
        // Only the first condition that holds gives the message. The negated comparisons are also
        // true for a wall that is not a number, which a plain greater-than test would let through.
        if (s->tank_xmin > 0)
            Format_Text(text, size, "Error in tank left x boundary %.3f", s->tank_xmin);
        else if (!(m * s->xmax <= s->tank_xmax))
            Format_Text(text, size,
                        "Error in tank right x boundary %.4f\nMaximum x model grid position is %.4f.\nThe "
                        "tank boundary must be beyond the largest x model grid position.",
                        s->tank_xmax, m * s->xmax);
        else if (s->tank_ymin > 0)
            Format_Text(text, size, "Error in tank lower y boundary %.3f", s->tank_ymin);
        else if (!(m * s->ymax <= s->tank_ymax))
            Format_Text(text, size,
                        "Error in tank upper y boundary %.3f\nMaximum y grid position is %.3f.\nThe tank "
                        "boundary must be beyond the largest y model grid position.",
                        s->tank_ymax, m * s->ymax);
        else  // a wall left of or below a grid whose origin is not 0, or a wall that is no number
            Format_Text(text, size,
                        "Error in tank boundaries %.3f, %.3f, %.3f and %.3f.\nThe tank boundaries must "
                        "enclose the survey grid.",
                        s->tank_xmin, s->tank_xmax, s->tank_ymin, s->tank_ymax);
        if (rd->batch == 0)
            Message_Box(text, "File format error", BOX_OK | BOX_ICON_EXCLAMATION);
        else
            Report_Line(rd, "%s", text);
        return Fail(s);
    }
    // A trapezoidal grid is refused even when the walls enclose it. The test comes second, so
    // walls that are wrong as well are reported first.
    if (s->grid_type == 2) {
        if (rd->batch == 0)
            Message_Box("Tank boundary option cannot be\nused with trapezoidal grid format!\nUse the format "
                        "with arbitrary\nelectrode positions if necessary.",
                        "File format error", BOX_OK | BOX_ICON_EXCLAMATION);
        else
            Report_Line(rd, "Tank boundary option cannot be used with trapezoidal grid format!");
        return Fail(s);
    }
    const double sc = s->spxx;
    // The origin is subtracted from the four side walls, while tank_zmax is only scaled.
    s->tank_xmin = (s->tank_xmin - s->xmin) / sc;
    s->tank_xmax = (s->tank_xmax - s->xmin) / sc;
    s->tank_ymin = (s->tank_ymin - s->ymin) / sc;
    s->tank_ymax = (s->tank_ymax - s->ymin) / sc;
    s->tank_zmax /= sc;
    // In model units the origin is 0, so the size of the lower wall coordinate is its distance
    // from the origin. With xmin 0, a wall at -2 and a spacing of 0.5 the wall becomes -4 and the
    // distance 4.
    s->tank_dist_xmin = std::fabs(s->tank_xmin);
    // The upper distances are taken from the last grid position and not from xmax, which may still
    // be in survey units here.
    s->tank_dist_xmax = s->tank_xmax - s->xgrid_last;
    s->tank_dist_ymin = std::fabs(s->tank_ymin);
    s->tank_dist_ymax = s->tank_ymax - s->ygrid_last;
    return 1;
}

// Checks and converts the electrodes one at a time. A failure part way leaves the earlier ones
// converted, but the data set is then given up through Fail.
int Check_Long_Electrodes(Survey_Data* s, Section_Reader* rd)
{
    const double sc = s->spxx;
    char text[512];
    for (int i = 0; i < s->num_long; ++i) {
        Long_Electrode_Record* e = &s->long_elec[i];
        // Only the top of an electrode is checked, and not on a trapezoidal grid; the bottom is
        // converted without a range check.
        if (s->grid_type != 2) {
            if (!(e->top_x >= s->xmin && e->top_x <= s->xmax))
                return Fail_With_Box(s, rd, "Data Error",
                                     Format_Text(text, sizeof text,
                                                 "There is an error in x-position of long electrode number "
                                                 "%d\nwith a value of %.2f as it falls outside the survey grid.",
                                                 i + 1, e->top_x));
            if (!(e->top_y >= s->ymin && e->top_y <= s->ymax))
                return Fail_With_Box(s, rd, "Data Error",
                                     Format_Text(text, sizeof text,
                                                 "There is an error in y-position of long electrode number "
                                                 "%d\nwith a value of %.2f as it falls outside the survey grid.",
                                                 i + 1, e->top_y));
        }
        e->top_x = (e->top_x - s->xmin) / sc;
        e->top_y = (e->top_y - s->ymin) / sc;
        e->top_z /= sc;
        e->bottom_x = (e->bottom_x - s->xmin) / sc;
        e->bottom_y = (e->bottom_y - s->ymin) / sc;
        e->bottom_z /= sc;
        // An area scales with the square of the spacing: 0.5 with a spacing of 2 becomes 0.125.
        e->area /= sc * sc;
    }
    const float fs = static_cast<float>(sc);
    // The length and distance limits are lengths, so no origin is subtracted. They are scaled even
    // when there are no long electrodes.
    s->long_length_max /= fs;
    s->long_length_min /= fs;
    s->long_distance_max /= fs;
    s->long_distance_min /= fs;
    return 1;
}

// Finds the box around the electrodes in survey units, moves the outer grid lines if the box does
// not fit, and converts the electrodes last. With no point electrodes it returns early and leaves
// the box and the distance limits untouched.
int Check_Point_Electrodes(Survey_Data* s, Section_Reader* rd)
{
    const double sc = s->spxx;
    const int n = s->num_point_elecs;
    if (n < 1)
        return 1;
    char text[1024];
    double bx0 = s->point_elec[0].x, bx1 = bx0, by0 = s->point_elec[0].y, by1 = by0;
    double bd0 = s->point_elec[0].depth, bd1 = bd0;
    for (int i = 1; i < n; ++i) {
        const Point_Electrode_Record& p = s->point_elec[i];
        bx0 = std::fmin(bx0, p.x);
        bx1 = std::fmax(bx1, p.x);
        by0 = std::fmin(by0, p.y);
        by1 = std::fmax(by1, p.y);
        bd0 = std::fmin(bd0, p.depth);
        bd1 = std::fmax(bd1, p.depth);
    }
    // Without subsurface electrodes the depth range is stored as 0, whatever the depth fields
    // hold.
    if (s->sub_point_elecs <= 0)
        bd0 = bd1 = 0;
    // The box is stored before the electrodes are converted, so these six fields are in survey
    // units.
    s->point_box_xmin = static_cast<float>(bx0);
    s->point_box_xmax = static_cast<float>(bx1);
    s->point_box_ymin = static_cast<float>(by0);
    s->point_box_ymax = static_cast<float>(by1);
    s->point_box_depth_min = static_cast<float>(bd0);
    s->point_box_depth_max = static_cast<float>(bd1);

    if (s->grid_type != 2) {
        const int lx = s->ngridx - 1, ly = s->ngridy - 1;
        // The outer lines are already in model units and are turned back for comparison with the
        // electrodes. A line at 10 with a spacing of 2 and an origin of 5 gives 25.
        const double gx0 = s->xgrid[0] * sc + s->xmin, gx1 = s->xgrid[lx] * sc + s->xmin;
        const double gy0 = s->ygrid[0] * sc + s->ymin, gy1 = s->ygrid[ly] * sc + s->ymin;
        // The allowance keeps the rounding of this conversion there and back from making an
        // electrode on the edge look as if it lay outside.
        const bool inside = gx0 - bx0 <= LIMIT_ALLOWANCE && bx1 - gx1 <= LIMIT_ALLOWANCE &&
                            gy0 - by0 <= LIMIT_ALLOWANCE && by1 - gy1 <= LIMIT_ALLOWANCE;
        if (!inside) {
            // An unattended read goes on without a box; it shows a passing message only if system
            // settings are present and ask for messages.
            if (rd->batch == 0)
                Message_Box(Format_Text(text, sizeof text,
                                        "Minimum and maximum x-locations for point electrodes\nare %.2f and "
                                        "%.2f.\nMinimum and maximum y-locations for point electrodes\nare "
                                        "%.2f and %.2f.\nThe model grid x limits are %.2f and %.2f.\nThe "
                                        "model grid y limits are %.2f and %.2f.\nOne or more of the point "
                                        "electrodes fall outside the model grid.\nThe program will now "
                                        "adjust the model grid!",
                                        bx0, bx1, by0, by1, gx0, gx1, gy0, gy1),
                            "Point Electrodes Model Grid Error", BOX_OK | BOX_ICON_EXCLAMATION);
            else if (rd->system && rd->system->Show_Messages_Flag == 1)
                Tell_Temporary(rd, "Some point electrodes outside model grid.",
                               "Program will adjust the Model grid to", "cover all the point electrodes!");
            // All four outer lines are placed a tenth of a spacing beyond the box. With bx1 at 21,
            // an origin of 0 and a spacing of 2 the last x line goes to 10.6.
            s->xgrid[0] = (bx0 - s->xmin) / sc - 0.1;
            s->xgrid[lx] = (bx1 - s->xmin) / sc + 0.1;
            s->ygrid[0] = (by0 - s->ymin) / sc - 0.1;
            s->ygrid[ly] = (by1 - s->ymin) / sc + 0.1;
            // The grid records follow their lines.
            Set_Grid_Records(s);
        }
    }
    // Each electrode is tested before its own conversion, as its coordinates no longer mean the
    // same afterwards.
    for (int i = 0; i < n; ++i) {
        Point_Electrode_Record* p = &s->point_elec[i];
        if (s->grid_type != 2) {
            if (!(s->xmin - p->x <= LIMIT_ALLOWANCE && p->x - s->xmax <= LIMIT_ALLOWANCE))
                return Fail_With_Box(s, rd, "Point Electrodes Data Error",
                                     Format_Text(text, sizeof text,
                                                 "There is an error in x-position of point electrode number "
                                                 "%d\nwith a value of %.2f as it falls outside the survey grid.",
                                                 i + 1, p->x));
            if (!(s->ymin - p->y <= LIMIT_ALLOWANCE && p->y - s->ymax <= LIMIT_ALLOWANCE))
                return Fail_With_Box(s, rd, "Point Electrodes Data Error",
                                     Format_Text(text, sizeof text,
                                                 "There is an error in y-position of point electrode number "
                                                 "%d\nwith a value of %.2f as it falls outside the survey grid.",
                                                 i + 1, p->y));
        }
        p->x = (p->x - s->xmin) / sc;
        p->y = (p->y - s->ymin) / sc;
        p->z /= sc;
        p->depth /= sc;
    }
    const float fs = static_cast<float>(sc);
    s->point_distance_max /= fs;
    s->point_distance_min /= fs;
    s->point_vertical_min /= fs;
    s->subsurface_depth_max /= fs;
    s->subsurface_depth_min /= fs;
    return 1;
}

// Converts the electrodes of each reading and places those that the reading lacks. It must run
// once only, since a second pass would subtract the origin and divide again.
void Convert_Data_Positions(Survey_Data* s)
{
    const double sc = s->spxx;
    const int64_t N = s->num_data;
    // The z fields of the readings are scaled only when there are boreholes or subsurface
    // electrodes; otherwise they are left alone.
    const bool with_z = s->num_boreholes > 0 || s->sub_point_elecs > 0;
    // The spans are taken once, from the values the four fields hold now (on
    // a normal grid xmax and ymax are already in model units).
    const double span_x = 20.0 * (s->xmax - s->xmin);
    const double span_y = 20.0 * (s->ymax - s->ymin);
    // The far C2 goes beyond the upper corner and the far P2 beyond the lower one, so they lie on
    // opposite sides. On a non-uniform grid with x from 0 to 50 and a spacing of 5 the span is
    // 1000, which puts C2 at x 210 and P2 at x -200.
    const double far_c2_x = (s->xmax + span_x - s->xmin) / sc, far_c2_y = (s->ymax + span_y - s->ymin) / sc;
    const double far_p2_x = (s->xmin - span_x - s->xmin) / sc, far_p2_y = (s->ymin - span_y - s->ymin) / sc;
    for (int64_t i = 0; i < N; ++i) {
        const int n = s->data_nelec[i];
        s->c1_x[i] = (s->c1_x[i] - s->xmin) / sc;
        s->c1_y[i] = (s->c1_y[i] - s->ymin) / sc;
        if (s->array_type == 5 || s->array_type == 8 || n == 4) {
            s->c2_x[i] = (s->c2_x[i] - s->xmin) / sc;
            s->c2_y[i] = (s->c2_y[i] - s->ymin) / sc;
        }
        s->p1_x[i] = (s->p1_x[i] - s->xmin) / sc;
        s->p1_y[i] = (s->p1_y[i] - s->ymin) / sc;
        if (s->array_type == 5 || s->array_type == 6 || n > 2) {
            s->p2_x[i] = (s->p2_x[i] - s->xmin) / sc;
            s->p2_y[i] = (s->p2_y[i] - s->ymin) / sc;
        }
        if (with_z) {
            s->c1_z[i] /= sc;
            s->p1_z[i] /= sc;
            s->c2_z[i] /= sc;
            s->p2_z[i] /= sc;
        }
        // The far positions are already in model units, so they are written after the conversions
        // above; they also replace a C2 that the array type caused to be converted.
        if (n <= 3) {
            s->c2_x[i] = far_c2_x;
            s->c2_y[i] = far_c2_y;
        }
        // A reading with three electrodes has a P2 of its own, so only two-electrode readings get
        // the far one.
        if (n == 2) {
            s->p2_x[i] = far_p2_x;
            s->p2_y[i] = far_p2_y;
        }
    }
}

// Works on depths that are already converted, so it must follow the scaling of bore_z and of the
// readings' z values.
int Set_Borehole_Survey_Values(Survey_Data* s, Section_Reader* rd)
{
    // Without boreholes the survey counts as using surface electrodes and as not deep; the depth
    // and spacing fields are not set.
    if (s->num_boreholes <= 0) {
        s->bore_surface_elecs_used = 1;
        s->deep_borehole_survey = 0;
        return 1;
    }
    // One electrode at a z of exactly 0 is enough, and the search stops there. C2 and P2 are
    // looked at only in readings that have them, so an unused field holding 0 does not count.
    int used = 0;
    for (int64_t i = 0; i < s->num_data && !used; ++i) {
        const int n = s->data_nelec[i];
        used = s->c1_z[i] == 0 || s->p1_z[i] == 0 || (n == 4 && s->c2_z[i] == 0) || (n > 2 && s->p2_z[i] == 0);
    }
    s->bore_surface_elecs_used = used;
    if (!used) {
        Report_Line(rd, "Surface electrodes not used in borehole survey.");
        // Only the normal grid is refused here; the other grid types go on without surface
        // electrodes.
        if (s->grid_type == 0)
            return Fail_With_Box(s, rd, "Data Error",
                                 "You must use the non-uniform grid data\nformat if the surface electrodes are "
                                 "not used!");
    }
    // Depths of the borehole electrodes below the top of their holes, model units.
    double shallow = 0, deep = 0, spacing_sum = 0;
    int holes_with_spacing = 0;
    // The holes lie one after another in bore_z, and k is the index of the first electrode of the
    // current hole.
    int64_t k = 0;
    for (int b = 0; b < s->num_boreholes; ++b) {
        const int n = s->bore_nelec[b];
        for (int e = 0; e < n; ++e) {
            const double z = s->bore_z[k + e];
            if (k + e == 0)
                shallow = deep = z;
            shallow = std::fmin(shallow, z);
            deep = std::fmax(deep, z);
        }
        // A hole of one electrode has no in-hole spacing.
        if (n > 1) {
            // The spacing is the length from first to last electrode over the number of intervals:
            // five electrodes from 2 to 10 give 2. The mean is then taken over holes, so a long
            // hole weighs no more than a short one.
            spacing_sum += std::fabs(s->bore_z[k + n - 1] - s->bore_z[k]) / (n - 1);
            ++holes_with_spacing;
        }
        k += n;
    }
    s->bore_depth_min = static_cast<float>(shallow);
    s->bore_depth_max = static_cast<float>(deep);
    // When no hole has two electrodes, a mean spacing of 1 model unit is used, which also avoids a
    // division by zero.
    s->bore_mean_spacing = holes_with_spacing > 0 ? static_cast<float>(spacing_sum / holes_with_spacing) : 1.0f;
    s->deep_borehole_survey = 0;
    // The shallowest electrode must be deeper than five mean spacings: with a spacing of 1, a
    // depth of 6 counts as deep and a depth of 5 does not. A trapezoidal grid is never marked as
    // deep.
    if ((s->grid_type == 0 || s->grid_type == 1) && s->bore_depth_min > 5.0f * s->bore_mean_spacing)
        s->deep_borehole_survey = 1;
    if (s->deep_borehole_survey == 1)
        Report_Line(rd, "Deep borehole survey.");
    return 1;
}

}  // namespace

// The grid comes first because it fixes the origin that every later step subtracts. Returns 1 when
// all is converted, or 0 with num_data set to 0; some fields may then be converted already, so the
// record is not fit for a second call.
int Check_Survey_Grid(Survey_Data* s, Section_Reader* rd)
{
    const double sc = s->spxx;
    double extent = 0;
    if (s->grid_type == 1)
        Settle_Nonuniform_Grid(s, &extent);
    else if (s->grid_type == 2)
        Settle_Trapezoidal_Grid(s, &extent);
    else if (!Settle_Normal_Grid(s, rd, &extent))
        return 0;
    s->grid_check_spacing = static_cast<float>(extent);
    s->grid_extent = extent;
    // The extent is held in model units and multiplied back for the report, which gives it in
    // survey units.
    Report_Line(rd, "Maximum model grid extent is %.2f.", extent * sc);

    if (s->tank_model == 1 && !Check_Tank_Walls(s, rd))
        return 0;
    if (!Check_Long_Electrodes(s, rd) || !Check_Point_Electrodes(s, rd))
        return 0;
    // The remote electrodes are converted without a range check, as they may lie far outside the
    // grid.
    if (s->num_remote == 1) {
        s->c2_remote_x = (s->c2_remote_x - s->xmin) / sc;
        s->c2_remote_y = (s->c2_remote_y - s->ymin) / sc;
        s->c2_remote_z /= sc;
        s->p2_remote_x = (s->p2_remote_x - s->xmin) / sc;
        s->p2_remote_y = (s->p2_remote_y - s->ymin) / sc;
        s->p2_remote_z /= sc;
    }
    // Depths and elevations are measured from zero and not from the grid origin, so they are only
    // scaled. This has to happen before the borehole values are worked out below.
    for (int64_t k = 0; k < s->issbor; ++k) {
        s->bore_x[k] = (s->bore_x[k] - s->xmin) / sc;
        s->bore_y[k] = (s->bore_y[k] - s->ymin) / sc;
        s->bore_z[k] /= sc;
        s->bore_depth[k] /= sc;
    }
    for (int i = 0; i < s->num_user_depths; ++i)
        s->user_depths[i] = static_cast<float>(s->user_depths[i] / sc);
    Convert_Data_Positions(s);
    return Set_Borehole_Survey_Values(s, rd);
}
