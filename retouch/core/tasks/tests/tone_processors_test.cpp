// Tone-family processors: skip tests, building and reusing the effect data,
// and one block mapped through it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "LogCapture.h"
#include "ToneProcessors.h"

namespace {

// The count is set apart from the points, so a test can pair count 0 with points that would
// otherwise change the picture. The loop runs over x and indexes y alongside it, so y needs at
// least as many entries as x, and both must fit the setting's pivot arrays.
CToneLevelRGBSetting Curve(int n, std::vector<int> x, std::vector<int> y) {
  CToneLevelRGBSetting s;
  s.nPivotCount = n;
  for (size_t i = 0; i < x.size(); ++i) {
    s.nPivotX[i] = x[i];
    s.nPivotY[i] = y[i];
  }
  return s;
}

TEST(ToneProcessors, LevelSkipTestsAndMissingLinks) {
  CToneLevelControl effect;
  CSetLevel level;
  CSetLevelRGB rgb;
  LogCapture log;
  CToneLevelRGBSetting any = Curve(2, {0, 255}, {0, 100});
  // This has to run before Init, which links the processor to its effect; without that link the
  // answer is 1 plus a logged assert.
  EXPECT_EQ(rgb.IsNoEffect(&any), 1);  // no effect object
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnEx_] m_pProcessor is nullptr!"));
  ASSERT_EQ(level.Init(&effect), S_OK);
  ASSERT_EQ(rgb.Init(&effect), S_OK);
  EXPECT_EQ(rgb.IsNoEffect(nullptr), 3);
  EXPECT_EQ(rgb.IsNoEffect(&any), 0);
  // These are the same points as in the curve that answered 0 above, so the count alone makes this
  // one a no-effect setting.
  CToneLevelRGBSetting zero = Curve(0, {0, 255}, {0, 100});
  CToneLevelRGBSetting same = Curve(2, {0, 255}, {0, 255});
  EXPECT_EQ(rgb.IsNoEffect(&zero), 1);
  EXPECT_EQ(rgb.IsNoEffect(&same), 1);
  CToneLevelSetting none;
  EXPECT_EQ(level.IsNoEffect(&none), 1);
  EXPECT_EQ(level.IsSupportInPlace(), 1);
  EXPECT_EQ(level.IsEqualTask(&any, nullptr), 0);
  // A separate object with the same values, so equality cannot come from comparing addresses.
  CToneLevelRGBSetting copy(&any);
  EXPECT_EQ(level.IsEqualTask(&any, &copy), 1);
}

TEST(ToneProcessors, LevelDataBuiltReusedAndApplied) {
  CToneLevelControl effect;
  CSetLevelRGB rgb;
  ASSERT_EQ(rgb.Init(&effect), S_OK);
  CToneLevelRGBSetting halve = Curve(2, {0, 255}, {0, 128});
  CBaseEffectData* pData = nullptr;
  ASSERT_EQ(rgb.GenerateEffectData(&halve, pData, 0, 0), S_OK);
  ASSERT_TRUE(pData);
  // Frees the record even when a later ASSERT leaves the test early; pData stays usable as a plain
  // alias.
  std::unique_ptr<CBaseEffectData> owned(pData);
  // The pointer is passed by reference, so a copy is handed in: a replaced record would show up as
  // pSame differing from pData.
  CBaseEffectData* pSame = pData;
  ASSERT_EQ(rgb.GenerateEffectData(&halve, pSame, 0, 0), S_OK);
  EXPECT_EQ(pSame, pData);

  // A failing generation leaves no new record behind.
  CToneLevelRGBSetting bad = Curve(2, {0, 300}, {0, 128});
  CBaseEffectData* pNone = nullptr;
  EXPECT_EQ(rgb.GenerateEffectData(&bad, pNone, 0, 0), E_INVALIDARG);
  EXPECT_EQ(pNone, nullptr);

  std::vector<PIXEL> pixels = {65535, 0, 18953, 77};
  tagPixelBuffer buffer;
  buffer.pBuffer = pixels.data();
  buffer.nWidth = 1;
  buffer.nHeight = 1;
  buffer.nStride = 4;
  BaseTaskData task;
  task.pEffectData = pData;
  ASSERT_EQ(rgb.m_fnProcessTask(&halve, &task, buffer, buffer), S_OK);  // in place
  // The expected value is read from the generated table at the first channel's input, 65535, so
  // the test does not depend on how the curve rounds.
  const int half = static_cast<const CToneLevelRGBData*>(pData)->adjuster.GetTable()[65535];
  EXPECT_EQ(pixels[0], half);
  EXPECT_EQ(pixels[1], 0);
  EXPECT_EQ(pixels[3], 77);

  // The wrong kind of record never reaches the pixel call.
  CSetLevel level;
  ASSERT_EQ(level.Init(&effect), S_OK);
  LogCapture log;
  // The task still carries the record made by CSetLevelRGB, which CSetLevel refuses with the same
  // code as a null task.
  EXPECT_EQ(level.m_fnProcessTask(&halve, &task, buffer, buffer), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert] m_pProcessor->ApplyToneMapping( PixelBufferIn, pixelBufferOut, pLevelData ) , "
                           "Error! hr="));
  EXPECT_EQ(level.m_fnProcessTask(&halve, nullptr, buffer, buffer), E_POINTER);
}

}  // namespace
