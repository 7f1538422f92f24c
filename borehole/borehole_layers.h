// Model layers of a data set with borehole electrodes.
//
// A borehole model has one column of blocks under every cell of the survey
// grid and one horizontal layer per electrode interval of the first borehole:
// the layer bottoms are the electrode depths of that borehole, and below its
// deepest electrode the table of depths (Inversion_Model::layer_values)
// continues with intervals growing by 15 per cent. layer_depth holds the
// first n + 2 entries (n electrodes of the first borehole); later boreholes
// do not change the layers.
#pragma once

#include <cstdint>

struct Survey_Data;
struct Inversion_Model;
struct System_Info_Record;
struct Draw_Context;

// Sets the borehole model layers, their depths and the cells per layer in
// the model record; with show 1 the report is drawn on dc from *line_y down.
// Layers beyond the model-cell limit are removed from the bottom. Returns
// the number of model cells, which the callers store in nmodel_blocks; 0
// after a box when the data set cannot be laid out (a first borehole of fewer
// than 2 electrodes, more layer boundaries than the layer limit, or not one
// layer within the cell limit), with nlevels 0.
int setmodelbor(Survey_Data* survey, Inversion_Model* model, const System_Info_Record* system, int show,
                int* line_y, Draw_Context* dc);

// Bore_Electrode_Depth: shell/survey_data.h.
