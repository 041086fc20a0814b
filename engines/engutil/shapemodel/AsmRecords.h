// The active shape model's records: its own small double matrix, the sparse
// symmetric matrix element, the pyramid level and whole-model records, the
// landmark table, the images of one level during a search, and the one
// model the engine holds.
//
// Frames: the model's shapes are centred on the mean shape's centroid with
// y up (eyes at positive y, chin negative); level l of the model is level
// 0 scaled by 1 / PyramidRatio^l. A landmark whose x and y are both exactly
// 0 is not used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engutil/image/QvImage.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// Row-major: element (r, c) at data[r * ncols + c]. Made on the heap by
// tqmAlloc with its elements uninitialised; the matrix owns `data`.
struct TqMat {
  double* data;
  int32_t nrows;
  int32_t ncols;
};
static_assert(offsetof(TqMat, nrows) == 8 && sizeof(TqMat) == 16, "TqMat is the array, then two 32-bit counts");

// A rows x cols matrix, or null when a count is negative or the memory
// cannot be had (sizes in 64-bit arithmetic; never throws).
TqMat* tqmAlloc(int32_t nrows, int32_t ncols);
// Sets both counts to 0, frees the elements, then the record, and nulls
// the pointer; a null pointer or matrix does nothing.
void tqmFree(TqMat** mat);
// Owns a matrix of tqmAlloc.
struct MatFree {
  void operator()(TqMat* m) const { tqmFree(&m); }
};
using MatHolder = std::unique_ptr<TqMat, MatFree>;

// Element 0 of a sparse matrix is a header (the marker row of its dense
// triplet form), elements 1..n the diagonal in order, the rest each
// off-diagonal pair once.
struct tSparseElem {
  int16_t iRow;
  int16_t iCol;
  float Val;
};
static_assert(sizeof(tSparseElem) == 8, "tSparseElem is two 16-bit indices and a float");

using tSparseMat = std::vector<tSparseElem>;

// One pyramid level (0 = finest). The matrices are owned by the model that
// holds the level (tAsmModel frees them); a level frees only its vectors.
struct tAsmLev {
  int32_t EigsUsed = 0;       // shape parameters kept in ordinary iterations
  int32_t EigsUsedFinal = 0;  // ... in the last allowed iteration
  double BLimit = 0;          // |b_i| <= BLimit * sqrt(lambda_i), ordinary
  double BLimitFinal = 0;     // ... last allowed iteration
  TqMat* AvShape = nullptr;   // nPoints x 2, mean shape at this level's scale
  // [landmark][sub-profile]: the distance matrix; a 1 x 1 placeholder when
  // the landmark's matrix is held in SparseCovars.
  std::vector<std::vector<TqMat*>> Covars;
  std::vector<std::vector<tSparseMat>> SparseCovars;  // empty for dense
  std::vector<std::vector<TqMat*>> Profs;             // mean profiles, n x 1
  std::vector<uint32_t> ProfSpecs;                    // bit 31: 2-D profile
  TqMat* EigVals = nullptr;   // m x 1, eigenvalues at this level's scale
};

constexpr int kAsmLevelCount = 4;
// The search and the landmark table work on exactly this many landmarks.
constexpr int kAsmPointCount = 68;

struct tAsmModel {
  int32_t nPoints = 0;
  int32_t nMaxLev = 0;  // coarsest filled level, level count - 1
  float PyramidRatio = 0;
  int32_t PyramidReduceMethod = 0;  // stored, not read by the search
  int32_t MaxIterations = 0;
  int32_t GoodPercent = 0;
  int32_t TrimCovar = 0;  // stored, not read by the search
  double SigmoidScale = 0;
  int32_t ScaledFaceWidth = 0;  // pixels between landmarks 2 and 12
  int32_t SearchRadius = 0;     // pixels
  bool ExplicitPrevNext = false;
  double NormalizedProfLen = 0;
  TqMat* MeanShape = nullptr;  // copy of level 0's AvShape
  TqMat* EigVecs = nullptr;    // 2n x m, one eigenvector per column
  TqMat* EigVecsT = nullptr;   // transpose of EigVecs
  tAsmLev AsmLevs[kAsmLevelCount];

  tAsmModel() = default;
  tAsmModel(const tAsmModel&) = delete;
  tAsmModel& operator=(const tAsmModel&) = delete;
  // Frees MeanShape, EigVecs and EigVecsT, then each level's matrices from
  // the coarsest down (levels never filled hold nulls and free nothing).
  ~tAsmModel();
};

// Ratio raised to the level, computed in double and rounded to float.
float GetPyrScale(int level, float ratio);

// The fields the model text does not carry, set after either reader has
// read it: the mean-shape copy, the transposed eigenvectors, the search
// settings that follow from the profile kind, and levels 1..nMaxLev's mean
// shapes and eigenvalues scaled from level 0's. False, with the model
// partly set, when level 0's AvShape, EigVals or the EigVecs are missing,
// nMaxLev lies outside 0..3 or a matrix cannot be allocated.
bool SetAsmDerivedFields(tAsmModel& model);

struct tLand {
  int32_t Bits;
  int32_t iMirror;  // -1 on the midline
  int32_t iPrev;    // -1: the landmark before, wrapping over 68
  int32_t iNext;    // -1: the landmark after, wrapping over 68
};
static_assert(sizeof(tLand) == 16, "tLand is four 32-bit fields");

extern const tLand gLandTab[kAsmPointCount];

// The images of one pyramid level during one search. Img is the caller's;
// the gradient matrices are built on demand (over Img) and owned here.
// Img may hold only a window of the level: its first pixel is the level's
// pixel (X0, Y0), and the level is Width x Height (0: Img's own sizes).
// Cover, when set, is called before each iteration's profile matches with
// the shape: it makes Img (and Grads) hold every pixel those matches read,
// or answers false, which ends the search.
struct tSearchImages {
  QvImage* Img = nullptr;
  std::vector<TqMat*> Grads;
  int X0 = 0, Y0 = 0;
  int Width = 0, Height = 0;
  std::function<bool(const QvPoint2D32f* shape)> Cover;

  int LevelWidth() const { return Width > 0 ? Width : (Img != nullptr ? Img->width : 0); }
  int LevelHeight() const { return Height > 0 ? Height : (Img != nullptr ? Img->height : 0); }

  tSearchImages() = default;
  tSearchImages(const tSearchImages&) = delete;
  tSearchImages& operator=(const tSearchImages&) = delete;
  ~tSearchImages();
};

// The engine's one model, filled at load and only read afterwards.
extern tAsmModel Model;

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
