// The dispatch of every command id of the main window, the busy rules and
// the refusal of commands while a run is in progress.
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include "app/dispatch.h"
#include "platform/files.h"
#include "platform/reporter.h"
#include "resources/resources.h"
#include "settings/read_command.h"
#include "shell/inversion_model.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell_fixture.h"

namespace {

class Dispatch : public testing::Test {
protected:
    void SetUp() override
    {
        Start_Shell_Once();
        window = Create_Main_Window("quorvelx64");
        ASSERT_NE(window, nullptr);
        Start_Box_Recording();
        Clear_Dialog_Scripts();
    }
    void TearDown() override
    {
        System_Info.Busy_Flag = 0;
        while (Run_In_Progress())
            End_Run();
        Close_Main_Window();
    }
    void Command(int id) { Send_Message(window, MSG_COMMAND, Make_Param(id, 0), 0); }
    Window_Handle window = nullptr;
};

TEST_F(Dispatch, EveryMenuItemHasOneEntryAndReachesItsHandler)
{
    int count = 0;
    const Command_Entry* table = Command_Table(&count);
    std::set<int> ids;
    for (int i = 0; i < count; ++i)
        EXPECT_TRUE(ids.insert(table[i].id).second) << table[i].id;
    // Every item of menu 109 but 210, and the three ids without an item.
    const Menu_Resource* menu = Find_Menu(109);
    std::set<int> items;
    for (int i = 0; i < menu->count; ++i)
        if (menu->entries[i].kind == MENU_ITEM)
            items.insert(menu->entries[i].id);
    items.erase(210);
    items.insert({208, 5202, 5680});
    EXPECT_EQ(ids, items);

    // Ids owned by the same routine reach the same handler: a built routine
    // is never left behind a placeholder under another of its ids (as the
    // tank-correction id 506 of Carry_Out_Inversion was).
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < count; ++j)
            if (std::string(table[i].handler_name) == table[j].handler_name &&
                table[i].handler != Command_Not_Built_Yet)
                EXPECT_EQ(table[j].handler, table[i].handler) << table[j].id << " and " << table[i].id;

    for (int i = 0; i < count; ++i) {
        int id = table[i].id;
        const bool built = table[i].handler != Command_Not_Built_Yet;
        if (id == 105)
            continue;   // Exit: below
        Start_Box_Recording();
        if (id == 104)
            Script_Dialog("ProgramInfoDiaBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
        Program_State = 0;
        Command(id);
        std::string id_text = "command " + std::to_string(id) + ",";
        if (built) {
            EXPECT_EQ(Count_Boxes("Message", "not built yet"), 0) << id;
        } else {
            EXPECT_EQ(Count_Boxes("Message", id_text.c_str()), 1) << id;
            EXPECT_EQ(Recorded_Boxes().size(), 1u) << id;
        }
        if (table[i].stores_result) {
            EXPECT_EQ(Program_State, id);
        }
    }
    // The built ones: the limits box, the help page missing in the program
    // folder, the Program Information dialog (scripted OK above).
    Start_Box_Recording();
    Command(228);
    EXPECT_EQ(Count_Boxes("Maximum data and model limits", "Maximum data points allowed"), 1);
    EXPECT_EQ(Program_State, 228);
    Command(602);
    EXPECT_EQ(Count_Boxes("Message", "Quorvel.html"), 1);
    EXPECT_EQ(Program_State, 602);

    Command(105);
    EXPECT_FALSE(Is_Window(window));
}

TEST_F(Dispatch, IdsOutsideTheTableGoToTheDefaultProcedure)
{
    EXPECT_EQ(Dispatch_Command(window, 210), 1);
    EXPECT_EQ(Dispatch_Command(window, 99), 1);
    Command(210);
    EXPECT_TRUE(Recorded_Boxes().empty());
    // Both Read data file ids leave 201.
    Command(204);
    EXPECT_EQ(Program_State, 201);
}

TEST_F(Dispatch, BusyRulesRefuseIgnoreOrRun)
{
    System_Info.Busy_Flag = 1;
    Command(402);   // refuses
    EXPECT_EQ(Count_Boxes("Message", "Please press ESC or Q\nto exit the current mode"), 1);
    Command(201);   // refuses, with a full stop
    EXPECT_EQ(Count_Boxes("Message", "to exit the current mode."), 1);
    Command(602);   // ignores
    Command(1100);
    EXPECT_EQ(Recorded_Boxes().size(), 2u);
    int opened = 0;
    Script_Dialog("ChangeParaBox", [&opened](Window_Handle d) {
        ++opened;
        Press_Dlg_Button(d, ID_CANCEL);
    });
    Command(401);   // runs
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(Program_State, 401);
    // Of the settings commands only the busy rows refuse, and open nothing.
    for (int id : {2050, 5300}) {
        Start_Box_Recording();
        Command(id);
        EXPECT_EQ(Count_Boxes("Message", "Please press ESC or Q"), id == 2050 ? 1 : 0) << id;
    }
}

// The inversion parameters' OK recounts the model cells of the loaded data
// set: a thinner first layer gives the cells of a fresh read with it.
TEST_F(Dispatch, InversionParametersRecountTheCellsOfTheDataSet)
{
    const std::string path = std::string(QUORVEL_TEST_DATA) + "/datafile/normal_wenner.dat";
    Read_Chosen_Data_File(&System_Info, &Survey_Data_1, &Inversion_Model_1, window, path.c_str());
    ASSERT_EQ(Survey_Data_1.data_loaded, 1);
    const int before = Inversion_Model_1.nmodel_blocks;
    const float thickness = Inversion_Model_1.thick1 * 0.3f;
    char typed[32];
    std::snprintf(typed, sizeof typed, "%.5f", thickness * Survey_Data_1.spx);
    Script_Dialog("ChangeParaBox", [&typed](Window_Handle d) {
        Type_Dlg_Item_Text(d, 706, typed);
        Press_Dlg_Button(d, ID_OK);
    });
    Command(401);
    const int after = Inversion_Model_1.nmodel_blocks;
    EXPECT_NEAR(Inversion_Model_1.thick1, thickness, 1e-4);
    EXPECT_NE(after, before);
    // A fresh read that keeps the settings' first layer.
    System_Info.Settings_From_Data_Flag = 1;
    Read_Chosen_Data_File(&System_Info, &Survey_Data_1, &Inversion_Model_1, window, path.c_str());
    EXPECT_EQ(Inversion_Model_1.nmodel_blocks, after);
    Survey_Data_1.data_loaded = 0;
    Survey_Data_1.num_data = 0;
}

TEST_F(Dispatch, ChangeBufferDriveAsksForTheDataAgainOnlyAfterAChange)
{
    // Cancel, and a text that is not a folder, keep the data set.
    for (const char* typed : {"", "relative/folder"}) {
        Survey_Data_1.data_loaded = 1;
        Survey_Data_1.num_data = 10;
        Script_Dialog("BufferDiaBox", [typed](Window_Handle d) {
            if (typed[0] == '\0') {
                Press_Dlg_Button(d, ID_CANCEL);
                return;
            }
            Type_Dlg_Item_Text(d, 1092, typed);
            Press_Dlg_Button(d, ID_OK);
        });
        Command(220);
        EXPECT_EQ(Survey_Data_1.data_loaded, 1) << typed;
        EXPECT_EQ(Survey_Data_1.num_data, 10) << typed;
    }
    EXPECT_EQ(Count_Boxes("Error Message", "relative/folder is not a usable folder"), 1);
    // A missing folder, and one whose buffer folder belongs to someone else:
    // the message, and the old folder stays in use.
    const std::string kept = System_Info.Buffer_Folder;
    std::vector<std::string> refused = {Shell_Test_Folder() + "/missing"};
    const std::string foreign = Shell_Test_Folder() + "/foreign";
    std::filesystem::create_directories(foreign + "/temp_buffer");
    if (geteuid() == 0 && chown((foreign + "/temp_buffer").c_str(), 65534, 65534) == 0)
        refused.push_back(foreign);
    for (const std::string& typed : refused) {
        Start_Box_Recording();
        Script_Dialog("BufferDiaBox", [&typed](Window_Handle d) {
            Type_Dlg_Item_Text(d, 1092, typed.c_str());
            Press_Dlg_Button(d, ID_OK);
        });
        Command(220);
        EXPECT_EQ(std::string(System_Info.Buffer_Folder), kept) << typed;
        EXPECT_EQ(Survey_Data_1.data_loaded, 1) << typed;
        EXPECT_EQ(Recorded_Boxes().size(), 1u) << typed;
    }
    EXPECT_EQ(Count_Boxes("Error Message", "missing is not a usable folder"), refused.size() == 1 ? 1 : 0);
    // A writable folder: the buffer files move and the data must be read again.
    const std::string folder = Shell_Test_Folder() + "/new_drive";
    std::filesystem::create_directories(folder);
    Script_Dialog("BufferDiaBox", [&folder](Window_Handle d) {
        Type_Dlg_Item_Text(d, 1092, folder.c_str());
        Press_Dlg_Button(d, ID_OK);
    });
    Command(220);
    EXPECT_EQ(Survey_Data_1.data_loaded, 0);
    EXPECT_EQ(Survey_Data_1.num_data, 0);
    EXPECT_EQ(std::string(System_Info.Buffer_Folder).rfind(folder + "/temp_buffer/", 0), 0u)
        << System_Info.Buffer_Folder;
    EXPECT_EQ(std::string(System_Info.Dumpdata_Path).rfind(System_Info.Buffer_Folder, 0), 0u);
    EXPECT_EQ(std::string(Inversion_Model_1.buffer_drive), std::string(System_Info.Buffer_Drive_Folder));
}

TEST_F(Dispatch, ARunRefusesCommandsAndClosesOnlyAfterItEnds)
{
    ASSERT_EQ(Begin_Run(), 0);
    EXPECT_EQ(Begin_Run(), 1);   // one run at a time
    Command(401);
    EXPECT_EQ(Count_Boxes("Message", "A run is in progress."), 1);
    EXPECT_EQ(Count_Boxes("Message", "not built yet"), 0);
    Command(228);   // a view command runs
    EXPECT_EQ(Count_Boxes("Maximum data and model limits"), 1);

    // Commands and a close request arrive while the run pumps.
    Start_Box_Recording();
    // Display results (1100) would share the second records with a batch
    // run: refused like the settings command; Help is a view command.
    Post_Message(window, MSG_COMMAND, Make_Param(1900, 0), 0);
    Post_Message(window, MSG_COMMAND, Make_Param(1100, 0), 0);
    Post_Message(window, MSG_COMMAND, Make_Param(602, 0), 0);
    Post_Message(window, MSG_CLOSE, 0, 0);
    User_Abort_Flag = 0;
    EXPECT_EQ(Pump_Messages(), 0);
    EXPECT_EQ(Count_Boxes("Message", "A run is in progress."), 2);
    EXPECT_EQ(User_Abort_Flag, 1);   // the run is asked to stop
    EXPECT_TRUE(Is_Window(window));  // and its arrays stay until it has
    Message m;
    ASSERT_EQ(Peek_Message(&m), 1);   // the view command waits for the end of the run
    EXPECT_EQ(m.message, MSG_COMMAND);
    EXPECT_EQ(Low_Word(m.wparam), 602);

    End_Run();
    Drain_Messages();
    EXPECT_FALSE(Is_Window(window));
    EXPECT_EQ(Main_Window, nullptr);
}

// Reading, combining and collating hold the run guard: Exit chosen while
// one of them pumps waits for its end instead of freeing its arrays.
TEST_F(Dispatch, ReadCombineAndCollateTakeTheRunGuard)
{
    // Each is given a file that does not exist; the box that says so looks
    // at the guard while the task is still inside it.
    static int boxes, boxes_in_run;
    static const Reporter_Backend watching = {[](const char*, const char*, int style) -> int {
                                                  ++boxes;
                                                  boxes_in_run += Run_In_Progress();
                                                  return Default_Box_Answer(style);
                                              },
                                              nullptr};
    const std::string missing = Shell_Test_Folder() + "/no such file.dat";
    const std::string empty_list = Shell_Test_Folder() + "/no files.txt";
    std::ofstream(empty_list) << "Title\nTitle\n0\nTitle\n0\n";
    for (int id : {201, 6135, 6136}) {
        boxes = boxes_in_run = 0;
        const std::string& answer = id == 201 ? missing : empty_list;
        Script_File_Dialog_Answers({answer, answer, ""});
        Set_Reporter_Backend(&watching);
        Command(id);
        Set_Reporter_Backend(nullptr);
        Script_File_Dialog_Answers({});
        EXPECT_GT(boxes, 0) << id;
        EXPECT_EQ(boxes_in_run, boxes) << id;
        EXPECT_EQ(Run_In_Progress(), 0) << id;
    }
}

}  // namespace
