// The RMS error statistics window (command 1131, class "RMS Display
// Window", menu 113): the histogram of the data misfits in 31 bins with a
// green selection line, the correlation plot(s) of calculated against
// measured values, and the saves asked for from its menu: the data set
// without the largest misfits, a copy with the error values (271) or with
// the misfits as errors (272).
#include "display/statistics.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "display/display_commands.h"
#include "display/display_common.h"
#include "display/display_window.h"
#include "platform/dialog.h"
#include "platform/draw.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "resources/resources.h"
#include "results/results_file.h"
#include "shell/alloc.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/screen_bitmap.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

namespace {

// Set to -1 by MSG_CREATE and back to 0 by First_Paint, which MSG_PAINT hands to
// Paint_Statistics_Window together with this value. Measuring, binning and the first placing of
// the selection line therefore belong to the opening of a window, while later key presses only
// call Redraw.
int first_paint_state = 0;
// The choices of the set-up dialogs as they were when one opened.
int dialog_kind = 0, dialog_noise = 0;

int Text_Length(const char* text) { return static_cast<int>(std::strlen(text)); }

// Besides drawing, this refreshes the selection: Draw_Misfit_Histogram derives the limit, flags
// and count from the line position on its way. Everything goes into the back buffer first and is
// then shown in one go. Without a back buffer nothing is drawn and the selection stays as it was.
void Redraw(Statistics_Window_Record* st, Window_Handle window)
{
    Draw_Context* back = System_Info.Screen_DC;
    if (!back)
        return;
    Fill_Image(back, Rgb(255, 255, 255));
    Draw_Misfit_Histogram(st, &Graphics_Settings, back);
    Show_Back_Buffer(window);
}

void Plus_Sign(Draw_Context* dc, int x, int y)
{
    Move_To(dc, x - 3, y);
    Line_To(dc, x + 4, y);
    Move_To(dc, x, y - 3);
    Line_To(dc, x, y + 4);
}

// Keeps about three significant digits down to 0.1 by choosing the decimals from the magnitude:
// 250 gives "250", 12.34 gives "12.3" and 0.25 gives "0.250". The sign plays no part in the
// choice.
void Tick_Label(char* text, size_t size, double v)
{
    const double a = std::fabs(v);
    std::snprintf(text, size, a >= 100 ? "%.0f" : a >= 10 ? "%.1f" : a >= 1 ? "%.2f" : a >= 0.1 ? "%.3f" : "%.4f", v);
}

// The bins must exist before the drawing, which reads their counts and bounds. With limits_placed
// at 0 the drawing puts the line at its starting place and records it in initial_upper; setting it
// to 1 afterwards lets later redraws keep the position chosen with the arrow keys.
void First_Paint(Statistics_Window_Record* st, Window_Handle window)
{
    first_paint_state = 0;
    Measure_Statistics_Window(st, window);
    Build_Misfit_Bins(st);
    st->limits_placed = 0;
    Redraw(st, window);
    st->limits_placed = 1;
}

// The saves asked for, on closing. The copies of every series are made
// here; the display survey's own errors are never changed.
void Save_On_Close(Statistics_Window_Record* st, Window_Handle window)
{
    // Works on the display records Survey_Data_2 and Inversion_Model_2 and on the value arrays
    // filled when the command was run. Those arrays hold n values for each of T series, one series
    // after the other, so the copies below need n * T elements.
    Survey_Data* s = &Survey_Data_2;
    const Results_Display_Data* rd = Results_Display(&Inversion_Model_2);
    const int64_t n = st->num_data;
    const int64_t T = st->ntime > 1 ? st->ntime : 1;
    const bool ip = st->ip_type > 0;
    float* const* a = st->value_arrays;
    float* res = nullptr;
    float* ipe = nullptr;
    int type = s->data_err;
    // With neither copy asked for, only a trim is saved: res and ipe stay null and type keeps the
    // survey's own setting.
    if (st->copy_with_errors == 1 || st->copy_with_misfits == 1) {
        // Either allocation may fail, so the first array is released before leaving; in that case
        // no file is saved at all.
        if (Alloc_Array(&res, n * T) != 0 || Alloc_Array(&ipe, n * T) != 0) {
            Free_Array(&res);
            Report_Allocation_Failure("the data errors of the copy", static_cast<size_t>(n * T) * 2 * sizeof(float));
            return;
        }
        if (st->copy_with_errors == 1) {
            type = st->data_errors;
            for (int64_t k = 0; k < n * T; ++k) {
                res[k] = a[STAT_RES_ERROR][k];
                // The window keeps IP errors in the survey's IP unit, so they are turned back into
                // chargeability here, the reverse of the conversion made in
                // Show_Error_Analysis_Window.
                ipe[k] = ip ? Chargeability_From_IP_Value(a[STAT_IP_ERROR][k], s->app_res[k], s->ip_type,
                                                          s->ip_param1, s->ip_param2)
                            : 0.0f;
            }
        } else {
            Trace_Format(&Trace_Log, "Copy_Estimated_Errors_Misfits\n");
            // The survey may have no errors of its own, but the copy now carries some, so its
            // error type must be positive whatever s->data_err says.
            type = 1;
            for (int64_t k = 0; k < n * T; ++k) {
                // The error is the absolute difference in data units, not a fraction: a measured
                // 100 against a calculated 92 gives an error of 8.
                res[k] = std::fabs(a[STAT_OBS_RES][k] - a[STAT_CAL_RES][k]);
                ipe[k] = ip ? Chargeability_From_IP_Value(std::fabs(a[STAT_OBS_IP_COPY][k] - a[STAT_CAL_IP_COPY][k]),
                                                          s->app_res[k], s->ip_type, s->ip_param1, s->ip_param2)
                            : 0.0f;
            }
        }
    }
    // The raw measured IP values are preferred where the results hold them; otherwise the survey's
    // own values are written.
    const float* ip_values = rd && rd->measured_ip_raw ? rd->measured_ip_raw : s->ip_value;
    Save_Edited_Data(s, ip_values, st->selected_flags, res, ip ? ipe : nullptr, type, "*.dat",
                     "Edited data saved in file\n%s", window);
    Free_Array(&ipe);
    Free_Array(&res);
}

}  // namespace

// ---- Bins and drawing

void Build_Misfit_Bins(Statistics_Window_Record* st)
{
    // Only the first num_data shown misfits are binned. Bars 0 to 29 are one width wide and bar 30
    // takes whatever lies above 30 widths.
    const int64_t n = st->num_data;
    const float* v = st->value_arrays[STAT_SHOWN_MISFIT];
    float maximum = 0;
    st->minimum = Data_Range(n, v, &maximum);
    st->maximum = maximum;
    const float width = Misfit_Bin_Width(maximum, st->ip_type > 0 && st->show_ip_misfit == 1);
    st->bin_width = width;
    st->num_bars = 31;
    for (int k = 0; k <= 30; ++k)
        st->bounds[k] = static_cast<float>(k) * width;
    // The last bound lies above the maximum, so a misfit larger than 30 widths still finds a bar
    // instead of being left out of the counts.
    st->bounds[31] = maximum + 1.0f;
    for (int j = 0; j < 36; ++j)
        st->bin_count[j] = 0;
    // A value goes into the first bar whose upper bound is not below it, so a value equal to a
    // bound belongs to the lower bar. Set_Tag also accepts values equal to its limit, which keeps
    // the bars left of the green line and the selected points in agreement.
    for (int64_t i = 0; i < n; ++i)
        for (int j = 0; j < 31; ++j)
            if (st->bounds[j + 1] >= v[i]) {
                ++st->bin_count[j];
                break;
            }
}

// Rebuilds the flags from scratch out of upper_limit, so moving the line back to the right selects
// points again. The flags decide the pen in the correlation plots and are passed on when the data
// are saved. Each point left out is also written to the trace log.
int Set_Tag(Statistics_Window_Record* st)
{
    const float* shown = st->value_arrays[STAT_SHOWN_MISFIT];
    int count = 0;
    Trace_Format(&Trace_Log, "Set_Tag rhigh %12.4f\n i    rmz    rm    diff_res\n", st->upper_limit);
    for (int64_t i = 0; i < st->num_data; ++i) {
        st->selected_flags[i] = shown[i] <= st->upper_limit ? 1 : 0;
        count += st->selected_flags[i];
        if (st->selected_flags[i] == 0)
            Trace_Format(&Trace_Log, "%5lld %12.4f %12.4f %12.4f\n", static_cast<long long>(i),
                         st->value_arrays[STAT_OBS_RES][i], st->value_arrays[STAT_CAL_RES][i],
                         st->value_arrays[STAT_RES_MISFIT][i]);
    }
    st->selected_count = count;
    return count;
}

// Draws the bars, then derives the selection from the line, and only then writes the counts and
// draws the correlation plots, which depend on that selection. It also leaves the bar positions,
// key step and histogram size in the record for the key handling and for Draw_Correlation_Plot.
void Draw_Misfit_Histogram(Statistics_Window_Record* st, const Graphics_Settings_Record* gs, Draw_Context* dc)
{
    const int cw = st->char_width > 0 ? st->char_width : 8;
    const int ch = st->char_height > 0 ? st->char_height : 16;
    const int W = st->window_width, H = st->window_height;
    const int64_t n = st->num_data;
    const bool ip_kind = st->ip_type > 0 && st->show_ip_misfit == 1;
    // Twelve text lines and 48 pixels are kept free of the bars. With H = 800 and ch = 16, E is
    // 560 and the base line y0 is 592, so the last text line, at y0 + 8 * ch = 720, still fits.
    const int E = H - 12 * ch - 48;
    const int y0 = E + 2 * ch;
    const int F = W - 20 * cw;
    int x0 = 20 * cw;
    // The 31 bars share seven eighths of the free width: W = 1200 and cw = 8 give F = 1040 and a
    // pitch of 29. With the correlation plot beside them the second formula gives 1368 / 124 = 11,
    // and the smaller pitch is used.
    int pitch = 7 * F / (8 * 31);
    if (st->show_correlation == 1) {
        x0 = 18 * cw;
        const int other = (3 * (W - 36 * cw) / 2) / (4 * 31);
        if (other < pitch)
            pitch = other;
    }
    // A pitch of 2 still gives a bar of 4 * 2 / 5 = 1 pixel and an arrow key step that moves the
    // line.
    if (pitch <= 2)
        pitch = 2;
    // One arrow key press moves the line by exactly one bar.
    st->key_step = pitch;
    st->histogram_x = x0;
    st->histogram_y = y0;
    // One and a half times the run of the bars, 511 pixels for a pitch of 11. It centres the title
    // and limits the side of the correlation square; the real end of the bars is histogram_end.
    st->histogram_width = 31 * 3 * pitch / 2;
    st->histogram_height = E;

    // Starts at 1 so that the bar heights can be divided by it even when every bin is empty.
    int largest = 1;
    for (int j = 0; j < 31; ++j)
        if (st->bin_count[j] > largest)
            largest = st->bin_count[j];
    const int bar = 4 * pitch / 5;
    Select_Object(dc, gs->colour_pens[24]);
    Draw_Object* old_brush = Select_Object(dc, gs->colour_brushes[28]);
    char text[256];
    int labels_end = INT_MIN / 2;
    for (int j = 0; j < 31; ++j) {
        const int x = x0 + pitch / 2 + j * pitch;
        st->bar_left[j] = x;
        const int h = Round_To_Int(static_cast<float>(st->bin_count[j]) * E / largest);
        Rectangle(dc, x, y0 - h, x + bar, y0 + 1);
        // Only even bars are labelled, and only where the estimated end of the previous label has
        // been passed, so narrow bars get fewer labels.
        if (j % 2 == 0 && x > labels_end + cw) {
            const float b = st->bounds[j];
            // Resistivity misfits are fractions and are shown as percentages, 0.05 as "5"; IP
            // misfits are shown in their own unit.
            if (!ip_kind)
                std::snprintf(text, sizeof text, "%.0f", 100.0 * b);
            else
                std::snprintf(text, sizeof text, b < 9.99f ? "%.1f" : "%.0f", b);
            Text_Out(dc, x, y0 + ch, text);
            std::snprintf(text, sizeof text, "%d", st->bin_count[j]);
            Text_Out(dc, x, y0 + 2 * ch, text);
            labels_end = x + (Text_Length(text) + 2) * cw;
        }
    }
    Select_Object(dc, old_brush);
    const int x_end = x0 + pitch / 2 + 31 * pitch;
    st->histogram_end = x_end;
    Move_To(dc, x0, y0);
    Line_To(dc, x_end, y0);
    Move_To(dc, x0, y0);
    Line_To(dc, x0, y0 - E);
    Draw_Percentage_Axis(dc, x0, y0, E, largest, n, cw, ch, "%.1f");

    Text_Out(dc, 8, y0 + ch, ip_kind ? "App. I.P. misfit" : "App. res. % error");
    Text_Out(dc, 8, y0 + 2 * ch, "No. of points");
    std::snprintf(text, sizeof text, "Total number of data points is %lld", static_cast<long long>(n));
    Text_Out(dc, 8, y0 + 3 * ch, text);
    Text_Out(dc, x0 + (st->histogram_width - Text_Length(st->title) * cw) / 2, 1, st->title);

    // The starting place is right of the left edge of the last bar, so everything is selected at
    // first. With a pitch of 11 the bar is 8 wide, the line stands at x_end - 2 and the last bar
    // begins at x_end - 11.
    if (st->limits_placed == 0)
        st->upper_position = st->initial_upper = x_end - bar / 4;
    Select_Object(dc, gs->colour_pens[27]);
    Move_To(dc, st->upper_position, y0 + 1);
    Line_To(dc, st->upper_position, y0 - E);
    Select_Object(dc, gs->colour_pens[24]);

    // The limit is the lower bound of the first bar that begins right of the line, or the maximum
    // if there is none. Continuing the example, one step left puts the line at x_end - 13, bar 30
    // at x_end - 11 is now right of it, and the limit becomes bounds[30].
    st->upper_limit = st->maximum;
    for (int j = 0; j < 31; ++j)
        if (st->bar_left[j] > st->upper_position) {
            st->upper_limit = st->bounds[j];
            break;
        }
    st->upper_at_draw = st->upper_position;
    // Must follow the new limit and come before the count is printed and the correlation plots are
    // drawn.
    Set_Tag(st);

    std::snprintf(text, sizeof text, "Number of data points selected is %d     ", st->selected_count);
    Text_Out(dc, 8, y0 + 4 * ch, text);
    std::snprintf(text, sizeof text, ip_kind ? "Maximum error %.1f.   " : "Maximum error %.1f.  ",
                  ip_kind ? st->maximum : 100.0 * st->maximum);
    Text_Out(dc, 8, y0 + 5 * ch, text);
    std::snprintf(text, sizeof text, ip_kind ? "Maximum error selected %.1f.   " : "Maximum error selected %.1f.  ",
                  ip_kind ? st->upper_limit : 100.0 * st->upper_limit);
    Text_Out(dc, 8, y0 + 6 * ch, text);
    std::snprintf(text, sizeof text, "Minimum value %.2f.", st->minimum);
    Text_Out(dc, 8, y0 + 7 * ch, text);
    Text_Out(dc, 8, y0 + 8 * ch, "Use the left and right arrows keys to move the green data selection line.");

    if (st->show_correlation == 1) {
        if (st->ip_type <= 0) {
            Draw_Correlation_Plot(st, 0, gs, dc);
        } else {
            // Draw_Correlation_Plot picks its data by show_ip_misfit, not by mode, so the flag is
            // switched for each of the two plots. The user's choice has to be put back, since the
            // next redraw of the histogram reads it.
            const int kind = st->show_ip_misfit;
            st->show_ip_misfit = 0;
            Draw_Correlation_Plot(st, 1, gs, dc);
            st->show_ip_misfit = 1;
            Draw_Correlation_Plot(st, 2, gs, dc);
            st->show_ip_misfit = kind;
        }
    }
}

// mode only sets the place: 0 is a single square beside the histogram, 1 the lower and 2 the upper
// of two. The flags and the histogram measures in the record must be up to date, so this is called
// at the end of Draw_Misfit_Histogram.
void Draw_Correlation_Plot(Statistics_Window_Record* st, int mode, const Graphics_Settings_Record* gs,
                           Draw_Context* dc)
{
    const int cw = st->char_width > 0 ? st->char_width : 8;
    const int ch = st->char_height > 0 ? st->char_height : 16;
    const int H = st->window_height;
    const int64_t n = st->num_data;
    int x0, y0, S;
    if (mode == 0) {
        x0 = st->histogram_end + 24 * cw;
        y0 = st->histogram_y;
        S = st->histogram_width < st->histogram_height ? st->histogram_width : st->histogram_height;
    } else {
        x0 = st->histogram_end + 32 * cw;
        // Each square gets half the window less ten text lines for its titles and labels. With H =
        // 800 and ch = 16, half is 384 and S at most 224; the lower square then spans y 416 to 640
        // and the upper one 48 to 272.
        const int half = (H - 32) / 2;
        S = st->histogram_width < half - 10 * ch ? st->histogram_width : half - 10 * ch;
        y0 = mode == 1 ? H - 8 * ch - 32 : H - half - 7 * ch - 32;
    }
    // The square fits the window: below the width the layout asks for it is
    // made smaller rather than cut off at the right edge (room is kept for
    // half of the last x label).
    if (st->window_width > 0 && x0 + S > st->window_width - 3 * cw)
        S = st->window_width - 3 * cw - x0;
    // A very small window can make the side zero or negative; one pixel keeps the scale below
    // positive.
    if (S < 1)
        S = 1;
    st->plot_x = x0;
    st->plot_y = y0;
    st->plot_right = x0 + S;
    st->plot_top = y0 - S;
    st->plot_width = st->plot_height = S;

    Select_Object(dc, gs->colour_pens[24]);
    Draw_Object* old_brush = Select_Object(dc, gs->colour_brushes[25]);
    Rectangle(dc, x0, y0 - S, x0 + S, y0);
    Select_Object(dc, old_brush);
    // Both axes share one range, so this diagonal is where calculated and measured values are
    // equal.
    Move_To(dc, x0, y0);
    Line_To(dc, x0 + S, y0 - S);

    const bool ip_kind = st->show_ip_misfit == 1;
    // On axes that are not linear the plotted arrays are taken as base 10 logarithms, which is why
    // the tick labels are raised back with pow. IP is always drawn on linear axes.
    const bool linear = ip_kind || st->log_misfits == 0;
    st->linear_axes = linear ? 1 : 0;
    const float* xs = st->value_arrays[ip_kind ? STAT_OBS_IP_COPY : STAT_PLOT_MEASURED];
    const float* ys = st->value_arrays[ip_kind ? STAT_CAL_IP_COPY : STAT_PLOT_CALCULATED];
    float x_max = 0, y_max = 0;
    const float x_min = Data_Range(n, xs, &x_max);
    const float y_min = Data_Range(n, ys, &y_max);
    // The common range is widened by 2 % at each end to keep the extreme crosses off the frame.
    // Values from 10 to 110 give 8 to 112; with S = 224 a value of 60 then lands at 52 * 224 / 104
    // = 112, the middle.
    double lo = x_min < y_min ? x_min : y_min;
    double hi = x_max > y_max ? x_max : y_max;
    const double widen = 0.02 * (hi - lo);
    lo -= widen;
    hi += widen;
    if (!(hi > lo))   // every value the same: a unit range around it
        hi = lo + 1.0, lo -= 0.5, hi -= 0.5;
    const double scale = S / (hi - lo);
    auto At = [&](double t) { return Round_To_Int(static_cast<float>((t - lo) * scale)); };

    // The selected points are drawn first and the removed ones over them in the other pen, so
    // removed points stay visible in a dense cloud. The second pass is skipped when nothing is
    // removed.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            if (st->selected_count >= n)
                break;
            Select_Object(dc, gs->colour_pens[26]);
        }
        for (int64_t i = 0; i < n; ++i)
            if ((st->selected_flags[i] == 1) == (pass == 0))
                Plus_Sign(dc, x0 + At(xs[i]), y0 - At(ys[i]));
    }
    Select_Object(dc, gs->colour_pens[24]);

    // Ticks and labels; the y of every y label is kept for the axis title.
    int label_y[100];
    int labels = 0;
    char text[64];
    // Labels that would run into the one before them are left out (the
    // tick stays): along x by their drawn widths, along y by the line height.
    int x_labels_end = INT_MIN / 2, y_label_row = INT_MAX / 2;
    // Draws one tick on both axes, since they share the scale. Values outside the square are
    // ignored, so callers may run past the range. They must pass rising values: the overlap tests
    // compare only with the previous label, and the axis title relies on label_y running from the
    // bottom upwards.
    auto Tick = [&](double t) {
        const int off = At(t);
        if (off < 0 || off > S)
            return;
        const int px = x0 + off, py = y0 - off;
        Move_To(dc, px, y0 + 1);
        Line_To(dc, px, y0 + 6);
        Move_To(dc, x0 - 4, py);
        Line_To(dc, x0 - 1, py);
        Tick_Label(text, sizeof text, linear ? t : std::pow(10.0, t));
        const int len = Text_Length(text);
        Text_Size size;
        Get_Text_Extent(dc, text, len, &size);
        const int start = px - size.width / 2;
        if (start >= x_labels_end + cw / 2 + 1) {
            Text_Out(dc, start, y0 + ch, text);
            x_labels_end = start + size.width;
        }
        // Pixel rows grow downwards, so the bottom of this label has to lie above the top of the
        // last one written.
        if (py - ch / 2 + ch < y_label_row) {
            Text_Out(dc, x0 - size.width - cw - 5, py - ch / 2, text);
            y_label_row = py - ch / 2;
            // The label is drawn in any case; the test only protects the fixed array.
            if (labels < 100)
                label_y[labels++] = py;
        }
    };
    if (linear) {
        for (int i = 0; i <= 5; ++i)
            Tick(lo + i * (hi - lo) / 5.0);
    } else {
        // Ticks start at the decade below the range and end above it, and Tick drops the surplus.
        // A range of 1.2 to 1.9 gives first = 1 and last = 2, hence steps of a tenth, labelled
        // from 15.8; a range of 0.98 to 3.02 gives 0 and 4, hence half decades labelled 10.0,
        // 31.6, 100 and so on.
        const int first = static_cast<int>(std::floor(lo));
        const int last = static_cast<int>(std::floor(hi)) + 1;
        for (int k = first; k <= last; ++k) {
            Tick(k);
            if (last - first > 2)
                Tick(k + 0.5);
            else
                for (int f = 1; f <= 9; ++f)
                    Tick(k + 0.1 * f);
        }
    }

    const char* title;
    const char* x_title;
    const char* words[3];
    if (ip_kind) {
        title = "Measured and calculated apparent I.P. correlation plot";
        x_title = "Measured apparent I.P.";
        words[0] = "Calculated", words[1] = "apparent", words[2] = "   I.P.";
    } else if (st->resistance_data) {
        title = "Measured and calculated resistance correlation plot";
        x_title = "Measured resistance value (ohm)";
        words[0] = "Calculated", words[1] = "resistance", words[2] = linear ? "values" : "value";
    } else {
        title = "Measured and calculated apparent resistivy correlation plot";
        x_title = "Measured apparent resistivity (ohm.m)";
        words[0] = "Calculated", words[1] = "apparent", words[2] = "resistivity";
    }
    // Titles and legend lines end inside the window: moved left when the
    // square was made smaller, but not into the histogram.
    const int W = st->window_width;
    // The left limit is applied last, so it wins when a text is too wide for both limits. With no
    // known window width the wanted position is used unchanged.
    auto Fitted_Left = [&](int wanted, const char* text) {
        if (W <= 0)
            return wanted;
        Text_Size size;
        Get_Text_Extent(dc, text, Text_Length(text), &size);
        return std::max(std::min(wanted, W - size.width - cw), st->histogram_end + cw);
    };
    Text_Out(dc, Fitted_Left(x0 - 9 * cw, title), y0 - S - 3 * ch / 2, title);
    Text_Out(dc, x0 + (S - Text_Length(x_title) * cw) / 2, y0 + 2 * ch + 2, x_title);

    char line[160];
    // The row of the legend, moved down by one when the normalized misfits take up an extra line.
    int legend_row = 4;
    if (!ip_kind) {
        std::snprintf(line, sizeof line, "L1-norm data misift = %.2f%%,  L2-norm data misfit = %.2f%%",
                      100.0 * st->res_mean, 100.0 * st->res_rms);
        Text_Out(dc, Fitted_Left(x0 + cw, line), y0 + 3 * ch + ch / 2, line);
        if (st->data_errors > 0) {
            std::snprintf(line, sizeof line, "Normalized L1 misfit = %.2f,  Normalized L2 misfit = %.2f",
                          st->res_norm_l1, st->res_norm_l2);
            Text_Out(dc, Fitted_Left(x0 + cw, line), y0 + 4 * ch + ch / 2, line);
            legend_row = 5;
        }
    } else {
        std::snprintf(line, sizeof line, "L1-norm data misift = %.2f,  L2-norm data misfit = %.2f", st->ip_mean,
                      st->ip_rms);
        Text_Out(dc, Fitted_Left(x0 + cw, line), y0 + 3 * ch + ch / 2, line);
    }
    Select_Object(dc, gs->colour_pens[26]);
    Plus_Sign(dc, x0 + cw, y0 + legend_row * ch + ch);
    Select_Object(dc, gs->colour_pens[24]);
    Text_Out(dc, x0 + 2 * cw, y0 + legend_row * ch + ch / 2, " : data  point removed");

    // The y title beside the middle labels; with fewer than four labels
    // there is nothing to stand beside, and it is centred on the square.
    const int tx = x0 - (Text_Length("Calculated") + 3) * cw;
    int wy[3];
    // Labels more than five text lines apart leave room for all three words in one gap, and the
    // gap nearer the middle is taken. With six labels m is 2, so the gaps between labels 2 and 3
    // and between 3 and 4 are compared.
    if (labels >= 4 && std::abs(label_y[1] - label_y[0]) > 5 * ch) {
        int m = labels / 2 - 1;
        if (m < 0)
            m = 0;
        const int middle = y0 - S / 2;
        const int upper = (label_y[m + 1] + label_y[m + 2]) / 2;
        const int lower = (label_y[m] + label_y[m + 1]) / 2;
        const int centre = std::abs(upper - middle) < std::abs(lower - middle) ? upper : lower;
        wy[0] = centre - ch - ch / 3, wy[1] = centre, wy[2] = centre + ch + ch / 3;
    } else if (labels >= 4) {
        // Closer labels leave room for one word per gap. label_y[0] is the lowest label, so the
        // first word takes the highest of the three gaps: with six labels m is 1 and the words
        // stand between 3 and 4, 2 and 3, and 1 and 2.
        int m = labels / 2 - 2;
        if (m < 0)
            m = 0;
        wy[0] = (label_y[m + 2] + label_y[m + 3]) / 2;
        wy[1] = (label_y[m + 1] + label_y[m + 2]) / 2;
        wy[2] = (label_y[m] + label_y[m + 1]) / 2;
    } else {
        const int centre = y0 - S / 2;
        wy[0] = centre - ch - ch / 3, wy[1] = centre, wy[2] = centre + ch + ch / 3;
    }
    for (int k = 0; k < 3; ++k)
        Text_Out(dc, tx, wy[k], words[k]);
}

// ---- Dialogs

intptr_t ChooseRmsIPDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam)
{
    (void)lparam;
    // The buttons write straight into the shared record, so the values found on opening are kept
    // aside and put back on Cancel. Cancel does not stop the command: the caller ignores the
    // result of the dialog and goes on with the restored choices.
    Statistics_Window_Record* st = &Statistics_Window_Data;
    switch (message) {
    case MSG_INITDIALOG:
        dialog_kind = st->show_ip_misfit;
        dialog_noise = st->show_noise_estimate;
        Check_Radio_Button(dialog, 2011, 2012, 2011 + (st->show_ip_misfit == 1));
        Check_Radio_Button(dialog, 2013, 2014, 2013 + (st->show_noise_estimate == 1));
        return 1;
    case MSG_COMMAND:
        switch (Low_Word(wparam)) {
        case 2011: st->show_ip_misfit = 0; return 1;
        case 2012: st->show_ip_misfit = 1; return 1;
        case 2013: st->show_noise_estimate = 0; return 1;
        case 2014: st->show_noise_estimate = 1; return 1;
        case ID_OK: End_Dialog(dialog, 1); return 1;
        case ID_CANCEL:
            st->show_ip_misfit = dialog_kind;
            st->show_noise_estimate = dialog_noise;
            End_Dialog(dialog, 0);
            return 1;
        default: return 0;
        }
    default:
        return 0;
    }
}

// Uses the same button numbers as the IP dialog, so one procedure serves both.
intptr_t ChooseEstNoiseDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam)
{
    return ChooseRmsIPDiaProc(dialog, message, wparam, lparam);
}

// ---- Command 1131 and the window

int Show_Error_Analysis_Window(int* state, Survey_Data* survey, Inversion_Model* model, Display_Window_Record* dw,
                               Statistics_Window_Record* st, Window_Handle display_window)
{
    if (Raise_Open_Statistics_Window(st))
        return 1;
    Survey_Data* s = survey;
    const Results_Display_Data* rd = Results_Display(model);
    const int64_t n = s->num_data;
    const int64_t T = s->ntime > 1 ? s->ntime : 1;
    const bool ip = s->ip_type > 0;
    const char* refusal = Error_Analysis_Refusal(s, model, dw->results_loaded);
    // The arrays are filled below without further tests, so a missing one has to end the command
    // here, before *state and the record are changed.
    if (!refusal && (!st->selected_flags || !st->value_arrays[STAT_GEOFAC]))
        refusal = Statistics_Arrays_Missing;
    if (refusal) {
        Copy_Window_To_Buffer(display_window);
        Warning_Box(refusal);
        return 1;
    }
    Invalidate_Window(display_window, 1);
    Copy_Window_To_Buffer(display_window);
    *state = 1131;
    model->display_confirmed = 0;

    // The record outlives the window, so requests left from an earlier opening must not lead to a
    // save on closing this one.
    st->copy_with_errors = 0;
    st->copy_with_misfits = 0;
    st->num_data = static_cast<int32_t>(n);
    st->ntime = static_cast<int32_t>(T);
    st->ip_type = s->ip_type;
    st->resistance_data = s->data_type == 1;
    st->data_errors = s->data_err;
    Copy_Text(st->title, sizeof st->title, s->title);
    for (int64_t i = 0; i < n; ++i)
        st->selected_flags[i] = 1;
    float* const* a = st->value_arrays;
    // Runs over every series, whereas the flags set above cover one series of n points.
    for (int64_t k = 0; k < n * T; ++k) {
        a[STAT_OBS_RES][k] = s->app_res[k];
        a[STAT_CAL_RES][k] = rd->calculated_values[k];
        // The geometric factors are stored once per data point, so k % n finds the same one in
        // each series. A stored value of 0.5 with spxx = 5 gives 10; a stored zero gives 0 instead
        // of a division by zero.
        a[STAT_RES_ERROR][k] = s->data_err > 0 ? s->data_error[k] : 0.0f;
        // The record holds spxx / k; the noise estimate works with k itself.
        const float g = s->geofac[k % n];
        a[STAT_GEOFAC][k] = g != 0 ? static_cast<float>(s->spxx / g) : 0.0f;
        if (ip) {
            a[STAT_OBS_IP][k] = rd->measured_ip_raw[k];
            a[STAT_CAL_IP][k] = rd->calculated_ip[k];
            // Held as chargeability; the window works in the survey's IP unit.
            a[STAT_IP_ERROR][k] = s->data_err > 0 ? IP_Value_From_Chargeability(s->ip_error[k], s->app_res[k],
                                                                                s->ip_type, s->ip_param1,
                                                                                s->ip_param2)
                                                  : 0.0f;
        }
    }
    st->limits_placed = 0;
    st->trim_requested = 0;
    // Resistivity is the starting choice, and without IP data it stays so. show_noise_estimate is
    // not reset here, so the dialog opens with its present value.
    st->show_ip_misfit = 0;

    Register_Statistics_Templates();
    // The dialogs must come before Compute_Error_Analysis so that the choices are in the record by
    // then. A survey without IP that has its own data errors is asked nothing.
    if (ip)
        Dialog_Box("ChooseRmsIPDiaBox", display_window, ChooseRmsIPDiaProc);
    else if (st->data_errors == 0)
        Dialog_Box("ChooseEstNoiseDiaBox", display_window, ChooseEstNoiseDiaProc);
    Compute_Error_Analysis(st);

    Window_Handle w = Open_Display_Window(st->class_name, "- RMS Error Analysis Window", display_window);
    if (!w)
        return 1;
    st->window = w;
    return 0;
}

intptr_t RMS_Display_Window_Proc(Window_Handle window, int message, intptr_t wparam, intptr_t lparam)
{
    Statistics_Window_Record* st = &Statistics_Window_Data;
    switch (message) {
    case MSG_CREATE:
        Trace_Statistics_Create("Call_StatRMS_Create", st->value_arrays[STAT_OBS_RES], st->num_data);
        first_paint_state = -1;
        Invalidate_Window(window, 0);
        return 0;
    case MSG_PAINT:
        Paint_Statistics_Window(st, window, first_paint_state, First_Paint);
        return 0;
    case MSG_KEYDOWN: {
        const int key = static_cast<int>(wparam);
        if (Is_Statistics_Exit_Key(key)) {
            // The exit key passes the trim command on only when the line is away from its starting
            // place; otherwise the key has no effect here.
            if (st->upper_position != st->initial_upper)
                Send_Message(window, MSG_COMMAND, 273, 0);
            return 0;
        }
        if (key == KEY_LEFT || key == KEY_RIGHT) {
            const int moved = st->upper_position + (key == KEY_LEFT ? -st->key_step : st->key_step);
            // The line stays right of the left edge of bar 0, so the limit cannot fall below
            // bounds[1], and it cannot pass its starting place. A refused move leaves both
            // position and selection unchanged.
            if (moved > st->bar_left[0] && moved <= st->initial_upper) {
                st->upper_position = moved;
                Redraw(st, window);
            }
        }
        return 0;
    }
    case MSG_COMMAND:
        switch (Low_Word(wparam)) {
        case 273:
            // Data have been removed when fewer points are selected than the series holds.
            Close_Statistics_Window(st, st->selected_count != st->num_data, "Trim data set using data misfit", window);
            break;
        case 275:
            Save_Screen_Image(&System_Info, Survey_Data_2.data_file_name, window);
            break;
        case 271:
            // Only notes the request; the file is written on MSG_DESTROY. The two kinds of copy
            // exclude each other, so the later request replaces the earlier one.
            if (st->data_errors != 0) {
                Message_Box("A copy of the data file will be saved with\nthe error values.", "Error Message",
                            BOX_OK | BOX_ICON_EXCLAMATION);
                st->copy_with_errors = 1;
                st->copy_with_misfits = 0;
            } else {
                Message_Box("The original data file does not have the data\nerror values. You need to chose the "
                            "option\nto use the estimated errors when choosing\nthe option to plot the 'RMS error "
                            "statistics'.",
                            "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
            }
            break;
        case 272:
            if (Message_Box("For data files where the data errors values were not directly measured, you can use "
                            "the data misfits from an initial inversion of the data set as as estimate of the data "
                            "error. If you click 'Yes', a copy of the data set with the error values will be saved "
                            "into a new data file.\n\nUse data misfits as estiamted data errors?\n",
                            "Use data misfits as estiimated data error values?",
                            BOX_YES_NO | BOX_ICON_QUESTION) == ANSWER_YES) {
                st->copy_with_misfits = 1;
                st->copy_with_errors = 0;
            } else {
                // Answering no withdraws an earlier request for misfits but leaves a request for
                // the measured errors standing.
                st->copy_with_misfits = 0;
            }
            break;
        default:
            break;
        }
        return 0;
    case MSG_DESTROY:
        // Closed with the Display Window, whose records are gone by now:
        // nothing to save from.
        if ((st->trim_requested == 1 || st->copy_with_errors == 1 || st->copy_with_misfits == 1) &&
            Display_Window_Handle())
            Save_On_Close(st, window);
        // Cleared after the save so that no request is carried out twice; the window handle is
        // dropped because the record itself lives on.
        st->trim_requested = st->copy_with_errors = st->copy_with_misfits = 0;
        st->window = nullptr;
        return 0;
    default:
        return Default_Window_Proc(window, message, wparam, lparam);
    }
}
