// Time-lapse roughness filter, the space-time merge and the stacked
// resistivity-and-IP filter.
#include "lsq/time_lapse_filter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "electrodes/electrode_parameters.h"
#include "lsq/roughness_filter.h"
#include "shell/alloc.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/survey_data.h"

// Index into model->buffer_file_names, as is the slot below; Merge_Space_Time_Filters looks up
// both names when it saves the filters.
constexpr int Space_Filter_File_Slot = 26;
constexpr int Time_Filter_File_Slot = 27;

// The larger of the two counts is the length of one series. All three builders take it from here,
// because the time filter and the merge must agree on the distance between a cell and the same
// cell in the next series.
static int64_t Parameters_Per_Series(const Inversion_Model* model)
{
    return model->nparams > model->nmodel_blocks ? model->nparams : model->nmodel_blocks;
}

static void Report_Time_Filter_Space(Run_Report* report)
{
    Report_Error(report, "Insufficient memory space for time filter", "Error Message");
}

// T is never stored, since each row of P follows directly from at most two weights. With S = 3, n
// = 2 and weights of 1, N is 6 and there are 4 difference rows: row k = 2 gets the diagonal 1 + 1
// = 2 and -1 in column 5, while row k = 4 gets only the diagonal 1.
int Time_Flat_Build(const Survey_Data* survey, Inversion_Model* model, const float* m, Run_Report* report)
{
    const int64_t S = survey->ntime < 1 ? 1 : survey->ntime;
    const int64_t n = Parameters_Per_Series(model);
    const int64_t N = S * n;
    const int64_t difference_rows = (S - 1) * n;
    // P has the diagonal of every row and one off-diagonal per difference row.
    const int64_t entries = (S >= 2 ? N : 0) + difference_rows;
    // All sizes are tested before the first write. The extra 1 makes room for the closing row
    // start and for the padding entry, and the INT32_MAX limit is there because positions are
    // stored as 32-bit integers.
    if (model->time_filter_row_starts == nullptr || model->time_filter_columns == nullptr ||
        model->time_filter_values == nullptr || N + 1 > model->filter_row_capacity ||
        entries + 1 > model->time_filter_entry_capacity || entries + 1 > INT32_MAX) {
        Report_Time_Filter_Space(report);
        return 1;
    }
    ++model->time_filter_builds;

    // Row weights of T: 1, or the blocky weights once the series differ.
    float* w = nullptr;
    // One element more than needed, so that a single series, which has no difference rows, does
    // not ask for an empty array.
    if (Alloc_Array(&w, difference_rows + 1) != 0) {
        Report_Allocation(report, "the time filter", static_cast<size_t>(difference_rows + 1) * 4);
        return 1;
    }
    for (int64_t k = 0; k < difference_rows; ++k)
        w[k] = 1.0f;
    // The blocky weights need at least one pair of cells that differs by more than 0.001. With
    // equal series every r would be 0 and every weight the same large 1/cutoff, so the weights
    // stay at 1 instead.
    if (model->timelapse_constraint == 2 && S >= 2 && m != nullptr) {
        bool differ = false;
        for (int64_t k = 0; k < difference_rows && !differ; ++k)
            differ = std::fabs(m[k + n] - m[k]) > 0.001f;
        if (differ) {
            Show_Status_Message("Flatness filter T direction L1 norm model");
            const float eps2 = model->time_l1_cutoff * model->time_l1_cutoff;
            for (int64_t k = 0; k < difference_rows; ++k) {
                const float r = static_cast<float>(-static_cast<double>(m[k]) + m[k + n]);
                // The cutoff keeps the weight finite at r = 0 and lowers it as the change grows:
                // with a cutoff of 0.4, r = 0 gives 2.5 and r = 0.3 gives 1 / sqrt(0.09 + 0.16) =
                // 2.
                w[k] = 1.0f / std::sqrt(r * r + eps2);
            }
        }
    }

    // P = T' W T directly: row k (0-based) meets the difference rows k - n
    // (entry +1) and k (entry -1); terms in double, sum rounded to single
    // precision after each, rows in ascending order.
    int32_t* rs = model->time_filter_row_starts;
    int32_t* cols = model->time_filter_columns;
    float* vals = model->time_filter_values;
    // pos is the 1-based position of the next entry, the form the row starts need; the arrays are
    // therefore indexed with pos - 1.
    int64_t pos = 1;
    for (int64_t k = 0; k < N; ++k) {
        rs[k] = static_cast<int32_t>(pos);
        float diag = 0;
        if (k >= n)
            diag = static_cast<float>(diag + static_cast<double>(w[k - n]));
        if (k < difference_rows)
            diag = static_cast<float>(diag + static_cast<double>(w[k]));
        // With one series no difference row touches a cell, so the diagonal is 0 and the row stays
        // empty. This agrees with the count of entries above, which is then 0.
        if (diag != 0) {
            cols[pos - 1] = static_cast<int32_t>(k + 1);
            vals[pos - 1] = diag;
            ++pos;
        }
        // Column k + n lies to the right of the diagonal, so writing it second keeps the columns
        // ascending, as the merge requires.
        if (k < difference_rows && w[k] != 0) {
            cols[pos - 1] = static_cast<int32_t>(k + n + 1);
            vals[pos - 1] = static_cast<float>(-static_cast<double>(w[k]));
            ++pos;
        }
    }
    // The shifts that the series share have no time rows.
    const int64_t shared = Shared_Series_Shift_Count(model, survey);
    if (N + shared + 1 > model->filter_row_capacity) {
        Free_Array(&w);
        Report_Time_Filter_Space(report);
        return 1;
    }
    // Equal row starts make the shared rows empty. The loop starts at N, so it also writes the
    // closing start of the last series when nothing is shared.
    for (int64_t k = N; k <= N + shared; ++k)
        rs[k] = static_cast<int32_t>(pos);
    cols[pos - 1] = 0;
    vals[pos - 1] = 0;
    Show_Status_Message("Flatness filter T direction last model");
    Free_Array(&w);
    return 0;
}

// Works in two passes over the same pairs of rows: the first counts the merged entries, the second
// fills work arrays that are then copied back. Only the time values are multiplied by `factor`.
int Merge_Space_Time_Filters(Inversion_Model* model, int series, float* values, float factor, Run_Report* report)
{
    const int64_t n = Parameters_Per_Series(model);
    // The rows of the shifts that several series share follow the series
    // (Time_Flat_Build left them empty in the time filter).
    const int64_t shared =
        series >= 2 && model->electrodes_move > 0 && model->movable_electrodes > 0 ? 3 * int64_t{model->movable_electrodes} : 0;
    const int64_t N = static_cast<int64_t>(series) * n + shared;
    const int32_t* srs = model->filter_row_starts;
    const int32_t* scols = model->filter_columns;
    const int32_t* trs = model->time_filter_row_starts;
    const int32_t* tcols = model->time_filter_columns;
    const float* tvals = model->time_filter_values;
    if (N < 1 || N + 1 > model->filter_row_capacity || srs == nullptr || trs == nullptr) {
        Report_Time_Filter_Space(report);
        return 1;
    }
    int status = 0;
    // The files have to be written before the merge, which overwrites the spatial columns and
    // values. The time filter is tried only if the spatial one was written, and a failure sets
    // status 2 without stopping the merge.
    if (model->save_filters == 1) {
        Show_Status_Message("Saving Filters");
        const char* space = model->buffer_file_names[Space_Filter_File_Slot];
        const char* time = model->buffer_file_names[Time_Filter_File_Slot];
        const int32_t rows = static_cast<int32_t>(N);
        const char* failed = nullptr;
        if (Write_Space_Filter_File(space, rows, srs, scols, values) != 0)
            failed = space;
        else if (Write_Space_Filter_File(time, rows, trs, tcols, tvals) != 0)
            failed = time;
        if (failed) {
            char text[700];
            snprintf(text, sizeof text, "Error in writing filter file\n%s", failed);
            Report_Error(report, text, "Filter file write error message");
            status = 2;
        }
        // Saving happens once: the flag is cleared after the attempt, even a failed one, unless
        // lcurve_same_norm is 1.
        if (model->lcurve_same_norm != 1)
            model->save_filters = 0;
    }

    Show_Status_Message("Merging Filters");
    // Size of the merged filter: the union of the columns of each pair of rows.
    int64_t total = 0;
    // Both rows must have ascending columns. Spatial columns 1, 2, 5 and time columns 1, 5 count
    // as 3 entries, because 1 and 5 advance both positions together.
    for (int64_t i = 0; i < N; ++i) {
        int64_t a = srs[i] - 1, a_end = srs[i + 1] - 1, b = trs[i] - 1, b_end = trs[i + 1] - 1;
        while (a < a_end || b < b_end) {
            if (b >= b_end || (a < a_end && scols[a] < tcols[b]))
                ++a;
            else if (a >= a_end || tcols[b] < scols[a])
                ++b;
            else {
                ++a;
                ++b;
            }
            ++total;
        }
    }
    int32_t* new_rs = nullptr;
    int32_t* new_cols = nullptr;
    float* new_vals = nullptr;
    // The size tests come first in the chain, so nothing is allocated for a result that would not
    // fit.
    if (total + 1 > model->filter_entry_capacity || total + 1 > model->filter_value_capacity ||
        total + 1 > INT32_MAX || Alloc_Array(&new_rs, N + 1) != 0 ||
        Alloc_Array(&new_cols, total + 1) != 0 || Alloc_Array(&new_vals, total + 1) != 0) {
        Free_Array(&new_rs);
        Free_Array(&new_cols);
        Free_Array(&new_vals);
        Report_Time_Filter_Space(report);
        return 1;
    }
    int64_t p = 0;
    // This pass must make the same choices as the counting pass, as the work arrays were sized
    // from its total.
    for (int64_t i = 0; i < N; ++i) {
        new_rs[i] = static_cast<int32_t>(p + 1);
        int64_t a = srs[i] - 1, a_end = srs[i + 1] - 1, b = trs[i] - 1, b_end = trs[i + 1] - 1;
        while (a < a_end || b < b_end) {
            if (b >= b_end || (a < a_end && scols[a] < tcols[b])) {
                new_cols[p] = scols[a];
                new_vals[p] = values[a];
                ++a;
            } else if (a >= a_end || tcols[b] < scols[a]) {
                new_cols[p] = tcols[b];
                new_vals[p] = factor * tvals[b];
                ++b;
            } else {
                new_cols[p] = scols[a];
                // A column held by both rows becomes one entry: a spatial value of 4, a factor of
                // 0.5 and a time value of 2 give 5.
                new_vals[p] = values[a] + factor * tvals[b];
                ++a;
                ++b;
            }
            ++p;
        }
    }
    new_rs[N] = static_cast<int32_t>(p + 1);
    new_cols[p] = 0;
    new_vals[p] = 0;
    // Copied back only when complete, since a merged row can be longer than its spatial row and
    // would overwrite entries not yet read. The model's row starts and columns now describe the
    // merged pattern, so a value array laid out on the former pattern may no longer match them.
    std::memcpy(model->filter_row_starts, new_rs, sizeof(int32_t) * (N + 1));
    std::memcpy(model->filter_columns, new_cols, sizeof(int32_t) * (p + 1));
    std::memcpy(values, new_vals, sizeof(float) * (p + 1));
    Free_Array(&new_rs);
    Free_Array(&new_cols);
    Free_Array(&new_vals);
    return status;
}

int Build_Complex_IP_Filter(Inversion_Model* model, const Survey_Data* survey, Run_Report* report)
{
    // Series inverted separately count as one, so only a joint inversion stacks all of them.
    const int64_t S = (survey->ntime >= 2 && model->separate_time_series == 0) ? survey->ntime : 1;
    const int64_t m = S * Parameters_Per_Series(model);
    int32_t* rs = model->filter_row_starts;
    // Needs 2m + 1 row starts and the extra one set at the end.
    if (rs == nullptr || model->filter_values_ip == nullptr || 2 * m + 2 > model->filter_row_capacity) {
        Report_Time_Filter_Space(report);
        return 1;
    }
    // The closing row start less 1 is the number of entries. With m = 2 and row starts 1, 3, 4, E
    // is 3 and the stacked starts become 1, 3, 4, 6, 7, followed by another 7.
    const int64_t E = rs[m] - 1;
    if (2 * E + 1 > model->filter_entry_capacity || 2 * E + 1 > model->filter_value_capacity ||
        2 * E + 1 > INT32_MAX) {
        Report_Time_Filter_Space(report);
        return 1;
    }
    int32_t* cols = model->filter_columns;
    float* vals = model->filter_values;
    const float* ip = model->filter_values_ip;
    // Writes begin at index E, over the old padding entry, so the first half is read but never
    // changed. The IP values must follow the same pattern as the resistivity values, because the
    // columns are reused.
    for (int64_t k = 0; k < E; ++k) {
        cols[E + k] = static_cast<int32_t>(cols[k] + m);
        vals[E + k] = ip[k];
    }
    cols[2 * E] = 0;
    vals[2 * E] = 0;
    // Starts at 1 because rs[m] is already E + 1, the end of the first half and the start of the
    // second.
    for (int64_t i = 1; i <= m; ++i)
        rs[m + i] = static_cast<int32_t>(rs[i] + E);
    rs[2 * m + 1] = rs[2 * m];
    return 0;
}
