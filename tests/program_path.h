// The built program beside the test programs, for tests that start it as a
// user does, and the whole of a file as text.
#pragma once

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

// quorvelx64 in the build folder that holds this test program's tests/
// folder; empty when it is not there or cannot be run.
inline std::string Program_Path()
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return std::string();
    self[n] = '\0';
    std::string path = self;
    path = path.substr(0, path.rfind('/'));   // .../build/tests
    path = path.substr(0, path.rfind('/')) + "/quorvelx64";
    return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

inline std::string Read_All(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}
