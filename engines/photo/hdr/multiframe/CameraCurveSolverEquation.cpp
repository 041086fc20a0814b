// The least-squares solve of the direct curve estimate, the solver's one use
// of OpenCV's C interface.
#include <opencv2/core/core_c.h>

#include <cstring>
#include <vector>

#include "photo/hdr/multiframe/CameraCurveSolver.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void CameraCurveSolver::SolveRadianceEquation(float* A, float* b, float* x, int32_t rows, int32_t columns) {
  // A variable whose column is all zero is not seen by any equation; its
  // minimum-norm value is 0. OpenCV's decomposition does not reliably give
  // it that (it hands such variables values in the thousands), so they are
  // left out of the solve and set to 0.
  std::vector<int32_t> seen;
  seen.reserve(size_t(columns));
  for (int32_t c = 0; c < columns; ++c)
    for (int32_t r = 0; r < rows; ++r)
      if (A[size_t(r) * size_t(columns) + size_t(c)] != 0.0f) {
        seen.push_back(c);
        break;
      }
  std::memset(x, 0, sizeof(float) * size_t(columns));
  // OpenCV raises its error for a matrix without rows or columns.
  if (seen.empty() || rows < 1) return;
  const int32_t kept = int32_t(seen.size());
  std::vector<float> packed;
  float* system = A;
  if (kept < columns) {
    packed.resize(size_t(rows) * size_t(kept));
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t k = 0; k < kept; ++k)
        packed[size_t(r) * size_t(kept) + size_t(k)] = A[size_t(r) * size_t(columns) + size_t(seen[size_t(k)])];
    system = packed.data();
  }
  std::vector<float> solution(size_t(kept), 0.0f);

  CvMat* matrix = cvCreateMatHeader(rows, kept, CV_32FC1);
  CvMat* rhs = cvCreateMatHeader(rows, 1, CV_32FC1);
  CvMat* result = cvCreateMatHeader(kept, 1, CV_32FC1);
  cvSetData(matrix, system, matrix->step);
  cvSetData(rhs, b, rhs->step);
  cvSetData(result, solution.data(), result->step);
  cvSolve(matrix, rhs, result, CV_SVD);
  cvReleaseMat(&matrix);
  cvReleaseMat(&rhs);
  cvReleaseMat(&result);
  for (int32_t k = 0; k < kept; ++k) x[seen[size_t(k)]] = solution[size_t(k)];
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
