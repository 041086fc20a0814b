// Working buffers kept between renders: the store's lending rules, and an
// image object that kept blocks from earlier renders giving the bytes of a
// fresh object's render through size changes, tails and releases, also
// while renders of two objects on two threads have their blocks released
// from a third.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "retouch/effect/geometry/CropRotate.h"
#include "retouch/interface/EffectHandler.h"
#include "retouch/pipeline/WorkBuffers.h"
#include "retouch/tasks/EffectFamily.h"
#include "kit/PipelineKit.h"

using namespace pipelinekit;

namespace {

TEST(WorkBuffers, LendsEachBlockOnceAndKeepsWhatTheLastRenderUsed) {
  CWorkBuffers store;
  void* a = nullptr;
  {
    const WorkBufferRender render(store);
    a = store.Take(1000, false);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(store.Give(a));
    EXPECT_EQ(store.Take(1040, false), a) << "a band a few rows taller takes the same block";
    void* b = store.Take(1000, false);
    EXPECT_NE(b, a) << "a lent block is nobody else's";
    EXPECT_TRUE(store.Give(a));
    EXPECT_TRUE(store.Give(b));
    EXPECT_FALSE(store.Give(a)) << "given back twice";
    int foreign = 0;
    EXPECT_FALSE(store.Give(&foreign));
  }
  EXPECT_EQ(store.Count(), 2u);
  {
    const WorkBufferRender render(store);
    void* p = store.Take(1000, false);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xA5, 1000);
    store.Give(p);
    const auto* z = static_cast<const unsigned char*>(store.Take(900, true));
    ASSERT_EQ(z, p);
    EXPECT_TRUE(std::all_of(z, z + 900, [](unsigned char v) { return v == 0; })) << "zeroed as fresh memory";
    store.Give(p);
    // Far smaller than the kept blocks: a new one, and the block this
    // render did not take goes.
    void* small = store.Take(100, false);
    EXPECT_NE(small, p);
    store.Give(small);
    EXPECT_EQ(store.Count(), 2u);
  }
  {
    const WorkBufferRender render(store);
    void* lent = store.Take(1000, false);
    store.Release();
    EXPECT_EQ(store.Count(), 1u) << "the idle block goes at once, the lent one stays with its user";
    EXPECT_TRUE(store.Give(lent));
    EXPECT_EQ(store.Count(), 0u);
  }
}

class KeptImage : public CTestImage {
 public:
  CWorkBuffers& Store() { return m_WorkBuffers; }
};

// One image object and its services, rendered again and again.
struct Renderer {
  Services services;
  CEffectHandler handler;  // the tail's crop; the kit's processors need no effect
  KeptImage image;
  Image16 src;

  Renderer(const Image16& source, const Config& c) : src(source) {
    ImageProperty p = services.Property(src.AsBuffer());
    p.pEffectHandler = &handler;
    p.retouchSetting.bEnableSBMT = c.sbmt;
    image.m_nForcedBlocks = c.blocks;
    EXPECT_EQ(image.Initialize(&p), S_OK);
  }
};

// One render: a chain over a region (zero width: the whole image), with a
// crop of its own in the tail when cropW is set.
struct Step {
  const char* what;
  TaskInfoList chain;
  tagROI roi;
  int cropW = 0, cropH = 0;
};

Image16 RenderStep(Renderer& r, const Step& s) {
  const bool crop = s.cropW > 0;
  const int w = crop ? s.cropW : s.roi.nWidth ? s.roi.nWidth : r.src.width;
  const int h = crop ? s.cropH : s.roi.nHeight ? s.roi.nHeight : r.src.height;
  Image16 out = MakeImage16(w, h, 1, 9);
  TaskInfoList list;
  for (const auto& t : s.chain) list.emplace_back(t->DeepCopy());
  if (crop) {
    auto c = std::make_shared<CCropRotateSetting>();
    c->nLeft = 5, c->nTop = 7, c->nWidth = s.cropW, c->nHeight = s.cropH, c->fAngle = 0.0f;
    list.push_back(c);
  }
  list.push_back(MakeOutputTask(out));
  r.image.StartRunAllTask();
  EXPECT_EQ(r.image.RunAllTaskBlock(s.roi, list), S_OK) << s.what;
  return out;
}

::testing::AssertionResult SameBytes(const Image16& a, const Image16& b) {
  if (a.width != b.width || a.height != b.height) return ::testing::AssertionFailure() << "sizes differ";
  for (int y = 0; y < a.height; ++y)
    if (std::memcmp(a.at(0, y), b.at(0, y), 8 * static_cast<size_t>(a.width)) != 0)
      return ::testing::AssertionFailure() << "row " << y << " differs";
  return ::testing::AssertionSuccess();
}

class KeptBuffers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CTaskProcessorTable::RegisterBuiltIn();  // the tail's crop
    RegisterTestProcessors();
  }
  static void TearDownTestSuite() {
    UnregisterTestProcessors();
    CTaskProcessorTable::RegisterBuiltIn();
  }
  ScopedSwitches m_restore;
};

// The shift is not in place: its groups take second band buffers.
TaskInfoList ChainA() {
  return {std::make_shared<CTestLutSetting>(3, 17), std::make_shared<CTestBlurSetting>(2),
          std::make_shared<CTestShiftSetting>(4, -3), std::make_shared<CTestLutSetting>(40503, 9)};
}

TaskInfoList ChainB() {
  return {std::make_shared<CTestShiftSetting>(-2, 5), std::make_shared<CTestBlurSetting>(1),
          std::make_shared<CTestLutSetting>(7, 1)};
}

TEST_F(KeptBuffers, RendersOfOneObjectEqualAFreshObjectsThroughSizeChangesTailsAndReleases) {
  const Image16 source = MakeImage16(83, 61, 2, 21);
  for (const Config& c : {Config{1, true, 2, false}, Config{3, true, 2, false}, Config{3, false, 2, false},
                          Config{5, false, 0, false}}) {
    SCOPED_TRACE(::testing::Message() << c);
    SetPoolThreads(c.threads);
    RetouchModuleInfo::s_bEnableSBMT = c.sbmt;
    Renderer kept(source, c);
    const Step whole{"whole", ChainA(), tagROI{}};
    const Step steps[] = {
        whole,
        {"region of another size, other tasks", ChainB(), tagROI{10, 6, 50, 40, 0.0f}},
        {"whole with a crop in the tail", ChainA(), tagROI{}, 60, 44},
        {"crop of the other tasks", ChainB(), tagROI{}, 31, 50},
        whole,
    };
    for (const Step& s : steps) {
      SCOPED_TRACE(s.what);
      Renderer fresh(source, c);
      EXPECT_TRUE(SameBytes(RenderStep(kept, s), RenderStep(fresh, s)));
    }
    // A render of the size of the last takes its blocks again. (Bands in
    // batches on the pool take and give back in the order the pool runs
    // them, which may pair blocks and bands otherwise.)
    const size_t count = kept.image.GetWorkBuffers().Count(), bytes = kept.image.GetWorkBuffers().Bytes();
    EXPECT_GT(count, 0u);
    RenderStep(kept, whole);
    if (c.sbmt) {
      EXPECT_EQ(kept.image.GetWorkBuffers().Count(), count);
      EXPECT_EQ(kept.image.GetWorkBuffers().Bytes(), bytes);
    }
    // The release call of the image frees them; the next render is a
    // fresh object's again.
    EXPECT_EQ(kept.image.ReleaseEffects(), S_OK);
    EXPECT_EQ(kept.image.GetWorkBuffers().Count(), 0u);
    Renderer fresh(source, c);
    EXPECT_TRUE(SameBytes(RenderStep(kept, whole), RenderStep(fresh, whole)));
  }
}

// Not in place, and writes only the even rows of its output: what it leaves
// is what a new block holds, never the earlier render's pixels.
class EvenRowsCopy : public CBaseTaskProcessor {
 public:
  int IsSupportInPlace() override { return 0; }
  HRESULT GetBoundRect(int, int, const CBaseTaskInfo*, tagVxRECT out, tagVxRECT& in) override {
    in = out;
    return S_OK;
  }
  HRESULT DoTask(const ImageSourceInfo& src, const tagVxRECT&, const CBaseTaskInfo*, BaseTaskData*,
                 tagPixelBuffer& input, tagPixelBuffer& output, double*) override {
    if (!input.pBuffer || !output.pBuffer) return E_POINTER;
    const int64_t dx = src.rectGroupOutput.left - src.rectGroupInput.left;
    const int64_t dy = src.rectGroupOutput.top - src.rectGroupInput.top;
    for (int y = 0; y < output.nHeight; y += 2)
      std::memcpy(output.pBuffer + static_cast<int64_t>(y) * output.nStride,
                  input.pBuffer + (y + dy) * input.nStride + 4 * dx, 8 * static_cast<size_t>(output.nWidth));
    return S_OK;
  }
};

class EvenRowsSetting : public CTestShiftSetting {
 public:
  EvenRowsSetting() : CTestShiftSetting(0, 0) { eFunctionID = FUNCTION_SET_DEFRINGE; }
  CBaseTaskInfo* DeepCopy() const override { return new EvenRowsSetting(*this); }
};

TEST_F(KeptBuffers, PixelsAProcessorLeavesUnwrittenAreNeverAnEarlierRendersPixels) {
  const ScopedProcessorRow row(FUNCTION_SET_DEFRINGE, TableCode(PROCESSOR_TABLE_CPU, 3),
                               {&CreateProcessor<EvenRowsCopy>});
  const Image16 source = MakeImage16(64, 48, 0, 22);
  const Step fill{"fill the blocks", ChainA(), tagROI{}};
  const Step partial{"partial writer",
                     {std::make_shared<CTestLutSetting>(5, 3), std::make_shared<EvenRowsSetting>()},
                     tagROI{}};
  for (const Config& c : {Config{1, true, 2, false}, Config{2, false, 2, false}}) {
    SCOPED_TRACE(::testing::Message() << c);
    SetPoolThreads(c.threads);
    RetouchModuleInfo::s_bEnableSBMT = c.sbmt;
    Renderer kept(source, c), fresh(source, c);
    RenderStep(kept, fill);
    const Image16 again = RenderStep(kept, partial);
    EXPECT_TRUE(SameBytes(again, RenderStep(fresh, partial)));
    EXPECT_EQ(again.at(10, 11)[0], 0) << "an unwritten row reads as zero";
  }
}

// A render of only a tail into an output of another colour space converts
// the whole source each time: into a kept block, never into one more block
// that the object holds until it goes.
TEST_F(KeptBuffers, TailRendersIntoAnotherColourSpaceHoldNoCopyPerRender) {
  const Image16 source = MakeImage16(40, 30, 0, 24);
  Renderer kept(source, Config{1, true, 2, false});
  std::vector<BYTE> first, out(static_cast<size_t>(20) * 16 * 4);
  for (int i = 0; i < 3; ++i) {
    auto crop = std::make_shared<CCropRotateSetting>();
    crop->nLeft = 5, crop->nTop = 7, crop->nWidth = 20, crop->nHeight = 16, crop->fAngle = 0.0f;
    auto output = std::make_shared<COutputBufferSetting>();
    output->eFunctionID = FUNCTION_GET_BUFFER;
    output->pBuffer = out.data();
    output->nWidth = 20, output->nHeight = 16, output->nStride = 80;
    output->ePixelFormat = PIXEL_ARGB32;
    output->eColorSpace = sRGB_SPACE;
    TaskInfoList list = {crop, output};
    std::fill(out.begin(), out.end(), BYTE{0});
    kept.image.StartRunAllTask();
    ASSERT_EQ(kept.image.RunAllTaskBlock(tagROI{}, list), S_OK) << i;
    if (i == 0)
      first = out;
    else
      EXPECT_EQ(out, first) << i;
  }
  EXPECT_NE(first, std::vector<BYTE>(first.size(), 0));
  EXPECT_EQ(kept.image.GetAutoBuffer(0), nullptr) << "a render's conversion stays with the object";
}

// Two objects render on two threads (each with its own pool) while a third
// thread releases their kept blocks: a block in use is freed only when its
// render gives it back, and every render gives the reference bytes.
TEST_F(KeptBuffers, TwoObjectsOnTwoThreadsWhileTheirBlocksAreReleased) {
  const Image16 source = MakeImage16(70, 90, 0, 23);
  const Step whole{"whole", ChainA(), tagROI{}};
  const Config c{3, true, 2, false};
  Image16 expected;
  {
    Renderer fresh(source, c);
    expected = RenderStep(fresh, whole);
  }
  RetouchModuleInfo::s_bEnableSBMT = c.sbmt;
  Renderer first(source, c), second(source, c);
  std::atomic<bool> done{false};
  std::atomic<int> mismatches{0};
  auto renderMany = [&](Renderer& r) {
    SetPoolThreads(2);
    for (int i = 0; i < 12; ++i)
      if (!SameBytes(RenderStep(r, whole), expected)) ++mismatches;
  };
  std::thread releaser([&] {
    while (!done.load()) {
      first.image.Store().Release();
      second.image.Store().Release();
      std::this_thread::yield();
    }
  });
  std::thread a([&] { renderMany(first); }), b([&] { renderMany(second); });
  a.join();
  b.join();
  done = true;
  releaser.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
