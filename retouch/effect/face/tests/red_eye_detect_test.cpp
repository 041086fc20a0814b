// Red-eye detection on synthetic 16-bit eyes: which detector answers, the
// pupil it describes, the labelling and the darken level.
#include <gtest/gtest.h>

#include <vector>

#include "LogCapture.h"
#include "RedEyePicture.h"
#include "retouch/effect/face/RedEyeDetect.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

using Picture = RedEyePicture;

// The last two arguments are a size, not the far corner: Rect(5, 0, 16, 10) covers columns 5 to
// 20.
CRedEyeDetectionSetting Rect(int l, int t, int w, int h) {
  tagRedEyeDetectionSetting rec;
  rec.cropRotateSetting.nLeft = l;
  rec.cropRotateSetting.nTop = t;
  rec.cropRotateSetting.nWidth = w;
  rec.cropRotateSetting.nHeight = h;
  return CRedEyeDetectionSetting(rec);
}

// A red disc of radius 8 at (30, 30) on a grey of the same luminance, with a
// white 2 x 2 catch-light at its centre.
Picture RedEye(bool bCatchLight) {
  // The colours are given as blue, green, red. The disc matches the grey in luminance, 0.2126 *
  // 40000 + 0.7152 * 5000 + 0.0722 * 5000 being about 12442, so without the catch-light only
  // colour tells the pupil from its surroundings.
  Picture pic(60, 60, 12442, 12442, 12442);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x)
      if ((x - 30) * (x - 30) + (y - 30) * (y - 30) <= 64) pic.Set(x, y, 5000, 5000, 40000);
  // This has to come after the disc, whose pixels it overwrites. It covers columns and rows 30 and
  // 31, so its own middle lies half a pixel off the disc's centre.
  if (bCatchLight)
    for (int y = 30; y <= 31; ++y)
      for (int x = 30; x <= 31; ++x) pic.Set(x, y, 60000, 60000, 60000);
  return pic;
}

TEST(RedEyeDetectionSetting, CopiesCompareAndWriteTheRecord) {
  CRedEyeDetectionSetting s = Rect(1, 2, 3, 4);
  EXPECT_EQ(FUNCTION_DETECT_RED_EYE, s.eFunctionID);
  EXPECT_EQ(71, s.nSettingID);
  EXPECT_EQ(SETTING_CLASS_CROP, s.eSettingClass);
  // The caller owns what DeepCopy returns, hence the unique_ptr.
  std::unique_ptr<CBaseTaskInfo> copy(s.DeepCopy());
  ASSERT_NE(nullptr, copy);
  EXPECT_TRUE(s.IsEqual(copy.get()));
  CRedEyeDetectionSetting other(&s);
  // The angle lies outside the four rectangle values, so this shows that IsEqual looks further
  // than the rectangle.
  other.fAngle = 1.0f;
  EXPECT_FALSE(s.IsEqual(&other));
  tagTaskInfo record;
  EXPECT_EQ(S_OK, s.GetTrTaskInfo(record));
  EXPECT_EQ(52, record.functionId);
  EXPECT_EQ(4, record.tagRedEyeDetectionSetting.cropRotateSetting.nHeight);
}

TEST(RedEyeDetection, RefusesRectanglesOutsideThePictureOrEmpty) {
  CRedEyeDetect detect;
  Picture pic(20, 20, 100, 100, 100);
  // Against a 20 x 20 picture: 5 + 16 = 21 passes the right edge, then the same at the bottom,
  // then a negative left, a zero width and a zero height.
  for (const CRedEyeDetectionSetting& r : {Rect(5, 0, 16, 10), Rect(0, 5, 10, 16), Rect(-1, 0, 5, 5),
                                           Rect(0, 0, 0, 5), Rect(0, 0, 5, 0)}) {
    LogCapture log;
    CRedEyeRecoverySetting out;
    // A marker value: a refused call must leave the caller's result as it was.
    out.m_Setting.nCx = 99;
    EXPECT_EQ(E_FAIL, detect.RedEyeDetection(pic.buffer, r, out, 0));
    EXPECT_TRUE(log.Contains("RedEyeDetection Error : Illegal Input Rectangle"));
    EXPECT_EQ(99, out.m_Setting.nCx);
  }
  // A missing buffer is told apart from a bad rectangle by its code, E_POINTER instead of E_FAIL.
  CRedEyeRecoverySetting out;
  tagPixelBuffer none;
  EXPECT_EQ(E_POINTER, detect.RedEyeDetection(none, Rect(0, 0, 5, 5), out, 0));
}

TEST(RedEyeDetection, UniformRectangleIsFoundByTheEyeMap) {
  CRedEyeDetect detect;
  Picture pic(40, 40, 20000, 20000, 20000);
  CRedEyeRecoverySetting out;
  ASSERT_EQ(S_OK, detect.RedEyeDetection(pic.buffer, Rect(5, 7, 20, 16), out, 0));
  // The centre is the rectangle's corner plus half its size, in picture coordinates and not
  // relative to the rectangle.
  EXPECT_EQ(5 + 10, out.m_Setting.nCx);
  EXPECT_EQ(7 + 8, out.m_Setting.nCy);
  EXPECT_EQ(4 + 10, out.m_Setting.nSemiMajor);  // trunc(0.2 * 19 + 0.5) + trunc(0.5 * 19 + 0.5)
  // The same sum over the height of 16: trunc(0.2 * 15 + 0.5) = 3 and trunc(0.5 * 15 + 0.5) = 8.
  EXPECT_EQ(3 + 8, out.m_Setting.nSemiMinor);
  // The outer axis is three times the inner one: 3 * 14 = 42.
  EXPECT_EQ(42, out.m_Setting.nOuterSemiMajor);
  // The confidence level tells which detector answered: 70 here for the eye map, 50 for the plain
  // detector and 100 for the catch-light case in the tests below.
  EXPECT_EQ(70, out.m_Setting.nConfidenceLevel);
}

TEST(RedEyeDetection, EyeMapFarAboveTheHistogramStaysInItsTopBin) {
  // V within 0.003 of zero: U / V puts the eye map in the tens of thousands;
  // it admits no candidate and the plain detector answers.
  CRedEyeDetect detect;
  Picture pic(40, 40, 65475, 65520, 17);
  LogCapture log;
  CRedEyeRecoverySetting out;
  ASSERT_EQ(S_OK, detect.RedEyeDetection(pic.buffer, Rect(5, 7, 20, 16), out, 0));
  EXPECT_TRUE(log.Contains("m_fnRedEyeDetectHyBrid Fail"));
  EXPECT_EQ(50, out.m_Setting.nConfidenceLevel);
}

TEST(RedEyeDetection, CatchLightLeadsToThePupil) {
  CRedEyeDetect detect;
  Picture pic = RedEye(true);
  CRedEyeRecoverySetting out;
  // Set beforehand to show that a successful detection, which fills in the other fields checked
  // here, leaves this one alone.
  out.m_Setting.dAveLumi = 3.5;
  ASSERT_EQ(S_OK, detect.RedEyeDetection(pic.buffer, Rect(10, 10, 40, 40), out, 0));
  EXPECT_EQ(100, out.m_Setting.nConfidenceLevel);
  EXPECT_EQ(30, out.m_Setting.nCx);
  EXPECT_EQ(30, out.m_Setting.nCy);
  EXPECT_EQ(8, out.m_Setting.nSemiMajor);
  EXPECT_EQ(8, out.m_Setting.nSemiMinor);
  EXPECT_EQ(24, out.m_Setting.nOuterSemiMinor);
  EXPECT_EQ(25, out.m_Setting.nDarkenLevel);  // 16-bit brightness is far above 100
  EXPECT_EQ(3.5, out.m_Setting.dAveLumi);
}

TEST(RedEyeDetection, FlagOneRunsOnlyThePlainDetector) {
  CRedEyeDetect detect;
  Picture pic = RedEye(true);
  LogCapture log;
  CRedEyeRecoverySetting out;
  // The picture and rectangle are those of the catch-light test, where flag 0 gives confidence
  // 100. Only the flag differs, so the 50 below comes from skipping the other detectors and not
  // from their failing.
  ASSERT_EQ(S_OK, detect.RedEyeDetection(pic.buffer, Rect(10, 10, 40, 40), out, 1));
  EXPECT_EQ(50, out.m_Setting.nConfidenceLevel);
  EXPECT_NEAR(30, out.m_Setting.nCx, 1);
  EXPECT_NEAR(30, out.m_Setting.nCy, 1);
  // The plain detector describes a circle, so both inner axes are equal.
  EXPECT_EQ(out.m_Setting.nSemiMajor, out.m_Setting.nSemiMinor);
  EXPECT_EQ(3 * out.m_Setting.nSemiMajor, out.m_Setting.nOuterSemiMajor);
  EXPECT_FALSE(log.Contains("m_fnRedEyeDetectPax Start"));
  EXPECT_FALSE(log.Contains("m_fnRedEyeDetectHyBrid Start"));
}

TEST(RedEyeDetection, PlainDetectorOnATinyRectangleKeepsRadiusOne) {
  CRedEyeDetect detect;
  Picture pic(20, 20, 100, 100, 100);
  CRedEyeRecoverySetting out;
  ASSERT_EQ(S_OK, detect.RedEyeDetection(pic.buffer, Rect(4, 4, 5, 5), out, 1));
  EXPECT_EQ(1, out.m_Setting.nSemiMajor);
  // Integer halves: 4 + 5 / 2 = 6.
  EXPECT_EQ(6, out.m_Setting.nCx);
}

TEST(RedEyeLabelling, EightNeighboursSinglePixelsAndFlatComponents) {
  // '#' set; the V joins two labels late in the scan.
  const char* rows[] = {
      "#...#..#",
      ".#.#....",
      "..#.....",
      "........",
      "###...#.",
      ".......#",
  };
  const int w = 8, h = 6;
  std::vector<BYTE> plane(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) plane[x + y * w] = rows[y][x] == '#';
  // Filled with a value that is no expected label, so that the zero checked at index 7 must have
  // been written by the call.
  std::vector<int> labels(w * h, -5);
  BoundingBoxList boxes;
  ASSERT_EQ(S_OK, CRedEyeDetect::m_fnExtractConnectedComponent(plane.data(), 0, w, h, labels.data(), boxes));
  // The plane holds four components: the V, the diagonal pair, the lone pixel and the flat row.
  // Only the first two give a box.
  ASSERT_EQ(2u, boxes.size());
  EXPECT_EQ(0, boxes[0].left);
  EXPECT_EQ(0, boxes[0].top);
  // Right and bottom are inclusive: the V spans columns 0 to 4 and rows 0 to 2.
  EXPECT_EQ(4, boxes[0].right);
  EXPECT_EQ(2, boxes[0].bottom);
  // This counts the set pixels, not the area of the box, which would be 15.
  EXPECT_EQ(5, boxes[0].nPixelCount);
  EXPECT_EQ(labels[0], labels[4]);  // both arms carry one label
  // The corner-touching pair.
  EXPECT_EQ(6, boxes[1].left);
  EXPECT_EQ(2, boxes[1].nPixelCount);
  // The lone pixel is cleared; the flat row stays set but gives no box.
  EXPECT_EQ(0, plane[7]);
  // Clearing covers the label as well as the plane, so later steps see no trace of the pixel in
  // either.
  EXPECT_EQ(0, labels[7]);
  EXPECT_EQ(1, plane[0 + 4 * w]);
}

TEST(RedEyeDetection, DarkenLevelFollowsThePupilBrightness) {
  struct Case {
    PIXEL grey;
    int level;
  };
  // The expected levels follow 125 minus the brightness, held to 25..75: 80 gives 45, while 20
  // would give 105 and ends at 75, and 200 would give -75 and ends at 25.
  for (const Case& c : {Case{80, 45}, Case{50, 75}, Case{100, 25}, Case{20, 75}, Case{200, 25}}) {
    CRedEyeDetect detect;
    Picture pic(10, 10, c.grey, c.grey, c.grey);
    tagRedEyeRecoverySetting r;
    // The pupil lies wholly inside a picture of one grey, so its mean brightness is that grey
    // whichever of its pixels are sampled.
    r.nCx = r.nCy = 5;
    r.nSemiMajor = r.nSemiMinor = 3;
    CRedEyeRecoverySetting out(r);
    ASSERT_EQ(S_OK, detect.m_fnAdjustDarkenLevel(pic.buffer, Rect(0, 0, 10, 10), out));
    EXPECT_EQ(c.level, out.m_Setting.nDarkenLevel) << c.grey;
  }
}

TEST(RedEyeDetection, BoundaryKeepsBoxesInTheInscribedEllipse) {
  // With the rectangle's corner as origin, the ellipse has its centre at (10, 10) and radii of
  // about 10. The first box stays some 12.7 away from that centre, the second surrounds it.
  BoundingBoxList boxes(2);
  boxes[0].left = boxes[0].top = 0;  // a corner of the rectangle
  boxes[0].right = boxes[0].bottom = 1;
  boxes[1].left = boxes[1].top = 9;
  boxes[1].right = boxes[1].bottom = 11;
  ASSERT_EQ(S_OK, CRedEyeDetect::m_fnCheckBoundary(Rect(3, 3, 20, 20), boxes));
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(9, boxes[0].left);
  // When no box survives the call reports failure, not success with an empty list.
  BoundingBoxList corner(1);
  EXPECT_EQ(E_FAIL, CRedEyeDetect::m_fnCheckBoundary(Rect(3, 3, 20, 20), corner));
}

// The last two cases bracket the grey limit. As shares of their sum of 300, (104, 99, 97) has red
// 0.347 and green 0.330, about 0.014 from the grey point at 1/3 each; (110, 95, 95) has 0.367 and
// 0.317, about 0.037 away.
TEST(RedEyeDetection, SkinTestKeepsTheSkinBandOnly) {
  struct Case {
    double R, G, B;
    bool skin;
  } cases[] = {
      {200, 140, 110, true},   // inside the band
      {150, 150, 150, false},  // grey: red not above green
      {40, 20, 10, false},     // too dark
      {250, 10, 10, false},    // saturated red: green share below the band
      {104, 99, 97, false},    // inside the band but next to grey
      {110, 95, 95, true},     // just outside the grey circle
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.skin, CRedEyeDetect::m_fnSkinPixel(c.R, c.G, c.B)) << c.R << "," << c.G << "," << c.B;
}

}  // namespace

