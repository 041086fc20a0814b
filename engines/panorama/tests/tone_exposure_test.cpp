// The HDR exposure adjuster: range, curve modes (the line mode's own gain),
// the curves carried from the retouch core, and the presets.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "panorama/hdr/effect/ExposureAdjuster.h"

namespace {

using panorama::CExposureAdjuster;

// Takes a copy, so a table saved before a later call can be compared with the one after it. The
// parameter is the global base class, which lets adjusters of both namespaces pass through.
std::vector<int> Table(const ::CBasicAdjuster& a) { return std::vector<int>(a.GetTable(), a.GetTable() + 65536); }

std::vector<int> Identity() {
  std::vector<int> v(65536);
  for (int i = 0; i < 65536; ++i) v[i] = i;
  return v;
}

TEST(PanoramaToneExposure, RangeAndModes) {
  CExposureAdjuster adjuster;
  ASSERT_EQ(adjuster.GetCurveStrategyMode(), CARDINAL_STRATEGY);
  ASSERT_EQ(adjuster.SetExposure(1.0), S_OK);
  const std::vector<int> brightened = Table(adjuster);
  EXPECT_GT(brightened[20000], 20000);
  // Just past each end of the range, and NaN, for which both e < -4 and e > 4 are false: a test
  // written that way round would let it in. Each refusal must leave the last good table.
  for (double e : {4.5, -4.01, std::nan("")}) {
    EXPECT_EQ(adjuster.SetExposure(e), E_INVALIDARG) << e;
    EXPECT_EQ(Table(adjuster), brightened);
  }
  // The lower end itself is accepted.
  EXPECT_EQ(adjuster.SetExposure(-4.0), S_OK);
  EXPECT_EQ(adjuster.SetExposure(0.0), S_OK);
  EXPECT_EQ(Table(adjuster), Identity()) << "cardinal through (0, 0) and (n, n)";

  // Line mode: exposure 1 is the point (32768, 65535), twice each level.
  ASSERT_EQ(adjuster.SetCurveStrategy(LINE_STRATEGY), S_OK);
  // The slope is 65535 / 32768, a hair under 2, so level 1 rounds to 2; from 32768 upward the
  // curve stays at 65535.
  ASSERT_EQ(adjuster.SetExposure(1.0), S_OK);
  const std::vector<int> line = Table(adjuster);
  EXPECT_EQ(line[1], 2);
  EXPECT_EQ(line[32768], 65535);
  EXPECT_EQ(line[40000], 65535);
  // The accepted range depends on the mode: the cardinal curve above took -4, while the line
  // refuses -1 and keeps its table.
  EXPECT_EQ(adjuster.SetExposure(-1.0), E_INVALIDARG) << "a point beyond the boundary";
  EXPECT_EQ(Table(adjuster), line);

  // Choosing this mode succeeds; the refusal comes when a curve is asked for.
  ASSERT_EQ(adjuster.SetCurveStrategy(CUBICSPLINE_STRATEGY), S_OK);
  EXPECT_EQ(adjuster.SetExposure(1.0), E_NOTIMPL);
  EXPECT_EQ(adjuster.SetLocalExposure(6.0), E_NOTIMPL);
}

TEST(PanoramaToneExposure, CarriedCurvesAreTheRetouchCoresAtTheSameMode) {
  // Bezier at 0 stops passes the single point (0, 0).
  CExposureAdjuster bezier;
  ASSERT_EQ(bezier.SetCurveStrategy(BEZIER_STRATEGY), S_OK);
  ASSERT_EQ(bezier.SetExposure(0.0), S_OK);
  // The reference is built from the control point directly, without the exposure step, so equal
  // tables show which point the adjuster passes on.
  panorama::CBasicAdjuster reference(BEZIER_STRATEGY, RGB_STRATEGY);
  const int zero[] = {0};
  ASSERT_EQ(reference.SetPivotPoint(zero, zero, 1), S_OK);
  EXPECT_EQ(Table(bezier), Table(reference));

  // Fresh objects for each value, so no curve carries over from 2.5 to -1.5.
  for (double e : {2.5, -1.5}) {
    CExposureAdjuster ours;
    ::CExposureAdjuster theirs;
    ASSERT_EQ(ours.SetCurveStrategy(C1SPLINE_STRATEGY), S_OK);
    ASSERT_EQ(theirs.SetCurveStrategy(C1SPLINE_STRATEGY), S_OK);
    ASSERT_EQ(ours.SetExposure(e), S_OK);
    ASSERT_EQ(theirs.SetExposure(e), S_OK);
    EXPECT_EQ(Table(ours), Table(theirs)) << e;
    // The local values are 7.5 and -4.5, outside the -4 to 4 that SetExposure keeps to, and both
    // are accepted.
    ASSERT_EQ(ours.SetLocalExposure(3 * e), S_OK);
    ASSERT_EQ(theirs.SetLocalExposure(3 * e), S_OK);
    EXPECT_EQ(Table(ours), Table(theirs)) << "local " << 3 * e;
  }
}

TEST(PanoramaToneExposure, PresetsStoreAndRestoreTables) {
  CExposureAdjuster adjuster;
  // Before anything is stored a preset holds the identity, so restoring it early would be harmless
  // to the picture.
  EXPECT_EQ(std::vector<int>(adjuster.Preset(0), adjuster.Preset(0) + 65536), Identity());
  ASSERT_EQ(adjuster.SetExposure(0.32), S_OK);
  const std::vector<int> bright = Table(adjuster);
  ASSERT_EQ(adjuster.CopyMappingTable(0), S_OK);
  // The live table must change between the two stores; otherwise the restore below could not be
  // told from doing nothing.
  ASSERT_EQ(adjuster.SetExposure(-0.8), S_OK);
  const std::vector<int> dark = Table(adjuster);
  ASSERT_EQ(adjuster.CopyMappingTable(1), S_OK);

  // Preset 2 is no preset: nothing copied either way.
  ASSERT_EQ(adjuster.CopyMappingTable(2), S_OK);
  // An unknown preset number still returns S_OK, so the result code does not tell a caller that
  // nothing was restored.
  ASSERT_EQ(adjuster.InitMappingStrategyPreset(2), S_OK);
  EXPECT_EQ(Table(adjuster), dark);

  // Preset 0 replaces the live table while preset 1 keeps the dark curve, which shows that the two
  // are stored apart.
  ASSERT_EQ(adjuster.InitMappingStrategyPreset(0), S_OK);
  EXPECT_EQ(Table(adjuster), bright);
  EXPECT_EQ(std::vector<int>(adjuster.Preset(1), adjuster.Preset(1) + 65536), dark);
  // The restored table is the one the strategy maps with.
  const PIXEL in[4] = {1000, 20000, 50000, 9};
  PIXEL out[4] = {};
  ASSERT_EQ(adjuster.MappingStrategy()->DoMapping(in, out), S_OK);
  // Three channels go through the table; the fourth sample is left out of the check.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(out[c], bright[in[c]]);
}

}  // namespace
