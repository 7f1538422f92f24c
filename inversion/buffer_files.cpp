// Run buffer files and the run settings prepared with their names.
#include "inversion/buffer_files.h"

#include <cmath>

#include "electrodes/electrode_parameters.h"
#include "forward/mesh.h"
#include "inversion/lsq3d.h"
#include "shell/binary_io.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

// Settles the settings of one inversion run in the model record, sizes its Hessian and clears up
// after it. Set_Buffer_File_Names saves the user's values before lowering them, and
// run_damping_saved links it to Restore_Run_Damping_Settings: while the flag is 1 the saved copies
// are the valid ones. The set-up runs from top to bottom through settings that depend on each
// other, so later steps deliberately override or read what earlier ones wrote. Get_Hessian_Size
// relies on the nparam_all computed there.
void Restore_Run_Damping_Settings(Inversion_Model* model)
{
    // Without this test a second call would put old saved values over settings changed since the
    // first.
    if (model->run_damping_saved != 1)
        return;
    model->min_damping = model->minimum_damping_saved;
    model->reference_damping = model->reference_damping_saved;
    model->ip_reference_damping = model->ip_reference_damping_saved;
    model->use_complex_model = model->use_complex_model_saved;
    model->run_damping_saved = 0;
}

int Set_Buffer_File_Names(Inversion_Model* m, System_Info_Record* system, Survey_Data* s,
                          Window_Handle window)
{
    (void)window;
    const int ip_type = s->ip_type;
    const int ntime = s->ntime > 0 ? s->ntime : 1;

    // The user's values of the settings the run lowers; a previous run that
    // never reached its clean-up does not overwrite them.
    if (m->run_damping_saved != 1) {
        m->minimum_damping_saved = m->min_damping;
        m->reference_damping_saved = m->reference_damping;
        m->use_complex_model_saved = m->use_complex_model;
    }

    if (m->positivity_used == 1 && ntime < 2)
        m->positivity_used = 0;
    if (s->subsurface_point_elecs > 0 && m->vertical_mesh_size < 1)
        m->vertical_mesh_size = 1;
    Set_IP_Damping_Settings(m, ip_type);
    m->complex_time_lapse = (ip_type != 0 && m->use_complex_model != 0 && ntime >= 2) ? 1 : 0;

    // The first iteration works with a tenth of the reference damping.
    if (m->run_damping_saved != 1)
        m->ip_reference_damping_saved = m->ip_reference_damping;
    m->run_damping_saved = 1;
    // Both factors are taken from the saved values, so a repeated set-up cannot compound the
    // reduction: 0.2 gives 0.02 each time, not 0.002.
    m->ip_reference_damping = 0.1f * m->ip_reference_damping_saved;
    m->reference_damping = 0.1f * m->reference_damping_saved;

    if (m->read_initial_model == 1) {
        m->use_reference_model = 1;
        if (m->disable_model_smoothness == 1)
            m->sm = 0;
    }
    if (m->use_reference_model > 0 && ip_type > 0 && s->num_fixed > 0)
        m->reference_model_in_use = 1;

    if (m->use_lcurve > 0) {
        m->line_search = 1;
        // The curve takes the Jacobian rows of the incomplete method; the
        // electrode shifts of several series and of the complex resistivity
        // model live only in the whole Jacobian of the standard method,
        // which such a run keeps and the curve reads instead.
        if (!Shift_Columns_Need_Whole_Jacobian(m, s))
            m->icg = 2;
        m->save_filters = 1;
        m->lcurve_damping = m->initial_damping;
        m->lcurve_damping_ip = m->initial_damping;
    } else {
        m->save_filters = 0;
    }
    // Must follow the L-curve block, which switches the line search on; moving electrodes take
    // precedence.
    if (m->electrodes_move > 0)
        m->line_search = 0;
    if (ntime > 1 && ip_type > 0)
        m->apparent_ip_in_res = 0;
    // Placed after the L-curve block because its else branch would clear the flag again.
    if (m->model_resolution == 1)
        m->save_filters = 1;

    // Needs the final nparams. Three series of 500 parameters give 1500, plus the shared shifts.
    m->nparam_all = ntime * m->nparams + static_cast<int32_t>(Shared_Series_Shift_Count(m, s));
    if (m->ohminv == 1 && m->icg == 0 && !Shift_Columns_Need_Whole_Jacobian(m, s))
        m->icg = 2;
    if (ip_type > 0 && m->use_complex_model == 1 && m->apparent_ip_in_res == 1 &&
        8.0 * s->num_data * static_cast<double>(m->nparams) >
            static_cast<double>(system->Block_Budget_Bytes))
        m->apparent_ip_in_res = 0;

    // A failed name does not end the set-up: rc is returned after the remaining settings are made.
    // The dampings are already lowered by then, so the caller must restore them in that case too.
    int rc = Build_Buffer_File_Names(m, system->Buffer_Folder);

    // The water levels of an underwater survey are modelled by finite
    // elements only.
    if (s->underwater == 1 || s->underwater == 2)
        m->use_fem = 1;
    m->lz = Calculate_Vertical_Mesh_Nodes(m, s->num_remote, static_cast<float>(s->tank_zmax),
                                          s->tank_model, static_cast<float>(s->grid_extent));

    m->average_sensitivity = 0.0f;
    m->ip_method = 1;
    if (m->botharray > 2)
        m->botharray = 2;

    if (ip_type <= 0) {
        m->complex_ip_model = 0;
        m->use_complex_model = 0;
    } else {
        if (ntime > 1) {
            m->apparent_ip_in_res = 0;
            m->use_complex_model = 1;
            // Clearing the choice keeps time-lapse data out of the compression branch below; the
            // later time-lapse block sets it to 1 again.
            m->data_compression_choice = 0;
            m->compression_type = 0;
        }
        if (m->complex_ip_model == 1)
            m->use_complex_model = 1;
        if (m->use_complex_model == 1) {
            // Compression and the complex IP model exclude each other here: a choice of 1 clears
            // complex_ip_model.
            if (m->data_compression_choice == 1) {
                if (m->compression_type == 0)
                    m->compression_type = 1;
                m->apparent_ip_in_res = 0;
                m->complex_ip_model = 0;
            } else if (m->complex_ip_model == 1) {
                m->apparent_ip_in_res = 1;
            }
            if (m->ip_transform == 0)
                m->ip_transform = 1;
            m->ip_proceed_auto = 0;
        }
    }

    m->run_cross_time_damping = m->cross_time_damping;
    // The data_compression set here lasts only when icg is 2, since a later test clears it for
    // other methods.
    if (ntime > 1) {
        m->data_compression = 1;
        m->data_compression_choice = 1;
        m->compression_type = 0;
        m->cg_block_form = 1;
        if (ip_type > 0 && m->apparent_ip_in_res == 1)
            m->time_jacobian_flag = 0;
    }

    // The factors 4, 8 and 12 give a different product for every combination: none 1, the first
    // two 32, all three 384.
    int b = (m->horizontal_diagonal_filter == 1 ? 4 : 1) * (m->vertical_diagonal_filter == 1 ? 8 : 1);
    m->diag_filter_code = b * (m->vertical_cross_diagonal_filter == 1 ? 12 : 1);

    // A logarithm needs a positive argument, so a product of 0 or less falls back to 100. A factor
    // of 1 with a mean of 50 gives about 3.91.
    double reference = m->reference_factor * s->data_scale;  // data_scale: mean apparent resistivity
    m->reference_log_mean = static_cast<float>(std::log(reference > 0.0 ? reference : 100.0));
    m->reference_ip = 0.0f;

    // The optimisation method for the memory of the machine is chosen by the
    // run command; compression goes with the incomplete method only.
    if (m->icg != 2)
        m->data_compression = 0;

    if (s->topo_type == 0)
        m->topo_modelling = 0;
    if (s->grid_type > 1)
        m->use_fem = 1;

    if (m->ohminv > 0)
        m->robust_data = 1;
    if (m->robust_model != 0) {
        if (!(m->disable_model_smoothness != 0 && m->read_initial_model != 0 &&
              m->electrodes_move != 0))
            m->sm = 1;
        // Starts from the saved value for the same reason as the reference dampings: 0.01 becomes
        // 0.007 however often this runs.
        m->min_damping = 0.7f * m->minimum_damping_saved;
    }
    m->time_filter_builds = 0;
    return rc;
}

void Set_Time_Block_Hessian_Width(Inversion_Model* m, int ntime)
{
    m->time_block_band_width = (ntime > 1 && m->time_block_storage != 0) ? m->nparams + 1 : 0;
}

int64_t Get_Hessian_Size(Inversion_Model* m, int ntime, int ip_type)
{
    // Held in 64 bits because the square soon passes the 32-bit range: 50,000 parameters need
    // 2,500,000,000 values.
    int64_t n = m->nparam_all;
    if (ip_type > 0 && m->complex_ip_model >= 1)
        n *= 2;
    Set_Time_Block_Hessian_Width(m, ntime);
    // With 3 series of 500 parameters, n is 1500 and the band form holds 1500 x 501 = 751,500
    // values instead of 2,250,000.
    if (m->time_block_band_width > 0)
        return n * (int64_t{m->nparams} + 1);
    return n * n;
}

void Reset_Buffer_Files(System_Info_Record* si, Inversion_Model* model)
{
    Delete_Run_Buffer_Files(model);
    for (const char* path : {si->Dumpdata_Path, si->Temp_Bmp_Path, si->Rjxxxxxx_Path,
                             si->Coord_Topo_Path, si->Nodesfile_X_Path})
        if (path[0] != '\0')
            Delete_Buffer_File(path);
}
