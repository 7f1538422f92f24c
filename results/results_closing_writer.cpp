// Section writers of the closing part of the results file (section C), for
// the run's end-of-run writer. Each writes one section into an open text
// file and returns 0, or 1 when the stream reports a write error.
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "datafile/write_data_file.h"
#include "results/results_file.h"
#include "shell/binary_io.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/settings_file.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// The stream's error flag stays set once a write has failed, so one test at the end of a section
// covers every fprintf, fputs and fputc before it, including those of earlier sections written to
// the same stream. This is why the section writers ignore the results of their single writes and
// also return this state when they skip their section. Text still in the stream's buffer has not
// reached the file yet, so a 0 says nothing about it.
int Stream_State(FILE* file) { return std::ferror(file) != 0 ? 1 : 0; }

}  // namespace

int Print_Topography_Removal(const Survey_Data* survey, FILE* file)
{
    // The fifth number is the mean height turned from unit spacings into survey units by spxx; the
    // four before it are fixed text that keeps the line at five values.
    std::fprintf(file, "Topography removal parameters\n0.00, 0.00, 0.00, 0.00, %.3f\n",
                 static_cast<double>(survey->zaverage) * survey->spxx);
    return Stream_State(file);
}

int Print_Distorted_Topography(const Survey_Data* survey, float damping, int64_t cells, const char* corner_file,
                               FILE* file)
{
    // No cells or no file name means there is no section to write, and the return value then only
    // reflects the state of the stream.
    if (cells < 1 || !corner_file || corner_file[0] == '\0')
        return Stream_State(file);
    FILE* in = Open_Buffer_File(corner_file, "rb");
    if (!in)
        return Stream_State(file);
    // The whole corner file is read before the first line is printed, so a short file leaves
    // nothing in the results instead of a heading with an incomplete list.
    std::vector<float> corners;
    bool whole = false;
    try {
        // Each cell takes 24 floats, so 10 cells need 240 values or 960 bytes. The cast comes
        // first so that the product is formed in size_t. When the memory cannot be had, the
        // section is dropped just as for a short file.
        corners.resize(static_cast<size_t>(cells) * 24);
        whole = std::fread(corners.data(), sizeof(float), corners.size(), in) == corners.size();
    } catch (const std::bad_alloc&) {
        whole = false;
    }
    // Reached after a full read, a short read and a failed allocation alike, because the catch
    // block does not return; the file is therefore closed on every path.
    std::fclose(in);
    if (!whole)
        return Stream_State(file);
    const Survey_Data* s = survey;
    // This is the product Print_Topography_Removal writes as its fifth value. It is taken off
    // every Z_Out result below, so the z lines are relative to the mean height.
    const double top = static_cast<double>(s->zaverage) * s->spxx;
    std::fprintf(file, "Damped distorted topography modelling used\nDamping factor\n%.3f\nCoordinates for model blocks\n",
                 static_cast<double>(damping));
    for (int64_t c = 0; c < cells; ++c) {
        // The values of a cell lie together: x of the 8 corners at 0 to 7, y at 8 to 15, z at 16
        // to 23. Cell 2 thus starts at float 48 and its first y is float 56.
        const float* v = corners.data() + 24 * c;
        double x[8], y[8], z[8];
        for (int q = 0; q < 8; ++q) {
            x[q] = X_Out(s, v[q]);
            y[q] = Y_Out(s, v[8 + q]);
            z[q] = Z_Out(s, v[16 + q]) - top;
        }
        // Three lines per cell, one for each coordinate and not one for each corner; a corner is
        // read down the same column of the three lines.
        std::fprintf(file, "%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f\n", x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7]);
        std::fprintf(file, "%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f\n", y[0], y[1], y[2], y[3], y[4], y[5], y[6], y[7]);
        std::fprintf(file, "%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f\n", z[0], z[1], z[2], z[3], z[4], z[5], z[6], z[7]);
    }
    return Stream_State(file);
}

int Print_Finer_Topography(const Survey_Data* survey, int factor, const float* heights, FILE* file)
{
    // Besides a factor below 1, missing heights, a survey without topography (topo_type 0) and
    // grid_type 2 also leave the section out.
    if (factor < 1 || !heights || survey->topo_type == 0 || survey->grid_type == 2)
        return Stream_State(file);
    // Each gap between two electrodes is split into factor steps, and the 1 adds the closing node:
    // 5 electrodes with factor 4 give 4 x 4 + 1 = 17 columns. heights must hold rows x columns
    // values, with x running fastest.
    const int64_t columns = static_cast<int64_t>(survey->ngridx - 1) * factor + 1;
    const int64_t rows = static_cast<int64_t>(survey->ngridy - 1) * factor + 1;
    std::fprintf(file, "Finer Topography Grid Used\nInterpolation Nodes\n%d\n", factor);
    for (int64_t r = 0; r < rows; ++r) {
        for (int64_t c = 0; c < columns; ++c) {
            std::fprintf(file, "%14.4f ", H_Out(survey, heights[c + r * columns]));
            // Long rows are folded after every 20 values. The second condition leaves out the fold
            // after the last value, because the row's own newline follows; without it a row of 40
            // values would be followed by an empty line.
            if ((c + 1) % 20 == 0 && c + 1 < columns)
                std::fputc('\n', file);
        }
        std::fputc('\n', file);
    }
    return Stream_State(file);
}

int Print_Sensitivity_Section(const Survey_Data* survey, int64_t cells, const float* sensitivity,
                              const float* cell_volumes, int normalised, FILE* file)
{
    // Turns volumes from cubed unit spacings into cubed survey units, for the minimum and maximum
    // lines only: with a spacing of 2, a volume of 0.5 is written as 4.0000. The Sensitivity/vol
    // column stays per cubed unit spacing.
    const double cube = survey->spxx * survey->spxx * survey->spxx;
    std::fputs("Blocks sensitivity values\n          Resistivity\nBlock No.  Sensitivity  Sensitivity/vol\n", file);
    double sum = 0;
    double vmin = 0, vmax = 0;
    for (int64_t c = 0; c < cells; ++c) {
        // Without volumes every cell counts as 1, so both sensitivity columns show the same
        // number. A volume of zero or less gives 0 per volume instead of a division by zero.
        const double volume = cell_volumes ? cell_volumes[c] : 1.0;
        const double per_volume = volume > 0 ? sensitivity[c] / volume : 0.0;
        std::fprintf(file, "%6lld   %12.4e   %12.4e\n", static_cast<long long>(c + 1),
                     static_cast<double>(sensitivity[c]), per_volume);
        sum += sensitivity[c];
        // The first cell sets both limits; starting from the initial 0 would keep the minimum at 0
        // for ever. With no cells both stay 0, and the average is written as 0 as well.
        vmin = c == 0 ? volume : std::fmin(vmin, volume);
        vmax = c == 0 ? volume : std::fmax(vmax, volume);
    }
    std::fprintf(file, "Average Sensitivity %12.4e\n", cells > 0 ? sum / static_cast<double>(cells) : 0.0);
    std::fprintf(file, "Minimum cell volume\n%11.4f\nMaximum cell volume\n%11.4f\n", vmin * cube, vmax * cube);
    std::fputs(normalised ? "Sensitivity values normalised\n" : "Sensitivity values not normalised\n", file);
    return Stream_State(file);
}

int Print_Reference_Model_Section(float reference_resistivity, float reference_ip, FILE* file)
{
    std::fprintf(file, "REFERENCE MODEL USED\nCONSTANT REFERENCE MODEL METHOD\nReference resistivity is\n%.3f\n",
                 static_cast<double>(reference_resistivity));
    // A reference IP of exactly 0 is a value and is written.
    if (reference_ip >= 0)
        std::fprintf(file, "Reference IP is\n%.5f\n", static_cast<double>(reference_ip));
    return Stream_State(file);
}

int Print_Resolution_Table(int64_t cells, const float* resolution, const float* ip_resolution,
                           const float* cell_volumes, float minimum_volume, int psf, int approximate, FILE* file)
{
    // Scales a value by the ratio of the smallest volume to the cell's own, so a cell of minimum
    // volume keeps its value and larger cells are reduced. With a minimum of 0.5, a cell of volume
    // 2 and resolution 0.8 gives 0.8 x 0.5 / 2 = 0.2. Without volumes the value is simply
    // multiplied by minimum_volume.
    auto scaled = [cell_volumes, minimum_volume](const float* values, int64_t c) {
        const double v = cell_volumes ? cell_volumes[c] : 1.0;
        return v > 0 ? values[c] * minimum_volume / v : 0.0;
    };
    // The headings must match the columns the loop below writes for the same psf and
    // ip_resolution. approximate only changes the title of the table without PSF values.
    if (psf) {
        std::fputs("Resolution and PSF values\nBlock No.  Resolution  Resolution/vol        PSF", file);
        std::fputs(ip_resolution ? "       I.P. Reso.   I.P. Reso./vol    I.P. PSF\n" : "\n", file);
    } else {
        std::fputs(approximate ? "Resolution values (Approximate values used)\nBlock No.  Resolution  Resolution/vol"
                               : "Resolution values\nBlock No.  Resolution  Resolution/vol",
                   file);
        std::fputs(ip_resolution ? "       I.P. Reso.   I.P. Res./vol\n" : "\n", file);
    }
    double sum = 0;
    for (int64_t c = 0; c < cells; ++c) {
        // The average is taken over the resistivity resolution alone; neither the IP resolution
        // nor the PSF values enter it.
        sum += resolution[c];
        if (psf) {
            // With psf set, the PSF of cell c is read at c + cells, so resolution, and
            // ip_resolution when given, must hold 2 x cells values.
            std::fprintf(file, "  %4lld   %12.4e   %12.4e    %12.4e", static_cast<long long>(c + 1),
                         static_cast<double>(resolution[c]), scaled(resolution, c),
                         static_cast<double>(resolution[c + cells]));
            if (ip_resolution)
                std::fprintf(file, " %12.4e   %12.4e   %12.4e\n", static_cast<double>(ip_resolution[c]),
                             scaled(ip_resolution, c), static_cast<double>(ip_resolution[c + cells]));
            else
                std::fputc('\n', file);
        } else {
            std::fprintf(file, "  %4lld   %12.4e   %12.4e", static_cast<long long>(c + 1),
                         static_cast<double>(resolution[c]), scaled(resolution, c));
            if (ip_resolution)
                std::fprintf(file, " %12.4e   %12.4e\n", static_cast<double>(ip_resolution[c]), scaled(ip_resolution, c));
            else
                std::fputc('\n', file);
        }
    }
    std::fprintf(file, "Average Resolution %12.4e\n", cells > 0 ? sum / static_cast<double>(cells) : 0.0);
    std::fprintf(file, "Minimum block normalized volume\n %12.4e\n", static_cast<double>(minimum_volume));
    return Stream_State(file);
}

int Print_Settings_Section(Inversion_Model* model, const Survey_Data* survey, FILE* file)
{
    std::fputs("\nInversion parameters used\n", file);
    // The closing newline is written even when the settings block fails, and any non-zero result
    // is reduced to the 1 the section writers return.
    const int rc = Print_Inversion_Settings(model, file, survey);
    std::fputc('\n', file);
    return rc != 0 ? 1 : Stream_State(file);
}

int Print_Error_Distribution(const Survey_Data* survey, const Inversion_Model* model, const float* calculated,
                             const float* calculated_ip, const float* geofac_ratio, const float* data_weights,
                             FILE* file)
{
    const Survey_Data* s = survey;
    const int64_t n = s->num_data;
    const bool ip = s->ip_type > 0 && calculated_ip;
    // The ratio is applied only when the survey has remote electrodes, exact geometric factors are
    // chosen and the array was passed; otherwise printed values keep a factor of 1.
    const bool ratio = s->num_remote > 0 && s->exact_geofac == 1 && geofac_ratio;
    // The datum with the most electrodes decides the headings of the whole table. Starting at 2
    // gives an empty data set the two-electrode headings.
    int most = 2;
    for (int64_t i = 0; i < n; ++i)
        most = s->data_nelec[i] > most ? s->data_nelec[i] : most;
    // The error of one datum, used for the statistics and again for its row, so both agree. With
    // ohminv set it is the plain, optionally weighted difference. Otherwise two positive values
    // give ln(m / c), for example ln(10 / 8) = 0.2231. A value of zero or less has no logarithm,
    // so the difference over the mean magnitude is used, which stays within -2 and 2: m = -3 and c
    // = 1 give 2 x (-4) / 4 = -2. Two zeros give 0.
    auto error_of = [&](int64_t i) {
        const double m = s->app_res[i], c = calculated[i];
        if (model->ohminv != 0)
            return (m - c) * (data_weights ? data_weights[i] : 1.0);
        if (c > 0 && m > 0)
            return std::log(m / c);
        return std::fabs(m) + std::fabs(c) > 0 ? 2.0 * (m - c) / (std::fabs(m) + std::fabs(c)) : 0.0;
    };
    double abs_sum = 0, square_sum = 0;
    for (int64_t i = 0; i < n; ++i) {
        const double e = error_of(i);
        abs_sum += std::fabs(e);
        square_sum += e * e;
    }
    // Root mean square about zero; the mean error is not taken off. Errors of 0.03 and -0.04 give
    // sqrt(0.0025 / 2) = 0.0354, written as 3.54 in the RMS line and 0.0354 in the deviation line,
    // with an average absolute error of 0.035.
    const double deviation = n > 0 ? std::sqrt(square_sum / static_cast<double>(n)) : 0.0;
    std::fprintf(file, "Last iteration least-squares RMS error is %.2f\n", deviation * 100.0);
    std::fprintf(file, "\nAverage absolute error %.4f\n", n > 0 ? abs_sum / static_cast<double>(n) : 0.0);
    std::fprintf(file, "Standard deviation of error distribution %.4f\n", deviation);
    std::fputs("Error distribution\n", file);
    // Indexed by electrode row (2, 3 or 4 electrodes), then without or with IP, then first or
    // second heading line.
    static const char* const headings[3][2][2] = {
        {{"No. Elec.    CURRENT ELEC.              POTENTIAL ELEC.            OBSERVED   CALCULATED\n",
          "            XC            YC            XP           YP            APP.RES.     APP.RES.   ERROR\n"},
         {"No. Elec.    CURRENT ELEC.              POTENTIAL ELEC.                 OBSERVED            CALCULATED\n",
          "            XC            YC            XP           YP            APP.RES.     I.P.     APP.RES.    I.P.   "
          "ERROR\n"}},
        {{"No. Elec.    CURRENT ELEC.              POT. ELEC. P1              POT. ELEC. P2        OBSERVED   "
          "CALCULATED\n",
          "            XC            YC            XP           YP            XP           YP        APP.RES.    "
          "APP.RES.   ERROR\n"},
         {"No. Elec.    CURRENT ELEC.              POT. ELEC. P1              POT. ELEC. P2                OBSERVED  "
          "             CALCULATED\n",
          "            XC            YC            XP           YP            XP            YP          APP.RES.    "
          "I.P.       APP.RES.    I.P.   ERROR\n"}},
        {{"No. Elec.    CURRENT ELEC.1              CURRENT ELEC.2              POT. ELEC. P1                POT. "
          "ELEC. P2         OBSERVED  CALCULATED\n",
          "            XC            YC            XC           YC            XP            YP             XP        "
          "  YP           APP.RES.   APP.RES.   ERROR\n"},
         {"No. Elec.    CURRENT ELEC.1             CURRENT ELEC.2              POT. ELEC. P1               POT. "
          "ELEC. P2                 OBSERVED               CALCULATED\n",
          "            XC            YC            XC           YC            XP            YP             XP        "
          "   YP           APP.RES.   APP.I.P.    APP.RES.   APP.I.P.   ERROR\n"}}};
    const int row = most <= 2 ? 0 : most == 3 ? 1 : 2;
    // Electrodes below the surface (boreholes, buried electrodes) are told
    // apart by their depth: the table then gives x, y and z of every
    // electrode, or the rows of one pair of holes would all look the same.
    const bool with_z = s->num_boreholes > 0 || s->data_z_present == 1;
    if (!with_z) {
        std::fputs(headings[row][ip ? 1 : 0][0], file);
        std::fputs(headings[row][ip ? 1 : 0][1], file);
    } else {
        // The groups stand in the order in which the data rows write their electrodes; a null ends
        // a shorter list and stops the loop below.
        static const char* const groups[3][4] = {{"CURRENT ELEC.", "POTENTIAL ELEC.", nullptr, nullptr},
                                                 {"CURRENT ELEC.", "POT. ELEC. P1", "POT. ELEC. P2", nullptr},
                                                 {"CURRENT ELEC.1", "CURRENT ELEC.2", "POT. ELEC. P1", "POT. ELEC. P2"}};
        std::string first = "No. Elec.", second = "   ";
        for (int g = 0; g < 4 && groups[row][g]; ++g) {
            char cell[64];
            // 3 + 39 = 42 characters, the width of the three coordinates of one electrode at 14
            // characters each.
            std::snprintf(cell, sizeof cell, "   %-39s", groups[row][g]);
            first += cell;
            // Only the current groups start with C, so the first letter is enough to label the
            // columns XC, YC, ZC or XP, YP, ZP.
            const char c = groups[row][g][0] == 'C' ? 'C' : 'P';
            std::snprintf(cell, sizeof cell, "           X%c            Y%c            Z%c", c, c, c);
            second += cell;
        }
        first += ip ? "   OBSERVED               CALCULATED\n" : "   OBSERVED   CALCULATED\n";
        second += ip ? "      APP.RES.   APP.I.P.    APP.RES.   APP.I.P.   ERROR\n" : "      APP.RES.   APP.RES.   ERROR\n";
        std::fputs(first.c_str(), file);
        std::fputs(second.c_str(), file);
    }
    // Writes z under the same flag that chose the headings, so rows and headings keep the same
    // number of columns per electrode.
    auto position = [&](const double* x, const double* y, const double* z, int64_t i) {
        std::fprintf(file, " %13.3f %13.3f", X_Out(s, x[i]), Y_Out(s, y[i]));
        if (with_z)
            std::fprintf(file, " %13.3f", Z_Out(s, z[i]));
    };
    for (int64_t i = 0; i < n; ++i) {
        // Counts outside 2 to 4 are brought into that range, since the table has no layout for
        // them. The number printed is the number of positions that follow: C1 and P1 for 2, C1, P1
        // and P2 for 3, and C1, C2, P1 and P2 for 4. Absent electrodes are not padded, so a reader
        // has to go by this count.
        const int ne = s->data_nelec[i] < 2 ? 2 : s->data_nelec[i] > 4 ? 4 : s->data_nelec[i];
        std::fprintf(file, " %1d ", ne);
        position(s->c1_x, s->c1_y, s->c1_z, i);
        if (ne == 4)
            position(s->c2_x, s->c2_y, s->c2_z, i);
        position(s->p1_x, s->p1_y, s->p1_z, i);
        if (ne >= 3)
            position(s->p2_x, s->p2_y, s->p2_z, i);
        // Scales the printed measured and calculated resistivities only. The error is taken from
        // the unscaled pair, and the IP conversions below also get unscaled resistivities.
        const double k = ratio ? geofac_ratio[i] : 1.0;
        const double e = error_of(i);
        if (ip)
            std::fprintf(file, " %13.3f %10.2f %10.2f %10.2f %11.4f", s->app_res[i] * k,
                         static_cast<double>(IP_Value_From_Chargeability(s->ip_value[i], s->app_res[i], s->ip_type,
                                                                         s->ip_param1, s->ip_param2)),
                         calculated[i] * k,
                         static_cast<double>(IP_Value_From_Chargeability(calculated_ip[i], calculated[i], s->ip_type,
                                                                         s->ip_param1, s->ip_param2)),
                         e);
        else
            std::fprintf(file, " %10.2f %10.2f %11.4f", s->app_res[i] * k, calculated[i] * k, e);
        // Marks outliers: with a deviation of 0.04 a row is starred when its error exceeds 0.1 in
        // size. The strict comparison leaves a perfect fit, where error and deviation are both 0,
        // without stars.
        std::fputs(std::fabs(e) > 2.5 * deviation ? "   ***\n" : "\n", file);
    }
    std::fputc('\n', file);
    return Stream_State(file);
}

int Print_Iteration_Summary(int iterations, const double* seconds, const float* rms, const float* ip_rms,
                            int absolute_error, int ip_first, FILE* file)
{
    // ip_first alone is enough for the joint title, even when no IP misfits are passed and the
    // lines show one misfit each.
    std::fputs(ip_rms || ip_first > 0 ? "Resistivity and IP inversion summary\n" : "Resistivity inversion summary\n",
               file);
    const char* word = absolute_error ? "Abs. error" : "RMS error";
    double total = 0, previous = 0, day_offset = 0;
    for (int i = 0; i < iterations; ++i) {
        // ip_first counts from 1: a value of 4 puts the heading before the line of iteration 4,
        // where i is 3. A value beyond the last iteration writes no heading.
        if (ip_first > 0 && i + 1 == ip_first)
            std::fputs("IP inversion section\n", file);
        // The time written is the running total, not the iteration's own time. For entries of 100
        // and -86300 the total falls to -86200, one day is added, and the second line shows 200
        // seconds. The offset is kept for all later iterations.
        total += seconds[i];
        // The iteration times are clock readings within a day: a running
        // total that falls has passed midnight.
        if (total + day_offset < previous)
            day_offset += 86400.0;
        previous = total + day_offset;
        if (ip_rms)
            std::fprintf(file, "Iteration %d - Time taken in seconds %13.3f, %s %8.3f,%8.3f\n", i + 1, previous,
                         word, static_cast<double>(rms[i]), static_cast<double>(ip_rms[i]));
        else
            std::fprintf(file, "Iteration %d - Time taken in seconds %13.3f, %s %8.3f\n", i + 1, previous, word,
                         static_cast<double>(rms[i]));
    }
    return Stream_State(file);
}

int Print_System_Section(const System_Info_Record* system, int fem, int lx, int ly, int lz, FILE* file)
{
    std::fprintf(file, "\n%s\n%s\n", system->Version_Text, system->Windows_Version_Text);
    // The total memory is divided by 2^20 and the free disk space by 2^30, while Largest_Block_MiB
    // is printed as it stands.
    std::fprintf(file,
                 "\nSystem Resources\nNumber of CPU Cores is %d\nTotal Physical Memory %.1f MB\nFree Physical "
                 "Memory %.1f MB\nFree Disk Space is %.2f GB in drive %s.\n\n",
                 system->Thread_Count, system->Total_Physical_Memory / 1048576.0, system->Largest_Block_MiB,
                 static_cast<double>(system->Buffer_Free_Bytes) / 1073741824.0, system->Buffer_Drive_Folder);
    // Widening the first factor makes the whole product 64-bit; a mesh of 2000 x 2000 x 1000 has
    // 4,000,000,000 nodes, more than a 32-bit int can hold.
    const long long nodes = static_cast<long long>(lx) * ly * lz;
    std::fprintf(file, fem ? "Finite-element mesh used %dx%dx%d = %lld nodes\n"
                           : "Finite-difference mesh used %dx%dx%d = %lld nodes\n",
                 lx, ly, lz, nodes);
    return Stream_State(file);
}

int Print_Electrode_Shifts(const Survey_Data* survey, const Electrode_Position_Record* original,
                           const Electrode_Position_Record* final_positions, FILE* file)
{
    const Survey_Data* s = survey;
    std::fputs("x-row y-col   Original electrodes positions      Final electrodes positions       Shift in "
               "electrodes positions\n",
               file);
    for (int j = 0; j < s->ngridy; ++j)
        for (int i = 0; i < s->ngridx; ++i) {
            // Records are stored row by row with x running fastest: with ngridx 10, i = 2 and j =
            // 3 give record 32, printed as 3 and 4. Both arrays must hold ngridx x ngridy records
            // in this order.
            const int64_t e = i + static_cast<int64_t>(j) * s->ngridx;
            const Electrode_Position_Record& a = original[e];
            const Electrode_Position_Record& b = final_positions[e];
            // The shift is final less original, so a positive value is a move towards larger
            // coordinates. Being a difference it needs no origin, only the scale spxx, which
            // serves all three axes.
            std::fprintf(file, " %3d  %3d  %10.4f,%10.4f,%10.4f  %10.4f,%10.4f,%10.4f  %10.4f,%10.4f,%10.4f\n", i + 1,
                         j + 1, X_Out(s, a.x), Y_Out(s, a.y), H_Out(s, a.z), X_Out(s, b.x), Y_Out(s, b.y),
                         H_Out(s, b.z), (b.x - a.x) * s->spxx, (b.y - a.y) * s->spxx, (b.z - a.z) * s->spxx);
        }
    return Stream_State(file);
}

int Print_Removed_Data_Count(int removed, FILE* file)
{
    // A negative count writes nothing either; the return value still reports an error left on the
    // stream by an earlier section.
    if (removed > 0)
        std::fprintf(file,
                     "\nNumber of negative calculated apparent resistivity values removed from inversion routine "
                     "is %d\n",
                     removed);
    return Stream_State(file);
}
