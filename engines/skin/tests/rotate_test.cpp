// The pooled plane rotation's four-pixel path against its one-pixel path:
// a destination one column wide takes only the one-pixel path, so a whole
// destination turned at once (eight workers) must equal the same turn done
// column by column (one worker), at angles whose rows cross the source's
// edges and with source and destination regions that clip.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "FakeHost.h"
#include "skin/engine/SkinBeautify.h"

namespace {

using engutil::QvRect;
using skin::SkinBeautify;

TEST(SkinRotation, FourPixelPathEqualsOnePixelPath) {
  const int w = 203, h = 157;
  std::vector<unsigned char> src(size_t(w) * h);
  std::mt19937 rng(11);
  for (unsigned char& v : src) v = static_cast<unsigned char>(rng());
  fakehost::FakeHost eight({{"machdep.cpu.thread_count", 8}});
  SkinBeautify wide;
  fakehost::FakeHost one({{"machdep.cpu.thread_count", 1}});
  SkinBeautify narrow;
  struct Case {
    double angle, xShift, yShift;
    QvRect srcRoi, dstRoi;
  };
  const Case cases[] = {
      {17.0, 30.0, -20.0, {0, 0, w, h}, {0, 0, w, h}},
      {-33.3, 80.5, 60.25, {10, 5, 150, 140}, {3, 2, 190, 150}},
      {90.0, 150.0, 20.0, {0, 0, w, h}, {1, 0, w - 1, h}},
      {180.0, 202.0, 156.0, {-5, -5, w + 10, h + 10}, {0, 0, w, h}},
      {0.0, 0.5, 0.5, {0, 0, w, h}, {5, 7, 101, 60}},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> whole(src.size(), 7), columns(src.size(), 7);
    wide.MultiThreadImageRotate_8u_C1R(src.data(), {w, h}, w, c.srcRoi, whole.data(), w, c.dstRoi, c.angle,
                                       c.xShift, c.yShift);
    for (int x = c.dstRoi.x; x < c.dstRoi.x + c.dstRoi.width; ++x)
      narrow.MultiThreadImageRotate_8u_C1R(src.data(), {w, h}, w, c.srcRoi, columns.data(), w,
                                           {x, c.dstRoi.y, 1, c.dstRoi.height}, c.angle, c.xShift, c.yShift);
    EXPECT_EQ(whole, columns) << c.angle;
    int written = 0;
    for (const unsigned char v : whole) written += v != 7;
    EXPECT_GT(written, 1000) << c.angle;
  }
}

}  // namespace
