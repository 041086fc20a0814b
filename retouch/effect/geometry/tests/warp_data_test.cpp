/*
 * Checks the value classes that describe warps: settings that list mesh and liquify entries, the
 * entries themselves, the displacement buffers of an info object, and mesh tables. Settings are
 * built from plain records, then compared, merged and copied, and pointer comparisons tell shared
 * entries from duplicated ones. Null arguments are passed on purpose, and a LogCapture in scope
 * reads the text they cause to be logged. Copies returned by DeepCopy belong to the caller, so
 * they go into a unique_ptr.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "LogCapture.h"
#include "retouch/effect/geometry/Liquify.h"
#include "retouch/effect/geometry/MeshWarp.h"
#include "retouch/effect/geometry/WarpData.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

// Fills the id array from the front and sets nCount to match, so {4, 2, 9} gives a count of 3.
// Callers must pass at most 46 ids, the number of slots in the record.
CWarpGenerateSetting Meshes(std::vector<int> ids) {
  tagMeshWarpSetting record;
  for (size_t i = 0; i < ids.size(); ++i) record.nMeshID[i] = ids[i];
  record.nCount = static_cast<int>(ids.size());
  return CWarpGenerateSetting(record);
}

// A mask id of -1 stands for no mask. The amount is the same in every result, so two settings made
// with equal masks compare equal until a test changes an entry.
CWarpGenerateSetting Liquify(int nWarpMaskID, int nProtectMaskID) {
  tagLiquifySetting record;
  record.nAmount = 5;
  record.nWarpMaskID = nWarpMaskID;
  record.nProtectMaskID = nProtectMaskID;
  return CWarpGenerateSetting(record);
}

// Keeps list order and duplicates, so comparing the result with a vector checks the sequence of
// entries and not just which ids occur.
std::vector<int> MeshIds(const CWarpGenerateSetting& s) {
  std::vector<int> ids;
  for (const auto& entry : s.m_vecMeshWarpSetting) ids.push_back(entry->nWarpMaskID);
  return ids;
}

}  // namespace

TEST(WarpGenerateSetting, RecordsMakeTheirEntries) {
  const CWarpGenerateSetting mesh = Meshes({4, 2, 9});
  EXPECT_EQ(FUNCTION_SET_GENERATE_WARP, mesh.eFunctionID);
  EXPECT_EQ(69, mesh.nSettingID);
  EXPECT_EQ(SETTING_CLASS_EFFECT, mesh.eSettingClass);
  EXPECT_TRUE(mesh.bInfoTask);
  EXPECT_EQ((std::vector<int>{4, 2, 9}), MeshIds(mesh));
  for (const auto& entry : mesh.m_vecMeshWarpSetting) {
    EXPECT_EQ(FUNCTION_SET_MESHWARP, entry->eFunctionID);
    EXPECT_EQ(61, entry->nSettingID);
    EXPECT_EQ(SETTING_CLASS_WARP, entry->eSettingClass);
  }
  EXPECT_FALSE(mesh.IsNoEffect());

  const CWarpGenerateSetting liquify = Liquify(3, -1);
  ASSERT_EQ(1u, liquify.m_vecLiquifySetting.size());
  // The list holds base pointers, so the cast is needed to reach nAmount; it also proves which
  // class the record was turned into.
  const auto* entry = dynamic_cast<const CLiquifySetting*>(liquify.m_vecLiquifySetting[0].get());
  ASSERT_NE(nullptr, entry);
  EXPECT_EQ(FUNCTION_SET_LIQUIFY, entry->eFunctionID);
  EXPECT_EQ(60, entry->nSettingID);
  EXPECT_EQ(5, entry->nAmount);
  EXPECT_EQ(3, entry->nWarpMaskID);
  EXPECT_FALSE(liquify.IsNoEffect());
}

// One effective entry is enough to make the whole setting effective. Ids below 0 select nothing
// but 0 is a real id, so {-1, 0} has an effect through its second entry. For liquify, a protect
// mask without a warp mask already counts.
TEST(WarpGenerateSetting, NoEffectWhenEveryEntryHasNone) {
  struct Case {
    const char* name;
    CWarpGenerateSetting setting;
    bool bNoEffect;
  } cases[] = {
      {"count 0", Meshes({}), true},
      {"negative mesh ids", Meshes({-1, -3}), true},
      {"one real mesh", Meshes({-1, 0}), false},
      {"liquify without masks", Liquify(-1, -1), true},
      {"liquify with a protect mask only", Liquify(-1, 2), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.bNoEffect, c.setting.IsNoEffect()) << c.name;

  // A count past the 46 ids the record holds lists nothing.
  tagMeshWarpSetting record;
  // Slot 0 gets a usable id so that the empty list can only come from the refused count. Had 47
  // been cut down to 46 instead, this id would make the setting effective.
  record.nMeshID[0] = 1;
  for (int count : {47, 1000, -1}) {
    record.nCount = count;
    const CWarpGenerateSetting s(record);
    EXPECT_TRUE(s.m_vecMeshWarpSetting.empty()) << count;
    EXPECT_TRUE(s.IsNoEffect()) << count;
  }
  // 46 is the largest count that is accepted, and it yields one entry per slot, including the
  // slots whose ids were not set here.
  record.nCount = 46;
  EXPECT_EQ(46u, CWarpGenerateSetting(record).m_vecMeshWarpSetting.size());
}

TEST(WarpGenerateSetting, EqualityIsOrderedAndTyped) {
  const CWarpGenerateSetting a = Meshes({1, 2});
  // The casts send the calls through the base pointer, so IsEqual has to establish the argument's
  // class itself before it compares any lists.
  EXPECT_TRUE(a.IsEqual(static_cast<const CBaseTaskInfo*>(&a)));
  const CWarpGenerateSetting same = Meshes({1, 2});
  EXPECT_TRUE(a.IsEqual(static_cast<const CBaseTaskInfo*>(&same)));
  const CWarpGenerateSetting reversed = Meshes({2, 1});
  EXPECT_FALSE(a.IsEqual(static_cast<const CBaseTaskInfo*>(&reversed)));
  const CWarpGenerateSetting longer = Meshes({1, 2, 3});
  EXPECT_FALSE(a.IsEqual(static_cast<const CBaseTaskInfo*>(&longer)));
  EXPECT_FALSE(a.IsEqual(static_cast<const CBaseTaskInfo*>(nullptr)));

  // Another effect id, and another class that happens to share it.
  CWarpGenerateSetting foreign = Meshes({1, 2});
  // The entries are still equal to those of a, so only the changed id can make the result false.
  foreign.nSettingID = 70;
  EXPECT_FALSE(a.IsEqual(static_cast<const CBaseTaskInfo*>(&foreign)));
  // Built from null, this setting has nSettingID 0 instead of 69. The argument's class still
  // decides: a CNoSettingTask neither equals it nor can be merged into it.
  const CWarpGenerateSetting fromNull(static_cast<const CWarpGenerateSetting*>(nullptr));
  const CNoSettingTask plain(FUNCTION_SET_GENERATE_WARP);
  EXPECT_FALSE(fromNull.IsEqual(&plain));
  // fromNull is const, so a temporary copy gives Merge an object that it may modify.
  EXPECT_EQ(E_INVALIDARG, CWarpGenerateSetting(fromNull).Merge(&plain));

  // Entries are compared by their own IsEqual: liquify amounts count.
  CWarpGenerateSetting l1 = Liquify(3, 4), l2 = Liquify(3, 4);
  EXPECT_TRUE(l1.IsEqual(static_cast<const CBaseTaskInfo*>(&l2)));
  // Copying the entry and then swapping the pointer changes l2 alone. Writing through the existing
  // pointer would reach every setting that shares the entry. The static_cast holds because Liquify
  // puts only CLiquifySetting objects in this list.
  auto changed = std::make_shared<CLiquifySetting>(*static_cast<CLiquifySetting*>(l2.m_vecLiquifySetting[0].get()));
  changed->nAmount = 6;
  l2.m_vecLiquifySetting[0] = changed;
  EXPECT_FALSE(l1.IsEqual(static_cast<const CBaseTaskInfo*>(&l2)));
}

// Merge appends the argument's entry pointers behind the existing ones, separately for meshes and
// liquify entries. Afterwards both settings refer to the same objects, so a change made through
// one shows in the other.
TEST(WarpGenerateSetting, MergeAppendsSharedEntries) {
  CWarpGenerateSetting first = Meshes({1, 2});
  CWarpGenerateSetting second = Meshes({3});
  const CWarpGenerateSetting liquify = Liquify(7, 8);
  ASSERT_EQ(S_OK, second.Merge(&liquify));
  ASSERT_EQ(S_OK, first.Merge(&second));
  EXPECT_EQ((std::vector<int>{1, 2, 3}), MeshIds(first));
  ASSERT_EQ(1u, first.m_vecLiquifySetting.size());
  // Equal addresses prove sharing: mesh 3 is element 0 in second and element 2 in first, after ids
  // 1 and 2.
  EXPECT_EQ(second.m_vecMeshWarpSetting[0].get(), first.m_vecMeshWarpSetting[2].get());
  EXPECT_EQ(second.m_vecLiquifySetting[0].get(), first.m_vecLiquifySetting[0].get());

  const CWarpGenerateSetting empty;
  ASSERT_EQ(S_OK, first.Merge(&empty));
  EXPECT_EQ((std::vector<int>{1, 2, 3}), MeshIds(first));
  EXPECT_EQ(1u, first.m_vecLiquifySetting.size());

  // Here the list being read is also the list that grows, so the append must survive a
  // reallocation and stop after the original three entries. Duplicates are kept, giving six.
  ASSERT_EQ(S_OK, first.Merge(&first));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 1, 2, 3}), MeshIds(first));

  EXPECT_EQ(E_INVALIDARG, first.Merge(nullptr));
  // A mesh entry is a task info too, but of the wrong class for merging. The count of 6 afterwards
  // shows that neither refused call appended anything.
  CMeshWarpSetting mesh(5);
  EXPECT_EQ(E_INVALIDARG, first.Merge(&mesh));
  EXPECT_EQ(6u, first.m_vecMeshWarpSetting.size());
}

// DeepCopy is deep only down to the lists: the copy has its own vectors, but their elements point
// to the source's entries. Growing one list is therefore independent of the other, while editing
// an entry is not.
TEST(WarpGenerateSetting, CopiesShareTheirEntries) {
  const CWarpGenerateSetting source = Meshes({4, 5});
  std::unique_ptr<CBaseTaskInfo> copy(source.DeepCopy());
  auto* warp = dynamic_cast<CWarpGenerateSetting*>(copy.get());
  ASSERT_NE(nullptr, warp);
  EXPECT_EQ(source.eFunctionID, warp->eFunctionID);
  EXPECT_TRUE(warp->bInfoTask);
  ASSERT_EQ(2u, warp->m_vecMeshWarpSetting.size());
  EXPECT_EQ(source.m_vecMeshWarpSetting[1].get(), warp->m_vecMeshWarpSetting[1].get());
  EXPECT_TRUE(source.IsEqual(copy.get()));
  // A merge into the copy leaves the source's list as it was.
  ASSERT_EQ(S_OK, warp->Merge(&source));
  EXPECT_EQ(2u, source.m_vecMeshWarpSetting.size());

  CWarpGenerateSetting updated;
  EXPECT_EQ(S_OK, updated.Update(&source));
  EXPECT_EQ(source.m_vecMeshWarpSetting[0].get(), updated.m_vecMeshWarpSetting[0].get());
  {
    // The inner scope ends this capture before the next LogCapture is created below.
    LogCapture log;
    EXPECT_EQ(E_POINTER, updated.Update(nullptr));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pEffectSetting is nullptr!"));
  }

  LogCapture log;
  // A null source leaves the ids at 0 and the flag false after the message is logged. DeepCopy of
  // such an object returns null, so a caller has to check the result before using it.
  const CWarpGenerateSetting fromNull(static_cast<const CWarpGenerateSetting*>(nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnVoid_] pWarpGenerateSetting is nullptr!"));
  EXPECT_EQ(0, fromNull.eFunctionID);
  EXPECT_EQ(0, fromNull.nSettingID);
  EXPECT_FALSE(fromNull.bInfoTask);
  EXPECT_EQ(nullptr, fromNull.DeepCopy());

  tagTaskInfo record;
  // The value is only a marker: finding it unchanged after the call shows that a refused request
  // leaves the caller's record alone.
  record.functionId = 123;
  EXPECT_EQ(E_INVALIDARG, CWarpGenerateSetting(source).GetTrTaskInfo(record));
  EXPECT_EQ(123, record.functionId);
}

// The two entry classes differ in what they hand on. A mesh entry reports no mask key and refuses
// to fill a task record, while a liquify entry does both.
TEST(WarpSettings, MeshAndLiquifySettings) {
  const CMeshWarpSetting mesh(3), same(3), other(4);
  EXPECT_TRUE(mesh.IsEqual(&same));
  EXPECT_FALSE(mesh.IsEqual(&other));
  EXPECT_FALSE(mesh.IsEqual(nullptr));
  EXPECT_FALSE(mesh.IsNoEffect());
  EXPECT_TRUE(CMeshWarpSetting().IsNoEffect());
  std::unique_ptr<CBaseTaskInfo> copy(mesh.DeepCopy());
  ASSERT_NE(nullptr, copy);
  EXPECT_TRUE(mesh.IsEqual(copy.get()));
  std::vector<std::pair<int, int>> keys;
  // Having no mask is not an error: the call succeeds and adds nothing, which also leaves keys
  // empty for the liquify check further down.
  EXPECT_EQ(S_OK, mesh.GetMaskKey(keys));
  EXPECT_TRUE(keys.empty());
  tagTaskInfo record;
  record.functionId = 9;
  EXPECT_EQ(E_INVALIDARG, CMeshWarpSetting(mesh).GetTrTaskInfo(record));
  EXPECT_EQ(9, record.functionId);
  {
    LogCapture log;
    const CMeshWarpSetting fromNull(static_cast<const CMeshWarpSetting*>(nullptr));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnVoid_] pMeshWarpSetting is nullptr!"));
    EXPECT_EQ(0, fromNull.eFunctionID);
    EXPECT_EQ(-1, fromNull.nWarpMaskID);
    EXPECT_EQ(nullptr, fromNull.DeepCopy());
  }

  tagLiquifySetting in;
  in.nAmount = 40;
  in.nWarpMaskID = 2;
  in.nProtectMaskID = 6;
  CLiquifySetting liquify(in);
  EXPECT_EQ(S_OK, liquify.GetMaskKey(keys));
  // Only the protect mask, 6, becomes a key; the warp mask, 2, is not reported.
  EXPECT_EQ((std::vector<std::pair<int, int>>{{FUNCTION_EFFECTINFO_BMASK, 6}}), keys);
  tagTaskInfo out;
  EXPECT_EQ(S_OK, liquify.GetTrTaskInfo(out));
  EXPECT_EQ(FUNCTION_SET_LIQUIFY, out.functionId);
  EXPECT_EQ(40, out.tagLiquifySetting.nAmount);
  EXPECT_EQ(2, out.tagLiquifySetting.nWarpMaskID);
  EXPECT_EQ(6, out.tagLiquifySetting.nProtectMaskID);
  std::unique_ptr<CBaseTaskInfo> liquifyCopy(liquify.DeepCopy());
  EXPECT_TRUE(liquify.IsEqual(liquifyCopy.get()));
  // Entries of different classes are unequal whatever ids they hold.
  EXPECT_FALSE(liquify.IsEqual(&mesh));
}

// Asking for the current size keeps the field, the area and the applied list, which is what lets a
// later run continue from an earlier one. Another size zeroes the field and drops the area.
TEST(WarpInfoData, SizingKeepsOrDropsTheFields) {
  CWarpInfoData data;
  EXPECT_EQ(69, data.nSettingID);
  EXPECT_EQ(nullptr, data.warpVectorData.pWarpVector);
  EXPECT_EQ(S_OK, data.SizeField(5, 3));
  EXPECT_EQ(5, data.warpVectorData.nWidth);
  EXPECT_EQ(3, data.warpVectorData.nHeight);
  // The stride counts vectors, not bytes: 5 for a width of 5.
  EXPECT_EQ(5, data.warpVectorData.nStride);
  ASSERT_NE(nullptr, data.warpVectorData.pWarpVector);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(0.0f, data.warpVectorData.pWarpVector[i].x + data.warpVectorData.pWarpVector[i].y);

  // An area and an applied entry, as the handler leaves them.
  data.warpVectorData.pWarpVector[7] = {1.5f, -2.0f};
  // The four zeroed vectors cover the 2 x 2 area of the rectangle below, whose right and bottom
  // edges are exclusive: 3 - 1 = 2. From here on the buffer belongs to data, so the test does not
  // free it.
  data.warpAreaVectorData.pWarpVector = static_cast<WarpVector*>(std::calloc(4, sizeof(WarpVector)));
  data.warpAreaVectorData.nWidth = data.warpAreaVectorData.nStride = 2;
  data.warpAreaVectorData.nHeight = 2;
  data.warpAreaVectorData.rectWarpArea = {1, 1, 3, 3};
  data.vecWarpData.push_back(std::make_shared<CMeshData>());

  EXPECT_EQ(S_OK, data.SizeField(5, 3));
  EXPECT_EQ(1.5f, data.warpVectorData.pWarpVector[7].x);
  EXPECT_NE(nullptr, data.warpAreaVectorData.pWarpVector);

  EXPECT_EQ(S_OK, data.SizeField(4, 3));
  EXPECT_EQ(4, data.warpVectorData.nStride);
  // 4 x 3 gives 12 vectors. Index 7, which held 1.5 before, lies among them, so a value left there
  // would be caught.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(0.0f, data.warpVectorData.pWarpVector[i].x);
  EXPECT_EQ(nullptr, data.warpAreaVectorData.pWarpVector);
  EXPECT_EQ(0, data.warpAreaVectorData.nWidth);
  EXPECT_EQ(0, data.warpAreaVectorData.nHeight);
  EXPECT_EQ(0, data.warpAreaVectorData.nStride);
  EXPECT_TRUE(IsEmptyVxRect(data.warpAreaVectorData.rectWarpArea));
  // Resizing does not empty the applied list, so its length says nothing about whether the field
  // was reset.
  EXPECT_EQ(1u, data.vecWarpData.size());
}

TEST(MeshData, EqualityAndDeepCopy) {
  // Rows are fixed at 2, so the number of points must be even: four points make 2 x 2. The index
  // map leads from a source position to its place in the array, for example {9, 0} to 1 in the
  // grid below.
  auto make = [](int id, std::vector<tagMeshPoint> points) {
    auto data = std::make_unique<CMeshData>();
    data->nWarpMaskID = id;
    data->meshTable.nRows = 2;
    data->meshTable.nColumns = static_cast<int>(points.size()) / 2;
    // The entry takes this block over; nothing in the test frees it.
    data->meshTable.pMeshCtlPoints = static_cast<tagMeshPoint*>(std::malloc(points.size() * sizeof(tagMeshPoint)));
    for (size_t i = 0; i < points.size(); ++i) data->meshTable.pMeshCtlPoints[i] = points[i];
    for (size_t i = 0; i < points.size(); ++i)
      data->meshTable.mapPointIndex[{points[i].nSrcX, points[i].nSrcY}] = static_cast<int>(i);
    return data;
  };
  const std::vector<tagMeshPoint> grid = {{0, 0, 0, 0}, {9, 0, 9, 0}, {0, 9, 0, 9}, {9, 9, 9, 9}};
  auto a = make(1, grid);
  EXPECT_EQ(61, a->effectID);
  EXPECT_TRUE(a->IsEqual(make(1, grid).get()));
  EXPECT_FALSE(a->IsEqual(make(2, grid).get()));
  std::vector<tagMeshPoint> moved = grid;
  // A single destination coordinate that differs, 8 instead of 9, is enough to make two entries
  // unequal.
  moved[3].nDstY = 8;
  EXPECT_FALSE(a->IsEqual(make(1, moved).get()));
  // The mesh type and the moved flag are not part of the entry's identity.
  auto flagged = make(1, grid);
  flagged->meshTable.bPointMoved = true;
  flagged->meshTable.eMeshType = MESH_SMART;
  EXPECT_TRUE(a->IsEqual(flagged.get()));
  {
    LogCapture log;
    EXPECT_FALSE(a->IsEqual(nullptr));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnEx_] pWarpData is nullptr!"));
  }
  CMeshData empty, otherEmpty;
  EXPECT_TRUE(empty.IsEqual(&otherEmpty));

  flagged->meshTable.bPointMoved = true;
  std::unique_ptr<CBaseWarpData> copy(flagged->DeepCopy());
  auto* mesh = dynamic_cast<CMeshData*>(copy.get());
  ASSERT_NE(nullptr, mesh);
  // The copy needs its own point array, or moving a point in one entry would move it in the other.
  EXPECT_NE(flagged->meshTable.pMeshCtlPoints, mesh->meshTable.pMeshCtlPoints);
  EXPECT_TRUE(flagged->IsEqual(mesh));
  // IsEqual ignores the moved flag and the mesh type, so the copy's values have to be checked
  // separately.
  EXPECT_TRUE(mesh->meshTable.bPointMoved);
  EXPECT_EQ(MESH_SMART, mesh->meshTable.eMeshType);
  EXPECT_EQ(flagged->meshTable.mapPointIndex, mesh->meshTable.mapPointIndex);

  // The base answers E_NOTIMPL to continuing or absorbing another entry.
  EXPECT_EQ(E_NOTIMPL, mesh->Update(a.get()));
  EXPECT_EQ(E_NOTIMPL, mesh->Merge(a.get()));

  // A sharing copy of a table sees the owner's points.
  CMeshTable view = a->meshTable;
  // Only the pointer was copied, so view may be used no longer than a is alive.
  EXPECT_EQ(a->meshTable.pMeshCtlPoints, view.pMeshCtlPoints);
}
