// Derived per-datum data of a data set just read and numbered: the electrode
// position records with their elevations, the underwater geometric factors,
// the pseudodepths, the electrode usage and the per-series layout with the
// per-datum records. Positions are model units; none of these can fail.
#include <cmath>
#include <cstdint>

#include "datafile/read_checks.h"
#include "dataset/dataset.h"
#include "shell/alloc.h"
#include "shell/numeric.h"
#include "shell/survey_data.h"
#include "shell/trace_log.h"

namespace {

// Distance that stands for an electrode a datum does not use.
constexpr float ABSENT_DISTANCE = 1000000.0f;
constexpr float ABSENT_PSEUDO_DISTANCE = 10001.0f;
constexpr float TWO_PI = 6.2831854f;
constexpr float FOUR_PI = 12.5663708f;

// The differences are taken in double and only then rounded to float, so that a small spacing
// between large coordinates is not lost.
float Horizontal(double ax, double ay, double bx, double by)
{
    const float dx = static_cast<float>(ax - bx), dy = static_cast<float>(ay - by);
    return std::sqrt(dx * dx + dy * dy);
}

// Horizontal step of a grid laid out along a sloping surface: the surface
// distance d with the elevation change dz.
double Horizontal_Step(double d, double dz)
{
    // Elevation changes below 0.01 count as flat. Otherwise the step is the horizontal side of a
    // right triangle: d = 5 with dz = 3 gives 4. When the elevation change is as large as d or
    // larger there is no such triangle, and d is returned unchanged.
    if (std::fabs(dz) < 0.01)
        return d;
    const double h2 = d * d - dz * dz;
    return h2 > 0 ? std::sqrt(h2) : d;
}

// Water-depth table entry of electrode number e: grid nodes first, then the
// point electrodes; other electrodes (boreholes, long, remote) stand in no water.
float Water_Depth_Of(const Survey_Data* s, const float* table, int e)
{
    // Electrode numbers run through grid nodes, boreholes, long electrodes and then points, while
    // the table packs the points directly behind the grid. With G = 100, 20 borehole and 5 long
    // electrodes, the first point is number 125 and electrode 127 reads table[102]. A negative
    // number falls through to 0.
    const int G = s->ngridx * s->ngridy;
    const int first_point = G + s->issbor + s->num_long;
    if (e >= 0 && e < G)
        return table[e];
    if (e >= first_point && e < first_point + s->num_point_elecs)
        return table[G + (e - first_point)];
    return 0.0f;
}

}  // namespace

// Grid nodes are filled only for topography types 1 and 2 and when grid_type is not 2; in other
// cases their records are left untouched. Long and point electrodes are copied in every case.
void Set_Electrode_Position_Records(Survey_Data* s)
{
    const int nx = s->ngridx, ny = s->ngridy;
    const int64_t G = static_cast<int64_t>(nx) * ny;
    if (s->grid_type != 2 && s->topo_type == 1) {
        for (int iy = 0; iy < ny; ++iy)
            for (int ix = 0; ix < nx; ++ix) {
                const int64_t k = static_cast<int64_t>(iy) * nx + ix;
                s->elec_pos[k].x = s->xgrid[ix];
                s->elec_pos[k].y = s->ygrid[iy];
                s->elec_pos[k].z = s->topo_grid[k];
            }
    } else if (s->grid_type != 2 && s->topo_type == 2) {
        // Grid positions are distances measured along the ground: turn them
        // into horizontal positions, row by row in x and column by column in y.
        for (int iy = 0; iy < ny; ++iy)
            for (int ix = 0; ix < nx; ++ix) {
                const int64_t k = static_cast<int64_t>(iy) * nx + ix;
                Electrode_Position_Record* e = &s->elec_pos[k];
                e->z = s->topo_grid[k];
                // Each position adds a step to the record of the left neighbour (x) or the
                // neighbour one row back (y), so the loops must run upwards with ix inside iy. The
                // sums start from 0 at the first node of each row and column, not from xgrid[0] or
                // ygrid[0].
                if (ix == 0)
                    e->x = 0;
                else
                    e->x = s->elec_pos[k - 1].x +
                           Horizontal_Step(s->xgrid[ix] - s->xgrid[ix - 1], s->topo_grid[k] - s->topo_grid[k - 1]);
                if (iy == 0)
                    e->y = 0;
                else
                    e->y = s->elec_pos[k - nx].y +
                           Horizontal_Step(s->ygrid[iy] - s->ygrid[iy - 1], s->topo_grid[k] - s->topo_grid[k - nx]);
            }
    }
    // The long electrodes take the records right behind the G grid nodes and are placed by their
    // top ends; the point electrodes follow them.
    for (int j = 0; j < s->num_long; ++j) {
        Electrode_Position_Record* e = &s->elec_pos[G + j];
        e->x = s->long_elec[j].top_x;
        e->y = s->long_elec[j].top_y;
        e->z = s->long_elec[j].top_z;
    }
    for (int j = 0; j < s->num_point_elecs; ++j) {
        Electrode_Position_Record* e = &s->elec_pos[G + s->num_long + j];
        e->x = s->point_elec[j].x;
        e->y = s->point_elec[j].y;
        e->z = s->point_elec[j].z;
    }
}

// Gives the half-space factor on the surface, or the factor with direct and image terms when
// with_water is set and underwater is not 0. The depths come in the order C1, C2, P1, P2, whereas
// the position arguments come as C1, P1, C2, P2; mixing the two orders pairs depths with the wrong
// electrodes.
float Underwater_Geometric_Factor(int nelec, int with_water, int underwater, const float water_depth[4],
                                  const float c1[2], const float p1[2], const float c2[2], const float p2[2])
{
    auto dist = [](const float* a, const float* b) {
        const float dx = a[0] - b[0], dy = a[1] - b[1];
        return std::sqrt(dx * dx + dy * dy);
    };
    const float r11 = dist(c1, p1);
    // An unused electrode is put a million units away, so its 1/r term is negligible and one
    // formula serves two, three and four electrodes.
    const float r12 = nelec >= 3 ? dist(c1, p2) : ABSENT_DISTANCE;
    const float r21 = nelec == 4 ? dist(c2, p1) : ABSENT_DISTANCE;
    const float r22 = nelec == 4 ? dist(c2, p2) : ABSENT_DISTANCE;
    // For C1-P1 and C2-P2 distances of 1 and cross distances of 2 the sum is 1 - 0.5 - 0.5 + 1 =
    // 1, and the factor is 2 pi.
    if (!with_water || underwater == 0)
        return TWO_PI / (1.0f / r11 - 1.0f / r12 - 1.0f / r21 + 1.0f / r22);
    const float a1 = water_depth[0], a2 = water_depth[1];  // C1, C2
    const float b1 = water_depth[2], b2 = water_depth[3];  // P1, P2
    // Adds the direct path and the path from the source mirrored in the water surface. For both
    // depths 1.5 and r = 4 the distances are 4 and 5, giving 0.45 instead of the 0.5 of two
    // surface electrodes. If either depth is 0 the two paths are equal, which doubles the direct
    // term; with all depths 0 the 4 pi below then gives the same result as 2 pi over the single
    // terms.
    auto pair_sum = [](float a, float b, float r) {
        const float direct = std::sqrt((a - b) * (a - b) + r * r);
        const float image = (a == 0 || b == 0) ? direct : std::sqrt((a + b) * (a + b) + r * r);
        return 1.0f / direct + 1.0f / image;
    };
    const float sum = pair_sum(a1, b1, r11) - pair_sum(a1, b2, r12) - pair_sum(a2, b1, r21) + pair_sum(a2, b2, r22);
    return FOUR_PI / sum;
}

// Finds the mean logarithm and scale of the first series and, with underwater equal to 2, divides
// the values of all series by the ratio of the water factor to the surface factor. Without
// underwater data it returns before touching the mean or the scale.
void Apply_Underwater_Geometric_Factors(Survey_Data* s)
{
    const int64_t N = s->num_data;
    // Two leading factors of zero are taken to mean that the geometric factors have not been
    // calculated yet.
    if (N >= 1 && s->geofac[0] == 0 && s->geofac[1] == 0)
        Geometric_Factors_And_Position_Errors(s);
    if (s->underwater <= 0 || N < 1)
        return;
    double log_sum = 0;
    // Other positive settings get no conversion, just the scale. It is the geometric mean of the
    // absolute values: 10 and 1000 give 100.
    if (s->underwater != 1 && s->underwater != 2) {
        for (int64_t i = 0; i < N; ++i)
            log_sum += std::log(std::fabs(static_cast<double>(s->app_res[i])));
        s->mean_log_res = log_sum / static_cast<double>(N);
        s->data_scale = std::exp(s->mean_log_res);
        return;
    }
    // Water depth over every grid node, then over every point electrode.
    const int64_t G = static_cast<int64_t>(s->ngridx) * s->ngridy;
    float* table = nullptr;
    if (Alloc_Array(&table, G + s->num_point_elecs + 1) != 0)
        return;  // nothing converted: the values stay as read
    // Depth is the water level less the ground elevation, held at 0 above water: with zwater 10, a
    // node at 7.5 has depth 2.5 and a node at 12 has depth 0.
    for (int64_t k = 0; k < G; ++k)
        table[k] = std::fmax(0.0f, s->zwater - s->topo_grid[k]);
    for (int j = 0; j < s->num_point_elecs; ++j)
        table[G + j] = std::fmax(0.0f, s->zwater - static_cast<float>(s->point_elec[j].z));
    for (int64_t i = 0; i < N; ++i) {
        const float c1[2] = {static_cast<float>(s->c1_x[i]), static_cast<float>(s->c1_y[i])};
        const float c2[2] = {static_cast<float>(s->c2_x[i]), static_cast<float>(s->c2_y[i])};
        const float p1[2] = {static_cast<float>(s->p1_x[i]), static_cast<float>(s->p1_y[i])};
        const float p2[2] = {static_cast<float>(s->p2_x[i]), static_cast<float>(s->p2_y[i])};
        const float depth[4] = {Water_Depth_Of(s, table, s->c1_index[i]), Water_Depth_Of(s, table, s->c2_index[i]),
                                Water_Depth_Of(s, table, s->p1_index[i]), Water_Depth_Of(s, table, s->p2_index[i])};
        const int n = s->data_nelec[i];
        const float k_surface = Underwater_Geometric_Factor(n, 0, s->underwater, depth, c1, p1, c2, p2);
        const float k_water = Underwater_Geometric_Factor(n, 1, s->underwater, depth, c1, p1, c2, p2);
        float r = k_water / k_surface;
        if (!std::isfinite(r) || r == 0)
            r = 1.0f;  // coincident electrodes: leave the value as it is
        // Setting 1 means the stored values are already divided by r, so multiplying by r recovers
        // the value before conversion. A reading of 90 with r = 1.5 is stored as 60, and a later
        // call logs 60 * 1.5 = 90 again, so the mean stays the same however often this runs, apart
        // from rounding.
        if (s->underwater == 1) {
            log_sum += std::log(std::fabs(static_cast<double>(s->app_res[i]) * r));
        } else {
            // The logarithm must be taken before the division below, or the first call would give
            // a different mean from later ones.
            log_sum += std::log(std::fabs(static_cast<double>(s->app_res[i])));
            // Every series shares the datum's electrodes, so its factor.
            for (int t = 0; t < s->ntime; ++t)
                s->app_res[i + t * N] /= r;
        }
    }
    Free_Array(&table);
    s->mean_log_res = log_sum / static_cast<double>(N);
    s->data_scale = std::exp(s->mean_log_res);
    // Converted once: a second call leaves the values alone.
    s->underwater = 1;
}

// Uses the median depth of investigation of each datum, held between a tenth of its shortest
// electrode distance and its longest one, then records the range over the data set. With no data
// it returns early, since the range starts from entry 0.
void Calculate_Datum_Pseudodepths(Survey_Data* s)
{
    const int64_t N = s->num_data;
    if (N < 1)
        return;
    const bool buried = s->num_boreholes != 0 || s->subsurface_point_elecs != 0;
    for (int64_t i = 0; i < N; ++i) {
        // With borehole or subsurface electrodes the horizontal distances are not used; every
        // datum gets 1, and so the minimum and maximum are both 1.
        if (buried) {
            s->pseudodepth[i] = 1.0f;
            continue;
        }
        const int n = s->data_nelec[i];
        const float r11 = Horizontal(s->c1_x[i], s->c1_y[i], s->p1_x[i], s->p1_y[i]);
        const float r12 = n >= 3 ? Horizontal(s->c1_x[i], s->c1_y[i], s->p2_x[i], s->p2_y[i]) : ABSENT_PSEUDO_DISTANCE;
        const float r21 = n == 4 ? Horizontal(s->c2_x[i], s->c2_y[i], s->p1_x[i], s->p1_y[i]) : ABSENT_PSEUDO_DISTANCE;
        const float r22 = n == 4 ? Horizontal(s->c2_x[i], s->c2_y[i], s->p2_x[i], s->p2_y[i]) : ABSENT_PSEUDO_DISTANCE;
        float p = Median_Depth_Of_Investigation(r11, r12, r21, r22, 4);
        float shortest = r11, longest = r11;
        // Only distances between electrodes that exist enter the bounds. The 10001 placeholder
        // would otherwise become the longest distance and make the upper limit useless.
        if (n >= 3) {
            shortest = std::fmin(shortest, r12);
            longest = std::fmax(longest, r12);
        }
        if (n == 4) {
            shortest = std::fmin(shortest, std::fmin(r21, r22));
            longest = std::fmax(longest, std::fmax(r21, r22));
        }
        // Written as a negated comparison so that a NaN depth also fails it and is replaced by the
        // lower bound. For a shortest distance of 2, anything below 0.2 becomes 0.2.
        if (!(p >= 0.1f * shortest))
            p = 0.1f * shortest;
        if (p > longest)
            p = longest;
        s->pseudodepth[i] = p;
    }
    float lo = s->pseudodepth[0], hi = lo;
    for (int64_t i = 1; i < N; ++i) {
        lo = std::fmin(lo, s->pseudodepth[i]);
        hi = std::fmax(hi, s->pseudodepth[i]);
    }
    s->pseudodepth_min = lo;
    s->pseudodepth_max = hi;
}

// Sets the start of each electrode group in the common numbering, then marks and counts the
// electrodes that the data use. The point electrode records are updated last because they read the
// finished flags.
void Count_Electrodes_Used(Survey_Data* s)
{
    const int G = s->ngridx * s->ngridy;
    s->first_bore_elec = G;
    s->first_long_elec = G + s->issbor;
    s->first_point_elec = s->first_long_elec + s->num_long;
    s->nelec = s->first_point_elec + s->num_point_elecs;
    const int nelec = s->nelec;
    for (int e = 0; e < nelec; ++e) {
        s->elec_used[e] = 0;
        s->current_elec_flag[e] = 0;
    }
    auto valid = [nelec](int e) { return e >= 0 && e < nelec; };
    // Current electrodes are marked in current_elec_flag first.
    int current = 0, used = 0;
    // Counts an electrode only when its flag is first set, so one shared by many data counts once.
    // Numbers outside 0 to nelec - 1 are ignored and never reach the flag array.
    auto mark = [&](int32_t* flags, int e, int* count) {
        if (valid(e) && flags[e] == 0) {
            flags[e] = 1;
            ++*count;
        }
    };
    for (int64_t i = 0; i < s->num_data; ++i) {
        mark(s->current_elec_flag, s->c1_index[i], &current);
        if (s->data_nelec[i] == 4)
            mark(s->current_elec_flag, s->c2_index[i], &current);
    }
    for (int64_t i = 0; i < s->num_data; ++i) {
        const int n = s->data_nelec[i];
        mark(s->elec_used, s->c1_index[i], &used);
        mark(s->elec_used, s->p1_index[i], &used);
        if (n >= 3)
            mark(s->elec_used, s->p2_index[i], &used);
        if (n == 4)
            mark(s->elec_used, s->c2_index[i], &used);
    }
    // The sum leaves 0 for an unused electrode, 1 for one used only for potential and 2 for one
    // that carries current. It must wait until both marking loops are done, because mark treats
    // any non-zero flag as already counted.
    for (int e = 0; e < nelec; ++e)
        s->elec_used[e] += s->current_elec_flag[e];
    s->num_current_elecs = current;
    s->num_elecs_in_data = used;

    int points_used = 0;
    for (int j = 0; j < s->num_point_elecs; ++j) {
        Point_Electrode_Record* p = &s->point_elec[j];
        const int e = s->first_point_elec + j;
        p->used = 1;
        p->current = 0;
        if (s->elec_used[e] == 0) {
            p->used = 0;
        } else {
            ++points_used;
            if (s->current_elec_flag[e] == 1)
                p->current = 1;
        }
    }
    s->num_point_elecs_used = points_used;
    if (Trace_Log.enabled == 1) {
        Trace_Format(&Trace_Log, "Index point electrodes %d\nElec  used\n", s->first_point_elec);
        for (int j = 0; j < s->num_point_elecs; ++j)
            Trace_Format(&Trace_Log, "%4d  %d %d\n", j + 1, s->point_elec[j].used,
                         s->current_elec_flag[s->first_point_elec + j]);
        Trace_Format(&Trace_Log, "Number of point electrodes used %d out of %d\n", points_used, s->num_point_elecs);
    }
}

// Fills the per-datum records from the first series, sets up the layout of the time series and
// finally computes the electrode centres. The pseudodepths, geometric factors and electrode
// numbers must be ready before this call, as they are copied as they stand.
void Copy_Data_Parameters(Survey_Data* s, int* layout_option)
{
    const int64_t N = s->num_data;
    // A series count of zero or less is treated as a single data set.
    const int nt = s->ntime > 0 ? s->ntime : 1;
    s->complete_series = 1;
    s->missing_data_flag = 0;
    s->series_data_count[0] = static_cast<int32_t>(N);
    s->missing_count = 0;

    auto fill_records = [s, N]() {
        for (int64_t i = 0; i < N; ++i) {
            Datum_Record* r = &s->datum_records[i];
            const int n = s->data_nelec[i];
            r->nelec = n;
            r->c1 = s->c1_index[i];
            r->c2 = s->c2_index[i];
            r->p1 = s->p1_index[i];
            r->p2 = s->p2_index[i];
            r->geofac = s->geofac[i];
            r->c1_x = s->c1_x[i]; r->c1_y = s->c1_y[i]; r->c1_z = s->c1_z[i];
            r->c2_x = s->c2_x[i]; r->c2_y = s->c2_y[i]; r->c2_z = s->c2_z[i];
            r->p1_x = s->p1_x[i]; r->p1_y = s->p1_y[i]; r->p1_z = s->p1_z[i];
            r->p2_x = s->p2_x[i]; r->p2_y = s->p2_y[i]; r->p2_z = s->p2_z[i];
            r->app_res = s->app_res[i];
            r->ip_value = s->ip_value[i];
            r->pseudodepth = s->pseudodepth[i];
        }
    };

    if (nt < 2) {
        s->num_data_total = static_cast<int32_t>(N);
        s->num_data_present = static_cast<int32_t>(N);
        s->series_first[0] = 0;
        fill_records();
    } else {
        // IP data force layout 0, and the caller sees this change through the pointer.
        if (s->ip_type > 0)
            *layout_option = 0;
        for (int64_t k = 0; k < N * nt; ++k) {
            // A value of exactly 0 marks a missing reading. The validity flags are written only
            // for two or more series.
            if (s->app_res[k] == 0.0f) {
                s->data_valid[k] = 0;
                s->missing_data_flag = 1;
                ++s->missing_count;
            } else {
                s->data_valid[k] = 1;
            }
        }
        // The records hold N entries, taken from the first series, and are filled before the
        // arrays are indexed or repeated below.
        fill_records();
        if (s->missing_data_flag) {
            // When readings are missing, this function does not set the final series counts,
            // starts and totals itself; the else branch does so only for complete series.
            Index_Time_Series_Data(s, *layout_option != 0 ? 1 : 0);
        } else {
            // Later series repeat the electrodes of the first one, each in its own block of N
            // entries: with N = 100, datum 5 of series 2 is entry 205. The measured values are not
            // copied, since every series has its own.
            for (int t = 1; t < nt; ++t)
                for (int64_t i = 0; i < N; ++i) {
                    const int64_t k = i + t * N;
                    s->geofac[k] = s->geofac[i];
                    s->c1_index[k] = s->c1_index[i];
                    s->c2_index[k] = s->c2_index[i];
                    s->p1_index[k] = s->p1_index[i];
                    s->p2_index[k] = s->p2_index[i];
                    s->data_nelec[k] = s->data_nelec[i];
                    s->c1_x[k] = s->c1_x[i]; s->c1_y[k] = s->c1_y[i]; s->c1_z[k] = s->c1_z[i];
                    s->c2_x[k] = s->c2_x[i]; s->c2_y[k] = s->c2_y[i]; s->c2_z[k] = s->c2_z[i];
                    s->p1_x[k] = s->p1_x[i]; s->p1_y[k] = s->p1_y[i]; s->p1_z[k] = s->p1_z[i];
                    s->p2_x[k] = s->p2_x[i]; s->p2_y[k] = s->p2_y[i]; s->p2_z[k] = s->p2_z[i];
                }
            for (int t = 0; t < nt; ++t) {
                s->series_data_count[t] = static_cast<int32_t>(N);
                s->series_first[t] = static_cast<int32_t>(t * N);
            }
            s->num_data_total = static_cast<int32_t>(N * nt);
            s->num_data_present = s->num_data_total;
        }
    }
    for (int64_t i = 0; i < N; ++i) {
        Datum_Record* r = &s->datum_records[i];
        const int n = r->nelec;
        // The centre is the mean position of the electrodes in use. A three-electrode datum with
        // C1, P1 and P2 at x = 0, 4 and 5 has its centre at 3; an unused C2 must stay out of both
        // the sum and the count.
        double x = r->c1_x + r->p1_x, y = r->c1_y + r->p1_y, z = r->c1_z + r->p1_z;
        if (n >= 3) {
            x += r->p2_x; y += r->p2_y; z += r->p2_z;
        }
        if (n == 4) {
            x += r->c2_x; y += r->c2_y; z += r->c2_z;
        }
        const double count = n == 4 ? 4.0 : n == 3 ? 3.0 : 2.0;
        r->centre_x = x / count;
        r->centre_y = y / count;
        r->centre_z = z / count;
    }
}
