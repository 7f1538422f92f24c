// The resistivity Jacobian by data values: one row per datum, from the node
// potentials of a forward model, written in data order to the row file and
// then re-sorted to model order (jacobian/jacobian_files.h).
//
// Node potentials (potentials_nodes.bin): raw float32, n = nx ny nz values
// per solved source electrode, node_offsets[e] the value index of electrode
// e's vector (e 0-based), source_count vectors in all. Finite differences
// number the nodes x fastest, finite elements level fastest
// (jacobian/sensitivity_kernel.h).
//
// For datum i with first and second source A, B and first and second
// receiver M, N (the current electrodes C1, C2 and potential electrodes P1, P2,
// or the other way round by reciprocity) the source field is u = phi_A -
// phi_B and the receiver field w = phi_M - phi_N; which electrodes a datum has
// follows the superposition of the forward model: 2 electrodes C1 P1, 3
// electrodes C1 P1 P2, 4 electrodes all four (array code 12: C1 P1 only);
// with far electrodes on the mesh the far current electrode stands in for the
// missing C2 and the far potential electrode for the missing P2.
//
// Potentials are held in memory when the option allows and the whole file
// fits in the largest block (memory mode), otherwise read per datum from the
// file (file mode; source vectors only when the source changes).
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Survey_Data;
struct Inversion_Model;
struct System_Info_Record;
struct Run_Report;

struct Jacobian_Data_Request {
    Survey_Data* survey = nullptr;        // boreholes, long and point electrodes, re-sort option
    Inversion_Model* model = nullptr;     // side-block mode, potentials-in-memory option, data order
    const System_Info_Record* si = nullptr;  // largest allocatable block

    const float* errors = nullptr;        // data errors (error_type >= 1)
    const float* geofac = nullptr;        // potential / apparent resistivity
    const float* weights = nullptr;       // misfit multiplier of resistance data
    const float* calc = nullptr;          // calculated data of the model
    const float* resistivity = nullptr;   // model blocks, ohm m
    float scale = 1.0f;                   // resistance scale
    int ohminv = 0;
    int error_type = 0;

    int ndata = 0;
    int m = 0;                            // model blocks
    int array_code = 0;
    const int32_t* E = nullptr;           // electrodes per datum
    const int32_t *A = nullptr, *M = nullptr, *B = nullptr, *N = nullptr;  // 0-based electrodes
    float source_repeat_ratio = 0;        // fraction of data sharing the sources of the one before

    const int64_t* node_offsets = nullptr;
    int source_count = 0;                 // electrode vectors in the node-potential file
    // Far electrodes solved on the mesh (remote 1): value indexes of the far
    // current and far potential electrodes' node vectors, which follow the
    // electrode vectors. A datum with fewer than 4 electrodes takes the far
    // current electrode as its second source; one with 2 electrodes takes
    // the far potential electrode as its second receiver too.
    int remote = 0;
    int64_t remote_offsets[2] = {-1, -1};

    int ncx = 0, ncy = 0, ncz = 0;        // mesh cells (ncz over every level)
    int d = 2;                            // mesh intervals per unit spacing
    const float *wx = nullptr, *wy = nullptr, *wz = nullptr;  // cell widths (finite differences)
    const int32_t *xn1 = nullptr, *xn2 = nullptr, *yn1 = nullptr, *yn2 = nullptr,
                  *zn1 = nullptr, *zn2 = nullptr;            // block bounds, 1-based nodes
    const int32_t* mask = nullptr;        // per mesh cell, 0 fixed conductivity (null: none)

    const char* nodes_path = nullptr;     // potentials_nodes.bin
    // Both ways of each pair (singularity-free sources): the node file holds
    // u + w of every electrode and this file u - w at the same offsets (u the
    // potentials of the electrode's source, w those of its unit current).
    // Each row is then the derivative of the mean of both ways,
    //   ((u + w)_P' k (u + w)_C - (u - w)_P' k (u - w)_C) / 4,
    // formed in one pass over the cells. Null: one set of vectors.
    const char* minus_nodes_path = nullptr;
    const char* coefficient_path = nullptr;  // jacobfx.tmp (finite elements)
    const char* row_path = nullptr;       // grrowt (data order)
    const char* jacobian_path = nullptr;  // model-order target of the re-sort
    int time_series_index = 0;            // "T%d" in the progress text when above 0
    Window_Handle window = nullptr;
    Run_Report* report = nullptr;         // takes the messages, for the run to show
};

// Finite differences. 0; 1 after a report; or the result of Resort_Jacobian.
int grad3dfrw_elec(const Jacobian_Data_Request* request);
// Finite elements (element coefficients from coefficient_path). As above.
int FEM_Jacobian_Data(const Jacobian_Data_Request* request);

// The same Jacobian by electrode pairs (the fast-Jacobian option): one
// unnormalised row per distinct unordered pair {x, y} of a source and a
// receiver electrode that the data use, the sensitivity of G(x, y), the
// potential at y of a unit current at x (by reciprocity that of G(y, x)),
// then every datum's row as the signed sum of its pair rows
// (G(A,M) - G(A,N) - G(B,M) + G(B,N)) times its normalising factor. Dense
// surveys have far fewer pairs than data. Surveys whose data use far
// electrodes on the mesh take the data method. Results as above.
int FDF_Jacobian_Pairs(const Jacobian_Data_Request* request);
int FEM_Jacobian_Pairs(const Jacobian_Data_Request* request);

// The data rows of request from the pair rows of list in request->row_path
// (list->count rows of m float32 values, pair order), rewritten there in data
// order. All pair rows are held at once. 0, or 1 after a report (memory,
// short read, write, a datum whose pair is not in the list).
struct Electrode_Pair_List;
int Reconstruct_Jacobian(const Jacobian_Data_Request* request, const Electrode_Pair_List* list);

// ---- Node potentials of one datum (shared with the complex drivers) --------

// Which electrodes a datum with E electrodes of array code array_code has in
// its superposition besides C1 and P1 (array code 12: C1 P1 only).
inline bool Datum_Has_Second_Source(int array_code, int E)
{
    return E == 4 && array_code != 12;
}
inline bool Datum_Has_Second_Receiver(int array_code, int E)
{
    return E >= 3 && !(E == 4 && array_code == 12);
}

// Where the potentials of the current datum's electrodes are.
struct Potential_State {
    int memory = 0;           // 1: the whole node-potential file is in buffer
    int fd = -1;              // file mode: the open node-potential file
    int64_t n = 0;            // nodes
    int64_t file_values = 0;  // values of the file (source_count n)
    float* buffer = nullptr;
    int64_t held_a = -1, held_b = -1;  // file mode: offsets of the vectors in the C1 and C2 slots
    float* source = nullptr;
    float* receiver = nullptr;
    // Node vectors of the far current and far potential electrodes (null
    // when no datum uses them).
    const float* far_current = nullptr;
    const float* far_potential = nullptr;
};

// File mode: vectors of n values in the potential buffer, the four role
// slots C1, C2, P1, P2 (the receivers of a group of four are read through
// the P1 and P2 slots in turn, each formed into the receiver field at once).
constexpr int Potential_Slots_File_Mode = 4;

// The source field (st->source) and receiver field (st->receiver; four
// values per node under code 4) of datum i of request r, from the buffer in
// memory mode or read from st->fd in file mode. 0; 1 when an electrode has
// no potentials in the file or a read came short.
int Read_Data_Electrode_Potentials(const Jacobian_Data_Request* r, Potential_State* st, int i,
                                   int hit);

// Memory mode: the whole node-potential file r->nodes_path (source_count
// vectors of st->n values) into st->buffer. 0, or 1 after a report (missing
// or short file).
int Read_All_Potentials(const Jacobian_Data_Request* r, Potential_State* st, int fem);

// The node vectors of the far electrodes that the data of r use: the far
// current electrode's when a datum has fewer than 4 electrodes, the far
// potential electrode's when one has 2, read from r->nodes_path into *far
// (2 st->n + 1 floats, allocated here, released by the caller) and pointed
// at by st. 0 (also when no datum needs them); 1 after an allocation report;
// 2 when the file cannot be opened or a vector comes short, for the caller
// to report.
int Read_Far_Electrode_Vectors(const Jacobian_Data_Request* r, Potential_State* st, float** far);

// At most this many threads of a pass over the rows keep a product cache of
// their own (the others form every datum's products again, to the same
// values); below 0, as many as the memory bound on the threads leaves room
// for. The thread-independence tests set it to run threads without caches.
extern int Jacobian_Row_Cache_Limit;

// The hit code a datum is computed with: groups of four are not formed for
// surveys with long electrodes or fixed cells.
int Effective_Hit(const Survey_Data* survey, int fixed, int code);
