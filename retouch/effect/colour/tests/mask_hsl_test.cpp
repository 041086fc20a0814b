// HSL through masks: the slider sums in steps of full strength, the hue
// move across 0 degrees, greys left alone, and the setting with its hue
// maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "MaskTestTiles.h"
#include "kit/TestSwitches.h"
#include "retouch/effect/colour/HSVMaskSetting.h"
#include "imaging/common/FastHSV.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

// One control serves all the tests here, so what belongs to a single run is kept in Job. It is not
// const because one test needs the non-const overloads of the steps.
CHSVColorControl& Control() {
  static CHSVColorControl s_control;
  return s_control;
}

// Holds what one masked pass needs. Set the sliders first, then call Generate, then Apply: the hue
// maps are made from the sliders in Generate, while the other sliders are handed over again in
// Apply.
struct Job {
  std::vector<CHSVSetting> settings;
  std::vector<TestMask> masks;
  std::vector<tagBufferData> buffers;
  CHSVMaskData data;
  CHSVMaskSetting setting;

  Job(int nMasks, int w, int h, int bytes, int value, int boundary) {
    tagMaskHSLSettingArray rec;
    rec.nCount = nMasks;
    setting = CHSVMaskSetting(rec);
    for (int i = 0; i < nMasks; ++i) masks.push_back(FilledMask(w, h, bytes, value));
    // The buffers are taken only once every mask is in place, because growing the vector could
    // move a mask that a buffer already refers to.
    for (TestMask& m : masks) buffers.push_back(m.Buffer(boundary));
  }
  HRESULT Generate() { return Control().GenerateEffectData(&setting, &data); }
  HRESULT Apply(TestTile& src, TestTile& dst) {
    tagPixelBuffer i = src.Buffer(), o = dst.Buffer();
    return Control().ApplyMaskHSVMapping(i, o, buffers.data(), setting.vecCHSVSetting, &data);
  }
};

// A pixel of the given hue, saturation and value as the fast conversion
// reads it back.
void Pixel(PIXEL* p, PIXEL r, PIXEL g, PIXEL b) { p[2] = r, p[1] = g, p[0] = b; }

// Converts the expected HSV with the function the pass is held to, so no tolerance is needed. The
// fourth element is not looked at.
void ExpectHSV(const PIXEL* d, uint32_t h, uint32_t s, uint32_t v) {
  PIXEL r, g, b;
  FastHSVtoRGB48(h, s, v, r, g, b);
  EXPECT_EQ(d[2], r);
  EXPECT_EQ(d[1], g);
  EXPECT_EQ(d[0], b);
}

}  // namespace

TEST(MaskHSL, LuminanceSumsRunInFullSteps) {
  pipelinekit::ScopedSwitches switches;
  for (int nMasks : {1, 2})
    for (bool bStripes : {false, true}) {
      RetouchModuleInfo::s_bEnableSBMT = bStripes;
      Job job(nMasks, 3, 2, 1, 255, 255);
      for (CHSVSetting& s : job.setting.vecCHSVSetting) s.nColorLuminance[Hue_Red] = 100;
      ASSERT_EQ(job.Generate(), S_OK);
      TestTile src = RandomTile(3, 2, 1), dst = RandomTile(3, 2, 2, 5);
      // Red above equal green and blue gives hue 0, so the luminance slider of the red band alone
      // decides the result.
      Pixel(src.at(1, 1), 50000, 10000, 10000);
      uint32_t h, s, v;
      FastRGB48toHSV(50000, 10000, 10000, h, s, v);
      ASSERT_EQ(h, 0u);
      ASSERT_EQ(job.Apply(src, dst), S_OK);
      int S = static_cast<int>(s), V = static_cast<int>(v);
      // A slider of 100 under a full mask is one step of 1024. Two masks make two such steps, the
      // second starting from the S and V that the first one left, not one step of double size.
      for (int k = 0; k < nMasks; ++k) Control().m_fnAdjustMaskLuminanceProPhotoRGB_INT(0, S, V, 1024, false);
      ExpectHSV(dst.at(1, 1), 0, static_cast<uint32_t>(S), static_cast<uint32_t>(V));
      EXPECT_EQ(dst.at(1, 1)[3], 0x1234);
      // Without this the test would also pass if the step did nothing.
      EXPECT_NE(V, static_cast<int>(v));
    }
}

// 8- and 16-bit masks at full weight.
TEST(MaskHSL, HueMoveAcrossZero) {
  for (int bytes : {1, 2}) {
    const int full = bytes == 1 ? 255 : 65535;
    Job job(1, 1, 1, bytes, full, full);
    // Some hue slider must be non-zero before Generate, or no hue change is recorded; the amount
    // does not matter, as the table entry is overwritten below.
    job.setting.vecCHSVSetting[0].nColorHue[Hue_Red] = 10;
    ASSERT_EQ(job.Generate(), S_OK);
    ASSERT_TRUE(job.data.bHueChanged);
    // A pixel of hue 500, and a map that sends it to 35500.
    PIXEL g = 0;
    uint32_t h = 0, s = 0, v = 0;
    // Red stays the largest channel and blue the smallest, so raising green only moves the hue up
    // from 0. Hue 500 is 5 degrees, a twelfth of the way to 60, which puts green near 14167.
    for (g = 10000; g < 60000; ++g) {
      FastRGB48toHSV(60000, g, 10000, h, s, v);
      if (h == 500) break;
    }
    ASSERT_EQ(h, 500u);
    // From 500 to 35500 the short way is 1000 back through 0, not 35000 forward.
    const_cast<int*>(job.data.hueAdjusters[0].GetTable())[500] = 35500;
    TestTile src = RandomTile(1, 1, 1), dst = RandomTile(1, 1, 2);
    Pixel(src.at(0, 0), 60000, g, 10000);
    job.setting.vecCHSVSetting[0].nColorHue[Hue_Red] = 0;  // the sliders are not read for the hue
    ASSERT_EQ(job.Apply(src, dst), S_OK);
    // 35501 is 999 back from 500, one unit short of the mapped hue.
    ExpectHSV(dst.at(0, 0), 35501, s, v);
  }
}

TEST(MaskHSL, GreysAndEmptyMasksOnlyMakeTheRoundTrip) {
  // With 255 the masks are full and only the grey first row is checked; with 0 they are empty and
  // every pixel must come through in spite of the strong sliders.
  for (int value : {255, 0}) {
    // The samples are 16 bits wide but the boundary is 255, so 255 already means full weight.
    Job job(2, 4, 3, 2, value, 255);
    for (CHSVSetting& s : job.setting.vecCHSVSetting) {
      for (int b = 0; b < 8; ++b) s.nColorHue[b] = 50, s.nColorSaturation[b] = -70, s.nColorLuminance[b] = 90;
      s.nVibrancy = 60;
    }
    ASSERT_EQ(job.Generate(), S_OK);
    TestTile src = RandomTile(4, 3, 7), dst = RandomTile(4, 3, 8);
    for (int x = 0; x < 4; ++x) Pixel(src.at(x, 0), 1000 * x + 7, 1000 * x + 7, 1000 * x + 7);
    ASSERT_EQ(job.Apply(src, dst), S_OK);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        if (value != 0 && y != 0) continue;
        const PIXEL* p = src.at(x, y);
        uint32_t h = 0, s, v;
        FastRGB48toHSV(p[2], p[1], p[0], h, s, v);
        // The pass converts to HSV and back even where nothing changes, so the result is compared
        // with that round trip and not with the source pixel.
        ExpectHSV(dst.at(x, y), h, s, v);
      }
  }
}

TEST(MaskHSL, Steps) {
  // A full decrease of saturation leaves none.
  for (int v : {0, 16000, 32640}) {
    int S = 20000, V = v;
    Control().m_fnAdjustMaskSaturationProPhotoRGB_INT(0, S, V, 1024, true);
    EXPECT_EQ(S, 0) << v;
  }
  // A full vibrancy increase on a middle band follows the low and high
  // curves: at value 0 only the low one.
  int S = 9792, V = 0;
  // The first amount is the sum of the two that follow, here 1024 + 0 and in the next test 500 +
  // 200. The expected 24480 is 2.5 times the starting 9792.
  Control().m_fnAdjustMaskVibrancyProPhotoRGB_INT(0, S, V, 1024, 1024, 0, false, Hue_Green, Hue_Aqua);
  EXPECT_EQ(S, 24480);
}

TEST(MaskHSL, NonConstStepsForwardToTheConstOnes) {
  // Both references name the same object, so the two overloads read the same tables and only
  // constness picks between them.
  CHSVColorControl& mutableControl = Control();
  const CHSVColorControl& constControl = Control();
  for (bool bDecrease : {false, true}) {
    // Each pair is carried through all three steps, so every step starts from what the one before
    // it left, and a difference would carry on into the later ones.
    int S1 = 12000, V1 = 20000, S2 = S1, V2 = V1;
    EXPECT_EQ(S_OK, mutableControl.m_fnAdjustMaskLuminanceProPhotoRGB_INT(0, S1, V1, 700, bDecrease));
    constControl.m_fnAdjustMaskLuminanceProPhotoRGB_INT(0, S2, V2, 700, bDecrease);
    EXPECT_EQ(S2, S1);
    EXPECT_EQ(V2, V1);
    EXPECT_EQ(S_OK, mutableControl.m_fnAdjustMaskSaturationProPhotoRGB_INT(0, S1, V1, 700, bDecrease));
    constControl.m_fnAdjustMaskSaturationProPhotoRGB_INT(0, S2, V2, 700, bDecrease);
    EXPECT_EQ(S2, S1);
    EXPECT_EQ(S_OK, mutableControl.m_fnAdjustMaskVibrancyProPhotoRGB_INT(0, S1, V1, 700, 500, 200, bDecrease,
                                                                          Hue_Green, Hue_Aqua));
    constControl.m_fnAdjustMaskVibrancyProPhotoRGB_INT(0, S2, V2, 700, 500, 200, bDecrease, Hue_Green, Hue_Aqua);
    EXPECT_EQ(S2, S1);
    EXPECT_EQ(V2, V1);
    EXPECT_NE(12000, S1) << "the steps changed something";
  }
}

TEST(MaskHSL, RefusesWhatItCannotRead) {
  Job job(1, 2, 2, 1, 255, 255);
  ASSERT_EQ(job.Generate(), S_OK);
  // dst starts as a copy of src, so the comparison after the refused calls shows that none of them
  // wrote a pixel.
  TestTile src = RandomTile(2, 2, 1), dst = src;
  tagPixelBuffer i = src.Buffer(), o = dst.Buffer();
  const std::vector<CHSVSetting> none;
  EXPECT_EQ(Control().ApplyMaskHSVMapping(i, o, job.buffers.data(), none, &job.data), E_INVALIDARG);
  EXPECT_EQ(Control().ApplyMaskHSVMapping(i, o, nullptr, job.setting.vecCHSVSetting, &job.data), E_POINTER);
  std::vector<CHSVSetting> two = job.setting.vecCHSVSetting;
  two.push_back(two[0]);
  // Two settings do not fit data generated for one mask.
  EXPECT_EQ(Control().ApplyMaskHSVMapping(i, o, job.buffers.data(), two, &job.data), E_INVALIDARG);
  job.buffers[0].nChannelBoundary = 0;
  EXPECT_EQ(job.Apply(src, dst), E_INVALIDARG);
  // The boundary is still 0 here, so E_POINTER shows that the pointer is checked before the
  // boundary.
  job.buffers[0].pBuffer = nullptr;
  EXPECT_EQ(job.Apply(src, dst), E_POINTER);
  EXPECT_EQ(src.px, dst.px);
  CHSVMaskSetting empty;
  CHSVMaskData data;
  // A default setting holds no masks, and generation refuses it.
  EXPECT_EQ(Control().GenerateEffectData(&empty, &data), E_POINTER);
}

TEST(MaskHSL, Setting) {
  tagMaskHSLSettingArray rec;
  rec.nCount = 47;
  rec.hslSettingArray[3].nColorSaturation[2] = 40;
  rec.nMaskID[3] = 8;
  CHSVMaskSetting s(rec);
  // A count of 47 is cut to 46, and the cut count is also what goes back into the task record
  // below.
  ASSERT_EQ(s.vecCHSVSetting.size(), 46u);
  EXPECT_EQ(s.vecCHSVSetting[3].eFunctionID, FUNCTION_SET_HSLCOLOR);
  EXPECT_TRUE(CHSVColorControl::IsMaskHSLNoEffect(CHSVMaskSetting(tagMaskHSLSettingArray{}).vecCHSVSetting));
  EXPECT_FALSE(CHSVColorControl::IsMaskHSLNoEffect(s.vecCHSVSetting));
  std::unique_ptr<CBaseTaskInfo> copy(s.DeepCopy());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->IsEqual(&s));
  rec.hslSettingArray[3].nColorSaturation[2] = 41;
  CHSVMaskSetting other(rec);
  // The cast picks the overload. As task info the whole setting counts, so 41 against 40 differs;
  // as an effect setting only what shapes the hue maps counts, so a saturation change is equal and
  // a hue change is not.
  EXPECT_FALSE(other.IsEqual(static_cast<const CBaseTaskInfo*>(&s)));
  EXPECT_TRUE(other.IsEqual(static_cast<const CBaseEffectSetting*>(&s)));  // the hue maps stay
  rec.hslSettingArray[3].nColorHue[2] = 1;
  EXPECT_FALSE(CHSVMaskSetting(rec).IsEqual(static_cast<const CBaseEffectSetting*>(&s)));
  EXPECT_EQ(other.Update(&s), S_OK);
  EXPECT_TRUE(other.IsEqual(static_cast<const CBaseTaskInfo*>(&s)));
  tagTaskInfo t{};
  EXPECT_EQ(s.GetTrTaskInfo(t), S_OK);
  EXPECT_EQ(t.tagMaskHSLSettingArray.nCount, 46);
  EXPECT_EQ(t.tagMaskHSLSettingArray.nMaskID[3], 8);
  EXPECT_EQ(t.tagMaskHSLSettingArray.hslSettingArray[3].nColorSaturation[2], 40);
  CHSVMaskData data;
  ASSERT_EQ(Control().GenerateEffectData(&s, &data), S_OK);
  EXPECT_EQ(data.nCount, 46);
  // Only a saturation slider is set, so no mask needs a hue map.
  EXPECT_FALSE(data.bHueChanged);
  // The device's generation makes the same maps; another data kind is refused.
  rec.hslSettingArray[5].nColorHue[1] = 30;
  // The record still has the hue of 1 set for mask 3, so two of the 46 masks move hues.
  CHSVMaskSetting moved(rec);
  CHSVMaskData host, device;
  ASSERT_EQ(Control().GenerateEffectData(&moved, &host), S_OK);
  ASSERT_EQ(Control().GenerateEffectData_OCL(&moved, &device), S_OK);
  ASSERT_EQ(device.nCount, host.nCount);
  EXPECT_EQ(device.bHueChanged, host.bHueChanged);
  for (int m = 0; m < host.nCount; ++m) {
    const int* a = host.hueAdjusters[m].GetTable();
    const int* b = device.hueAdjusters[m].GetTable();
    // A mask may have no table at all; host and device must agree on that before the entries are
    // compared.
    ASSERT_EQ(a == nullptr, b == nullptr) << m;
    if (a) {
      EXPECT_TRUE(std::equal(a, a + host.hueAdjusters[m].GetBoundary(), b)) << m;
    }
  }
  CHSVData hslData;
  EXPECT_EQ(Control().GenerateEffectData_OCL(&moved, &hslData), E_INVALIDARG);
}
