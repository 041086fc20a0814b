/*
 * Raises the contrast of a 32-bit BGRA picture in place, optionally after a whiteboard step or
 * before a grey conversion. ContrastEnhance splits it into hue, saturation and value planes,
 * builds edge-weighted histograms of the last two, turns each into a clipped equalisation curve
 * and maps the plane through it. For parallel work a method fills the per-thread blocks, RunStage
 * sets nStage, and RunShare picks the routine for its share. The blocks, nStage and the gains set
 * by ProcessImage are shared state, so calls on one object must not overlap.
 */
#include "photo/note/NoteEnhancer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Nearest index with ties to even, held within 0 ... n - 1 (NaN gives 0).
inline int32_t ClampedIndex(float position, int32_t n) {
  if (!(position >= 0.f)) return 0;
  const float last = float(n - 1);
  // Comparing as floats first keeps huge or infinite positions away from the cast, which is
  // undefined outside the int32_t range.
  if (position >= last) return n - 1;
  return int32_t(std::nearbyint(position));
}

}  // namespace

// The pictures the enhancer walks must pass it: a stride below four bytes a
// pixel makes the rows overlap and runs the last one past the buffer, and a
// negative size wraps the sizes of the planes taken for it.
bool NoteEnhancer::Addressable(const AutoNoteImage& picture) {
  return picture.pData != nullptr && picture.nWidth > 0 && picture.nHeight > 0 &&
         int64_t(picture.nStride) >= int64_t(picture.nWidth) * 4;
}

void NoteEnhancer::TableFree::operator()(uint8_t* table) const { engutil::g_memory_manager.AlignedFree(table); }

NoteEnhancer::NoteEnhancer() {
  pDivisionTable.reset(static_cast<uint8_t*>(engutil::g_memory_manager.AlignedMalloc(65536, 32)));
  uint8_t* table = pDivisionTable.get();
  for (int32_t i = 0; i < 256; ++i) {
    // Entry i * 256 + b holds 255 * i / b cut to 255, so 50 over 200 gives 63. Column 0 is filled
    // apart to avoid dividing by zero: it holds 0 for i = 0 and 255 for the other rows.
    table[i * 256] = uint8_t(std::min(255 * i, 255));
    for (int32_t b = 1; b < 256; ++b) table[i * 256 + b] = uint8_t(std::min(255 * i / b, 255));
  }
  const int32_t count = std::max(1, engutil::g_cpu_count.GetSuggestedThreadNumber());
  MakeWorkers(count, &NoteEnhancer::MultiCore,
              [this](NoteEnhancerThreadParam& p, int32_t i) {
                p.nIndex = i;
                // The block keeps this object's address, so the object must stay where it was
                // built while the workers exist.
                p.pOwner = this;
              },
              pThreadParam, pThreadShell);
  nThreadCount = count;
}

NoteEnhancer::~NoteEnhancer() {
  // The shells go first, the last one first (delete[] runs backwards).
  pThreadShell.reset();
  pThreadParam.reset();
}

void NoteEnhancer::SetThreadPool(PThreadPool* pool) {
  pThreadPool = pool;
  for (int32_t i = 0; i < nThreadCount; ++i) pThreadShell[i].SetThreadPool(pool);
  colorConvert.SetThreadPool(pool);
}

void NoteEnhancer::ClearStageLog() { nStageLogCount = 0; }

// Gives every block the same geometry; the caller then adds what the stage needs besides.
// SetImageInputs writes the same width and height fields, so each stage must fill its inputs anew
// before RunStage.
void NoteEnhancer::SetPlaneInputs(float* plane, int32_t width, int32_t height, int32_t planeStride,
                                  int32_t binCount) {
  for (int32_t k = 0; k < nThreadCount; ++k) {
    NoteEnhancerThreadParam& p = pThreadParam[k];
    p.pPlane = plane;
    p.nWidth = width;
    p.nHeight = height;
    p.nPlaneStride = planeStride;
    p.nBinCount = binCount;
  }
}

void NoteEnhancer::SetImageInputs(uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                                  const uint8_t* board, int32_t boardStride) {
  for (int32_t k = 0; k < nThreadCount; ++k) {
    NoteEnhancerThreadParam& p = pThreadParam[k];
    p.pImage = pixels;
    p.nWidth = width;
    p.nHeight = height;
    p.nImageStride = stride;
    p.pBoard = board;
    p.nBoardStride = boardStride;
  }
}

void NoteEnhancer::RunStage(int32_t stage) {
  // Has to be set before the shares start, since each of them reads it to choose its work. A full
  // log drops further entries, but the stage still runs.
  nStage = stage;
  if (nStageLogCount < kStageLogSize) nStageLog[nStageLogCount++] = stage;
  ForkJoinShares(pThreadShell.get(), nThreadCount, [this](int32_t k) { RunShare(pThreadParam[k]); });
}

void* NoteEnhancer::MultiCore(void* param) {
  auto* p = static_cast<NoteEnhancerThreadParam*>(param);
  if (p != nullptr && p->pOwner != nullptr) p->pOwner->RunShare(*p);
  return nullptr;
}

// In the histogram and mapping stages, the trailing k and t select the overloads that do the work
// directly; those without them would start another stage from inside a share. With 4 threads,
// share 1 maps rows 1, 5, 9 and so on.
void NoteEnhancer::RunShare(NoteEnhancerThreadParam& p) {
  const int32_t k = p.nIndex, t = nThreadCount;
  switch (nStage) {
    case StageCompensateLocal:
      CompensateWhiteboardColor(p.pImage, p.nWidth, p.nHeight, p.nImageStride, p.pBoard, p.nBoardStride, k, t);
      break;
    case StageCompensateGlobal:
      CompensateWhiteboardColor(p.pImage, p.nWidth, p.nHeight, p.nImageStride, p.pBoard, k, t);
      break;
    case StageEdgeHistogram:
      ComputeEdgeMidValueHistogram(p.pPlane, p.fMaxValue, p.nWidth, p.nHeight, p.nPlaneStride, p.pHistogram,
                                   p.nBinCount, k, t);
      break;
    case StageApplyMapping:
      ApplyMapping(p.pPlane, p.nWidth, p.nHeight, p.nPlaneStride, p.pMapping, p.fMappingScale, p.nBinCount, k, t);
      break;
    default:
      break;
  }
}

// Mode 0 succeeds without touching the picture, even one with no pixel data; modes 1 to 3 need
// data and format 0, and other modes fail.
bool NoteEnhancer::ProcessImage(AutoNoteImage* picture, AutoNoteEnhanceParameter parameter) {
  ClearStageLog();
  if (picture == nullptr) return false;
  const int32_t mode = parameter.nMode;
  if (mode >= 1 && mode <= 3 && picture->pData == nullptr) return false;
  if (mode == 0) return true;
  // A strength of 50 gives a contrast gain of 2 and a saturation gain of 1.5; 25 halves both.
  // ContrastEnhance multiplies them into its clip factors, so they are set before the mode is
  // dispatched.
  param.fContrastGain = float(parameter.nContrastStrength) * 2.f / 50.f;
  param.fSaturationGain = float(parameter.nSaturationStrength) * 1.5f / 50.f;
  if (mode < 1 || mode > 3 || picture->nFormat != 0) return false;
  if (mode == 1) return HighContrastEnhance(picture);
  if (mode == 2) return ModerateEnhance(picture);
  return GrayScaleEnhance(picture);
}

bool NoteEnhancer::HighContrastEnhance(AutoNoteImage* picture) {
  if (nWhiteboardMode != WhiteboardNone && !Whiteboardize(picture, nWhiteboardMode)) return false;
  if (nWhiteboardMode == WhiteboardLocal) return ContrastEnhance(picture, 2.0f, 1.4f);
  return ContrastEnhance(picture, 1.0f, 1.0f);
}

bool NoteEnhancer::ModerateEnhance(AutoNoteImage* picture) { return ContrastEnhance(picture, 0.7f, 0.7f); }

bool NoteEnhancer::GrayScaleEnhance(AutoNoteImage* picture) {
  if (!ModerateEnhance(picture)) return false;
  ConvertToGray(*picture);
  return true;
}

void NoteEnhancer::ConvertToGray(AutoNoteImage& picture) {
  if (!Addressable(picture)) return;
  for (int32_t y = 0; y < picture.nHeight; ++y) {
    uint8_t* row = picture.pData + int64_t(y) * picture.nStride;
    for (int32_t x = 0; x < picture.nWidth; ++x) {
      uint8_t* p = row + 4 * x;
      // The weights add up to 65536, so white stays 255, and 32768 rounds to nearest; pure red
      // gives 76. Byte 3 is left as it was.
      const uint32_t luma = (19595u * p[2] + 38470u * p[1] + 7471u * p[0] + 32768u) >> 16;
      p[0] = p[1] = p[2] = uint8_t(luma);
    }
  }
}

bool NoteEnhancer::ContrastEnhance(AutoNoteImage* picture, float valueStrength, float saturationStrength) {
  fLastValueStrength = valueStrength;
  fLastSaturationStrength = saturationStrength;
  if (picture == nullptr || picture->pData == nullptr || picture->nFormat != 0) return false;
  // A picture without a row or a column has no pixel to change.
  if (picture->nWidth >= 0 && picture->nHeight >= 0 && (picture->nWidth == 0 || picture->nHeight == 0)) return true;
  if (!Addressable(*picture)) return false;
  const int32_t w = picture->nWidth, h = picture->nHeight;
  // Rounds up to a multiple of four floats, so 10 pixels take 12. The plane helpers count this
  // stride in floats, the converter in bytes.
  const int32_t planeStride = (w + 3) & ~3;
  const uint64_t planeSize = uint64_t(planeStride) * uint64_t(h);
  float *hue = nullptr, *sat = nullptr, *val = nullptr, *hV = nullptr, *hS = nullptr;
  engutil::AutoAlignedMallocByManager<float> hueHold(hue, planeSize), satHold(sat, planeSize), valHold(val, planeSize);
  engutil::AutoAlignedMallocByManager<float> hVHold(hV, kBinCount), hSHold(hS, kBinCount);
  colorConvert.ConvertSRGBBGRA32ToPlanarHSVFloatMultiThread(picture->pData, picture->nStride, hue, sat, val,
                                                            4 * planeStride, w, h);
  // Both histograms must be ready before either mapping, because the factors compare their spreads
  // and ComputeMapping clips the histogram it is given.
  ComputeEdgeMidValueHistogram(val, 100.f, w, h, planeStride, hV, kBinCount);
  ComputeEdgeMidValueHistogram(sat, 100.f, w, h, planeStride, hS, kBinCount);
  float valueFactor = 1.f, saturationFactor = 1.f;
  ComputeStrengthAdjustFactor(hV, hS, kBinCount, valueFactor, saturationFactor);
  // The product is the clip factor: strength 0.7, factor 1 and gain 2 cap each bin at 1.4 times
  // the mean bin. A gain of 0 levels the histogram completely, which leaves an almost straight
  // curve.
  ComputeAndApplyMapping(val, w, h, planeStride, 100.f, valueStrength * valueFactor * param.fContrastGain, hV,
                         kBinCount);
  ComputeAndApplyMapping(sat, w, h, planeStride, 100.f, saturationStrength * saturationFactor * param.fSaturationGain,
                         hS, kBinCount);
  colorConvert.ConvertPlanarHSVFloatToSRGBBGRA32MultiThread(hue, sat, val, 4 * planeStride, picture->pData,
                                                            picture->nStride, w, h);
  return true;
}

// Pairs each pixel with the ones four columns right and four rows below, and adds a weight that
// grows with their difference to the bin of their midpoint. Flat areas hardly count, so a large
// plain background does not dominate the curve.
bool NoteEnhancer::ComputeEdgeMidValueHistogram(const float* plane, float maxValue, int32_t width, int32_t height,
                                                int32_t planeStride, float* histogram, int32_t binCount,
                                                int32_t firstRow, int32_t rowStep) {
  if (plane == nullptr || histogram == nullptr || !(maxValue >= FLT_MIN) || binCount < 2) return false;
  // The threaded caller sums every share's bins without clearing them, so a share that gets no
  // rows must still zero its own.
  std::fill(histogram, histogram + binCount, 0.f);
  if (rowStep < 1) rowStep = 1;
  const float o = float(binCount - 1) / maxValue;
  const float cap = (0.3f * maxValue) * (0.3f * maxValue);
  const float base = (0.05f * maxValue) * (0.05f * maxValue);
  const float least = (0.0001f * maxValue) * (0.0001f * maxValue);
  // A sixteenth is left out at each border, and four more at the far side keep the partners inside
  // the plane. With height 160, y runs from 10 to 145 and reads down to row 149.
  const int32_t yEnd = height - height / 16 - 4, xEnd = width - width / 16 - 4;
  for (int64_t y = int64_t(height / 16) + firstRow; y < yEnd; y += rowStep) {
    const float* row = plane + y * planeStride;
    const float* below = row + 4 * int64_t(planeStride);
    for (int32_t x = width / 16; x < xEnd; ++x) {
      const float a = row[x];
      const float partners[2] = {row[x + 4], below[x]};
      for (float b : partners) {
        const float d = (a - b) * (a - b);
        // With maxValue 100 the squared difference is capped at 900, less 25, and held at 0.0001
        // or more. Levels 40 and 60 add 400 - 25 = 375 to the bin of level 50; 40 and 42 add just
        // 0.0001.
        const float weight = std::max(std::min(d, cap) - base, least);
        histogram[ClampedIndex(o * ((a + b) * 0.5f), binCount)] += weight;
      }
    }
  }
  return true;
}

bool NoteEnhancer::ComputeEdgeMidValueHistogram(const float* plane, float maxValue, int32_t width, int32_t height,
                                                int32_t planeStride, float* histogram, int32_t binCount) {
  if (plane == nullptr || histogram == nullptr || !(maxValue >= FLT_MIN) || binCount < 2) return false;
  const uint64_t bins = uint64_t(binCount);
  float* scratch = nullptr;
  // Each share fills its own run of bins, so the threads need no lock; the runs are added up after
  // the stage.
  engutil::AutoAlignedMallocByManager<float> hold(scratch, bins * uint64_t(nThreadCount));
  SetPlaneInputs(const_cast<float*>(plane), width, height, planeStride, binCount);
  for (int32_t k = 0; k < nThreadCount; ++k) {
    pThreadParam[k].fMaxValue = maxValue;
    pThreadParam[k].pHistogram = scratch + bins * uint64_t(k);
  }
  RunStage(StageEdgeHistogram);
  std::fill(histogram, histogram + binCount, 0.f);
  for (int32_t k = 0; k < nThreadCount; ++k) {
    const float* own = scratch + bins * uint64_t(k);
    for (int32_t i = 0; i < binCount; ++i) histogram[i] += own[i];
  }
  return true;
}

bool NoteEnhancer::ComputeStrengthAdjustFactor(const float* valueHistogram, const float* saturationHistogram,
                                               int32_t binCount, float& valueFactor, float& saturationFactor) {
  // ContrastEnhance ignores the result, so both factors have to be usable on every failing path.
  valueFactor = 1.f;
  saturationFactor = 1.f;
  if (valueHistogram == nullptr || saturationHistogram == nullptr || binCount < 1) return false;
  float sigma[2] = {1.f, 1.f};
  const float* histograms[2] = {valueHistogram, saturationHistogram};
  for (int32_t j = 0; j < 2; ++j) {
    double total = 0, first = 0, second = 0;
    for (int32_t i = 0; i < binCount; ++i) {
      const double v = histograms[j][i];
      total += v;
      first += double(i) * v;
      second += double(i) * double(i) * v;
    }
    if (!(total >= double(FLT_MIN))) return false;
    const double mean = first / total;
    const double variance = second / total - mean * mean;
    // The floor of 1 keeps a histogram with a single filled bin from giving a zero divisor below,
    // and absorbs a variance that rounding made negative.
    sigma[j] = float(std::sqrt(std::max(1.0, variance)));
  }
  const float sigmaV = sigma[0], sigmaS = sigma[1];
  const float q = float(binCount) / 4.f;
  // A spread below a quarter of the bins asks for more strength, up to 3 times. With 256 bins,
  // sigmaV = 40 and sigmaS = 20, aV is 1.6, aS 3, w 0.5 and m 1.6, so valueFactor is 1.6 and
  // saturationFactor 0.5 + 0.5 * 0.75 = 0.875.
  const float aV = std::clamp(q / sigmaV, 1.f, 3.f), aS = std::clamp(q / sigmaS, 1.f, 3.f);
  const float w = std::clamp((sigmaV - 20.f) / 40.f, 0.f, 1.f);
  const float m = std::min(aV, 0.75f + sigmaV / sigmaS);
  valueFactor = (1.f - w) * m + w * (sigmaS > sigmaV ? m : aV);
  saturationFactor = w + (1.f - w) * std::min(aS, 1.5f * sigmaS / sigmaV);
  return true;
}

// Clips tall bins, shares the excess among all bins and scales the running sum to maxValue; the
// histogram is changed on the way. Bins 6, 1, 1, 0 with clipFactor 1 have limit 2 and excess 4, so
// they count as 3, 2, 2, 1, and with maxValue 100 the curve is 37.5, 62.5, 87.5, 100.
bool NoteEnhancer::ComputeMapping(float* histogram, float* curve, int32_t binCount, float clipFactor,
                                  float maxValue) {
  if (histogram == nullptr || curve == nullptr || binCount < 2) return false;
  double total = 0;
  for (int32_t i = 0; i < binCount; ++i) total += histogram[i];
  if (!(total >= double(FLT_MIN))) return false;
  const float limit = float(double(clipFactor) * total / binCount);
  double excess = 0;
  for (int32_t i = 0; i < binCount; ++i)
    if (histogram[i] > limit) {
      excess += double(histogram[i]) - double(limit);
      histogram[i] = limit;
    }
  const double e = excess / binCount;
  double running = 0;
  for (int32_t i = 0; i < binCount; ++i) {
    running += double(histogram[i]) + e;
    curve[i] = float(double(maxValue) * running / total);
  }
  // The running sum can miss the total slightly through rounding; this pins the top level to
  // maxValue.
  curve[binCount - 1] = maxValue;
  return true;
}

bool NoteEnhancer::ApplyMapping(float* plane, int32_t width, int32_t height, int32_t planeStride, const float* curve,
                                float mappingScale, int32_t curveSize, int32_t firstRow, int32_t rowStep) {
  if (plane == nullptr || curve == nullptr || curveSize < 1) return false;
  if (rowStep < 1) rowStep = 1;
  for (int64_t y = firstRow; y < height; y += rowStep) {
    float* row = plane + y * planeStride;
    // Takes the nearest curve entry without interpolation, so the plane ends up with at most
    // curveSize distinct levels.
    for (int32_t x = 0; x < width; ++x) row[x] = curve[ClampedIndex(mappingScale * row[x], curveSize)];
  }
  return true;
}

bool NoteEnhancer::ApplyMapping(float* plane, int32_t width, int32_t height, int32_t planeStride, const float* curve,
                                float mappingScale, int32_t curveSize) {
  if (plane == nullptr || curve == nullptr || curveSize < 1) return false;
  SetPlaneInputs(plane, width, height, planeStride, curveSize);
  for (int32_t k = 0; k < nThreadCount; ++k) {
    pThreadParam[k].pMapping = curve;
    pThreadParam[k].fMappingScale = mappingScale;
  }
  RunStage(StageApplyMapping);
  return true;
}

bool NoteEnhancer::ComputeAndApplyMapping(float* plane, int32_t width, int32_t height, int32_t planeStride,
                                          float maxValue, float clipFactor, float* histogram, int32_t binCount) {
  if (plane == nullptr || histogram == nullptr || !(maxValue >= FLT_MIN) || binCount < 2) return false;
  float* curve = nullptr;
  engutil::AutoAlignedMallocByManager<float> hold(curve, uint64_t(binCount));
  // Without a curve the plane keeps its values.
  if (!ComputeMapping(histogram, curve, binCount, clipFactor, maxValue)) return true;
  // The scale matches the one the histogram was built with, so a level looks up the bin it would
  // be counted in.
  return ApplyMapping(plane, width, height, planeStride, curve, float(binCount - 1) / maxValue, binCount);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
