// Truncation of the Jacobian rows for the truncated conjugate-gradient solver
// (lsq/cg_truncated.h).
//
// Every row of a Jacobian row file (R rows of N float32 values, no header,
// jacobian/jacobian_files.h) keeps only the elements whose magnitude exceeds
// limit x the row's largest magnitude. The limit is the smallest of seven
// fixed candidates whose kept elements fit the solver's element budget.
//
// Packed rows (the caller's arrays), all positions counted from 1:
//   starts   R + 1 int64: starts[0] = 1, starts[i + 1] = starts[i] + kept in
//            row i; row i holds positions starts[i] .. starts[i + 1] - 1,
//            position p being array element p - 1
//   columns  uint16 when N <= 65534, else int32: the column (1 .. N) of each
//            kept element, increasing within a row
//   values   float32, the kept elements
// The caller sizes the column and value arrays for storage + N + 1 elements,
// storage the count of Truncation_Test_Limit.
#pragma once

#include <cstdint>

struct Run_Report;

constexpr int Truncation_Candidate_Count = 7;
// Candidate relative limits, ascending.
extern const float Truncation_Candidates[Truncation_Candidate_Count];

// Milliseconds a read or storage error stays on the status line before its
// box (tests set 0).
extern int Truncation_Read_Error_Wait_Ms;

// Widest Jacobian row whose columns fit 16 bits.
constexpr int64_t Truncation_Narrow_Columns = 65534;

// Counts, in one read of the file, the elements each candidate keeps (an
// element counts when its magnitude is at least limit x row maximum; every
// count starts at 1) and picks the smallest candidate whose count is below
// budget. 0 with *limit and *count set; 1 when no candidate fits (no
// message) or the file cannot be opened or read (filled into report).
int Truncation_Test_Limit(int64_t R, int64_t N, const char* path, float* limit, int64_t budget,
                          int64_t* count, Run_Report* report);

// The rows Truncation_Data packs and the arrays that take them.
struct Truncation_Data_Request {
    int64_t R = 0;                  // rows of the file
    int64_t N = 0;                  // values per row
    const char* path = nullptr;     // the Jacobian row file
    float limit = 0;                // relative to each row's largest magnitude
    int64_t storage = 0;            // elements the arrays hold (past N + 1 spare)
    int64_t* starts = nullptr;      // out: R + 1 row starts, 1-based
    uint16_t* columns16 = nullptr;  // out: 1-based columns (N <= Truncation_Narrow_Columns)
    int32_t* columns32 = nullptr;   // out: 1-based columns (wider rows)
    float* values = nullptr;        // out: the kept elements
};

// Packs the rows with the limit (an element is kept when its magnitude is
// strictly above limit x row maximum, so no more than the test counted).
// Writes columns16 when N <= Truncation_Narrow_Columns, else columns32. 0, or
// 1 after a message in report (open, read, or more elements than storage).
int Truncation_Data(const Truncation_Data_Request* request, Run_Report* report);
