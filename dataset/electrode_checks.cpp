/*
 * Relates electrodes to the mesh, to each other and to the data. For point electrodes,
 * Nearest_Grid_Node_Indices brackets a position between mesh nodes, Classify_Electrode_Closeness
 * compares those brackets to find the nearest neighbour, and Check_Electrodes_Same_Datum tells
 * whether two electrodes share a datum. For numbered electrodes, List_Used_Electrodes builds the
 * list that indexes the pair table, Mark_Data_Electrode_Pairs fills the table, and
 * Count_Electrode_Pairs sums it into num_pairs and pair_ratio, on which
 * Check_Electrode_Pair_Option decides. The results are kept in the survey record, so these steps
 * depend on that order.
 */
#include "dataset/electrode_checks.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "dataset/dataset_trace.h"
#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/survey_data.h"

namespace {

// Position of the mesh node `node` along one axis: node n k + j lies j/n of
// the way through grid interval k; node n (lines - 1) is the last grid line.
double Node_Position(const double* g, int lines, int n, int node)
{
    // With g = {0, 2, 6} and n = 4, node 6 has k = 1 and j = 2 and lies at 2 + 4 x 2 / 4 = 4. Node
    // 8 has k = 2 and takes the early return, because g[k + 1] would lie past the end of the
    // array.
    const int k = node / n;
    if (k >= lines - 1)
        return g[lines - 1];
    const int j = node - n * k;
    return g[k] + (g[k + 1] - g[k]) * j / n;
}

// Brackets position p between mesh nodes of one axis.
void Bracket_Axis(const double* g, int lines, int n, double p, double tolerance, int* lo, int* hi,
                  int* cell, int* cell_end)
{
    // Without a complete interval there is nothing to bracket, so fixed values are returned and g
    // is not read.
    if (lines < 2 || n < 1) {
        *lo = *hi = 0;
        *cell = 0;
        *cell_end = 1;
        return;
    }
    const int last = n * (lines - 1);
    // Scan in increasing order; a later node wins only when strictly closer.
    int best = 0;
    double best_distance = std::fabs(p - g[0]);
    for (int node = 1; node <= last; ++node) {
        const double d = std::fabs(p - Node_Position(g, lines, n, node));
        if (d < best_distance) {
            best_distance = d;
            best = node;
        }
    }
    // Within the tolerance both ends are the same node. Otherwise, with g = {0, 2, 6} and n = 4, p
    // = 4.2 is nearest to node 6 at 4 and gives the bracket 6 to 7, while p = 3.9 gives 5 to 6.
    if (best_distance <= tolerance) {
        *lo = *hi = best;
    } else if (Node_Position(g, lines, n, best) < p) {
        // Beyond the last line the bracket is the last interval.
        *lo = best < last ? best : last - 1;
        *hi = best < last ? best + 1 : last;
    } else {
        // Left of the first line there is no node below: both are node 0.
        *lo = best > 0 ? best - 1 : 0;
        *hi = best;
    }
    // A node on an inner grid line belongs to the interval on its right. The last node has no such
    // interval and is moved back: node 8 with n = 4 and three lines gives 2, corrected to 1.
    int c = *lo / n;
    if (c == lines - 1)
        c -= 1;
    *cell = c;
    *cell_end = c + 1;
}

// Counts the node steps between the facing ends of two brackets. Brackets 3 to 4 and 6 to 7 are 6
// - 4 = 2 apart; equal lower nodes or a shared end node give 0. The result is not negative,
// because a bracket spans at most one step.
int Node_Step(int lo_e, int hi_e, int lo_i, int hi_i)
{
    if (lo_e == lo_i)
        return 0;
    if (lo_e < lo_i)
        return lo_i - hi_e;
    return lo_e - hi_i;
}

// Role of the point (x, y) in datum i: 1 C1, 2 C2, 3 P1, 4 P2, 0 none.
int Datum_Role(const Survey_Data* s, int64_t i, double x, double y, double t, bool* at_c2)
{
    // The squared distance is compared with t, so t = 0.01 accepts points closer than 0.1.
    auto near = [&](double ex, double ey) {
        const double dx = x - ex, dy = y - ey;
        return dx * dx + dy * dy < t;
    };
    // The later tests win when electrodes coincide: P2 replaces P1 or C1, and C2 replaces any of
    // them. The electrode count is tested first so that P2 and C2 positions are read only for data
    // that have them.
    const int nelec = s->data_nelec[i];
    int role = 0;
    if (near(s->p1_x[i], s->p1_y[i]))
        role = 3;
    else if (near(s->c1_x[i], s->c1_y[i]))
        role = 1;
    if (nelec >= 3 && near(s->p2_x[i], s->p2_y[i]))
        role = 4;
    *at_c2 = false;
    if (nelec >= 4 && near(s->c2_x[i], s->c2_y[i])) {
        role = 2;
        *at_c2 = true;
    }
    return role;
}

// The pairs of datum i as electrode numbers from 1; returns their count.
int Datum_Pairs(const Survey_Data* s, int64_t i, int pairs[4][2])
{
    // Pairs join a current electrode to a potential electrode, so 2, 3 or 4 electrodes give 1, 2
    // or 4 pairs. The stored indices start at 0 and the numbers used by the pair table at 1, hence
    // the additions.
    const int nelec = s->data_nelec[i];
    const int c1 = s->c1_index[i] + 1, p1 = s->p1_index[i] + 1;
    int count = 0;
    pairs[count][0] = c1;
    pairs[count++][1] = p1;
    if (nelec >= 3) {
        pairs[count][0] = c1;
        pairs[count++][1] = s->p2_index[i] + 1;
    }
    if (nelec >= 4) {
        const int c2 = s->c2_index[i] + 1;
        pairs[count][0] = c2;
        pairs[count++][1] = p1;
        pairs[count][0] = c2;
        pairs[count++][1] = s->p2_index[i] + 1;
    }
    return count;
}

}  // namespace

int Allocate_Point_Electrode_Nodes(Survey_Data* s)
{
    // An existing array is kept at its present size and its contents are not reset.
    if (s->point_nodes)
        return 0;
    int64_t count = s->capacity.point_electrodes > 0 ? s->capacity.point_electrodes
                                                     : (int64_t)s->num_point_elecs;
    // The extra entry keeps the request above zero when there are no point electrodes.
    count += 1;
    if (Alloc_Array(&s->point_nodes, count) != 0) {
        Report_Allocation_Failure("the point-electrode mesh nodes",
                                  (size_t)count * sizeof(Point_Electrode_Nodes));
        return 1;
    }
    for (int64_t e = 0; e < count; ++e)
        s->point_nodes[e] = Point_Electrode_Nodes{};
    return 0;
}

// Removes point electrodes that lie within 0.001 of an earlier one and returns how many were
// removed. A failed allocation also returns 0, with the electrode list unchanged.
int Check_Repeated_Point_Electrodes(Survey_Data* s)
{
    const int n = s->num_point_elecs;
    Point_Electrode_Record* pe = s->point_elec;
    if (n >= 2)
        Dataset_Trace("Check_Repeated_Point_Electrodes positions %.4f %.4f spxx %.4f\n", pe[0].x,
                      pe[1].x, s->spxx);
    if (n < 2)
        return 0;
    char* repeated = nullptr;
    // The flags are read before they are written, so this relies on Alloc_Array returning cleared
    // memory; the other work arrays below rely on it as well.
    if (Alloc_Array(&repeated, n) != 0) {
        Report_Allocation_Failure("the repeated point-electrode check", (size_t)n);
        return 0;
    }
    int removed = 0;
    for (int j = 0; j < n; ++j) {
        for (int k = j + 1; k < n; ++k) {
            const double dx = pe[j].x - pe[k].x, dy = pe[j].y - pe[k].y;
            const double dd = pe[j].depth - pe[k].depth;
            if (std::sqrt(dx * dx + dy * dy + dd * dd) < 0.001) {
                // The flag is tested so that an electrode matching several earlier ones is counted
                // once. An electrode already flagged still serves as j: at x = 0, 0.0008 and
                // 0.0016 the third is removed for its closeness to the second, although it is
                // 0.0016 from the first.
                if (!repeated[k]) {
                    repeated[k] = 1;
                    ++removed;
                }
                Dataset_Trace("Point electrodes %d and %d have same positions\n", j + 1, k + 1);
            }
        }
    }
    if (removed > 0) {
        int kept = 0;
        for (int e = 0; e < n; ++e) {
            if (repeated[e])
                continue;
            // Moves the position fields down in ascending order, so a source is read before it can
            // be overwritten. The other fields of the record stay with their slot.
            if (kept != e) {
                pe[kept].x = pe[e].x;
                pe[kept].y = pe[e].y;
                pe[kept].z = pe[e].z;
                pe[kept].depth = pe[e].depth;
            }
            ++kept;
        }
        s->num_point_elecs = kept;
    }
    Free_Array(&repeated);
    return removed;
}

// Fills entry e of the four bracket arrays. Classify_Electrode_Closeness reads these entries for
// the other used electrodes too, so this has to run for all of them first.
void Nearest_Grid_Node_Indices(Survey_Data* s, int e, int n, int* lo_x, int* lo_y, int* hi_x,
                               int* hi_y)
{
    const Point_Electrode_Record& pe = s->point_elec[e];
    Point_Electrode_Nodes nodes;
    Bracket_Axis(s->xgrid, s->ngridx, n, pe.x, s->node_tolerance, &nodes.node_x_lo,
                 &nodes.node_x_hi, &nodes.cell_x, &nodes.cell_x_end);
    Bracket_Axis(s->ygrid, s->ngridy, n, pe.y, s->node_tolerance, &nodes.node_y_lo,
                 &nodes.node_y_hi, &nodes.cell_y, &nodes.cell_y_end);
    lo_x[e] = nodes.node_x_lo;
    hi_x[e] = nodes.node_x_hi;
    lo_y[e] = nodes.node_y_lo;
    hi_y[e] = nodes.node_y_hi;
    if (s->point_nodes) {
        // Bracketing does not produce close_flag, so the value stored by an earlier classification
        // is carried over before the record is replaced.
        nodes.close_flag = s->point_nodes[e].close_flag;
        s->point_nodes[e] = nodes;
    }
}

// Finds the used electrode nearest to e in node steps and returns its index. A return of 0 can
// also mean that none was found; step_dx and step_dy are then 4 and the class is 3.
int Classify_Electrode_Closeness(Survey_Data* s, int e, const int* lo_x, const int* lo_y,
                                 const int* hi_x, const int* hi_y)
{
    Point_Electrode_Record& pe = s->point_elec[e];
    pe.close_class = 4;
    pe.partner = 0;
    // Cleared on each call, so Check_Electrodes_Same_Datum has to run after the classification for
    // its mark to last.
    pe.same_datum = 0;
    double best = 400000.0;
    int step_x = 4, step_y = 4, nearest = 0;
    if (pe.used == 1) {
        for (int i = 0; i < s->num_point_elecs; ++i) {
            if (i == e || s->point_elec[i].used != 1)
                continue;
            const int sx = Node_Step(lo_x[e], hi_x[e], lo_x[i], hi_x[i]);
            const int sy = Node_Step(lo_y[e], hi_y[e], lo_y[i], hi_y[i]);
            const double d = std::sqrt((double)sx * sx + (double)sy * sy);
            // The strict comparison keeps the lowest index among equally near electrodes.
            if (d < best) {
                best = d;
                nearest = i;
                step_x = sx;
                step_y = sy;
            }
        }
    }
    pe.step_dx = step_x;
    pe.step_dy = step_y;
    // Steps of 1 and 2 are close and give class 2; steps of 0 and 3 give class 3. Testing the
    // nearest electrode is enough for the plan distance: the farthest close case is sqrt(8) =
    // 2.83, below the 3 reached by a single step of 3.
    bool close = step_x <= 2 && step_y <= 2;
    // Depth is compared with the nearest electrode in plan only, so one above or below it by 0.25
    // or more makes e not close.
    if (close && s->subsurface_point_elecs)
        close = std::fabs(pe.depth - s->point_elec[nearest].depth) < 0.25;
    pe.close_class = close ? std::max(step_x, step_y) : 3;
    if (s->point_nodes)
        s->point_nodes[e].close_flag = close ? 0 : 3;
    return nearest;
}

// Records in electrode a alone how a and b occur together: 0 in no datum, 1 in different roles, 2
// in the same role. The same role arises when both lie within the tolerance of one electrode of
// the datum.
void Check_Electrodes_Same_Datum(Survey_Data* s, int a, int b)
{
    const double t = s->node_tolerance;
    const Point_Electrode_Record& ea = s->point_elec[a];
    const Point_Electrode_Record& eb = s->point_elec[b];
    int mark = 0;
    for (int64_t i = 0; i < s->num_data; ++i) {
        bool a_at_c2 = false, b_at_c2 = false;
        const int ra = Datum_Role(s, i, ea.x, ea.y, t, &a_at_c2);
        int rb = Datum_Role(s, i, eb.x, eb.y, t, &b_at_c2);
        bool counts;
        if (b_at_c2) {
            counts = ra > 0;
            rb = 2;
        } else {
            counts = ra > 0 && rb > 0;
        }
        // The first datum holding both electrodes decides the mark, and later data are not
        // examined.
        if (counts) {
            mark = ra == rb ? 2 : 1;
            break;
        }
    }
    s->point_elec[a].same_datum = mark;
}

// Builds an ascending list of electrode numbers from 1, while elec_used is indexed from 0. Flags 1
// 0 1 1 0 give the list 1, 3, 4. The list needs room for num_elec_positions entries.
void List_Used_Electrodes(Survey_Data* s)
{
    int count = 0;
    for (int e = 1; e <= s->num_elec_positions; ++e)
        if (s->elec_used[e - 1] > 0)
            s->used_elec_list[count++] = e;
    s->num_elecs_used = count;
}

int Mark_Electrode_Pair(const Survey_Data* s, int u, int v, unsigned char* table)
{
    // Ordering the two numbers makes (u, v) and (v, u) share one table entry. With the list 1, 3,
    // 4, the pair 4 and 1 gives f = 1 and e = 3 and marks entry 0 x 3 + 2 = 2.
    const int lo = std::min(u, v), hi = std::max(u, v);
    const int used = s->num_elecs_used;
    int f = 0, e = 0;
    for (int k = 0; k < used && (f == 0 || e == 0); ++k) {
        // Two separate tests, so that a pair of equal numbers finds both positions in the same
        // pass.
        if (s->used_elec_list[k] == lo)
            f = k + 1;
        if (s->used_elec_list[k] == hi)
            e = k + 1;
    }
    // Positions count from 1, which leaves 0 to mean that the number is not in the used list.
    if (f == 0 || e == 0)
        return 1;
    table[(int64_t)(f - 1) * used + (e - 1)] = 1;
    return 0;
}

void Report_Electrode_Pair_Error(int u, int v)
{
    char text[128];
    std::snprintf(text, sizeof text, "Error in electrode numbers %d and %d", std::min(u, v),
                  std::max(u, v));
    Message_Box(text, "Electrodes Usuage Check", BOX_OK | BOX_ICON_EXCLAMATION);
}

int Mark_Data_Electrode_Pairs(const Survey_Data* s, unsigned char* table)
{
    const int64_t n = s->num_data;
    const int64_t used = s->num_elecs_used;
    // Position (from 1) of every electrode number in the used list, so that a
    // marking is one look-up; 0 for an electrode that is not used.
    const int64_t numbers = std::max<int64_t>(s->num_elec_positions, 0);
    int32_t* position = nullptr;
    // Numbers start at 1, hence the extra entry. If the map cannot be allocated, the loop below
    // searches the list through Mark_Electrode_Pair, which is slower but marks the same entries.
    const bool mapped = Alloc_Array(&position, numbers + 1) == 0;
    if (mapped)
        for (int64_t k = 0; k < used; ++k) {
            const int number = s->used_elec_list[k];
            if (number >= 1 && number <= numbers)
                position[number] = (int32_t)(k + 1);
        }

    int failures = 0;
    // Starts above any datum index, so the min reduction yields the lowest failing datum however
    // the data are divided among threads.
    int64_t first_failed = INT64_MAX;
#pragma omp parallel for schedule(static) reduction(+ : failures) reduction(min : first_failed)
    for (int64_t i = 0; i < n; ++i) {
        int pairs[4][2];
        const int count = Datum_Pairs(s, i, pairs);
        bool failed = false;
        // Stops at the first pair that fails; pairs of the datum marked before it stay marked. A
        // failure therefore counts data, not pairs.
        for (int p = 0; p < count && !failed; ++p) {
            if (mapped) {
                const int lo = std::min(pairs[p][0], pairs[p][1]);
                const int hi = std::max(pairs[p][0], pairs[p][1]);
                const int f = lo >= 1 && lo <= numbers ? position[lo] : 0;
                const int e = hi >= 1 && hi <= numbers ? position[hi] : 0;
                if (f == 0 || e == 0)
                    failed = true;
                else
                    table[(int64_t)(f - 1) * used + (e - 1)] = 1;  // only ever 0 -> 1
            } else {
                failed = Mark_Electrode_Pair(s, pairs[p][0], pairs[p][1], table) != 0;
            }
        }
        if (failed) {
            failures += 1;
            first_failed = std::min(first_failed, i);
        }
    }
    if (mapped)
        Free_Array(&position);

    // Worker threads show nothing: the finding is reported here, once.
    if (failures > 0) {
        // Only the datum index was kept, so its pairs are tried again in the same order to find
        // the one to name in the box.
        int pairs[4][2];
        const int count = Datum_Pairs(s, first_failed, pairs);
        for (int p = 0; p < count; ++p) {
            if (Mark_Electrode_Pair(s, pairs[p][0], pairs[p][1], table) != 0) {
                Report_Electrode_Pair_Error(pairs[p][0], pairs[p][1]);
                break;
            }
        }
    }
    return failures;
}

int Count_Electrode_Pairs(Survey_Data* s)
{
    // Stays 0 on both failure returns, which Check_Electrode_Pair_Option takes as not yet counted.
    s->num_pairs = 0;
    List_Used_Electrodes(s);
    const int64_t used = s->num_elecs_used;
    unsigned char* table = nullptr;
    // One byte for each ordered pair of list positions, plus one so that the request is not empty
    // when no electrode is used.
    if (Alloc_Array(&table, used * used + 1) != 0) {
        Report_Allocation_Failure("the electrode pair table", (size_t)(used * used + 1));
        return 1;
    }
    if (Mark_Data_Electrode_Pairs(s, table) > 0) {
        s->pair_ratio = 1.0f;
        Free_Array(&table);
        return 1;
    }
    // Entries are 0 or 1, so the sum is the number of distinct pairs however many data share them.
    // With 1000 data and 400 pairs the ratio is 2.5 data per pair.
    int64_t pairs = 0;
    for (int64_t k = 0; k < used * used; ++k)
        pairs += table[k];
    Free_Array(&table);
    s->num_pairs = (uint32_t)pairs;
    s->pair_ratio = pairs > 0 ? (float)s->num_data / (float)pairs : 1.0f;
    return 0;
}

// Can turn fast_jacobian from 1 to 0 but never on; a value other than 1 returns at once, without
// counting pairs.
void Check_Electrode_Pair_Option(Survey_Data* s, uint32_t* fast_jacobian, int64_t model_parameters,
                                 int64_t memory_budget, Electrode_Pair_Check pair_check)
{
    if (*fast_jacobian != 1)
        return;
    // Counts only when no count is stored. A given pair_check takes the place of
    // Count_Electrode_Pairs and has to fill the same fields.
    if (s->num_pairs == 0) {
        if (pair_check)
            pair_check(s);
        else
            Count_Electrode_Pairs(s);
    }
    if (s->num_remote == 1) {
        for (int64_t i = 0; i < s->num_data; ++i) {
            if (s->data_nelec[i] > 2) {
                *fast_jacobian = 0;
                break;
            }
        }
    }
    // Dividing before multiplying keeps a large budget from overflowing. A budget of 1000000
    // allows 900000: 500 pairs with 450 parameters need exactly that and pass, while 451
    // parameters need 902000 and turn the option off.
    if ((memory_budget / 10) * 9 < (int64_t)s->num_pairs * 4 * model_parameters)
        *fast_jacobian = 0;
    // With fewer than 0.7 data per pair, such as 600 data on 1000 pairs, the option is turned off.
    if (s->pair_ratio < 0.7f)
        *fast_jacobian = 0;
}

void Check_Electrode_Usage(Survey_Data* s)
{
    // Set first, so that the early returns leave a mean of 0 and not the value of an earlier data
    // set.
    s->electrode_use_mean = 0.0f;
    const int64_t numbers = s->num_elec_positions;
    if (s->num_data < 1 || numbers < 1)
        return;
    int32_t* uses = nullptr;
    if (Alloc_Array(&uses, numbers) != 0) {
        Report_Allocation_Failure("the electrode usage check", (size_t)numbers * sizeof(int32_t));
        return;
    }
    for (int64_t i = 0; i < s->num_data; ++i) {
        const int nelec = s->data_nelec[i];
        // An electrode the datum lacks is entered as -1, which the range test below skips together
        // with indices past the last electrode.
        const int32_t electrodes[4] = {s->c1_index[i], s->p1_index[i],
                                       nelec >= 3 ? s->p2_index[i] : -1,
                                       nelec >= 4 ? s->c2_index[i] : -1};
        for (int32_t e : electrodes)
            if (e >= 0 && e < numbers)
                uses[e] += 1;
    }
    int64_t total = 0, electrodes_used = 0;
    for (int64_t e = 0; e < numbers; ++e) {
        total += uses[e];
        electrodes_used += uses[e] > 0;
    }
    // Averages over electrodes that occur in the data: uses of 3, 0 and 1 give 4 / 2 = 2.
    s->electrode_use_mean = electrodes_used > 0 ? (float)total / (float)electrodes_used : 0.0f;
    Free_Array(&uses);
}
