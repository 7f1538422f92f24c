// A model of box blocks for the tests of plot grids and section corners.
#pragma once

#include <cstdint>
#include <vector>

// A model of box blocks: layer l has nx[l] x ny[l] blocks over the area
// 0..width x 0..height, depths depth[l]..depth[l+1].
struct Box_Model {
    std::vector<int32_t> nx, ny;
    std::vector<float> depth;
    std::vector<float> cx, cy, cz, values;
    Box_Model(std::vector<int32_t> bx, std::vector<int32_t> by, std::vector<float> d, float width, float height)
        : nx(bx), ny(by), depth(d)
    {
        for (size_t l = 0; l < nx.size(); ++l)
            for (int r = 0; r < ny[l]; ++r)
                for (int i = 0; i < nx[l]; ++i) {
                    const float x0 = width * i / nx[l], x1 = width * (i + 1) / nx[l];
                    const float y0 = height * r / ny[l], y1 = height * (r + 1) / ny[l];
                    const float xs[4] = {x0, x0, x1, x1}, ys[4] = {y0, y1, y1, y0};
                    for (int face = 0; face < 2; ++face)
                        for (int c = 0; c < 4; ++c) {
                            cx.push_back(xs[c]);
                            cy.push_back(ys[c]);
                            cz.push_back(depth[l + face]);
                        }
                    values.push_back(static_cast<float>(1000 * l + 100 * r + i + 1));
                }
    }
    int64_t Blocks() const { return static_cast<int64_t>(values.size()); }
};
