// The volume-of-investigation commands: two unattended inversions of the
// loaded data set with reference models of two factors times the reference
// resistivity, whose results files the Display Window compares.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window_types.h"

struct Graphics_Settings_Record;
struct Inversion_Model;
struct Survey_Data;
struct System_Info_Record;

// The five files of the calculation beside the data file: ".ivp" (the
// settings after the dialog), "_1.ivp", "_2.ivp" (each pass's settings) and
// "_VOI1.INV", "_VOI2.INV" (the results).
struct Voi_File_Names {
    std::string settings, settings_1, settings_2, results_1, results_2;
};
Voi_File_Names Voi_Names(const char* data_file);

// Dialog procedure of DoiCalDiaBox (the model record is set by the caller).
intptr_t DoiCalDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
// Opens DoiCalDiaBox on the model; 1 when it ended with OK.
int Open_Voi_Dialog(Inversion_Model* model, const Survey_Data* survey, int max_layers, Window_Handle window);

// Command 1916: the dialog alone; returns 1916.
int Set_VOI_Parameters(Inversion_Model* model, const Survey_Data* survey, int max_layers, Window_Handle window);

// Command 1931: the dialog and the two runs; sets *program_state to 1931.
// Returns the number of passes that completed (0 to 2).
int Calculate_VOI(int* program_state, System_Info_Record* system, Graphics_Settings_Record* gs,
                  Survey_Data* survey, Inversion_Model* model, Window_Handle window);
