// The notices of the Data Import submenu and the progress lines that the
// converters draw.
#include <cstdio>

#include "dataset/data_import.h"
#include "platform/draw.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "shell/screen_bitmap.h"
#include "shell/status.h"
#include "shell/system_info.h"

namespace {

// Returns 0 when the notice was shown and 1 when another mode is active. The busy test comes
// first, so a refusal leaves both the program state and the window as they were.
int Show_Notice(int id, const char* text, const char* caption, int* program_state,
                const System_Info_Record* system, Window_Handle window)
{
    if (system->Busy_Flag != 0) {
        Message_Box("Please press ESC or Q\nto exit the current mode", "Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    *program_state = id;
    // The window is cleared before the box opens, since Message_Box follows only afterwards.
    // Without a window the notice is still shown.
    if (window)
        Clear_Window_To_Buffer(window);
    Message_Box(text, caption, BOX_OK | BOX_ICON_EXCLAMATION);
    return 0;
}

}  // namespace

int Import_AGI_Notice(int* program_state, const System_Info_Record* system, Window_Handle window)
{
    return Show_Notice(IMPORT_AGI_ID,
                       "Hello, you need to use the AGI Administrator\nprogram to carry out the data format "
                       "conversion.",
                       "Error Message", program_state, system, window);
}

int Import_Campus_Notice(int* program_state, const System_Info_Record* system, Window_Handle window)
{
    return Show_Notice(IMPORT_CAMPUS_ID,
                       "Hello, you need to use the conversion program that came with your\nCampus system to "
                       "carry out the data format conversion.",
                       "Message", program_state, system, window);
}

int Import_Other_Notice(int* program_state, const System_Info_Record* system, Window_Handle window)
{
    return Show_Notice(IMPORT_OTHER_ID,
                       "Hello, you need to use the conversion program that came with your\nresistivity meter "
                       "system to carry out the data format conversion.\nIf you cannot find it, check with the "
                       "manufacturer of the equipment.",
                       "Message", program_state, system, window);
}

// Each line goes to the report first and then to the screen, so a conversion run without a drawing
// context still records its progress.
void Draw_Import_Line(Draw_Context* dc, int x, int y, const char* text)
{
    // Print_Report_Line gets the address of a copy, so Text_Out below still draws at the caller's
    // y whatever happens to the copy.
    int at = y;
    Print_Report_Line(&at, 0, text, nullptr);   // recorded only
    if (!dc)
        return;
    Text_Out(dc, x, y, text);
    // Presenting after each line lets the user see progress while the conversion is still reading
    // files.
    if (dc->window)
        Present_Window(dc->window);
}

// Call this before the first Draw_Import_Line, because it wipes both the window and the stored
// bitmap; lines drawn earlier would be lost from both.
void Start_Import_Report(System_Info_Record* system, Window_Handle window)
{
    Clear_Screen_Bitmap(system);
    if (window)
        Clear_Window_To_Buffer(window);
}

// Call this after the last progress line, since it copies the window as it stands.
// Import_BGS_Command calls it whatever the conversion returned, so the lines of a failed run are
// kept as well.
void Keep_Import_Report(System_Info_Record* system, Window_Handle window)
{
    // Clear_Window_To_Buffer would erase the window first: the copy is made here.
    if (!window || !Is_Window(window) || !system->Screen_DC)
        return;
    Bit_Blt(system->Screen_DC, 0, 0, system->Screen_Width, system->Screen_Height, Get_Window_DC(window), 0, 0);
    // Set only once the copy is made; the early return above leaves the flag as it was.
    system->Bitmap_Drawing_Flag = 1;
}
