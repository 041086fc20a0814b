// A photo engine stand-in: instances that offer the interfaces of their
// engine version as addresses inside themselves, and counters of what was
// made and is still alive. The blur interface computes focus weight maps:
// 0 within the inner radius (or distance from the line), 4096 beyond the
// outer one, a straight ramp between; a shape whose inner bound exceeds its
// outer one is refused.
// The denoiser keeps a copy of the prepared picture and answers each tile
// from it with the luma detail added to the colour channels (0: identity);
// it proposes fixed strengths. The HDR object answers a tile from the
// picture it was given, with the glow strength added, and asks for the glow
// radius as padding. Both record their calls, in order, in one log per file.
// Its lens blurs keep a copy of the source they are given and answer each
// region with a plain box mean of the source, the radius being the strength;
// a get without its source is refused.
// Its clone interface (version 5) keeps the planes it is handed and answers a
// get with them copied into the result rectangle, scaled by nearest
// neighbour; a result rectangle outside the picture size it was given is
// refused. Its calls go into the same log with their arguments. The packed
// clone (asked for as the first clone interface too) only logs its records
// and accepts what has a rectangle and pixels.
// Its fill interface (version 5) logs the records it is handed and answers a
// get after a scripted delay (cut short by a cancel) with a scripted result
// and suggested size, the pixels untouched.
// A packed clone's get can be held at its start (after its log line) until
// the test lets it go, so that a test knows a clone sits in the engine.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>
#include <cmath>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <type_traits>
#include <vector>

#include "retouch/effect/detail/DenoiseEngine.h"
#include "photo/include/IFill.h"
#include "retouch/effect/face/CloneEngine.h"
#include "retouch/effect/masks/FocusWeight.h"
#include "retouch/loaders/EngineInterfaceId.h"

namespace {

constexpr int kFullWeight = 4096;

template <class Distance>
HRESULT FillWeights(const FocusWeightImage& image, float fInner, float fOuter, Distance distance) {
  if (!image.pData || fInner < 0.0f || fInner > fOuter) return E_INVALIDARG;
  for (int y = 0; y < image.nHeight; ++y) {
    auto* row = reinterpret_cast<uint16_t*>(reinterpret_cast<char*>(image.pData) + static_cast<long>(y) * image.nStride);
    for (int x = 0; x < image.nWidth; ++x) {
      const double d = distance(image.nX + x, image.nY + y);
      double w = 0.0;
      if (d >= fOuter) w = kFullWeight;
      else if (d > fInner) w = kFullWeight * (d - fInner) / (fOuter - fInner);
      row[x] = static_cast<uint16_t>(std::lround(w));
    }
  }
  return S_OK;
}

// What the lens blurs were asked, for the tests to read.
std::atomic<int> g_nBokehSources{0};
std::atomic<int> g_nChunkGets{0};
std::atomic<int> g_nMotionGets{0};

// A kept source: four 16-bit channels per pixel, packed rows.
struct Source {
  enum Kind { NONE, CIRCULAR, ZOOM, MOTION } kind = NONE;
  int nWidth = 0, nHeight = 0, nRadius = 0;
  std::vector<uint16_t> px;

  template <class RowAt>
  HRESULT Take(int w, int h, RowAt rowAt) {
    if (w <= 0 || h <= 0) return E_INVALIDARG;
    nWidth = w, nHeight = h;
    px.resize(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
      const auto* row = reinterpret_cast<const uint16_t*>(rowAt(y));
      if (!row) return E_INVALIDARG;
      std::copy(row, row + 4 * w, px.begin() + static_cast<long>(y) * w * 4);
    }
    return S_OK;
  }
  // The box mean of radius r around each pixel of the region starting at
  // (left, top), written into rows handed out by rowAt.
  template <class RowAt>
  HRESULT Give(int nLeft, int nTop, int w, int h, int r, RowAt rowAt) const {
    if (px.empty() || nLeft < 0 || nTop < 0 || nLeft + w > nWidth || nTop + h > nHeight) return E_FAIL;
    for (int y = 0; y < h; ++y) {
      auto* out = reinterpret_cast<uint16_t*>(rowAt(y));
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) {
          long sum = 0, n = 0;
          for (int sy = std::max(0, nTop + y - r); sy <= std::min(nHeight - 1, nTop + y + r); ++sy)
            for (int sx = std::max(0, nLeft + x - r); sx <= std::min(nWidth - 1, nLeft + x + r); ++sx, ++n)
              sum += px[(static_cast<size_t>(sy) * nWidth + sx) * 4 + c];
          out[4 * x + c] = static_cast<uint16_t>(sum / n);
        }
    }
    return S_OK;
  }
};

class FakeBlur : public IBlur {
 public:
  uint32_t AddRef() override { return 0; }
  uint32_t Release() override { return 0; }
  HRESULT ReleaseFocusEffectBuffers() override { return S_OK; }

  HRESULT SetBokehImage(BokehImage i) override {
    ++g_nBokehSources;
    return bokeh.Take(i.nWidth, i.nHeight, [&i](int y) {
      return i.pData ? reinterpret_cast<const char*>(i.pData) + static_cast<long>(y) * i.nStride : nullptr;
    });
  }
  HRESULT SetBokehImageChunk(BokehImageChunk i) override {
    ++g_nBokehSources;
    return bokeh.Take(i.nWidth, i.nHeight, [&i](int y) { return i.ppRows ? i.ppRows[y] : nullptr; });
  }
  HRESULT GetBokehImage(BokehImage i, BokehProcessMode, BokehShape, int32_t nStrength) override {
    if (!i.pData) return E_INVALIDARG;
    return bokeh.Give(i.nX, i.nY, i.nWidth, i.nHeight, nStrength, [&i](int y) {
      return reinterpret_cast<char*>(i.pData) + static_cast<long>(y) * i.nStride;
    });
  }
  HRESULT GetBokehImageChunk(BokehImageChunk i, BokehProcessMode, BokehShape, int32_t nStrength) override {
    if (!i.ppRows) return E_INVALIDARG;
    return bokeh.Give(i.nX, i.nY, i.nWidth, i.nHeight, nStrength,
                      [&i](int y) { return reinterpret_cast<char*>(i.ppRows[y]); });
  }
  HRESULT ReleaseBokehBuffers() override {
    bokeh = Source();
    return S_OK;
  }

  HRESULT SetCircularBlurImage(RadialBlurImage i, float, float) override { return SetRadial(i, Source::CIRCULAR, 0); }
  HRESULT SetCircularBlurImageChunk(RadialBlurImageChunk i, float, float) override {
    return SetRadial(i, Source::CIRCULAR, 0);
  }
  HRESULT GetCircularBlurImage(RadialBlurImage i, float f, float) override { return GetRadial(i, Source::CIRCULAR, f); }
  HRESULT GetCircularBlurImageChunk(RadialBlurImageChunk i, float f, float) override {
    ++g_nChunkGets;
    return GetRadial(i, Source::CIRCULAR, f);
  }
  HRESULT SetZoomBlurImage(RadialBlurImage i, float, float) override { return SetRadial(i, Source::ZOOM, 0); }
  HRESULT SetZoomBlurImageChunk(RadialBlurImageChunk i, float, float) override {
    return SetRadial(i, Source::ZOOM, 0);
  }
  HRESULT GetZoomBlurImage(RadialBlurImage i, float f, float) override { return GetRadial(i, Source::ZOOM, f); }
  HRESULT GetZoomBlurImageChunk(RadialBlurImageChunk i, float f, float) override {
    ++g_nChunkGets;
    return GetRadial(i, Source::ZOOM, f);
  }
  // The length form names the radius directly.
  HRESULT SetMotionBlurImage(RadialBlurImage i, uint32_t n, float) override {
    return SetRadial(i, Source::MOTION, static_cast<float>(n));
  }
  HRESULT SetMotionBlurImageChunk(RadialBlurImageChunk i, uint32_t n, float) override {
    return SetRadial(i, Source::MOTION, static_cast<float>(n));
  }
  HRESULT SetMotionBlurImage(RadialBlurImage i, float f, float, int32_t, int32_t) override {
    return SetRadial(i, Source::MOTION, f);
  }
  HRESULT SetMotionBlurImageChunk(RadialBlurImageChunk i, float f, float, int32_t, int32_t) override {
    return SetRadial(i, Source::MOTION, f);
  }
  HRESULT GetMotionBlurImage(RadialBlurImage i) override {
    ++g_nMotionGets;
    return GetRadial(i, Source::MOTION, static_cast<float>(radial.nRadius));
  }
  HRESULT GetMotionBlurImageChunk(RadialBlurImageChunk i) override {
    ++g_nMotionGets;
    ++g_nChunkGets;
    return GetRadial(i, Source::MOTION, static_cast<float>(radial.nRadius));
  }
  HRESULT ReleaseRadialBlurBuffers() override {
    radial = Source();
    return S_OK;
  }

  HRESULT GetCircleFocusWeightImage(FocusWeightImage image, int32_t, int32_t, const CircleFocusParameter& p) override {
    const double ratio = p.fAspectRatio > 0.0f ? p.fAspectRatio : 1.0;
    return FillWeights(image, p.fInnerRadius, p.fOuterRadius, [&p, ratio](int x, int y) {
      return std::hypot(x - p.fCenterX, (y - p.fCenterY) / ratio);
    });
  }
  HRESULT GetLinearFocusWeightImage(FocusWeightImage image, int32_t, int32_t, const LinearFocusParameter& p) override {
    const double c = std::cos(p.fAngle), s = std::sin(p.fAngle);
    return FillWeights(image, p.fInnerDistance, p.fOuterDistance, [&p, c, s](int x, int y) {
      return std::fabs((y - p.fCenterY) * c - (x - p.fCenterX) * s);
    });
  }

 private:
  template <class Image>
  HRESULT SetRadial(const Image& i, int kind, float fStrength);
  template <class Image>
  HRESULT GetRadial(const Image& i, int kind, float fStrength);

  Source bokeh, radial;
};

std::mutex g_logLock;
std::string g_log;
std::string g_logCopy;

void Log(const std::string& entry) {
  std::lock_guard<std::mutex> guard(g_logLock);
  if (!g_log.empty()) g_log += ' ';
  g_log += entry;
}

// A copy of a 16-bit BGRA picture, row by row.
struct Picture {
  int nWidth = 0, nHeight = 0;
  std::vector<uint16_t> pixels;
  void Take(int w, int h, const void* const* rows) {
    nWidth = w;
    nHeight = h;
    pixels.resize(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) std::memcpy(&pixels[static_cast<size_t>(y) * w * 4], rows[y], static_cast<size_t>(w) * 8);
  }
  void Take(int w, int h, int nStride, const void* p) {
    std::vector<const void*> rows(h > 0 ? h : 0);
    for (int y = 0; y < h; ++y) rows[y] = static_cast<const char*>(p) + static_cast<ptrdiff_t>(y) * nStride;
    Take(w, h, rows.data());
  }
  // Writes the tile at (x0, y0) with `add` on the colour channels.
  HRESULT Give(int w, int h, int nStride, void* p, int x0, int y0, int add) const {
    if (pixels.empty()) return E_FAIL;
    if (!p || x0 < 0 || y0 < 0 || x0 + w > nWidth || y0 + h > nHeight) return E_INVALIDARG;
    for (int y = 0; y < h; ++y) {
      auto* out = reinterpret_cast<uint16_t*>(static_cast<char*>(p) + static_cast<ptrdiff_t>(y) * nStride);
      const uint16_t* in = &pixels[(static_cast<size_t>(y0 + y) * nWidth + x0) * 4];
      for (int i = 0; i < w * 4; ++i)
        out[i] = static_cast<uint16_t>(i % 4 == 3 ? in[i] : std::min(65535, in[i] + add));
    }
    return S_OK;
  }
};

// Every version answers its denoise identifier with an IDenoise2, as the
// engines do.
class FakeDenoise : public IDenoise2 {
 public:
  uint32_t AddRef() override { return 0; }
  uint32_t Release() override { return 0; }
  HRESULT SetDenoiseImage(DenoiseImage image) override {
    Log("SetDenoiseImage");
    if (image.width <= 0 || image.height <= 0 || image.stride <= 0 || !image.buffer ||
        !(image.resize_ratio > 0.0f && image.resize_ratio <= 1.0f) || image.start_x < 0 || image.start_y < 0 ||
        image.pixel_format != 1)
      return E_INVALIDARG;
    m_picture.Take(image.width, image.height, image.stride, image.buffer);
    return S_OK;
  }
  HRESULT SetDenoiseImageChunk(DenoiseImageChunk image) override {
    Log("SetDenoiseImageChunk");
    if (image.width <= 0 || image.height <= 0 || !image.rows) return E_INVALIDARG;
    m_picture.Take(image.width, image.height, reinterpret_cast<const void* const*>(image.rows));
    return S_OK;
  }
  HRESULT DoDenoise() override {
    Log("DoDenoise");
    if (FAKE_VERSION >= 5) return E_NOTIMPL;
    return m_picture.pixels.empty() ? E_FAIL : S_OK;
  }
  HRESULT GetDenoiseImage(DenoiseImage& image) override {
    Log("GetDenoiseImage(" + std::to_string(image.start_x) + "," + std::to_string(image.start_y) + ")");
    std::unique_lock<std::mutex> guard(m_lock, std::defer_lock);
    if (FAKE_VERSION >= 5) guard.lock();
    return m_picture.Give(image.width, image.height, image.stride, image.buffer, image.start_x, image.start_y,
                          m_nLumaDetail);
  }
  HRESULT SetDenoiseLumaStrength(int) override { return Note("SetDenoiseLumaStrength"); }
  HRESULT SetDenoiseChromaStrength(int) override { return Note("SetDenoiseChromaStrength"); }
  HRESULT SetDenoiseLumaDetail(int v) override {
    m_nLumaDetail = v;
    return Note("SetDenoiseLumaDetail");
  }
  HRESULT SetDenoiseChromaDetail(int) override { return Note("SetDenoiseChromaDetail"); }
  HRESULT SetDenoiseMaxMemoryUsageMB(int) override { return Note("SetDenoiseMaxMemoryUsageMB"); }
  HRESULT ReleaseBuffer() override {
    m_picture = Picture();
    return Note("ReleaseBuffer");
  }
  HRESULT SetDenoiseLumaContrast(int) override { return Note("SetDenoiseLumaContrast"); }
  HRESULT GetDenoiseAutoParameter(DenoiseImage, DenoiseAutoParameter& p) override {
    Log("GetDenoiseAutoParameter");
    return Propose(p);
  }
  HRESULT GetDenoiseAutoParameterChunk(DenoiseImageChunk, DenoiseAutoParameter& p) override {
    Log("GetDenoiseAutoParameterChunk");
    return Propose(p);
  }
  HRESULT SetDenoiseImageOverlapSize(int n) override {
    Log("SetDenoiseImageOverlapSize(" + std::to_string(n) + ")");
    return S_OK;
  }

 private:
  static HRESULT Note(const char* pszCall) {
    Log(pszCall);
    return S_OK;
  }
  static HRESULT Propose(DenoiseAutoParameter& p) {
    if (FAKE_VERSION < 5) return E_NOTIMPL;
    p = DenoiseAutoParameter{11, 22, 33, 44, 55};
    return S_OK;
  }
  std::mutex m_lock;
  Picture m_picture;
  int m_nLumaDetail = 0;
};

class FakeHdr : public IHdr {
 public:
  uint32_t AddRef() override { return 0; }
  uint32_t Release() override { return 0; }
  HRESULT SetHDRImage(HDRImage image) override {
    Log("SetHDRImage(" + std::to_string(image.nOffsetX) + "," + std::to_string(image.nOffsetY) + ")");
    if (image.nWidth <= 0 || image.nHeight <= 0 || !image.pBuffer) return E_INVALIDARG;
    m_picture.Take(image.nWidth, image.nHeight, image.nStride, image.pBuffer);
    return S_OK;
  }
  HRESULT GetHDRImage(HDRImage& image) override {
    Log("GetHDRImage(" + std::to_string(image.nOffsetX) + "," + std::to_string(image.nOffsetY) + ")");
    return m_picture.Give(image.nWidth, image.nHeight, image.nStride, image.pBuffer, image.nOffsetX, image.nOffsetY,
                          m_nGlowStrength);
  }
  HRESULT QueryHDRNecessaryPaddingSize(int32_t* n) override {
    if (!n) return E_POINTER;
    *n = m_nGlowRadius;
    return S_OK;
  }
  HRESULT QueryHDRNecessaryPaddingSize(int32_t* n, int32_t, int32_t) override {
    Log("QueryHDRNecessaryPaddingSize");
    if (!n) return E_POINTER;
    *n = m_nGlowRadius;
    return S_OK;
  }
  HRESULT SetHDRGlowStrength(int v) override {
    m_nGlowStrength = v;
    return S_OK;
  }
  HRESULT SetHDRGlowRadius(int v) override {
    m_nGlowRadius = v;
    return S_OK;
  }
  HRESULT SetHDRGlowBalance(int) override { return S_OK; }
  HRESULT SetHDREdgeStrength(float) override { return S_OK; }
  HRESULT SetHDREdgeRadius(int) override { return S_OK; }
  HRESULT SetHDREdgeBalance(int) override { return S_OK; }
  HRESULT ReleaseHDRBuffers() override {
    m_picture = Picture();
    return S_OK;
  }

 private:
  Picture m_picture;
  int m_nGlowStrength = 0;
  int m_nGlowRadius = 0;
};


std::string RectText(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

std::string PlanarText(const CloneImagePlanarRGB& i) {
  return RectText(i.rcPatch) + "|" + RectText(i.rcImage) + "|" + std::to_string(i.nStride) + "|" +
         std::to_string(i.ePixelFormat);
}

// The rectangle, the stride and how many of the mask's bytes are set.
std::string MaskText(const CloneMask& m) {
  long set = 0;
  for (int64_t y = 0; m.pBuffer && y < m.rcMask.bottom - m.rcMask.top; ++y)
    for (int64_t x = 0; x < m.rcMask.right - m.rcMask.left; ++x) set += m.pBuffer[y * m.nStride + x] != 0;
  return RectText(m.rcMask) + "|" + std::to_string(m.nStride) + "|" + std::to_string(set);
}

std::string PackedText(const CloneImage& i) {
  return RectText(i.rcPatch) + "|" + RectText(i.rcImage) + "|" + std::to_string(i.nStride) + "|" +
         std::to_string(i.ePixelFormat);
}
bool Has(const CloneImage& i) {
  return i.pBuffer && i.rcPatch.left < i.rcPatch.right && i.rcPatch.top < i.rcPatch.bottom;
}
bool Has(const CloneMask& m) { return m.pBuffer && m.rcMask.left < m.rcMask.right && m.rcMask.top < m.rcMask.bottom; }

// What the next fills answer, set by the tests.
std::atomic<int> g_nFillResult{0};
std::atomic<int> g_nFillSuggested{0};
std::atomic<int> g_nFillDelayMs{0};

class FakeFill : public IFill4 {
 public:
  uint32_t AddRef() override { return 0; }
  uint32_t Release() override { return 0; }
  // A new picture ends an earlier cancel; one between the picture and the
  // get cuts the get short.
  HRESULT SetFillImage(FillImage i) override {
    Log("SetFillImage(" + Dims(i.nWidth, i.nHeight) + "," + std::to_string(i.nStride) + "," +
        std::to_string(i.nFormat) + ")");
    m_bCancel = false;
    return i.pBuffer ? S_OK : E_INVALIDARG;
  }
  HRESULT SetFillMask(FillMask m) override {
    Log("SetFillMask(" + Dims(m.nWidth, m.nHeight) + "," + std::to_string(m.nStride) + ")");
    return m.pBuffer ? S_OK : E_INVALIDARG;
  }
  HRESULT GetFillImage(FillImage& i, int32_t nSeed, int32_t& nBudget) override {
    Log("GetFillImage(" + Dims(i.nWidth, i.nHeight) + "," + std::to_string(nSeed) + ")");
    return Run(nBudget);
  }
  HRESULT CancelFillProcess() override {
    Log("CancelFillProcess");
    m_bCancel = true;
    return S_OK;
  }
  HRESULT QueryFillProgress(int32_t& n) override {
    n = m_nProgress;
    return S_OK;
  }
  HRESULT SetFillImageChunk(FillImageChunk i) override {
    Log("SetFillImageChunk(" + Dims(i.nWidth, i.nHeight) + "," + std::to_string(i.nFormat) + ")");
    m_bCancel = false;
    return i.ppRows ? S_OK : E_INVALIDARG;
  }
  HRESULT GetFillImageChunk(FillImageChunk& i, int32_t nSeed, int32_t& nBudget) override {
    Log("GetFillImageChunk(" + Dims(i.nWidth, i.nHeight) + "," + std::to_string(nSeed) + ")");
    return Run(nBudget);
  }
  HRESULT QueryFillMaskStatus(FillMaskStatus&) override { return E_NOTIMPL; }
  HRESULT SetFillThreadNumber(int32_t) override { return E_NOTIMPL; }
  HRESULT SetAmbrelThreadPriority(int32_t) override { return E_NOTIMPL; }
  HRESULT SetAmbrelThreadAffinityMask(uint64_t) override { return E_NOTIMPL; }

 private:
  static std::string Dims(int32_t w, int32_t h) { return std::to_string(w) + "x" + std::to_string(h); }
  HRESULT Run(int32_t& nBudget) {
    m_nProgress = 0;
    for (int ms = 0; ms < g_nFillDelayMs && !m_bCancel; ms += 5)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    m_nProgress = 100;
    nBudget = g_nFillSuggested;
    return g_nFillResult;
  }
  std::atomic<bool> m_bCancel{false};
  std::atomic<int32_t> m_nProgress{0};
};

// Whether packed clone gets wait at their start; each waits 30 s at most.
std::atomic<bool> g_bHoldClones{false};

void WaitWhileClonesHeld() {
  for (int ms = 0; g_bHoldClones && ms < 30000; ms += 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class FakeClone : public IClone2 {
 public:
  uint32_t AddRef() override { return 0; }
  uint32_t Release() override { return 0; }
  HRESULT SetImageSize(int32_t w, int32_t h) override {
    Log("SetImageSize(" + std::to_string(w) + "," + std::to_string(h) + ")");
    m_nWidth = w, m_nHeight = h;
    return w > 0 && h > 0 ? S_OK : E_INVALIDARG;
  }
  HRESULT ReleaseCloneBuffer() override {
    m_planes = Planes();
    return S_OK;
  }
  HRESULT SetObjectRemovalImage(CloneImage) override { return E_NOTIMPL; }
  HRESULT SetObjectRemovalMask(CloneMask m) override {
    Log("SetObjectRemovalMask(" + MaskText(m) + ")");
    return m.pBuffer ? S_OK : E_INVALIDARG;
  }
  HRESULT GetObjectRemovalImage(CloneImage&, CloneMask&, CloneBlendingMode) override { return E_NOTIMPL; }
  HRESULT SetCloneImage(CloneImage i, CloneMask m) override {
    Log("SetCloneImage(" + PackedText(i) + "|" + MaskText(m) + ")");
    return Has(i) && Has(m) ? S_OK : E_INVALIDARG;
  }
  HRESULT GetCloneImage(CloneImage& i, CloneMask& m, CloneBlendingMode e) override {
    Log("GetCloneImage(" + PackedText(i) + "|" + MaskText(m) + "|" + std::to_string(e) + ")");
    WaitWhileClonesHeld();
    return Has(i) && Has(m) ? S_OK : E_INVALIDARG;
  }
  HRESULT SetObjectRemovalImagePlanar(CloneImagePlanarRGB i) override {
    Log("SetObjectRemovalImagePlanar(" + PlanarText(i) + ")");
    return m_planes.Take(i);
  }
  HRESULT GetObjectRemovalImagePlanar(CloneImagePlanarRGB& i, CloneMask& m, CloneBlendingMode e) override {
    Log("GetObjectRemovalImagePlanar(" + PlanarText(i) + "|" + MaskText(m) + "|" + std::to_string(e) + ")");
    return Give(i);
  }
  HRESULT SetCloneImagePlanar(CloneImagePlanarRGB i, CloneMask m) override {
    Log("SetCloneImagePlanar(" + PlanarText(i) + "|" + MaskText(m) + ")");
    return m.pBuffer ? m_planes.Take(i) : E_INVALIDARG;
  }
  HRESULT GetCloneImagePlanar(CloneImagePlanarRGB& i, CloneMask& m, CloneBlendingMode e) override {
    Log("GetCloneImagePlanar(" + PlanarText(i) + "|" + MaskText(m) + "|" + std::to_string(e) + ")");
    return Give(i);
  }

 private:
  struct Planes {
    int64_t nWidth = 0, nHeight = 0;
    std::vector<uint16_t> v[3];  // red, green, blue
    HRESULT Take(const CloneImagePlanarRGB& i) {
      nWidth = i.rcPatch.right - i.rcPatch.left;
      nHeight = i.rcPatch.bottom - i.rcPatch.top;
      const uint8_t* p[3] = {i.pBufferR, i.pBufferG, i.pBufferB};
      if (nWidth <= 0 || nHeight <= 0 || !p[0] || !p[1] || !p[2]) return E_INVALIDARG;
      for (int k = 0; k < 3; ++k) {
        v[k].resize(static_cast<size_t>(nWidth * nHeight));
        for (int64_t y = 0; y < nHeight; ++y)
          std::memcpy(&v[k][static_cast<size_t>(y * nWidth)], p[k] + y * i.nStride,
                      static_cast<size_t>(nWidth) * 2);
      }
      return S_OK;
    }
  };
  HRESULT Give(CloneImagePlanarRGB& i) const {
    const RECT& r = i.rcPatch;
    const int64_t w = r.right - r.left, h = r.bottom - r.top;
    uint8_t* p[3] = {i.pBufferR, i.pBufferG, i.pBufferB};
    if (m_planes.v[0].empty()) return E_FAIL;
    if (w <= 0 || h <= 0 || r.left < 0 || r.top < 0 || r.right > m_nWidth || r.bottom > m_nHeight || !p[0] || !p[1] ||
        !p[2])
      return E_INVALIDARG;
    for (int k = 0; k < 3; ++k)
      for (int64_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(p[k] + y * i.nStride);
        const int64_t sy = y * m_planes.nHeight / h;
        for (int64_t x = 0; x < w; ++x) row[x] = m_planes.v[k][static_cast<size_t>(sy * m_planes.nWidth + x * m_planes.nWidth / w)];
      }
    return S_OK;
  }
  Planes m_planes;
  int64_t m_nWidth = 0, m_nHeight = 0;
};

template <class Image>
const char* RowOf(const Image& i, int y) {
  if constexpr (std::is_same_v<Image, RadialBlurImage>)
    return i.pData ? reinterpret_cast<const char*>(i.pData) + static_cast<long>(y) * i.nStride : nullptr;
  else
    return i.ppRows ? reinterpret_cast<const char*>(i.ppRows[y]) : nullptr;
}

template <class Image>
HRESULT FakeBlur::SetRadial(const Image& i, int kind, float fStrength) {
  const HRESULT hr = radial.Take(i.nWidth, i.nHeight, [&i](int y) { return RowOf(i, y); });
  radial.kind = hr == S_OK ? static_cast<Source::Kind>(kind) : Source::NONE;
  radial.nRadius = static_cast<int>(fStrength);
  return hr;
}

template <class Image>
HRESULT FakeBlur::GetRadial(const Image& i, int kind, float fStrength) {
  if (radial.kind != kind || i.nWidth != radial.nWidth || i.nHeight != radial.nHeight) return E_FAIL;
  return radial.Give(static_cast<int>(i.left), static_cast<int>(i.top), static_cast<int>(i.right - i.left),
                     static_cast<int>(i.bottom - i.top), static_cast<int>(fStrength),
                     [&i](int y) { return const_cast<char*>(RowOf(i, y)); });
}

struct FakeInstance {
  int nVersion = FAKE_VERSION;
  FakeDenoise denoise, denoise2;
  FakeHdr hdr;
  FakeClone clone;
  FakeBlur blur;
  FakeFill fill;
};

std::atomic<int> g_nLive{0};
std::atomic<int> g_nCreated{0};
std::mutex g_lock;
std::set<FakeInstance*> g_instances;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int FakeAmbrel_Live() { return g_nLive.load(); }
__attribute__((visibility("default"))) int FakeAmbrel_Created() { return g_nCreated.load(); }
__attribute__((visibility("default"))) int FakeAmbrel_BokehSources() { return g_nBokehSources.load(); }
__attribute__((visibility("default"))) int FakeAmbrel_ChunkGets() { return g_nChunkGets.load(); }
__attribute__((visibility("default"))) int FakeAmbrel_MotionGets() { return g_nMotionGets.load(); }

// What the fills answer from now on: the result, the suggested size and how
// long each takes.
__attribute__((visibility("default"))) void FakeAmbrel_ScriptFill(int hr, int nSuggested, int nDelayMs) {
  g_nFillResult = hr;
  g_nFillSuggested = nSuggested;
  g_nFillDelayMs = nDelayMs;
}

// Holds the packed clone gets that start from now on (1), or lets them go (0).
__attribute__((visibility("default"))) void FakeAmbrel_HoldClones(int bHold) { g_bHoldClones = bHold != 0; }

// The calls made so far, space-separated, and a fresh start.
__attribute__((visibility("default"))) const char* FakeAmbrel_Calls() {
  std::lock_guard<std::mutex> guard(g_logLock);
  g_logCopy = g_log;
  return g_logCopy.c_str();
}
__attribute__((visibility("default"))) void FakeAmbrel_ClearCalls() {
  std::lock_guard<std::mutex> guard(g_logLock);
  g_log.clear();
}
// The calls made so far and a fresh start at once, so that a call another
// thread makes in between is not cleared unread.
__attribute__((visibility("default"))) const char* FakeAmbrel_TakeCalls() {
  std::lock_guard<std::mutex> guard(g_logLock);
  g_logCopy.swap(g_log);
  g_log.clear();
  return g_logCopy.c_str();
}

// Deletes what a test left out on purpose.
__attribute__((visibility("default"))) void FakeAmbrel_DeleteAll() {
  std::lock_guard<std::mutex> guard(g_lock);
  for (FakeInstance* p : g_instances) delete p;
  g_nLive -= static_cast<int>(g_instances.size());
  g_instances.clear();
}

__attribute__((visibility("default"))) void CreateInstance(IAmbrel2** ppInstance) {
#ifdef FAKE_NULL_CREATE
  *ppInstance = nullptr;
#else
  auto* p = new FakeInstance;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_instances.insert(p);
  }
  *ppInstance = reinterpret_cast<IAmbrel2*>(p);
  ++g_nLive;
  ++g_nCreated;
#endif
}

__attribute__((visibility("default"))) void* QueryInterface(const VxInterfaceId* pIID, void* pInstance) {
  auto* p = static_cast<FakeInstance*>(pInstance);
  if (!p) return nullptr;
  if (FAKE_VERSION == 4 && IsEqualInterfaceId(*pIID, IID_IDENOISE)) return static_cast<IDenoise2*>(&p->denoise);
  if (FAKE_VERSION == 4 && IsEqualInterfaceId(*pIID, IID_IHDR)) return static_cast<IHdr*>(&p->hdr);
  if (FAKE_VERSION == 5 && IsEqualInterfaceId(*pIID, IID_IDENOISE2)) return static_cast<IDenoise2*>(&p->denoise2);
  if (FAKE_VERSION == 5 && (IsEqualInterfaceId(*pIID, IID_ICLONE2) || IsEqualInterfaceId(*pIID, IID_ICLONE)))
    return static_cast<IClone2*>(&p->clone);
  if (FAKE_VERSION == 5 && IsEqualInterfaceId(*pIID, IID_IFILL)) return static_cast<IFill4*>(&p->fill);
  if (FAKE_VERSION == 6 && IsEqualInterfaceId(*pIID, IID_IBLUR)) return static_cast<IBlur*>(&p->blur);
  return nullptr;
}

__attribute__((visibility("default"))) void DeleteInstance(IAmbrel2** ppInstance) {
  auto* p = reinterpret_cast<FakeInstance*>(*ppInstance);
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_instances.erase(p);
  }
  delete p;
  *ppInstance = nullptr;
  --g_nLive;
}

}  // extern "C"
