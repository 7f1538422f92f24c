// The resistivity forward model of a data set: the potentials of unit current
// sources on the finite-difference or finite-element mesh, the calculated
// apparent resistivities by superposition, the misfits and the RMS misfit,
// the checks of the calculated values, and the memory check before a run.
//
// Order of one forward model (Forward_Model_Resistivity):
//   1. the mesh (setmesh / Set_Forward_Mesh, forward/mesh.h) and the mesh
//      cells of every model cell (Set_Model_Cell_Node_Ranges);
//   2. the mesh-cell conductivities (Set_Mesh_Conductivity);
//   3. one factorisation of the mesh matrix and solves for blocks of unit
//      current sources (Forward_Model_FDF_MKL_ll or Forward_Model_FEM_M_ll,
//      whose electrode loops write v_file.tmp and, when a Jacobian is wanted,
//      potentials_nodes.bin);
//   4. the electrode potential matrix from v_file.tmp (Sort_Potentials), the
//      calculated data (Calculate_Apparent_Resistivities), the misfits and
//      the RMS (Calculate_Data_Misfits);
//   5. the range check of the calculated values (Check_App_Res_Range);
//   6. when asked, the Jacobian (Forward_Model_Jacobian_Steps).
//
// Electrode numbering: electrodes 1 .. nelec are the grid electrodes (x
// fastest), then the borehole, long and point electrodes; with far (remote)
// electrodes on the mesh two more slots follow, the far current electrode
// (nelec + 1) and the far potential electrode (nelec + 2).
//
// Units: positions are in unit electrode spacings (model units); a solve
// gives the potential of a unit current in a model whose resistivities are in
// ohm m, so that apparent resistivity = potential / (1/k) with 1/k the
// reciprocal geometric factor in model units (Survey_Data::geofac).
//
// v_file.tmp (little-endian float32, no header): one run per solved electrode
// k in ascending order (finite differences: the potentials at electrodes
// 1 .. k - 1; finite elements: at electrodes k + 1 .. nelec), then the remote
// block of 2 nelec + 1 values: the potentials at electrodes 1 .. nelec for a
// unit current at the far current electrode, the same for the far potential
// electrode, and the potential at the far current electrode for a unit current
// at the far potential electrode (all 0 without far electrodes).
// potentials_nodes.bin (little-endian float32, no header, written only when a
// Jacobian is wanted): one vector of n node potentials per solved electrode in
// ascending order, then, with far electrodes, the vectors of the far current
// and far potential electrodes; node_offsets[k - 1] is the value index of
// electrode k's vector.
#pragma once

#include <cstdint>

#include "forward/forward_mesh.h"
#include "forward/sparse_solver.h"
#include "platform/window_types.h"

struct Survey_Data;
struct Inversion_Model;
struct System_Info_Record;
struct Sparse_Solver_Data;
struct Run_Report;

constexpr int FORWARD_PATH_SIZE = 1024;

// Valid range of a calculated apparent resistivity (ohm m): above the lower
// value, up to and including the upper.
constexpr float APP_RES_VALID_MIN = 1e-6f;
constexpr float APP_RES_VALID_MAX = 1e7f;
// Model resistivities are kept within this range before they become
// conductivities.
constexpr float MODEL_RES_CLAMP_MIN = 1.1e-4f;
constexpr float MODEL_RES_CLAMP_MAX = 9e5f;

// Results of the drivers besides 0 (success) and 1 (a step failed and was
// reported).
enum {
    FORWARD_ERROR_FILE_SIZE = 32,     // node potentials beyond the buffer drive's file-size limit
    FORWARD_ERROR_JACOBIAN_SIZE = 34, // Jacobian beyond that limit
};

// The electrode sources a new record takes (Forward_Model_Data::source_mode):
// 2, the layered references, the runs' sources; benches set another to
// measure it.
extern int32_t Default_Source_Mode;

// The state of the forward model of one inversion record, kept between the
// forward models of a run (the Jacobian routines read it after the solve).
// Allocated by the first forward model (Inversion_Model::forward_data) and
// released by Release_Forward_Model_Data.
struct Forward_Model_Data {
    Forward_Mesh mesh;

    // Mesh cells of every model cell: first and end node line (exclusive) in
    // x and y, first and end node level in z, 1-based, levels counted over
    // all levels of the mesh. Model cells x fastest, then y, then layer.
    int64_t model_cells = 0;
    int64_t cell_capacity = 0;
    int32_t* cell_ix1 = nullptr;
    int32_t* cell_ix2 = nullptr;
    int32_t* cell_iy1 = nullptr;
    int32_t* cell_iy2 = nullptr;
    int32_t* cell_iz1 = nullptr;
    int32_t* cell_iz2 = nullptr;

    // Conductivity (S/m in model units) of every mesh cell, x fastest, then
    // y, then level; room for every node.
    float* sigma = nullptr;
    int64_t sigma_capacity = 0;
    // During a complex solve: the imaginary parts of the cells'
    // conductivities (sigma the real parts); nullptr otherwise.
    const float* sigma_im = nullptr;

    // Per electrode (nelec + 2 entries): source flag (1 solved as a source),
    // where its run begins in v_file.tmp, where its node vector begins in
    // potentials_nodes.bin (entries nelec and nelec + 1: the far electrodes).
    int32_t electrode_capacity = 0;
    int32_t* electrode_use = nullptr;
    int64_t* potential_offsets = nullptr;
    int64_t* node_offsets = nullptr;
    int32_t nelec = 0;
    int32_t source_count = 0;          // electrodes solved as sources
    int64_t potential_count = 0;       // values a reader takes from v_file.tmp
    int64_t remote_block_start = 0;    // first value of the remote block in v_file.tmp

    // 1: far electrodes on the mesh take part (the data set has them and the
    // mesh placed the far current electrode); set by every forward model and
    // kept with its potential files, whose remote block and far-electrode
    // node vectors the Jacobian reads.
    int32_t remote_electrodes = 0;
    int32_t sort_listed = 0;           // read only the runs of listed electrodes
    int32_t time_series_index = 0;     // series shown as "T%d" in the status texts (0 none)
    int32_t fem = 0;                   // 1: the last forward model used finite elements
    int32_t data_removed = 0;          // 1: the last range check removed data
    int32_t misfit_risen = 0;          // 1: the last RMS was above the one before
    // 1 while the forward models of an iteration's trial models run (the
    // line search and its shorter steps): calculated values out of range
    // neither stop the run nor are removed here; the step that asked for the
    // model judges them and shortens itself (Check_App_Res_Range).
    int32_t trial_model = 0;
    int32_t mesh_error = 0;            // 1: the last mesh had crossing node levels
    float jacobian_time = 0;           // seconds of the last Jacobian
    // Seconds of the stages of the last forward model: mesh and
    // conductivities; assembly, factorisation and electrode solves; calculated
    // data and checks.
    double stage_seconds[3] = {0, 0, 0};
    // CPU seconds (all threads, user + system) of the same stages and of the
    // last Jacobian.
    double stage_cpu_seconds[3] = {0, 0, 0};
    double jacobian_cpu_seconds = 0;

    // Discretisation correction of every datum (Update_Datum_Corrections):
    // the ratio of the analytic to the numerical potential of a homogeneous
    // half-space on this mesh, 1 where no analytic value applies. Kept with
    // the key of the mesh and data it was made for, so that it is made once
    // per mesh.
    float* datum_correction = nullptr;
    // The data near a null (indices, null_data_count of them) and the
    // potential added to each: their terms nearly cancel, so that the mesh's
    // error of the sum exceeds the sum and no ratio applies (their factor is
    // 1). The addition is the reference's error, analytic less mesh
    // potential, times the resistivity of the ground the inversion starts
    // from (Rod_Reference_Resistivity).
    int32_t* null_data = nullptr;
    float* null_addition = nullptr;
    int64_t null_data_count = 0;
    int64_t correction_capacity = 0;
    int64_t correction_count = 0;      // data the factors were made for
    uint64_t correction_key = 0;       // 0: none made
    int32_t correction_active = 0;     // 1: some factor differs from 1
    int32_t correction_made_active = 0;  // correction_active of the factors held under correction_key
    double correction_seconds = 0;     // seconds of the last reference solve (0 when reused)
    // 1: the reference potentials of the present factors were the model's
    // own, scaled (a model that is the reference ground up to a scale).
    int32_t correction_from_model = 0;
    // Between the two calls of Update_Datum_Corrections around such a
    // model's solve: the scale of its potentials to the reference's (0: none).
    double correction_scale = 0;

    // Electrode sources: 0 a unit current at the electrode's nodes (the
    // calculated data then take the discretisation correction below); 1 the
    // singularity-free sources of forward/source_field.h, solved for every
    // electrode and kept as the mean of both ways of each pair, without the
    // correction; 2 the same with the layered ground under each surface
    // electrode as its reference (forward/source_layered.h), whose Jacobian
    // carries the term of the cells under each electrode
    // (jacobian/contact_jacobian.h). Set before the forward model; the runs
    // take 2 (Default_Source_Mode), 0 where the other sources do not apply
    // (Forward_Model_Resistivity). The complex (IP) model takes its own
    // (complex_source_mode).
    int32_t source_mode = Default_Source_Mode;
    // The complex (IP) model's source: 0 the unit source and its correction,
    // 2 the complex layered references (forward/source_layered_cmplx.h),
    // with a Jacobian their paired node files and the terms of the sources
    // (jacobian/complex_source_terms.h); the cases the layered references do
    // not cover take the unit source (forward_complex.cpp). The runs take 0:
    // next to a strong lateral contrast at an electrode (a contact of 10:1
    // or 20:1 under it or one spacing beside it) the singularity-free
    // sources, real and complex alike, are 8-19 % off (3.7-8.1 % at 4 nodes
    // per spacing; a current on the contact more on finer scaled meshes).
    // Each solves K u = K_ref g: the unit current's part K^-1 1 is
    // within 1-3 % there, and the rest, K^-1 (K_ref g - 1), the reference's
    // discretisation charges around the electrode carried by the model's
    // matrix, holds the error, which neither the geometric nor the
    // arithmetic mean of the cells for the reference's layers removes
    // (tests/forward: DISABLED_SourceOnAVerticalContactAgainstImages). Over
    // a conductive chargeable body the IP of a datum that nearly cancels
    // follows that error (an IP of 0.33 over a body of 0.2).
    // Every model of a run must take the same source, with or without a
    // Jacobian, or its misfits would compare data of two forward models.
    int32_t complex_source_mode = 0;
    // 1: the last solve (source_mode 1 or 2, a Jacobian wanted) wrote the node
    // vectors u + w to potentials_nodes.bin and the vectors u - w at the same
    // offsets to minus_nodes_path (u: the potentials of the electrode's
    // source, w: of its unit current). Two files, so that the Jacobian's
    // steps can hold the u + w vectors and read the u - w vectors as they
    // need them.
    int32_t paired_node_files = 0;
    char minus_nodes_path[FORWARD_PATH_SIZE] = "";

    char v_file_path[FORWARD_PATH_SIZE] = "";
    char jacobfx_path[FORWARD_PATH_SIZE] = "";
    char nodes_path[FORWARD_PATH_SIZE] = "";
    // The imaginary parts of a complex (IP) forward model: v_file_i.tmp and
    // potentials_nodes_i.bin, laid out as their real twins.
    char v_file_i_path[FORWARD_PATH_SIZE] = "";
    char nodes_i_path[FORWARD_PATH_SIZE] = "";
    double forward_seconds = 0;        // the last complex forward model, steady clock

    // The solver's analysis of the mesh matrix, kept for the next forward
    // model on the same mesh.
    Sparse_Kept_Analysis kept_analysis;
};

// Keeps a record's source mode for the rest of a scope: the mode it had is
// put back at the scope's end, whatever the scope set.
struct Source_Mode_Scope {
    Forward_Model_Data* fd;
    int32_t mode;
    explicit Source_Mode_Scope(Forward_Model_Data* f) : fd(f), mode(f->source_mode) {}
    ~Source_Mode_Scope() { fd->source_mode = mode; }
};

// The record of model (allocated on first use; null and reported when the
// memory is not there).
Forward_Model_Data* Get_Forward_Model_Data(Inversion_Model* model);
// The report the forward model and its Jacobian steps of model fill in
// (Inversion_Model::forward_report), which the caller shows once the call
// has returned (Show_Run_Report).
Run_Report* Forward_Model_Report(Inversion_Model* model);
// Releases the record and its arrays; safe when none is held.
void Release_Forward_Model_Data(Inversion_Model* model);
// Removes the u - w twins (".minus") that the singularity-free sources
// write beside both parts' node files (their names follow the node files').
void Delete_Node_File_Twins(const Forward_Model_Data* fd);
// Makes the arrays of fd hold a mesh of lx x ly x levels nodes, cells model
// cells and nelec electrodes. 0, or 1 after the memory's message in report.
int Size_Forward_Model_Data(Forward_Model_Data* fd, int lx, int ly, int levels, int64_t cells, int nelec,
                            Run_Report* report);

// ---- Dispatch and driver ----------------------------------------------------

// What one forward model of a data set is asked: the model, the data with
// their weights and errors, where the calculated values, misfits and RMS go,
// and whether the Jacobian follows. Filled by the caller and read by
// Forward_Model_And_Jacobian, Forward_Model_Resistivity,
// Forward_Model_Time_Lapse, Forward_Model_Select and Forward_Model_Complex
// (forward/forward_complex.h); the drivers write only through its output
// pointers. Per-datum arrays of the complex path hold the resistivity part
// first and the IP part from entry ndata_all = max(num_data_total, ndata).
struct Forward_Model_Request {
    // 1 once coord_topo.bin of the damped topography model has been written
    // (null: written after every forward model).
    int* corner_flag = nullptr;
    const float* weights = nullptr;        // multiply (obs - calc) for resistance data
    int misfit_norm = 0;                   // the run's dataconstr: 0 sqrt(mean r^2), otherwise mean |r|
    const char* jacobian_path = nullptr;   // the resistivity Jacobian file (not read by the complex path)
    int jacobian_flag = 0;                 // non-zero: the Jacobian too
    // Resistivities, clamped in place; the complex path reads the IP values
    // from entry ntime x model_cells on.
    float* model_res = nullptr;
    float* calc = nullptr;                 // out: calculated apparent resistivities (resistances when ohminv is 1)
    const float* obs = nullptr;            // measured values
    const float* data_errors = nullptr;    // the run's error estimate of every datum
    // The first ndata data are modelled (not read by Forward_Model_Time_Lapse
    // and Forward_Model_Select, which take the count of the series).
    int ndata = 0;
    // In: the previous RMS (the resistivity path sets fd->misfit_risen from
    // it); out: the new one, the combined misfit on the complex path.
    float* rms = nullptr;
    float* misfit = nullptr;               // out: misfits r
    float eps = 0;                         // robust cut-off of the resistivity Jacobian
    // The complex (IP) path only, besides res_rms.
    const float* obs_ip = nullptr;         // measured IP values (null: survey->ip_value)
    // Out (when not null), from Forward_Model_And_Jacobian and
    // Forward_Model_Complex: the resistivity misfit (the resistivity path
    // copies the RMS).
    float* res_rms = nullptr;
    float* ip_rms = nullptr;               // out (when not null): the IP misfit
    const char* series_present = nullptr;  // data present in their series (null: survey->data_valid)
    Window_Handle window = nullptr;
};

// One forward model, and when jacobian_flag is non-zero the Jacobian, of a
// whole data set. IP data (ip_type above 0) in complex mode
// (use_complex_model) go to Forward_Model_Complex (forward/forward_complex.h:
// rms receives the combined misfit, res_rms the resistivity misfit, ip_rms
// the IP misfit, series_present are the data present in their series);
// everything else to Forward_Model_Resistivity, after which res_rms (when not
// null) receives the RMS. Any non-zero result sets Next_Step_Flag.
int Forward_Model_And_Jacobian(System_Info_Record* si, Survey_Data* survey, Inversion_Model* model,
                               const Forward_Model_Request* request);

// The resistivity forward model of one data set (see the order above).
// weights multiply (obs - calc) for resistance data; misfit_norm 0 gives the
// RMS as sqrt(mean r^2), otherwise mean |r|. *rms is the previous RMS on entry
// and the new one on return. model_res is clamped in place. The complex
// fields of the request are not read. Returns 0, 1 (a step failed and was
// reported) or the error number of a solve.
int Forward_Model_Resistivity(System_Info_Record* si, Survey_Data* survey, Inversion_Model* model,
                              const Forward_Model_Request* request);

// The resistivity forward model (and, when asked, the Jacobian) of series s
// (from 0) of a time-lapse data set: the driver above on the series' data
// (series_data_count[s] of them from series_first[s]) and on model_res, the
// model of the series. weights, calc, obs, data_errors and misfit are the
// arrays of the whole data set: the series' part is read and written, the
// other series' values are left as they are. The solves show the series as
// "T%d"; a range stop offers the trimmed data file of all series. Results as
// Forward_Model_Resistivity.
int Forward_Model_Time_Lapse(System_Info_Record* si, Survey_Data* survey, Inversion_Model* model, int s,
                             const Forward_Model_Request* request);

// The forward model of series s of a time-lapse data set whose models lie
// series after series in model_res (nmodel_blocks values each): the
// resistivity path above, or (IP data in complex mode) the complex path on
// the series' view (its IP values and present flags; the request's complex
// fields are not read). Any failure sets Next_Step_Flag.
int Forward_Model_Select(System_Info_Record* si, Survey_Data* survey, Inversion_Model* model, int s,
                         const Forward_Model_Request* request);

// A copy of the record whose per-datum arrays begin at the first datum of
// series s (the data-present flags only in the full layout, else none), so
// that the one-data-set routines see the series as a data set. 1 when the
// data set has no such series. End_Series_View takes back into survey what
// the routines changed in the view's record, keeping survey's arrays.
int Make_Series_View(const Survey_Data* survey, int s, Survey_Data* view);
void End_Series_View(Survey_Data* survey, const Survey_Data* view);

// Room in the buffer folder for the node potentials the Jacobian reads
// (bytes_per_node: 4 real, 8 complex): 0, or 1 after the box, filled into
// report, whose text is format with the gigabytes needed and available.
int Node_Potential_Space_Check(System_Info_Record* si, const Forward_Model_Data* fd, int64_t nodes,
                               double bytes_per_node, const char* format, Run_Report* report);

// The steps before the conductivities that the resistivity and complex
// drivers share: the refusal of borehole data, the water levels of an
// underwater survey, the electrode numbering, the buffer-file names, the
// sizes of fd, the source electrodes (fd->electrode_use), the mesh (a
// node-order reversal sets fd->mesh_error and stops), the far electrodes,
// the model cells on the mesh and their volumes. *model_cells receives the
// model-cell count. 0, or 1 after a message.
int Forward_Model_Mesh_Steps(System_Info_Record* si, Survey_Data* survey, Inversion_Model* model,
                             Forward_Model_Data* fd, int ndata, int64_t* model_cells);

// ---- Cell conductivities ----------------------------------------------------

// The mesh cells of every model cell of an ngridx x ngridy grid with nlevels
// layers (see Forward_Model_Data) on the mesh of fd: K = nodes_per_spacing
// mesh intervals per grid interval, x_first / y_first = ixfirst / jyfirst the
// node line of the first grid line, W = water_levels the levels above the
// ground, lx x ly node lines and Mesh_Level_Count levels; S the vertical
// subdivision option. The first cell of a row starts at the mesh edge and the
// last ends at it, also when it is the first; layer 1 spans 2, 3 or 4 levels
// (S = 0 or 1, 2, 3), later layers 1 to 4 and the last layer reaches the mesh
// bottom, also when it is the first.
// Returns the number of model cells.
int64_t Set_Model_Cell_Node_Ranges(Forward_Model_Data* fd, int ngridx, int ngridy, int nlevels, int S);

// Clamps the model_cells resistivities into MODEL_RES_CLAMP_MIN ..
// MODEL_RES_CLAMP_MAX (a NaN becomes the upper limit), then writes 1/rho into
// every mesh cell of each model cell, then the fixed conductivity into every
// inactive cell (mesh.mesh_cell_active 0). Always 0.
int Set_Mesh_Conductivity(Forward_Model_Data* fd, int64_t model_cells, float* model_res,
                          float* sigma);

// The fixed conductivity into every inactive mesh cell (mesh_cell_active 0,
// laid out over all levels of the mesh).
void Apply_Fixed_Cell_Conductivity(const Forward_Model_Data* fd, float* sigma);

// Water layer of an underwater survey: the (lx - 1)(ly - 1)(lz - 1) ground
// cells at the start of sigma move down by water_levels levels; the levels
// above take 1 / value (value: the water resistivity). Where land rises above
// the water (land_present 1) the top land_levels levels are air (1e-6), and
// so are the water levels of a cell column with fewer than two wet corner
// columns (wet_column, one flag per node column, x fastest); two or three
// wet corners keep water in the lowest water level only. Always 0.
int Set_Shift_Conductivity(float value, int land_present, const uint8_t* wet_column,
                           int land_levels, int water_levels, float* sigma, int lx, int ly, int lz);

// ---- Solves and electrode loops -------------------------------------------

// The finite-difference (Forward_Model_FDF_MKL_ll) and finite-element
// (Forward_Model_FEM_M_ll) solve of the mesh of fd with the conductivities
// fd->sigma: assembly, compaction through tempfile.bin in folder, one
// analysis and factorisation, and the electrode loop. *want_jacobian non-zero
// writes potentials_nodes.bin (and, finite elements, the element coefficients
// to fd->jacobfx_path; when they cannot be written *want_jacobian becomes 0).
// 0, or 1 after a message.
int Forward_Model_FDF_MKL_ll(Inversion_Model* model, Forward_Model_Data* fd, const char* folder,
                             int want_jacobian, Window_Handle window);
int Forward_Model_FEM_M_ll(Inversion_Model* model, Forward_Model_Data* fd, const char* folder,
                           int* want_jacobian, Window_Handle window);

// The solve phase of a factorised system: unit currents at every source
// electrode (fd->electrode_use) in blocks of right-hand sides, v_file.tmp and
// (want_jacobian) potentials_nodes.bin in the layouts above, with
// fd->potential_count, potential_offsets, node_offsets and
// remote_block_start. fem 0 writes the finite-difference runs (lower
// triangle), 1 the finite-element runs (upper triangle). With
// fd->remote_electrodes 1 the far current and far potential electrodes of the
// mesh (fd->mesh.remote_electrode_nodes, their current spread over 1, 2 or 4
// nodes) are solved last: the remote block and, with want_jacobian, their
// node vectors at node_offsets[nelec] and [nelec + 1] (zeros for an absent
// one). fd->potential_count covers the whole remote block. 0, or 1 after a
// message (memory, a solver error, a file that cannot be created or written).
int Electrode_Loop(Sparse_Solver_Data* s, Inversion_Model* model, Forward_Model_Data* fd,
                   int fem, int want_jacobian, Window_Handle window);

// 1 when the electrodes move with the model on a finite-element trapezoidal
// mesh (fem 1): their forward models take the unit source whatever the
// record's source_mode.
bool Electrodes_Move_With_Mesh(const Inversion_Model* model, const Survey_Data* survey, int fem);

// The message of an electrode-potential file that cannot be written (the
// buffer drive full); 1.
int Report_Write_Failure(const char* path, Run_Report* report);

// Fills the nelec x nelec electrode potential matrix (entry (C, P) at
// (C - 1) + nelec (P - 1): potential at P for a unit current at C) from the
// runs of v_file.tmp by reciprocity; fem selects the run layout. Runs of
// electrodes that were not solved leave their entries as they were.
void Sort_Potentials(int fem, int nelec, const int32_t* electrode_use,
                     const int64_t* potential_offsets, const float* values, float* matrix);

// ---- Calculated data ------------------------------------------------------

// The potential difference of datum i for unit currents, by superposition of
// the electrode potential matrix (and the remote block when remote is 1).
float Datum_Potential_Difference(const Survey_Data* survey, int remote, const float* matrix,
                                 const float* remote_block, int nelec, int i);
// The potential difference of each of the first ndata data from the
// electrode potential matrix (and the remote block when remote is 1).
void Calculate_Datum_Potentials(const Survey_Data* survey, int remote, const float* matrix,
                                const float* remote_block, int nelec, int ndata, float* v);

// The electrode potentials of v_file.tmp into the nelec x nelec matrix and
// the remote block (2 nelec + 1 values). 0, or 1 after a message in report.
int Read_Electrode_Potentials(Forward_Model_Data* fd, float* matrix, float* remote, Run_Report* report);

// Discretisation correction. Next to a point source the mesh potential is
// too large by several per cent at the closest electrode separations (two
// mesh intervals per spacing), the more so on the flat cells of the first
// layer with finite elements. Before the first forward model on a mesh the
// driver solves the same mesh for a homogeneous ground of 1 ohm m (with flat
// ground where the data set has topography) and keeps, per datum, the ratio
// of the analytic potential of a half-space (images for buried electrodes)
// to that numerical one; the calculated data are multiplied by it, and the
// Jacobian rows accordingly (tank walls are left out of the reference: the
// factor measures the mesh, not the ground; under water the reference fills
// water and rock alike and its electrodes lie buried below the flat top of
// the mesh). Far electrodes on the mesh enter the analytic value by their
// own terms (not under water). A long electrode enters as a vertical rod of
// uniform current density (Line_Point_Potential), and the reference keeps its
// rod cells, at the conductivity contrast the rod has in a ground of the
// data's mean apparent resistivity. Data without an analytic half-space
// value keep the factor 1: data with far electrodes under water and long
// electrodes under water. A datum of point electrodes whose terms (C1P1,
// C1P2, C2P1, C2P2) nearly cancel, so that the ratio of its sums is out of
// range or of the wrong sign (the mesh's error of the sum exceeds the sum),
// takes the reference's error (analytic less mesh potential) times the
// resistivity of the ground the inversion starts from as an addition
// instead: that ground is exact for it too, and the Jacobian row stays the
// mesh's. The factors are made again only
// when the mesh or the data change. 0, or the error of the reference solve
// (reported).
// The factor is exact for a homogeneous ground. The mesh's own error next to
// an electrode scales with the resistivity around it, not with the datum:
// over a resistive layer on conductive ground the closest separations keep
// several per cent (see the two-layer table of bench/forward_bench).
// A model whose every cell has one conductivity is the reference ground up
// to a scale when the reference is uniform as well (no tank walls, water,
// rods or finite-element relief set it apart): its own solve then serves as
// the reference, scaled, and no reference is solved. For that the caller
// passes own with sigma_set once fd->sigma holds the model's conductivities,
// and, when the call has left fd->correction_scale above 0, calls again with
// the model's electrode potentials in own after its solve (the factors are
// made then). own null: the reference is solved whenever the factors are
// made again.
struct Correction_Model {
    int sigma_set = 0;                // 1: fd->sigma holds the real conductivities of the model solved next
    const float* matrix = nullptr;    // after that solve: its electrode potentials
    const float* remote = nullptr;    // and remote block (Read_Electrode_Potentials)
};
int Update_Datum_Corrections(System_Info_Record* si, const Survey_Data* survey,
                             Inversion_Model* model, Forward_Model_Data* fd, int ndata,
                             const Correction_Model* own, Window_Handle window);
// Analytic potential at (px, py, pz) of a unit current at (cx, cy, cz) in a
// half-space of 1 ohm m whose surface is z = 0 (depths positive down).
double Half_Space_Potential(double cx, double cy, double cz, double px, double py, double pz);
// The same for a long electrode, a vertical rod from depth top to bottom that
// gives off its unit current uniformly along its length (the mean of the
// point potentials over the rod): at a point at horizontal distance d and
// depth pz, and at a second rod at horizontal distance d (the mean over that
// rod). A rod of zero length is a point at depth top; HUGE_VAL on the rod's
// own axis.
double Line_Point_Potential(double d, double top, double bottom, double pz);
double Line_Line_Potential(double d, double top1, double bottom1, double top2, double bottom2);

// The calculated value of datum i of the first ndata data from the electrode
// potential matrix (and the remote block when remote is 1): apparent
// resistivity V / (1/k), or V x geofac_scale when ohminv is 1.
void Calculate_Apparent_Resistivities(const Survey_Data* survey, int ohminv, int remote,
                                      const float* matrix, const float* remote_block, int nelec,
                                      int ndata, float* calc);

// Adds to the calculated values of the listed data (count indices) the
// potentials of added, as calc holds them (apparent resistivity, or
// resistance when ohminv is 1).
void Add_Datum_Potentials(const Survey_Data* survey, int ohminv, int64_t count, const int32_t* data,
                          const float* added, float* calc);

// Misfits r and the RMS of the first ndata data (see Forward_Model_Resistivity);
// returns the RMS.
float Calculate_Data_Misfits(const Survey_Data* survey, int ohminv, int misfit_norm,
                             const float* weights, const float* data_errors, const float* obs,
                             float* calc, float* misfit, int ndata);

// ---- Checks of the calculated values --------------------------------------

// The range check of the calculated apparent resistivities (not applied to
// resistance or linear data, ohminv non-zero): values outside 1e-6 < rho <=
// 1e7, or NaN, are removed from the inversion when remove_negative_calc is 1
// (use flag data_kept 0, calculated = observed; result 0), else the run is
// stopped after the messages and the offer of a trimmed data file (result 1).
// For a trial model of a step (fd->trial_model 1) without the automatic
// removal the values are left as they are and the result is 0: the step
// rejects the trial and shortens itself, and stops the run only when its
// shorter steps stay out of range.
// offer_trimmed false leaves the offer of the trimmed file to the caller.
// The messages go to the model's forward report.
int Check_App_Res_Range(System_Info_Record* si, Survey_Data* survey, Inversion_Model* model,
                        Forward_Model_Data* fd, int n, float* calc, const float* obs,
                        Window_Handle window, bool offer_trimmed = true);

// Offers to save the data set without the data whose entries of calc (the
// data of every series, series after series) are invalid as "<data file
// without extension>_trim_pos.dat"; keep flags of its own, the loaded data
// set (its valid flags too) is not changed. Nothing in unattended runs. The
// question goes through Ask_Forward_Question (which first shows what report
// holds), the other messages into report.
void Save_Postive_App_Res(System_Info_Record* si, Survey_Data* survey, const float* calc, int64_t count,
                          int unattended, Run_Report* report, Window_Handle window);

// The question a forward model must put while it runs (save a trimmed data
// set?), which the run installs at start-up (Install_Forward_Questions,
// inversion/run_report.h): it shows the messages report holds, in their
// order, then the box, and returns its answer. Not installed, nothing is
// asked and the answer is No.
using Forward_Question = int (*)(System_Info_Record* si, Run_Report* report, Window_Handle window,
                                 const char* text, const char* title, int style);
extern Forward_Question Installed_Forward_Question;
int Ask_Forward_Question(System_Info_Record* si, Run_Report* report, Window_Handle window, const char* text,
                         const char* title, int style);
// Milliseconds the range check waits after its status line (1500); tests set 0.
extern int Forward_Check_Wait_Ms;
// 1 when a calculated apparent resistivity lies outside the valid range or is
// not a number.
inline bool App_Res_Invalid(float v)
{
    return !(v > APP_RES_VALID_MIN && v <= APP_RES_VALID_MAX);
}
// The name of the trimmed data file for a data file name.
void Trimmed_Data_File_Name(const char* data_file, char* out, int size);
// IP value m (chargeability, V/V) of a datum of apparent resistivity rho in
// the IP quantity of the data file.
float IP_File_Value(const Survey_Data* s, float m, float rho);

// ---- Memory check ---------------------------------------------------------

// Assembles the sparsity pattern of the run's mesh (finite differences or
// finite elements, complex when ip_type is above 0 and use_complex_model is
// on), runs the solver's analysis on it and compares the solver's memory
// forecast with System_Info::Largest_Block_MiB. 0 go on; 1 not enough memory
// (the user has been told, or in an unattended run the temporary message was
// shown when messages are on), or the check itself failed (reported).
// *needed_mb (when not null) receives the forecast in MiB.
int Calculate_Forward_Model_Routine_Grid_Memory_Check(System_Info_Record* si,
                                                      Inversion_Model* model, int ip_type,
                                                      int unattended, Window_Handle window,
                                                      double* needed_mb = nullptr);
