// Corner detection through the document-capture manager: a large
// photograph is detected on a reduced copy and its corners come back in
// the photograph's own coordinates; without the reduction the detector
// sees the photograph itself.
#include <gtest/gtest.h>

#include <cstring>

#include "NoteScene.h"
#include "photo/note/AutoNoteManager.h"

namespace {

using photo::AutoNoteManager;

TEST(AutoNoteManagerScene, CornersComeBackAtThePhotographsScale) {
  struct Case {
    const char* name;
    int32_t width, height;
    bool downscale;
    int32_t detectedWidth, detectedHeight;
    double tolerance;  // pixels of the photograph
  };
  const Case cases[] = {
      {"2000 x 1500 reduced", 2000, 1500, true, 816, 612, 12.0},
      {"1000 x 750 as it is", 1000, 750, false, 1000, 750, 6.0},
  };
  for (const Case& c : cases) {
    const float sx = float(c.width) / 1200.f, sy = float(c.height) / 900.f;
    const cv::Point2f corners[4] = {
        {200 * sx, 150 * sy}, {1000 * sx, 180 * sy}, {950 * sx, 760 * sy}, {250 * sx, 720 * sy}};
    notescene::Scene scene =
        notescene::Paste(notescene::Table(c.width, c.height), notescene::TextSheet(800, 600), corners);
    AutoNoteManager manager;
    AutoNoteInternalParameter p;
    p.bDownscaleForDetection = c.downscale;
    ASSERT_TRUE(manager.SetInternalParameter(p));
    ASSERT_EQ(manager.SetAutoNoteImage(scene.Record()), S_OK) << c.name;
    AutoNoteCorners found{};
    ASSERT_EQ(manager.GetAutoNoteCorners(1, found), S_OK) << c.name;
    EXPECT_EQ(manager.houghCornerDetector.nWidth, c.detectedWidth) << c.name;
    EXPECT_EQ(manager.houghCornerDetector.nHeight, c.detectedHeight) << c.name;
    EXPECT_LE(notescene::WorstCornerError(found, scene), c.tolerance) << c.name;
    // The manager keeps them, and the area that goes with them.
    EXPECT_EQ(std::memcmp(&manager.corners, &found, sizeof(found)), 0) << c.name;
    EXPECT_EQ(manager.nArea, AutoNoteManager::CalculateArea(found)) << c.name;
    EXPECT_GT(manager.nArea, 0) << c.name;
  }
}

}  // namespace
