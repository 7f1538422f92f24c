// The shared Open and Save As dialogs. Every command that asks for a file
// name uses one of them, with the filter list of the dialog block chosen by a
// 0-based index.
#pragma once

#include "platform/window_types.h"

struct File_Dialog_Block;

// file_name holds the initial name or pattern (such as "*.inv") and receives
// the chosen path (at most the block's file-buffer size); title is the
// dialog's title and receives the chosen file's name without its folder
// (at most the block's file-title size). The folder becomes the current
// directory before the dialog, and the chosen file's folder after it.
// Non-zero when a name was chosen, 0 when the dialog was cancelled.
int Choose_Save_File(Window_Handle owner, File_Dialog_Block* block, char* file_name, char* title,
                     const char* folder, int filter_index);
int Choose_Open_File(Window_Handle owner, File_Dialog_Block* block, char* file_name, char* title,
                     const char* folder, int filter_index);
