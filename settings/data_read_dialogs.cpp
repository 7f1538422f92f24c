/*
 * Puts questions to the user in modal dialogs. The two reader questions lend the caller's variable
 * to the dialog engine before Dialog_Box opens and withdraw it once the dialog has closed, so the
 * engine keeps no pointer to a variable that may be gone.
 */
#include "settings/data_read_dialogs.h"

#include "platform/dialog.h"
#include "settings/dialog_engine.h"
#include "settings/settings_dialogs.h"

int OhmInvDiaBox(Window_Handle window, uint32_t* ohminv)
{
    Use_External_Field(ohminv);
    const intptr_t result = Dialog_Box("OhmInvDiaBox", window, OhmInvDiaProc);
    Use_External_Field(nullptr);
    return result == 1 ? 1 : 0;
}

int CheckGFDiaBox(Window_Handle window, int during_read, uint32_t* choice)
{
    Use_External_Field(choice);
    const intptr_t result =
        Dialog_Box(during_read ? "CheckGF0DiaBox" : "CheckGFDiaBox", window, CheckGFDiaProc);
    Use_External_Field(nullptr);
    return result == 1 ? 1 : 0;
}

void Install_Data_Read_Questions()
{
    Ask_Resistance_Data_Type = OhmInvDiaBox;
    Ask_Large_Geometric_Factors = CheckGFDiaBox;
}

int SaveTrimDataDiaBox(Window_Handle window, int dropped_count, int trim_mode)
{
    // A negative mode opens the dialog as 0, since the value is handed over unsigned.
    uint32_t mode = trim_mode > 0 ? static_cast<uint32_t>(trim_mode) : 0u;
    Open_Save_Trim_Dialog(window, dropped_count, &mode);
    return static_cast<int>(mode);
}
