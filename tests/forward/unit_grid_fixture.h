// The records shared by the forward-model and mesh test fixtures: a survey
// on a rectangular grid of electrodes one unit apart, an inversion record
// with model layers given by their depths, and the arrays they point into
// (owned here; the records only point into them).
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "shell/inversion_model.h"
#include "shell/survey_data.h"

struct Unit_Grid_Records {
    std::unique_ptr<Survey_Data> survey = std::make_unique<Survey_Data>();
    std::unique_ptr<Inversion_Model> model = std::make_unique<Inversion_Model>();
    std::vector<double> xgrid, ygrid;
    std::vector<float> layers, topo, offset;
    std::vector<Electrode_Position_Record> elec;
    std::vector<Long_Electrode_Record> longs;
    std::vector<Point_Electrode_Record> points;
    std::vector<Electrode_Node_Entry> nodes;

    // ngx x ngy grid lines one unit apart (flat surface, room for 8 long and
    // 8 point electrodes), layer boundary depths (0 first), n mesh nodes per
    // unit spacing.
    void Set_Unit_Grid(int ngx, int ngy, const std::vector<float>& depths, int n)
    {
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
    }

    // Once the mesh sizes lx, ly are set: the node depth offsets (lx ly, all
    // 0) and electrode_entries electrode node entries.
    void Set_Node_Arrays(size_t electrode_entries)
    {
        Inversion_Model* m = model.get();
        offset.assign(static_cast<size_t>(m->lx) * m->ly, 0.0f);
        m->node_depth = offset.data();
        m->array_sizes.mesh_nodes = static_cast<int64_t>(offset.size());
        nodes.resize(electrode_entries);
        m->elec_nodes = nodes.data();
        m->array_sizes.electrodes = static_cast<int64_t>(nodes.size());
    }
};
