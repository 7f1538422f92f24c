// The XYZ model file (format 0): the block table, the percentage change
// between time series, values interpolated to the survey grid points of
// every layer, the corners of every cell, the VOI table, the model again in
// global coordinates, and the measured and calculated data.
#include <cmath>
#include <cstdio>
#include <string>

#include "datafile/write_data_file.h"
#include "export/export.h"
#include "export/export_work.h"
#include "platform/reporter.h"
#include "results/results_file.h"
#include "shell/export_settings.h"
#include "shell/survey_data.h"

namespace {

// Which optional columns the results carry.
struct Columns {
    // Apart from ip, a true flag vouches for the arrays behind it, so the writers below read them
    // without testing pointers again. ip only says that ip_type is positive; w->ip_values must
    // then be filled. The same flags steer headings and rows, so a new column has to go into both
    // at the same place.
    bool ip = false;
    bool sens_volume = false;
    bool resolution = false;
    bool res_volume = false;
    bool psf = false;
    bool spread = false;
};

// The flags are nested: res_volume and psf imply resolution, and spread implies psf. Without
// results only ip can be set. A missing array drops its column group and does not fail the export.
// The index arrays are part of the tests because the rows print them along with the plain
// resolution values.
Columns Columns_Of(const Export_Work* w)
{
    Columns k;
    const Results_Display_Data* r = w->results;
    k.ip = w->call->ip_type > 0;
    if (!r)
        return k;
    k.sens_volume = r->sensitivity_present && r->sensitivity_per_volume && r->cell_sensitivity_per_volume;
    k.resolution = r->resolution_present && r->cell_resolution && r->resolution_times_cells;
    k.res_volume = k.resolution && r->resolution_per_volume && r->cell_resolution_per_volume &&
                   r->scaled_resolution_per_volume && r->resolution_per_volume_times_cells;
    k.psf = k.resolution && w->psf_metres;
    k.spread = k.psf && r->spread_present && r->cell_spread;
    return k;
}

// Conductivity (or a VOI value) with as many decimals as its size needs.
const char* Small_Value_Format(double v, bool padded)
{
    // The limits are strict and tested from large to small. A resistivity of 100 gives a
    // conductivity of 0.01, which is not above 0.01, so it takes seven decimals: 0.0100000. Zero
    // and negative values, which a VOI may have, fail all four tests and take ten decimals.
    if (v > 1)
        return padded ? "  %14.4f" : "%14.4f";
    if (v > 0.01)
        return padded ? "  %14.6f" : "%14.6f";
    if (v > 0.0001)
        return padded ? "  %14.7f" : "%14.7f";
    if (v > 0.000001)
        return padded ? "  %14.8f" : "%14.8f";
    return padded ? "  %14.10f" : "%14.10f";
}

// The field is 14 wide in all branches, so columns stay aligned whatever number of decimals is
// chosen; padded puts two blanks in front for tables whose neighbouring column leaves no gap.
void Print_Small(Export_Work* w, double v, bool padded) { Export_Print(w, Small_Value_Format(v, padded), v); }

// Sensitivity is a fixed column of the cell and grid point tables, so a call without the array
// yields zeros and the columns after it keep their places.
float Sensitivity(const Export_Work* w, int64_t c) { return w->call->sensitivity ? w->call->sensitivity[c] : 0.0f; }

// One heading per series, numbered from 1. Both formats give the same width, the second digit
// taking the place of a blank: "Resistivity 9  " and "Resistivity 10 " are 15 characters each.
std::string Series_Headings(const char* word, int64_t series)
{
    std::string out;
    char text[64];
    for (int64_t n = 1; n <= series; ++n) {
        std::snprintf(text, sizeof text, n <= 9 ? "%s %1d  " : "%s %2d ", word, static_cast<int>(n));
        out += text;
    }
    return out;
}

// Type 1 and any value other than 2, 3 or 4 count as chargeability. A null unit becomes an empty
// text, since adding a null pointer to a std::string is undefined.
std::string IP_Kind_Line(const Export_Work* w)
{
    const int t = w->call->ip_type;
    const char* kind = t == 2 ? "Metal Factor" : t == 3 ? "Percent Frequency Effect" : t == 4 ? "Phase Angle"
                                                                                         : "Chargeability";
    return std::string("/The I.P. is given in terms of ") + kind + " with units in " +
           (w->call->ip_unit ? w->call->ip_unit : "") + "\n";
}

// Step 3: the description and column line of the block table.
void Write_Block_Table_Header(Export_Work* w, const Columns& k, bool elevation)
{
    // T below 2 selects the plain headings without series numbers. Otherwise the headings are
    // grouped by quantity, first the resistivities of all series, then the conductivities, then
    // IP, which is the order Write_Block_Rows prints them in.
    const int64_t T = w->series;
    std::string line;
    if (!k.ip) {
        Export_Print(w, "/The resistivity and conductivity of each block is given below.\n");
        if (T < 2)
            line = elevation ? "/       X            Y       Elevation    Resistivity     Conductivity      Sensitivity"
                             : "/       X            Y        Depth       Resistivity     Conductivity      Sensitivity";
        else
            line = std::string(elevation ? "/       X            Y       Elevation  " : "/       X            Y        Depth     ") +
                   Series_Headings("Resistivity", T) + " " + Series_Headings("Conductivity", T) + "      Sensitivity";
    } else {
        Export_Print(w, "/the resistivity, conductivity and IP value of each block is given below.\n");
        // The line goes through "%s" because it contains the caller's unit text: a percent sign
        // there would otherwise be read as a conversion.
        Export_Print(w, "%s", IP_Kind_Line(w).c_str());
        if (T < 2) {
            line = elevation
                       ? "/       X            Y        Elevation   Resistivity     Conductivity            I.P.       Sensitivity"
                       : "/       X            Y          Depth     Resistivity     Conductivity            I.P.       Sensitivity";
        } else {
            line = std::string(elevation ? "/       X            Y       Elevation  " : "/       X            Y        Depth     ") +
                   Series_Headings("Resistivity", T) + Series_Headings("Conductivity", T);
            char text[64];
            for (int64_t n = 1; n <= T; ++n) {
                std::snprintf(text, sizeof text, n <= 9 ? "   IP %1d          " : "   IP %2d         ", static_cast<int>(n));
                line += text;
            }
            line += "  Sensitivity";
        }
    }
    if (k.sens_volume)
        line += "  Sensitivity/vol";
    if (k.resolution) {
        line += "    Resolution  ";
        if (k.res_volume)
            line += "Resolution/vol  Reso/vol_Ratio";
        if (k.psf)
            line += " Point-Spread-Function";
        if (k.spread)
            line += "       Spread value";
        // The index headings stand after the optional point-spread and spread ones, as the rows
        // print resolution_times_cells last, not beside the resolution itself.
        line += "   Reso._index  Reso/vol_Ratio_index";
    }
    Export_Print(w, "%s\n", line.c_str());
}

// Step 4: one row per cell. x and y are the centres of the given corners
// (local or global), z the centre of the engine's corners times the depth sign.
void Write_Block_Rows(Export_Work* w, const Columns& k, const double* corner_x, const double* corner_y,
                      double x_origin, double y_origin, double sign)
{
    // The corner arrays and origins are parameters so that one routine serves both the local and
    // the global table. Both sets must hold 8 corners per cell in the engine's cell order, because
    // values, sensitivity and centre_z are looked up with the same cell number.
    const Model_Export_Call* c = w->call;
    const Results_Display_Data* r = w->results;
    const double unit = c->unit_spacing;
    for (int64_t cell = 0; cell < w->cells; ++cell) {
        double sx = 0, sy = 0;
        for (int q = 0; q < 8; ++q) {
            sx += corner_x[8 * cell + q];
            sy += corner_y[8 * cell + q];
        }
        // The factor 0.125 turns the sum of 8 corners into their mean. With four corners at x = 2
        // and four at 3 the sum is 20 and the mean 2.5; a unit spacing of 5 and an origin of 100
        // give 112.5. centre_z is in metres already and must not be scaled again.
        Export_Print(w, "%12.4f %12.4f %12.4f ", sx * 0.125 * unit + x_origin, sy * 0.125 * unit + y_origin,
                     w->centre_z[cell] * sign);
        // Values are stored series after series. With 1000 cells, cell 5 of the second series (n =
        // 1) is values[1005].
        for (int64_t n = 0; n < w->series; ++n)
            Export_Print(w, "  %12.4f ", static_cast<double>(w->values[n * w->cells + cell]));
        // Conductivity is not stored but taken as the reciprocal of the resistivity, so the values
        // must be positive; a zero would print as infinity.
        for (int64_t n = 0; n < w->series; ++n)
            Print_Small(w, 1.0 / w->values[n * w->cells + cell], true);
        if (k.ip)
            for (int64_t n = 0; n < w->series; ++n) {
                const double v = w->ip_values[n * w->cells + cell];
                // Values above 1 take three decimals, the rest, negative ones included, take four.
                // The width stays 14 either way.
                Export_Print(w, v > 1 ? "  %14.3f" : "  %14.4f", v);
            }
        Export_Print(w, "     %14.4e", static_cast<double>(Sensitivity(w, cell)));
        if (k.sens_volume)
            Export_Print(w, " %14.4e", static_cast<double>(r->cell_sensitivity_per_volume[cell]));
        if (k.resolution) {
            Export_Print(w, " %14.4e", static_cast<double>(r->cell_resolution[cell]));
            if (k.res_volume)
                Export_Print(w, " %14.4e %14.4e", static_cast<double>(r->cell_resolution_per_volume[cell]),
                             static_cast<double>(r->scaled_resolution_per_volume[cell]));
            if (k.psf) {
                Export_Print(w, "  %14.4e", static_cast<double>(w->psf_metres[cell]));
                if (k.spread)
                    Export_Print(w, "   %14.4e", static_cast<double>(r->cell_spread[cell]));
            }
            // These index columns come after the optional point-spread and spread values to stay
            // under their headings.
            Export_Print(w, " %14.4e", static_cast<double>(r->resolution_times_cells[cell]));
            if (k.res_volume)
                Export_Print(w, " %14.4e", static_cast<double>(r->resolution_per_volume_times_cells[cell]));
        }
        Export_Print(w, "\n");
    }
}

// Step 5: the change of every series against the first.
void Write_Change_Table(Export_Work* w, bool elevation, double sign)
{
    const int64_t T = w->series;
    // Time-lapse IP files used to get the rows without their title; the same
    // title and column line are written whatever the IP type.
    Export_Print(w, "/The percentage resistivity change of each block is given below.\n");
    // The cell centres come first, then one column for each series from the second on; the first
    // is the reference and has no column of its own.
    std::string line = elevation ? "/       X            Y       Elevation     " : "/       X            Y        Depth        ";
    char text[64];
    for (int64_t n = 2; n <= T; ++n) {
        std::snprintf(text, sizeof text, n <= 9 ? "%% Res. Change %1d  " : "%% Res. Change %2d ", static_cast<int>(n));
        line += text;
    }
    // After snprintf the headings contain real percent signs, so the line has to be an argument of
    // "%s" and not the format itself.
    Export_Print(w, "%s\n", line.c_str());
    // Without settings the plain percentage is used. For a change from 100 to 110 it gives 10.000
    // and the logarithmic form 9.531; for a fall from 100 to 50 they give -50.000 and -69.315. The
    // logarithmic form is symmetric: a rise and the fall back have the same size.
    const bool logarithmic = w->call->settings && w->call->settings->timelapse_change_type == 1;
    for (int64_t cell = 0; cell < w->cells; ++cell) {
        Export_Print(w, "%12.3f %12.3f %12.3f ", w->centre_x[cell], w->centre_y[cell], w->centre_z[cell] * sign);
        // The reference is the first series for all columns, not the series just before. It is a
        // divisor or the argument of a logarithm below, so it must be positive.
        const double r1 = w->values[cell];
        for (int64_t n = 1; n < T; ++n) {
            const double rn = w->values[n * w->cells + cell];
            const double change = logarithmic ? (std::log(rn) - std::log(r1)) * 100.0 : (rn - r1) * 100.0 / r1;
            Export_Print(w, "  %14.3f ", change);
        }
        Export_Print(w, "\n");
    }
}

// Step 6: values at the survey grid points of every layer, the cells
// around each point combined (geometric mean of resistivities, arithmetic
// mean of the rest).
void Write_Grid_Points(Export_Work* w, const Columns& k, bool elevation, double sign)
{
    const Model_Export_Call* c = w->call;
    const Results_Display_Data* r = w->results;
    const int64_t T = w->series;
    const double unit = c->unit_spacing;
    Export_Print(w, "\n\n/This section gives the interpolated resistivities and IP for the blocks.\n");
    Export_Print(w, "/The x, y and z coordinates of the survey grid points, and the interpolated\n");
    std::string line;
    // IP values are printed only for a single series, so this branch takes both the case without
    // IP and the time-lapse case, and the other one the single series with IP.
    if (!k.ip || T >= 2) {
        if (!k.ip)
            Export_Print(w, "/resistivity and conductivity below each grid point is given below.\n");
        else {
            // Time-lapse IP rows carry the resistivity and conductivity of
            // every series and no IP: the headings say so.
            Export_Print(w, "/the resistivity, conductivity and IP value of each block is given below.\n");
            Export_Print(w, "%s", IP_Kind_Line(w).c_str());
        }
        if (T < 2)
            line = elevation ? "/       X            Y       Elevation  Resistivity  Conductivity   Sensitivity"
                             : "/       X            Y           Depth  Resistivity  Conductivity   Sensitivity";
        else
            line = std::string(elevation ? "/       X            Y       Elevation  " : "/       X            Y           Depth  ") +
                   Series_Headings("Resistivity", T) + Series_Headings("Conductivity", T) + " Sensitivity";
    } else {
        Export_Print(w, "/the resistivity, conductivity and IP value of each block is given below.\n");
        Export_Print(w, "%s", IP_Kind_Line(w).c_str());
        line = elevation ? "/       X            Y        Elevation  Resistivity  Conductivity       I.P.    Sensitivity"
                         : "/       X            Y            Depth  Resistivity  Conductivity       I.P.    Sensitivity";
    }
    if (k.sens_volume)
        line += "  Sensitivity/vol";
    if (k.resolution) {
        line += " Resolution    ";
        if (k.res_volume)
            line += "Resolution/vol  Reso/vol_Ratio";
        if (k.psf)
            line += " Point-Spread-Function";
    }
    Export_Print(w, "%s\n", line.c_str());

    // Index of the layer's first cell. Cells are numbered along x first, then by row along y, then
    // by layer. With layers of 10 x 4 cells, the second layer starts at 40 and its cell i = 3, j =
    // 2 is 40 + 2 * 10 + 3 = 63.
    int64_t base = 0;
    for (int layer = 0; layer < c->layers; ++layer) {
        const int64_t nx = c->layer_nx[layer], ny = c->layer_ny[layer];
        auto cell_at = [&](int64_t i, int64_t j) { return base + j * nx + i; };
        // One point: the middle of the vertical edge m (0-based corner) of
        // cell p, and the cells combined there.
        auto point = [&](int64_t p, int m, const int64_t* cells, int count) {
            // Corners m and m + 4 are the two ends of one vertical edge, so m must lie in 0 to 3.
            // The position comes from cell p alone; the cells in the list contribute their values
            // only.
            const double x = 0.5 * (w->corner_x[8 * p + m] + w->corner_x[8 * p + m + 4]);
            const double y = 0.5 * (w->corner_y[8 * p + m] + w->corner_y[8 * p + m + 4]);
            const double z = 0.5 * (w->corner_z[8 * p + m] + w->corner_z[8 * p + m + 4]);
            // The corners are in units and relative to the origin; here they become metres. The
            // depth sign applies to z only, and is 1 when z is an elevation.
            const double xm = x * unit + c->x_origin, ym = y * unit + c->y_origin, zm = z * unit * sign;
            // The offset selects a series in arrays stored series after series; arrays with a
            // single value per cell are read with offset 0.
            auto mean = [&](const float* v, int64_t offset) {
                double s = 0;
                for (int q = 0; q < count; ++q)
                    s += v[offset + cells[q]];
                return s / count;
            };
            // Neighbours of 10 and 1000 give 100, where an arithmetic mean would give 505. The
            // reciprocal of this mean is also the geometric mean of the conductivities, so both
            // columns agree. The product of at most four floats stays within the range of a
            // double. A single cell skips the root and keeps its exact value.
            auto geometric = [&](int64_t offset) {
                double product = 1;
                for (int q = 0; q < count; ++q)
                    product *= w->values[offset + cells[q]];
                return count == 1 ? product : std::pow(product, 1.0 / count);
            };
            if (T < 2) {
                const double rho = geometric(0);
                Export_Print(w, "%12.4f %12.4f %12.4f %12.4f", xm, ym, zm, rho);
                Print_Small(w, 1.0 / rho, false);
                if (k.ip) {
                    const double v = mean(w->ip_values, 0);
                    Export_Print(w, v > 1 ? "%14.3f" : "%14.4f", v);
                }
            } else {
                Export_Print(w, "%12.3f %12.3f %12.3f", xm, ym, zm);
                for (int64_t n = 0; n < T; ++n)
                    Export_Print(w, " %14.3f", geometric(n * w->cells));
                for (int64_t n = 0; n < T; ++n)
                    Print_Small(w, 1.0 / geometric(n * w->cells), true);
            }
            // Summed through Sensitivity() and not with mean(), because the sensitivity array may
            // be null.
            double sens = 0;
            for (int q = 0; q < count; ++q)
                sens += Sensitivity(w, cells[q]);
            Export_Print(w, "  %12.4e", sens / count);
            if (k.sens_volume)
                Export_Print(w, "  %12.4e", mean(r->cell_sensitivity_per_volume, 0));
            if (k.resolution) {
                Export_Print(w, " %14.4e", mean(r->cell_resolution, 0));
                if (k.res_volume)
                    Export_Print(w, " %14.4e %14.4e", mean(r->cell_resolution_per_volume, 0),
                                 mean(r->scaled_resolution_per_volume, 0));
                if (k.psf)
                    Export_Print(w, " %14.4e", mean(w->psf_metres, 0));
            }
            Export_Print(w, "\n");
        };
        // At most four cells of a layer meet at a grid point. A layer gives (nx + 1)(ny + 1)
        // points: nx + 1 on its front edge, then nx + 1 on the back edge of each row. For 3 x 2
        // cells that is 4 + 2 * 4 = 12.
        int64_t around[4];
        // The front edge.
        for (int64_t i = 0; i < nx; ++i) {
            int count = 0;
            // The first point has no left neighbour; the others on the front edge combine two
            // cells.
            if (i > 0)
                around[count++] = cell_at(i - 1, 0);
            around[count++] = cell_at(i, 0);
            point(cell_at(i, 0), 0, around, count);
        }
        // The loop places a point at the left side of each cell, so the right end of the edge
        // needs one more, taken from corner 3 of the last cell.
        around[0] = cell_at(nx - 1, 0);
        point(cell_at(nx - 1, 0), 3, around, 1);
        // Then the back edge of every row.
        for (int64_t j = 0; j < ny; ++j) {
            // The last row has no row behind it. Without this test, j + 1 would run into the cells
            // of the next layer, or past the end of the arrays in the deepest one.
            const bool last = j == ny - 1;
            for (int64_t i = 0; i < nx; ++i) {
                int count = 0;
                if (i > 0)
                    around[count++] = cell_at(i - 1, j);
                around[count++] = cell_at(i, j);
                if (!last) {
                    if (i > 0)
                        around[count++] = cell_at(i - 1, j + 1);
                    around[count++] = cell_at(i, j + 1);
                }
                // Corner 1 is the left end of the cell's back edge. Points inside the layer
                // combine four cells, those on a side two, and the ends of the last row one.
                point(cell_at(i, j), 1, around, count);
            }
            int count = 0;
            around[count++] = cell_at(nx - 1, j);
            if (!last)
                around[count++] = cell_at(nx - 1, j + 1);
            // Corner 2 of the last cell closes the row on its right, with one or two cells around
            // it.
            point(cell_at(nx - 1, j), 2, around, count);
        }
        // Advanced only after all points of the layer, since cell_at captures base by reference.
        base += nx * ny;
    }
}

// Step 7 (and the corner section of step 9): every corner of every cell.
// Local corners take three decimals, global corners four.
void Write_Cell_Corners(Export_Work* w, const Columns& k, const double* corner_x, const double* corner_y,
                        double x_origin, double y_origin, bool four_decimals)
{
    // x and y come from the corner set passed in, but z from the engine's corners in both uses, as
    // the local and global models differ only horizontally. The corner numbers in the heading are
    // the array positions 0 to 7 plus 1.
    const Model_Export_Call* c = w->call;
    const Results_Display_Data* r = w->results;
    const int64_t T = w->series;
    const double unit = c->unit_spacing;
    Export_Print(w, "/\n/\n/This section gives the x,y,z coordinates of each corner of the model cells.\n");
    const char* corners_line =
        "/Cell         Coordinates of Corner 1                 Coordinates of Corner 2                 Coordinates of "
        "Corner 3                 Coordinates of Corner 4                 Coordinates of Corner 5                 "
        "Coordinates of Corner 6                 Coordinates of Corner 7                 Coordinates of Corner 8";
    std::string line = corners_line;
    if (T < 2) {
        line += "           Resistivity";
        if (k.ip)
            line += "             IP";
    } else {
        line += "        ";
        char text[64];
        for (int64_t n = 1; n <= T; ++n) {
            std::snprintf(text, sizeof text, "Resistivity %2d ", static_cast<int>(n));
            line += text;
        }
        if (k.ip)
            for (int64_t n = 1; n <= T; ++n) {
                std::snprintf(text, sizeof text, "  IP  %2d       ", static_cast<int>(n));
                line += text;
            }
    }
    line += "  Sensitivity";
    if (k.sens_volume)
        line += "  Sensitivity/vol";
    if (k.resolution) {
        line += " Resolution  ";
        if (k.res_volume)
            line += "Resolution/vol  Reso/vol_Ratio";
        if (k.psf)
            line += " Point-Spread-Function";
        line += "   Reso._index  Reso/vol_Ratio_index";
    }
    Export_Print(w, "%s\n", line.c_str());
    const char* corner_format = four_decimals ? "%12.4f %12.4f %12.4f  " : "%12.3f %12.3f %12.3f  ";
    const char* value_format = four_decimals ? " %12.4f " : " %12.3f ";
    for (int64_t cell = 0; cell < w->cells; ++cell) {
        // Cells are numbered from 1 here; the number is the array index plus 1.
        Export_Print(w, "%5d ", static_cast<int>(cell + 1));
        for (int q = 0; q < 8; ++q)
            Export_Print(w, corner_format, corner_x[8 * cell + q] * unit + x_origin,
                         corner_y[8 * cell + q] * unit + y_origin, w->corner_z[8 * cell + q] * unit);
        for (int64_t n = 0; n < T; ++n)
            Export_Print(w, value_format, static_cast<double>(w->values[n * w->cells + cell]));
        if (k.ip)
            for (int64_t n = 0; n < T; ++n) {
                const double v = w->ip_values[n * w->cells + cell];
                Export_Print(w, v > 1 ? "%14.3f" : "%14.4f", v);
            }
        Export_Print(w, " %12.4e", static_cast<double>(Sensitivity(w, cell)));
        if (k.sens_volume)
            Export_Print(w, " %12.4e", static_cast<double>(r->cell_sensitivity_per_volume[cell]));
        if (k.resolution) {
            Export_Print(w, " %14.4e", static_cast<double>(r->cell_resolution[cell]));
            if (k.res_volume)
                Export_Print(w, " %14.4e %14.4e", static_cast<double>(r->cell_resolution_per_volume[cell]),
                             static_cast<double>(r->scaled_resolution_per_volume[cell]));
        }
        // psf implies resolution, so this test needs no outer one. It stands between the two
        // resolution blocks to keep the point-spread value ahead of the index columns, as in the
        // heading.
        if (k.psf)
            Export_Print(w, " %14.4e", static_cast<double>(w->psf_metres[cell]));
        if (k.resolution) {
            Export_Print(w, " %14.4e", static_cast<double>(r->resolution_times_cells[cell]));
            if (k.res_volume)
                Export_Print(w, " %14.4e", static_cast<double>(r->resolution_per_volume_times_cells[cell]));
        }
        Export_Print(w, "\n");
    }
}

// The caller must have checked that settings and both VOI arrays are present; they are read here
// without a test, one value per cell in the engine's cell order.
void Write_VOI_Table(Export_Work* w, bool elevation, double sign)
{
    const Export_Settings_Record* e = w->call->settings;
    Export_Print(w, "/\n/\n/The VOI value of each block is given below.\n");
    Export_Print(w, elevation ? "/       X            Y       Elevation   VOI original VOI normalized\n"
                              : "/       X            Y           Depth   VOI original VOI normalized\n");
    for (int64_t cell = 0; cell < w->cells; ++cell) {
        Export_Print(w, "%12.4f %12.4f %12.4f ", w->centre_x[cell], w->centre_y[cell], w->centre_z[cell] * sign);
        Print_Small(w, e->voi_value_a[cell], false);
        Print_Small(w, e->voi_value_b[cell], false);
        Export_Print(w, "\n");
    }
}

}  // namespace

// The work record must be filled and its file open. Sections are written in a fixed order without
// checking each write: Export_Print remembers a failure, and the result of the close at the end
// decides between 1 and 0.
int Write_XYZ_Model(Export_Work* w)
{
    const Model_Export_Call* c = w->call;
    // The survey may be null; the sections in global coordinates and the measured data are then
    // left out.
    const Survey_Data* s = c->survey;
    const Columns k = Columns_Of(w);
    const bool elevation = w->topography_mode != 0;

    // Step 1: the depth sign (never asked in a batch run).
    double sign = 1.0;
    // Elevations grow upwards already, so the question arises only for depths. A batch run must
    // not stop for an answer and keeps positive depths.
    if (!elevation && !w->quiet) {
        const char* question =
            "Type of XYZ format.\nSome xyz formats require the depth values to\n"
            "decrease downwards. In this case, the depths\n"
            "or electrode spacings are must be stored as\nnegative values.\nDo you want to use negative values for "
            "depths?\nPlease click Yes or No.";
        // Any answer other than Yes leaves depths positive.
        if (Message_Box(question, "Negative depths", BOX_YES_NO | BOX_ICON_QUESTION) == ANSWER_YES)
            sign = -1.0;
    }

    // Steps 2 to 4.
    Export_Print(w, "/Name of survey line is %s\n", c->title ? c->title : "");
    Export_Print(w, "/Number of blocks is %d\n", static_cast<int>(w->cells));
    Export_Print(w, "/Results for iteration %d\n", c->iteration);
    // This sentence is completed by the first line that Write_Block_Table_Header prints, so the
    // two calls must stay together.
    Export_Print(w, "/The x, y and z coordinates the centres of the model blocks, and\n");
    Write_Block_Table_Header(w, k, elevation);
    Write_Block_Rows(w, k, w->corner_x, w->corner_y, c->x_origin, c->y_origin, sign);
    if (w->series >= 2)
        Write_Change_Table(w, elevation, sign);
    Write_Grid_Points(w, k, elevation, sign);
    Write_Cell_Corners(w, k, w->corner_x, w->corner_y, c->x_origin, c->y_origin, false);
    const Export_Settings_Record* e = c->settings;
    // The table needs both the computed mark and the two arrays, which Write_VOI_Table relies on.
    if (e && e->voi_computed == 1 && e->voi_value_a && e->voi_value_b)
        Write_VOI_Table(w, elevation, sign);
    const Results_Display_Data* r = w->results;
    // The block and corner tables are repeated with the global corner set, scaled by the same unit
    // spacing and shifted by global_x_min and global_y_min in place of the survey origin. Both
    // global arrays must exist.
    if (s && s->global_coords > 0 && r && r->corner_x_global && r->corner_y_global) {
        Export_Print(w, "\n/This section gives the model in global coordinates\n");
        Write_Block_Table_Header(w, k, elevation);
        Write_Block_Rows(w, k, r->corner_x_global, r->corner_y_global, r->global_x_min, r->global_y_min, sign);
        Write_Cell_Corners(w, k, r->corner_x_global, r->corner_y_global, r->global_x_min, r->global_y_min, true);
    }
    // The listing writes to the FILE directly and so bypasses the failure record of Export_Print.
    // Its errors are therefore fetched with ferror, which has to happen while the file is still
    // open. After an earlier failure the listing is skipped.
    if (s && w->file && !w->write_failed) {
        Print_Output_Listing(s, w->file, w->calculated, k.ip ? w->calculated_ip : nullptr);
        if (std::ferror(w->file))
            w->write_failed = 1;
    }
    // A full disk may show only when buffered data is flushed, so success is not known before the
    // close. The saved message therefore comes after it.
    if (Close_Export_Output(w) != 0) {
        Report_Export_Write_Failure(w->path);
        Remove_Partial_Export(w->path);
        return 0;
    }
    if (!w->quiet)
        Report_Export_Saved(w->path, "XYZ output file");
    return 1;
}
