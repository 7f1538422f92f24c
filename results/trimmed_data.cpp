// The data set without the data that a run removed, saved on request after
// the run.
#include <cstdio>
#include <cstring>

#include "datafile/write_data_file.h"
#include "dataset/data_selection.h"
#include "results/results_file.h"
#include "shell/file_dialogs.h"
#include "shell/file_names.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

int Trimmed_Data_File_Name(const Survey_Data* survey, char* out, size_t size)
{
    char stem[1024];
    if (survey->data_file_name[0] == '\0' ||
        Strip_File_Extension(stem, sizeof stem, survey->data_file_name) != 0)
        return 1;
    const int written =
        std::snprintf(out, size, "%s%s.dat", stem, survey->trim_mode == 1 ? "_trim" : "_sign");
    return written < 0 || static_cast<size_t>(written) >= size ? 1 : 0;
}

int Save_Trimmed_Data(System_Info_Record* system, Survey_Data* survey, Window_Handle window)
{
    // Without the name of the data file there is no folder or name to offer:
    // nothing is asked and nothing written.
    char name[1100];
    if (!survey->data_kept || Trimmed_Data_File_Name(survey, name, sizeof name) != 0)
        return 0;
    survey->num_data = Apply_Data_Selection(survey, survey->data_kept);
    char title[512] = "File Name for trimmed data";
    if (Choose_Save_File(window, &system->File_Dialog, name, title, system->Input_Folder, 0) == 0)
        return 0;
    return Save_Data_File(survey, name, sizeof name) == 0 ? 0 : 1;
}
