// The screen image and contour values commands of the Display Window, and
// the dispatch of the further commands of menu 111 (display_commands.h).
#include "display/display_commands.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "display/display_common.h"
#include "display/display_window.h"
#include "platform/draw.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "shell/atomic_file.h"
#include "shell/file_dialogs.h"
#include "shell/file_names.h"
#include "shell/graphics_settings.h"
#include "shell/screen_bitmap.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

constexpr int Contour_Files_Filter = 4;

struct Image_Type {
    const char* ending;
    const char* title;
    int format;
    int filter;   // the Save dialog's filter of the type
};

// Any type outside 1 to 4 is a BMP picture.
Image_Type Image_Type_Of(int type)
{
    switch (type) {
    case 1: return {".jpeg", "Output JPEG File", IMAGE_JPEG, JPEG_Files_Filter};
    case 2: return {".png", "Output PNG File", IMAGE_PNG, 3};
    case 3: return {".tiff", "Output TIFF File", IMAGE_TIFF, TIFF_Files_Filter};
    case 4: return {".gif", "Output GIF File", IMAGE_GIF, GIF_Files_Filter};
    default: return {".bmp", "Output BMP File", IMAGE_BMP, 2};
    }
}

// The picture: the back buffer's part that the window covers (all of it when
// the window is as large as the screen or larger), written to path.
int Write_Screen_Picture(const System_Info_Record* si, Window_Handle window, const char* path, int format)
{
    const Draw_Context* back = si->Screen_DC;
    if (!back)
        return 1;
    int width = Image_Width(back);
    int height = Image_Height(back);
    Draw_Rect client;
    if (window && Get_Client_Rect(window, &client) == 0) {
        const int w = client.right - client.left;
        const int h = client.bottom - client.top;
        if (w > 0 && w < width)
            width = w;
        if (h > 0 && h < height)
            height = h;
    }
    if (width == Image_Width(back) && height == Image_Height(back))
        return Save_Image_File(back, path, format) != 0;
    Draw_Context* part = Create_Image_Context(width, height);
    if (!part)
        return 1;
    Bit_Blt(part, 0, 0, width, height, back, 0, 0);
    const int rc = Save_Image_File(part, path, format) != 0;
    Delete_Image_Context(part);
    return rc;
}

// Copies the file from to a temporary file beside to, renamed over to once
// complete (a move across file systems).
int Copy_File_Over(const char* from, const char* to)
{
    FILE* in = std::fopen(from, "rb");
    if (!in)
        return 1;
    Replacement_File out;
    if (Open_Replacement_File(to, ".partXXXXXX", &out) != 0) {
        std::fclose(in);
        errno = out.error_number;
        return 1;
    }
    char block[65536];
    size_t n;
    int bad = 0;
    while ((n = std::fread(block, 1, sizeof block, in)) > 0)
        if (std::fwrite(block, 1, n, out.file) != n) {
            bad = 1;
            break;
        }
    if (std::ferror(in))
        bad = 1;
    std::fclose(in);
    if (bad) {
        Abandon_Replacement_File(&out);
        errno = EIO;
        return 1;
    }
    if (Close_Replacement_File(&out) != 0) {
        errno = out.error_number;
        return 1;
    }
    return 0;
}

// Puts the picture at target in one step: a complete copy beside it renamed
// over it, so that a named pipe, a device or a link at the name is never
// replaced by a rename from the buffer folder, and the picture gets the
// permissions of any file the user makes.
int Move_Picture(const char* temp, const char* target)
{
    if (Copy_File_Over(temp, target) != 0)
        return 1;
    unlink(temp);
    return 0;
}

}  // namespace

std::string Proposed_Image_Name(int type, const char* results_name)
{
    const char* ending = Image_Type_Of(type).ending;
    const std::string proposed = Replace_File_Extension(results_name && results_name[0] ? results_name : "*.inv",
                                                        ending);
    // Never the name of the file the user opened (one already ending so).
    if (results_name && proposed == results_name)
        return std::string("*") + ending;
    return proposed;
}

int Save_Screen_Image(System_Info_Record* si, const char* results_name, Window_Handle window)
{
    const Image_Type type = Image_Type_Of(si->Graphics_File_Type);
    const std::string temp = Replace_File_Extension(Make_File_Path(si->Buffer_Folder, "temp.bmp"), type.ending);
    const std::string proposed = Proposed_Image_Name(si->Graphics_File_Type, results_name);

    if (window && si->Screen_DC) {
        if (Draw_Context* dc = Get_Window_DC(window)) {
            Bit_Blt(dc, 0, 0, Image_Width(si->Screen_DC), Image_Height(si->Screen_DC), si->Screen_DC, 0, 0);
            Present_Window(window);
        }
    }
    // A picture of one colour is no picture of the screen: nothing drawn,
    // or a blank window; telling success would hide a lost picture.
    if (!si->Screen_DC || Image_Is_Uniform(si->Screen_DC)) {
        Warning_Box("There is nothing on the screen to save:\nthe screen image is blank.");
        return 1;
    }
    // An older picture (or anything else of that name) goes first, so the
    // encoder never writes through a link.
    unlink(temp.c_str());
    if (Write_Screen_Picture(si, window, temp.c_str(), type.format) != 0) {
        unlink(temp.c_str());
        Warning_Box(("The picture could not be written to\n" + temp + ".").c_str());
        return 1;
    }

    char name[1024];
    char title[512];
    Copy_Text(name, sizeof name, proposed.c_str());
    Copy_Text(title, sizeof title, type.title);
    if (Choose_Save_File(window, &si->File_Dialog, name, title, si->Data_Folder, type.filter) == 0) {
        unlink(temp.c_str());
        return 1;
    }
    // The chosen name with the type's ending is the file written; only that
    // file is ever replaced, and only when the user agrees.
    const std::string target = Replace_File_Extension(name, type.ending);
    if (access(target.c_str(), F_OK) == 0) {
        const std::string ask = "The file\n" + target + "\nexists already. Replace it?";
        if (Message_Box(ask.c_str(), "Message", BOX_YES_NO | BOX_ICON_QUESTION | BOX_DEFAULT_SECOND) != ANSWER_YES) {
            unlink(temp.c_str());
            return 1;
        }
    }
    if (Move_Picture(temp.c_str(), target.c_str()) != 0) {
        const std::string text = "The picture could not be saved in the file\n" + target + "\n(" +
                                 std::strerror(errno) + ").";
        unlink(temp.c_str());
        Warning_Box(text.c_str());
        return 1;
    }
    char text[1200];
    std::snprintf(text, sizeof text, "Screen image save in file\n%s.", target.c_str());
    Message_Box(text, "Message", BOX_OK | BOX_ICON_INFORMATION);
    return 0;
}

int Write_Contour_Values_File(const char* path, const float* values, int count)
{
    Replacement_File out;
    if (Open_Replacement_File(path, ".partXXXXXX", &out) != 0)
        return 1;
    int bad = std::fprintf(out.file, "%d\n", count) < 0;
    for (int k = 0; k < count && !bad; ++k) {
        const double v = values[k];
        const double a = std::fabs(v);
        const char* format = a < 0.01 ? "%.5f\n" : a < 0.1 ? "%.4f\n" : a < 1.0 ? "%.3f\n" : "%.2f\n";
        bad = std::fprintf(out.file, format, v) < 0;
    }
    if (bad) {
        Abandon_Replacement_File(&out);
        return 1;
    }
    return Close_Replacement_File(&out);
}

int Save_Contour_Values(System_Info_Record* si, const Graphics_Settings_Record* gs, Window_Handle window)
{
    Display_State = 1047;
    // The values of the last model display; none until a display set them
    // (they rise strictly once set).
    const float* values = Display_Section_Contours();
    int count = gs->contour_count;
    if (count > 32)
        count = 32;
    for (int k = 1; k < count; ++k)
        if (!(values[k] > values[k - 1]))
            count = 0;
    if (count < 1) {
        Warning_Box("No contour values to save.");
        Copy_Window_To_Buffer(window);
        return 1;
    }
    char name[1024];
    char title[512] = "File Name for Contour Values";
    const int colour = gs->colour_scheme == 1 || gs->colour_scheme == 4;
    Make_File_Path(si->Program_Folder, colour ? "contour.val" : "contour.vbw", name, sizeof name);
    int rc = 1;
    if (Choose_Save_File(window, &si->File_Dialog, name, title, si->Data_Folder, Contour_Files_Filter) != 0) {
        char text[1200];
        if (Write_Contour_Values_File(name, values, count) == 0) {
            std::snprintf(text, sizeof text, "Contour values saved in file\n%s.", name);
            Message_Box(text, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
            rc = 0;
        } else {
            std::snprintf(text, sizeof text, "The contour values could not be written to the file\n%s.", name);
            Warning_Box(text);
        }
    }
    Copy_Window_To_Buffer(window);
    return rc;
}

int Run_Display_Extra_Command(int id, Window_Handle window)
{
    switch (id) {
    case 1140:
        Save_Screen_Image(&System_Info, Display_Window_Data.results_loaded == 1 ? Survey_Data_2.data_file_name : "",
                          window);
        return 1;
    case 1047:
        Save_Contour_Values(&System_Info, &Graphics_Settings, window);
        return 1;
    case 1010:
        Choose_Colour_Or_BW(&Graphics_Settings, &Display_Window_Data, window);
        return 1;
    case 1121:
        Reverse_Colour_Scheme(&Graphics_Settings, &Display_Window_Data, window);
        return 1;
    case 1122:
        Customise_Colour_Scheme(&System_Info, &Graphics_Settings, &Display_Window_Data, window);
        return 1;
    case 1124:
        Read_Colour_Scheme(&System_Info, &Graphics_Settings, &Display_Window_Data, window);
        return 1;
    case 1125:
        Use_Voxler_Rainbow(&Graphics_Settings, window);
        return 1;
    case 5380:
        Choose_Fade_Out(window);
        return 1;
    case 1420:
        Choose_Display_Font(&Graphics_Settings, &Display_Window_Data, window);
        return 1;
    default:
        return 0;
    }
}
