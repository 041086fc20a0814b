// The version-4 mean-value pre-fill on one worker and on eight. Workers may
// reach a grid node at two steps, so runs may differ slightly: channels are
// compared within a tolerance of 2 code values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "../../../../../fill/tests/meanvalue_fixture.h"
#include "../../../../../multiscale/tests/ThreadNumber.h"
#include "photo/fill/MeanValueFill.h"
#include "engutil/host/CpuCount.h"
#include "photo/base/AmbrelThreads.h"

namespace {

using meanvalue_test::Mask;
using meanvalue_test::Picture;

// Counted in 8-bit code values; at 16 bits the check multiplies it by 257, which gives 514.
constexpr int kTolerance = 2;

Picture FillWith(int workers, int format) {
  // Must stay in scope while the fill below is constructed and run, because the worker count is
  // checked on the new object.
  multiscale_test::ThreadNumber count(workers);
  Picture source(90, 70, format), target(90, 70, format);
  // 257 carries the 8-bit range onto the 16-bit one exactly: 255 * 257 = 65535.
  const int scale = format == PIXEL_FORMAT_16U ? 257 : 1;
  // The fixed seed gives the one-worker and the eight-worker run the same pictures, so a
  // difference can only come from the fill.
  std::mt19937 rng(21);
  for (int y = 0; y < 70; ++y)
    for (int x = 0; x < 90; ++x)
      for (int c = 0; c < 4; ++c) {
        source.Set(x, y, c, int(rng() % 100) * scale);
        target.Set(x, y, c, int(rng() % 256) * scale);
      }
  Mask mask(90, 70);
  mask.Box(8, 6, 62, 60);
  // This box reaches from row 0 to the last row, 69; the next one has equal corners.
  mask.Box(70, 0, 75, 69);
  mask.Box(80, 20, 80, 20);
  // Declared before the fill, so it is destroyed after the object that holds its address.
  engutil::PThreadPool pool;
  pool.CreateThread(3, 0);
  photo::MeanValueFill fill;
  EXPECT_EQ(fill.threadCount, workers);
  fill.SetThreadPool(&pool);
  fill.SetImageSize(90, 70);
  fill.ProcessMeanValueFillBGRA(source.Whole(), target.Whole(), mask.Record());
  fill.ReleaseBuffer();
  return target;
}

TEST(V4MeanValueWorkers, OneAndEightWorkersAgree) {
  for (const int format : {int(PIXEL_FORMAT_8U), int(PIXEL_FORMAT_16U)}) {
    SCOPED_TRACE(std::to_string(format));
    const Picture one = FillWith(1, format), eight = FillWith(8, format);
    const int scale = format == PIXEL_FORMAT_16U ? 257 : 1;
    int worst = 0;
    for (int y = 0; y < 70; ++y)
      for (int x = 0; x < 90; ++x)
        for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(one.Get(x, y, c) - eight.Get(x, y, c)));
    EXPECT_LE(worst, kTolerance * scale);
  }
}

}  // namespace
