/*
 * Scales the surface elevations to unit spacings, stores them with their grid positions as nodes
 * and, unless the grid is already distorted, shifts the block corners down by them. The node loop
 * has to finish first, because the corner loop looks its elevations up in node_z. Corners change
 * in place, so a second call on the same request would lower them again.
 */
#include "results/topography_plot.h"

#include <vector>

#include "shell/numeric.h"
#include "shell/survey_data.h"

void Prepare_Topography_Plot(const Survey_Data* survey, Topography_Plot_Request* rq)
{
    const int nx = survey->ngridx, ny = survey->ngridy;
    if (rq->nodes_per_spacing == 3)
        rq->subdivision = 3;
    const float unit_spacing = rq->unit_spacing == 0 ? 1.0f : rq->unit_spacing;
    const float* surface_elevations = rq->surface_elevations;
    float *node_x = rq->node_x, *node_y = rq->node_y, *node_z = rq->node_z;
    std::vector<float> gx(static_cast<size_t>(nx > 0 ? nx : 1)), gy(static_cast<size_t>(ny > 0 ? ny : 1));
    for (int i = 0; i < nx; ++i)
        gx[i] = static_cast<float>(survey->xgrid[i]);
    for (int k = 0; k < ny; ++k)
        gy[k] = static_cast<float>(survey->ygrid[k]);
    float lo = 0, hi = 0;
    for (int k = 0; k < ny; ++k)
        for (int i = 0; i < nx; ++i) {
            const int64_t m = static_cast<int64_t>(k) * nx + i;
            node_x[m] = gx[i];
            node_y[m] = gy[k];
            node_z[m] = surface_elevations[m] / unit_spacing;
            // The first node seeds both limits; starting from 0 would give a false range for
            // ground wholly above or below 0.
            if (m == 0 || node_z[m] < lo)
                lo = node_z[m];
            if (m == 0 || node_z[m] > hi)
                hi = node_z[m];
        }
    rq->lowest = lo;
    rq->highest = hi;
    if (rq->topo_model_type == 2)
        return;   // the distorted grid's corners carry the topography already
    const float *corner_x = rq->corner_x, *corner_y = rq->corner_y;
    float* corner_z = rq->corner_z;
    int64_t b = 0;
    for (int l = 0; l < rq->layers; ++l) {
        const int64_t blocks = static_cast<int64_t>(rq->counts_x[l]) * rq->counts_y[l];
        for (int64_t q = 0; q < blocks; ++q, ++b)
            for (int c = 0; c < 8; ++c) {
                const int64_t at = 8 * b + c;
                // b runs on through the layers: with 20 blocks in the first, the second starts at
                // corner 160. An elevation of 12 m at unit spacing 5 is 2.4, which takes a corner
                // at 1.0 to -1.4.
                corner_z[at] -= Nearest_Grid_Value(corner_x[at], corner_y[at], nx, ny, gx.data(), gy.data(), node_z);
            }
    }
}
