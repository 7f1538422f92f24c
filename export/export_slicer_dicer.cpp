// The Slicer/Dicer generic-metadata export without topography and the
// resampling of the model into a regular volume (see export_slicer_dicer.h).
#include "export/export_slicer_dicer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "export/export.h"
#include "export/export_work.h"
#include "platform/reporter.h"
#include "shell/file_names.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/atomic_file.h"

namespace {

// Above this many floats in one working array the export is refused before
// any allocation: the volume at 20 points per unit spacing grows fast.
constexpr int64_t Max_Volume_Values = int64_t(1) << 28;

// Round_To_Int of the quotient, less 1 when the rounding went up.
int64_t Floor_Of(double quotient)
{
    // The quotient is narrowed to float before rounding, so one that misses a whole number only by
    // double noise counts as whole: 79.9999999 becomes 80.0f and gives 80, not 79.
    const float q = static_cast<float>(quotient);
    int64_t r = Round_To_Int(q);
    // Rounding to nearest overshoots when the fraction is a half or more: 2.7 rounds to 3, which
    // is above 2.7, so the result drops to 2; 2.3 gives 2 and stays.
    if (static_cast<float>(r) > q)
        --r;
    return r;
}

void Tell_Read_Failure(const char* what)
{
    char text[160];
    std::snprintf(text, sizeof text, "Error in reading temporary file\nwith %s.", what);
    Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
}

void Tell_Memory(int64_t count)
{
    char text[160];
    std::snprintf(text, sizeof text, "Insufficient memory space for this option\nNumber of array values needed is %lld.",
                  static_cast<long long>(count));
    Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
}

// count floats as little-endian bytes.
bool Write_Floats_LE(FILE* f, const float* values, int64_t count)
{
    // Holds 1024 values of 4 bytes, the chunk size below; the two numbers must change together.
    unsigned char bytes[4096];
    int64_t k = 0;
    while (k < count) {
        const int64_t n = count - k < 1024 ? count - k : 1024;
        for (int64_t i = 0; i < n; ++i) {
            uint32_t u;
            // Takes the bit pattern of the float through memcpy, which is allowed where a pointer
            // cast would break the aliasing rules. The shifts then give the low byte first
            // whatever the byte order of the machine.
            std::memcpy(&u, &values[k + i], 4);
            bytes[4 * i] = static_cast<unsigned char>(u);
            bytes[4 * i + 1] = static_cast<unsigned char>(u >> 8);
            bytes[4 * i + 2] = static_cast<unsigned char>(u >> 16);
            bytes[4 * i + 3] = static_cast<unsigned char>(u >> 24);
        }
        // A short count means the write failed part-way; the caller must then give up the whole
        // file, since the values already written stay in it.
        if (std::fwrite(bytes, 4, static_cast<size_t>(n), f) != static_cast<size_t>(n))
            return false;
        k += n;
    }
    return true;
}

// The rows of one plane (rows of columns values) into the text or the
// binary file.
bool Write_Plane(FILE* text, FILE* bin, const float* plane, int64_t columns, int64_t rows)
{
    // A non-null bin decides the mode: the plane then goes to the values file alone and text is
    // left untouched. Otherwise each row of the plane becomes one line of text.
    if (bin)
        return Write_Floats_LE(bin, plane, columns * rows);
    for (int64_t j = 0; j < rows; ++j) {
        std::string line;
        for (int64_t i = 0; i < columns; ++i)
            line += SD_Value_Text(plane[j * columns + i]);
        line += '\n';
        // Writing row by row keeps only one line in memory, however large the plane is, and lets
        // the first failure stop the work.
        if (std::fputs(line.c_str(), text) < 0)
            return false;
    }
    return true;
}

}  // namespace

void Slice_Geometry(const float* layer_bounds, int nlayers, float* dz, int64_t* nz)
{
    // layer_bounds[1] serves as the thickness of the top layer, because the surface lies at 0. A
    // top layer of 0.3 gives a step of 0.075, one of 1.0 gives 0.25 cut to 0.125, and one of 0.1
    // gives 0.025 raised to 0.05. At least one layer is needed, as entry 1 is read
    // unconditionally.
    const double d = static_cast<double>(layer_bounds[1]) / 4.0;
    float step = static_cast<float>(d);
    if (d >= 0.125)
        step = 0.125f;
    // The floor keeps a very thin top layer from multiplying the number of slices; slices may then
    // be thicker than a quarter of that layer.
    if (step < 0.05f)
        step = 0.05f;
    *dz = step;
    *nz = Round_To_Int(static_cast<float>(static_cast<double>(layer_bounds[nlayers]) / static_cast<double>(step)));
}

void Make_Depth_Slices(const float* model, int nlayers, int64_t ncellx, int64_t ncelly, const float* layer_bounds,
                       float dz, int64_t nz, float* slices)
{
    const int64_t plane = ncellx * ncelly;
    // The depth is a running float sum. The writer lists its slice depths by the same sum, so the
    // depths in the file are those the layers were chosen by; change both or neither.
    float z = 0.0f;
    for (int64_t k = 0; k < nz; ++k) {
        // The scan keeps the last boundary at or above the slice, so a slice lying exactly on a
        // boundary takes the layer below it. With boundaries 0, 0.5, 1.25 and dz 0.125, slices 0
        // to 3 copy layer 0 and slice 4, at 0.5, copies layer 1. The bottom boundary is not
        // tested, so a slice rounded past it still gets the last layer.
        int layer = 0;
        for (int j = 1; j <= nlayers - 1; ++j)
            if (static_cast<double>(layer_bounds[j]) <= static_cast<double>(z))
                layer = j;
        // Whole planes are copied without blending in depth, which keeps the layers as steps. It
        // relies on each layer having exactly ncellx * ncelly values.
        std::memcpy(slices + k * plane, model + layer * plane, sizeof(float) * static_cast<size_t>(plane));
        z += dz;
    }
}

int Regular_Grid_Geometry(const SD_Grid_Request* rq, SD_Regular_Grid* g)
{
    const int grid_type = rq->grid_type, uniform_spacing = rq->uniform_spacing;
    const double spx = rq->spx, spy = rq->spy;
    const double *grid_x = rq->grid_x, *grid_y = rq->grid_y;
    const int64_t ngridx = rq->ngridx, ngridy = rq->ngridy;
    const float dz = rq->dz;
    const int64_t ncellx = ngridx - 1, ncelly = ngridy - 1;
    if (ncellx < 1 || ncelly < 1)
        return 1;
    // Type 0 and types from 2 up are accepted only with uniform spacing; type 1 is accepted with
    // either choice.
    if (grid_type == 0 ? uniform_spacing != 1 : grid_type >= 2 && uniform_spacing != 1)
        return 1;
    // Types 1 and 2 read their cell centres from the grid lines, so both arrays are required; type
    // 0 builds its centres from the spacings alone.
    if (grid_type != 0 && (!grid_x || !grid_y))
        return 1;
    g->xc.assign(static_cast<size_t>(ncellx), 0.0f);
    g->yc.assign(static_cast<size_t>(ncelly), 0.0f);
    const double step = dz;
    if (grid_type == 0) {
        g->stepx = g->stepy = dz;
        // Points start on the first grid line and must not pass the last. Ten cells of spacing 1
        // with step 0.125 give 80 points, at 0 to 9.875, one step short of the line at 10.
        g->mx = Floor_Of(spx * static_cast<double>(ncellx) / step);
        g->my = Floor_Of(spy * static_cast<double>(ncelly) / step);
        // The first centre is half a cell in from the first grid line, and the others follow at
        // one spacing each: 0.5, 1.5, 2.5 for a spacing of 1.
        float x = static_cast<float>(0.5 * spx), y = static_cast<float>(0.5 * spy);
        for (int64_t i = 0; i < ncellx; ++i, x += static_cast<float>(spx))
            g->xc[i] = x;
        for (int64_t j = 0; j < ncelly; ++j, y += static_cast<float>(spy))
            g->yc[j] = y;
        return 0;
    }
    // With real grid lines each centre is the midpoint of its two lines, so the centres may be
    // unevenly spaced; Find_Bracket needs them only to increase.
    for (int64_t i = 0; i < ncellx; ++i)
        g->xc[i] = (static_cast<float>(grid_x[i]) + static_cast<float>(grid_x[i + 1])) / 2;
    for (int64_t j = 0; j < ncelly; ++j)
        g->yc[j] = (static_cast<float>(grid_y[j]) + static_cast<float>(grid_y[j + 1])) / 2;
    if (grid_type == 1 && uniform_spacing != 1) {
        // Without uniform spacing the step is a third of the nominal spacing and no longer depends
        // on dz. The added 1 puts a point on the last grid line too: spacing 1 with the last line
        // at 10 gives 30 steps and 31 points.
        g->stepx = static_cast<float>(spx) / 3.0f;
        g->stepy = static_cast<float>(spy) / 3.0f;
        g->mx = Round_To_Int(static_cast<float>(grid_x[ngridx - 1] / static_cast<double>(g->stepx))) + 1;
        g->my = Round_To_Int(static_cast<float>(grid_y[ngridy - 1] / static_cast<double>(g->stepy))) + 1;
        return 0;
    }
    g->stepx = g->stepy = dz;
    // Type 1 takes its extent from the last real grid line, while type 2 takes it from the nominal
    // spacing times the number of cells, although its centres still come from the grid lines.
    if (grid_type == 1) {
        g->mx = Floor_Of(grid_x[ngridx - 1] / step);
        g->my = Floor_Of(grid_y[ngridy - 1] / step);
    } else {
        g->mx = Floor_Of(spx * static_cast<double>(ncellx) / step);
        g->my = Floor_Of(spy * static_cast<double>(ncelly) / step);
    }
    return 0;
}

void Find_Bracket(float x, const float* a, int64_t n, int64_t* low, int64_t* high)
{
    const double v = x;
    // Outside the centres both indices name the same end entry. Equal indices tell the caller not
    // to interpolate on this axis, which holds the edge value and avoids a division by zero. The
    // array must have at least one entry.
    if (v < a[0]) {
        *low = *high = 0;
        return;
    }
    if (v > a[n - 1]) {
        *low = *high = n - 1;
        return;
    }
    *low = *high = 0;
    // The loop has no early exit, so the last matching interval wins. In 0.5, 1.5, 2.5 the value
    // 1.5 matches both intervals and returns 1 and 2; the last entry, 2.5, also returns 1 and 2. A
    // single entry equal to x matches no interval and leaves both indices at 0.
    for (int64_t i = 0; i + 1 < n; ++i)
        if (static_cast<double>(a[i]) <= v && v <= static_cast<double>(a[i + 1])) {
            *low = i;
            *high = i + 1;
        }
}

void Resample_Regular_Grid(const float* slices, int64_t nz, int64_t ncellx, int64_t ncelly, const SD_Regular_Grid* g,
                           float* volume)
{
    const float* xc = g->xc.data();
    const float* yc = g->yc.data();
    // One running index fills the volume, so the loop order fixes its layout: x fastest, then y,
    // then the slice. Write_Plane relies on this order.
    int64_t out = 0;
    for (int64_t p = 0; p < nz; ++p) {
        const float* plane = slices + p * ncellx * ncelly;
        // Sampling starts on the first grid line, half a cell before the first centre, so the
        // outermost samples repeat the edge cells instead of extrapolating.
        float y = 0.0f;
        for (int64_t j = 0; j < g->my; ++j, y += g->stepy) {
            int64_t ly, hy;
            Find_Bracket(y, yc, ncelly, &ly, &hy);
            float x = 0.0f;
            for (int64_t i = 0; i < g->mx; ++i, x += g->stepx) {
                int64_t lx, hx;
                Find_Bracket(x, xc, ncellx, &lx, &hx);
                // The first digit of these names is the row (low or high y) and the second the
                // column (low or high x). On an axis held at its end, both digits read the same
                // cell.
                const double p11 = plane[ly * ncellx + lx], p12 = plane[ly * ncellx + hx];
                const double p21 = plane[hy * ncellx + lx], p22 = plane[hy * ncellx + hx];
                double ty = 0, tx = 0;
                if (ly != hy)
                    ty = static_cast<float>((static_cast<double>(y) - yc[ly]) / (static_cast<double>(yc[hy]) - yc[ly]));
                // The weight is the fraction of the way from the low to the high centre. With
                // centres at 0.5 and 1.5, x = 0.75 gives 0.25, so the low cell counts for 0.75 and
                // the high one for 0.25.
                if (lx != hx)
                    tx = static_cast<float>((static_cast<double>(x) - xc[lx]) / (static_cast<double>(xc[hx]) - xc[lx]));
                // The weights of each case sum to 1 and lie within 0 and 1, so apart from rounding
                // a sample never leaves the range of the cells around it.
                double v;
                if (lx == hx && ly == hy)
                    v = p11;
                else if (lx == hx)
                    v = (1 - ty) * p11 + ty * p21;
                else if (ly == hy)
                    v = (1 - tx) * p11 + tx * p12;
                else
                    v = (1 - tx) * (1 - ty) * p11 + tx * (1 - ty) * p12 + tx * ty * p22 + (1 - tx) * ty * p21;
                volume[out++] = static_cast<float>(v);
            }
        }
    }
}

std::string SD_Value_Text(float value)
{
    // The size is judged without the sign, so -250 is written with one decimal like 250. A value
    // of 0.5 takes five decimals, and 0 falls in the smallest class with seven. The trailing blank
    // separates the values of a row.
    const double a = std::fabs(static_cast<double>(value));
    const char* format = a >= 100 ? "%12.1f " : a >= 1 ? "%12.3f " : a >= 0.01 ? "%12.5f " : "%12.7f ";
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<double>(value));
    return text;
}

void SD_File_Names(const char* chosen, std::string* gm, std::string* bin)
{
    *gm = chosen;
    // The test is case-sensitive, so a name ending in ".GM" is changed to ".gm" as well. The npos
    // test has to come first, because compare throws when its position lies past the end of the
    // string.
    const size_t dot = File_Extension_Position(*gm);
    if (dot == std::string::npos || gm->compare(dot, std::string::npos, ".gm") != 0)
        Replace_Extension_In_Place(gm, ".gm");
    *bin = Replace_File_Extension(*gm, ".bin");
}

int Write_SD_Generic_Metadata(const Model_Export_Call* c, const SD_Export_Options* o)
{
    const Survey_Data* s = c->survey;
    const Inversion_Model* m = c->model;
    const int nlayers = c->layers;
    // nx and ny count grid lines, so there is one cell fewer in each direction: 11 lines bound 10
    // cells.
    const int64_t ncellx = c->nx - 1, ncelly = c->ny - 1, plane = ncellx * ncelly;
    const int64_t cells = c->cell_count, series = c->series > 1 ? c->series : 1;
    const int ip = c->ip_type > 0;
    if (!s || !m || !m->layer_depth || nlayers < 1 || ncellx < 1 || ncelly < 1 || c->iterations < 1 ||
        c->iteration < 1 || c->iteration > c->iterations || !c->file_name)
        return 1;
    // The slicing finds a layer at layer * plane, which holds only when every layer has the cells
    // of the survey grid; any other count is refused here before memory is taken.
    if (cells != plane * nlayers) {
        Message_Box("The model has layers with cells finer than the survey grid,\nwhich the Slicer/Dicer format "
                    "cannot hold.\nNo file was written.",
                    "Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    const int grid_type = o->grid_type > 2 ? 2 : o->grid_type;
    // Refused with an explanation here, because Regular_Grid_Geometry would turn the same
    // combination down without a message.
    if (grid_type == 2 && o->uniform_spacing != 1) {
        Message_Box("A model on a trapezoidal grid is saved in the Slicer/Dicer format\non a regular grid only. "
                    "Please choose 'Use uniform spacing'.\nNo file was written.",
                    "Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    std::string gm_name, bin_name;
    SD_File_Names(c->file_name, &gm_name, &bin_name);
    // With equal names the header and the values would be written to the same file.
    if (o->binary_values == 1 && gm_name == bin_name)
        return 1;
    Show_Status_Message("Slicer-Dicer data format");

    // The buffer files must hold every iteration; the model of the iteration
    // (first series) and its IP model follow the engine's layout.
    const int64_t block = series * cells, all = block * c->iterations;
    if (Export_File_Bytes(c->model_file) < all * (ip ? 2 : 1) * 4) {
        Tell_Read_Failure("model resistivity values");
        return 1;
    }
    if (Export_File_Bytes(c->data_file) < c->data_count * series * c->iterations * (ip ? 2 : 1) * 4) {
        Tell_Read_Failure("model apparent resistivity values");
        return 1;
    }
    std::vector<float> model(static_cast<size_t>(cells));
    const int64_t at = (c->iteration - 1) * block + (o->model_kind == 2 && ip ? all : 0);
    if (!Read_Export_Floats(c->model_file, at, model.data(), cells)) {
        Tell_Read_Failure("model resistivity values");
        return 1;
    }

    // The nlayers + 1 layer boundaries in unit spacings from the surface:
    // layer_depth[0] is the surface itself, layer_depth[nlayers] the bottom
    // of the last layer.
    std::vector<float> bounds(m->layer_depth, m->layer_depth + nlayers + 1);
    float dz = 0.125f;
    int64_t nz = 0;
    Slice_Geometry(bounds.data(), nlayers, &dz, &nz);
    Show_Status_Message("Calculating S-D values.  ");
    // The values are converted before slicing and resampling, so the blending works on the
    // quantity that is written: midway between 10 and 1000 a logarithmic export gives 2, the
    // logarithm of 100, not that of 505. The inversion comes before the logarithm, so a
    // conductivity export gets the logarithm of the conductivity.
    for (float& v : model) {
        if (o->model_kind == 1)
            v = static_cast<float>(1.0 / static_cast<double>(v));
        if (o->log_values == 1)
            v = Log10_Float(v);
    }
    // The range for the header is taken from the layer model. Slices copy these values and the
    // resampling blends between them, so it also covers the volume.
    double smallest = model[0], largest = model[0];
    for (float v : model) {
        smallest = std::fmin(smallest, static_cast<double>(v));
        largest = std::fmax(largest, static_cast<double>(v));
    }

    // Layout A: the layers; B: slices on the model's cells; G: slices on a
    // regular grid.
    char layout = 'G';
    // Only a regular grid without uniform spacing keeps the model's own cells; uniform spacing, or
    // grid type 1 or 2, leads to resampling.
    if (grid_type == 0 && o->uniform_spacing != 1)
        layout = o->interpolated_layers == 1 ? 'B' : 'A';
    SD_Grid_Request grid_request;
    grid_request.grid_type = grid_type;
    grid_request.uniform_spacing = grid_type == 1 ? o->uniform_spacing : 1;
    grid_request.spx = s->spx;
    grid_request.spy = s->spy;
    grid_request.grid_x = c->grid_x;
    grid_request.grid_y = c->grid_y;
    grid_request.ngridx = c->nx;
    grid_request.ngridy = c->ny;
    grid_request.dz = dz;
    SD_Regular_Grid grid;
    // Must run before the sizes below, which use the point counts it sets; layouts A and B leave
    // the counts at 0.
    if (layout == 'G' && Regular_Grid_Geometry(&grid_request, &grid) != 0)
        return 1;
    const int64_t slice_values = layout == 'A' ? 0 : nz * plane;
    const int64_t volume_values = layout == 'G' ? nz * grid.my * grid.mx : 0;
    // A bottom boundary under half a step rounds to no slices: 0.02 with a step of 0.05 gives 0.4,
    // hence 0.
    if (nz < 1) {
        Message_Box("The model layers are too thin to be sliced.\nNo file was written.", "Message",
                    BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    // The limit is divided and compared with nz, so the test does not need the full product. The
    // point counts are tested for being below 1 before they serve as a divisor.
    if (nz > Max_Volume_Values / plane || (layout == 'G' && (grid.mx < 1 || grid.my < 1)) ||
        (layout == 'G' && nz > Max_Volume_Values / (grid.mx * grid.my))) {
        Tell_Memory(layout == 'G' ? nz * grid.my * grid.mx : nz * plane);
        return 1;
    }
    float* slices = slice_values > 0 ? new (std::nothrow) float[static_cast<size_t>(slice_values)] : nullptr;
    float* volume = volume_values > 0 ? new (std::nothrow) float[static_cast<size_t>(volume_values)] : nullptr;
    // A null pointer is a failure only when the layout needs that array: A needs neither, B only
    // the slices, G both.
    if ((slice_values > 0 && !slices) || (volume_values > 0 && !volume)) {
        delete[] slices;
        delete[] volume;
        Tell_Memory(slices ? volume_values : slice_values);
        return 1;
    }
    // The order matters: the volume is interpolated from the finished slices.
    if (slices)
        Make_Depth_Slices(model.data(), nlayers, ncellx, ncelly, bounds.data(), dz, nz, slices);
    if (volume) {
        Show_Status_Message("Interpolating S-D values...");
        Resample_Regular_Grid(slices, nz, ncellx, ncelly, &grid, volume);
    }

    // The output is opened only after the checks and the calculation, so a refused export creates
    // no file.
    FILE* f = Open_Output_File(gm_name.c_str(), "w");
    FILE* bin = nullptr;
    if (f && o->binary_values == 1) {
        bin = Open_Output_File(bin_name.c_str(), "wb");
        if (!bin) {
            Abandon_Output_File(f);
            f = nullptr;
        }
    }
    if (!f) {
        delete[] slices;
        delete[] volume;
        Message_Box("Cannot create this file. Either you have used an invalid\nfile name, or the disk drive is not "
                    "available.\nPlease try again with a different drive.",
                    "Try again", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }

    // Turns unit spacings into metres; the header works in unit spacings until a value is printed.
    const double u = c->unit_spacing;
    const double spx = s->spx, spy = s->spy;
    std::string h = "\"generic metadata\"\n";
    h += bin ? "\"" + bin_name + "\"\n" : std::string("\" \"\n");
    static const char* names[3][2] = {{"Resistivity", "Resis. (Log)"}, {"Conductivity", "Conduct. (Log)"},
                                      {"I.P.", "I.P."}};
    const int kind = o->model_kind >= 0 && o->model_kind <= 2 ? o->model_kind : 0;
    h += std::string("\"") + names[kind][o->log_values == 1 ? 1 : 0] + "\"\n";
    h += bin ? "\"float\"\n" : "\"text\"\n";
    char line[512];
    // The smaller value picks the decimals for both: a minimum of 0.00123 would shrink to 0.0012
    // with four decimals, so below 0.1 in size both get eight.
    std::snprintf(line, sizeof line, std::fabs(smallest) >= 0.1 ? "%14.4f  %14.4f\n" : "%14.8f  %14.8f\n", smallest,
                  largest);
    h += line;
    h += "3\n";
    // These three counts describe the axes in the header and also drive the writing loop, so the
    // header cannot disagree with the number of values written.
    const int64_t planes = layout == 'A' ? nlayers : nz;
    const int64_t columns = layout == 'G' ? grid.mx : ncellx, rows = layout == 'G' ? grid.my : ncelly;
    if (!bin)
        std::snprintf(line, sizeof line, layout == 'A' ? "\"Z\" %lld  19 1\n" : "\"Z\" %lld  21 1\n",
                      static_cast<long long>(planes));
    else
        std::snprintf(line, sizeof line, layout == 'G' ? "\"Z\" %lld  0 0\n" : "\"Z\" %lld  0  0\n",
                      static_cast<long long>(planes));
    h += line;
    std::snprintf(line, sizeof line, "\"Y\" %lld  0 0\n\"X\" %lld  0 0\n", static_cast<long long>(rows),
                  static_cast<long long>(columns));
    h += line;
    h += std::string("Survey line ") + s->title + "\n";
    const double ux = layout == 'G' ? grid.stepx : spx, uy = layout == 'G' ? grid.stepy : spy;
    std::snprintf(line, sizeof line, "X unit spacing %.4f\nY unit spacing %.4f\n", ux * u, uy * u);
    h += line;
    if (layout != 'A') {
        std::snprintf(line, sizeof line, "Z unit spacing %.4f\n", static_cast<double>(dz) * u);
        h += line;
        h += "Z slice depths ";
        // Summed in the same float steps as in Make_Depth_Slices. With a step of 0.125 and a unit
        // of 2 m the list reads 0, 0.25, 0.5 and so on.
        float z = 0.0f;
        for (int64_t k = 0; k < nz; ++k, z += dz) {
            std::snprintf(line, sizeof line, "%.4f ", static_cast<double>(z) * u);
            h += line;
        }
    } else {
        h += "Z layer boundaries ";
        for (int k = 0; k <= nlayers; ++k) {
            std::snprintf(line, sizeof line, "%.4f ", static_cast<double>(bounds[k]) * u);
            h += line;
        }
    }
    h += "\nRelative scale factors\n";
    // Stretches x and y relative to a z step of one. Cells of spacing 1 with a slice step of 0.125
    // give 8; where x and y use the slice step too, the factor is 1.
    const double scale_x = ux / dz, scale_y = uy / dz;
    std::snprintf(line, sizeof line, "X %.4f\nY %.4f\nZ 1.0\n", scale_x, scale_y);
    h += line;
    double xs, xe, ys, ye, zs, ze;
    // Samples of the regular grid start on the first grid line, so the last lies mx - 1 steps
    // further on. In the other layouts the values sit at cell centres: 11 lines of spacing 1 and a
    // unit of 2 m give 1 m to 19 m from the origin.
    if (layout == 'G') {
        xs = c->x_origin;
        xe = c->x_origin + static_cast<double>(grid.mx - 1) * grid.stepx * u;
        ys = c->y_origin;
        ye = c->y_origin + static_cast<double>(grid.my - 1) * grid.stepy * u;
    } else {
        xs = c->x_origin + 0.5 * spx * u;
        xe = c->x_origin + (static_cast<double>(c->nx) - 1.5) * spx * u;
        ys = c->y_origin + 0.5 * spy * u;
        ye = c->y_origin + (static_cast<double>(c->ny) - 1.5) * spy * u;
    }
    // Layers are placed at their mid-depths, slices at the depths where they were sampled,
    // starting from the surface.
    if (layout == 'A') {
        zs = (static_cast<double>(bounds[0]) + bounds[1]) / 2 * u;
        ze = (static_cast<double>(bounds[nlayers - 1]) + bounds[nlayers]) / 2 * u;
    } else {
        zs = 0;
        ze = static_cast<double>(nz - 1) * dz * u;
    }
    const char* xy_format = layout == 'G' ? "%s Start %.3f  End %.3f  values\n" : "%s Start %.4f  End %.4f  values\n";
    std::snprintf(line, sizeof line, xy_format, "X", xs, xe);
    h += line;
    std::snprintf(line, sizeof line, xy_format, "Y", ys, ye);
    h += line;
    if (layout == 'A')
        std::snprintf(line, sizeof line, "Z Start %.4f  End %.4f  values\n", zs, ze);
    else if (layout == 'B')
        std::snprintf(line, sizeof line, "Z Start 0.00  End %.2f  values\n", ze);
    else
        std::snprintf(line, sizeof line, "Z Start %.3f  End %.3f  values\n", zs, ze);
    h += line;

    bool ok = std::fputs(h.c_str(), f) >= 0;
    // All three sources hold planes of rows times columns values with x fastest, so one loop
    // serves every layout.
    const float* source = layout == 'A' ? model.data() : layout == 'B' ? slices : volume;
    for (int64_t p = 0; ok && p < planes; ++p) {
        if (layout == 'G') {
            std::snprintf(line, sizeof line, bin ? "Saving values for level %lld out of %lld." : "Saving values for level %lld.",
                          static_cast<long long>(p + 1), static_cast<long long>(nz));
            Show_Status_Message(line);
        }
        ok = Write_Plane(f, bin, source + p * rows * columns, columns, rows);
    }
    // Goes to the metadata file in both modes; with a binary values file it follows the header
    // directly.
    ok = ok && std::fputs("End Data\n", f) >= 0;
    // Both files are put in place only when both are complete; the values
    // file goes first, and is taken back when the header cannot follow.
    if (!ok) {
        Abandon_Output_File(f);
        if (bin)
            Abandon_Output_File(bin);
    } else {
        ok = !bin || Close_Output_File(bin) == 0;
        if (!ok)
            Abandon_Output_File(f);
        else if (Close_Output_File(f) != 0) {
            ok = false;
            if (bin)
                Remove_Created_Output(bin_name.c_str());
        }
    }
    delete[] slices;
    delete[] volume;
    Show_Status_Message(" ");
    if (!ok) {
        const std::string text = "The file " + gm_name + "\ncould not be written.";
        Message_Box(text.c_str(), "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }

    std::string first =
        "Model saved in Slicer/Dicer generic metadata format.\n\nPlease remember that by default Slicer/Dicer will\n"
        "display the sections with the Z axis pointing upwards.\nTo display with the Z axis pointing downwards, you\n"
        "need to use the 'Options' choice in the Main Menu\nfollowed by the 'View Projections' option.\n";
    // Needed only when the horizontal steps may differ from the slice step; with uniform spacing
    // the factors are 1.
    if (o->uniform_spacing != 1) {
        char more[1024];
        std::snprintf(more, sizeof more,
                      "\nSlicer/Dicer also assumes that the data points are\nequally spaced in the x-, y- and "
                      "z-directions.\nFor this model, you will need to use the relative\nscale factors of  X=%.3f "
                      "Y=%.3f Z=1.0  so that\nthe display will have correct relative sizes. You\ncan change the scale "
                      "under the 'Options' menu,\nfollowed by 'Scales and Rotations' and then click\n'Arbitrary Scales "
                      "and Rotations'. After that type\nin the Scales Factors values.",
                      scale_x, scale_y);
        first += more;
    }
    char ranges[1024];
    // Repeats the start and end values of the header in the same axis order, Z, Y, X, so that the
    // user can type them into the viewer.
    std::snprintf(ranges, sizeof ranges,
                  "\n\nUnder the 'Names and Units' suboption of the\n'Option' menu in Slicer-Dicer, you will need to "
                  "change\nthe Start and End values for the Z, Y and X axes\nto the following values:-\nZ :- %11.3f "
                  "%11.3f\nY :- %11.3f %11.3f\nX :- %11.3f %11.3f\nand set 'Show values' in 'dimenisonal units'.",
                  zs, ze, ys, ye, xs, xe);
    Message_Box((first + ranges).c_str(), "Message", BOX_OK | BOX_ICON_QUESTION);
    return 0;
}
