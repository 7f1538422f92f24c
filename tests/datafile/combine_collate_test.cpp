// Combining and collating data files on small hand-made sets: the grid and
// the data of the combined set, the series of the collated set, and every
// refusal (nothing written).
#include <cmath>
#include <cstdio>

#include "datafile/collate_files.h"
#include "datafile/combine_files.h"
#include "read_fixture.h"

namespace {

bool Exists(const std::string& path)
{
    std::ifstream in(path);
    return in.good();
}

class Combine_Test : public Data_File_Test {
protected:
    void SetUp() override
    {
        Data_File_Test::SetUp();
        Combine_Wait_Ms = 0;
        out_path = ::testing::TempDir() + "combined_out.dat";
        list_path = ::testing::TempDir() + "combine_list.txt";
        std::remove(out_path.c_str());
    }
    void Write_List(const std::string& text) { Write_Text(list_path, text); }
    int Read_Output()
    {
        Start_Box_Recording();
        return Read_File(out_path, 1);
    }
    std::vector<std::string> Box_Titles()
    {
        std::vector<std::string> t;
        for (const auto& b : Recorded_Boxes())
            if (b.title != "Temporary Message")
                t.push_back(b.title + ": " + b.text);
        return t;
    }
    std::string out_path, list_path;
};

std::string Combine_List(int type, const std::vector<std::pair<std::string, std::string>>& files,
                         const std::string& output, int count = -1)
{
    std::string t = "Combine list\nNumber of files\n" + std::to_string(count < 0 ? files.size() : count) +
                    "\nType of coordinates\n" + std::to_string(type) + "\n";
    int k = 1;
    for (const auto& f : files) {
        t += "File " + std::string(1, static_cast<char>('A' + k - 1)) + "\n" + Fixture_Path(f.first) + "\n";
        if (type == 0)
            t += "Shifts in x y z\n" + f.second + "\n";
        ++k;
    }
    return t + "Output file\n" + output + "\n";
}

std::string Collate_List(const std::vector<std::pair<std::string, std::string>>& files, const std::string& output,
                         int count = -1)
{
    std::string t = "Collate list\nTime unit\nhours\nNumber of files\n" +
                    std::to_string(count < 0 ? files.size() : count) + "\n";
    for (const auto& f : files)
        t += "File\n" + Fixture_Path(f.first) + "\nTime\n" + f.second + "\n";
    return t + "Output file\n" + output + "\n";
}

}  // namespace

// Two copies of one 12 x 3 set, the second shifted 20 m in x: a nonuniform
// grid through the distinct electrode x positions (0..11 and 20..31), unit
// spacing 1, and both data counts.
TEST_F(Combine_Test, ShiftedFilesOnOneNonuniformGrid)
{
    Write_List(Combine_List(0, {{"writer_collate_t1.dat", "0 0 0"}, {"writer_collate_t2.dat", "20 0 0"}},
                            out_path));
    Start_Box_Recording();
    ASSERT_EQ(Combine_Listed_Files(&si, survey.get(), model.get(), nullptr, list_path.c_str()), 0);
    EXPECT_EQ(survey->combine_mode, 0);
    EXPECT_EQ(survey->data_loaded, 0);
    auto boxes = Box_Titles();
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().find("Total number of data points is 90.\nNumber of electrodes is 72."),
              std::string::npos)
        << boxes.back();

    ASSERT_EQ(Read_Output(), 1);
    const Survey_Data& s = *survey;
    EXPECT_EQ(s.num_data, 90);
    EXPECT_EQ(s.ngridx, 24);
    EXPECT_EQ(s.ngridy, 3);
    EXPECT_NEAR(s.spxx, 1.0, 1e-9);
    EXPECT_NEAR(s.xgrid[12] * s.spxx + s.xmin, 20.0, 1e-6);
    // The values of the second file follow those of the first; a datum of
    // the second file lies 20 m further.
    double lo = 1e9, hi = -1e9, far = -1e9;
    for (int i = 0; i < s.num_data; ++i) {
        lo = std::min(lo, static_cast<double>(s.app_res[i]));
        hi = std::max(hi, static_cast<double>(s.app_res[i]));
        for (double x : {s.c1_x[i], s.c2_x[i], s.p1_x[i], s.p2_x[i]})
            far = std::max(far, x * s.spxx + s.xmin);
    }
    EXPECT_FLOAT_EQ(lo, 50.0f);
    EXPECT_FLOAT_EQ(hi, 104.0f);
    EXPECT_NEAR(far, 31.0, 1e-6);
}

// Positions closer than 1e-5 m fall on one grid line: a shift of 5e-6 m
// leaves the grid as it was.
TEST_F(Combine_Test, PositionsWithinTenMicronsShareALine)
{
    Write_List(Combine_List(0, {{"writer_collate_t1.dat", "0 0 0"}, {"writer_collate_t2.dat", "0.000005 0 0"}},
                            out_path));
    ASSERT_EQ(Combine_Listed_Files(&si, survey.get(), model.get(), nullptr, list_path.c_str()), 0);
    EXPECT_EQ(survey->ngridx, 12);
}

// Refusals: more than 20 files; a trapezoidal file; a combined set larger
// than the record holds. Nothing is written.
TEST_F(Combine_Test, RefusalsWriteNothing)
{
    Write_List(Combine_List(0, {{"writer_collate_t1.dat", "0 0 0"}}, out_path, 21));
    Start_Box_Recording();
    EXPECT_EQ(Combine_Listed_Files(&si, survey.get(), model.get(), nullptr, list_path.c_str()), 1);
    ASSERT_EQ(Box_Titles().size(), 1u);
    EXPECT_EQ(Box_Titles()[0], "Message: Number of files listed is 21.\nMaximum number of files allowed is 20.");
    EXPECT_FALSE(Exists(out_path));

    Write_List(Combine_List(0, {{"writer_collate_t1.dat", "0 0 0"}, {"trapezoidal_polepole_index.dat", "0 0 0"}},
                            out_path));
    Start_Box_Recording();
    EXPECT_EQ(Combine_Listed_Files(&si, survey.get(), model.get(), nullptr, list_path.c_str()), 1);
    ASSERT_FALSE(Box_Titles().empty());
    EXPECT_NE(Box_Titles().back().find("Trapezoidal grid data is not supported."), std::string::npos);
    EXPECT_FALSE(Exists(out_path));

    // Three files of 45 data exceed a record of 100 data points.
    survey->capacity_limit.data_points = 100;
    Write_List(Combine_List(0,
                            {{"writer_collate_t1.dat", "0 0 0"},
                             {"writer_collate_t2.dat", "20 0 0"},
                             {"writer_collate_t3.dat", "40 0 0"}},
                            out_path));
    Start_Box_Recording();
    EXPECT_EQ(Combine_Listed_Files(&si, survey.get(), model.get(), nullptr, list_path.c_str()), 1);
    ASSERT_FALSE(Box_Titles().empty());
    EXPECT_NE(Box_Titles().back().find("135 data points"), std::string::npos) << Box_Titles().back();
    EXPECT_FALSE(Exists(out_path));
}

// Point electrodes make the combined grid regular from the smallest to the
// largest position: a shift far away gives more lines than a grid holds,
// which is refused (the line count must not overflow on the way).
TEST_F(Combine_Test, FarShiftWithPointElectrodesIsRefused)
{
    Write_List(Combine_List(0, {{"point_electrodes_dipole.dat", "0 0 0"}, {"point_electrodes_dipole.dat", "3e12 0 0"}},
                            out_path));
    Start_Box_Recording();
    EXPECT_EQ(Combine_Listed_Files(&si, survey.get(), model.get(), nullptr, list_path.c_str()), 1);
    ASSERT_FALSE(Box_Titles().empty());
    EXPECT_NE(Box_Titles().back().find("The combined grid has 1025 x-lines"), std::string::npos)
        << Box_Titles().back();
    EXPECT_FALSE(Exists(out_path));
}

// A file that cannot be read is reported and left out.
TEST_F(Combine_Test, UnreadableFileLeftOut)
{
    Write_List("Combine list\nNumber of files\n2\nType\n0\nFile\n/no/such/file.dat\nShift\n0 0 0\nFile\n" +
               Fixture_Path("writer_collate_t1.dat") + "\nShift\n0 0 0\nOutput\n" + out_path + "\n");
    Start_Box_Recording();
    ASSERT_EQ(Combine_Listed_Files(&si, survey.get(), model.get(), nullptr, list_path.c_str()), 0);
    bool told = false;
    for (const auto& t : Box_Titles())
        told |= t == "Message: Error in reading file\n/no/such/file.dat";
    EXPECT_TRUE(told);
    ASSERT_EQ(Read_Output(), 1);
    EXPECT_EQ(survey->num_data, 45);
}

// Three files of one layout: every configuration one datum, every file one
// series; the configuration that only the third file measured has 0 in the
// first two series, and the one the third file lacks has 0 in the third.
TEST_F(Combine_Test, CollateThreeTimes)
{
    Write_List(Collate_List({{"writer_collate_t1.dat", "0"}, {"writer_collate_t2.dat", "2.5"},
                             {"writer_collate_t3.dat", "7"}},
                            out_path));
    Start_Box_Recording();
    ASSERT_EQ(Collate_Listed_Files(&si, survey.get(), model.get(), nullptr, list_path.c_str()), 0);
    EXPECT_EQ(survey->combine_mode, 0);
    const std::string text = File_Text(out_path);
    EXPECT_NE(text.find("Number of time sections\n3\nTime unit\nhours\n"), std::string::npos);

    // The writer's file carries the zero values of the missing data; the
    // reader would refuse too much missing data, so the file is checked here.
    EXPECT_EQ(survey->num_data, 46);
    EXPECT_EQ(survey->ntime, 3);
    const int M = survey->num_data;
    // The files give configuration k the values 50 + k, 60 + k, 70 + k.
    int missing_third = 0;
    for (int j = 0; j < 45; ++j) {
        const float* v = survey->app_res;
        EXPECT_FLOAT_EQ(v[M + j] - v[j], 10.0f) << j;
        if (v[2 * M + j] == 0.0f) {
            ++missing_third;
            EXPECT_FLOAT_EQ(v[j], 50.0f);  // configuration 0, not in the third file
        } else {
            EXPECT_FLOAT_EQ(v[2 * M + j] - v[M + j], 10.0f) << j;
        }
    }
    EXPECT_EQ(missing_third, 1);
    EXPECT_FLOAT_EQ(survey->app_res[45], 0.0f);  // new in the third file
    EXPECT_FLOAT_EQ(survey->app_res[M + 45], 0.0f);
    EXPECT_FLOAT_EQ(survey->app_res[2 * M + 45], 99.0f);

    ASSERT_EQ(Read_Output(), 1);
    EXPECT_EQ(survey->num_data, 46);
    EXPECT_EQ(survey->ntime, 3);
    EXPECT_FLOAT_EQ(survey->time_interval[1], 2.5f);
    EXPECT_FLOAT_EQ(survey->time_interval[2], 7.0f);
    EXPECT_STREQ(survey->time_unit, "hours");
}

// The same file twice: its 45 configurations, no zero values.
TEST_F(Combine_Test, SameConfigurationsInEverySeries)
{
    Write_List(Collate_List({{"writer_collate_t1.dat", "0"}, {"writer_collate_t1.dat", "1"}}, out_path));
    ASSERT_EQ(Collate_Listed_Files(&si, survey.get(), model.get(), nullptr, list_path.c_str()), 0);
    EXPECT_EQ(survey->num_data, 45);
    for (int j = 0; j < 90; ++j)
        EXPECT_GT(survey->app_res[j], 0.0f) << j;
}

// Refusals: another x spacing (0.02 %), more files than the series capacity.
TEST_F(Combine_Test, CollateRefusals)
{
    Write_List(Collate_List({{"writer_collate_t1.dat", "0"}, {"writer_collate_spacing.dat", "1"}}, out_path));
    Start_Box_Recording();
    EXPECT_EQ(Collate_Listed_Files(&si, survey.get(), model.get(), nullptr, list_path.c_str()), 1);
    ASSERT_FALSE(Box_Titles().empty());
    EXPECT_NE(Box_Titles().back().find("All the files must have the same electrode x spacing!"), std::string::npos);
    EXPECT_FALSE(Exists(out_path));

    // The record holds 12 series (the test limits): a 13-file list is refused
    // before any file is read.
    std::vector<std::pair<std::string, std::string>> files(13, {"writer_collate_t1.dat", "0"});
    Write_List(Collate_List(files, out_path));
    Start_Box_Recording();
    EXPECT_EQ(Collate_Listed_Files(&si, survey.get(), model.get(), nullptr, list_path.c_str()), 1);
    ASSERT_EQ(Box_Titles().size(), 1u);
    EXPECT_EQ(Box_Titles()[0], "Message: Number of files listed is 13.\nMaximum number of files allowed is 12.");
    EXPECT_FALSE(Exists(out_path));

    // A collated set larger than the record: 45 data x 3 series > 100.
    survey->capacity_limit.data_points = 100;
    Write_List(Collate_List({{"writer_collate_t1.dat", "0"}, {"writer_collate_t2.dat", "1"},
                             {"writer_collate_t2.dat", "2"}},
                            out_path));
    Start_Box_Recording();
    EXPECT_EQ(Collate_Listed_Files(&si, survey.get(), model.get(), nullptr, list_path.c_str()), 1);
    EXPECT_FALSE(Exists(out_path));
}

// The combined file is one the reader accepts, or nothing is written and the
// refusal gives the reader's reason: two survey lines are too few (the
// reader needs more than 2 grid lines), a shift of 100 m leaves a gap over
// 50 times the smallest spacing; three lines, or a 20 m shift, are read back.
TEST_F(Combine_Test, CombinedFileIsOneTheReaderAccepts)
{
    const struct {
        std::vector<std::pair<std::string, std::string>> files;
        const char* refusal;  // nullptr: written and read back
    } cases[] = {
        {{{"roundtrip/code3_dipole.dat", "0 0 0"}, {"roundtrip/code3_dipole.dat", "0 5 0"}},
         "Too few electrodes in y direction.\nNumber of electrodes in y direction is 2.\nIt must be more than 2."},
        {{{"roundtrip/code3_dipole.dat", "0 0 0"},
          {"roundtrip/code3_dipole.dat", "0 5 0"},
          {"roundtrip/code3_dipole.dat", "0 10 0"}},
         nullptr},
        {{{"writer_collate_t1.dat", "0 0 0"}, {"writer_collate_t2.dat", "100 0 0"}},
         "The distance between them is more than\n50 times the minimum x-spacing of 1.00."},
        {{{"writer_collate_t1.dat", "0 0 0"}, {"writer_collate_t2.dat", "20 0 0"}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files.back().second);
        std::remove(out_path.c_str());
        Write_List(Combine_List(0, c.files, out_path));
        Start_Box_Recording();
        const int rc = Combine_Listed_Files(&si, survey.get(), model.get(), nullptr, list_path.c_str());
        const auto boxes = Box_Titles();
        ASSERT_FALSE(boxes.empty());
        if (c.refusal) {
            EXPECT_EQ(rc, 1);
            EXPECT_NE(boxes.back().find(c.refusal), std::string::npos) << boxes.back();
            EXPECT_NE(boxes.back().find("Nothing was written."), std::string::npos);
            EXPECT_EQ(boxes.back().find("Name of output file"), std::string::npos);
            EXPECT_FALSE(Exists(out_path));
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_NE(boxes.back().find("Name of output file"), std::string::npos) << boxes.back();
            EXPECT_EQ(Read_Output(), 1) << File_Text(out_path);
        }
    }
}
