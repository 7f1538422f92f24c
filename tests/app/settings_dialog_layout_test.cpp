// The settings dialogs as the window system lays them out: every control
// inside its dialog and no two overlapping; a picture of each is saved in
// the build folder (tests/dialog_layouts/<template>.png) for a look by eye.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/draw.h"
#include "resources/resources.h"
#include "shell_fixture.h"

namespace {

// Opens each dialog template named here through Dialog_Box, with a script that measures the
// controls, draws them into an image and closes the dialog again. The script is registered before
// the dialog opens, and a flag it sets tells the loop that it ran to its end. A dialog is covered
// only if its template name is in this list.
const char* const Settings_Templates[] = {
    "ChangeParaBox", "VhfDiaBox", "DiagonalFilterXYZExtDiaBox", "DampVertDiaBox", "DataConstrainDiaBox", "ReduceSide2DiaBox", "RangeDiaBox", "InvCombinedDiaBox", "InvRefModelADiaBox", "DampSensDiaBox", "LCurveDiaBox", "ScaledepthDiaBox", "DlyDiaBox", "Dly60DiaBox", "DepthmethodDiaBox", "IPInvDiaBox", "IPNormDiaBox", "IPDampDiaBox", "IPCutOffDiaBox", "IPApproxDiaBox", "Complex_IP_App_Values_DiaBox", "IPTransDiaBox", "IPRangeDiaBox", "OhminvADiaBox", "CGDiaBox", "InexactOptDiaBox", "JacobPairDiaBox", "TimeLapseDiaBox", "PositivityConstraintDiaBox", "MR1CalDiaBox", "OptSortDiaBox", "SortElecDiaBox", "AutoSwitchDiaBox", "IterDiaBox", "RmsDiaBox", "ForwardModelDiaBox", "LongElecDiaBox", "ShiftPointElecDiaBox", "BufferDiaBox", "GcutDiaBox", "CheckGFDiaBox", "CheckGF0DiaBox", "OhmInvDiaBox", "SaveTrimDataDiaBox", "SaveSortedDataDiaBox", "BatchXYZDiaBox", "AutoResetPPDiaBox", "TypeEstimateTopoDiaBox", "Refine_Topo_GridDiaBox", "EstimateDataErrorsDiaBox", "VariableElectrodesDiaBox", "TraceDiaBox"};

// Strict comparisons let controls touch: with a at x 10 and width 20, and b at x 30, the test 30 <
// 30 fails, so they count as apart. Both axes must overlap for a true result.
bool Overlap(const Dialog_Control_View& a, const Dialog_Control_View& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

TEST(Settings_Dialog_Layout, ControlsInsideTheirDialogAndApart)
{
    Start_Shell_Once();
    // Beside the test program in the build folder (the shell moves the
    // current folder about).
    const std::filesystem::path folder =
        std::filesystem::canonical("/proc/self/exe").parent_path() / "dialog_layouts";
    std::filesystem::create_directories(folder);
    for (const char* name : Settings_Templates) {
        const Dialog_Template* t = Find_Dialog_Template(name);
        ASSERT_NE(t, nullptr) << name;
        // Stays 0 if the script never runs or an ASSERT leaves it early, since an ASSERT inside
        // the lambda returns from the lambda alone. Without the check after Dialog_Box, a dialog
        // that never opened would pass unnoticed.
        int checked = 0;
        Script_Dialog(name, [&](Window_Handle d) {
            Draw_Rect client;
            ASSERT_EQ(Get_Client_Rect(d, &client), 0);
            const int n = Dialog_Control_Count(d);
            // Every control is read before the checks start, because each one is compared with
            // those that come after it.
            std::vector<Dialog_Control_View> views(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                Dialog_Control_At(d, i, &views[static_cast<size_t>(i)]);
            Draw_Context* dc = Create_Image_Context(client.right - client.left, client.bottom - client.top);
            ASSERT_NE(dc, nullptr);
            Draw_Object* white = Create_Solid_Brush(0xFFFFFF);
            Fill_Rect(dc, &client, white);
            Set_Bk_Mode(dc, 1);
            for (int i = 0; i < n; ++i) {
                const Dialog_Control_View& v = views[static_cast<size_t>(i)];
                EXPECT_GE(v.x, 0) << name << " control " << v.id;
                EXPECT_GE(v.y, 0) << name << " control " << v.id;
                // The far edge may equal the client size: x 90 with width 10 just fits a client
                // area 100 wide.
                EXPECT_LE(v.x + v.width, client.right - client.left) << name << " control " << v.id;
                EXPECT_LE(v.y + v.height, client.bottom - client.top) << name << " control " << v.id;
                // Starting at i + 1 takes each pair once and never sets a control against itself;
                // 4 controls give 6 pairs.
                for (int j = i + 1; j < n; ++j)
                    EXPECT_FALSE(Overlap(v, views[static_cast<size_t>(j)]))
                        << name << ": " << v.id << " \"" << v.text << "\" and " << views[static_cast<size_t>(j)].id;
                // Drawn even when a check above has failed, as EXPECT carries on, so the saved
                // picture also shows a misplaced control.
                Rectangle(dc, v.x, v.y, v.x + v.width, v.y + v.height);
                Text_Out(dc, v.x + 2, v.y, v.text);
            }
            EXPECT_EQ(Save_Image_File(dc, (folder / (std::string(name) + ".png")).string().c_str(), IMAGE_PNG), 0)
                << name;
            Delete_Object(white);
            Delete_Image_Context(dc);
            checked = 1;
            // Ends the dialog from within its own script so that Dialog_Box returns and the loop
            // moves on to the next template. It comes last because the steps above need the dialog
            // open.
            End_Dialog(d, 0);
        });
        Dialog_Box(name, nullptr, nullptr);
        EXPECT_EQ(checked, 1) << name;
    }
}

}  // namespace
