// Shared set-up of the least-squares tests: heap records, a scratch folder
// for buffer files, and dense helpers for independent reference results.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lsq/roughness_filter.h"
#include "platform/reporter.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"

struct Lsq_Records {
    std::unique_ptr<Survey_Data> survey = std::make_unique<Survey_Data>();
    std::unique_ptr<Inversion_Model> model = std::make_unique<Inversion_Model>();
    std::string folder;

    Lsq_Records()
    {
        char tmpl[] = "/tmp/lsq_test_XXXXXX";
        folder = mkdtemp(tmpl);
        for (int k = 0; k < Buffer_File_Count; ++k)
            snprintf(model->buffer_file_names[k], Buffer_File_Name_Size, "%s/slot%02d.bin", folder.c_str(), k);
        snprintf(model->flatfil_res_name, sizeof model->flatfil_res_name, "%s/flatfil_file_res.bin", folder.c_str());
        snprintf(model->flatfil_ip_name, sizeof model->flatfil_ip_name, "%s/flatfil_file_ip.bin", folder.c_str());
        Set_Quiet_Boxes(true);
        Start_Box_Recording();
    }
    ~Lsq_Records()
    {
        Free_Filter_Arrays(model.get());
        std::string cmd = "rm -rf '" + folder + "'";
        if (std::system(cmd.c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << folder;
    }
    std::string Path(const char* name) const { return folder + "/" + name; }

    // A normal grid of nx x ny cells and nl layers, one series.
    void Grid(int nx, int ny, int nl)
    {
        survey->ngridx = nx + 1;
        survey->ngridy = ny + 1;
        survey->ntime = 1;
        model->nlevels = nl;
        model->nmodel_blocks = nx * ny * nl;
        model->nparams = nx * ny * nl;
    }
};

// Dense symmetric matrix from 1-based CSR rows holding one triangle.
inline std::vector<double> Dense_From_Rows(int64_t n, const int32_t* rs, const int32_t* cols, const float* vals)
{
    std::vector<double> d(n * n, 0.0);
    for (int64_t i = 1; i <= n; ++i)
        for (int64_t k = rs[i - 1] - 1; k < rs[i] - 1; ++k) {
            const int64_t j = cols[k];
            d[(i - 1) * n + (j - 1)] += vals[k];
            if (j != i)
                d[(j - 1) * n + (i - 1)] += vals[k];
        }
    return d;
}

// Solves the dense symmetric system a x = b (Gaussian elimination with
// partial pivoting, double precision); a is n x n row-major.
inline std::vector<double> Dense_Solve(std::vector<double> a, std::vector<double> b)
{
    const int64_t n = static_cast<int64_t>(b.size());
    for (int64_t c = 0; c < n; ++c) {
        int64_t p = c;
        for (int64_t r = c + 1; r < n; ++r)
            if (std::abs(a[r * n + c]) > std::abs(a[p * n + c]))
                p = r;
        for (int64_t k = 0; k < n; ++k)
            std::swap(a[c * n + k], a[p * n + k]);
        std::swap(b[c], b[p]);
        for (int64_t r = c + 1; r < n; ++r) {
            const double f = a[r * n + c] / a[c * n + c];
            for (int64_t k = c; k < n; ++k)
                a[r * n + k] -= f * a[c * n + k];
            b[r] -= f * b[c];
        }
    }
    std::vector<double> x(n);
    for (int64_t r = n - 1; r >= 0; --r) {
        double s = b[r];
        for (int64_t k = r + 1; k < n; ++k)
            s -= a[r * n + k] * x[k];
        x[r] = s / a[r * n + r];
    }
    return x;
}

// Small deterministic pseudo-random values in [-1, 1).
inline std::vector<float> Pseudo_Random(int64_t n, uint32_t seed)
{
    std::vector<float> v(n);
    uint32_t s = seed * 2654435761u + 1;
    for (auto& x : v) {
        s = s * 1664525u + 1013904223u;
        x = static_cast<float>((s >> 8) / 8388608.0 - 1.0);
    }
    return v;
}
