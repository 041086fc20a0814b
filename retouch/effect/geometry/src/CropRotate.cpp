/*
 * Cuts a rectangle out of an image, turned about the rectangle's top-left corner, for both BYTE
 * and PIXEL channels. Each entry point checks its buffers and the output size, wraps its memory in
 * a RowTable or Plain view and calls RunCropRotate. That derives sine and cosine once, then runs
 * CropRotateRegion over the whole crop or over column stripes of it. Source positions are computed
 * afresh for each output pixel, so stripes need nothing from one another. The source is stepped
 * four channels at a time; an 8-bit destination may have three or four.
 */
#include "retouch/effect/geometry/CropRotate.h"

#include <cmath>
#include <cstdint>
#include <new>

#include "imaging/common/RetouchAssert.h"
#include "retouch/exec/RetouchHolders.h"
#include "imaging/exec/ROIBufferThreadProc.h"
#include "imaging/effect/StripeJob.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/geometry/GeometrySettingFields.h"

// ---------------------------------------------------------------------------
// CCropRotateSetting

CCropRotateSetting::CCropRotateSetting() {
  eFunctionID = FUNCTION_SET_CROPROTATE;
  nSettingID = kSettingID;
}

CCropRotateSetting::CCropRotateSetting(const tagCropRotateSetting& setting) : CCropRotateSetting() {
  TakeRecord(*this, setting);
}

CCropRotateSetting::CCropRotateSetting(const CCropRotateSetting* pCropRotateSetting) {
  if (!pCropRotateSetting) {
    DebugMsg("[Assert][_ChkPtrRtnVoid_] pCropRotateSetting is nullptr!");
    return;
  }
  // The ids come from the source object here, as this constructor does not delegate to the default
  // one.
  eFunctionID = pCropRotateSetting->eFunctionID;
  nSettingID = pCropRotateSetting->nSettingID;
  eEffectVersion = pCropRotateSetting->eEffectVersion;
  CopyValues(*this, *pCropRotateSetting);
}

CBaseTaskInfo* CCropRotateSetting::DeepCopy() const { return CopySetting(*this); }

bool CCropRotateSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  if (!pOther || pOther->eFunctionID != eFunctionID) return false;
  const auto* other = static_cast<const CCropRotateSetting*>(pOther);
  return SameValues(*this, *other);
}

HRESULT CCropRotateSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  PutRecord(*this, taskInfo.tagCropRotateSetting);
  return S_OK;
}

// ---------------------------------------------------------------------------
// Pixel access: a source of 4-channel pixels and a destination of 3 or 4.

namespace {

// View of an image whose rows are reached through a table of pointers, so no stride is needed.
// Rows are byte pointers and are cast to T before x is applied, which makes step count channels,
// not bytes.
template <class T>
struct RowTable {
  BYTE* const* rows;
  T* Pixel(int x, int y, int step) const { return reinterpret_cast<T*>(rows[y]) + static_cast<int64_t>(step) * x; }
};

template <class T>
struct Plain {
  T* base;
  // Counted in T, so for PIXEL data it is not a byte count. Being 64-bit, it also keeps y * stride
  // from overflowing int on large images.
  int64_t stride;  // elements per row
  T* Pixel(int x, int y, int step) const { return base + y * stride + static_cast<int64_t>(step) * x; }
};

// Output pixels of the source-window columns and rows of `part` (crop
// coordinates offset by nLeft, nTop), copied or interpolated.
template <class T, class Src, class Dst>
HRESULT CropRotateRegion(const Src& src, const Dst& dst, int nDstStep, const CropRotateParam& p, bool bSmall,
                         const tagVxRECT& part) {
  const int W = p.nSrcWidth, H = p.nSrcHeight;
  const bool alpha = nDstStep == 4;
  for (int64_t r = part.top; r < part.bottom; ++r) {
    // Back to output coordinates. A stripe whose part starts at nLeft + 64 writes from output
    // column 64 on, so stripes never write the same pixel.
    const int y = static_cast<int>(r - p.nTop);
    for (int64_t c = part.left; c < part.right; ++c) {
      const int x = static_cast<int>(c - p.nLeft);
      T* out = dst.Pixel(x, y, nDstStep);
      // Without a usable angle this is a plain copy. A crop may reach one pixel past the right or
      // bottom edge, which repeats the last one: with W = 100, column 100 reads 99, while column
      // 101 fails. Pixels written before a failure stay written.
      if (bSmall) {
        int sx = static_cast<int>(c), sy = static_cast<int>(r);
        if (sx == W) sx = W - 1;
        if (sy == H) sy = H - 1;
        if (sx < 0 || sy < 0 || sx >= W || sy >= H) {
          DebugMsg("CropRotate Error : Out Of Bound\n");
          return E_FAIL;
        }
        const T* in = src.Pixel(sx, sy, 4);
        out[0] = in[0], out[1] = in[1], out[2] = in[2];
        if (alpha) out[3] = in[3];
        continue;
      }
      // Output (0, 0) falls on (nLeft, nTop), the centre of the turn. At 90 degrees output (10, 0)
      // reads about ten rows above it, so a positive angle turns the picture clockwise.
      double sx = p.nLeft + x * p.dCos + y * p.dSin;
      double sy = p.nTop - x * p.dSin + y * p.dCos;
      // Positions less than two pixels outside the left or top edge are pulled onto it: -1.5
      // becomes 0, while -2 stays and fails the next test.
      if (sx > -2 && sx < 0) sx = 0;
      if (sy > -2 && sy < 0) sy = 0;
      if (!(sx >= 0) || !(sy >= 0) || sx >= W + 1.0 || sy >= H + 1.0) {  // NaN fails too
        DebugMsg("CropRotate Error : Out Of Bound");
        return E_FAIL;
      }
      int xi = static_cast<int>(sx), yi = static_cast<int>(sy);
      // The test above lets positions through up to, but not including, W + 1 and H + 1, so the
      // whole part can equal W or H, one past the last pixel.
      if (xi == W) xi = W - 1;
      if (yi == H) yi = H - 1;
      if (xi > W - 1 || yi > H - 1) {
        DebugMsg("CropRotate Error : Out Of Bound");
        return E_FAIL;
      }
      const T* tl = src.Pixel(xi, yi, 4);
      // Neighbours beyond the right or bottom edge are replaced by the nearest pixel inside, so
      // nothing outside the source is read.
      const T* bl = yi + 1 < H ? src.Pixel(xi, yi + 1, 4) : tl;
      const T* tr = xi + 1 < W ? src.Pixel(xi + 1, yi, 4) : tl;
      const T* br = xi + 1 < W ? (yi + 1 < H ? src.Pixel(xi + 1, yi + 1, 4) : tr) : bl;
      // After a pull-back the fraction can exceed 1: with W = 100, sx = 100.4 gives xi = 99 and fx
      // = 1.4. The right neighbour is then the same pixel, so weights -0.4 and 1.4 still add up to
      // its plain value.
      const double fx = sx - xi, fy = sy - yi;
      // Adding 0.5 before the truncating cast rounds to nearest: 10 and 20 at fx = 0.25 blend to
      // 12.5 and are stored as 13.
      for (int ch = 0; ch < 3; ++ch)
        out[ch] = static_cast<T>(static_cast<int64_t>(
            (tl[ch] * (1 - fx) * (1 - fy) + bl[ch] * (1 - fx) * fy) + tr[ch] * fx * (1 - fy) + br[ch] * fx * fy + 0.5));
      // Alpha is copied from the top-left neighbour, not blended.
      if (alpha) out[3] = tl[3];
    }
  }
  return S_OK;
}

// Angle to sine and cosine; false for an angle with no whole-turn reduction:
// removing turns from an infinite one would never end, and one that is not a
// number gives no source position.
bool Turn(float fAngle, bool& bSmall, double& dSin, double& dCos) {
  if (!std::isfinite(fAngle)) return false;
  // fmod keeps the sign, so 370 becomes 10 and -450 becomes -90.
  const double a = std::fmod(static_cast<double>(fAngle), 360.0);
  const double theta = a * 3.141592654 / 180;
  // The limit is in radians, roughly 0.057 degrees. An angle of 360.03 reduces to 0.03 and counts
  // as small, but 359.99 stays near a full turn and is interpolated.
  bSmall = std::fabs(theta) < 0.001;
  // For a small angle both values are 0, cosine included, so they describe no rotation and bSmall
  // must be tested before they are used.
  dSin = bSmall ? 0.0 : std::sin(theta);
  dCos = bSmall ? 0.0 : std::cos(theta);
  if (bSmall)
    DebugMsg("CropRotate : Angle Too Small");
  else
    DebugMsg("CropRotate Start:");
  return true;
}

// The output is never scaled or clipped to fit. The pixel loop writes the setting's full width and
// height without checking the destination, so this test has to come first.
HRESULT CheckSize(const CCropRotateSetting& s, int nDstWidth, int nDstHeight) {
  if (nDstWidth == s.nWidth && nDstHeight == s.nHeight) return S_OK;
  DebugMsg("[CropRotate] setting: (%d, %d, %d, %d, %f) output: (%d, %d) not match!", s.nLeft, s.nTop, s.nWidth,
           s.nHeight, s.fAngle, nDstWidth, nDstHeight);
  return E_INVALIDARG;
}

tagVxRECT CropRect(const CCropRotateSetting& s) {
  // The sums are made in 64 bits, so a large offset plus a large size cannot overflow int.
  return {s.nLeft, s.nTop, static_cast<int64_t>(s.nLeft) + s.nWidth, static_cast<int64_t>(s.nTop) + s.nHeight};
}

// One stripe job for every chunked entry point: column stripes of the crop
// rectangle, each writing only its own output columns.
template <class T, class Src, class Dst>
class CropRotateStripes
    : public vxretouch::ROIBufferAccelerator<CropRotateStripes<T, Src, Dst>, CCropRotate, BYTE*, BYTE> {
 public:
  using Base = vxretouch::ROIBufferAccelerator<CropRotateStripes<T, Src, Dst>, CCropRotate, BYTE*, BYTE>;
  // The base gets null buffers and zero strides because pixels are reached through the two views.
  // What the job uses from it is the effect, the parameters, the destination step and the stripe's
  // rectangle.
  CropRotateStripes(const CCropRotate* pEffect, const Src& src, const Dst& dst, int nDstStep, tagVxRECT rectSrc,
                    tagVxRECT rectDst, CropRotateParam* pParam, bool bSmall)
      : Base(pEffect, nullptr, nullptr, 0, 0, 4, nDstStep, rectSrc, rectDst, pParam, true),
        m_src(src), m_dst(dst), m_bSmall(bSmall) {}
  // Ignores the buffer arguments and works on m_rectSrcPart, this stripe's share of the crop
  // rectangle.
  HRESULT m_fnProcess(BYTE* const*, BYTE*) override {
    _ChkPtrRtn_(this->m_pAlgorithm);
    _ChkPtrRtn_(this->m_pParam);
    return CropRotateRegion<T>(m_src, m_dst, this->m_nDstStep, *static_cast<CropRotateParam*>(this->m_pParam),
                               m_bSmall, this->m_rectSrcPart);
  }
  // The views are held by value but own no pixels, so the caller's buffers must outlive the job.
  Src m_src;
  Dst m_dst;
  bool m_bSmall;
};

template <class T, class Src, class Dst>
HRESULT RunCropRotate(const CCropRotate* pEffect, const CCropRotateSetting& s, int nSrcWidth, int nSrcHeight,
                      const Src& src, const Dst& dst, int nDstStep, bool bStripes) {
  // Lives on this stack frame and is handed to the job by pointer, so the stripes may use it only
  // until RunStripeJob returns.
  CropRotateParam param;
  param.nSrcWidth = nSrcWidth;
  param.nSrcHeight = nSrcHeight;
  param.nTop = s.nTop;
  param.nLeft = s.nLeft;
  bool small = false;
  // An infinite or NaN angle is refused here, before any output is written.
  if (!Turn(s.fAngle, small, param.dSin, param.dCos)) return E_INVALIDARG;
  const tagVxRECT crop = CropRect(s);
  HRESULT hr;
  // Treats the whole crop as a single part. It runs the same region routine with the same
  // parameters as the stripes, so both routes give the same pixels.
  const auto fnInline = [&] { return CropRotateRegion<T>(src, dst, nDstStep, param, small, crop); };
  if (bStripes) {
    hr = RunStripesOrInline(
        [&] {
          CropRotateStripes<T, Src, Dst> job(pEffect, src, dst, nDstStep, crop, {0, 0, s.nWidth, s.nHeight}, &param,
                                             small);
          return RunStripeJob(job);
        },
        fnInline);
  } else {
    hr = fnInline();
  }
  if (hr >= 0) DebugMsg("CropRotate End:");
  return hr;
}

// A step of 3 also switches off the alpha write in CropRotateRegion. Any format other than
// PIXEL_RGB24 is stepped as four channels.
int DstStep8(const tagBufferData& dst) { return dst.ePixelFormat == PIXEL_RGB24 ? 3 : 4; }
int DstStep8(const tagBufferDataChunk& dst) { return dst.ePixelFormat == PIXEL_RGB24 ? 3 : 4; }

}  // namespace

// Runs on the calling thread without stripes. The source format is not examined, so it must
// already be four-channel.
HRESULT CCropRotate::CropRotate(const tagBufferData& bufferDataSrc, const CCropRotateSetting& setting,
                                tagBufferData& bufferDataDst) const {
  _ChkPtrRtn_(bufferDataSrc.pBuffer);
  _ChkPtrRtn_(bufferDataDst.pBuffer);
  HRESULT hr = CheckSize(setting, bufferDataDst.nWidth, bufferDataDst.nHeight);
  if (hr < 0) return hr;
  return RunCropRotate<BYTE>(this, setting, bufferDataSrc.nWidth, bufferDataSrc.nHeight,
                             Plain<BYTE>{bufferDataSrc.pBuffer, bufferDataSrc.nStride},
                             Plain<BYTE>{bufferDataDst.pBuffer, bufferDataDst.nStride}, DstStep8(bufferDataDst), false);
}

HRESULT CCropRotate::CropRotate(const tagPixelBuffer& pixelBufferSrc, const CCropRotateSetting& setting,
                                tagPixelBuffer& pixelBufferDst) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  HRESULT hr = CheckSize(setting, pixelBufferDst.nWidth, pixelBufferDst.nHeight);
  if (hr < 0) return hr;
  // PIXEL destinations have a fixed step of 4; only the BYTE entry points look at the destination
  // format.
  return RunCropRotate<PIXEL>(this, setting, pixelBufferSrc.nWidth, pixelBufferSrc.nHeight,
                              Plain<PIXEL>{pixelBufferSrc.pBuffer, pixelBufferSrc.nStride},
                              Plain<PIXEL>{pixelBufferDst.pBuffer, pixelBufferDst.nStride}, 4, false);
}

HRESULT CCropRotate::CropRotatePixelChunk(const tagBufferDataChunk& bufferDataChunkSrc,
                                          const CCropRotateSetting& setting,
                                          tagBufferDataChunk& pixelBufferChunkDst) const {
  _ChkPtrRtn_(bufferDataChunkSrc.ppBuffer);
  _ChkPtrRtn_(pixelBufferChunkDst.ppBuffer);
  HRESULT hr = CheckSize(setting, pixelBufferChunkDst.nWidth, pixelBufferChunkDst.nHeight);
  if (hr < 0) return hr;
  return RunCropRotate<PIXEL>(this, setting, bufferDataChunkSrc.nWidth, bufferDataChunkSrc.nHeight,
                              RowTable<PIXEL>{bufferDataChunkSrc.ppBuffer},
                              RowTable<PIXEL>{pixelBufferChunkDst.ppBuffer}, 4, true);
}

// Source rows come from a pointer table while the output is one block. The two view types are
// separate template arguments, so this mix needs no pixel loop of its own.
HRESULT CCropRotate::CropRotatePixelChunk(const tagBufferDataChunk& bufferDataChunkSrc,
                                          const CCropRotateSetting& setting, tagPixelBuffer& pixelBufferDst) const {
  _ChkPtrRtn_(bufferDataChunkSrc.ppBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  HRESULT hr = CheckSize(setting, pixelBufferDst.nWidth, pixelBufferDst.nHeight);
  if (hr < 0) return hr;
  return RunCropRotate<PIXEL>(this, setting, bufferDataChunkSrc.nWidth, bufferDataChunkSrc.nHeight,
                              RowTable<PIXEL>{bufferDataChunkSrc.ppBuffer},
                              Plain<PIXEL>{pixelBufferDst.pBuffer, pixelBufferDst.nStride}, 4, true);
}

HRESULT CCropRotate::CropRotateBufferChunk(const tagBufferDataChunk& bufferDataChunkSrc,
                                           const CCropRotateSetting& setting,
                                           tagBufferDataChunk& bufferDataChunkDst) const {
  _ChkPtrRtn_(bufferDataChunkSrc.ppBuffer);
  _ChkPtrRtn_(bufferDataChunkDst.ppBuffer);
  HRESULT hr = CheckSize(setting, bufferDataChunkDst.nWidth, bufferDataChunkDst.nHeight);
  if (hr < 0) return hr;
  return RunCropRotate<BYTE>(this, setting, bufferDataChunkSrc.nWidth, bufferDataChunkSrc.nHeight,
                             RowTable<BYTE>{bufferDataChunkSrc.ppBuffer}, RowTable<BYTE>{bufferDataChunkDst.ppBuffer},
                             DstStep8(bufferDataChunkDst), true);
}

// The destination step comes from the contiguous output's own format, so chunked four-channel rows
// can be written straight into a three-channel image.
HRESULT CCropRotate::CropRotateBufferChunk(const tagBufferDataChunk& bufferDataChunkSrc,
                                           const CCropRotateSetting& setting, tagBufferData& bufferDataDst) const {
  _ChkPtrRtn_(bufferDataChunkSrc.ppBuffer);
  _ChkPtrRtn_(bufferDataDst.pBuffer);
  HRESULT hr = CheckSize(setting, bufferDataDst.nWidth, bufferDataDst.nHeight);
  if (hr < 0) return hr;
  return RunCropRotate<BYTE>(this, setting, bufferDataChunkSrc.nWidth, bufferDataChunkSrc.nHeight,
                             RowTable<BYTE>{bufferDataChunkSrc.ppBuffer},
                             Plain<BYTE>{bufferDataDst.pBuffer, bufferDataDst.nStride}, DstStep8(bufferDataDst), true);
}
