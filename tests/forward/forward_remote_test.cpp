// Far (remote) electrodes solved on the mesh: a homogeneous half-space with
// the far current electrode (and the far potential electrode) at a finite
// distance, against the analytic potential of point sources on the surface,
// V = rho I / (2 pi) (1/r(C1,P1) - 1/r(C1,P2) - 1/r(C2,P1) + 1/r(C2,P2)),
// with the terms of absent electrodes left out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "forward_fixture.h"
#include "shell/status.h"

namespace {

constexpr double RHO = 100.0;  // ohm m, the fixture's model

struct Point {
    double x, y;
};

double Distance(Point a, Point b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

Point Grid_Point(const int* ij)
{
    return {static_cast<double>(ij[0]), static_cast<double>(ij[1])};
}

// The far electrodes of the data set, and the mesh edges widened for them.
void Set_Far_Electrodes(Forward_Fixture* f, Point c2, const Point* p2)
{
    Survey_Data* s = f->survey.get();
    Inversion_Model* m = f->model.get();
    s->num_remote = 1;
    s->exact_geofac = 1;
    s->c2_remote_x = c2.x;
    s->c2_remote_y = c2.y;
    s->p2_remote = p2 ? 1 : 0;
    s->p2_remote_x = p2 ? p2->x : 999999.0;
    s->p2_remote_y = p2 ? p2->y : 999999.0;
    s->array_subtype = p2 ? 4 : 0;
    Set_Mesh_Edge_Counts(s, m);
    m->lz = Calculate_Vertical_Mesh_Nodes(m, 1, 0.0f, 0, static_cast<float>(s->grid_extent));
    f->Set_Node_Arrays(static_cast<size_t>(s->ngridx) * s->ngridy + 16);
}

// Percent error allowed for the data of the default mesh (2 mesh intervals
// per spacing) after the discretisation correction, which takes the terms of
// the far electrodes as well.
double Tolerance(double, int)
{
    return 2.0;
}

// Pole-dipole data with a far current electrode three spacings behind the
// line: the exact geometric factor (with the far electrode) gives back the
// true resistivity, which the ideal pole-dipole factor alone would miss.
TEST(ForwardRemote, PoleDipoleWithFarCurrentElectrodeGivesTheTrueResistivity)
{
    const Point c2 = {-3.0, 2.0};
    for (int fem = 0; fem <= 1; ++fem) {
        Forward_Fixture f(9, 5, Layer_Depths(0.5f, 1.15f, 6), 2, fem);
        std::vector<Test_Datum> data;
        for (int n = 1; n <= 4; ++n)
            data.push_back({{2, 2}, {0, 0}, {2 + n, 2}, {3 + n, 2}, 3});
        f.Set_Data(data, 6);
        Set_Far_Electrodes(&f, c2, nullptr);
        ASSERT_EQ(f.model->remote_electrodes_on_mesh, 1);
        ASSERT_EQ(f.Run(), 0) << (fem ? "FE" : "FD");
        EXPECT_EQ(f.model->forward_data->remote_electrodes, 1);
        for (size_t i = 0; i < data.size(); ++i) {
            const Point C1 = Grid_Point(data[i].c1), P1 = Grid_Point(data[i].p1),
                        P2 = Grid_Point(data[i].p2);
            const double ideal = 1 / Distance(C1, P1) - 1 / Distance(C1, P2);
            const double exact = ideal - 1 / Distance(c2, P1) + 1 / Distance(c2, P2);
            // calc = V / (ideal / 2 pi); the exact apparent resistivity is
            // V / (exact / 2 pi).
            const double rho = f.calc[i] * ideal / exact;
            const double err = 100.0 * (rho - RHO) / RHO;
            EXPECT_LT(std::fabs(err), Tolerance(Distance(C1, P1), fem))
                << (fem ? "FE" : "FD") << " datum " << i + 1 << ": " << rho;
            if (i == data.size() - 1)  // the far electrode matters here
                ASSERT_GT(100.0 * std::fabs(exact / ideal - 1.0), 3 * Tolerance(Distance(C1, P1), fem));
        }
        EXPECT_EQ(Next_Step_Flag, 0);
    }
}

// Pole-pole data with both far electrodes on the mesh: the potential of every
// datum against the four-term sum of point sources, through R1, R2 and R12 of
// the remote block.
TEST(ForwardRemote, PolePoleWithBothFarElectrodesMatchesThePointSourcePotential)
{
    const Point c2 = {-3.0, 1.0}, p2 = {11.0, 3.0};
    for (int fem = 0; fem <= 1; ++fem) {
        Forward_Fixture f(9, 5, Layer_Depths(0.5f, 1.15f, 6), 2, fem);
        std::vector<Test_Datum> data;
        for (int a = 1; a <= 4; ++a)
            data.push_back({{2, 2}, {0, 0}, {2 + a, 2}, {0, 0}, 2});
        f.Set_Data(data, 4);
        Set_Far_Electrodes(&f, c2, &p2);
        ASSERT_EQ(f.model->remote_electrodes_on_mesh, 1);
        ASSERT_EQ(f.Run(), 0) << (fem ? "FE" : "FD");
        for (size_t i = 0; i < data.size(); ++i) {
            const Point C1 = Grid_Point(data[i].c1), P1 = Grid_Point(data[i].p1);
            const double S = 1 / Distance(C1, P1) - 1 / Distance(C1, p2) - 1 / Distance(c2, P1) +
                             1 / Distance(c2, p2);
            const double expected = RHO * S / (2 * M_PI);
            const double V = static_cast<double>(f.calc[i]) * f.geofac[i];
            EXPECT_LT(100.0 * std::fabs(V - expected) / expected, Tolerance(Distance(C1, P1), fem))
                << (fem ? "FE" : "FD") << " datum " << i + 1 << ": " << V << " " << expected;
        }
        EXPECT_EQ(Next_Step_Flag, 0);
    }
}

}  // namespace
