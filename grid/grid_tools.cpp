/*
 * Gathers the electrodes used by the data into one table and handles the checks and saving around
 * a change of the model grid. The table is built as parallel columns that are filled datum by
 * datum, sorted together by electrode number and then squeezed in place. The two save routines
 * share the dialog record and input folder of the system record and take a 0 from the dialog as a
 * cancel. Saving a changed grid clears the same loaded flag and data count that the readiness
 * check tests, so a grid tool refuses to run again until a file is read.
 */
#include "grid/grid_tools.h"

#include "datafile/write_data_file.h"
#include "grid/grid_rotation.h"
#include "platform/reporter.h"
#include "shell/file_dialogs.h"
#include "shell/file_names.h"
#include "shell/system_info.h"
#include "platform/draw.h"
#include "shell/sorting.h"
#include "shell/survey_data.h"

// The row pointer y is read and written even when dc is null, so it must be valid. With topography
// and a start at row 100 the texts appear at 100, 120 and 140, and *y ends at 140.
void Build_Unique_Electrodes(const Survey_Data* s, Unique_Electrodes* u, Draw_Context* dc, int* y)
{
    auto progress = [dc](int row, const char* text) {
        if (dc)
            Text_Out(dc, 10, row, text);
    };
    // Four entries per datum is the upper bound, as a datum adds two to four of them.
    const int64_t D = s->num_data;
    u->number.clear();
    u->x.clear();
    u->y.clear();
    u->z.clear();
    u->number.reserve(static_cast<size_t>(4 * D));
    auto add = [u](int32_t e, double x, double y, double z) {
        u->number.push_back(e);
        u->x.push_back(x);
        u->y.push_back(y);
        u->z.push_back(z);
    };
    for (int64_t i = 0; i < D; ++i) {
        const int ne = s->data_nelec[i];
        add(s->c1_index[i], s->c1_x[i], s->c1_y[i], s->c1_z[i]);
        add(s->p1_index[i], s->p1_x[i], s->p1_y[i], s->p1_z[i]);
        if (ne > 2)
            add(s->p2_index[i], s->p2_x[i], s->p2_y[i], s->p2_z[i]);
        if (ne > 3)
            add(s->c2_index[i], s->c2_x[i], s->c2_y[i], s->c2_z[i]);
    }
    const int64_t T = static_cast<int64_t>(u->number.size());
    // The zeros stand as the elevations when there is no topography.
    u->h.assign(static_cast<size_t>(T), 0.0);
    int row = *y;
    if (s->topo_type > 0) {
        progress(row, "Checking grid topography");
        // Each entry looks up its own elevation; the record is only read.
#pragma omp parallel for schedule(static)
        for (int64_t k = 0; k < T; ++k)
            u->h[k] = Find_Grid_Point_Elevation(s, u->x[k], u->y[k]);
        row += 20;
    }
    progress(row, "Sorting grid points");
    std::vector<int32_t> index(static_cast<size_t>(T));
    std::vector<double> work(static_cast<size_t>(T));
    // The sort reorders the numbers themselves and records the order in index; the four other
    // columns must then follow the same index, or positions would belong to the wrong electrodes.
    Sort_Ints_With_Index(1, u->number.data(), index.data(), T);
    for (auto* v : {&u->x, &u->y, &u->z, &u->h})
        Permute_Doubles_By_Index(v->data(), work.data(), index.data(), T);
    row += 20;
    progress(row, "Copying grid points");
    int64_t n = 0;
    for (int64_t k = 0; k < T; ++k) {
        // Equal numbers are adjacent after the sort, so comparing with the last kept entry is
        // enough. Numbers 3, 3, 5 leave 3, 5 with n = 2. As n never passes k, no unread entry is
        // overwritten.
        if (k > 0 && u->number[k] == u->number[n - 1])
            continue;
        u->number[n] = u->number[k];
        u->x[n] = u->x[k];
        u->y[n] = u->y[k];
        u->z[n] = u->z[k];
        u->h[n] = u->h[k];
        ++n;
    }
    // The vectors keep their full length; entries from count on are leftovers, so loops must stop
    // at count and not at size().
    u->count = n;
    *y = row;
}

int Save_Data_As(int* state, System_Info_Record* system, Survey_Data* survey, Window_Handle window)
{
    *state = 0;
    char name[512] = "*.dat";
    char title[512] = "Output data file";
    if (Choose_Save_File(window, &system->File_Dialog, name, title, system->Input_Folder,
                         0) == 0)
        return 0;
    return Save_Data_File(survey, name, sizeof name) == 0 ? 1 : -1;
}

bool Point_Electrode_Grid_Ready(const Survey_Data* s)
{
    const unsigned box = BOX_OK | BOX_ICON_INFORMATION;
    if (s->data_loaded != 1 || s->num_data < 1) {
        Message_Box("You must read in a data file before using this option!", "Message", box);
        return false;
    }
    if (s->grid_type != 1 || s->num_point_elecs < 1) {
        Message_Box(s->num_point_elecs < 1 ? "This option is only used for data with arbitrary point electrodes!"
                                           : "The non-uniform grid format must be used!",
                    "Message", box);
        return false;
    }
    return true;
}

void Save_Changed_Grid_And_Unload(System_Info_Record* system, Survey_Data* s, const char* ending,
                                  Window_Handle window)
{
    char name[512];
    char title[512] = "File Name for modified grid file";
    Replace_File_Extension(name, sizeof name, s->data_file_name, ending);
    bool failed = false;
    if (Choose_Save_File(window, &system->File_Dialog, name, title, system->Input_Folder, 0) != 0)
        failed = Save_Data_File(s, name, sizeof name) != 0;   // a failure has been told
    if (!failed)
        Message_Box("You need to read the file with the\ntransformed coordinates to use it.", "Message",
                    BOX_OK | BOX_ICON_INFORMATION);
    s->num_data = 0;
    s->data_loaded = 0;
}
