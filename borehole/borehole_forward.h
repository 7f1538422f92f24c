// The forward model of a borehole run: every time series of the data set,
// the range check of the calculated values with its listing, and the entry
// of the IP steps.
//
// Check listing (chkres2.txt and its kin, text): the header line
// " No.  xc1   yc1   xp1   yp1  rm", then one line per datum i (0-based):
// "%5d %8.2f %8.2f %8.2f %8.2f %8.3f %8.3f" with i, the x and y of C1 and P1
// (model units) and the observed and calculated values, followed by "****"
// when the calculated value is 1e-6 or less or 1e8 or more.
#pragma once

#include <cstddef>

#include "platform/window_types.h"

struct Survey_Data;
struct Inversion_Model;
struct System_Info_Record;
struct Lsq3d;

// One forward model of lsq->rt (one block of nparams per time series) into
// lsq->calc_app_res, lsq->residuals and lsq->rms (the misfit of all series),
// with the Jacobian into buffer-file slot 11 when lsq->save_jacobian is 1
// (with several series the merged Jacobian of all series, built through the
// time-lapse Jacobian file of slot 24).
// Series are modelled in order; the first failing one ends the call with
// its status. 0 success; 1 the calculated values failed the range check
// (resistivity data: listing chkres2.txt in the buffer folder); otherwise
// the status of the forward model (reported).
int Bore_Forward_Model_Call(System_Info_Record* si, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                            Window_Handle window);

// The range check of n calculated values: 0 in range (or skip non-zero);
// 1 after writing the listing to path (and, unless silent, showing the
// check's text, which goes to text as well).
int checkresis(const Survey_Data* survey, const char* path, char* text, size_t text_size, int silent, int skip,
               const float* calc, int n, Window_Handle window);
