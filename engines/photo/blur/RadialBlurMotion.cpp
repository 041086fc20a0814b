// Motion blur: turn the picture so that the motion runs along the rows,
// smear every turned row with a weighted running sum, turn back per Get.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "photo/blur/RadialBlurKernels.h"
#include "photo/blur/RadialBlurManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

constexpr float kDegreesToRadians = 0.017453292f;

// Brightness weight of a pixel: 0 without coverage, else 3 to 6.
inline uint32_t PixelWeight(const uint16_t* p) {
  return p[3] == 0 ? 0u : (uint32_t(p[0]) + p[1] + p[2]) / 65535u + 3u;
}

// Reflects a coordinate into [0, n - 1) about the picture's edges.
inline float Reflect(float v, int32_t n) {
  const float period = 2.0f * float(n - 1);
  float r = std::fabs(std::fmod(v, period));
  if (r > float(n - 1))
    r = period - r;
  else if (r == float(n - 1))
    r = float(n - 1) - 0.01f;
  return r;
}

inline uint32_t ClampToUint32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return uint32_t(v);
}

inline int32_t ClampToInt32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

// ---- lengths and geometry ----

HRESULT RadialBlurManager::MotionBlurLength(double fStrength, int32_t nRefWidth, int32_t nRefHeight, int32_t nWidth,
                                            uint32_t& nLength) {
  // A NaN strength passes both bounds but would make the length NaN, which
  // no integer holds: it is refused with them.
  if (!std::isfinite(fStrength) || fStrength < 0 || fStrength > 100) return E_INVALIDARG;
  if (nRefWidth <= 0 || nRefHeight <= 0) return E_INVALIDARG;
  if (fStrength == 0) {
    nLength = 0;
    return S_OK;
  }
  const double w = nRefWidth, h = nRefHeight;
  const double reach = std::sqrt(w * w + h * h) * 0.5 / std::pow(2.0, (100.0 - fStrength) / 10.0);
  nLength = ClampToUint32(std::trunc(0.5 + double(nWidth) / w * std::max(reach, fStrength)));
  return S_OK;
}

void RadialBlurManager::GetBoundingBox(RectF& rect, const TransformMatrix& m) {
  const float xs[2] = {rect.left, rect.right}, ys[2] = {rect.top, rect.bottom};
  float minX = std::numeric_limits<float>::max(), minY = minX;
  float maxX = -minX, maxY = -minX;
  for (float x : xs)
    for (float y : ys) {
      const float tx = m.a * x + m.c * y + m.tx, ty = m.b * x + m.d * y + m.ty;
      minX = std::min(minX, tx), maxX = std::max(maxX, tx);
      minY = std::min(minY, ty), maxY = std::max(maxY, ty);
    }
  rect = {minX, minY, maxX, maxY};
}

RadialBlurManager::TransformMatrix RadialBlurManager::Invert(const TransformMatrix& m) {
  const float det = m.a * m.d - m.b * m.c;
  if (det == 0) return TransformMatrix{};
  return {m.d / det,  -m.b / det, -m.c / det, m.a / det, (m.c * m.ty - m.d * m.tx) / det,
          (m.b * m.tx - m.a * m.ty) / det};
}

void RadialBlurManager::GetRotationMatrix(int32_t nWidth, int32_t nHeight, float fAngle, uint32_t nLength,
                                          TransformMatrix& m, float& fScale) const {
  const float theta = fAngle * kDegreesToRadians;
  const float cs = std::cos(theta), sn = std::sin(theta);
  m = {cs, sn, -sn, cs, 0, 0};
  const float f = float(nLength);
  RectF box{0, 0, float(nWidth), float(nHeight)};
  GetBoundingBox(box, m);
  const float extentX = 2 * f + box.right - box.left, extentY = box.bottom - box.top;
  const float limit = 2.0f * float(std::max(nWidth, nHeight));
  const float extent = std::max(extentX, extentY);
  if (limit >= extent) {
    fScale = 1;
    m.tx = f - box.left;
    m.ty = -box.top;
    return;
  }
  fScale = limit / extent;
  m.a *= fScale, m.b *= fScale, m.c *= fScale, m.d *= fScale;
  box = {0, 0, float(nWidth), float(nHeight)};
  GetBoundingBox(box, m);
  m.tx = fScale * f - box.left;
  m.ty = -box.top;
}

bool RadialBlurManager::AllocateMotionBlurBuffer(int32_t nWidth, int32_t nHeight, uint32_t nLength,
                                                 const TransformMatrix& m) {
  const float half = std::trunc(float(nLength) * m_fScale);
  RectF box{0, 0, float(nWidth), float(nHeight)};
  GetBoundingBox(box, m);
  // At least 2 x 2, so that the resampling has neighbours to blend even
  // when a long trail shrinks the turned picture to a line.
  const double width = std::max(double(std::ceil(box.right)) + double(half), 2.0);
  const double height = std::max(double(std::ceil(box.bottom)), 2.0);
  m_fBlurLength = half;
  if (!(width >= 1 && height >= 1 && width < 2147483647.0 && height < 2147483647.0)) return false;
  return m_TurnedImage.Allocate(int32_t(width), int32_t(height)) &&
         m_BlurredImage.Allocate(int32_t(width), int32_t(height));
}

void RadialBlurManager::UpdatePaddingInfo(uint32_t nLength, float fAngle, float fRatio) {
  m_padding = PaddingInfo{};
  if (nLength == 0) return;
  // Any finite angle lands in [0, 360).
  double angle = std::fmod(double(fAngle), 360.0);
  if (angle < 0) angle += 360.0;
  if (angle >= 360.0) angle -= 360.0;
  const int64_t f = nLength;
  const int64_t g = int64_t(std::trunc(double(f) * double(fRatio) + 0.5));
  const int64_t ahead = g + f, behind = f - g;
  m_padding.nLeftExtra = ClampToUint32(std::trunc(double(m_fScale * float(ahead)) + 0.5));
  m_padding.nRightExtra = ClampToUint32(std::trunc(double(m_fScale * float(behind)) + 0.5));

  const float theta = float(angle) * kDegreesToRadians;
  const double cs = std::fabs(std::cos(theta)), sn = std::fabs(std::sin(theta));
  auto part = [](int64_t v, double k) { return int64_t(std::round(double(v) * k)); };
  int64_t left = 1, top = 1, right = 1, bottom = 1;
  if (angle == 0) {
    left += ahead, right += behind;
  } else if (angle < 90) {
    left += part(ahead, cs), top += part(behind, sn), right += part(behind, cs), bottom += part(ahead, sn);
  } else if (angle == 90) {
    top += behind, bottom += ahead;
  } else if (angle < 180) {
    left += part(behind, cs), top += part(behind, sn), right += part(ahead, cs), bottom += part(ahead, sn);
  } else if (angle == 180) {
    left += behind, right += ahead;
  } else if (angle < 270) {
    left += part(behind, cs), top += part(ahead, sn), right += part(ahead, cs), bottom += part(behind, sn);
  } else if (angle == 270) {
    top += ahead, bottom += behind;
  } else {
    left += part(ahead, cs), top += part(ahead, sn), right += part(behind, cs), bottom += part(behind, sn);
  }
  m_padding.nLeft = ClampToInt32(left);
  m_padding.nTop = ClampToInt32(top);
  m_padding.nRight = ClampToInt32(right);
  m_padding.nBottom = ClampToInt32(bottom);
}

// ---- the resampling (stage 8) ----

void RadialBlurManager::NormalTransform(uint8_t* const* ppSrcRows, int32_t nSrcWidth, int32_t nSrcHeight,
                                        uint8_t* const* ppDstRows, int64_t dstLeft, int64_t dstTop,
                                        int64_t dstRight, int64_t dstBottom, const TransformMatrix& matrix,
                                        const uint16_t* table) {
  if (nSrcWidth < 2 || nSrcHeight < 2) return;
  m_pCurrentMatrix = &matrix;
  m_jobInverse = Invert(matrix);
  RectF box{0, 0, float(nSrcWidth), float(nSrcHeight)};
  GetBoundingBox(box, matrix);
  const double left = std::max(double(box.left) - double(m_padding.nLeftExtra), double(dstLeft));
  const double right = std::min(double(box.right) + double(m_padding.nRightExtra) + 1.0, double(dstRight));
  const double top = std::max(double(box.top), double(dstTop));
  const double bottom = std::min(double(box.bottom) + 1.0, double(dstBottom));
  const int64_t x0 = int64_t(std::trunc(left)), x1 = int64_t(std::trunc(right));
  const int64_t y0 = int64_t(std::trunc(top)), y1 = int64_t(std::trunc(bottom));
  if (x0 >= x1 || y0 >= y1) return;
  m_ppJobSrcRows = ppSrcRows;
  m_ppJobDstRows = ppDstRows;
  m_pJobTable = table;
  m_nJobSrcWidth = nSrcWidth;
  m_nJobSrcHeight = nSrcHeight;
  m_jobDstLeft = dstLeft;
  m_jobDstTop = dstTop;
  m_nJobLeft = int32_t(x0);
  m_nJobRight = int32_t(x1);
  RunStage(kStageNormalTransform, int32_t(y0), int32_t(y1 - y0));
}

void RadialBlurManager::MultiThreadKernelForNormalTransform(int32_t nFirst, int32_t nEnd) {
  const TransformMatrix& m = m_jobInverse;
  const int32_t ws = m_nJobSrcWidth, hs = m_nJobSrcHeight;
  const float lastX = float(ws - 1), lastY = float(hs - 1);
  const float padL = -float(m_padding.nLeft), padT = -float(m_padding.nTop);
  const float padR = float(ws) + float(m_padding.nRight), padB = float(hs) + float(m_padding.nBottom);
  for (int32_t y = nFirst; y < nEnd; ++y) {
    uint16_t* row = reinterpret_cast<uint16_t*>(m_ppJobDstRows[int64_t(y) - m_jobDstTop]);
    const float fy = float(y);
    for (int32_t x = m_nJobLeft; x < m_nJobRight; ++x) {
      const float fx = float(x);
      float sx = m.a * fx + m.c * fy + m.tx, sy = m.b * fx + m.d * fy + m.ty;
      uint16_t* out = row + (int64_t(x) - m_jobDstLeft) * 4;
      if (sx >= 0 && sx < lastX && sy >= 0 && sy < lastY) {
        BilinearRead4Sse2(m_ppJobSrcRows, sx, sy, m_pJobTable, out);
      } else if (sx >= padL && sx < padR && sy >= padT && sy < padB) {
        sx = Reflect(sx, ws);
        sy = Reflect(sy, hs);
        BilinearRead4Sse2(m_ppJobSrcRows, sx, sy, m_pJobTable, out);
      }
    }
  }
}

// ---- the horizontal blur (stage 4) ----

void RadialBlurManager::HorizontalBlurRow(const uint16_t* src, uint16_t* dst, uint32_t* weights, int32_t nWidth,
                                          int32_t nHalf) {
  const int64_t window = 2 * int64_t(nHalf) + 1;
  // A window wider than the row would be summed from past its end.
  if (nHalf < 0 || window > nWidth) {
    std::memset(dst, 0, size_t(std::max(nWidth, 0)) * 8);
    return;
  }
  uint64_t sumW = 0, sum0 = 0, sum1 = 0, sum2 = 0, sumA = 0;
  auto add = [&](int64_t i) {
    const uint16_t* p = src + i * 4;
    const uint32_t w = PixelWeight(p);
    weights[i] = w;
    sumW += w;
    sum0 += uint64_t(w) * p[0], sum1 += uint64_t(w) * p[1], sum2 += uint64_t(w) * p[2];
    sumA += p[3];
  };
  for (int64_t i = 0; i < window; ++i) add(i);
  for (int64_t j = nHalf; j < int64_t(nWidth) - nHalf; ++j) {
    uint16_t* q = dst + j * 4;
    if (sumW) {
      q[0] = uint16_t(sum0 / sumW), q[1] = uint16_t(sum1 / sumW), q[2] = uint16_t(sum2 / sumW);
    } else {
      q[0] = q[1] = q[2] = 0;
    }
    q[3] = uint16_t(sumA / uint64_t(window));
    if (j + nHalf + 1 < nWidth) add(j + nHalf + 1);
    const int64_t out = j - nHalf;
    const uint16_t* p = src + out * 4;
    const uint32_t w = weights[out];
    sumW -= w;
    sum0 -= uint64_t(w) * p[0], sum1 -= uint64_t(w) * p[1], sum2 -= uint64_t(w) * p[2];
    sumA -= p[3];
  }
  // The columns no window is centred on are cleared: the rows are reused
  // storage, and a Get's bilinear read reaches the first of the right-hand
  // ones for the last pixels of a turned row, which would otherwise blend in
  // whatever an earlier picture left there.
  std::memset(dst, 0, size_t(nHalf) * 8);
  std::memset(dst + (int64_t(nWidth) - nHalf) * 4, 0, size_t(nHalf) * 8);
}

void RadialBlurManager::MultiThreadKernelForHorizontalBlur(uint32_t* weights, int32_t nFirst, int32_t nEnd) {
  const int32_t half = int32_t(m_fBlurLength);
  for (int32_t y = nFirst; y < nEnd; ++y)
    HorizontalBlurRow(reinterpret_cast<const uint16_t*>(m_TurnedImage.ppRows[y]),
                      reinterpret_cast<uint16_t*>(m_BlurredImage.ppRows[y]), weights, m_TurnedImage.nWidth, half);
}

// ---- Set ----

HRESULT RadialBlurManager::SetMotionSource(const RadialBlurImageWrapper& source, uint32_t nLength, float fAngle) {
  const int32_t w = source.nWidth, h = source.nHeight;
  if (w < 2 || h < 2) {
    if (!m_BlurredImage.Allocate(w, h)) return E_OUTOFMEMORY;
    for (int32_t y = 0; y < h; ++y) std::memcpy(m_BlurredImage.ppRows[y], source.ppRows[y], size_t(w) * 8);
    return S_OK;
  }
  TransformMatrix forward;
  GetRotationMatrix(w, h, fAngle, nLength, forward, m_fScale);
  m_motionTransform = forward;
  if (!AllocateMotionBlurBuffer(w, h, nLength, forward)) return E_OUTOFMEMORY;
  UpdatePaddingInfo(nLength, fAngle, 1.0f);

  // Placed about b columns right of F, so that the window read back at F
  // covers the trail behind each pixel.
  TransformMatrix shifted = forward;
  shifted.tx += float((m_padding.nLeftExtra - m_padding.nRightExtra + 1u) / 2u);
  // Turned pixels that map outside the padded source stay black.
  for (int32_t y = 0; y < m_TurnedImage.nHeight; ++y)
    std::memset(m_TurnedImage.ppRows[y], 0, size_t(m_TurnedImage.nWidth) * 8);
  NormalTransform(source.ppRows, w, h, m_TurnedImage.ppRows, m_TurnedImage.left, m_TurnedImage.top,
                  m_TurnedImage.right, m_TurnedImage.bottom, shifted, mp_pre_gamma_correction_array().data());

  for (int32_t i = 0; i < m_nThreadCount; ++i)
    if (!m_WeightRows[i].Resize(size_t(m_TurnedImage.nWidth) + 1)) return E_OUTOFMEMORY;
  RunStage(kStageHorizontalBlur, 0, m_TurnedImage.nHeight);
  // The turned picture (as large as the blurred one) is read by no later
  // step: kept until the buffers are released, it would lie under the
  // peak of everything the render does after this Set.
  m_TurnedImage.ReleaseBuffer();
  m_motionInverseTransform = Invert(m_motionTransform);
  return S_OK;
}

template <typename Record>
HRESULT RadialBlurManager::SetMotion(Record& image, uint32_t nLength, float fAngle) {
  // A NaN or infinite angle would make the turned picture's size NaN, which
  // no integer holds: it is refused as a bad argument.
  if (!std::isfinite(fAngle) || !IsValidImage(image)) return E_INVALIDARG;
  HRESULT hr = E_OUTOFMEMORY;
  if (m_MotionSource.Wrap(image, false)) {
    m_nKind = 3;
    hr = SetMotionSource(m_MotionSource, nLength, fAngle);
  }
  // A Set that failed half-way leaves no picture a Get could take for its
  // result.
  if (hr != S_OK) m_BlurredImage.ReleaseBuffer();
  return hr;
}

HRESULT RadialBlurManager::SetMotionBlurImage(RadialBlurImage& image, uint32_t nLength, float fAngle) {
  return SetMotion(image, nLength, fAngle);
}

HRESULT RadialBlurManager::SetMotionBlurImageChunk(RadialBlurImageChunk& image, uint32_t nLength, float fAngle) {
  return SetMotion(image, nLength, fAngle);
}

HRESULT RadialBlurManager::SetMotionBlurImage(RadialBlurImage& image, float fStrength, float fAngle) {
  uint32_t length = 0;
  const HRESULT hr = MotionBlurLength(fStrength, image.nWidth, image.nHeight, image.nWidth, length);
  return hr != S_OK ? hr : SetMotion(image, length, fAngle);
}

HRESULT RadialBlurManager::SetMotionBlurImageChunk(RadialBlurImageChunk& image, float fStrength, float fAngle) {
  uint32_t length = 0;
  const HRESULT hr = MotionBlurLength(fStrength, image.nWidth, image.nHeight, image.nWidth, length);
  return hr != S_OK ? hr : SetMotion(image, length, fAngle);
}

HRESULT RadialBlurManager::SetMotionBlurImage(RadialBlurImage& image, float fStrength, float fAngle,
                                              int32_t nRefWidth, int32_t nRefHeight) {
  uint32_t length = 0;
  const HRESULT hr = MotionBlurLength(fStrength, nRefWidth, nRefHeight, image.nWidth, length);
  return hr != S_OK ? hr : SetMotion(image, length, fAngle);
}

HRESULT RadialBlurManager::SetMotionBlurImageChunk(RadialBlurImageChunk& image, float fStrength, float fAngle,
                                                   int32_t nRefWidth, int32_t nRefHeight) {
  uint32_t length = 0;
  const HRESULT hr = MotionBlurLength(fStrength, nRefWidth, nRefHeight, image.nWidth, length);
  return hr != S_OK ? hr : SetMotion(image, length, fAngle);
}

// ---- Get ----

template <typename Record>
HRESULT RadialBlurManager::GetMotion(Record& image) {
  if (!IsValidImage(image) || image.top >= image.bottom || image.left >= image.right || image.nStride < 0)
    return E_INVALIDARG;
  // right > left, so the difference fits unsigned 64 bits.
  if (uint64_t(image.right) - uint64_t(image.left) > uint64_t(image.nStride) / 8) return E_INVALIDARG;
  // The size is compared only after a motion Set: without one a Get answers
  // E_FAIL, as a Get without a motion picture does, and not E_INVALIDARG
  // for a record that cannot match a source never set.
  if (m_nKind == 3 && (image.nWidth != m_MotionSource.nWidth || image.nHeight != m_MotionSource.nHeight))
    return E_INVALIDARG;
  if (m_nKind != 3 || !m_BlurredImage.ppRows) return E_FAIL;
  if (!m_MotionResult.Wrap(image, true)) return E_OUTOFMEMORY;
  m_outLeft = image.left, m_outTop = image.top, m_outRight = image.right, m_outBottom = image.bottom;

  const int32_t w = m_MotionSource.nWidth, h = m_MotionSource.nHeight;
  if (w < 2 || h < 2) {
    // The rectangle is not held within the picture by the checks above: only
    // the part of it over the stored rows is copied.
    const int64_t x0 = std::max<int64_t>(image.left, 0), x1 = std::min<int64_t>(image.right, w);
    const int64_t y0 = std::max<int64_t>(image.top, 0), y1 = std::min<int64_t>(image.bottom, h);
    for (int64_t y = y0; y < y1 && x0 < x1; ++y)
      std::memcpy(m_MotionResult.ppRows[y - image.top] + (x0 - image.left) * 8, m_BlurredImage.ppRows[y] + x0 * 8,
                  size_t(x1 - x0) * 8);
    return S_OK;
  }
  UpdatePaddingInfo(0, 0, 0);
  NormalTransform(m_BlurredImage.ppRows, m_BlurredImage.nWidth, m_BlurredImage.nHeight, m_MotionResult.ppRows,
                  image.left, image.top, image.right, image.bottom, m_motionInverseTransform,
                  mp_post_gamma_correction_array().data());
  return S_OK;
}

HRESULT RadialBlurManager::GetMotionBlurImage(RadialBlurImage& image) { return GetMotion(image); }

HRESULT RadialBlurManager::GetMotionBlurImageChunk(RadialBlurImageChunk& image) { return GetMotion(image); }

}  // namespace VX_PHOTO_NS
}  // namespace photo
