// The forward model of a data set with borehole electrodes: the borehole
// mesh (forward/mesh_borehole.h), the conductivities of the model, one
// factorisation of the mesh matrix with the unit-current solves of the
// shared electrode loop, the calculated apparent resistivities (or
// resistances) from the packed electrode potentials, the misfits, and on
// request the Jacobian through the shared Jacobian steps.
//
// Every electrode is a source in a finite-element model; in a
// finite-difference model every electrode that some datum uses. The
// electrode potentials come back from v_file.tmp as the packed table of the
// electrode loop (forward/forward_model.h): one run per source, the
// finite-difference run of electrode i holding the electrodes j < i, the
// finite-element run the electrodes j > i, followed by the remote block.
//
// Work files in the buffer folder, removed on every way out: v_file.tmp,
// jacobfz.tmp (element coefficients of the finite-element Jacobian) and the
// solver's tempfile.bin.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Survey_Data;
struct Inversion_Model;
struct System_Info_Record;

// One borehole forward model of the data first .. first + ndata - 1 (a time
// series of a time-lapse data set, or the whole data set with first 0):
// datum first + i has the electrodes and geometric factor of datum i.
struct Bore_Forward_Request {
    System_Info_Record* si = nullptr;
    Survey_Data* survey = nullptr;
    Inversion_Model* model = nullptr;
    const float* weights = nullptr;      // data weights of resistance data (indexed from 0 = first)
    const float* data_errors = nullptr;  // error estimate of every datum (indexed from first)
    int dataconstr = 0;                  // misfit: 0 root mean square, else mean absolute value
    const char* jacobian_path = nullptr; // the Jacobian file (Jacobian wanted)
    int jacobian_wanted = 0;
    float* model_res = nullptr;          // resistivity of every model cell (clamped in place)
    const float* obs = nullptr;          // observed values (indexed from first)
    float* calc = nullptr;               // out: calculated values (indexed from first)
    float* residual = nullptr;           // out: misfit per datum (indexed from first)
    float rms = 0;                       // out: misfit value
    float data_cutoff = 0.05f;           // robust cut-off of the Jacobian compression
    int first = 0;
    int ndata = 0;
    int series = 0;                      // series number in the status texts ("T%d"); 0 none
    Window_Handle window = nullptr;
};

// The forward model of a data set without time series. 0 success; 1 a step
// failed and was reported (a calculated apparent resistivity of 0 or less
// among them); otherwise the status of the solve or the Jacobian.
int Calresishbor_res(Bore_Forward_Request* request);
// The forward model of one time series: as Calresishbor_res without the
// negative-value check.
int Calresishbor(Bore_Forward_Request* request);

// Potential at electrode j for a unit current at electrode i (1-based) from
// the packed table (fem 1: runs of the higher-numbered electrodes, 0: of the
// lower-numbered ones) and the start of every electrode's run.
float Packed_Potential(int fem, int i, int j, const int64_t* start, const float* table);

// The potential difference of datum d (electrodes of datum d, 0-based) by
// superposition from the packed table, and with remote 1 the remote block
// (potentials at every electrode for unit current at the far current and at
// the far potential electrode, then the far potential electrode's potential
// for unit current at the far current electrode).
float Bore_Datum_Potential(const Survey_Data* survey, int fem, int remote, int nelec, const int64_t* start,
                           const float* table, const float* remote_block, int d);
