// The Help command (602): the program's HTML help page in the desktop's viewer.
#pragma once

#include "platform/window_types.h"

constexpr const char* Help_File_Name = "Quorvel.html";

// Nothing while Busy_Flag is set; otherwise copies the window into the
// off-screen bitmap, sets Program_State to 602, makes the program folder the
// current directory and opens Program_Folder + Help_File_Name, or says that
// the page is missing. 0 when the page was handed to the viewer.
int Show_Help_File(int* program_state, Window_Handle window);
