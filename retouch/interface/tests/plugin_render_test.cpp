// Renders through the staged plug-in of the masked tone family: task records
// pushed on an image reach the effect objects of the handler's registry,
// with OpenCL off and on, and give what the effect gives applied directly
// to the whole image.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "retouch/effect/masks/ExposureData.h"
#include "retouch/interface/ImageRetouchInterfaces.h"
#include "retouch/effect/masks/MaskExposureAdjuster.h"
#include "retouch/effect/masks/MaskExposureAdjusterConfig.h"
#include "StagedRetouchPlugin.h"
#include "TestHarness.h"

namespace {

using namespace plugintest;

constexpr int kWidth = 83, kHeight = 37;

// A 16-bit working-space source: ramps over the whole range in every
// channel, so every curve segment is crossed.
std::vector<PIXEL> Source() {
  std::vector<PIXEL> px(static_cast<size_t>(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      PIXEL* p = &px[(static_cast<size_t>(y) * kWidth + x) * 4];
      p[0] = static_cast<PIXEL>((x * 65535) / (kWidth - 1));
      p[1] = static_cast<PIXEL>((y * 65535) / (kHeight - 1));
      p[2] = static_cast<PIXEL>(((x * 7 + y * 13) * 211) & 0xFFFF);
      p[3] = 65535;
    }
  return px;
}

tagTaskInfo ExposureRecord(int id, int version, double stops) {
  tagTaskInfo record;
  record.functionId = id;
  record.effectVersion = version;
  record.tagToneSetting.dExposure = stops;
  return record;
}

// One object of the plug-in: an image, the records, the output task, one run.
struct RenderResult {
  HRESULT hr = E_FAIL;
  std::vector<PIXEL> out;
  std::vector<tagTaskInfo> queued;
};

// `bChooseDevice` false switches OpenCL on and chooses no device.
RenderResult Render(const std::vector<tagTaskInfo>& records, bool bOCL, bool bChooseDevice = true) {
  RenderResult result;
  Plugin& p = ThePlugin();
  void* instance = nullptr;
  p.create(instance, L"test");
  if (!instance) return result;
  auto* r = p.Query<IImageRetouch3>("IImageRetouch3", instance);
  signed char on = bOCL ? 1 : 0;
  EXPECT_EQ(S_OK, r->ConfigProperty(RETOUCH_PROPERTY_SET_ENABLE_OCL, 1, &on));
  if (bOCL && bChooseDevice) {
    // As the module does: the first device, chosen once OpenCL is on.
    tagoclDevInfo device;
    EXPECT_EQ(S_OK, r->GetDeviceInfo(1, &device));
    EXPECT_EQ(S_OK, r->SelectDevice(device));
  }
  std::vector<PIXEL> source = Source();
  result.out.assign(source.size(), 7);
  tagBufferData src = WorkingBuffer16(source.data(), kWidth, kHeight);
  ImageSetting setting;
  EXPECT_EQ(S_OK, r->SetImage(1, &src, setting));
  EXPECT_EQ(S_OK, r->RegisterImageRatio(1, 10, 1.0f, src));
  for (tagTaskInfo record : records) EXPECT_EQ(S_OK, r->Image_PushTask(1, 10, record)) << record.functionId;
  tagTaskInfo output;
  output.functionId = FUNCTION_GET_BUFFER;
  output.effectVersion = EFFECT_VERSION_LATEST;
  output.tagOutputBufferSetting.pBuffer = reinterpret_cast<BYTE*>(result.out.data());
  output.tagOutputBufferSetting.nWidth = kWidth;
  output.tagOutputBufferSetting.nHeight = kHeight;
  output.tagOutputBufferSetting.nStride = kWidth * 8;
  output.tagOutputBufferSetting.ePixelFormat = PIXEL_ARGB64;
  output.tagOutputBufferSetting.eColorSpace = ROMMRGB_SPACE;
  EXPECT_EQ(S_OK, r->Image_PushTask(1, 10, output));
  for (unsigned i = 0;; ++i) {
    tagTaskInfo back;
    if (r->Image_GetTask(1, 10, i, back) != S_OK) break;
    result.queued.push_back(back);
  }
  EXPECT_EQ(S_OK, r->Image_StartRunAllTask(1, 10));
  tagROI roi{0, 0, kWidth, kHeight, 0.0f};
  result.hr = r->Image_RunAllTask(1, 10, roi);
  EXPECT_EQ(S_OK, r->ReleaseImage(1));
  p.destroy(instance);
  return result;
}

// The exposure effect of a version applied directly to the whole source.
std::vector<PIXEL> Reference(int version, double stops) {
  std::vector<PIXEL> px = Source();
  tagPixelBuffer b;
  b.pBuffer = px.data();
  b.nWidth = kWidth, b.nHeight = kHeight, b.nStride = kWidth * 4;
  b.nChannelNumber = 4, b.nChannelBoundary = 65535, b.nColorDepth = 16, b.eColorSpace = ROMMRGB_SPACE;
  HRESULT hr = E_FAIL;
  if (version >= EFFECT_VERSION_8) {
    CExposureData8 data;
    data.InitEffectData();
    hr = CMaskExposureAdjuster8().AdjustExposure(b, b, stops, nullptr, {}, &data);
  } else if (version >= EFFECT_VERSION_6) {
    CExposureData data;
    data.InitEffectData();
    hr = CMaskExposureAdjuster6().AdjustExposure(b, b, stops, nullptr, {}, &data);
  } else {
    CExposureData data;
    data.InitEffectData();
    CExposureSetting setting;
    setting.dExposure = stops;
    CMaskExposureAdjuster v3;
    v3.GenerateEffectData(&setting, &data);
    hr = v3.AdjustExposure(b, b, stops, nullptr, {}, &data);
  }
  EXPECT_EQ(S_OK, hr);
  return px;
}

int MaxDifference(const std::vector<PIXEL>& a, const std::vector<PIXEL>& b) {
  int d = a.size() == b.size() ? 0 : 65536;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

bool PluginHasOpenCL() {
  static const bool have = [] {
    void* instance = nullptr;
    ThePlugin().create(instance, L"test");
    if (!instance) return false;
    unsigned count = 0;
    const HRESULT hr = ThePlugin().Query<IImageRetouch3>("IImageRetouch3", instance)->GetDeviceCount(count);
    ThePlugin().destroy(instance);
    return hr == S_OK && count > 0;
  }();
  return have;
}

std::vector<bool> OpenCLModes() {
  std::vector<bool> modes = {false};
  if (PluginHasOpenCL()) modes.push_back(true);
  return modes;
}

TEST(RetouchPluginRender, KernelFileIsStagedBesideThePlugin) {
  struct stat st {};
  const std::string file = vxtest::AppDir() + "/Kernel/ImageRetouch/OCLKernels/AdjustMaskExposure12.ecl";
  ASSERT_EQ(0, stat(file.c_str(), &st)) << file;
  EXPECT_GT(st.st_size, 0);
}

// OpenCL switched on and no device chosen yet (the module switches it and
// chooses the device in two calls, and another thread's render may come
// between them): the render computes on the processor, with the bytes of a
// render with OpenCL off.
TEST(RetouchPluginRender, OpenCLOnBeforeADeviceIsChosenRendersOnTheProcessor) {
  ASSERT_TRUE(ThePlugin().Loaded());
  const std::vector<tagTaskInfo> records = {ExposureRecord(FUNCTION_SET_TONE, 10, 1.0),
                                            ExposureRecord(FUNCTION_SET_TONE_MASK, 7, -1.0)};
  const RenderResult off = Render(records, false);
  ASSERT_EQ(S_OK, off.hr);
  const RenderResult waiting = Render(records, true, false);
  EXPECT_EQ(S_OK, waiting.hr);
  EXPECT_EQ(off.out, waiting.out);
}

// The exposure record and the exposure of the tone and masked tone records,
// at the versions that translate them: each render equals the exposure effect of
// the version the record reaches, applied directly.
TEST(RetouchPluginRender, ExposureRecordsEqualTheEffectAppliedDirectly) {
  ASSERT_TRUE(ThePlugin().Loaded());
  struct Case {
    int id;
    int recordVersion;
    double stops;
    int taskVersion;    // of the exposure task the record becomes
    int effectVersion;  // of the effect that task runs on
  };
  const Case cases[] = {
      {FUNCTION_SET_EXPOSURE_MASK, 3, 1.0, 3, 3},
      // Only version 3 knows the exposure record itself.
      {FUNCTION_SET_EXPOSURE_MASK, 10, -1.0, 3, 3},
      {FUNCTION_SET_TONE_MASK, 10, 1.0, 8, 8},
      {FUNCTION_SET_TONE_MASK, 8, -1.0, 8, 8},
      {FUNCTION_SET_TONE_MASK, 7, 1.0, 6, 6},
      // Version 4's exposure task runs on version 3's effect.
      {FUNCTION_SET_TONE_MASK, 5, 1.0, 4, 3},
      // The exposure slider: the tone record's exposure.
      {FUNCTION_SET_TONE, 10, 1.0, 8, 8},
      {FUNCTION_SET_TONE, 6, -1.0, 6, 6},
      {FUNCTION_SET_TONE, 5, 1.0, 5, 3},
      {FUNCTION_SET_TONE, 3, -1.0, 3, 3},
  };
  for (bool bOCL : OpenCLModes())
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "record " << c.id << " v" << c.recordVersion << ", " << c.stops
                                        << " stops, ocl " << bOCL);
      const RenderResult result = Render({ExposureRecord(c.id, c.recordVersion, c.stops)}, bOCL);
      ASSERT_EQ(S_OK, result.hr);
      ASSERT_FALSE(result.queued.empty());
      EXPECT_EQ(FUNCTION_SET_EXPOSURE_MASK, result.queued[0].functionId);
      EXPECT_EQ(c.taskVersion, result.queued[0].effectVersion);
      EXPECT_EQ(c.stops, result.queued[0].tagMaskToneSettingArray.toneSetting_g.dExposure);
      const std::vector<PIXEL> ref = Reference(c.effectVersion, c.stops);
      EXPECT_NE(Source(), ref);
      // The device may round the last unit differently.
      EXPECT_LE(MaxDifference(ref, result.out), bOCL ? 1 : 0);
    }
}

// Records that change nothing give the input back: zero stops, and masked
// tone, dodge and burn and teeth records without masks, which reach their
// tasks and are skipped there.
TEST(RetouchPluginRender, RecordsWithoutEffectGiveTheInputBack) {
  ASSERT_TRUE(ThePlugin().Loaded());
  tagTaskInfo dodgeBurn;
  dodgeBurn.functionId = FUNCTION_SET_DODGEBURN_MASK;
  dodgeBurn.effectVersion = EFFECT_VERSION_LATEST;
  dodgeBurn.MaskDodgeBurnSetting.dDodgeExposure = 2.0;
  tagTaskInfo teeth;
  teeth.functionId = FUNCTION_SET_WHITENTOOTH_MASK;
  teeth.effectVersion = EFFECT_VERSION_LATEST;
  teeth.MaskToothSetting.nToothThreshold = -1;
  const std::vector<std::vector<tagTaskInfo>> lists = {
      {ExposureRecord(FUNCTION_SET_EXPOSURE_MASK, 3, 0.0)},
      {ExposureRecord(FUNCTION_SET_TONE_MASK, 10, 0.0)},
      {ExposureRecord(FUNCTION_SET_TONE, 10, 0.0)},
      {ExposureRecord(FUNCTION_SET_TONE_MASK, 6, 0.0), dodgeBurn, teeth},
  };
  for (bool bOCL : OpenCLModes())
    for (size_t i = 0; i < lists.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "list " << i << ", ocl " << bOCL);
      const RenderResult result = Render(lists[i], bOCL);
      ASSERT_EQ(S_OK, result.hr);
      EXPECT_EQ(Source(), result.out);
    }
}

// Each record becomes the tasks of its family in the order the image runs
// them: the masked tone record's exposure task comes before its tone task.
TEST(RetouchPluginRender, RecordsBecomeTheirFamilysTasks) {
  ASSERT_TRUE(ThePlugin().Loaded());
  tagTaskInfo tone = ExposureRecord(FUNCTION_SET_TONE_MASK, 8, 0.5);
  tone.tagMaskToneSettingArray.nCount = 1;
  tone.tagMaskToneSettingArray.nMaskType[0] = FUNCTION_EFFECTINFO_EMASK;
  tone.tagMaskToneSettingArray.nMaskID[0] = 4;
  tone.tagMaskToneSettingArray.toneSettingArray[0].dExposure = -0.75;
  tone.tagMaskToneSettingArray.toneSettingArray[0].nBrightness = 30;
  tagTaskInfo dodgeBurn;
  dodgeBurn.functionId = FUNCTION_SET_DODGEBURN_MASK;
  dodgeBurn.effectVersion = 3;
  dodgeBurn.MaskDodgeBurnSetting.dBurnExposure = -1.5;
  dodgeBurn.MaskDodgeBurnSetting.nBurnMaskType = FUNCTION_EFFECTINFO_EMASK;
  dodgeBurn.MaskDodgeBurnSetting.nBurnMaskID = 5;
  tagTaskInfo teeth;
  teeth.functionId = FUNCTION_SET_WHITENTOOTH_MASK;
  teeth.effectVersion = 3;
  teeth.MaskToothSetting.nToothBrightness = 40;
  teeth.MaskToothSetting.nToothThreshold = 9000;
  teeth.MaskToothSetting.nMaskType = FUNCTION_EFFECTINFO_EMASK;
  teeth.MaskToothSetting.nMaskID = 6;
  const RenderResult result = Render({tone, dodgeBurn, teeth}, false);
  ASSERT_EQ(5u, result.queued.size());
  // The image keeps its tasks in the family's run order: teeth before dodge
  // and burn, the output last.
  std::vector<int> ids;
  for (const tagTaskInfo& t : result.queued) ids.push_back(t.functionId);
  EXPECT_EQ((std::vector<int>{FUNCTION_SET_EXPOSURE_MASK, FUNCTION_SET_TONE_MASK, FUNCTION_SET_WHITENTOOTH_MASK,
                              FUNCTION_SET_DODGEBURN_MASK, FUNCTION_GET_BUFFER}),
            ids);
  EXPECT_EQ(0.5, result.queued[0].tagMaskToneSettingArray.toneSetting_g.dExposure);
  EXPECT_EQ(-0.75, result.queued[0].tagMaskToneSettingArray.toneSettingArray[0].dExposure);
  EXPECT_EQ(30, result.queued[1].tagMaskToneSettingArray.toneSettingArray[0].nBrightness);
  EXPECT_EQ(9000, result.queued[2].MaskToothSetting.nToothThreshold);
  EXPECT_EQ(5, result.queued[3].MaskDodgeBurnSetting.nBurnMaskID);
  EXPECT_EQ(-1.5, result.queued[3].MaskDodgeBurnSetting.dBurnExposure);
}

// The tone amounts of a tone record reach the tone task at the versions the
// factory table has a tone processor for (4, 6 and 8).
TEST(RetouchPluginRender, ToneAmountsReachTheToneTask) {
  ASSERT_TRUE(ThePlugin().Loaded());
  for (int v : {4, 6, 8, 10}) {
    tagTaskInfo tone = ExposureRecord(FUNCTION_SET_TONE, v, 0.0);
    tone.tagToneSetting.nBrightness = 30;
    const RenderResult result = Render({tone}, false);
    EXPECT_EQ(S_OK, result.hr) << v;
    EXPECT_NE(Source(), result.out) << v;
  }
}

}  // namespace
