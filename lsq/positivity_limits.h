// Logarithmic bounded transforms and the limit tables of the positivity
// constraint of time-lapse inversion.
//
// A resistivity m that must stay within [lo, hi], above lo or below hi is
// inverted as an unbounded parameter u (L = ln m, Llo = ln lo, Lhi = ln hi):
//   type 0       (both):  u = asin(sqrt|(L - Llo)/(Lhi - Llo)|),
//                         m = exp(Llo + (Lhi - Llo) sin^2 u),
//                         d(ln m)/du = (Lhi - Llo) sin 2u
//   types 2, 4   (lo):    u = sqrt|L - Llo|, m = exp(Llo + u^2), d(ln m)/du = 2u
//   types 1, 3   (hi):    u = sqrt|Lhi - L|, m = exp(Lhi - u^2), d(ln m)/du = -2u
// A value on the wrong side of a one-sided limit maps to its mirror image
// (the magnitude is taken before the square root); in type 0 a value below lo
// is mirrored and a value above hi is taken as hi.
//
// The numbering is that of the positivity types: the one-sided "decrease"
// types (1, 3) bound a value from above, the "increase" types (2, 4) from
// below.
//
// Limit tables: S series of `cells` model cells, series-major (parameter
// p = s cells + k). m_s is the value of a cell in series s, d the overshoot
// allowed beyond a limit (positivity_overshoot). Every table is built afresh
// from the model values given: reference, lower, upper and type of every
// parameter are written (nothing is left from an earlier table).
#pragma once

#include <cstdint>

float Log_Bounded_Transform(float m, float lo, float hi, int type);
float Log_Bounded_Inverse_Transform(float u, float lo, float hi, int type);
// d(ln m)/du at the parameter u.
float Log_Bounded_Transform_Derivative(float u, float lo, float hi, int type);

// The positivity constraint types (positivity_used).
enum {
    POSITIVITY_NONE = 0,
    POSITIVITY_DECREASE_FROM_FIRST = 1,
    POSITIVITY_INCREASE_FROM_FIRST = 2,
    POSITIVITY_DECREASE_MONOTONIC = 3,
    POSITIVITY_INCREASE_MONOTONIC = 4,
};

// The limit table of one positivity step (count = S cells entries each).
struct Positivity_Limits {
    int64_t count = 0;
    float* reference = nullptr;   // the model value the table was built from
    float* lower = nullptr;
    float* upper = nullptr;
    int32_t* type = nullptr;      // logarithmic transform type
    float* u = nullptr;           // transformed parameter of the reference
    float* derivative = nullptr;  // d(ln m)/du there
};
// 0, or 1 when the arrays cannot be allocated (nothing kept).
int Allocate_Positivity_Limits(Positivity_Limits* t, int64_t count);
void Free_Positivity_Limits(Positivity_Limits* t);

// Decrease from the first model (type 1): the first series is bounded from
// below by (1 - d/2) m_0 (or sqrt(m_0 M) when every later value M lies well
// below it), the later series from above by (1 + d/2) m_0 (or sqrt(m_s m_0)
// when well below it).
void Set_Model_Limit_Table(Positivity_Limits* t, int S, int64_t cells, const float* model, float d);
// Increase from the first model (type 2): the mirror image of the above.
void Set_Model_Limit_Table_Increase(Positivity_Limits* t, int S, int64_t cells, const float* model, float d);
// Decrease monotonically (type 3): each later series bounded from above by
// the previous one (and by the first), within d/4.
void Set_Model_Limit_Table_Decrease_Monotonic(Positivity_Limits* t, int S, int64_t cells, const float* model,
                                              float d);
// Increase monotonically (type 4): the mirror image; the first series is
// bounded from above.
void Set_Model_Limit_Table_Increase_Monotonic(Positivity_Limits* t, int S, int64_t cells, const float* model,
                                              float d);
// The positivity section of the data file: mode 2 asks for an increase from
// the first model within the fixed factors 0.9975 and 1.0025, any other mode
// for a decrease (each later series below the first and, within d/4, below
// the previous one).
void Set_Model_Limit_Table_File(Positivity_Limits* t, int S, int64_t cells, const float* model, float d);
void Set_Model_Limit_Table_File_Increase(Positivity_Limits* t, int S, int64_t cells, const float* model);

// The table of a positivity type and data-file mode (file mode above 0 wins).
void Set_Positivity_Limit_Table(Positivity_Limits* t, int type, int file_mode, int S, int64_t cells,
                                const float* model, float d);

// Moves the model (S series, resistivities) into the constraint, cell by
// cell: type 1 brings the first series and every later value above it to the
// running geometric mean h of the first value and the later values above it;
// type 2 is the mirror; types 3 and 4 do the same and then, for each pair of
// consecutive series, set a pair on the wrong side to its geometric mean.
void Truncate_Positivity_Model(int type, int S, int64_t cells, float* model);

// u and d(ln m)/du of every parameter of the table's reference; returns the
// mean magnitude of the derivatives (summed in double precision).
double Positivity_Transform_Derivatives(Positivity_Limits* t);
