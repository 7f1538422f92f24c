// The Read data file command and the inversion settings that follow from the
// data set read.
#include "settings/read_command.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "borehole/borehole_layers.h"
#include "datafile/datafile.h"
#include "datafile/write_data_file.h"
#include "dataset/electrode_separations.h"
#include "forward/mesh.h"
#include "grid/model_layers.h"
#include "inversion/run_report.h"
#include "inversion/suggest_method.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "shell/binary_io.h"
#include "shell/file_dialogs.h"
#include "shell/file_names.h"
#include "shell/inversion_model.h"
#include "shell/screen_bitmap.h"
#include "shell/settings_file.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

namespace {

constexpr int READ_COMMAND_ID = 201;

bool In_Array(const Survey_Data* s, uint32_t code) { return s->array_type == code || s->array_subtype == code; }

// The first-layer thickness by array type (unit spacings).
void Apply_First_Layer_Defaults(System_Info_Record* system, Survey_Data* s, Inversion_Model* model)
{
    if (system->Settings_From_Data_Flag) {
        // A settings file the user has just read stays in force for this data set.
        system->Settings_From_Data_Flag = 0;
        return;
    }
    model->thick1 = In_Array(s, 4) ? 0.7f : 0.5f;
    model->layer_thickness_factor = 1.15f;
    if (In_Array(s, 6))
        model->thick1 = 0.45f;
    if (In_Array(s, 5) || In_Array(s, 8))
        model->thick1 = 0.35f;
    if (In_Array(s, 1) || In_Array(s, 7))
        model->thick1 = 0.5f;
    if (s->array_type == 11 && s->array_subtype == 0 && s->num_data > 0 && s->data_nelec[0] > 2) {
        model->thick1 = 0.5f;
        double largest = 0;
        const double d = Data_Depth_Range(s, &largest);
        if (d > 0.25 && d < 1.25)
            model->thick1 = static_cast<float>(0.85 * d);
    }
    if (s->spx > s->spy)
        model->thick1 = static_cast<float>(model->thick1 * s->spy / s->spx);
    if (s->num_point_elecs > 0)
        model->thick1 = s->pseudodepth_min;
    model->user_depth = 0;
}

// dumpdata.bin: the count, the first series' values, the C1, P1, P2 and C2
// positions (x block then y block each), then the values of the further
// series. Native little-endian, no header beyond the count.
int Write_Data_Dump(const Survey_Data* s, const char* path)
{
    FILE* f = Open_Buffer_File(path, "wb");   // a buffer file: never through a link
    if (!f)
        return 1;
    const int32_t n = s->dump_data_count;
    const size_t N = static_cast<size_t>(n > 0 ? n : 0);
    bool ok = std::fwrite(&n, sizeof n, 1, f) == 1;
    ok = ok && std::fwrite(s->app_res, sizeof(float), N, f) == N;
    const double* blocks[8] = {s->c1_x, s->c1_y, s->p1_x, s->p1_y, s->p2_x, s->p2_y, s->c2_x, s->c2_y};
    for (const double* b : blocks)
        ok = ok && std::fwrite(b, sizeof(double), N, f) == N;
    for (int t = 1; t < s->ntime; ++t)
        ok = ok && std::fwrite(s->app_res + static_cast<size_t>(t) * N, sizeof(float), N, f) == N;
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    return ok ? 0 : 1;
}

}  // namespace

void Sorted_Data_File_Name(const char* data_file, char* out, size_t capacity)
{
    std::string name = Replace_File_Extension(data_file, "_s") + ".dat";
    std::snprintf(out, capacity, "%s", name.size() < capacity ? name.c_str() : "");
}

void Set_Inversion_Settings_From_Data(System_Info_Record* system, Survey_Data* survey, Inversion_Model* model,
                                      int* report_y, Window_Handle window)
{
    Survey_Data* s = survey;
    Draw_Context* dc = window ? Get_Window_DC(window) : nullptr;
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log,
                     "Set_Inversion_Settings_From_Data num_point_elecs %d subsurface_point_elecs %d sub_point_elecs "
                     "%d borehole_format_converted_to_subsurface_point %d\n",
                     s->num_point_elecs, s->subsurface_point_elecs, s->sub_point_elecs,
                     static_cast<int>(s->borehole_format_converted_to_subsurface_point));
    Copy_Positivity_Constraint_Settings(model, s->ntime, s->positivity_by_series, s->series_positivity);
    if (s->num_boreholes > 0)
        model->borehole_survey_mesh = 1;
    if (s->num_point_elecs > 0 && s->sub_point_elecs > 0) {
        model->vertical_mesh_size = 1;
        if (s->borehole_format_converted_to_subsurface_point == 1) {
            model->borehole_survey_mesh = 1;
            model->reduce_side_blocks = 0;
        }
    }
    const int mesh_rc = Set_Surface_Topography_Nodes(s, model, system, window);
    Show_Run_Report(&model->forward_report, system, window);
    if (mesh_rc != 0 || s->data_loaded != 1)
        return;  // mesh too large: told, data set refused

    std::snprintf(s->data_file_name, sizeof s->data_file_name, "%s", s->dialog_path);
    Copy_Text(system->Last_Results_File, sizeof system->Last_Results_File, s->dialog_path, 512);

    const uint32_t auto_resort = s->auto_resort;
    const uint32_t use_complex_model = model->use_complex_model;
    const bool pole_pole = In_Array(s, 4);
    bool defaults = true;
    if (pole_pole && model->auto_reset_pole_pole == 1) {
        std::string path = Make_File_Path(system->Program_Folder, "PolePole3D.ivp");
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            std::fclose(f);
            const int32_t constraint = model->timelapse_constraint;
            Read_Inversion_Settings(model, 0, path.c_str(), s, window);
            model->timelapse_constraint = constraint;
            if (s->spx > s->spy)
                model->thick1 = static_cast<float>(model->thick1 * s->spy / s->spx);
            defaults = false;
        }
    }
    if (defaults)
        Apply_First_Layer_Defaults(system, s, model);
    s->auto_resort = auto_resort;
    model->use_complex_model = use_complex_model;

    if (s->topo_type > 0)
        model->use_fem = 1;
    if ((s->subsurface_point_elecs == 1 || s->num_boreholes > 0) && model->reduce_side_blocks > 0)
        model->reduce_side_blocks = 1;
    model->forward_setup_flag = 1;
    if (s->num_long > 0 || s->num_point_elecs > 0 || s->tank_model)
        model->nenodes = 4;

    int line_y = report_y ? *report_y : DATA_REPORT_TOP;
    if (s->num_boreholes > 0) {
        model->sm = 1;
        model->nmodel_blocks = setmodelbor(s, model, system, 1, &line_y, dc);
        // setmodelbor has said why a data set cannot be laid out.
        if (model->nmodel_blocks < 1) {
            s->data_loaded = 0;
            s->num_data = 0;
            s->dump_data_count = 0;
            return;
        }
    } else {
        if (model->thick1 > 5.0f)
            model->thick1 = 5.0f;
        if (s->array_subtype != 0) {
            Array_Spacing_Data data;
            Set_Array_Spacing_Data(s, &data);
            double largest = 0;
            const double smallest = Array_Depth_Range(&data, &largest);
            if (0.1 * smallest > model->thick1)
                model->thick1 = static_cast<float>(0.1 * smallest);
        }
        model->nmodel_blocks = setmodelh(s, model, system, 1, &line_y, dc);
    }
    if (report_y)
        *report_y = line_y;

    bool refused = false;
    if (!(model->icg == 2 && model->data_compression != 0))
        Suggest_Incomplete_Gauss_Newton(model, s->num_data, system->Largest_Block_MiB, system->Suggestion_Memory_Bytes,
                                        static_cast<int>(s->array_type), window);
    if (model->icg == -1) {
        s->data_loaded = 0;
        s->num_data = 0;
        s->dump_data_count = 0;
        refused = true;
    }
    if (!refused) {
        s->dump_data_count = s->num_data;
        if (s->num_boreholes > 0 || s->subsurface_point_elecs > 0) {
            model->sm = 1;
            model->damping_depth_factor = 1.0f;
        }
        if (system->Dumpdata_Path[0] && Write_Data_Dump(s, system->Dumpdata_Path) != 0) {
            char text[1200];
            std::snprintf(text, sizeof text, "Error in creating temporary file\n%s", system->Dumpdata_Path);
            Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
            s->data_loaded = 0;
            s->num_data = 0;
            s->dump_data_count = 0;
        }
    }

    model->tank_correction = 0;
    if (s->ip_type > 0 && s->ntime > 1)
        model->apparent_ip_in_res = 0;
    char folder[1024];
    if (getcwd(folder, 255) != nullptr) {
        size_t n = std::strlen(folder);
        if (n > 0 && folder[n - 1] != '/' && n + 1 < sizeof folder) {
            folder[n] = '/';
            folder[n + 1] = '\0';
        }
        Copy_Text(system->Input_Folder, sizeof system->Input_Folder, folder, 256);
    }
    if (window) {
        std::string title = std::string(system->Version_Text) + " - " + s->data_file_name;
        Set_Window_Text(window, title.c_str());
    }
}

void Read_Chosen_Data_File(System_Info_Record* system, Survey_Data* survey, Inversion_Model* model,
                           Window_Handle window, const char* path)
{
    Survey_Data* s = survey;
    model->unattended_runs = 0;
    model->ohminv = model->ohminv_setting;
    Copy_Text(s->dialog_path, sizeof s->dialog_path, path, 256);

    int report_y = 12;
    Set_Cursor(CURSOR_WAIT);
    s->data_loaded = Read_Data_File(window, system, model, s, &report_y, s->dialog_path, 0);
    Set_Cursor(CURSOR_ARROW);
    if (s->data_loaded != 1) {
        Error_Beep();
        Message_Box("There was an error in reading this file!", "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        s->data_loaded = 0;
        return;
    }
    Set_Inversion_Settings_From_Data(system, s, model, &report_y, window);

    bool offer = s->save_sorted_data == 1;
    if (!offer && s->data_type != s->input_data_type) {
        Message_Box("The original input data in resistance was converted to apparent resistivity. It is recommended "
                    "you first save the data in apparent resistivity in a new file, and then read in the new file "
                    "to carry out the inversion of the data set.",
                    "Data conversion message", BOX_OK | BOX_ICON_EXCLAMATION);
        s->save_sorted_data = 1;
        offer = true;
    }
    if (!offer)
        return;
    char name[512];
    char title[512] = "File Name for Sorted Data";
    Sorted_Data_File_Name(s->data_file_name, name, 256);
    if (Choose_Save_File(window, &system->File_Dialog, name, title, system->Input_Folder, 0))
        Save_Data_File(s, name, 256);  // a failure has been told; the data set stays loaded
}

void Read_Data_File_Command(int* program_state, System_Info_Record* system, Survey_Data* survey,
                            Inversion_Model* model, Window_Handle window)
{
    Survey_Data* s = survey;
    const int32_t nenodes = model->nenodes;
    const uint32_t nenodes_bor = model->nenodes_bor;
    model->nenodes_bor = 2;
    if (system->Busy_Flag) {
        Message_Box("Please press ESC or Q\nto exit the current mode.", "Message", BOX_OK | BOX_ICON_EXCLAMATION);
    } else {
        if (system->Dumpdata_Path[0])
            Delete_Buffer_File(system->Dumpdata_Path);
        if (system->Nodesfile_X_Path[0])
            Delete_Buffer_File(system->Nodesfile_X_Path);
        model->sens_saved = 0;
        s->zaverage = 0;
        Copy_Window_To_Buffer(window);
        *program_state = READ_COMMAND_ID;
        Copy_Text(s->dialog_path, sizeof s->dialog_path, system->Data_Extension, 256);
        std::snprintf(s->dialog_title, sizeof s->dialog_title, "3D Resistivity Data File");
        if (Choose_Open_File(window, &system->File_Dialog, s->dialog_path, s->dialog_title, system->Input_Folder, 0)) {
            char path[512];
            std::snprintf(path, sizeof path, "%s", s->dialog_path);
            // The window keeps its picture until a file is chosen; the read's
            // report starts on a blank window.
            Clear_Window_To_Buffer(window);
            Read_Chosen_Data_File(system, s, model, window, path);
        } else {
            s->data_loaded = 0;
        }
        if (window) {
            Invalidate_Window(window, 1);
            Update_Window(window);
        }
    }
    if (model->nenodes < nenodes && s->underwater != 1 && s->underwater != 2)
        model->nenodes = nenodes;
    model->nenodes_bor = model->nenodes_bor > nenodes_bor ? model->nenodes_bor : nenodes_bor;
}
