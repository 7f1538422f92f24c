// Placeholder of the Jacobian steps (forward/forward_jacobian_call.h) until
// the Jacobian routines are built: a run that asks for the Jacobian stops
// with a message rather than go on with a Jacobian that was never computed.
#include "forward/forward_jacobian_call.h"

#include "platform/reporter.h"

int Forward_Model_Jacobian_Steps(const Forward_Jacobian_Request*)
{
    Error_Beep();
    Message_Box("The Jacobian matrix routines are not available in this build.",
                "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
    return 1;
}
