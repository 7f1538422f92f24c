// Common set-up of the plotting tests: the Qt back end on its offscreen
// platform (so drawing rasterises and dialogs run their scripts), the shared
// texts, recorded boxes, and a graphics record of its own with its pens and
// brushes.
#pragma once

#include <gtest/gtest.h>

#include "platform/dialog.h"
#include "platform/draw.h"
#include "platform/qt/qt_platform.h"
#include "platform/reporter.h"
#include "shell/graphics_settings.h"
#include "shell/system_info.h"

class Plot_Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        Start_Qt_Platform(0, nullptr);
        if (!App_Strings[3])
            Init_Program_Strings();
        Set_Quiet_Boxes(true);
        Start_Box_Recording();
        Clear_Dialog_Scripts();
        Init_Graphics_Objects(&gs);
    }
    void TearDown() override
    {
        Record_Texts(false);
        Clear_Dialog_Scripts();
        Release_Graphics_Objects(&gs);
    }
    Graphics_Settings_Record gs;
};
