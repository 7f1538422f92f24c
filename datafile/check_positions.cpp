// Check_Data_Positions: every electrode of every datum must stand on a grid
// line in x and in y (unless it is one of the long or point electrodes) and
// inside the grid. Normal and nonuniform grids only; positions in model units.
#include <cmath>
#include <cstdint>

#include "datafile/read_checks.h"
#include "datafile/read_report.h"
#include "platform/reporter.h"
#include "shell/survey_data.h"

namespace {

// An electrode lies on a grid line, a long or a point electrode when it is
// closer than this in each coordinate (model units).
constexpr double ON_LINE = 0.01;
// Allowance on the upper grid limits.
constexpr double UPPER_ALLOWANCE = 0.00001;

// The test that failed, which selects the wording in Report_Position_Error. The LINE tests ask for
// a grid line near the coordinate, the RANGE tests for a place within the grid limits.
enum Test { X_LINE, Y_LINE, X_RANGE, Y_RANGE };
// The values index the names table in Report_Position_Error, so the order here and the order there
// must stay the same.
enum Electrode { C1, P1, P2, C2 };

bool On_Some_Line(double v, const double* lines, int n)
{
    // The distance must be strictly below ON_LINE: with a line at 3, 3.005 is on it and 3.02 is
    // not. A value that is no number fails each comparison and so lies on no line, as does any
    // value when n is 0.
    for (int i = 0; i < n; ++i)
        if (std::fabs(v - lines[i]) < ON_LINE)
            return true;
    return false;
}

// Inside [0, limit]; a value that is no number is outside.
bool In_Range(double v, double limit)
{
    // The caller has already added the upper allowance to limit; the lower end is exactly 0.
    return v >= 0 && v <= limit;
}

// Tells the first failing test of datum d (from 1) and empties the data set.
int Report_Position_Error(Survey_Data* s, Section_Reader* rd, int64_t d, Electrode e, Test t, double x,
                          double y, double z)
{
    // Back from model units to the units of the survey: with spxx = 2 and xmin = 10, x = 3 is told
    // as 16. Both x and y scale by spxx, and depth has no origin to add.
    const double sc = s->spxx;
    const double sx = x * sc + s->xmin, sy = y * sc + s->ymin, depth = z * sc;
    const int n = static_cast<int>(d);
    // d counts from 1, the arrays from 0. Only the grid-line message of P1 in x shows this value.
    const float rho = s->app_res[d - 1];
    char box[512], l2[256], l1[256];
    const char* title = "Data Error";
    const char* line1 = "";
    const char* line3 = "";
    static const char* const names[4] = {"C1", "P1", "P2", "C2"};
    const char* name = names[e];
    // The usual second line; the range cases below form it anew for some electrodes.
    Format_Text(l2, sizeof l2, "%s for data point number %d.", name, n);

    // Each case has to fill box, which has no default text, along with line1 and line3. A new Test
    // value therefore needs a case of its own.
    switch (t) {
    case X_LINE:
        line1 = (e == C1 || e == C2) ? "Inconsistant x-location of electrode" : "Inconsistent x-location of electrode";
        line3 = (e == C2) ? "It is not on a grid line." : "It is outside not on a grid line.";
        if (e == C1)
            title = "Eelectrode position error";
        if (e == P1)
            Format_Text(box, sizeof box,
                        "Inconsistent x-location of electrode P1 for data point number %d with apparent "
                        "resistivity %.3f.\nIt is located at %.3f which is not on a grid line in the "
                        "x-direction. The y-location is %.3f and depth is %.3f.",
                        n, rho, sx, sy, depth);
        else if (e == C1)
            Format_Text(box, sizeof box,
                        "Inconsistent x-location of electrode C1 for data point number %d. It is located at "
                        "%.2f which is not on a grid line in the x-direction. y-location is %.2f and depth "
                        "is %.2f.",
                        n, sx, sy, depth);
        else
            Format_Text(box, sizeof box,
                        "Inconsistent x-location of electrode %s for data point number %d. It is located at "
                        "%.2f which is not on a grid line in the x-direction. The y-location is %.2f and "
                        "depth is %.2f.",
                        name, n, sx, sy, depth);
        break;
    // The coordinate at fault comes first in these texts, so sy goes ahead of sx.
    case Y_LINE:
        line1 = "Inconsistent y-location of electrode";
        line3 = (e == C1 || e == P1) ? "It is outside not on a grid line." : "It is not on a grid line.";
        if (e == C1 || e == P1)
            Format_Text(box, sizeof box,
                        "Inconsistent y-location of electrode %s for data point number %d. It is located at "
                        "%.2f which is not on a grid line in the y-direction. x-location is %.2f and depth "
                        "is %.2f.",
                        name, n, sy, sx, depth);
        else
            Format_Text(box, sizeof box,
                        "Inconsistent y-location of electrode %s for data point number %d. It is located at "
                        "%.2f which is not on a grid line in the y-direction. The x-location is %.2f and "
                        "depth is %.2f.",
                        name, n, sy, sx, depth);
        break;
    case X_RANGE:
        line3 = "It is outside the survey grid.";
        if (e == C1 || e == P1) {
            line1 = "Inconsistent x-location of electrode";
        } else {
            line1 = e == P2 ? "Wrong x-location of electrode P2" : "Wrong x-location of electrode C2";
            // For P2 and C2 the first line already names the electrode, so the second gives a
            // coordinate in place of the name.
            Format_Text(l2, sizeof l2, "data point number %d at %.2f.", n, x * sc);
        }
        if (e == C1)
            Format_Text(box, sizeof box,
                        "Inconsistent x-location of electrode C1 for data point number %d. It is located at "
                        "%.2f which is outside the grid with %d electrodes in the x-direction. The "
                        "y-location is %.2f and depth is %.2f.",
                        n, sx, s->ngridx, sy, depth);
        else if (e == P2)
            Format_Text(box, sizeof box,
                        "Inconsistent x-location of electrode\nP2 for data point number %d. It is located at "
                        "%.2f which is outside the grid with %d electrodes in the x-direction. The "
                        "y-location is %.2f and dpeth is %.2f.",
                        n, sx, s->ngridx, sy, depth);
        else
            Format_Text(box, sizeof box,
                        "Inconsistent x-location of electrode %s for data point number %d. It is located at "
                        "%.2f which is outside the grid with %d electrodes in the x-direction. The "
                        "y-location is %.2f.",
                        name, n, sx, s->ngridx, sy);
        break;
    case Y_RANGE:
        line3 = "It is outside the survey grid.";
        if (e == C1) {
            line1 = "Inconsistent y-location of electrode";
        } else {
            line1 = e == P1 ? "Wrong y-location of electrode P1"
                            : e == P2 ? "Wrong y-location of electrode P2" : "Wrong y-location of electrode C2";
            // In y only C1 keeps the usual second line; P1, P2 and C2 are named in line1.
            Format_Text(l2, sizeof l2, "data point number %d at %.2f.", n, y * sc);
        }
        if (e == P2)
            Format_Text(box, sizeof box,
                        "Inconsistent y-location of electrode P2 for data point number %d. It is located at "
                        "%.2f which is outside the grid with %d electrodes in the y-direction. The "
                        "y-location is %.2f.",
                        n, sy, s->ngridy, sx);
        else
            Format_Text(box, sizeof box,
                        "Inconsistent y-location of electrode %s for data point number %d. It is located at "
                        "%.2f which is outside the grid with %d electrodes in the y-direction. The "
                        "x-location is %.2f.",
                        name, n, sy, s->ngridy, sx);
        break;
    }
    Format_Text(s->message_text, 512, "%s", box);
    Format_Text(l1, sizeof l1, "%s", line1);
    Tell_Finding(rd, 1, title, s->message_text, l1, l2, line3);
    // Emptied only after the texts have been formed and told. The 0 is what Check_Data_Positions
    // passes on to its caller as failure.
    s->num_data = 0;
    return 0;
}

}  // namespace

// Returns 1 at the first long or point electrode that lies within ON_LINE of the position. A long
// electrode is matched by its top in x and y, whatever z is. A point electrode is matched in depth
// as well when sub_point_elecs is nonzero: at the same x and y, z = 0 then does not match a depth
// of 1.5, while with sub_point_elecs at 0 it does.
int Is_Long_Or_Point_Electrode(const Survey_Data* s, double x, double y, double z)
{
    for (int i = 0; i < s->num_long; ++i)
        if (std::fabs(x - s->long_elec[i].top_x) < ON_LINE && std::fabs(y - s->long_elec[i].top_y) < ON_LINE)
            return 1;
    for (int i = 0; i < s->num_point_elecs; ++i) {
        const Point_Electrode_Record& p = s->point_elec[i];
        if (std::fabs(x - p.x) < ON_LINE && std::fabs(y - p.y) < ON_LINE &&
            (s->sub_point_elecs == 0 || std::fabs(z - p.depth) < ON_LINE))
            return 1;
    }
    return 0;
}

// Goes through the data in order and stops at the first electrode that fails, so one run tells one
// error. Returns 1 when all pass; on a failure it returns 0 and num_data is 0, so the caller must
// not go on with the data set.
int Check_Data_Positions(Survey_Data* s, Section_Reader* rd)
{
    double x_limit = 0, y_limit = 0;
    // A nonuniform grid ends at its last stored line. A normal grid has unit spacing in x and spy
    // in y: 21 x 11 electrodes with spy = 0.5 give the limits 20.00001 and 5.00001.
    if (s->grid_type == 1) {
        x_limit = s->xgrid[s->ngridx - 1] + UPPER_ALLOWANCE;
        y_limit = s->ygrid[s->ngridy - 1] + UPPER_ALLOWANCE;
    } else if (s->grid_type == 0) {
        x_limit = (s->ngridx - 1) + UPPER_ALLOWANCE;
        y_limit = (s->ngridy - 1) * s->spy + UPPER_ALLOWANCE;
    }
    Report_Line(rd, "Checking data positions");
    // Other grid types have no limits set above, and their data pass untested.
    if (s->grid_type != 0 && s->grid_type != 1)
        return 1;

    // Grid-line tests of one electrode: 0 passes, else the failing test.
    auto line_test = [&](double x, double y, double z, Test* failed) {
        // Long and point electrodes may stand between grid lines. They are excused from this test
        // only; the range tests in the loop below still apply to them.
        if (Is_Long_Or_Point_Electrode(s, x, y, z))
            return false;
        // x is tested before y, so an electrode off the lines in both is told as an error in x.
        if (!On_Some_Line(x, s->xgrid, s->ngridx)) {
            *failed = X_LINE;
            return true;
        }
        if (!On_Some_Line(y, s->ygrid, s->ngridy)) {
            *failed = Y_LINE;
            return true;
        }
        return false;
    };

    for (int64_t d = 1; d <= s->num_data; ++d) {
        const int64_t i = d - 1;
        // Shown for the first datum and then at every 1024th step, to keep the drawing from
        // slowing the loop.
        if (i % 1024 == 0)
            Report_In_Place(rd, "Checking data position %lld/%d   ", static_cast<long long>(d), s->num_data);
        // Only a starting value; it is read solely after line_test has returned true and set it.
        Test t = X_LINE;
        if (line_test(s->c1_x[i], s->c1_y[i], s->c1_z[i], &t))
            return Report_Position_Error(s, rd, d, C1, t, s->c1_x[i], s->c1_y[i], s->c1_z[i]);
        if (line_test(s->p1_x[i], s->p1_y[i], s->p1_z[i], &t))
            return Report_Position_Error(s, rd, d, P1, t, s->p1_x[i], s->p1_y[i], s->p1_z[i]);
        // The range tests of C1 come after the line tests of both C1 and P1. Changing this order
        // changes which error is told for a datum with several.
        if (!In_Range(s->c1_x[i], x_limit))
            return Report_Position_Error(s, rd, d, C1, X_RANGE, s->c1_x[i], s->c1_y[i], s->c1_z[i]);
        if (!In_Range(s->c1_y[i], y_limit))
            return Report_Position_Error(s, rd, d, C1, Y_RANGE, s->c1_x[i], s->c1_y[i], s->c1_z[i]);
        if (!In_Range(s->p1_x[i], x_limit))
            return Report_Position_Error(s, rd, d, P1, X_RANGE, s->p1_x[i], s->p1_y[i], s->p1_z[i]);
        if (!In_Range(s->p1_y[i], y_limit))
            return Report_Position_Error(s, rd, d, P1, Y_RANGE, s->p1_x[i], s->p1_y[i], s->p1_z[i]);
        const int n = s->data_nelec[i];
        // Two-electrode data have no P2 and three-electrode data no C2, so those positions are not
        // looked at.
        if (n >= 3) {
            if (line_test(s->p2_x[i], s->p2_y[i], s->p2_z[i], &t))
                return Report_Position_Error(s, rd, d, P2, t, s->p2_x[i], s->p2_y[i], s->p2_z[i]);
            if (!In_Range(s->p2_x[i], x_limit))
                return Report_Position_Error(s, rd, d, P2, X_RANGE, s->p2_x[i], s->p2_y[i], s->p2_z[i]);
            if (!In_Range(s->p2_y[i], y_limit))
                return Report_Position_Error(s, rd, d, P2, Y_RANGE, s->p2_x[i], s->p2_y[i], s->p2_z[i]);
        }
        if (n == 4) {
            if (line_test(s->c2_x[i], s->c2_y[i], s->c2_z[i], &t))
                return Report_Position_Error(s, rd, d, C2, t, s->c2_x[i], s->c2_y[i], s->c2_z[i]);
            if (!In_Range(s->c2_y[i], y_limit))
                return Report_Position_Error(s, rd, d, C2, Y_RANGE, s->c2_x[i], s->c2_y[i], s->c2_z[i]);
            if (!In_Range(s->c2_x[i], x_limit))
                return Report_Position_Error(s, rd, d, C2, X_RANGE, s->c2_x[i], s->c2_y[i], s->c2_z[i]);
        }
    }
    // Sixty blanks wipe the progress text from the line.
    Report_In_Place(rd, "%60s", "");
    return 1;
}
