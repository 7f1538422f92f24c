// The electrode sections of a survey data file: remote electrodes, tank
// walls, boreholes, long (vertical line) electrodes, point electrodes and the
// user-defined layer depths. Positions stay in metres here; every distance
// test of these sections is made in file units.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "datafile/datafile.h"
#include "datafile/read_report.h"
#include "dataset/dataset.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// The smaller of a System_Info limit and the capacity the record was given.
int64_t Effective_Limit(int64_t system_limit, int64_t capacity)
{
    // A capacity of zero or less means that no capacity was given, so the system limit stands.
    // With a system limit of 500, a capacity of 200 gives 200, while a capacity of 0 or 800 gives
    // 500.
    if (capacity > 0 && capacity < system_limit)
        return capacity;
    return system_limit;
}

// Clears the data count and hands back the 0 that the readers use for failure, so a caller can
// write the refusal as one return statement. After it the survey record claims no data, whatever
// sections were already filled.
int Fail_Read(Survey_Data* survey)
{
    survey->num_data = 0;
    return 0;
}

// Fills the borehole arrays from one section, hole after hole, and returns 1, or 0 when a count or
// a position is refused. The electrodes of all holes lie in one run of the arrays, so the place of
// a hole is found by adding up the bore_nelec values before it.
int Read_Boreholes(Survey_Data* survey, Section_Reader* rd)
{
    const System_Info_Record* si = rd->system;
    char text[512], l2[128], l3[128];
    // This limit is exclusive: a count equal to it is refused. With a limit of 50, at most 49
    // boreholes pass. The electrode limit below is inclusive.
    const int64_t hole_limit = Effective_Limit(si->Max_Boreholes, survey->capacity.boreholes);
    const int64_t elec_limit =
        Effective_Limit(si->Max_Borehole_Electrodes, survey->capacity.borehole_electrodes);
    const int trapezoidal = survey->grid_type == 2;

    Take_Line(rd);  // "Number of boreholes"
    survey->num_boreholes = Next_Int(rd);
    Report_Line(rd, "Number of boreholes is %d.", survey->num_boreholes);
    // The count must be checked before the loop, because b indexes bore_depth_file and bore_nelec
    // there without any further test.
    if (survey->num_boreholes < 1 || survey->num_boreholes >= hole_limit) {
        Tell_Finding(rd, 1, "Version Limit",
                     Format_Text(text, sizeof text,
                                 "Number of boreholes given as %d is wrong.\nIt must be more than 0 "
                                 "and less than %lld.",
                                 survey->num_boreholes, static_cast<long long>(hole_limit)),
                     "Wrong number of boreholes.",
                     Format_Text(l2, sizeof l2, "Number of boreholes is given as %d.", survey->num_boreholes),
                     Format_Text(l3, sizeof l3, "It must be between 1 and %lld.",
                                 static_cast<long long>(hole_limit - 1)));
        // A refused count is not left in the record, where later code could use it as a loop
        // bound.
        survey->num_boreholes = 0;
        return Fail_Read(survey);
    }
    // Only a trapezoidal grid carries the depth type line and a top value for each hole. Reading
    // them for another grid would swallow lines that belong to the first borehole.
    if (trapezoidal) {
        Take_Line(rd);  // "Type of borehole depths (0=wrt to top of borehole)"
        // Any value other than 1 falls back to 0, so later tests need to tell only two types
        // apart.
        survey->bore_depth_type = Next_Int(rd) == 1 ? 1 : 0;
        Report_Line(rd, survey->bore_depth_type == 1 ? "Elevations of borehole electrodes are given."
                                                     : "Depths are with respect to top of borehole.");
    } else {
        survey->bore_depth_type = 0;
    }

    // Running total of electrodes in the finished holes, which is also the array index where the
    // next hole starts. It is kept in 64 bits so that adding a very large count from the file
    // cannot wrap round and slip under the limit.
    int64_t total = 0;
    survey->bore_nelec_max = 0;
    survey->issbor = 0;
    for (int b = 0; b < survey->num_boreholes; ++b) {
        Take_Line(rd);  // "Borehole %d"
        // Stays 0 outside a trapezoidal grid, which makes bore_depth simply the negated z value
        // there.
        double top = 0;
        if (trapezoidal) {
            Take_Line(rd);
            top = Next_Float(rd);
            Take_Line(rd);
        }
        survey->bore_depth_file[b] = top;
        int n = Next_Int(rd);
        // The total as it would be with this hole included, worked out before anything is stored.
        // With a limit of 100 and 60 electrodes read, a hole of 40 gives 100 and passes, while 41
        // gives 101 and is refused.
        int64_t after = total + static_cast<int64_t>(n);
        if (n < 1 || after > elec_limit) {
            // A count below 1 would leave the borehole empty and the running
            // total wrong; one beyond the arrays would overrun them.
            if (rd->batch)
                Report_Line(rd,
                            "Too many borehole electrodes. Number after borehole %d is %lld. "
                            "Maximum number is %lld.",
                            b + 1, static_cast<long long>(after), static_cast<long long>(elec_limit));
            else
                Tell_Finding(rd, 0, "Version Limit",
                             n < 1 ? Format_Text(text, sizeof text,
                                                 "Borehole %d has %d electrodes.\nIt must have at "
                                                 "least 1 electrode.",
                                                 b + 1, n)
                                   : Format_Text(text, sizeof text,
                                                 "Too many borehole electrodes.\nNumber after "
                                                 "borehole %d is %lld.\nMaximum number is %lld.",
                                                 b + 1, static_cast<long long>(after),
                                                 static_cast<long long>(elec_limit)),
                             nullptr, nullptr, nullptr);
            return Fail_Read(survey);
        }
        survey->bore_nelec[b] = n;
        if (n > survey->bore_nelec_max)
            survey->bore_nelec_max = n;
        // With ten or more boreholes only the first and the last are reported, to keep the report
        // short.
        if (survey->num_boreholes < 10 || b == 0 || b == survey->num_boreholes - 1)
            Report_Line(rd, "Borehole %d has %d electrodes.", b + 1, n);
        for (int e = 0; e < n; ++e) {
            // Index in the shared arrays. For holes of 5 and 7 electrodes the first uses 0 to 4
            // and the second 5 to 11.
            int64_t k = total + e;
            survey->bore_x[k] = Next_Float(rd);
            survey->bore_y[k] = Next_Float(rd);
            survey->bore_z[k] = Next_Float(rd);
            // The same subtraction works in both directions: it turns a depth into an elevation
            // and an elevation into a depth. With a top of 50, a depth of 3 gives 47, and an
            // elevation of 47 gives 3.
            survey->bore_depth[k] = top - survey->bore_z[k];
            const double z = survey->bore_z[k];
            int bad = 0;
            const char* what = nullptr;
            if (e == 0) {
                // Written as a negated comparison so that a value that is not a number is refused
                // too. The same form is used in the order tests below.
                bad = !(z > 0);
                what = "Error in depth of electrodes in borehole %d.\nThe depth of the first "
                       "borehole electrode must be\ngreater than 0.0.";
            } else {
                // The element before k belongs to the same hole, since this branch is reached only
                // from the second electrode on. Depths must grow strictly from one electrode to
                // the next, whereas elevations must fall, so equal neighbours are refused in both
                // cases.
                const double before = survey->bore_z[k - 1];
                if (!trapezoidal)
                    bad = !(z > before);
                else if (survey->bore_depth_type == 1)
                    bad = !(z < before);
                what = "Error in depth of electrodes in borehole %d.\nThe borehole electrodes "
                       "must be given in\norder of increasing depths.";
            }
            if (bad) {
                if (rd->batch == 0)
                    Tell_Finding(rd, 0, "Data Error", Format_Text(text, sizeof text, what, b + 1),
                                 nullptr, nullptr, nullptr);
                survey->issbor = static_cast<int32_t>(after);
                return 0;
            }
        }
        total = after;
        // Brought up to date after each complete hole. Read_Electrode_Sections adds this total to
        // the grid electrodes to find where the long electrodes begin.
        survey->issbor = static_cast<int32_t>(total);
    }
    return 1;
}

// Reads the long electrodes, accepts only vertical ones with the bottom below the top, and gathers
// the ranges of their lengths and mutual distances. Returns 1, or 0 once something is refused.
int Read_Long_Electrodes(Survey_Data* survey, Section_Reader* rd)
{
    const System_Info_Record* si = rd->system;
    char text[512], l2[128], l3[128];
    const int64_t limit = Effective_Limit(si->Max_Long_Electrodes, survey->capacity.long_electrodes);

    // Cleared before anything can fail, because the pair loop only ever sets it.
    survey->long_close = 0;
    Take_Line(rd);  // "Long Electrodes Present"
    Take_Line(rd);  // "Number of long electrodes"
    survey->num_long = Next_Int(rd);
    // The limit itself is allowed here, which is why the message names limit + 1 as the bound to
    // stay under. The test also protects long_elec, which is indexed up to num_long - 1.
    if (survey->num_long < 1 || survey->num_long > limit) {
        Tell_Finding(rd, 1, "Version Limit",
                     Format_Text(text, sizeof text,
                                 "Number of long electrode given as %d is wrong.\nIt must be more "
                                 "than 0 and less than %lld.",
                                 survey->num_long, static_cast<long long>(limit + 1)),
                     "Wrong number of long electrodes.",
                     Format_Text(l2, sizeof l2, "Number given is %d.", survey->num_long),
                     Format_Text(l3, sizeof l3, "It must be between 1 and %lld.", static_cast<long long>(limit)));
        survey->num_long = 0;
        return Fail_Read(survey);
    }
    Report_Line(rd, "Number of long electrodes is %d.", survey->num_long);

    // The minimum starts high and the maximum at zero, so that the first electrode of ordinary
    // length replaces both.
    survey->long_length_min = 100000.0f;
    survey->long_length_max = 0.0f;
    for (int i = 0; i < survey->num_long; ++i) {
        Long_Electrode_Record* e = &survey->long_elec[i];
        Take_Line(rd);  // "Long Electrode %d"
        Take_Line(rd);  // "Top Location"
        e->top_x = Next_Float(rd);
        e->top_y = Next_Float(rd);
        e->top_z = Next_Float(rd);
        Take_Line(rd);  // "Bottom Location"
        e->bottom_x = Next_Float(rd);
        e->bottom_y = Next_Float(rd);
        e->bottom_z = Next_Float(rd);
        const char* fault = nullptr;
        // The positions are compared exactly, without a tolerance, so even a tiny difference
        // between top and bottom counts as not vertical. The tests form a chain and the first one
        // that fails decides the message.
        if (e->bottom_x != e->top_x)
            fault = Format_Text(text, sizeof text,
                                "The x-positions of the top and bottom of long\nelectrode %d are "
                                "%.2f and %.2f\nThis program only supports vertical long electrodes!",
                                i + 1, e->top_x, e->bottom_x);
        else if (e->bottom_y != e->top_y)
            fault = Format_Text(text, sizeof text,
                                "The y-positions of the top and bottom of long electrode %d are "
                                "%.2f and %.2f\nThis program only supports vertical long electrodes!",
                                i + 1, e->top_y, e->bottom_y);
        else if (!(e->bottom_z > e->top_z))
            fault = Format_Text(text, sizeof text,
                                "The z-positions of the top and bottom of long\nelectrode %d are "
                                "%.2f and %.2f\nThis bottom of the electrode must be below the top!",
                                i + 1, e->top_z, e->bottom_z);
        // The position is judged before the resistivity and area are read, so a slanted or
        // upside-down electrode ends the section at once.
        if (fault) {
            Tell_Box_Always(rd, 0, "Version Limit", fault);
            return Fail_Read(survey);
        }
        Take_Line(rd);  // "Resistivity and cross-sectional area"
        e->resistivity = static_cast<float>(Next_Float(rd));
        e->area = Next_Float(rd);
        if (!Valid_Number(survey, rd, e->resistivity, "resistivity of a long electrode", -1) ||
            !Valid_Number(survey, rd, e->area, "cross-sectional area of a long electrode", -1))
            return 0;
        // Positive for every electrode that gets here, as z grows downwards and the bottom was
        // required to be greater than the top. A top at 2 and a bottom at 30 give a length of 28.
        float length = static_cast<float>(e->bottom_z - e->top_z);
        if (length < survey->long_length_min)
            survey->long_length_min = length;
        if (length > survey->long_length_max)
            survey->long_length_max = length;
    }
    Report_Line(rd, "Length of long electrodes range from %.1f to %.1f.", survey->long_length_min,
                survey->long_length_max);

    // A single electrode has no partner, so the distance range is neither set nor reported for it.
    if (survey->num_long >= 2) {
        survey->long_distance_min = 100000.0f;
        survey->long_distance_max = 0.0f;
        for (int i = 0; i < survey->num_long; ++i) {
            Long_Electrode_Record* a = &survey->long_elec[i];
            a->close_mark = 0;
            for (int j = i + 1; j < survey->num_long; ++j) {
                Long_Electrode_Record* b = &survey->long_elec[j];
                // Both electrodes are vertical, so the horizontal distance between their tops is
                // the distance between them along their whole length, and z can be left out.
                float d = static_cast<float>(std::hypot(a->top_x - b->top_x, a->top_y - b->top_y));
                if (d < survey->long_distance_min)
                    survey->long_distance_min = d;
                if (d > survey->long_distance_max)
                    survey->long_distance_max = d;
                // Being under either product is enough, so the larger spacing decides. With
                // spacings of 5 and 10 the bounds are 6.255 and 12.51, and two electrodes 12 apart
                // count as close.
                if (d < 1.251 * survey->spxx || d < 1.251 * survey->spyy) {
                    survey->long_close = 1;
                    a->close_mark = 1;
                    b->close_mark = 1;
                }
            }
        }
        Report_Line(rd, "Distance between long electrodes range from %.1f to %.1f.",
                    survey->long_distance_min, survey->long_distance_max);
    }
    return 1;
}

// Reads the point electrodes in plain or compressed layout, then has repeated ones removed, and
// only after that measures the distances. It adds to sub_point_elecs and the depth range without
// clearing them, so Read_Electrode_Sections must reset those first.
int Read_Point_Electrodes(Survey_Data* survey, Section_Reader* rd)
{
    const System_Info_Record* si = rd->system;
    char text[512], l1[128], l2[128], l3[128];
    const int64_t limit = Effective_Limit(si->Max_Point_Electrodes, survey->capacity.point_electrodes);

    survey->point_close = 0;
    survey->point_compressed = 0;
    Take_Line(rd);  // "Point Electrodes outside grid present"
    Take_Line(rd);  // "Number of point electrodes"
    // Held in a local until the range test has passed, so a refused count never reaches
    // num_point_elecs, which the caller has set to 0.
    const int n = Next_Int(rd);
    survey->point_elevations = 0;
    if (n < 2 || n > limit) {
        Tell_Finding(rd, 1, "Version Limit",
                     n < 2 ? Format_Text(text, sizeof text,
                                         "Number of point electrode given as %d is wrong.\nIt must "
                                         "be at least 2.\nAdd a dummy point electrode to have at "
                                         "least 2.\n",
                                         n)
                           : Format_Text(text, sizeof text,
                                         "Number of point electrode given as %d is wrong.\nIt must "
                                         "be more than 1 and less than %lld.",
                                         n, static_cast<long long>(limit + 1)),
                     "Wrong number of point electrodes.",
                     Format_Text(l2, sizeof l2, "Number given is %d.", n),
                     Format_Text(l3, sizeof l3, "It must be between 2 and %lld.", static_cast<long long>(limit)));
        return Fail_Read(survey);
    }
    survey->num_point_elecs = n;

    // The optional lines are looked at before they are taken. A line that is not recognised stays
    // in place for the next test or for the coordinates.
    Peek_Line(rd);
    // The label may start with the keyword or have one character in front of it. The test for an
    // empty label keeps the second character from being read past the end of the string.
    if (rd->label[0] == 'S' || rd->label[0] == 's' || rd->label[0] == '1' ||
        (rd->label[0] != '\0' && rd->label[1] == 's')) {
        Take_Line(rd);  // "Subsurface point electrodes present"
        survey->subsurface_point_elecs = 1;
        Peek_Line(rd);
        if (rd->label[0] == 'B' || rd->label[0] == 'b') {
            Take_Line(rd);  // "Borehole format converted to subsurface point electrodes"
            survey->borehole_format_converted_to_subsurface_point = 1;
            Report_Line(rd, "Subsurface point electrodes present converted from borehole electrodes.");
        } else {
            survey->borehole_format_converted_to_subsurface_point = 0;
            Report_Line(rd, "Subsurface point electrodes present.");
        }
    } else {
        survey->subsurface_point_elecs = 0;
        survey->borehole_format_converted_to_subsurface_point = 0;
    }
    // Looked up again because the subsurface lines, if there were any, have been taken since the
    // last look.
    Peek_Line(rd);
    if (Letter_Among(rd->label, 0, 1, 'C')) {
        Take_Line(rd);  // "Compressed format used for point electrodes coordinates"
        survey->point_compressed = 1;
        Report_Line(rd, "Number of point electrodes is %d. Compressed format used.", n);
    } else {
        Report_Line(rd, "Number of point electrodes is %d.", n);
    }

    // Lowest and highest elevation among the electrodes as read, including any that are removed as
    // repeats later on.
    double zlo = 0, zhi = 0;
    for (int i = 0; i < n; ++i) {
        Point_Electrode_Record* e = &survey->point_elec[i];
        // In the compressed layout each electrode begins with its number, which must be read and
        // dropped or it would be taken for x. The plain layout has two label lines in front of the
        // coordinates instead.
        if (survey->point_compressed)
            Next_Int(rd);  // the electrode's number
        else {
            Take_Line(rd);
            Take_Line(rd);
        }
        e->close_mark = 0;
        e->x = Next_Float(rd);
        e->y = Next_Float(rd);
        e->z = Next_Float(rd);
        // The fourth value exists only when the subsurface line was present. Reading it without
        // that line would consume a value of the next electrode and shift all that follow.
        e->depth = survey->subsurface_point_elecs ? Next_Float(rd) : 0.0;
        // One elevation other than zero is enough to mark the whole set as having elevations.
        if (e->z != 0)
            survey->point_elevations = 1;
        if (e->z > 10000 || e->z < -1000) {
            Tell_Finding(rd, 0, "Error in elevation",
                         Format_Text(text, sizeof text,
                                     "Point electrode number %d has\nan elevation of %.1f meters!\n"
                                     "This is more than 10000 m.\nThis is probably an error!",
                                     i + 1, e->z),
                         Format_Text(l1, sizeof l1, "Point electrode number %d", i + 1),
                         Format_Text(l2, sizeof l2, " has an elevation of %.1f!", e->z),
                         "This is probably an error!");
            return Fail_Read(survey);
        }
        // Only depths above zero count as subsurface electrodes. Those at depth 0 do not enter the
        // minimum, which would otherwise drop to 0 as soon as one surface electrode was present.
        if (e->depth > 0) {
            float depth = static_cast<float>(e->depth);
            if (depth > survey->subsurface_depth_max)
                survey->subsurface_depth_max = depth;
            // A count of zero means that no depth has been stored yet, so the first one is taken
            // as the minimum whatever the field holds. Depths of 4, 2.5 and 7 lead to a minimum of
            // 2.5 and a maximum of 7. The count must therefore be raised after this test.
            if (survey->sub_point_elecs == 0 || depth < survey->subsurface_depth_min)
                survey->subsurface_depth_min = depth;
            ++survey->sub_point_elecs;
        }
        // The first electrode seeds both extremes. Otherwise the starting zeros would count as
        // elevations, and a survey between 800 and 900 would appear to start at 0.
        if (i == 0 || e->z < zlo)
            zlo = e->z;
        if (i == 0 || e->z > zhi)
            zhi = e->z;
        Report_In_Place(rd, "%4d %8.2f %8.2f %8.2f", i + 1, e->x, e->y, e->z);
    }
    if (survey->subsurface_point_elecs)
        Report_Line(rd, "Minimum and maximum depths of point electrodes are %.3f and %.3f",
                    survey->subsurface_depth_min, survey->subsurface_depth_max);

    int removed = Check_Repeated_Point_Electrodes(survey);
    if (removed > 0) {
        Tell_Box_Always(rd, 0, "Error in point electrode position",
                        Format_Text(text, sizeof text,
                                    "The data set has %d repeated point\nelectrodes that were "
                                    "removed!\nNumber of point electrodes is now %d.",
                                    removed, survey->num_point_elecs));
    }
    // Taken afresh because the removal may have lowered the number of electrodes. From here on m
    // is the valid bound and n is out of date.
    const int m = survey->num_point_elecs;
    for (int i = 0; i < m; ++i) {
        const Point_Electrode_Record& a = survey->point_elec[i];
        for (int j = i + 1; j < m; ++j) {
            const Point_Electrode_Record& b = survey->point_elec[j];
            // Elevation is left out of the comparison: two electrodes at the same x, y and depth
            // are refused even if their z values differ.
            if (a.x == b.x && a.y == b.y && a.depth == b.depth) {
                Tell_Box_Always(rd, 0, "Error in point electrode position",
                                Format_Text(text, sizeof text,
                                            "Point electrodes %d and %d have the same location!", i + 1,
                                            j + 1));
                return 0;
            }
        }
    }
    // Not covered by the test of single elevations, which lets through values from -1000 to 10000
    // and so a spread of up to 11000. Elevations of -500 and 9000 pass one by one, but their
    // difference of 9500 is refused here.
    if (zhi - zlo > 9000) {
        Tell_Finding(rd, 0, "Error in elevation",
                     Format_Text(text, sizeof text,
                                 "Minimum elevation is %.1f meters.\nMaximum elevation is %.1f "
                                 "meters.\nThe difference is %.1f meters!\nThis is probably an error!",
                                 zlo, zhi, zhi - zlo),
                     Format_Text(l1, sizeof l1, "Minimum elevation is %.1f", zlo),
                     Format_Text(l2, sizeof l2, "Maximum elevation is %.1f", zhi),
                     Format_Text(l3, sizeof l3, "The difference is %.1f meters!", zhi - zlo));
        return Fail_Read(survey);
    }
    rd->report_y += rd->step;
    // The subsurface line was present but no depth was above zero. Raising the count to 1 makes
    // the distance loop below take elevation and depth into account all the same.
    if (survey->subsurface_point_elecs == 1 && survey->sub_point_elecs == 0)
        survey->sub_point_elecs = 1;

    // At least two were read, but the removal of repeats can leave fewer, and then there is no
    // pair to measure.
    if (m >= 2) {
        survey->point_distance_min = 100000.0f;
        survey->point_distance_max = 0.0f;
        survey->point_vertical_min = 100000.0f;
        for (int i = 0; i < m; ++i) {
            Point_Electrode_Record* a = &survey->point_elec[i];
            a->close_mark = 0;
            for (int j = i + 1; j < m; ++j) {
                Point_Electrode_Record* b = &survey->point_elec[j];
                // Horizontal distance, used as it is when there are no subsurface electrodes. In
                // that case differences in surface elevation do not enter the distance.
                double h = std::hypot(a->x - b->x, a->y - b->y);
                double d = h;
                if (survey->sub_point_elecs > 0) {
                    // Surface elevation minus depth is the height of the electrode itself. With
                    // both surfaces at 100 and depths of 5 and 2, v is 95 - 98 = -3, and a
                    // horizontal distance of 1 gives d = sqrt(10), about 3.16.
                    double v = (a->z - a->depth) - (b->z - b->depth);
                    d = std::sqrt(h * h + v * v);
                    // Only pairs that lie more above each other than side by side enter the
                    // vertical minimum. In the example above 1 is less than 3, so 3.16 is a
                    // candidate. Without such a pair the field keeps its starting value of 100000.
                    if (h < std::fabs(v) && d < survey->point_vertical_min)
                        survey->point_vertical_min = static_cast<float>(d);
                }
                if (d < survey->point_distance_min)
                    survey->point_distance_min = static_cast<float>(d);
                if (d > survey->point_distance_max)
                    survey->point_distance_max = static_cast<float>(d);
                // As with the long electrodes the larger spacing decides, but here without the
                // factor. With spacings of 5 and 10, a distance of 7 counts as close.
                if (d < survey->spxx || d < survey->spyy) {
                    survey->point_close = 1;
                    a->close_mark = 1;
                    b->close_mark = 1;
                }
            }
        }
        Report_Line(rd, "Distance between point electrodes range from %.1f to %.1f.",
                    survey->point_distance_min, survey->point_distance_max);
        if (survey->sub_point_elecs > 0)
            Report_Line(rd,
                        "Minimum and maximum depths of subsurafce point electrodes are %.1f and %.1f.",
                        survey->subsurface_depth_min, survey->subsurface_depth_max);
    }
    return 1;
}

}  // namespace

// Reads the optional remote electrode section, with the choice of geometric factor that may follow
// it. It has no failure result: when the section is absent, it puts the cursor back and stores
// far-away positions.
void Read_Remote_Electrodes(Survey_Data* survey, Section_Reader* rd)
{
    int64_t saved = rd->cursor;
    Take_Line(rd);
    const char* l = rd->label;
    auto remote_letter = [](char c) { return c == 'F' || c == 'f' || c == 'R' || c == 'r'; };
    // An F or R in either case is accepted as first or second character, which allows for one
    // character in front of the word. The second is looked at only if the first is not the end of
    // the string.
    if (!(remote_letter(l[0]) || (l[0] != '\0' && remote_letter(l[1])))) {
        // The line belongs to another section and must be read again by whoever comes next.
        rd->cursor = saved;
        survey->c2_remote_x = -999999.0;
        survey->c2_remote_y = -999999.0;
        survey->c2_remote_z = 0.0;
        survey->p2_remote_x = 999999.0;
        survey->p2_remote_y = 999999.0;
        survey->p2_remote_z = 0.0;
        survey->num_remote = 0;
        return;
    }
    Report_Line(rd, "Remote electrodes specified.");
    survey->num_remote = 1;
    Take_Line(rd);  // "C2 electrode location"
    survey->c2_remote_x = Next_Float(rd);
    survey->c2_remote_y = Next_Float(rd);
    survey->c2_remote_z = Next_Float(rd);
    Report_Line(rd, "C2 electrode is located at  %.1f,%.1f,%.1f", survey->c2_remote_x,
                survey->c2_remote_y, survey->c2_remote_z);

    // The P2 position is optional, so its label is only looked at until a 2 or the word "remote"
    // shows that it is there.
    Peek_Line(rd);
    if (std::strchr(rd->label, '2') || Contains(rd->label, "remote")) {
        Take_Line(rd);
        survey->p2_remote_x = Next_Float(rd);
        survey->p2_remote_y = Next_Float(rd);
        survey->p2_remote_z = Next_Float(rd);
        Report_Line(rd, "P2 electrode is located at  %.1f,%.1f,%.1f", survey->p2_remote_x,
                    survey->p2_remote_y, survey->p2_remote_z);
        survey->p2_remote = 1;
    } else {
        // No P2 given: it must not be taken for a real electrode position.
        survey->p2_remote = 0;
        survey->p2_remote_x = 999999.0;
        survey->p2_remote_y = 999999.0;
        survey->p2_remote_z = 0.0;
    }

    // Marks the place in front of the optional geometric factor line, after any P2 values, so that
    // a line of another kind can be given back.
    saved = rd->cursor;
    Take_Line(rd);
    if (Letter_Among(rd->label, 0, 3, 'E')) {
        survey->exact_geofac = 1;
        Report_Line(rd, "Exact geometric factor used");
    } else {
        survey->exact_geofac = 0;
        // The approximate factor is used both when the file asks for it and when it says nothing.
        // Only in the second case was the line not meant for this section, and the cursor goes
        // back.
        if (!Letter_Among(rd->label, 0, 3, 'A'))
            rd->cursor = saved;
        Report_Line(rd, "Approximate geometric factor used");
    }
    // Remote electrodes this far away count as infinitely far and are not used.
    if (std::fabs(survey->c2_remote_x) > 19999.9 ||
        (survey->p2_remote == 1 && std::fabs(survey->p2_remote_x) > 19999.9))
        survey->num_remote = 0;
}

// Reads the wall positions of a tank model if the section is there. A file without one also counts
// as success, so the result is 1 on both paths.
int Read_Tank_Boundaries(Survey_Data* survey, Section_Reader* rd)
{
    Peek_Line(rd);
    if (!Letter_Among(rd->label, 0, 1, 'T'))
        return 1;
    Take_Line(rd);  // "Tank Model"
    Take_Line(rd);  // "Boundary positions"
    Take_Line(rd);
    survey->tank_xmin = Next_Float(rd);
    survey->tank_xmax = Next_Float(rd);
    Take_Line(rd);
    survey->tank_ymin = Next_Float(rd);
    survey->tank_ymax = Next_Float(rd);
    Take_Line(rd);
    // The z direction has a single boundary, unlike x and y, which have a pair each.
    survey->tank_zmax = Next_Float(rd);
    Report_Line(rd, "Tank x-boundaries are %.3f and %.3f.", survey->tank_xmin, survey->tank_xmax);
    Report_Line(rd, "Tank y-boundaries are %.3f and %.3f.", survey->tank_ymin, survey->tank_ymax);
    Report_Line(rd, "Tank z-boundary is %.3f.", survey->tank_zmax);
    survey->tank_model = 1;
    return 1;
}

// Reads the electrode sections in the fixed order of the file, namely boreholes, long electrodes,
// point electrodes and layer depths, and then numbers the electrodes of all kinds in one sequence.
// Returns 1, or 0 as soon as a section or a limit fails.
int Read_Electrode_Sections(Survey_Data* survey, Section_Reader* rd)
{
    const System_Info_Record* si = rd->system;
    char text[512], l1[128], l2[128];

    if (survey->array_type == 12) {
        if (!Read_Boreholes(survey, rd))
            return 0;
    } else {
        // Without boreholes both counts must be zero, since issbor goes into the numbering below
        // whatever the array type is.
        survey->num_boreholes = 0;
        survey->issbor = 0;
    }

    Peek_Line(rd);
    if (rd->label[0] == 'L' || rd->label[0] == 'l') {
        if (!Read_Long_Electrodes(survey, rd))
            return 0;
    } else {
        survey->num_long = 0;
    }

    // Reset even if no point section follows, because these counts are used below in either case,
    // and because Read_Point_Electrodes counts upwards from them.
    survey->num_point_elecs = 0;
    survey->sub_point_elecs = 0;
    survey->subsurface_point_elecs = 0;
    survey->subsurface_depth_min = 0;
    survey->subsurface_depth_max = 0;
    Peek_Line(rd);
    if (Letter_Among(rd->label, 0, 1, 'P')) {
        if (!Read_Point_Electrodes(survey, rd))
            return 0;
    }

    // Can be tested only now, when the sections have shown whether there are long or point
    // electrodes. Grid type 0 is refused with either of them.
    if ((survey->num_long > 0 || survey->num_point_elecs > 0) && survey->grid_type == 0) {
        Tell_Finding(rd, 1, "Data Error",
                     "You must use the non-uniform or trapezoidal\ngrid format for data with long "
                     "or point electrodes.",
                     "You must use the non-uniform or", "trapezoidal grid format for data",
                     "with long or point electrodes.");
        return Fail_Read(survey);
    }
    // Electrodes are numbered from 0 in the order grid, boreholes, long, point. A grid of 21 by 10
    // with 24 borehole, 2 long and 30 point electrodes gives 210, 234 and 236 as first indices and
    // 266 in all. The cast comes before the product because 50000 by 50000 would not fit in 32
    // bits.
    int64_t first_bore = static_cast<int64_t>(survey->ngridx) * survey->ngridy;
    int64_t first_long = first_bore + survey->issbor;
    int64_t first_point = first_long + survey->num_long;
    int64_t nelec = first_point + survey->num_point_elecs;
    const int64_t limit =
        Effective_Limit(si->Max_Electrode_Positions, survey->capacity.electrode_positions);
    // A total equal to the limit still passes. The test must come before the casts below, which
    // would cut off a total too large for 32 bits.
    if (nelec > limit) {
        if (rd->batch == 0)
            Tell_Finding(rd, 0, "Version Limit",
                         Format_Text(text, sizeof text,
                                     "Too many electrode positions.\nTotal number is %lld.\nMaximum "
                                     "number is %lld.",
                                     static_cast<long long>(nelec), static_cast<long long>(limit)),
                         nullptr, nullptr, nullptr);
        else if (si->Show_Messages_Flag == 1)
            Report_Line(rd, "Too many electrode positions. Total number is %lld. Maximum number is %lld.",
                        static_cast<long long>(nelec), static_cast<long long>(limit));
        return Fail_Read(survey);
    }
    survey->first_bore_elec = static_cast<int32_t>(first_bore);
    survey->first_long_elec = static_cast<int32_t>(first_long);
    survey->first_point_elec = static_cast<int32_t>(first_point);
    survey->nelec = static_cast<int32_t>(nelec);
    survey->num_elec_positions = survey->nelec;
    (void)l1;
    (void)l2;
    // The layer depths come last in the file, so their result is also the result of the whole
    // read.
    return Read_User_Layer_Depths(survey, si->Max_Model_Layers, rd);
}

// Reads an optional list of layer depths that must be finite, above zero and strictly increasing.
// A file without the list is normal and returns 1, while a bad count or depth returns 0.
int Read_User_Layer_Depths(Survey_Data* survey, int layer_limit, Section_Reader* rd)
{
    Peek_Line(rd);
    if (!Contains(rd->label, "User") && !Contains(rd->label, "user") && !Contains(rd->label, "USER")) {
        Report_Line(rd, "No user defined model depths.");
        return 1;
    }
    int count = Next_Int(rd);
    int64_t limit = layer_limit;
    if (survey->capacity.borehole_electrodes > 0 && survey->capacity.borehole_electrodes < limit)
        limit = survey->capacity.borehole_electrodes;
    // At least three layers are needed, and the limit itself is excluded: with a limit of 20,
    // counts from 3 to 19 pass. This also keeps the index into user_depths below the limit.
    if (count < 3 || count >= limit) {
        Report_Line(rd, "Error in defined model depths with %d layers.", count);
        survey->num_user_depths = 0;
        return 0;
    }
    survey->num_user_depths = count;
    Report_Line(rd, "User defined model depths with %d layers present.", count);
    // Starts at zero, so the first layer passes the order test with any positive depth.
    float before = 0.0f;
    for (int i = 0; i < count; ++i) {
        Next_Int(rd);  // layer number
        // The order is tested on the rounded float that is stored, so two depths that differ only
        // beyond float precision count as equal and are refused.
        float depth = static_cast<float>(Next_Float(rd));
        survey->user_depths[i] = depth;
        // An infinite depth is refused like one that is no number.
        if (!(depth > 0) || !(depth > before) || !std::isfinite(depth)) {
            Report_Line(rd, "Error in layer %d with depth value %.2f.", i + 1, depth);
            return 0;
        }
        before = depth;
    }
    return 1;
}
