// Profile matching of the active shape model search: for one landmark at one
// pyramid level, the offset whose grey-level profile lies nearest (by the
// level's trained matrix) to the landmark's mean profile.
//
// Frame: shape points are centred on the level image, x to the right, y up;
// W/2 and H/2 are integer halves, coordinates rounded by iRound.
//  - Whisker pixel (one-dimensional profiles): column clamp(W/2 + iRound(x),
//    0, W - 1), row H - 1 - clamp(H/2 + iRound(y), 0, H - 1); outside the
//    image the nearest border pixel.
//  - Patch cell (two-dimensional profiles): column W/2 + iRound(x), row
//    H/2 - iRound(y) - 1, not clamped; cells outside the gradient matrix,
//    or in a null gradient slot, read as 0.
// A profile type word (ProfSpec) holds the type bytes of up to three
// sub-profiles in bytes 0..2 and shared flags in byte 3; bit 31 marks a
// two-dimensional profile (a square patch of the gradient image).
#pragma once

#include <cstdint>
#include <vector>

#include "engutil/shapemodel/AsmMatrix.h"
#include "engutil/shapemodel/AsmRecords.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

constexpr uint32_t kProf2d = 0x80000000u;
// Samples the whisker buffer of one landmark holds (a 50 x 50 TqMat).
constexpr int kWhiskerCapacity = 2500;

// Byte iSub of spec with byte 3 kept above it.
uint32_t GetSubProfSpec(uint32_t spec, int iSub);
int nSubProfsForProfSpec(uint32_t spec);
// The patch side (square root of n, truncated) for a two-dimensional spec,
// else n.
int nGetProfWidth(int n, uint32_t spec);
// 0 when the level has no such profile.
int nGetProfWidthFromModel(int iPoint, int iSub, const tAsmLev& lev);

// A matrix in the triplet form of the model text: 3 columns, element (0, 2)
// equal to -9999.
bool fSparseMat(const TqMat* mat);
// Resizes elems to the matrix's row count (new elements zeroed) and copies
// each row (row, column truncated to 16 bits, value as float); element 0 is
// the marker row. A null matrix or one with fewer than 3 columns leaves
// elems untouched.
void CopyMatToSparseMat(tSparseMat& elems, const TqMat* mat);

// Builds grads[0], the gradient-below-right matrix of img, when one of the
// first nPoints type words is two-dimensional; else does nothing. The
// two-dimensional type words must all be equal: otherwise "ProfSpec not
// constant over all 2D profiles" goes to standard error, nothing is built
// and the answer is false, as it is when img is not an 8-bit grey image or
// the matrix cannot be had.
bool InitGradsIfNeeded(std::vector<TqMat*>& grads, const std::vector<uint32_t>& profSpecs, const QvImage* img,
                       int nPoints);

// The best offsets of landmark iPoint: ix along the whisker (iy 0) for a
// one-dimensional profile, (ix, iy) in the patch grid for a two-dimensional
// one. Ties: a later candidate with an equal distance replaces the best when
// ix & iy <= 0; a distance that is not a number never wins. (0, 0) when
// nothing is usable, including a landmark whose profile or matrix does not
// fit (a whisker of more than kWhiskerCapacity samples, a dense matrix that
// is not n x n, a sparse element outside 0..n-1). `level` is not read.
void FindBestMatchingProf(int& ix, int& iy, int iPoint, const QvPoint2D32f* shape, const tLand* landTab,
                          int searchRadius, const tSearchImages& images, const tAsmLev& lev, double sigmoidScale,
                          int level, bool explicitPrevNext, double normalizedProfLen);

// One whisker step of landmark iPoint at `angle` (radians, 0 in the search):
// the dominant component is +-1.
void GetProfStepSize(double& dx, double& dy, const QvPoint2D32f* shape, int iPoint, double angle,
                     const tLand* landTab, bool explicitPrevNext);

// The search's steps on their own.
// Unit normal of the averaged tangent prev -> point -> next turned by angle;
// unit(point - prev) when that is (near) zero.
void GetBisector(QvPoint2D64d& out, const QvPoint2D64d& prev, const QvPoint2D64d& point,
                 const QvPoint2D64d& next, double angle);
// Row 0 (running on into the next rows) of out := the 2h + 1 sample
// differences of the whisker, h = (width - 1) / 2, centred on the landmark
// moved sideways to (x + offset dy, y - offset dx). Nothing when out cannot
// hold them. spec is not read.
void PrepareProf1D(const QvImage* img, const QvPoint2D32f* shape, uint32_t spec, const tLand* landTab, int iPoint,
                   int width, int& widthOut, double angle, double offset, bool explicitPrevNext, TqMat* out);
// prof[0..n-1] := the window of the whisker for `offset`, normalised; zeros
// for a null whisker (and for elements past its end). spec, img, iPoint are
// not read.
void Get1dProf(double* prof, int n, int whiskerLen, uint32_t spec, const QvImage* img, int iPoint, int offset,
               const TqMat* whisker, double normalizedProfLen);
// Divides by sum |p| / (n * normalizedProfLen) unless that is below 1e-10.
void Normalize1d(double* prof, int n, uint32_t spec, double normalizedProfLen);
void Get2dProfFromGradMats(double* prof, int n, uint32_t spec, int iSub, const std::vector<TqMat*>& grads,
                           const QvPoint2D32f* shape, int iPoint, int ix, int iy, int side);
// p s / (|p s| + 0.1 sigmoidScale) with s = n normalizedProfLen / sum |p|;
// a zero patch gives values that are not numbers.
void Normalize2d(double* prof, int n, uint32_t spec, double sigmoidScale, double normalizedProfLen);
void Get2dProf(double* prof, int n, uint32_t spec, int iSub, const std::vector<TqMat*>& grads,
               const QvPoint2D32f* shape, int iPoint, int ix, int iy, int side, double sigmoidScale,
               double normalizedProfLen);
// The distance of one candidate to the landmark's mean profile; NaN when
// the landmark's profile or matrix does not fit.
double GetProfDist(const tSearchImages& images, int iPoint, int ix, int iy, int whiskerLen, const tAsmLev& lev,
                   const QvPoint2D32f* shape, double sigmoidScale, const TqMat* whisker,
                   double normalizedProfLen);
// grads gets nSubProfsForProfSpec(spec) slots and, for a two-dimensional
// spec, slot 0 the gradient matrix of img. False when it cannot be built.
bool InitGrads(std::vector<TqMat*>& grads, const QvImage* img, uint32_t spec);
// G(r, c) = (I(r, c+1) - I(r, c)) + (I(r+1, c) - I(r, c)), last row and
// column 0; grad must have imgMat's size.
void InitGrads_GradBelowRight(TqMat* grad, const TqMat* imgMat);
// Elements row0 <= r < rowEnd, col0 <= c < colEnd := value (clipped to the
// matrix).
void FillGslMatElem(TqMat* mat, double value, int row0, int col0, int rowEnd, int colEnd);

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
