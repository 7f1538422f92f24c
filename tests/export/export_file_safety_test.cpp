// Every export writes beside its name and puts the file in place only when it
// is complete: over an existing file, into a read-only folder, onto a named
// pipe or a device, through a link, with the disk full.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "export_fixture.h"
#include "results/plot_positions.h"
#include "vtk_reader.h"

namespace {

const std::string Old_Text = "an earlier file the user keeps\n";

void Write_Text(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
    ASSERT_EQ(std::fclose(f), 0);
}

std::set<std::string> Names_In(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// The formats written by the engine, with the title of their success box.
struct Format_Case {
    int format;
    const char* name;
    const char* success_title;
};
const Format_Case Formats[] = {{EXPORT_FORMAT_XYZ, "m.xyz", "XYZ output file"},
                               {EXPORT_FORMAT_VTK, "m.vtk", "VTK output file"},
                               {EXPORT_FORMAT_INTERNAL_TEXT, "m.txt", "Internal text file"},
                               {EXPORT_FORMAT_INTERNAL_BINARY, "m.bin3", "Internal binary file"},
                               {EXPORT_FORMAT_CTECH, "m.csv", "CSV output file"},
                               {EXPORT_FORMAT_VOXLER, "m.dat", nullptr}};   // the command tells

class Export_Safety_Test : public Export_Test {
protected:
    // Two cells of 1 x 1 x 1 units side by side in x, values 5 and 6 ohm.m.
    Model_Export_Call Two_Cells(int format, const std::string& path)
    {
        return Synthetic_Call(format, path, {2, 1, {0.0f, 1.0f}, 1.0f, 0.0, 0.0}, {5, 6});
    }
    // The export folder: the fixture's folder with the buffer files of the
    // synthetic call kept out of the listing.
    std::string Out(const std::string& name) { return Path("out") + "/" + name; }
    void SetUp() override
    {
        Export_Test::SetUp();
        ASSERT_EQ(mkdir(Path("out").c_str(), 0755), 0);
    }
};

// The XYZ block rows of the two-cell model: centres (0.5, 0.5, 0.5) and
// (1.5, 0.5, 0.5), values 5 and 6, read by a parser of this test.
void Expect_Two_Cell_XYZ(const std::string& text)
{
    std::vector<std::vector<double>> rows;
    for (const std::string& line : Lines_Of(text)) {
        if (line.empty() || line[0] == '/')
            continue;
        const std::vector<double> v = Numbers_Of(line);
        if (v.size() >= 4)
            rows.push_back(v);
    }
    ASSERT_GE(rows.size(), 2u) << text;
    bool five = false, six = false;
    for (const auto& v : rows) {
        five = five || (std::fabs(v[0] - 0.5) < 1e-4 && std::fabs(v[1] - 0.5) < 1e-4 && std::fabs(v[3] - 5) < 1e-3);
        six = six || (std::fabs(v[0] - 1.5) < 1e-4 && std::fabs(v[1] - 0.5) < 1e-4 && std::fabs(v[3] - 6) < 1e-3);
    }
    EXPECT_TRUE(five && six) << text;
}

// The VTK file of the two-cell model read by VTK's own reader: two
// hexahedra of volume 1 with the values 5 and 6.
void Expect_Two_Cell_VTK(const std::string& path)
{
    VTK_Facts v;
    ASSERT_TRUE(Read_With_VTK(path, &v)) << path;
    ASSERT_EQ(v.cells, 2);
    for (const VTK_Cell& c : v.cell) {
        EXPECT_NEAR(c.volume, 1.0, 1e-9);
        ASSERT_FALSE(c.arrays.empty());
        const double value = c.arrays.begin()->second;
        EXPECT_NEAR(value, c.centre[0] < 1 ? 5.0 : 6.0, 1e-4);
    }
}

// The files beside the target once the export is over: no temporary file is
// left behind, whatever the outcome.
void Expect_No_Leftovers(const std::string& folder, const std::set<std::string>& allowed)
{
    for (const std::string& name : Names_In(folder))
        EXPECT_TRUE(allowed.count(name)) << "left in the folder: " << name;
}

TEST_F(Export_Safety_Test, OverAnExistingFileTheNewFileIsCompleteAndKeepsItsPermissions)
{
    for (const Format_Case& f : Formats) {
        const std::string target = Out(f.name);
        Write_Text(target, Old_Text);
        ASSERT_EQ(chmod(target.c_str(), 0640), 0);
        Start_Box_Recording();
        Script_Box_Answers({ANSWER_NO, ANSWER_NO, ANSWER_NO});
        Model_Export_Call call = Two_Cells(f.format, target);
        EXPECT_EQ(modelxyzc(&call), 1) << f.name;
        if (f.success_title)
            EXPECT_EQ(Boxes_Titled(f.success_title), 1) << f.name;
        const std::string text = File_Text(target);
        EXPECT_EQ(text.find(Old_Text), std::string::npos) << f.name;
        EXPECT_FALSE(text.empty()) << f.name;
        struct stat st;
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << f.name;
        if (f.format == EXPORT_FORMAT_XYZ)
            Expect_Two_Cell_XYZ(text);
        if (f.format == EXPORT_FORMAT_INTERNAL_TEXT)
            EXPECT_NE(text.find("End of file"), std::string::npos);
        for (const std::string& name : Names_In(Path("out")))
            EXPECT_EQ(name.find("part"), std::string::npos) << name;
    }
    if (!Python_With_VTK().empty())
        Expect_Two_Cell_VTK(Out("m.vtk"));
}

// The disk fills (a file size limit stands in for it: every write past 64
// bytes fails): the earlier file stays byte for byte, the failure is told,
// and no temporary file is left.
TEST_F(Export_Safety_Test, FullDiskLeavesTheEarlierFileAsItWas)
{
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &before), 0);
    for (const Format_Case& f : Formats) {
        const std::string target = Out(f.name);
        Write_Text(target, Old_Text);
        Start_Box_Recording();
        Script_Box_Answers({ANSWER_NO, ANSWER_NO, ANSWER_NO});
        Model_Export_Call call = Two_Cells(f.format, target);
        struct rlimit old_limit {}, tiny {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        tiny = old_limit;
        tiny.rlim_cur = 64;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
        const int result = modelxyzc(&call);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
        EXPECT_EQ(result, 0) << f.name;
        if (f.success_title)
            EXPECT_EQ(Boxes_Titled(f.success_title), 0) << f.name;
        bool told = false;
        for (const Recorded_Box& b : Recorded_Boxes())
            told = told || b.text.find("could not be written") != std::string::npos ||
                   b.text.find("Error in writing") != std::string::npos;
        EXPECT_TRUE(told) << f.name;
        EXPECT_EQ(File_Text(target), Old_Text) << f.name;
        std::set<std::string> allowed;
        for (const Format_Case& g : Formats)
            allowed.insert(g.name);
        Expect_No_Leftovers(Path("out"), allowed);
    }
    sigaction(SIGXFSZ, &before, nullptr);
}

// A named pipe or a device typed as the name is refused and left as it was:
// no rename puts a file in its place, and nothing waits on the pipe.
TEST_F(Export_Safety_Test, NamedPipeAndDeviceAreLeftAsTheyWere)
{
    ASSERT_EQ(mkfifo(Out("pipe").c_str(), 0644), 0);
    struct stat null_before;
    ASSERT_EQ(stat("/dev/null", &null_before), 0);
    for (const Format_Case& f : Formats) {
        for (const std::string& target : {Out("pipe"), std::string("/dev/null")}) {
            Start_Box_Recording();
            Script_Box_Answers({ANSWER_NO, ANSWER_NO});
            Model_Export_Call call = Two_Cells(f.format, target);
            EXPECT_EQ(modelxyzc(&call), 0) << f.name << " " << target;
            if (f.success_title)
                EXPECT_EQ(Boxes_Titled(f.success_title), 0) << f.name;
            bool told = false;
            for (const Recorded_Box& b : Recorded_Boxes())
                told = told || b.text.find("It is not a regular file") != std::string::npos;
            EXPECT_TRUE(told) << f.name << " " << target;
        }
        struct stat st;
        ASSERT_EQ(lstat(Out("pipe").c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << f.name;
        ASSERT_EQ(lstat("/dev/null", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        EXPECT_EQ(st.st_rdev, null_before.st_rdev);
        EXPECT_EQ(st.st_ino, null_before.st_ino);
        Expect_No_Leftovers(Path("out"), {"pipe"});
    }
}

// A symbolic link to a file keeps its link; the file it names gets the new
// model.
TEST_F(Export_Safety_Test, LinkToAFileKeepsItsLink)
{
    Write_Text(Out("real.xyz"), Old_Text);
    ASSERT_EQ(symlink("real.xyz", Out("link.xyz").c_str()), 0);
    Start_Box_Recording();
    Script_Box_Answers({ANSWER_NO});
    Model_Export_Call call = Two_Cells(EXPORT_FORMAT_XYZ, Out("link.xyz"));
    EXPECT_EQ(modelxyzc(&call), 1);
    struct stat st;
    ASSERT_EQ(lstat(Out("link.xyz").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    Expect_Two_Cell_XYZ(File_Text(Out("real.xyz")));
    Expect_No_Leftovers(Path("out"), {"real.xyz", "link.xyz"});
}

// A read-only folder: the export fails and leaves the folder as it was. Run
// by an unprivileged child when the test runs as root (root writes
// anywhere).
TEST_F(Export_Safety_Test, ReadOnlyFolderIsLeftAsItWas)
{
    const std::string target = Out("m.xyz");
    Write_Text(target, Old_Text);
    ASSERT_EQ(chmod(target.c_str(), 0666), 0);
    ASSERT_EQ(chmod(Path("out").c_str(), 0555), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    Start_Box_Recording();
    Script_Box_Answers({ANSWER_NO});
    Model_Export_Call call = Two_Cells(EXPORT_FORMAT_XYZ, target);
    int result = -1;
    if (geteuid() == 0) {
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(99);
            _exit(modelxyzc(&call));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        result = WEXITSTATUS(status);
        ASSERT_NE(result, 99) << "could not become an unprivileged user";
    } else {
        result = modelxyzc(&call);
    }
    chmod(Path("out").c_str(), 0755);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(File_Text(target), Old_Text);
    Expect_No_Leftovers(Path("out"), {"m.xyz"});
}

// The display buffer files (rt2file_x.bin, rm2file_x.bin) written by the
// results read and the direction files (sortfile_x.bin, sortfile_y.bin) of
// the pseudosection positions: a link planted at any of their names is
// replaced by the run's own file; what it named keeps its bytes.
TEST_F(Export_Safety_Test, BufferFilesAreNeverWrittenThroughLinks)
{
    const std::string victim = Path("victim.txt");
    Write_Text(victim, Old_Text);
    const std::string sort_x = Path("sortfile_x.bin"), sort_y = Path("sortfile_y.bin");
    for (const std::string& name : {std::string(si.Rt2file_X_Path), std::string(si.Rm2file_X_Path), sort_x, sort_y}) {
        std::remove(name.c_str());
        ASSERT_EQ(symlink(victim.c_str(), name.c_str()), 0) << name;
    }
    Make_Results(Results_Fixture("normal_wenner.dat"), {0.0f, 0.5f, 1.1f}, 1,
                 [](int64_t c, int64_t) { return 20.0f + static_cast<float>(c); });
    Plot_Line_Tables tables;
    EXPECT_EQ(Compute_Data_Plot_Positions(show_survey.get(), Results_Display(show_model.get()), &tables,
                                          sort_x.c_str(), sort_y.c_str()),
              0);
    for (const std::string& name : {std::string(si.Rt2file_X_Path), std::string(si.Rm2file_X_Path), sort_x, sort_y}) {
        struct stat st;
        ASSERT_EQ(lstat(name.c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    }
    EXPECT_EQ(File_Text(victim), Old_Text);
    // The model file holds the model written (one iteration, first in the
    // file): cell c is 20 + c ohm.m.
    const int64_t cells = show_model->nmodel_blocks;
    std::vector<float> last(static_cast<size_t>(cells));
    FILE* f = std::fopen(si.Rt2file_X_Path, "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fread(last.data(), sizeof(float), last.size(), f), last.size());
    std::fclose(f);
    for (int64_t c = 0; c < cells; ++c)
        EXPECT_FLOAT_EQ(last[static_cast<size_t>(c)], 20.0f + static_cast<float>(c)) << c;
}

// An export named as the results file shown (or a link to it) is refused
// before anything is written: the results file keeps its bytes.
TEST_F(Export_Safety_Test, ExportNamedAsTheResultsFileShownIsRefused)
{
    Make_Results(Results_Fixture("normal_wenner.dat"), {0.0f, 0.5f, 1.1f}, 1,
                 [](int64_t c, int64_t) { return 20.0f + static_cast<float>(c); });
    std::snprintf(show_survey->data_file_name, sizeof show_survey->data_file_name, "%s", results_path.c_str());
    const std::string before = File_Text(results_path);
    ASSERT_EQ(symlink(results_path.c_str(), Out("alias.xyz").c_str()), 0);
    for (const Format_Case& f : Formats) {
        for (const std::string& name : {results_path, Out("alias.xyz")}) {
            Start_Box_Recording();
            Script_Box_Answers({ANSWER_NO, ANSWER_NO});
            Model_Export_Call call = Display_Call(f.format, name);
            EXPECT_EQ(modelxyzc(&call), 0) << f.name << " " << name;
            bool told = false;
            for (const Recorded_Box& b : Recorded_Boxes())
                told = told || b.text.find("is a file this export reads") != std::string::npos;
            EXPECT_TRUE(told) << f.name << " " << name;
            EXPECT_EQ(File_Text(results_path), before) << f.name;
        }
    }
    Expect_No_Leftovers(Path("out"), {"alias.xyz"});
}

// A CTech model named "*.gmf", or one whose ".gmf" name is a link to it,
// would be written over by its own surfaces file: refused, nothing written.
TEST_F(Export_Safety_Test, CTechModelNamedAsItsSurfacesFileIsRefused)
{
    Write_Text(Out("kept.gmf"), Old_Text);
    Write_Text(Out("m.csv"), Old_Text);
    ASSERT_EQ(symlink("m.csv", Out("m.gmf").c_str()), 0);
    for (const std::string& name : {Out("model.gmf"), Out("kept.gmf"), Out("m.csv")}) {
        Start_Box_Recording();
        Model_Export_Call call = Two_Cells(EXPORT_FORMAT_CTECH, name);
        EXPECT_EQ(modelxyzc(&call), 0) << name;
        bool told = false;
        for (const Recorded_Box& b : Recorded_Boxes())
            told = told || b.text.find("The CTech surfaces file would replace the table") == 0;
        EXPECT_TRUE(told) << name;
        EXPECT_EQ(Boxes_Titled("CSV output file"), 0) << name;
    }
    EXPECT_EQ(File_Text(Out("kept.gmf")), Old_Text);
    EXPECT_EQ(File_Text(Out("m.csv")), Old_Text);
    Expect_No_Leftovers(Path("out"), {"kept.gmf", "m.csv", "m.gmf"});
}

}  // namespace
