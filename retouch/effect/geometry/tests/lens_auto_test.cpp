// Lens correction's automatic profile model (tables, root ratios, the
// single-point mapping), the tile renderer in its plain, two-pixel and
// stripe forms, and the crop, warped-point and mask queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>

#include "kit/TestSwitches.h"
#include "retouch/effect/geometry/LensCorrect.h"
#include "retouch/common/RetouchModuleInfo.h"

namespace {

// One radial profile: the ratio at relative radius u is 1 + p1*u^2 + p2*u^4 + p3*u^6. With p1 =
// 0.3 alone, u = 0.5 gives 1.075. Scale and weight matter only in some of the calls, so the tests
// that depend on them pass them explicitly.
tagLensCorrectParams Params(double p1, double p2, double p3, double scale = 1.0, double weight = 0.5) {
  tagLensCorrectParams p;
  p.dParam1 = p1;
  p.dParam2 = p2;
  p.dParam3 = p3;
  p.dScale = scale;
  p.dWeight = weight;
  return p;
}

// A profile that bends nothing. Passed in the second place, it leaves the first profile to act
// alone.
const tagLensCorrectParams kZero = Params(0, 0, 0);

std::vector<double> Table(const double* p, int n) { return std::vector<double>(p, p + n); }

// Must agree with the length of the tables the lens object allocates, since the tests read that
// many entries. R = 40.3 gives 42 entries, indices 0 to 41, so the entry above the largest radius
// is still there for interpolation.
int TableSize(double R) { return static_cast<int>(2.5 + R); }

// A 16-bit BGRA tile of w x h whose channels are smooth ramps.
struct Tile {
  // buffer.pBuffer points into this object's pixels. Moving a Tile keeps that valid, because the
  // vector's storage moves along, but a copy's buffer still refers to the original's samples. Use
  // only pixels or at() on a copy.
  Tile(int w, int h) : pixels(static_cast<size_t>(w) * h * 4) {
    buffer.pBuffer = pixels.data();
    buffer.nWidth = w;
    buffer.nHeight = h;
    buffer.nStride = 4 * w;
    buffer.nColorDepth = 16;
    buffer.nChannelBoundary = 65535;
    buffer.nChannelNumber = 4;
  }
  // The ramps are linear and gentle, so small position errors give small colour errors. On the
  // largest tile here, 41x30, the channels stay between 1000 and 60000 and do not wrap. Alpha
  // starts at 40000, which sets it apart from the 0 and 65535 of filled pixels.
  static Tile Ramp(int w, int h) {
    Tile t(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        PIXEL* p = t.at(x, y);
        p[0] = static_cast<PIXEL>(1000 + 400 * x + 150 * y);
        p[1] = static_cast<PIXEL>(30000 + 200 * x - 250 * y);
        p[2] = static_cast<PIXEL>(60000 - 300 * x - 120 * y);
        p[3] = static_cast<PIXEL>(40000 + 7 * x + 11 * y);
      }
    return t;
  }
  PIXEL* at(int x, int y) { return pixels.data() + static_cast<size_t>(y) * buffer.nStride + 4 * x; }
  std::vector<PIXEL> pixels;
  tagPixelBuffer buffer;
};

// The largest channel difference, leaving out a border of the given width.
int MaxDifference(const Tile& a, const Tile& b, int border = 0) {
  int d = 0;
  // Size and stride are taken from a alone, so both tiles must have the same dimensions.
  const int w = a.buffer.nWidth, h = a.buffer.nHeight;
  for (int y = border; y < h - border; ++y)
    for (int x = border; x < w - border; ++x)
      for (int c = 0; c < 4; ++c) {
        const size_t i = static_cast<size_t>(y) * a.buffer.nStride + 4 * x + c;
        d = std::max(d, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
      }
  return d;
}

tagVxRECT Whole(int w, int h) { return tagVxRECT{0, 0, w, h}; }

// Distortion, both colour fringes and vignetting, manual and automatic, all
// reading inside the image.
CLensCorrectSetting Everything() {
  tagLensCorrectSetting s;
  s.nDistortion = -20;
  s.nCARed = 30;
  s.nCABlue = -25;
  s.autoSetting1.DistortParams = Params(0.05, -0.01, 0);
  s.autoSetting1.CARedParams = Params(0.002, 0, 0);
  s.autoSetting1.CABlueParams = Params(-0.002, 0, 0);
  s.autoSetting1.VignetteParams = Params(0.3, 0.1, 0);
  return CLensCorrectSetting(s);
}

// ---------------------------------------------------------------------------
// Tables

TEST(LensAutoTables, ASmallImageGetsTablesOfOnes) {
  CLensCorrect lens;
  // The table functions take the pointer by reference and set it to an array that the caller
  // releases with delete[]. The same pointer is passed again on later calls, so it must start as
  // null or hold such an array.
  double* forward = nullptr;
  double* inverse = nullptr;
  const tagLensCorrectParams p = Params(0.4, -0.2, 0.1);
  for (double R : {0.5, 1.0}) {
    // The coefficients are far from zero, so the ones come from the small radius. For R = 0.5 and
    // R = 1.0 the tables have 3 entries each.
    ASSERT_EQ(lens.m_fnCalRadialVector(R, p, kZero, 1.0, forward), S_OK);
    ASSERT_EQ(lens.m_fnCalRadialVector_Inv(R, 0.5, p, kZero, 1.0, inverse), S_OK);
    for (double v : Table(forward, TableSize(R))) EXPECT_EQ(v, 1.0);
    for (double v : Table(inverse, TableSize(R))) EXPECT_EQ(v, 1.0);
  }
  delete[] forward;
  delete[] inverse;
}

TEST(LensAutoTables, ZeroCoefficientsGiveRatioOneAndLeaveThePoint) {
  CLensCorrect lens;
  for (double t : {0.0, 1.0, 17.5, 40.0}) {
    // Starts at 0, a value the call must replace for the check to pass.
    double ratio = 0;
    lens.m_fnCalPolynomRoot(50.0, t, kZero, ratio);
    EXPECT_DOUBLE_EQ(ratio, 1.0) << t;
  }
  for (WarpStyle style : {Ref_Forward, Ref_Backward}) {
    double ox = 0, oy = 0;
    // The first profile is zero and the second is not, yet the point comes back bit for bit, in
    // both directions.
    lens.m_fnGetWarpPoint_ALC(3.25, 71.5, 49.5, 39.5, kZero, Params(0.3, 0, 0), 0.5, ox, oy, style);
    EXPECT_EQ(ox, 3.25);
    EXPECT_EQ(oy, 71.5);
  }
}

TEST(LensAutoTables, TheRootRatioSolvesThePolynomial) {
  CLensCorrect lens;
  const tagLensCorrectParams p = Params(-0.08, 0.02, -0.004);
  const double R = 64.03;
  std::vector<double> table(TableSize(R));
  lens.m_fnCalPolynomRootVector(R, static_cast<int>(table.size()), p, table.data());
  // At the centre the ratio would be 0 divided by 0, so entry 0 repeats entry 1.
  EXPECT_EQ(table[0], table[1]);
  for (size_t k = 1; k < table.size(); ++k) {
    // The table stores root over radius, so the root itself is table[k] * t. Put back into x +
    // p1*x^3 + p2*x^5 + p3*x^7 it must give t again. The last entry lies slightly beyond the
    // corner, at 65 / 64.03.
    const double t = k / R, x = table[k] * t;
    EXPECT_NEAR(x + p.dParam1 * std::pow(x, 3) + p.dParam2 * std::pow(x, 5) + p.dParam3 * std::pow(x, 7), t, 1e-9) << k;
    double single = 0;
    // The single-radius solver must agree with the table, since both describe the same mapping.
    lens.m_fnCalPolynomRoot(R, static_cast<double>(k), p, single);
    EXPECT_NEAR(single, table[k], 1e-9) << k;
  }
}

TEST(LensAutoTables, HalfTheSensorReadsEachEntryAtHalfItsRadius) {
  CLensCorrect lens;
  const tagLensCorrectParams p = Params(0.3, -0.1, 0.02);
  const double R = 40.3;
  const int n = TableSize(R);
  double* full = nullptr;
  double* half = nullptr;
  for (double s : {1.0, 2.5}) {
    ASSERT_EQ(lens.m_fnCalRadialVector(R, p, kZero, 1.0, full), S_OK);
    ASSERT_EQ(lens.m_fnCalRadialVector(R, p, kZero, s, half), S_OK);
    EXPECT_EQ(Table(full, n), Table(half, n)) << "a ratio of 1 or more resamples nothing";
  }
  ASSERT_EQ(lens.m_fnCalRadialVector(R, p, kZero, 0.5, half), S_OK);
  for (int i = 0; i < n; ++i) {
    // At half the sensor, entry i is the full table read at radius i / 2. Entry 5 reads radius
    // 2.5, the mean of entries 2 and 3, while entry 4 is simply entry 2. The last entry, 41, needs
    // entries 20 and 21.
    const int k = i / 2;
    const double expected = i % 2 == 0 ? full[k] : (full[k] + full[k + 1]) / 2;
    EXPECT_DOUBLE_EQ(half[i], expected) << i;
  }
  delete[] full;
  delete[] half;
}

TEST(LensAutoTables, TwoProfilesBlendByTheirWeights) {
  CLensCorrect lens;
  // The second profile has a scale of -1 but still counts with its full weight, so the scale does
  // not switch a profile off in this table.
  const tagLensCorrectParams a = Params(0.3, 0, 0, 1.0, 0.25), b = Params(-0.1, 0.05, 0, -1.0, 0.75);
  const double R = 20.0;
  double* table = nullptr;
  ASSERT_EQ(lens.m_fnCalRadialVector(R, a, b, 1.0, table), S_OK);
  for (int i = 0; i < TableSize(R); ++i) {
    // At i = 10, u is 0.5: the first profile gives 0.25 * 1.075 = 0.26875 and the second 0.75 *
    // 0.978125, about 0.73359, together about 1.00234.
    const double u = i / R;
    EXPECT_DOUBLE_EQ(table[i], 0.25 * (1 + 0.3 * u * u) + 0.75 * (1 - 0.1 * u * u + 0.05 * std::pow(u, 4)));
  }
  delete[] table;
}

TEST(LensAutoTables, TheInverseTableIsNormalisedAndNeverRises) {
  CLensCorrect lens;
  double* table = nullptr;
  // The largest root ratio (above 1) is the first one: it becomes exactly 1.
  ASSERT_EQ(lens.m_fnCalRadialVector_Inv(1.2, 0.6, Params(-0.5, 0.3, 0), kZero, 1.0, table), S_OK);
  EXPECT_EQ(*std::max_element(table, table + TableSize(1.2)), 1.0);
  // Rising ratios above 1 keep their shape: the root table over its largest
  // (last) entry, not flattened by the rule for the other branch.
  const double R = 50.0;
  const int n = TableSize(R);
  const tagLensCorrectParams rising = Params(-0.15, 0.02, -0.004);
  std::vector<double> roots(n);
  lens.m_fnCalPolynomRootVector(R, n, rising, roots.data());
  // Confirms that the chosen coefficients really give rising ratios; otherwise the shape check
  // below would prove nothing.
  ASSERT_GT(roots[n - 1], roots[1]);
  ASSERT_EQ(lens.m_fnCalRadialVector_Inv(R, 30.0, rising, kZero, 1.0, table), S_OK);
  EXPECT_EQ(table[n - 1], 1.0);
  // The expected values hold only the first profile's roots. If the zero profile were blended in
  // at its weight of 0.5, its constant share would flatten the curve and these quotients would not
  // match.
  for (int k = 0; k < n; ++k) EXPECT_DOUBLE_EQ(table[k], roots[k] / roots[n - 1]) << k;
  // Below 1 everywhere: the entry at Rn is the divisor.
  ASSERT_EQ(lens.m_fnCalRadialVector_Inv(R, 30.0, Params(0.2, 0, 0), kZero, 1.0, table), S_OK);
  // Rn is 30 here, so entry 30 is divided by itself. Entries nearer the centre may lie above 1.
  EXPECT_DOUBLE_EQ(table[30], 1.0);
  for (int k = 1; k < n; ++k) EXPECT_LE(table[k], table[k - 1]) << k;
  // Two rising profiles whose weights add up to less than one rise below 1:
  // the rise from the centre is kept, over the entry at Rn, not carried on
  // flat from the centre's ratio.
  const tagLensCorrectParams low1 = Params(-0.15, 0.02, -0.004, 1.0, 0.4), low2 = Params(-0.1, 0, 0, 1.0, 0.4);
  std::vector<double> roots2(n);
  lens.m_fnCalPolynomRootVector(R, n, low2, roots2.data());
  std::vector<double> blend(n);
  for (int k = 0; k < n; ++k) blend[k] = 0.4 * roots[k] + 0.4 * roots2[k];
  // Both conditions are needed to reach this branch: the weights add up to 0.8, which keeps the
  // blend below 1, and it must still rise towards the corner.
  ASSERT_LT(*std::max_element(blend.begin(), blend.end()), 1.0);
  ASSERT_GT(blend[n - 1], blend[1]);
  ASSERT_EQ(lens.m_fnCalRadialVector_Inv(R, 30.0, low1, low2, 1.0, table), S_OK);
  for (int k = 0; k < n; ++k) EXPECT_DOUBLE_EQ(table[k], blend[k] / blend[30]) << k;
  delete[] table;
}

TEST(LensAutoTables, ALookupOfARadiusThatIsNotANumberIsNotIndexed) {
  CLensCorrect lens;
  double* table = nullptr;
  ASSERT_EQ(lens.m_fnCalRadialVector(10.0, Params(0.5, 0, 0), kZero, 1.0, table), S_OK);
  // Converting a NaN or an infinity to an integer is undefined in C++, so such a radius must be
  // caught before it becomes an index. The answer is the neutral ratio 1.
  EXPECT_EQ(lens.m_fnLookup(table, std::numeric_limits<double>::quiet_NaN()), 1.0);
  EXPECT_EQ(lens.m_fnLookup(table, std::numeric_limits<double>::infinity()), 1.0);
  delete[] table;
}

// ---------------------------------------------------------------------------
// Rendering

class LensRender : public ::testing::Test {
 protected:
  // The version is a process-wide static that the tests overwrite, so it is saved here and put
  // back in TearDown.
  void SetUp() override { m_nSSE = RetouchModuleInfo::s_nSSEVersion; }
  void TearDown() override { RetouchModuleInfo::s_nSSEVersion = m_nSSE; }
  int m_nSSE = 0;
  pipelinekit::ScopedSwitches m_switches;
};

TEST_F(LensRender, ASettingWithoutEffectReproducesTheInput) {
  tagLensCorrectSetting record;
  // Vignetting coefficients whose scale is not positive do not render.
  record.autoSetting1.VignetteParams = Params(0.5, 0, 0, 0.0);
  record.autoSetting1.CARedParams = Params(0.01, 0, 0, -1.0);
  const CLensCorrectSetting setting(record);
  // With 29 columns the two-pixel form has one pixel left over in each row, so its tail is
  // compared too.
  const Tile in = Tile::Ramp(29, 21);
  for (int sse : {0, 5}) {
    RetouchModuleInfo::s_nSSEVersion = sse;
    for (bool stripes : {false, true}) {
      RetouchModuleInfo::s_bEnableSBMT = stripes;
      // A new object for each path, so that nothing one run may keep can help the next.
      CLensCorrect lens;
      Tile out(29, 21);
      ASSERT_EQ(lens.ApplyLensCorrect(in.buffer, out.buffer, setting, 29, 21, Whole(29, 21), Whole(29, 21)), S_OK);
      EXPECT_EQ(out.pixels, in.pixels) << sse << " " << stripes;
    }
  }
}

// The fill's alpha by path: transparent in the plain path and in the
// inline two-pixel loop with colour fringes, opaque in stripes and in the
// inline loop without them.
TEST_F(LensRender, ASourceOutsideTheInputTileIsGrey) {
  const Tile in = Tile::Ramp(10, 10);
  // The input tile ends at column 9 and the output starts at column 11, so with no correction each
  // output pixel looks for a source outside the tile. Both rectangles are positions in a 40x40
  // image, while the buffers hold only the 10x10 and 5x5 parts.
  const tagVxRECT rectIn{0, 0, 10, 10}, rectOut{11, 3, 16, 8};
  tagLensCorrectSetting fringes;
  fringes.nCARed = 10;  // moves red only: green still reads outside the tile
  struct Case {
    int sse;
    bool stripes;
    bool ca;
    PIXEL alpha;
  };
  for (const Case c : {Case{0, false, false, 0}, Case{0, true, false, 0}, Case{0, false, true, 0},
                       Case{5, false, false, 65535}, Case{5, false, true, 0}, Case{5, true, false, 65535},
                       Case{5, true, true, 65535}}) {
    RetouchModuleInfo::s_nSSEVersion = c.sse;
    RetouchModuleInfo::s_bEnableSBMT = c.stripes;
    pipelinekit::SetPoolThreads(2);
    CLensCorrect lens;
    Tile out(5, 5);
    const CLensCorrectSetting setting = c.ca ? CLensCorrectSetting(fringes) : CLensCorrectSetting();
    ASSERT_EQ(lens.ApplyLensCorrect(in.buffer, out.buffer, setting, 40, 40, rectIn, rectOut), S_OK);
    for (int i = 0; i < 25; ++i) {
      const PIXEL* p = out.pixels.data() + 4 * i;
      // 0x8000 is the middle of the 16-bit range, so the fill is a neutral grey on every path;
      // only its alpha differs.
      EXPECT_EQ(p[0], 0x8000);
      EXPECT_EQ(p[1], 0x8000);
      EXPECT_EQ(p[2], 0x8000);
      EXPECT_EQ(p[3], c.alpha) << c.sse << " " << c.stripes << " " << c.ca;
    }
  }
}

TEST_F(LensRender, NullPixelsAreRefused) {
  CLensCorrect lens;
  Tile t(4, 4);
  // A default buffer has no pixels. It is passed once as source and once as destination, so each
  // side's check is reached on its own.
  tagPixelBuffer none;
  for (int sse : {0, 5}) {
    RetouchModuleInfo::s_nSSEVersion = sse;
    EXPECT_EQ(lens.ApplyLensCorrect(none, t.buffer, Everything(), 4, 4, Whole(4, 4), Whole(4, 4)), E_POINTER);
    EXPECT_EQ(lens.ApplyLensCorrect(t.buffer, none, Everything(), 4, 4, Whole(4, 4), Whole(4, 4)), E_POINTER);
  }
}

// The two-pixel form maps positions in single precision and truncates its
// bicubic sums: within 3 of the double-precision form on these ramps.
TEST_F(LensRender, TheTwoPixelFormFollowsThePlainOneAndStripesFollowInline) {
  const int w = 37, h = 26;
  const Tile in = Tile::Ramp(w, h);
  tagLensCorrectSetting noCA = Everything().m_LensCorrectSetting;
  // Fringes can come from the manual values or from the profile, so both have to be cleared to
  // reach the loop without them.
  noCA.nCARed = noCA.nCABlue = 0;
  noCA.autoSetting1.CARedParams = noCA.autoSetting1.CABlueParams = kZero;
  // Perspective makes some positions fall outside the image, which brings filled pixels into the
  // comparison.
  tagLensCorrectSetting perspective;
  perspective.nVertical = 10;
  perspective.nHorizontal = -8;
  perspective.nDistortion = -30;
  for (const CLensCorrectSetting& setting :
       {Everything(), CLensCorrectSetting(noCA), CLensCorrectSetting(perspective)}) {
    // Looking at the manual values alone is enough here, because in each of the three settings the
    // manual and the profile fringes are either both present or both absent.
    const bool bFringes = setting.m_LensCorrectSetting.nCARed != 0 || setting.m_LensCorrectSetting.nCABlue != 0;
    CLensCorrect lens;
    Tile plain(w, h), pairs(w, h), stripes(w, h);
    // The plain and two-pixel renderers are called directly, so the choice by s_nSSEVersion plays
    // no part; only the striping switch matters below.
    ASSERT_EQ(lens.m_fnCorrectAll(in.buffer, plain.buffer, setting, w, h, Whole(w, h), Whole(w, h)), S_OK);
    RetouchModuleInfo::s_bEnableSBMT = false;
    ASSERT_EQ(lens.m_fnCorrectAll_SSE4(in.buffer, pairs.buffer, setting, w, h, Whole(w, h), Whole(w, h)), S_OK);
    // The inline loop without colour fringes fills with an opaque grey, the
    // plain path with a transparent one.
    Tile pairsAsPlain = pairs;
    for (size_t i = 0; i < pairs.pixels.size(); i += 4) {
      const PIXEL* a = &plain.pixels[i];
      PIXEL* b = &pairsAsPlain.pixels[i];
      // Grey alone could be a coincidence, but the ramps' alpha starts at 40000, so grey together
      // with alpha 0 marks a fill.
      const bool bFilled = a[0] == 0x8000 && a[1] == 0x8000 && a[2] == 0x8000 && a[3] == 0;
      if (bFilled && std::equal(a, a + 3, b)) {
        ASSERT_EQ(b[3], bFringes ? 0 : 65535) << "at " << i / 4;
        b[3] = 0;
      }
    }
    // The strict limit leaves out a border of three pixels; the next line covers the whole tile
    // with a looser one.
    EXPECT_LE(MaxDifference(plain, pairsAsPlain, 3), 3);
    EXPECT_LE(MaxDifference(plain, pairsAsPlain), 64);
    // A lower bound as well, since two renderers that merely copied the input would agree
    // perfectly.
    EXPECT_GT(MaxDifference(plain, in), 100) << "the correction moves pixels";
    RetouchModuleInfo::s_bEnableSBMT = true;
    for (int threads : {1, 3}) {
      pipelinekit::SetPoolThreads(threads);
      ASSERT_EQ(lens.m_fnCorrectAll_SSE4(in.buffer, stripes.buffer, setting, w, h, Whole(w, h), Whole(w, h)), S_OK);
      // Equal but for the fill's alpha, which is opaque in stripes (and
      // already inline without colour fringes).
      for (size_t i = 0; i < pairs.pixels.size(); i += 4) {
        const PIXEL* a = &pairs.pixels[i];
        const PIXEL* b = &stripes.pixels[i];
        const bool bFilled = a[0] == 0x8000 && a[1] == 0x8000 && a[2] == 0x8000 && a[3] == 0;
        // A pixel that the inline loop filled with alpha 0 must be opaque in stripes. Any other
        // pixel, including a fill that is already opaque, must keep its alpha exactly.
        ASSERT_EQ(b[3], bFilled ? 65535 : a[3]) << threads << " at " << i / 4;
        ASSERT_TRUE(std::equal(a, a + 3, b)) << threads << " at " << i / 4;
      }
    }
  }
}

TEST_F(LensRender, TilesEqualTheWholeImage) {
  const int w = 41, h = 30;
  const Tile in = Tile::Ramp(w, h);
  struct Path {
    int sse;
    bool stripes;
  };
  for (const Path path : {Path{0, false}, Path{5, false}, Path{5, true}}) {
    SCOPED_TRACE(::testing::Message() << "sse " << path.sse << " stripes " << path.stripes);
    RetouchModuleInfo::s_nSSEVersion = path.sse;
    RetouchModuleInfo::s_bEnableSBMT = path.stripes;
    pipelinekit::SetPoolThreads(3);
    CLensCorrect lens;
    const CLensCorrectSetting setting = Everything();
    Tile whole(w, h);
    ASSERT_EQ(lens.ApplyLensCorrect(in.buffer, whole.buffer, setting, w, h, Whole(w, h), Whole(w, h)), S_OK);
    // Tiles starting on odd and even columns.
    for (const tagVxRECT out : {tagVxRECT{0, 0, 13, 11}, tagVxRECT{13, 11, 41, 30}, tagVxRECT{20, 0, 27, 30}}) {
      tagVxRECT rin;
      // The call order matters: the bound rectangle says which part of the image the output tile
      // needs, and only that part is copied into tileIn. If it were too small, some pixels would
      // read outside the tile and differ from the whole render.
      ASSERT_EQ(lens.GetBoundRectangle(w, h, setting, out, rin), S_OK);
      const int iw = int(rin.right - rin.left), ih = int(rin.bottom - rin.top);
      Tile tileIn(iw, ih);
      for (int y = 0; y < ih; ++y)
        std::copy_n(in.pixels.data() + (size_t(y + rin.top) * w + rin.left) * 4, 4 * iw, tileIn.at(0, y));
      const int ow = int(out.right - out.left), oh = int(out.bottom - out.top);
      Tile tileOut(ow, oh);
      // Width and height stay those of the whole image, and both rectangles are in its
      // coordinates. That keeps the centre and the radii the same for each tile, so an exact match
      // can be demanded.
      ASSERT_EQ(lens.ApplyLensCorrect(tileIn.buffer, tileOut.buffer, setting, w, h, rin, out), S_OK);
      for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x)
          for (int c = 0; c < 4; ++c)
            ASSERT_EQ(tileOut.at(x, y)[c], whole.at(int(out.left) + x, int(out.top) + y)[c])
                << out.left << "," << out.top << " at " << x << "," << y;
    }
  }
}

TEST(LensBounds, TheInputRectangleCoversTheSourcesWithTheBicubicMargin) {
  CLensCorrect lens;
  tagVxRECT rin;
  ASSERT_EQ(lens.GetBoundRectangle(100, 80, CLensCorrectSetting(), tagVxRECT{10, 20, 30, 40}, rin), S_OK);
  // With no correction the margins are plain to see: 4 columns on the left, 5 rows above, 5
  // columns on the right and 4 rows below. They are not symmetric, so treat each side by itself
  // when changing them.
  EXPECT_EQ(rin.left, 6);
  EXPECT_EQ(rin.top, 15);
  EXPECT_EQ(rin.right, 35);
  EXPECT_EQ(rin.bottom, 44);
  ASSERT_EQ(lens.GetBoundRectangle(100, 80, CLensCorrectSetting(), tagVxRECT{0, 0, 100, 80}, rin), S_OK);
  // The output touches all four edges, and the margins are cut off at the image instead of
  // reaching past it.
  EXPECT_EQ(rin.left, 0);
  EXPECT_EQ(rin.top, 0);
  EXPECT_EQ(rin.right, 100);
  EXPECT_EQ(rin.bottom, 80);
}

// ---------------------------------------------------------------------------
// Queries

tagLensCorrectSetting ManualRecord(int distortion, int vertical, int horizontal, int red, int blue) {
  // Sets the manual values only; both automatic profiles keep their defaults.
  tagLensCorrectSetting s;
  s.nDistortion = distortion;
  s.nVertical = vertical;
  s.nHorizontal = horizontal;
  s.nCARed = red;
  s.nCABlue = blue;
  return s;
}

TEST(LensCrop, TheCropFollowsTheManualValues) {
  struct Case {
    int w, h;
    tagLensCorrectSetting s;
    tagROI expected;
  };
  // An inset of 3 on a width of 100 gives 100 - 2 * 3 - 1 = 93, so one more column stays free on
  // the right than on the left. The height follows the same rule: 80 gives 73.
  const Case cases[] = {
      // Colour fringes only: every rectangle passes, the search ends at the
      // smallest inset.
      {100, 80, ManualRecord(0, 0, 0, 20, 0), {3, 3, 93, 73, 0.0f}},
      {80, 100, ManualRecord(0, 0, 0, 0, -20), {3, 3, 73, 93, 0.0f}},
      // Reading inward leaves no empty border.
      {100, 80, ManualRecord(-40, 0, 0, 0, 0), {0, 0, 100, 80, 0.0f}},
      // A few pixels across: nothing to test, the whole image.
      {5, 3, ManualRecord(50, 0, 0, 0, 0), {0, 0, 5, 3, 0.0f}},
  };
  for (const Case& c : cases) {
    CLensCorrect lens;
    // Filled with values that no case expects, so a field the call forgot to write would show, the
    // angle included.
    tagROI roi{-1, -1, -1, -1, 45.0f};
    ASSERT_EQ(lens.GetCropRegion(c.w, c.h, CLensCorrectSetting(c.s), roi), S_OK);
    EXPECT_EQ(roi.nLeft, c.expected.nLeft) << c.w << "x" << c.h;
    EXPECT_EQ(roi.nTop, c.expected.nTop);
    EXPECT_EQ(roi.nWidth, c.expected.nWidth);
    EXPECT_EQ(roi.nHeight, c.expected.nHeight);
    EXPECT_EQ(roi.fAngle, 0.0f);
  }
}

TEST(LensCrop, PositiveDistortionCropsInsideTheImage) {
  CLensCorrect lens;
  const CLensCorrectSetting setting(ManualRecord(60, 0, 0, 0, 0));
  tagROI roi{};
  ASSERT_EQ(lens.GetCropRegion(120, 90, setting, roi), S_OK);
  EXPECT_GT(roi.nLeft, 3);
  EXPECT_GT(roi.nTop, 3);
  // The same rule as in the cases above: twice the left inset plus the width is one less than the
  // image width.
  EXPECT_EQ(roi.nLeft + roi.nWidth + roi.nLeft, 120 - 1) << "centred";
  // The crop's border reads inside the image.
  const tagWinRect r{roi.nLeft, roi.nTop, roi.nLeft + roi.nWidth - 1, roi.nTop + roi.nHeight - 1};
  // The centre is ((120 - 1) / 2, (90 - 1) / 2), and r holds inclusive right and bottom positions,
  // hence the - 1 in each. A result of 0 is what the crop has to reach.
  EXPECT_EQ(lens.m_fnChkBoundaryPoints(120, 90, 59.5, 44.5, r, 0, 1, 0), 0);
}

TEST(LensWarpedPoint, AMarkerMovesWithTheCorrection) {
  const CLensCorrectSetting setting(ManualRecord(40, 0, 0, 0, 0));
  CLensCorrect lens;
  // Only the centre moves.
  tagWarppedPointSetting p;
  p.nX = 10;
  p.nY = 12;
  ASSERT_EQ(lens.GetWarppedPointSetting(100, 80, setting, Ref_Backward, p), S_OK);
  EXPECT_NE(p.nX, 10);
  // Radius, distance and angle were not set on p, and they must still read -1 after the call, not
  // a value worked out from -1.
  EXPECT_EQ(p.nRadius, -1);
  EXPECT_EQ(p.fDistance, -1.0f);
  EXPECT_EQ(p.fAngle, -1.0f);
  // Without a correction the point is left alone.
  tagWarppedPointSetting q;
  q.nX = 10;
  q.nY = 12;
  q.nRadius = 5;
  ASSERT_EQ(lens.GetWarppedPointSetting(100, 80, CLensCorrectSetting(), Ref_Forward, q), S_OK);
  EXPECT_EQ(q.nX, 10);
  // A radius was set this time, and with nothing to correct it too must come back unchanged.
  EXPECT_EQ(q.nRadius, 5);
}

TEST(LensWarpedPoint, TheAutomaticDistortionAloneMovesAMarkerButNotTheCentre) {
  tagLensCorrectSetting record;
  // Its scale is not looked at here.
  record.autoSetting1.DistortParams = Params(-0.2, 0.05, 0, 0.0);
  const CLensCorrectSetting setting(record);
  CLensCorrect lens;
  for (WarpStyle style : {Ref_Forward, Ref_Backward}) {
    tagWarppedPointSetting p;
    p.nX = 5;
    p.nY = 6;
    ASSERT_EQ(lens.GetWarppedPointSetting(101, 81, setting, style, p), S_OK);
    EXPECT_TRUE(p.nX != 5 || p.nY != 6) << style;
    tagWarppedPointSetting c;
    // In a 101x81 image the pixel (50, 40) is exactly the centre, where the radius is 0, so no
    // radial ratio can move it.
    c.nX = 50;
    c.nY = 40;
    ASSERT_EQ(lens.GetWarppedPointSetting(101, 81, setting, style, c), S_OK);
    EXPECT_EQ(c.nX, 50);
    EXPECT_EQ(c.nY, 40);
  }
}

TEST(LensWarpedPoint, ARadiusGrowsAtMostTwofold) {
  // A strong profile stretches the corner region about fivefold along the
  // radius: a radius of 3 would become 15.
  tagLensCorrectSetting record;
  record.autoSetting1.DistortParams = Params(3, 0, 0);
  CLensCorrect lens;
  tagWarppedPointSetting p;
  p.nX = 5;
  p.nY = 5;
  p.nRadius = 3;
  ASSERT_EQ(lens.GetWarppedPointSetting(100, 80, CLensCorrectSetting(record), Ref_Forward, p), S_OK);
  // The cap is twice the input: 2 * 3 = 6 instead of about 15.
  EXPECT_EQ(p.nRadius, 6);
  // A mild one keeps the rounded distance.
  tagWarppedPointSetting m;
  m.nX = 1;
  m.nY = 1;
  m.nRadius = 16;
  ASSERT_EQ(lens.GetWarppedPointSetting(100, 80, CLensCorrectSetting(ManualRecord(0, 100, 100, 0, 0)), Ref_Forward,
                                        m),
            S_OK);
  // Strictly between 16 and 32, which shows that the radius grew and that the cap did not decide
  // the result.
  EXPECT_GT(m.nRadius, 16);
  EXPECT_LT(m.nRadius, 32);
  tagWarppedPointSetting v;
  v.nX = 60;
  v.nY = 30;
  v.fDistance = 10.0f;
  v.fAngle = 90.0f;
  ASSERT_EQ(lens.GetWarppedPointSetting(100, 80, CLensCorrectSetting(ManualRecord(30, 0, 0, 0, 0)), Ref_Forward, v),
            S_OK);
  EXPECT_GT(v.fDistance, 5.0f);
  // A direction near 90 degrees is turned by the warp and must still be reported within one full
  // turn, 360 itself excluded.
  EXPECT_GE(v.fAngle, 0.0f);
  EXPECT_LT(v.fAngle, 360.0f);
}

struct Mask {
  // One byte per pixel, with the stride in bytes. data.pBuffer points into this object's bytes, so
  // a copied Mask must have it set again before use, as the tests below do.
  Mask(int w, int h, int stride) : bytes(static_cast<size_t>(stride) * h, 0) {
    data.pBuffer = bytes.data();
    data.nWidth = w;
    data.nHeight = h;
    data.nStride = stride;
  }
  std::vector<BYTE> bytes;
  tagBufferData data;
};

TEST(LensMask, TheIdentityReproducesTheMaskAndAWrongOutputIsRefused) {
  Mask in(13, 9, 16);
  for (size_t i = 0; i < in.bytes.size(); ++i) in.bytes[i] = static_cast<BYTE>(i * 37);
  CLensCorrect lens;
  for (WarpStyle style : {Ref_Forward, Ref_Backward}) {
    Mask out(13, 9, 16);
    ASSERT_EQ(lens.TransformMask(in.data, CLensCorrectSetting(), style, out.data), S_OK);
    // Only the 13 picture bytes of each row are compared; the three padding bytes are not part of
    // the promise.
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 13; ++x) EXPECT_EQ(out.bytes[y * 16 + x], in.bytes[y * 16 + x]);
  }
  // One output is too narrow and one too tall. The third has the right size but a stride of 14
  // against 16, so the strides must match as well, even where a row would fit.
  for (Mask out : {Mask(12, 9, 16), Mask(13, 10, 16), Mask(13, 9, 14)}) {
    // The loop variable is a copy whose pointer still refers to the list's element. Without this
    // line, the check for untouched bytes would look at the wrong buffer.
    out.data.pBuffer = out.bytes.data();
    EXPECT_EQ(lens.TransformMask(in.data, CLensCorrectSetting(ManualRecord(20, 0, 0, 0, 0)), Ref_Backward, out.data),
              E_INVALIDARG);
    EXPECT_TRUE(std::all_of(out.bytes.begin(), out.bytes.end(), [](BYTE b) { return b == 0; }));
  }
  Mask out(13, 9, 16);
  tagBufferData none;
  EXPECT_EQ(lens.TransformMask(none, CLensCorrectSetting(), Ref_Backward, out.data), E_POINTER);
}

// In place the mask is warped as into a buffer of its own: every output
// pixel reads the mask as it was before the call.
TEST(LensMask, InPlaceEqualsASeparateOutput) {
  Mask in(41, 29, 44);
  for (size_t i = 0; i < in.bytes.size(); ++i) in.bytes[i] = static_cast<BYTE>((i * 37) ^ (i >> 3));
  CLensCorrect lens;
  for (const CLensCorrectSetting& setting :
       {CLensCorrectSetting(ManualRecord(40, 0, 0, 0, 0)), CLensCorrectSetting(ManualRecord(-30, 25, -20, 0, 0)),
        Everything()}) {
    for (WarpStyle style : {Ref_Forward, Ref_Backward}) {
      Mask separate(41, 29, 44);
      ASSERT_EQ(lens.TransformMask(in.data, setting, style, separate.data), S_OK);
      // A setting that left the mask alone would make in-place and separate output equal without
      // proving anything.
      ASSERT_NE(separate.bytes, in.bytes) << "the setting must move the mask";
      Mask same = in;
      // The copy has to point at its own bytes; otherwise the call would overwrite in, which later
      // passes still need.
      same.data.pBuffer = same.bytes.data();
      ASSERT_EQ(lens.TransformMask(same.data, setting, style, same.data), S_OK);
      for (int y = 0; y < 29; ++y)
        ASSERT_TRUE(std::equal(&separate.bytes[y * 44], &separate.bytes[y * 44 + 41], &same.bytes[y * 44]))
            << style << " row " << y;
    }
  }
}

TEST(LensMask, ADistortionMovesTheMaskAndEmptiesWhatItReadsFromOutside) {
  Mask in(40, 30, 40);
  // With every input byte at 255, a 0 in the output cannot be a value taken from inside the mask.
  std::fill(in.bytes.begin(), in.bytes.end(), 255);
  Mask out(40, 30, 40);
  CLensCorrect lens;
  // Perspective reads beyond the image near some corners.
  ASSERT_EQ(lens.TransformMask(in.data, CLensCorrectSetting(ManualRecord(0, 60, 0, 0, 0)), Ref_Backward, out.data),
            S_OK);
  EXPECT_TRUE(std::any_of(out.bytes.begin(), out.bytes.end(), [](BYTE b) { return b == 0; }));
  // The centre pixel (20, 15) must be full. The output starts as zeros, so this also shows that
  // the call wrote to it.
  EXPECT_EQ(out.bytes[15 * 40 + 20], 255);
}

// The registry's one lens object serves the render and the queries from
// several threads at once.
TEST(LensConcurrency, CallsOnOneObjectDoNotOverlap) {
  pipelinekit::ScopedSwitches switches;
  CLensCorrect lens;
  const Tile in = Tile::Ramp(33, 24);
  Tile reference(33, 24);
  {
    // The reference comes from a separate object before any thread starts, so it cannot be
    // affected by what is being tested.
    CLensCorrect alone;
    ASSERT_EQ(alone.ApplyLensCorrect(in.buffer, reference.buffer, Everything(), 33, 24, Whole(33, 24), Whole(33, 24)),
              S_OK);
  }
  std::vector<std::thread> threads;
  // One slot per thread, with the size fixed beforehand, so the threads write to different
  // elements and need no lock.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        // Even threads render and compare with the reference, while odd ones run queries whose
        // sizes and settings change on each pass. If the object kept working state between or
        // during calls without guarding it, the queries would disturb the renders.
        if (t % 2 == 0) {
          Tile out(33, 24);
          if (lens.ApplyLensCorrect(in.buffer, out.buffer, Everything(), 33, 24, Whole(33, 24), Whole(33, 24)) !=
                  S_OK ||
              out.pixels != reference.pixels)
            ++failures[t];
        } else {
          tagROI roi{};
          lens.GetCropRegion(60 + i, 50, CLensCorrectSetting(ManualRecord(30 + i, 5, 0, 0, 0)), roi);
          tagWarppedPointSetting p;
          p.nX = i;
          lens.GetWarppedPointSetting(70, 40 + i, CLensCorrectSetting(ManualRecord(-10, 0, i, 0, 0)), Ref_Forward, p);
        }
      }
    });
  // All threads are joined before failures is read, and only then is the result checked, on the
  // main thread.
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
