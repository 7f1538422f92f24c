// Zero-filled blocks for the program's arrays.
//
// Every large array of the shared records is one block obtained here, owned
// by its record, released whole and its pointer set to null. Blocks come from
// calloc, which takes large blocks straight from the kernel as zero pages that
// cost nothing until touched; so limit-sized arrays are cheap to hold.
// Nothing here reports: a caller that gets a non-zero result tells the user
// how much it asked for (Report_Allocation_Failure).
#pragma once

#include <cstddef>
#include <cstdint>

// 0 and *block set on success; 1 (and *block null) when the memory is not there.
int Alloc_Block(void** block, size_t bytes);
void Free_Block(void** block);

// The byte size of count elements of elem_size bytes, or 0 with 1 returned
// when count is negative or the product overflows.
int Checked_Block_Size(int64_t count, size_t elem_size, size_t* bytes);

// Shows "Unable to allocate memory for <what>.\n<bytes> bytes needed." as an
// error box (or a message line in unattended runs).
void Report_Allocation_Failure(const char* what, size_t bytes);

// That box's text, into text (size bytes), and its title; the report of a
// numerical routine (Report_Allocation, shell/run_report.h) fills the same.
void Allocation_Failure_Text(char* text, size_t size, const char* what, size_t bytes);
inline constexpr const char* Allocation_Failure_Title = "Memory Allocation Error";

template <class T>
int Alloc_Array(T** array, int64_t count)
{
    size_t bytes = 0;
    *array = nullptr;
    if (Checked_Block_Size(count, sizeof(T), &bytes) != 0)
        return 1;
    void* block = nullptr;
    if (Alloc_Block(&block, bytes == 0 ? sizeof(T) : bytes) != 0)
        return 1;
    *array = static_cast<T*>(block);
    return 0;
}

template <class T>
void Free_Array(T** array)
{
    void* block = *array;
    Free_Block(&block);
    *array = nullptr;
}
