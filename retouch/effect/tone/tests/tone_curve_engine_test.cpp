// The curve engine: stripe cutting of the tone jobs, the basic adjuster's
// table operations, the six curve strategies and the mapping strategies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "ToneTestTables.h"
#include "imaging/tone/CurveTableAdjuster.h"
#include "retouch/effect/tone/RGBColorAdjusterOcl.h"
#include "LogCapture.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "imaging/effect/StripeJob.h"
#include "kit/TestSwitches.h"

namespace {

// The highest table input and output at full range; a table up to it has 65536 entries.
constexpr int B = 65535;

// Compares entries with their own index. The tolerance allows for curves that are identity up to
// rounding; an empty table passes.
bool IsIdentity(const std::vector<int>& t, int tolerance = 0) {
  for (size_t i = 0; i < t.size(); ++i)
    if (std::abs(t[i] - static_cast<int>(i)) > tolerance) return false;
  return true;
}

// A BGRA buffer with its own stride (padding filled with a sentinel).
struct Image {
  // The same size and seed give the same samples, so two destinations built alike can be compared
  // even where a mapping leaves them unwritten.
  Image(int w, int h, int padPixels = 0, unsigned seed = 1) {
    buffer.nWidth = w;
    buffer.nHeight = h;
    // The stride counts samples, not bytes: four per pixel, padding included.
    buffer.nStride = 4 * (w + padPixels);
    buffer.nChannelNumber = 4;
    buffer.nChannelBoundary = B;
    samples.assign(static_cast<size_t>(buffer.nStride) * h, 0xBEEF);
    // The unsigned product wraps at 32 bits and its upper 16 bits become the sample. The + 1 keeps
    // the first factor from being 0, which would give a 0 sample for any seed.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 4 * w; ++x)
        samples[static_cast<size_t>(y) * buffer.nStride + x] =
            static_cast<PIXEL>(((y * 4 * w + x + 1) * 2654435761u * seed) >> 16);
    // buffer points into this object's samples, so the Image must outlive the use of buffer, and a
    // copied Image would still point at the first one's samples.
    buffer.pBuffer = samples.data();
  }
  const PIXEL* At(int x, int y) const { return &samples[static_cast<size_t>(y) * buffer.nStride + 4 * x]; }
  std::vector<PIXEL> samples;
  tagPixelBuffer buffer;
};

TEST(ToneStripes, ColumnStripesFollowGroupsOfFour) {
  CBasicAdjuster adjuster;
  // Whole groups of four columns are shared out, spare groups going to the first stripes and
  // leftover columns to the last. Width 10 in 8 has two groups and 2 columns left: 4, 4, then 2 at
  // the end. Width 40 in 3 has ten groups, split 4, 3, 3, which is 16, 12, 12.
  struct Case {
    int width, count;
    std::vector<int> widths;
  } cases[] = {
      {10, 8, {4, 4, 0, 0, 0, 0, 0, 2}},
      {3, 8, {3, 0, 0, 0, 0, 0, 0, 0}},  // narrower than the count: stripe 0 takes all
      {4 * 5 + 3, 1, {23}},
      {40, 3, {16, 12, 12}},
  };
  for (const Case& c : cases) {
    Image src(c.width, 2), dst(c.width, 2);
    StripeJob<CBasicAdjuster, void, false> job(
        &adjuster, nullptr, src.buffer, dst.buffer, nullptr);
    // Non-empty stripes must start where the previous one ended, and the last must end at the
    // width, so no column is skipped or mapped twice. Empty stripes have no position to check.
    int64_t next = 0;
    for (int i = 0; i < c.count; ++i) {
      // m_fnDuplicate hands over a new job as its base type. The unique_ptr frees it, and the cast
      // below is needed to read its part of the source.
      std::unique_ptr<vxretouch::ThreadProc> part(job.m_fnDuplicate(i, c.count));
      ASSERT_TRUE(part);
      auto* p = static_cast<StripeJob<CBasicAdjuster, void, false>*>(part.get());
      const int64_t w = p->m_rectSrcPart.right - p->m_rectSrcPart.left;
      EXPECT_EQ(w, c.widths[i]) << c.width << " stripe " << i;
      if (w > 0) {
        EXPECT_EQ(p->m_rectSrcPart.left, next);
        next = p->m_rectSrcPart.right;
      }
    }
    EXPECT_EQ(next, c.width);
  }
}

TEST(ToneStripes, StripedSequentialAndReferenceAgree) {
  CBasicAdjuster adjuster(LINE_STRATEGY, RGB_STRATEGY);
  const int px[] = {B}, py[] = {B / 2};
  ASSERT_EQ(adjuster.SetPivotPoint(px, py, 1), S_OK);
  adjuster.InitMappingStrategy();
  // s_bEnableSBMT is static and shared with other tests, so it is switched only while this object
  // is alive.
  pipelinekit::ScopedSwitches restore;
  // Width 1 is narrower than one group of four, 37 and 10 leave 1 and 2 columns over, and 64
  // divides evenly.
  for (int width : {1, 37, 10, 64}) {
    Image src(width, 23);
    std::vector<Image> out;
    for (bool sbmt : {true, false}) {
      // The destination is padded differently from the source.
      out.emplace_back(width, 23, 3, 7);
      RetouchModuleInfo::s_bEnableSBMT = sbmt;
      ASSERT_EQ(adjuster.ApplyMapping(src.buffer, out.back().buffer), S_OK);
    }
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 4; ++c) {
          // The colour rule is the halving line rounded to nearest: 40000 gives 19999.69 and so
          // 20000. Alpha is expected to equal the first output itself, so for alpha the test
          // proves just that both runs agree.
          const int expect = c == 3 ? out[0].At(x, y)[3] : static_cast<int>(src.At(x, y)[c] * (32767.0 / B) + 0.5);
          ASSERT_EQ(out[0].At(x, y)[c], expect) << width << " " << x << "," << y;
          ASSERT_EQ(out[1].At(x, y)[c], out[0].At(x, y)[c]);
        }
    // Padding of the destination is never written.
    EXPECT_EQ(out[0].samples[4 * width], 0xBEEF);
    EXPECT_EQ(out[1].samples[4 * width], 0xBEEF);
  }

  // Empty regions do nothing and succeed; null buffers are refused.
  Image empty(0, 5), dst(4, 4);
  // An Image of width 0 holds no samples and its own pointer may be null. Borrowing a real address
  // makes this the empty case rather than the null case.
  empty.buffer.pBuffer = dst.samples.data();
  EXPECT_EQ(adjuster.ApplyMapping(empty.buffer, dst.buffer), S_OK);
  LogCapture log;
  tagPixelBuffer none;
  EXPECT_EQ(adjuster.ApplyMapping(none, dst.buffer), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pixelBufferSrc.pBuffer is nullptr!"));
}

TEST(BasicAdjuster, TableOperations) {
  CBasicAdjuster a;
  EXPECT_TRUE(IsIdentity(Table(a)));
  EXPECT_EQ(a.SetBoundary(65536), E_INVALIDARG);
  EXPECT_EQ(a.SetBoundary(-1), E_INVALIDARG);
  // The two refused calls above must leave the former boundary in place.
  EXPECT_EQ(a.GetBoundary(), B);
  // A reversed range is accepted, while a negative start is refused.
  EXPECT_EQ(a.StraightRange(10, 5), S_OK);
  EXPECT_EQ(a.StraightRange(-1, 5), E_INVALIDARG);
  EXPECT_EQ(a.SetPivotPointEx(nullptr, nullptr, nullptr, 0), E_FAIL);
  std::vector<int> small(256);
  // The adjuster still stands at 65535, so a table made for boundary 255 does not fit it.
  EXPECT_EQ(a.ResetMappingTable(small.data(), 255), E_FAIL);

  CBasicAdjuster narrow;
  ASSERT_EQ(narrow.SetBoundary(4095), S_OK);
  // Composing feeds one table's output into the other as an index, so both must share a boundary.
  EXPECT_EQ(a.AddAdjuster(&narrow, 1), E_INVALIDARG);

  // Halving, then composing with the identity, then copying the identity.
  CBasicAdjuster half(LINE_STRATEGY, RGB_STRATEGY), identity;
  const int px[] = {B}, py[] = {B / 2};
  ASSERT_EQ(half.SetPivotPoint(px, py, 1), S_OK);
  const std::vector<int> halved = Table(half);
  ASSERT_EQ(half.AddAdjuster(&identity, 1), S_OK);
  EXPECT_EQ(Table(half), halved);
  CBasicAdjuster twice(LINE_STRATEGY, RGB_STRATEGY);
  ASSERT_EQ(twice.SetPivotPoint(px, py, 1), S_OK);
  CBasicAdjuster other(LINE_STRATEGY, RGB_STRATEGY);
  ASSERT_EQ(other.SetPivotPoint(px, py, 1), S_OK);
  ASSERT_EQ(twice.AddAdjuster(&other, 1), S_OK);  // other(this(x)): a quarter
  // Both tables halve, so 40000 goes to 20000 and then to 10000. Looking the value up twice in
  // halved also reproduces the rounding of both steps.
  EXPECT_EQ(Table(twice)[40000], halved[halved[40000]]);
  // With 0 as the second argument the other table replaces this one instead of being composed with
  // it, so the halving is gone.
  ASSERT_EQ(half.AddAdjuster(&identity, 0), S_OK);
  EXPECT_TRUE(IsIdentity(Table(half)));

  // Inverting the identity gives it back; a table starting at 100 sends
  // 0 .. 99 to the boundary.
  CBasicAdjuster inv;
  ASSERT_EQ(inv.SetBoundary(1023), S_OK);
  ASSERT_EQ(inv.TransposeMappingTable(), S_OK);
  // No j satisfies T[j] <= 1023 < T[j + 1] for the top value, and the fallback to the boundary
  // still gives 1023 there.
  EXPECT_TRUE(IsIdentity(Table(inv)));
  std::vector<int> shifted(1024);
  // The first 100 entries are flat at 100, so no entry is at or below the values 0 to 99 and the
  // search finds nothing for them.
  for (int i = 0; i < 1024; ++i) shifted[i] = i < 100 ? 100 : i;
  ASSERT_EQ(inv.ResetMappingTable(shifted.data(), 1023), S_OK);
  ASSERT_EQ(inv.TransposeMappingTable(), S_OK);
  const std::vector<int> t = Table(inv);
  for (int v = 0; v < 100; ++v) ASSERT_EQ(t[v], 1023) << v;
  // Entries 0 to 100 all hold 100. For j below 100 the next entry is 100 as well, which is not
  // above 100, so j = 100 is the first match.
  EXPECT_EQ(t[100], 100);  // the first j with T[j] <= 100 < T[j + 1]
  EXPECT_EQ(t[500], 500);

  // Any table, rising or not, inverts as the search per value says.
  std::vector<int> wild(1024);
  // The values run from -100 to at most 1299, so the table jumps up and down and leaves 0 .. 1023
  // at both ends. ResetMappingTable must take it as it is.
  for (int i = 0; i < 1024; ++i) wild[i] = static_cast<int>((i * 7919u + (i % 13) * 611u) % 1400) - 100;
  ASSERT_EQ(inv.ResetMappingTable(wild.data(), 1023), S_OK);
  ASSERT_EQ(inv.TransposeMappingTable(), S_OK);
  const std::vector<int> got = Table(inv);
  for (int v = 0; v <= 1023; ++v) {
    // The boundary is the answer when no step upwards crosses v. The break keeps the lowest j when
    // several do, which matters in a table that is not rising.
    int expect = 1023;
    for (int j = 0; j < 1023; ++j)
      if (wild[j] <= v && v < wild[j + 1]) {
        expect = j;
        break;
      }
    ASSERT_EQ(got[v], expect) << v;
  }

  // A caller's table is used in place and never freed here.
  std::vector<int> mine(256, -1);
  {
    // The size 256 sets the boundary to 255. The table starts as -1 throughout, so the values read
    // after the block must have been written by this adjuster.
    CBasicAdjuster external(mine.data(), 256, CUBICSPLINE_STRATEGY, RGB_STRATEGY);
    EXPECT_EQ(external.GetBoundary(), 255);
    const int x[] = {0, 255}, y[] = {255, 0};
    ASSERT_EQ(external.SetPivotPoint(x, y, 2), S_OK);
  }
  // Read after the adjuster is destroyed: the table still belongs to the test and holds the
  // falling line from 255 to 0.
  EXPECT_EQ(mine[0], 255);
  EXPECT_EQ(mine[255], 0);
}

// Builds a table with one strategy at a boundary; the result of SetPivotPoint
// is checked by the caller.
struct Curve {
  // EXPECT and not ASSERT, because a fatal gtest assertion returns from the function and cannot be
  // used in a constructor.
  explicit Curve(int mode, int boundary = B) : a(mode, RGB_STRATEGY) { EXPECT_EQ(a.SetBoundary(boundary), S_OK); }
  // The count comes from x, so y must be at least as long.
  HRESULT Set(std::vector<int> x, std::vector<int> y) {
    return a.SetPivotPoint(x.data(), y.data(), static_cast<int>(x.size()));
  }
  std::vector<int> Values() { return Table(a); }
  CBasicAdjuster a;
};

TEST(CurveStrategies, BezierAndLine) {
  Curve bezier(BEZIER_STRATEGY);
  // One call with 65 points and one with none: both counts are refused.
  std::vector<int> x(65, 100), y(65, 100);
  EXPECT_EQ(bezier.Set(x, y), E_INVALIDARG);
  EXPECT_EQ(bezier.a.SetPivotPoint(x.data(), y.data(), 0), E_INVALIDARG);
  ASSERT_EQ(bezier.Set({B / 2}, {B / 2}), S_OK);
  // A single control point on the diagonal bends nothing, and the tolerance of 1 covers rounding
  // along the curve.
  EXPECT_TRUE(IsIdentity(bezier.Values(), 1));
  // Pivots outside the range stay inside the control values.
  EXPECT_EQ(bezier.Set({-5000, 3 * B}, {100, 200}), S_OK);
  EXPECT_EQ(bezier.Values()[0], 0);

  // The line runs from the origin through the pivot. The accepted pivots lie on the right or top
  // edge: (B, B / 2) gives slope one half, so 1000 becomes 500, and (B / 2, B) gives slope two, so
  // 2000. A pivot inside the square is refused.
  struct LineCase {
    int x, y;
    HRESULT hr;
    int at1000;
  } lines[] = {{B, B / 2, S_OK, 500}, {B / 2, B, S_OK, 2000}, {B / 2, B / 2, E_INVALIDARG, 0}};
  for (const LineCase& c : lines) {
    Curve line(LINE_STRATEGY);
    ASSERT_EQ(line.Set({c.x}, {c.y}), c.hr) << c.x << "," << c.y;
    if (c.hr != S_OK) continue;
    const std::vector<int> t = line.Values();
    EXPECT_NEAR(t[1000], c.at1000, 1);
    // With slope two the end would pass the boundary and is held at B; with slope one half it is
    // the pivot's own y.
    EXPECT_EQ(t[B], c.y == B ? B : B / 2);
  }
  Curve doubled(LINE_STRATEGY);
  ASSERT_EQ(doubled.Set({B / 2}, {B}), S_OK);
  EXPECT_EQ(doubled.Values()[40000], B);  // clamped at the boundary
  Curve vertical(LINE_STRATEGY);
  // A pivot at x 0 has no finite slope. Input 0 stays at 0 and the very next input already reaches
  // the boundary.
  ASSERT_EQ(vertical.Set({0}, {B}), S_OK);
  EXPECT_EQ(vertical.Values()[0], 0);
  EXPECT_EQ(vertical.Values()[1], B);
}

TEST(CurveStrategies, SplinesAndPolynomials) {
  Curve cubic(CUBICSPLINE_STRATEGY, 255);
  // Two points give a straight segment with slope (220 - 20) / (150 - 50) = 2, so input 100 gives
  // 20 + 2 * 50 = 120. Outside the points the curve stays flat at the nearest y.
  ASSERT_EQ(cubic.Set({50, 150}, {20, 220}), S_OK);
  std::vector<int> t = cubic.Values();
  EXPECT_EQ(t[0], 20);
  EXPECT_EQ(t[49], 20);
  EXPECT_EQ(t[100], 120);
  EXPECT_EQ(t[150], 220);
  EXPECT_EQ(t[255], 220);
  // Equal x values would make the segment width 0, and a single point has no segment; both are
  // refused.
  EXPECT_EQ(cubic.Set({50, 50}, {0, 10}), E_INVALIDARG);
  EXPECT_EQ(cubic.Set({50}, {0}), E_INVALIDARG);
  // Three points: the natural spline passes through each and is monotone here.
  ASSERT_EQ(cubic.Set({0, 128, 255}, {0, 160, 255}), S_OK);
  t = cubic.Values();
  EXPECT_EQ(t[128], 160);
  for (int i = 1; i <= 255; ++i) ASSERT_GE(t[i], t[i - 1]) << i;

  Curve cardinal(CARDINAL_STRATEGY, 255);
  // Unlike the cubic spline, this curve is 0 before its first point instead of holding that
  // point's y. After the last point it does hold the value.
  ASSERT_EQ(cardinal.Set({100, 200}, {50, 250}), S_OK);
  t = cardinal.Values();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(t[i], 0) << i;
  EXPECT_EQ(t[100], 50);
  EXPECT_EQ(t[200], 250);
  EXPECT_EQ(t[255], 250);
  ASSERT_EQ(cardinal.Set({10}, {77}), S_OK);  // one point: no segment
  t = cardinal.Values();
  // With no segment to draw, the point's own input still belongs to the zero part, and 77 starts
  // one entry later.
  EXPECT_EQ(t[10], 0);
  EXPECT_EQ(t[11], 77);
  // A first point left of 0 still writes inside the table.
  ASSERT_EQ(cardinal.Set({-20, 255}, {0, 255}), S_OK);

  Curve lagrange(LAGRANGE_STRATEGY, 255);
  const int px0 = 0;
  // The three points lie on y = x, so the polynomial through them is that line and the table must
  // be exact, with no tolerance.
  ASSERT_EQ(lagrange.Set({0, 100, 255}, {0, 100, 255}), S_OK);
  EXPECT_TRUE(IsIdentity(lagrange.Values()));
  EXPECT_EQ(lagrange.a.SetPivotPoint(&px0, &px0, 0), E_INVALIDARG);

  CBasicAdjuster c1(C1SPLINE_STRATEGY, RGB_STRATEGY);
  ASSERT_EQ(c1.SetBoundary(255), S_OK);
  const int x[] = {50, 100, 150, 200}, y[] = {40, 120, 120, 210};
  // The slopes 2 and 5 belong to the two points with y 120. A plain cubic with those end slopes
  // would leave 120 in between, so the flat stretch needs its own handling.
  const double d[] = {1.0, 2.0, 5.0, 1.0};
  // This strategy needs a slope per point, so the form without slopes is refused and
  // SetPivotPointEx is the way in.
  EXPECT_EQ(c1.SetPivotPoint(x, y, 4), E_NOTIMPL);
  ASSERT_EQ(c1.SetPivotPointEx(x, y, d, 4), S_OK);
  t = Table(c1);
  EXPECT_EQ(t[49], 0);
  EXPECT_EQ(t[50], 40);
  for (int i = 100; i <= 150; ++i) ASSERT_EQ(t[i], 120) << i;  // equal y: flat whatever the slopes
  EXPECT_EQ(t[200], 210);
  EXPECT_EQ(t[255], 210);
  // The value is worked out from the points without the table. The loop below shows the other
  // strategies answering -1 to the same call.
  EXPECT_EQ(c1.CalculateMappingValue(120), 120);
  // The caller provides the arrays, which must have room for the points held, here four; n
  // receives the count.
  int gx[4] = {}, gy[4] = {}, n = 0;
  ASSERT_EQ(c1.GetPivotPointEx(gx, gy, n), S_OK);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(gx[3], 200);

  // No table-free value for the others; after a clear every strategy takes
  // new points.
  for (int mode = BEZIER_STRATEGY; mode <= CUBICSPLINE_STRATEGY; ++mode) {
    CBasicAdjuster a(mode, RGB_STRATEGY);
    EXPECT_EQ(a.GetCurveStrategyMode(), mode);
    if (mode != C1SPLINE_STRATEGY) {
      EXPECT_EQ(a.CalculateMappingValue(10), -1) << mode;
    }
    ASSERT_EQ(a.ResetMappingTable(), S_OK);
    // The strategies accept different pivots: the line takes one on an edge, Bezier one in the
    // middle, C1 needs slopes as well, and the others take the two end points.
    const int px[] = {0, B}, py[] = {0, B};
    const int lx[] = {B}, ly[] = {B};
    if (mode == C1SPLINE_STRATEGY) {
      const double s[] = {1.0, 1.0};
      EXPECT_EQ(a.SetPivotPointEx(px, py, s, 2), S_OK);
    } else if (mode == LINE_STRATEGY) {
      EXPECT_EQ(a.SetPivotPoint(lx, ly, 1), S_OK);
    } else if (mode == BEZIER_STRATEGY) {
      const int bx[] = {B / 2}, by[] = {B / 2};
      EXPECT_EQ(a.SetPivotPoint(bx, by, 1), S_OK);
    } else {
      EXPECT_EQ(a.SetPivotPoint(px, py, 2), S_OK) << mode;
    }
  }
  // Unknown modes fall back to Bezier instead of failing.
  EXPECT_EQ(CBasicAdjuster(99, 99).GetCurveStrategyMode(), BEZIER_STRATEGY);
}

TEST(MappingStrategies, RGBFormsAndOneChannel) {
  CBasicAdjuster identity;
  CMappingStrategy* s = identity.UseMappingStrategy();
  ASSERT_TRUE(s);
  // A grey, a pixel with three distinct values touching neither end, one spanning the full range,
  // and one whose largest value occurs twice. Ties matter to the forms that order the channels.
  const PIXEL pixels[][4] = {{10, 10, 10, 7}, {5, 60000, 300, 7}, {65535, 0, 32768, 7}, {9, 9, 2, 7}};
  for (const auto& p : pixels) {
    // Alpha starts at 99 while the source has 7, so a form that copied alpha would be caught.
    PIXEL out[4] = {0, 0, 0, 99};
    for (auto fn : {&CMappingStrategy::DoMapping, &CMappingStrategy::DoMappingAvoidHueShift,
                    &CMappingStrategy::DoMappingAvoidHueShift_Fast, &CMappingStrategy::DoMappingAvoidHueShiftEX_Fast}) {
      ASSERT_EQ((s->*fn)(p, out), S_OK);
      for (int c = 0; c < 3; ++c) ASSERT_EQ(out[c], p[c]);
      ASSERT_EQ(out[3], 99);
    }
    EXPECT_EQ(s->DoMappingAvoidHueShiftEX_Fast_AVX2(p, out), E_NOTIMPL);
  }

  // A table that reaches white at 60000: the clip pull moves the middle
  // channel only in slots 5 and 6.
  std::vector<int> t(65536);
  // Below 60000 the entries stay under white: 59999 gives 65534. So 60000 is the first input that
  // reaches 65535, which is what nMax must report.
  for (int i = 0; i < 65536; ++i) t[i] = i >= 60000 ? B : static_cast<int>(i * (double)B / 60000 + 0.5);
  CBasicAdjuster bright;
  ASSERT_EQ(bright.ResetMappingTable(t.data(), B), S_OK);
  auto* rgb = static_cast<CRGBMappingStrategy*>(bright.UseMappingStrategy());
  // Both start with values other than the expected ones, so the call has to write them.
  int nMax = 0, nMin = -1;
  ASSERT_EQ(rgb->GetMappingMaxMin(nMax, nMin), S_OK);
  EXPECT_EQ(nMax, 60000);
  EXPECT_EQ(nMin, 0);
  // Channel 0 is the smallest, 1 the middle and 2 the largest. The largest lies above 60000, so it
  // clips to white.
  const PIXEL hot[4] = {10000, 30000, 62000, 0};
  PIXEL slow[4], fast[4], ex[4];
  ASSERT_EQ(rgb->DoMappingAvoidHueShift(hot, slow), S_OK);
  ASSERT_EQ(rgb->DoMappingAvoidHueShift_Fast(hot, fast), S_OK);
  ASSERT_EQ(rgb->DoMappingAvoidHueShiftEX_Fast(hot, ex), S_OK);
  const int Tmin = t[10000], Tmid = t[30000];
  // Keeps the middle channel's place between the smallest and the largest: 20000 of 52000, with
  // 26000 added as half the divisor to round. Tmin is 10923, so line is 10923 + 21005 = 31928.
  const int line = Tmin + static_cast<int>(((int64_t)(B - Tmin) * 20000 + 26000) / 52000);
  EXPECT_EQ(ex[1], line);
  // The line value moves towards the plain table value Tmid by the share B - (B - Tmin), which is
  // Tmin, out of B. Tmid is 32768, so 840 * 10923 / 65535 rounds to 140 and the result is 32068.
  // The 64-bit product guards against overflow.
  const int pulled = line + static_cast<int>(((int64_t)(B - (B - Tmin)) * (Tmid - line) + 32768) / B);
  EXPECT_EQ(fast[1], pulled);
  // The slow form may differ from the integer arithmetic by one step of rounding.
  EXPECT_NEAR(slow[1], fast[1], 1);
  EXPECT_NE(fast[1], ex[1]);
  for (const PIXEL* o : {slow, fast, ex}) {
    EXPECT_EQ(o[2], B);
    EXPECT_EQ(o[0], Tmin);
  }

  // Weights (0, 0.5, 1) on a halving table.
  CBasicAdjuster half(LINE_STRATEGY, RGB_STRATEGY);
  const int px[] = {B}, py[] = {B / 2};
  ASSERT_EQ(half.SetPivotPoint(px, py, 1), S_OK);
  CMappingStrategy* hs = half.UseMappingStrategy();
  const PIXEL in[4] = {1000, 1000, 1000, 5};
  PIXEL out[4] = {0, 0, 0, 5};
  // The table sends 1000 to 500, a change of -500. Weight 0.5 makes it -250, and adding a half
  // before the cut leaves -249, hence 751. Weight 1 gives -499 and 501, one above the table's own
  // value, while weight 0 leaves the input alone.
  const double w[3] = {0.0, 0.5, 1.0};
  ASSERT_EQ(hs->DoMappingWeight(in, out, w), S_OK);
  EXPECT_EQ(out[0], 1000);
  // Only the change is rounded: -249.5 and -499.5 cut towards zero.
  EXPECT_EQ(out[1], 751);
  EXPECT_EQ(out[2], 501);
  LogCapture log;
  EXPECT_EQ(hs->DoMappingWeight(in, out, nullptr), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] dWeight is nullptr!"));

  CBasicAdjuster one(LINE_STRATEGY, ONE_CHANNEL_STRATEGY);
  ASSERT_EQ(one.SetPivotPoint(px, py, 1), S_OK);
  // Four samples of a single plane, mapped in place: one call handles one sample, so the second
  // must stay as it was.
  PIXEL plane[4] = {4000, 4000, 4000, 4000};
  ASSERT_EQ(one.UseMappingStrategy()->DoMapping(plane, plane), S_OK);
  EXPECT_EQ(plane[0], 2000);
  EXPECT_EQ(plane[1], 4000);
}

TEST(MappingStrategies, HueFixedAndColourModels) {
  std::vector<int> inverse(65536);
  for (int i = 0; i < 65536; ++i) inverse[i] = B - i;
  CBasicAdjuster inv(BEZIER_STRATEGY, RGB_HUEFIXED_STRATEGY);
  ASSERT_EQ(inv.ResetMappingTable(inverse.data(), B), S_OK);
  CMappingStrategy* s = inv.UseMappingStrategy();
  const PIXEL p[4] = {50, 0, 200, 3};
  PIXEL o[4] = {0, 0, 0, 3};
  ASSERT_EQ(s->DoMapping(p, o), S_OK);
  // The table is a straight line, so a lookup of 50 and its place between the mapped 0 and 200
  // agree on 65485. As the table falls, the smallest input has the largest output and the span
  // between them is negative.
  EXPECT_EQ(o[0], B - 50);
  EXPECT_EQ(o[1], B);
  EXPECT_EQ(o[2], B - 200);
  const double w[3] = {1, 1, 1};
  EXPECT_EQ(s->DoMappingWeight(p, o, w), E_NOTIMPL);
  EXPECT_EQ(s->DoMappingAvoidHueShiftEX_Fast_AVX2(p, o), E_NOTIMPL);

  // The identity table through every colour model gives the colour back
  // (within the models' own rounding); their weighted form is refused.
  for (int mode : {HSL_STRATEGY, HSV_STRATEGY, LAB_STRATEGY, HSL_SATURATION_STRATEGY}) {
    CBasicAdjuster a(BEZIER_STRATEGY, mode);
    // The saturation form is run at boundary 255, the other models at the default 65535.
    if (mode == HSL_SATURATION_STRATEGY) {
      ASSERT_EQ(a.SetBoundary(255), S_OK);
    }
    a.InitMappingStrategy();
    CMappingStrategy* m = a.UseMappingStrategy();
    const PIXEL c[4] = {120, 30, 200, 9};
    PIXEL out[4] = {0, 0, 0, 9};
    ASSERT_EQ(m->DoMapping(c, out), S_OK) << mode;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c[k], 2) << mode << " channel " << k;
    EXPECT_EQ(out[3], 9);
    EXPECT_EQ(m->DoMappingWeight(c, out, w), E_NOTIMPL) << mode;
  }
  // HSV value halved: a pure colour keeps its hue and halves.
  CBasicAdjuster value(LINE_STRATEGY, HSV_STRATEGY);
  const int px[] = {B}, py[] = {B / 2};
  ASSERT_EQ(value.SetPivotPoint(px, py, 1), S_OK);
  // Samples are in blue, green, red order, so the value sits in index 2. With the other two at 0,
  // halving the value must not lift them.
  const PIXEL red[4] = {0, 0, 40000, 0};
  PIXEL out[4] = {};
  ASSERT_EQ(value.UseMappingStrategy()->DoMapping(red, out), S_OK);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_NEAR(out[2], 20000, 1);

  // A model whose context was never made names it as the model calls it.
  std::vector<int> identity(65536);
  for (int i = 0; i < 65536; ++i) identity[i] = i;
  // These are made directly, without an adjuster to set up their colour contexts.
  CHSLMappingStrategy hsl;
  CHSVMappingStrategy hsv;
  CLABMappingStrategy lab;
  const std::pair<CMappingStrategy*, const char*> missing[] = {
      {&hsl, "[Assert][_ChkPtrRtn_] m_pRGBtoHSL is nullptr!"},
      {&hsv, "[Assert][_ChkPtrRtn_] m_pRGBtoHSV is nullptr!"},
      {&lab, "[Assert][_ChkPtrRtn_] m_pRGBtoLAB is nullptr!"}};
  LogCapture log;
  for (const auto& [strategy, line] : missing) {
    // The table is set first, so that the refusal comes from the missing context and not from a
    // missing table.
    strategy->SetMappingTable(identity.data(), 65536, B);
    EXPECT_EQ(strategy->DoMapping(red, out), E_POINTER) << line;
    EXPECT_TRUE(log.Contains(line)) << line;
  }
}

TEST(RGBColorAdjuster, HueKeepingBuffersStripedAndSequential) {
  CRGBColorAdjuster adjuster(CUBICSPLINE_STRATEGY);
  // The last point already reaches white at 60000, so inputs above it are white too and the
  // clipped branch of the mapping is exercised.
  const int x[] = {0, 20000, 60000}, y[] = {0, 40000, B};
  ASSERT_EQ(adjuster.SetPivotPoint(x, y, 3), S_OK);
  adjuster.InitMappingStrategy();
  int nMax = 0, nMin = 0;
  ASSERT_EQ(adjuster.GetMappingMaxMin(nMax, nMin), S_OK);
  EXPECT_EQ(adjuster.GetTable()[nMax], B);  // the first input mapped to white
  // Together with the line above this pins nMax to the start of the white part and not to
  // somewhere inside it.
  EXPECT_LT(adjuster.GetTable()[nMax - 1], B);
  EXPECT_EQ(nMin, 0);
  // The expected pixels come from this adjuster's own strategy, one pixel at a time, so the test
  // checks the way the buffer is walked and not the colour arithmetic.
  const CMappingStrategy* s = adjuster.UseMappingStrategy();
  pipelinekit::ScopedSwitches restore;
  Image src(37, 5);
  for (bool ex : {false, true}) {
    std::vector<Image> out;
    // out[0] is the striped run and out[1] the sequential one, both starting from identical
    // samples.
    for (bool sbmt : {true, false}) {
      RetouchModuleInfo::s_bEnableSBMT = sbmt;
      out.emplace_back(37, 5, 2, 3);
      ASSERT_EQ(ex ? adjuster.ApplyMappingAvoidHueShiftEX(src.buffer, out.back().buffer)
                   : adjuster.ApplyMappingAvoidHueShift(src.buffer, out.back().buffer),
                S_OK);
    }
    for (int yy = 0; yy < 5; ++yy)
      for (int xx = 0; xx < 37; ++xx) {
        // Alpha is taken from the striped output because the pixel forms do not write it. For
        // alpha the comparison therefore shows that the two runs agree.
        PIXEL expect[4] = {0, 0, 0, out[0].At(xx, yy)[3]};
        if (ex)
          s->DoMappingAvoidHueShiftEX_Fast(src.At(xx, yy), expect);
        else
          s->DoMappingAvoidHueShift_Fast(src.At(xx, yy), expect);
        for (int c = 0; c < 4; ++c) {
          ASSERT_EQ(out[0].At(xx, yy)[c], expect[c]);
          ASSERT_EQ(out[1].At(xx, yy)[c], expect[c]);
        }
      }
  }
  LogCapture log;
  // Takes the source alone and has no output buffer; its result is the PSNR line in the log.
  ASSERT_EQ(adjuster.ApplyMappingAvoidHueShift_PSNR(src.buffer), S_OK);
  EXPECT_TRUE(log.Contains("PSNR: ("));
  // A default buffer has no pOclMem, so the call is refused at its pointer check.
  tagPixelBuffer none;
  EXPECT_EQ(ApplyMappingAvoidHueShiftEX_OCL(adjuster, none, none), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pixelBufferSrc.pOclMem is nullptr!"));
}

}  // namespace
