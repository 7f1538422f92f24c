// The table through which the platform layer reaches the window system.
//
// The platform routines keep the program's own state (windows, messages,
// images, dialog controls) and call these entries for what only the window
// system can do: rasterise lines, shapes and text, show windows and dialogs,
// take input, run file dialogs and encode images. The Qt back end
// (platform/qt) fills the table at start-up; with no back end the layer runs
// headless, as in the tests of the core.
#pragma once

#include "platform/draw.h"
#include "platform/window_types.h"

enum Shape_Kind { SHAPE_RECTANGLE = 1, SHAPE_ELLIPSE = 2, SHAPE_POLYGON = 3 };
enum Window_Change { CHANGE_SHOWN = 1, CHANGE_GEOMETRY = 2, CHANGE_TITLE = 3, CHANGE_IMAGE = 4 };

struct File_Dialog_Request {
    int save = 0;                   // 1 Save As, 0 Open
    Window_Handle owner = nullptr;
    const char* title = "";
    const char* folder = "";
    const char* const* filters = nullptr;  // description, pattern, description, pattern ...
    int filter_count = 0;           // pairs
    int filter_index = 0;           // 0-based pair shown first
    const char* initial_name = "";
};

struct Platform_Backend {
    // Drawing into the image of a context with its selected objects.
    int (*draw_lines)(Draw_Context* dc, const Draw_Point* points, int count);
    int (*draw_shape)(Draw_Context* dc, int shape, const Draw_Point* points, int count);
    int (*draw_text)(Draw_Context* dc, int x, int y, const char* text, int length);
    int (*measure_text)(const Draw_Object* font, const char* text, int length, Text_Size* size);
    int (*font_metrics)(const Draw_Object* font, Text_Metrics* metrics);
    int (*save_image)(const Draw_Context* dc, const char* path, int format);

    // Windows: a native window mirrors each of ours and shows its image.
    int (*window_created)(Window_Handle window);
    void (*window_destroyed)(Window_Handle window);
    void (*window_changed)(Window_Handle window, int change);
    // Handles pending native events (which post our messages); waits up to
    // wait_ms for one when nothing is pending (-1: no limit, 0: no wait).
    void (*process_events)(int wait_ms);
    int (*screen_size)(int* width, int* height);
    void (*set_cursor)(int cursor);

    // Dialogs: built from their template when created, updated when the
    // program sets a control.
    int (*dialog_created)(Window_Handle dialog);
    void (*dialog_item_changed)(Window_Handle dialog, int control_id);

    // 1 with the chosen path in path (size bytes), 0 when cancelled.
    int (*file_dialog)(const File_Dialog_Request* request, char* path, int size);
    // Opens a document with the desktop's viewer; 0 on success.
    int (*open_document)(const char* path);
};

// nullptr puts back the headless layer.
void Set_Platform_Backend(const Platform_Backend* backend);
const Platform_Backend* Platform_Backend_In_Use();
