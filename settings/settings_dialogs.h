// The settings commands of the main menu and their modal dialogs.
//
// Every command handler stores its id in *program_state, copies the main
// window's image into the off-screen bitmap (401 and 5680 do not), makes its
// data-set refusals ("You need to read in a data file!", "This option is not
// applicable\nto borehole data sets!") and opens its dialog on the main
// records (Inversion_Model_1, Survey_Data_1, System_Info). The busy refusal
// of the commands that have one is the dispatcher's (app/dispatch.h).
// Handlers whose id the dispatcher stores return it; 5680 returns the
// dialog's result; the others return 0.
//
// The dialog procedures follow one pattern (settings/dialog_engine.h): radio
// buttons and check boxes write their field at once, typed numbers are stored
// only on OK, converted from decimal text (a text that is not a number counts
// as 0) and clamped, and Cancel writes back the fields the dialog saved when
// it opened. Fields in percent, mV/V or metres are shown so and stored as
// fractions, V/V or unit electrode spacings.
#pragma once

#include <cstdint>

#include "platform/window.h"

struct Inversion_Model;
struct Survey_Data;

// ---- Command handlers (the menu id in brackets) -----------------------------
int Change_Inversion_Parameters(int* program_state, Window_Handle window);   // 401
int Select_Robust_Inversion(int* program_state, Window_Handle window);       // 402
int Limit_Resistivity_Range(int* program_state, Window_Handle window);       // 403
int Change_Model_Depth_Range(int* program_state, Window_Handle window);      // 404
int Reduce_Side_Blocks(int* program_state, Window_Handle window);            // 406
int Set_Batch_XYZ_Saving(int* program_state, Window_Handle window);          // 503
int Set_Forward_Modelling_Options(int* program_state, Window_Handle window);  // 504
int Modify_Layer_Depths(int* program_state, Window_Handle window);           // 860
int Set_IP_Perturbation_Settings(int* program_state, Window_Handle window);  // 1330
int Set_IP_Smoothness_Constraint(int* program_state, Window_Handle window);  // 1337
int Set_IP_Damping_Factor(int* program_state, Window_Handle window);         // 1470
int Set_IP_Cutoff_Value(int* program_state, Window_Handle window);           // 1475
int Set_Log_Apparent_Resistivity(int* program_state, Window_Handle window);  // 1580
int Set_Optimisation_Method(int* program_state, Window_Handle window);       // 1650
int Set_Reference_Model(int* program_state, Window_Handle window);           // 1860
int Choose_Model_Depth_Method(int* program_state, Window_Handle window);     // 1871
int Set_Resort_Electrodes(int* program_state, Window_Handle window);         // 1880
int Set_Model_Optimisation(int* program_state, Window_Handle window);        // 1890
int Set_Time_Lapse_Settings(int* program_state, Window_Handle window);       // 1900
int Set_Model_Resolution(int* program_state, Window_Handle window);          // 1930
int Set_Flatness_Filter_Ratio(int* program_state, Window_Handle window);     // 2050
int Set_Data_Cutoff_Factor(int* program_state, Window_Handle window);        // 2070
int Set_Resort_Data_Points(int* program_state, Window_Handle window);        // 2220
int Set_Damping_Depth_Increase(int* program_state, Window_Handle window);     // 2760
int Set_IP_Model_Range(int* program_state, Window_Handle window);            // 3160
int Set_IP_Transform(int* program_state, Window_Handle window);              // 3170
int Set_Diagonal_Filter(int* program_state, Window_Handle window);           // 5190
int Set_Long_Electrode_Settings(int* program_state, Window_Handle window);   // 5202
int Set_Approximate_IP(int* program_state, Window_Handle window);            // 5220
int Set_Point_Electrode_Settings(int* program_state, Window_Handle window);  // 5230
int Set_IP_Calculation_Method(int* program_state, Window_Handle window);     // 5250
int Set_L_Curve(int* program_state, Window_Handle window);                   // 5300
int Set_Jacobian_Options(int* program_state, Window_Handle window);          // 5320
int Set_Topography_Estimation(int* program_state, Window_Handle window);     // 5330
int Set_Save_Sorted_Data(int* program_state, Window_Handle window);          // 5410
int Set_Topography_Refinement(int* program_state, Window_Handle window);     // 5430
int Set_Variable_Electrodes(int* program_state, Window_Handle window);       // 5450
int Set_Combined_Inversion(int* program_state, Window_Handle window);        // 5580
int Set_Sensitivity_Damping(int* program_state, Window_Handle window);       // 5590
int Set_Positivity_Constraint(int* program_state, Window_Handle window);     // 5610
int Set_Data_Error_Estimation(int* program_state, Window_Handle window);     // 5680
int Set_Pole_Pole_Reset(int* program_state, Window_Handle window);           // 6110
int Set_Electrode_Switching(int* program_state, Window_Handle window);       // 11560
// Change buffer drive (220): a folder in place of a drive letter. Returns 1
// when the buffer folder changed (the caller then asks for the data again).
int Change_Buffer_Drive(int* program_state, Window_Handle window);
// Trace program execution (1240).
int Show_Trace_Dialog(int* program_state, Window_Handle window);

// ---- Dialogs opened during a read or a run -----------------------------------
// "Add additional iterations": the number of iterations to add (0 stops);
// also the new default extra iterations of model.
int Ask_Iterations_Dialog(Inversion_Model* model, Window_Handle window);
// "Enter New Convergence Limit": convergence_limit of model after the dialog.
void Ask_Convergence_Limit_Dialog(Inversion_Model* model, Window_Handle window);
// Installs the two above as the run's convergence-check dialogs.
void Install_Run_Dialogs();
// "Save data file after removing negative values" with negative_calc_count
// of survey; its result (1 OK, 0 Cancel), the choice in survey->trim_mode.
int Ask_Save_Trimmed_Data(Survey_Data* survey, Window_Handle window);

// The dialog itself: count shown, the choice in *mode; 1 OK, 0 Cancel.
intptr_t Open_Save_Trim_Dialog(Window_Handle window, int count, uint32_t* mode);

// ---- Dialog procedures --------------------------------------------------------
intptr_t ChangeParaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t VhfDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t DiagonalFilterXYZExtDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t DampVertDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t DataConstrainDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t ReduceSide2DiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t RangeDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t InvCombinedDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t InvRefModelADiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t DampSensDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t LCurveDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t ScaledepthDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t DlyDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t DepthmethodDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t IPInvDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t IPNormDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t IPDampDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t IPCutOffDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t IPApproxDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t Complex_IP_App_Values_DiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t IPTransDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t IPRangeDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t OhminvADiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t CGDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t InexactOptDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t JacobPairDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t TimeLapseDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t PositivityConstraintDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t MRCalDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t OptSortDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t SortElecDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t AutoSwitchDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t IterDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t RmsDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t ForwardModelDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t LongElecDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t ShiftPointElecDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t BufferDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t GcutDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t CheckGFDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t OhmInvDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t SaveTrimDataDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t SaveSortedDataDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t BatchXYZDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t AutoResetPPDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t TypeEstimateTopoDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t Refine_Topo_GridDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t EstimateDataErrorsDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t VariableElectrodesDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);
intptr_t TraceDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t lparam);

// Diagonal-filter helpers of the filter dialog.
void Normalise_Diagonal_Filter_Flags(Inversion_Model* model);
int Diagonal_Filter_Code(const Inversion_Model* model);
// Keeps the sensitivity damping within 1.5 .. 10 (increase), 0.25 .. 5
// (rate) and 0.1 .. 0.6 (cut-off).
void Check_Sensitivity_Damping_Limits(Inversion_Model* model);
