// Read_Data_File: the reading sequence of a survey data file.
//
// The file is read whole into one zero-padded buffer and parsed with one
// cursor, section by section in file order; then the checks and derivations
// turn the data set into one the inversion can use. Every step reports on the
// main window; a step that fails has told the user and the read ends with
// num_data 0 at the common end, which runs on every path.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "datafile/datafile.h"
#include "datafile/dataset_services.h"
#include "datafile/read_checks.h"
#include "datafile/read_report.h"
#include "datafile/subsurface_points.h"
#include "dataset/dataset.h"
#include "platform/draw.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "datafile/read_questions.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/text_parser.h"
#include "shell/trace_log.h"

// Milliseconds that Wait_After_Message sleeps after a temporary message. Zero or a negative value
// turns the wait off, so an unattended run need not pause.
int Data_Read_Wait_Ms = 1500;


// May stay null: Read_Sections tests it before the call and then goes on with the ohminv it
// already has. When set, it is called only in an interactive read of resistance data, and it can
// change ohminv through the pointer.
int (*Ask_Resistance_Data_Type)(Window_Handle window, uint32_t* ohminv) = nullptr;
int (*Ask_Large_Geometric_Factors)(Window_Handle window, int during_read, uint32_t* choice) = nullptr;

namespace {

// Read_Data_File refuses a shorter file before any parsing; exactly 500 bytes is accepted.
constexpr int64_t MIN_DATA_FILE_BYTES = 500;
constexpr int64_t MIN_TEXT_BUFFER = 2 * 1024 * 1024;

// Leaves the temporary message up long enough to be read; with no display
// no one can read it, so nothing waits.
void Wait_After_Message()
{
    // Zero and negative settings are sorted out here, so sleep_for is called only with a positive
    // time.
    if (Data_Read_Wait_Ms > 0 && !Platform_Is_Headless())
        std::this_thread::sleep_for(std::chrono::milliseconds(Data_Read_Wait_Ms));
}

void Set_Colour(Section_Reader* rd, int r, int g, int b)
{
    // The context is null when the read has no window. The colour stays set for later text, so a
    // caller that changes it must put black back after its line.
    if (rd->dc)
        Set_Text_Colour(rd->dc, Rgb(r, g, b));
}

// The fields of an empty data set that only the data-file read clears (the
// common ones: Reset_Survey_Before_Read).
void Reset_Survey_For_Read(Survey_Data* s)
{
    // The common reset comes first; the values below are added to it and none of them is
    // overwritten.
    Reset_Survey_Before_Read(s);
    s->xdata_min = 0;
    // The open range has the same bounds, 0 to 10000001, that the common reset gives xmin to xmax
    // and ymin to ymax.
    s->xdata_max = 10000001.0;
    s->ydata_min = 0;
    s->ydata_max = 10000001.0;
    s->tank_xmin = -90.0;
    s->tank_xmax = 90.0;
    s->tank_ymin = -80.0;
    s->tank_ymax = 80.0;
    s->tank_zmax = 0.5;
    s->reference_temperature = s->average_temperature = 25.0f;
    s->temperature_coefficient = 0.0183f;
    s->data_scale = 100.0;
    s->ip_median = 0;
    s->nonpositive_count = 0;
    s->num_surface_data = s->read_buried_count = s->read_reduced_count = 0;
    s->read_log_count = 0;
    s->trap_grid_result = 0;
}

// Missing data of a time-lapse set: a value of exactly 0 marks a missing datum
// of a series. 1 to go on, 0 when too much is missing.
int Check_Missing_Time_Lapse_Data(Survey_Data* s, Section_Reader* rd)
{
    // app_res holds one block of N values after another, one block for each series, so datum i of
    // series t is at i + t * N. With N = 100, datum 3 of the third series (t = 2) is element 203.
    const int64_t N = s->num_data;
    const int nt = s->ntime;
    int64_t missing = 0, empty_lines = 0, thin_lines = 0;
    s->missing_lines = 0;
    s->max_missing_per_line = 0;
    for (int64_t i = 0; i < N; ++i) {
        int absent = 0;
        for (int t = 0; t < nt; ++t)
            if (s->app_res[i + t * N] == 0.0f)
                ++absent;
        // Both line counters below depend on what is left in the line, not on how much is missing.
        int present = nt - absent;
        missing += absent;
        if (absent > 0)
            ++s->missing_lines;
        if (absent > s->max_missing_per_line)
            s->max_missing_per_line = absent;
        if (present == 0)
            ++empty_lines;
        // With only two series a line that has lost one value is not counted as thin. With three
        // series, two zeros leave one value and the line counts. A line with nothing left is in
        // both counters, but it ends the read before the thin-line warning is reached.
        if (nt > 2 && present < 2)
            ++thin_lines;
    }
    // N is 64-bit, so the product is formed in 64 bits even for many long series.
    const int64_t total = N * nt;
    char text[512];
    // Integer division sets the limit and reaching it is still allowed: of 1000 values, 200 may be
    // missing and 201 end the read.
    if (missing > total / 5) {
        if (rd->batch == 0)
            Message_Box(Format_Text(text, sizeof text,
                                    "Number of missing data points is %lld.\nThis is more than 20%% of "
                                    "the total data set of %lld points.\nThere is too much missing "
                                    "data for a time lapse inversion!",
                                    static_cast<long long>(missing), static_cast<long long>(total)),
                        "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        else
            Report_Line(rd,
                        "Number of missing data points is %lld which is more than 20%% of the total "
                        "data set. Too much missing data for a time lapse inversion!",
                        static_cast<long long>(missing));
        // The counters in the record keep their values; the common end of Read_Data_File clears
        // num_data.
        return 0;
    }
    // One line without a value in any series is enough to refuse the set, even when the total of
    // missing values is small.
    if (empty_lines > 0) {
        if (rd->batch == 0)
            Message_Box(Format_Text(text, sizeof text,
                                    "There are %lld data lines without any valid data point.\nEvery "
                                    "data line must have at least one valid data point.",
                                    static_cast<long long>(empty_lines)),
                        "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        else
            Report_Line(rd,
                        "There are %lld data lines with less than one valid data points. There must "
                        "be at least one valid data points for all data lines!",
                        static_cast<long long>(empty_lines));
        return 0;
    }
    // The limit is rounded down as well: with 350 values it is 3, so the fourth missing value
    // brings the warning. The read goes on.
    if (missing > total / 100) {
        Set_Colour(rd, 255, 128, 0);
        Report_Line(rd, "Warning! The data set has %.2f percent missing data points.",
                    100.0 * static_cast<double>(missing) / static_cast<double>(total));
        Set_Colour(rd, 0, 0, 0);
    }
    if (thin_lines > 0) {
        Set_Colour(rd, 255, 128, 0);
        Report_Line(rd, "Warning! There are %lld data lines with less than two valid data points.",
                    static_cast<long long>(thin_lines));
        Set_Colour(rd, 0, 0, 0);
    }
    return 1;
}

// The sections of the file, steps 7 to 15 of the read.
int Read_Sections(Survey_Data* s, Inversion_Model* model, Section_Reader* rd)
{
    // The order of the calls is the order of the file, since all of them move the same cursor. The
    // tests stop at the first failure, so no section is parsed from where a failed one left off.
    if (!Read_Data_File_Header(s, rd) || !Check_Grid_Size_Limits(s, rd))
        return 0;
    if (!Read_Grid_Type(s, rd))
        return 0;
    // Spacings are scaled so that the x spacing is 1 and the y spacing is a ratio: spxx 2 and spyy
    // 1 give spy 0.5. This needs a nonzero spxx, and the header must have been read first.
    s->spx = 1.0;
    s->spy = s->spyy / s->spxx;
    if (!Read_Array_Type(s, rd))
        return 0;
    if (rd->batch == 0 && s->array_type != 0 && s->array_subtype == 0)
        model->layers_option = 1;
    // Resistance values need a decision on how they are inverted. A batch run takes it from the
    // saved setting, an interactive one from the question.
    if (s->data_type == 1) {
        if (rd->batch) {
            // Read_Data_File has already turned an ohminv of 1 into 0, so the choice made before
            // the read is found only in ohminv_saved. A 2 stays 2, any other nonzero value becomes
            // 1, and 0 stays 0.
            uint32_t saved = model->ohminv_saved;
            model->ohminv = saved == 2 ? 2 : saved != 0 ? 1 : 0;
        } else {
            // The question starts from 0 rather than 1, so 1 can come out of this branch only as
            // an answer.
            if (model->ohminv == 1)
                model->ohminv = 0;
            if (Ask_Resistance_Data_Type)
                Ask_Resistance_Data_Type(rd->window, &model->ohminv);
        }
        // Applies to 1 and 2 alike, in both kinds of run. When ohminv is 0, robust_data is left as
        // it was.
        if (model->ohminv != 0)
            model->robust_data = 1;
    }
    // These two readers report no failure, so the read goes on after them whatever they found.
    Read_Remote_Electrodes(s, rd);
    Read_Tank_Boundaries(s, rd);
    if (!Read_Electrode_Sections(s, rd))
        return 0;
    // The count has to be known before the time-series header, which multiplies it by the number
    // of series to test the total against the limits.
    if (!Read_Number_Of_Data(s, rd))
        return 0;
    // The three headers are optional and each reader leaves the cursor alone when its own heading
    // is not next. They are tried once, in this order, so a header placed out of order is not
    // picked up by the reader that has already passed.
    if (!Read_IP_Section(s, rd) || !Read_Time_Series_Section(s, rd) || !Read_Error_Estimate_Type(s, rd))
        return 0;
    if (!Get_Data_Points(s, rd))
        return 0;
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "after Get_Data_Points gfac %12.4e %12.4e\n", s->geofac[0], s->geofac[1]);
    return 1;
}

// The checks and derived data, steps 16 to 39.
int Check_And_Derive(Survey_Data* s, Inversion_Model* model, Section_Reader* rd)
{
    // A step can return success and still leave no data, so the count is tested along with the
    // result here and after the later steps that do the same.
    if (!Check_Survey_Grid(s, rd) || s->num_data == 0)
        return 0;
    if (!Check_Data_Positions(s, rd) || s->num_data == 0)
        return 0;
    Convert_Borehole_To_Subsurface_Points(s, rd->window);
    if (!Find_Electrode_Numbers(s, rd) || !Check_Topography_Data(s, rd) || !Read_Fixed_Regions(s, rd) ||
        !Read_Underwater_Survey(s, rd))
        return 0;
    // The change is made in the model; it reaches the survey record further down, where nenodes is
    // copied before Point_Elec_Nearest runs.
    if (s->underwater == 1 || s->underwater == 2)
        model->nenodes = 2;
    Read_Sharp_Boundaries(s, rd);
    Read_Temperature_Data(s, rd);
    Read_Global_Coordinates(s, rd);
    Set_Electrode_Position_Records(s);
    if (!Sort_Data_And_Screen_Low_Potentials(s, rd) || s->num_data == 0)
        return 0;
    Apply_Underwater_Geometric_Factors(s);
    Calculate_Datum_Pseudodepths(s);
    // Pseudodepths are kept in units of the x spacing and are multiplied by spxx for the report:
    // 0.5 with a spacing of 2 is shown as 1.00. Surveys with boreholes or subsurface points get no
    // such line.
    if (s->num_boreholes == 0 && s->sub_point_elecs == 0)
        Report_Line(rd, "Minimum and maximum pseudodepths are %.2f and %.2f", s->pseudodepth_min * s->spxx,
                    s->pseudodepth_max * s->spxx);
    Count_Electrodes_Used(s);
    Report_Line(rd, "Number of electrodes used is %d.", s->num_elecs_in_data);
    if (!Check_IP_Data_Validity(s, rd) || s->num_data == 0)
        return 0;
    // A single series skips this check, so its zeros are not counted as missing here.
    if (s->ntime >= 2 && !Check_Missing_Time_Lapse_Data(s, rd))
        return 0;

    // Range of the values: a wide range needs a smoother, bounded inversion.
    const int64_t N = s->num_data;
    float hi = 0;
    // The smallest value is returned and the largest comes back through the pointer. The scan
    // covers num_data values from the start of app_res, which is the block of the first series.
    float lo = Data_Range(N, s->app_res, &hi);
    // The zero test stands before the division and protects it. The ratio must exceed 100: 2 and
    // 300 give 150 and change the settings, 2 and 200 give exactly 100 and do not. A batch run
    // keeps its own settings.
    if (model->ohminv != 1 && std::fabs(lo) != 0 && std::fabs(hi / lo) > 100 && rd->batch == 0) {
        model->sm = 1;
        model->limit_resistivity = 1;
        char text[1024];
        Message_Box(Format_Text(text, sizeof text,
                                "Minimum and maximum apparent resistivity\nvalues are %12.4e and %12.4e.\n"
                                "The maximum apparent resistivity value is\nmore than 100 times the "
                                "minimum value.\nThe inversion will smooth the model resistivity "
                                "directly\nand limit the range of the model resistivity.\nIf the "
                                "inversion does not converge, try a\nhomogeneous starting model of "
                                "about %.1f ohm.m.",
                                lo, hi, s->data_scale),
                    "Apparent resistivity range", BOX_OK | BOX_ICON_INFORMATION);
    }
    // Resistance data stay marked as such only when ohminv is 1; otherwise they are treated from
    // here on like apparent resistivity. This must come before the next test, which reads the new
    // data_type.
    if (s->data_type == 1 && model->ohminv != 1)
        s->data_type = 0;
    // In a batch run ohminv 1 is kept only together with data_type 1.
    if (rd->batch && model->ohminv == 1 && s->data_type == 0)
        model->ohminv = 2;
    // A zero or negative minimum moves ohminv from 0 to 2, while 1 and 2 stay. The reset starts
    // min_app_res at 10000000, so a minimum that was never set does not trigger this.
    if (s->min_app_res <= 0 && model->ohminv == 0)
        model->ohminv = 2;

    Report_Line(rd, "Copying data parameters");
    int layout_option = 1;  // compact layout of time-lapse data with missing values
    Copy_Data_Parameters(s, &layout_option);
    if (s->ntime > 1)
        Report_Line(rd, "Number of missing data points is %d out of %lld.", s->missing_count,
                    static_cast<long long>(s->ntime) * s->num_data);
    Report_Line(rd, "Calculate X-Y range");
    // Both ranges must be positive, which also keeps the division from a zero y range. An x range
    // of 100 over a y range of 25 gives 4; a single line gives 1.
    s->grid_aspect = (s->xmax - s->xmin > 0 && s->ymax - s->ymin > 0)
                         ? static_cast<float>((s->xmax - s->xmin) / (s->ymax - s->ymin))
                         : 1.0f;
    Report_Line(rd, "Point electrodes check");
    // Copied only now, because the underwater step above may have set the model's value to 2.
    s->nenodes = static_cast<uint32_t>(model->nenodes);
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "Inv nenodes %d Data nenodes %d\n", model->nenodes, model->nenodes);
    Point_Elec_Nearest(s, model->unattended_runs, rd->window);

    Report_Line(rd, "Check electrodes usage");
    const int64_t grid = static_cast<int64_t>(s->ngridx) * s->ngridy;
    // Electrode numbers run through four groups in a fixed order: grid nodes, borehole, long and
    // point electrodes. A 10 by 5 grid with 8 borehole, 2 long and 4 point electrodes gives starts
    // of 50, 58 and 60 and a total of 64. Code that finds an electrode by its number depends on
    // this order.
    s->first_bore_elec = static_cast<int32_t>(grid);
    s->first_long_elec = s->first_bore_elec + s->issbor;
    s->first_point_elec = s->first_long_elec + s->num_long;
    s->nelec = s->first_point_elec + s->num_point_elecs;
    s->num_elecs_used = 0;
    // Without the usage array the count stays 0.
    if (s->elec_used)
        for (int64_t e = 0; e < s->nelec; ++e)
            if (s->elec_used[e] > 0)
                ++s->num_elecs_used;
    // Borehole electrodes enter the base only when there are boreholes; long and point electrodes
    // are left out of it. 40 used electrodes over a base of 50 give 0.8, and an empty base gives 0
    // instead of a division by zero.
    const int64_t base = s->num_boreholes > 0 ? grid + s->issbor : grid;
    s->elec_used_fraction = base > 0 ? static_cast<float>(s->num_elecs_used) / static_cast<float>(base) : 0.0f;
    if (model->fast_jacobian == 1)
        Check_Elec_Pairs(s);

    int degenerate = 0;
    if (s->grid_type == 2) {
        // Degenerate cells bring a warning but do not end the read. The total in the message is
        // cells, not nodes: 10 by 5 nodes make 9 by 4, or 36 cells.
        degenerate = Check_Trapezoidal_Cells(s, rd->window);
        if (degenerate > 0) {
            char text[512];
            if (rd->batch == 0)
                Message_Box(Format_Text(text, sizeof text,
                                        "The trapezoidal grid has %d degenerate model\ncells out of %d "
                                        "cells!\nThe inversion results might not be reliable.\nPlease "
                                        "check your grid setup.\nYou should use the arbitrary "
                                        "electrodes format\nfor this data set!",
                                        degenerate, (s->ngridx - 1) * (s->ngridy - 1)),
                            "Trapezoidal model grid error", BOX_OK | BOX_ICON_EXCLAMATION);
            else
                Report_Line(rd, "Warning! The trapezoidal grid has %d degenerate model cells.", degenerate);
        }
    }
    // Other grid types store 0 here.
    s->trap_grid_result = degenerate;

    // Covers the values of all series, with ip_valid marking which of them count. Without IP data
    // or without the marks the median keeps the 0 from the reset.
    if (s->ip_type > 0 && s->ip_valid)
        s->ip_median = Median_Absolute_Value(static_cast<int64_t>(s->ntime) * s->num_data, s->ip_value,
                                             reinterpret_cast<const uint8_t*>(s->ip_valid));
    Report_Line(rd, "End read file");

    // An interactive read waits for the user to close the box. A batch run must not stop for an
    // answer, so it shows a timed message, and only when Show_Messages_Flag is 1.
    if (rd->batch == 0) {
        Message_Box("Reading of data file completed.", "Message", BOX_OK | BOX_ICON_INFORMATION);
    } else if (rd->system->Show_Messages_Flag == 1) {
        Tell_Temporary(rd, "Reading of data file completed.", "No errors were found.",
                       s->combine_mode ? "Data set will be added to file." : "The inversion will now start.");
        Wait_After_Message();
    }
    return 1;
}

}  // namespace

// Sets single values only; the arrays keep their old contents, which is harmless as long as
// readers go by the counts cleared here. A new field that an optional section fills must be added
// here too.
void Reset_Survey_Before_Read(Survey_Data* s)
{
    s->data_loaded = 0;
    s->use_uniform_grid = s->add_edge_lines = s->adjust_spacings = 0;
    s->spxx = s->spyy = s->spx = s->spy = 1.0;
    s->geofac_scale = 1.0f;
    s->xmin = s->ymin = 0;
    s->xmax = s->ymax = 10000001.0;
    s->trim_limits = 0;
    s->num_remote = 0;
    s->p2_remote = 0;
    s->tank_model = 0;
    s->num_boreholes = s->issbor = s->num_long = s->num_point_elecs = 0;
    s->sub_point_elecs = s->subsurface_point_elecs = 0;
    s->borehole_format_converted_to_subsurface_point = 0;
    s->num_user_depths = 0;
    s->num_data = 0;
    // One series is the neutral value: with 0, every product of ntime and num_data would vanish,
    // and the total checked before the time header is read would be wrong.
    s->ntime = 1;
    s->timelapse_type = 0;
    s->complete_series = 1;
    s->data_err = 0;
    s->error_flag = s->error_type = 0;
    s->ip_type = 0;
    s->geofac_type = s->data_type = s->input_data_type = 0;
    s->data_z_present = 0;
    s->elec_index_input = 0;
    s->topo_type = 0;
    s->underwater = 0;
    s->zaverage = 0;
    s->missing_lines = s->max_missing_per_line = 0;
    // The minimum starts high and the maximum at 0, so the first ordinary value can replace both.
    s->min_app_res = 10000000.0f;
    s->max_app_res = 0;
    s->missing_count = 0;
    s->num_elecs_used = 0;
    s->num_elecs_in_data = 0;
    s->nelec = 0;
    s->trim_count = 0;
    s->trim_mode = 0;
    s->read_roles_exchanged = 0;
    s->read_negative_exchanged = 0;
    // Every field that an optional section of the file sets: a section that
    // is absent must not leave the value of the data set read before.
    s->trap_along_y = 0;
    s->elec_filter_type = 0;
    s->elec_shift_type = 0;
    s->elec_shift_written = 0;
    // The neutral value of these three is 1, unlike the flags around them.
    s->elec_move_x = s->elec_move_y = s->elec_move_z = 1;
    s->elec_bounded = 0;
    s->bore_depth_type = 0;
    s->point_elevations = 0;
    s->topo_on_grid = 0;
    s->topo_list_set = 0;
    s->num_topo_points = 0;
    s->num_fixed = 0;
    s->water_res = 0;
    s->zwater = 0;
    s->num_boundary_groups = 1;
    s->boundary_points_total = 0;
    s->fix_above_boundary = 0;
    s->variable_boundary = 0;
    s->temperature_count = 0;
    s->global_coords = 0;
    s->global_type = 0;
    s->num_global_points = 0;
    s->positivity_by_series = 0;
}

// Fills only the fields that do not depend on the file. The caller must still set text, length and
// cursor before any section is read, and Read_Data_File also sets the ohminv fields.
void Start_Section_Reader(Section_Reader* rd, Window_Handle window, int batch, System_Info_Record* system,
                          Inversion_Model* model)
{
    rd->window = window;
    rd->dc = window ? Get_Window_DC(window) : nullptr;
    rd->batch = batch;
    rd->system = system;
    rd->model = model;
}

int Read_Data_File(Window_Handle window, System_Info_Record* system, Inversion_Model* model,
                   Survey_Data* survey, int* report_y_out, const char* path, int batch)
{
    Section_Reader rd;
    Start_Section_Reader(&rd, window, batch, system, model);
    // A pointer, not a copy: what a section reader writes through it changes the model at once.
    rd.ohminv = &model->ohminv;

    // No run is in progress and no results of the data set are written.
    system->Bitmap_Drawing_Flag = 0;
    // Both flags are cleared before the file is opened, so a read that fails also leaves no old
    // results on show.
    system->Show_Last_Results = 0;
    // A new read starts with empty data buffer files.
    if (system->Dumpdata_Path[0])
        Delete_Buffer_File(system->Dumpdata_Path);
    // An empty path means that no buffer file is in use, and nothing is deleted.
    if (system->Nodesfile_X_Path[0])
        Delete_Buffer_File(system->Nodesfile_X_Path);
    Reset_Survey_For_Read(survey);
    // Must come before the next test, which may overwrite the value. Read_Sections needs the saved
    // one in a batch run.
    model->ohminv_saved = model->ohminv;
    // Whether 1 is still right depends on the type of data in the new file, which is known only
    // after the array section. Other values are kept.
    if (model->ohminv == 1)
        model->ohminv = 0;
    model->nlayerset = 35;
    rd.ohminv_saved = model->ohminv_saved;

    int result = 0;
    Text_Buffer buffer;
    char text[1024];
    // The arrays are sized from the limits when the main window is created
    // (or the display records set up); a record without them cannot be filled.
    const bool arrays_ready = survey->app_res && survey->elec_pos && survey->c1_x && survey->point_elec &&
                              survey->long_elec && survey->bore_x && survey->time_interval;
    // The code 4 is set here, not by the file reader, and means that the file was not opened at
    // all.
    int rc = arrays_ready ? Read_Text_File(path, &buffer, 1024, MIN_TEXT_BUFFER) : 4;
    if (rc == 4) {
        // This box is shown in batch runs as well.
        Message_Box("The data arrays have not been allocated.\nThe data file cannot be read.", "Error Message",
                    BOX_OK | BOX_ICON_EXCLAMATION);
    } else if (rc == 1) {
        if (batch == 0)
            Message_Box(Format_Text(text, sizeof text, "There is a problem in reading the following file\n%s", path),
                        "File Error", BOX_OK | BOX_ICON_EXCLAMATION);
        else
            Tell_Temporary(&rd, "There is a problem in reading the file", path,
                           "Check that the name and directory is correct.");
    } else if (rc == 3) {
        Report_Allocation_Failure("the data file", static_cast<size_t>(MIN_TEXT_BUFFER));
    } else if (rc != 0 || buffer.length < MIN_DATA_FILE_BYTES) {
        Error_Beep();
        // A length of -1 tells the message that the file could not be read; otherwise it gets the
        // true length, which was below the minimum.
        Tell_File_Size_Error(path, rc == 0 ? buffer.length : -1);
    } else {
        // The name changes only once the file has been read and is long enough, so an earlier
        // failure leaves the old name. A path longer than the field is cut.
        std::snprintf(survey->data_file_name, sizeof survey->data_file_name, "%s", path);
        // The reader points into the local buffer. The buffer must not be resized while sections
        // are parsed, and the pointer ends with this function.
        rd.text = buffer.bytes.data();
        rd.length = buffer.length;
        rd.cursor = 0;
        // The checks run only when every section was read, and the result becomes plain 0 or 1.
        result = Read_Sections(survey, model, &rd) && Check_And_Derive(survey, model, &rd);
    }

    // Common end, on every path.
    Report_Line(&rd, "Check electrodes usage");
    // A read that succeeded but kept no data counts as failed, so callers need to test only one
    // result.
    if (!result || survey->num_data == 0) {
        result = 0;
        survey->num_data = 0;
    }
    // These two also run after a failure, even when the arrays were never allocated, so they must
    // cope with num_data 0 and with null arrays.
    Trapezoidal_Grid_Slope_Statistics(survey);
    Check_Electrode_Usage(survey);
    if (report_y_out)
        *report_y_out = rd.report_y;
    // Only for a failed batch run with the message flag off; otherwise the message of the failed
    // step has to be enough.
    if (!result && batch && system->Show_Messages_Flag != 1) {
        Report_Line(&rd, "Error in reading data file %s", path);
        Wait_After_Message();
    }
    // Set last. The reset cleared it, so during the read the record does not count as loaded.
    survey->data_loaded = result;
    return result;
}
