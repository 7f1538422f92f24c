// The part of a Jacobian request that the resistivity Jacobian
// (jacobian/jacobian_by_data.h) and the complex Jacobian
// (jacobian/complex_jacobian.h) fill alike from the last forward model: the
// electrode roles, the far electrodes and the mesh geometry.
#pragma once

#include "forward/forward_mesh.h"
#include "forward/forward_model.h"
#include "jacobian/forward_jacobian.h"
#include "shell/survey_data.h"

// The role with the longer runs of shared electrodes serves as the source.
// Exchanging current and potential electrodes is exact only when every datum
// has both current and both potential electrodes in its superposition and no
// far electrode takes part. r->array_code must be set; ndata data.
template <class Request>
void Set_Jacobian_Electrodes_And_Mesh(Request* r, const Survey_Data* survey, const Forward_Model_Data* fd,
                                      const Forward_Mesh* mesh, int ndata)
{
    float current = 0, potential = 0;
    Electrode_Repeat_Ratios(survey, ndata, &current, &potential);
    bool all_four = r->array_code != 12 && fd->remote_electrodes == 0;
    for (int i = 0; i < ndata && all_four; ++i)
        all_four = survey->data_nelec[i] == 4;
    if (all_four && current < potential) {
        r->A = survey->p1_index;
        r->M = survey->c1_index;
        r->B = survey->p2_index;
        r->N = survey->c2_index;
        r->source_repeat_ratio = potential;
    } else {
        r->A = survey->c1_index;
        r->M = survey->p1_index;
        r->B = survey->c2_index;
        r->N = survey->p2_index;
        r->source_repeat_ratio = current;
    }
    r->node_offsets = fd->node_offsets;
    r->source_count = fd->source_count;
    r->remote = fd->remote_electrodes == 1 ? 1 : 0;
    if (r->remote) {
        r->remote_offsets[0] = fd->node_offsets[fd->nelec];
        r->remote_offsets[1] = fd->node_offsets[fd->nelec + 1];
    }
    r->ncx = mesh->lx - 1;
    r->ncy = mesh->ly - 1;
    r->ncz = Mesh_Level_Count(mesh) - 1;
    r->d = mesh->nodes_per_spacing;
    r->wx = mesh->dxnode;
    r->wy = mesh->dynode;
    r->wz = mesh->dznode;
    r->xn1 = fd->cell_ix1;
    r->xn2 = fd->cell_ix2;
    r->yn1 = fd->cell_iy1;
    r->yn2 = fd->cell_iy2;
    r->zn1 = fd->cell_iz1;
    r->zn2 = fd->cell_iz2;
    r->mask = mesh->mesh_cell_active;
}
