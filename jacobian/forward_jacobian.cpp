// The Jacobian steps of the resistivity forward model.
#include "jacobian/forward_jacobian.h"

#include <omp.h>

#include <algorithm>
#include <cstdio>

#include "forward/forward_model.h"
#include "jacobian/compressed_jacobian.h"
#include "jacobian/electrode_coefficients.h"
#include "jacobian/forward_jacobian_call.h"
#include "jacobian/jacobian_by_data.h"
#include "jacobian/jacobian_files.h"
#include "jacobian/jacobian_request_setup.h"
#include "jacobian/time_lapse_jacobian.h"
#include "platform/kernel.h"
#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/survey_data.h"

// Turns the node potentials of a finished forward model into the Jacobian rows of a resistivity
// inversion. Calculate_Forward_Model_Jacobian fills one request from the forward request, has a
// finite-difference or finite-element kernel make the cell rows, by data values or by pairs, and
// then appends the shifts of movable electrodes, so the cell part must exist first.
// Append_Electrode_Shift_Columns is also called alone, with IP rows, once complex cell rows are
// made. A status code carries through the steps, and the first failure skips the later ones. The
// repeat ratios stand apart and only compare neighbouring data.
void Electrode_Repeat_Ratios(const Survey_Data* s, int n, float* current, float* potential)
{
    // Datum 0 has no datum before it, yet the divisor below is n: four data that share C1 and C2
    // give 3 / 4 = 0.75.
    int64_t same_c = 0, same_p = 0;
    for (int i = 1; i < n; ++i) {
        const int e = s->data_nelec[i];
        // Neighbours with different electrode counts are no repeat, even when their C1 or P1
        // agree.
        if (e == s->data_nelec[i - 1]) {
            if (s->c1_index[i] == s->c1_index[i - 1] &&
                (e != 4 || s->c2_index[i] == s->c2_index[i - 1]))
                ++same_c;
            if (s->p1_index[i] == s->p1_index[i - 1] &&
                (e < 3 || s->p2_index[i] == s->p2_index[i - 1]))
                ++same_p;
        }
    }
    *current = n > 0 ? static_cast<float>(same_c) / static_cast<float>(n) : 0.0f;
    *potential = n > 0 ? static_cast<float>(same_p) / static_cast<float>(n) : 0.0f;
}

namespace {

// The shift rows of a model-order Jacobian whose n data rows are followed by
// ip_rows rows of IP data (the IP data in the resistivity step): E rows of
// n + ip_rows values appended to the m cell rows, the derivatives of the
// shift file for the data and 0 for the IP rows (the shifts are found from
// the resistivity data; the IP values move the cells alone). 0, or 1 after a
// message.
int Append_Shift_Rows_Beside_IP_Rows(int64_t n, int64_t m, int64_t E, int64_t ip_rows, const char* electrode_path,
                                     const char* column_path, Run_Report* report)
{
    Show_Status_Message("Combining Jacobian for Blocks and Electrodes");
    // One file row holds one parameter's derivatives for all data, the n resistivity data first
    // and the IP data after them.
    const int64_t width = n + ip_rows;
    char text[1400];
    int64_t size = -1;
    // The shift rows go at the end of the file, so any other length would misplace them. With
    // 4-byte values, 100 cells and a width of 50 need 20000 bytes. A file that already has its
    // shift rows is refused here too.
    if (Get_File_Size(column_path, &size) != 0 || size != 4 * m * width) {
        snprintf(text, sizeof text,
                 "The Jacobian matrix file\n%s\nhas %lld bytes, not the %lld of %lld cells and %lld rows.", column_path,
                 static_cast<long long>(size), static_cast<long long>(4 * m * width), static_cast<long long>(m),
                 static_cast<long long>(width));
        Report_Box(report, REPORT_NO_BEEP, text, "Combine Jacobian Error", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    float* shifts = nullptr;
    float* row = nullptr;
    if (Alloc_Array(&shifts, n * E + 1) != 0 || Alloc_Array(&row, width + 1) != 0) {
        Free_Array(&shifts);
        Report_Allocation(report, "the electrodes Jacobian", sizeof(float) * static_cast<size_t>(n * E + width + 2));
        return 1;
    }
    int status = 0;
    FILE* f = Open_Buffer_File(electrode_path, "rb");
    if (f == nullptr || Fread_Float32(f, shifts, n * E) != n * E)
        status = 1;
    if (f)
        std::fclose(f);
    if (status != 0) {
        snprintf(text, sizeof text, "Error in reading the electrodes Jacobian file\n%s", electrode_path);
        Report_Box(report, REPORT_NO_BEEP, text, "Combine Jacobian Error", BOX_OK | BOX_ICON_EXCLAMATION);
    } else {
        // Mode r+b keeps the cell rows already in the file; a mode that truncates would lose them.
        f = Open_Buffer_File(column_path, "r+b");
        status = f == nullptr || std::fseek(f, 0, SEEK_END) != 0 ? 1 : 0;
        // Cleared once is enough: the loop below overwrites only the first n values, so the IP
        // tail stays 0 in each row written.
        std::fill(row, row + width, 0.0f);
        for (int64_t k = 0; k < E && status == 0; ++k) {
            // Transposes the shift file, which runs datum by datum, into rows by parameter. With n
            // = 3 and E = 2, row k = 1 takes shifts[1], shifts[3] and shifts[5].
            for (int64_t i = 0; i < n; ++i)
                row[i] = shifts[i * E + k];
            if (Fwrite_Float32(f, row, width) != width)
                status = 1;
        }
        // Buffered values may reach the disk only at the close, so a failed close counts as a
        // failed write.
        if (f && std::fclose(f) != 0)
            status = 1;
        if (status != 0) {
            snprintf(text, sizeof text, "Error in writing the Jacobian file\n%s", column_path);
            Report_Box(report, REPORT_NO_BEEP, text, "Saving Jacobian Error", BOX_OK | BOX_ICON_EXCLAMATION);
        }
    }
    Free_Array(&shifts);
    Free_Array(&row);
    return status;
}

}  // namespace

// Works through two files: the matrix step writes the coefficient file and fills terms, the
// Jacobian step uses both to make the shift file, and the last step joins that to the cell rows.
int Append_Electrode_Shift_Columns(const Jacobian_Data_Request* r, Forward_Model_Data* fd, float* sigma,
                                   int64_t ip_rows)
{
    Survey_Data* survey = r->survey;
    Inversion_Model* model = r->model;
    Inversion_Model_Part_E* e = &model->elec_position;
    Electrode_Source_Terms terms;
    int rc = Write_Electrode_Coefficient_Matrix(survey, model, &fd->mesh, sigma, static_cast<int>(survey->array_subtype),
                                                e->cap_matrix_elec_file_name, &terms, r->report);
    if (rc == 0)
        rc = FEM_Electrode_Jacobian(r, survey, model, fd->mesh.lx, fd->mesh.ly, Mesh_Level_Count(&fd->mesh),
                                    e->cap_matrix_elec_file_name, &terms, e->jacobian_elec_file_name);
    // Done whether or not the steps above succeeded; the joining below needs only the shift file.
    Release_Electrode_Source_Terms(&terms);
    // Three coordinates per electrode: 10 movable electrodes give 30 shift rows.
    if (rc == 0 && ip_rows > 0)
        rc = Append_Shift_Rows_Beside_IP_Rows(r->ndata, r->m, 3 * static_cast<int64_t>(model->movable_electrodes),
                                              ip_rows, e->jacobian_elec_file_name, r->jacobian_path, r->report);
    else if (rc == 0)
        rc = Combine_Jacobian_Blocks_Electrodes(model, r->ndata, r->m, e->jacobian_elec_file_name, r->row_path,
                                                r->jacobian_path, r->report);
    return rc;
}

// The request points at the survey, model and data arrays of q, so these must outlive it. A caller
// that replaces calc or weights, as for corrected data, does so in q beforehand.
void Set_Jacobian_Request_From_Forward(Jacobian_Data_Request* r, const Forward_Jacobian_Request* q, int m)
{
    Survey_Data* survey = q->survey;
    Inversion_Model* model = q->model;
    Forward_Model_Data* fd = q->fd;
    r->survey = survey;
    r->model = model;
    r->si = q->si;
    r->errors = q->data_errors;
    // Errors count only when the survey has them and the array is given; data_err 1 with a null
    // array gives 0.
    r->error_type = survey->data_err >= 1 && q->data_errors != nullptr ? 1 : 0;
    r->geofac = survey->geofac;
    r->weights = q->weights;
    r->calc = q->calc;
    r->resistivity = q->model_res;
    r->scale = survey->geofac_scale;
    r->ohminv = static_cast<int>(model->ohminv);
    r->ndata = q->ndata;
    r->m = m;
    r->array_code = q->array_code >= 0 ? q->array_code : static_cast<int>(survey->array_type);
    r->E = survey->data_nelec;
    Set_Jacobian_Electrodes_And_Mesh(r, survey, fd, &fd->mesh, q->ndata);
    r->nodes_path = fd->nodes_path;
    r->coefficient_path = fd->jacobfx_path;
    r->row_path = model->buffer_file_names[Slot_Grrowt];
    r->time_series_index = fd->time_series_index;
    r->window = q->window;
}

// Paired_Jacobian_Steps asks the same question to choose between one pass over both node files and
// two separate runs, so both places must get the same answer.
int Jacobian_Has_Electrode_Columns(const Forward_Jacobian_Request* q)
{
    const Inversion_Model* model = q->model;
    return q->fd->fem && model->electrodes_move == 1 && model->movable_electrodes > 0 &&
                   q->survey->grid_type == 2
               ? 1
               : 0;
}

int Calculate_Forward_Model_Jacobian(const Forward_Jacobian_Request* q, const char* minus_nodes_path)
{
    Survey_Data* survey = q->survey;
    Inversion_Model* model = q->model;
    Forward_Model_Data* fd = q->fd;
    const Forward_Mesh* mesh = &fd->mesh;
    const double start = omp_get_wtime();
    const double cpu = Kernel_Process_Cpu_Seconds();
    const int fem = fd->fem;
    Show_Status_Progress("Calculating partial derivatives 1", 0.0f);
    if (fem)
        Show_Status_Progress("Calculating FEM partial derivatives 2", 0.0f);
    // Refused before a kernel starts; finite-element meshes with water levels go on.
    if (!fem && mesh->water_levels > 0) {
        Report_Error(q->report, "The finite-difference Jacobian of a mesh with a water layer is not available.",
                     "Error Message");
        return 1;
    }

    Jacobian_Data_Request r;
    Set_Jacobian_Request_From_Forward(&r, q, static_cast<int>(fd->model_cells));
    r.jacobian_path = q->jacobian_path ? q->jacobian_path : "";
    r.report = q->report;
    // Null for unpaired sources, and also for paired ones with electrode columns, where the caller
    // swaps fd->nodes_path between two runs instead.
    r.minus_nodes_path = minus_nodes_path;
    // Movable electrodes: the derivatives of the mesh matrix with respect to
    // their coordinates, the data derivatives from them, and those columns
    // appended to the model Jacobian. Their derivatives follow the data
    // method's potentials, so such runs take the data method.
    const bool electrode_columns = Jacobian_Has_Electrode_Columns(q) == 1;
    int rc;
    if (model->fast_jacobian == 1 && !electrode_columns)
        rc = fem ? FEM_Jacobian_Pairs(&r) : FDF_Jacobian_Pairs(&r);
    else
        rc = fem ? FEM_Jacobian_Data(&r) : grad3dfrw_elec(&r);
    if (rc == 0 && electrode_columns)
        rc = Append_Electrode_Shift_Columns(&r, fd, fd->sigma, 0);
    // Both times are overwritten, not added to, so a caller that runs this twice must save the
    // first pair and add it afterwards.
    fd->jacobian_time = static_cast<float>(omp_get_wtime() - start);
    fd->jacobian_cpu_seconds = Kernel_Process_Cpu_Seconds() - cpu;
    // The wavelet-compressed solver reads the compressed rows of every new
    // Jacobian, and so does the right-hand side.
    if (rc == 0 && model->icg >= 2 && model->jacobian_compressed && model->wavelet_compression &&
        model->jacobian_in_data_order)
        rc = Compress_Jacobian_To_Memory_Limit(q->si, survey, model, q->ndata, r.row_path, q->report);
    // The times are stored even after a failure. Paired_Jacobian_Steps sets wavelet_compression to
    // 0 during its calls, so its unfinished rows are not compressed here.
    return rc;
}
