// Shared by the benchmarks: the peak resident memory of the process and the
// survey of the forward-model and Jacobian benchmarks (the electrode grid,
// the data on it and the records come from the forward tests' fixture,
// tests/forward/forward_fixture.h).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "forward_fixture.h"

// The peak resident memory (VmHWM of /proc/self/status) in KiB; -1 when it
// cannot be read.
inline long Peak_Memory_KiB()
{
    FILE* f = fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    while (fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kib = std::strtol(line + 6, nullptr, 10);
    fclose(f);
    return kib;
}

// Dipole-dipole (a = 1, n = 1 .. 6) or pole-dipole (n = 1 .. 6) along every
// x grid line of an ngrid x ngrid electrode grid.
inline std::vector<Test_Datum> Line_Data(int ngrid, int pole)
{
    std::vector<Test_Datum> data;
    for (int j = 0; j < ngrid; ++j)
        for (int i = 0; i + 1 < ngrid; ++i)
            for (int n = 1; n <= 6; ++n) {
                if (pole) {
                    if (i + n + 1 < ngrid)
                        data.push_back({{i, j}, {0, 0}, {i + n, j}, {i + n + 1, j}, 3});
                } else if (i + n + 2 < ngrid) {
                    data.push_back({{i + 1, j}, {i, j}, {i + n + 1, j}, {i + n + 2, j}, 4});
                }
            }
    return data;
}
