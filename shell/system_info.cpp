#include "shell/system_info.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/buffer_folder.h"
#include "shell/ini_file.h"
#include "shell/thread_count.h"

char* App_Strings[App_String_Count] = {};
char** const Message_Lines = App_Strings + 3;

System_Info_Record System_Info;

const File_Dialog_Filter File_Dialog_Filters[File_Dialog_Filter_Count] = {
    {"Data Files (*.dat)", "*.dat"},
    {"Inversion files (*.inv)", "*.inv"},
    {"BMP Files (*.bmp)", "*.bmp"},
    {"PNG Files (*.png)", "*.png"},
    {"Contour Files (*.val)", "*.val"},
    {"Contour Files (*.vbw)", "*.vbw"},
    {"XYZ Files (*.xyz)", "*.xyz"},
    {"GM Files (*.gm)", "*.gm"},
    {"Text Files (*.txt)", "*.txt"},
    {"Batch Files (*.bth)", "*.bth"},
    {"Colour Files (*.col)", "*.col"},
    {"Binary Files (*.bin)", "*.bin"},
    {"CSV Binary Files (*.csv)", "*.csv"},
    {"Inversion Parameters Files (*.ivp)", "*.ivp"},
    {"All Files (*.*)", "*.*"},
    {"VTK Files (*.vtk)", "*.vtk"},
    {"JPEG Files (*.jpeg)", "*.jpeg"},
    {"TIFF Files (*.tiff)", "*.tiff"},
    {"GIF Files (*.gif)", "*.gif"},
};

static void (*Screen_Bitmap_Release)(System_Info_Record* si) = nullptr;

void Copy_Text(char* dest, size_t size, const char* src, size_t limit)
{
    if (!dest || size == 0)
        return;
    size_t cap = (limit == 0 || limit > size) ? size : limit;
    if (!src)
        src = "";
    size_t n = std::strlen(src);
    if (n > cap - 1)
        n = cap - 1;
    std::memmove(dest, src, n);
    dest[n] = '\0';
}

// ---------------------------------------------------------------- App_Strings

size_t App_String_Bytes(int i)
{
    if (i < 0 || i >= App_String_Count)
        return 0;
    return i == App_String_Count - 1 ? App_String_Last_Size : App_String_Size;
}

void Set_Message_Line(int line, const char* text)
{
    if (line < 0 || line >= Message_Line_Count || !Message_Lines[line])
        return;
    Copy_Text(Message_Lines[line], App_String_Bytes(3 + line), text);
}

int Init_Program_Strings()
{
    for (int i = 0; i < App_String_Count; ++i) {
        if (App_Strings[i])
            continue;
        size_t bytes = App_String_Bytes(i);
        if (Alloc_Array(&App_Strings[i], static_cast<int64_t>(bytes)) != 0) {
            Report_Allocation_Failure("the program's text buffers", bytes);
            return 1;
        }
    }
    Copy_Text(App_Strings[0], App_String_Size, "Quorvel", 64);
    Copy_Text(App_Strings[1], App_String_Size, "Alteration", 64);
    Copy_Text(App_Strings[2], App_String_Size, "DiaIcon", 64);
    return 0;
}

void Release_Program_Strings()
{
    for (int i = App_String_Count - 1; i >= 0; --i)
        Free_Array(&App_Strings[i]);
}

// ------------------------------------------------------- memory and the block

int64_t Largest_Block_Units(int64_t physical_units, int64_t available_units)
{
    const int64_t N = physical_units;
    if (N <= 1024)
        return 1024;
    // The step grows with the machine so that the search stays short.
    int64_t step = 96;
    if (N <= 16384)
        step = 4;
    else if (N <= 32768)
        step = 8;
    else if (N <= 65536)
        step = 16;
    else if (N <= 131072)
        step = 32;
    else if (N <= 262144)
        step = 64;
    // A trial of c units succeeds when the available memory covers it; the
    // search stops at the first failure or when the next trial reaches N.
    int64_t result = 1024;
    for (int64_t c = 1024; c <= available_units;) {
        result = c;
        c += step;
        if (c >= N)
            break;
    }
    return result;
}

void Set_Memory_Figures(System_Info_Record* si, const Kernel_Memory_Status* status)
{
    constexpr int64_t unit_bytes = 4194304;   // 4 MiB
    si->Memory_Status = *status;
    const uint64_t bytes = status->total_physical;
    si->Total_Physical_Memory = static_cast<double>(bytes);
    si->Physical_Memory_MiB = static_cast<double>(bytes) / 1048576.0;
    si->Memory_Unit = 1048576;
    int64_t units = static_cast<int64_t>(bytes / unit_bytes);
    if (units == 0 || units >= 393216)
        units = 393216;
    si->Physical_Memory_Units = units;

    const int64_t available_units = static_cast<int64_t>(status->available_physical / unit_bytes);
    const int64_t R = Largest_Block_Units(units, available_units);
    si->Largest_Block_MiB = 4.0 * static_cast<double>(R);
    si->Block_Bytes = R * unit_bytes;
    si->Block_Budget_Bytes = si->Block_Bytes - 67108864;
    si->Block_Less_1MiB_Bytes = (4 * R - 1) * 1048576LL;
    si->Probe_Block = nullptr;
}

// ----------------------------------------------------------- the limit ladder

namespace {

struct Limit_Row {
    double upper_mib;   // the row holds M above the previous bound and at most this
    int data_points;
    int square_x, square_y;
    int long_lines, short_lines;
    int resolution_cells;
    int time_series;
    int model_layers;
};

// The last row's data-point limit carries the rise of the rows below it on by
// one more step of 100000.
constexpr Limit_Row Limit_Ladder[] = {
    {3500, 75000, 80, 80, 300, 35, 20000, 16, 40},
    {6000, 160000, 116, 116, 401, 36, 20000, 16, 40},
    {10000, 175000, 120, 120, 400, 40, 24000, 18, 44},
    {14000, 210000, 162, 162, 400, 45, 30000, 20, 44},
    {20000, 900000, 510, 400, 400, 51, 46330, 26, 48},
    {28000, 300000, 180, 180, 600, 54, 48000, 50, 52},
    {40000, 400000, 200, 200, 1000, 40, 52000, 50, 54},
    {60000, 500000, 220, 220, 1000, 50, 60000, 100, 56},
    {90000, 600000, 320, 320, 1000, 136, 90000, 110, 60},
    {120000, 700000, 387, 387, 1000, 150, 100000, 150, 60},
    {188000, 800000, 400, 400, 1000, 175, 126000, 200, 60},
    {250000, 900000, 420, 420, 1100, 180, 132000, 200, 60},
    {1e300, 1000000, 475, 475, 1200, 185, 150000, 200, 60},
};

}  // namespace

void Set_Data_Model_Limits(System_Info_Record* si)
{
    si->Max_Model_Layers = 40;
    si->Grid_Lines_Square_X = 80;
    si->Grid_Lines_Square_Y = 80;
    si->Grid_Lines_Long = 300;
    si->Grid_Lines_Short = 35;
    si->Max_Borehole_Electrodes = 25000;
    si->Max_Boreholes = 1500;
    si->Max_Time_Series = 16;
    si->Max_Resolution_Cells = 20000;

    const double M = si->Largest_Block_MiB;
    const Limit_Row* row = &Limit_Ladder[0];
    for (const Limit_Row& r : Limit_Ladder) {
        row = &r;
        if (M <= r.upper_mib)
            break;
    }

    const int D = row->data_points;
    si->Max_Data_Points = D;
    si->Grid_Lines_Square_X = row->square_x;
    si->Grid_Lines_Square_Y = row->square_y;
    si->Grid_Lines_Long = row->long_lines;
    si->Grid_Lines_Short = row->short_lines;
    si->Max_Resolution_Cells = row->resolution_cells;
    si->Max_Time_Series = row->time_series;
    si->Max_Model_Layers = row->model_layers;

    const int X = row->square_x, Y = row->square_y, L = row->long_lines, S = row->short_lines;
    int electrodes = std::max(std::max(X * Y, L * S), 1000);
    si->Max_Electrode_Positions = electrodes;
    si->Max_Electrodes_Allowed = electrodes;
    si->Max_Point_Electrodes = electrodes;

    int cells = (5 * D) / 4;
    if (cells > 65530)
        cells = D;
    si->Max_Model_Cells = std::max(cells, 90000);

    si->Max_Grid_Lines_X = std::max(X, L);
    si->Max_Grid_Lines_Y = std::max(std::max(Y, S), 1024);
    si->Max_Mesh_Plane_Nodes = (4 * si->Max_Grid_Lines_X + 70) * (4 * si->Max_Grid_Lines_Y + 70);
}

void Set_Core_Counts(System_Info_Record* si, int processors)
{
    si->Processor_Count = processors;
    si->Thread_Count = std::min(processors, 160);
}

void Set_Number_Of_Cores(System_Info_Record* si)
{
    Set_Core_Counts(si, Kernel_Processor_Count());
    si->Thread_Count =
        Choose_Program_Threads(si->Processor_Count, Environment_Thread_Count(), si->Ini_Thread_Limit);
    if (Kernel_Reserved_Threads() > 0)
        si->Thread_Count = std::min(si->Thread_Count, Kernel_Reserved_Threads());
    Kernel_Set_Thread_Count(si->Thread_Count);
}

// ------------------------------------------------------------ version, dialog

void Check_Windows_Version(System_Info_Record* si)
{
    Kernel_System_Version_Text(si->Windows_Version_Text, sizeof si->Windows_Version_Text);
    Copy_Text(si->Editor_Program, sizeof si->Editor_Program, Default_Editor_Program().c_str(), 256);
}

void Set_Program_Version(System_Info_Record* si)
{
    si->Version_Major = Version_Major_Number;
    si->Version_Minor = Version_Minor_Number;
    si->Version_Build = Version_Build_Number;
    std::snprintf(si->Version_Text, sizeof si->Version_Text, "QUORVELx64 ver. %d.%d.%d",
                  Version_Major_Number, Version_Minor_Number, Version_Build_Number);
}

void Set_Default_File_Dialog(System_Info_Record* si)
{
    si->File_Dialog = File_Dialog_Block{};
}

void Format_Data_Model_Limits(const System_Info_Record* si, char* text, size_t size)
{
    std::snprintf(text, size,
                  "Maximum data points allowed %d\nMaximum number of electrode positions %d\n"
                  "Maximum number of model layers %d\nMaximum number of model cells %d\n"
                  "Maximum number of cells for model resolution calculations %d\n",
                  si->Max_Data_Points, si->Max_Electrode_Positions, si->Max_Model_Layers,
                  si->Max_Model_Cells, si->Max_Resolution_Cells);
}

int Show_Data_Model_Limits(System_Info_Record* si, int* program_state, Window_Handle window)
{
    (void)window;
    Format_Data_Model_Limits(si, si->Work_Text, sizeof si->Work_Text);
    Message_Box(si->Work_Text, "Maximum data and model limits", BOX_OK | BOX_ICON_INFORMATION);
    if (program_state)
        *program_state = 228;
    return 0;
}

// ------------------------------------------------------------- the initialiser

static void Set_Program_Folder(System_Info_Record* si, const std::string& program_path)
{
    std::filesystem::path folder = std::filesystem::path(program_path).parent_path();
    std::string text = folder.empty() ? std::string("./") : folder.string();
    if (text.back() != '/')
        text += '/';
    Copy_Text(si->Program_Folder, sizeof si->Program_Folder, text.c_str(), 512);
}

int Init_System_Record(System_Info_Record* si, const System_Start_Options* options)
{
    static const System_Start_Options no_options;
    if (!options)
        options = &no_options;

    // 1, 4: every flag, limit and text at its initial value.
    *si = System_Info_Record{};

    // 2, 3: memory figures and the largest block.
    Kernel_Memory_Status memory;
    if (options->memory)
        memory = *options->memory;
    else {
        Kernel_Query_Memory_Status(&memory);   // on failure all zero: the smallest class
        // Under a limit of the address space no block beyond the limit can
        // be had, however much of the machine's memory is free: the limits
        // then do not follow the load of the machine either.
        const uint64_t limit = Kernel_Address_Space_Limit();
        if (limit > 0 && memory.available_physical > limit)
            memory.available_physical = limit;
    }
    Set_Memory_Figures(si, &memory);

    // 5, 6: the system's program folder, the editor and the version text.
    Copy_Text(si->Windows_Folder, sizeof si->Windows_Folder, "/usr/bin/", 200);
    Check_Windows_Version(si);

    // 7: the buffer folder.
    if (options->buffer_candidates.empty())
        Find_Buffer_Drive(si);
    else
        Find_Buffer_Folder_Among(si, options->buffer_candidates);
    // This run's private folder inside it. Without one there is no buffer
    // folder at all: a folder shared with other runs is never used.
    Copy_Text(si->Buffer_Drive_Folder, sizeof si->Buffer_Drive_Folder, si->Buffer_Folder);
    if (Open_Run_Folder(si) != 0)
        si->Buffer_Folder[0] = '\0';

    // 8, 9
    Set_Default_File_Dialog(si);
    Set_System_Buffer_File_Names(si);

    // 10
    Set_Program_Folder(si, options->program_path.empty() ? Kernel_Program_Path() : options->program_path);

    // 11: quorvel.ini.
    Read_Ini_File_At(si, options->ini_path.empty() ? Ini_File_Path() : options->ini_path);
    Copy_Text(si->Data_Folder, sizeof si->Data_Folder, si->Output_Folder);

    // 12: a buffer folder named in quorvel.ini is tried without messages; the
    // folder of the search stays when it fails.
    Copy_Text(si->Previous_Buffer_Folder, sizeof si->Previous_Buffer_Folder, si->Buffer_Folder);
    if (si->Ini_Buffer_Flag == 1) {
        si->Silent_Buffer_Check = 1;
        Copy_Text(si->Buffer_Folder, sizeof si->Buffer_Folder, si->Ini_Buffer_Folder, 256);
        if (Check_Buffer_Drive(si) != 0)
            Copy_Text(si->Buffer_Folder, sizeof si->Buffer_Folder, si->Previous_Buffer_Folder);
        si->Silent_Buffer_Check = 0;
    }

    // 13
    Set_Program_Version(si);
    return 0;
}

void Set_Screen_Bitmap_Release(void (*release)(System_Info_Record* si))
{
    Screen_Bitmap_Release = release;
}

void Release_System_Record(System_Info_Record* si)
{
    Write_Ini_File(si);
    Remove_Run_Folder();
    Kernel_Set_Thread_Count(1);
    if ((si->Screen_Bitmap || si->Screen_DC) && Screen_Bitmap_Release)
        Screen_Bitmap_Release(si);
    si->Screen_Bitmap = nullptr;
    si->Screen_DC = nullptr;
    si->Bitmap_Made = 0;
}
