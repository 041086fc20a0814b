// The crop rectangle: the largest covered rectangle of a mask against a
// brute-force search, and GetAutoCropRect on small textured frames.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "OutputFixture.h"

namespace align_test {
namespace {

// Checks the crop search at two depths. The mask tests build a byte mask, run FindCropRect on a
// new aligner through Search, and compare the result with an exhaustive search or with fixed
// rectangles. The later tests load whole pictures through SetFrames and ask GetAutoCropRect, which
// also brings in motion estimation and the lifetime of the alignment data. Rectangles are
// half-open: right and bottom lie one past the last covered column and row. Outputs are often
// preset to impossible values so that an untouched one shows.
struct Mask {
  int64_t w, h, stride;
  std::vector<uint8_t> bytes;
  // Rows are padded to a multiple of 16 bytes, so a width of 17 gives a stride of 32. The padding
  // takes the fill value too.
  Mask(int64_t width, int64_t height, uint8_t fill = 0)
      : w(width), h(height), stride((width + 15) / 16 * 16), bytes(size_t(stride * height), fill) {}
  uint8_t& at(int64_t x, int64_t y) { return bytes[size_t(y * stride + x)]; }
  void Fill(int64_t l, int64_t t, int64_t r, int64_t b, uint8_t v = 255) {
    for (int64_t y = t; y < b; ++y)
      for (int64_t x = l; x < r; ++x) at(x, y) = v;
  }
};

// The preset of -1 tells a search that stored an empty rectangle from one that stored nothing.
AlignmentRect Search(const Mask& m) {
  Aligner aligner;
  aligner.m_rcCrop = AlignmentRect{-1, -1, -1, -1};
  aligner.FindCropRect(m.bytes.data(), m.w, m.h, m.stride);
  return aligner.m_rcCrop;
}

int64_t Area(const AlignmentRect& r) { return (r.right - r.left) * (r.bottom - r.top); }

// The largest area of a rectangle of nonzero bytes, by trying every one.
int64_t BruteForceArea(Mask& m) {
  int64_t best = 0;
  for (int64_t t = 0; t < m.h; ++t)
    for (int64_t l = 0; l < m.w; ++l)
      for (int64_t b = t + 1; b <= m.h; ++b)
        for (int64_t r = l + 1; r <= m.w; ++r) {
          // The flag sits in both loop conditions, so a candidate is dropped at its first zero
          // byte.
          bool full = true;
          for (int64_t y = t; y < b && full; ++y)
            for (int64_t x = l; x < r && full; ++x) full = m.at(x, y) != 0;
          if (full) best = std::max(best, (r - l) * (b - t));
        }
  // Stays 0 for a mask with no covered byte, which equals the area of an empty rectangle.
  return best;
}

// Only areas are compared, since several rectangles can share the largest one. The byte check that
// follows is still needed: a rectangle of the right size in the wrong place would pass on area
// alone.
TEST(AlignCrop, LargestRectangleMatchesBruteForce) {
  struct Case {
    int w, h, percent;  // chance of a covered byte
  } cases[] = {{1, 1, 100}, {7, 5, 60}, {9, 9, 80}, {13, 6, 90}, {17, 11, 70}, {5, 12, 85}, {16, 16, 95}};
  for (const Case& c : cases)
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      Mask m(c.w, c.h);
      // The seed depends on the case and the round, so a failure named by the trace can be
      // repeated: width 7 in round 1 uses 38.
      engutil::RandCompatible random(seed * 31 + uint32_t(c.w));
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) m.at(x, y) = int(random.Next() % 100) < c.percent ? 255 : 0;
      SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " seed " << seed);
      const AlignmentRect r = Search(m);
      ASSERT_EQ(Area(r), BruteForceArea(m));
      for (int64_t y = r.top; y < r.bottom; ++y)
        for (int64_t x = r.left; x < r.right; ++x) ASSERT_NE(m.at(x, y), 0) << x << "," << y;
    }
}

// Here the exact corners matter, which pins down how ties are settled. In the L shape the 2 x 6
// stem covers 12 bytes and the 7 x 2 foot 14, so the foot wins.
TEST(AlignCrop, ShapesAndTies) {
  struct Case {
    const char* name;
    int w, h;
    std::vector<std::array<int, 4>> covered;  // rectangles of 255
    AlignmentRect want;
  } cases[] = {
      {"empty", 8, 6, {}, {0, 0, 0, 0}},
      {"full", 8, 6, {{0, 0, 8, 6}}, {0, 0, 8, 6}},
      {"band after a lost right edge", 20, 6, {{0, 0, 10, 6}}, {0, 0, 10, 6}},
      {"band after a lost left edge", 20, 6, {{10, 0, 20, 6}}, {10, 0, 20, 6}},
      // Two 3 x 2 blocks: the one whose bottom row comes first wins.
      {"tie: upper block first", 10, 8, {{5, 0, 8, 2}, {0, 5, 3, 7}}, {5, 0, 8, 2}},
      {"tie: same bottom, left block", 10, 4, {{0, 1, 3, 3}, {6, 1, 9, 3}}, {0, 1, 3, 3}},
      {"L shape", 7, 6, {{0, 0, 2, 6}, {0, 4, 7, 6}}, {0, 4, 7, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mask m(c.w, c.h);
    // Corners are given as left, top, right, bottom; overlaps do no harm, as filling only sets
    // bytes to 255.
    for (const auto& r : c.covered) m.Fill(r[0], r[1], r[2], r[3]);
    const AlignmentRect got = Search(m);
    EXPECT_EQ(got.left, c.want.left);
    EXPECT_EQ(got.top, c.want.top);
    EXPECT_EQ(got.right, c.want.right);
    EXPECT_EQ(got.bottom, c.want.bottom);
  }
}

TEST(AlignCrop, TallMaskPastSixteenBitCounters) {
  // 70,000 rows: run heights past 65,535.
  Mask m(3, 70000, 255);
  // Clears the last real column but leaves the padding at 255, so a search that ran past the width
  // into the stride would find a larger rectangle.
  for (int64_t y = 0; y < m.h; ++y) m.at(2, y) = 0;
  const AlignmentRect r = Search(m);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 2);
  // A height kept in 16 bits would have wrapped to 70000 - 65536 = 4464.
  EXPECT_EQ(r.bottom, 70000);
}

// ---- through the aligner ----

constexpr int kW = 480, kH = 360;

struct Frames {
  std::vector<std::unique_ptr<PlanarPicture>> pictures;
};

// Sets the frame count first, then the pictures by index, then the exposure order, with the frame
// index as exposure value. Calling it again on a used aligner starts a new set.
void SetFrames(Aligner& aligner, const std::vector<PlanarPicture*>& frames) {
  aligner.SetImageNumber(int32_t(frames.size()));
  for (size_t f = 0; f < frames.size(); ++f) aligner.SetSourceImageBGRA32(&frames[f]->image, int32_t(f));
  std::vector<photo::MultiFrameHDRExposure> order;
  for (size_t f = 0; f < frames.size(); ++f) order.push_back({int32_t(f), float(f)});
  aligner.SetExposureOrder(order.data());
}

TEST(AlignCrop, StaticSetsAndSingleFramesKeepTheWholeFrame) {
  // The same seed and no shift make a and b identical, so no motion is left to correct.
  PlanarPicture a(kW, kH, 11), b(kW, kH, 11);
  struct Case {
    const char* name;
    std::vector<PlanarPicture*> frames;
  } cases[] = {{"single frame", {&a}}, {"all pairs static", {&a, &b, &a}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Aligner aligner;
    SetFrames(aligner, c.frames);
    AlignmentRect rect{-1, -1, -1, -1};
    aligner.GetAutoCropRect(rect);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, kW);
    EXPECT_EQ(rect.bottom, kH);
    bool alignment = true;
    aligner.GetSuggestedImageAlignmentMode(alignment);
    EXPECT_FALSE(alignment);
    // The cropped frames are the whole frames.
    for (size_t f = 0; f < c.frames.size(); ++f) {
      // The fill of 9 makes an output that was never written differ from the textured input.
      Planar out = MakePlanar(kW, kH, false, 3, 9);
      aligner.GetCroppedAlignedImageBGRA32(&c.frames[f]->image, int32_t(f), out.get());
      for (int p = 0; p < 3; ++p) {
        const cv::Mat in(kH, kW, CV_8UC1, c.frames[f]->image.planes[p], size_t(c.frames[f]->image.stride));
        // The infinity norm is the largest single difference, so 0 means that all pixels of the
        // plane agree. The views cover the width only, not the row padding.
        EXPECT_EQ(cv::norm(in, View(*out, p), cv::NORM_INF), 0.0) << f;
      }
    }
  }
}

TEST(AlignCrop, ShiftedFrameLosesItsUncoveredColumns) {
  // b's content sits 10 pixels right of a's.
  PlanarPicture a(kW, kH, 11), b(kW, kH, 11, 10, 0);
  Aligner aligner;
  SetFrames(aligner, {&a, &b});
  AlignmentRect rect{-1, -1, -1, -1};
  aligner.GetAutoCropRect(rect);
  ASSERT_TRUE(aligner.m_bAlignmentValid);
  // Full height but for the rounding of the estimated motion.
  EXPECT_LE(rect.top, 1);
  EXPECT_GE(rect.bottom, kH - 1);
  // Ten of the 480 columns have no counterpart in the other frame, leaving 470, with one pixel
  // allowed for rounding.
  EXPECT_NEAR(double(rect.right - rect.left), kW - 10, 1.0);
  // Either frame may be chosen as target, and that choice decides which side loses its columns.
  if (aligner.m_nTargetOrder == 0) {
    EXPECT_EQ(rect.left, 0);  // b covers a's columns 0 ... W - 11
  } else {
    EXPECT_EQ(rect.right, kW);  // a covers b's columns 10 ... W - 1
  }
  // The frames' alignment data went with the crop.
  EXPECT_EQ(aligner.m_ppImageInfo[0], nullptr);
  EXPECT_EQ(aligner.m_ppImageInfo[1], nullptr);
}

TEST(AlignCrop, FailedPairAndRepeatedCallLeaveTheRectangleAlone) {
  PlanarPicture a(kW, kH, 11), b(kW, kH, 11, 10, 0);
  // Without feature points this frame cannot be matched to a, which forces the failure.
  auto flat = PlanarPicture::Flat(kW, kH);
  {
    SCOPED_TRACE("failed pair");
    Aligner aligner;
    SetFrames(aligner, {&a, flat.get()});
    AlignmentRect rect{-1, -2, -3, -4};
    aligner.GetAutoCropRect(rect);
    EXPECT_FALSE(aligner.m_bAlignmentValid);
    EXPECT_EQ(rect.left, -1);
    EXPECT_EQ(rect.bottom, -4);
    EXPECT_NE(aligner.m_ppImageInfo[0], nullptr);  // alignment data stay
  }
  {
    SCOPED_TRACE("second call after the data were freed");
    Aligner aligner;
    SetFrames(aligner, {&a, &b});
    AlignmentRect rect;
    aligner.GetAutoCropRect(rect);
    ASSERT_TRUE(aligner.m_bAlignmentValid);
    // The second call finds the alignment data already freed, so it must leave these values alone
    // while the alignment still counts as valid.
    AlignmentRect again{-1, -2, -3, -4};
    aligner.GetAutoCropRect(again);
    EXPECT_EQ(again.left, -1);
    EXPECT_EQ(again.bottom, -4);
    bool valid[2] = {true, true};
    aligner.GetIsAlignmentValid(valid);
    EXPECT_TRUE(valid[0] && valid[1]);
    EXPECT_TRUE(aligner.m_bAlignmentValid);
    // A new set computes again.
    SetFrames(aligner, {&a, &b});
    AlignmentRect fresh{-1, -2, -3, -4};
    aligner.GetAutoCropRect(fresh);
    EXPECT_LE(fresh.top, 1);
    EXPECT_GE(fresh.bottom, kH - 1);
    // The same pictures must give the same width as the first run, showing that the new set was
    // really computed and not skipped.
    EXPECT_EQ(fresh.right - fresh.left, rect.right - rect.left);
  }
}

}  // namespace
}  // namespace align_test
