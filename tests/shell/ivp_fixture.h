// The set-up of the settings file tests: a folder of their own for the
// files, recorded boxes, and whole-file reads and writes.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/reporter.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"

struct Ivp_Test : ::testing::Test {
    std::unique_ptr<Inversion_Model> model = std::make_unique<Inversion_Model>();
    std::unique_ptr<Survey_Data> survey = std::make_unique<Survey_Data>();
    std::string folder;

    void SetUp() override
    {
        // mkdtemp writes the unique name over the six X's, so the template has to be a writable
        // array and not a pointer to a literal.
        char templ[] = "/tmp/ivp_test_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        folder = templ;
        Set_Quiet_Boxes(true);
        Start_Box_Recording();
    }
    // gtest calls this after a failed SetUp too; folder is then still empty and rm -rf gets no
    // operand, so nothing is removed.
    void TearDown() override { std::system(("rm -rf " + folder).c_str()); }

    std::string Path(const char* name) const { return folder + "/" + name; }
};

inline std::string Read_All(const std::string& path)
{
    // A file that cannot be opened gives an empty string, not a failure.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void Write_All(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}
