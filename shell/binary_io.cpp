// Chunked binary transfer of large arrays, element seeks, buffer-file removal
// and file sizes.
#include "shell/binary_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/kernel.h"
#include "shell/system_info.h"

namespace {

// Reads count elements of elem bytes in chunks of chunk elements. Each chunk
// is read to its end (read() may return less than asked); the transfer stops
// at end of file or at the first error. Returns the bytes read.
int64_t Read_Chunks(int fd, void* array, int64_t count, int64_t elem, int64_t chunk)
{
    // The offsets below rest on chunk and elem being positive: a chunk of 0 would leave done_elems
    // standing still and the loop would never end. The callers in this file pass the CHUNK_
    // constants and element sizes 1, 2, 4 or 8.
    if (count < 1 || array == nullptr || fd < 0)
        return 0;
    char* p = static_cast<char*>(array);
    int64_t total = 0;
    // done_elems counts elements in whole chunks and may pass count on the last step, while total
    // counts the bytes really read. For count 5,000,000 and chunk 2,097,152 the chunks are
    // 2,097,152, 2,097,152 and 805,696 elements.
    for (int64_t done_elems = 0; done_elems < count; done_elems += chunk) {
        int64_t n = count - done_elems < chunk ? count - done_elems : chunk;
        int64_t bytes = n * elem;
        int64_t got_bytes = 0;
        while (got_bytes < bytes) {
            // p + total is the right place because a chunk is entered only after the one before it
            // was filled, so total always equals done_elems * elem + got_bytes.
            ssize_t got = read(fd, p + total, static_cast<size_t>(bytes - got_bytes));
            if (got < 0 && errno == EINTR)
                continue;
            // End of file (0) and an error (negative) both end the transfer here, so the total
            // alone does not tell them apart. It may also stop inside an element, for instance at
            // 6 bytes of 4-byte values.
            if (got <= 0)
                return total;
            got_bytes += got;
            total += got;
        }
    }
    return total;
}

// Writes count elements of elem bytes in chunks of chunk elements, each chunk
// to its end; stops at the first failure. Returns the bytes written.
int64_t Write_Chunks(int fd, const void* array, int64_t count, int64_t elem, int64_t chunk)
{
    if (count < 1 || array == nullptr || fd < 0)
        return 0;
    const char* p = static_cast<const char*>(array);
    int64_t total = 0;
    for (int64_t done_elems = 0; done_elems < count; done_elems += chunk) {
        int64_t n = count - done_elems < chunk ? count - done_elems : chunk;
        int64_t bytes = n * elem;
        int64_t put_bytes = 0;
        while (put_bytes < bytes) {
            ssize_t put = write(fd, p + total, static_cast<size_t>(bytes - put_bytes));
            if (put < 0 && errno == EINTR)
                continue;
            // A return of 0 counts as a failure too; retrying it could repeat forever without
            // moving put_bytes.
            if (put <= 0)
                return total;
            put_bytes += put;
            total += put;
        }
    }
    return total;
}

// Stream reads in chunks; stops at the first short chunk. Returns elements.
int64_t Fread_Chunks(FILE* stream, void* array, int64_t count, int64_t elem, int64_t chunk)
{
    if (count < 1 || array == nullptr || stream == nullptr)
        return 0;
    char* p = static_cast<char*>(array);
    int64_t total = 0;
    // Unlike the descriptor loops, total counts elements here, so the byte offset into the array
    // is total * elem.
    while (total < count) {
        int64_t n = count - total < chunk ? count - total : chunk;
        size_t got = fread(p + total * elem, static_cast<size_t>(elem), static_cast<size_t>(n),
                           stream);
        total += static_cast<int64_t>(got);
        // fread itself goes on until n elements are in or the stream hits its end or an error, so
        // a short count is final and needs no retry. A partly read last element is not counted.
        if (static_cast<int64_t>(got) != n)
            break;
    }
    return total;
}

// Stream writes in chunks, then a flush. Returns elements written, or -1 when
// the flush failed (then nothing is known of what reached the file).
int64_t Fwrite_Chunks(FILE* stream, const void* array, int64_t count, int64_t elem,
                      int64_t chunk)
{
    if (count < 1 || array == nullptr || stream == nullptr)
        return 0;
    const char* p = static_cast<const char*>(array);
    int64_t total = 0;
    while (total < count) {
        int64_t n = count - total < chunk ? count - total : chunk;
        size_t put = fwrite(p + total * elem, static_cast<size_t>(elem), static_cast<size_t>(n),
                            stream);
        total += static_cast<int64_t>(put);
        if (static_cast<int64_t>(put) != n)
            break;
    }
    // fwrite may only have filled the stream's buffer, so a full disk can show up first here. The
    // flush also runs after a short write, and its failure replaces the count with -1.
    if (fflush(stream) != 0)
        return -1;
    return total;
}

// Shared by the three element seeks. A negative index is let through because a relative seek may
// go backward; from the start of the file lseek refuses it and the result is -1.
int64_t Seek_Bytes(int fd, int64_t index, int whence)
{
    // index * 4 must stay inside the 64-bit offset range.
    if (fd < 0 || index > INT64_MAX / 4 || index < INT64_MIN / 4)
        return -1;
    off_t pos = lseek(fd, static_cast<off_t>(index * 4), whence);
    return pos < 0 ? -1 : static_cast<int64_t>(pos);
}

}  // namespace

int64_t Read_File_Bytes(int fd, void* array, int64_t count)
{
    return Read_Chunks(fd, array, count, 1, CHUNK_1MI);
}
int64_t Read_File_Int16_ll(int fd, void* array, int64_t count)
{
    return Read_Chunks(fd, array, count, 2, CHUNK_2MI);
}
int64_t Read_File_Int32(int fd, void* array, int64_t count)
{
    return Read_Chunks(fd, array, count, 4, CHUNK_2MI);
}
int64_t Read_File_Float32(int fd, void* array, int64_t count)
{
    return Read_Chunks(fd, array, count, 4, CHUNK_2MI);
}
// Splits the range into pieces that threads read independently, then adds up the piece lengths in
// file order. Sharing one descriptor works because pread takes its own offset and leaves the file
// position alone.
int64_t Read_File_Int32_At(int fd, void* array, int64_t count, int64_t first, int threads)
{
    if (count < 1 || array == nullptr || fd < 0 || first < 0)
        return 0;
    constexpr int64_t piece = 0x100000;
    // Rounds up so that a partial last piece is counted: 2,500,000 elements give 3 pieces, the
    // last of 402,848 elements.
    const int64_t pieces = (count + piece - 1) / piece;
    // Each iteration writes only its own entry here and its own slice of the array, so the threads
    // need no lock.
    std::vector<int64_t> got(static_cast<size_t>(pieces), 0);   // bytes of each piece read
    char* const base = static_cast<char*>(array);
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads < 1 ? 1 : threads)
    for (int64_t k = 0; k < pieces; ++k) {
        const int64_t bytes = 4 * std::min(piece, count - k * piece);
        // Byte offset in the file, which includes first; the offset into the array does not, so
        // element first lands at array element 0.
        const int64_t at = 4 * (first + k * piece);
        int64_t done = 0;
        while (done < bytes) {
            const ssize_t r = pread(fd, base + 4 * k * piece + done, static_cast<size_t>(bytes - done),
                                    static_cast<off_t>(at + done));
            if (r < 0 && errno == EINTR)
                continue;
            // Ends only this piece. The other pieces are still read, and the sum below decides how
            // much of the result counts.
            if (r <= 0)
                break;
            done += r;
        }
        got[static_cast<size_t>(k)] = done;
    }
    int64_t total = 0;
    // Stops after the first short piece, since bytes beyond a gap are not a continuous run. With
    // three pieces of which the second got 100 bytes, the total is 4,194,304 + 100, even if the
    // third was read in full and its data is in the array.
    for (int64_t k = 0; k < pieces; ++k) {
        total += got[static_cast<size_t>(k)];
        if (got[static_cast<size_t>(k)] < 4 * std::min(piece, count - k * piece))
            break;
    }
    return total;
}

int64_t Read_File_Int32_ll(int fd, void* array, int64_t count)
{
    return Read_Chunks(fd, array, count, 4, CHUNK_2MI);
}
int64_t Read_File_Float32_ll(int fd, void* array, int64_t count)
{
    return Read_Chunks(fd, array, count, 4, CHUNK_2MI);
}
int64_t Read_File_Int32_ll_B(int fd, void* array, int64_t count)
{
    return Read_Chunks(fd, array, count, 4, CHUNK_2MI);
}
// The result is in bytes, so a complete read of count values returns 8 * count; the 4-byte readers
// return 4 * count.
int64_t Read_File_Float64(int fd, void* array, int64_t count)
{
    return Read_Chunks(fd, array, count, 8, CHUNK_2MI);
}

int64_t Write_File_Bytes(int fd, const void* array, int64_t count)
{
    return Write_Chunks(fd, array, count, 1, CHUNK_2MI);
}
int64_t Write_File_Int32(int fd, const void* array, int64_t count)
{
    return Write_Chunks(fd, array, count, 4, CHUNK_2MI);
}
int64_t Write_File_Float32(int fd, const void* array, int64_t count)
{
    return Write_Chunks(fd, array, count, 4, CHUNK_2MI);
}
int64_t Write_File_Int32_ll(int fd, const void* array, int64_t count)
{
    return Write_Chunks(fd, array, count, 4, CHUNK_2MI);
}
int64_t Write_File_Float64(int fd, const void* array, int64_t count)
{
    return Write_Chunks(fd, array, count, 8, CHUNK_2MI);
}
int64_t Write_File_Float64_ll(int fd, const void* array, int64_t count)
{
    return Write_Chunks(fd, array, count, 8, CHUNK_2MI);
}

int64_t Fread_Float32(FILE* stream, void* array, int64_t count)
{
    return Fread_Chunks(stream, array, count, 4, CHUNK_2MI);
}
// Differs from Fread_Float32 only in the chunk: up to 32 MiB per fread instead of 8 MiB. The data
// and the returned count are the same.
int64_t Fread_Float32_ll(FILE* stream, void* array, int64_t count)
{
    return Fread_Chunks(stream, array, count, 4, CHUNK_8MI);
}
int64_t Fread_Float64_ll(FILE* stream, void* array, int64_t count)
{
    return Fread_Chunks(stream, array, count, 8, CHUNK_1MI);
}
int64_t Fread_Float64_ll_8M(FILE* stream, void* array, int64_t count)
{
    return Fread_Chunks(stream, array, count, 8, CHUNK_8MI);
}

int64_t Fwrite_Float32(FILE* stream, const void* array, int64_t count)
{
    return Fwrite_Chunks(stream, array, count, 4, CHUNK_2MI);
}
int64_t Fwrite_Int32(FILE* stream, const void* array, int64_t count)
{
    return Fwrite_Chunks(stream, array, count, 4, CHUNK_2MI);
}
int64_t Fwrite_Float32_ll(FILE* stream, const void* array, int64_t count)
{
    return Fwrite_Chunks(stream, array, count, 4, CHUNK_8MI);
}
// A caller must compare the result with count rather than test it for nonzero, because a failed
// flush gives -1.
int64_t Fwrite_Float64_ll(FILE* stream, const void* array, int64_t count)
{
    return Fwrite_Chunks(stream, array, count, 8, CHUNK_8MI);
}

int64_t Seek_File_Element(int fd, int64_t index)
{
    return Seek_Bytes(fd, index, SEEK_SET);
}

// The result is the absolute position, not the distance moved: from byte 100, index -5 returns 80,
// and index 0 just reports the current position.
int64_t Seek_File_Element_Relative(int fd, int64_t index)
{
    return Seek_Bytes(fd, index, SEEK_CUR);
}

// The index is widened before it is multiplied, so 3,000,000,000 reaches byte 12,000,000,000
// instead of wrapping at 32 bits.
int64_t Seek_File_Element_32(int fd, uint32_t index)
{
    return Seek_Bytes(fd, static_cast<int64_t>(index), SEEK_SET);
}

int Fseek_Element(FILE* stream, int64_t index, int64_t element_bytes)
{
    // element_bytes is tested before it is used as the divisor, and the division keeps index *
    // element_bytes from overflowing.
    if (stream == nullptr || element_bytes < 1 || index < 0 || index > INT64_MAX / element_bytes)
        return 1;
    return fseeko(stream, static_cast<off_t>(index * element_bytes), SEEK_SET) == 0 ? 0 : 1;
}

int Delete_Buffer_File(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return 0;
    // O_NOFOLLOW: a link planted under a buffer-file name must never lead us
    // to cut some other file to length 0.
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    // On a symbolic link this open fails and nothing is cut; the unlink at the end then removes
    // the link itself, as unlink acts on the name and not on its target.
    int fd = open(path, flags, 0600);
    if (fd >= 0) {
        close(fd);
        unlink(path);
    }
    // The name is normally free by now, so O_CREAT makes a new empty file for the last unlink to
    // remove. A nonzero result therefore does not show that the file existed before the call.
    fd = open(path, flags, 0600);
    if (fd >= 0)
        close(fd);
    return unlink(path) == 0 ? 1 : 0;
}

int Delete_Buffer_File(const std::string& path)
{
    return Delete_Buffer_File(path.c_str());
}

FILE* Open_Buffer_File(const char* path, const char* mode)
{
    if (path == nullptr || path[0] == '\0' || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    int flags = 0;
    const char* stream_mode = nullptr;
    if (std::strcmp(mode, "wb") == 0) {
        // The run's buffer folder is private, so whatever holds the name is a
        // leftover of this run (or planted): it goes, and the file is new.
        if (unlink(path) != 0 && errno != ENOENT)
            return nullptr;
        // O_EXCL makes the open fail if something took the name again after the unlink above,
        // instead of reusing it.
        flags = O_WRONLY | O_CREAT | O_EXCL;
        stream_mode = "wb";
    } else if (std::strcmp(mode, "rb") == 0) {
        flags = O_RDONLY;
        stream_mode = "rb";
    } else if (std::strcmp(mode, "r+b") == 0 || std::strcmp(mode, "rb+") == 0) {
        // Both spellings mean reading and writing without truncation. Modes are matched as whole
        // strings, so "w" or "ab" ends in EINVAL.
        flags = O_RDWR;
        stream_mode = "r+b";
    } else {
        errno = EINVAL;
        return nullptr;
    }
    // O_NONBLOCK only so that a named pipe is refused instead of waited on.
    const int fd = open(path, flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return nullptr;
    struct stat st;
    // Checks the opened descriptor, not the path, so the answer holds for the very file the stream
    // will use even if the name changes meanwhile. A pipe opened without waiting is turned away
    // here.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        // Set after close, which may change errno itself.
        errno = EINVAL;
        return nullptr;
    }
    // On success the stream owns the descriptor and fclose closes both; on failure it is still
    // ours and must be closed here.
    FILE* f = fdopen(fd, stream_mode);
    if (f == nullptr)
        close(fd);
    return f;
}

int Get_File_Size(const char* path, int64_t* size)
{
    *size = 0;
    if (path == nullptr)
        return 1;
    // The size comes from an open descriptor, so the file must be readable by the user, not merely
    // present.
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 1;
    struct stat st;
    int rc = fstat(fd, &st);
    // Closed before rc is looked at, so neither way out leaks the descriptor.
    close(fd);
    if (rc != 0)
        return 1;
    *size = static_cast<int64_t>(st.st_size);
    return 0;
}

int64_t Get_Disk_Free_Space(System_Info_Record* si, const char* folder)
{
    // The query fills locals first, so a failed one cannot leave the record half updated. si must
    // be valid even when folder is null, since the return reads it.
    uint64_t to_caller = 0, total = 0, free_total = 0;
    if (folder != nullptr && Kernel_Disk_Free(folder, &to_caller, &total, &free_total) == 0) {
        si->Disk_Free_To_Caller = static_cast<int64_t>(to_caller);
        si->Disk_Total = static_cast<int64_t>(total);
        si->Disk_Free_Total = static_cast<int64_t>(free_total);
    }
    return si->Disk_Free_Total;
}
