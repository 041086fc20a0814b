/*
 * Checks the blur strategies against results computed another way: brute-force references written
 * here, OpenCV's own Gaussian, the image library run over the whole plane, or the host blur for
 * the OpenCL one. A typical test builds a seeded random plane, wraps one blur call in a lambda
 * that returns a fresh output, and passes that lambda to InlineRun and EveryStripeRun, so that the
 * same pixels are demanded with and without the thread pool. The tests steer process-wide state:
 * the threading switch, the pool size, the SSE level, the gaussrows switch and OpenCV's
 * optimisation flag, so a changed setting must be put back before the next test. The Gaussian
 * strategies need SetParameter before they blur with a radius above 0, because their weights come
 * from the stored deviation.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "GaussRows.h"
#include "platform/ImagePrimitives.h"
#include "LogCapture.h"
#include "kit/TestSwitches.h"
#include "retouch/effect/finishing/BlurStrategy.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "ocl/OclBuffer.h"
#include "ocl/OclKernel.h"
#include "platform/HostInfo.h"

namespace {

using pipelinekit::ScopedSwitches;
using pipelinekit::SetPoolThreads;

// Runs during static initialisation, before any test body. With 0 threads OpenCV runs its parallel
// sections sequentially on the caller, so the reference blurs add no threads of their own beside
// the pool under test.
const bool kOpenCVOnCallingThread = [] {
  cv::setNumThreads(0);
  return true;
}();

// The SSE level the strategies read, put back when the test ends.
struct ScopedSSE {
  // The member initialiser runs before the constructor body, so the old level is read before the
  // new one is written. Nested objects restore correctly because they are destroyed in reverse
  // order.
  int saved = RetouchModuleInfo::s_nSSEVersion;
  explicit ScopedSSE(int level) { RetouchModuleInfo::s_nSSEVersion = level; }
  ~ScopedSSE() { RetouchModuleInfo::s_nSSEVersion = saved; }
};

// Both bounds are inclusive, and a given seed repeats the same values within one standard library.
// The distribution draws int and the result is cast, because the standard does not allow
// uniform_int_distribution over unsigned char; lo and hi must therefore fit T or the cast wraps.
template <class T>
std::vector<T> Random(size_t n, int lo, int hi, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> d(lo, hi);
  std::vector<T> v(n);
  for (T& x : v) x = static_cast<T>(d(gen));
  return v;
}

// The clipped-window mean by its definition, each window summed from a
// summed-area table.
template <class T>
std::vector<T> ReferenceMean(const std::vector<T>& in, int W, int H, int stride, int radius, int channels = 1,
                             int channel = 0) {
  // A window that does not fit the shorter side is narrowed to the largest that does: for 5 x 3 at
  // radius 4, 3 is less than 9, so r = (3 - 1) / 2 = 1. References and strategies must narrow
  // alike or the comparisons fail.
  const int m = std::min(W, H);
  const int r = m < 2 * radius + 1 ? (m - 1) / 2 : radius;
  // One extra row and column of zeros lets the lookups at y0 = 0 or x0 = 0 work without a special
  // case. The entries are 64-bit because a 259 x 259 window of 65535 sums to 4396153335, more than
  // 32 bits hold.
  std::vector<uint64_t> table(static_cast<size_t>(W + 1) * (H + 1), 0);
  const auto I = [&](int y, int x) -> uint64_t& { return table[static_cast<size_t>(y) * (W + 1) + x]; };
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      // I(y, x) is contained in both neighbouring sums, so it is taken off once. The stride counts
      // elements, not bytes, and for interleaved data it already includes the channels.
      I(y + 1, x + 1) = in[static_cast<size_t>(y) * stride + x * channels + channel] + I(y, x + 1) + I(y + 1, x) - I(y, x);
    }
  }
  // Padding columns and the channels not asked for stay 0. Tests that compare whole vectors with
  // an output that began as zeros therefore also check that the blur leaves the padding alone.
  std::vector<T> out(in.size(), 0);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      // y1 and x1 are exclusive ends, which is what the table lookup needs. At the corner of a
      // plane with r = 1 the window is rows 0 to 2 by columns 0 to 2, exclusive, so n is 4 and not
      // 9.
      const int y0 = std::max(0, y - r), y1 = std::min(H - 1, y + r) + 1;
      const int x0 = std::max(0, x - r), x1 = std::min(W - 1, x + r) + 1;
      const uint64_t s = I(y1, x1) - I(y0, x1) - I(y1, x0) + I(y0, x0);
      const uint64_t n = static_cast<uint64_t>(y1 - y0) * (x1 - x0);
      // The division truncates, and the divisor is the number of samples really inside the plane,
      // so borders are not darkened.
      out[static_cast<size_t>(y) * stride + x * channels + channel] = static_cast<T>(s / n);
    }
  }
  return out;
}

// Loops over a's length, so b must be at least as long. The values are widened to int first so
// that the difference can be negative before abs.
int MaxDiff(const std::vector<unsigned short>& a, const std::vector<unsigned short>& b) {
  int d = 0;
  for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(int(a[i]) - int(b[i])));
  return d;
}

// Runs fn under the single-thread switch, then in stripes on pools of 1, 2
// and all cores, handing each output to check.
template <class FRun, class FCheck>
void EveryStripeRun(FRun fnRun, FCheck fnCheck) {
  // Only pooled runs happen here; the run without the pool is InlineRun's, and callers ask for it
  // separately. The lambda is run anew for each pool size, so it must build its own output and not
  // depend on an earlier run.
  ScopedSwitches switches;
  RetouchModuleInfo::s_bEnableSBMT = true;
  for (int threads : {1, 2, 0}) {
    SCOPED_TRACE(testing::Message() << "pool " << threads);
    SetPoolThreads(threads);
    fnCheck(fnRun());
  }
}

// Returns by value, and the result is complete before the switches object goes out of scope. It
// serves lambdas that return an output plane as well as those that return just an HRESULT.
template <class FRun>
auto InlineRun(FRun fnRun) {
  ScopedSwitches switches;
  RetouchModuleInfo::s_bEnableSBMT = false;
  return fnRun();
}

// The stride counts samples of a one-channel plane. The colour tests leave it 0 and pass w * 4 to
// the blur instead.
struct PlaneCase {
  int w, h, stride, radius;
};
// Narrow planes (fewer columns than workers), clamped radii (5 x 3 at 4 is
// radius 1, 2 x 2 at 3 is radius 0), and wide stripes.
const PlaneCase kPlanes[] = {{5, 3, 5, 4},   {2, 2, 2, 3},   {3, 40, 4, 2},  {37, 23, 40, 1},
                             {37, 23, 37, 5}, {61, 19, 64, 9}, {130, 12, 130, 3}, {1, 1, 1, 2},
                             {260, 259, 260, 129}};  // window sums past 2^32

// ---------------------------------------------------------------------------
// Running-sum mean of one channel

TEST(FastBlur, PlanesAreTheClippedWindowMeanOnEveryRun) {
  for (const PlaneCase& c : kPlanes) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " r " << c.radius);
    // For radius 129 the largest window holds 259 x 259 = 67081 samples. With values from 60000 up
    // it sums to at least 4024860000, which a signed 32-bit total cannot hold.
    const int lo = c.radius > 100 ? 60000 : 0;  // a bright plane for the large window
    const auto lum = Random<unsigned short>(static_cast<size_t>(c.stride) * c.h, lo, 65535, c.w * 31 + c.h);
    const auto mask = Random<unsigned char>(static_cast<size_t>(c.stride) * c.h, 0, 255, c.w + c.h);
    const auto lumRef = ReferenceMean(lum, c.w, c.h, c.stride, c.radius);
    const auto maskRef = ReferenceMean(mask, c.w, c.h, c.stride, c.radius);
    CFastBlurStrategy blur;
    // The output starts from zeros on every call, so nothing left by an earlier run can hide a
    // pixel that was not written. EXPECT is used because gtest's ASSERT macros return without a
    // value, which a lambda returning a vector cannot do.
    const auto runLum = [&] {
      std::vector<unsigned short> out(lum.size(), 0);
      EXPECT_EQ(blur.BlurLuminance(lum.data(), out.data(), c.w, c.h, c.stride, c.radius, 0), S_OK);
      return out;
    };
    const auto runMask = [&] {
      std::vector<unsigned char> out(mask.size(), 0);
      EXPECT_EQ(blur.BlurAlpha(mask.data(), out.data(), c.w, c.h, c.stride, c.radius, 0), S_OK);
      return out;
    };
    EXPECT_EQ(InlineRun(runLum), lumRef);
    EXPECT_EQ(InlineRun(runMask), maskRef);
    EveryStripeRun(runLum, [&](const std::vector<unsigned short>& out) { EXPECT_EQ(out, lumRef); });
    EveryStripeRun(runMask, [&](const std::vector<unsigned char>& out) { EXPECT_EQ(out, maskRef); });
  }
}

// Small planes whose results can be worked out by hand, with threading off so that a failure
// points at the window arithmetic and not at the stripes.
TEST(FastBlur, EdgeCasesOfTheWindow) {
  ScopedSwitches switches;
  RetouchModuleInfo::s_bEnableSBMT = false;
  CFastBlurStrategy blur;
  // Truncation: 7 / 4 is 1.
  const std::vector<unsigned short> small = {1, 2, 0, 2, 2, 0, 0, 0, 0};
  std::vector<unsigned short> out(9, 0);
  ASSERT_EQ(blur.BlurLuminance(small.data(), out.data(), 3, 3, 3, 1, 0), S_OK);
  // The window of the corner is cut to the four samples 1, 2, 2 and 2. Rounding to nearest would
  // give 2, and dividing by the full window of 9 would give 0.
  EXPECT_EQ(out[0], 1);
  // A 2 x 2 plane at radius 3 is its own blur.
  const std::vector<unsigned char> tiny = {10, 200, 3, 255};
  std::vector<unsigned char> tinyOut(4, 0);
  // The shorter side is 2, less than the 7 that radius 3 needs, so the radius becomes (2 - 1) / 2
  // = 0 and each window is the pixel itself.
  ASSERT_EQ(blur.BlurAlpha(tiny.data(), tinyOut.data(), 2, 2, 2, 3, 0), S_OK);
  EXPECT_EQ(tinyOut, tiny);
  // Constant planes stay constant, borders included; a 0/255 mask never
  // leaves the 8-bit range.
  const std::vector<unsigned short> flat(40 * 30, 51234);
  std::vector<unsigned short> flatOut(flat.size(), 0);
  ASSERT_EQ(blur.BlurLuminance(flat.data(), flatOut.data(), 40, 30, 40, 7, 0), S_OK);
  EXPECT_EQ(flatOut, flat);
  std::vector<unsigned char> binary = Random<unsigned char>(40 * 30, 0, 1, 3);
  // Draws of 0 or 1 are stretched to the two ends of the 8-bit range. Windows full of 255 must
  // come out as 255, since one step more would wrap to 0 in a byte.
  for (auto& b : binary) b = b ? 255 : 0;
  std::vector<unsigned char> binaryOut(binary.size(), 0);
  ASSERT_EQ(blur.BlurAlpha(binary.data(), binaryOut.data(), 40, 30, 40, 4, 0), S_OK);
  EXPECT_EQ(binaryOut, ReferenceMean(binary, 40, 30, 40, 4));
}

// Width 6 in a stride of 10, over 4 rows. Comparing all 40 elements shows that radius 0 takes the
// padding along, unlike the blurs with a real radius, which must leave it as it was.
TEST(FastBlur, RadiusZeroCopiesWholeStrides) {
  // Four columns of content beyond the width of 6 are copied too.
  const auto lum = Random<unsigned short>(10 * 4, 0, 65535, 9);
  const auto mask = Random<unsigned char>(10 * 4, 0, 255, 10);
  CFastBlurStrategy blur;
  std::vector<unsigned short> lumOut(lum.size(), 0), sseOut(lum.size(), 0);
  std::vector<unsigned char> maskOut(mask.size(), 0);
  EXPECT_EQ(blur.BlurLuminance(lum.data(), lumOut.data(), 6, 4, 10, 0, 0), S_OK);
  EXPECT_EQ(blur.BlurLuminance_SSE4(lum.data(), sseOut.data(), 6, 4, 10, 0, 0), S_OK);
  EXPECT_EQ(blur.BlurAlpha(mask.data(), maskOut.data(), 6, 4, 10, 0, 0), S_OK);
  EXPECT_EQ(lumOut, lum);
  EXPECT_EQ(sseOut, lum);
  EXPECT_EQ(maskOut, mask);
}

// The log is captured before the first call so that the messages can be looked up afterwards. They
// name the argument that was refused, which the shared E_POINTER code does not tell.
TEST(FastBlur, FailuresAndParameters) {
  LogCapture log;
  CFastBlurStrategy blur;
  unsigned short px[4] = {};
  unsigned char b[4] = {};
  EXPECT_EQ(blur.BlurLuminance(nullptr, px, 2, 2, 2, 1, 0), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pInput is nullptr!"));
  EXPECT_EQ(blur.BlurAlpha(b, nullptr, 2, 2, 2, 1, 0), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pOutput is nullptr!"));
  // The colour blur is asked twice, once with the trailing arguments left to their defaults and
  // once with BLUR_PROC_WHOLE, because the two take different forms and each has to refuse a null
  // plane.
  EXPECT_EQ(blur.BlurARGB(nullptr, px, 1, 1, 4, 4, 1, 0), E_POINTER);
  EXPECT_EQ(blur.BlurARGB(px, nullptr, 1, 1, 4, 4, 1, 0, nullptr, BLUR_PROC_WHOLE), E_POINTER);
  tBlurParam param{kBlurParamGaussian, {3.0f}, {-1.0f}, 0};
  // This strategy takes no parameters, so a filled record and a null one get the same answer, and
  // null is not reported as E_POINTER.
  EXPECT_EQ(blur.SetParameter(&param), E_NOTIMPL);
  EXPECT_EQ(blur.SetParameter(nullptr), E_NOTIMPL);
}

// The vector form is allowed to differ from the truncated mean by one level per pixel, so the
// check is MaxDiff against the reference and not equality. The same bound holds for every pool
// size.
TEST(FastBlur, SSE4FormIsWithinOneLevelOfThePlainForm) {
  ScopedSSE sse(5);
  CFastBlurStrategy blur;
  struct Case {
    // lo raises the darkest value of the plane. With 60000 and radius 100 a full window of 201 x
    // 201 = 40401 samples sums to at least 2424060000, above 2147483647.
    int w, h, radius, lo;
  };
  // Radius 100 on a bright plane: full-window sums past 2^31.
  for (const Case& c : {Case{37, 23, 3, 0}, Case{64, 40, 9, 0}, Case{230, 205, 100, 60000}, Case{9, 30, 2, 0}}) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " r " << c.radius);
    const auto lum = Random<unsigned short>(static_cast<size_t>(c.w) * c.h, c.lo, 65535, c.w);
    const auto ref = ReferenceMean(lum, c.w, c.h, c.w, c.radius);
    const auto run = [&] {
      std::vector<unsigned short> out(lum.size(), 0);
      EXPECT_EQ(blur.BlurLuminance_SSE4(lum.data(), out.data(), c.w, c.h, c.w, c.radius, 0), S_OK);
      return out;
    };
    EXPECT_LE(MaxDiff(InlineRun(run), ref), 1);
    EveryStripeRun(run, [&](const std::vector<unsigned short>& out) { EXPECT_LE(MaxDiff(out, ref), 1); });
  }
}

// ---------------------------------------------------------------------------
// Colour

std::vector<unsigned short> RandomBGRA(int w, int h, unsigned seed, int transparentOneIn) {
  std::vector<unsigned short> v = Random<unsigned short>(static_cast<size_t>(w) * h * 4, 0, 65535, seed);
  // A second generator with its own seed picks the pixels to clear, at index 3 of each group of
  // four. About one in transparentOneIn is cleared; the value must not be 0, as it is a divisor.
  // The cleared pixels keep their random colour, so a blur that wrongly counts them gives a
  // visible difference.
  std::mt19937 gen(seed + 1);
  for (size_t i = 3; i < v.size(); i += 4) {
    if (gen() % transparentOneIn == 0) v[i] = 0;
  }
  return v;
}

// The alpha-aware mean by its definition.
std::vector<unsigned short> ReferenceAlphaAware(const std::vector<unsigned short>& in, std::vector<unsigned short> out,
                                                int W, int H, int radius) {
  // The same narrowing as in ReferenceMean. The parameter out arrives as a copy of the target,
  // whose colour survives wherever a window holds no visible pixel.
  const int m = std::min(W, H);
  const int r = m < 2 * radius + 1 ? (m - 1) / 2 : radius;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      uint64_t s[4] = {}, n = 0, valid = 0;
      for (int v = std::max(0, y - r); v <= std::min(H - 1, y + r); ++v) {
        // n is stepped in the loop header, so it also counts the pixels skipped by continue. That
        // makes n the size of the window and valid the number of pixels with alpha above 0.
        for (int u = std::max(0, x - r); u <= std::min(W - 1, x + r); ++u, ++n) {
          const unsigned short* p = &in[(static_cast<size_t>(v) * W + u) * 4];
          if (p[3] == 0) continue;
          ++valid;
          for (int k = 0; k < 4; ++k) s[k] += p[k];
        }
      }
      unsigned short* o = &out[(static_cast<size_t>(y) * W + x) * 4];
      // Alpha is averaged over the whole window but colour only over the visible pixels. In a
      // window of 9 with a single opaque pixel of colour 1000, alpha becomes 65535 / 9 = 7281
      // while the colour stays 1000.
      o[3] = static_cast<unsigned short>(s[3] / n);
      // Without a visible pixel there is nothing to divide by, so the colour is left as it was and
      // only alpha is set, to 0.
      if (valid) {
        for (int k = 0; k < 3; ++k) o[k] = static_cast<unsigned short>(s[k] / valid);
      }
    }
  }
  return out;
}

TEST(FastBlurARGB, AlphaAwareMeanOnEveryRun) {
  CFastBlurStrategy blur;
  for (const PlaneCase& c : {PlaneCase{23, 17, 0, 2}, PlaneCase{3, 30, 0, 1}, PlaneCase{40, 9, 0, 6},
                             PlaneCase{25, 20, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " r " << c.radius);
    const auto in = RandomBGRA(c.w, c.h, c.w * 7 + c.h, 3);
    const std::vector<unsigned short> target(in.size(), 4321);
    // Radius 0 is expected to be a plain copy. The reference would not do here: at a transparent
    // pixel it keeps the target's colour 4321, whereas the copy takes the source's colour.
    const auto ref = c.radius == 0 ? in : ReferenceAlphaAware(in, target, c.w, c.h, c.radius);
    const auto run = [&] {
      std::vector<unsigned short> out = target;
      EXPECT_EQ(blur.BlurARGB(in.data(), out.data(), c.w, c.h, c.w * 4, c.w * 4, c.radius, 0), S_OK);
      return out;
    };
    EXPECT_EQ(InlineRun(run), ref);
    EveryStripeRun(run, [&](const std::vector<unsigned short>& out) { EXPECT_EQ(out, ref); });
  }
}

// With a single visible pixel every expected value can be worked out by hand, which tests the
// strategy without leaning on ReferenceAlphaAware.
TEST(FastBlurARGB, OneOpaqueCornerPixel) {
  const int W = 6, H = 5;
  std::vector<unsigned short> in(W * H * 4, 0);
  in[0] = 1000, in[1] = 2000, in[2] = 3000, in[3] = 65535;
  const std::vector<unsigned short> target(in.size(), 777);
  CFastBlurStrategy blur;
  const auto run = [&] {
    std::vector<unsigned short> out = target;
    EXPECT_EQ(blur.BlurARGB(in.data(), out.data(), W, H, W * 4, W * 4, 1, 0), S_OK);
    return out;
  };
  const auto check = [&](const std::vector<unsigned short>& out) {
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        const unsigned short* p = &out[(y * W + x) * 4];
        // Only the size of the clipped window changes the alpha: 65535 / 4 = 16383 at the corner
        // itself, 65535 / 6 = 10922 for its two edge neighbours and 65535 / 9 = 7281 at (1, 1).
        // Farther out the window does not contain the pixel.
        const int alpha = (x == 0 && y == 0) ? 16383 : (x + y == 1 ? 10922 : (x == 1 && y == 1 ? 7281 : 0));
        EXPECT_EQ(p[3], alpha) << x << ", " << y;
        // A window reached by the pixel has it as its only visible member, so the colour comes
        // through undiluted. Elsewhere the target's 777 must remain.
        const bool reached = x <= 1 && y <= 1;
        EXPECT_EQ(p[0], reached ? 1000 : 777);
        EXPECT_EQ(p[1], reached ? 2000 : 777);
        EXPECT_EQ(p[2], reached ? 3000 : 777);
      }
    }
  };
  check(InlineRun(run));
  EveryStripeRun(run, check);
  // Transparent everywhere: alpha 0, colour untouched.
  const std::vector<unsigned short> clear(in.size(), 0);
  std::vector<unsigned short> out = target;
  ASSERT_EQ(blur.BlurARGB(clear.data(), out.data(), W, H, W * 4, W * 4, 2, 0), S_OK);
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i % 4 == 3 ? 0 : 777);
}

// The cached operation's mean of channels 0 to 2 by its definition, alpha
// of the target kept.
std::vector<unsigned short> ReferenceColourMean(const std::vector<unsigned short>& in,
                                                std::vector<unsigned short> out, int W, int H, int radius) {
  // Unlike ReferenceAlphaAware this ignores alpha, so transparent pixels count like the others.
  // Each pass fills just the elements of its own channel, and index 3 of every pixel is never
  // written.
  for (int k = 0; k < 3; ++k) {
    const auto channel = ReferenceMean(in, W, H, W * 4, radius, 4, k);
    for (size_t i = k; i < out.size(); i += 4) out[i] = channel[i];
  }
  return out;
}

// Passing BLUR_PROC_WHOLE selects the form with the cache, here with a null one because a single
// call covers the whole image. The outcome depends on the SSE level: exact at level 1, within one
// at level 5.
TEST(FastBlurARGB, CachedFormIsTheMeanWithoutSSE2AndRoundsWithIt) {
  CFastBlurStrategy blur;
  for (const PlaneCase& c : {PlaneCase{23, 17, 0, 2}, PlaneCase{3, 30, 0, 1}, PlaneCase{41, 11, 0, 5}}) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " r " << c.radius);
    const auto in = RandomBGRA(c.w, c.h, c.w + 5, 1000);
    const std::vector<unsigned short> target(in.size(), 999);
    const auto ref = ReferenceColourMean(in, target, c.w, c.h, c.radius);
    const auto run = [&] {
      std::vector<unsigned short> out = target;
      EXPECT_EQ(blur.BlurARGB(in.data(), out.data(), c.w, c.h, c.w * 4, c.w * 4, c.radius, 0, nullptr,
                              BLUR_PROC_WHOLE),
                S_OK);
      return out;
    };
    {
      // The inner block ends level 1 before the next object is built, so that object saves the
      // original level and the test leaves it as it was.
      ScopedSSE sse(1);
      EXPECT_EQ(InlineRun(run), ref);
      EveryStripeRun(run, [&](const std::vector<unsigned short>& out) { EXPECT_EQ(out, ref); });
    }
    ScopedSSE sse(5);
    const auto check = [&](const std::vector<unsigned short>& out) {
      EXPECT_LE(MaxDiff(out, ref), 1);
      // The target was filled with 999, so any write to alpha shows, even one that stored the
      // right mean.
      for (size_t i = 3; i < out.size(); i += 4) ASSERT_EQ(out[i], 999);
    };
    check(InlineRun(run));
    EveryStripeRun(run, check);
  }
}

// The SSE2 middle run rounds where the exact quotient truncates: which
// columns it covers must not follow the stripes, or the bytes would follow
// the pool's size. Every pool from 1 to 8 gives the single-thread bytes.
TEST(FastBlurARGB, SSE2FormGivesTheSameBytesOnEveryPool) {
  // The runs are compared with each other and not with the reference, because at this level a
  // pixel may be rounded or truncated. What must hold is that the choice is the same for every
  // pool size.
  ScopedSSE sse(5);
  CFastBlurStrategy blur;
  for (const PlaneCase& c : {PlaneCase{61, 19, 0, 2}, PlaneCase{97, 13, 0, 2}, PlaneCase{131, 9, 0, 3},
                            PlaneCase{203, 7, 0, 5}, PlaneCase{1066, 40, 0, 16}}) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " r " << c.radius);
    const auto in = RandomBGRA(c.w, c.h, c.w * 3 + c.h, 1000);
    const auto run = [&] {
      std::vector<unsigned short> out(in.size(), 999);
      EXPECT_EQ(blur.BlurARGB(in.data(), out.data(), c.w, c.h, c.w * 4, c.w * 4, c.radius, 0, nullptr,
                              BLUR_PROC_WHOLE),
                S_OK);
      return out;
    };
    // Has to be taken before the switch below is turned on, as it is the yardstick for the pooled
    // runs.
    const auto single = InlineRun(run);
    ScopedSwitches switches;
    RetouchModuleInfo::s_bEnableSBMT = true;
    for (int threads = 1; threads <= 8; ++threads) {
      SetPoolThreads(threads);
      // Comparing inside EXPECT_TRUE makes a failure report the pool size without printing two
      // whole images.
      EXPECT_TRUE(run() == single) << "pool " << threads;
    }
  }
}

TEST(FastBlurARGB, CachedFormOfAWindowPast32BitsStaysTheMean) {
  // Radius 129 on bright colour: window sums past 2^32, beyond the SSE2
  // run's 32-bit lanes.
  const int W = 260, H = 259, r = 129;
  auto in = Random<unsigned short>(static_cast<size_t>(W) * H * 4, 60000, 65535, 21);
  const std::vector<unsigned short> target(in.size(), 3);
  const auto ref = ReferenceColourMean(in, target, W, H, r);
  CFastBlurStrategy blur;
  // Both levels are held to the exact truncated mean here, with no allowance of one level as on
  // the smaller planes. A rounding path taken at level 5 would show up as a mismatch.
  for (int level : {5, 1}) {
    ScopedSSE sse(level);
    std::vector<unsigned short> out = target;
    ASSERT_EQ(InlineRun([&] {
                return blur.BlurARGB(in.data(), out.data(), W, H, W * 4, W * 4, r, 0, nullptr, BLUR_PROC_WHOLE);
              }),
              S_OK);
    EXPECT_EQ(out, ref) << "SSE " << level;
  }
}

TEST(FastBlurARGB, SSE2MiddleRunRoundsToNearest) {
  // 6 x 5, radius 1: columns 2 and 3 are the middle run of every row; the
  // window of (2, 2) and (3, 2) holds the one non-zero pixel.
  const int W = 6, H = 5;
  CFastBlurStrategy blur;
  // A full window of 3 x 3 divides by 9. 32 / 9 is 3.56, which truncates to 3 but rounds to 4,
  // while 31 / 9 is 3.44 and gives 3 either way, so the pair tells rounding to nearest from
  // rounding up.
  for (int sum : {32, 31}) {
    std::vector<unsigned short> in(W * H * 4, 0);
    // The windows of columns 2 and 3 span columns 1 to 3 and 2 to 4. Both contain column 2, so one
    // pixel tests both results.
    in[(2 * W + 2) * 4 + 0] = static_cast<unsigned short>(sum);
    for (int level : {5, 1}) {
      ScopedSSE sse(level);
      std::vector<unsigned short> out(in.size(), 0);
      ASSERT_EQ(InlineRun([&] {
                  return blur.BlurARGB(in.data(), out.data(), W, H, W * 4, W * 4, 1, 0, nullptr, BLUR_PROC_WHOLE);
                }),
                S_OK);
      const int expected = (sum == 32 && level == 5) ? 4 : 3;
      EXPECT_EQ(out[(2 * W + 2) * 4], expected) << "sum " << sum << " SSE " << level;
      EXPECT_EQ(out[(2 * W + 3) * 4], expected) << "sum " << sum << " SSE " << level;
    }
  }
}

// The image is cut into three bands of 20 rows, which must add up to H. The rows near a cut need
// neighbours from the adjoining band, and each call sees only its own band, so what connects them
// has to travel through the cache.
TEST(FastBlurARGB, BandsThroughOneCacheEqualOneWholeCall) {
  const int W = 37, H = 60, r = 3, band = 20;
  CFastBlurStrategy blur;
  for (int level : {1, 5}) {
    ScopedSSE sse(level);
    ScopedSwitches switches;
    RetouchModuleInfo::s_bEnableSBMT = true;
    for (int threads : {1, 2, 0}) {
      SCOPED_TRACE(testing::Message() << "SSE " << level << " pool " << threads);
      SetPoolThreads(threads);
      // Declared outside the loop over the seeds, so the second image meets a cache that still
      // holds the first one's state. BLUR_PROC_FIRST has to discard it.
      BlurBandCache cache;
      for (unsigned seed : {1u, 2u}) {
        const auto in = RandomBGRA(W, H, seed, 1000);
        std::vector<unsigned short> whole(in.size(), 5), bands(in.size(), 5);
        ASSERT_EQ(blur.BlurARGB(in.data(), whole.data(), W, H, W * 4, W * 4, r, 0, nullptr, BLUR_PROC_WHOLE), S_OK);
        // The bands must be given from top to bottom with these states in this order, all through
        // the same cache.
        const BLUR_PROC_STATE states[] = {BLUR_PROC_FIRST, BLUR_PROC_MIDDLE, BLUR_PROC_LAST};
        for (int b = 0; b < 3; ++b) {
          // The offset counts elements: 20 rows of 37 pixels by 4 channels make 2960 per band.
          // Source and target move together.
          const size_t at = static_cast<size_t>(b) * band * W * 4;
          ASSERT_EQ(blur.BlurARGB(in.data() + at, bands.data() + at, W, band, W * 4, W * 4, r, 0, &cache, states[b]),
                    S_OK);
        }
        // The second image through the used cache equals a fresh start.
        EXPECT_EQ(bands, whole) << "image " << seed;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Integer Gaussian

// The blur from the strategy's own mask by its definition: horizontal taps
// cut at the borders and renormalised, shifted by 15 inside (held to 16
// bits); vertical taps cut and renormalised everywhere.
std::vector<int64_t> ReferenceGaussSums(const CGaussianBlurStrategy& g, const std::vector<unsigned short>& in, int W,
                                        int H, int r, bool tenfold) {
  // The mask depends on the deviation stored in g, so SetParameter must have been called before.
  // The radius is used as given, without narrowing, so both sides of the plane must be at least 2
  // * r + 1.
  std::vector<int> mask(2 * r + 1);
  EXPECT_EQ(g.m_fn1DGaussianMask(mask.data(), r), S_OK);
  std::vector<int64_t> horizontal(in.size());
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      int64_t s = 0, w = 0;
      for (int k = -r; k <= r; ++k) {
        if (x + k < 0 || x + k >= W) continue;
        s += int64_t(mask[k + r]) * in[y * W + x + k];
        w += mask[k + r];
      }
      // Columns with the full row of taps are scaled by the shift, that is by 32768, even where
      // the mask sums to something else. At the borders the division by w uses the weights that
      // were really applied, so the two zones can differ slightly on a flat plane.
      const bool inside = x >= r && x <= W - r - 1;
      // The cap matters when the mask sums to more than 32768. With taps 3, 32763 and 3 the sum is
      // 32769, and a white row gives 65535 * 32769 >> 15 = 65536, which would be 0 in 16 bits.
      horizontal[y * W + x] = inside ? std::min<int64_t>(s >> 15, 65535) : s / w;
    }
  }
  std::vector<int64_t> out(in.size());
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      int64_t s = 0, w = 0;
      for (int k = -r; k <= r; ++k) {
        if (y + k < 0 || y + k >= H) continue;
        s += int64_t(mask[k + r]) * horizontal[(y + k) * W + x];
        w += mask[k + r];
      }
      // Multiplying before the truncation keeps one decimal digit of the quotient: 100.57 becomes
      // 100 in the plain form and 1005 in the tenfold one. Only the vertical pass is finer; the
      // horizontal values are whole numbers in both.
      out[y * W + x] = tenfold ? int64_t(double(s) * 10.0 / double(w)) : s / w;
    }
  }
  return out;
}

// A deviation of -1 leaves it to the strategy to derive one from the radius, while a positive one
// is taken as it is.
tBlurParam GaussParam(float fRadius, float fSigma = -1.0f) { return tBlurParam{kBlurParamGaussian, {fRadius}, {fSigma}, 0}; }

TEST(GaussianBlur, SetParameterAndTheMask) {
  CGaussianBlurStrategy g;
  tBlurParam p = GaussParam(3.0f);
  ASSERT_EQ(g.SetParameter(&p), S_OK);
  // The deviation derived from radius 3, as no positive one was given.
  EXPECT_NEAR(g.StdDev(), 0.6890, 1e-4);
  p = GaussParam(1.0f);
  ASSERT_EQ(g.SetParameter(&p), S_OK);
  int mask[3] = {};
  ASSERT_EQ(g.m_fn1DGaussianMask(mask, 1), S_OK);
  // The three integer taps add up to 32769 and not to 32768, so the shift by 15 slightly
  // brightens; the test with white planes depends on this.
  EXPECT_EQ(mask[0], 3);
  EXPECT_EQ(mask[1], 32763);
  EXPECT_EQ(mask[2], 3);
  p = GaussParam(2.0f, 1.5f);
  ASSERT_EQ(g.SetParameter(&p), S_OK);
  EXPECT_DOUBLE_EQ(g.StdDev(), 1.5);
  // The other kind and a missing record change nothing.
  tBlurParam bilateral{kBlurParamBilateral, {}, {}, 255};
  // Both refusals must happen before anything is stored, so the 1.5 set above has to be still
  // there afterwards.
  EXPECT_EQ(g.SetParameter(&bilateral), E_FAIL);
  EXPECT_EQ(g.SetParameter(nullptr), E_POINTER);
  EXPECT_DOUBLE_EQ(g.StdDev(), 1.5);
  // The 2-D mask sums to 1 and is symmetric.
  std::vector<double> m2(25);
  ASSERT_EQ(g.m_fn2DGaussianMask(m2.data(), 2), S_OK);
  double total = 0;
  for (double v : m2) total += v;
  EXPECT_NEAR(total, 1.0, 1e-12);
  // Elements 0 and 24 are opposite corners of the 5 x 5 mask. Elements 1 and 5 are (row 0, column
  // 1) and (row 1, column 0), so they check the symmetry between the two axes.
  EXPECT_DOUBLE_EQ(m2[0], m2[24]);
  EXPECT_DOUBLE_EQ(m2[1], m2[5]);
  EXPECT_EQ(g.m_fn2DGaussianMask(nullptr, 2), E_POINTER);
}

TEST(GaussianBlur, MatchesItsOwnMaskAndShift) {
  const int W = 23, H = 17;
  const auto in = Random<unsigned short>(W * H, 0, 65535, 77);
  // Radius 8 needs 17 samples and H is exactly 17, so no radius here is narrowed and the reference
  // may use r unchanged.
  for (int r : {1, 2, 5, 8}) {
    SCOPED_TRACE(testing::Message() << "radius " << r);
    CGaussianBlurStrategy g;
    tBlurParam p = GaussParam(float(r));
    ASSERT_EQ(g.SetParameter(&p), S_OK);
    std::vector<unsigned short> out(in.size());
    std::vector<int> tenfold(in.size());
    ASSERT_EQ(g.BlurLuminance(in.data(), out.data(), W, H, W, r, 0), S_OK);
    ASSERT_EQ(g.BlurLuminanceTenfold(in.data(), tenfold.data(), W, H, W, r, 0), S_OK);
    const auto ref = ReferenceGaussSums(g, in, W, H, r, false);
    const auto ref10 = ReferenceGaussSums(g, in, W, H, r, true);
    for (size_t i = 0; i < in.size(); ++i) {
      ASSERT_EQ(out[i], ref[i]) << i;
      ASSERT_EQ(tenfold[i], ref10[i]) << i;
    }
  }
}

TEST(GaussianBlur, ConstantPlanesAndWhite) {
  // Radius 5: mask sum 32765, so the shifted interior loses 6 levels.
  const int W = 30, H = 20;
  CGaussianBlurStrategy g;
  tBlurParam p = GaussParam(5.0f);
  ASSERT_EQ(g.SetParameter(&p), S_OK);
  const std::vector<unsigned short> flat(W * H, 60000);
  std::vector<unsigned short> out(flat.size());
  ASSERT_EQ(g.BlurLuminance(flat.data(), out.data(), W, H, W, 5, 0), S_OK);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      // Inside, 60000 * 32765 >> 15 is 59994, since the missing 3 / 32768 costs about 5.5 levels
      // and the shift truncates. The five columns at either side are renormalised and stay at
      // 60000. The row does not matter, because the vertical pass divides by its own weights
      // everywhere.
      EXPECT_EQ(out[y * W + x], (x < 5 || x >= W - 5) ? 60000 : 59994) << x << ", " << y;
    }
  }
  // Radius 1 sums to 32769: white stays white instead of wrapping to 0.
  p = GaussParam(1.0f);
  ASSERT_EQ(g.SetParameter(&p), S_OK);
  const std::vector<unsigned short> white(W * H, 65535);
  std::vector<int> tenfold(white.size());
  ASSERT_EQ(g.BlurLuminance(white.data(), out.data(), W, H, W, 1, 0), S_OK);
  ASSERT_EQ(g.BlurLuminanceTenfold(white.data(), tenfold.data(), W, H, W, 1, 0), S_OK);
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(out[i], 65535) << i;
    // The horizontal pass has already capped the values at 65535, and the vertical one divides by
    // the same weights it applied, so the tenfold result is exactly ten times white.
    ASSERT_EQ(tenfold[i], 655350) << i;
  }
}

TEST(GaussianBlur, CopiesFailuresAndUnsupportedOperations) {
  LogCapture log;
  CGaussianBlurStrategy g;
  const auto in = Random<unsigned short>(8 * 2, 0, 65535, 5);
  std::vector<unsigned short> out(in.size(), 0);
  std::vector<int> tenfold(in.size(), 0);
  // A side of 2 leaves radius 0: copied, or times 10.
  ASSERT_EQ(g.BlurLuminance(in.data(), out.data(), 8, 2, 8, 3, 0), S_OK);
  // The copy succeeds although no parameter was ever set: with (2 - 1) / 2 = 0 there are no
  // weights to compute. The failure further down differs only in having a radius.
  ASSERT_EQ(g.BlurLuminanceTenfold(in.data(), tenfold.data(), 8, 2, 8, 3, 0), S_OK);
  for (size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(out[i], in[i]);
    EXPECT_EQ(tenfold[i], in[i] * 10);
  }
  // Without a deviation every weight is 0.
  const std::vector<unsigned short> plane(10 * 10, 100);
  std::vector<unsigned short> blurred(plane.size(), 0);
  EXPECT_EQ(g.BlurLuminance(plane.data(), blurred.data(), 10, 10, 10, 2, 0), E_FAIL);
  EXPECT_TRUE(log.Contains("CGaussianBlurStrategy : BlurARGB Gaussian sum error location 1"));
  EXPECT_TRUE(log.Contains("CGaussianBlurStrategy : m_fn1DGaussianValue dStdDev error Warning"));
  EXPECT_EQ(g.BlurLuminance(nullptr, blurred.data(), 10, 10, 10, 2, 0), E_POINTER);
  EXPECT_EQ(g.BlurLuminance_SSE4(plane.data(), blurred.data(), 10, 10, 10, 2, 0), E_NOTIMPL);
  EXPECT_EQ(g.BlurARGB(plane.data(), blurred.data(), 2, 2, 8, 8, 1, 0), E_NOTIMPL);
  // The operation is refused before its arguments are looked at, so null planes give E_NOTIMPL and
  // not E_POINTER.
  EXPECT_EQ(g.BlurAlpha(nullptr, nullptr, 2, 2, 2, 1, 0), E_NOTIMPL);
}

// ---------------------------------------------------------------------------
// Float Gaussian

TEST(GaussianBlurIpp, InteriorWithinOneOfOpenCV) {
  // Only pixels at least r away from the border are compared, where the kernel stays inside the
  // plane and the border handling of the two libraries cannot matter.
  const int W = 41, H = 33;
  const auto in = Random<unsigned short>(W * H, 0, 65535, 11);
  for (int r : {1, 3, 6}) {
    SCOPED_TRACE(testing::Message() << "radius " << r);
    CGaussianBlurIppStrategy g;
    tBlurParam p = GaussParam(float(r));
    ASSERT_EQ(g.SetParameter(&p), S_OK);
    std::vector<unsigned short> out(in.size());
    ASSERT_EQ(g.BlurLuminance(in.data(), out.data(), W, H, W, r, 0), S_OK);
    // The Mat wraps the vector's memory without copying it, so in must outlive src. The const_cast
    // is needed because the constructor takes a non-const pointer; src is only read.
    cv::Mat src(H, W, CV_16U, const_cast<unsigned short*>(in.data())), srcF, ref;
    src.convertTo(srcF, CV_64F);
    cv::GaussianBlur(srcF, ref, cv::Size(2 * r + 1, 2 * r + 1), g.StdDev(), g.StdDev());
    for (int y = r; y < H - r; ++y) {
      // The reference is kept in doubles and never rounded, so the allowance of 1 has to cover the
      // rounding of the output to whole levels.
      for (int x = r; x < W - r; ++x) ASSERT_LE(std::abs(out[y * W + x] - ref.at<double>(y, x)), 1.0) << x << ", " << y;
    }
  }
}

TEST(GaussianBlurIpp, ConstantsTenfoldMaskAndSmallPlanes) {
  CGaussianBlurIppStrategy g;
  tBlurParam p = GaussParam(4.0f);
  ASSERT_EQ(g.SetParameter(&p), S_OK);
  const int W = 20, H = 15;
  const std::vector<unsigned short> flat(W * H, 1234);
  std::vector<unsigned short> out(flat.size());
  std::vector<int> tenfold(flat.size());
  ASSERT_EQ(g.BlurLuminance(flat.data(), out.data(), W, H, W, 4, 0), S_OK);
  ASSERT_EQ(g.BlurLuminanceTenfold(flat.data(), tenfold.data(), W, H, W, 4, 0), S_OK);
  for (size_t i = 0; i < flat.size(); ++i) {
    ASSERT_EQ(out[i], 1234);
    ASSERT_EQ(tenfold[i], 12340);
  }
  const std::vector<unsigned char> mask(W * H, 200);
  std::vector<unsigned char> maskOut(mask.size());
  ASSERT_EQ(g.BlurMask(mask.data(), maskOut.data(), W, H, W, 4), S_OK);
  EXPECT_EQ(maskOut, mask);
  // Radius 0 copies height x stride bytes.
  const auto bytes = Random<unsigned char>(W * H, 0, 255, 4);
  // The width is 17 in a stride of 20. maskOut still holds 200 from the call before, so it can
  // equal the source only if the three padding columns are copied as well.
  ASSERT_EQ(g.BlurMask(bytes.data(), maskOut.data(), W - 3, H, W, 0), S_OK);
  EXPECT_EQ(maskOut, bytes);
  // 3 x 100 at radius 5 runs with kernel 3, as radius 1 does.
  const auto narrow = Random<unsigned short>(3 * 100, 0, 65535, 8);
  std::vector<unsigned short> at5(narrow.size()), at1(narrow.size());
  // The shorter side of 3 narrows radius 5 to (3 - 1) / 2 = 1. The deviation stays the one set for
  // radius 4 in both calls, so kernel and weights agree and the outputs must be equal.
  ASSERT_EQ(g.BlurLuminance(narrow.data(), at5.data(), 3, 100, 3, 5, 0), S_OK);
  ASSERT_EQ(g.BlurLuminance(narrow.data(), at1.data(), 3, 100, 3, 1, 0), S_OK);
  EXPECT_EQ(at5, at1);
  // Kind 2 leaves the deviation; the vector entry does nothing.
  const double sigma = g.StdDev();
  tBlurParam bilateral{kBlurParamBilateral, {}, {}, 255};
  EXPECT_EQ(g.SetParameter(&bilateral), E_FAIL);
  EXPECT_DOUBLE_EQ(g.StdDev(), sigma);
  EXPECT_EQ(g.BlurLuminance_SSE4(flat.data(), out.data(), W, H, W, 4, 0), E_NOTIMPL);
  EXPECT_EQ(g.BlurLuminance(nullptr, out.data(), W, H, W, 4, 0), E_POINTER);
}

// The plane at once through the image library, as the strategy's bands
// must reproduce it.
std::vector<unsigned short> WholePlaneGauss(const std::vector<unsigned short>& in, int W, int H, int r, double sigma) {
  // The planes are packed, and the library takes its steps in bytes: W * 2 for 16-bit samples and
  // W * 4 for floats. The filter runs on floats, and rounding happens once, in the last
  // conversion, where ippRndFinancial takes halves away from zero.
  const IppiSize roi{W, H};
  std::vector<Ipp32f> a(in.size()), b(in.size());
  std::vector<unsigned short> out(in.size());
  EXPECT_EQ(ippiConvert_16u32f_C1R(in.data(), W * 2, a.data(), W * 4, roi), ippStsNoErr);
  EXPECT_EQ(ippiFilterGaussBorder_32f_C1R(a.data(), W * 4, b.data(), W * 4, roi, Ipp32u(2 * r + 1), Ipp32f(sigma),
                                          ippBorderMirror, 0.0f, nullptr),
            ippStsNoErr);
  EXPECT_EQ(ippiConvert_32f16u_C1R(b.data(), W * 4, out.data(), W * 2, roi, ippRndFinancial), ippStsNoErr);
  return out;
}

// Bands of rows (on the stripes or on this thread) give exactly the whole
// plane's result: planes lower than a band, not a multiple of one, and with
// the kernel reaching over several rows of the mirrored edge; bands that
// take over as many rows from the band before as they add.
TEST(GaussianBlurIpp, BandsEqualTheWholePlane) {
  const struct {
    int W, H, r;
  } cases[] = {{31, 9, 3}, {40, 200, 8}, {23, 301, 15}, {64, 130, 40}, {50, 300, 20}, {37, 101, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << " x " << c.H << " radius " << c.r);
    CGaussianBlurIppStrategy g;
    tBlurParam p = GaussParam(float(c.r));
    ASSERT_EQ(g.SetParameter(&p), S_OK);
    const auto in = Random<unsigned short>(size_t(c.W) * c.H, 0, 65535, 17);
    // Two of the cases are narrowed by their width: 23 columns turn radius 15 into 11, and 64
    // columns turn 40 into 31. The deviation is not recomputed; it remains the one SetParameter
    // derived from the full radius.
    const int r = std::min(c.r, (std::min(c.W, c.H) - 1) / 2);
    const std::vector<unsigned short> expected = WholePlaneGauss(in, c.W, c.H, r, g.StdDev());
    const auto run = [&] {
      std::vector<unsigned short> out(in.size());
      EXPECT_EQ(g.BlurLuminance(in.data(), out.data(), c.W, c.H, c.W, c.r, 0), S_OK);
      return out;
    };
    EXPECT_EQ(InlineRun(run), expected);
    EveryStripeRun(run, [&](const std::vector<unsigned short>& out) { EXPECT_EQ(out, expected); });
  }
}

// cv::GaussianBlur of the plane in floats with the deviation the float
// filter is given, rounded half away from zero into 16 bits.
std::vector<unsigned short> OpenCVGauss(const std::vector<unsigned short>& in, int W, int H, int nStride, int r,
                                        double sigma) {
  // The step is in bytes, hence the stride times 2, so the padding columns are not part of the
  // Mat.
  const cv::Mat src(H, W, CV_16U, const_cast<unsigned short*>(in.data()), size_t(nStride) * 2);
  cv::Mat f, blurred;
  src.convertTo(f, CV_32F);
  // Going through float gives OpenCV exactly the value that the float filter receives. The few
  // lost digits of the double could otherwise shift a weight and with it a rounded pixel.
  const double s = double(float(sigma));
  cv::GaussianBlur(f, blurred, cv::Size(2 * r + 1, 2 * r + 1), s, s, cv::BORDER_REFLECT_101);
  // The padding stays 0, matching the outputs of the runs, which start from zeros. Since no
  // blurred value is negative, adding 0.5 and taking the floor rounds halves away from zero.
  std::vector<unsigned short> out(in.size(), 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      out[size_t(y) * nStride + x] = static_cast<unsigned short>(std::min(65535.0, std::floor(blurred.at<float>(y, x) + 0.5)));
  return out;
}

// The own row passes against the library: the 16-bit plane equals
// cv::GaussianBlur's floats rounded, on this thread and on pools of 1, 2
// and every core, and equals the library's filter (the switch off) for the
// 16-bit, tenfold and 8-bit outputs. Odd sizes leave every tail of the
// vector loops; radii 1 and 2 are the library's short symmetric rows, 3 to
// 8 its running sums; padded strides; planes as narrow as the kernel and
// planes too small for any (radius 0: the plane itself).
TEST(GaussianBlurIpp, OwnRowPassesGiveTheLibrarysBytes) {
  // Taken where the processor, within VX_CPU_LIMIT, has AVX2 and FMA (the
  // program runs again under the limits avx2 and baseline), and never
  // elsewhere.
  if (vxsys::CpuAllows(vxsys::CpuFeature::kAVX2) && vxsys::CpuAllows(vxsys::CpuFeature::kFMA)) {
    // Asserted in both directions, so that a processor with the features cannot quietly fall back
    // to the library, which would make the comparisons below pass without testing anything.
    EXPECT_TRUE(gaussrows::Usable());
  } else {
    EXPECT_FALSE(gaussrows::Usable());
  }
  const struct {
    int W, H, nStride, r;
    float fSigma;
  } cases[] = {{3, 3, 3, 1, -1.0f},     {9, 5, 11, 2, -1.0f},    {17, 11, 17, 3, -1.0f}, {45, 33, 48, 4, -1.0f},
               {101, 37, 101, 5, 2.2f}, {63, 71, 63, 6, -1.0f},  {257, 19, 260, 7, 1.1f}, {31, 129, 31, 8, -1.0f},
               {15, 16, 15, 7, -1.0f},  {23, 41, 25, 1, 0.6f},   {39, 9, 39, 2, 1.7f},
               {2, 2, 2, 3, -1.0f},     {1, 5, 1, 2, -1.0f},     {6, 40, 7, 4, -1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << " x " << c.H << " stride " << c.nStride << " radius " << c.r);
    CGaussianBlurIppStrategy g;
    tBlurParam p = GaussParam(float(c.r), c.fSigma);
    ASSERT_EQ(g.SetParameter(&p), S_OK);
    // The buffers include the padding columns and the random source has values there too, so a
    // blur that reads across the right edge gives a different result.
    const size_t n = size_t(c.nStride) * c.H;
    const auto in = Random<unsigned short>(n, 0, 65535, unsigned(c.W * 131 + c.r));
    const auto mask = Random<unsigned char>(n, 0, 255, unsigned(c.H * 7 + c.r));
    const auto run = [&] {
      std::vector<unsigned short> out(n, 0);
      EXPECT_EQ(g.BlurLuminance(in.data(), out.data(), c.W, c.H, c.nStride, c.r, 0), S_OK);
      return out;
    };
    const auto runTenfold = [&] {
      std::vector<int> out(n, 0);
      EXPECT_EQ(g.BlurLuminanceTenfold(in.data(), out.data(), c.W, c.H, c.nStride, c.r, 0), S_OK);
      return out;
    };
    const auto runMask = [&] {
      std::vector<unsigned char> out(n, 0);
      EXPECT_EQ(g.BlurMask(mask.data(), out.data(), c.W, c.H, c.nStride, c.r), S_OK);
      return out;
    };
    const int r = std::min(c.r, (std::min(c.W, c.H) - 1) / 2);
    const std::vector<unsigned short> expected = OpenCVGauss(in, c.W, c.H, c.nStride, r, g.StdDev());
    // Sends the next three runs through the library's filter. It must be switched on again before
    // the runs that follow, or the library would be compared with itself.
    gaussrows::SetEnabled(false);
    const auto library = InlineRun(run);
    const auto libraryTenfold = InlineRun(runTenfold);
    const auto libraryMask = InlineRun(runMask);
    gaussrows::SetEnabled(true);
    // The library's 16-bit result is itself checked against OpenCV. The tenfold and 8-bit outputs
    // have no such outside reference and are compared only with the library's path.
    EXPECT_EQ(library, expected);
    EXPECT_EQ(InlineRun(run), expected);
    EXPECT_EQ(InlineRun(runTenfold), libraryTenfold);
    EXPECT_EQ(InlineRun(runMask), libraryMask);
    EveryStripeRun(run, [&](const std::vector<unsigned short>& out) { EXPECT_EQ(out, expected); });
    EveryStripeRun(runTenfold, [&](const std::vector<int>& out) { EXPECT_EQ(out, libraryTenfold); });
    EveryStripeRun(runMask, [&](const std::vector<unsigned char>& out) { EXPECT_EQ(out, libraryMask); });
  }
  // White (saturated where the float taps' sum passes 1) and a plane of
  // ones and zeros, whose values sit near halves: the rounding's edges.
  for (int r : {1, 2, 3, 5, 8}) {
    SCOPED_TRACE(testing::Message() << "white and checkered, radius " << r);
    CGaussianBlurIppStrategy g;
    tBlurParam p = GaussParam(float(r));
    ASSERT_EQ(g.SetParameter(&p), S_OK);
    const int W = 37, H = 21;
    std::vector<unsigned short> checkered(size_t(W) * H);
    // i / W is the row and i % W the column, so neighbours in both directions alternate between 0
    // and 1. The blurred values are then fractions between the two, and a slightly different sum
    // can turn the rounded result.
    for (size_t i = 0; i < checkered.size(); ++i) checkered[i] = static_cast<unsigned short>((i / W + i % W) % 2);
    for (const auto& in : {std::vector<unsigned short>(size_t(W) * H, 65535), checkered}) {
      std::vector<unsigned short> own(in.size()), library(in.size());
      ASSERT_EQ(InlineRun([&] { return g.BlurLuminance(in.data(), own.data(), W, H, W, r, 0); }), S_OK);
      gaussrows::SetEnabled(false);
      ASSERT_EQ(InlineRun([&] { return g.BlurLuminance(in.data(), library.data(), W, H, W, r, 0); }), S_OK);
      gaussrows::SetEnabled(true);
      EXPECT_EQ(own, library);
      EXPECT_EQ(own, OpenCVGauss(in, W, H, W, r, g.StdDev()));
    }
  }
  // An empty region fails on either path, as the library refuses one.
  CGaussianBlurIppStrategy g;
  tBlurParam p = GaussParam(2.0f);
  ASSERT_EQ(g.SetParameter(&p), S_OK);
  {
    // With the library's optimised forms off its plain filter, which rounds
    // its sums otherwise, decides the bytes.
    const int W = 45, H = 13, r = 2;
    const auto plane = Random<unsigned short>(size_t(W) * H, 0, 65535, 23);
    std::vector<unsigned short> blurred(plane.size());
    // A setting of the whole process, so it is turned on again at the end of the block. Both the
    // strategy and the reference it is compared with run while it is off.
    cv::setUseOptimized(false);
    EXPECT_FALSE(gaussrows::Usable());
    EXPECT_EQ(InlineRun([&] { return g.BlurLuminance(plane.data(), blurred.data(), W, H, W, r, 0); }), S_OK);
    EXPECT_EQ(blurred, WholePlaneGauss(plane, W, H, r, g.StdDev()));
    cv::setUseOptimized(true);
  }
  const std::vector<unsigned short> in(25, 7);
  std::vector<unsigned short> out(25);
  std::vector<int> tenfold(25);
  std::vector<unsigned char> mask(25, 7), maskOut(25);
  for (bool bOwn : {true, false}) {
    // The empty sizes are tried on both paths so that the caller sees the same error whichever one
    // is in use. A negative width must be refused as well, before it reaches any size computation.
    gaussrows::SetEnabled(bOwn);
    for (const auto& [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-1, 5}}) {
      SCOPED_TRACE(testing::Message() << w << " x " << h << (bOwn ? " own" : " library"));
      // The init captures w = w and h = h are needed because C++17 does not let a lambda capture
      // structured bindings by name.
      EXPECT_EQ(InlineRun([&, w = w, h = h] { return g.BlurLuminance(in.data(), out.data(), w, h, 5, 2, 0); }), E_FAIL);
      EXPECT_EQ(InlineRun([&, w = w, h = h] { return g.BlurLuminanceTenfold(in.data(), tenfold.data(), w, h, 5, 2, 0); }),
                E_FAIL);
      EXPECT_EQ(InlineRun([&, w = w, h = h] { return g.BlurMask(mask.data(), maskOut.data(), w, h, 5, 2); }), E_FAIL);
    }
  }
  // The loop above ends with the switch off, so without this line later tests would run on the
  // library's path.
  gaussrows::SetEnabled(true);
}

// ---------------------------------------------------------------------------
// Bilateral grid

tBlurParam BilateralParam(int sS, int sR, int range) {
  tBlurParam p{kBlurParamBilateral, {}, {}, range};
  p.nSpatialSample = sS;
  p.nRangeSample = sR;
  return p;
}

// The first blur runs without SetParameter, so the samples and the range read afterwards are the
// ones the strategy chose itself. They are read after the call, as the grid sizes go with the
// plane just blurred.
TEST(BilateralBlur, DefaultsGridAndSizeChecks) {
  CBilateralBlurStrategy b;
  const auto in = Random<unsigned short>(64 * 48, 0, 255, 2);
  std::vector<unsigned short> out(in.size(), 9999);
  ASSERT_EQ(b.BlurLuminance(in.data(), out.data(), 64, 48, 64, 0, 0), S_OK);
  EXPECT_EQ(b.SpatialSample(), 3);
  EXPECT_EQ(b.RangeSample(), 25);
  EXPECT_EQ(b.Range(), 255);
  EXPECT_EQ(b.GridWidth(), 26);
  EXPECT_EQ(b.GridHeight(), 20);
  EXPECT_EQ(b.GridDepth(), 15);
  // The output was filled with 9999, so a pixel that was never written fails here just like one
  // out of range.
  for (unsigned short v : out) ASSERT_LE(v, 255);

  CBilateralBlurStrategy fresh;
  std::vector<unsigned short> small(20 * 10, 7);
  // A new object is used so that the values b has taken on for the larger plane play no part. The
  // same buffer may serve as source and target because the call is refused.
  EXPECT_EQ(fresh.BlurLuminance(small.data(), small.data(), 20, 10, 20, 0, 0), E_INVALIDARG);
  CBilateralBlurStrategy line;
  EXPECT_EQ(line.BlurLuminance(small.data(), small.data(), 1, 100, 1, 0, 0), E_INVALIDARG);

  tBlurParam gauss = GaussParam(3.0f);
  EXPECT_EQ(b.SetParameter(&gauss), E_FAIL);
  EXPECT_EQ(b.SpatialSample(), 3);
  EXPECT_EQ(b.SetParameter(nullptr), E_POINTER);
  tBlurParam negative = BilateralParam(-2, 10, 255);
  // The negative sample is accepted when it is set and refused only by the blur, so S_OK from
  // SetParameter does not mean that the values are usable.
  ASSERT_EQ(b.SetParameter(&negative), S_OK);
  EXPECT_EQ(b.BlurLuminance(in.data(), out.data(), 64, 48, 64, 0, 0), E_INVALIDARG);
  EXPECT_EQ(b.BlurLuminance_SSE4(in.data(), out.data(), 64, 48, 64, 0, 0), E_NOTIMPL);
  EXPECT_EQ(b.BlurARGB(in.data(), out.data(), 2, 2, 8, 8, 1, 0), E_NOTIMPL);
  EXPECT_EQ(b.BlurAlpha(nullptr, nullptr, 2, 2, 2, 1, 0), E_NOTIMPL);
}

TEST(BilateralBlur, KeepsEdgesAndStaysInRangeWhateverTheInput) {
  // Across a step the sides lie far apart on the value axis: what the dark
  // side reads back does not depend on how bright the other side is.
  const int W = 64, H = 48;
  const auto stepImage = [&](unsigned short bright) {
    std::vector<unsigned short> v(W * H);
    for (int y = 0; y < H; ++y) {
      // The dark half varies between 20 and 22, so it is not just a flat area that any smoothing
      // would leave unchanged.
      for (int x = 0; x < W; ++x) v[y * W + x] = x < W / 2 ? 20 + (x + y) % 3 : bright;
    }
    return v;
  };
  std::vector<unsigned short> out180(W * H), out250(W * H);
  CBilateralBlurStrategy b;
  // The temporary vector lives until the end of the full expression, so its data pointer stays
  // valid throughout the call.
  ASSERT_EQ(b.BlurLuminance(stepImage(180).data(), out180.data(), W, H, W, 0, 0), S_OK);
  ASSERT_EQ(b.BlurLuminance(stepImage(250).data(), out250.data(), W, H, W, 0, 0), S_OK);
  for (int y = 0; y < H; ++y) {
    // Only the dark half is compared. A blur that mixed across the edge would pull its last
    // columns towards 180 in one image and 250 in the other.
    for (int x = 0; x < W / 2; ++x) ASSERT_EQ(out180[y * W + x], out250[y * W + x]) << x << ", " << y;
  }
  std::vector<unsigned short> out = out180;
  // 16-bit values far above the range land in the grid and come out at most 255.
  const auto wild = Random<unsigned short>(W * H, 0, 65535, 6);
  tBlurParam p = BilateralParam(4, 16, 255);
  ASSERT_EQ(b.SetParameter(&p), S_OK);
  ASSERT_EQ(b.BlurLuminance(wild.data(), out.data(), W, H, W, 0, 0), S_OK);
  for (unsigned short v : out) ASSERT_LE(v, 255);
}

// ---------------------------------------------------------------------------
// OpenCL

TEST(BlurStrategyOCL, RowSplit) {
  const CBlurStrategyOCL::Split s = CBlurStrategyOCL::SplitRow(1000, 8, 10);
  // A border of 10 + 1 = 11 columns on either side leaves 978, in which 122 whole blocks of 8 fit,
  // covering 976. The 2 left over join the right border, so nRemain is 11 + 2 = 13, and 11 + 976 +
  // 13 is 1000 again. nBlockRow counts the blocks of the full row, 1000 / 8 = 125.
  EXPECT_EQ(s.nBlocks, 122);
  EXPECT_EQ(s.nRemain, 13);
  EXPECT_EQ(s.nBlockRow, 125);
  EXPECT_EQ(s.nCenterItems, 128u);
  // 28 - 22 leaves 6 columns, too few for a block of 8, while 30 - 22 leaves exactly one. This is
  // the boundary at which the device blur begins to fail.
  EXPECT_EQ(CBlurStrategyOCL::SplitRow(28, 8, 10).nCenterItems, 0u);
  EXPECT_EQ(CBlurStrategyOCL::SplitRow(30, 8, 10).nCenterItems, 1u);
}

// Owns one device buffer filled from the host vector. CL_MEM_COPY_HOST_PTR copies the contents at
// creation, so later changes to the vector do not reach the device. The object must not be copied,
// as both copies would release the same handle.
struct DeviceBuffer {
  template <class T>
  explicit DeviceBuffer(std::vector<T>& host) {
    mem = ocl::oclBuf::create(host.data(), static_cast<cl_uint>(host.size()), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR);
  }
  ~DeviceBuffer() {
    if (mem) clReleaseMemObject(mem);
  }
  template <class T>
  void Read(std::vector<T>& host) const {
    void* p = nullptr;
    // The length is in bytes and comes from the host vector, which must already have its final
    // size and be no longer than the buffer.
    ocl::oclBuf::map(mem, p, CL_MAP_READ, 0, host.size() * sizeof(T));
    std::memcpy(host.data(), p, host.size() * sizeof(T));
    ocl::oclMem::unmap(mem, p);
    // Waits until the unmapping is done, so nothing is pending on the queue when the buffer is
    // released.
    clFinish(ocl::oclGetManager().CurrentDevice()->m_cmdque);
  }
  cl_mem mem = nullptr;
};

// The device reads 32-bit unsigned sums; held here as int32 (the layer's
// buffer type), every value is below 2^31.
std::vector<int32_t> BlockSums(const std::vector<unsigned short>& in, int W, int H, int P) {
  // Sums are stored for whole blocks only, row after row without gaps. With W = 77 and P = 8 there
  // are 9 per row, covering 72 columns; the last 5 are in no sum.
  const int nBlockRow = W / P;
  // At least one element per row is kept, because OpenCL refuses to create a buffer of size 0 and
  // planes narrower than a block are among the cases.
  std::vector<int32_t> sums(static_cast<size_t>(std::max(nBlockRow, 1)) * H, 0);
  for (int y = 0; y < H; ++y) {
    for (int k = 0; k < nBlockRow; ++k) {
      for (int i = 0; i < P; ++i) sums[y * nBlockRow + k] += in[y * W + k * P + i];
    }
  }
  return sums;
}

// The radius is narrowed as the host narrows it (28 x 4 at 10 blurs at 1).
// A row with no whole block between its borders (28 - 22 leaves 6 columns)
// fails after the border pass: the vertical pass never writes the output.
TEST(BlurStrategyOCL, DeviceEqualsTheHostMean) {
  if (!pipelinekit::HaveOpenCL()) GTEST_SKIP() << "no OpenCL device";
  struct Case {
    int w, h, stride, radius;
    HRESULT hr;
  };
  const HRESULT kFail = static_cast<HRESULT>(0x81000001);
  // The outcome follows from the narrowed radius and the width. 50 columns at 12 leave 50 - 26 =
  // 24, three blocks, and succeed. 33 x 40 at 60 narrows to 16 and leaves 33 - 34, less than
  // nothing, and 9 columns at 3 leave just 1, so both fail.
  for (const Case& c : {Case{1000, 23, 1000, 10, S_OK}, Case{77, 31, 80, 3, S_OK}, Case{50, 40, 50, 12, S_OK},
                        Case{40, 5, 40, 1, S_OK}, Case{28, 4, 28, 10, S_OK}, Case{28, 30, 28, 10, kFail},
                        Case{33, 40, 36, 60, kFail}, Case{9, 200, 9, 3, kFail}, Case{1, 1, 1, 5, kFail}}) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " r " << c.radius);
    auto in = Random<unsigned short>(static_cast<size_t>(c.w) * c.h, 0, 65535, c.w);
    auto sums = BlockSums(in, c.w, c.h, 8);
    std::vector<int32_t> temp(in.size(), 0);
    // Both start from zeros. After a successful run the padding columns are compared too, and
    // after a failed one the zeros show that the output was not touched.
    std::vector<unsigned short> out(static_cast<size_t>(c.stride) * c.h, 0), host(out.size(), 0);
    // The host blur over the packed input, written with the output stride.
    std::vector<unsigned short> packed(in.size(), 0);
    CFastBlurStrategy fast;
    ASSERT_EQ(InlineRun([&] { return fast.BlurLuminance(in.data(), packed.data(), c.w, c.h, c.w, c.radius, 0); }),
              S_OK);
    // The device reads a packed source but writes with the output stride, so the host result,
    // blurred packed, is spread row by row to the same layout before the comparison.
    for (int y = 0; y < c.h; ++y) std::copy_n(&packed[y * c.w], c.w, &host[y * c.stride]);
    DeviceBuffer dIn(in), dSums(sums), dTemp(temp), dOut(out);
    CBlurStrategyOCL ocl;
    // The block sums must belong to the same plane and to the block size 8 passed here, since the
    // device takes them as given.
    ASSERT_EQ(ocl.BlurLuminance(dIn.mem, dSums.mem, dTemp.mem, dOut.mem, c.w, c.h, 8, c.stride, c.radius, 0), c.hr);
    dOut.Read(out);
    if (c.hr == S_OK) EXPECT_EQ(out, host);
    else EXPECT_EQ(out, std::vector<unsigned short>(out.size(), 0));
  }
}

}  // namespace
