// The complex Jacobian is not built yet: a run that asks for it is refused
// here, after the forward model, with a message, so that no iteration goes
// on without its Jacobian.
#include "forward/forward_jacobian_cmplx_call.h"

#include "platform/reporter.h"

int Forward_Model_Complex_Jacobian_Steps(const Forward_Complex_Jacobian_Request*)
{
    Error_Beep();
    Message_Box("The Jacobian of the complex resistivity model is not available.",
                "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
    return 1;
}
