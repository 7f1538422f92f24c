// Benchmark of the borehole forward model and Jacobian.
//
// Four boreholes at the corners of a square on an 11 x 11 electrode grid,
// 24 or 48 electrodes each one unit apart, cross-hole dipole-dipole data
// between every pair of holes, a homogeneous ground of 100 ohm m. For each
// case and method (finite differences, finite elements): the mesh size, the
// seconds of the forward model without a Jacobian (mesh and conductivities,
// solve, calculated data as the driver times them), of the forward model
// with its Jacobian and of the Jacobian alone (as its routine times it), and
// the peak resident memory; each stage with its threads and CPU use ((user +
// system) / wall); each case also over two layers (20 over 200 ohm m, the
// contact at the middle of the holes). Then the surface forward model and Jacobian of a square
// electrode grid whose mesh has about as many nodes, and the ratio of the
// borehole times to it. Last, the inversion of a conductive block between
// the holes (24 electrodes each, run before the surface case): per iteration
// the seconds of the forward models, the Jacobian, the normal equations and
// the solution, the misfit, the threads, wall seconds and CPU use of the
// iteration, and the peak resident memory of the run. Then IP surveys of a
// uniformly chargeable ground between holes of 12 electrodes, of one and of
// two time series, each by the standard and the incomplete Gauss-Newton
// method: the resistivity iterations as above, then the seconds of the
// sequential IP stage per IP iteration of one series, and the peak memory.
//
// Usage: borehole_bench [--source-mode N] [largest electrodes per hole, 24 (default) or 48]
//   --source-mode  the electrode sources of the records (Default_Source_Mode;
//                  the borehole model takes 1 for the unit source 0)
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "bench_common.h"
#include "inversion/invert_data_set.h"
#include "inversion/run_report.h"
#include "datafile/datafile.h"
#include "forward/forward_bore.h"
#include "forward/mesh_borehole.h"
#include "inversion/invert_data_set.h"
#include "inversion/lsq3d.h"
#include "platform/reporter.h"
#include "settings/read_command.h"
#include "shell/graphics_settings.h"
#include "shell/thread_count.h"

namespace {

// series 2 adds a second time series of half the values; ip adds the
// chargeability ip mV/V to every datum (twice it in the second series).
std::string Bore_Survey_Text(int per_hole, int* data_count, int series = 1, double ip = 0)
{
    const double holes[4][2] = {{3, 3}, {7, 3}, {3, 7}, {7, 7}};
    std::ostringstream f;
    f << "Borehole benchmark\n11,11\n1.0,1.0\n12\nNumber of boreholes\n4\n";
    for (int b = 0; b < 4; ++b) {
        f << "Borehole " << b + 1 << "\n" << per_hole << "\n";
        for (int k = 1; k <= per_hole; ++k)
            f << holes[b][0] << " " << holes[b][1] << " " << k << "\n";
    }
    std::ostringstream d;
    std::string values = series > 1 ? " 100.0 50.0" : " 100.0";
    if (ip > 0)
        values += " " + std::to_string(ip) + (series > 1 ? " " + std::to_string(2 * ip) : std::string());
    int n = 0;
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            for (int k = 1; k + 1 <= per_hole; ++k)
                for (int j = k - 2; j <= k + 2; ++j) {
                    if (j < 1 || j + 1 > per_hole)
                        continue;
                    d << "4 " << holes[a][0] << " " << holes[a][1] << " " << k << " " << holes[a][0] << " "
                      << holes[a][1] << " " << k + 1 << " " << holes[b][0] << " " << holes[b][1] << " " << j << " "
                      << holes[b][0] << " " << holes[b][1] << " " << j + 1 << values << "\n";
                    ++n;
                }
    // A surface electrode in use, as a normal grid asks.
    d << "2 0 0 0 3 3 1" << values << "\n";
    ++n;
    f << "Number of data points\n" << n << "\n";
    if (ip > 0)
        f << "IP present\nChargeability\nmV/V\n0.12,1.0\n";
    if (series > 1)
        f << "Time lapse data\nType of time lapse data (0=static,1=dynamic)\n0\nNumber of time sections\n2\n"
             "Time unit\nDays\nFirst time section interval\n1.0\n";
    f << d.str() << "0\n0\n0\n0\n0\n";
    *data_count = n;
    return f.str();
}

// The forward model of the survey's data over the model resistivities res
// into calc and residual.
Bore_Forward_Request Bore_Request(Survey_Data* s, Inversion_Model* m, float* res, float* calc, float* residual)
{
    Bore_Forward_Request q;
    q.si = &System_Info;
    q.survey = s;
    q.model = m;
    q.model_res = res;
    q.obs = s->app_res;
    q.calc = calc;
    q.residual = residual;
    q.ndata = s->num_data;
    return q;
}

// The Jacobian of the last forward model with one, as its routine times it.
Stage_Clock Jacobian_Stage(const Forward_Model_Data* fd, int64_t data, int64_t nodes)
{
    Stage_Clock c;
    c.threads = Sensitivity_Threads(data, nodes);
    c.wall = fd->jacobian_time;
    c.cpu = fd->jacobian_cpu_seconds;
    return c;
}

struct Timing {
    Stage_Clock forward, with_jacobian, jacobian;
    long peak_kib = 0;
    int64_t nodes = 0;
    int rc = 0;
};

// layered 1: a ground of 20 ohm m down to the middle of the holes over
// 200 ohm m, whose electrodes next to the contact take its reference.
Timing Run_Bore(int fem, int data, int layered = 0)
{
    Timing t;
    Survey_Data* s = &Survey_Data_1;
    Inversion_Model* m = &Inversion_Model_1;
    m->use_fem = static_cast<uint32_t>(fem);
    m->icg = 0;
    m->jacobian_in_data_order = 1;
    const int64_t cells = static_cast<int64_t>(s->ngridx - 1) * (s->ngridy - 1) * m->nlevels;
    std::vector<float> res(static_cast<size_t>(cells), 100.0f), calc(static_cast<size_t>(data)),
        residual(static_cast<size_t>(data));
    const int64_t layer_cells = static_cast<int64_t>(s->ngridx - 1) * (s->ngridy - 1);
    for (int64_t c = 0; c < cells && layered; ++c)
        res[static_cast<size_t>(c)] = c / layer_cells < m->nlevels / 2 ? 20.0f : 200.0f;
    Bore_Forward_Request q = Bore_Request(s, m, res.data(), calc.data(), residual.data());
    Start_Case_Peak_Memory();
    t.forward.Restart();
    t.rc = Calresishbor_res(&q);
    t.forward.Stop();
    const std::string jacobian = std::string(System_Info.Buffer_Folder) + "bench_jacobian.bin";
    q.jacobian_path = jacobian.c_str();
    q.jacobian_wanted = 1;
    t.with_jacobian.Restart();
    t.rc |= Calresishbor_res(&q);
    t.with_jacobian.Stop();
    t.peak_kib = Peak_Memory_KiB();
    const Forward_Mesh* mesh = &m->forward_data->mesh;
    t.nodes = static_cast<int64_t>(mesh->lx) * mesh->ly * mesh->lz;
    t.jacobian = Jacobian_Stage(m->forward_data, s->num_data, t.nodes);
    return t;
}

Run_Timing last_stage;
int ip_blocks = 0;
Stage_Clock ip_clock;  // from the end of the resistivity iterations
// Threads, wall seconds and CPU use since the last printed iteration.
Stage_Clock iteration_clock;

void Print_Iteration(int stage, int iteration, const Lsq3d* lsq, const Run_Timing* t, void*)
{
    char text[48];
    if (stage == STAGE_STARTING_MODEL) {
        std::printf("%-6s %9.2f %9.2f %9.2f %9.2f %9.3f %s\n", "start", t->forward, t->jacobian, t->normal_equations,
                    t->solve, 100.0 * lsq->rmslog_res, Next_Stage_Text(text, sizeof text, &iteration_clock));
        last_stage = *t;
    } else if (stage == STAGE_ITERATION_SAVED) {
        std::printf("%-6d %9.2f %9.2f %9.2f %9.2f %9.3f %s\n", iteration, t->forward - last_stage.forward,
                    t->jacobian - last_stage.jacobian, t->normal_equations - last_stage.normal_equations,
                    t->solve - last_stage.solve, 100.0 * lsq->rmslog_res,
                    Next_Stage_Text(text, sizeof text, &iteration_clock));
        last_stage = *t;
        ip_clock.Restart();
    } else if (stage == STAGE_IP_ITERATION_SAVED) {
        ++ip_blocks;
    }
}

// IP surveys of a uniformly chargeable ground (100 ohm m and 30 mV/V; with
// two series the second of 50 ohm m and 60 mV/V) inverted unattended by the
// sequential IP method after the resistivity iterations, with the standard
// and with the incomplete Gauss-Newton method: the resistivity iterations
// and then the seconds of the IP stage, per IP iteration of one series.
void Run_IP_Inversions(const std::string& folder, int per_hole)
{
    Survey_Data* s = &Survey_Data_1;
    Inversion_Model* m = &Inversion_Model_1;
    for (int series : {1, 2})
        for (int icg : {0, 2}) {
            int data = 0;
            const std::string path = folder + "ip.dat";
            std::ofstream(path) << Bore_Survey_Text(per_hole, &data, series, 30.0);
            Read_Chosen_Data_File(&System_Info, s, m, nullptr, path.c_str());
            if (s->data_loaded != 1 || s->ip_type < 1 || (series > 1 && s->ntime != 2)) {
                std::printf("IP survey: the data set was not read\n");
                return;
            }
            m->use_fem = 0;
            m->icg = icg;
            m->data_compression = m->data_compression_choice = 0;
            m->max_iterations = 4;
            m->unattended_runs = 1;
            std::printf("\nBorehole IP inversion: %d series, icg %d, 4 x %d electrodes, %d data, %d cells\n", series,
                        icg, per_hole, s->num_data, m->nmodel_blocks);
            std::printf("%-6s %9s %9s %9s %9s %9s %s\n", "iter", "forward s", "jacob s", "normal s", "solve s",
                        "rms %", STAGE_HEADER);
            ip_blocks = 0;
            Set_Run_Stage_Observer(Print_Iteration, nullptr);
            Start_Case_Peak_Memory();
            Stage_Clock clock;
            iteration_clock.Restart();
            ip_clock.Restart();
            const int outcome = deconbor(&System_Info, &Graphics_Settings, m, s, path.c_str(), 1,
                                         (folder + "ip.inv").c_str(), nullptr);
            ip_clock.Stop();
            clock.Stop();
            Set_Run_Stage_Observer(nullptr, nullptr);
            const int per_series = ip_blocks;  // one block per IP iteration, each with every series
            std::printf("IP stage %.2f s, %d IP iterations of each of %d series: %.2f s per IP iteration of a "
                        "series\n",
                        ip_clock.wall, per_series, series,
                        per_series > 0 ? ip_clock.wall / (per_series * series) : 0.0);
            std::printf("outcome %d, mesh %d x %d x %d, %.1f s in all (CPU use %.1f), peak memory %.1f MiB\n",
                        outcome, m->lx, m->ly, m->lz, clock.wall, clock.Use(), Peak_Memory_MiB());
        }
}

// The block survey: data of a 10 ohm m block between the holes in 100 ohm m,
// inverted unattended.
void Run_Block_Inversion(const std::string& folder, int per_hole)
{
    int data = 0;
    const std::string path = folder + "block.dat";
    std::ofstream(path) << Bore_Survey_Text(per_hole, &data);
    Survey_Data* s = &Survey_Data_1;
    Inversion_Model* m = &Inversion_Model_1;
    Read_Chosen_Data_File(&System_Info, s, m, nullptr, path.c_str());
    if (s->data_loaded != 1) {
        std::printf("block survey: the data set was not read\n");
        return;
    }
    m->use_fem = 0;
    const int64_t cells = static_cast<int64_t>(s->ngridx - 1) * (s->ngridy - 1) * m->nlevels;
    const int cx = s->ngridx - 1, cy = s->ngridy - 1;
    std::vector<float> res(static_cast<size_t>(cells), 100.0f), calc(static_cast<size_t>(s->num_data)),
        residual(static_cast<size_t>(s->num_data));
    for (int64_t c = 0; c < cells; ++c) {
        const int64_t i = c % cx, j = (c / cx) % cy, k = c / (static_cast<int64_t>(cx) * cy);
        if (i >= 4 && i <= 5 && j >= 4 && j <= 5 && k >= per_hole / 3 && k < per_hole / 2)
            res[static_cast<size_t>(c)] = 10.0f;
    }
    Bore_Forward_Request q = Bore_Request(s, m, res.data(), calc.data(), residual.data());
    Start_Box_Recording();
    const bool failed = Calculate_Finite_Grid_Memory_Bore(&System_Info, s, m, 1, nullptr) != 0 ||
                        Calresishbor_res(&q) != 0;
    Show_Run_Report(&m->forward_report, &System_Info, nullptr);
    if (failed) {
        std::printf("block survey: the forward model failed\n");
        for (const Recorded_Box& b : Recorded_Boxes())
            std::printf("  %s: %s\n", b.title.c_str(), b.text.c_str());
        return;
    }
    double log_sum = 0;
    for (int i = 0; i < s->num_data; ++i) {
        s->app_res[i] = calc[static_cast<size_t>(i)];
        log_sum += std::log(calc[static_cast<size_t>(i)]);
    }
    s->data_scale = std::exp(log_sum / s->num_data);
    m->icg = 0;
    m->max_iterations = 5;
    m->unattended_runs = 1;
    std::printf("\nBorehole inversion: 4 x %d electrodes, %d data, %lld cells, conductive block\n", per_hole,
                s->num_data, static_cast<long long>(cells));
    std::printf("Seconds of each stage; thr, wall s, cpu: threads, wall seconds and CPU use ((user + system) / wall)\n"
                "of the iteration.\n");
    std::printf("%-6s %9s %9s %9s %9s %9s %s\n", "iter", "forward s", "jacob s", "normal s", "solve s", "rms %",
                STAGE_HEADER);
    Set_Run_Stage_Observer(Print_Iteration, nullptr);
    Start_Case_Peak_Memory();
    Stage_Clock clock;
    iteration_clock.Restart();
    const int outcome = deconbor(&System_Info, &Graphics_Settings, m, s, path.c_str(), 1,
                                 (folder + "block.inv").c_str(), nullptr);
    clock.Stop();
    Set_Run_Stage_Observer(nullptr, nullptr);
    std::printf("outcome %d, mesh %d x %d x %d, %.1f s in all (CPU use %.1f), peak memory %.1f MiB\n", outcome,
                m->lx, m->ly, m->lz, clock.wall, clock.Use(), Peak_Memory_MiB());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--source-mode") == 0) {
        if (Bench_Source_Mode(argv[2]) != 0)
            return 1;
        argc -= 2;
        argv += 2;
    }
    const int largest = argc > 1 ? std::atoi(argv[1]) : 24;
    Set_Quiet_Boxes(true);
    const std::string folder = Start_Bench_Records("borehole_bench");
    if (folder.empty())
        return 1;
    // A first borehole of 48 electrodes makes 48 layers (50 boundaries).
    if (System_Info.Max_Model_Layers < 60)
        System_Info.Max_Model_Layers = 60;
    if (Allocate_Bench_Records() != 0)
        return 1;
    Build_Buffer_File_Names(&Inversion_Model_1, System_Info.Buffer_Folder);
    Data_Read_Wait_Ms = 0;
    Forward_Check_Wait_Ms = 0;

    std::printf("Borehole forward model and Jacobian: 4 holes on an 11 x 11 grid, 100 ohm m (%d threads, source "
                "mode %d)\n",
                omp_get_max_threads(), Default_Source_Mode);
    std::printf("Each stage: threads, wall seconds and CPU use ((user + system) / wall); the Jacobian as its\n"
                "routine times it within the forward model with it. Peak: the highest resident memory of the case.\n");
    std::printf("%-6s %-4s %6s %10s | %-18s | %-18s | %-18s | %9s\n", "holes", "mesh", "data", "nodes",
                "forward " STAGE_HEADER, "fwd+jac " STAGE_HEADER, "jacob " STAGE_HEADER, "peak MiB");
    int64_t largest_nodes = 0;
    double bore_forward[2] = {}, bore_jacobian[2] = {};
    for (int per_hole : {24, 48}) {
        if (per_hole > largest)
            continue;
        int data = 0;
        const std::string path = folder + "bore.dat";
        std::ofstream(path) << Bore_Survey_Text(per_hole, &data);
        Read_Chosen_Data_File(&System_Info, &Survey_Data_1, &Inversion_Model_1, nullptr, path.c_str());
        if (Survey_Data_1.data_loaded != 1) {
            std::printf("4 x %d: the data set was not read\n", per_hole);
            continue;
        }
        for (int fem : {0, 1})
            for (int layered : {0, 1}) {
                const Timing t = Run_Bore(fem, Survey_Data_1.num_data, layered);
                const Stage_Clock& jacobian = t.jacobian;
                char st[3][48];
                std::printf("4x%-4d %-4s %6d %10lld | %-18s | %-18s | %-18s | %9.0f%s%s\n", per_hole,
                            fem ? "FE" : "FD", Survey_Data_1.num_data, static_cast<long long>(t.nodes),
                            Stage_Text(st[0], sizeof st[0], &t.forward),
                            Stage_Text(st[1], sizeof st[1], &t.with_jacobian), Stage_Text(st[2], sizeof st[2], &jacobian),
                            t.peak_kib / 1024.0, layered ? "  20 over 200 ohm m" : "", t.rc ? "  (failed)" : "");
                if (layered)
                    continue;
                largest_nodes = t.nodes;
                bore_forward[fem] = t.forward.wall;
                bore_jacobian[fem] = jacobian.wall;
            }
    }
    Run_Block_Inversion(folder, largest < 24 ? largest : 24);
    Run_IP_Inversions(folder, 12);
    Release_Forward_Model_Data(&Inversion_Model_1);
    Delete_All_Buffer_Files(&Inversion_Model_1);

    // The surface forward model of a grid whose mesh has about as many nodes.
    int g = 10;
    for (; g < 80; ++g) {
        Forward_Fixture probe(g, g, Layer_Depths(0.5f, 1.15f, 8));
        const Inversion_Model* pm = probe.model.get();
        if (static_cast<int64_t>(pm->lx) * pm->ly * pm->lz >= largest_nodes)
            break;
    }
    std::printf("\nSurface forward model of a %d x %d grid, dipole-dipole, 8 layers\n", g, g);
    std::printf("%-4s %10s | %-18s | %-18s | %9s %14s %14s\n", "mesh", "nodes", "forward " STAGE_HEADER,
                "jacob " STAGE_HEADER, "peak MiB", "bore/surf fwd", "bore/surf jac");
    for (int fem : {0, 1}) {
        Forward_Fixture f(g, g, Layer_Depths(0.5f, 1.15f, 8), 2, fem);
        f.Set_Data(Line_Data(g, 0), 1);
        f.model->icg = 0;
        f.model->jacobian_in_data_order = 1;
        Build_Buffer_File_Names(f.model.get(), f.folder.c_str());
        // The first forward model of a mesh also makes its discretisation
        // correction: the second is timed.
        int rc1 = f.Run(0);
        Start_Case_Peak_Memory();
        Stage_Clock c1;
        rc1 |= f.Run(0);
        c1.Stop();
        const int rc2 = f.Run(1);
        const long peak = Peak_Memory_KiB();
        const Inversion_Model* m = f.model.get();
        const int64_t nodes = static_cast<int64_t>(m->lx) * m->ly * m->lz;
        const Stage_Clock jacobian = Jacobian_Stage(m->forward_data, f.survey->num_data, nodes);
        const double jac = jacobian.wall;
        char st[2][48];
        std::printf("%-4s %10lld | %-18s | %-18s | %9.0f %14.2f %14.2f%s\n", fem ? "FE" : "FD",
                    static_cast<long long>(m->lx) * m->ly * m->lz, Stage_Text(st[0], sizeof st[0], &c1),
                    Stage_Text(st[1], sizeof st[1], &jacobian), peak / 1024.0,
                    c1.wall > 0 ? bore_forward[fem] / c1.wall : 0.0, jac > 0 ? bore_jacobian[fem] / jac : 0.0,
                    rc1 || rc2 ? "  (failed)" : "");
        Delete_All_Buffer_Files(f.model.get());
    }
    Release_Bench_Records(folder);
    return 0;
}
