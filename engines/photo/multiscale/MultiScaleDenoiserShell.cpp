/*
 * Tables map a setting from 0 to 255 to a high-band and a lower-band strength; DeriveStrengths
 * picks four of them and hands the settings to both denoisers. A change of the source values or of
 * the settings ends in DeriveStrengths, which needs the tables filled first. GetDenoiseImage then
 * works on the caller's planes or on a padded copy of them, and in both cases Denoise runs the
 * passes in one fixed order. Parameters and tables stay in the object between images, so one
 * set-up serves many calls.
 */
#include "photo/multiscale/MultiScaleDenoiserShell.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// 255 ((255 - k) / 255)^1.6.
inline float Curve(float k) { return 255.0f * std::pow((255.0f - k) / 255.0f, 1.6f); }

// The base curve B[0 .. 255].
void BaseCurve(float* B) {
  for (int k = 0; k < MultiScaleDenoiserShell::kTableSize; ++k) B[k] = Curve(float(k));
}

// B at x, linear between whole positions.
inline float Interpolate(const float* B, float x) {
  // x must not be negative. From 255 on the last entry is returned, which keeps B[i + 1] below
  // inside the table.
  const int i = int(x);
  if (i >= MultiScaleDenoiserShell::kTableSize - 1) return B[MultiScaleDenoiserShell::kTableSize - 1];
  const float f = x - float(i);
  return f == 0.0f ? B[i] : B[i] + f * (B[i + 1] - B[i]);
}

// A plane of the working image: the caller's rows, each replicated to the
// working width, and the last row to the working height.
void Stage(const int16_t* src, int srcPitch, int cols, int rows, int16_t* dst, int width, int height) {
  // Without source samples there is no d[cols - 1] to replicate, so the plane becomes zero. The
  // chroma planes of a picture one sample wide end up here, since 1 / 2 is 0.
  if (cols <= 0 || rows <= 0) {
    std::fill(dst, dst + ptrdiff_t(width) * height, int16_t(0));
    return;
  }
  for (int r = 0; r < rows; ++r) {
    int16_t* d = dst + ptrdiff_t(r) * width;
    std::copy_n(src + ptrdiff_t(r) * srcPitch, cols, d);
    std::fill(d + cols, d + width, d[cols - 1]);
  }
  // The copies come from the staged last row, not from the caller's, because the staged one is
  // already widened.
  for (int r = rows; r < height; ++r)
    std::copy_n(dst + ptrdiff_t(rows - 1) * width, width, dst + ptrdiff_t(r) * width);
}

void Unstage(const int16_t* src, int width, int16_t* dst, int dstPitch, int cols, int rows) {
  for (int r = 0; r < rows; ++r) std::copy_n(src + ptrdiff_t(r) * width, cols, dst + ptrdiff_t(r) * dstPitch);
}

}  // namespace

MultiScaleDenoiserShell::MultiScaleDenoiserShell() {
  InitialLumaDetailTable();
  InitialChromaStrengthTable();
  DeriveStrengths();
}

void MultiScaleDenoiserShell::SetThreadPool(PThreadPool* pool) {
  m_multiScaleDenoiser.SetThreadPool(pool);
  m_pyramidDenoiser.SetThreadPool(pool);
}

void MultiScaleDenoiserShell::SetUsedThreadNumber(int n) {
  m_multiScaleDenoiser.SetUsedThreadNumber(n);
  m_pyramidDenoiser.SetUsedThreadNumber(n);
}

void MultiScaleDenoiserShell::InitialStrengthTable(float fResizeRatio, int nISOSpeed, float fLumaStrengthRatio,
                                                   float fChromaStrengthRatio) {
  // The table builders read these fields, so they are stored before the tables are rebuilt.
  m_fResizeRatio = fResizeRatio;
  m_nISOSpeed = nISOSpeed;
  m_fLumaStrengthRatio = fLumaStrengthRatio;
  m_fChromaStrengthRatio = fChromaStrengthRatio;
  InitialLumaDetailTable();
  InitialChromaStrengthTable();
  DeriveStrengths();
}

void MultiScaleDenoiserShell::SetDenoiseParameter(DenoiseParameter parameter) {
  m_denoiseParameter = parameter;
  DeriveStrengths();
}

// Writes the looked-up strengths into the stored settings, so GetMultiScaleStrength reports the
// same four values the denoisers receive. With bCustomBandSettings the tables are bypassed and the
// values already stored go out unchanged.
void MultiScaleDenoiserShell::DeriveStrengths() {
  DenoiseInternalParameter& q = m_denoiseParameter.internalParameter;
  if (!q.bCustomBandSettings) {
    // Settings outside 0 ... 255 would be read past the tables.
    const int detail = std::clamp(m_denoiseParameter.nLumaDetail, 0, kTableSize - 1);
    const int chroma = std::clamp(m_denoiseParameter.nChromaStrength, 0, kTableSize - 1);
    q.fLumaHighbandStrength = m_LumaDetailToHighbandTable[detail];
    q.fLumaLowerbandStrength = m_LumaDetailToLowerbandTable[detail];
    q.fChromaHighbandStrength = m_ChromaStrengthToHighbandTable[chroma];
    q.fChromaLowerbandStrength = m_ChromaStrengthToLowerbandTable[chroma];
  }
  m_multiScaleDenoiser.SetDenoiseParameter(m_denoiseParameter);
  m_pyramidDenoiser.SetDenoiseParameter(m_denoiseParameter);
}

void MultiScaleDenoiserShell::SetChromaEnhanceScale(float fU, float fV) {
  m_multiScaleDenoiser.SetChromaEnhanceScale(fU, fV);
}

void MultiScaleDenoiserShell::SetChromaNoiseDeviation(float fU, float fV) {
  m_pyramidDenoiser.SetChromaNoiseDeviation(fU, fV);
}

// Inverts Curve to find the position w of v (0.625 is 1 / 1.6), moves it and applies Curve again
// at a whole position. For v = 255 and r = 0.9, w is 0, moved is 16.1, e is 16 and the result is
// about 229.9. v is a copy, so fOut may be the caller's same variable.
void MultiScaleDenoiserShell::AdjustDetailStrengthByResulotion(float v, float r, float& fOut) const {
  if (!(r < 1.0f)) {
    fOut = v;
    return;
  }
  const float R = (1.0f - r) / 0.1f;
  const float w = 255.0f * (1.0f - std::pow(v / 255.0f, 0.625f));
  // The step shrinks as w grows and is zero from about w = 247.7, so a strength of 0 (w = 255)
  // stays 0.
  const float moved = w + R * std::max(16.1f - 0.065f * w, 0.0f);
  const float e = std::clamp(std::nearbyint(moved), 0.0f, 255.0f);
  fOut = Curve(e);
}

// The ratio counts only with a nonzero ISO speed; the default ratio of 0 would otherwise wipe out
// the default tables.
void MultiScaleDenoiserShell::AdjustStrengthByISOSpeed(float fStrength, float& fOut, float fRatio) const {
  fOut = m_nISOSpeed != 0 ? fStrength * fRatio : fStrength;
}

void MultiScaleDenoiserShell::InitialLumaDetailTable() {
  float B[kTableSize];
  BaseCurve(B);
  for (int i = 0; i < kTableSize; ++i) {
    float v;
    if (m_nISOSpeed != 0) {
      v = B[i];
    } else {
      // Without an ISO speed the positions are stretched: the two pieces meet at 161 for i = 128,
      // and i = 255 still lands on 255, where the strength is 0.
      const float x = i < 128 ? 1.2578125f * float(i) : 161.0f + 94.0f * float(i - 128) / 127.0f;
      v = Interpolate(B, x);
    }
    AdjustDetailStrengthByResulotion(v, m_fResizeRatio, v);
    AdjustStrengthByISOSpeed(v, v, m_fLumaStrengthRatio);
    const float t = v * 50.0f / 255.0f;
    m_LumaDetailToHighbandTable[i] = t;
    // Both branches give 30 at t = 15, so the lower-band strength has no jump. The range ends at t
    // = 50 with 65.
    m_LumaDetailToLowerbandTable[i] = t < 15.0f ? 2.0f * t : t + 15.0f;
  }
}

void MultiScaleDenoiserShell::InitialChromaStrengthTable() {
  for (int j = 0; j < kTableSize; ++j) {
    // Unlike the luma curve this one rises with the setting: j = 0 gives 0, and j = 255 gives
    // about 166.9 before the adjustments, hence h of about 13.7 and a lower-band value of about
    // 23.7.
    float c = 255.0f * std::pow(0.8f * float(j) / 255.0f, 1.9f);
    AdjustDetailStrengthByResulotion(c, m_fResizeRatio, c);
    AdjustStrengthByISOSpeed(c, c, m_fChromaStrengthRatio);
    const float h = c * 21.0f / 255.0f;
    m_ChromaStrengthToHighbandTable[j] = h;
    m_ChromaStrengthToLowerbandTable[j] = h < 10.0f ? 2.0f * h : h + 10.0f;
  }
}

int32_t MultiScaleDenoiserShell::GetDenoiseImage(DenoiseImageYUV& image) {
  // A width of 1001 becomes 1008, while 1008 stays as it is. The rounded size is stored even when
  // both strengths are 0 and the planes are left alone.
  const int W = (image.nWidth + 15) & ~15, H = (image.nHeight + 15) & ~15;
  m_nWidth = W;
  m_nHeight = H;
  const bool chroma = m_denoiseParameter.nChromaStrength != 0, luma = m_denoiseParameter.nLumaStrength != 0;
  if (!chroma && !luma) return 1;
  if (image.nWidth == W && image.nHeight == H && image.nStride == W) {
    DenoiseImageYUV working{W, H, W, image.pY, image.pU, image.pV};
    Denoise(working);
    return 1;
  }
  // A caller whose planes are not already W x H at pitch W (the grid
  // denoiser's are) would have the passes read and write past them: its
  // planes are staged, read with its own pitch (never below its width), in a
  // working image of the rounded size and written back over its own size.
  const int stride = std::max(image.nStride, image.nWidth);
  // Odd sizes round down, so 1001 luma columns go with 500 chroma columns.
  const int cw = image.nWidth / 2, ch = image.nHeight / 2;
  const size_t lumaSamples = size_t(W) * H, chromaSamples = size_t(W / 2) * (H / 2);
  int16_t* buffer = nullptr;
  // One block holds the three planes back to back, Y, then U, then V. A failed allocation throws
  // before a caller's sample has been changed.
  engutil::AutoAlignedMallocByManager<int16_t> block(buffer, lumaSamples + 2 * chromaSamples);
  if (!buffer) throw std::bad_alloc();
  DenoiseImageYUV working{W, H, W, buffer, buffer + lumaSamples, buffer + lumaSamples + chromaSamples};
  Stage(image.pY, stride, image.nWidth, image.nHeight, working.pY, W, H);
  Stage(image.pU, stride / 2, cw, ch, working.pU, W / 2, H / 2);
  Stage(image.pV, stride / 2, cw, ch, working.pV, W / 2, H / 2);
  Denoise(working);
  Unstage(working.pY, W, image.pY, stride, image.nWidth, image.nHeight);
  Unstage(working.pU, W / 2, image.pU, stride / 2, cw, ch);
  Unstage(working.pV, W / 2, image.pV, stride / 2, cw, ch);
  return 1;
}

void MultiScaleDenoiserShell::Denoise(DenoiseImageYUV& working) {
  const bool pyramid = m_denoiseParameter.internalParameter.bPyramidChromaPass;
  if (m_denoiseParameter.nChromaStrength != 0) {
    // The pyramid stage is given the image before the U and V passes below change it, and its own
    // passes run after them.
    if (pyramid) m_pyramidDenoiser.SetDenoiseImage(working);
    m_multiScaleDenoiser.SetDenoiseParameter(m_denoiseParameter);
    m_multiScaleDenoiser.SetDenoiseImage(working);
    m_multiScaleDenoiser.GetDenoiseImageOnlyU(working);
    m_multiScaleDenoiser.GetDenoiseImageOnlyV(working);
    if (pyramid) {
      float fU = 0.0f, fV = 0.0f;
      m_multiScaleDenoiser.GetAdjustedUVLowerbandStrength(fU, fV);
      m_pyramidDenoiser.GetDenoiseImageOnlyU(working, fU);
      m_pyramidDenoiser.GetDenoiseImageOnlyV(working, fV);
      m_pyramidDenoiser.ReleaseDenoiseImage();
    }
  }
  if (m_denoiseParameter.nLumaStrength != 0) {
    // Set again here because the chroma branch may have been skipped.
    m_multiScaleDenoiser.SetDenoiseImage(working);
    m_multiScaleDenoiser.GetDenoiseImageOnlyY(working);
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
