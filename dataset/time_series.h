// Layouts of the per-datum arrays of a time-lapse data set.
//
// A time-lapse data set holds ntime series of the same num_data electrode
// configurations, but a datum may be missing in some series (data_valid, one
// byte per datum and series in the full layout, is 1 when it was measured).
// Full layout: series s occupies entries s num_data .. s num_data + num_data - 1.
// Compact layout: only the data present, series after series; series s starts
// at series_first[s] and holds series_data_count[s] entries, num_data_total in all.
#pragma once

struct Survey_Data;

// Counts the data present per series (series_data_count, series_first,
// num_data_present, kept also in the _saved copies) and sets complete_series 0.
// With compact 1 the per-entry arrays (data_nelec, c1_index .. p2_index, geofac,
// c1_x .. p2_z from datum_records, and app_res) are compacted in place to the
// data present; with compact 0 the full layout is written (num_data_total =
// ntime num_data) and, with two or more series, each missing value becomes the
// mean of the datum's values in the series where it is present.
void Index_Time_Series_Data(Survey_Data* survey, int compact);

// Writes the full layout of ntime x num_data values into dest from src: with
// compact set and complete_series not 1, src is in the compact layout and a
// datum missing in a series gets 0; otherwise src is copied block by block.
void Expand_Time_Series_Values(const Survey_Data* survey, int compact, float* dest,
                               const float* src);
