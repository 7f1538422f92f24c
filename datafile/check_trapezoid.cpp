// Check_Trapezoidal_Cells: on a trapezoidal grid every model cell is the
// quadrilateral of four neighbouring electrodes; a cell with a very sharp or
// very flat corner, a side of no length or a crossed outline spoils the
// finite-element mesh built on it.
#include <cmath>
#include <cstdint>

#include "datafile/read_checks.h"
#include "datafile/read_report.h"
#include "platform/reporter.h"
#include "shell/numeric.h"
#include "shell/survey_data.h"

void Classify_Trapezoid_Cell(const Survey_Data* s, int ix, int iy, Trapezoid_Cell_Shape* cell)
{
    constexpr float MIN_ANGLE = 0.1745329f;   // 10 degrees
    constexpr float MAX_ANGLE = 2.9670599f;   // 170 degrees
    constexpr float LOW_ANGLE = 0.4363323f;   // 25 degrees
    constexpr float HIGH_ANGLE = 2.7052605f;  // 155 degrees
    const int nx = s->ngridx;
    auto corner = [&](int jx, int jy, float* xy) {
        const Electrode_Position_Record& e = s->elec_pos[static_cast<int64_t>(jy) * nx + jx];
        xy[0] = static_cast<float>(e.x);
        xy[1] = static_cast<float>(e.y);
    };
    auto length = [](const float* a, const float* b) {
        const float dx = a[0] - b[0], dy = a[1] - b[1];
        return std::sqrt(dx * dx + dy * dy);
    };
    float* poly = cell->corners;
    float *A = poly, *B = poly + 2, *C = poly + 4, *D = poly + 6;
    corner(ix, iy, A);
    corner(ix + 1, iy, B);
    corner(ix + 1, iy + 1, C);
    corner(ix, iy + 1, D);
    const float ab = length(A, B), bc = length(B, C), cd = length(C, D), da = length(D, A);
    const float ac = length(A, C), bd = length(B, D);
    cell->sides[0] = ab;
    cell->sides[1] = bc;
    cell->sides[2] = cd;
    cell->sides[3] = da;
    // The angle between sides a and b opposite the diagonal d; a side of no
    // length makes the cell degenerate.
    bool bad = false;
    auto angle = [&](float a, float b, float d) {
        const float twice = 2.0f * a * b;
        if (twice == 0) {
            bad = true;
            return 0.0f;
        }
        const float c = std::fmax(-1.0f, std::fmin(1.0f, (a * a + b * b - d * d) / twice));
        return std::acos(c);
    };
    const float angles[4] = {angle(ab, bc, ac), angle(bc, cd, bd), angle(cd, da, ac), angle(da, ab, bd)};
    bool small = false;
    for (float t : angles) {
        if (!(t >= MIN_ANGLE && t <= MAX_ANGLE))
            bad = true;
        else if (t < LOW_ANGLE || t > HIGH_ANGLE)
            small = true;
    }
    cell->shape_class = bad ? 3 : small ? 1 : 0;
    cell->degenerate = bad || Polygon_Convexity(poly, 4) == 0;
}

int Check_Trapezoidal_Cells(Survey_Data* s, Window_Handle window)
{
    (void)window;
    if (s->grid_type != 2) {
        Format_Text(s->message_text, sizeof s->message_text, "%s",
                    "This option can only be used for\ndata sets with trapezoidal grid electrodes!");
        Message_Box(s->message_text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 0;
    }
    int degenerate = 0;
    for (int iy = 0; iy + 1 < s->ngridy; ++iy)
        for (int ix = 0; ix + 1 < s->ngridx; ++ix) {
            Trapezoid_Cell_Shape cell;
            Classify_Trapezoid_Cell(s, ix, iy, &cell);
            degenerate += cell.degenerate;
        }
    return degenerate;
}
