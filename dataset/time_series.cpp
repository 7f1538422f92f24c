/*
 * Moves the per-datum arrays of a time-lapse data set between a full layout, with a slot for every
 * datum in every series, and a compact one with the measured data only. Indexing first counts the
 * valid data, then rewrites geometry and values in place. Expansion later walks the same validity
 * flags in the same order to spread a compact result out again, so the flags must not change in
 * between.
 */
#include "dataset/time_series.h"

#include <cstdint>

#include "shell/survey_data.h"

namespace {

// Entry k takes the geometry of datum m of the first series.
void Copy_Datum_Geometry(Survey_Data* s, int64_t k, const Datum_Record& r)
{
    s->data_nelec[k] = r.nelec;
    s->c1_index[k] = r.c1;
    s->c2_index[k] = r.c2;
    s->p1_index[k] = r.p1;
    s->p2_index[k] = r.p2;
    s->geofac[k] = r.geofac;
    s->c1_x[k] = r.c1_x;
    s->c1_y[k] = r.c1_y;
    s->c1_z[k] = r.c1_z;
    s->c2_x[k] = r.c2_x;
    s->c2_y[k] = r.c2_y;
    s->c2_z[k] = r.c2_z;
    s->p1_x[k] = r.p1_x;
    s->p1_y[k] = r.p1_y;
    s->p1_z[k] = r.p1_z;
    s->p2_x[k] = r.p2_x;
    s->p2_y[k] = r.p2_y;
    s->p2_z[k] = r.p2_z;
}

}  // namespace

// On entry app_res must be in the full layout, as data_valid is indexed that way; after a compact
// call it no longer is.
void Index_Time_Series_Data(Survey_Data* s, int compact)
{
    const int64_t n = s->num_data;
    const int64_t ntime = s->ntime > 0 ? s->ntime : 1;
    s->complete_series = 0;
    int64_t total = 0;
    for (int64_t t = 0; t < ntime; ++t) {
        int64_t count = 0;
        for (int64_t m = 0; m < n; ++m)
            count += s->data_valid[t * n + m] == 1;
        s->series_first[t] = (int32_t)total;
        s->series_data_count[t] = (int32_t)count;
        total += count;
    }
    s->num_data_present = (int32_t)total;
    s->num_data_total = (int32_t)total;
    // The saved copies may hold fewer series than ntime, so series past their capacity are not
    // kept.
    const int64_t saved = sizeof s->series_data_count_saved / sizeof s->series_data_count_saved[0];
    for (int64_t t = 0; t < ntime && t < saved; ++t) {
        s->series_data_count_saved[t] = s->series_data_count[t];
        s->series_first_saved[t] = s->series_first[t];
    }
    // The saved copies and num_data_present are already set, so they still tell the measured
    // counts after these are overwritten.
    if (!compact) {
        s->num_data_total = (int32_t)(ntime * n);
        for (int64_t t = 0; t < ntime; ++t) {
            s->series_data_count[t] = (int32_t)n;
            s->series_first[t] = (int32_t)(t * n);
        }
    }

    // Series in order; compacting in place is safe as k never passes t n + m.
    int64_t k = 0;
    for (int64_t t = 0; t < ntime; ++t) {
        for (int64_t m = 0; m < n; ++m) {
            const int64_t source = t * n + m;
            if (compact && s->data_valid[source] != 1)
                continue;
            // With n 3 and flags 1 1 0, then 1 0 1, sources 0, 1, 3 and 5 go to entries 0 to 3.
            const int64_t entry = compact ? k++ : source;
            Copy_Datum_Geometry(s, entry, s->datum_records[m]);
            s->app_res[entry] = s->app_res[source];
        }
    }

    if (!compact && ntime >= 2) {
        for (int64_t m = 0; m < n; ++m) {
            double sum = 0.0;
            int64_t present = 0;
            for (int64_t t = 0; t < ntime; ++t)
                if (s->data_valid[t * n + m] == 1) {
                    sum += s->app_res[t * n + m];
                    ++present;
                }
            // A datum measured in no series has no mean, so its values stay as they were.
            if (present == 0 || present == ntime)
                continue;
            const float mean = (float)(sum / (double)present);
            for (int64_t t = 0; t < ntime; ++t)
                if (s->data_valid[t * n + m] != 1)
                    s->app_res[t * n + m] = mean;
        }
    }
}

void Expand_Time_Series_Values(const Survey_Data* s, int compact, float* dest, const float* src)
{
    const int64_t n = s->num_data;
    const int64_t ntime = s->ntime > 0 ? s->ntime : 1;
    // Runs on across the series, because compact data have no gaps between them.
    int64_t next = 0;
    for (int64_t t = 0; t < ntime; ++t) {
        if (s->complete_series != 1 && compact) {
            for (int64_t m = 0; m < n; ++m)
                dest[t * n + m] = s->data_valid[t * n + m] == 1 ? src[next++] : 0.0f;
        } else {
            for (int64_t m = 0; m < n; ++m)
                dest[t * n + m] = src[next++];
        }
    }
}
