// The HSL, hue-shift and saturation processors alone and through the
// pipeline: each task reaches its processor through the factory table and
// renders, under every block configuration, what its processor gives on
// the whole image at once; the saturation's device form follows the
// double-precision reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HslTestSetting.h"
#include "LogCapture.h"
#include "imaging/common/FastHSV.h"
#include "retouch/interface/EffectHandler.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "retouch/tasks/HslProcessors.h"
#include "kit/PipelineKit.h"
#include "kit/TileMatrix.h"
#include "WholeImage.h"

using namespace pipelinekit;

namespace {

// HSL and hue shift share one effect object, and the requested version is ignored. The pointers
// lead into the handler itself, so it must outlive every render that uses it; any other function
// gets null.
class ColourHandler : public CEffectHandler {
 public:
  void* GetEffectByID(_FUNCTION_ID id, EFFECT_VERSION) override {
    switch (id) {
      case FUNCTION_SET_HSLCOLOR:
      case FUNCTION_SET_HUESHIFT: return &m_hsv;
      case FUNCTION_SET_SATURATION: return &m_saturation;
      default: return nullptr;
    }
  }
  CHSVColorControl m_hsv;
  CSaturationControl m_saturation;
};

std::shared_ptr<CBaseTaskInfo> Saturation(int s) {
  tagSaturationSetting r;
  r.nSaturation = s;
  return std::make_shared<CSaturationSetting>(r);
}

// Unlike the saturation setting, this one takes its function ID and version from a CSettingInfo,
// so both are filled in before it is built.
std::shared_ptr<CBaseTaskInfo> HueShift(float f) {
  tagHueShiftSetting r;
  r.fHueShift = f;
  CSettingInfo info;
  info.eFunctionID = FUNCTION_SET_HUESHIFT;
  info.eEffectVersion = EFFECT_VERSION_8;
  return std::make_shared<CHueShiftSetting>(r, info);
}

class ColourPipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CTaskProcessorTable::RegisterBuiltIn(); }
  ColourHandler m_handler;
  ScopedSwitches m_restore;
};

// The reference comes from the whole image in one go, and the tolerance of 0 leaves no room for
// differences at block edges.
TEST_F(ColourPipeline, EveryTilingGivesTheWholeImageResult) {
  const Image16 source = MakeImage16(23, 19, 3, 11);
  RenderOptions options;
  options.pHandler = &m_handler;
  struct Case {
    std::string name;
    // A function rather than a finished task, so each setting is built only when its case runs.
    std::function<std::shared_ptr<CBaseTaskInfo>()> make;
    bool bDeviceToo;  // the device configurations render it on the host too
  } cases[] = {
      {"HSL bands", [] { return std::make_shared<CHSVSetting>(EverySlider()); }, false},
      {"hue shift", [] { return HueShift(0.3f); }, true},
      {"hue shift back", [] { return HueShift(-0.85f); }, true},
      {"saturation up", [] { return Saturation(45); }, false},
      {"saturation down", [] { return Saturation(-60); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto task = c.make();
    const Image16 ref = WholeImage(source, task, m_handler);
    EXPECT_NE(ref.px, source.px) << "the case must change the picture";
    // Only the hue shift also runs under the device configurations. HSL and saturation have device
    // forms of their own that are not bit-exact, so they stay on host configurations here and are
    // compared with a tolerance in the next test.
    ExpectTilesEqual(source, {task}, ref, 0, options, c.bDeviceToo ? EveryConfiguration() : HostConfigurations());
  }
}

// On the device the HSL bands and the saturation follow the host's
// double-precision references.
TEST_F(ColourPipeline, DeviceFormsFollowTheReferences) {
  if (!HaveOpenCL()) GTEST_SKIP() << "no OpenCL device";
  const Image16 source = MakeImage16(45, 31, 2, 5);
  struct Case {
    std::string name;
    std::shared_ptr<CBaseTaskInfo> task;
    // This log line proves that the device processor ran; without it, a render done on the host
    // could pass the comparison unnoticed.
    const char* pszEntry;
    int nTolerance;
  } cases[] = {
      {"HSL bands", std::make_shared<CHSVSetting>(EverySlider()), "INTERFACE: CSetHSLColorOCL::m_fnProcessTask() entry",
       2},
      {"saturation up", Saturation(45), "INTERFACE: CSetSaturationOCL::m_fnProcessTask() entry", 8},
      {"saturation down", Saturation(-60), "INTERFACE: CSetSaturationOCL::m_fnProcessTask() entry", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reference starts as a copy of the source, which lets the HSL branch map it in place.
    Image16 in = source, ref = source;
    tagPixelBuffer input = View(in), output = View(ref);
    if (c.task->eFunctionID == FUNCTION_SET_HSLCOLOR) {
      CHSVData data;
      // The data must be generated first, because MapPixel works from it for every pixel.
      ASSERT_EQ(m_handler.m_hsv.GenerateEffectData(static_cast<CBaseEffectSetting*>(c.task.get()), &data), S_OK);
      for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
          PIXEL* p = ref.at(x, y);
          uint32_t h = 0, s, v;
          // The channels go in as p[2], p[1], p[0] and come back in the same order. p[3] is not
          // passed, so it keeps the source's value.
          FastRGB48toHSV(p[2], p[1], p[0], h, s, v);
          m_handler.m_hsv.MapPixel(data, h, s, v);
          FastHSVtoRGB48(h, s, v, p[2], p[1], p[0]);
        }
    } else {
      const int s = static_cast<const CSaturationSetting*>(c.task.get())->nSaturation;
      // A separate object keeps the boundary and amount set here out of the handler's effect,
      // which the render below uses.
      CSaturationControl reference;
      reference.SetBoundary(65535);
      reference.SetSaturation(s);
      // The sign selects the colour space of the reference: 45 goes through LAB and -60 through
      // LUV.
      ASSERT_EQ(s > 0 ? reference.ApplySaturationProPhotoRGB_LAB(input, output)
                      : reference.ApplySaturationProPhotoRGB_LUV(input, output),
                S_OK);
    }
    for (int blocks : {1, 3}) {
      // A new capture for each block count means that each render has to log its own entry line.
      LogCapture log;
      RenderOptions options;
      options.pHandler = &m_handler;
      // Starting from a failure code means a render that never sets hr cannot pass the check.
      HRESULT hr = E_FAIL;
      const Image16 out = RenderConfig(source, {c.task}, Config{blocks, true, 2, true}, hr, options);
      ASSERT_EQ(hr, S_OK);
      EXPECT_TRUE(log.Contains(c.pszEntry));
      EXPECT_LE(MaxDifference(ref, out), c.nTolerance) << blocks << " blocks";
    }
  }
}

TEST_F(ColourPipeline, SkipTests) {
  CSetHSLColor hsl;
  CSetHueShift hue;
  CSetSaturation sat;
  const auto hslTask = std::make_shared<CHSVSetting>(EverySlider());
  // Without the effect every task is skipped.
  EXPECT_EQ(hsl.IsNoEffect(hslTask.get()), 1);
  // In-place support depends on the effect too: it is 0 here and becomes 1 after Init.
  EXPECT_EQ(hsl.IsSupportInPlace(), 0);
  hsl.Init(&m_handler.m_hsv);
  hue.Init(&m_handler.m_hsv);
  sat.Init(&m_handler.m_saturation);
  EXPECT_EQ(hsl.IsSupportInPlace(), 1);
  EXPECT_EQ(sat.IsSupportInPlace(), 1);
  EXPECT_EQ(hsl.IsNoEffect(hslTask.get()), 0);
  EXPECT_EQ(hsl.IsNoEffect(std::make_shared<CHSVSetting>().get()), 1);
  auto outside = std::make_shared<CHSVSetting>(EverySlider());
  // One slider beyond the limit, 101, is enough to skip the whole task, although all the others
  // are usable.
  outside->nColorLuminance[3] = 101;
  EXPECT_EQ(hsl.IsNoEffect(outside.get()), 1);
  {
    // A missing task: the HSL test logs it as a pointer check, the others as a test.
    LogCapture log;
    EXPECT_EQ(hsl.IsNoEffect(nullptr), 1);
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pTaskInfo is nullptr!"));
    EXPECT_EQ(sat.IsNoEffect(nullptr), 1);
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnEx_] pTaskInfo is nullptr!"));
  }
  // The temporary setting lives until the end of the full statement, so the raw pointer stays
  // valid during the call.
  EXPECT_EQ(hue.IsNoEffect(HueShift(0).get()), 1);
  // Only an exact zero is skipped; there is no tolerance, so even a shift of 0.000001 counts as an
  // effect.
  EXPECT_EQ(hue.IsNoEffect(HueShift(1e-6f).get()), 0);
  // The usable range is -100 to 100 without 0. Values outside it are skipped, not clamped.
  for (int s : {0, 101, -101}) EXPECT_EQ(sat.IsNoEffect(Saturation(s).get()), 1) << s;
  EXPECT_EQ(sat.IsNoEffect(Saturation(-100).get()), 0);
  EXPECT_EQ(sat.IsNoEffect(HueShift(0.5f).get()), 1);  // another class
  // The two settings are separate objects, so equality must come from the amount and not from the
  // address.
  EXPECT_EQ(sat.IsEqualTask(Saturation(20).get(), Saturation(20).get()), 1);
  EXPECT_EQ(sat.IsEqualTask(Saturation(20).get(), Saturation(21).get()), 0);
  EXPECT_EQ(sat.IsEqualTask(Saturation(20).get(), nullptr), 0);
}

// Processors called without an effect, a task or their data must answer E_POINTER instead of
// touching the pixels.
TEST_F(ColourPipeline, MissingPartsAreRefused) {
  Image16 img = MakeImage16(5, 4, 0, 2);
  tagPixelBuffer b = View(img);
  BaseTaskData data;
  CSetSaturation sat;
  // The effect is the only part missing here, as Init comes on the next line.
  EXPECT_EQ(ProcessCall::Run(&sat, Saturation(20).get(), &data, b, b), E_POINTER);
  sat.Init(&m_handler.m_saturation);
  EXPECT_EQ(ProcessCall::Run(&sat, nullptr, &data, b, b), E_POINTER);
  CSetHSLColor hsl;
  hsl.Init(&m_handler.m_hsv);
  EXPECT_EQ(ProcessCall::Run(&hsl, nullptr, nullptr, b, b), E_POINTER);
  EXPECT_EQ(ProcessCall::Run(&hsl, nullptr, &data, b, b), E_POINTER);  // no HSL data
  EXPECT_EQ(hsl.GenerateEffectData(nullptr, data.pEffectData, 5, 4), E_POINTER);
  // A second generation keeps and refreshes the record it is given.
  CBaseEffectData* pData = nullptr;
  auto task = std::make_shared<CHSVSetting>(EverySlider());
  ASSERT_EQ(hsl.GenerateEffectData(task.get(), pData, 5, 4), S_OK);
  CBaseEffectData* first = pData;
  // pData is no longer null, so this call must reuse the record; a new one would change the
  // address and leave the first without an owner.
  ASSERT_EQ(hsl.GenerateEffectData(task.get(), pData, 5, 4), S_OK);
  EXPECT_EQ(pData, first);
  // The record belongs to the caller, and since both calls returned the same one it is deleted
  // once.
  delete pData;
}

}  // namespace
