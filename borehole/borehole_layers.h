// Model layers of a data set with borehole electrodes.
#pragma once

struct Survey_Data;
struct Inversion_Model;
struct System_Info_Record;
struct Draw_Context;

// Sets the borehole model layers, their depths and the cells per layer in
// the model record from the borehole electrodes and the data; with show 1
// the report is drawn on dc from *line_y down. Returns the number of model
// cells, which the callers store in nmodel_blocks.
//
// borehole/borehole_layers.cpp holds a weak stand-in (no layers, 0 cells)
// until the borehole inversion defines the routine.
int setmodelbor(Survey_Data* survey, Inversion_Model* model, const System_Info_Record* system, int show,
                int* line_y, Draw_Context* dc);
