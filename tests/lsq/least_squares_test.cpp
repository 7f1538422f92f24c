// The regularised Gauss-Newton step by every path against an independent
// dense solve of the same system, and its failure paths.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lsq/least_squares.h"
#include "lsq/normal_equations.h"
#include "lsq/roughness_filter.h"
#include "lsq/time_lapse_filter.h"
#include "lsq_fixture.h"
#include "run_report_capture.h"

namespace {

// Builds a small random problem in Step, whose constructor fills the records, vectors and
// roughness filter that the tests below read. A test then sets the solver switches on the model,
// prepares the normal matrix (from the Jacobian through a Hessian file, or by hand for the failure
// case), calls Step::Run and compares the update with a dense solution or with the value it was
// filled with beforehand. The iterative path takes no matrix: there the program's solver pointer
// is swapped for a dense solver that finds the Jacobian through Current_Step, so both must be set
// before Run.
TEST(LimitsWeight, HandValues)
{
    struct { float d; double w; } cases[] = {{1, 0.19}, {10, 100.15}, {0.1f, 100.15}, {100, 200.13}, {0.01f, 200.13}};
    for (auto c : cases)
        EXPECT_NEAR(Limits_Damping_Weight(10, 0.1f, 1, c.d), c.w, 0.01) << c.d;
}

// One step's data: a model of S series, its filter, J, rhs and options.
struct Step {
    Lsq_Records rec;
    // Unknowns per series, unknowns over all series, and data over all series: 12, 12 and 20 for
    // one series, 12, 24 and 40 for two.
    int64_t params = 0, n = 0, rows = 0;
    std::vector<float> jac;                 // rows x n, column by column (block diagonal over series)
    std::vector<double> rhs;
    // model holds plain values but reference holds natural logarithms, so only model goes through
    // log before the two are subtracted.
    std::vector<float> model, reference, limits, fixed;
    float damp = 0.3f;

    // Order matters: the switches go into the records before the filter arrays are allocated, and
    // the model values exist before flatfilch gets their logarithms. Checks use EXPECT because the
    // ASSERT macros return from the function and cannot be used in a constructor.
    Step(int S, int marquardt_limits_fixed)
    {
        Inversion_Model* m = rec.model.get();
        rec.Grid(3, 2, 2);
        params = 12;
        n = params * S;
        rec.survey->ntime = S;
        m->timelapse_constraint = S > 1 ? 1 : 0;
        m->use_reference_model = 1;
        m->sm = 1;
        if (marquardt_limits_fixed) {
            m->marquardt_occam = 1;
            m->marquardt_weight = 0.2f;
            rec.survey->num_fixed = 1;
        }
        EXPECT_EQ(Allocate_Filter_Arrays(m, S, 1, 4, 3, &Test_Report), 0);
        model.resize(n);
        reference.resize(n);
        limits.resize(n);
        fixed.resize(n);
        const auto r1 = Pseudo_Random(n, 31), r2 = Pseudo_Random(n, 32);
        for (int64_t i = 0; i < n; ++i) {
            model[i] = static_cast<float>(100 * std::exp(r1[i]));
            reference[i] = static_cast<float>(std::log(100.0) + 0.2 * r2[i]);
            limits[i] = 100.0f;
            // With damp = 0.3 a weight of 3 adds (3 - 1) * 0.3 = 0.6 to the diagonal in
            // Dense_Solution, and a weight of 1 adds nothing.
            fixed[i] = i % 5 == 0 ? 3.0f : 1.0f;
        }
        std::vector<float> log_model(n);
        for (int64_t i = 0; i < n; ++i)
            log_model[i] = std::log(model[i]);
        Flatfilch_Args a;
        a.model_vector = log_model.data();
        a.values = m->filter_values;
        a.damping = damp;
        a.time_damping = 0.5f;
        EXPECT_EQ(flatfilch(rec.survey.get(), m, &a), 0);
        rows = 20 * S;
        jac.assign(rows * n, 0.0f);
        const auto v = Pseudo_Random(rows * n, 33);
        // A datum touches only the parameters of its own series. With two series, column 12 is the
        // first of series 1 and is filled in rows 20 to 39 only; the rest stays zero.
        for (int64_t j = 0; j < n; ++j)
            for (int64_t i = 0; i < rows; ++i)
                if (i / 20 == j / params)
                    jac[j * rows + i] = v[j * rows + i];
        const auto r = Pseudo_Random(n, 34);
        rhs.assign(r.begin(), r.end());
    }

    // The regularised system built densely from its definition.
    std::vector<double> Dense_Solution(bool limits_on) const
    {
        // Reads the filter and rhs as they stand at the call. The tests call this after Run, so
        // agreement also requires that Run leaves filter_values undamped and rhs unchanged.
        const Inversion_Model* m = rec.model.get();
        std::vector<double> a(n * n, 0.0);
        for (int64_t r = 0; r < n; ++r)
            for (int64_t c = 0; c < n; ++c)
                for (int64_t i = 0; i < rows; ++i)
                    a[r * n + c] += static_cast<double>(jac[r * rows + i]) * jac[c * rows + i];
        const auto R = Dense_From_Rows(n, m->filter_row_starts, m->filter_columns, m->filter_values);
        std::vector<double> b = rhs;
        // The roughness of the log model relative to the reference moves to the right-hand side,
        // since the unknown is an update of the model and not the model itself.
        for (int64_t i = 0; i < n; ++i) {
            double s = 0;
            for (int64_t j = 0; j < n; ++j)
                s += R[i * n + j] * (std::log(static_cast<double>(model[j])) - reference[j]);
            b[i] -= damp * s;
        }
        for (int64_t k = 0; k < n * n; ++k)
            a[k] += damp * R[k];
        for (int64_t i = 0; i < n; ++i) {
            // Extra diagonal damping. With the Marquardt option cell 0 gets 0.2 * 0.3 + 2 * 0.3 =
            // 0.66 and cell 1 gets 0.06, before the limits weight is added.
            double t = 0;
            if (m->marquardt_occam)
                t += 0.2 * damp + (fixed[i] - 1.0) * damp;
            if (limits_on)
                t += Limits_Damping_Weight(m->upper_limit_factor, m->lower_limit_factor, limits[i], model[i]) * damp;
            a[i * n + i] += t;
        }
        return Dense_Solve(a, b);
    }

    // Wraps the step's own arrays in a request and returns the status of Least_squares, 0 on
    // success. matrix is the J'J buffer for the direct paths and null for the iterative one;
    // update must already hold n values. rows_file is a named local so that its characters outlive
    // the call.
    int Run(double* matrix, std::vector<float>* update, int limit_flag)
    {
        const std::string rows_file = rec.Path("grrowt");
        Least_Squares_Request request;
        request.damping.limit_flag = limit_flag;
        request.damping.limit_references = limits.data();
        request.damping.fixed_region_weights = fixed.data();
        request.damping.model_vector = model.data();
        request.damping.damp = damp;
        request.reference_model = reference.data();
        request.jacobian_file = rows_file.c_str();
        request.jacobian_rows = rows;
        request.rhs = rhs.data();
        request.update = update->data();
        request.matrix = matrix;
        return Least_squares(rec.survey.get(), rec.model.get(), &request, &Test_Report);
    }
};

// The options flag switches the Marquardt terms, the fixed weights and the limits weight together,
// both in Run and in the dense reference. The update starts at 9 so that an entry left unwritten
// shows up as a mismatch.
TEST(LeastSquares, DirectDoubleAndSingleEqualDenseSolve)
{
    for (int single = 0; single <= 1; ++single) {
        for (int options = 0; options <= 1; ++options) {
            Step st(1, options);
            Inversion_Model* m = st.rec.model.get();
            m->icg = 0;
            m->lsq_single_precision = single;
            const std::string path = st.rec.Path("hessarra.bin");
            ASSERT_EQ(normhbuf(nullptr, 0, st.n, st.jac.data(), st.rows, path.c_str(), &Test_Report), 0);
            // The file holds the packed triangle, 12 * 13 / 2 = 78 values, while the buffer has
            // room for the full 144.
            std::vector<double> matrix(st.n * st.n);
            ASSERT_EQ(Read_Hessian_File(path.c_str(), matrix.data(), st.n, 0, 0, &Test_Report), 0);
            std::vector<float> update(st.n, 9.0f);
            ASSERT_EQ(st.Run(matrix.data(), &update, options), 0);
            const auto want = st.Dense_Solution(options);
            for (int64_t i = 0; i < st.n; ++i)
                EXPECT_NEAR(update[i], want[i], (single ? 2e-4 : 1e-5) * (1 + std::fabs(want[i])))
                    << single << options << " " << i;
        }
    }
}

// Two series coupled by the time-lapse filter, with J'J stored as a band. The Hessian must be
// calculated before the width is read, because that call sets time_block_band_width.
TEST(LeastSquares, BandTimeLapseEqualsDenseSolve)
{
    Step st(2, 1);
    Inversion_Model* m = st.rec.model.get();
    m->icg = 0;
    m->time_block_storage = 1;
    m->time_block_hessian = 1;
    int32_t counts[3] = {20, 20, 0};
    st.rec.survey->series_data_count = counts;
    st.rec.survey->num_data = 20;
    st.rec.survey->num_data_total = 40;
    // The time-lapse Jacobian file: per series, per parameter, its 20 data.
    const std::string jpath = st.rec.Path("gradtime.bin"), hpath = st.rec.Path("hess.bin");
    FILE* f = fopen(jpath.c_str(), "wb");
    // Picks the non-zero part of each column: for series 1, parameter 0 the offset is 12 * 40 + 20
    // = 500, which skips the 20 zero rows belonging to series 0.
    for (int s = 0; s < 2; ++s)
        for (int64_t j = 0; j < st.params; ++j)
            fwrite(st.jac.data() + (s * st.params + j) * st.rows + 20 * s, 4, 20, f);
    fclose(f);
    ASSERT_EQ(
        Calculate_Hessian_Time_Blocks(st.rec.survey.get(), m, nullptr, 0, jpath.c_str(), hpath.c_str(), &Test_Report),
        0);
    const int64_t w = m->time_block_band_width;
    // Thirteen entries a column reach 12 places below the diagonal, exactly the distance between
    // the same cell in two neighbouring series, so the time coupling fits in the band.
    ASSERT_EQ(w, st.params + 1);
    std::vector<double> matrix(st.n * w);
    ASSERT_EQ(Read_Hessian_File(hpath.c_str(), matrix.data(), st.n, 1, w, &Test_Report), 0);
    std::vector<float> update(st.n);
    ASSERT_EQ(st.Run(matrix.data(), &update, 1), 0);
    const auto want = st.Dense_Solution(true);
    for (int64_t i = 0; i < st.n; ++i)
        EXPECT_NEAR(update[i], want[i], 1e-5 * (1 + std::fabs(want[i]))) << i;
    // counts is a local array lent to the record, so the pointer is cleared before the array goes
    // out of scope.
    st.rec.survey->series_data_count = nullptr;
}

// A conjugate-gradient stand-in: solves (J'J + A) x = b densely, with J from
// the test and A from the regularisation values it is handed.
const Step* Current_Step = nullptr;
int Dense_Iterative_Solver(const Iterative_Solve_Args* a)
{
    const Step& st = *Current_Step;
    const int64_t n = a->n;
    std::vector<double> m(n * n, 0.0);
    for (int64_t r = 0; r < n; ++r)
        for (int64_t c = 0; c < n; ++c)
            for (int64_t i = 0; i < st.rows; ++i)
                m[r * n + c] += static_cast<double>(st.jac[r * st.rows + i]) * st.jac[c * st.rows + i];
    // The values are added without a factor, so they must arrive with the damping and the diagonal
    // terms already in them. They use the filter's layout: 1-based rows holding one triangle.
    const auto A = Dense_From_Rows(n, a->row_starts, a->columns, a->regularisation);
    for (int64_t k = 0; k < n * n; ++k)
        m[k] += A[k];
    const auto x = Dense_Solve(m, std::vector<double>(a->rhs, a->rhs + n));
    for (int64_t i = 0; i < n; ++i)
        a->x[i] = x[i];
    return 0;
}

// Puts the program's iterative solver back when a test has replaced it.
struct Iterative_Solver_Restore {
    // Saved on construction, so the object has to be created before the pointer is replaced. The
    // destructor also runs when an ASSERT leaves the test early.
    decltype(Least_Squares_Iterative_Solver) saved = Least_Squares_Iterative_Solver;
    ~Iterative_Solver_Restore() { Least_Squares_Iterative_Solver = saved; }
};

// Because the solver adds only J'J to what it is handed, a match with Dense_Solution shows that
// the regularisation values and the right-hand side passed to it are complete.
TEST(LeastSquares, IterativePathHandsTheSameRegularisedSystem)
{
    Iterative_Solver_Restore restore;
    Step st(1, 1);
    Inversion_Model* m = st.rec.model.get();
    m->icg = 2;
    Current_Step = &st;
    Least_Squares_Iterative_Solver = Dense_Iterative_Solver;
    std::vector<float> update(st.n);
    ASSERT_EQ(st.Run(nullptr, &update, 1), 0);
    const auto want = st.Dense_Solution(true);
    for (int64_t i = 0; i < st.n; ++i)
        EXPECT_NEAR(update[i], want[i], 2e-5 * (1 + std::fabs(want[i]))) << i;
    // Without a solver the step fails with a message and no update.
    Least_Squares_Iterative_Solver = nullptr;
    std::fill(update.begin(), update.end(), 7.0f);
    EXPECT_EQ(st.Run(nullptr, &update, 1), LS_NO_ITERATIVE_SOLVER);
    EXPECT_EQ(update[0], 7.0f);
}

// Each direct path must return the error code, show exactly one box and leave the update at its
// old value of 5.
TEST(LeastSquares, NotPositiveDefiniteFailsCleanly)
{
    for (int path = 0; path < 3; ++path) {  // double, single, band
        Step st(path == 2 ? 2 : 1, 0);
        Inversion_Model* m = st.rec.model.get();
        m->icg = 0;
        m->lsq_single_precision = path == 1;
        m->use_reference_model = 0;
        m->time_block_storage = path == 2;
        m->time_block_hessian = 1;
        // Set by hand because the matrix is made up here and Calculate_Hessian_Time_Blocks, which
        // otherwise sets the width, is not called.
        m->time_block_band_width = path == 2 ? static_cast<int32_t>(st.params + 1) : 0;
        // J'WJ with a negative diagonal entry: no damping can hide it.
        std::vector<double> matrix(path == 2 ? st.n * (st.params + 1) : st.n * st.n, 0.0);
        // Element 0 is the first diagonal entry in the packed and in the band layout alike, so one
        // assignment serves all three paths.
        matrix[0] = -1e6;
        std::vector<float> update(st.n, 5.0f);
        Start_Report_Recording();
        EXPECT_EQ(st.Run(matrix.data(), &update, 0), LS_NOT_POSITIVE_DEFINITE) << path;
        EXPECT_EQ(update, std::vector<float>(st.n, 5.0f));
        const auto boxes = Shown_Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "Least-squares solution error message");
    }
}

// Sensitivity damping without a reference model damps the update only: the
// weights' (w - 1) on the filter diagonal stays out of the model's roughness
// term, so a homogeneous model with nothing left to fit keeps its value, and
// any model solves (J'J + damp R) x = rhs - damp (R - diag(w - 1)) ln m.
TEST(LeastSquares, SensitivityWeightsDampTheUpdateOnly)
{
    for (int homogeneous = 0; homogeneous <= 1; ++homogeneous) {
        Step st(1, 0);
        Inversion_Model* m = st.rec.model.get();
        m->use_reference_model = 0;
        m->use_sensitivity_damping = 1;
        std::vector<float> weights(st.n + 1, 1.0f);
        // The weights cycle through 1, 1.5, 2 and 2.5, so w - 1 is 0, 0.5, 1 and 1.5.
        for (int64_t i = 0; i < st.n; ++i)
            weights[i] = 1.0f + 0.5f * static_cast<float>(i % 4);
        m->sensitivity_weight = weights.data();
        if (homogeneous) {
            std::fill(st.model.begin(), st.model.end(), 100.0f);
            std::fill(st.rhs.begin(), st.rhs.end(), 0.0);
        }
        std::vector<float> log_model(st.n);
        for (int64_t i = 0; i < st.n; ++i)
            log_model[i] = std::log(st.model[i]);
        // The constructor built the filter without sensitivity weights and from the random model.
        // It is rebuilt here, after the weights and any homogeneous model are in place.
        Flatfilch_Args a;
        a.model_vector = log_model.data();
        a.values = m->filter_values;
        a.damping = st.damp;
        ASSERT_EQ(flatfilch(st.rec.survey.get(), m, &a), 0);
        m->icg = 0;
        const std::string path = st.rec.Path("hessarra.bin");
        ASSERT_EQ(normhbuf(nullptr, 0, st.n, st.jac.data(), st.rows, path.c_str(), &Test_Report), 0);
        std::vector<double> matrix(st.n * st.n);
        ASSERT_EQ(Read_Hessian_File(path.c_str(), matrix.data(), st.n, 0, 0, &Test_Report), 0);
        std::vector<float> update(st.n, 9.0f);
        ASSERT_EQ(st.Run(matrix.data(), &update, 0), 0);

        const int64_t n = st.n;
        const auto R = Dense_From_Rows(n, m->filter_row_starts, m->filter_columns, m->filter_values);
        std::vector<double> A(n * n, 0.0), b = st.rhs;
        for (int64_t r = 0; r < n; ++r)
            for (int64_t c = 0; c < n; ++c) {
                for (int64_t i = 0; i < st.rows; ++i)
                    A[r * n + c] += static_cast<double>(st.jac[r * st.rows + i]) * st.jac[c * st.rows + i];
                A[r * n + c] += st.damp * R[r * n + c];
                // The matrix keeps the full filter diagonal while the right-hand side loses w - 1,
                // for example 1.5 in row 3. For the homogeneous model b is then -damp * ln(100)
                // times the row sum of the roughness, which has to vanish for a zero update.
                const double roughness = R[r * n + c] - (r == c ? weights[r] - 1.0 : 0.0);
                b[r] -= st.damp * roughness * log_model[c];
            }
        const auto want = Dense_Solve(A, b);
        for (int64_t i = 0; i < n; ++i) {
            EXPECT_NEAR(update[i], want[i], 1e-5 * (1 + std::fabs(want[i]))) << homogeneous << " " << i;
            if (homogeneous)
                EXPECT_NEAR(update[i], 0.0f, 1e-5f) << i;
        }
        // weights lives for one pass of the loop only, so the record must not keep pointing to it.
        m->sensitivity_weight = nullptr;
    }
}

// With icg = 2 and no solver a step that went on to solve would return LS_NO_ITERATIVE_SOLVER, so
// status 0 shows that the zero case is settled earlier. The update must still be written: it goes
// from 5 to exactly 0.
TEST(LeastSquares, ZeroRightHandSideGivesZeroUpdateAtOnce)
{
    Iterative_Solver_Restore restore;
    Step st(1, 0);
    Inversion_Model* m = st.rec.model.get();
    m->icg = 2;  // no solver is asked for
    Least_Squares_Iterative_Solver = nullptr;
    // With sm = 1 the roughness of the random model would enter the right-hand side, which would
    // then no longer be zero.
    m->sm = 0;
    std::fill(st.rhs.begin(), st.rhs.end(), 0.0);
    std::vector<float> update(st.n, 5.0f);
    EXPECT_EQ(st.Run(nullptr, &update, 0), 0);
    EXPECT_EQ(update, std::vector<float>(st.n, 0.0f));
}

}  // namespace
