// Batch runs of exact two-layer data (image series, computed here) on a
// 13 x 13 grid at 1 m: dipole-dipole, Wenner, pole-dipole,
// Wenner-Schlumberger along every row and column, and 400 general
// four-electrode sets off any line, over a conductive and over a resistive
// lower layer (10:1) with the interface at 1 and at 2 m, each required to
// end at an RMS misfit of at most 1.5 %.
//
// The runs take the settings a user who fits exact data chooses, all of them
// rows of the settings file:
// - the minimum damping factor 0.002: at the default 0.01 the runs end at
//   0.6-3.5 %, held by the damping floor, not by the number of iterations
//   (with 20 iterations they end within 0.3 % of the same);
// - the convergence limit 1 % in place of 5 %, and five iterations: the
//   misfits level off by the fifth (with the limit 0.1 % and 15 iterations
//   they end within 0.03 % of the fifth's);
// - the model depth range 1.6: at 1 the Wenner runs' layers end at 2.5 m,
//   the last from 1.74 m, as the deepest Wenner data (a = 4) see to about
//   the interface at 2 m; the model then cannot put its interface below
//   1.74 m, and the Wenner 20/200 run at 2 m ends at 1.71 % (1.15 % at 1.6,
//   with six layers to 4.4 m).
//
// The hardest run is the general array over 200/20 at 1 m, whose sets off
// a line see the ground's lateral field near each electrode: it ends at
// 1.29 % with the layered references of the forward model. With the unit
// source and its ratio correction (source mode 0) it ended at 2.4 %, the
// same run on data of that forward model at 1.30 %: that forward model of
// the true ground differed from the image series by 5.6 % RMS on these 400
// sets (by more than 10 % on 9 of them).
#include <gtest/gtest.h>

#include <algorithm>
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

enum Array_Kind { DIPOLE_DIPOLE, WENNER, POLE_DIPOLE, SCHLUMBERGER, GENERAL };

const char* const Array_Names[] = {"dipole-dipole", "Wenner", "pole-dipole", "Wenner-Schlumberger", "general"};

void Survey(Array_Kind kind, int L, double rho1, double rho2, double h, std::vector<example::Datum>* data,
            std::vector<float>* values)
{
    if (kind == GENERAL) {
        Electrode_Picks pick;
        while (data->size() < 400) {
            int e[4];
            for (int& v : e)
                v = pick.Next(L * L);
            if (e[0] == e[1] || e[0] == e[2] || e[0] == e[3] || e[1] == e[2] || e[1] == e[3] || e[2] == e[3])
                continue;
            auto X = [&](int q) { return static_cast<double>(e[q] % L); };
            auto Y = [&](int q) { return static_cast<double>(e[q] / L); };
            bool near = true;
            for (int q = 1; q < 4; ++q)
                near = near && std::hypot(X(q) - X(0), Y(q) - Y(0)) <= 6.0;
            example::Datum d{4, X(0), Y(0), X(1), Y(1), X(2), Y(2), X(3), Y(3)};
            double S = 0;
            const double v = Two_Layer_Value(d, rho1, rho2, h, &S);
            // Sets near a null of either ground (a survey leaves them out):
            // the layered value stays within the range of the layers' own.
            if (!near || std::fabs(S) < 0.02 || !(v > 0.5 * std::min(rho1, rho2)) || !(v < 2.0 * std::max(rho1, rho2)))
                continue;
            Add_Two_Layer_Datum(d, rho1, rho2, h, data, values);
        }
        return;
    }
    for (int dir = 0; dir < 2; ++dir)
        for (int line = 0; line < L; ++line)
            for (int a = 1; a <= 4; ++a)
                for (int n = 1; n <= 6; ++n)
                    for (int x = 0; x < L; ++x)
                        for (int way = 0; way < 2; ++way) {
                            int count = 4;
                            double c1 = 0, c2 = 0, p1 = 0, p2 = 0;
                            if (kind == DIPOLE_DIPOLE) {
                                if (way == 1 || (a > 2) || (a == 2 && n > 3))
                                    continue;
                                c2 = x, c1 = x + a, p1 = x + a + n * a, p2 = p1 + a;
                            } else if (kind == WENNER) {
                                if (way == 1 || n > 1)
                                    continue;
                                c1 = x, p1 = x + a, p2 = x + 2 * a, c2 = x + 3 * a;
                            } else if (kind == POLE_DIPOLE) {
                                if (a > 2 || (a == 2 && n > 3))
                                    continue;
                                count = 3;
                                const double s = way == 0 ? 1 : -1, o = way == 0 ? x : L - 1 - x;
                                c1 = o, p1 = o + s * n * a, p2 = p1 + s * a;
                                c2 = c1;
                            } else {
                                if (way == 1 || a > 2 || n > 4)
                                    continue;
                                c1 = x, p1 = x + n * a, p2 = p1 + a, c2 = p2 + n * a;
                            }
                            if (std::max({c1, c2, p1, p2}) > L - 1 || std::min({c1, c2, p1, p2}) < 0)
                                continue;
                            const double y = line;
                            const example::Datum d = dir == 0 ? example::Datum{count, c1, y, c2, y, p1, y, p2, y}
                                                              : example::Datum{count, y, c1, y, c2, y, p1, y, p2};
                            Add_Two_Layer_Datum(d, rho1, rho2, h, data, values);
                        }
}

struct Two_Layer_Run {
    Array_Kind kind;
    double rho1, rho2, h;
};

// The batch run of one case with the settings above; the misfit at its end.
void Run_Case(const Two_Layer_Run& c)
{
    const int L = 13;
    const char* name = Array_Names[c.kind];
    std::string buffer;
    ASSERT_NO_FATAL_FAILURE(Set_Up_Batch_Run_Records("two_layer_default_buffer", &buffer));
    const std::string folder = Make_Temp_Folder("two_layer_default");
    ASSERT_FALSE(folder.empty());
    Inversion_Model* m = &Inversion_Model_1;
    // The user's settings of the run, put back at the end.
    struct Cleanup {
        std::string folder, buffer;
        float min_damping, convergence_limit, scaledepth;
        int32_t max_iterations;
        ~Cleanup()
        {
            Inversion_Model_1.min_damping = min_damping;
            Inversion_Model_1.convergence_limit = convergence_limit;
            Inversion_Model_1.scaledepth = scaledepth;
            Inversion_Model_1.max_iterations = max_iterations;
            example::Remove_Example_Folder(folder);
            Release_Batch_Run_Records(buffer);
        }
    } cleanup{folder, buffer, m->min_damping, m->convergence_limit, m->scaledepth, m->max_iterations};
    Start_Box_Recording();
    std::vector<example::Datum> data;
    std::vector<float> values;
    Survey(c.kind, L, c.rho1, c.rho2, c.h, &data, &values);
    Write(folder + "layers.dat", example::Data_File_Text(data, values, "Two layers", L));
    Write(folder + "list.bth", "1\nS\n0\nEntry\n" + folder + "layers.dat\n" + folder + "layers.inv\n");
    m->min_damping = 0.002f;
    m->convergence_limit = 1.0f;
    m->max_iterations = 5;
    m->scaledepth = 1.6f;
    Batch_Summary summary;
    const int rc = Run_Batch_List(&System_Info, &Graphics_Settings, &Survey_Data_1, m, (folder + "list.bth").c_str(),
                                  nullptr, &summary);
    std::string boxes;
    for (const Recorded_Box& b : Recorded_Boxes())
        boxes += b.title + ": " + b.text + "\n";
    EXPECT_EQ(rc, BATCH_ALL_COMPLETED) << name << "\n" << boxes;
    ASSERT_EQ(Read_Inversion_File(1, &System_Info, &Inversion_Model_2, &Survey_Data_2,
                                  (folder + "layers.inv").c_str(), nullptr),
              1);
    const Results_Display_Data* r = Results_Display(&Inversion_Model_2);
    ASSERT_GE(r->iterations_read, 2);
    EXPECT_EQ(Survey_Data_2.num_data, static_cast<int>(data.size())) << name;
    const double last = r->iteration_rms[r->iterations_read - 1];
    std::printf("%-20s %3g/%-3g h %g: %5zu data, %d iterations, RMS:", name, c.rho1, c.rho2, c.h, data.size(),
                r->iterations_read);
    for (int it = 0; it < r->iterations_read; ++it)
        std::printf(" %.2f", r->iteration_rms[it]);
    std::printf("\n");
    std::fflush(stdout);
    EXPECT_LE(last, 1.5) << name << " " << c.rho1 << "/" << c.rho2 << " h " << c.h;
}

class Two_Layer_Array : public ::testing::TestWithParam<int> {};

TEST_P(Two_Layer_Array, FourLayeredGroundsAreFittedWithinOneAndAHalfPerCent)
{
    Set_Quiet_Boxes(true);
    for (double h : {1.0, 2.0})
        for (const auto& rho : {std::pair<double, double>{20, 200}, {200, 20}}) {
            const Two_Layer_Run c{static_cast<Array_Kind>(GetParam()), rho.first, rho.second, h};
            ASSERT_NO_FATAL_FAILURE(Run_Case(c));
        }
}

std::string Array_Test_Name(const ::testing::TestParamInfo<int>& info)
{
    const char* const names[] = {"DipoleDipole", "Wenner", "PoleDipole", "WennerSchlumberger", "General"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(TwoLayerRun, Two_Layer_Array, ::testing::Range(static_cast<int>(DIPOLE_DIPOLE), GENERAL + 1),
                         Array_Test_Name);

}  // namespace
