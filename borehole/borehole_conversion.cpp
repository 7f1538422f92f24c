#include "borehole/borehole_conversion.h"

#include <cstdint>

#include "shell/survey_data.h"

void Convert_Borehole_To_Subsurface_Points(Survey_Data* s, Window_Handle)
{
    if (s->num_boreholes <= 0 || s->convert_borehole == 0)
        return;
    const int64_t total = static_cast<int64_t>(s->num_point_elecs) + s->issbor;
    if (s->capacity.point_electrodes > 0 && total > s->capacity.point_electrodes)
        return;
    // Borehole depths are model units from here on (the survey grid check has
    // run); the top elevations are still in metres.
    const bool elevations = s->grid_type == 2 && s->bore_depth_type == 1;
    int64_t k = 0;
    int buried = 0;
    for (int b = 0; b < s->num_boreholes; ++b) {
        for (int e = 0; e < s->bore_nelec[b]; ++e, ++k) {
            Point_Electrode_Record* p = &s->point_elec[s->num_point_elecs++];
            *p = Point_Electrode_Record();
            p->x = s->bore_x[k];
            p->y = s->bore_y[k];
            p->z = s->bore_depth_file[b] / s->spxx;
            p->depth = elevations ? s->bore_depth[k] : s->bore_z[k];
            buried += p->depth > 0;
        }
    }
    s->sub_point_elecs += buried;
    s->subsurface_point_elecs = 1;
    s->borehole_format_converted_to_subsurface_point = 1;
    s->num_boreholes = 0;
    s->issbor = 0;
    const int32_t G = s->ngridx * s->ngridy;
    s->first_bore_elec = G;
    s->first_long_elec = G;
    s->first_point_elec = G + s->num_long;
    s->nelec = s->first_point_elec + s->num_point_elecs;
    s->num_elec_positions = s->nelec;
}
