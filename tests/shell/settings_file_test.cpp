// The inversion settings file: round trip, clamping, refused files and the
// default file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ivp_fixture.h"
#include "platform/dialog.h"
#include "platform/files.h"
#include "platform/reporter.h"
#include "shell/inversion_model.h"
#include "shell/settings_file.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// Replaces the value line that follows the first line beginning with label.
std::string Set_Value(std::string text, const std::string& label, const std::string& value)
{
    // The newline put in front ties the label to the start of a line; the title, which has no
    // newline before it, can therefore not be matched. The label may be just the beginning of its
    // line and the first such line is taken, so where two rows begin alike the label needs more of
    // its text.
    size_t at = text.find("\n" + label);
    EXPECT_NE(at, std::string::npos) << label;
    size_t line = text.find('\n', at + 1) + 1;
    size_t end = text.find('\n', line);
    return text.replace(line, end - line, value);
}

// One setting as the round trip sees it. get widens to double so that float, integer and flag
// members go through one comparison; name tells which of them failed.
struct Field {
    const char* name;
    std::function<double(const Inversion_Model&, const Survey_Data&)> get;
    std::function<void(Inversion_Model&, Survey_Data&)> set;  // a value other than the default
};

// f is pasted as written, so an element such as elec_damping[0] works as well as a plain member,
// and its spelling doubles as the name. The unused record parameter gives the lambdas for model
// and survey one signature.
#define MF(f, v) {#f, [](const Inversion_Model& m, const Survey_Data&) { return double(m.f); }, \
                  [](Inversion_Model& m, Survey_Data&) { m.f = v; }}
#define SF(f, v) {#f, [](const Inversion_Model&, const Survey_Data& s) { return double(s.f); }, \
                  [](Inversion_Model&, Survey_Data& s) { s.f = v; }}

const std::vector<Field>& Fields()
{
    // The values have to differ from the defaults, or a row lost in writing or reading would go
    // unnoticed, and have to lie in the range the reader accepts, or they would come back clamped.
    // Some depend on others: the electrode dampings and the positivity values are carried only
    // with electrodes_move and positivity_used on, and ip_reference_damping survives only with
    // ip_same_reference_damping at 0. min_damping must also stay below initial_damping, here 0.02
    // against 0.25.
    static const std::vector<Field> fields = {
        MF(initial_damping, 0.25f), MF(min_damping, 0.02f), MF(line_search, 1),
        MF(convergence_limit, 3.5f), MF(min_rms_change, 0.5f), MF(max_iterations, 9),
        MF(vh_filter_ratio, 2.0f), MF(x_filter_weight, 1.5f), MF(y_filter_weight, 0.5f),
        MF(nenodes, 4), MF(sm, 0), MF(damping_depth_factor, 1.05f), MF(topo_modelling, 2),
        MF(topo_damping_factor, 0.25f), MF(topo_trend_removal, 1), MF(robust_data, 1),
        MF(data_cutoff, 0.02f), MF(robust_model, 1), MF(model_cutoff, 0.005f),
        MF(reduce_side_blocks, 2), MF(thick1, 0.75f), MF(layer_thickness_factor, 1.25f),
        MF(scaledepth, 1.5f), MF(use_fem, 1), MF(rms_convergence_percent, 2.5f), MF(ohminv, 2),
        MF(ip_proceed_auto, 1), MF(dampip, 0.5f), MF(auto_ip_damping, 1), MF(limit_resistivity, 1),
        MF(upper_limit_factor, 30.0f), MF(lower_limit_factor, 0.05f), MF(reference_type, 1),
        MF(icg, 0), MF(ncg_convlim, 0.005f), MF(data_compression, 1), MF(use_reference_model, 1),
        MF(reference_damping, 0.2f), MF(timelapse_constraint, 1), MF(first_layer_damping, 1),
        MF(first_layer_damping_factor, 3.0f), MF(scale_incomplete_gn, 0),
        MF(uniform_filter_weights, 0), MF(compression_type, 0), MF(ip_constraint_type, 0),
        MF(ip_transform, 3), MF(ip_lower_limit, -0.02f), MF(ip_upper_limit, 0.7f),
        MF(reference_factor, 2.5f), MF(approximate_ip, 1), MF(horizontal_diagonal_filter, 1),
        MF(vertical_diagonal_filter, 1), MF(vertical_cross_diagonal_filter, 1),
        MF(long_elec_mesh, 1), MF(point_elec_mesh, 1), MF(cross_time_damping, 0.4f),
        MF(use_complex_model, 0), MF(nenodes_bor, 3), MF(diagonal_weight, 1.5f),
        MF(fast_jacobian, 1), MF(model_resolution, 1), MF(topo_estimate_method, 0),
        MF(apparent_ip_in_res, 1), MF(extended_mesh_buffer_nodes, 2), MF(refine_topography, 1),
        MF(vertical_mesh_size, 3), MF(reduce_timelapse_damping, 2), MF(lsq_single_precision, 1),
        MF(reference_constraint, 1), MF(potentials_in_ram, 0), MF(marquardt_occam, 1),
        MF(marquardt_weight, 0.3f), MF(compression_cutoff, 0.005f), MF(remove_negative_calc, 1),
        MF(extend_horizontal_filter, 2), MF(ip_same_reference_damping, 0),
        MF(ip_reference_damping, 0.3f), MF(extra_iterations, 4), MF(use_potential_amplitude, 1),
        MF(auto_continue, 0), MF(electrodes_move, 1), MF(elec_damping[0], 20.0f),
        MF(elec_damping[1], 30.0f), MF(elec_damping[2], 40.0f), MF(elec_shift_damping_type, 1),
        MF(read_initial_model, 1), MF(fix_elec_first_iteration, 1), MF(disable_model_smoothness, 1),
        MF(positivity_used, 1), MF(positivity_in_file, 1), MF(positivity_iterations, 3),
        MF(positivity_overshoot, 0.015f), MF(set_buffer_drive, 1),
        SF(low_potential_cutoff, 0.002f), SF(auto_resort, 0), SF(auto_switch, 0),
        SF(auto_positive, 0), SF(use_geofac_error, 1), SF(geofac_error_cutoff, 8.0f),
        SF(error_scaling, 1),
    };
    return fields;
}

}  // namespace

TEST_F(Ivp_Test, EveryFieldSurvivesAWriteAndARead)
{
    Inversion_Model& m = *model;
    Survey_Data& s = *survey;
    for (const Field& f : Fields())
        f.set(m, s);
    // The transformed dampings in use differ from the user's factors: the
    // labels carry the former, the value lines the latter, which come back.
    m.elec_damping_transformed[0] = 2.5f;
    m.elec_damping_transformed[1] = 3.5f;
    m.elec_damping_transformed[2] = 4.5f;
    // The blank in the path shows that the reader takes the whole line and not its first word.
    snprintf(m.buffer_drive, sizeof m.buffer_drive, "/scratch/quorvel buffer/");
    ASSERT_EQ(Write_Inversion_Settings(&m, Path("all.ivp").c_str(), &s), 0);

    auto fresh = std::make_unique<Inversion_Model>();
    auto fresh_survey = std::make_unique<Survey_Data>();
    ASSERT_EQ(Read_Inversion_Settings(fresh.get(), 0, Path("all.ivp").c_str(), fresh_survey.get(),
                                      nullptr), IVP_READ_OK) << fresh->settings_text;
    for (const Field& f : Fields())
        EXPECT_NEAR(f.get(*fresh, *fresh_survey), f.get(m, s), 1e-6) << f.name;
    EXPECT_STREQ(fresh->buffer_drive, "/scratch/quorvel buffer/");
    const std::string text = Read_All(Path("all.ivp"));
    // The writer prints both numbers: 2.500 in the label, 20.000 on the value line. The labels are
    // compared to the letter, and the z label has a blank before its line end that the x label
    // lacks.
    EXPECT_NE(text.find("Initial x electrode position damping factor (2 to 100) Transformed value used 2.500\n"
                        "20.000\n"),
              std::string::npos);
    EXPECT_NE(text.find("Initial z electrode position damping factor (2 to 100) Transformed value used 4.500 \n"
                        "40.000\n"),
              std::string::npos);
    // The read also fills two members that have no entry in Fields(): the survey's own nenodes,
    // and ohminv_setting, which here equals the ohminv of the file.
    EXPECT_EQ(fresh_survey->nenodes, 4u);
    EXPECT_EQ(fresh->ohminv_setting, 2u);
    // The file is readable by others like any file the user makes.
    struct stat st {};
    ASSERT_EQ(stat(Path("all.ivp").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IRUSR, 0u);
}

// What a dialog may store, at both ends of its range, reads back unchanged.
TEST_F(Ivp_Test, BothEndsOfEveryDialogRangeSurviveAWriteAndARead)
{
    struct End {
        const char* name;
        std::function<void(Inversion_Model&, Survey_Data&, int high)> set;
        std::function<double(const Inversion_Model&, const Survey_Data&)> get;
    };
#define M_END(f, low, high) {#f, [](Inversion_Model& m, Survey_Data&, int h) { m.f = h ? high : low; }, \
                             [](const Inversion_Model& m, const Survey_Data&) { return double(m.f); }}
#define S_END(f, low, high) {#f, [](Inversion_Model&, Survey_Data& s, int h) { s.f = h ? high : low; }, \
                             [](const Inversion_Model&, const Survey_Data& s) { return double(s.f); }}
    const std::vector<End> ends = {
        M_END(initial_damping, 0.01f, 0.6f), M_END(min_damping, 0.0001f, 0.01f),
        M_END(convergence_limit, 0.05f, 20.0f), M_END(min_rms_change, 0.01f, 10.0f),
        M_END(max_iterations, 1, 30), M_END(vh_filter_ratio, 0.2f, 5.0f), M_END(x_filter_weight, 0.1f, 100.0f),
        M_END(y_filter_weight, 0.1f, 100.0f), M_END(damping_depth_factor, 0.99f, 1.25f),
        M_END(data_cutoff, 0.0001f, 0.1f), M_END(model_cutoff, 0.0001f, 1.0f), M_END(reduce_side_blocks, 0, 5),
        M_END(thick1, 0.05f, 10.0f), M_END(layer_thickness_factor, 1.0f, 1.8f), M_END(scaledepth, 0.1f, 8.0f),
        M_END(dampip, 0.04f, 2.0f), M_END(upper_limit_factor, 3.0f, 1000.0f),
        M_END(lower_limit_factor, 1e-6f, 0.3333f), M_END(ncg_convlim, 0.001f, 0.015f),
        M_END(reference_damping, 0.0001f, 1.0f), M_END(first_layer_damping_factor, 1.0f, 100.0f),
        M_END(ip_lower_limit, -0.1f, 0.05f), M_END(ip_upper_limit, 0.2f, 0.9f),
        M_END(reference_factor, 0.01f, 100.0f), M_END(cross_time_damping, 0.0f, 10.0f),
        M_END(diagonal_weight, 0.2f, 5.0f), M_END(marquardt_weight, 0.01f, 1.0f),
        M_END(compression_cutoff, 0.0002f, 0.01f), M_END(ip_reference_damping, 0.0001f, 1.0f),
        M_END(extra_iterations, 0, 15), M_END(elec_damping[0], 0.1f, 200.0f), M_END(elec_damping[2], 0.1f, 200.0f),
        M_END(positivity_used, 1, 4), M_END(positivity_iterations, 1, 5),
        M_END(positivity_overshoot, 0.005f, 0.02f), M_END(extend_horizontal_filter, 0, 3), M_END(nenodes, 2, 4),
        M_END(vertical_mesh_size, 0, 3), S_END(low_potential_cutoff, 0.000001f, 0.005f),
        S_END(geofac_error_cutoff, 2.5f, 50.0f),
    };
#undef M_END
#undef S_END
    for (int high = 0; high <= 1; ++high) {
        for (const End& e : ends) {
            // New records for each end keep one case from leaking into the next, for example a
            // lowered initial_damping that would also limit min_damping.
            auto m = std::make_unique<Inversion_Model>();
            auto s = std::make_unique<Survey_Data>();
            // The rows that carry these only while their option is on.
            m->first_layer_damping = 1;
            // While this flag is on, reading overwrites the IP reference damping with the
            // resistivity one, and its two ends would not come back.
            m->ip_same_reference_damping = 0;
            m->electrodes_move = 1;
            m->positivity_used = 1;
            // The top of its range leaves room for the high end of min_damping, which the reader
            // does not let exceed it.
            m->initial_damping = 0.6f;
            // Has to come after the presets, because the case must win over them, as with
            // initial_damping 0.01 or positivity_used 4.
            e.set(*m, *s, high);
            ASSERT_EQ(Write_Inversion_Settings(m.get(), Path("end.ivp").c_str(), s.get()), 0);
            auto back = std::make_unique<Inversion_Model>();
            auto back_survey = std::make_unique<Survey_Data>();
            ASSERT_EQ(Read_Inversion_Settings(back.get(), 0, Path("end.ivp").c_str(), back_survey.get(), nullptr),
                      IVP_READ_OK) << e.name;
            const double want = e.get(*m, *s);
            // The tolerance is absolute for sizes up to 1 and relative above, as a float holds a
            // fixed number of digits: 0.5 may be off by 1e-6, 1000 by 0.001.
            EXPECT_NEAR(e.get(*back, *back_survey), want, 1e-6 * std::max(1.0, std::fabs(want)))
                << e.name << (high ? " high" : " low");
        }
    }
}

TEST_F(Ivp_Test, ValuesOutsideTheirRangeAreKeptWithinIt)
{
    // Each case starts from this text of a default record and changes one value line, so a
    // difference in the result comes from that line.
    ASSERT_EQ(Write_Inversion_Settings(model.get(), Path("base.ivp").c_str(), survey.get()), 0);
    const std::string base = Read_All(Path("base.ivp"));
    struct Case {
        const char* label;
        const char* value;
        const char* field;
        std::function<double(const Inversion_Model&)> get;
        double expected;
    };
    // The nearest end is not the rule for all rows. A diagonal weight of 0 becomes 1.0 and not the
    // low end 0.2, a first-layer factor of 150 falls back to 1.0 although 100 is the top, and an
    // IP transform of 2 and a line search of 7 become 1 and 0. A minimum damping of 0.2 is limited
    // by the initial damping. One case looks at another member than the row it edits: the vertical
    // cross-diagonal filter switches the horizontal one on.
    const std::vector<Case> cases = {
        {"Initial damping factor", "0.9", "initial_damping", [](auto& m) { return m.initial_damping; }, 0.6},
        {"Minimum damping factor", "0.00001", "min_damping", [](auto& m) { return m.min_damping; }, 0.0001},
        {"Minimum damping factor", "0.2", "min_damping above initial", [](auto& m) { return m.min_damping; }, 0.1},
        {"Number of iterations\n", "500", "max_iterations", [](auto& m) { return m.max_iterations; }, 30},
        {"Number of nodes between adjacent electrodes", "0", "nenodes", [](auto& m) { return m.nenodes; }, 2},
        {"Weight for diagonal components ", "0", "diagonal_weight 0", [](auto& m) { return m.diagonal_weight; }, 1.0},
        {"Weight for diagonal components ", "7", "diagonal_weight 7", [](auto& m) { return m.diagonal_weight; }, 5.0},
        {"Lower limit for IP model value", "-200", "ip_lower_limit", [](auto& m) { return m.ip_lower_limit; }, -0.1},
        {"Upper limit for IP model value", "950", "ip_upper_limit", [](auto& m) { return m.ip_upper_limit; }, 0.9},
        {"Extra damping factor for first layer", "150", "first_layer_damping_factor", [](auto& m) { return m.first_layer_damping_factor; }, 1.0},
        {"Default number of extra iterations", "25", "extra_iterations", [](auto& m) { return m.extra_iterations; }, 15},
        {"Reduce effect of side blocks?  (0=No,1=Yes)", "9", "reduce_side_blocks", [](auto& m) { return m.reduce_side_blocks; }, 5},
        {"Use vertical cross-diagonal filter", "1", "horizontal filter by cross", [](auto& m) { return m.horizontal_diagonal_filter; }, 1},
        {"Type of IP transform", "2", "ip_transform", [](auto& m) { return m.ip_transform; }, 1},
        {"Line search option", "7", "line_search row 3", [](auto& m) { return m.line_search; }, 0},
        {"Cross time model damping factor", "-3", "cross_time_damping", [](auto& m) { return m.cross_time_damping; }, 0.0},
    };
    for (const Case& c : cases) {
        std::string label = c.label;
        // The line end closes the label in the table; Set_Value matches by the beginning of a
        // line, so it is cut off before the search.
        if (label.back() == '\n')
            label.pop_back();
        Write_All(Path("case.ivp"), Set_Value(base, label, c.value));
        auto m = std::make_unique<Inversion_Model>();
        auto s = std::make_unique<Survey_Data>();
        // A number out of range is no reason to refuse the file: the read has to succeed and
        // deliver the corrected value.
        ASSERT_EQ(Read_Inversion_Settings(m.get(), 0, Path("case.ivp").c_str(), s.get(), nullptr),
                  IVP_READ_OK) << c.field;
        EXPECT_NEAR(c.get(*m), c.expected, 1e-6) << c.field;
    }
}

// The RMS convergence limit is kept as the file gives it, also outside the
// range of the convergence dialog.
TEST_F(Ivp_Test, RmsConvergenceLimitIsKeptAsWritten)
{
    ASSERT_EQ(Write_Inversion_Settings(model.get(), Path("base.ivp").c_str(), survey.get()), 0);
    const std::string base = Read_All(Path("base.ivp"));
    for (const auto& [text, value] : std::vector<std::pair<const char*, float>>{
             {"0.05", 0.05f}, {"50", 50.0f}, {"3.25", 3.25f}}) {
        Write_All(Path("rms.ivp"), Set_Value(base, "RMS CONVERGENCE LIMIT (IN PERCENT)", text));
        auto m = std::make_unique<Inversion_Model>();
        auto s = std::make_unique<Survey_Data>();
        ASSERT_EQ(Read_Inversion_Settings(m.get(), 0, Path("rms.ivp").c_str(), s.get(), nullptr), IVP_READ_OK);
        EXPECT_FLOAT_EQ(m->rms_convergence_percent, value) << text;
    }
}

TEST_F(Ivp_Test, ElectrodeAndKeywordGroupsAreClampedToo)
{
    // The rows of both groups are written only with these options on; without them Set_Value would
    // find no label to edit.
    model->electrodes_move = 1;
    model->positivity_used = 1;
    ASSERT_EQ(Write_Inversion_Settings(model.get(), Path("g.ivp").c_str(), survey.get()), 0);
    std::string text = Read_All(Path("g.ivp"));
    // One value below, one within and one above the range: 0.05 must come back as 0.1, 150 as it
    // is and 250 as 200. The positivity rows are both too high, so 9 becomes 5 and 0.5 becomes
    // 0.02.
    text = Set_Value(text, "Initial x electrode", "0.05");
    text = Set_Value(text, "Initial y electrode", "150");
    text = Set_Value(text, "Initial z electrode", "250");
    text = Set_Value(text, "Positivity constraint number", "9");
    text = Set_Value(text, "Positivity constraint maximum", "0.5");
    text = Set_Value(text, "Use zero reference", "1");
    Write_All(Path("g.ivp"), text);
    auto m = std::make_unique<Inversion_Model>();
    ASSERT_EQ(Read_Inversion_Settings(m.get(), 0, Path("g.ivp").c_str(), survey.get(), nullptr),
              IVP_READ_OK);
    // The electrode damping dialog's range, 0.1 to 200.
    EXPECT_FLOAT_EQ(m->elec_damping[0], 0.1f);
    EXPECT_FLOAT_EQ(m->elec_damping[1], 150.0f);
    EXPECT_FLOAT_EQ(m->elec_damping[2], 200.0f);
    EXPECT_EQ(m->positivity_iterations, 5);
    EXPECT_FLOAT_EQ(m->positivity_overshoot, 0.02f);
    EXPECT_EQ(m->zero_ip_reference, 1u);
    EXPECT_EQ(m->ip_transform, 3u);  // the zero reference chooses the range transform
}

TEST_F(Ivp_Test, ShortGarbledOrForeignFilesAreRefusedAndChangeNothing)
{
    ASSERT_EQ(Write_Inversion_Settings(model.get(), Path("base.ivp").c_str(), survey.get()), 0);
    const std::string base = Read_All(Path("base.ivp"));
    size_t cut = base.find("Thickness of first layer");
    ASSERT_NE(cut, std::string::npos);
    // Each file fails in another way: rows missing, a label without its value, a word where a
    // number belongs, a group broken off between its rows, a foreign title above intact rows, and
    // a text of 49 bytes. The broken group differs from an older file, which stops between groups
    // and is accepted.
    const std::vector<std::pair<const char*, std::string>> files = {
        {"ends inside rows 1-59", base.substr(0, cut)},
        {"ends on a label", base.substr(0, cut + 30)},
        {"value is text", Set_Value(base, "Number of iterations", "six")},
        {"ends inside a gated group", base.substr(0, base.find("Upper limit for IP"))},
        {"other title", "Some other settings\n" + base.substr(base.find('\n') + 1)},
        {"49 bytes", base.substr(0, 49)},
    };
    for (const auto& [what, text] : files) {
        Write_All(Path("bad.ivp"), text);
        auto m = std::make_unique<Inversion_Model>();
        auto s = std::make_unique<Survey_Data>();
        // Marks to recognise a partial read by: all three have to be left as set after the
        // refusal. A reader that stored values row by row would already have replaced
        // initial_damping when it met a gap further down. The survey flag is 0, which is not its
        // default, and covers the second record.
        m->initial_damping = 0.2f;
        m->ip_upper_limit = 0.6f;
        s->auto_resort = 0;
        EXPECT_EQ(Read_Inversion_Settings(m.get(), 1, Path("bad.ivp").c_str(), s.get(), nullptr),
                  IVP_FORMAT_ERROR) << what;
        EXPECT_FLOAT_EQ(m->initial_damping, 0.2f) << what;
        EXPECT_FLOAT_EQ(m->ip_upper_limit, 0.6f) << what;
        EXPECT_EQ(s->auto_resort, 0u) << what;
        EXPECT_NE(std::string(m->settings_text).find("bad.ivp"), std::string::npos) << what;
    }
    auto m = std::make_unique<Inversion_Model>();
    EXPECT_EQ(Read_Inversion_Settings(m.get(), 0, Path("missing.ivp").c_str(), survey.get(), nullptr),
              IVP_CANNOT_OPEN);
}

TEST_F(Ivp_Test, AnOlderFileOfRows1To59SetsThemAndLeavesTheRest)
{
    model->initial_damping = 0.2f;
    model->ip_upper_limit = 0.7f;
    ASSERT_EQ(Write_Inversion_Settings(model.get(), Path("base.ivp").c_str(), survey.get()), 0);
    std::string base = Read_All(Path("base.ivp"));
    // Everything from the first row after row 59 is dropped and a closing line added, so the text
    // ends between groups and counts as complete.
    std::string old = base.substr(0, base.find("Type of data compression")) + "\nEnd of file\n";
    Write_All(Path("old.ivp"), old);
    auto m = std::make_unique<Inversion_Model>();
    // The full text held 0.7, but that row is cut off, and the default is overwritten here. 0.5
    // has to remain after the read, which shows that an absent row does not reset its member.
    m->ip_upper_limit = 0.5f;
    ASSERT_EQ(Read_Inversion_Settings(m.get(), 0, Path("old.ivp").c_str(), survey.get(), nullptr),
              IVP_READ_OK);
    EXPECT_FLOAT_EQ(m->initial_damping, 0.2f);
    EXPECT_FLOAT_EQ(m->ip_upper_limit, 0.5f);
}

TEST_F(Ivp_Test, ResultsBlockIsTheFileText)
{
    ASSERT_EQ(Write_Inversion_Settings(model.get(), Path("a.ivp").c_str(), survey.get()), 0);
    FILE* f = fopen(Path("b.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Text ahead of the block shows that printing starts at the stream's current position and
    // neither rewinds nor truncates.
    fputs("before\n", f);
    EXPECT_EQ(Print_Inversion_Settings(model.get(), f, survey.get()), 0);
    // The caller still owns the stream after printing; closing it flushes the text before Read_All
    // opens the file by name.
    fclose(f);
    EXPECT_EQ(Read_All(Path("b.txt")), "before\n" + Read_All(Path("a.ivp")));
}

TEST_F(Ivp_Test, ShippedDefaultFileIsTheDefaultRecord)
{
    // QUORVEL_WRITE_DEFAULT_IVP=1 regenerates resources/quorvel.ivp.
    const std::string shipped = std::string(QUORVEL_SOURCE_DIR) + "/resources/quorvel.ivp";
    auto defaults = std::make_unique<Inversion_Model>();
    auto survey_defaults = std::make_unique<Survey_Data>();
    // Only the presence of the variable counts, so a value of 0 also rewrites the shipped file in
    // the source tree. The comparison below then passes because both texts come from the same
    // record; without the variable it fails as soon as a default or a label changes and the
    // shipped file does not.
    if (std::getenv("QUORVEL_WRITE_DEFAULT_IVP") != nullptr) {
        ASSERT_EQ(Write_Inversion_Settings(defaults.get(), shipped.c_str(), survey_defaults.get()), 0);
    }
    ASSERT_EQ(Write_Inversion_Settings(defaults.get(), Path("d.ivp").c_str(), survey_defaults.get()), 0);
    EXPECT_EQ(Read_All(shipped), Read_All(Path("d.ivp")));

    // Read at start-up from the program folder, it leaves a default record
    // as it was.
    Write_All(Path("quorvel.ivp"), Read_All(shipped));
    auto m = std::make_unique<Inversion_Model>();
    EXPECT_EQ(Read_Default_Inversion_Settings(m.get(), folder.c_str(), survey.get(), nullptr),
              IVP_READ_OK);
    // With "same reference damping" the IP reference damping follows the
    // resistivity one on reading, the one value a default record does not
    // hold that way.
    EXPECT_FLOAT_EQ(m->ip_reference_damping, m->reference_damping);
    // Put back so that the byte comparison below can cover the whole text: what is written from
    // the record just read has to equal the default file.
    m->ip_reference_damping = defaults->ip_reference_damping;
    ASSERT_EQ(Write_Inversion_Settings(m.get(), Path("again.ivp").c_str(), survey.get()), 0);
    EXPECT_EQ(Read_All(Path("again.ivp")), Read_All(Path("d.ivp")));

    // The data folder beside bin/ is the second place looked at.
    mkdir(Path("bin").c_str(), 0755);
    // mkdir makes one level at a time, so share has to exist before share/quorvel. bin gets no
    // settings file, which is why the search goes on from it to the folder next to it.
    mkdir(Path("share").c_str(), 0755);
    mkdir(Path("share/quorvel").c_str(), 0755);
    Write_All(Path("share/quorvel/quorvel.ivp"), Read_All(shipped));
    char found[1024];
    ASSERT_EQ(Find_Default_Settings_File(Path("bin").c_str(), found, sizeof found), 0);
    EXPECT_NE(std::string(found).find("share/quorvel/quorvel.ivp"), std::string::npos);
    // The folder nowhere is never made. share/quorvel does exist in its parent, yet the read has
    // to report that no file could be opened.
    EXPECT_EQ(Read_Default_Inversion_Settings(m.get(), Path("nowhere").c_str(), survey.get(), nullptr),
              IVP_CANNOT_OPEN);
}
