/*
 * Runs the handler on a small fixture with one or two marks of every kind and compares the result
 * with what the real lens and selection tool give for the same input. The expected values are
 * therefore computed, not written down, and the tests pin which marks are moved, from which source
 * and under which flags, rather than the warp itself. Most of them pass a setting in, call Deform
 * and inspect the stores; several then repeat the setting to see what an unchanged one leaves
 * alone. Guard checks make sure the chosen correction really moves the fixture.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "LogCapture.h"
#include "retouch/effect/lensmarks/CorrectionHandler.h"
#include "retouch/effect/face/RedEyeRecover.h"
#include "imaging/brush/BrushInfoContainer.h"
#include "retouch/effect/masks/GradientAdjustment.h"
#include "retouch/effect/masks/SelectionTool.h"

namespace {

// The centre lies near (100, 60), so marks around (20, 15) are far enough out for a distortion to
// shift them.
constexpr int kW = 200;
constexpr int kH = 120;

// All other fields keep their defaults, so two settings made with the same number have the same
// geometry.
CLensCorrectSetting Distortion(int nDistortion) {
  CLensCorrectSetting s;
  s.m_LensCorrectSetting.nDistortion = nDistortion;
  return s;
}

BrushPointFSetting Stamp(float x, float y, float inner, float outer) {
  BrushPointFSetting p;
  p.fPosX = x;
  p.fPosY = y;
  p.fInnerRadius = inner;
  p.fOuterRadius = outer;
  return p;
}

// Takes whole pixels, so callers must round as the handler does. The default distance and angle of
// -1 match what it passes for brushes and eyes; a gradient passes -1 as the radius instead.
tagWarppedPointSetting Moved(const CLensCorrectSetting& s, int x, int y, int r, float d = -1.0f, float a = -1.0f) {
  CLensCorrect lens;
  tagWarppedPointSetting p;
  p.nX = x;
  p.nY = y;
  p.nRadius = r;
  p.fDistance = d;
  p.fAngle = a;
  lens.GetWarppedPointSetting(kW, kH, s, Ref_Forward, p);
  return p;
}

std::shared_ptr<CRedEyeRecoverySetting> Eye(int cx, int cy, int major, int minor, int outerMajor, int outerMinor) {
  auto eye = std::make_shared<CRedEyeRecoverySetting>();
  eye->m_Setting.nCx = cx;
  eye->m_Setting.nCy = cy;
  eye->m_Setting.nSemiMajor = major;
  eye->m_Setting.nSemiMinor = minor;
  eye->m_Setting.nOuterSemiMajor = outerMajor;
  eye->m_Setting.nOuterSemiMinor = outerMinor;
  return eye;
}

// Everything one image's handler edits: two brushes (one stamp near a
// corner, far from the centre, so the correction moves it), one gradient, a
// selection run in the corner and the block's task list with one eye.
struct Marks {
  CBrushInfoContainer brush;
  CGradientAdjustment gradient;
  SelectionData selection;
  TaskInfoList tasks;

  Marks() {
    for (int id : {1, 2}) {
      BrushInfo& b = brush.m_mapBrushInfo[id];
      // The first stamp has an inner to outer ratio of 0.5 and a fractional position, the second
      // has no radius at all. Drawn points start equal to their sources, so an unmoved stamp is
      // easy to tell.
      b.vecSrcPoint = {Stamp(20.2f, 15.6f, 6.0f, 12.0f), Stamp(180.0f, 100.0f, 0.0f, 0.0f)};
      b.vecPoint = b.vecSrcPoint;
      // Equal to the number of stamps: unless a change resets the index to 0, the loop would map
      // nothing.
      b.nStartIndex = 2;
    }
    tGradientSetting g;
    g.nMaskID = 7;
    g.nCenterX = 30;
    g.nCenterY = 20;
    g.fDistance = 10.0f;
    g.fAngle = 45.0f;
    gradient.AddGradientSetting(g);
    tagSelectionLineSet& set = selection.m_selectionLineSet[3];
    set.nMaskID = 3;
    set.nLength = 1;
    // Must come from new[], because the handler releases a replaced outline with delete[].
    set.selectionLine = new tagSelectionLine[1];
    // Column 10, row 8, length 30: the run covers columns 10 to 39.
    set.selectionLine[0] = {10, 8, 30};
    tasks = {Eye(20, 15, 20, 12, 40, 24)};
  }
  ~Marks() {
    // Frees whichever outline is there at the end, the one made above or the handler's
    // replacement.
    for (auto& e : selection.m_selectionLineSet) delete[] e.second.selectionLine;
  }

  tGradientSetting Drawn() {
    tGradientSetting g;
    gradient.GetGradientSetting(7, g);
    return g;
  }
  const tagRedEyeRecoverySetting& EyeOf(size_t i) const {
    // The cast holds because the fixture puts nothing but red-eye tasks into the list.
    return static_cast<const CRedEyeRecoverySetting&>(*tasks[i]).m_Setting;
  }
};

// No setting has arrived, so the updated flag is down and Deform returns S_OK without touching a
// store, not even the start index.
TEST(CorrectionHandler, WithoutASettingNothingMoves) {
  CCorrectionHandler handler;
  Marks m;
  const auto eye = m.tasks[0];
  EXPECT_EQ(handler.Deform(kW, kH, &m.brush, &m.gradient, &m.selection, m.tasks), S_OK);
  const BrushInfo& b = m.brush.m_mapBrushInfo[1];
  EXPECT_FLOAT_EQ(b.vecPoint[0].fPosX, 20.2f);
  EXPECT_EQ(b.nStartIndex, 2);
  EXPECT_EQ(m.Drawn().nCenterX, 30);
  EXPECT_EQ(m.selection.m_selectionLineSet[3].selectionLine[0].nX, 10);
  // Compares pointers: the same task object means that no moved copy was put in its place.
  EXPECT_EQ(m.tasks[0], eye);
}

TEST(CorrectionHandler, NullStoresFailAndKeepTheFlags) {
  CCorrectionHandler handler;
  Marks m;
  handler.UpdateLensCorrectionSetting(Distortion(40));
  LogCapture log;
  EXPECT_EQ(handler.Deform(kW, kH, nullptr, &m.gradient, &m.selection, m.tasks), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pBrush is nullptr!"));
  EXPECT_EQ(handler.Deform(kW, kH, &m.brush, nullptr, &m.selection, m.tasks), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pGradient is nullptr!"));
  // Both failed calls returned before the flags were cleared, so the third call below still has
  // its work to do.
  EXPECT_TRUE(handler.IsUpdated());
  EXPECT_TRUE(handler.IsChanged());
  // Without selection data the other marks still move.
  EXPECT_EQ(handler.Deform(kW, kH, &m.brush, &m.gradient, nullptr, m.tasks), S_OK);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pSelectionData is nullptr!"));
  EXPECT_NE(m.Drawn().nCenterX, 30);
  EXPECT_FALSE(handler.IsUpdated());
}

TEST(CorrectionHandler, OnlyGeometryCountsAsAChange) {
  struct Case {
    const char* name;
    void (*edit)(tagLensCorrectSetting&);
    bool changed;
  };
  const Case cases[] = {
      {"same", [](tagLensCorrectSetting&) {}, false},
      {"chromatic aberration", [](tagLensCorrectSetting& s) { s.nCARed = 30; s.autoSetting1.CARedParams.dParam1 = 0.1; }, false},
      {"sensor factors", [](tagLensCorrectSetting& s) { s.autoSetting2.dDstSensorFactor = 1.5; }, false},
      {"distortion", [](tagLensCorrectSetting& s) { s.nDistortion = 41; }, true},
      {"vertical", [](tagLensCorrectSetting& s) { s.nVertical = 5; }, true},
      {"profile distortion", [](tagLensCorrectSetting& s) { s.autoSetting2.DistortParams.dWeight = 0.4; }, true},
      {"profile vignetting", [](tagLensCorrectSetting& s) { s.autoSetting1.VignetteParams.dScale = 0.9; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCorrectionHandler handler;
    Marks m;
    handler.UpdateLensCorrectionSetting(Distortion(40));
    // Consumes the first setting and lowers the flags, so that IsChanged below speaks for the
    // second setting alone.
    handler.Deform(kW, kH, &m.brush, &m.gradient, &m.selection, m.tasks);
    // Starts from the stored geometry, which leaves the case's edit as the sole difference.
    CLensCorrectSetting next = Distortion(40);
    c.edit(next.m_LensCorrectSetting);
    handler.UpdateLensCorrectionSetting(next);
    EXPECT_TRUE(handler.IsUpdated());
    EXPECT_EQ(handler.IsChanged(), c.changed);
    // The chromatic aberration case sets 30 here, yet the stored value stays 0 because the whole
    // new setting is dropped when its geometry is the same.
    EXPECT_EQ(handler.Setting().m_LensCorrectSetting.nCARed, c.changed ? next.m_LensCorrectSetting.nCARed : 0)
        << "an unchanged geometry keeps the stored setting";
  }
}

TEST(CorrectionHandler, AChangeRemapsEveryBrushFromItsUndeformedStamps) {
  CCorrectionHandler handler;
  Marks m;
  const CLensCorrectSetting s = Distortion(40);
  handler.UpdateLensCorrectionSetting(s);
  ASSERT_EQ(handler.Deform(kW, kH, &m.brush, &m.gradient, &m.selection, m.tasks), S_OK);
  // The stamp at (20.2, 15.6) with radius 12 rounds to these numbers before it is warped.
  const tagWarppedPointSetting p = Moved(s, 20, 16, 12);
  ASSERT_NE(p.nX, 20) << "the fixture must place the stamp where the correction moves it";
  for (int id : {1, 2}) {
    SCOPED_TRACE(id);
    const BrushInfo& b = m.brush.m_mapBrushInfo[id];
    EXPECT_TRUE(b.bMaskUpdate);
    EXPECT_EQ(b.nStartIndex, 0);
    EXPECT_FLOAT_EQ(b.vecPoint[0].fPosX, static_cast<float>(p.nX));
    EXPECT_FLOAT_EQ(b.vecPoint[0].fPosY, static_cast<float>(p.nY));
    EXPECT_FLOAT_EQ(b.vecPoint[0].fOuterRadius, static_cast<float>(p.nRadius));
    EXPECT_FLOAT_EQ(b.vecPoint[0].fInnerRadius, p.nRadius * 0.5f) << "inner to outer ratio kept";
    EXPECT_FLOAT_EQ(b.vecPoint[1].fInnerRadius, 0.0f) << "no radius: no 0/0";
    // The source keeps its fraction; had the result been written back, the next run would warp it
    // a second time.
    EXPECT_FLOAT_EQ(b.vecSrcPoint[0].fPosX, 20.2f);
  }
  // A second run of the same setting maps only the brushes that ask for it,
  // again from the undeformed stamps, so nothing accumulates.
  m.brush.m_mapBrushInfo[2].bMaskUpdate = false;
  // A marker no mapping is expected to produce. Brush 1 still carries the update flag from the
  // first run and gets its point back, while brush 2, whose flag was just cleared, keeps -1.
  m.brush.m_mapBrushInfo[2].vecPoint[0].fPosX = -1.0f;
  m.brush.m_mapBrushInfo[1].vecPoint[0].fPosX = -1.0f;
  handler.UpdateLensCorrectionSetting(s);
  handler.Deform(kW, kH, &m.brush, &m.gradient, &m.selection, m.tasks);
  EXPECT_FLOAT_EQ(m.brush.m_mapBrushInfo[1].vecPoint[0].fPosX, static_cast<float>(p.nX));
  EXPECT_FLOAT_EQ(m.brush.m_mapBrushInfo[2].vecPoint[0].fPosX, -1.0f);
}

TEST(CorrectionHandler, GradientsAndSelectionsMoveWithTheCorrection) {
  CCorrectionHandler handler;
  Marks m;
  const CLensCorrectSetting s = Distortion(40);
  handler.UpdateLensCorrectionSetting(s);
  handler.Deform(kW, kH, &m.brush, &m.gradient, &m.selection, m.tasks);
  // Radius -1 with a real distance and angle, the same arguments the handler uses for a gradient.
  const tagWarppedPointSetting g = Moved(s, 30, 20, -1, 10.0f, 45.0f);
  const tGradientSetting drawn = m.Drawn();
  EXPECT_EQ(drawn.nCenterX, g.nX);
  EXPECT_EQ(drawn.nCenterY, g.nY);
  EXPECT_FLOAT_EQ(drawn.fDistance, g.fDistance);
  EXPECT_FLOAT_EQ(drawn.fAngle, g.fAngle);
  EXPECT_NE(drawn.nCenterX, 30);

  // The outline is the run warped as a mask and traced back.
  tagBufferData in, out;
  std::vector<BYTE> a(kW * kH, 0), b(kW * kH, 0);
  // Draws the fixture's run by hand, so the expected outline does not depend on the handler's own
  // rasterising step.
  for (int x = 10; x < 40; ++x) a[8 * kW + x] = 255;
  in.pBuffer = a.data();
  out.pBuffer = b.data();
  in.nWidth = out.nWidth = kW;
  in.nHeight = out.nHeight = kH;
  in.nStride = out.nStride = kW;
  CLensCorrect lens;
  // Backward, as the handler warps its masks; points use forward.
  ASSERT_EQ(lens.TransformMask(in, s, Ref_Backward, out), S_OK);
  CSelectionTool tool;
  int n = 0;
  tool.SelectionMaskToPoint(out, n);
  std::vector<tagSelectionLine> expected(static_cast<size_t>(n));
  if (n > 0) tool.SelectionGetSelectionLinePoint(expected.data());
  const tagSelectionLineSet& set = m.selection.m_selectionLineSet[3];
  ASSERT_EQ(set.nLength, n);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(set.selectionLine[i].nX, expected[i].nX);
    EXPECT_EQ(set.selectionLine[i].nY, expected[i].nY);
    EXPECT_EQ(set.selectionLine[i].nLength, expected[i].nLength);
  }
  EXPECT_FALSE(set.bChanged);
  // Without this an empty trace would pass the loop above with nothing compared.
  ASSERT_GT(n, 0);
  EXPECT_FALSE(set.selectionLine[0].nX == 10 && set.selectionLine[0].nY == 8 && set.selectionLine[0].nLength == 30);

  // Unchanged setting: a selection that does not ask is left alone.
  tagSelectionLine* kept = set.selectionLine;
  // The first run cleared the selection's flag and this setting changes nothing, so the entry is
  // skipped. A redo would show as another address, because the handler allocates the new outline
  // before it deletes the old one.
  handler.UpdateLensCorrectionSetting(s);
  handler.Deform(kW, kH, &m.brush, &m.gradient, &m.selection, m.tasks);
  EXPECT_EQ(m.selection.m_selectionLineSet[3].selectionLine, kept);
}

TEST(CorrectionHandler, RedEyeTasksAreReplacedByMovedCopies) {
  CCorrectionHandler handler;
  Marks m;
  // An eye with a major axis of 0 offers no ratio to scale by, so its other axes must survive
  // unchanged.
  m.tasks.push_back(Eye(170, 100, 0, 5, 9, 7));
  // Copies the pointers, not the tasks, so a handler that edited a task in place would be caught
  // through this list.
  const TaskInfoList registered = m.tasks;
  const CLensCorrectSetting s = Distortion(100);
  const tagWarppedPointSetting p = Moved(s, 20, 15, 20);
  ASSERT_NE(p.nRadius, 20) << "the fixture must scale the eye";
  // The first run sees a changed setting and the second an unchanged one; eyes must be moved in
  // both, and to the same place.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    // Hands in the uncorrected tasks again, as a caller that keeps its own list would.
    m.tasks = registered;
    handler.UpdateLensCorrectionSetting(s);
    handler.Deform(kW, kH, &m.brush, &m.gradient, &m.selection, m.tasks);
    ASSERT_NE(m.tasks[0], registered[0]);
    const tagRedEyeRecoverySetting& e = m.EyeOf(0);
    EXPECT_EQ(e.nCx, p.nX);
    EXPECT_EQ(e.nCy, p.nY);
    EXPECT_EQ(e.nSemiMajor, p.nRadius);
    // A minor axis of 12 against a major of 20: if the lens returned 25, this would be 15.
    EXPECT_EQ(e.nSemiMinor, static_cast<int>(12.0 * p.nRadius / 20 + 0.5));
    EXPECT_EQ(e.nOuterSemiMajor, static_cast<int>(40.0 * p.nRadius / 20 + 0.5));
    EXPECT_EQ(e.nOuterSemiMinor, static_cast<int>(24.0 * p.nRadius / 20 + 0.5));
    const tagRedEyeRecoverySetting& flat = m.EyeOf(1);
    EXPECT_EQ(flat.nSemiMinor, 5) << "no major axis: no scale";
    EXPECT_EQ(flat.nOuterSemiMajor, 9);
    EXPECT_EQ(flat.nOuterSemiMinor, 7);
    // The registered task still holds its first centre after each run.
    EXPECT_EQ(static_cast<const CRedEyeRecoverySetting&>(*registered[0]).m_Setting.nCx, 20);
  }
}

// A selection outline that cannot be moved (no work mask for an image
// without pixels) is the caller's failure, and its outline stays as it was.
TEST(CorrectionHandler, ASelectionThatCannotMoveFailsTheDeform) {
  CCorrectionHandler handler;
  Marks m;
  handler.UpdateLensCorrectionSetting(Distortion(40));
  // A width of 0 fails the size check before any outline is touched, hence the out-of-memory code.
  EXPECT_EQ(handler.Deform(0, kH, &m.brush, &m.gradient, &m.selection, m.tasks), E_OUTOFMEMORY);
  EXPECT_EQ(m.selection.m_selectionLineSet[3].selectionLine[0].nX, 10);
  // Deform ran to its end despite the failure, so the setting counts as used.
  EXPECT_FALSE(handler.IsUpdated());
}

}  // namespace
