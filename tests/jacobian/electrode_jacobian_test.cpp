// The derivatives of the mesh matrix and of the data with respect to the
// electrode coordinates against central differences of the mesh matrix and
// of the whole forward model with the electrode moved.
#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "run_report_capture.h"
#include "electrodes/bounded_transform.h"
#include "electrodes/electrode_mesh.h"
#include "electrodes/electrode_parameters.h"
#include "forward/fe_element.h"
#include "forward/forward_fixture.h"
#include "jacobian/data_hits.h"
#include "jacobian/electrode_coefficients.h"
#include "jacobian/jacobian_by_data.h"
#include "jacobian/jacobian_files.h"

namespace {

template <class T>
std::vector<T> Read_File(const std::string& path)
{
    std::vector<T> v;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return v;
    T x;
    while (std::fread(&x, sizeof x, 1, f) == 1)
        v.push_back(x);
    std::fclose(f);
    return v;
}

// A 6 x 5 trapezoidal grid of unit spacing with a gentle relief, four
// layers, a conductive and a resistive block, finite elements.
struct Electrode_Fixture : Forward_Fixture {
    std::string row_path, model_path, cap_path, elec_path;
    std::vector<Electrode_Position_Record> start, iteration;
    float extent[4] = {};
    std::vector<float> elevation;

    // Without relief: a flat homogeneous half-space of 100 ohm m.
    // Under water: the electrodes on the ground under water of 20 ohm m whose
    // surface lies one spacing above the reference level (an underwater
    // survey with the exact geometric factor).
    // With long electrodes: two rods of 1 spacing beside the tested interior
    // electrode, on the smaller mesh around them (their cells 100 times as
    // conductive as the ground), and data that use them.
    explicit Electrode_Fixture(int nodes = 2, bool relief = true, bool under_water = false,
                               bool long_electrodes = false)
        : Forward_Fixture(6, 5, Layer_Depths(0.5f, 1.2f, 4), nodes, 1)
    {
        Survey_Data* s = survey.get();
        Inversion_Model* m = model.get();
        EXPECT_EQ(Allocate_Inversion_Model_Members(m), 0);
        s->grid_type = 2;
        s->topo_type = 1;
        if (under_water) {
            s->underwater = 2;
            s->water_mesh = 0;
            s->water_depth = 1.1f;
            s->zwater = 1.0f;
            s->water_res = 20.0f;
        }
        s->num_elec_positions = 30;
        for (int k = 0; k < 30 && relief; ++k) {
            elec[k].z = 0.05 * std::sin(1.7 * k);
            topo[k] = static_cast<float>(elec[k].z);
        }
        // Three electrodes of the outer line stand a little inside it, so
        // that the grid's extent (the outer mesh boundary) does not follow
        // them when they move: (0, 2) on the left side, corners (5, 0), (5, 4).
        if (relief) {
            elec[10].x += 0.03;
            elec[5].x -= 0.03;
            elec[5].y += 0.03;
            elec[29].x -= 0.03;
            elec[29].y -= 0.03;
        }
        Set_Mesh_Surface_Elevations(s, m);
        Electrode_Grid_Extent(s, extent);
        start = elec;
        iteration = elec;
        s->elec_pos_saved1 = start.data();
        s->elec_pos_saved2 = iteration.data();
        row_path = folder + "grrowt";
        model_path = folder + "gradmatrix.bin";
        cap_path = folder + "cap_matrix_elec_file.bin";
        elec_path = folder + "jacobian_elec_file.bin";
        snprintf(m->buffer_file_names[Slot_Grrowt], Buffer_File_Name_Size, "%s", row_path.c_str());
        snprintf(m->elec_position.cap_matrix_elec_file_name, 512, "%s", cap_path.c_str());
        snprintf(m->elec_position.jacobian_elec_file_name, 512, "%s", elec_path.c_str());
        m->electrodes_move = 1;
        m->icg = 0;  // runs with movable electrodes use the standard method
        EXPECT_EQ(Set_Movable_Electrodes(m, 30), 0);
        if (relief) {
            resistivity[static_cast<size_t>(20 + 5 * 2 + 2)] = 10.0f;
            resistivity[static_cast<size_t>(20 * 2 + 5 * 1 + 3)] = 400.0f;
        }
        std::vector<Test_Datum> data;
        for (int y : {1, 2, 3}) {
            for (int k = 1; k <= 3; ++k)
                data.push_back({{0, y}, {1, y}, {1 + k, y}, {2 + k, y}, 4});
            data.push_back({{2, y}, {0, 0}, {3, y}, {4, y}, 3});
            data.push_back({{3, y}, {0, 0}, {1, y}, {0, 0}, 2});
        }
        data.push_back({{2, 0}, {3, 0}, {2, 3}, {3, 3}, 4});
        const size_t grid_data = data.size();
        if (long_electrodes) {
            const double top[2][2] = {{2.5, 1.5}, {1.5, 2.5}};
            for (int l = 0; l < 2; ++l) {
                longs[l].top_x = longs[l].bottom_x = top[l][0];
                longs[l].top_y = longs[l].bottom_y = top[l][1];
                longs[l].top_z = 0.0;
                longs[l].bottom_z = 1.0;
                longs[l].resistivity = 0.1f;
                longs[l].area = 1e-3;
            }
            s->num_long = 2;
            m->long_elec_mesh = 1;
            // Long electrode 0 as C1 (C2 a grid electrode), 1 as P1.
            // (The position (0, 0) stands for the rod.)
            for (int y : {1, 3}) {
                data.push_back({{0, 0}, {0, y}, {4, y}, {5, y}, 4});
                data.push_back({{1, y}, {0, y}, {0, 0}, {4, y}, 4});
            }
        }
        Set_Data(data, 11);
        for (size_t i = grid_data; i < data.size(); ++i) {
            ((i - grid_data) % 2 == 0 ? c1[i] : p1[i]) = 30 + static_cast<int>((i - grid_data) % 2);
            // 1/k of the datum with the rods' tops where they stand.
            auto at = [&](int e) {
                return e < 30 ? std::array<double, 2>{static_cast<double>(e % 6), static_cast<double>(e / 6)}
                              : std::array<double, 2>{longs[e - 30].top_x, longs[e - 30].top_y};
            };
            auto g = [&](int a, int b) { return 1.0 / std::hypot(at(a)[0] - at(b)[0], at(a)[1] - at(b)[1]); };
            geofac[i] = static_cast<float>((g(c1[i], p1[i]) - g(c1[i], p2[i]) - g(c2[i], p1[i]) + g(c2[i], p2[i])) /
                                           (2.0 * M_PI));
        }
    }
    ~Electrode_Fixture()
    {
        for (const std::string& p : {row_path, model_path, cap_path, elec_path,
                                     std::string(model->forward_data ? model->forward_data->nodes_path : "")})
            if (!p.empty())
                unlink(p.c_str());
        Release_Inversion_Model_Part_B(&model->user_layers);
        Release_Inversion_Model_Part_C(&model->positivity);
        Release_Inversion_Model_Part_E(&model->elec_position);
    }
    // A forward model of the data set, then the coefficient matrix of its
    // mesh (no source terms): 0, or the failing step's result.
    int Run_And_Write_Coefficients()
    {
        const int rc = Run(0);
        if (rc != 0)
            return rc;
        Forward_Model_Data* fd = model->forward_data;
        return Write_Electrode_Coefficient_Matrix(survey.get(), model.get(), &fd->mesh, fd->sigma, 0,
                                                  cap_path.c_str(), nullptr, &Test_Report);
    }
    int Run_Jacobian()
    {
        const Forward_Model_Request request = Request(model_path.c_str(), 1);
        const int rc = Forward_Model_And_Jacobian(&System_Info, survey.get(), model.get(), &request);
        Show_Run_Report(Forward_Model_Report(model.get()), &System_Info, nullptr);
        return rc;
    }
    // ln of the calculated data with coordinate axis of electrode row r moved by d.
    std::vector<double> Moved(int r, int axis, double d)
    {
        double& c = axis == 0 ? elec[r].x : axis == 1 ? elec[r].y : elec[r].z;
        const double saved = c;
        c += d;
        topo[r] = static_cast<float>(elec[r].z);
        Set_Mesh_Surface_Elevations(survey.get(), model.get());
        std::vector<double> v;
        if (Run(0) == 0)
            for (int i = 0; i < survey->num_data; ++i)
                v.push_back(std::log(static_cast<double>(calc[i])));
        // The mesh of the moved data set is the one Build_Shifted_Mesh_Nodes
        // gives for the moved table: the derivative's own mesh.
        Forward_Mesh* mesh = &model->forward_data->mesh;
        const size_t N = static_cast<size_t>(mesh->lx) * mesh->ly * Mesh_Level_Count(mesh);
        const std::vector<float> x(mesh->node_x, mesh->node_x + N), y(mesh->node_y, mesh->node_y + N),
            z(mesh->node_z, mesh->node_z + N);
        elevation.resize(static_cast<size_t>(mesh->lx) * mesh->ly);
        Build_Shifted_Mesh_Nodes(survey.get(), model.get(), extent, 0, elevation.data(), mesh);
        for (size_t p = 0; p < N; ++p) {
            EXPECT_EQ(mesh->node_x[p], x[p]) << "node " << p;
            EXPECT_EQ(mesh->node_y[p], y[p]) << "node " << p;
            EXPECT_EQ(mesh->node_z[p], z[p]) << "node " << p;
            if (mesh->node_x[p] != x[p] || mesh->node_y[p] != y[p] || mesh->node_z[p] != z[p])
                break;
        }
        c = saved;
        topo[r] = static_cast<float>(elec[r].z);
        Set_Mesh_Surface_Elevations(survey.get(), model.get());
        return v;
    }
};

}  // namespace

namespace {

// On land, under water, where the cells of the water levels above the
// ground move with the electrodes as well, and with long electrodes, whose
// cells' conductivity follows their area and whose smaller mesh follows the
// nodes around them. With a source mode given the forward model is asked
// for it: moving electrodes keep the unit source whatever it is, and the
// record keeps the mode asked.
void Columns_Against_Central_Differences(bool under_water, bool long_electrodes = false, int source_mode = -1)
{
    Electrode_Fixture f(2, true, under_water, long_electrodes);
    if (source_mode >= 0)
        Get_Forward_Model_Data(f.model.get())->source_mode = source_mode;
    const int rc = f.Run_Jacobian();
    for (const Recorded_Box& b : Recorded_Boxes())
        ADD_FAILURE() << b.title << ": " << b.text;
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(f.model->forward_data->paired_node_files, 0);
    if (source_mode >= 0)
        EXPECT_EQ(f.model->forward_data->source_mode, source_mode);
    if (under_water)
        ASSERT_GT(f.model->forward_data->mesh.water_levels, 0);
    const int n = f.survey->num_data;
    const int m = static_cast<int>(f.Model_Cells());
    const int nmov = f.model->movable_electrodes;
    ASSERT_EQ(nmov, 29);
    const std::vector<float> J = Read_File<float>(f.model_path);
    ASSERT_EQ(J.size(), static_cast<size_t>(m + 3 * nmov) * n);
    // The table and the electrode positions are as they were.
    for (int k = 0; k < 30; ++k) {
        EXPECT_EQ(f.elec[k].x, f.start[k].x);
        EXPECT_EQ(f.elec[k].z, f.start[k].z);
    }

    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    // An interior electrode, one inside the left side of the grid, and two
    // corners that no datum uses: their columns carry only the change of the
    // mesh around them (the edge series and, through the source point of the
    // boundary condition, every boundary face), a few hundredths of the
    // others; their differences take a wider step to stay clear of the
    // rounding of the forward model.
    const int tested[4] = {14, 10, 5, 29};
    std::vector<double> fd(static_cast<size_t>(12) * n);
    for (int t = 0; t < 4; ++t)
        for (int axis = 0; axis < 3; ++axis) {
            const double h = t < 2 ? 0.01 : 0.03;
            const std::vector<double> up = f.Moved(tested[t], axis, h), down = f.Moved(tested[t], axis, -h);
            ASSERT_EQ(up.size(), static_cast<size_t>(n));
            ASSERT_EQ(down.size(), static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) {
                fd[static_cast<size_t>(3 * t + axis) * n + i] = (up[i] - down[i]) / (2 * h);
            }
        }
    omp_set_num_threads(threads);
    for (int t = 0; t < 4; ++t)
        for (int axis = 0; axis < 3; ++axis) {
            const int r = tested[t];
            const double* d = &fd[static_cast<size_t>(3 * t + axis) * n];
            double scale = 0;
            for (int i = 0; i < n; ++i)
                scale = std::max(scale, std::fabs(d[i]));
            // Within 1 % of the column's largest value; the small corner
            // columns within 4 % of theirs.
            const double bound = (t < 2 ? 0.01 : 0.04) * scale;
            for (int i = 0; i < n; ++i) {
                const float j = J[static_cast<size_t>(m + axis * nmov + (r - 1)) * n + i];
                EXPECT_NEAR(j, d[i], 0.01 * std::fabs(d[i]) + bound)
                    << "electrode " << r << " axis " << axis << " datum " << i;
            }
        }
}

}  // namespace

TEST(ElectrodeJacobian, ColumnsMatchCentralDifferencesOfTheForwardModel)
{
    for (int mode : {0, 1, 2})
        ASSERT_NO_FATAL_FAILURE(Columns_Against_Central_Differences(false, false, mode)) << "source mode " << mode;
}

TEST(ElectrodeJacobian, ColumnsUnderWaterMatchCentralDifferencesOfTheForwardModel)
{
    Columns_Against_Central_Differences(true);
}

TEST(ElectrodeJacobian, ColumnsWithLongElectrodesMatchCentralDifferencesOfTheForwardModel)
{
    Columns_Against_Central_Differences(false, true);
}

// The cell columns on the moved mesh: electrodes (2, 2) and (3, 2) stand
// 0.2 and 0.15 of a spacing off their grid places, so the cells around them
// are trapezoids with relief, over four layers with a conductive and a
// resistive block; every cell of the second and third layers under the
// inner grid against central differences of the forward model in log
// resistivity.
TEST(ElectrodeJacobian, CellColumnsOnAMovedMeshMatchCentralDifferencesOfTheForwardModel)
{
    Electrode_Fixture f(2, true);
    f.elec[14].x += 0.2;
    f.elec[15].y -= 0.15;
    const int rc = f.Run_Jacobian();
    for (const Recorded_Box& b : Recorded_Boxes())
        ADD_FAILURE() << b.title << ": " << b.text;
    ASSERT_EQ(rc, 0);
    const int n = f.survey->num_data, m = static_cast<int>(f.Model_Cells());
    const std::vector<float> J = Read_File<float>(f.model_path);
    ASSERT_EQ(J.size(), static_cast<size_t>(m + 3 * f.model->movable_electrodes) * n);
    const std::vector<float> base = f.resistivity;
    const double h = 0.02;
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    int checked = 0;
    for (int layer = 1; layer <= 2; ++layer)
        for (int y = 1; y <= 2; ++y)
            for (int x = 1; x <= 3; ++x) {
                const int b = layer * 20 + y * 5 + x;
                std::vector<double> lnV[2];
                for (int s = 0; s < 2; ++s) {
                    f.resistivity = base;
                    f.resistivity[b] = static_cast<float>(base[b] * std::exp(s == 0 ? h : -h));
                    ASSERT_EQ(f.Run(0), 0) << "cell " << b;
                    for (int i = 0; i < n; ++i)
                        lnV[s].push_back(std::log(static_cast<double>(f.calc[i])));
                }
                for (int i = 0; i < n; ++i) {
                    const double fd = (lnV[0][i] - lnV[1][i]) / (2 * h);
                    EXPECT_NEAR(J[static_cast<size_t>(b) * n + i], fd, 2e-3 + 0.02 * std::fabs(fd))
                        << "cell " << b << " datum " << i;
                }
                ++checked;
            }
    omp_set_num_threads(threads);
    f.resistivity = base;
    EXPECT_EQ(checked, 12);
}

TEST(ElectrodeJacobian, CoefficientRowsAreTheDerivativeOfTheElementMatrices)
{
    Electrode_Fixture f;
    ASSERT_EQ(f.Run(0), 0);
    Forward_Model_Data* fd = f.model->forward_data;
    Forward_Mesh* mesh = &fd->mesh;
    const int64_t N = static_cast<int64_t>(mesh->lx) * mesh->ly * mesh->lz;
    const std::vector<float> x(mesh->node_x, mesh->node_x + N), z(mesh->node_z, mesh->node_z + N);
    Electrode_Source_Terms terms;
    ASSERT_EQ(Write_Electrode_Coefficient_Matrix(f.survey.get(), f.model.get(), mesh, fd->sigma, 0,
                                                 f.cap_path.c_str(), &terms, &Test_Report),
              0);
    ASSERT_EQ(terms.rows, 3 * 29);
    for (int64_t p = 0; p < N; ++p) {
        ASSERT_EQ(mesh->node_x[p], x[p]);
        ASSERT_EQ(mesh->node_z[p], z[p]);
    }
    for (int k = 0; k < 30; ++k)
        ASSERT_EQ(f.elec[k].y, f.start[k].y);

    // The file by its own layout.
    const std::vector<int32_t> ints = Read_File<int32_t>(f.cap_path);
    ASSERT_GE(ints.size(), 7u);
    const int nmov = ints[0], slots = ints[1], nrows = ints[5], nnz = ints[6];
    EXPECT_EQ(nmov, 29);
    EXPECT_EQ(slots, 27);
    EXPECT_EQ(ints[2], mesh->lx);
    EXPECT_EQ(nrows, 3 * nmov);
    ASSERT_EQ(ints.size(), static_cast<size_t>(7 + nmov + nrows + 1 + nnz + 27 * nnz));
    const int32_t* movable = &ints[7];
    const int32_t* starts = movable + nmov;
    const int32_t* nodes = starts + nrows + 1;
    const float* values = reinterpret_cast<const float*>(nodes + nnz);
    for (int k = 0; k < nmov; ++k)
        EXPECT_EQ(movable[k], k + 1);
    EXPECT_EQ(starts[0], 0);
    EXPECT_EQ(starts[nrows], nnz);

    // Central difference (h = 0.0005) of the whole mesh matrix, assembled
    // here from the cell matrices 0.5 sigma E on rebuilt meshes, for the x
    // and z rows of an interior electrode.
    const int lx = mesh->lx, ly = mesh->ly, lz = mesh->lz;
    float extent[4];
    Electrode_Grid_Extent(f.survey.get(), extent);
    std::vector<float> elevation(static_cast<size_t>(lx) * ly);
    auto matrix = [&](int r, int axis, double d) {
        std::map<std::pair<int32_t, int32_t>, double> K;
        double& v = axis == 0 ? f.elec[r].x : axis == 1 ? f.elec[r].y : f.elec[r].z;
        const double saved = v;
        v += d;
        Build_Shifted_Mesh_Nodes(f.survey.get(), f.model.get(), extent, 0, elevation.data(), mesh);
        v = saved;
        // The source point of the boundary condition, as the assembly takes it.
        float sx = 0.0f, sy = 0.0f;
        for (int64_t p = 0; p < N; ++p) {
            sx += mesh->node_x[p];
            sy += mesh->node_y[p];
        }
        const float xs = sx / static_cast<float>(N), ys = sy / static_cast<float>(N);
        static const int corner[8][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0},
                                         {0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}};
        for (int l = 1; l < lz; ++l)
            for (int j = 1; j < ly; ++j)
                for (int i = 1; i < lx; ++i) {
                    float X[8], Y[8], Z[8];
                    int32_t nd[8];
                    for (int q = 0; q < 8; ++q) {
                        const int a = i + corner[q][0], b = j + corner[q][1], cc = l + corner[q][2];
                        const int64_t at = Mesh_Node_Index(mesh, a, b, cc);
                        X[q] = mesh->node_x[at];
                        Y[q] = mesh->node_y[at];
                        Z[q] = mesh->node_z[at];
                        nd[q] = Mesh_Node_Number_In(1, lx, ly, lz, a, b, cc);
                    }
                    double e[8][8];
                    FE_Cell_Stiffness(X, Y, Z, e);
                    const double s = fd->sigma[(i - 1) + static_cast<int64_t>(lx - 1) * (j - 1) +
                                               static_cast<int64_t>(lx - 1) * (ly - 1) * (l - 1)];
                    double b[8][8] = {};
                    FE_Boundary_Cell cell;
                    cell.cell_x = i;
                    cell.x_cells = lx - 1;
                    cell.cell_y = j;
                    cell.y_cells = ly - 1;
                    cell.xs = xs;
                    cell.ys = ys;
                    cell.sigma = s;
                    cell.x = X;
                    cell.y = Y;
                    cell.z = Z;
                    Cell_Boundary_Matrix(&cell, l == lz - 1, b);
                    for (int p = 0; p < 8; ++p)
                        for (int q = 0; q < 8; ++q) {
                            const double v = 0.5 * s * (p <= q ? e[p][q] : e[q][p]) + (p <= q ? b[p][q] : b[q][p]);
                            if (v != 0.0)
                                K[{nd[p], nd[q]}] += v;
                        }
                }
        return K;
    };
    // Electrode (2, 1) inside the grid in x and z, corner (5, 4) in x and y:
    // a corner carries the edge series, which moves the source point of the
    // boundary condition and with it every boundary face of the mesh.
    const int cases[4][2] = {{8, 0}, {8, 2}, {29, 0}, {29, 1}};
    for (const auto& c : cases) {
        const int r = c[0], axis = c[1];
        const double hh = 0.0005;
        auto plus = matrix(r, axis, hh), minus = matrix(r, axis, -hh);
        std::map<std::pair<int32_t, int32_t>, double> dK;
        double biggest = 0;
        for (auto& [key, v] : plus)
            dK[key] += v / (2 * hh);
        for (auto& [key, v] : minus)
            dK[key] -= v / (2 * hh);
        for (auto& [key, v] : dK)
            biggest = std::max(biggest, std::fabs(v));
        const int row = 3 * (r - 1) + axis;
        const int64_t S = static_cast<int64_t>(lz) * (ly < lx ? ly : lx);
        std::map<std::pair<int32_t, int32_t>, double> file;
        for (int jj = starts[row]; jj < starts[row + 1]; ++jj)
            for (int s = 0; s < 27; ++s) {
                const int a = s / 9 - 1, b = (s / 3) % 3 - 1, t = s % 3 - 1;
                const float v = values[27 * static_cast<int64_t>(jj) + s];
                if (v != 0.0f)
                    file[{nodes[jj], static_cast<int32_t>(nodes[jj] + a * S + b * lz + t)}] = v;
            }
        for (int q = 0; q < 2; ++q)
            for (int64_t jj = 0; jj < terms.count[q]; ++jj)
                for (int s = 0; s < 27; ++s) {
                    const int a = s / 9 - 1, b = (s / 3) % 3 - 1, t = s % 3 - 1;
                    const float v = terms.values[q][27 * jj + s];
                    const int32_t node = terms.nodes[q][jj];
                    if (v != 0.0f)
                        file[{node, static_cast<int32_t>(node + a * S + b * lz + t)}] += terms.motion[2 * row + q] * v;
                }
        for (auto& [key, v] : dK)
            if (std::fabs(v) > 0.02 * biggest) {
                ASSERT_TRUE(file.count(key)) << r << " " << axis << " " << key.first << " " << key.second;
                EXPECT_NEAR(file[key], v, 0.02 * std::fabs(v) + 1e-3 * biggest) << r << " " << axis << " " << key.first;
            }
        for (auto& [key, v] : file)
            EXPECT_NEAR(v, dK[key], 0.02 * std::fabs(v) + 1e-3 * biggest) << r << " " << axis << " " << key.first;
    }
    Build_Shifted_Mesh_Nodes(f.survey.get(), f.model.get(), extent, 0, elevation.data(), mesh);
    Release_Electrode_Source_Terms(&terms);
}

TEST(ElectrodeJacobian, FilesOfAnotherMeshOrMissingAreRefused)
{
    Electrode_Fixture f;
    ASSERT_EQ(f.Run_And_Write_Coefficients(), 0);
    Forward_Mesh* mesh = &f.model->forward_data->mesh;
    Jacobian_Data_Request r;
    r.report = &Test_Report;
    Start_Report_Recording();
    EXPECT_EQ(FEM_Electrode_Jacobian(&r, f.survey.get(), f.model.get(), mesh->lx + 1, mesh->ly, mesh->lz,
                                     f.cap_path.c_str(), nullptr, f.elec_path.c_str()),
              1);
    ASSERT_EQ(Shown_Boxes().size(), 1u);
    EXPECT_NE(Recorded_Boxes()[0].text.find("Error in file"), std::string::npos);
    EXPECT_NE(access(f.elec_path.c_str(), F_OK), 0);
    unlink(f.cap_path.c_str());
    EXPECT_EQ(FEM_Electrode_Jacobian(&r, f.survey.get(), f.model.get(), mesh->lx, mesh->ly, mesh->lz,
                                     f.cap_path.c_str(), nullptr, f.elec_path.c_str()),
              1);
    EXPECT_EQ(Shown_Boxes().size(), 2u);
}

// A node-potential file that ends before the far electrode's vector: the
// derivatives would miss its terms, so the calculation stops with a message
// and writes nothing; the survey keeps its far electrode.
TEST(ElectrodeJacobian, ShortFarElectrodeVectorStopsTheCalculation)
{
    Electrode_Fixture f;
    ASSERT_EQ(f.Run_And_Write_Coefficients(), 0);
    Forward_Mesh* mesh = &f.model->forward_data->mesh;
    const int64_t N = static_cast<int64_t>(mesh->lx) * mesh->ly * mesh->lz;
    const std::string nodes = f.folder + "short_nodes.bin";
    {
        // Two electrode vectors and half of the far electrode's.
        const std::vector<float> values(static_cast<size_t>(2 * N + N / 2), 1.0f);
        FILE* out = std::fopen(nodes.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(values.data(), sizeof(float), values.size(), out), values.size());
        std::fclose(out);
    }
    const int32_t E[1] = {3}, A[1] = {0}, M[1] = {1}, B[1] = {-1}, Nn[1] = {2};
    const int64_t offsets[3] = {0, N, 0};
    const float ones[1] = {1.0f};
    Jacobian_Data_Request r;
    r.ndata = 1;
    r.E = E;
    r.A = A;
    r.M = M;
    r.B = B;
    r.N = Nn;
    r.geofac = ones;
    r.calc = ones;
    r.node_offsets = offsets;
    r.source_count = 2;
    r.remote = 1;
    r.remote_offsets[0] = 2 * N;
    r.nodes_path = nodes.c_str();
    r.report = &Test_Report;
    const int remote_before = f.survey->num_remote;
    Start_Report_Recording();
    EXPECT_EQ(FEM_Electrode_Jacobian(&r, f.survey.get(), f.model.get(), mesh->lx, mesh->ly, mesh->lz,
                                     f.cap_path.c_str(), nullptr, f.elec_path.c_str()),
              1);
    ASSERT_EQ(Shown_Boxes().size(), 1u);
    EXPECT_NE(Recorded_Boxes()[0].text.find("Error in reading potential file for far electrodes"), std::string::npos);
    EXPECT_NE(access(f.elec_path.c_str(), F_OK), 0);
    EXPECT_EQ(f.survey->num_remote, remote_before);
    unlink(nodes.c_str());
}

TEST(ElectrodeJacobian, RangesScaleTheColumnsByTheMappingDerivative)
{
    Electrode_Fixture f;
    ASSERT_EQ(f.Run_Jacobian(), 0);
    const int n = f.survey->num_data, m = static_cast<int>(f.Model_Cells()), nmov = f.model->movable_electrodes;
    const std::vector<float> plain = Read_File<float>(f.model_path);
    // Two-sided ranges around every electrode, off-centre so that dv/du
    // differs from axis to axis.
    f.survey->elec_shift_type = 1;
    f.survey->elec_bounded = 0;
    f.survey->elec_move_x = f.survey->elec_move_y = f.survey->elec_move_z = 1;
    const double lo[3] = {-0.1, -0.25, -0.05}, hi[3] = {0.3, 0.15, 0.35};
    for (int k = 0; k < 30; ++k) {
        Electrode_Position_Record& e = f.elec[k];
        e.x_shift_min = e.x + lo[0];
        e.x_shift_max = e.x + hi[0];
        e.y_shift_min = e.y + lo[1];
        e.y_shift_max = e.y + hi[1];
        e.z_shift_min = e.z + lo[2];
        e.z_shift_max = e.z + hi[2];
    }
    // The potentials read per datum from the file this time.
    f.model->potentials_in_ram = 0;
    ASSERT_EQ(f.Run_Jacobian(), 0);
    const std::vector<float> ranged = Read_File<float>(f.model_path);
    ASSERT_EQ(ranged.size(), plain.size());
    for (int a = 0; a < 3; ++a) {
        const int r = 14;
        const Electrode_Position_Record& e = f.elec[r];
        const float v = static_cast<float>(a == 0 ? e.x : a == 1 ? e.y : e.z);
        const float l = static_cast<float>(v + lo[a]), h = static_cast<float>(v + hi[a]);
        // dv/du by differences in parameter space.
        const float u = Bounded_Transform(v, l, h, 0, 1), du = 1e-3f;
        const double dvdu = (static_cast<double>(Bounded_Inverse_Transform(u + du, l, h, 0, 1)) -
                             Bounded_Inverse_Transform(u - du, l, h, 0, 1)) /
                            (2.0 * du);
        for (int i = 0; i < n; ++i) {
            const size_t at = static_cast<size_t>(m + a * nmov + (r - 1)) * n + i;
            EXPECT_NEAR(ranged[at], plain[at] * dvdu, 1e-3 * std::fabs(plain[at]) + 1e-7) << a << " " << i;
        }
    }
}

TEST(ElectrodeJacobian, HalfSpaceColumnsFollowTheOneOverRTerms)
{
    // On a flat homogeneous half-space a datum is rho / (2 pi) times
    // G = 1/r(C1 P1) - 1/r(C1 P2) - 1/r(C2 P1) + 1/r(C2 P2), so the derivative
    // of its logarithm with respect to an electrode coordinate is dG/ds / G.
    // Electrode (2, 2) and (3, 2) in every role, along x, y and a diagonal;
    // x and y only: a z shift raises the ground around the electrode too.
    const std::vector<Test_Datum> data = {
        {{2, 2}, {1, 2}, {3, 2}, {4, 2}, 4}, {{0, 2}, {1, 2}, {2, 2}, {3, 2}, 4},
        {{1, 2}, {4, 2}, {2, 2}, {3, 2}, 4}, {{2, 2}, {2, 1}, {2, 3}, {2, 4}, 4},
        {{2, 0}, {2, 1}, {2, 2}, {3, 2}, 4}, {{2, 2}, {0, 0}, {3, 3}, {4, 4}, 3},
        {{0, 0}, {1, 1}, {2, 2}, {3, 2}, 4}, {{3, 2}, {0, 0}, {1, 1}, {0, 0}, 2},
    };
    auto G = [&](const Electrode_Fixture& f, const Test_Datum& d, int moved, int axis, double h) {
        auto at = [&](const int* ij) {
            const int e = ij[1] * 6 + ij[0];
            double p[2] = {f.elec[e].x, f.elec[e].y};
            if (e == moved)
                p[axis] += h;
            return std::array<double, 2>{p[0], p[1]};
        };
        auto inv = [&](const int* a, const int* b) {
            const auto p = at(a), q = at(b);
            return 1.0 / std::hypot(p[0] - q[0], p[1] - q[1]);
        };
        double g = inv(d.c1, d.p1);
        if (d.count >= 3)
            g -= inv(d.c1, d.p2);
        if (d.count == 4)
            g += inv(d.c2, d.p2) - inv(d.c2, d.p1);
        return g;
    };
    double worst[2] = {0, 0};
    for (int nodes : {2, 4}) {
        Electrode_Fixture f(nodes, false);
        f.Set_Data(data, 11);
        const int rc0 = f.Run_Jacobian();
        for (const Recorded_Box& b : Recorded_Boxes())
            ADD_FAILURE() << b.title << ": " << b.text;
        ASSERT_EQ(rc0, 0);
        const int n = f.survey->num_data, m = static_cast<int>(f.Model_Cells()), nmov = f.model->movable_electrodes;
        const std::vector<float> J = Read_File<float>(f.model_path);
        ASSERT_EQ(J.size(), static_cast<size_t>(m + 3 * nmov) * n);
        double top = 0, err = 0;
        for (int r : {14, 15})
            for (int axis = 0; axis < 2; ++axis)
                for (int i = 0; i < n; ++i) {
                    // dG/ds analytically, by a tiny difference of the exact G.
                    const double e = 1e-6;
                    const double a = (G(f, data[i], r, axis, e) - G(f, data[i], r, axis, -e)) / (2 * e) /
                                     G(f, data[i], r, axis, 0.0);
                    const double j = J[static_cast<size_t>(m + axis * nmov + (r - 1)) * n + i];
                    top = std::max(top, std::fabs(a));
                    err = std::max(err, std::fabs(j - a));
                }
        worst[nodes == 2 ? 0 : 1] = err / top;
    }
    // The discretisation error shrinks with the mesh: 0.17 of the largest
    // derivative with 2 nodes per spacing (the nearest electrodes are one
    // spacing apart; the five-tetrahedra cells alone gave 0.36), 0.056 with
    // 4. A shift derivative is a field gradient beside a point source, where
    // trilinear elements converge at first order only: halving the spacing
    // must at least halve the error (it falls to a third), not quarter it.
    EXPECT_LT(worst[0], 0.25);
    EXPECT_LT(worst[1], 0.08);
    EXPECT_LT(worst[1], 0.5 * worst[0]);
}

TEST(ElectrodeJacobian, RunsOfOneSourceGiveTheRowsOfSingleData)
{
    // Two runs of data with one current dipole each, first consecutive (the
    // first datum of a run computes the sums over the coefficient rows, the
    // next four reuse them in one pass, the last alone) and then interleaved,
    // so that every datum computes its own sums: the same rows either way.
    std::vector<Test_Datum> first, second;
    for (const auto& p : std::vector<std::array<int, 4>>{
             {2, 2, 3, 2}, {3, 2, 4, 2}, {4, 2, 5, 2}, {2, 1, 3, 1}, {2, 3, 3, 3}, {3, 3, 4, 3}})
        first.push_back({{0, 2}, {1, 2}, {p[0], p[1]}, {p[2], p[3]}, 4});
    for (const auto& p : std::vector<std::array<int, 4>>{
             {3, 1, 2, 1}, {2, 1, 1, 1}, {1, 1, 0, 1}, {3, 2, 2, 2}, {2, 3, 1, 3}, {1, 3, 0, 3}})
        second.push_back({{5, 1}, {4, 1}, {p[0], p[1]}, {p[2], p[3]}, 4});
    std::vector<Test_Datum> runs(first), mixed;
    runs.insert(runs.end(), second.begin(), second.end());
    std::vector<int> from;  // datum of runs behind each datum of mixed
    for (int k = 0; k < 6; ++k) {
        mixed.push_back(first[k]);
        mixed.push_back(second[k]);
        from.push_back(k);
        from.push_back(6 + k);
    }
    Electrode_Fixture f;
    f.Set_Data(runs, 11);
    std::vector<int32_t> codes(runs.size());
    Classify_Data_Hits(static_cast<int>(runs.size()), f.count.data(), f.c1.data(), f.c2.data(), codes.data());
    EXPECT_EQ(codes[0], 1);
    EXPECT_EQ(codes[1], 4);
    EXPECT_EQ(codes[5], 2);
    ASSERT_EQ(f.Run_Jacobian(), 0);
    const std::vector<float> grouped = Read_File<float>(f.model_path);
    f.Set_Data(mixed, 11);
    ASSERT_EQ(f.Run_Jacobian(), 0);
    const std::vector<float> single = Read_File<float>(f.model_path);
    const int n = f.survey->num_data, m = static_cast<int>(f.Model_Cells()), nmov = f.model->movable_electrodes;
    ASSERT_EQ(grouped.size(), static_cast<size_t>(m + 3 * nmov) * n);
    ASSERT_EQ(single.size(), grouped.size());
    double scale = 0;
    for (int64_t col = m; col < m + 3 * nmov; ++col)
        for (int i = 0; i < n; ++i)
            scale = std::max(scale, std::fabs(static_cast<double>(grouped[col * n + i])));
    ASSERT_GT(scale, 0.1);
    for (int64_t col = m; col < m + 3 * nmov; ++col)
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(single[col * n + i], grouped[col * n + from[i]], 1e-5 * scale) << col << " " << i;
}

// The change of the data when an electrode moves (up by 0.2 with the ground
// around it, or 0.25 along the line) on the relief of the fixture: with 2
// nodes per spacing it is within a tenth of its largest value of the change
// on a mesh of 4 nodes per spacing. (The five-tetrahedra split alone, whose
// central tetrahedron flattens on the thin surface cells, was 12 % off
// upwards and 20 % along the line.)
TEST(ElectrodeJacobian, MovedElectrodeResponseConvergesWithTheMesh)
{
    for (int axis : {2, 0}) {
        std::vector<double> change[2];
        for (int k = 0; k < 2; ++k) {
            Electrode_Fixture f(k == 0 ? 2 : 4, true);
            const std::vector<double> base = f.Moved(14, axis, 0.0), moved = f.Moved(14, axis, axis == 2 ? 0.2 : 0.25);
            ASSERT_EQ(base.size(), static_cast<size_t>(f.survey->num_data));
            ASSERT_EQ(moved.size(), base.size());
            for (size_t i = 0; i < base.size(); ++i)
                change[k].push_back(moved[i] - base[i]);
        }
        double top = 0, err = 0;
        for (size_t i = 0; i < change[0].size(); ++i) {
            top = std::max(top, std::fabs(change[1][i]));
            err = std::max(err, std::fabs(change[0][i] - change[1][i]));
        }
        EXPECT_GT(top, 0.1) << "axis " << axis;
        EXPECT_LT(err, 0.1 * top) << "axis " << axis;
    }
}
