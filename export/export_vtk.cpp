// The VTK model file (format 4): a legacy ASCII unstructured grid of one
// hexahedron per cell, shared corners merged into shared points, with the
// resistivity (or conductivity) and the IP value of every cell; beside it
// "<name>_global.vtk" in global coordinates when the survey has them.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "export/export.h"
#include "export/export_work.h"
#include "platform/reporter.h"
#include "results/results_file.h"
#include "shell/alloc.h"
#include "shell/export_settings.h"
#include "shell/file_names.h"
#include "shell/survey_data.h"
#include "shell/trace_log.h"
#include "shell/atomic_file.h"

namespace {

// Coordinates are hashed in steps of four tolerances, offset by half a step
// so that positions on round values lie mid-step: a point further than one
// tolerance from both ends of its step can only match points of its own
// step, and most points of a model grid need one look-up, not 27.
constexpr double Merge_Step_Tolerances = 4.0;

int64_t Quantise(double v, double step) { return static_cast<int64_t>(std::floor(v / step + 0.5)); }

// The steps (key - 1 .. key + 1) that may hold points within tolerance of v.
void Step_Range(double v, double step, double tolerance, int64_t key, int* lo, int* hi)
{
    const double p = v - (static_cast<double>(key) - 0.5) * step;   // 0 .. step
    const double margin = 1e-6 * tolerance + 4e-16 * std::fabs(v);   // rounding of p
    *lo = p < tolerance + margin ? -1 : 0;
    *hi = p > step - tolerance - margin ? 1 : 0;
}

uint64_t Key_Hash(int64_t a, int64_t b, int64_t c)
{
    uint64_t h = static_cast<uint64_t>(a) * 0x9E3779B97F4A7C15ULL;
    h ^= static_cast<uint64_t>(b) * 0xC2B2AE3D27D4EB4FULL + (h << 6) + (h >> 2);
    h ^= static_cast<uint64_t>(c) * 0x165667B19E3779F9ULL + (h << 6) + (h >> 2);
    return h ^ (h >> 29);
}

// Every line of ten entries ends; a last, shorter line ends too.
void End_Of_Group(Export_Work* w, int64_t i, int64_t n)
{
    if ((i + 1) % 10 == 0 || i == n - 1)
        Export_Print(w, "\n");
}

}  // namespace

int64_t Merge_Export_Points(int64_t count, const double* x, const double* y, const double* z, double tolerance,
                            int64_t* number)
{
    if (count < 1)
        return 0;
    // Open addressing on the quantised coordinates: a slot holds the first
    // distinct point of its key; later distinct points of the same key are
    // chained in the order they were numbered. Two points within the
    // tolerance have keys at most one step apart in each coordinate, so the
    // first match lies in the point's own key or the neighbours that
    // Step_Range names.
    const double step = Merge_Step_Tolerances * tolerance;
    int64_t capacity = 16;
    while (capacity < 2 * count)
        capacity *= 2;
    const uint64_t mask = static_cast<uint64_t>(capacity) - 1;
    int64_t* heads = nullptr;
    int64_t* chain = nullptr;
    int64_t* source = nullptr;
    if (Alloc_Array(&heads, capacity) || Alloc_Array(&chain, count) || Alloc_Array(&source, count)) {
        Free_Array(&heads);
        Free_Array(&chain);
        Free_Array(&source);
        return -1;
    }
    for (int64_t s = 0; s < capacity; ++s)
        heads[s] = -1;
    auto find_slot = [&](int64_t a, int64_t b, int64_t c) {
        uint64_t slot = Key_Hash(a, b, c) & mask;
        while (heads[slot] >= 0) {
            const int64_t p = source[heads[slot]];
            if (Quantise(x[p], step) == a && Quantise(y[p], step) == b && Quantise(z[p], step) == c)
                return static_cast<int64_t>(slot);
            slot = (slot + 1) & mask;
        }
        return -1 - static_cast<int64_t>(slot);   // not present: where it would go
    };
    int64_t distinct = 0;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t a = Quantise(x[i], step), b = Quantise(y[i], step), c = Quantise(z[i], step);
        int range[3][2];
        Step_Range(x[i], step, tolerance, a, &range[0][0], &range[0][1]);
        Step_Range(y[i], step, tolerance, b, &range[1][0], &range[1][1]);
        Step_Range(z[i], step, tolerance, c, &range[2][0], &range[2][1]);
        int64_t best = -1;
        for (int da = range[0][0]; da <= range[0][1]; ++da)
            for (int db = range[1][0]; db <= range[1][1]; ++db)
                for (int dc = range[2][0]; dc <= range[2][1]; ++dc) {
                    const int64_t slot = find_slot(a + da, b + db, c + dc);
                    if (slot < 0)
                        continue;
                    for (int64_t p = heads[slot]; p >= 0 && (best < 0 || p < best); p = chain[p]) {
                        const int64_t q = source[p];
                        if (std::fabs(x[i] - x[q]) < tolerance && std::fabs(y[i] - y[q]) < tolerance &&
                            std::fabs(z[i] - z[q]) < tolerance) {
                            best = p;
                            break;
                        }
                    }
                }
        if (best >= 0) {
            number[i] = best;
            continue;
        }
        const int64_t d = distinct++;
        source[d] = i;
        chain[d] = -1;
        number[i] = d;
        const int64_t slot = find_slot(a, b, c);
        if (slot < 0) {
            heads[-1 - slot] = d;
        } else {
            int64_t p = heads[slot];
            while (chain[p] >= 0)
                p = chain[p];
            chain[p] = d;
        }
    }
    Free_Array(&heads);
    Free_Array(&chain);
    Free_Array(&source);
    return distinct;
}

void Init_VTK_Writer(VTK_Writer* writer)
{
    Free_Export_Arrays(writer);
    *writer = VTK_Writer();
    writer->cell_count = 100;
    writer->corners_per_cell = 4;
}

int Setup_VTK_Writer(VTK_Writer* writer, int ip_flag, int64_t n, int dimension, const char* scalar_name,
                     size_t* bytes)
{
    writer->binary = 0;
    writer->ip_flag = ip_flag;
    writer->cell_count = n;
    writer->dimension = dimension;
    writer->corners_per_cell = 8;
    writer->cell_type = 12;
    writer->point_count = 8 * n;
    std::snprintf(writer->scalar_name, sizeof writer->scalar_name, "%s", scalar_name);
    std::snprintf(writer->title_line, sizeof writer->title_line, "%s values", scalar_name);
    const int64_t points = 8 * n;
    *bytes = static_cast<size_t>(points) * (5 * sizeof(double) + sizeof(int64_t)) +
             static_cast<size_t>(n) * 2 * sizeof(float);
    if (Alloc_Array(&writer->local_x, points) || Alloc_Array(&writer->local_y, points) ||
        Alloc_Array(&writer->z, points) || Alloc_Array(&writer->global_x, points) ||
        Alloc_Array(&writer->global_y, points) || Alloc_Array(&writer->point_number, points) ||
        Alloc_Array(&writer->values, n) || Alloc_Array(&writer->ip_values, n)) {
        Free_Export_Arrays(writer);
        return 1;
    }
    return 0;
}

FILE* Open_Export_File(VTK_Writer* writer, const char* name)
{
    writer->file = Open_Output_File(name, writer->binary == 1 ? "wb" : "w");
    return writer->file;
}

int Write_VTK_Unstructured_Grid(VTK_Writer* writer, int coordinate_set, float ip_scale)
{
    const int64_t n = writer->cell_count, listed = 8 * n;
    const double* x = coordinate_set == 1 ? writer->global_x : writer->local_x;
    const double* y = coordinate_set == 1 ? writer->global_y : writer->local_y;
    Export_Work out;   // only its file and write flag are used
    out.file = writer->file;
    Export_Work* w = &out;
    writer->distinct_points = Merge_Export_Points(listed, x, y, writer->z, 1e-4, writer->point_number);
    if (writer->distinct_points < 0) {
        Report_Allocation_Failure("the VTK points", static_cast<size_t>(listed) * 3 * sizeof(int64_t) * 2);
        Abandon_Output_File(writer->file);
        writer->file = nullptr;
        return 1;
    }
    // The distinct points in the order they were numbered. A reader keeps
    // "float" points in single precision, whose step is 1 mm at 8192 m and
    // 0.5 m at map coordinates of 6e6 m: from 8192 m on the points are
    // declared "double" so that the 3 decimals written survive the reading.
    bool wide = false;
    for (int64_t i = 0; i < listed && !wide; ++i)
        wide = std::fabs(x[i]) >= 8192.0 || std::fabs(y[i]) >= 8192.0 || std::fabs(writer->z[i]) >= 8192.0;
    Export_Print(w, "# vtk DataFile Version 3.0\n%s\nASCII\n\nDATASET UNSTRUCTURED_GRID\n", writer->title_line);
    Export_Print(w, "POINTS %lld %s\n", static_cast<long long>(writer->distinct_points), wide ? "double" : "float");
    int64_t written = 0;
    for (int64_t i = 0; i < listed && !out.write_failed; ++i) {
        if (writer->point_number[i] != written)
            continue;   // merged into an earlier point (numbers are handed out in list order)
        Export_Print(w, "%11.3f %11.3f %11.3f ", x[i], y[i], writer->z[i]);
        End_Of_Group(w, written, writer->distinct_points);
        ++written;
    }
    Export_Print(w, "\nCELLS %lld %lld\n", static_cast<long long>(n), static_cast<long long>(9 * n));
    static const int order[8] = {4, 7, 6, 5, 0, 3, 2, 1};   // corners 5, 8, 7, 6, 1, 4, 3, 2
    for (int64_t c = 0; c < n && !out.write_failed; ++c) {
        const int64_t* p = writer->point_number + 8 * c;
        Export_Print(w, "8 %6lld %6lld %6lld %6lld %6lld %6lld %6lld %6lld\n", static_cast<long long>(p[order[0]]),
                     static_cast<long long>(p[order[1]]), static_cast<long long>(p[order[2]]),
                     static_cast<long long>(p[order[3]]), static_cast<long long>(p[order[4]]),
                     static_cast<long long>(p[order[5]]), static_cast<long long>(p[order[6]]),
                     static_cast<long long>(p[order[7]]));
    }
    Export_Print(w, "\nCELL_TYPES %lld\n", static_cast<long long>(n));
    for (int64_t c = 0; c < n && !out.write_failed; ++c) {
        Export_Print(w, " %d", writer->cell_type);
        End_Of_Group(w, c, n);
    }
    Export_Print(w, "CELL_DATA %lld\nSCALARS %s float\nLOOKUP_TABLE default\n", static_cast<long long>(n),
                 std::strncmp(writer->scalar_name, "Conductivity", 12) == 0 ? "Conductivity" : "Resistivity");
    for (int64_t c = 0; c < n && !out.write_failed; ++c) {
        Export_Print(w, " %12.4e", static_cast<double>(writer->values[c]));
        End_Of_Group(w, c, n);
    }
    if (writer->ip_flag > 0) {
        Export_Print(w, "SCALARS I.P. float\nLOOKUP_TABLE default\n");
        for (int64_t c = 0; c < n && !out.write_failed; ++c) {
            Export_Print(w, " %12.4e", static_cast<double>(writer->ip_values[c] * ip_scale));
            End_Of_Group(w, c, n);
        }
    }
    const int failed = Close_Export_Output(w);
    writer->file = nullptr;
    return failed;
}

void Free_Export_Arrays(VTK_Writer* writer)
{
    for (double** p : {&writer->local_x, &writer->local_y, &writer->z, &writer->global_x, &writer->global_y})
        Free_Array(p);
    Free_Array(&writer->point_number);
    Free_Array(&writer->values);
    Free_Array(&writer->ip_values);
}

int Write_VTK_Model(Export_Work* w)
{
    const Model_Export_Call* c = w->call;
    const Survey_Data* s = c->survey;
    const Results_Display_Data* r = w->results;
    const bool global = s && s->global_coords == 1 && r && r->corner_x_global && r->corner_y_global;
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "Output in VTK format global coord %d save %d\n", s ? s->global_coords : 0,
                     c->settings ? c->settings->save_global : 0);
    int value_kind = c->value_kind;
    if (value_kind == 3 && c->ip_type <= 0)
        value_kind = 0;
    const double sign = w->topography_mode != 0 ? 1.0 : -1.0;

    // The writer opens the file again by name: the engine's stream is given
    // up unwritten, so that an earlier file stays until the new one is done.
    Abandon_Output_File(w->file);
    w->file = nullptr;
    VTK_Writer writer;
    Init_VTK_Writer(&writer);
    char scalar[64];
    std::snprintf(scalar, sizeof scalar, "%s%s", value_kind == 1 ? "Conductivity" : "Resistivity",
                  c->ip_type > 0 ? " & I.P." : "");
    size_t bytes = 0;
    if (Setup_VTK_Writer(&writer, c->ip_type, w->cells, 3, scalar, &bytes) != 0) {
        Report_Allocation_Failure("the VTK export arrays", bytes);
        Remove_Partial_Export(w->path);
        return 0;
    }
    // The first time series; an IP value of 0 is written as 4.9e-6.
    for (int64_t cell = 0; cell < w->cells; ++cell) {
        const float rho = w->values[cell];
        writer.values[cell] = value_kind == 1 ? 1.0f / rho : rho;
        writer.ip_values[cell] = w->ip_values[cell] + 4.9e-6f;
    }
    const double unit = c->unit_spacing;
    for (int64_t k = 0; k < 8 * w->cells; ++k) {
        double z = static_cast<float>(unit * w->corner_z[k]);
        if (z != 0)
            z *= sign;   // no negative zero at the surface
        writer.z[k] = z;
        writer.local_x[k] = c->x_origin + unit * w->corner_x[k];
        writer.local_y[k] = c->y_origin + unit * w->corner_y[k];
        if (global) {
            writer.global_x[k] = unit * r->corner_x_global[k] + r->global_x_min;
            writer.global_y[k] = unit * r->corner_y_global[k] + r->global_y_min;
        } else {
            writer.global_x[k] = writer.local_x[k];
            writer.global_y[k] = writer.local_y[k];
        }
    }
    int ok = 1;
    if (!Open_Export_File(&writer, w->path)) {
        Report_Export_Write_Failure(w->path);
        ok = 0;
    } else if (Write_VTK_Unstructured_Grid(&writer, 0, 1.0f) != 0) {
        Report_Export_Write_Failure(w->path);
        Remove_Partial_Export(w->path);
        ok = 0;
    }
    if (ok && global) {
        char name[1024];
        if (Replace_Last_Extension(name, sizeof name, w->path, "_global.vtk") != 0) {
            Report_Export_Write_Failure(w->path);
            ok = 0;
        } else if (!Open_Export_File(&writer, name)) {
            Report_Export_Write_Failure(name);
            ok = 0;
        } else if (Write_VTK_Unstructured_Grid(&writer, 1, 1.0f) != 0) {
            Report_Export_Write_Failure(name);
            Remove_Partial_Export(name);
            ok = 0;
        }
        if (ok)
            std::snprintf(w->path, sizeof w->path, "%s", name);
    }
    Free_Export_Arrays(&writer);
    if (ok && !w->quiet)
        Report_Export_Saved(w->path, "VTK output file");
    return ok;
}
