// A batch entry whose settings file cannot be used: a file that is not there
// is "missing", a file that is there but is no settings file is not.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "examples/example_records.h"
#include "forward/forward_model.h"
#include "inversion/batch_inversion.h"
#include "platform/reporter.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "app/startup.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

TEST(Batch_Settings_Message, MissingAndUnreadableSettingsFilesAreToldApart)
{
    Set_Quiet_Boxes(true);
    // mkdtemp writes the folder's name over the X characters, so this has to be a writable array.
    char pattern[] = "/tmp/batch_ivp_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = std::string(pattern) + "/";
    System_Start_Options options;
    options.buffer_candidates = {folder};
    options.ini_path = folder + "quorvel.ini";
    ASSERT_EQ(Build_Shared_Records(&options), 0);
    // Small limits, set before the two allocations below because those take their sizes from
    // System_Info.
    System_Info.Max_Data_Points = 200;
    System_Info.Max_Electrode_Positions = 100;
    System_Info.Max_Model_Cells = 2000;
    System_Info.Max_Model_Layers = 20;
    System_Info.Max_Mesh_Plane_Nodes = 20000;
    Survey_Alloc_Failure failure;
    ASSERT_EQ(Allocate_Data_Arrays(&Survey_Data_1, &System_Info, &failure), 0);
    ASSERT_EQ(Allocate_Model_Arrays(&Inversion_Model_1, &System_Info), 0);
    Batch_Wait_Ms = 0;

    // The temporary stream is closed at the end of the statement, so the text is on file before
    // the batch run opens it.
    std::ofstream(folder + "not_settings.ivp") << "These lines are not an inversion settings file at all.\n";
    // absent.ivp is never written. Neither are the two data files, so each entry has to be turned
    // down for its settings file for the messages below to appear.
    std::ofstream(folder + "list.bth") << "N\n2\nIN\n"
                                          "Entry 1\na.dat\na.inv\nabsent.ivp\n"
                                          "Entry 2\nb.dat\nb.inv\nnot_settings.ivp\n";
    Start_Box_Recording();
    Batch_Summary summary;
    Run_Batch_List(&System_Info, &Graphics_Settings, &Survey_Data_1, &Inversion_Model_1, (folder + "list.bth").c_str(),
                   nullptr, &summary);
    // The first failure does not end the list; the second entry is tried and counted too.
    EXPECT_EQ(summary.failed, 2);
    std::vector<std::string> told;
    // Other boxes may be shown during the run. rfind with position 0 matches at the start of the
    // text only, which picks out the two messages about settings files.
    for (const Recorded_Box& b : Recorded_Boxes())
        if (b.title == "Temporary Message" &&
            (b.text.rfind("Cannot find IVP", 0) == 0 || b.text.rfind("Error in reading IVP", 0) == 0))
            told.push_back(b.text);
    // Has to stop the test on a wrong count, since both elements are read next.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0], "Cannot find IVP file.\nThe program will now skip\nto the next data file.");
    EXPECT_EQ(told[1], "Error in reading IVP file.\nThe program will now skip\nto the next data file.");

    // The arrays are freed while the shared records still stand, and the folder goes last.
    Release_Forward_Model_Data(&Inversion_Model_1);
    Free_Model_Arrays(&Inversion_Model_1);
    Free_Data_Arrays(&Survey_Data_1);
    Release_Shared_Records();
    example::Remove_Example_Folder(folder);
}

}  // namespace
