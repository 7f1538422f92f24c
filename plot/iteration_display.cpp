/*
 * Draws the model of one iteration into the window, then again into the off-screen bitmap, and
 * sends IP results through the same drawing. The contour values come from the range of the whole
 * value array, so the pages of a time-lapse model can be compared by colour. IP values are first
 * scaled into a display array of their own and then take the resistivity path. The bitmap flag in
 * the system record is 0 while a model page goes to the window, and its saved value returns before
 * the bitmap pass.
 */
#include "plot/iteration_display.h"

#include <cstdio>
#include <string>

#include "platform/draw.h"
#include "platform/window.h"
#include "plot/contour_values.h"
#include "plot/section_display.h"
#include "shell/file_names.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/screen_bitmap.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// The layer sections of an iteration's pages, with the iteration's contour
// values and scale; each page sets its cell values, title and series_display.
void Set_Page_Request(Graphics_Settings_Record* gs, const Survey_Data* survey, const Iteration_Page* page,
                      Model_Sections_Request* rq)
{
    rq->sections_per_row = gs->iteration_sections_per_row;
    rq->scale = &gs->iteration_scale;
    rq->direct_values = 1;
    rq->keep_contours = 1;
    rq->contours = gs->iteration_contours;
    rq->absolute_error = page->robust;
    rq->quantity = page->ip ? 1 : 0;
    rq->ip_type = page->ip ? 1 : 0;
    rq->legend_suffix = survey->ip_unit_text;
    // The values handed over belong to one iteration, so the count stays 1 even when
    // page->iteration is, say, 5.
    rq->model_count = 1;
    rq->iteration = page->iteration;
    rq->max_sections = gs->iteration_max_sections;
    rq->vertical_sections = 0;
    rq->misfit = page->misfit;
    rq->show_blocks = page->show_blocks;
}

}  // namespace

int Display_Iteration_Model(System_Info_Record* si, Graphics_Settings_Record* gs, Inversion_Model* model,
                            Survey_Data* survey, const Iteration_Page* page, Window_Handle window)
{
    // Without a window, values or cells nothing is drawn, and the caller gets 0 just as after a
    // drawn page.
    if (!window || !page->values || model->nmodel_blocks < 1)
        return 0;
    Draw_Context* dc = Get_Window_DC(window);
    if (!dc)
        return 0;
    const int64_t nmodel = model->nmodel_blocks;
    const int ntime = survey->ntime > 1 ? survey->ntime : 1;
    Clear_Window_To_Buffer(window);   // the page starts on a blank window
    float maximum = 0;
    // The range spans every series at once, so one set of contours serves all pages: 3 series of
    // 500 cells give a range over 1500 values.
    const float minimum = Data_Range(static_cast<int64_t>(ntime) * nmodel, page->values, &maximum);
    Set_Contour_Values(gs, gs->contour_count_2, gs->iteration_contours, page->ip ? 1 : 2, maximum, minimum, window);
    gs->contour_count = gs->contour_count_2;

    Model_Sections_Request rq;
    Set_Page_Request(gs, survey, page, &rq);
    // Both paths below set the flag to 0 for the window drawing, so each must put this saved value
    // back before it returns.
    const int bitmap = si->Bitmap_Drawing_Flag;
    // rq.title will point into this string, so it must stay alive and unchanged until the bitmap
    // pass is over.
    std::string title = survey->title;
    if (ntime < 2) {
        title += page->ip ? " - IP model" : survey->ip_type == 1 ? " - Resistivity model" : "";
        if (bitmap == 1)
            Clear_Screen_Bitmap(si);
        si->Bitmap_Drawing_Flag = 0;
        rq.cell_values = page->values;
        rq.title = title.c_str();
        rq.series_display = 0;
        Display_Model_Sections(&rq, gs, &Display_Window_Data, si, survey, model, dc, window);
        Present_Window(window);
        si->Bitmap_Drawing_Flag = bitmap;
        if (bitmap == 1 && si->Screen_DC) {
            Clear_Screen_Bitmap(si);
            Display_Model_Sections(&rq, gs, &Display_Window_Data, si, survey, model, si->Screen_DC, window);
        }
        return 0;
    }
    // Several series: one page each, a second apart, the first kept in the bitmap.
    char text[640];
    std::snprintf(text, sizeof text, "%s time models", survey->title);
    Show_Status_Progress(text, 0.0f);
    si->Bitmap_Drawing_Flag = 0;
    for (int t = 1; t <= ntime; ++t) {
        std::snprintf(text, sizeof text, page->ip ? "%s time IP model %d" : "%s time model %d", survey->title, t);
        Fill_Image(dc, WINDOW_COLOUR);
        // Series t starts (t - 1) * nmodel values into the array: with 500 cells, series 3 starts
        // at value 1000.
        rq.cell_values = page->values + static_cast<int64_t>(t - 1) * nmodel;
        // The title shares its buffer with the status line, so the page must be drawn before the
        // buffer is written again below.
        rq.title = text;
        rq.series_display = 1;
        Display_Model_Sections(&rq, gs, &Display_Window_Data, si, survey, model, dc, window);
        Present_Window(window);
        std::snprintf(text, sizeof text, "%s time model %d", survey->title, t);
        Show_Status_Progress(text, 0.0f);
        Redraw_Status_Windows();
        Pump_Messages();
        // A second for the eye to take each page in; nobody watches a
        // headless or command-line run.
        if (t < ntime && !Platform_Is_Headless() && si->Command_Line_Batch_Flag == 0)
            Wait_Ticks(1000);
    }
    si->Bitmap_Drawing_Flag = bitmap;
    // The loop leaves the last series in the request, so values and title are set back to series 1
    // for the bitmap.
    if (bitmap == 1 && si->Screen_DC) {
        Clear_Screen_Bitmap(si);
        std::snprintf(text, sizeof text, page->ip ? "%s time IP model 1" : "%s time model 1", survey->title);
        rq.cell_values = page->values;
        rq.title = text;
        rq.series_display = 1;
        Display_Model_Sections(&rq, gs, &Display_Window_Data, si, survey, model, si->Screen_DC, window);
    }
    return 0;
}

int Display_IP_Model_Iteration(System_Info_Record* si, Graphics_Settings_Record* gs, Inversion_Model* model,
                               Survey_Data* survey, const IP_Iteration_Page* page, Window_Handle window)
{
    if (page->display_each_iteration == 0) {
        char text[128];
        // rms_ip is a fraction and is shown in percent: 0.0523 prints as 5.23.
        std::snprintf(text, sizeof text, "Iteration %d, RMS error %.2f", page->iteration, 100.0 * page->rms_ip);
        Draw_Context* dc = window ? Get_Window_DC(window) : nullptr;
        int y = page->text_y ? *page->text_y : 10;
        Print_Report_Line(&y, 18, text, dc);
        if (window)
            Present_Window(window);
        // *page->text_y still holds the old height here, because y is written back afterwards; the
        // bitmap line thus starts at the same height as the window line.
        if (si->Bitmap_Drawing_Flag == 1 && si->Screen_DC)
            Text_Out(si->Screen_DC, page->text_x, page->text_y ? *page->text_y : 10, text);
        if (page->text_y)
            *page->text_y = y;
        return 0;
    }
    if (!page->ip_model || !page->ip_display || model->nmodel_blocks < 1)
        return 1;
    const int ntime = survey->ntime > 1 ? survey->ntime : 1;
    const int64_t n = static_cast<int64_t>(ntime) * model->nmodel_blocks;
    // The scaled copy goes to ip_display, which must hold ntime * nmodel_blocks values; ip_model
    // keeps its own units. A value of 0.012 becomes 12.
    for (int64_t i = 0; i < n; ++i)
        page->ip_display[i] = 1000.0f * page->ip_model[i];
    Iteration_Page ip;
    ip.values = page->ip_display;
    ip.ip = 1;
    ip.iteration = page->iteration;
    ip.misfit = page->ip_misfit;
    ip.robust = page->robust;
    ip.show_blocks = page->show_blocks;
    return Display_Iteration_Model(si, gs, model, survey, &ip, window);
}

void Install_Iteration_Drawing()
{
    Draw_Iteration_Model = Display_Iteration_Model;
    Draw_IP_Iteration_Model = Display_IP_Model_Iteration;
}
