// Benchmark of the electrode-position derivatives of one iteration on square
// trapezoidal electrode grids (10 x 10 and 20 x 20, unit spacing, dipole-
// dipole data along every x line over a half-space), 2 and 4 mesh nodes per
// spacing, finite elements. Prints the threads, seconds and CPU use ((user +
// system) / wall) of the model Jacobian, of the electrode coefficient matrix
// and of the electrode Jacobian (with the joining of its columns), the times
// of the last two as ratios to the first, and the peak resident memory of
// each case.
//
// Usage: electrode_bench [largest grid, default 20] [repetitions, default 3]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/startup.h"
#include "bench_common.h"
#include "electrodes/electrode_parameters.h"
#include "inversion/run_report.h"
#include "jacobian/electrode_coefficients.h"
#include "jacobian/jacobian_files.h"
#include "shell/thread_count.h"

namespace {

// The Jacobian stage of one forward model and Jacobian; wall -1 when the
// call failed.
Stage_Clock Jacobian_Stage(Forward_Fixture* f, const std::string& columns)
{
    Stage_Clock c;
    const Forward_Model_Request request = f->Request(columns.c_str(), 1);
    const int rc = Forward_Model_And_Jacobian(&System_Info, f->survey.get(), f->model.get(), &request);
    const Forward_Model_Data* fd = f->model->forward_data;
    c.wall = rc == 0 ? fd->jacobian_time : -1.0;
    c.cpu = rc == 0 ? fd->jacobian_cpu_seconds : 0.0;
    if (rc == 0)
        c.threads = Sensitivity_Threads(f->survey->num_data, static_cast<int64_t>(fd->mesh.lx) * fd->mesh.ly *
                                                                 fd->mesh.lz);
    return c;
}

// The faster of a stage's timings (a failed one, wall -1, stands).
void Keep_Faster(Stage_Clock* best, const Stage_Clock* c)
{
    if (c->wall < best->wall)
        *best = *c;
}

}  // namespace

int main(int argc, char** argv)
{
    Install_Program_Steps();
    const int largest = argc > 1 ? std::atoi(argv[1]) : 20;
    const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::printf("Electrode-position derivatives of one iteration (%d threads)\n", omp_get_max_threads());
    std::printf(" grid  n  data  movable | %-18s | %-18s | %-18s | coef/J  elecJ/J  peak MiB\n",
                "model J " STAGE_HEADER, "coef " STAGE_HEADER, "elec J " STAGE_HEADER);
    for (int grid : {10, 20}) {
        if (grid > largest)
            continue;
        for (int n : {2, 4}) {
            Start_Case_Peak_Memory();
            Forward_Fixture f(grid, grid, Layer_Depths(0.5f, 1.15f, 6), n, 1);
            Survey_Data* s = f.survey.get();
            Inversion_Model* m = f.model.get();
            if (Allocate_Inversion_Model_Members(m) != 0)
                return 1;
            s->grid_type = 2;
            s->num_elec_positions = grid * grid;
            m->icg = 0;
            f.Set_Data(Line_Data(grid, 0), 11);
            std::vector<Electrode_Position_Record> start(f.elec);
            s->elec_pos_saved1 = start.data();
            const std::string rows = f.folder + "grrowt", columns = f.folder + "gradmatrix.bin";
            const std::string cap = f.folder + "cap_matrix_elec_file.bin", elec = f.folder + "jacobian_elec_file.bin";
            std::snprintf(m->buffer_file_names[Slot_Grrowt], Buffer_File_Name_Size, "%s", rows.c_str());
            std::snprintf(m->elec_position.cap_matrix_elec_file_name, 512, "%s", cap.c_str());
            std::snprintf(m->elec_position.jacobian_elec_file_name, 512, "%s", elec.c_str());

            // On a shared machine each time is the least of a few repetitions:
            // the electrode Jacobian is the difference of two Jacobian calls.
            Stage_Clock model_j, coefficient_s, all;
            model_j.wall = coefficient_s.wall = all.wall = 1e30;
            int rc = 0;
            Forward_Model_Data* fd = nullptr;
            for (int rep = 0; rep < repetitions && rc == 0; ++rep) {
                m->electrodes_move = 0;
                const Stage_Clock model_rep = Jacobian_Stage(&f, columns);
                Keep_Faster(&model_j, &model_rep);
                Stage_Clock coefficients;
                fd = m->forward_data;
                Set_Movable_Electrodes(m, grid * grid);
                Electrode_Source_Terms terms;
                rc = Write_Electrode_Coefficient_Matrix(s, m, &fd->mesh, fd->sigma, 0, cap.c_str(), &terms,
                                                        &m->forward_report);
                Show_Run_Report(&m->forward_report, &System_Info, nullptr);
                Release_Electrode_Source_Terms(&terms);
                coefficients.Stop();
                Keep_Faster(&coefficient_s, &coefficients);
                m->electrodes_move = 1;
                Stage_Clock all_rep;
                all_rep.wall = -1.0;
                if (rc == 0)
                    all_rep = Jacobian_Stage(&f, columns);
                Keep_Faster(&all, &all_rep);
            }
            const Stage_Clock beyond_model = Stage_Difference(&all, &model_j);
            const Stage_Clock electrode_j = Stage_Difference(&beyond_model, &coefficient_s);
            char st[3][48];
            std::printf(" %4d %2d %5d %8d | %-18s | %-18s | %-18s | %6.2f %8.2f %9.1f\n", grid, n, s->num_data,
                        m->movable_electrodes, Stage_Text(st[0], sizeof st[0], &model_j),
                        Stage_Text(st[1], sizeof st[1], &coefficient_s), Stage_Text(st[2], sizeof st[2], &electrode_j),
                        coefficient_s.wall / model_j.wall, electrode_j.wall / model_j.wall, Peak_Memory_MiB());
            std::fflush(stdout);
            for (const std::string& p : {rows, columns, cap, elec, std::string(fd->nodes_path)})
                unlink(p.c_str());
            Release_Inversion_Model_Part_B(&m->user_layers);
            Release_Inversion_Model_Part_C(&m->positivity);
            Release_Inversion_Model_Part_E(&m->elec_position);
        }
    }
    return 0;
}
