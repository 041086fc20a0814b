// The LAPACK routines the engines call, as gfortran compiles them: every
// argument by address, the integer type is int, and each character
// argument's length follows the others. Outside the library's namespace:
// one declaration for every caller.
#pragma once

#include <cstddef>

extern "C" {
void sgels_(const char* trans, const int* m, const int* n, const int* nrhs, float* a, const int* lda, float* b,
            const int* ldb, float* work, const int* lwork, int* info, size_t transLength);
void sgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, float* a, const int* lda, float* s,
             float* u, const int* ldu, float* vt, const int* ldvt, float* work, const int* lwork, int* info,
             size_t jobuLength, size_t jobvtLength);
// The steps of sgesvd_'s path for a matrix with a few more columns than
// rows, for callers that decompose many small systems of one shape: the
// unblocked bidiagonal reduction and generation of the right reflectors
// (what sgebrd_ and sorgbr_ run for matrices below their block size, here
// without their block-size queries), the copy and the bidiagonal QR.
void sgebd2_(const int* m, const int* n, float* a, const int* lda, float* d, float* e, float* tauq, float* taup,
             float* work, int* info);
void sorgl2_(const int* m, const int* n, const int* k, float* a, const int* lda, const float* tau, float* work,
             int* info);
void slacpy_(const char* uplo, const int* m, const int* n, const float* a, const int* lda, float* b, const int* ldb,
             size_t uploLength);
void sbdsqr_(const char* uplo, const int* n, const int* ncvt, const int* nru, const int* ncc, float* d, float* e,
             float* vt, const int* ldvt, float* u, const int* ldu, float* c, const int* ldc, float* work, int* info,
             size_t uploLength);
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb,
            int* info);
void dsytrf_(const char* uplo, const int* n, double* a, const int* lda, int* ipiv, double* work, const int* lwork,
             int* info, size_t uploLength);
void dsytri_(const char* uplo, const int* n, double* a, const int* lda, const int* ipiv, double* work, int* info,
             size_t uploLength);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, size_t uploLength);
void dpotrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda, double* b,
             const int* ldb, int* info, size_t uploLength);
}
