// Red-eye recovery: the setting's copies and record, and the three methods
// on small 16-bit pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "LogCapture.h"
#include "RedEyePicture.h"
#include "retouch/effect/face/RedEyeRecover.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

using Picture = RedEyePicture;

// Builds a circular pupil: one radius serves both inner axes and another both outer ones. Nothing
// is checked here, so tests can also pass impossible combinations, such as an inner radius above
// the outer.
CRedEyeRecoverySetting Pupil(int cx, int cy, int inner, int outer, int level, float angle = 0.0f) {
  tagRedEyeRecoverySetting t;
  t.nCx = cx;
  t.nCy = cy;
  t.nSemiMajor = t.nSemiMinor = inner;
  t.nOuterSemiMajor = t.nOuterSemiMinor = outer;
  t.nDarkenLevel = level;
  t.fAngle = angle;
  return CRedEyeRecoverySetting(t);
}

TEST(RedEyeRecoverySetting, CopiesCompareAndWriteTheRecord) {
  CRedEyeRecoverySetting s = Pupil(5, 6, 2, 4, 70, 12.5f);
  s.m_Setting.dAveLumi = 0.25;
  s.m_Setting.nConfidenceLevel = 80;
  EXPECT_EQ(FUNCTION_SET_REDEYERECOVERY, s.eFunctionID);
  EXPECT_EQ(54, s.nSettingID);
  EXPECT_EQ(SETTING_CLASS_SIMPLE, s.eSettingClass);

  std::unique_ptr<CBaseTaskInfo> copy(s.DeepCopy());
  ASSERT_NE(nullptr, copy);
  EXPECT_TRUE(s.IsEqual(copy.get()));
  CRedEyeRecoverySetting other(&s);
  other.m_Setting.nDarkenLevel = 71;
  EXPECT_FALSE(s.IsEqual(&other));
  other = s;
  // A NaN is unequal to itself, so comparing the angle by value makes even the same object differ
  // from itself. The test pins this down: code that relies on IsEqual sees such a setting as
  // changed.
  other.m_Setting.fAngle = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(other.IsEqual(&other));
  EXPECT_FALSE(s.IsEqual(nullptr));

  tagTaskInfo record;
  EXPECT_EQ(S_OK, s.GetTrTaskInfo(record));
  EXPECT_EQ(34, record.functionId);
  EXPECT_EQ(70, record.tagRedEyeRecoverySetting.nDarkenLevel);
  EXPECT_EQ(0.25, record.tagRedEyeRecoverySetting.dAveLumi);
  EXPECT_EQ(80, record.tagRedEyeRecoverySetting.nConfidenceLevel);

  s.nSettingID = 1;
  // DeepCopy depends on the setting's ID: with 54 replaced by 1 it gives null, so callers have to
  // check the result.
  EXPECT_EQ(nullptr, s.DeepCopy());
  LogCapture log;
  // The cast selects the constructor that takes a pointer. Null is logged, yet the object still
  // comes out with its usual ID.
  CRedEyeRecoverySetting fromNull(static_cast<const CRedEyeRecoverySetting*>(nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnVoid_] pRedEyeRecoverySetting is nullptr!"));
  EXPECT_EQ(54, fromNull.nSettingID);
}

TEST(RedEyeRecoverGray, CentreBecomesAQuarterOfTheRedSuppressedLuminance) {
  struct Case {
    int level;
    float angle;
    PIXEL expected;
  };
  // Level 100: R' = 20000, N = 1063.2; level 0: R' = 80000, N = 4252.8.
  for (const Case& c : {Case{100, 0.0f, 1063}, Case{0, 0.0f, 4253}, Case{100, 360.0f, 1063},
                        Case{100, -720.0f, 1063}, Case{100, std::numeric_limits<float>::infinity(), 1063}}) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " angle " << c.angle);
    // The destination starts with other colours than the source and an alpha of 5, so values that
    // were really written can be told from leftovers.
    Picture src(21, 21, 0, 0, 60000), dst(21, 21, 1, 1, 1, 5);
    CRedEyeRecover effect;
    // Each case needs a fresh setting, because the call writes the enlarged axes back into it; a
    // shared one would enter the second case with 3 instead of 2.
    CRedEyeRecoverySetting s = Pupil(10, 10, 2, 8, c.level, c.angle);
    ASSERT_EQ(S_OK, effect.RedEyeRecovery(src.buffer, dst.buffer, s));
    // Level 0 also shows that R' is not cut to 16 bits before weighting: 0.2126 * 80000 / 4 gives
    // 4253, while 65535 in its place would give about 3484. The centre is at distance 0 for any
    // angle, and an infinite one, whose sine and cosine are NaN, must not disturb that.
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(c.expected, dst.At(10, 10)[ch]);
    EXPECT_EQ(3, s.m_Setting.nSemiMajor);  // enlarged in the caller's setting
  }
}

TEST(RedEyeRecoverGray, RingKeepsMostOfItselfAndOutsideAndAlphaStayUnchanged) {
  Picture src(21, 21, 1000, 2000, 60000), dst(21, 21, 0, 0, 0, 5);
  CRedEyeRecover effect;
  CRedEyeRecoverySetting s = Pupil(10, 10, 2, 8, 100);
  ASSERT_EQ(S_OK, effect.RedEyeRecovery(src.buffer, dst.buffer, s));
  // (16, 10): inner distance 36 / 9 > 1 with the enlarged axes, outer 36 / 64.
  const double rp = (60000 - 2000) / 3.0 + 2000;
  // R' is 58000 / 3 + 2000 = 21333, which makes n about 1509.7.
  const double n = 0.25 * (0.21263900587151027 * rp + 0.715168678767756 * 2000 + 0.07219231536073371 * 1000);
  // In the ring 95 percent of the pixel is kept and 5 percent of n is mixed in: 57000 + 75.5 + 0.5
  // truncates to 57075 for red, and green goes from 2000 to 1975.
  EXPECT_EQ(static_cast<PIXEL>(std::trunc(60000 * 0.95 + n * 0.05 + 0.5)), dst.At(16, 10)[2]);
  EXPECT_EQ(static_cast<PIXEL>(std::trunc(2000 * 0.95 + n * 0.05 + 0.5)), dst.At(16, 10)[1]);
  // Outside the outer ellipse: a plain copy.
  EXPECT_EQ(60000, dst.At(19, 10)[2]);
  // Each offset of 6 alone would be inside, but together they give (36 + 36) / 64 > 1.
  EXPECT_EQ(60000, dst.At(16, 16)[2]);
  // The destination keeps its own alpha; the source's is not copied.
  for (size_t i = 3; i < dst.samples.size(); i += 4) ASSERT_EQ(5, dst.samples[i]);
}

TEST(RedEyeRecoverGray, InvalidParametersLeaveAnUnchangedCopy) {
  struct Case {
    int inner, outer, level;
  };
  // In turn: inner radius above the outer, a negative radius, and a level just above 100 and just
  // below 0.
  for (const Case& c : {Case{4, 3, 50}, Case{-1, 3, 50}, Case{2, 4, 101}, Case{2, 4, -1}}) {
    Picture src(9, 9, 10, 20, 30000), dst(9, 9, 0, 0, 0, 5);
    CRedEyeRecover effect;
    CRedEyeRecoverySetting s = Pupil(4, 4, c.inner, c.outer, c.level);
    // The colours are copied before the parameters are judged, so the destination holds a usable
    // picture even though the call fails. Moving the check ahead of the copy would break the loop
    // below.
    EXPECT_EQ(E_INVALIDARG, effect.RedEyeRecovery(src.buffer, dst.buffer, s));
    for (size_t i = 0; i < dst.samples.size(); ++i)
      ASSERT_EQ(i % 4 == 3 ? 5 : src.samples[i], dst.samples[i]);
  }
}

TEST(RedEyeRecover, RefusesMissingSmallOrNonFourSampleBuffers) {
  CRedEyeRecover effect;
  CRedEyeRecoverySetting s = Pupil(2, 2, 1, 2, 50);
  Picture src(5, 5, 0, 0, 60000), small(4, 5, 0, 0, 0, 5);
  EXPECT_EQ(E_INVALIDARG, effect.RedEyeRecovery(src.buffer, small.buffer, s));
  // Unlike bad parameters, a destination of the wrong size is refused before the copy: the
  // source's red of 60000 must not show up here.
  for (size_t i = 0; i < small.samples.size(); ++i) ASSERT_EQ(i % 4 == 3 ? 5 : 0, small.samples[i]);
  Picture plane(5, 5, 0, 0, 0);
  plane.buffer.nChannelNumber = 1;
  EXPECT_EQ(E_INVALIDARG, effect.RedEyeRecovery(src.buffer, plane.buffer, s));

  LogCapture log;
  tagPixelBuffer none;
  EXPECT_EQ(E_POINTER, effect.RedEyeRecovery(none, src.buffer, s));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pixelBufferSrc.pBuffer is nullptr!"));
  EXPECT_EQ(E_POINTER, effect.RedEyeRecoveryInfo(src.buffer, none, s));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pixelBufferDst.pBuffer is nullptr!"));

  // The setter accepts a value that is no known method; the error appears only when the recovery
  // runs.
  EXPECT_EQ(S_OK, effect.SetRecoveryMethod(static_cast<eRecoveryMethod>(3)));
  EXPECT_EQ(E_FAIL, effect.RedEyeRecovery(src.buffer, src.buffer, s));
  EXPECT_TRUE(log.Contains("CRedEyeRecover : RedeyeRecovery incorrect recovery mode \n"));
}

TEST(RedEyeRecover, InnerRadiusOnlyForThePerceptualMethod) {
  CRedEyeRecover effect;
  CRedEyeRecoverySetting s = Pupil(2, 2, 3, 5, 50);
  // The axes are made unequal, 3 and 4, so the 4 expected below cannot be the major axis.
  s.m_Setting.nSemiMinor = 4;
  EXPECT_EQ(0, effect.GetInnerRadiusSize(s));
  effect.SetRecoveryMethod(RECOVERY_METHOD_DARKEN);
  EXPECT_EQ(0, effect.GetInnerRadiusSize(s));
  effect.SetRecoveryMethod(RECOVERY_METHOD_PERCEPTUAL);
  EXPECT_EQ(4, effect.GetInnerRadiusSize(s));
}

TEST(RedEyeRecoverPerceptual, MeanLuminanceAndDarkPupilWithoutIt) {
  CRedEyeRecover effect;
  effect.SetRecoveryMethod(RECOVERY_METHOD_PERCEPTUAL);
  Picture pic(21, 21, 10000, 10000, 40000);
  CRedEyeRecoverySetting s = Pupil(10, 10, 2, 8, 50);
  ASSERT_EQ(S_OK, effect.RedEyeRecoveryInfo(pic.buffer, pic.buffer, s));
  // On a uniform picture the mean is the luminance of any one pixel: 11960 + 5870 + 1140 = 18970.
  EXPECT_NEAR(0.299 * 40000 + 0.587 * 10000 + 0.114 * 10000, s.m_Setting.dAveLumi, 1e-6);

  // Discards the mean just measured, to reach the case where the pupil is darkened without one.
  // The expected values below start from the original 40000, so the measuring call must also have
  // left the pixels alone.
  s.m_Setting.dAveLumi = 0;
  ASSERT_EQ(S_OK, effect.RedEyeRecovery(pic.buffer, pic.buffer, s));
  // Centre: w = 0.9 (d = 0), Y = 0 and chroma at a tenth.
  const double h = 65535 * 0.5;
  // Here u is -508 and v is 1499.7. Red becomes 1.4075 * 1499.7, rounded to 2111, while blue would
  // be negative and is clamped to 0.
  const double u = (-0.169 * 40000 - 0.332 * 10000 + 0.5 * 10000) * 0.1, v = (0.5 * 40000 - 0.419 * 10000 - 0.0813 * 10000) * 0.1;
  EXPECT_EQ(static_cast<PIXEL>(std::trunc(std::clamp(1.4075 * v, 0.0, 2 * h) + 0.5)), pic.At(10, 10)[2]);
  EXPECT_EQ(static_cast<PIXEL>(std::trunc(std::clamp(1.779 * u, 0.0, 2 * h) + 0.5)), pic.At(10, 10)[0]);
  // Highlights and pixels beyond the outer ellipse are left alone.
  EXPECT_EQ(40000, pic.At(10, 19)[2]);
  Picture white(9, 9, 60000, 60000, 60000);
  CRedEyeRecoverySetting w = Pupil(4, 4, 2, 3, 50);
  ASSERT_EQ(S_OK, effect.RedEyeRecovery(white.buffer, white.buffer, w));
  // Only the colour round trip touches it (a pupil pixel would go black).
  EXPECT_NEAR(60000, white.At(4, 4)[2], 100);
}

TEST(RedEyeRecoverDarken, LowersOnlyTheReddestPixelsToTheThreshold) {
  CRedEyeRecover effect;
  effect.SetRecoveryMethod(RECOVERY_METHOD_DARKEN);
  Picture pic(11, 11, 20000, 20000, 20000);
  for (int x = 3; x <= 7; ++x) pic.samples[(5 * 11 + x) * 4 + 2] = 60000;  // a red bar through the centre
  // The recovery runs in place, so the original samples have to be saved first.
  const std::vector<PIXEL> before = pic.samples;
  CRedEyeRecoverySetting s = Pupil(5, 5, 3, 3, 0);
  ASSERT_EQ(S_OK, effect.RedEyeRecovery(pic.buffer, pic.buffer, s));
  const double t = s.m_Setting.dThreshold;
  EXPECT_GT(s.m_Setting.dStepunit, 0.0);
  // The five bar pixels are a small part of the disc, so the threshold settles on the redness of
  // the grey.
  EXPECT_NEAR(RedEyeRedness(20000, 20000, 20000), t, 1e-9);  // most of the disc is grey
  for (int x = 3; x <= 7; ++x) {
    const PIXEL* p = pic.At(x, 5);
    // This is 25 R / (0.25 R + 0.65 G + 0.1 B + 1) = t solved for R with G and B at 20000: red
    // drops to the value whose redness is the threshold, and green and blue enter unchanged.
    EXPECT_EQ(static_cast<PIXEL>(std::trunc((0.65 * 20000 + 0.1 * 20000 + 1) * t / (25 - 0.25 * t))), p[2]);
  }
  EXPECT_EQ(before[(2 * 11 + 5) * 4 + 2], pic.At(5, 2)[2]);
  // Beyond the disc the bar is not part of the pupil.
  Picture far(11, 11, 20000, 20000, 20000);
  // Column 10 is 5 away from the centre, past the radius of 3.
  far.samples[(5 * 11 + 10) * 4 + 2] = 60000;
  CRedEyeRecoverySetting f = Pupil(5, 5, 3, 3, 0);
  ASSERT_EQ(S_OK, effect.RedEyeRecovery(far.buffer, far.buffer, f));
  EXPECT_EQ(60000, far.At(10, 5)[2]);
}

TEST(RedEyeRecover, OverlapNeedsAnOuterPixelInsideThePicture) {
  CRedEyeRecover effect;
  Picture pic(10, 10, 0, 0, 0);
  EXPECT_TRUE(effect.Overlap(pic.buffer, Pupil(5, 5, 1, 2, 0)));
  // Only the outer radius counts. Around column -2 the inner circle ends at -1, outside the
  // picture, but the outer one reaches column 1. In the next two lines it ends at -1 and starts at
  // 11, so both miss columns 0 to 9.
  EXPECT_TRUE(effect.Overlap(pic.buffer, Pupil(-2, 5, 1, 3, 0)));
  EXPECT_FALSE(effect.Overlap(pic.buffer, Pupil(-4, 5, 1, 3, 0)));
  EXPECT_FALSE(effect.Overlap(pic.buffer, Pupil(14, 5, 1, 3, 0)));
  // Column 0 does not count.
  EXPECT_FALSE(effect.Overlap(pic.buffer, Pupil(-3, 5, 1, 3, 0)));
}

}  // namespace
