// The fixed-regions section: boxes of the ground whose resistivity (and IP
// value) is known, each with the weight with which the inversion holds the
// model to it.
//
// Layout: a label line beginning "FI" (or with "FI" as its second and third
// characters; "Fi" and "fi" too, not "fI"), the number of regions, then per
// region one line ("R") and x1, y1, depth1, x2, y2, depth2 (metres, depths
// positive downwards), the resistivity, the IP value (only when the data set
// has IP values) and the weight.
#include <cstdint>

#include "datafile/read_checks.h"
#include "datafile/read_report.h"
#include "shell/sorting.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

bool Is_Fi(const char* t)
{
    return (t[0] == 'F' && (t[1] == 'I' || t[1] == 'i')) || (t[0] == 'f' && t[1] == 'i');
}

float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

}  // namespace

int Read_Fixed_Regions(Survey_Data* s, Section_Reader* rd)
{
    s->message_text[0] = s->message_text[1] = s->message_text[2] = s->message_text[3] = 0;
    Peek_Line(rd);
    const char* t = rd->label;
    if (!(Is_Fi(t) || (t[0] && Is_Fi(t + 1)))) {
        s->num_fixed = 0;
        return 1;
    }
    int64_t limit = rd->system ? rd->system->Max_Boundary_Points : s->capacity.fixed_regions;
    if (s->capacity.fixed_regions > 0 && s->capacity.fixed_regions < limit)
        limit = s->capacity.fixed_regions;
    Take_Line(rd);
    const int n = Next_Int(rd);
    s->num_fixed = n;
    char text[256], l2[128], l3[128];
    if (n < 1) {
        Tell_Finding(rd, 1, "Data Error", "Too few fixed regions!\nMinimum number is 1.", "Too few fixed regions!",
                     Format_Text(l2, sizeof l2, "Number in data file is %d.", n), "The minimum number allowed is 1.");
        s->num_data = 0;
        return 0;
    }
    if (n > limit) {
        Tell_Finding(rd, 1, "Data Error",
                     Format_Text(text, sizeof text, "Too many fixed regions!\nMaximum number is %lld.",
                                 static_cast<long long>(limit)),
                     "Too many fixed regions!", Format_Text(l2, sizeof l2, "Number in data file is %d.", n),
                     Format_Text(l3, sizeof l3, "The maximum number allowed is %lld.", static_cast<long long>(limit)));
        s->num_data = 0;
        return 0;
    }
    Report_Line(rd, "Number of fixed regions is %d.", n);
    const double sc = s->spxx;
    for (int j = 0; j < n; ++j) {
        Take_Line(rd);  // "R"
        float* x = &s->fixed_x[2 * j];
        float* y = &s->fixed_y[2 * j];
        float* z = &s->fixed_z[2 * j];
        x[0] = static_cast<float>((Next_Float(rd) - s->xmin) / sc);
        y[0] = static_cast<float>((Next_Float(rd) - s->ymin) / sc);
        z[0] = static_cast<float>(Next_Float(rd) / sc);
        if (z[0] < 0)
            z[0] = 0;
        x[1] = static_cast<float>((Next_Float(rd) - s->xmin) / sc);
        y[1] = static_cast<float>((Next_Float(rd) - s->ymin) / sc);
        z[1] = static_cast<float>(Next_Float(rd) / sc);
        if (z[1] < 0)
            z[1] = -z[1];
        if (x[0] > x[1]) Swap_Floats(&x[0], &x[1]);
        if (y[0] > y[1]) Swap_Floats(&y[0], &y[1]);
        if (z[0] > z[1]) Swap_Floats(&z[0], &z[1]);
        s->fixed_res[j] = static_cast<float>(Next_Float(rd));
        if (s->ip_type > 0)
            s->fixed_ip[j] = static_cast<float>(Next_Float(rd) / 1000.0);
        s->fixed_weight[j] = static_cast<float>(Next_Float(rd));
        // A value that is no number takes the lower limit.
        s->fixed_weight[j] = s->fixed_weight[j] == s->fixed_weight[j] ? Clamp(s->fixed_weight[j], 1.0f, 100000.0f) : 1.0f;
        s->fixed_res[j] = s->fixed_res[j] == s->fixed_res[j] ? Clamp(s->fixed_res[j], 0.01f, 100000.0f) : 0.01f;
        if (j < 3) {
            if (s->ip_type > 0)
                Report_Line(rd, "Fixed region %d : Resistivity %.3f   IP %.1f   Weight %.1f", j + 1, s->fixed_res[j],
                            s->fixed_ip[j] * 1000.0f, s->fixed_weight[j]);
            else
                Report_Line(rd, "Fixed region %d : Resistivity %.3f   Weight %.1f", j + 1, s->fixed_res[j],
                            s->fixed_weight[j]);
        }
    }
    return 1;
}
