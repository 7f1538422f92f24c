/*
 * Manages the names of two slice files, four float arrays and the removal of those files from
 * disk. Set_Slice_File_Names has to run before Allocate_Slice_Buffers, which takes blksfile_name
 * as the current file. The reset, the final release and a failed allocation all go through
 * Release_Slice_Buffers, which unlinks files only while slice_files_written is set.
 */
#include "shell/export_settings.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "shell/alloc.h"
#include "shell/system_info.h"

Export_Settings_Record Export_Settings;

void Init_Batch_Record(Export_Settings_Record* rec)
{
    // Must come before the reset, which overwrites the array pointers and would lose memory still
    // held.
    Release_Slice_Buffers(rec);
    *rec = Export_Settings_Record{};
}

void Release_Batch_Record(Export_Settings_Record* rec)
{
    Release_Slice_Buffers(rec);
}

void Set_Slice_File_Names(Export_Settings_Record* rec, const System_Info_Record* si)
{
    std::string folder = si->Buffer_Folder;
    Copy_Text(rec->blksfile_name, sizeof rec->blksfile_name, (folder + "blksfile").c_str(), 512);
    Copy_Text(rec->slicefile_name, sizeof rec->slicefile_name, (folder + "slicefile").c_str(), 512);
}

int Allocate_Slice_Buffers(Export_Settings_Record* rec, int64_t count)
{
    // Cleared first, so that the release after a failed allocation below unlinks no file.
    rec->slice_files_written = 0;
    rec->value_type = 0;
    Copy_Text(rec->current_slice_file, sizeof rec->current_slice_file, rec->blksfile_name);
    Free_Array(&rec->voi_value_a);
    Free_Array(&rec->voi_value_b);
    Free_Array(&rec->voi_value_c);
    Free_Array(&rec->voi_value_d);
    for (float** array : {&rec->voi_value_a, &rec->voi_value_b, &rec->voi_value_c, &rec->voi_value_d}) {
        if (Alloc_Array(array, count) != 0) {
            // A negative count is reported as 0 bytes, since the cast would turn it into a huge
            // size.
            Report_Allocation_Failure("the slice arrays",
                                      static_cast<size_t>(count < 0 ? 0 : count) * sizeof(float));
            Release_Slice_Buffers(rec);
            return 1;
        }
    }
    return 0;
}

void Release_Slice_Buffers(Export_Settings_Record* rec)
{
    if (rec->slice_files_written) {
        for (const char* path : {rec->current_slice_file, rec->slicefile_name})
            if (*path)
                unlink(path);
    }
    Free_Array(&rec->voi_value_a);
    Free_Array(&rec->voi_value_b);
    Free_Array(&rec->voi_value_c);
    Free_Array(&rec->voi_value_d);
}
