#include "plot/contour_fill.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "platform/draw.h"
#include "shell/graphics_settings.h"
#include "shell/numeric.h"
#include "shell/plot_primitives.h"

int Contour_Band(float value, int n, const float* contours)
{
    int b = 0;
    while (b < n && contours[b] < value)
        ++b;
    return b;
}

namespace {

// Corner order: the low corner is the third when its value is below both
// others, else the second when below the first, else the first; the high
// corner the third when above both others, else the first when the second is
// below it, else the second. The middle corner is the remaining one.
void Order_Corners(const float* v, int* lo, int* mid, int* hi)
{
    if (v[2] < v[0] && v[2] < v[1])
        *lo = 2;
    else
        *lo = v[1] < v[0] ? 1 : 0;
    if (v[2] > v[0] && v[2] > v[1])
        *hi = 2;
    else
        *hi = v[1] < v[0] ? 0 : 1;
    if (*hi == *lo)   // only with equal values, which callers handle first
        *hi = *lo == 0 ? 1 : 0;
    *mid = 3 - *lo - *hi;
}

struct Pixel {
    int x, y;
};

Pixel Along(Pixel a, Pixel b, double fraction)
{
    // The fraction is kept in single precision and the products formed in it.
    const float f = static_cast<float>(fraction);
    return Pixel{a.x + Round_To_Int(f * static_cast<float>(b.x - a.x)),
                 a.y + Round_To_Int(f * static_cast<float>(b.y - a.y))};
}

// Crossing points of contour value q on the long edge P0-P2 and on the
// short edges; *past is 1 when the short-edge point lies on P1-P2.
struct Triangle {
    Pixel p[3];      // P0 lowest, P1 middle, P2 highest
    double v[3];
};

// The triangle with its corners ordered by value, and the indices of its
// lowest and highest corner in the caller's arrays.
Triangle Ordered_Triangle(const int* x, const int* y, const float* v, int* lo, int* hi)
{
    int mid;
    Order_Corners(v, lo, &mid, hi);
    Triangle t;
    const int order[3] = {*lo, mid, *hi};
    for (int i = 0; i < 3; ++i) {
        t.p[i] = Pixel{x[order[i]], y[order[i]]};
        t.v[i] = v[order[i]];
    }
    return t;
}

Pixel Long_Point(const Triangle& t, double q)
{
    return Along(t.p[0], t.p[2], (q - t.v[0]) / (t.v[2] - t.v[0]));
}

Pixel Short_Point(const Triangle& t, double q, int* past)
{
    if (t.v[1] >= q) {
        *past = 0;
        double span = t.v[1] - t.v[0];
        // Equal values on P0-P1 (q equal to both): the crossing lies on the lower corner.
        return Along(t.p[0], t.p[1], span != 0 ? (q - t.v[0]) / span : 0.0);
    }
    *past = 1;
    return Along(t.p[1], t.p[2], (q - t.v[1]) / (t.v[2] - t.v[1]));
}

void Set_Piece(Band_Piece* piece, int band, std::initializer_list<Pixel> points)
{
    piece->band = band;
    piece->count = 0;
    for (Pixel p : points) {
        piece->x[piece->count] = p.x;
        piece->y[piece->count] = p.y;
        ++piece->count;
    }
}

bool All_Coincide(const Band_Piece& piece)
{
    for (int i = 1; i < piece.count; ++i)
        if (piece.x[i] != piece.x[0] || piece.y[i] != piece.y[0])
            return false;
    return true;
}

void Draw_Piece(const Band_Piece& piece, Draw_Context* dc, Draw_Object* const* brushes, Draw_Object* const* pens)
{
    Draw_Point points[5];
    for (int i = 0; i < piece.count; ++i)
        points[i] = Draw_Point{piece.x[i], piece.y[i]};
    if (pens && pens[piece.band])
        Select_Object(dc, pens[piece.band]);
    if (brushes && brushes[piece.band])
        Select_Object(dc, brushes[piece.band]);
    Polygon(dc, points, piece.count);
}

}  // namespace

int Triangle_Band_Pieces(int n, const int* x, const int* y, const float* v, const float* contours,
                         Band_Piece* pieces)
{
    if (n < 0)
        n = 0;
    // Three equal values: the whole triangle in its value's band.
    if (v[0] == v[1] && v[1] == v[2]) {
        Set_Piece(&pieces[0], Contour_Band(v[0], n, contours),
                  {Pixel{x[0], y[0]}, Pixel{x[1], y[1]}, Pixel{x[2], y[2]}});
        return 1;
    }
    int lo, hi;
    const Triangle t = Ordered_Triangle(x, y, v, &lo, &hi);
    const int bmin = Contour_Band(v[lo], n, contours);
    const int bmax = Contour_Band(v[hi], n, contours);
    if (bmin >= bmax) {
        Set_Piece(&pieces[0], bmax, {Pixel{x[0], y[0]}, Pixel{x[1], y[1]}, Pixel{x[2], y[2]}});
        return 1;
    }
    // Contours bmin to bmax - 1 satisfy v_lo <= t < v_hi, so v_hi > v_lo.
    int count = 0;
    auto keep = [&](Band_Piece* piece) {
        if (!All_Coincide(*piece))
            ++count;
    };
    double q = contours[bmin];
    int past = 0;
    Pixel a = Long_Point(t, q);
    Pixel b = Short_Point(t, q, &past);
    if (!past)
        Set_Piece(&pieces[count], bmin, {t.p[0], b, a});
    else
        Set_Piece(&pieces[count], bmin, {t.p[0], t.p[1], b, a});
    keep(&pieces[count]);
    for (int k = bmin + 1; k < bmax; ++k) {
        q = contours[k];
        int past2 = 0;
        Pixel a2 = Long_Point(t, q);
        Pixel b2 = Short_Point(t, q, &past2);
        if (!past2 || past)
            Set_Piece(&pieces[count], k, {a, b, b2, a2});
        else
            Set_Piece(&pieces[count], k, {a, b, t.p[1], b2, a2});
        keep(&pieces[count]);
        a = a2;
        b = b2;
        past = past2;
    }
    if (past)
        Set_Piece(&pieces[count], bmax, {a, b, t.p[2]});
    else
        Set_Piece(&pieces[count], bmax, {a, b, t.p[1], t.p[2]});
    keep(&pieces[count]);
    return count;
}

int Fill_Contour_Triangle(int n, const int* x, const int* y, const float* v, const float* contours,
                          Draw_Context* dc, Draw_Object* const* brushes, Draw_Object* const* pens)
{
    Band_Piece pieces[33];
    if (n > 32)
        n = 32;
    int count = Triangle_Band_Pieces(n, x, y, v, contours, pieces);
    for (int i = 0; i < count; ++i)
        Draw_Piece(pieces[i], dc, brushes, pens);
    return count;
}

int64_t Fill_Triangle_Bands(int n, const int* x, const int* y, const float* v, const float* contours,
                            Triangle_Band_Record* record, Draw_Context* dc, Draw_Object* const* brushes,
                            Draw_Object* const* pens)
{
    if (n > 32)
        n = 32;
    if (n < 0)
        n = 0;
    Band_Piece pieces[33];
    const int count = Triangle_Band_Pieces(n, x, y, v, contours, pieces);
    if (record->method != 1) {
        for (int i = 0; i < count; ++i)
            Draw_Piece(pieces[i], dc, brushes, pens);
        // Only a triangle that a contour value divides adds its pieces.
        if (count > 1)
            record->count += count;
        return record->count;
    }

    // Method 1: the pieces are recorded for the fill after the flood fills.
    for (int i = 0; i < count; ++i) {
        if (record->pieces && record->piece_count < record->piece_capacity)
            record->pieces[record->piece_count++] = pieces[i];
        else
            record->overflow = 1;
    }
    if (v[0] == v[1] && v[1] == v[2])
        return record->count;
    int lo, hi;
    const Triangle t = Ordered_Triangle(x, y, v, &lo, &hi);
    const int bmin = Contour_Band(v[lo], n, contours);
    const int bmax = Contour_Band(v[hi], n, contours);
    for (int k = bmin; k < n && contours[k] <= v[hi]; ++k) {
        const double q = contours[k];
        Pixel a, b;
        if (q == t.v[0] && t.v[1] == t.v[0]) {
            a = t.p[0];   // the contour runs along the edge L-M
            b = t.p[1];
        } else if (q == t.v[2] && t.v[1] == t.v[2]) {
            a = t.p[1];   // along the edge M-H
            b = t.p[2];
        } else if (k < bmax) {
            int past = 0;
            a = Long_Point(t, q);
            b = Short_Point(t, q, &past);
        } else {
            continue;   // a contour touching only the highest corner
        }
        if (a.x == b.x && a.y == b.y)
            continue;   // segments of zero length are skipped
        Draw_Line_Both_Ways(a.x, a.y, b.x, b.y, dc);
        ++record->count;
        if (record->segment_contours && record->count < record->segment_capacity)
            record->segment_contours[record->count] = k + 1;
        if (record->pieces && record->piece_count < record->piece_capacity) {
            Band_Piece* s = &record->pieces[record->piece_count++];
            s->band = k;
            s->count = 2;
            s->x[0] = a.x;
            s->y[0] = a.y;
            s->x[1] = b.x;
            s->y[1] = b.y;
        } else {
            record->overflow = 1;
        }
    }
    return record->count;
}

void Fill_Band_Pieces(const Triangle_Band_Record* record, Draw_Context* dc, Draw_Object* const* brushes,
                      Draw_Object* const* pens, Draw_Object* segment_pen)
{
    if (!record->pieces)
        return;
    for (int64_t i = 0; i < record->piece_count; ++i)
        if (record->pieces[i].count >= 3)
            Draw_Piece(record->pieces[i], dc, brushes, pens);
    if (segment_pen)
        Select_Object(dc, segment_pen);
    for (int64_t i = 0; i < record->piece_count; ++i) {
        const Band_Piece& s = record->pieces[i];
        if (s.count == 2)
            Draw_Line_Both_Ways(s.x[0], s.y[0], s.x[1], s.y[1], dc);
    }
}

void Draw_Thick_Polyline(const int* x, const int* y, const int32_t* level_start, int levels, int64_t n,
                         int mode, Draw_Context* dc, Draw_Object* const* pens)
{
    if (levels < 1 || n < 1)
        return;
    Select_Object(dc, pens[mode == 2 ? 18 : 19]);
    // One level's line, 15 pixels longer at both ends, shifted by dy.
    auto level_line = [&](int level, int dy) {
        int64_t first = level_start[level - 1] - 1, last = level_start[level] - 2;
        if (first < 0 || last < first || last >= n)
            return;
        Move_To(dc, x[first] - 15, y[first] + dy);
        for (int64_t i = first; i <= last; ++i)
            Line_To(dc, x[i], y[i] + dy);
        Line_To(dc, x[last] + 15, y[last] + dy);
    };
    for (int dy = 1; dy >= -4; --dy)
        level_line(1, dy);
    for (int dy = -1; dy <= 4; ++dy)
        level_line(levels, dy);
    for (int l = 1; l < levels; ++l) {
        int64_t a = level_start[l - 1] - 1, b = level_start[l] - 1;
        int64_t a_last = level_start[l] - 2, b_last = level_start[l + 1] - 2;
        if (a < 0 || b >= n || a_last < a || b_last < b || b_last >= n)
            continue;
        for (int dx = 1; dx >= -4; --dx) {
            Move_To(dc, x[a] + dx, y[a]);
            Line_To(dc, x[b] + dx, y[b]);
        }
        for (int dx = -1; dx <= 4; ++dx) {
            Move_To(dc, x[a_last] + dx, y[a_last]);
            Line_To(dc, x[b_last] + dx, y[b_last]);
        }
    }
    Select_Object(dc, pens[19]);
}

void Fill_Pseudosection_Band(const Graphics_Settings_Record* gs, const Point_Band_Fill* fill, int x, int y,
                             int64_t point, Draw_Context* dc)
{
    const int n = fill->n;
    const float *values = fill->values, *contours = fill->contours;
    Draw_Object* const* brushes = fill->brushes;
    const Draw_Rect* bounds = fill->bounds;
    if (point < 1)
        return;
    const int band = Contour_Band(values[point - 1], n, contours);
    const Colour target =
        gs->colour_scheme == 2 || gs->colour_scheme == 3 ? gs->probe_colour : gs->background_colour;
    for (int px = x - 1; px <= x + 1; ++px)
        for (int py = y - 1; py <= y + 1; ++py) {
            if (Get_Pixel(dc, px, py) != target)
                continue;
            if (!(px > bounds->left && px < bounds->right && py > bounds->top && py < bounds->bottom))
                continue;
            Select_Object(dc, brushes[band]);
            if (gs->section_style != 0)
                Flood_Fill(dc, px, py, gs->fill_border_colour, FLOOD_BORDER);
            else
                Flood_Fill(dc, px, py, target, FLOOD_SURFACE);
        }
}

float Floor_Float(float value) { return std::floor(value); }
float Log_Float(float value) { return std::log(value); }
float Power_Float(float value, float power) { return std::pow(value, power); }
