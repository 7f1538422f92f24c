#include <gtest/gtest.h>

#include "dataset/temperature.h"
#include "survey_fixture.h"

TEST(Temperature, CorrectionToTheReferenceTemperature)
{
    Test_Survey t;
    Survey_Data* s = t.s;
    // Two series: profile 1 is 35 degrees throughout the depths 1 .. 3, profile
    // 2 rises from 10 at depth 0 to 30 at depth 10.
    const float depth[4] = {1, 3, 0, 10};
    const float value[4] = {35, 35, 10, 30};
    for (int k = 0; k < 4; ++k) {
        s->temperature_depth[k] = depth[k];
        s->temperature_value[k] = value[k];
    }
    s->temperature_count = 2;
    s->ntime = 2;
    s->reference_temperature = 25.0f;
    s->temperature_coefficient = 0.0183f;
    EXPECT_NEAR(Temperature_Corrected_Resistivity(s, 2.0f, 100.0f, 1), 118.3f, 1e-4);
    EXPECT_NEAR(Temperature_Corrected_Resistivity(s, 0.0f, 100.0f, 1), 118.3f, 1e-4);  // above
    EXPECT_NEAR(Temperature_Corrected_Resistivity(s, 9.0f, 100.0f, 0), 118.3f, 1e-4);  // below
    // Series 2 at depth 7.5: 25 degrees, the reference: unchanged.
    EXPECT_NEAR(Temperature_Corrected_Resistivity(s, 7.5f, 80.0f, 2), 80.0f, 1e-4);
    // Below the last point: 30 degrees.
    EXPECT_NEAR(Temperature_Corrected_Resistivity(s, 50.0f, 100.0f, 2), 100.0f * 1.0915f, 1e-3);
    // One series: every series number uses the first profile.
    s->ntime = 1;
    EXPECT_NEAR(Temperature_Corrected_Resistivity(s, 7.5f, 100.0f, 2), 118.3f, 1e-4);
    // A reference of 35 turns 35 degrees into no change.
    s->reference_temperature = 35.0f;
    EXPECT_NEAR(Temperature_Corrected_Resistivity(s, 2.0f, 100.0f, 1), 100.0f, 1e-4);
    // No temperature section: nothing to correct.
    s->temperature_count = 0;
    EXPECT_EQ(Temperature_Corrected_Resistivity(s, 2.0f, 42.0f, 1), 42.0f);
}
