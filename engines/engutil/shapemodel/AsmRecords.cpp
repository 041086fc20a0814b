#include "engutil/shapemodel/AsmRecords.h"

#include <cmath>
#include <cstdlib>

#include "engutil/shapemodel/AsmBuiltInModel.h"
#include "engutil/shapemodel/AsmMatrix.h"
#include "engutil/shapemodel/AsmReader.h"
#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

TqMat* tqmAlloc(int32_t nrows, int32_t ncols) {
  if (nrows < 0 || ncols < 0) return nullptr;
  const uint64_t count = static_cast<uint64_t>(nrows) * static_cast<uint64_t>(ncols);
  auto* mat = static_cast<TqMat*>(std::malloc(sizeof(TqMat)));
  if (mat == nullptr) return nullptr;
  // One element at least, so that an empty matrix still has an array.
  mat->data = static_cast<double*>(std::malloc((count == 0 ? 1 : count) * sizeof(double)));
  if (mat->data == nullptr) {
    std::free(mat);
    return nullptr;
  }
  mat->nrows = nrows;
  mat->ncols = ncols;
  return mat;
}

void tqmFree(TqMat** mat) {
  if (mat == nullptr || *mat == nullptr) return;
  (*mat)->nrows = 0;
  (*mat)->ncols = 0;
  std::free((*mat)->data);
  (*mat)->data = nullptr;
  std::free(*mat);
  *mat = nullptr;
}

namespace {

void FreeMatrices(std::vector<std::vector<TqMat*>>& mats) {
  for (auto& perLandmark : mats) {
    for (TqMat*& mat : perLandmark) tqmFree(&mat);
  }
}

// A new matrix of src's size holding src * factor; null when it cannot be
// had.
TqMat* ScaledCopy(const TqMat* src, double factor) {
  TqMat* out = tqmAlloc(src->nrows, src->ncols);
  if (out != nullptr) tqmScale(src, out, factor);
  return out;
}

}  // namespace

tAsmModel::~tAsmModel() {
  tqmFree(&MeanShape);
  tqmFree(&EigVecs);
  tqmFree(&EigVecsT);
  // Every level, not only 0..nMaxLev: a model left half read by a refused
  // text may hold matrices above the level count it gave.
  for (int lev = kAsmLevelCount - 1; lev >= 0; --lev) {
    tAsmLev& level = AsmLevs[lev];
    tqmFree(&level.AvShape);
    tqmFree(&level.EigVals);
    FreeMatrices(level.Covars);
    FreeMatrices(level.Profs);
  }
}

float GetPyrScale(int level, float ratio) {
  return static_cast<float>(std::pow(static_cast<double>(ratio), level));
}

bool SetAsmDerivedFields(tAsmModel& model) {
  tAsmLev& level0 = model.AsmLevs[0];
  if (level0.AvShape == nullptr || level0.EigVals == nullptr || model.EigVecs == nullptr ||
      model.nMaxLev < 0 || model.nMaxLev >= kAsmLevelCount) {
    return false;
  }

  tqmFree(&model.MeanShape);
  model.MeanShape = tqmAlloc(level0.AvShape->nrows, level0.AvShape->ncols);
  if (model.MeanShape == nullptr) return false;
  tqmCopy(level0.AvShape, model.MeanShape);

  tqmFree(&model.EigVecsT);
  model.EigVecsT = tqmAlloc(model.EigVecs->ncols, model.EigVecs->nrows);
  if (model.EigVecsT == nullptr) return false;
  tqmTranspose(model.EigVecs, model.EigVecsT);

  bool twoDimensional = false;
  for (uint32_t spec : level0.ProfSpecs) {
    if ((spec & 0x80000000u) != 0) twoDimensional = true;
  }
  model.MaxIterations = 4;
  model.SearchRadius = twoDimensional ? 2 : 3;
  model.GoodPercent = twoDimensional ? 90 : 75;
  for (int lev = 0; lev < kAsmLevelCount; ++lev) {
    tAsmLev& level = model.AsmLevs[lev];
    level.EigsUsed = 20;
    level.BLimit = 1.8;
    level.EigsUsedFinal = 22;
    level.BLimitFinal = 3.0;
  }
  if (twoDimensional) {
    level0.EigsUsed = 26;
    level0.BLimit = 2.0;
  }

  const double ratioSquared = static_cast<double>(model.PyramidRatio * model.PyramidRatio);
  for (int lev = 1; lev <= model.nMaxLev; ++lev) {
    tAsmLev& level = model.AsmLevs[lev];
    tqmFree(&level.EigVals);
    tqmFree(&level.AvShape);
    level.EigVals = ScaledCopy(level0.EigVals, 1.0 / std::pow(ratioSquared, lev));
    level.AvShape = ScaledCopy(level0.AvShape, 1.0 / GetPyrScale(lev, model.PyramidRatio));
    if (level.EigVals == nullptr || level.AvShape == nullptr) return false;
  }
  return true;
}

tSearchImages::~tSearchImages() {
  for (TqMat*& grad : Grads) tqmFree(&grad);
}

// The contour neighbours that differ from the landmarks before and after in
// index order (the eyebrows, eyes, nose and mouth close on themselves or
// join another contour). Bits and iMirror are not read by the search.
const tLand gLandTab[kAsmPointCount] = {
    {0, -1, 21, 1},   {0, -1, -1, -1},  {0, -1, -1, -1},  {0, -1, -1, -1},  // 0-3
    {0, -1, -1, -1},  {0, -1, -1, -1},  {0, -1, -1, -1},  {0, -1, -1, -1},  // 4-7
    {0, -1, -1, -1},  {0, -1, -1, -1},  {0, -1, -1, -1},  {0, -1, -1, -1},  // 8-11
    {0, -1, -1, -1},  {0, -1, -1, -1},  {0, -1, -1, -1},  {0, -1, -1, -1},  // 12-15
    {0, -1, -1, -1},  {0, -1, -1, -1},  {0, -1, 19, 17},  {0, -1, 20, 18},  // 16-19
    {0, -1, 32, 19},  {0, -1, 22, 0},   {0, -1, 23, 21},  {0, -1, 24, 22},  // 20-23
    {0, -1, -1, -1},  {0, -1, -1, -1},  {0, -1, -1, -1},  {0, -1, 28, 30},  // 24-27
    {0, -1, 29, 27},  {0, -1, 30, 28},  {0, -1, 27, 29},  {0, -1, 27, 29},  // 28-31
    {0, -1, 35, 33},  {0, -1, -1, -1},  {0, -1, -1, -1},  {0, -1, 34, 32},  // 32-35
    {0, -1, 34, 32},  {0, -1, -1, -1},  {0, -1, -1, -1},  {0, -1, -1, -1},  // 36-39
    {0, -1, -1, -1},  {0, -1, 40, 42},  {0, -1, -1, -1},  {0, -1, -1, -1},  // 40-43
    {0, -1, -1, -1},  {0, -1, 44, 31},  {0, -1, -1, -1},  {0, -1, 46, 37},  // 44-47
    {0, -1, 57, 51},  {0, -1, -1, -1},  {0, -1, -1, -1},  {0, -1, -1, -1},  // 48-51
    {0, -1, -1, -1},  {0, -1, -1, -1},  {0, -1, 51, 57},  {0, -1, -1, -1},  // 52-55
    {0, -1, -1, -1},  {0, -1, -1, -1},  {0, -1, -1, -1},  {0, -1, 58, 48},  // 56-59
    {0, -1, 61, 59},  {0, -1, 62, 60},  {0, -1, 55, 61},  {0, -1, 48, 54},  // 60-63
    {0, -1, 65, 63},  {0, -1, 48, 54},  {0, -1, 54, 48},  {0, -1, 48, 54},  // 64-67
};

namespace {

// The built-in text at library load, in the forms that read it then.
bool ReadBuiltInAtLoad() {
  if constexpr (settings::kShapeModelReadAtLoad) {
    return LoadASM(Model, asm_model_1);
  } else {
    return false;
  }
}

}  // namespace

tAsmModel Model;
// Defined after Model in this file, so that Model is constructed first.
bool bDummy = ReadBuiltInAtLoad();

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
