// The forward-model fixture with IP values, for the complex (IP) forward
// model: measured IP, the IP half of the error and misfit arrays, the IP
// model after the resistivities.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "forward_fixture.h"
#include "shell/numeric.h"

struct Complex_Fixture : Forward_Fixture {
    std::vector<float> obs_ip, ip_model, calc2, misfit2, errors2;
    std::vector<char> ip_valid;
    float res_rms = 0, ip_rms = 0;

    // n nodes per spacing.
    Complex_Fixture(int ngx, int ngy, std::vector<float> depths, int fem, int n = 2)
        : Forward_Fixture(ngx, ngy, std::move(depths), n, fem)
    {
    }

    // The data and an IP model of K everywhere.
    void Set_Complex_Data(const std::vector<Test_Datum>& data, int array_type, float K)
    {
        Set_Data(data, array_type);
        const size_t n = data.size();
        obs_ip.assign(n, 0.05f);
        ip_valid.assign(n, 1);
        calc2.assign(2 * n, -7.0f);
        misfit2.assign(2 * n, -7.0f);
        errors2.assign(2 * n, 1.0f);
        ip_model.assign(resistivity.size(), K);
        survey->ip_type = IP_TYPE_CHARGEABILITY;
        survey->ip_value = obs_ip.data();
        survey->ip_valid = ip_valid.data();
        survey->num_data_total = static_cast<int32_t>(n);
        model->use_complex_model = 1;
    }

    // One complex forward model through the program's entry.
    int Run_Complex(int jacobian = 0, int* corner_flag = nullptr)
    {
        std::vector<float> m = resistivity;
        m.insert(m.end(), ip_model.begin(), ip_model.end());
        Forward_Model_Request request = Request("", jacobian);
        request.corner_flag = corner_flag;
        request.model_res = m.data();
        request.calc = calc2.data();
        request.data_errors = errors2.data();
        request.misfit = misfit2.data();
        request.obs_ip = obs_ip.data();
        request.res_rms = &res_rms;
        request.ip_rms = &ip_rms;
        request.series_present = valid.data();
        const int rc = Forward_Model_And_Jacobian(&System_Info, survey.get(), model.get(), &request);
        Show_Run_Report(Forward_Model_Report(model.get()), &System_Info, nullptr);
        std::copy(m.begin(), m.begin() + static_cast<long>(resistivity.size()), resistivity.begin());
        return rc;
    }

    // The resistivity model of the same data (IP switched off for the call).
    int Run_Resistivity()
    {
        const int type = survey->ip_type;
        survey->ip_type = 0;
        const int rc = Run();
        survey->ip_type = type;
        return rc;
    }

    float Calc_IP(size_t i) const { return calc2[survey->num_data + i]; }
};

