// The internal model files (formats 5 and 6): every cell with the eight
// corners in metres and its resistivity (and IP value) of the first time
// series, as text or as the same content in binary.
//
// Binary layout (little-endian, int32 and IEEE float32): title (256 bytes,
// zero-padded, not terminated when it fills them), property count P (1, or
// 2 with IP), P names of 256 bytes ("Resistivity", "IP"), the top layer's
// cells along x and y and the layer count; then per cell a record of
// 4 + 4 x (24 + P) bytes: the 1-based cell number, the 8 corners as x, y, z
// and the P values. The cell count follows from the file length.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "export/export.h"
#include "export/export_work.h"
#include "platform/reporter.h"

namespace {

// z written: (corner z x unit) x v, a zero without its sign.
double Written_Z(double z_units, double unit, double v)
{
    const double z = z_units * unit;
    return z == 0 ? 0.0 : z * v;
}

void Put_Bytes(Export_Work* w, const void* bytes, size_t size)
{
    if (!w->write_failed && std::fwrite(bytes, 1, size, w->file) != size)
        w->write_failed = 1;
}

void Put_Int(Export_Work* w, int32_t v)
{
    unsigned char b[4];
    const uint32_t u = static_cast<uint32_t>(v);
    for (int k = 0; k < 4; ++k)
        b[k] = static_cast<unsigned char>(u >> (8 * k));
    Put_Bytes(w, b, 4);
}

void Put_Float(Export_Work* w, float v)
{
    uint32_t u = 0;
    std::memcpy(&u, &v, 4);
    Put_Int(w, static_cast<int32_t>(u));
}

void Put_Text_Field(Export_Work* w, const char* text)
{
    char field[256] = {};
    std::strncpy(field, text ? text : "", sizeof field);
    Put_Bytes(w, field, sizeof field);
}

}  // namespace

int Write_Internal_Model_File(Export_Work* w, int binary)
{
    const Model_Export_Call* c = w->call;
    const bool ip = c->ip_type > 0;
    const double unit = c->unit_spacing;
    const double v = w->topography_mode == 0 ? -1.0 : 1.0;
    auto corner = [&](int64_t cell, int q, double* x, double* y, double* z) {
        const int64_t k = 8 * cell + q;
        *x = w->corner_x[k] * unit + c->x_origin;
        *y = w->corner_y[k] * unit + c->y_origin;
        *z = Written_Z(w->corner_z[k], unit, v);
    };
    if (binary) {
        // The engine's stream takes binary values as they are (no text
        // translation on this system); it is put in place only when complete.
        Put_Text_Field(w, c->title);
        Put_Int(w, ip ? 2 : 1);
        Put_Text_Field(w, "Resistivity");
        if (ip)
            Put_Text_Field(w, "IP");
        Put_Int(w, c->layer_nx[0]);
        Put_Int(w, c->layer_ny[0]);
        Put_Int(w, c->layers);
        for (int64_t cell = 0; cell < w->cells && !w->write_failed; ++cell) {
            Put_Int(w, static_cast<int32_t>(cell + 1));
            for (int q = 0; q < 8; ++q) {
                double x, y, z;
                corner(cell, q, &x, &y, &z);
                Put_Float(w, static_cast<float>(x));
                Put_Float(w, static_cast<float>(y));
                Put_Float(w, static_cast<float>(z));
            }
            Put_Float(w, w->values[cell]);
            if (ip)
                Put_Float(w, w->ip_values[cell]);
        }
    } else {
        Export_Print(w, "%s\nNumber of Properties\n", c->title ? c->title : "");
        Export_Print(w, ip ? "2\n" : "1\n");
        Export_Print(w, ip ? "Property 1\nResistivity\nProperty 2\nIP\n" : "Property 1\nResistivity\n");
        Export_Print(w,
                     "Number of cells\n%d\nNumber of cells in x-direction\n%d\nNumber of cells in y-direction\n%d\n"
                     "Number of cells in z-direction\n%d\n",
                     static_cast<int>(w->cells), c->layer_nx[0], c->layer_ny[0], c->layers);
        Export_Print(w, "Cell         Coordinates of Corner 1                 Coordinates of Corner 2                 "
                        "Coordinates of Corner 3                 Coordinates of Corner 4                 Coordinates "
                        "of Corner 5                 Coordinates of Corner 6                 Coordinates of Corner 7  "
                        "               Coordinates of Corner 8      Resistivity%s\n",
                     ip ? "       IP" : "");
        for (int64_t cell = 0; cell < w->cells && !w->write_failed; ++cell) {
            Export_Print(w, "%6d ", static_cast<int>(cell + 1));
            for (int q = 0; q < 8; ++q) {
                double x, y, z;
                corner(cell, q, &x, &y, &z);
                Export_Print(w, "%12.4f %12.4f %12.4f ", x, y, z);
            }
            if (ip)
                Export_Print(w, "%12.4f %12.4f\n", static_cast<double>(w->values[cell]),
                             static_cast<double>(w->ip_values[cell]));
            else
                Export_Print(w, "%12.4f\n", static_cast<double>(w->values[cell]));
        }
        Export_Print(w, "End of file\n");
    }
    if (Close_Export_Output(w) != 0) {
        Report_Export_Write_Failure(w->path);
        Remove_Partial_Export(w->path);
        return 0;
    }
    // Unlike the XYZ file, these boxes show in batch runs too.
    Report_Export_Saved(w->path, binary ? "Internal binary file" : "Internal text file");
    return 1;
}
