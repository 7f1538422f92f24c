// Common set-up of the survey data file reader tests: small limits, a survey
// record sized for them, default inversion settings, the box and report
// recorders, and reads of fixture files or of edited copies of them.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "platform/reporter.h"
#include "shell/inversion_model.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "reader_test_setup.h"

inline std::string Fixture_Path(const std::string& name)
{
    return std::string(QUORVEL_TEST_DATA) + "/datafile/" + name;
}

inline std::string Read_Fixture_Text(const std::string& name) { return File_Text(Fixture_Path(name)); }

class Data_File_Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!App_Strings[3])
            Init_Program_Strings();
    }

    void SetUp() override
    {
        Start_Reader_Test_Recording();
        Set_Reader_Test_Limits(&si);
        survey.reset(new Survey_Data());
        ASSERT_EQ(Init_Survey_Data_Record(survey.get()), 0);
        Survey_Limits limits = Reader_Test_Survey_Limits(si);
        ASSERT_EQ(Allocate_Data_Arrays(survey.get(), &limits), 0);
        model.reset(new Inversion_Model());
    }

    void TearDown() override { Release_Survey_Data_Record(survey.get()); }

    int Read_File(const std::string& path, int batch)
    {
        int y = 0;
        return Read_Data_File(nullptr, &si, model.get(), survey.get(), &y, path.c_str(), batch);
    }
    int Read(const std::string& name, int batch = 0) { return Read_File(Fixture_Path(name), batch); }

    // Writes text to a temporary file and reads it.
    int Read_Text(const std::string& text, int batch = 0)
    {
        // One name per test process: CTest runs the cases side by side.
        temp_path = ::testing::TempDir() + "datafile_case_" + std::to_string(getpid()) + ".dat";
        Write_Text(temp_path, text);
        return Read_File(temp_path, batch);
    }

    // The fixture's text with one piece replaced (the piece must occur).
    static std::string Edited(const std::string& name, const std::string& from, const std::string& to)
    {
        std::string text = Read_Fixture_Text(name);
        size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << "'" << from << "' not in " << name;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
        return text;
    }

    System_Info_Record si;
    std::unique_ptr<Survey_Data> survey;
    std::unique_ptr<Inversion_Model> model;
    std::string temp_path;
};
