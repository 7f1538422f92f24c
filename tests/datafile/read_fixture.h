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

inline std::string Fixture_Path(const std::string& name)
{
    return std::string(QUORVEL_TEST_DATA) + "/datafile/" + name;
}

inline std::string Read_Fixture_Text(const std::string& name)
{
    std::ifstream in(Fixture_Path(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class Data_File_Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!App_Strings[3])
            Init_Program_Strings();
    }

    void SetUp() override
    {
        Set_Quiet_Boxes(true);
        Start_Box_Recording();
        Take_Report_Lines();
        Data_Read_Wait_Ms = 0;
        si.Max_Data_Points = 2000;
        si.Max_Electrode_Positions = 1500;
        si.Max_Time_Series = 12;
        si.Max_Model_Layers = 40;
        si.Show_Messages_Flag = 1;
        si.Dumpdata_Path[0] = '\0';
        si.Nodesfile_X_Path[0] = '\0';
        survey.reset(new Survey_Data());
        ASSERT_EQ(Init_Survey_Data_Record(survey.get()), 0);
        Survey_Limits limits;
        limits.data_points = si.Max_Data_Points;
        limits.electrode_positions = si.Max_Electrode_Positions;
        limits.time_series = si.Max_Time_Series;
        limits.point_electrodes = 100;
        limits.long_electrodes = 20;
        limits.boreholes = 20;
        limits.borehole_electrodes = 400;
        limits.fixed_regions = 100;
        ASSERT_EQ(Allocate_Data_Arrays(survey.get(), &limits), 0);
        si.Max_Point_Electrodes = 100;
        si.Max_Long_Electrodes = 20;
        si.Max_Boreholes = 20;
        si.Max_Borehole_Electrodes = 400;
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
        std::ofstream out(temp_path, std::ios::binary);
        out << text;
        out.close();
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
