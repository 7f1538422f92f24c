/*
 * Changes the model grid of a loaded data set in one of two ways: extra and refined grid lines
 * (for a trapezoidal grid, one more ring of electrodes), or a trapezoidal grid turned into
 * straight lines with its electrodes as free points. The two command functions check that data are
 * loaded, have the survey record changed in place, write it to a file and then unload it, so the
 * user must read the new file to go on. The functions that change the record compute and check
 * sizes first and write to it last, so a refusal leaves it as it was. Dialogs pass their values
 * through file-level variables that must be filled before the dialog opens.
 */
#include "grid/grid_extend.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "datafile/write_data_file.h"
#include "grid/grid_tools.h"
#include "platform/dialog.h"
#include "platform/reporter.h"
#include "shell/file_dialogs.h"
#include "shell/file_names.h"
#include "shell/numeric.h"
#include "shell/screen_bitmap.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// Limit in each direction, tested before lines are copied into xgrid and ygrid. The copying loops
// have no bound of their own, so those arrays need room for this many.
constexpr int Max_Grid_Lines = 1024;

// The present lines of a normal (evenly spaced) or nonuniform grid, rounded
// to single precision as the tools work on them.
std::vector<float> Present_Lines(const Survey_Data* s, int axis)
{
    const int n = axis == 0 ? s->ngridx : s->ngridy;
    const double* g = axis == 0 ? s->xgrid : s->ygrid;
    const double step = axis == 0 ? s->spx : s->spy;
    std::vector<float> lines(static_cast<size_t>(n));
    // Only grid type 1 reads the stored lines. For an even grid they are computed from 0, so a
    // step of 0.5 gives 0, 0.5, 1 and so on.
    for (int i = 0; i < n; ++i)
        lines[i] = static_cast<float>(s->grid_type == 1 ? g[i] : i * step);
    return lines;
}

// k lines before the first and after the last, continuing the first and the
// last interval; then, with refine, the middle of every interval.
std::vector<float> Extended_Lines(const std::vector<float>& g, int extend, int refine)
{
    std::vector<float> out;
    const size_t n = g.size();
    // With fewer than two lines there is no interval to continue, so the lines pass through
    // unchanged.
    if (extend >= 1 && n >= 2) {
        const float d0 = g[1] - g[0], d1 = g[n - 1] - g[n - 2];
        // Counts down so that the outermost line comes first and the result stays ascending, as
        // the interval search in Bilinear needs.
        for (int k = extend; k >= 1; --k)
            out.push_back(g[0] - k * d0);
        out.insert(out.end(), g.begin(), g.end());
        for (int k = 1; k <= extend; ++k)
            out.push_back(g[n - 1] + k * d1);
    } else {
        out = g;
    }
    // Refinement works on the extended lines, so the added intervals are halved too: n lines
    // become 2n - 1, the 7 of the example above 13.
    if (refine == 1 && out.size() >= 2) {
        std::vector<float> fine;
        for (size_t i = 0; i + 1 < out.size(); ++i) {
            fine.push_back(out[i]);
            fine.push_back((out[i] + out[i + 1]) / 2);
        }
        // The loop stores only the left line and the middle of an interval, so the last line has
        // to be added here.
        fine.push_back(out.back());
        out = fine;
    }
    return out;
}

// Bilinear interpolation of node values v (nx x ny, x fastest) on lines gx,
// gy at (x, y); outside the grid the nearest edge value.
float Bilinear(const std::vector<float>& gx, const std::vector<float>& gy, const float* v, float x, float y)
{
    const int nx = static_cast<int>(gx.size()), ny = static_cast<int>(gy.size());
    // Finds the interval k that holds p and the fraction t of the way through it. Positions beyond
    // the ends get t = 0 in the first interval or t = 1 in the last, which yields the edge value
    // without extrapolating.
    auto bracket = [](const std::vector<float>& g, float p, int* k, float* t) {
        const int n = static_cast<int>(g.size());
        if (n < 2 || p <= g[0]) {
            *k = 0;
            *t = 0;
            return;
        }
        if (p >= g[n - 1]) {
            *k = n - 2;
            *t = 1;
            return;
        }
        int i = static_cast<int>(std::upper_bound(g.begin(), g.end(), p) - g.begin()) - 1;
        // Keeps i + 1 a valid index for the division that follows.
        i = std::clamp(i, 0, n - 2);
        *k = i;
        *t = (p - g[i]) / (g[i + 1] - g[i]);
    };
    int i = 0, j = 0;
    float tx = 0, ty = 0;
    bracket(gx, x, &i, &tx);
    bracket(gy, y, &j, &ty);
    // With a single line in either direction there is no cell to interpolate in, and the first
    // node value stands for the whole grid.
    if (nx < 2 || ny < 2)
        return v[0];
    auto at = [&](int a, int b) { return v[static_cast<size_t>(b) * nx + a]; };
    // All four corners are read even when a weight is zero. This stays in range because bracket
    // never returns an index above n - 2.
    return (1 - ty) * ((1 - tx) * at(i, j) + tx * at(i + 1, j)) + ty * ((1 - tx) * at(i, j + 1) + tx * at(i + 1, j + 1));
}

// Carries the caller's option array to the dialog procedure, which has no parameter for it. The
// array is borrowed and must outlive the dialog.
struct Extend_Dialog_Values {
    int32_t* fields = nullptr;   // extend x, extend y, refine x, refine y
};
Extend_Dialog_Values extend_values;

// Shows the four options and, on OK, writes the corrected entries back through the borrowed array.
// Cancel writes nothing, so the caller's values stand.
intptr_t ExtendModelGridDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t)
{
    int32_t* f = extend_values.fields;
    switch (message) {
    case MSG_INITDIALOG:
        // The four controls have consecutive ids in the order of the array; the reading loop
        // relies on the same order.
        for (int k = 0; k < 4; ++k)
            Set_Dlg_Item_Int(dialog, 5583 + k, f[k]);
        return 0;
    case MSG_COMMAND:
        if (Low_Word(wparam) == ID_OK) {
            for (int k = 0; k < 4; ++k) {
                char text[32] = "";
                Get_Dlg_Item_Text(dialog, 5583 + k, text, 31);
                // Empty or non-numeric text reads as 0, which means no extension or refinement. An
                // extension of 3 stays 3, 7 becomes 2 and -1 becomes 0; a refinement of 5 becomes
                // 1.
                const int v = std::atoi(text);
                // A distance above 4 falls back to 2, a refinement above 1 is 1.
                f[k] = v < 1 ? 0 : k < 2 ? (v > 4 ? 2 : v) : 1;
            }
            End_Dialog(dialog, 1);
            return 1;
        }
        if (Low_Word(wparam) == ID_CANCEL) {
            End_Dialog(dialog, 0);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

// Input and result of the spacing dialog. The survey is only read, for the factor between unit
// spacings and the file units shown to the user.
struct Arb_Grid_Dialog_Values {
    const Survey_Data* survey = nullptr;
    float proposal_x = 1, proposal_y = 1;   // unit spacings
    float spacing_x = 1, spacing_y = 1;
};
Arb_Grid_Dialog_Values arb_values;

// Works in file units on screen and in unit spacings inside, and changes the result spacings only
// on OK. The survey pointer must be set before the dialog opens, since it is followed on every
// message.
intptr_t ChangeArbGridDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t)
{
    Arb_Grid_Dialog_Values* v = &arb_values;
    const float u = static_cast<float>(v->survey->spxx);
    switch (message) {
    case MSG_INITDIALOG:
        Set_Dlg_Item_Float(dialog, 5401, v->proposal_x * u, "%.1f");
        Set_Dlg_Item_Float(dialog, 5402, v->proposal_y * u, "%.1f");
        Set_Dlg_Item_Focus(dialog, 5401);
        return 0;
    case MSG_COMMAND:
        if (Low_Word(wparam) == ID_OK) {
            // Limits the entry to between a quarter and four times the proposal. With u = 5 and a
            // proposal of 1, typing 50 gives 10, cut to 4, or 20 file units; an empty field gives
            // 0.25. The text is read back even if untouched, so a proposal shown as 1.2 is taken
            // as 1.2, not 1.234.
            auto read = [&](int id, float proposal) {
                char text[36] = "";
                Get_Dlg_Item_Text(dialog, id, text, 36);
                const float typed = static_cast<float>(std::atof(text)) / u;
                return std::clamp(typed, 0.25f * proposal, 4.0f * proposal);
            };
            v->spacing_x = read(5401, v->proposal_x);
            v->spacing_y = read(5402, v->proposal_y);
            End_Dialog(dialog, 1);
            return 1;
        }
        if (Low_Word(wparam) == ID_CANCEL) {
            End_Dialog(dialog, 0);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

// Used for plain notices as well as refusals, such as the one after a successful save.
void Refuse(const char* text) { Message_Box(text, "Message", BOX_OK | BOX_ICON_EXCLAMATION); }

}  // namespace

// Returns 0 when the record was changed and 1 when the new size was refused, after telling the
// user. A trapezoidal grid gains one column or row on each side whatever the four arguments say;
// other grids follow the arguments.
int Extend_Model_Grid(Survey_Data* s, int extend_x, int extend_y, int refine_x, int refine_y)
{
    char text[512];
    const int64_t node_capacity = s->capacity.electrode_positions;
    if (s->grid_type == 2) {
        const int nx = s->ngridx, ny = s->ngridy, mx = nx + 2, my = ny + 2;
        if (node_capacity > 0 && static_cast<int64_t>(mx) * my > node_capacity) {
            std::snprintf(text, sizeof text,
                          "The extended grid would have %d by %d electrodes.\nAt most %lld electrode positions are "
                          "allowed.\nThe data set was not changed.",
                          mx, my, static_cast<long long>(node_capacity));
            Refuse(text);
            return 1;
        }
        // Electrode coordinates are in units of the x spacing, so a step is 1 in x but spyy / spxx
        // in y: spacings of 2 and 3 give 1.5.
        const float w = static_cast<float>(s->spyy / s->spxx);
        // The wider table is built apart because it shares storage with the old one. In a 3 by 3
        // grid the first electrode moves from index 0 to 6 of the 5 by 5 table, over an entry that
        // is still to be read.
        std::vector<float> x(static_cast<size_t>(mx) * my), y(x.size()), z(x.size());
        auto put = [&](int i, int j, float px, float py, float pz) {
            const size_t k = static_cast<size_t>(j) * mx + i;
            x[k] = px;
            y[k] = py;
            z[k] = pz;
        };
        // Old electrode (i, j) goes to (i + 1, j + 1). The new end columns lie one unit outside
        // their row and take the y and height of its end electrode.
        for (int j = 0; j < ny; ++j) {
            const Electrode_Position_Record* row = s->elec_pos + static_cast<int64_t>(j) * nx;
            put(0, j + 1, static_cast<float>(row[0].x) - 1, static_cast<float>(row[0].y), static_cast<float>(row[0].z));
            for (int i = 0; i < nx; ++i)
                put(i + 1, j + 1, static_cast<float>(row[i].x), static_cast<float>(row[i].y),
                    static_cast<float>(row[i].z));
            put(nx + 1, j + 1, static_cast<float>(row[nx - 1].x) + 1, static_cast<float>(row[nx - 1].y),
                static_cast<float>(row[nx - 1].z));
        }
        // Must follow the loop above: the outer rows are copied from the rows next to them, whose
        // end columns are already filled, and so the corners get their values too.
        for (int i = 0; i < mx; ++i) {
            const size_t first = static_cast<size_t>(mx) + i, last = static_cast<size_t>(ny) * mx + i;
            put(i, 0, x[first], y[first] - w, z[first]);
            put(i, my - 1, x[last], y[last] + w, z[last]);
        }
        for (size_t k = 0; k < x.size(); ++k) {
            s->elec_pos[k].x = x[k];
            s->elec_pos[k].y = y[k];
            s->elec_pos[k].z = z[k];
        }
        s->ngridx = mx;
        s->ngridy = my;
        // Records what was done: one column and one row on each side, no refinement.
        s->grid_extend[0] = s->grid_extend[1] = 1;
        s->grid_extend[2] = s->grid_extend[3] = 0;
        return 0;
    }

    // The old lines are kept because the topography is interpolated on them after the new ones are
    // known.
    const std::vector<float> old_x = Present_Lines(s, 0), old_y = Present_Lines(s, 1);
    const std::vector<float> gx = Extended_Lines(old_x, extend_x, refine_x);
    const std::vector<float> gy = Extended_Lines(old_y, extend_y, refine_y);
    const int64_t nodes = static_cast<int64_t>(gx.size()) * gy.size();
    if (static_cast<int>(gx.size()) > Max_Grid_Lines || static_cast<int>(gy.size()) > Max_Grid_Lines ||
        (node_capacity > 0 && nodes > node_capacity)) {
        std::snprintf(text, sizeof text,
                      "The extended grid would have %zu by %zu grid lines.\nAt most %d lines in each direction and "
                      "%lld nodes are allowed.\nThe data set was not changed.",
                      gx.size(), gy.size(), Max_Grid_Lines, static_cast<long long>(node_capacity));
        Refuse(text);
        return 1;
    }
    // Grid topography follows the lines: bilinear on the old nodes, the
    // nearest edge value beyond them.
    const bool topo = s->topo_type > 0 && s->topo_grid;
    // The new heights are collected here first, since topo_grid is both the source of the
    // interpolation and the place they end up in.
    std::vector<float> heights;
    if (topo) {
        heights.resize(static_cast<size_t>(nodes));
        for (size_t j = 0; j < gy.size(); ++j)
            for (size_t i = 0; i < gx.size(); ++i)
                heights[j * gx.size() + i] = Bilinear(old_x, old_y, s->topo_grid, gx[i], gy[j]);
    }
    // Decided from the old node count, before the grid sizes and the list change. A list of 66
    // points on an 11 by 6 grid counts as a mirror.
    const bool mirrored = s->topo_on_grid == 1 && s->num_topo_points == static_cast<int32_t>(old_x.size() * old_y.size());
    // An evenly spaced grid becomes nonuniform here, even with no extension or refinement, because
    // its lines are now stored one by one.
    s->grid_type = 1;
    s->ngridx = static_cast<int32_t>(gx.size());
    s->ngridy = static_cast<int32_t>(gy.size());
    for (size_t i = 0; i < gx.size(); ++i)
        s->xgrid[i] = gx[i];
    for (size_t j = 0; j < gy.size(); ++j)
        s->ygrid[j] = gy[j];
    s->xgrid_last = gx.back();
    s->ygrid_last = gy.back();
    if (topo) {
        std::copy(heights.begin(), heights.end(), s->topo_grid);
        // A list that only mirrors the nodes mirrors the new ones.
        if (mirrored && nodes <= 2 * node_capacity) {
            // Nodes run with x fastest: with 13 x lines, k = 15 is column 2 of row 1.
            for (int64_t k = 0; k < nodes; ++k) {
                s->topo_x[k] = gx[k % gx.size()];
                s->topo_y[k] = gy[k / gx.size()];
                s->topo_z[k] = heights[k];
            }
            s->num_topo_points = static_cast<int32_t>(nodes);
        }
    }
    // Kept in the record, where Extend_Refine_Model_Grid takes the starting values of its dialog
    // from.
    s->grid_extend[0] = extend_x;
    s->grid_extend[1] = extend_y;
    s->grid_extend[2] = refine_x;
    s->grid_extend[3] = refine_y;
    return 0;
}

// The file name is asked for before anything is changed, so cancelling that choice leaves the data
// set loaded and intact. After a successful extension the record is unloaded whether or not the
// file could be written.
void Extend_Refine_Model_Grid(int* program_state, System_Info_Record* system, Survey_Data* s, Window_Handle window)
{
    if (system->Busy_Flag) {
        Refuse("Please press ESC or Q\nto exit the current mode");
        return;
    }
    if (s->data_loaded != 1 || s->num_data < 2) {
        Refuse("You need to first read in a data file.");
        return;
    }
    char name[512];
    char title[512] = "Output extended data file";
    Replace_File_Extension(name, sizeof name, s->data_file_name, "_ext.dat");
    if (Choose_Save_File(window, &system->File_Dialog, name, title, system->Input_Folder, 0) == 0)
        return;
    Add_Default_Extension(name, sizeof name, ".dat");
    *program_state = 225;
    Clear_Window_To_Buffer(window);
    // One entry for each datum at each time: 200 data at 3 times need 600. A time count of 0 is
    // taken as 1.
    const int64_t D = static_cast<int64_t>(s->num_data) * std::max(1, s->ntime);
    std::vector<char> include(static_cast<size_t>(D), 1);
    std::vector<float> ip(static_cast<size_t>(D), 0.0f);
    // The IP type is part of the loop condition, so without IP data the array keeps its zeros.
    for (int64_t i = 0; i < D && s->ip_type > 0; ++i)
        ip[i] = IP_Value_From_Chargeability(s->ip_value[i], s->app_res[i], s->ip_type, s->ip_param1, s->ip_param2);
    // The dialog edits this copy, not the stored options. It is skipped for a trapezoidal grid,
    // whose extension has no options.
    int32_t options[4] = {s->grid_extend[0], s->grid_extend[1], s->grid_extend[2], s->grid_extend[3]};
    if (s->grid_type < 2) {
        extend_values.fields = options;
        Dialog_Box("ExtendModelGridDiaBox", window, ExtendModelGridDiaProc);   // Cancel keeps the stored values
        extend_values.fields = nullptr;
    }
    if (Extend_Model_Grid(s, options[0], options[1], options[2], options[3]) != 0)
        return;   // told; the data set is as it was
    const int written = Write_Data_File(s, 1, include.data(), ip.data(), name);
    // Cleared only after the writer has had the record, and also when it failed, because the grid
    // in memory is no longer that of the file that was read.
    s->num_data = 0;
    s->data_loaded = 0;
    if (written != 0)
        return;   // the writer has told the user; the changed record is unloaded
    char text[1100];
    std::snprintf(text, sizeof text,
                  "The extended grid data set was saved in the file\n%s\nTo make use of this new data file, you must "
                  "read this file.",
                  name);
    Refuse(text);
}

// Lays straight grid lines over the area of the electrodes and moves each electrode into the point
// electrode table or, if unused and left out, into the topography list. Returns 0 when converted
// and 1 when refused with the record untouched. Saving is left to the caller.
int Convert_Trapezoidal_Grid(Survey_Data* s)
{
    const int nx = s->ngridx, ny = s->ngridy;
    const int n = nx * ny;
    int unused = 0;
    for (int e = 0; e < n; ++e)
        unused += s->elec_used[e] == 0;
    // Stays true without a question when no electrode is unused.
    bool all = true;
    char text[512];
    if (unused >= 1) {
        std::snprintf(text, sizeof text,
                      "The trapezoidla grid has %d electrodes.\nHowever %d are actually not used in the survey.\nDo "
                      "you want to include them?",
                      n, unused);
        all = Message_Box(text, "Include unused electrodes", BOX_YES_NO | BOX_ICON_QUESTION) == ANSWER_YES;
    }
    auto included = [&](int e) { return all || s->elec_used[e] != 0; };
    // The box of the included electrodes alone, in unit spacings, so electrodes left out do not
    // widen the new grid.
    double xmin = HUGE_VAL, xmax = -HUGE_VAL, ymin = HUGE_VAL, ymax = -HUGE_VAL;
    for (int e = 0; e < n; ++e)
        if (included(e)) {
            xmin = std::min(xmin, s->elec_pos[e].x);
            xmax = std::max(xmax, s->elec_pos[e].x);
            ymin = std::min(ymin, s->elec_pos[e].y);
            ymax = std::max(ymax, s->elec_pos[e].y);
        }
    // Proposed spacings: the mean electrode spacing along the rows and down
    // the columns.
    double sum_x = 0, sum_y = 0;
    // Only the end electrodes of a row matter: rows of 5 that span 4 and 4.4 units give 1 and 1.1,
    // a mean of 1.05.
    for (int j = 0; j < ny; ++j)
        sum_x += (s->elec_pos[j * nx + nx - 1].x - s->elec_pos[j * nx].x) / (nx - 1);
    for (int i = 0; i < nx; ++i)
        sum_y += (s->elec_pos[(ny - 1) * nx + i].y - s->elec_pos[i].y) / (ny - 1);
    float spacing[2] = {static_cast<float>(sum_x / ny), static_cast<float>(sum_y / nx)};
    const double u = s->spxx;
    const double extent[2] = {s->xmax - s->xmin, s->ymax - s->ymin};
    const double origin[2] = {s->xmin, s->ymin};
    const double low[2] = {xmin, ymin};
    double start[2];
    for (int a = 0; a < 2; ++a) {
        if (extent[a] > 100) {
            // Wide surveys start on a whole file unit and take a rounded spacing.
            const float p = static_cast<float>(low[a] * u + origin[a]);
            // Rounds down, so that the first line is not beyond the lowest electrode. With low =
            // 0.36, u = 5 and an origin of 10, p is 11.8, r goes from 12 to 11 and the start is
            // (11 - 10) / 5 = 0.2.
            const int r = Round_To_Int(p);
            start[a] = ((r > p ? r - 1 : r) - origin[a]) / u;
            const float file_spacing = static_cast<float>(spacing[a] * u);
            // Whole file units above an extent of 200, halves from 100 to 200: a spacing of 5.3
            // becomes 5 in the first case and 5.5 in the second.
            const float rounded = extent[a] > 200 ? static_cast<float>(Round_To_Int(file_spacing))
                                                  : Round_To_Int(2 * file_spacing) * 0.5f;
            spacing[a] = static_cast<float>(rounded / u);
        } else {
            start[a] = low[a];
        }
    }
    arb_values.survey = s;
    // The result starts out as the proposal, so Cancel continues the conversion with the proposed
    // spacings.
    arb_values.proposal_x = arb_values.spacing_x = spacing[0];
    arb_values.proposal_y = arb_values.spacing_y = spacing[1];
    Dialog_Box("ChangeArbGridDiaBox", nullptr, ChangeArbGridDiaProc);
    spacing[0] = arb_values.spacing_x;
    spacing[1] = arb_values.spacing_y;
    std::vector<double> lines[2];
    const double high[2] = {xmax, ymax};
    for (int a = 0; a < 2; ++a) {
        // A spacing that was rounded to zero leaves the list empty, and the size check below then
        // refuses the grid.
        if (!(spacing[a] > 0))
            break;
        const int m = Round_To_Int(static_cast<float>((high[a] - start[a]) / spacing[a]));
        for (int i = 0; i < m; ++i)
            lines[a].push_back(start[a] + static_cast<float>(i) * spacing[a]);
        for (int k = 0; k < 2; ++k)
            if (!lines[a].empty() && high[a] > lines[a].back())
                lines[a].push_back(lines[a].back() + spacing[a]);
    }
    if (lines[0].size() < 3 || lines[1].size() < 3 || lines[0].size() > Max_Grid_Lines ||
        lines[1].size() > Max_Grid_Lines) {
        std::snprintf(text, sizeof text,
                      "The new model grid would have %zu by %zu grid lines.\nBetween 3 and %d lines in each "
                      "direction are needed.\nThe data set was not changed.",
                      lines[0].size(), lines[1].size(), Max_Grid_Lines);
        Refuse(text);
        return 1;
    }
    // Both tables are counted and checked before the first electrode is moved, so a refusal cannot
    // leave half of them transferred.
    int added = 0, listed = 0;
    for (int e = 0; e < n; ++e)
        (included(e) ? added : listed) += 1;
    if ((s->capacity.point_electrodes > 0 && s->num_point_elecs + added > s->capacity.point_electrodes) ||
        (s->capacity.electrode_positions > 0 && s->num_topo_points + listed > 2 * s->capacity.electrode_positions)) {
        Refuse("The electrodes do not fit in the tables of point electrodes and topography.\nThe data set was not "
               "changed.");
        return 1;
    }
    // Entries are appended after the point electrodes and topography points already there. An
    // electrode left out of the survey still contributes its height as a topography point.
    for (int e = 0; e < n; ++e) {
        const Electrode_Position_Record& p = s->elec_pos[e];
        if (included(e)) {
            Point_Electrode_Record q;
            q.x = p.x;
            q.y = p.y;
            q.z = p.z;
            s->point_elec[s->num_point_elecs++] = q;
        } else {
            s->topo_x[s->num_topo_points] = p.x;
            s->topo_y[s->num_topo_points] = p.y;
            s->topo_z[s->num_topo_points] = p.z;
            ++s->num_topo_points;
        }
    }
    // Topography is turned on only if electrodes went into the list.
    if (listed > 0) {
        s->topo_type = 1;
        s->topo_list_set = 1;
    } else {
        s->topo_type = 0;
    }
    s->grid_type = 1;
    s->ngridx = static_cast<int32_t>(lines[0].size());
    s->ngridy = static_cast<int32_t>(lines[1].size());
    std::copy(lines[0].begin(), lines[0].end(), s->xgrid);
    std::copy(lines[1].begin(), lines[1].end(), s->ygrid);
    s->xgrid_last = static_cast<float>(lines[0].back());
    s->ygrid_last = static_cast<float>(lines[1].back());
    std::snprintf(text, sizeof text,
                  "The new model grid has %d by %d nodes\nThe data with the transformed coordinates\nwill now be "
                  "saved into a new file.\nYou need to provide the name of the file.",
                  s->ngridx, s->ngridy);
    Refuse(text);
    return 0;
}

// Converts, saves and unloads. Once the conversion has succeeded the record is unloaded even if
// saving did not, because it no longer matches the file it came from.
void Convert_Trapezoidal_Grid_Command(System_Info_Record* system, Survey_Data* s, Window_Handle window)
{
    const unsigned box = BOX_OK | BOX_ICON_INFORMATION;
    if (s->data_loaded != 1 || s->num_data < 1) {
        Message_Box(s->grid_type == 2 ? "You must read in a data file before using this option!"
                                      : "This option is only used for data with trapezoidal grid format!",
                    "Message", box);
        return;
    }
    if (s->grid_type != 2) {
        Message_Box("This option is only used for data with trapezoidal grid format!", "Message", box);
        return;
    }
    if (Convert_Trapezoidal_Grid(s) != 0)
        return;
    // A local state is handed over, so whatever the save routine writes there does not reach the
    // program's own state.
    int state = 0;
    const int saved = Save_Data_As(&state, system, s, window);
    s->num_data = 0;
    s->data_loaded = 0;
    // A negative result from saving skips the advice to read the new file.
    if (saved >= 0)
        Message_Box("You need to read the file with the\nchanged format to use it.", "Message", box);
}
