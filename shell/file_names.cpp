// File-name, text and timing routines.
#include "shell/file_names.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/kernel.h"
#include "shell/inversion_model.h"

namespace {

// Copies text into out when it fits with its terminator; otherwise empties
// out and returns 1.
int Copy_Result(const std::string& text, char* out, size_t capacity)
{
    if (out == nullptr || capacity == 0)
        return 1;
    // The + 1 counts the terminator: a text of 7 characters needs a capacity of 8.
    if (text.size() + 1 > capacity) {
        out[0] = '\0';
        return 1;
    }
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return 0;
}

// As Copy_Result, but a result that does not fit leaves out as it was (for
// the routines that work in place).
int Copy_Result_In_Place(const std::string& text, char* out, size_t capacity)
{
    // A capacity of 0 is refused here as well, because size() + 1 is at least 1.
    if (out == nullptr || text.size() + 1 > capacity)
        return 1;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return 0;
}

std::string_view View(const char* text)
{
    // A string_view must not be built from a null pointer, so null is read as empty text.
    return text == nullptr ? std::string_view() : std::string_view(text);
}

}  // namespace

size_t File_Extension_Position(std::string_view path)
{
    // Only the part after the last "/" is searched. For "/data/v1.2/survey.dat" the slash is at
    // 10, start is 11, the point is at 6 within "survey.dat", and the result is 17.
    const size_t slash = path.find_last_of('/');
    const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    std::string_view last = path.substr(start);
    // Also true for an empty component, so a path that ends in "/" has no extension.
    if (last.find_first_not_of('.') == std::string_view::npos)
        return std::string_view::npos;  // "", "." or ".."
    const size_t dot = last.find_last_of('.');
    return dot == std::string_view::npos ? std::string_view::npos : start + dot;
}

std::string Make_File_Path(std::string_view folder, std::string_view name)
{
    std::string path(folder);
    // An empty folder gets no "/", which would turn a relative name into one in the root
    // directory.
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += name;
    return path;
}

int Make_File_Path(const char* folder, const char* name, char* path, size_t capacity)
{
    return Copy_Result(Make_File_Path(View(folder), View(name)), path, capacity);
}

void Add_Default_Extension(std::string* path, std::string_view extension)
{
    // A name that ends in a point, such as "survey.", counts as having an extension and stays as
    // it is.
    if (File_Extension_Position(*path) == std::string_view::npos)
        *path += extension;
}

int Add_Default_Extension(char* path, size_t capacity, const char* extension)
{
    if (path == nullptr)
        return 1;
    // The work is done on a copy, so path is still whole if the longer name turns out not to fit.
    std::string p(path);
    Add_Default_Extension(&p, View(extension));
    return Copy_Result_In_Place(p, path, capacity);
}

std::string Strip_File_Extension(std::string_view path)
{
    size_t dot = File_Extension_Position(path);
    return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

int Strip_File_Extension(char* out, size_t capacity, const char* path)
{
    return Copy_Result(Strip_File_Extension(View(path)), out, capacity);
}

std::string Replace_File_Extension(std::string_view path, std::string_view new_ending)
{
    // new_ending is joined as it stands and has to bring its own point: "a.dat" with ".inv" gives
    // "a.inv", with "inv" it gives "ainv".
    std::string p = Strip_File_Extension(path);
    p += new_ending;
    return p;
}

int Replace_File_Extension(char* out, size_t capacity, const char* path, const char* new_ending)
{
    return Copy_Result(Replace_File_Extension(View(path), View(new_ending)), out, capacity);
}

void Replace_Extension_In_Place(std::string* path, std::string_view new_ending)
{
    *path = Replace_File_Extension(*path, new_ending);
}

int Replace_Extension_In_Place(char* path, size_t capacity, const char* new_ending)
{
    if (path == nullptr)
        return 1;
    // The new name is complete in its own string before path is written, so reading and writing
    // the same buffer do not clash.
    return Copy_Result_In_Place(Replace_File_Extension(View(path), View(new_ending)), path,
                                capacity);
}

std::string Replace_Last_Extension(std::string_view path, std::string_view new_ending)
{
    return Replace_File_Extension(path, new_ending);
}

int Replace_Last_Extension(char* out, size_t capacity, const char* path, const char* new_ending)
{
    return Replace_File_Extension(out, capacity, path, new_ending);
}

int Trim_Leading_Blanks(char* text)
{
    size_t n = std::strlen(text);
    size_t lead = 0;
    while (lead < n && text[lead] == ' ')
        ++lead;
    // Source and target overlap, hence memmove. The + 1 takes the terminator along: for two blanks
    // and "ab", n is 4 and lead is 2, so 3 bytes move and 2 is returned.
    std::memmove(text, text + lead, n - lead + 1);
    return static_cast<int>(n - lead);
}

int Trim_Trailing_Blanks(char* text)
{
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ')
        --n;
    // Text of blanks alone brings n down to 0 and becomes empty.
    text[n] = '\0';
    return static_cast<int>(n);
}

void Trim_Leading_Blanks(std::string* text)
{
    size_t lead = text->find_first_not_of(' ');
    // npos means that no other character was found, so the whole text goes.
    text->erase(0, lead == std::string::npos ? text->size() : lead);
}

void Trim_Trailing_Blanks(std::string* text)
{
    size_t last = text->find_last_not_of(' ');
    // Erasing starts one past the last character kept; when nothing but blanks is found it starts
    // at 0.
    text->erase(last == std::string::npos ? 0 : last + 1);
}

int Text_Contains(const char* text, const char* part)
{
    // Tested before text, so an empty or null part is found even in a null text.
    if (part == nullptr || part[0] == '\0')
        return 1;
    if (text == nullptr)
        return 0;
    return std::strstr(text, part) != nullptr ? 1 : 0;
}

int64_t Wait_Ticks(int64_t milliseconds)
{
    if (milliseconds <= 0)
        return 0;
    // Sleeps in short steps against the steady clock rather than spinning:
    // the pause is as long and leaves the processor to the other threads.
    const uint64_t start = Kernel_Tick_Ms();
    int64_t elapsed = 0;
    while (elapsed < milliseconds) {
        // A step is at most 10 ms and never more than what is left: with 4 ms to go it asks for 4.
        int64_t step = milliseconds - elapsed < 10 ? milliseconds - elapsed : 10;
        std::this_thread::sleep_for(std::chrono::milliseconds(step));
        // Measured from the start instead of adding up the steps, because a sleep may last longer
        // than asked. The returned time can therefore exceed the request.
        elapsed = static_cast<int64_t>(Kernel_Tick_Ms() - start);
    }
    return elapsed;
}

void Make_Flag_Boolean(int* flag)
{
    *flag = *flag > 0 ? 1 : 0;
}

void Copy_Positivity_Constraint_Settings(Inversion_Model* model, int ntime,
                                         uint32_t positivity_by_series,
                                         const int32_t* series_positivity)
{
    if (positivity_by_series < 1)
        return;
    model->positivity_in_file = positivity_by_series;
    model->positivity_used = static_cast<int32_t>(positivity_by_series);
    // The two settings above are already stored at this point, so they take effect even when there
    // is no list to fill or to read.
    int32_t* list = model->positivity.positivity_series;
    if (list == nullptr || series_positivity == nullptr)
        return;
    // The list holds one flag per series up to its fixed length.
    int count = ntime < Positivity_Series_Count ? ntime : Positivity_Series_Count;
    // An ntime of 0 or less copies nothing, and entries from count onward keep their earlier
    // values.
    for (int i = 0; i < count; ++i)
        list[i] = series_positivity[i];
}

void Default_Results_File_Name(const char* last_file, int tank, char* out, size_t size)
{
    if (!last_file || last_file[0] == '\0') {
        snprintf(out, size, "%s", tank ? "*.dat" : "*.inv");
        return;
    }
    if (tank) {
        char stem[1024];
        // The old extension goes first so that the suffix joins the stem: "/data/line1.inv" gives
        // "/data/line1_corr.dat".
        Strip_File_Extension(stem, sizeof stem, last_file);
        snprintf(out, size, "%s_corr.dat", stem);
    } else if (Replace_File_Extension(out, size, last_file, ".inv") != 0) {
        // The failed call left no usable name in out, so the general pattern takes its place.
        snprintf(out, size, "*.inv");
    }
}
