// Format 2, CTech: a CSV table of the cells (position in metres,
// resistivity, IP value when the survey has IP, sensitivity) behind a header
// of property names, units and counts, and the surfaces file (".gmf") with
// the top and the base of the model as x, y, elevation points.
//
// Without topography every cell is written at its centre (elevation minus
// its depth), the top layer's cells once more at the surface (elevation 0)
// before them and the deepest layer's cells at their base after them. With
// topography each cell is written once at its centre elevation, after the
// model's top and base have been checked on the regular output grid.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "export/export.h"
#include "export/export_work.h"
#include "platform/reporter.h"
#include "shell/file_names.h"
#include "shell/atomic_file.h"

void Tell_CTech_Surfaces_Replace_Table(const char* path)
{
    char text[1400];
    std::snprintf(text, sizeof text,
                  "The CTech surfaces file would replace the table\n%s.\nThe model was not saved. Please use "
                  "a name ending in \".csv\".",
                  path);
    Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
}

namespace {

float Sensitivity(const Export_Work* w, int64_t c) { return w->call->sensitivity ? w->call->sensitivity[c] : 0.0f; }

// Face centre (corner offset 0: top, 4: bottom) in metres, and its depth or
// elevation in metres.
void Face_Centre(const Export_Work* w, int64_t cell, int offset, double* x, double* y, double* z)
{
    const Model_Export_Call* c = w->call;
    double sx = 0, sy = 0;
    float sz = 0;
    for (int k = offset; k < offset + 4; ++k) {
        sx += w->corner_x[8 * cell + k];
        sy += w->corner_y[8 * cell + k];
        sz += static_cast<float>(w->corner_z[8 * cell + k]);
    }
    *x = c->x_origin + c->unit_spacing * 0.25 * sx;
    *y = c->y_origin + c->unit_spacing * 0.25 * sy;
    *z = c->unit_spacing * 0.25 * sz;
}

void Write_Row(Export_Work* w, const char* position_format, double x, double y, double z, int64_t cell)
{
    Export_Print(w, position_format, x, y, z, static_cast<double>(w->values[cell]));
    if (w->call->ip_type != 0) {
        const double v = w->ip_values[cell];
        Export_Print(w, v > 1.0 ? "%14.3f" : "%14.4f", v);
    }
    Export_Print(w, " %12.4e\n", static_cast<double>(Sensitivity(w, cell)));
}

// The surfaces file beside the CSV file. 0, or 1 after naming the file that
// could not be written.
int Write_CTech_Surfaces(const Export_Work* w)
{
    const Model_Export_Call* c = w->call;
    char name[1024];
    FILE* f = nullptr;
    const bool named = Replace_File_Extension(name, sizeof name, w->path, ".gmf") == 0;
    if (named && std::strcmp(name, w->path) == 0) {
        // A table named "*.gmf" would be replaced by its own surfaces file.
        Tell_CTech_Surfaces_Replace_Table(w->path);
        return 1;
    }
    if (!named || !(f = Open_Output_File(name, "w"))) {
        char text[1400];
        std::snprintf(text, sizeof text, "Cannot create the CTech surfaces file\n%s.\nThe model was not saved.", name);
        Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    bool ok = std::fputs("# gmf file for Ctech program.\n"
                         "# It contains the surface coordinates of each layer.\n"
                         "# The coordinates of the surface topography is first given followed\n"
                         "# by the bottom of the model.\n"
                         "# Coordinates are given as x, y and elevation.\nunits meters\n"
                         "surface Top\n",
                         f) >= 0;
    const double sign = w->topography_mode == 0 ? -1.0 : 1.0;
    const int64_t top = static_cast<int64_t>(c->layer_nx[0]) * c->layer_ny[0];
    const int64_t deepest = static_cast<int64_t>(c->layer_nx[c->layers - 1]) * c->layer_ny[c->layers - 1];
    for (int64_t cell = 0; cell < top && ok; ++cell) {
        double x, y, z;
        Face_Centre(w, cell, 0, &x, &y, &z);
        ok = std::fprintf(f, "%13.3f %13.3f %13.3f\n", x, y, sign * z) > 0;
    }
    ok = ok && std::fputs("surface Bottom\n", f) >= 0;
    for (int64_t cell = w->cells - deepest; cell < w->cells && ok; ++cell) {
        double x, y, z;
        Face_Centre(w, cell, 4, &x, &y, &z);
        ok = std::fprintf(f, "%13.3f %13.3f %13.3f\n", x, y, sign * z) > 0;
    }
    ok = ok && std::fputs("end\n \n", f) >= 0;
    return Finish_Export_File(f, ok, name);
}

}  // namespace

int Write_CTech_Model(Export_Work* w)
{
    const Model_Export_Call* c = w->call;
    const bool ip = c->ip_type != 0;
    const char* title = c->title ? c->title : "";
    const int64_t N = w->cells;
    const int columns = ip ? 3 : 2;
    Export_Print(w, ip ? "%s @@Resistivity  Chargeability  Sensitivity\n" : "%s @@Resistivity  Sensitivity\n", title);
    Export_Print(w, w->topography_mode == 0 ? "Elevation meters\n" : "Elevation  meters\n");
    // The units start under "@@" when the title is at least as long as the
    // count text.
    char counts[64];
    std::snprintf(counts, sizeof counts, "%lld %d", static_cast<long long>(N), columns);
    const size_t blanks = 1 + static_cast<size_t>(std::max<int64_t>(0, static_cast<int64_t>(std::strlen(title)) -
                                                                           static_cast<int64_t>(std::strlen(counts))));
    std::string units = std::string(counts) + std::string(blanks, ' ') + "Ohm-m          ";
    if (ip)
        units += "mV/V           ";
    units += "Ohm-m/Ohm-m";
    Export_Print(w, "%s\n", units.c_str());

    const int L = c->layers;
    if (w->topography_mode == 0) {
        const int64_t top = static_cast<int64_t>(c->layer_nx[0]) * c->layer_ny[0];
        const int64_t deepest = static_cast<int64_t>(c->layer_nx[L - 1]) * c->layer_ny[L - 1];
        Export_Print(w, "%lld %d\n", static_cast<long long>(N + top + deepest), columns);
        const char* row = "%12.4f %12.4f %12.4f %12.4f ";
        for (int64_t cell = 0; cell < top; ++cell)
            Write_Row(w, row, w->centre_x[cell], w->centre_y[cell], 0.0, cell);
        for (int64_t cell = 0; cell < N; ++cell)
            Write_Row(w, row, w->centre_x[cell], w->centre_y[cell], -w->centre_z[cell], cell);
        for (int64_t cell = N - deepest; cell < N; ++cell) {
            double x, y, z;
            Face_Centre(w, cell, 4, &x, &y, &z);
            Write_Row(w, row, x, y, -z, cell);
        }
    } else {
        // The model's top and base must cover the output grid before any
        // row is written.
        Export_Grid g;
        int rc = Set_Export_Output_Grid(w, &g) != 0 ? 1 : Allocate_Export_Columns(&g);
        if (rc == 0)
            rc = Build_Export_Surfaces(w, &g);
        Free_Export_Grid(&g);
        if (rc != 0) {
            Abandon_Output_File(w->file);
            w->file = nullptr;
            return 0;
        }
        char text[512];
        int64_t cell = 0;
        for (int k = 0; k < L; ++k) {
            std::snprintf(text, sizeof text, "Interpolating model values %d/%d", k + 1, L);
            Export_Progress(w, text);
            const int64_t n = static_cast<int64_t>(c->layer_nx[k]) * c->layer_ny[k];
            for (int64_t b = 0; b < n; ++b, ++cell)
                Write_Row(w, "%14.3f %14.3f %14.3f %14.3f ", w->centre_x[cell], w->centre_y[cell], w->centre_z[cell],
                          cell);
        }
    }
    Export_Print(w, " \n");
    if (Close_Export_Output(w) != 0) {
        Report_Export_Write_Failure(w->path);
        Remove_Partial_Export(w->path);
        return 0;
    }
    if (Write_CTech_Surfaces(w) != 0) {
        Remove_Partial_Export(w->path);
        return 0;
    }
    if (!w->quiet) {
        char text[1400];
        std::snprintf(text, sizeof text, "Model parameters saved in CTECH csv format\nin the file %s.\n", w->path);
        Message_Box(text, "CSV output file", BOX_OK | BOX_ICON_INFORMATION);
    }
    return 1;
}
