// Geometric factors and statistics of the data read.
//
// While the data lines are read every datum is tested against the geometry of
// its electrodes: the sign of its value, the sign and size of its geometric
// factor, and resistances are turned into apparent resistivities. After the
// last entry the statistics of the data set are completed, data marked for
// removal are dropped and the summary is written in the main window.
//
// Positions are in metres here. For one datum, with r(A, B) the horizontal
// distance between electrodes A and B:
//   H = 1/r(C1,P1) - 1/r(C1,P2) - 1/r(C2,P1) + 1/r(C2,P2)   (surface, 1/m)
//   S = the same with each pair term t(A,B) = 1/sqrt(r^2 + (zB - zA)^2)
//       + 1/sqrt(r^2 + (zB + zA)^2), which adds the image of each electrode
//       in the ground surface (z is depth);
// terms of absent electrodes are left out. The geometric factor is k = 2 pi / H
// at the surface and 4 pi / S below it. Each reciprocal is formed in double
// precision and the sums are rounded to single precision.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "datafile/data_read_state.h"
#include "datafile/read_report.h"
#include "datafile/dataset_services.h"
#include "dataset/dataset.h"
#include "platform/reporter.h"
#include "datafile/read_questions.h"
#include "shell/numeric.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

namespace {

// Since k = 4 pi / S, dividing S by this constant gives 1/k directly, the form in which
// Check_Datum_Value uses the geometric factor.
constexpr double FOUR_PI = 12.5663708;

// The array index is the electrode: 0 C1, 1 C2, 2 P1, 3 P2, and the pair functions below are
// called with these numbers. All four slots are filled whatever n is, so code that reads slot 1 or
// 3 has to look at n (or the number of terms) first.
struct Datum_Points {
    double x[4], y[4], z[4];  // C1, C2, P1, P2
    int n;
};

// Returns a copy in double precision. A later Swap_Electrodes changes the survey arrays but not a
// copy already taken, so take a new one when the exchanged order matters.
Datum_Points Points_Of(const Survey_Data* s, int64_t i)
{
    Datum_Points d;
    d.x[0] = s->c1_x[i]; d.y[0] = s->c1_y[i]; d.z[0] = s->c1_z[i];
    d.x[1] = s->c2_x[i]; d.y[1] = s->c2_y[i]; d.z[1] = s->c2_z[i];
    d.x[2] = s->p1_x[i]; d.y[2] = s->p1_y[i]; d.z[2] = s->p1_z[i];
    d.x[3] = s->p2_x[i]; d.y[3] = s->p2_y[i]; d.z[3] = s->p2_z[i];
    d.n = s->data_nelec[i];
    return d;
}

// Depth is ignored here. Two electrodes at the same x and y give 0, and the reciprocal formed from
// it becomes infinite, which the isfinite test in Check_Datum_Geometry catches.
double Horizontal(const Datum_Points& d, int a, int b)
{
    return std::hypot(d.x[a] - d.x[b], d.y[a] - d.y[b]);
}

// 1/r of a surface pair, 2 x (direct + image) / 2 of a buried pair.
double Pair_Image(const Datum_Points& d, int a, int b)
{
    // For two electrodes at z = 0 the direct and the image term are equal, so the result is 2/r: r
    // = 2 m gives 0.5 + 0.5 = 1. This doubling is why a sum of these terms is halved before it is
    // compared with H, and why it goes with 4 pi and not 2 pi.
    double r2 = Horizontal(d, a, b);
    r2 *= r2;
    double dz = d.z[b] - d.z[a];
    double sz = d.z[b] + d.z[a];
    return 1.0 / std::sqrt(r2 + dz * dz) + 1.0 / std::sqrt(r2 + sz * sz);
}

// The signed four-term sum over the electrodes present, terms given by term.
template <class Term>
float Signed_Sum(int terms, Term term)
{
    // With C1, P1, P2, C2 at x = 0, 1, 2, 3 on the surface the four reciprocals give 1 - 0.5 - 0.5
    // + 1 = 1. Exchanging P1 with P2, or C1 with C2 when all four terms are used, reverses the
    // sign of the sum and keeps its size; the swaps in this file rest on that.
    double sum = term(0, 2);
    if (terms >= 2)
        sum -= term(0, 3);
    if (terms >= 4) {
        sum -= term(1, 2);
        sum += term(1, 3);
    }
    return static_cast<float>(sum);
}

float Horizontal_Sum(const Datum_Points& d, int terms)
{
    return Signed_Sum(terms, [&d](int a, int b) { return 1.0 / Horizontal(d, a, b); });
}

float Image_Sum(const Datum_Points& d, int terms)
{
    return Signed_Sum(terms, [&d](int a, int b) { return Pair_Image(d, a, b); });
}

// Number of terms of the sums: 1 for two electrodes, 2 for three, 4 for four.
int Terms_Of(int n) { return n <= 2 ? 1 : n == 3 ? 2 : 4; }

// Setting num_data to 0 makes the set count as empty as well as returning the failure result.
// num_data is also the stride of the time-lapse arrays, so nothing may index later time steps
// after this call.
int Fail_Count(Survey_Data* s)
{
    s->num_data = 0;
    return 0;
}

void Tell_Zero_Value(Section_Reader* rd, const char* box_text, int number, float value)
{
    char l1[128], l3[128];
    Tell_Finding(rd, 1, "Data error", box_text,
                 Format_Text(l1, sizeof l1, "Data point %d has a zero or negative", number),
                 "apparent resistivity value!", Format_Text(l3, sizeof l3, "Value given is %.3f.", value));
}

void Tell_Electrode_Error(Section_Reader* rd, const Survey_Data* s, int64_t i, int negative)
{
    char text[1024], l3[128];
    const int number = static_cast<int>(i + 1);
    const char* kind = negative ? "a negative geometric\nfactor value.\n\n"
                                : (s->data_nelec[i] == 4 ? "an infinite geometric\nfactor value.\n\n"
                                                         : "a infinite geometric\nfactor value.\n\n");
    // used is the running length, and each further piece is written at text + used. snprintf
    // returns the length it wanted, not the length it wrote, so a longer message needs a larger
    // buffer too.
    int used = std::snprintf(text, sizeof text,
                             "There appears to be an error in the\nlocations of the electrodes "
                             "which\nwill result in %sPlease check the location of the\nelectrodes "
                             "for point number %d.\n\nLocations of electrodes are\nC1  %10.2f  %10.2f\n",
                             kind, number, s->c1_x[i], s->c1_y[i]);
    if (s->data_nelec[i] == 4)
        used += std::snprintf(text + used, sizeof text - used, "C2  %10.2f  %10.2f\n", s->c2_x[i], s->c2_y[i]);
    used += std::snprintf(text + used, sizeof text - used, "P1  %10.2f  %10.2f\nP2  %10.2f  %10.2f\n",
                          s->p1_x[i], s->p1_y[i], s->p2_x[i], s->p2_y[i]);
    if (negative && used < static_cast<int>(sizeof text))
        std::snprintf(text + used, sizeof text - used,
                      "\nYou can use the option to 'Automatically\nswitch electrodes' to avoid this "
                      "error\nmessage.");
    Tell_Finding(rd, 0, "Data Error", text, "There appears to be an error in the",
                 "locations of the electrodes for data",
                 Format_Text(l3, sizeof l3, "point number %d.", number));
}

void Scale_Series(Survey_Data* s, int64_t i, float factor)
{
    // Time step t of datum i lies at i + t * N: with N = 100, datum 4 of step 2 is element 204.
    // num_data must therefore already be the full count of the set, not a running count.
    const int64_t N = s->num_data;
    for (int t = 0; t < s->ntime; ++t) {
        s->app_res[i + t * N] *= factor;
        // The error takes the same factor as the value, so the relative error of the datum does
        // not change.
        s->data_error[i + t * N] *= factor;
    }
}

// Widens the distance statistics with the electrode pairs of datum i.
void Update_Separation_Statistics(Survey_Data* s, int64_t i, int use_z)
{
    // Works in metres and only widens the ranges, so the limits must hold starting values before
    // the first datum. Finish_Data_Statistics later turns them into units of spxx.
    Datum_Points d = Points_Of(s, i);
    auto dist = [&d, use_z](int a, int b) {
        double h = Horizontal(d, a, b);
        if (!use_z)
            return static_cast<float>(h);
        double dz = d.z[a] - d.z[b];
        return static_cast<float>(std::sqrt(h * h + dz * dz));
    };
    // A distance between a current and a potential electrode counts in both ranges. The C1-C2 and
    // P1-P2 distances go through the second function, as they belong only to the range over any
    // two electrodes.
    auto both = [s](float v) {
        if (v < s->read_cp_dist_min) s->read_cp_dist_min = v;
        if (v > s->read_cp_dist_max) s->read_cp_dist_max = v;
        if (v < s->read_any_dist_min) s->read_any_dist_min = v;
        if (v > s->read_any_dist_max) s->read_any_dist_max = v;
    };
    auto any = [s](float v) {
        if (v < s->read_any_dist_min) s->read_any_dist_min = v;
        if (v > s->read_any_dist_max) s->read_any_dist_max = v;
    };
    if (d.n > s->nelec_max) s->nelec_max = d.n;
    if (d.n < s->nelec_min) s->nelec_min = d.n;
    both(dist(0, 2));
    // With two electrodes C1-P1 is the one distance there is; slots 1 and 3 hold no electrode of
    // the array and must not be measured.
    if (d.n < 3) {
        s->read_fewer_than_three = 1;
        return;
    }
    both(dist(0, 3));
    any(dist(2, 3));
    if (d.n == 4) {
        both(dist(1, 2));
        both(dist(1, 3));
        any(dist(0, 1));
    }
}

void Smallest_Absolute_Value(Survey_Data* s)
{
    // This start value is also an upper limit of the result: a set whose values are all larger in
    // size reports 1000000.
    float smallest = 1000000.0f;
    const int64_t N = s->num_data;
    if (s->ntime == 1) {
        for (int64_t i = 0; i < N; ++i)
            smallest = std::fmin(smallest, std::fabs(s->app_res[i]));
    } else {
        // In a time-lapse set zeros are passed over, so one empty entry does not pull the result
        // to 0. In a set with one time step a zero does count.
        for (int64_t k = 0; k < N * s->ntime; ++k) {
            float v = std::fabs(s->app_res[k]);
            if (v > 0)
                smallest = std::fmin(smallest, v);
        }
    }
    s->read_smallest_abs_value = smallest;
}

}  // namespace

// Takes the value of one datum through sign test, range and conversion, in that order. It may
// exchange electrodes, change app_res and data_error of all time steps, and set the shared ohminv
// flag, which then alters the treatment of the data that follow. A failure returns 0 but leaves
// num_data as it is, unlike Check_Datum_Geometry.
int Check_Datum_Value(Data_Read_State* st, int64_t i)
{
    Survey_Data* s = st->survey;
    Section_Reader* rd = st->rd;
    uint32_t* ohminv = rd->ohminv;
    const int64_t N = s->num_data;
    const int number = static_cast<int>(i + 1);
    char text[512];
    float value = s->app_res[i];

    // A: sign of an apparent resistivity against the geometry of the datum.
    if (value <= 0 && s->data_type != 1 && *ohminv == 0 && !(value == 0 && s->ntime >= 2)) {
        // Resistances (data_type 1) do not come here, as their sign is judged together with G in
        // step C. A zero in a time-lapse set is let through, since other time steps may still hold
        // values.
        Datum_Points d = Points_Of(s, i);
        // With two electrodes the sum is the single term 1/r(C1,P1), which cannot be negative, so
        // no exchange of electrodes can account for the sign and the reading fails.
        if (d.n == 2) {
            Tell_Zero_Value(rd,
                            Format_Text(text, sizeof text,
                                        "Data point number %d has a zero or\nnegative apparent "
                                        "resistivity value!\nThe value is %.4f.\n",
                                        number, value),
                            number, value);
            return 0;
        }
        float h = Horizontal_Sum(d, Terms_Of(d.n));
        // Check_Datum_Geometry writes this entry again for surface sets. For borehole sets other
        // than array type 4 it does not, and the value stored here stays.
        st->geosum[i] = std::fabs(h);
        // A negative sum means that the electrode order itself reverses the sign, so exchanging P1
        // and P2 makes the sum positive. The stored value is not changed here; step B does that
        // when auto_positive is 1.
        if (h < 0) {
            Swap_Electrodes(s, i, 'P', 'Q');
        } else {
            Error_Beep();
            // A negative value can be left to step B when auto_positive is set, but a zero cannot
            // be made positive and takes this path regardless. Once ohminv is 2 the test above is
            // skipped for later data, so the message is not repeated for each of them.
            if (!(s->auto_positive != 0 && value != 0)) {
                *ohminv = 2;
                if (rd->batch == 0)
                    Message_Box(Format_Text(text, sizeof text,
                                            "Zero or negative apparent resistivity value\nof %.2f "
                                            "detected at data point number %d!\nProgram will use "
                                            "apparent resistivity\nvalues directly in the inversion",
                                            value, number),
                                "Data error", BOX_OK | BOX_ICON_EXCLAMATION);
            }
        }
    }
    if (Trace_Log.enabled == 1 && i <= 1) {
        char tail[128];
        std::snprintf(tail, sizeof tail, "  gf %12.4e\n", s->geofac[i]);
        Trace_Datum(s, i, 'a', tail);
    }

    // B: forced positive values, the data type of borehole sets, the value range.
    if (s->auto_positive == 1 && value < 0 && s->data_type != 1) {
        // The whole time series is made positive when its first value is negative. value is then
        // read again because the range and the logarithm below use it.
        for (int t = 0; t < s->ntime; ++t)
            s->app_res[i + t * N] = std::fabs(s->app_res[i + t * N]);
        value = s->app_res[i];
    }
    // Catches values that are still zero or negative after the steps above, for example those
    // whose electrodes were exchanged without auto_positive.
    if (value <= 0 && s->array_type == 12 && *ohminv == 0)
        *ohminv = 2;
    // The range is taken before the conversion in step C, so for resistance input it is a range of
    // resistances. Zeros do not lower the minimum, and a zero as first value does not set the
    // limits. Finish_Data_Statistics forms the range anew for data that end as apparent
    // resistivities.
    if (i == 0) {
        if (value != 0)
            s->min_app_res = s->max_app_res = value;
    } else {
        if (value > s->max_app_res)
            s->max_app_res = value;
        if (value != 0 && value < s->min_app_res)
            s->min_app_res = value;
    }

    if (s->data_type == 1) {
        // C: resistance R into apparent resistivity R / G with G = S / 4 pi = 1/k.
        Datum_Points d = Points_Of(s, i);
        float S = Image_Sum(d, Terms_Of(d.n));
        // G is 1/k. Two surface electrodes 2 m apart give S = 1 and G = 0.0796, so a resistance of
        // 10 becomes 10 / 0.0796 = 125.7 ohm-m.
        float G = static_cast<float>(S / FOUR_PI);
        int skip_to_scaling = 0;
        if (S == 0 || G == 0) {
            // When resistances are inverted directly no division by G is needed, so an infinite
            // geometric factor is acceptable. The block that divides by G must then be skipped,
            // and the datum adds nothing to the logarithm sum.
            if (*ohminv == 1) {
                skip_to_scaling = 1;
            } else {
                Tell_Finding(rd, 0, "Data error",
                             Format_Text(text, sizeof text,
                                         "Data point number %d has\nan infinite geometric factor.\n"
                                         "You cannot use apparent resistivity\nvalues in the "
                                         "inversion.\nYou will need to read in the data file again.",
                                         number),
                             nullptr, nullptr, nullptr);
                return 0;
            }
        }
        if (!skip_to_scaling) {
            float rho = std::fabs(value / G);
            // This also stops data with coincident electrodes: S and G are then infinite and a
            // finite resistance divided by G gives 0.
            if (rho <= 0.0000001f) {
                Tell_Zero_Value(rd,
                                Format_Text(text, sizeof text,
                                            "Data point number %d has a\nzero apparent resistivity "
                                            "value!\nThe value is %.4f %.4f.\n",
                                            number, value, G),
                                number, value);
                return 0;
            }
            // As G nears zero, rho grows without limit and would distort the mean, so such a datum
            // stays out of it. Sum and count must change together, because the mean is later
            // formed as their quotient.
            if (std::fabs(G) > st->threshold) {
                s->mean_log_res += std::log(rho);
                ++s->read_log_count;
            }
        }
        if (*ohminv == 1) {
            // Resistances are inverted as they are, scaled to the unit spacing.
            Scale_Series(s, i, static_cast<float>(s->spxx));
        } else {
            char tail[160];
            if (Trace_Log.enabled == 1 && i <= 1) {
                std::snprintf(tail, sizeof tail, "  gfac %12.4e gf %12.4e resistance input %d\n",
                              s->geofac[i], G, s->data_type);
                Trace_Datum(s, i, 'b', tail);
            }
            s->app_res[i] = value / G;
            // G can still be negative at this point, hence the absolute value. The loop over the
            // later time steps runs after G has been made positive.
            s->data_error[i] = std::fabs(s->data_error[i] / G);
            if (Trace_Log.enabled == 1 && i <= 1)
                Trace_Datum(s, i, 'c', tail);
            if (Trace_Log.enabled == 1 && i <= 1) {
                std::snprintf(tail, sizeof tail, "  gf %12.4e resistance input %d swap\n", s->geofac[i],
                              s->data_type);
                Trace_Datum(s, i, 'd', tail);
            }
            s->app_res[i] = std::fabs(s->app_res[i]);
            // Exchanging two electrodes of the same kind reverses G, so the stored positions agree
            // with the positive factor used from here on. Three-electrode data have no C2 and
            // exchange P1 and P2 instead. Two-electrode data do not get here, as their S is a sum
            // of positive terms.
            if (G < 0) {
                if (d.n == 3)
                    Swap_Electrodes(s, i, 'P', 'Q');
                else
                    Swap_Electrodes(s, i, '1', '2');
                G = std::fabs(G);
            }
            for (int t = 1; t < s->ntime; ++t) {
                float& v = s->app_res[i + t * N];
                v = v / G;
                if (s->auto_positive == 1 && v < 0)
                    v = std::fabs(v);
                s->data_error[i + t * N] /= G;
            }
            // 1/k in 1/m times spxx in metres has no unit: G = 0.0796 with spxx = 2 is stored as
            // 0.159. The branch for direct resistances multiplies the value by spxx in the same
            // way, so their quotient is still R / G.
            s->geofac[i] = static_cast<float>(G * s->spxx);
            if (Trace_Log.enabled == 1 && i <= 1) {
                std::snprintf(tail, sizeof tail, "  gf %12.4e\n", s->geofac[i]);
                Trace_Datum(s, i, 'g', tail);
            }
        }
    } else {
        // D: the logarithm sum of the geometric mean.
        if (std::fabs(value) > 0.0000001f) {
            s->mean_log_res += std::log(std::fabs(value));
            ++s->read_log_count;
            // Every later time step above the limit adds its own logarithm, so read_log_count of a
            // time-lapse set can exceed num_data. If the first value is practically zero the whole
            // series is left out.
            for (int t = 1; t < s->ntime; ++t) {
                float v = std::fabs(s->app_res[i + t * N]);
                if (v > 0.0000001f) {
                    s->mean_log_res += std::log(v);
                    ++s->read_log_count;
                }
            }
        } else if (s->ntime == 1) {
            Tell_Zero_Value(rd,
                            Format_Text(text, sizeof text,
                                        "Data point number %d has a zero\napparent resistivity "
                                        "value!\nThe value is %.4f.\n",
                                        number, value),
                            number, value);
            return 0;
        }
    }
    if (Trace_Log.enabled == 1 && i <= 1) {
        char tail[64];
        std::snprintf(tail, sizeof tail, "  gf %12.4e\n", s->geofac[i]);
        Trace_Datum(s, i, 'h', tail);
    }
    return 1;
}

// Tests the geometry of a datum and adds it to the distance statistics. It should follow
// Check_Datum_Value for the same datum, since it reads the positions after any exchange and the
// value after conversion. A failure empties the set through Fail_Count and leaves the statistics
// unfinished.
int Check_Datum_Geometry(Data_Read_State* st, int64_t i)
{
    Survey_Data* s = st->survey;
    Section_Reader* rd = st->rd;
    Datum_Points d = Points_Of(s, i);

    // E: the geometric factor of the datum.
    if (s->array_type == 4) {
        // For this array type only the C1-P1 distance is used, and none of the sign, infinity or
        // threshold tests below are applied.
        st->geosum[i] = static_cast<float>(std::fabs(1.0 / Horizontal(d, 0, 2)));
    } else if (s->num_boreholes == 0 && s->data_type != 1) {
        const int flat = d.z[0] == 0 && d.z[1] == 0 && d.z[2] == 0 && d.z[3] == 0;
        int terms = Terms_Of(d.n);
        // Array type 6 leaves the C2 terms out even when four electrodes are stored.
        if (s->array_type == 6 && terms > 2)
            terms = 2;
        // Image_Sum counts each surface pair twice, so half of it is on the same scale as H, and
        // both kinds of data can share one threshold and one range.
        float g = flat ? Horizontal_Sum(d, terms) : Image_Sum(d, terms) / 2.0f;
        if (!st->first_geosum_set) {
            // The sum enters this range with its sign, so the minimum can be negative for now.
            // Finish_Data_Statistics replaces both limits with those of the absolute sums if data
            // remain.
            s->read_geosum_min = s->read_geosum_max = g;
            st->first_geosum_set = 1;
        } else {
            if (g < s->read_geosum_min) s->read_geosum_min = g;
            if (g > s->read_geosum_max) s->read_geosum_max = g;
        }
        st->geosum[i] = std::fabs(g);
        if (g < 0) {
            if (s->auto_switch == 1) {
                Swap_Electrodes(s, i, 'P', 'Q');
                g = -g;
            } else {
                Tell_Electrode_Error(rd, s, i, 1);
                return Fail_Count(s);
            }
        }
        // Coincident electrodes give an infinite sum, or NaN when two infinite terms cancel. NaN
        // fails the comparison with 0 above and so arrives here. A sum of minus infinity comes
        // here too once the exchange has reversed it.
        if (g == 0 || !std::isfinite(g)) {
            Tell_Electrode_Error(rd, s, i, 0);
            return Fail_Count(s);
        }
        // A small sum means a large factor: g = 0.001 gives k = 2 pi / 0.001, about 6283 m. g is
        // positive here, as negative sums were reversed or refused above.
        if (g <= st->threshold) {
            if (s->large_geofac_choice == LARGE_GEOFAC_ABORT) {
                if (rd->batch == 0) {
                    // The answer is kept in the survey, so with any answer but abort the question
                    // is not asked again for later data. Without a question function the choice
                    // stays at abort and the reading fails.
                    if (Ask_Large_Geometric_Factors)
                        Ask_Large_Geometric_Factors(rd->window, 1, &s->large_geofac_choice);
                    if (s->large_geofac_choice == LARGE_GEOFAC_ABORT)
                        return Fail_Count(s);
                } else if (rd->system && rd->system->Show_Messages_Flag == 1) {
                    char l3[128];
                    Tell_Temporary(rd, "There appears to be an error in the",
                                   "locations of the electrodes for data",
                                   Format_Text(l3, sizeof l3, "point number %d.", static_cast<int>(i + 1)));
                    return Fail_Count(s);
                }
            }
            if (s->large_geofac_choice == LARGE_GEOFAC_REMOVE) {
                // The datum is only marked. Removing it now would shift the indices and the stride
                // N while the remaining data are still being tested.
                st->keep[i] = 0;
                st->removal_pending = 1;
            }
        }
    }

    // F: end of the datum.
    Update_Separation_Statistics(s, i, s->num_boreholes > 0 || s->sub_point_elecs > 0);
    // Counts the first time step only, after conversion and forced signs, so it covers the values
    // that are still zero or negative.
    if (s->app_res[i] <= 0)
        ++s->nonpositive_count;
    if (Trace_Log.enabled == 1 && i <= 1) {
        char tail[64];
        std::snprintf(tail, sizeof tail, "  gf %12.4e\n", s->geofac[i]);
        Trace_Datum(s, i, 'z', tail);
    }
    Min_Electrode_Separation_Datum(s, static_cast<int>(i));
    // A neutral value until Finish_Data_Statistics computes the real position error for all data.
    s->geofac_rel_error[i] = 1.0f;
    return 1;
}

// Runs once after the last datum, because it divides running sums and distances in place. The
// order matters: statistics of the full set, then marking, then one removal, and finally the
// ranges and the mean of what is left.
int Finish_Data_Statistics(Data_Read_State* st)
{
    Survey_Data* s = st->survey;
    Section_Reader* rd = st->rd;
    uint32_t* ohminv = rd->ohminv;
    int64_t N = s->num_data;
    char text[512];

    if (s->read_reduced_count > 0)
        Report_Line(rd,
                    "Number of data points where the number of electrodes in the array "
                    "configurations were reduced is %d",
                    s->read_reduced_count);
    if (s->nonpositive_count >= 1) {
        Report_Line(rd, "Number of data points with negative apparent resistivity values is %d out of %d data points.",
                    s->nonpositive_count, s->num_data);
        Check_Negative_Resistivities(s, rd->batch, static_cast<int>(*ohminv), rd->window);
    }
    Smallest_Absolute_Value(s);
    Min_Electrode_Separation(s);
    Error_Estimate_Statistics(s);
    Classify_Array_Alignment(s);

    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "Cal_Geofac_Sens_3D_Surface\n");
    // These errors have to be complete before the marking loop further down, which compares them
    // with geofac_error_cutoff.
    for (int64_t i = 0; i < N; ++i)
        s->geofac_rel_error[i] = Geometric_Factor_Position_Error(s, static_cast<int>(i), 1);
    s->geofac_rel_error_min = Data_Range(N, s->geofac_rel_error, &s->geofac_rel_error_max);
    Report_Line(rd, "Minimum and maximum geometric factor relative errors are %.2f and %.2f.",
                s->geofac_rel_error_min, s->geofac_rel_error_max);

    if (s->estimate_errors == 1 && s->data_err == 0)
        Estimate_Error_Data(s);
    if (s->data_err >= 1) {
        Mean_Relative_Error(s);
        Report_Line(rd, "Average data noise level is %.3f percent", s->mean_rel_error_percent);
    }

    const float spxx = static_cast<float>(s->spxx);
    // The stored distances are from here on in units of spxx, while the report multiplies them
    // back to metres: 4 m with spxx = 2 is stored as 2 and reported as 4.00.
    s->read_cp_dist_min /= spxx;
    s->read_cp_dist_max /= spxx;
    s->read_any_dist_min /= spxx;
    s->read_any_dist_max /= spxx;
    Report_Line(rd,
                "Minimum and maximum distance between current and potential electrode in same "
                "array are %.2f and %.2f.",
                s->read_cp_dist_min * spxx, s->read_cp_dist_max * spxx);
    Report_Line(rd, "Minimum and maximum distance between any two electrodes in same array are %.2f and %.2f.",
                s->read_any_dist_min * spxx, s->read_any_dist_max * spxx);

    if (s->read_buried_count >= 1 || s->sub_point_elecs >= 1)
        s->num_surface_data = s->num_data - s->read_buried_count;

    if (s->data_type == 1 && *ohminv != 1) {
        // The values were converted in Check_Datum_Value, so the rest of this function has to
        // treat them as apparent resistivities. input_data_type is left alone, and the wording of
        // the summary depends on it.
        s->data_type = 0;
        for (int64_t i = 0; i < N; ++i)
            if (s->app_res[i] <= 0)
                *ohminv = 2;
        if (rd->ohminv_saved == 1 || rd->ohminv_saved == 2)
            *ohminv = 2;
    }

    // Data whose potential would be too small to measure reliably.
    if (st->geosum[0] != 0 && s->large_geofac_choice != LARGE_GEOFAC_ACCEPT) {
        // geosum[0] serves as the sign that sums were formed at all. Resistance sets, except array
        // type 4, get none, so the array must have been handed over filled with zeros for the
        // check to be skipped.
        float hi = 0;
        float lo = Data_Range(N, st->geosum, &hi);
        s->read_geosum_min = lo;
        s->read_geosum_max = hi;
        int marked = 0;
        if (lo != 0 && hi != 0) {
            for (int64_t i = 0; i < N; ++i) {
                if (st->keep[i] == 0)
                    continue;
                // The limit is relative to the largest sum of the set: with a cutoff of 0.01 and
                // hi = 0.5, sums below 0.005 are marked. The two tests that follow apply only when
                // their options are on.
                int mark = st->geosum[i] < s->low_potential_cutoff * hi;
                if (!mark && s->use_geofac_error == 1)
                    mark = s->geofac_rel_error[i] > s->geofac_error_cutoff;
                if (!mark && s->remove_nonpositive == 1)
                    mark = s->app_res[i] <= 0;
                if (mark) {
                    // The value 2 keeps these marks apart from data already marked 0, so that
                    // accepting the large factors can undo them alone.
                    st->keep[i] = 2;
                    marked = 1;
                }
            }
        }
        if (marked)
            st->removal_pending = 1;
        // In batch mode nobody is asked, and the marked data are removed even if the choice is
        // still abort.
        if (marked && s->large_geofac_choice == LARGE_GEOFAC_ABORT && rd->batch == 0) {
            if (Ask_Large_Geometric_Factors)
                Ask_Large_Geometric_Factors(rd->window, 0, &s->large_geofac_choice);
            if (s->large_geofac_choice == LARGE_GEOFAC_ABORT)
                return Fail_Count(s);
            if (s->large_geofac_choice == LARGE_GEOFAC_ACCEPT) {
                for (int64_t i = 0; i < N; ++i)
                    if (st->keep[i] == 2)
                        st->keep[i] = 1;
                // Only the marks of this check were undone, so removal is still pending if any
                // datum had been marked 0 before.
                st->removal_pending = 0;
                for (int64_t i = 0; i < N && !st->removal_pending; ++i)
                    st->removal_pending = st->keep[i] == 0;
            }
        }
    }
    // The removal below treats any flag other than 0 as keep, so a remaining 2 has to become 0
    // first.
    for (int64_t i = 0; i < N; ++i)
        if (st->keep[i] == 2)
            st->keep[i] = 0;

    if (st->removal_pending) {
        // The horizontal sums are not among the record's arrays: close their gaps here.
        int64_t m = 0;
        // Closing the gaps in place works because m never passes i: with flags 1, 0, 1 the third
        // sum moves to the second place. The loop needs the old N.
        for (int64_t i = 0; i < N; ++i)
            if (st->keep[i])
                st->geosum[m++] = st->geosum[i];
        const int64_t M = Apply_Data_Selection(s, st->keep);
        rd->report_y += rd->step;
        Format_Text(text, sizeof text, "Number of data points reduced from %lld to %lld.",
                    static_cast<long long>(N), static_cast<long long>(M));
        if (rd->batch)
            Report_Line(rd, "%s", text);
        else
            Message_Box(text, "Data Change", BOX_OK | BOX_ICON_EXCLAMATION);
        s->num_data = static_cast<int32_t>(M);
        N = M;
        if (N > 0)
            s->min_app_res = s->max_app_res = s->app_res[0];
        // For resistances that are inverted directly app_res does not hold apparent resistivities,
        // so the logarithm sum cannot be rebuilt from it and stays as formed during reading.
        if (s->data_type != 1) {
            s->mean_log_res = 0;
            s->read_log_count = 0;
        }
        // N is now the reduced count, so this pass covers the first time step only.
        for (int64_t i = 0; i < N; ++i) {
            float v = s->app_res[i];
            if (v < s->min_app_res) s->min_app_res = v;
            if (v > s->max_app_res) s->max_app_res = v;
            if (s->data_type != 1 && v > 0.00001f) {
                s->mean_log_res += std::log(std::fabs(v));
                ++s->read_log_count;
            }
        }
    }
    // If every datum was removed there is no range to form, and the earlier limits remain.
    if (N > 0) {
        float hi = 0;
        s->read_geosum_min = Data_Range(N, st->geosum, &hi);
        s->read_geosum_max = hi;
    }

    rd->report_y += rd->step;
    Report_Line(rd, "Minimum and maximum x-locations are %.3f and %.3f.", s->xmin, s->xmax);
    Report_Line(rd, "Minimum and maximum y-locations are %.3f and %.3f.", s->ymin, s->ymax);
    Report_Line(rd, "Minimum and maximum resistiity values are %.3f and %.3f.", s->min_app_res, s->max_app_res);

    // The geometric mean of the values.
    int form_mean = 1;
    if (s->data_type == 1) {
        if (s->read_log_count <= 0) {
            form_mean = 0;
            if (s->num_boreholes == 0)
                s->data_scale = 100.0;
        }
    } else if (s->ntime == 1 && (s->read_log_count < 1 || s->read_log_count > s->num_data)) {
        // In a set with one time step a datum adds at most one logarithm, so a count outside 1 to
        // num_data cannot be right. Time-lapse sets are exempt, as they add one for each time
        // step.
        s->read_log_count = s->num_data;
    }
    if (form_mean && s->read_log_count > 0) {
        // mean_log_res changes here from a sum to a mean. Values of 10 and 1000 give (2.303 +
        // 6.908) / 2 = 4.605, and the exponential of that is 100, the geometric mean.
        s->mean_log_res /= s->read_log_count;
        s->data_scale = std::exp(s->mean_log_res);
    } else if (form_mean) {
        // No value entered the sum (every value of a time-lapse set missing
        // or zero): keep the neutral average rather than 0 / 0.
        s->mean_log_res = std::log(100.0);
        s->data_scale = 100.0;
    }
    const double average = s->data_scale;

    if (s->read_geosum_min > 0) {
        // The factor is 2 pi over the sum, so the largest sum gives the smallest factor: sums from
        // 0.01 to 0.5 are reported as factors from about 12.6 to 628. A minimum above 0 is needed
        // for both divisions.
        Format_Text(s->box_text, sizeof s->box_text,
                    "Minimum and maximum geometric factors are %14.6e to %14.6e. Ratio is %14.6e with "
                    "cutoff value %12.4e.",
                    6.283189 / s->read_geosum_max, 6.283189 / s->read_geosum_min,
                    s->read_geosum_max / s->read_geosum_min, s->low_potential_cutoff);
        Report_Line(rd, "%s", s->box_text);
    }
    const int plain = average > 1 && average < 100000;
    if (s->input_data_type == 0)
        Format_Text(s->box_text, sizeof s->box_text,
                    plain ? "Average resistivity value is %.3f over %d data points. Range of "
                            "resistivity values is %.4f to %.3f."
                          : "Average resistivity value is %14.6e over %d data points. Range of "
                            "resistivity values is %14.6e to %14.6e.",
                    average, s->read_log_count, s->min_app_res, s->max_app_res);
    else if (*ohminv == 1)
        Format_Text(s->box_text, sizeof s->box_text, "Range of resistance values is %10.4f to %10.4f.",
                    s->min_app_res, s->max_app_res);
    else
        Format_Text(s->box_text, sizeof s->box_text,
                    plain ? "Average resistivity value is %.3f over %d data points. Range of "
                            "resistance values is %14.6e to %14.6e."
                          : "Average resistivity value is %14.6e over %d data points. Range of "
                            "resistance values is %14.6e to %14.6e.",
                    average, s->read_log_count, s->min_app_res, s->max_app_res);
    Report_Line(rd, "%s", s->box_text);
    if (s->ip_type >= 1) {
        char line[128];
        Format_Text(line, sizeof line, "Range of apparent I.P. values is %8.3f to %8.3f.", s->read_ip_min,
                    s->read_ip_max);
        Report_Line(rd, "%s", line);
        // The I.P. line is added behind the text already in box_text, within the room that is
        // left, so the stored summary holds both lines.
        size_t used = std::strlen(s->box_text);
        std::snprintf(s->box_text + used, sizeof s->box_text - used, "\n%s", line);
    }
    // data_type is still 1 only when resistances are inverted directly. These may be negative, so
    // the smallest size is reported beside the signed range.
    if (s->data_type == 1) {
        float hi = 0;
        float lowest = 0;
        float lo = Data_Range(N, s->app_res, &hi);
        float hi_abs = 0;
        lowest = Data_Range_Abs(N, s->app_res, &hi_abs);
        Format_Text(s->box_text, sizeof s->box_text,
                    "Minimum and maximum resistance values are %12.4e and %12.4e. Lowest absolute "
                    "value is %12.4e.",
                    lo, hi, lowest);
        Report_Line(rd, "%s", s->box_text);
    } else if (N > 0) {
        float hi = 0;
        // The final range comes from the stored values themselves and replaces the one gathered
        // during reading, which had passed over zeros in its minimum.
        s->min_app_res = Data_Range(N, s->app_res, &hi);
        s->max_app_res = hi;
    }
    return 1;
}
