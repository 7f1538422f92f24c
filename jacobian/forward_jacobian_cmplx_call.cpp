// The complex Jacobian steps of the complex forward model
// (jacobian/forward_jacobian_cmplx_call.h): the rows by data values or by
// electrode pairs on the mesh of the forward model, converted into the
// resistivity and IP blocks of the run's layout (jacobian/complex_jacobian.h).
#include "jacobian/forward_jacobian_cmplx_call.h"

#include <omp.h>

#include <cstdio>

#include "forward/forward_model.h"
#include "jacobian/complex_jacobian.h"
#include "jacobian/complex_source_terms.h"
#include "jacobian/forward_jacobian.h"
#include "jacobian/jacobian_files.h"
#include "jacobian/jacobian_by_data.h"
#include "jacobian/jacobian_request_setup.h"
#include "platform/kernel.h"
#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/error_boxes.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/survey_data.h"

namespace {

// Movable electrodes with the complex resistivity model take their shift
// columns from the resistivity data alone (the IP step inverts the IP model
// of the cells only): the derivatives of the real part of each datum's
// potential difference with respect to the electrode coordinates, from the
// real part of the node potentials and of the cell conductivities (the
// imaginary parts enter to second order in the phase, as the apparent
// resistivity does). They follow the resistivity block exactly as in a
// resistivity run; the IP block of the standard method gets as many rows of
// zeros, so that the IP step's parameters line up with the filter of the
// run (the shifts stay where the resistivity step put them). With the IP
// data in the resistivity step, the rows of the IP data in the resistivity
// Jacobian take 0 in the shift columns: the shifts are found from the
// resistivity data there too. The series of a time-lapse data set take
// their shift columns alike, merged into the shifts that they share.
bool Complex_Shift_Columns(const Inversion_Model* model, const Survey_Data* survey, const Forward_Model_Data* fd)
{
    return fd->fem && model->electrodes_move == 1 && model->movable_electrodes > 0 && survey->grid_type == 2;
}

int Complex_Electrode_Shift_Columns(const Forward_Complex_Jacobian_Request* q, int m)
{
    Survey_Data* survey = q->survey;
    Inversion_Model* model = q->model;
    Forward_Model_Data* fd = q->fd;
    if (model->icg != 0 || model->complex_ip_model != 0) {
        Report_Error(q->report, "The electrode shifts of the complex resistivity model need the standard\n"
                     "Gauss-Newton method and the IP step apart from the resistivity step.",
                     "Error Message");
        return 1;
    }
    Jacobian_Data_Request r;
    // The resistivity part of the complex request, with the survey's array
    // code.
    Forward_Jacobian_Request part;
    part.si = q->si;
    part.survey = survey;
    part.model = model;
    part.fd = fd;
    part.weights = q->weights;
    part.data_errors = q->data_errors;
    part.model_res = q->model_res;
    part.calc = q->calc;
    part.ndata = q->ndata;
    part.window = q->window;
    Set_Jacobian_Request_From_Forward(&r, &part, m);
    r.jacobian_path = model->buffer_file_names[Slot_Gradmatrix];
    r.report = q->report;
    // fd->sigma holds the real parts of the complex cell conductivities.
    const int64_t ip_rows = model->apparent_ip_in_res == 1 ? q->ndata : 0;
    int rc = Append_Electrode_Shift_Columns(&r, fd, fd->sigma, ip_rows);
    // The series of a time-lapse data set share the shifts, which follow
    // the cells of every series in the resistivity step only: the IP blocks
    // of the series keep their cell rows.
    if (rc != 0 || survey->ntime > 1)
        return rc;
    const char* ip_path = model->buffer_file_names[Slot_Gradmatrix_Bpp];
    const int64_t E = 3 * static_cast<int64_t>(model->movable_electrodes), n = q->ndata;
    float* zeros = nullptr;
    if (Alloc_Array(&zeros, n + 1) != 0) {
        Report_Allocation(q->report, "the IP Jacobian rows of the electrode shifts", static_cast<size_t>(n + 1) * 4);
        return 1;
    }
    FILE* f = Open_Buffer_File(ip_path, "r+b");
    int status = f == nullptr || std::fseek(f, 0, SEEK_END) != 0 ? 1 : 0;
    for (int64_t k = 0; k < E && status == 0; ++k)
        if (Fwrite_Float32(f, zeros, n) != n)
            status = 1;
    if (f && std::fclose(f) != 0)
        status = 1;
    Free_Array(&zeros);
    if (status != 0) {
        char text[700];
        snprintf(text, sizeof text, "Error in writing the IP Jacobian file\n%s", ip_path);
        Report_Error(q->report, text, "Error Message");
    }
    return status;
}

}  // namespace

int Forward_Model_Complex_Jacobian_Steps(const Forward_Complex_Jacobian_Request* q)
{
    Survey_Data* survey = q->survey;
    Inversion_Model* model = q->model;
    Forward_Model_Data* fd = q->fd;
    const Forward_Mesh* mesh = &fd->mesh;
    const int n = q->ndata;
    const int m = static_cast<int>(fd->model_cells);
    const double start = omp_get_wtime();
    const double cpu = Kernel_Process_Cpu_Seconds();
    Show_Status_Progress("Starting Jacobian", 0.0f);
    Show_Status_Progress("Calculating partial derivatives 1", 0.0f);
    if (!fd->fem && mesh->water_levels > 0) {
        Report_Error(q->report, "The finite-difference Jacobian of a mesh with a water layer is not available.",
                     "Error Message");
        return 1;
    }
    if (n < 1 || m < 1)
        return 1;

    // A corrected datum is c times the mesh value: its logarithm has the
    // rows of the mesh value (the blocks get the uncorrected resistivity),
    // its linear value c times them (the weights carry c).
    float* corrected = nullptr;
    float* weights = nullptr;
    if (Alloc_Array(&corrected, static_cast<int64_t>(n) + 1) != 0 ||
        Alloc_Array(&weights, static_cast<int64_t>(n) + 1) != 0) {
        Free_Array(&corrected);
        Report_Allocation(q->report, "the corrected data of the Jacobian", sizeof(float) * 2 * (n + 1));
        return 1;
    }
    // The layered references carry no correction (source_mode 2).
    const bool correct = fd->correction_active == 1 && fd->correction_count >= n && fd->source_mode == 0;
    for (int i = 0; i < n; ++i) {
        const float c = correct ? fd->datum_correction[i] : 1.0f;
        corrected[i] = c != 0.0f ? q->calc[i] / c : q->calc[i];
        weights[i] = (q->weights ? q->weights[i] : 1.0f) * c;
    }
    const int64_t ndata_all = survey->num_data_total > n ? survey->num_data_total : n;
    const int errors = survey->data_err >= 1 && q->data_errors != nullptr ? 1 : 0;

    Complex_Block_Inputs blocks;
    blocks.ohminv = static_cast<int>(model->ohminv);
    blocks.amplitude = model->use_potential_amplitude != 0 ? 1 : 0;
    blocks.error_type = errors;
    blocks.ip_error_type = errors;
    blocks.ip_scale = model->ip_derivative_scale;
    blocks.transform = static_cast<int>(model->ip_transform);
    blocks.lower = model->ip_lower_limit;
    blocks.upper = model->ip_upper_limit;
    blocks.rho = q->model_res;
    blocks.K = q->model_ip;
    blocks.F = q->factor;
    blocks.R = corrected;
    blocks.A = weights;
    blocks.W = errors ? q->data_errors : nullptr;
    blocks.Wp = errors ? q->data_errors + ndata_all : nullptr;
    blocks.Vr = q->diff_re;
    blocks.Vi = q->diff_im;

    Complex_Jacobian_Request r;
    r.survey = survey;
    r.model = model;
    r.si = q->si;
    r.fem = fd->fem;
    r.pairs = model->fast_jacobian == 1 ? 1 : 0;
    r.direct = model->direct_ip_jacobian == 1 ? 1 : 0;
    r.ndata = n;
    r.m = m;
    r.array_code = static_cast<int>(survey->array_type);
    r.E = survey->data_nelec;
    Set_Jacobian_Electrodes_And_Mesh(&r, survey, fd, mesh, n);
    r.nodes_path = fd->nodes_path;
    r.nodes_i_path = fd->nodes_i_path;
    r.coefficient_path = fd->jacobfx_path;
    r.row_path = model->buffer_file_names[Slot_Grrowt];
    r.row_i_path = model->buffer_file_names[Slot_Grrowt_I];
    r.blocks = &blocks;
    r.time_series_index = fd->time_series_index;
    r.window = q->window;
    r.report = q->report;

    int rc;
    int (*rows)(const Complex_Jacobian_Request*) = nullptr;
    if (fd->fem) {
        Show_Status_Progress("Calculating FEM partial derivatives 2", 0.0f);
        rows = r.pairs ? FEM_Complex_Jacobian_Pair : FEM_Complex_Jacobian_Data;
    } else {
        Show_Status_Message(r.pairs ? "Calculate complex Jacabian pairs" : "Calculate complex Jacabian data");
        rows = r.pairs ? FDF_Complex_Jacobian_Pair : FDF_Complex_Jacobian_Data;
    }
    // Under the complex layered references the rows of both node files and
    // the sources' terms (jacobian/complex_source_terms.h), then converted.
    const bool paired = fd->paired_node_files == 1 && fd->source_mode == 2;
    rc = paired ? Paired_Complex_Rows(q, &r, rows) : rows(&r);
    // A failed row step leaves nothing to convert: its error stands.
    if (rc == 0 && (r.direct == 0 || paired))
        rc = Calculate_Complex_Jacobian(model, &blocks, n, m, r.row_path, r.row_i_path, q->report);
    if (rc == 0 && Complex_Shift_Columns(model, survey, fd))
        rc = Complex_Electrode_Shift_Columns(q, m);
    // The node potentials the rows kept for the shift columns.
    if (fd->fem && model->electrodes_move == 1 && model->movable_electrodes > 0 && survey->grid_type == 2) {
        Delete_Buffer_File(fd->nodes_path);
        Delete_Buffer_File(fd->nodes_i_path);
    }
    Free_Array(&corrected);
    Free_Array(&weights);
    fd->jacobian_time = static_cast<float>(omp_get_wtime() - start);
    fd->jacobian_cpu_seconds = Kernel_Process_Cpu_Seconds() - cpu;
    return rc;
}
