// The fixed-slot rows, their compaction into compressed rows through
// tempfile.bin and the read-back, and the node-source operations.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "forward/fd_stencil.h"
#include "forward/sparse_system.h"
#include "platform/reporter.h"
#include "shell/binary_io.h"
#include "run_report_capture.h"

namespace {

// A folder of its own for each test's tempfile.bin, removed afterwards.
class Scratch_Folder {
public:
    Scratch_Folder()
    {
        char pattern[] = "/tmp/sparse_system_testXXXXXX";
        // mkdtemp writes the chosen name over the six X characters, so the pattern has to be a
        // writable array and not a pointer to a literal. It returns null on failure, which the
        // next check records.
        char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        // The slash at the end matters: the file name is appended to this path directly, in the
        // destructor below as well.
        path_ = std::string(made ? made : "/tmp") + "/";
    }
    // rmdir removes only an empty folder, so the file goes first. A test that has already released
    // its system has no file left here, and the failed remove is ignored.
    ~Scratch_Folder()
    {
        std::remove((path_ + "tempfile.bin").c_str());
        rmdir(path_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Uniform mesh of unit spacing and unit conductivity.
struct Unit_Mesh {
    int nx, ny, nz;
    std::vector<float> x, y, z, dx, dy, dz, sigma;
    // The counts are nodes, while spacings and conductivities belong to the cells between them: 3
    // x 4 x 3 nodes give 2 x 3 x 2 = 12 cells.
    Unit_Mesh(int nx_, int ny_, int nz_, float conductivity = 1.0f) : nx(nx_), ny(ny_), nz(nz_)
    {
        for (int i = 0; i < nx; i++) x.push_back(static_cast<float>(i));
        for (int j = 0; j < ny; j++) y.push_back(static_cast<float>(j));
        for (int k = 0; k < nz; k++) z.push_back(static_cast<float>(k));
        dx.assign(nx - 1, 1.0f);
        dy.assign(ny - 1, 1.0f);
        dz.assign(nz - 1, 1.0f);
        sigma.assign(static_cast<size_t>(nx - 1) * (ny - 1) * (nz - 1), conductivity);
    }
    // Adds this mesh's coefficients to slots the caller has already allocated. The stencil record
    // only borrows pointers into the vectors here; the tests take a result of 0 as success.
    int Assemble(Sparse_Solver_Data* s) const
    {
        FD_Stencil_Mesh mesh;
        mesh.nx = nx;
        mesh.ny = ny;
        mesh.nz = nz;
        mesh.x = x.data();
        mesh.y = y.data();
        mesh.z = z.data();
        mesh.dx = dx.data();
        mesh.dy = dy.data();
        mesh.dz = dz.data();
        mesh.sigma = sigma.data();
        return fdiff3d_coo_ll_omp(s, &mesh);
    }
};

// A failed size query gives -1, so a missing file can be told from an empty one.
int64_t File_Bytes(const char* path)
{
    int64_t size = 0;
    return Get_File_Size(path, &size) == 0 ? size : -1;
}

TEST(SparseSystem, TwoByTwoByTwoMeshCompactsToTwentyEntries)
{
    Scratch_Folder folder;
    Unit_Mesh mesh(2, 2, 2);
    Sparse_Solver_Data s;
    ASSERT_EQ(Allocate_Sparse_Slots(&s, 0, 2, 2, 2), SPARSE_OK);
    // The slot offsets are the distances to the neighbours in x, y and z when nodes are numbered x
    // fastest: 1, nx = 2 and nx * ny = 4.
    EXPECT_EQ(s.slot_offset[1], 1);
    EXPECT_EQ(s.slot_offset[2], 2);
    EXPECT_EQ(s.slot_offset[3], 4);
    ASSERT_EQ(mesh.Assemble(&s), 0);
    EXPECT_EQ(s.entry_count, s.slot_total);

    ASSERT_EQ(Compact_Sparse_Index(&s, folder.path().c_str()), SPARSE_OK);
    // Compaction drops the slots of neighbours beyond the faces: 8 diagonals and 4 links along
    // each of the three axes leave 20 entries.
    ASSERT_EQ(s.entry_count, 20);
    // The packed values are copied while the slots still exist, to compare with what comes back
    // from the file.
    std::vector<double> values(s.slot_value, s.slot_value + 20);
    Free_Sparse_Slots(&s);

    // 64-bit counts, row starts and columns, float values.
    EXPECT_EQ(File_Bytes(s.index_file_path), 16 + 8 * 9 + 8 * 20 + 4 * 20);
    FILE* f = std::fopen(s.index_file_path, "rb");
    ASSERT_NE(f, nullptr);
    int64_t header[2] = {0, 0};
    ASSERT_EQ(std::fread(header, 8, 2, f), 2u);
    std::fclose(f);
    EXPECT_EQ(header[0], 8);
    EXPECT_EQ(header[1], 20);

    ASSERT_EQ(Read_Sparse_Index(&s), SPARSE_OK);
    // Row starts and columns count from 1, upper triangle only. Row 2 runs from entry 5 to 7 with
    // columns 2, 4 and 6; node 2 ends its x line, so it has no column 3. The last start is the
    // entry count plus one, 21.
    const int64_t ia[9] = {1, 5, 8, 11, 13, 16, 18, 20, 21};
    const int64_t ja[20] = {1, 2, 3, 5, 2, 4, 6, 3, 4, 7, 4, 8, 5, 6, 7, 6, 8, 7, 8, 8};
    for (int r = 0; r < 9; r++)
        EXPECT_EQ(s.ia[r], ia[r]) << r;
    for (int p = 0; p < 20; p++) {
        EXPECT_EQ(s.ja[p], ja[p]) << p;
        // The slots hold doubles and the file floats, so the expected value is narrowed in the
        // same way.
        EXPECT_EQ(s.a[p], static_cast<float>(values[p])) << p;
    }

    // Copied so that the check after the release does not depend on what the release leaves in the
    // record.
    const std::string path = s.index_file_path;
    Release_Sparse_Solver(&s);
    EXPECT_EQ(File_Bytes(path.c_str()), -1);   // the release deletes tempfile.bin
    EXPECT_EQ(s.a, nullptr);
}

TEST(SparseSystem, SlotAdditionRules)
{
    Scratch_Folder folder;
    Sparse_Solver_Data s;   // 3 x 3 x 3 nodes: offsets 0, 1, 3, 9
    ASSERT_EQ(Allocate_Sparse_Slots(&s, 0, 3, 3, 3), SPARSE_OK);
    EXPECT_EQ(Add_Sparse_Entry(&s, 5, 2, 1.0), 0);    // both orders land in row 2
    EXPECT_EQ(Add_Sparse_Entry(&s, 2, 5, 2.0), 0);
    // The two halves cancel to 0, yet row 4 must still show column 5 below, so compaction cannot
    // decide by testing the value for zero.
    EXPECT_EQ(Add_Sparse_Entry(&s, 4, 5, 0.5), 0);    // +c and -c: an explicit 0 entry
    EXPECT_EQ(Add_Sparse_Entry(&s, 5, 4, -0.5), 0);
    EXPECT_EQ(Add_Sparse_Entry(&s, 7, 7, 4.0), 0);
    EXPECT_EQ(Add_Sparse_Entry(&s, 7, 9, 8.0), 1);    // offset 2 has no slot: nothing added
    // The distances here, 3 and 1, do have slots, so only the check on the node range 1 to 27 can
    // refuse these two pairs.
    EXPECT_EQ(Add_Sparse_Entry(&s, 0, 3, 1.0), 1);    // nodes outside the mesh
    EXPECT_EQ(Add_Sparse_Entry(&s, 27, 28, 1.0), 1);
    // No assembly runs in this test, so the count that an assembly leaves behind is set by hand.
    s.entry_count = s.slot_total;

    ASSERT_EQ(Compact_Sparse_Index(&s, folder.path().c_str()), SPARSE_OK);
    EXPECT_EQ(s.entry_count, 27 + 2);   // every diagonal, (2, 5) and (4, 5)
    Free_Sparse_Slots(&s);
    ASSERT_EQ(Read_Sparse_Index(&s), SPARSE_OK);
    // Takes a row number from 1 and turns the file's 1-based positions into array indices. Row 1
    // holds only its diagonal, so row 2 covers p = 2 and 3, read from elements 1 and 2.
    auto row = [&](int r) {
        std::vector<std::pair<int64_t, float>> entries;
        for (int64_t p = s.ia[r - 1]; p < s.ia[r]; p++)
            entries.push_back({s.ja[p - 1], s.a[p - 1]});
        return entries;
    };
    using Row = std::vector<std::pair<int64_t, float>>;
    EXPECT_EQ(row(2), (Row{{2, 0.0f}, {5, 3.0f}}));
    EXPECT_EQ(row(4), (Row{{4, 0.0f}, {5, 0.0f}}));
    EXPECT_EQ(row(7), (Row{{7, 4.0f}}));
    EXPECT_EQ(row(10), (Row{{10, 0.0f}}));   // an untouched row keeps its diagonal
    Release_Sparse_Solver(&s);
}

TEST(SparseSystem, ComplexRowsFromTwoRealAssemblies)
{
    Scratch_Folder folder;
    Unit_Mesh real_part(3, 4, 3, 1.0f), imaginary_part(3, 4, 3, 0.25f);
    Sparse_Solver_Data s;
    s.complex_matrix = 1;
    ASSERT_EQ(Allocate_Sparse_Slots(&s, 0, 3, 4, 3), SPARSE_OK);
    ASSERT_EQ(real_part.Assemble(&s), 0);
    // Both assemblies go through the same real slots, so the first must be moved out before the
    // second starts. Were its values still there, the imaginary parts would come out at 1.25 times
    // the real ones instead of 0.25.
    Move_Sparse_Slots_To_Complex(&s, 0);
    ASSERT_EQ(imaginary_part.Assemble(&s), 0);
    Move_Sparse_Slots_To_Complex(&s, 1);
    ASSERT_EQ(Compact_Sparse_Index(&s, folder.path().c_str()), SPARSE_OK);
    const int64_t n = 36, nnz = s.entry_count;
    // Diagonals, then links along x, y and z: 36 + 24 + 27 + 24 = 111. In the file an entry takes
    // 16 bytes, an 8-byte column and two floats.
    EXPECT_EQ(nnz, n + 2 * 4 * 3 + 3 * 3 * 3 + 3 * 4 * 2);
    EXPECT_EQ(File_Bytes(s.index_file_path), 16 + 8 * (n + 1) + 16 * nnz);
    Free_Sparse_Slots(&s);
    ASSERT_EQ(Read_Sparse_Index(&s), SPARSE_OK);
    for (int64_t p = 0; p < nnz; p++)   // the matrix is linear in the conductivity
        EXPECT_FLOAT_EQ(s.a_cmplx[2 * p + 1], 0.25f * s.a_cmplx[2 * p]) << p;
    Release_Sparse_Solver(&s);
}

TEST(SparseSystem, DamagedOrMissingIndexFileIsRefused)
{
    Start_Report_Recording();
    Set_Quiet_Boxes(true);
    Scratch_Folder folder;
    Unit_Mesh mesh(3, 3, 2);
    // Leaves a good index file on disk and the slots freed, ready to be damaged. A failed ASSERT
    // in here returns from the lambda only, not from the test.
    auto compacted = [&](Sparse_Solver_Data* s) {
        s->report = &Test_Report;
        ASSERT_EQ(Allocate_Sparse_Slots(s, 0, 3, 3, 2), SPARSE_OK);
        ASSERT_EQ(mesh.Assemble(s), 0);
        ASSERT_EQ(Compact_Sparse_Index(s, folder.path().c_str()), SPARSE_OK);
        Free_Sparse_Slots(s);
    };

    {   // one byte short
        Sparse_Solver_Data s;
        compacted(&s);
        ASSERT_EQ(truncate(s.index_file_path, File_Bytes(s.index_file_path) - 1), 0);
        EXPECT_EQ(Read_Sparse_Index(&s), SPARSE_ERROR_FORMAT);
        EXPECT_EQ(s.ia, nullptr);
        Release_Sparse_Solver(&s);
    }
    {   // a row start that skips the next row's diagonal
        Sparse_Solver_Data s;
        compacted(&s);
        FILE* f = std::fopen(s.index_file_path, "r+b");
        ASSERT_NE(f, nullptr);
        const int64_t bad = 3;
        // Skips the two counts and the first row start to overwrite the second, which was 5. With
        // 3 there, row 2 would begin at column 4 instead of its diagonal, while the file size
        // stays right.
        std::fseek(f, 16 + 8, SEEK_SET);
        std::fwrite(&bad, 8, 1, f);
        std::fclose(f);
        EXPECT_EQ(Read_Sparse_Index(&s), SPARSE_ERROR_FORMAT);
        Release_Sparse_Solver(&s);
    }
    {   // counts of another system
        Sparse_Solver_Data s;
        compacted(&s);
        // The file is intact this time; it is the record's count that no longer agrees with the
        // header.
        s.entry_count += 1;
        EXPECT_EQ(Read_Sparse_Index(&s), SPARSE_ERROR_FORMAT);
        Release_Sparse_Solver(&s);
    }
    {   // gone, and a folder that does not exist
        Sparse_Solver_Data s;
        compacted(&s);
        std::remove(s.index_file_path);
        EXPECT_EQ(Read_Sparse_Index(&s), SPARSE_ERROR_OPEN);
        Report_Sparse_Index_Error(&s, SPARSE_ERROR_OPEN);
        Release_Sparse_Solver(&s);

        ASSERT_EQ(Allocate_Sparse_Slots(&s, 0, 3, 3, 2), SPARSE_OK);
        EXPECT_EQ(Compact_Sparse_Index(&s, "/nonexistent-folder/"), SPARSE_ERROR_CREATE);
        Release_Sparse_Solver(&s);
    }
    const auto boxes = Shown_Boxes();
    // One box for all the failures above: the refused reads and the failed compaction only return
    // codes, and the explicit report call shows the message.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("tempfile.bin"), std::string::npos);
    EXPECT_EQ(boxes[0].title, "Error Message");
}

TEST(SparseSystem, NodeSourcesAndGathers)
{
    Sparse_Solver_Data s;
    s.n = 5;
    ASSERT_EQ(Alloc_Sparse_Rhs(&s, 1), 0);
    const int nodes[4] = {2, 4, 5, 1};
    const float weights[2] = {0.25f, 0.75f};

    // Filled with 9 to show that setting a source clears the whole vector and not just the nodes
    // it writes.
    std::fill(s.b, s.b + 5, 9.0f);
    Set_Node_Source_Rhs(&s, 5, 2, 1, nodes, weights);   // nodes 4 and 5
    EXPECT_EQ(std::vector<float>(s.b, s.b + 5), (std::vector<float>{0, 0, 0, 0.25f, 0.75f}));

    int pos = 0;
    Set_Second_Node_Source_Rhs(&s, 5, 1, 2, 1, 7, &pos, nodes, weights);   // nodes 5 and 1
    EXPECT_EQ(pos, 8);
    EXPECT_EQ(std::vector<float>(s.b, s.b + 5), (std::vector<float>{0.75f, 0, 0, 0, 0.25f}));

    // Each potential equals its node number, so a gathered value tells which node it was read
    // from.
    const float x[5] = {1, 2, 3, 4, 5};
    std::copy(x, x + 5, s.x);
    // The whole-column list starts at 1 to show that the gather adds to it: node 5 gives 1 + 5 =
    // 6.
    float out[3] = {0, 0, 0}, all[5] = {1, 1, 1, 1, 1};
    Gather_Node_Potentials(&s, 1, 5, 2, nodes, out, all);
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_EQ(out[1], 4.0f);
    EXPECT_EQ(all[4], 6.0f);
    float second[3] = {0, 0, 0};
    pos = 4;
    Second_Node_Gather gather;
    gather.n_all = 5;
    // One plain node, then one weighted pair: node 2, then 0.25 * 4 + 0.75 * 5 = 4.75. The
    // position moves from 4 to 6, one step for each result.
    gather.count1 = 1;
    gather.count2 = 2;
    gather.pos = &pos;
    gather.nodes = nodes;
    gather.weights = weights;
    Gather_Second_Node_Potentials(&s, &gather, second, all);
    EXPECT_EQ(second[1], 2.0f);                       // node 2
    EXPECT_EQ(second[2], 0.25f * 4.0f + 0.75f * 5.0f);   // weighted nodes 4 and 5
    EXPECT_EQ(pos, 6);
    Release_Sparse_Solver(&s);

    Sparse_Solver_Data c;
    c.n = 5;
    c.complex_matrix = 1;
    ASSERT_EQ(Alloc_Sparse_Rhs(&c, 1), 0);
    Set_Node_Source_Rhs_cmplx(&c, 5, 2, 0, nodes, weights);   // nodes 2 and 4
    // Real and imaginary parts alternate, so node 2 sits at elements 2 and 3 and node 4 starts at
    // 6. The source is purely real.
    EXPECT_EQ(c.b_cmplx[2], 0.25f);
    EXPECT_EQ(c.b_cmplx[3], 0.0f);
    EXPECT_EQ(c.b_cmplx[6], 0.75f);
    for (int i = 0; i < 5; i++) {
        c.x_cmplx[2 * i] = x[i];
        // The opposite sign makes a swap of real and imaginary parts visible.
        c.x_cmplx[2 * i + 1] = -x[i];
    }
    float re[2] = {0, 0}, im[2] = {0, 0};
    Gather_Node_Potentials_cmplx(&c, 0, 5, 2, nodes, re, im, nullptr, nullptr);
    EXPECT_EQ(re[1], 4.0f);
    EXPECT_EQ(im[1], -4.0f);
    // The complex twin of the second gather, with the whole column: real
    // parts into the first list, imaginary parts into the second.
    float second_re[3] = {0, 0, 0}, second_im[3] = {0, 0, 0};
    float all_re[5] = {0, 0, 0, 0, 0}, all_im[5] = {0, 0, 0, 0, 0};
    // The real gather moved the position to 6 through the pointer that the record still holds, so
    // it is set back.
    pos = 4;
    gather.add_all = 1;
    Gather_Second_Node_Potentials_cmplx(&c, &gather, second_re, second_im, all_re, all_im);
    EXPECT_EQ(second_re[1], 2.0f);                        // node 2
    EXPECT_EQ(second_im[1], -2.0f);
    EXPECT_EQ(second_re[2], 0.25f * 4.0f + 0.75f * 5.0f);   // weighted nodes 4 and 5
    EXPECT_EQ(second_im[2], -(0.25f * 4.0f + 0.75f * 5.0f));
    // Node 3 is in none of the gathered entries; its value can only come from the whole column.
    EXPECT_EQ(all_re[2], 3.0f);
    EXPECT_EQ(all_im[4], -5.0f);
    EXPECT_EQ(pos, 6);
    Release_Sparse_Solver(&c);
}

}  // namespace
