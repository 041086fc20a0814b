// The black-and-white and tint processors: the mixer through the pipeline
// under every block configuration gives what its processor gives on the
// whole image at once, and a grey picture; the tint alone over a hand-made
// mask, its skip test and its refusals.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "EllipseTestMasks.h"
#include "LogCapture.h"
#include "WholeImage.h"
#include "kit/PipelineKit.h"
#include "kit/TileMatrix.h"
#include "retouch/interface/EffectHandler.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "retouch/tasks/BWProcessors.h"

using namespace pipelinekit;

namespace {

// Hands one CHSVColorControl to both the mixer and the tint, whatever version is asked, and null
// for other functions. The address leaves as void*, so the receiver has to read it back as exactly
// that class.
class BWHandler : public CEffectHandler {
 public:
  void* GetEffectByID(_FUNCTION_ID id, EFFECT_VERSION) override {
    return id == FUNCTION_SET_BLACKWHITE || id == FUNCTION_SET_BWTINT ? &m_hsv : nullptr;
  }
  CHSVColorControl m_hsv;
};

// Bands beyond Hue_COLOR_COUNT are dropped, and bands not given keep the record's defaults: {30,
// 30} sets entries 0 and 1 and leaves the rest.
std::shared_ptr<CBaseTaskInfo> Mixer(std::vector<int> bands) {
  tagBWLuminanceSetting r;
  for (size_t i = 0; i < bands.size() && i < static_cast<size_t>(Hue_COLOR_COUNT); ++i) r.nBWLuminance[i] = bands[i];
  CSettingInfo info;
  info.eFunctionID = FUNCTION_SET_BLACKWHITE;
  info.eEffectVersion = EFFECT_VERSION_3;
  return std::make_shared<CBWSetting>(r, info);
}

// The setting is returned by value, so a caller that passes its address on must first keep it in a
// local.
CTintSetting Tint(PIXEL r, PIXEL g, PIXEL b, double dAmount) {
  MaskTintSetting record;
  record.RGB[0] = r, record.RGB[1] = g, record.RGB[2] = b;
  record.dAmount = dAmount;
  record.nMaskType = 66;
  record.nMaskID = 1;
  return CTintSetting(record);
}

// Demands exact equality of the three colour channels; the fourth is not looked at.
bool EveryPixelGrey(const Image16& img) {
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const PIXEL* p = img.at(x, y);
      if (p[0] != p[1] || p[1] != p[2]) return false;
    }
  return true;
}

class BWPipeline : public ::testing::Test {
 protected:
  // The table must be filled before the first test, as WholeImage looks up its host processor
  // there.
  static void SetUpTestSuite() { CTaskProcessorTable::RegisterBuiltIn(); }
  BWHandler m_handler;
  ScopedSwitches m_restore;
};

TEST_F(BWPipeline, EveryTilingGivesTheWholeImageGrey) {
  const Image16 source = MakeImage16(23, 19, 3, 11);
  RenderOptions options;
  options.pHandler = &m_handler;
  // The empty list runs the record's default bands, the other one reaches both -100 and 100.
  // WholeImage expects the skip test to answer 0, so default bands too must count as an effect:
  // they still turn the picture grey.
  for (const auto& bands : {std::vector<int>{}, std::vector<int>{60, -40, 20, 0, -100, 100, 30, -10}}) {
    SCOPED_TRACE(bands.size());
    const auto task = Mixer(bands);
    const Image16 ref = WholeImage(source, task, m_handler);
    EXPECT_TRUE(EveryPixelGrey(ref));
    // The device pass gives the host's grey exactly.
    ExpectTilesEqual(source, {task}, ref, 0, options, EveryConfiguration());
  }
}

// The tint over a mask that covers the left half: the right half keeps its
// colour, and the pass gives the same whether it runs in place or not.
TEST_F(BWPipeline, TintGreysAndTintsUnderTheMask) {
  CSetBWTint tint;
  tint.Init(&m_handler.m_hsv);
  const CTintSetting setting = Tint(200, 120, 40, 70);
  ASSERT_EQ(tint.IsNoEffect(&setting), 0);
  const int w = 8, h = 5;
  std::vector<uint8_t> bytes(static_cast<size_t>(w) * h, 0);
  // With w = 8, columns 0 to 3 get full cover and columns 4 to 7 stay at 0; pixel (2, 3) is byte 3
  // * 8 + 2 = 26.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w / 2; ++x) bytes[static_cast<size_t>(y) * w + x] = 255;
  tagBufferData mask;
  mask.pBuffer = bytes.data();
  mask.nWidth = w, mask.nHeight = h, mask.nStride = w, mask.nChannelBoundary = 255;
  mask.ePixelFormat = PIXEL_GRAY8;
  MaskTaskData data;
  // The array element is a copy of the descriptor, but its pBuffer still points into bytes, which
  // therefore has to outlive both runs.
  data.pMaskArray = new tagBufferData[1]{mask};
  data.nMaskCount = 1;
  CBaseEffectData* pData = nullptr;
  ASSERT_EQ(tint.GenerateEffectData(const_cast<CTintSetting*>(&setting), pData, w, h), S_OK);
  std::unique_ptr<CBaseEffectData> owned(pData);
  data.pEffectData = pData;

  const Image16 source = MakeImage16(w, h, 0, 7);
  // Separate copies let the test see that a run with its own output leaves the input untouched,
  // while same serves as input and output at once.
  Image16 in = source, out = source, same = source;
  tagPixelBuffer input = View(in), output = View(out), inPlace = View(same);
  ASSERT_EQ(ProcessCall::Run(&tint, &setting, &data, input, output), S_OK);
  ASSERT_EQ(ProcessCall::Run(&tint, &setting, &data, inPlace, inPlace), S_OK);
  EXPECT_EQ(in.px, source.px);
  EXPECT_EQ(out.px, same.px);
  for (int y = 0; y < h; ++y)
    for (int x = w / 2; x < w; ++x)
      for (int k = 0; k < 3; ++k) EXPECT_EQ(out.at(x, y)[k], source.at(x, y)[k]) << x << "," << y;
  // Pixels hold blue in channel 0 and red in channel 2, whereas Tint puts red in RGB[0].
  int nTinted = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w / 2; ++x) nTinted += out.at(x, y)[2] > out.at(x, y)[0] ? 1 : 0;
  EXPECT_GT(nTinted, 0) << "a warm tint lifts red over blue";
  // owned was declared after data and so frees the record first; clearing the pointer keeps data
  // from holding a dangling one when it is destroyed.
  data.pEffectData = nullptr;
}

// The tint through an ellipse mask under every configuration gives what its
// processor gives on the whole image with the whole image's mask.
TEST_F(BWPipeline, TintTilesEqualTheWholeImageWithItsMask) {
  const Image16 source = MakeImage16(23, 19, 3, 13);
  MaskTintSetting record;
  record.RGB[0] = 230, record.RGB[1] = 140, record.RGB[2] = 60;
  record.dAmount = 65;
  record.nMaskType = FUNCTION_EFFECTINFO_EMASK;
  record.nMaskID = 1;
  const auto task = std::make_shared<CTintSetting>(record);

  CSetBWTint tint;
  tint.Init(&m_handler.m_hsv);
  CBaseEffectData* pData = nullptr;
  ASSERT_EQ(tint.GenerateEffectData(task.get(), pData, source.width, source.height), S_OK);
  std::unique_ptr<CBaseEffectData> owned(pData);
  WholeMasks whole(source.width, source.height);
  MaskTaskData data;
  // masks[0] belongs to identifier 1, the nMaskID of the record, so the reference and the tilings
  // see the same mask values.
  data.pMaskArray = new tagBufferData[1]{whole.masks[0]};
  data.nMaskCount = 1;
  data.pEffectData = pData;
  Image16 ref = source;
  tagPixelBuffer b = View(ref);
  {
    // Stripes are off for the reference run alone; the block closes before the tilings choose
    // their own switches.
    ScopedSwitches single;
    RetouchModuleInfo::s_bEnableSBMT = false;
    ASSERT_EQ(ProcessCall::Run(&tint, task.get(), &data, b, b), S_OK);
  }
  data.pEffectData = nullptr;
  // Without this check a tint that changed nothing would still match its tilings.
  ASSERT_NE(ref.px, source.px);

  // The preparation captures the maker by reference, so it has to live until the tilings are done.
  TestEllipseMaker maker;
  RenderOptions options;
  options.pHandler = &m_handler;
  options.prepare = WithEllipseMaker(maker);
  ExpectTilesEqual(source, {task}, ref, 0, options, EveryConfiguration());
}

TEST_F(BWPipeline, SkipTestsAndRefusals) {
  CSetBWTint tint;
  CSetBlackWhite mixer;
  // The amount is tiny but above zero. The table below gets 0 for the same amount once an effect
  // object is set, so the first answer of 1 comes from the missing object.
  const CTintSetting on = Tint(200, 120, 40, 0.001);
  EXPECT_EQ(tint.IsNoEffect(&on), 1);  // no effect object
  EXPECT_EQ(tint.IsSupportInPlace(), 0);
  tint.Init(&m_handler.m_hsv);
  mixer.Init(&m_handler.m_hsv);
  // Each case sits at an edge: a red of 256 means no effect even at amount 50, while 255 is
  // accepted; amounts 0 and -1 mean no effect, while 0.001 is enough for one.
  const struct {
    PIXEL r;
    double amount;
    int none;
  } cases[] = {{256, 50, 1}, {255, 0, 1}, {255, -1, 1}, {255, 0.001, 0}};
  for (const auto& c : cases) {
    const CTintSetting s = Tint(c.r, 0, 0, c.amount);
    EXPECT_EQ(tint.IsNoEffect(&s), c.none) << c.r << " " << c.amount;
  }
  EXPECT_EQ(tint.IsNoEffect(nullptr), 1);
  EXPECT_EQ(tint.IsNoEffect(Mixer({10}).get()), 1);  // another class

  Image16 img = MakeImage16(5, 4, 0, 2);
  tagPixelBuffer b = View(img);
  // Effect data are present here, so the E_INVALIDARG comes from the missing mask; a null task or
  // null task data gives E_POINTER instead.
  MaskTaskData noMask;
  CTintData tintData;
  ASSERT_EQ(tintData.InitEffectData(), S_OK);
  noMask.pEffectData = &tintData;
  EXPECT_EQ(ProcessCall::Run(&tint, &on, &noMask, b, b), E_INVALIDARG);
  EXPECT_EQ(ProcessCall::Run(&tint, &on, nullptr, b, b), E_POINTER);
  EXPECT_EQ(ProcessCall::Run(&tint, nullptr, &noMask, b, b), E_POINTER);
  // tintData is a local that is destroyed before noMask, so the pointer to it is dropped here.
  noMask.pEffectData = nullptr;

  BaseTaskData empty;
  EXPECT_EQ(ProcessCall::Run(&mixer, Mixer({10}).get(), &empty, b, b),
            E_POINTER);  // no band data
  EXPECT_EQ(ProcessCall::Run(&mixer, Mixer({10}).get(), nullptr, b, b), E_POINTER);
  EXPECT_EQ(mixer.GenerateEffectData(nullptr, empty.pEffectData, 5, 4), E_POINTER);
  // A second generation refills the record it is given.
  CBaseEffectData* pData = nullptr;
  // pData starts null, so the first call creates the record. The second gets the same pointer with
  // other bands and must keep the address, which is why a single delete is enough.
  auto task = Mixer({30, 30});
  ASSERT_EQ(mixer.GenerateEffectData(static_cast<CBaseEffectSetting*>(task.get()), pData, 5, 4), S_OK);
  CBaseEffectData* first = pData;
  ASSERT_EQ(mixer.GenerateEffectData(static_cast<CBaseEffectSetting*>(Mixer({-30}).get()), pData, 5, 4), S_OK);
  EXPECT_EQ(pData, first);
  delete pData;
  // Each Mixer call builds a new object, so equality has to come from the band values and not from
  // the addresses.
  EXPECT_EQ(mixer.IsEqualTask(Mixer({5}).get(), Mixer({5}).get()), 1);
  EXPECT_EQ(mixer.IsEqualTask(Mixer({5}).get(), Mixer({6}).get()), 0);
}

}  // namespace
