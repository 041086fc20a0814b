// The least-squares solve of the direct curve estimate, the solver's one use
// of OpenCV's C interface.
#include <opencv2/core/core_c.h>

#include "photo/hdr/multiframe/CameraCurveSolver.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void CameraCurveSolver::SolveRadianceEquation(float* A, float* b, float* x, int32_t rows, int32_t columns) {
  CvMat* matrix = cvCreateMatHeader(rows, columns, CV_32FC1);
  CvMat* rhs = cvCreateMatHeader(rows, 1, CV_32FC1);
  CvMat* solution = cvCreateMatHeader(columns, 1, CV_32FC1);
  cvSetData(matrix, A, matrix->step);
  cvSetData(rhs, b, rhs->step);
  cvSetData(solution, x, solution->step);
  cvSolve(matrix, rhs, solution, CV_SVD);
  cvReleaseMat(&matrix);
  cvReleaseMat(&rhs);
  cvReleaseMat(&solution);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
