// The program's environment: App_Strings (the shared text buffers with the
// three Message_Lines) and System_Info (memory, processors, folders, buffer
// file names, data and model limits, quorvel.ini settings, the shared file
// dialog block, the off-screen bitmap and the mode flags).
//
// Both records are plain globals whose member initialisers hold the state
// before start-up; nothing runs at static-initialisation time. The program's
// entry calls, in order, Init_Program_Strings and Init_System_Record (which
// measures the machine, finds the buffer folder and reads quorvel.ini), and at
// exit Release_System_Record (which writes quorvel.ini) and
// Release_Program_Strings. The main window's creation then calls
// Set_Data_Model_Limits and Set_Number_Of_Cores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "platform/window_types.h"

struct Platform_Image;   // the off-screen image (platform layer)

// ---------------------------------------------------------------- App_Strings

constexpr int App_String_Count = 19;
constexpr size_t App_String_Size = 1024;        // entries 0 to 17
constexpr size_t App_String_Last_Size = 2048;   // entry 18

// Entry 0 the program title, 1 "Alteration", 2 "DiaIcon", 3 to 5 the
// Message_Lines, 6 to 18 work texts (11 holds a path, such as the settings
// file of a batch step). Null until Init_Program_Strings.
extern char* App_Strings[App_String_Count];
// The three lines of the temporary message dialog (App_Strings 3 to 5).
extern char** const Message_Lines;
constexpr int Message_Line_Count = 3;

// Byte size of App_Strings entry i.
size_t App_String_Bytes(int i);
// Copies text into Message_Lines[line] (0 to 2), cut to fit; no-op before
// Init_Program_Strings.
void Set_Message_Line(int line, const char* text);

// 0 on success, 1 when a buffer could not be allocated (reported).
int Init_Program_Strings();
// Releases the buffers from the last to the first; safe to call twice.
void Release_Program_Strings();

// ---------------------------------------------------- shared Open/Save block

struct File_Dialog_Filter {
    const char* description;
    const char* pattern;
};
constexpr int File_Dialog_Filter_Count = 19;
// "Data Files (*.dat)" … "All Files (*.*)" (14), then the VTK and picture
// types (15 to 18), chosen by a 0-based index.
constexpr int VTK_Files_Filter = 15;
constexpr int JPEG_Files_Filter = 16;
constexpr int TIFF_Files_Filter = 17;
constexpr int GIF_Files_Filter = 18;
extern const File_Dialog_Filter File_Dialog_Filters[File_Dialog_Filter_Count];

// The dialog block handed to the shared Open and Save dialogs.
struct File_Dialog_Block {
    int struct_size = 152;
    Window_Handle owner = nullptr;
    const File_Dialog_Filter* filters = File_Dialog_Filters;
    int filter_count = File_Dialog_Filter_Count;
    char* custom_filter = nullptr;
    int filter_index = 0;                // 1-based while a dialog runs
    char* file_buffer = nullptr;
    int file_buffer_size = 260;
    char* file_title = nullptr;
    int file_title_size = 512;
    const char* initial_folder = nullptr;
    const char* title = nullptr;
    int flags = 0;
    const char* default_extension = nullptr;
};

// ---------------------------------------------------------------- System_Info

constexpr int Version_Major_Number = 3;
constexpr int Version_Minor_Number = 14;
constexpr int Version_Build_Number = 20;

// Texts are fixed arrays of 1024 bytes; paths use 256 or 512 of them as the
// file calls' limit. Folders (buffer, program, input, output, data) end with "/".
struct System_Info_Record {
    // The grid of the memory class: a square grid of X by Y lines and an
    // elongated grid of Long by Short lines.
    int32_t Grid_Lines_Square_X = 80;
    int32_t Grid_Lines_Square_Y = 80;
    int32_t Grid_Lines_Long = 300;
    int32_t Grid_Lines_Short = 35;
    int32_t Memory_Unit = 1048576;               // bytes in one MiB
    int64_t Physical_Memory_Units = 0;           // physical memory in 4 MiB units
    double Total_Physical_Memory = 0.0;          // bytes
    Kernel_Memory_Status Memory_Status;
    int32_t Bitmap_Width = 0;
    int32_t Bitmap_Height = 0;
    int32_t Bitmap_Drawing_Flag = 0;             // 1 while a run mirrors its drawing into the bitmap
    Platform_Image* Screen_Bitmap = nullptr;
    uint32_t Version_Major = Version_Major_Number;
    uint32_t Version_Minor = Version_Minor_Number;
    uint32_t Version_Build = Version_Build_Number;
    char Work_Text[1024] = "";
    char Version_Text[1024] = "QUORVELx64 ver. 3.14.20";
    char Windows_Version_Text[1024] = "";        // the operating system's version text
    char Buffer_Folder[1024] = "";               // this run's private folder (see buffer_folder.h)
    char Buffer_Drive_Folder[1024] = "";         // the buffer drive's folder that holds it
    char Previous_Buffer_Folder[1024] = "";
    char Command_Line_File[1024] = "";
    char Program_Folder[1024] = "";
    char Coord_Topo_Path[1024] = "";
    char Nodesfile_X_Path[1024] = "";
    char Sortfile_X_Path[1024] = "";
    char Sortfile_Y_Path[1024] = "";
    char Rt2file_X_Path[1024] = "";
    char Rm2file_X_Path[1024] = "";
    char Data_Folder[1024] = "";
    char Inversion_File_Filter[1024] = "*.inv";
    char Last_Results_File[1024] = "";
    char Batch_Data_File[1024] = "";
    char Editor_Program[1024] = "";
    char Windows_Folder[1024] = "";              // the system's program folder ("/usr/bin/")
    char Data_Extension[1024] = "*.dat";
    char Input_Folder[1024] = "";
    char Output_Folder[1024] = "";
    char Rjxxxxxx_Path[1024] = "";
    char Temp_Bmp_Path[1024] = "";
    char Paint_Program[1024] = "";
    char Dumpdata_Path[1024] = "";
    char Ini_Buffer_Folder[1024] = "";
    int32_t Screen_Width = 0;
    int32_t Screen_Height = 0;
    Draw_Context* Screen_DC = nullptr;           // holds the off-screen bitmap; painters draw into it
    int32_t Max_Data_Points = 75000;
    int32_t Max_Electrode_Positions = 10500;
    int32_t Max_Borehole_Electrodes = 25000;
    int32_t Max_Boreholes = 1500;
    int32_t Max_Mesh_Plane_Nodes = 5290820;
    int32_t Max_Resolution_Cells = 20000;
    int32_t Priority_Option = 0;
    int32_t Max_Electrodes_Allowed = 200;
    int32_t Max_Boundary_Points = 75000;
    int32_t Max_Iterations_Cap = 30;             // 100 from the first paint on
    int32_t Buffer_Dialog_Result = 0;
    int32_t Max_Grid_Lines_X = 300;
    int32_t Max_Grid_Lines_Y = 1024;
    int32_t Display_Work_Count = 128;
    int32_t Max_Result_Iterations = 30;
    int32_t Max_Time_Series = 80;
    int32_t Command_Line_Batch_Flag = 0;
    int32_t Settings_From_Data_Flag = 0;
    int32_t Thread_Count = 2;
    int32_t Processor_Count = 2;
    int32_t Max_Model_Cells = 90000;
    int32_t Max_Model_Layers = 40;
    int32_t Memory_Reserve = 0;
    int32_t Priority_Class = 32;                 // normal
    float Forward_Timings[3] = {0.0f, 0.0f, 0.0f};
    void* Probe_Block = nullptr;
    double Buffer_Free_MiB = 0.0;
    double Largest_Block_MiB = 4096.0;
    double Physical_Memory_MiB = 0.0;
    int64_t Block_Less_1MiB_Bytes = 4095LL * 1048576;
    int64_t Block_Budget_Bytes = 4096LL * 1048576 - 67108864;
    int64_t Block_Bytes = 4096LL * 1048576;
    int64_t Buffer_Free_Bytes = 68719476736LL;
    int64_t Suggestion_Memory_Bytes = 25600000000LL;
    int64_t Disk_Free_To_Caller = 0;
    int64_t Disk_Total = 0;
    int64_t Disk_Free_Total = 0;
    File_Dialog_Block File_Dialog;
    int32_t Command_Line_Length = 0;
    int32_t Batch_Save_XYZ = 0;
    int32_t Batch_XYZ_Active = 0;
    int32_t Batch_Count_Limit = 10000;
    int32_t Show_Messages_Flag = 1;
    int32_t Max_Long_Electrodes = 1024;
    int32_t Max_Point_Electrodes = 8192;
    int32_t Max_Sharp_Boundaries = 3;
    int32_t Busy_Flag = 0;
    int32_t Reading_Results_Flag = 0;
    int32_t Show_Last_Results = 0;
    int32_t Ini_Buffer_Flag = 0;
    int32_t Silent_Buffer_Check = 0;
    int32_t Bitmap_Made = 0;
    int32_t Graphics_File_Type = 1;              // 0 BMP, 1 JPEG, 2 PNG, 3 TIFF, 4 GIF
    char Ini_Path[1024] = "";                    // quorvel.ini read at start-up, written at exit
    int32_t Ini_Thread_Limit = 0;                // quorvel.ini [Settings] Threads; 0: every core
};

extern System_Info_Record System_Info;

// What Init_System_Record would otherwise take from the machine; tests fill it
// to keep the start-up inside their own folders. Empty members mean "ask the
// machine".
struct System_Start_Options {
    std::vector<std::string> buffer_candidates;   // else $TMPDIR, /var/tmp, /tmp, $HOME
    std::string program_path;                     // else /proc/self/exe
    std::string ini_path;                         // else the quorvel.ini of the user's config folder
    const Kernel_Memory_Status* memory = nullptr; // else /proc/meminfo
};

// Fills the record: memory and the largest block, the system's version text,
// the buffer folder and its file names, the program folder, quorvel.ini and the
// version. Always 0: every failure of the environment falls back to a default.
int Init_System_Record(System_Info_Record* si, const System_Start_Options* options = nullptr);
// Writes quorvel.ini, sets the OpenMP thread count to 1 and deletes the
// off-screen bitmap (through the release set with Set_Screen_Bitmap_Release).
void Release_System_Record(System_Info_Record* si);
// The window layer that makes the off-screen bitmap registers its deletion here.
void Set_Screen_Bitmap_Release(void (*release)(System_Info_Record* si));

// The largest allocatable block in 4 MiB units. The program used to find it
// by trial allocations stepping up from 4 GiB; under an overcommitting kernel
// such a trial always succeeds, so the same stepping is run against the
// available memory instead: the result is the largest step below the physical
// size that the available memory covers, never under 1024 (4 GiB).
int64_t Largest_Block_Units(int64_t physical_units, int64_t available_units);
// Sets Physical_Memory_Units, the MiB figures and the block sizes from a
// memory status.
void Set_Memory_Figures(System_Info_Record* si, const Kernel_Memory_Status* status);

// The limit ladder: data, electrode, grid, layer, cell and series limits from
// Largest_Block_MiB alone.
void Set_Data_Model_Limits(System_Info_Record* si);
// Processor_Count from the OpenMP runtime, Thread_Count that at most 160.
void Set_Number_Of_Cores(System_Info_Record* si);
// The same rule for a given processor count (tests).
void Set_Core_Counts(System_Info_Record* si, int processors);

// Windows_Version_Text from the kernel (uname).
void Check_Windows_Version(System_Info_Record* si);
void Set_Program_Version(System_Info_Record* si);
void Set_Default_File_Dialog(System_Info_Record* si);

// The text of command 228 (five limit lines).
void Format_Data_Model_Limits(const System_Info_Record* si, char* text, size_t size);
// Command 228: the limits box; Program_State := 228.
int Show_Data_Model_Limits(System_Info_Record* si, int* program_state, Window_Handle window);

// Copies src into a fixed text of size bytes, cut at limit - 1 characters
// (limit 0 means the whole array); always terminated.
void Copy_Text(char* dest, size_t size, const char* src, size_t limit = 0);
