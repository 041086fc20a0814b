/*
 * Drives MHDRProgress through its stages and compares the percentages that polling returns.
 * Initialize takes the frame count, then a function is chosen, then a status with a frame index
 * sets the stage. A query not only reads the value but can also move it one step towards the
 * stage's ceiling, so the tests compare whole runs of polls. The last test shares one object
 * between a writing and a polling thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "photo/hdr/multiframe/MHDRProgress.h"

namespace {

using photo::MHDRProgress;

// Polling has a side effect: each query can advance the value, so the count passed in is part of
// what is tested.
std::vector<int> Poll(MHDRProgress& progress, int count) {
  std::vector<int> values;
  for (int i = 0; i < count; ++i) {
    int percent = -1;
    progress.QueryProgress(percent);
    values.push_back(percent);
  }
  return values;
}

// Both ends are included.
std::vector<int> Range(int from, int to) {
  std::vector<int> values;
  for (int v = from; v <= to; ++v) values.push_back(v);
  return values;
}

TEST(MHDRProgressTest, FrameStagesCreepToTheFramesShare) {
  // The last column is the ceiling for the frame, a share of the way from 5 to 49. Index 1 of 4
  // gives 5 + 44 * 2 / 4 = 27, and index 3 gives the full 49. A frame count of 0 also gives 49 and
  // must not divide by zero.
  struct Case {
    int imageNumber, imageIndex, polls, last;
  } cases[] = {{4, 1, 30, 27}, {4, 3, 50, 49}, {0, 2, 50, 49}};
  for (const Case& c : cases) {
    MHDRProgress progress;
    progress.Initialize(c.imageNumber);
    progress.SetCurrentProgressFunction(photo::MHDRFunctionInit);
    progress.SetCurrentProgress(photo::MHDRStatusLoadSource, c.imageIndex);
    std::vector<int> expected = Range(5, c.last);
    // The range 5 to 27 has 23 values. The other 7 of the 30 polls repeat the ceiling.
    expected.resize(size_t(c.polls), c.last);
    EXPECT_EQ(Poll(progress, c.polls), expected) << c.imageNumber << " frames, index " << c.imageIndex;
  }
}

TEST(MHDRProgressTest, FixedStagesAndFunctions) {
  MHDRProgress progress;
  progress.Initialize(4);
  progress.SetCurrentProgressFunction(photo::MHDRFunctionProduction);
  progress.SetCurrentProgress(photo::MHDRStatusFusionResult, 0);
  // This stage is not shared out among frames: index 0 of 4 still climbs all the way to 99. 100 is
  // left to the done status.
  EXPECT_EQ(Poll(progress, 12), (std::vector<int>{90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 99, 99}));
  progress.SetCurrentProgress(photo::MHDRStatusDone, 0);
  EXPECT_EQ(Poll(progress, 2), (std::vector<int>{100, 100}));

  progress.SetCurrentProgressFunction(photo::MHDRFunctionInit);
  progress.ResetProgress();
  EXPECT_EQ(Poll(progress, 3), (std::vector<int>{0, 1, 1}));

  // A status the function's table does not list leaves the value alone.
  progress.SetCurrentProgress(photo::MHDRStatusFusionPass0, 1);
  // A marker value: if the query wrote anything, 42 would be gone.
  int percent = 42;
  progress.QueryProgress(percent);
  EXPECT_EQ(percent, 42);

  progress.SetCurrentProgressFunction(photo::MHDRFunctionPreview);
  progress.SetCurrentProgress(photo::MHDRStatusLoadSource, 1);
  EXPECT_EQ(Poll(progress, 3), (std::vector<int>{0, 0, 0}));
  progress.QueryProgressByFunction(percent);
  EXPECT_EQ(percent, 0);
}

TEST(MHDRProgressTest, CalculationsAndFlags) {
  MHDRProgress progress;
  progress.Initialize(4);
  EXPECT_EQ(progress.CalculateProgress(15, 49, 3), 18);
  // 15 + 60 would be 75, so the result is held at the stage's end.
  EXPECT_EQ(progress.CalculateProgress(15, 49, 60), 49);
  // Sets frame index 0 for the next calculation. One frame's share of 34 over 4 frames is 8 in
  // whole numbers, so 20 steps stop at 23.
  progress.SetCurrentProgress(photo::MHDRStatusRadianceMap, 0);
  EXPECT_EQ(progress.CalculateProgressByImageIndex(15, 49, 20), 15 + 34 / 4);
  EXPECT_FALSE(progress.IsCancelStatus());
  progress.SetCancelStatus(true);
  progress.ResetProgress();
  EXPECT_TRUE(progress.IsCancelStatus());  // a reset keeps the flag
  progress.Initialize(4);
  EXPECT_FALSE(progress.IsCancelStatus());
  EXPECT_EQ(photo::OnImageAlignmentCallback(nullptr, 7), 1);
}

// The merge's thread writes stages while another thread polls and cancels.
TEST(MHDRProgressTest, PollingThreadAgainstWritingThread) {
  MHDRProgress progress;
  progress.Initialize(8);
  progress.SetCurrentProgressFunction(photo::MHDRFunctionProduction);
  std::atomic<bool> done{false};
  std::thread poller([&] {
    int percent = 0;
    // Only the range is checked, not a rise, because the writer returns to earlier stages in every
    // round.
    while (!done.load()) {
      progress.QueryProgress(percent);
      EXPECT_GE(percent, 0);
      EXPECT_LE(percent, 100);
    }
    // Set from the polling thread and read after the join, so the flag is seen to cross threads.
    progress.SetCancelStatus(true);
  });
  const photo::MHDRProgressStatus stages[] = {photo::MHDRStatusRadianceMap, photo::MHDRStatusFusionPass0,
                                              photo::MHDRStatusFusionPass1};
  for (int round = 0; round < 200; ++round)
    for (photo::MHDRProgressStatus stage : stages)
      for (int frame = 0; frame < 8; ++frame) {
        progress.SetCurrentProgress(stage, frame);
        (void)progress.IsCancelStatus();
      }
  progress.SetCurrentProgress(photo::MHDRStatusDone, 0);
  done.store(true);
  poller.join();
  EXPECT_TRUE(progress.IsCancelStatus());
  int percent = 0;
  progress.QueryProgress(percent);
  EXPECT_EQ(percent, 100);
}

}  // namespace
