// The radial blur manager's frame and its motion blur: records and their
// checks, the re-blur cache, bands, gamma tables, blur lengths, the turn's
// geometry and padding, the smear's direction and weights, tiles, and the
// 64-bit running sums.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <malloc.h>
#include <thread>
#include <vector>

#include "photo/blur/RadialBlurKernels.h"
#include "photo/blur/RadialBlurManager.h"
#include "RadialTestPicture.h"
#include "ThreadNumber.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

using multiscale_test::ThreadNumber;

// Two kinds of failure are kept apart: kInvalidArg for a bad record or parameter, kFail for a Get
// when no blur is held.
constexpr HRESULT kInvalidArg = HRESULT(0x80070057);
constexpr HRESULT kFail = HRESULT(0x80000008);

// The exponents are reciprocals (1 / 2.8 = 0.35714287), so the two curves undo each other. The
// post curve darkens the middle: half of the range comes out at about 0.14 of it. The ends 0 and
// 65535 stay fixed in both.
double PostGamma(double v) { return 65535.0 * std::pow(v / 65535.0, 2.8); }
double PreGamma(double v) { return 65535.0 * std::pow(v / 65535.0, 0.35714287); }

// ---- the frame ----

TEST(RadialBlurFrame, InvalidRecordsAreRefusedAndNeverWritten) {
  Picture pic(8, 6);
  // Each row breaks one field and leaves the others valid, so a check that is missing for that
  // field shows up by name.
  struct Case {
    const char* what;
    int32_t width, height;
    uint32_t format;
    bool nullData;
  } cases[] = {{"format 1", 8, 6, 1, false}, {"null data", 8, 6, 0, true}, {"zero width", 0, 6, 0, false},
               {"zero height", 8, 0, 0, false}, {"negative width", -8, 6, 0, false}};
  RadialBlurManager manager(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The stride of 64 bytes is 8 pixels of four 16-bit samples, and the rectangle covers the 8 x
    // 6 picture, so neither can be the cause of the refusal.
    RadialBlurImage whole{c.width, c.height, 64, c.format, c.nullData ? nullptr : pic.rows[0], 0, 0, 8, 6};
    RadialBlurImageChunk chunk{c.width, c.height, 64, c.format, c.nullData ? nullptr : pic.rows.data(), 0, 0, 8, 6};
    // The record is compared byte for byte after the calls, because a refused Get must not change
    // the caller's record either.
    const RadialBlurImage wholeBefore = whole;
    EXPECT_FALSE(RadialBlurManager::IsValidImage(whole));
    EXPECT_FALSE(RadialBlurManager::IsValidImage(chunk));
    // The literal's type picks the overload: an unsigned value is a trail length in pixels, a
    // float is a strength. Dropping the suffix would test another form or fail to compile.
    EXPECT_EQ(manager.SetMotionBlurImage(whole, 3u, 0.0f), kInvalidArg);
    EXPECT_EQ(manager.SetMotionBlurImageChunk(chunk, 3u, 0.0f), kInvalidArg);
    EXPECT_EQ(manager.SetMotionBlurImage(whole, 50.0f, 0.0f, 8, 6), kInvalidArg);
    EXPECT_EQ(manager.SetMotionBlurImageChunk(chunk, 50.0f, 0.0f, 8, 6), kInvalidArg);
    EXPECT_EQ(manager.GetMotionBlurImage(whole), kInvalidArg);
    EXPECT_EQ(manager.GetMotionBlurImageChunk(chunk), kInvalidArg);
    EXPECT_EQ(std::memcmp(&whole, &wholeBefore, sizeof whole), 0);
  }
  // The kind is still 0 after all the refused Sets; an accepted motion Set makes it 3.
  EXPECT_EQ(manager.GetKind(), 0);
}

TEST(RadialBlurFrame, ReBlurCacheComparesStrengthDirectionAndBrightness) {
  // IsNeedToReBlur compares and also remembers: the first (50, 0) answers true and stores the
  // pair, so the same question asked again answers false. The order of the calls below therefore
  // matters.
  RadialBlurManager manager(0);
  EXPECT_TRUE(manager.IsNeedToReBlur(50, 0));
  EXPECT_FALSE(manager.IsNeedToReBlur(50, 0));
  EXPECT_TRUE(manager.IsNeedToReBlur(51, 0));
  EXPECT_TRUE(manager.IsNeedToReBlur(51, 7));
  // Strength and direction stay at (51, 7); the switch alone must call for a new blur, once.
  EXPECT_EQ(manager.SetRadialBlurEnableBrightness(false), S_OK);
  EXPECT_TRUE(manager.IsNeedToReBlur(51, 7));
  EXPECT_FALSE(manager.IsNeedToReBlur(51, 7));
  EXPECT_EQ(manager.ResetPreviousParameters(), S_OK);
  // Reset remembers (0, 0, false): the switch is off, so nothing differs.
  EXPECT_FALSE(manager.IsNeedToReBlur(0, 0));
}

TEST(RadialBlurFrame, GetBeforeAnySetAndAfterReleaseFails) {
  Picture src(32, 24, 30000);
  RadialBlurManager manager(0);
  // A Tile starts out filled with 0x1234, which is how the loop further down can tell that the
  // failed Gets wrote nothing.
  Tile early(32, 24, 0, 0, 32, 24);
  EXPECT_EQ(manager.GetMotionBlurImage(early.record), kFail);
  // Releasing a manager that holds nothing succeeds.
  EXPECT_EQ(manager.ReleaseBuffer(), S_OK);

  RadialBlurImage set = src.Whole();
  ASSERT_EQ(manager.SetMotionBlurImage(set, 4u, 20.0f), S_OK);
  EXPECT_EQ(manager.GetKind(), 3);
  Tile tile(32, 24, 0, 0, 32, 24);
  ASSERT_EQ(manager.GetMotionBlurImage(tile.record), S_OK);
  EXPECT_EQ(manager.ReleaseBuffer(), S_OK);
  Tile after(32, 24, 0, 0, 32, 24);
  // The row-pointer record shares the pixels of the tile above, so one scan covers both forms. The
  // stride of 256 bytes is 32 pixels of 8 bytes.
  RadialBlurImageChunk chunk{32, 24, 256, 0, after.pic.rows.data(), 0, 0, 32, 24};
  EXPECT_EQ(manager.GetMotionBlurImage(after.record), kFail);
  EXPECT_EQ(manager.GetMotionBlurImageChunk(chunk), kFail);
  for (uint16_t v : after.pic.px) ASSERT_EQ(v, 0x1234);
  // The next Set brings the blur back.
  ASSERT_EQ(manager.SetMotionBlurImage(set, 4u, 20.0f), S_OK);
  EXPECT_EQ(manager.GetMotionBlurImage(after.record), S_OK);
}

// The band height is rows / workers rounded up: 10 rows on 3 workers give 4, 4 and the remaining
// 2. Once the rows run out, the remaining bands are empty with first equal to end, as in 9 rows on
// 4 workers, where the last is {9, 9}. Both ends must be clamped to the row count, or a late
// worker would run past the picture.
TEST(RadialBlurFrame, BandsCoverTheRowsInOrder) {
  struct Case {
    int32_t rows, workers;
    std::vector<std::pair<int32_t, int32_t>> bands;
  } cases[] = {
      {10, 1, {{0, 10}}},
      {10, 3, {{0, 4}, {4, 8}, {8, 10}}},
      {3, 6, {{0, 1}, {1, 2}, {2, 3}, {3, 3}, {3, 3}, {3, 3}}},
      {0, 2, {{0, 0}, {0, 0}}},
      {9, 4, {{0, 3}, {3, 6}, {6, 9}, {9, 9}}},
  };
  for (const Case& c : cases) {
    for (int32_t i = 0; i < c.workers; ++i) {
      // Neither value is a valid band edge, so an output that GetBand left unset fails the
      // comparison.
      int32_t first = -1, end = -1;
      RadialBlurManager::GetBand(c.rows, c.workers, i, first, end);
      EXPECT_EQ(std::make_pair(first, end), c.bands[size_t(i)]) << c.rows << " rows, " << c.workers << " workers, band " << i;
    }
  }
}

TEST(RadialBlurFrame, GammaTables) {
  const auto& pre = RadialBlurManager::mp_pre_gamma_correction_array();
  const auto& post = RadialBlurManager::mp_post_gamma_correction_array();
  EXPECT_EQ(pre[0], 0);
  EXPECT_EQ(pre[65535], 65535);
  EXPECT_EQ(post[0], 0);
  EXPECT_EQ(post[65535], 65535);
  // A tolerance of 1 accepts rounding as well as truncation of the exact curve.
  for (int i : {1, 100, 1000, 16384, 32768, 50000, 65534}) {
    EXPECT_NEAR(pre[size_t(i)], PreGamma(i), 1.0) << i;
    EXPECT_NEAR(post[size_t(i)], PostGamma(i), 1.0) << i;
  }
  // Equal neighbours are allowed because the post curve is nearly flat at the dark end: index 1000
  // maps to about 0.54, so many entries below it share one value. A falling step would turn a
  // brighter input into a darker output.
  for (size_t i = 1; i < 65536; ++i) {
    ASSERT_GE(pre[i], pre[i - 1]);
    ASSERT_GE(post[i], post[i - 1]);
  }
}

// Managers made on two threads while a third renders: the shared tables are
// only read once made.
TEST(RadialBlurFrame, ManagersMadeWhileAnotherRenders) {
  Picture src(48, 32, 20000);
  RadialBlurManager busy(0);
  RadialBlurImage set = src.Whole();
  ASSERT_EQ(busy.SetMotionBlurImage(set, 5u, 30.0f), S_OK);
  Tile tile(48, 32, 0, 0, 48, 32);
  // Starts as a failure, so success has to come from the render thread. It is read after the join,
  // which keeps the write and the read from racing.
  HRESULT rendered = E_FAIL;
  std::thread render([&] {
    for (int i = 0; i < 4; ++i) rendered = busy.GetMotionBlurImage(tile.record);
  });
  std::thread a([] { RadialBlurManager m(0); });
  std::thread b([] { RadialBlurManager m(0); });
  a.join();
  b.join();
  render.join();
  EXPECT_EQ(rendered, S_OK);
}

// ---- lengths ----

TEST(RadialBlurMotionLength, StrengthForms) {
  // At strength 100 the length matches half the reference diagonal, 5000 / 2 = 2500, scaled by
  // picture width over reference width: 2500 x 2000 / 4000 = 1250. It does not grow evenly with
  // the strength: 50 gives 78, not 1250.
  struct Case {
    double strength;
    int32_t refW, refH, width;
    HRESULT hr;
    uint32_t length;
  } cases[] = {
      {100, 4000, 3000, 4000, S_OK, 2500}, {50, 4000, 3000, 4000, S_OK, 78},     {0, 4000, 3000, 4000, S_OK, 0},
      {100, 4000, 3000, 2000, S_OK, 1250}, {10, 4000, 3000, 4000, S_OK, 10},     {101, 4000, 3000, 4000, kInvalidArg, 7},
      {-1, 4000, 3000, 4000, kInvalidArg, 7}, {50, 0, 3000, 4000, kInvalidArg, 7}, {50, 4000, -2, 4000, kInvalidArg, 7},
      {NAN, 4000, 3000, 4000, kInvalidArg, 7}, {INFINITY, 4000, 3000, 4000, kInvalidArg, 7},
  };
  for (const Case& c : cases) {
    // The refused rows expect this same 7 back: a refused call must leave the output as it was.
    uint32_t length = 7;
    EXPECT_EQ(RadialBlurManager::MotionBlurLength(c.strength, c.refW, c.refH, c.width, length), c.hr) << c.strength;
    EXPECT_EQ(length, c.length) << c.strength << " " << c.refW << "x" << c.refH << " on " << c.width;
  }
}

TEST(RadialBlurMotionLength, RefusedSetsKeepThePreviousBlur) {
  Picture src(40, 30, 10000);
  // One bright pixel on grey gives the blur a visible shape; on a flat picture, a lost or replaced
  // blur could look the same.
  src.at(20, 15)[0] = 65535;
  RadialBlurManager manager(0);
  RadialBlurImage set = src.Whole();
  RadialBlurImageChunk chunk = src.Chunk();
  ASSERT_EQ(manager.SetMotionBlurImage(set, 50.0f, 10.0f, 40, 30), S_OK);
  Tile before(40, 30, 0, 0, 40, 30);
  ASSERT_EQ(manager.GetMotionBlurImage(before.record), S_OK);
  // From here each Set has one bad argument: a strength outside 0 to 100, a reference width of 0,
  // or an angle that is not finite. The arguments have to be checked before the held blur is
  // touched, otherwise the Get below would differ or fail.
  EXPECT_EQ(manager.SetMotionBlurImage(set, 101.0f, 10.0f, 40, 30), kInvalidArg);
  EXPECT_EQ(manager.SetMotionBlurImageChunk(chunk, -1.0f, 10.0f, 40, 30), kInvalidArg);
  EXPECT_EQ(manager.SetMotionBlurImage(set, 101.0f, 10.0f), kInvalidArg);
  EXPECT_EQ(manager.SetMotionBlurImageChunk(chunk, -0.5f, 10.0f), kInvalidArg);
  EXPECT_EQ(manager.SetMotionBlurImage(set, 50.0f, 10.0f, 0, 30), kInvalidArg);
  EXPECT_EQ(manager.SetMotionBlurImage(set, 50.0f, NAN, 40, 30), kInvalidArg);
  EXPECT_EQ(manager.SetMotionBlurImage(set, 3u, INFINITY), kInvalidArg);
  Tile after(40, 30, 0, 0, 40, 30);
  ASSERT_EQ(manager.GetMotionBlurImage(after.record), S_OK);
  EXPECT_EQ(after.pic.px, before.pic.px);
}

TEST(RadialBlurMotionLength, LengthFormTakesAnyLength) {
  Picture src(24, 16, 40000);
  RadialBlurManager manager(0);
  RadialBlurImage set = src.Whole();
  // A strength stops at 100, but a length has no upper limit; the manager copes by shrinking the
  // turned picture instead of letting it grow with the trail.
  ASSERT_EQ(manager.SetMotionBlurImage(set, 100000u, 45.0f), S_OK);
  // The turned picture is shrunk to about twice the long side.
  EXPECT_LT(manager.GetScale(), 1.0f);
  Tile tile(24, 16, 0, 0, 24, 16);
  ASSERT_EQ(manager.GetMotionBlurImage(tile.record), S_OK);
  // The whole rectangle is written, and in the colour of the picture: a
  // trail 4000 times the picture shrinks the turned picture to a line of
  // pixels, whose edges blend in some black.
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 24; ++x) ASSERT_NEAR(tile.pic.at(x, y)[1], 40000, 4000) << x << "," << y;
}

// ---- geometry ----

TEST(RadialBlurMotionGeometry, TinyPicturesPassThroughUnchanged) {
  // A picture one pixel wide or high comes back bit for bit although strength 50 is asked for. A
  // trip through the gamma tables could not promise that: the strength 0 test has to allow a
  // difference of 3.
  for (auto [w, h] : {std::pair{1, 5}, std::pair{5, 1}, std::pair{1, 1}}) {
    Picture src(w, h);
    // The largest picture here has 5 x 4 = 20 samples, so the values end at 19007 without
    // wrapping, and a swapped sample or channel would show.
    for (size_t i = 0; i < src.px.size(); ++i) src.px[i] = uint16_t(1000 * i + 7);
    RadialBlurManager manager(0);
    RadialBlurImage set = src.Whole();
    ASSERT_EQ(manager.SetMotionBlurImage(set, 50.0f, 30.0f), S_OK);
    Tile tile(w, h, 0, 0, w, h);
    ASSERT_EQ(manager.GetMotionBlurImage(tile.record), S_OK);
    EXPECT_EQ(tile.pic.px, src.px) << w << "x" << h;
    // The caller's picture may go away after the Set.
    std::fill(src.px.begin(), src.px.end(), 0);
    Tile again(w, h, 0, 0, w, h);
    ASSERT_EQ(manager.GetMotionBlurImage(again.record), S_OK);
    EXPECT_EQ(again.pic.px, tile.pic.px);
  }
}

// The Set turns the picture, smears the turned copy into a second one and
// keeps only that: the first is read by nothing after the smear, and held
// it would double what the manager keeps under the rest of the render.
TEST(RadialBlurMotionGeometry, SetKeepsOnlyTheSmearedPicture) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator keeps no C library counters";
#endif
  const auto liveBytes = [] {
    // uordblks counts the bytes in use in the heap arenas and hblkhd those in mapped blocks. Large
    // pictures usually land in mapped blocks, so either counter alone could miss them.
    const struct mallinfo2 info = mallinfo2();
    return int64_t(info.uordblks + info.hblkhd);
  };
  Picture src(400, 300, 30000);
  RadialBlurManager manager(0);
  RadialBlurImage set = src.Whole();
  // Taken after the source and the manager are made, so that the difference covers just what the
  // Set keeps.
  const int64_t before = liveBytes();
  // Angle 0: the turned picture is about the source widened by the trail
  // and its padding (one such picture held, not two).
  ASSERT_EQ(manager.SetMotionBlurImage(set, 100u, 0.0f), S_OK);
  const int64_t held = liveBytes() - before;
  // 500 x 300 pixels of 8 bytes are 1,200,000 bytes, so the limits are 900,000 and 1,800,000. A
  // second picture of that size would bring 2,400,000 and break the upper one.
  const int64_t picture = int64_t(400 + 100) * 300 * 8;
  EXPECT_GT(held, picture * 3 / 4);
  EXPECT_LT(held, picture * 3 / 2);
  // The blur read back is the one the smear made.
  Tile tile(400, 300, 0, 0, 400, 300);
  ASSERT_EQ(manager.GetMotionBlurImage(tile.record), S_OK);
  EXPECT_NEAR(tile.pic.at(200, 150)[1], 30000, 300);
}

TEST(RadialBlurMotionGeometry, PaddingFollowsTheTrail) {
  // Length 10, ratio 1: ahead 20, behind 0; sides start at 1.
  struct Case {
    // The angle is in degrees and turns the 20 pixels ahead into sides: 0 pads the left, 90 the
    // bottom, 180 the right and 270 the top. At 45 each of two sides gets 1 + 14.14, rounded to
    // 15. An angle of 1000 is 280 after two full turns: 1 + 3.47 gives 4 on the left, 1 + 19.7
    // gives 21 on top.
    float angle;
    int32_t left, top, right, bottom;
  } cases[] = {
      {0, 21, 1, 1, 1},     {45, 15, 1, 1, 15},  {90, 1, 1, 1, 21},   {135, 1, 1, 15, 15}, {180, 1, 1, 21, 1},
      {225, 1, 15, 15, 1},  {270, 1, 21, 1, 1},  {315, 15, 15, 1, 1}, {-90, 1, 21, 1, 1},  {1000, 4, 21, 1, 1},
      {360, 21, 1, 1, 1},   {-720, 21, 1, 1, 1},
  };
  RadialBlurManager manager(0);
  for (const Case& c : cases) {
    manager.UpdatePaddingInfo(10, c.angle, 1.0f);
    const auto& p = manager.GetPaddingInfo();
    // The two extras belong to the turned frame, where the trail runs along the rows, so they are
    // the same for all angles.
    EXPECT_EQ(p.nLeftExtra, 20u) << c.angle;
    EXPECT_EQ(p.nRightExtra, 0u) << c.angle;
    EXPECT_EQ((std::vector<int32_t>{p.nLeft, p.nTop, p.nRight, p.nBottom}),
              (std::vector<int32_t>{c.left, c.top, c.right, c.bottom}))
        << c.angle;
  }
  // With no trail, even the starting 1 on each side is dropped.
  manager.UpdatePaddingInfo(0, 45.0f, 1.0f);
  const auto& p = manager.GetPaddingInfo();
  EXPECT_EQ((std::vector<int64_t>{p.nLeftExtra, p.nRightExtra, p.nLeft, p.nTop, p.nRight, p.nBottom}),
            (std::vector<int64_t>(6, 0)));
}

TEST(RadialBlurMotionGeometry, InverseUndoesTheTurn) {
  // The cases include a trail long enough to shrink the picture, no trail at all, and a negative
  // angle.
  struct Case {
    int32_t w, h;
    uint32_t length;
    float angle;
  } cases[] = {{64, 48, 5, 30}, {64, 48, 100, 0}, {33, 70, 12, 200}, {50, 50, 0, -37}};
  for (const Case& c : cases) {
    Picture src(c.w, c.h, 1000);
    RadialBlurManager manager(0);
    RadialBlurImage set = src.Whole();
    ASSERT_EQ(manager.SetMotionBlurImage(set, c.length, c.angle), S_OK);
    const auto& f = manager.GetMotionTransform();
    const auto& g = manager.GetMotionInverseTransform();
    // A point maps as x' = a x + c y + tx and y' = b x + d y + ty. These four sums are the product
    // of the two matrix parts, which must be the identity.
    EXPECT_NEAR(f.a * g.a + f.c * g.b, 1.0, 1e-5);
    EXPECT_NEAR(f.a * g.c + f.c * g.d, 0.0, 1e-5);
    EXPECT_NEAR(f.b * g.a + f.d * g.b, 0.0, 1e-5);
    EXPECT_NEAR(f.b * g.c + f.d * g.d, 1.0, 1e-5);
    for (auto [x, y] : {std::pair{0.f, 0.f}, std::pair{float(c.w), float(c.h)}, std::pair{10.f, 3.f}}) {
      // Goes through the inverse and then the forward transform; this also covers tx and ty, which
      // the matrix product leaves out.
      const float gx = g.a * x + g.c * y + g.tx, gy = g.b * x + g.d * y + g.ty;
      EXPECT_NEAR(f.a * gx + f.c * gy + f.tx, x, 1e-3);
      EXPECT_NEAR(f.b * gx + f.d * gy + f.ty, y, 1e-3);
    }
  }
  // Angle 0 on 64 x 48 with length 100: extent 2 x 100 + 64 = 264 against
  // the limit 2 x 64 = 128.
  Picture src(64, 48);
  RadialBlurManager manager(0);
  RadialBlurImage set = src.Whole();
  ASSERT_EQ(manager.SetMotionBlurImage(set, 100u, 0.0f), S_OK);
  EXPECT_NEAR(manager.GetScale(), 128.0 / 264.0, 1e-6);
}

// ---- the smear ----

// One white pixel at (100, 50) on opaque black, length 10.
struct PointSource {
  // The point's alpha is left alone, since the whole picture starts opaque.
  PointSource() : src(200, 100, 0) {
    uint16_t* p = src.at(100, 50);
    p[0] = p[1] = p[2] = 65535;
  }
  // Renders the whole picture with a new manager, so tile coordinates equal picture coordinates.
  // The checks are EXPECT because gtest's ASSERT macros need a function that returns void.
  Picture Render(float angle) {
    RadialBlurManager manager(0);
    RadialBlurImage set = src.Whole();
    EXPECT_EQ(manager.SetMotionBlurImage(set, 10u, angle), S_OK);
    Tile tile(200, 100, 0, 0, 200, 100);
    EXPECT_EQ(manager.GetMotionBlurImage(tile.record), S_OK);
    return tile.pic;
  }
  Picture src;
};

// An output pixel averages itself and the 20 columns to its left, so the point at column 100
// lights columns 100 to 120. The weights add up to 20 x 3 + 6 = 66 and the white share is 6 x
// 65535 / 66, cut to 5957. The post curve then brings that down to about 80.
TEST(RadialBlurMotionSmear, AngleZeroTrailsToTheLeft) {
  PointSource point;
  Picture out = point.Render(0.0f);
  // 21 columns: the white pixel weighs 6, each black one 3.
  const double lit = PostGamma(std::floor(6.0 * 65535 / 66));
  for (int32_t x = 0; x < 200; ++x) {
    const uint16_t* p = out.at(x, 50);
    // Columns 98, 99, 121 and 122 are left out of both checks, as resampling may blend the ends of
    // the trail there.
    if (x >= 100 && x <= 120) {
      for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(p[ch], lit, 2.0) << "x " << x;
    } else if (x < 98 || x > 122) {
      EXPECT_EQ(p[1], 0) << "x " << x;
    }
    EXPECT_NEAR(p[3], 65535, 3) << "x " << x;
    // Two rows off the point nothing may arrive: the smear runs along the row alone.
    EXPECT_EQ(out.at(x, 48)[1], 0) << "x " << x;
    EXPECT_EQ(out.at(x, 52)[1], 0) << "x " << x;
  }
}

// Here the pixels look down the column, so the point lights rows 30 to 50. The quarter tolerance
// and the gap around the ends leave room for the resampling of the turned picture.
TEST(RadialBlurMotionSmear, AngleNinetyTrailsUpFromThePoint) {
  PointSource point;
  Picture out = point.Render(90.0f);
  const double lit = PostGamma(std::floor(6.0 * 65535 / 66));
  for (int32_t y = 32; y <= 50; ++y) EXPECT_NEAR(out.at(100, y)[2], lit, 0.25 * lit + 2) << "y " << y;
  for (int32_t y : {0, 20, 27, 53, 60, 99}) EXPECT_LE(out.at(100, y)[2], 1) << "y " << y;
  for (int32_t y : {30, 40, 50}) {
    // The trail must stay narrow: three columns to either side it is already black.
    EXPECT_LE(out.at(97, y)[2], 1) << "y " << y;
    EXPECT_LE(out.at(103, y)[2], 1) << "y " << y;
  }
}

TEST(RadialBlurMotionSmear, AngleOneEightyTrailsToTheRight) {
  // At 180 the trail runs to the right: the point lights columns 80 ... 100.
  PointSource point;
  Picture out = point.Render(180.0f);
  const double lit = PostGamma(std::floor(6.0 * 65535 / 66));
  for (int32_t x : {82, 90, 98}) EXPECT_NEAR(out.at(x, 50)[0], lit, 0.25 * lit + 2) << "x " << x;
  for (int32_t x : {60, 77, 103, 120}) EXPECT_LE(out.at(x, 50)[0], 1) << "x " << x;
}

TEST(RadialBlurMotionSmear, UncoveredPixelsGiveNoColour) {
  // White colour with alpha 0: if an uncovered pixel had any weight, it would show as light in the
  // probed columns.
  Picture src(60, 40, 65535, 0);
  // A covered stripe far from the probed area keeps the weight sums alive.
  for (int32_t y = 0; y < 40; ++y) src.at(55, y)[3] = 65535;
  RadialBlurManager manager(0);
  RadialBlurImage set = src.Whole();
  ASSERT_EQ(manager.SetMotionBlurImage(set, 4u, 0.0f), S_OK);
  Tile tile(60, 40, 0, 0, 60, 40);
  ASSERT_EQ(manager.GetMotionBlurImage(tile.record), S_OK);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 40; ++x)
      for (int ch = 0; ch < 4; ++ch) ASSERT_EQ(tile.pic.at(x, y)[ch], 0) << x << "," << y << " channel " << ch;
}

// Without a trail the picture still goes through both gamma tables. An error of one step from the
// first can grow by up to 2.8 in the second, where its slope is steepest, hence the tolerance of
// 3.
TEST(RadialBlurMotionSmear, StrengthZeroReturnsThePicture) {
  Picture src(37, 23);
  for (int32_t y = 0; y < 23; ++y)
    for (int32_t x = 0; x < 37; ++x) {
      uint16_t* p = src.at(x, y);
      p[0] = uint16_t(x * 100 + 20000), p[1] = uint16_t(y * 90 + 9000), p[2] = uint16_t(30000 + 50 * (x - y));
      p[3] = 65535;
    }
  for (bool chunked : {false, true}) {
    RadialBlurManager manager(0);
    RadialBlurImage set = src.Whole();
    RadialBlurImageChunk chunk = src.Chunk();
    ASSERT_EQ(chunked ? manager.SetMotionBlurImageChunk(chunk, 0.0f, 0.0f, 37, 23)
                      : manager.SetMotionBlurImage(set, 0.0f, 0.0f, 37, 23),
              S_OK);
    Tile tile(37, 23, 0, 0, 37, 23);
    ASSERT_EQ(manager.GetMotionBlurImage(tile.record), S_OK);
    for (size_t i = 0; i < src.px.size(); ++i) ASSERT_NEAR(tile.pic.px[i], src.px[i], 3) << i << " chunked " << chunked;
  }
}

// ---- Get ----

TEST(RadialBlurMotionGet, RecordChecks) {
  Picture src(40, 30, 5000);
  RadialBlurManager manager(0);
  RadialBlurImage set = src.Whole();
  ASSERT_EQ(manager.SetMotionBlurImage(set, 6u, 30.0f), S_OK);
  Picture buf(40, 30, 0x1234, 0x1234);
  // The lowest corner there is: arithmetic on the rectangle must not overflow when it is set
  // against the picture.
  constexpr int64_t kLow = std::numeric_limits<int64_t>::min();
  // The stride has to hold the rectangle, not the picture: 10 pixels need 80 bytes, so 79 is
  // refused and 80 accepted although the picture is 40 wide. Right and bottom are exclusive, so
  // left 5 with right 5 is empty.
  struct Case {
    const char* what;
    RadialBlurImage record;
    HRESULT hr;
  } cases[] = {
      {"stride below the rectangle", {40, 30, 10 * 8 - 1, 0, buf.rows[0], 0, 0, 10, 10}, kInvalidArg},
      {"width differs", {41, 30, 320, 0, buf.rows[0], 0, 0, 10, 10}, kInvalidArg},
      {"height differs", {40, 29, 320, 0, buf.rows[0], 0, 0, 10, 10}, kInvalidArg},
      {"empty rectangle", {40, 30, 320, 0, buf.rows[0], 5, 0, 5, 10}, kInvalidArg},
      {"upside-down rectangle", {40, 30, 320, 0, buf.rows[0], 0, 9, 10, 3}, kInvalidArg},
      {"negative stride", {40, 30, -320, 0, buf.rows[0], 0, 0, 10, 10}, kInvalidArg},
      // Far outside the picture: accepted, nothing maps there.
      {"rectangle at the int64 limit", {40, 30, 320, 0, buf.rows[0], kLow, kLow, kLow + 10, kLow + 10}, S_OK},
      {"rectangle below the picture", {40, 30, 320, 0, buf.rows[0], 0, 1000, 10, 1010}, S_OK},
      {"stride exactly the rectangle", {40, 30, 10 * 8, 0, buf.rows[0], 0, 0, 10, 10}, S_OK},
  };
  for (Case& c : cases) {
    EXPECT_EQ(manager.GetMotionBlurImage(c.record), c.hr) << c.what;
    // Refused records and the two far rectangles, whose top is not 0, must leave the filler alone.
    // The one accepted rectangle inside the picture does write, and since buf is shared it has to
    // stay the last case.
    if (c.hr != S_OK || c.record.top != 0) {
      for (uint16_t v : buf.px) ASSERT_EQ(v, 0x1234) << c.what;
    }
  }
}

TEST(RadialBlurMotionGet, NeighbouringTilesJoinWithoutASeam) {
  Picture src(64, 48);
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      uint16_t* p = src.at(x, y);
      p[0] = uint16_t((x * 997 + y * 131) % 65536), p[1] = uint16_t(x * 1000), p[2] = uint16_t(y * 1300);
      p[3] = uint16_t((x + y) % 7 == 0 ? 0 : 65535);
    }
  RadialBlurManager manager(0);
  RadialBlurImage set = src.Whole();
  ASSERT_EQ(manager.SetMotionBlurImage(set, 7u, 30.0f), S_OK);
  // The rectangle of 40 x 35 pixels is cut at column 27 into 17 and 23 columns. The match must be
  // exact, so a pixel's value may depend on its place in the picture but not on the tile it was
  // asked through.
  Tile both(64, 48, 10, 5, 50, 40);
  Tile left(64, 48, 10, 5, 27, 40), right(64, 48, 27, 5, 50, 40);
  ASSERT_EQ(manager.GetMotionBlurImage(both.record), S_OK);
  ASSERT_EQ(manager.GetMotionBlurImage(left.record), S_OK);
  // The right-hand tile through the row-pointer form.
  RadialBlurImageChunk chunk{64, 48, right.pic.width * 8, 0, right.pic.rows.data(), 27, 5, 50, 40};
  ASSERT_EQ(manager.GetMotionBlurImageChunk(chunk), S_OK);
  for (int32_t y = 0; y < 35; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const uint16_t* expected = both.pic.at(x, y);
      const uint16_t* got = x < 17 ? left.pic.at(x, y) : right.pic.at(x - 17, y);
      for (int ch = 0; ch < 4; ++ch) ASSERT_EQ(got[ch], expected[ch]) << x << "," << y;
    }
}

TEST(RadialBlurMotionGet, ChunkedSetMatchesTheWholeForm) {
  Picture src(50, 30);
  // Setting the lowest bit keeps the samples from being 0, so no pixel counts as uncovered.
  for (size_t i = 0; i < src.px.size(); ++i) src.px[i] = uint16_t((i * 7919) % 65536) | 1;
  Picture outs[2] = {Picture(50, 30), Picture(50, 30)};
  for (int form = 0; form < 2; ++form) {
    RadialBlurManager manager(0);
    RadialBlurImage set = src.Whole();
    RadialBlurImageChunk chunk = src.Chunk();
    ASSERT_EQ(form ? manager.SetMotionBlurImageChunk(chunk, 60.0f, 120.0f) : manager.SetMotionBlurImage(set, 60.0f, 120.0f),
              S_OK);
    RadialBlurImage get = outs[form].Whole();
    ASSERT_EQ(manager.GetMotionBlurImage(get), S_OK);
  }
  EXPECT_EQ(outs[0].px, outs[1].px);
}

// ---- the running sums ----

TEST(RadialBlurMotionRows, WideWindowMatchesADoubleReference) {
  // The window is 2 x 6000 + 1 = 12001 columns, so columns 6000 to 23999 have a full one.
  constexpr int32_t kWidth = 30000, kHalf = 6000;
  std::vector<uint16_t> src(size_t(kWidth) * 4), dst(size_t(kWidth) * 4, 0xBEEF);
  // Working space for the row function, one entry more than the row has pixels; the short-row test
  // sizes it the same way, 11 for 10.
  std::vector<uint32_t> weights(kWidth + 1);
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int32_t x = 0; x < kWidth; ++x) {
    // Mostly bright, so that the sums pass 32 bits.
    const bool bright = next() % 8 != 0;
    for (int ch = 0; ch < 3; ++ch) src[size_t(x) * 4 + ch] = uint16_t(bright ? 65535 - next() % 16 : next() % 65536);
    src[size_t(x) * 4 + 3] = uint16_t(next() % 10 == 0 ? 0 : 65535 - next() % 4096);
  }
  RadialBlurManager::HorizontalBlurRow(src.data(), dst.data(), weights.data(), kWidth, kHalf);
  // The weight formula restated independently: 0 for an uncovered pixel, otherwise 3 for black up
  // to 6 for white. These are the 3 and 6 behind the sum of 66 in the point tests.
  auto weight = [&](int32_t x) {
    const uint16_t* p = &src[size_t(x) * 4];
    return p[3] == 0 ? 0.0 : std::floor((double(p[0]) + p[1] + p[2]) / 65535.0) + 3.0;
  };
  // The reference adds up 12001 pixels for a column, so the middle is sampled at every 53rd
  // column, while the margins advance one by one.
  for (int32_t j = 0; j < kWidth; j += (j < kHalf || j >= kWidth - kHalf) ? 1 : 53) {
    const uint16_t* q = &dst[size_t(j) * 4];
    // A column without a full window is written as 0 in all four channels, not averaged over the
    // part that exists.
    if (j < kHalf || j >= kWidth - kHalf) {
      for (int ch = 0; ch < 4; ++ch) ASSERT_EQ(q[ch], 0) << "column " << j;
      continue;
    }
    double w = 0, s[4] = {0, 0, 0, 0};
    for (int32_t i = j - kHalf; i <= j + kHalf; ++i) {
      const double wi = weight(i);
      w += wi;
      for (int ch = 0; ch < 3; ++ch) s[ch] += wi * src[size_t(i) * 4 + ch];
      // Alpha is a plain mean over the window width, whereas the colours are weighted and divided
      // by the sum of the weights.
      s[3] += src[size_t(i) * 4 + 3];
    }
    // Exact equality is fair here: the sums are whole numbers far below 2^53, so doubles hold them
    // without loss, and the quotient is cut, not rounded.
    for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(q[ch], uint16_t(std::floor(s[ch] / w))) << "column " << j;
    ASSERT_EQ(q[3], uint16_t(std::floor(s[3] / (2 * kHalf + 1)))) << "column " << j;
  }
}

TEST(RadialBlurMotionRows, WindowWiderThanTheRowLeavesItBlack) {
  std::vector<uint16_t> src(10 * 4, 40000), dst(10 * 4, 7);
  std::vector<uint32_t> weights(11);
  // Half width 5 makes a window of 11 on a row of 10, so no column has a full one. The old content
  // 7 must still be overwritten with 0.
  RadialBlurManager::HorizontalBlurRow(src.data(), dst.data(), weights.data(), 10, 5);
  for (uint16_t v : dst) EXPECT_EQ(v, 0);
}

}  // namespace
}  // namespace VX_PHOTO_NS
}  // namespace photo

namespace photo {
// Reopens the same unnamed namespace in this translation unit, so ThreadNumber and the constants
// declared above are still in reach.
inline namespace VX_PHOTO_NS {
namespace {

// The core's form on a small picture: strength 50 on 96 x 72 gives a trail
// of 50 pixels, which shrinks the turned picture a little.
TEST(RadialBlurMotionSmear, StrengthFormOnASmallPicture) {
  Picture src(96, 72, 32896);
  for (int32_t y = 30; y < 42; ++y)
    for (int32_t x = 10; x < 22; ++x) src.at(x, y)[0] = src.at(x, y)[1] = src.at(x, y)[2] = 65535;
  RadialBlurManager manager(0);
  RadialBlurImage set = src.Whole();
  ASSERT_EQ(manager.SetMotionBlurImage(set, 50.0f, 0.0f, 96, 72), S_OK);
  // The extent is 2 x 50 + 96 = 196 against the limit 2 x 96 = 192, a scale of about 0.98.
  EXPECT_LT(manager.GetScale(), 1.0f);
  Tile tile(96, 72, 0, 0, 96, 72);
  ASSERT_EQ(manager.GetMotionBlurImage(tile.record), S_OK);
  // These rows cross the white patch, which spans rows 30 to 41, and the columns lie to its right,
  // within the trail.
  for (int32_t y : {32, 36, 40})
    for (int32_t x : {40, 60}) EXPECT_GT(tile.pic.at(x, y)[1], 32896 + 2000) << x << "," << y;
  // Rows that miss the patch must keep the grey, whether or not the columns lie in the trail.
  for (int32_t y : {5, 20, 55, 66})
    for (int32_t x : {40, 60, 90}) EXPECT_NEAR(tile.pic.at(x, y)[1], 32896, 40) << x << "," << y;
}

TEST(RadialBlurMotionRows, VectorReadMatchesThePlainRead) {
  Picture src(17, 9);
  uint32_t seed = 99;
  // Takes the upper half of the state, because the low bits of such a sequence repeat after a few
  // steps.
  for (uint16_t& v : src.px) v = uint16_t((seed = seed * 1664525u + 1013904223u) >> 16);
  const uint16_t* tables[2] = {RadialBlurManager::mp_pre_gamma_correction_array().data(),
                               RadialBlurManager::mp_post_gamma_correction_array().data()};
  for (int i = 0; i < 4000; ++i) {
    // Positions over the whole valid range, halves and near-integers too.
    const float sx = float((seed = seed * 1664525u + 1013904223u) % 15999) / 1000.0f;
    // sx ends at 15.998 and sy at 7.998, so the right and lower neighbours are at most column 16
    // and row 8, the last ones of the 17 x 9 picture. A larger range would read outside it.
    const float sy = float((seed = seed * 1664525u + 1013904223u) % 7999) / 1000.0f;
    uint16_t plain[4], vector[4];
    BilinearRead4(src.rows.data(), sx, sy, tables[i % 2], plain);
    // The vector form must give the plain form's very samples, rounding included, with either
    // gamma table.
    BilinearRead4Sse2(src.rows.data(), sx, sy, tables[i % 2], vector);
    ASSERT_EQ(std::vector<uint16_t>(plain, plain + 4), std::vector<uint16_t>(vector, vector + 4)) << sx << "," << sy;
  }
}

// The workers write disjoint bands of the turned, the blurred and the
// result pictures: the same bytes whatever their number, one worker's being
// the reference, for both forms and a few angles.
TEST(RadialBlurMotion, ResultDoesNotDependOnTheWorkerCount) {
  Picture src(45, 31);
  for (int32_t y = 0; y < 31; ++y)
    for (int32_t x = 0; x < 45; ++x)
      for (int ch = 0; ch < 3; ++ch) src.at(x, y)[ch] = HashSample(x, y, ch);
  for (bool chunked : {false, true})
    for (float angle : {0.0f, 30.0f, 135.0f}) {
      std::vector<uint16_t> reference;
      for (int workers = 1; workers <= 8; ++workers) {
        // Has to exist before the manager is made, since the manager's worker count follows it;
        // the check two lines down confirms that it took effect.
        ThreadNumber suggested(workers);
        RadialBlurManager m(0);
        ASSERT_EQ(m.GetWorkerCount(), workers);
        // A band that no worker wrote would keep 0x1234 and so differ from the reference. 31 rows
        // do not divide evenly by 2 to 8 workers, so the last band is shorter than the others.
        Picture out(45, 31, 0x1234, 0x1234);
        RadialBlurImage whole = src.Whole(), result = out.Whole();
        RadialBlurImageChunk chunk = src.Chunk(), resultChunk = out.Chunk();
        if (chunked) {
          ASSERT_EQ(m.SetMotionBlurImageChunk(chunk, 7u, angle), S_OK);
          ASSERT_EQ(m.GetMotionBlurImageChunk(resultChunk), S_OK);
        } else {
          ASSERT_EQ(m.SetMotionBlurImage(whole, 7u, angle), S_OK);
          ASSERT_EQ(m.GetMotionBlurImage(result), S_OK);
        }
        // The loop starts with one worker, so the reference is filled before any other count is
        // compared with it.
        if (workers == 1) reference = out.px;
        EXPECT_TRUE(out.px == reference) << (chunked ? "chunk" : "whole") << " angle " << angle << ": " << workers
                                         << " workers differ from one";
      }
    }
}

}  // namespace
}  // namespace VX_PHOTO_NS
}  // namespace photo
