// The histogram graph and the tone curve on the staged plug-in's surface,
// and the tone curve's strokes as the drawing layer receives them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "CGDIDrawHelper.h"
#include "DrawTestKit.h"

namespace drawtest {
namespace {

// Histogram tests on a 200 × 120 surface. The graph's base is at y 100, so a value equal to the
// maximum is 100 rows high and the rows from 100 down stay empty.
class Graph : public StagedDraw {
 protected:
  void SetUp() override {
    StagedDraw::SetUp();
    ASSERT_EQ(Init(200, 120), S_OK);
    // Eleven entries make index 10 the last one; its line stands at x 10.
    red.assign(11, 0);
    green.assign(11, 0);
    blue.assign(11, 0);
  }
  // Gives all three channels the same maximum. A negative maxAll means "same as maximum", while 0
  // is passed on as it is, so that the empty case can be tested.
  HRESULT Histogram(int maximum = 100, bool separate = false, int maxAll = -1) {
    return CallSlot(draw, kDrawHistogramGraphRGB, red.data(), green.data(), blue.data(), maximum, maximum, maximum,
                    static_cast<int>(red.size()), maxAll < 0 ? maximum : maxAll, separate);
  }
  std::vector<int> red, green, blue;
};

TEST_F(Graph, ChannelsAndOverlapsFromTheirTops) {
  red[10] = 50;
  green[10] = 30;
  ASSERT_EQ(Histogram(), S_FALSE);
  for (int y = 0; y < 120; ++y) {
    const Pixel p = At(10, y);
    // With a maximum of 100, red 50 starts at row 100 - 50 = 50 and green 30 at row 70.
    const bool redRows = y >= 50 && y < 100, overlapRows = y >= 70 && y < 100;
    EXPECT_EQ(p.r > 0, redRows) << y;
    EXPECT_EQ(p.g > 0, overlapRows) << y;  // the green stroke and the red-green overlap
    EXPECT_EQ(p.b, 0) << y;
  }
  EXPECT_EQ(At(10, 45).a, 0);
  // A 1-wide line at x 10 covers half of columns 9 and 10.
  EXPECT_GT(At(9, 60).r, 0);
  EXPECT_EQ(At(11, 60).a, 0);

  // The envelope (82, 82, 83) is drawn last, from the top of the largest.
  ASSERT_EQ(Flags(0x107), S_OK);
  ASSERT_EQ(Histogram(), S_FALSE);
  // The blue array is all zeros, so blue here can come only from the envelope. It follows red, the
  // largest channel, from row 50.
  for (int y = 0; y < 120; ++y) EXPECT_EQ(At(10, y).b > 0, y >= 50 && y < 100) << y;
  EXPECT_EQ(At(10, 45).a, 0);
}

TEST_F(Graph, TopsBeyondTheGraphAndEmptyMaxima) {
  // 30,000,000 × 100 does not fit 32 bits; the line runs off the top.
  red[10] = 30000000;
  ASSERT_EQ(Histogram(10, true), S_FALSE);
  for (int y = 0; y < 100; ++y) EXPECT_GT(At(10, y).r, 0) << y;
  EXPECT_EQ(At(10, 100).a, 0);

  // A common maximum of 0 leaves a cleared surface.
  ASSERT_NE(Bytes(), std::string(200 * 120 * 4, '\0'));
  // The surface was just shown to have pixels, so the blank result proves that this call cleared
  // it.
  ASSERT_EQ(Histogram(100, false, 0), S_FALSE);
  EXPECT_EQ(Bytes(), std::string(200 * 120 * 4, '\0'));

  // A missing array: refused, the pixels untouched.
  red[10] = 50;
  // Draws a normal graph again, so that the comparison below is made against real pixels and not a
  // blank surface.
  ASSERT_EQ(Histogram(), S_FALSE);
  const std::string before = Bytes();
  // A typed null, so that the slot call still passes a const int pointer.
  const int* none = nullptr;
  EXPECT_EQ(CallSlot(draw, kDrawHistogramGraphRGB, none, green.data(), blue.data(), 1, 1, 1, 11, 1, false),
            E_INVALIDARG);
  EXPECT_EQ(CallSlot(draw, kDrawHistogramGraphRGB, red.data(), green.data(), none, 1, 1, 1, 11, 1, false),
            E_INVALIDARG);
  EXPECT_EQ(Bytes(), before);
}

TEST_F(Graph, ForegroundColourReplacesTheChosenChannels) {
  struct Case { unsigned char argb[4]; bool inUse; };
  // Bytes are alpha, red, green, blue. In these rows the foreground counts as in use when green +
  // blue is more than 1: 1 + 0 is not, 1 + 1 is. Red at 255 alone does not make it so.
  const Case cases[] = {
      {{0, 0, 0, 0}, false},     {{255, 255, 0, 0}, false}, {{255, 0, 0, 255}, true},
      {{255, 0, 1, 0}, false},   {{255, 0, 1, 1}, true},
  };
  unsigned char background[4] = {255, 1, 2, 3};
  // Equal values give each channel a line over row 60, whichever one the flags select.
  red[10] = green[10] = blue[10] = 50;
  for (const Case& c : cases) {
    unsigned char fg[4] = {c.argb[0], c.argb[1], c.argb[2], c.argb[3]};
    // Colours and flags are stored by the helper and take effect at the next draw, so both are set
    // before Histogram.
    ASSERT_EQ(CallSlot(draw, kSetHistogramColor, fg, background), S_OK);
    ASSERT_EQ(Flags(0x1), S_OK);
    ASSERT_EQ(Histogram(), S_FALSE);
    const Pixel p = At(10, 60);
    EXPECT_GT(p.a, 0);
    // Red's own colour, or the foreground's (no red in any of these).
    EXPECT_EQ(p.r == 0, c.inUse) << int(c.argb[0]) << "," << int(c.argb[1]) << "," << int(c.argb[2]) << ","
                                 << int(c.argb[3]);
  }
  // In use, each channel takes it: opaque green here.
  unsigned char fg[4] = {255, 0, 255, 0};
  ASSERT_EQ(CallSlot(draw, kSetHistogramColor, fg, background), S_OK);
  // One channel at a time; pure green from each shows that the foreground replaced that channel's
  // own colour.
  for (uint32_t flag : {0x1u, 0x2u, 0x4u}) {
    ASSERT_EQ(Flags(flag), S_OK);
    ASSERT_EQ(Histogram(), S_FALSE);
    const Pixel p = At(10, 60);
    EXPECT_GT(p.g, 0) << flag;
    EXPECT_EQ(p.r, 0) << flag;
    EXPECT_EQ(p.b, 0) << flag;
  }
}

// 256 points of the line y = 200 − x·200/255, x = 0 to 255.
std::vector<int> Line() {
  std::vector<int> points;
  for (int k = 0; k < 256; ++k) {
    points.push_back(k);
    // Points are stored as x, y pairs, 512 ints in all. The division drops the fraction: k = 2
    // gives 200 - 400 / 255 = 199, and k = 255 gives 0.
    points.push_back(200 - k * 200 / 255);
  }
  return points;
}

// The surface fits the curve's x from 0 to 255 and y from 0 to 200, with room for strokes drawn a
// little lower.
class ToneCurve : public StagedDraw {
 protected:
  void SetUp() override {
    StagedDraw::SetUp();
    ASSERT_EQ(Init(256, 210), S_OK);
    // Alpha, red, green, blue. A red fill stands out from the strokes, which are grey.
    unsigned char opaqueRed[4] = {255, 255, 0, 0};
    ASSERT_EQ(CallSlot(draw, kSetToneCurveColor, opaqueRed), S_OK);
  }
};

TEST_F(ToneCurve, StrokesFollowTheCurve) {
  // The upper and lower arrays are unused for a stroke-only draw but still have to be there: a
  // null one is refused.
  std::vector<int> curve = Line(), upper(512, 0), lower(512, 0);
  ASSERT_EQ(CallSlot(draw, kDrawToneCurve, curve.data(), upper.data(), lower.data(), false), S_FALSE);
  for (int x = 20; x <= 230; ++x) {
    int best = -1, bestAlpha = -1;
    for (int y = 0; y < 210; ++y) {
      const Pixel p = At(x, y);
      ASSERT_TRUE(p.r == p.g && p.g == p.b) << x << "," << y;  // grey: no fill colour anywhere
      // Finds the row with the strongest alpha in this column; on a tie the topmost stays.
      if (p.a > bestAlpha) bestAlpha = p.a, best = y;
    }
    // The main stroke lies 1 below the curve: at x 51 the curve is at 200 - 40 = 160, so the peak
    // is expected at 161.
    const int expected = 200 - x * 200 / 255 + 1;
    EXPECT_LE(std::abs(best - expected), 1) << x;
    // The main stroke has alpha 204, and a 1-wide line can be split over two rows, which leaves
    // about 102 in each.
    EXPECT_GE(bestAlpha, 100) << x;
  }
}

TEST_F(ToneCurve, FillsTheStripBetweenUpperAndLower) {
  std::vector<int> curve = Line(), upper, lower;
  for (int k = 0; k < 256; ++k) {
    upper.insert(upper.end(), {k, 50});
    lower.insert(lower.end(), {k, 60});
  }
  ASSERT_EQ(CallSlot(draw, kDrawToneCurve, curve.data(), upper.data(), lower.data(), true), S_FALSE);
  for (int y = 40; y < 70; ++y) {
    // At x 30 the curve itself is at y 177, far from the rows looked at, so its strokes can't
    // affect the result.
    const Pixel p = At(30, y);
    // The upper edge's row is filled and the lower edge's row is not: 50 to 59.
    if (y >= 50 && y < 60) {
      EXPECT_EQ(p.r, 255) << y;
      EXPECT_EQ(p.g, 0) << y;
      EXPECT_EQ(p.a, 255) << y;
    } else {
      EXPECT_EQ(p.a, 0) << y;
    }
  }
  const int* none = nullptr;
  // A missing array is refused whether or not the fill is asked for.
  EXPECT_EQ(CallSlot(draw, kDrawToneCurve, none, upper.data(), lower.data(), true), E_INVALIDARG);
  EXPECT_EQ(CallSlot(draw, kDrawToneCurve, curve.data(), upper.data(), none, false), E_INVALIDARG);
}

TEST(ToneCurveStrokes, ThreeBezierPathsOfEightyFiveSegments) {
  CGDIDrawHelper helper;
  ASSERT_EQ(helper.InitBuffer(256, 210, false, false), S_OK);
  vxdraw::DrawRecorder recorder;
  helper.SetRecorder(&recorder);
  std::vector<int> curve = Line(), other(512, 0);
  ASSERT_EQ(helper.DrawToneCurve(curve.data(), other.data(), other.data(), false), S_FALSE);
  const auto& prims = recorder.primitives;
  // Each stroke is one move, 85 curves and one stroke operation, 87 in all. The curves take three
  // points each, so 1 + 3 × 85 uses all 256 points.
  ASSERT_EQ(prims.size(), 3u * 87);
  // Rows by which each stroke is moved down, in the order they are drawn; the arrays below use the
  // same order.
  const double offsets[3] = {1, 0, 2};           // main, highlight, shadow
  const double alphas[3] = {204, 51, 25};
  const double whites[3] = {255, 255, 0};
  for (int s = 0; s < 3; ++s) {
    const vxdraw::DrawPrimitive* path = &prims[static_cast<size_t>(s) * 87];
    ASSERT_EQ(path[0].op, vxdraw::DrawPrimitive::kMoveTo);
    EXPECT_EQ(path[0].args, (std::vector<double>{0, 200 + offsets[s]}));
    for (int j = 1; j <= 85; ++j) ASSERT_EQ(path[j].op, vxdraw::DrawPrimitive::kCurveTo) << s << " " << j;
    // This is 253: points 253 and 254 are the controls, and point 255, at (255, 0), is the end.
    const int k = 3 * 85 - 2;  // first control point of the last segment
    EXPECT_EQ(path[85].args, (std::vector<double>{double(curve[2 * k]), curve[2 * k + 1] + offsets[s],
                                                  double(curve[2 * k + 2]), curve[2 * k + 3] + offsets[s], 255,
                                                  0 + offsets[s]}));
    ASSERT_EQ(path[86].op, vxdraw::DrawPrimitive::kStrokePath);
    EXPECT_EQ(path[86].args, (std::vector<double>{1}));
    // Repeats the float product and only then widens it, because the comparison is exact; 204 /
    // 255.0 worked out in double would differ in the last digits.
    EXPECT_EQ(path[86].colour.alpha, double(float(alphas[s]) * 0.003921569f));
    EXPECT_EQ(path[86].colour.red, double(float(whites[s]) * 0.003921569f));
  }
}

}  // namespace
}  // namespace drawtest
