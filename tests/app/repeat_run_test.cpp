// The Carry out inversion command run twice in one process on the user's
// path through the menu: read the settings file (417) and the data file
// (201), invert (501); read both again and invert again.
#include <cctype>
#include <fstream>
#include <string>

#include "app/dispatch.h"
#include "platform/files.h"
#include "platform/reporter.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"
#include "shell_fixture.h"

namespace {

// The results file without the lines of times, memory, disk space and the
// processor's cores, which differ from run to run.
std::string Results_Without_Times(const std::string& path)
{
    std::ifstream in(path);
    std::string line, kept;
    while (std::getline(in, line)) {
        std::string lower = line;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        bool varies = false;
        for (const char* word : {"time", "memory", "disk", "core"})
            varies = varies || lower.find(word) != std::string::npos;
        if (!varies)
            kept += line + "\n";
    }
    return kept;
}

}  // namespace

// The second run of each method writes the results file of the first, line
// for line (the settings file read before each data file: a data read that
// follows no settings read takes its first layer from the data instead).
TEST(Repeat_Run, SecondRunOfTheCommandWritesTheFirstRunsResults)
{
    Start_Shell_Once();
    Start_Box_Recording();
    Window_Handle w = Create_Main_Window("quorvelx64");
    ASSERT_NE(w, nullptr);
    Drain_Messages();
    Set_Platform_Headless(1);  // boxes take their default answers, dialogs their scripts
    const std::string data = std::string(QUORVEL_TEST_DATA) + "/inversion/small.dat";
    const std::string settings = std::string(QUORVEL_TEST_DATA) + "/inversion/small.ivp";
    struct Case {
        const char* name;
        int fem, line_search;
    };
    const Case cases[] = {{"finite differences", 0, 0},
                          {"finite elements", 1, 0},
                          {"finite elements, line search", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text[2];
        for (int run = 0; run < 2; ++run) {
            Script_File_Dialog_Answers({settings});
            Send_Message(w, MSG_COMMAND, Make_Param(417, 0), 0);
            Script_File_Dialog_Answers({data});
            Send_Message(w, MSG_COMMAND, Make_Param(201, 0), 0);
            ASSERT_EQ(Survey_Data_1.data_loaded, 1);
            Inversion_Model_1.max_iterations = 2;
            Inversion_Model_1.use_fem = static_cast<uint32_t>(c.fem);
            Inversion_Model_1.line_search = static_cast<uint32_t>(c.line_search);
            const std::string results = Shell_Test_Folder() + "/repeat_" + std::to_string(run) + ".inv";
            Script_File_Dialog_Answers({results});
            Start_Box_Recording();
            Send_Message(w, MSG_COMMAND, Make_Param(501, 0), 0);
            EXPECT_EQ(Count_Boxes("Message", "Inversion completed"), 1);
            text[run] = Results_Without_Times(results);
        }
        EXPECT_GT(text[0].size(), 10000u);
        EXPECT_TRUE(text[1] == text[0]) << "the results files differ";
    }
    Script_File_Dialog_Answers({});
    Set_Platform_Headless(-1);
    Close_Main_Window();
}
