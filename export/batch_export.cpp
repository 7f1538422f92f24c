// The XYZ model file of every batch entry (see batch_export.h).
#include "export/batch_export.h"

#include <cstdio>

#include "export/export.h"
#include "inversion/batch_inversion.h"
#include "results/display_records.h"
#include "results/results_file.h"
#include "shell/export_settings.h"
#include "shell/file_names.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/temporary_message.h"

namespace {

// All three lines are set on every call, so a shorter message passes "" to blank what an earlier
// one left there.
void Tell(System_Info_Record* system, Window_Handle window, const char* a, const char* b, const char* c)
{
    Set_Message_Line(0, a);
    Set_Message_Line(1, b);
    Set_Message_Line(2, c);
    MesspDiaBox(window, system);
}

}  // namespace

int Begin_Batch_XYZ_Export(System_Info_Record* system, Window_Handle window)
{
    if (system->Command_Line_Batch_Flag == 1)
        system->Batch_Save_XYZ = 1;
    if (system->Batch_Save_XYZ != 1)
        return 0;
    // Raised before the setup so that the setup already runs under the quiet flag; the failure
    // branch has to lower it again itself.
    system->Batch_XYZ_Active = 1;
    int state = 0;
    if (Setup_Display_Records(&state, &Survey_Data_2, &Inversion_Model_2, &Graphics_Settings, &Display_Window_Data,
                              &Export_Settings, &Statistics_Window_Data, window, system) != 0) {
        system->Batch_XYZ_Active = 0;
        Tell(system, window, "The display records could not be set up.", "No XYZ model files will be",
             "written in this batch run.");
        return -1;
    }
    return 1;
}

// Works in the second record set, the one Begin_Batch_XYZ_Export sets up, so it needs that call to
// have returned 1. A failure is told and returned for this entry alone; the records stay set up
// for the next.
int Export_Batch_Entry_XYZ(System_Info_Record* system, const char* results_file, Window_Handle window)
{
    Survey_Data* survey = &Survey_Data_2;
    Inversion_Model* model = &Inversion_Model_2;
    char name[1024];
    // For example, survey3d.inv gives survey3d.xyz in the same folder.
    if (Replace_File_Extension(name, sizeof name, results_file, ".xyz") != 0) {
        Tell(system, window, "XYZ model file not written:", "the results file name is too long.", results_file);
        return 1;
    }
    Copy_Text(survey->data_file_name, sizeof survey->data_file_name, results_file);
    const int read = Read_Inversion_File(1, system, model, survey, results_file, window);
    // A failed read leaves d null, so the next test covers both cases before iterations_read is
    // touched.
    const Results_Display_Data* d = read == 1 ? Results_Display(model) : nullptr;
    if (!d || d->iterations_read < 1) {
        Tell(system, window, "XYZ model file not written: the results", "file cannot be read back.", results_file);
        return 1;
    }
    // Iterations are numbered from 1, so the count read is also the last one's number: with 5
    // read, iteration 5 is exported.
    Export_Settings.selected_iteration = d->iterations_read;
    // The engine returns 1 for success, the reverse of this function's 0.
    if (Export_Model_XYZ(&Export_Settings, survey, model, system, name, window) != 1) {
        Tell(system, window, "The XYZ model file could not be written.", name, "");
        return 1;
    }
    return 0;
}

void End_Batch_XYZ_Export(System_Info_Record* system, Window_Handle window)
{
    // Released while the quiet flag is still on; the flag drops only afterwards.
    Release_Display_Records(&Survey_Data_2, &Inversion_Model_2, &Graphics_Settings, &Display_Window_Data,
                            &Export_Settings, &Statistics_Window_Data, window, system);
    system->Batch_XYZ_Active = 0;
}

void Install_Batch_XYZ_Export()
{
    Batch_XYZ_Export.begin = Begin_Batch_XYZ_Export;
    Batch_XYZ_Export.entry = Export_Batch_Entry_XYZ;
    Batch_XYZ_Export.end = End_Batch_XYZ_Export;
}
