// Collate time-lapse files (menu 6136): data files measured at different
// times on one electrode layout become one time-lapse data file.
#include "datafile/collate_files.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "datafile/combine_files.h"
#include "datafile/datafile.h"
#include "datafile/write_data_file.h"
#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/file_names.h"
#include "shell/inversion_model.h"
#include "shell/screen_bitmap.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/text_parser.h"

namespace {

// Reads the listed files in turn into the one survey record and copies the readings of each into a
// work list before the next read replaces them. series_start marks where a file's readings begin
// in that list and times holds its time, so the two run in step. After the last file the electrode
// configurations are numbered, and the record is rebuilt as one block of M values per time series
// and handed to the writer. The list file is read through one moving cursor, so its entries must
// be taken in their written order.
void Box(const char* text) { Message_Box(text, "Message", BOX_OK | BOX_ICON_EXCLAMATION); }

// The configuration of a datum: electrode count and electrode numbers, an
// electrode the datum does not have counting as -1 (the numbers the reader
// gives absent electrodes could equal real ones).
using Configuration = std::tuple<int, int, int, int, int>;

// Two readings share a configuration when these five numbers agree; positions play no part. A
// reading with two electrodes, C1 = 7 and P1 = 9, gives (2, 7, -1, 9, -1). With three electrodes
// P2 is kept too, with four both C2 and P2.
Configuration Key_Of(const Combined_Datum& d)
{
    return Configuration(d.nelec, d.c1, d.nelec >= 4 ? d.c2 : -1, d.p1, d.nelec >= 3 ? d.p2 : -1);
}

}  // namespace

int Collate_Listed_Files(System_Info_Record* system, Survey_Data* survey, Inversion_Model* model,
                         Window_Handle window, const char* list_path)
{
    Survey_Data* s = survey;
    char text[2048], l1[600], l2[300];
    Combine_List_Reader list;
    // list_path may point into the survey record, but it is not needed again after this call. A
    // list that cannot be read ends the command before combine_mode is set, so nothing has to be
    // undone.
    if (Start_Combine_Command(system, s, list_path, &list) != 0)
        return 1;

    Next_List_Line(&list);
    Next_List_Line(&list);
    const std::string time_unit = Next_List_Line(&list);
    Next_List_Line(&list);
    const int n_files = Next_List_Integer(&list);
    std::snprintf(l1, sizeof l1, "Number of files to collate is %d.", n_files);
    Combine_Message(system, window, system->Version_Text, "Collate file option.", l1, 1);

    // Every file becomes one time series: no more files than the record's
    // per-series arrays (and the reader) hold.
    const int64_t file_limit = Combine_Limit(system->Max_Time_Series, s->capacity_limit.series);
    if (n_files > file_limit || n_files < 1) {
        std::snprintf(text, sizeof text, "Number of files listed is %d.\n%s %lld.", n_files,
                      n_files < 1 ? "Minimum number of files allowed is" : "Maximum number of files allowed is",
                      static_cast<long long>(n_files < 1 ? 1 : file_limit));
        Box(text);
        // This return bypasses Finish_Combine_Command, so combine_mode must be cleared by hand.
        s->combine_mode = 0;
        return 1;
    }
    model->unattended_runs = n_files;

    Combined_Datum_List data;
    std::vector<int64_t> series_start;  // first record of each file read
    std::vector<float> times;           // time of each file read
    int64_t first_e = 0;
    // The standard for the layout is the first file that could be read, which need not be the
    // first one listed.
    float first_spxx = 0, first_spyy = 0;
    int failed = 0;
    const double no_shift[3] = {0, 0, 0};

    for (int k = 1; k <= n_files && !failed; ++k) {
        Clear_Window_To_Buffer(window);
        // Path and time are both taken before the file is read, so a file left out below still
        // leaves the cursor at the next entry.
        Next_List_Line(&list);
        const std::string path = Next_List_Path(&list);
        Next_List_Line(&list);
        const float time = static_cast<float>(Next_List_Number(&list));
        std::snprintf(s->data_file_name, sizeof s->data_file_name, "%s", path.c_str());
        std::snprintf(l1, sizeof l1, "Time of file is %.2f %s.", static_cast<double>(time), time_unit.c_str());
        std::snprintf(l2, sizeof l2, "Name of file %d out of %d is", k, n_files);
        Combine_Message(system, window, l1, l2, path.c_str(), 1);
        Clear_Window_To_Buffer(window);

        int y = 0;
        s->data_loaded = Read_Data_File(window, system, model, s, &y, path.c_str(), 1);
        if (s->data_loaded < 1 || s->num_data < 1)
            continue;  // the reader has told; the file and its time are left out
        // Grid nodes plus issbor: a 10 by 5 grid with issbor = 4 gives 54.
        const int64_t e = static_cast<int64_t>(s->ngridx) * s->ngridy + s->issbor;
        // Spacings are compared as floats, within a ten-thousandth of the present file's spacing:
        // at 1 m a difference of 0.00005 passes and one of 0.001 is refused.
        const float sx = static_cast<float>(s->spxx), sy = static_cast<float>(s->spyy);
        if (series_start.empty()) {
            first_e = e;
            first_spxx = sx;
            first_spyy = sy;
        } else if (e != first_e) {
            std::snprintf(text, sizeof text,
                          "All the files must have the same number of electrodes!\nNumber of electrodes in "
                          "first file is %lld.\nNumber of electrodes in present files is %lld.",
                          static_cast<long long>(first_e), static_cast<long long>(e));
            Box(text);
            failed = 1;
            break;
        } else if (std::fabs(first_spxx - sx) > 0.0001f * sx) {
            std::snprintf(text, sizeof text,
                          "All the files must have the same electrode x spacing!\nSpacing in first file is "
                          "%13.5e.\nSpacing in present files is %13.5e.",
                          static_cast<double>(first_spxx), static_cast<double>(sx));
            Box(text);
            failed = 1;
            break;
        } else if (std::fabs(first_spyy - sy) > 0.0001f * sy) {
            std::snprintf(text, sizeof text,
                          "All the files must have the same electrode y spacing!\nSpacing in first file is "
                          "%13.5e.\nSpacing in present files is %13.5e.",
                          static_cast<double>(first_spyy), static_cast<double>(sy));
            Box(text);
            failed = 1;
            break;
        }
        // Stored before the readings are added, so the entry is the index of the file's first
        // reading. times must grow at the same place to keep time t beside series t.
        series_start.push_back(data.count);
        times.push_back(time);
        for (int64_t i = 0; i < s->num_data && !failed; ++i) {
            // The 0 asks for positions in the record's own grid units, where the shift is not
            // used.
            Combined_Datum d = Make_Combined_Datum(s, i, 0, no_shift);
            // Resistances stay in the record's form (all files share spxx).
            if (s->data_type == 1)
                d.value = s->app_res[i];
            failed = Append_Combined_Datum(&data, d);
        }
    }

    int result = 1;
    const int64_t R = static_cast<int64_t>(series_start.size());
    if (!failed) {
        // A closing entry lets the last series end at series_start[t + 1] like the others. R was
        // taken before it and does not count it.
        series_start.push_back(data.count);
        std::snprintf(l2, sizeof l2, "%d data files completed.", n_files);
        Combine_Message(system, window, "Collate files for time lapse", l2, "The file routine will now end.", 0);
        Next_List_Line(&list);
        const std::string output = Next_List_Path(&list);

        // Distinct configurations: those of the first file read in their
        // order, then every new one in collection order.
        std::map<Configuration, int64_t> index;
        std::vector<int64_t> configuration;  // record of each configuration
        // Example: the first file holds A and B, the second B and C. Record 2 is already known, so
        // configuration becomes {0, 1, 3}, M is 3, and A, B and C get the numbers 0, 1 and 2.
        for (int64_t r = 0; r < data.count; ++r) {
            auto found = index.find(Key_Of(data.items[r]));
            if (found != index.end())
                continue;
            index.emplace(Key_Of(data.items[r]), static_cast<int64_t>(configuration.size()));
            configuration.push_back(r);
        }
        const int64_t M = static_cast<int64_t>(configuration.size());
        const int64_t data_limit = Combine_Limit(system->Max_Data_Points, s->capacity_limit.data_points);
        // R is 0 when none of the files could be read. The filling below uses series_start[1],
        // which needs at least one series.
        if (R < 1 || M < 1) {
            Box("No data points were read from the listed files.\nNothing was written.");
        } else if (M * R > data_limit) {
            std::snprintf(text, sizeof text,
                          "The collated data set has %lld data points in each of %lld time series.\nThe total "
                          "of %lld is more than the maximum of %lld.\nNothing was written.",
                          static_cast<long long>(M), static_cast<long long>(R), static_cast<long long>(M * R),
                          static_cast<long long>(data_limit));
            Error_Beep();
            Box(text);
        } else if (Survey_Alloc_Failure failure; s->capacity_limit.data_points > 0 &&
                                                 Grow_Data_Arrays(s, M * R, R, &failure) != 0) {
            Report_Allocation_Failure(failure.what ? failure.what : "the collated data", failure.bytes);
        } else {
            // From here the per-datum contents of the last file read are replaced. The values come
            // from the work list, so nothing still needed is lost.
            s->num_data = static_cast<int32_t>(M);
            s->ntime = static_cast<int32_t>(R);
            for (int64_t j = 0; j < M; ++j) {
                // The first record with this configuration supplies its electrode numbers,
                // positions and geometric factor, whichever series it came from.
                const Combined_Datum& d = data.items[configuration[j]];
                // A configuration first met after series 0 has no value there.
                const bool in_first = configuration[j] < series_start[1];
                s->data_nelec[j] = d.nelec;
                s->c1_index[j] = d.c1;
                s->c2_index[j] = d.c2;
                s->p1_index[j] = d.p1;
                s->p2_index[j] = d.p2;
                s->app_res[j] = in_first ? d.value : 0.0f;
                s->ip_value[j] = d.ip_value;
                // Undoes the division made in Make_Combined_Datum: with spxx = 2, a geofac of 0.1
                // became 20 and returns as 0.1. Zero stays zero and is not divided by.
                s->geofac[j] = d.geometric_factor != 0 ? static_cast<float>(s->spxx / d.geometric_factor) : 0.0f;
                double* xyz[4][3] = {{s->c1_x + j, s->c1_y + j, s->c1_z + j},
                                     {s->c2_x + j, s->c2_y + j, s->c2_z + j},
                                     {s->p1_x + j, s->p1_y + j, s->p1_z + j},
                                     {s->p2_x + j, s->p2_y + j, s->p2_z + j}};
                const double* from[4] = {d.c1_pos, d.c2_pos, d.p1_pos, d.p2_pos};
                for (int e = 0; e < 4; ++e)
                    for (int c = 0; c < 3; ++c)
                        *xyz[e][c] = from[e][c];
                s->data_valid[j] = 1;
                s->ip_valid[j] = 1;
            }
            // Series t fills the places from t * M to t * M + M - 1. It is zeroed first and its
            // own readings are put in afterwards, so what the file did not measure stays 0. In the
            // example above, places 3, 4 and 5 receive 0, B and C.
            for (int64_t t = 1; t < R; ++t) {
                for (int64_t j = 0; j < M; ++j) {
                    s->app_res[t * M + j] = 0.0f;
                    s->ip_value[t * M + j] = 0.0f;
                    s->data_valid[t * M + j] = 1;
                    s->ip_valid[t * M + j] = 1;
                }
                for (int64_t r = series_start[t]; r < series_start[t + 1]; ++r) {
                    // Every record's key was entered while the configurations were collected, so
                    // this lookup finds a number and adds no new entry.
                    const int64_t j = index[Key_Of(data.items[r])];
                    s->app_res[t * M + j] = data.items[r].value;
                    s->ip_value[t * M + j] = data.items[r].ip_value;
                }
            }
            std::snprintf(s->time_unit, sizeof s->time_unit, "%s", time_unit.c_str());
            for (int64_t t = 0; t < R; ++t)
                s->time_interval[t] = times[t];
            // Error estimates are not collated: the last file's would not
            // belong to the collated values.
            s->data_err = 0;
            s->error_flag = 0;
            s->positivity_by_series = 0;
            // The collated values stand in the full layout, a missing one as
            // 0: nothing of a compact layout of the last file read applies.
            s->complete_series = 1;
            s->num_data_total = static_cast<int32_t>(M * R);
            s->zaverage_saved = s->zaverage;
            s->data_loaded = 0;
            // The result turns to 0 only when the writer returns 0; until then it stays 1.
            if (Write_Data_File(s, 1, s->data_valid, s->ip_value, output.c_str()) == 0) {
                std::snprintf(text, sizeof text,
                              "Name of output file is\n%s\nTotal number of data points is %lld.\nNumber of "
                              "electrodes is %lld.\nNumber of data points %lld.",
                              output.c_str(), static_cast<long long>(data.count), static_cast<long long>(first_e),
                              static_cast<long long>(M));
                Box(text);
                result = 0;
            }
        }
    }
    // Refusals inside the file loop and failures after it also come through here, because the work
    // list and combine_mode are in use by then.
    Finish_Combine_Command(s, &data, window);
    return result;
}

void Collate_Time_Lapse_Files(int* program_state, System_Info_Record* system, Survey_Data* survey,
                              Inversion_Model* model, Window_Handle window)
{
    if (!Choose_Combine_List_File(program_state, 6136, system, survey, window))
        return;
    Collate_Listed_Files(system, survey, model, window, survey->dialog_path);
}
