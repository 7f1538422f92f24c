// File-name dialogs and the desktop's document viewer.
#pragma once

#include <string>
#include <vector>

#include "platform/backend.h"

// Runs the Open or Save As dialog. 1 with the chosen path in path (size
// bytes), 0 when cancelled. With no display it takes the next scripted
// answer, and without one it cancels.
int Run_File_Dialog(const File_Dialog_Request* request, char* path, int size);
// For tests and unattended use: answers of the next file dialogs, in order;
// an empty answer cancels.
void Script_File_Dialog_Answers(const std::vector<std::string>& answers);
// What the last file dialog was opened with (tests read it).
struct File_Dialog_Record {
    int save = 0;
    int filter_index = 0;   // 0-based
    std::string title;
    std::string folder;
    std::string initial_name;
};
const File_Dialog_Record& Last_File_Dialog();

// Opens a document (the help page) with the desktop's viewer; 0 when it was
// handed over. With no display nothing is opened and 0 is returned.
int Open_Document(const char* path);
