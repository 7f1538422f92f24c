// The shared records of tests that run the program's batch and results code,
// built as the program builds them at start-up but without a window.
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "examples/example_records.h"
#include "forward/forward_model.h"
#include "inversion/batch_inversion.h"
#include "shell/inversion_model.h"
#include "app/startup.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

// A new folder /tmp/<stem>XXXXXX of this process, with a "/" at the end;
// empty when it could not be made.
inline std::string Make_Temp_Folder(const char* stem)
{
    std::string pattern = std::string("/tmp/") + stem + "XXXXXX";
    std::vector<char> p(pattern.begin(), pattern.end());
    p.push_back('\0');
    return mkdtemp(p.data()) ? std::string(p.data()) + "/" : std::string();
}

inline void Write(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Builds the shared records with the buffer folder and quorvel.ini in folder
// (ending with "/") and capacities for small test surveys in place of the
// machine's. 0, or 1 when the records could not be built.
inline int Build_Small_Survey_Records(const std::string& folder)
{
    System_Start_Options options;
    options.buffer_candidates = {folder};
    options.ini_path = folder + "quorvel.ini";
    if (Build_Shared_Records(&options) != 0)
        return 1;
    System_Info_Record& si = System_Info;
    si.Max_Data_Points = 5000;
    si.Max_Electrode_Positions = 400;
    si.Max_Model_Cells = 90000;
    si.Max_Model_Layers = 40;
    si.Max_Mesh_Plane_Nodes = 200000;
    si.Max_Time_Series = 12;
    si.Max_Point_Electrodes = 16;
    si.Max_Long_Electrodes = 8;
    si.Max_Boreholes = 4;
    si.Max_Borehole_Electrodes = 64;
    si.Max_Boundary_Points = 200;
    return 0;
}

// The records of a batch run as the program holds them: the small survey
// records with their buffer folder in a new folder /tmp/<stem>XXXXXX (kept in
// *buffer_folder), both data records, the model and display model arrays and
// the buffer file names, with no waits between the batch steps.
inline void Set_Up_Batch_Run_Records(const char* stem, std::string* buffer_folder)
{
    *buffer_folder = Make_Temp_Folder(stem);
    ASSERT_FALSE(buffer_folder->empty());
    ASSERT_EQ(Build_Small_Survey_Records(*buffer_folder), 0);
    System_Info_Record& si = System_Info;
    Survey_Alloc_Failure failure;
    ASSERT_EQ(Allocate_Data_Arrays(&Survey_Data_1, &si, &failure), 0);
    ASSERT_EQ(Allocate_Data_Arrays(&Survey_Data_2, &si, &failure), 0);
    ASSERT_EQ(Allocate_Model_Arrays(&Inversion_Model_1, &si), 0);
    ASSERT_EQ(Allocate_Display_Model_Arrays(&Inversion_Model_2, &si), 0);
    Build_Buffer_File_Names(&Inversion_Model_1, si.Buffer_Folder);
    Batch_Wait_Ms = 0;
    Data_Read_Wait_Ms = 0;
    Forward_Check_Wait_Ms = 0;
}

// Releases what Set_Up_Batch_Run_Records built and removes buffer_folder.
inline void Release_Batch_Run_Records(const std::string& buffer_folder)
{
    Release_Forward_Model_Data(&Inversion_Model_1);
    Delete_All_Buffer_Files(&Inversion_Model_1);
    Free_Model_Arrays(&Inversion_Model_1);
    Free_Model_Arrays(&Inversion_Model_2);
    Free_Data_Arrays(&Survey_Data_1);
    Free_Data_Arrays(&Survey_Data_2);
    Release_Shared_Records();
    if (!buffer_folder.empty())
        example::Remove_Example_Folder(buffer_folder);
}
