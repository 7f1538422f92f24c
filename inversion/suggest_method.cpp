// The offer of the Incomplete Gauss-Newton method for large problems.
#include "inversion/suggest_method.h"

#include <cstdio>

#include "platform/reporter.h"
#include "shell/inversion_model.h"

// Decides whether the problem is too large for the present settings and, after a Yes from the
// user, switches the model to icg 2 and, where the Jacobian outgrows the largest block, to
// compressed data.
void Suggest_Incomplete_Gauss_Newton(Inversion_Model* model, int64_t num_data, double largest_block_mib,
                                     int64_t memory_bytes, int array_type, Window_Handle window)
{
    (void)array_type;
    (void)window;
    if (model->icg == 2 && model->data_compression != 0)
        return;
    const double params = model->nmodel_blocks;
    // Formed in double because the product soon passes 32 bits: 50000 parameters and 50000 data
    // give 1e10 bytes, about 9537 MiB, so over_block holds when largest_block_mib is below about
    // 11219.
    const double jacobian_bytes = 4.0 * params * static_cast<double>(num_data);
    const bool over_block = jacobian_bytes > 0.85 * largest_block_mib * 1048576.0;
    const bool large = params > 160000 || num_data > 160000 || static_cast<double>(memory_bytes) < params * params;
    // With icg already 2 the size alone is no reason to ask; over_block must hold too, and a Yes
    // then changes just the compression.
    if (!large || !(model->icg != 2 || over_block))
        return;
    char text[512];
    std::snprintf(text, sizeof text,
                  "The model has %d parameters and the data set %lld data points.\nThe Incomplete Gauss-Newton "
                  "method is recommended for a problem of this size.\nDo you want to use it?",
                  model->nmodel_blocks, static_cast<long long>(num_data));
    if (Message_Box(text, "Incomplete Gauss-Newton method", BOX_YES_NO | BOX_ICON_QUESTION) != ANSWER_YES)
        return;
    model->icg = 2;
    if (over_block)
        model->data_compression = 1;
}
