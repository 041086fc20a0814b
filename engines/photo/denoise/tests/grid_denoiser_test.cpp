// The grid denoiser: the plane operations on small planes, and whole units
// from 16-bit BGRA sources into the output, the strips and the overflow.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "FailingAlloc.h"
#include "TestPicture.h"
#include "TestPlane.h"
#include "photo/colour/ColorConvert.h"
#include "photo/denoise/ChromaRestore.h"
#include "photo/denoise/FilterUtility.h"
#include "photo/denoisemanager/GridDenoiser.h"
#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/resizesmooth/ResamplerSizeConvert.h"
#include "photo/multiscale/MultiScaleDenoiserShell.h"
#include "photo/base/AmbrelConfig.h"

namespace {

using photo::GridDenoiser;
using Plane16 = TestPlane<int16_t>;
using Plane8 = TestPlane<uint8_t>;

constexpr uint16_t kSentinel = 0xBEEF;

// Eight suggested threads whatever the machine has, so that pools of one
// and of eight workers can be compared; set before any denoiser is made.
void EightThreads() {
  static const bool done = [] {
    setenv("ThreadNumber", "8", 1);
    engutil::g_cpu_count.detect();
    return true;
  }();
  (void)done;
}

class GridDenoiserTest : public ::testing::Test {
 protected:
  void SetUp() override { EightThreads(); }
};

// A 16-bit BGRA picture, new pixels the sentinel.
using Picture = TestPictureOf<kSentinel>;

// Photo-like content: waves, colour blocks and noise; alpha 65535.
Picture Scene(int w, int h, unsigned seed) {
  Picture p(w, h);
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 1500.0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint16_t* q = p.at(x, y);
      const bool block = (x / 7 + y / 5) % 3 == 0;
      const double base = 20000 + 12000 * std::sin(x * 0.13) * std::cos(y * 0.09);
      const double c[3] = {block ? 52000.0 : base * 0.6, base, block ? 9000.0 : base * 1.2};
      for (int k = 0; k < 3; ++k) q[k] = uint16_t(std::clamp(c[k] + noise(rng), 0.0, 65535.0));
      q[3] = 65535;
    }
  return p;
}

// Grey pixels (blue = green = red), so both chroma planes hold 16384.
Picture GreyScene(int w, int h, unsigned seed) {
  Picture p(w, h);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> level(0, 65535);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint16_t* q = p.at(x, y);
      q[0] = q[1] = q[2] = uint16_t(level(rng));
      q[3] = 65535;
    }
  return p;
}

struct Rect {
  int64_t left, top, right, bottom;
};

// A unit of `source` into `output`, delivered where given.
struct Unit {
  DenoiseImage source, output;
  GridProcessInfo info;
  Unit(Picture& src, Picture& out, Rect unit, Rect delivered, int outStartX = 0, int outStartY = 0)
      : source(src.Image()), output(out.Image(outStartX, outStartY)) {
    info.pSourceImage = &source;
    info.pOutputImage = &output;
    info.rcUnit = {unit.left, unit.top, unit.right, unit.bottom};
    info.rcDelivered = {delivered.left, delivered.top, delivered.right, delivered.bottom};
  }
};

DenoiseParameter Settings(int luma, int chroma, int lumaDetail, int chromaDetail, int method) {
  DenoiseParameter p;
  p.nLumaStrength = luma;
  p.nChromaStrength = chroma;
  p.nLumaDetail = lumaDetail;
  p.nChromaDetail = chromaDetail;
  p.nLumaContrast = 100;
  p.internalParameter.nResizeDiffRestoreMethod = method;
  return p;
}

// A unit covering the whole `source` into a fresh picture of its size.
Picture DenoiseWhole(GridDenoiser& g, Picture& source) {
  Picture out(source.width, source.height);
  Unit u(source, out, {0, 0, source.width, source.height}, {0, 0, source.width, source.height});
  g.GetDenoiseImage(&u.info);
  return out;
}

Plane16 Pattern(int w, int h, int stride, unsigned seed, int lo = 4000, int hi = 28000) {
  Plane16 p(w, h, stride, 0);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(lo, hi);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.at(x, y) = int16_t(d(rng));
  return p;
}

// ---- plane operations ----

// A 1000 x 700 unit pads to 1008 x 704: the last column and then the last
// row repeat; the samples inside stay.
TEST_F(GridDenoiserTest, PaddingRepeatsTheLastColumnAndRow) {
  const int w = 1000, h = 700, W = (w + 15) / 16 * 16, H = (h + 15) / 16 * 16;
  ASSERT_EQ(W, 1008);
  ASSERT_EQ(H, 704);
  Plane16 p = Pattern(W, H, W, 3);
  const Plane16 before = p;
  GridDenoiser::PadImage(p.data(), w, h, W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int16_t want = before.at(std::min(x, w - 1), std::min(y, h - 1));
      ASSERT_EQ(p.at(x, y), want) << "(" << x << ", " << y << ")";
    }
}

// The halving is the resizer's exact halving of the unfiltered plane; the
// difference is the reference minus the doubled half, the reference being
// the plane itself, or its 5 x 5 median with the strength-adaptive method.
TEST_F(GridDenoiserTest, ResizeDifferenceAgainstTheReference) {
  const int W = 32, H = 48;
  Plane16 full = Pattern(W, H, W, 5);
  full.at(10, 10) = 32000;  // an outlier only the median removes
  photo::ResamplerSizeConvert resizer;
  Plane16 wantHalf(W / 2, H / 2, W / 2, 0), doubled(W, H, W, 0), median(W, H, W, 0);
  resizer.Initialize(W, H, W, W / 2, H / 2, W / 2);
  ASSERT_TRUE(resizer.Resize(full.data(), wantHalf.data(), photo::RESIZE_BILINEAR, 1));
  resizer.Initialize(W / 2, H / 2, W / 2, W, H, W);
  ASSERT_TRUE(resizer.Resize(wantHalf.data(), doubled.data(), photo::RESIZE_BILINEAR, 1));
  photo::FilterUtility::MedianFilter(full.data(), median.data(), W, H, W, W, 2);
  ASSERT_NE(median.at(10, 10), full.at(10, 10));

  const struct {
    int method;
    bool medianReference;
  } cases[] = {{1, false}, {2, false}, {3, true}, {4, false}};
  for (const auto& c : cases) {
    GridDenoiser g;
    g.SetDenoiseParameter(Settings(0, 0, 0, 200, c.method));
    Plane16 half(W / 2, H / 2, W / 2, 0), difference(W, H, W, 0), halfOnly(W / 2, H / 2, W / 2, 0);
    g.CalculateResizeDifference(full.data(), half.data(), difference.data(), W, H);
    EXPECT_EQ(half.px, wantHalf.px) << "method " << c.method;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int reference = c.medianReference ? median.at(x, y) : full.at(x, y);
        ASSERT_EQ(difference.at(x, y), int16_t(reference - doubled.at(x, y)))
            << "method " << c.method << " (" << x << ", " << y << ")";
      }
    // Without a difference plane only the halving happens.
    g.CalculateResizeDifference(full.data(), halfOnly.data(), nullptr, W, H);
    EXPECT_EQ(halfOnly.px, wantHalf.px) << "method " << c.method;
  }
}

// Restoring the whole difference (the original blend at strength 255) onto
// the doubled half gives the full plane back, for a unit of the padded size.
TEST_F(GridDenoiserTest, TheWholeDifferenceRestoresThePlane) {
  const int W = 32, H = 32;
  Plane16 full = Pattern(W, H, W, 9);
  GridDenoiser g;
  g.SetDenoiseParameter(Settings(0, 0, 0, 255, 1));
  Plane16 half(W / 2, H / 2, W / 2, 0), difference(W, H, W, 0);
  g.CalculateResizeDifference(full.data(), half.data(), difference.data(), W, H);
  photo::ChromaRestore::ProcessResizeDifference(difference.data(), difference.data(), W, H, W,
                                                photo::RESIZE_DIFF_RESTORE_ORIGINAL_BLEND, 255, nullptr);
  g.UpscaleAndRestoreDifference(half.data(), difference.data(), W, H, W, H, false);
  EXPECT_EQ(difference.px, full.px);
}

// An odd unit width of 999 doubles 500 half samples into 1000 columns (and
// 2 half rows of a 3-row unit into 4 rows); nothing past them is written.
TEST_F(GridDenoiserTest, OddUnitsDoubleTheirOwnHalfSamples) {
  const int w = 999, h = 3, W = 1008, H = 16;
  const Plane16 half = Pattern(W / 2, H / 2, W / 2, 11);
  Plane16 want(1000, 4, W, 0);
  photo::ResamplerSizeConvert resizer;
  resizer.Initialize(500, 2, W / 2, 1000, 4, W);
  ASSERT_TRUE(resizer.Resize(half.px.data(), want.data(), photo::RESIZE_BILINEAR, 1));
  GridDenoiser g;
  Plane16 out(W, H, W, int16_t(kSentinel));
  g.UpscaleAndRestoreDifference(half.px.data(), out.data(), w, h, W, H, true);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int16_t expect = (x < 1000 && y < 4) ? want.at(x, y) : int16_t(kSentinel);
      ASSERT_EQ(out.at(x, y), expect) << "(" << x << ", " << y << ")";
    }
}

// The restored sum saturates: a doubled 32000 plus 2000 is 32767, not a
// wrapped -31536; sums inside the range are plain sums. Only the unit's w x
// h samples receive the sum.
TEST_F(GridDenoiserTest, TheRestoredChromaSumSaturates) {
  const struct {
    int16_t doubled, difference, sum;
  } cases[] = {{32000, 2000, 32767}, {16384, 100, 16484}, {16384, -500, 15884}, {200, -1000, -800},
               {32767, 0, 32767}};
  const int w = 14, h = 6, W = 16, H = 16;
  GridDenoiser g;
  for (const auto& c : cases) {
    const Plane16 half(W / 2, H / 2, W / 2, c.doubled);
    Plane16 full(W, H, W, c.difference);
    g.UpscaleAndRestoreDifference(half.px.data(), full.data(), w, h, W, H, false);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        ASSERT_EQ(full.at(x, y), (x < w && y < h) ? c.sum : c.difference)
            << c.doubled << " + " << c.difference << " at (" << x << ", " << y << ")";
  }
}

// The edge value of a gradient sum: min(sum, 4096) x 255 / 4096.
TEST_F(GridDenoiserTest, EdgeStrengthOfAGradientSum) {
  const struct {
    int32_t sum;
    uint8_t edge;
  } cases[] = {{0, 0}, {16, 0}, {17, 1}, {33, 2}, {2048, 127}, {4095, 254}, {4096, 255}, {4097, 255},
               {100000, 255}};
  for (const auto& c : cases) EXPECT_EQ(GridDenoiser::EdgeStrength(c.sum), c.edge) << "sum " << c.sum;
}

// One impulse of value v in a zero plane: its eight neighbours see a Sobel
// sum of 2 v, the impulse itself 0. A negative impulse counts as 0. The
// first and last rows and columns repeat their inner neighbours, on one
// worker and on eight.
TEST_F(GridDenoiserTest, EdgeMapOfAnImpulse) {
  const struct {
    int16_t v;
    uint8_t ring;
  } cases[] = {{8, 0}, {9, 1}, {1000, 124}, {2048, 255}, {30000, 255}, {-3000, 0}};
  const int w = 24, h = 20, stride = 32;
  for (const int threads : {1, 8}) {
    GridDenoiser g;
    g.SetUsedThreadNumber(threads);
    for (const auto& c : cases) {
      for (const int cx : {1, 10}) {
        const int cy = cx == 1 ? 1 : 9;  // next to the corner too, where the borders copy the ring
        Plane16 p(w, h, stride, 0);
        p.at(cx, cy) = c.v;
        Plane8 e(w, h, stride, 0xAA);
        g.GetEdgeMap(p.data(), e.data(), w, h, stride);
        const auto inner = [&](int x, int y) -> uint8_t {
          const bool ring = std::abs(x - cx) <= 1 && std::abs(y - cy) <= 1 && !(x == cx && y == cy);
          return ring ? c.ring : 0;
        };
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            const int ix = std::clamp(x, 1, w - 2), iy = std::clamp(y, 1, h - 2);
            ASSERT_EQ(e.at(x, y), inner(ix, iy))
                << "v " << c.v << " threads " << threads << " at (" << x << ", " << y << ")";
          }
        for (int y = 0; y < h; ++y)
          for (int x = w; x < stride; ++x) ASSERT_EQ(e.at(x, y), 0xAA) << "past the width";
      }
    }
  }
}

// The band strengths come from the multi-scale shell: the same tables and
// settings give the same four values, in the order luma high band, chroma
// high band, luma lower band, chroma lower band; custom band settings come
// back as given.
TEST_F(GridDenoiserTest, BandStrengthsAreTheShells) {
  const struct {
    float ratio;
    int iso;
    float lumaRatio, chromaRatio;
    int lumaDetail, chroma;
  } cases[] = {{1.0f, 0, 1.0f, 1.0f, 128, 128}, {0.5f, 0, 1.0f, 1.0f, 40, 200}, {0.25f, 3200, 1.6f, 0.7f, 255, 10}};
  for (const auto& c : cases) {
    GridDenoiser g;
    photo::MultiScaleDenoiserShell shell;
    DenoiseParameter p = Settings(100, c.chroma, c.lumaDetail, 0, 1);
    g.InitialStrengthTable(c.ratio, c.iso, c.lumaRatio, c.chromaRatio);
    shell.InitialStrengthTable(c.ratio, c.iso, c.lumaRatio, c.chromaRatio);
    g.SetDenoiseParameter(p);
    shell.SetDenoiseParameter(p);
    float got[4], want[4];
    g.GetMultiScaleStrength(got[0], got[1], got[2], got[3]);
    shell.GetMultiScaleStrength(want[0], want[1], want[2], want[3]);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k], want[k]) << "ratio " << c.ratio << " band " << k;
  }
  GridDenoiser g;
  DenoiseParameter p;
  p.internalParameter.bCustomBandSettings = true;
  p.internalParameter.fLumaHighbandStrength = 1.5f;
  p.internalParameter.fChromaHighbandStrength = 2.5f;
  p.internalParameter.fLumaLowerbandStrength = 3.5f;
  p.internalParameter.fChromaLowerbandStrength = 4.5f;
  g.SetDenoiseParameter(p);
  float b[4];
  g.GetMultiScaleStrength(b[0], b[1], b[2], b[3]);
  EXPECT_EQ(b[0], 1.5f);
  EXPECT_EQ(b[1], 2.5f);
  EXPECT_EQ(b[2], 3.5f);
  EXPECT_EQ(b[3], 4.5f);
}

// The used thread number stays within 1 and the workers there are.
TEST_F(GridDenoiserTest, UsedThreadNumberStaysWithinTheWorkers) {
  GridDenoiser g;
  ASSERT_EQ(g.GetThreadNumber(), 8);
  EXPECT_EQ(g.GetUsedThreadNumber(), 8);
  const struct {
    int asked, used;
  } cases[] = {{1, 1}, {5, 5}, {8, 8}, {0, 1}, {-3, 1}, {20, 8}};
  for (const auto& c : cases) {
    g.SetUsedThreadNumber(c.asked);
    EXPECT_EQ(g.GetUsedThreadNumber(), c.used) << "asked " << c.asked;
  }
  g.SetUsedThreadNumber(3);
  g.InitialThread();
  EXPECT_EQ(g.GetUsedThreadNumber(), 8);
}

// ---- whole units ----

// The YCC round trip of every pixel, with the converter's own bodies.
Picture RoundTrip(Picture& source) {
  photo::ColorConvert cc;
  const int w = source.width, h = source.height;
  std::vector<int16_t> Y(size_t(w) * h), U(Y.size()), V(Y.size());
  Picture out(w, h);
  cc.ConvertProPhotoRGBBGRA64ToYCC(source.px.data(), Y.data(), U.data(), V.data(), w, h, source.stride, w, 0, 1);
  cc.ConvertYCCToProPhotoRGBBGRA64(Y.data(), U.data(), V.data(), out.px.data(), w, h, w, out.stride, 0, 1);
  return out;
}

// Strengths 0 and chroma detail 0 leave every stage an identity: a grey
// unit (whose chroma halves and doubles without change) comes back as its
// own YCC round trip, alpha 65535, for padded and odd sizes.
TEST_F(GridDenoiserTest, IdentityStagesGiveTheYccRoundTrip) {
  for (const auto& size : {std::pair{32, 16}, std::pair{37, 21}, std::pair{1000, 700}}) {
    Picture source = GreyScene(size.first, size.second, 21);
    GridDenoiser g;
    g.SetDenoiseParameter(Settings(0, 0, 0, 0, 1));
    const Picture out = DenoiseWhole(g, source);
    EXPECT_EQ(out.px, RoundTrip(source).px) << size.first << " x " << size.second;
  }
}

// Whether the chroma difference is restored: only with a method other than
// 0 and a chroma detail above 128. The same settings with method 0 give
// the plain doubling, so a unit equals its method-0 twin exactly when
// nothing is restored.
TEST_F(GridDenoiserTest, TheChromaDetailDecidesTheRestore) {
  Picture source = Scene(40, 36, 4);
  const struct {
    int method, detail;
    bool restores;
  } cases[] = {{1, 128, false}, {1, 129, true}, {2, 100, false}, {3, 200, true}, {4, 0, false}, {4, 255, true}};
  for (const auto& c : cases) {
    GridDenoiser g;
    g.SetDenoiseParameter(Settings(0, 0, 0, c.detail, 0));
    const Picture plain = DenoiseWhole(g, source);
    g.SetDenoiseParameter(Settings(0, 0, 0, c.detail, c.method));
    const Picture out = DenoiseWhole(g, source);
    EXPECT_EQ(out.px != plain.px, c.restores) << "method " << c.method << " detail " << c.detail;
  }
}

// The same unit of a picture given by rows equals the unit of the packed
// picture, and pools of one and of eight workers give the same unit.
TEST_F(GridDenoiserTest, ChunkSourcesAndPoolSizesGiveTheSameUnit) {
  Picture source = Scene(90, 70, 8);
  std::vector<uint8_t*> rows(size_t(source.height));
  for (int y = 0; y < source.height; ++y) rows[size_t(y)] = source.bytes() + int64_t(y) * source.stride;
  DenoiseImageChunk chunk;
  chunk.width = source.width;
  chunk.height = source.height;
  chunk.rows = rows.data();
  for (const int method : {1, 3, 4}) {
    const DenoiseParameter p = Settings(120, 150, 128, 200, method);
    const Rect unit{7, 5, 80, 61};
    std::vector<std::vector<uint16_t>> results;
    for (const int threads : {1, 8})
      for (const bool chunked : {false, true}) {
        GridDenoiser g;
        g.SetDenoiseParameter(p);
        g.SetUsedThreadNumber(threads);
        Picture out(source.width, source.height);
        Unit u(source, out, unit, unit);
        u.info.bChunkedSource = chunked;
        u.info.pSourceChunk = &chunk;
        if (chunked) u.info.pSourceImage = nullptr;
        g.GetDenoiseImage(&u.info);
        results.push_back(out.px);
      }
    for (size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i], results[0]) << "method " << method << " run " << i;
    // Something was denoised and delivered, nothing outside the unit.
    Picture out(source.width, source.height);
    out.px = results[0];
    EXPECT_NE(out.at(40, 30)[3], kSentinel);
    EXPECT_EQ(out.at(3, 30)[0], kSentinel);
    EXPECT_EQ(out.at(40, 63)[0], kSentinel);
  }
}

// The delivered part of a unit: the left strip takes lo columns of every
// delivered row, the top strip every delivered column of the first `to`
// rows, the output the rest at the output's origin; a first unit (lo = to
// = 0) writes no strip. Compared with the same unit delivered whole.
TEST_F(GridDenoiserTest, StripsAndOutputShareTheDeliveredRectangle) {
  Picture source = Scene(80, 60, 12);
  const DenoiseParameter p = Settings(60, 80, 100, 150, 1);
  const Rect unit{8, 4, 72, 52}, delivered{12, 6, 70, 50};
  const int dW = 58, dH = 44;
  const int outX = 10, outY = 2;  // the output's origin in the source
  Picture whole(80, 60);
  {
    GridDenoiser g;
    g.SetDenoiseParameter(p);
    Unit u(source, whole, unit, delivered);
    g.GetDenoiseImage(&u.info);
  }
  const struct {
    int lo, to;
  } cases[] = {{0, 0}, {5, 0}, {0, 7}, {5, 7}};
  for (const auto& c : cases) {
    const std::string name = "lo " + std::to_string(c.lo) + " to " + std::to_string(c.to);
    GridDenoiser g;
    g.SetDenoiseParameter(p);
    Picture out(70, 58);
    std::vector<uint16_t> left(size_t(4) * std::max(c.lo, 1) * dH + 4, kSentinel);
    std::vector<uint16_t> top(size_t(4) * dW * std::max(c.to, 1) + 4, kSentinel);
    Unit u(source, out, unit, delivered, outX, outY);
    u.info.nLeftOverlap = c.lo;
    u.info.nTopOverlap = c.to;
    u.info.pLeftStrip = left.data();
    u.info.pTopStrip = top.data();
    g.GetDenoiseImage(&u.info);
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) {
        const int sx = x + outX, sy = y + outY;
        const bool in = sx >= delivered.left + c.lo && sx < delivered.right && sy >= delivered.top + c.to &&
                        sy < delivered.bottom;
        for (int k = 0; k < 4; ++k)
          ASSERT_EQ(out.at(x, y)[k], in ? whole.at(sx, sy)[k] : kSentinel) << name << " output (" << x << ", " << y << ")";
      }
    for (int y = 0; y < dH; ++y)
      for (int x = 0; x < c.lo; ++x)
        for (int k = 0; k < 4; ++k)
          ASSERT_EQ(left[(size_t(y) * c.lo + x) * 4 + k], whole.at(int(delivered.left) + x, int(delivered.top) + y)[k])
              << name << " left strip (" << x << ", " << y << ")";
    for (int y = 0; y < c.to; ++y)
      for (int x = 0; x < dW; ++x)
        for (int k = 0; k < 4; ++k)
          ASSERT_EQ(top[(size_t(y) * dW + x) * 4 + k], whole.at(int(delivered.left) + x, int(delivered.top) + y)[k])
              << name << " top strip (" << x << ", " << y << ")";
    const size_t leftWritten = size_t(4) * c.lo * dH, topWritten = size_t(4) * dW * c.to;
    for (size_t i = leftWritten; i < left.size(); ++i) ASSERT_EQ(left[i], kSentinel) << name << " left past " << i;
    for (size_t i = topWritten; i < top.size(); ++i) ASSERT_EQ(top[i], kSentinel) << name << " top past " << i;
  }
}

// The output row limit: with the first row at output row 90, 30 rows and a
// limit of 100, rows 90 ... 99 go out and 20 rows to overflow rows 0 ...
// 19; starting at output row 110 every row goes to the overflow from row
// 10. An overflow row holds source column x at byte 8 x.
TEST_F(GridDenoiserTest, TheOutputRowLimitSendsRowsToTheOverflow) {
  Picture source = Scene(48, 160, 14);
  const DenoiseParameter p = Settings(50, 60, 100, 0, 1);
  const int limit = 100, overflowRows = 48, overflowWidth = 48;
  const struct {
    int firstRow, outputRows, overflowFrom, overflowCount;
  } cases[] = {{90, 10, 0, 20}, {110, 0, 10, 30}, {60, 30, 0, 0}};
  for (const auto& c : cases) {
    const Rect unit{8, c.firstRow, 40, c.firstRow + 30};
    Picture whole(48, 160);
    {
      GridDenoiser g;
      g.SetDenoiseParameter(p);
      Unit u(source, whole, unit, unit);
      g.GetDenoiseImage(&u.info);
    }
    GridDenoiser g;
    g.SetDenoiseParameter(p);
    Picture out(48, limit), overflow(overflowWidth, overflowRows);
    Unit u(source, out, unit, unit);
    u.info.nOutputRowLimit = limit;
    u.info.pOverflowBuffer = overflow.px.data();
    u.info.nOverflowPitch = overflow.stride;
    g.GetDenoiseImage(&u.info);
    const std::string name = "first row " + std::to_string(c.firstRow);
    for (int y = 0; y < limit; ++y)
      for (int x = 0; x < 48; ++x) {
        const bool in = y >= c.firstRow && y < c.firstRow + c.outputRows && x >= 8 && x < 40;
        ASSERT_EQ(out.at(x, y)[1], in ? whole.at(x, y)[1] : kSentinel) << name << " output (" << x << ", " << y << ")";
      }
    for (int y = 0; y < overflowRows; ++y)
      for (int x = 0; x < overflowWidth; ++x) {
        const bool in = y >= c.overflowFrom && y < c.overflowFrom + c.overflowCount && x >= 8 && x < 40;
        ASSERT_EQ(overflow.at(x, y)[1], in ? whole.at(x, y + limit)[1] : kSentinel)
            << name << " overflow (" << x << ", " << y << ")";
      }
  }
}

// Buffers of a plane's size or more, the unit's own among them.
bool PlaneSized(size_t size) { return size >= 1024; }

// Allocations of a unit that cannot be had (the first and last ten, the
// unit's own planes and temporaries among them, and every twentieth
// between): std::bad_alloc, and the output, the strips and the overflow
// stay untouched; the next unit on the same object is whole.
TEST_F(GridDenoiserTest, AFailedAllocationWritesNothing) {
  Picture source = Scene(40, 36, 16);
  const Rect unit{0, 0, 40, 36};
  for (const int method : {3, 4}) {
    const DenoiseParameter p = Settings(80, 90, 100, 200, method);
    struct Delivery {
      Picture out{40, 36}, overflow{40, 36};
      std::vector<uint16_t> left = std::vector<uint16_t>(size_t(4) * 4 * 36, kSentinel);
      std::vector<uint16_t> top = std::vector<uint16_t>(size_t(4) * 40 * 6, kSentinel);
      bool Untouched() const {
        const auto clean = [](const std::vector<uint16_t>& v) {
          return std::all_of(v.begin(), v.end(), [](uint16_t s) { return s == kSentinel; });
        };
        return clean(out.px) && clean(overflow.px) && clean(left) && clean(top);
      }
      bool operator==(const Delivery& o) const {
        return out.px == o.out.px && overflow.px == o.overflow.px && left == o.left && top == o.top;
      }
    };
    Picture& src = source;
    const auto run = [&](GridDenoiser& g, Delivery& d) {
      Unit u(src, d.out, unit, unit);
      u.info.nLeftOverlap = 4;
      u.info.nTopOverlap = 6;
      u.info.pLeftStrip = d.left.data();
      u.info.pTopStrip = d.top.data();
      u.info.nOutputRowLimit = 20;  // rows 20 ... 35 to the overflow
      u.info.pOverflowBuffer = d.overflow.px.data();
      u.info.nOverflowPitch = d.overflow.stride;
      g.GetDenoiseImage(&u.info);
    };
    GridDenoiser g;
    g.SetDenoiseParameter(p);
    g.SetUsedThreadNumber(2);
    Delivery want;
    failalloc::FailAfter(INT_MAX, PlaneSized);
    run(g, want);
    const int counted = failalloc::Counted();
    failalloc::FailNone();
    ASSERT_FALSE(want.Untouched());
    std::vector<int> points;
    for (int i = 0; i < counted; ++i)
      if (i < 10 || i >= counted - 10 || i % 20 == 0) points.push_back(i);
    for (const int fail : points) {
      const std::string name = "method " + std::to_string(method) + " allocation " + std::to_string(fail);
      engutil::g_memory_manager.FreeUnused();
      Delivery d;
      failalloc::FailAfter(fail, PlaneSized);
      bool threw = false;
      try {
        run(g, d);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      const bool failed = failalloc::Failed();
      failalloc::FailNone();
      engutil::g_memory_manager.bMemoryAllocationFailed = false;
      ASSERT_TRUE(failed) << name;
      ASSERT_TRUE(threw) << name;
      ASSERT_TRUE(d.Untouched()) << name;
      Delivery again;
      run(g, again);
      ASSERT_TRUE(again == want) << name;
    }
  }
}

}  // namespace
