/*
 * Converts a resistivity to the reference temperature by looking up the temperature at its depth
 * in the profile of its series.
 */
#include "dataset/temperature.h"

#include <cstdint>

#include "shell/survey_data.h"

float Temperature_Corrected_Resistivity(const Survey_Data* s, float depth, float resistivity,
                                        int series)
{
    const int count = s->temperature_count;
    if (count < 1)
        return resistivity;
    // Profiles lie end to end, count entries each: with 5 depths, series 3 starts at entry 10.
    const int64_t first = (series < 2 || s->ntime < 2) ? 0 : (int64_t)(series - 1) * count;
    const float* d = s->temperature_depth + first;
    const float* v = s->temperature_value + first;
    float t = 0.0f;
    if (depth <= d[0]) {
        t = v[0];
    } else if (depth > d[count - 1]) {
        t = v[count - 1];
    } else {
        for (int k = 0; k + 1 < count; ++k) {
            if (depth >= d[k] && depth <= d[k + 1]) {
                const float span = d[k + 1] - d[k];
                // Values 10 and 14 at depths 2 and 4 give 11 at 2.5; the span test prevents
                // division by zero.
                t = span > 0.0f ? v[k] + (v[k + 1] - v[k]) * (depth - d[k]) / span : v[k];
                break;
            }
        }
    }
    const float a = s->temperature_coefficient;
    return resistivity * (1.0f + a * (t - 25.0f)) / (1.0f + a * (s->reference_temperature - 25.0f));
}
