// The apparent-resistivity statistics window (command 1130, class "Res
// Display Window", menu 112): a histogram of the measured apparent
// resistivities of the first time series in doubling bins, a cyan lower and
// a green upper selection line moved by keys, and the save of the data set
// without the data outside the lines. Also the save shared by both
// statistics windows.
#include "display/statistics.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "datafile/write_data_file.h"
#include "display/display_common.h"
#include "display/display_window.h"
#include "platform/draw.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "shell/file_dialogs.h"
#include "shell/file_names.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/screen_bitmap.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"
#include "results/results_file.h"

namespace {

// -1 after creation, 0 while the first paint runs, 15 afterwards.
int first_paint_state = 0;


void Text_At(Draw_Context* dc, int x, int y, const char* text) { Text_Out(dc, x, y, text); }

int Text_Length(const char* text) { return static_cast<int>(std::strlen(text)); }

// Every flag from the value limits, both inclusive.
void Select_Within_Limits(Statistics_Window_Record* st)
{
    for (int64_t i = 0; i < st->num_data; ++i)
        st->selected_flags[i] = st->values[i] >= st->lower_limit && st->values[i] <= st->upper_limit ? 1 : 0;
}

// Draws the whole picture into the back buffer and then shows that buffer, so later paint messages
// can bring it back without recomputing anything. The drawing also sets the value limits from the
// line positions, so flags based on those limits must be computed after this call. Without a back
// buffer nothing is drawn and the limits stay as they were.
void Redraw(Statistics_Window_Record* st, Window_Handle window)
{
    Draw_Context* back = System_Info.Screen_DC;
    if (!back)
        return;
    Fill_Image(back, Rgb(255, 255, 255));
    st->selected_count = Draw_Stat_Histogram(st, Survey_Data_2.title, &Graphics_Settings, back);
    Show_Back_Buffer(window);
}

void First_Paint(Statistics_Window_Record* st, Window_Handle window)
{
    // Leaving -1 before the message box matters: a paint message that arrives while the box is up
    // then just shows the back buffer instead of starting this set-up again.
    first_paint_state = 0;
    Message_Box("Welcome to Apparent Resistivity Statistics Window.\nAfter viewing the model or sections,\nclick Exit "
                "to return to the Main Menu.",
                "Message", BOX_OK | BOX_ICON_INFORMATION);
    first_paint_state = 15;
    // The order is fixed: the drawing needs the character and client sizes measured here and the
    // bins built next.
    Measure_Statistics_Window(st, window);
    Build_Stat_Bins(st->values, st->num_data, st);
    Redraw(st, window);
    // The drawing above ran with 0 and put both lines at their outer places. From here on drawings
    // must leave the lines alone, or each key press would be undone by the redraw that follows it.
    st->limits_placed = 1;
    Redraw(st, window);
    // The starting places become the range of movement that Move_Stat_Line enforces, so they can
    // be taken only once a drawing has placed the lines.
    st->lower_bound = st->lower_position;
    st->upper_bound = st->upper_position;
}

void Save_Trimmed_Data(Statistics_Window_Record* st, Window_Handle window)
{
    Survey_Data* s = &Survey_Data_2;
    // The raw measured IP values of the results are preferred when they are there; otherwise the
    // survey's own IP values are written.
    const Results_Display_Data* rd = Results_Display(&Inversion_Model_2);
    const float* ip = rd && rd->measured_ip_raw ? rd->measured_ip_raw : s->ip_value;
    // Null error arrays make Save_Edited_Data keep the survey's own errors and error type.
    Save_Edited_Data(s, ip, st->selected_flags, nullptr, nullptr, s->data_err, "*.dat", "Edited data saved in file\n%s",
                     window);
    // Cleared whatever the outcome, so a cancelled or failed save is not tried again.
    st->trim_requested = 0;
}

}  // namespace

// ---- Bins and drawing

void Build_Stat_Bins(const float* values, int64_t n, Statistics_Window_Record* st)
{
    float maximum = 0;
    const float minimum = Data_Range(n, values, &maximum);
    st->minimum = minimum;
    st->maximum = maximum;
    // b0: the power of ten just below the minimum (0.001 at most 0.01).
    float f = 0.01f;
    // Raises f by tens until it reaches the minimum, then steps back one decade. A minimum of 25
    // takes f through 0.1, 1 and 10 to 100, which gives b0 = 10. The limit of 31 rounds ends the
    // loop for extreme values.
    if (minimum > 0.01f)
        for (int k = 0; k < 31 && minimum > f; ++k)
            f *= 10.0f;
    const float b0 = f / 10.0f;
    // Counts the doublings needed to reach the maximum. With b0 = 10 and a maximum of 300, t runs
    // 20, 40, 80, 160, 320 and count ends at 6. When the maximum is not above b0, one bin remains.
    // The cap of 32 keeps the indices within the arrays.
    int count = 1;
    if (maximum > b0) {
        float t = b0;
        while (maximum > t && count < 32) {
            t *= 2.0f;
            ++count;
        }
    }
    float* b = st->bounds;
    b[0] = b0;
    for (int j = 1; j < count; ++j)
        b[j] = b[j - 1] * 2.0f;
    // Closes the last bin so that it takes whatever lies above the last doubled boundary, which
    // happens only when the cap of 32 stopped the doubling. Otherwise that boundary already
    // reaches the maximum and this bin stays empty: in the example the boundaries are 10 to 320
    // and then 301.
    b[count] = maximum + 1.0f;
    for (int j = 0; j < 36; ++j)
        st->bin_count[j] = 0;
    // A value on a boundary belongs to the bin below it.
    for (int64_t i = 0; i < n; ++i)
        for (int j = 0; j < count; ++j)
            if (b[j + 1] >= values[i]) {
                // Only upper boundaries are tested, from the lowest bin up, so the first match
                // wins and a value at or below b0, zero and negative ones included, falls into the
                // first bin.
                ++st->bin_count[j];
                break;
            }
    // The start at a power of ten can leave up to three empty doublings below the data: a minimum
    // of 90 starts at 10 and leaves 10-20, 20-40 and 40-80 empty. Counts and boundaries move down
    // together so that bin j keeps lying between b[j] and b[j + 1].
    for (int drop = 0; drop < 3 && st->bin_count[0] == 0 && count > 2; ++drop) {
        for (int j = 0; j < count; ++j) {
            st->bin_count[j] = st->bin_count[j + 1];
            b[j] = b[j + 1];
        }
        st->bin_count[count] = 0;
        --count;
    }
    // For data from 25 to 300 the loop above dropped 10-20 and this drops the empty closing bin,
    // leaving four bars: 20-40, 40-80, 80-160 and 160-320.
    if (st->bin_count[count - 1] == 0 && count > 2)
        --count;
    st->num_bars = count;
}

// The percentage axis left of a histogram: ticks at steps of 10, 5, 2 or
// 1 per cent up to the largest bar, and the three-line title. format writes
// the tick label from the percentage.
void Draw_Percentage_Axis(Draw_Context* dc, int g, int y0, int height, int largest, int64_t n, int cw, int ch,
                          const char* format)
{
    // Guards the divisions below: both n and the resulting fraction serve as divisors.
    if (n < 1 || largest < 1)
        return;
    // The step follows the share of the tallest bar, so that the axis has neither too few nor too
    // many ticks. With 64 of 200 data, 64 exceeds 50 but not 100, so the step is 5 per cent; the
    // share of 0.32 then gives ticks 0 to 6, that is 0 to 30 per cent.
    float step = 0.01f;
    if (largest > n / 2)
        step = 0.1f;
    else if (largest > n / 4)
        step = 0.05f;
    else if (largest > n / 8)
        step = 0.02f;
    const float fraction = static_cast<float>(largest) / static_cast<float>(n);
    const int ticks = Round_To_Int(std::floor(fraction / step));
    // The tick at which the middle title line stands. The words are listed from the bottom up
    // because the ticks are drawn upwards: with ticks = 6, u is 3 and the three words go to ticks
    // 2, 3 and 4. With very few ticks, words whose tick does not exist are left out.
    const int u = (ticks + 1) / 2;
    const char* words[3] = {"data points", "of total", "Percentage"};
    float s = 0;
    int y_below = y0;
    for (int i = 0; i <= ticks; ++i) {
        // Dividing by fraction puts the tallest bar's own percentage exactly height pixels above
        // the base line, so the ticks match the bars.
        const int y = y0 - Round_To_Int(height * s / fraction);
        Move_To(dc, g, y);
        Line_To(dc, g - 4, y);
        char label[32];
        std::snprintf(label, sizeof label, format, 100.0 * s);
        Text_At(dc, g - (Text_Length(label) + 1) * cw, y - ch / 2, label);
        for (int k = 0; k < 3; ++k)
            if (i == u - 1 + k) {
                // Halfway between this tick and the one below, so the title does not run into the
                // tick labels.
                const int ty = (y_below - ch + y) / 2;
                Text_At(dc, g - (Text_Length(words[k]) + 2) * cw, ty, words[k]);
            }
        y_below = y;
        s += step;
    }
}

int Draw_Stat_Histogram(Statistics_Window_Record* st, const char* title, const Graphics_Settings_Record* gs,
                        Draw_Context* dc)
{
    const int cw = st->char_width > 0 ? st->char_width : 8;
    const int ch = st->char_height > 0 ? st->char_height : 16;
    const int W = st->window_width, H = st->window_height;
    const int count = st->num_bars;
    const int64_t n = st->num_data;
    // Bars take up to two thirds of the window height; the rest holds the title above and the
    // labels and text lines below.
    const int d = 2 * H / 3;
    const int g = 18 * cw;
    int w = 4 * cw;
    // The width of all bars with their gaps, each bar taking one and a half times its own width.
    // If that does not fit beside the left margin, bars shrink from four characters to three. With
    // 8-pixel characters and a window 1000 wide, 17 bars need 816 of the 856 pixels and fit; 18
    // need 864 and are narrowed.
    int L = (4 * cw * 3 * count) / 2;
    if (L > W - 18 * cw) {
        w = 3 * cw;
        L = (9 * cw * count) / 2;
    }
    const int y0 = d + 3 * ch;
    Select_Object(dc, gs->colour_pens[24]);
    Move_To(dc, g, y0);
    Line_To(dc, g + w + L, y0);
    Move_To(dc, g, y0);
    Line_To(dc, g, 3 * ch);

    const int p = 3 * w / 2;
    // One key press moves a line by exactly one bar with its gap, so a line that starts in a gap
    // stays in gaps.
    st->key_step = p;
    // Starts at 1 so that the bar height below never divides by zero when all bins are empty.
    int largest = 1;
    for (int j = 0; j < count; ++j)
        if (st->bin_count[j] > largest)
            largest = st->bin_count[j];
    Draw_Object* old_brush = Select_Object(dc, gs->colour_brushes[28]);
    char text[256];
    for (int j = 0; j < count; ++j) {
        const int x = g + w / 2 + j * p;
        st->bar_left[j] = x;
        const int h = Round_To_Int(static_cast<float>(st->bin_count[j]) * d / largest);
        Rectangle(dc, x, y0 - h, x + w, y0 + 1);
        // The label under a bar is its lower boundary, with fewer decimals the larger it is.
        const float b = st->bounds[j];
        std::snprintf(text, sizeof text, b >= 99.999f ? "%.0f" : b < 1.0f ? "%.2f" : "%.1f", b);
        Text_At(dc, x, y0 + ch, text);
        std::snprintf(text, sizeof text, "%d", st->bin_count[j]);
        Text_At(dc, x, y0 + 2 * ch, text);
    }
    Select_Object(dc, old_brush);
    const int x_end = g + w / 2 + count * p;
    const char* row_titles[2] = {"Resistivity value", "Number of points"};
    for (int k = 0; k < 2; ++k)
        Text_At(dc, g - Text_Length(row_titles[k]) * cw, y0 + (k + 1) * ch, row_titles[k]);
    Draw_Percentage_Axis(dc, g, y0, d, largest, n, cw, ch, "%.0f");

    std::snprintf(text, sizeof text, "Total number of data points is %lld", static_cast<long long>(n));
    Text_At(dc, 8, y0 + 3 * ch, text);
    if (title)
        Text_At(dc, g + (L - Text_Length(title) * cw) / 2, 1, title);

    // Both lines start in the gaps outside the bars, so everything is selected. With 8-pixel
    // characters and four bars, the bars start at 160, 208, 256 and 304, the lower line stands at
    // 152 and the upper one at 344. The initial places are kept to tell later whether the user
    // moved anything.
    if (st->limits_placed == 0) {
        st->lower_position = st->initial_lower = g + w / 4;
        st->upper_position = st->initial_upper = x_end - w / 4;
    }
    Select_Object(dc, gs->colour_pens[31]);
    Move_To(dc, st->lower_position, y0 + 1);
    Line_To(dc, st->lower_position, 3 * ch);
    Select_Object(dc, gs->colour_pens[27]);
    Move_To(dc, st->upper_position, y0 + 1);
    Line_To(dc, st->upper_position, 3 * ch);
    Select_Object(dc, gs->colour_pens[24]);

    // The limits start at the full data range and narrow only when a bar lies outside a line, so
    // untouched lines select the true minimum and maximum rather than bin boundaries.
    st->lower_limit = st->minimum;
    st->upper_limit = st->maximum;
    int64_t selected = n;
    bool upper_found = false;
    for (int j = 0; j < count; ++j) {
        // A bar is outside when its left edge is left of the line. Later excluded bars overwrite
        // the limit, so the last one's upper boundary stays: with bars 20-40, 40-80 and so on, a
        // lower line moved from 152 to 200 drops the bar at 160 and gives 40.
        if (st->bar_left[j] < st->lower_position) {
            selected -= st->bin_count[j];
            st->lower_limit = st->bounds[j + 1];
        }
        if (st->bar_left[j] > st->upper_position) {
            selected -= st->bin_count[j];
            // Only the first bar beyond the line sets the limit, since those after it have higher
            // boundaries. With the upper line at 248 the bars at 256 and 304 drop out and the
            // limit is 80, the lower boundary of the bar at 256.
            if (!upper_found)
                st->upper_limit = st->bounds[j];
            upper_found = true;
        }
    }
    st->lower_at_draw = st->lower_position;
    st->upper_at_draw = st->upper_position;

    std::snprintf(text, sizeof text, "Number of data points selected is %lld     ", static_cast<long long>(selected));
    Text_At(dc, 8, y0 + 4 * ch, text);
    std::snprintf(text, sizeof text, "Maximum value %.1f.  Maximum value selected %.1f.   ", st->maximum,
                  st->upper_limit);
    Text_At(dc, 8, y0 + 5 * ch, text);
    std::snprintf(text, sizeof text, "Minimum value %.2f.  Minimum value selected %.2f.   ", st->minimum,
                  st->lower_limit);
    Text_At(dc, 8, y0 + 6 * ch, text);
    const int xh = x_end + 2 * cw;
    Text_At(dc, xh, y0 + 3 * ch, "Use the left and right arrows keys to");
    Text_At(dc, xh, y0 + 4 * ch, "move the GREEN data selection line.");
    Text_At(dc, xh, y0 + 5 * ch, "Use the Home and PgUp keys to");
    Text_At(dc, xh, y0 + 6 * ch, "move the CYAN data selection line.");
    st->selected_count = static_cast<int>(selected);
    return st->selected_count;
}

// Tries the move on copies and stores it only if it is allowed, so a refused key leaves the lines
// unchanged. It alters positions only; the caller must redraw to get new limits. Because the lines
// start a whole number of steps apart and may not meet, at least one bar stays between them: with
// lines at 152 and 344 and a step of 48, the lower one stops at 296.
int Move_Stat_Line(Statistics_Window_Record* st, int key)
{
    int lower = st->lower_position, upper = st->upper_position;
    switch (key) {
    case KEY_LEFT: upper -= st->key_step; break;
    case KEY_RIGHT: upper += st->key_step; break;
    case KEY_PRIOR: lower += st->key_step; break;
    case KEY_HOME: lower -= st->key_step; break;
    default: return 0;
    }
    // Within the first drawing's places, and the lower line always left of
    // the upper one: crossed lines would select nothing.
    if (lower < st->lower_bound || lower > st->upper_bound || upper < st->lower_bound || upper > st->upper_bound ||
        lower >= upper)
        return 0;
    if (lower == st->lower_position && upper == st->upper_position)
        return 0;
    st->lower_position = lower;
    st->upper_position = upper;
    return 1;
}

// ---- What both windows share

int Raise_Open_Statistics_Window(const Statistics_Window_Record* st)
{
    // A stored handle counts only if its window still exists, so a stale one does not block
    // opening a new window.
    for (Window_Handle open : {Res_Display_Window_Data.window, st->window})
        if (open && Is_Window(open)) {
            Show_Window(open, SHOW_MAXIMIZED);
            return 1;
        }
    return 0;
}

void Measure_Statistics_Window(Statistics_Window_Record* st, Window_Handle window)
{
    Invalidate_Window(window, 1);
    Validate_Window(window);
    Copy_Window_To_Buffer(window);
    Text_Metrics tm;
    // Zero means success here. On failure the sizes already in the record stay, and the drawing
    // falls back to 8 x 16 if they are not positive.
    if (Get_Text_Metrics(Get_Window_DC(window), &tm) == 0) {
        st->char_width = tm.ave_char_width > 0 ? tm.ave_char_width : 8;
        st->char_height = tm.height > 0 ? tm.height : 16;
    }
    Draw_Rect client;
    if (Get_Client_Rect(window, &client) == 0) {
        st->window_width = client.right - client.left;
        st->window_height = client.bottom - client.top;
    }
}

int Is_Statistics_Exit_Key(int key)
{
    return key == KEY_ESCAPE || key == 'Q' || key == KEY_F1 + 1;
}

void Trace_Statistics_Create(const char* title, const float* values, int64_t n)
{
    if (Trace_Log.enabled != 1)
        return;
    Trace_Format(&Trace_Log, "%s\n", title);
    for (int i = 0; i < 20 && i < n; ++i)
        Trace_Format(&Trace_Log, "%4d %12.3f\n", i + 1, values[i]);
}

void Paint_Statistics_Window(Statistics_Window_Record* st, Window_Handle window, int first_paint_state,
                             void (*first_paint)(Statistics_Window_Record*, Window_Handle))
{
    if (first_paint_state == -1) {
        // Marks the window as painted before the set-up starts; otherwise paint messages would
        // keep coming while it shows its message box.
        Begin_Paint(window);
        End_Paint(window);
        first_paint(st, window);
        return;
    }
    Paint_Back_Buffer(window);
}

void Close_Statistics_Window(Statistics_Window_Record* st, int changed, const char* title, Window_Handle window)
{
    if (changed) {
        if (Message_Box("Would you like to trim the data set\nusing the limits selected?", title,
                        BOX_YES_NO | BOX_ICON_QUESTION) == ANSWER_YES) {
            st->trim_requested = 1;
            Message_Box("In order to use the edited data\nset, you  will need to save it into\na new data file. "
                        "Please type in the\nname of the file in the next dialog box.",
                        "Message", BOX_OK | BOX_ICON_INFORMATION);
        } else {
            st->trim_requested = 0;
        }
    }
    // Posted, not sent, so the key or menu handler that led here finishes before the window goes.
    // The answer is already in trim_requested by then, ready for the MSG_DESTROY handler.
    Post_Message(window, MSG_CLOSE, 0, 0);
}

int Save_Edited_Data(Survey_Data* survey, const float* ip_values, const unsigned char* selected,
                     const float* res_errors, const float* ip_errors, int error_type, const char* initial_name,
                     const char* ok_text, Window_Handle window)
{
    Survey_Data* s = survey;
    // Counted before the dialog opens, so the user is not asked for a name when there is nothing
    // to write.
    int64_t kept = 0;
    for (int64_t i = 0; i < s->num_data; ++i)
        kept += selected[i] == 1;
    if (kept == 0) {
        Warning_Box("No data point lies within the selected limits.\nNo data file was saved.");
        return 1;
    }
    char name[1024];
    char title[512] = "Output edited data file";
    Copy_Text(name, sizeof name, initial_name);
    if (Choose_Save_File(window, &System_Info.File_Dialog, name, title, System_Info.Input_Folder, 0) == 0)
        return 1;
    const std::string path = Replace_File_Extension(name, ".dat");
    Copy_Text(name, sizeof name, path.c_str());
    Trace_Format(&Trace_Log, "Call_Save_Edit_Data data_err %d\nzaverage %.3f zwater %.3f spxx %.3f\n", error_type,
                 s->zaverage, s->zwater, s->spxx);

    // The errors asked for stand in the survey for this write only.
    float* own_res = s->data_error;
    float* own_ip = s->ip_error;
    const int32_t own_err = s->data_err;
    const uint32_t own_type = s->error_type;
    const float own_zaverage = s->zaverage, own_saved = s->zaverage_saved;
    // IP errors and the error type take effect only together with resistivity errors; without
    // those the survey's own settings are written and error_type appears only in the trace.
    if (res_errors) {
        s->data_error = const_cast<float*>(res_errors);
        s->data_err = error_type;
        s->error_type = 0;
        if (ip_errors)
            s->ip_error = const_cast<float*>(ip_errors);
    }
    // The average is moved aside and zeroed for the duration of the write; both fields get their
    // old values back right after it.
    s->zaverage_saved = s->zaverage;
    s->zaverage = 0;
    const int rc = Write_Data_File(s, 0, reinterpret_cast<const char*>(selected), ip_values, name);   // reports
    // Restored before the result is looked at, so a failed write also leaves the survey as it was.
    s->zaverage = own_zaverage;
    s->zaverage_saved = own_saved;
    s->data_error = own_res;
    s->ip_error = own_ip;
    s->data_err = own_err;
    s->error_type = own_type;
    if (rc != 0)
        return 1;
    char text[1200];
    // ok_text serves as the format string, so it must hold exactly one "%s" and no other
    // conversion.
    std::snprintf(text, sizeof text, ok_text, name);
    Message_Box(text, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
    return 0;
}

// ---- Command 1130 and the window

int Show_Res_Statistics_Window(int* state, Survey_Data* survey, Inversion_Model* model,
                               Statistics_Window_Record* st, Window_Handle display_window)
{
    if (Raise_Open_Statistics_Window(st))
        return 1;
    Copy_Window_To_Buffer(display_window);
    *state = 1130;
    model->display_confirmed = 0;
    if (survey->num_data < 1 || !survey->app_res) {
        Warning_Box("Hello, you must first read in a data file!");
        return 1;
    }
    if (!st->selected_flags || !st->value_arrays[0]) {
        Warning_Box(Statistics_Arrays_Missing);
        return 1;
    }
    // The record points at the survey's own array rather than a copy, so the survey must keep it
    // while the window is open. These fields are set before the window is opened because
    // MSG_CREATE already reads them.
    st->values = survey->app_res;
    st->resistance_data = survey->data_type == 1;
    st->num_data = survey->num_data;   // the histogram covers the first time series
    Window_Handle w =
        Open_Display_Window(Res_Display_Window_Data.class_name, "- Statistical Analysis Window", display_window);
    if (!w)
        return 1;
    Res_Display_Window_Data.window = w;
    return 0;
}

intptr_t Res_Display_Window_Proc(Window_Handle window, int message, intptr_t wparam, intptr_t lparam)
{
    Statistics_Window_Record* st = &Statistics_Window_Data;
    switch (message) {
    case MSG_CREATE: {
        Trace_Statistics_Create("Call_StatRes_Create", Survey_Data_2.app_res, Survey_Data_2.num_data);
        // Makes the first drawing place the lines afresh, since the record may still hold
        // positions from an earlier window.
        st->limits_placed = 0;
        st->trim_requested = 0;
        first_paint_state = -1;
        float maximum = 0;
        st->minimum = Data_Range(st->num_data, st->values, &maximum);
        st->maximum = maximum;
        // Everything starts selected, which agrees with the lines' outer starting places; the
        // flags are recomputed only after a line has moved.
        for (int64_t i = 0; i < st->num_data; ++i)
            st->selected_flags[i] = 1;
        Invalidate_Window(window, 0);
        return 0;
    }
    case MSG_PAINT:
        Paint_Statistics_Window(st, window, first_paint_state, First_Paint);
        return 0;
    case MSG_KEYDOWN: {
        const int key = static_cast<int>(wparam);
        if (Is_Statistics_Exit_Key(key)) {
            // Keys leave by the same command as the menu, so the question about trimming is asked
            // on both ways.
            Send_Message(window, MSG_COMMAND, 263, 0);
            return 0;
        }
        if (Move_Stat_Line(st, key)) {
            // The redraw must come first: it turns the new line positions into the value limits
            // that the flags are then computed from.
            Redraw(st, window);
            Select_Within_Limits(st);
        }
        return 0;
    }
    case MSG_COMMAND:
        // Compares places, not key presses: lines moved and then put back count as unchanged, and
        // the window closes without a question.
        if (Low_Word(wparam) == 263)
            Close_Statistics_Window(st,
                                    st->lower_position != st->initial_lower || st->upper_position != st->initial_upper,
                                    "Trim data set", window);
        return 0;
    case MSG_DESTROY:
        // Closed with the Display Window, whose records are gone by now:
        // nothing to save from.
        if (st->trim_requested == 1 && Display_Window_Handle())
            Save_Trimmed_Data(st, window);
        st->trim_requested = 0;
        Res_Display_Window_Data.window = nullptr;
        return 0;
    default:
        return Default_Window_Proc(window, message, wparam, lparam);
    }
}
