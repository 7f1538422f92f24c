// Tank correction of borehole data and its 2D data file
// (inversion/borehole_tank.h).
#include "inversion/borehole_tank.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "borehole/borehole_layers.h"
#include "datafile/write_data_file.h"
#include "forward/forward_bore.h"
#include "forward/forward_model.h"
#include "forward/mesh.h"
#include "forward/mesh_borehole.h"
#include "inversion/carry_out_inversion.h"
#include "inversion/invert_data_set.h"
#include "inversion/iteration_steps.h"
#include "inversion/lsq3d.h"
#include "inversion/run_report.h"
#include "platform/draw.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "results/results_file.h"
#include "shell/atomic_file.h"
#include "shell/alloc.h"
#include "shell/c_locale_scope.h"
#include "shell/file_dialogs.h"
#include "shell/file_names.h"
#include "shell/inversion_model.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

namespace {

void Error_Box(const char* text)
{
    Error_Beep();
    Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
}

// One forward model of lsq->rt into calc; 0, or the forward model's status
// (reported), or 1 after a message when some response is 0 or less.
int Tank_Response(System_Info_Record* si, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq, float* calc,
                  float* residual, const char* which, Window_Handle window)
{
    // calc and residual belong to the caller and need room for num_data values. The weights and
    // errors are taken from lsq, so those arrays must be filled before the call as well.
    Bore_Forward_Request q;
    q.si = si;
    q.survey = survey;
    q.model = model;
    q.weights = lsq->data_weights;
    q.data_errors = lsq->error_vector;
    q.dataconstr = lsq->dataconstr_first;
    q.model_res = lsq->rt;
    q.obs = survey->app_res;
    q.calc = calc;
    q.residual = residual;
    q.ndata = survey->num_data;
    q.window = window;
    const int rc = Calresishbor_res(&q);
    // Shown before the status is tested, so that a failed forward model is reported too.
    Show_Run_Report(Forward_Model_Report(model), si, window);
    if (rc != 0)
        return rc;
    for (int i = 0; i < survey->num_data; ++i) {
        // Refuses a NaN as well as 0 or less. The caller divides by the response with the walls,
        // so a value that passes here can serve as divisor.
        if (!(calc[i] > 0.0f)) {
            char text[300];
            snprintf(text, sizeof text,
                     "The tank correction cannot be made:\nthe response %s the tank walls of data point %d is %g.",
                     which, i + 1, static_cast<double>(calc[i]));
            Error_Box(text);
            return 1;
        }
    }
    return 0;
}

// The four y positions of datum i, single precision.
void Datum_Y(const Survey_Data* s, int i, float y[4])
{
    y[0] = static_cast<float>(s->c1_y[i]);
    y[1] = static_cast<float>(s->p1_y[i]);
    y[2] = static_cast<float>(s->c2_y[i]);
    y[3] = static_cast<float>(s->p2_y[i]);
}

}  // namespace

// Runs the same model twice, without and with the tank walls, and multiplies each datum by the
// ratio of the two responses. lsq->rt must hold the model; calc_app_res is left with the response
// with walls. tank_model is cleared at the end, so a second call does not correct the data again.
int Calculate_Tank_Correction_Bore(System_Info_Record* si, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                                   const char* results_path, Window_Handle window, const char* named_path)
{
    if (!(model->tank_correction == 1 && survey->tank_model == 1))
        return 0;
    if (survey->ntime > 1) {
        Error_Box("The tank correction of time-lapse borehole data is not available.\n"
                  "Correct each time series as a data set of its own.");
        return 1;
    }
    const int n = survey->num_data;
    float* without = nullptr;
    float* residual = nullptr;
    if (Alloc_Array(&without, static_cast<int64_t>(n) + 1) != 0 ||
        Alloc_Array(&residual, static_cast<int64_t>(n) + 1) != 0) {
        // The allocation of residual is tried last, so only the first array can hold memory at
        // this point.
        Free_Array(&without);
        Report_Allocation_Failure("the tank correction", sizeof(float) * 2 * (static_cast<size_t>(n) + 1));
        return 1;
    }
    int rc = 0;
    // Points to an array of lsq, so it is not freed with the other two.
    float* with = lsq->calc_app_res;
    if (survey->ip_type > 0 && model->use_complex_model == 1) {
        // The complex model is not run here: both responses are the same and
        // every factor is 1.
        for (int i = 0; i < n; ++i)
            without[i] = with[i] = 1.0f;
    } else {
        // tank_model serves as the switch for the walls. It is put back before the status is
        // looked at, so a failed first run leaves the survey as it was, and the second run sees
        // the walls.
        const int32_t tank = survey->tank_model;
        survey->tank_model = 0;
        rc = Tank_Response(si, model, survey, lsq, without, residual, "without", window);
        survey->tank_model = tank;
        if (rc == 0)
            rc = Tank_Response(si, model, survey, lsq, with, residual, "with", window);
    }
    if (rc == 0) {
        for (int i = 0; i < n; ++i) {
            // Responses of 100 without and 125 with the walls give a factor of 0.8, and a datum of
            // 50 becomes 40. The data are changed only after both runs have succeeded.
            const float f = without[i] / with[i];
            const float before = survey->app_res[i];
            survey->app_res[i] = before * f;
            if (Trace_Log.enabled == 1)
                Trace_Format(&Trace_Log, "%5d %12.4f %12.4f %12.4f %12.4f  %12.6f\n", i + 1, without[i], with[i], f,
                             before, survey->app_res[i]);
        }
        // The data now stand for ground without walls, so the flag is cleared before the survey is
        // handed over to be saved.
        survey->tank_model = 0;
        rc = Save_Results_Header(si, model, survey, lsq, results_path);
    }
    if (rc == 0) {
        // All data on one line: the 2D data file as well.
        float first[4];
        // The four y values of each datum are compared with those of the first, as
        // single-precision bytes and without a tolerance. One datum that differs ends the loop,
        // and no 2D file is written.
        Datum_Y(survey, 0, first);
        bool line = true;
        for (int i = 1; i < n && line; ++i) {
            float y[4];
            Datum_Y(survey, i, y);
            line = std::memcmp(y, first, sizeof y) == 0;
        }
        // results_path may be a working name that is replaced later, so the 2D file takes its name
        // from named_path when one is given.
        if (line)
            rc = Save_2D_Data_File(model, survey, named_path ? named_path : results_path, window);
    }
    Free_Array(&without);
    Free_Array(&residual);
    return rc;
}

int Save_2D_Data_File(const Inversion_Model*, const Survey_Data* s, const char* results_path, Window_Handle)
{
    // The extension of the last component goes; dots in folder names stay.
    std::string name = results_path;
    // /runs.v2/line1.dat gives /runs.v2/line1_2d.dat. /runs.v2/line1 loses nothing, because its
    // only dot stands before the last slash.
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        name.erase(dot);
    name += "_2d.dat";
    // Lives to the end of the function, so it covers all the numbers printed below.
    C_Locale_Scope locale;
    FILE* f = Open_Output_File(name.c_str(), "w");
    bool ok = f != nullptr;
    if (f) {
        const double u = static_cast<float>(s->spxx);
        const bool ip = s->ip_type > 0;
        const bool errors = s->data_err >= 1 && s->data_error != nullptr;
        std::fprintf(f, "%s\n%11.5f\n%d\n%d\n2\n%s\n", s->title, u, 12, s->num_data, ip ? "1" : "0");
        if (ip) {
            const char* quantity = s->ip_type == 3   ? "Percent Frequency Effect"
                                   : s->ip_type == 2 ? "Metal factor"
                                   : s->ip_type == 4 ? "Phase angle"
                                                     : "Chargeability";
            std::fprintf(f, "%s\n%s\n%.4f  %.4f\n", quantity, s->ip_unit_text, s->ip_param1, s->ip_param2);
        }
        if (s->topo_type > 0)
            std::fprintf(f,
                         "Topography Present\nTopography information mode (0=wrt to surface electrodes)\n%d\n"
                         "Type of x-distances\n%d\n",
                         0, s->topo_type);
        std::fprintf(f, "Surface Electrodes\n%d\n", s->ngridx);
        for (int i = 0; i < s->ngridx; ++i)
            std::fprintf(f, "%12.4f  %12.4f\n", static_cast<float>(X_Out(s, s->xgrid[i])), 0.0);
        std::fprintf(f, "Number of boreholes\n%d\n", s->num_boreholes);
        // Runs on from one borehole to the next, as bore_x holds the electrodes of all holes one
        // after another. With 12 and 10 electrodes the second hole starts at k = 12.
        int64_t k = 0;
        for (int b = 0; b < s->num_boreholes; ++b) {
            std::fprintf(f, "Borehole %d electrodes\n%d\n", b + 1, s->bore_nelec[b]);
            for (int e = 0; e < s->bore_nelec[b]; ++e, ++k)
                std::fprintf(f, "%12.4f  %12.4f\n", static_cast<float>(X_Out(s, s->bore_x[k])),
                             static_cast<float>(Bore_Electrode_Depth(s, k) * u));
        }
        if (errors)
            std::fprintf(f, "Error estimate for data present\nType of error estimate (0=same unit as data)\n%d\n",
                         s->error_type);
        std::fputs("Measured Data\n", f);
        for (int i = 0; i < s->num_data; ++i) {
            const int count = s->data_nelec[i];
            // Depths are kept in units of spxx, so z is multiplied by u here, while X_Out converts
            // x.
            auto point = [&](double x, double z) {
                std::fprintf(f, "%12.4f  %12.4f ", static_cast<float>(X_Out(s, x)), static_cast<float>(z * u));
            };
            std::fprintf(f, "%2d ", count);
            point(s->c1_x[i], s->c1_z[i]);
            // The order is C1, C2, P1, P2 with absent electrodes left out: a count of 2 gives C1
            // P1, a count of 3 gives C1 P1 P2. The count written in front is what tells a reader
            // which positions follow.
            if (count == 4)
                point(s->c2_x[i], s->c2_z[i]);
            point(s->p1_x[i], s->p1_z[i]);
            if (count >= 3)
                point(s->p2_x[i], s->p2_z[i]);
            const float v = s->app_res[i];
            // Smaller values get more decimals to keep their digits: 123.4567 is written as
            // 123.457, but 0.012345 in full. The magnitude decides, so -50 takes the shorter form.
            std::fprintf(f, std::fabs(v) >= 10.0f ? "%12.3f " : "%12.6f ", v);
            if (errors)
                std::fprintf(f, "%12.6f ", s->data_error[i]);
            if (ip) {
                const float m = s->ip_value[i];
                std::fprintf(f, std::fabs(m) >= 10.0f ? "%9.2f " : "%9.5f ", m);
                // The IP error has its own array; when that is null the column is left out even
                // though the data errors are written.
                if (errors && s->ip_error)
                    std::fprintf(f, "%9.5f ", s->ip_error[i]);
            }
            std::fputc('\n', f);
        }
        std::fputs("0,0,0,0,0\n", f);
        // A failed print shows in the stream's error flag, so it is read before the file is
        // closed. Closing can fail too, and either case leads to the message below.
        ok = std::ferror(f) == 0;
        if (!ok)
            Abandon_Output_File(f);
        else if (Close_Output_File(f) != 0)
            ok = false;
    }
    char text[1400];
    if (!ok) {
        snprintf(text, sizeof text, "The 2D data file\n%s\ncould not be written.", name.c_str());
        Error_Box(text);
        return 1;
    }
    snprintf(text, sizeof text, "2D data set saved as\n%s\n", name.c_str());
    Message_Box(text, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
    return 0;
}

// The mesh, the topography, the names, the results file and the memory estimate are settled first;
// a failure there returns RUN_NOT_STARTED before a datum is corrected. From the allocation of the
// arrays on, a failure returns RUN_FAILED.
int Borehole_Tank_Correction_Command(System_Info_Record* si, Survey_Data* survey, Inversion_Model* model,
                                     Window_Handle window)
{
    int line_y = 10;
    Draw_Context* dc = window ? Get_Window_DC(window) : nullptr;
    const int cells = setmodelbor(survey, model, si, 1, &line_y, dc);
    if (cells < 1)
        return RUN_NOT_STARTED;  // setmodelbor has said why
    model->nmodel_blocks = cells;
    const int mesh_rc = Set_Surface_Topography_Nodes(survey, model, si, window);
    Show_Run_Report(&model->forward_report, si, window);
    if (mesh_rc != 0)
        return RUN_NOT_STARTED;

    char name[1024];
    char title[512];
    Default_Results_File_Name(si->Last_Results_File, 1, name, sizeof name);
    snprintf(title, sizeof title, "%s", "Output QUORVEL data file");
    if (Choose_Save_File(window, &si->File_Dialog, name, title, si->Output_Folder, 1) == 0)
        return RUN_NOT_STARTED;
    char* results = Run_Results_File_Name(model);
    Copy_Text(results, Run_File_Name_Slot, name);
    Add_Default_Extension(results, Run_File_Name_Slot, ".dat");
    if (Build_Buffer_File_Names(model, si->Buffer_Folder) != 0) {
        Error_Box("The buffer folder name is too long.");
        return RUN_NOT_STARTED;
    }
    // The results file is written beside the named one and replaces it only
    // when the correction is complete; the run holds it alone meanwhile.
    Results_File_Target target;
    int error_number = 0;
    if (Begin_Results_File(&target, results, &error_number) != 0) {
        char text[1200];
        snprintf(text, sizeof text, "Error in opening file %s\n%s.", results, Results_File_Error_Text(error_number));
        Error_Box(text);
        return RUN_NOT_STARTED;
    }
    // The destructor runs at each return below, so an early exit gives up the unfinished file. It
    // runs after a successful commit too, and the code relies on Abandon_Results_File leaving a
    // committed file alone.
    struct Release_Target {
        Results_File_Target* t;
        ~Release_Target() { Abandon_Results_File(t); }
    } release{&target};
    if (Calculate_Finite_Grid_Memory_Bore(si, survey, model, 0, window) != 0)
        return RUN_NOT_STARTED;

    // A homogeneous model of the geometric mean of the data.
    const int n = survey->num_data;
    const int64_t m = cells;
    Lsq3d lsq;
    int rc = 0;
    // The tests stop at the first failure, yet the end of the function frees all five arrays. The
    // pointers of a new Lsq3d must therefore start as null.
    if (Alloc_Array(&lsq.rt, m + 1) != 0 || Alloc_Array(&lsq.calc_app_res, static_cast<int64_t>(n) + 1) != 0 ||
        Alloc_Array(&lsq.residuals, static_cast<int64_t>(n) + 1) != 0 ||
        Alloc_Array(&lsq.data_weights, static_cast<int64_t>(n) + 1) != 0 ||
        Alloc_Array(&lsq.error_vector, static_cast<int64_t>(n) + 1) != 0) {
        Report_Allocation_Failure("the tank correction", sizeof(float) * (static_cast<size_t>(m) + 4 * (n + 1ULL)));
        rc = 1;
    }
    if (rc == 0) {
        // The mean is taken of logarithms, so data of 10 and 1000 start the model at 100. Values
        // of 0 or less have no logarithm and are skipped; if none is left the start is 100.
        double sum = 0;
        int used = 0;
        for (int i = 0; i < n; ++i)
            if (survey->app_res[i] > 0.0f) {
                sum += std::log(static_cast<double>(survey->app_res[i]));
                ++used;
            }
        const float start = used > 0 ? static_cast<float>(std::exp(sum / used)) : 100.0f;
        for (int64_t c = 0; c < m; ++c)
            lsq.rt[c] = start;
        for (int i = 0; i < n; ++i) {
            // Ones leave the residuals unscaled. The correction uses only the responses, but the
            // forward model request carries both arrays.
            lsq.data_weights[i] = 1.0f;
            lsq.error_vector[i] = 1.0f;
        }
        Set_Cursor(CURSOR_WAIT);
        // The header goes to the working file, while the final name is passed along to name the 2D
        // file.
        rc = Calculate_Tank_Correction_Bore(si, model, survey, &lsq, Results_Write_Path(&target), window, results);
        if (rc == 0 && Commit_Results_File(&target, &error_number) != 0) {
            char text[1200];
            snprintf(text, sizeof text, "Error in creating file\n%s.\n%s.", results,
                     Results_File_Error_Text(error_number));
            Error_Box(text);
            rc = 1;
        }
        Set_Cursor(CURSOR_ARROW);
        Copy_Text(si->Last_Results_File, sizeof si->Last_Results_File, results);
    }
    Free_Array(&lsq.rt);
    Free_Array(&lsq.calc_app_res);
    Free_Array(&lsq.residuals);
    Free_Array(&lsq.data_weights);
    Free_Array(&lsq.error_vector);
    Release_Forward_Model_Data(model);
    return rc == 0 ? RUN_COMPLETED : RUN_FAILED;
}
