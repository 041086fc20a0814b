/*
 * Runs the complete enhancement on synthetic pictures, first to see which stages and strengths the
 * stored whiteboard mode selects, then to judge the visible result on a shaded board with ink
 * strokes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "EnhancerPicture.h"
#include "photo/note/NoteEnhancer.h"

namespace {

using photo::NoteEnhancer;

TEST(Whiteboardize, HighContrastFollowsTheStoredMode) {
  struct Case {
    photo::WhiteboardProcessingMode mode;
    std::vector<int> stages;
    float valueStrength, saturationStrength;
  } cases[] = {
      {photo::WhiteboardGlobal, {2, 3, 3, 4, 4}, 1.0f, 1.0f},
      {photo::WhiteboardLocal, {1, 3, 3, 4, 4}, 2.0f, 1.4f},
      {photo::WhiteboardNone, {3, 3, 4, 4}, 1.0f, 1.0f},
  };
  // The enhancer and the picture are built anew for each mode, because processing changes the
  // picture in place and the stage log must belong to one run.
  for (const Case& c : cases) {
    NoteEnhancer enhancer;
    EnhancerPicture picture(64, 48);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) picture.Set(x, y, uint8_t(150 + x), uint8_t(160 + y), uint8_t(170 + (x + y) / 2));
    enhancer.SetWhiteboardMode(c.mode);
    ASSERT_TRUE(enhancer.ProcessImage(&picture.image, {1, 50, 50})) << c.mode;
    std::vector<int> stages;
    for (int i = 0; i < enhancer.StageLogCount(); ++i) stages.push_back(enhancer.StageLog(i));
    // The modes differ in the leading stage: 2 for global, 1 for local, and no such stage without
    // a whiteboard.
    EXPECT_EQ(stages, c.stages) << c.mode;
    EXPECT_FLOAT_EQ(enhancer.LastValueStrength(), c.valueStrength) << c.mode;
    EXPECT_FLOAT_EQ(enhancer.LastSaturationStrength(), c.saturationStrength) << c.mode;
  }
}

TEST(Whiteboardize, ShadedBoardComesOutWhiteWithItsInk) {
  const int w = 320, h = 240;
  EnhancerPicture board(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The grey falls from 200 at the left edge to 170 at the right.
      const uint8_t v = uint8_t(200 - 30 * x / (w - 1));
      board.Set(x, y, v, v, v);
    }
  auto stroke = [&](int x, int y) { return (y % 40 >= 18 && y % 40 < 21 && x > 20 && x < w - 20) || (x % 53 < 3 && y > 30 && y < h - 30); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (stroke(x, y)) board.Set(x, y, 30, 30, 40);
  NoteEnhancer enhancer;
  ASSERT_TRUE(enhancer.DetectWhiteboard(&board.image));
  // Detection stores a mode of its own, so the local mode has to be set after it.
  enhancer.SetWhiteboardMode(photo::WhiteboardLocal);
  ASSERT_TRUE(enhancer.ProcessImage(&board.image, {1, 50, 50}));
  int bright = 0, background = 0, dark = 0, strokes = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = board.at(x, y);
      const int v = std::max({p[0], p[1], p[2]});
      // Pixels within three of a stroke count as neither background nor ink, since the transition
      // there may be grey.
      bool nearStroke = false;
      for (int dy = -3; dy <= 3 && !nearStroke; ++dy)
        for (int dx = -3; dx <= 3 && !nearStroke; ++dx)
          nearStroke = stroke(std::clamp(x + dx, 0, w - 1), std::clamp(y + dy, 0, h - 1));
      if (stroke(x, y)) {
        ++strokes;
        dark += v < 100;
      } else if (!nearStroke) {
        ++background;
        // The smallest channel must reach 250, so a tinted pixel does not pass as white.
        bright += std::min({p[0], p[1], p[2]}) >= 250;
      }
    }
  // A twentieth of the background may fall short, but every stroke pixel must stay dark.
  EXPECT_GE(bright, background * 95 / 100);
  EXPECT_EQ(dark, strokes);
}

}  // namespace
