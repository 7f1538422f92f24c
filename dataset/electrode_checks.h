// Checks of the electrodes of a loaded data set: repeated point electrodes,
// point electrodes too close together for the mesh, the table of
// current-potential electrode pairs and electrode usage.
//
// Electrode numbers: c1_index .. p2_index hold 0-based numbers; the used list
// (used_elec_list) and the pair routines take numbers from 1.
#pragma once

#include <cstdint>

struct Survey_Data;

// Mesh-node brackets of one point electrode on the present grid, with the grid
// split into nenodes mesh intervals per grid interval (index n x k + j is node
// j of grid interval k). Kept beside the point-electrode records in
// Survey_Data::point_nodes; the grid tools read them.
struct Point_Electrode_Nodes {
    int32_t node_x_lo = 0, node_x_hi = 0;  // equal when the electrode is on a node
    int32_t node_y_lo = 0, node_y_hi = 0;
    int32_t cell_x = 0, cell_x_end = 0;    // grid interval holding it, and the next line
    int32_t cell_y = 0, cell_y_end = 0;
    int32_t close_flag = 3;                // 0 close to another used electrode, 3 not
};

// Allocates survey->point_nodes for point-electrode limit + 1 electrodes
// (capacity.point_electrodes) when it is not there yet; 0 or 1 (reported).
// Free_Point_Electrode_Nodes (shell/survey_data.h) releases it.
int Allocate_Point_Electrode_Nodes(Survey_Data* survey);

// Removes point electrodes given twice: electrode k is dropped when it lies
// closer than 0.001 (3-D distance of x, y and depth, positions as read) to an
// earlier electrode j; the first of a group stays. The kept electrodes move
// down in order (x, y, z and depth move) and num_point_elecs becomes their
// number. Returns the number removed.
int Check_Repeated_Point_Electrodes(Survey_Data* survey);

// Brackets point electrode e between mesh nodes in x and y (n mesh intervals
// per grid interval): lo = hi = the nearest node when it lies within
// node_tolerance of it, else the nodes on both sides. Fills lo_x[e], lo_y[e],
// hi_x[e], hi_y[e] and, when point_nodes is allocated, the electrode's
// Point_Electrode_Nodes. Safe to call for different e from parallel loops.
void Nearest_Grid_Node_Indices(Survey_Data* survey, int e, int n, int* lo_x, int* lo_y, int* hi_x,
                               int* hi_y);

// Finds the nearest other used point electrode of used electrode e in whole
// node steps (from the brackets above) and classifies e: close_class = the
// larger step when both are at most 2 (and, with subsurface point electrodes,
// the depths differ by less than 0.25), else 3; step_dx, step_dy = the steps
// (4 and 4 when none). Clears partner and same_datum. Returns the index of the
// nearest (0 when none). Safe for different e from parallel loops.
int Classify_Electrode_Closeness(Survey_Data* survey, int e, const int* lo_x, const int* lo_y,
                                 const int* hi_x, const int* hi_y);

// same_datum of point electrode a: 0 when no datum uses both a and b, 2 when
// the first datum that uses both gives them the same role, 1 otherwise.
// Positions match a datum electrode when their squared horizontal distance is
// below node_tolerance. Writes only a's record.
void Check_Electrodes_Same_Datum(Survey_Data* survey, int a, int b);

// used_elec_list = the numbers (from 1) of the electrodes 1 .. num_elec_positions
// whose elec_used entry is above 0, ascending; num_elecs_used = their count.
void List_Used_Electrodes(Survey_Data* survey);

// Marks the pair of electrode numbers u and v (from 1, either order) in the pair
// table of num_elecs_used x num_elecs_used bytes (row of the lower number,
// column of the higher, by their positions in used_elec_list). 0 when marked;
// 1 when either number is not a used electrode. Shows nothing, so that it can
// run in parallel loops: the caller reports the failure after the loop with
// Report_Electrode_Pair_Error.
int Mark_Electrode_Pair(const Survey_Data* survey, int u, int v, unsigned char* table);

// The box of a failed marking: "Error in electrode numbers %d and %d" (the
// lower and the higher number), title "Electrodes Usuage Check". Call it on
// the user-interface thread.
void Report_Electrode_Pair_Error(int u, int v);

// Marks the pairs C1-P1, C1-P2 (3 or more electrodes), C2-P1 and C2-P2 (4
// electrodes) of every datum in the table, in a parallel loop over the data
// (used_elec_list must be listed). The failures are collected in the loop and,
// after it, the first failing pair of the lowest failing datum is reported
// with Report_Electrode_Pair_Error. Returns the number of data with a failed
// marking (0 when all were marked); the table is then not to be used.
int Mark_Data_Electrode_Pairs(const Survey_Data* survey, unsigned char* table);

// The pair count alone, without the per-electrode pair lists of the fast
// Jacobian: lists the used electrodes, marks the pairs of every datum and sets
// num_pairs and pair_ratio = num_data / num_pairs; after a failed marking,
// num_pairs 0 and pair_ratio 1. 0 on success, 1 after a failure (reported).
int Count_Electrode_Pairs(Survey_Data* survey);

// The pair check that fills num_pairs (and the pair lists) when they are not
// counted yet: the survey data reader's Check_Elec_Pairs.
using Electrode_Pair_Check = void (*)(Survey_Data* survey);

// Switches the fast (electrode-pair) Jacobian off where it cannot help. Does
// nothing unless *fast_jacobian is 1. When num_pairs is 0 the pair check runs
// first (pair_check, or Count_Electrode_Pairs when it is null). Then
// *fast_jacobian = 0 when remote electrodes are present and some datum has more
// than two electrodes, when the pair rows (num_pairs x 4 x model_parameters
// bytes) need more than 90% of memory_budget, or when pair_ratio is below 0.7.
void Check_Electrode_Pair_Option(Survey_Data* survey, uint32_t* fast_jacobian,
                                 int64_t model_parameters, int64_t memory_budget,
                                 Electrode_Pair_Check pair_check = nullptr);

// Counts for every electrode the data that use it (C1 and P1; P2 from three
// electrodes; C2 from four) and sets electrode_use_mean = the mean count over
// the electrodes used by some datum (0 when there are no data).
void Check_Electrode_Usage(Survey_Data* survey);
