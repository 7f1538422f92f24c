// IP parameter transforms and the IP model update (inversion/ip_update.h).
#include "inversion/ip_update.h"

#include <cmath>

#include "shell/inversion_model.h"

float Transform_IP_Parameter(const Inversion_Model* model, int direction, float value)
{
    const double lo = model->ip_lower_limit, hi = model->ip_upper_limit;
    switch (model->ip_transform) {
    case 1:
        if (direction == 1)
            return value * value;
        return std::sqrt(static_cast<double>(value) <= 0.0 ? 1e-7f : value);
    case 2:
        if (direction == 1)
            return std::exp(value);
        return std::log(static_cast<double>(value) <= 0.0 ? 1e-7f : value);
    case 3: {
        if (direction == 1) {
            const float s = std::sin(value);
            return static_cast<float>(lo + (hi - lo) * s * s);
        }
        float t = static_cast<float>((value - lo) / (hi - lo));
        // A value outside the range has no real arcsine; it takes the
        // parameter of the nearer limit instead of a NaN that would spread
        // through the whole model.
        if (!(t <= 1.0f))
            t = 1.0f;
        if (t < -1.0f)
            t = -1.0f;
        return t > 0.0f ? std::asin(std::sqrt(t)) : std::asin(t);
    }
    default:
        return value;
    }
}

namespace {

// The upper clamp of the IP model is compared in double precision and stored
// as the single-precision 0.9.
float Clamp_IP_Value(float m)
{
    if (static_cast<double>(m) > 0.9)
        return 0.9f;
    if (m <= 0.0f)
        return 1e-6f;
    return m;
}

}  // namespace

int Update_IP_Model(const Inversion_Model* model, int64_t series_count, float* ip_model,
                    float* ip_param, const float* step)
{
    const int64_t n = series_count * static_cast<int64_t>(model->nmodel_blocks);
    const int type = static_cast<int>(model->ip_transform);
    for (int64_t i = 0; i < n; ++i) {
        float p = ip_param[i] + step[i];
        switch (type) {
        case 1:
            if (std::fabs(static_cast<double>(p)) > 0.9)
                p = p < 0.0f ? -0.9f : 0.9f;
            ip_model[i] = Clamp_IP_Value(p * p);
            break;
        case 2:
            ip_model[i] = Clamp_IP_Value(std::exp(p));
            break;
        case 3:
            ip_model[i] = Transform_IP_Parameter(model, 1, p);
            break;
        default:
            // Without a transform the model and the parameter are updated
            // apart: a clamped model value does not pull its parameter back.
            ip_model[i] = Clamp_IP_Value(ip_model[i] + step[i]);
            break;
        }
        ip_param[i] = p;
    }
    return 0;
}
