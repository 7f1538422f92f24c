// Shared by the benchmarks: the peak resident memory of the process (started
// again for each case), a stage clock (threads, wall seconds and CPU use)
// with the printouts of both, and the survey of the forward-model and
// Jacobian benchmarks (the electrode grid, the data on it and the records
// come from the forward tests' fixture, tests/forward/forward_fixture.h,
// whose folder every benchmark has on its include path).
#pragma once

#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "forward/forward_model.h"
#include "forward_fixture.h"
#include "platform/kernel.h"
#include "app/startup.h"

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS"); -1 when it cannot
// be read.
inline long Status_KiB(const char* field)
{
    FILE* f = fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    const size_t length = std::strlen(field);
    long kib = -1;
    while (fgets(line, sizeof line, f))
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            kib = std::strtol(line + length + 1, nullptr, 10);
            break;
        }
    fclose(f);
    return kib;
}

// The peak resident memory (VmHWM) in KiB since the last
// Start_Case_Peak_Memory; -1 when it cannot be read.
inline long Peak_Memory_KiB()
{
    return Status_KiB("VmHWM");
}

inline double Peak_Memory_MiB()
{
    const long kib = Peak_Memory_KiB();
    return kib < 0 ? -1.0 : kib / 1024.0;
}

// Each case's peak starts from the memory the process holds before it. Where
// the kernel refuses the reset the peaks are those of the whole process so
// far, and the benchmark says so once.
inline void Start_Case_Peak_Memory()
{
    static bool told = false;
    if (Kernel_Reset_Peak_Memory() != 0 && !told) {
        std::fprintf(stderr, "the peak memory cannot be reset: each peak is that of the whole process so far\n");
        told = true;
    }
}

// Wall seconds and CPU use ((user + system) / wall, 1.0 = one core busy) of
// a stage, and the threads it runs on (the OpenMP maximum unless the
// benchmark knows better).
struct Stage_Clock {
    int threads = omp_get_max_threads();
    double wall0 = omp_get_wtime();
    double cpu0 = Kernel_Process_Cpu_Seconds();
    double wall = 0, cpu = 0;
    void Stop()
    {
        wall = omp_get_wtime() - wall0;
        cpu = Kernel_Process_Cpu_Seconds() - cpu0;
    }
    // Starts the clock again (for the next stage).
    void Restart()
    {
        wall0 = omp_get_wtime();
        cpu0 = Kernel_Process_Cpu_Seconds();
        wall = cpu = 0;
    }
    double Use() const { return wall > 0 ? cpu / wall : 0.0; }
};

// The stage that is `whole` less its first part `part` (timed apart on the
// same threads): the differences of their wall and CPU seconds.
inline Stage_Clock Stage_Difference(const Stage_Clock* whole, const Stage_Clock* part)
{
    Stage_Clock d = *whole;
    d.wall = whole->wall - part->wall;
    d.cpu = whole->cpu - part->cpu;
    return d;
}

// "threads wall CPU-use" of one stage, as the tables print it.
inline const char* Stage_Text(char* text, size_t size, int threads, double wall, double cpu)
{
    std::snprintf(text, size, "%2d %7.2f %4.1f", threads, wall, wall > 0 ? cpu / wall : 0.0);
    return text;
}
inline const char* Stage_Text(char* text, size_t size, const Stage_Clock* c)
{
    return Stage_Text(text, size, c->threads, c->wall, c->cpu);
}
#define STAGE_HEADER "thr  wall s  cpu"
// Stage_Text of the stage that ends now on *clock; the clock goes on with the
// next stage.
inline const char* Next_Stage_Text(char* text, size_t size, Stage_Clock* clock)
{
    clock->Stop();
    Stage_Text(text, size, clock);
    clock->Restart();
    return text;
}

// A stage on a line of its own, under STAGE_LINE_HEADER: its name, threads,
// wall seconds (to the millisecond), CPU use and what follows (may be empty).
#define STAGE_LINE_HEADER "%-30s thr    wall s   cpu\n"
inline void Print_Stage_Line(const char* name, int threads, double wall, double cpu, const char* rest = "")
{
    std::printf("%-30s %3d %9.3f %5.1f%s%s\n", name, threads, wall, wall > 0 ? cpu / wall : 0.0, rest[0] ? "  " : "",
                rest);
}
inline void Print_Stage_Line(const char* name, const Stage_Clock* c, const char* rest = "")
{
    Print_Stage_Line(name, c->threads, c->wall, c->cpu, rest);
}
inline void Print_Stage_Header(const char* title)
{
    std::printf(STAGE_LINE_HEADER, title);
}
// The peak resident memory of the case that ends.
inline void Print_Case_Peak(const char* name)
{
    std::printf("%-30s peak memory %.1f MiB\n", name, Peak_Memory_MiB());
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

// "C1x C1y C2x C2y P1x P1y P2x P2y" of a datum of Line_Data (grid positions,
// as the data files of the benchmarks list them).
inline std::string Electrode_Text(const Test_Datum& d)
{
    char text[96];
    std::snprintf(text, sizeof text, "%d %d %d %d %d %d %d %d", d.c1[0], d.c1[1], d.c2[0], d.c2[1], d.p1[0], d.p1[1],
                  d.p2[0], d.p2[1]);
    return text;
}

// A private folder /tmp/<name>XXXXXX/ and the program's shared records with
// their buffer folder and quorvel.ini in it: the folder (with its closing
// slash), or "" when either fails.
inline std::string Start_Bench_Records(const char* name)
{
    std::string pattern = std::string("/tmp/") + name + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return "";
    const std::string folder = pattern + "/";
    System_Start_Options options;
    options.buffer_candidates = {folder};
    options.ini_path = folder + "quorvel.ini";
    return Build_Shared_Records(&options) == 0 ? folder : "";
}

// The arrays of Survey_Data_1 and Inversion_Model_1 at the limits of
// System_Info: 0, or 1 after a message.
inline int Allocate_Bench_Records()
{
    Survey_Alloc_Failure failure;
    if (Allocate_Data_Arrays(&Survey_Data_1, &System_Info, &failure) != 0 ||
        Allocate_Model_Arrays(&Inversion_Model_1, &System_Info) != 0) {
        std::fprintf(stderr, "no memory for the records\n");
        return 1;
    }
    return 0;
}

// Releases what Allocate_Bench_Records and Start_Bench_Records made, the
// folder with all in it.
inline void Release_Bench_Records(const std::string& folder)
{
    Free_Model_Arrays(&Inversion_Model_1);
    Free_Data_Arrays(&Survey_Data_1);
    Release_Shared_Records();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (error)
        std::fprintf(stderr, "%s was not removed\n", folder.c_str());
}

// The electrode sources of the benchmark's forward models from a command-line
// value ("0", "1" or "2", Forward_Model_Data::source_mode), which every record
// made after it takes (Default_Source_Mode): 0, or 1 after a message.
inline int Bench_Source_Mode(const char* text)
{
    if (text == nullptr || text[0] < '0' || text[0] > '2' || text[1] != '\0') {
        std::fprintf(stderr, "the source mode is 0, 1 or 2, not \"%s\"\n", text ? text : "");
        return 1;
    }
    Default_Source_Mode = text[0] - '0';
    return 0;
}

// The start of a benchmark of whole inversion runs: the program's steps
// handed down to the lower floors (the Jacobian steps of the forward model
// among them), messages kept quiet and no pauses, a private folder /tmp/<name>XXXXXX with a buffer folder in it,
// and si pointed at that buffer folder with room for `data` data points,
// `cells` model cells and `plane_nodes` nodes of a mesh plane. Returns the
// folder (without a closing slash), "" when it cannot be made.
inline std::string Start_Inversion_Bench(const char* name, System_Info_Record* si, int32_t data, int32_t cells,
                                         int32_t plane_nodes)
{
    Install_Program_Steps();
    Set_Quiet_Boxes(true);
    Init_Program_Strings();
    Data_Read_Wait_Ms = 0;
    Forward_Check_Wait_Ms = 0;
    std::string pattern = std::string("/tmp/") + name + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return "";
    const std::string buffer = pattern + "/buffer/";
    std::error_code error;
    std::filesystem::create_directories(buffer, error);
    if (error)
        return "";
    snprintf(si->Buffer_Folder, sizeof si->Buffer_Folder, "%s", buffer.c_str());
    si->Max_Data_Points = data;
    si->Max_Electrode_Positions = 4000;
    si->Max_Time_Series = 12;
    si->Max_Model_Cells = cells;
    si->Max_Mesh_Plane_Nodes = plane_nodes;
    return pattern;
}
