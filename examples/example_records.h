// The shared records of the example tools, built as the program builds them
// at start-up but without a window: the buffer folder and quorvel.ini live in
// a private temporary folder that Stop_Example_Records removes again.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <string>

#include "datafile/datafile.h"
#include "forward/forward_model.h"
#include "inversion/batch_inversion.h"
#include "platform/reporter.h"
#include "shell/inversion_model.h"
#include "app/startup.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace example {

// Removes a folder made by Start_Example_Records with everything in it (the
// program's buffer folder is made inside it).
inline void Remove_Example_Folder(const std::string& folder)
{
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            if (e->d_type == DT_DIR)
                Remove_Example_Folder(folder + name + "/");
            else
                std::remove((folder + name).c_str());
        }
        closedir(dir);
    }
    rmdir(folder.c_str());
}

// The temporary folder (ending with "/"), or empty when the start failed.
inline std::string Start_Example_Records()
{
    std::setlocale(LC_ALL, "C");
    char pattern[] = "/tmp/quorvel_exampleXXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return std::string();
    }
    const std::string folder = std::string(pattern) + "/";
    System_Start_Options options;
    options.buffer_candidates = {folder};
    options.ini_path = folder + "quorvel.ini";
    if (Build_Shared_Records(&options) != 0) {
        Remove_Example_Folder(folder);
        return std::string();
    }
    Set_Data_Model_Limits(&System_Info);
    Set_Number_Of_Cores(&System_Info);
    Survey_Alloc_Failure failure;
    if (Allocate_Data_Arrays(&Survey_Data_1, &System_Info, &failure) != 0 ||
        Allocate_Data_Arrays(&Survey_Data_2, &System_Info, &failure) != 0 ||
        Allocate_Model_Arrays(&Inversion_Model_1, &System_Info) != 0 ||
        Allocate_Display_Model_Arrays(&Inversion_Model_2, &System_Info) != 0) {
        std::fprintf(stderr, "Not enough memory for the data and model arrays.\n");
        Remove_Example_Folder(folder);
        return std::string();
    }
    Build_Buffer_File_Names(&Inversion_Model_1, System_Info.Buffer_Folder);
    Data_Read_Wait_Ms = 0;
    Forward_Check_Wait_Ms = 0;
    Batch_Wait_Ms = 0;
    return folder;
}

// Releases the records and removes the temporary folder.
inline void Stop_Example_Records(const std::string& folder)
{
    Release_Forward_Model_Data(&Inversion_Model_1);
    Delete_All_Buffer_Files(&Inversion_Model_1);
    Free_Model_Arrays(&Inversion_Model_1);
    Free_Model_Arrays(&Inversion_Model_2);
    Free_Data_Arrays(&Survey_Data_1);
    Free_Data_Arrays(&Survey_Data_2);
    Release_Shared_Records();
    if (!folder.empty())
        Remove_Example_Folder(folder);
}

}  // namespace example
