// The version-4 source mixer: its multi-scale edge map, its weight table
// and the mix of source detail back into the denoised luma, whole and on
// any number of workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "FailingAlloc.h"
#include "photo/denoise/EdgeSmooth.h"
#include "photo/denoise/SourceMixer.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/AmbrelConfig.h"

namespace photo {
namespace {

// An 8-bit plane whose rows are pad bytes longer than the picture. The tests compare px as a
// whole, so a write into the gap after a row shows up as well as a wrong pixel. Copies are deep,
// because the vector owns the bytes.
struct Plane {
  int w = 0, h = 0, stride = 0;
  std::vector<uint8_t> px;
  Plane(int width, int height, int pad = 16) : w(width), h(height), stride(width + pad) {
    px.assign(size_t(stride) * h, 0);
  }
  uint8_t& at(int x, int y) { return px[size_t(y) * stride + x]; }
  uint8_t at(int x, int y) const { return px[size_t(y) * stride + x]; }
  uint8_t* data() { return px.data(); }
};

// Smooth structure with a little noise, dark and bright parts.
Plane Textured(int w, int h, unsigned seed) {
  Plane p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The generator relies on unsigned wrap-around. The noise below is taken from bit 16 upwards
      // because the low bits of such a generator repeat after short periods.
      seed = seed * 1103515245u + 12345u;
      // The terms span 110 - 70 - 40 = 0 up to 110 + 70 + 40 + 23 = 243, so samples fall on both
      // sides of 128, below which a flat area gives no edge value.
      const double v = 110 + 70 * std::sin(x / 6.0 + y / 23.0) + 40 * std::cos(y / 4.0) + (seed >> 16) % 24;
      p.at(x, y) = uint8_t(std::clamp(v, 0.0, 255.0));
    }
  return p;
}

// Runs the mixer on a map with rows rounded up to 16 columns (36 becomes 48) and returns it
// packed, so that callers index it as y * w + x. The map starts as 0xEE, which makes a pixel the
// mixer skipped visible.
std::vector<uint8_t> EdgeMap(SourceMixer& mixer, Plane& s) {
  const int stride = (s.w + 15) / 16 * 16;
  std::vector<uint8_t> e(size_t(stride) * s.h, 0xEE);
  mixer.GetMultiScaleEdgeMap(e.data(), stride, s.data(), s.w, s.h, s.stride);
  // Only the W columns of each row.
  std::vector<uint8_t> out;
  for (int y = 0; y < s.h; ++y) out.insert(out.end(), e.begin() + y * stride, e.begin() + y * stride + s.w);
  return out;
}

// The three stages whole, on the calling thread.
std::vector<uint8_t> WholeEdgeMap(Plane& s) {
  // The half-size planes and the full-size map have their own strides: for w = 100, wh is 50, as
  // is 64 and es is 112.
  const int wh = s.w / 2, hh = s.h / 2, as = (wh + 15) / 16 * 16, es = (s.w + 15) / 16 * 16;
  std::vector<uint8_t> a(size_t(as) * hh), e2(a.size()), c(a.size()), e(size_t(es) * s.h);
  // The order matters: this stage fills the half-size picture a and its edges e2, the next derives
  // c from a, and the last one combines the source, e2 and c into the full-size map.
  SourceMixer::GetSourceTo2xToEdge2x(s.data(), a.data(), e2.data(), s.w, s.h, s.stride, as, as);
  SourceMixer::GetSourceTo2xToEdge1x(a.data(), c.data(), wh, hh, as, as);
  SourceMixer::ComputeEdge1xAndTotalEdgeSum(s.data(), e2.data(), c.data(), e.data(), s.w, s.h, s.stride, as, as,
                                            es);
  std::vector<uint8_t> out;
  for (int y = 0; y < s.h; ++y) out.insert(out.end(), e.begin() + y * es, e.begin() + y * es + s.w);
  return out;
}

// A flat plane has no edges, so what is left is the brightness part of the map. The expected
// values follow 2 * max(value - 128, 0): 200 gives 144, 255 gives 254, and 128 or less gives 0.
TEST(V4SourceMixerEdgeMap, FlatPlanes) {
  struct Case {
    int w, h, value, expected;
  } cases[] = {{48, 32, 100, 0}, {48, 32, 200, 144}, {12, 12, 200, 144}, {20, 16, 128, 0},
               {64, 300, 200, 144}, {64, 300, 100, 0}, {16, 12, 255, 254}};
  for (const Case& c : cases)
    for (int workers : {1, 3}) {
      SourceMixer mixer(workers);
      Plane s(c.w, c.h);
      // The fill covers the bytes after each row too, so the result does not hinge on whether they
      // are read.
      std::fill(s.px.begin(), s.px.end(), uint8_t(c.value));
      const auto e = EdgeMap(mixer, s);
      for (size_t i = 0; i < e.size(); ++i)
        ASSERT_EQ(e[i], c.expected) << c.w << "x" << c.h << " of " << c.value << " at " << i << ", " << workers;
    }
}

// Both levels, 40 and 80, lie below 128, so the brightness part adds nothing and the map shows the
// edge response alone.
TEST(V4SourceMixerEdgeMap, StepGivesAPeakAndWideTails) {
  // Columns 17 to 30 of the middle row. The step lies between columns 23 and 24, which hold the
  // two peaks of 160, and the response fades to nothing over seven columns on either side.
  const uint8_t row16[14] = {3, 8, 15, 25, 43, 68, 160, 160, 68, 43, 25, 15, 8, 3};
  // One worker runs the banded stages (H/2 = 16 >= 8), four the whole ones.
  for (int workers : {1, 4}) {
    SourceMixer mixer(workers);
    Plane s(48, 32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 48; ++x) s.at(x, y) = x < 24 ? 40 : 80;
    const auto e = EdgeMap(mixer, s);
    for (int x = 0; x < 48; ++x) {
      const int expected = (x >= 17 && x <= 30) ? row16[x - 17] : 0;
      EXPECT_EQ(e[16 * 48 + x], expected) << "column " << x << ", " << workers;
    }
  }
}

TEST(V4SourceMixerEdgeMap, EdgeRowsRepeatTheirNeighbours) {
  // With two workers, 12 rows are made whole (6 half-size rows against the 16 needed), while 40
  // and 296 rows are made in bands (20 and 148). The repeated border rows must come out of both
  // paths.
  for (int h : {12, 40, 296}) {
    Plane s = Textured(36, h, 7u + h);
    SourceMixer mixer(2);
    const auto e = EdgeMap(mixer, s);
    for (int x = 0; x < 36; ++x) {
      EXPECT_EQ(e[x], e[36 + x]) << h;
      EXPECT_EQ(e[(h - 1) * 36 + x], e[(h - 2) * 36 + x]) << h;
    }
    // The half-size edge map: column 0 repeats column 1, the last column
    // the one before it, and so do its first and last rows.
    const int wh = 18, hh = h / 2, as = 32;
    std::vector<uint8_t> a(size_t(as) * hh), e2(a.size());
    SourceMixer::GetSourceTo2xToEdge2x(s.data(), a.data(), e2.data(), 36, h, s.stride, as, as);
    for (int y = 0; y < hh; ++y) {
      EXPECT_EQ(e2[y * as], e2[y * as + 1]) << h << " row " << y;
      EXPECT_EQ(e2[y * as + wh - 1], e2[y * as + wh - 2]) << h << " row " << y;
    }
    for (int x = 0; x < wh; ++x) {
      EXPECT_EQ(e2[x], e2[as + x]) << h;
      EXPECT_EQ(e2[(hh - 1) * as + x], e2[(hh - 2) * as + x]) << h;
    }
    // A is the rounded-up 2 x 2 average.
    auto avg = [](int p, int q) { return (p + q + 1) >> 1; };
    // Entry (3, 1) covers source columns 6 and 7 of rows 2 and 3. Rounding up happens twice, which
    // differs from one rounded sum: pixels 0, 0, 0, 1 give avg(0, avg(0, 1)) = 1, whereas (1 + 2)
    // >> 2 would give 0.
    EXPECT_EQ(a[as + 3], avg(avg(s.at(6, 2), s.at(7, 2)), avg(s.at(6, 3), s.at(7, 3))));
  }
}

TEST(V4SourceMixerEdgeMap, BandsGiveTheWholeMap) {
  // 288 rows: H / 2 = 144 >= 8 N for every count below, so the map is made
  // in bands; 40 rows make it whole from two workers on.
  for (int h : {288, 40})
    for (int workers : {1, 2, 5, 16}) {
      Plane s = Textured(100, h, 99u);
      // The reference calls the three stages directly over the full height, so a band that takes
      // wrong neighbour rows at its seams differs from it.
      const auto whole = WholeEdgeMap(s);
      SourceMixer mixer(workers);
      ASSERT_EQ(EdgeMap(mixer, s), whole) << h << " rows, " << workers << " workers";
    }
  // The map has structure to compare: edges, bright flats and dark flats.
  Plane s = Textured(100, 288, 99u);
  const auto whole = WholeEdgeMap(s);
  const auto [lo, hi] = std::minmax_element(whole.begin(), whole.end());
  // Guards against an empty comparison: a constant map would agree for every worker count and
  // prove nothing.
  EXPECT_LT(*lo, 80);
  EXPECT_GT(*hi, 200);
}

TEST(V4SourceMixerEdgeMap, RefusedSizesLeaveTheMapAlone) {
  // 10 and 18 are not multiples of 4, and 8 is less than 12, the smallest side that other tests
  // here use with success. Width and height are spoiled in turn, so a check of one side alone
  // fails.
  for (auto [w, h] : {std::pair{20, 10}, {18, 16}, {16, 18}, {8, 16}, {16, 8}}) {
    SourceMixer mixer(2);
    Plane s(w, h);
    const int stride = (w + 15) / 16 * 16;
    std::vector<uint8_t> e(size_t(stride) * h, 0xEE);
    mixer.GetMultiScaleEdgeMap(e.data(), stride, s.data(), w, h, s.stride);
    // The whole buffer is checked, including the columns between w and the stride.
    EXPECT_TRUE(std::all_of(e.begin(), e.end(), [](uint8_t v) { return v == 0xEE; })) << w << "x" << h;
    EXPECT_FALSE(SourceMixer::IsSupportedSize(w, h));
  }
}

// The entries follow (255 - s) * (128 + e) / 3 in whole numbers, capped at 16384. For s = 64 and e
// = 0 that is 191 * 128 / 3 = 8149; for e = 130 it would be 16426, so the cap applies.
TEST(V4SourceMixerWeightTable, Entries) {
  struct Case {
    int s, e, expected;
  } cases[] = {{64, 0, 8149},    {64, 64, 12224},  {64, 128, 16298}, {64, 130, 16384}, {64, 255, 16384},
               {128, 0, 5418},   {128, 64, 8128},  {128, 128, 10837}, {128, 255, 16213}, {200, 0, 2346},
               {200, 255, 7021}};
  int16_t table[256];
  for (const Case& c : cases) {
    SourceMixer::InitialWeightTable(table, c.s);
    EXPECT_EQ(table[c.e], c.expected) << "s " << c.s << " e " << c.e;
  }
  // At strength 0 only the constant 16384 is left of the blend used below 64, and at 255 the
  // factor 255 - s is zero. The edge value therefore has no influence at either end.
  for (auto [s, v] : {std::pair{0, 16384}, {255, 0}}) {
    SourceMixer::InitialWeightTable(table, s);
    for (int e = 0; e < 256; ++e) ASSERT_EQ(table[e], v) << s << " " << e;
  }
  // Strengths outside 0 ... 255 are taken as the nearest end (the entries
  // stay within 16 bits).
  for (auto [s, v] : {std::pair{-5, 16384}, {300, 0}, {100000, 0}}) {
    SourceMixer::InitialWeightTable(table, s);
    for (int e = 0; e < 256; ++e) ASSERT_EQ(table[e], v) << s << " " << e;
  }
  // Below 64 the table moves linearly towards 16384.
  SourceMixer::InitialWeightTable(table, 32);
  // Strength 32 lies halfway: 223 * 128 / 3 = 9514, and (32 * 9514 + 32 * 16384) / 64 = 12949, the
  // middle between 9514 and 16384.
  EXPECT_EQ(table[0], (32 * ((223 * 128) / 3) + 16384 * 32) / 64);
  SourceMixer::InitialWeightTable(table, 64);
  for (int e = 130; e < 256; ++e) ASSERT_EQ(table[e], 16384) << e;
  // An edge step adds 191 / 3, or about 64, so entries grow strictly until the cap is reached at
  // 130; entry 129 is still 16362.
  for (int e = 1; e < 130; ++e) ASSERT_GT(table[e], table[e - 1]) << e;
}

// The mix as the text has it, on the given edge map.
void ReferenceMix(const std::vector<uint8_t>& edge, const Plane& source, Plane& denoised, int strength) {
  const int w = source.w, h = source.h;
  std::vector<int> table(256);
  const int s = strength;
  for (int e = 0; e < 256; ++e) {
    const int q = (255 - s) * (128 + e) / 3;
    // 16384 is the full weight. The product is divided by 65536 further down, so this weight gives
    // back a quarter of t, and t holds about four times the detail.
    table[e] = std::min(s >= 64 ? q : (s * q + 16384 * (64 - s)) / 64, 16384);
  }
  std::vector<int> d(size_t(w) * h), sum(size_t(w) * h);
  // The detail of the whole plane is taken before any pixel is mixed, because denoised is
  // overwritten in place and later pixels need their neighbours' unmixed values.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) d[y * w + x] = source.at(x, y) - denoised.at(x, y);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int* r = &d[y * w];
      // A 1-2-1 sum across the row, with the first and last columns repeated outwards: at x = 0
      // the missing left neighbour counts as r[0], giving 3 * r[0] + r[1]. The border cases need a
      // width of at least 2.
      sum[y * w + x] = x == 0 ? 3 * r[0] + r[1] : x == w - 1 ? r[w - 2] + 3 * r[w - 1] : r[x - 1] + 2 * r[x] + r[x + 1];
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int above = sum[std::max(y - 1, 0) * w + x], below = sum[std::min(y + 1, h - 1) * w + x];
      // The 1-2-1 sum down the rows brings the weights to 16 in all, hence the 8 for rounding and
      // the shift by 4. For a uniform detail of 10 this is (160 + 8) >> 4 = 10.
      const int l = (above + 2 * sum[y * w + x] + below + 8) >> 4;
      const int t = 3 * d[y * w + x] + l + 2;
      // The quotient must be floored, not truncated. With weight 16384 and a uniform detail of
      // -10, t is -38 and the quotient -9.5; floor gives the exact -10, truncation would give -9.
      const int v = denoised.at(x, y) + int(std::floor(double(table[edge[y * w + x]]) * t / 65536.0));
      denoised.at(x, y) = uint8_t(std::clamp(v, 0, 255));
    }
}

// Applies the smoother in place with one worker, as the expected last step of a run. Initialize
// gets width then height, while EdgeDirectionSmooth gets height then width.
void Smooth(Plane& p, int strength) {
  EdgeSmooth smooth(1);
  smooth.Initialize(p.w, p.h);
  smooth.EdgeDirectionSmooth(p.data(), p.h, p.w, p.stride, strength, true);
}

// A unit: a YV12-like picture of its own whose chroma must never change.
struct Unit {
  Plane y, u, v;
  Unit(const Plane& luma) : y(luma), u(luma.w / 2, luma.h / 2), v(luma.w / 2, luma.h / 2) {
    // The chroma patterns differ between u and v and cover the row gaps, so swapped, copied or
    // overwritten planes are noticed.
    for (size_t i = 0; i < u.px.size(); ++i) {
      u.px[i] = uint8_t(i * 13);
      v.px[i] = uint8_t(i * 29 + 3);
    }
  }
  // The view points into this unit's own vectors, so it is valid only while the unit lives. A
  // copied Unit needs a view of its own.
  DenoiseImageYUV View() { return DenoiseImageYUV{y.w, y.h, y.stride, y.data(), u.data(), v.data()}; }
};

// A noisy source and a flattened denoised picture of it.
Unit Source(int w, int h) { return Unit(Textured(w, h, 5u)); }
// Flattens each luma row with a rounded 1-2-1 filter. It reads from source and writes to d, so
// columns already filtered do not feed the next ones.
Unit Denoised(const Unit& source) {
  Unit d = source;
  for (int y = 0; y < d.y.h; ++y)
    for (int x = 0; x < d.y.w; ++x) {
      const int lx = std::max(x - 1, 0), rx = std::min(x + 1, d.y.w - 1);
      d.y.at(x, y) = uint8_t((source.y.at(lx, y) + 2 * source.y.at(x, y) + source.y.at(rx, y) + 2) / 4);
    }
  // Shifts the chroma away from the source's, so a mixer that copied the source chroma into the
  // result would be caught.
  for (auto& b : d.u.px) b = uint8_t(b + 1);
  return d;
}

// The expected smoothing strength is the least of 4 * strength, 4 * (255 - detail) and 256.
// Strength 100 with detail 220 gives min(400, 140, 256) = 140, and strength 10 with detail 0 gives
// 40.
TEST(V4SourceMixer, Runs) {
  struct Case {
    const char* name;
    int strength, detail, bypass;
    int result;
    bool mixes;  // the reference mix runs
    int smooth;  // smoothing strength, -1 none
  } cases[] = {
      {"strength 0 copies the source", 0, 0, 0, 1, false, -1},
      {"strength 255 leaves the mix, smooths by detail 0", 255, 0, 0, 1, false, 256},
      {"strength 255 with detail 200", 255, 200, 0, 1, false, 4 * 55},
      {"strength 255 with detail 255", 255, 255, 0, 1, false, 0},
      {"strength 10, detail 0", 10, 0, 0, 1, true, 40},
      {"strength 100, detail 220", 100, 220, 0, 1, true, 140},
      {"strength 180, detail 0", 180, 0, 0, 1, true, 256},
      {"bypass", 100, 0, 1, 0, false, -1},
  };
  // 0 stands for 16 workers on one shared pool of three threads.
  PThreadPool pool;
  // The pool is declared outside the loops, so it outlives the mixers that are handed its address.
  pool.CreateThread(3, 0);
  for (const Case& c : cases)
    for (int workers : {1, 2, 16, 0}) {
      // Fresh pictures for every run, since the mixer writes its result into the denoised picture.
      // The constant source and before serve to show what must not change.
      const Unit source = Source(64, 272);
      Unit src = source;
      Unit den = Denoised(source);
      const Unit before = den;
      // Builds the expectation in the mixer's own order: begin with the source (strength 0) or the
      // denoised luma, mix if the case asks for it, then smooth. Bypass wins over strength and
      // keeps the denoised luma.
      Plane expected = c.strength == 0 && !c.bypass ? source.y : den.y;
      if (c.mixes) {
        SourceMixer reference(1);
        ReferenceMix(EdgeMap(reference, src.y), source.y, expected, c.strength);
      }
      // A strength of 0 still goes through the smoother here; only -1 leaves the step out.
      if (c.smooth >= 0) Smooth(expected, c.smooth);

      SourceMixer mixer(workers ? workers : 16);
      if (!workers) mixer.SetThreadPool(&pool);
      DenoiseParameter parameter;
      parameter.nLumaStrength = c.strength;
      parameter.nLumaDetail = c.detail;
      parameter.internalParameter.nBypassSourceMixer = c.bypass;
      mixer.SetDenoiseParameter(parameter);
      DenoiseImageYUV view = den.View();
      EXPECT_EQ(mixer.GetDenoiseImage(src.View(), view), c.result) << c.name;
      // Compares the full buffers, row gaps included, so bands that write past the picture width
      // fail too.
      EXPECT_EQ(den.y.px, expected.px) << c.name << ", " << workers << " workers";
      EXPECT_EQ(den.u.px, before.u.px) << c.name;
      EXPECT_EQ(den.v.px, before.v.px) << c.name;
      EXPECT_EQ(src.y.px, source.y.px) << c.name;
      EXPECT_EQ(src.u.px, source.u.px) << c.name;
      EXPECT_EQ(src.v.px, source.v.px) << c.name;
    }
}

TEST(V4SourceMixer, SmoothingStrengthIsTheThreeWayMinimum) {
  // Detail 0 and strength 10: 40, not 4 x 64; a changed strength shows.
  const Unit source = Source(64, 64);
  Unit src = source;
  Unit den = Denoised(source);
  Plane mixed = den.y;
  SourceMixer reference(1);
  ReferenceMix(EdgeMap(reference, src.y), source.y, mixed, 10);
  Plane at40 = mixed, at256 = mixed;
  Smooth(at40, 40);
  Smooth(at256, 256);
  // Without these two checks the test could pass on a picture where the smoothing strength makes
  // no difference.
  ASSERT_NE(at40.px, at256.px);
  ASSERT_NE(at40.px, mixed.px);
  SourceMixer mixer(2);
  DenoiseParameter parameter;
  parameter.nLumaStrength = 10;
  mixer.SetDenoiseParameter(parameter);
  DenoiseImageYUV view = den.View();
  mixer.GetDenoiseImage(src.View(), view);
  EXPECT_EQ(den.y.px, at40.px);
}

TEST(V4SourceMixer, MixRules) {
  // Strength 0 makes every table entry 16384.
  struct Case {
    const char* name;
    // With weight 16384 a uniform detail d comes back exactly: for 10, t = 30 + 10 + 2 = 42, a
    // quarter of it is 10.5, and the floor is 10. For 255, t = 1022 gives 255.
    int denoisedValue, detail;  // uniform planes
    int expected;
  } cases[] = {
      {"source equals denoised", 90, 0, 90},
      {"uniform detail 10", 90, 10, 100},
      {"uniform detail -10", 90, -10, 80},
      {"detail 255", 0, 255, 255},
  };
  for (const Case& c : cases)
    for (int workers : {1, 2, 16})
      for (int strength : {0, 255}) {
        Plane den(44, 44), src(44, 44);
        std::fill(den.px.begin(), den.px.end(), uint8_t(c.denoisedValue));
        std::fill(src.px.begin(), src.px.end(), uint8_t(c.denoisedValue + c.detail));
        std::vector<uint8_t> edge(size_t(48) * 44);
        // As 7 is odd, i * 7 runs through all 256 edge values, which shows that the map has no say
        // when the table is constant.
        for (size_t i = 0; i < edge.size(); ++i) edge[i] = uint8_t(i * 7);
        SourceMixer mixer(workers);
        mixer.MultiScaleEdgeBasedBlendMultiThread(edge.data(), 48, src.data(), src.stride, den.data(), den.stride,
                                                  44, 44, strength);
        // Strength 255 makes the table zero, so the denoised value must survive unchanged.
        const int expected = strength == 255 ? c.denoisedValue : c.expected;
        for (int y = 0; y < 44; ++y)
          for (int x = 0; x < 44; ++x)
            ASSERT_EQ(den.at(x, y), expected) << c.name << " " << workers << " " << strength << " at " << x << ","
                                              << y;
      }
}

TEST(V4SourceMixer, MixClampsAtBothEnds) {
  // A pixel whose neighbours carry much more detail than itself gets back
  // more than its own: past 255 (and below 0 for the mirror case).
  struct Case {
    // In the first case the centre has detail 5 among neighbours with 255. The local average is
    // (3080 + 8) >> 4 = 193, t is 15 + 193 + 2 = 210, and a quarter of it, 52, lifts 250 to 302,
    // which clamps to 255. The mirror case reaches 5 - 52 = -47 and clamps to 0.
    int source, neighbours, centre, expected;
  } cases[] = {{255, 0, 250, 255}, {0, 255, 5, 0}};
  for (const Case& c : cases) {
    Plane src(16, 16), den(16, 16);
    std::fill(src.px.begin(), src.px.end(), uint8_t(c.source));
    std::fill(den.px.begin(), den.px.end(), uint8_t(c.neighbours));
    den.at(5, 5) = uint8_t(c.centre);
    std::vector<uint8_t> edge(16 * 16, 0);
    SourceMixer mixer(2);
    mixer.MultiScaleEdgeBasedBlendMultiThread(edge.data(), 16, src.data(), src.stride, den.data(), den.stride, 16,
                                              16, 0);
    EXPECT_EQ(den.at(5, 5), c.expected);
    // Far from the odd pixel the detail is uniform, so the source value returns in full.
    EXPECT_EQ(den.at(0, 0), c.source);
  }
}

TEST(V4SourceMixer, WorkerCountsGiveTheSameBytes) {
  // Heights whose bands are uneven, one row long or empty for 16 workers.
  for (int h : {44, 256, 20})
    for (int strength : {30, 140}) {
      // Strength 30 uses the part of the table that is blended towards 16384, and 140 the plain
      // part.
      const Unit source = Source(48, h);
      Plane expected = Denoised(source).y;
      SourceMixer reference(1);
      Unit src = source;
      // One edge map serves all runs, so a difference can only come from the mix and its bands.
      const auto edge = EdgeMap(reference, src.y);
      ReferenceMix(edge, source.y, expected, strength);
      for (int workers : {1, 2, 16}) {
        Plane den = Denoised(source).y;
        SourceMixer mixer(workers);
        std::vector<uint8_t> padded(size_t(48) * h);
        // A straight copy works because the width of 48 is a multiple of 16, which makes the
        // packed rows and the stride the same.
        std::copy(edge.begin(), edge.end(), padded.begin());
        mixer.MultiScaleEdgeBasedBlendMultiThread(padded.data(), 48, src.y.data(), src.y.stride, den.data(),
                                                  den.stride, 48, h, strength);
        EXPECT_EQ(den.px, expected.px) << h << " rows, strength " << strength << ", " << workers << " workers";
      }
    }
}

TEST(V4SourceMixer, RefusedPlanesAreLeftAlone) {
  struct Case {
    // Beside unsupported sizes, 32 x 32 against 32 x 28 pairs two planes of different height, and
    // 0 x 0 an empty picture. Strength 0 is tried as well, because the plain copy must refuse them
    // too.
    int sw, sh, dw, dh;
  } cases[] = {{20, 10, 20, 10}, {18, 16, 18, 16}, {16, 8, 16, 8}, {32, 32, 32, 28}, {0, 0, 0, 0}};
  for (const Case& c : cases)
    for (int strength : {0, 100}) {
      // The buffers hold at least one pixel even for 0 x 0, so the views carry a real pointer and
      // the refusal rests on the size.
      Plane s(std::max(c.sw, 1), std::max(c.sh, 1)), d(std::max(c.dw, 1), std::max(c.dh, 1));
      std::fill(s.px.begin(), s.px.end(), uint8_t(200));
      std::fill(d.px.begin(), d.px.end(), uint8_t(7));
      SourceMixer mixer(2);
      DenoiseParameter parameter;
      parameter.nLumaStrength = strength;
      mixer.SetDenoiseParameter(parameter);
      DenoiseImageYUV sv{c.sw, c.sh, s.stride, s.data(), nullptr, nullptr};
      DenoiseImageYUV dv{c.dw, c.dh, d.stride, d.data(), nullptr, nullptr};
      EXPECT_EQ(mixer.GetDenoiseImage(sv, dv), 0) << c.sw << "x" << c.sh;
      EXPECT_TRUE(std::all_of(d.px.begin(), d.px.end(), [](uint8_t v) { return v == 7; })) << c.sw << "x" << c.sh;
    }
}

TEST(V4SourceMixer, RowUtilities) {
  const uint8_t a[5] = {0, 1, 255, 10, 3}, b[5] = {0, 2, 254, 11, 3};
  uint8_t out[5];
  SourceMixer::GetTwoRowAverage(a, b, out, 5);
  // Halves round up: 1 and 2 give 2, and 255 and 254 give 255, which needs more than 8 bits on the
  // way.
  const uint8_t expected[5] = {0, 2, 255, 11, 3};
  EXPECT_TRUE(std::equal(out, out + 5, expected));

  const uint8_t src[4] = {10, 20, 0, 255}, den[4] = {0, 30, 255, 0};
  int16_t detail[4], sum[4];
  SourceMixer::GetDetailAndHorizontalSumRow(src, den, detail, sum, 4);
  // Details reach 255 either way and the sums 1020, hence 16 bits. The first sum is 3 * 10 - 10 =
  // 20, the second 10 - 20 - 255 = -265.
  const int16_t d[4] = {10, -10, -255, 255}, s[4] = {20, -265, -265, 510};
  EXPECT_TRUE(std::equal(detail, detail + 4, d));
  EXPECT_TRUE(std::equal(sum, sum + 4, s));

  // A resize through the doubling paths: a flat plane stays flat.
  SourceMixer mixer(2);
  std::vector<uint8_t> small(16 * 8, 77), big(64 * 32, 0);
  mixer.ResizeImage(small.data(), 16, 8, 16, big.data(), 64, 32, 64);
  EXPECT_TRUE(std::all_of(big.begin(), big.end(), [](uint8_t v) { return v == 77; }));
  // 16 x 8 to 24 x 12 is a factor of 1.5, which doubling cannot reach, so the general resize is
  // tried too.
  std::vector<uint8_t> other(24 * 12, 0);
  mixer.ResizeImage(small.data(), 16, 8, 16, other.data(), 24, 12, 24);
  EXPECT_TRUE(std::all_of(other.begin(), other.end(), [](uint8_t v) { return v == 77; }));
}

TEST(V4SourceMixer, BlendRowsEveryWidth) {
  // The eight-lane steps and the columns after them, against the formula.
  unsigned seed = 3;
  // The lambda holds seed by reference, so the sequence runs on and every width gets new data.
  auto next = [&seed](int range) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 16) % unsigned(range));
  };
  int16_t table[256];
  SourceMixer::InitialWeightTable(table, 20);
  // Widths up to 40 pair zero to five full eight-lane steps with every remainder from 0 to 7.
  for (int w = 1; w <= 40; ++w) {
    std::vector<uint8_t> den(w), edge(w), out(w);
    std::vector<int16_t> detail(w), above(w), sum(w), below(w);
    for (int x = 0; x < w; ++x) {
      den[x] = uint8_t(next(256));
      edge[x] = uint8_t(next(256));
      detail[x] = int16_t(next(511) - 255);
      // A 1-2-1 sum of details lies within 4 * 255 = 1020 either way, and the draw covers that
      // whole range. The rows are drawn independently, so they also form combinations that a real
      // picture would hardly give.
      above[x] = int16_t(next(2041) - 1020);
      sum[x] = int16_t(next(2041) - 1020);
      below[x] = int16_t(next(2041) - 1020);
    }
    out = den;
    SourceMixer::BlendResultByEdgeRow(out.data(), detail.data(), above.data(), sum.data(), below.data(), edge.data(),
                                      table, w);
    for (int x = 0; x < w; ++x) {
      const int l = int(std::floor((above[x] + 2 * sum[x] + below[x] + 8) / 16.0));
      const int t = 3 * detail[x] + l + 2;
      const int v = den[x] + int(std::floor(double(table[edge[x]]) * t / 65536.0));
      ASSERT_EQ(out[x], std::clamp(v, 0, 255)) << "width " << w << " column " << x;
    }
    // Detail and sums of two rows against the formula.
    std::vector<uint8_t> a(w), b(w);
    for (int x = 0; x < w; ++x) {
      a[x] = uint8_t(next(256));
      b[x] = uint8_t(next(256));
    }
    SourceMixer::GetDetailAndHorizontalSumRow(a.data(), b.data(), detail.data(), sum.data(), w);
    // The expected border sums read two columns. Width 1 is therefore only run, not compared.
    if (w < 2) continue;
    for (int x = 0; x < w; ++x) {
      auto d = [&](int i) { return int(a[i]) - int(b[i]); };
      const int expected = x == 0 ? 3 * d(0) + d(1) : x == w - 1 ? d(w - 2) + 3 * d(w - 1) : d(x - 1) + 2 * d(x) + d(x + 1);
      ASSERT_EQ(detail[x], d(x)) << w << " " << x;
      ASSERT_EQ(sum[x], expected) << w << " " << x;
    }
  }
}

TEST(V4SourceMixerMemory, FailedAllocationLeavesTheLumaWholeOrMixed) {
  // Each system allocation of a call fails in turn (the pool's spare blocks
  // released first, so that every block of the call is a fresh one): the
  // call throws and the luma is untouched, or mixed but not smoothed when
  // the smoother's buffers fail; the next call gives the full result.
  const Unit source = Source(64, 160);
  const Unit denoised = Denoised(source);
  Plane mixed = denoised.y;
  {
    SourceMixer reference(1);
    Unit src = source;
    ReferenceMix(EdgeMap(reference, src.y), source.y, mixed, 100);
  }
  Plane full = mixed;
  // 4 * 64 = 256 is the cap, as strength 100 alone would ask for 400.
  Smooth(full, 4 * 64);
  // One mixer serves every round, so a round after a failure also shows that the failed call left
  // it usable.
  SourceMixer mixer(3);
  DenoiseParameter parameter;
  parameter.nLumaStrength = 100;
  mixer.SetDenoiseParameter(parameter);
  bool untouched = false, mixedOnly = false, completed = false;
  // k moves the failure one allocation further per round, until a call finishes without meeting
  // it. The limit of 400 ends the loop if that does not happen.
  for (int k = 0; k < 400 && !completed; ++k) {
    // The copies are made before the failure is armed, so their own allocations do not count.
    Unit src = source, den = denoised;
    DenoiseImageYUV view = den.View();
    engutil::g_memory_manager.FreeUnused();
    failalloc::FailAfter(k);
    bool threw = false;
    try {
      mixer.GetDenoiseImage(src.View(), view);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    // Read the state and disarm before the checks, because the comparisons and their messages may
    // allocate memory themselves.
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    // Clears the manager's failure flag by hand, so that one round's failure is not carried into
    // the next.
    engutil::g_memory_manager.bMemoryAllocationFailed = false;
    EXPECT_EQ(threw, failed) << k;
    EXPECT_EQ(den.u.px, denoised.u.px) << k;
    EXPECT_EQ(src.y.px, source.y.px) << k;
    if (!failed) {
      EXPECT_EQ(den.y.px, full.px);
      completed = true;
    } else if (den.y.px == denoised.y.px) {
      untouched = true;
    } else {
      // The only other state allowed is the complete mix without smoothing; a partly mixed plane
      // fails here.
      EXPECT_EQ(den.y.px, mixed.px) << k;
      mixedOnly = true;
    }
  }
  EXPECT_TRUE(completed);
  // Both kinds of failure must have occurred, or the loop did not reach the allocations of both
  // stages.
  EXPECT_TRUE(untouched);
  EXPECT_TRUE(mixedOnly);
}

// The expected bands follow n / count, rounded down below count * count rows and up from there on,
// with the rest in the last band. 10 over 4 gives 2, 2, 2, 4, and 17 over 4 gives 5, 5, 5, 2. Even
// bands drop to the next even number: 20 over 4 gives 4, not 5.
TEST(V4SourceMixer, BandRows) {
  struct Case {
    int n, count;
    bool even;
    std::vector<std::pair<int, int>> bands;
  } cases[] = {
      {10, 4, false, {{0, 2}, {2, 4}, {4, 6}, {6, 10}}},
      {17, 4, false, {{0, 5}, {5, 10}, {10, 15}, {15, 17}}},
      {20, 4, true, {{0, 4}, {4, 8}, {8, 12}, {12, 20}}},
      {3, 4, false, {{0, 0}, {0, 0}, {0, 0}, {0, 3}}},
      {64, 1, true, {{0, 64}}},
  };
  for (const Case& c : cases)
    for (int t = 0; t < c.count; ++t) {
      int first = -1, end = -1;
      SourceMixer::GetBandRows(c.n, c.count, t, c.even, first, end);
      EXPECT_EQ(std::make_pair(first, end), c.bands[t]) << c.n << " over " << c.count << ", band " << t;
    }
}

}  // namespace
}  // namespace photo
