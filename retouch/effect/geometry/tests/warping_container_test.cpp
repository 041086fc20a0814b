/*
 * Drives a warping container through mesh and liquify edits, then checks the history it builds and
 * the answers it derives from it. Describe turns a list of entries into a short string, so whole
 * histories can be compared at a glance. Queries take a setting that selects ids and the list that
 * a caller has already applied; they report how many leading entries remain valid and return the
 * entries that must follow. One test runs edits and queries at the same time on a single
 * container.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LogCapture.h"
#include "WarpTestEdits.h"
#include "retouch/effect/geometry/WarpingContainer.h"

namespace {

constexpr int kW = 100, kH = 80;

// With no points given, the edit selects the mesh but moves nothing, which Describe shows as an
// entry without a star.
HRESULT Mesh(CWarpingContainer& c, MeshMode eMode, int nID, std::vector<tagMeshPoint> points = {}) {
  return warptest::AddMeshEdit(c, eMode, nID, std::move(points));
}

tagLiquifyPointSetting Point(int nMaskID, Liquify_Mode eMode = LIQUIFY_WARP, int x = 40) {
  tagLiquifyPointSetting p;
  p.nMaskID = nMaskID;
  p.nPosX = x;
  p.nPosY = 30;
  p.nRadius = 10;
  p.nFlow = 100;
  p.nWarpType = eMode;
  return p;
}

HRESULT Liquify(CWarpingContainer& c, std::vector<tagLiquifyPointSetting> points) {
  return warptest::AddLiquifyPoints(c, std::move(points));
}

// "M1" an unmoved mesh 1, "M1*" a moved one, "L2" a liquify entry of two
// points.
std::string Describe(const WarpDataList& list) {
  std::string s;
  for (const auto& p : list) {
    if (!s.empty()) s += ' ';
    // effectID decides which static_cast is valid. Whatever is not a mesh is read as liquify data,
    // so a further kind of entry would need its own branch.
    if (p->effectID == CMeshData::kEffectID)
      s += "M" + std::to_string(p->nWarpMaskID) +
           (static_cast<const CMeshData&>(*p).meshTable.bPointMoved ? "*" : "");
    else
      s += "L" + std::to_string(static_cast<const CLiquifyData&>(*p).vecLiquifyPoint.size());
  }
  return s;
}

// The centre control point's destination x of mesh 1 in the store (50, the
// unmoved one, once the store dropped it).
int CentreX(CWarpingContainer& c, int nID) {
  // Nine points hold a 3 x 3 grid row by row, so the centre in row 1, column 1 is at index 1 * 3 +
  // 1 = 4.
  std::vector<tagMeshPoint> points(9);
  int nColumns = 3, nRows = 3;
  LogCapture log;
  // No case below expects -1, so a failed query cannot pass for a position.
  if (c.QueryMeshCtrlTable(nID, nColumns, nRows, points.data()) != S_OK) return -1;
  return points[4].nDstX;
}

CWarpGenerateSetting Setting(std::vector<int> meshIds, std::vector<int> liquifyIds) {
  CWarpGenerateSetting s;
  for (int id : meshIds) s.m_vecMeshWarpSetting.push_back(std::make_shared<CMeshWarpSetting>(id));
  for (int id : liquifyIds) {
    tagLiquifySetting r;
    r.nWarpMaskID = id;
    s.m_vecLiquifySetting.push_back(std::make_shared<CLiquifySetting>(r));
  }
  return s;
}

// Both moves start at (50, 40), the middle of the 100 x 80 picture. The second therefore addresses
// the same control point and replaces its destination, so x goes from 55 to 58.
const tagMeshPoint kMoveCentre{50, 40, 55, 45};
const tagMeshPoint kMoveCentreAgain{50, 40, 58, 42};

}  // namespace

// Each case checks the history and the mesh store, because the two can differ: once a liquify
// entry follows a moved mesh, the history still holds M1* while the store answers the unmoved 50.
TEST(WarpingContainer, EditsShapeTheHistory) {
  struct Case {
    const char* name;
    std::function<void(CWarpingContainer&)> edits;
    const char* history;
    int nCentreX;
  } cases[] = {
      {"liquify after an unmoved mesh replaces it",
       [](CWarpingContainer& c) {
         Mesh(c, MESHMODE_REGULAR_UPDATE, 1);
         Liquify(c, {Point(1)});
       },
       "L1", 50},
      {"liquify after a moved mesh starts an entry and gathers",
       [](CWarpingContainer& c) {
         // The two liquify calls end up in one entry, since no mesh edit comes between them: 1 + 2
         // points make L3.
         Mesh(c, MESHMODE_REGULAR_UPDATE, 1, {kMoveCentre});
         Liquify(c, {Point(1)});
         Liquify(c, {Point(1), Point(2)});
       },
       "M1* L3", 50},
      {"regular updates change the last entry in place",
       [](CWarpingContainer& c) {
         Mesh(c, MESHMODE_REGULAR_UPDATE, 1, {kMoveCentre});
         Mesh(c, MESHMODE_REGULAR_UPDATE, 1, {kMoveCentreAgain});
       },
       "M1*", 58},
      {"a reset after a move starts an entry",
       [](CWarpingContainer& c) {
         Mesh(c, MESHMODE_REGULAR_UPDATE, 1, {kMoveCentre});
         Mesh(c, MESHMODE_REGULAR_RESET, 1);
       },
       "M1* M1", 50},
      {"another mesh appends",
       [](CWarpingContainer& c) {
         Mesh(c, MESHMODE_REGULAR_UPDATE, 1, {kMoveCentre});
         Mesh(c, MESHMODE_REGULAR_UPDATE, 2);
       },
       "M1* M2", 55},
      {"clearing the last liquify key restores the mesh store",
       [](CWarpingContainer& c) {
         // Mask 1 is the only key in the liquify entry, so clearing it removes the entry. The
         // moved mesh is then last again and its centre returns to 55.
         Mesh(c, MESHMODE_REGULAR_UPDATE, 1, {kMoveCentre});
         Liquify(c, {Point(1)});
         c.ClearLiquifyData(Point(1));
       },
       "M1*", 55},
      {"clearing one of two keys keeps the other's points",
       [](CWarpingContainer& c) {
         // Two of the four points belong to mask 1 and go. Both points of mask 2 stay, although
         // their modes differ.
         Liquify(c, {Point(1), Point(2), Point(1), Point(2, LIQUIFY_PROTECTED)});
         c.ClearLiquifyData(Point(1));
       },
       "L2", 50},
      {"clearing a key the last entry lacks does nothing",
       [](CWarpingContainer& c) {
         Liquify(c, {Point(1)});
         c.ClearLiquifyData(Point(3));
       },
       "L1", 50},
      {"clearing a mesh steps over unmoved meshes",
       [](CWarpingContainer& c) {
         // Mesh 2 is last but unmoved, so it does not block the clearing of mesh 1 and stays in
         // the history itself.
         Mesh(c, MESHMODE_REGULAR_UPDATE, 1, {kMoveCentre});
         Mesh(c, MESHMODE_REGULAR_UPDATE, 2);
         c.ClearMeshData(1);
       },
       "M2", 50},
  };
  for (const Case& k : cases) {
    CWarpingContainer c(kW, kH);
    k.edits(c);
    EXPECT_EQ(Describe(c.History()), k.history) << k.name;
    EXPECT_EQ(CentreX(c, 1), k.nCentreX) << k.name;
  }
}

// The query matches the applied list from the front against the history as the setting filters it.
// nKept is the length of the matching start, and the result holds only what comes after it.
TEST(WarpingContainer, QueryKeepsWhatStillMatches) {
  CWarpingContainer c(kW, kH);
  Liquify(c, {Point(1), Point(2)});
  Mesh(c, MESHMODE_REGULAR_UPDATE, 1, {kMoveCentre});
  const CWarpGenerateSetting setting = Setting({1}, {1, 2});

  WarpDataList applied;
  // Starts at a value that no answer here can have, so the 0 below must have been written by the
  // query.
  unsigned int nKept = 99;
  ASSERT_EQ(c.QueryGenerateWarpData(&setting, {}, applied, nKept), S_OK);
  EXPECT_EQ(nKept, 0u);
  EXPECT_EQ(Describe(applied), "L2 M1*");
  EXPECT_FALSE(c.IsMaskNeedUpdate(&setting, applied));

  // A, B' : the last entry changed.
  Mesh(c, MESHMODE_REGULAR_UPDATE, 1, {kMoveCentreAgain});
  WarpDataList result;
  ASSERT_EQ(c.QueryGenerateWarpData(&setting, applied, result, nKept), S_OK);
  // The liquify entry still matches, so one is kept and only the mesh is returned. The mesh was
  // edited in place, yet differs from the applied one, so the query must have handed out a copy.
  EXPECT_EQ(nKept, 1u);
  EXPECT_EQ(Describe(result), "M1*");
  EXPECT_TRUE(c.IsMaskNeedUpdate(&setting, applied));

  // A', B: the first entry differs (the setting drops its mask 2), so
  // everything is regenerated.
  CWarpingContainer d(kW, kH);
  Liquify(d, {Point(1), Point(2)});
  Mesh(d, MESHMODE_REGULAR_UPDATE, 1, {kMoveCentre});
  WarpDataList appliedD;
  ASSERT_EQ(d.QueryGenerateWarpData(&setting, {}, appliedD, nKept), S_OK);
  // Without mask 2 the first entry shrinks from L2 to L1 and no longer matches. The mesh behind it
  // is unchanged but comes later in the sequence, so it cannot be kept either.
  const CWarpGenerateSetting dropTwo = Setting({1}, {1});
  result.clear();
  ASSERT_EQ(d.QueryGenerateWarpData(&dropTwo, appliedD, result, nKept), S_OK);
  EXPECT_EQ(nKept, 0u);
  EXPECT_EQ(Describe(result), "L1 M1*");

  // A setting that leaves mask 2 out filters the copy, not the history.
  const CWarpGenerateSetting onlyOne = Setting({}, {1});
  result.clear();
  ASSERT_EQ(c.QueryGenerateWarpData(&onlyOne, {}, result, nKept), S_OK);
  EXPECT_EQ(Describe(result), "L1");
  // Both points are still stored, so a later setting that names mask 2 can get them back.
  EXPECT_EQ(Describe(c.History()), "L2 M1*");
}

TEST(WarpingContainer, NoEffectWithoutAnEntryInForce) {
  CWarpingContainer c(kW, kH);
  Mesh(c, MESHMODE_REGULAR_UPDATE, 1, {kMoveCentre});
  Mesh(c, MESHMODE_REGULAR_UPDATE, 2);
  Liquify(c, {Point(3, LIQUIFY_PROTECTED)});
  struct Case {
    CWarpGenerateSetting setting;
    bool bNoEffect;
  } cases[] = {{Setting({}, {}), true},
               {Setting({2}, {}), true},  // unmoved
               {Setting({}, {3}), true},  // a trailing protect point only
               {Setting({1}, {}), false}};
  for (const Case& k : cases) EXPECT_EQ(c.IsNoEffect(&k.setting), k.bNoEffect);
  LogCapture log;
  unsigned int nKept = 0;
  WarpDataList result;
  EXPECT_EQ(c.QueryGenerateWarpData(nullptr, {}, result, nKept), E_POINTER);
  EXPECT_TRUE(log.Contains("pWarpGenerateSetting is nullptr!"));
}

TEST(WarpingContainer, ProtectMaskQuestionsWithoutLiquify) {
  CWarpingContainer c(kW, kH);
  Mesh(c, MESHMODE_REGULAR_UPDATE, 1, {kMoveCentre});
  std::shared_ptr<CBaseWarpData> kept = std::make_shared<CLiquifyData>();
  // An entry kept from earlier liquify work is out of date when the history has none, so an update
  // is due. With nothing kept there is nothing to refresh.
  EXPECT_TRUE(c.IsWarpMaskNeedUpdate(nullptr, kept));
  EXPECT_FALSE(c.IsWarpMaskNeedUpdate(nullptr, nullptr));
  tagBufferData mask;
  tagPixelBuffer picture;
  // S_FALSE is a success code, so a SUCCEEDED test would not notice that there is no mask. The
  // call also resets kept, which it takes by reference.
  EXPECT_EQ(c.GetProtectedMask(mask, kept, picture, nullptr, 0, 0, 1.0f, 0), S_FALSE);
  EXPECT_EQ(kept, nullptr);
}

// Editors and queries at once; the container's lock keeps every answer
// consistent (run under the thread sanitizer).
TEST(WarpingContainer, EditsAndQueriesFromManyThreads) {
  CWarpingContainer c(kW, kH);
  const CWarpGenerateSetting setting = Setting({1, 2}, {1, 2});
  std::atomic<bool> bStop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // Odd threads edit liquify points, even ones meshes. t % 4 / 2 is 0 for threads 0, 1, 4
        // and 5 and 1 for the others, so ids 1 and 2 each get both kinds of edit.
        if (t % 2) {
          Liquify(c, {Point(1 + t % 4 / 2, LIQUIFY_WARP, 20 + i)});
          if (i % 10 == 9) c.ClearLiquifyData(Point(1));
        } else {
          // When i is a multiple of 7 the destination equals the source, so unmoved meshes occur
          // as well.
          Mesh(c, MESHMODE_REGULAR_UPDATE, 1 + t % 4 / 2, {tagMeshPoint{50, 40, 50 + i % 7, 40}});
        }
      }
    });
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&] {
      WarpDataList applied;
      while (!bStop) {
        WarpDataList result;
        unsigned int nKept = 0;
        ASSERT_EQ(c.QueryGenerateWarpData(&setting, applied, result, nKept), S_OK);
        // Were nKept larger than the list, the resize below would add null entries instead of
        // cutting off the outdated end.
        ASSERT_LE(nKept, applied.size());
        applied.resize(nKept);
        applied.insert(applied.end(), result.begin(), result.end());
        c.IsWarpMaskNeedUpdate(nullptr, nullptr);
      }
    });
  // The editors are joined first so that queries run during all their edits. The query threads
  // loop until bStop is set, so joining them before that would never return.
  for (int t = 0; t < 8; ++t) threads[t].join();
  bStop = true;
  for (size_t t = 8; t < threads.size(); ++t) threads[t].join();
  WarpDataList result;
  unsigned int nKept = 0;
  ASSERT_EQ(c.QueryGenerateWarpData(&setting, {}, result, nKept), S_OK);
  EXPECT_EQ(nKept, 0u);
  // The setting can filter out entries that have no effect, so the result may be shorter than the
  // history.
  EXPECT_LE(result.size(), c.History().size());
}
