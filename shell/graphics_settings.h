// The drawing resources and window records shared by the main window, the
// status windows and the result windows: Graphics_Settings (colour table,
// pens, brushes, fonts, screen metrics, contour and display options),
// Display_Window_Data, the Grid Design Window record and the two statistics
// window records.
//
// Each record's member initialisers hold its defaults; the start-up calls the
// Init_ routines in the program's record order, which also make the drawing
// objects (plain descriptions, so no window system is needed yet).
#pragma once

#include <cstdint>

#include "platform/draw.h"

constexpr int Colour_Table_Size = 32;
constexpr int Graphics_Object_Count = 48;

// Entries of colour_brushes besides the 32 colour brushes.
enum {
    RED_BRUSH = 33,          // the Quit window, and the Next window when set
    GREEN_BRUSH = 34,        // the status progress bar
    YELLOW_BRUSH = 35,       // the Next window when clear
    LIGHT_GREEN_BRUSH = 37,  // RGB 150, 255, 150
    GREEN_PEN = 39,          // RGB 0, 255, 63
    YELLOW_PEN = 42,
    RED_PEN = 43,
    BLACK_PEN = 44,
    SYSTEM_FIXED_FONT = 45,
    ARIAL_FONT = 46,
    SYMBOL_FONT = 47,
};

struct Graphics_Settings_Record {
    int32_t num_colours = 32;
    int32_t pseudosection_work[4][4] = {};     // work values of the pseudosection painter
    Colour colours[Colour_Table_Size] = {};     // the colour table (0x00BBGGRR)
    int32_t screen_width = 0;                   // screen size at start-up
    int32_t screen_height = 0;
    int32_t screen_width_2 = 0;                 // the main window's client size after its first paint
    int32_t screen_height_2 = 0;
    int32_t text_height = 0;                    // character height of the main window's font
    int32_t contour_interval_type = 0;
    int32_t contour_option = 1;
    int32_t borehole_display[2] = {};
    int32_t colour_scheme = 1;                  // 1 colour, 2 b/w, 3 halftones, 4 grey, 5 extended
    int32_t contour_count = 16;
    int32_t section_label_mode = 1;
    Colour background_colour = 0xFFFFFF;
    int32_t colours_in_use = 17;
    Colour fill_border_colour = 0;
    Colour probe_colour = 0x800000;
    int32_t banded_fill = 0;
    int32_t section_style = 2;
    int32_t font_choice = 1;
    int32_t font_option_a = 0;
    int32_t font_option_b = 0;
    float contour_min = 1.0f;
    float contour_max = 100.0f;
    float contour_ratio = 1.4f;
    Draw_Object* colour_pens[Colour_Table_Size] = {};
    Draw_Object* colour_brushes[Graphics_Object_Count] = {};
    int32_t contour_count_2 = 16;
    int32_t panel_values[5] = {4, 8, 10, 10, 10};
    int32_t show_elec_topo = 0;
    int32_t show_elecs_used = 1;
    int32_t elecs_used_mode = 0;
    int32_t fade_low_resolution = 0;
    int32_t fade_option = 0;
    float fade_threshold = 10.0f;
    int32_t doi_display_type = 0;
    // Further metrics of the main window's font and device (Get_Screen_Text_Metrics).
    int32_t device_colours = 0;
    int32_t char_width = 0;
    int32_t char_width_2 = 0;
    int32_t text_height_2 = 0;
    // Contour choice and faded colours of the section displays (plot/).
    float user_contours[31] = {};               // typed contour values, sorted ascending in place
    Colour faded_colour = 0;                    // last colour of Select_Faded_Colour
    // The model display after each iteration of a run (plot/iteration_display.h).
    float iteration_contours[32] = {};          // its contour values
    int32_t iteration_sections_per_row = 3;
    int32_t iteration_max_sections = 6;
    float iteration_scale = 50.0f;              // pixels per unit spacing, written back by each page
};

struct Display_Window_Record {
    char class_name[1024] = "Display Window";
    int32_t section_type = 0;
    int32_t num_sections = 8;
    int32_t last_display = 0;
    int32_t display_ip = 0;
    int32_t display_ip_saved = 0;
    int32_t measurement_direction = 0;   // 1034 X-direction or 1035 Y-direction once the arrays exist
    int32_t depth_slice_value = 0;
    int32_t app_res_sections = 0;
    int32_t first_section = 0;
    int32_t app_res_option = 0;
    int32_t pole_dipole_reverse = 0;
    int32_t flip_slices = 1;
    int32_t show_blocks = 0;
    int32_t user_scale = 0;
    int32_t sections_per_row = 4;
    int32_t iteration_shown = 0;
    int32_t last_iteration = 0;
    int32_t last_iteration_ip = 0;
    int32_t last_iteration_time = 0;
    int32_t iteration_option = 0;
    int32_t sens_constant_spacing = 0;
    int32_t sens_depth_levels = 10;
    int32_t sens_save_xyz = 0;
    int32_t char_width = 8;
    int32_t char_height = 8;
    int32_t window_width = 800;
    int32_t window_height = 600;
    int32_t depth_slice_flag = 0;
    int32_t export_global = 0;
    int32_t label_columns = 6;
    int32_t right_margin = 20;
    int32_t slice_option = 0;
    int32_t colour_count = 0;
    float sens_spacing_unit = 0.0f;
    float sens_initial_depth = 0.25f;
    float sens_depth_spacing = 0.25f;
    float pixels_per_spacing = 2.0f;     // never below 0.5
    float vh_scale = 1.0f;               // 0.2 to 5
    void* display_arrays[21] = {};       // per-datum plot arrays and work texts of the Display Window
    int32_t sens_display_type = 0;
    int32_t resolution_display_type = 0;
    int32_t resolution_display_ip = 0;
    int32_t section_drawn = 0;
    int32_t display_global = 0;
    int32_t display_option = 0;
    int32_t show_trap_electrodes = 0;
    int32_t trap_electrode_option = 0;
    int32_t extended_section = 0;
    // 1 labels the axes of horizontal sections in global coordinates (data
    // sets with global coordinates, when that display is chosen).
    int32_t global_axes = 0;
    // Quantity whose contours are chosen: 0 resistivity, 1 IP, other values
    // other quantities (heading and preset of the contour type dialogs).
    int32_t contour_quantity = 0;
    // The Display Window's own state (display/display_window.h).
    int32_t results_loaded = 0;          // 1 after a read of a results file with an iteration
    int32_t dialog_result = 0;           // 1 OK, 2 Cancel of the last display dialog
    int32_t vertical_direction = 0;      // 0 sections along x, 1 along y
    int32_t topography_switch = 0;       // 1 while sections are drawn with the topography
    int32_t levels = 0;                  // cell levels, grid lines in y - 1, in x - 1
    int32_t y_cells = 0;
    int32_t x_cells = 0;
    int32_t largest_section = 0;         // of the present orientation and direction
    int32_t global_in_effect = 0;        // 1 during a horizontal drawing in global coordinates
    int32_t pseudosection_quantity = 0;  // the IP display field when the line arrays were loaded
    struct Plot_Line_Tables* line_tables = nullptr;   // per-line counts of the pseudosection files
};

struct Grid_Design_Window_Record {
    char class_name[512] = "Grid Design Window";
};

struct Res_Display_Window_Record {
    char class_name[1024] = "Res Display Window";
    Window_Handle window = nullptr;
};

// The per-datum work arrays of the statistics windows (value_arrays), n
// values per time series, series after series.
enum Statistics_Array {
    STAT_RES_MISFIT = 0,      // resistivity misfit (first series)
    STAT_IP_MISFIT,           // IP misfit
    STAT_SHOWN_MISFIT,        // the misfit the histogram shows
    STAT_PLOT_MEASURED,       // plotted measured value (log10 in log mode)
    STAT_PLOT_CALCULATED,     // plotted calculated value
    STAT_OBS_IP_COPY,         // observed IP, invalid readings as 0
    STAT_CAL_IP_COPY,         // calculated IP
    STAT_OBS_RES,             // observed apparent resistivity
    STAT_CAL_RES,             // calculated apparent resistivity
    STAT_OBS_IP,              // observed IP value as read from the results file
    STAT_CAL_IP,              // calculated IP value
    STAT_RES_ERROR,           // resistivity data error
    STAT_IP_ERROR,            // IP data error
    STAT_GEOFAC,              // geometric factor k (apparent resistivity = k x resistance)
    STAT_ARRAY_COUNT
};

// Shared by both statistics windows (the apparent-resistivity histogram and
// the misfit histogram). Line positions are pixels of the window.
struct Statistics_Window_Record {
    char class_name[2048] = "RMS Display Window";
    char title[1024] = "";                     // copy of the survey title
    unsigned char* selected_flags = nullptr;   // one flag per datum, 1 = kept
    const float* values = nullptr;             // the apparent-resistivity window's values (not owned)
    Window_Handle window = nullptr;            // the open RMS window
    int32_t num_data = 0;                      // of one time series
    int32_t ip_type = 0;
    int32_t ntime = 1;
    int32_t selected_count = 0;
    int32_t trim_requested = 0;
    int32_t show_ip_misfit = 0;                // misfit kind shown: 0 resistivity, 1 IP
    int32_t limits_placed = 0;
    int32_t show_correlation = 1;
    int32_t log_misfits = 1;
    int32_t resistance_data = 0;
    int32_t data_errors = 0;                   // the survey's error type; 1 once estimated
    int32_t show_noise_estimate = 0;           // estimate noise from the misfits (kept between openings)
    int32_t copy_with_errors = 0;              // save requested by 271
    int32_t copy_with_misfits = 0;             // save requested by 272
    int32_t char_width = 0;
    int32_t char_height = 0;
    int32_t initial_lower = 0, initial_upper = 0;
    int32_t lower_at_draw = 0, upper_at_draw = 0;
    int32_t lower_position = 0, upper_position = 0;
    int32_t key_step = 2;                      // pixels moved by one key: the bar pitch
    int32_t window_width = 0;
    int32_t window_height = 0;
    int32_t num_bars = 31;
    int32_t lower_bound = 0, upper_bound = 0;  // the lines move within these
    // Layout of the misfit histogram kept for the correlation plot.
    int32_t histogram_x = 0, histogram_y = 0, histogram_width = 0, histogram_height = 0;
    int32_t histogram_end = 0;
    int32_t plot_x = 0, plot_y = 0, plot_right = 0, plot_top = 0, plot_width = 0, plot_height = 0;
    int32_t linear_axes = 0;
    int32_t bin_count[36] = {};
    int32_t bar_left[36] = {};
    float minimum = 0, maximum = 0;
    float lower_limit = 0, upper_limit = 0;
    float bin_width = 0.1f;
    float res_mean = 0, res_rms = 0;           // L1 and L2 of the resistivity misfits
    float ip_mean = 0, ip_rms = 0;
    float res_norm_l1 = 0, res_norm_l2 = 0;    // normalised by the data errors
    float ip_norm_l1 = 0, ip_norm_l2 = 0;
    float res_floor = 0, ip_floor = 0;
    float floor_fraction = 0.25f;
    float bounds[36] = {};                     // bin boundaries
    float* value_arrays[STAT_ARRAY_COUNT] = {};   // sized by Allocate_Statistics_Arrays
};

extern Graphics_Settings_Record Graphics_Settings;
extern Display_Window_Record Display_Window_Data;
extern Grid_Design_Window_Record Grid_Design_Window_Data;
extern Res_Display_Window_Record Res_Display_Window_Data;
extern Statistics_Window_Record Statistics_Window_Data;

// Defaults, screen size, the colour table and every drawing object.
int Init_Graphics_Objects(Graphics_Settings_Record* gs);
// Deletes what Init_Graphics_Objects made; safe to call twice.
void Release_Graphics_Objects(Graphics_Settings_Record* gs);
// Makes the 32 colour brushes and pens again from the colour table (after
// the table was rewritten).
void Rebuild_Colour_Objects(Graphics_Settings_Record* gs);

void Init_Display_Window_Record(Display_Window_Record* rec);
void Init_Grid_Design_Window_Record(Grid_Design_Window_Record* rec);
void Init_Res_Display_Window_Record(Res_Display_Window_Record* rec);
void Init_Statistics_Window_Record(Statistics_Window_Record* rec);
// A typed number of pixels per unit spacing, never below 0.5.
float Clamp_Pixels_Per_Spacing(float pixels);
