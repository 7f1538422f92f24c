// Model layers of a data set with borehole electrodes: one layer per
// electrode interval of the first borehole, one column of blocks under every
// cell of the survey grid.
#include "borehole/borehole_layers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "grid/model_layers.h"
#include "platform/draw.h"
#include "platform/reporter.h"
#include "shell/inversion_model.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

namespace {

constexpr int REPORT_STEP = 18;

// Prints only when show is exactly 1. Otherwise y stays where it was, which the y == start_y test
// at the end of setmodelbor relies on to detect that nothing was drawn.
void Report(int show, int* y, const char* text, Draw_Context* dc)
{
    if (show == 1)
        Print_Report_Line(y, REPORT_STEP, text, dc);
}

// Refuses the layout: no layers, no cells, the message in a box.
int Refuse_Layers(Inversion_Model* model, const char* text, int* line_y, int y, int start_y)
{
    // All three counts are cleared together so that a refused layout leaves no earlier layer or
    // parameter count behind. The return value is 0, so each failing check in setmodelbor can
    // return this call directly.
    model->nlevels = 0;
    model->nlayers = 0;
    model->nparams = 0;
    Error_Beep();
    Message_Box(text, "Data Error", BOX_OK | BOX_ICON_EXCLAMATION);
    *line_y = y == start_y ? start_y + REPORT_STEP : y;
    return 0;
}

}  // namespace

int setmodelbor(Survey_Data* survey, Inversion_Model* model, const System_Info_Record* system, int show,
                int* line_y, Draw_Context* dc)
{
    char text[512];
    int y = *line_y;
    const int start_y = y;
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "start setmodelbor lx %d ly %d lz %d\n", model->lx, model->ly, model->lz);

    // The depth table has maxlayers + 1 entries, the boundaries maxlayers.
    int maxlayers = system->Max_Model_Layers;
    // The loop that extends the table writes depths[maxlayers] itself, so one entry must be held
    // back: with 50 entries in layer_values, maxlayers is at most 49, the last valid index. An
    // empty table gives -1, which the test for fewer than 2 catches.
    maxlayers = static_cast<int>(std::min<int64_t>(maxlayers, model->array_sizes.layer_values - 1));
    maxlayers = static_cast<int>(std::min<int64_t>(maxlayers, model->array_sizes.layers));
    float* depths = model->layer_values;
    if (maxlayers < 2 || depths == nullptr || model->layer_depth == nullptr ||
        model->layer_blocks_x == nullptr || model->block_corner_x == nullptr)
        return Refuse_Layers(model, "The model arrays are not allocated: no model layers can be set.", line_y,
                             y, start_y);
    if (survey->num_boreholes < 1 || survey->bore_nelec == nullptr)
        return Refuse_Layers(model, "The data set has no borehole electrodes: no borehole model layers can be set.",
                             line_y, y, start_y);

    const int n = survey->bore_nelec[0];
    if (n < 2) {
        snprintf(text, sizeof text,
                 "The first borehole has %d electrode.\nThe model layers of a borehole data set are\n"
                 "set by the electrodes of the first borehole,\nwhich must have at least 2 electrodes.",
                 n);
        return Refuse_Layers(model, text, line_y, y, start_y);
    }
    // The boundaries are the surface, the n electrode depths and one extended depth below them. A
    // borehole of 10 electrodes fills entries 0 to 11 of layer_depth and so needs maxlayers of at
    // least 12.
    if (n + 2 > maxlayers) {
        snprintf(text, sizeof text,
                 "The first borehole has %d electrodes.\nIts model needs %d layer boundaries, more than "
                 "the %d allowed.\nUse a first borehole with at most %d electrodes.",
                 n, n + 2, maxlayers, maxlayers - 2);
        return Refuse_Layers(model, text, line_y, y, start_y);
    }

    if (show == 1) {
        // A null dc skips only the colour changes; the heading still goes to Print_Report_Line.
        // The old colour is put back so that the lines after it are not blue.
        const Colour old = dc ? Set_Text_Colour(dc, Rgb(0, 0, 255)) : 0;
        Print_Report_Line(&y, REPORT_STEP, "Inversion Parameters", dc);
        if (dc)
            Set_Text_Colour(dc, old);
    }

    // Longest arrays along x and along y.
    double xmax = 0.0, ymax = 0.0;
    // An array counts as lying along y when C1 and P1 have exactly equal x, and along x when their
    // y are equal; a datum with both equal enters both maxima. The length runs from C1 to P2 with
    // three electrodes, from C2 to P2 with four, and from C1 to P1 otherwise. The two maxima serve
    // the report only.
    for (int64_t i = 0; i < survey->num_data; ++i) {
        const int e = survey->data_nelec[i];
        if (survey->c1_x[i] == survey->p1_x[i]) {
            const double l = e == 3   ? std::fabs(survey->c1_y[i] - survey->p2_y[i])
                             : e == 4 ? std::fabs(survey->c2_y[i] - survey->p2_y[i])
                                      : std::fabs(survey->c1_y[i] - survey->p1_y[i]);
            ymax = std::max(ymax, l);
        }
        if (survey->c1_y[i] == survey->p1_y[i]) {
            const double l = e == 3   ? std::fabs(survey->c1_x[i] - survey->p2_x[i])
                             : e == 4 ? std::fabs(survey->c2_x[i] - survey->p2_x[i])
                                      : std::fabs(survey->c1_x[i] - survey->p1_x[i]);
            xmax = std::max(xmax, l);
        }
    }
    // Lengths and depths are held in model units; spxx scales them for the printed text only.
    const float u = static_cast<float>(survey->spxx);
    snprintf(text, sizeof text, "Maximum array length in x direction is %6.1f.", xmax * u);
    Report(show, &y, text, dc);
    snprintf(text, sizeof text, "Maximum array length in y direction is %6.1f.", ymax * u);
    Report(show, &y, text, dc);

    // Layer bottoms at the electrode depths of the first borehole; below the
    // deepest electrode the thickness grows by 15 per cent per layer.
    depths[0] = 0.0f;
    // Electrode k - 1 gives entry k because entry 0 is the surface. Layer k (0-based) therefore
    // lies between depths[k] and depths[k + 1].
    for (int k = 1; k <= n; ++k)
        depths[k] = static_cast<float>(Bore_Electrode_Depth(survey, k - 1));
    // The last electrode interval starts the growth. With the deepest electrodes at 8 and 10 the
    // step is 2, so the next depths are 10 + 2.3 = 12.3 and 12.3 + 2.645 = 14.945. The earlier
    // check for at least 2 electrodes keeps the index n - 2 valid.
    double step = Bore_Electrode_Depth(survey, n - 1) - Bore_Electrode_Depth(survey, n - 2);
    for (int k = n + 1; k <= maxlayers; ++k) {
        step = static_cast<float>(step * 1.15);
        depths[k] = static_cast<float>(depths[k - 1] + step);
    }
    // The copy fits because n + 2 was checked against maxlayers, which is itself no larger than
    // the layers size of the model arrays.
    for (int k = 0; k < n + 2; ++k)
        model->layer_depth[k] = depths[k];
    model->nlevels = n;

    // Cell limit: the deepest layers go first.
    const int64_t per_layer = static_cast<int64_t>(survey->ngridx - 1) * (survey->ngridy - 1);
    // The model arrays grow to this model, at most to their limits.
    Model_Array_Limits work;
    // The product is formed in 64 bits and clamped, so a very large grid asks for INT32_MAX cells
    // instead of wrapping to a negative request.
    work.model_cells = static_cast<int32_t>(std::clamp<int64_t>(per_layer * n, 0, INT32_MAX));
    if (Grow_Model_Arrays(model, &work) != 0)   // reported
        return Refuse_Layers(model, "The model arrays could not be enlarged for this model.", line_y, y, start_y);
    // Each block takes eight entries of the corner arrays, so 80000 entries hold 10000 blocks. The
    // sizes are read after the arrays have grown, as the limit must match what is there now.
    const int64_t corner_blocks = model->array_sizes.corners / 8;
    const int64_t limit = std::min<int64_t>(system->Max_Model_Cells, corner_blocks);
    int L = n;
    // With 500 cells per layer, 12 layers and a limit of 5000, L drops from 12 to 10. When
    // per_layer is 0 the loop leaves L at n, which is why per_layer is tested separately below.
    while (L > 0 && per_layer * L > limit)
        --L;
    model->nlevels = L;
    model->nblocks = static_cast<int32_t>(per_layer);
    if (L < 1 || per_layer < 1) {
        snprintf(text, sizeof text,
                 "The model grid has %lld cells in each layer, more than the %lld model cells allowed.\n"
                 "No model layer can be set. Use a model grid with fewer grid lines.",
                 static_cast<long long>(per_layer), static_cast<long long>(limit));
        return Refuse_Layers(model, text, line_y, y, start_y);
    }

    if (L == n) {
        snprintf(text, sizeof text, "Number of layers is %d.", L);
    } else {
        if (show == 1)
            Error_Beep();
        snprintf(text, sizeof text, "Number of layers has been reduced from %d to %d.", n, L);
    }
    Report(show, &y, text, dc);
    snprintf(text, sizeof text, "Depth of last layer is %5.2f to %5.2f.", depths[L - 1] * u, depths[L] * u);
    Report(show, &y, text, dc);
    const int64_t blocks = per_layer * L;
    snprintf(text, sizeof text, "Number of model blocks is %lld.", static_cast<long long>(blocks));
    Report(show, &y, text, dc);
    snprintf(text, sizeof text, "Number of data points is %d.", survey->num_data);
    Report(show, &y, text, dc);

    int written = 0;
    Block_Corners_Request corners;
    // The request is built only now because it needs the final L, after any layers have been
    // dropped.
    Set_Model_Corners_Request(survey, model, L, 0, &corners);
    model->nlayers = Set_Model_Block_Corners(survey, &written, &corners);
    // Every movable electrode adds three unknowns to the blocks: 5000 blocks and 4 movable
    // electrodes make 5012 parameters. The function still returns the block count alone.
    model->nparams = static_cast<int32_t>(blocks + 3 * static_cast<int64_t>(model->movable_electrodes));
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "end setmodelbor lx %d ly %d lz %d\n", model->lx, model->ly, model->lz);
    *line_y = y == start_y ? start_y + REPORT_STEP : y;
    return static_cast<int>(blocks);
}
