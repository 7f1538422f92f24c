// Writing a file so that the target is replaced only by a complete file: the
// text goes to a temporary file beside the target (same folder, so the
// rename cannot cross file systems), which is renamed over the target once
// every write, the flush to disk and the close have succeeded. A full disk or
// a failed write never leaves a truncated file where a good one stood.
//
// Every file the program writes for the user goes through here. A target
// that exists must be a regular file the user may write: a folder, a named
// pipe, a device or a socket is refused and left as it was (a rename would
// put a regular file in its place). A symbolic link to a regular file keeps
// its link: the file it points to is the one replaced. A failed write
// removes only the temporary file this write created.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

struct Replacement_File {
    FILE* file = nullptr;     // open for writing while the file is being written
    std::string temp_path;    // the temporary file
    std::string path;         // the target (a link resolved to the file it names)
    int error_number = 0;     // why the open or the close failed (errno value)
};

// The checks every replacement makes before it creates anything: target is
// named, is absent or a regular file (links followed) the user may write.
// *resolved receives the file actually replaced, *mode the permissions the
// new file gets (those of the file it replaces, else 0666 less the umask).
// 0, or the errno value of the refusal (EISDIR for a folder, EINVAL for any
// other file that is not a regular file).
int Check_Replacement_Target(const char* target, std::string* resolved, mode_t* mode);

// Creates the temporary file <resolved target> + temp_suffix, temp_suffix
// ending in "XXXXXX" (mkstemp's pattern), and opens it on *fd. 0, or the
// errno value; nothing is created on failure.
int Create_Replacement_Temp(const char* target, const char* temp_suffix, std::string* resolved,
                            std::string* temp_path, int* fd);

// Creates the temporary file target + temp_suffix and opens it for writing.
// 0, or 1 with out->error_number when target is null or empty, refused by
// Check_Replacement_Target, or the file cannot be made.
int Open_Replacement_File(const char* target, const char* temp_suffix, Replacement_File* out);

// Flushes (to disk too), closes and renames the temporary file over the
// target. 0 when every write, the flush, the close and the rename succeeded;
// otherwise 1, the temporary file removed and the target left as it was.
int Close_Replacement_File(Replacement_File* out);

// Closes and removes the temporary file of a write given up; the target is
// left as it was. Nothing when the file is not open.
void Abandon_Replacement_File(Replacement_File* out);

// The same for writers that hold a plain stream: Open_Output_File returns a
// stream on a new temporary file beside path (null with errno set when
// Open_Replacement_File fails). Close_Output_File flushes, closes and puts
// the file in place (0), or removes it and leaves path as it was (1).
// Abandon_Output_File removes it. Both take any other stream too, which they
// only close (Close_Output_File then reports a failed write or close as 1).
FILE* Open_Output_File(const char* path, const char* mode);
int Close_Output_File(FILE* f);
void Abandon_Output_File(FILE* f);
// Removes the file at path when Close_Output_File created it (no file of
// that name stood there before) and it is still that file: a command that
// fails after one of its files was placed takes back only what it made.
void Remove_Created_Output(const char* path);

// 1 when a and b name the same file: for existing files the same device and
// inode (a hard link or a symbolic link to it counts), otherwise the same
// name with its folder resolved. 0 when either is null or empty.
int Names_Same_File(const char* a, const char* b);

// 0 when path names a regular file or nothing; otherwise the errno value
// Check_Replacement_Target would refuse it with.
int Regular_Output_Name(const char* path);
