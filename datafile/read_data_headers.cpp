// The headers between the electrode sections and the data lines: the number
// of data points (with the electrode-index line), the IP header, the
// time-lapse header, the error-estimate header and the z-coordinates line that
// opens the data lines. They decide which fields every data entry holds.
#include <cstdio>
#include <cstring>

#include "datafile/datafile.h"
#include "datafile/read_report.h"
#include "shell/alloc.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/text_parser.h"

namespace {

// Copies the label into a 1 KB text field, cut after 32 characters.
void Keep_Text(char* field, size_t size, const char* label)
{
    std::snprintf(field, size, "%.32s", label);
}

// The per-series arrays of the record hold capacity.series entries (+ 1).
int64_t Series_Limit(const Survey_Data* survey, const System_Info_Record* si)
{
    // The smaller of the two limits wins: 100 from the system and a capacity of 40 give 40. A
    // capacity of 0 or less means none is set, and the system limit stands alone.
    int64_t limit = si->Max_Time_Series;
    if (survey->capacity_limit.series > 0 && survey->capacity_limit.series < limit)
        limit = survey->capacity_limit.series;
    return limit;
}

// Works like Series_Limit, but the result is meant for the values of all series together, not for
// the data of one series.
int64_t Data_Limit(const Survey_Data* survey, const System_Info_Record* si)
{
    int64_t limit = si->Max_Data_Points;
    if (survey->capacity_limit.data_points > 0 && survey->capacity_limit.data_points < limit)
        limit = survey->capacity_limit.data_points;
    return limit;
}

// The data of all series must be within the data limits; the per-datum
// arrays then grow to hold them.
int Check_Total_Data(Survey_Data* survey, Section_Reader* rd)
{
    char text[512], l2[128], l3[128];
    const int64_t limit = Data_Limit(survey, rd->system);
    // Widened before the multiplication: 100000 data in 50000 series make 5000000000, which does
    // not fit in 32 bits.
    const int64_t total = static_cast<int64_t>(survey->num_data) * survey->ntime;
    // A total equal to the limit still fits.
    if (total <= limit) {
        Survey_Alloc_Failure failure;
        // Arrays grow only when a capacity has been set. A negative count in the file passes the
        // limit test above, so it is raised to 0 for the growth; Read_Number_Of_Data refuses it
        // afterwards.
        if (survey->capacity_limit.data_points > 0 &&
            Grow_Data_Arrays(survey, total < 0 ? 0 : total, survey->ntime, &failure) != 0) {
            // The growth may fail without naming an array, and then the general name is used.
            Report_Allocation_Failure(failure.what ? failure.what : "the survey data arrays", failure.bytes);
            return 0;
        }
        return 1;
    }
    if (survey->ntime > 1)
        Format_Text(text, sizeof text,
                    "Number of time series is %d and data points is %d.\nThe total data set is too "
                    "large.\nMaximum number is %lld\n",
                    survey->ntime, survey->num_data, static_cast<long long>(limit));
    else
        Format_Text(text, sizeof text, "Too many data points. Maximum number is %lld\n",
                    static_cast<long long>(limit));
    Tell_Finding(rd, 1, "Data error", text, "Too many data points.",
                 Format_Text(l2, sizeof l2, "Number of data points is %lld.", static_cast<long long>(total)),
                 Format_Text(l3, sizeof l3, "The maximum number allowed is %lld.", static_cast<long long>(limit)));
    return 0;
}

}  // namespace

int Read_Number_Of_Data(Survey_Data* survey, Section_Reader* rd)
{
    char text[256], l2[128];
    survey->num_data = Next_Int(rd);
    // Starts equal to the full count.
    survey->num_surface_data = survey->num_data;
    survey->read_buried_count = 0;
    Report_Line(rd, "Number of data points %d", survey->num_data);
    // ntime is still 1 from the reset, so this tests the data of one series.
    // Read_Time_Series_Section repeats the test when it knows the number of series.
    if (!Check_Total_Data(survey, rd))
        return 0;
    // 34 data are refused and 35 accepted; zero and negative counts end here too. num_data keeps
    // the number as read until the common end of Read_Data_File clears it.
    if (survey->num_data < 35) {
        Tell_Finding(rd, 1, "Data error",
                     Format_Text(text, sizeof text,
                                 "Too few data points.\nYou only have %d data points.\nMinimum "
                                 "number is 35\n",
                                 survey->num_data),
                     "Too few data points.",
                     Format_Text(l2, sizeof l2, "Number of data points is %d.", survey->num_data),
                     "Minimum number is 35.");
        return 0;
    }
    // The optional index line comes straight after the count, so it has to be tried before the IP
    // header.
    Read_Index_Keyword(survey, rd);
    return 1;
}

void Read_Index_Keyword(Survey_Data* survey, Section_Reader* rd)
{
    // Looks at the line without moving the cursor, so when the keyword is absent the same line is
    // still there for Read_IP_Section.
    Peek_Line(rd);
    if (!Contains(rd->label, "index")) {
        survey->elec_index_input = 0;
        return;
    }
    Take_Line(rd);
    // Only 1 selects index positions; any other number means x,y positions.
    if (Next_Int(rd) == 1) {
        survey->elec_index_input = 1;
        Report_Line(rd, "Electrode index positions given in main data section");
    } else {
        survey->elec_index_input = 0;
        Report_Line(rd, "Electrodes x,y positions given in main data section");
    }
}

int Read_IP_Section(Survey_Data* survey, Section_Reader* rd)
{
    char text[256], l2[128], l3[128];
    survey->ip_type = 0;
    // Take_Line moves the cursor, so the place is kept in order to give the line back when it is
    // not an IP heading.
    int64_t saved = rd->cursor;
    Take_Line(rd);
    // The first letter alone decides. A time-series heading starting with T, for instance, goes
    // back untouched to the next reader.
    if (rd->label[0] != 'I' && rd->label[0] != 'i') {
        rd->cursor = saved;
        return 1;
    }
    Take_Line(rd);  // the IP quantity
    char quantity[1024];
    // The unit line read next overwrites rd->label, while the quantity is needed again at the end
    // to choose the type. It is kept here without the cut at 32 characters.
    std::snprintf(quantity, sizeof quantity, "%s", rd->label);
    // Refused before any parameter is read.
    if (Contains(quantity, "decay")) {
        Tell_Finding(rd, 0, "I.P. data Error",
                     "The data format with the full decay curve values is not supported in this version.",
                     "The data format with the full decay", "curve values is not supported in",
                     "this version.");
        survey->num_data = 0;
        return 0;
    }
    Keep_Text(survey->ip_text, sizeof survey->ip_text, quantity);
    Take_Line(rd);  // the unit
    Keep_Text(survey->ip_unit_text, sizeof survey->ip_unit_text, rd->label);
    // The first parameter follows the unit line and the second follows it directly, so both must
    // be read in this order whatever the type is.
    survey->ip_param1 = static_cast<float>(Next_Float(rd));
    if (!Valid_Number(survey, rd, survey->ip_param1, "first IP parameter", -1))
        return 0;
    // A negative first parameter is refused for every type, before the type is known.
    if (survey->ip_param1 < 0) {
        Tell_Finding(rd, 0, "I.P. data Error", "There is an error in the value for first IP parameter!",
                     "Error in value for first IP parameter.",
                     Format_Text(l2, sizeof l2, "It is given as %.3f.", survey->ip_param1),
                     "It must be more than 0.");
        survey->num_data = 0;
        return 0;
    }
    survey->ip_param2 = static_cast<float>(Next_Float(rd));
    if (!Valid_Number(survey, rd, survey->ip_param2, "second IP parameter", -1))
        return 0;
    Report_Line(rd, "IP data present as %s in %s with settings %.2f and %.2f", survey->ip_text,
                survey->ip_unit_text, survey->ip_param1, survey->ip_param2);

    // The type is chosen by letters near the start of the quantity, and the order of the tests
    // matters. M gives metal factor, type 2. Without a P it is chargeability, type 1, which is
    // thus also the result for an unknown word. With a P, an H close behind it, as in PHASE, gives
    // type 4, and PERCENT gives type 3.
    if (Letter_Among(quantity, 0, 2, 'M')) {
        survey->ip_type = 2;
        Report_Line(rd, "IP values given in terms of metal factor");
    } else if (!Letter_Among(quantity, 0, 2, 'P')) {
        survey->ip_type = 1;
        Report_Line(rd, "IP values given in terms of chargeability");
    } else if (Letter_Among(quantity, 1, 3, 'H')) {
        survey->ip_type = 4;
        Report_Line(rd, "IP values given in terms of Phase Angle");
    } else {
        survey->ip_type = 3;
        Report_Line(rd, "IP values given in terms of Percent Frequency Effect");
        // The two parameters are frequencies here and must satisfy 0 < first < second: 0.1 and 1.0
        // pass, 1.0 and 1.0 do not. The negated form also refuses a value that is not a number.
        if (!(survey->ip_param1 > 0) || !(survey->ip_param1 < survey->ip_param2)) {
            Tell_Finding(rd, 0, "Data Error", "There is an error in IP measurement frequency values!",
                         "There is an error in the IP", "measurement frequency values.",
                         Format_Text(l3, sizeof l3, "They are given s %.3f and %.3f.",
                                     survey->ip_param1, survey->ip_param2));
            survey->num_data = 0;
            return 0;
        }
    }
    (void)text;
    return 1;
}

int Read_Time_Series_Section(Survey_Data* survey, Section_Reader* rd)
{
    char text[256], l1[128], l2[128];
    // Set before the heading is looked at, so a file without one leaves as a single series.
    survey->ntime = 1;
    int64_t saved = rd->cursor;
    Take_Line(rd);
    if (rd->label[0] != 'T' && rd->label[0] != 't') {
        rd->cursor = saved;
        return 1;
    }
    Take_Line(rd);  // "Type of time lapse data (0=static,1=dynamic)"
    survey->timelapse_type = static_cast<uint32_t>(Next_Int(rd));
    Take_Line(rd);  // "Number of time sections"
    const int n = Next_Int(rd);
    const int64_t limit = Series_Limit(survey, rd->system);
    // A heading with one series is refused; a single data set has to leave the heading out. The
    // upper limit also protects the arrays filled below, which are indexed by series.
    if (n < 2 || n > limit) {
        Tell_Finding(rd, 0, "Data Error",
                     Format_Text(text, sizeof text, "Number of time series is %d!\nIt must be between 2 and %lld.",
                                 n, static_cast<long long>(limit)),
                     Format_Text(l1, sizeof l1, "Number of time series is %d!", n),
                     Format_Text(l2, sizeof l2, "It must be between 2 and %lld.", static_cast<long long>(limit)),
                     "Please check your data file.");
        survey->num_data = 0;
        return 0;
    }
    // Must be stored before the next check, which takes ntime from the record. With a limit of
    // 100000 and 30000 data, 3 series make 90000 and pass, while 4 make 120000 and fail.
    survey->ntime = n;
    // The data count was checked with one series; all series together must
    // fit the per-datum arrays too.
    if (!Check_Total_Data(survey, rd)) {
        // Goes back to one series, so the common end does not work with a number that was refused.
        survey->ntime = 1;
        survey->num_data = 0;
        return 0;
    }
    Take_Line(rd);  // "Time unit"
    // The line before was only the heading; this one holds the unit itself.
    Take_Line(rd);
    std::snprintf(survey->time_unit, sizeof survey->time_unit, "%.511s", rd->label);

    // "Positivity constraints set in file" may stand anywhere in the file.
    survey->positivity_by_series = 0;
    // The first letter is left out, so the heading is found with a capital or a small p. The rest
    // must match exactly.
    const char* key = "ositivity constraints set in file";
    const size_t key_length = std::strlen(key);
    // The search uses its own position and never moves rd->cursor, so the reading of the series
    // goes on where it was. A text shorter than the key is not searched at all.
    for (int64_t p = 0; p + static_cast<int64_t>(key_length) <= rd->length; ++p) {
        if (std::memcmp(rd->text + p, key, key_length) != 0)
            continue;
        int64_t c = p + static_cast<int64_t>(key_length);
        // The number stands after the heading's line, so the rest of that line is skipped first.
        while (c < rd->length && rd->text[c] != '\n' && rd->text[c] != '\r')
            ++c;
        // The scan stops at the end of the text: a missing number reads 0.
        int v = Get_Next_Integer(rd->text, &c, rd->length);
        // Held to the range 0 to 2: 5 becomes 2 and -1 becomes 0.
        v = v < 0 ? 0 : v > 2 ? 2 : v;
        survey->positivity_by_series = static_cast<uint32_t>(v);
        if (v != 0) {
            Report_Line(rd, "Positivity constraints set in file");
            // The first series has no entry in the loop below, so its value is set here.
            survey->series_positivity[0] = 0;
        }
        // Only the first occurrence counts.
        break;
    }
    // Times are counted from the first series, for which the file gives no entry. The loop
    // therefore starts with series 2, stored at index 1.
    survey->time_interval[0] = 0;
    for (int i = 2; i <= n; ++i) {
        Take_Line(rd);  // "Time series %d"
        survey->time_interval[i - 1] = static_cast<float>(Next_Float(rd));
        if (!Valid_Number(survey, rd, survey->time_interval[i - 1], "time of a time series", -1))
            return 0;
        // The extra number follows the time only when the setting is on. Reading it in other files
        // would take the cursor into the next heading.
        if (survey->positivity_by_series > 0)
            survey->series_positivity[i - 1] = Next_Int(rd);
    }
    Report_Line(rd, "Number of time series is %d. Last time series interval is %.1f.", n,
                survey->time_interval[n - 1]);
    return 1;
}

int Read_Error_Estimate_Type(Survey_Data* survey, Section_Reader* rd)
{
    // Only a look ahead: without the heading the line stays for the reader of the data lines, and
    // the error fields keep the zeros of the reset.
    Peek_Line(rd);
    if (!Letter_Among(rd->label, 0, 1, 'E'))
        return 1;
    Take_Line(rd);  // "Error estimate for data present"
    Take_Line(rd);  // "Type of error estimate (0=same unit as data)"
    // Anything but 1 is taken as type 0, so error_type has no other value after this section.
    survey->error_type = Next_Int(rd) == 1 ? 1 : 0;
    survey->data_err = 1;
    survey->error_flag = 1;
    Report_Line(rd, "Data error estimate present type %d", survey->error_type);
    return 1;
}

void Read_Z_Coordinates_Keyword(Survey_Data* survey, Section_Reader* rd)
{
    // The line is optional and stays in place when it is something else, since it may already be
    // the first data line.
    Peek_Line(rd);
    if (Contains(rd->label, "coordinates")) {
        Take_Line(rd);
        // Only 1 means that z is present; the number is read in either case, so the cursor ends
        // behind it.
        if (Next_Int(rd) == 1) {
            survey->data_z_present = 1;
            Report_Line(rd, "Z coordinates present in data lines.");
        } else {
            survey->data_z_present = 0;
            Report_Line(rd, "Z coordinates not present in data lines.");
        }
    } else {
        survey->data_z_present = 0;
    }
    // Comes last because it overrides the file: with subsurface point electrodes each data line is
    // read with z, even when the keyword is absent or its number is 0.
    if (survey->num_point_elecs > 0 && survey->sub_point_elecs > 0)
        survey->data_z_present = 1;
}
