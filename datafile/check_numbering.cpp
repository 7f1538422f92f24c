// Electrode numbers of the data: each electrode of a datum gets the number of
// the electrode it stands on (grid node, borehole, long or point electrode).
//
// Numbers count from 0, with G = ngridx x ngridy: the grid nodes row by row
// (iy x ngridx + ix; on a trapezoidal grid the elec_pos records in order),
// then G + k for borehole electrode k, G + issbor + j for long electrode j,
// G + issbor + num_long + j for point electrode j. The remote C2 of data with
// three or fewer electrodes is G + 1, the remote P2 of two-electrode data
// G + 2, and -1 marks a position on no electrode. Positions are model units.
#include <cmath>
#include <cstdint>

#include <omp.h>

#include "datafile/read_checks.h"
#include "datafile/read_report.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "shell/survey_data.h"

namespace {

// Match distance of the trapezoidal list search, the borehole survey lookup
// and the long and point electrodes there (model units).
constexpr double ON_ELECTRODE = 0.01;
constexpr double NO_DISTANCE = 10000.0;

// Trapezoidal grid: the elec_pos list, then long and point electrodes.
int Find_Electrode_In_List(const Survey_Data* s, double x, double y, double* z)
{
    const int64_t G = static_cast<int64_t>(s->ngridx) * s->ngridy;
    for (int64_t k = 0; k < G; ++k) {
        const Electrode_Position_Record& e = s->elec_pos[k];
        if (std::fabs(x - e.x) < ON_ELECTRODE * s->spx && std::fabs(y - e.y) < ON_ELECTRODE * s->spy) {
            *z = e.z;
            return static_cast<int>(k);
        }
    }
    int number = -1;
    for (int j = 0; j < s->num_long; ++j)
        if (std::fabs(x - s->long_elec[j].top_x) < ON_ELECTRODE && std::fabs(y - s->long_elec[j].top_y) < ON_ELECTRODE)
            number = static_cast<int>(G + s->issbor + j);
    if (number < 0)
        for (int j = 0; j < s->num_point_elecs; ++j)
            if (std::fabs(x - s->point_elec[j].x) < ON_ELECTRODE &&
                std::fabs(y - s->point_elec[j].y) < ON_ELECTRODE)
                number = static_cast<int>(G + s->issbor + s->num_long + j);
    *z = 0;
    return number;
}

// The number of one electrode of datum i by the survey's layout; the position
// may be snapped onto the electrode found.
int Lookup(Survey_Data* s, double* x, double* y, double* z, double* nearest)
{
    *nearest = NO_DISTANCE;
    if (s->num_boreholes > 0)
        return Find_Electrode_At_Position(s, static_cast<float>(*x), static_cast<float>(*y),
                                          static_cast<float>(*z), s->ngridx, s->ngridy, s->issbor);
    if (s->grid_type == 2)
        return Find_Electrode_In_List(s, *x, *y, z);
    return Find_Nearest_Grid_Electrode(s, x, y, z, nearest);
}

// Looks up the electrodes of datum i; the number of failed lookups.
int Number_Datum(Survey_Data* s, int64_t i)
{
    const int n = s->data_nelec[i];
    const int G = s->ngridx * s->ngridy;
    double nearest = 0;
    int failed = 0;
    s->c1_index[i] = Lookup(s, &s->c1_x[i], &s->c1_y[i], &s->c1_z[i], &nearest);
    failed += s->c1_index[i] < 0;
    s->p1_index[i] = Lookup(s, &s->p1_x[i], &s->p1_y[i], &s->p1_z[i], &nearest);
    failed += s->p1_index[i] < 0;
    if (n >= 3) {
        s->p2_index[i] = Lookup(s, &s->p2_x[i], &s->p2_y[i], &s->p2_z[i], &nearest);
        failed += s->p2_index[i] < 0;
    }
    if (n == 4) {
        s->c2_index[i] = Lookup(s, &s->c2_x[i], &s->c2_y[i], &s->c2_z[i], &nearest);
        failed += s->c2_index[i] < 0;
    }
    if (n <= 3)
        s->c2_index[i] = G + 1;
    if (n == 2)
        s->p2_index[i] = G + 2;
    return failed;
}

}  // namespace

int Find_Nearest_Grid_Electrode(const Survey_Data* s, double* x, double* y, double* z, double* nearest)
{
    const double tol = s->node_tolerance;
    const int G = s->ngridx * s->ngridy;
    *nearest = NO_DISTANCE;
    auto long_electrodes = [&]() {
        for (int j = 0; j < s->num_long; ++j) {
            const Long_Electrode_Record& e = s->long_elec[j];
            const double dx = std::fabs(*x - e.top_x), dy = std::fabs(*y - e.top_y);
            if (dx < tol && dy < tol) {
                if (dx > 0.1 * tol || dy > 0.1 * tol) {
                    *x = e.top_x;
                    *y = e.top_y;
                }
                return G + s->issbor + j;
            }
            *nearest = std::fmin(*nearest, std::sqrt(dx * dx + dy * dy));
        }
        return -1;
    };
    auto point_electrodes = [&](bool with_depth) {
        for (int j = 0; j < s->num_point_elecs; ++j) {
            const Point_Electrode_Record& p = s->point_elec[j];
            const double dx = std::fabs(*x - p.x), dy = std::fabs(*y - p.y);
            const double dz = with_depth ? std::fabs(*z - p.depth) : 0.0;
            if (dx < tol && dy < tol && dz < tol) {
                if (dx > 0.1 * tol || dy > 0.1 * tol || dz > 0.1 * tol) {
                    *x = p.x;
                    *y = p.y;
                    if (with_depth)
                        *z = p.depth;
                }
                return G + s->issbor + s->num_long + j;
            }
            *nearest = std::fmin(*nearest, std::sqrt(dx * dx + dy * dy + dz * dz));
        }
        return -1;
    };
    int number;
    if (s->sub_point_elecs == 0) {
        number = long_electrodes();
        if (number < 0)
            number = point_electrodes(false);
    } else {
        number = point_electrodes(true);
        if (number < 0)
            number = long_electrodes();
    }
    if (number >= 0)
        return number;
    for (int iy = 0; iy < s->ngridy; ++iy)
        for (int ix = 0; ix < s->ngridx; ++ix) {
            const double dx = std::fabs(*x - s->xgrid[ix]), dy = std::fabs(*y - s->ygrid[iy]);
            if (dx < tol && dy < tol)
                return iy * s->ngridx + ix;
            *nearest = std::fmin(*nearest, std::sqrt(dx * dx + dy * dy));
        }
    return -1;
}

int Find_Electrode_At_Position(const Survey_Data* s, float x, float y, float z, int ngridx, int ngridy, int issbor)
{
    const int G = ngridx * ngridy;
    if (z != 0 && issbor != 0) {
        int best = -1;
        float best_d = 0;
        for (int k = 0; k < issbor; ++k) {
            const float dx = std::fabs(x - static_cast<float>(s->bore_x[k]));
            const float dy = std::fabs(y - static_cast<float>(s->bore_y[k]));
            const float dz = std::fabs(z - static_cast<float>(s->bore_z[k]));
            const float d = dx * dx + dy * dy + dz * dz;
            if (best < 0 || d < best_d) {
                best = k;
                best_d = d;
            }
        }
        return (best >= 0 && best_d <= 0.1f) ? G + best : -1;
    }
    int number = -1;
    for (int j = 0; j < s->num_long; ++j)
        if (std::fabs(x - s->long_elec[j].top_x) < ON_ELECTRODE && std::fabs(y - s->long_elec[j].top_y) < ON_ELECTRODE)
            number = G + issbor + j;
    for (int j = 0; j < s->num_point_elecs; ++j)
        if (std::fabs(x - s->point_elec[j].x) < ON_ELECTRODE && std::fabs(y - s->point_elec[j].y) < ON_ELECTRODE)
            number = G + issbor + s->num_long + j;
    if (number >= 0)
        return number;
    int ix = 0, iy = 0;
    for (int i = 1; i < ngridx; ++i)
        if (std::fabs(x - s->xgrid[i]) < std::fabs(x - s->xgrid[ix]))
            ix = i;
    for (int j = 1; j < ngridy; ++j)
        if (std::fabs(y - s->ygrid[j]) < std::fabs(y - s->ygrid[iy]))
            iy = j;
    const double far = std::fmax(std::fabs(x - s->xgrid[ix]), std::fabs(y - s->ygrid[iy]));
    return far <= 0.1 ? iy * ngridx + ix : -1;
}

int Find_Electrode_Numbers_Loop(Survey_Data* s, Section_Reader* rd)
{
    const int64_t N = s->num_data;
    int failures = 0;
    int64_t progress = 0;
    const int threads = omp_get_max_threads();
#pragma omp parallel for schedule(static) reduction(+ : failures)
    for (int64_t i = 0; i < N; ++i) {
        // Progress is drawn by the user-interface thread only.
        if (omp_get_thread_num() == 0) {
            if (progress % 256 == 0 && rd)
                Report_In_Place(rd, "Finding electrode numbers %lld/%lld  %.2f  %.2f",
                                static_cast<long long>(progress * threads + 1), static_cast<long long>(N),
                                s->c1_x[i], s->c1_y[i]);
            ++progress;
        }
        failures += Number_Datum(s, i);
    }
    return failures;
}

int Find_Electrode_Numbers(Survey_Data* s, Section_Reader* rd)
{
    const int failures = Find_Electrode_Numbers_Loop(s, rd);
    if (failures < 1) {
        Report_Line(rd, "Finding electrode numbers %d completed", s->num_data);
        return 1;
    }
    char text[512];
    if (rd->batch == 0)
        Message_Box(Format_Text(text, sizeof text,
                                "There were errors in the electrode positions\nin the data set for %d data "
                                "points.\nThe program will now skip this data set.",
                                failures),
                    "Data Error", BOX_OK | BOX_ICON_EXCLAMATION);
    Report_Line(rd, "There were errors in the electrode positions for %d data points.", failures);

    for (int64_t i = 0; i < s->num_data; ++i) {
        const int n = s->data_nelec[i];
        const char* name = nullptr;
        double *x = nullptr, *y = nullptr, *z = nullptr;
        if (s->c1_index[i] < 0) {
            name = "C1"; x = &s->c1_x[i]; y = &s->c1_y[i]; z = &s->c1_z[i];
        } else if (s->p1_index[i] < 0) {
            name = "P1"; x = &s->p1_x[i]; y = &s->p1_y[i]; z = &s->p1_z[i];
        } else if (n == 4 && s->c2_index[i] < 0) {
            name = "C2"; x = &s->c2_x[i]; y = &s->c2_y[i]; z = &s->c2_z[i];
        } else if (!(n >= 3 && s->p2_index[i] < 0)) {
            continue;
        }
        if (name && rd->batch == 0) {
            // The lookup of the named electrode again, for its nearest distance
            // (a failed lookup moves nothing). Borehole surveys and trapezoidal
            // grids measure no distance: the message shows 0.
            double nearest = 0;
            double cx = *x, cy = *y, cz = *z;
            if (s->num_boreholes == 0 && s->grid_type != 2)
                Find_Nearest_Grid_Electrode(s, &cx, &cy, &cz, &nearest);
            Format_Text(text, sizeof text,
                        "Error in location of %s electrode for data point number %lld.\nLocation of "
                        "electrodes is %.3f,%.3f\nDistance of nearest electrode is %.3f.\nIt does not "
                        "correspond to any of the electrodes in the grid.\nThe program will now skip this "
                        "data set.",
                        name, static_cast<long long>(i + 1), *x * s->spxx + s->xmin, *y * s->spxx + s->ymin,
                        nearest * s->spxx);
            Message_Box(text, "Data Error", BOX_OK | BOX_ICON_EXCLAMATION);
        }
        break;
    }
    s->num_data = 0;
    return 0;
}
