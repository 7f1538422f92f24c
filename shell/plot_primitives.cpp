/*
 * Draws point marks and contour segments in whole pixels and turns numbers into label text and
 * tick steps. Strokes go through one line routine that sets both end pixels, while the filled
 * parts of marks are rectangles. Nothing is remembered between calls; what carries over is the
 * drawing context, whose selected pen and brush decide how a mark looks. The text routines write
 * into a buffer the caller owns and return the length actually stored.
 */
#include "shell/plot_primitives.h"

#include <cmath>
#include <cstdio>

#include "platform/draw.h"
#include "shell/numeric.h"

void Draw_Line_Both_Ways(int x1, int y1, int x2, int y2, Draw_Context* dc)
{
    // A line leaves out its last pixel; drawn back again both ends are set.
    // The window system's rasteriser may leave out the same end pixel in
    // both directions, so the two ends are set in the pen's colour as well.
    Move_To(dc, x1, y1);
    Line_To(dc, x2, y2);
    Line_To(dc, x1, y1);
    // A null pen draws no line, so its end pixels must not appear either. When both ends are the
    // same point the lines set nothing, and the dot comes from these calls.
    if (dc && !dc->pen.null_object && dc->pen.style != PEN_NULL) {
        Set_Pixel(dc, x1, y1, dc->pen.colour);
        Set_Pixel(dc, x2, y2, dc->pen.colour);
    }
}

void Draw_Plus_Mark(int x, int y, Draw_Context* dc)
{
    Draw_Line_Both_Ways(x - 3, y, x + 3, y, dc);
    Draw_Line_Both_Ways(x, y - 3, x, y + 3, dc);
}

void Draw_Large_Plus_Mark(int x, int y, Draw_Context* dc)
{
    // Both rectangles have their centre half a pixel right of x and half a pixel above y, so their
    // corner offsets have to be changed together.
    Rectangle(dc, x - 4, y - 2, x + 5, y + 1);
    Rectangle(dc, x - 1, y - 5, x + 2, y + 4);
}

void Draw_Cross_Mark(int x, int y, Draw_Context* dc)
{
    Draw_Line_Both_Ways(x - 2, y - 2, x + 2, y + 2, dc);
    Draw_Line_Both_Ways(x + 2, y - 2, x - 2, y + 2, dc);
}

namespace {

void Small_Filled_Plus(int x, int y, Draw_Context* dc)
{
    Rectangle(dc, x - 3, y - 1, x + 3, y + 1);
    Rectangle(dc, x - 1, y - 3, x + 1, y + 3);
}

// The upright and diagonal strokes all reach 2 pixels, which keeps the star within the 3-pixel
// reach of Small_Filled_Plus.
void Star(int x, int y, Draw_Context* dc)
{
    Draw_Line_Both_Ways(x - 2, y, x + 2, y, dc);
    Draw_Line_Both_Ways(x, y - 2, x, y + 2, dc);
    Draw_Line_Both_Ways(x - 2, y - 2, x + 2, y + 2, dc);
    Draw_Line_Both_Ways(x - 2, y + 2, x + 2, y - 2, dc);
}

}  // namespace

void Draw_Electrode_Mark(float value, int x, int y, Draw_Context* dc)
{
    // The filled plus goes first; drawn later it would cover the star.
    Small_Filled_Plus(x, y, dc);
    if (!(value == 0.0f))   // a NaN is not 0 either
        Star(x, y, dc);
}

void Draw_Data_Point_Mark(int type, float value, int x, int y, Draw_Context* dc)
{
    if (type == 1) {
        Draw_Electrode_Mark(value, x, y, dc);
    } else if (value == 0.0f) {
        Draw_Line_Both_Ways(x - 1, y, x + 1, y, dc);
        Draw_Line_Both_Ways(x, y - 1, x, y + 1, dc);
    } else {
        Draw_Line_Both_Ways(x - 1, y - 1, x + 1, y + 1, dc);
        Draw_Line_Both_Ways(x + 1, y - 1, x - 1, y + 1, dc);
    }
}

int Format_Value_Label(char* text, float value)
{
    // Bands by magnitude, each including its lower limit; values below 0.0001
    // (but not 0) share the format of 1 to 10.
    const double a = std::fabs(static_cast<double>(value));
    // This default also serves values below 0.0001, so 0.00005 prints as 0.000. A NaN fails every
    // comparison and keeps it as well.
    const char* format = "%.3f";
    if (a == 0.0)
        format = "%.1f";
    else if (a >= 1000.0)
        format = "%.0f";
    else if (a >= 100.0)
        format = "%.1f";
    else if (a >= 10.0)
        format = "%.2f";
    else if (a >= 1.0)
        format = "%.3f";
    else if (a >= 0.1)
        format = "%.4f";
    else if (a >= 0.01)
        format = "%.5f";
    else if (a >= 0.001)
        format = "%.6f";
    else if (a >= 0.0001)
        format = "%.7f";
    // The band is chosen before rounding, so 999.96 is printed with one decimal as 1000.0.
    // snprintf returns the length it wanted, hence the limit of 63 characters.
    int n = std::snprintf(text, 64, format, static_cast<double>(value));
    return n < 0 ? 0 : n > 63 ? 63 : n;
}

// Sorts the corners by value, then joins two edge crossings for each contour between the lowest
// and highest corner. The contours must ascend, because the range tests look only at the ends of
// the list.
void Draw_Triangle_Contours(int n, const int* x, const int* y, const float* v, const float* contours,
                            Draw_Object* const* pens, Draw_Context* dc)
{
    if (n < 1)
        return;
    float w[3] = {v[0], v[1], v[2]};
    // A flat triangle gets one corner raised or lowered slightly in a local copy, so a contour at
    // exactly that value can still find edges to cross. Three zeros stay equal and draw nothing.
    if (w[0] == w[1] && w[1] == w[2])
        w[2] = static_cast<float>(static_cast<double>(w[2]) * 1.0000001);
    // lo: smallest value, earlier corner on ties; hi: largest, the third
    // corner only when strictly larger, between the first two the second on ties.
    int lo = 0;
    if (w[1] < w[lo]) lo = 1;
    if (w[2] < w[lo]) lo = 2;
    int hi = w[1] >= w[0] ? 1 : 0;
    if (w[2] > w[hi]) hi = 2;
    // Only a NaN corner can leave both indices equal. They must differ, since the corner numbers
    // add up to 3 and the middle one is found by subtraction.
    if (hi == lo)
        hi = lo == 0 ? 1 : 0;
    int mid = 3 - lo - hi;
    const float vlo = w[lo], vhi = w[hi], vmid = w[mid];
    if (!(vlo <= contours[n - 1] && vhi >= contours[0]))
        return;
    // Corners from 1.2 to 1.8 with contours 1 and 2 pass the test above, but give first = 1 and
    // last = 0, so the loop does not run.
    int first = 0;
    while (first < n && contours[first] < vlo)
        ++first;
    int last = n - 1;
    while (last >= 0 && contours[last] > vhi)
        --last;
    // Interpolation starts at the corner with the lower value, so two triangles sharing an edge of
    // unequal values compute the same pixel and their segments meet.
    auto point = [&](int a, int b, double f, int* px, int* py) {
        *px = x[a] + Round_To_Int(static_cast<float>(f * (x[b] - x[a])));
        *py = y[a] + Round_To_Int(static_cast<float>(f * (y[b] - y[a])));
    };
    for (int k = first; k <= last; ++k) {
        const double c = contours[k];
        const double long_span = static_cast<double>(vhi) - vlo;
        double short_span;
        int s0, s1;
        double f2;
        // Each contour crosses the edge from lowest to highest corner and one of the two shorter
        // edges. With corners 0, 4, 10 and contour 6 the fractions are 0.6 on the long edge and (6
        // - 4) / 6 on the edge from 4 to 10.
        if (vmid >= c) {
            short_span = static_cast<double>(vmid) - vlo;
            s0 = lo;
            s1 = mid;
            f2 = short_span != 0 ? (c - vlo) / short_span : -1;
        } else {
            short_span = static_cast<double>(vhi) - vmid;
            s0 = mid;
            s1 = hi;
            f2 = short_span != 0 ? (c - vmid) / short_span : -1;
        }
        // A contour along an edge of equal values has no crossing point.
        if (long_span == 0 || short_span == 0)
            continue;
        int x1, y1, x2, y2;
        point(lo, hi, (c - vlo) / long_span, &x1, &y1);
        point(s0, s1, f2, &x2, &y2);
        // Without a pen for this contour the one already selected stays in use, which may be that
        // of an earlier contour.
        if (pens && pens[k])
            Select_Object(dc, pens[k]);
        Draw_Line_Both_Ways(x1, y1, x2, y2, dc);
    }
}

int Format_Label_Value(char* text, float value, int decimals)
{
    int n;
    const double v = value;
    switch (decimals <= 0 ? 0 : decimals > 6 ? 6 : decimals) {
    // Uses the program's own rounding, so 2.5 gives 3; values beyond the int range print as its
    // limit.
    case 0: n = std::snprintf(text, 256, "%1d", Round_To_Int(value)); break;
    case 1: n = std::snprintf(text, 256, "%3.1f", v); break;
    case 2: n = std::snprintf(text, 256, "%4.2f", v); break;
    case 3: n = std::snprintf(text, 256, "%5.3f", v); break;
    case 4: n = std::snprintf(text, 256, "%6.4f", v); break;
    case 5: n = std::snprintf(text, 256, "%7.5f", v); break;
    default: n = std::snprintf(text, 256, "%8.6f", v); break;
    }
    return n < 0 ? 0 : n > 255 ? 255 : n;
}

// 2.5 gets two decimals, 50 one and 150 none. A NaN fails both tests and gets none.
int Choose_Label_Decimals(float value)
{
    const float a = std::fabs(value);
    if (a < 3.0f)
        return 2;
    if (a <= 99.99f)
        return 1;
    return 0;
}

float Choose_Tick_Interval(float upper, float lower)
{
    const double range = static_cast<float>(upper - lower);
    static const double limits[15] = {10000, 5000, 2000, 1000, 500, 200, 100, 50, 20, 10, 5, 2, 1, 0.5, 0.2};
    static const float steps[15] = {2000, 1000, 500, 200, 100, 50, 20, 10, 5, 2, 1, 0.5f, 0.2f, 0.1f, 0.05f};
    // The limits descend, so the first match is the largest that fits. A range of 350 meets 200
    // and gets steps of 50, which is 7 intervals; from 0.2 up to 10000 there are between 4 and 10.
    // A negative range matches nothing and gets 0.02.
    for (int i = 0; i < 15; ++i)
        if (range >= limits[i])
            return steps[i];
    return 0.02f;
}
