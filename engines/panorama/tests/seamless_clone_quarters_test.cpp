// The panorama engine's seamless clone on a region large enough to be
// processed in four quarters (kept out of the ThreadSanitizer run, where it
// takes seconds; the workers are checked there on the smaller regions).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "panorama/tests/SeamlessCloneImages.h"

namespace {

using clonefixture::Mask;
using clonefixture::Picture;
using panorama::MeanValueClone;

TEST(PanoramaSeamlessClone, LargeRegionInQuartersKeepsALinearMembrane) {
  // Mean-value weights reproduce a linear difference exactly, so any seam
  // between the quarters (or a quarter left unwritten) shows. 1024 x 1025
  // pixels is the smallest region split in four.
  const int rw = 1024, rh = 1025, w = rw + 4, h = rh + 4;
  Picture source(w, h, 0), target(w, h, 0);
  const auto linear = [](int x, int y, int c) { return -20.0 + 40.0 * x / 1024 + (c - 1) * 10.0 * y / 1024; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const int s = 100 + (x + 2 * y + c) % 50;
        source.Set(x, y, c, s);
        target.Set(x, y, c, int(std::lround(s + linear(x, y, c))));
      }
  // The interior of the target is replaced, so the result is the membrane's.
  for (int y = 6; y < h - 6; ++y)
    for (int x = 6; x < w - 6; ++x) target.Set(x, y, 0, 0);
  Mask mask(w, h), valid(w, h, 255);
  mask.Box(2, 2, 2 + rw - 1, 2 + rh - 1);
  MeanValueClone clone(0);
  clone.ProcessMeanValueClone(source.Image(), target.Image(), mask.Get(), 1, valid.Get());
  double worst = 0;
  for (int y = 2; y < 2 + rh; ++y)
    for (int x = 2; x < 2 + rw; ++x)
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(target.Get(x, y, c) - (source.Get(x, y, c) + linear(x, y, c))));
  EXPECT_LE(worst, 1.0);
}

}  // namespace
