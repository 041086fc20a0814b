#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "FailingAlloc.h"
#include "HdrPictures.h"
#include "WithWorkers.h"
#include "photo/colour/ColorConvert.h"
#include "engutil/memory/MemoryManager.h"
#include "engutil/memory/MemoryRestoreScope.h"
#include "photo/hdr/EngineHDRManager.h"
#include "photo/base/AmbrelThreads.h"

namespace {

using photo::HDRManager;

using hdrtest::Picture;
using hdrtest::PhotoPicture;

struct Hsl {
  std::vector<float> h, s, l;
};

Hsl ToHsl(const Picture& p) {
  photo::ColorConvert convert;
  Hsl out{std::vector<float>(size_t(p.width) * p.height), std::vector<float>(size_t(p.width) * p.height),
          std::vector<float>(size_t(p.width) * p.height)};
  convert.ConvertProPhotoRGBBGRA64ToPlanarHSLFloat(p.data.data(), p.stride, out.h.data(), out.s.data(), out.l.data(),
                                                   p.width * 4, p.width, p.height, true, 0, 1);
  return out;
}

// The largest difference of B, G and R between two pictures of one size;
// whether alpha is the same everywhere.
int MaxDifference(const Picture& a, const Picture& b, bool* sameAlpha = nullptr) {
  int worst = 0;
  bool alpha = true;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(a.At(x, y)[c]) - int(b.At(x, y)[c])));
      alpha = alpha && a.At(x, y)[3] == b.At(x, y)[3];
    }
  if (sameAlpha) *sameAlpha = alpha;
  return worst;
}

bool SamePixels(const Picture& a, const Picture& b) { return a.data == b.data; }

HDRInternalParameter Settings(bool glow, bool edge) {
  HDRInternalParameter p;
  p.glowEnabled = glow;
  p.edgeEnabled = edge;
  return p;
}

// A manager with a look: glow and edge both working.
void SetLook(HDRManager& m, int glowStrength = 40, float edgeStrength = 1.5f, int edgeRadius = 5) {
  m.SetHDRGlowStrength(glowStrength);
  m.SetHDRGlowRadius(4);
  m.SetHDRGlowBalance(20);
  m.SetHDREdgeStrength(edgeStrength);
  m.SetHDREdgeRadius(edgeRadius);
  m.SetHDREdgeBalance(-30);
}

// Sets the picture and renders it whole.
Picture RenderWhole(HDRManager& m, const Picture& source) {
  Picture whole = source;
  EXPECT_TRUE(m.SetImage(whole.Image()));
  HDRImage tile = whole.Image();
  EXPECT_TRUE(m.GetImage(tile));
  return whole;
}

TEST(HDRManager, DefaultsAndTheSixSetters) {
  HDRManager m(0);
  const HDRInternalParameter d = m.GetInternalParameter();
  EXPECT_EQ(d.colorModel, 4);
  EXPECT_TRUE(d.edgeEnabled);
  EXPECT_EQ(d.edgeFilterSwitch, 1);
  EXPECT_EQ(d.edgeEpsilonRoot, 8);
  EXPECT_EQ(d.edgeRadius, 1);
  EXPECT_EQ(d.reservedFactor, 1.0f);
  EXPECT_EQ(d.edgeStrength, 1.0f);
  EXPECT_EQ(d.highlightRange, 0);
  EXPECT_EQ(d.shadowRange, 0);
  EXPECT_EQ(d.edgeBalance, 0);
  EXPECT_TRUE(d.glowEnabled);
  EXPECT_EQ(d.glowRadius, 4);
  EXPECT_EQ(d.glowStrength, 0);
  EXPECT_EQ(d.glowBalance, 0);
  EXPECT_FALSE(m.IsImageReady());
  EXPECT_EQ(m.Frequency().Filter().GetEpsilon(), 64.0f);

  // Unchecked, one field each, and handed on at once.
  m.SetHDRGlowStrength(-7);
  m.SetHDRGlowRadius(0);
  m.SetHDRGlowBalance(300);
  m.SetHDREdgeStrength(-2.5f);
  m.SetHDREdgeRadius(9);
  m.SetHDREdgeBalance(-400);
  const HDRInternalParameter p = m.GetInternalParameter();
  EXPECT_EQ(p.glowStrength, -7);
  EXPECT_EQ(p.glowRadius, 0);
  EXPECT_EQ(p.glowBalance, 300);
  EXPECT_EQ(p.edgeStrength, -2.5f);
  EXPECT_EQ(p.edgeRadius, 9);
  EXPECT_EQ(p.edgeBalance, -400);
  EXPECT_EQ(p.edgeEpsilonRoot, 8);
  int32_t padding = -1;
  m.QueryNecessaryPaddingSize(padding, 2400, 2400);
  EXPECT_EQ(padding, 18);

  HDRInternalParameter q;
  q.edgeEpsilonRoot = 3;
  m.SetInternalParameter(q);
  EXPECT_EQ(m.GetInternalParameter().glowStrength, 0);
  EXPECT_EQ(m.Frequency().Filter().GetEpsilon(), 9.0f);
}

TEST(HDRManager, Padding) {
  struct Case {
    const char* what;
    int edgeRadius, width, height;  // width 0: the picture of the last SetImage
    int set;                        // 0: no SetImage before the query
    int padding;
  };
  const Case cases[] = {
      {"6000 x 4000, radius 3", 3, 6000, 4000, 0, 10},
      {"6000 x 4000, radius 1", 1, 6000, 4000, 0, 4},
      {"1000 x 700 raised to radius 1", 1, 1000, 700, 0, 2},
      {"radius 0", 0, 6000, 4000, 0, 0},
      {"before any SetImage", 1, 0, 0, 0, 2},
      {"before any SetImage, radius 7", 7, 0, 0, 0, 2},
      {"the last SetImage's whole picture", 3, 0, 0, 1, 10},
  };
  Picture small = PhotoPicture(48, 32, 1);
  for (const Case& c : cases) {
    HDRManager m(0);
    m.SetHDREdgeRadius(c.edgeRadius);
    if (c.set) {
      HDRImage image = small.Image();
      image.nImageWidth = 6000;  // a reduced copy of a 6000 x 4000 picture
      image.nImageHeight = 4000;
      ASSERT_TRUE(m.SetImage(image));
    }
    int32_t padding = -1;
    if (c.width)
      m.QueryNecessaryPaddingSize(padding, c.width, c.height);
    else
      m.QueryNecessaryPaddingSize(padding);
    EXPECT_EQ(padding, c.padding) << c.what;
  }
  // The sized query stores nothing; the radius follows the setting at once.
  HDRManager m(0);
  int32_t padding = -1;
  m.QueryNecessaryPaddingSize(padding, 6000, 4000);
  m.QueryNecessaryPaddingSize(padding);
  EXPECT_EQ(padding, 2);
  HDRImage image = small.Image();
  image.nImageWidth = 6000;
  image.nImageHeight = 4000;
  ASSERT_TRUE(m.SetImage(image));
  m.SetHDREdgeRadius(3);
  m.QueryNecessaryPaddingSize(padding);
  EXPECT_EQ(padding, 10);
}

TEST(HDRManager, RefusedCalls) {
  HDRManager m(0);
  Picture p = PhotoPicture(40, 24, 2);
  const Picture before = p;
  HDRImage tile = p.Image();
  EXPECT_FALSE(m.GetImage(tile)) << "before SetImage";
  HDRImage none = p.Image();
  none.pBuffer = nullptr;
  EXPECT_FALSE(m.SetImage(none));
  ASSERT_TRUE(m.SetImage(p.Image()));
  EXPECT_TRUE(m.IsImageReady());
  EXPECT_FALSE(m.GetImage(none));
  EXPECT_TRUE(m.IsImageReady());
  // A refused SetImage still forgets the picture.
  EXPECT_FALSE(m.SetImage(none));
  EXPECT_FALSE(m.IsImageReady());
  EXPECT_FALSE(m.GetImage(tile));
  EXPECT_TRUE(SamePixels(p, before));
}

TEST(HDRManager, ColourModels) {
  const Picture source = PhotoPicture(70, 45, 3);

  // Any model but 4: both calls succeed and the tile is left alone.
  {
    HDRManager m(0);
    HDRInternalParameter p;
    p.colorModel = 3;
    m.SetInternalParameter(p);
    SetLook(m);
    Picture tile = source;
    ASSERT_TRUE(m.SetImage(tile.Image()));
    HDRImage image = tile.Image();
    EXPECT_TRUE(m.GetImage(image));
    EXPECT_TRUE(SamePixels(tile, source));
  }
  // Model 4 with both steps off: the HSL round trip of the converter, at the
  // planes' pitch, and alpha as it was.
  {
    HDRManager m(0);
    m.SetInternalParameter(Settings(false, false));
    const Picture out = RenderWhole(m, source);
    const int pitch = 80;
    std::vector<float> h(size_t(pitch) * 48), s(h.size()), l(h.size());
    Picture expected = source;
    photo::ColorConvert convert;
    convert.ConvertProPhotoRGBBGRA64ToPlanarHSLFloat(source.data.data(), source.stride, h.data(), s.data(), l.data(),
                                                     pitch * 4, source.width, source.height, true, 0, 1);
    convert.ConvertPlanarHSLFloatToProPhotoRGBBGRA64(h.data(), s.data(), l.data(), pitch * 4, expected.data.data(),
                                                     expected.stride, source.width, source.height, true, 0, 1);
    EXPECT_TRUE(SamePixels(out, expected));
    bool sameAlpha = false;
    EXPECT_LE(MaxDifference(out, source, &sameAlpha), 64);
    EXPECT_TRUE(sameAlpha);
  }
}

// The default settings: the glow step lifts each lightness by about 0.05
// and scales the saturation by 1 + 0.6 ((L + 0.05) / (L + 1) - 1); the edge
// step gives the lightness back up to rounding and, where rounding lowers
// it, scales the saturation by L' / (L + 1) once more.
TEST(HDRManager, DefaultsLiftTheLightnessSlightly) {
  HDRManager m(0);
  const Picture source = PhotoPicture(160, 96, 4);
  const Picture out = RenderWhole(m, source);
  const Hsl in = ToHsl(source), got = ToHsl(out);
  int checked = 0;
  double meanLift = 0;
  for (size_t i = 0; i < in.l.size(); ++i) {
    const float l = in.l[i], lifted = std::min(100.0f, l + 0.05f);
    ASSERT_NEAR(got.l[i], lifted, 0.05f) << i;
    meanLift += got.l[i] - l;
    if (in.s[i] < 15 || l < 5 || l > 95) continue;  // where 16 bits measure the saturation well
    const float glow = in.s[i] * (1 + 0.6f * (lifted / (l + 1) - 1));
    const float edge = glow * lifted / (lifted + 1);
    const float s = got.s[i];
    const float tolerance = 0.02f * glow + 0.05f;
    EXPECT_TRUE(std::fabs(s - glow) < tolerance || std::fabs(s - edge) < tolerance)
        << i << ": L " << l << " S " << in.s[i] << " -> " << s << ", not " << glow << " or " << edge;
    ++checked;
  }
  EXPECT_GT(checked, int(in.l.size()) / 4);
  EXPECT_NEAR(meanLift / double(in.l.size()), 0.05, 0.01);
}

// A 1000 x 700 tile works on four planes of 1008 x 704 floats, taken for
// the call and given back at its end.
TEST(HDRManager, PlaneGeometry) {
  static size_t s_bytes;
  const auto planes = [](size_t size) { return size >= s_bytes && size < s_bytes + 256; };
  struct Case {
    int width, height;
    size_t bytes;
  };
  const Case cases[] = {{1000, 700, 2838528}, {16, 16, 16 * 16 * 4}, {17, 1, 32 * 16 * 4}};
  for (const Case& c : cases) {
    HDRManager m(0);
    m.SetInternalParameter(Settings(false, false));
    Picture p = PhotoPicture(c.width, c.height, 5);
    ASSERT_TRUE(m.SetImage(p.Image()));
    engutil::g_memory_manager.FreeUnused();
    s_bytes = c.bytes;
    failalloc::FailAfter(1 << 30, planes);
    HDRImage tile = p.Image();
    EXPECT_TRUE(m.GetImage(tile));
    EXPECT_EQ(failalloc::Counted(), 4) << c.width << " x " << c.height;
    failalloc::FailNone();
    // None kept for the next call: it asks the system again.
    failalloc::FailAfter(1 << 30, planes);
    EXPECT_TRUE(m.GetImage(tile));
    EXPECT_EQ(failalloc::Counted(), 4) << c.width << " x " << c.height;
    failalloc::FailNone();
  }
}

// The whole picture's size: 0 stands for the buffer's own; a reduced copy
// with the whole size gives the glow grid and the edge radius of the whole.
TEST(HDRManager, WholePictureSize) {
  const Picture source = PhotoPicture(600, 400, 6);
  auto render = [&](int sourceWidth, int sourceHeight, int32_t* padding) {
    HDRManager m(0);
    SetLook(m, 40, 1.5f, 10);
    Picture p = source;
    HDRImage image = p.Image();
    image.nImageWidth = sourceWidth;
    image.nImageHeight = sourceHeight;
    EXPECT_TRUE(m.SetImage(image));
    m.QueryNecessaryPaddingSize(*padding);
    HDRImage tile = p.Image();
    EXPECT_TRUE(m.GetImage(tile));
    return p;
  };
  int32_t zero = -1, own = -1, negative = -1;
  const Picture a = render(0, 0, &zero), b = render(600, 400, &own), c = render(-5, -1, &negative);
  EXPECT_EQ(zero, 4);  // round(400 / 2400 x 10) = 2
  EXPECT_EQ(own, 4);
  EXPECT_EQ(negative, 4);
  EXPECT_TRUE(SamePixels(a, b));
  EXPECT_TRUE(SamePixels(c, b));
  EXPECT_FALSE(SamePixels(a, source));
}

// Glow settings belong to the analysis: changed after SetImage they change
// nothing until the picture comes again. Edge settings act at once.
TEST(HDRManager, SettingsTakeEffect) {
  const Picture source = PhotoPicture(128, 96, 7);
  HDRManager m(0);
  SetLook(m);
  const Picture reference = RenderWhole(m, source);
  struct Case {
    const char* what;
    void (*change)(HDRManager&);
    bool changes;
  };
  const Case cases[] = {
      {"glow strength", [](HDRManager& x) { x.SetHDRGlowStrength(90); }, false},
      {"glow radius", [](HDRManager& x) { x.SetHDRGlowRadius(2); }, false},
      {"glow balance", [](HDRManager& x) { x.SetHDRGlowBalance(-80); }, false},
      {"edge strength", [](HDRManager& x) { x.SetHDREdgeStrength(3.0f); }, true},
      {"edge balance", [](HDRManager& x) { x.SetHDREdgeBalance(90); }, true},
  };
  for (const Case& c : cases) {
    HDRManager n(0);
    SetLook(n);
    Picture p = source;
    ASSERT_TRUE(n.SetImage(p.Image()));
    c.change(n);
    HDRImage tile = p.Image();
    ASSERT_TRUE(n.GetImage(tile));
    EXPECT_EQ(SamePixels(p, reference), !c.changes) << c.what;
  }
}

// A glow radius of 0 builds no grid; the glow step is then skipped, not
// run with the grid of the picture before.
TEST(HDRManager, NoGlowGridSkipsTheGlow) {
  const Picture first = PhotoPicture(120, 80, 8), second = PhotoPicture(120, 80, 9);
  HDRManager m(0);
  SetLook(m);
  RenderWhole(m, first);
  for (int radius : {0, -3}) {
    m.SetHDRGlowRadius(radius);
    const Picture out = RenderWhole(m, second);
    HDRManager edgeOnly(0);
    SetLook(edgeOnly);
    HDRInternalParameter p = edgeOnly.GetInternalParameter();
    p.glowEnabled = false;
    edgeOnly.SetInternalParameter(p);
    EXPECT_TRUE(SamePixels(out, RenderWhole(edgeOnly, second))) << radius;
  }
}

// Pixels of a tile's margin outside the whole picture are not glowed: they
// keep their lightness however the plane's memory was left, and the
// pixels inside the picture do not see that memory.
TEST(HDRManager, MarginPastThePicture) {
  const int w = 96, h = 64, tw = 40, th = 30, margin = 6;
  const Picture source = PhotoPicture(w, h, 10);
  for (bool edge : {false, true}) {
    HDRManager m(0);
    SetLook(m);
    HDRInternalParameter p = m.GetInternalParameter();
    p.edgeEnabled = edge;
    m.SetInternalParameter(p);
    Picture whole = source;
    ASSERT_TRUE(m.SetImage(whole.Image()));
    // The tile at the top left corner, with a margin before the picture
    // that the caller filled with the picture's mirror.
    Picture tile(tw + 2 * margin, th + 2 * margin);
    for (int y = 0; y < tile.height; ++y)
      for (int x = 0; x < tile.width; ++x)
        std::memcpy(tile.At(x, y), source.At(std::abs(x - margin), std::abs(y - margin)), 8);
    const Picture input = tile;
    std::vector<Picture> runs;
    for (float poison : {std::numeric_limits<float>::quiet_NaN(), 1e30f, -5.0f}) {
      // Planes of the size the call takes, left behind full of `poison`.
      const size_t bytes = size_t(64) * 48 * sizeof(float);
      std::vector<void*> blocks;
      for (int k = 0; k < 8; ++k) {
        auto* f = static_cast<float*>(engutil::g_memory_manager.AlignedMalloc(bytes, 32));
        std::fill_n(f, bytes / sizeof(float), poison);
        blocks.push_back(f);
      }
      for (void* b : blocks) engutil::g_memory_manager.AlignedFree(b);
      Picture t = input;
      HDRImage image = t.Image();
      image.nOffsetX = -margin;
      image.nOffsetY = -margin;
      ASSERT_TRUE(m.GetImage(image));
      runs.push_back(t);
    }
    EXPECT_TRUE(SamePixels(runs[0], runs[1])) << edge;
    EXPECT_TRUE(SamePixels(runs[0], runs[2])) << edge;
    const Hsl in = ToHsl(input), out = ToHsl(runs[0]);
    for (int y = 0; y < tile.height; ++y)
      for (int x = 0; x < tile.width; ++x) {
        const size_t i = size_t(y) * tile.width + x;
        ASSERT_TRUE(std::isfinite(out.l[i]) && std::isfinite(out.s[i]));
        if (!edge && (x < margin || y < margin)) {
          EXPECT_NEAR(out.l[i], in.l[i], 0.05f) << x << ", " << y;
        }
      }
  }
}

// Tiles padded by the reported margin render as the whole picture.
TEST(HDRManager, TilesRenderAsTheWhole) {
  const int w = 1500, h = 1000, side = 256;
  const Picture source = PhotoPicture(w, h, 11);
  HDRManager m(0);
  SetLook(m, 40, 1.5f, 7);  // radius round(1000 / 2400 x 7) = 3
  const Picture whole = RenderWhole(m, source);
  int32_t margin = 0;
  m.QueryNecessaryPaddingSize(margin);
  ASSERT_EQ(margin, 6);
  int worst = 0;
  int64_t differing = 0;
  for (int ty = 0; ty < h; ty += side)
    for (int tx = 0; tx < w; tx += side) {
      const int x0 = std::max(0, tx - margin), y0 = std::max(0, ty - margin);
      const int x1 = std::min(w, tx + side + margin), y1 = std::min(h, ty + side + margin);
      Picture tile = source.Crop(x0, y0, x1 - x0, y1 - y0);
      HDRImage image = tile.Image();
      image.nOffsetX = x0;
      image.nOffsetY = y0;
      ASSERT_TRUE(m.GetImage(image));
      for (int y = ty; y < std::min(h, ty + side); ++y)
        for (int x = tx; x < std::min(w, tx + side); ++x) {
          const uint16_t* a = whole.At(x, y);
          const uint16_t* b = tile.At(x - x0, y - y0);
          bool differs = false;
          for (int c = 0; c < 4; ++c) {
            const int d = std::abs(int(a[c]) - int(b[c]));
            worst = std::max(worst, d);
            differs = differs || d;
          }
          differing += differs;
        }
    }
  // The converter rounds the last width mod 4 pixels of a row in its own
  // way (here the picture's last two columns, seen as a tile's tail), and
  // the guided filter sums the windows that a tile's border cuts in another
  // order of float steps (pixels twice its radius inside): a few pixels may
  // differ from the whole by a step or two of the 16-bit code values,
  // nothing more.
  EXPECT_LE(worst, 4);
  EXPECT_LT(differing, int64_t(w) * h / 500);
}

// The same bytes on any worker count and with the engine's pool.
TEST(HDRManager, WorkerCountsGiveTheSameBytes) {
  const Picture source = PhotoPicture(203, 141, 12);
  photo::PThreadPool pool;
  pool.CreateThread(3, 0);
  std::vector<Picture> outs;
  for (int workers : {1, 4}) {
    for (bool shared : {false, true}) {
      WithWorkers set(workers);
      HDRManager m(0);
      if (shared) m.SetThreadPool(&pool);
      SetLook(m);
      outs.push_back(RenderWhole(m, source));
    }
  }
  for (size_t k = 1; k < outs.size(); ++k) EXPECT_TRUE(SamePixels(outs[0], outs[k])) << k;
}

// Memory that cannot be had at each large allocation of one render in
// turn, under the facade's roll-back: out of memory, nothing freed twice or
// kept (ASan and LeakSanitizer in the sanitizer build), and the next render
// equals the reference.
TEST(HDRManager, MemoryThatCannotBeHad) {
  const auto large = [](size_t size) { return size >= 64 * 1024; };
  const Picture source = PhotoPicture(300, 200, 13);
  HDRManager m(0);
  SetLook(m);
  const Picture reference = RenderWhole(m, source);
  auto guarded = [&](auto&& call) {
    return engutil::RunMemoryGuarded(
        engutil::MemoryGuard::kHdr, [&] { return call() ? S_OK : E_FAIL; }, [&] { m.UninitializeBuffer(); });
  };
  auto render = [&](Picture& p) {
    return guarded([&] {
      HDRImage tile = p.Image();
      return m.GetImage(tile);
    });
  };
  engutil::g_memory_manager.FreeUnused();
  failalloc::FailAfter(1 << 30, large);
  Picture counting = source;
  ASSERT_EQ(render(counting), S_OK);
  const int calls = failalloc::Counted();
  failalloc::FailNone();
  ASSERT_GE(calls, 7);  // four planes and the filter's three
  for (int k = 0; k < calls; ++k) {
    engutil::g_memory_manager.FreeUnused();
    failalloc::FailAfter(k, large);
    Picture p = source;
    EXPECT_EQ(render(p), E_OUTOFMEMORY) << k;
    EXPECT_TRUE(failalloc::Failed()) << k;
    failalloc::FailNone();
    EXPECT_TRUE(m.IsImageReady()) << k;
    Picture again = source;
    ASSERT_EQ(render(again), S_OK) << k;
    EXPECT_TRUE(SamePixels(again, reference)) << k;
  }
  // The analysis likewise, on a new manager each time (its first analysis
  // also makes the glow's area map): it fails, then a new one renders as
  // before.
  auto analyse = [&](HDRManager& x, Picture& p) {
    return engutil::RunMemoryGuarded(
        engutil::MemoryGuard::kHdr, [&] { return x.SetImage(p.Image()) ? S_OK : E_FAIL; },
        [&] { x.UninitializeBuffer(); });
  };
  int analysisCalls = 0;
  {
    HDRManager fresh(0);
    SetLook(fresh);
    engutil::g_memory_manager.FreeUnused();
    failalloc::FailAfter(1 << 30, large);
    Picture p = source;
    ASSERT_EQ(analyse(fresh, p), S_OK);
    analysisCalls = failalloc::Counted();
    failalloc::FailNone();
  }
  ASSERT_GE(analysisCalls, 4);
  for (int k = 0; k < analysisCalls; ++k) {
    HDRManager fresh(0);
    SetLook(fresh);
    engutil::g_memory_manager.FreeUnused();
    failalloc::FailAfter(k, large);
    Picture p = source;
    EXPECT_EQ(analyse(fresh, p), E_OUTOFMEMORY) << k;
    failalloc::FailNone();
    EXPECT_FALSE(fresh.IsImageReady()) << k;
    ASSERT_EQ(analyse(fresh, p), S_OK) << k;
    Picture again = source;
    HDRImage tile = again.Image();
    ASSERT_TRUE(fresh.GetImage(tile)) << k;
    EXPECT_TRUE(SamePixels(again, reference)) << k;
  }
}

}  // namespace
