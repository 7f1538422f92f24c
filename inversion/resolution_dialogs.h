// The model-resolution settings command and its dialog.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Inversion_Model;

// Dialog procedure of MR1CalDiaBox: radios 1931/1932 set model_resolution,
// 1933/1934 point_spread; Cancel puts both back.
intptr_t MRCalDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);

// Command 1930: opens MR1CalDiaBox on the model record; returns 1930.
int Set_Model_Resolution(Inversion_Model* model, Window_Handle window);
