// The settings dialogs: one table each for the common procedure of
// settings/dialog_engine.h, with the rules that are a dialog's own in its
// hooks.
#include "settings/settings_dialogs.h"

#include <cmath>
#include <cstdio>

#include "platform/dialog.h"
#include "settings/dialog_engine.h"
#include "shell/inversion_model.h"
#include "shell/settings_file.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

namespace {

Inversion_Model* Model() { return Settings_Dialog_Records()->model; }
Survey_Data* Survey() { return Settings_Dialog_Records()->survey; }
System_Info_Record* System() { return Settings_Dialog_Records()->system; }

template <int N>
constexpr int Count(const Radio_Spec (&)[N]) { return N; }
template <int N>
constexpr int Count(const Check_Spec (&)[N]) { return N; }
template <int N>
constexpr int Count(const Edit_Spec (&)[N]) { return N; }
template <int N>
constexpr int Count(const Field_Ref (&)[N]) { return N; }

// An edit clamped to low .. high.
constexpr Edit_Spec Edit(int id, Field_Ref field, const char* format, double low, double high, int limit = 32,
                         int flags = 0, double scale = 1.0)
{
    return Edit_Spec{id, field, format, scale, limit, low, low, high, high, flags};
}

// The unit electrode spacing in metres (1 before a data set was read).
double Unit_Spacing()
{
    const Survey_Data* s = Survey();
    return s && s->data_loaded > 0 && s->spx > 0 ? s->spx : 1.0;
}

// The geometric mean apparent resistivity of the data set; 0 with no data.
double Mean_Apparent_Resistivity()
{
    const Survey_Data* s = Survey();
    return s && s->data_loaded > 0 ? std::exp(s->mean_log_res) : 0.0;
}

double Edit_Number(Window_Handle d, int id, int limit) { return static_cast<float>(Get_Dlg_Item_Float(d, id, limit)); }

// ---- Inversion parameters (401)

const Radio_Spec para_radios[] = {{716, 717, MODEL_FIELD(first_layer_damping)}, {720, 721, MODEL_FIELD(auto_continue)}};
const Check_Spec para_checks[] = {{703, MODEL_FIELD(sm)}, {704, MODEL_FIELD(line_search)}};
// In the order OK stores them: the minimum damping is kept at or below the
// initial damping just stored.
const Edit_Spec para_edits[] = {
    Edit(1340, MODEL_FIELD(scaledepth), "%.2f", 0.1, 8.0),
    Edit(701, MODEL_FIELD(initial_damping), "%.3f", 0.01, 0.6),
    Edit(702, MODEL_FIELD(min_damping), "%.5f", 0.0001, NO_LIMIT),
    Edit(705, MODEL_FIELD(min_rms_change), "%.2f", 0.01, 10.0),
    Edit_Spec{706, MODEL_FIELD(thick1), "%.5f", 1.0, 32, 0.05, 0.05, 10.01, 10.0, EDIT_CUSTOM},
    Edit(707, MODEL_FIELD(layer_thickness_factor), "%.5f", 1.0, 1.8),
    Edit(712, MODEL_FIELD(max_iterations), "%d", 1, 30, 32, EDIT_INTEGER),
    Edit(713, MODEL_FIELD(extra_iterations), "%d", 0, 15, 32, EDIT_INTEGER),
    Edit(715, MODEL_FIELD(convergence_limit), "%.2f", 0.05, 20.0),
    Edit(718, MODEL_FIELD(first_layer_damping_factor), "%.2f", 1.0, 100.0),
};
const Field_Ref para_restore[] = {MODEL_FIELD(sm), MODEL_FIELD(line_search), MODEL_FIELD(max_iterations),
                                  MODEL_FIELD(auto_continue)};

void Para_Init(Window_Handle d)
{
    Model()->change_para_ok = 0;
    // The thickness in metres, with more decimals for thin layers.
    const double metres = Model()->thick1 * Unit_Spacing();
    Set_Dlg_Item_Float(d, 706, metres, metres > 10 ? "%.2f" : metres > 1 ? "%.3f" : "%.5f");
    Set_Dlg_Item_Focus(d, 701);
}

void Para_Ok(Window_Handle d)
{
    Inversion_Model* m = Model();
    m->change_para_ok = 1;
    if (m->min_damping > m->initial_damping)
        m->min_damping = m->initial_damping;
    char text[64];
    Get_Dlg_Item_Text(d, 706, text, sizeof text);
    const Edit_Spec thickness = para_edits[4];
    m->thick1 = static_cast<float>(Convert_Edit_Text(
        Edit_Spec{706, thickness.field, "", Unit_Spacing(), 32, 0.05, 0.05, 10.01, 10.0, 0}, text, m->thick1,
        m->thick1));
}

const Settings_Dialog change_para = {
    "ChangeParaBox", para_radios, Count(para_radios), para_checks, Count(para_checks), para_edits,
    Count(para_edits), para_restore, Count(para_restore), 701, ID_OK, ID_CANCEL, 0, 0, Para_Init, nullptr,
    nullptr, Para_Ok};

// ---- Filter ratio (2050)

const Radio_Spec vhf_radios[] = {{2055, 2056, MODEL_FIELD(uniform_filter_weights)}};
const Edit_Spec vhf_edits[] = {
    Edit(2052, MODEL_FIELD(vh_filter_ratio), "%.1f", 0.2, 5.0, 29, EDIT_KEEP_NONPOSITIVE),
    Edit(2053, MODEL_FIELD(x_filter_weight), "%.1f", 0.1, 100.0, 29, EDIT_KEEP_NONPOSITIVE),
    Edit(2054, MODEL_FIELD(y_filter_weight), "%.1f", 0.1, 100.0, 29, EDIT_KEEP_NONPOSITIVE),
};
const Field_Ref vhf_restore[] = {MODEL_FIELD(uniform_filter_weights)};
const Settings_Dialog vhf = {"VhfDiaBox", vhf_radios, 1, nullptr, 0, vhf_edits, Count(vhf_edits), vhf_restore, 1,
                             2052};

// ---- Diagonal filter components (5190)

const Radio_Spec diag_radios[] = {
    {5191, 5192, MODEL_FIELD(horizontal_diagonal_filter)},
    {5193, 5194, MODEL_FIELD(vertical_diagonal_filter)},
    {5195, 5196, MODEL_FIELD(vertical_cross_diagonal_filter)},
    {716, 717, MODEL_FIELD(first_layer_damping)},
    {5490, 5493, MODEL_FIELD(extend_horizontal_filter)},
};
const Edit_Spec diag_edits[] = {
    Edit(718, MODEL_FIELD(first_layer_damping_factor), "%.2f", 1.0, 100.0),
    Edit(5197, MODEL_FIELD(diagonal_weight), "%.2f", 0.2, 5.0),
};
const Field_Ref diag_restore[] = {MODEL_FIELD(horizontal_diagonal_filter), MODEL_FIELD(vertical_diagonal_filter),
                                  MODEL_FIELD(vertical_cross_diagonal_filter), MODEL_FIELD(extend_horizontal_filter)};

void Diag_Click(Window_Handle d, int id)
{
    // A wider filter needs the narrower ones; No never clears them.
    Inversion_Model* m = Model();
    if (id == 5194 || id == 5196) {
        m->horizontal_diagonal_filter = 1;
        Select_Radio_Of(d, diag_radios[0]);
    }
    if (id == 5196) {
        m->vertical_diagonal_filter = 1;
        Select_Radio_Of(d, diag_radios[1]);
    }
}

void Diag_Ok(Window_Handle)
{
    Inversion_Model* m = Model();
    Normalise_Diagonal_Filter_Flags(m);
    m->diag_filter_code = Diagonal_Filter_Code(m);
    Set_Diagonal_Filter_Default_Weights(m);
}

const Settings_Dialog diagonal = {
    "DiagonalFilterXYZExtDiaBox", diag_radios, Count(diag_radios), nullptr, 0, diag_edits, Count(diag_edits),
    diag_restore, Count(diag_restore), 0, ID_OK, ID_CANCEL, 1, 0, nullptr, nullptr, Diag_Click, Diag_Ok};

// ---- Damping increase with depth (2760)

const Edit_Spec dampvert_edits[] = {
    Edit(2762, MODEL_FIELD(damping_depth_factor), "%.3f", 0.99, 1.25, 32, EDIT_KEEP_ZERO)};
const Field_Ref dampvert_restore[] = {MODEL_FIELD(damping_depth_factor)};
void Dampvert_Init(Window_Handle d) { Set_Dlg_Item_Float(d, 2761, Model()->damping_depth_factor, "%.3f."); }
const Settings_Dialog dampvert = {"DampVertDiaBox", nullptr, 0, nullptr, 0, dampvert_edits, 1, dampvert_restore,
                                  1, 2762, ID_OK, ID_CANCEL, 1, 0, Dampvert_Init};

// ---- Robust inversion (402)

const Radio_Spec robust_radios[] = {
    {1431, 1432, MODEL_FIELD(robust_data)},
    {1434, 1435, MODEL_FIELD(robust_model)},
    {1437, 1440, MODEL_FIELD(reduce_side_blocks)},
};
const Edit_Spec robust_edits[] = {
    Edit(1433, MODEL_FIELD(data_cutoff), "%.4f", 0.0001, 0.1),
    Edit(1436, MODEL_FIELD(model_cutoff), "%.4f", 0.0001, 1.0),
};
const Field_Ref robust_restore[] = {MODEL_FIELD(data_cutoff), MODEL_FIELD(robust_data), MODEL_FIELD(robust_model),
                                    MODEL_FIELD(model_cutoff), MODEL_FIELD(reduce_side_blocks)};
void Robust_Ok(Window_Handle)
{
    // A blocky model needs more iterations at a lower damping to form.
    Inversion_Model* m = Model();
    if (m->robust_model == 1 && m->min_damping > 0.01f)
        m->min_damping = 0.01f;
    if ((m->robust_data == 1 || m->robust_model == 1) && m->max_iterations < 5)
        m->max_iterations = 5;
    if (m->robust_model == 1)
        m->sm = 1;
}
const Settings_Dialog robust = {"DataConstrainDiaBox", robust_radios, Count(robust_radios), nullptr, 0,
                                robust_edits, Count(robust_edits), robust_restore, Count(robust_restore), 0,
                                ID_OK, ID_CANCEL, 1, 0, nullptr, nullptr, nullptr, Robust_Ok};

// ---- Side blocks (406): Truncate is the value 5

const Radio_Spec side_radios[] = {{1437, 1441, MODEL_FIELD(reduce_side_blocks)}};
const Field_Ref side_restore[] = {MODEL_FIELD(reduce_side_blocks)};
void Side_Init(Window_Handle d)
{
    if (Model()->reduce_side_blocks == 4 || Model()->reduce_side_blocks == 5)
        Check_Radio_Button(d, 1437, 1441, 1441);
}
void Side_Click(Window_Handle, int id)
{
    if (id == 1441)
        Model()->reduce_side_blocks = 5;
}
const Settings_Dialog side = {"ReduceSide2DiaBox", side_radios, 1, nullptr, 0, nullptr, 0, side_restore, 1, 0,
                              ID_OK, ID_CANCEL, 1, 0, Side_Init, nullptr, Side_Click};

// ---- Resistivity range (403)

const Radio_Spec range_radios[] = {{1442, 1443, MODEL_FIELD(limit_resistivity)},
                                   {1446, 1447, MODEL_FIELD(reference_type)}};
// The lower factor stays within the range the settings file keeps.
const Edit_Spec range_edits[] = {
    Edit(1444, MODEL_FIELD(upper_limit_factor), "%.1f", 3.0, NO_LIMIT),
    Edit(1445, MODEL_FIELD(lower_limit_factor), "%.3f", 1e-6, 0.3333),
};
const Field_Ref range_restore[] = {MODEL_FIELD(limit_resistivity)};
const Settings_Dialog range = {"RangeDiaBox", range_radios, 2, nullptr, 0, range_edits, 2, range_restore, 1};

// ---- Combined Marquardt and Occam (5580)

const Radio_Spec combined_radios[] = {{5581, 5582, MODEL_FIELD(marquardt_occam)}};
const Edit_Spec combined_edits[] = {Edit(5583, MODEL_FIELD(marquardt_weight), "%.2f", 0.01, 1.0)};
const Field_Ref combined_restore[] = {MODEL_FIELD(marquardt_occam)};
const Settings_Dialog combined = {"InvCombinedDiaBox", combined_radios, 1, nullptr, 0, combined_edits, 1,
                                  combined_restore, 1};

// ---- Reference model (1860)

const Radio_Spec ref_radios[] = {
    {1861, 1862, MODEL_FIELD(use_reference_model)},
    {1863, 1864, MODEL_FIELD(reference_constraint)},
    {1865, 1866, MODEL_FIELD(ip_same_reference_damping)},
    {1869, 1870, MODEL_FIELD(zero_ip_reference)},
};
const Edit_Spec ref_edits[] = {
    Edit(1907, MODEL_FIELD(reference_damping), "%.4f", 0.0001, 1.0),
    Edit(1912, MODEL_FIELD(reference_factor), "%.3f", 0.01, 100.0, 32, EDIT_CUSTOM),
    Edit(1867, MODEL_FIELD(ip_reference_damping), "%.4f", 0.0001, 1.0, 32, EDIT_CUSTOM),
};
const Field_Ref ref_restore[] = {MODEL_FIELD(use_reference_model), MODEL_FIELD(reference_constraint),
                                 MODEL_FIELD(ip_same_reference_damping), MODEL_FIELD(zero_ip_reference)};
void Ref_Init(Window_Handle d)
{
    Set_Dlg_Item_Float(d, 1912, Model()->reference_factor * Mean_Apparent_Resistivity(), "%.3f");
    Set_Dlg_Item_Float(d, 1868, Survey()->mean_app_ip * 1000.0, "%.2f");
}
void Ref_Ok(Window_Handle d)
{
    Inversion_Model* m = Model();
    // The factor is relative to the data's mean: without data there is
    // nothing to divide by, and the factor stays as it was.
    const double mean = Mean_Apparent_Resistivity();
    if (mean > 0) {
        const double factor = Edit_Number(d, 1912, 32) / mean;
        m->reference_factor = static_cast<float>(factor < 0.01 ? 0.01 : factor > 100.0 ? 100.0 : factor);
    }
    if (m->ip_same_reference_damping == 1) {
        m->ip_reference_damping = m->reference_damping;
    } else {
        const double v = Edit_Number(d, 1867, 32);
        m->ip_reference_damping = static_cast<float>(v < 0.0001 ? 0.0001 : v > 1.0 ? 1.0 : v);
    }
    m->reference_model_in_use = m->use_reference_model;
    if (m->zero_ip_reference == 1)
        m->ip_transform = 3;
}
const Settings_Dialog reference = {"InvRefModelADiaBox", ref_radios, Count(ref_radios), nullptr, 0, ref_edits,
                                   Count(ref_edits), ref_restore, Count(ref_restore), 1907, ID_OK, ID_CANCEL, 1, 0,
                                   Ref_Init, nullptr, nullptr, Ref_Ok};

// ---- Sensitivity damping (5590)

const Radio_Spec sens_radios[] = {{5591, 5592, MODEL_FIELD(use_sensitivity_damping)}};
const Edit_Spec sens_edits[] = {
    Edit(5594, MODEL_FIELD(sensitivity_weight_max), "%.2f", -NO_LIMIT, NO_LIMIT, 35),
    Edit(5595, MODEL_FIELD(sensitivity_weight_power), "%.2f", -NO_LIMIT, NO_LIMIT, 35),
    Edit(5593, MODEL_FIELD(sensitivity_weight_threshold), "%.2f", -NO_LIMIT, NO_LIMIT, 35),
};
const Field_Ref sens_restore[] = {MODEL_FIELD(use_sensitivity_damping)};
void Sens_Ok(Window_Handle) { Check_Sensitivity_Damping_Limits(Model()); }
const Settings_Dialog sensitivity = {"DampSensDiaBox", sens_radios, 1, nullptr, 0, sens_edits, Count(sens_edits),
                                     sens_restore, 1, 0, ID_OK, ID_CANCEL, 1, 0, nullptr, nullptr, nullptr, Sens_Ok};

// ---- L-curve (5300)

const Radio_Spec lcurve_radios[] = {{5301, 5302, MODEL_FIELD(use_lcurve)}, {5303, 5304, MODEL_FIELD(lcurve_same_norm)}};
const Field_Ref lcurve_restore[] = {MODEL_FIELD(use_lcurve), MODEL_FIELD(lcurve_same_norm)};
const Settings_Dialog lcurve = {"LCurveDiaBox", lcurve_radios, 2, nullptr, 0, nullptr, 0, lcurve_restore, 2};

// ---- Model depth range (404)

const Edit_Spec depth_edits[] = {
    Edit(1340, MODEL_FIELD(scaledepth), "%.2f", 0.1, 4.0),
    Edit(1342, MODEL_FIELD(nlayerset), "%d", -NO_LIMIT, NO_LIMIT, 32, EDIT_INTEGER | EDIT_CUSTOM),
};
void Depth_Ok(Window_Handle d);
const Settings_Dialog depth_range = {"ScaledepthDiaBox", nullptr, 0, nullptr, 0, depth_edits, 2, nullptr, 0, 1340,
                                     ID_OK, ID_CANCEL, 1, 0, nullptr, nullptr, nullptr, Depth_Ok};
void Depth_Ok(Window_Handle d)
{
    Inversion_Model* m = Model();
    const int old_limit = static_cast<int>(Edit_Value_At_Opening(&depth_range, 1342));
    const int typed = Get_Dlg_Item_Int(d, 1342, nullptr);
    Trace_Format(&Trace_Log, "nlayerset_new %d nlayerset_old %d\n", typed, old_limit);
    if (typed == old_limit)
        return;
    int n = typed < 1 ? old_limit : typed;
    if (n < 4)
        n = 3;
    const int maxlayers = System() ? System()->Max_Model_Layers : n;
    if (n > maxlayers)
        n = maxlayers;
    m->nlayerset = n;
}

// ---- Depth method (1871)

const Radio_Spec method_radios[] = {{1872, 1873, MODEL_FIELD(depth_method)}};
const Field_Ref method_restore[] = {MODEL_FIELD(depth_method)};
const Settings_Dialog depth_method = {"DepthmethodDiaBox", method_radios, 1, nullptr, 0, nullptr, 0, method_restore, 1};

// ---- IP dialogs

const Radio_Spec ipinv_radios[] = {{1333, 1334, MODEL_FIELD(ip_proceed_auto)}, {1335, 1336, MODEL_FIELD(ip_constraint_type)}};
const Field_Ref ipinv_restore[] = {MODEL_FIELD(ip_proceed_auto), MODEL_FIELD(ip_constraint_type)};
// Opening this dialog selects the sequential method, whatever it was.
void IPInv_Init(Window_Handle) { Model()->ip_method = 1; }
const Settings_Dialog ipinv = {"IPInvDiaBox", ipinv_radios, 2, nullptr, 0, nullptr, 0, ipinv_restore, 2, 0,
                               ID_OK, ID_CANCEL, 1, 0, IPInv_Init};

const Radio_Spec ipnorm_radios[] = {{1335, 1336, MODEL_FIELD(ip_constraint_type)}};
const Field_Ref ipnorm_restore[] = {MODEL_FIELD(ip_constraint_type)};
const Settings_Dialog ipnorm = {"IPNormDiaBox", ipnorm_radios, 1, nullptr, 0, nullptr, 0, ipnorm_restore, 1};

const Check_Spec ipdamp_checks[] = {{1472, MODEL_FIELD(auto_ip_damping)}};
const Edit_Spec ipdamp_edits[] = {Edit(1471, MODEL_FIELD(dampip), "%.4f", -NO_LIMIT, NO_LIMIT, 15)};
void IPDamp_Ok(Window_Handle) { Clamp_IP_Damping_Factor(Model()); }
const Settings_Dialog ipdamp = {"IPDampDiaBox", nullptr, 0, ipdamp_checks, 1, ipdamp_edits, 1, nullptr, 0, 1471,
                                ID_OK, ID_CANCEL, 1, 0, nullptr, nullptr, nullptr, IPDamp_Ok};

// Shown in mV/V, stored in V/V in both survey records.
const Edit_Spec ipcut_edits[] = {
    Edit(1476, SURVEY_FIELD(ip_cutoff), "%.1f", 100.0, 950.0, 32, EDIT_CLAMP_TYPED, 1000.0)};
void IPCut_Ok(Window_Handle)
{
    Settings_Records* r = Settings_Dialog_Records();
    if (r->display_survey && r->display_survey != r->survey)
        r->display_survey->ip_cutoff = r->survey->ip_cutoff;
}
const Settings_Dialog ipcut = {"IPCutOffDiaBox", nullptr, 0, nullptr, 0, ipcut_edits, 1, nullptr, 0, 1476,
                               ID_OK, ID_CANCEL, 1, 0, nullptr, nullptr, nullptr, IPCut_Ok};

const Radio_Spec ipapprox_radios[] = {{5221, 5222, MODEL_FIELD(approximate_ip)}, {5223, 5224, MODEL_FIELD(ip_approx_option)}};
const Field_Ref ipapprox_restore[] = {MODEL_FIELD(approximate_ip), MODEL_FIELD(ip_approx_option)};
void IPApprox_Ok(Window_Handle)
{
    if (Model()->approximate_ip == 1)
        Model()->ip_method = 1;
}
const Settings_Dialog ipapprox = {"IPApproxDiaBox", ipapprox_radios, 2, nullptr, 0, nullptr, 0, ipapprox_restore, 2,
                                  0, ID_OK, ID_CANCEL, 1, 0, nullptr, nullptr, nullptr, IPApprox_Ok};

// The direct-Jacobian pair 5255 / 5256 has no buttons in the template.
const Radio_Spec complex_radios[] = {
    {5251, 5252, MODEL_FIELD(use_complex_model)},
    {5253, 5254, MODEL_FIELD(apparent_ip_in_res)},
    {5255, 5256, MODEL_FIELD(direct_ip_jacobian)},
    {5257, 5258, MODEL_FIELD(use_potential_amplitude)},
};
const Field_Ref complex_restore[] = {MODEL_FIELD(use_complex_model), MODEL_FIELD(apparent_ip_in_res),
                                     MODEL_FIELD(direct_ip_jacobian), MODEL_FIELD(use_potential_amplitude)};
const Settings_Dialog complex_ip = {"Complex_IP_App_Values_DiaBox", complex_radios, 4, nullptr, 0, nullptr, 0,
                                    complex_restore, 4};

// 3173 (the value 2) has no button.
const Radio_Spec iptrans_radios[] = {{3171, 3174, MODEL_FIELD(ip_transform)}};
const Field_Ref iptrans_restore[] = {MODEL_FIELD(ip_transform)};
void IPTrans_Paint(Window_Handle d) { Select_Radio_Of(d, iptrans_radios[0]); }
const Settings_Dialog iptrans = {"IPTransDiaBox", iptrans_radios, 1, nullptr, 0, nullptr, 0, iptrans_restore, 1, 0,
                                 ID_OK, ID_CANCEL, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, IPTrans_Paint};

const Edit_Spec iprange_edits[] = {
    Edit(3161, MODEL_FIELD(ip_lower_limit), "%.1f", -0.1, 0.05, 32, 0, 1000.0),
    Edit(3162, MODEL_FIELD(ip_upper_limit), "%.1f", 0.2, 0.9, 32, 0, 1000.0),
};
const Field_Ref iprange_restore[] = {MODEL_FIELD(ip_transform)};
void IPRange_Init(Window_Handle d) { Check_Radio_Button(d, 3163, 3164, Model()->ip_transform == 3 ? 3164 : 3163); }
int IPRange_Command(Window_Handle d, int id)
{
    if (id != 3163 && id != 3164)
        return 0;
    Model()->ip_transform = id == 3164 ? 3 : 1;   // range bound, or square root
    Check_Radio_Button(d, 3163, 3164, id);
    return 1;
}
const Settings_Dialog iprange = {"IPRangeDiaBox", nullptr, 0, nullptr, 0, iprange_edits, 2, iprange_restore, 1, 0,
                                 ID_OK, ID_CANCEL, 1, 0, IPRange_Init, IPRange_Command};

const Radio_Spec ohminva_radios[] = {{5551, 5552, MODEL_FIELD(remove_negative_calc)}};
const Field_Ref ohminva_restore[] = {MODEL_FIELD(ohminv), MODEL_FIELD(remove_negative_calc)};
void OhminvA_Init(Window_Handle d) { Check_Radio_Button(d, 1581, 1582, Model()->ohminv == 0 ? 1581 : 1582); }
int OhminvA_Command(Window_Handle d, int id)
{
    if (id != 1581 && id != 1582)
        return 0;
    Model()->ohminv = id == 1581 ? 0 : 2;
    Check_Radio_Button(d, 1581, 1582, id);
    return 1;
}
void OhminvA_Ok(Window_Handle) { Model()->ohminv_setting = Model()->ohminv; }
const Settings_Dialog ohminva = {"OhminvADiaBox", ohminva_radios, 1, nullptr, 0, nullptr, 0, ohminva_restore, 2, 0,
                                 ID_OK, ID_CANCEL, 1, 0, OhminvA_Init, OhminvA_Command, nullptr, OhminvA_Ok};

// ---- Optimisation method (1650)

const Radio_Spec cg_radios[] = {{1655, 1656, MODEL_FIELD(scale_incomplete_gn)},
                                {5511, 5512, MODEL_FIELD(lsq_single_precision)}};
const Edit_Spec cg_edits[] = {
    Edit(1666, MODEL_FIELD(compression_cutoff), "%.5f", 0.0002, 0.01),
    Edit(1657, MODEL_FIELD(ncg_convlim), "%.5f", 0.001, 0.015),
};
const Field_Ref cg_restore[] = {MODEL_FIELD(ncg_convlim), MODEL_FIELD(icg), MODEL_FIELD(data_compression),
                                MODEL_FIELD(scale_incomplete_gn), MODEL_FIELD(compression_type),
                                MODEL_FIELD(lsq_single_precision)};
void CG_Show(Window_Handle d)
{
    Check_Radio_Button(d, 1651, 1653, Model()->icg != 0 ? 1653 : 1651);
    Check_Radio_Button(d, 1661, 1662, Model()->data_compression != 0 ? 1662 : 1661);
}
int CG_Command(Window_Handle d, int id)
{
    Inversion_Model* m = Model();
    switch (id) {
    case 1651:   // the standard method has no data compression
        m->icg = 0;
        m->data_compression = m->data_compression_choice = 0;
        break;
    case 1653:
        m->icg = 2;
        break;
    case 1661:
        m->data_compression = m->data_compression_choice = 0;
        break;
    case 1662:   // compression needs the incomplete method
        m->data_compression = m->data_compression_choice = 1;
        m->icg = 2;
        break;
    default:
        return 0;
    }
    CG_Show(d);
    return 1;
}
void CG_Ok(Window_Handle)
{
    Inversion_Model* m = Model();
    if (m->data_compression_choice == 1) {
        m->data_compression = 1;
        m->icg = 2;
    }
    m->compression_cutoff_run = m->compression_cutoff;
    if (m->data_compression == 1)
        m->compression_type = 1;
}
const Settings_Dialog cg = {"CGDiaBox", cg_radios, 2, nullptr, 0, cg_edits, 2, cg_restore, Count(cg_restore), 1657,
                            ID_OK, ID_CANCEL, 1, 0, CG_Show, CG_Command, nullptr, CG_Ok};

// ---- Simple two-way choices

#define CHOICE_DIALOG(var, name, first, last, field)                                              \
    const Radio_Spec var##_radios[] = {{first, last, field}};                                    \
    const Field_Ref var##_restore[] = {field};                                                   \
    const Settings_Dialog var = {name, var##_radios, 1, nullptr, 0, nullptr, 0, var##_restore, 1};

CHOICE_DIALOG(inexact, "InexactOptDiaBox", 1891, 1892, MODEL_FIELD(line_search))
CHOICE_DIALOG(sort_elec, "SortElecDiaBox", 1881, 1882, MODEL_FIELD(auto_sort_electrodes))
CHOICE_DIALOG(opt_sort, "OptSortDiaBox", 2221, 2222, SURVEY_FIELD(auto_resort))
CHOICE_DIALOG(long_elec, "LongElecDiaBox", 5203, 5204, MODEL_FIELD(long_elec_mesh))
CHOICE_DIALOG(batch_xyz, "BatchXYZDiaBox", 2260, 2261, SYSTEM_FIELD(Batch_Save_XYZ))
CHOICE_DIALOG(reset_pp, "AutoResetPPDiaBox", 6111, 6112, MODEL_FIELD(auto_reset_pole_pole))
CHOICE_DIALOG(topo_estimate, "TypeEstimateTopoDiaBox", 5331, 5332, MODEL_FIELD(topo_estimate_method))
CHOICE_DIALOG(refine_topo, "Refine_Topo_GridDiaBox", 5431, 5432, MODEL_FIELD(refine_topography))
CHOICE_DIALOG(check_gf, "CheckGFDiaBox", 1491, 1493, External_U32_Field())

#undef CHOICE_DIALOG

// The choice goes to the value its caller hands in (trim_mode of a survey).
int trim_dialog_count = 0;
const Radio_Spec trim_radios[] = {{5571, 5573, External_U32_Field()}};
const Field_Ref trim_restore[] = {External_U32_Field()};
void Trim_Init(Window_Handle d)
{
    char text[96];
    std::snprintf(text, sizeof text, "Number of data points with negative calculated values was %d.",
                  trim_dialog_count);
    Set_Dlg_Item_Text(d, 5574, text);
}
const Settings_Dialog save_trim = {"SaveTrimDataDiaBox", trim_radios, 1, nullptr, 0, nullptr, 0, trim_restore, 1, 0,
                                   ID_OK, ID_CANCEL, 1, 0, Trim_Init};

// Resistance data: invert the resistances (1) or the apparent resistivities
// (0, or 2 when that was the choice at opening).
const Field_Ref ohminv_restore[] = {External_U32_Field()};
void OhmInv_Init(Window_Handle d)
{
    const int v = static_cast<int>(Field_Get(External_U32_Field()));
    Check_Radio_Button(d, 1481, 1482, v == 0 || v == 2 ? 1481 : 1482);
}
int OhmInv_Command(Window_Handle d, int id)
{
    if (id != 1481 && id != 1482)
        return 0;
    const int at_opening = static_cast<int>(Saved_Field_Value(nullptr, 0));
    Field_Set(External_U32_Field(), id == 1482 ? 1 : (at_opening == 0 || at_opening == 2 ? at_opening : 0));
    Check_Radio_Button(d, 1481, 1482, id);
    return 1;
}
const Settings_Dialog ohminv = {"OhmInvDiaBox", nullptr, 0, nullptr, 0, nullptr, 0, ohminv_restore, 1, 0,
                                ID_OK, ID_CANCEL, 1, 0, OhmInv_Init, OhmInv_Command};

const Radio_Spec pair_radios[] = {{5322, 5323, MODEL_FIELD(fast_jacobian)}, {5324, 5325, MODEL_FIELD(potentials_in_ram)}};
const Field_Ref pair_restore[] = {MODEL_FIELD(fast_jacobian), MODEL_FIELD(potentials_in_ram)};
void Pair_Init(Window_Handle d)
{
    char text[160];
    std::snprintf(text, sizeof text, "Estimated reduction in Jacobian calculation time : %.1f%% (%d/%d)",
                  Survey()->pair_saving, static_cast<int>(Survey()->num_pairs), Survey()->num_data);
    Set_Dlg_Item_Text(d, 5321, text);
}
const Settings_Dialog jacob_pair = {"JacobPairDiaBox", pair_radios, 2, nullptr, 0, nullptr, 0, pair_restore, 2, 0,
                                    ID_OK, ID_CANCEL, 1, 0, Pair_Init};

const Radio_Spec time_radios[] = {{1902, 1904, MODEL_FIELD(timelapse_constraint)},
                                  {1905, 1906, MODEL_FIELD(reduce_timelapse_damping)}};
const Edit_Spec time_edits[] = {Edit(1901, MODEL_FIELD(cross_time_damping), "%.3f", 0.0, 10.0)};
const Field_Ref time_restore[] = {MODEL_FIELD(cross_time_damping), MODEL_FIELD(timelapse_constraint),
                                  MODEL_FIELD(reduce_timelapse_damping)};
const Settings_Dialog time_lapse = {"TimeLapseDiaBox", time_radios, 2, nullptr, 0, time_edits, 1, time_restore, 3};

const Radio_Spec positivity_radios[] = {{5611, 5615, MODEL_FIELD(positivity_used)}};
const Edit_Spec positivity_edits[] = {
    Edit(712, MODEL_FIELD(max_iterations), "%d", 1, 6, 32, EDIT_DIGITS_ONLY),
    Edit(5616, MODEL_FIELD(positivity_iterations), "%d", 1, 5, 32, EDIT_DIGITS_ONLY),
    Edit(5617, MODEL_FIELD(positivity_overshoot), "%.3f", 0.005, 0.02),
};
const Field_Ref positivity_restore[] = {MODEL_FIELD(positivity_used)};
const Settings_Dialog positivity = {"PositivityConstraintDiaBox", positivity_radios, 1, nullptr, 0, positivity_edits,
                                    3, positivity_restore, 1};

const Radio_Spec resolution_radios[] = {{1931, 1932, MODEL_FIELD(model_resolution)},
                                        {1933, 1934, MODEL_FIELD(point_spread)}};
const Field_Ref resolution_restore[] = {MODEL_FIELD(model_resolution), MODEL_FIELD(point_spread)};
const Settings_Dialog resolution = {"MR1CalDiaBox", resolution_radios, 2, nullptr, 0, nullptr, 0,
                                    resolution_restore, 2};

const Radio_Spec switch_radios[] = {{11561, 11562, SURVEY_FIELD(auto_switch)},
                                    {11563, 11564, SURVEY_FIELD(auto_positive)},
                                    {11565, 11566, SURVEY_FIELD(save_sorted_data)}};
const Field_Ref switch_restore[] = {SURVEY_FIELD(auto_switch), SURVEY_FIELD(auto_positive),
                                    SURVEY_FIELD(save_sorted_data)};
const Settings_Dialog auto_switch = {"AutoSwitchDiaBox", switch_radios, 3, nullptr, 0, nullptr, 0, switch_restore, 3};

// ---- Run dialogs

const Edit_Spec iter_edits[] = {Edit(725, MODEL_FIELD(extra_iterations), "%d", 0, 10, 32, EDIT_INTEGER | EDIT_CUSTOM)};
void Iter_Init(Window_Handle) { Model()->iterations_to_add = 0; }
void Iter_Ok(Window_Handle d)
{
    int n = Get_Dlg_Item_Int(d, 725, nullptr);
    n = n < 1 ? 0 : n > 10 ? 10 : n;
    Model()->iterations_to_add = n;
    Model()->extra_iterations = static_cast<uint32_t>(n);
}
const Settings_Dialog iterations = {"IterDiaBox", nullptr, 0, nullptr, 0, iter_edits, 1, nullptr, 0, 725,
                                    ID_OK, ID_CANCEL, 1, 0, Iter_Init, nullptr, nullptr, Iter_Ok};

const Edit_Spec rms_edits[] = {Edit(1081, MODEL_FIELD(convergence_limit), "%.2f", 0.1, 20.0)};
void Rms_Init(Window_Handle d)
{
    char text[96];
    std::snprintf(text, sizeof text, "Present convergence limit is %.2f percent.", Model()->convergence_limit);
    Set_Dlg_Item_Text(d, 1080, text);
}
const Settings_Dialog rms = {"RmsDiaBox", nullptr, 0, nullptr, 0, rms_edits, 1, nullptr, 0, 1081, ID_OK, ID_CANCEL,
                             1, 0, Rms_Init};

// ---- Forward modelling and data handling

const Radio_Spec forward_radios[] = {
    {971, 972, MODEL_FIELD(use_fem)},
    {1501, 1503, MODEL_FIELD(nenodes), 2},
    {1511, 1514, MODEL_FIELD(vertical_mesh_size)},
    {1504, 1506, MODEL_FIELD(nenodes_bor), 2},
    {1507, 1509, MODEL_FIELD(extended_mesh_buffer_nodes)},
};
const Field_Ref forward_restore[] = {MODEL_FIELD(use_fem), MODEL_FIELD(nenodes), MODEL_FIELD(vertical_mesh_size),
                                     MODEL_FIELD(nenodes_bor), MODEL_FIELD(extended_mesh_buffer_nodes)};
void Forward_Ok(Window_Handle) { Survey()->nenodes = static_cast<uint32_t>(Model()->nenodes); }
const Settings_Dialog forward = {"ForwardModelDiaBox", forward_radios, 5, nullptr, 0, nullptr, 0, forward_restore, 5,
                                 0, ID_OK, ID_CANCEL, 1, 0, nullptr, nullptr, nullptr, Forward_Ok};

const Radio_Spec shift_radios[] = {{5231, 5232, MODEL_FIELD(point_elec_mesh)}};
const Field_Ref shift_restore[] = {MODEL_FIELD(point_elec_mesh)};
void Shift_Ok(Window_Handle)
{
    if (Model()->point_elec_mesh == 1)   // the distorted grid is a finite-element mesh
        Model()->use_fem = 1;
}
const Settings_Dialog shift_point = {"ShiftPointElecDiaBox", shift_radios, 1, nullptr, 0, nullptr, 0, shift_restore,
                                     1, 0, ID_OK, ID_CANCEL, 1, 0, nullptr, nullptr, nullptr, Shift_Ok};

const Radio_Spec gcut_radios[] = {{2072, 2073, SURVEY_FIELD(use_geofac_error)},
                                  {2075, 2076, SURVEY_FIELD(remove_nonpositive)}};
const Edit_Spec gcut_edits[] = {
    Edit(2071, SURVEY_FIELD(low_potential_cutoff), "%.7f", 0.000001, 0.005, 50),
    Edit(2074, SURVEY_FIELD(geofac_error_cutoff), "%.2f", 2.5, 50.0),
};
const Field_Ref gcut_restore[] = {SURVEY_FIELD(use_geofac_error), SURVEY_FIELD(remove_nonpositive)};
const Settings_Dialog gcut = {"GcutDiaBox", gcut_radios, 2, nullptr, 0, gcut_edits, 2, gcut_restore, 2, 2071};

const Radio_Spec sorted_radios[] = {{5411, 5412, SURVEY_FIELD(save_sorted_data)},
                                    {5413, 5414, SURVEY_FIELD(save_positive_only)}};
const Field_Ref sorted_restore[] = {SURVEY_FIELD(save_sorted_data), SURVEY_FIELD(save_positive_only)};
const Settings_Dialog save_sorted = {"SaveSortedDataDiaBox", sorted_radios, 2, nullptr, 0, nullptr, 0, sorted_restore, 2};

const Radio_Spec errors_radios[] = {{5681, 5682, SURVEY_FIELD(estimate_errors)}, {5686, 5687, SURVEY_FIELD(error_scaling)}};
const Edit_Spec errors_edits[] = {
    Edit(5683, SURVEY_FIELD(background_noise), "%.3f", 0.001, 10.0, 40),
    Edit(5684, SURVEY_FIELD(current_ma), "%.1f", 1.0, 10000.0, 40),
    Edit(5688, SURVEY_FIELD(min_error_fraction), "%.2f", 0.05, 10.0, 40, EDIT_CLAMP_TYPED, 100.0),
    Edit(5689, SURVEY_FIELD(elec_position_error), "%.2f", -NO_LIMIT, NO_LIMIT, 40, EDIT_ABSOLUTE),
};
const Field_Ref errors_restore[] = {SURVEY_FIELD(estimate_errors), SURVEY_FIELD(error_scaling)};
void Errors_Ok(Window_Handle)
{
    Survey_Data* s = Survey();
    s->noise_per_current = s->background_noise / s->current_ma;
}
const Settings_Dialog errors = {"EstimateDataErrorsDiaBox", errors_radios, 2, nullptr, 0, errors_edits, 4,
                                errors_restore, 2, 0, ID_OK, ID_CANCEL, 1, 0, nullptr, nullptr, nullptr, Errors_Ok};

// ---- Electrode positions (5450)

const Radio_Spec elec_radios[] = {
    {5451, 5452, MODEL_FIELD(electrodes_move)},
    {5459, 5461, MODEL_FIELD(elec_shift_damping_type)},
    {5471, 5472, MODEL_FIELD(read_initial_model)},
    {5473, 5474, MODEL_FIELD(disable_model_smoothness)},
    {5475, 5476, MODEL_FIELD(fix_elec_first_iteration)},
    {5462, 5464, SURVEY_FIELD(elec_bounded)},
};
const Check_Spec elec_checks[] = {{5465, SURVEY_FIELD(elec_range_x)}, {5466, SURVEY_FIELD(elec_range_y)},
                                  {5467, SURVEY_FIELD(elec_range_z)}};
// The same limits in all three directions.
const Edit_Spec elec_edits[] = {
    Edit(5453, MODEL_FIELD(elec_damping_transformed[0]), "%.2f", 0.1, 200.0, 35),
    Edit(5454, MODEL_FIELD(elec_damping_transformed[1]), "%.2f", 0.1, 200.0, 35),
    Edit(5455, MODEL_FIELD(elec_damping_transformed[2]), "%.2f", 0.1, 200.0, 35),
};
const Field_Ref elec_restore[] = {MODEL_FIELD(read_initial_model), MODEL_FIELD(electrodes_move),
                                  MODEL_FIELD(fix_elec_first_iteration), MODEL_FIELD(disable_model_smoothness),
                                  SURVEY_FIELD(elec_bounded), SURVEY_FIELD(elec_range_x),
                                  SURVEY_FIELD(elec_range_y), SURVEY_FIELD(elec_range_z)};
void Elec_Ok(Window_Handle)
{
    Inversion_Model* m = Model();
    Survey_Data* s = Survey();
    m->elec_damping_initial = m->elec_damping_run;
    for (int k = 0; k < 3; ++k)
        m->elec_damping[k] = m->elec_damping_transformed[k];
    m->elec_shift_option = static_cast<int32_t>(m->elec_shift_damping_type);
    if (m->electrodes_move == 1)
        m->electrode_smoothness_form = 1;
    // Range constraints need the limits that only a data file can give.
    if (s->elec_shift_type == 0)
        s->elec_range_x = s->elec_range_y = s->elec_range_z = 0;
}
const Settings_Dialog electrodes = {"VariableElectrodesDiaBox", elec_radios, Count(elec_radios), elec_checks, 3,
                                    elec_edits, 3, elec_restore, Count(elec_restore), 0, ID_OK, ID_CANCEL, 1, 0,
                                    nullptr, nullptr, nullptr, Elec_Ok};

}  // namespace

intptr_t Open_Save_Trim_Dialog(Window_Handle window, int count, uint32_t* mode)
{
    trim_dialog_count = count;
    Use_External_Field(mode);
    const intptr_t result = Dialog_Box("SaveTrimDataDiaBox", window, SaveTrimDataDiaProc);
    Use_External_Field(nullptr);
    return result;
}

// ---- Helpers of the filter dialogs

void Normalise_Diagonal_Filter_Flags(Inversion_Model* m)
{
    if (m->vertical_cross_diagonal_filter == 1) {
        m->vertical_diagonal_filter = 1;
        m->horizontal_diagonal_filter = 1;
    } else if (m->vertical_diagonal_filter == 1) {
        m->horizontal_diagonal_filter = 1;
    }
    if (m->extend_horizontal_filter > 0)
        m->horizontal_diagonal_filter = 1;
}

int Diagonal_Filter_Code(const Inversion_Model* m)
{
    int b = 1;
    if (m->vertical_diagonal_filter == 1 && m->horizontal_diagonal_filter == 1)
        b = 32;
    else if (m->vertical_diagonal_filter == 1)
        b = 8;
    else if (m->horizontal_diagonal_filter == 1)
        b = 4;
    return m->vertical_cross_diagonal_filter == 1 ? 12 * b : b;
}

void Check_Sensitivity_Damping_Limits(Inversion_Model* m)
{
    auto clamp = [](float* v, float low, float high) {
        if (!(*v >= low))
            *v = low;
        if (*v > high)
            *v = high;
    };
    clamp(&m->sensitivity_weight_max, 1.5f, 10.0f);
    clamp(&m->sensitivity_weight_power, 0.25f, 5.0f);
    clamp(&m->sensitivity_weight_threshold, 0.1f, 0.6f);
}

// ---- The procedures

#define DIALOG_PROC(name, table)                                                    \
    intptr_t name(Window_Handle d, int message, intptr_t wparam, intptr_t)         \
    {                                                                               \
        return Settings_Dialog_Proc(&table, d, message, wparam);                    \
    }

DIALOG_PROC(ChangeParaProc, change_para)
DIALOG_PROC(VhfDiaProc, vhf)
DIALOG_PROC(DiagonalFilterXYZExtDiaProc, diagonal)
DIALOG_PROC(DampVertDiaProc, dampvert)
DIALOG_PROC(DataConstrainDiaProc, robust)
DIALOG_PROC(ReduceSide2DiaProc, side)
DIALOG_PROC(RangeDiaProc, range)
DIALOG_PROC(InvCombinedDiaProc, combined)
DIALOG_PROC(InvRefModelADiaProc, reference)
DIALOG_PROC(DampSensDiaProc, sensitivity)
DIALOG_PROC(LCurveDiaProc, lcurve)
DIALOG_PROC(ScaledepthDiaProc, depth_range)
DIALOG_PROC(DepthmethodDiaProc, depth_method)
DIALOG_PROC(IPInvDiaProc, ipinv)
DIALOG_PROC(IPNormDiaProc, ipnorm)
DIALOG_PROC(IPDampDiaProc, ipdamp)
DIALOG_PROC(IPCutOffDiaProc, ipcut)
DIALOG_PROC(IPApproxDiaProc, ipapprox)
DIALOG_PROC(Complex_IP_App_Values_DiaProc, complex_ip)
DIALOG_PROC(IPTransDiaProc, iptrans)
DIALOG_PROC(IPRangeDiaProc, iprange)
DIALOG_PROC(OhminvADiaProc, ohminva)
DIALOG_PROC(CGDiaProc, cg)
DIALOG_PROC(InexactOptDiaProc, inexact)
DIALOG_PROC(JacobPairDiaProc, jacob_pair)
DIALOG_PROC(TimeLapseDiaProc, time_lapse)
DIALOG_PROC(PositivityConstraintDiaProc, positivity)
DIALOG_PROC(MRCalDiaProc, resolution)
DIALOG_PROC(OptSortDiaProc, opt_sort)
DIALOG_PROC(SortElecDiaProc, sort_elec)
DIALOG_PROC(AutoSwitchDiaProc, auto_switch)
DIALOG_PROC(IterDiaProc, iterations)
DIALOG_PROC(RmsDiaProc, rms)
DIALOG_PROC(ForwardModelDiaProc, forward)
DIALOG_PROC(LongElecDiaProc, long_elec)
DIALOG_PROC(ShiftPointElecDiaProc, shift_point)
DIALOG_PROC(GcutDiaProc, gcut)
DIALOG_PROC(CheckGFDiaProc, check_gf)
DIALOG_PROC(SaveTrimDataDiaProc, save_trim)
DIALOG_PROC(OhmInvDiaProc, ohminv)
DIALOG_PROC(SaveSortedDataDiaProc, save_sorted)
DIALOG_PROC(BatchXYZDiaProc, batch_xyz)
DIALOG_PROC(AutoResetPPDiaProc, reset_pp)
DIALOG_PROC(TypeEstimateTopoDiaProc, topo_estimate)
DIALOG_PROC(Refine_Topo_GridDiaProc, refine_topo)
DIALOG_PROC(EstimateDataErrorsDiaProc, errors)
DIALOG_PROC(VariableElectrodesDiaProc, electrodes)

#undef DIALOG_PROC
