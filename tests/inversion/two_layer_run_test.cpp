// Batch runs of exact two-layer data (image series, computed here) on a 9 x 9
// grid at 1 m: dipole-dipole over a conductive and a resistive lower layer
// and Wenner over a resistive one, the interface at 1 m, which no model
// layer boundary meets. The layered earth is what the model cells can
// nearly take, so a run with a low damping floor (the settings' minimum
// damping factor 0.002) fits the data to an RMS misfit of at most 1.5 %; the
// Wenner data see less deep, and their model reaches below the interface
// with the model depth range raised to 1.6. At the default floor of 0.01
// (and depth range) the first and the last run stop at 2.4 % and 5.4 %:
// the damping and the model's depth, not the forward model, hold them there
// (on 13 x 13 grids the singularity-free sources moved such misfits by a
// few tenths at most, either way).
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

struct Two_Layer_Case {
    const char* name;
    int wenner;           // 0 dipole-dipole a = 1 (n 1-6) and a = 2 (n 1-2), 1 Wenner a = 1-2
    double rho1, rho2, h;
    float depth_range;    // the model depth range factor of the run
};

// The data along every row and every column of the L x L grid.
void Two_Layer_Data(const Two_Layer_Case& c, int L, std::vector<example::Datum>* data, std::vector<float>* values)
{
    for (int dir = 0; dir < 2; ++dir)
        for (int line = 0; line < L; ++line)
            for (int a = 1; a <= 3; ++a)
                for (int n = 1; n <= 6; ++n)
                    for (int x = 0; x < L; ++x) {
                        double c1, c2, p1, p2;
                        if (c.wenner == 0) {
                            if (a > 1 && n > 2)
                                continue;
                            c2 = x, c1 = x + a, p1 = x + a + n * a, p2 = p1 + a;
                        } else {
                            if (n > 1)
                                continue;
                            c1 = x, p1 = x + a, p2 = x + 2 * a, c2 = x + 3 * a;
                        }
                        if (std::max({c1, c2, p1, p2}) > L - 1)
                            continue;
                        const double y = line;
                        example::Datum d = dir == 0 ? example::Datum{4, c1, y, c2, y, p1, y, p2, y}
                                                    : example::Datum{4, y, c1, y, c2, y, p1, y, p2};
                        Add_Two_Layer_Datum(d, c.rho1, c.rho2, c.h, data, values);
                    }
}

TEST(TwoLayerRun, ExactDataAreFittedWithinOneAndAHalfPerCent)
{
    const Two_Layer_Case cases[] = {
        {"dipole-dipole, conductive over resistive", 0, 20.0, 200.0, 1.0, 1.0f},
        {"dipole-dipole, resistive over conductive", 0, 200.0, 20.0, 1.0, 1.0f},
        {"Wenner, conductive over resistive", 1, 20.0, 200.0, 1.0, 1.6f},
    };
    Set_Quiet_Boxes(true);
    for (const Two_Layer_Case& c : cases) {
        std::string buffer;
        ASSERT_NO_FATAL_FAILURE(Set_Up_Batch_Run_Records("two_layer_buffer", &buffer));
        const std::string folder = Make_Temp_Folder("two_layer_case");
        ASSERT_FALSE(folder.empty());
        struct Cleanup {
            std::string folder, buffer;
            float damping, depth;
            ~Cleanup()
            {
                Inversion_Model_1.min_damping = damping;
                Inversion_Model_1.scaledepth = depth;
                example::Remove_Example_Folder(folder);
                Release_Batch_Run_Records(buffer);
            }
        } cleanup{folder, buffer, Inversion_Model_1.min_damping, Inversion_Model_1.scaledepth};
        Start_Box_Recording();
        const int L = 9;
        std::vector<example::Datum> data;
        std::vector<float> values;
        Two_Layer_Data(c, L, &data, &values);
        Write(folder + "layers.dat", example::Data_File_Text(data, values, "Two layers", L));
        Write(folder + "list.bth", "1\nS\n0\nEntry\n" + folder + "layers.dat\n" + folder + "layers.inv\n");
        Inversion_Model_1.min_damping = 0.002f;
        Inversion_Model_1.scaledepth = c.depth_range;
        Batch_Summary summary;
        const int rc = Run_Batch_List(&System_Info, &Graphics_Settings, &Survey_Data_1, &Inversion_Model_1,
                                      (folder + "list.bth").c_str(), nullptr, &summary);
        std::string boxes;
        for (const Recorded_Box& b : Recorded_Boxes())
            boxes += b.title + ": " + b.text + "\n";
        EXPECT_EQ(rc, BATCH_ALL_COMPLETED) << c.name << "\n" << boxes;
        // The results file, read back by the results reader.
        ASSERT_EQ(Read_Inversion_File(1, &System_Info, &Inversion_Model_2, &Survey_Data_2,
                                      (folder + "layers.inv").c_str(), nullptr),
                  1)
            << c.name;
        const Results_Display_Data* r = Results_Display(&Inversion_Model_2);
        ASSERT_GE(r->iterations_read, 2) << c.name;
        EXPECT_EQ(Survey_Data_2.num_data, static_cast<int>(data.size())) << c.name;
        const double last = r->iteration_rms[r->iterations_read - 1];
        std::printf("%s, h = %.1f: %zu data, %d iterations, RMS %.2f %% to %.2f %%\n", c.name, c.h, data.size(),
                    r->iterations_read, r->iteration_rms[0], last);
        EXPECT_LE(last, 1.5) << c.name;
    }
}

}  // namespace
