#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "shell/binary_io.h"
#include "shell/system_info.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder of this test program, removed at the end of each test.
class BinaryIo : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("quorvel_binary_io_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

constexpr int64_t GiB = int64_t(1) << 30;

}  // namespace

TEST_F(BinaryIo, RoundTripAcrossChunkBoundaries)
{
    // 2 Mi + 3 elements: one whole chunk and a remainder of 3.
    const int64_t n = CHUNK_2MI + 3;
    std::vector<int32_t> out(n), in(n, -1);
    for (int64_t i = 0; i < n; ++i)
        out[i] = static_cast<int32_t>(i * 7 - 5);
    std::string path = Path("ints.bin");
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Write_File_Int32(fd, out.data(), n), 4 * n);
    EXPECT_EQ(Seek_File_Element(fd, 0), 0);
    EXPECT_EQ(Read_File_Int32(fd, in.data(), n), 8388620);
    EXPECT_EQ(in, out);
    close(fd);

    // The same through streams: doubles in 1 Mi chunks, exactly one chunk.
    std::vector<double> d(CHUNK_1MI), e(CHUNK_1MI, 0.0);
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = 0.5 * static_cast<double>(i) - 3.0;
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Fwrite_Float64_ll(f, d.data(), CHUNK_1MI), CHUNK_1MI);
    std::fclose(f);
    f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Fread_Float64_ll(f, e.data(), CHUNK_1MI), CHUNK_1MI);
    EXPECT_EQ(d, e);
    // Reading on past the end gets nothing.
    EXPECT_EQ(Fread_Float64_ll_8M(f, e.data(), 10), 0);
    std::fclose(f);
}

// Reads at an element by pieces on several threads: every value in its
// place whatever the threads and the start, the descriptor's position left
// alone, and a file that ends early gives the bytes up to its end.
TEST_F(BinaryIo, ReadsAtAnElementOnThreads)
{
    const int64_t piece = 0x100000;   // the reader's piece
    const int64_t n = 2 * piece + 5;
    std::vector<int32_t> out(n);
    for (int64_t i = 0; i < n; ++i)
        out[i] = static_cast<int32_t>(3 * i + 1);
    const std::string path = Path("pieces.bin");
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(Write_File_Int32(fd, out.data(), n), 4 * n);
    ASSERT_EQ(Seek_File_Element(fd, 2), 8);
    struct Case {
        int64_t first, count, bytes;
        int threads;
    } cases[] = {
        {0, n, 4 * n, 1},                      // three pieces, the last of 5 values
        {0, n, 4 * n, 4},
        {7, piece + 1, 4 * (piece + 1), 3},    // from inside the file, across a piece
        {0, 1, 4, 2},                          // one value, more threads than pieces
        {5, n, 4 * (n - 5), 4},                // 5 values short: the third piece is empty
        {3, n - 3, 4 * (n - 3), 2},            // a third piece of 2 values, within the file
        {n, 10, 0, 2},                         // from the end: nothing
        {n - 4, piece + 8, 16, 3},             // the first piece short, the second empty
    };
    for (const Case& c : cases) {
        std::vector<int32_t> in(c.count + 1, -1);
        EXPECT_EQ(Read_File_Int32_At(fd, in.data(), c.count, c.first, c.threads), c.bytes)
            << c.first << " " << c.count << " " << c.threads;
        for (int64_t i = 0; i < c.bytes / 4; ++i)
            if (in[i] != out[c.first + i]) {
                ADD_FAILURE() << "value " << i << " of the read from " << c.first;
                break;
            }
        EXPECT_EQ(in[c.count], -1);   // nothing past the count
    }
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 8);
    close(fd);
    int32_t v = 0;
    EXPECT_EQ(Read_File_Int32_At(-1, &v, 1, 0, 2), 0);
    EXPECT_EQ(Read_File_Int32_At(0, &v, 1, -1, 2), 0);
}

TEST_F(BinaryIo, CountsBelowOneDoNothing)
{
    std::string path = Path("empty.bin");
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    float v[2] = {1.0f, 2.0f};
    EXPECT_EQ(Write_File_Float32(fd, v, 0), 0);
    EXPECT_EQ(Write_File_Float32(fd, v, -5), 0);
    EXPECT_EQ(Read_File_Float32(fd, v, -1), 0);
    close(fd);
    int64_t size = -1;
    EXPECT_EQ(Get_File_Size(path.c_str(), &size), 0);
    EXPECT_EQ(size, 0);
}

TEST_F(BinaryIo, ShortReadsAndFailedWritesAreCounted)
{
    std::string path = Path("ten.bin");
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::vector<float> ten(10, 1.5f), twenty(20, 0.0f);
    ASSERT_EQ(Write_File_Float32(fd, ten.data(), 10), 40);
    ASSERT_EQ(Seek_File_Element(fd, 0), 0);
    // Asking for 20 values of a file of 10: the total tells the caller.
    EXPECT_EQ(Read_File_Float32_ll(fd, twenty.data(), 20), 40);
    close(fd);

    // A descriptor open for reading only: nothing is written, result 0.
    fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Write_File_Float64_ll(fd, twenty.data(), 2), 0);
    close(fd);

    // A full device: the stream write fails at the flush at the latest.
    FILE* full = std::fopen("/dev/full", "wb");
    if (full != nullptr) {
        EXPECT_NE(Fwrite_Float32(full, ten.data(), 10), 10);
        std::fclose(full);
        fd = open("/dev/full", O_WRONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(Write_File_Bytes(fd, ten.data(), 40), 0);
        close(fd);
    }
}

TEST_F(BinaryIo, OffsetsBeyondFourGiB)
{
    // A sparse file of 5 GiB: only the blocks written take space.
    std::string path = Path("sparse.bin");
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    if (ftruncate(fd, 5 * GiB) != 0) {
        close(fd);
        GTEST_SKIP() << "file system refuses a 5 GiB sparse file";
    }
    int64_t size = 0;
    EXPECT_EQ(Get_File_Size(path.c_str(), &size), 0);
    EXPECT_EQ(size, 5 * GiB);

    // Element 2^30 of a file of 4-byte values is at 4 GiB exactly.
    EXPECT_EQ(Seek_File_Element(fd, int64_t(1) << 30), 4 * GiB);
    EXPECT_EQ(Seek_File_Element_32(fd, 0xFFFFFFFFu), 4 * (int64_t(0xFFFFFFFF)));

    // A block placed beyond 4 GiB with pwrite is found by element seek and read.
    const int64_t index = (int64_t(1) << 30) + 1000;
    std::vector<int32_t> block(64), back(64, 0);
    for (int i = 0; i < 64; ++i)
        block[i] = 1000 + i;
    ASSERT_EQ(pwrite(fd, block.data(), 256, static_cast<off_t>(index * 4)), 256);
    EXPECT_EQ(Seek_File_Element(fd, index), index * 4);
    EXPECT_EQ(Read_File_Int32_ll(fd, back.data(), 64), 256);
    EXPECT_EQ(back, block);

    // Relative seek back over the block, then write through the chunked
    // writer; the bytes land at the 64-bit offset (checked with pread).
    EXPECT_EQ(Seek_File_Element_Relative(fd, -64), index * 4);
    std::vector<float> f(32, -2.25f), g(32, 0.0f);
    EXPECT_EQ(Write_File_Float32(fd, f.data(), 32), 128);
    ASSERT_EQ(pread(fd, g.data(), 128, static_cast<off_t>(index * 4)), 128);
    EXPECT_EQ(g, f);

    // A stream positioned past 4 GiB reads the same values.
    close(fd);
    FILE* s = std::fopen(path.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Fseek_Element(s, index + 32, 4), 0);
    std::vector<int32_t> tail(32, 0);
    EXPECT_EQ(Fread_Float32_ll(s, tail.data(), 32), 32);
    EXPECT_EQ(std::vector<int32_t>(block.begin() + 32, block.end()), tail);
    std::fclose(s);
}

TEST_F(BinaryIo, DeleteBufferFile)
{
    std::string path = Path("buffer.bin");
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("scratch", f);
        std::fclose(f);
    }
    EXPECT_NE(Delete_Buffer_File(path), 0);
    EXPECT_FALSE(fs::exists(path));
    // A name that does not exist is created and deleted again: nonzero.
    EXPECT_NE(Delete_Buffer_File(path.c_str()), 0);
    EXPECT_FALSE(fs::exists(path));
    // A folder that does not exist: nothing to delete.
    EXPECT_EQ(Delete_Buffer_File(Path("no_such_folder/x.bin")), 0);

    // A link under a buffer-file name is removed; its target is not cut.
    std::string target = Path("precious.txt"), link = Path("link.bin");
    {
        FILE* f = std::fopen(target.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("keep me", f);
        std::fclose(f);
    }
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_NE(Delete_Buffer_File(link), 0);
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(fs::file_size(target), 7u);
}

TEST_F(BinaryIo, FileSizeOfMissingFile)
{
    int64_t size = 99;
    EXPECT_EQ(Get_File_Size(Path("missing.bin").c_str(), &size), 1);
    EXPECT_EQ(size, 0);
}

TEST_F(BinaryIo, DiskFreeSpaceFillsTheRecord)
{
    System_Info_Record si;
    int64_t free_total = Get_Disk_Free_Space(&si, dir_.c_str());
    std::error_code ec;
    fs::space_info space = fs::space(dir_, ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(free_total, si.Disk_Free_Total);
    EXPECT_EQ(si.Disk_Total, static_cast<int64_t>(space.capacity));
    EXPECT_GT(si.Disk_Free_Total, 0);
    EXPECT_LE(si.Disk_Free_To_Caller, si.Disk_Free_Total);
    // A failed query leaves the fields as they were.
    EXPECT_EQ(Get_Disk_Free_Space(&si, Path("no/such/folder").c_str()), free_total);
    EXPECT_EQ(si.Disk_Total, static_cast<int64_t>(space.capacity));
}
