// Sorts with an index array, permutations and grid-index arithmetic.
#include "shell/sorting.h"

#include <climits>

namespace {

// Shell sort with the halving gap sequence, moving each index entry with its
// key. The direction is taken into the comparison instead of negating the
// keys before and after: the negation of INT_MIN does not exist.
template <class Key>
void Shell_Sort_With_Index(int direction, Key* keys, int32_t* index, int64_t n)
{
    // Index entries are 32-bit, so a larger n is refused; on refusal both arrays stay untouched.
    if (n < 1 || n > INT32_MAX || keys == nullptr || index == nullptr)
        return;
    // Entries start as 1-based original positions, whatever index held before.
    for (int64_t i = 0; i < n; ++i)
        index[i] = static_cast<int32_t>(i + 1);
    // Zero sorts descending; every other value, negatives included, sorts ascending.
    const bool ascending = direction != 0;
    for (int64_t gap = n / 2; gap > 0; gap /= 2) {
        for (int64_t p = gap; p < n; ++p) {
            const Key key = keys[p];
            const int32_t idx = index[p];
            int64_t q = p;
            // The strict comparison leaves equal keys in place within a pass, but passes with a
            // wider gap can still reorder them, so ties need not keep their input order.
            while (q >= gap && (ascending ? keys[q - gap] > key : keys[q - gap] < key)) {
                keys[q] = keys[q - gap];
                index[q] = index[q - gap];
                q -= gap;
            }
            keys[q] = key;
            index[q] = idx;
        }
    }
}

template <class Value>
void Permute_By_Index(Value* values, Value* work, const int32_t* index, int64_t n)
{
    if (n < 1 || values == nullptr || work == nullptr || index == nullptr)
        return;
    // The copy is needed because the gather below overwrites entries that later positions may
    // still have to read.
    for (int64_t i = 0; i < n; ++i)
        work[i] = values[i];
    // Entries must lie in 1..n, as the sorts leave them. Sorting 30, 10, 20 ascending gives index
    // 2, 3, 1, which gathers the same values as 10, 20, 30.
    for (int64_t i = 0; i < n; ++i)
        values[i] = work[index[i] - 1];
}

}  // namespace

void Sort_Ints_With_Index(int direction, int32_t* keys, int32_t* index, int64_t n)
{
    Shell_Sort_With_Index(direction, keys, index, n);
}

void Sort_Floats_With_Index(int direction, float* keys, int32_t* index, int64_t n)
{
    Shell_Sort_With_Index(direction, keys, index, n);
}

void Sort_Doubles_With_Index(int direction, double* keys, int32_t* index, int64_t n)
{
    Shell_Sort_With_Index(direction, keys, index, n);
}

void Permute_Floats_By_Index(float* values, float* work, const int32_t* index, int64_t n)
{
    Permute_By_Index(values, work, index, n);
}

void Permute_Doubles_By_Index(double* values, double* work, const int32_t* index, int64_t n)
{
    Permute_By_Index(values, work, index, n);
}

int64_t Index_2D(int64_t i, int64_t j, int64_t nx)
{
    // Takes 1-based i and j and gives a 0-based offset with i running fastest: i=3, j=2, nx=10
    // gives 12.
    return (i - 1) + nx * (j - 1);
}

int64_t Index_3D(int64_t i, int64_t j, int64_t k, int64_t nx, int64_t ny)
{
    // With i=3, j=2, k=2, nx=10, ny=5 this is 2 + 10 + 50 = 62.
    return (i - 1) + nx * (j - 1) + nx * ny * (k - 1);
}

void Order_Int_Pair(int32_t* first, int32_t* second)
{
    if (*second < *first)
        Swap_Ints(first, second);
}

void Swap_Ints(int32_t* first, int32_t* second)
{
    int32_t t = *first;
    *first = *second;
    *second = t;
}

void Swap_Floats(float* first, float* second)
{
    float t = *first;
    *first = *second;
    *second = t;
}
