// Lens correction: the setting's identity and no-effect rules, the manual
// radial and perspective model in both directions, and the two-pixel
// single-precision form against the double one.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "LogCapture.h"
#include "retouch/effect/geometry/LensCorrect.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "platform/HostInfo.h"

namespace {

// NaN compares unequal to everything, itself included, so one NaN field shows whether a check
// compares plainly with != and ==.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The argument order is distortion, vertical, horizontal, red, blue, so Manual(5, 0, 0, 5) sets
// distortion and red. The profile parts keep whatever the record's own defaults are.
CLensCorrectSetting Manual(int distortion, int vertical = 0, int horizontal = 0, int red = 0, int blue = 0) {
  tagLensCorrectSetting record;
  record.nDistortion = distortion;
  record.nVertical = vertical;
  record.nHorizontal = horizontal;
  record.nCARed = red;
  record.nCABlue = blue;
  return CLensCorrectSetting(record);
}

// Coordinates are pixel indices, so the centre is (w - 1) / 2: a width of 640 gives 319.5, equally
// far from column 0 and column 639. The radius tests rely on all four corners having the same
// distance from it.
struct Image {
  int w, h;
  double cx() const { return (w + 1) * 0.5 - 1; }
  double cy() const { return (h + 1) * 0.5 - 1; }
};

// ---------------------------------------------------------------------------
// The setting

TEST(LensCorrectSetting, ConstructorsSetTheBaseValues) {
  const CLensCorrectSetting plain;
  EXPECT_EQ(plain.eFunctionID, FUNCTION_INTERNAL_LENSCORRECT);
  EXPECT_EQ(plain.eSettingClass, SETTING_CLASS_SIMPLE);
  EXPECT_EQ(plain.nSettingID, 57);
  EXPECT_EQ(plain.eEffectVersion, EFFECT_VERSION_3);
  EXPECT_FALSE(plain.bInfoTask);
  EXPECT_EQ(plain.eContentType, CONTENT_TYPE_PICTURE);

  tagLensCorrectSetting record;
  record.nCABlue = -4;
  record.autoSetting2.CARedParams.dParam3 = 0.25;
  // These values differ from the defaults above, which shows what the constructor takes over:
  // function id and version come from info, while the content type stays PICTURE although VIDEO is
  // passed.
  CSettingInfo info;
  info.eFunctionID = FUNCTION_SET_LENSCORRECT;
  info.eEffectVersion = static_cast<EFFECT_VERSION>(7);
  info.eContentType = CONTENT_TYPE_VIDEO;
  const CLensCorrectSetting render(record, info);
  EXPECT_EQ(render.eFunctionID, FUNCTION_SET_LENSCORRECT);
  EXPECT_EQ(render.eEffectVersion, static_cast<EFFECT_VERSION>(7));
  EXPECT_EQ(render.eContentType, CONTENT_TYPE_PICTURE);
  EXPECT_EQ(render.nSettingID, 57);
  EXPECT_EQ(render.m_LensCorrectSetting.nCABlue, -4);

  // DeepCopy returns a raw pointer through the base type and the caller owns it, hence the
  // unique_ptr. The dynamic_cast then proves that the copy kept its real type.
  std::unique_ptr<CBaseTaskInfo> copy(render.DeepCopy());
  ASSERT_TRUE(copy);
  auto* lens = dynamic_cast<CLensCorrectSetting*>(copy.get());
  ASSERT_TRUE(lens);
  EXPECT_EQ(lens->eFunctionID, FUNCTION_SET_LENSCORRECT);
  EXPECT_EQ(lens->eEffectVersion, static_cast<EFFECT_VERSION>(7));
  EXPECT_TRUE(lens->IsEqual(&render));
  // A coefficient of the second profile is checked by itself, so that the copy is seen to carry
  // the nested record and not just the manual values.
  EXPECT_EQ(lens->m_LensCorrectSetting.autoSetting2.CARedParams.dParam3, 0.25);

  auto task = std::make_unique<tagTaskInfo>();
  EXPECT_EQ(lens->GetTrTaskInfo(*task), S_OK);
  EXPECT_EQ(task->functionId, FUNCTION_SET_LENSCORRECT);
  EXPECT_EQ(task->effectVersion, 7);
  EXPECT_EQ(task->tagLensCorrectSetting.nCABlue, -4);
  EXPECT_EQ(task->tagLensCorrectSetting.autoSetting2.CARedParams.dParam3, 0.25);
}

TEST(LensCorrectSetting, CopiesOnlyItsOwnKindAndLogsANullSource) {
  CLensCorrectSetting foreign = Manual(3);
  // DeepCopy depends on the effect id: with 58 in place of the 57 set by the constructor it
  // returns null, so callers have to check the result.
  foreign.nSettingID = 58;
  EXPECT_EQ(foreign.DeepCopy(), nullptr);

  LogCapture log;
  // The cast selects the constructor that takes a pointer. A null source is logged, and the object
  // ends with ids of 0, not the base values 57 and FUNCTION_INTERNAL_LENSCORRECT, yet it still
  // counts as having no effect.
  const CLensCorrectSetting empty(static_cast<const CLensCorrectSetting*>(nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnVoid_] pLensSetting is nullptr!"));
  EXPECT_EQ(empty.eFunctionID, 0);
  EXPECT_EQ(empty.nSettingID, 0);
  EXPECT_TRUE(empty.IsNoEffect());
}

// Five manual values and the coefficients of autoSetting1 decide the answer. Scales, weights and
// sensor factors only modify a profile, so without coefficients they change nothing, and
// autoSetting2 is not consulted. The comparison with zero has no tolerance: 1e-9 counts as an
// effect, and so does NaN.
TEST(LensCorrectSetting, NoEffectOnlyWithoutManualValuesAndFirstProfileCoefficients) {
  struct Case {
    const char* what;
    std::function<void(tagLensCorrectSetting&)> change;
    bool bNoEffect;
  } cases[] = {
      {"defaults", [](tagLensCorrectSetting&) {}, true},
      {"second profile", [](tagLensCorrectSetting& s) { s.autoSetting2.DistortParams.dParam1 = 0.3; }, true},
      {"second vignette", [](tagLensCorrectSetting& s) { s.autoSetting2.VignetteParams.dParam3 = -1; }, true},
      {"sensor factors",
       [](tagLensCorrectSetting& s) {
         s.autoSetting1.dSrcSensorFactor = 1.5;
         s.autoSetting1.dDstSensorFactor = 2.0;
       },
       true},
      {"scale and weight",
       [](tagLensCorrectSetting& s) {
         s.autoSetting1.CARedParams.dScale = 3;
         s.autoSetting1.CABlueParams.dWeight = 1;
       },
       true},
      {"distortion", [](tagLensCorrectSetting& s) { s.nDistortion = -1; }, false},
      {"vertical", [](tagLensCorrectSetting& s) { s.nVertical = 1; }, false},
      {"horizontal", [](tagLensCorrectSetting& s) { s.nHorizontal = 1; }, false},
      {"red", [](tagLensCorrectSetting& s) { s.nCARed = 1; }, false},
      {"blue", [](tagLensCorrectSetting& s) { s.nCABlue = 1; }, false},
      {"profile distortion", [](tagLensCorrectSetting& s) { s.autoSetting1.DistortParams.dParam1 = 1e-9; }, false},
      {"profile vignette", [](tagLensCorrectSetting& s) { s.autoSetting1.VignetteParams.dParam2 = 1; }, false},
      {"profile red", [](tagLensCorrectSetting& s) { s.autoSetting1.CARedParams.dParam3 = 1; }, false},
      {"profile blue", [](tagLensCorrectSetting& s) { s.autoSetting1.CABlueParams.dParam1 = kNaN; }, false},
  };
  CLensCorrect lens;
  for (const Case& c : cases) {
    tagLensCorrectSetting record;
    c.change(record);
    const CLensCorrectSetting setting(record);
    EXPECT_EQ(setting.IsNoEffect(), c.bNoEffect) << c.what;
    // The effect object must give the same answer as the setting.
    EXPECT_EQ(lens.IsNoEffect(setting), c.bNoEffect) << c.what;
  }
}

TEST(LensCorrectSetting, EqualityIsExactAndIgnoresTheEffectId) {
  struct Case {
    const char* what;
    std::function<void(CLensCorrectSetting&)> change;
    bool bEqual;
  } cases[] = {
      {"same", [](CLensCorrectSetting&) {}, true},
      // The sensor factors scale the profiles: a change of either renders anew.
      {"source sensor", [](CLensCorrectSetting& s) { s.m_LensCorrectSetting.autoSetting1.dSrcSensorFactor = 2; }, false},
      {"destination sensor",
       [](CLensCorrectSetting& s) { s.m_LensCorrectSetting.autoSetting2.dDstSensorFactor = 0.5; }, false},
      {"effect id", [](CLensCorrectSetting& s) { s.nSettingID = 12; }, true},
      {"function id", [](CLensCorrectSetting& s) { s.eFunctionID = FUNCTION_SET_LENSCORRECT; }, false},
      {"manual value", [](CLensCorrectSetting& s) { s.m_LensCorrectSetting.nHorizontal = 2; }, false},
      {"first scale", [](CLensCorrectSetting& s) { s.m_LensCorrectSetting.autoSetting1.CABlueParams.dScale = 2; },
       false},
      {"second weight",
       [](CLensCorrectSetting& s) { s.m_LensCorrectSetting.autoSetting2.VignetteParams.dWeight = 0.25; }, false},
      {"second coefficient",
       [](CLensCorrectSetting& s) { s.m_LensCorrectSetting.autoSetting2.DistortParams.dParam2 = 1e-12; }, false},
  };
  const CLensCorrectSetting base = Manual(10, 0, 0, 3);
  for (const Case& c : cases) {
    // Each case starts from a fresh copy of base and changes one field, so a wrong result points
    // to that field alone.
    CLensCorrectSetting other(&base);
    c.change(other);
    EXPECT_EQ(base.IsEqual(&other), c.bEqual) << c.what;
    // Equality is asked from both sides, because a field compared in one direction only would make
    // the answer depend on the caller.
    EXPECT_EQ(other.IsEqual(&base), c.bEqual) << c.what;
  }
  EXPECT_FALSE(base.IsEqual(nullptr));

  CLensCorrectSetting withNaN = Manual(10, 0, 0, 3);
  withNaN.m_LensCorrectSetting.autoSetting2.CABlueParams.dWeight = kNaN;
  // Comparing an object with itself still goes field by field. A shortcut on equal addresses would
  // return true here and break the rule that a NaN is never equal.
  EXPECT_FALSE(withNaN.IsEqual(&withNaN));
  const CLensCorrectSetting copy(&withNaN);
  EXPECT_FALSE(copy.IsEqual(&withNaN));
}

// ---------------------------------------------------------------------------
// The manual radial model

TEST(LensCorrectModel, RadialCoefficientsFollowTheSliders) {
  const Image img{640, 427};
  // The radius is the half-diagonal from the centre to a corner pixel: for 640 x 427 it is
  // hypot(319.5, 213), about 383.99.
  const double R = std::hypot(img.cx(), img.cy());
  // The ends of int too: a script can send any int, and the sign of the
  // coefficient must not wrap.
  for (int v : {-100, -1, 1, 37, 100, INT_MIN, INT_MAX}) {
    CLensCorrect lens;
    LensCorrectEffects effects;
    // One value drives distortion, red and blue together, so their different factors and signs can
    // be compared. At v = 100 distortion gets k = -0.16 and d = 1.48, red k = 0.002 and d = 0.994,
    // blue k = -0.002 and d = 1.006.
    ASSERT_EQ(lens.m_fnGetMLCInfo(img.w, img.h, img.cx(), img.cy(), Manual(v, 0, 0, v, v), effects), S_OK);
    EXPECT_EQ(effects.bDistortion, 1);
    EXPECT_EQ(effects.bCARed, 1);
    EXPECT_EQ(effects.bCABlue, 1);
    EXPECT_EQ(effects.bPerspective, 0);
    struct Expect {
      const RadialSetting& s;
      double k;  // a = b = c = k, d = 1 - 3k
    } expect[] = {{lens.m_DistortionSetting, -0.0016 * v},
                  {lens.m_CARedSetting, 0.00002 * v},
                  {lens.m_CABlueSetting, -0.00002 * v}};
    for (const Expect& e : expect) {
      EXPECT_DOUBLE_EQ(e.s.dR, R) << v;
      EXPECT_DOUBLE_EQ(e.s.dA, e.k) << v;
      EXPECT_DOUBLE_EQ(e.s.dB, e.k) << v;
      EXPECT_DOUBLE_EQ(e.s.dC, e.k) << v;
      EXPECT_DOUBLE_EQ(e.s.dD, 1 - 3 * e.k) << v;
      // The sum of 1 is what keeps a point at distance dR in place. The tolerance grows with k
      // because the terms cancel: at INT_MAX k is about -3.4 million, and rounding leaves far more
      // than 1e-15.
      EXPECT_NEAR(e.s.dA + e.s.dB + e.s.dC + e.s.dD, 1.0, 1e-15 * (1 + 6 * std::fabs(e.k))) << v;
    }
    EXPECT_DOUBLE_EQ(lens.m_dCenterX, img.cx());
    EXPECT_DOUBLE_EQ(lens.m_dCenterY, img.cy());
  }
}

TEST(LensCorrectModel, SlidersAtZeroLeaveTheirFlagsClear) {
  CLensCorrect lens;
  LensCorrectEffects effects;
  // The flags start at 1 so that the zeros below prove the call clears them, and does not merely
  // leave them alone.
  effects.bDistortion = effects.bPerspective = effects.bCARed = effects.bCABlue = 1;
  ASSERT_EQ(lens.m_fnGetMLCInfo(100, 80, 49.5, 39.5, Manual(0), effects), S_OK);
  EXPECT_EQ(effects.bDistortion, 0);
  EXPECT_EQ(effects.bPerspective, 0);
  EXPECT_EQ(effects.bCARed, 0);
  EXPECT_EQ(effects.bCABlue, 0);
  // With the slider at zero the radial setting isn't filled in, so a new object keeps its radius
  // of 0. Code must look at the flag before it uses the setting.
  EXPECT_EQ(lens.m_DistortionSetting.dR, 0.0);
}

// A setting made for one picture is not reused for another of a different
// size, whatever was asked in between.
TEST(LensCorrectModel, RadialSettingsFollowTheCentreOfEveryCall) {
  CLensCorrect lens;
  LensCorrectEffects effects;
  const Image a{400, 300}, b{1200, 900};
  lens.m_fnGetMLCInfo(a.w, a.h, a.cx(), a.cy(), Manual(5, 0, 0, 5), effects);
  lens.m_fnGetMLCInfo(b.w, b.h, b.cx(), b.cy(), Manual(0), effects);
  // The sliders equal those of the first call, but the radius must go from about 249.3 to about
  // 749.3. Remembering only the slider values, or only the last non-zero ones, would keep the old
  // radius.
  lens.m_fnGetMLCInfo(b.w, b.h, b.cx(), b.cy(), Manual(5, 0, 0, 5), effects);
  EXPECT_DOUBLE_EQ(lens.m_DistortionSetting.dR, std::hypot(b.cx(), b.cy()));
  EXPECT_DOUBLE_EQ(lens.m_CARedSetting.dR, std::hypot(b.cx(), b.cy()));
}

TEST(LensCorrectModel, CornersAndCentreStayInBothDirections) {
  for (const Image img : {Image{640, 427}, Image{37, 23}, Image{1000, 1000}}) {
    for (int v : {-100, -40, 25, 100}) {
      CLensCorrect lens;
      LensCorrectEffects effects;
      lens.m_fnGetMLCInfo(img.w, img.h, img.cx(), img.cy(), Manual(v, 0, 0, v, -v), effects);
      // The corners lie exactly at the radius, where the four coefficients add up to a factor of
      // 1, and the centre has no offset to scale. These five points therefore stay put for any
      // slider value.
      const double points[5][2] = {
          {0, 0}, {img.w - 1.0, 0}, {img.w - 1.0, img.h - 1.0}, {0, img.h - 1.0}, {img.cx(), img.cy()}};
      for (const auto& p : points) {
        for (const RadialSetting* s : {&lens.m_DistortionSetting, &lens.m_CARedSetting, &lens.m_CABlueSetting}) {
          double x = p[0], y = p[1];
          LensRadialWarp_Backward(*s, img.cx(), img.cy(), x, y);
          EXPECT_NEAR(x, p[0], 1e-9);
          EXPECT_NEAR(y, p[1], 1e-9);
        }
        double x, y;
        // The flags 0, 1 mean no perspective, but distortion. Forward has to solve a quartic for
        // the radius, so it gets a wider tolerance than backward, which just evaluates the
        // polynomial.
        lens.m_fnGetReferencePoint(p[0], p[1], 0, 1, img.cx(), img.cy(), x, y, Ref_Forward);
        EXPECT_NEAR(x, p[0], 1e-6) << v << " " << p[0] << "," << p[1];
        EXPECT_NEAR(y, p[1], 1e-6) << v << " " << p[0] << "," << p[1];
        lens.m_fnGetReferencePoint(p[0], p[1], 0, 1, img.cx(), img.cy(), x, y, Ref_Backward);
        EXPECT_NEAR(x, p[0], 1e-9);
        EXPECT_NEAR(y, p[1], 1e-9);
      }
    }
  }
}

TEST(LensCorrectModel, PositionsBeyondTheHalfDiagonalStay) {
  const Image img{300, 200};
  CLensCorrect lens;
  LensCorrectEffects effects;
  lens.m_fnGetMLCInfo(img.w, img.h, img.cx(), img.cy(), Manual(60), effects);
  const double R = lens.m_DistortionSetting.dR;
  // This direction has length 1 (0.36 + 0.64), so R * scale is the true distance from the centre.
  // The smallest scale squares to about 1.0000012, just past the bound.
  const double dir[2] = {0.6, 0.8};
  for (double scale : {1.0000006, 1.01, 3.0}) {  // q = scale^2 >= 1.000001
    const double x0 = img.cx() + dir[0] * R * scale, y0 = img.cy() + dir[1] * R * scale;
    double x = x0, y = y0;
    LensRadialWarp_Backward(lens.m_DistortionSetting, img.cx(), img.cy(), x, y);
    // Exact equality is meant: a position outside the bound must be left alone, not scaled by a
    // factor near 1 and rounded.
    EXPECT_EQ(x, x0);
    EXPECT_EQ(y, y0);
    x = x0, y = y0;
    EXPECT_EQ(lens.m_fnRadialWarp_Forward(x, y, img.cx(), img.cy()), S_OK);
    EXPECT_EQ(x, x0);
    EXPECT_EQ(y, y0);
  }
  // Just inside the bound the backward mapping still applies.
  double x = img.cx() + dir[0] * R * 0.5, y = img.cy() + dir[1] * R * 0.5;
  LensRadialWarp_Backward(lens.m_DistortionSetting, img.cx(), img.cy(), x, y);
  // At half the radius with v = 60, k is -0.096 and d is 1.288, so the factor is 1.288 - 0.096 *
  // (0.5 + 0.25 + 0.125) = 1.204. The point moves out from 0.5 R to about 0.602 R.
  EXPECT_GT(std::hypot(x - img.cx(), y - img.cy()), 0.5 * R + 1);
}

TEST(LensCorrectModel, ForwardUndoesBackwardWhereARootExists) {
  const Image img{800, 533};
  int nSolved = 0, nTried = 0;
  for (int v = -100; v <= 100; ++v) {
    // At zero no distortion coefficients are set up, so there is nothing to invert.
    if (v == 0) continue;
    CLensCorrect lens;
    LensCorrectEffects effects;
    lens.m_fnGetMLCInfo(img.w, img.h, img.cx(), img.cy(), Manual(v), effects);
    for (double fx : {0.05, 0.3, 0.55, 0.8, 0.97})
      for (double fy : {0.1, 0.5, 0.9}) {
        const double x0 = fx * (img.w - 1), y0 = fy * (img.h - 1);
        double x = x0, y = y0;
        lens.m_fnGetReferencePoint(x0, y0, 0, 1, img.cx(), img.cy(), x, y, Ref_Backward);
        const double bx = x, by = y;
        ++nTried;
        // Forward may find no root for some values. That is accepted as long as the position
        // handed in comes back unchanged, since callers go on with it.
        if (lens.m_fnRadialWarp_Forward(x, y, img.cx(), img.cy()) != S_OK) {
          EXPECT_EQ(x, bx);
          EXPECT_EQ(y, by);
          continue;
        }
        // Beyond the half-diagonal the backward mapping did not move it.
        if (std::hypot(bx - img.cx(), by - img.cy()) > lens.m_DistortionSetting.dR) continue;
        ++nSolved;
        EXPECT_NEAR(x, x0, 1e-6) << v << " " << x0 << "," << y0;
        EXPECT_NEAR(y, y0, 1e-6) << v << " " << x0 << "," << y0;
      }
  }
  // This keeps the test from passing when nearly every solve fails: 200 slider values times 15
  // points make 3000 tries, and more than 1500 must be solved and compared.
  EXPECT_GT(nSolved, nTried / 2);
}

// rho^4 = f: the resolvent gives alpha + 2y = 0, where the closed form has
// no square root to take.
TEST(LensCorrectModel, NoRealRootLeavesThePosition) {
  CLensCorrect lens;
  // The fields are radius, a, b, c, d. They are written directly because no slider value gives a =
  // 1 with the rest 0. The point (30, 40) is 50 from the origin, so f = 50 / 100 = 0.5.
  lens.m_DistortionSetting = {100.0, 1.0, 0.0, 0.0, 0.0};
  LogCapture log;
  double x = 30.0, y = 40.0;  // f = 0.5 about the origin
  EXPECT_EQ(lens.m_fnRadialWarp_Forward(x, y, 0.0, 0.0), E_FAIL);
  EXPECT_TRUE(log.Contains("[CLensCorrect] No real roots."));
  EXPECT_EQ(x, 30.0);
  EXPECT_EQ(y, 40.0);
  // The point mapping goes on with the position as it was.
  double sx, sy;
  // Here the failed solve is not passed on: the point mapping still returns S_OK, so its result
  // can't tell a caller that the position was not mapped.
  EXPECT_EQ(lens.m_fnGetReferencePoint(30.0, 40.0, 0, 1, 0.0, 0.0, sx, sy, Ref_Forward), S_OK);
  EXPECT_EQ(sx, 30.0);
  EXPECT_EQ(sy, 40.0);
}

// ---------------------------------------------------------------------------
// Perspective

void MapThrough(const double m[3][3], double x, double y, double& X, double& Y) {
  // The matrix acts on the column (x, y, 1), and dividing by the third row's result makes it a
  // projection. Nothing guards against n = 0, so this is only for matrices from a successful
  // set-up.
  const double n = m[2][0] * x + m[2][1] * y + m[2][2];
  X = (m[0][0] * x + m[0][1] * y + m[0][2]) / n;
  Y = (m[1][0] * x + m[1][1] * y + m[1][2]) / n;
}

TEST(LensCorrectModel, VerticalPerspectiveTiltsByItsShareOf35Degrees) {
  const int w = 1200, h = 800, F = 600;
  const double cx = (w - 1) * 0.5, cy = (h - 1) * 0.5;
  for (int v : {100, -100, 50}) {
    CLensCorrect lens;
    ASSERT_EQ(lens.m_fnGetProjectMatrixIPP(w, h, v, 0), S_OK);
    // The slider is a percentage of 35 degrees, keeping its sign: 50 gives 17.5 degrees.
    const double theta = v / 100.0 * 35 * M_PI / 180;
    // The rectangle's corner pixels land on the turned, projected corners.
    const double xs[2] = {w / 4.0, w / 4.0 + w / 2 - 1}, ys[2] = {h / 4.0, h / 4.0 + h / 2 - 1};
    // The same corners as offsets from the centre, at half the picture's extent: x is -299.75 or
    // 299.75, y is -199.75 or 199.75.
    const double qx[2] = {-cx / 2, ((w - 1) - cx) / 2}, qy[2] = {-cy / 2, ((h - 1) - cy) / 2};
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) {
        // The rectangle turns about the horizontal axis, so y shrinks by the cosine and z grows by
        // the sine. At v = 100 the top edge gets z of about -114.6 and a factor of 600 / 714.6,
        // about 0.84, while the bottom gets about 1.24.
        const double y = qy[j] * std::cos(theta), z = qy[j] * std::sin(theta);
        double X, Y;
        MapThrough(lens.m_dProjMat, xs[i], ys[j], X, Y);
        EXPECT_NEAR(X, qx[i] * F / (F - z) + cx, 1e-3) << v;
        EXPECT_NEAR(Y, y * F / (F - z) + cy, 1e-3) << v;
      }
    // A positive value takes the top edge away: it is shorter than the bottom.
    double tlx, tly, trx, try_, blx, bly, brx, bry;
    MapThrough(lens.m_dProjMat, xs[0], ys[0], tlx, tly);
    MapThrough(lens.m_dProjMat, xs[1], ys[0], trx, try_);
    MapThrough(lens.m_dProjMat, xs[0], ys[1], blx, bly);
    MapThrough(lens.m_dProjMat, xs[1], ys[1], brx, bry);
    EXPECT_EQ(trx - tlx < brx - blx, v > 0) << v;
    // The inverse undoes the projection.
    double bx, by;
    MapThrough(lens.m_dInvProjMat, tlx, tly, bx, by);
    EXPECT_NEAR(bx, xs[0], 1e-9);
    EXPECT_NEAR(by, ys[0], 1e-9);
  }
}

TEST(LensCorrectModel, ZeroPerspectiveLeavesFlagAndMatricesAlone) {
  CLensCorrect lens;
  // The two fill values differ from each other and from 0, so a reset, a fresh matrix or a mix-up
  // of the two would show.
  for (auto& row : lens.m_dInvProjMat)
    for (double& c : row) c = 7;
  for (auto& row : lens.m_dProjMat)
    for (double& c : row) c = 9;
  LensCorrectEffects effects;
  effects.bPerspective = 1;
  ASSERT_EQ(lens.m_fnGetMLCInfo(500, 400, 249.5, 199.5, Manual(20, 0, 0, 4), effects), S_OK);
  EXPECT_EQ(effects.bPerspective, 0);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(lens.m_dInvProjMat[r][c], 7);
      EXPECT_EQ(lens.m_dProjMat[r][c], 9);
    }
  // The width stays 0 although 500 was passed: with both perspective sliders at zero the size
  // isn't recorded either.
  EXPECT_EQ(lens.m_nImageWidth, 0);
}

TEST(LensCorrectModel, ForwardAndBackwardAreInversesWithPerspectiveAndDistortion) {
  const Image img{900, 600};
  CLensCorrect lens;
  LensCorrectEffects effects;
  ASSERT_EQ(lens.m_fnGetMLCInfo(img.w, img.h, img.cx(), img.cy(), Manual(-30, 40, -25), effects), S_OK);
  ASSERT_EQ(effects.bPerspective, 1);
  ASSERT_EQ(effects.bDistortion, 1);
  for (double x0 : {150.0, 420.0, 700.0})
    for (double y0 : {100.0, 300.0, 480.0}) {
      double fx, fy, bx, by;
      lens.m_fnGetReferencePoint(x0, y0, 1, 1, img.cx(), img.cy(), fx, fy, Ref_Forward);
      // The style value 7 has to map like Ref_Backward; the round trip only closes if it does.
      lens.m_fnGetReferencePoint(fx, fy, 1, 1, img.cx(), img.cy(), bx, by, static_cast<WarpStyle>(7));
      // The point must really move by more than a pixel, otherwise two mappings that do nothing
      // would pass the round trip.
      EXPECT_GT(std::hypot(fx - x0, fy - y0), 1.0);
      EXPECT_NEAR(bx, x0, 1e-6);
      EXPECT_NEAR(by, y0, 1e-6);
    }
}

// Perspective needs a projection: until one could be computed the step is
// left out and the set-up says so; a failure after a success keeps the last
// one.
TEST(LensCorrectModel, FailedProjectionIsNeverUsed) {
  CLensCorrect lens;
  LensCorrectEffects effects;
  {
    LogCapture log;
    // A 1 x 1 picture shrinks the target corners to a single point, so no projection exists. The
    // call reports E_FAIL, yet the distortion set-up still counts, as the flags below show.
    EXPECT_EQ(lens.m_fnGetMLCInfo(1, 1, 0, 0, Manual(10, 30), effects), E_FAIL);
    EXPECT_TRUE(log.Contains("[CLensCorrect] GetPerspectiveTransform failed. (error"));
    EXPECT_TRUE(log.Contains("[CLensCorrect] dQuad2D = ("));
    EXPECT_TRUE(log.Contains("[CLensCorrect] FocusDistance = 0, dQuad3D = ("));
  }
  EXPECT_EQ(effects.bPerspective, 0);
  EXPECT_EQ(effects.bDistortion, 1);
  for (auto& row : lens.m_dInvProjMat)
    for (double c : row) EXPECT_EQ(c, 0.0);

  // A caller that maps with the flag anyway gets its position back, never a
  // position that is not a number.
  double x, y;
  // The inverse is all zeros here, so the divisor would be 0 and 0 / 0 a NaN. The mapping must
  // notice this and return its input.
  lens.m_fnGetReferencePoint_Backward(3.5, 2.0, 1, 0, 0, 0, x, y);
  EXPECT_EQ(x, 3.5);
  EXPECT_EQ(y, 2.0);
  lens.m_fnGetReferencePoint(3.5, 2.0, 1, 0, 0, 0, x, y, Ref_Forward);
  EXPECT_EQ(x, 3.5);
  EXPECT_EQ(y, 2.0);

  ASSERT_EQ(lens.m_fnGetMLCInfo(400, 300, 199.5, 149.5, Manual(0, 30), effects), S_OK);
  EXPECT_EQ(effects.bPerspective, 1);
  double kept[3][3];
  std::copy(&lens.m_dInvProjMat[0][0], &lens.m_dInvProjMat[0][0] + 9, &kept[0][0]);
  // With a height of 1 the target corners fall on one line and the projection fails again. This
  // time the object holds a usable matrix, so the call returns S_OK with the flag set, and the
  // matrix must match the kept copy.
  EXPECT_EQ(lens.m_fnGetMLCInfo(3, 1, 1, 0, Manual(0, 30), effects), S_OK);
  EXPECT_EQ(effects.bPerspective, 1);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(lens.m_dInvProjMat[r][c], kept[r][c]);
}

// ---------------------------------------------------------------------------
// The two-pixel single-precision form

bool HasSSE41() { return vxsys::CpuAllows(vxsys::CpuFeature::kSSE41); }

TEST(LensCorrectTwoPixel, MatchesTheDoubleFormOnAGrid) {
  // The two-pixel form runs SSE4.1 instructions, which would fault on a processor without them.
  if (!HasSSE41()) GTEST_SKIP() << "no SSE4.1";
  const Image img{1024, 683};
  for (const CLensCorrectSetting& setting : {Manual(45, 30, -20), Manual(-80, -60, 0), Manual(100, 0, 100)}) {
    CLensCorrect lens;
    LensCorrectEffects effects;
    ASSERT_EQ(lens.m_fnGetMLCInfo(img.w, img.h, img.cx(), img.cy(), setting, effects), S_OK);
    float mat[24];
    ASSERT_EQ(lens.setup_m_dInvProjMat_float(mat), S_OK);
    const RadialSetting& d = lens.m_DistortionSetting;
    // Both pixels share a register as x0, y0, x1, y1, so the centre is given twice, while radius
    // and inverse radius fill all four lanes.
    const float centre[4] = {float(img.cx()), float(img.cy()), float(img.cx()), float(img.cy())};
    const float radius[4] = {float(d.dR), float(d.dR), float(d.dR), float(d.dR)};
    const float inv = float(1.0 / d.dR);
    const float invRadius[4] = {inv, inv, inv, inv};
    const float coef[4] = {float(d.dA), float(d.dB), float(d.dC), float(d.dD)};
    for (signed char bPersp : {0, 1})
      for (signed char bDist : {0, 1})
        for (int y = -40; y < img.h + 40; y += 23)
          for (int x = -40; x < img.w + 40; x += 61) {
            // The second pixel has a different offset in x and in y, so swapped lanes or pixels
            // would show up. The grid runs 40 pixels past the picture and also reaches positions
            // beyond the half-diagonal.
            const float in[4] = {float(x), float(y), float(x) + 0.5f, float(y) + 7.25f};
            float out[4];
            ASSERT_EQ(lens.m_fnGetReferencePoint_Backward_2pix_SSE4(mat, in, bPersp, bDist, centre, out, radius,
                                                                    invRadius, coef),
                      S_OK);
            for (int k = 0; k < 2; ++k) {
              double sx, sy;
              // The double form gets the same float inputs, so the difference measures only the
              // arithmetic, not the rounding of the coordinates.
              lens.m_fnGetReferencePoint_Backward(in[2 * k], in[2 * k + 1], bPersp, bDist, img.cx(), img.cy(), sx,
                                                  sy);
              EXPECT_NEAR(out[2 * k], sx, 1e-3) << x << "," << y << " p" << int(bPersp) << " d" << int(bDist);
              EXPECT_NEAR(out[2 * k + 1], sy, 1e-3) << x << "," << y << " p" << int(bPersp) << " d" << int(bDist);
            }
          }
  }
}

TEST(LensCorrectTwoPixel, MatrixLayoutAndUnusableMatrix) {
  if (!HasSSE41()) GTEST_SKIP() << "no SSE4.1";
  CLensCorrect lens;
  // Each entry encodes its place: row 0 holds 1, 2, 3, row 1 holds 11, 12, 13 and row 2 holds 21,
  // 22, 23.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) lens.m_dInvProjMat[r][c] = 10 * r + c + 1;
  float mat[24];
  ASSERT_EQ(lens.setup_m_dInvProjMat_float(mat), S_OK);
  // The first twelve floats pair rows 0 and 1 column by column, once for each pixel. The last
  // twelve repeat each entry of row 2 over four lanes, since x and y of a pixel share one divisor.
  const float expected[24] = {1, 11, 1, 11, 2, 12, 2, 12, 3, 13, 3, 13, 21, 21, 21, 21, 22, 22, 22, 22, 23, 23, 23, 23};
  for (int i = 0; i < 24; ++i) EXPECT_EQ(mat[i], expected[i]) << i;

  // The all-zero matrix of an object that never had a projection.
  CLensCorrect fresh;
  ASSERT_EQ(fresh.setup_m_dInvProjMat_float(mat), S_OK);
  const float in[4] = {5, 6, 7, 8}, zero[4] = {};
  float out[4];
  // Perspective is on and distortion off, so the zero radius and coefficients play no part. As in
  // the double form, a zero divisor must give the input back.
  ASSERT_EQ(fresh.m_fnGetReferencePoint_Backward_2pix_SSE4(mat, in, 1, 0, zero, out, zero, zero, zero), S_OK);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], in[i]);
}

TEST(LensCorrectTwoPixel, NullPointersAreRefused) {
  CLensCorrect lens;
  float mat[24] = {}, in[4] = {}, out[4] = {};
  const float v[4] = {1, 1, 1, 1};
  LogCapture log;
  EXPECT_EQ(lens.setup_m_dInvProjMat_float(nullptr), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] mat is nullptr!"));
  // The matrix set-up was already checked and needs no SSE4.1, so the test ends here as passed,
  // not skipped.
  if (!HasSSE41()) return;
  struct Case {
    const float* mat;
    const float* in;
    float* out;
    const char* message;
  } cases[] = {{nullptr, in, out, "[Assert][_ChkPtrRtn_] mat is nullptr!"},
               {mat, nullptr, out, "[Assert][_ChkPtrRtn_] dxy is nullptr!"},
               {mat, in, nullptr, "[Assert][_ChkPtrRtn_] dMapXY is nullptr!"}};
  for (const Case& c : cases) {
    // The set-up call above has already logged the message about mat, so without clearing the
    // first case would pass on old text.
    log.Clear();
    EXPECT_EQ(lens.m_fnGetReferencePoint_Backward_2pix_SSE4(c.mat, c.in, 0, 0, v, c.out, v, v, v), E_POINTER);
    EXPECT_TRUE(log.Contains(c.message)) << c.message;
  }
}

}  // namespace
