// File names derived from other file names, folder joins, blank trimming, a
// text search, a timed wait and two small setters of shared settings.
//
// Paths use "/" as the separator. The extension of a path is the part from
// the last "." of its LAST COMPONENT: "/data/v1.2/survey" has none, so giving
// it ".inv" makes "/data/v1.2/survey.inv", never "/data/v1.inv" in another
// folder. A component of only points ("." or "..") has no extension.
//
// Each routine comes as a std::string function and, for callers that keep
// their names in the fixed text fields of the shared records, as a variant
// that writes into a buffer of given capacity. A result that does not fit is
// never cut short (a shortened path names another file): the buffer variants
// then leave the output empty (or the path unchanged, in place) and return 1;
// they return 0 otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Position of the "." that starts the extension of path's last component, or
// std::string_view::npos when it has none.
size_t File_Extension_Position(std::string_view path);

// folder + "/" (when folder does not already end in one) + name. An empty
// folder gives name alone.
std::string Make_File_Path(std::string_view folder, std::string_view name);
int Make_File_Path(const char* folder, const char* name, char* path, size_t capacity);

// Appends extension when the last component has none; otherwise no change.
void Add_Default_Extension(std::string* path, std::string_view extension);
int Add_Default_Extension(char* path, size_t capacity, const char* extension);

// path without the extension of its last component, with new_ending appended.
std::string Replace_File_Extension(std::string_view path, std::string_view new_ending);
int Replace_File_Extension(char* out, size_t capacity, const char* path, const char* new_ending);
void Replace_Extension_In_Place(std::string* path, std::string_view new_ending);
int Replace_Extension_In_Place(char* path, size_t capacity, const char* new_ending);

// path without the extension of its last component.
std::string Strip_File_Extension(std::string_view path);
int Strip_File_Extension(char* out, size_t capacity, const char* path);

// Kept for the callers that name it; the same as Replace_File_Extension. (A
// cut at the last "." wherever it stood, folders included, sent output into
// a shorter-named folder.)
std::string Replace_Last_Extension(std::string_view path, std::string_view new_ending);
int Replace_Last_Extension(char* out, size_t capacity, const char* path, const char* new_ending);

// Blank trimming in place (blanks are the space character only); the new
// length is returned.
int Trim_Leading_Blanks(char* text);
int Trim_Trailing_Blanks(char* text);
void Trim_Leading_Blanks(std::string* text);
void Trim_Trailing_Blanks(std::string* text);

// 1 when part occurs in text (an empty part always does), else 0.
int Text_Contains(const char* text, const char* part);

// Waits for milliseconds on the calling thread (no window messages are
// processed) and returns the milliseconds that passed; 0 or less returns 0
// at once.
int64_t Wait_Ticks(int64_t milliseconds);

// flag := 1 when it is positive, else 0.
void Make_Flag_Boolean(int* flag);

struct Inversion_Model;
// Copies the time-lapse positivity setting read from a data file into the
// model: nothing when positivity_by_series is below 1; otherwise its value
// goes to positivity_in_file and positivity_used, and the ntime per-series
// flags to the model's positivity_series list (at most its length).
void Copy_Positivity_Constraint_Settings(Inversion_Model* model, int ntime,
                                         uint32_t positivity_by_series,
                                         const int32_t* series_positivity);

// The default results file name: the last results (or data) file name with
// the extension ".inv" ("*.inv" when there is none), or for the tank
// correction the same name without its extension followed by "_corr.dat".
void Default_Results_File_Name(const char* last_file, int tank, char* out, size_t size);
