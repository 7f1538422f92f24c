#include "forward/fd_stencil.h"

#include <omp.h>

#include <algorithm>
#include <cmath>

#include "forward/forward_mesh.h"
#include "shell/alloc.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/thread_count.h"

namespace {

// The mesh arrays of one row computation, with 1-based accessors.
struct Stencil_Mesh : FD_Stencil_Mesh {

    double Sigma(int i, int j, int k) const
    {
        return sigma[(i - 1) + static_cast<int64_t>(nx - 1) * (j - 1) +
                     static_cast<int64_t>(nx - 1) * (ny - 1) * (k - 1)];
    }
    // Coupling of the x edge from (i, j, k) to (i + 1, j, k).
    double Cx(int i, int j, int k) const
    {
        double sum = 0.0;
        for (int jj = j - 1; jj <= j; jj++) {
            if (jj < 1 || jj > ny - 1)
                continue;
            for (int kk = k - 1; kk <= k; kk++)
                if (kk >= 1 && kk <= nz - 1)
                    sum += Sigma(i, jj, kk) * static_cast<double>(dy[jj - 1]) * dz[kk - 1];
        }
        return -static_cast<double>(qx[i - 1]) * sum;
    }
    // Coupling of the y edge from (i, j, k) to (i, j + 1, k).
    double Cy(int i, int j, int k) const
    {
        double sum = 0.0;
        for (int ii = i - 1; ii <= i; ii++) {
            if (ii < 1 || ii > nx - 1)
                continue;
            for (int kk = k - 1; kk <= k; kk++)
                if (kk >= 1 && kk <= nz - 1)
                    sum += Sigma(ii, j, kk) * static_cast<double>(dx[ii - 1]) * dz[kk - 1];
        }
        return -static_cast<double>(qy[j - 1]) * sum;
    }
    // Coupling of the z edge from (i, j, k) to (i, j, k + 1).
    double Cz(int i, int j, int k) const
    {
        double sum = 0.0;
        for (int ii = i - 1; ii <= i; ii++) {
            if (ii < 1 || ii > nx - 1)
                continue;
            for (int jj = j - 1; jj <= j; jj++)
                if (jj >= 1 && jj <= ny - 1)
                    sum += Sigma(ii, jj, k) * static_cast<double>(dx[ii - 1]) * dy[jj - 1];
        }
        return -static_cast<double>(qz[k - 1]) * sum;
    }
};

}  // namespace

int FD_Stencil_Coefficients(Sparse_Solver_Data* s, int j, int64_t* counter, const FD_Stencil_Mesh* mesh)
{
    // A copy of its own: the row's reads do not go back through the pointer
    // after every added entry.
    const Stencil_Mesh m{*mesh};
    const int nx = m.nx, ny = m.ny, nz = m.nz;
    const float *x = m.x, *y = m.y, *z = m.z, *dx = m.dx, *dy = m.dy, *dz = m.dz;
    const bool count_only = s->counting != 0;
    auto add = [&](int64_t p, int64_t q, double value) -> int {
        if (count_only) {
            if (counter)
                (*counter)++;
            return 0;
        }
        return Add_Sparse_Entry(s, static_cast<int>(p), static_cast<int>(q), value);
    };

    // The source of the boundary condition lies on the middle node lines.
    const double xc = x[(nx + 1) / 2 - 1];
    const double yc = y[(ny + 1) / 2 - 1];
    const int64_t plane = static_cast<int64_t>(nx) * ny;
    const double yj = y[j - 1];

    for (int i = 1; i <= nx; i++) {
        const double xi = x[i - 1];
        double cz_above = 0.0;   // coupling to the level above, computed at that node
        for (int k = 1; k <= nz; k++) {
            const int64_t p = i + static_cast<int64_t>(nx) * (j - 1) + plane * (k - 1);
            const double zk = z[k - 1];
            double couplings = 0.0;

            if (k > 1) {
                if (add(p, p - plane, cz_above) != 0)
                    return 1;
                couplings += cz_above;
            }
            double cx_low = 0.0, cx_high = 0.0, cy_low = 0.0, cy_high = 0.0, cz_below = 0.0;
            if (i > 1) {
                cx_low = m.Cx(i - 1, j, k);
                if (add(p, p - 1, cx_low) != 0)
                    return 1;
                couplings += cx_low;
            }
            if (j > 1) {
                cy_low = m.Cy(i, j - 1, k);
                if (add(p, p - nx, cy_low) != 0)
                    return 1;
                couplings += cy_low;
            }
            if (i < nx) {
                cx_high = m.Cx(i, j, k);
                couplings += cx_high;
            }
            if (j < ny) {
                cy_high = m.Cy(i, j, k);
                couplings += cy_high;
            }
            if (k < nz) {
                cz_below = m.Cz(i, j, k);
                couplings += cz_below;
            }

            // Boundary faces weighted by cos(theta) / r of the centre source.
            // A coupling is minus a conductance, so -C is the conductance:
            // the term stays linear in the conductivity, as the complex model
            // needs when it assembles the real and imaginary parts apart.
            double boundary = 0.0;
            const double r2 = (xi - xc) * (xi - xc) + (yj - yc) * (yj - yc) + zk * zk;
            if (r2 > 0.0) {
                const double ax = std::fabs(xi - xc), ay = std::fabs(yj - yc);
                if (nx > 1 && i == 1)
                    boundary += ax * (-cx_high) * dx[0] / r2;
                if (nx > 1 && i == nx)
                    boundary += ax * (-cx_low) * dx[nx - 2] / r2;
                if (ny > 1 && j == 1)
                    boundary += ay * (-cy_high) * dy[0] / r2;
                if (ny > 1 && j == ny)
                    boundary += ay * (-cy_low) * dy[ny - 2] / r2;
                if (nz > 1 && k == nz)
                    boundary += zk * (-cz_above) * dz[nz - 2] / r2;
            }
            if (add(p, p, -couplings + boundary) != 0)
                return 1;
            cz_above = cz_below;
        }
    }
    return 0;
}

FD_Stencil_Mesh FD_Stencil_Mesh_Of(const Forward_Mesh* m, const float* sigma)
{
    FD_Stencil_Mesh mesh;
    mesh.nx = m->lx;
    mesh.ny = m->ly;
    mesh.nz = Mesh_Level_Count(m);
    mesh.x = m->xnode;
    mesh.y = m->ynode;
    mesh.z = m->znode;
    mesh.dx = m->dxnode;
    mesh.dy = m->dynode;
    mesh.dz = m->dznode;
    mesh.sigma = sigma;
    return mesh;
}

int fdiff3d_coo_ll_omp(Sparse_Solver_Data* s, const FD_Stencil_Mesh* request)
{
    const int nx = request->nx, ny = request->ny, nz = request->nz;
    float *qx = nullptr, *qy = nullptr, *qz = nullptr;
    if (Alloc_Array(&qx, nx) != 0 || Alloc_Array(&qy, ny) != 0 || Alloc_Array(&qz, nz) != 0) {
        Free_Array(&qx);
        Free_Array(&qy);
        Report_Allocation(s->report, "the finite-difference spacings",
                          sizeof(float) * (static_cast<size_t>(nx) + ny + nz));
        return 1;
    }
    for (int i = 0; i < nx - 1; i++)
        qx[i] = 0.25f / request->dx[i];
    for (int j = 0; j < ny - 1; j++)
        qy[j] = 0.25f / request->dy[j];
    for (int k = 0; k < nz - 1; k++)
        qz[k] = 0.25f / request->dz[k];

    // Small meshes are not worth many threads: at most a third of the rows,
    // and enough nodes per thread to outweigh its start.
    const int threads = Assembly_Threads(ny, static_cast<int64_t>(nx) * nz);
    Show_Status_Progress("Finite-difference modeling - Setting up matrices in parallel", 0.0f);
    FD_Stencil_Mesh mesh = *request;
    mesh.qx = qx;
    mesh.qy = qy;
    mesh.qz = qz;
    int failed_rows = 0;
    int64_t counted = 0;
#pragma omp parallel for schedule(static) num_threads(threads) reduction(+ : failed_rows, counted)
    for (int j = 1; j <= ny; j++) {
        int64_t row_count = 0;
        failed_rows += FD_Stencil_Coefficients(s, j, &row_count, &mesh);
        counted += row_count;
    }
    s->entry_count = s->counting ? counted : s->slot_total;

    Free_Array(&qx);
    Free_Array(&qy);
    Free_Array(&qz);
    if (failed_rows > 0)
        Report_Box(s->report, REPORT_NO_BEEP, "Error in parallel finite-difference routine", "Error Message",
                   BOX_OK | BOX_ICON_EXCLAMATION);
    return failed_rows;
}
