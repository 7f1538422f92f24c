// The IP Jacobian of the sequential IP inversion: hand-computed elements of
// the transforms and data kinds, one matrix from the three storage cases
// (row file, streamed matrix, matrix in memory), and the failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "jacobian/ip_jacobian.h"
#include "platform/reporter.h"
#include "run_report_capture.h"
#include "shell/inversion_model.h"
#include "shell/system_info.h"

namespace {

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers check
// the size or emptiness before they rely on the contents.
std::vector<float> Read_All(const std::string& path)
{
    std::vector<float> v;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return v;
    float x;
    while (fread(&x, 4, 1, f) == 1)
        v.push_back(x);
    fclose(f);
    return v;
}

// The fatal assertions need a void function, and a failure here returns only from this helper; the
// calling test carries on.
void Write_All(const std::string& path, const std::vector<float>& v)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(v.data(), 4, v.size(), f), v.size());
    fclose(f);
}

// Owns the inputs and a private temporary folder for one run. The request q holds raw pointers
// into these vectors and into names, so a test may change elements in place, but must set the
// pointer in q again if a vector's buffer can move.
struct IP_Fixture {
    std::string folder;
    std::string names[4];
    int used = 0;
    Inversion_Model* model = new Inversion_Model;
    System_Info_Record si;
    int64_t R, N;
    std::vector<float> J, x, dc, ip, K, w;
    std::vector<char> valid;
    IP_Jacobian_Request q;

    IP_Fixture(int64_t rows, int64_t cells) : R(rows), N(cells)
    {
        Set_Quiet_Boxes(true);
        Start_Report_Recording();
        q.report = &Test_Report;
        // mkdtemp fills in the X characters in place, so this has to be a writable array and not a
        // string literal pointer.
        char pattern[] = "/tmp/ip_jacobianXXXXXX";
        if (mkdtemp(pattern))
            folder = std::string(pattern) + "/";
        // The fixed seed gives the same data on every run, so a failing element can be reproduced.
        std::mt19937 gen(11);
        std::uniform_real_distribution<float> u(0.1f, 1.0f);
        // Shifting by 0.55 gives entries of both signs, about -0.45 to 0.45, so a mean that forgot
        // the absolute value would show up.
        for (int64_t k = 0; k < R * N; ++k)
            J.push_back(u(gen) - 0.55f);
        for (int64_t j = 0; j < N; ++j)
            x.push_back(u(gen));
        for (int64_t i = 0; i < R; ++i) {
            dc.push_back(100.0f * u(gen));
            // rho_ip is about 1 to 10 percent above rho_dc and never zero here; a test that wants
            // a zero divisor sets one itself.
            ip.push_back(dc.back() * (1.0f + 0.1f * u(gen)));
            K.push_back(10.0f * u(gen));
            w.push_back(u(gen));
            // Rows 3, 10, 17 and so on are invalid, so each fixture with at least four rows has
            // one.
            valid.push_back(i % 7 == 3 ? 0 : 1);
        }
        q.model = model;
        q.si = &si;
        q.R = R;
        q.N = N;
        q.valid = valid.data();
        q.x = x.data();
        q.rho_dc = dc.data();
        q.rho_ip = ip.data();
        q.K = K.data();
        q.w = w.data();
        q.row_path = Path("grrowt");
        q.ip_row_path = Path("grrowtip");
        q.matrix_path = Path("gradmatrix.bin");
        q.output_path = Path("gradmatrix_ip.bin");
    }
    ~IP_Fixture()
    {
        // A test creates only some of these files, so failed unlinks are ignored. They must go
        // first, because rmdir removes only an empty folder.
        for (const char* p : {"grrowt", "grrowtip", "gradmatrix.bin", "gradmatrix_ip.bin"})
            unlink((folder + p).c_str());
        rmdir(folder.c_str());
        delete model;
    }
    // Each call takes the next of the four slots in names, one for each path in the request. The
    // array never moves, so the returned pointer lives as long as the fixture.
    const char* Path(const char* name)
    {
        names[used] = folder + name;
        return names[used++].c_str();
    }
    // Turns row order into column order: with 2 rows and 3 columns, the element at row 0, column 2
    // moves from index 2 to index 2 * 2 + 0 = 4.
    std::vector<float> Transposed(const std::vector<float>& v, int64_t rows, int64_t cols) const
    {
        std::vector<float> t(v.size());
        for (int64_t r = 0; r < rows; ++r)
            for (int64_t c = 0; c < cols; ++c)
                t[static_cast<size_t>(c * rows + r)] = v[static_cast<size_t>(r * cols + c)];
        return t;
    }
};

TEST(IPJacobian, TransformFactors)
{
    EXPECT_FLOAT_EQ(IP_Parameter_Factor(1, 0.0f, 0.82f, 0.5f), 1.0f);
    EXPECT_NEAR(IP_Parameter_Factor(3, 0.0f, 0.82f, static_cast<float>(M_PI / 4)), 0.82f, 1e-6f);
    EXPECT_FLOAT_EQ(IP_Parameter_Factor(2, 0.0f, 0.82f, 0.0f), 1.0f);
    // Transform 0 and the unlisted code 9 both leave the parameter unscaled.
    EXPECT_FLOAT_EQ(IP_Parameter_Factor(0, 0.0f, 0.82f, 0.3f), 1.0f);
    EXPECT_FLOAT_EQ(IP_Parameter_Factor(9, 0.0f, 0.82f, 0.3f), 1.0f);
}

// Every element by hand, for each data kind and transform; invalid data and
// zero divisors give rows of zeros.
TEST(IPJacobian, RowFileElementsByHand)
{
    for (int ohminv = 0; ohminv <= 2; ++ohminv)
        for (int transform = 0; transform <= 3; ++transform) {
            IP_Fixture f(9, 4);
            f.model->ohminv = static_cast<uint32_t>(ohminv);
            f.model->ip_transform = static_cast<uint32_t>(transform);
            // q.rho_ip points at this buffer, so the request sees the change. Row 5 is valid,
            // which tests the zero divisor apart from invalid row 3.
            f.ip[5] = 0.0f;
            f.q.row_files = 1;
            Write_All(f.q.row_path, f.J);
            float mean_ip = 0, mean_res = 0;
            ASSERT_EQ(Calculate_IP_Jacobian(&f.q, &mean_ip, &mean_res), 0);
            const std::vector<float> out = Read_All(f.q.ip_row_path);
            ASSERT_EQ(out.size(), f.J.size());
            double sum = 0, sum_res = 0;
            for (int64_t i = 0; i < f.R; ++i)
                for (int64_t j = 0; j < f.N; ++j) {
                    const double x = f.x[static_cast<size_t>(j)];
                    // The chain-rule factor of each transform. Nothing here sets 0.82, so the
                    // expectation depends on the code under test using that value by default.
                    const double fx = transform == 1 ? 2 * x : transform == 2 ? std::exp(x)
                                    : transform == 3 ? 0.82 * std::sin(2 * x) : 1.0;
                    const double dc = f.dc[static_cast<size_t>(i)], ip = f.ip[static_cast<size_t>(i)];
                    // For ohminv 0, dc = 50 and ip = 55 give 2500 / 3025, about 0.826. A zero ip
                    // makes this infinite in double arithmetic, and the check below replaces it
                    // with 0.
                    double g = ohminv == 0 ? dc * dc / (ip * ip) : dc / (f.w[static_cast<size_t>(i)] * ip * ip);
                    if (ohminv == 2)
                        g *= f.K[static_cast<size_t>(i)];
                    if (f.valid[static_cast<size_t>(i)] != 1 || ip == 0)
                        g = 0;
                    const double J = f.J[static_cast<size_t>(i * f.N + j)];
                    const double expect = J * fx * g;
                    EXPECT_NEAR(out[static_cast<size_t>(i * f.N + j)], expect, 1e-5 * std::fabs(expect) + 1e-12)
                        << ohminv << " " << transform << " " << i << " " << j;
                    sum += std::fabs(expect);
                    // The resistivity sum takes in every row, even those whose IP row is zero.
                    sum_res += std::fabs(J);
                }
            // Both means divide by all 9 * 4 = 36 elements, not by the 28 in the seven usable
            // rows.
            EXPECT_NEAR(mean_ip, sum / f.N / f.R, 1e-4 * mean_ip);
            EXPECT_NEAR(mean_res, sum_res / f.N / f.R, 1e-4 * mean_res);
        }
    // Transform 0, logarithmic data and rho_dc = rho_ip: the resistivity Jacobian.
    IP_Fixture f(5, 3);
    f.model->ip_transform = 0;
    // Assigning the size it already has keeps the buffer, so q.valid still points at the flags.
    f.valid.assign(5, 1);
    f.ip = f.dc;
    f.q.rho_ip = f.ip.data();
    f.q.row_files = 1;
    Write_All(f.q.row_path, f.J);
    float a = 0, b = 0;
    ASSERT_EQ(Calculate_IP_Jacobian(&f.q, &a, &b), 0);
    // Both factors are exactly 1 here, so the output must match to the last bit.
    EXPECT_EQ(Read_All(f.q.ip_row_path), f.J);
}

// The row file of R = 3000 data (blocks of 1024, 1024, 952 rows) and the
// model-order matrix of N = 2500 cells (loads of 1024, 1024, 452 cells),
// streamed and in memory: one matrix.
TEST(IPJacobian, StorageCasesGiveOneMatrix)
{
    const int64_t sizes[2][2] = {{3000, 3}, {4, 2500}};
    for (const auto& s : sizes) {
        IP_Fixture f(s[0], s[1]);
        // Transform 3 with ohminv 2 brings x, w and K all into the product, so a mix-up of row and
        // cell indices changes the result.
        f.model->ip_transform = 3;
        f.model->ohminv = 2;
        f.q.row_files = 1;
        Write_All(f.q.row_path, f.J);
        float ip_a = 0, res_a = 0;
        ASSERT_EQ(Calculate_IP_Jacobian(&f.q, &ip_a, &res_a), 0);
        const std::vector<float> a = Read_All(f.q.ip_row_path);
        // Must stop the test on a short file, since Transposed indexes a by R and N without
        // checking its size.
        ASSERT_EQ(a.size(), f.J.size());
        // The matrix file holds the same numbers cell by cell, R values for each of the N cells.
        Write_All(f.q.matrix_path, f.Transposed(f.J, f.R, f.N));
        for (int mode : {3, 2}) {
            f.q.row_files = 0;
            f.q.storage_mode = mode;
            float ip_b = 0, res_b = 0;
            ASSERT_EQ(Calculate_IP_Jacobian(&f.q, &ip_b, &res_b), 0);
            // Elements must agree exactly across storage cases, while the means get a tolerance
            // because they may be summed in another order.
            EXPECT_EQ(Read_All(f.q.output_path), f.Transposed(a, f.R, f.N)) << "mode " << mode;
            EXPECT_NEAR(ip_b, ip_a, 1e-4 * ip_a);
            EXPECT_NEAR(res_b, res_a, 1e-4 * res_a);
        }
    }
}

TEST(IPJacobian, MissingInputsFailAndCompressionKeepsPlainRows)
{
    IP_Fixture f(6, 3);
    float a = 0, b = 0;
    // No input file exists yet, so each storage case has to return 1, show a box and leave no
    // output file behind.
    for (int mode : {0, 2, 3}) {
        f.q.row_files = mode == 0;
        f.q.storage_mode = mode;
        Start_Report_Recording();
        EXPECT_EQ(Calculate_IP_Jacobian(&f.q, &a, &b), 1) << mode;
        EXPECT_FALSE(Shown_Boxes().empty());
        struct stat st;
        EXPECT_NE(stat(f.q.ip_row_path, &st), 0);
        EXPECT_NE(stat(f.q.output_path, &st), 0);
    }
    // The plain row file of the incomplete Gauss-Newton method (which sets
    // data_compression itself) converts.
    Write_All(f.q.row_path, f.J);
    // storage_mode is still 3 from the loop and the matrix file is still absent, so success also
    // shows that row_files takes precedence.
    f.q.row_files = 1;
    f.model->data_compression = 1;
    f.model->data_compression_choice = 0;
    f.model->compression_type = 1;
    Start_Report_Recording();
    EXPECT_EQ(Calculate_IP_Jacobian(&f.q, &a, &b), 0);
    EXPECT_TRUE(Shown_Boxes().empty());
    const auto plain = Read_All(f.q.ip_row_path);
    // Without this check, two missing outputs would both read as empty and the last comparison
    // would pass.
    EXPECT_FALSE(plain.empty());
    // The user's compression (a wavelet-compressed solver) gets the same
    // plain IP rows, which the IP stage compresses for its solver.
    f.model->data_compression_choice = 1;
    Start_Report_Recording();
    EXPECT_EQ(Calculate_IP_Jacobian(&f.q, &a, &b), 0);
    EXPECT_TRUE(Shown_Boxes().empty());
    EXPECT_EQ(Read_All(f.q.ip_row_path), plain);
}

}  // namespace
