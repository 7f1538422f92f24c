// The Model Export commands of the Display Window on the bundled example,
// inverted by its batch list into this test's folder and read by 1110: the
// offered names, the Save dialog's title and filter, the extension rules,
// the refusals and automatic corrections, the dialogs' bounds and Cancel
// rules, and the files written (parsed back).
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <set>

#include <QImage>

#include "display_shell.h"
#include "display/display_export.h"
#include "examples/example_survey.h"
#include "resources/resources.h"
#include "../export/vtk_reader.h"

namespace {

using namespace display_test;

std::vector<std::vector<double>> Rows_After(const std::string& text, const std::string& heading)
{
    std::vector<std::vector<double>> rows;
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!inside) {
            inside = line.rfind(heading, 0) == 0;
            continue;
        }
        if (line.empty() || line[0] == '/')
            break;
        std::istringstream f(line);
        std::vector<double> v;
        double x;
        while (f >> x)
            v.push_back(x);
        rows.push_back(v);
    }
    return rows;
}

class Display_Export : public Display_Shell {
protected:
    static inline std::string results;

    static void SetUpTestSuite()
    {
        Start_Shell("display_export");
        Invert_Example(&results);
    }
    Window_Handle Open_And_Read()
    {
        Window_Handle w = Open();
        if (!w)
            return w;
        Script_File_Dialog_Answers({results});
        Command(w, 1110);
        return w;
    }
    int Last_Iteration() const
    {
        const Results_Display_Data* rd = Results_Display(&Inversion_Model_2);
        return rd ? rd->iterations_read : 0;
    }
    static void Press(const char* dialog, std::vector<int> buttons)
    {
        Script_Dialog(dialog, [=](Window_Handle d) {
            for (int b : buttons)
                Press_Dlg_Button(d, b);
        });
    }
    static void Iteration(const char* typed)
    {
        const std::string text = typed;
        Script_Dialog("ChooseIterDiaBox", [=](Window_Handle d) {
            Type_Dlg_Item_Text(d, 731, text.c_str());
            Press_Dlg_Button(d, ID_OK);
        });
    }
};

TEST(Export_Names, OfferedNameReplacesOnlyTheLastComponentsExtension)
{
    struct Case {
        const char* path;
        const char* ending;
        const char* offered;
    } cases[] = {
        {"/data/run.inv", ".xyz", "/data/run.xyz"},
        {"/data/run", ".vtk", "/data/run.vtk"},
        {"/data/v1.2/run", "_res_voxler.dat", "/data/v1.2/run_res_voxler.dat"},
        {"/data/v1.2/run.inv", ".gm", "/data/v1.2/run.gm"},
        {"", "_log10_res_voxler_topo.dat", "*.dat"},
        {"", ".csv", "*.csv"},
        // The name of the file opened is never offered for an export.
        {"/data/model.xyz", ".xyz", "*.xyz"},
        {"/data/site.vtk", ".vtk", "*.vtk"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Offered_Export_Name(c.path, c.ending), c.offered) << c.path << " + " << c.ending;

    Export_Settings_Record es;
    EXPECT_EQ(Voxler_Model_Ending(&es), "_res_voxler.dat");
    es.log_values = 1;
    es.with_topography = 1;
    EXPECT_EQ(Voxler_Model_Ending(&es), "_log10_res_voxler_topo.dat");
}

TEST(Export_Dialogs, ControlsLieInsideTheirDialogsWithoutOverlap)
{
    for (const char* name :
         {"Voxler1DiaBox", "VTKDiaBox", "SDTDiaBox", "SDDiaBox", "RWDiaBox", "ChooseIterDiaBox", "VoxlerDataDiaBox"}) {
        const Dialog_Template* t = Find_Dialog_Template(name);
        ASSERT_NE(t, nullptr) << name;
        for (int i = 0; i < t->count; ++i) {
            const Dialog_Control_Template& a = t->controls[i];
            EXPECT_GE(a.x, 0) << name << " control " << i;
            EXPECT_GE(a.y, 0) << name << " control " << i;
            EXPECT_LE(a.x + a.width, t->width) << name << " control " << i;
            EXPECT_LE(a.y + a.height, t->height) << name << " control " << i;
            for (int j = i + 1; j < t->count; ++j) {
                const Dialog_Control_Template& b = t->controls[j];
                const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y ||
                                   b.y + b.height <= a.y;
                EXPECT_TRUE(apart) << name << ": controls " << i << " and " << j << " overlap";
            }
        }
    }
}

TEST_F(Display_Export, EveryCommandRefusesBeforeAResultsFileIsRead)
{
    Window_Handle w = Open();
    ASSERT_NE(w, nullptr);
    const char* refusal = "You must first read a file\nwith the inversion results!";
    for (int id : {1040, 1048, 1041, 1043, 6140}) {
        Start_Box_Recording();
        Command(w, id);
        EXPECT_EQ(Display_State, id);
        EXPECT_EQ(Count_Boxes(refusal, "Message"), 1) << id;
    }
    // Voxler and VTK ask their options first: Cancel ends silently, OK
    // meets the refusal.
    for (int id : {6120, 1049}) {
        const char* dialog = id == 6120 ? "Voxler1DiaBox" : "VTKDiaBox";
        Start_Box_Recording();
        Press(dialog, {ID_CANCEL});
        Command(w, id);
        EXPECT_EQ(Count_Boxes(refusal), 0) << id;
        Press(dialog, {ID_OK});
        Command(w, id);
        EXPECT_EQ(Count_Boxes(refusal, "Message"), 1) << id;
    }
}

TEST_F(Display_Export, XYZCommandsNameChooseTheIterationAndWriteTheModel)
{
    Window_Handle w = Open_And_Read();
    ASSERT_NE(w, nullptr);
    const int last = Last_Iteration();
    ASSERT_GE(last, 2);
    const int64_t cells = Inversion_Model_2.nmodel_blocks;

    // model.txt becomes model.xyz; an iteration of 0 becomes 1.
    Iteration("0");
    Script_File_Dialog_Answers({folder + "model.txt"});
    Command(w, 1040);
    EXPECT_EQ(Display_State, 1040);
    EXPECT_EQ(Export_Settings.selected_iteration, 1);
    EXPECT_EQ(Last_File_Dialog().title, "Model values in XYZ format");
    EXPECT_EQ(Last_File_Dialog().filter_index, 6);
    EXPECT_EQ(Last_File_Dialog().initial_name, folder + "example.xyz");
    EXPECT_FALSE(std::filesystem::exists(folder + "model.txt"));
    const std::string first = File_Text_Of(folder + "model.xyz");
    ASSERT_FALSE(first.empty());

    // Above the count becomes the last; 1048 without topography.
    Iteration("99");
    Script_File_Dialog_Answers({folder + "last"});
    Command(w, 1048);
    EXPECT_EQ(Export_Settings.selected_iteration, last);
    const std::string text = File_Text_Of(folder + "last.xyz");
    const auto rows = Rows_After(text, "/       X            Y        Depth       Resistivity");
    ASSERT_EQ(static_cast<int64_t>(rows.size()), cells);
    // The two blocks of the example: a conductive and a resistive cell.
    double low = 1e30, high = 0;
    for (const auto& r : rows) {
        ASSERT_GE(r.size(), 4u);
        low = std::min(low, r[3]);
        high = std::max(high, r[3]);
    }
    EXPECT_LT(low, example::Background_Resistivity / 2);
    EXPECT_GT(high, example::Background_Resistivity * 2);
    EXPECT_NE(first, text);   // another iteration

    // A cancelled Save dialog writes nothing.
    Iteration("1");
    Script_File_Dialog_Answers({""});
    Command(w, 1040);
    EXPECT_FALSE(std::filesystem::exists(folder + "example.xyz"));
}

TEST_F(Display_Export, VoxlerAndVTKCorrectTheirChoicesAndTakeTheNameTheirWay)
{
    Window_Handle w = Open_And_Read();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(Survey_Data_2.ip_type, 0);
    ASSERT_EQ(Survey_Data_2.topo_type, 0);

    // I.P. left by the data export and topography asked on data without
    // either: resistivity, no topography; "model" gets ".dat".
    Export_Settings.value_kind = 2;
    Export_Settings.with_topography = 1;
    Export_Settings.log_values = 1;
    Press("Voxler1DiaBox", {6128, ID_OK});
    Iteration("99");
    Script_File_Dialog_Answers({folder + "model"});
    Start_Box_Recording();
    Command(w, 6120);
    EXPECT_EQ(Display_State, 6120);
    EXPECT_EQ(Export_Settings.value_kind, 0);
    EXPECT_EQ(Export_Settings.with_topography, 0);
    EXPECT_EQ(Export_Settings.export_format, 7);
    EXPECT_EQ(Last_File_Dialog().title, "Model values in Voxler format");
    EXPECT_EQ(Last_File_Dialog().filter_index, 0);
    EXPECT_EQ(Last_File_Dialog().initial_name, folder + "example_log10_res_voxler.dat");
    const std::string voxler = File_Text_Of(folder + "model.dat");
    ASSERT_FALSE(voxler.empty());
    EXPECT_EQ(voxler.rfind("\"X\",\"Y\",\"Z\",\"Log Resistivity\"", 0), 0u) << voxler.substr(0, 80);
    EXPECT_EQ(Count_Boxes(("Model values saved in file\n" + folder + "model.dat").c_str(), "Message"), 1);

    // A typed extension stays; conductivity.
    Press("Voxler1DiaBox", {6122, 6125, ID_OK});
    Iteration("1");
    Script_File_Dialog_Answers({folder + "model.csv"});
    Command(w, 6120);
    EXPECT_EQ(File_Text_Of(folder + "model.csv").rfind("\"X\",\"Y\",\"Z\",\"Conductivity\"", 0), 0u);

    // VTK with value_kind 2 on data without IP writes resistivity.
    Export_Settings.value_kind = 2;
    Press("VTKDiaBox", {ID_OK});
    Iteration("99");
    Script_File_Dialog_Answers({folder + "model"});
    Command(w, 1049);
    EXPECT_EQ(Display_State, 1049);
    EXPECT_EQ(Export_Settings.value_kind, 0);
    EXPECT_EQ(Export_Settings.export_format, 4);
    EXPECT_EQ(Last_File_Dialog().title, "Model values in VTK format");
    EXPECT_EQ(Last_File_Dialog().initial_name, folder + "example.vtk");
    // The VTK filter, not the data files' one.
    EXPECT_STREQ(File_Dialog_Filters[Last_File_Dialog().filter_index].pattern, "*.vtk");
    ASSERT_TRUE(std::filesystem::exists(folder + "model.vtk"));
    if (!Python_With_VTK().empty()) {
        VTK_Facts facts;
        ASSERT_TRUE(Read_With_VTK(folder + "model.vtk", &facts));
        EXPECT_EQ(facts.cells, Inversion_Model_2.nmodel_blocks);
        ASSERT_FALSE(facts.cell.empty());
        EXPECT_EQ(facts.cell[0].arrays.count("Resistivity"), 1u);
    }

    // Batch forms: no dialog, the results path with "_voxler.dat" and ".vtk".
    System_Info.Batch_XYZ_Active = 1;
    Export_Settings.save_global = 1;   // no global coordinates: cleared
    Export_Model_Voxler(&Display_State, &Survey_Data_2, &Inversion_Model_2, &Export_Settings, w);
    Export_Model_VTK(&Display_State, &Survey_Data_2, &Inversion_Model_2, &Export_Settings, w);
    System_Info.Batch_XYZ_Active = 0;
    EXPECT_EQ(Export_Settings.save_global, 0);
    EXPECT_TRUE(std::filesystem::exists(folder + "example_voxler.dat"));
    EXPECT_TRUE(std::filesystem::exists(folder + "example.vtk"));

    // I.P. chosen on I.P. data drops the logarithms before the name is
    // offered (the Save dialog is cancelled: nothing is written).
    Survey_Data_2.ip_type = 1;
    Export_Settings.value_kind = 2;
    Export_Settings.log_values = 1;
    Press("Voxler1DiaBox", {ID_OK});
    Iteration("1");
    Script_File_Dialog_Answers({""});
    Command(w, 6120);
    Survey_Data_2.ip_type = 0;
    EXPECT_EQ(Export_Settings.value_kind, 2);
    EXPECT_EQ(Export_Settings.log_values, 0);
    EXPECT_EQ(Last_File_Dialog().initial_name, folder + "example_res_voxler.dat");
}

TEST_F(Display_Export, CTechSlicerDicerAndDataVoxler)
{
    Window_Handle w = Open_And_Read();
    ASSERT_NE(w, nullptr);

    Script_File_Dialog_Answers({folder + "ctech.csv"});
    Command(w, 1041);
    EXPECT_EQ(Last_File_Dialog().title, "Model values in CSV format");
    EXPECT_EQ(Last_File_Dialog().filter_index, 12);
    EXPECT_FALSE(File_Text_Of(folder + "ctech.csv").empty());

    // The example is flat: the Slicer/Dicer export with topography refuses
    // after its dialog.
    Start_Box_Recording();
    Press("SDTDiaBox", {ID_OK});
    Command(w, 1043);
    EXPECT_EQ(Count_Boxes("The inversion file does not have topography!", "Message"), 1);

    // With topography (marked here; the grid carries no heights, so the
    // engine writes depths) the last iteration is written, whatever was
    // chosen, and stays chosen.
    Survey_Data_2.topo_type = 1;
    Export_Settings.selected_iteration = 1;
    Press("SDTDiaBox", {2200, 1205, ID_OK});
    Script_File_Dialog_Answers({folder + "topo.gm"});
    Command(w, 1043);
    Survey_Data_2.topo_type = 0;
    EXPECT_EQ(Last_File_Dialog().title, "Model values in Slicer_Dicer format");
    EXPECT_EQ(Last_File_Dialog().filter_index, 7);
    EXPECT_EQ(Export_Settings.selected_iteration, Last_Iteration());
    EXPECT_TRUE(std::filesystem::exists(folder + "topo.gm"));

    // The data export: I.P. refused on data without IP; the name offered
    // by kind.
    Export_Settings.log_values = 0;
    Press("VoxlerDataDiaBox", {6122, 6123, ID_OK});
    Script_File_Dialog_Answers({folder + "data"});
    Command(w, 6140);
    EXPECT_EQ(Export_Settings.value_kind, 1);
    EXPECT_EQ(Last_File_Dialog().title, "Data values in Voxler format");
    EXPECT_EQ(Last_File_Dialog().initial_name, folder + "example_voxler_app_cond.dat");
    const std::string data = File_Text_Of(folder + "data.dat");
    EXPECT_EQ(static_cast<int64_t>(std::count(data.begin(), data.end(), '\n')), Survey_Data_2.num_data + 1);
}

TEST_F(Display_Export, RockWorksAgreesWithTheXYZBlockTable)
{
    Window_Handle w = Open_And_Read();
    ASSERT_NE(w, nullptr);
    const int64_t cells = Inversion_Model_2.nmodel_blocks;

    // The XYZ block table of iteration 1, written by the export engine.
    Iteration("1");
    Script_File_Dialog_Answers({folder + "engine.xyz"});
    Command(w, 1048);
    const auto table = Rows_After(File_Text_Of(folder + "engine.xyz"), "/       X            Y        Depth       Resistivity");
    ASSERT_EQ(static_cast<int64_t>(table.size()), cells);

    // An iteration of 0 becomes 1; I.P. on data without IP becomes resistivity.
    Export_Settings.selected_iteration = 3;
    Script_Dialog("RWDiaBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 1217);
        Type_Dlg_Item_Text(d, 1219, "0");
        Press_Dlg_Button(d, ID_OK);
    });
    Script_File_Dialog_Answers({folder + "rock.txt"});
    Start_Box_Recording();
    Command(w, 1046);
    EXPECT_EQ(Display_State, 1046);
    EXPECT_EQ(Export_Settings.selected_iteration, 1);
    EXPECT_EQ(Export_Settings.model_kind, 0);
    EXPECT_EQ(Last_File_Dialog().title, "Model values in RockWorks XYZG format");
    EXPECT_EQ(Last_File_Dialog().filter_index, 6);
    EXPECT_EQ(Last_File_Dialog().initial_name, folder + "example.xyz");
    EXPECT_EQ(Count_Boxes("Model saved in Rockware XYZG format", "Message"), 1);
    const std::string text = File_Text_Of(folder + "rock.txt");   // the name as typed
    ASSERT_EQ(text.rfind(" X  Y  Z  Resistivity\n", 0), 0u);
    const auto rows = Rows_After(text, " X  Y  Z  Resistivity");
    ASSERT_EQ(static_cast<int64_t>(rows.size()), cells);
    const float* cz = Inversion_Model_2.block_corner_z;
    const double unit = Survey_Data_2.spxx;
    for (int64_t c = 0; c < cells; ++c) {
        ASSERT_EQ(rows[c].size(), 4u);
        double depth = 0;
        for (int k = 0; k < 8; ++k)
            depth += cz[8 * c + k];
        EXPECT_NEAR(rows[c][2], -depth / 8 * unit, 1e-3) << c;
        EXPECT_NEAR(rows[c][0], table[c][0], 2e-3) << c;
        EXPECT_NEAR(rows[c][1], table[c][1], 2e-3) << c;
        EXPECT_NEAR(-rows[c][2], std::fabs(table[c][2]), 2e-3) << c;   // depths, of either sign
        EXPECT_NEAR(rows[c][3], table[c][3], 1e-3 * table[c][3]) << c;
    }

    // Cancel restores the iteration and the quantity, and writes nothing.
    Script_Dialog("RWDiaBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 1216);
        Type_Dlg_Item_Text(d, 1219, "4");
        Press_Dlg_Button(d, ID_CANCEL);
    });
    Command(w, 1046);
    EXPECT_EQ(Export_Settings.selected_iteration, 1);
    EXPECT_EQ(Export_Settings.model_kind, 0);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::vector<double> Numbers(const std::string& line)
{
    std::istringstream in(line);
    std::vector<double> v;
    double x;
    while (in >> x)
        v.push_back(x);
    return v;
}

TEST_F(Display_Export, SlicerDicerLayoutsHoldTheModelCells)
{
    Window_Handle w = Open_And_Read();
    ASSERT_NE(w, nullptr);
    const int64_t cells = Inversion_Model_2.nmodel_blocks;
    const int nx = Survey_Data_2.ngridx - 1, ny = Survey_Data_2.ngridy - 1;
    const int layers = Inversion_Model_2.nlayers;
    ASSERT_EQ(cells, int64_t(nx) * ny * layers);
    ASSERT_LE(cells, 1000);

    Iteration("1");
    Script_File_Dialog_Answers({folder + "table.xyz"});
    Command(w, 1048);
    const auto table = Rows_After(File_Text_Of(folder + "table.xyz"), "/       X            Y        Depth       Resistivity");
    ASSERT_EQ(static_cast<int64_t>(table.size()), cells);

    // Layout A, text; an iteration of 0 becomes 1.
    auto choose = [](std::vector<int> buttons, const char* iteration) {
        const std::string typed = iteration;
        Script_Dialog("SDDiaBox", [=](Window_Handle d) {
            for (int b : buttons)
                Press_Dlg_Button(d, b);
            Type_Dlg_Item_Text(d, 1204, typed.c_str());
            Press_Dlg_Button(d, ID_OK);
        });
    };
    choose({1200, 1205, 1207, 1209, 1211}, "0");
    Script_File_Dialog_Answers({folder + "layers"});
    Start_Box_Recording();
    Command(w, 1042);
    EXPECT_EQ(Display_State, 1042);
    EXPECT_EQ(Export_Settings.selected_iteration, 1);
    EXPECT_EQ(Last_File_Dialog().title, "Model values in Slicer/Dicer generic text format");
    EXPECT_EQ(Last_File_Dialog().filter_index, 7);
    EXPECT_EQ(Last_File_Dialog().initial_name, folder + "example.gm");
    EXPECT_EQ(Count_Boxes("Model saved in Slicer/Dicer generic metadata format.", "Message"), 1);
    std::vector<std::string> a = Lines(File_Text_Of(folder + "layers.gm"));
    ASSERT_GT(a.size(), 21u);
    EXPECT_EQ(a[0], "\"generic metadata\"");
    EXPECT_EQ(a[1], "\" \"");
    EXPECT_EQ(a[2], "\"Resistivity\"");
    EXPECT_EQ(a[3], "\"text\"");
    EXPECT_EQ(a[6], "\"Z\" " + std::to_string(layers) + "  19 1");
    EXPECT_EQ(a[7], "\"Y\" " + std::to_string(ny) + "  0 0");
    EXPECT_EQ(a[8], "\"X\" " + std::to_string(nx) + "  0 0");
    // The boundaries are the model's: the surface, then the bottom of
    // every layer, in metres.
    const std::vector<double> boundaries = Numbers(a[12].substr(std::string("Z layer boundaries ").size()));
    ASSERT_EQ(boundaries.size(), size_t(layers) + 1);
    const double unit = Survey_Data_2.spxx;
    for (int k = 0; k <= layers; ++k)
        EXPECT_NEAR(boundaries[k], Inversion_Model_2.layer_depth[k] * unit, 1e-4 + 1e-6 * boundaries[k]) << k;
    EXPECT_EQ(boundaries[0], 0.0);
    EXPECT_EQ(a[13], "Relative scale factors");
    EXPECT_EQ(a.back(), "End Data");
    std::vector<double> values;
    for (size_t k = 20; k + 1 < a.size(); ++k)
        for (double v : Numbers(a[k]))
            values.push_back(v);
    ASSERT_EQ(static_cast<int64_t>(values.size()), cells);
    const std::vector<double> range = Numbers(a[4]);
    ASSERT_EQ(range.size(), 2u);
    for (int64_t c = 0; c < cells; ++c) {
        EXPECT_NEAR(values[c], table[c][3], 1e-3 * table[c][3]) << c;
        EXPECT_GE(values[c], range[0] - 1e-3);
        EXPECT_LE(values[c], range[1] + 1e-3);
    }

    // The same as binary floats: 4 bytes a value, equal to the text.
    choose({1212}, "1");
    Script_File_Dialog_Answers({folder + "binary.bin"});   // the metadata still ends in ".gm"
    Command(w, 1042);
    const std::vector<std::string> ab = Lines(File_Text_Of(folder + "binary.gm"));
    ASSERT_EQ(ab.size(), 21u);
    EXPECT_EQ(ab[1], "\"" + folder + "binary.bin\"");
    EXPECT_EQ(ab[3], "\"float\"");
    EXPECT_EQ(ab[6], "\"Z\" " + std::to_string(layers) + "  0  0");
    const std::string bytes = File_Text_Of(folder + "binary.bin");
    ASSERT_EQ(static_cast<int64_t>(bytes.size()), 4 * cells);
    for (int64_t c = 0; c < cells; ++c) {
        float v;
        std::memcpy(&v, bytes.data() + 4 * c, 4);
        EXPECT_NEAR(v, values[c], 1e-3 * values[c]) << c;
    }

    // Interpolated layers on the model's cells (B), then on a regular grid
    // (G) from actual layers with uniform spacing: slices are made on both.
    choose({1211, 1208, 1209}, "1");
    Script_File_Dialog_Answers({folder + "slices.gm"});
    Command(w, 1042);
    const std::vector<std::string> b = Lines(File_Text_Of(folder + "slices.gm"));
    ASSERT_GT(b.size(), 22u);
    const std::vector<double> nz_line = Numbers(b[6].substr(4));
    ASSERT_FALSE(nz_line.empty());
    const int64_t nz = static_cast<int64_t>(nz_line[0]);
    EXPECT_EQ(b[6], "\"Z\" " + std::to_string(nz) + "  21 1");
    EXPECT_EQ(static_cast<int64_t>(b.size()), 22 + nz * ny);
    EXPECT_EQ(b[20].rfind("Z Start 0.00  End ", 0), 0u);
    // Slices a quarter of the top layer apart (within 0.05 .. 0.125 unit
    // spacings) from the surface down to the bottom of the last layer, each
    // holding the model layer at its depth: the values of the layers file.
    const double top = Inversion_Model_2.layer_depth[1], deepest = Inversion_Model_2.layer_depth[layers];
    const double step = std::min(0.125, std::max(0.05, top / 4.0));
    const std::vector<double> depths = Numbers(b[13].substr(std::string("Z slice depths ").size()));
    ASSERT_EQ(static_cast<int64_t>(depths.size()), nz);
    EXPECT_NEAR(Numbers(b[12].substr(std::string("Z unit spacing ").size()))[0], step * unit, 1e-4);
    EXPECT_NEAR(static_cast<double>(nz), deepest / step, 0.5 + 1e-6);
    for (int64_t k = 0; k < nz; ++k) {
        ASSERT_NEAR(depths[k], k * step * unit, 1e-3) << k;
        int layer = 0;
        for (int j = 1; j < layers; ++j)
            if (depths[k] >= Inversion_Model_2.layer_depth[j] * unit - 1e-4)
                layer = j;
        for (int j = 0; j < ny; ++j) {
            const std::vector<double> row = Numbers(b[21 + k * ny + j]);
            ASSERT_EQ(static_cast<int>(row.size()), nx);
            for (int i = 0; i < nx; ++i) {
                const double v = values[(static_cast<int64_t>(layer) * ny + j) * nx + i];
                EXPECT_NEAR(row[i], v, 1e-3 * v) << "slice " << k << " cell " << i << " " << j;
            }
        }
    }

    choose({1207, 1210, 1212}, "1");
    Script_File_Dialog_Answers({folder + "grid.gm"});
    Command(w, 1042);
    const std::vector<std::string> g = Lines(File_Text_Of(folder + "grid.gm"));
    ASSERT_EQ(g.size(), 22u);
    const int64_t gnz = static_cast<int64_t>(Numbers(g[6].substr(4))[0]);
    const int64_t my = static_cast<int64_t>(Numbers(g[7].substr(4))[0]);
    const int64_t mx = static_cast<int64_t>(Numbers(g[8].substr(4))[0]);
    const double dz = Numbers(g[12].substr(std::string("Z unit spacing ").size()))[0];
    EXPECT_EQ(g[10], "X unit spacing " + g[12].substr(std::string("Z unit spacing ").size()));
    const std::string volume = File_Text_Of(folder + "grid.bin");
    ASSERT_EQ(static_cast<int64_t>(volume.size()), 4 * gnz * my * mx);
    ASSERT_GT(dz, 0);
    double low = 1e30, high = -1e30;
    for (int64_t k = 0; k < gnz * my * mx; ++k) {
        float v;
        std::memcpy(&v, volume.data() + 4 * k, 4);
        low = std::min(low, double(v));
        high = std::max(high, double(v));
    }
    EXPECT_GE(low, range[0] - 1e-3);   // no plane of zeros
    EXPECT_LE(high, range[1] + 1e-3);
    EXPECT_GT(high, low);

    // A volume beyond the memory is refused before anything is reserved or
    // written.
    float* bottom = &Inversion_Model_2.layer_depth[layers];
    const float kept = *bottom;
    *bottom = 1.0e8f;
    choose({}, "1");
    Script_File_Dialog_Answers({folder + "huge.gm"});
    Start_Box_Recording();
    Command(w, 1042);
    *bottom = kept;
    EXPECT_EQ(Count_Boxes("Insufficient memory space for this option\nNumber of array values needed is "), 1);
    EXPECT_FALSE(std::filesystem::exists(folder + "huge.gm"));
    EXPECT_FALSE(std::filesystem::exists(folder + "huge.bin"));

    // A trapezoidal grid is saved on a regular grid only: non-uniform
    // spacing is refused with nothing written.
    const uint32_t grid_type = Survey_Data_2.grid_type;
    Survey_Data_2.grid_type = 2;
    choose({1209}, "1");
    Script_File_Dialog_Answers({folder + "trapezoid.gm"});
    Command(w, 1042);
    Survey_Data_2.grid_type = grid_type;
    EXPECT_EQ(Count_Boxes("Please choose 'Use uniform spacing'."), 1);
    EXPECT_FALSE(std::filesystem::exists(folder + "trapezoid.gm"));
    Export_Settings.binary_values = 0;
    Export_Settings.uniform_spacing = 0;
}

// A Save name longer than the program keeps is told, not taken for a
// Cancel, and nothing is written; CTech given a ".gmf" name writes its table
// as ".csv" and its surfaces file beside it, each read back here.
TEST_F(Display_Export, LongSaveNameIsToldAndCTechFilesStayApart)
{
    Window_Handle w = Open_And_Read();
    ASSERT_NE(w, nullptr);
    const std::string long_name = folder + std::string(1100 - folder.size(), 'n') + ".xyz";
    Iteration("1");
    Script_File_Dialog_Answers({long_name});
    Start_Box_Recording();
    Command(w, 1048);
    EXPECT_EQ(Count_Boxes("The file name you chose has 1104 characters.\nFile names of up to 1023 characters can "
                          "be used.",
                          "Error Message"),
              1);
    EXPECT_EQ(Count_Boxes("Model values saved in file"), 0);

    Script_File_Dialog_Answers({folder + "ctech.gmf"});
    Start_Box_Recording();
    Command(w, 1041);
    const std::string saved = "Model parameters saved in CTECH csv format\nin the file " + folder + "ctech.csv";
    EXPECT_EQ(Count_Boxes(saved.c_str()), 1);
    const std::vector<std::string> table = Lines(File_Text_Of(folder + "ctech.csv"));
    const std::vector<std::string> surfaces = Lines(File_Text_Of(folder + "ctech.gmf"));
    ASSERT_GT(table.size(), 4u);
    EXPECT_NE(table[0].find("@@Resistivity"), std::string::npos);
    // The table's count line: every cell, and the top and bottom layers again.
    const int64_t cells = Inversion_Model_2.nmodel_blocks;
    const int64_t per_layer = int64_t(Survey_Data_2.ngridx - 1) * (Survey_Data_2.ngridy - 1);
    const std::vector<double> counts = Numbers(table[3]);
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(static_cast<int64_t>(counts[0]), cells + 2 * per_layer);
    ASSERT_GT(surfaces.size(), 8u);
    EXPECT_EQ(surfaces[0], "# gmf file for Ctech program.");
    EXPECT_NE(std::find(surfaces.begin(), surfaces.end(), "surface Bottom"), surfaces.end());
    EXPECT_EQ(surfaces[surfaces.size() - 2], "end");
}

// The forward model file of the command (5630), parsed: the class lines of
// every level and then the bottoms of the layers, the surface not among
// them and the last layer's bottom the model's.
TEST_F(Display_Export, ForwardModelFileEndsWithTheLayerBottoms)
{
    Window_Handle w = Open_And_Read();
    ASSERT_NE(w, nullptr);
    Script_File_Dialog_Answers({folder + "forward.mod"});
    Start_Box_Recording();
    Command(w, 5630);
    const std::vector<std::string> lines = Lines(File_Text_Of(folder + "forward.mod"));
    const int L = Inversion_Model_2.nlevels;
    const int nx = Survey_Data_2.ngridx - 1, ny = Survey_Data_2.ngridy - 1;
    ASSERT_GT(L, 1);
    // 8 header lines, L levels of 1 + 2 ny lines, "1", L depths, "0,0,0,0".
    ASSERT_EQ(static_cast<int>(lines.size()), 8 + L * (1 + 2 * ny) + 1 + L + 1);
    EXPECT_EQ(lines[5], std::to_string(L));
    for (int k = 0; k < L; ++k) {
        EXPECT_EQ(lines[8 + k * (1 + 2 * ny)], "Level " + std::to_string(k + 1));
        EXPECT_EQ(static_cast<int>(lines[9 + k * (1 + 2 * ny)].size()), 2 * nx);
    }
    const size_t at = 8 + L * (1 + 2 * ny);
    EXPECT_EQ(lines[at], "1");
    for (int k = 1; k <= L; ++k) {
        const double bottom = Inversion_Model_2.layer_depth[k] * Survey_Data_2.spxx;
        EXPECT_NEAR(std::stod(lines[at + k]), bottom, 1e-4 + 1e-6 * bottom) << k;
        EXPECT_GT(std::stod(lines[at + k]), 0.0) << k;
    }
    EXPECT_EQ(lines.back(), "0,0,0,0");
}

TEST_F(Display_Export, DialogsShowEveryControlInside)
{
    Window_Handle w = Open_And_Read();
    ASSERT_NE(w, nullptr);
    struct Dialog {
        const char* name;
        Window_Proc proc;
    } dialogs[] = {{"Voxler1DiaBox", Voxler1DiaProc}, {"VTKDiaBox", VTKDiaProc},   {"SDTDiaBox", SDTDiaProc},
                   {"SDDiaBox", SDDiaProc},           {"RWDiaBox", RWDiaProc},     {"ChooseIterDiaBox", ChooseIterDiaProc},
                   {"VoxlerDataDiaBox", VoxlerDataDiaProc}};
    const Export_Settings_Record kept = Export_Settings;
    for (const Dialog& dialog : dialogs) {
        const std::string name = dialog.name;
        int controls = 0, outside = 0;
        Script_Dialog(dialog.name, [&](Window_Handle d) {
            Draw_Rect client{};
            Get_Client_Rect(d, &client);
            controls = Dialog_Control_Count(d);
            for (int k = 0; k < controls; ++k) {
                Dialog_Control_View v;
                Dialog_Control_At(d, k, &v);
                if (v.x < 0 || v.y < 0 || v.x + v.width > client.right - client.left ||
                    v.y + v.height > client.bottom - client.top)
                    ++outside;
            }
            Press_Dlg_Button(d, ID_CANCEL);
        });
        Dialog_Box(dialog.name, w, dialog.proc);
        EXPECT_GT(controls, 0) << name;
        EXPECT_EQ(outside, 0) << name;
    }
    Export_Settings = kept;
}

TEST_F(Display_Export, DialogsBoundTheirNumbersAndRestoreOnCancel)
{
    Window_Handle w = Open_And_Read();
    ASSERT_NE(w, nullptr);
    const int last = Last_Iteration();
    Export_Settings_Record* es = &Export_Settings;
    int checked = -1;

    struct Points {
        const char* typed;
        int stored;
    } points[] = {{"1", 2}, {"0", 2}, {"text", 2}, {"25", 10}, {"7", 7}};
    for (const Points& p : points) {
        const std::string typed = p.typed;
        Script_Dialog("SDTDiaBox", [=](Window_Handle d) {
            Type_Dlg_Item_Text(d, 1145, typed.c_str());
            Press_Dlg_Button(d, ID_OK);
        });
        EXPECT_EQ(Dialog_Box("SDTDiaBox", w, SDTDiaProc), 1);
        EXPECT_EQ(es->points_per_spacing, p.stored) << p.typed;
    }
    // A stored 12 shows 10 and stays 10 on Cancel; the clicks are undone.
    es->points_per_spacing = 12;
    es->model_kind = 0;
    es->log_values = 0;
    std::string shown;
    Script_Dialog("SDTDiaBox", [&](Window_Handle d) {
        char text[32];
        Get_Dlg_Item_Text(d, 1145, text, sizeof text);
        shown = text;
        Press_Dlg_Button(d, 2201);
        Press_Dlg_Button(d, 1206);
        Type_Dlg_Item_Text(d, 1145, "4");
        Press_Dlg_Button(d, ID_CANCEL);
    });
    EXPECT_EQ(Dialog_Box("SDTDiaBox", w, SDTDiaProc), 0);
    EXPECT_EQ(shown, "10");
    EXPECT_EQ(es->points_per_spacing, 10);
    EXPECT_EQ(es->model_kind, 0);
    EXPECT_EQ(es->log_values, 0);

    // The iteration dialog: Cancel keeps the iteration and marks the result.
    es->selected_iteration = 2;
    Script_Dialog("ChooseIterDiaBox", [&](Window_Handle d) {
        char text[64];
        Get_Dlg_Item_Text(d, 730, text, sizeof text);
        shown = text;
        Type_Dlg_Item_Text(d, 731, "1");
        Press_Dlg_Button(d, ID_CANCEL);
    });
    Dialog_Box("ChooseIterDiaBox", w, ChooseIterDiaProc);
    EXPECT_EQ(shown, "The total number of iterations is " + std::to_string(last));
    EXPECT_EQ(es->selected_iteration, 2);
    EXPECT_EQ(Display_Window_Data.dialog_result, 2);

    // Voxler data: always opens on Resistivity; Cancel restores the log
    // choice and leaves resistivity.
    es->value_kind = 1;
    es->log_values = 0;
    int opened_on = -1;
    Script_Dialog("VoxlerDataDiaBox", [&](Window_Handle d) {
        opened_on = Is_Dlg_Button_Checked(d, 6121);
        Press_Dlg_Button(d, 6122);
        Press_Dlg_Button(d, 6126);
        Press_Dlg_Button(d, ID_CANCEL);
    });
    Dialog_Box("VoxlerDataDiaBox", w, VoxlerDataDiaProc);
    EXPECT_EQ(opened_on, 1);
    EXPECT_EQ(es->value_kind, 0);
    EXPECT_EQ(es->log_values, 0);

    // On data with IP the I.P. choice stays, whatever the last model export
    // left in ip_column.
    Survey_Data_2.ip_type = 1;
    es->ip_column = 1;
    Press("VoxlerDataDiaBox", {6123, ID_OK});
    Dialog_Box("VoxlerDataDiaBox", w, VoxlerDataDiaProc);
    Survey_Data_2.ip_type = 0;
    EXPECT_EQ(es->value_kind, 2);

    // A model of more than 1000 cells opens the Slicer/Dicer dialog on the
    // binary file; Cancel keeps that and writes nothing.
    const int64_t cells = Inversion_Model_2.nmodel_blocks;
    es->binary_values = 0;
    Inversion_Model_2.nmodel_blocks = 1001;
    checked = -1;
    Script_Dialog("SDDiaBox", [&](Window_Handle d) {
        checked = Is_Dlg_Button_Checked(d, 1212);
        Press_Dlg_Button(d, ID_CANCEL);
    });
    Command(w, 1042);
    Inversion_Model_2.nmodel_blocks = cells;
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(es->binary_values, 1);
    es->binary_values = 0;

    // Voxler model dialog after an I.P. choice: no quantity selected.
    es->value_kind = 2;
    checked = -1;
    Script_Dialog("Voxler1DiaBox", [&](Window_Handle d) {
        checked = Is_Dlg_Button_Checked(d, 6121) + Is_Dlg_Button_Checked(d, 6122);
        Press_Dlg_Button(d, ID_OK);
    });
    EXPECT_EQ(Dialog_Box("Voxler1DiaBox", w, Voxler1DiaProc), 1);
    EXPECT_EQ(checked, 0);
    EXPECT_EQ(es->value_kind, 2);
}

// The RockWorks and Slicer/Dicer menu commands write their own files: a
// named pipe or a device typed as the name is left as it was, and with the
// disk full (a file size limit of 64 bytes) an earlier file keeps its bytes
// and no temporary file is left in the folder.
TEST_F(Display_Export, RockWorksAndSlicerDicerNeverDestroyAFile)
{
    Window_Handle w = Open_And_Read();
    ASSERT_NE(w, nullptr);
    const std::string dir = folder + "safety/";
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    ASSERT_EQ(mkfifo((dir + "pipe.xyz").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((dir + "pipe.gm").c_str(), 0644), 0);
    const std::string old_text = "an earlier file\n";
    for (const char* name : {"kept.xyz", "kept.gm", "kept.bin"})
        std::ofstream(dir + name) << old_text;
    auto rockworks = [&](const std::string& name) {
        Script_Dialog("RWDiaBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
        Script_File_Dialog_Answers({name});
        Start_Box_Recording();
        Command(w, 1046);
        return Count_Boxes("Model saved in Rockware XYZG format");
    };
    auto slicer = [&](const std::string& name, bool binary) {
        Script_Dialog("SDDiaBox", [=](Window_Handle d) {
            Press_Dlg_Button(d, binary ? 1212 : 1211);
            Type_Dlg_Item_Text(d, 1204, "1");
            Press_Dlg_Button(d, ID_OK);
        });
        Script_File_Dialog_Answers({name});
        Start_Box_Recording();
        Command(w, 1042);
        return Count_Boxes("Slicer/Dicer");
    };
    struct stat null_before;
    ASSERT_EQ(stat("/dev/null", &null_before), 0);
    EXPECT_EQ(rockworks(dir + "pipe.xyz"), 0);
    EXPECT_EQ(rockworks("/dev/null"), 0);
    EXPECT_EQ(slicer(dir + "pipe.gm", false), 0);
    struct stat st;
    ASSERT_EQ(lstat((dir + "pipe.xyz").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat((dir + "pipe.gm").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, null_before.st_rdev);

    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &before), 0);
    struct rlimit old_limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit tiny = old_limit;
    tiny.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const int rock_saved = rockworks(dir + "kept.xyz");
    const int text_saved = slicer(dir + "kept.gm", false);
    const int binary_saved = slicer(dir + "kept.gm", true);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
    sigaction(SIGXFSZ, &before, nullptr);
    EXPECT_EQ(rock_saved + text_saved + binary_saved, 0);
    for (const char* name : {"kept.xyz", "kept.gm", "kept.bin"})
        EXPECT_EQ(File_Text_Of(dir + name), old_text) << name;
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"pipe.xyz", "pipe.gm", "kept.xyz", "kept.gm", "kept.bin"}));

    // With room on the disk the same names take the new files whole.
    EXPECT_EQ(rockworks(dir + "kept.xyz"), 1);
    const std::string rock = File_Text_Of(dir + "kept.xyz");
    EXPECT_EQ(rock.rfind(" X  Y  Z  Resistivity\n", 0), 0u);
    EXPECT_EQ(static_cast<int64_t>(Rows_After(rock, " X  Y  Z  Resistivity").size()), Inversion_Model_2.nmodel_blocks);
    EXPECT_GE(slicer(dir + "kept.gm", false), 1);
    const std::string gm = File_Text_Of(dir + "kept.gm");
    ASSERT_GT(gm.size(), 9u);
    EXPECT_EQ(gm.substr(gm.size() - 9), "End Data\n");
}

}  // namespace

// The Display Window's picture through an export, a settings dialog and a
// saved screen: each box is answered by a stand-in for the window system
// that takes a picture of the window as it was under the box. The window
// and the back buffer keep the model drawn before, the saved PNG (read
// back with Qt's decoder) is that picture, and a blank back buffer is
// refused rather than saved.
namespace {

std::vector<Draw_Context*> under_boxes;
std::vector<std::string> box_texts;

Draw_Context* Picture_Of(const Draw_Context* dc)
{
    Draw_Context* copy = Create_Image_Context(Image_Width(dc), Image_Height(dc));
    if (copy)
        Bit_Blt(copy, 0, 0, Image_Width(dc), Image_Height(dc), dc, 0, 0);
    return copy;
}

int Picture_Then_Answer(const char* text, const char* title, int style)
{
    (void)title;
    under_boxes.push_back(Picture_Of(Get_Window_DC(Display_Window_Handle())));
    box_texts.emplace_back(text ? text : "");
    return Default_Box_Answer(style);
}
void No_Beep() {}
const Reporter_Backend picture_taker = {Picture_Then_Answer, No_Beep};

// Pixels of a (in its top-left width x height) that differ from b.
int64_t Differing(const Draw_Context* a, const Draw_Context* b, int width, int height)
{
    int64_t n = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            n += Get_Pixel(a, x, y) != Get_Pixel(b, x, y);
    return n;
}

}  // namespace

TEST_F(Display_Export, PictureStaysThroughExportDialogAndSavedScreen)
{
    Window_Handle w = Open_And_Read();
    ASSERT_NE(w, nullptr);
    Show_Model(w, 734, 736);
    Draw_Context* model = Picture_Of(Get_Window_DC(w));
    ASSERT_NE(model, nullptr);
    const int W = Image_Width(model), H = Image_Height(model);
    ASSERT_FALSE(Image_Is_Uniform(model));
    Set_Reporter_Backend(&picture_taker);
    auto expect_model_shown = [&](const char* after) {
        Drain();
        EXPECT_EQ(Differing(Get_Window_DC(w), model, W, H), 0) << "window after " << after;
        EXPECT_EQ(Differing(System_Info.Screen_DC, model, W, H), 0) << "back buffer after " << after;
        for (const Draw_Context* under : under_boxes)
            EXPECT_EQ(Differing(under, model, W, H), 0) << "under a box of " << after;
        for (Draw_Context* under : under_boxes)
            Delete_Image_Context(under);
        under_boxes.clear();
    };

    // An export: its options, its file, its closing box.
    Press("VTKDiaBox", {ID_OK});
    Iteration("99");
    Script_File_Dialog_Answers({folder + "picture_model"});
    box_texts.clear();
    Command(w, 1049);
    EXPECT_FALSE(box_texts.empty());
    expect_model_shown("the VTK export");

    // A settings dialog, answered OK and Cancel.
    Press("TypeBitmapFormatDiaBox", {ID_CANCEL});
    Command(w, 5600);
    expect_model_shown("the bitmap format dialog (Cancel)");
    Press("TypeBitmapFormatDiaBox", {ID_OK});
    Command(w, 5600);
    expect_model_shown("the bitmap format dialog (OK)");

    // Save screen as PNG: the file holds the model's picture.
    System_Info.Graphics_File_Type = 2;
    const std::string shot = folder + "picture_shot.png";
    Script_File_Dialog_Answers({shot});
    box_texts.clear();
    Command(w, 1140);
    ASSERT_EQ(box_texts.size(), 1u);
    EXPECT_NE(box_texts[0].find("Screen image save in file"), std::string::npos);
    expect_model_shown("Save screen");
    QImage saved(QString::fromStdString(shot));
    ASSERT_FALSE(saved.isNull());
    int64_t differing = 0, drawn = 0;
    for (int y = 0; y < std::min(H, saved.height()); ++y)
        for (int x = 0; x < std::min(W, saved.width()); ++x) {
            const QRgb p = saved.pixel(x, y);
            const Colour c = Get_Pixel(model, x, y);
            differing += qRed(p) != Red_Of(c) || qGreen(p) != Green_Of(c) || qBlue(p) != Blue_Of(c);
            drawn += (p & 0xFFFFFF) != 0xFFFFFF;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(drawn, 1000);   // not a uniform picture

    // A blank back buffer is no picture: refused, nothing written, no success.
    Fill_Image(System_Info.Screen_DC, Rgb(255, 255, 255));
    const std::string blank = folder + "picture_blank.png";
    Script_File_Dialog_Answers({blank});
    box_texts.clear();
    Command(w, 1140);
    ASSERT_EQ(box_texts.size(), 1u);
    EXPECT_NE(box_texts[0].find("blank"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(blank));
    Script_File_Dialog_Answers({});

    Set_Reporter_Backend(nullptr);
    for (Draw_Context* under : under_boxes)
        Delete_Image_Context(under);
    under_boxes.clear();
    Delete_Image_Context(model);
}
