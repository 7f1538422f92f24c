// The buffer folder that holds every binary buffer file of the program, and
// the names of the shell's own buffer files in it.
//
// At start-up the candidates are the writable folders among $TMPDIR,
// /var/tmp, /tmp and the user's home; the one whose file system has the most
// space free to this user wins, and "temp_buffer_qvt" is made there, private
// to the user. A folder named later (quorvel.ini, the settings file, the
// Change buffer drive command) is checked with Check_Buffer_Drive and gets a
// private "temp_buffer" folder. A private folder is a real directory (not a
// symbolic link) owned by this user with mode 0700; one that exists with a
// looser mode is tightened, one owned by someone else is refused. A folder
// counts only when the probe file "testxxx.fil" can be created in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window_types.h"

struct System_Info_Record;

constexpr const char* Search_Buffer_Folder_Name = "temp_buffer_qvt";
constexpr const char* Checked_Buffer_Folder_Name = "temp_buffer";
constexpr const char* Buffer_Probe_File_Name = "testxxx.fil";

// $TMPDIR, /var/tmp, /tmp and $HOME, in that order, without repeats.
std::vector<std::string> Buffer_Folder_Candidates();

// Makes (mode 0700) or verifies the private folder path. 0 when it is a
// directory of ours with mode 0700 (a looser mode is tightened); 1 when it is
// a symbolic link, not a directory, owned by another user, or cannot be made.
// *created tells whether this call made it.
int Make_Private_Folder(const std::string& path, bool* created);
// Creates the probe file in folder (which ends with "/"), closes and deletes
// it. 0 when it could be created.
int Create_Probe_File(const std::string& folder);

// Start-up search among the default candidates.
void Find_Buffer_Drive(System_Info_Record* si);
// The same among the given candidate folders.
void Find_Buffer_Folder_Among(System_Info_Record* si, const std::vector<std::string>& candidates);

// Checks the folder now in Buffer_Folder: its private "temp_buffer" folder
// (the folder itself when it is already named temp_buffer or temp_buffer_qvt)
// must take the probe file and its file system must have more than 32 MiB
// free. 0: Buffer_Folder is that folder, the free space is recorded and the
// buffer-file names are rebuilt. 1: nothing changed but the message; the
// caller puts its kept folder back. The message box is left out while
// Silent_Buffer_Check is 1.
int Check_Buffer_Drive(System_Info_Record* si);

// Copies Buffer_Folder into a 256-byte text.
void Copy_Buffer_Folder(const System_Info_Record* si, char* text);

// The shell's buffer-file names from Buffer_Folder; removes stale
// coord_topo.bin and dump3d0.txt to dump3d2.txt; Inversion_File_Filter "*.inv".
void Set_System_Buffer_File_Names(System_Info_Record* si);

// The Display Window's question whether the default output folder should
// follow the data folder; then removes the display buffer files.
int Ask_Default_Output_Directory(System_Info_Record* si, Window_Handle window);

// Adds "/" to a folder text (of size bytes) that does not end with one.
void Append_Folder_Slash(char* folder, size_t size);
