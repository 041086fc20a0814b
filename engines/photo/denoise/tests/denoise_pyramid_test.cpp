/*
 * Drives the pyramid through full round trips: a 16-bit plane is scaled into float levels, the
 * levels are checked, and a restore collapses them back into a plane that is compared with the
 * source. A build fills the Gaussian levels and, in the Laplacian mode, the differences between
 * neighbouring levels; a restore consumes them, so another restore needs another ProcessFrame. The
 * denoising collapse also reads the pyramids of the other two planes, which must be built to the
 * same sizes first. Expected values come from arithmetic redone in the tests, from a second
 * pyramid collapsed step by step, or from a run under other thread or memory conditions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "FailingAlloc.h"
#include "photo/denoise/DenoisePyramid.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/AmbrelThreads.h"

namespace {

using photo::DenoisePyramid;
using photo::DenoisePyramidMethod;

// A 16-bit image whose rows are stride samples apart. The spare columns at the end of a row make
// width and stride differ, so code that confuses the two reads or writes the wrong samples.
struct Plane16 {
  int width, height, stride;
  std::vector<int16_t> px;
  // px is sized from stride, which works because members are initialised in declaration order;
  // stride has to stay declared before px.
  Plane16(int w, int h, int spare = 3, int16_t fill = 0) : width(w), height(h), stride(w + spare), px(size_t(stride) * h, fill) {}
  int16_t& at(int x, int y) { return px[size_t(y) * stride + x]; }
  int16_t at(int x, int y) const { return px[size_t(y) * stride + x]; }
};

// The same seed and size give the same plane within a run, which lets two separately built
// fixtures hold equal input. Spare columns get random values too, so they are not zero when a
// build is handed the plane.
Plane16 Random16(int w, int h, unsigned seed, int lo, int hi) {
  Plane16 p(w, h);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(lo, hi);
  for (auto& v : p.px) v = int16_t(d(rng));
  return p;
}

// Steps by the level's own stride, which is padded beyond its width; for example, a level 500 wide
// has rows 512 apart.
float G(const DenoisePyramid& p, int level, int x, int y) {
  return p.GetGaussianPyramid(level)[size_t(y) * p.GetPyramidStride(level) + x];
}
// Valid only for a pyramid built with Laplacians: in the Gaussian-only mode GetLaplacianPyramid
// returns null and this would dereference it.
float L(const DenoisePyramid& p, int level, int x, int y) {
  return p.GetLaplacianPyramid(level)[size_t(y) * p.GetPyramidStride(level) + x];
}

// Compares only the width by height area of want, so the two planes may have different strides and
// spare columns are ignored. A failed ASSERT_EQ returns from this helper alone; the calling test
// is marked failed but carries on.
void ExpectSame(const Plane16& got, const Plane16& want, const std::string& name) {
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x) ASSERT_EQ(got.at(x, y), want.at(x, y)) << name << " at " << x << "," << y;
}

// The order matters: StoppedPool stores one result per entry and looks it up by the method's
// numeric value, so entry i has to be the method with value i.
const DenoisePyramidMethod kMethods[] = {photo::PYRAMID_METHOD_BINOMIAL, photo::PYRAMID_METHOD_BILINEAR,
                                         photo::PYRAMID_METHOD_LANCZOS, photo::PYRAMID_METHOD_CUBIC};

TEST(DenoisePyramid, LevelGeometry) {
  DenoisePyramid p;
  p.Initialize(1000, 704, 1000, 4, photo::PYRAMID_METHOD_BINOMIAL, photo::PYRAMID_GAUSSIAN_ONLY);
  // Widths and heights halve per level, while each stride is the width rounded up to a multiple of
  // 16: 1000 becomes 1008, 500 becomes 512, 250 becomes 256 and 125 becomes 128.
  const int w[4] = {1000, 500, 250, 125}, h[4] = {704, 352, 176, 88}, s[4] = {1008, 512, 256, 128};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(p.GetPyramidWidth(k), w[k]);
    EXPECT_EQ(p.GetPyramidHeight(k), h[k]);
    EXPECT_EQ(p.GetPyramidStride(k), s[k]);
    EXPECT_EQ(p.GetLaplacianPyramid(k), nullptr) << "Gaussian only";
  }
  // Initialises again over a live pyramid, without Uninitialize in between. Odd sizes round up
  // when halved: 45 goes to 23 and then 12, 27 goes to 14 and then 7.
  p.Initialize(45, 27, 45, 3, photo::PYRAMID_METHOD_BINOMIAL, photo::PyramidMode(7));
  EXPECT_EQ(p.GetPyramidWidth(2), 12);
  EXPECT_EQ(p.GetPyramidHeight(2), 7);
  EXPECT_EQ(p.GetLaplacianPyramid(0), nullptr) << "modes past 0 act as Gaussian only";
  // The second call runs on a pyramid that is already empty and must be harmless.
  p.Uninitialize();
  p.Uninitialize();
  EXPECT_EQ(p.GetLevelCount(), 0);
}

// A constant plane: every Gaussian level the constant times the scale,
// every Laplacian 0, and the restore gives the constant back.
TEST(DenoisePyramid, ConstantPlane) {
  for (const DenoisePyramidMethod m : kMethods) {
    const std::string name = "method " + std::to_string(int(m));
    // 12800 / 128 is 100, the value expected on each level. A filter whose weights did not sum to
    // 1, or that darkened the borders, would move away from it.
    const Plane16 src(64, 48, 3, 12800);
    DenoisePyramid p;
    p.ProcessFrame(src.px.data(), 64, 48, src.stride, 4, m, photo::PYRAMID_GAUSSIAN_AND_LAPLACIAN, 1.0f / 128);
    for (int k = 0; k < 4; ++k)
      for (int y = 0; y < p.GetPyramidHeight(k); ++y)
        for (int x = 0; x < p.GetPyramidWidth(k); ++x) {
          ASSERT_NEAR(G(p, k, x, y), 100.0f, 1e-3f) << name << " level " << k;
          // The top level, 3, has no smaller level to be expanded and compared with, so
          // differences are checked for levels 0 to 2 only.
          if (k < 3) {
            ASSERT_NEAR(L(p, k, x, y), 0.0f, 1e-3f) << name << " Laplacian " << k;
          }
        }
    // Filled with -1, which the source never holds, so a sample the restore failed to write shows
    // up as a mismatch.
    Plane16 out(64, 48, 3, -1);
    p.RestoreFrame(out.px.data(), 64, 48, out.stride, 128.0f);
    ExpectSame(out, src, name);
    EXPECT_EQ(p.GetLevelCount(), 0) << "the collapse empties the pyramid";
  }
}

// Build, then restore at the inverse scale: the source again, for every
// method, into 16-bit and float planes; odd levels included for the
// binomial halving, whose levels then hold no NaN.
TEST(DenoisePyramid, RestoreReturnsTheSource) {
  struct Size {
    int w, h, levels;
  };
  for (const DenoisePyramidMethod m : kMethods)
    for (const Size s : {Size{64, 32, 3}, Size{48, 40, 4}, Size{45, 27, 3}, Size{8, 8, 2}}) {
      const std::string name = "method " + std::to_string(int(m)) + " " + std::to_string(s.w) + "x" + std::to_string(s.h);
      // The seed depends on width and method, so the cases do not all share one noise pattern. The
      // range reaches 32767, the largest 16-bit value, so a restore that overshot there would have
      // to saturate correctly.
      const Plane16 src = Random16(s.w, s.h, unsigned(s.w + int(m)), -3000, 32767);
      DenoisePyramid p;
      p.ProcessFrame(src.px.data(), s.w, s.h, src.stride, s.levels, m, photo::PYRAMID_GAUSSIAN_AND_LAPLACIAN, 0.25f);
      for (int k = 0; k < s.levels; ++k)
        for (int y = 0; y < p.GetPyramidHeight(k); ++y)
          for (int x = 0; x < p.GetPyramidWidth(k); ++x) ASSERT_FALSE(std::isnan(G(p, k, x, y))) << name << " " << k;
      Plane16 out(s.w, s.h, 3, -1);
      // 4 undoes the build scale of 0.25. Small float errors from subtracting and adding back the
      // levels vanish in the rounding to 16 bits, which is why exact equality can be asked for.
      p.RestoreFrame(out.px.data(), s.w, s.h, out.stride, 4.0f);
      ExpectSame(out, src, name);

      // The first restore emptied the pyramid, so it is built again before the float form is
      // tried.
      p.ProcessFrame(src.px.data(), s.w, s.h, src.stride, s.levels, m, photo::PYRAMID_GAUSSIAN_AND_LAPLACIAN, 0.25f);
      // A stride of width + 1 differs from both the source's stride and the pyramid's padded one,
      // so the float restore has to honour the stride it is given.
      const int fstride = s.w + 1;
      std::vector<float> f(size_t(fstride) * s.h, -1.0f);
      p.RestoreFrame(f.data(), s.w, s.h, fstride);
      for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
          ASSERT_NEAR(f[size_t(y) * fstride + x], 0.25f * src.at(x, y), 2e-3f) << name << " float at " << x << "," << y;
    }
}

// One level, a Gaussian-only pyramid and an unknown method: the restores
// only convert level 0 (the float form included); an unknown method's
// upper levels hold zeros.
TEST(DenoisePyramid, RestoresThatOnlyConvertLevelZero) {
  const Plane16 src = Random16(20, 12, 9, -20000, 20000);
  struct Case {
    const char* name;
    int levels;
    DenoisePyramidMethod method;
    photo::PyramidMode mode;
  };
  for (const Case& c : {Case{"one level", 1, photo::PYRAMID_METHOD_CUBIC, photo::PYRAMID_GAUSSIAN_AND_LAPLACIAN},
                        Case{"Gaussian only", 3, photo::PYRAMID_METHOD_BINOMIAL, photo::PYRAMID_GAUSSIAN_ONLY},
                        Case{"unknown method", 3, DenoisePyramidMethod(9), photo::PYRAMID_GAUSSIAN_AND_LAPLACIAN}}) {
    DenoisePyramid p;
    // Form 0 is the 16-bit restore, form 1 the denoising one and form 2 the float one. Each
    // empties the pyramid, hence a fresh build per pass.
    for (int form = 0; form < 3; ++form) {
      p.ProcessFrame(src.px.data(), 20, 12, src.stride, c.levels, c.method, c.mode, 0.5f);
      // Exact comparison is possible because halving a 16-bit integer loses nothing in a float.
      for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(G(p, 0, x, y), 0.5f * float(src.at(x, y))) << c.name;
      for (int k = 1; c.method == 9 && k < c.levels; ++k) EXPECT_EQ(G(p, k, 0, 0), 0.0f) << c.name;
      Plane16 out(20, 12, 2, -1);
      if (form == 0) {
        p.RestoreFrame(out.px.data(), 20, 12, out.stride, 2.0f);
      } else if (form == 1) {
        // The pyramid serves as all three of its own references. Strength 30 must have no effect
        // here, since the output is still compared with the untouched source.
        DenoisePyramid* refs[3] = {&p, &p, &p};
        p.MultirefRestoreFrame(out.px.data(), 20, 12, out.stride, 30.0f, refs, photo::MULTIREF_U, 2.0f);
      } else {
        std::vector<float> f(size_t(out.stride) * 12, -1.0f);
        p.RestoreFrame(f.data(), 20, 12, out.stride);
        // Doubling undoes the 0.5 build scale. The loop also converts the spare columns, where f
        // still holds -1 and px gets -2; ExpectSame does not look at those.
        for (size_t i = 0; i < f.size(); ++i) out.px[i] = int16_t(std::lround(2.0f * f[i]));
      }
      ExpectSame(out, src, std::string(c.name) + " form " + std::to_string(form));
    }
  }
}

// The 16-bit restore rounds to nearest with halves to even and saturates.
TEST(DenoisePyramid, RestoreRoundsAndSaturates) {
  const int16_t in[11] = {20000, -20000, 5, 7, -5, -7, 3, 32767, -32768, 0, 1};
  // Entries 0 and 1 belong to the second restore, at scale 2, and the others to the first, at 0.5.
  // Halves go to the even neighbour: 5 gives 2.5 and then 2, 7 gives 3.5 and then 4, and 32767
  // gives 16383.5 and then 16384.
  const int16_t want[11] = {32767, -32768, 2, 4, -2, -4, 2, 16384, -16384, 0, 0};  // at scale 0.5; 40000 and -40000 at 2
  Plane16 src(11, 2, 0);
  for (int y = 0; y < 2; ++y) std::copy_n(in, 11, src.px.data() + y * 11);
  DenoisePyramid p;
  p.ProcessFrame(src.px.data(), 11, 2, 11, 1, photo::PYRAMID_METHOD_BINOMIAL, photo::PYRAMID_GAUSSIAN_AND_LAPLACIAN, 1.0f);
  Plane16 out(11, 2, 0);
  p.RestoreFrame(out.px.data(), 11, 2, 11, 0.5f);
  // Starts at 2 because the first two entries of want hold the results for scale 2, not 0.5.
  for (int y = 0; y < 2; ++y)
    for (int x = 2; x < 11; ++x) EXPECT_EQ(out.at(x, y), want[x]) << x << "," << y;
  p.ProcessFrame(src.px.data(), 11, 2, 11, 1, photo::PYRAMID_METHOD_BINOMIAL, photo::PYRAMID_GAUSSIAN_AND_LAPLACIAN, 1.0f);
  p.RestoreFrame(out.px.data(), 11, 2, 11, 2.0f);
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(out.at(0, y), 32767) << "40000";
    EXPECT_EQ(out.at(1, y), -32768) << "-40000";
  }
}

// Method 0 on 8 x 8: level 1 from the 5-tap filter with replicated
// borders, each sample of it, and the expansion that L[0] adds to G[0].
TEST(DenoisePyramid, BinomialHalvingAndExpansion) {
  const Plane16 src = Random16(8, 8, 3, 0, 1000);
  DenoisePyramid p;
  p.ProcessFrame(src.px.data(), 8, 8, src.stride, 2, photo::PYRAMID_METHOD_BINOMIAL,
                 photo::PYRAMID_GAUSSIAN_AND_LAPLACIAN, 1.0f);
  // Clamping the coordinates replicates the border: column -2 reads column 0 and column 8 reads
  // column 7.
  const auto a = [&](int x, int y) { return double(src.at(std::clamp(x, 0, 7), std::clamp(y, 0, 7))); };
  // Sample j of the half-width row is centred on source column 2j. The weights 0.0625, 0.25,
  // 0.375, 0.25 and 0.0625 sum to 1, so a flat area keeps its value.
  const auto horizontal = [&](int j, int y) {
    return 0.0625 * (a(2 * j - 2, y) + a(2 * j + 2, y)) + 0.25 * (a(2 * j - 1, y) + a(2 * j + 1, y)) + 0.375 * a(2 * j, y);
  };
  const auto h = [&](int j, int r) { return horizontal(j, std::clamp(r, 0, 7)); };
  // G[1][0][0] = 0.0625 (a0 + a2) + 0.25 (a0 + a1) + 0.375 a0 across, then down.
  const double corner = 0.0625 * (h(0, 0) + h(0, 2)) + 0.25 * (h(0, 0) + h(0, 1)) + 0.375 * h(0, 0);
  EXPECT_NEAR(G(p, 1, 0, 0), corner, 1e-3);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const double want = 0.0625 * (h(x, 2 * y - 2) + h(x, 2 * y + 2)) + 0.25 * (h(x, 2 * y - 1) + h(x, 2 * y + 1)) +
                          0.375 * h(x, 2 * y);
      ASSERT_NEAR(G(p, 1, x, y), want, 1e-3) << x << "," << y;
    }
  // Reads level 1, which is 4 x 4, with its borders replicated as well. It uses the pyramid's own
  // samples, so the expansion is checked separately from the halving.
  const auto b = [&](int j, int r) { return double(G(p, 1, std::clamp(j, 0, 3), std::clamp(r, 0, 3))); };
  // An even column sits on a coarse sample and takes weights 0.125, 0.75 and 0.125; an odd one is
  // the mean of its two neighbours. At x = 0 this is 0.875 b0 + 0.125 b1, and at x = 7 both
  // neighbours clamp to column 3, giving b3.
  const auto u = [&](int x, int r) {
    const int j = x / 2;
    return x % 2 ? 0.5 * (b(j, r) + b(j + 1, r)) : 0.75 * b(j, r) + 0.125 * (b(j - 1, r) + b(j + 1, r));
  };
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const int r = y / 2;
      const double e = y % 2 ? 0.5 * (u(x, r) + u(x, r + 1)) : 0.75 * u(x, r) + 0.125 * (u(x, r - 1) + u(x, r + 1));
      // The stored difference is the expansion minus the level, not the other way round, so adding
      // G[0] to L[0] must give the expansion. A collapse therefore subtracts the Laplacian.
      ASSERT_NEAR(L(p, 0, x, y) + G(p, 0, x, y), e, 1e-3) << "expansion at " << x << "," << y;
    }
}

// Luma about 60, chroma about 128 (at scale 1/128) with noise.
struct YccPyramids {
  Plane16 planes[3];
  DenoisePyramid pyramids[3];
  // Points into this same object, so a copy would still refer to the original's pyramids.
  DenoisePyramid* pointers[3] = {&pyramids[0], &pyramids[1], &pyramids[2]};
  YccPyramids(int w, int h, int levels, DenoisePyramidMethod m)
      : planes{Random16(w, h, 1, 60 * 128 - 1500, 60 * 128 + 1500), Random16(w, h, 2, 16384 - 800, 16384 + 800),
               Random16(w, h, 3, 16384 - 800, 16384 + 800)} {
    for (int k = 0; k < 3; ++k)
      pyramids[k].ProcessFrame(planes[k].px.data(), w, h, planes[k].stride, levels, m,
                               photo::PYRAMID_GAUSSIAN_AND_LAPLACIAN, 1.0f / 128);
  }
};

// The denoising collapse against the same steps taken by hand: each level
// g from the top filtered at S / t^g (t = 2 for a deviation up to 3, 1.5
// from 3.5 on) with radius nMultirefRadius, level 1 with radius 1, L[0]
// adjusted only when asked, then expanded into the level below.
TEST(DenoisePyramid, MultirefCollapseStrengthsAndRadii) {
  const int w = 32, h = 24, n = 3;
  const float S = 24.0f;
  struct Case {
    float deviation, t;
    bool adjust;
  };
  // Between deviations 3 and 3.5 the divisor falls from 2 to 1.5, and 3.25 gives 1.75. With S =
  // 24, t = 2 filters level 2 at 6 and level 1 at 12, whereas t = 1.5 filters them at about 10.7
  // and 16.
  for (const Case& c : {Case{0.0f, 2.0f, true}, Case{3.0f, 2.0f, true}, Case{3.25f, 1.75f, false},
                        Case{3.5f, 1.5f, true}, Case{9.0f, 1.5f, false}}) {
    const std::string name = "deviation " + std::to_string(c.deviation);
    DenoiseParameter param;
    param.internalParameter.nMultirefRadius = 3;
    param.internalParameter.bAdjustLaplacian = c.adjust;
    YccPyramids ycc(w, h, n, photo::PYRAMID_METHOD_BINOMIAL);
    ycc.pyramids[1].SetDenoiseParameter(param);
    ycc.pyramids[1].SetChromaNoiseDeviation(c.deviation, 1.0f);
    // A second, equal set that the loop below collapses by hand. The pyramids under test are left
    // alone, since each collapse changes the levels it works on.
    YccPyramids hand(w, h, n, photo::PYRAMID_METHOD_BINOMIAL);
    DenoisePyramid& q = hand.pyramids[1];
    photo::MultiReferenceFilter filter;
    filter.SetDenoiseParameter(param);
    // Scratch space sized from level 0, the largest level, and reused for each expansion.
    std::vector<float> temporary(size_t(h + 4) * q.GetPyramidStride(0));
    // Runs from the top down because each expansion overwrites the level below, and that new
    // content is what the next pass filters.
    for (int g = n - 1; g >= 1; --g) {
      const float* refs[3] = {hand.pyramids[0].GetGaussianPyramid(g), q.GetGaussianPyramid(g),
                              hand.pyramids[2].GetGaussianPyramid(g)};
      // The output is also the middle reference, so the level is filtered in place. The outer two
      // references come from the other planes' pyramids as they were built.
      filter.GetDenoisedImageByColorDistance(q.GetGaussianPyramid(g), refs, q.GetPyramidWidth(g), q.GetPyramidHeight(g),
                                             q.GetPyramidStride(g), g, 1.0f, photo::MULTIREF_U,
                                             S / std::pow(c.t, float(g)), g == 1 ? 1 : 3, true);
      // Has to come before the expansion: the adjustment reads level 0 as built, and the expansion
      // into level 0 replaces it.
      if (g == 1 && c.adjust) {
        const float* base[3] = {hand.pyramids[0].GetGaussianPyramid(0), q.GetGaussianPyramid(0),
                                hand.pyramids[2].GetGaussianPyramid(0)};
        filter.AdjustLaplacian(q.GetLaplacianPyramid(0), base, w, h, q.GetPyramidStride(0), S);
      }
      q.ComputePyramidUpAndSub(q.GetGaussianPyramid(g), q.GetPyramidWidth(g), q.GetPyramidHeight(g),
                               q.GetPyramidStride(g), q.GetGaussianPyramid(g - 1), q.GetPyramidWidth(g - 1),
                               q.GetPyramidHeight(g - 1), q.GetPyramidStride(g - 1), q.GetLaplacianPyramid(g - 1),
                               q.GetPyramidStride(g - 1), temporary.data());
    }
    Plane16 want(w, h, 2), got(w, h, 2, -1), plain(w, h, 2);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        want.at(x, y) = int16_t(std::clamp(std::nearbyint(G(q, 0, x, y) * 128.0f), -32768.0f, 32767.0f));
    ycc.pyramids[1].MultirefRestoreFrame(got.px.data(), w, h, got.stride, S, ycc.pointers, photo::MULTIREF_U, 128.0f);
    ExpectSame(got, want, name);
    // Pyramid 2 served only as a reference in the steps by hand. Getting its source back exactly
    // shows that filtering and adjusting left its levels unchanged.
    hand.pyramids[2].RestoreFrame(plain.px.data(), w, h, plain.stride, 128.0f);
    ExpectSame(plain, hand.planes[2], name + " plain restore");
    EXPECT_NE(got.px, ycc.planes[1].px) << name << ": the collapse filtered";
  }
}

// One worker or many of a shared pool: the same levels and the same
// denoised bytes.
TEST(DenoisePyramid, AnyWorkerCountGivesTheSameBytes) {
  photo::PThreadPool pool;
  pool.CreateThread(4, 0);
  for (const DenoisePyramidMethod m : {photo::PYRAMID_METHOD_BINOMIAL, photo::PYRAMID_METHOD_CUBIC}) {
    Plane16 results[2] = {Plane16(64, 48), Plane16(64, 48)};
    std::vector<float> levels[2];
    for (int run = 0; run < 2; ++run) {
      YccPyramids ycc(64, 48, 1, m);  // the planes; the pyramids below are built on the pool
      for (auto& p : ycc.pyramids) {
        p.SetThreadPool(&pool);
        // 64 workers are far more than the 4 the pool is created with, so the request exceeds what
        // the pool can run at once.
        p.SetUsedThreadNumber(run ? 64 : 1);
      }
      for (int k = 0; k < 3; ++k)
        ycc.pyramids[k].ProcessFrame(ycc.planes[k].px.data(), 64, 48, ycc.planes[k].stride, 3, m,
                                     photo::PYRAMID_GAUSSIAN_AND_LAPLACIAN, 1.0f / 128);
      // Here k counts the levels of pyramid 1, not the planes. They are copied out before the
      // collapse, which overwrites and then drops them.
      for (int k = 0; k < 3; ++k) {
        const DenoisePyramid& p = ycc.pyramids[1];
        for (int y = 0; y < p.GetPyramidHeight(k); ++y)
          for (int x = 0; x < p.GetPyramidWidth(k); ++x) levels[run].push_back(G(p, k, x, y));
      }
      ycc.pyramids[1].SetChromaNoiseDeviation(3.0f, 3.0f);
      ycc.pyramids[1].MultirefRestoreFrame(results[run].px.data(), 64, 48, results[run].stride, 20.0f, ycc.pointers,
                                           photo::MULTIREF_U, 128.0f);
    }
    // Compares whole buffers, spare columns included. Both start as zeros with the same stride, so
    // a stray write past a row's width in only one run would show as well.
    EXPECT_EQ(results[0].px, results[1].px) << "method " << int(m);
    ASSERT_EQ(levels[0].size(), levels[1].size());
    // A comparison of bits, stricter than float equality: 0.0 and -0.0 would count as different.
    EXPECT_EQ(std::memcmp(levels[0].data(), levels[1].data(), levels[0].size() * 4), 0) << "method " << int(m);
  }
  pool.FreeThread();
}

// A pool that has stopped: the pyramid's own rows and the resizer's bands
// it hands back unrun are made up for, so the levels are those of a
// running pool and the restore is whole.
TEST(DenoisePyramid, StoppedPool) {
  photo::PThreadPool pool;
  pool.CreateThread(4, 0);
  // Declared after the pool and so destroyed before it; the pool pointer they hold stays valid for
  // their whole life.
  DenoisePyramid running, stopped;
  running.SetThreadPool(&pool);
  stopped.SetThreadPool(&pool);
  const Plane16 src = Random16(64, 48, 8, 0, 30000);
  // Flattens the three Gaussian levels and the two Laplacian ones into a single vector, so a whole
  // build can be compared with one ==.
  const auto levels = [](const DenoisePyramid& p) {
    std::vector<float> all;
    for (int k = 0; k < 3; ++k)
      for (int y = 0; y < p.GetPyramidHeight(k); ++y)
        for (int x = 0; x < p.GetPyramidWidth(k); ++x) {
          all.push_back(G(p, k, x, y));
          if (k < 2) all.push_back(L(p, k, x, y));
        }
    return all;
  };
  std::vector<std::vector<float>> want;
  for (const DenoisePyramidMethod m : kMethods) {
    running.ProcessFrame(src.px.data(), 64, 48, src.stride, 3, m, photo::PYRAMID_GAUSSIAN_AND_LAPLACIAN, 1.0f / 128);
    want.push_back(levels(running));
  }
  // All the reference builds have to be done by now, since from here on the pool runs nothing. The
  // stopped pyramid keeps its pointer to the pool.
  pool.FreeThread();
  for (const DenoisePyramidMethod m : kMethods) {
    const std::string name = "stopped pool, method " + std::to_string(int(m));
    stopped.ProcessFrame(src.px.data(), 64, 48, src.stride, 3, m, photo::PYRAMID_GAUSSIAN_AND_LAPLACIAN, 1.0f / 128);
    // Indexes by the method's value, relying on want having been filled in kMethods order. The
    // floats must be equal exactly, so work made up for outside the pool has to give the same
    // results as on it.
    EXPECT_EQ(levels(stopped), want[size_t(m)]) << name;
    Plane16 out(64, 48, 3, -1);
    stopped.RestoreFrame(out.px.data(), 64, 48, out.stride, 128.0f);
    ExpectSame(out, src, name);
  }
}

// Each large buffer of a build and of a denoising collapse that cannot be
// had, in turn: std::bad_alloc, and the pyramid built again works.
TEST(DenoisePyramid, FailedBuffersThrowAndARebuildWorks) {
  // Restricts the failures to requests above 4096 bytes, which leaves small allocations such as
  // short strings alone.
  const auto large = [](size_t size) { return size > 4096; };
  for (const DenoisePyramidMethod m : {photo::PYRAMID_METHOD_BINOMIAL, photo::PYRAMID_METHOD_CUBIC}) {
    YccPyramids ycc(64, 48, 3, m);
    DenoisePyramid& p = ycc.pyramids[1];
    const Plane16& src = ycc.planes[1];
    const std::function<void()> build = [&] {
      p.ProcessFrame(src.px.data(), 64, 48, src.stride, 3, m, photo::PYRAMID_GAUSSIAN_AND_LAPLACIAN, 1.0f / 128);
    };
    Plane16 want(64, 48), out(64, 48);
    build();
    p.MultirefRestoreFrame(want.px.data(), 64, 48, want.stride, 20.0f, ycc.pointers, photo::MULTIREF_U, 128.0f);
    // Step 0 fails buffers of the build and step 1 those of the collapse. The inner loop has no
    // end condition of its own: fail goes up until a run completes without hitting a failure,
    // which means that each buffer has had its turn.
    for (int step = 0; step < 2; ++step)
      for (int fail = 0;; ++fail) {
        engutil::g_memory_manager.FreeUnused();
        // Built before the failure is armed, so that in step 1 only the collapse's own buffers are
        // counted.
        if (step == 1) build();
        failalloc::FailAfter(fail, large);
        bool threw = false;
        try {
          if (step == 0) build();
          else p.MultirefRestoreFrame(out.px.data(), 64, 48, out.stride, 20.0f, ycc.pointers, photo::MULTIREF_U, 128.0f);
        } catch (const std::bad_alloc&) {
          threw = true;
        }
        const bool failed = failalloc::Failed();
        // Switched off before the checks and the rebuild, which need their memory to be granted.
        failalloc::FailNone();
        // Checks both directions: a refused buffer must surface as std::bad_alloc, and nothing may
        // throw it when no buffer was refused.
        EXPECT_EQ(threw, failed) << "method " << int(m) << " step " << step << " buffer " << fail;
        if (!failed) break;
        // Only p is rebuilt. Pyramids 0 and 2 are built once per method and serve every collapse,
        // including those cut short, so matching want also depends on their levels staying
        // unchanged.
        build();
        p.MultirefRestoreFrame(out.px.data(), 64, 48, out.stride, 20.0f, ycc.pointers, photo::MULTIREF_U, 128.0f);
        ExpectSame(out, want, "after a failed buffer " + std::to_string(fail));
        // Bounds the open loop: should failures still be reported at 40, the test ends here
        // instead of running on forever.
        ASSERT_LT(fail, 40);
      }
  }
}

}  // namespace
