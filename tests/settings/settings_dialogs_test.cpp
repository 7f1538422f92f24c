// The settings dialogs driven as a user would: type, press, OK or Cancel,
// then the record fields against the values the dialogs' rules give.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/reporter.h"
#include "resources/resources.h"
#include "settings/dialog_engine.h"
#include "settings/settings_dialogs.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

namespace {

// One action of the scripted user. An empty string is still text and is typed as such; only a null
// pointer means a press.
struct Step {
    int id;
    const char* text;   // typed into the edit; null: the control is pressed
};

// Gives each test its own model, survey, display and system records and makes the dialog code work
// on them in place of the ones it used before. Script queues the user's actions beforehand,
// because a dialog plays them when a command opens it.
struct Dialog_Records : ::testing::Test {
    std::unique_ptr<Inversion_Model> model = std::make_unique<Inversion_Model>();
    std::unique_ptr<Survey_Data> survey = std::make_unique<Survey_Data>();
    std::unique_ptr<Survey_Data> display = std::make_unique<Survey_Data>();
    std::unique_ptr<System_Info_Record> system = std::make_unique<System_Info_Record>();
    // The records in use before the test, handed back by Use_Settings_Records in SetUp and needed
    // again in TearDown.
    Settings_Records previous;

    void SetUp() override
    {
        // The recorded boxes are how the tests see a message, so recording starts before a command
        // can show one.
        Set_Quiet_Boxes(true);
        Start_Box_Recording();
        Clear_Dialog_Scripts();
        previous = Use_Settings_Records({model.get(), survey.get(), display.get(), system.get()});
    }
    void TearDown() override
    {
        // The old records go back first: the unique_ptr members are destroyed after TearDown, and
        // the dialog code must not be left pointing at them.
        Use_Settings_Records(previous);
        // Frees the arrays the layer depth test allocates; the other tests of this fixture pass
        // here without having allocated them.
        Free_Model_Arrays(model.get());
        Clear_Dialog_Scripts();
    }

    // Queues the steps and OK (or Cancel) for the named dialog; *opened counts its openings.
    static void Script(const char* name, std::vector<Step> steps, bool ok, int* opened = nullptr,
                       int ok_id = ID_OK, int cancel_id = ID_CANCEL)
    {
        // The steps are captured by value because the lambda runs later, when the dialog opens.
        // Only the pointer to the counter is captured, so the counter must outlive the command
        // that opens the dialog.
        Script_Dialog(name, [steps, ok, opened, ok_id, cancel_id](Window_Handle d) {
            if (opened)
                ++*opened;
            // The steps run in the order given, which matters where a press changes what an
            // earlier or later step set.
            for (const Step& s : steps) {
                if (s.text)
                    Type_Dlg_Item_Text(d, s.id, s.text);
                else
                    Press_Dlg_Button(d, s.id);
            }
            // The closing button comes last. Its id can be passed in because DlyDiaBox closes with
            // 1320 and 1321 rather than the usual OK and Cancel.
            Press_Dlg_Button(d, ok ? ok_id : cancel_id);
        });
    }
};

using Command = int (*)(int*, Window_Handle);

// One row of the table: the command to run, the dialog it should open, the user's steps, and the
// check made on the records afterwards.
struct Case {
    const char* what;
    Command command;
    const char* dialog;
    // Sets the records up before the command runs, often to values that differ from the expected
    // ones so that a change shows.
    std::function<void(Inversion_Model&, Survey_Data&)> before;
    std::vector<Step> steps;
    bool ok;
    // Takes the model, the survey and the display survey, in that order.
    std::function<void(const Inversion_Model&, const Survey_Data&, const Survey_Data&)> check;
};

// The table that EveryDialogStoresWhatItsRulesGive runs through. A new dialog rule is tested by
// adding a row; rows do not depend on each other, since the records are reset before each one.
const std::vector<Case>& Cases()
{
    using M = Inversion_Model;
    using S = Survey_Data;
    // For rows that start from the default records.
    auto none = [](M&, S&) {};
    // Built once, on the first call; each row keeps its own copy of the lambdas, so the local none
    // may go out of scope.
    static const std::vector<Case> cases = {
        {"initial damping 0.9 -> 0.6, minimum above it -> the initial", Change_Inversion_Parameters, "ChangeParaBox",
         none, {{701, "0.9"}, {702, "0.8"}}, true,
         [](const M& m, const S&, const S&) {
             // The minimum is held against the limited initial value: 0.9 becomes 0.6, and 0.8
             // lies above that, so it becomes 0.6 too.
             EXPECT_FLOAT_EQ(m.initial_damping, 0.6f);
             EXPECT_FLOAT_EQ(m.min_damping, 0.6f);
             EXPECT_EQ(m.change_para_ok, 1);
         }},
        {"30 m at spacing 2 -> 10 units; 0.05 m -> 0.05", Change_Inversion_Parameters, "ChangeParaBox",
         [](M&, S& s) { s.data_loaded = 1; s.spx = 2.0; }, {{706, "30"}}, true,
         [](const M& m, const S&, const S&) { EXPECT_FLOAT_EQ(m.thick1, 10.0f); }},
        {"0.05 m at spacing 2 is 0.025 units -> 0.05", Change_Inversion_Parameters, "ChangeParaBox",
         [](M&, S& s) { s.data_loaded = 1; s.spx = 2.0; }, {{706, "0.05"}}, true,
         [](const M& m, const S&, const S&) { EXPECT_FLOAT_EQ(m.thick1, 0.05f); }},
        {"iterations 0 -> 1, additional 20 -> 15", Change_Inversion_Parameters, "ChangeParaBox", none,
         {{712, "0"}, {713, "20"}}, true,
         [](const M& m, const S&, const S&) {
             // The two counts have separate limits: 0 is raised to 1 for the iterations, and 20 is
             // lowered to 15 for the additional ones.
             EXPECT_EQ(m.max_iterations, 1);
             EXPECT_EQ(m.extra_iterations, 15u);
         }},
        {"iterations 45 -> 30, a word -> 1", Change_Inversion_Parameters, "ChangeParaBox", none,
         {{712, "45"}, {715, "many"}}, true,
         [](const M& m, const S&, const S&) {
             EXPECT_EQ(m.max_iterations, 30);
             EXPECT_FLOAT_EQ(m.convergence_limit, 0.05f);
         }},
        {"Cancel restores the smoothing, keeps the first-layer click and the edits", Change_Inversion_Parameters,
         "ChangeParaBox", none, {{703, nullptr}, {704, nullptr}, {717, nullptr}, {712, "12"}}, false,
         [](const M& m, const S&, const S&) {
             // Cancel undoes the presses of 703 and 704, but the press of 717 takes effect at once
             // and stays. The typed 12 is not stored: the iterations still read 6.
             EXPECT_EQ(m.sm, 1u);
             EXPECT_EQ(m.line_search, 0u);
             EXPECT_EQ(m.first_layer_damping, 1u);
             EXPECT_EQ(m.max_iterations, 6);
             EXPECT_EQ(m.change_para_ok, 0);
         }},
        {"ratio 7 -> 5, 0 keeps the weight, 0.05 -> 0.1", Set_Flatness_Filter_Ratio, "VhfDiaBox", none,
         {{2052, "7"}, {2053, "0"}, {2054, "0.05"}}, true,
         [](const M& m, const S&, const S&) {
             // A ratio above the range is cut to 5, a weight of 0 is refused and leaves 1, and a
             // small weight above 0 is raised to 0.1.
             EXPECT_FLOAT_EQ(m.vh_filter_ratio, 5.0f);
             EXPECT_FLOAT_EQ(m.x_filter_weight, 1.0f);
             EXPECT_FLOAT_EQ(m.y_filter_weight, 0.1f);
         }},
        {"cross-diagonal alone -> code 384 and the default weights", Set_Diagonal_Filter,
         "DiagonalFilterXYZExtDiaBox", [](M& m, S&) { m.diagonal_component_weights[0] = 9; }, {{5196, nullptr}},
         true,
         [](const M& m, const S&, const S&) {
             // The sum covers three flags at once: pressing the cross-diagonal button alone has to
             // switch on the other two filters as well.
             EXPECT_EQ(m.horizontal_diagonal_filter + m.vertical_diagonal_filter + m.vertical_cross_diagonal_filter, 3u);
             EXPECT_EQ(m.diag_filter_code, 384);
             // The row starts with a weight of 9, so 0.612 shows that the default weights were
             // really put in.
             EXPECT_FLOAT_EQ(m.diagonal_component_weights[0], 0.612f);
         }},
        {"extend 3 cells alone -> code 4", Set_Diagonal_Filter, "DiagonalFilterXYZExtDiaBox", none,
         {{5492, nullptr}}, true,
         [](const M& m, const S&, const S&) {
             // Extending the filter makes no sense without the filter itself, so the one press
             // also switches the horizontal filter on.
             EXPECT_EQ(m.horizontal_diagonal_filter, 1u);
             EXPECT_EQ(m.extend_horizontal_filter, 2u);
             EXPECT_EQ(m.diag_filter_code, 4);
         }},
        {"Cancel after the vertical filter restores the flags and the range", Set_Diagonal_Filter,
         "DiagonalFilterXYZExtDiaBox", none, {{5194, nullptr}, {5493, nullptr}, {717, nullptr}}, false,
         [](const M& m, const S&, const S&) {
             // The flags return to 0 on Cancel, while the first-layer choice survives it, just as
             // it does in ChangeParaBox.
             EXPECT_EQ(m.horizontal_diagonal_filter + m.vertical_diagonal_filter, 0u);
             EXPECT_EQ(m.extend_horizontal_filter, 0u);
             EXPECT_EQ(m.first_layer_damping, 1u);
         }},
        {"damping with depth 0 keeps the old value", Set_Damping_Depth_Increase, "DampVertDiaBox",
         [](M& m, S&) { m.damping_depth_factor = 1.05f; }, {{2762, "0"}}, true,
         [](const M& m, const S&, const S&) { EXPECT_FLOAT_EQ(m.damping_depth_factor, 1.05f); }},
        {"damping with depth 2 -> 1.25", Set_Damping_Depth_Increase, "DampVertDiaBox", none, {{2762, "2"}}, true,
         [](const M& m, const S&, const S&) { EXPECT_FLOAT_EQ(m.damping_depth_factor, 1.25f); }},
        {"robust model -> minimum damping 0.01, 5 iterations, smoothing on", Select_Robust_Inversion,
         "DataConstrainDiaBox", [](M& m, S&) { m.min_damping = 0.02f; m.max_iterations = 3; m.sm = 0; },
         {{1435, nullptr}}, true,
         [](const M& m, const S&, const S&) {
             // The row starts at 0.02, 3 iterations and smoothing off, so each of these three
             // checks sees a value that the dialog changed.
             EXPECT_FLOAT_EQ(m.min_damping, 0.01f);
             EXPECT_EQ(m.max_iterations, 5);
             EXPECT_EQ(m.sm, 1u);
         }},
        {"side cells truncated stay truncated unless clicked", Select_Robust_Inversion, "DataConstrainDiaBox",
         [](M& m, S&) { m.reduce_side_blocks = 5; }, {{1432, nullptr}, {1433, "5"}}, false,
         [](const M& m, const S&, const S&) {
             // The truncation of 5 was set before the dialog opened and stays, since no step
             // touches it. The robust data choice is undone by Cancel.
             EXPECT_EQ(m.reduce_side_blocks, 5u);
             EXPECT_EQ(m.robust_data, 0);
             EXPECT_FLOAT_EQ(m.data_cutoff, 0.05f);
         }},
        {"Truncate sets 5", Reduce_Side_Blocks, "ReduceSide2DiaBox", none, {{1441, nullptr}}, true,
         [](const M& m, const S&, const S&) { EXPECT_EQ(m.reduce_side_blocks, 5u); }},
        {"lower limit factor 0 stays within the file's range; upper 2 -> 3", Limit_Resistivity_Range, "RangeDiaBox",
         none, {{1444, "2"}, {1445, "0"}}, true,
         [](const M& m, const S&, const S&) {
             // The upper factor is raised to its smallest value, 3. The lower factor must stay
             // above 0, so a typed 0 becomes 1e-6.
             EXPECT_FLOAT_EQ(m.upper_limit_factor, 3.0f);
             EXPECT_FLOAT_EQ(m.lower_limit_factor, 1e-6f);
         }},
        {"lower limit factor 0.5 -> 0.3333", Limit_Resistivity_Range, "RangeDiaBox", none, {{1445, "0.5"}}, true,
         [](const M& m, const S&, const S&) { EXPECT_FLOAT_EQ(m.lower_limit_factor, 0.3333f); }},
        {"reference 50 with a mean of 200 -> 0.25; same IP damping; zero IP reference", Set_Reference_Model,
         "InvRefModelADiaBox", [](M&, S& s) { s.data_loaded = 1; s.mean_log_res = std::log(200.0); },
         {{1912, "50"}, {1907, "0.3"}, {1867, "0.9"}, {1870, nullptr}, {1862, nullptr}}, true,
         [](const M& m, const S&, const S&) {
             // The survey keeps the mean as a natural logarithm, and the factor is the typed
             // resistivity over the mean: 50 / 200 = 0.25.
             EXPECT_NEAR(m.reference_factor, 0.25f, 1e-6);
             // The 0.9 typed into 1867 does not count here: the IP damping ends at the 0.3 typed
             // into 1907.
             EXPECT_FLOAT_EQ(m.ip_reference_damping, 0.3f);
             EXPECT_EQ(m.ip_transform, 3u);
             EXPECT_EQ(m.reference_model_in_use, 1);
         }},
        {"reference without data keeps its factor", Set_Reference_Model, "InvRefModelADiaBox",
         [](M& m, S&) { m.reference_factor = 1.5f; }, {{1912, "50"}}, true,
         [](const M& m, const S&, const S&) { EXPECT_FLOAT_EQ(m.reference_factor, 1.5f); }},
        {"combined method: Cancel after Yes leaves it off", Set_Combined_Inversion, "InvCombinedDiaBox", none,
         {{5582, nullptr}}, false, [](const M& m, const S&, const S&) { EXPECT_EQ(m.marquardt_occam, 0u); }},
        {"IP cut-off 50 -> 0.1 in both survey records", Set_IP_Cutoff_Value, "IPCutOffDiaBox", none,
         {{1476, "50"}}, true,
         [](const M&, const S& s, const S& d) {
             // The cut-off is held in two survey records, and the dialog has to write both or they
             // would disagree.
             EXPECT_FLOAT_EQ(s.ip_cutoff, 0.1f);
             EXPECT_FLOAT_EQ(d.ip_cutoff, 0.1f);
         }},
        {"IP damping 5 -> 2", Set_IP_Damping_Factor, "IPDampDiaBox", none, {{1471, "5"}}, true,
         [](const M& m, const S&, const S&) { EXPECT_FLOAT_EQ(m.dampip, 2.0f); }},
        {"IP range -200 and 950", Set_IP_Model_Range, "IPRangeDiaBox", none,
         {{3161, "-200"}, {3162, "950"}, {3164, nullptr}}, true,
         [](const M& m, const S&, const S&) {
             // Both typed limits lie outside the range and are pulled in, the lower to -0.1 and
             // the upper to 0.9. The record does not use the scale the user types in.
             EXPECT_FLOAT_EQ(m.ip_lower_limit, -0.1f);
             EXPECT_FLOAT_EQ(m.ip_upper_limit, 0.9f);
             EXPECT_EQ(m.ip_transform, 3u);
         }},
        {"perturbation dialog Cancel leaves the sequential method", Set_IP_Perturbation_Settings, "IPInvDiaBox",
         [](M& m, S&) { m.ip_method = 0; }, {{1334, nullptr}}, false,
         [](const M& m, const S&, const S&) {
             // The row starts with ip_method at 0 and the dialog is cancelled, yet the method ends
             // at 1; Cancel is not a plain return to the old value here.
             EXPECT_EQ(m.ip_method, 1u);
             EXPECT_EQ(m.ip_proceed_auto, 0u);
         }},
        {"resistance data keep 1 and copy it", Set_Log_Apparent_Resistivity, "OhminvADiaBox",
         [](M& m, S&) { m.ohminv = 1; }, {}, true,
         [](const M& m, const S&, const S&) { EXPECT_EQ(m.ohminv_setting, 1u); }},
        {"Cancel in CGDiaBox keeps the compression choice", Set_Optimisation_Method, "CGDiaBox",
         [](M& m, S&) { m.icg = 0; }, {{1662, nullptr}}, false,
         [](const M& m, const S&, const S&) {
             // Two fields follow the same button: Cancel leaves data_compression off, while
             // data_compression_choice keeps the press.
             EXPECT_EQ(m.data_compression, 0u);
             EXPECT_EQ(m.icg, 0);
             EXPECT_EQ(m.data_compression_choice, 1u);
         }},
        {"compression on selects the incomplete method; cut-offs clamped", Set_Optimisation_Method, "CGDiaBox",
         [](M& m, S&) { m.icg = 0; m.compression_type = 0; }, {{1662, nullptr}, {1666, "0.05"}, {1657, "0"}},
         true,
         [](const M& m, const S&, const S&) {
             // Switching compression on moves both the method, from 0 to 2, and the compression
             // type, from 0 to 1.
             EXPECT_EQ(m.icg, 2);
             EXPECT_EQ(m.compression_type, 1u);
             // The typed 0.05 is cut to 0.01, and the copy used by the run must get the limited
             // value, not the typed one.
             EXPECT_FLOAT_EQ(m.compression_cutoff, 0.01f);
             EXPECT_FLOAT_EQ(m.compression_cutoff_run, 0.01f);
             EXPECT_FLOAT_EQ(m.ncg_convlim, 0.001f);
         }},
        {"time damping 25 -> 10", Set_Time_Lapse_Settings, "TimeLapseDiaBox", none, {{1901, "25"}}, true,
         [](const M& m, const S&, const S&) { EXPECT_FLOAT_EQ(m.cross_time_damping, 10.0f); }},
        {"positivity 9 and 9 -> 6 and 5; a sign makes 1", Set_Positivity_Constraint, "PositivityConstraintDiaBox",
         none, {{712, "9"}, {5616, "9"}, {5617, "0.1"}, {5613, nullptr}}, true,
         [](const M& m, const S&, const S&) {
             // The dialog writes the same max_iterations as ChangeParaBox but allows fewer: 9
             // becomes 6 here, where the other takes up to 30.
             EXPECT_EQ(m.max_iterations, 6);
             EXPECT_EQ(m.positivity_iterations, 5);
             EXPECT_FLOAT_EQ(m.positivity_overshoot, 0.02f);
             EXPECT_EQ(m.positivity_used, 2);
         }},
        {"positivity with a minus sign -> 1", Set_Positivity_Constraint, "PositivityConstraintDiaBox", none,
         {{712, "-4"}}, true, [](const M& m, const S&, const S&) { EXPECT_EQ(m.max_iterations, 1); }},
        {"low potential 0.01 -> 0.005, relative error 1 -> 2.5", Set_Data_Cutoff_Factor, "GcutDiaBox", none,
         {{2071, "0.01"}, {2074, "1"}}, true,
         [](const M&, const S& s, const S&) {
             // The first value is too high and is lowered, the second too low and is raised, so
             // the row covers one end of each range.
             EXPECT_FLOAT_EQ(s.low_potential_cutoff, 0.005f);
             EXPECT_FLOAT_EQ(s.geofac_error_cutoff, 2.5f);
         }},
        {"noise 20 -> 10, current 0 -> 1, minimum 0.01 % -> 0.0005, position -0.3 -> 0.3",
         Set_Data_Error_Estimation, "EstimateDataErrorsDiaBox", none,
         {{5683, "20"}, {5684, "0"}, {5688, "0.01"}, {5689, "-0.3"}}, true,
         [](const M&, const S& s, const S&) {
             EXPECT_FLOAT_EQ(s.background_noise, 10.0f);
             EXPECT_FLOAT_EQ(s.current_ma, 1.0f);
             // The quotient agrees with the limited values, 10 / 1 = 10; the typed 20 and 0 would
             // have meant a division by zero.
             EXPECT_FLOAT_EQ(s.noise_per_current, 10.0f);
             // The user types percent and the record holds a fraction: 0.01 % is 0.0001, which is
             // raised to 0.0005.
             EXPECT_NEAR(s.min_error_fraction, 0.0005f, 1e-9);
             // Only the sign is dropped; the size of 0.3 is within the range.
             EXPECT_NEAR(s.elec_position_error, 0.3, 1e-6);
         }},
        {"electrode damping 0.05, 150, 250 -> 0.1, 150, 200", Set_Variable_Electrodes, "VariableElectrodesDiaBox",
         none, {{5453, "0.05"}, {5454, "150"}, {5455, "250"}, {5452, nullptr}, {5465, nullptr}}, true,
         [](const M& m, const S& s, const S&) {
             // 0.05 and 250 meet the two ends of the range, and 150 shows that a value between
             // them is stored as typed.
             EXPECT_FLOAT_EQ(m.elec_damping[0], 0.1f);
             EXPECT_FLOAT_EQ(m.elec_damping[1], 150.0f);
             EXPECT_FLOAT_EQ(m.elec_damping[2], 200.0f);
             EXPECT_EQ(m.electrode_smoothness_form, 1);
             EXPECT_EQ(s.elec_range_x, 0);   // no limits in the data file
         }},
        {"electrodes: Cancel restores all but the constraint type", Set_Variable_Electrodes,
         "VariableElectrodesDiaBox", none,
         {{5452, nullptr}, {5460, nullptr}, {5472, nullptr}, {5476, nullptr}, {5466, nullptr}, {5464, nullptr}},
         false,
         [](const M& m, const S& s, const S&) {
             EXPECT_EQ(m.electrodes_move, 0);
             // The constraint type is the one choice Cancel leaves as pressed; the other fields
             // checked here are back at 0.
             EXPECT_EQ(m.elec_shift_damping_type, 1u);
             EXPECT_EQ(m.read_initial_model + m.fix_elec_first_iteration, 0u);
             EXPECT_EQ(s.elec_range_y, 0);
             EXPECT_EQ(s.elec_bounded, 0u);
         }},
        {"distorted grid switches the finite-element method on", Set_Point_Electrode_Settings,
         "ShiftPointElecDiaBox", none, {{5232, nullptr}}, true,
         [](const M& m, const S&, const S&) { EXPECT_EQ(m.use_fem, 1u); }},
        {"sorted data: Cancel restores both choices", Set_Save_Sorted_Data, "SaveSortedDataDiaBox", none,
         {{5412, nullptr}, {5414, nullptr}}, false,
         [](const M&, const S& s, const S&) { EXPECT_EQ(s.save_sorted_data + s.save_positive_only, 0u); }},
    };
    return cases;
}

TEST_F(Dialog_Records, EveryDialogStoresWhatItsRulesGive)
{
    // The records are overwritten in place, not replaced, so the pointers given to
    // Use_Settings_Records in SetUp stay valid while each row starts from defaults.
    for (const Case& c : Cases()) {
        *model = Inversion_Model{};
        *survey = Survey_Data{};
        *display = Survey_Data{};
        // Runs after the reset and before the command, as the dialog shows and falls back on what
        // the records hold when it opens.
        c.before(*model, *survey);
        int opened = 0;
        Script(c.dialog, c.steps, c.ok, &opened);
        int state = 0;
        c.command(&state, nullptr);
        // Without this count a command that opened no dialog could pass a row whose expected
        // values equal the defaults.
        EXPECT_EQ(opened, 1) << c.what;
        c.check(*model, *survey, *display);
        // The checks do not know which row they belong to, so the first failing row is named here
        // and the loop ends.
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "case: " << c.what;
            return;
        }
    }
}

TEST_F(Dialog_Records, LayerAndDepthCommandsRefuseWithoutDataAndForBoreholes)
{
    const Command commands[] = {Modify_Layer_Depths, Choose_Model_Depth_Method};
    for (Command command : commands) {
        // One flag sets up both refusals: 0 is a run without data, 1 is loaded data with one
        // borehole.
        for (int boreholes = 0; boreholes <= 1; ++boreholes) {
            // Recording starts anew in each pass, so that exactly one box is expected every time.
            Start_Box_Recording();
            survey->data_loaded = boreholes;
            survey->num_boreholes = boreholes;
            int opened = 0;
            // Both dialogs are scripted with the same counter, so it stays 0 only if neither
            // command opens either of them.
            Script("DlyDiaBox", {}, true, &opened, 1320, 1321);
            Script("DepthmethodDiaBox", {}, true, &opened);
            int state = 0;
            command(&state, nullptr);
            EXPECT_EQ(opened, 0);
            ASSERT_EQ(Recorded_Boxes().size(), 1u);
            EXPECT_EQ(Recorded_Boxes()[0].text, boreholes ? "This option is not applicable\nto borehole data sets!"
                                                           : "You need to read in a data file!");
            // The state code is set even though the command refuses.
            EXPECT_EQ(state, command == Modify_Layer_Depths ? 860 : 1871);
            // The scripts were not played and would otherwise still be queued for the next pass.
            Clear_Dialog_Scripts();
        }
    }
}

// Depths are typed in metres and stored in units of the electrode spacing. A list that does not
// increase, or holds no depth at all, leaves the model as it was and shows one message.
TEST_F(Dialog_Records, LayerDepthsAreTakenOnlyWhenTheyIncrease)
{
    system->Max_Model_Layers = 40;
    // The layer arrays have to exist before the loop writes layer_values; the 40 layers match the
    // limit set in the system record.
    ASSERT_EQ(Allocate_Model_Arrays(model.get(), 100, 100, 40, 1000, 1000), 0);
    struct Depth_Case {
        std::vector<const char*> typed;   // fields 1.. (the rest keep what they show)
        int nlevels;                      // expected; -1: unchanged with the message
    } cases[] = {
        {{"1", "2", "4", "7", ""}, 4},
        {{"1", "3", "2"}, -1},
        {{""}, -1},
        {{"10", "20", "0"}, 2},   // a value not above 0 ends the list
    };
    for (const Depth_Case& c : cases) {
        Start_Box_Recording();
        // Eight levels and user_depth 0 are restored for each list, since an accepted list changes
        // both.
        model->nlevels = 8;
        model->user_depth = 0;
        // Nine boundaries, from 0 to 4 units in steps of 0.5.
        for (int k = 0; k <= 8; ++k)
            model->layer_values[k] = 0.5f * k;
        survey->spx = 5.0;   // metres per unit spacing
        std::vector<Step> steps;
        // The depth fields have consecutive ids from 800, so the third value goes to 802.
        for (size_t k = 0; k < c.typed.size(); ++k)
            steps.push_back({800 + static_cast<int>(k), c.typed[k]});
        std::string shown;
        // The text is captured by reference, which is sound because the script runs inside the
        // Dialog_Box call below.
        Script_Dialog("DlyDiaBox", [&shown, steps](Window_Handle d) {
            char text[32];
            // Read before anything is typed, so it is the value the dialog filled in itself.
            Get_Dlg_Item_Text(d, 1800, text, sizeof text);
            shown = text;
            Send_Message(d, MSG_COMMAND, Make_Param(ID_CANCEL, 0), 0);   // Esc: to the last field, not closed
            // 807 is the eighth field, the last one for a model of eight levels.
            EXPECT_EQ(Get_Dlg_Focus(d), 807);
            for (const Step& s : steps)
                Type_Dlg_Item_Text(d, s.id, s.text);
            Press_Dlg_Button(d, 1320);
        });
        // The dialog returns 1 for refused lists as well, so acceptance has to be read from the
        // model.
        ASSERT_EQ(Dialog_Box("DlyDiaBox", nullptr, DlyDiaProc), 1);
        EXPECT_EQ(shown, "2.5000");   // 0.5 units of 5 m
        if (c.nlevels < 0) {
            EXPECT_EQ(model->nlevels, 8);
            EXPECT_EQ(model->user_depth, 0);
            EXPECT_EQ(Recorded_Boxes().size(), 1u);
        } else {
            EXPECT_EQ(model->nlevels, c.nlevels);
            EXPECT_EQ(model->user_depth, 1);
            // Back from metres to units: a typed 1 is stored as 0.2, a typed 10 as 2.
            EXPECT_FLOAT_EQ(model->layer_values[1], std::atof(c.typed[0]) / 5.0f);
        }
    }
}

TEST_F(Dialog_Records, RunDialogsAskForIterationsAndALimit)
{
    // The iterations are limited to 10, fewer than the 15 that ChangeParaBox allows. Cancel adds
    // none, whatever was typed.
    const struct {
        const char* typed;
        bool ok;
        int added;
    } iterations[] = {{"3", true, 3}, {"25", true, 10}, {"0", true, 0}, {"5", false, 0}};
    for (const auto& c : iterations) {
        Script("IterDiaBox", {{725, c.typed}}, c.ok);
        EXPECT_EQ(Ask_Iterations_Dialog(model.get(), nullptr), c.added) << c.typed;
    }
    EXPECT_EQ(model->extra_iterations, 0u);   // the last OK gave 0
    // One value below and one above the range, which runs from 0.1 to 20.
    const struct {
        const char* typed;
        float limit;
    } limits[] = {{"0.05", 0.1f}, {"50", 20.0f}};
    for (const auto& c : limits) {
        Script("RmsDiaBox", {{1081, c.typed}}, true);
        Ask_Convergence_Limit_Dialog(model.get(), nullptr);
        EXPECT_FLOAT_EQ(model->convergence_limit, c.limit) << c.typed;
    }
}

}  // namespace

namespace {

// Returns the whole file as text, or an empty string if it cannot be opened, so a missing file
// shows up as a failed comparison.
std::string Read_Text(const std::string& path)
{
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buffer[512];
        size_t n;
        // Appends just the bytes each read returned, so the last, shorter block brings in nothing
        // left over from the one before.
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// Follows one trace file through several openings of the dialog. The steps build on each other:
// each part starts from the tracing state and the file that the part before left.
TEST_F(Dialog_Records, TraceDialogCreatesAppendsAndCancels)
{
    // mkdtemp writes the final name into this array, so it must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/trace_dialog_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::snprintf(system->Buffer_Folder, sizeof system->Buffer_Folder, "%s/", folder);
    const std::string path = std::string(folder) + "/qvltracesx64.txt";
    // Comes after Buffer_Folder is set, so that the record is initialised with the test's own
    // folder.
    Init_Trace_Record(&Trace_Log, system.get());
    int state = 0;

    Script("TraceDiaBox", {{1242, nullptr}}, true);
    Show_Trace_Dialog(&state, nullptr);
    EXPECT_EQ(state, 1240);
    EXPECT_EQ(Trace_Log.enabled, 1);
    // The first Yes creates the file and writes its heading at once, before anything is traced.
    EXPECT_EQ(Read_Text(path), "3D trace file\n\n\nTemporary buffer files\n");
    Trace_Format(&Trace_Log, "line one\n");
    // A second Yes keeps the file and goes on appending.
    Script("TraceDiaBox", {{1242, nullptr}}, true);
    Show_Trace_Dialog(&state, nullptr);
    Trace_Format(&Trace_Log, "line two\n");
    // The heading appears once and the first line is still there, so the second Yes did not start
    // the file afresh.
    EXPECT_EQ(Read_Text(path), "3D trace file\n\n\nTemporary buffer files\nline one\nline two\n");
    // Cancel after No leaves tracing on.
    Script("TraceDiaBox", {{1241, nullptr}}, false);
    Show_Trace_Dialog(&state, nullptr);
    EXPECT_EQ(Trace_Log.enabled, 1);
    // Off, then Cancel after Yes: still off.
    Script("TraceDiaBox", {{1241, nullptr}}, true);
    Show_Trace_Dialog(&state, nullptr);
    EXPECT_EQ(Trace_Log.enabled, 0);
    Script("TraceDiaBox", {{1242, nullptr}}, false);
    Show_Trace_Dialog(&state, nullptr);
    EXPECT_EQ(Trace_Log.enabled, 0);

    // A folder that cannot take the file.
    Start_Box_Recording();
    // The subfolder is never created, so the trace file cannot be opened there and tracing must
    // stay off.
    std::snprintf(system->Buffer_Folder, sizeof system->Buffer_Folder, "%s/missing/", folder);
    Script("TraceDiaBox", {{1242, nullptr}}, true);
    Show_Trace_Dialog(&state, nullptr);
    EXPECT_EQ(Trace_Log.enabled, 0);
    ASSERT_EQ(Recorded_Boxes().size(), 1u);
    EXPECT_EQ(Recorded_Boxes()[0].title, "Trace File Error Message");
    // Trace_Log is global and outlives the fixture, so it is initialised again for whatever test
    // comes next.
    Init_Trace_Record(&Trace_Log, system.get());
    std::system((std::string("rm -rf ") + folder).c_str());
}

}  // namespace
