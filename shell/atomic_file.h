// Writing a file so that the target is replaced only by a complete file: the
// text goes to a temporary file beside the target (same folder, so the
// rename cannot cross file systems), which is renamed over the target once
// every write, the flush to disk and the close have succeeded. A full disk or
// a failed write never leaves a truncated file where a good one stood.
#pragma once

#include <cstdio>
#include <string>

struct Replacement_File {
    FILE* file = nullptr;     // open for writing while the file is being written
    std::string temp_path;    // the temporary file
    std::string path;         // the target
};

// Creates the temporary file target + temp_suffix, temp_suffix ending in
// "XXXXXX" (mkstemp's pattern), with the permissions of any other file the
// user creates (0666 less the umask; mkstemp makes it private). 0, or 1 when
// target is null or empty or the file cannot be made.
int Open_Replacement_File(const char* target, const char* temp_suffix, Replacement_File* out);

// Flushes (to disk too), closes and renames the temporary file over the
// target. 0 when every write, the flush, the close and the rename succeeded;
// otherwise 1, the temporary file removed and the target left as it was.
int Close_Replacement_File(Replacement_File* out);

// Closes and removes the temporary file of a write given up; the target is
// left as it was. Nothing when the file is not open.
void Abandon_Replacement_File(Replacement_File* out);
