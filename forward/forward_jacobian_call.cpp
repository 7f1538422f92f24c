// The Jacobian steps of the resistivity forward model
// (forward/forward_jacobian_call.h) are built in jacobian/; here the
// calculated data are handed over in the form the kernels expect.
#include "forward/forward_jacobian_call.h"

#include "forward/forward_model.h"
#include "jacobian/forward_jacobian.h"
#include "shell/alloc.h"

int Forward_Model_Jacobian_Steps(const Forward_Jacobian_Request* request)
{
    const Forward_Model_Data* fd = request->fd;
    const int n = request->ndata;
    if (fd == nullptr || fd->correction_active != 1 || fd->correction_count < n || n < 1)
        return Calculate_Forward_Model_Jacobian(request);
    // A corrected datum is c V with V the mesh potential difference. Its
    // logarithm has the Jacobian row of V, which the kernels normalise by
    // 1 / V: they get V's calculated value. Its linear value has c times the
    // row of V: the data weights carry c.
    float* calc = nullptr;
    float* weights = nullptr;
    if (Alloc_Array(&calc, static_cast<int64_t>(n) + 1) != 0 ||
        (request->weights && Alloc_Array(&weights, static_cast<int64_t>(n) + 1) != 0)) {
        Free_Array(&calc);
        Report_Allocation_Failure("the corrected data of the Jacobian",
                                  sizeof(float) * 2 * (static_cast<size_t>(n) + 1));
        return 1;
    }
    Forward_Jacobian_Request q = *request;
    for (int i = 0; i < n; ++i) {
        const float c = fd->datum_correction[i];
        calc[i] = request->calc[i] / c;
        if (weights)
            weights[i] = request->weights[i] * c;
    }
    q.calc = calc;
    if (weights)
        q.weights = weights;
    const int rc = Calculate_Forward_Model_Jacobian(&q);
    Free_Array(&calc);
    Free_Array(&weights);
    return rc;
}
