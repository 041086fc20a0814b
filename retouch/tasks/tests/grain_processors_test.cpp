// The grain processor: its effect data, its answers to the pipeline, and
// whole renders through the factory table under every block, stripe and
// pool configuration against the effect applied to the whole image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <opencv2/core/utility.hpp>

#include "LogCapture.h"
#include "kit/PipelineKit.h"
#include "kit/TileMatrix.h"
#include "retouch/effect/masks/ShapeMaskAdjustment.h"
#include "retouch/common/ImageStretch.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/tasks/GrainProcessors.h"
#include "retouch/vocabulary/TaskInfo.h"

using namespace pipelinekit;

namespace {

// The resampler's OpenCV workers are threads the race checker cannot see
// into; kept on the calling thread, the checker sees only the project's pools.
const bool kOpenCVOnCallingThread = [] {
  cv::setNumThreads(0);
  return true;
}();

class GrainHandler : public CEffectHandler {
 public:
  void* GetEffectByID(_FUNCTION_ID id, EFFECT_VERSION) override {
    return id == FUNCTION_SET_GRAIN ? &m_grain : nullptr;
  }
  CGrain m_grain;
};

// A mask that depends on the image position alone, so a block's mask is
// the whole image's mask cut at the block.
int MaskValueAt(int x, int y) { return (x * 53 + y * 97) % 4096; }

class TestEllipseMaker : public CEllipseAdjustment {
 public:
  HRESULT GetEllipseSetting(int nMaskID, tEllipseSetting& setting) override {
    setting.nMaskID = nMaskID;
    return S_OK;
  }
  HRESULT GetMask(tEllipseSetting&, int nMaxValue, int, int, int nLeft, int nTop, tagBufferData& mask) override {
    for (int y = 0; y < mask.nHeight; ++y)
      for (int x = 0; x < mask.nWidth; ++x) {
        const int v = MaskValueAt(nLeft + x, nTop + y) * nMaxValue / 4095;
        BYTE* p = static_cast<BYTE*>(mask.pBuffer) + static_cast<size_t>(y) * mask.nStride + 2 * x;
        p[0] = static_cast<BYTE>(v & 0xFF), p[1] = static_cast<BYTE>(v >> 8);
      }
    return S_OK;
  }
};

std::shared_ptr<CGrainSetting> Grain(double dAmount) {
  MaskGrainSetting record;
  record.dAmount = dAmount;
  record.nMaskType = FUNCTION_EFFECTINFO_EMASK;
  record.nMaskID = 1;
  CSettingInfo info;
  info.eFunctionID = FUNCTION_SET_GRAIN;
  info.eEffectVersion = EFFECT_VERSION_6;
  auto s = std::make_shared<CGrainSetting>(record, info);
  s->m_vecMaskType = {FUNCTION_EFFECTINFO_EMASK};  // the test maker's kind as it is
  return s;
}

tagPixelBuffer View(Image16& image) {
  tagPixelBuffer b;
  b.pBuffer = image.px.data();
  b.nWidth = image.width, b.nHeight = image.height, b.nStride = image.stride;
  b.nChannelNumber = 4, b.nChannelBoundary = 65535, b.nColorDepth = 16, b.eColorSpace = ROMMRGB_SPACE;
  return b;
}

}  // namespace

TEST(GrainProcessors, EffectDataIsTheTextureAtSeventyPercent) {
  CSetGrain processor;
  CGrain effect;
  auto setting = Grain(40);
  CBaseEffectData* data = nullptr;
  {
    LogCapture log;
    EXPECT_EQ(E_POINTER, processor.GenerateEffectData(nullptr, data, 100, 80, 1.0f));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pSetting is nullptr!"));
  }
  ASSERT_EQ(S_OK, processor.Init(&effect));
  ASSERT_EQ(S_OK, processor.GenerateEffectData(setting.get(), data, 1000, 800, 2.0f));
  auto* grain = dynamic_cast<CGrainData*>(data);
  ASSERT_NE(nullptr, grain);
  EXPECT_EQ(48, grain->nSettingID);
  EXPECT_EQ(1400, grain->pTexture.nWidth);
  EXPECT_EQ(1120, grain->pTexture.nHeight);
  // Existing data is refreshed in place.
  ASSERT_EQ(S_OK, processor.GenerateEffectData(setting.get(), data, 20, 10, 1.0f));
  EXPECT_EQ(grain, data);
  EXPECT_EQ(14, grain->pTexture.nWidth);
  delete data;
}

TEST(GrainProcessors, AnswersToThePipeline) {
  CSetGrain processor;
  CGrain effect;
  auto setting = Grain(0);
  {
    LogCapture log;
    EXPECT_EQ(1, processor.IsNoEffect(setting.get()));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnEx_] m_pProcessor is nullptr!"));
  }
  EXPECT_EQ(0, processor.IsSupportInPlace());
  processor.Init(&effect);
  EXPECT_EQ(1, processor.IsSupportInPlace());
  EXPECT_EQ(1, processor.IsNoEffect(setting.get()));
  EXPECT_EQ(0, processor.IsNoEffect(Grain(5).get()));
  {
    LogCapture log;
    EXPECT_EQ(1, processor.IsNoEffect(nullptr));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnEx_] pTaskInfo is nullptr!"));
  }

  // A task without masks is refused and frees its grain buffer.
  auto task = Grain(50);
  CGrainData data;
  ASSERT_EQ(S_OK, data.InitEffectData());
  GrainTaskData taskData;
  taskData.pEffectData = &data;
  taskData.bufGrain.pBuffer = new BYTE[32];
  Image16 tile = MakeImage16(4, 4, 0, 3);
  const Image16 before = tile;
  tagPixelBuffer b = View(tile);
  EXPECT_EQ(E_INVALIDARG, processor.m_fnProcessTask(task.get(), &taskData, b, b));
  EXPECT_EQ(nullptr, taskData.bufGrain.pBuffer);
  EXPECT_EQ(tile.px, before.px);
  {
    LogCapture log;
    EXPECT_EQ(E_POINTER, processor.m_fnProcessTask(task.get(), &taskData, b, b));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pGrainMaskTaskData->bufGrain.pBuffer is nullptr!"));
  }

  ProcessorEntry entry;
  EXPECT_TRUE(CTaskProcessorTable::Find(FUNCTION_SET_GRAIN, TableCode(PROCESSOR_TABLE_CPU, 6), entry));
  EXPECT_FALSE(CTaskProcessorTable::Find(FUNCTION_SET_GRAIN, TableCode(PROCESSOR_TABLE_CPU, 5), entry));
  EXPECT_FALSE(CTaskProcessorTable::Find(FUNCTION_SET_GRAIN, TableCode(PROCESSOR_TABLE_OCL, 6), entry));
}

// Every block reads the same texture at its own place: the render equals
// the effect applied once to the whole image with the whole mask.
TEST(GrainRender, TilesEqualTheWholeImageUnderEveryConfiguration) {
  ScopedSwitches restore;
  const int w = 31, h = 23;
  const Image16 source = MakeImage16(w, h, 2, 9);
  auto task = Grain(90);

  CGrain effect;
  CGrainData data;
  ASSERT_EQ(S_OK, data.InitEffectData());
  ASSERT_EQ(S_OK, effect.GenerateEffectData(task.get(), &data, w, h, 1.0f));
  std::vector<BYTE> full(static_cast<size_t>(2 * w) * h);
  tagBufferData grain = data.pTexture;
  grain.pBuffer = full.data(), grain.nWidth = w, grain.nHeight = h, grain.nStride = 2 * w;
  CImageStretch stretch;
  ASSERT_EQ(S_OK, stretch.StretchImage(data.pTexture, grain, Vx_STRETCH_IPP_LANCZOS));
  std::vector<uint16_t> maskValues(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) maskValues[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(MaskValueAt(x, y));
  tagBufferData mask;
  mask.pBuffer = reinterpret_cast<BYTE*>(maskValues.data());
  mask.nWidth = w, mask.nHeight = h, mask.nStride = 2 * w, mask.nChannelBoundary = 4095;
  mask.ePixelFormat = PIXEL_GRAY16;
  Image16 ref = source;
  tagPixelBuffer b = View(ref);
  RetouchModuleInfo::s_bEnableSBMT = false;
  ASSERT_EQ(S_OK, effect.ApplyGrainMask(b, b, mask, grain, 1.0f, *task, data, tagROI{}));
  ASSERT_NE(ref.px, source.px);

  GrainHandler handler;
  TestEllipseMaker maker;
  RenderOptions options;
  options.pHandler = &handler;
  options.prepare = [&maker](CTestImage& image, const TaskInfoList& list) {
    for (const auto& t : list) {
      CBaseTaskProcessor* processor = nullptr;
      if (image.GetTaskProcesor(t, &processor) >= 0 && processor) processor->SetEllipseMaker(&maker);
    }
  };
  ExpectTilesEqual(source, {task}, ref, 0, options);
}
