// The node levels of the forward mesh below the surface and the rules of its
// far padding (see grid/mesh_levels.h).
#include "grid/mesh_levels.h"

#include <algorithm>

#include "shell/inversion_model.h"

namespace {

// Intervals under the model that always keep the edge factor.
constexpr int MESH_FAR_DEPTH_KEEP = 2;

}  // namespace

float Mesh_Far_Growth()
{
    return 2.0f;
}

float Mesh_Far_Reach_Side()
{
    return 2.0f;
}

float Mesh_Far_Reach_Depth()
{
    return 1.0f;
}

int Far_Padding_Split(double first, double growth, int standard, int keep, double target,
                      double far_growth, int* extra)
{
    *extra = 0;
    // Length of near intervals at the normal growth followed by far intervals at the far growth.
    // The first interval is already one growth step longer than first, which itself is not part of
    // the sum.
    auto reach = [&](int near, int far) {
        double s = first, sum = 0.0;
        for (int k = 0; k < near + far; ++k) {
            s *= k < near ? growth : far_growth;
            sum += s;
        }
        return sum;
    };
    if (standard < 0 || reach(standard, 0) >= target)
        return 0;
    const int convertible = std::clamp(standard - std::max(keep, 0), 0, MESH_FAR_PADDING_MAX);
    // The smallest number of converted intervals that reaches the target wins. With first 1,
    // growth 1.5, far growth 2, standard 4, keep 2 and target 14, one gives 13.875 and two give
    // 17.25, so the result is 2 with no extra.
    for (int far = 1; far <= convertible; ++far)
        if (reach(standard - far, far) >= target)
            return far;
    int far = convertible;
    const int near = standard - convertible;
    // All convertible intervals are used up here, so whole intervals are added outside. In the
    // example above a target of 30 needs a third far interval: 35.25, result 3 and one extra. The
    // limit of MESH_FAR_PADDING_MAX can end the loop before the target is reached.
    while (far < MESH_FAR_PADDING_MAX && reach(near, far) < target) {
        ++far;
        ++*extra;
    }
    return far;
}

int Calculate_Vertical_Mesh_Nodes(Inversion_Model* model, int remote_count, float tank_depth,
                                  int tank_data, float grid_diagonal)
{
    const int L = model->nlevels;
    const float* D = model->layer_depth;
    const bool borehole = model->borehole_survey_mesh != 0;
    model->far_padding_levels = 0;
    // n counts all the levels and k those below the last layer, so every level added under the
    // model must raise both.
    int n, k;
    bool deep_bottom;
    if (borehole) {
        const int per = static_cast<int>(model->nenodes_bor);
        const int extra = model->top_nodes_bore;
        n = L * per + extra + 11;
        k = 10;
        if (per > 2) {
            n += per - 2;
            k = per + 8;
        }
        if (extra > 2) {
            n += 2;
            k += 2;
        }
        deep_bottom = true;
    } else {
        switch (model->vertical_mesh_size) {
        case 1: n = 2 * L + 8; k = 8; break;
        case 2: n = 3 * L + 10; k = 10; break;
        case 3: n = 4 * L + 12; k = 12; break;
        default: n = L + 6; k = 6; break;
        }
        if (remote_count == 1) {
            n += 2;
            k += 2;
        } else if (model->nenodes == 3 || model->nenodes == 4) {
            n += 1;
            k += 1;
        }
        deep_bottom = tank_data > 0;
    }
    const float bottom_layer = L >= 0 ? D[L] : 0.0f;
    // Each factor that the tank depth exceeds adds one level: a tank 1.5 times as deep as the last
    // layer passes 1.2 and 1.4 and gets two, one more than twice as deep gets five.
    if (deep_bottom) {
        // A tank (or borehole) deeper than the model needs levels down to it.
        for (float f : {1.2f, 1.4f, 1.6f, 1.8f, 2.0f}) {
            if (tank_depth > f * bottom_layer) {
                ++n;
                ++k;
            }
        }
    }
    model->vertical_nodes_per_layer = k;
    const float growth = model->mesh_growth;
    // The first interval under the model is as thick as the last layer, and each later one is
    // longer by mesh_growth.
    float s = L >= 1 ? D[L] - D[L - 1] : 1.0f;
    float z = bottom_layer;
    for (int i = 0; i < k; ++i) {
        z += s;
        s *= growth;
    }
    if (borehole) {
        model->mesh_bottom = z;
        return n;
    }
    float f = model->use_fem != 0 ? static_cast<float>(model->mesh_extension_count_z)
                                  : model->mesh_extension_depth;
    // The extension factor is reduced for this setting: 3 becomes (3 + 1) * 0.45 = 1.8.
    if (model->extended_mesh_buffer_nodes == 1)
        f = static_cast<float>((f + 1.0) * 0.45);
    if (model->extended_mesh_buffer_nodes == 0) {
        if (tank_data <= 0 && L >= 1) {
            // The far padding below the model: the intervals the layers leave
            // of the n - 1, after the last layer's last interval.
            const float dk = D[L] - D[L - 1];
            const unsigned size = model->vertical_mesh_size;
            const int per = size == 1 ? 2 : size == 2 ? 3 : size >= 3 ? 4 : 1;
            // With size 0 or 1 the first layer counts two intervals, otherwise per. For size 2, 10
            // layers and 40 levels, the layers take 3 + 27 = 30 of the 39 intervals, leaving 9 for
            // the padding.
            const int layer_intervals = (size <= 1 ? 2 : per) + per * (L - 1);
            const float last = L == 1 ? (size <= 1 ? D[1] * 0.4f / 0.7f : D[1] / static_cast<float>(per))
                                      : dk / static_cast<float>(per);
            const float target = Mesh_Far_Reach_Depth() * grid_diagonal;
            int extra = 0;
            model->far_padding_levels = Far_Padding_Split(last, growth, n - 1 - layer_intervals, MESH_FAR_DEPTH_KEEP,
                                                          target, Mesh_Far_Growth(), &extra);
            // Only the added intervals change the counts; converted ones were already in n and k.
            n += extra;
            k += extra;
            model->vertical_nodes_per_layer = k;
        }
        model->mesh_bottom = z;
        return n;
    }
    if (tank_data <= 0 && f * grid_diagonal > z) {
        // Extended boundaries: deepen the mesh towards f times the grid extent.
        for (int added = 0; added < 25 && f * grid_diagonal > z; ++added) {
            // Growth carries on from the interval length the first loop ended with, so the spacing
            // stays graded. At most 25 steps are taken, even if the wanted depth is not reached.
            z += s;
            s *= growth;
            ++n;
            ++k;
        }
        model->mesh_bottom = z;
        model->vertical_nodes_per_layer = k - 1;
        return n - 1;
    }
    model->mesh_bottom = z;
    return n;
}
