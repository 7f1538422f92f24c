// The shared records of tests that run the program's batch and results code,
// built as the program builds them at start-up but without a window.
#pragma once

#include <string>

#include "shell/startup.h"
#include "shell/system_info.h"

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
