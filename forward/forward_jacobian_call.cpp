// The Jacobian steps of the resistivity forward model
// (forward/forward_jacobian_call.h) are built in jacobian/.
#include "forward/forward_jacobian_call.h"

#include "jacobian/forward_jacobian.h"

int Forward_Model_Jacobian_Steps(const Forward_Jacobian_Request* request)
{
    return Calculate_Forward_Model_Jacobian(request);
}
