/*
 * Obtains and releases zero-filled heap blocks, checks array sizes before they are requested, and
 * words and shows the message for a failed request. Failures come back as non-zero results, so
 * reporting stays a separate call made by the caller.
 */
#include "shell/alloc.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/reporter.h"

// Zero bytes are raised to one, because calloc may answer an empty request with null, which would
// read as a failure here.
int Alloc_Block(void** block, size_t bytes)
{
    *block = std::calloc(1, bytes == 0 ? 1 : bytes);
    return *block ? 0 : 1;
}

void Free_Block(void** block)
{
    if (*block) {
        std::free(*block);
        *block = nullptr;
    }
}

int Checked_Block_Size(int64_t count, size_t elem_size, size_t* bytes)
{
    *bytes = 0;
    if (count < 0 || elem_size == 0)
        return 1;
    // Dividing the limit avoids a product that could wrap: with a 64-bit size_t and 8-byte
    // elements, a count of 2^61 is refused and 2^61 - 1 passes.
    if (static_cast<uint64_t>(count) > std::numeric_limits<size_t>::max() / elem_size)
        return 1;
    *bytes = static_cast<size_t>(count) * elem_size;
    return 0;
}

void Allocation_Failure_Text(char* text, size_t size, const char* what, size_t bytes)
{
    std::snprintf(text, size, "Unable to allocate memory for %s.\n%zu bytes needed.", what, bytes);
}

void Report_Allocation_Failure(const char* what, size_t bytes)
{
    char text[512];
    Allocation_Failure_Text(text, sizeof text, what, bytes);
    Error_Beep();
    Message_Box(text, Allocation_Failure_Title, BOX_OK | BOX_ICON_EXCLAMATION);
}
