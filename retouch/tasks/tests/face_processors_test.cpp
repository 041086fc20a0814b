// The face reshaping processors on their own: the block copy, warp data from
// the data cache or made and freed by the processor, and the refusals.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "LogCapture.h"
#include "FakeFaceCache.h"
#include "TestFaces.h"
#include "retouch/tasks/FaceProcessors.h"
#include "retouch/tasks/FaceRegions.h"

namespace {

// Drives the eye enlarging and face thinning processors through their prepare and release calls,
// without rendering, and checks the block copy beside them. The settings used here point at
// feature points held in the same fixture, and a preparation turns them into task data that goes
// back to the processor that made it. Who frees the warp arrays depends on the data cache: without
// one the task data lists the faces it owns, with one that list stays empty. Refusals are checked
// by return code and, for most, by the assertion text in the log.
constexpr int kW = 200, kH = 150;

// The result is a view into px, which the caller must keep alive; passing the same vector again
// ends earlier views. The stride counts PIXEL values, not pixels: 10 pixels of 4 channels need 40.
// Zero filling lets a test tell values that were never written.
tagPixelBuffer Buffer(std::vector<PIXEL>& px, int w, int h, int nStride) {
  tagPixelBuffer b;
  px.assign(static_cast<size_t>(nStride) * h, 0);
  b.pBuffer = px.data();
  b.nWidth = w;
  b.nHeight = h;
  b.nStride = nStride;
  b.nChannelNumber = 4;
  return b;
}

// Both processors on their effects, as the factory would link them.
struct Processors {
  // The effects are declared before the processors that are given their addresses, so they are
  // destroyed after them.
  CEyeEnlarge eyeEffect;
  CFaceThinning thinEffect;
  CSetEyeEnlarge eyes;
  CSetFaceThinning thinning;
  Processors() {
    eyes.Init(&eyeEffect);
    thinning.Init(&thinEffect);
  }
};

// Both settings hold the addresses of a and b, so the fixture must outlive every preparation, and
// a copy would still point into the object it was copied from. The masks are 1 and 2, used as map
// key and as nMaskID alike.
struct TwoFaces {
  FeaturePoints a = facetest::FaceAt(1, 60, 50, 0.8), b = facetest::FaceAt(2, 140, 50, 0.8);
  CEyeEnlargeSetting eyes;
  CFaceThinningSetting thinning;
  TwoFaces() {
    for (auto* p : {&a, &b}) {
      auto& e = eyes.mapEffectSetting[p->nMaskID];
      e.nMaskID = p->nMaskID, e.nAmount = 70, e.pFaceFPts = p;
      auto& t = thinning.mapEffectSetting[p->nMaskID];
      t.nMaskID = p->nMaskID, t.nAmount = 70, t.pFaceFPts = p;
    }
  }
};

}  // namespace

// Both rectangles are in image coordinates, so the copy starts at their difference. For "inside"
// that is dx 2, dy 3: output row 0 starts at input value 3 * 40 + 4 * 2 = 128. In the padded case
// the row starts at value 24 and its 16 pixel values end at 39, the last of the input row; copying
// the whole stride of 24 would run on into the next row. The padding must stay 0.
TEST(FaceProcessors, CopyBufferTakesTheOutputsPartOfTheInput) {
  std::vector<PIXEL> inPx, outPx;
  tagPixelBuffer in = Buffer(inPx, 10, 8, 40);
  for (size_t i = 0; i < inPx.size(); ++i) inPx[i] = static_cast<PIXEL>(i + 1);
  struct Case {
    const char* name;
    tagVxRECT rectIn, rectOut;
    int w, h, nStride;
    HRESULT hr;
  } cases[] = {
      {"inside", {0, 0, 10, 8}, {2, 3, 6, 7}, 4, 4, 16, S_OK},
      // A padded output row holds more than the output's pixels: only those
      // are read, from inside the input row.
      {"padded output at the input's right edge", {0, 0, 10, 8}, {6, 0, 10, 2}, 4, 2, 24, S_OK},
      {"left of the input", {2, 0, 10, 8}, {1, 0, 5, 4}, 4, 4, 16, E_FAIL},
      {"above the input", {0, 2, 10, 8}, {0, 1, 4, 5}, 4, 4, 16, E_FAIL},
      {"past the input", {0, 0, 10, 8}, {7, 0, 11, 4}, 4, 4, 16, E_FAIL},
  };
  for (const Case& c : cases) {
    tagPixelBuffer out = Buffer(outPx, c.w, c.h, c.nStride);
    ASSERT_EQ(c.hr, CopyBuffer(in, out, c.rectIn, c.rectOut, 0)) << c.name;
    if (c.hr != S_OK) continue;
    const int dx = static_cast<int>(c.rectOut.left - c.rectIn.left), dy = static_cast<int>(c.rectOut.top - c.rectIn.top);
    for (int y = 0; y < c.h; ++y)
      for (int v = 0; v < c.nStride; ++v)
        EXPECT_EQ(v < 4 * c.w ? inPx[static_cast<size_t>(dy + y) * 40 + 4 * dx + v] : 0,
                  outPx[static_cast<size_t>(y) * c.nStride + v])
            << c.name << " row " << y << " value " << v;
  }
  tagPixelBuffer none;
  LogCapture log;
  EXPECT_EQ(E_POINTER, CopyBuffer(none, in, {}, {}, 0));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] inputBuffer.pBuffer is nullptr!"));
}

TEST(FaceProcessors, WithoutACacheEveryPreparationMakesAndFreesItsArrays) {
  TwoFaces faces;
  Processors p;
  CSetEyeEnlarge& eyes = p.eyes;
  CSetFaceThinning& thinning = p.thinning;
  // The buffer has no pixels: these preparations build warp data from the settings and the picture
  // size alone.
  const tagPixelBuffer input;
  BaseTaskData* pEyes = nullptr;
  BaseTaskData* pThin = nullptr;
  ASSERT_EQ(S_OK, eyes.m_fnPrepareTask(WholePicture(kW, kH), &faces.eyes, input, &pEyes));
  ASSERT_EQ(S_OK, thinning.m_fnPrepareTask(WholePicture(kW, kH), &faces.thinning, input, &pThin));
  // The arrays seen through e and t are gone after the release below, so every check on them comes
  // before it.
  auto* e = dynamic_cast<EyeEnlargeTaskData*>(pEyes);
  auto* t = dynamic_cast<FaceThinningTaskData*>(pThin);
  ASSERT_NE(nullptr, e);
  ASSERT_NE(nullptr, t);
  EXPECT_EQ((std::set<int>{1, 2}), e->setOwnedFaces);
  EXPECT_EQ((std::set<int>{1, 2}), t->setOwnedFaces);
  EXPECT_NE(nullptr, e->mapEyeEnlargeTaskData.at(2).pREyeWarpWeightMask);
  EXPECT_NE(nullptr, t->mapFaceThinningTaskData.at(2).pnWeightMask);
  EXPECT_EQ(kW, e->nImgWidth);
  // The release frees them (the sanitizer build's leak check holds it).
  EXPECT_EQ(S_OK, eyes.m_fnRelaseTaskData(pEyes));
  EXPECT_EQ(S_OK, thinning.m_fnRelaseTaskData(pThin));
  LogCapture log;
  // A plain base object fails the cast to the eye task data and is refused. It lives on the stack,
  // so the refusal has to come before anything is freed.
  BaseTaskData other;
  EXPECT_EQ(E_POINTER, eyes.m_fnRelaseTaskData(&other));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pEETaskData is nullptr!"));
}

TEST(FaceProcessors, TheCacheIsRebuiltOnceAndThenServesEveryBlock) {
  TwoFaces faces;
  Processors p;
  CSetEyeEnlarge& eyes = p.eyes;
  CSetFaceThinning& thinning = p.thinning;
  FakeFaceCache cache;
  eyes.m_pDataCacheManager = &cache;
  thinning.m_pDataCacheManager = &cache;
  const tagPixelBuffer input;
  auto blocks = [&](auto* processor, const CBaseTaskInfo* task) {
    // Raised once per processor, so that block 0 has to rebuild and blocks 1 and 2 must find the
    // data current. An ASSERT that fails in here leaves only the lambda; the test goes on after
    // the call.
    cache.bChangedFlag = true;
    for (int nBlock = 0; nBlock < 3; ++nBlock) {
      // A capture for each block, so that the miss logged by block 0 is not found again when the
      // later blocks are checked.
      LogCapture log;
      BaseTaskData* pData = nullptr;
      PrepareInfo prepare = WholePicture(kW, kH);
      ASSERT_EQ(S_OK, processor->m_fnPrepareTask(prepare, task, input, &pData)) << nBlock;
      // Both faces rebuilt by the first block; the others find them current.
      EXPECT_EQ(nBlock == 0, log.Contains("[Cache Miss]"));
      EXPECT_EQ(nBlock != 0, log.Contains("[Cache Hit]"));
      auto* f = dynamic_cast<FaceBeautifyTaskData*>(pData);
      ASSERT_NE(nullptr, f);
      EXPECT_TRUE(f->setOwnedFaces.empty());
      EXPECT_EQ(S_OK, processor->m_fnRelaseTaskData(pData));  // frees nothing of the cache's
    }
  };
  blocks(&eyes, &faces.eyes);
  blocks(&thinning, &faces.thinning);
  ASSERT_EQ(4u, cache.eyes.size());  // keys 2 x face and 2 x face + 1
  EXPECT_EQ(1u, cache.eyes.count(2));
  EXPECT_EQ(1u, cache.eyes.count(5));
  ASSERT_EQ(2u, cache.thinning.size());
  // Thinning data is keyed by the face itself, 1 and 2, unlike the eyes' two keys per face. The
  // arrays are still there after six releases.
  EXPECT_NE(nullptr, cache.thinning.at(1).pMask);
  EXPECT_NE(nullptr, cache.thinning.at(2).pArrays[0]);
}

// The steps build on each other: no effect linked, then no points adjuster, then a null setting,
// then a face without points. One log collects them all, which works because each expected message
// names a different pointer.
TEST(FaceProcessors, RefusalsAndAnswers) {
  TwoFaces faces;
  CEyeEnlarge eyeEffect;
  CSetEyeEnlarge eyes;
  LogCapture log;
  // Without a linked effect the answer is 0, the same as for a setting that does have an effect,
  // so only the log tells the two apart.
  EXPECT_EQ(0, eyes.IsNoEffect(&faces.eyes));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnBOOL_] m_pProcessor is nullptr!"));
  tagVxRECT bound{};
  EXPECT_EQ(E_POINTER, eyes.GetBoundRect(kW, kH, &faces.eyes, {0, 0, 10, 10}, bound));
  eyes.Init(&eyeEffect);
  EXPECT_EQ(0, eyes.IsSupportInPlace());
  EXPECT_EQ(0, eyes.IsNoEffect(&faces.eyes));
  for (auto& f : faces.eyes.mapEffectSetting) f.second.nAmount = 0;
  EXPECT_EQ(1, eyes.IsNoEffect(&faces.eyes));
  EXPECT_EQ(E_POINTER, eyes.GetBoundRect(kW, kH, &faces.eyes, {0, 0, 10, 10}, bound));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_pFeaturePointsAdjuster is nullptr!"));
  CFeaturePointsAdjuster adjuster;
  eyes.SetFeaturePointsMaker(&adjuster);
  // A null setting is logged but still answers S_OK, and the caller's rectangle keeps its values;
  // the 3 checked below is the one set here.
  const tagVxRECT untouched{1, 2, 3, 4};
  bound = untouched;
  EXPECT_EQ(S_OK, eyes.GetBoundRect(kW, kH, nullptr, {0, 0, 10, 10}, bound));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnBOOL_] pEyeEnlargeSetting is nullptr!"));
  EXPECT_EQ(3, bound.right);
  // A face entry without points ends the preparation.
  faces.eyes.mapEffectSetting.at(2).pFaceFPts = nullptr;
  // The amounts are still 0 from above, yet the missing points of face 2 end the preparation.
  // Whatever it left in pData is handed to the release all the same.
  BaseTaskData* pData = nullptr;
  EXPECT_EQ(E_POINTER, eyes.m_fnPrepareTask(WholePicture(kW, kH), &faces.eyes, tagPixelBuffer(), &pData));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] it_begin->second.pFaceFPts is nullptr!"));
  EXPECT_EQ(S_OK, eyes.m_fnRelaseTaskData(pData));
}
