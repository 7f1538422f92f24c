// Calculated data by superposition of electrode potentials, and the misfits.
//
// The potential difference of a datum is the sum of the potentials of its
// current electrodes (+1 A at C1, -1 A at C2) at its potential electrodes P1
// and P2: V = G(C1,P1) - G(C1,P2) - G(C2,P1) + G(C2,P2), with the terms of
// absent electrodes left out (pole-pole, pole-dipole). With far electrodes on
// the mesh the terms of the far electrodes enter through the remote block.
#include <cmath>

#include "forward/forward_model.h"
#include "shell/survey_data.h"

namespace {

inline float G(const float* matrix, int64_t N, int c, int p)
{
    return matrix[(c - 1) + N * (p - 1)];
}

}  // namespace

float Datum_Potential_Difference(const Survey_Data* survey, int remote, const float* matrix,
                                 const float* remote_block, int nelec, int i)
{
    const int64_t N = nelec;
    const int A = static_cast<int>(survey->array_type);
    // R1[e]: potential at e for a unit current at the far current electrode;
    // R2[e]: the same for the far potential electrode; R12: potential at the
    // far current electrode for a current at the far potential electrode.
    const float* R1 = remote_block;
    const float* R2 = remote_block + N;
    const float R12 = remote_block[2 * N];
    {
        const int c1 = survey->c1_index[i] + 1, c2 = survey->c2_index[i] + 1;
        const int p1 = survey->p1_index[i] + 1, p2 = survey->p2_index[i] + 1;
        const int n = survey->data_nelec[i];
        float v;
        if (n <= 2) {
            v = G(matrix, N, c1, p1);
            if (remote == 1)
                v = static_cast<float>(static_cast<double>(v) - R1[p1 - 1] - R2[c1 - 1] + R12);
        } else if (n == 3) {
            v = G(matrix, N, c1, p1) - G(matrix, N, c1, p2);
            if (remote == 1)
                v = v - R1[p1 - 1] + R1[p2 - 1];
        } else if (A == 12) {
            v = G(matrix, N, c1, p1);
        } else {
            const float first = G(matrix, N, c1, p1) - G(matrix, N, c1, p2);
            v = static_cast<float>(static_cast<double>(first) - G(matrix, N, c2, p1) +
                                   G(matrix, N, c2, p2));
        }
        return v;
    }
}

void Add_Datum_Potentials(const Survey_Data* survey, int ohminv, int64_t count, const int32_t* data,
                          const float* added, float* calc)
{
    for (int64_t k = 0; k < count; ++k) {
        const int i = data[k];
        const double v = added[k];
        calc[i] = static_cast<float>(calc[i] + (ohminv == 1 ? v * survey->geofac_scale : v / survey->geofac[i]));
    }
}

void Calculate_Datum_Potentials(const Survey_Data* survey, int remote, const float* matrix,
                                const float* remote_block, int nelec, int ndata, float* out)
{
    for (int i = 0; i < ndata; ++i)
        out[i] = Datum_Potential_Difference(survey, remote, matrix, remote_block, nelec, i);
}

void Calculate_Apparent_Resistivities(const Survey_Data* survey, int ohminv, int remote,
                                      const float* matrix, const float* remote_block, int nelec,
                                      int ndata, float* calc)
{
    Calculate_Datum_Potentials(survey, remote, matrix, remote_block, nelec, ndata, calc);
    for (int i = 0; i < ndata; ++i) {
        if (ohminv == 1)
            calc[i] = calc[i] * survey->geofac_scale;
        else
            calc[i] = calc[i] / survey->geofac[i];
    }
}

float Calculate_Data_Misfits(const Survey_Data* survey, int ohminv, int misfit_norm,
                             const float* weights, const float* data_errors, const float* obs,
                             float* calc, float* misfit, int ndata)
{
    const bool series = survey->ntime >= 2 && survey->complete_series != 1;
    const bool errors = survey->data_err >= 1 && data_errors != nullptr;
    double sum = 0.0;
    int64_t counted = 0;
    for (int i = 0; i < ndata; ++i) {
        float r;
        bool count = true;
        if (series && survey->data_valid && survey->data_valid[i] != 1) {
            calc[i] = obs[i];
            r = 0.0f;
            count = false;
        } else if (ohminv != 0) {
            r = (obs[i] - calc[i]) * (weights ? weights[i] : 1.0f);
        } else if (calc[i] > 0.0f) {
            r = std::log(obs[i] / calc[i]);
        } else {
            r = (obs[i] - calc[i]) / obs[i];
        }
        if (errors)
            r /= data_errors[i];
        misfit[i] = r;
        if (count) {
            sum += misfit_norm == 0 ? static_cast<double>(r) * r : std::fabs(static_cast<double>(r));
            ++counted;
        }
    }
    const double n = counted > 0 ? static_cast<double>(counted) : static_cast<double>(ndata);
    if (n <= 0)
        return 0.0f;
    return static_cast<float>(misfit_norm == 0 ? std::sqrt(sum / n) : sum / n);
}
