// The data lines of a survey data file: one entry per datum with the
// positions of its two to four electrodes, the value (apparent resistivity or
// resistance) and, as the headers announce them, errors, IP values, values of
// later time series and a user-defined geometric factor.
//
// The section is a stream of numbers: line breaks and every character that
// cannot start a number separate fields and carry no meaning, so an entry may
// span several lines or share one with the next. The "*" marker of a missing
// reading is recognised in IP fields only.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "datafile/data_read_state.h"
#include "datafile/read_report.h"
#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/numeric.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/text_parser.h"
#include "shell/trace_log.h"

namespace {

// Per-datum progress text, drawn every 1024 data.
struct Progress {
    char text[1024];
    // Length of the text so far. Each Add leaves it at sizeof text at the most, and that value
    // means the buffer is full.
    size_t used = 0;
    void Start() { used = 0; text[0] = '\0'; }
    void Add(const char* format, double a)
    {
        // snprintf returns the length it wanted to write, not what fitted, so used can pass the
        // end of the buffer. The clamp below keeps the subtraction in the next call from wrapping
        // round: with used at 1020 and 10 more characters, the sum 1030 is cut to 1024 and later
        // additions are skipped.
        if (used < sizeof text)
            used += std::snprintf(text + used, sizeof text - used, format, a);
        if (used > sizeof text)
            used = sizeof text;
    }
    void Add2(const char* format, double a, double b)
    {
        if (used < sizeof text)
            used += std::snprintf(text + used, sizeof text - used, format, a, b);
        if (used > sizeof text)
            used = sizeof text;
    }
};

// Extends the x and y extent of the electrodes by one position. With first set the old bounds are
// discarded, so the extent left by an earlier file cannot leak in; Read_Datum sets it for C1 of
// datum 0 alone.
void Widen_Range(Survey_Data* s, double x, double y, int first)
{
    if (first) {
        s->xmin = s->xmax = x;
        s->ymin = s->ymax = y;
        return;
    }
    if (x < s->xmin) s->xmin = x;
    if (x > s->xmax) s->xmax = x;
    if (y < s->ymin) s->ymin = y;
    if (y > s->ymax) s->ymax = y;
}

// Reads one electrode position of datum i: x and y, or an electrode number
// in index mode, then z when the data lines carry it. 0 when an electrode
// number lies outside the electrode-position table.
int Read_Position(Survey_Data* s, Section_Reader* rd, int64_t i, const char* name, double* x,
                  double* y, double* z, int with_z)
{
    // In index mode the field is one electrode number instead of two coordinates, and x and y come
    // from elec_pos, which must be filled before the first datum is read. A z in the data lines is
    // still read from the file in this mode; the z of the table is not used.
    if (s->elec_index_input == 1) {
        int k = Next_Int(rd);
        int64_t table = static_cast<int64_t>(s->ngridx) * s->ngridy;
        // Electrode numbers count from 1, the table from 0. On a grid of 10 by 4 the numbers 1 to
        // 40 pass, and number 13 takes entry 12, the third position of the second row.
        if (k < 1 || k > table) {
            char text[512], l1[128], l2[128];
            Tell_Finding(rd, 1, "Data Error",
                         Format_Text(text, sizeof text,
                                     "Error in data point %lld!\nThe %s electrode index is %d.\n"
                                     "It must be between 1 and %lld.",
                                     static_cast<long long>(i + 1), name, k, static_cast<long long>(table)),
                         Format_Text(l1, sizeof l1, "Error in data point  number %lld.", static_cast<long long>(i + 1)),
                         Format_Text(l2, sizeof l2, "The %s electrode index is %d.", name, k),
                         "It is outside the electrode positions.");
            return 0;
        }
        *x = s->elec_pos[k - 1].x;
        *y = s->elec_pos[k - 1].y;
    } else {
        *x = Next_Float(rd);
        *y = Next_Float(rd);
    }
    *z = with_z ? Next_Float(rd) : 0.0;
    return 1;
}

// Ends the reading with an empty data set, so that the record does not claim data of which only a
// part was read. It returns 0 so that a caller can leave with its result.
int Fail(Survey_Data* s)
{
    s->num_data = 0;
    return 0;
}

// The electrode-position table that electrode numbers address, for a normal
// or nonuniform grid (a trapezoidal grid section fills it itself): grid
// position (ix, iy) is entry iy ngridx + ix, in metres as the file gives the
// grid. A normal grid starts at 0 with its unit spacings; the survey grid
// check rebuilds the table in model units afterwards.
void Fill_Index_Table(Survey_Data* s)
{
    for (int iy = 0; iy < s->ngridy; ++iy)
        for (int ix = 0; ix < s->ngridx; ++ix) {
            // The product is formed in 64 bits, as in Read_Position. With ngridx 10 and spxx 2,
            // position (2, 1) is entry 12 and gets x = 4 and y = spyy.
            Electrode_Position_Record* e = &s->elec_pos[static_cast<int64_t>(iy) * s->ngridx + ix];
            e->x = s->grid_type == 1 ? s->xgrid[ix] : ix * s->spxx;
            e->y = s->grid_type == 1 ? s->ygrid[iy] : iy * s->spyy;
            e->z = 0;
        }
}

int Coincident(const Survey_Data* s, int64_t i, const double* ax, const double* ay, const double* az,
               const double* bx, const double* by, const double* bz)
{
    (void)s;
    // Exact comparison, without a tolerance: positions given by the same digits or the same
    // electrode number match, while positions a millimetre apart count as different.
    return ax[i] == bx[i] && ay[i] == by[i] && az[i] == bz[i];
}

// The coincident-electrode tests of datum i, in their order; 0 on the first that fails.
int Check_Coincident_Electrodes(Survey_Data* s, Section_Reader* rd, int64_t i, int n)
{
    // n is the electrode count after the reductions made in Read_Datum. It decides which pairs are
    // tested, because C2 and P2 hold no meaningful position when the count excludes them. One
    // fault is told at the most, the first in the chain.
    char text[1024];
    const int number = static_cast<int>(i + 1);
    const char* fault = nullptr;
    if (Coincident(s, i, s->c1_x, s->c1_y, s->c1_z, s->p1_x, s->p1_y, s->p1_z))
        fault = Format_Text(text, sizeof text,
                            "The C1 and P1 electrodes for data point\nnumber %d are at the same "
                            "location!\nPlease check your data file.\nThe location of the "
                            "electrodes are %.2f,%.2f  %.2f,%.2f",
                            number, s->c1_x[i], s->c1_y[i], s->p1_x[i], s->p1_y[i]);
    else if (n >= 3 && Coincident(s, i, s->c1_x, s->c1_y, s->c1_z, s->p2_x, s->p2_y, s->p2_z))
        fault = Format_Text(text, sizeof text,
                            "The C1 and P2 electrodes for data point\nnumber %d are at the same "
                            "location!\nPlease check your data file.\n\nC1 coordinates %.1f %.1f\n"
                            "P2 coordinates %.1f %.1f\nApparent resistivity %.3f\n",
                            number, s->c1_x[i], s->c1_y[i], s->p2_x[i], s->p2_y[i], s->app_res[i]);
    else if (n >= 3 && Coincident(s, i, s->p1_x, s->p1_y, s->p1_z, s->p2_x, s->p2_y, s->p2_z))
        fault = Format_Text(text, sizeof text,
                            "The P1 and P2 electrodes for data point\nnumber %d are at the same "
                            "location!\nPlease check your data file.",
                            number);
    else if (n == 4 && Coincident(s, i, s->c2_x, s->c2_y, s->c2_z, s->p1_x, s->p1_y, s->p1_z))
        fault = Format_Text(text, sizeof text,
                            "The C2 and P1 electrodes for data point\nnumber %d are at the same "
                            "location!\nPlease check your data file.",
                            number);
    else if (n == 4 && Coincident(s, i, s->c2_x, s->c2_y, s->c2_z, s->p2_x, s->p2_y, s->p2_z))
        fault = Format_Text(text, sizeof text,
                            "C2 electrode is located at %8.2f %8.2f %8.2f\nP2 electrode is located "
                            "at %8.2f %8.2f %8.2f\n\nThe C2 and P2 electrodes for data point\nnumber "
                            "%d are at the same location!\nPlease check your data file.",
                            s->c2_x[i], s->c2_y[i], s->c2_z[i], s->p2_x[i], s->p2_y[i], s->p2_z[i],
                            number);
    if (!fault)
        return 1;
    Tell_Finding(rd, 0, "Data Error", fault, nullptr, nullptr, nullptr);
    return 0;
}

// Reads entry i; 0 on a failure (already told).
int Read_Datum(Data_Read_State* st, int64_t i, Progress* progress)
{
    Survey_Data* s = st->survey;
    Section_Reader* rd = st->rd;
    const int64_t N = s->num_data;
    const uint32_t at = s->array_type;
    // Decides how many fields a position takes. As the section is a plain stream of numbers, a
    // wrong answer here would shift every later field of the file.
    const int with_z = s->num_boreholes > 0 || s->data_z_present == 1;

    // The datum starts out as kept and with zero factors; the checks further down work on these
    // entries through st.
    st->keep[i] = 1;
    s->geofac[i] = 0;
    st->geosum[i] = 0;

    // n starts as the count the file gives or the array type implies, and may drop below when two
    // electrodes coincide. What is read from the stream must still follow the layout of the file,
    // not the reduced count.
    int n;
    if (s->num_boreholes > 0 || at == 11) {
        n = Next_Int(rd);
        if (n < 2 || n > 4) {
            char text[256], l1[128], l2[128];
            Tell_Finding(rd, 1, "Data Error",
                         Format_Text(text, sizeof text,
                                     "Error in data point %lld!\nNumber of electrodes is %d.\nThere "
                                     "can only be 2 to 4 electrodes.",
                                     static_cast<long long>(i + 1), n),
                         Format_Text(l1, sizeof l1, "Error in data point  number %lld.", static_cast<long long>(i + 1)),
                         Format_Text(l2, sizeof l2, "Number of electrodes is %d.", n),
                         "There can only be 2 to 4 electrodes.");
            return Fail(s);
        }
    } else {
        // Array types 4 and 6 have two and three electrodes; the others reaching this branch have
        // four, and their lines carry no count.
        n = at == 4 ? 2 : at == 6 ? 3 : 4;
    }

    if (!Read_Position(s, rd, i, "C1", &s->c1_x[i], &s->c1_y[i], &s->c1_z[i], with_z))
        return Fail(s);
    progress->Start();
    progress->used = std::snprintf(progress->text, sizeof progress->text, "%lld %.3f %.3f ",
                                   static_cast<long long>(i + 1), s->c1_x[i], s->c1_y[i]);
    if (with_z)
        progress->Add("%.3f ", s->c1_z[i]);
    // C1 of the first datum starts the extent; all later positions can only widen it.
    Widen_Range(s, s->c1_x[i], s->c1_y[i], i == 0);

    // Types 1, 5, 7 and 8 carry C2 whatever the count says, so with boreholes a line of such a
    // type with a count of 2 still has four positions. Without this the C2 coordinates would be
    // taken for P1.
    const int has_c2 = n == 4 || at == 1 || at == 5 || at == 7 || at == 8;
    if (has_c2) {
        if (!Read_Position(s, rd, i, "C2", &s->c2_x[i], &s->c2_y[i], &s->c2_z[i], with_z))
            return Fail(s);
        progress->Add2("%.3f %.3f ", s->c2_x[i], s->c2_y[i]);
        if (with_z)
            progress->Add("%.3f ", s->c2_z[i]);
        Widen_Range(s, s->c2_x[i], s->c2_y[i], 0);
        // C1 and C2 at one point: the datum goes on as one of 3 electrodes. The position stays in
        // the arrays, and P2 is still read below since 3 satisfies the test for it.
        if (n == 4 && Coincident(s, i, s->c1_x, s->c1_y, s->c1_z, s->c2_x, s->c2_y, s->c2_z)) {
            n = 3;
            ++s->read_reduced_count;
        }
    }
    if (!Read_Position(s, rd, i, "P1", &s->p1_x[i], &s->p1_y[i], &s->p1_z[i], with_z))
        return Fail(s);
    progress->Add2("%.3f %.3f ", s->p1_x[i], s->p1_y[i]);
    if (with_z)
        progress->Add("%.3f ", s->p1_z[i]);
    Widen_Range(s, s->p1_x[i], s->p1_y[i], 0);
    const int has_p2 = n >= 3 || at == 1 || at == 5 || at == 6 || at == 7 || at == 8;
    if (has_p2) {
        if (!Read_Position(s, rd, i, "P2", &s->p2_x[i], &s->p2_y[i], &s->p2_z[i], with_z))
            return Fail(s);
        progress->Add2("%.3f %.3f ", s->p2_x[i], s->p2_y[i]);
        if (with_z)
            progress->Add("%.3f ", s->p2_z[i]);
        Widen_Range(s, s->p2_x[i], s->p2_y[i], 0);
        // The same for P1 and P2, leaving 2. A datum with both pairs coincident goes from 4 to 3
        // to 2 and adds 2 to read_reduced_count, so that counter counts reductions, not data.
        if (n >= 3 && Coincident(s, i, s->p1_x, s->p1_y, s->p1_z, s->p2_x, s->p2_y, s->p2_z)) {
            n = 2;
            ++s->read_reduced_count;
        }
    }
    s->data_nelec[i] = n;

    // A datum adds 1 at the most, however many of its electrodes have a positive z. Electrodes not
    // read have z 0 from Reset_Data_Arrays and so do not count.
    if (!(s->data_z_present == 1 && s->sub_point_elecs == 0)) {
        if (s->c1_z[i] > 0 || s->c2_z[i] > 0 || s->p1_z[i] > 0 || s->p2_z[i] > 0)
            ++s->read_buried_count;
    }
    // Exchanges C1 with P1 and C2 with P2. It has to wait until all positions are read and the
    // count is settled; the coincidence and geometry checks that follow see the exchanged roles.
    if (s->read_roles_exchanged == 1) {
        Swap_Electrodes(s, i, '1', 'P');
        Swap_Electrodes(s, i, '2', 'Q');
    }

    // From here the order of the fields is fixed: value, its error, the later series, IP with its
    // error, the later IP series, geometric factor. An optional field is consumed only when its
    // header flag is set.
    s->app_res[i] = static_cast<float>(Next_Float(rd));
    if (s->data_err > 0)
        s->data_error[i] = std::fabs(static_cast<float>(Next_Float(rd)));
    progress->Add("%.3f ", s->app_res[i]);
    // Must come before the IP fields, both for the order of the file and because the later IP
    // values are converted with the resistivities stored here.
    Read_Series_Values(s, rd->text, &rd->cursor, rd->length, i);

    if (s->ip_type > 0) {
        float ip = 0;
        // as_read keeps the number in the unit of the file, while ip becomes a chargeability. The
        // conversion needs app_res of the same datum, which has been read above.
        int missing = Get_Next_Float_Or_Missing(rd->text, &rd->cursor, rd->length, &ip, MISSING_IP_VALUE);
        float as_read = ip;
        if (!missing) {
            progress->Add("   %.3f", ip);
            ip = Chargeability_From_IP_Value(ip, s->app_res[i], s->ip_type, s->ip_param1, s->ip_param2);
        } else {
            if (progress->used < sizeof progress->text)
                progress->used += std::snprintf(progress->text + progress->used,
                                                sizeof progress->text - progress->used, "   ****");
        }
        // A chargeability of 0.995 or -0.995 is replaced by the missing marker; 0.985 is stored as
        // it is.
        if (ip <= -0.99f || ip >= 0.99f)
            ip = MISSING_IP_VALUE;
        s->ip_value[i] = ip;
        if (s->error_flag > 0) {
            float e = static_cast<float>(Next_Float(rd));
            s->ip_error[i] = std::fabs(
                Chargeability_From_IP_Value(e, s->app_res[i], s->ip_type, s->ip_param1, s->ip_param2));
        }
        // The cutoff is tested on the chargeability, but the range is kept in the unit of the
        // file. With the cutoff of 0.8, a chargeability of 0.85 stays in the data yet does not
        // widen the range.
        if (std::fabs(s->ip_value[i]) < s->ip_cutoff) {
            if (as_read > s->read_ip_max)
                s->read_ip_max = as_read;
            if (as_read < s->read_ip_min)
                s->read_ip_min = as_read;
        }
        Read_Series_IP_Values(s, rd->text, &rd->cursor, rd->length, i);
    }
    if (s->geofac_type == 2) {
        float g = static_cast<float>(Next_Float(rd));
        // Tested before the division: an infinite factor would otherwise be stored as an ordinary
        // 0.
        if (!Valid_Number(s, rd, g, "geometric factor", i))
            return 0;
        // Stored as the reciprocal of the factor in units of spxx. With spxx 2 and a factor of 50
        // m in the file, 50 / 2 = 25 and 0.04 is stored.
        s->geofac[i] = 1.0f / (g / static_cast<float>(s->spxx));
    }
    // Values beyond single precision are held as infinities: refused here,
    // with the datum's number, rather than by the inversion later.
    for (int t = 0; t < s->ntime; ++t) {
        // Each series is a block of N values, one after the other. With N = 100, datum index 5 of
        // the third series (t = 2) is element 205.
        const int64_t k = i + t * N;
        if (!Valid_Number(s, rd, s->app_res[k], "measured value", i) ||
            (s->data_err > 0 && !Valid_Number(s, rd, s->data_error[k], "error estimate", i)) ||
            (s->ip_type > 0 && s->error_flag > 0 && !Valid_Number(s, rd, s->ip_error[k], "IP error estimate", i)))
            return 0;
    }

    if (!Check_Datum_Value(st, i))
        return 0;

    if (progress->used < sizeof progress->text)
        progress->used += std::snprintf(progress->text + progress->used,
                                        sizeof progress->text - progress->used, "              ");
    // The text is put together for each datum but shown for indices 0, 1024, 2048 and so on, and
    // for the last one.
    if (i % 1024 == 0 || i == N - 1) {
        std::snprintf(s->message_text, 1024, "%s", progress->text);
        Report_In_Place(rd, "%s", s->message_text);
    }
    // Comes after the values are read because one of its messages prints the apparent resistivity.
    if (!Check_Coincident_Electrodes(s, rd, i, n))
        return Fail(s);
    return Check_Datum_Geometry(st, i);
}

}  // namespace

// Exchanges two electrodes of datum i, named '1' for C1, '2' for C2 and 'P' for P1; other letters
// mean P2. Only the positions move: data_nelec and the electrode index arrays are left alone. A
// second call with the same letters restores the datum.
void Swap_Electrodes(Survey_Data* s, int64_t i, char a, char b)
{
    auto arrays = [s](char which, double** x, double** y, double** z) {
        switch (which) {
        case '1': *x = s->c1_x; *y = s->c1_y; *z = s->c1_z; break;
        case '2': *x = s->c2_x; *y = s->c2_y; *z = s->c2_z; break;
        case 'P': *x = s->p1_x; *y = s->p1_y; *z = s->p1_z; break;
        default: *x = s->p2_x; *y = s->p2_y; *z = s->p2_z; break;
        }
    };
    double *ax, *ay, *az, *bx, *by, *bz;
    arrays(a, &ax, &ay, &az);
    arrays(b, &bx, &by, &bz);
    std::swap(ax[i], bx[i]);
    std::swap(ay[i], by[i]);
    std::swap(az[i], bz[i]);
}

// Writes one line for the first two data (indices 0 and 1) when the trace log is on and nothing
// for the rest. Without IP data the IP column shows 0 and ip_value is not read.
void Trace_Datum(const Survey_Data* s, int64_t i, char letter, const char* tail)
{
    if (Trace_Log.enabled != 1 || i > 1)
        return;
    float ip = s->ip_type > 0 ? s->ip_value[i] : 0.0f;
    Trace_Format(&Trace_Log,
                 "%c%1d %12.3f,%12.3f %12.3f,%12.3f %12.3f,%12.3f %12.3f,%12.3f   %12.4f %9.3f%s", letter,
                 s->data_nelec[i], s->c1_x[i], s->c1_y[i], s->c2_x[i], s->c2_y[i], s->p1_x[i], s->p1_y[i],
                 s->p2_x[i], s->p2_y[i], s->app_res[i], ip, tail);
}

// Reads the next field and returns 1 when it is a missing marker, with value set to missing_value.
// At the end of the text it returns 0 with value 0, which a caller cannot tell from a zero in the
// file.
int Get_Next_Float_Or_Missing(const char* text, int64_t* cursor, int64_t length, float* value,
                              float missing_value)
{
    *value = 0.0f;
    if (*cursor >= length - 1)
        return 0;
    // A field may start with a sign, a point, a digit or an asterisk; exponent letters are
    // accepted only inside it. So "1.5D-3" is one field, while in "E5" the letter is skipped and 5
    // is read.
    auto starts = [](char c) { return c == '+' || c == '-' || c == '.' || c == '*' || (c >= '0' && c <= '9'); };
    auto continues = [](char c) {
        return c == '+' || c == '-' || c == '.' || c == '*' || (c >= '0' && c <= '9') || c == 'D' ||
               c == 'E' || c == 'd' || c == 'e';
    };
    int64_t p = *cursor;
    while (p < length && !starts(text[p]))
        ++p;
    // Only separators were left; the cursor goes to the end so that further calls return at once.
    if (p >= length) {
        *cursor = length;
        return 0;
    }
    char token[MAX_NUMBER_TOKEN + 1];
    int n = 0;
    // Stops at the first separator or at MAX_NUMBER_TOKEN characters. What is left of a longer run
    // stays in the text and is met by the next call.
    while (p < length && n < MAX_NUMBER_TOKEN && continues(text[p]))
        token[n++] = text[p++];
    token[n] = '\0';
    *cursor = p;
    // One asterisk anywhere in the field is enough, so "*", "****" and "5*" are all missing.
    if (std::strchr(token, '*')) {
        *value = missing_value;
        return 1;
    }
    // The number parser converts the same token in the C locale.
    int64_t c = 0;
    *value = static_cast<float>(Get_Next_Float(token, &c, n + 1));
    return 0;
}

// Reads the values of series 2 to ntime of datum i, each followed by its error when the file has
// errors. Series 1 has been read by the caller and gets time 0 here.
void Read_Series_Values(Survey_Data* s, const char* text, int64_t* cursor, int64_t length, int64_t i)
{
    const int64_t N = s->num_data;
    s->datum_time[i] = 0.0f;
    for (int t = 2; t <= s->ntime; ++t) {
        // t counts from 1 here, so the block offset is t - 1: with N = 100, i = 5 and t = 3 the
        // element is 205.
        int64_t k = i + (t - 1) * N;
        // The sign is dropped for the later series, whereas the value of the first series keeps
        // it.
        s->app_res[k] = std::fabs(static_cast<float>(Get_Next_Float(text, cursor, length)));
        if (s->data_err > 0)
            s->data_error[k] = static_cast<float>(Get_Next_Float(text, cursor, length));
        s->datum_time[k] = s->time_interval[t - 1];
    }
}

// The IP counterpart of Read_Series_Values, which must have run for the same datum: each
// conversion uses app_res of its own series, not that of the first.
void Read_Series_IP_Values(Survey_Data* s, const char* text, int64_t* cursor, int64_t length, int64_t i)
{
    const int64_t N = s->num_data;
    s->datum_time[i] = 0.0f;
    for (int t = 2; t <= s->ntime; ++t) {
        int64_t k = i + (t - 1) * N;
        float ip = 0;
        int missing = Get_Next_Float_Or_Missing(text, cursor, length, &ip, MISSING_IP_VALUE);
        // The marker is not a measurement and must not go through the conversion.
        if (!missing)
            ip = Chargeability_From_IP_Value(ip, s->app_res[k], s->ip_type, s->ip_param1, s->ip_param2);
        if (ip <= -1.0f || ip >= 1.0f)
            ip = MISSING_IP_VALUE;
        s->ip_value[k] = ip;
        if (s->data_err > 0) {
            float e = static_cast<float>(Get_Next_Float(text, cursor, length));
            s->ip_error[k] = std::fabs(
                Chargeability_From_IP_Value(e, s->app_res[k], s->ip_type, s->ip_param1, s->ip_param2));
        }
        s->datum_time[k] = s->time_interval[t - 1];
    }
}

// Clears the data arrays and sets the statistics to their starting values. ntime and num_data must
// be final, since they give the length cleared, and the arrays must hold one element more than the
// data. elec_pos is left alone because a trapezoidal grid section may already have filled it.
void Reset_Data_Arrays(Survey_Data* s)
{
    const int64_t count = static_cast<int64_t>(s->ntime) * s->num_data + 1;
    // Null arrays are skipped. The element size comes from the pointer type, so integer, float and
    // double arrays share this code.
    auto zero = [count](auto* a) {
        if (a)
            std::memset(a, 0, sizeof(*a) * count);
    };
    zero(s->data_nelec);
    zero(s->c1_x); zero(s->c1_y); zero(s->c1_z);
    zero(s->c2_x); zero(s->c2_y); zero(s->c2_z);
    zero(s->p1_x); zero(s->p1_y); zero(s->p1_z);
    zero(s->p2_x); zero(s->p2_y); zero(s->p2_z);
    zero(s->app_res); zero(s->data_error); zero(s->ip_value); zero(s->ip_error);
    zero(s->datum_time); zero(s->geofac); zero(s->geofac_rel_error);
    zero(s->c1_index); zero(s->c2_index); zero(s->p1_index); zero(s->p2_index);

    // Minima start high and maxima low, so that ordinary data replace both.
    s->min_app_res = 10000000.0f;
    s->max_app_res = 0.0f;
    s->mean_log_res = 0.0;  // the logarithm sum until the mean is formed
    s->read_log_count = 0;
    s->read_ip_max = -10000000.0f;
    s->read_ip_min = 10000000.0f;
    s->read_geosum_min = s->read_geosum_max = 0.0f;
    s->read_cp_dist_min = 1000000.0f;
    s->read_cp_dist_max = 0.0f;
    s->read_any_dist_min = 1000000.0f;
    s->read_any_dist_max = 0.0f;
    // Starts crossed, the maximum at the smallest possible count and the minimum at the largest,
    // so that counts from 2 to 4 can only move them the right way.
    s->nelec_max = 2;
    s->nelec_min = 4;
    s->read_fewer_than_three = 0;
    s->nonpositive_count = 0;
    s->read_reduced_count = 0;
    s->read_buried_count = 0;
    // Set anew for each file, before Read_Datum uses it to decide which IP values enter the range.
    s->ip_cutoff = 0.8f;
}

// Reads the whole data section and returns 1 on success, 0 otherwise. The record is prepared
// first, then the data are read in file order up to the first failure, and the closing statistics
// are formed only over a complete set.
int Get_Data_Points(Survey_Data* s, Section_Reader* rd)
{
    Report_Line(rd, "Reading data points");
    // A copy, because Fail sets num_data to 0 while the reading is under way.
    const int64_t N = s->num_data;
    Reset_Data_Arrays(s);
    Read_Z_Coordinates_Keyword(s, rd);
    s->large_geofac_choice = 0;
    // Has to be done before the loop, since Read_Position looks up electrode numbers in this table
    // while reading.
    if (s->elec_index_input == 1 && s->grid_type != 2)
        Fill_Index_Table(s);
    // Wenner-Schlumberger data are read with the current and potential
    // electrodes exchanged when automatic re-sorting is on; the writers put
    // the roles back as the file gave them, so a saved file reads the same.
    s->read_roles_exchanged = s->auto_resort == 1 && s->array_subtype == 7 && s->auto_switch == 1 ? 1 : 0;

    Data_Read_State st;
    st.survey = s;
    st.rd = rd;
    // The extra element keeps the request above zero when the file announces no data.
    if (Alloc_Array(&st.keep, N + 1) != 0 || Alloc_Array(&st.geosum, N + 1) != 0) {
        Report_Allocation_Failure("the data points", static_cast<size_t>(N + 1) * (sizeof(char) + sizeof(float)));
        Free_Array(&st.keep);
        Free_Array(&st.geosum);
        return Fail(s);
    }
    // T = low_potential_cutoff x 0.5 x 1/(6.284 spxx), in single precision.
    float reciprocal = static_cast<float>(1.0 / (6.284 * s->spxx));
    // With a cutoff of 0.01 and spxx 2 this is 0.005 x 0.07957, about 0.0004. It depends on spxx
    // alone among the grid values, so one threshold serves all data.
    st.threshold = static_cast<float>(s->low_potential_cutoff * 0.5f) * reciprocal;

    Progress progress;
    int result = 1;
    for (int64_t i = 0; i < N; ++i) {
        if (!Read_Datum(&st, i, &progress)) {
            result = 0;
            break;
        }
    }
    // Finish_Data_Statistics can still refuse the set, so its result replaces the 1 of the loop.
    if (result) {
        rd->report_y += rd->step;
        result = Finish_Data_Statistics(&st);
    }
    // Reached after success and failure alike, as the loop is left with break and not with return;
    // a return added above would leak both arrays.
    Free_Array(&st.keep);
    Free_Array(&st.geosum);
    return result;
}
