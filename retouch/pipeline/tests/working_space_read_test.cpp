// The registration's one-pass conversion into the working space against the
// copy, whole-buffer conversion and write-back it replaces, byte for byte,
// for 8-bit and 16-bit sources with padded rows, on one and several threads;
// a registered picture's whole copy made only for what needs it, or on another
// thread while a render reads the picture.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "kit/PipelineKit.h"
#include "kit/TestSwitches.h"
#include "retouch/exec/ColorTransform.h"
#include "retouch/exec/RetouchHolders.h"
#include "retouch/pipeline/PictureBlocks.h"
#include "retouch/pipeline/WorkBuffers.h"
#include "retouch/tasks/EffectFamily.h"

using namespace pipelinekit;

namespace {

// Odd sizes above the pool's threshold; rows padded past the pixels.
constexpr int kWidth = 301, kHeight = 227, kPad = 12;

struct Source {
  std::vector<uint8_t> bytes;
  tagBufferData buffer;
};

// Every 8-bit level in each of blue, green, red and alpha; the padding holds
// values the conversion must never read into a pixel.
Source EightBit(int nHeight = kHeight) {
  Source s;
  const int stride = 4 * kWidth + kPad;
  s.bytes.assign(static_cast<size_t>(stride) * nHeight, 0xA5);
  for (int y = 0; y < nHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t i = static_cast<uint32_t>(y * kWidth + x);
      uint8_t* p = s.bytes.data() + y * stride + 4 * x;
      p[0] = static_cast<uint8_t>(i), p[1] = static_cast<uint8_t>(i * 7 + 3);
      p[2] = static_cast<uint8_t>(i * 13 + 5), p[3] = static_cast<uint8_t>(i * 31);
    }
  s.buffer.pBuffer = s.bytes.data();
  s.buffer.nWidth = kWidth, s.buffer.nHeight = nHeight, s.buffer.nStride = stride;
  s.buffer.nColorDepth = 8, s.buffer.nChannelBoundary = 255;
  s.buffer.ePixelFormat = PIXEL_ARGB32, s.buffer.eColorSpace = sRGB_SPACE;
  return s;
}

// Samples over the whole 16-bit range, including every widened 8-bit level.
Source SixteenBit() {
  Source s;
  const int stride = 8 * kWidth + kPad;
  s.bytes.assign(static_cast<size_t>(stride) * kHeight, 0x5A);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t i = static_cast<uint32_t>(y * kWidth + x);
      const PIXEL v[4] = {static_cast<PIXEL>((i % 256) * 257), static_cast<PIXEL>(i * 40503u),
                          static_cast<PIXEL>(i * 2654435761u >> 16), static_cast<PIXEL>(i * 3)};
      std::memcpy(s.bytes.data() + y * stride + 8 * x, v, sizeof v);
    }
  s.buffer.pBuffer = s.bytes.data();
  s.buffer.nWidth = kWidth, s.buffer.nHeight = kHeight, s.buffer.nStride = stride;
  s.buffer.nColorDepth = 16, s.buffer.nChannelBoundary = 65535;
  s.buffer.ePixelFormat = PIXEL_ARGB64, s.buffer.eColorSpace = sRGB64_SPACE;
  return s;
}

// The three passes: a 16-bit copy, its conversion in place, its pixels.
std::vector<PIXEL> ThreePasses(const tagBufferData& source) {
  CBufferControl control;
  tagPixelBuffer work;
  work.nChannelNumber = 4;
  EXPECT_EQ(control.m_fnPreProcessInputBuffer(source, work, true), S_OK);
  EXPECT_EQ(g_ColorTransform.DoTransform(work, ROMMRGB_SPACE, true), S_OK);
  EXPECT_EQ(work.eColorSpace, ROMMRGB_SPACE);
  std::vector<PIXEL> pixels(work.pBuffer, work.pBuffer + static_cast<size_t>(work.nStride) * work.nHeight);
  std::free(work.pBuffer);
  return pixels;
}

void ExpectConverted(const tagBufferData& converted, const std::vector<PIXEL>& expected) {
  EXPECT_EQ(converted.ePixelFormat, PIXEL_ARGB64);
  EXPECT_EQ(converted.eColorSpace, ROMMRGB_SPACE);
  EXPECT_EQ(converted.nColorDepth, 16);
  EXPECT_EQ(converted.nChannelBoundary, 65535);
  EXPECT_EQ(converted.nWidth, kWidth);
  EXPECT_EQ(converted.nHeight, kHeight);
  ASSERT_EQ(converted.nStride, 8 * kWidth);
  ASSERT_NE(converted.pBuffer, nullptr);
  EXPECT_EQ(0, std::memcmp(converted.pBuffer, expected.data(), expected.size() * sizeof(PIXEL)));
}

struct Way {
  int threads;  // 0: every core
  bool stripes;
};

TEST(WorkingSpaceRead, EqualsTheCopyConversionAndWriteBackOnEveryThreadCount) {
  ScopedSwitches restore;
  const Source sources[] = {EightBit(), SixteenBit()};
  for (const Source& s : sources) {
    RetouchModuleInfo::s_bEnableSBMT = false;
    const std::vector<PIXEL> expected = ThreePasses(s.buffer);
    for (const Way w : {Way{1, true}, Way{3, true}, Way{0, true}, Way{0, false}}) {
      SCOPED_TRACE(::testing::Message() << "depth " << s.buffer.nColorDepth << ", threads " << w.threads
                                        << ", stripes " << w.stripes);
      SetPoolThreads(w.threads);
      RetouchModuleInfo::s_bEnableSBMT = w.stripes;
      CImage image;
      tagBufferData owned = s.buffer;
      ASSERT_EQ(image.m_fnProcessColorTransform(ROMMRGB_SPACE, owned), S_OK);
      ExpectConverted(owned, expected);
      // A render's conversion takes its block from the kept store.
      CWorkBuffers kept;
      tagBufferData rendered = s.buffer;
      ASSERT_EQ(image.m_fnProcessColorTransform(ROMMRGB_SPACE, rendered, &kept), S_OK);
      ExpectConverted(rendered, expected);
      EXPECT_TRUE(kept.Give(rendered.pBuffer));
    }
  }
}

// A script's next photo of the same size is registered into the block the
// last one's released object left: the copy must be the new picture's own,
// whatever the block held; other sizes and a release leave nothing idle.
TEST(WorkingSpaceRead, ARegisteredPictureOfTheSameSizeReusesTheReleasedBlockAndHoldsItsOwnPixels) {
  ScopedSwitches restore;
  RetouchModuleInfo::s_bEnableSBMT = false;
  picture_blocks::Release();
  Source first = EightBit(), second = EightBit(), narrow = EightBit();
  for (uint8_t& b : second.bytes) b = static_cast<uint8_t>(b * 5 + 17);
  narrow.buffer.nWidth = kWidth - 1;
  const size_t bytes = size_t{8} * kWidth * kHeight;
  void* firstBlock = nullptr;
  {
    CImage image;
    tagBufferData owned = first.buffer;
    ASSERT_EQ(image.m_fnProcessColorTransform(ROMMRGB_SPACE, owned), S_OK);
    ExpectConverted(owned, ThreePasses(first.buffer));
    firstBlock = owned.pBuffer;
    EXPECT_EQ(picture_blocks::IdleBytes(), 0u) << "the block is the object's while it lives";
  }
  EXPECT_EQ(picture_blocks::IdleBytes(), bytes);
  {
    CImage image;
    tagBufferData owned = second.buffer;
    ASSERT_EQ(image.m_fnProcessColorTransform(ROMMRGB_SPACE, owned), S_OK);
    EXPECT_EQ(static_cast<void*>(owned.pBuffer), firstBlock) << "the released block is reused";
    ExpectConverted(owned, ThreePasses(second.buffer));
    EXPECT_EQ(picture_blocks::IdleBytes(), 0u);
  }
  {
    CImage image;
    tagBufferData owned = narrow.buffer;
    ASSERT_EQ(image.m_fnProcessColorTransform(ROMMRGB_SPACE, owned), S_OK);
    EXPECT_EQ(picture_blocks::IdleBytes(), 0u) << "a picture of another size frees the idle block";
  }
  EXPECT_EQ(picture_blocks::IdleBytes(), size_t{8} * (kWidth - 1) * kHeight);
  picture_blocks::Release();
  EXPECT_EQ(picture_blocks::IdleBytes(), 0u);
}

// Inverts the colour channels of every pixel: a pointwise step.
class InvertProcessor : public CBaseTaskProcessor {
 public:
  int IsSupportInPlace() override { return 1; }
  int IsPointwise(const CBaseTaskInfo*) override { return 1; }
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override { return pA && pB; }
  HRESULT DoTask(const ImageSourceInfo&, const tagVxRECT& rect, const CBaseTaskInfo*, BaseTaskData*,
                 tagPixelBuffer& input, tagPixelBuffer& output, double*) override {
    if (!output.pBuffer || input.pBuffer != output.pBuffer) return E_POINTER;
    const tagVxRECT r = IsEmptyVxRect(rect) ? tagVxRECT{0, 0, output.nWidth, output.nHeight} : rect;
    for (int64_t y = r.top; y < r.bottom; ++y)
      for (int64_t x = r.left; x < r.right; ++x) {
        PIXEL* p = output.pBuffer + y * output.nStride + 4 * x;
        for (int c = 0; c < 3; ++c) p[c] = static_cast<PIXEL>(65535 - p[c]);
      }
    return S_OK;
  }
};

struct TestProcessors {
  TestProcessors() { RegisterTestProcessors(); }
  ~TestProcessors() { UnregisterTestProcessors(); }
};

// A registered 8-bit picture rendered through pointwise steps alone reads
// its batches converted from the registered rows: the output of a render
// over the whole working copy, and no block of the picture's size is made.
// A step that needs the whole picture (a blur) gets that copy.
TEST(WorkingSpaceRead, APointwiseRenderNeverMakesTheWholeWorkingPictureAndAWholePictureStepGetsIt) {
  ScopedSwitches restore;
  const TestProcessors processors;
  const ScopedProcessorRow row(FUNCTION_SET_TONE, TableCode(PROCESSOR_TABLE_CPU, 3),
                               {&CreateProcessor<InvertProcessor>});
  const Source source = EightBit();
  const size_t bytes = size_t{8} * kWidth * kHeight;
  for (const bool bWholeStep : {false, true})
    for (const Config& cfg : {Config{1, true, 0, false}, Config{3, true, 2, false}, Config{2, true, 1, false}}) {
      SCOPED_TRACE(::testing::Message() << (bWholeStep ? "with a blur, " : "pointwise, ") << cfg);
      SetPoolThreads(cfg.threads);
      RetouchModuleInfo::s_bEnableSBMT = cfg.sbmt;
      // bMakeFirst: the whole copy asked for before the render.
      const auto render = [&](bool bMakeFirst, bool& bHeld, size_t& nIdleAfter) {
        picture_blocks::Release();
        Image16 out = MakeImage16(kWidth, kHeight, 1, 7);
        {
          Services services;
          ImageProperty property = services.Property(source.buffer);
          property.retouchSetting.bEnableSBMT = cfg.sbmt;
          CTestImage image;
          image.m_nForcedBlocks = cfg.blocks;
          EXPECT_EQ(image.Initialize(&property), S_OK);
          if (bMakeFirst) {
            EXPECT_EQ(image.MakeWorkingPicture(), S_OK);
          }
          TaskInfoList tasks{std::make_shared<CTestLutSetting>(3, 7)};
          if (bWholeStep) tasks.push_back(std::make_shared<CTestBlurSetting>(2));
          tasks.push_back(MakeOutputTask(out));
          image.StartRunAllTask();
          EXPECT_EQ(image.RunAllTaskBlock(tagROI{}, tasks), S_OK);
          bHeld = image.WorkingMasterOwner() != nullptr;
        }
        nIdleAfter = picture_blocks::IdleBytes();
        return out;
      };
      bool bEagerHeld = false, bLazyHeld = true;
      size_t nEagerIdle = 0, nLazyIdle = 0;
      const Image16 eager = render(true, bEagerHeld, nEagerIdle);
      const Image16 lazy = render(false, bLazyHeld, nLazyIdle);
      EXPECT_TRUE(bEagerHeld);
      EXPECT_EQ(nEagerIdle, bytes);
      EXPECT_EQ(bLazyHeld, bWholeStep);
      EXPECT_EQ(nLazyIdle, bWholeStep ? bytes : 0u) << "the picture's block, given back when the object goes";
      EXPECT_EQ(lazy.px, eager.px);
    }
  picture_blocks::Release();
}

// Set by the first stripe the signalling step runs.
std::atomic<bool> g_bStepRan{false};

class SignallingInvertProcessor : public InvertProcessor {
 public:
  HRESULT DoTask(const ImageSourceInfo& source, const tagVxRECT& rect, const CBaseTaskInfo* pTask,
                 BaseTaskData* pData, tagPixelBuffer& input, tagPixelBuffer& output, double* pTime) override {
    g_bStepRan.store(true, std::memory_order_release);
    return InvertProcessor::DoTask(source, rect, pTask, pData, input, output, pTime);
  }
};

// Another thread asks for the whole working picture (a script reading the
// picture's buffer) while a streamed pointwise render of it runs on several
// pool threads: the render's output is that of a render over the copy made
// first, and the other thread gets the copy.
TEST(WorkingSpaceRead, TheWholePictureMadeOnAnotherThreadDuringAStreamedRenderLeavesItsOutput) {
  ScopedSwitches restore;
  const TestProcessors processors;
  const ScopedProcessorRow row(FUNCTION_SET_TONE, TableCode(PROCESSOR_TABLE_CPU, 3),
                               {&CreateProcessor<SignallingInvertProcessor>});
  const int height = 4 * kHeight;  // 2.2 MB: a piece for each of several pool threads
  const Source source = EightBit(height);
  for (const Config& cfg : {Config{1, true, 4, false}, Config{2, true, 0, false}}) {
    SCOPED_TRACE(::testing::Message() << cfg);
    SetPoolThreads(cfg.threads);
    RetouchModuleInfo::s_bEnableSBMT = cfg.sbmt;
    const auto render = [&](bool bMakeFirst, const BYTE*& pPicture) {
      Image16 out = MakeImage16(kWidth, height, 1, 7);
      Services services;
      ImageProperty property = services.Property(source.buffer);
      property.retouchSetting.bEnableSBMT = cfg.sbmt;
      CTestImage image;
      image.m_nForcedBlocks = cfg.blocks;
      EXPECT_EQ(image.Initialize(&property), S_OK);
      if (bMakeFirst) {
        EXPECT_EQ(image.MakeWorkingPicture(), S_OK);
      }
      TaskInfoList tasks{std::make_shared<CTestLutSetting>(3, 7), MakeOutputTask(out)};
      g_bStepRan.store(false);
      std::atomic<bool> bDone{false};
      std::thread reader([&] {
        while (!g_bStepRan.load(std::memory_order_acquire) && !bDone.load(std::memory_order_acquire))
          std::this_thread::yield();
        pPicture = image.GetBufferData().pBuffer;
      });
      image.StartRunAllTask();
      EXPECT_EQ(image.RunAllTaskBlock(tagROI{}, tasks), S_OK);
      bDone.store(true, std::memory_order_release);
      reader.join();
      return out;
    };
    const BYTE* pEager = nullptr;
    const BYTE* pLazy = nullptr;
    const Image16 eager = render(true, pEager);
    const Image16 lazy = render(false, pLazy);
    EXPECT_NE(pEager, nullptr);
    EXPECT_NE(pLazy, nullptr);
    EXPECT_EQ(lazy.px, eager.px);
  }
  picture_blocks::Release();
}

}  // namespace
