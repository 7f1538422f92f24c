// The first four sections of a survey data file: title, grid sizes, the grid
// (normal, nonuniform or trapezoidal, with the geometric-factor type) and the
// array code. Positions are kept in metres, as the file gives them.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "datafile/datafile.h"
#include "datafile/read_report.h"
#include "platform/reporter.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/text_parser.h"

namespace {

// Type numbers other than 0 and 1 all get the last text. The callers cast the file's signed number
// to unsigned, so a -1 arrives here as 4294967295 and is reported as user defined.
const char* Geofac_Type_Text(uint32_t type)
{
    if (type == 0)
        return "Horizontal distance geometric factor";
    if (type == 1)
        return "Linear distance geometric factor";
    return "User defined geometric factor";
}

// Grid boxes are shown only in interactive reads; unattended, the same
// conditions end the read silently.
void Grid_Box(Section_Reader* rd, const char* title, const char* text)
{
    if (rd->batch == 0)
        Message_Box(text, title, BOX_OK | BOX_ICON_EXCLAMATION);
}

// Reads n grid-line positions and tests them (Check_Grid_Lines).
int Read_Grid_Lines(Section_Reader* rd, double* lines, int n, char axis, double* spacing)
{
    char text[512];
    char title[32];
    std::snprintf(title, sizeof title, "%c-grid error", axis);
    // Moves the cursor past the heading so that the first Next_Float starts at the numbers.
    Take_Line(rd);  // "X-location of grid lines"
    for (int i = 0; i < n; ++i)
        lines[i] = Next_Float(rd);
    // The result is the reverse of the readers here: nonzero means the lines were refused and text
    // holds the reason, while these readers return 0 to stop the read. The spacing is written only
    // when the check passes.
    if (Check_Grid_Lines(lines, n, axis, text, sizeof text, spacing) != 0) {
        Grid_Box(rd, title, text);
        return 0;
    }
    return 1;
}

// One movement range of a trapezoidal-grid electrode: the two numbers of the
// line, or the position plus the automatic offsets.
int Read_Movement_Range(Survey_Data* survey, Section_Reader* rd, double value, int axis, int elec,
                        int line, double* lo, double* hi)
{
    // The offsets are stored as low and high pairs for x, y and z, so axis 1 uses entries 2 and 3.
    // An electrode at y = 10 with offsets -0.5 and 0.5 gets the range 9.5 to 10.5. In this mode
    // nothing is read from the electrode's line; otherwise two numbers are taken from it.
    if (survey->elec_shift_written) {
        *lo = value + survey->elec_range_offsets[2 * axis];
        *hi = value + survey->elec_range_offsets[2 * axis + 1];
    } else {
        *lo = Next_Float(rd);
        *hi = Next_Float(rd);
    }
    // Both limits belong to the range. A NaN fails the comparison and is refused, and so are
    // automatic offsets that lie on one side of the electrode: 0.2 and 0.5 at position 10 give
    // 10.2 to 10.5, which leaves out 10 itself.
    if (value >= *lo && value <= *hi)
        return 1;
    static const char names[3] = {'x', 'y', 'z'};
    char title[64];
    char text[512];
    std::snprintf(title, sizeof title, "Trapezoidal grid %c-range error", names[axis]);
    Grid_Box(rd, title,
             Format_Text(text, sizeof text,
                         "Error in range for %c location of electrode %d on line %d.\n\n"
                         "The %c location of the electrode at %.3f does\nnot fall within the "
                         "limits of %.3f and %.3f.\n",
                         names[axis], elec, line, names[axis], value, *lo, *hi));
    return 0;
}

// Both texts are used as format strings and take the same arguments in the same order: electrode
// number, line number, previous position, present position. A placeholder changed here must be
// matched in the calls in Read_Trapezoidal_Grid.
const char* Order_Text(char axis)
{
    return axis == 'x'
               ? "Error in x location of electrode %d on line %d.\n\nThe x location of the "
                 "electrode on the previous\nand present lines are %.3f and %.3f.\n\nThey must by "
                 "listed in increasing x location\nvalues for each subsequent lines.\n\nUse the "
                 "arbitrary electrodes data format in\nQUORVELx64 for very complex lines layout.\n"
               : "Error in y location of electrode %d on line %d.\n\nThe y location of the "
                 "electrode on the previous\nand present lines are %.3f and %.3f.\n\nThey must by "
                 "listed in increasing y location\nvalues for each subsequent lines.\n\nUse the "
                 "arbitrary electrodes data format in\nQUORVELx64 for very complex lines layout.\n";
}

// Reads the optional keyword lines, then the electrode records, then checks the distances between
// neighbours and derives the unit spacings from them. Grid sizes must already be read and
// accepted, because they set the loop bounds and the record index. Records are stored with x
// running fastest, whichever direction the file lists them in. A result of 0 means the grid was
// refused, and the records read up to then stay in elec_pos.
int Read_Trapezoidal_Grid(Survey_Data* survey, Section_Reader* rd)
{
    const int nx = survey->ngridx;
    const int ny = survey->ngridy;
    Electrode_Position_Record* pos = survey->elec_pos;
    char text[1024];

    Report_Line(rd, "Trapezoidal Grid Used");
    survey->trap_along_y = 0;
    // The direction line is optional, so the line is looked at before it is taken. An f in either
    // case among its first two characters means that a number follows, with 1 for electrodes
    // listed along y; a line without it is taken as the plain heading and dropped.
    Peek_Line(rd);
    if (Letter_Among(rd->label, 0, 1, 'F')) {
        Take_Line(rd);
        if (Next_Int(rd) == 1)
            survey->trap_along_y = 1;
    } else {
        Take_Line(rd);  // "Location of electrodes given line by line"
    }
    // Each of these five readers looks at the next line and takes it only if its own keyword is
    // there, so the order of the calls is the order the file must follow. The word fragments they
    // search for are short and can occur in more than one heading, so swapping calls could hand a
    // line to the wrong reader.
    Read_Electrode_Damping_Keyword(survey, rd);
    Read_Electrode_Range_Keyword(survey, rd);
    Read_Automatic_Range_Keyword(survey, rd);
    Read_Range_Enable_Keyword(survey, rd);
    Read_Movement_Type_Keyword(survey, rd);

    if (survey->trap_along_y == 1) {
        Report_Line(rd, "Electrodes are listed in y-direction");
        for (int i = 1; i <= nx; ++i) {
            Take_Line(rd);  // "Row %d electrodes coordinates"
            for (int j = 1; j <= ny; ++j) {
                // Row i runs along y here, so successive electrodes lie nx records apart. With nx
                // = 10, i = 2 and j = 3 the index is 1 + 2 * 10 = 21, the same place the
                // x-direction branch would use.
                Electrode_Position_Record* e = &pos[(i - 1) + static_cast<int64_t>(j - 1) * nx];
                e->x = Next_Float(rd);
                e->y = Next_Float(rd);
                e->z = Next_Float(rd);
                e->extra1[0] = e->extra1[1] = e->extra1[2] = 1.0;
                if (j > 1) {
                    double before = pos[(i - 1) + static_cast<int64_t>(j - 2) * nx].y;
                    // Written as a negated "greater than" so that equal values and NaN are refused
                    // along with decreasing ones. In the message j is the electrode and i the
                    // line, the reverse of the x-direction branch.
                    if (!(e->y > before)) {
                        Grid_Box(rd, "Trapezoidal Grid Data error",
                                 Format_Text(text, sizeof text, Order_Text('y'), j, i, before, e->y));
                        return 0;
                    }
                }
            }
        }
        // The records are already in the common x-fastest order, so once they are read the flag
        // goes back to 0 and both branches leave the same state.
        survey->trap_along_y = 0;
    } else {
        Report_Line(rd, "Electrodes are listed in x-direction");
        for (int j = 1; j <= ny; ++j) {
            Take_Line(rd);  // "Row %d electrodes coordinates"
            for (int i = 1; i <= nx; ++i) {
                Electrode_Position_Record* e = &pos[(i - 1) + static_cast<int64_t>(j - 1) * nx];
                e->x = Next_Float(rd);
                e->y = Next_Float(rd);
                e->z = Next_Float(rd);
                if (survey->elec_filter_type == 1) {
                    // The damping value is a fourth column that exists only when the damping
                    // keyword was set to 1; reading it in other files would swallow the next
                    // electrode's x. It is held between the two limits of the survey record: with
                    // limits 0.1 and 10, a value of 25 becomes 10. A NaN comes out as the upper
                    // limit, because fmin returns its other argument.
                    double d = Next_Float(rd);
                    d = std::fmax(survey->elec_damping_min, std::fmin(survey->elec_damping_max, d));
                    e->extra1[0] = e->extra1[1] = e->extra1[2] = d;
                } else {
                    e->extra1[0] = e->extra1[1] = e->extra1[2] = 1.0;
                }
                // The limits follow the position and any damping value, in the order x, y, z with
                // low before high. The calls must keep this order, since each moves the cursor
                // past its own two numbers unless automatic offsets are in use. The first range
                // that fails has already shown its message, so the read just stops.
                if (survey->elec_shift_type == 1) {
                    if (!Read_Movement_Range(survey, rd, e->x, 0, i, j, &e->x_shift_min, &e->x_shift_max) ||
                        !Read_Movement_Range(survey, rd, e->y, 1, i, j, &e->y_shift_min, &e->y_shift_max) ||
                        !Read_Movement_Range(survey, rd, e->z, 2, i, j, &e->z_shift_min, &e->z_shift_max))
                        return 0;
                }
                if (i > 1) {
                    // The neighbour along x is the record just before this one, where the other
                    // branch steps back nx records.
                    double before = pos[(i - 2) + static_cast<int64_t>(j - 1) * nx].x;
                    if (!(e->x > before)) {
                        Grid_Box(rd, "Trapezoidal grid data error",
                                 Format_Text(text, sizeof text, Order_Text('x'), i, j, before, e->x));
                        return 0;
                    }
                }
            }
        }
    }

    // Spacing checks on the records in grid order.
    const int64_t n = static_cast<int64_t>(nx) * ny;
    // The extents are horizontal and taken over the whole grid; they serve only for the mean
    // spacings below.
    double xlo = pos[0].x, xhi = pos[0].x, ylo = pos[0].y, yhi = pos[0].y;
    for (int64_t k = 1; k < n; ++k) {
        xlo = std::fmin(xlo, pos[k].x);
        xhi = std::fmax(xhi, pos[k].x);
        ylo = std::fmin(ylo, pos[k].y);
        yhi = std::fmax(yhi, pos[k].y);
    }
    // Divides by the number of intervals, not of lines: 4 lines from 0 to 30 give a mean of 10.
    // Check_Grid_Size_Limits refuses sizes below 3, which keeps these divisors from being zero.
    const double gx = (xhi - xlo) / (nx - 1);
    const double gy = (yhi - ylo) / (ny - 1);

    double dmin = 1e300, dmax = 0;
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i + 1 < nx; ++i) {
            const Electrode_Position_Record& a = pos[i + static_cast<int64_t>(j) * nx];
            const Electrode_Position_Record& b = pos[i + 1 + static_cast<int64_t>(j) * nx];
            // Height counts as well as x, so neighbours 3 m apart in x and 4 m in z are 5 m apart.
            // The y difference between them is left out.
            double d = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.z - a.z) * (b.z - a.z));
            // Neighbours must be more than one hundredth of the mean spacing apart: with a mean of
            // 5 m, 0.05 m or less is refused. A NaN distance fails here too, before fmin and fmax
            // could pass over it.
            if (!(d > 0.01 * gx)) {
                Grid_Box(rd, "Data error",
                         Format_Text(text, sizeof text,
                                     "Minimum distance between adjacent electrodes\n%d and %d in "
                                     "the x-direction is %.2f on line %d.\nThis is much less than "
                                     "the average spacing of %.2f.\nX-coordinates of electrodes "
                                     "are %.2f and %.2f.\nPlease check your data format.",
                                     i + 1, i + 2, d, j + 1, gx, a.x, b.x));
                return 0;
            }
            dmin = std::fmin(dmin, d);
            dmax = std::fmax(dmax, d);
        }
    }
    survey->spxx = dmin;
    Report_Line(rd, "Minimum distance between adjacent electrodes in x-direction is %.2f.", dmin);
    // The largest distance is judged against the smallest, not the mean. With a minimum of 1 m, 50
    // m still passes and 50.1 m is refused.
    if (dmax > 50.0 * survey->spxx) {
        Grid_Box(rd, "X trapezoidal grid error",
                 Format_Text(text, sizeof text,
                             "Error in x-grid electrodes spacings\nThe distance of %.2f is more "
                             "than\n50 times the minimum x-spacing of %.2f.",
                             dmax, survey->spxx));
        return 0;
    }

    // Both extremes start afresh, or the x distances would leak into the y spacing.
    dmin = 1e300;
    dmax = 0;
    // The loops are exchanged so that j runs along a line of constant x, with neighbours nx
    // records apart. The line number in the message is therefore i + 1.
    for (int i = 0; i < nx; ++i) {
        for (int j = 0; j + 1 < ny; ++j) {
            const Electrode_Position_Record& a = pos[i + static_cast<int64_t>(j) * nx];
            const Electrode_Position_Record& b = pos[i + static_cast<int64_t>(j + 1) * nx];
            double d = std::sqrt((b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
            if (!(d > 0.01 * gy)) {
                Grid_Box(rd, "Data error",
                         Format_Text(text, sizeof text,
                                     "Minimum distance between adjacent electrodes\n%d and %d in "
                                     "the y-direction is %.2f on line %d.\nThis is much less than "
                                     "the average spacing of %.2f.\nY-coordinates of electrodes "
                                     "are %.2f and %.2f.\nPlease check your data format.",
                                     j + 1, j + 2, d, i + 1, gy, a.y, b.y));
                return 0;
            }
            dmin = std::fmin(dmin, d);
            dmax = std::fmax(dmax, d);
        }
    }
    survey->spyy = dmin;
    Report_Line(rd, "Minimum distance between adjacent electrodes in y-direction is %.2f.", dmin);
    if (dmax > 50.0 * survey->spyy) {
        Grid_Box(rd, "Y trapezoidal grid error",
                 Format_Text(text, sizeof text,
                             "Error in y-grid electrodes spacings\nThe distance of %.2f is more "
                             "than\n50 times the minimum y-spacing of %.2f.",
                             dmax, survey->spyy));
        return 0;
    }

    // The geometric-factor line is optional. A line without a t among its first two characters is
    // only peeked at, so it is still there for Read_Array_Type.
    Peek_Line(rd);
    if (Letter_Among(rd->label, 0, 1, 'T')) {
        Take_Line(rd);
        survey->geofac_type = static_cast<uint32_t>(Next_Int(rd));
    } else {
        survey->geofac_type = 0;
    }
    Report_Line(rd, "%s", Geofac_Type_Text(survey->geofac_type));
    // These are the means from the horizontal extents, kept apart from spxx and spyy, which hold
    // the minimum distances including height.
    survey->trap_mean_dx = static_cast<float>(gx);
    survey->trap_mean_dy = static_cast<float>(gy);
    return 1;
}

}  // namespace

// Makes sure that the lines increase strictly and that no gap is more than 50 times the smallest
// one. Returns 1 with the reason in text, or 0 with the smallest gap in *spacing. With fewer than
// two lines nothing is compared and *spacing becomes 1e300, so callers should have checked the
// count first.
int Check_Grid_Lines(const double* lines, int n, char axis, char* text, int size, double* spacing)
{
    const char a = axis == 'X' || axis == 'x' ? 'x' : 'y';
    // The negated comparison refuses equal neighbours and NaN as well. Messages count lines from
    // 1, so indexes i - 1 and i appear as lines i and i + 1.
    for (int i = 1; i < n; ++i)
        if (!(lines[i] > lines[i - 1])) {
            Format_Text(text, size, "Error in %c-grid lines %d and %d.\nValues are %.2f and %.2f.", a, i, i + 1,
                        lines[i - 1], lines[i]);
            return 1;
        }
    double m = 1e300;
    for (int i = 1; i < n; ++i)
        m = std::fmin(m, lines[i] - lines[i - 1]);
    for (int i = 1; i < n; ++i) {
        double d = lines[i] - lines[i - 1];
        if (d > 50.0 * m) {
            Format_Text(text, size,
                        "Error in %c-grid lines %d and %d.\nValues are %.2f and %.2f.\n"
                        "The distance between them is more than\n50 times the minimum "
                        "%c-spacing of %.2f.",
                        a, i, i + 1, lines[i - 1], lines[i], a, m);
            return 1;
        }
    }
    *spacing = m;
    return 0;
}

// Takes the title line and then the two grid sizes, storing the sizes just as read, even when zero
// or negative. The result is always 1; refusing bad sizes is left to Check_Grid_Size_Limits, which
// has to run before the sizes are used to fill arrays.
int Read_Data_File_Header(Survey_Data* survey, Section_Reader* rd)
{
    survey->title[0] = '\0';
    // The title goes straight into the survey record instead of rd->label, so the smaller of the
    // two capacities applies.
    int cap = rd->capacity < static_cast<int>(sizeof survey->title) ? rd->capacity
                                                                     : static_cast<int>(sizeof survey->title);
    Get_Next_Text_Line(rd->text, survey->title, &rd->cursor, rd->length, cap);
    int n = static_cast<int>(std::strlen(survey->title));
    if (n > 1) {
        // Control characters and bytes from 128 up cut the title there; the
        // last character is not examined.
        for (int i = 0; i < n - 1; ++i) {
            // The signed cast turns bytes from 128 up into negative numbers, so one comparison
            // catches them and the control characters, whether or not plain char is signed on the
            // platform. Byte 233 becomes -23 and cuts the title; so does a tab, which is 9.
            if (static_cast<signed char>(survey->title[i]) < 32) {
                survey->title[i] = '\0';
                break;
            }
        }
    }
    survey->ngridx = Next_Int(rd);
    survey->ngridy = Next_Int(rd);
    // The product is formed in 64 bits and then held to the 32-bit range, since the sizes are
    // still unchecked here. Sizes of 100000 by 100000 give 10000000000, which is stored as
    // INT32_MAX instead of wrapping round.
    int64_t positions = static_cast<int64_t>(survey->ngridx) * survey->ngridy;
    survey->num_elec_positions = positions > INT32_MAX ? INT32_MAX
                               : positions < INT32_MIN ? INT32_MIN
                                                       : static_cast<int32_t>(positions);
    Report_Line(rd, "%s", survey->title);
    Report_Line(rd, "x grid size %d   y grid size %d", survey->ngridx, survey->ngridy);
    return 1;
}

// Tests each axis first and the total number of positions afterwards. Returns 1 if the grid can be
// read, or 0 after telling the user why not.
int Check_Grid_Size_Limits(Survey_Data* survey, Section_Reader* rd)
{
    const System_Info_Record* si = rd->system;
    char text[512], l1[128], l2[128];
    int ok = 1;
    struct Axis {
        int n;
        char name;
        int limit;
    } axes[2] = {{survey->ngridx, 'x', si ? si->Max_Grid_Lines_X : 1024},
                 {survey->ngridy, 'y', si ? si->Max_Grid_Lines_Y : 1024}};
    for (const Axis& a : axes) {
        // Zero and negative sizes end here too, so the product further down is formed from
        // positive numbers only.
        if (a.n < 3) {
            Tell_Finding(rd, 0, "Version Limit",
                         Format_Text(text, sizeof text,
                                     "Too few electrodes in %c direction.\nNumber of electrodes in "
                                     "%c direction is %d.\nIt must be more than 2.",
                                     a.name, a.name, a.n),
                         Format_Text(l1, sizeof l1, "%d electrodes in %c direction.", a.n, a.name),
                         "It must be more than 2.", " ");
            ok = 0;
        }
        if (a.n > 1024) {
            Tell_Finding(rd, 0, "Computer Memory Limit",
                         Format_Text(text, sizeof text,
                                     "Too many electrodes in %c direction.\nNumber of electrodes in "
                                     "%c direction is %d.\nIt must be less than %d for this PC.\nYou "
                                     "need to use a PC with more RAM\nto process this data set.",
                                     a.name, a.name, a.n, 1024),
                         Format_Text(l1, sizeof l1, "%d electrodes in %c direction.", a.n, a.name),
                         Format_Text(l2, sizeof l2, "It must be less than %d.", a.limit), " ");
            ok = 0;
        }
    }
    // Left until both axes are tested, so a file with two bad sizes gets both messages in one
    // read.
    if (!ok)
        return 0;
    // The record's electrode-position arrays must hold the grid as well.
    int64_t limit = si ? si->Max_Electrode_Positions : INT32_MAX;
    // A capacity of 0 or less counts as not given and leaves the system limit in force. With a
    // system limit of 5000 and a capacity of 4000 the limit is 4000, so a grid of 70 by 60, or
    // 4200 positions, is refused; exactly 4000 would pass.
    if (survey->capacity.electrode_positions > 0 && survey->capacity.electrode_positions < limit)
        limit = survey->capacity.electrode_positions;
    // Multiplied again from the sizes because num_elec_positions may have been cut to the 32-bit
    // range, and the message should give the true count.
    int64_t positions = static_cast<int64_t>(survey->ngridx) * survey->ngridy;
    if (positions > limit) {
        // No short lines are passed, so in an unattended read Tell_Finding shows nothing and only
        // the result of 0 reports the refusal.
        Tell_Finding(rd, 0, "Computer Memory Limit",
                     Format_Text(text, sizeof text,
                                 "Too many electrodes.\nNumber of electrodes is %lld.\nMaximum "
                                 "number of electrodes is %lld for this PC.\nYou need to use a PC "
                                 "with more RAM\nto process this data set.",
                                 static_cast<long long>(positions), static_cast<long long>(limit)),
                     nullptr, nullptr, nullptr);
        return 0;
    }
    return 1;
}

// The first line decides the kind of grid: an n among its first four characters means nonuniform,
// a t among its first two means trapezoidal, and otherwise the line is taken as the spacings of a
// normal grid. The n test comes first and wins if both letters are there. Needs ngridx and ngridy
// from the header, and must run before Read_Array_Type, which tests geofac_type.
int Read_Grid_Type(Survey_Data* survey, Section_Reader* rd)
{
    survey->geofac_type = 0;
    // Kept because a normal grid has no heading: the line taken to look for a keyword is then the
    // data itself and must be read again.
    int64_t saved = rd->cursor;
    Take_Line(rd);
    if (Letter_Among(rd->label, 0, 3, 'N')) {
        survey->grid_type = 1;
        // Local values, so a refused axis leaves the spacings in the survey record as they were.
        double sx = 0, sy = 0;
        if (!Read_Grid_Lines(rd, survey->xgrid, survey->ngridx, 'X', &sx) ||
            !Read_Grid_Lines(rd, survey->ygrid, survey->ngridy, 'Y', &sy))
            return 0;
        survey->spxx = sx;
        survey->spyy = sy;
        Report_Line(rd, "Nonuniform grid used");
        Peek_Line(rd);
        // Exactly "Ty" is asked for here. If it is not there, the peeked line stays unread and
        // geofac_type keeps the 0 set at the top.
        if (rd->label[0] == 'T' && rd->label[1] == 'y') {
            Take_Line(rd);
            survey->geofac_type = static_cast<uint32_t>(Next_Int(rd));
            Report_Line(rd, "%s", Geofac_Type_Text(survey->geofac_type));
        }
    } else if (Letter_Among(rd->label, 0, 1, 'T')) {
        survey->grid_type = 2;
        if (!Read_Trapezoidal_Grid(survey, rd))
            return 0;
    } else {
        // Goes back to the start of the line so that the two spacings can be read as numbers.
        rd->cursor = saved;
        Report_Line(rd, "Normal rectangular grid");
        survey->grid_type = 0;
        survey->spxx = Next_Float(rd);
        survey->spyy = Next_Float(rd);
    }
    // Every stored position is divided by spxx, and spyy / spxx becomes the y
    // grid spacing: a spacing that is not positive would turn them all into
    // infinities or NaNs.
    if (!(survey->spxx > 0) || !(survey->spyy > 0) || !std::isfinite(survey->spxx) ||
        !std::isfinite(survey->spyy)) {
        char text[256];
        Grid_Box(rd, "Data error",
                 Format_Text(text, sizeof text,
                             "Unit x spacing is %.4f.   Unit y spacing is %.4f.\n"
                             "Both must be more than 0.",
                             survey->spxx, survey->spyy));
        return 0;
    }
    // Moves the report position one step without printing, which leaves a gap before the spacings.
    rd->report_y += rd->step;
    // The smaller spacing sets the decimals, so that it does not print as zero or lose its digits.
    // Spacings of 2 and 0.5 take the second form and print as 2.00 and 0.50; a spacing of 0.05
    // takes the last and prints as 0.0500.
    if (survey->spxx > 1 && survey->spyy > 1)
        Report_Line(rd, "Unit x spacing is %.1f.   Unit y spacing is %.1f.", survey->spxx, survey->spyy);
    else if (survey->spxx > 0.1 && survey->spyy > 0.1)
        Report_Line(rd, "Unit x spacing is %.2f.   Unit y spacing is %.2f.", survey->spxx, survey->spyy);
    else
        Report_Line(rd, "Unit x spacing is %.4f.   Unit y spacing is %.4f.", survey->spxx, survey->spyy);
    return 1;
}

// Sets elec_filter_type, which decides whether Read_Trapezoidal_Grid expects a damping column. A
// missing keyword sets it to 0, so nothing is carried over from an earlier read, and leaves the
// line for the next reader. The fragment "amp" spares a test for a capital first letter, but a
// heading wholly in capitals does not match.
void Read_Electrode_Damping_Keyword(Survey_Data* survey, Section_Reader* rd)
{
    Peek_Line(rd);
    if (!Contains(rd->label, "amp")) {
        survey->elec_filter_type = 0;
        return;
    }
    Take_Line(rd);
    if (Next_Int(rd) == 1) {
        survey->elec_filter_type = 1;
        Report_Line(rd, "Electrodes movement damping factor set");
    } else {
        survey->elec_filter_type = 0;
    }
    survey->elec_roughness = 0;
}

// Sets elec_shift_type, which makes Read_Trapezoidal_Grid work out a movement range for each
// electrode it reads in x-direction. Only the number 1 turns it on.
void Read_Electrode_Range_Keyword(Survey_Data* survey, Section_Reader* rd)
{
    Peek_Line(rd);
    if (!Contains(rd->label, "ange")) {
        survey->elec_shift_type = 0;
        return;
    }
    Take_Line(rd);
    if (Next_Int(rd) == 1) {
        survey->elec_shift_type = 1;
        Report_Line(rd, "Range of electrodes movement set");
    } else {
        survey->elec_shift_type = 0;
    }
}

// Reads offsets that stand in for limits written beside each electrode. They take effect only if
// the range keyword was set as well, since Read_Movement_Range is called only then.
void Read_Automatic_Range_Keyword(Survey_Data* survey, Section_Reader* rd)
{
    Peek_Line(rd);
    if (!Contains(rd->label, "uto")) {
        survey->elec_shift_written = 0;
        return;
    }
    Take_Line(rd);
    // With a number other than 1 the function returns without taking any offset lines, so the file
    // must not contain them in that case.
    if (Next_Int(rd) != 1) {
        survey->elec_shift_written = 0;
        return;
    }
    survey->elec_shift_written = 1;
    // Each axis has a heading line followed by its low and high offsets, in the order x, y, z that
    // Read_Movement_Range relies on for its index.
    for (int axis = 0; axis < 3; ++axis) {
        Take_Line(rd);
        survey->elec_range_offsets[2 * axis] = Next_Float(rd);
        survey->elec_range_offsets[2 * axis + 1] = Next_Float(rd);
    }
    Report_Line(rd, "Automatic range of electrodes movement set");
}

void Read_Range_Enable_Keyword(Survey_Data* survey, Section_Reader* rd)
{
    Peek_Line(rd);
    if (!Contains(rd->label, "able") && !Contains(rd->label, "ABLE")) {
        // Unlike the other keywords, a missing line here means on: movement is enabled along all
        // three axes.
        survey->elec_move_x = survey->elec_move_y = survey->elec_move_z = 1;
        return;
    }
    Take_Line(rd);
    uint32_t* moves[3] = {&survey->elec_move_x, &survey->elec_move_y, &survey->elec_move_z};
    // The keyword line is already taken; each axis then has a line of its own before its number.
    // Numbers other than 1 count as off.
    for (uint32_t* m : moves) {
        Take_Line(rd);
        *m = Next_Int(rd) == 1 ? 1 : 0;
    }
    Report_Line(rd, "Range enable x %d y %d z %d", survey->elec_move_x, survey->elec_move_y,
                survey->elec_move_z);
}

void Read_Movement_Type_Keyword(Survey_Data* survey, Section_Reader* rd)
{
    Peek_Line(rd);
    if (!Contains(rd->label, "ype of") && !Contains(rd->label, "YPE OF")) {
        survey->elec_bounded = 0;
        return;
    }
    Take_Line(rd);
    int type = Next_Int(rd);
    // The number is used as an index into the three texts below, so it is held to 0 to 2: a 7 in
    // the file becomes 2 and a -4 becomes 0.
    type = type < 0 ? 0 : type > 2 ? 2 : type;
    survey->elec_bounded = static_cast<uint32_t>(type);
    static const char* texts[3] = {"Electrodes restricted to within upper and lower limits",
                                   "Electrodes positions only increases",
                                   "Electrodes positions only decreases"};
    Report_Line(rd, "%s", texts[type]);
}

// Turns the file's array number into the program's own. Numbers 3 and 4 share 5, because Wenner
// Beta is handled as dipole-dipole; 12 and 13 share 12, and Read_Array_Type keeps their difference
// in data_type. Unsupported numbers give -1, which the caller must test before casting to
// unsigned.
int Internal_Array_Code(int file_code)
{
    switch (file_code) {
    case 1: return 1;
    case 2: return 4;
    case 3: return 5;
    case 4: return 5;
    case 6: return 6;
    case 7: return 7;
    case 8: return 8;
    case 11: return 11;
    case 12: return 12;
    case 13: return 12;
    default: return -1;
    }
}

// Similar to Internal_Array_Code, but here 4 and 5 keep codes of their own, 2 and 3. An unknown
// number gives 0 and not an error, since a general array may have no particular arrangement.
int Internal_Arrangement_Code(int file_arrangement)
{
    switch (file_arrangement) {
    case 1: return 1;
    case 2: return 4;
    case 3: return 5;
    case 4: return 2;
    case 5: return 3;
    case 6: return 6;
    case 7: return 7;
    case 8: return 8;
    case 10: return 10;
    case 15: return 15;
    default: return 0;
    }
}

// Reads the array number and, for a general array, its arrangement and data type. Must follow
// Read_Grid_Type, because the last test depends on geofac_type. Returns 0 if the array is not
// supported or the data type and geometric factor do not go together.
int Read_Array_Type(Survey_Data* survey, Section_Reader* rd)
{
    // Both tables are searched by the file's number, not the internal code. File numbers 3 and 4
    // share one internal code but need different texts.
    static const struct {
        int code;
        const char* text;
    } array_texts[] = {{1, "Wenner array"},
                       {2, "Pole-Pole array"},
                       {3, "Dipole-Dipole array"},
                       {4, "Wenner Beta converted to Dipole-Dipole array"},
                       {6, "Pole-dipole array"},
                       {7, "Wenner-Schlumberger array"},
                       {8, "Equatorial dipole-dipole array"},
                       {11, "General array"},
                       {12, "Borehole tomography survey"},
                       {13, "Borehole tomography survey"}};
    static const struct {
        int code;
        const char* text;
    } arrangement_texts[] = {{1, "Wenner array arrangement"},
                             {2, "Pole-pole array arrangement"},
                             {3, "Dipole-dipole array arrangement"},
                             {4, "Wenner Beta array arrangement"},
                             {5, "Wenner Gamma array arrangement"},
                             {6, "Pole-dipole array arrangement"},
                             {7, "Wenner-Schlumberger array arrangement"},
                             {8, "Equatorial dipole-dipole array arrangement"},
                             {10, "Offset pole-dipole array"},
                             {15, "Gradient array"}};
    char text[256], l2[128];

    int code = Next_Int(rd);
    // Resistivity is the starting value. A general array replaces it with the type read from the
    // file, while 12 and 13 set theirs from the number itself further down.
    if (code != 12 && code != 13)
        survey->data_type = survey->input_data_type = 0;
    int internal = Internal_Array_Code(code);
    if (internal < 0) {
        // For a refused array the record keeps the file's own number, not an internal code.
        survey->array_type = static_cast<uint32_t>(code);
        if (code == 5)
            Tell_Finding(rd, 1, "Data error",
                         Format_Text(text, sizeof text,
                                     "Array number %d.\nSorry, the Wenner Gamma array is not "
                                     "directly supported!\nYou need to reformat the data into the "
                                     "general array format.",
                                     code),
                         "Wenner Gamma array is not supported!",
                         "You need to reformat the data into", "the general array data format.");
        else
            Tell_Finding(rd, 1, "Data error",
                         Format_Text(text, sizeof text, "Array number %d.\nSorry, this array is not supported!", code),
                         "Wrong array number.", Format_Text(l2, sizeof l2, "Array number %d.", code),
                         "Sorry, this array is not supported!");
        return 0;
    }
    survey->array_type = static_cast<uint32_t>(internal);
    // General and borehole arrays are left out because their own branches below report them;
    // otherwise their names would be printed twice.
    for (const auto& a : array_texts)
        if (a.code == code && code != 11 && code != 12 && code != 13)
            Report_Line(rd, "%s", a.text);

    if (code == 11) {
        Report_Line(rd, "General array");
        int arrangement = Next_Int(rd);
        // An arrangement outside the table, such as 9, gets code 0 and the "non specific" text,
        // and reading goes on.
        survey->array_subtype = static_cast<uint32_t>(Internal_Arrangement_Code(arrangement));
        const char* arrangement_text = "Non specific electrode arrangement";
        for (const auto& a : arrangement_texts)
            if (a.code == arrangement)
                arrangement_text = a.text;
        Report_Line(rd, "%s", arrangement_text);
        Take_Line(rd);  // "Type of data (0=Apparent Resistivity,1=Resistance)"
        int type = Next_Int(rd);
        survey->data_type = survey->input_data_type = static_cast<uint32_t>(type);
        Report_Line(rd, type == 1 ? "Measurements are given as resistance values."
                                  : "Measurements are given as resistivity values.");
    } else if (code == 12 || code == 13) {
        Report_Line(rd, "Borehole tomography survey");
        // The two borehole numbers differ only in what was measured: 13 means resistance and 12
        // resistivity, so no data type line is read.
        survey->data_type = survey->input_data_type = code == 13 ? 1 : 0;
        Report_Line(rd, code == 13 ? "Measurements are given as resistance values."
                                   : "Measurements are given as resistivity values.");
    }
    // Other arrays have no arrangement line, so the subtype repeats the internal code: file number
    // 4 gives 5 in both fields.
    if (code != 11)
        survey->array_subtype = survey->array_type;

    if (survey->data_type == 1) {
        if (survey->geofac_type == 2) {
            Tell_Finding(rd, 1, "Data error",
                         "You cannot have a combination of resistance\ndata and user defined "
                         "geometric factor!",
                         "You cannot have a combination of", "resistance data and user defined",
                         "geometric factor!");
            return 0;
        }
        // For resistance data the type falls back to 0, which also drops a linear distance choice
        // of 1 made in the grid section.
        survey->geofac_type = 0;
    }
    return 1;
}
