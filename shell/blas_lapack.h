// Prototypes of the BLAS and LAPACK routines the program calls.
//
// The library is the system's BLAS/LAPACK (OpenBLAS, threaded) with the
// Fortran calling convention: every argument by reference, a trailing
// underscore on the name, 32-bit integers (LP64), and one hidden length
// argument per character argument at the end of the list. The hidden lengths
// are declared (size_t, as gfortran passes them) so that every call hands the
// library what it expects; the inline wrappers below pass 1 for each.
//
// Matrices are column-major. The program uses only the lower triangle ("L")
// of its symmetric matrices.
#pragma once

#include <cstddef>

using blas_int = int;

extern "C" {

// ---- Cholesky factorisation, solution and inverse (full storage) ----------
void spotrf_(const char* uplo, const blas_int* n, float* a, const blas_int* lda, blas_int* info,
             size_t uplo_len);
void spotrs_(const char* uplo, const blas_int* n, const blas_int* nrhs, const float* a,
             const blas_int* lda, float* b, const blas_int* ldb, blas_int* info, size_t uplo_len);
void spotri_(const char* uplo, const blas_int* n, float* a, const blas_int* lda, blas_int* info,
             size_t uplo_len);
void dpotrf_(const char* uplo, const blas_int* n, double* a, const blas_int* lda, blas_int* info,
             size_t uplo_len);
void dpotrs_(const char* uplo, const blas_int* n, const blas_int* nrhs, const double* a,
             const blas_int* lda, double* b, const blas_int* ldb, blas_int* info,
             size_t uplo_len);
void dpotri_(const char* uplo, const blas_int* n, double* a, const blas_int* lda, blas_int* info,
             size_t uplo_len);

// ---- Banded Cholesky -------------------------------------------------------
void dpbtrf_(const char* uplo, const blas_int* n, const blas_int* kd, double* ab,
             const blas_int* ldab, blas_int* info, size_t uplo_len);
void dpbtrs_(const char* uplo, const blas_int* n, const blas_int* kd, const blas_int* nrhs,
             const double* ab, const blas_int* ldab, double* b, const blas_int* ldb,
             blas_int* info, size_t uplo_len);

// ---- Level 3 BLAS ----------------------------------------------------------
void ssyrk_(const char* uplo, const char* trans, const blas_int* n, const blas_int* k,
            const float* alpha, const float* a, const blas_int* lda, const float* beta, float* c,
            const blas_int* ldc, size_t uplo_len, size_t trans_len);
void dsyrk_(const char* uplo, const char* trans, const blas_int* n, const blas_int* k,
            const double* alpha, const double* a, const blas_int* lda, const double* beta,
            double* c, const blas_int* ldc, size_t uplo_len, size_t trans_len);
void ssymm_(const char* side, const char* uplo, const blas_int* m, const blas_int* n,
            const float* alpha, const float* a, const blas_int* lda, const float* b,
            const blas_int* ldb, const float* beta, float* c, const blas_int* ldc,
            size_t side_len, size_t uplo_len);
void sgemm_(const char* transa, const char* transb, const blas_int* m, const blas_int* n,
            const blas_int* k, const float* alpha, const float* a, const blas_int* lda,
            const float* b, const blas_int* ldb, const float* beta, float* c,
            const blas_int* ldc, size_t transa_len, size_t transb_len);
void dgemm_(const char* transa, const char* transb, const blas_int* m, const blas_int* n,
            const blas_int* k, const double* alpha, const double* a, const blas_int* lda,
            const double* b, const blas_int* ldb, const double* beta, double* c,
            const blas_int* ldc, size_t transa_len, size_t transb_len);

// ---- Level 2 BLAS ----------------------------------------------------------
void sgemv_(const char* trans, const blas_int* m, const blas_int* n, const float* alpha,
            const float* a, const blas_int* lda, const float* x, const blas_int* incx,
            const float* beta, float* y, const blas_int* incy, size_t trans_len);
void dgemv_(const char* trans, const blas_int* m, const blas_int* n, const double* alpha,
            const double* a, const blas_int* lda, const double* x, const blas_int* incx,
            const double* beta, double* y, const blas_int* incy, size_t trans_len);

}  // extern "C"

// ---- Wrappers: values instead of pointers for the sizes, hidden lengths 1 --

inline blas_int Lapack_Dpotrf(char uplo, blas_int n, double* a, blas_int lda)
{
    blas_int info = 0;
    dpotrf_(&uplo, &n, a, &lda, &info, 1);
    return info;
}
inline blas_int Lapack_Dpotrs(char uplo, blas_int n, blas_int nrhs, const double* a, blas_int lda,
                              double* b, blas_int ldb)
{
    blas_int info = 0;
    dpotrs_(&uplo, &n, &nrhs, a, &lda, b, &ldb, &info, 1);
    return info;
}
inline blas_int Lapack_Spotrf(char uplo, blas_int n, float* a, blas_int lda)
{
    blas_int info = 0;
    spotrf_(&uplo, &n, a, &lda, &info, 1);
    return info;
}
inline blas_int Lapack_Spotrs(char uplo, blas_int n, blas_int nrhs, const float* a, blas_int lda,
                              float* b, blas_int ldb)
{
    blas_int info = 0;
    spotrs_(&uplo, &n, &nrhs, a, &lda, b, &ldb, &info, 1);
    return info;
}
inline blas_int Lapack_Dpbtrf(char uplo, blas_int n, blas_int kd, double* ab, blas_int ldab)
{
    blas_int info = 0;
    dpbtrf_(&uplo, &n, &kd, ab, &ldab, &info, 1);
    return info;
}
inline blas_int Lapack_Dpbtrs(char uplo, blas_int n, blas_int kd, blas_int nrhs, const double* ab,
                              blas_int ldab, double* b, blas_int ldb)
{
    blas_int info = 0;
    dpbtrs_(&uplo, &n, &kd, &nrhs, ab, &ldab, b, &ldb, &info, 1);
    return info;
}
// C := alpha A'A + beta C (trans 'T', A k x n) or alpha AA' + beta C (trans 'N', A n x k).
inline void Blas_Dsyrk(char uplo, char trans, blas_int n, blas_int k, double alpha,
                       const double* a, blas_int lda, double beta, double* c, blas_int ldc)
{
    dsyrk_(&uplo, &trans, &n, &k, &alpha, a, &lda, &beta, c, &ldc, 1, 1);
}
inline void Blas_Ssyrk(char uplo, char trans, blas_int n, blas_int k, float alpha, const float* a,
                       blas_int lda, float beta, float* c, blas_int ldc)
{
    ssyrk_(&uplo, &trans, &n, &k, &alpha, a, &lda, &beta, c, &ldc, 1, 1);
}
inline void Blas_Sgemv(char trans, blas_int m, blas_int n, float alpha, const float* a,
                       blas_int lda, const float* x, blas_int incx, float beta, float* y,
                       blas_int incy)
{
    sgemv_(&trans, &m, &n, &alpha, a, &lda, x, &incx, &beta, y, &incy, 1);
}
inline void Blas_Dgemv(char trans, blas_int m, blas_int n, double alpha, const double* a,
                       blas_int lda, const double* x, blas_int incx, double beta, double* y,
                       blas_int incy)
{
    dgemv_(&trans, &m, &n, &alpha, a, &lda, x, &incx, &beta, y, &incy, 1);
}
