// Shared between the files of the Qt back end.
#pragma once

#include "platform/backend.h"

void Fill_Qt_Draw_Entries(Platform_Backend* backend);
