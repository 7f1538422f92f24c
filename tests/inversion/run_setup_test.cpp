// Run set-up of an inversion: the work record, the buffer-file names and run
// settings, the error weights and the misfit of the starting model.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "inversion/buffer_files.h"
#include "inversion/lsq3d.h"
#include "inversion/misfit.h"
#include "inversion/run_checks.h"
#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// A data set of n dipole-dipole data along x with every array allocated.
struct Run_Fixture : ::testing::Test {
    // The two records live on the heap and the fixture owns them. s and m are plain views into
    // them, so record and model_record must stay declared first: members are initialised in order
    // of declaration.
    std::unique_ptr<Survey_Data> record = std::make_unique<Survey_Data>();
    std::unique_ptr<Inversion_Model> model_record = std::make_unique<Inversion_Model>();
    Survey_Data* s = record.get();
    Inversion_Model* m = model_record.get();
    System_Info_Record system;
    Lsq3d lsq;

    // Boxes are kept quiet and recorded, so a test can read the messages of a run as text. The
    // survey record is initialised before its arrays are allocated.
    void SetUp() override
    {
        Set_Quiet_Boxes(true);
        Start_Box_Recording();
        Survey_Limits limits;
        // Room for the largest set loaded below, 100 data with electrodes up to x = 102. A test
        // that loads more has to raise these limits first.
        limits.data_points = 200;
        limits.electrode_positions = 200;
        limits.point_electrodes = 8;
        limits.long_electrodes = 4;
        limits.time_series = 12;
        limits.boreholes = 2;
        limits.borehole_electrodes = 8;
        limits.fixed_regions = 4;
        ASSERT_EQ(Init_Survey_Data_Record(s), 0);
        ASSERT_EQ(Allocate_Data_Arrays(s, &limits), 0);
    }
    // Also runs when an ASSERT has ended a test early, so lsq may be filled, already released or
    // never set up at this point.
    void TearDown() override
    {
        Release_Lsq3d(&lsq);
        Release_Survey_Data_Record(s);
    }

    // Datum i has its electrodes C1, C2, P1, P2 at x = i, i + 1, i + 2, i + 3. Fields not written
    // here, such as error_type or ip_type, keep what the test gave them before, also over a second
    // Load.
    void Load(const std::vector<float>& values)
    {
        s->num_data = static_cast<int32_t>(values.size());
        s->ntime = 1;
        s->ngridx = 20;
        s->ngridy = 1;
        double log_sum = 0.0;
        for (size_t i = 0; i < values.size(); ++i) {
            s->app_res[i] = values[i];
            s->c1_x[i] = double(i);
            s->c2_x[i] = double(i) + 1;
            s->p1_x[i] = double(i) + 2;
            s->p2_x[i] = double(i) + 3;
            s->data_nelec[i] = 4;
            s->data_valid[i] = 1;
            // The logarithm of zero would turn the scale into exp(-inf) = 0. Such a value adds
            // nothing to the sum but still counts in the divisor: {100, 0, 100} gives exp(2 ln 100
            // / 3) = 21.5.
            if (values[i] > 0)
                log_sum += std::log(values[i]);
        }
        s->data_scale = std::exp(log_sum / double(values.size()));  // the geometric mean
        s->data_loaded = 1;
        // The model has 30 cells whatever the number of data; the sizes expected in the tests rest
        // on this number.
        m->nmodel_blocks = 30;
        m->nparams = 30;
    }
};

}  // namespace

TEST_F(Run_Fixture, WorkRecordIsFilledFromALoadedDataSet)
{
    Load({100, 200, 50, 400});
    // More than the work record takes over: nitmax is expected to come out as 20, not 25.
    m->max_iterations = 25;
    m->use_reference_model = 1;
    m->reference_log_mean = 4.0f;
    system.Largest_Block_MiB = 1088.0;
    ASSERT_EQ(LS_Set_Initial_Settings(&lsq, &system, m, s), 0);
    EXPECT_EQ(lsq.nitmax, 20);
    EXPECT_EQ(lsq.nitcap, system.Max_Iterations_Cap);
    EXPECT_EQ(system.Block_Budget_Bytes, 1024LL * 1048576);
    EXPECT_EQ(lsq.max_dim, 30);
    // 4 data x 30 parameters x 4 bytes = 480, and 4 bytes more: 484. The model record's
    // jacobian_size below counts elements instead, 120 without the extra one.
    EXPECT_EQ(lsq.jacobian_bytes, 4 * 30 * 4 + 4);
    // One triangle of the symmetric 30 x 30 matrix with its diagonal, 465 elements, and one more:
    // 466.
    EXPECT_EQ(lsq.hessian_size, 30 * 31 / 2 + 1);
    EXPECT_EQ(m->jacobian_size, 30 * 4);
    EXPECT_EQ(lsq.ncomp, 1);
    // Before any forward calculation the calculated values are those measured, here the third
    // datum.
    EXPECT_FLOAT_EQ(lsq.calc_app_res[2], 50.0f);
    EXPECT_FLOAT_EQ(lsq.data_weights[3], 1.0f);
    // The last of the 30 parameters, so the reference value has reached the whole model.
    EXPECT_FLOAT_EQ(lsq.ref_log_model[29], 4.0f);
    EXPECT_FLOAT_EQ(lsq.max_log_change, std::log(50.0f));
    EXPECT_EQ(lsq.error_vector[0], 1.0f);
    Release_Lsq3d(&lsq);
    Release_Lsq3d(&lsq);  // the second release finds nothing to free
    EXPECT_EQ(lsq.rt, nullptr);
}

TEST_F(Run_Fixture, ResistanceWeightsUseASmallOffset)
{
    Load({0.0005f, 2.0f, 4.0f, 2.0f});
    m->ohminv = 1;
    ASSERT_EQ(LS_Set_Initial_Settings(&lsq, &system, m, s), 0);
    // Smallest |d| is at most 0.001: the offset is 0.001 x the mean |d|.
    const double a = (0.0005 + 8.0) / 4.0 * 0.001;
    // The mean |d| is 2.000125, so a = 0.002 and the weight is 1 / 0.0025, about 400. Without the
    // offset it would be 2000, and a datum of zero would have no finite weight.
    EXPECT_NEAR(lsq.data_weights[0], 1.0 / (0.0005 + a), 1e-3);
    EXPECT_NEAR(lsq.data_weights[1], 1.0 / (2.0 + a), 1e-6);
}

TEST_F(Run_Fixture, PartialIPDataGiveTheSequentialMethodAndAZeroReference)
{
    Load({100, 100, 100, 100});
    s->ip_type = 1;
    const float ip[] = {0.01f, 0.03f, 0.05f, 0.9f};
    for (int i = 0; i < 4; ++i) {
        s->ip_value[i] = ip[i];
        // The fourth value, 0.9, is marked as not valid. It is far above the others, so it would
        // show at once in the mean, the maximum or the misfit if it were counted.
        s->ip_valid[i] = i < 3;
    }
    // This count has to agree with the flags set in the loop.
    s->num_ip_valid = 3;
    m->use_complex_model = 0;
    m->ip_method = 0;
    m->zero_ip_reference = 1;
    m->ip_transform = 1;
    ASSERT_EQ(LS_Set_Initial_Settings(&lsq, &system, m, s), 0);
    // Method 0 and transform 1 were asked for; with one IP value absent the set-up replaces them
    // in the model record itself by 1 and 3.
    EXPECT_EQ(m->ip_method, 1u);
    EXPECT_EQ(m->ip_transform, 3u);
    EXPECT_NEAR(s->mean_app_ip, 0.003, 1e-7);  // a tenth of the mean of the valid data
    EXPECT_NEAR(lsq.ip_model[0], 0.003f, 1e-7);
    // The starting parameter is the transformed model value: sqrt(0.003 / 0.82) = 0.0605, and its
    // arcsine is nearly the same.
    EXPECT_NEAR(lsq.ip_param[0], std::asin(std::sqrt(0.003 / 0.82)), 1e-6);
    EXPECT_FLOAT_EQ(lsq.ip_model_max, 0.05f);
    EXPECT_FLOAT_EQ(lsq.ip_model_min, 0.01f);
    // Each valid datum less the starting model's 0.003: 0.010, 0.030 and 0.050 leave these
    // residuals. The sum of squares is divided by 3, the number of valid data, not by 4.
    const double r0 = 0.007, r1 = 0.027, r2 = 0.047;
    EXPECT_NEAR(lsq.rms_ip, std::sqrt((r0 * r0 + r1 * r1 + r2 * r2) / 3), 1e-6);
}

TEST_F(Run_Fixture, BufferFileNamesOfARun)
{
    Load({100, 100});
    // The folder has a space in it and ends with a slash; the expected names are the folder text
    // followed directly by the file name.
    snprintf(system.Buffer_Folder, sizeof system.Buffer_Folder, "/tmp/qv buffer/");
    float depths[8] = {0, 0.5f, 1.1f, 1.8f, 2.6f, 3.5f, 4.5f, 5.6f};
    m->layer_depth = depths;
    m->nlevels = 6;
    m->ohminv = 1;
    m->icg = 0;
    ASSERT_EQ(Set_Buffer_File_Names(m, &system, s, nullptr), 0);
    // The model record only borrowed the local array, so the pointer is cleared before depths goes
    // out of scope.
    m->layer_depth = nullptr;
    EXPECT_STREQ(m->buffer_file_names[0], "/tmp/qv buffer/grrowt");
    EXPECT_STREQ(m->buffer_file_names[26], "/tmp/qv buffer/space_filter_file.bin");
    EXPECT_STREQ(m->buffer_file_names[17], "/tmp/qv buffer/gradmatrix.bqq");
    EXPECT_STREQ(m->buffer_file_names[18], "/tmp/qv buffer/gradmatrix.bpp");
    EXPECT_STREQ(m->buffer_file_names[19], "/tmp/qv buffer/hessarra.bpp");
    EXPECT_STREQ(m->elec_position.cap_matrix_elec_file_name, "/tmp/qv buffer/cap_matrix_elec_file.bin");
    // Resistance data: incomplete Gauss-Newton with the robust data constraint.
    EXPECT_EQ(m->icg, 2);
    EXPECT_EQ(m->robust_data, 1);
    EXPECT_GT(m->lz, 0);
    EXPECT_EQ(m->nparam_all, 30);
}

TEST_F(Run_Fixture, LCurveAndDiagonalFiltersSetTheirRunValues)
{
    Load({100, 100});
    float depths[8] = {0, 0.5f, 1.1f, 1.8f, 2.6f, 3.5f, 4.5f, 5.6f};
    m->layer_depth = depths;
    m->nlevels = 6;
    m->use_lcurve = 1;
    m->icg = 0;
    m->vertical_diagonal_filter = 1;
    m->horizontal_diagonal_filter = 1;
    m->vertical_cross_diagonal_filter = 1;
    Set_Buffer_File_Names(m, &system, s, nullptr);
    m->layer_depth = nullptr;
    // The L-curve choice overrides the request above: the line search is on and icg goes from 0 to
    // 2.
    EXPECT_EQ(m->line_search, 1u);
    EXPECT_EQ(m->icg, 2);
    // The three filter switches are combined into this one code.
    EXPECT_EQ(m->diag_filter_code, 384);
    // The test never sets this value; it is taken from the data, whose geometric mean is 100.
    EXPECT_NEAR(m->reference_log_mean, std::log(100.0), 1e-5);
}

TEST_F(Run_Fixture, SettingsLoweredByARunComeBackOnEveryPath)
{
    Load({100, 0, 100});  // the zero makes the pre-check stop the run
    float depths[8] = {0, 0.5f, 1.1f, 1.8f, 2.6f, 3.5f, 4.5f, 5.6f};
    m->layer_depth = depths;
    m->nlevels = 6;
    m->robust_model = 1;
    // These three are lowered in place for the run: 0.02 x 0.7 = 0.014, while 0.2 and 0.3 go to a
    // tenth. The user's values therefore have to be kept until Restore_Run_Damping_Settings puts
    // them back.
    m->min_damping = 0.02f;
    m->reference_damping = 0.2f;
    m->ip_reference_damping = 0.3f;
    m->use_complex_model = 1;
    Set_Buffer_File_Names(m, &system, s, nullptr);
    m->layer_depth = nullptr;
    EXPECT_FLOAT_EQ(m->min_damping, 0.014f);
    EXPECT_FLOAT_EQ(m->reference_damping, 0.02f);
    EXPECT_FLOAT_EQ(m->ip_reference_damping, 0.03f);
    EXPECT_EQ(m->use_complex_model, 0u);  // data without IP

    ASSERT_EQ(LS_Set_Initial_Settings(&lsq, &system, m, s), 0);
    // A result of 1 means the run is refused. The set-up before it still succeeds, so the zero
    // datum is caught here.
    EXPECT_EQ(Calculate_Initial_Misfit(&lsq, &system, m, s, 0, nullptr), 1);
    auto boxes = Recorded_Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The message counts data from 1: index 1 is "Data point 2".
    EXPECT_NE(boxes[0].text.find("Data point 2"), std::string::npos);
    EXPECT_FALSE(std::isnan(lsq.rms));

    // The failed run's clean-up.
    Restore_Run_Damping_Settings(m);
    EXPECT_FLOAT_EQ(m->min_damping, 0.02f);
    EXPECT_FLOAT_EQ(m->reference_damping, 0.2f);
    EXPECT_FLOAT_EQ(m->ip_reference_damping, 0.3f);
    EXPECT_EQ(m->use_complex_model, 1u);
    Restore_Run_Damping_Settings(m);  // a second call changes nothing
    EXPECT_FLOAT_EQ(m->min_damping, 0.02f);
}

TEST_F(Run_Fixture, MisfitOfTheHomogeneousStartingModel)
{
    const std::vector<float> values = {50, 100, 200, 400};
    Load(values);
    ASSERT_EQ(LS_Set_Initial_Settings(&lsq, &system, m, s), 0);
    ASSERT_EQ(Calculate_Initial_Misfit(&lsq, &system, m, s, 0, nullptr), 0);
    // Geometric mean 141.42: residuals ln(v / 141.42) = -1.5, -0.5, 0.5, 1.5 x ln 2.
    const double l2 = std::log(2.0);
    // Each cell starts at the geometric mean, (50 x 100 x 200 x 400)^(1/4) = sqrt(20000).
    EXPECT_NEAR(lsq.rt[0], std::sqrt(20000.0), 1e-2);
    EXPECT_NEAR(lsq.residuals[0], -1.5 * l2, 1e-5);
    // The mean square is 5 / 4, so the misfit is 1.118 x ln 2 = 0.775.
    EXPECT_NEAR(lsq.rms, std::sqrt((2.25 + 0.25 + 0.25 + 2.25) / 4) * l2, 1e-5);

    // The robust norm: the mean absolute residual.
    lsq.dataconstr_first = 1;
    // The same work record is used again without a new set-up; only the norm differs, and the
    // result falls to ln 2 = 0.693.
    ASSERT_EQ(Calculate_Initial_Misfit(&lsq, &system, m, s, 0, nullptr), 0);
    EXPECT_NEAR(lsq.rms, (1.5 + 0.5 + 0.5 + 1.5) / 4 * l2, 1e-5);
}

TEST_F(Run_Fixture, MissingTimeSeriesDataAreNotCounted)
{
    std::vector<float> measured = {100, 200, 300}, calculated = {100, 100, 100}, weights(3, 1.0f);
    std::vector<float> residuals(3);
    const char present[] = {1, 0, 1};
    Resistivity_Misfit_Request request;
    request.ntime = 2;
    request.datum_present = present;
    request.n = 3;
    request.calculated = calculated.data();
    request.measured = measured.data();
    request.weights = weights.data();
    request.residuals = residuals.data();
    float rms = Calculate_RMS_Resistivity(s, 0.0f, &request);
    // The missing datum's calculated value is overwritten with the measured one, which makes its
    // residual zero. The misfit is then taken over the two data present: ln 1 = 0 and ln 3.
    EXPECT_FLOAT_EQ(calculated[1], 200.0f);
    EXPECT_FLOAT_EQ(residuals[1], 0.0f);
    EXPECT_NEAR(rms, std::sqrt(std::log(3.0) * std::log(3.0) / 2), 1e-6);
}

TEST_F(Run_Fixture, ErrorWeightsOfTheWorkedExamples)
{
    // 100 data with relative errors 0.01 .. 1.00: b = 25 and the floor is
    // 0.1 x the mean of 0.01 .. 0.25 = 0.013.
    std::vector<float> values(100, 50.0f);
    Load(values);
    for (int i = 0; i < 100; ++i)
        s->data_error[i] = 50.0f * 0.01f * (i + 1);
    s->error_type = 1;
    std::vector<float> e(201);
    float floor = 0, ip_mean = 0;
    EXPECT_NEAR(set_error_vec(m, s, &floor, &ip_mean, e.data()), 0.013f, 1e-6);
    double weight_sum = 0;
    for (int i = 0; i < 100; ++i)
        weight_sum += 1.0 / e[i];
    EXPECT_NEAR(weight_sum / 100, 1.0, 1e-5);  // average weight 1
    // The ratio does not depend on the normalisation: each entry is proportional to relative error
    // plus floor, 1.013 against 0.023.
    EXPECT_NEAR(e[99] / e[0], (1.0 + 0.013) / (0.01 + 0.013), 1e-4);

    s->error_scaling = 1;
    set_error_vec(m, s, &floor, &ip_mean, e.data());
    // Datum 0 has the smallest error and so the largest weight, the one that error_scaling = 1
    // brings to 1.
    EXPECT_NEAR(1.0f / e[0], 1.0f, 1e-6);  // largest weight 1

    // IP data: the floor fraction is used within 0.3 .. 0.7 but not changed.
    s->ip_type = 1;
    s->error_scaling = 0;
    for (int i = 0; i < 100; ++i)
        s->ip_error[i] = 0.001f;
    m->error_vector_value = 0.25f;
    set_error_vec(m, s, &floor, &ip_mean, e.data());
    EXPECT_FLOAT_EQ(m->error_vector_value, 0.25f);
    // The fraction 0.25 is raised to 0.3 for this calculation, so the mean runs over 0.01 .. 0.30:
    // 0.1 x 0.155 = 0.0155.
    EXPECT_NEAR(floor, 0.1f * (0.01f + 0.30f) / 2, 1e-6);  // the 30 smallest
    EXPECT_NEAR(ip_mean, 0.001f, 1e-9);
}

TEST_F(Run_Fixture, ZeroErrorsAndSingleDataGiveFiniteWeights)
{
    Load({10, 20, 40});
    s->error_type = 1;
    s->data_error[0] = 0;  // absent
    s->data_error[1] = 2;
    s->data_error[2] = 8;
    std::vector<float> e(7);
    float floor = 0, ip_mean = 0;
    set_error_vec(m, s, &floor, &ip_mean, e.data());
    // A weight is 1 / e, so an entry of zero would make it infinite.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(std::isfinite(1.0f / e[i]) && e[i] > 0) << i;
    // The absent error takes the mean of the present ones (0.1 and 0.2).
    EXPECT_NEAR(e[0] / e[1], (0.15f + floor) / (0.1f + floor), 1e-5);

    // Every error zero: the column carries nothing, all weights stay 1.
    for (int i = 0; i < 3; ++i)
        s->data_error[i] = 0;
    set_error_vec(m, s, &floor, &ip_mean, e.data());
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(e[i], 1.0f);

    // One datum: its own error sets the floor.
    Load({10});
    s->error_type = 1;
    s->data_error[0] = 1;
    set_error_vec(m, s, &floor, &ip_mean, e.data());
    // The relative error is 1 / 10, and a tenth of it is the floor.
    EXPECT_NEAR(floor, 0.01f, 1e-7);
    EXPECT_FLOAT_EQ(e[0], 1.0f);  // a single weight normalised to 1
}

TEST(Misfit_Units, PercentFrequencyEffectAboveTheLimitCountsAs1000)
{
    auto record = std::make_unique<Survey_Data>();
    Survey_Data* s = record.get();
    // Only this array is needed, so nothing is allocated. It is local, hence the pointer is
    // cleared at the end of the test.
    char valid[2] = {1, 0};
    s->ip_valid = valid;
    s->num_data = 2;
    s->ntime = 1;
    s->ip_type = 3;
    const float res[] = {100, 100}, measured[] = {0.0f, 0.5f}, calculated[] = {0.95f, 0.1f};
    EXPECT_FLOAT_EQ(Calculate_RMS_IP_Units(s, 0.0f, res, res, measured, calculated), 1000.0f);
    s->ip_type = 1;
    // In mV/V the valid datum is off by 0.95 x 1000 = 950. The second datum, off by 0.4, is marked
    // as not valid and does not enter.
    EXPECT_FLOAT_EQ(Calculate_RMS_IP_Units(s, 1.0f, res, res, measured, calculated), 950.0f);
    s->ip_valid = nullptr;
}

// Four-electrode data of a set with remote electrodes use their own C2 and P2:
// the remote electrodes neither refuse the run nor rescale the measured
// values. The remote C2 here, 1.5 units beyond datum 0's P1, would give a
// negative four-electrode term for a pole-pole datum.
TEST_F(Run_Fixture, FourElectrodeDataIgnoreTheRemoteElectrodes)
{
    for (int ohminv : {0, 1}) {
        const std::vector<float> values = {50, 100, 200, 400};
        Load(values);
        s->num_remote = 1;
        s->exact_geofac = 1;
        s->c2_remote_x = 3.5;
        s->p2_remote_x = 60.0;
        s->p2_remote = 1;
        m->ohminv = static_cast<uint32_t>(ohminv);
        // Both passes start from a fresh work record. The release comes first, because the
        // assignment replaces the pointers it needs; the box recording is restarted so that the
        // check below sees this pass alone.
        Release_Lsq3d(&lsq);
        lsq = Lsq3d();
        Start_Box_Recording();
        ASSERT_EQ(LS_Set_Initial_Settings(&lsq, &system, m, s), 0);
        ASSERT_EQ(Calculate_Initial_Misfit(&lsq, &system, m, s, 0, nullptr), 0) << ohminv;
        EXPECT_TRUE(Recorded_Boxes().empty());
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_FLOAT_EQ(s->app_res[i], values[i]);
        if (ohminv == 0) {
            // Homogeneous model at the geometric mean 141.42; residuals -1.5 .. 1.5 ln 2.
            EXPECT_NEAR(lsq.rt[0], std::sqrt(20000.0), 1e-2);
            EXPECT_NEAR(lsq.residuals[0], -1.5 * std::log(2.0), 1e-5);
            if (lsq.remote_factors)
                EXPECT_FLOAT_EQ(lsq.remote_factors[0], 1.0f);
        } else {
            // The datum's own electrodes at 0, 1, 2, 3 (C1, C2, P1, P2):
            // 1/2 - 1/3 - 1/1 + 1/2 = -1/3.
            const double t = 1.0 / 2 - 1.0 / 3 - 1.0 / 1 + 1.0 / 2;
            // The expected value may be negative, as t is -1/3, so the relative tolerance is taken
            // from its magnitude. It also covers 6.2832 as a rounded 2 pi.
            EXPECT_NEAR(lsq.calc_app_res[0], s->geofac_scale * lsq.rt[0] * t / 6.2832,
                        1e-4 * std::fabs(lsq.calc_app_res[0]));
        }
    }
}
