#include "grid/grid_design_window.h"
#include "app/main_window.h"

#include <omp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/dispatch.h"
#include "display/display_window.h"
#include "display/statistics.h"
#include "platform/kernel.h"
#include "platform/reporter.h"
#include "resources/resources.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/buffer_folder.h"
#include "shell/export_settings.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/screen_bitmap.h"
#include "shell/settings_file.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

constexpr const char* Owner_Notice =
    "Quorvel 3D resistivity and IP inversion.\n"
    "Questions and reports go to the maintainers of this program.";

void First_Paint(Window_Handle window)
{
    Program_State = 0;
    System_Info.Max_Iterations_Cap = 100;
    Get_Screen_Text_Metrics(&Graphics_Settings, window);
    Create_Status_Windows(window, &Graphics_Settings);
    Show_System_Resources(&System_Info, &Graphics_Settings);
}

// Later paints restore the picture from the off-screen bitmap while a run
// mirrors its drawing there (or the trapezoidal-grid display is current);
// otherwise the window keeps the picture it shows (its class keeps it).
void Paint(Window_Handle window)
{
    Draw_Context* dc = Begin_Paint(window);
    int saved = System_Info.Bitmap_Drawing_Flag;
    if (saved == 1 || Program_State == 5270) {
        System_Info.Bitmap_Drawing_Flag = 1;
        Blit_Screen_Bitmap(&System_Info, dc);
        Redraw_Status_Windows();
        System_Info.Bitmap_Drawing_Flag = saved;
    }
    End_Paint(window);
}

void Destroy_Main_Window()
{
    Delete_All_Buffer_Files(&Inversion_Model_1);
    const char* paths[] = {System_Info.Dumpdata_Path, System_Info.Temp_Bmp_Path, System_Info.Rjxxxxxx_Path,
                           System_Info.Coord_Topo_Path, System_Info.Nodesfile_X_Path};
    for (const char* p : paths)
        if (p[0])
            Delete_Buffer_File(p);
    Free_Model_Arrays(&Inversion_Model_1);
    Free_Data_Arrays(&Survey_Data_1);
    Delete_Screen_Bitmap(&System_Info);
    Status_Window_Data.window = nullptr;
    Next_Window_Data.window = nullptr;
    Quit_Window_Data.window = nullptr;
    Main_Window = nullptr;
    int code = System_Info.Command_Line_Batch_Flag == 1 ? Batch_Exit_Code : 0;
    if (Termination_Signal() != 0)
        code = 128 + Termination_Signal();
    Post_Quit_Message(code);
}

}  // namespace

int Register_Program_Classes()
{
    char class_name[100];
    if (Load_String(109, class_name, sizeof class_name) == 0)
        std::strcpy(class_name, Main_Class_Name);
    Window_Class main_class;
    main_class.name = class_name;
    main_class.proc = Main_Window_Proc;
    main_class.menu_id = 109;
    // The main window shows what it last drew (a read report, the model of
    // the last iteration) until a command draws anew, whatever box or
    // dialog has been over it.
    main_class.keep_picture = 1;
    int rc = Register_Window_Class(&main_class);
    rc |= Register_Status_Window_Classes();
    // The result and design windows: their procedures belong to the display
    // and grid-design code; those not built yet are plain windows.
    struct {
        const char* name;
        int menu;
        Window_Proc proc;
    } others[] = {{Display_Window_Data.class_name, 111, Display_Window_Proc},
                  {Res_Display_Window_Data.class_name, 112, Res_Display_Window_Proc},
                  {Statistics_Window_Data.class_name, 113, RMS_Display_Window_Proc},
                  {Grid_Design_Window_Data.class_name, 114, Grid_Design_Window_Proc}};
    for (const auto& o : others) {
        Window_Class c;
        c.name = o.name;
        c.menu_id = o.menu;
        c.proc = o.proc;
        c.keep_picture = o.proc == Display_Window_Proc;
        rc |= Register_Window_Class(&c);
    }
    return rc;
}

void Take_Batch_File_Name(System_Info_Record* si, const char* command_line)
{
    std::string line = command_line ? command_line : "";
    if (line.size() > 1023)
        line.resize(1023);
    // From the program's own name on; whatever came before it (a path, a
    // quote) is dropped.
    for (const char* name : {"Quorvelx64", "QUORVELX64", "quorvelx64"}) {
        size_t at = line.find(name);
        if (at != std::string::npos) {
            line.erase(0, at);
            break;
        }
    }
    si->Command_Line_Length = 0;
    si->Command_Line_File[0] = '\0';
    size_t blank = line.find(' ', 1);
    if (blank == std::string::npos)
        return;
    line.erase(0, blank + 1);
    si->Command_Line_Length = static_cast<int32_t>(line.size());
    if (line.size() >= 1 && line.size() <= 254) {
        size_t last = line.find_last_not_of(' ');
        line.erase(last == std::string::npos ? 0 : last + 1);
        size_t first = line.find_first_not_of(' ');
        line.erase(0, first == std::string::npos ? line.size() : first);
        si->Command_Line_Length = static_cast<int32_t>(line.size());
    }
    Copy_Text(si->Command_Line_File, sizeof si->Command_Line_File, line.c_str());
}

int Check_Command_Line_Batch(System_Info_Record* si)
{
    si->Command_Line_Batch_Flag = 0;
    if (si->Command_Line_Length <= 0 || si->Command_Line_Length > 254)
        return 0;
    // The name ends at a blank followed by a control character or by the
    // end. Bytes from 128 up belong to the name (UTF-8 letters).
    char* name = si->Command_Line_File;
    for (char* p = name; *p; ++p) {
        unsigned char next = static_cast<unsigned char>(p[1]);
        if (*p == ' ' && next < '!') {
            *p = '\0';
            break;
        }
    }
    si->Command_Line_Length = static_cast<int32_t>(std::strlen(name));
    if (si->Command_Line_Length == 0)
        return 0;
    // Only a regular file: opening a named pipe would wait for a writer.
    struct stat st;
    FILE* f = nullptr;
    if (stat(name, &st) == 0 && S_ISREG(st.st_mode))
        f = std::fopen(name, "rb");
    if (!f) {
        Error_Beep();
        return 0;
    }
    std::fclose(f);
    si->Command_Line_Batch_Flag = 1;
    return 1;
}

int Refuse_Command_Line_Batch_Without_Display(System_Info_Record* si)
{
    if (!Platform_Is_Headless())
        return 0;
    struct stat st;
    const char* reason = "it cannot be read";
    if (stat(si->Command_Line_File, &st) != 0)
        reason = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        reason = "it is not a regular file";
    else if (access(si->Command_Line_File, R_OK) != 0)
        reason = std::strerror(errno);
    char text[1600];
    if (si->Command_Line_Length > 254)
        std::snprintf(text, sizeof text,
                      "The batch file name is longer than 254 characters.\n"
                      "There is no display, so the program ends.");
    else
        std::snprintf(text, sizeof text,
                      "Cannot read the batch file\n%.1024s\n(%s).\nThere is no display, so the program ends.",
                      si->Command_Line_File, reason);
    Message_Box(text, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
    // Ends as a command-line batch whose list could not be read.
    si->Command_Line_Batch_Flag = 1;
    Batch_Exit_Code = 1;
    return 1;
}

void Initialize_Main_Window(int* program_state, System_Info_Record* si, Survey_Data* survey,
                            Inversion_Model* model, Window_Handle window)
{
    *program_state = -1;
    Set_Data_Model_Limits(si);
    Set_Number_Of_Cores(si);
    Set_Slice_File_Names(&Export_Settings, si);
    Survey_Alloc_Failure failure;
    if (Allocate_Data_Arrays(survey, si, &failure) != 0)
        Report_Allocation_Failure(failure.what ? failure.what : "the survey data arrays", failure.bytes);
    Allocate_Model_Arrays(model, si);   // reports its own failure
    // The default inversion settings (quorvel.ivp beside the program); without
    // one the record keeps its built-in defaults.
    Read_Default_Inversion_Settings(model, si->Program_Folder, survey, window);
    if (model->set_buffer_drive == 1) {
        Copy_Text(si->Previous_Buffer_Folder, sizeof si->Previous_Buffer_Folder, si->Buffer_Folder);
        Copy_Text(si->Buffer_Folder, sizeof si->Buffer_Folder, model->buffer_drive, 512);
        if (Check_Buffer_Drive(si) != 0)
            Copy_Text(si->Buffer_Folder, sizeof si->Buffer_Folder, si->Previous_Buffer_Folder);
    } else {
        Copy_Buffer_Folder(si, model->buffer_drive);
    }
    Set_Window_Text(window, si->Version_Text);
    const int batch_named = si->Command_Line_Length > 0;
    if (!Check_Command_Line_Batch(si) && batch_named) {
        // With no display nobody could use the window that would open
        // instead, and it would wait for ever.
        if (Refuse_Command_Line_Batch_Without_Display(si)) {
            Send_Message(window, MSG_CLOSE, 0, 0);
            if (!Is_Window(window))
                return;
        }
    } else if (si->Command_Line_Batch_Flag == 1) {
        Send_Message(window, MSG_COMMAND, Make_Param(502, 0), 0);
        // The batch handler closes the program at its end; should it not
        // have (it failed to start), the program still ends here.
        if (Is_Window(window))
            Send_Message(window, MSG_CLOSE, 0, 0);
        if (!Is_Window(window))
            return;
    }
    Create_Screen_Bitmap(si, window);
    Build_Buffer_File_Names(model, si->Buffer_Folder);
}

// The screen view area is the screen's size: the window's own size at its
// first paint may still be the size it was made with, before the window
// system maximised it.
void Format_System_Resources(const System_Info_Record* si, const Graphics_Settings_Record* gs, char* text,
                             size_t size)
{
    int n = std::snprintf(text, size,
                          "Number of CPU Cores is %d\nNumber of threads used is %d\nTotal Physical Memory %.2f GB\n"
                          "Free Physical Memory %.2f GB\n"
                          "Free Disk Space is %.2f GB in drive %s.\nScreen view area %d by %d\n"
                          "Maximum number of electrodes is %d\nMaximum number of data points is %d\n"
                          "Maximum number of model cells is %d\n",
                          si->Processor_Count, si->Thread_Count, si->Physical_Memory_MiB / 1024.0, si->Largest_Block_MiB / 1024.0,
                          si->Buffer_Free_MiB / 1024.0, si->Buffer_Drive_Folder, gs->screen_width, gs->screen_height,
                          si->Max_Electrode_Positions, si->Max_Data_Points, si->Max_Model_Cells);
    if (n < 0 || static_cast<size_t>(n) >= size)
        return;
    std::snprintf(text + n, size - static_cast<size_t>(n), "%s\n\n%s", si->Windows_Version_Text, Owner_Notice);
}

void Show_System_Resources(const System_Info_Record* si, const Graphics_Settings_Record* gs)
{
    char text[4096];
    Format_System_Resources(si, gs, text, sizeof text);
    Message_Box(text, "System Resources", BOX_OK | BOX_ICON_INFORMATION);
    if (gs->screen_width < 1000)
        Message_Box("If you are using this program on a desktop\ncomputer,you should change to the 1024x768\n"
                    "graphics mode or you might run out of room\nfor large survey grids.",
                    "Graphics Resolution", BOX_OK | BOX_ICON_EXCLAMATION);
    if (si->Physical_Memory_MiB > 0.25 * si->Buffer_Free_MiB) {
        std::snprintf(text, sizeof text,
                      "The amount of RAM on your PC is %.1fGB.\nThe amount of free space on the buffer drive is "
                      "%.1fGB.\n\nIt is recommended that the amount of free disk space should be at least 4 "
                      "times the RAM.",
                      si->Physical_Memory_MiB / 1024.0, si->Buffer_Free_MiB / 1024.0);
        Message_Box(text, "Buffer drive limitation", BOX_OK | BOX_ICON_EXCLAMATION);
    }
}

intptr_t Main_Window_Proc(Window_Handle window, int message, intptr_t wparam, intptr_t lparam)
{
    switch (message) {
    case MSG_CREATE:
        Main_Window = window;
        Initialize_Main_Window(&Program_State, &System_Info, &Survey_Data_1, &Inversion_Model_1, window);
        return 0;
    case MSG_PAINT:
        if (Program_State == -1)
            First_Paint(window);
        Paint(window);
        return 0;
    case MSG_SIZE:
        // The status windows stay on the bottom edge when the window system
        // sizes the window after its first paint (maximising is not immediate).
        Place_Status_Windows(window);
        return 0;
    case MSG_COMMAND:
        if (Dispatch_Command(window, Low_Word(wparam)) == 0)
            return 0;
        return Default_Window_Proc(window, message, wparam, lparam);
    case MSG_CLOSE:
        if (Close_When_Run_Ends())
            return 0;
        return Default_Window_Proc(window, message, wparam, lparam);
    case MSG_DESTROY:
        Destroy_Main_Window();
        return 0;
    default:
        return Default_Window_Proc(window, message, wparam, lparam);
    }
}

Window_Handle Create_Main_Window(const char* command_line)
{
    char title[100];
    if (Load_String(103, title, sizeof title) == 0)
        std::strcpy(title, "Dozuvoz64");
    Register_Program_Classes();
    Take_Batch_File_Name(&System_Info, command_line);
    Set_Pump_Filter(Shell_Pump_Filter);
    Window_Handle window = Create_Window(Main_Class_Name, title, WINDOW_OVERLAPPED, USE_DEFAULT, USE_DEFAULT,
                                         USE_DEFAULT, USE_DEFAULT, nullptr);
    if (!window)
        return nullptr;
    Show_Window(window, SHOW_MAXIMIZED);
    Flush_Window_System();   // the maximised size, before the first paint measures it
    Update_Window(window);
    return window;
}

int Quorvel_Main(const char* command_line)
{
    if (!Create_Main_Window(command_line)) {
        // A command-line batch closes the window inside its creation; its
        // quit message carries the exit code.
        Message msg;
        while (Peek_Message(&msg))
            if (msg.message == MSG_QUIT)
                return static_cast<int>(msg.wparam);
        return System_Info.Command_Line_Batch_Flag == 1 ? Batch_Exit_Code : 0;
    }
    return Run_Message_Loop(109);
}
