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
//
// Several runs of the program may share a buffer drive (the usual way on a
// server), so no run keeps its files in that folder itself: each takes a
// private folder inside it, made with mkdtemp (mode 0700) and named
// "run.<process id>.<host>.XXXXXX". Buffer_Folder is that run folder and every
// buffer-file name is built from it; Buffer_Drive_Folder is the drive's folder
// that the user chose or the search found (shown to the user and written to
// settings files). The run folder goes with everything in it when the program
// ends (also on SIGINT and SIGTERM); at start-up the run folders that dead
// processes of this host left behind are removed, and nothing else.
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

// Makes this run's private folder inside the drive folder now in
// Buffer_Folder (after removing the stale run folders there) and makes it
// Buffer_Folder; Buffer_Drive_Folder keeps the drive folder. The run folder of
// an earlier call is removed. 0, or 1 when the folder cannot be made (then
// nothing changed).
int Open_Run_Folder(System_Info_Record* si);
// Removes the run folder and its files (nothing when there is none). Uses only
// async-signal-safe calls, so the termination handler may call it.
void Remove_Run_Folder();
// The run folder now in use ("" when none).
const char* Current_Run_Folder();
// Removes, inside drive_folder, the run folders of this host whose process is
// gone. Returns how many were removed.
int Remove_Stale_Run_Folders(const std::string& drive_folder);
// 1 when name is a run folder's name; *pid and host receive its parts.
int Parse_Run_Folder_Name(const char* name, long* pid, std::string* host);

// Copies the buffer drive's folder (Buffer_Drive_Folder, else Buffer_Folder)
// into a 256-byte text.
void Copy_Buffer_Folder(const System_Info_Record* si, char* text);

// The shell's buffer-file names from Buffer_Folder; removes stale
// coord_topo.bin and dump3d0.txt to dump3d2.txt; Inversion_File_Filter "*.inv".
void Set_System_Buffer_File_Names(System_Info_Record* si);

// The Display Window's question whether the default output folder should
// follow the data folder; then removes the display buffer files.
int Ask_Default_Output_Directory(System_Info_Record* si, Window_Handle window);

// Adds "/" to a folder text (of size bytes) that does not end with one.
void Append_Folder_Slash(char* folder, size_t size);
