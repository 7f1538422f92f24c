// Shared between the files of the Qt back end.
#pragma once

#include <QFont>

#include "platform/backend.h"

void Fill_Qt_Draw_Entries(Platform_Backend* backend);

// The Qt font that draws with a font description (as Text_Out does).
QFont Qt_Font_Of(const Draw_Object* font);
