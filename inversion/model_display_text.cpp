// The text lines of the model display after each iteration: the status line
// and one line per iteration under the run's information lines, in the main
// window and in its off-screen copy.
#include <cstdio>

#include "inversion/ip_inversion.h"
#include "inversion/iteration_page.h"
#include "inversion/iteration_steps.h"
#include "inversion/lsq3d.h"
#include "platform/draw.h"
#include "platform/window.h"
#include "shell/inversion_model.h"
#include "shell/status.h"
#include "shell/system_info.h"

int (*Draw_Iteration_Model)(System_Info_Record* si, Graphics_Settings_Record* gs, Inversion_Model* model,
                            Survey_Data* survey, const Iteration_Page* page, Window_Handle window) = nullptr;
int (*Draw_IP_Iteration_Model)(System_Info_Record* si, Graphics_Settings_Record* gs, Inversion_Model* model,
                               Survey_Data* survey, const IP_Iteration_Page* page, Window_Handle window) = nullptr;

namespace {

int text_x = 10;
int text_y = 10;

}  // namespace

void Set_Run_Text_Position(int x, int y)
{
    text_x = x;
    text_y = y;
}

int Run_Text_Y() { return text_y; }

namespace {

void Write_Run_Text_Line(System_Info_Record* system, const char* text, Window_Handle window)
{
    Draw_Context* dc = window ? Get_Window_DC(window) : nullptr;
    int y = text_y;
    Print_Report_Line(&y, 18, text, dc);
    if (window)
        Present_Window(window);
    // The off-screen copy from which a paint restores the window.
    if (system->Bitmap_Drawing_Flag == 1 && system->Screen_DC)
        Text_Out(system->Screen_DC, text_x, text_y, text);
    text_y = y;
}

}  // namespace

void Display_IP_Model_Iteration(System_Info_Record* system, Graphics_Settings_Record* gs, Inversion_Model* model,
                                Survey_Data* survey, Lsq3d* lsq, Window_Handle window)
{
    // The IP model's layers drawn in the window, in mV/V, as the resistivity
    // model is (a run without a window writes its line).
    if (model->display_each_iteration == 1 && window && gs && survey && lsq->ip_model && lsq->ip_display &&
        Draw_IP_Iteration_Model) {
        IP_Iteration_Page page;
        page.ip_model = lsq->ip_model;
        page.ip_display = lsq->ip_display;
        page.iteration = lsq->nitcount;
        page.ip_misfit = lsq->ip_misfit;
        page.rms_ip = lsq->rms_ip;
        page.robust = lsq->ip_dataconstr == 1 ? 1 : 0;
        page.show_blocks = lsq->large_grid;
        if (Draw_IP_Iteration_Model(system, gs, model, survey, &page, window) == 0)
            return;
    }
    char text[128];
    snprintf(text, sizeof text, "Iteration %d, RMS error %.2f", lsq->nitcount, 100.0 * lsq->rms_ip);
    Write_Run_Text_Line(system, text, window);
}

void Display_Model_Iteration(System_Info_Record* system, Graphics_Settings_Record* gs, Inversion_Model* model,
                             Survey_Data* survey, Lsq3d* lsq, Window_Handle window)
{
    char text[128];
    snprintf(text, sizeof text,
             model->robust_data == 0 ? "Iteration %d  RMS error %6.2f " : "Iteration %d  Abs. error %6.2f ",
             lsq->nitcount, 100.0 * lsq->rmslog_res);
    Show_Status_Progress(text, 0.0f);

    // The model's layers drawn in the window (a run without a window writes its line).
    if (model->display_each_iteration == 1 && window && gs && survey && lsq->rt && Draw_Iteration_Model) {
        Iteration_Page page;
        page.values = lsq->rt;
        page.iteration = lsq->nitcount;
        page.misfit = lsq->rmslog_res;
        page.robust = model->robust_data != 0 ? 1 : 0;
        page.show_blocks = lsq->large_grid;
        Draw_Iteration_Model(system, gs, model, survey, &page, window);
        return;
    }

    snprintf(text, sizeof text, "Iteration %d, RMS error %.2f", lsq->nitcount, 100.0 * lsq->rmslog_res);
    Write_Run_Text_Line(system, text, window);
}
