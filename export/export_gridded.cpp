// Formats 1 and 3: the model sampled on a regular block of output points
// from the lowest to the highest corner elevation.
//
// Format 1, Slicer/Dicer: a text header in the generic metadata layout (the
// file named, normally ".gm") and the raw volume beside it (".bin"): nZ
// levels from the lowest upwards, each nX x nY float32 values, x fastest.
//
// Format 3, the depth-slice volume (".bin", little-endian 32-bit items):
//   int32 nZ, nY, nX; float32 x, y, z spacing in metres; value minimum and
//   1.05 x maximum; with IP the IP minimum and 1.05 x maximum; nZ level
//   elevations (m); xmin, xmax; ymin, ymax (m, without the origin); zmin,
//   zmax; then per level nX x nY values and, with IP, nX x nY IP values.
// Its values are base-10 logarithms of resistivity (the depth slices show
// them so) whatever log option the last Slicer/Dicer export left. The text
// file the engine created is removed and the volume name handed back.
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "export/export.h"
#include "export/export_work.h"
#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/export_settings.h"
#include "shell/file_names.h"
#include "shell/numeric.h"
#include "shell/atomic_file.h"

namespace {

void Tell_Cannot_Create(const char* path)
{
    char text[1400];
    std::snprintf(text, sizeof text,
                  "Cannot create the file %s.\nEither you have used an invalid file\n"
                  "name, or the disk drive is not available.\nPlease try again with a different drive.",
                  path);
    Message_Box(text, "Try again", BOX_OK | BOX_ICON_EXCLAMATION);
}

// Values written for the value kind: resistivity, conductivity (each as a
// base-10 logarithm with the log option) or the IP model values.
void Kind_Values(const Export_Work* w, int kind, int log_option, float* out)
{
    for (int64_t c = 0; c < w->cells; ++c) {
        if (kind == 0 || kind == 1) {
            const double v = kind == 1 ? 1.0 / w->values[c] : w->values[c];
            out[c] = log_option ? Log10_Float(static_cast<float>(v)) : static_cast<float>(v);
        } else {
            out[c] = w->ip_values[c];
        }
    }
}

const char* Kind_Label(int kind, int log_option)
{
    if (kind == 0)
        return log_option ? "Resis. (Log)" : "Resistivity";
    if (kind == 1)
        return log_option ? "Conduct. (Log)" : "Conductivity";
    return "I.P.";
}

}  // namespace

int Write_Gridded_Model(Export_Work* w)
{
    const Model_Export_Call* c = w->call;
    const bool volume_only = c->format == EXPORT_FORMAT_SLICE_VOLUME;
    const int kind = c->value_kind == 0 || c->value_kind == 1 ? c->value_kind : 2;
    const int log_option = volume_only ? (kind != 2) : (c->settings && c->settings->log_values == 1 && kind != 2);
    const bool ip_block = volume_only && c->ip_type > 0;
    const double unit = c->unit_spacing;
    const char* quote = "\"";

    // A flat model: its top is the elevation 0.
    if (w->topography_mode == 0)
        for (int64_t k = 0; k < 8 * w->cells; ++k)
            w->corner_z[k] = 0.0 - w->corner_z[k];   // +0, not -0, at the surface

    char volume_name[1024];
    if (Replace_File_Extension(volume_name, sizeof volume_name, w->path, ".bin") != 0) {
        Tell_Cannot_Create(w->path);
        return 0;
    }
    // The depth-slice volume lives in the run's buffer folder: opened
    // there without following a link.
    FILE* volume = volume_only ? Open_Buffer_File(volume_name, "wb") : Open_Output_File(volume_name, "wb");
    if (!volume) {
        Tell_Cannot_Create(volume_name);
        return 0;
    }
    Export_Grid g;
    float* values = nullptr;
    int result = 0;
    bool write_failed = false;
    auto put = [&](const void* p, size_t size, size_t n) {
        if (!write_failed && std::fwrite(p, size, n, volume) != n)
            write_failed = true;
    };

    if (Set_Export_Output_Grid(w, &g) != 0) {
        Message_Box("The model has no extent to sample.\nNo file was written.", "SD output file",
                    BOX_OK | BOX_ICON_INFORMATION);
    } else if (Allocate_Export_Columns(&g) == 0 && Alloc_Array(&values, w->cells) == 0) {
        const int64_t nX = g.nX, nY = g.nY, nZ = g.nZ, plane = nX * nY;
        if (!volume_only) {
            Export_Print(w, "%sgeneric metadata%s\n", quote, quote);
            Export_Print(w, "%s%s%s\n", quote, volume_name, quote);
        }
        Kind_Values(w, kind, log_option, values);
        if (!volume_only) {
            Export_Print(w, "%s%s%s\n", quote, Kind_Label(kind, log_option), quote);
            Export_Print(w, "%sfloat%s\n", quote, quote);
        }
        float vmax = 0;
        const float vmin = Data_Range(w->cells, values, &vmax);
        const double s_metres = g.s * unit;
        if (!volume_only) {
            Export_Print(w, std::fabs(vmin) >= 0.1f ? "%14.4f  %14.4f\n" : "%14.8f  %14.8f\n",
                         static_cast<double>(vmin), 1.05 * vmax);
            Export_Print(w, "3\n");
            Export_Print(w, "%sZ%s %d  0 0\n", quote, quote, static_cast<int>(nZ));
            Export_Print(w, "%sY%s %d  0 0\n", quote, quote, static_cast<int>(nY));
            Export_Print(w, "%sX%s %d  0 0\n", quote, quote, static_cast<int>(nX));
            Export_Print(w, "Survey line %s\n", c->title ? c->title : "");
            Export_Print(w, "X unit spacing %.4f\n", s_metres);
            Export_Print(w, "Y unit spacing %.4f\n", s_metres);
            Export_Print(w, "Z unit spacing %.4f\n", s_metres);
            Export_Print(w, "Z slice elevations ");
            for (int64_t k = 0; k < nZ; ++k)
                Export_Print(w, "%.4f ", (g.zmin + static_cast<double>(k) * g.s) * unit);
            Export_Print(w, "\nRelative scale factors\n");
            Export_Print(w, "X %.2f\nY %.2f\nZ 1.0\n", 1.0, 1.0);
            Export_Print(w, "X Start %.3f  End %.3f  values\n", g.xmin * unit + c->x_origin, g.xmax * unit + c->x_origin);
            Export_Print(w, "Y Start %.3f  End %.3f  values\n", g.ymin * unit + c->y_origin, g.ymax * unit + c->y_origin);
            Export_Print(w, "Z Start %.3f  End %.3f  values\n", g.zmin * unit, g.zmax * unit);
            Export_Print(w, "End Data\n");
        } else {
            const int32_t counts[3] = {static_cast<int32_t>(nZ), static_cast<int32_t>(nY), static_cast<int32_t>(nX)};
            const float head[5] = {static_cast<float>(s_metres), static_cast<float>(s_metres),
                                   static_cast<float>(s_metres), vmin, 1.05f * vmax};
            put(counts, 4, 3);
            put(head, 4, 5);
            if (ip_block) {
                float ip_max = 0;
                const float ip_min = Data_Range(w->cells, w->ip_values, &ip_max);
                const float range[2] = {ip_min, 1.05f * ip_max};
                put(range, 4, 2);
            }
            for (int64_t k = 0; k < nZ; ++k) {
                const float level = static_cast<float>((g.zmin + static_cast<double>(k) * g.s) * unit);
                put(&level, 4, 1);
            }
            const float extents[6] = {static_cast<float>(g.xmin * unit), static_cast<float>(g.xmax * unit),
                                      static_cast<float>(g.ymin * unit), static_cast<float>(g.ymax * unit),
                                      static_cast<float>(g.zmin * unit), static_cast<float>(g.zmax * unit)};
            put(extents, 4, 6);
        }

        const int topo = Build_Export_Surfaces(w, &g);
        if (topo == 0 &&
            Build_Interpolation_Points(w, &g, values, ip_block ? w->ip_values : nullptr, omp_get_max_threads()) == 0) {
            g.extend = 0;
            // A depth slice shows the model's cells as they are: each point
            // takes its nearest cell's value, so that a cell is not drawn as
            // rings of values falling off from its centre.
            g.nearest = volume_only ? 1 : 0;
            if (c->grid_type == 2)
                g.extend = Message_Box("You can choose to truncate the bottom of the model\nvalues at the base of the "
                                       "deepest model layer, or\nextend the model values right to the bottom of the "
                                       "grid.\nExtending the model gives a flat base to the 3D display\nbut the "
                                       "extrapolated values are less accurate.\nClick Yes to extend the model values "
                                       "or No not\nto extend the model values.\n\nExtend model values?\n",
                                       "XYZ output file", BOX_YES_NO | BOX_ICON_INFORMATION) == ANSWER_YES
                               ? 1
                               : 0;
            char text[512];
            for (int64_t k = 1; k <= nZ && !write_failed; ++k) {
                std::snprintf(text, sizeof text, "Calculating model values %d/%d       ", static_cast<int>(k),
                              static_cast<int>(nZ));
                Export_Progress(w, text);
                Fill_Export_Level(&g, static_cast<float>(g.zmin + static_cast<double>(k - 1) * g.s));
                if (Fwrite_Float32(volume, g.level, plane) != plane)
                    write_failed = true;
                if (ip_block && !write_failed && Fwrite_Float32(volume, g.level_ip, plane) != plane)
                    write_failed = true;
            }
            Export_Progress(w, "Calculating model values completed             ");
            result = 1;
        }
        if (result == 1 && !volume_only) {
            char text[2048];
            std::snprintf(text, sizeof text,
                          "%s\nUnder the 'Names and Units' suboption of the\n'Option' menu in Slicer-Dicer, you will "
                          "need to change\nthe Start and End values for the Z, Y and X axes\nto the following "
                          "values:-\nZ :- %11.3f %11.3f\nY :- %11.3f %11.3f\nX :- %11.3f %11.3f\nand set 'Show values' "
                          "in 'dimenisonal units'.\nMinimum and maximum model values are %.1f and\n%.3f. You will "
                          "need to modify the opaque range\nused in Slicer-Dicer to 0 until 243 in order to blank "
                          "out\nthe sections above the ground surface.\n",
                          "Model saved in Slicer/Dicer generic metadata format.\n", g.zmin * unit, g.zmax * unit,
                          g.ymin * unit + c->y_origin, g.ymax * unit + c->y_origin, g.xmin * unit + c->x_origin,
                          g.xmax * unit + c->x_origin, static_cast<double>(vmin), static_cast<double>(vmax));
            // Checked before the box: a header that could not be written
            // is reported instead.
            if (Close_Export_Output(w) != 0) {
                Report_Export_Write_Failure(w->path);
                result = 0;
                write_failed = false;   // told already
                Abandon_Output_File(volume);
                volume = nullptr;
                Remove_Partial_Export(volume_name);
                Remove_Partial_Export(w->path);
            } else {
                if (write_failed)
                    Abandon_Output_File(volume);
                else if (Close_Output_File(volume) != 0)
                    write_failed = true;
                volume = nullptr;
                if (!write_failed)
                    Message_Box(text, "Message", BOX_OK | BOX_ICON_QUESTION);
            }
        }
    }
    Free_Array(&values);
    Free_Export_Grid(&g);
    if (volume) {
        if (write_failed || result != 1)
            Abandon_Output_File(volume);
        else if (Close_Output_File(volume) != 0)
            write_failed = true;
    }
    if (result == 1 && write_failed) {
        Report_Export_Write_Failure(volume_name);
        result = 0;
    }
    if (result != 1) {
        if (w->file) {
            Abandon_Output_File(w->file);
            w->file = nullptr;
        }
        Remove_Partial_Export(volume_name);
        Remove_Partial_Export(w->path);
        return 0;
    }
    if (volume_only) {
        // The text file the engine opened served only to test the name.
        if (w->file) {
            std::fclose(w->file);
            w->file = nullptr;
        }
        Delete_Buffer_File(w->path);
        std::snprintf(w->path, sizeof w->path, "%s", volume_name);
    }
    return 1;
}
