// Electrode pairs of the fast Jacobian, and point electrodes too close
// together for the finite-element mesh.
//
// The fast Jacobian builds one sensitivity row per distinct pair of a current
// and a potential electrode instead of one per datum; Check_Elec_Pairs lists
// those pairs per electrode and estimates the work saved. Point_Elec_Nearest
// finds surface point electrodes whose nearest mesh nodes coincide.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "datafile/read_checks.h"
#include "datafile/read_report.h"
#include "dataset/dataset.h"
#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/survey_data.h"
#include "shell/trace_log.h"

// Marks which pairs of electrodes the data use, packs the marked pairs into a list grouped by
// second electrode, and compares the work of going by pairs with that of going by data; a separate
// pass looks for surface point electrodes that share mesh nodes and warns about them. The pair
// pass needs List_Used_Electrodes first, because the mark table has one row and one column per
// used electrode. The second pass finds the nearest nodes of all point electrodes before it
// compares any two. Both passes leave their results in the survey record and return nothing, so
// callers read num_pairs and the close_ counters.
void Check_Elec_Pairs(Survey_Data* s)
{
    // Cleared first, so that each early return below leaves the pair list marked as empty.
    s->num_pairs = 0;
    List_Used_Electrodes(s);
    const int64_t U = s->num_elecs_used;
    unsigned char* table = nullptr;
    size_t bytes = 0;
    // The table takes U x U bytes, a size checked before it is requested. The extra byte keeps the
    // request above zero when no electrode is used.
    if (Checked_Block_Size(U, static_cast<size_t>(U > 0 ? U : 1), &bytes) != 0 ||
        Alloc_Array(&table, static_cast<int64_t>(bytes) + 1) != 0)
        return;
    // Marks every pair of every datum in parallel; a failure is told after the loop.
    if (Mark_Data_Electrode_Pairs(s, table) > 0) {
        s->pair_ratio = 1.0f;
        Free_Array(&table);
        return;
    }
    // The sum equals the number of distinct pairs because a mark is 0 or 1, however many data use
    // the pair.
    int64_t pairs = 0;
    for (int64_t k = 0; k < U * U; ++k)
        pairs += table[k];
    // Data per pair, for instance 1000 data on 250 pairs give 4. The estimate f / g below replaces
    // it when the list is built.
    s->pair_ratio = pairs > 0 ? static_cast<float>(s->num_data) / static_cast<float>(pairs) : 1.0f;
    // Cleared for all electrode positions, since the loop below visits only the used ones; an
    // unused electrode keeps a count of 0.
    for (int e = 0; e < s->num_elec_positions; ++e) {
        s->pair_first[e] = 0;
        s->pair_count[e] = 0;
    }
    // The strict limit keeps n below max_pairs throughout the filling. With no pairs or too many,
    // num_pairs stays 0.
    if (pairs > 0 && pairs < static_cast<int64_t>(s->max_pairs)) {
        int64_t n = 0;
        for (int64_t r = 0; r < U; ++r) {
            // used_elec_list counts from 1 and the pair arrays from 0. With the list {3, 8}, row 1
            // is electrode 7, and its pairs take the places pair_first[7] up to pair_first[7] +
            // pair_count[7] - 1.
            const int er = s->used_elec_list[r] - 1;
            s->pair_first[er] = static_cast<uint32_t>(n);
            const int64_t start = n;
            for (int64_t c = 0; c < U; ++c)
                if (table[r * U + c] == 1) {
                    s->pair_index_a[n] = s->used_elec_list[c] - 1;
                    s->pair_index_b[n] = er;
                    ++n;
                }
            s->pair_count[er] = static_cast<int32_t>(n - start);
        }
        s->num_pairs = static_cast<uint32_t>(n);
        // Work of the pair method: a pair sharing its second electrode with the
        // pair before costs a fifth of a new one.
        double g = 1.0;
        // Counts on the row order of the list, where pairs with the same second electrode are
        // neighbours. Second electrodes 2, 2, 5 cost 1 + 0.2 + 1 = 2.2.
        for (int64_t k = 1; k < n; ++k)
            g += s->pair_index_b[k] == s->pair_index_b[k - 1] ? 0.2 : 1.0;
        // Work of the data method: a datum sharing its current electrodes with
        // the datum before costs a fifth.
        const int64_t E = s->num_elec_positions;
        double f = 1.0;
        bool more_than_two = s->num_data > 0 && s->data_nelec[0] > 2;
        // One number for the current electrodes of a datum: with E = 100, C1 = 3 and C2 = 7 give
        // 703. Without a C2 of its own the datum is known by C1 alone. E is 64-bit so that the
        // product does not overflow an int.
        auto key = [&](int64_t i) {
            return s->data_nelec[i] == 4 ? s->c1_index[i] + E * s->c2_index[i] : static_cast<int64_t>(s->c1_index[i]);
        };
        for (int64_t i = 1; i < s->num_data; ++i) {
            f += key(i) == key(i - 1) ? 0.2 : 1.0;
            more_than_two = more_than_two || s->data_nelec[i] > 2;
        }
        // With f = 10 and g = 4 the saving is 60 percent and the ratio 2.5. Data of two electrodes
        // throughout are given no saving.
        s->pair_saving = more_than_two ? static_cast<float>((f - g) * 100.0 / f) : 0.0f;
        s->pair_ratio = static_cast<float>(f / g);
    } else {
        s->num_pairs = 0;
    }
    Free_Array(&table);
}

void Point_Elec_Nearest(Survey_Data* s, int message_flag, Window_Handle window)
{
    (void)window;  // boxes have no owner in this build
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "Point_Elec_Nearest nenodes %d\n", s->nenodes);
    // Zeroed before the early returns, so that fewer than two electrodes or a failed allocation
    // reads as no close electrodes.
    s->close_point_count = s->close_same_array = s->close_same_node = 0;
    const int n = s->num_point_elecs;
    if (n < 2)
        return;
    int *lo_x = nullptr, *lo_y = nullptr, *hi_x = nullptr, *hi_y = nullptr;
    if (Allocate_Point_Electrode_Nodes(s) != 0 || Alloc_Array(&lo_x, n + 1) != 0 || Alloc_Array(&lo_y, n + 1) != 0 ||
        Alloc_Array(&hi_x, n + 1) != 0 || Alloc_Array(&hi_y, n + 1) != 0) {
        Free_Array(&lo_x);
        Free_Array(&lo_y);
        Free_Array(&hi_x);
        Free_Array(&hi_y);
        return;
    }
    const int steps = static_cast<int>(s->nenodes);
#pragma omp parallel for schedule(static, 1)
    for (int i = 0; i < n; ++i)
        Nearest_Grid_Node_Indices(s, i, steps, lo_x, lo_y, hi_x, hi_y);

    // A second loop, because classifying electrode i takes the node arrays of all electrodes; the
    // first loop has filled them completely when it ends.
    int close = 0, same_array = 0, same_node = 0;
#pragma omp parallel for schedule(static, 1) reduction(+ : close, same_array, same_node)
    for (int i = 0; i < n; ++i) {
        const int j = Classify_Electrode_Closeness(s, i, lo_x, lo_y, hi_x, hi_y);
        Point_Electrode_Record* p = &s->point_elec[i];
        // Only an electrode at depth 0 counts, and only if its partner lies within 0.25 of that
        // depth. The test goes electrode by electrode, so two that name each other add 2 to close,
        // not 1.
        if (p->depth == 0 && p->close_class == 0 && std::fabs(s->point_elec[j].depth - p->depth) < 0.25) {
            p->partner = j;
            Check_Electrodes_Same_Datum(s, i, j);
            ++close;
            if (p->same_datum == 1)
                ++same_array;
            else if (p->same_datum == 2)
                ++same_node;
        } else {
            // Resets what an earlier run may have left in the record.
            p->partner = -1;
            p->same_datum = 0;
        }
    }
    s->close_point_count = close;
    s->close_same_array = same_array;
    s->close_same_node = same_node;
    Free_Array(&lo_x);
    Free_Array(&lo_y);
    Free_Array(&hi_x);
    Free_Array(&hi_y);

    // The totals are stored above in any case; a nonzero message_flag only keeps the box away.
    if (close > 0 && message_flag == 0) {
        char* text = s->message_text;
        const int size = static_cast<int>(sizeof s->message_text);
        if (same_array == 0) {
            Format_Text(text, size,
                        "There are %d point electrodes that are close together but not in the same electrode "
                        "array. Do not use the distorted grid option for the finite-element mesh.\n\nUse the "
                        "'Change Settings-Display point electrode positions' option to view the grid and "
                        "electrodes positions.",
                        close);
        } else {
            Format_Text(text, size,
                        "There are %d point electrodes in the same array that are too close together! Do not "
                        "use the distorted grid option for the finite-element mesh. You need to used a finer "
                        "model grid to ensure that there are at least 2 nodes between the electrodes in the "
                        "finite-difference or finite-element mesh between them.\n\nUse the 'Change "
                        "Settings-Display point electrode positions'\noption to view the grid and electrodes "
                        "positions.",
                        same_array);
            // The advice is appended at the end of the text already formed, with the size reduced
            // by what is used.
            if (s->nenodes < 4) {
                const size_t used = std::strlen(text);
                Format_Text(text + used, size - static_cast<int>(used),
                            "\n\nNumber of nodes between adjacent model grid lines is set at %d. Try changing "
                            "it to 4 nodes.",
                            s->nenodes);
            }
        }
        Message_Box(text, "Close electrodes message", BOX_OK | BOX_ICON_EXCLAMATION);
    }
}
