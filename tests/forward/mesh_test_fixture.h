// A small survey, model and mesh built in code for the mesh tests: a
// rectangular grid of unit spacing, model layers given by their depths, and
// arrays owned by the fixture (the records only point into them).
#pragma once

#include <memory>
#include <vector>

#include "forward/mesh.h"
#include "platform/reporter.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"

struct Mesh_Test_Setup {
    std::unique_ptr<Survey_Data> survey = std::make_unique<Survey_Data>();
    std::unique_ptr<Inversion_Model> model = std::make_unique<Inversion_Model>();
    Forward_Mesh mesh;
    std::vector<double> xgrid, ygrid;
    std::vector<float> layers, topo, offset;
    std::vector<Electrode_Position_Record> elec;
    std::vector<Long_Electrode_Record> longs;
    std::vector<Point_Electrode_Record> points;
    std::vector<Electrode_Node_Entry> nodes;

    // ngx x ngy grid lines one unit apart, layer boundaries depths (0 first),
    // n nodes per spacing, edge index first (lx = 2 first + n (ngx - 1) - 1).
    Mesh_Test_Setup(int ngx, int ngy, std::vector<float> depths, int n = 2, int first = 4)
    {
        Set_Quiet_Boxes(true);
        Start_Box_Recording();
        Survey_Data* s = survey.get();
        Inversion_Model* m = model.get();
        s->ngridx = ngx;
        s->ngridy = ngy;
        for (int i = 0; i < ngx; ++i)
            xgrid.push_back(i);
        for (int j = 0; j < ngy; ++j)
            ygrid.push_back(j);
        s->xgrid = xgrid.data();
        s->ygrid = ygrid.data();
        s->xgrid_last = static_cast<float>(ngx - 1);
        s->ygrid_last = static_cast<float>(ngy - 1);
        elec.resize(static_cast<size_t>(ngx) * ngy + 1);
        for (int j = 0; j < ngy; ++j)
            for (int i = 0; i < ngx; ++i) {
                elec[j * ngx + i].x = i;
                elec[j * ngx + i].y = j;
            }
        s->elec_pos = elec.data();
        topo.assign(static_cast<size_t>(ngx) * ngy, 0.0f);
        s->topo_grid = topo.data();
        longs.resize(8);
        points.resize(8);
        s->long_elec = longs.data();
        s->point_elec = points.data();

        layers = depths;
        layers.resize(64, 0.0f);
        m->layer_depth = layers.data();
        m->nlevels = static_cast<int>(depths.size()) - 1;
        m->nenodes = n;
        m->ixfirst = m->jyfirst = first;
        m->lx = 2 * first + n * (ngx - 1) - 1;
        m->ly = 2 * first + n * (ngy - 1) - 1;
        m->lz = Calculate_Vertical_Mesh_Nodes(m, 0, 0.0f, 0, 0.0f);
        offset.assign(static_cast<size_t>(m->lx) * m->ly, 0.0f);
        m->node_depth = offset.data();
        m->array_sizes.mesh_nodes = static_cast<int64_t>(offset.size());
        nodes.resize(64);
        m->elec_nodes = nodes.data();
        m->array_sizes.electrodes = static_cast<int64_t>(nodes.size());
    }

    int Allocate(int64_t model_cells = 1000)
    {
        return Allocate_Forward_Mesh(&mesh, model->lx, model->ly, model->lz + mesh.water_levels,
                                     model_cells, 48);
    }

    ~Mesh_Test_Setup() { Free_Forward_Mesh(&mesh); }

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
