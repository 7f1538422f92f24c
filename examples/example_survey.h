// The bundled example: a small 3D surface survey over two buried blocks.
//
// Survey: a 12 x 12 grid of electrodes 1 m apart (x and y from 0 to 11 m).
// Along every row and every column of electrodes:
//   dipole-dipole  C1 C2 P1 P2 at i, i+a, i+a+na, i+2a+na  (a = 1, n = 1..6;
//                  a = 2, n = 1..3)
//   pole-dipole    C1 P1 P2 at i, i+n, i+n+1 with the second current
//                  electrode far away (n = 1..6)
// 2304 data in one general-array data file.
//
// Ground: a 100 ohm.m half-space holding a conductive block (10 ohm.m) and a
// resistive block (1000 ohm.m); each block spans three grid intervals in x
// and y and the model layers whose centres lie between 0.5 and 1.8 m deep.
// The measured values are the program's own forward response of that model
// with 3 % Gaussian noise (a fixed seed, so the data are the same on every
// machine).
//
// Shared by the generator (make_example), the summary of a results file
// (example_summary) and the tests, so that all three agree on where the
// blocks are.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace example {

constexpr int Grid_Lines = 12;                 // electrodes per row and per column
constexpr double Spacing = 1.0;                // metres
constexpr float Background_Resistivity = 100.0f;
constexpr double Noise_Fraction = 0.03;
constexpr uint64_t Noise_Seed = 20240917;
constexpr int Iterations = 5;

struct Block {
    const char* name;
    float resistivity;   // ohm.m
    double x0, x1;       // metres
    double y0, y1;
    double z0, z1;       // depth of the cell centres included, metres
};

constexpr Block Blocks[2] = {
    {"conductive block", 10.0f, 2.0, 5.0, 2.0, 5.0, 0.5, 1.8},
    {"resistive block", 1000.0f, 6.0, 9.0, 6.0, 9.0, 0.5, 1.8},
};

// The block holding a cell centre (metres, depth positive down), or -1.
inline int Block_Of(double x, double y, double z)
{
    for (int b = 0; b < 2; ++b) {
        const Block& k = Blocks[b];
        if (x > k.x0 && x < k.x1 && y > k.y0 && y < k.y1 && z >= k.z0 && z <= k.z1)
            return b;
    }
    return -1;
}

// How well a model shows the blocks. The model is given by the centre of
// every cell (metres, depth positive down) and its resistivity.
struct Block_Recovery {
    double block_mean[2] = {0, 0};    // geometric mean resistivity inside each block
    double outside_mean = 0;          // geometric mean of the cells in no block, above 3 m depth
    double extreme_distance[2] = {0, 0};  // distance (m) from the lowest (block 0) and the
                                          // highest (block 1) cell of the upper 3 m to that block
};

inline double Distance_To_Block(const Block& k, double x, double y, double z)
{
    auto gap = [](double v, double a, double b) { return v < a ? a - v : (v > b ? v - b : 0.0); };
    const double dx = gap(x, k.x0, k.x1), dy = gap(y, k.y0, k.y1), dz = gap(z, k.z0, k.z1);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

inline Block_Recovery Evaluate_Blocks(const std::vector<double>& x, const std::vector<double>& y,
                                      const std::vector<double>& z, const std::vector<float>& rho)
{
    Block_Recovery r;
    double sums[3] = {0, 0, 0};
    int counts[3] = {0, 0, 0};
    size_t lowest = 0, highest = 0;
    bool any = false;
    for (size_t c = 0; c < rho.size(); ++c) {
        if (!(rho[c] > 0.0f) || z[c] > 3.0)
            continue;
        const int b = Block_Of(x[c], y[c], z[c]);
        const int k = b < 0 ? 2 : b;
        sums[k] += std::log(static_cast<double>(rho[c]));
        ++counts[k];
        if (!any || rho[c] < rho[lowest])
            lowest = c;
        if (!any || rho[c] > rho[highest])
            highest = c;
        any = true;
    }
    for (int b = 0; b < 2; ++b)
        r.block_mean[b] = counts[b] ? std::exp(sums[b] / counts[b]) : 0.0;
    r.outside_mean = counts[2] ? std::exp(sums[2] / counts[2]) : 0.0;
    if (any) {
        r.extreme_distance[0] = Distance_To_Block(Blocks[0], x[lowest], y[lowest], z[lowest]);
        r.extreme_distance[1] = Distance_To_Block(Blocks[1], x[highest], y[highest], z[highest]);
    }
    return r;
}

// The blocks count as found where they were put when the conductive block
// is at most half and the resistive block at least twice the background,
// the background is within a factor 1.5 of 100 ohm.m, and the most
// conductive and the most resistive cells lie within 1 m of their blocks.
inline bool Blocks_Found(const Block_Recovery& r)
{
    return r.block_mean[0] > 0 && r.block_mean[0] < 0.5 * Background_Resistivity &&
           r.block_mean[1] > 2.0 * Background_Resistivity && r.outside_mean > Background_Resistivity / 1.5 &&
           r.outside_mean < Background_Resistivity * 1.5 && r.extreme_distance[0] <= 1.0 &&
           r.extreme_distance[1] <= 1.0;
}

// One datum: electrode count (3 or 4) and the grid positions (metres) of
// C1, C2, P1, P2 (C2 unused with 3 electrodes).
struct Datum {
    int count;
    double c1x, c1y, c2x, c2y, p1x, p1y, p2x, p2y;
};

// The data of the survey, in file order: every row, then every column (the
// same layout on a smaller grid of L x L electrodes serves the tests).
inline std::vector<Datum> Survey_Data_Points(int L = Grid_Lines)
{
    std::vector<Datum> data;
    for (int direction = 0; direction < 2; ++direction) {
        for (int line = 0; line < L; ++line) {
            // Position k along the line in metres (x along rows, y along columns).
            auto at = [&](int k, double* x, double* y) {
                *x = (direction == 0 ? k : line) * Spacing;
                *y = (direction == 0 ? line : k) * Spacing;
            };
            auto dd = [&](int a, int n) {
                for (int i = 0; i + 2 * a + n * a <= L - 1; ++i) {
                    Datum d{4, 0, 0, 0, 0, 0, 0, 0, 0};
                    at(i, &d.c1x, &d.c1y);
                    at(i + a, &d.c2x, &d.c2y);
                    at(i + a + n * a, &d.p1x, &d.p1y);
                    at(i + 2 * a + n * a, &d.p2x, &d.p2y);
                    data.push_back(d);
                }
            };
            for (int n = 1; n <= 6; ++n)
                dd(1, n);
            for (int n = 1; n <= 3; ++n)
                dd(2, n);
            for (int n = 1; n <= 6; ++n)
                for (int i = 0; i + n + 1 <= L - 1; ++i) {
                    Datum d{3, 0, 0, 0, 0, 0, 0, 0, 0};
                    at(i, &d.c1x, &d.c1y);
                    at(i + n, &d.p1x, &d.p1y);
                    at(i + n + 1, &d.p2x, &d.p2y);
                    data.push_back(d);
                }
        }
    }
    return data;
}

// The text of a general-array data file of the survey with one value per
// datum (the program's reader takes it; its writer then writes the example).
inline std::string Data_File_Text(const std::vector<Datum>& data, const std::vector<float>& values,
                                  const char* title, int grid_lines = Grid_Lines)
{
    std::string text;
    char line[256];
    std::snprintf(line, sizeof line, "%s\n%d,%d\n%.1f,%.1f\n11\n0\n", title, grid_lines, grid_lines, Spacing,
                  Spacing);
    text += line;
    text += "Type of data (0=Apparent Resistivity,1=Resistance)\n0\n";
    std::snprintf(line, sizeof line, "%zu\n", data.size());
    text += line;
    for (size_t i = 0; i < data.size(); ++i) {
        const Datum& d = data[i];
        if (d.count == 4)
            std::snprintf(line, sizeof line, "4 %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.4f\n", d.c1x, d.c1y,
                          d.c2x, d.c2y, d.p1x, d.p1y, d.p2x, d.p2y, static_cast<double>(values[i]));
        else
            std::snprintf(line, sizeof line, "3 %.1f %.1f %.1f %.1f %.1f %.1f %.4f\n", d.c1x, d.c1y, d.p1x,
                          d.p1y, d.p2x, d.p2y, static_cast<double>(values[i]));
        text += line;
    }
    text += "0\n0\n0\n0\n0\n";
    return text;
}

// Reproducible standard normal numbers: splitmix64 and the Box-Muller
// transform (the same sequence with every compiler and library).
struct Noise {
    uint64_t state = Noise_Seed;
    double spare = 0;
    bool has_spare = false;

    double Uniform()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        return (static_cast<double>(z >> 11) + 0.5) / 9007199254740992.0;  // (0, 1)
    }
    double Normal()
    {
        if (has_spare) {
            has_spare = false;
            return spare;
        }
        const double r = std::sqrt(-2.0 * std::log(Uniform()));
        const double t = 6.283185307179586 * Uniform();
        spare = r * std::sin(t);
        has_spare = true;
        return r * std::cos(t);
    }
};

}  // namespace example
