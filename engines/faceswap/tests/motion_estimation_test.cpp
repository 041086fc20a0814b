// The frame measures, the block kernels as the estimator reaches them, the
// YV12 conversions, and the motion estimator on synthetic textured frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "FailingAlloc.h"
#include "faceswap/models/motionestimation/MBVSC.h"
#include "faceswap/models/motionestimation/VideoMotionEstimator.h"

namespace {

using engutil::QvImage;
using engutil::TqPoint;
using yoska::MBVSC;
using yoska::VideoMotionEstimator;

// The literal is above INT_MAX, so the cast yields a negative int with the top bit set. Success is
// compared with 0.
constexpr int kFail = static_cast<int>(0x80000008u);

// ---- frame measures ----

TEST(FaceswapFrameStat, InitializeRefusesEmptySidesAndKeepsTheGeometry) {
  MBVSC stat;
  ASSERT_EQ(stat.Initialize(100, 60), 0);
  // Partial blocks count as whole ones: 100 / 16 = 6.25 gives 7 columns and 60 / 16 = 3.75 gives 4
  // rows.
  EXPECT_EQ(stat.m_nBlockCols, 7);
  EXPECT_EQ(stat.m_nBlockRows, 4);
  // Zero width, zero height and a negative side are each refused. The 100 x 60 geometry must
  // survive, so sides have to be checked before any member is overwritten.
  for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-3, 8}}) {
    EXPECT_EQ(stat.Initialize(w, h), kFail);
    EXPECT_EQ(stat.m_nWidth, 100);
    EXPECT_EQ(stat.m_nHeight, 60);
  }
}

// Passing one buffer as both frames leaves no room for a difference, so every measure must be
// exactly 0 whatever the noise holds. The fixed seed keeps the run repeatable.
TEST(FaceswapFrameStat, IdenticalFramesDifferByNothing) {
  const int w = 64, h = 48;
  std::vector<uint8_t> a(w * h);
  std::mt19937 random(7);
  for (auto& v : a) v = uint8_t(random());
  MBVSC stat;
  ASSERT_EQ(stat.Initialize(w, h), 0);
  EXPECT_EQ(stat.byPixelSAD(a.data(), a.data()), 0);
  EXPECT_EQ(stat.byHistoDIF(a.data(), a.data()), 0);
  EXPECT_FALSE(stat.testSceneChange(a.data(), a.data()));
  // Both start at -1, so reading 0 afterwards proves that testFlashLight fills its outputs even
  // when it answers false.
  int d = -1, hist = -1;
  EXPECT_FALSE(stat.testFlashLight(a.data(), a.data(), d, hist));
  EXPECT_EQ(d, 0);
  EXPECT_EQ(hist, 0);
  // The histograms count the sampled pixels: 16 x 12 of them.
  int total = 0;
  // One sample is taken per 4 x 4 pixels, so 64 / 4 by 48 / 4 gives 192 counts. Each sample must
  // land in exactly one bin.
  for (int v : stat.m_histA) total += v;
  EXPECT_EQ(total, 16 * 12);
}

// Frames of 16 x 16 whose sampled pixels (every fourth of every fourth row)
// differ by `step`, and whose other pixels differ as much as they can.
void GridFrames(int step, std::vector<uint8_t>& a, std::vector<uint8_t>& b) {
  a.assign(256, 0);
  b.assign(256, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // In a 16 x 16 frame this holds for 4 x 4 = 16 pixels. The 255 elsewhere is a trap: a
      // measure that read even one wrong pixel would come out above `step`.
      const bool sampled = x % 4 == 0 && y % 4 == 0;
      b[y * 16 + x] = uint8_t(sampled ? step : 255);
    }
}

TEST(FaceswapFrameStat, SceneChangeNeedsAFrameDifferenceAbove35) {
  struct Case {
    int step;
    bool change;
  };
  // The two steps sit on either side of the limit, which is strict: 35 is not yet a change, 36 is.
  // Both fall into histogram bin 2, so the histogram score stays the same and only the pixel
  // difference decides.
  for (const Case& c : {Case{35, false}, Case{36, true}}) {
    SCOPED_TRACE(c.step);
    std::vector<uint8_t> a, b;
    GridFrames(c.step, a, b);
    MBVSC stat;
    ASSERT_EQ(stat.Initialize(16, 16), 0);
    // The result is a mean over the samples, not a sum: 16 samples that each differ by 35 give 35,
    // not 560.
    EXPECT_EQ(stat.byPixelSAD(a.data(), b.data()), c.step);
    // The first frame is all black, so a value of `step` has to come from the second frame's
    // samples.
    EXPECT_EQ(stat.m_nMeanLuma, c.step);
    // All 16 samples move from bin 0 to bin 2: 1600 * 32 / 256.
    EXPECT_EQ(stat.byHistoDIF(a.data(), b.data()), 200);
    // Sixteen samples leave bin 0 and sixteen arrive in bin 2. Those are the 32 differences behind
    // the score of 200.
    EXPECT_EQ(stat.m_histA[0], 16);
    EXPECT_EQ(stat.m_histB[2], 16);
    EXPECT_EQ(stat.testSceneChange(a.data(), b.data()), c.change);
    int d = 0, h = 0;
    // A histogram difference of 200 is no flash.
    EXPECT_FALSE(stat.testFlashLight(a.data(), b.data(), d, h));
    EXPECT_EQ(d, c.step);
    EXPECT_EQ(h, 200);
  }
}

// Only one block has texture, so a swapped row and column or a wrong block offset would put the
// non-zero value at another index. Block (2, 0) is column 2 of row 0, hence index 0 * 3 + 2 = 2,
// and its first pixel is frame[32].
TEST(FaceswapFrameStat, BlockVarianceIsPerBlockInRasterOrder) {
  const int w = 48, h = 32;  // 3 x 2 blocks
  // The flat 90 matters at block borders: the detail measure also compares a block's last column
  // with the pixel to its right. The two-pixel margin left around the texture keeps that
  // comparison at 90 - 90 = 0 for block (1, 0).
  std::vector<uint8_t> frame(w * h, 90);
  std::mt19937 random(3);
  // Texture inside block (2, 0) only, away from its edges.
  for (int y = 2; y < 14; ++y)
    for (int x = 34; x < 46; ++x) frame[y * w + x] = uint8_t(random());
  MBVSC stat;
  ASSERT_EQ(stat.Initialize(w, h), 0);
  // Filled with -1 so that the expected zeros must have been written by the call.
  std::vector<int32_t> out(6, -1);
  stat.getBlockVariance(frame.data(), out.data());
  EXPECT_EQ(out, (std::vector<int32_t>{0, 0, yoska::Optz_GetDetail(&frame[32], w, 16), 0, 0, 0}));
  EXPECT_GT(out[2], 0);
}

// ---- kernels ----

int DirectSad(const uint8_t* a, const uint8_t* b, int stride, int n) {
  // The uint8_t operands are promoted to int before the subtraction, so differences can go
  // negative without wrapping. The largest sum, 16 * 16 * 255 = 65280, fits easily.
  int sum = 0;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) sum += std::abs(a[y * stride + x] - b[y * stride + x]);
  return sum;
}

// Reference for Optz_GetDetail: it adds each pixel's difference to its right and lower neighbours.
// The last row is left out, having no lower neighbour in the block, but the last column does read
// one pixel past the block, so column n must be readable. With n = 1 no row is visited and the sum
// is 0.
int DirectDetail(const uint8_t* p, int stride, int n) {
  int sum = 0;
  for (int y = 0; y + 1 < n; ++y)
    for (int x = 0; x < n; ++x)
      sum += std::abs(p[y * stride + x] - p[y * stride + x + 1]) + std::abs(p[y * stride + x] - p[(y + 1) * stride + x]);
  return sum;
}

TEST(FaceswapFrameStat, KernelsMatchADirectSumOnRandomBlocks) {
  // Wider than the largest block, so a kernel that stepped by its block size instead of the stride
  // would read other pixels and miss the reference.
  const int stride = 40;
  std::vector<uint8_t> a(stride * 20), b(stride * 20);
  std::mt19937 random(11);
  for (int round = 0; round < 20; ++round) {
    for (auto& v : a) v = uint8_t(random());
    for (auto& v : b) v = uint8_t(random());
    // The odd offsets give the kernels starts that are not multiples of 4, 8 or 16. The largest
    // block still fits: from row 2 it ends at row 17 of 20, and from column 5 at column 20 of 40.
    const uint8_t* pa = &a[stride + 3];
    const uint8_t* pb = &b[2 * stride + 5];
    EXPECT_EQ(yoska::Optz_SAD_4x4_u8(pa, pb, stride), DirectSad(pa, pb, stride, 4));
    EXPECT_EQ(yoska::Optz_SAD_8x8_u8(pa, pb, stride), DirectSad(pa, pb, stride, 8));
    EXPECT_EQ(yoska::Optz_SAD_16x16_u8(pa, pb, stride), DirectSad(pa, pb, stride, 16));
    EXPECT_EQ(yoska::NoOptz_SAD_u8(pa, pb, stride, 7), DirectSad(pa, pb, stride, 7));
    // One full block size and one odd size, so that code working on groups of pixels also has to
    // handle a remainder.
    for (int n : {16, 5})
      EXPECT_EQ(yoska::Optz_GetDetail(pa, stride, n), DirectDetail(pa, stride, n)) << n;
  }
  std::vector<uint8_t> uniform(stride * 20, 77);
  EXPECT_EQ(yoska::Optz_GetDetail(uniform.data(), stride, 16), 0);
  // No row pair exists at size 1 and no pixel at size 0, so these calls must return 0 before
  // touching the null pointers.
  EXPECT_EQ(yoska::Optz_GetDetail(nullptr, stride, 1), 0);
  EXPECT_EQ(yoska::NoOptz_SAD_u8(nullptr, nullptr, stride, 0), 0);
}

// ---- YV12 ----

TEST(FaceswapYV12, NeutralChromaGivesGreys) {
  // 2 x 2: four Y values, then one V and one U sample.
  const uint8_t src[6] = {16, 235, 255, 128, 128, 128};
  uint8_t dst[12] = {};
  yoska::cvtYV12toRGB24(dst, src, 2, 2);
  // Chroma 128 adds nothing, so each grey is (Y - 16) * 1.164 cut to a whole number within 0 to
  // 255: 235 gives 254.9 and so 254, 128 gives 130.4 and so 130, 255 gives 278 and is clamped.
  const uint8_t expected[4] = {0, 254, 255, 130};
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(dst[3 * i + c], expected[i]) << i << "," << c;
}

// Black and white have their luma pinned to exact values; the pure colours are checked only by
// converting there and back. White is expected at 234, so a change in the conversion's rounding
// shows up here.
TEST(FaceswapYV12, RGB24ToYV12AndBack) {
  struct Case {
    uint8_t b, g, r;
    uint8_t y;  // 0: only the round trip is checked
  };
  for (const Case& c : {Case{0, 0, 0, 16}, Case{255, 255, 255, 234}, Case{0, 0, 255, 0}, Case{0, 255, 0, 0},
                        Case{255, 0, 0, 0}}) {
    // Cast to int because a uint8_t would be streamed as a character.
    SCOPED_TRACE(testing::Message() << int(c.b) << "," << int(c.g) << "," << int(c.r));
    // All four pixels share one colour because a 2 x 2 square has a single V and a single U
    // sample. Mixed colours would lose detail in the averaging and spoil the round trip.
    uint8_t bgr[12];
    for (int i = 0; i < 4; ++i) {
      bgr[3 * i] = c.b;
      bgr[3 * i + 1] = c.g;
      bgr[3 * i + 2] = c.r;
    }
    uint8_t yv12[6] = {};
    yoska::cvtRGB24toYV12(yv12, bgr, 2, 2);
    if (c.y) {
      for (int i = 0; i < 4; ++i) EXPECT_EQ(yv12[i], c.y);
      // A colour without hue has both chroma samples at the neutral 128, whichever of the two
      // comes first.
      EXPECT_EQ(yv12[4], 128);
      EXPECT_EQ(yv12[5], 128);
    }
    uint8_t back[12] = {};
    yoska::cvtYV12toRGB24(back, yv12, 2, 2);
    // Luma and chroma are each rounded to 8 bits on the way, so a small loss per channel is
    // accepted.
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(back[i], bgr[i], 4) << i;
  }
}

TEST(FaceswapYV12, NullPointersAndEmptySidesDoNothing) {
  uint8_t buffer[12];
  // The 9 is a marker: as a destination the buffer must still hold it everywhere at the end.
  std::memset(buffer, 9, sizeof buffer);
  yoska::cvtYV12toRGB24(buffer, nullptr, 2, 2);
  yoska::cvtRGB24toYV12(buffer, nullptr, 2, 2);
  // Nothing can be compared for a null destination; returning without a crash is the check.
  yoska::cvtYV12toRGB24(nullptr, buffer, 2, 2);
  yoska::cvtRGB24toYV12(nullptr, buffer, 2, 2);
  const uint8_t src[6] = {};
  yoska::cvtYV12toRGB24(buffer, src, 0, 2);
  yoska::cvtRGB24toYV12(buffer, src, 2, 0);
  for (uint8_t v : buffer) EXPECT_EQ(v, 9);
}

// ---- the estimator ----

// A smooth texture of about 23 and 29 pixels' wavelength: a one-pixel
// offset costs well above the search's early exit, and the cost grows over
// several pixels' displacement.
uint8_t Texture(double x, double y) {
  // The two sines add at most 110 to 128, so values stay within 18 to 238 and the clamp below does
  // not flatten the peaks. The inner sines bend the waves, so that the pattern is not a plain
  // repeating grid.
  const double v = 128 + 55 * std::sin(2 * M_PI * x / 23 + 0.3 * std::sin(y / 17)) +
                   55 * std::sin(2 * M_PI * y / 29 + 0.4 * std::sin(x / 19));
  return uint8_t(std::lround(std::fmin(255, std::fmax(0, v))));
}

// A grey frame whose pixel (x, y) is Texture(x - dx, y - dy).
struct Frame {
  // A stride of 0 means tightly packed rows. With a larger stride the extra bytes of each row stay
  // 0. Positive dx moves the picture right and positive dy moves it down.
  Frame(int w, int h, int dx = 0, int dy = 0, int stride = 0) : pixels(size_t(stride ? stride : w) * h) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pixels[size_t(y) * (stride ? stride : w) + x] = Texture(x - dx, y - dy);
    // The header points into `pixels` and owns nothing, so a Frame has to stay alive, and not be
    // copied, while its header is in use.
    header = {w, h, 8, 1, stride ? stride : w, {0, 0, w, h}, pixels.data(), true};
  }
  std::vector<uint8_t> pixels;
  QvImage header;
};

void ExpectMotion(const VideoMotionEstimator& estimator, float x, float y, bool valid) {
  // Starting from -99 shows that both outputs are written even when the answer is false; the
  // callers expect 0, 0 in that case.
  float gx = -99, gy = -99;
  EXPECT_EQ(estimator.GetGlobalMotion(gx, gy), valid);
  EXPECT_FLOAT_EQ(gx, x);
  EXPECT_FLOAT_EQ(gy, y);
}

// The flags are added up directly, which gives a count only because each is exactly 0 or 1.
int EligibleCount(const VideoMotionEstimator& estimator) {
  int n = 0;
  for (int i = 0; i < estimator.m_nBlockCount; ++i) n += estimator.m_pEligible[i];
  return n;
}

TEST(FaceswapMotionEstimator, OddSizeIsAlignedWithItsEdgesRepeated) {
  VideoMotionEstimator estimator;
  estimator.Initialize(100, 60);
  yoska::MotionEstimatorConfig config{};
  estimator.GetEstimatorConfig(config);
  EXPECT_EQ(config.blockSize, 16);
  EXPECT_EQ(config.blockCount, 28);
  EXPECT_EQ(config.blockCols, 7);
  EXPECT_EQ(config.blockRows, 4);
  EXPECT_EQ(config.width, 100);
  EXPECT_EQ(config.height, 60);
  EXPECT_EQ(config.alignedWidth, 112);
  EXPECT_EQ(config.alignedHeight, 64);
  // 128 differs from both the width of 100 and the aligned width of 112, so a copy that used the
  // wrong row length would shift the picture.
  const Frame frame(100, 60, 0, 0, 128);  // a stride of its own
  estimator.EstimateMotion(nullptr, &frame.header);
  EXPECT_TRUE(estimator.m_bHasFrame);
  // The stored frame is packed at the aligned width, 112 bytes per row, whatever stride the input
  // had. Columns 100 to 111 repeat column 99 and rows 60 to 63 repeat row 59.
  const uint8_t* buffer = estimator.m_pCurBuffer;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 112; ++x)
      ASSERT_EQ(buffer[y * 112 + x], frame.pixels[std::min(y, 59) * 128 + std::min(x, 99)]) << x << "," << y;
  // The first frame is only taken in.
  ExpectMotion(estimator, 0, 0, false);
}

TEST(FaceswapMotionEstimator, SmallFrameHasNoEligibleBlock) {
  VideoMotionEstimator estimator;
  estimator.Initialize(64, 64);
  const Frame frame(64, 64);
  estimator.EstimateMotion(nullptr, &frame.header);
  // The second call rules out the other reason for having no motion, a missing previous frame.
  // What remains is that none of the 4 x 4 blocks is eligible.
  estimator.EstimateMotion(nullptr, &frame.header);
  EXPECT_EQ(EligibleCount(estimator), 0);
  ExpectMotion(estimator, 0, 0, false);
}

TEST(FaceswapMotionEstimator, IdenticalFramesGiveZeroVectors) {
  VideoMotionEstimator estimator;
  estimator.Initialize(320, 240);
  const Frame frame(320, 240);
  estimator.EstimateMotion(nullptr, &frame.header);
  estimator.EstimateMotion(nullptr, &frame.header);
  ASSERT_EQ(estimator.m_nBlockCount, 20 * 15);
  for (int i = 0; i < estimator.m_nBlockCount; ++i) {
    // Checked for all 300 blocks, eligible or not: a zero vector at cost 0 is the exact match.
    const yoska::MVBlockInfo& block = estimator.m_blockMatcher.m_pBlock[i];
    EXPECT_EQ(block.mvX, 0) << i;
    EXPECT_EQ(block.mvY, 0) << i;
    EXPECT_EQ(block.cost, 0) << i;
  }
  EXPECT_GT(EligibleCount(estimator), 0);
  // Zero motion is still a valid answer, unlike the 0, 0 with false that stands for no result.
  ExpectMotion(estimator, 0, 0, true);
  double angle = 1;
  estimator.GetRotateResult(angle);
  EXPECT_EQ(angle, 0);
}

TEST(FaceswapMotionEstimator, ShiftedFrameGivesTheOppositeVector) {
  VideoMotionEstimator estimator;
  estimator.Initialize(320, 240);
  const Frame previous(320, 240);
  // Here pixel (x, y) equals the previous frame's pixel (x - 3, y + 2). The vectors lead from the
  // newest frame back to the match in the previous one, hence (-3, 2).
  const Frame newest(320, 240, 3, -2);
  estimator.EstimateMotion(nullptr, &previous.header);
  estimator.EstimateMotion(nullptr, &newest.header);
  ASSERT_GT(EligibleCount(estimator), 0);
  for (int i = 0; i < estimator.m_nBlockCount; ++i) {
    // Blocks that are not eligible may carry any vector, so only the flagged ones are held to the
    // shift.
    if (!estimator.m_pEligible[i]) continue;
    EXPECT_EQ(estimator.m_pBlockMV[i].x, -3) << i;
    EXPECT_EQ(estimator.m_pBlockMV[i].y, 2) << i;
  }
  ExpectMotion(estimator, -3, 2, true);
  // A percentage, not a fraction: here all eligible vectors agree.
  EXPECT_FLOAT_EQ(estimator.m_fValidRatio, 100);
  double angle = 1;
  estimator.GetRotateResult(angle);
  EXPECT_NEAR(angle, 0, 1e-9);
  // The registration on its own agrees.
  float x = 0, y = 0;
  EXPECT_TRUE(estimator.RegisterMV(&x, &y));
  EXPECT_FLOAT_EQ(x, -3);
  EXPECT_FLOAT_EQ(y, 2);
  EXPECT_FALSE(estimator.RegisterMV(nullptr, &y));

  // A frame of another size, and no frame, change nothing.
  const std::vector<uint8_t> stored(estimator.m_pCurBuffer, estimator.m_pCurBuffer + 320 * 240);
  const Frame other(100, 60);
  estimator.EstimateMotion(nullptr, &other.header);
  estimator.EstimateMotion(nullptr, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(estimator.m_pCurBuffer, estimator.m_pCurBuffer + 320 * 240), stored);
  ExpectMotion(estimator, -3, 2, true);
  // The same frame again: no motion against the stored one.
  estimator.EstimateMotion(nullptr, &newest.header);
  // Reading zero also shows that the refused 100 x 60 frame and the null did not replace the
  // stored picture.
  ExpectMotion(estimator, 0, 0, true);
}

TEST(FaceswapMotionEstimator, RotationOfAHandVectorField) {
  VideoMotionEstimator estimator;
  estimator.Initialize(320, 240);
  const double theta = 0.05;
  for (int r = 0; r < estimator.m_nBlockRows; ++r)
    for (int c = 0; c < estimator.m_nBlockCols; ++c) {
      const int i = r * estimator.m_nBlockCols + c;
      // X and Y are the block's centre relative to the frame's centre: column 0 lies at 8 - 160 =
      // -152, row 0 at 8 - 120 = -112. A vector is the turned centre minus the centre, so that
      // first block gets (5.79, -7.46), rounded to (6, -7).
      const double X = 16 * c + 8 - 8 * estimator.m_nBlockCols;
      const double Y = 16 * r + 8 - 8 * estimator.m_nBlockRows;
      estimator.m_pBlockMV[i] = {int(std::lround(X * std::cos(theta) - Y * std::sin(theta) - X)),
                                 int(std::lround(X * std::sin(theta) + Y * std::cos(theta) - Y))};
      estimator.m_pEligible[i] = 1;
    }
  // The angle comes out with the opposite sign to the turn put into the vectors. The tolerance
  // covers their rounding to whole pixels.
  EXPECT_NEAR(estimator.RegisterAngle(0, 0), -theta, 0.01);
  EXPECT_EQ(estimator.m_dRotation, 0);  // not stored
}

TEST(FaceswapMotionEstimator, WeightedRegistrationOfTwoClusters) {
  VideoMotionEstimator estimator;
  estimator.Initialize(160, 160);  // 100 blocks
  // Blocks that stay ineligible keep (50, 50), a value far enough out to spoil the result if they
  // were counted.
  std::vector<TqPoint> vectors(100, TqPoint{50, 50});
  float x = -1, y = -1;
  estimator.RegisterWeightedMV(&x, &y, nullptr, vectors.data());
  EXPECT_EQ(x, 0);  // nothing eligible
  EXPECT_EQ(y, 0);
  for (int i = 0; i < 45; ++i) {
    const int block = i * 2;  // every other block; the rest stay out
    // The first 40 flagged blocks, 0 to 78, form the large cluster; the last five, 80 to 88, form
    // the small one.
    vectors[block] = i < 40 ? TqPoint{2, 0} : TqPoint{10, 10};
    estimator.m_pEligible[block] = 1;
  }
  estimator.RegisterWeightedMV(&x, &y, nullptr, vectors.data());
  // Clusters (2, 0) of 40 and (10, 10) of 5; T = 8, weights 40 and 1.
  EXPECT_FLOAT_EQ(x, 90.0f / 41);
  // The small cluster counts with weight 1, not 5: x is (40 * 2 + 1 * 10) / 41 and y is (40 * 0 +
  // 1 * 10) / 41.
  EXPECT_FLOAT_EQ(y, 10.0f / 41);
  // Block 80 is the first of the small cluster, so a call that dropped outliers in the estimator's
  // own flags would show here.
  EXPECT_EQ(estimator.m_pEligible[80], 1);  // worked on a copy
}

TEST(FaceswapMotionEstimator, UninitialisedEstimatorIgnoresFrames) {
  const Frame frame(320, 240);
  // Shared by refused sizes and failed allocations: both must leave sizes at 0 and pointers null,
  // and frames passed afterwards must be ignored rather than stored.
  auto expectEmpty = [&](VideoMotionEstimator& estimator) {
    EXPECT_EQ(estimator.m_nWidth, 0);
    EXPECT_EQ(estimator.m_nBlockCount, 0);
    EXPECT_EQ(estimator.m_pCurBuffer, nullptr);
    EXPECT_EQ(estimator.m_pPrevBuffer, nullptr);
    EXPECT_EQ(estimator.m_pCurImage, nullptr);
    EXPECT_EQ(estimator.m_pEligible, nullptr);
    EXPECT_FALSE(estimator.m_blockMatcher.m_bReady);
    EXPECT_EQ(estimator.m_blockMatcher.m_pVisited, nullptr);
    estimator.EstimateMotion(nullptr, &frame.header);
    estimator.EstimateMotion(nullptr, &frame.header);
    ExpectMotion(estimator, 0, 0, false);
    float x = 0, y = 0;
    EXPECT_FALSE(estimator.RegisterMV(&x, &y));
  };
  // Zero, negative, and 2^20 x 2^20, whose 2^40 pixels overflow a 32-bit count.
  for (auto [w, h] : {std::pair{0, 240}, std::pair{320, -1}, std::pair{1 << 20, 1 << 20}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    VideoMotionEstimator estimator;
    estimator.Initialize(320, 240);
    // The estimator is already working at 320 x 240, so the refusal must also clear what the first
    // call set up.
    estimator.Initialize(w, h);
    expectEmpty(estimator);
  }
  int failures = 0;
  // Each round lets one more allocation succeed before the failure, so every allocation in
  // Initialize fails once. The loop ends at the first round in which none did.
  for (int calls = 0;; ++calls) {
    SCOPED_TRACE(calls);
    VideoMotionEstimator estimator;
    failalloc::FailAfter(calls);
    estimator.Initialize(320, 240);
    // Read the result, then switch failing off before any check runs, because the test's own
    // vectors and messages allocate too.
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    if (!failed) break;
    ++failures;
    expectEmpty(estimator);
    // A later Initialize starts over.
    estimator.Initialize(320, 240);
    const Frame shifted(320, 240, 3, -2);
    estimator.EstimateMotion(nullptr, &frame.header);
    estimator.EstimateMotion(nullptr, &shifted.header);
    ExpectMotion(estimator, -3, 2, true);
  }
  // Rounds 0 to 9 fail and round 10 succeeds. A new allocation in Initialize changes this number.
  EXPECT_EQ(failures, 10);  // two frames, five block arrays, the map, two record arrays
}

}  // namespace
