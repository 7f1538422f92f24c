// Temperature correction of model resistivities.
#pragma once

struct Survey_Data;

// The resistivity at the reference temperature of a resistivity at the given
// depth (model units) in series `series` (from 1):
//   rho x (1 + a (T - 25)) / (1 + a (reference_temperature - 25)),
// a = temperature_coefficient, T the temperature of the series' profile at
// that depth (held at the first and last profile values beyond its ends,
// linear between). Single-series data sets and series 1 use the first
// profile. Without a temperature section (temperature_count 0) the
// resistivity is returned unchanged.
float Temperature_Corrected_Resistivity(const Survey_Data* survey, float depth, float resistivity,
                                        int series);
