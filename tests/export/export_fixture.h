// Common set-up of the export tests: results files written from known model
// values (as the results tests write them) and read back into the display
// records, and synthetic models on a regular grid whose buffer files the
// test writes itself.
#pragma once

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "export/export.h"
#include "results/results_fixture.h"
#include "shell/export_settings.h"

// A regular model of cx x cy cells in every layer (cells 1 unit wide, layer
// boundaries depths), unit spacing unit and origin (x0, y0).
struct Synthetic_Grid {
    int cx = 1;
    int cy = 1;
    std::vector<float> depths;
    float unit = 1.0f;
    double x0 = 0.0;
    double y0 = 0.0;
};

// Model value of cell c (0-based) of series t of the written iteration.
using Cell_Value = std::function<float(int64_t c, int64_t t)>;

inline bool File_Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

inline std::vector<std::string> Lines_Of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

inline std::vector<double> Numbers_Of(const std::string& line)
{
    std::vector<double> v;
    const char* p = line.c_str();
    char* end = nullptr;
    while (*p) {
        const double d = std::strtod(p, &end);
        if (end == p) {
            ++p;
            continue;
        }
        v.push_back(d);
        p = end;
    }
    return v;
}

// The lines after the first line that starts with heading, up to the next
// line starting with "/" or an empty line.
inline std::vector<std::string> Section_Rows(const std::string& text, const std::string& heading)
{
    std::vector<std::string> rows;
    const std::vector<std::string> lines = Lines_Of(text);
    size_t k = 0;
    while (k < lines.size() && lines[k].rfind(heading, 0) != 0)
        ++k;
    for (++k; k < lines.size() && !lines[k].empty() && lines[k][0] != '/'; ++k)
        rows.push_back(lines[k]);
    return rows;
}

class Export_Test : public Results_Test {
protected:
    void SetUp() override
    {
        Results_Test::SetUp();
        settings = Export_Settings_Record();
        si.Batch_XYZ_Active = 0;
    }

    // Reads the data file, lays out the levels and writes a results file of
    // iterations iterations whose last holds model (and ip, chargeability in
    // V/V, when the data have IP); then reads it into the display records.
    void Make_Results(const std::string& data_path, const std::vector<float>& depths, int iterations,
                      const Cell_Value& model, const Cell_Value& ip = nullptr)
    {
        int y = 0;
        ASSERT_EQ(Read_Data_File(nullptr, &si, run_model.get(), run_survey.get(), &y, data_path.c_str(), 1), 1)
            << data_path;
        Inversion_Model* m = run_model.get();
        Survey_Data* s = run_survey.get();
        const int levels = static_cast<int>(depths.size()) - 1;
        for (int k = 0; k <= levels; ++k)
            m->layer_depth[k] = depths[k];
        m->nlevels = levels;
        int written = 0;
        Block_Corners_Request corners;
        Set_Model_Corners_Request(s, m, levels, 0, &corners);
        m->nlayers = Set_Model_Block_Corners(s, &written, &corners);
        m->nmodel_blocks = written;
        m->nparams = written;
        m->nblocks = (s->ngridx - 1) * (s->ngridy - 1);
        const int64_t cells = written, ns = s->ntime > 1 ? s->ntime : 1, n = s->num_data;
        results_path = Path("run.inv");
        for (int it = 0; it <= iterations; ++it) {
            std::vector<float> rho(cells * ns + 1), charge(cells * ns + 1), calc(n * ns + 1), calc_ip(n * ns + 1);
            for (int64_t t = 0; t < ns; ++t)
                for (int64_t c = 0; c < cells; ++c) {
                    rho[c + t * cells] = it == iterations ? model(c, t) : 50.0f + it;
                    charge[c + t * cells] = ip && it == iterations ? ip(c, t) : 0.01f;
                }
            for (int64_t k = 0; k < n * ns; ++k) {
                calc[k] = 60.0f + 0.5f * k + it;
                calc_ip[k] = 0.02f;
            }
            Results_Step step;
            step.iteration = it;
            step.rms = 0.05f;
            step.model = rho.data();
            step.ip_model = s->ip_type > 0 ? charge.data() : nullptr;
            step.calculated = calc.data();
            step.calculated_ip = s->ip_type > 0 ? calc_ip.data() : nullptr;
            float misfit = 0;
            ASSERT_EQ(Save_Model_Data(s, m, &step, results_path.c_str(), &misfit), 0);
        }
        ASSERT_EQ(Read_Results(results_path), 1);
        settings.selected_iteration = iterations;
    }

    // An engine call on the display records.
    Model_Export_Call Display_Call(int format, const std::string& file)
    {
        std::snprintf(file_name, sizeof file_name, "%s", file.c_str());
        Model_Export_Call c;
        Set_Model_Export_Call(&c, &settings, show_survey.get(), show_model.get(), &si, file_name, sizeof file_name);
        c.format = format;
        return c;
    }

    // A call on the regular model of grid; its buffer files hold one
    // iteration of one series with values (and IP values when ip is not
    // empty).
    Model_Export_Call Synthetic_Call(int format, const std::string& file, const Synthetic_Grid& grid,
                                     const std::vector<float>& values, const std::vector<float>& ip = {})
    {
        const int cx = grid.cx, cy = grid.cy;
        const std::vector<float>& depths = grid.depths;
        const float unit = grid.unit;
        const double x0 = grid.x0, y0 = grid.y0;
        const int layers = static_cast<int>(depths.size()) - 1;
        const int64_t cells = static_cast<int64_t>(cx) * cy * layers;
        syn_x.assign(8 * cells, 0);
        syn_y.assign(8 * cells, 0);
        syn_z.assign(8 * cells, 0);
        syn_nx.assign(layers, cx);
        syn_ny.assign(layers, cy);
        int64_t b = 0;
        for (int k = 0; k < layers; ++k)
            for (int j = 0; j < cy; ++j)
                for (int i = 0; i < cx; ++i, ++b) {
                    const float px[4] = {float(i), float(i), float(i + 1), float(i + 1)};
                    const float py[4] = {float(j), float(j + 1), float(j + 1), float(j)};
                    for (int q = 0; q < 4; ++q) {
                        syn_x[8 * b + q] = syn_x[8 * b + q + 4] = px[q];
                        syn_y[8 * b + q] = syn_y[8 * b + q + 4] = py[q];
                        syn_z[8 * b + q] = depths[k];
                        syn_z[8 * b + q + 4] = depths[k + 1];
                    }
                }
        std::vector<float> model_file(values.begin(), values.end());
        model_file.insert(model_file.end(), ip.begin(), ip.end());
        Write_Floats(Path("syn_rt2.bin"), model_file);
        Write_Floats(Path("syn_rm2.bin"), ip.empty() ? std::vector<float>{70.0f} : std::vector<float>{70.0f, 5.0f});
        syn_rt2 = Path("syn_rt2.bin");
        syn_rm2 = Path("syn_rm2.bin");
        std::snprintf(file_name, sizeof file_name, "%s", file.c_str());
        Model_Export_Call c;
        c.settings = &settings;
        c.system = &si;
        c.format = format;
        c.file_name = file_name;
        c.file_name_size = sizeof file_name;
        c.ip_type = ip.empty() ? 0 : 1;
        c.ip_unit = "mV/V";
        c.iterations = 1;
        c.iteration = 1;
        c.layers = layers;
        c.nx = cx + 1;
        c.ny = cy + 1;
        c.data_count = 1;
        c.cell_count = cells;
        c.unit_spacing = unit;
        c.model_file = syn_rt2.c_str();
        c.data_file = syn_rm2.c_str();
        c.title = "Synthetic model";
        c.x_origin = x0;
        c.y_origin = y0;
        c.layer_nx = syn_nx.data();
        c.layer_ny = syn_ny.data();
        c.corner_x = syn_x.data();
        c.corner_y = syn_y.data();
        c.corner_z = syn_z.data();
        return c;
    }

    static void Write_Floats(const std::string& path, const std::vector<float>& v)
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(v.data(), sizeof(float), v.size(), f), v.size());
        std::fclose(f);
    }

    // The boxes shown with the given title.
    static int Boxes_Titled(const std::string& title)
    {
        int n = 0;
        for (const Recorded_Box& b : Recorded_Boxes())
            n += b.title == title;
        return n;
    }

    Export_Settings_Record settings;
    char file_name[1024] = "";
    std::string results_path;
    std::string syn_rt2, syn_rm2;
    std::vector<float> syn_x, syn_y, syn_z;
    std::vector<int32_t> syn_nx, syn_ny;
};
