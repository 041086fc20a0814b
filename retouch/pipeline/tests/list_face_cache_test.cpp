// The spot and object list caches and the face caches: the update protocol
// of the lists, their pixel reads, the face comparisons per cache and the
// ownership of the stored face task's points.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "CacheTestTasks.h"
#include "retouch/pipeline/DataCaches.h"
#include "retouch/tasks/FaceCaches.h"
#include "LogCapture.h"
#include "retouch/tasks/SpotObjectCaches.h"
#include "retouch/pipeline/TaskProcessorFactory.h"

namespace {

using cachetest::AddFace;
using cachetest::FaceTask;

// Finds no processor for any task, so the manager works on its caches alone.
class CNoFactory : public CTaskProcessorFactory {
 public:
  HRESULT GetTaskProcesor(const std::shared_ptr<CBaseTaskInfo>&, CBaseTaskProcessor**) override { return E_FAIL; }
};

// Channel c of each pixel holds fill + c, so 200 gives 200, 201, 202, 203 and a read shows both
// the patch and the channel order. The memory comes from malloc and the tests don't free a stored
// patch, since the cache takes it over.
tagPixelBuffer Patch(int w, int h, PIXEL fill) {
  tagPixelBuffer b;
  b.nWidth = w;
  b.nHeight = h;
  b.nStride = 4 * w;
  b.pBuffer = static_cast<PIXEL*>(std::malloc(sizeof(PIXEL) * 4 * w * h));
  for (int i = 0; i < 4 * w * h; ++i) b.pBuffer[i] = static_cast<PIXEL>(fill + i % 4);
  return b;
}

SpotCacheSetting Spot(int nDstX) {
  SpotCacheSetting s;
  s.spot.nDstX = nDstX;
  return s;
}

size_t IndexOf(const std::vector<std::string>& lines, const std::string& text) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(text) != std::string::npos) return i;
  return lines.size();
}

// A new spot has no patch and asks for an update; storing a patch clears that, and a changed
// setting raises it again while the old patch can still be read.
TEST(SpotCache, UpdateProtocolKeepsTheOldPatchUntilReplaced) {
  CSpotRemovalDataCache cache(nullptr);
  EXPECT_EQ(S_OK, cache.PushSpotSetting(Spot(7)));
  tagPixelBuffer out;
  ASSERT_EQ(S_OK, cache.GetSpotBuffer(0, out));
  EXPECT_EQ(nullptr, out.pBuffer);
  EXPECT_EQ(4, out.nChannelNumber);
  EXPECT_TRUE(cache.IsSpotUpdate(0));

  tagPixelBuffer patch = Patch(2, 2, 100);
  PIXEL* const pOld = patch.pBuffer;
  EXPECT_EQ(S_OK, cache.SetSpotBuffer(0, patch, {10, 10, 12, 12}));
  EXPECT_FALSE(cache.IsSpotUpdate(0));
  EXPECT_EQ(S_OK, cache.UpdateSpotSetting(Spot(9), 0));
  EXPECT_TRUE(cache.IsSpotUpdate(0));
  ASSERT_EQ(S_OK, cache.GetSpotBuffer(0, out));
  EXPECT_EQ(pOld, out.pBuffer);
  SpotCacheSetting setting;
  ASSERT_EQ(S_OK, cache.GetSpotSetting(0, setting));
  EXPECT_EQ(9, setting.spot.nDstX);
  // Storing the patch it already holds again must not free it.
  EXPECT_EQ(S_OK, cache.SetSpotBuffer(0, patch, {10, 10, 12, 12}));
  unsigned short rgb[3] = {};
  EXPECT_TRUE(cache.GetSpotPixel(10, 10, rgb));

  // The list holds one spot, so -1 and 1 lie just outside it on both sides. IsSpotUpdate answers
  // true there, while the other calls return E_INVALIDARG.
  for (int n : {-1, 1}) {
    EXPECT_TRUE(cache.IsSpotUpdate(n));
    EXPECT_EQ(E_INVALIDARG, cache.GetSpotSetting(n, setting));
    EXPECT_EQ(E_INVALIDARG, cache.GetSpotBuffer(n, out));
    EXPECT_EQ(E_INVALIDARG, cache.UpdateSpotSetting(Spot(1), n));
    EXPECT_EQ(E_INVALIDARG, cache.SetSpotBuffer(n, out, {}));
  }
}

TEST(SpotCache, RemoveCutsTheTailLastFirst) {
  LogCapture log;
  CSpotRemovalDataCache cache(nullptr);
  for (int i = 0; i < 3; ++i) cache.PushSpotSetting(Spot(i));
  tagPixelBuffer patch = Patch(1, 1, 0);
  cache.SetSpotBuffer(2, patch, {0, 0, 1, 1});
  // A start behind the end removes nothing and still succeeds; start 1 removes spots 2 and 1 and
  // keeps 0.
  EXPECT_EQ(S_OK, cache.RemoveSpotFromIndex(5));
  EXPECT_EQ(3, cache.GetSpotCount());
  EXPECT_EQ(S_OK, cache.RemoveSpotFromIndex(1));
  EXPECT_EQ(1, cache.GetSpotCount());
  const auto lines = log.Lines();
  const size_t i2 = IndexOf(lines, "[CSpotRemovalDataCache] remove spot: (2)");
  const size_t i1 = IndexOf(lines, "[CSpotRemovalDataCache] remove spot: (1)");
  // IndexOf gives lines.size() for a line that was not logged, so both bounds are needed beside
  // the order: without them a missing line for spot 1 would pass as coming later.
  EXPECT_LT(i2, lines.size());
  EXPECT_LT(i2, i1);
  EXPECT_LT(i1, lines.size());
  // A negative start isn't refused but counts as 0, which empties the list.
  EXPECT_EQ(S_OK, cache.RemoveSpotFromIndex(-3));
  EXPECT_EQ(0, cache.GetSpotCount());
}

TEST(SpotCache, PixelComesFromTheLastSpotHoldingIt) {
  CSpotRemovalDataCache cache(nullptr);
  cache.PushSpotSetting(Spot(0));
  cache.PushSpotSetting(Spot(1));
  tagPixelBuffer a = Patch(4, 4, 100), b = Patch(4, 4, 200);
  cache.SetSpotBuffer(0, a, {0, 0, 4, 4});
  cache.SetSpotBuffer(1, b, {2, 2, 6, 6});
  unsigned short rgb[3] = {1, 1, 1};
  // The rectangles overlap from 2 to 4 on both axes. At (3, 3) the later spot wins, and its BGRA
  // values 200, 201, 202 come back as red 202, green 201, blue 200.
  ASSERT_TRUE(cache.GetSpotPixel(3, 3, rgb));  // both hold it
  EXPECT_EQ(202, rgb[0]);
  EXPECT_EQ(201, rgb[1]);
  EXPECT_EQ(200, rgb[2]);
  ASSERT_TRUE(cache.GetSpotPixel(1, 1, rgb));
  EXPECT_EQ(102, rgb[0]);
  // A marker value, to show that a miss leaves the caller's array alone.
  rgb[0] = 7;
  EXPECT_FALSE(cache.GetSpotPixel(6, 6, rgb));  // right and bottom are exclusive
  EXPECT_EQ(7, rgb[0]);
  LogCapture log;
  EXPECT_FALSE(cache.GetSpotPixel(1, 1, nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnBOOL_] RGB is nullptr!"));
}

// (40, 40) lies in the 50 x 50 rectangle but outside the 2 x 2 patch. The read has to check both,
// or it would index far beyond the 16 stored values.
TEST(SpotCache, PatchSmallerThanItsRectangleIsNotReadPastItsEnd) {
  CSpotRemovalDataCache cache(nullptr);
  cache.PushSpotSetting(Spot(0));
  tagPixelBuffer small = Patch(2, 2, 10);
  cache.SetSpotBuffer(0, small, {0, 0, 50, 50});
  unsigned short rgb[3] = {};
  EXPECT_TRUE(cache.GetSpotPixel(1, 1, rgb));
  EXPECT_FALSE(cache.GetSpotPixel(40, 40, rgb));
}

TEST(ObjectCache, SetChecksPlanesAndLeavesTheItemOnFailure) {
  LogCapture log;
  CObjectCloneDataCache cache(nullptr);
  ObjectCacheSetting setting;
  setting.nMaskID = 4;
  cache.PushObjectSetting(setting);
  // The third plane has no pixels, so the whole call must fail and the item still ask for an
  // update. The first two planes are used again in the retry, so the failed call must neither keep
  // nor free them.
  tagPixelBuffer planes[3] = {Patch(1, 1, 0), Patch(1, 1, 0), tagPixelBuffer()};
  EXPECT_EQ(E_POINTER, cache.SetObjectBuffer(0, planes, {0, 0, 1, 1}));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pObjectBufferBGR[2].pBuffer is nullptr!"));
  EXPECT_TRUE(cache.IsObjectUpdate(0));
  planes[2] = Patch(1, 1, 0);
  EXPECT_EQ(S_OK, cache.SetObjectBuffer(0, planes, {0, 0, 1, 1}));
  EXPECT_FALSE(cache.IsObjectUpdate(0));
  tagPixelBuffer out[3];
  ASSERT_EQ(S_OK, cache.GetObjectBuffer(0, out));
  // The same address comes back: the cache keeps the caller's pixels, not a copy.
  EXPECT_EQ(planes[1].pBuffer, out[1].pBuffer);

  // Order of the checks: the null array is reported first by the read, the
  // position first by the store.
  EXPECT_EQ(E_POINTER, cache.GetObjectBuffer(3, nullptr));
  EXPECT_EQ(E_INVALIDARG, cache.SetObjectBuffer(3, nullptr, {}));
  EXPECT_TRUE(cache.IsObjectUpdate(1));
  ObjectCacheSetting changed = setting;
  changed.fScale = 2.0f;
  EXPECT_EQ(S_OK, cache.UpdateObjectSetting(changed, 0));
  EXPECT_TRUE(cache.IsObjectUpdate(0));
  ObjectCacheSetting read;
  ASSERT_EQ(S_OK, cache.GetObjectSetting(0, read));
  EXPECT_TRUE(read == changed);
  EXPECT_FALSE(read == setting);
  EXPECT_EQ(S_OK, cache.RemoveObjectFromIndex(0));
  EXPECT_EQ(0, cache.GetObjectCount());
}

// The cache pointers stay in use after switching off, which empties the lists but keeps the cache
// objects.
TEST(ListCaches, ManagerKeepsThemOverRendersAndEmptiesThemWhenSwitchedOff) {
  CNoFactory factory;
  CDataCacheManager manager(&factory);
  manager.SetEnable(1);
  auto* spots = dynamic_cast<CSpotRemovalDataCache*>(manager.GetCacheObject(FUNCTION_INTERNAL_GENERATE_SPOT));
  auto* objects = dynamic_cast<CObjectCloneDataCache*>(manager.GetCacheObject(FUNCTION_INTERNAL_GENERATE_OBJECT));
  ASSERT_NE(nullptr, spots);
  ASSERT_NE(nullptr, objects);
  spots->PushSpotSetting(Spot(1));
  tagPixelBuffer patch = Patch(1, 1, 0);
  spots->SetSpotBuffer(0, patch, {0, 0, 1, 1});
  objects->PushObjectSetting(ObjectCacheSetting());
  signed char changed = 0;
  // The manager's general read gives null for the spot list, though a patch is stored: that one is
  // read through the list's own methods.
  EXPECT_EQ(nullptr, manager.GetCacheData(FUNCTION_INTERNAL_GENERATE_SPOT, 0, {0, 0, 1, 1}, nullptr, changed));
  manager.CheckCacheChange({0, 0, 8, 8}, {});  // no spot task in this render
  EXPECT_EQ(1, spots->GetSpotCount());
  EXPECT_FALSE(spots->IsSpotUpdate(0));
  manager.SetEnable(0);
  EXPECT_EQ(0, spots->GetSpotCount());
  EXPECT_EQ(0, objects->GetObjectCount());
}

// ---- face caches ----------------------------------------------------------------

struct FaceCacheFixture : ::testing::Test {
  CNoFactory factory;
  CDataCacheManager manager{&factory};
  FeaturePoints points;

  void SetUp() override {
    manager.SetEnable(1);
    points.lEye.center = PointD(10, 10);
    points.mouth.left = PointD(20, 30);
  }
  CFaceDataCache* Cache(_FUNCTION_ID id) { return dynamic_cast<CFaceDataCache*>(manager.GetCacheObject(id)); }
  // One render with all three face tasks holding face 3.
  void Render(FeaturePoints* p, int nAmount, double dFeather, tagVxRECT region = {0, 0, 100, 100}) {
    // Tasks are built anew for each call, so the caches have to compare contents with what they
    // stored from the previous render, not task pointers.
    TaskInfoList tasks;
    for (_FUNCTION_ID id : {FUNCTION_SET_EYEENLARGE, FUNCTION_SET_FACETHINNING, FUNCTION_SET_EYEBAGREMOVAL}) {
      auto task = FaceTask(id);
      AddFace(*task, 3, p, nAmount, dFeather);
      tasks.push_back(task);
    }
    manager.CheckCacheChange(region, tasks);
  }
  void ClearFlags() {
    for (_FUNCTION_ID id : {FUNCTION_SET_EYEENLARGE, FUNCTION_SET_FACETHINNING, FUNCTION_SET_EYEBAGREMOVAL}) {
      CFaceDataCache* cache = Cache(id);
      ASSERT_NE(cache, nullptr) << "no face cache for " << id;
      cache->m_bCacheChanged = false;
    }
  }
  // '?' stands for a face task the manager has no face cache for.
  std::string Flags() {
    // One character per cache, in the order eye enlargement, face thinning, eye bags: "001" means
    // that only the eye bag cache saw a change.
    std::string s;
    for (_FUNCTION_ID id : {FUNCTION_SET_EYEENLARGE, FUNCTION_SET_FACETHINNING, FUNCTION_SET_EYEBAGREMOVAL}) {
      const CFaceDataCache* cache = Cache(id);
      s += !cache ? '?' : cache->m_bCacheChanged ? '1' : '0';
    }
    return s;
  }
};

TEST_F(FaceCacheFixture, EachCacheComparesItsOwnPartsOfTheFace) {
  Render(&points, 50, 1.0);
  EXPECT_EQ("111", Flags());  // nothing stored before
  // Each case changes one part of the face or its setting. The lambdas capture nothing, so they
  // convert to plain function pointers.
  struct Case {
    const char* name;
    void (*change)(FeaturePoints&, int&, double&);
    const char* flags;  // eye enlarge, face thinning, eye bag
  } cases[] = {
      {"amount only", [](FeaturePoints&, int& a, double&) { a = 80; }, "000"},
      {"left eye", [](FeaturePoints& p, int&, double&) { p.lEye.center.x += 5; }, "111"},
      {"feather", [](FeaturePoints&, int&, double& f) { f = 2.0; }, "001"},
      {"mouth", [](FeaturePoints& p, int&, double&) { p.mouth.left.y += 3; }, "010"},
      {"nose", [](FeaturePoints& p, int&, double&) { p.nose.top.y += 3; }, "001"},
      {"brow", [](FeaturePoints& p, int&, double&) { p.lBrow.top.y += 3; }, "000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FeaturePoints moved = points;
    int amount = 50;
    double feather = 1.0;
    c.change(moved, amount, feather);
    // The unchanged face is stored again first, so each case is compared with the same base and
    // not with the case before. The flags are cleared after that, as this render may raise them
    // itself.
    Render(&points, 50, 1.0);
    ClearFlags();
    Render(&moved, amount, feather);
    EXPECT_EQ(c.flags, Flags());
  }
  // The region plays no part for the face caches.
  Render(&points, 50, 1.0);
  ClearFlags();
  Render(&points, 50, 1.0, {5, 5, 50, 50});
  EXPECT_EQ("000", Flags());
}

TEST_F(FaceCacheFixture, StoredCopyOwnsItsPoints) {
  // The points are freed after the render. Had the cache kept the pointer, the next comparison
  // would read freed memory; it must find equal contents in its own copy and report "000".
  auto* caller = new FeaturePoints(points);
  Render(caller, 50, 1.0);
  delete caller;  // the caller's points go after the render
  ClearFlags();
  Render(&points, 50, 1.0);
  EXPECT_EQ("000", Flags());
  auto stored = Cache(FUNCTION_SET_EYEENLARGE)->GetCacheTaskInfo();
  auto* faces = dynamic_cast<FaceSetting*>(stored.get());
  ASSERT_NE(nullptr, faces);
  ASSERT_NE(nullptr, faces->GetSingleFaceSetting(3));
  EXPECT_NE(&points, faces->GetSingleFaceSetting(3)->pFaceFPts);
}

TEST_F(FaceCacheFixture, FacesOnlyThePreviousTaskHadDoNotCount) {
  CFaceDataCache* bag = Cache(FUNCTION_SET_EYEBAGREMOVAL);
  auto withFace = FaceTask(FUNCTION_SET_EYEBAGREMOVAL);
  AddFace(*withFace, 1, &points);
  auto empty = FaceTask(FUNCTION_SET_EYEBAGREMOVAL);
  // The first argument is the previous task, the second the new one, and the faces of the new one
  // decide: a face that vanished is no change, one that appeared is, and so is one that had no
  // points before.
  EXPECT_FALSE(bag->IsMaskSettingChanged(withFace, empty));
  EXPECT_TRUE(bag->IsMaskSettingChanged(empty, withFace));
  auto noPoints = FaceTask(FUNCTION_SET_EYEBAGREMOVAL);
  AddFace(*noPoints, 1, nullptr);
  EXPECT_TRUE(bag->IsMaskSettingChanged(noPoints, withFace));
  LogCapture log;
  // Without a previous task the answer is no change, together with a logged assertion.
  EXPECT_FALSE(bag->IsMaskSettingChanged(nullptr, withFace));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnEx_] pPreTaskSetting is nullptr!"));
}

TEST_F(FaceCacheFixture, RecordsAreMadeOnFirstUse) {
  auto* bag = dynamic_cast<CEyeBagRemovalDataCache*>(Cache(FUNCTION_SET_EYEBAGREMOVAL));
  auto* enlarge = dynamic_cast<CEyeEnlargeDataCache*>(Cache(FUNCTION_SET_EYEENLARGE));
  auto* thinning = dynamic_cast<CFaceThinningDataCache*>(Cache(FUNCTION_SET_FACETHINNING));
  // Left equals right, a width of zero: the call fails and leaves no record behind. The
  // enlargement rectangle below has no height instead.
  EXPECT_EQ(E_INVALIDARG, bag->CreateCacheData(4, {3, 0, 3, 10}));
  EXPECT_EQ(0u, bag->GetRecordCount());
  EXPECT_EQ(E_INVALIDARG, enlarge->CreateCacheData(4, {0, 5, 10, 5}));
  EXPECT_EQ(0u, enlarge->GetRecordCount());

  // Index 2f + side: 4 and 5 are the two eyes of one face, separate records.
  bag->m_bCacheChanged = false;
  ASSERT_EQ(S_OK, bag->CreateCacheData(5, {0, 0, 6, 4}));
  EXPECT_TRUE(bag->m_bCacheChanged);
  auto* eye = dynamic_cast<EyeBagRemovalTaskCache*>(bag->GetCacheData(5));
  ASSERT_NE(nullptr, eye);
  EXPECT_NE(eye, bag->GetCacheData(4));
  EXPECT_EQ(6, eye->EyeMask.nWidth);
  EXPECT_EQ(6, eye->EyeMask.nStride);
  EXPECT_EQ(PIXEL_GRAY8, eye->EyeMask.ePixelFormat);
  EXPECT_EQ(MASK_SPACE, eye->EyeMask.eColorSpace);
  // The mask is 6 x 4 with one byte per pixel, so 23 is its last index; a new mask is expected to
  // start at zero.
  EXPECT_EQ(0, eye->EyeMask.pBuffer[23]);
  // Same size keeps the mask and the flag.
  BYTE* const kept = eye->EyeMask.pBuffer;
  bag->m_bCacheChanged = false;
  // The rectangle has moved by 10 but is still 6 x 4, so a change of place alone needs no new
  // mask.
  EXPECT_EQ(S_OK, bag->CreateCacheData(5, {10, 10, 16, 14}));
  EXPECT_EQ(kept, eye->EyeMask.pBuffer);
  EXPECT_FALSE(bag->m_bCacheChanged);
  EXPECT_EQ(S_OK, bag->DeleteCacheData(5));
  EXPECT_EQ(1u, bag->GetRecordCount());  // record 4, made by the read above

  // The enlargement mask is kept while the processor's warp area has the size.
  ASSERT_EQ(S_OK, enlarge->CreateCacheData(0, {0, 0, 4, 4}));
  auto* warp = dynamic_cast<EyeEnlargeTaskCache*>(enlarge->GetCacheData(0));
  ASSERT_NE(nullptr, warp->pEyeWarpWeightMask);
  // The area's place doesn't matter here: 8 to 12 is 4 wide and 4 high, like the requested
  // rectangle, though it lies elsewhere.
  warp->rectWarpArea = {8, 8, 12, 12};
  unsigned short* const mask = warp->pEyeWarpWeightMask;
  EXPECT_EQ(S_OK, enlarge->CreateCacheData(0, {0, 0, 4, 4}));
  EXPECT_EQ(mask, warp->pEyeWarpWeightMask);

  // Unlike the eye bag cache, this one makes no record on a read, and it accepts an empty
  // rectangle, leaving the mask null.
  EXPECT_EQ(nullptr, thinning->GetCacheData(2));
  EXPECT_EQ(S_OK, thinning->CreateCacheData(2, {}));
  auto* face = dynamic_cast<FaceThinningTaskCache*>(thinning->GetCacheData(2));
  ASSERT_NE(nullptr, face);
  EXPECT_EQ(nullptr, face->pMask);
  face->pArrays[1] = new double[8];  // the processor's; the cache frees it
  // Switching off drops the records and also the stored task, so a later render has nothing to
  // compare with.
  manager.SetEnable(0);
  EXPECT_EQ(0u, thinning->GetRecordCount());
  EXPECT_TRUE(thinning->GetCacheTaskInfo() == nullptr);
}

}  // namespace
