// The HDR fill-light adjuster: shadow weights, both distribution-free
// curves and their refusals, the bands of the masked pass, and the pass on
// one and on eight workers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "FakeHost.h"
#include "panorama/hdr/effect/FillLightAdjuster.h"
#include "panorama/hdr/HdrWorkBuffers.h"

namespace {

using panorama::CFillLightAdjuster;

std::vector<int> Table(const ::CBasicAdjuster& a) { return std::vector<int>(a.GetTable(), a.GetTable() + 65536); }

TEST(PanoramaToneFillLight, ShadowWeightsAndCurves) {
  // The fake host stands before the adjuster is made, because the adjuster's worker count follows
  // this setting.
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 2}});
  CFillLightAdjuster adjuster;
  const double* w = adjuster.ShadowWeights();
  // The three values fit 1 / (1 + exp(10 * (t - 0.4))) with t the level over 65535: 0.982 at
  // black, one half at 26214 = 0.4 * 65535, and 0.0025 at white. Shadows thus take nearly the full
  // lift and highlights almost none.
  EXPECT_NEAR(w[0], 0.982, 0.001);
  EXPECT_NEAR(w[26214], 0.5, 0.001);
  EXPECT_NEAR(w[65535], 0.0025, 0.0003);

  // Cardinal, amount 0: (0, 0), (32768, 32768), (n, n).
  ASSERT_EQ(adjuster.SetFillLight(0.0, 0, 0, 0, 0, 1000), S_OK);
  std::vector<int> x, y;
  ASSERT_EQ(adjuster.GetControlPoints(x, y), S_OK);
  EXPECT_EQ(x, (std::vector<int>{0, 32768, 65535}));
  EXPECT_EQ(y, (std::vector<int>{0, 32768, 65535}));

  // Another mode, r = 200 / 1000 = 0.2, amount 100: gamma 1 / 1.5.
  ASSERT_EQ(adjuster.SetCurveStrategy(BEZIER_STRATEGY), S_OK);
  ASSERT_EQ(adjuster.SetFillLight(100.0, 0, 200, 0, 0, 1000), S_OK);
  // The full gamma lift takes 32768 to e = 41285. The next line blends it with the unlifted level:
  // a weight of 1 would give e and a weight of 0 would give 32768.
  const int e = static_cast<int>(std::pow(32768.0 / 65535.0, 1.0 / 1.5) * 65535.0 + 0.5);
  const int expected = static_cast<int>(32768 - (32768 - e) * w[32768] + 0.5);
  const std::vector<int> lifted = Table(adjuster);
  EXPECT_EQ(lifted[32768], expected);
  EXPECT_GT(lifted[3000], 3000);

  // No finite positive gamma (g = 2 for r <= 0.1: -60 gives -0.2, -50
  // exactly 0), no number, an amount out of range: refused, table kept.
  const struct {
    double amount;
    int nFnv25, nFnv100;
  } refused[] = {{-60.0, 100, 1000}, {-50.0, 50, 1000}, {std::nan(""), 100, 1000}, {100.5, 300, 1000}};
  // The gamma is 1 / (1 + g * amount / 100), so -60 makes the divisor 1 - 1.2 = -0.2 and -50 makes
  // it 0. The last row has an ordinary ratio of 0.3, leaving the amount of 100.5 as its one reason
  // to be refused.
  for (const auto& c : refused) {
    EXPECT_EQ(adjuster.SetFillLight(c.amount, 0, c.nFnv25, 0, 0, c.nFnv100), E_INVALIDARG) << c.amount;
    EXPECT_EQ(Table(adjuster), lifted);
  }

  // A zero top level makes the ratio infinite: the lightest lift (g = 0.5),
  // the same curve as a ratio of 0.3.
  ASSERT_EQ(adjuster.SetFillLight(50.0, 0, 300, 0, 0, 1000), S_OK);
  const std::vector<int> light = Table(adjuster);
  // 100 over 0 is accepted as infinity and not refused, so an image with a top level of 0 still
  // gets a curve.
  ASSERT_EQ(adjuster.SetFillLight(50.0, 0, 100, 0, 0, 0), S_OK);
  EXPECT_EQ(Table(adjuster), light);
}

// Each worker gets height / count rows, rounded down, and the last one adds the remainder: 10 rows
// on 4 workers are 2, 2, 2 and 4. With fewer rows than workers the share is 0, so the last worker
// takes the whole image from row 0.
TEST(PanoramaToneFillLight, BandsGiveTheRestToTheLastWorker) {
  struct Case {
    int index, count, height, first, rows;
  };
  const Case cases[] = {{0, 8, 3, 0, 0}, {6, 8, 3, 0, 0}, {7, 8, 3, 0, 3}, {1, 4, 10, 2, 2}, {3, 4, 10, 6, 4}};
  for (const Case& c : cases) {
    // Starting at -1 shows up a result that Band fails to set, which a start of 0 would hide in
    // the empty bands.
    int first = -1, rows = -1;
    CFillLightAdjuster::Band(c.index, c.count, c.height, first, rows);
    EXPECT_EQ(first, c.first) << c.index << " of " << c.count;
    EXPECT_EQ(rows, c.rows) << c.index << " of " << c.count;
  }
}

struct Buffer {
  Buffer(int w, int h, int channels) {
    // EXPECT, because a failed ASSERT returns from its function in a way a constructor does not
    // allow. The stride counts samples and leaves no padding.
    EXPECT_EQ(panorama::CreatePixelBuffer(w, h, w * channels, 16, 65535, b), S_OK);
    b.nChannelNumber = channels;
    // A fixed pattern of the index, the same for each worker count; the largest index used, 467,
    // keeps the products well inside an int.
    for (int i = 0; i < w * h * channels; ++i) b.pBuffer[i] = static_cast<PIXEL>((i * 7919 + i / 4 * 104729) % 65536);
  }
  ~Buffer() { panorama::ReleasePixelBuffer(b); }
  tagPixelBuffer b;
};

TEST(PanoramaToneFillLight, MaskedPassIsTheSameOnOneAndOnEightWorkers) {
  std::vector<std::vector<PIXEL>> results;
  // A thread count of 0 must still give one worker, or no band would be processed.
  for (int workers : {1, 8, 0}) {
    fakehost::FakeHost host({{"machdep.cpu.thread_count", workers}});
    CFillLightAdjuster adjuster;
    EXPECT_EQ(adjuster.GetWorkerCount(), workers == 0 ? 1 : workers);
    ASSERT_EQ(adjuster.SetFillLight(40.0, 0, 0, 0, 0, 0), S_OK);
    adjuster.InitMappingStrategy();
    // On eight workers 3 rows leave seven bands empty, and 13 rows give one row to each of the
    // first seven and 6 to the last.
    for (int h : {3, 13}) {
      Buffer src(9, h, 4), dst(9, h, 4), mask(9, h, 1);
      ASSERT_EQ(adjuster.ApplyMapping(src.b, dst.b, 60.0, 0.0, mask.b), S_OK);
      results.emplace_back(dst.b.pBuffer, dst.b.pBuffer + 9 * h * 4);
      if (workers == 1 && h == 3) {
        // One pixel against the strategy itself.
        PIXEL expected[4] = {};
        // Pixel (5, 2): the mask index is 23 and the first sample 2 * 36 + 20 = 92. The mask there
        // is 50422, so the weight is 50422 / 65535 * 7.5, about 5.77.
        const double w = mask.b.pBuffer[2 * 9 + 5] / 65535.0 * 0.125 * 60.0;
        ASSERT_EQ(adjuster.MappingStrategy()->DoMappingWeightAndSaturationEx(src.b.pBuffer + 2 * 36 + 20, expected, w),
                  S_OK);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(dst.b.pBuffer[2 * 36 + 20 + c], expected[c]);
      }
    }
    tagPixelBuffer none;
    Buffer any(2, 2, 4);
    // Source and destination are valid, so the missing mask is what causes the refusal.
    EXPECT_EQ(adjuster.ApplyMapping(any.b, any.b, 60.0, 0.0, none), E_POINTER);
  }
  ASSERT_EQ(results.size(), 6u);
  // Results come in pairs, height 3 then 13, for each worker count. Entries 0 and 1 are from the
  // single worker, and i % 2 picks the one of the same height.
  for (size_t i = 2; i < results.size(); ++i) EXPECT_EQ(results[i], results[i % 2]) << i;
}

// The detail strategy's row form, plain, SSE4.1 and AVX2, against the
// strategy's own call one pixel at a time: ties, greys, black, white and
// the mask's ends, rows ending after 0 to 7 pixels of the forms' groups.
TEST(PanoramaToneFillLight, RowFormMatchesTheStrategyOnEveryForm) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 2}});
  CFillLightAdjuster adjuster;
  ASSERT_EQ(adjuster.SetFillLight(40.0, 0, 0, 0, 0, 0), S_OK);
  adjuster.InitMappingStrategy();
  // The row form belongs to the detail strategy, not to the base pointer handed out, so the cast
  // also checks that this strategy is the one in use.
  const auto* pDetail = dynamic_cast<const panorama::CRGBDetailMappingStrategy*>(adjuster.MappingStrategy());
  ASSERT_NE(pDetail, nullptr);
  panorama::CRGBDetailMappingStrategy::RowTables tables;
  ASSERT_EQ(pDetail->PrepareRowTables(tables), S_OK);
  // The forms the processor has, each alone, then the plain one.
  struct Form {
    bool bSSE4, bAVX2;
  };
  // The flags are read here before the loop overwrites them; later they would tell which form was
  // last forced, not what the processor has.
  std::vector<Form> forms;
  if (tables.bAVX2) forms.push_back({false, true});
  if (tables.bSSE4) forms.push_back({true, false});
  forms.push_back({false, false});
  static const PIXEL kCases[][3] = {{0, 0, 0},         {65535, 65535, 65535}, {300, 300, 9000},  {9000, 300, 300},
                                    {300, 9000, 9000}, {9000, 9000, 300},     {65535, 0, 32768}, {1, 2, 3},
                                    {3, 2, 1},         {40000, 12, 40000},    {20000, 20001, 19999}};
  const int kPixels = 47;
  std::vector<PIXEL> src(4 * kPixels), mask(kPixels);
  uint32_t seed = 7;
  for (int i = 0; i < kPixels; ++i) {
    // Unsigned arithmetic wraps by definition, so the sequence is the same on every platform and a
    // failure can be repeated.
    seed = seed * 1103515245u + 12345u;
    for (int c = 0; c < 3; ++c)
      src[4 * i + c] = i % 2 == 0 ? kCases[(i / 2) % 11][c] : static_cast<PIXEL>((seed >> (3 + 4 * c)) & 0xFFFF);
    src[4 * i + 3] = 11;
    // The test for 5 comes first, so pixel 35 gets 0 and not 65535; pixels 7, 14, 21, 28 and 42
    // carry the full mask.
    mask[i] = i % 5 == 0 ? 0 : i % 7 == 0 ? 65535 : static_cast<PIXEL>(seed >> 16);
  }
  for (const Form& form : forms)
    for (double dFactor : {-1.25, 0.0, 7.5})
        for (int nCount : {40, 41, 42, 43, 44, 47}) {
          // Clearing both flags forces the plain form, and setting one picks that vector form
          // alone.
          tables.bSSE4 = form.bSSE4;
          tables.bAVX2 = form.bAVX2;
          // The filler marks pixels past nCount: at 40, the last seven must still read 999, so a
          // group that writes beyond the row's end is caught.
          std::vector<PIXEL> out(4 * kPixels, 999);
          ASSERT_EQ(pDetail->MapRowWeightAndSaturationEx(tables, src.data(), out.data(), 4, mask.data(), nCount,
                                                         65535.0, dFactor),
                    S_OK);
          for (int i = 0; i < kPixels; ++i) {
            // The same filler as the output, so a sample the strategy itself leaves alone must be
            // left alone by the row form as well.
            PIXEL expected[4] = {999, 999, 999, 999};
            if (i < nCount) {
              ASSERT_EQ(pDetail->DoMappingWeightAndSaturationEx(src.data() + 4 * i, expected,
                                                                mask[i] / 65535.0 * dFactor),
                        S_OK);
            }
            for (int c = 0; c < 4; ++c)
              ASSERT_EQ(out[4 * i + c], expected[c]) << form.bSSE4 << form.bAVX2 << " " << dFactor << " " << i << "," << c;
          }
        }
}

}  // namespace
