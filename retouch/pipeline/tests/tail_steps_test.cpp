// The output conversion, the crop and rotation of a render's tail and its
// histograms, through the real processors of the factory table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <thread>
#include <vector>

#include "retouch/tasks/AnalysisProcessors.h"
#include "retouch/tasks/CropRotateProcessor.h"
#include "retouch/effect/geometry/CropRotate.h"
#include "retouch/effect/finishing/HistogramCounter.h"
#include "retouch/pipeline/ImageCaches.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "ocl/OclBuffer.h"
#include "ocl/OclKernel.h"
#include "kit/PipelineKit.h"

using namespace pipelinekit;

namespace {

// A handler that has the crop-and-rotate effect.
class CropHandler : public CEffectHandler {
 public:
  void* GetEffectByID(_FUNCTION_ID id, EFFECT_VERSION) override {
    return id == FUNCTION_SET_CROPROTATE ? &m_crop : nullptr;
  }
  CCropRotate m_crop;
};

class CachedImage : public CTestImage {
 public:
  CImageCacheManager* Snapshots() { return m_pImageCacheManager; }
};

struct Render {
  CropHandler handler;
  CImageAnalyzer analyzer;
  CEffectDataPool pool;
  CachedImage image;
  Image16 src;

  HRESULT Initialize(const Image16& source, const Config& c, bool cacheImage = false, bool b360 = false) {
    src = source;
    ImageProperty p;
    p.bufferData = p.masterBufferData = src.AsBuffer();
    p.pEffectHandler = &handler;
    p.pImageAnalyzer = &analyzer;
    p.pEffectDataPool = &pool;
    p.retouchSetting.bEnableSBMT = c.sbmt;
    p.retouchSetting.bEnableOCL = c.ocl;
    p.retouchSetting.bEnableCacheImage = cacheImage;
    p.b360Mode = b360;
    image.m_nForcedBlocks = c.blocks;
    if (image.Initialize(&p) != S_OK) return E_FAIL;
    SetPoolThreads(c.threads);
    RetouchModuleInfo::s_bEnableSBMT = c.sbmt;
    return S_OK;
  }
  HRESULT Again(TaskInfoList list) {
    image.StartRunAllTask();
    return image.RunAllTaskBlock(tagROI{}, list);
  }
  HRESULT Run(const Image16& source, TaskInfoList list, const Config& c) {
    const HRESULT hr = Initialize(source, c);
    return hr < 0 ? hr : Again(std::move(list));
  }
};

// The colour channels of two images of one size.
::testing::AssertionResult SameColours(const Image16& ref, const Image16& out) {
  for (int y = 0; y < ref.height; ++y)
    for (int x = 0; x < ref.width; ++x)
      if (std::memcmp(ref.at(x, y), out.at(x, y), 6) != 0) return ::testing::AssertionFailure() << "at " << x << "," << y;
  return ::testing::AssertionSuccess();
}

TaskInfoList Copies(const TaskInfoList& chain) {
  TaskInfoList list;
  for (const auto& t : chain) list.emplace_back(t->DeepCopy());
  return list;
}

std::shared_ptr<CCropRotateSetting> Crop(int l, int t, int w, int h, float angle) {
  auto crop = std::make_shared<CCropRotateSetting>();
  crop->nLeft = l, crop->nTop = t, crop->nWidth = w, crop->nHeight = h, crop->fAngle = angle;
  return crop;
}

std::shared_ptr<CHistogramSetting> HistogramTask(tagHistogramDist* dist, int l, int t, int w, int h) {
  auto task = std::make_shared<CHistogramSetting>();
  task->eFunctionID = FUNCTION_GET_HISTOGRAM;
  task->nLeft = l, task->nTop = t, task->nWidth = w, task->nHeight = h;
  task->pHistogramDist = dist;
  dist->bGammaEncode = false;  // 16-bit values land in bin v >> 8
  return task;
}

// A caller's output in one layout: padded rows of 0xEE, one block or a
// list of row pointers, and the output task that writes it.
struct Layout {
  PIXEL_FORMAT format;
  bool chunk;
  int channels, bytesPerValue;
};

struct CallerOutput {
  CallerOutput(const Layout& l, COLOR_SPACE space, int width, int height, int rowBytes)
      : dst(static_cast<size_t>(rowBytes) * height, 0xEE), task(std::make_shared<COutputBufferSetting>()) {
    for (int y = 0; y < height; ++y) rows.push_back(dst.data() + static_cast<size_t>(y) * rowBytes);
    task->eFunctionID = FUNCTION_GET_BUFFER;
    task->ePixelFormat = l.format, task->eColorSpace = space;
    task->nWidth = width, task->nHeight = height, task->nStride = rowBytes;
    task->bBufferChunk = l.chunk;
    if (l.chunk) task->ppBuffer = rows.data(); else task->pBuffer = dst.data();
  }
  std::vector<BYTE> dst;
  std::vector<BYTE*> rows;
  std::shared_ptr<COutputBufferSetting> task;
};

class TailSteps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The kit's processors, but the real output writer in place of the kit's.
    const int v3 = TableCode(PROCESSOR_TABLE_CPU, 3);
    ProcessorEntry writer;
    ASSERT_TRUE(CTaskProcessorTable::Find(FUNCTION_GET_BUFFER, v3, writer));
    RegisterTestProcessors();
    CTaskProcessorTable::Register(FUNCTION_GET_BUFFER, v3, writer);
  }
  static void TearDownTestSuite() {
    UnregisterTestProcessors();
    CTaskProcessorTable::RegisterBuiltIn();
  }

  ScopedSwitches m_restore;
};

// ---------------------------------------------------------------------------
// The output buffer in every caller layout

TEST_F(TailSteps, OutputConversionToEveryCallerLayout) {
  // Two rows of three pixels, stride padded by one pixel.
  std::vector<PIXEL> px = {65535, 256, 255, 0xFFF0, 1000, 513, 0, 7, 40000, 2, 65280, 9, 0, 0, 0, 0,
                           12, 34, 56, 78,         65535, 0, 65535, 1, 511, 512, 768, 1024, 0, 0, 0, 0};
  tagPixelBuffer block;
  block.pBuffer = px.data();
  block.nWidth = 3, block.nHeight = 2, block.nStride = 16;
  block.nChannelBoundary = 65535, block.nColorDepth = 16, block.nChannelNumber = 4;
  block.eColorSpace = ROMMRGB_SPACE;
  auto at = [&](int x, int y, int c) { return px[static_cast<size_t>(y) * 16 + 4 * x + c]; };
  CGetOutputBuffer writer;
  ImageSourceInfo info;
  struct Case {
    PIXEL_FORMAT format;
    bool chunk;
    int channels, bytesPerValue;
  };
  for (const Case& c : {Case{PIXEL_RGB24, false, 3, 1}, Case{PIXEL_ARGB32, false, 4, 1}, Case{PIXEL_ARGB64, false, 4, 2},
                        Case{PIXEL_RGB24, true, 3, 1}, Case{PIXEL_ARGB32, true, 4, 1}, Case{PIXEL_ARGB64, true, 4, 2}}) {
    SCOPED_TRACE(::testing::Message() << "format " << c.format << " chunk " << c.chunk);
    const int rowBytes = 3 * c.channels * c.bytesPerValue + 6;  // a padded destination row
    std::vector<BYTE> dst(static_cast<size_t>(rowBytes) * 2, 0xEE);
    BYTE* rows[2] = {dst.data(), dst.data() + rowBytes};
    COutputBufferSetting s;
    s.eFunctionID = FUNCTION_GET_BUFFER;
    s.ePixelFormat = c.format, s.eColorSpace = ROMMRGB_SPACE;
    s.nWidth = 3, s.nHeight = 2, s.nStride = rowBytes, s.bBufferChunk = c.chunk;
    if (c.chunk) s.ppBuffer = rows; else s.pBuffer = dst.data();
    tagPixelBuffer unused;
    ASSERT_EQ(writer.DoTask(info, tagVxRECT{0, 0, 0, 0}, &s, nullptr, block, unused, nullptr), S_OK);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        for (int ch = 0; ch < c.channels; ++ch) {
          const BYTE* p = rows[y] + (x * c.channels + ch) * c.bytesPerValue;
          if (c.bytesPerValue == 2) {
            uint16_t v;
            std::memcpy(&v, p, 2);
            EXPECT_EQ(v, at(x, y, ch)) << x << "," << y << "," << ch;
          } else {
            EXPECT_EQ(*p, at(x, y, ch) >> 8) << x << "," << y << "," << ch;  // 65535 -> 255, 256 -> 1
          }
        }
    for (int y = 0; y < 2; ++y) EXPECT_EQ(rows[y][rowBytes - 1], 0xEE) << "row padding is not written";
    // A destination one pixel narrower than the block.
    s.nWidth = 2;
    EXPECT_EQ(writer.DoTask(info, tagVxRECT{0, 0, 0, 0}, &s, nullptr, block, unused, nullptr), E_INVALIDARG);
    // Rows too short for the layout's pixels (four-byte pixels in rows of
    // three-byte ones) are refused before a byte is written.
    if (!c.chunk) {
      std::vector<BYTE> tight(static_cast<size_t>(3 * c.channels * c.bytesPerValue - 1) * 2 + 8, 0x5A);
      const std::vector<BYTE> before = tight;
      s.nWidth = 3, s.pBuffer = tight.data(), s.nStride = 3 * c.channels * c.bytesPerValue - 1;
      EXPECT_EQ(writer.DoTask(info, tagVxRECT{0, 0, 0, 0}, &s, nullptr, block, unused, nullptr), E_INVALIDARG);
      EXPECT_EQ(tight, before);
    }
  }
  // A source whose maximum is 255 keeps the low bytes; other layouts write nothing.
  block.nChannelBoundary = 255;
  std::vector<BYTE> dst(12 * 2, 0xEE);
  COutputBufferSetting s;
  s.eFunctionID = FUNCTION_GET_BUFFER;
  s.ePixelFormat = PIXEL_ARGB32, s.eColorSpace = ROMMRGB_SPACE;
  s.pBuffer = dst.data(), s.nWidth = 3, s.nHeight = 2, s.nStride = 12;
  tagPixelBuffer unused;
  ASSERT_EQ(writer.DoTask(info, tagVxRECT{0, 0, 0, 0}, &s, nullptr, block, unused, nullptr), S_OK);
  EXPECT_EQ(dst[1], 0x00);  // 256
  EXPECT_EQ(dst[4], static_cast<BYTE>(1000 & 0xFF));
  for (PIXEL_FORMAT f : {PIXEL_GRAY8, PIXEL_RGB48}) {
    std::vector<BYTE> untouched(dst.size(), 0x5A);
    s.pBuffer = untouched.data(), s.ePixelFormat = f;
    EXPECT_EQ(writer.DoTask(info, tagVxRECT{0, 0, 0, 0}, &s, nullptr, block, unused, nullptr), E_NOTIMPL);
    EXPECT_EQ(untouched, std::vector<BYTE>(dst.size(), 0x5A));
  }
}

// A wide block into four-byte pixels, at every position of a row: from a
// 16-bit block every value becomes its high byte (65535 to 255 divides by
// 256); from a block whose maximum is 255 it keeps its low byte.
TEST_F(TailSteps, WideOutputRowsKeepEveryValuesByte) {
  const int w = 4099, h = 5;  // every 16-bit value once, in rows of odd width
  std::vector<PIXEL> px(static_cast<size_t>(w) * 4 * h);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<PIXEL>(i * 7 + i / 65536);
  for (const int boundary : {65535, 255}) {
    SCOPED_TRACE(::testing::Message() << "boundary " << boundary);
    tagPixelBuffer block;
    block.pBuffer = px.data();
    block.nWidth = w, block.nHeight = h, block.nStride = 4 * w;
    block.nChannelBoundary = boundary, block.nColorDepth = boundary == 255 ? 8 : 16, block.nChannelNumber = 4;
    block.eColorSpace = ROMMRGB_SPACE;
    std::vector<BYTE> dst(static_cast<size_t>(w) * 4 * h + 3, 0xEE);
    COutputBufferSetting s;
    s.eFunctionID = FUNCTION_GET_BUFFER;
    s.ePixelFormat = PIXEL_ARGB32, s.eColorSpace = ROMMRGB_SPACE;
    s.pBuffer = dst.data(), s.nWidth = w, s.nHeight = h, s.nStride = 4 * w;
    CGetOutputBuffer writer;
    ImageSourceInfo info;
    tagPixelBuffer unused;
    ASSERT_EQ(writer.DoTask(info, tagVxRECT{0, 0, 0, 0}, &s, nullptr, block, unused, nullptr), S_OK);
    size_t wrong = 0;
    for (size_t i = 0; i < px.size(); ++i) wrong += dst[i] != BYTE(boundary == 255 ? px[i] & 0xFF : px[i] >> 8);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(dst[px.size()], 0xEE) << "nothing past the last row";
  }
}

// The last rows of a device buffer, from a column right of its left edge:
// the map covers the block's own pixels and so stays inside the buffer.
TEST(GetOutputBuffer, ADeviceBlockIsReadThroughAMapOfItsOwnPixels) {
  ocl::AcquireOCLResource();
  if (ocl::oclGetDevCount() == 0) {
    ocl::ReleaseOCLResource();
    GTEST_SKIP() << "no OpenCL device";
  }
  ocl::oclSelDevice(CL_DEVICE_TYPE_ALL, 0);
  const int W = 6, H = 5;
  std::vector<uint16_t> host(4 * W * H);
  for (size_t i = 0; i < host.size(); ++i) host[i] = static_cast<uint16_t>(1000 + 7 * i);
  tagPixelBuffer whole;
  whole.pOclMem = ocl::oclBuf::R(host.data(), static_cast<cl_uint>(host.size()));
  ASSERT_NE(whole.pOclMem, nullptr);
  whole.nWidth = W, whole.nHeight = H, whole.nStride = 4 * W;
  whole.nChannelBoundary = 65535, whole.nColorDepth = 16, whole.nChannelNumber = 4;
  whole.eColorSpace = ROMMRGB_SPACE;
  std::vector<uint16_t> dst(4 * 4 * 2, 0);
  COutputBufferSetting s;
  s.eFunctionID = FUNCTION_GET_BUFFER;
  s.ePixelFormat = PIXEL_ARGB64, s.eColorSpace = ROMMRGB_SPACE;
  s.pBuffer = reinterpret_cast<BYTE*>(dst.data()), s.nWidth = 4, s.nHeight = 2, s.nStride = 4 * 8;
  CGetOutputBuffer writer;
  ImageSourceInfo info;
  tagPixelBuffer unused;
  EXPECT_EQ(writer.DoTask(info, tagVxRECT{2, 3, 6, 5}, &s, nullptr, whole, unused, nullptr), S_OK);
  for (int y = 0; y < 2; ++y)
    for (int v = 0; v < 16; ++v) EXPECT_EQ(dst[16 * y + v], host[4 * W * (3 + y) + 8 + v]) << y << "," << v;
  clReleaseMemObject(whole.pOclMem);
  ocl::ReleaseOCLResource();
}

// ---------------------------------------------------------------------------
// Crop and rotation in the tail, under every block configuration

TEST_F(TailSteps, CropAtAngleZeroIsAnExactCopyUnderEveryBlockConfiguration) {
  const Image16 source = MakeImage16(61, 47, 3, 11);
  const TaskInfoList chain = {std::make_shared<CTestLutSetting>(3, 17), std::make_shared<CTestBlurSetting>(2),
                              std::make_shared<CTestShiftSetting>(4, -2)};
  const Image16 ref = ReferenceRender(source, chain);
  for (const Config& c : EveryConfiguration()) {
    SCOPED_TRACE(::testing::Message() << c);
    Render r;
    Image16 out = MakeImage16(40, 30, 2, 5);
    TaskInfoList list;
    for (const auto& t : chain) list.emplace_back(t->DeepCopy());
    list.push_back(Crop(9, 13, 40, 30, 0.0f));
    list.push_back(MakeOutputTask(out));
    ASSERT_EQ(r.Run(source, list, c), S_OK);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x)
        ASSERT_EQ(std::memcmp(out.at(x, y), ref.at(9 + x, 13 + y), 8), 0) << x << "," << y;
  }
}

TEST_F(TailSteps, QuarterTurnEqualsTheTurnedPixels) {
  const Image16 source = MakeImage16(37, 23, 1, 12);
  for (int blocks : {1, 5}) {
    Render r;
    Image16 out = MakeImage16(15, 20, 0, 6);
    // Turned a quarter about (10, 18): output (x, y) reads source (10 + y, 18 - x).
    // The render reads the turned region's bounding rows 3..17, so the corner
    // row 18 falls one past them and the last row is read in its place.
    TaskInfoList list = {std::make_shared<CTestLutSetting>(1, 1), Crop(10, 18, 15, 20, 90.0f), MakeOutputTask(out)};
    ASSERT_EQ(r.Run(source, list, Config{blocks, true, 2, false}), S_OK);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 15; ++x)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(out.at(x, y)[c], static_cast<uint16_t>(source.at(10 + y, std::min(18 - x, 17))[c] + 1))
              << blocks << " blocks at " << x << "," << y << "," << c;
  }
}

TEST_F(TailSteps, ACropOutsideTheSourceOrWithoutAFiniteAngleFailsTheRenderAndLeavesTheOutput) {
  const Image16 source = MakeImage16(20, 10, 0, 13);
  Render r;
  Image16 out = MakeImage16(15, 8, 0, 6);
  const Image16 before = out;
  TaskInfoList list = {std::make_shared<CTestLutSetting>(1, 1), Crop(10, 5, 15, 8, 0.0f), MakeOutputTask(out)};
  EXPECT_LT(r.Run(source, list, Config{2, true, 2, false}), 0);
  EXPECT_EQ(out.px, before.px);
  // An angle that is no number is refused too, and the render ends.
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
    Render again;
    TaskInfoList turned = {std::make_shared<CTestLutSetting>(1, 1), Crop(2, 1, 15, 8, bad), MakeOutputTask(out)};
    EXPECT_LT(again.Run(source, turned, Config{2, true, 2, false}), 0) << bad;
    EXPECT_EQ(out.px, before.px) << bad;
  }
}

// ---------------------------------------------------------------------------
// Histograms with known counts

Image16 TwoColours(int w, int h, int split) {
  Image16 img = MakeImage16(w, h, 1, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint16_t* p = img.at(x, y);
      const bool left = x < split;
      p[0] = left ? 0x1000 : 0x8000, p[1] = left ? 0x2000 : 0x9000, p[2] = left ? 0x3000 : 0xA0FF;
    }
  return img;
}

TEST_F(TailSteps, TheTailHistogramCountsTheCroppedOutput) {
  const Image16 source = TwoColours(30, 16, 14);
  Render r;
  Image16 out = MakeImage16(20, 10, 0, 6);
  tagHistogramDist dist;
  // Crop columns 4..23: ten of each colour, ten rows.
  TaskInfoList list = {std::make_shared<CTestLutSetting>(1, 0x0100), Crop(4, 2, 20, 10, 0.0f), MakeOutputTask(out),
                       HistogramTask(&dist, 0, 0, 20, 10)};
  ASSERT_EQ(r.Run(source, list, Config{3, true, 2, false}), S_OK);
  EXPECT_EQ(dist.HistogramB[0x11], 100);
  EXPECT_EQ(dist.HistogramB[0x81], 100);
  EXPECT_EQ(dist.HistogramG[0x21], 100);
  EXPECT_EQ(dist.HistogramR[0x31], 100);
  EXPECT_EQ(dist.HistogramR[0xA1], 100);
  EXPECT_EQ(std::accumulate(dist.HistogramR, dist.HistogramR + 256, 0), 200);
  EXPECT_EQ(dist.nTotalCount, 200);
}

TEST_F(TailSteps, ABlockHistogramOverASmallCropCountsOnlyTheCrop) {
  const Image16 source = TwoColours(30, 16, 14);
  Render r;
  Image16 out = MakeImage16(30, 16, 0, 6);
  tagHistogramDist dist;
  // Without a crop task the histogram is a block task; it forces one block.
  // Its crop: columns 12..16, rows 1..3: two left, three right, three rows.
  TaskInfoList list = {HistogramTask(&dist, 12, 1, 5, 3), MakeOutputTask(out)};
  ASSERT_EQ(r.Run(source, list, Config{0, true, 2, false}), S_OK);
  EXPECT_EQ(r.image.GetBlockCount(), 1);
  EXPECT_EQ(dist.HistogramB[0x10], 6);
  EXPECT_EQ(dist.HistogramB[0x80], 9);
  EXPECT_EQ(std::accumulate(dist.HistogramB, dist.HistogramB + 256, 0), 15);
  EXPECT_EQ(dist.nTotalCount, 30 * 16) << "the buffer's area, not the crop's";
  EXPECT_EQ(std::memcmp(out.at(29, 15), source.at(29, 15), 8), 0);
}

}  // namespace

namespace {

TEST(SetCropRotate, OutputSizeRegionsAndRefusals) {
  CSetCropRotate processor;
  CCropRotate effect;
  int w = 0, h = 0, stride = 0;
  ASSERT_EQ(processor.GetOutputSize(Crop(5, 6, 300, 200, 0.0f).get(), w, h, stride), S_OK);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 200);
  EXPECT_EQ(stride, 1200);
  EXPECT_EQ(processor.GetOutputSize(nullptr, w, h, stride), E_POINTER);

  struct Case {
    float angle;
    tagROI roi;
    tagVxRECT in, out;
    HRESULT hr;
  };
  const auto crop0 = Crop(100, 50, 300, 200, 0.0f);
  const auto crop90 = Crop(100, 50, 300, 200, 90.0f);
  const Case cases[] = {
      {0, {110, 70, 50, 40, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, S_OK},  // empty: unchanged
      {0, {110, 70, 50, 40, 0}, {1, 1, 2, 2}, {10, 20, 60, 60}, S_OK},
      {90, {110, 50, 50, 40, 0}, {1, 1, 2, 2}, {0, 10, 50, 50}, S_OK},
      {0, {351, 50, 50, 40, 0}, {1, 1, 2, 2}, {251, 0, 301, 40}, E_INVALIDARG},  // one past the crop's width
  };
  for (const Case& c : cases) {
    tagVxRECT rect = c.in;
    EXPECT_EQ(processor.UpdateSrcROI((c.angle == 0 ? crop0 : crop90).get(), c.roi, rect), c.hr);
    EXPECT_EQ(rect.left, c.out.left);
    EXPECT_EQ(rect.top, c.out.top);
    EXPECT_EQ(rect.right, c.out.right);
    EXPECT_EQ(rect.bottom, c.out.bottom);
  }

  Image16 src = MakeImage16(8, 8, 0, 1), dst = MakeImage16(4, 4, 0, 2);
  tagPixelBuffer in, out;
  in.pBuffer = src.px.data(), in.nWidth = 8, in.nHeight = 8, in.nStride = src.stride;
  out.pBuffer = dst.px.data(), out.nWidth = 4, out.nHeight = 4, out.nStride = dst.stride;
  EXPECT_EQ(processor.ProcessPixelBuffer(in, Crop(1, 1, 4, 4, 0.0f).get(), out), E_POINTER) << "no effect";
  processor.Init(&effect);
  EXPECT_EQ(processor.IsSupportInPlace(), 0);
  EXPECT_EQ(processor.ProcessPixelBuffer(in, nullptr, out), E_POINTER);
  ImageSourceInfo info;
  // DoTask ignores its rectangle: the whole input goes to the effect.
  ASSERT_EQ(processor.DoTask(info, tagVxRECT{3, 3, 4, 4}, Crop(2, 3, 4, 4, 0.0f).get(), nullptr, in, out, nullptr), S_OK);
  EXPECT_EQ(std::memcmp(dst.at(0, 0), src.at(2, 3), 8), 0);
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    EXPECT_EQ(processor.ProcessPixelBuffer(in, Crop(1, 1, 4, 4, bad).get(), out), E_INVALIDARG);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// The output layouts through whole renders

TEST_F(TailSteps, EveryCallerLayoutOfARenderIsTheReferenceConverted) {
  const Image16 source = MakeImage16(29, 21, 2, 21);
  const TaskInfoList chain = {std::make_shared<CTestLutSetting>(5, 300), std::make_shared<CTestBlurSetting>(1)};
  const Image16 ref = ReferenceRender(source, chain);
  const Layout layouts[] = {{PIXEL_RGB24, false, 3, 1}, {PIXEL_ARGB32, false, 4, 1}, {PIXEL_ARGB64, false, 4, 2},
                            {PIXEL_RGB24, true, 3, 1},  {PIXEL_ARGB32, true, 4, 1},  {PIXEL_ARGB64, true, 4, 2}};
  // Every block count for every layout; the stripe and pool settings take
  // turns, so that each layout meets all six over the block counts. With a
  // device every layout renders with OpenCL on as well.
  const std::vector<Config> all = EveryConfiguration();
  const size_t kPerBlock = 6, kHost = 8 * kPerBlock;
  for (size_t li = 0; li < sizeof(layouts) / sizeof(layouts[0]); ++li)
    for (size_t blocks = 1; blocks <= 8; ++blocks) {
      const Layout& l = layouts[li];
      for (size_t device : {size_t{0}, kHost}) {
        if (device && all.size() <= kHost) continue;
        const Config& c = all[device + (blocks - 1) * kPerBlock + (blocks + li) % kPerBlock];
        SCOPED_TRACE(::testing::Message() << "format " << l.format << " chunk " << l.chunk << ", " << c);
        const int rowBytes = source.width * l.channels * l.bytesPerValue + 10;  // even, padded
        CallerOutput out(l, ROMMRGB_SPACE, source.width, source.height, rowBytes);
        const std::vector<BYTE*>& rows = out.rows;
        TaskInfoList list = Copies(chain);
        list.push_back(out.task);
        Render r;
        ASSERT_EQ(r.Run(source, list, c), S_OK);
        for (int y = 0; y < source.height; ++y) {
          for (int x = 0; x < source.width; ++x)
            for (int ch = 0; ch < l.channels; ++ch) {
              const BYTE* p = rows[y] + (x * l.channels + ch) * l.bytesPerValue;
              uint16_t v = *p;
              if (l.bytesPerValue == 2) std::memcpy(&v, p, 2);
              const uint16_t want = l.bytesPerValue == 2 ? ref.at(x, y)[ch] : ref.at(x, y)[ch] >> 8;
              ASSERT_EQ(v, want) << x << "," << y << "," << ch;
            }
          ASSERT_EQ(rows[y][rowBytes - 1], 0xEE) << "row padding is not written";
        }
      }
    }
}

// A block large enough to be written in row pieces on the pool gives the
// bytes of the same render written whole on one thread, in every caller
// layout and with the output conversion to another colour space, for block
// heights that the pieces do not divide evenly.
TEST_F(TailSteps, ABlockWrittenInRowPiecesEqualsItWrittenWhole) {
  const Image16 source = MakeImage16(512, 263, 0, 5);  // about 1 MB a block: several pieces
  const TaskInfoList chain = {std::make_shared<CTestLutSetting>(3, 900), std::make_shared<CTestBlurSetting>(1)};
  const Image16 ref = ReferenceRender(source, chain);
  const Layout layouts[] = {{PIXEL_RGB24, false, 3, 1}, {PIXEL_ARGB32, true, 4, 1}, {PIXEL_ARGB64, false, 4, 2},
                            {PIXEL_ARGB64, true, 4, 2}};
  for (const Layout& l : layouts)
    for (COLOR_SPACE space : {ROMMRGB_SPACE, sRGB_SPACE})
      for (int blocks : {1, 3}) {
        SCOPED_TRACE(::testing::Message() << "format " << l.format << " chunk " << l.chunk << " space " << space
                                          << " blocks " << blocks);
        const int rowBytes = source.width * l.channels * l.bytesPerValue + 6;
        auto render = [&](int threads) {
          CallerOutput out(l, space, source.width, source.height, rowBytes);
          TaskInfoList list = Copies(chain);
          list.push_back(out.task);
          Render r;
          EXPECT_EQ(r.Run(source, list, Config{blocks, true, threads, false}), S_OK);
          return out.dst;
        };
        const std::vector<BYTE> whole = render(1), pieces = render(0);
        ASSERT_EQ(whole, pieces);
        if (space != ROMMRGB_SPACE || l.bytesPerValue != 2) continue;
        for (int y = 0; y < source.height; ++y)
          for (int x = 0; x < source.width; ++x)
            ASSERT_EQ(0, std::memcmp(&pieces[static_cast<size_t>(y) * rowBytes + x * 8], ref.at(x, y), 8))
                << x << "," << y;
      }
}

// A 360-degree picture is worked on with a wrap margin on each side; a
// render without a region of its own hands out the picture without it.
TEST_F(TailSteps, A360RenderWithoutARegionLeavesTheWrapMarginOut) {
  const Image16 source = MakeImage16(40, 12, 0, 6);
  Image16 wide = MakeImage16(60, 12, 0, 0);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 60; ++x) std::memcpy(wide.at(x, y), source.at((x - 10 + 40) % 40, y), 8);
  const TaskInfoList chain = {std::make_shared<CTestBlurSetting>(3), std::make_shared<CTestLutSetting>(9, 2)};
  const Image16 ref = ReferenceRender(wide, chain);
  for (const Config& c : EveryConfiguration()) {
    SCOPED_TRACE(::testing::Message() << c);
    Render r;
    ASSERT_EQ(r.Initialize(source, c, false, true), S_OK);
    ASSERT_EQ(r.image.GetExpandRadius(), 10);
    Image16 out = MakeImage16(40, 12, 0, 1);
    TaskInfoList list = Copies(chain);
    list.push_back(MakeOutputTask(out));
    ASSERT_EQ(r.Again(list), S_OK);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 40; ++x) ASSERT_EQ(std::memcmp(out.at(x, y), ref.at(10 + x, y), 6), 0) << x << "," << y;
  }
}

// ---------------------------------------------------------------------------
// Odd angles and histograms: the same under every block configuration

TEST_F(TailSteps, AnOddAngleGivesTheSamePixelsUnderEveryBlockConfiguration) {
  const Image16 source = MakeImage16(53, 41, 1, 31);
  const TaskInfoList chain = {std::make_shared<CTestLutSetting>(3, 5)};
  // Output (x, y) samples (14 + x cos + y sin, 14 - x sin + y cos): the
  // corners of 30 x 20 turned by 17.5 degrees stay inside 53 x 41.
  const auto crop = Crop(14, 14, 30, 20, 17.5f);
  // Away from the crop's edges the tail equals the same crop straight on the
  // whole reference render, within one step of 16-bit rounding. On the edges
  // it may not: the render reads only the turned crop's rounded bounding
  // rectangle, so a corner sample can interpolate with a clamped row.
  const Image16 ref = ReferenceRender(source, chain);
  Image16 direct = MakeImage16(30, 20, 0, 3);
  {
    tagPixelBuffer in, outBuf;
    Image16 src = ref;
    in.pBuffer = src.px.data(), in.nWidth = src.width, in.nHeight = src.height, in.nStride = src.stride;
    in.nChannelBoundary = 65535, in.nColorDepth = 16, in.nChannelNumber = 4;
    outBuf.pBuffer = direct.px.data(), outBuf.nWidth = 30, outBuf.nHeight = 20, outBuf.nStride = direct.stride;
    outBuf.nChannelBoundary = 65535, outBuf.nColorDepth = 16, outBuf.nChannelNumber = 4;
    CCropRotate effect;
    ASSERT_EQ(effect.CropRotate(in, *crop, outBuf), S_OK);
  }
  Image16 first;
  for (const Config& c : EveryConfiguration()) {
    SCOPED_TRACE(::testing::Message() << c);
    Render r;
    Image16 out = MakeImage16(30, 20, 0, 6);
    TaskInfoList list = Copies(chain);
    list.emplace_back(crop->DeepCopy());
    list.push_back(MakeOutputTask(out));
    ASSERT_EQ(r.Run(source, list, c), S_OK);
    if (first.px.empty()) {
      first = out;
      for (int y = 1; y < 19; ++y)
        for (int x = 1; x < 29; ++x)
          for (int ch = 0; ch < 4; ++ch)
            EXPECT_LE(std::abs(int(out.at(x, y)[ch]) - int(direct.at(x, y)[ch])), 1) << x << "," << y << "," << ch;
    }
    ASSERT_EQ(out.px, first.px);
  }
}

TEST_F(TailSteps, HistogramsCountTheSameUnderEveryBlockConfiguration) {
  const Image16 source = TwoColours(30, 16, 14);
  for (const Config& c : EveryConfiguration()) {
    SCOPED_TRACE(::testing::Message() << c);
    {
      // In the tail, over the cropped output: ten columns of each colour.
      Render r;
      Image16 out = MakeImage16(20, 10, 0, 6);
      tagHistogramDist dist;
      TaskInfoList list = {std::make_shared<CTestLutSetting>(1, 0x0100), Crop(4, 2, 20, 10, 0.0f),
                           MakeOutputTask(out), HistogramTask(&dist, 0, 0, 20, 10)};
      ASSERT_EQ(r.Run(source, list, c), S_OK);
      EXPECT_EQ(dist.HistogramB[0x11], 100);
      EXPECT_EQ(dist.HistogramB[0x81], 100);
      EXPECT_EQ(std::accumulate(dist.HistogramB, dist.HistogramB + 256, 0), 200);
      EXPECT_EQ(dist.nTotalCount, 200);
    }
    {
      // On the blocks, a crop one column past the right edge: columns 26..29
      // and 29 once more, three rows, all of the right colour.
      Render r;
      Image16 out = MakeImage16(30, 16, 0, 6);
      tagHistogramDist dist;
      TaskInfoList list = {HistogramTask(&dist, 26, 1, 5, 3), MakeOutputTask(out)};
      ASSERT_EQ(r.Run(source, list, c), S_OK);
      EXPECT_EQ(dist.HistogramB[0x80], 15);
      EXPECT_EQ(std::accumulate(dist.HistogramB, dist.HistogramB + 256, 0), 15) << "the crop's area";
      EXPECT_EQ(dist.nTotalCount, 30 * 16) << "the buffer's area";
    }
  }
}

// ---------------------------------------------------------------------------
// The snapshot writer of the factory table

TEST_F(TailSteps, TheCacheTaskStoresEveryBlockAndPassesThePixelsOn) {
  const Image16 source = MakeImage16(45, 38, 1, 41);
  const TaskInfoList before = {std::make_shared<CTestLutSetting>(3, 17), std::make_shared<CTestBlurSetting>(1)};
  // After it only tasks that need no margin, so each block's buffer is its
  // valid rectangle and every pixel can be read back.
  const TaskInfoList after = {std::make_shared<CTestLutSetting>(1, 9)};
  const Image16 stored = ReferenceRender(source, before);
  TaskInfoList whole = Copies(before);
  for (const auto& t : after) whole.emplace_back(t->DeepCopy());
  const Image16 ref = ReferenceRender(source, whole);
  for (const Config& c : EveryConfiguration()) {
    SCOPED_TRACE(::testing::Message() << c);
    Render r;
    Image16 out = MakeImage16(source.width, source.height, 0, 6);
    TaskInfoList list = Copies(before);
    list.push_back(std::make_shared<CCacheBufferSetting>(TAT_MAP_CACHE));
    for (const auto& t : after) list.emplace_back(t->DeepCopy());
    list.push_back(MakeOutputTask(out));
    ASSERT_EQ(r.Run(source, list, c), S_OK);
    ASSERT_TRUE(SameColours(ref, out));
    for (int y = 0; y < source.height; ++y)
      for (int x = 0; x < source.width; ++x) {
        WORD rgb[3] = {};
        ASSERT_EQ(r.image.Snapshots()->ReadCachePixel(rgb, x, y, TAT_MAP_CACHE), S_OK) << x << "," << y;
        ASSERT_EQ(rgb[0], stored.at(x, y)[2]) << x << "," << y;
        ASSERT_EQ(rgb[1], stored.at(x, y)[1]) << x << "," << y;
        ASSERT_EQ(rgb[2], stored.at(x, y)[0]) << x << "," << y;
      }
  }
}

TEST_F(TailSteps, ARenderResumedFromTheSnapshotEqualsTheReference) {
  const Image16 source = MakeImage16(61, 47, 3, 4);
  auto chainWithLast = [](uint32_t b) {
    return TaskInfoList{std::make_shared<CTestLutSetting>(3, 17), std::make_shared<CTestBlurSetting>(2),
                        std::make_shared<CTestShiftSetting>(5, -3), std::make_shared<CTestBlurSetting>(1),
                        std::make_shared<CTestLutSetting>(7, b)};
  };
  for (int blocks : {1, 3, 8}) {
    SCOPED_TRACE(::testing::Message() << blocks << " blocks");
    Render r;
    ASSERT_EQ(r.Initialize(source, Config{blocks, true, 2, false}, true), S_OK);
    for (uint32_t b = 1; b <= 3; ++b) {
      SCOPED_TRACE(::testing::Message() << "render " << b);
      const TaskInfoList chain = chainWithLast(b);
      Image16 out = MakeImage16(source.width, source.height, 1, 7);
      TaskInfoList list = Copies(chain);
      list.push_back(MakeOutputTask(out));
      ASSERT_EQ(r.Again(list), S_OK);
      EXPECT_TRUE(SameColours(ReferenceRender(source, chain), out));
      if (b > 1) {
        EXPECT_GT(r.image.Snapshots()->GetSnapShotIndex(), 0u) << "the unchanged tasks were stored";
      }
    }
  }
}

TEST(InternalCacheBuffer, NeedsItsTaskAndTheCache) {
  CInternalCacheBuffer writer;
  EXPECT_EQ(writer.GetInputColorSpace(), RetouchDebug::s_lEnableProPhotoRGB ? ROMMRGB_SPACE : sRGB_SPACE);
  Image16 px = MakeImage16(4, 4, 0, 1);
  tagPixelBuffer in;
  in.pBuffer = px.px.data(), in.nWidth = 4, in.nHeight = 4, in.nStride = px.stride;
  ImageSourceInfo info;
  info.rectBlock = info.rectGroupInput = tagVxRECT{0, 0, 4, 4};
  // A later move reads the top three rows only: the last row is not claimed.
  info.rectGroupNeeded = tagVxRECT{0, 0, 4, 3};
  CCacheBufferSetting task(TAT_MAP_CACHE);
  BaseTaskData* data = nullptr;
  EXPECT_EQ(writer.SetupTaskData(info, in, tagVxRECT{}, &task, &data), E_POINTER) << "no cache linked";
  CImageCacheManager cache(nullptr);
  writer.LinkOutputData(&cache);
  EXPECT_EQ(writer.SetupTaskData(info, in, tagVxRECT{}, nullptr, &data), E_POINTER);
  CTestBlurSetting other(1);
  EXPECT_EQ(writer.SetupTaskData(info, in, tagVxRECT{}, &other, &data), E_INVALIDARG);
  ASSERT_EQ(cache.InitCache(1, TAT_MAP_CACHE), S_OK);
  ASSERT_EQ(writer.SetupTaskData(info, in, tagVxRECT{}, &task, &data), S_OK);
  EXPECT_EQ(data, nullptr) << "no task data of its own";
  WORD rgb[3] = {};
  ASSERT_EQ(cache.ReadCachePixel(rgb, 3, 2, TAT_MAP_CACHE), S_OK);
  EXPECT_EQ(rgb[0], px.at(3, 2)[2]);
  EXPECT_EQ(cache.ReadCachePixel(rgb, 3, 3, TAT_MAP_CACHE), E_FAIL);
}

// ---------------------------------------------------------------------------
// The dropper and the lens-correction twin over stand-in effects

struct FakeTemperature : CBaseEffect {
  FakeTemperature() : CBaseEffect(1, 1) {}
  HRESULT GetDropperWhiteBalanceProPhotoRGB(double* rgb, double wpTemp, double wpTint, double& temp, double& tint,
                                            int boundary) {
    temp = rgb[0] + wpTemp, tint = wpTint, lastBoundary = boundary, ++proPhoto;
    return answer;
  }
  HRESULT GetDropperWhiteBalance(double* rgb, double& temp, double& tint, int boundary) {
    temp = rgb[1], tint = -1, lastBoundary = boundary, ++plain;
    return answer;
  }
  int proPhoto = 0, plain = 0, lastBoundary = 0;
  HRESULT answer = S_OK;
};

TEST(DropTemperature, PicksThePathByColourSpaceAndPassesFailuresOn) {
  DropTemperatureReader<FakeTemperature> dropper;
  double rgb[3] = {100, 200, 300}, temp = 0, tint = 0;
  EXPECT_EQ(dropper.IsSupportInPlace(), 0);
  EXPECT_EQ(dropper.GetDropColorTemperature(rgb, 5000, 3, temp, tint, 255, ROMMRGB_SPACE), E_POINTER);
  FakeTemperature effect;
  dropper.Init(&effect);
  EXPECT_EQ(dropper.IsSupportInPlace(), 1);
  ASSERT_EQ(dropper.GetDropColorTemperature(rgb, 5000, 3, temp, tint, 255, ROMMRGB_SPACE), S_OK);
  EXPECT_EQ(effect.proPhoto, 1);
  EXPECT_EQ(effect.lastBoundary, 65535) << "the ProPhoto path always works on 16 bits";
  EXPECT_EQ(temp, 5100);
  EXPECT_EQ(tint, 3);
  ASSERT_EQ(dropper.GetDropColorTemperature(rgb, 5000, 3, temp, tint, 4095, sRGB_SPACE), S_OK);
  EXPECT_EQ(effect.plain, 1);
  EXPECT_EQ(effect.lastBoundary, 4095);
  EXPECT_EQ(temp, 200);
  effect.answer = E_INVALIDARG;
  EXPECT_EQ(dropper.GetDropColorTemperature(rgb, 5000, 3, temp, tint, 255, ROMMRGB_SPACE), E_INVALIDARG);
}

class FakeLensSetting : public CSimpleEffectSetting {
 public:
  FakeLensSetting() { eFunctionID = FUNCTION_INTERNAL_LENSCORRECT; }
  CBaseTaskInfo* DeepCopy() const override { return new FakeLensSetting(*this); }
  HRESULT GetTrTaskInfo(tagTaskInfo&) override { return E_NOTIMPL; }
  int strength = 0;
};

struct FakeCorrectionHandler {
  void UpdateLensCorrectionSetting(const FakeLensSetting& s) { held = s.strength; }
  int held = -1;
};

TEST(InternalLensCorrect, HandsTheRunsSettingToTheHandler) {
  LensCorrectTwin<FakeCorrectionHandler, FakeLensSetting> twin;
  FakeLensSetting task;
  task.strength = 7;
  ImageSourceInfo info;
  tagPixelBuffer in;
  BaseTaskData* data = nullptr;
  EXPECT_EQ(twin.SetupTaskData(info, in, tagVxRECT{}, &task, &data), E_POINTER) << "no handler linked";
  FakeCorrectionHandler handler;
  twin.LinkOutputData(&handler);
  EXPECT_EQ(twin.SetupTaskData(info, in, tagVxRECT{}, nullptr, &data), E_POINTER);
  ASSERT_EQ(twin.SetupTaskData(info, in, tagVxRECT{}, &task, &data), S_OK);
  EXPECT_EQ(handler.held, 7);
  EXPECT_EQ(data, nullptr);
  twin.UnlinkOutputData();
  EXPECT_EQ(twin.SetupTaskData(info, in, tagVxRECT{}, &task, &data), E_POINTER);
}

}  // namespace
