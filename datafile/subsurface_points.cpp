#include "datafile/subsurface_points.h"

#include <cstdint>
#include <cstdio>

#include "platform/reporter.h"
#include "shell/survey_data.h"

void Convert_Borehole_To_Subsurface_Points(Survey_Data* s, Window_Handle)
{
    if (s->num_boreholes <= 0 || s->convert_borehole == 0)
        return;
    const int64_t total = static_cast<int64_t>(s->num_point_elecs) + s->issbor;
    if (s->capacity.point_electrodes > 0 && total > s->capacity.point_electrodes) {
        char text[400];
        snprintf(text, sizeof text,
                 "The %d borehole electrodes cannot be converted to subsurface point electrodes:\n"
                 "%lld point electrodes would exceed the limit of %lld.\n"
                 "The data set keeps its borehole format.",
                 s->issbor, static_cast<long long>(total), static_cast<long long>(s->capacity.point_electrodes));
        Error_Beep();
        Message_Box(text, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return;
    }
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

    // A normal grid keeps its lines as the lines of a non-uniform grid.
    if (s->grid_type == 0) {
        for (int i = 0; i < s->ngridx; ++i)
            s->xgrid[i] = i * s->spx;
        for (int j = 0; j < s->ngridy; ++j)
            s->ygrid[j] = j * s->spy;
        s->grid_type = 1;
    }
    // The electrode depths of the first borehole become the model depths
    // unless the file gave its own.
    if (s->num_user_depths < 3 && s->user_depths) {
        const int n = s->bore_nelec[0];
        for (int k = 0; k < n; ++k)
            s->user_depths[k] = static_cast<float>(elevations ? s->bore_depth[k] : s->bore_z[k]);
        s->num_user_depths = n;
    }
    s->array_type = 11;
    s->array_subtype = 0;
    for (int b = 0; b < s->num_boreholes; ++b)
        s->bore_nelec[b] = 0;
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
