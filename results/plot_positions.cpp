// Pseudosection plotting positions (see results/plot_positions.h).
#include "results/plot_positions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/reporter.h"
#include "results/results_file.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/numeric.h"
#include "shell/survey_data.h"

namespace {

// Largest distance, in coordinate units, at which an electrode still counts as lying on a line.
constexpr double On_Line = 0.0001;

// The arrangement the positions follow: a general-array file whose data are
// all of one arrangement is plotted as that arrangement, as the
// pseudosection commands take it.
uint32_t Plot_Array_Code(const Survey_Data* s) { return s->array_type == 11 ? s->array_subtype : s->array_type; }

// Builds a table indexed from 1, so whole[n] is the factor for n; first16 starts at 0 and is
// shifted by one. length must be at least 16 and fit the array in the table.
void Fill_Table(Depth_Factor_Table* t, float quarter, float half, const float first16[16], int length)
{
    t->quarter = quarter;
    t->half = half;
    t->length = length;
    for (int k = 1; k <= 16; ++k)
        t->whole[k] = first16[k - 1];
    // Past 16 the factors grow by a constant step, 0.02 less than the last listed one. For the
    // Schlumberger list that is 6.34 - 5.95 - 0.02 = 0.37, so whole[17] is 6.71.
    const float step = (t->whole[16] - t->whole[15]) - 0.02f;
    for (int k = 17; k <= length; ++k)
        t->whole[k] = t->whole[k - 1] + step;
}

const float Schlumberger_Factors[16] = {0.519f, 0.925f, 1.317f, 1.706f, 2.093f, 2.478f, 2.863f, 3.247f,
                                        3.633f, 4.015f, 4.398f, 4.785f, 5.16f,  5.54f,  5.95f,  6.34f};
const float Dipole_Factors[16] = {0.416f, 0.697f, 0.962f, 1.22f, 1.476f, 1.73f, 1.983f, 2.236f,
                                  2.489f, 2.72f,  2.94f,  3.1f,  3.3f,   3.5f,  3.7f,   3.9f};

// The points of one line.
struct Line_Points {
    // Parallel arrays: entry k of each describes the same point, and count says how many are in
    // use. They are sized for the whole survey and refilled for each line.
    float* midpoint = nullptr;
    float* spacing = nullptr;
    float* measured = nullptr;
    float* n = nullptr;
    float* depth = nullptr;
    int32_t* index = nullptr;
    float* measured_ip = nullptr;
    float* calculated = nullptr;
    float* calculated_ip = nullptr;
    // What the levels are sorted by: depth or spacing, as Sort_Into_Levels decides.
    float* key = nullptr;
    int32_t* order = nullptr;
    // Serves as scratch space for reordering index before it receives the points per level.
    int32_t* level_points = nullptr;
    float* work = nullptr;
    int64_t count = 0;
};

int Allocate_Points(Line_Points* p, int64_t n)
{
    // The extra element keeps the request above zero for a survey without data.
    n += 1;
    // The single | has all the allocations attempted even after one fails. The caller then hands
    // the partly filled record to Release_Points.
    return Alloc_Array(&p->midpoint, n) | Alloc_Array(&p->spacing, n) | Alloc_Array(&p->measured, n) |
           Alloc_Array(&p->n, n) | Alloc_Array(&p->depth, n) | Alloc_Array(&p->index, n) |
           Alloc_Array(&p->measured_ip, n) | Alloc_Array(&p->calculated, n) | Alloc_Array(&p->calculated_ip, n) |
           Alloc_Array(&p->key, n) | Alloc_Array(&p->order, n) | Alloc_Array(&p->level_points, n) |
           Alloc_Array(&p->work, n);
}

void Release_Points(Line_Points* p)
{
    Free_Array(&p->midpoint);
    Free_Array(&p->spacing);
    Free_Array(&p->measured);
    Free_Array(&p->n);
    Free_Array(&p->depth);
    Free_Array(&p->index);
    Free_Array(&p->measured_ip);
    Free_Array(&p->calculated);
    Free_Array(&p->calculated_ip);
    Free_Array(&p->key);
    Free_Array(&p->order);
    Free_Array(&p->level_points);
    Free_Array(&p->work);
}

float Plane_Distance(double ax, double ay, double bx, double by)
{
    // Subtracting in double before narrowing to float keeps small distances accurate between
    // electrodes with large coordinates.
    const float dx = static_cast<float>(ax - bx), dy = static_cast<float>(ay - by);
    return std::sqrt(dx * dx + dy * dy);
}

// Reorders one float array of the line by order.
void Permute(float* values, float* work, const int32_t* order, int64_t n)
{
    // order[i] is the old place of the value that moves to i: with order 2, 0, 1 the values 10,
    // 20, 30 become 30, 10, 20.
    for (int64_t i = 0; i < n; ++i)
        work[i] = values[order[i]];
    std::copy(work, work + n, values);
}

// One line: the data on it, their values and the level structure. along_x:
// the line runs along x at y = at (coordinates are swapped for lines along y).
void Collect_Line(const Survey_Data* s, const Results_Display_Data* d, const Depth_Factor_Table* table, bool along_x,
                  double at, Line_Points* p)
{
    p->count = 0;
    const uint32_t array = Plot_Array_Code(s);
    const double* cu[4] = {s->c1_x, s->c2_x, s->p1_x, s->p2_x};  // along the line
    const double* cv[4] = {s->c1_y, s->c2_y, s->p1_y, s->p2_y};  // across it
    // Swapping x and y here lets the cases below work with "along" and "across" for both
    // directions.
    if (!along_x) {
        cu[0] = s->c1_y; cu[1] = s->c2_y; cu[2] = s->p1_y; cu[3] = s->p2_y;
        cv[0] = s->c1_x; cv[1] = s->c2_x; cv[2] = s->p1_x; cv[3] = s->p2_x;
    }
    for (int64_t i = 0; i < s->num_data; ++i) {
        // e picks the electrode: 0 is C1, 1 is C2, 2 is P1 and 3 is P2. Each case tests just the
        // electrodes its arrangement needs on the line.
        auto on = [&](int e) { return std::fabs(cv[e][i] - at) < On_Line; };
        const double c1 = cu[0][i], c2 = cu[1][i], p1 = cu[2][i], p2 = cu[3][i];
        const float r11 = Plane_Distance(c1, cv[0][i], p1, cv[2][i]);
        float a = 0, n = 1, mid = 0, depth = 0;
        switch (array) {
        case 4:
            if (!on(0) || !on(2))
                continue;
            a = Round_To_Thousandth(r11);
            mid = static_cast<float>((c1 + p1) / 2);
            depth = 0.87f * a;
            break;
        case 8: {
            const double offset = std::fabs(cv[3][i] - cv[2][i]);
            // C1 and P1 must lie on the line while P2 sits beside it, at most one coordinate unit
            // away. The depth then comes from all four electrode distances.
            if (!on(0) || !on(2) || !(offset > On_Line && offset < 1.0001))
                continue;
            a = Round_To_Thousandth(r11);
            mid = static_cast<float>((c1 + p1) / 2);
            const float r12 = Plane_Distance(c1, cv[0][i], p2, cv[3][i]);
            const float r21 = Plane_Distance(c2, cv[1][i], p1, cv[2][i]);
            const float r22 = Plane_Distance(c2, cv[1][i], p2, cv[3][i]);
            depth = Round_To_Thousandth(Median_Depth_Of_Investigation(r11, r12, r21, r22, 4));
            break;
        }
        case 1:
            if (!on(0) || !on(1) || !on(2) || !on(3))
                continue;
            a = Round_To_Thousandth(Plane_Distance(p1, cv[2][i], p2, cv[3][i]));
            mid = static_cast<float>((c1 + c2) / 2);
            depth = Round_To_Thousandth(0.512f * a);
            break;
        case 5:
        case 7: {
            if (!on(0) || !on(1) || !on(2) || !on(3))
                continue;
            if (array == 5) {
                a = Round_To_Thousandth(Plane_Distance(c1, cv[0][i], c2, cv[1][i]));
                const float r22 = Plane_Distance(c2, cv[1][i], p2, cv[3][i]);
                // Taking the nearer of C1-P1 and C2-P2 makes n independent of the order in which
                // the electrodes are given. C2, C1, P1, P2 at 0, 1, 3, 4 give a = 1 and n = 2;
                // swapping the names within both pairs gives the same n and midpoint 2.
                n = a > 0 ? Round_To_Thousandth(std::fmin(r11, r22) / a) : 0.0f;
                mid = static_cast<float>((c1 + p1) / 2);
            } else {
                a = Round_To_Thousandth(Plane_Distance(p1, cv[2][i], p2, cv[3][i]));
                // With C1, P1, P2, C2 at 0, 2, 3, 5, a is 1, n is 2, the midpoint is 2.5 and the
                // depth 0.925. Coinciding potential electrodes give n = 0 instead of a division by
                // zero.
                n = a > 0 ? Round_To_Thousandth(r11 / a) : 0.0f;
                mid = static_cast<float>((c1 + c2) / 2);
            }
            depth = Round_To_Thousandth(Interpolate_Depth_Factor(table, n) * a);
            break;
        }
        case 6:
            if (!on(0) || !on(2) || !on(3))
                continue;
            a = Round_To_Thousandth(Plane_Distance(p1, cv[2][i], p2, cv[3][i]));
            n = a > 0 ? Round_To_Thousandth(r11 / a) : 0.0f;
            // A negative n marks a reversed point, with the current electrode on the far side of
            // P2; Sort_Into_Levels relies on the sign. C1, P1, P2 at 5, 3, 2 give n = -2 and
            // midpoint 3.5. The depth uses the size of n alone.
            if (c1 > p2)
                n = -n;
            mid = static_cast<float>((c1 + p2) / 2);
            depth = Round_To_Thousandth(Interpolate_Depth_Factor(table, std::fabs(n)) * a);
            break;
        default:
            // Other arrangements leave count at 0, so Write_Direction passes over the line.
            return;
        }
        const int64_t k = p->count++;
        p->midpoint[k] = mid;
        p->spacing[k] = a;
        p->n[k] = n;
        p->depth[k] = depth;
        p->index[k] = static_cast<int32_t>(i);
        p->measured[k] = s->app_res[i];
        // Values that are not available are written as zero, which keeps the file layout the same
        // with or without results.
        p->measured_ip[k] = d && d->measured_ip_raw ? d->measured_ip_raw[i] : 0.0f;
        p->calculated[k] = d && d->calculated_values ? d->calculated_values[i] : 0.0f;
        p->calculated_ip[k] = d && d->calculated_ip ? d->calculated_ip[i] : 0.0f;
    }
}

// Sorts the points into levels (runs of equal key) and within each level by
// midpoint; returns the level count with the points of each level in
// level_points.
int64_t Sort_Into_Levels(Line_Points* p, bool by_depth, int64_t* reversed, int64_t* forward_levels)
{
    const int64_t v = p->count;
    *reversed = 0;
    float shift = 0;
    for (int64_t k = 0; k < v; ++k) {
        p->key[k] = by_depth ? p->depth[k] : p->spacing[k];
        if (p->n[k] < 0)
            ++*reversed;
    }
    if (*reversed > 0) {
        // Reversed pole-dipole points go after every forward point.
        for (int64_t k = 0; k < v; ++k)
            shift = std::fmax(shift, p->depth[k]);
        // Adding the greatest depth lifts the reversed keys past the forward ones: with forward
        // depths 0.5 and 0.9, a reversed point at 0.5 gets key 1.4. Negative n arises only in
        // arrangement 6, whose key is the depth.
        for (int64_t k = 0; k < v; ++k)
            if (p->n[k] < 0)
                p->key[k] += shift;
    }
    for (int64_t k = 0; k < v; ++k)
        p->order[k] = static_cast<int32_t>(k);
    const float* key = p->key;
    const float* mid = p->midpoint;
    // Sorts indices rather than values, so that one order can be applied to all the arrays. Points
    // equal in key and midpoint stay in data order.
    std::stable_sort(p->order, p->order + v, [key, mid](int32_t a, int32_t b) {
        return key[a] != key[b] ? key[a] < key[b] : mid[a] < mid[b];
    });
    float* arrays[] = {p->midpoint, p->spacing, p->measured, p->n, p->depth, p->measured_ip, p->calculated,
                       p->calculated_ip, p->key};
    // key and n must be reordered too, since the level count below reads both in sorted order.
    for (float* a : arrays)
        Permute(a, p->work, p->order, v);
    // index holds integers, so Permute cannot take it. This has to be finished before the loop
    // below reuses level_points for the counts.
    for (int64_t k = 0; k < v; ++k)
        p->level_points[k] = p->index[p->order[k]];
    std::copy(p->level_points, p->level_points + v, p->index);
    int64_t levels = 0;
    *forward_levels = 0;
    for (int64_t k = 0; k < v; ++k) {
        // The exact comparison works because spacings and the depths used as keys were rounded to
        // thousandths beforehand. Keys 1, 1, 2 give two levels, of 2 and 1 points.
        if (k == 0 || p->key[k] != p->key[k - 1]) {
            p->level_points[levels++] = 0;
            if (p->n[k] >= 0)
                ++*forward_levels;
        }
        ++p->level_points[levels - 1];
    }
    return levels;
}

int Write_Line(FILE* f, const Line_Points* p, int64_t levels)
{
    // No counts go into the file, so reading a line back takes the points and levels kept in
    // Plot_Line_Table. Three points in two levels make 9 * 3 + 2 = 29 values. The chain stops at
    // the first short write.
    const int64_t v = p->count;
    bool ok = Fwrite_Float32(f, p->midpoint, v) == v && Fwrite_Float32(f, p->spacing, v) == v &&
              Fwrite_Float32(f, p->measured, v) == v && Fwrite_Float32(f, p->n, v) == v &&
              Fwrite_Float32(f, p->depth, v) == v && Fwrite_Int32(f, p->index, v) == v &&
              Fwrite_Int32(f, p->level_points, levels) == levels && Fwrite_Float32(f, p->measured_ip, v) == v &&
              Fwrite_Float32(f, p->calculated, v) == v && Fwrite_Float32(f, p->calculated_ip, v) == v;
    return ok ? 0 : 1;
}

int Write_Direction(const Survey_Data* s, const Results_Display_Data* d, const Depth_Factor_Table* table,
                    bool along_x, Line_Points* p, Plot_Line_Table* t, const char* path)
{
    t->lines = 0;
    FILE* f = Open_Buffer_File(path, "wb");   // a buffer file: never through a link
    if (!f)
        return 1;
    const int lines = along_x ? s->ngridy : s->ngridx;
    int bad = 0;
    for (int g = 0; g < lines && !bad; ++g) {
        double at;
        if (s->grid_type == 2 && s->elec_pos)
            at = along_x ? s->elec_pos[static_cast<int64_t>(g) * s->ngridx].y : s->elec_pos[g].x;
        else
            at = along_x ? s->ygrid[g] : s->xgrid[g];
        Collect_Line(s, d, table, along_x, at, p);
        // Empty lines get neither file data nor a table entry, so the table index counts lines
        // with data, not grid lines.
        if (p->count == 0)
            continue;
        int64_t reversed = 0, forward = 0;
        const uint32_t array = Plot_Array_Code(s);
        // Arrangements 5, 6 and 7 vary both a and n, so their levels follow depth; the others
        // follow the spacing.
        const int64_t levels = Sort_Into_Levels(p, array == 5 || array == 7 || array == 6,
                                                &reversed, &forward);
        bad = Write_Line(f, p, levels);
        if (t->lines < Plot_Line_Capacity) {
            const int k = t->lines++;
            t->points[k] = static_cast<int32_t>(p->count);
            t->levels[k] = static_cast<int32_t>(levels);
            t->forward_levels[k] = static_cast<int32_t>(forward);
            t->reversed_points[k] = static_cast<int32_t>(reversed);
            t->position[k] = static_cast<float>(at);
        }
    }
    // Buffered data may reach the disk only on closing, so a failure here counts as a write error.
    if (std::fclose(f) != 0)
        bad = 1;
    return bad;
}

}  // namespace

void Set_Depth_Factors_Wenner_Schlumberger(Depth_Factor_Table* table)
{
    Fill_Table(table, 0.17f, 0.298f, Schlumberger_Factors, 49);
}

void Set_Depth_Factors_Pole_Dipole(Depth_Factor_Table* table) { Fill_Table(table, 0.17f, 0.298f, Schlumberger_Factors, 32); }

void Set_Depth_Factors_Dipole_Dipole(Depth_Factor_Table* table) { Fill_Table(table, 0.366f, 0.38f, Dipole_Factors, 32); }

float Interpolate_Depth_Factor(const Depth_Factor_Table* t, float n)
{
    if (n >= 1) {
        // Linear between whole numbers: n = 2.5 in the Schlumberger table gives 0.925 + 0.5 *
        // (1.317 - 0.925) = 1.121.
        int k = static_cast<int>(n);
        // Beyond the table the last step is carried on.
        k = std::min(std::max(k, 1), t->length - 1);
        return t->whole[k] + (n - static_cast<float>(k)) * (t->whole[k + 1] - t->whole[k]);
    }
    if (n >= 0.5f)
        return t->half + 2.0f * (n - 0.5f) * (t->whole[1] - t->half);
    // Below 0.25 the same straight line is carried on downwards.
    return t->quarter + 4.0f * (n - 0.25f) * (t->half - t->quarter);
}

// Gives distances that differ by mere rounding noise the same value, which the level search needs.
float Round_To_Thousandth(float value) { return static_cast<float>(Round_To_Int(value * 1000.0f)) / 1000.0f; }

int Compute_Data_Plot_Positions(const Survey_Data* survey, const Results_Display_Data* data,
                                Plot_Line_Tables* tables, const char* file_x, const char* file_y)
{
    // Cleared first, so a failed call does not leave the line counts of an earlier one.
    tables->along_x.lines = tables->along_y.lines = 0;
    tables->pole_dipole_lines = 0;
    Depth_Factor_Table table;
    const uint32_t array = Plot_Array_Code(survey);
    // Collect_Line consults the table for arrangements 5, 6 and 7; for the others the choice has
    // no effect.
    if (array == 6)
        Set_Depth_Factors_Pole_Dipole(&table);
    else if (array == 5)
        Set_Depth_Factors_Dipole_Dipole(&table);
    else
        Set_Depth_Factors_Wenner_Schlumberger(&table);
    Line_Points points;
    if (Allocate_Points(&points, survey->num_data) != 0) {
        Release_Points(&points);
        // 52 bytes are 13 arrays of four-byte values.
        Report_Allocation_Failure("the pseudosection positions", static_cast<size_t>(survey->num_data + 1) * 52);
        return 1;
    }
    int bad = Write_Direction(survey, data, &table, true, &points, &tables->along_x, file_x);
    if (!bad)
        bad = Write_Direction(survey, data, &table, false, &points, &tables->along_y, file_y);
    Release_Points(&points);
    tables->pole_dipole_lines = 0;
    // The flag needs forward and reversed points on one line: 4 reversed out of 10 set it, 0 or 10
    // do not.
    if (!bad && array == 6)
        for (const Plot_Line_Table* t : {&tables->along_x, &tables->along_y})
            for (int k = 0; k < t->lines; ++k)
                if (t->reversed_points[k] > 0 && t->reversed_points[k] < t->points[k])
                    tables->pole_dipole_lines = 1;
    if (bad) {
        char text[1400];
        std::snprintf(text, sizeof text, "Error in writing the pseudosection buffer files\n%s\n%s", file_x, file_y);
        Message_Box(text, "File Error", BOX_OK | BOX_ICON_EXCLAMATION);
    }
    return bad;
}
