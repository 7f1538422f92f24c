// The temperature and global-coordinates sections, the last two of a survey
// data file.
//
// Temperature: a label line beginning "TE", one line, the reference
// temperature, one line, the number n of depth/temperature pairs per time
// series, then per series one line and n pairs (depth in metres).
// Global coordinates: a label line beginning exactly "Gl", one line, the type;
// type 1 gives an origin x, y and a rotation angle; other types one line, the
// number of reference points p, one line and p lines of local x, local y,
// global x, global y. The first three reference points must span a triangle of
// the same area in both systems; they set the local-to-global transform.
#include <cmath>
#include <cstdint>

#include "datafile/read_checks.h"
#include "datafile/read_report.h"
#include "dataset/dataset.h"
#include "platform/reporter.h"
#include "shell/survey_data.h"

namespace {

constexpr int MAX_GLOBAL_POINTS = 2047;

void No_Temperatures(Survey_Data* s)
{
    s->temperature_count = 0;
    s->reference_temperature = 25.0f;
    s->average_temperature = 25.0f;
}

// Side lengths, half perimeter and area (Heron) of the triangle of three points.
double Triangle(const double* x, const double* y, double* d1, double* d2, double* d3, double* half)
{
    *d1 = std::hypot(x[1] - x[0], y[1] - y[0]);
    *d2 = std::hypot(x[2] - x[0], y[2] - y[0]);
    *d3 = std::hypot(x[2] - x[1], y[2] - y[1]);
    *half = (*d1 + *d2 + *d3) / 2;
    const double product = *half * (*half - *d1) * (*half - *d2) * (*half - *d3);
    return product > 0 ? std::sqrt(product) : product;
}

}  // namespace

int Read_Temperature_Data(Survey_Data* s, Section_Reader* rd)
{
    Peek_Line(rd);
    const char* t = rd->label;
    if (!((t[0] == 'T' || t[0] == 't') && (t[1] == 'E' || t[1] == 'e'))) {
        No_Temperatures(s);
        return 1;
    }
    Take_Line(rd);
    Take_Line(rd);
    s->reference_temperature = static_cast<float>(Next_Float(rd));
    if (!std::isfinite(s->reference_temperature)) {
        Report_Line(rd, "The reference temperature is not a valid number.");
        No_Temperatures(s);
        return 1;
    }
    Report_Line(rd, "Temperature data present with reference value %.2f.", s->reference_temperature);
    Take_Line(rd);
    const int n = Next_Int(rd);
    s->temperature_count = n;
    Report_Line(rd, "Number of temperature values is %d.", n);
    const int nt = s->ntime > 0 ? s->ntime : 1;
    const int64_t total = static_cast<int64_t>(n) * nt;
    // A count of none (or below) leaves nothing to average: no temperatures.
    if (n <= 0) {
        No_Temperatures(s);
        return 1;
    }
    if (total >= s->temperature_capacity) {
        Report_Line(rd, "Too many temperature values, maximum allowed is %d.", s->temperature_capacity / nt);
        No_Temperatures(s);
        return 1;
    }
    double sum = 0;
    int64_t k = 0;
    for (int series = 0; series < nt; ++series) {
        Take_Line(rd);
        for (int i = 0; i < n; ++i, ++k) {
            s->temperature_depth[k] = static_cast<float>(Next_Float(rd));
            s->temperature_value[k] = static_cast<float>(Next_Float(rd));
            // Values beyond single precision are dropped like a count out of
            // range: the read goes on without temperatures.
            if (!std::isfinite(s->temperature_depth[k]) || !std::isfinite(s->temperature_value[k])) {
                Report_Line(rd, "Temperature value %lld is not a valid number.", static_cast<long long>(k + 1));
                No_Temperatures(s);
                return 1;
            }
            sum += s->temperature_value[k];
        }
    }
    s->average_temperature = static_cast<float>(sum / static_cast<double>(total));
    Report_Line(rd, "Average temperature value is %.2f.", s->average_temperature);
    for (int64_t i = 0; i < total; ++i)
        s->temperature_depth[i] = static_cast<float>(s->temperature_depth[i] / s->spxx);
    return 1;
}

int Read_Global_Coordinates(Survey_Data* s, Section_Reader* rd)
{
    s->global_coords = 0;
    Peek_Line(rd);
    if (!(rd->label[0] == 'G' && rd->label[1] == 'l'))
        return 1;
    Take_Line(rd);
    Take_Line(rd);
    s->global_type = static_cast<uint32_t>(Next_Int(rd));
    if (s->global_type == 1) {
        s->global_origin_x = static_cast<float>(Next_Float(rd));
        s->global_origin_y = static_cast<float>(Next_Float(rd));
        s->global_angle = static_cast<float>(Next_Float(rd));
        return 1;
    }
    Take_Line(rd);
    const int p = Next_Int(rd);
    s->num_global_points = p;
    char text[1024];
    if (p < 3 || p > MAX_GLOBAL_POINTS) {
        Message_Box(Format_Text(text, sizeof text,
                                "Number of global coordinates points is %d.\nIt must be at least 3 and not more "
                                "than %d.",
                                p, MAX_GLOBAL_POINTS),
                    "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        s->num_global_points = 0;
        return 1;
    }
    Report_Line(rd, "Global coordinates present. Number of reference points is %d.", p);
    Take_Line(rd);
    for (int i = 0; i < p; ++i) {
        s->local_x[i] = Next_Float(rd);
        s->local_y[i] = Next_Float(rd);
        s->global_x[i] = Next_Float(rd);
        s->global_y[i] = Next_Float(rd);
    }
    double d1, d2, d3, half, e1, e2, e3, thalf;
    const double a = Triangle(s->local_x, s->local_y, &d1, &d2, &d3, &half);
    const double ag = Triangle(s->global_x, s->global_y, &e1, &e2, &e3, &thalf);
    // Tests written so that reference points that are no numbers are refused.
    if (!(std::fabs(a) >= 0.001)) {
        Message_Box(Format_Text(text, sizeof text,
                                "Coordinates of first local point is %12.2f,%12.2f.\nCoordinates of second local "
                                "point is %12.2f,%12.2f.\nCoordinates of third local point is %12.2f,%12.2f.\nThe "
                                "3 points must not be colinear!",
                                s->local_x[0], s->local_y[0], s->local_x[1], s->local_y[1], s->local_x[2],
                                s->local_y[2]),
                    "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        s->num_global_points = 0;
    } else if (!(std::fabs(ag) >= 0.001)) {
        Message_Box(Format_Text(text, sizeof text,
                                "Coordinates of first global point is %12.2f,%12.2f.\nCoordinates of second global "
                                "point is %12.2f,%12.2f.\nCoordinates of third global point is %12.2f,%12.2f.\nThe "
                                "3 points must not be colinear!",
                                s->global_x[0], s->global_y[0], s->global_x[1], s->global_y[1], s->global_x[2],
                                s->global_y[2]),
                    "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        s->num_global_points = 0;
    } else if (std::fabs(a - ag) <= 0.002 * a) {
        Set_Global_Transform(s);
        s->global_coords = 1;
    } else {
        Message_Box(Format_Text(text, sizeof text,
                                "Area of triangle formed by first 3 local points is %12.2f.\nArea of triangle "
                                "formed by first 3 global points is %12.2f.\nDifference in areas is %.2f percent.\n"
                                "The two areas must be the same!\n\nLocal lengths %10.2f,%10.2f,%10.2f Half "
                                "perimeter %10.2f\nGlobal lengths %10.2f,%10.2f,%10.2f Half perimeter %10.2f\n",
                                std::fabs(a), std::fabs(ag), (std::fabs(a) - std::fabs(ag)) * 100 / std::fabs(a), d1,
                                d2, d3, half, e1, e2, e3, thalf),
                    "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        s->num_global_points = 0;
    }
    return 1;
}
