#include "retouch/effect/geometry/Liquify.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "imaging/effect/StripeJob.h"
#include "retouch/common/BufferUtility.h"
#include "imaging/common/MathUtility.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/geometry/GeometrySettingFields.h"

CLiquifySetting::CLiquifySetting() {
  eFunctionID = FUNCTION_SET_LIQUIFY;
  nSettingID = kSettingID;
}

CLiquifySetting::CLiquifySetting(const tagLiquifySetting& setting) : CLiquifySetting() { TakeRecord(*this, setting); }

CLiquifySetting::CLiquifySetting(const CLiquifySetting* pLiquifySetting) : CLiquifySetting() {
  _ChkPtrRtnVoid_(pLiquifySetting);
  eFunctionID = pLiquifySetting->eFunctionID;
  nSettingID = pLiquifySetting->nSettingID;
  CopyValues(*this, *pLiquifySetting);
}

CBaseTaskInfo* CLiquifySetting::DeepCopy() const { return CopySetting(*this); }

bool CLiquifySetting::IsEqual(const CBaseTaskInfo* pOther) const {
  const auto* other = dynamic_cast<const CLiquifySetting*>(pOther);
  return other && other->eFunctionID == eFunctionID && SameValues(*this, *other);
}

bool CLiquifySetting::IsNoEffect() const { return nWarpMaskID < 0 && nProtectMaskID < 0; }

HRESULT CLiquifySetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  PutRecord(*this, taskInfo.tagLiquifySetting);
  return S_OK;
}

HRESULT CLiquifySetting::GetMaskKey(std::vector<std::pair<int, int>>& keys) const {
  keys.emplace_back(FUNCTION_EFFECTINFO_BMASK, nProtectMaskID);
  return S_OK;
}

// ---------------------------------------------------------------------------
// The liquify entry

namespace {

// Copies a mask's description and pixels into to, replacing its buffer.
HRESULT CopyLiquifyMask(const tagBufferData& from, tagBufferData& to) {
  FreeLiquifyMask(to);
  const size_t nBytes = static_cast<size_t>(std::max(from.nHeight, 0)) * static_cast<size_t>(std::max(from.nStride, 0));
  BYTE* pBuffer = static_cast<BYTE*>(std::malloc(std::max<size_t>(nBytes, 1)));
  tagBufferData protectedMask = from;
  protectedMask.pBuffer = pBuffer;
  _ChkPtrRtnNoMemory_(protectedMask.pBuffer);
  std::memcpy(pBuffer, from.pBuffer, nBytes);
  to = protectedMask;
  return S_OK;
}

}  // namespace

void FreeLiquifyMask(tagBufferData& mask) {
  std::free(mask.pBuffer);
  mask.pBuffer = nullptr;
}

CLiquifyData::CLiquifyData(unsigned long long ullStamp) : ullTimeStamp(ullStamp) { effectID = kEffectID; }

CLiquifyData::~CLiquifyData() { FreeLiquifyMask(protectedMask); }

unsigned long long CLiquifyData::NowStamp() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<unsigned long long>(now.tv_sec) * 1000ull +
         static_cast<unsigned long long>(now.tv_nsec) / 1000000ull;
}

std::pair<Liquify_Mode, int> CLiquifyData::KeyOf(const LiquifyPointFSetting& point) {
  return {point.nWarpType == LIQUIFY_PROTECTED ? LIQUIFY_PROTECTED : LIQUIFY_WARP, point.nMaskID};
}

void CLiquifyData::RebuildMaskKeys() {
  mapMaskKey.clear();
  for (const LiquifyPointFSetting& point : vecLiquifyPoint) mapMaskKey[KeyOf(point)] = 1;
}

bool CLiquifyData::IsInsideExistMap(const LiquifyMaskKeyMap& mapKey) const {
  for (const auto& key : mapKey)
    if (!mapMaskKey.count(key.first)) return false;
  return true;
}

bool CLiquifyData::SamePoints(const CLiquifyData& other, size_t count) const {
  for (size_t i = 0; i < count; ++i) {
    const LiquifyPointFSetting& a = vecLiquifyPoint[i];
    const LiquifyPointFSetting& b = other.vecLiquifyPoint[i];
    if (a.nMaskID != b.nMaskID || !(a.fPosX == b.fPosX) || !(a.fPosY == b.fPosY) || !(a.fRadius == b.fRadius) ||
        a.nWarpType != b.nWarpType || a.bErase != b.bErase)
      return false;
  }
  return true;
}

bool CLiquifyData::IsEqual(const CBaseWarpData* pWarpData) const {
  _ChkPtrRtnEx_(pWarpData, false);
  if (pWarpData->effectID != effectID) return false;
  const auto* other = dynamic_cast<const CLiquifyData*>(pWarpData);
  if (!other || other->vecLiquifyPoint.size() != vecLiquifyPoint.size() || !IsInsideExistMap(other->mapMaskKey))
    return false;
  return ullTimeStamp == other->ullTimeStamp || SamePoints(*other, vecLiquifyPoint.size());
}

HRESULT CLiquifyData::Merge(const CBaseWarpData* pWarpData) {
  _ChkPtrRtn_(pWarpData);
  const auto* increment = dynamic_cast<const CLiquifyData*>(pWarpData);
  if (pWarpData->effectID != effectID || !increment) return E_INVALIDARG;
  for (const LiquifyPointFSetting& point : increment->vecLiquifyPoint) {
    vecLiquifyPoint.push_back(point);
    mapMaskKey[KeyOf(point)] = 1;
  }
  ullTimeStamp = increment->ullTimeStamp;
  if (increment->protectedMask.pBuffer) return CopyLiquifyMask(increment->protectedMask, protectedMask);
  return S_OK;
}

HRESULT CLiquifyData::Update(const CBaseWarpData* pWarpData) {
  _ChkPtrRtn_(pWarpData);
  const auto* previous = dynamic_cast<const CLiquifyData*>(pWarpData);
  if (pWarpData->effectID != effectID || !previous) return E_INVALIDARG;
  const size_t nShared = previous->vecLiquifyPoint.size();
  if (nShared == 0 || nShared > vecLiquifyPoint.size() || !IsInsideExistMap(previous->mapMaskKey))
    return E_INVALIDARG;
  if (ullTimeStamp != previous->ullTimeStamp && !SamePoints(*previous, nShared)) return E_INVALIDARG;
  lastPoint = vecLiquifyPoint[nShared - 1];
  vecLiquifyPoint.erase(vecLiquifyPoint.begin(), vecLiquifyPoint.begin() + static_cast<std::ptrdiff_t>(nShared));
  RebuildMaskKeys();
  if (previous->protectedMask.pBuffer) return CopyLiquifyMask(previous->protectedMask, protectedMask);
  return S_OK;
}

CBaseWarpData* CLiquifyData::DeepCopy() const {
  auto* copy = new (std::nothrow) CLiquifyData(ullTimeStamp);
  if (!copy) return nullptr;
  copy->nWarpMaskID = nWarpMaskID;
  copy->vecLiquifyPoint = vecLiquifyPoint;
  copy->lastPoint = lastPoint;
  copy->mapMaskKey = mapMaskKey;
  return copy;
}

// ---------------------------------------------------------------------------
// The brush

namespace {

// A value of a 1- to 8-byte little-endian pixel.
int64_t ReadPixel(const BYTE* p, int nBytes) {
  int64_t v = 0;
  for (int b = nBytes - 1; b >= 0; --b) v = (v << 8) | p[b];
  return v;
}

void WritePixel(BYTE* p, int nBytes, int64_t v) {
  for (int b = 0; b < nBytes; ++b, v >>= 8) p[b] = static_cast<BYTE>(v & 0xff);
}

int BytesPerPixel(const tagBufferData& buffer) {
  int nBytes = 0;
  return GetBytePerPixel(buffer.ePixelFormat, nBytes) == S_OK ? nBytes : 0;
}

int64_t MaskAt(const tagBufferData& mask, int nBytes, int x, int y) {
  return ReadPixel(mask.pBuffer + static_cast<size_t>(y) * static_cast<size_t>(mask.nStride) +
                       static_cast<size_t>(x) * static_cast<size_t>(nBytes),
                   nBytes);
}

// The mask a stamp may read: one that covers the field pixel for pixel, of
// a known format and a positive boundary. Any other would be read outside
// its buffer or divide by zero, so it protects nothing.
const tagBufferData* UsableMask(const tagBufferData& mask, int nWidth, int nHeight) {
  if (!mask.pBuffer || mask.nWidth != nWidth || mask.nHeight != nHeight || mask.nChannelBoundary <= 0 ||
      BytesPerPixel(mask) == 0)
    return nullptr;
  return &mask;
}

bool IsUsableRadius(float fRadius) { return fRadius > 0.0f && std::isfinite(fRadius); }

// (int) of a radius, held to the largest side of the field: any larger
// stamp clamps to the whole field anyway.
int StampExtent(float fRadius, int nWidth, int nHeight) {
  const int nLimit = std::max(std::max(nWidth, nHeight), 0);
  return fRadius >= static_cast<float>(nLimit) ? nLimit : static_cast<int>(fRadius);
}

// Positions and radii far beyond any picture are held here before they
// become ints, so that a centre plus or minus a radius still fits.
constexpr float kFarPixel = 1073741824.0f;  // 2^30

// v + 0.5 truncated, held within +-kFarPixel (NaN gives 0).
int HeldPixel(float v) {
  const float r = v + 0.5f;
  if (!(r == r)) return 0;
  return static_cast<int>(std::clamp(r, -kFarPixel, kFarPixel));
}

// Grows the written area by the w x h block at (x0, y0). An empty span of
// the area starts at the block; a set one grows.
void MarkWritten(tagVxRECT& rect, int x0, int w, int y0, int h) {
  auto grow = [](int64_t& lo, int64_t& hi, int start, int length) {
    const bool bEmpty = lo == hi;
    lo = bEmpty ? start : std::min<int64_t>(lo, start);
    hi = bEmpty ? start + length : std::max<int64_t>(hi, start + length);
  };
  grow(rect.left, rect.right, x0, w);
  grow(rect.top, rect.bottom, y0, h);
}

// Narrows [kFirst, kLast] to the k for which the point p + k * step may lie
// in [lo, hi] on one axis: the point moves linearly, so they are one run.
// A slack of two steps and of the single-precision rounding of the points
// (the callers compute them in float) keeps every k that can get there.
void NarrowSteps(double p, double step, double lo, double hi, int64_t& kFirst, int64_t& kLast) {
  const double tol = 2.0 + std::ldexp(std::fabs(p) + std::fabs(step * static_cast<double>(kLast)), -22);
  if (!(std::fabs(step) > 0.0)) {
    if (!(p >= lo - tol && p <= hi + tol)) kLast = kFirst - 1;
    return;
  }
  double a = (lo - tol - p) / step, b = (hi + tol - p) / step;
  if (a > b) std::swap(a, b);
  const double first = std::floor(a) - 2, last = std::ceil(b) + 2;
  if (!(last >= static_cast<double>(kFirst)) || !(first <= static_cast<double>(kLast))) {
    kLast = kFirst - 1;
    return;
  }
  if (first > static_cast<double>(kFirst)) kFirst = static_cast<int64_t>(first);
  if (last < static_cast<double>(kLast)) kLast = static_cast<int64_t>(last);
}

}  // namespace

CLiquify::CLiquify() : featherAdjuster(0, 0) {
  for (int i = 0; i < kFalloffSize; ++i) {
    const float root = sqrtf(static_cast<float>(i) / static_cast<float>(kFalloffSize));
    fFalloff[i] = static_cast<float>(std::pow((std::cos(root * 3.141592654) + 1.0) * 0.5, 0.7));
  }
}

Accelerator_CalLiquifyAreaWarp::Accelerator_CalLiquifyAreaWarp(const CLiquify* pLiquify,
                                                               const tagWarpVectorData& field, WarpVector* pArea,
                                                               int nAreaStride, const tagVxRECT& rectArea,
                                                               const CalLiquifyProcessData* pParam)
    : Base(pLiquify, field.pWarpVector, pArea, field.nWidth, nAreaStride, 1, 1, rectArea,
           tagVxRECT{0, 0, rectArea.right - rectArea.left, rectArea.bottom - rectArea.top},
           const_cast<CalLiquifyProcessData*>(pParam), true) {
  m_bInterleaved = true;
  m_fnInitProc();
}

HRESULT Accelerator_CalLiquifyAreaWarp::m_fnProcess(const WarpVector* pSrc, WarpVector* pDst) {
  _ChkPtrRtn_(m_pAlgorithm);
  _ChkPtrRtn_(m_pParam);
  const auto* pData = static_cast<const CalLiquifyProcessData*>(m_pParam);
  const tagVxRECT& src = m_rectSrcPart;
  const int nWidth = static_cast<int>(src.right - src.left), nHeight = static_cast<int>(src.bottom - src.top);
  HRESULT hr = S_OK;
  for (int r = 0; r < nHeight; ++r) {
    const WarpVector* s = pSrc + (src.top + r) * static_cast<int64_t>(m_nSrcStride) + src.left;
    WarpVector* d = pDst + static_cast<int64_t>(r) * m_nDstStride;
    for (int c = m_nStart; c < nWidth; c += m_nStep) hr = m_pAlgorithm->m_fnCalAreaWarp(s + c, d + c, pData, c, r);
  }
  return hr;
}

HRESULT CLiquify::GenerateWarpVector(const tagPixelBuffer& pixelBuffer, const CBaseWarpData* pWarpData,
                                     const tagWarpVectorData& warpVectorDataIn,
                                     const tagWarpVectorData& warpAreaVectorData,
                                     tagWarpVectorData& warpVectorDataOut, float fRatio) {
  _ChkPtrRtn_(pWarpData);
  _ChkPtrRtn_(warpVectorDataIn.pWarpVector);
  _ChkPtrRtn_(warpVectorDataOut.pWarpVector);
  if (warpVectorDataIn.nWidth != warpVectorDataOut.nWidth || warpVectorDataIn.nHeight != warpVectorDataOut.nHeight)
    return E_INVALIDARG;
  const auto* pData = dynamic_cast<const CLiquifyData*>(pWarpData);
  if (!pData) return E_INVALIDARG;

  const int W = warpVectorDataOut.nWidth, H = warpVectorDataOut.nHeight;
  const tagVxRECT& area = warpAreaVectorData.rectWarpArea;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const bool bInArea = warpAreaVectorData.pWarpVector && x >= area.left && x < area.right && y >= area.top &&
                           y < area.bottom;
      warpVectorDataOut.pWarpVector[static_cast<size_t>(y) * W + x] =
          bInArea ? warpAreaVectorData.pWarpVector[(y - area.top) * static_cast<int64_t>(warpAreaVectorData.nStride) +
                                                   (x - area.left)]
                  : warpVectorDataIn.pWarpVector[static_cast<size_t>(y) * W + x];
    }
  }
  warpVectorDataOut.rectWarpArea = area;

  auto scaled = [fRatio](const LiquifyPointFSetting& point) {
    LiquifyPointFSetting s = point;
    s.fPosX /= fRatio;
    s.fPosY /= fRatio;
    s.fRadius /= fRatio;
    return s;
  };
  LiquifyPointFSetting previous = scaled(pData->lastPoint);
  auto collector = std::make_unique<CLiquifyData>(pData->ullTimeStamp);
  collector->lastPoint = previous;
  tagBufferData strokePattern;
  m_nBatchStamps = m_nBatchPixels = 0;
  m_bCancelled = m_pCancel && m_pCancel->load(std::memory_order_acquire);
  for (const LiquifyPointFSetting& point : pData->vecLiquifyPoint) {
    if (m_bCancelled) break;
    const LiquifyPointFSetting current = scaled(point);
    if (current.nWarpType == LIQUIFY_PROTECTED) {
      if (collector->lastPoint.nWarpType != LIQUIFY_PROTECTED) collector->lastPoint = current;
      collector->vecLiquifyPoint.push_back(current);
    } else {
      if (!collector->vecLiquifyPoint.empty()) {
        if (m_fnInitProtectedMask(pData->protectedMask, pixelBuffer.nWidth, pixelBuffer.nHeight) == S_OK)
          GetProtectedMask(strokePattern, pData->protectedMask, pixelBuffer, *collector, 0, 0, 1.0f, 0);
        collector = std::make_unique<CLiquifyData>(pData->ullTimeStamp);
      }
      if (!current.bNewStroke) {
        const bool bMoved = current.fPosX != previous.fPosX || current.fPosY != previous.fPosY;
        m_fnGenerateWarpVector(current, previous, bMoved, pData->protectedMask, warpVectorDataOut);
      }
    }
    previous = current;
  }
  FreeLiquifyMask(strokePattern);
  if (m_bCancelled) {
    DebugMsg("[GenerateWarpVector] cancelled");
    return E_FAIL;
  }
  if (!collector->vecLiquifyPoint.empty())
    DebugMsg("[GenerateWarpVector] The remain liquify protected points need to be filtered out!");
  return S_OK;
}

void CLiquify::m_fnCountStamp(int64_t nPixels) {
  ++m_nBatchStamps;
  m_nBatchPixels += nPixels;
  if (m_nBatchStamps < kBatchStamps && m_nBatchPixels < kBatchPixels) return;
  m_nBatchStamps = m_nBatchPixels = 0;
  m_bCancelled = m_pCancel && m_pCancel->load(std::memory_order_acquire);
}

HRESULT CLiquify::m_fnGenerateWarpVector(const LiquifyPointFSetting& cur, const LiquifyPointFSetting& prev,
                                         bool bMoved, const tagBufferData& protectedMask,
                                         tagWarpVectorData& warpVectorData) {
  const float R = cur.fRadius;
  // A brush of no size stamps nothing: the segment count and the falloff
  // index both divide by it.
  if (!IsUsableRadius(R)) return S_OK;
  const int W = warpVectorData.nWidth, H = warpVectorData.nHeight;
  const int nSide = 2 * StampExtent(R, W, H) + 1;
  const int nAreaStride = std::max(std::min(nSide, W), 1);
  const size_t nArea = static_cast<size_t>(nAreaStride) * static_cast<size_t>(std::max(std::min(nSide, H), 1));
  WarpVector* pWarpAreaVector = static_cast<WarpVector*>(std::calloc(nArea, sizeof(WarpVector)));
  _ChkPtrRtnNoMemory_(pWarpAreaVector);

  const float dx = cur.fPosX - prev.fPosX, dy = cur.fPosY - prev.fPosY;
  const float d = sqrtf(dx * dx + dy * dy);
  // Stamps half a radius apart, but at most four a pixel: below half a pixel
  // a stamp moves only its centre pixel, and as each moves it by its share
  // of the step, closer stamps would only repeat it. The count is formed in
  // 64 bits: a move across int's range asks for billions.
  const float fCount = 2.0f * d / std::max(R, 0.5f);
  const int64_t n = fCount >= 0.0f ? static_cast<int64_t>(std::min(fCount, 0x1p62f)) : 0;
  const float stepX = dx / static_cast<float>(n + 1), stepY = dy / static_cast<float>(n + 1);
  // Only the stamps whose square meets the field are made. The others
  // change nothing; they still mark as written the square they clamp to
  // (the border's rows and columns), and the stamps of a run do so in one
  // box: their centres move in one direction.
  int64_t kFirst = 1, kLast = n + 1;
  const int e = StampExtent(R, W, H);
  NarrowSteps(prev.fPosX, stepX, -e - 1.0, W + static_cast<double>(e), kFirst, kLast);
  NarrowSteps(prev.fPosY, stepY, -e - 1.0, H + static_cast<double>(e), kFirst, kLast);
  auto markSkipped = [&](int64_t ka, int64_t kb) {
    if (ka > kb || W < 1 || H < 1) return;
    const int xa = HeldPixel(static_cast<float>(ka) * stepX + prev.fPosX);
    const int xb = HeldPixel(static_cast<float>(kb) * stepX + prev.fPosX);
    const int ya = HeldPixel(static_cast<float>(ka) * stepY + prev.fPosY);
    const int yb = HeldPixel(static_cast<float>(kb) * stepY + prev.fPosY);
    const int x0 = std::clamp(std::min(xa, xb) - e, 0, W - 1), x1 = std::clamp(std::max(xa, xb) + e, 0, W - 1);
    const int y0 = std::clamp(std::min(ya, yb) - e, 0, H - 1), y1 = std::clamp(std::max(ya, yb) + e, 0, H - 1);
    MarkWritten(warpVectorData.rectWarpArea, x0, x1 - x0 + 1, y0, y1 - y0 + 1);
  };
  if (kFirst > kLast) {
    markSkipped(1, n + 1);
  } else {
    markSkipped(1, kFirst - 1);
    markSkipped(kLast + 1, n + 1);
  }
  HRESULT hr = S_OK;
  for (int64_t k = kFirst; k <= kLast && !m_bCancelled; ++k) {
    const int x = HeldPixel(static_cast<float>(k) * stepX + prev.fPosX);
    const int y = HeldPixel(static_cast<float>(k) * stepY + prev.fPosY);
    hr = m_fnCalWarp(x, y, -stepX, -stepY, bMoved, nAreaStride, protectedMask, cur, pWarpAreaVector, warpVectorData);
  }
  std::free(pWarpAreaVector);
  return hr;
}

HRESULT CLiquify::m_fnCalWarp(int x, int y, float fDirX, float fDirY, bool bMoved, int nAreaStride,
                              const tagBufferData& protectedMask, const LiquifyPointFSetting& point,
                              WarpVector* pWarpAreaVector, tagWarpVectorData& warpVectorData) {
  _ChkPtrRtn_(warpVectorData.pWarpVector);
  _ChkPtrRtn_(pWarpAreaVector);
  const int W = warpVectorData.nWidth, H = warpVectorData.nHeight;
  if (!IsUsableRadius(point.fRadius)) return S_OK;
  const int e = StampExtent(point.fRadius, W, H);
  const int x0 = std::clamp(x - e, 0, std::max(W - 1, 0)), x1 = std::clamp(x + e, 0, std::max(W - 1, 0));
  const int y0 = std::clamp(y - e, 0, std::max(H - 1, 0)), y1 = std::clamp(y + e, 0, std::max(H - 1, 0));
  const int w = x1 - x0 + 1, h = y1 - y0 + 1;
  if (w < 1 || h < 1 || W < 1 || H < 1 || w > nAreaStride) return S_OK;

  float s = static_cast<float>(point.nFlow) / 100.0f;
  if (bMoved && point.nWarpType != LIQUIFY_WARP) s *= 0.2f;
  CalLiquifyProcessData data;
  data.nLeft = x0;
  data.nTop = y0;
  data.nCenterX = x;
  data.nCenterY = y;
  data.fDirX = fDirX;
  data.fDirY = fDirY;
  data.fStrength = s;
  data.fRadius = point.fRadius;
  data.fRadiusSquare = point.fRadius * point.fRadius;
  data.eMode = point.nWarpType;
  data.pWarpVectorData = &warpVectorData;
  data.pProtectedMask = UsableMask(protectedMask, W, H);

  Accelerator_CalLiquifyAreaWarp job(this, warpVectorData, pWarpAreaVector, nAreaStride,
                                     tagVxRECT{x0, y0, x0 + w, y0 + h}, &data);
  // Every element is a function of the field alone, so the calling thread
  // gives what the pool's pieces give.
  const int64_t nPixels = int64_t(w) * h;
  const HRESULT hr = nPixels < kInlineStampPixels ? job.Exec() : RunStripeJob(job);
  m_fnCountStamp(nPixels);

  for (int r = 0; r < h; ++r)
    std::memcpy(warpVectorData.pWarpVector + static_cast<size_t>(y0 + r) * W + x0,
                pWarpAreaVector + static_cast<size_t>(r) * nAreaStride, static_cast<size_t>(w) * sizeof(WarpVector));

  MarkWritten(warpVectorData.rectWarpArea, x0, w, y0, h);
  return hr;
}

HRESULT CLiquify::m_fnCalAreaWarp(const WarpVector* pSrc, WarpVector* pDst, const CalLiquifyProcessData* pData,
                                  int c, int r) const {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  _ChkPtrRtn_(pData);
  const tagWarpVectorData& field = *pData->pWarpVectorData;
  const int W = field.nWidth, H = field.nHeight;
  const int gx = pData->nLeft + c, gy = pData->nTop + r;
  const int dx = gx - pData->nCenterX, dy = gy - pData->nCenterY;
  const int64_t dist2 = static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy;
  // Compared before the conversion, so that a far pixel never converts an
  // out-of-range float.
  const float fIndex = static_cast<float>(dist2 * 250) / pData->fRadiusSquare + 0.5f;

  const tagBufferData* pMask = pData->pProtectedMask;
  const int nBytes = pMask ? BytesPerPixel(*pMask) : 0;
  const float B = pMask ? static_cast<float>(pMask->nChannelBoundary) : 1.0f;
  const float F0 = pMask ? 1.0f - static_cast<float>(MaskAt(*pMask, nBytes, gx, gy)) / B : 1.0f;

  if (!(fIndex < 250.0f)) {
    *pDst = *pSrc;
    return S_OK;
  }
  const float f = fFalloff[static_cast<int>(fIndex)];
  const float s = pData->fStrength;
  const float fdx = static_cast<float>(dx), fdy = static_cast<float>(dy);
  float vx, vy;
  switch (pData->eMode) {
    case LIQUIFY_BLOAT:
      vx = -0.1f * f * s * fdx;
      vy = -0.1f * f * s * fdy;
      break;
    case LIQUIFY_PUCKER:
      vx = 0.1f * f * s * fdx;
      vy = 0.1f * f * s * fdy;
      break;
    case LIQUIFY_CW:
      vx = 0.5f * f * s * fdx;
      vy = 0.5f * f * s * -fdy;
      break;
    case LIQUIFY_CCW:
      vx = 0.5f * f * s * -fdx;
      vy = 0.5f * f * s * fdy;
      break;
    case LIQUIFY_RECOVER: {
      const float g = s * -0.5f * f * F0 + 1.0f;
      pDst->x = pSrc->x * g;
      pDst->y = pSrc->y * g;
      return S_OK;
    }
    default:
      vx = f * s * pData->fDirX;
      vy = f * s * pData->fDirY;
      break;
  }

  // Fade toward the picture's border so that nothing is fetched from beyond it.
  const float b = pData->fRadius * 0.2f;
  const float fgx = static_cast<float>(gx), fgy = static_cast<float>(gy);
  float K = 1.0f;
  if (fgx < b) K = std::min(K, fgx / b);
  if (fgy < b) K = std::min(K, fgy / b);
  if (static_cast<float>(W - gx) <= b) K = std::min(K, static_cast<float>(W - 1 - gx) / b);
  if (static_cast<float>(H - gy) <= b) K = std::min(K, static_cast<float>(H - 1 - gy) / b);
  vx *= K;
  vy *= K;
  auto clampToField = [&] {
    vx = std::clamp(vx, -fgx, static_cast<float>(W - 1 - gx));
    vy = std::clamp(vy, -fgy, static_cast<float>(H - 1 - gy));
  };
  clampToField();

  if (pMask) {
    const float px = fgx + vx, py = fgy + vy;
    const int ix = static_cast<int>(px), iy = static_cast<int>(py);
    const int ix1 = px < static_cast<float>(W - 1) ? ix + 1 : ix;
    const int iy1 = py < static_cast<float>(H - 1) ? iy + 1 : iy;
    const float wx = vx >= 0.0f ? vx - static_cast<float>(static_cast<int>(vx))
                                : 1.0f + vx - static_cast<float>(static_cast<int>(vx));
    const float wy = vy >= 0.0f ? vy - static_cast<float>(static_cast<int>(vy))
                                : 1.0f + vy - static_cast<float>(static_cast<int>(vy));
    const float top = static_cast<float>(MaskAt(*pMask, nBytes, ix, iy)) * (1.0f - wx) +
                      static_cast<float>(MaskAt(*pMask, nBytes, ix1, iy)) * wx;
    const float bottom = static_cast<float>(MaskAt(*pMask, nBytes, ix, iy1)) * (1.0f - wx) +
                         static_cast<float>(MaskAt(*pMask, nBytes, ix1, iy1)) * wx;
    const float F1 = 1.0f - (top * (1.0f - wy) + bottom * wy) / B;
    const float F = std::min(F0, F1);
    if (F < 1.0f) {
      vx = vx * K * F;
      vy = vy * K * F;
    }
  }

  float ox = 0.0f, oy = 0.0f;
  m_fnGetWarpVector(field, fgx + vx, fgy + vy, ox, oy);
  vx += ox;
  vy += oy;
  clampToField();
  pDst->x = vx;
  pDst->y = vy;
  return S_OK;
}

void CLiquify::m_fnGetWarpVector(const tagWarpVectorData& warpVectorData, float x, float y, float& vx,
                                 float& vy) const {
  _ChkPtrRtnVoid_(warpVectorData.pWarpVector);
  const int W = warpVectorData.nWidth, H = warpVectorData.nHeight;
  // The last row and column are read too: a stamp there carries the
  // earlier warp on instead of dropping it.
  if (!(x >= 0.0f && x <= static_cast<float>(W - 1) && y >= 0.0f && y <= static_cast<float>(H - 1))) {
    vx = 0.0f;
    vy = 0.0f;
    return;
  }
  const int ix = static_cast<int>(x), iy = static_cast<int>(y);
  const float fx = x - static_cast<float>(ix), fy = y - static_cast<float>(iy);
  const WarpVector* p = warpVectorData.pWarpVector + static_cast<size_t>(iy) * W + ix;
  const int right = ix + 1 < W ? 1 : 0;
  const ptrdiff_t below = iy + 1 < H ? W : 0;
  const WarpVector &a = p[0], &b = p[right], &c = p[below], &d = p[below + right];
  vx = (a.x * (1.0f - fx) + b.x * fx) * (1.0f - fy) + (c.x * (1.0f - fx) + d.x * fx) * fy;
  vy = (a.y * (1.0f - fx) + b.y * fx) * (1.0f - fy) + (c.y * (1.0f - fx) + d.y * fx) * fy;
}

// ---------------------------------------------------------------------------
// The protect mask

HRESULT CLiquify::m_fnInitProtectedMask(tagBufferData& mask, int nWidth, int nHeight) {
  if (mask.pBuffer && mask.nWidth == nWidth && mask.nHeight == nHeight) return S_OK;
  DebugMsg("[m_fnInitProtectedMask] Reset Mask");
  FreeLiquifyMask(mask);
  mask.ePixelFormat = PIXEL_GRAY16;
  mask.nChannelBoundary = kProtectBoundary;
  mask.nColorDepth = 16;
  mask.nWidth = nWidth;
  mask.nHeight = nHeight;
  mask.nStride = ((std::max(nWidth, 0) + 3) / 4 * 4) * 2;
  mask.pBuffer = static_cast<BYTE*>(
      std::calloc(std::max<size_t>(static_cast<size_t>(std::max(nHeight, 0)) * static_cast<size_t>(mask.nStride), 1), 1));
  _ChkPtrRtnNoMemory_(mask.pBuffer);
  return S_OK;
}

HRESULT CLiquify::m_fnUpdateFeatherAdjuster(int nBoundary) {
  if (nBoundary == nFeatherBoundary) return S_OK;
  // One entry leaves the Gaussian ramp nothing to normalise by.
  if (nBoundary <= 0) return E_INVALIDARG;
  // The table holds 65536 entries; a larger boundary would be read past it.
  const HRESULT hr = featherAdjuster.SetBoundary(nBoundary);
  if (hr != S_OK) return hr;
  std::unique_ptr<double[]> pdGaussianMask(new (std::nothrow) double[static_cast<size_t>(nBoundary) + 1]);
  _ChkPtrRtnNoMemory_(pdGaussianMask);
  std::vector<int> table(static_cast<size_t>(nBoundary) + 1);
  double* g = pdGaussianMask.get();
  for (int i = 0; i <= nBoundary; ++i) g[i] = GaussianValue(i - nBoundary, nBoundary);
  for (int i = 0; i <= nBoundary; ++i)
    table[static_cast<size_t>(i)] = static_cast<int>((g[i] - g[0]) / (g[nBoundary] - g[0]) * nBoundary + 0.5);
  featherAdjuster.ResetMappingTable(table.data(), nBoundary);
  nFeatherBoundary = nBoundary;
  return S_OK;
}

namespace {

// The protect pattern's value at column c, row i of its (2r + 1)^2 square:
// inside the disc the feather ramp of the distance from the centre, 0
// outside. Rows and columns mirror about the centre.
int ProtectPatternValue(int64_t r, int B, const int* table, int64_t c, int64_t i) {
  const int64_t row = i <= r ? i : 2 * r - i, dx = c <= r ? r - c : c - r;
  const int64_t f = static_cast<int64_t>(std::sqrt(static_cast<double>(row) * static_cast<double>(2 * r - row)));
  if (dx > f) return 0;
  const float d = sqrtf(static_cast<float>(dx * dx + (row - r) * (row - r))) / static_cast<float>(r);
  const int index = d < 0.75f ? B : static_cast<int>(static_cast<float>(B) * (1.0f - d) * 4.0f + 0.5f);
  return table[std::clamp(index, 0, B)];
}

}  // namespace

HRESULT CLiquify::m_fnCreateStrokePattern(tagBufferData& strokePattern, const tagBufferData& mask, int nRadius) {
  const int S = 2 * nRadius + 1;
  const bool bKept = S <= kMaxKeptPatternSide;
  // A computed pattern reads the feather table, which must still be its own.
  const bool bBuilt = bKept ? strokePattern.pBuffer != nullptr : nFeatherBoundary == strokePattern.nChannelBoundary;
  if (bBuilt && strokePattern.ePixelFormat == mask.ePixelFormat && strokePattern.nWidth == S &&
      strokePattern.nHeight == S)
    return S_OK;
  FreeLiquifyMask(strokePattern);
  int nBytes = 0;
  HRESULT hr = GetBytePerPixel(mask.ePixelFormat, nBytes);
  if (hr != S_OK) return hr;
  strokePattern.ePixelFormat = mask.ePixelFormat;
  strokePattern.nChannelBoundary = mask.nChannelBoundary;
  strokePattern.nColorDepth = mask.nColorDepth;
  strokePattern.nWidth = S;
  strokePattern.nHeight = S;
  strokePattern.nStride = bKept ? S * nBytes : 0;
  if (bKept) {
    strokePattern.pBuffer = static_cast<BYTE*>(std::calloc(static_cast<size_t>(S) * static_cast<size_t>(S), nBytes));
    _ChkPtrRtnNoMemory_(strokePattern.pBuffer);
  }
  hr = m_fnUpdateFeatherAdjuster(strokePattern.nChannelBoundary);
  if (hr != S_OK) {
    // A pattern without its ramp must not be taken for a built one.
    FreeLiquifyMask(strokePattern);
    strokePattern.nWidth = strokePattern.nHeight = 0;
    return hr;
  }
  if (!bKept) return S_OK;
  const int B = nFeatherBoundary;
  const int* table = featherAdjuster.GetTable();
  for (int64_t i = 0; i < S; ++i)
    for (int64_t c = 0; c < S; ++c)
      WritePixel(strokePattern.pBuffer + i * strokePattern.nStride + c * nBytes, nBytes,
                 ProtectPatternValue(nRadius, B, table, c, i));
  return S_OK;
}

HRESULT CLiquify::m_fnDrawMask(int x, int y, int nRadius, bool bErase, const tagBufferData& strokePattern,
                               tagBufferData& mask) const {
  _ChkPtrRtn_(mask.pBuffer);
  // A pattern too large to keep is computed where it meets the mask.
  const bool bComputed = !strokePattern.pBuffer && strokePattern.nWidth > kMaxKeptPatternSide &&
                         strokePattern.nWidth == 2 * int64_t(nRadius) + 1 &&
                         nFeatherBoundary == strokePattern.nChannelBoundary;
  if (!bComputed) _ChkPtrRtn_(strokePattern.pBuffer);
  const int x0 = std::max(x - nRadius, 0), x1 = std::min(x + nRadius, mask.nWidth - 1);
  const int y0 = std::max(y - nRadius, 0), y1 = std::min(y + nRadius, mask.nHeight - 1);
  if (x0 > x1 || y0 > y1) return S_OK;
  const int nMaskBytes = BytesPerPixel(mask), nPatternBytes = BytesPerPixel(strokePattern);
  const int64_t B = strokePattern.nChannelBoundary;
  if (nMaskBytes == 0 || nPatternBytes == 0 || B <= 0) return E_INVALIDARG;
  const int* table = featherAdjuster.GetTable();
  for (int my = y0; my <= y1; ++my) {
    for (int mx = x0; mx <= x1; ++mx) {
      const int64_t c = int64_t(mx) - x + nRadius, i = int64_t(my) - y + nRadius;
      const int64_t p = bComputed ? ProtectPatternValue(nRadius, nFeatherBoundary, table, c, i)
                                  : MaskAt(strokePattern, nPatternBytes, static_cast<int>(c), static_cast<int>(i));
      BYTE* pm = mask.pBuffer + static_cast<size_t>(my) * mask.nStride + static_cast<size_t>(mx) * nMaskBytes;
      const int64_t m = ReadPixel(pm, nMaskBytes);
      const int64_t v = (bErase ? 0 : p) + ((B - p) * m + (B + 1) / 2) / B;
      WritePixel(pm, nMaskBytes, std::min(v, B));
    }
  }
  return S_OK;
}

namespace {

// Positions beyond this many pixels, and gaps of more stamps than this,
// are refused: the first would leave int when drawn, the second would take
// longer than any stroke a picture can hold.
// Whether every point of data can be drawn into the mask at the ratio, with
// the joins GetProtectedMask makes between them. Finite values of any size
// are drawable: a dab too large to keep is computed where it meets the mask,
// and of a join only the dabs that meet it are made.
bool DrawableProtectPoints(const CLiquifyData& data, const tagBufferData& mask, int nOffsetX, int nOffsetY,
                           float fRatio) {
  (void)mask;
  if (!(fRatio > 0.0f) || !std::isfinite(fRatio)) return false;
  auto finite = [&](const LiquifyPointFSetting& point) {
    return std::isfinite(point.fPosX / fRatio - static_cast<float>(nOffsetX)) &&
           std::isfinite(point.fPosY / fRatio - static_cast<float>(nOffsetY));
  };
  const LiquifyPointFSetting* previous = &data.lastPoint;
  if (!data.vecLiquifyPoint.empty() && !finite(*previous)) return false;
  for (const LiquifyPointFSetting& point : data.vecLiquifyPoint) {
    if (point.bNewStroke || point.bErase != previous->bErase) previous = &point;
    if (!std::isfinite(point.fRadius / fRatio) || !finite(point)) return false;
    // The gap as the drawing measures it, in single precision.
    const float dx = previous->fPosX - point.fPosX, dy = previous->fPosY - point.fPosY;
    if (!std::isfinite(sqrtf(dx * dx + dy * dy))) return false;
    previous = &point;
  }
  return true;
}

}  // namespace

HRESULT CLiquify::GetProtectedMask(tagBufferData& strokePattern, tagBufferData& mask, const tagPixelBuffer&,
                                   const CLiquifyData& data, int nOffsetX, int nOffsetY, float fRatio, signed char) {
  if (!DrawableProtectPoints(data, mask, nOffsetX, nOffsetY, fRatio)) return E_INVALIDARG;
  const LiquifyPointFSetting* previous = &data.lastPoint;
  for (const LiquifyPointFSetting& point : data.vecLiquifyPoint) {
    if (point.bNewStroke || point.bErase != previous->bErase) previous = &point;
    // Held within 2^29: any larger dab covers every mask anyway, and
    // centre +- radius and the pattern's side stay within int.
    const int r = std::clamp(HeldPixel(point.fRadius / fRatio), 1, 1 << 29);
    if (m_fnCreateStrokePattern(strokePattern, mask, r) != S_OK) continue;
    const float cx = point.fPosX / fRatio - static_cast<float>(nOffsetX);
    const float cy = point.fPosY / fRatio - static_cast<float>(nOffsetY);
    m_fnDrawMask(HeldPixel(cx), HeldPixel(cy), r, point.bErase, strokePattern, mask);
    const float dx = previous->fPosX - point.fPosX, dy = previous->fPosY - point.fPosY;
    const float dist = sqrtf(dx * dx + dy * dy);
    const float step = point.fRadius * 2.0f * 0.25f;
    previous = &point;
    // Without a step the gap count would divide by zero.
    if (!(step > 0.0f) || !(step <= dist)) continue;
    // The gap's dabs in 64 bits, and only those that meet the mask: a gap
    // across int's range with a small brush has billions.
    const float fGaps = dist / step;
    int64_t kFirst = 1, kLast = static_cast<int64_t>(std::min(fGaps, 0x1p62f));
    const double ux = dx / dist * step / fRatio, uy = dy / dist * step / fRatio;
    NarrowSteps(cx, ux, -r - 1.0, mask.nWidth + static_cast<double>(r), kFirst, kLast);
    NarrowSteps(cy, uy, -r - 1.0, mask.nHeight + static_cast<double>(r), kFirst, kLast);
    for (int64_t k = kLast; k >= kFirst; --k) {
      const float fk = static_cast<float>(k);
      m_fnDrawMask(HeldPixel(fk * (dx / dist * step) / fRatio + cx), HeldPixel(fk * (dy / dist * step) / fRatio + cy),
                   r, point.bErase, strokePattern, mask);
    }
  }
  return S_OK;
}

bool CLiquify::m_fnIsProtected(const tagBufferData& mask, float x, float y) const {
  // Negative (or undefined) positions lie before the mask.
  if (!mask.pBuffer || !(x >= 0.0f) || !(y >= 0.0f) || x >= static_cast<float>(mask.nWidth) ||
      y >= static_cast<float>(mask.nHeight))
    return false;
  const int nBytes = BytesPerPixel(mask);
  if (nBytes == 0) return false;
  const int64_t threshold = static_cast<int64_t>(mask.nChannelBoundary * 0.25 + 0.5);
  const int ix = static_cast<int>(x), iy = static_cast<int>(y);
  if (MaskAt(mask, nBytes, ix, iy) > threshold) return true;
  if (x != static_cast<float>(ix) && ix < mask.nWidth - 1 && MaskAt(mask, nBytes, ix + 1, iy) > threshold)
    return true;
  return y != static_cast<float>(iy) && iy < mask.nHeight - 1 && MaskAt(mask, nBytes, ix, iy + 1) > threshold;
}
