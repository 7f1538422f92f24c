// Shared by the benchmarks: the peak resident memory of the process (started
// again for each case), a stage clock (wall seconds and CPU use) and the
// survey of the forward-model and Jacobian benchmarks (the electrode grid,
// the data on it and the records come from the forward tests' fixture,
// tests/forward/forward_fixture.h).
#pragma once

#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "forward_fixture.h"
#include "platform/kernel.h"

// The peak resident memory (VmHWM of /proc/self/status) in KiB since the
// last Start_Case_Peak_Memory; -1 when it cannot be read.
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

// Each case's peak starts from the memory the process holds before it.
inline void Start_Case_Peak_Memory()
{
    Kernel_Reset_Peak_Memory();
}

// Wall seconds and CPU use ((user + system) / wall, 1.0 = one core busy) of
// a stage.
struct Stage_Clock {
    double wall0 = omp_get_wtime();
    double cpu0 = Kernel_Process_Cpu_Seconds();
    double wall = 0, cpu = 0;
    void Stop()
    {
        wall = omp_get_wtime() - wall0;
        cpu = Kernel_Process_Cpu_Seconds() - cpu0;
    }
};

// "threads wall CPU-use" of one stage, as the tables print it.
inline const char* Stage_Text(char* text, size_t size, int threads, double wall, double cpu)
{
    std::snprintf(text, size, "%2d %7.2f %4.1f", threads, wall, wall > 0 ? cpu / wall : 0.0);
    return text;
}
#define STAGE_HEADER "thr  wall s  cpu"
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
