// Weak stand-in of the borehole model layers (borehole/borehole_layers.h):
// a definition in the borehole inversion replaces it at link time.
#include "borehole/borehole_layers.h"

__attribute__((weak)) int setmodelbor(Survey_Data*, Inversion_Model*, const System_Info_Record*, int, int*,
                                      Draw_Context*)
{
    return 0;
}
