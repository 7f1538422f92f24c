// The starting model of a run read from an earlier run's results file (see
// starting_model_file.h).
#include "results/starting_model_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/reporter.h"
#include "results/display_records.h"
#include "results/results_file.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/export_settings.h"
#include "shell/file_dialogs.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

const char* Open_Title = "Quorvel File";

}  // namespace

// Works on throwaway records: ds and dm receive the file, and own is a copy of si with its own
// buffer paths. The function itself writes to the caller's data only on a full match, and then
// only cell_values and model->model_from_file. cell_values must have room for model->nmodel_blocks
// floats.
int Read_Inversion_Model_From_File(System_Info_Record* si, const char* path, Survey_Data* survey,
                                   Inversion_Model* model, float* cell_values, Window_Handle window)
{
    // Records of its own: an open Display Window keeps its file.
    std::unique_ptr<Survey_Data> ds(new (std::nothrow) Survey_Data());
    std::unique_ptr<Inversion_Model> dm(new (std::nothrow) Inversion_Model());
    if (!ds || !dm) {
        Report_Allocation_Failure("the records of the starting model", sizeof(Survey_Data) + sizeof(Inversion_Model));
        return 1;
    }
    Init_Survey_Data_Record(ds.get());
    Construct_Inversion_Model(dm.get());
    Export_Settings_Record es;
    Statistics_Window_Record statistics;
    Display_Window_Record dw;
    // Private display buffer files beside the run's.
    System_Info_Record* own = new (std::nothrow) System_Info_Record(*si);
    if (!own) {
        // Both records are initialized by now, so this early exit undoes that itself; the common
        // cleanup at the end needs own.
        Release_Survey_Data_Record(ds.get());
        Destroy_Inversion_Model(dm.get());
        Report_Allocation_Failure("the records of the starting model", sizeof(System_Info_Record));
        return 1;
    }
    // The folder text is cut at 1000 characters and the file name follows it directly, so
    // Buffer_Folder must bring its own trailing separator.
    std::snprintf(own->Rt2file_X_Path, sizeof own->Rt2file_X_Path, "%.1000sstart_rt2file_x.bin", si->Buffer_Folder);
    std::snprintf(own->Rm2file_X_Path, sizeof own->Rm2file_X_Path, "%.1000sstart_rm2file_x.bin", si->Buffer_Folder);
    own->Screen_DC = nullptr;
    int state = 0;
    // Stays 1 on every path but the full match: a failed setup, an unusable file and a different
    // grid all return 1.
    int copied = 1;
    const int saved_batch = own->Batch_XYZ_Active;
    own->Batch_XYZ_Active = 1;   // no window state is touched
    if (Setup_Display_Records(&state, ds.get(), dm.get(), nullptr, &dw, &es, &statistics, nullptr, own) == 0) {
        // The flag is raised for the setup alone; the read below runs with the caller's setting.
        own->Batch_XYZ_Active = saved_batch;
        Copy_Text(ds->data_file_name, sizeof ds->data_file_name, path);
        own->Reading_Results_Flag = 1;
        const int read = Read_Inversion_File(1, own, dm.get(), ds.get(), path, window);
        own->Reading_Results_Flag = 0;
        const Results_Display_Data* rd = Results_Display(dm.get());
        const int64_t n = dm->nmodel_blocks;
        const int layers = dm->nlayers;
        const int iterations = rd ? rd->iterations_read : 0;
        // Tested before the seek: at least one iteration keeps the offset from going negative, and
        // the limit on n lets one series fit display_buffer.
        bool usable = read == 1 && iterations >= 1 && n > 10 && layers > 2 && n <= Display_Buffer_Floats &&
                      layers < si->Max_Model_Layers;
        if (usable) {
            FILE* f = Open_Buffer_File(own->Rt2file_X_Path, "rb");
            // Each iteration takes ntime series of n four-byte floats, so the last one starts
            // after iterations - 1 such groups. With n = 1000, ntime = 2 and 5 iterations the
            // offset is 4 * 1000 * 2 * 4 = 32000 bytes, and the n values read there are its first
            // series.
            const int64_t offset = 4 * n * ds->ntime * (iterations - 1);
            // A file that does not open, a failed seek or a short read turns usable off again, so
            // a partly filled buffer is not copied.
            usable = f && std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 &&
                     Fread_Float32(f, dm->display_buffer, n) == n;
            if (f)
                std::fclose(f);
        }
        if (!usable) {
            char text[400];
            std::snprintf(text, sizeof text,
                          "Grid size %d by %d\nNumber of model cells %lld\nNumber of layers %d\n\n"
                          "Invalid inversion output file!\n",
                          ds->ngridx, ds->ngridy, static_cast<long long>(n), layers);
            Message_Box(text, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
        } else if (ds->ngridx == survey->ngridx && ds->ngridy == survey->ngridy && n == model->nmodel_blocks) {
            // n equals model->nmodel_blocks here, which bounds the copy. The layer count takes no
            // part in the comparison.
            std::memcpy(cell_values, dm->display_buffer, static_cast<size_t>(n) * sizeof(float));
            model->model_from_file = 1;
            copied = 0;
        } else {
            char text[600];
            std::snprintf(text, sizeof text,
                          "Inversion model does not have same\nparameters as current input model.\n"
                          "Current model has %d by %d survey grid and %lld cells.\n"
                          "Inversion model has %d by %d survey grid and %lld cells.",
                          survey->ngridx, survey->ngridy, static_cast<long long>(model->nmodel_blocks), ds->ngridx,
                          ds->ngridy, static_cast<long long>(n));
            Message_Box(text, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
        }
        Release_Display_Records(ds.get(), dm.get(), nullptr, &dw, &es, &statistics, nullptr, own);
    }
    Free_Results_Display(dm.get());
    Free_Display_Model_Arrays(dm.get());
    Free_Data_Arrays(ds.get());
    Release_Slice_Buffers(&es);
    Free_Statistics_Arrays(&statistics);
    Free_Display_Arrays(&dw);
    // The buffer files are deleted before own, which holds their paths, and after f was closed.
    Delete_Buffer_File(own->Rt2file_X_Path);
    Delete_Buffer_File(own->Rm2file_X_Path);
    delete own;
    Destroy_Inversion_Model(dm.get());
    Release_Survey_Data_Record(ds.get());
    return copied;
}

int Read_Inversion_Model_For_Input(System_Info_Record* si, Survey_Data* survey, Inversion_Model* model,
                                   float* cell_values, Window_Handle window)
{
    char path[1024] = "*.inv";
    char title[1024];
    Copy_Text(title, sizeof title, Open_Title);
    // Cancelling leaves cell_values and model_from_file as they were.
    if (Choose_Open_File(window, &si->File_Dialog, path, title, si->Data_Folder, 1) == 0)
        return 1;
    // The run's own data file name stays: its results are named after it.
    return Read_Inversion_Model_From_File(si, path, survey, model, cell_values, window);
}
