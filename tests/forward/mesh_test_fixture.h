// A small survey, model and mesh built in code for the mesh tests: a
// rectangular grid of unit spacing, model layers given by their depths, and
// arrays owned by the fixture (the records only point into them).
#pragma once

#include <memory>
#include <vector>

#include "forward/mesh.h"
#include "inversion/run_report.h"
#include "platform/reporter.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"
#include "unit_grid_fixture.h"

struct Mesh_Test_Setup : Unit_Grid_Records {
    Forward_Mesh mesh;

    // ngx x ngy grid lines one unit apart, layer boundaries depths (0 first),
    // n nodes per spacing, edge index first (lx = 2 first + n (ngx - 1) - 1).
    Mesh_Test_Setup(int ngx, int ngy, std::vector<float> depths, int n = 2, int first = 4)
    {
        Set_Quiet_Boxes(true);
        Start_Box_Recording();
        Set_Unit_Grid(ngx, ngy, depths, n);
        Inversion_Model* m = model.get();
        // As the forward model's record: the mesh routines fill the model's
        // forward report.
        mesh.report = &m->forward_report;
        m->ixfirst = m->jyfirst = first;
        m->lx = 2 * first + n * (ngx - 1) - 1;
        m->ly = 2 * first + n * (ngy - 1) - 1;
        m->lz = Calculate_Vertical_Mesh_Nodes(m, 0, 0.0f, 0, 0.0f);
        Set_Node_Arrays(64);
    }

    int Allocate(int64_t model_cells = 1000)
    {
        return Allocate_Forward_Mesh(&mesh, model->lx, model->ly, model->lz + mesh.water_levels,
                                     model_cells, 48);
    }

    ~Mesh_Test_Setup() { Free_Forward_Mesh(&mesh); }

    // The boxes shown so far, after the run has shown the forward report.
    std::vector<Recorded_Box> Shown_Boxes()
    {
        Show_Run_Report(&model->forward_report, nullptr, nullptr);
        return Recorded_Boxes();
    }

    float& Node_Z(int ix, int iy, int iz) { return mesh.node_z[Mesh_Node_Index(&mesh, ix, iy, iz)]; }
    float& Node_X(int ix, int iy, int iz) { return mesh.node_x[Mesh_Node_Index(&mesh, ix, iy, iz)]; }
    float& Node_Y(int ix, int iy, int iz) { return mesh.node_y[Mesh_Node_Index(&mesh, ix, iy, iz)]; }
};

// Sum of the weights of an electrode node entry.
inline double Weight_Sum(const Electrode_Node_Entry& e)
{
    double sum = 0.0;
    for (int k = 0; k < e.node_count; ++k)
        sum += e.weights[k];
    return sum;
}
