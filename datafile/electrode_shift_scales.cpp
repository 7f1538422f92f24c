/*
 * Derives one scale per direction by averaging shift widths over the electrode records, whose
 * bounds must therefore be filled in beforehand.
 */
#include "datafile/electrode_shift_scales.h"

#include <cstdint>

#include "shell/survey_data.h"

namespace {

// Mean of hi - lo over the grid electrode records; 1 when it is below 1.
double Mean_Shift_Width(const Survey_Data* s, double Electrode_Position_Record::*lo,
                        double Electrode_Position_Record::*hi)
{
    // Widened before multiplying so the product cannot overflow 32 bits; long and point electrode
    // records follow these and stay out of the mean.
    const int64_t G = static_cast<int64_t>(s->ngridx) * s->ngridy;
    if (G <= 0 || !s->elec_pos)
        return 1.0;
    double sum = 0;
    for (int64_t k = 0; k < G; ++k)
        sum += s->elec_pos[k].*hi - s->elec_pos[k].*lo;
    const double mean = sum / static_cast<double>(G);
    // A NaN mean fails this comparison and so gives 1; widths 0.5 and 2.5 give 1.5.
    return mean >= 1.0 ? mean : 1.0;
}

}  // namespace

void Set_Electrode_Shift_Scales(Survey_Data* s)
{
    // Reset first, so a direction that may not move keeps 1 rather than an earlier call's scale.
    s->elec_scale_x = s->elec_scale_y = s->elec_scale_z = 1.0;
    if (s->elec_shift_type != 1)
        return;
    using R = Electrode_Position_Record;
    if (s->elec_move_x)
        s->elec_scale_x = Mean_Shift_Width(s, &R::x_shift_min, &R::x_shift_max);
    if (s->elec_move_y)
        s->elec_scale_y = Mean_Shift_Width(s, &R::y_shift_min, &R::y_shift_max);
    if (s->elec_move_z)
        s->elec_scale_z = Mean_Shift_Width(s, &R::z_shift_min, &R::z_shift_max);
}
