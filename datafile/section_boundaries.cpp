// The sharp-boundaries section: surfaces in the ground across which the model
// may change sharply, each carried onto the grid electrodes (one point under
// every grid electrode, its depth interpolated from the listed points).
//
// Regions count from 0 at the surface; boundary b separates region b from
// region b + 1. Layout: a label line beginning S or V (not followed by E; V is
// the variable-boundary option, one boundary at most), "Number of
// boundaries" and n; per boundary four lines and the group weight, optionally
// a line beginning F with the fix flag, one line and the resistivity of the
// region above, then one line, the number of points m, one line and m triples
// x, y, depth (metres, depth positive downwards); optionally for the last
// region a line beginning F, the fix flag, one line, the group weight, one
// line and the resistivity.
#include <cmath>
#include <cstdint>
#include <vector>

#include "datafile/read_checks.h"
#include "datafile/read_report.h"
#include "platform/draw.h"
#include "platform/reporter.h"
#include "shell/sorting.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

namespace {

float Limit(float v, float lo, float hi)
{
    return v >= lo ? (v <= hi ? v : hi) : lo;  // a value that is no number takes the lower limit
}

void Report_Red(Section_Reader* rd, const char* text)
{
    if (rd->dc)
        Set_Text_Colour(rd->dc, Rgb(255, 0, 0));
    Report_Line(rd, "%s", text);
    if (rd->dc)
        Set_Text_Colour(rd->dc, Rgb(0, 0, 0));
}

bool Next_Begins_With_F(Section_Reader* rd)
{
    Peek_Line(rd);
    return rd->label[0] == 'F' || rd->label[0] == 'f';
}

}  // namespace

float Interpolate_Boundary_Depth(int power_flag, int m, const float* x, const float* y, const float* depth,
                                 float at_x, float at_y, int64_t k)
{
    if (m < 1)
        return 0.0f;
    std::vector<float> d(static_cast<size_t>(m));
    std::vector<int32_t> place(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) {
        const float dx = at_x - x[i], dy = at_y - y[i];
        d[i] = (std::fabs(dx) <= 1e-5f && std::fabs(dy) <= 1e-5f) ? 0.0f : std::sqrt(dx * dx + dy * dy);
    }
    Sort_Floats_With_Index(1, d.data(), place.data(), m);
    if (d[0] <= 0.01f)
        return depth[place[0] - 1];
    auto apart = [&](int a, int b) {
        const int pa = place[a] - 1, pb = place[b] - 1;
        const float dx = x[pa] - x[pb], dy = y[pa] - y[pb];
        return dx * dx + dy * dy >= 1e-5f;
    };
    // The next place after 'after' whose point lies away from the point at 'from'.
    auto next_apart = [&](int after, int from, bool trace) {
        for (int j = after + 1; j < m; ++j) {
            if (trace && Trace_Log.enabled == 1 && k == 0) {
                const int pj = place[j] - 1, pf = place[from] - 1;
                const float dx = x[pj] - x[pf], dy = y[pj] - y[pf];
                Trace_Format(&Trace_Log, "i %d nd %d j %d  xcur %.4f ycur %.5f fvalue %8.5f\n", j, place[j],
                             place[j] - 1, x[pj], y[pj], dx * dx + dy * dy);
            }
            if (apart(j, from))
                return j;
        }
        return -1;
    };
    int p2 = m > 1 ? 1 : -1;
    if (p2 >= 0 && !apart(p2, 0) && m > 2)
        p2 = next_apart(p2, 0, true);
    int p3 = p2 >= 0 ? next_apart(p2, p2, false) : -1;
    int p4 = p3 >= 0 ? next_apart(p3, p3, false) : -1;
    // Fewer than four distinct positions: the weighted mean of those found.
    auto weight = [&](int p) {
        const double w = 1.0 / d[p];
        return power_flag == 1 ? w * w : w;
    };
    double num = 0, den = 0;
    const double w1 = weight(0);
    num += w1 * depth[place[0] - 1];
    den += w1;
    if (p2 >= 0) {
        const double w2 = weight(p2);
        num += w2 * depth[place[p2] - 1];
        den += w2;
        if (p3 >= 0) {  // the third point takes the weight of the second
            num += w2 * depth[place[p3] - 1];
            den += w2;
        }
    }
    if (p4 >= 0) {
        const double w4 = weight(p4);
        num += w4 * depth[place[p4] - 1];
        den += w4;
    }
    return static_cast<float>(num / den);
}

int Read_Sharp_Boundaries(Survey_Data* s, Section_Reader* rd)
{
    Peek_Line(rd);
    const char c0 = rd->label[0], c1 = rd->label[1];
    const bool label = (c0 == 'S' || c0 == 's' || c0 == 'V' || c0 == 'v') && c1 != 'e' && c1 != 'E';
    if (!label)
        return 1;
    s->variable_boundary = (c0 == 'V' || c0 == 'v') ? 1 : 0;
    Take_Line(rd);
    Take_Line(rd);  // "Number of boundaries"
    const int n = Next_Int(rd);
    char text[512];
    // A negative count is refused like a count beyond the limit.
    if (n >= 4 || n < 0) {
        if (rd->batch == 0)
            Message_Box(Format_Text(text, sizeof text,
                                    "Number of sharp boundaries is %d.\nThe present version is limited to one "
                                    "sharp boundary.\nPlease contact the supplier of the program for an update.",
                                    n),
                        "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        s->num_boundary_groups = 1;
        return 1;
    }
    Report_Line(rd, "Number of sharp boundaries is %d.", n);
    s->boundary_points_total = 0;
    s->fix_above_boundary = 0;
    s->num_boundary_groups = n + 1;
    for (int r = 0; r <= n; ++r) {
        s->boundary_fix[r] = 0;
        s->boundary_weight[r] = 1.0f;
        s->boundary_type[r] = 0;
        s->boundary_res[r] = 100.0f;
    }
    const double sc = s->spxx;
    const int64_t G = static_cast<int64_t>(s->ngridx) * s->ngridy;
    const int max_points = rd->system ? rd->system->Max_Boundary_Points : 75000;
    // The boundary point arrays hold data-point limit + 10 points in all.
    const int64_t room = s->capacity.boundary_points > 0 ? s->capacity.boundary_points + 10 : INT64_MAX;
    for (int b = 0; b < n; ++b) {
        for (int i = 0; i < 4; ++i)
            Take_Line(rd);
        s->boundary_type[b] = 0;
        s->boundary_weight[b] = Limit(static_cast<float>(Next_Float(rd)), 0.2f, 20.0f);
        s->boundary_fix[b] = 0;
        s->boundary_res[b] = 100.0f;
        if (Next_Begins_With_F(rd)) {
            Take_Line(rd);
            if (Next_Int(rd) == 1) {
                s->boundary_fix[b] = 1;
                s->fix_above_boundary = 1;
            }
            Take_Line(rd);
            s->boundary_res[b] = Limit(static_cast<float>(Next_Float(rd)), 0.1f, 100000.0f);
            Report_Line(rd, "Resistivity of region %d set at %.2f.", b + 1, s->boundary_res[b]);
        }
        Take_Line(rd);  // "Number of points on boundary"
        const int m = Next_Int(rd);
        Take_Line(rd);  // "x and y and z coordinates of points"
        if (m < 4 || m > max_points || s->boundary_points_total + G > room) {
            if (m < 4) {
                Error_Beep();
                Report_Red(rd, "The boundary must have at least 4 points.");
            } else {
                Report_Red(rd, Format_Text(text, sizeof text, "The boundary cannot have more than %d points.",
                                           m > max_points ? max_points : static_cast<int>(room / (n > 0 ? n : 1))));
            }
            s->num_boundary_groups = 1;
            break;
        }
        std::vector<float> px(static_cast<size_t>(m)), py(static_cast<size_t>(m)), pd(static_cast<size_t>(m));
        for (int i = 0; i < m; ++i) {
            px[i] = static_cast<float>((static_cast<float>(Next_Float(rd)) - s->xmin) / sc);
            py[i] = static_cast<float>((static_cast<float>(Next_Float(rd)) - s->ymin) / sc);
            pd[i] = static_cast<float>(static_cast<float>(Next_Float(rd)) / sc);
        }
        // A depth beyond single precision makes the boundary unusable, as a
        // count out of range does: the read goes on without boundaries.
        bool finite = true;
        for (int i = 0; i < m; ++i)
            finite = finite && std::isfinite(pd[i]);
        if (!finite) {
            Report_Red(rd, Format_Text(text, sizeof text, "The depth of a point of boundary %d is not a valid number.",
                                       b + 1));
            s->num_boundary_groups = 1;
            break;
        }
        s->boundary_points[b] = static_cast<int32_t>(G);
        double sum = 0;
        for (int64_t k = 0; k < G; ++k) {
            const float ex = static_cast<float>(s->elec_pos[k].x), ey = static_cast<float>(s->elec_pos[k].y);
            const float d = Interpolate_Boundary_Depth(1, m, px.data(), py.data(), pd.data(), ex, ey, k);
            const int64_t at = s->boundary_points_total + k;
            s->boundary_x[at] = ex;
            s->boundary_y[at] = ey;
            s->boundary_z[at] = s->boundary_z_file[at] = d;
            sum += d * sc;
        }
        Report_Line(rd, "Boundary %d has %lld points with average depth %.3f.", b + 1, static_cast<long long>(G),
                    G > 0 ? sum / static_cast<double>(G) : 0.0);
        s->boundary_points_total += static_cast<int32_t>(G);
    }
    if (Next_Begins_With_F(rd)) {
        const int last = s->num_boundary_groups - 1;
        Take_Line(rd);
        const int g = Next_Int(rd);
        s->boundary_fix[last] = g == 1 ? 1 : 0;
        if (g == 1)
            s->fix_above_boundary = 1;
        Take_Line(rd);
        float w = static_cast<float>(Next_Float(rd));
        s->boundary_weight[last] = w == 0 ? 1.0f : Limit(w, 0.2f, 20.0f);
        Take_Line(rd);
        s->boundary_res[last] = Limit(static_cast<float>(Next_Float(rd)), 0.1f, 100000.0f);
        Report_Line(rd, "Resistivity of last region set at %.2f.", s->boundary_res[last]);
    }
    if (s->variable_boundary == 1 && s->num_boundary_groups > 2) {
        if (rd->batch == 0)
            Message_Box("You can only have one boundary for the Variable Boundary option.", "Error Message",
                        BOX_OK | BOX_ICON_EXCLAMATION);
        s->num_boundary_groups = 2;
    }
    return 1;
}
