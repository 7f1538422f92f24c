/*
 * Corrects the sign of apparent resistivities and drops unwanted data from a survey record in
 * place. Apply_Data_Selection either negates the dropped values or compacts the parallel per-datum
 * arrays through the Move helpers, depending on trim_mode. Offer_Save_Trimmed_Data sets that mode
 * from the data_kept flags and a registered dialog. The record is the shared state, and num_data
 * is left for the caller to update after a compaction.
 */
#include "dataset/data_selection.h"

#include <cstdio>
#include <cstring>

#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/survey_data.h"

namespace {

// Null until a dialog is registered, which Offer_Save_Trimmed_Data treats as a choice of mode 0.
Save_Trimmed_Data_Dialog trimmed_data_dialog = nullptr;

// Moves entry from -> to of one array when the record holds it.
template <class T>
inline void Move_Entry(T* array, int64_t to, int64_t from)
{
    // A null array is one the record does not hold. Equal indices occur until the first dropped
    // datum and need no copy.
    if (array && to != from)
        array[to] = array[from];
}

// Every array with one entry per datum and series (series-major).
void Move_Series_Entry(Survey_Data* s, int64_t to, int64_t from)
{
    // An array indexed by series and datum has to be listed here, otherwise its entries stay
    // behind during a compaction and belong to the wrong datum.
    Move_Entry(s->app_res, to, from);
    Move_Entry(s->ip_value, to, from);
    Move_Entry(s->data_error, to, from);
    Move_Entry(s->ip_error, to, from);
    Move_Entry(s->geofac, to, from);
    Move_Entry(s->geofac_rel_error, to, from);
    Move_Entry(s->data_nelec, to, from);
    Move_Entry(s->c1_x, to, from);
    Move_Entry(s->c1_y, to, from);
    Move_Entry(s->c1_z, to, from);
    Move_Entry(s->c2_x, to, from);
    Move_Entry(s->c2_y, to, from);
    Move_Entry(s->c2_z, to, from);
    Move_Entry(s->p1_x, to, from);
    Move_Entry(s->p1_y, to, from);
    Move_Entry(s->p1_z, to, from);
    Move_Entry(s->p2_x, to, from);
    Move_Entry(s->p2_y, to, from);
    Move_Entry(s->p2_z, to, from);
    Move_Entry(s->c1_index, to, from);
    Move_Entry(s->c2_index, to, from);
    Move_Entry(s->p1_index, to, from);
    Move_Entry(s->p2_index, to, from);
    Move_Entry(s->misaligned, to, from);
    Move_Entry(s->datum_time, to, from);
    Move_Entry(s->data_valid, to, from);
    Move_Entry(s->ip_valid, to, from);
    Move_Entry(s->data_kept, to, from);
}

// The arrays with one entry per datum of one series.
void Move_Datum_Entry(Survey_Data* s, int64_t to, int64_t from)
{
    // These arrays are indexed by m alone, so they are moved in the first series pass and not with
    // a t x n + m index.
    Move_Entry(s->elec_separation, to, from);
    Move_Entry(s->pseudodepth, to, from);
    Move_Entry(s->datum_records, to, from);
}

}  // namespace

void Check_Negative_Resistivities(Survey_Data* s, int quiet, int ohminv, Window_Handle)
{
    // The half is rounded down: with 7 data, 3 non-positive values change nothing and 4 trigger
    // the inversion. An empty data set returns here too.
    const int64_t n = s->num_data;
    if ((int64_t)s->nonpositive_count <= n / 2 || ohminv == 1)
        return;
    if (!quiet) {
        char text[1024];
        std::snprintf(text, sizeof text,
                      "Number of data points with negative apparent resistivity values is %d out of "
                      "%d data points.\nIt is quite likely there is an error in the sign of the "
                      "input data. Normally the number of negative apparent resistivity values is "
                      "less than 10%% of the data set.\nThe program will invert the sign of the "
                      "apparent resistivity values\n",
                      (int)s->nonpositive_count, (int)n);
        Message_Box(text, "Apparent resistivity data error", BOX_OK | BOX_ICON_EXCLAMATION);
    }
    // nonpositive_count keeps its old value, so a second call would flip the signs back.
    for (int64_t i = 0; i < n; ++i)
        s->app_res[i] = -s->app_res[i];
}

int Apply_Data_Selection(Survey_Data* s, const char* keep_flags)
{
    const int64_t n = s->num_data;
    const int64_t ntime = s->ntime > 0 ? s->ntime : 1;
    if (n < 1)
        return s->num_data;

    // This mode tests for flag 0, while the removal below keeps flag 1 alone; a flag with another
    // value is left unchanged here but removed there.
    if (s->trim_mode == 2) {
        for (int64_t t = 0; t < ntime; ++t)
            for (int64_t m = 0; m < n; ++m)
                if (keep_flags[m] == 0)
                    s->app_res[t * n + m] = -s->app_res[t * n + m];
        return s->num_data;
    }

    // The flags may be one of the arrays that move (data_kept): work on a copy.
    char* keep = nullptr;
    if (Alloc_Array(&keep, n) != 0) {
        Report_Allocation_Failure("the data selection", (size_t)n);
        return s->num_data;
    }
    std::memcpy(keep, keep_flags, (size_t)n);

    // kept never exceeds m, so a move overwrites only entries that were already moved or dropped.
    int64_t kept = 0;
    for (int64_t m = 0; m < n; ++m) {
        if (keep[m] != 1)
            continue;
        Move_Series_Entry(s, kept, m);
        Move_Datum_Entry(s, kept, m);
        ++kept;
    }
    // Later series in order: every destination t x kept + j lies at or below its
    // source t x n + m, and entries of earlier series are already in place.
    for (int64_t t = 1; t < ntime; ++t) {
        // With n = 5, flags 1 0 1 1 0 and kept = 3, series 1 moves entries 5, 7 and 8 to 3, 4 and
        // 5.
        int64_t j = 0;
        for (int64_t m = 0; m < n; ++m) {
            if (keep[m] != 1)
                continue;
            Move_Series_Entry(s, t * kept + j, t * n + m);
            ++j;
        }
    }
    Free_Array(&keep);
    return (int)kept;
}

void Set_Save_Trimmed_Data_Dialog(Save_Trimmed_Data_Dialog dialog)
{
    trimmed_data_dialog = dialog;
}

void Offer_Save_Trimmed_Data(Survey_Data* s, Window_Handle window)
{
    int dropped = 0;
    for (int64_t m = 0; m < s->num_data; ++m)
        if (s->data_kept[m] == 0)
            ++dropped;
    // Counts flag 0 in the first series only, since the loop stops at num_data.
    s->trim_count = dropped;
    if (dropped > 0)
        s->trim_mode = trimmed_data_dialog ? trimmed_data_dialog(window, dropped, s->trim_mode) : 0;
    else
        s->trim_mode = 0;
}
