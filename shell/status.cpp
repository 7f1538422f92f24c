#include "shell/status.h"

#include <cmath>
#include <cstring>
#include <mutex>

Status_Window_Record Status_Window_Data;
Flag_Window_Record Next_Window_Data = {"Next Window", 0, 0, 0, nullptr};
Flag_Window_Record Quit_Window_Data = {"Quit Window", 0, 0, 0, nullptr};

int& User_Abort_Flag = Quit_Window_Data.flag;
int& Next_Step_Flag = Next_Window_Data.flag;

namespace {

const Status_Backend* status_backend = nullptr;
std::mutex report_mutex;
std::vector<std::string> report_lines;

void Set_Status_Text(const char* text)
{
    std::strncpy(Status_Window_Data.status_text, text ? text : "",
                 sizeof Status_Window_Data.status_text - 1);
    Status_Window_Data.status_text[sizeof Status_Window_Data.status_text - 1] = '\0';
    int cut = Status_Window_Data.max_text_length;
    if (cut >= 0 && cut < static_cast<int>(sizeof Status_Window_Data.status_text) &&
        static_cast<int>(std::strlen(Status_Window_Data.status_text)) > cut)
        Status_Window_Data.status_text[cut] = '\0';
}

int Redraw_And_Pump()
{
    if (status_backend && status_backend->redraw_status_windows)
        status_backend->redraw_status_windows();
    return Pump_Messages();
}

}  // namespace

int Show_Status_Progress(const char* text, float fraction)
{
    Set_Status_Text(text);
    double f = fraction;
    if (!(f > 0.0))
        f = 0.0;
    if (f > 1.0)
        f = 1.0;
    double len = f * Status_Window_Data.bar_width;
    Status_Window_Data.bar_length = static_cast<int>(len < 0 ? -std::floor(-len + 0.5) : std::floor(len + 0.5));
    return Redraw_And_Pump();
}

int Show_Status_Message(const char* text)
{
    Set_Status_Text(text);
    Status_Window_Data.bar_length = Status_Window_Data.bar_width;
    return Redraw_And_Pump();
}

int Pump_Messages()
{
    if (status_backend && status_backend->pump_messages)
        return status_backend->pump_messages();
    return 0;
}

int Print_Report_Line(int* y, int step, const char* text, Draw_Context* dc)
{
    int result = 1;
    {
        std::lock_guard<std::mutex> lock(report_mutex);
        report_lines.emplace_back(text ? text : "");
        if (report_lines.size() > 100000)
            report_lines.erase(report_lines.begin(), report_lines.begin() + 50000);
    }
    if (status_backend && status_backend->draw_report_text && dc)
        result = status_backend->draw_report_text(dc, 10, *y, text ? text : "");
    *y += step;
    return result;
}

int Print_Report_Line_If(int flag, int* y, int step, const char* text, Draw_Context* dc)
{
    if (flag == 0)
        return 0;
    return Print_Report_Line(y, step, text, dc);
}

void Set_Status_Backend(const Status_Backend* backend) { status_backend = backend; }

std::vector<std::string> Take_Report_Lines()
{
    std::lock_guard<std::mutex> lock(report_mutex);
    std::vector<std::string> lines;
    lines.swap(report_lines);
    return lines;
}
