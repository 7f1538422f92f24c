// Reads a VTK file with VTK itself: tests/export/read_vtk.py run by the
// first Python interpreter that has VTK's bindings (python3-vtk9).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Runs a Python script on a VTK file and parses the text it prints into plain structs, so that a
// test can compare what VTK itself read. Python_With_VTK picks the interpreter, REQUIRE_VTK skips
// the test when there is none, and Read_With_VTK starts the script through a pipe and fills
// VTK_Facts line by line. Points and cells are appended, so each read needs a fresh VTK_Facts.
struct VTK_Cell {
    int type = 0;
    double volume = 0;
    double centre[3] = {0, 0, 0};
    std::map<std::string, double> arrays;
};

struct VTK_Facts {
    int64_t points = -1, cells = -1;
    std::vector<std::array<double, 3>> point;
    std::vector<VTK_Cell> cell;
};

// The first Python interpreter with VTK's bindings ("" when none has them).
inline std::string Python_With_VTK()
{
    // A static local: the candidates are tried once per process and later calls return the stored
    // answer.
    static std::string found = [] {
        for (const char* candidate : {"/usr/bin/python3", "python3"}) {
            const std::string command =
                std::string(candidate) + " -c 'import vtkmodules.vtkIOLegacy, vtkmodules.vtkFiltersVerdict' 2>/dev/null";
            if (std::system(command.c_str()) == 0)
                return std::string(candidate);
        }
        return std::string();
    }();
    return found;
}

// GTEST_SKIP returns from the function it stands in, so this belongs in the test body itself,
// ahead of Read_With_VTK.
#define REQUIRE_VTK()                                                                                          \
    if (Python_With_VTK().empty())                                                                             \
    GTEST_SKIP() << "VTK's Python bindings (python3-vtk9, scripts/install-deps) are not installed: the VTK " \
                    "files are not read back"

inline bool Read_With_VTK(const std::string& path, VTK_Facts* facts)
{
    const std::string command = Python_With_VTK() + " " + QUORVEL_SOURCE_DIR + "/tests/export/read_vtk.py '" + path +
                                "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    // The exit status is known only after the output is drained; a failing script leaves facts
    // untouched.
    if (pclose(pipe) != 0)
        return false;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string word;
        f >> word;
        if (word == "points")
            f >> facts->points;
        else if (word == "cells")
            f >> facts->cells;
        else if (word == "point") {
            std::array<double, 3> p{};
            f >> p[0] >> p[1] >> p[2];
            facts->point.push_back(p);
        } else if (word == "cell") {
            VTK_Cell c;
            f >> c.type >> c.volume >> c.centre[0] >> c.centre[1] >> c.centre[2];
            std::string name;
            double value;
            while (f >> name >> value)
                c.arrays[name] = value;
            facts->cell.push_back(c);
        }
    }
    // The count starts at -1, so output without a points line is a failure, while a file of 0
    // points is a success.
    return facts->points >= 0;
}

