// Dialog templates of the program. Positions and sizes are in dialog units.
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/resources.h"

namespace {

// 103: Program Information (command 104).
const Dialog_Control_Template program_info_controls[] = {
    {107, CONTROL_ICON, "", 10, 10, 20, 20, 0},
    {-1, CONTROL_STATIC, "Quorvelx64 Ver. 3.14", 40, 10, 160, 10, 0},
    {-1, CONTROL_STATIC, "3D resistivity and IP inversion for Linux.", 40, 24, 160, 10, 0},
    {-1, CONTROL_STATIC, "Questions and reports go to the", 40, 38, 160, 10, 0},
    {-1, CONTROL_STATIC, "maintainers of this program.", 40, 48, 160, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 85, 66, 40, 14, CONTROL_GROUP},
};

// The temporary message of unattended runs: three lines, no buttons; it
// closes itself.
const Dialog_Control_Template messp_controls[] = {
    {966, CONTROL_STATIC, "Test of string line 1", 7, 6, 194, 10, 0},
    {967, CONTROL_STATIC, "Test of string line 2", 7, 18, 194, 10, 0},
    {968, CONTROL_STATIC, "Test of string line 3", 7, 30, 194, 10, 0},
};

const Dialog_Template templates[] = {
    {"ProgramInfoDiaBox", 103, "QUORVELx64 Program Information", 22, 17, 210, 88, "Arial", 8,
     program_info_controls, static_cast<int>(sizeof program_info_controls / sizeof program_info_controls[0])},
    {"MesspDiaBox", 0, "Temporary Message", 30, 30, 208, 46, "Arial", 10, messp_controls, 3},
};

std::mutex added_mutex;
std::vector<const Dialog_Template*> added;

}  // namespace

void Add_Dialog_Template(const Dialog_Template* dialog)
{
    std::lock_guard<std::mutex> lock(added_mutex);
    added.push_back(dialog);
}

const Dialog_Template* Find_Dialog_Template(const char* name)
{
    if (!name)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(added_mutex);
        for (auto it = added.rbegin(); it != added.rend(); ++it)
            if (std::strcmp((*it)->name, name) == 0)
                return *it;
    }
    for (const Dialog_Template& t : templates)
        if (std::strcmp(t.name, name) == 0)
            return &t;
    return nullptr;
}

const Dialog_Template* Find_Dialog_Template_Id(int id)
{
    if (id == 0)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(added_mutex);
        for (auto it = added.rbegin(); it != added.rend(); ++it)
            if ((*it)->id == id)
                return *it;
    }
    for (const Dialog_Template& t : templates)
        if (t.id == id)
            return &t;
    return nullptr;
}
