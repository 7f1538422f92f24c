// Chunked binary transfer of large arrays, element seeks, buffer-file removal
// and file sizes.
//
// The numerical code moves its large arrays (node potentials, Jacobian rows,
// Hessians, roughness filters, compressed Jacobian blocks, display buffers)
// between memory and binary buffer files through these routines. None of
// them hands the file layer one huge request: each transfer is split into
// fixed chunks, so no single call moves more than 16 MiB (descriptors) or
// 64 MiB (streams) whatever the array size. Chunks are taken in place from
// the caller's array; nothing is allocated.
//
// Files hold raw little-endian values with no header; the routines do not
// interpret the values (one routine serves 32-bit integers and floats alike).
// Counts, totals and offsets are 64-bit throughout: the 32-bit names below
// are kept for the callers that use them and behave exactly like the _ll ones.
//
// The "File" routines work on an open file descriptor, the "Fread"/"Fwrite"
// routines on a stdio stream opened in binary mode; each leaves the file open
// with its position after what it transferred. A count below 1 transfers
// nothing and returns 0.
//
// Every call's count is checked: a short read or write is continued until the
// chunk is done, and the transfer stops at the first failure or end of file
// (a write that went on after a failed chunk would put every later chunk at
// the wrong offset). The total returned is what was really transferred; the
// caller compares it with what it asked for and reports in its own words.
// Descriptor routines return bytes, stream routines elements.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Chunk sizes in elements.
constexpr int64_t CHUNK_1MI = 0x100000;
constexpr int64_t CHUNK_2MI = 0x200000;
constexpr int64_t CHUNK_8MI = 0x800000;

// Reads through a descriptor; return bytes read.
int64_t Read_File_Bytes(int fd, void* array, int64_t count);        // 1-byte, 1 Mi chunks
int64_t Read_File_Int16_ll(int fd, void* array, int64_t count);     // 2-byte, 2 Mi chunks
int64_t Read_File_Int32(int fd, void* array, int64_t count);        // 4-byte, 2 Mi chunks
int64_t Read_File_Float32(int fd, void* array, int64_t count);
int64_t Read_File_Int32_ll(int fd, void* array, int64_t count);
int64_t Read_File_Float32_ll(int fd, void* array, int64_t count);
int64_t Read_File_Int32_ll_B(int fd, void* array, int64_t count);
int64_t Read_File_Float64(int fd, void* array, int64_t count);      // 8-byte, 2 Mi chunks
// count 4-byte elements from element `first` of the file on, read by
// `threads` threads in pieces of 1 Mi elements (pread: the descriptor's
// position is not used). Returns the bytes read in file order up to the
// first that could not be read (the end of the file or an error).
int64_t Read_File_Int32_At(int fd, void* array, int64_t count, int64_t first, int threads);

// Writes through a descriptor; return bytes written. write() hands the data
// to the kernel, where every later read of the file sees it; buffer files are
// scratch deleted at exit, so no sync to disk is forced.
int64_t Write_File_Bytes(int fd, const void* array, int64_t count);     // 1-byte, 2 Mi chunks
int64_t Write_File_Int32(int fd, const void* array, int64_t count);     // 4-byte, 2 Mi chunks
int64_t Write_File_Float32(int fd, const void* array, int64_t count);
int64_t Write_File_Int32_ll(int fd, const void* array, int64_t count);
int64_t Write_File_Float64(int fd, const void* array, int64_t count);   // 8-byte, 2 Mi chunks
int64_t Write_File_Float64_ll(int fd, const void* array, int64_t count);

// Stream reads; return elements read.
int64_t Fread_Float32(FILE* stream, void* array, int64_t count);        // 4-byte, 2 Mi chunks
int64_t Fread_Float32_ll(FILE* stream, void* array, int64_t count);     // 4-byte, 8 Mi chunks
int64_t Fread_Float64_ll(FILE* stream, void* array, int64_t count);     // 8-byte, 1 Mi chunks
int64_t Fread_Float64_ll_8M(FILE* stream, void* array, int64_t count);  // 8-byte, 8 Mi chunks

// Stream writes, each ending with a flush of the stream; return elements
// written (a failed flush counts as nothing written by the last chunk).
int64_t Fwrite_Float32(FILE* stream, const void* array, int64_t count);     // 4-byte, 2 Mi
int64_t Fwrite_Int32(FILE* stream, const void* array, int64_t count);       // 4-byte, 2 Mi
int64_t Fwrite_Float32_ll(FILE* stream, const void* array, int64_t count);  // 4-byte, 8 Mi
int64_t Fwrite_Float64_ll(FILE* stream, const void* array, int64_t count);  // 8-byte, 8 Mi

// Element seeks in files of 4-byte values; each returns the new byte
// position (64-bit), or -1 when the seek failed.
int64_t Seek_File_Element(int fd, int64_t index);           // to index * 4 from the start
int64_t Seek_File_Element_Relative(int fd, int64_t index);  // index * 4 onward from here
int64_t Seek_File_Element_32(int fd, uint32_t index);       // to index * 4 from the start

// The same on a stream (fseeko); 0 on success, 1 on failure.
int Fseek_Element(FILE* stream, int64_t index, int64_t element_bytes);

// Empties and removes a buffer file: the file is cut to length 0 (so its
// disk space comes back even while some other descriptor still holds it),
// removed, created empty once more and removed again. Returns nonzero when
// the final removal succeeded, 0 otherwise (like the system's delete call,
// not like the 0-for-success routines). A symbolic link of that name is
// removed without touching what it points to.
int Delete_Buffer_File(const char* path);
int Delete_Buffer_File(const std::string& path);

// Opens a buffer file as a binary stream, never through a symbolic link: "wb"
// removes whatever is at the name and creates the file anew (O_EXCL, mode
// 0600), so a link or a file planted there is neither followed nor reused;
// "rb" and "r+b" open an existing file. Null on failure (errno says why).
FILE* Open_Buffer_File(const char* path, const char* mode);

// 0 with *size the file's size in bytes; 1 with *size 0 when the file cannot
// be opened.
int Get_File_Size(const char* path, int64_t* size);

struct System_Info_Record;
// Queries the free space of the file system holding folder into the
// Disk_Free_To_Caller, Disk_Total and Disk_Free_Total fields of *si and
// returns Disk_Free_Total (bytes). When the query fails the fields stay as
// they were and their previous Disk_Free_Total is returned.
int64_t Get_Disk_Free_Space(System_Info_Record* si, const char* folder);
