// The discretisation correction of the calculated data: per datum, the ratio
// of the analytic potential of a homogeneous half-space to the potential the
// run's mesh gives for the same ground.
//
// Why: with two mesh intervals per electrode spacing the potential electrodes
// of the closest separation lie two intervals from the source node, where the
// mesh potential of a point source is several per cent too large (finite
// differences about 4 % for a pole-pole pair; finite elements about 9 %, more
// on the flat cells of the first layer, whose central tetrahedron is a thin
// sliver). The error is a property of the mesh around each electrode, so a
// solve of the same mesh for a uniform ground measures it once per mesh.
//
// Where the terms of a datum (C1P1, C1P2, C2P1, C2P2) nearly cancel, as in
// sets off any line close to a null, the mesh's error of each term can
// exceed the datum: the mesh's sum is then far off or of the wrong sign, and
// a ratio of the sums is no factor. Such a datum takes the mesh's error of
// the reference, scaled to the ground the inversion starts from, as an
// addition to its value; left uncorrected it came out negative over the
// uniform ground of the start.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <omp.h>

#include "forward/forward_model.h"
#include "forward/mesh.h"
#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/sorting.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// Correction factors outside this range mean that the datum is not one whose
// error the homogeneous reference measures (it stays uncorrected).
constexpr double CORRECTION_MIN = 0.5;
constexpr double CORRECTION_MAX = 2.0;
// Next to a long electrode the mesh's rod (a column of cells two mesh
// intervals wide) and the thin rod differ by more: a point electrode one
// spacing from the rod sees a factor of 2 to 3.
constexpr double ROD_CORRECTION_MIN = 0.1;
constexpr double ROD_CORRECTION_MAX = 10.0;
// A datum whose analytic potential is below this share of the sum of its
// terms' magnitudes is near a null: the ratio of its sums means nothing, and
// it takes the reference's error as an addition instead.
constexpr double NULL_SHARE = 1e-3;

struct Hash {
    uint64_t h = 1469598103934665603ULL;
    void add(const void* data, size_t bytes)
    {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < bytes; ++i) {
            h ^= p[i];
            h *= 1099511628211ULL;
        }
    }
    template <class T>
    void value(T v) { add(&v, sizeof v); }
};

// The resistivity of the ground in which the reference solve sets the rods
// of long electrodes: the geometric mean of the observed apparent
// resistivities (the ground the inversion starts from), 1 without any. A rod
// of given conductance conducts relative to the ground around it, so the
// reference keeps the contrast the rod has in the run's ground. Resistance
// data (ohminv 1) hold resistances scaled by geofac_scale: their apparent
// resistivities are value / (geofac_scale geofac).
double Rod_Reference_Resistivity(const Survey_Data* survey, int ohminv, int ndata)
{
    double sum = 0.0;
    int count = 0;
    for (int i = 0; survey->app_res && i < ndata; ++i) {
        double v = survey->app_res[i];
        if (ohminv == 1) {
            const double g = survey->geofac ? static_cast<double>(survey->geofac[i]) * survey->geofac_scale : 0.0;
            v = g != 0.0 ? v / g : 0.0;
        }
        if (v > 0.0 && std::isfinite(v)) {
            sum += std::log(v);
            ++count;
        }
    }
    return count > 0 ? std::exp(sum / count) : 1.0;
}

// The reference of floating electrodes: the water over a uniform ground of
// the resistivity of Rod_Reference_Resistivity (the ground the inversion
// starts from), the ground at 1 and the water relative to it. levels: the
// cell layers of the water in the mesh (0: no such reference).
struct Water_Reference {
    int levels = 0;
    double depth = 0.0;   // of the water bottom below the surface
    double rho = 1.0;     // of the water relative to the ground
};

Water_Reference Floating_Water_Reference(const Survey_Data* survey, const Inversion_Model* model,
                                         const Forward_Mesh* m, int ndata)
{
    Water_Reference w;
    float depth = 0.0f;
    if (survey->underwater != 3 || m->water_levels != 0 || !(survey->water_res > 0.0f))
        return w;
    const int level = Water_Bottom_Level(survey, model, m, &depth);
    if (level < 1 || !(depth > 0.0f))
        return w;
    w.levels = level;
    w.depth = m->znode ? m->znode[level] : depth;
    w.rho = survey->water_res / Rod_Reference_Resistivity(survey, static_cast<int>(model->ohminv), ndata);
    return w;
}

// The potential at r on the surface of a unit current on the surface of
// rho1 of thickness h over a ground of 1 (the image series).
double Water_Surface_Potential(double rho1, double h, double r)
{
    const double k = (1.0 - rho1) / (1.0 + rho1);
    double sum = 1.0 / r, kn = 1.0;
    for (int n = 1; n < 20000; ++n) {
        kn *= k;
        if (std::fabs(kn) < 1e-13)
            break;
        sum += 2.0 * kn / std::sqrt(r * r + 4.0 * n * n * h * h);
    }
    return rho1 * sum / (2.0 * PI);
}

// The key of the mesh geometry and of the data that the factors depend on.
uint64_t Correction_Key(const Survey_Data* survey, const Inversion_Model* model,
                        const Forward_Model_Data* fd, int ndata)
{
    const Forward_Mesh* m = &fd->mesh;
    Hash h;
    h.value(fd->fem);
    h.value(m->lx);
    h.value(m->ly);
    h.value(m->lz);
    h.value(m->water_levels);
    h.value(m->distorted_grid);
    h.value(fd->remote_electrodes);
    h.add(m->remote_electrode_nodes, sizeof m->remote_electrode_nodes);
    h.add(m->remote_electrode_xy, sizeof m->remote_electrode_xy);
    h.value(fd->nelec);
    h.add(m->xnode, sizeof(float) * static_cast<size_t>(m->lx));
    h.add(m->ynode, sizeof(float) * static_cast<size_t>(m->ly));
    h.add(m->znode, sizeof(float) * static_cast<size_t>(m->lz));
    const size_t columns = static_cast<size_t>(m->lx) * m->ly;
    h.add(m->node_x, sizeof(float) * columns);
    h.add(m->node_y, sizeof(float) * columns);
    if (m->water_levels > 0)
        h.add(m->node_z, sizeof(float) * columns * static_cast<size_t>(Mesh_Level_Count(m)));
    h.add(m->electrode_node, sizeof(int32_t) * static_cast<size_t>(fd->nelec));
    if (model->elec_nodes)
        h.add(model->elec_nodes, sizeof(Electrode_Node_Entry) * static_cast<size_t>(fd->nelec));
    h.value(ndata);
    h.value(survey->array_type);
    h.value(survey->first_long_elec);
    h.value(survey->first_point_elec);
    const size_t n = static_cast<size_t>(ndata);
    h.add(survey->c1_index, sizeof(int32_t) * n);
    h.add(survey->c2_index, sizeof(int32_t) * n);
    h.add(survey->p1_index, sizeof(int32_t) * n);
    h.add(survey->p2_index, sizeof(int32_t) * n);
    h.add(survey->data_nelec, sizeof(int32_t) * n);
    h.value(survey->num_long);
    for (int l = 0; l < survey->num_long; ++l) {
        const Long_Electrode_Record* r = &survey->long_elec[l];
        h.value(r->top_z);
        h.value(r->bottom_z);
        h.value(r->resistivity);
        h.value(r->area);
    }
    // The ground of the long electrodes' rods and of the near-null data.
    h.value(Rod_Reference_Resistivity(survey, static_cast<int>(model->ohminv), ndata));
    const Water_Reference w = Floating_Water_Reference(survey, model, m, ndata);
    h.value(w.levels);
    h.value(w.depth);
    h.value(w.rho);
    return h.h == 0 ? 1 : h.h;
}

// Position of node number `number` (1-based, in the mesh's numbering) in the
// coordinates the solve used: the finite-difference model sees the node lines
// xnode, ynode, znode; the finite-element model the node coordinates, here
// with flat ground (the depth of the node's level).
void Node_Position(const Forward_Mesh* m, int fem, int32_t number, double* p)
{
    int ix, iy, iz;
    Mesh_Node_Lines(m, number, &ix, &iy, &iz);
    double z;
    if (m->water_levels > 0) {
        // Under water the reference keeps the mesh as it is: depth below the
        // flat top of the mesh (the water surface, or the land top).
        z = m->node_z[Mesh_Node_Index(m, ix, iy, iz)] - m->node_z[Mesh_Node_Index(m, ix, iy, 1)];
    } else {
        const int ground = iz - m->water_levels;
        z = ground >= 1 && ground <= m->lz ? m->znode[ground - 1] : 0.0;
    }
    if (fem == 0) {
        p[0] = m->xnode[ix - 1];
        p[1] = m->ynode[iy - 1];
    } else {
        const int64_t at = Mesh_Node_Index(m, ix, iy, iz);
        p[0] = m->node_x[at];
        p[1] = m->node_y[at];
    }
    p[2] = z;
}

// Where electrode e's current enters the mesh: its node, or the weighted mean
// of the nodes that share its current.
void Electrode_Position(const Inversion_Model* model, const Forward_Model_Data* fd, int e,
                        double* p)
{
    const Forward_Mesh* m = &fd->mesh;
    const Electrode_Node_Entry* entry = model->elec_nodes ? &model->elec_nodes[e - 1] : nullptr;
    if (entry == nullptr || entry->node_count < 2 || m->distorted_grid != 0) {
        Node_Position(m, fd->fem, m->electrode_node[e - 1], p);
        return;
    }
    p[0] = p[1] = p[2] = 0.0;
    for (int q = 0; q < entry->node_count && q < Electrode_Node_Max; ++q) {
        double a[3];
        Node_Position(m, fd->fem, entry->nodes[q], a);
        for (int c = 0; c < 3; ++c)
            p[c] += entry->weights[q] * a[c];
    }
}

// Where the current of far electrode `which` (0: the far current electrode,
// 1: the far potential electrode) enters the mesh: its node, or, when its
// current is shared by two or four nodes around it, the electrode itself.
// False when the mesh carries no such far electrode.
bool Far_Electrode_Position(const Forward_Mesh* m, int fem, int which, double* p)
{
    const int32_t* t = m->remote_electrode_nodes;
    int pos = 0;
    for (int w = 0; w < which; ++w) {
        if (t[pos] < 0 || t[pos] > MESH_REMOTE_NODES_MAX)
            return false;
        pos += 1 + 2 * t[pos];
    }
    const int count = pos < MESH_REMOTE_TABLE_SIZE ? t[pos] : 0;
    if (count < 1 || count > MESH_REMOTE_NODES_MAX)
        return false;
    const int ix = t[pos + 1] + 1, iy = t[pos + 2] + 1;
    if (ix < 1 || ix > m->lx || iy < 1 || iy > m->ly)
        return false;
    Node_Position(m, fem, Mesh_Node_Number(m, ix, iy, m->water_levels + 1), p);
    if (count == 1)
        return true;
    // The electrode's position is kept in the frame of the node lines (0 at
    // the outermost line); the finite-element node coordinates have their
    // origin on the first grid line: the first listed node gives the shift.
    p[0] += m->remote_electrode_xy[2 * which] - m->xnode[ix - 1];
    p[1] += m->remote_electrode_xy[2 * which + 1] - m->ynode[iy - 1];
    return true;
}

}  // namespace

double Half_Space_Potential(double cx, double cy, double cz, double px, double py, double pz)
{
    // Source and its image above the surface: 1 / (4 pi) (1/r + 1/r').
    const double dx = px - cx, dy = py - cy;
    const double r = std::sqrt(dx * dx + dy * dy + (pz - cz) * (pz - cz));
    const double ri = std::sqrt(dx * dx + dy * dy + (pz + cz) * (pz + cz));
    return (1.0 / r + 1.0 / ri) / (4.0 * PI);
}

namespace {

// The integral of asinh(u / d) over u: u asinh(u / d) - sqrt(u^2 + d^2).
double Asinh_Integral(double u, double d)
{
    return u * std::asinh(u / d) - std::sqrt(u * u + d * d);
}

}  // namespace

double Line_Point_Potential(double d, double top, double bottom, double pz)
{
    // (1 / 4 pi L) times the integral over the rod of 1/r + 1/r' (the
    // image above the surface).
    const double L = bottom - top;
    if (!(L > 0.0))
        return Half_Space_Potential(0.0, 0.0, top, d, 0.0, pz);
    if (!(d > 0.0))
        return HUGE_VAL;
    const double direct = std::asinh((bottom - pz) / d) - std::asinh((top - pz) / d);
    const double image = std::asinh((bottom + pz) / d) - std::asinh((top + pz) / d);
    return (direct + image) / (4.0 * PI * L);
}

double Line_Line_Potential(double d, double top1, double bottom1, double top2, double bottom2)
{
    const double L1 = bottom1 - top1, L2 = bottom2 - top2;
    if (!(L1 > 0.0))
        return Line_Point_Potential(d, top2, bottom2, top1);
    if (!(L2 > 0.0))
        return Line_Point_Potential(d, top1, bottom1, top2);
    if (!(d > 0.0))
        return HUGE_VAL;
    auto F = [d](double u) { return Asinh_Integral(u, d); };
    const double direct =
        F(bottom1 - top2) - F(top1 - top2) - F(bottom1 - bottom2) + F(top1 - bottom2);
    const double image =
        F(bottom1 + bottom2) - F(top1 + bottom2) - F(bottom1 + top2) + F(top1 + top2);
    return (direct + image) / (4.0 * PI * L1 * L2);
}

namespace {

// The reference ground in the cells of the mesh (fd->sigma): 1 everywhere,
// but for the rods of long electrodes and the water of floating electrodes.
void Set_Reference_Conductivity(const Survey_Data* survey, const Inversion_Model* model,
                                Forward_Model_Data* fd, int ndata, const Water_Reference& water,
                                int64_t cells)
{
    const Forward_Mesh* m = &fd->mesh;
    for (int64_t c = 0; c < cells; ++c)
        fd->sigma[c] = 1.0f;
    // Long electrodes are part of the source, not of the ground: their rods
    // stay in the reference, conducting relative to the reference ground as
    // they do relative to the run's ground.
    if (survey->num_long > 0 && m->mesh_cell_fixed_value) {
        const double scale = Rod_Reference_Resistivity(survey, static_cast<int>(model->ohminv), ndata);
        const int W = m->water_levels;
        for (int l = 0; l < survey->num_long; ++l) {
            const int e = static_cast<int>(survey->long_elec[l].mesh_values[8]);
            for (int k = 1; k <= e - 1; ++k) {
                int64_t rod[4];
                const int count = Long_Electrode_Level_Cells(survey, m, l, k + W, rod);
                for (int c = 0; c < count; ++c)
                    if (rod[c] >= 0 && rod[c] < cells)
                        fd->sigma[rod[c]] = static_cast<float>(m->mesh_cell_fixed_value[rod[c]] * scale);
            }
        }
    }
    // Floating electrodes: the water stays in the reference, over a
    // uniform ground.
    if (water.levels > 0) {
        const int64_t per_level = static_cast<int64_t>(m->lx - 1) * (m->ly - 1);
        const float water_sigma = static_cast<float>(1.0 / water.rho);
        for (int64_t c = 0; c < per_level * water.levels && c < cells; ++c)
            fd->sigma[c] = water_sigma;
    }
}

// s when the model's system (its conductivities model_sigma on the mesh as
// it stands) is exactly s times the reference's (fd->sigma, as the
// reference solve would take the mesh), else 0.
//
// Why that is exact: both solves assemble the same sum over the cells of a
// cell's conductivity times a matrix of its geometry. The finite-difference
// couplings are conductivity times face area over node spacing; the
// finite-element cell matrices conductivity times the stiffness of the
// cell's tetrahedra; the boundary terms of both methods (the mixed
// condition) are cos(theta) / r weights of the mesh's geometry, with a
// source point taken from the node lines or the node mean, times the
// coupling or the conductivity of the boundary cell. Nothing else enters the
// matrix, and the unit sources and the nodes the electrode potentials are
// read at are the same for both. So with every model cell at sigma_m and
// every reference cell at sigma_r, K(model) = (sigma_m / sigma_r)
// K(reference), and the reference potentials are s = sigma_m / sigma_r
// times the model's. The two solves differ only in rounding: the matrix is
// held in single precision, where K(model) and s K(reference) round apart,
// which moves the potentials of the widest separations by about 1e-5.
// Any cell that differs makes the grounds differ: a tank's exterior at the
// conductivity limit, the water and air of an underwater survey (the
// reference fills them with rock), the rods of long electrodes and the
// water of floating electrodes (the reference keeps them at their own
// contrast); so does the relief of a finite-element mesh on land, which the
// reference flattens.
double Model_Scale_Of_Reference(const Forward_Model_Data* fd, const float* model_sigma, int64_t cells)
{
    if (cells < 1)
        return 0.0;
    const float model0 = model_sigma[0], reference0 = fd->sigma[0];
    if (!(model0 > 0.0f) || !(reference0 > 0.0f) || !std::isfinite(model0) || !std::isfinite(reference0))
        return 0.0;
    for (int64_t c = 1; c < cells; ++c)
        if (model_sigma[c] != model0 || fd->sigma[c] != reference0)
            return 0.0;
    const Forward_Mesh* m = &fd->mesh;
    if (fd->fem == 1 && m->water_levels == 0) {
        const int64_t columns = static_cast<int64_t>(m->lx) * m->ly;
        for (int level = 0; level < m->lz; ++level)
            for (int64_t q = 0; q < columns; ++q)
                if (m->node_z[columns * level + q] != m->znode[level])
                    return 0.0;
    }
    return static_cast<double>(model0) / static_cast<double>(reference0);
}

// The electrode potentials of the reference solve (allocated by it; the
// caller frees them).
struct Reference_Potentials {
    float* matrix = nullptr;
    float* remote = nullptr;
};

// The reference solve: its electrode potentials into *out. With model_set (fd->sigma holds the conductivities of
// the model solved next), fd->sigma is left as it was, and when that model
// is the reference up to a scale (Model_Scale_Of_Reference) nothing is
// solved: fd->correction_scale takes the scale and the factors are left to
// the model's own solve. 0, or 1 after a report.
int Solve_Reference(System_Info_Record* si, const Survey_Data* survey, Inversion_Model* model,
                    Forward_Model_Data* fd, int ndata, bool model_set, const Water_Reference& water,
                    Reference_Potentials* out, Window_Handle window)
{
    Forward_Mesh* m = &fd->mesh;
    Show_Status_Progress("Homogeneous reference model", 0.0f);
    const int levels = Mesh_Level_Count(m);
    const int64_t cells = static_cast<int64_t>(m->lx - 1) * (m->ly - 1) * (levels - 1);
    float* model_sigma = nullptr;
    if (model_set) {
        if (Alloc_Array(&model_sigma, cells + 1) != 0) {
            Report_Allocation(&model->forward_report, "the homogeneous reference model",
                              sizeof(float) * static_cast<size_t>(cells + 1));
            return 1;
        }
        std::memcpy(model_sigma, fd->sigma, sizeof(float) * static_cast<size_t>(cells));
    }
    Set_Reference_Conductivity(survey, model, fd, ndata, water, cells);
    if (model_set) {
        const double scale = Model_Scale_Of_Reference(fd, model_sigma, cells);
        if (scale > 0.0) {
            std::memcpy(fd->sigma, model_sigma, sizeof(float) * static_cast<size_t>(cells));
            Free_Array(&model_sigma);
            fd->correction_scale = scale;
            return 0;
        }
    }
    const int nelec = fd->nelec;
    float* flat_saved = nullptr;
    const int64_t columns = static_cast<int64_t>(m->lx) * m->ly;
    const int64_t nodes = columns * levels;
    int rc = 0;
    if (Alloc_Array(&out->matrix, static_cast<int64_t>(nelec) * nelec + 1) != 0 ||
        Alloc_Array(&out->remote, 2 * static_cast<int64_t>(nelec) + 1) != 0 ||
        (fd->fem == 1 && m->water_levels == 0 && Alloc_Array(&flat_saved, nodes) != 0)) {
        Report_Allocation(&model->forward_report, "the homogeneous reference model",
                          sizeof(float) * (static_cast<size_t>(nelec) * nelec +
                                                   static_cast<size_t>(nodes)));
        rc = 1;
    }
    if (rc == 0) {
        int want_jacobian = 0;
        if (fd->fem == 0) {
            rc = Forward_Model_FDF_MKL_ll(model, fd, si->Buffer_Folder, 0, window);
        } else if (m->water_levels > 0) {
            rc = Forward_Model_FEM_M_ll(model, fd, si->Buffer_Folder, &want_jacobian, window);
        } else {
            // The reference ground is flat: the relief is part of what the
            // data measure, not of the discretisation error.
            std::memcpy(flat_saved, m->node_z, sizeof(float) * static_cast<size_t>(nodes));
            for (int level = 0; level < m->lz; ++level)
                for (int64_t q = 0; q < columns; ++q)
                    m->node_z[columns * level + q] = m->znode[level];
            rc = Forward_Model_FEM_M_ll(model, fd, si->Buffer_Folder, &want_jacobian, window);
            std::memcpy(m->node_z, flat_saved, sizeof(float) * static_cast<size_t>(nodes));
        }
        if (rc != 0) {
            char text[128];
            snprintf(text, sizeof text, "Error %d in forward modeling!", rc);
            Report_Box(&model->forward_report, REPORT_BEEP_BEFORE, text, "Error in resistivity forward modeliing",
                       BOX_OK | BOX_ICON_QUESTION);
        }
    }
    if (rc == 0)
        rc = Read_Electrode_Potentials(fd, out->matrix, out->remote, &model->forward_report);
    Delete_Buffer_File(fd->v_file_path);
    if (model_sigma)
        std::memcpy(fd->sigma, model_sigma, sizeof(float) * static_cast<size_t>(cells));
    Free_Array(&model_sigma);
    Free_Array(&flat_saved);
    return rc;
}

}  // namespace

int Update_Datum_Corrections(System_Info_Record* si, const Survey_Data* survey,
                             Inversion_Model* model, Forward_Model_Data* fd, int ndata,
                             const Correction_Model* own, Window_Handle window)
{
    // The call after the model's solve completes what the call before it
    // left to that solve, and nothing else.
    const bool given = own != nullptr && own->matrix != nullptr && own->remote != nullptr;
    const double scale = given ? fd->correction_scale : 1.0;
    fd->correction_scale = 0.0;
    if (given && !(scale > 0.0))
        return 0;
    if (!given)
        fd->correction_seconds = 0;
    if (ndata > fd->correction_capacity) {
        Free_Array(&fd->datum_correction);
        Free_Array(&fd->null_data);
        Free_Array(&fd->null_addition);
        fd->null_data_count = 0;
        fd->correction_capacity = 0;
        fd->correction_key = 0;
        if (Alloc_Array(&fd->datum_correction, static_cast<int64_t>(ndata) + 1) != 0 ||
            Alloc_Array(&fd->null_data, static_cast<int64_t>(ndata) + 1) != 0 ||
            Alloc_Array(&fd->null_addition, static_cast<int64_t>(ndata) + 1) != 0) {
            Free_Array(&fd->datum_correction);
            Free_Array(&fd->null_data);
            Report_Allocation(&model->forward_report, "the datum corrections", sizeof(float) * 3 * (ndata + 1ULL));
            return 1;
        }
        fd->correction_capacity = ndata;
    }
    Forward_Mesh* m = &fd->mesh;
    // The reference is a uniform ground on the same nodes: a tank's walls
    // are left out of it (they are part of what the data measure); so are
    // the water and the rock of an underwater survey, whose electrodes then
    // lie buried in a half-space under the flat top of the mesh. The water
    // of floating electrodes stays in it (Floating_Water_Reference): the
    // error of the closest data is that of the contrast at the electrodes,
    // which a uniform reference left 2-2.7 % low.
    if (ndata < 1) {
        for (int i = 0; i < ndata; ++i)
            fd->datum_correction[i] = 1.0f;
        fd->correction_active = 0;
        fd->correction_key = 0;
        fd->correction_count = ndata;
        fd->null_data_count = 0;
        return 0;
    }
    const uint64_t key = Correction_Key(survey, model, fd, ndata);
    // The factors held are taken up again: a model of other sources in
    // between (source_mode 1 or 2, or the resistivity model beside a complex
    // one) set them aside (correction_active 0) without dropping them.
    if (key == fd->correction_key && fd->correction_count == ndata) {
        fd->correction_active = fd->correction_made_active;
        return 0;
    }
    // While the inversion moves electrodes the correction of the mesh of the
    // recorded positions stays: made again on the moved mesh it would take
    // the effect of the move back out of the data.
    if (model->electrodes_move > 0 && fd->correction_key != 0 && fd->correction_count == ndata) {
        fd->correction_active = fd->correction_made_active;
        return 0;
    }

    const double clock = omp_get_wtime();
    const Water_Reference water = Floating_Water_Reference(survey, model, m, ndata);
    const int nelec = fd->nelec;
    Reference_Potentials ref;
    int rc = 0;
    if (!given) {
        // The factors mend the unit source's error: the reference is solved
        // with the unit source whatever the record's source mode (the
        // complex model takes them with source_mode 1 or 2 set).
        {
            const Source_Mode_Scope unit_source(fd);
            fd->source_mode = 0;
            rc = Solve_Reference(si, survey, model, fd, ndata, own != nullptr && own->sigma_set == 1, water, &ref,
                                 window);
        }
        if (rc == 0 && fd->correction_scale > 0.0) {
            // Left to the model's own solve: no factors until then.
            fd->correction_key = 0;
            fd->correction_active = 0;
            fd->correction_seconds = omp_get_wtime() - clock;
            return 0;
        }
    }
    if (rc == 0) {
        float* v = fd->datum_correction;
        int64_t listed = 0;
        const double reference_rho = Rod_Reference_Resistivity(survey, static_cast<int>(model->ohminv), ndata);
        Calculate_Datum_Potentials(survey, fd->remote_electrodes, given ? own->matrix : ref.matrix,
                                   given ? own->remote : ref.remote, nelec, ndata, v);
        const int first_long = survey->first_long_elec, first_point = survey->first_point_elec;
        const int A = static_cast<int>(survey->array_type);
        int active = 0;
        for (int i = 0; i < ndata; ++i) {
            const int n = survey->data_nelec[i];
            int e[4] = {survey->c1_index[i], survey->p1_index[i], survey->p2_index[i],
                        survey->c2_index[i]};
            const int used = n <= 2 || (n == 4 && A == 12) ? 2 : n == 3 ? 3 : 4;
            // Data with far electrodes on the mesh take their terms: the far
            // current electrode (slot 4) and, for pole-pole data, the far
            // potential electrode (slot 5) when the mesh carries it.
            const bool far = fd->remote_electrodes == 1 && n <= 3;
            bool known = !(far && m->water_levels > 0);
            // A long electrode is a vertical rod of uniform current density
            // (line[q] its rod, -1 for a point electrode); under water its
            // rod would stand in the water and the rock at once.
            int line[6] = {-1, -1, -1, -1, -1, -1};
            for (int q = 0; q < used; ++q)
                if (e[q] >= first_long && e[q] < first_point) {
                    line[q] = e[q] - first_long;
                    known = known && m->water_levels == 0 && water.levels == 0;
                }
            double factor = 1.0;
            double pos[6][3] = {};
            // Terms of the superposition: (current, potential, sign).
            int terms[4][3] = {{0, 1, 1}, {0, 2, -1}, {3, 1, -1}, {3, 2, 1}};
            int count = used == 2 ? 1 : used == 3 ? 2 : 4;
            if (known) {
                for (int q = 0; q < used; ++q)
                    Electrode_Position(model, fd, e[q] + 1, pos[q]);
                if (far) {
                    known = Far_Electrode_Position(m, fd->fem, 0, pos[4]);
                    const bool far_p = used == 2 && Far_Electrode_Position(m, fd->fem, 1, pos[5]);
                    if (used == 2) {
                        // G(C1,P1) - G(F1,P1) - G(C1,F2) + G(F1,F2)
                        const int t2[4][3] = {{0, 1, 1}, {4, 1, -1}, {0, 5, -1}, {4, 5, 1}};
                        std::memcpy(terms, t2, sizeof terms);
                        count = far_p ? 4 : 2;
                    } else {
                        // G(C1,P1) - G(C1,P2) - G(F1,P1) + G(F1,P2)
                        const int t3[4][3] = {{0, 1, 1}, {0, 2, -1}, {4, 1, -1}, {4, 2, 1}};
                        std::memcpy(terms, t3, sizeof terms);
                        count = 4;
                    }
                }
            }
            if (known) {
                double va = 0.0, size = 0.0;
                bool finite = true;
                for (int t = 0; t < count; ++t) {
                    const double* c = pos[terms[t][0]];
                    const double* p = pos[terms[t][1]];
                    const int lc = line[terms[t][0]], lp = line[terms[t][1]];
                    double g;
                    if (lc < 0 && lp < 0 && water.levels > 0) {
                        // Floating electrodes lie on the water surface.
                        const double r = std::hypot(p[0] - c[0], p[1] - c[1]);
                        g = std::fabs(c[2]) < 1e-6 && std::fabs(p[2]) < 1e-6 && r > 0.0
                                ? Water_Surface_Potential(water.rho, water.depth, r)
                                : HUGE_VAL;
                    } else if (lc < 0 && lp < 0) {
                        g = Half_Space_Potential(c[0], c[1], c[2], p[0], p[1], p[2]);
                    } else {
                        const double d = std::hypot(p[0] - c[0], p[1] - c[1]);
                        const Long_Electrode_Record* rc = lc >= 0 ? &survey->long_elec[lc] : nullptr;
                        const Long_Electrode_Record* rp = lp >= 0 ? &survey->long_elec[lp] : nullptr;
                        if (rc && rp)
                            g = Line_Line_Potential(d, rc->top_z, rc->bottom_z, rp->top_z, rp->bottom_z);
                        else if (rc)
                            g = Line_Point_Potential(d, rc->top_z, rc->bottom_z, p[2]);
                        else
                            g = Line_Point_Potential(d, rp->top_z, rp->bottom_z, c[2]);
                    }
                    finite = finite && std::isfinite(g);
                    va += terms[t][2] * g;
                    size += std::fabs(g);
                }
                const double ratio = va / (scale * static_cast<double>(v[i]));
                bool rod = false;
                for (int q = 0; q < used; ++q)
                    rod = rod || line[q] >= 0;
                const double lo = rod ? ROD_CORRECTION_MIN : CORRECTION_MIN;
                const double hi = rod ? ROD_CORRECTION_MAX : CORRECTION_MAX;
                if (finite && std::fabs(va) >= NULL_SHARE * size && std::isfinite(ratio) &&
                    ratio > lo && ratio < hi) {
                    factor = ratio;
                } else if (finite && !rod && reference_rho > 0.0) {
                    // The terms nearly cancel and the mesh's error of their
                    // sum exceeds the sum: no ratio applies. The datum takes
                    // the mesh's error of the reference instead, in the
                    // ground the inversion starts from, added to its value
                    // (that ground is then exact for it too, and its
                    // Jacobian row stays that of the mesh's sum). Data with
                    // long electrodes keep their value.
                    fd->null_data[listed] = i;
                    fd->null_addition[listed] =
                        static_cast<float>(reference_rho * (va - scale * static_cast<double>(v[i])));
                    ++listed;
                    active = 1;
                }
            }
            v[i] = static_cast<float>(factor);
            active |= v[i] != 1.0f ? 1 : 0;
        }
        fd->correction_active = active;
        fd->correction_made_active = active;
        fd->null_data_count = listed;
        fd->correction_key = key;
        fd->correction_count = ndata;
        fd->correction_from_model = given ? 1 : 0;
    } else {
        fd->correction_key = 0;
        fd->correction_active = 0;
        fd->correction_from_model = 0;
        fd->null_data_count = 0;
    }
    Free_Array(&ref.matrix);
    Free_Array(&ref.remote);
    fd->correction_seconds += omp_get_wtime() - clock;
    return rc;
}
