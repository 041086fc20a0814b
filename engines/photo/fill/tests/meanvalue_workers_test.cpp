// The mean-value fill gives the same bytes from one worker, two and eight:
// workers share each stride's rows and never the same row at once.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../../multiscale/tests/ThreadNumber.h"
#include "meanvalue_fixture.h"
#include "photo/fill/MeanValueFill.h"
#include "engutil/host/CpuCount.h"
#include "photo/base/AmbrelThreads.h"

namespace {

using meanvalue_test::Mask;
using meanvalue_test::Picture;

// Runs one fill on freshly built pictures and returns the target's bytes, so that whole runs can
// be compared. The generator's seed is fixed, so calls with the same format and ratio start from
// identical pixels and differ in the worker count alone.
std::vector<uint8_t> FillWith(int workers, int format, float ratio) {
  // Must come before the MeanValueFill below, whose threadCount is expected to match right after
  // construction.
  multiscale_test::ThreadNumber count(workers);
  EXPECT_EQ(engutil::g_cpu_count.GetSuggestedThreadNumber(), workers);
  Picture source(90, 70, format), target(90, 70, format);
  std::mt19937 rng(21);
  for (int y = 0; y < 70; ++y)
    for (int x = 0; x < 90; ++x)
      for (int c = 0; c < 4; ++c) {
        // The 16-bit factors keep samples within range: at most 199 * 300 = 59700 here and 255 *
        // 250 = 63750 for the target.
        source.Set(x, y, c, int(rng() % 200) * (format == PIXEL_FORMAT_16U ? 300 : 1));
        target.Set(x, y, c, int(rng() % 256) * (format == PIXEL_FORMAT_16U ? 250 : 1));
      }
  Mask mask(90, 70);
  mask.Box(8, 6, 62, 60);  // strides up to 16
  mask.Box(70, 0, 75, 69);
  mask.Box(80, 20, 80, 20);
  engutil::PThreadPool pool;
  pool.CreateThread(3, 0);
  photo::MeanValueFill fill;
  EXPECT_EQ(fill.threadCount, workers);
  fill.SetThreadPool(&pool);
  fill.SetImageSize(90, 70);
  fill.ProcessMeanValueFillBGRA(source.Whole(), target.Whole(), mask.Record(), ratio);
  fill.ReleaseBuffer();
  return target.bytes;
}

TEST(MeanValueFillWorkers, OneTwoAndEightWorkersGiveTheSameBytes) {
  for (const int format : {int(PIXEL_FORMAT_8U), int(PIXEL_FORMAT_16U)})
    for (const float ratio : {0.2f, 0.8f}) {
      SCOPED_TRACE(std::to_string(format) + " ratio " + std::to_string(ratio));
      const std::vector<uint8_t> one = FillWith(1, format, ratio);
      // Comparing inside EXPECT_TRUE reports a mismatch without printing the vectors.
      EXPECT_TRUE(FillWith(2, format, ratio) == one);
      EXPECT_TRUE(FillWith(8, format, ratio) == one);
    }
}

}  // namespace
