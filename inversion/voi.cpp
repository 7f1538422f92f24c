// Volume of investigation (see voi.h).
#include "inversion/voi.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "borehole/borehole_layers.h"
#include "inversion/invert_data_set.h"
#include "forward/mesh.h"
#include "grid/model_layers.h"
#include "inversion/carry_out_inversion.h"
#include "inversion/invert_data_set.h"
#include "inversion/iteration_steps.h"
#include "inversion/run_report.h"
#include "lsq/roughness_filter.h"
#include "platform/dialog.h"
#include "platform/reporter.h"
#include "resources/resources.h"
#include "platform/window.h"
#include "shell/file_names.h"
#include "shell/inversion_model.h"
#include "shell/screen_bitmap.h"
#include "shell/settings_file.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// Runs two inversions of the loaded data set that differ in the factor of their reference model,
// and leaves two results files for comparison. Calculate_VOI opens the dialog, whose procedure
// edits the model record through the shared voi_dialog. It then saves the settings once and reads
// them back before each pass, so that both start alike. A pass builds the mesh and model,
// allocates the filter arrays, inverts and frees them; a failed step ends that pass but not the
// other. Voi_Run_Restore resets the survey's IP type and the run flags on return.
enum {
    VOI_NO = 1905,
    VOI_YES = 1906,
    VOI_FIRST = 1907,
    VOI_SECOND = 1908,
    VOI_DAMPING = 1917,
    VOI_L2 = 1922,
    VOI_L1 = 1923,
    VOI_DEPTH = 1924,
    VOI_ITERATIONS = 1927,
    SIDE_NONE = 1437,
    SIDE_SLIGHT = 1438,
    SIDE_MODERATE = 1439,
    SIDE_SEVERE = 1440,
};

// Labels and group boxes carry -1 because the procedure never addresses them. The buttons of one
// radio group need consecutive numbers, since Check_Radio_Button is given just the first and last
// of the range.
const Dialog_Control_Template voi_controls[] = {
    {-1, CONTROL_STATIC, "Reference model factors", 10, 8, 120, 9, 0},
    {-1, CONTROL_STATIC, "First model", 10, 20, 60, 9, 0},
    {VOI_FIRST, CONTROL_EDIT, "", 80, 18, 40, 12, 0},
    {-1, CONTROL_STATIC, "Second model", 10, 34, 60, 9, 0},
    {VOI_SECOND, CONTROL_EDIT, "", 80, 32, 40, 12, 0},
    {-1, CONTROL_GROUPBOX, "Optimize settings for VOI calculation?", 140, 8, 150, 36, 0},
    {VOI_NO, CONTROL_RADIO, "No", 148, 20, 50, 10, CONTROL_GROUP},
    {VOI_YES, CONTROL_RADIO, "Yes", 148, 30, 50, 10, 0},
    {-1, CONTROL_STATIC, "Damping factor for reference model (0.02 to 0.50)", 10, 54, 200, 9, 0},
    {VOI_DAMPING, CONTROL_EDIT, "", 230, 52, 50, 12, CONTROL_GROUP},
    {-1, CONTROL_STATIC, "Factor to extend depth range for VOI model (1.5 to 8.0).", 10, 70, 210, 9, 0},
    {VOI_DEPTH, CONTROL_EDIT, "", 230, 68, 50, 12, 0},
    {-1, CONTROL_GROUPBOX, "Reduce effect of side blocks", 10, 86, 130, 58, 0},
    {SIDE_NONE, CONTROL_RADIO, "None", 18, 98, 80, 10, CONTROL_GROUP},
    {SIDE_SLIGHT, CONTROL_RADIO, "Slight", 18, 108, 80, 10, 0},
    {SIDE_MODERATE, CONTROL_RADIO, "Moderate", 18, 118, 80, 10, 0},
    {SIDE_SEVERE, CONTROL_RADIO, "Severe", 18, 128, 80, 10, 0},
    {-1, CONTROL_GROUPBOX, "Inversion method", 150, 86, 140, 36, 0},
    {VOI_L2, CONTROL_RADIO, "Smooth L2 norm method", 158, 98, 120, 10, CONTROL_GROUP},
    {VOI_L1, CONTROL_RADIO, "Blocky L1 norm method", 158, 108, 120, 10, 0},
    {-1, CONTROL_STATIC, "Number of iterations (3 to 5) :", 150, 130, 110, 9, 0},
    {VOI_ITERATIONS, CONTROL_EDIT, "", 260, 128, 30, 12, CONTROL_GROUP},
    {ID_OK, CONTROL_DEFAULT_BUTTON, "OK", 70, 152, 50, 14, CONTROL_GROUP},
    {ID_CANCEL, CONTROL_BUTTON, "Cancel", 170, 152, 50, 14, 0},
};

// The control count is taken from the array, so a row added above is picked up here. The name is
// the key by which the template is registered and later opened.
const Dialog_Template voi_template = {
    "DoiCalDiaBox",
    0,
    "Calculate VOI settings",
    30,
    30,
    300,
    175,
    "MS Sans Serif",
    8,
    voi_controls,
    static_cast<int>(sizeof voi_controls / sizeof voi_controls[0]),
};

// What the dialog procedure needs between messages. The model and survey are borrowed from the
// caller of Open_Voi_Dialog and are not freed here.
struct Voi_Dialog_State {
    Inversion_Model* model = nullptr;
    const Survey_Data* survey = nullptr;
    int max_layers = 0;
    // From here on the fields hold the model's values as they were when the dialog opened, for
    // Cancel to put back.
    float reference_damping = 0;
    int32_t robust_data = 0, robust_model = 0;
    uint32_t side_blocks = 0;
};
// One record serves the procedure, so two of these dialogs cannot be open at once. Outside
// Open_Voi_Dialog its model is null.
Voi_Dialog_State voi_dialog;

// Expects lo <= hi. With limits 0.1 and 100, an entry of 250 becomes 100 and one of 0 becomes 0.1.
float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Called on OK when the optimized settings are chosen, after the fields have been read. Some
// values are replaced outright and others just raised to a minimum, so a stronger setting of the
// user survives: side-block level 3 stays 3, while 0 or 1 becomes 2.
void Adapt_Settings_For_Voi(Inversion_Model* m)
{
    m->damping_depth_factor = 1.0f;
    if (m->reduce_side_blocks < 2)
        m->reduce_side_blocks = 2;
    if (m->thick1 < 0.1f)
        m->thick1 = 0.1f;
    // Held on both sides: a factor of 2.0 drops to 1.8 and one of 0.9 rises to 1.0.
    m->layer_thickness_factor = Clamp(m->layer_thickness_factor, 1.0f, 1.8f);
    if (m->reference_damping < 0.02f)
        m->reference_damping = 0.02f;
    m->convergence_limit = 1.0f;
    m->rms_convergence_percent = 1.0f;
    // This overrides the choice of the L1 norm made in the dialog; the optimized runs use the L2
    // norm for both data and model.
    m->robust_data = 0;
    m->robust_model = 0;
    m->reference_type = 0;
}

// True for whatever stat finds at the path, a directory included. Any failure of stat counts as
// absent.
bool File_Exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

// For "line.dat" the results are "line_VOI1.INV" and "line_VOI2.INV". The suffixes keep the
// settings of each pass apart from the shared ".ivp" file, which both passes read.
Voi_File_Names Voi_Names(const char* data_file)
{
    Voi_File_Names n;
    n.settings = Replace_Last_Extension(data_file, ".ivp");
    n.settings_1 = Replace_Last_Extension(data_file, "_1.ivp");
    n.settings_2 = Replace_Last_Extension(data_file, "_2.ivp");
    n.results_1 = Replace_Last_Extension(data_file, "_VOI1.INV");
    n.results_2 = Replace_Last_Extension(data_file, "_VOI2.INV");
    return n;
}

// Radio buttons change the model as soon as they are pressed, while the edit fields are read on OK
// alone. Returns 1 for a message it has handled and 0 for the rest.
intptr_t DoiCalDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t)
{
    Voi_Dialog_State* st = &voi_dialog;
    Inversion_Model* m = st->model;
    if (!m)
        return 0;
    switch (message) {
    case MSG_INITDIALOG: {
        // The copies are taken before the lines below raise or reset the same fields; taken later,
        // Cancel would put back the adjusted values.
        st->reference_damping = m->reference_damping;
        st->robust_data = m->robust_data;
        st->robust_model = m->robust_model;
        if (m->reduce_side_blocks < 2)
            m->reduce_side_blocks = 2;
        st->side_blocks = m->reduce_side_blocks;
        if (m->reference_damping < 0.02f)
            m->reference_damping = 0.02f;
        Set_Dlg_Item_Float(dialog, VOI_FIRST, m->voi_factor_low, "%.2f");
        Set_Dlg_Item_Float(dialog, VOI_SECOND, m->voi_factor_high, "%.2f");
        Check_Radio_Button(dialog, VOI_NO, VOI_YES, m->voi_optimize == 1 ? VOI_YES : VOI_NO);
        Set_Dlg_Item_Float(dialog, VOI_DAMPING, m->reference_damping, "%.3f");
        // The dialog opens on the L2 norm whatever the model held, and the record is set to match
        // the button shown, so OK without a click means L2.
        m->robust_data = 0;
        m->robust_model = 0;
        Check_Radio_Button(dialog, VOI_L2, VOI_L1, VOI_L2);
        // The button number is SIDE_NONE plus the level: level 2 gives 1439, Moderate. Levels
        // above 3 are shown as Severe, which keeps the number inside the group.
        Check_Radio_Button(dialog, SIDE_NONE, SIDE_SEVERE, SIDE_NONE + static_cast<int>(m->reduce_side_blocks > 3 ? 3 : m->reduce_side_blocks));
        const int boreholes = st->survey ? st->survey->num_boreholes : 0;
        // With two or more boreholes the depth factor is forced to 1, without any it is raised to
        // at least 1, and with a single borehole it is shown as it stands.
        if (boreholes >= 2 || (boreholes == 0 && m->scaledepth < 1.0f))
            m->scaledepth = 1.0f;
        Set_Dlg_Item_Float(dialog, VOI_DEPTH, m->scaledepth, "%.3f");
        if (m->max_iterations > 5 || m->max_iterations < 0)
            m->max_iterations = 5;
        Set_Dlg_Item_Int(dialog, VOI_ITERATIONS, m->max_iterations);
        Set_Dlg_Item_Focus(dialog, VOI_FIRST);
        return 1;
    }
    case MSG_COMMAND: {
        const int id = Low_Word(wparam);
        switch (id) {
        case SIDE_NONE:
        case SIDE_SLIGHT:
        case SIDE_MODERATE:
        case SIDE_SEVERE:
            // The reverse of the sum used at the start: 1440 - 1437 gives level 3.
            m->reduce_side_blocks = static_cast<uint32_t>(id - SIDE_NONE);
            Check_Radio_Button(dialog, SIDE_NONE, SIDE_SEVERE, id);
            return 1;
        case VOI_NO:
        case VOI_YES:
            m->voi_optimize = id == VOI_YES ? 1 : 0;
            Check_Radio_Button(dialog, VOI_NO, VOI_YES, id);
            return 1;
        case VOI_L2:
        case VOI_L1:
            m->robust_data = m->robust_model = id == VOI_L1 ? 1 : 0;
            Check_Radio_Button(dialog, VOI_L2, VOI_L1, id);
            return 1;
        case ID_OK: {
            m->voi_settings_ok = 1;
            // The fields are clamped silently, without a message to the user, so whatever was
            // typed the dialog closes with numbers inside the limits.
            m->voi_factor_low = Clamp(static_cast<float>(Get_Dlg_Item_Float(dialog, VOI_FIRST, 20)), 0.1f, 100.0f);
            m->voi_factor_high = Clamp(static_cast<float>(Get_Dlg_Item_Float(dialog, VOI_SECOND, 20)), 0.1f, 100.0f);
            m->reference_damping = Clamp(static_cast<float>(Get_Dlg_Item_Float(dialog, VOI_DAMPING, 20)), 0.02f, 0.5f);
            m->scaledepth = Clamp(static_cast<float>(Get_Dlg_Item_Float(dialog, VOI_DEPTH, 20)), 1.0f, 8.0f);
            int ok = 0;
            int iterations = Get_Dlg_Item_Int(dialog, VOI_ITERATIONS, &ok);
            // An entry that cannot be read as a number counts as 0 and so ends as 2 iterations; 9
            // would end as 5.
            if (!ok)
                iterations = 0;
            m->max_iterations = iterations < 2 ? 2 : (iterations > 5 ? 5 : iterations);
            m->sm = 1;
            // Must come after the fields and the norm buttons have been stored, because it
            // overrides some of them.
            if (m->voi_optimize == 1)
                Adapt_Settings_For_Voi(m);
            End_Dialog(dialog, 1);
            return 1;
        }
        case ID_CANCEL:
            // Undoes what the start of the dialog and the radio buttons did to these four fields.
            // voi_settings_ok stays 0, so Calculate_VOI goes no further.
            m->robust_data = st->robust_data;
            m->robust_model = st->robust_model;
            m->reference_damping = st->reference_damping;
            m->reduce_side_blocks = st->side_blocks;
            m->voi_settings_ok = 0;
            End_Dialog(dialog, 0);
            return 1;
        default:
            return 0;
        }
    }
    default:
        return 0;
    }
}

int Open_Voi_Dialog(Inversion_Model* model, const Survey_Data* survey, int max_layers, Window_Handle window)
{
    // The static initializer runs once per process, and the lookup before it adds the template
    // keeps a name already registered from being added twice.
    static const bool registered = [] {
        if (Find_Dialog_Template(voi_template.name) == nullptr)
            Add_Dialog_Template(&voi_template);
        return true;
    }();
    (void)registered;
    voi_dialog = Voi_Dialog_State();
    voi_dialog.model = model;
    voi_dialog.survey = survey;
    voi_dialog.max_layers = max_layers;
    // Cleared before the dialog opens, so that an OK from an earlier call cannot be taken for one
    // from this call.
    model->voi_settings_ok = 0;
    const intptr_t result = Dialog_Box(voi_template.name, window, DoiCalDiaProc);
    // Drops the borrowed pointers; DoiCalDiaProc ignores messages while the model is null.
    voi_dialog = Voi_Dialog_State();
    return result == 1 ? 1 : 0;
}

// The result is the command number, whether the dialog ended with OK or Cancel; a caller that
// needs to know reads model->voi_settings_ok.
int Set_VOI_Parameters(Inversion_Model* model, const Survey_Data* survey, int max_layers, Window_Handle window)
{
    Clear_Window_To_Buffer(window);
    Open_Voi_Dialog(model, survey, max_layers, window);
    return 1916;
}

namespace {

// What the calculation changes for its runs, put back on every path: the
// survey's IP type, the unattended and silent flags and the program state.
struct Voi_Run_Restore {
    Survey_Data* survey;
    Inversion_Model* model;
    int* program_state;
    int ip_type;
    // The IP type goes back to the value copied when the record was built, but both flags go to 0
    // whatever they held before the calculation.
    ~Voi_Run_Restore()
    {
        survey->ip_type = ip_type;
        model->unattended_runs = 0;
        model->silent_run = 0;
        *program_state = 1931;
    }
};

}  // namespace

// Each exit before the passes returns 0. Past them the result counts the passes whose inversion
// ended as completed, so 1 means that one results file has no completed partner.
int Calculate_VOI(int* program_state, System_Info_Record* system, Graphics_Settings_Record* gs,
                  Survey_Data* survey, Inversion_Model* model, Window_Handle window)
{
    model->silent_run = 1;
    Clear_Window_To_Buffer(window);
    int completed = 0;
    const char* outcome_text[2] = {"not run", "not run"};
    Voi_File_Names names;
    // Built before the first return and before ip_type is set to 0, so each way out of the
    // function runs its destructor with the true IP type.
    const Voi_Run_Restore restore{survey, model, program_state, survey->ip_type};
    char text[4000];
    if (survey->data_loaded == 0) {
        Message_Box("You must first read in a data file!", "Message", BOX_OK | BOX_ICON_INFORMATION);
        return completed;
    }
    if (!Open_Voi_Dialog(model, survey, system->Max_Model_Layers, window) || model->voi_settings_ok != 1)
        return completed;
    // The files are named from the data set inverted, not from the last
    // file dialog.
    names = Voi_Names(survey->data_file_name);
    if (File_Exists(names.settings)) {
        snprintf(text, sizeof text, "The settings file\n%s\nalready exists. Replace it with the settings of the\n"
                                    "volume of investigation calculation?",
                 names.settings.c_str());
        if (Message_Box(text, "Message", BOX_YES_NO | BOX_ICON_QUESTION) != ANSWER_YES)
            return completed;
    }
    {
        // Borehole data are laid out and inverted by the borehole model and
        // driver, their layers following the electrodes (no depth factor).
        const bool boreholes = survey->num_boreholes > 0;
        if (boreholes)
            model->scaledepth = 1.0f;
        // The depth factor may exceed what the settings file keeps; it is set
        // again after every read of the file.
        const float depth_factor = model->scaledepth;
        survey->ip_type = 0;  // the IP values are not used
        // Both passes and the last step read this file back, so without it neither pass could
        // start from the dialog's settings. The calculation stops here if it cannot be written.
        if (Write_Inversion_Settings(model, names.settings.c_str(), survey) != 0) {
            snprintf(text, sizeof text, "The settings file\n%s\ncannot be written.", names.settings.c_str());
            Message_Box(text, "File Error", BOX_OK | BOX_ICON_EXCLAMATION);
            return completed;
        }
        static const char* const outcome_words[] = {"not started", "completed", "stopped by an error",
                                                    "stopped by the user"};
        // A step that fails leaves its reason in outcome_text and continues with the next pass;
        // the closing message shows both reasons.
        for (int pass = 0; pass < 2; ++pass) {
            const std::string& results = pass == 0 ? names.results_1 : names.results_2;
            const std::string& settings = pass == 0 ? names.settings_1 : names.settings_2;
            // Reading the file again discards what the first pass changed in the settings kept
            // there, such as a raised damping factor, which the second pass would otherwise
            // inherit.
            if (Read_Inversion_Settings(model, 0, names.settings.c_str(), survey, window) != IVP_READ_OK) {
                outcome_text[pass] = "not run: its settings could not be read";
                continue;
            }
            model->scaledepth = depth_factor;
            model->data_compression_choice = model->data_compression;
            // The setting in which the two passes are meant to differ: the low factor for the
            // first, the high one for the second.
            model->reference_factor = pass == 0 ? model->voi_factor_low : model->voi_factor_high;
            model->unattended_runs = 2;
            const int mesh_rc = Set_Surface_Topography_Nodes(survey, model, system, window);
            // The report is shown before the result is tested, so that messages from a mesh that
            // failed are seen too.
            Show_Run_Report(&model->forward_report, system, window);
            if (mesh_rc != 0) {
                outcome_text[pass] = "not run: the mesh is too large";
                continue;
            }
            model->user_depth = 0;
            int layer_y = 8;
            model->nmodel_blocks = boreholes ? setmodelbor(survey, model, system, 0, &layer_y, nullptr)
                                             : setmodelh(survey, model, system, 0, &layer_y, nullptr);
            if (model->nmodel_blocks < 1) {
                outcome_text[pass] = "not run: no model layer fits";
                continue;
            }
            if (model->nparams > system->Max_Model_Cells) {
                Error_Beep();
                Report_Run_Message(system, 2, "Too many model parameters!", "Message", BOX_OK,
                                   "Too many model parameters! You need to",
                                   "increase the thickness of the first layer or",
                                   "the factor to increase the layer thicknness.", window);
                Wait_Ticks(2000);
                outcome_text[pass] = "skipped: too many model parameters";
                continue;
            }
            Clear_Window_To_Buffer(window);
            // These assignments follow the read because it could put saved values over them, and
            // they are made again in each pass for the same reason.
            if (survey->topo_type > 0)
                model->use_fem = 1;
            if (survey->data_type == 1)
                model->ohminv = 1;
            model->use_reference_model = 1;
            // The dialog accepts damping down to 0.02, but the runs use at least 0.1: an entry of
            // 0.05 stays in the shared settings file while both inversions work with 0.1.
            if (model->reference_damping < 0.1f)
                model->reference_damping = 0.1f;
            Run_Report report;
            const int made = Allocate_Filter_Arrays(model, survey->ntime, 1, survey->ngridx, survey->ngridy, &report);
            Show_Run_Report(&report, system, window);
            if (made != 0) {
                outcome_text[pass] = "not run: no memory for the roughness filter";
                continue;
            }
            (void)Write_Inversion_Settings(model, settings.c_str(), survey);
            // By now the file for this pass has been written with the values set above. Its result
            // is ignored, since the inversion works from the model record. The argument 2 marks an
            // unattended run, as in unattended_runs.
            const int outcome =
                boreholes ? deconbor(system, gs, model, survey, survey->data_file_name, 2, results.c_str(), window)
                          : Check_Grid_And_Invert(system, gs, model, survey, survey->data_file_name, 2,
                                                  results.c_str(), window);
            // Freed whatever the outcome, so the second pass allocates its own arrays afresh.
            Free_Filter_Arrays(model);
            snprintf(system->Last_Results_File, sizeof system->Last_Results_File, "%s", results.c_str());
            // Outcomes 0 to 3 index the word list; a value outside it is reported as an error
            // instead of being read past the end.
            outcome_text[pass] = outcome >= 0 && outcome <= 3 ? outcome_words[outcome] : "stopped by an error";
            completed += outcome == RUN_COMPLETED;
        }
        // The settings the dialog left, not those of the second pass.
        (void)Read_Inversion_Settings(model, 0, names.settings.c_str(), survey, window);
        // The file just read may hold a smaller depth factor than the one chosen, so the chosen
        // one is set once more.
        model->scaledepth = depth_factor;
        snprintf(text, sizeof text,
                 "Volume of investigation calculation.\nFirst reference model (factor %.2f): %s\n%s\n"
                 "Second reference model (factor %.2f): %s\n%s",
                 model->voi_factor_low, outcome_text[0], names.results_1.c_str(), model->voi_factor_high,
                 outcome_text[1], names.results_2.c_str());
        Message_Box(text, "Message", BOX_OK | BOX_ICON_INFORMATION);
    }
    return completed;
}
