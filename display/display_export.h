// The Model Export commands of the Display Window (menu 111) and their
// option dialogs. The commands work on the display records after a results
// file was read (command 1110); the choices of their dialogs live in
// Export_Settings. While System_Info's Batch_XYZ_Active is 1 (a batch run)
// the Voxler and VTK commands open no dialog and name their files
// themselves: the results path with "_voxler.dat" or ".vtk".
#pragma once

#include <cstdint>
#include <string>

#include "platform/window_types.h"

struct Export_Settings_Record;
struct Inversion_Model;
struct Survey_Data;

// The name offered in the Save dialog: the results path with the extension
// of its last component replaced by ending, or "*" and the extension of
// ending when there is no path.
std::string Offered_Export_Name(const char* results_path, const char* ending);
// The Save dialog titled title on the offered name (filter: 0-based index of
// the dialog's filter list): 1 with the chosen path in *name, 0 when
// cancelled. The name buffer is as long as a path may be.
int Ask_Export_Name(Window_Handle window, const Survey_Data* survey, const char* ending, const char* title,
                    int filter, std::string* name);
// The ending of the Voxler model file: "_res_voxler" or "_log10_res_voxler",
// "_topo" with topography, then ".dat".
std::string Voxler_Model_Ending(const Export_Settings_Record* es);

// Commands 6120, 1049, 1043, 1041, 1040 and 1048 (id chooses), 1046, 1042, 6140. Each
// stores its id in *state, refuses without results, and writes through the
// export engine, which reports the outcome.
void Export_Model_Voxler(int* state, Survey_Data* survey, Inversion_Model* model, Export_Settings_Record* es,
                         Window_Handle window);
void Export_Model_VTK(int* state, Survey_Data* survey, Inversion_Model* model, Export_Settings_Record* es,
                      Window_Handle window);
void Export_Model_SD_Topography(int* state, Survey_Data* survey, Inversion_Model* model,
                                Export_Settings_Record* es, Window_Handle window);
void Export_Model_CTech(int* state, Survey_Data* survey, Inversion_Model* model, Export_Settings_Record* es,
                        Window_Handle window);
void Export_Model_XYZ_Command(int* state, int id, Survey_Data* survey, Inversion_Model* model,
                              Export_Settings_Record* es, Window_Handle window);
void Export_Model_RockWorks(int* state, Survey_Data* survey, Inversion_Model* model, Export_Settings_Record* es,
                            Window_Handle window);
void Export_Model_SD(int* state, Survey_Data* survey, Inversion_Model* model, Export_Settings_Record* es,
                     Window_Handle window);
void Export_Data_Voxler(int* state, Survey_Data* survey, Export_Settings_Record* es, Window_Handle window);

// The dialogs: Voxler1DiaBox, VTKDiaBox, SDTDiaBox, SDDiaBox, RWDiaBox, ChooseIterDiaBox and
// VoxlerDataDiaBox.
intptr_t Voxler1DiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
intptr_t VTKDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
intptr_t SDTDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
intptr_t SDDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
intptr_t RWDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
intptr_t ChooseIterDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
intptr_t VoxlerDataDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
