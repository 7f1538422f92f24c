// The model export engine: the steps every format shares (the buffer files,
// corners and centres, corner elevations, the chosen iteration, the output
// file) and the dispatch on the format code.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <cstdio>
#include <cstring>

#include "export/export.h"
#include "export/export_work.h"
#include "platform/reporter.h"
#include "results/results_file.h"
#include "shell/binary_io.h"
#include "shell/alloc.h"
#include "shell/atomic_file.h"
#include "shell/export_settings.h"
#include "shell/file_names.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// The arrays of one call, released together on every path.
struct Engine_Arrays {
    float* all_values = nullptr;   // iterations x series x cells (then the IP block)
    float* all_data = nullptr;     // iterations x series x data (then the IP block)
    float* grid_x = nullptr;       // topography grid (survey or refined) and heights
    float* grid_y = nullptr;
    float* grid_h = nullptr;
    float* table_a = nullptr;      // horizontal distances of the nodes (mode 2)
    float* table_b = nullptr;
};

void Release_Engine(Export_Work* w, Engine_Arrays* a)
{
    for (float** p : {&a->all_values, &a->all_data, &a->grid_x, &a->grid_y, &a->grid_h, &a->table_a, &a->table_b,
                      &w->values, &w->ip_values, &w->calculated, &w->calculated_ip, &w->psf_metres})
        Free_Array(p);
    for (double** p : {&w->corner_x, &w->corner_y, &w->corner_z, &w->centre_x, &w->centre_y, &w->centre_z})
        Free_Array(p);
    if (w->file) {
        Abandon_Output_File(w->file);
        w->file = nullptr;
    }
}

// Product of counts with an overflow check; -1 when it does not fit.
int64_t Count_Product(int64_t a, int64_t b, int64_t c = 1)
{
    if (a < 0 || b < 0 || c < 0)
        return -1;
    const __int128 p = static_cast<__int128>(a) * b * c;
    return p > static_cast<__int128>(INT64_MAX / 8) ? -1 : static_cast<int64_t>(p);
}

// Allocates each (array, count) pair; 0, or 1 after reporting the memory
// asked for in all of them.
template <class T>
struct Request {
    T** array;
    int64_t count;
};
int Allocate_Floats(std::initializer_list<Request<float>> floats, std::initializer_list<Request<double>> doubles)
{
    size_t bytes = 0;
    for (const auto& r : floats)
        bytes += static_cast<size_t>(r.count < 0 ? 0 : r.count) * sizeof(float);
    for (const auto& r : doubles)
        bytes += static_cast<size_t>(r.count < 0 ? 0 : r.count) * sizeof(double);
    bool ok = true;
    for (const auto& r : floats)
        ok = ok && r.count >= 0 && Alloc_Array(r.array, r.count) == 0;
    for (const auto& r : doubles)
        ok = ok && r.count >= 0 && Alloc_Array(r.array, r.count) == 0;
    if (!ok) {
        Report_Allocation_Failure("the model export arrays", bytes);
        return 1;
    }
    return 0;
}

// Reads count floats from the start of path into values (then, with
// second_count above 0, that many more directly after them). 1 when every
// value was delivered.
int Read_Buffer_File(const char* path, float* values, int64_t count)
{
    if (!path || !path[0])
        return 0;
    FILE* f = Open_Buffer_File(path, "rb");
    if (!f)
        return 0;
    const size_t got = std::fread(values, sizeof(float), static_cast<size_t>(count), f);
    std::fclose(f);
    return static_cast<int64_t>(got) == count ? 1 : 0;
}

void Tell_Read_Error(const char* what)
{
    char text[256];
    std::snprintf(text, sizeof text, "Error in reading temporary file\nwith %s.", what);
    Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
}

// Heights in units of the topography grid used for the corner elevations
// (steps of the survey grid, or its halves or thirds when the model has
// finer layers). Fills a->grid_* and *gnx, *gny. 0 or 1 (memory, reported).
int Build_Topography_Grid(Export_Work* w, Engine_Arrays* a, const float* lines_x, const float* lines_y,
                          int64_t* gnx, int64_t* gny)
{
    const Model_Export_Call* c = w->call;
    const int64_t nx = c->nx, ny = c->ny;
    const int f = w->finer_layers > 0 ? w->division : 1;
    const int64_t rx = f * (nx - 1) + 1, ry = f * (ny - 1) + 1;
    if (Allocate_Floats({{&a->grid_x, rx}, {&a->grid_y, ry}, {&a->grid_h, rx * ry}}, {}) != 0)
        return 1;
    auto height = [&](int64_t i, int64_t j) {
        return static_cast<double>((c->topography[j * nx + i] + c->topography_shift) * c->topography_scale) /
               c->unit_spacing;
    };
    for (int64_t p = 0; p < rx; ++p) {
        const int64_t i = std::min<int64_t>(p / f, nx - 2 < 0 ? 0 : nx - 2), r = p - i * f;
        a->grid_x[p] = nx < 2 ? lines_x[0]
                              : static_cast<float>(lines_x[i] + (static_cast<double>(lines_x[i + 1]) - lines_x[i]) * r / f);
    }
    for (int64_t q = 0; q < ry; ++q) {
        const int64_t j = std::min<int64_t>(q / f, ny - 2 < 0 ? 0 : ny - 2), s = q - j * f;
        a->grid_y[q] = ny < 2 ? lines_y[0]
                              : static_cast<float>(lines_y[j] + (static_cast<double>(lines_y[j + 1]) - lines_y[j]) * s / f);
    }
    // Heights between the nodes weighted towards the nearer node: the mean
    // of two (or four) nodes at halves, 2/3 and 1/3 at thirds.
    for (int64_t q = 0; q < ry; ++q) {
        const int64_t j = ny < 2 ? 0 : std::min<int64_t>(q / f, ny - 2), s = q - j * f;
        const double fy = static_cast<double>(s) / f;
        for (int64_t p = 0; p < rx; ++p) {
            const int64_t i = nx < 2 ? 0 : std::min<int64_t>(p / f, nx - 2), r = p - i * f;
            const double fx = static_cast<double>(r) / f;
            const int64_t i1 = nx < 2 ? i : i + 1, j1 = ny < 2 ? j : j + 1;
            double h = (1 - fx) * (1 - fy) * height(i, j);
            if (fx > 0)
                h += fx * (1 - fy) * height(i1, j);
            if (fy > 0)
                h += (1 - fx) * fy * height(i, j1);
            if (fx > 0 && fy > 0)
                h += fx * fy * height(i1, j1);
            a->grid_h[q * rx + p] = static_cast<float>(h);
        }
    }
    *gnx = rx;
    *gny = ry;
    return 0;
}

// Steps 5 and 6: corner elevations and, for positions measured along the
// ground surface, horizontal positions. 0 or 1 (memory, reported).
int Set_Corner_Elevations(Export_Work* w, Engine_Arrays* a, const float* lines_x, const float* lines_y)
{
    const Model_Export_Call* c = w->call;
    const int64_t corners = 8 * w->cells;
    const int64_t nx = c->nx, ny = c->ny;
    int64_t gnx = 0, gny = 0;
    if (Build_Topography_Grid(w, a, lines_x, lines_y, &gnx, &gny) != 0)
        return 1;
    const bool trapezoid = c->grid_type == 2 && w->finer_layers == 0 && c->grid_nodes;
    float* node_x = nullptr;
    float* node_y = nullptr;
    if (trapezoid) {
        if (Allocate_Floats({{&node_x, nx * ny}, {&node_y, nx * ny}}, {}) != 0)
            return 1;
        for (int64_t k = 0; k < nx * ny; ++k) {
            node_x[k] = static_cast<float>(c->grid_nodes[k].x);
            node_y[k] = static_cast<float>(c->grid_nodes[k].y);
        }
    }
    // The heights are looked up at the local corner positions, on the grid
    // lines they belong to, also when the corners written are global ones.
    for (int64_t k = 0; k < corners; ++k) {
        const float x = c->corner_x[k], y = c->corner_y[k];
        const float h = trapezoid ? Nearest_Point_Value(x, y, nx * ny, node_x, node_y, a->grid_h)
                                  : Nearest_Grid_Value(x, y, gnx, gny, a->grid_x, a->grid_y, a->grid_h);
        w->corner_z[k] = h - w->corner_z[k];
    }
    Free_Array(&node_x);
    Free_Array(&node_y);
    if (w->topography_mode != 2 || nx < 2 || ny < 2)
        return 0;

    // Positions along the surface: the horizontal distance of every node
    // from the first grid line, summed interval by interval.
    if (Allocate_Floats({{&a->table_a, nx * ny}, {&a->table_b, nx * ny}}, {}) != 0)
        return 1;
    auto h = [&](int64_t i, int64_t j) {
        return static_cast<double>((c->topography[j * nx + i] + c->topography_shift) * c->topography_scale) /
               c->unit_spacing;
    };
    auto step = [](double along, double rise) {
        const double r = along * along - rise * rise;
        return r > 0 ? std::sqrt(r) : 0.0;
    };
    for (int64_t j = 0; j < ny; ++j) {
        double sum = lines_x[0];
        a->table_a[j * nx] = lines_x[0];
        for (int64_t i = 1; i < nx; ++i) {
            sum += step(static_cast<double>(lines_x[i]) - lines_x[i - 1], h(i, j) - h(i - 1, j));
            a->table_a[j * nx + i] = static_cast<float>(sum);
        }
    }
    for (int64_t i = 0; i < nx; ++i) {
        double sum = lines_y[0];
        a->table_b[i] = lines_y[0];
        for (int64_t j = 1; j < ny; ++j) {
            sum += step(static_cast<double>(lines_y[j]) - lines_y[j - 1], h(i, j) - h(i, j - 1));
            a->table_b[j * nx + i] = static_cast<float>(sum);
        }
    }
    Grid_Node_Tables tables;
    tables.nx = nx;
    tables.ny = ny;
    tables.grid_x = lines_x;
    tables.grid_y = lines_y;
    tables.table_a = a->table_a;
    tables.table_b = a->table_b;
    tables.finer_layers = w->finer_layers;
    tables.division = w->division;
    for (int64_t k = 0; k < corners; ++k) {
        double x = w->corner_x[k], y = w->corner_y[k];
        Bilinear_Grid_Value(&tables, &x, &y);
        w->corner_x[k] = x;
        w->corner_y[k] = y;
    }
    return 0;
}

bool Has_Bin_Ending(const char* name)
{
    const size_t n = std::strlen(name);
    return n >= 4 && name[n - 4] == '.' && (name[n - 3] | 32) == 'b' && (name[n - 2] | 32) == 'i' &&
           (name[n - 1] | 32) == 'n';
}

void Tell_Format_Not_Built(int format)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "The model export format %d is not available\nin this version of the program.\nNo file was written.",
                  format);
    Message_Box(text, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
}

int Run_Model_Export(const Model_Export_Call* c, bool global_corners)
{
    Export_Work w;
    Engine_Arrays a;
    w.call = c;
    w.results = c->model ? Results_Display(c->model) : nullptr;
    w.cells = c->cell_count;
    w.series = c->series > 1 ? c->series : 1;
    w.data = c->data_count;
    // Without heights or grid lines a model has no topography to follow.
    w.topography_mode = c->topography && c->grid_x && c->grid_y ? c->topography_mode : 0;
    // The Voxler export follows topography only when its dialog asked for it.
    if (c->format == EXPORT_FORMAT_VOXLER && c->settings && c->settings->with_topography == 0)
        w.topography_mode = 0;
    w.division = c->mesh_division == 3 ? 3 : 2;
    w.quiet = c->system && c->system->Batch_XYZ_Active == 1;
    if (c->file_name)
        std::snprintf(w.path, sizeof w.path, "%s", c->file_name);

    // Formats this build writes; the others are refused before any work.
    const bool built = global_corners ? c->format == EXPORT_FORMAT_VOXLER
                                      : c->format >= EXPORT_FORMAT_XYZ && c->format <= EXPORT_FORMAT_VOXLER;
    if (!built) {
        Tell_Format_Not_Built(global_corners ? EXPORT_FORMAT_VOXLER : c->format);
        return 0;
    }
    // The output never takes the place of a file the export reads: the
    // results file shown or the buffer files holding its models.
    if (c->format != EXPORT_FORMAT_SLICE_VOLUME && w.path[0]) {
        const char* inputs[] = {c->survey ? c->survey->data_file_name : nullptr, c->model_file, c->data_file};
        for (const char* input : inputs) {
            if (!Names_Same_File(w.path, input))
                continue;
            char text[1400];
            std::snprintf(text, sizeof text,
                          "The file %s\nis a file this export reads (the results file shown).\n"
                          "Please choose another name.\nNo file was written.",
                          w.path);
            Message_Box(text, "Try again", BOX_OK | BOX_ICON_EXCLAMATION);
            return 0;
        }
    }
    // The CTech model file takes the name given, its surfaces file the name
    // with ".gmf": the one must never be written over the other.
    if (c->format == EXPORT_FORMAT_CTECH && w.path[0]) {
        const std::string surfaces = Replace_File_Extension(w.path, ".gmf");
        if (Names_Same_File(w.path, surfaces.c_str())) {
            Tell_CTech_Surfaces_Replace_Table(w.path);
            return 0;
        }
    }
    // The Slicer/Dicer header and the depth-slice text file take the name
    // given, their volume the name with ".bin": the two must differ.
    if ((c->format == EXPORT_FORMAT_SLICER_DICER || c->format == EXPORT_FORMAT_SLICE_VOLUME) && c->file_name &&
        Has_Bin_Ending(c->file_name)) {
        char text[1400];
        std::snprintf(text, sizeof text,
                      "The file name %s\nends in \".bin\", the name of the model volume\nwritten beside it. "
                      "Please choose a name ending in \".gm\".\nNo file was written.",
                      c->file_name);
        Message_Box(text, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 0;
    }
    if (w.cells < 1 || c->layers < 1 || c->nx < 1 || c->ny < 1 || c->iterations < 1 || c->iteration < 1 ||
        c->iteration > c->iterations || !c->corner_x || !c->corner_y || !c->corner_z || !c->layer_nx ||
        !c->layer_ny || !c->file_name) {
        Message_Box("There is no model of the chosen iteration to export.", "Error Message",
                    BOX_OK | BOX_ICON_EXCLAMATION);
        return 0;
    }
    // The layers must hold the cells exactly: the grid-point section walks
    // them layer by layer.
    int64_t layer_cells = 0;
    bool layers_ok = true;
    for (int k = 0; k < c->layers; ++k) {
        layers_ok = layers_ok && c->layer_nx[k] > 0 && c->layer_ny[k] > 0;
        layer_cells += static_cast<int64_t>(c->layer_nx[k]) * c->layer_ny[k];
    }
    if (!layers_ok || layer_cells != w.cells) {
        Message_Box("The model layers do not hold the model cells.\nNo file was written.", "Error Message",
                    BOX_OK | BOX_ICON_EXCLAMATION);
        return 0;
    }
    const bool ip = c->ip_type > 0;
    const int64_t iteration_values = Count_Product(c->iterations, w.series, w.cells);
    const int64_t iteration_data = Count_Product(c->iterations, w.series, w.data);
    const int64_t corners = Count_Product(8, w.cells);
    if (iteration_values < 0 || iteration_data < 0 || corners < 0) {
        Report_Allocation_Failure("the model export arrays", SIZE_MAX);
        return 0;
    }

    // Step 1: the work arrays.
    if (Allocate_Floats({{&a.all_values, iteration_values * (ip ? 2 : 1)},
                         {&a.all_data, iteration_data * (ip ? 2 : 1) + 1},
                         {&w.values, w.series * w.cells},
                         {&w.ip_values, w.series * w.cells},
                         {&w.calculated, w.data + 1},
                         {&w.calculated_ip, w.data + 1}},
                        {{&w.corner_x, corners},
                         {&w.corner_y, corners},
                         {&w.corner_z, corners},
                         {&w.centre_x, w.cells},
                         {&w.centre_y, w.cells},
                         {&w.centre_z, w.cells}}) != 0) {
        Release_Engine(&w, &a);
        return 0;
    }

    // Step 2: the model values of every iteration, series after series, then
    // the IP model in the same order (the layout of rt2file_x.bin).
    if (!Read_Buffer_File(c->model_file, a.all_values, iteration_values * (ip ? 2 : 1))) {
        Tell_Read_Error("model resistivity values");
        Release_Engine(&w, &a);
        return 0;
    }
    // Step 3: the calculated data of every iteration and series (the layout
    // of rm2file_x.bin), then the calculated IP values.
    if (!Read_Buffer_File(c->data_file, a.all_data, iteration_data * (ip ? 2 : 1))) {
        Tell_Read_Error("model apparent resistivity values");
        Release_Engine(&w, &a);
        return 0;
    }

    // Step 4: finer layers, corners and (below, once the corners are final)
    // the cell centres.
    w.finer_layers = 0;
    for (int k = 0; k < c->layers; ++k)
        if (c->layer_nx[k] >= c->nx || c->layer_ny[k] >= c->ny)
            ++w.finer_layers;
    Show_Status_Message("Calculating blocks coordinates..");
    for (int64_t k = 0; k < corners; ++k) {
        w.corner_x[k] = global_corners && c->corner_x_dbl ? c->corner_x_dbl[k] : c->corner_x[k];
        w.corner_y[k] = global_corners && c->corner_y_dbl ? c->corner_y_dbl[k] : c->corner_y[k];
        w.corner_z[k] = c->corner_z[k];
    }

    // Steps 5 and 6: with topography the corner depths become elevations.
    if (w.topography_mode != 0) {
        float* lines_x = nullptr;
        float* lines_y = nullptr;
        int rc = Allocate_Floats({{&lines_x, c->nx}, {&lines_y, c->ny}}, {});
        if (rc == 0) {
            for (int i = 0; i < c->nx; ++i)
                lines_x[i] = static_cast<float>(c->grid_x[i]);
            for (int j = 0; j < c->ny; ++j)
                lines_y[j] = static_cast<float>(c->grid_y[j]);
            rc = Set_Corner_Elevations(&w, &a, lines_x, lines_y);
        }
        Free_Array(&lines_x);
        Free_Array(&lines_y);
        if (rc != 0) {
            Release_Engine(&w, &a);
            return 0;
        }
    }
    const double unit = c->unit_spacing;
    for (int64_t cell = 0; cell < w.cells; ++cell) {
        double sx = 0, sy = 0, sz = 0;
        for (int k = 0; k < 8; ++k) {
            sx += w.corner_x[8 * cell + k];
            sy += w.corner_y[8 * cell + k];
            sz += w.corner_z[8 * cell + k];
        }
        w.centre_x[cell] = sx * 0.125 * unit + c->x_origin;
        w.centre_y[cell] = sy * 0.125 * unit + c->y_origin;
        w.centre_z[cell] = sz * 0.125 * unit;
    }

    // Step 7: the chosen iteration.
    const int64_t at = (c->iteration - 1) * w.series * w.cells;
    std::memcpy(w.values, a.all_values + at, sizeof(float) * static_cast<size_t>(w.series * w.cells));
    if (ip)
        std::memcpy(w.ip_values, a.all_values + iteration_values + at,
                    sizeof(float) * static_cast<size_t>(w.series * w.cells));
    const int64_t dat = (c->iteration - 1) * w.series * w.data;
    std::memcpy(w.calculated, a.all_data + dat, sizeof(float) * static_cast<size_t>(w.data));
    if (ip)
        std::memcpy(w.calculated_ip, a.all_data + iteration_data + dat, sizeof(float) * static_cast<size_t>(w.data));
    Free_Array(&a.all_values);
    Free_Array(&a.all_data);
    if (w.results && w.results->psf_present && w.results->cell_psf) {
        if (Allocate_Floats({{&w.psf_metres, w.cells}}, {}) != 0) {
            Release_Engine(&w, &a);
            return 0;
        }
        for (int64_t cell = 0; cell < w.cells; ++cell)
            w.psf_metres[cell] = w.results->cell_psf[cell] * c->unit_spacing;
    }

    // Step 8: the output file, then the format.
    Show_Status_Message(" ");
    // The depth-slice export's scratch file is a buffer file.
    // Every other output is written beside its name and put in place when
    // complete (shell/atomic_file.h).
    w.file = c->format == EXPORT_FORMAT_SLICE_VOLUME ? Open_Buffer_File(w.path, "wb") : Open_Output_File(w.path, "w");
    if (!w.file) {
        char text[1400];
        if (c->format != EXPORT_FORMAT_SLICE_VOLUME && Regular_Output_Name(w.path) != 0)
            std::snprintf(text, sizeof text,
                          "Cannot create the file %s.\nIt is not a regular file, and it was left as it was.\n"
                          "Please try again with a different name.",
                          w.path);
        else
            std::snprintf(text, sizeof text,
                          "Cannot create the file %s.\nEither you have used an invalid file\n"
                          "name, or the disk drive is not available.\nPlease try again with a different drive.",
                          w.path);
        Message_Box(text, "Try again", BOX_OK | BOX_ICON_EXCLAMATION);
        Release_Engine(&w, &a);
        return 0;
    }
    int result = 0;
    switch (c->format) {
    case EXPORT_FORMAT_XYZ: result = Write_XYZ_Model(&w); break;
    case EXPORT_FORMAT_VTK: result = Write_VTK_Model(&w); break;
    case EXPORT_FORMAT_INTERNAL_TEXT: result = Write_Internal_Model_File(&w, 0); break;
    case EXPORT_FORMAT_INTERNAL_BINARY: result = Write_Internal_Model_File(&w, 1); break;
    case EXPORT_FORMAT_SLICER_DICER:
    case EXPORT_FORMAT_SLICE_VOLUME: result = Write_Gridded_Model(&w); break;
    case EXPORT_FORMAT_CTECH: result = Write_CTech_Model(&w); break;
    case EXPORT_FORMAT_VOXLER: result = Write_Voxler_Model(&w, global_corners ? 1 : 0); break;
    default: break;
    }
    if (c->file_name && c->file_name_size > 0)
        std::snprintf(c->file_name, c->file_name_size, "%s", w.path);
    Release_Engine(&w, &a);
    return result;
}

}  // namespace

// ---- Output helpers shared with the format writers

void Export_Print(Export_Work* w, const char* format, ...)
{
    if (!w->file || w->write_failed)
        return;
    va_list args;
    va_start(args, format);
    if (std::vfprintf(w->file, format, args) < 0)
        w->write_failed = 1;
    va_end(args);
}

int Close_Export_Output(Export_Work* w)
{
    if (!w->file)
        return w->write_failed ? 1 : 0;
    int failed = w->write_failed;
    // A failed write never takes the place of the earlier file.
    if (failed)
        Abandon_Output_File(w->file);
    else if (Close_Output_File(w->file) != 0)
        failed = 1;
    w->file = nullptr;
    return failed;
}

int Finish_Export_File(FILE* f, bool ok, const char* path)
{
    if (!ok)
        Abandon_Output_File(f);
    else
        ok = Close_Output_File(f) == 0;
    if (ok)
        return 0;
    Report_Export_Write_Failure(path);
    Remove_Partial_Export(path);
    return 1;
}

void Report_Export_Write_Failure(const char* path)
{
    char text[1400];
    std::snprintf(text, sizeof text,
                  "Error in writing the file\n%s.\nThe disk may be full or not available.\nThe file was not saved.",
                  path);
    Error_Beep();
    Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
}

int64_t Export_File_Bytes(const char* path)
{
    int64_t size = 0;
    if (!path || !path[0] || Get_File_Size(path, &size) != 0)
        return -1;
    return size;
}

int Read_Export_Floats(const char* path, int64_t offset, float* values, int64_t count)
{
    if (!path || !path[0] || count < 0)
        return 0;
    FILE* f = Open_Buffer_File(path, "rb");
    if (!f)
        return 0;
    const bool ok = Fseek_Element(f, offset, sizeof(float)) == 0 && Fread_Float32(f, values, count) == count;
    std::fclose(f);
    return ok ? 1 : 0;
}

void Remove_Partial_Export(const char* path)
{
    Remove_Created_Output(path);
}

void Report_Export_Saved(const char* path, const char* title)
{
    char text[1400];
    std::snprintf(text, sizeof text, "Model values saved in file\n%s", path);
    Message_Box(text, title, BOX_OK | BOX_ICON_INFORMATION);
}

// ---- Public routines

void Set_Model_Export_Call(Model_Export_Call* call, Export_Settings_Record* settings, Survey_Data* survey,
                           Inversion_Model* model, const System_Info_Record* system, char* file_name,
                           size_t file_name_size)
{
    *call = Model_Export_Call();
    const Results_Display_Data* d = Results_Display(model);
    call->settings = settings;
    call->survey = survey;
    call->model = model;
    call->system = system;
    call->grid_type = static_cast<int>(survey->grid_type);
    call->mesh_division = d ? d->nodes_per_spacing : model->nenodes;
    call->file_name = file_name;
    call->file_name_size = file_name_size;
    call->topography_mode = survey->topo_type;
    // The survey holds heights in units relative to the mean height.
    call->topography = survey->topo_grid;
    call->topography_shift = survey->zaverage;
    call->topography_scale = static_cast<float>(survey->spxx);
    call->ip_type = survey->ip_type;
    call->ip_unit = survey->ip_unit_text;
    call->iterations = d ? d->iterations_read : 0;
    call->iteration = settings->selected_iteration;
    call->layers = model->nlayers;
    call->nx = survey->ngridx;
    call->ny = survey->ngridy;
    call->grid_x = survey->xgrid;
    call->grid_y = survey->ygrid;
    call->grid_nodes = survey->elec_pos;
    call->data_count = survey->num_data;
    call->cell_count = model->nmodel_blocks;
    call->series = survey->ntime > 1 ? survey->ntime : 1;
    call->unit_spacing = static_cast<float>(survey->spxx);
    call->spacing_ratio = static_cast<float>(survey->spy);
    call->sensitivity = d && d->sensitivity_present ? d->cell_sensitivity : nullptr;
    call->model_file = system->Rt2file_X_Path;
    call->data_file = system->Rm2file_X_Path;
    call->title = survey->title;
    call->x_origin = survey->xmin;
    call->y_origin = survey->ymin;
    call->layer_nx = model->layer_blocks_x;
    call->layer_ny = model->layer_blocks_y;
    call->corner_x = model->block_corner_x;
    call->corner_y = model->block_corner_y;
    call->corner_z = model->block_corner_z;
    if (d) {
        call->corner_x_dbl = d->corner_x_global;
        call->corner_y_dbl = d->corner_y_global;
    }
}

int modelxyzc(const Model_Export_Call* call) { return Run_Model_Export(call, false); }

int modelxyzc_dbl(const Model_Export_Call* call) { return Run_Model_Export(call, true); }

float Log10_Float(float value) { return std::log10(value); }

void Normalise_Sensitivity(Inversion_Model* model)
{
    Results_Display_Data* d = Results_Display(model);
    if (!d || !d->cell_sensitivity || d->model_cells < 1)
        return;
    float largest = 0;
    Data_Range(d->model_cells, d->cell_sensitivity, &largest);
    if (std::fabs(largest - 1.0f) <= 1e-5f || largest == 0)
        return;
    float largest_per_volume = 0;
    if (d->cell_sensitivity_per_volume)
        Data_Range(d->model_cells, d->cell_sensitivity_per_volume, &largest_per_volume);
    for (int64_t c = 0; c < d->model_cells; ++c) {
        d->cell_sensitivity[c] /= largest;
        if (d->cell_sensitivity_per_volume && largest_per_volume != 0)
            d->cell_sensitivity_per_volume[c] /= largest_per_volume;
    }
    d->sensitivity_normalised = 1;
}

void Set_Export_IP_Flag(Export_Settings_Record* settings, int ip_type)
{
    settings->ip_column = ip_type >= 1 ? 1 : 0;
}

int Export_Model_XYZ(Export_Settings_Record* settings, Survey_Data* survey, Inversion_Model* model,
                     const System_Info_Record* system, const char* file_name, Window_Handle window)
{
    char name[1024];
    std::snprintf(name, sizeof name, "%s", file_name);
    Model_Export_Call call;
    Set_Model_Export_Call(&call, settings, survey, model, system, name, sizeof name);
    call.format = EXPORT_FORMAT_XYZ;
    call.value_kind = 0;
    call.window = window;
    return modelxyzc(&call);
}
