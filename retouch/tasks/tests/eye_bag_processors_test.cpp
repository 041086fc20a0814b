// The eye-bag settings and processors on their own: the analysis setting's
// own copies of the feature points, the measurement once per face, the
// masks from the data cache or made and freed by the processor, the blend.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "FakeFaceCache.h"
#include "TestFaces.h"
#include "retouch/tasks/FaceProcessors.h"

namespace {

constexpr int kW = 200, kH = 120;

struct Picture {
  std::vector<PIXEL> px;
  tagPixelBuffer b;
  explicit Picture(PIXEL grey = 20000) : px(static_cast<size_t>(kW) * kH * 4) {
    for (size_t i = 0; i < px.size(); ++i) px[i] = (i % 4 == 3) ? 65535 : grey;
    b.pBuffer = px.data();
    b.nWidth = kW;
    b.nHeight = kH;
    b.nStride = kW * 4;
    b.nChannelNumber = 4;
  }
  bool Untouched(PIXEL grey) const {
    for (size_t i = 0; i < px.size(); ++i)
      if (i % 4 != 3 && px[i] != grey) return false;
    return true;
  }
};

struct Faces {
  std::map<int, FeaturePoints> points{{1, facetest::FaceAt(1, 50, 40, 1.5)}, {2, facetest::FaceAt(2, 140, 40, 1.5)}};
  template <class TSetting>
  void Fill(TSetting& s, int nAmount = 60) {
    for (auto& p : points) {
      auto& e = s.mapEffectSetting[p.first];
      e.nMaskID = p.first;
      e.nAmount = nAmount;
      e.pFaceFPts = &p.second;
    }
  }
};

SkinColor Skin() {
  SkinColor c;
  c.dRatioR = 0.4;
  c.dRatioG = 1.0 / 3;
  c.dRatioB = 1 - c.dRatioR - c.dRatioG;
  c.nRed = 36000;
  c.nGreen = 30000;
  c.nBlue = 24000;
  c.nIntensity = 30000;
  return c;
}

}  // namespace

TEST(EyeBagSettings, TheAnalysisOwnsItsPointsAndComparesEyesAndNose) {
  Faces faces;
  CInternalEyeBagRemovalInfoSetting info;
  faces.Fill(info);  // the entries of a record: no points yet
  for (auto& e : info.mapEffectSetting) e.second.pFaceFPts = nullptr;
  ASSERT_EQ(S_OK, info.UpdateFaceInfo(faces.points));
  ASSERT_EQ(S_OK, info.UpdateFaceInfo(faces.points));  // the earlier copies are freed
  for (auto& e : info.mapEffectSetting) {
    ASSERT_NE(nullptr, e.second.pFaceFPts);
    EXPECT_NE(&faces.points[e.first], e.second.pFaceFPts);
    EXPECT_EQ(faces.points[e.first].lEye, e.second.pFaceFPts->lEye);
  }
  EXPECT_TRUE(info.bInfoTask);
  EXPECT_EQ(24, info.nSettingID);
  EXPECT_EQ(FUNCTION_GET_EYEBAGREMOVAL_INFO, info.eFunctionID);

  std::unique_ptr<CBaseTaskInfo> copy(info.DeepCopy());
  auto* pCopy = dynamic_cast<CInternalEyeBagRemovalInfoSetting*>(copy.get());
  ASSERT_NE(nullptr, pCopy);
  EXPECT_NE(info.mapEffectSetting[1].pFaceFPts, pCopy->mapEffectSetting[1].pFaceFPts);
  EXPECT_TRUE(info.IsEqual(pCopy));

  // Amounts take no part; a moved nose does.
  CInternalEyeBagRemovalInfoSetting other;
  other.mapEffectSetting = pCopy->mapEffectSetting;  // borrowed from the copy
  DeepCopyFaceInfoMap(other.mapEffectSetting);
  other.mapEffectSetting[1].nAmount = 5;
  EXPECT_TRUE(info.IsEqual(&other));
  other.mapEffectSetting[2].pFaceFPts->nose.left.x += 3;
  EXPECT_FALSE(info.IsEqual(&other));
  EXPECT_TRUE(info.IsEqual(std::unique_ptr<CInternalEyeBagRemovalInfoSetting>(new CInternalEyeBagRemovalInfoSetting).get()));
  EXPECT_FALSE(info.IsEqual(static_cast<const CBaseTaskInfo*>(nullptr)));

  // Update takes copies of the other's points; with itself, none.
  ASSERT_EQ(S_OK, other.Update(&info));
  EXPECT_NE(info.mapEffectSetting[2].pFaceFPts, other.mapEffectSetting[2].pFaceFPts);
  EXPECT_TRUE(info.IsEqual(&other));
  ASSERT_EQ(S_OK, other.Update(&other));
  EXPECT_EQ(nullptr, other.mapEffectSetting[1].pFaceFPts);
  CEyeBagRemovalSetting set;
  EXPECT_EQ(E_INVALIDARG, other.Update(&set));
  tagTaskInfo record;
  EXPECT_EQ(S_OK, info.GetTrTaskInfo(record));

  // Copying the records again (as a render pass does) frees the old ones.
  const FeaturePoints* pOld = info.mapEffectSetting[1].pFaceFPts;
  ASSERT_EQ(S_OK, info.DeepCopyFaceInfo());
  EXPECT_NE(pOld, info.mapEffectSetting[1].pFaceFPts);
  EXPECT_EQ(faces.points[1].nose, info.mapEffectSetting[1].pFaceFPts->nose);

  // The face-beautify run keeps one face per copy: the others' copies go
  // with their entries.
  std::unique_ptr<CBaseTaskInfo> one(info.DeepCopy());
  auto* pOne = dynamic_cast<CInternalEyeBagRemovalInfoSetting*>(one.get());
  ASSERT_EQ(S_OK, pOne->ClearAndRemainElement(2));
  ASSERT_EQ(1u, pOne->mapEffectSetting.size());
  EXPECT_EQ(faces.points[2].rEye, pOne->mapEffectSetting[2].pFaceFPts->rEye);
  pOne->mapEffectSetting[2].nAmount = 0;
  ASSERT_EQ(S_OK, pOne->EraseNoEffectElement());
  EXPECT_TRUE(pOne->mapEffectSetting.empty());

  // The set task's setting borrows its points and never compares equal.
  faces.Fill(set);
  EXPECT_FALSE(set.bInfoTask);
  EXPECT_FALSE(set.IsEqual(static_cast<const CBaseTaskInfo*>(&set)));
}

TEST(EyeBagProcessors, TheAnalysisMeasuresNamedFacesAgainOnly) {
  CEyeBagRemoval effect;
  CInternalEyeBagRemovalInfo proc;
  proc.Init(&effect);
  Faces faces;
  CInternalEyeBagRemovalInfoSetting setting;
  faces.Fill(setting);
  for (auto& e : setting.mapEffectSetting) e.second.pFaceFPts = nullptr;  // a record's entries
  ASSERT_EQ(S_OK, setting.UpdateFaceInfo(faces.points));
  EXPECT_EQ(0, proc.IsNoEffect(&setting));

  CBaseEffectData* pData = nullptr;
  ASSERT_EQ(S_OK, proc.GenerateEffectData(&setting, pData, kW, kH));
  std::unique_ptr<CBaseEffectData> owned(pData);
  auto* pInfo = dynamic_cast<CEyeBagRemovalEffectData*>(pData);
  ASSERT_NE(nullptr, pInfo);

  Picture pic(20000);
  BaseTaskData data;
  data.pEffectData = pData;
  ASSERT_EQ(S_OK, proc.m_fnProcessTask(&setting, &data, pic.b, pic.b));
  ASSERT_EQ(2u, pInfo->mapEyeBagSkinColor.size());
  EXPECT_EQ(20000, pInfo->mapEyeBagSkinColor[1].first.nIntensity);
  EXPECT_EQ(20000, pInfo->mapEyeBagSkinColor[2].second.nIntensity);
  EXPECT_TRUE(pic.Untouched(20000));

  // Measured faces are kept across renders.
  Picture darker(10000);
  ASSERT_EQ(S_OK, proc.m_fnProcessTask(&setting, &data, darker.b, darker.b));
  EXPECT_EQ(20000, pInfo->mapEyeBagSkinColor[2].first.nIntensity);

  // A change naming face 2 has it measured again; face 1 keeps its colours.
  CInternalEyeBagRemovalInfoSetting changed;
  changed.mapEffectSetting[2] = setting.mapEffectSetting[2];
  DeepCopyFaceInfoMap(changed.mapEffectSetting);
  ASSERT_EQ(S_OK, proc.GenerateEffectData(&changed, pData, kW, kH));
  EXPECT_EQ(owned.get(), pData);
  EXPECT_EQ(1u, pInfo->mapEyeBagSkinColor.count(1));
  EXPECT_EQ(0u, pInfo->mapEyeBagSkinColor.count(2));
  ASSERT_EQ(S_OK, proc.m_fnProcessTask(&setting, &data, darker.b, darker.b));
  EXPECT_EQ(20000, pInfo->mapEyeBagSkinColor[1].first.nIntensity);
  EXPECT_EQ(10000, pInfo->mapEyeBagSkinColor[2].first.nIntensity);

  CBaseEffectData foreign;
  CBaseEffectData* pForeign = &foreign;
  EXPECT_EQ(E_POINTER, proc.GenerateEffectData(&setting, pForeign, kW, kH));
  EXPECT_EQ(E_POINTER, proc.GenerateEffectData(nullptr, pData, kW, kH));
  data.pEffectData = &foreign;
  EXPECT_EQ(E_POINTER, proc.m_fnProcessTask(&setting, &data, pic.b, pic.b));
}

TEST(EyeBagProcessors, EqualTasksAndNoEffect) {
  CEyeBagRemoval effect;
  CSetEyeBagRemoval proc;
  proc.Init(&effect);
  Faces faces;
  CEyeBagRemovalSetting a, b;
  faces.Fill(a);
  faces.Fill(b);
  EXPECT_EQ(1, proc.IsEqualTask(&a, &b));
  b.mapEffectSetting[2].dFeather = 30.0;
  EXPECT_EQ(0, proc.IsEqualTask(&a, &b));
  b.mapEffectSetting.erase(2);
  EXPECT_EQ(0, proc.IsEqualTask(&a, &b));
  EXPECT_EQ(0, proc.IsEqualTask(&a, nullptr));
  EXPECT_EQ(0, proc.IsNoEffect(&a));
  CEyeBagRemovalSetting none;
  EXPECT_EQ(1, proc.IsNoEffect(&none));
  faces.Fill(none, 0);
  EXPECT_EQ(1, proc.IsNoEffect(&none));
}

// With caching off the preparation allocates each face's masks and the
// release frees them; with a cache the masks are the cache's, made once.
TEST(EyeBagProcessors, MasksFromTheCacheOrOwnedAndTheBlend) {
  for (bool bCache : {false, true}) {
    CEyeBagRemoval effect;
    CSetEyeBagRemoval proc;
    proc.Init(&effect);
    FakeFaceCache cache;
    if (bCache) proc.m_pDataCacheManager = &cache;
    Faces faces;
    CEyeBagRemovalSetting setting;
    faces.Fill(setting);
    CEyeBagRemovalEffectData info;
    info.mapEyeBagSkinColor[1] = {Skin(), Skin()};  // face 2 is not measured
    proc.LinkInputData(static_cast<CBaseEffectData*>(&info));
    Picture pic(20000);

    BaseTaskData* pData = nullptr;
    ASSERT_EQ(S_OK, proc.m_fnPrepareTask(WholePicture(kW, kH), &setting, pic.b, &pData)) << bCache;
    auto* pBag = dynamic_cast<EyeBagRemovalTaskData*>(pData);
    ASSERT_NE(nullptr, pBag);
    EXPECT_EQ(bCache ? 0u : 2u, pBag->setOwnedFaces.size());
    ASSERT_EQ(2u, pBag->mapEyeBagRemovalTaskData.size());
    const SingleFaceEyeBagRemovalTaskData& face1 = pBag->mapEyeBagRemovalTaskData[1];
    ASSERT_NE(nullptr, face1.lEyeMask.pBuffer);
    if (bCache) {
      EXPECT_EQ(cache.bags[2].EyeMask.pBuffer, face1.lEyeMask.pBuffer);
      EXPECT_FALSE(cache.bChangedFlag);
    }

    // Face 1 is blended under its masks; face 2 has no colours and stays.
    // A face without colours answers S_FALSE, the last face's result.
    EXPECT_EQ(S_FALSE, proc.m_fnProcessTask(&setting, pData, pic.b, pic.b));
    EXPECT_EQ(1u, info.mapEyeBagSkinColor.count(1));
    EXPECT_EQ(0u, info.mapEyeBagSkinColor.count(2));
    auto at = [&](int x, int y) { return pic.px[(static_cast<size_t>(y) * kW + x) * 4]; };
    const FeaturePoints& p1 = faces.points[1];
    const FeaturePoints& p2 = faces.points[2];
    const int y = static_cast<int>(p1.lEye.bottom.y + 4);
    EXPECT_GT(at(static_cast<int>(p1.lEye.bottom.x), y), 20000);
    EXPECT_EQ(20000, at(static_cast<int>(p2.lEye.bottom.x), y));
    EXPECT_EQ(S_OK, proc.m_fnRelaseTaskData(pData));

    if (bCache) {
      // Unchanged faces reuse the cache's masks.
      ASSERT_EQ(S_OK, proc.m_fnPrepareTask(WholePicture(kW, kH), &setting, pic.b, &pData));
      pBag = dynamic_cast<EyeBagRemovalTaskData*>(pData);
      EXPECT_EQ(cache.bags[2].EyeMask.pBuffer, pBag->mapEyeBagRemovalTaskData[1].lEyeMask.pBuffer);
      EXPECT_EQ(S_OK, proc.m_fnRelaseTaskData(pData));
    }
    proc.UnlinkInputData();
    EXPECT_EQ(E_POINTER, proc.m_fnProcessTask(&setting, pData = new EyeBagRemovalTaskData, pic.b, pic.b));
    proc.m_fnRelaseTaskData(pData);
    BaseTaskData plain;
    EXPECT_EQ(E_POINTER, proc.m_fnRelaseTaskData(&plain));
  }
}
