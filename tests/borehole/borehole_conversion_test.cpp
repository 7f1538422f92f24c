// Conversion of borehole data into subsurface point electrodes, and its
// option dialog (command 227).
#include "borehole/borehole_conversion.h"
#include "borehole_fixture.h"
#include "forward/mesh.h"
#include "platform/dialog.h"
#include "app/dispatch.h"
#include "app/main_window.h"

namespace {

const std::vector<Bore_Hole> Five_And_Seven = {{2, 2, {1, 2, 3, 4, 5}}, {5, 2, {1, 2, 3, 4, 5, 6, 7}}};

// Cross-hole data within the depth of the first hole, whose layers the
// borehole mesh follows (the mesh is coarse below them).
std::vector<Bore_Datum> Mixed_Data()
{
    const std::vector<Bore_Hole> upper = {{2, 2, {1, 2, 3, 4, 5}}, {5, 2, {1, 2, 3, 4, 5}}};
    std::vector<Bore_Datum> data = Padded(
        {{3, {2, 2, 2}, {}, {5, 2, 2}, {5, 2, 5}}, {4, {2, 2, 1}, {2, 2, 4}, {5, 2, 2}, {5, 2, 3}}}, upper, 40);
    // From surface electrodes into the first hole.
    for (double x : {0.0, 7.0})
        for (double z : {1.0, 2.0, 3.0, 4.0, 5.0})
            data.push_back({2, {x, 0, 0}, {}, {2, 2, z}, {}});
    return data;
}

class Bore_Conversion : public Bore_Test {
protected:
    void TearDown() override
    {
        Survey_Data_1.convert_borehole = 0;
        Bore_Test::TearDown();
    }
};

TEST_F(Bore_Conversion, BoreholeElectrodesBecomePointElectrodesInBoreholeOrder)
{
    // The borehole model first, for the comparison below.
    ASSERT_TRUE(Read("holes.dat", Bore_Data_File(8, 5, Five_And_Seven, Mixed_Data(), [](int) { return 100.0; }))) << why;
    Inversion_Model_1.use_fem = 1;
    std::vector<float> bore;
    ASSERT_EQ(Forward(std::vector<float>(static_cast<size_t>(Cells()), 100.0f), &bore), 0);
    const std::vector<Bore_Datum> all = Mixed_Data();
    std::vector<float> bore_by_datum;
    for (const Bore_Datum& d : all) {
        const int i = Find_Datum(d);
        ASSERT_GE(i, 0);
        bore_by_datum.push_back(bore[static_cast<size_t>(i)]);
    }

    Survey_Data_1.convert_borehole = 1;
    ASSERT_TRUE(Read("holes.dat", Bore_Data_File(8, 5, Five_And_Seven, Mixed_Data(), [](int) { return 100.0; }))) << why;
    const Survey_Data& s = Survey_Data_1;
    EXPECT_EQ(s.num_boreholes, 0);
    EXPECT_EQ(s.issbor, 0);
    ASSERT_EQ(s.num_point_elecs, 12);
    EXPECT_EQ(s.array_type, 11u);
    EXPECT_EQ(s.array_subtype, 0u);
    EXPECT_EQ(s.grid_type, 1u);
    EXPECT_EQ(s.borehole_format_converted_to_subsurface_point, 1u);
    for (int k = 0; k < 12; ++k) {
        const bool first = k < 5;
        EXPECT_DOUBLE_EQ(s.point_elec[k].x, first ? 2.0 : 5.0) << k;
        EXPECT_DOUBLE_EQ(s.point_elec[k].depth, first ? k + 1.0 : k - 4.0) << k;
    }
    // The depths of the first borehole are the model depths.
    ASSERT_EQ(s.num_user_depths, 5);
    for (int k = 0; k < 5; ++k)
        EXPECT_FLOAT_EQ(s.user_depths[k], k + 1.0f);

    // The converted data set, modelled as subsurface point electrodes, gives
    // the values of the borehole model.
    Inversion_Model& m = Inversion_Model_1;
    const int n = s.num_data;
    std::vector<float> res(static_cast<size_t>(Cells()), 100.0f), calc(n), misfit(n), weights(n, 1.0f),
        errors(n, 1.0f);
    float rms = 0;
    Start_Box_Recording();
    // The run sizes the mesh for the point electrodes' mesh intervals.
    ASSERT_EQ(Set_Surface_Topography_Nodes(&Survey_Data_1, &m, &System_Info, nullptr), 0);
    Forward_Model_Request request;
    request.weights = weights.data();
    request.jacobian_path = "";
    request.model_res = res.data();
    request.calc = calc.data();
    request.obs = s.app_res;
    request.data_errors = errors.data();
    request.ndata = n;
    request.rms = &rms;
    request.misfit = misfit.data();
    request.eps = 0.05f;
    ASSERT_EQ(Forward_Model_And_Jacobian(&System_Info, &Survey_Data_1, &m, &request), 0)
        << (Recorded_Boxes().empty() ? "" : Recorded_Boxes()[0].text);
    for (size_t k = 0; k < all.size(); ++k) {
        const int i = Find_Datum(all[k]);
        ASSERT_GE(i, 0);
        EXPECT_NEAR(calc[i] / bore_by_datum[k], 1.0f, 0.03f)
            << k << " " << calc[i] << " " << bore_by_datum[k] << " n " << all[k].count;
    }
}

TEST_F(Bore_Conversion, OptionDialogKeepsOkAndRestoresOnCancel)
{
    Survey_Data_1.convert_borehole = 0;
    const char* name = "ConvertBoreholeToSubsurfacePointsDiaBox";
    Script_Dialog(name, [](Window_Handle d) {
        EXPECT_EQ(Is_Dlg_Button_Checked(d, CONVERT_BOREHOLE_NO), 1);
        Press_Dlg_Button(d, CONVERT_BOREHOLE_YES);
        Press_Dlg_Button(d, ID_CANCEL);
    });
    ASSERT_EQ(Dispatch_Command(nullptr, 227), 0);
    EXPECT_EQ(Survey_Data_1.convert_borehole, 0u);
    EXPECT_EQ(Program_State, 227);

    Script_Dialog(name, [](Window_Handle d) {
        Press_Dlg_Button(d, CONVERT_BOREHOLE_YES);
        Press_Dlg_Button(d, ID_OK);
    });
    ASSERT_EQ(Dispatch_Command(nullptr, 227), 0);
    EXPECT_EQ(Survey_Data_1.convert_borehole, 1u);

    // Opened again, the dialog shows the option; Cancel after a click on No
    // keeps it on.
    Script_Dialog(name, [](Window_Handle d) {
        EXPECT_EQ(Is_Dlg_Button_Checked(d, CONVERT_BOREHOLE_YES), 1);
        Press_Dlg_Button(d, CONVERT_BOREHOLE_NO);
        Press_Dlg_Button(d, ID_CANCEL);
    });
    ASSERT_EQ(Dispatch_Command(nullptr, 227), 0);
    EXPECT_EQ(Survey_Data_1.convert_borehole, 1u);
}

}  // namespace

namespace {

// More borehole electrodes than the point-electrode arrays hold (16 in the
// test limits): the data set keeps its boreholes, and the user is told.
TEST_F(Bore_Conversion, ConversionBeyondThePointElectrodeLimitIsRefusedWithAMessage)
{
    const std::vector<Bore_Hole> holes = {{2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
                                          {5, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}};
    Survey_Data_1.convert_borehole = 1;
    Start_Box_Recording();
    ASSERT_TRUE(Read("many.dat", Bore_Data_File(8, 5, holes, Padded({}, holes), [](int) { return 100.0; }))) << why;
    EXPECT_EQ(Survey_Data_1.num_boreholes, 2);
    EXPECT_EQ(Survey_Data_1.num_point_elecs, 0);
    EXPECT_EQ(Survey_Data_1.array_type, 12u);
    bool told = false;
    for (const Recorded_Box& box : Recorded_Boxes())
        told |= box.text.find("cannot be converted") != std::string::npos;
    EXPECT_TRUE(told);
}

}  // namespace
