// Scale factors of the electrode shifts of the electrode-position inversion.
#pragma once

struct Survey_Data;

// Sets elec_scale_x, elec_scale_y and elec_scale_z: 1 each when the file gave
// no ranges of electrode movement (elec_shift_type not 1); otherwise, for each
// direction that may move (elec_move_x, _y, _z), the mean width of the shift
// bounds over the grid electrode records (model units), or 1 when that mean is
// below 1 (or is no number).
void Set_Electrode_Shift_Scales(Survey_Data* survey);
