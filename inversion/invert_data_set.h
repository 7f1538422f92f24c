// The inversion driver: one complete smoothness-constrained Gauss-Newton
// inversion of the data set of a survey record with the model and settings of
// an inversion record.
//
// A run has four phases: set-up, the iterations, the final steps and the
// clean-up. It owns one Lsq3d record for its length; every path (completed,
// stopped by Next, stopped by an error, stopped by Quit) ends in the one
// clean-up, which puts back the settings the run changed, deletes the run's
// buffer files and releases every array of the run. Only a run that reached
// its final steps appends the closing sections to the results file; each
// ending tells the user how the run ended.
//
// Options that this build cannot run yet (IP data inverted with the complex
// resistivity model, time-lapse IP data, IP data with data compression, the
// L-curve or model resolution, moving electrodes, the L-curve and sensitivity
// damping of time-lapse data, among others) are refused at the start of the
// run with a message naming them; nothing else is changed then. IP data of
// one data set are inverted by the sequential method (inversion/ip_inversion.h)
// after the resistivity iterations.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Graphics_Settings_Record;
struct Results_File_Target;
struct Inversion_Model;
struct Lsq3d;
struct Survey_Data;
struct System_Info_Record;

// How a run ended.
enum Run_Outcome {
    RUN_NOT_STARTED = 0,   // refused before it began (an option, a check, the results file)
    RUN_COMPLETED = 1,     // the final steps and the closing sections were written
    RUN_FAILED = 2,        // ended by an error of a step (its message was shown)
    RUN_STOPPED = 3,       // ended by the user's Quit
};

// Seconds spent in the stages of the run so far (forward models without the
// Jacobian, Jacobian, normal equations and right-hand sides, least-squares
// solutions).
struct Run_Timing {
    double forward = 0;
    double jacobian = 0;
    double merge = 0;             // time-lapse: the series' Jacobians merged
    double normal_equations = 0;
    double solve = 0;
    double lcurve = 0;            // the L-curve steps
    double ip_refine = 0;         // complex IP: the whole IP step of every iteration (its
                                  // forward models and solves are also in the stages above)
    int forward_models = 0;       // forward models solved (of every series)
    int jacobians = 0;            // of them, those that also formed their Jacobian
    int ip_step_models = 0;       // complex IP: of the forward models, those of the IP step
    int ip_step_jacobians = 0;
};

// Points of a run at which an observer is called (tests and the benchmark).
enum Run_Stage {
    STAGE_STARTING_MODEL = 1,   // starting model, Jacobian and normal equations done
    STAGE_LEAST_SQUARES = 2,    // the least-squares step of iteration `iteration` done
    STAGE_ITERATION_SAVED = 3,  // iteration `iteration` appended to the results file
    STAGE_IP_LEAST_SQUARES = 4,   // sequential IP: the IP step of IP iteration `iteration` solved
    STAGE_IP_ITERATION_SAVED = 5, // sequential IP: IP iteration `iteration` appended
    STAGE_IP_REFINED = 6,         // complex IP: the IP step of iteration `iteration` ended
};
// The timing of the run in progress (the steps add to it).
extern Run_Timing Active_Run_Timing;

using Run_Stage_Observer = void (*)(int stage, int iteration, const Lsq3d* lsq,
                                    const Run_Timing* timing, void* context);
void Set_Run_Stage_Observer(Run_Stage_Observer observer, void* context);
// Calls the observer, if any (the steps of a run that report their stage).
void Notify_Run_Stage(int stage, int iteration, const Lsq3d* lsq);

// One inversion run (see above). data_file_name is shown to the user;
// unattended is 0 for a run from the menu and non-zero in batch and
// volume-of-investigation runs; results_file_name is the full path of the
// results file, which the run creates empty. Returns how the run ended.
int Invert_Data_Set(System_Info_Record* system, Graphics_Settings_Record* gs,
                    Inversion_Model* model, Survey_Data* survey, const char* data_file_name,
                    int unattended, const char* results_file_name, Window_Handle window);

// One inversion run of a data set with borehole electrodes: the same driver
// with the borehole steps (inversion/borehole_steps.h). The borehole model
// layers (setmodelbor) have been laid out; the arguments and the result are
// those of Invert_Data_Set.
int deconbor(System_Info_Record* system, Graphics_Settings_Record* gs, Inversion_Model* model, Survey_Data* survey,
             const char* data_file_name, int unattended, const char* results_file_name, Window_Handle window);

// The stop message of a run ended by Quit.
void Report_Inversion_Stopped(System_Info_Record* system, int unattended, Window_Handle window);

// The information lines at the top of the window.
void Show_Inversion_Info(System_Info_Record* system, Inversion_Model* model,
                         const Survey_Data* survey, const char* data_file_name,
                         Window_Handle window);

// time_block_hessian := 1 when ntime > 1, icg < 1 and the block option is on.
void Set_Time_Lapse_Block_Flag(Inversion_Model* model, int ntime);

// ---- The driver's phases and helpers (this file and inversion/run_end.cpp) --

// The settings that a run changes in the shared records and puts back in its
// clean-up, taken before the first change.
struct Run_Settings_Copy {
    uint32_t data_compression_choice = 0;
    float damping_depth_factor = 0;
    float dampip = 0;
    uint32_t use_complex_model = 0;
    float elec_damping[3] = {0, 0, 0};
    float elec_damping_run = 0;
    int32_t electrodes_move = 0;
    int32_t shift_rhs_smoothing = 0;
    int32_t num_data = 0;
    double data_scale = 0;
    float geofac_scale = 1.0f;
    int32_t num_data_total = 0;
    int32_t jacobian_in_data_order = 0;
    uint32_t model_resolution = 0;
    // A run whose Jacobian does not fit in memory switches to the incomplete
    // method with truncated rows for itself only.
    int32_t memory_fallback = 0;
    int32_t icg = 0;
    uint32_t compression_type = 0;
};
void Take_Run_Settings(Run_Settings_Copy* copy, const Inversion_Model* model, const Survey_Data* survey);
void Put_Back_Run_Settings(const Run_Settings_Copy* copy, Inversion_Model* model, Survey_Data* survey);
// The forward model's own files, which the run's buffer-file table does not name.
void Delete_Forward_Files(Inversion_Model* model);
// How the run ended, told to the user (nothing after a Quit, whose message
// has been shown): the completion box, or that an error stopped the run; the
// temporary message in unattended runs.
void End_Message(System_Info_Record* system, const Inversion_Model* model, int outcome, int unattended,
                 Window_Handle window);
// Puts the run's results file in place of the one the user named (once; later
// calls do nothing). 0, or 1 after telling the user why it failed.
int Put_Results_In_Place(System_Info_Record* system, Results_File_Target* results, int unattended,
                         Window_Handle window);

// The final steps after the iterations (inversion/run_end.cpp): the
// sequential IP stage (IP data, ip_method 1, no complex model), the
// temperature-corrected data file, the closing sections and the results file
// put in place. RUN_COMPLETED; RUN_STOPPED after the user's Quit in the IP
// stage (its blocks are kept; the caller reports the stop); RUN_FAILED after
// a reported error.
int Finish_Run(System_Info_Record* system, Graphics_Settings_Record* gs, Inversion_Model* model,
               Survey_Data* survey, Lsq3d* lsq, Results_File_Target* results, const char* data_file_name,
               int unattended, Window_Handle window);

// What End_Run is given of the ending run.
struct Run_End_Request {
    Lsq3d* lsq = nullptr;                   // the run's arrays, released
    Results_File_Target* results = nullptr; // dropped unless put in place
    const Run_Settings_Copy* saved = nullptr;  // the settings put back
    int outcome = RUN_NOT_STARTED;          // as the run stands at its end
    bool results_begun = false;             // the results file exists
    bool free_filters = false;              // the run made the filter arrays
};

// The clean-up that every path of a run reaches: the pending results file
// dropped unless it was put in place, the settings put back, the user told
// how the run ended, the buffer and forward-model files deleted, the run's
// arrays (and the filter arrays when the run made them) released and the
// status windows hidden. A run that began its results file and ended before
// an outcome counts as failed. Returns the outcome.
int End_Run(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey, const Run_End_Request* request,
            int unattended, Window_Handle window);
