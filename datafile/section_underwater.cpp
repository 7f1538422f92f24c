// The underwater and floating-electrode section.
//
// Underwater survey: the electrodes lie on the ground under water; the ground
// is the survey's topography and the section gives the water resistivity,
// the rectangle of the water layer, the water-surface elevation and which
// geometric factor the data were computed with. Floating electrodes: the
// electrodes float on the water and the section lists the water-bottom
// elevation under every grid node; the bottom becomes a sharp boundary with
// the water resistivity fixed above it.
//
// Layout: a label line with "FL" as first two or second and third characters
// ("Fl", "fl" too) for floating electrodes, else with U as first or second
// character for an underwater survey; "Resistivity of water layer" and the
// value; "Rectangular limits of water layer" and x1, y1, x2, y2; "Elevation
// of water surface" and the elevation; then for an underwater survey "Type of
// geometric factor (1=surface,0=exact)" and the flag, for floating electrodes
// one line, the water-layer damping weight, one line and ngridx x ngridy
// triples x, y, bottom elevation in row order. Values in metres.
#include <cmath>
#include <cstdint>

#include "datafile/read_checks.h"
#include "datafile/read_report.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"

namespace {

bool Is_Fl(const char* t)
{
    return (t[0] == 'F' && (t[1] == 'L' || t[1] == 'l')) || (t[0] == 'f' && t[1] == 'l');
}

int Refuse(Survey_Data* s)
{
    s->num_data = 0;
    return 0;
}

}  // namespace

int Read_Underwater_Survey(Survey_Data* s, Section_Reader* rd)
{
    s->message_text[0] = s->message_text[1] = s->message_text[2] = s->message_text[3] = 0;
    Peek_Line(rd);
    const char* t = rd->label;
    const bool floating = Is_Fl(t) || (t[0] && Is_Fl(t + 1));
    const bool under = !floating && (Letter_Among(t, 0, 0, 'U') || Letter_Among(t, 1, 1, 'U'));
    if (!floating && !under)
        return 1;

    if (s->data_type != 0) {
        Tell_Finding(rd, 0, "Data Error",
                     "Sorry, the option to use measurements in resistance with\nan underwater survey is not yet "
                     "available in this version.\nPlease contact the supplier of the program for the latest "
                     "developments.",
                     "the option to use measurements in", "resistance with an underwater survey",
                     "is not yet available in this version.");
        return Refuse(s);
    }
    if (s->topo_type == 0 && under) {
        Tell_Finding(rd, 0, "Data Error",
                     "Sorry, you must have topographical data\nfor an underwater survey in this version.\nPlease "
                     "contact the supplier of the program\nfor the latest developments.",
                     "Sorry, you must have topographical", "data for an underwater survey in", "this version.");
        return Refuse(s);
    }
    if (s->topo_type == 0 && floating && s->grid_type == 2) {
        Tell_Box_Always(rd, 0, "Data Error",
                        "Sorry, you cannot use the trapezoidal grid format for\na floating electrodes survey.\nUse "
                        "the format with arbitrary electrodes positions instead.");
        return Refuse(s);
    }
    if (s->topo_type != 0 && floating) {
        Tell_Box_Always(rd, 0, "Data Error",
                        "Sorry, for a floating electrodes survey the water bottom topographical\ndata must be given "
                        "after the water parameters setcion.");
        return Refuse(s);
    }

    const double sc = s->spxx;
    Take_Line(rd);
    Take_Line(rd);  // "Resistivity of water layer"
    s->water_res = static_cast<float>(Next_Float(rd));
    Take_Line(rd);  // "Rectangular limits of water layer"
    const float x1 = static_cast<float>(Next_Float(rd)), y1 = static_cast<float>(Next_Float(rd));
    const float x2 = static_cast<float>(Next_Float(rd)), y2 = static_cast<float>(Next_Float(rd));
    s->water_x1 = static_cast<float>((x1 - s->xmin) / sc);
    s->water_y1 = static_cast<float>((y1 - s->ymin) / sc);
    s->water_x2 = static_cast<float>((x2 - s->xmin) / sc);
    s->water_y2 = static_cast<float>((y2 - s->ymin) / sc);
    Take_Line(rd);  // "Elevation of water surface"
    const double elevation = Next_Float(rd);
    if (!Valid_Number(s, rd, s->water_res, "resistivity of the water layer", -1) ||
        !Valid_Number(s, rd, elevation, "elevation of the water surface", -1))
        return Refuse(s);
    s->zwater = static_cast<float>(elevation / sc);
    Report_Line(rd, "Water layer with resistivity %.2f and elevation %.1f present.", s->water_res, elevation);

    float damping = 5.0f;
    if (under) {
        Take_Line(rd);  // "Type of geometric factor (1=surface,0=exact)"
        if (Next_Int(rd) != 0) {
            s->underwater = 1;
            Report_Line(rd, "Surface geometric factor used.");
        } else {
            s->underwater = 2;
            // Values converted from resistances already have the exact factor.
            if (s->input_data_type == 1)
                s->underwater = 1;
            Report_Line(rd, "Exact geometric factor used.");
        }
        s->zwater -= s->zaverage;
    } else {
        s->underwater = 3;
        Take_Line(rd);
        damping = static_cast<float>(Next_Float(rd));
        damping = damping >= 1.0f ? (damping <= 100.0f ? damping : 100.0f) : 1.0f;  // no number: 1
        if (rd->model)
            rd->model->water_damping_weight = damping;
        Take_Line(rd);
        Report_Line(rd, "Floating electrodes survey. Water layer damping weight %.2f", damping);
    }

    const int64_t G = static_cast<int64_t>(s->ngridx) * s->ngridy;
    s->water_mesh = 0;
    s->water_depth = 0;
    s->water_depth_min = 100000.0f;
    s->water_bottom = s->topo_grid[0];
    for (int64_t i = 0; i < G; ++i) {
        if (floating) {
            const double x = Next_Float(rd), y = Next_Float(rd), z = Next_Float(rd);
            if (!Valid_Number(s, rd, z, "elevation of the water bottom", -1))
                return Refuse(s);
            s->float_bottom_z[i] = static_cast<float>(z / sc);
            const float thick = s->zwater - s->float_bottom_z[i];
            if (std::fabs(thick) > s->water_depth)
                s->water_depth = std::fabs(thick);
            if (std::fabs(thick) < s->water_depth_min && std::fabs(thick) > 0)
                s->water_depth_min = std::fabs(thick);
            // A bottom above the water, or one that is no number.
            if (!(thick >= 0)) {
                char text[512];
                Tell_Box_Always(rd, 0, "Data Error",
                                Format_Text(text, sizeof text,
                                            "The elevation of the water bottom at x-y coordinate\nof %.2f,%.2f is "
                                            "%.2f is above the water elevation\nof %.2f. Check your data format.\n"
                                            "Note the elevation and not the water thickness\nis used in this daat "
                                            "format",
                                            x, y, z, s->zwater * sc));
                return Refuse(s);
            }
            s->float_bottom_x[i] = static_cast<float>((x - s->xmin) / sc);
            s->float_bottom_y[i] = static_cast<float>((y - s->ymin) / sc);
        } else {
            const float h = s->topo_grid[i];
            if (s->zwater <= h) {
                s->water_mesh = 1;
                s->water_depth_min = 0;
                if (h > s->water_bottom)
                    s->water_bottom = h;
            } else {
                const float thick = s->zwater - h;
                if (thick > s->water_depth)
                    s->water_depth = thick;
                if (thick < s->water_depth_min)
                    s->water_depth_min = thick;
            }
        }
    }

    if (under) {
        if (s->water_mesh == 1) {
            Report_Line(rd, "Some electrodes are above the water layer.");
            s->water_bottom += 0.1f;
        } else {
            s->water_bottom = 0;
            Report_Line(rd, "All electrodes underwater.");
        }
        if (s->water_depth <= 0) {
            Report_Line(rd, "All of the electrodes are above the water level!");
            s->underwater = 0;
        }
        return 1;
    }

    Report_Line(rd, "Minimum and maximum water thickness are %12.4e and %12.4e.", s->water_depth_min * sc,
                s->water_depth * sc);
    Report_Line(rd, "Converting water layer bottom to sharp boundary.");
    if (s->capacity.boundary_points > 0 && G > s->capacity.boundary_points + 10)
        return 1;  // the boundary arrays cannot hold a point under every node
    // The water above the bottom is held at the water resistivity: its cells
    // start there and are damped by the water-layer weight in every step.
    s->num_boundary_groups = 2;
    s->fix_above_boundary = 1;
    s->boundary_type[0] = 0;
    s->boundary_fix[0] = 1;
    s->boundary_weight[0] = damping;
    s->boundary_res[0] = s->water_res;
    s->boundary_points[0] = static_cast<int32_t>(G);
    s->boundary_points_total = static_cast<int32_t>(G);
    for (int iy = 0; iy < s->ngridy; ++iy)
        for (int ix = 0; ix < s->ngridx; ++ix) {
            const int64_t i = static_cast<int64_t>(iy) * s->ngridx + ix;
            s->boundary_x[i] = s->xgrid[ix];
            s->boundary_y[i] = s->ygrid[iy];
            s->boundary_z[i] = s->boundary_z_file[i] = s->zwater - s->float_bottom_z[i];
        }
    s->boundary_type[1] = 0;
    s->boundary_weight[1] = 1.0f;
    s->boundary_fix[1] = 0;
    return 1;
}
