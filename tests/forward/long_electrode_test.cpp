// Long electrodes (vertical rods) in the whole forward model, finite
// differences and finite elements, unit and singularity-free sources,
// against a rod that gives off its current uniformly along its length: the
// point-source potentials of a half-space and of a two-layer earth (image
// series) averaged over the rod by quadrature (rod_survey.h), and the closed
// forms of the correction against the same quadrature.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "forward/source_field.h"
#include "forward_fixture.h"
#include "rod_survey.h"

namespace {

using namespace rod_survey;

// The correction's closed forms of the rod against the quadrature above.
TEST(LongElectrodeAnalytic, ClosedFormsMatchQuadratureOfPointSources)
{
    for (double d : {0.5, 1.0, 3.0}) {
        for (double pz : {0.0, 0.7, 2.5}) {
            const double q = Mean([&](double z) {
                return (1 / std::hypot(d, z - pz) + 1 / std::hypot(d, z + pz)) / (4 * PI);
            }, 0.3, 2.0);
            EXPECT_NEAR(Line_Point_Potential(d, 0.3, 2.0, pz), q, 1e-9 * q) << d << " " << pz;
        }
        const double q = Mean([&](double z1) {
            return Mean([&](double z2) {
                return (1 / std::hypot(d, z1 - z2) + 1 / std::hypot(d, z1 + z2)) / (4 * PI);
            }, 0.0, 2.5, 32);
        }, 0.0, 1.5, 32);
        EXPECT_NEAR(Line_Line_Potential(d, 0.0, 1.5, 0.0, 2.5), q, 1e-7 * q) << d;
    }
    // A rod of no length is a point.
    EXPECT_DOUBLE_EQ(Line_Point_Potential(2.0, 1.0, 1.0, 0.0), Half_Space_Potential(0, 0, 1, 2, 0, 0));
    // The two-layer series between buried points is reciprocal and on the
    // surface the series of a buried source seen there.
    for (double k : {-9.0 / 11.0, 9.0 / 11.0}) {
        EXPECT_NEAR(Layer_Pair(1.5, 0.0, 0.8, 20.0, 2.5, k), Buried_Source(1.5, 0.8, 20.0, 2.5, k), 1e-12);
        EXPECT_NEAR(Layer_Pair(2.0, 0.4, 1.3, 20.0, 2.5, k), Layer_Pair(2.0, 1.3, 0.4, 20.0, 2.5, k), 1e-12);
    }
}

// Over uniform ground every datum with a rod gives the ground's resistivity.
// Over two layers (the rods in the first) each datum with a rod follows the
// image series of the rod averaged over its length.
TEST(LongElectrodeForward, UniformAndLayeredGroundAgainstTheRodOfUniformCurrent)
{
    struct Case {
        double rho1, rho2;
    };
    const Case cases[] = {{100.0, 100.0}, {20.0, 200.0}, {200.0, 20.0}};
    const double h = 2.5;
    const std::vector<float> depths = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.2f, 4.1f, 5.3f, 6.9f, 9.0f};
    for (int run = 0; run < 4; ++run) {
        const int mode = run / 2, fem = run % 2;
        for (const Case& c : cases) {
            const double k = (c.rho2 - c.rho1) / (c.rho2 + c.rho1);
            const bool uniform = c.rho1 == c.rho2;
            Forward_Fixture f(13, 7, depths, 2, fem);
            Rod_Survey survey;
            survey.Build(&f, c.rho1, h, k);
            f.Set_Layers_From(0, static_cast<float>(c.rho1));
            f.Set_Layers_From(5, static_cast<float>(c.rho2));
            Get_Forward_Model_Data(f.model.get())->source_mode = mode;
            ASSERT_EQ(f.Run(), 0) << (Recorded_Boxes().empty() ? "" : Recorded_Boxes().back().text);
            // Unit sources: the mesh's rod is a conducting column, whose
            // current leaves it mostly at its lower end, the reference a rod
            // of uniform current: over layers they part by up to 6 % at the
            // closest separations (point electrodes at the rods' tops:
            // 1.4 %); the uniform ground is the correction's own. Line
            // sources: the rod of the reference itself.
            const double tolerance = mode == 0 ? 7.0 : 2.0;
            const double uniform_tolerance = mode == 0 ? 0.1 : 0.5;
            const char* kind = mode == 0 ? (fem ? "FE unit " : "FD unit ") : (fem ? "FE line " : "FD line ");
            double worst = 0.0;
            for (size_t i = 0; i < survey.data.size(); ++i) {
                const double e = 100.0 * std::fabs(f.calc[i] - f.app_res[i]) / f.app_res[i];
                if (uniform) {
                    EXPECT_LT(e, uniform_tolerance) << kind << "datum " << i + 1;
                    worst = std::max(worst, e);
                    continue;
                }
                // Near-null data carry no relative accuracy.
                if (Null_Share(survey.data[i]) < 0.1)
                    continue;
                EXPECT_LT(e, tolerance) << kind << c.rho1 << "/" << c.rho2 << " datum "
                                        << i + 1 << ": " << f.calc[i] << " against " << f.app_res[i];
                worst = std::max(worst, e);
            }
            std::printf("%s %5.0f/%-5.0f largest error %.2f %%\n", kind, c.rho1, c.rho2, worst);
            // A line source's rod is read as the mean over its length of
            // the interpolant of its axis nodes: quadratics in depth exactly.
            const Forward_Mesh* m = &Get_Forward_Model_Data(f.model.get())->mesh;
            for (int rod = 0; mode == 1 && uniform && rod < 2; ++rod) {
                const int k = f.survey->ngridx * f.survey->ngridy + rod + 1;
                int32_t axis[ROD_NODE_MAX];
                float share[ROD_NODE_MAX];
                const int count = Rod_Nodes(m, k, axis, share);
                ASSERT_GE(count, 2) << kind << "rod " << rod + 1;
                double moments[3] = {};
                for (int q = 0; q < count; ++q) {
                    const int level = m->fem_mesh ? (axis[q] - 1) % Mesh_Level_Count(m)
                                                  : (axis[q] - 1) / (m->lx * m->ly);
                    const double z = m->znode[level] - m->znode[0];
                    for (int p = 0; p < 3; ++p)
                        moments[p] += share[q] * std::pow(z, p);
                }
                const double L = 1.5;
                EXPECT_NEAR(moments[0], 1.0, 1e-6) << kind;
                EXPECT_NEAR(moments[1], L / 2, 1e-6) << kind;
                EXPECT_NEAR(moments[2], L * L / 3, 1e-6) << kind;
            }
        }
    }
}

// The same survey with the unit sources at 4 mesh intervals per spacing over
// 20 over 200 ohm m. The mesh's rod conducts: the one general set across the line
// that is near its null over 20/200 (its terms cancel to 0.04 %) is negative
// for a conducting rod, whose current leaves it mostly near its ends,
// though positive for a rod of uniform current. The run, told to remove
// negative values, removes exactly the data that are negative for the
// conducting rod (boundary elements, rod_survey.h); every other datum keeps
// the 2-node tolerance against the rod of uniform current.
TEST(LongElectrodeForward, FourNodesPerSpacingUnitSourcesOverTwoLayers)
{
    struct Case {
        double rho1, rho2;
    };
    const Case cases[] = {{20.0, 200.0}};
    const double h = 2.5, L = 1.5, radius = std::sqrt(0.01 / PI);
    const std::vector<float> depths = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.2f, 4.1f, 5.3f, 6.9f, 9.0f};
    for (const Case& c : cases) {
        const double k = (c.rho2 - c.rho1) / (c.rho2 + c.rho1);
        const Conducting_Rod rod = Solve_Conducting_Rod(L, radius, c.rho1, h, k);
        for (int fem = 0; fem <= 1; ++fem) {
            const char* kind = fem ? "FE " : "FD ";
            Forward_Fixture f(13, 7, depths, 4, fem);
            Rod_Survey survey;
            survey.Build(&f, c.rho1, h, k);
            f.Set_Layers_From(0, static_cast<float>(c.rho1));
            f.Set_Layers_From(5, static_cast<float>(c.rho2));
            Get_Forward_Model_Data(f.model.get())->source_mode = 0;
            f.model->remove_negative_calc = 1;
            ASSERT_EQ(f.Run(), 0) << (Recorded_Boxes().empty() ? "" : Recorded_Boxes().back().text);
            int negative = 0;
            double worst = 0.0;
            for (size_t i = 0; i < survey.data.size(); ++i) {
                const bool removed = f.survey->data_kept[i] == 0;
                if (!survey.both_rods[i]) {
                    const double conducting =
                        Conducting_Rod_Transfer(survey.data[i], rod, c.rho1, h, k) / f.geofac[i];
                    negative += conducting < 0 ? 1 : 0;
                    EXPECT_EQ(removed, conducting < 0) << kind << c.rho1 << "/" << c.rho2 << " datum " << i + 1
                                                       << ": conducting rod " << conducting;
                } else {
                    EXPECT_FALSE(removed) << kind << c.rho1 << "/" << c.rho2 << " datum " << i + 1;
                }
                if (removed || Null_Share(survey.data[i]) < 0.1)
                    continue;
                const double e = 100.0 * std::fabs(f.calc[i] - f.app_res[i]) / f.app_res[i];
                EXPECT_LT(e, 7.0) << kind << c.rho1 << "/" << c.rho2 << " datum " << i + 1 << ": " << f.calc[i]
                                  << " against " << f.app_res[i];
                worst = std::max(worst, e);
            }
            EXPECT_EQ(negative, c.rho1 < c.rho2 ? 1 : 0) << kind << c.rho1 << "/" << c.rho2;
            std::printf("%s4 nodes %5.0f/%-5.0f largest error %.2f %%, %d removed as negative\n", kind, c.rho1,
                        c.rho2, worst, negative);
        }
    }
}

// Resistance data (ohms, scaled by geofac_scale) over a uniform ground: the
// unit sources' reference sets the rods in the ground of the data's apparent
// resistivities (value / (geofac_scale geofac)), not of the stored values,
// so the calculated resistances are those of the rod of uniform current as
// for apparent-resistivity data.
TEST(LongElectrodeForward, ResistanceDataSetTheRodsInTheGroundOfTheirApparentResistivities)
{
    const std::vector<float> depths = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.2f, 4.1f, 5.3f, 6.9f, 9.0f};
    const float scale = 2.0f;
    for (int fem = 0; fem <= 1; ++fem) {
        Forward_Fixture f(13, 7, depths, 2, fem);
        Rod_Survey survey;
        survey.Build(&f, 100.0, 2.5, 0.0);
        f.Set_Layers_From(0, 100.0f);
        Get_Forward_Model_Data(f.model.get())->source_mode = 0;
        f.model->ohminv = 1;
        f.survey->geofac_scale = scale;
        const std::vector<float> rho = f.app_res;
        for (size_t i = 0; i < rho.size(); ++i)
            f.app_res[i] = rho[i] * f.geofac[i] * scale;
        ASSERT_EQ(f.Run(), 0) << (Recorded_Boxes().empty() ? "" : Recorded_Boxes().back().text);
        for (size_t i = 0; i < survey.data.size(); ++i) {
            const double calc = f.calc[i] / (f.geofac[i] * scale);
            EXPECT_LT(100.0 * std::fabs(calc - rho[i]) / rho[i], 0.1)
                << (fem ? "FE " : "FD ") << "datum " << i + 1 << ": " << calc << " against " << rho[i];
        }
    }
}

// A rod whose axis needs more node levels than the line sources take
// (ROD_NODE_MAX) would keep its column of fixed cells, which shorts the
// potentials the reference of the singularity-free sources assumes: the
// forward model refuses it with a message instead of a wrong result.
TEST(LongElectrodeForward, RodsBeyondTheLineSourcesAreRefused)
{
    std::vector<float> depths;
    for (int k = 0; k <= 28; ++k)
        depths.push_back(0.25f * static_cast<float>(k));
    Forward_Fixture f(13, 7, depths, 2, 0);
    const int rod = f.Add_Long_Electrode(4, 3, 6.0, 1e-3f, 0.01);
    f.Set_Data({Test_Datum{{0, 0}, {1, 0}, {2, 0}, {3, 0}, 3}}, 11);
    f.c1[0] = rod;
    f.p1[0] = 3 * 13 + 6;
    f.p2[0] = 3 * 13 + 7;
    f.c2[0] = 0;
    f.geofac[0] = 1.0f;
    Get_Forward_Model_Data(f.model.get())->source_mode = 1;
    EXPECT_NE(f.Run(), 0);
    ASSERT_FALSE(Recorded_Boxes().empty());
    EXPECT_NE(Recorded_Boxes().back().text.find("needs more than 22 mesh nodes along its axis"), std::string::npos)
        << Recorded_Boxes().back().text;
}

}  // namespace
