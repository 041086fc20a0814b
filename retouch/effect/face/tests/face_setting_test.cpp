// The per-face map operations and comparisons shared by the face-beautify
// settings.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "LogCapture.h"
#include "retouch/effect/face/FaceSetting.h"
#include "retouch/effect/face/v7/EyeBagRemoval.h"
#include "retouch/effect/face/v7/EyeEnlarge.h"

namespace {

// Both eyes are 10 px wide on the line y = 10, and x shifts the face so that faces can be told
// apart. Parts not set here keep their defaults, so two faces made with one x have equal points
// whatever their mask IDs.
FeaturePoints FaceAt(double x, int nMaskID) {
  FeaturePoints f;
  f.nMaskID = nMaskID;
  f.lEye.left = {x, 10};
  f.lEye.right = {x + 10, 10};
  f.rEye.left = {x + 20, 10};
  f.rEye.right = {x + 30, 10};
  return f;
}

// Pairs are (mask ID, amount), the reverse of the field order in the setting records. The ID
// becomes both key and nMaskID, and the point pointers stay null until an update binds them.
CEyeEnlargeSetting WithFaces(std::initializer_list<std::pair<int, int>> faces) {
  CEyeEnlargeSetting s;
  for (auto [id, amount] : faces) {
    s.mapEffectSetting[id].nMaskID = id;
    s.mapEffectSetting[id].nAmount = amount;
  }
  return s;
}

TEST(FaceSettingMap, FreshEntriesAndFeatherDefaults) {
  CSingleFaceEyeEnlargeSetting e;
  EXPECT_EQ(-1, e.nMaskID);
  EXPECT_EQ(0, e.nAmount);
  EXPECT_EQ(nullptr, e.pFaceFPts);
  EXPECT_EQ(25.0, CSingleFaceEyeBagRemovalSetting{}.dFeather);
}

// Faces are visited in ascending ID and the update is not rolled back: 3 is already bound when 5
// fails, and 7 keeps its old pointer. After a failure the map can therefore mix new and old
// points.
TEST(FaceSettingMap, UpdateStopsAtTheFirstFaceWithoutPoints) {
  CEyeEnlargeSetting s = WithFaces({{3, 10}, {5, 10}, {7, 10}});
  FeaturePoints old;
  s.mapEffectSetting[7].pFaceFPts = &old;
  std::map<int, FeaturePoints> points{{3, FaceAt(0, 3)}, {7, FaceAt(50, 7)}};
  LogCapture log;
  FaceSetting& faces = s;
  EXPECT_EQ(E_FAIL, faces.UpdateFaceInfo(points));
  EXPECT_TRUE(log.Contains("[UpdateFaceInfoMap] Error: Find no face info 5 !!!"));
  EXPECT_EQ(&points[3], s.mapEffectSetting[3].pFaceFPts);
  EXPECT_EQ(nullptr, s.mapEffectSetting[5].pFaceFPts);
  EXPECT_EQ(&old, s.mapEffectSetting[7].pFaceFPts);

  CEyeEnlargeSetting empty;
  EXPECT_EQ(S_OK, empty.UpdateFaceInfo(points));
}

// The eye-bag analysis owns copies of the points; a face without points
// fails the update with the generic routine's line and its own.
TEST(FaceSettingMap, EyeBagInfoUpdateCopiesAndReportsAMissingFace) {
  CInternalEyeBagRemovalInfoSetting s;
  s.mapEffectSetting[3] = CSingleFaceEyeBagRemovalSetting{};
  s.mapEffectSetting[5] = CSingleFaceEyeBagRemovalSetting{};
  std::map<int, FeaturePoints> points{{3, FaceAt(0, 3)}};
  LogCapture log;
  EXPECT_EQ(E_FAIL, s.UpdateFaceInfo(points));
  EXPECT_TRUE(log.Contains("[UpdateFaceInfoMap] Error: Find no face info 5 !!!"));
  EXPECT_TRUE(log.Contains("[Assert] UpdateFaceInfoMap<CSingleFaceInternalEyeBagRemovalSetting>(mapEffectSetting,"
                           "mapFeaturePoints) , Error! hr=80000008"));
  // Face 3 was handled before the failure at face 5, so its copy exists even though the call
  // failed.
  ASSERT_NE(nullptr, s.mapEffectSetting[3].pFaceFPts);
  EXPECT_NE(&points[3], s.mapEffectSetting[3].pFaceFPts);
}

// The call keeps the entry with the given ID, its amount and pointer intact. If that ID is absent
// it still empties the map, and reports so with S_FALSE.
TEST(FaceSettingMap, ClearAndRemainKeepsOneEntryOrNone) {
  FeaturePoints nine = FaceAt(0, 9);
  struct Case {
    std::initializer_list<std::pair<int, int>> faces;
    HRESULT hr;
    size_t nLeft;
  };
  const Case cases[] = {{{{2, 1}, {9, 40}, {11, 3}}, S_OK, 1}, {{{2, 1}, {11, 3}}, S_FALSE, 0}, {{}, S_FALSE, 0}};
  for (const Case& c : cases) {
    CEyeEnlargeSetting s = WithFaces(c.faces);
    // The count check is needed because indexing alone would insert face 9 and spoil the cases
    // where it must be missing.
    if (s.mapEffectSetting.count(9)) s.mapEffectSetting[9].pFaceFPts = &nine;
    EXPECT_EQ(c.hr, s.ClearAndRemainElement(9));
    ASSERT_EQ(c.nLeft, s.mapEffectSetting.size());
    if (c.nLeft) {
      const CSingleFaceEyeEnlargeSetting& kept = s.mapEffectSetting.at(9);
      EXPECT_EQ(9, kept.nMaskID);
      EXPECT_EQ(40, kept.nAmount);
      EXPECT_EQ(&nine, kept.pFaceFPts);
    }
  }
}

// Looking up an unknown face returns null and inserts nothing. A known face yields the address of
// the entry inside the map, not a copy.
TEST(FaceSettingMap, GetSingleDoesNotGrowTheMap) {
  CEyeEnlargeSetting s = WithFaces({{4, 20}});
  FaceSetting& faces = s;
  EXPECT_EQ(nullptr, faces.GetSingleFaceSetting(5));
  EXPECT_EQ(1u, s.mapEffectSetting.size());
  EXPECT_EQ(&s.mapEffectSetting[4], faces.GetSingleFaceSetting(4));
}

TEST(FaceSettingMap, EraseNoEffectLeavesTheFacesThatChange) {
  CEyeEnlargeSetting s = WithFaces({{1, 0}, {2, 40}, {3, 0}});
  EXPECT_EQ(S_OK, s.EraseNoEffectElement());
  ASSERT_EQ(1u, s.mapEffectSetting.size());
  EXPECT_EQ(1u, s.mapEffectSetting.count(2));
  EXPECT_FALSE(s.IsNoEffect());

  // Having no effect covers two states: faces whose amounts are zero, and no faces left after
  // erasing them.
  CEyeEnlargeSetting none = WithFaces({{1, 0}, {3, 0}});
  EXPECT_TRUE(none.IsNoEffect());
  none.EraseNoEffectElement();
  EXPECT_TRUE(none.mapEffectSetting.empty());
  EXPECT_TRUE(none.IsNoEffect());
}

// Under ASan a leaked or doubly freed copy fails the run.
TEST(FaceSettingMap, DeepCopyThenDeleteFreesExactlyTheCopies) {
  std::map<int, FeaturePoints> work{{1, FaceAt(0, 1)}, {2, FaceAt(40, 2)}};
  // A snapshot by value, compared at the end to show that neither copying nor deleting touched the
  // original points.
  const std::map<int, FeaturePoints> before = work;
  CEyeEnlargeSetting s = WithFaces({{1, 10}, {2, 20}, {3, 30}});
  // Face 3 gets points just so that the update can succeed, since it fails on a face without them.
  work[3] = FaceAt(80, 3);
  ASSERT_EQ(S_OK, s.UpdateFaceInfo(work));
  // Erasing leaves entry 3 with a dangling pointer, so it must be set to null before
  // DeepCopyFaceInfo follows it. Addresses of faces 1 and 2 stay valid, as std::map does not move
  // its other elements.
  work.erase(3);
  s.mapEffectSetting[3].pFaceFPts = nullptr;
  EXPECT_EQ(S_OK, s.DeepCopyFaceInfo());
  for (int id : {1, 2}) {
    ASSERT_NE(nullptr, s.mapEffectSetting[id].pFaceFPts);
    EXPECT_NE(&work[id], s.mapEffectSetting[id].pFaceFPts);
    EXPECT_EQ(work[id].nMaskID, s.mapEffectSetting[id].pFaceFPts->nMaskID);
    EXPECT_TRUE(work[id] == *s.mapEffectSetting[id].pFaceFPts);
  }
  EXPECT_EQ(nullptr, s.mapEffectSetting[3].pFaceFPts);
  // This frees the points the entries refer to, so it has to follow DeepCopyFaceInfo; before that
  // the pointers lead into work, which owns those points.
  EXPECT_EQ(S_OK, s.DeleteFaceInfo());
  for (const auto& face : s.mapEffectSetting) EXPECT_EQ(nullptr, face.second.pFaceFPts);
  for (const auto& face : before) EXPECT_TRUE(face.second == work.at(face.first));
}

TEST(FaceSettingCompare, PointsWithinTheToleranceAndKinds) {
  FeaturePoints a = FaceAt(0, 1), b = FaceAt(0, 2);
  CSingleFaceEyeEnlargeSetting ea, eb;
  ea.nMaskID = 1;
  eb.nMaskID = 2;
  ea.nAmount = eb.nAmount = 30;
  ea.pFaceFPts = &a;
  eb.pFaceFPts = &b;
  EXPECT_TRUE(ea.IsEqual(eb));  // the mask id takes no part
  struct Case {
    double dOffset;
    bool bEqual;
  };
  for (const Case& c : {Case{0.0005, true}, Case{0.002, false}}) {
    // Restarting from a keeps the offsets from adding up. A shift of 0.0005 passes as equal, one
    // of 0.002 does not.
    b = a;
    b.rEye.top.y += c.dOffset;
    EXPECT_EQ(c.bEqual, ea.IsEqual(eb)) << c.dOffset;
  }
  b = a;
  eb.nAmount = 31;
  EXPECT_FALSE(ea.IsEqual(eb));

  CSingleFaceEyeBagRemovalSetting bag;
  bag.nAmount = 30;
  bag.pFaceFPts = &a;
  LogCapture log;
  // Amount and points agree here; the differing kind of entry alone makes the comparison false,
  // and the failed cast is logged.
  EXPECT_FALSE(bag.IsEqual(ea));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnBOOL_] p is nullptr!"));
  CSingleFaceEyeBagRemovalSetting other = bag;
  EXPECT_TRUE(bag.IsEqual(other));
  other.dFeather = 24.0;
  EXPECT_FALSE(bag.IsEqual(other));

  CSingleFaceEyeEnlargeSetting unbound;
  // Clearing separates the two null cases, whose messages tell which side lacks points: the object
  // itself or the argument, named face.
  log.Clear();
  EXPECT_FALSE(unbound.IsEqual(ea));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnBOOL_] pFaceFPts is nullptr!"));
  log.Clear();
  EXPECT_FALSE(ea.IsEqual(unbound));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnBOOL_] face.pFaceFPts is nullptr!"));

  CSingleFaceThinningSetting ta, tb;
  ta.pFaceFPts = &a;
  tb.pFaceFPts = &b;
  EXPECT_TRUE(ta.IsEqual(tb));
  b.mouth.left.x += 1;
  EXPECT_FALSE(ta.IsEqual(tb));
}

// Which parts of a face each kind of entry compares: a moved point of one
// of its parts tells, a moved point of any other part does not.
TEST(FaceSettingCompare, EachKindComparesItsOwnParts) {
  using Move = void (*)(FeaturePoints&);
  // Each function moves one point of one part by 1, far beyond the tolerance.
  const std::pair<std::string, Move> parts[] = {
      {"lBrow", [](FeaturePoints& p) { p.lBrow.top.y += 1; }},
      {"rBrow", [](FeaturePoints& p) { p.rBrow.bottom.y += 1; }},
      {"lEye", [](FeaturePoints& p) { p.lEye.center.x += 1; }},
      {"rEye", [](FeaturePoints& p) { p.rEye.right.x += 1; }},
      {"nose", [](FeaturePoints& p) { p.nose.bottom.y += 1; }},
      {"mouth", [](FeaturePoints& p) { p.mouth.interpbottomright.x += 1; }},
      {"faceOutline", [](FeaturePoints& p) { p.faceOutline.rEar.bottom.y += 1; }},
  };
  CSingleFaceEyeEnlargeSetting enlargeA, enlargeB;
  CSingleFaceThinningSetting thinA, thinB;
  CSingleFaceEyeBagRemovalSetting bagA, bagB;
  // The references are to the base class, so one loop can call each kind's own comparison.
  const struct {
    const char* kind;
    SingleFaceSetting& a;
    SingleFaceSetting& b;
    std::set<std::string> compared;
  } kinds[] = {
      {"eye enlarge", enlargeA, enlargeB, {"lEye", "rEye"}},
      {"face thinning", thinA, thinB, {"lEye", "rEye", "mouth", "faceOutline"}},
      {"eye bag", bagA, bagB, {"lEye", "rEye", "nose"}},
  };
  for (const auto& k : kinds)
    for (const auto& [part, move] : parts) {
      // Fresh faces are made on each turn, so one move never carries into the next, and both
      // pointers are bound again because they refer to these locals.
      FeaturePoints a = FaceAt(0, 1), b = a;
      move(b);
      k.a.pFaceFPts = &a;
      k.b.pFaceFPts = &b;
      // Entries must be equal exactly when the moved part is not in the set. Moving the nose
      // leaves two eye-enlarge entries equal but makes two eye-bag entries differ.
      EXPECT_EQ(k.a.IsEqual(k.b), k.compared.count(part) == 0) << k.kind << ", " << part;
    }
}

}  // namespace
