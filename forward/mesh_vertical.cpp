// Node levels of the forward mesh: the vertical spacings from the model
// layers and the depth of every node under the ground relief and the water
// layer (the number of levels is counted in grid/mesh_levels.cpp).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "forward/mesh.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/survey_data.h"

namespace {

// Appends intervals to dznode without passing its lz - 1 entries.
struct Interval_Writer {
    float* dz;
    int count;
    int limit;
    // Counts the intervals that did not fit as well, so a count above limit tells the caller that
    // the layers needed more than dznode holds.
    void add(float value)
    {
        if (count < limit)
            dz[count] = value;
        ++count;
    }
};

}  // namespace

// Fills dznode downwards: the first layer, each deeper layer, then growing intervals until lz - 1
// entries are set. Surplus intervals are dropped by the writer, and the function still returns
// MESH_OK.
int Set_Vertical_Node_Spacing(const Survey_Data* survey, const Inversion_Model* model,
                              Forward_Mesh* mesh)
{
    Interval_Writer w{mesh->dznode, 0, mesh->lz - 1};
    const float* depth = model->layer_depth;
    const int layers = model->nlevels;
    if (layers < 1 || w.limit < 1)
        return MESH_OK;
    // The first layer starts at depth zero, so its lower boundary is also its thickness; deeper
    // layers use differences of neighbouring entries.
    const float t1 = depth[1];
    const float cap = model->edge_distance;
    const bool borehole = survey->num_boreholes > 0 ||
                          survey->borehole_format_converted_to_subsurface_point != 0;
    if (!borehole) {
        const unsigned size = model->vertical_mesh_size;
        if (size <= 1) {
            // The two parts add up to t1: a first layer of 0.7 gives 0.3 and 0.4.
            w.add(t1 * 0.3f / 0.7f);
            w.add(t1 * 0.4f / 0.7f);
        } else {
            const int parts = size == 2 ? 3 : 4;
            for (int p = 0; p < parts; ++p)
                w.add(t1 / static_cast<float>(parts));
        }
        for (int k = 1; k < layers; ++k) {
            const float dk = depth[k + 1] - depth[k];
            // The last sub-interval takes the rounding, so that the layer
            // boundaries fall exactly on node levels.
            if (size == 1) {
                w.add(dk / 2.0f);
                w.add(dk / 2.0f);
            } else if (size == 2) {
                w.add(dk / 3.0f);
                w.add(dk / 3.0f);
                w.add(dk - 2.0f * (dk / 3.0f));
            } else if (size == 3) {
                w.add(dk / 4.0f);
                w.add(dk / 4.0f);
                w.add(dk / 4.0f);
                w.add(dk - 3.0f * (dk / 4.0f));
            } else {
                // Sizes 0 and above 3 keep each deeper layer as one interval, although the first
                // layer was still split into two or four.
                w.add(dk);
            }
        }
        // Below the model the intervals grow by edge_expansion_factor, the
        // last far_padding_levels of them by the far factor.
        const float growth = model->mesh_growth;
        const float far_growth = Mesh_Far_Growth();
        // Index of the first far interval: with limit 20 and 3 far levels, entries 17, 18 and 19
        // use the far factor.
        const int far_from = w.limit - std::clamp(model->far_padding_levels, 0, MESH_FAR_PADDING_MAX);
        // Growth continues from the last interval written. The upper bound on count matters
        // because a count past limit would index an entry that was never stored.
        float s = w.count > 0 && w.count <= w.limit ? mesh->dznode[w.count - 1] : t1;
        while (w.count < w.limit) {
            // The capped value is carried into the next turn, so the cap limits the whole series
            // and not just one interval.
            s = std::min(s * (w.count >= far_from ? far_growth : growth), cap);
            w.add(s);
        }
    } else {
        const int top = std::max(1, model->top_nodes_bore);
        const float top_step = survey->deep_borehole_survey == 1 && mesh->top_node_spacing > 0.0f
                                   ? mesh->top_node_spacing
                                   : t1 / static_cast<float>(top);
        for (int p = 0; p < top; ++p)
            w.add(top_step);
        // At least one interval per layer, which also keeps the division below from being by zero.
        const int per = std::max(1u, model->nenodes_bor);
        for (int k = 1; k < layers; ++k) {
            const float dk = depth[k + 1] - depth[k];
            for (int p = 0; p < per; ++p)
                w.add(dk / static_cast<float>(per));
        }
        float s = w.count > 0 && w.count <= w.limit ? mesh->dznode[w.count - 1] : t1;
        // The borehole mesh has its own growth series: after an interval of 1.0 come 1.25, 1.5625
        // and then about 2.27, unless capped.
        for (int below = 0; w.count < w.limit; ++below) {
            s = std::min(s * (below < 2 ? 1.25f : 1.45f), cap);
            w.add(s);
        }
    }
    return MESH_OK;
}

// Depth is positive downwards, so in every column each level must lie at least 1e-4 below the one
// above. Stops at the first pair that does not.
int Check_Node_Depth_Order(Forward_Mesh* mesh)
{
    mesh->z_reversal = 0;
    const int levels = Mesh_Level_Count(mesh);
    const int64_t columns = static_cast<int64_t>(mesh->lx) * mesh->ly;
    for (int i = 1; i < levels; ++i) {
        const float* upper = mesh->node_z + columns * (i - 1);
        const float* lower = mesh->node_z + columns * i;
        for (int j = 1; j <= mesh->ly; ++j) {
            for (int k = 1; k <= mesh->lx; ++k) {
                const int64_t q = (k - 1) + static_cast<int64_t>(mesh->lx) * (j - 1);
                if (lower[q] - upper[q] < 1e-4f) {
                    // One message for the mesh, however many nodes cross.
                    mesh->z_reversal = 1;
                    char text[128];
                    // The 0-based index i of the lower level equals the 1-based number of the
                    // upper one, which is the level printed here.
                    snprintf(text, sizeof text, "Z coordinate reversal at node %d %d %d", k, j, i);
                    Report_Box(mesh->report, REPORT_NO_BEEP, text, "Error Message",
                               BOX_OK | BOX_ICON_EXCLAMATION);
                    return MESH_ERROR_Z_REVERSAL;
                }
            }
        }
    }
    return MESH_OK;
}

// Places the W levels above the ground in every column. The ground itself is level W, written
// earlier by Set_Mesh_Node_Depths; wet may be null and is left untouched when water_mesh is 0.
void Set_Water_Level_Depths(const Survey_Data* survey, Forward_Mesh* mesh, const float* offset, uint8_t* wet)
{
    const int W = mesh->water_levels;
    if (W < 1)
        return;
    const int64_t columns = static_cast<int64_t>(mesh->lx) * mesh->ly;
    float* node_z = mesh->node_z;
    const int L = mesh->land_levels;
    const float t0 = mesh->water_level_table[W - L];
    const float surface = survey->zwater;
    const float land_top = survey->water_bottom;
    for (int64_t q = 0; q < columns; ++q) {
        // Water depth over this column's ground; negative where the ground rises above the water
        // surface.
        const float d = surface - offset[q];
        auto at = [&](int k) -> float& { return node_z[columns * k + q]; };
        if (survey->water_mesh == 0) {
            // Scales the table to the local depth. With surface 10, ground 6, t0 2 and table
            // values 0 and 1, the levels are -10 and -8.
            for (int k = 0; k < W; ++k)
                at(k) = -surface + mesh->water_level_table[k] * d / t0;
        } else if (d >= 0.05f) {
            if (wet)
                wet[q] = 1;
            // With land_top 12, surface 10 and two land levels, these lie at -12 and -11, and the
            // water levels follow from the surface.
            const float step = std::fabs(land_top - surface) / static_cast<float>(L);
            for (int k = 0; k < L; ++k)
                at(k) = -land_top + static_cast<float>(k) * step;
            for (int k = L; k < W; ++k)
                at(k) = -surface + mesh->water_level_table[k - L] * d / t0;
        } else if (d <= 0.025f) {
            if (wet)
                wet[q] = 0;
            // Dry column: W equal steps from land_top end on the ground. For land_top 12, ground
            // 11 and W 4 the levels are -12, -11.75, -11.5 and -11.25, then the ground at -11.
            const float step = (land_top - offset[q]) / static_cast<float>(W);
            for (int k = 0; k < W; ++k)
                at(k) = -land_top + static_cast<float>(k) * step;
        } else {
            if (wet)
                wet[q] = 0;
            // Shoreline column, between 0.025 and 0.05 of water: the land levels stop 0.05 above
            // the ground and the other W - L levels share that strip evenly.
            const float step = (land_top - offset[q] - 0.05f) / static_cast<float>(L);
            for (int k = 0; k < L; ++k)
                at(k) = -land_top + static_cast<float>(k) * step;
            const float fine = 0.05f / static_cast<float>(W - L);
            for (int k = L; k < W; ++k)
                at(k) = -land_top + static_cast<float>(L) * step + static_cast<float>(k - L) * fine;
        }
    }
}

int Set_Mesh_Node_Depths(const Survey_Data* survey, const Inversion_Model* model,
                         Forward_Mesh* mesh)
{
    const int lz = mesh->lz;
    const int W = mesh->water_levels;
    const int64_t columns = static_cast<int64_t>(mesh->lx) * mesh->ly;
    const float* offset = model->node_depth;
    float* znode = mesh->znode;
    float* node_z = mesh->node_z;

    // The lowest ground point below the reference level; a relief deeper than
    // half the last interval lowers the flat base of the mesh.
    float relief = 0.0f;
    for (int64_t q = 0; q < columns; ++q)
        relief = std::max(relief, -offset[q]);
    const float saved_bottom = znode[lz - 1];
    // Keeps at least half of the last interval under the lowest ground. With an interval of 10, a
    // relief of 4 leaves 6; a relief of 8 lowers the base by 8 and restores the full 10.
    if (relief > (znode[lz - 1] - znode[lz - 2]) * 0.5f)
        znode[lz - 1] += relief;

    for (int i = 1; i <= lz; ++i) {
        // Ground levels are stored after the W water levels. All follow the relief except the
        // last, which stays flat.
        float* level = node_z + columns * (W + i - 1);
        for (int64_t q = 0; q < columns; ++q)
            level[q] = i == lz ? znode[lz - 1] : znode[i - 1] - offset[q];
    }

    if (survey->underwater >= 1 && W > 0) {
        Set_Water_Level_Depths(survey, mesh, offset, mesh->wet_column);
        // node_z already holds the lowered base, so only the znode entry goes back.
        znode[lz - 1] = saved_bottom;
    }
    return Check_Node_Depth_Order(mesh);
}
