// The Jacobian steps of the resistivity forward model
// (jacobian/forward_jacobian_call.h) are built in jacobian/; here the
// calculated data are handed over in the form the kernels expect.
//
// With singularity-free sources (Forward_Model_Data::source_mode 1) a datum
// between electrodes C and P keeps the mean of e_P^T u_C and e_C^T u_P, where
// u is the potential of an electrode's source and w = K^-1 e that of its unit
// current (forward/source_field.h). Its derivative by a cell conductivity is
//   -(w_P^T dK u_C + w_C^T dK u_P) / 2
//     = -((u + w)_P^T dK (u + w)_C - (u - w)_P^T dK (u - w)_C) / 4,
// so the kernels read the node vectors u + w and u - w (the file beside the
// node file) together and form the difference per block in one pass. With
// the columns of movable electrodes, which are made from one node file, the
// steps run once on each file and the two results combine value by value
// (every step after the node vectors is linear in them). The sources of
// buried electrodes on a contact, and the layered references of surface
// electrodes (source_mode 2), follow their cells; those terms are added
// last (jacobian/contact_jacobian.h).
#include "jacobian/forward_jacobian_call.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "forward/forward_jacobian_steps.h"
#include "forward/forward_model.h"
#include "jacobian/complex_jacobian.h"
#include "jacobian/contact_jacobian.h"
#include "jacobian/forward_jacobian_cmplx_call.h"
#include "jacobian/compressed_jacobian.h"
#include "jacobian/forward_jacobian.h"
#include "jacobian/jacobian_files.h"
#include "platform/reporter.h"
#include "shell/binary_io.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/survey_data.h"
#include "shell/alloc.h"

int Combine_Paired_Halves(const char* plus, const char* target)
{
    FILE* a = Open_Buffer_File(plus, "rb");
    FILE* b = Open_Buffer_File(target, "r+b");
    int rc = a && b ? 0 : 1;
    std::vector<float> x(1 << 16), y(1 << 16);
    long position = 0;
    while (rc == 0) {
        const size_t got = fread(x.data(), sizeof(float), x.size(), a);
        if (got == 0)
            break;
        if (fseek(b, position, SEEK_SET) != 0 || fread(y.data(), sizeof(float), got, b) != got) {
            rc = 1;
            break;
        }
        for (size_t i = 0; i < got; ++i)
            y[i] = static_cast<float>(0.25 * (static_cast<double>(x[i]) - y[i]));
        if (fseek(b, position, SEEK_SET) != 0 || fwrite(y.data(), sizeof(float), got, b) != got) {
            rc = 1;
            break;
        }
        position += static_cast<long>(got * sizeof(float));
    }
    if (rc == 0 && (fseek(b, 0, SEEK_END) != 0 || ftell(b) != position))
        rc = 1;
    if (a)
        fclose(a);
    if (b && fclose(b) != 0)
        rc = 1;
    Delete_Buffer_File(plus);
    return rc;
}

namespace {

bool Exists(const char* path)
{
    struct stat st;
    return path != nullptr && path[0] != '\0' && lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Combine_Paired_Halves with the run's box on a failure.
int Combine_Halves(const char* plus, const char* target, Run_Report* report)
{
    const int rc = Combine_Paired_Halves(plus, target);
    if (rc != 0)
        Report_Box(report, REPORT_NO_BEEP, "Error in combining the Jacobian files.", "File error",
                   BOX_OK | BOX_ICON_QUESTION);
    return rc;
}

// The compression the paired steps held off (compression = the model's
// setting) is put back, and the combined rows are compressed once.
int Compress_Paired_Rows(const Forward_Jacobian_Request* request, int32_t compression, int rc)
{
    Inversion_Model* model = request->model;
    model->wavelet_compression = compression;
    if (rc == 0 && model->icg >= 2 && model->jacobian_compressed && model->wavelet_compression &&
        model->jacobian_in_data_order)
        rc = Compress_Jacobian_To_Memory_Limit(request->si, request->survey, model, request->ndata,
                                               model->buffer_file_names[Slot_Grrowt], request->report);
    return rc;
}

// The Jacobian of the means of both ways of each pair (source_mode 1 and 2).
int Paired_Jacobian_Steps(const Forward_Jacobian_Request* request)
{
    Forward_Model_Data* fd = request->fd;
    Inversion_Model* model = request->model;
    const char* outputs[2] = {request->jacobian_path, model->buffer_file_names[Slot_Grrowt]};
    // The compressed copy is made from the combined rows.
    const int32_t compression = model->wavelet_compression;
    model->wavelet_compression = 0;
    if (Jacobian_Has_Electrode_Columns(request) == 0) {
        // The rows of both ways in one pass over both node files.
        int rc = Calculate_Forward_Model_Jacobian(request, fd->minus_nodes_path);
        if (rc == 0)
            rc = Add_Source_Reference_Terms(request, Exists(outputs[1]) ? outputs[1] : nullptr,
                                            Exists(outputs[0]) ? outputs[0] : nullptr);
        return Compress_Paired_Rows(request, compression, rc);
    }
    // The columns of movable electrodes are made from one node file: the
    // steps run on each file, and the two results combine.
    int rc = Calculate_Forward_Model_Jacobian(request);
    bool kept[2] = {false, false};
    std::string halves[2];
    for (int k = 0; k < 2 && rc == 0; ++k) {
        if (!Exists(outputs[k]))
            continue;
        halves[k] = std::string(outputs[k]) + ".plus";
        Delete_Buffer_File(halves[k].c_str());
        if (rename(outputs[k], halves[k].c_str()) != 0) {
            Report_Box(request->report, REPORT_NO_BEEP, "Error in keeping the Jacobian file.", "File error",
                       BOX_OK | BOX_ICON_QUESTION);
            rc = 1;
        }
        kept[k] = rc == 0;
    }
    if (rc == 0) {
        const float time = fd->jacobian_time;
        const double cpu = fd->jacobian_cpu_seconds;
        // The u - w vectors, at the same offsets in their own file.
        char plus_path[FORWARD_PATH_SIZE];
        std::memcpy(plus_path, fd->nodes_path, sizeof plus_path);
        std::memcpy(fd->nodes_path, fd->minus_nodes_path, sizeof plus_path);
        rc = Calculate_Forward_Model_Jacobian(request);
        std::memcpy(fd->nodes_path, plus_path, sizeof plus_path);
        fd->jacobian_time += time;
        fd->jacobian_cpu_seconds += cpu;
    }
    for (int k = 0; k < 2; ++k) {
        if (!kept[k])
            continue;
        if (rc == 0 && !Exists(outputs[k])) {
            Report_Box(request->report, REPORT_NO_BEEP, "Error in combining the Jacobian files.", "File error",
                       BOX_OK | BOX_ICON_QUESTION);
            rc = 1;
        }
        if (rc == 0)
            rc = Combine_Halves(halves[k].c_str(), outputs[k], request->report);
        else
            Delete_Buffer_File(halves[k].c_str());
    }
    // The sources of buried electrodes on a contact and those of the
    // layered references follow their cells.
    if (rc == 0)
        rc = Add_Source_Reference_Terms(request, kept[1] ? outputs[1] : nullptr, kept[0] ? outputs[0] : nullptr);
    return Compress_Paired_Rows(request, compression, rc);
}

}  // namespace

void Install_Jacobian_Steps()
{
    Installed_Jacobian_Steps.resistivity = Forward_Model_Jacobian_Steps;
    Installed_Jacobian_Steps.complex = Forward_Model_Complex_Jacobian_Steps;
    Installed_Jacobian_Steps.complex_resistivity_block = Read_Save_Complex_Jacobian;
}

int Forward_Model_Jacobian_Steps(const Forward_Jacobian_Request* request)
{
    const Forward_Model_Data* fd = request->fd;
    const int n = request->ndata;
    if (fd != nullptr && fd->paired_node_files == 1)
        return Paired_Jacobian_Steps(request);
    if (fd == nullptr || fd->correction_active != 1 || fd->correction_count < n || n < 1)
        return Calculate_Forward_Model_Jacobian(request);
    // A corrected datum is c V with V the mesh potential difference. Its
    // logarithm has the Jacobian row of V, which the kernels normalise by
    // 1 / V: they get V's calculated value. Its linear value has c times the
    // row of V: the data weights carry c.
    float* calc = nullptr;
    float* weights = nullptr;
    if (Alloc_Array(&calc, static_cast<int64_t>(n) + 1) != 0 ||
        (request->weights && Alloc_Array(&weights, static_cast<int64_t>(n) + 1) != 0)) {
        Free_Array(&calc);
        Report_Allocation(request->report, "the corrected data of the Jacobian",
                          sizeof(float) * 2 * (static_cast<size_t>(n) + 1));
        return 1;
    }
    Forward_Jacobian_Request q = *request;
    for (int i = 0; i < n; ++i) {
        const float c = fd->datum_correction[i];
        calc[i] = request->calc[i] / c;
        if (weights)
            weights[i] = request->weights[i] * c;
    }
    q.calc = calc;
    if (weights)
        q.weights = weights;
    const int rc = Calculate_Forward_Model_Jacobian(&q);
    Free_Array(&calc);
    Free_Array(&weights);
    return rc;
}
