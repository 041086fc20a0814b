// Allocation failures in a corner detection: whichever block fails, the run
// ends with std::bad_alloc, every plane and table of the run is released
// and the next run works (FailingAlloc puts its own posix_memalign in front
// of the C library's).
#include <gtest/gtest.h>

#include "HoughFixture.h"
#include "NoteAllocation.h"

namespace {

using namespace photo;

TEST(HoughCornerAllocation, EveryFailureReleasesTheRun) {
  BgraPicture picture(90, 70);
  picture.Paint([](int x, int y) { return uint8_t(x > 20 && x < 70 && y > 15 && y < 55 ? 210 : 50); });
  HoughCornerDetector d;
  AutoNotePoint expected[4];
  d.ProcessImage(picture.bytes.data(), 90, 70, picture.stride, 1.0f, 1.0f, expected);
  int failures = 0;
  for (int n = 0; n < 2000; ++n) {
    SCOPED_TRACE(testing::Message() << "allocation " << n);
    engutil::g_memory_manager.FreeUnused();  // no spare block: every large block is a new one
    const size_t before = BlocksInUse();
    AutoNotePoint points[4];
    const FailingRun run = RunFailingAt(
        n, nullptr, [&] { d.ProcessImage(picture.bytes.data(), 90, 70, picture.stride, 1.0f, 1.0f, points); });
    const bool failed = run.failed;
    EXPECT_EQ(run.threw, failed);
    EXPECT_EQ(BlocksInUse(), before);
    EXPECT_EQ(d.pPlaneBlue, nullptr);
    EXPECT_EQ(d.pOrientation, nullptr);
    EXPECT_EQ(d.pLineProfile, nullptr);
    EXPECT_EQ(d.ppLineWeight, nullptr);
    EXPECT_EQ(d.pIntersection, nullptr);
    EXPECT_TRUE(d.lines.empty());
    if (!failed) {
      EXPECT_EQ(points[2].x, expected[2].x);
      EXPECT_EQ(points[2].y, expected[2].y);
      break;
    }
    ++failures;
  }
  EXPECT_GT(failures, 10);
}

}  // namespace
