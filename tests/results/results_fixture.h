// Common set-up of the results-file tests: small limits, a run survey and
// model read from a data-file fixture, a display survey and model, and a
// temporary folder per process for the results and buffer files.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "datafile/reader_test_setup.h"
#include "grid/model_layers.h"
#include "platform/reporter.h"
#include "results/results_file.h"
#include "shell/inversion_model.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

inline std::string Results_Fixture(const std::string& name)
{
    return std::string(QUORVEL_TEST_DATA) + "/results/" + name;
}

inline std::vector<float> Read_Floats(const std::string& path)
{
    std::string bytes = File_Text(path);
    // The division drops a partial value at the end: 10 bytes give 2 floats, and only 8 bytes are
    // copied.
    std::vector<float> v(bytes.size() / sizeof(float));
    // An empty vector may return a null data(), which memcpy must not be given even for 0 bytes.
    if (!v.empty())
        std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
    return v;
}

// Each test gets a fresh object with two pairs of records: Load_Run fills the run pair from a data
// file, and Read_Results fills the show pair from a results file, so a test can compare what was
// written with what was read back.
class Results_Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Called once for each suite built on this class, so string 3 serves as the mark that the
        // program strings are already loaded.
        if (!App_Strings[3])
            Init_Program_Strings();
    }

    void SetUp() override
    {
        Start_Reader_Test_Recording();
        // mkdtemp writes over the six X characters in place, so this has to be a writable array.
        char pattern[] = "/tmp/results_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        Set_Reader_Test_Limits(&si);
        // Set after the common limits, so they cannot replace it, and before New_Model, which
        // sizes the arrays by it.
        si.Max_Model_Cells = 90000;
        std::snprintf(si.Rt2file_X_Path, sizeof si.Rt2file_X_Path, "%s/rt2file_x.bin", folder.c_str());
        std::snprintf(si.Rm2file_X_Path, sizeof si.Rm2file_X_Path, "%s/rm2file_x.bin", folder.c_str());
        run_survey = New_Survey();
        show_survey = New_Survey();
        run_model = New_Model();
        show_model = New_Model();
    }

    void TearDown() override
    {
        // TearDown also runs after a SetUp that failed early, when these pointers can still be
        // null.
        for (Survey_Data* s : {run_survey.get(), show_survey.get()})
            if (s)
                Release_Survey_Data_Record(s);
        for (Inversion_Model* m : {run_model.get(), show_model.get()})
            if (m) {
                if (m->results_display) {
                    Release_Results_Display_Data(m->results_display);
                    delete m->results_display;
                    m->results_display = nullptr;
                }
                Free_Model_Arrays(m);
            }
        std::string command = "rm -rf '" + folder + "'";
        // Setting RESULTS_TEST_KEEP to any value, even an empty one, keeps the folder for
        // inspection.
        if (!std::getenv("RESULTS_TEST_KEEP"))
            (void)std::system(command.c_str());
    }

    std::unique_ptr<Survey_Data> New_Survey()
    {
        std::unique_ptr<Survey_Data> s(new Survey_Data());
        EXPECT_EQ(Init_Survey_Data_Record(s.get()), 0);
        Survey_Limits limits = Reader_Test_Survey_Limits(si);
        EXPECT_EQ(Allocate_Data_Arrays(s.get(), &limits), 0);
        return s;
    }

    std::unique_ptr<Inversion_Model> New_Model()
    {
        std::unique_ptr<Inversion_Model> m(new Inversion_Model());
        EXPECT_EQ(Allocate_Model_Arrays(m.get(), si.Max_Data_Points, si.Max_Electrode_Positions,
                                        si.Max_Model_Layers, si.Max_Model_Cells, 1000),
                  0);
        return m;
    }

    // Reads a data-file fixture into the run survey and lays out levels model
    // levels with the given boundary depths (unit spacings).
    void Load_Run(const std::string& name, const std::vector<float>& depths)
    {
        int y = 0;
        // A failure here ends only Load_Run; the calling test runs on unless it checks
        // HasFatalFailure.
        ASSERT_EQ(Read_Data_File(nullptr, &si, run_model.get(), run_survey.get(), &y,
                                 Results_Fixture(name).c_str(), 1),
                  1)
            << name;
        Inversion_Model* m = run_model.get();
        // The depths are boundaries, so there is one level fewer: 0, 0.5 and 1.2 give 2 levels.
        const int levels = static_cast<int>(depths.size()) - 1;
        for (int k = 0; k <= levels; ++k)
            m->layer_depth[k] = depths[k];
        m->nlevels = levels;
        int written = 0;
        Survey_Data* s = run_survey.get();
        Block_Corners_Request corners;
        Set_Model_Corners_Request(s, m, levels, 0, &corners);
        m->nlayers = Set_Model_Block_Corners(s, &written, &corners);
        m->nmodel_blocks = written;
        m->nparams = written;
        // Grid lines enclose one block fewer in each direction: 12 by 7 lines give 11 x 6 = 66
        // blocks.
        m->nblocks = (s->ngridx - 1) * (s->ngridy - 1);
    }

    int Read_Results(const std::string& path, int quiet = 1)
    {
        return Read_Inversion_File(quiet, &si, show_model.get(), show_survey.get(), path.c_str(), nullptr);
    }

    std::string Path(const std::string& name) const { return folder + "/" + name; }

    System_Info_Record si;
    std::string folder;
    // TearDown has to release the arrays while these pointers still own their records.
    std::unique_ptr<Survey_Data> run_survey, show_survey;
    std::unique_ptr<Inversion_Model> run_model, show_model;
};
