// The record of a sequential IP inversion, which the surface run
// (inversion/ip_inversion.cpp) and the borehole run (inversion/ip_bore.cpp)
// share: the run's records, the counts, the data whose IP takes part and the
// work arrays of the stage. A stage builds one, fills what its method uses
// and releases its arrays on every path.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Graphics_Settings_Record;
struct Inversion_Model;
struct Lsq3d;
struct Survey_Data;
struct System_Info_Record;

// Buffer files of the IP Jacobian and its normal equations.
constexpr int IP_Row_File_Slot = 2;         // grrowtip: IP Jacobian rows, data order
constexpr int IP_Matrix_File_Slot = 18;     // gradmatrix.bpp: IP Jacobian, model order
constexpr int IP_Hessian_File_Slot = 19;    // hessarra.bpp: J'WJ of the IP Jacobian

// Cutoff of the robust IP data constraint.
constexpr float IP_Data_Cutoff = 0.3f;
// The IP iteration limit that the "add iterations" answer cannot pass.
constexpr int IP_Iteration_Ceiling = 30;
// Forward-model result of a stop by the user inside the forward model.
constexpr int Forward_Stopped_By_User = 113;

// How the stage, or one of its iterations, ends.
enum { STAGE_GO_ON = 0, STAGE_END = 1, STAGE_FAILED = 2, STAGE_STOPPED = 3 };

struct IP_Stage {
    System_Info_Record* system = nullptr;
    Graphics_Settings_Record* gs = nullptr;
    Inversion_Model* model = nullptr;
    Survey_Data* survey = nullptr;
    Lsq3d* lsq = nullptr;
    int unattended = 0;
    const char* path = nullptr;  // the results file; null while a time series is inverted alone
    Window_Handle window = nullptr;

    int64_t n = 0;             // data
    int64_t cells = 0;         // model cells
    int64_t params = 0;        // parameters of the IP step
    int64_t used = 0;          // data whose IP takes part
    char* use = nullptr;       // per datum: 1 when its IP takes part
    float* work = nullptr;     // n: scratch of the misfits
    float* forward_misfit = nullptr;  // n: resistivity residuals of the IP forward models
    int blocks = 0;            // IP blocks written
    int result = 0;            // result of the failing step

    // The surface run.
    float* start_ip_model = nullptr;  // cells: the IP model the stage began with
    float* start_ipm = nullptr;       // n: its calculated IP
    float* true_rt = nullptr;  // approximate method: the run's resistivity model, while
                               // lsq->rt holds the homogeneous one
    const float* block_rt = nullptr;    // the run's resistivity model, for the results file
    float true_rms = 0;        // misfit of the run's resistivity model
    float true_rmslog = 0;
    const float* true_calc = nullptr;  // its calculated apparent resistivities
    bool approximate = false;
    bool response_current = false;  // ip_app_res is the response of lsq->ip_model
    int history_first = 0;     // history element of IP iteration 1 (1-based)

    // The borehole run: its line search on the predicted misfit, and the IP
    // models of a series of time-lapse data.
    float* ipm_prev = nullptr;  // n: calculated IP before the step
    float* r0 = nullptr;        // n: residuals before and after the step, J x step
    float* r1 = nullptr;
    float* d = nullptr;
    float* ls_model = nullptr;  // cells: the model before the line-search step
    float* ls_param = nullptr;
    float* ls_ipm = nullptr;    // n
    // Room for the IP model (cells) and the calculated IP (n) of each of
    // history_size iterations, in place of the results blocks.
    float* history_model = nullptr;
    float* history_ipm = nullptr;
    int history_size = 0;
};

// No boxes or questions: unattended runs and silent runs.
bool IP_Stage_Quiet(const IP_Stage* st);

// The stage of a run's whole data set: its records, the results file path,
// and its data, cells and parameters (nparams, or the cells without it).
void Begin_IP_Stage(IP_Stage* st, System_Info_Record* system, Graphics_Settings_Record* gs, Inversion_Model* model,
                    Survey_Data* survey, Lsq3d* lsq, int unattended, const char* path, Window_Handle window);
// The vector the IP step works on: the IP model itself (ip_transform 0) or
// its transformed parameters.
float* IP_Stage_Model_Vector(const IP_Stage* st);
// The IP misfit of the stage's data in use (IP_Misfit_Of_Data_In_Use, in
// the norm of lsq->ip_dataconstr) from the calculated apparent resistivities
// of the resistivity and IP models; the calculated IP goes to ipm and the
// residuals to lsq->ip_residual.
float IP_Stage_Misfit(const IP_Stage* st, float* ipm);
// The right-hand side of the IP step's equations (lsq->rhs) from the IP
// Jacobian and residuals of the stage, its report shown. 0 or the code of
// the failure, reported.
int IP_Stage_Rhs(IP_Stage* st);
