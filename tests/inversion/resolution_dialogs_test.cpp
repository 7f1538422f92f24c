// The model-resolution and volume-of-investigation settings dialogs.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "settings/settings_dialogs.h"
#include "inversion/voi.h"
#include "platform/dialog.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"

// Runs two settings dialogs without a user. Script_Dialog queues a lambda of presses and typed
// text under a dialog's name, the settings function then opens that dialog and plays the lambda,
// and the test reads the outcome from the model record. Each script must therefore be queued
// before the call it answers. OK is expected to store the choices and Cancel to drop them, apart
// from a few adjustments that outlast Cancel.
TEST(Resolution_Dialogs, ModelResolutionRadiosAndCancel)
{
    Set_Quiet_Boxes(true);
    // The command works on the main window's model record.
    Inversion_Model* m = &Inversion_Model_1;
    m->model_resolution = 0;
    m->point_spread = 0;
    int state = 0;
    Script_Dialog("MR1CalDiaBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 1932);
        Press_Dlg_Button(d, 1934);
        Press_Dlg_Button(d, ID_OK);
    });
    // OK and Cancel both return 1930, so only the model's fields show which one took effect.
    EXPECT_EQ(Set_Model_Resolution(&state, nullptr), 1930);
    EXPECT_EQ(m->model_resolution, 1u);
    EXPECT_EQ(m->point_spread, 1);
    Script_Dialog("MR1CalDiaBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 1931);
        Press_Dlg_Button(d, 1933);
        Press_Dlg_Button(d, ID_CANCEL);
    });
    // The fields hold 1 from the first pass, so a Cancel that stored the two other radios would
    // show up below.
    EXPECT_EQ(Set_Model_Resolution(&state, nullptr), 1930);
    EXPECT_EQ(m->model_resolution, 1u);
    EXPECT_EQ(m->point_spread, 1);
}

// The clamps of the VOI dialog on OK, and what Cancel puts back.
TEST(Resolution_Dialogs, VoiSettingsAreClampedAndCancelRestores)
{
    Set_Quiet_Boxes(true);
    auto m = std::make_unique<Inversion_Model>();
    auto s = std::make_unique<Survey_Data>();
    m->reduce_side_blocks = 0;
    m->reference_damping = 0.01f;
    m->max_iterations = 9;
    // Both flags start at 1 while the dialog opens with smooth checked, so the 1 found after
    // Cancel shows that the opening state was not stored.
    m->robust_data = m->robust_model = 1;
    char shown[32] = "";
    Script_Dialog("DoiCalDiaBox", [&shown](Window_Handle d) {
        Get_Dlg_Item_Text(d, 1917, shown, sizeof shown);
        EXPECT_EQ(Is_Dlg_Button_Checked(d, 1439), 1);  // Moderate
        EXPECT_EQ(Is_Dlg_Button_Checked(d, 1922), 1);  // smooth
        Press_Dlg_Button(d, ID_CANCEL);
    });
    EXPECT_EQ(Set_VOI_Parameters(m.get(), s.get(), 40, nullptr), 1916);
    // The field shows 0.01 raised to 0.020, yet the model keeps 0.01 after Cancel.
    EXPECT_STREQ(shown, "0.020");
    EXPECT_FLOAT_EQ(m->reference_damping, 0.01f);
    EXPECT_EQ(m->reduce_side_blocks, 2u);  // the raise on opening stays
    EXPECT_EQ(m->robust_data, 1);
    // Like the side-block raise, the cut from 9 to 5 iterations survives Cancel.
    EXPECT_EQ(m->max_iterations, 5);
    EXPECT_EQ(m->voi_settings_ok, 0);

    // The first row breaks a limit in every field: 0.05 rises to 0.1, 500 drops to 100, and 1
    // iteration becomes 2. The second row's values pass unchanged except 9 iterations, cut to 5.
    const struct {
        const char *first, *second, *damping, *depth, *iterations;
        float want_first, want_second, want_damping, want_depth;
        int want_iterations;
    } cases[] = {
        {"0.05", "500", "0.9", "12", "1", 0.1f, 100.0f, 0.5f, 8.0f, 2},
        {"2", "20", "0.2", "3", "9", 2.0f, 20.0f, 0.2f, 3.0f, 5},
    };
    for (const auto& c : cases) {
        Script_Dialog("DoiCalDiaBox", [&c](Window_Handle d) {
            Type_Dlg_Item_Text(d, 1907, c.first);
            Type_Dlg_Item_Text(d, 1908, c.second);
            Type_Dlg_Item_Text(d, 1917, c.damping);
            Type_Dlg_Item_Text(d, 1924, c.depth);
            Type_Dlg_Item_Text(d, 1927, c.iterations);
            Press_Dlg_Button(d, ID_OK);
        });
        Set_VOI_Parameters(m.get(), s.get(), 40, nullptr);
        EXPECT_EQ(m->voi_settings_ok, 1);
        EXPECT_FLOAT_EQ(m->voi_factor_low, c.want_first);
        EXPECT_FLOAT_EQ(m->voi_factor_high, c.want_second);
        EXPECT_FLOAT_EQ(m->reference_damping, c.want_damping);
        EXPECT_FLOAT_EQ(m->scaledepth, c.want_depth);
        EXPECT_EQ(m->max_iterations, c.want_iterations);
        // Only the first case proves the switch from 1, since both cases share one model.
        EXPECT_EQ(m->robust_data, 0);
    }

    // Yes to the optimised settings: a first layer of 0.05 spacings becomes
    // 0.1, a thickness factor of 2.5 becomes 1.8, no damping growth with
    // depth, convergence limits of 1 % and the average reference.
    m->thick1 = 0.05f;
    m->layer_thickness_factor = 2.5f;
    m->damping_depth_factor = 1.2f;
    m->reference_type = 1;
    // Nothing is typed here, so the changes checked below come from button 1906 and OK.
    Script_Dialog("DoiCalDiaBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 1906);
        Press_Dlg_Button(d, ID_OK);
    });
    Set_VOI_Parameters(m.get(), s.get(), 40, nullptr);
    EXPECT_EQ(m->voi_optimize, 1);
    EXPECT_FLOAT_EQ(m->thick1, 0.1f);
    EXPECT_FLOAT_EQ(m->layer_thickness_factor, 1.8f);
    EXPECT_FLOAT_EQ(m->damping_depth_factor, 1.0f);
    EXPECT_FLOAT_EQ(m->convergence_limit, 1.0f);
    EXPECT_FLOAT_EQ(m->rms_convergence_percent, 1.0f);
    EXPECT_EQ(m->reference_type, 0u);
}
