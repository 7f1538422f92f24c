// Survey data files of general four-electrode arrays on a nonuniform grid
// with point electrodes, written as text for the grid-tool tests.
#pragma once

#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using Grid_Datum = std::array<double, 8>;   // C1 x, y, C2 x, y, P1 x, y, P2 x, y

// Builds the whole file in memory and returns it, so the caller picks the path and writes it. The
// counts come from the vector sizes and so agree with the lists that follow them.
inline std::string General_Array_File(const char* title, const std::vector<double>& x_lines,
                                      const std::vector<double>& y_lines,
                                      const std::vector<std::array<double, 2>>& points,
                                      const std::vector<Grid_Datum>& data)
{
    std::ostringstream f;
    char line[256];
    f << title << "\n" << x_lines.size() << "," << y_lines.size() << "\nNonuniform grid\nX-location of grid lines\n";
    // Values are parted by spaces and the last one ends the line. The stream's default of six
    // significant digits applies here: 7.25 stays 7.25, but 1234.567 would become 1234.57.
    for (size_t i = 0; i < x_lines.size(); ++i)
        f << x_lines[i] << (i + 1 < x_lines.size() ? " " : "\n");
    f << "Y-location of grid lines\n";
    for (size_t j = 0; j < y_lines.size(); ++j)
        f << y_lines[j] << (j + 1 < y_lines.size() ? " " : "\n");
    f << "Type of geometric factor (0=horizontal distance, 1=linear distance, 2=user defined)\n0\n11\n0\n"
         "Type of data (0=Apparent Resistivity,1=Resistance)\n0\n";
    // Without points the whole block is left out, headings included, rather than written with a
    // count of 0.
    if (!points.empty()) {
        f << "Point Electrodes outside grid present\nNumber of point electrodes\n" << points.size()
          << "\nCompressed format used for point electrodes coordinates\n";
        for (size_t k = 0; k < points.size(); ++k) {
            // Points are numbered from 1.
            std::snprintf(line, sizeof line, "%zu, %.6f, %.6f, 0.0\n", k + 1, points[k][0], points[k][1]);
            f << line;
        }
    }
    f << "Number of data points\n" << data.size() << "\n";
    for (const Grid_Datum& d : data) {
        // Same six decimals as the point electrodes, so an electrode in both lists gets identical
        // digits: 0.3 + cos 30° is 1.166025 in each. Every datum has the value 100.0; only
        // positions tell data apart.
        std::snprintf(line, sizeof line, "4 %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f 100.0\n", d[0], d[1], d[2], d[3],
                      d[4], d[5], d[6], d[7]);
        f << line;
    }
    f << "0\n0\n0\n0\n0\n";
    return f.str();
}
