/*
 * Checks the dehaze effect from its building blocks up: box blur, minimum filter and guided filter
 * first, then debug dumps, settings and the full analysis, preparation and blend. Expected values
 * come from small hand-made cases, from slow reference loops written straight from a definition,
 * or from a second run in another mode that must match. The helpers wrap std::vector storage in
 * tagPixelBuffer views without copying, and the filters work in place, so tests keep a copy of the
 * input where they need it afterwards. The SSE level, the stripe switch and the dump switch are
 * process-wide state, so tests that change them must put them back.
 */
#include <gtest/gtest.h>

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "LogCapture.h"
#include "kit/TestSwitches.h"
#include "retouch/effect/finishing/Dehaze.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/exec/ColorTransform.h"
#include "platform/HostInfo.h"

namespace {

#if defined(__SANITIZE_THREAD__)
// The resampler's row bands run on their caller: OpenCV's pool joins them
// through a library the checker does not see.
const bool kSerialResampler = [] {
  // Runs while the file's constants are initialised, so the setting is in force before a test body
  // starts.
  cv::setNumThreads(1);
  return true;
}();
#endif

// The SSE level Run reads, put back when the test ends.
struct ScopedSSE {
  // The member initialiser runs before the constructor body, so it captures the old level before
  // the new one overwrites it.
  int saved = RetouchModuleInfo::s_nSSEVersion;
  explicit ScopedSSE(int level) { RetouchModuleInfo::s_nSSEVersion = level; }
  ~ScopedSSE() { RetouchModuleInfo::s_nSSEVersion = saved; }
};

// Wraps the vector without copying: the view dangles if the vector is resized or destroyed. The
// stride counts samples, not bytes, and 0 means tightly packed, so a 6-wide picture of 4 channels
// gets 24. The element type is lost in the cast to PIXEL, so the caller must name the same T again
// when it calls a filter template.
template <class T>
tagPixelBuffer View(std::vector<T>& v, int w, int h, int channels, int stride = 0) {
  tagPixelBuffer b;
  b.pBuffer = reinterpret_cast<PIXEL*>(v.data());
  b.nWidth = w;
  b.nHeight = h;
  b.nChannelNumber = channels;
  b.nStride = stride ? stride : w * channels;
  return b;
}

// Both bounds are inclusive and must fit T, since the cast would wrap silently. The same seed
// gives the same data on each run of one build, which keeps a failure repeatable.
template <class T>
std::vector<T> Random(size_t n, int lo, int hi, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> d(lo, hi);
  std::vector<T> v(n);
  for (T& x : v) x = static_cast<T>(d(gen));
  return v;
}

// The cut-window mean of one line, truncated, by its definition.
std::vector<long> MeanLine(const std::vector<long>& s, int r) {
  const int n = static_cast<int>(s.size());
  std::vector<long> out(s.size());
  for (int x = 0; x < n; ++x) {
    long sum = 0, cnt = 0;
    // The window holds the 2r - 1 samples from x - r + 1 to x + r - 1 and loses those beyond the
    // ends, so the divisor shrinks there. For 10, 20, 30, 40 with r 2, the first output is 30 / 2
    // = 15 and the second 60 / 3 = 20. Division truncates toward zero, so -5 / 2 gives -2.
    for (int k = std::max(0, x - r + 1); k <= std::min(n - 1, x + r - 1); ++k, ++cnt) sum += s[k];
    out[x] = sum / cnt;
  }
  return out;
}

TEST(BoxBlurTest, RowsFollowTheCutWindowMean) {
  struct Case {
    std::vector<int> in;
    int r;
    std::vector<int> out;
  };
  // Each row is at least 2r long, the smallest width Run accepts. The cases pin the cut ends,
  // truncation of fractions (5 / 3 gives 1), the reach of a single spike, negative sums rounding
  // toward zero, and a radius above 2: the first output for r 3 is (7 + 9 + 11) / 3 = 9.
  const Case cases[] = {
      {{10, 20, 30, 40}, 2, {15, 20, 30, 35}},
      {{1, 2, 2, 1}, 2, {1, 1, 1, 1}},
      {{0, 0, 0, 90, 0, 0, 0, 0}, 2, {0, 0, 30, 30, 30, 0, 0, 0}},
      {{-5, 0, 0, 0}, 2, {-2, -1, 0, 0}},
      {{7, 9, 11, 13, 15, 17}, 3, {9, 10, 11, 13, 14, 15}},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.in.size());
    {
      std::vector<int> v = c.in;
      tagPixelBuffer b = View(v, n, 1, 1);
      BoxBlur().BlurMaskH<int>(b, c.r);
      EXPECT_EQ(v, c.out) << "int, r " << c.r;
    }
    // Negative samples cannot be held in 16 bits. Just the first sample is looked at, so a new
    // case with negative values must start with one.
    if (c.in[0] >= 0) {
      std::vector<unsigned short> v(c.in.begin(), c.in.end());
      tagPixelBuffer b = View(v, n, 1, 1);
      BoxBlur().BlurMaskH<unsigned short>(b, c.r);
      EXPECT_EQ(std::vector<int>(v.begin(), v.end()), c.out) << "16-bit, r " << c.r;
    }
  }
}

TEST(BoxBlurTest, RunGuardsAndIdentity) {
  ScopedSSE plain(0);
  std::vector<unsigned short> v = Random<unsigned short>(3 * 4, 0, 65535, 1);
  const auto before = v;
  tagPixelBuffer b = View(v, 3, 4, 1);
  EXPECT_EQ(BoxBlur().Run<unsigned short>(b, 2), S_FALSE);  // width 2r - 1
  // Radius 0 would leave an empty window and is refused, while radius 1 below is a window of one
  // sample: it succeeds and changes nothing.
  EXPECT_EQ(BoxBlur().Run<unsigned short>(b, 0), S_FALSE);
  EXPECT_EQ(v, before);
  EXPECT_EQ(BoxBlur().Run<unsigned short>(b, 1), S_OK);
  EXPECT_EQ(v, before);
  tagPixelBuffer exact = View(v, 4, 3, 1);  // width 2r, height 2r - 1
  // The height is held to the same minimum as the width: 3 rows are too few for radius 2, and the
  // 4 x 4 picture below is the smallest that passes.
  EXPECT_EQ(BoxBlur().Run<unsigned short>(exact, 2), S_FALSE);
  std::vector<unsigned short> sq = Random<unsigned short>(16, 0, 65535, 2);
  tagPixelBuffer four = View(sq, 4, 4, 1);
  EXPECT_EQ(BoxBlur().Run<unsigned short>(four, 2), S_OK);
  tagPixelBuffer null;
  // An 8 x 8 size satisfies the rule for radius 2, so the result must come from the pointer check
  // and not from the size check.
  null.nWidth = null.nHeight = 8;
  LogCapture log;
  EXPECT_EQ(BoxBlur().Run<int>(null, 2), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] data_buf.pBuffer is nullptr!"));
}

// Small values keep every single-precision sum and quotient exact, so the
// two passes equal the definition with one truncation per pass.
TEST(BoxBlurTest, MaskRunIsTheSeparableMean) {
  for (int level : {0, 5}) {
    ScopedSSE sse(level);
    const int w = 13, h = 9, r = 3;
    std::vector<unsigned short> v = Random<unsigned short>(w * h, 0, 1000, 3);
    std::vector<std::vector<long>> ref(h, std::vector<long>(w));
    for (int y = 0; y < h; ++y) {
      // The reference filters rows first, and the columns then read the truncated row results.
      // Swapping the passes, or truncating once at the end, could give different values.
      std::vector<long> row(v.begin() + y * w, v.begin() + (y + 1) * w);
      ref[y] = MeanLine(row, r);
    }
    for (int x = 0; x < w; ++x) {
      std::vector<long> col(h);
      for (int y = 0; y < h; ++y) col[y] = ref[y][x];
      col = MeanLine(col, r);
      for (int y = 0; y < h; ++y) ref[y][x] = col[y];
    }
    // The vector holds just 13 x 9 samples, so code that did step by the wider stride would land
    // on the wrong samples and run past the end.
    tagPixelBuffer b = View(v, w, h, 1, w + 7);  // the stride of a mask is not read
    ASSERT_EQ(BoxBlur().Run<unsigned short>(b, r), S_OK);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(v[y * w + x], ref[y][x]) << level << " at " << x << "," << y;
  }
}

TEST(BoxBlurTest, ImageKeepsAlphaAndFiltersEachChannel) {
  ScopedSSE plain(0);
  // The stride leaves 4 padding samples after the 24 of each row, so a write beyond the picture's
  // width shows up in the comparison with the earlier copy.
  const int w = 6, h = 5, stride = 4 * w + 4;
  std::vector<unsigned short> v = Random<unsigned short>(stride * h, 0, 1000, 4);
  const auto before = v;
  tagPixelBuffer b = View(v, w, h, 4, stride);
  ASSERT_EQ(BoxBlur().Run<unsigned short>(b, 2), S_OK);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) EXPECT_EQ(v[y * stride + 4 * x + 3], before[y * stride + 4 * x + 3]);
    for (int k = 4 * w; k < stride; ++k) EXPECT_EQ(v[y * stride + k], before[y * stride + k]);
  }
  // Channel 1 alone, as a mask, gives the same values.
  std::vector<unsigned short> g(w * h);
  // The channel is gathered from the copy taken before the blur, because the picture itself has
  // already been filtered in place.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) g[y * w + x] = before[y * stride + 4 * x + 1];
  tagPixelBuffer m = View(g, w, h, 1);
  ASSERT_EQ(BoxBlur().Run<unsigned short>(m, 2), S_OK);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) EXPECT_EQ(v[y * stride + 4 * x + 1], g[y * w + x]);
}

// Filters two copies of the same random data, one at SSE level 0 and one at level 5, and demands
// identical vectors. Padding and alpha are part of the comparison, so a vector store that reaches
// too far fails too.
template <class T>
void ExpectVectorEqualsPlain(int lo, int hi) {
  const int sizes[] = {2, 3, 5, 37, 70};
  unsigned seed = 10;
  for (int w : sizes)
    for (int h : sizes)
      for (int channels : {1, 4})
        for (int r : {1, 2, 7}) {
          // Run refuses sides below 2r with S_FALSE, which the assertions would report as a
          // failure. Radius 7 needs 14 samples, so it is tried on sides 37 and 70 alone.
          if (w < 2 * r || h < 2 * r) continue;
          const int stride = channels == 1 ? w : 4 * w + 4;
          std::vector<T> a = Random<T>(static_cast<size_t>(stride) * h, lo, hi, ++seed);
          std::vector<T> b = a;
          tagPixelBuffer pa = View(a, w, h, channels, stride), pb = View(b, w, h, channels, stride);
          {
            // Each level lives in its own block, so the first is restored before the second is
            // set.
            ScopedSSE plain(0);
            ASSERT_EQ(BoxBlur().Run<T>(pa, r), S_OK);
          }
          {
            ScopedSSE sse41(5);
            ASSERT_EQ(BoxBlur().Run<T>(pb, r), S_OK);
          }
          ASSERT_EQ(a, b) << w << "x" << h << " channels " << channels << " r " << r;
        }
}

TEST(BoxBlurTest, VectorPassesEqualPlainPasses) {
  // Level 5 selects the vector passes without regard to this check, so the test has to ask the
  // processor first.
  if (!vxsys::CpuAllows(vxsys::CpuFeature::kSSE41)) GTEST_SKIP() << "no SSE4.1";
  ExpectVectorEqualsPlain<unsigned short>(0, 65535);
  // The range goes past 16,777,216, above which single precision cannot hold each integer, so the
  // two passes must also round alike.
  ExpectVectorEqualsPlain<int>(-20000000, 20000000);
}

TEST(MinimumFilterTest, DarkSampleSpreadsOverTheWindow) {
  const int w = 20;
  std::vector<unsigned short> v(w, 5000);
  v[10] = 7;
  v[1] = 9;
  tagPixelBuffer b = View(v, w, 1, 1);
  ASSERT_EQ(MinimumFilter::FindMinimumH(b, 3), S_OK);
  for (int x = 0; x < w; ++x) {
    // Radius 3 reaches two samples to each side: the 7 at 10 covers 8 to 12, and the 9 at 1 covers
    // 0 to 3 because its window is cut at the left end. The two ranges do not meet, so their order
    // in the condition does not matter.
    const unsigned short want = (x >= 8 && x <= 12) ? 7 : (x <= 3 ? 9 : 5000);
    EXPECT_EQ(v[x], want) << x;
  }
  const auto before = v;
  MinimumFilter::FindMinimumH(b, 1);
  EXPECT_EQ(v, before);
}

TEST(MinimumFilterTest, RunIsTheSquareMinimumAndGuardsItsSize) {
  const int w = 48, h = 50;
  std::vector<unsigned short> v = Random<unsigned short>(w * h, 0, 65535, 7);
  const auto in = v;
  tagPixelBuffer b = View(v, w, h, 1);
  ASSERT_EQ(MinimumFilter::Run(b, 8), S_OK);
  // The brute-force minimum scans up to 15 x 15 samples per pixel, so a grid of positions is
  // checked to keep it short. It must read the saved input, since the filter has already
  // overwritten the buffer.
  for (int y = 0; y < h; y += 7)
    for (int x = 0; x < w; x += 5) {
      unsigned short m = 65535;
      for (int j = std::max(0, y - 7); j <= std::min(h - 1, y + 7); ++j)
        for (int i = std::max(0, x - 7); i <= std::min(w - 1, x + 7); ++i) m = std::min(m, in[j * w + i]);
      ASSERT_EQ(v[y * w + x], m) << x << "," << y;
    }
  // One column fewer than the 48 accepted above is refused at radius 8, and a refusal must leave
  // the samples as they were.
  std::vector<unsigned short> narrow = Random<unsigned short>(47 * 50, 0, 65535, 8);
  const auto before = narrow;
  tagPixelBuffer nb = View(narrow, 47, 50, 1);
  EXPECT_EQ(MinimumFilter::Run(nb, 8), S_FALSE);
  EXPECT_EQ(narrow, before);
}

TEST(GuidedFilterTest, SmoothGuards) {
  std::vector<unsigned short> v = Random<unsigned short>(20 * 20 * 4, 0, 65535, 11);
  const auto before = v;
  tagPixelBuffer b = View(v, 20, 20, 4);
  // Radius 1 is refused, whereas a three-channel buffer is accepted but not filtered. The single
  // comparison after both calls covers the two cases.
  EXPECT_EQ(GuidedImageFilter::Smooth(b, 1, 0.01f), S_FALSE);
  tagPixelBuffer three = View(v, 20, 20, 3);
  EXPECT_EQ(GuidedImageFilter::Smooth(three, 8, 0.01f), S_OK);
  EXPECT_EQ(v, before);
  tagPixelBuffer null;
  LogCapture log;
  EXPECT_EQ(GuidedImageFilter::Smooth(null, 8, 0.01f), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] data_buf.pBuffer is nullptr!"));
}

// No variance: a is 0 and b the value, so only truncation moves a sample.
TEST(GuidedFilterTest, UniformInputPassesThrough) {
  for (int channels : {1, 4}) {
    const int w = 61, h = 50, stride = channels == 1 ? w : 4 * w + 8;
    std::vector<unsigned short> v(static_cast<size_t>(stride) * h, 30000);
    tagPixelBuffer b = View(v, w, h, channels, stride);
    ASSERT_EQ(GuidedImageFilter::Smooth(b, 9, 0.01f), S_OK);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < std::min(channels, 3); ++c)
          ASSERT_NEAR(v[y * stride + x * channels + c], 30000, 1) << channels << " at " << x << "," << y;
  }
  const int w = 64, h = 52;
  std::vector<unsigned short> guide(w * h * 4);
  // The guide is a slope with an offset per channel, so it has variance while the mask has none.
  // Its largest value is 600 x 63 + 300 x 51 + 4000 x 3 = 65100, which still fits 16 bits.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) guide[(y * w + x) * 4 + c] = static_cast<unsigned short>(600 * x + 300 * y + 4000 * c);
  std::vector<unsigned short> mask(w * h, 20000);
  tagPixelBuffer g = View(guide, w, h, 4), m = View(mask, w, h, 1);
  ASSERT_EQ(GuidedImageFilter::Feather(m, g, 16, 0.00025f), S_OK);
  // Chosen bound (0.1 %): the grids truncate every product, a bias of half
  // a unit in the covariances that the small epsilon amplifies.
  for (unsigned short x : mask) ASSERT_NEAR(x, 20000, 64);
}

// A mask that follows the guide's edge keeps the edge through the feathering.
TEST(GuidedFilterTest, FeatherFollowsTheGuide) {
  const int w = 96, h = 64;
  std::vector<unsigned short> guide(w * h * 4), mask(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Guide and mask step at the same column, 48, so the mask is a linear function of the guide
      // on both sides of the edge.
      const bool right = x >= w / 2;
      for (int c = 0; c < 3; ++c) guide[(y * w + x) * 4 + c] = right ? 50000 : 10000;
      mask[y * w + x] = right ? 60000 : 5000;
    }
  tagPixelBuffer g = View(guide, w, h, 4), m = View(mask, w, h, 1);
  ASSERT_EQ(GuidedImageFilter::Feather(m, g, 24, 0.00025f), S_OK);
  for (int y = 0; y < h; ++y) {
    // Columns 4 and 91 lie well inside the two flat halves. A plain blur of this radius, repeated,
    // could carry the other side's level toward them; the bound of 300 is small beside the step of
    // 55000.
    EXPECT_NEAR(mask[y * w + 4], 5000, 300);
    EXPECT_NEAR(mask[y * w + w - 5], 60000, 300);
  }
  std::vector<unsigned short> narrow(47 * 100 * 4), nm(47 * 100, 7);
  tagPixelBuffer ng = View(narrow, 47, 100, 4), nmb = View(nm, 47, 100, 1);
  EXPECT_EQ(GuidedImageFilter::Feather(nmb, ng, 16, 0.00025f), S_FALSE);
  EXPECT_EQ(nm, std::vector<unsigned short>(47 * 100, 7));
}

// With dumping on, every view is built and freed without touching the source;
// the saver itself stores nothing.
TEST(DebugDumpTest, ViewsAreBuiltFromEveryLayout) {
  // Restored by hand on the last line. The checks in between are EXPECTs, which do not leave the
  // function, so that line is reached even when one fails.
  const int64_t saved = RetouchDebug::s_lEnableDumpImage;
  for (int64_t on : {0, 1}) {
    RetouchDebug::s_lEnableDumpImage = on;
    std::vector<unsigned short> img = Random<unsigned short>(5 * 3 * 4, 0, 65535, 9);
    std::vector<unsigned short> mask = Random<unsigned short>(5 * 3, 0, 65535, 10);
    const auto img0 = img, mask0 = mask;
    const tagPixelBuffer bi = View(img, 5, 3, 4), bm = View(mask, 5, 3, 1);
    for (int ch : {0, 1, 3, 4}) {
      EXPECT_EQ(Dump(bi, "info", ROMMRGB_SPACE, ch, "dehaze"), S_OK);
      EXPECT_EQ(Dump(bm, "trans", sRGB64_SPACE, ch, "dehaze"), S_OK);
      // This overload takes the channel before the colour space, the reverse of the two calls
      // above.
      EXPECT_EQ(Dump(bi, "fringe", ch, ROMMRGB_SPACE, "defringe"), S_OK);
    }
    const unsigned short a[3] = {1, 2, 3}, m[3] = {4, 5, 6};
    EXPECT_EQ(DumpAtmLight(a, m, "atmosphericLight", "dehaze"), S_OK);
    EXPECT_EQ(img, img0);
    EXPECT_EQ(mask, mask0);
  }
  RetouchDebug::s_lEnableDumpImage = saved;
}

TEST(DehazeTest, NoEffectAndSizes) {
  CDehaze effect;
  struct Case {
    float amount;
    bool setting, effect;
  };
  // The setting and the effect answer differently: the setting also treats amounts beyond 100 in
  // either direction as having no effect, while the effect says so for 0 alone among these cases.
  // The bound itself, -100, still counts as an effect.
  for (const Case& c : {Case{0, true, true}, Case{101, true, false}, Case{-101, true, false},
                        Case{50, false, false}, Case{-100, false, false}}) {
    CDehazeSetting s(tagDehazeSetting{c.amount});
    EXPECT_EQ(s.IsNoEffect(), c.setting) << c.amount;
    EXPECT_EQ(effect.IsNoEffect(s), c.effect) << c.amount;
  }
  // Wide pictures are analysed at a quarter of their width, rounded down: 4099 / 4 gives 1024 and
  // 4100 / 4 gives 1025. A width of 800 is kept.
  EXPECT_EQ(CDehaze::AnalysisWidth(4099), 1024);
  EXPECT_EQ(CDehaze::AnalysisWidth(4100), 1025);
  EXPECT_EQ(CDehaze::AnalysisWidth(800), 800);
  // Swapping width and height gives the same size, so a rotated picture is treated alike.
  EXPECT_EQ(effect.GetNeighborSize(4000, 3000), 772);
  EXPECT_EQ(effect.GetNeighborSize(3000, 4000), 772);
}

TEST(DehazeTest, SettingCopiesAndCompares) {
  CSettingInfo info;
  info.eFunctionID = FUNCTION_SET_DEHAZE;
  info.eEffectVersion = EFFECT_VERSION_9;
  CDehazeSetting a(tagDehazeSetting{30.0f}, info);
  // DeepCopy hands over a raw pointer that the caller owns, and the unique_ptr frees it through
  // the base type.
  std::unique_ptr<CBaseTaskInfo> copy(a.DeepCopy());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(a.IsEqual(copy.get()));
  CDehazeSetting b(tagDehazeSetting{31.0f}, info);
  // The cast passes a base pointer, as the comparison with the copy does.
  EXPECT_FALSE(a.IsEqual(static_cast<const CBaseTaskInfo*>(&b)));
  EXPECT_EQ(b.Update(&a), S_OK);
  EXPECT_EQ(b.fAmount, 30.0f);
  EXPECT_EQ(b.Update(nullptr), E_INVALIDARG);
  // A null parameter block is accepted here and leaves the amount at 0, with the function ID still
  // set.
  CDehazeSetting none(nullptr);
  EXPECT_EQ(none.fAmount, 0.0f);
  EXPECT_EQ(none.eFunctionID, FUNCTION_SET_DEHAZE);
}

tagPixelBuffer Bgra(std::vector<unsigned short>& v, int w, int h) { return View(v, w, h, 4); }

TEST(DehazeTest, AtmosphericLightOfUniformAndOfFewPixels) {
  CDehaze effect;
  std::vector<unsigned short> grey(16 * 16 * 4, 30000);
  unsigned short light[3], mx[3];
  ASSERT_EQ(effect.GetAtmosphericLight(light, mx, Bgra(grey, 16, 16)), S_OK);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(light[c], 30000);
    EXPECT_EQ(mx[c], 30000);
  }
  // Below 1000 pixels one pixel is selected: the brightest dark channel.
  std::vector<unsigned short> img = Random<unsigned short>(30 * 20 * 4, 0, 40000, 13);
  // Pixel (11, 7) is the planted one. Its smallest channel, 50000, exceeds the 40000 cap of the
  // random data, so its dark channel is the unique maximum and the light must equal its three
  // values exactly.
  const int at = (7 * 30 + 11) * 4;
  img[at] = 50000, img[at + 1] = 52000, img[at + 2] = 51000;
  ASSERT_EQ(effect.GetAtmosphericLight(light, mx, Bgra(img, 30, 20)), S_OK);
  EXPECT_EQ(light[0], 50000);
  EXPECT_EQ(light[1], 52000);
  EXPECT_EQ(light[2], 51000);
  // The mean is summed in single precision: a large uniform picture drifts
  // upwards while the maximum stays exact.
  std::vector<unsigned short> large(1024 * 768 * 4, 30000);
  ASSERT_EQ(effect.GetAtmosphericLight(light, mx, Bgra(large, 1024, 768)), S_OK);
  for (int c = 0; c < 3; ++c) {
    // This value depends on the order and precision of the summation, so a wider accumulator or a
    // split sum would change it even though the picture is uniform.
    EXPECT_EQ(light[c], 30113);
    EXPECT_EQ(mx[c], 30000);
  }
}

// An 8-bit picture is analysed in the linear working space: its data are
// those of the 16-bit picture holding its colours converted.
TEST(DehazeTest, EightBitPicturesAreAnalysedInTheWorkingSpace) {
  const int w = 64, h = 48;
  std::vector<BYTE> bytes(static_cast<size_t>(w) * h * 4);
  std::vector<unsigned short> wide(bytes.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      BYTE* p = &bytes[(static_cast<size_t>(y) * w + x) * 4];
      const bool sky = y < h / 3;
      // The ramps stay within a byte: 60 + 63 = 123 and 90 + 47 = 137.
      p[0] = static_cast<BYTE>(sky ? 230 : 60 + x), p[1] = static_cast<BYTE>(sky ? 220 : 90 + y), p[2] = 200, p[3] = 255;
      PIXEL b = p[0], g = p[1], r = p[2];
      // The call rewrites its three arguments in place, scaled to 65535, and takes red first,
      // whereas the pixels store blue first.
      g_ColorTransform.FastPixelSRGBtoProPhotoRGB(r, g, b, 65535);
      unsigned short* q = &wide[(static_cast<size_t>(y) * w + x) * 4];
      q[0] = b, q[1] = g, q[2] = r, q[3] = 65535;
    }
  // The bytes per pixel, 4 or 8, select depth, channel limit and format together, so these cannot
  // disagree. The stride of a tagBufferData counts bytes, unlike the sample stride that View sets.
  auto analyse = [&](BYTE* pixels, int nBytes, CDehazeData& data) {
    tagBufferData src;
    src.pBuffer = pixels;
    src.nWidth = w, src.nHeight = h, src.nStride = w * nBytes;
    src.nColorDepth = nBytes == 4 ? 8 : 16;
    src.nChannelBoundary = nBytes == 4 ? 255 : 65535;
    src.ePixelFormat = nBytes == 4 ? PIXEL_ARGB32 : PIXEL_ARGB64;
    CDehazeSetting setting(tagDehazeSetting{50});
    return CDehaze().GenerateEffectData(&setting, &data, src);
  };
  CDehazeData eight, sixteen;
  ASSERT_EQ(S_OK, analyse(bytes.data(), 4, eight));
  ASSERT_EQ(S_OK, analyse(reinterpret_cast<BYTE*>(wide.data()), 8, sixteen));
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(eight.atm_light[c], sixteen.atm_light[c], 2) << c;
    EXPECT_NEAR(eight.atm_light_max[c], sixteen.atm_light_max[c], 2) << c;
  }
  ASSERT_NE(nullptr, eight.haze_mask.pBuffer);
  int nWorst = 0;
  // The loop relies on the haze mask having one sample per picture pixel, which holds because so
  // small a picture is not reduced for analysis.
  for (int i = 0; i < w * h; ++i)
    nWorst = std::max(nWorst, std::abs(eight.haze_mask.pBuffer[i] - sixteen.haze_mask.pBuffer[i]));
  EXPECT_LE(nWorst, 64);  // a bound chosen for the two conversions' rounding
}

TEST(DehazeTest, AmountBlendsAndKeepsAlpha) {
  CDehaze effect;
  const int w = 9, h = 4;
  std::vector<unsigned short> in = Random<unsigned short>(w * h * 4, 0, 65535, 14);
  std::vector<unsigned short> dh = Random<unsigned short>(w * h * 4, 0, 65535, 15);
  std::vector<unsigned short> mask = Random<unsigned short>(w * h, 0, 65535, 16);
  const unsigned short atm[3] = {40000, 42000, 41000};
  tagPixelBuffer bin = Bgra(in, w, h), bdh = Bgra(dh, w, h), bm = View(mask, w, h, 1);
  auto render = [&](float amount) {
    // The fill value 777 marks samples that were not written, which is how the loop below sees
    // that the blend leaves alpha alone.
    std::vector<unsigned short> out(w * h * 4, 777);
    tagPixelBuffer bo = Bgra(out, w, h);
    EXPECT_EQ(effect.ProcessTask(bo, bin, bdh, bm, CDehazeSetting(tagDehazeSetting{amount}), atm), S_OK);
    for (int i = 3; i < w * h * 4; i += 4) EXPECT_EQ(out[i], 777);
    return out;
  };
  // At full strength the blend returns the dehazed picture exactly, whatever the random mask
  // holds.
  const auto full = render(100);
  for (int i = 0; i < w * h * 4; ++i)
    if (i % 4 != 3) {
      ASSERT_EQ(full[i], dh[i]);
    }
  // Just above and at -50 the two strength formulas meet at 0.75.
  const auto below = render(-50.0f), above = render(-49.999f);
  for (int i = 0; i < w * h * 4; ++i)
    if (i % 4 != 3) {
      ASSERT_NEAR(below[i], above[i], 2) << i;
    }
  std::vector<unsigned short> out(w * h * 4);
  tagPixelBuffer bo = Bgra(out, w, h), null;
  LogCapture log;
  EXPECT_EQ(effect.ProcessTask(bo, null, bdh, bm, CDehazeSetting(tagDehazeSetting{50}), atm), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] src_buf.pBuffer is nullptr!"));
}

// A hazy synthetic picture: a textured ground under a bright flat sky, the
// whole lifted toward grey.
std::vector<unsigned short> Hazy(int w, int h) {
  std::vector<unsigned short> v(static_cast<size_t>(w) * h * 4);
  std::mt19937 gen(17);
  std::uniform_int_distribution<int> d(0, 12000);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned short* p = &v[(static_cast<size_t>(y) * w + x) * 4];
      const bool sky = y < h / 3;
      // Values stay within 16 bits: the sky reaches 53000 and the ground at most 24000 + 12000 +
      // 1600 = 37600. The noise is drawn separately per channel, and the fixed seed makes equal
      // sizes give equal pictures.
      for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned short>(sky ? 52000 + 500 * c : 24000 + d(gen) + 800 * c);
      p[3] = 65535;
    }
  return v;
}

TEST(DehazeTest, WholePictureRendersThroughTheThreeSteps) {
  CDehaze effect;
  const int w = 160, h = 120;
  std::vector<unsigned short> src = Hazy(w, h);
  tagBufferData whole;
  whole.pBuffer = reinterpret_cast<BYTE*>(src.data());
  whole.nWidth = w;
  whole.nHeight = h;
  whole.nStride = w * 8;
  whole.nColorDepth = 16;
  whole.nChannelBoundary = 65535;
  whole.ePixelFormat = PIXEL_ARGB64;
  CDehazeSetting setting(tagDehazeSetting{50});
  CDehazeData data;
  // The analysis must come first: it fills the masks, the two lights and the scale ratio that
  // PrepareTask and ProcessTask read.
  ASSERT_EQ(effect.GenerateEffectData(&setting, &data, whole), S_OK);
  EXPECT_EQ(data.scale_ratio, 1.0f);
  ASSERT_NE(data.haze_mask.pBuffer, nullptr);
  ASSERT_NE(data.sky_mask.pBuffer, nullptr);
  EXPECT_EQ(data.haze_mask.nWidth, w);
  EXPECT_EQ(data.sky_mask.nHeight, h);
  // Ground samples end at 37600, so a light above 40000 has to come from the sky.
  EXPECT_GT(data.atm_light[0], 40000);

  std::vector<unsigned short> dh(src.size()), mask(static_cast<size_t>(w) * h), out(src.size());
  tagPixelBuffer in = Bgra(src, w, h), bdh = Bgra(dh, w, h), bm = View(mask, w, h, 1), bo = Bgra(out, w, h);
  // The base filter radius follows the shorter side: 120 x 0.2 + 1 = 25.
  const int radius = static_cast<int>(std::min(w, h) * 0.2f + 1.0f);
  tagVxRECT rc;
  rc.right = w;
  rc.bottom = h;
  ASSERT_EQ(effect.PrepareTask(bdh, bm, data.haze_mask, data.sky_mask, in, data.atm_light, data.atm_light_max,
                               radius, rc, data.scale_ratio),
            S_OK);
  ASSERT_EQ(effect.ProcessTask(bo, in, bdh, bm, setting, data.atm_light), S_OK);
  // Removing haze spreads the ground's values.
  auto spread = [&](const std::vector<unsigned short>& v) {
    double s = 0, s2 = 0, n = 0;
    for (int y = h / 2; y < h; ++y)
      for (int x = 0; x < w; ++x, ++n) {
        const double g = v[(static_cast<size_t>(y) * w + x) * 4 + 1];
        s += g, s2 += g * g;
      }
    return s2 / n - (s / n) * (s / n);
  };
  EXPECT_GT(spread(out), spread(src));
  for (size_t i = 3; i < out.size(); i += 4) ASSERT_EQ(out[i], 0);  // alpha of the output is not written

  LogCapture log;
  EXPECT_EQ(effect.GenerateEffectData(nullptr, &data, whole), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] p_setting is nullptr!"));
}

// The whole render of one picture: analysis, preparation and the blend.
struct Render {
  std::vector<unsigned short> dehaze, mask, out;
};

// Builds a new effect and new analysis data on each call, so renders share nothing but the
// process-wide switches. It uses EXPECT because the ASSERT macros need a function returning void.
Render RenderWhole(const std::vector<unsigned short>& src, int w, int h, float amount) {
  CDehaze effect;
  tagBufferData whole;
  whole.pBuffer = reinterpret_cast<BYTE*>(const_cast<unsigned short*>(src.data()));
  whole.nWidth = w;
  whole.nHeight = h;
  whole.nStride = w * 8;
  whole.nColorDepth = 16;
  whole.nChannelBoundary = 65535;
  whole.ePixelFormat = PIXEL_ARGB64;
  CDehazeSetting setting(tagDehazeSetting{amount});
  CDehazeData data;
  Render r;
  EXPECT_EQ(effect.GenerateEffectData(&setting, &data, whole), S_OK);
  // Without a haze mask there is nothing to prepare, so the vectors stay empty and the caller can
  // tell.
  if (!data.haze_mask.pBuffer) return r;
  r.dehaze.assign(src.size(), 0);
  r.mask.assign(static_cast<size_t>(w) * h, 0);
  r.out.assign(src.size(), 0);
  // Preparation and blend work from a copy, so those steps cannot alter the source that the next
  // render will be compared on.
  std::vector<unsigned short> in = src;
  tagPixelBuffer bin = Bgra(in, w, h), bdh = Bgra(r.dehaze, w, h), bm = View(r.mask, w, h, 1),
                 bo = Bgra(r.out, w, h);
  const int radius = static_cast<int>(std::min(w, h) * 0.2f + 1.0f);
  tagVxRECT rc;
  rc.right = w;
  rc.bottom = h;
  EXPECT_EQ(effect.PrepareTask(bdh, bm, data.haze_mask, data.sky_mask, bin, data.atm_light, data.atm_light_max,
                               radius, rc, data.scale_ratio),
            S_OK);
  EXPECT_EQ(effect.ProcessTask(bo, bin, bdh, bm, setting, data.atm_light), S_OK);
  return r;
}

// The stripe switch, on pools of 1, 2 and every core, changes nothing (the
// effect runs on the calling thread), and the vector rows give the bytes of
// the plain render, for both directions of the amount, on sizes that leave
// partial vector groups and odd row tails.
TEST(DehazeTest, StripesAndVectorRowsGiveTheBytesOfThePlainRender) {
  const struct {
    int w, h;
    float amount;
  } cases[] = {{160, 120, 50}, {203, 151, -70}, {131, 197, 100}, {97, 61, -30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " amount " << c.amount);
    pipelinekit::ScopedSwitches switches;
    const std::vector<unsigned short> src = Hazy(c.w, c.h);
    RetouchModuleInfo::s_bEnableSBMT = false;
    Render plain;
    {
      // The block ends level 0 before level 5 is set below, so the two guards restore in the right
      // order.
      ScopedSSE sse(0);
      plain = RenderWhole(src, c.w, c.h, c.amount);
    }
    // Renders that all failed would be empty and compare equal, so the reference must be shown to
    // hold data first.
    ASSERT_FALSE(plain.out.empty());
    // Stays in force to the end of the case, so the striped renders also take the vector rows and
    // are still held to the plain result.
    ScopedSSE sse(5);
    const Render vector = RenderWhole(src, c.w, c.h, c.amount);
    EXPECT_EQ(vector.dehaze, plain.dehaze);
    EXPECT_EQ(vector.mask, plain.mask);
    EXPECT_EQ(vector.out, plain.out);
    const Render& inline_ = plain;
    RetouchModuleInfo::s_bEnableSBMT = true;
    for (int threads : {1, 2, 0}) {
      SCOPED_TRACE(testing::Message() << "pool " << threads);
      pipelinekit::SetPoolThreads(threads);
      const Render striped = RenderWhole(src, c.w, c.h, c.amount);
      EXPECT_EQ(striped.dehaze, inline_.dehaze);
      EXPECT_EQ(striped.mask, inline_.mask);
      EXPECT_EQ(striped.out, inline_.out);
    }
  }
}

// The tile maps are the low map sampled at every tile pixel by GetMask's
// rule, whatever the tile's place and the scale (the right and bottom
// edges clamp).
TEST(DehazeTest, TileMapsSampleTheLowMapByGetMask) {
  const int lw = 23, lh = 17;
  std::vector<unsigned short> low = Random<unsigned short>(lw * lh, 0, 65535, 9);
  const tagPixelBuffer bl = View(low, lw, lh, 1);
  // The cases run from a one-to-one copy, through an offset tile inside the map, to tiles that
  // pass its edge. With ratio 0.0751 the last column is 319 x 0.0751 = 23.96, beyond index 22, and
  // ratio 2 goes much further out.
  const struct {
    int left, top, w, h;
    float ratio;
  } cases[] = {{0, 0, 23, 17, 1.0f}, {5, 3, 41, 29, 0.37f}, {0, 0, 90, 70, 0.25f}, {300, 200, 20, 15, 0.0751f},
               {10, 7, 30, 20, 2.0f}};
  CDehaze effect;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << ", " << c.top << " ratio " << c.ratio);
    tagVxRECT rc;
    rc.left = c.left;
    rc.top = c.top;
    rc.right = c.left + c.w;
    rc.bottom = c.top + c.h;
    // The picture starts at 5 so that a write to a colour sample is noticed: the sky map belongs
    // in the fourth sample of each pixel.
    std::vector<unsigned short> mask(static_cast<size_t>(c.w) * c.h), image(static_cast<size_t>(c.w) * c.h * 4, 5);
    tagPixelBuffer bm = View(mask, c.w, c.h, 1), bi = View(image, c.w, c.h, 4);
    ASSERT_EQ(effect.GetDehazeMask(bm, bl, rc, c.ratio), S_OK);
    ASSERT_EQ(effect.GetSkyMask(bi, bl, rc, c.ratio), S_OK);
    for (int j = 0; j < c.h; ++j)
      for (int i = 0; i < c.w; ++i) {
        // The position is one product of the absolute picture coordinate and the ratio. Stepping
        // by the ratio from the tile's corner would gather rounding errors and could miss the
        // exact match asked for here.
        const int v = GetMask(&bl, static_cast<float>(c.left + i) * c.ratio, static_cast<float>(c.top + j) * c.ratio);
        const size_t k = static_cast<size_t>(j) * c.w + i;
        ASSERT_EQ(mask[k], v) << i << ", " << j;
        ASSERT_EQ(image[4 * k + 3], v) << i << ", " << j;
        ASSERT_EQ(image[4 * k], 5);
      }
  }
}

// Where the base filter's radius is 1 or less the base is the curved sample
// itself: each sample becomes the base gain times its curve value, clamped;
// alpha stays.
TEST(DehazeTest, EnhancementWithoutBaseFilterRaisesTheCurve) {
  CDehaze effect;
  const int w = 6, h = 5;
  for (int sse : {0, 5}) {
    ScopedSSE level(sse);
    std::vector<unsigned short> v = Random<unsigned short>(w * h * 4, 0, 65535, 31);
    const auto before = v;
    tagPixelBuffer b = View(v, w, h, 4);
    ASSERT_EQ(effect.EnhanceDehazeResult(b, 3), S_OK);  // 0.5 x 3 is radius 1
    for (int i = 0; i < w * h * 4; ++i) {
      if (i % 4 == 3) {
        ASSERT_EQ(v[i], before[i]);
        continue;
      }
      // The table is indexed by the full 16-bit sample, and by the saved input because the buffer
      // now holds results.
      const float curved = static_cast<float>(effect.m_pnEnhanceTable[before[i]]);
      // The product is truncated to an integer before clamping, and the vector rows at level 5
      // must do the same to match exactly.
      const int want = std::clamp(static_cast<int>(effect.m_fBaseGain * curved), 0, 65535);
      ASSERT_EQ(v[i], want) << "sample " << i << " sse " << sse;
    }
  }
}

}  // namespace
