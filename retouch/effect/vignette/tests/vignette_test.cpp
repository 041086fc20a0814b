/*
 * Checks the vignette from drawing its mask to blending pixels, along with its settings and the
 * version-6 exposure. The usual path is GetMaskSize, GetGDIMask for an 8-bit mask,
 * GenerateEffectData for the midpoint curve, GetVignetteMask for 16-bit weights, and then one of
 * the apply calls. Mask8 and Plane16 own the memory behind the buffer headers they hand out, and
 * Shape builds the settings. Tests that compare inline with striped execution change the global
 * s_bEnableSBMT and create a ScopedSwitches object before doing so.
 */
#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "kit/TestSwitches.h"
#include "retouch/effect/vignette/Vignette.h"
#include "retouch/effect/vignette/VignetteSetting.h"
#include "retouch/effect/vignette/VignetteShape.h"

namespace {

// The resampler's OpenCV workers are threads the race checker cannot see
// into; kept on the calling thread, the checker sees only the project's pools.
const bool kOpenCVOnCallingThread = [] {
  // The constant exists for its initialiser, which runs during static initialisation, ahead of the
  // tests.
  cv::setNumThreads(0);
  return true;
}();

// An 8-bit mask whose rows are padded to a multiple of four bytes, so a width of 150 has a stride
// of 152. The header points into the vector, and a copied Mask8 would still point at the first
// one's bytes; pass it by reference.
struct Mask8 {
  std::vector<BYTE> bytes;
  tagBufferData buffer;
  Mask8(int w, int h) : bytes(static_cast<size_t>((w + 3) & ~3) * h, 0) {
    buffer.pBuffer = bytes.data();
    buffer.nWidth = w, buffer.nHeight = h, buffer.nStride = (w + 3) & ~3;
    buffer.nColorDepth = 8, buffer.nChannelBoundary = 255;
  }
  // Steps by the stride rather than the width, because padded rows are longer than the visible
  // ones.
  int At(int x, int y) const { return bytes[static_cast<size_t>(y) * buffer.nStride + x]; }
};

// Interleaved 16-bit samples without padding. The stride counts samples, not bytes: 25 pixels of 4
// channels give 100. As in Mask8, the header refers to this object's own vector.
struct Plane16 {
  std::vector<PIXEL> values;
  tagPixelBuffer buffer;
  Plane16(int w, int h, int channels, PIXEL fill = 0) : values(static_cast<size_t>(w) * h * channels, fill) {
    buffer.pBuffer = values.data();
    buffer.nWidth = w, buffer.nHeight = h, buffer.nStride = w * channels, buffer.nChannelNumber = channels;
    buffer.nColorDepth = 16, buffer.nChannelBoundary = 65535;
  }
};

// Values are stored unchecked, which lets the tests build settings outside the permitted ranges.
// Fields not named here keep their constructor defaults.
CVignetteSetting Shape(int amount, int midpoint, int feather, int roundness) {
  CVignetteSetting s;
  s.nAmount = amount, s.nMidPoint = midpoint, s.nFeather = feather, s.nRoundness = roundness;
  return s;
}

// The smaller side decides: 149 keeps full size while 150 is halved, however long the other side
// is. Odd sides round up, so 201 becomes 101.
TEST(VignetteMask, MaskSizeFollowsTheSmallerSide) {
  struct Case {
    int w, h, gw, gh, scale;
  } cases[] = {{149, 1000, 149, 1000, 1}, {300, 201, 150, 101, 2}, {150, 150, 75, 75, 2}, {149, 2000, 149, 2000, 1}};
  for (const Case& c : cases) {
    CVignette v;
    int gw = 0, gh = 0;
    ASSERT_EQ(v.GetMaskSize(c.w, c.h, gw, gh), S_OK);
    EXPECT_EQ(gw, c.gw) << c.w << "x" << c.h;
    EXPECT_EQ(gh, c.gh) << c.w << "x" << c.h;
    // GetMaskSize also leaves the scale in the object, and it has to agree with the free function
    // that works it out from the size alone.
    EXPECT_EQ(v.m_nMaskScale, c.scale);
    EXPECT_EQ(VignetteMaskScale(c.w, c.h), c.scale);
  }
}

TEST(VignetteMask, AmountZeroDrawsNothingAndFullAmountSurroundsTheShape) {
  CVignette v;
  Mask8 none(80, 60);
  ASSERT_EQ(v.GetGDIMask(Shape(0, 50, 50, 0), none.buffer), S_OK);
  for (BYTE b : none.bytes) ASSERT_EQ(b, 0);
  EXPECT_EQ(none.buffer.ePixelFormat, PIXEL_GRAY8);
  EXPECT_EQ(none.buffer.eColorSpace, MASK_SPACE);

  Mask8 full(80, 60);
  // Feather 0 keeps the blurred edge narrow, so the centre and the corner hold pure values that
  // can be compared exactly.
  ASSERT_EQ(v.GetGDIMask(Shape(-100, 50, 0, 0), full.buffer), S_OK);
  EXPECT_EQ(full.At(40, 30), 0);        // centre: untouched
  EXPECT_EQ(full.At(0, 0), 255);        // corner: the whole amount
  // Feather 0 still blurs with radius 1: the edge steps through a middle value.
  bool soft = false;
  // Walks from the left edge to the centre along the middle row, which must cross the shape's
  // border.
  for (int x = 0; x < 40; ++x) soft |= full.At(x, 30) > 0 && full.At(x, 30) < 255;
  EXPECT_TRUE(soft);
}

TEST(VignetteMask, FullRoundnessIsACircleOfTheMeanSide) {
  CVignette v;
  Mask8 m(400, 200);
  // Sides of 400 and 200 have a mean of 300, the expected diameter. The amount is positive here,
  // and the surround is still the bright part of the mask.
  ASSERT_EQ(v.GetGDIMask(Shape(100, 50, 0, 100), m.buffer), S_OK);
  int inside = 0;
  // Counts the pixels of the middle row that are less than half covered by the surround; the
  // tolerance of 2 allows for the softened edge on both sides.
  for (int x = 0; x < 400; ++x) inside += m.At(x, 100) < 128;
  EXPECT_NEAR(inside, 300, 2);
  // The circle is taller than the mask: every row of the centre column is inside.
  for (int y = 0; y < 200; ++y) EXPECT_LT(m.At(200, y), 128) << y;
}

TEST(VignetteMask, RefusesOutOfRangeValues) {
  CVignette v;
  Mask8 m(20, 20);
  // Each setting breaks a single limit by one step. Three of them have amount 0, so the ranges
  // must be checked even when there is nothing to draw.
  for (const CVignetteSetting& s : {Shape(101, 50, 50, 0), Shape(0, -1, 50, 0), Shape(0, 50, 101, 0),
                                    Shape(0, 50, 50, -101)})
    EXPECT_EQ(v.GetGDIMask(s, m.buffer), E_INVALIDARG);
  // Only the header is copied; the pixels are still those of m, and the zero width alone must
  // cause the refusal.
  tagBufferData empty = m.buffer;
  empty.nWidth = 0;
  EXPECT_EQ(v.GetGDIMask(Shape(50, 50, 50, 0), empty), E_INVALIDARG);
}

TEST(VignetteCurve, MidpointFiftyPassesThroughItsPivots) {
  CVignette v;
  // The curve is indexed by weights from 0 to 65025, both ends included, hence 65026 entries.
  std::vector<unsigned short> curve(65026);
  ASSERT_EQ(v.m_fnSetCurveMapping(50, curve.data()), S_OK);
  // The pivots mirror each other around the centre, which maps to itself: 16256 is lowered to
  // 3902, and its counterpart 48769 is raised to 61124. The tolerance of 1 covers rounding.
  const int in[] = {0, 16256, 24059, 32513, 40966, 48769, 65025};
  const int out[] = {0, 3902, 13005, 32513, 52020, 61124, 65025};
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(curve[in[i]], out[i], 1) << in[i];
}

TEST(VignetteTone, KnownTables) {
  CVignette v;
  std::vector<double> table(65536);
  ASSERT_EQ(v.m_fnSetVignetteToneMapping(table.data(), 65535, 0), S_OK);
  for (double d : table) ASSERT_EQ(d, 0.0);
  ASSERT_EQ(v.m_fnSetVignetteToneMapping(table.data(), 65535, 100), S_OK);
  // The table stores differences, not results: the entry for 5000 is about 30110, and adding the
  // input gives 35110.
  EXPECT_NEAR(5000 + table[5000], 35110, 1);
  // Lightening lifts every value; darkening lowers them.
  EXPECT_GT(table[30000], 0);
  ASSERT_EQ(v.m_fnSetVignetteToneMapping(table.data(), 65535, -100), S_OK);
  EXPECT_LT(table[30000], 0);
  // Amounts beyond 100 in either direction are accepted here, although GetGDIMask refuses a
  // setting that contains them.
  for (int a : {300, -300, 150, -150}) EXPECT_EQ(v.m_fnSetVignetteToneMapping(table.data(), 65535, a), S_OK) << a;
  // A boundary the curve engine refuses is reported, not left as a zero table.
  EXPECT_EQ(v.m_fnSetVignetteToneMapping(table.data(), 70000, 50), E_INVALIDARG);
}

TEST(VignetteTone, HueShiftKeepsTheMiddleChannelBetweenTheOthers) {
  CVignette v;
  const unsigned short grey[3] = {1000, 1000, 1000};
  // The source channels are equal, so there is no spread to interpolate over and the result must
  // come back unchanged.
  unsigned short out[3] = {3000, 3000, 3000};
  ASSERT_EQ(v.m_fnAvoidHueShift(grey, out, 65535, 0, 65535, 32768), S_OK);
  for (unsigned short o : out) EXPECT_EQ(o, 3000);
  // Source B 100, G 200, R 300; the curve moved G less than its place asks.
  const unsigned short s[3] = {100, 200, 300};
  unsigned short d[3] = {1000, 1100, 3000};
  ASSERT_EQ(v.m_fnAvoidHueShift(s, d, 65535, 0, 65535, 32768), S_OK);
  EXPECT_EQ(d[1], 1100);  // t = 2000 lies beyond the curved value: kept
  // Green sits halfway between blue and red in the source, so its place between 1000 and 3000 is
  // 2000. That lies between the source value 200 and the curved 2500 and is therefore taken.
  unsigned short e[3] = {1000, 2500, 3000};
  ASSERT_EQ(v.m_fnAvoidHueShift(s, e, 65535, 0, 65535, 32768), S_OK);
  EXPECT_EQ(e[1], 2000);
  // Full-range channels: the product of the two spans exceeds 32 bits.
  const unsigned short wide[3] = {0, 40000, 65535};
  unsigned short f[3] = {0, 50000, 65535};
  ASSERT_EQ(v.m_fnAvoidHueShift(wide, f, 65535, 0, 65535, 32768), S_OK);
  // Interpolating between 0 and 65535 gives back the source value 40000, which is the lower limit
  // of what the correction may choose.
  EXPECT_EQ(f[1], 40000);
}

// A tile and its weight mask made from a drawn mask.
struct Tile {
  Plane16 src{25, 20, 4}, dst{25, 20, 4}, weight{25, 20, 1};
  Tile() {
    // A fixed formula, so two tiles start out identical and their results can be compared. Samples
    // stay between 1000 and 60999, clear of both ends of the range.
    for (size_t i = 0; i < src.values.size(); ++i) src.values[i] = static_cast<PIXEL>((i * 977) % 60000 + 1000);
    // Weights cover 0 to 65025 and the first pixel gets exactly 0, which the check for unchanged
    // copying relies on.
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 25; ++x) weight.values[y * 25 + x] = static_cast<PIXEL>((x * 2600 + y * 400) % 65026);
    // The marker 7 in the destination's alpha shows whether a blend writes to that channel.
    for (size_t i = 3; i < dst.values.size(); i += 4) dst.values[i] = 7;
  }
};

TEST(VignetteApply, ModesBlendAndLeaveAlpha) {
  pipelinekit::ScopedSwitches switches;
  CVignette v;
  for (int mode : {VIGNETTE_NO_CROP, VIGNETTE_POST_CROP}) {
    for (int amount : {-60, 80}) {
      // Both tiles have the same content; one is processed with the stripe switch off, the other
      // with it on.
      Tile inl, str;
      RetouchModuleInfo::s_bEnableSBMT = false;
      ASSERT_EQ(v.ApplyVignette(inl.src.buffer, inl.weight.buffer, 0, inl.dst.buffer, amount, mode), S_OK);
      RetouchModuleInfo::s_bEnableSBMT = true;
      ASSERT_EQ(v.ApplyVignette(str.src.buffer, str.weight.buffer, 0, str.dst.buffer, amount, mode), S_OK);
      EXPECT_EQ(inl.dst.values, str.dst.values) << mode << " " << amount;
      // Weight 0 copies, alpha is never written.
      for (int c = 0; c < 3; ++c) EXPECT_EQ(inl.dst.values[c], inl.src.values[c]);
      for (size_t i = 3; i < inl.dst.values.size(); i += 4) ASSERT_EQ(inl.dst.values[i], 7);
    }
  }
  // Post-crop at full weight reaches white or black.
  Plane16 src(1, 1, 4, 30000), dst(1, 1, 4), w(1, 1, 1, kVignetteMaxWeight);
  // The mask holds the maximum weight, so the source value 30000 should no longer matter and
  // either sign of the amount ends at its extreme.
  ASSERT_EQ(v.ApplyVignette(src.buffer, w.buffer, 0, dst.buffer, 50, VIGNETTE_POST_CROP), S_OK);
  EXPECT_EQ(dst.values[0], 65535);
  ASSERT_EQ(v.ApplyVignette(src.buffer, w.buffer, 0, dst.buffer, -50, VIGNETTE_POST_CROP), S_OK);
  EXPECT_EQ(dst.values[0], 0);
}

TEST(VignetteApply, GreyStaysGreyAndOtherModesWriteNothing) {
  CVignette v;
  Plane16 src(4, 1, 4, 20000), dst(4, 1, 4, 9), w(4, 1, 1, 40000);
  // Mode 2 is neither of the two known modes: the call succeeds, and the destination keeps its
  // fill value 9.
  ASSERT_EQ(v.ApplyVignette(src.buffer, w.buffer, 0, dst.buffer, 70, 2), S_OK);
  for (PIXEL p : dst.values) ASSERT_EQ(p, 9);
  for (int amount : {-100, -30, 45, 100}) {
    ASSERT_EQ(v.ApplyVignette(src.buffer, w.buffer, 0, dst.buffer, amount, VIGNETTE_NO_CROP), S_OK);
    // Without this check the comparisons of the channels would also pass if the blend merely
    // copied the grey.
    EXPECT_NE(dst.values[0], 20000) << amount;
    EXPECT_EQ(dst.values[0], dst.values[1]) << amount;
    EXPECT_EQ(dst.values[1], dst.values[2]) << amount;
  }
  // A value above the boundary reads the tone table's last entry.
  Plane16 over(1, 1, 4, 300), overOut(1, 1, 4), full(1, 1, 1, kVignetteMaxWeight);
  over.buffer.nChannelBoundary = 255;
  ASSERT_EQ(v.ApplyVignette(over.buffer, full.buffer, 0, overOut.buffer, -50, VIGNETTE_NO_CROP), S_OK);
  EXPECT_LE(overOut.values[0], 255);
  // A weight mask smaller than the tile is refused rather than read past.
  Plane16 small(2, 1, 1, 1);
  // The mask is two pixels wide and the tile four.
  EXPECT_EQ(v.ApplyVignette(src.buffer, small.buffer, 0, dst.buffer, 70, VIGNETTE_NO_CROP), E_INVALIDARG);
}

// The no-crop blend takes the curve on each channel by itself; at full
// weight the brightest and darkest channels are exactly in + table[in], and
// the middle one is confined between its source and curved values.
TEST(VignetteApply, ToneBlendCurvesEachChannel) {
  CVignette v;
  const PIXEL pixels[][3] = {
      {65000, 62000, 57000},  // near white, blue the brightest
      {5000, 20000, 60000},   // saturated orange
      {20000, 50000, 3000},   // saturated green
  };
  for (int amount : {-80, -30, 60}) {
    std::vector<double> table(65536);
    ASSERT_EQ(v.m_fnSetVignetteToneMapping(table.data(), 65535, amount), S_OK);
    // Repeats the expected blend at full weight: add the table's difference, clamp to the range,
    // then round to the nearest integer.
    const auto curved = [&](PIXEL in) {
      return static_cast<PIXEL>(std::clamp(in + table[in], 0.0, 65535.0) + 0.5);
    };
    for (const auto& px : pixels) {
      SCOPED_TRACE(::testing::Message() << amount << ": " << px[0] << " " << px[1] << " " << px[2]);
      Plane16 src(1, 1, 4), dst(1, 1, 4), w(1, 1, 1, kVignetteMaxWeight);
      for (int c = 0; c < 3; ++c) src.values[c] = px[c];
      ASSERT_EQ(v.ApplyVignette(src.buffer, w.buffer, 0, dst.buffer, amount, VIGNETTE_NO_CROP), S_OK);
      const int hi = static_cast<int>(std::max_element(px, px + 3) - px);
      // The index sum gives the middle channel only because each test pixel has three different
      // values.
      const int lo = static_cast<int>(std::min_element(px, px + 3) - px), mid = 3 - hi - lo;
      EXPECT_EQ(dst.values[hi], curved(px[hi]));
      EXPECT_EQ(dst.values[lo], curved(px[lo]));
      // The amounts raise or lower the curve, so the source value may be either limit; min and max
      // cover both directions.
      EXPECT_GE(dst.values[mid], std::min(px[mid], curved(px[mid])));
      EXPECT_LE(dst.values[mid], std::max(px[mid], curved(px[mid])));
    }
  }
  // The output buffers' blend: a grey stays grey in the working space.
  const BYTE grey[4] = {128, 128, 128, 255};
  std::vector<BYTE> in(grey, grey + 4), out(4, 0);
  tagBufferData bin, bout;
  bin.pBuffer = in.data(), bin.nWidth = 1, bin.nHeight = 1, bin.nStride = 4, bin.nChannelBoundary = 255;
  // Assignment copies the whole header, so the pointer must be redirected afterwards or the output
  // would overwrite the input.
  bout = bin, bout.pBuffer = out.data();
  Plane16 full(1, 1, 1, kVignetteMaxWeight);
  ASSERT_EQ(v.ApplyPostVignette(bin, full.buffer, 0, bout, -20, 1), S_OK);
  EXPECT_LT(out[0], 128);
  EXPECT_EQ(out[0], out[1]);
  EXPECT_EQ(out[1], out[2]);
}

TEST(VignetteWeights, RegionOfTheLaidOutArea) {
  CVignette v;
  int gw = 0, gh = 0;
  // The smaller side is 200, so the mask is drawn at half size, 150 by 100, and GetVignetteMask
  // has to enlarge it again.
  v.GetMaskSize(300, 200, gw, gh);
  Mask8 drawn(gw, gh);
  ASSERT_EQ(v.GetGDIMask(Shape(-100, 50, 50, 0), drawn.buffer), S_OK);
  CVignetteData data;
  CVignetteSetting setting = Shape(-100, 50, 50, 0);
  // Allocation has to come before generation, which fills the curve that GetVignetteMask then
  // reads through data.
  ASSERT_EQ(data.InitEffectData(), S_OK);
  ASSERT_EQ(v.GenerateEffectData(&setting, &data), S_OK);
  Plane16 weights(300, 200, 1);
  ASSERT_EQ(v.GetVignetteMask({0, 0, 300, 200}, drawn.buffer, weights.buffer, 300, 200, &data), S_OK);
  // Row 100, column 150 is the centre of the area, where no weight may remain.
  EXPECT_EQ(weights.values[100 * 300 + 150], 0);
  EXPECT_GT(weights.values[0], 60000);
  // A tile reads the same weights as the whole area (linear resampling may
  // differ by a level at the tile's edges).
  Plane16 tile(25, 20, 1);
  // The region is given as left, top, right, bottom, so this is the 25 by 20 tile in the bottom
  // right corner, where the weights change.
  ASSERT_EQ(v.GetVignetteMask({275, 180, 300, 200}, drawn.buffer, tile.buffer, 300, 200, &data), S_OK);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 25; ++x)
      EXPECT_NEAR(tile.values[y * 25 + x], weights.values[(180 + y) * 300 + 275 + x], 1200) << x << "," << y;
  // A fresh object reads a full-size mask at the scale of its area.
  CVignette other;
  Mask8 small(120, 100);
  ASSERT_EQ(other.GetGDIMask(Shape(-100, 50, 50, 0), small.buffer), S_OK);
  Plane16 w(120, 100, 1);
  ASSERT_EQ(CVignette().GetVignetteMask({0, 0, 120, 100}, small.buffer, w.buffer, 120, 100, &data), S_OK);
  EXPECT_EQ(w.values[50 * 120 + 60], 0);
  EXPECT_GT(w.values[0], 60000);
  // A region that starts left of the laid-out area is refused.
  EXPECT_EQ(v.GetVignetteMask({-2, 0, 20, 20}, drawn.buffer, tile.buffer, 300, 200, &data), E_INVALIDARG);
  Plane16 wide(300, 1, 1);
  // The region is 290 pixels wide but the buffer 300, and this mismatch has its own error code.
  // The next call makes the widths agree, so only the missing data is left to fail.
  EXPECT_EQ(v.GetVignetteMask({10, 0, 300, 1}, drawn.buffer, wide.buffer, 300, 200, &data), E_FAIL);
  EXPECT_EQ(v.GetVignetteMask({0, 0, 300, 1}, drawn.buffer, wide.buffer, 300, 200, nullptr), E_POINTER);
}

TEST(VignetteSettingTest, CompareAndUpdate) {
  CVignetteSetting a = Shape(30, 40, 50, 60), b = a;
  // Crop width, region position and effect version play no part in the task comparison, so the two
  // settings still count as equal.
  b.nCropWidth = 99, b.nROILeft = 4, b.eEffectVersion = EFFECT_VERSION_6;
  EXPECT_TRUE(a.IsEqual(static_cast<const CBaseTaskInfo*>(&b)));
  // The mode does take part in it, and this single change is enough to separate the two.
  b.nMode = VIGNETTE_NO_CROP;
  EXPECT_FALSE(a.IsEqual(static_cast<const CBaseTaskInfo*>(&b)));
  b.nAmount = -70;
  EXPECT_TRUE(a.IsEqual(static_cast<const CBaseEffectSetting*>(&b)));  // the curve depends on the midpoint
  EXPECT_EQ(a.Update(&b), S_OK);
  EXPECT_EQ(a.nAmount, -70);
  EXPECT_EQ(a.Update(nullptr), E_POINTER);
  std::unique_ptr<CBaseTaskInfo> copy(a.DeepCopy());
  ASSERT_TRUE(copy);
  // Changing the id makes the object foreign to its own class check, and DeepCopy then returns
  // null.
  a.nSettingID = 8;
  EXPECT_EQ(a.DeepCopy(), nullptr);
  EXPECT_EQ(CVignetteSetting(nullptr).nFeather, 0);
  EXPECT_EQ(CVignetteSetting().nFeather, 100);
  struct NoEffect {
    CVignetteSetting s;
    bool none;
  } cases[] = {{Shape(0, 50, 50, 0), true}, {Shape(40, 50, 50, 101), true}, {Shape(40, -1, 50, 0), true},
               {Shape(40, 50, 50, 0), false}};
  for (const NoEffect& c : cases) EXPECT_EQ(c.s.HasNoEffect(), c.none);
}

TEST(PostVignette, WholeAndChunkAgreeAndKeepAlpha) {
  CVignette v;
  CVignette6 v6;
  CVignetteData6 data6;
  CVignetteSetting setting = Shape(60, 50, 50, 0);
  ASSERT_EQ(data6.InitEffectData(), S_OK);
  ASSERT_EQ(v6.GenerateEffectData(&setting, &data6), S_OK);
  const int w = 7, h = 3;
  Plane16 weight(w, h, 1);
  // Weights climb from 0 at the first pixel to 60000 at the last, so one image holds both an
  // untouched and a strongly lightened pixel.
  for (int i = 0; i < w * h; ++i) weight.values[i] = static_cast<PIXEL>(i * 3000);
  std::vector<BYTE> src(w * h * 4), dst4(w * h * 4, 0), dst3(w * h * 3, 0), chunkOut(w * h * 4, 0);
  // Values lie between 40 and 219, which leaves room for lightening to show before white is
  // reached.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<BYTE>(40 + i * 7 % 180);
  tagBufferData in, out4, out3;
  in.pBuffer = src.data(), in.nWidth = w, in.nHeight = h, in.nStride = w * 4, in.nChannelBoundary = 255;
  out4 = in, out4.pBuffer = dst4.data();
  // The 24-bit output has three bytes per pixel, so both the stride and the format must change;
  // the size and the boundary stay as copied.
  out3 = in, out3.pBuffer = dst3.data(), out3.nStride = w * 3, out3.ePixelFormat = PIXEL_RGB24;
  for (int version : {3, 6}) {
    // Selects the generation under test. Version 3 needs no prepared data, while version 6 reads
    // its tables from data6.
    const auto whole = [&](tagBufferData& o) {
      return version == 3 ? v.ApplyPostVignette(in, weight.buffer, 0, o, 60, 1)
                          : v6.ApplyPostVignette(in, weight.buffer, 0, o, 60, 1, &data6);
    };
    ASSERT_EQ(whole(out4), S_OK);
    ASSERT_EQ(whole(out3), S_OK);
    std::vector<BYTE*> inRows, outRows;
    // A chunk is addressed through one pointer per row. These point into the same contiguous
    // arrays, so the output can be compared directly with the whole-buffer result.
    for (int y = 0; y < h; ++y) inRows.push_back(src.data() + y * w * 4), outRows.push_back(chunkOut.data() + y * w * 4);
    tagBufferDataChunk cin, cout;
    cin.ppBuffer = inRows.data(), cin.nWidth = w, cin.nHeight = h, cin.nStride = w * 4, cin.nChannelBoundary = 255;
    cout = cin, cout.ppBuffer = outRows.data();
    ASSERT_EQ(version == 3 ? v.ApplyBytePostVignetteChunk(cin, weight.buffer, 0, cout, 60, 1)
                           : v6.ApplyBytePostVignetteChunk(cin, weight.buffer, 0, cout, 60, 1, &data6),
              S_OK);
    EXPECT_EQ(chunkOut, dst4) << version;
    for (int i = 0; i < w * h; ++i) {
      EXPECT_EQ(dst4[i * 4 + 3], src[i * 4 + 3]);
      // Dropping the alpha channel must not alter the colours: pixel i starts at byte 3i in one
      // output and at 4i in the other.
      for (int c = 0; c < 3; ++c) EXPECT_EQ(dst3[i * 3 + c], dst4[i * 4 + c]) << version << " " << i;
    }
    for (int c = 0; c < 4; ++c) EXPECT_EQ(dst4[c], src[c]);  // weight 0
    EXPECT_GT(dst4[(w * h - 1) * 4 + 1], src[(w * h - 1) * 4 + 1]) << version;  // lighter border
  }
}

TEST(PostVignette6, ExposureStepKnownAnswers) {
  CVignette6 v6;
  CVignetteData6 data;
  CVignetteSetting setting = Shape(100, 50, 50, 0);
  ASSERT_EQ(data.InitEffectData(), S_OK);
  ASSERT_EQ(v6.GenerateEffectData(&setting, &data), S_OK);
  EXPECT_DOUBLE_EQ(CVignette6::Strength(100), 2.6);
  EXPECT_NEAR(CVignette6::Strength(-100), -1.2, 1e-12);
  EXPECT_EQ(CVignette6::Strength(0), 0.0);
  const unsigned short grey[3] = {10000, 10000, 10000};
  unsigned short out[3];
  ASSERT_EQ(v6.m_fnApplyWeightExposure(2.6, grey, out, 65535, data), S_OK);
  // 10000 times 2 to the power 2.6 is about 60628.7, which rounds to 60629. That is below white,
  // so it moves towards the dist table by 2.6 / 4, or 0.65.
  const int h = 60629;
  const int expected = h + static_cast<int>((data.pnExpDistTable[h] - h) * 0.65f + 0.5f);
  EXPECT_EQ(out[0], expected);
  EXPECT_EQ(out[1], expected);
  // At zero stops neither branch runs, so the pixel must come back exactly, without rounding
  // losses.
  ASSERT_EQ(v6.m_fnApplyWeightExposure(0.0, grey, out, 65535, data), S_OK);
  EXPECT_EQ(out[2], 10000);
  ASSERT_EQ(v6.m_fnApplyWeightExposure(-1.2, grey, out, 65535, data), S_OK);
  EXPECT_EQ(out[0], out[1]);
  EXPECT_LT(out[0], 10000);
  const unsigned short bright[3] = {60000, 30000, 50000};
  // Four stops multiply 60000 by 16, far above white; what is left of the overshoot is clamped to
  // 65535.
  ASSERT_EQ(v6.m_fnApplyWeightExposure(4.0, bright, out, 65535, data), S_OK);
  EXPECT_EQ(out[0], 65535);
  // The shape alone fills the mask: the surround is 255 whatever the amount.
  Mask8 m(40, 40);
  ASSERT_EQ(v6.GetGDIMask(Shape(10, 50, 0, 0), m.buffer), S_OK);
  EXPECT_EQ(m.At(0, 0), 255);
  // The ends of the tables are fixed points: black stays black and full scale stays full scale.
  // Entry 1000 of the power table is exactly one stop, a doubling.
  EXPECT_EQ(data.pnExpDistTable[0], 0);
  EXPECT_EQ(data.pnExpDistTable[65535], 65535);
  EXPECT_FLOAT_EQ(data.pfExpGrowthTable[65535], 1.0f);
  EXPECT_FLOAT_EQ(data.pfPowWeightTable_Pos[1000], 2.0f);
}

}  // namespace

namespace {

// The chunk operations and the weight copy run in column stripes on the
// pool while the stripe switch is on: every pool size gives the bytes of the
// walk on the calling thread, in place too.
TEST(PostVignette, ChunksAndTheWeightCopyInStripesAreTheInlineWalk) {
  pipelinekit::ScopedSwitches restore;
  CVignette v;
  CVignette6 v6;
  CVignetteSetting setting = Shape(-70, 40, 60, 10);
  CVignetteData data;
  CVignetteData6 data6;
  ASSERT_EQ(data.InitEffectData(), S_OK);
  ASSERT_EQ(data6.InitEffectData(), S_OK);
  ASSERT_EQ(v.GenerateEffectData(&setting, &data), S_OK);
  ASSERT_EQ(v6.GenerateEffectData(&setting, &data6), S_OK);
  const int W = 161, H = 23;  // stripes of four columns and a rest
  int gw = 0, gh = 0;
  v.GetMaskSize(W, H, gw, gh);
  Mask8 drawn(gw, gh);
  ASSERT_EQ(v.GetGDIMask(setting, drawn.buffer), S_OK);
  std::vector<PIXEL> pixels(static_cast<size_t>(W) * H * 4);
  // The products wrap within 16 bits, scattering values over the whole range so that neighbouring
  // columns differ and a misplaced stripe would show.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<PIXEL>((i * 7919) & 0xffff);
  std::vector<BYTE> bytes(static_cast<size_t>(W) * H * 4);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>((i * 131) & 0xff);
  // Collects the weights and the output of each operation, so that a complete run can be compared
  // with another field by field.
  struct Result {
    std::vector<PIXEL> weights, pixels, pixels6;
    std::vector<BYTE> bytes, bytes6, inPlace;
  };
  // Repeats the whole sequence from unchanged inputs. Sources are copied and outputs refilled on
  // each run, so nothing carries over from an earlier one.
  auto run = [&] {
    Result r;
    Plane16 weights(W, H, 1);
    EXPECT_EQ(S_OK, v.GetVignetteMask({0, 0, W, H}, drawn.buffer, weights.buffer, W, H, &data));
    r.weights = weights.values;
    // Builds the row pointers a chunk needs. They stay valid only while the underlying vector
    // keeps its storage, so the vectors must have their final size before this is called.
    auto rows = [&](auto& v, int rowBytes) {
      std::vector<BYTE*> p;
      for (int y = 0; y < H; ++y) p.push_back(reinterpret_cast<BYTE*>(v.data()) + static_cast<size_t>(y) * rowBytes);
      return p;
    };
    auto chunk = [&](std::vector<BYTE*>& p, bool b16) {
      tagBufferDataChunk c;
      // The chunk stores a pointer to p's array, so p must outlive it. Its stride is in bytes: 8
      // per pixel with 16-bit samples, 4 with 8-bit ones.
      c.ppBuffer = p.data(), c.nWidth = W, c.nHeight = H, c.nStride = W * (b16 ? 8 : 4);
      c.nChannelBoundary = b16 ? 65535 : 255, c.ePixelFormat = b16 ? PIXEL_ARGB64 : PIXEL_ARGB32;
      return c;
    };
    std::vector<PIXEL> src16 = pixels;
    std::vector<BYTE> src8 = bytes;
    r.pixels.assign(pixels.size(), 0), r.pixels6.assign(pixels.size(), 0);
    r.bytes.assign(bytes.size(), 0), r.bytes6.assign(bytes.size(), 0), r.inPlace = bytes;
    auto i16 = rows(src16, W * 8), o16 = rows(r.pixels, W * 8), o16b = rows(r.pixels6, W * 8);
    auto i8 = rows(src8, W * 4), o8 = rows(r.bytes, W * 4), o8b = rows(r.bytes6, W * 4), same = rows(r.inPlace, W * 4);
    tagBufferDataChunk in16 = chunk(i16, true), out16 = chunk(o16, true), out16b = chunk(o16b, true);
    tagBufferDataChunk in8 = chunk(i8, false), out8 = chunk(o8, false), out8b = chunk(o8b, false);
    // One chunk serves as source and destination, so each pixel must be read before it is
    // overwritten.
    tagBufferDataChunk both = chunk(same, false);
    EXPECT_EQ(S_OK, v.ApplyPixelPostVignetteChunk(in16, weights.buffer, 0, out16, -70, 1));
    EXPECT_EQ(S_OK, v6.ApplyPixelPostVignetteChunk(in16, weights.buffer, 0, out16b, -70, 1, &data6));
    EXPECT_EQ(S_OK, v.ApplyBytePostVignetteChunk(in8, weights.buffer, 0, out8, -70, 1));
    EXPECT_EQ(S_OK, v6.ApplyBytePostVignetteChunk(in8, weights.buffer, 0, out8b, -70, 1, &data6));
    EXPECT_EQ(S_OK, v.ApplyBytePostVignetteChunk(both, weights.buffer, 0, both, -70, 1));
    return r;
  };
  RetouchModuleInfo::s_bEnableSBMT = false;
  // The run with the switch off is the reference that each striped run is measured against.
  const Result inline_ = run();
  // If nothing were shaded, the comparisons below would hold for plain copies and prove little.
  EXPECT_NE(inline_.bytes, bytes) << "the vignette must shade";
  EXPECT_EQ(inline_.bytes, inline_.inPlace);
  RetouchModuleInfo::s_bEnableSBMT = true;
  for (int threads : {1, 2, 0}) {
    SCOPED_TRACE(threads);
    // The pool is resized before each run, so the same work is divided differently while the bytes
    // must stay the same.
    pipelinekit::SetPoolThreads(threads);
    const Result striped = run();
    EXPECT_EQ(inline_.weights, striped.weights);
    EXPECT_EQ(inline_.pixels, striped.pixels);
    EXPECT_EQ(inline_.pixels6, striped.pixels6);
    EXPECT_EQ(inline_.bytes, striped.bytes);
    EXPECT_EQ(inline_.bytes6, striped.bytes6);
    EXPECT_EQ(inline_.inPlace, striped.inPlace);
  }
}

}  // namespace
