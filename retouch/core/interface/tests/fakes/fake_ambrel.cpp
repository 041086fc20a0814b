// A photo engine stand-in: instances that offer the interfaces of their
// engine version as addresses inside themselves, and counters of what was
// made and is still alive. The blur interface computes focus weight maps:
// 0 within the inner radius (or distance from the line), 4096 beyond the
// outer one, a straight ramp between; a shape whose inner bound exceeds its
// outer one is refused. Its lens blurs keep a copy of the source they are
// given and answer each region with a plain box mean of the source, the
// radius being the strength; a get without its source is refused.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <new>
#include <set>
#include <type_traits>
#include <vector>

#include "retouch/Effect/masks/FocusWeight.h"
#include "retouch/loaders/EngineInterfaceId.h"

namespace {

// Weights run from 0 to this value, so each one fits the 16-bit pixels of the weight image.
constexpr int kFullWeight = 4096;

// The distance callback gets whole-image coordinates and returns how far that point lies from the
// shape. With bounds 10 and 20, a distance of 15 gives 4096 * 5 / 10 = 2048.
template <class Distance>
HRESULT FillWeights(FocusWeightImage& image, float fInner, float fOuter, Distance distance) {
  // Equal bounds pass and give a hard step from 0 to full weight.
  if (!image.pBuffer || fInner < 0.0f || fInner > fOuter) return E_INVALIDARG;
  for (int y = 0; y < image.nHeight; ++y) {
    // The stride counts bytes, so the row offset is taken on a char pointer before the cast to
    // 16-bit pixels.
    auto* row = reinterpret_cast<uint16_t*>(reinterpret_cast<char*>(image.pBuffer) + static_cast<long>(y) * image.nStride);
    for (int x = 0; x < image.nWidth; ++x) {
      // Pixel (0, 0) of the buffer stands for image point (nROILeft, nROITop), so a tile gets the
      // same weights as that part of a whole map.
      const double d = distance(image.nROILeft + x, image.nROITop + y);
      double w = 0.0;
      // Testing the outer bound first keeps the ramp from dividing by zero: with equal bounds no
      // distance gets past this test and still exceeds the inner one.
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
  // Which radial blur the source was set for. NONE matches no get, and the bokeh source leaves it
  // at NONE.
  enum Kind { NONE, CIRCULAR, ZOOM, MOTION } kind = NONE;
  int nWidth = 0, nHeight = 0, nRadius = 0;
  std::vector<uint16_t> px;

  // rowAt(y) returns the start of input row y, or null to refuse the image. This lets whole
  // buffers and row-pointer images share one copy loop.
  template <class RowAt>
  HRESULT Take(int w, int h, RowAt rowAt) {
    if (w <= 0 || h <= 0) return E_INVALIDARG;
    nWidth = w, nHeight = h;
    px.resize(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
      const auto* row = reinterpret_cast<const uint16_t*>(rowAt(y));
      if (!row) return E_INVALIDARG;
      // Only the 4 * w channel values are copied, so any padding of the input rows is dropped and
      // Give can index by nWidth alone.
      std::copy(row, row + 4 * w, px.begin() + static_cast<long>(y) * w * 4);
    }
    return S_OK;
  }
  // The box mean of radius r around each pixel of the region starting at
  // (left, top), written into rows handed out by rowAt.
  template <class RowAt>
  HRESULT Give(int nLeft, int nTop, int w, int h, int r, RowAt rowAt) const {
    // A region reaching outside the source is refused, not clipped; only the averaging box is
    // clipped.
    if (px.empty() || nLeft < 0 || nTop < 0 || nLeft + w > nWidth || nTop + h > nHeight) return E_FAIL;
    for (int y = 0; y < h; ++y) {
      // Output rows count from the region's top: source row nTop goes to rowAt(0), and column
      // nLeft to the start of that row.
      auto* out = reinterpret_cast<uint16_t*>(rowAt(y));
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) {
          long sum = 0, n = 0;
          // The box is cut at the image borders and n counts just the pixels inside. With r = 1 a
          // corner averages 4 pixels and an inner pixel 9; r = 0 returns the source unchanged.
          for (int sy = std::max(0, nTop + y - r); sy <= std::min(nHeight - 1, nTop + y + r); ++sy)
            for (int sx = std::max(0, nLeft + x - r); sx <= std::min(nWidth - 1, nLeft + x + r); ++sx, ++n)
              sum += px[(static_cast<size_t>(sy) * nWidth + sx) * 4 + c];
          out[4 * x + c] = static_cast<uint16_t>(sum / n);
        }
    }
    return S_OK;
  }
};

// Holds two independent sources. Circular, zoom and motion blur share the radial one, so setting
// one of them replaces the source of the others, while bokeh is unaffected.
class FakeBlur : public IBlur {
 public:
  HRESULT ReleaseFocusEffectBuffers() override { return S_OK; }

  HRESULT SetBokehImage(const BokehImage& i) override {
    // Counted before the copy, so refused sources count too.
    ++g_nBokehSources;
    return bokeh.Take(i.nWidth, i.nHeight, [&i](int y) {
      return i.pBuffer ? reinterpret_cast<const char*>(i.pBuffer) + static_cast<long>(y) * i.nStride : nullptr;
    });
  }
  HRESULT SetBokehImageChunk(const BokehImageChunk& i) override {
    ++g_nBokehSources;
    return bokeh.Take(i.nWidth, i.nHeight, [&i](int y) { return i.ppRows ? i.ppRows[y] : nullptr; });
  }
  // The strength is used directly as the box radius. The buffer is checked here because Give
  // writes to its rows without testing them.
  HRESULT GetBokehImage(BokehImage& i, int, int, int nStrength) override {
    if (!i.pBuffer) return E_INVALIDARG;
    return bokeh.Give(i.nX, i.nY, i.nWidth, i.nHeight, nStrength, [&i](int y) {
      return reinterpret_cast<char*>(i.pBuffer) + static_cast<long>(y) * i.nStride;
    });
  }
  HRESULT ReleaseBokehBuffers() override {
    // An empty source makes later gets fail until a new one is set.
    bokeh = Source();
    return S_OK;
  }

  // The radius stays 0 here because the circular and zoom gets bring their own strength.
  HRESULT SetCircularBlurImage(const RadialBlurImage& i, float, float) override { return SetRadial(i, Source::CIRCULAR, 0); }
  HRESULT SetCircularBlurImageChunk(const RadialBlurImageChunk& i, float, float) override {
    return SetRadial(i, Source::CIRCULAR, 0);
  }
  HRESULT GetCircularBlurImage(RadialBlurImage& i, float f, float) override { return GetRadial(i, Source::CIRCULAR, f); }
  HRESULT GetCircularBlurImageChunk(RadialBlurImageChunk& i, float f, float) override {
    ++g_nChunkGets;
    return GetRadial(i, Source::CIRCULAR, f);
  }
  HRESULT SetZoomBlurImage(const RadialBlurImage& i, float, float) override { return SetRadial(i, Source::ZOOM, 0); }
  HRESULT SetZoomBlurImageChunk(const RadialBlurImageChunk& i, float, float) override {
    return SetRadial(i, Source::ZOOM, 0);
  }
  HRESULT GetZoomBlurImage(RadialBlurImage& i, float f, float) override { return GetRadial(i, Source::ZOOM, f); }
  HRESULT GetZoomBlurImageChunk(RadialBlurImageChunk& i, float f, float) override {
    ++g_nChunkGets;
    return GetRadial(i, Source::ZOOM, f);
  }
  // Motion blur gets its strength with the source; it is kept in nRadius, since the matching get
  // takes none.
  HRESULT SetMotionBlurImage(const RadialBlurImage& i, float f, float, int, int) override {
    return SetRadial(i, Source::MOTION, f);
  }
  HRESULT SetMotionBlurImageChunk(const RadialBlurImageChunk& i, float f, float, int, int) override {
    return SetRadial(i, Source::MOTION, f);
  }
  HRESULT GetMotionBlurImage(RadialBlurImage& i) override {
    ++g_nMotionGets;
    return GetRadial(i, Source::MOTION, static_cast<float>(radial.nRadius));
  }
  HRESULT ReleaseRadialBlurBuffers() override {
    radial = Source();
    return S_OK;
  }

  HRESULT GetCircleFocusWeightImage(FocusWeightImage& image, int, int, const CircleFocusParameter& p) override {
    // Vertical offsets are divided by the ratio: at ratio 2, a point 20 below the centre counts as
    // 10 away. A ratio of zero or less falls back to a circle.
    const double ratio = p.fAspectRatio > 0.0f ? p.fAspectRatio : 1.0;
    return FillWeights(image, p.fInnerRadius, p.fOuterRadius, [&p, ratio](int x, int y) {
      return std::hypot(x - p.fCenterX, (y - p.fCenterY) / ratio);
    });
  }
  HRESULT GetLinearFocusWeightImage(FocusWeightImage& image, int, int, const LinearFocusParameter& p) override {
    // The angle is in radians. The distance is measured at right angles to the line through the
    // centre: at angle 0 it is |y - fCenterY|.
    const double c = std::cos(p.fAngle), s = std::sin(p.fAngle);
    return FillWeights(image, p.fInnerDistance, p.fOuterDistance, [&p, c, s](int x, int y) {
      return std::fabs((y - p.fCenterY) * c - (x - p.fCenterX) * s);
    });
  }

 private:
  template <class Image>
  HRESULT SetRadial(const Image& i, int kind, float fStrength);
  template <class Image>
  HRESULT GetRadial(Image& i, int kind, float fStrength);

  Source bokeh, radial;
};

// Gives the start of row y for either image form, or null without pixels. The constexpr branch is
// needed because each form is compiled only with its own members.
template <class Image>
const char* RowOf(const Image& i, int y) {
  if constexpr (std::is_same_v<Image, RadialBlurImage>)
    return i.pBuffer ? reinterpret_cast<const char*>(i.pBuffer) + static_cast<long>(y) * i.nStride : nullptr;
  else
    return i.ppRows ? reinterpret_cast<const char*>(i.ppRows[y]) : nullptr;
}

template <class Image>
HRESULT FakeBlur::SetRadial(const Image& i, int kind, float fStrength) {
  const HRESULT hr = radial.Take(i.nWidth, i.nHeight, [&i](int y) { return RowOf(i, y); });
  // A failed set leaves NONE, so a following get is refused instead of reading a partly copied
  // source.
  radial.kind = hr == S_OK ? static_cast<Source::Kind>(kind) : Source::NONE;
  radial.nRadius = static_cast<int>(fStrength);
  return hr;
}

template <class Image>
HRESULT FakeBlur::GetRadial(Image& i, int kind, float fStrength) {
  // The get must name the blur its source was set for and the same full image size; the region
  // then selects the part to render.
  if (radial.kind != kind || i.nWidth != radial.nWidth || i.nHeight != radial.nHeight) return E_FAIL;
  const RadialBlurRegion& r = i.region;
  return radial.Give(static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right - r.left),
                     static_cast<int>(r.bottom - r.top), static_cast<int>(fStrength),
                     [&i](int y) { return const_cast<char*>(RowOf(i, y)); });
}

// The char members serve only as distinct addresses to hand out as interfaces; blur is the one
// with working methods.
struct FakeInstance {
  int nVersion = FAKE_VERSION;
  char denoise = 0, denoise2 = 0, hdr = 0, clone = 0;
  FakeBlur blur;
};

std::atomic<int> g_nLive{0};
std::atomic<int> g_nCreated{0};
// Guards g_instances; the counters are atomic and change outside it.
std::mutex g_lock;
std::set<FakeInstance*> g_instances;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int FakeAmbrel_Live() { return g_nLive.load(); }
__attribute__((visibility("default"))) int FakeAmbrel_Created() { return g_nCreated.load(); }
__attribute__((visibility("default"))) int FakeAmbrel_BokehSources() { return g_nBokehSources.load(); }
__attribute__((visibility("default"))) int FakeAmbrel_ChunkGets() { return g_nChunkGets.load(); }
__attribute__((visibility("default"))) int FakeAmbrel_MotionGets() { return g_nMotionGets.load(); }

// Deletes what a test left out on purpose.
__attribute__((visibility("default"))) void FakeAmbrel_DeleteAll() {
  std::lock_guard<std::mutex> guard(g_lock);
  for (FakeInstance* p : g_instances) delete p;
  // The set's size must be read before the clear below.
  g_nLive -= static_cast<int>(g_instances.size());
  g_instances.clear();
}

__attribute__((visibility("default"))) int32_t CreateInstance(IAmbrel2** ppInstance) {
#ifdef FAKE_NULL_CREATE
  *ppInstance = nullptr;
  return -1;
#else
  auto* p = new FakeInstance;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_instances.insert(p);
  }
  *ppInstance = reinterpret_cast<IAmbrel2*>(p);
  ++g_nLive;
  ++g_nCreated;
  return 0;
#endif
}

// Each build answers only the identifiers of its FAKE_VERSION: version 4 returns denoise and hdr,
// but null for IID_IBLUR.
__attribute__((visibility("default"))) void* QueryInterface(const VxInterfaceId* pIID, void* pInstance) {
  auto* p = static_cast<FakeInstance*>(pInstance);
  if (!p) return nullptr;
  if (FAKE_VERSION == 4 && IsEqualInterfaceId(*pIID, IID_IDENOISE)) return &p->denoise;
  if (FAKE_VERSION == 4 && IsEqualInterfaceId(*pIID, IID_IHDR)) return &p->hdr;
  if (FAKE_VERSION == 5 && IsEqualInterfaceId(*pIID, IID_IDENOISE2)) return &p->denoise2;
  if (FAKE_VERSION == 5 && IsEqualInterfaceId(*pIID, IID_ICLONE2)) return &p->clone;
  // The cast makes the void pointer hold the IBlur address, which is what a caller casting it back
  // to IBlur relies on.
  if (FAKE_VERSION == 6 && IsEqualInterfaceId(*pIID, IID_IBLUR)) return static_cast<IBlur*>(&p->blur);
  return nullptr;
}

__attribute__((visibility("default"))) int32_t DeleteInstance(IAmbrel2** ppInstance) {
  auto* p = reinterpret_cast<FakeInstance*>(*ppInstance);
  {
    std::lock_guard<std::mutex> guard(g_lock);
    // Taken out of the set before the delete, so FakeAmbrel_DeleteAll cannot free it a second
    // time.
    g_instances.erase(p);
  }
  delete p;
  *ppInstance = nullptr;
  --g_nLive;
  return 0;
}

}  // extern "C"
