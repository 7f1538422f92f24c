// The numerical factorisation of a supernodal Cholesky factor on several
// threads.
//
// The library's own supernodal factorisation takes the supernodes one after
// another and spreads only the dense work of each over the BLAS's threads:
// at the size of the program's meshes (10^5 nodes) most supernodes are far
// too small for that, and the factorisation ran on one thread whatever the
// program's count. Here the supernodes of separate branches of the
// elimination tree are factorised at the same time, each on the thread that
// takes it, as soon as the supernodes below it are done. The few widest
// supernodes near the top hold most of the work (on a mesh of 10^5 nodes the
// last one alone half of it): they and their ancestors are cut into tiles of
// a size fixed by the supernode alone, each tile a task of its own (the
// updates it takes, then the steps of its blocked dense factor).
//
// Every supernode is computed by one fixed sequence of operations: its
// entries of the matrix, less the updates of the supernodes below it that
// reach it, taken in ascending order, each formed by single-threaded dense
// products on the same tiles, then its dense Cholesky factor and triangular
// solve by the same steps. Which thread takes a task and when changes
// nothing: the factor is the same, to the last bit, on any thread count.
#pragma once

#include <complex>
#include <cstdint>

#include <suitesparse/cholmod.h>

// The work plan of one symbolic factor and one pattern: which supernodes
// update which, where each entry of the matrix goes in the factor.
// Depends on the pattern alone, so it serves every factorisation of that
// pattern.
struct Supernodal_Plan;

// Makes the plan of the symbolic supernodal factor L (after the analysis)
// for the matrix A (its lower triangle by columns, CHOLMOD's form, the
// factor's pattern). Null when L is not supernodal or out of memory.
Supernodal_Plan* Make_Supernodal_Plan(const cholmod_sparse* A, const cholmod_factor* L);
void Free_Supernodal_Plan(Supernodal_Plan** plan);
// The supernodes whose work is shared out over the threads in tiles
// (the others are each taken whole by one thread).
int64_t Supernodal_Plan_Shared_Count(const Supernodal_Plan* plan);

// Factorises A into L (supernodal, L L'; its values allocated by the
// caller) on up to `threads` threads. 0 on success; 1 when A is not
// positive definite (L->minor is then the first column that failed, else
// L->n); -1 when the work space could not be allocated.
int Factorise_Supernodal(const Supernodal_Plan* plan, const cholmod_sparse* A, cholmod_factor* L, int threads);

// The same for a complex symmetric (not Hermitian) matrix: A = L L' with
// plain transposes, no conjugates, and no pivoting, which the matrices of
// the program's complex conductivities (a positive real part, a small
// phase) do not need. ax holds A's values in the order of the pattern A the
// plan was made for (its values unused), lx the factor's values in L's
// layout (L->xsize of them, allocated by the caller); L itself only gives
// the layout and is not changed. Same results as the real one, with 1 when
// a pivot is zero or tiny against its column's diagonal entry of A (or not
// finite), *minor then the first column that failed (else n).
int Factorise_Supernodal_Complex(const Supernodal_Plan* plan, const cholmod_factor* L,
                                 const std::complex<double>* ax, std::complex<double>* lx, int threads,
                                 int64_t* minor);
