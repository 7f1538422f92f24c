// Batch runs of general-array surveys over two layers: 259 random
// four-electrode sets on a 13 x 13 grid at 1 m, most of them off any line and
// some close to a null, with the exact values of the two-layer earth (image
// series, computed here), every one positive. Each run inverts the data to
// its end and leaves a results file that the results reader reads back. The
// second pick of sets stopped at its uniform start with "Negative apparent
// resistivity values." over a resistive top: the mesh's error of the terms
// of its near-null sets exceeded their sums.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "examples/example_survey.h"
#include "forward/forward_model.h"
#include "inversion/batch_inversion.h"
#include "platform/reporter.h"
#include "results/results_file.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/settings_file.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "small_survey_records.h"
#include "two_layer_values.h"

namespace {


struct General_Case {
    double rho1, rho2, h;
    uint64_t seed;      // of the electrode picks
    int within_layers;  // 1: only sets valued within the two layers' range
};

TEST(GeneralArrayRun, TwoLayerSurveysWithNearNullSetsInvertToTheirEnd)
{
    const General_Case cases[] = {
        {120.0, 10.0, 1.0, Electrode_Picks().state, 0},
        {200.0, 20.0, 1.0, 3, 0},
        {20.0, 200.0, 1.0, 3, 1},
    };
    Set_Quiet_Boxes(true);
    for (const General_Case& c : cases) {
        std::string buffer;
        ASSERT_NO_FATAL_FAILURE(Set_Up_Batch_Run_Records("general_buffer", &buffer));
        const std::string folder = Make_Temp_Folder("general_case");
        ASSERT_FALSE(folder.empty());
        // The folders go also when a check fails on the way.
        struct Cleanup {
            std::string folder, buffer;
            ~Cleanup()
            {
                example::Remove_Example_Folder(folder);
                Release_Batch_Run_Records(buffer);
            }
        } cleanup{folder, buffer};
        Start_Box_Recording();
        char name[96];
        std::snprintf(name, sizeof name, "%g over %g ohm m, picks %llu", c.rho1, c.rho2,
                      static_cast<unsigned long long>(c.seed));

        const int L = 13;
        Electrode_Picks pick;
        pick.state = c.seed;
        std::vector<example::Datum> data;
        std::vector<float> values;
        double smallest_sum = 1e9, low = 1e9, high = 0;
        int off_line = 0;
        while (data.size() < 259) {
            int e[4];
            for (int& v : e)
                v = pick.Next(L * L);
            if (e[0] == e[1] || e[0] == e[2] || e[0] == e[3] || e[1] == e[2] || e[1] == e[3] || e[2] == e[3])
                continue;
            auto X = [&](int q) { return static_cast<double>(e[q] % L); };
            auto Y = [&](int q) { return static_cast<double>(e[q] / L); };
            // Sets within 6 m of their first electrode, as a survey would take.
            bool near = true;
            for (int q = 1; q < 4; ++q)
                near = near && std::hypot(X(q) - X(0), Y(q) - Y(0)) <= 6.0;
            if (!near)
                continue;
            example::Datum d{4, X(0), Y(0), X(1), Y(1), X(2), Y(2), X(3), Y(3)};
            double S = 0;
            Two_Layer_Value(d, c.rho1, c.rho2, c.h, &S);
            if (std::fabs(S) < 0.02)
                continue;
            // A set whose layered value is not positive with the potential
            // pair that makes its half-space value positive is left out
            // (over a conductive top some are negative), and with
            // within_layers one valued outside the layers' range (a null of
            // the layered earth, whose value near 0 the logarithmic misfit
            // of three iterations cannot follow).
            example::Datum oriented = d;
            if (S < 0) {
                std::swap(oriented.p1x, oriented.p2x);
                std::swap(oriented.p1y, oriented.p2y);
            }
            const double exact = Two_Layer_Value(oriented, c.rho1, c.rho2, c.h, &S);
            if (!(exact > 0.0))
                continue;
            if (c.within_layers && (exact < std::min(c.rho1, c.rho2) || exact > std::max(c.rho1, c.rho2)))
                continue;
            const double v = Add_Two_Layer_Datum(d, c.rho1, c.rho2, c.h, &data, &values, &S);
            const double cross = (X(1) - X(0)) * (Y(2) - Y(0)) - (Y(1) - Y(0)) * (X(2) - X(0));
            const double cross2 = (X(1) - X(0)) * (Y(3) - Y(0)) - (Y(1) - Y(0)) * (X(3) - X(0));
            off_line += cross != 0 || cross2 != 0 ? 1 : 0;
            smallest_sum = std::min(smallest_sum, std::fabs(S));
            low = std::min(low, v);
            high = std::max(high, v);
        }
        ASSERT_GT(off_line, 200) << name;
        ASSERT_GT(low, 0.0) << name;
        Write(folder + "general.dat", example::Data_File_Text(data, values, "General array over two layers", L));

        // Three iterations: the runs stopped at the start or in the line
        // search of the first.
        const auto iterations = Inversion_Model_1.max_iterations;
        Inversion_Model_1.max_iterations = 3;
        Write(folder + "list.bth", "1\nS\n0\nEntry\n" + folder + "general.dat\n" + folder + "general.inv\n");
        Batch_Summary summary;
        const int rc = Run_Batch_List(&System_Info, &Graphics_Settings, &Survey_Data_1, &Inversion_Model_1,
                                      (folder + "list.bth").c_str(), nullptr, &summary);
        Inversion_Model_1.max_iterations = iterations;
        std::string boxes;
        for (const Recorded_Box& b : Recorded_Boxes())
            boxes += b.title + ": " + b.text + "\n";
        EXPECT_EQ(rc, BATCH_ALL_COMPLETED) << name << "\n" << boxes;
        EXPECT_EQ(boxes.find("Negative apparent resistivity"), std::string::npos) << name << "\n" << boxes;

        // The results file, read back by the results reader.
        ASSERT_EQ(Read_Inversion_File(1, &System_Info, &Inversion_Model_2, &Survey_Data_2,
                                      (folder + "general.inv").c_str(), nullptr),
                  1)
            << name;
        const Results_Display_Data* r = Results_Display(&Inversion_Model_2);
        ASSERT_GE(r->iterations_read, 2) << name;
        const double first = r->iteration_rms[0], last = r->iteration_rms[r->iterations_read - 1];
        std::printf("General array, %s: %zu sets (%d off any line, smallest sum %.3f/m, values %.1f to %.1f "
                    "ohm m): %d iterations, RMS %.2f %% to %.2f %%\n",
                    name, data.size(), off_line, smallest_sum, low, high, r->iterations_read, first, last);
        // The data are exact and the layered earth is what the cells can
        // take: the misfit falls well below that of the uniform start.
        EXPECT_LT(last, 0.5 * first) << name;
        EXPECT_EQ(Survey_Data_2.num_data, 259) << name;
    }
}

}  // namespace
