// The complex (IP) Jacobian: the resistivity and IP sensitivities of every
// datum of a complex forward model.
//
// A cell of resistivity rho and IP value K has the complex conductivity
// sigma* = 1 / (rho (1 + iK)). From the real and imaginary node potentials
// of the complex forward model (potentials_nodes.bin, potentials_nodes_i.bin,
// one offset for both) the row drivers form, for every datum, the derivative
// of its complex potential difference V* = Vr + i Vi with respect to the
// complex conductivity of every model block: a real row Gr and an imaginary
// row Gi of m values. The kernels are the resistivity kernels' cell products
// applied to the real and imaginary source fields:
//     G = -c sum over the block's cells of w*' k u*,
// c = 0.25 for finite differences (the quarter share of the stencil), 1 for
// finite elements, u* and w* the complex source and receiver fields.
//
// Two methods: by data values (one pass per datum, rows in data order) and by
// electrode pairs (one pass per distinct pair {x, y} of a source and a
// receiver electrode, then every datum's rows are the signed sum S(A, M) -
// S(A, N) - S(B, M) + S(B, N) of its pair rows). The pair method needs
// potentials without far electrodes: with far electrodes the data method is
// used.
//
// The rows become four blocks (Complex_Block_Inputs) by the chain rule:
//   RR = d(fitted resistivity datum) / d ln rho_j,   RI = .. / d (IP parameter)_j,
//   IR = d(apparent IP) / d ln rho_j,                 II = .. / d (IP parameter)_j,
// the apparent IP being Vi / Vr. They are written in the layout the run asks
// (Complex_Layout): joint (complex_ip_model 1): gradarra_cmplx.bin with 2n
// rows of 2m values (row i: RR then RI; row n + i: IR then II), or, for icg
// 0, its transpose (2m rows of 2n values); IP data in the resistivity
// inversion (apparent_ip_in_res 1): grrowt with the RR rows then the IR rows
// (2n rows) and grrowtip with the II rows; otherwise grrowt (RR) and grrowtip
// (II). For icg 0 the last two are re-sorted into gradmatrix.bin and
// gradmatrix.bpp (model order). Either the rows go first to grrowt and
// grrowt_i and Calculate_Complex_Jacobian converts them (direct_ip_jacobian
// 0), or the drivers hand every row-buffer load to
// Modify_Jacobian_cmplx_in_place (1); the output files are the same.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Survey_Data;
struct Inversion_Model;
struct System_Info_Record;
struct Run_Report;

// ---- Blocks --------------------------------------------------------------

// Everything the block formulas read: per model cell rho and K; per datum
// the data factor F (potential difference to apparent resistivity, or the
// resistance scale for resistance data), the calculated apparent
// resistivity R of the mesh potentials, the residual weight A (resistance
// and apparent resistivity data), the resistivity and IP data errors W and
// Wp, and the potential differences Vr, Vi.
struct Complex_Block_Inputs {
    int ohminv = 0;          // 0 ln rho_a, 1 weighted resistance, 2 weighted apparent resistivity
    // 1: the apparent values come from the amplitude a = |V| (rho_a = |F| a,
    // IP = Vi / a); the rows then take the change of a, (Vr dVr + Vi dVi) /
    // a, in place of dVr and a in place of Vr.
    int amplitude = 0;
    int error_type = 0;      // >= 1: RR and RI divided by W
    int ip_error_type = 0;   // >= 1: IR and II divided by Wp
    float ip_scale = 1.0f;   // derivative scale of the apparent IP
    int transform = 0;       // IP parameter: 0 K, 1 sqrt K, 2 ln K, 3 range bound
    float lower = 0.0f, upper = 0.82f;  // limits of the range-bound transform
    const float* rho = nullptr;
    const float* K = nullptr;
    const float* F = nullptr;
    const float* R = nullptr;
    const float* A = nullptr;
    const float* W = nullptr;
    const float* Wp = nullptr;
    const float* Vr = nullptr;
    const float* Vi = nullptr;
};

// dK / d(IP parameter) at K for the transform of in (1 for type 0 and
// unknown types; type 1: 2 sqrt K, 2 K when K <= 0; type 2: K; type 3:
// (upper - lower) sin(2 asin r), r = sqrt(q) (q itself when q <= 0),
// q = (K - lower) / (upper - lower)).
float IP_Transform_Factor(const Complex_Block_Inputs* in, float K);

// One row (m cells) of a block for datum i from its derivative rows Gr, Gi.
// A zero divisor (calculated resistivity, data error, Vr) gives a row of
// zeros.
void Jacobian_Res_wrt_Res(const Complex_Block_Inputs* in, int64_t i, int64_t m, const float* Gr,
                          const float* Gi, float* out);
void Jacobian_Res_wrt_IP(const Complex_Block_Inputs* in, int64_t i, int64_t m, const float* Gr,
                         const float* Gi, float* out);
void Jacobian_IP_wrt_Res(const Complex_Block_Inputs* in, int64_t i, int64_t m, const float* Gr,
                         const float* Gi, float* out);
void Jacobian_IP_wrt_IP(const Complex_Block_Inputs* in, int64_t i, int64_t m, const float* Gr,
                        const float* Gi, float* out);

// ---- Layouts -------------------------------------------------------------

enum { COMPLEX_LAYOUT_JOINT = 0, COMPLEX_LAYOUT_IP_IN_RES = 1, COMPLEX_LAYOUT_SEPARATE = 2 };

// The conversion of one Jacobian, fed with consecutive row loads from datum
// 0 to n - 1. Files of model->buffer_file_names; the state between loads.
struct Complex_Layout {
    Inversion_Model* model = nullptr;
    const Complex_Block_Inputs* in = nullptr;
    int64_t n = 0, m = 0;
    int layout = COMPLEX_LAYOUT_SEPARATE;
    int model_order = 0;          // 1 (icg 0): model-order output files
    int fd_first = -1;            // gradarra2.bin: joint blocks, or the RR rows
    int fd_ir = -1;               // gradarra4.bin: the IR rows
    int fd_ip = -1;               // grrowtip: the II rows
    int64_t converted = 0;        // rows written so far
    float sum_res = 0, sum_ip = 0;
    float* work = nullptr;        // one block's rows of a load
    int64_t work_rows = 0;
    int started = 0;
    Window_Handle window = nullptr;
    Run_Report* report = nullptr;         // takes the messages, for the run to show
};

// The layout the settings of model ask for.
int Complex_Layout_Of(const Inversion_Model* model);

// Phase -1 starts the Jacobian (creates the output files), 0 converts a
// load, 1 converts the last load (count may be 0) and completes the files
// (complex_jacobian_saved, the means, the re-sorts). count rows of Gr and Gi
// (m values each) of data start .. start + count - 1; capacity the rows a
// load holds at most. 0, or 1 after a message in the report; on failure the partial output
// files are removed and the state released. The caller calls
// Complex_Layout_Release on every exit.
int Modify_Jacobian_cmplx_in_place(Complex_Layout* st, int phase, int64_t capacity, int64_t count,
                                   int64_t start, const float* Gr, const float* Gi);
void Complex_Layout_Release(Complex_Layout* st);

// The conversion of the derivative row files row_path (real, grrowt) and
// row_i_path (imaginary, grrowt_i) of n data into the layout of the run;
// both files are removed. 0, or 1 after a message in the report (a missing or short row
// file, a failed write, no memory).
int Calculate_Complex_Jacobian(Inversion_Model* model, const Complex_Block_Inputs* in, int64_t n,
                               int64_t m, const char* row_path, const char* row_i_path,
                               Run_Report* report);

// ---- Rows ----------------------------------------------------------------

struct Complex_Jacobian_Request {
    Survey_Data* survey = nullptr;        // re-sort option, long electrodes
    Inversion_Model* model = nullptr;     // side-block mode, potentials option, file slots
    const System_Info_Record* si = nullptr;  // memory budget
    int fem = 0;
    int pairs = 0;                        // 1: by electrode pairs (fast_jacobian)
    int direct = 0;                       // 1: Modify_Jacobian_cmplx_in_place per load

    int ndata = 0;
    int m = 0;
    int array_code = 0;
    const int32_t* E = nullptr;
    const int32_t *A = nullptr, *M = nullptr, *B = nullptr, *N = nullptr;  // 0-based electrodes
    float source_repeat_ratio = 0;

    const int64_t* node_offsets = nullptr;
    int source_count = 0;
    int remote = 0;                       // far electrodes on the mesh
    int64_t remote_offsets[2] = {-1, -1};

    int ncx = 0, ncy = 0, ncz = 0;
    int d = 2;
    const float *wx = nullptr, *wy = nullptr, *wz = nullptr;
    const int32_t *xn1 = nullptr, *xn2 = nullptr, *yn1 = nullptr, *yn2 = nullptr,
                  *zn1 = nullptr, *zn2 = nullptr;
    const int32_t* mask = nullptr;

    const char* nodes_path = nullptr;     // potentials_nodes.bin
    const char* nodes_i_path = nullptr;   // potentials_nodes_i.bin
    const char* coefficient_path = nullptr;  // jacobfx.tmp
    const char* row_path = nullptr;       // grrowt
    const char* row_i_path = nullptr;     // grrowt_i
    const Complex_Block_Inputs* blocks = nullptr;  // for the in-place conversion
    int time_series_index = 0;
    Window_Handle window = nullptr;
    Run_Report* report = nullptr;         // takes the messages, for the run to show
};

// By data values (FDF_Complex_Jacobian_Data, FEM_Complex_Jacobian_Data): the
// rows of every datum into row_path and row_i_path, or converted load by
// load when direct is 1. The data that share a source are summed together
// (up to eight receivers a pass over the source's products), whole rows on
// as many threads as the data keep busy; every row is that of its datum
// computed alone, on any thread count. The node-potential files are removed after a
// completed loop. 0, or 1 after a message in the report.
int FDF_Complex_Jacobian_Data(const Complex_Jacobian_Request* request);
int FEM_Complex_Jacobian_Data(const Complex_Jacobian_Request* request);
// By electrode pairs, then the rows of the data (files or in place).
int FDF_Complex_Jacobian_Pair(const Complex_Jacobian_Request* request);
int FEM_Complex_Jacobian_Pair(const Complex_Jacobian_Request* request);

// The distinct unordered electrode pairs of the data's source-receiver
// combinations (A-M; A-N with 3 or more electrodes; B-M, B-N with 4), first
// electrode the smaller, sorted; per electrode e, first[e] and count[e] of
// its rows as first electrode. The arrays are allocated here (Free_Array).
struct Electrode_Pair_List {
    int64_t count = 0;
    int32_t* a = nullptr;       // first electrode of each pair row
    int32_t* b = nullptr;       // second electrode
    int64_t* first = nullptr;   // per electrode
    int32_t* rows = nullptr;    // per electrode
    int32_t electrodes = 0;
};
int Build_Electrode_Pair_List(int ndata, const int32_t* E, const int32_t* A, const int32_t* M,
                              const int32_t* B, const int32_t* N, Electrode_Pair_List* list);
void Release_Electrode_Pair_List(Electrode_Pair_List* list);
// Row of the pair {x, y} in the list, or -1.
int64_t Find_Pair_Row(const Electrode_Pair_List* list, int32_t x, int32_t y);
// Adds sign x the stored pair row {x, y} (m values of rows) to row. 0, or
// 1 when the list has no such pair.
int Add_Pair_Sensitivity_Row(const Electrode_Pair_List* list, const float* rows, int64_t m,
                             int32_t x, int32_t y, float sign, float* row);
int Add_Pair_Sensitivity_Row_Complex(const Electrode_Pair_List* list, const float* rows_re,
                                     const float* rows_im, int64_t m, int32_t x, int32_t y,
                                     float sign, float* row_re, float* row_im);

// The data rows from the pair rows in row_path and row_i_path (pair order):
// rewritten in data order, or converted in place (st not null). 0, or 1
// after a message in the report (the pair files are then removed: no file is left that
// looks like data rows).
int Reconstruct_Complex_Jacobian_Files(const Complex_Jacobian_Request* request,
                                       const Electrode_Pair_List* list);
int Reconstruct_Complex_Jacobian_In_Place(const Complex_Jacobian_Request* request,
                                          const Electrode_Pair_List* list, Complex_Layout* st);

// ---- Extraction (after a joint Jacobian) ----------------------------------

// The resistivity block of gradarra_cmplx.bin (n data, m cells of one
// series) into grrowt (data order; with IP data in the resistivity inversion
// also the IP data's rows) or, for icg 0, into gradmatrix.bin (model order);
// *mean = the mean absolute value of RR. Nothing to do (0, *mean =
// model->mean_abs_jacobian_res) after a separate layout; with series > 1,
// *mean = 0. In one piece when the run's memory budget holds it, else in
// chunks. 0, or 1 after a message in the report.
int Read_Save_Complex_Jacobian(const System_Info_Record* si, Inversion_Model* model, int series,
                               int64_t n, int64_t m, float* mean, Run_Report* report);

// The IP block (II) of source (2N x 2M) into grrowtip (data order), or for
// icg 0 into gradmatrix.bpp (model order); *mean its mean absolute value.
// series > 1: source is copied over grrowtip. 0, or 1 after a message in the report.
int Derive_IP_Jacobian(const System_Info_Record* si, Inversion_Model* model, int series, int64_t N,
                       int64_t M, const char* source, float* mean, Run_Report* report);
