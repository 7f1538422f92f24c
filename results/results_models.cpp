// The model part of a results file: model layers and block corners, the
// starting misfit, every iteration block (into the growing value arrays of
// the read), and the closing sections that the display uses.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "datafile/read_report.h"
#include "grid/model_layers.h"
#include "platform/reporter.h"
#include "results/results_read_state.h"
#include "shell/alloc.h"
#include "shell/inversion_model.h"
#include "shell/file_names.h"
#include "shell/numeric.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/text_parser.h"
#include "shell/trace_log.h"

namespace {

// Capacity of the line buffers in this part. The readers pass sizeof line to the line functions,
// so a change here reaches them without further edits.
constexpr int Line_Capacity = 1024;

// Compares the prefix only, with case; text after it is ignored, so a short prefix also accepts
// longer labels that begin the same way.
bool Starts_With(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Tests a section label by a single letter in either case, at the first or the second character,
// so that one leading character such as a blank does not hide the label. letter must be given as a
// capital.
bool First_Or_Second(const char* line, char letter)
{
    // Small letters lie a fixed distance above the capitals, so adding 'a' - 'A' turns 'V' into
    // 'v'.
    const char lower = static_cast<char>(letter + ('a' - 'A'));
    // The test of line[0] before line[1] keeps an empty line from being read past its end.
    return line[0] == letter || line[0] == lower || (line[0] && (line[1] == letter || line[1] == lower));
}

// The count calculated values of one time series into values (the next part
// of a read array), and those of data first .. first + count - 1 that the
// display record holds (below entries) into shown. 1, or 0 when a number is
// missing (told by Take_Float).
int Take_Series_Values(Results_Read_State* st, float* values, float* shown, int64_t first, int64_t count,
                       int64_t entries, const char* where)
{
    for (int64_t i = 0; i < count; ++i) {
        if (!Take_Float(st, &values[i], where))
            return 0;
        // Values beyond the display record are still read and kept in values; they are only left
        // out of shown. With first 90, count 20 and entries 100, ten values are shown and all
        // twenty are stored, so the read position stays right for the misfit that follows.
        if (first + i < entries)
            shown[first + i] = values[i];
    }
    return 1;
}

// The number fields ahead of the read position, up to the next line that
// begins with a letter (the next section) or the end of the file; at most
// limit are counted.
int64_t Numbers_Ahead(const Results_Read_State* st, int64_t limit)
{
    // Scans a local copy of the cursor, so the count is a pure look ahead and the caller can still
    // read the same numbers. For the text "1.5, 2.5", a new line with "3.5" and a new line with
    // "CALCULATED", the result is 3.
    const Section_Reader* rd = st->rd;
    const char* text = rd->text;
    int64_t c = rd->cursor, count = 0;
    // The cursor may stand in the middle of a line, just behind a number already taken. A letter
    // there does not mark a section, so the character before the cursor decides.
    bool line_start = c == 0 || text[c - 1] == '\n' || text[c - 1] == '\r';
    while (c < rd->length && count < limit) {
        const char ch = text[c];
        if (ch == '\n' || ch == '\r') {
            line_start = true;
            ++c;
            continue;
        }
        // Separators leave line_start as it is, so a label that is indented by blanks still ends
        // the count.
        if (ch == ' ' || ch == '\t' || ch == ',') {
            ++c;
            continue;
        }
        // A letter ends the count only as the first visible character of a line. The E of a number
        // such as 1.2E+03 is passed over in the loop below, as part of its field.
        if (line_start && ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')))
            break;
        line_start = false;
        ++count;
        // Skips the rest of the field without checking that it is a number; a malformed one is met
        // later, when the value itself is read.
        while (c < rd->length && text[c] != ' ' && text[c] != '\t' && text[c] != ',' && text[c] != '\n' &&
               text[c] != '\r')
            ++c;
    }
    return count;
}

// The values of series t of a time-lapse iteration block into the full
// layout (n values from values[0] and shown[first]). A data set with values
// missing from some series may list only the values of the data present in
// that series (series_data_count_saved of them, followed by the misfit):
// they are spread onto those data and a missing datum gets 0. Otherwise the
// block lists n values. 1, or 0 when the count fits neither (told).
int Take_Series_Full_Layout(Results_Read_State* st, float* values, float* shown, int t, int64_t first, int64_t n,
                            int64_t entries, int iteration, const char* where)
{
    const Survey_Data* s = st->survey;
    // Number of entries in the saved counts, which holds only as long as the member is a true
    // array and not a pointer. It limits t in the next test.
    const int64_t saved = sizeof s->series_data_count_saved / sizeof s->series_data_count_saved[0];
    // The order of the tests matters: t < saved must come before the count of series t is looked
    // up. Without the missing data flag, the validity flags or a smaller saved count, the block is
    // read as a full list.
    const bool gaps = s->missing_data_flag == 1 && s->data_valid && t < saved && s->series_data_count_saved[t] < n;
    if (!gaps)
        return Take_Series_Values(st, values, shown, first, n, entries, where);
    const int64_t present = s->series_data_count_saved[t];
    // The limit n + 2 leaves room for the n values, the misfit and one number too many, so a
    // longer list is seen as such and not taken for n. With n = 5 and 3 data present, a short
    // block has 4 numbers ahead and gives 3; a full one has 6 and gives 5.
    const int64_t listed = Numbers_Ahead(st, n + 2) - 1;  // the misfit follows the values
    if (listed == n)
        return Take_Series_Values(st, values, shown, first, n, entries, where);
    // Refusing here matters because reading on with a wrong count would take the misfit or the
    // next section for data values.
    if (listed != present)
        return Results_Problem(st, "Iteration block %d: series %d lists %lld values; %lld or %lld were expected.",
                               iteration, t + 1, static_cast<long long>(listed), static_cast<long long>(present),
                               static_cast<long long>(n));
    // Goes through all n positions but takes a number from the file only for a datum marked valid.
    // With flags 1, 0, 1 and the numbers 7 and 9, the values become 7, 0, 9.
    for (int64_t m = 0; m < n; ++m) {
        values[m] = 0.0f;
        // The validity flags are looked up at t * n + m, one run of n flags after another for the
        // series.
        if (s->data_valid[t * n + m] == 1 && !Take_Float(st, &values[m], where))
            return 0;
        if (first + m < entries)
            shown[first + m] = values[m];
    }
    return 1;
}

// Cells in layer k, counted from 0. A normal grid (grid_type 0) has the same number in each layer,
// one cell between neighbouring grid nodes: 21 by 11 nodes give 20 * 10 = 200. The other grids use
// the block counts of the layer itself, so those must have been read before.
int64_t Layer_Cells(const Results_Read_State* st, int64_t k)
{
    const Survey_Data* s = st->survey;
    if (s->grid_type == 0)
        return static_cast<int64_t>(s->ngridx - 1) * (s->ngridy - 1);
    return static_cast<int64_t>(st->model->layer_blocks_x[k]) * st->model->layer_blocks_y[k];
}

// Number of layer blocks that a model in the file has. For a normal grid this is the level count
// read from the file, because nlayers is there replaced by the result of Set_Model_Block_Corners
// and need not be equal.
int64_t Layers(const Results_Read_State* st)
{
    return st->survey->grid_type == 0 ? st->model->nlevels : st->model->nlayers;
}

// One model (LEVEL or LAYER blocks) into dest.
int Read_Model_Block(Results_Read_State* st, float* dest, int iteration)
{
    char line[Line_Capacity];
    char where[64];
    std::snprintf(where, sizeof where, "iteration block %d", iteration);
    // c runs on over the layers, so the cells of all layers lie in dest without gaps, top layer
    // first. dest must have room for the sum of Layer_Cells over the layers.
    int64_t c = 0;
    for (int64_t k = 0; k < Layers(st); ++k) {
        if (!Take_Text_Line(st, line, sizeof line, where))
            return 0;
        // Either label is accepted whatever the grid type. The check also finds a layer with a
        // wrong number of values, since the next label is then not where it should be.
        if (!Starts_With(line, "LEVEL") && !Starts_With(line, "LAYER"))
            return Results_Problem(st, "Iteration block %d has no label for model layer %lld.", iteration,
                                   static_cast<long long>(k + 1));
        const int64_t n = Layer_Cells(st, k);
        for (int64_t q = 0; q < n; ++q, ++c)
            if (!Take_Float(st, &dest[c], where))
                return 0;
    }
    return 1;
}

// Takes the next text line and demands that it begins with prefix. The line is used up even when
// it does not match. A short prefix is less strict: "CALCULATED" also accepts "CALCULATED APPARENT
// IP", so the order of the calls has to follow the order of the file.
int Expect_Line(Results_Read_State* st, const char* prefix, int iteration)
{
    char line[Line_Capacity];
    char where[64];
    std::snprintf(where, sizeof where, "iteration block %d", iteration);
    if (!Take_Text_Line(st, line, sizeof line, where))
        return 0;
    if (!Starts_With(line, prefix))
        return Results_Problem(st, "Iteration block %d: \"%s\" was expected but \"%.60s\" was found.", iteration,
                               prefix, line);
    return 1;
}

// The calculated IP values of one iteration of a single data set: the file
// lists the valid IP data only when it has fewer than the data count; they
// are spread back onto the data in order (the others keep their measured
// value), so the array holds one value per datum.
int Read_Iteration_IP_Values(Results_Read_State* st, float* dest, int iteration)
{
    const Survey_Data* s = st->survey;
    Results_Display_Data* d = st->data;
    const int64_t n = s->num_data;
    // The count from the optional section ahead of the iterations, taken by Read_Inversion_Models;
    // it tells which of the two layouts the block uses.
    const int64_t listed = d->ip_count_in_file;
    char where[64];
    std::snprintf(where, sizeof where, "iteration block %d", iteration);
    if (listed >= n) {
        for (int64_t i = 0; i < n; ++i) {
            if (!Take_Float(st, &dest[i], where))
                return 0;
            // dest belongs to the values of this iteration, while calculated_ip is overwritten at
            // each iteration and so ends with the last one read.
            d->calculated_ip[i] = dest[i];
        }
        return 1;
    }
    // The numbers carry no datum index. Their places follow from the ip_valid flags alone, so the
    // count must agree or each later value would fall on the wrong datum.
    if (listed != s->num_ip_valid)
        return Results_Problem(st,
                               "The results file lists %lld valid IP data points but %d data points have "
                               "valid IP values.",
                               static_cast<long long>(listed), s->num_ip_valid);
    // With five data and the flags 1, 0, 1, 1, 0 the file lists three numbers. They go to data 0,
    // 2 and 3, and data 1 and 4 take their measured values.
    for (int64_t i = 0; i < n; ++i) {
        if (s->ip_valid[i] == 1) {
            if (!Take_Float(st, &dest[i], where))
                return 0;
        } else {
            dest[i] = d->measured_ip_raw[i];
        }
        d->calculated_ip[i] = dest[i];
    }
    return 1;
}

// Reads n corner triples (x, y, depth in metres) of one block into set
// position c of the corner arrays, in model units.
int Read_Corners(Results_Read_State* st, float* cx, float* cy, float* cz, int64_t c, const char* where)
{
    const Survey_Data* s = st->survey;
    // Eight corners per block, so block c fills the entries 8 * c to 8 * c + 7 of each array.
    for (int q = 0; q < 8; ++q) {
        double x, y, z;
        if (!Take_Number(st, &x, where) || !Take_Number(st, &y, where) || !Take_Number(st, &z, where))
            return 0;
        // All three axes are divided by spxx, which keeps one common unit length; x and y are also
        // counted from the survey minimum, z is only scaled. With xmin 10 and spxx 2, an x of 14
        // becomes 2.
        cx[8 * c + q] = static_cast<float>((x - s->xmin) / s->spxx);
        cy[8 * c + q] = static_cast<float>((y - s->ymin) / s->spxx);
        cz[8 * c + q] = static_cast<float>(z / s->spxx);
    }
    return 1;
}

// The block coordinates of a non-normal grid into the given corner arrays;
// with set_counts the layer block counts and the cell count are taken too.
int Read_Block_Coordinates(Results_Read_State* st, float* cx, float* cy, float* cz, bool set_counts,
                           const char* where)
{
    // Used in two ways. For the model itself set_counts is true, and the arrays may grow as layers
    // arrive. For the moved corners of an iteration it is false: the counts must then repeat those
    // of the model, and the caller's arrays must already hold the whole set.
    Inversion_Model* m = st->model;
    char line[Line_Capacity];
    if (!Take_Text_Line(st, line, sizeof line, where))
        return 0;
    if (!Starts_With(line, "Coord"))
        return Results_Problem(st, "The block coordinates are missing in %s.", where);
    int64_t cells = 0;
    // The arrays are measured in corners, eight for each block, so this is the number of blocks
    // that fit.
    int64_t capacity = m->array_sizes.corners / 8;
    for (int64_t k = 0; k < m->nlayers; ++k) {
        int64_t bx = 0, by = 0;
        // Each layer starts with a text line and its two block counts; each block below then has a
        // text line of its own before its corners.
        if (!Take_Text_Line(st, line, sizeof line, where) || !Take_Integer(st, &bx, where) ||
            !Take_Integer(st, &by, where))
            return 0;
        if (set_counts) {
            // The bounds reject zero and negative counts and keep the product small: 4096 * 4096
            // is about 16.8 million, far inside the 64-bit sum.
            if (bx < 1 || by < 1 || bx > 4096 || by > 4096)
                return Results_Problem(st, "Layer %lld has %lld by %lld blocks.", static_cast<long long>(k + 1),
                                       static_cast<long long>(bx), static_cast<long long>(by));
            m->layer_blocks_x[k] = static_cast<int32_t>(bx);
            // Later sets must have the same blocks in each layer, because model values and corners
            // are matched by position only. A changed count would pair values with other blocks.
            m->layer_blocks_y[k] = static_cast<int32_t>(by);
        } else if (bx != m->layer_blocks_x[k] || by != m->layer_blocks_y[k]) {
            return Results_Problem(st, "The block counts of layer %lld change in %s.", static_cast<long long>(k + 1),
                                   where);
        }
        cells += bx * by;
        // Tested as each layer is added, before its blocks are read or memory is enlarged. That is
        // why the message says "at least": the layers below have not been counted yet.
        if (set_counts && cells > st->system->Max_Model_Cells) {
            char text[256];
            std::snprintf(text, sizeof text, "Model has at least %lld model blocks.\nMaximum allowed is %d.",
                          static_cast<long long>(cells), st->system->Max_Model_Cells);
            Message_Box(text, "Message", BOX_OK | BOX_ICON_INFORMATION);
            // Leaves the survey with a data count of zero when the model is refused, as
            // Read_Normal_Grid_Layers does too.
            st->survey->num_data = 0;
            return Results_Problem(st, "The model has more cells than allowed.");
        }
        // Growth is meant for the model's own arrays only, which the comparison of cx with
        // block_corner_x establishes. Other arrays passed in have a size fixed by their caller.
        if (cells > capacity && set_counts && cx == m->block_corner_x) {
            // The model's own corner arrays grow with the model read.
            Model_Array_Limits work;
            // Asks for at least twice the present capacity, so that many small layers do not each
            // cause a new growth. With room for 1000 blocks and 1200 needed, 2000 are requested.
            // The result is capped because model_cells is a 32-bit field.
            work.model_cells = static_cast<int32_t>(std::min<int64_t>(std::max(cells, 2 * capacity), INT32_MAX));
            if (Grow_Model_Arrays(m, &work) != 0)   // reported
                return Results_Problem(st, "The model arrays could not be enlarged for %lld cells.",
                                       static_cast<long long>(cells));
            // Enlarging may move the arrays, so the local pointers are taken again. The corners of
            // the layers above are already stored there, so the growth has to preserve the
            // contents.
            cx = m->block_corner_x;
            cy = m->block_corner_y;
            cz = m->block_corner_z;
            capacity = m->array_sizes.corners / 8;
        }
        // Applies to both uses: it catches a growth that gave less than needed, and a set that
        // goes into arrays which are not enlarged here.
        if (cells > capacity)
            return Results_Problem(st, "The model has more cells (at least %lld) than the model arrays hold (%lld).",
                                   static_cast<long long>(cells), static_cast<long long>(capacity));
        // Blocks are numbered through the whole model. After a first layer of 4 by 3 blocks, a
        // second one of 5 by 3 makes cells 27 and fills the blocks 12 to 26.
        for (int64_t b = cells - bx * by; b < cells; ++b) {
            if (!Take_Text_Line(st, line, sizeof line, where) || !Read_Corners(st, cx, cy, cz, b, where))
                return 0;
        }
    }
    // Set only after the last layer has been read, so a failed read does not leave a new total
    // behind.
    if (set_counts)
        m->nmodel_blocks = static_cast<int32_t>(cells);
    return 1;
}

// The count of model layers (noun "levels" or "layers"), from 1 to what the
// model arrays hold. 1 when read, else 0 with the problem kept.
int Take_Layer_Count(Results_Read_State* st, const char* noun, int64_t* count)
{
    const Inversion_Model* m = st->model;
    if (!Take_Integer(st, count, "the model layers"))
        return 0;
    // One entry more than the count is needed, since a model of n layers has n + 1 boundary
    // depths. An array for 20 entries thus takes at most 19 layers.
    if (*count < 1 || *count + 1 > m->array_sizes.layers)
        return Results_Problem(st, "The number of model %s (%lld) is outside 1 to %lld.", noun,
                               static_cast<long long>(*count), static_cast<long long>(m->array_sizes.layers - 1));
    return 1;
}

// The layers + 1 boundary depths into layer_depth, in units of spxx. 1 when
// read, else 0 with the problem kept.
int Take_Layer_Depths(Results_Read_State* st, int64_t layers)
{
    for (int64_t k = 0; k <= layers; ++k) {
        float depth = 0;
        if (!Take_Float(st, &depth, "the model layers"))
            return 0;
        st->model->layer_depth[k] = static_cast<float>(depth / st->survey->spxx);
    }
    return 1;
}

// Reads the level count and the boundary depths of a normal grid and derives the block corners
// from them, since the file does not list corners for this grid. The size checks and the growth of
// the arrays come first, as the corners are written into those arrays.
int Read_Normal_Grid_Layers(Results_Read_State* st)
{
    Survey_Data* s = st->survey;
    Inversion_Model* m = st->model;
    Section_Reader* rd = st->rd;
    int64_t levels = 0;
    if (!Take_Layer_Count(st, "levels", &levels))
        return 0;
    m->nlevels = static_cast<int32_t>(levels);
    Report_Line(rd, "Number of model levels is %d.", m->nlevels);
    // Blocks lie between the grid nodes, hence one fewer in each direction; the cast makes the
    // product 64-bit. With 21 by 11 nodes and 10 levels there are 200 blocks per layer and 2000
    // cells.
    const int64_t per_layer = static_cast<int64_t>(s->ngridx - 1) * (s->ngridy - 1);
    const int64_t cells = per_layer * levels;
    if (cells > st->system->Max_Model_Cells) {
        char text[256];
        std::snprintf(text, sizeof text, "Too many model blocks\nNumber of model blocks is %lld. Maximum allowed is %d.",
                      static_cast<long long>(cells), st->system->Max_Model_Cells);
        Message_Box(text, "Error Message", BOX_OK | BOX_ICON_INFORMATION);
        s->num_data = 0;
        return Results_Problem(st, "The model has more cells than allowed.");
    }
    Model_Array_Limits work;
    work.model_cells = static_cast<int32_t>(cells);
    if (Grow_Model_Arrays(m, &work) != 0)   // reported
        return Results_Problem(st, "The model arrays could not be enlarged for %lld cells.", static_cast<long long>(cells));
    // Checks what the arrays really hold after the growth, in corners, before
    // Set_Model_Block_Corners writes to them.
    if (8 * cells > m->array_sizes.corners)
        return Results_Problem(st, "The model has more cells (%lld) than the model arrays hold (%lld).",
                               static_cast<long long>(cells), static_cast<long long>(m->array_sizes.corners / 8));
    // Files of old versions with half-sized model cells carry a letter here.
    for (int64_t p = rd->cursor; p < rd->cursor + 10 && p < rd->length; ++p) {
        // The next ten characters are only looked at and the cursor stays, so Take_Layer_Depths
        // starts at the same place when neither letter is found. Plain depth figures contain no H
        // or P.
        const char c = rd->text[p];
        if (c != 'H' && c != 'P')
            continue;
        if (p + 1 < rd->length && rd->text[p + 1] == 'a') {
            Report_Line(rd, "Number of nodes is %d.", 3);
            m->nenodes = 3;
        }
        Message_Box("The option for model layers with half-sized\nmodel cells is no longer supported.\nYou will need "
                    "to use Quorvelx64 ver. 3.11\nor Quorvelx32 to read in this type of\nold 'inv' file.",
                    "Error Message", BOX_OK | BOX_ICON_INFORMATION);
        return Results_Problem(st, "The file has the old layout with half-sized model cells.");
    }
    if (!Take_Layer_Depths(st, levels))
        return 0;
    int written = 0;
    Block_Corners_Request corners;
    Set_Model_Corners_Request(s, m, m->nlevels, s->deep_borehole_survey, &corners);
    // Needs the depths just read. The returned layer count becomes nlayers and may differ from the
    // levels in the file, which is why Layers() goes by nlevels for this grid.
    m->nlayers = Set_Model_Block_Corners(s, &written, &corners);
    m->nblocks = static_cast<int32_t>(per_layer);
    // Takes the larger of the cells the file implies and the blocks written, so that arrays sized
    // by this total have room for either.
    m->nmodel_blocks = static_cast<int32_t>(cells > written ? cells : written);
    return 1;
}

// Reads the layers of the other grid types, where the file lists the corners of each block. The
// layer count has to be stored before the coordinates are read, because Read_Block_Coordinates
// loops over nlayers.
int Read_Other_Grid_Layers(Results_Read_State* st)
{
    Survey_Data* s = st->survey;
    Inversion_Model* m = st->model;
    int64_t layers = 0;
    if (!Take_Layer_Count(st, "layers", &layers))
        return 0;
    m->nlayers = m->nlevels = static_cast<int32_t>(layers);
    if (!Take_Layer_Depths(st, layers))
        return 0;
    // Passing the model's own corner arrays together with true is what allows
    // Read_Block_Coordinates to enlarge them.
    if (!Read_Block_Coordinates(st, m->block_corner_x, m->block_corner_y, m->block_corner_z, true,
                                "the block coordinates"))
        return 0;
    // In a deep borehole survey the first four corners of each top-layer block are placed one spxx
    // unit above the other four, whatever the file gave. If corner 4 has the depth 0.5, corner 0
    // gets -0.5. The top layer comes first in the arrays, so b starts at 0.
    if (s->deep_borehole_survey == 1) {
        for (int64_t b = 0; b < Layer_Cells(st, 0); ++b)
            for (int q = 0; q < 4; ++q)
                m->block_corner_z[8 * b + q] = m->block_corner_z[8 * b + q + 4] - 1.0f;
    }
    // The blocks of the top layer; deeper layers may have other counts here, unlike in a normal
    // grid.
    m->nblocks = m->layer_blocks_x[0] * m->layer_blocks_y[0];
    return 1;
}

// The moved electrodes of iteration j (trapezoidal grid section) into set j
// of the display record's electrode sets, in model units.
int Read_Iteration_Electrode_Positions(Results_Read_State* st, int iteration)
{
    Survey_Data* s = st->survey;
    Results_Display_Data* d = st->data;
    char line[Line_Capacity];
    char where[64];
    std::snprintf(where, sizeof where, "the electrode positions of iteration %d", iteration);
    if (s->grid_type != 2)
        return Results_Problem(st, "Moved electrode positions are read for trapezoidal grids only.");
    const int64_t count = static_cast<int64_t>(s->ngridx) * s->ngridy;
    // Set 0 holds the starting positions and iteration j uses set j. Reserve_Iteration must
    // therefore have added the set before this call.
    Electrode_Position_Record* set = d->iteration_electrodes + count * iteration;
    // Two text lines are passed; the second stays in line and shows whether a direction flag
    // follows.
    if (!Take_Text_Line(st, line, sizeof line, where) || !Take_Text_Line(st, line, sizeof line, where))
        return 0;
    // Without the flag line the order is along x: the outer loop goes over the y lines and the
    // inner one over the x nodes.
    int64_t along_y = 0;
    if (First_Or_Second(line, 'F')) {
        if (!Take_Integer(st, &along_y, where))
            return 0;
    }
    const int outer = along_y == 1 ? s->ngridx : s->ngridy;
    const int inner = along_y == 1 ? s->ngridy : s->ngridx;
    for (int a = 0; a < outer; ++a) {
        if (!Take_Text_Line(st, line, sizeof line, where))
            return 0;
        for (int b = 0; b < inner; ++b) {
            // Both file orders lead to the same storage, x index plus y index times ngridx. With
            // ngridx 10 and the flag 1, a = 2 and b = 3 give 2 + 30 = 32; in the other order a = 3
            // and b = 2 give 32 as well.
            const int64_t e = along_y == 1 ? a + static_cast<int64_t>(b) * s->ngridx
                                           : b + static_cast<int64_t>(a) * s->ngridx;
            double x, y, z;
            if (!Take_Number(st, &x, where) || !Take_Number(st, &y, where) || !Take_Number(st, &z, where))
                return 0;
            // The whole record is copied first, so fields other than the position keep the
            // survey's values; the three coordinates are then replaced.
            set[e] = s->elec_pos[e];
            set[e].x = (x - s->xmin) / s->spxx;
            set[e].y = (y - s->ymin) / s->spxx;
            // Besides the scaling, z is taken relative to zaverage, which is subtracted after the
            // division and so is already in model units.
            set[e].z = z / s->spxx - s->zaverage;
        }
    }
    // The section ends with a text line and an integer. They are read only to bring the cursor to
    // the next section; the number is not kept.
    int64_t type = 0;
    return Take_Text_Line(st, line, sizeof line, where) && Take_Integer(st, &type, where);
}

// Makes room for one more iteration before its block is read, so that the readers can write
// straight behind the stored values. Reaching the value limit is no error: the result is 1 with
// *full set, and the caller stops with the iterations it has. 0 means that memory ran out.
int Reserve_Iteration(Results_Read_State* st, int64_t model_count, int64_t data_count, bool ip, bool* full)
{
    size_t bytes = 0;
    *full = false;
    Results_Value_Array* arrays[4] = {&st->model_values, &st->calculated_values, &st->ip_model_values,
                                      &st->calculated_ip_values};
    // Lined up with the array list above. The two IP entries come last, so the loop can leave them
    // out by stopping at 2.
    const int64_t counts[4] = {model_count, data_count, model_count, data_count};
    for (int a = 0; a < (ip ? 4 : 2); ++a) {
        // The counts move only when values have been read. If a later array is full, an earlier
        // one may have been enlarged already, but no values are counted in it.
        if (arrays[a]->count + counts[a] > st->value_limit) {
            *full = true;
            return 1;
        }
        if (Reserve_Values(arrays[a], counts[a], st->value_limit, &bytes) != 0) {
            Report_Allocation_Failure("the iteration values of the results file", bytes);
            return Results_Problem(st, "The memory for the iteration values could not be had.");
        }
    }
    // Moving electrodes need a further set of corners and positions for each iteration. The sets
    // grow by exactly one per call, which keeps the highest set number equal to the iteration
    // about to be read.
    if (st->data->electrodes_move) {
        const int64_t cells = st->data->model_cells;
        const int64_t sets = st->data->corner_sets + 1;
        const int64_t electrodes = static_cast<int64_t>(st->survey->ngridx) * st->survey->ngridy;
        Results_Display_Data* d = st->data;
        float* grown[3] = {nullptr, nullptr, nullptr};
        Electrode_Position_Record* records = nullptr;
        // All four new arrays are obtained before an old one is released, so a failure leaves the
        // display record with its earlier sets intact.
        if (Alloc_Array(&grown[0], 8 * cells * sets) || Alloc_Array(&grown[1], 8 * cells * sets) ||
            Alloc_Array(&grown[2], 8 * cells * sets) || Alloc_Array(&records, electrodes * sets)) {
            for (float*& g : grown)
                Free_Array(&g);
            Free_Array(&records);
            // The 24 stands for three coordinate arrays with eight corners per cell.
            Report_Allocation_Failure("the moved block corners", static_cast<size_t>(24 * cells * sets) * sizeof(float));
            return Results_Problem(st, "The memory for the moved block corners could not be had.");
        }
        float** mine[3] = {&d->corner_x, &d->corner_y, &d->corner_z};
        // Copies the sets read so far, releases the old array and hands the new one to the display
        // record, which owns it from here on. The last set remains to be filled by the iteration.
        for (int a = 0; a < 3; ++a) {
            std::memcpy(grown[a], *mine[a], sizeof(float) * static_cast<size_t>(8 * cells * d->corner_sets));
            Free_Array(mine[a]);
            *mine[a] = grown[a];
        }
        std::memcpy(records, d->iteration_electrodes,
                    sizeof(Electrode_Position_Record) * static_cast<size_t>(electrodes * d->electrode_sets));
        Free_Array(&d->iteration_electrodes);
        d->iteration_electrodes = records;
        // Raised only after both copies, because the copies use the old set counts for their
        // lengths.
        d->corner_sets = sets;
        d->electrode_sets = sets;
    }
    return 1;
}

// Misfit of calculated against measured values: the log ratio where both are
// positive, otherwise half the relative difference; over the positive pairs
// only when positive_only.
float Own_Misfit(const float* measured, const float* calculated, int64_t n, bool positive_only)
{
    // Gives the root mean square of the errors as a fraction; callers multiply by 100 to compare
    // with the file. A single pair of 110 measured and 100 calculated gives ln(1.1) = 0.0953, or
    // 9.53 percent.
    double sum = 0;
    int64_t counted = 0;
    for (int64_t i = 0; i < n; ++i) {
        const float m = measured[i], c = calculated[i];
        double e;
        if (m > 0 && c > 0) {
            e = std::log(static_cast<double>(m) / c);
        } else if (positive_only) {
            // A skipped pair does not enter counted either, so the mean is over the pairs really
            // used.
            continue;
        } else {
            // The test avoids a division by zero when the two values cancel or are both zero; such
            // a pair counts as an error of 0.
            e = m + c != 0 ? 0.5 * (m - c) / (m + c) : 0.0;
        }
        sum += e * e;
        ++counted;
    }
    // Returns 0 when no pair was used, for instance with n = 0.
    return counted > 0 ? static_cast<float>(std::sqrt(sum / counted)) : 0.0f;
}

// One model of iteration j appended to the model values, and with IP data
// its IP model after its "IP MODEL" line. 1, or 0 with the problem kept.
int Read_Iteration_Model(Results_Read_State* st, int j)
{
    // Writes behind the values already counted, in the room made by Reserve_Iteration. The count
    // is raised only after the whole model was read, so a block that breaks off adds nothing to
    // it.
    const int64_t cells = st->data->model_cells;
    if (!Read_Model_Block(st, st->model_values.values + st->model_values.count, j))
        return 0;
    st->model_values.count += cells;
    if (st->survey->ip_type > 0) {
        if (!Expect_Line(st, "IP MODEL", j) ||
            !Read_Model_Block(st, st->ip_model_values.values + st->ip_model_values.count, j))
            return 0;
        st->ip_model_values.count += cells;
    }
    return 1;
}

// Reads one iteration block after its first line was taken; j counts from 1. A single data set has
// its model, the calculated values and the misfit, then the IP parts. A time series has the models
// of all series first and the calculated values of the series after them. With moving electrodes
// the positions and corners follow at the end.
int Read_One_Iteration(Results_Read_State* st, int j)
{
    Survey_Data* s = st->survey;
    Results_Display_Data* d = st->data;
    Section_Reader* rd = st->rd;
    const int ns = s->ntime > 1 ? s->ntime : 1;
    const bool ip = s->ip_type > 0;
    const int64_t cells = d->model_cells;
    const int64_t n = s->num_data;
    char where[64];
    std::snprintf(where, sizeof where, "iteration block %d", j);
    const char* error_word = d->absolute_error ? "Abs. error" : "RMS error";

    if (ns == 1) {
        if (!Read_Iteration_Model(st, j))
            return 0;
        if (!Expect_Line(st, "CALCULATED", j))
            return 0;
        float* calc = st->calculated_values.values + st->calculated_values.count;
        for (int64_t i = 0; i < n; ++i) {
            if (!Take_Float(st, &calc[i], where))
                return 0;
            // The display record keeps only one set of calculated values, overwritten by each
            // iteration; the full history is in calculated_values of the read state.
            d->calculated_values[i] = calc[i];
        }
        st->calculated_values.count += n;
        // Computed from the values just read, to find out below what kind of misfit the file
        // gives.
        const float own = Own_Misfit(s->app_res, calc, n, false);
        if (!Take_Float(st, &d->iteration_rms[j - 1], where))
            return 0;
        d->iteration_rms_file[j - 1] = d->iteration_rms[j - 1];
        // The file does not state the kind of misfit here, so it is inferred. If the own value is
        // 0.0523 and the file gives 4.80, then 5.23 and 4.80 differ by more than 0.01 and the
        // figure is labelled an absolute error. The flag is not cleared again, so later iterations
        // keep that label.
        if (s->grid_type == 0 && std::fabs(100.0f * own - d->iteration_rms[j - 1]) > 0.01f)
            d->absolute_error = 1;
        // Chosen again, because the comparison may just have changed the flag.
        error_word = d->absolute_error ? "Abs. error" : "RMS error";
        Report_Line(rd, "Iteration %d - %s %.2f    ", j, error_word, static_cast<double>(d->iteration_rms[j - 1]));
        if (ip) {
            if (!Expect_Line(st, "CALCULATED APPARENT IP", j) ||
                !Read_Iteration_IP_Values(st, st->calculated_ip_values.values + st->calculated_ip_values.count, j) ||
                !Take_Float(st, &d->iteration_ip_misfit[j - 1], where))
                return 0;
            st->calculated_ip_values.count += n;
            Report_Line(rd, "Iteration %d - IP %s %.2f    ", j, error_word,
                        static_cast<double>(d->iteration_ip_misfit[j - 1]));
        }
    } else {
        // With IP data Read_Iteration_Model also takes the IP model, so the file has model and IP
        // model of one series together before the next series.
        for (int t = 0; t < ns; ++t)
            if (!Expect_Line(st, "MODEL TIME", j) || !Read_Iteration_Model(st, j))
                return 0;
        float combined = 0;
        // Position of the series in the measured and the displayed values; it advances by the
        // count of each series, as the series may differ in length.
        int64_t first = 0;
        for (int t = 0; t < ns; ++t) {
            // Falls back to the data count of one set when no separate count is given for the
            // series.
            const int64_t count = s->series_data_count && s->series_data_count[t] > 0 ? s->series_data_count[t] : n;
            if (!Expect_Line(st, "CALCULATED", j) || !Expect_Line(st, "TIME DATA SERIES", j))
                return 0;
            float* calc = st->calculated_values.values + st->calculated_values.count;
            if (!Take_Series_Full_Layout(st, calc, d->calculated_values, t, first, count, d->datum_entries, j, where))
                return 0;
            st->calculated_values.count += count;
            // The misfits are stored as one run of Results_Max_Iterations entries per series.
            // Iteration 3 of the second series is at 2 + Results_Max_Iterations.
            const int64_t k = j - 1 + static_cast<int64_t>(Results_Max_Iterations) * t;
            if (!Take_Float(st, &combined, where))
                return 0;
            d->iteration_rms_file[k] = combined;
            // The file's figure is always kept in iteration_rms_file. For the display the misfit
            // is computed anew from the positive pairs of this series, except with missing data,
            // where the file's figure is used.
            d->iteration_rms[k] = s->missing_data_flag == 1 ? combined
                                                            : 100.0f * Own_Misfit(s->app_res + first, calc, count, true);
            if (ns < 5)
                Report_Line(rd, "Iteration %d Series %d - %s %.2f    ", j, t + 1, error_word,
                            static_cast<double>(d->iteration_rms[k]));
            if (ip) {
                if (!Expect_Line(st, "CALCULATED APPARENT IP", j))
                    return 0;
                float* cip = st->calculated_ip_values.values + st->calculated_ip_values.count;
                if (!Take_Series_Full_Layout(st, cip, d->calculated_ip, t, first, count, d->datum_entries, j, where))
                    return 0;
                st->calculated_ip_values.count += count;
                if (!Take_Float(st, &d->iteration_ip_misfit[k], where))
                    return 0;
                if (ns < 5 || t == ns - 1)
                    Report_Line(rd, "Iteration %d - IP %s %.2f    ", j, error_word,
                                static_cast<double>(d->iteration_ip_misfit[j - 1]));
            }
            first += count;
        }
        Report_Line(rd, s->grid_type == 0 ? "Iteration %d for all series - %s %.2f    " : "Iteration %d all series - %s %.2f    ",
                    j, error_word, static_cast<double>(combined));
    }
    if (d->electrodes_move) {
        // Corner set j of the display record, eight corners per cell; set 0 holds the corners of
        // the starting model.
        const int64_t set = 8 * cells * j;
        // Positions come before corners in the file. The false argument makes the corner reader
        // insist on the model's block counts and leaves the model itself unchanged.
        if (!Read_Iteration_Electrode_Positions(st, j) ||
            !Read_Block_Coordinates(st, d->corner_x + set, d->corner_y + set, d->corner_z + set, false, where))
            return 0;
    }
    return 1;
}

}  // namespace

// Reads the file in its fixed order: layers, starting misfit, two optional sections, then the
// iteration blocks. The model size found first sets the stride of all later arrays. Values go into
// the growing arrays of the read state, and counts, misfits and the latest calculated values into
// the display record. Returns 1, or 0 when a part is damaged or no iteration is found.
int Read_Inversion_Models(Results_Read_State* st)
{
    Survey_Data* s = st->survey;
    Inversion_Model* m = st->model;
    Results_Display_Data* d = st->data;
    Section_Reader* rd = st->rd;
    char line[Line_Capacity];
    const int ns = s->ntime > 1 ? s->ntime : 1;
    const bool ip = s->ip_type > 0;

    if (!(s->grid_type == 0 ? Read_Normal_Grid_Layers(st) : Read_Other_Grid_Layers(st)))
        return 0;
    m->nparams = m->nmodel_blocks;
    // Number of values by which the model arrays advance per model, and the base for the corner
    // sets and the closing sections.
    d->model_cells = m->nmodel_blocks;
    d->series = ns;

    if (!Take_Float(st, &d->initial_rms, "the starting misfit"))
        return 0;
    // The file gives percent and the record keeps a fraction: 25.0 becomes 0.25.
    d->initial_rms *= 0.01f;
    if (ip && !Take_Float(st, &d->initial_ip_misfit, "the starting misfit"))
        return 0;
    // An optional section. The line is only peeked at, so a file without it goes on with the next
    // test at the same place.
    if (Peek_Text_Line(st, line, sizeof line) > 0 && line[0] == 'I') {
        int64_t valid = 0;
        if (!Take_Text_Line(st, line, sizeof line, "the valid IP count") ||
            !Take_Text_Line(st, line, sizeof line, "the valid IP count") ||
            !Take_Integer(st, &valid, "the valid IP count"))
            return 0;
        // More valid IP data than data would make no sense; zero is allowed. The comparison with
        // num_ip_valid follows when an iteration is read.
        if (valid < 0 || valid > s->num_data)
            return Results_Problem(st, "The number of valid IP data points (%lld) is outside 0 to %d.",
                                   static_cast<long long>(valid), s->num_data);
        d->ip_count_in_file = static_cast<int32_t>(valid);
    }
    if (Peek_Text_Line(st, line, sizeof line) > 0 && First_Or_Second(line, 'V')) {
        int64_t flag = 0;
        if (!Take_Text_Line(st, line, sizeof line, "the variable electrodes flag") ||
            !Take_Integer(st, &flag, "the variable electrodes flag"))
            return 0;
        // Only the value 1 turns moving electrodes on; any other number counts as fixed.
        d->electrodes_move = flag == 1 ? 1 : 0;
    }
    m->electrodes_move = d->electrodes_move;
    // Builds set 0 from the corners and electrode positions of the starting model. This has to
    // follow the layer reading, which fills the corner arrays, and precede the loop, where
    // Reserve_Iteration copies the existing sets.
    if (d->electrodes_move) {
        Copy_Electrode_Position_Records(s, 0);
        const int64_t corners = 8 * d->model_cells;
        const int64_t electrodes = static_cast<int64_t>(s->ngridx) * s->ngridy;
        if (Alloc_Array(&d->corner_x, corners) || Alloc_Array(&d->corner_y, corners) ||
            Alloc_Array(&d->corner_z, corners) || Alloc_Array(&d->iteration_electrodes, electrodes)) {
            Report_Allocation_Failure("the block corners", static_cast<size_t>(3 * corners) * sizeof(float));
            return Results_Problem(st, "The memory for the block corners could not be had.");
        }
        std::memcpy(d->corner_x, m->block_corner_x, sizeof(float) * static_cast<size_t>(corners));
        std::memcpy(d->corner_y, m->block_corner_y, sizeof(float) * static_cast<size_t>(corners));
        std::memcpy(d->corner_z, m->block_corner_z, sizeof(float) * static_cast<size_t>(corners));
        std::memcpy(d->iteration_electrodes, s->elec_pos, sizeof(Electrode_Position_Record) * static_cast<size_t>(electrodes));
        d->corner_sets = d->electrode_sets = 1;
    }

    // In a time series one iteration holds the calculated values of all series together, so the
    // total count is what must be reserved.
    const int64_t data_per_iteration = ns > 1 ? s->num_data_total : s->num_data;
    d->data_per_iteration = data_per_iteration;
    int j = 0;
    while (j < Results_Max_Iterations) {
        // The blocks are not counted in advance: reading goes on as long as the next line begins
        // with "MOD", and any other line or the end of the file closes the loop.
        if (Peek_Text_Line(st, line, sizeof line) <= 0 || !Starts_With(line, "MOD"))
            break;
        bool full = false;
        // Room is made before the block's first line is taken. If the limit is reached, the cursor
        // still stands at that line.
        if (!Reserve_Iteration(st, ns * d->model_cells, data_per_iteration, ip, &full))
            return 0;
        if (full)
            break;
        // The peek above has already found this line, so the call only moves the cursor past it.
        Take_Text_Line(st, line, sizeof line, "an iteration block");
        ++j;
        if (Trace_Log.enabled == 1)
            Trace_Format(&Trace_Log, "reading model parameters iter %d size %lld %lld %lld %lld\n", j,
                         static_cast<long long>(st->model_values.count),
                         static_cast<long long>(st->calculated_values.count),
                         static_cast<long long>(st->ip_model_values.count),
                         static_cast<long long>(st->calculated_ip_values.count));
        if (!Read_One_Iteration(st, j))
            return 0;
    }
    d->iterations_read = j;
    Report_Line(rd, "Number of iterations is %d.", j);
    if (d->electrodes_move)
        Report_Line(rd, "Variable electrodes present");
    d->values_per_iteration = d->model_cells * ns;
    Report_Line(rd, "The inversion model has %d layers and %d cells", m->nlayers, m->nmodel_blocks);
    // An empty result counts as a failed read, although the layers and the starting misfit have
    // been stored by then.
    if (j == 0)
        return Results_Problem(st, "The results file holds no iteration block.");
    return 1;
}

// ---- Closing sections

namespace {

// Topography parameters with two optional parts, a distorted grid and a finer topography. The
// "Topo" line itself is required: without it the result is 0 and Read_Closing_Sections reads no
// further.
int Read_Topography_Info(Results_Read_State* st)
{
    Results_Display_Data* d = st->data;
    const Survey_Data* s = st->survey;
    char line[Line_Capacity];
    if (Peek_Text_Line(st, line, sizeof line) <= 0 || !Starts_With(line, "Topo"))
        return 0;
    Take_Text_Line(st, line, sizeof line, "the closing sections");
    // Collected in a local array first, so a section that breaks off does not leave the record
    // with some new and some old parameters.
    float removal[5];
    for (float& v : removal)
        if (!Take_Float(st, &v, "the topography removal parameters"))
            return 0;
    std::memcpy(d->topography_removal, removal, sizeof removal);
    if (s->topo_type != 0)
        d->topography_modelling_type = 1;

    if (Peek_Text_Line(st, line, sizeof line) > 0 && First_Or_Second(line, 'D')) {
        const int64_t n = 8 * d->model_cells;
        float damping = 0;
        if (!Take_Text_Line(st, line, sizeof line, "the distorted grid") ||
            !Take_Text_Line(st, line, sizeof line, "the distorted grid") ||
            !Take_Float(st, &damping, "the distorted grid") ||
            !Take_Text_Line(st, line, sizeof line, "the distorted grid"))
            return 0;
        if (Alloc_Array(&d->distorted_corner_x, n) || Alloc_Array(&d->distorted_corner_y, n) ||
            Alloc_Array(&d->distorted_corner_z, n))
            return 0;
        // The coordinates are grouped by axis, eight x, then eight y, then eight z of a cell, in
        // contrast to the triples that Read_Corners takes.
        for (int64_t c = 0; c < d->model_cells; ++c) {
            float* arrays[3] = {d->distorted_corner_x, d->distorted_corner_y, d->distorted_corner_z};
            for (float* a : arrays)
                for (int q = 0; q < 8; ++q)
                    if (!Take_Float(st, &a[8 * c + q], "the distorted grid"))
                        return 0;
        }
        // Damping and type 2 are stored only after the last corner was read; if the part is cut,
        // the type keeps its earlier value.
        d->distortion_damping = damping;
        d->topography_modelling_type = 2;
        Report_Line(st->rd, "Damped distorted grid with damping factor %.2f used.", static_cast<double>(damping));
    }
    if (Peek_Text_Line(st, line, sizeof line) > 0 && First_Or_Second(line, 'F')) {
        int64_t f = 0;
        if (!Take_Text_Line(st, line, sizeof line, "the finer topography") ||
            !Take_Text_Line(st, line, sizeof line, "the finer topography") ||
            !Take_Integer(st, &f, "the finer topography"))
            return 0;
        // Checked before use, since the factor enters the array size squared.
        if (f < 1 || f > 64)
            return Results_Problem(st, "The finer topography factor (%lld) is outside 1 to 64.", static_cast<long long>(f));
        // Each grid interval is divided into f parts, with one more node at the end. With f = 2
        // and 11 by 6 nodes this is 21 * 11 = 231 values.
        const int64_t count = (f * (s->ngridx - 1) + 1) * (f * (s->ngridy - 1) + 1);
        if (Alloc_Array(&d->fine_topography, count))
            return 0;
        for (int64_t k = 0; k < count; ++k)
            if (!Take_Float(st, &d->fine_topography[k], "the finer topography"))
                return 0;
        d->topography_interpolation_factor = static_cast<int32_t>(f);
        d->fine_topography_count = count;
        Report_Line(st->rd, "Finer topography grid used with interpolation factor %d.", static_cast<int>(f));
    }
    return 1;
}

// Sensitivities per cell with their average, and cell volumes when given. Returning 1 without data
// lets the next sections follow; 0 ends the closing sections.
int Read_Sensitivity_Info(Results_Read_State* st)
{
    Results_Display_Data* d = st->data;
    Section_Reader* rd = st->rd;
    char line[Line_Capacity];
    const int64_t cells = d->model_cells;
    if (Peek_Text_Line(st, line, sizeof line) <= 0)
        return 0;
    // A line beginning with 0 may stand ahead of the section; it is passed over and the line after
    // it is tested instead.
    if (line[0] == '0') {
        Take_Text_Line(st, line, sizeof line, "the closing sections");
        if (Peek_Text_Line(st, line, sizeof line) <= 0)
            return 0;
    }
    if (!(line[0] == 'B' || (line[0] && line[1] == 'B')))
        return 1;  // no sensitivity section: the next sections may follow
    Report_Line(rd, "Reading sensitivity values");
    // After three text lines the buffer holds the last one, the column heading, whose wording
    // tells whether a column per unit volume is present.
    for (int k = 0; k < 3; ++k)
        if (!Take_Text_Line(st, line, sizeof line, "the sensitivity values"))
            return 0;
    Report_Line(rd, "%s", line);
    const bool per_volume = Text_Contains(line, "Vol") || Text_Contains(line, "vol");
    Report_Line(rd, per_volume ? "Blocks sensitivity per unit volume information present."
                               : "Blocks sensitivity information present.");
    if (Alloc_Array(&d->cell_sensitivity, cells + 1) || Alloc_Array(&d->cell_sensitivity_per_volume, cells + 1))
        return 0;
    for (int64_t c = 0; c < cells; ++c) {
        // Each row starts with a number that must be read to reach the sensitivity, but is not
        // used.
        float number = 0;
        if (!Take_Float(st, &number, "the sensitivity values") ||
            !Take_Float(st, &d->cell_sensitivity[c], "the sensitivity values"))
            return 0;
        if (per_volume && !Take_Float(st, &d->cell_sensitivity_per_volume[c], "the sensitivity values"))
            return 0;
    }
    if (cells < 1 || d->cell_sensitivity[0] == 0)
        return 0;  // a file without sensitivities: the later sections are not shown either
    if (!Take_Text_Line(st, line, sizeof line, "the sensitivity values"))
        return 0;
    // The average stands inside a text line, so the number is taken from the first digit onward.
    // For "Average is 1.25" this is "1.25" with length 4. Outside the lengths 2 to 19
    // average_sensitivity keeps its earlier value.
    const char* digits = line;
    while (*digits && !(*digits >= '0' && *digits <= '9'))
        ++digits;
    const size_t length = std::strlen(digits);
    if (length >= 2 && length <= 19) {
        int64_t c = 0;
        d->average_sensitivity = static_cast<float>(Get_Next_Float(digits, &c, static_cast<int64_t>(length)));
    }
    Report_Line(rd, "Average sensitivity value is %.4f", static_cast<double>(d->average_sensitivity));
    if (per_volume) {
        if (!Take_Text_Line(st, line, sizeof line, "the cell volumes") ||
            !Take_Float(st, &d->minimum_cell_volume, "the cell volumes") ||
            !Take_Text_Line(st, line, sizeof line, "the cell volumes") ||
            !Take_Float(st, &d->maximum_cell_volume, "the cell volumes"))
            return 0;
        Report_Line(rd, "Minimum and maximum cell volumes are %.3f and %.3f",
                    static_cast<double>(d->minimum_cell_volume), static_cast<double>(d->maximum_cell_volume));
    }
    if (!Take_Text_Line(st, line, sizeof line, "the sensitivity values"))
        return 0;
    // The wording decides: the word "not" anywhere in this line means that the values were not
    // normalised.
    d->sensitivity_normalised = Text_Contains(line, "not") ? 0 : 1;
    Report_Line(rd, d->sensitivity_normalised ? "Sensitivity values normalised" : "Sensitivity values not normalised");
    d->sensitivity_per_volume = per_volume ? 1 : 0;
    d->sensitivity_present = 1;
    return 1;
}

// The reference model is optional. Without the section both flags are cleared and the result is 1,
// so the resolution section can still be read.
int Read_Reference_Model_Info(Results_Read_State* st)
{
    Results_Display_Data* d = st->data;
    char line[Line_Capacity];
    if (Peek_Text_Line(st, line, sizeof line) <= 0 || !Starts_With(line, "REFE")) {
        d->use_reference_model = d->use_reference_model_ip = 0;
        return 1;
    }
    Take_Text_Line(st, line, sizeof line, "the reference model");
    if (!Take_Text_Line(st, line, sizeof line, "the reference model"))
        return 0;
    if (Text_Contains(line, "RAMP")) {
        Report_Line(st->rd, "Ramp reference resisivity used is %.3f", static_cast<double>(d->reference_resistivity));
        return 0;  // a ramp reference model is not read; the sections after it are not found
    }
    float value = 0;
    if (!Take_Text_Line(st, line, sizeof line, "the reference model") ||
        !Take_Float(st, &value, "the reference model"))
        return 0;
    // A positive resistivity is kept as its natural logarithm: 100 is stored as about 4.605, and
    // the report line turns it back with exp.
    d->reference_resistivity = value > 0 ? std::log(value) : value;
    d->use_reference_model = 1;
    Report_Line(st->rd, "Reference resisivity used is %.3f", std::exp(static_cast<double>(d->reference_resistivity)));
    // The IP reference is looked for only in surveys with IP data. Unlike the resistivity it is
    // stored as read, without a logarithm.
    if (st->survey->ip_type > 0 && Peek_Text_Line(st, line, sizeof line) > 0 && Text_Contains(line, "Refer")) {
        if (!Take_Text_Line(st, line, sizeof line, "the reference model") ||
            !Take_Float(st, &d->reference_ip, "the reference model"))
            return 0;
        d->use_reference_model_ip = 1;
        Report_Line(st->rd, "Reference IP used is %.3f", static_cast<double>(d->reference_ip));
    }
    return 1;
}

// Brings the values per volume to the range of the plain resolution by the ratio r_max / v_max.
// With r_max 0.5 and v_max 2, a value of 1 becomes 0.25, and with 100 cells its product is 25. If
// v_max is 0, the scaled values are set to 0 and no division takes place.
void Scale_Resolution_Per_Volume(Results_Display_Data* d, int64_t cells)
{
    float r_max = 0, v_max = 0;
    Data_Range(cells, d->cell_resolution, &r_max);
    Data_Range(cells, d->cell_resolution_per_volume, &v_max);
    for (int64_t c = 0; c < cells; ++c) {
        d->scaled_resolution_per_volume[c] = v_max != 0 ? d->cell_resolution_per_volume[c] * r_max / v_max : 0.0f;
        d->resolution_per_volume_times_cells[c] = static_cast<float>(cells) * d->scaled_resolution_per_volume[c];
    }
}

// The last closing section, one row per cell. The heading decides which columns are taken, in the
// order resolution, per volume, PSF, spread, and then the same for IP. Nothing is read when the
// section is absent.
int Read_Resolution_Info(Results_Read_State* st)
{
    Results_Display_Data* d = st->data;
    const Survey_Data* s = st->survey;
    char line[Line_Capacity];
    const int64_t cells = d->model_cells;
    if (Peek_Text_Line(st, line, sizeof line) <= 0 || !Starts_With(line, "Reso"))
        return 1;
    Report_Line(st->rd, "Resolution values present");
    if (!Take_Text_Line(st, line, sizeof line, "the resolution values") ||
        !Take_Text_Line(st, line, sizeof line, "the resolution values"))
        return 0;
    // Tests the second of the two lines just taken. A column recognised wrongly here would shift
    // all numbers after it, since the rows have no labels.
    const bool per_volume = Text_Contains(line, "vol") || Text_Contains(line, "Vol");
    const bool psf = Text_Contains(line, "PSF");
    const bool with_ip = s->ip_type > 0 && Text_Contains(line, "I.P.");
    // A spread column is expected only together with the PSF column.
    const bool spread = psf && Text_Contains(line, "Spread");
    float** arrays[] = {&d->cell_resolution, &d->cell_resolution_per_volume, &d->cell_psf, &d->cell_spread,
                        &d->resolution_times_cells, &d->resolution_per_volume_times_cells,
                        &d->scaled_resolution_per_volume, &d->resolution_display_values, &d->ip_cell_resolution,
                        &d->ip_cell_resolution_per_volume, &d->ip_cell_psf, &d->ip_cell_spread};
    // All arrays are obtained whatever columns the file has, because some are filled with derived
    // values. The double length gives cell_resolution a second half for the PSF values.
    for (float** a : arrays)
        if (Alloc_Array(a, 2 * cells + 1))
            return 0;
    const char* where = "the resolution values";
    const float spxx = static_cast<float>(s->spxx);
    double psf_sum = 0;
    for (int64_t c = 0; c < cells; ++c) {
        float number = 0, dropped = 0;
        if (!Take_Float(st, &number, where) || !Take_Float(st, &d->cell_resolution[c], where))
            return 0;
        // Starts with the plain resolution, so the array holds usable values when there is no
        // column per volume; such a column then replaces it.
        d->cell_resolution_per_volume[c] = d->cell_resolution[c];
        if (per_volume && !Take_Float(st, &d->cell_resolution_per_volume[c], where))
            return 0;
        if (psf) {
            if (!Take_Float(st, &d->cell_psf[c], where))
                return 0;
            // The second half of cell_resolution, from index cells on, repeats the PSF values.
            d->cell_resolution[c + cells] = d->cell_psf[c];
            psf_sum += d->cell_psf[c];
            // Without a spread column the spread is the PSF value times spxx; when the column
            // exists, its number replaces this.
            d->cell_spread[c] = d->cell_psf[c] * spxx;
            if (spread && !Take_Float(st, &d->cell_spread[c], where))
                return 0;
        }
        if (with_ip) {
            if (!Take_Float(st, &d->ip_cell_resolution[c], where))
                return 0;
            d->ip_cell_resolution_per_volume[c] = d->ip_cell_resolution[c];
            if (per_volume && !Take_Float(st, &d->ip_cell_resolution_per_volume[c], where))
                return 0;
            if (psf && !Take_Float(st, &d->ip_cell_psf[c], where))
                return 0;
            // The IP spread is not kept, but the number must be taken or the next row would start
            // one column too early.
            if (spread && !Take_Float(st, &dropped, where))
                return 0;
        }
    }
    for (int64_t c = 0; c < cells; ++c) {
        // Multiplying by the number of cells relates the value to an even share: with 200 cells a
        // resolution of 0.005 becomes 1.
        d->resolution_times_cells[c] = d->cell_resolution[c] * static_cast<float>(cells);
        d->resolution_per_volume_times_cells[c] = d->cell_resolution_per_volume[c] * static_cast<float>(cells);
        d->resolution_display_values[c] = d->resolution_per_volume_times_cells[c];
    }
    if (!Take_Float(st, &d->average_resolution, where))
        return 0;
    Report_Line(st->rd, "Average model resolution value is %.4f", static_cast<double>(d->average_resolution));
    if (psf && cells > 0) {
        // The mean is scaled by spxx, as the spread is. A sum of 30 over 10 cells with spxx 2
        // gives 6.
        d->average_psf = static_cast<float>(psf_sum / static_cast<double>(cells)) * spxx;
        Report_Line(st->rd, "Average model psf value is %.1f", static_cast<double>(d->average_psf));
    }
    // Has to follow the loop above, because it replaces resolution_per_volume_times_cells with the
    // scaled products; resolution_display_values keeps the unscaled ones.
    if (per_volume)
        Scale_Resolution_Per_Volume(d, cells);
    d->resolution_per_volume = per_volume ? 1 : 0;
    d->psf_present = psf ? 1 : 0;
    d->spread_present = spread ? 1 : 0;
    d->ip_resolution_present = with_ip ? 1 : 0;
    d->resolution_present = 1;
    return 1;
}

}  // namespace

// Runs the closing sections in file order, each starting where the one before it stopped. The
// first that returns 0 ends the chain, since the cursor is then no longer known to stand at a
// section start.
void Read_Closing_Sections(Results_Read_State* st)
{
    // A closing section is taken only when it is complete: presence flags are
    // set at the end of each, so a cut section shows nothing rather than zeros.
    if (Read_Topography_Info(st) && Read_Sensitivity_Info(st) && Read_Reference_Model_Info(st))
        Read_Resolution_Info(st);
    st->problem[0] = '\0';  // the closing sections never make the read fail
}
