// A survey data set and an inversion record built in code for the forward
// model tests: a rectangular grid of unit spacing, model layers given by their
// depths, the program's own mesh edges (Set_Mesh_Edge_Counts), and data given
// by their electrodes with geometric factors of electrodes on the surface of a
// half-space. The arrays belong to the fixture; the records point into them.
#pragma once

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "forward/forward_model.h"
#include "forward/mesh.h"
#include "jacobian/jacobian_files.h"
#include "inversion/run_report.h"
#include "platform/reporter.h"
#include "run_report_capture.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "unit_grid_fixture.h"

// One datum: electrode grid positions (i, j) of C1, C2, P1, P2 and the
// electrode count (2: C1 P1; 3: C1 P1 P2; 4: all).
struct Test_Datum {
    int c1[2], c2[2], p1[2], p2[2];
    int count;
};

// A datum with the name of its array, for tables over arrays.
struct Named_Datum {
    const char* array;
    Test_Datum d;
};

// Every array at separations 1 to 6 along the line y = 4 of a 20 x 9 grid,
// the equatorial dipoles across it, and non-collinear general sets.
inline std::vector<Named_Datum> Array_Table()
{
    std::vector<Named_Datum> t;
    for (int s = 1; s <= 6; ++s) {
        t.push_back({"pole-pole", {{3, 4}, {0, 0}, {3 + s, 4}, {0, 0}, 2}});
        t.push_back({"pole-dipole", {{2, 4}, {0, 0}, {2 + s, 4}, {3 + s, 4}, 3}});
        t.push_back({"dipole-dipole", {{2, 4}, {1, 4}, {2 + s, 4}, {3 + s, 4}, 4}});
        t.push_back({"Wenner", {{1, 4}, {1 + 3 * s, 4}, {1 + s, 4}, {1 + 2 * s, 4}, 4}});
        t.push_back({"Wenner-Schlumberger", {{9 - s, 4}, {10 + s, 4}, {9, 4}, {10, 4}, 4}});
        t.push_back({"equatorial", {{5, 1}, {6, 1}, {5, 1 + s}, {6, 1 + s}, 4}});
        t.push_back({"general", {{2, 1}, {2 + s, 7}, {4, 3}, {5 + s, 6}, 4}});
    }
    return t;
}

// The potential difference between a datum's potential electrodes for unit
// current, from g(a, b), the potential at b of a point source at a: C1 at P1,
// less C1 at P2 with three or four electrodes, and C2's two terms with four.
template <class G>
double Datum_Transfer(const Test_Datum& d, G g)
{
    double v = g(d.c1, d.p1);
    if (d.count >= 3)
        v -= g(d.c1, d.p2);
    if (d.count == 4)
        v += -g(d.c2, d.p1) + g(d.c2, d.p2);
    return v;
}

// The request of a plain forward model (no Jacobian) of the first ndata data:
// the model resistivities (and, for the complex path, the IP values after
// them), the measured values, the arrays that receive the calculated values
// and misfits and the RMS, the weights and error estimates.
inline Forward_Model_Request Plain_Forward_Request(float* model_res, const float* obs, int ndata, float* calc,
                                                   float* misfit, float* rms, const float* weights,
                                                   const float* data_errors)
{
    Forward_Model_Request r;
    r.weights = weights;
    r.jacobian_path = "";
    r.model_res = model_res;
    r.calc = calc;
    r.obs = obs;
    r.data_errors = data_errors;
    r.ndata = ndata;
    r.rms = rms;
    r.misfit = misfit;
    r.eps = 0.05f;
    return r;
}

struct Forward_Fixture : Unit_Grid_Records {
    std::vector<Long_Electrode_Record> rods;
    std::vector<int32_t> c1, c2, p1, p2, count;
    std::vector<float> geofac, app_res, calc, misfit, weights, errors, resistivity;
    std::vector<char> valid, kept;
    std::string folder;
    float rms = 0;

    // ngx x ngy grid lines one unit apart, layer boundary depths (0 first),
    // n nodes per spacing, finite elements when fem is 1.
    Forward_Fixture(int ngx, int ngy, std::vector<float> depths, int n = 2, int fem = 0)
    {
        Set_Quiet_Boxes(true);
        // Nothing a test before it left in the test report is shown as this
        // fixture's.
        Start_Report_Recording();
        static const int strings_ready = Init_Program_Strings();  // Message_Lines
        (void)strings_ready;
        char pattern[] = "/tmp/forward_testXXXXXX";
        if (mkdtemp(pattern))
            folder = std::string(pattern) + "/";
        snprintf(System_Info.Buffer_Folder, sizeof System_Info.Buffer_Folder, "%s", folder.c_str());
        Forward_Check_Wait_Ms = 0;

        Set_Unit_Grid(ngx, ngy, depths, n);
        Survey_Data* s = survey.get();
        Inversion_Model* m = model.get();
        s->grid_extent = std::hypot(ngx - 1.0, ngy - 1.0);
        s->nelec = ngx * ngy;
        m->use_fem = static_cast<uint32_t>(fem);
        Set_Mesh_Edge_Counts(s, m);
        m->lz = Calculate_Vertical_Mesh_Nodes(m, 0, 0.0f, 0, static_cast<float>(s->grid_extent));
        Set_Node_Arrays(static_cast<size_t>(ngx) * ngy + 16);
        resistivity.assign(static_cast<size_t>(Model_Cells()), 100.0f);
    }

    ~Forward_Fixture()
    {
        Release_Forward_Model_Data(model.get());
        // Everything the forward model and the Jacobian left in the folder
        // (node potentials, row files) goes with it.
        if (!folder.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
    }

    int64_t Model_Cells() const
    {
        return static_cast<int64_t>(survey->ngridx - 1) * (survey->ngridy - 1) * model->nlevels;
    }

    int Electrode(const int* ij) const { return ij[1] * survey->ngridx + ij[0]; }

    // Sets the data; 1/k of electrodes on the surface of a half-space.
    void Set_Data(const std::vector<Test_Datum>& data, int array_type)
    {
        const size_t n = data.size();
        c1.assign(n, 0);
        c2.assign(n, 0);
        p1.assign(n, 0);
        p2.assign(n, 0);
        count.assign(n, 0);
        geofac.assign(n, 0);
        app_res.assign(n, 100.0f);
        calc.assign(n, 0);
        misfit.assign(n, 0);
        weights.assign(n, 1.0f);
        errors.assign(n, 1.0f);
        valid.assign(n, 1);
        kept.assign(n, 1);
        auto r = [](const int* a, const int* b) { return std::hypot(a[0] - b[0], a[1] - b[1]); };
        for (size_t i = 0; i < n; ++i) {
            const Test_Datum& d = data[i];
            c1[i] = Electrode(d.c1);
            p1[i] = Electrode(d.p1);
            c2[i] = d.count == 4 ? Electrode(d.c2) : 0;
            p2[i] = d.count >= 3 ? Electrode(d.p2) : 0;
            count[i] = d.count;
            const double S = Datum_Transfer(d, [&](const int* a, const int* b) { return 1.0 / r(a, b); });
            geofac[i] = static_cast<float>(S / (2.0 * M_PI));
        }
        Survey_Data* s = survey.get();
        s->array_type = static_cast<uint32_t>(array_type);
        s->num_data = static_cast<int32_t>(n);
        s->c1_index = c1.data();
        s->c2_index = c2.data();
        s->p1_index = p1.data();
        s->p2_index = p2.data();
        s->data_nelec = count.data();
        s->geofac = geofac.data();
        s->app_res = app_res.data();
        s->data_valid = valid.data();
        s->data_kept = kept.data();
    }

    // The request of a resistivity forward model of every datum on the
    // fixture's arrays, with the Jacobian into jacobian_path when jacobian is
    // non-zero.
    Forward_Model_Request Request(const char* jacobian_path = "", int jacobian = 0)
    {
        Forward_Model_Request r = Plain_Forward_Request(resistivity.data(), app_res.data(), survey->num_data,
                                                        calc.data(), misfit.data(), &rms, weights.data(),
                                                        errors.data());
        r.jacobian_path = jacobian_path;
        r.jacobian_flag = jacobian;
        return r;
    }

    // One forward model of the present resistivities; with jacobian its
    // Jacobian too, into folder + "jacobian.bin" and the row file of the
    // model's slot (folder + "grrowt" unless a test set one): a Jacobian
    // asked without files to write fails.
    int Run(int jacobian = 0)
    {
        std::string path;
        if (jacobian != 0) {
            char* rows = model->buffer_file_names[Slot_Grrowt];
            if (rows[0] == '\0')
                snprintf(rows, Buffer_File_Name_Size, "%sgrrowt", folder.c_str());
            path = folder + "jacobian.bin";
        }
        const Forward_Model_Request request = Request(path.c_str(), jacobian);
        const int rc = Forward_Model_And_Jacobian(&System_Info, survey.get(), model.get(), &request);
        // The messages the call filled in, shown as the run shows them.
        Show_Run_Report(Forward_Model_Report(model.get()), &System_Info, nullptr);
        return rc;
    }

    // Adds a long electrode: a vertical rod from the surface at grid position
    // (i, j) down to depth bottom, of the given resistivity and cross-section;
    // its electrode number (0-based, after the grid electrodes). Call before
    // Set_Data and before the first forward model.
    int Add_Long_Electrode(int i, int j, double bottom, float rho, double area)
    {
        Long_Electrode_Record r;
        r.top_x = r.bottom_x = i;
        r.top_y = r.bottom_y = j;
        r.bottom_z = bottom;
        r.resistivity = rho;
        r.area = area;
        rods.push_back(r);
        Survey_Data* s = survey.get();
        s->num_long = static_cast<int32_t>(rods.size());
        s->long_elec = rods.data();
        s->nelec = s->ngridx * s->ngridy + s->num_long;
        return s->ngridx * s->ngridy + s->num_long - 1;
    }

    // Sets the resistivity of the model cells whose layer index (0-based) is
    // at least first_layer.
    void Set_Layers_From(int first_layer, float rho)
    {
        const int64_t per_layer = static_cast<int64_t>(survey->ngridx - 1) * (survey->ngridy - 1);
        for (int64_t c = per_layer * first_layer; c < Model_Cells(); ++c)
            resistivity[static_cast<size_t>(c)] = rho;
    }
};

// Potential at horizontal distance r of a unit current, both on the bottom of
// a layer of resistivity rho1 and thickness h with a free surface, over a
// half-space of rho2: images at 2nh and 2(n+1)h with reflection k^n,
// k = (rho2 - rho1) / (rho2 + rho1).
inline double Water_Bottom_Potential(double r, double rho1, double rho2, double h)
{
    const double k = (rho2 - rho1) / (rho2 + rho1);
    auto R = [&](double a) { return 1.0 / std::sqrt(r * r + a * a); };
    double sum = R(0.0) + R(2.0 * h);
    double kn = 1.0;
    for (int n = 1; n < 4000; ++n) {
        kn *= k;
        sum += kn * (2.0 * R(2.0 * n * h) + R(2.0 * (n + 1) * h) + R(2.0 * (n - 1) * h));
    }
    return rho1 / (4.0 * M_PI) * sum;
}

// Layer boundaries 0, t, ... growing by factor, count layers.
inline std::vector<float> Layer_Depths(float t, float factor, int count)
{
    std::vector<float> d = {0.0f};
    float thickness = t;
    for (int k = 0; k < count; ++k) {
        d.push_back(d.back() + thickness);
        thickness *= factor;
    }
    return d;
}
