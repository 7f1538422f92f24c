// quorvel.ini: the user's programs, file defaults, buffer folder and
// screen-image type, kept from one run of the program to the next.
//
// It lives in $XDG_CONFIG_HOME/quorvel/quorvel.ini (~/.config/quorvel/ when
// that is not set), is read once while System_Info is built and written once
// when it is released. The format is the private-profile one: "[section]"
// lines and "key=value" lines; names match without regard to case, the first
// occurrence of a key counts, ";" and "#" start comment lines. A line that
// is not in this format is passed over alone (the others are kept); a file
// that cannot be read, or over 1 MiB, leaves every default.
//
//   [programs]   paint=  editor=
//   [files]      extension=  input=  output=  buffer= (only when one is set)
//   [Settings]   Pentium 4 Optimisation=Yes  Graphics file type=jpeg|png|tiff|gif|bmp
#pragma once

#include <string>
#include <vector>

struct System_Info_Record;

struct Ini_Entry {
    std::string section;
    std::string key;
    std::string value;
};

struct Ini_File {
    std::vector<Ini_Entry> entries;
};

// 0 and the entries of the good lines (*bad_lines, when given, counts the
// others); 1 when the text is too large to be a settings file (nothing kept).
int Parse_Ini_Text(const std::string& text, Ini_File* ini, int* bad_lines = nullptr);
// 0 read and parsed; 1 cannot be opened or read; 2 too large.
int Load_Ini_File(const std::string& path, Ini_File* ini);
// The value of section/key, or null when the file lacks it.
const std::string* Ini_Value(const Ini_File* ini, const char* section, const char* key);

// $XDG_CONFIG_HOME/quorvel/quorvel.ini, else $HOME/.config/quorvel/quorvel.ini;
// empty when neither is known.
std::string Ini_File_Path();

// The programs used when quorvel.ini names none.
std::string Default_Editor_Program();
std::string Default_Paint_Program();

// Reads the settings into System_Info (Program_Folder must be set). 0 when a
// file was read, 1 when the defaults stand (no file, unreadable, too large).
int Read_Ini_File(System_Info_Record* si);
int Read_Ini_File_At(System_Info_Record* si, const std::string& path);

// The file's text as written at exit.
std::string Format_Ini_Text(const System_Info_Record* si);
// Writes the file (its folder made when missing; the old file replaced only
// once the new one is complete). 0 written, 1 skipped; never a message.
int Write_Ini_File(const System_Info_Record* si);
int Write_Ini_File_At(const System_Info_Record* si, const std::string& path);

// The folder the program was started from, with a trailing '/'; fallback
// when it cannot be told.
std::string Start_Folder(const char* fallback);
