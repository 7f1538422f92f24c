// Order of the data, low-potential screening and IP validity.
//
// The forward model works current electrode by current electrode, so the data
// are put in an order in which data sharing their current electrodes follow
// one another. Data whose geometric factor (held as spxx / k) is tiny measure
// marginal potentials and may be removed. Every reordering moves every
// per-datum array together, so that no value is separated from its electrodes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "datafile/read_checks.h"
#include "datafile/read_report.h"
#include "dataset/dataset.h"
#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// values[k] := old values[order[k] - 1] for k < n, through work.
template <class T>
void Permute(T* values, void* work, const int32_t* order, int64_t n)
{
    // Lets Permute_Data_Arrays hand over an array that is null; there is nothing to move.
    if (!values)
        return;
    // The old values are copied aside first, because writing in place would overwrite values still
    // to be read. With order {3, 1, 2} the values a, b, c become c, a, b. The work block must hold
    // n values of T.
    T* old = static_cast<T*>(work);
    std::memcpy(old, values, sizeof(T) * static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k)
        values[k] = old[order[k] - 1];
}

// Empties the data set and returns the 0 that the callers hand on as failure.
int Fail(Survey_Data* s)
{
    s->num_data = 0;
    return 0;
}

// The order (1-based) that sorts the data by key1, then key2 (equal pairs keep
// their order).
int Sorted_Order(const std::vector<int64_t>& key1, const std::vector<int64_t>& key2, int32_t* order)
{
    // The length comes from key1, so key2 must have at least as many entries.
    const int64_t n = static_cast<int64_t>(key1.size());
    std::vector<int32_t> idx(static_cast<size_t>(n));
    std::iota(idx.begin(), idx.end(), 0);
    // A stable sort keeps data with equal keys in the order they came in. Keys {5, 2, 5} with
    // second keys {1, 9, 0} give the places 1, 2, 0.
    std::stable_sort(idx.begin(), idx.end(), [&](int32_t a, int32_t b) {
        return key1[a] != key1[b] ? key1[a] < key1[b] : key2[a] < key2[b];
    });
    // Stored from 1, as Permute takes 1 off again; the example above becomes {2, 3, 1}.
    for (int64_t k = 0; k < n; ++k)
        order[k] = idx[k] + 1;
    return 0;
}

// Sorts the data by (first, second) and moves every per-datum array with them.
// 1 when the work memory could not be had (nothing moved; reported).
int Sort_Data_By_Keys(Survey_Data* s, const std::vector<int64_t>& first, const std::vector<int64_t>& second)
{
    // The keys describe the data as they lie now. Once the arrays have moved, the same keys no
    // longer belong to them and must be computed again before another sort.
    int32_t* order = nullptr;
    if (Alloc_Array(&order, static_cast<int64_t>(first.size()) + 1) != 0) {
        Message_Box("Memory error in permututation routine", "Message", BOX_OK | BOX_ICON_INFORMATION);
        return 1;
    }
    Sorted_Order(first, second, order);
    const int rc = Permute_Data_Arrays(s, order, 1);
    Free_Array(&order);
    return rc;
}

// Builds two numbers per datum, one from its current and one from its potential electrodes, so
// that equal pairs get equal keys and come together in the sort. The second electrode of a pair
// carries the factor M and so weighs more: with M = 100, C1 = 5 and C2 = 2 give 5 + 100 x 3 = 305.
void Datum_Keys(const Survey_Data* s, std::vector<int64_t>* kc, std::vector<int64_t>* kp)
{
    const int64_t N = s->num_data;
    int64_t M = static_cast<int64_t>(s->ngridx) * s->ngridy;
    // Borehole electrodes are numbered after the grid nodes, so the factor has to grow with them.
    if (s->num_boreholes > 0)
        M += s->issbor;
    kc->resize(static_cast<size_t>(N));
    kp->resize(static_cast<size_t>(N));
    for (int64_t i = 0; i < N; ++i) {
        // The 1 added to the second electrode sets a pair apart from a single electrode: with M =
        // 100, C1 = 5 and C2 = 0 give 105, while C1 = 5 alone gives 5. The cast makes the product
        // 64-bit.
        const int n = s->data_nelec[i];
        (*kc)[i] = n == 4 ? s->c1_index[i] + M * (1 + static_cast<int64_t>(s->c2_index[i])) : s->c1_index[i];
        (*kp)[i] = n >= 3 ? s->p1_index[i] + M * (1 + static_cast<int64_t>(s->p2_index[i])) : s->p1_index[i];
    }
}

// The fraction of data with the same current electrodes as the datum just before, which measures
// how well the present order groups them. C1 numbers 4, 4, 4, 9 in two-electrode data give 2 / 4 =
// 0.5. An empty data set gives 0.
float Current_Sharing(const Survey_Data* s)
{
    const int64_t N = s->num_data;
    int64_t shared = 0;
    // No valid electrode has the number -1, so a first datum with valid numbers does not count as
    // shared.
    int32_t c1 = -1, c2 = -1;
    for (int64_t i = 0; i < N; ++i) {
        const bool four = s->data_nelec[i] == 4;
        if (s->c1_index[i] == c1 && (!four || s->c2_index[i] == c2))
            ++shared;
        c1 = s->c1_index[i];
        c2 = s->c2_index[i];
    }
    return N > 0 ? static_cast<float>(static_cast<double>(shared) / static_cast<double>(N)) : 0.0f;
}

// The same measure for the potential electrodes. P2 is compared from three electrodes on, where
// Current_Sharing compares C2 only at four.
float Potential_Sharing(const Survey_Data* s)
{
    const int64_t N = s->num_data;
    int64_t shared = 0;
    int32_t p1 = -1, p2 = -1;
    for (int64_t i = 0; i < N; ++i) {
        const bool three = s->data_nelec[i] >= 3;
        if (s->p1_index[i] == p1 && (!three || s->p2_index[i] == p2))
            ++shared;
        p1 = s->p1_index[i];
        p2 = s->p2_index[i];
    }
    return N > 0 ? static_cast<float>(static_cast<double>(shared) / static_cast<double>(N)) : 0.0f;
}

// Borehole data: the electrode numbers from the positions. 0 at the first
// electrode that matches nothing (told, data set emptied).
int Number_Borehole_Data(Survey_Data* s, Section_Reader* rd)
{
    for (int64_t i = 0; i < s->num_data; ++i) {
        const int n = s->data_nelec[i];
        // Pointers into the arrays of datum i, so that one loop can number the four electrodes in
        // place. Their order decides which electrode is named when several fail.
        struct Which {
            const char* name;
            double *x, *y, *z;
            int32_t* number;
            bool used;
        } list[4] = {{"C1", &s->c1_x[i], &s->c1_y[i], &s->c1_z[i], &s->c1_index[i], true},
                     {"P1", &s->p1_x[i], &s->p1_y[i], &s->p1_z[i], &s->p1_index[i], true},
                     {"P2", &s->p2_x[i], &s->p2_y[i], &s->p2_z[i], &s->p2_index[i], n >= 3},
                     {"C2", &s->c2_x[i], &s->c2_y[i], &s->c2_z[i], &s->c2_index[i], n == 4}};
        for (const Which& w : list) {
            // An electrode the datum does not have keeps the number it had.
            if (!w.used)
                continue;
            *w.number = Find_Electrode_At_Position(s, static_cast<float>(*w.x), static_cast<float>(*w.y),
                                                   static_cast<float>(*w.z), s->ngridx, s->ngridy, s->issbor);
            if (*w.number >= 0)
                continue;
            // Model units back to survey units; z is only scaled, as it has no origin.
            const double sx = *w.x * s->spxx + s->xmin, sy = *w.y * s->spxx + s->ymin, sz = *w.z * s->spxx;
            const int d = static_cast<int>(i + 1);
            char box[512], l1[128], l2[128], l3[128];
            Format_Text(box, sizeof box,
                        "Error in location of %s electrode\nfor datum point number %d.\nThe location is given "
                        "as\n   (%.2f,%.2f,%.2f)\nwhich does not coincide\nwith an electrode location.",
                        w.name, d, sx, sy, sz);
            Format_Text(l1, sizeof l1, "Error in loction of %s electrode for", w.name);
            Format_Text(l2, sizeof l2, "data point number %d. It is given", d);
            Format_Text(l3, sizeof l3, w.name[0] == 'C' && w.name[1] == '2' ? "as (%.2f,%.2f,%.2f).."
                                                                            : "as (%.2f,%.2f,%.2f).",
                        sx, sy, sz);
            // A batch run must not wait for an answer to a box, so it gets a passing message, and
            // only if messages are switched on.
            if (rd->batch == 0)
                Message_Box(box, "Data Error", BOX_OK | BOX_ICON_EXCLAMATION);
            else if (rd->system && rd->system->Show_Messages_Flag == 1)
                Tell_Temporary(rd, l1, l2, l3);
            return Fail(s);
        }
    }
    return 1;
}

// Marginal data: those whose |geofac| is below low_potential_cutoff times the
// largest |geofac|.
int Screen_Low_Potentials(Survey_Data* s, Section_Reader* rd)
{
    // Makes negative geometric factors positive where it may, then finds the marginal data and
    // removes them if that is wanted. It returns 1 on each path, even when the work array cannot
    // be had; the data then stay, with any exchange of P1 and P2 already made.
    const int64_t N = s->num_data;
    if (N < 1)
        return 1;
    // Zeros in the first two places are taken to mean that the factors have not been computed yet.
    if (s->geofac[0] == 0 && s->geofac[1] == 0)
        Geometric_Factors_And_Position_Errors(s);
    uint32_t* ohminv = rd->ohminv;
    // Read once, so the choice between exchanging and keeping the sign rests on the value at
    // entry, also when the answer below sets *ohminv to 2.
    const uint32_t ohm = ohminv ? *ohminv : 0;
    float g_max = 0;
    // An exchanged datum now has a positive geofac, so the writers write its
    // P1 and P2 as exchanged: the saved file reads back the same data.
    s->read_negative_exchanged = ohm == 0 ? 1 : 0;
    for (int64_t i = 0; i < N; ++i) {
        // Needs a P2 to exchange with, so two-electrode data keep a negative factor.
        if (ohm == 0 && s->geofac[i] < 0 && s->data_nelec[i] >= 3) {
            // The potential electrodes the other way round: the electrode
            // numbers go with their positions, and the geometric factor of
            // the exchanged positions is the positive one. (Kept negative, the
            // calculated value, potential / geofac, would come out negative.)
            // The apparent resistivity does not change with the exchange; a
            // negative one is made positive.
            std::swap(s->p1_x[i], s->p2_x[i]);
            std::swap(s->p1_y[i], s->p2_y[i]);
            std::swap(s->p1_z[i], s->p2_z[i]);
            std::swap(s->p1_index[i], s->p2_index[i]);
            s->geofac[i] = -s->geofac[i];
            if (s->app_res[i] < 0)
                s->app_res[i] = -s->app_res[i];
        }
        // The maximum must be complete before any datum can be judged, hence the separate loop
        // below. fmax passes over a factor that is no number.
        g_max = std::fmax(g_max, std::fabs(s->geofac[i]));
    }
    char* keep = nullptr;
    if (Alloc_Array(&keep, N + 1) != 0) {
        Report_Allocation_Failure("the low-potential check", static_cast<size_t>(N + 1));
        return 1;
    }
    int64_t marginal = 0;
    for (int64_t i = 0; i < N; ++i) {
        // With a cut-off of 0.01 and a largest factor of 2 the limit is 0.02: 0.015 is low, 0.02
        // itself is not.
        const bool low = s->low_potential_cutoff * g_max > std::fabs(s->geofac[i]);
        marginal += low;
        // Data with a resistivity or factor that is not positive are also marked to go, but only
        // low ones add to marginal. Without a low one nothing is removed.
        keep[i] = !low && s->app_res[i] > 0 && s->geofac[i] > 0;
    }
    bool remove = false;
    if (marginal > 0) {
        // A batch run removes without asking. Data with several times are left whole in both
        // modes.
        if (rd->batch) {
            remove = s->ntime == 1;
        } else if (s->ntime == 1) {
            remove = Message_Box("A number of data points with very\nlow potentials has been detected.\nDo you "
                                 "want to remove these data points?",
                                 "Message", BOX_YES_NO | BOX_ICON_QUESTION) == ANSWER_YES;
        }
        // Reached after a refusal and also for data of several times, where the first question is
        // not put. Only an interactive run that entered with 0 is asked.
        if (!remove && rd->batch == 0 && ohm == 0 &&
            Message_Box("You have chosen not to remove the data points\nwith the low potentials.\n\nTo avoid "
                        "problems with possible negative apparent\nresistivity values, you can use the option "
                        "to use the\napparent resistivity directly instead of the logarithm\nas the data "
                        "parameter in the inversion.\n\nDo you want to use the apparent resistivity "
                        "directly\nin the inversion?",
                        "Message", BOX_YES_NO | BOX_ICON_QUESTION) == ANSWER_YES)
            *ohminv = 2;
    }
    if (remove) {
        // Taken before the selection, so that the message can give the count before and after.
        const int old_count = s->num_data;
        const int kept = Apply_Data_Selection(s, keep);
        char text[512];
        if (rd->batch == 0) {
            Message_Box(Format_Text(text, sizeof text,
                                    "Number of data points reduced from\n%d to %d to remove marginal\ndata "
                                    "points with very low potentials.",
                                    old_count, kept),
                        "Message", BOX_OK | BOX_ICON_INFORMATION);
        } else if (rd->system && rd->system->Show_Messages_Flag == 1) {
            Tell_Temporary(rd, "Number of data points is reduced from",
                           Format_Text(text, sizeof text, "%d to %d to remove marginal data", old_count, kept),
                           "points with very low potentials.");
        }
        // Set last; until here the messages use old_count and kept.
        s->num_data = kept;
    }
    Free_Array(&keep);
    return 1;
}

// Groups the data by C1 (a copy of the numbers is sorted, never the numbers
// themselves), and within a group by P1 (pole-pole, pole-dipole) or C2.
int Group_Sort(Survey_Data* s)
{
    // Both keys are copied out before anything moves. If the sort finds no memory, the data keep
    // their order and the result is still 1.
    const int64_t N = s->num_data;
    std::vector<int64_t> first(static_cast<size_t>(N)), second(static_cast<size_t>(N));
    const bool by_p1 = s->array_type == 4 || s->array_type == 6;
    for (int64_t i = 0; i < N; ++i) {
        first[i] = s->c1_index[i];
        second[i] = by_p1 ? s->p1_index[i] : s->c2_index[i];
    }
    Sort_Data_By_Keys(s, first, second);
    return 1;
}

}  // namespace

// Moves the data into the given order, where order[k] is the old place, from 1, of the datum that
// goes to place k. Returns 0 when done or when there are no data, and 1 when the work memory is
// refused, before any array has been touched. With with_c1 at 0, c1_index stays as it is and must
// already be in the new order, or C1 is parted from its datum.
int Permute_Data_Arrays(Survey_Data* s, const int32_t* order, int with_c1)
{
    const int64_t N = s->num_data;
    if (N < 1)
        return 0;
    void* work = nullptr;
    // One block serves all the arrays in turn. It is sized for doubles, so an array of a wider
    // type would need a larger block.
    if (Alloc_Block(&work, sizeof(double) * static_cast<size_t>(N + 1)) != 0) {
        Message_Box("Memory error in permututation routine", "Message", BOX_OK | BOX_ICON_INFORMATION);
        return 1;
    }
    const int nt = s->ntime > 0 ? s->ntime : 1;
    const bool ip_errors = s->ip_type > 0 && s->error_flag > 0;
    for (int t = 0; t < nt; ++t) {
        // The times lie one after another in blocks of N, so with N = 100 time 2 starts at 200.
        // The same order applies within each block, which keeps a datum at the same place in all
        // times.
        const int64_t at = static_cast<int64_t>(t) * N;
        if (with_c1)
            Permute(s->c1_index + at, work, order, N);
        Permute(s->p1_index + at, work, order, N);
        Permute(s->p2_index + at, work, order, N);
        Permute(s->c2_index + at, work, order, N);
        Permute(s->data_nelec + at, work, order, N);
        for (double* a : {s->c1_x, s->c1_y, s->c2_x, s->c2_y, s->p1_x, s->p1_y, s->p2_x, s->p2_y, s->c1_z,
                          s->c2_z, s->p1_z, s->p2_z})
            Permute(a + at, work, order, N);
        Permute(s->app_res + at, work, order, N);
        Permute(s->ip_value + at, work, order, N);
        // The error arrays are moved only when the settings say that the data carry errors.
        if (s->data_err > 0)
            Permute(s->data_error + at, work, order, N);
        if (ip_errors)
            Permute(s->ip_error + at, work, order, N);
        Permute(s->geofac + at, work, order, N);
        Permute(s->geofac_rel_error + at, work, order, N);
        Permute(s->misaligned + at, work, order, N);
        Permute(s->datum_time + at, work, order, N);
    }
    // Moved once, outside the loop over the times, as it is ordered for a single block of N.
    Permute(s->elec_separation, work, order, N);
    Free_Block(&work);
    return 0;
}

// Chooses how the data are ordered and whether they are screened. Automatic sorting comes first
// and ends the work unless there are boreholes; borehole data are then numbered and screened, data
// of array_subtype 0 are screened, and the rest are grouped by C1. Returns 0 only when a borehole
// electrode matches nothing, and the data set is then empty.
int Sort_Data_And_Screen_Low_Potentials(Survey_Data* s, Section_Reader* rd)
{
    const bool boreholes = s->num_boreholes > 0;
    if (s->auto_resort == 1) {
        std::vector<int64_t> kc, kp;
        Datum_Keys(s, &kc, &kp);
        Sort_Data_By_Keys(s, kc, kp);
        s->current_sharing = Current_Sharing(s);
        // When currents still repeat in less than 65 percent of the data, array_subtype 7 is
        // sorted by potential electrodes first. The keys are built again because the first sort
        // has moved the data. current_sharing keeps the value from the first sort.
        if (s->current_sharing < 0.65f && s->array_subtype == 7) {
            Datum_Keys(s, &kc, &kp);
            Sort_Data_By_Keys(s, kp, kc);
            s->potential_sharing = Potential_Sharing(s);
        }
        if (!boreholes)
            return 1;
    }
    if (boreholes) {
        // The factors and the screening come after the numbering, so that a position matching no
        // electrode ends the work before anything is computed from it.
        if (!Number_Borehole_Data(s, rd))
            return 0;
        Geometric_Factors_Buried(s);
        return Screen_Low_Potentials(s, rd);
    }
    if (s->array_subtype == 0) {
        // On a trapezoidal grid the factors are not computed here; Screen_Low_Potentials computes
        // them if it finds the first two at zero.
        if (s->grid_type != 2)
            Geometric_Factors_Buried(s);
        return Screen_Low_Potentials(s, rd);
    }
    return Group_Sort(s);
}

// Marks which IP values are usable and rejects time-lapse data with too many gaps. Returns 0 with
// the data set emptied on rejection, otherwise 1. The marks follow the present order of ip_value,
// and Permute_Data_Arrays does not move ip_valid, so this has to run again after a later
// reordering.
int Check_IP_Data_Validity(Survey_Data* s, Section_Reader* rd)
{
    // Reset before the early return, so that data without IP report no gaps.
    s->ip_missing_lines = 0;
    s->ip_max_missing_per_line = 0;
    if (s->ip_type <= 0)
        return 1;
    const int64_t N = s->num_data;
    const int nt = s->ntime > 0 ? s->ntime : 1;
    int valid_first = 0;
    for (int t = 0; t < nt; ++t) {
        int valid = 0;
        for (int64_t i = 0; i < N; ++i) {
            const int64_t k = i + t * N;
            // A value that is no number is not below the cut-off.
            s->ip_valid[k] = std::fabs(s->ip_value[k]) < s->ip_cutoff ? 1 : 0;
            valid += s->ip_valid[k];
        }
        // Only the count of the first time is kept and reported, although the values of all times
        // are marked.
        if (t == 0)
            valid_first = valid;
    }
    s->num_ip_valid = valid_first;
    Report_Line(rd, "Total number of data points %d, number of valid I.P. data points %d.", s->num_data, valid_first);
    // The limits on gaps concern a series of times; a single time passes with any number of
    // invalid values.
    if (nt < 2)
        return 1;
    for (int64_t i = 0; i < N; ++i) {
        // Here one data line is one datum followed through all the times.
        int gaps = 0;
        for (int t = 0; t < nt; ++t)
            gaps += s->ip_valid[i + t * N] == 0;
        if (gaps > 0)
            ++s->ip_missing_lines;
        s->ip_max_missing_per_line = std::max(s->ip_max_missing_per_line, gaps);
    }
    // Both limits are whole-number divisions. With N = 95 the limit is 9 lines, so 10 are too
    // many; with 5 times it is 2, so a line missing 3 is rejected. Below 10 data a single
    // incomplete line is enough.
    if (s->ip_missing_lines > N / 10 || s->ip_max_missing_per_line > nt / 2) {
        if (rd->batch)
            Report_Line(rd,
                        "Number of data lines with missing IP data is %d. Maxmimum number of missing points in "
                        "a data line is %d. There is too much missing data for a time lapse inversion!",
                        s->ip_missing_lines, s->ip_max_missing_per_line);
        else {
            char text[512];
            Message_Box(Format_Text(text, sizeof text,
                                    "Number of data lines with missing IP data is %d.\nMaxmimum number of "
                                    "missing points in a data line is %d.\nThere is too much missing data for "
                                    "a time lapse inversion!",
                                    s->ip_missing_lines, s->ip_max_missing_per_line),
                        "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        }
        return Fail(s);
    }
    return 1;
}
