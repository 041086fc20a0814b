// The mask tool's box blur and feather: pinned values on both depths, the
// radius clamp, the feather as two blurs, the refusals, the parallel,
// SSE4.1, single-block and row-by-row forms against a direct window-sum
// model and each other, failing passes and scratch memory, and slot 1 of
// the staged plug-in.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FailingNew.h"
#include "platform/HostInfo.h"
#include "MaskPlane.h"
#include "StagedDorvik.h"
#include "layer/base/LayerWorkerPool.h"
#include "layer/include/DorvikInterfaces.h"
#include "layer/edit/MaskBlur.h"
#include "layer/edit/MaskTool.h"
#include "SlotCall.h"

namespace dorvik_mask_blur_test {

using namespace Dorvik;

bool HaveSSE4() { return vxsys::CpuAllows(vxsys::CpuFeature::kSSE41); }

using maskplane::ModelBlur;
using maskplane::ModelLine;
using maskplane::Plane;
using maskplane::Random;

HRESULT Blur(CMaskTool& tool, BufferData& mask, int r) {
  FeatherParam p{r};
  return tool.BoxBlur(&mask, &p);
}

HRESULT Feather(CMaskTool& tool, BufferData& mask, int r) {
  FeatherParam p{r};
  return tool.Feather(&mask, &p);
}

struct Pooled {
  LayerWorkerPool pool;
  CMaskTool tool{&pool};
  explicit Pooled(int workers = 4, bool sse4 = false) {
    if (workers > 0) {
      EXPECT_EQ(pool.Initialize(workers), S_OK);
    }
    tool.EnableSSE4(sse4 ? 1 : 0);
  }
};

TEST(MaskBlur, FullMasksKeepTheirInsideAndFadeAtTheBorder) {
  Pooled pooled;
  CMaskTool alone(nullptr);
  for (CMaskTool* tool : {&pooled.tool, &alone}) {
    Plane<uint8_t> m8(9, 9, 255);
    ASSERT_EQ(Blur(*tool, m8.data, 1), S_OK);
    Plane<uint16_t> m16(9, 9, 65535);
    ASSERT_EQ(Blur(*tool, m16.data, 1), S_OK);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 9; ++x) {
        const int edges = (x == 0 || x == 8) + (y == 0 || y == 8);
        const int want8[] = {255, 170, 113};
        const int want16[] = {65535, 43690, 29127};
        EXPECT_EQ(m8.at(x, y), want8[edges]) << x << "," << y;
        EXPECT_EQ(m16.at(x, y), want16[edges]) << x << "," << y;
      }
  }
}

TEST(MaskBlur, ASinglePixelSpreadsOverItsWindowInBothPasses) {
  Pooled pooled;
  Plane<uint8_t> m(21, 21);
  m.at(10, 10) = 255;
  ASSERT_EQ(Blur(pooled.tool, m.data, 2), S_OK);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 21; ++x) {
      const bool inside = std::abs(x - 10) <= 2 && std::abs(y - 10) <= 2;
      EXPECT_EQ(m.at(x, y), inside ? 10 : 0) << x << "," << y;
    }
  // The 16-bit pair: the source keeps the row pass (51 on five pixels).
  Plane<uint16_t> src(21, 21), dst(21, 21);
  src.at(10, 10) = 255;
  ASSERT_EQ(pooled.tool.m_fnBoxBlur<unsigned short>(src.v.data(), dst.v.data(), 21, 21, 42, 2), S_OK);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 21; ++x) {
      EXPECT_EQ(src.at(x, y), (y == 10 && std::abs(x - 10) <= 2) ? 51 : 0) << x << "," << y;
      EXPECT_EQ(dst.at(x, y), (std::abs(x - 10) <= 2 && std::abs(y - 10) <= 2) ? 10 : 0) << x << "," << y;
    }
  EXPECT_EQ(pooled.tool.m_fnBoxBlur<unsigned short>(nullptr, dst.v.data(), 21, 21, 42, 2), E_POINTER);
}

TEST(MaskBlur, LinesOfOnePixelAreLeftAsTheyAre) {
  Pooled pooled;
  for (auto size : {std::pair<int, int>{1, 50}, {50, 1}}) {
    Plane<uint8_t> m = Random<uint8_t>(size.first, size.second, 3);
    const Plane<uint8_t> before(m);
    EXPECT_EQ(Blur(pooled.tool, m.data, 5), S_OK);
    EXPECT_EQ(Feather(pooled.tool, m.data, 5), S_OK);
    EXPECT_EQ(m.v, before.v) << size.first << "x" << size.second;
  }
}

TEST(MaskBlur, FeatherIsTwoBlursWithClampedRadii) {
  Pooled pooled;
  {
    Plane<uint8_t> feathered = Random<uint8_t>(64, 48, 9);
    Plane<uint8_t> blurred(feathered);
    ASSERT_EQ(Feather(pooled.tool, feathered.data, 2), S_OK);
    ASSERT_EQ(Blur(pooled.tool, blurred.data, 2), S_OK);
    ASSERT_EQ(Blur(pooled.tool, blurred.data, 3), S_OK);
    EXPECT_EQ(std::memcmp(feathered.v.data(), blurred.v.data(), feathered.v.size()), 0);
  }
  // 10 x 20, radius 7: both blurs at 4 (2r >= 10), the model's bytes.
  for (bool wide : {false, true}) {
    if (!wide) {
      Plane<uint8_t> m = Random<uint8_t>(10, 20, 4);
      const Plane<uint8_t> want = ModelBlur(ModelBlur(m, 4), 4);
      ASSERT_EQ(Feather(pooled.tool, m.data, 7), S_OK);
      EXPECT_EQ(m.v, want.v);
    } else {
      Plane<uint16_t> m = Random<uint16_t>(10, 20, 4);
      const Plane<uint16_t> want = ModelBlur(ModelBlur(m, 4), 4);
      ASSERT_EQ(Feather(pooled.tool, m.data, 7), S_OK);
      EXPECT_EQ(m.v, want.v);
    }
  }
  // A huge radius does not overflow the second one.
  Plane<uint8_t> m = Random<uint8_t>(10, 20, 5);
  const Plane<uint8_t> want = ModelBlur(ModelBlur(m, 4), 4);
  ASSERT_EQ(Feather(pooled.tool, m.data, 2147483647), S_OK);
  EXPECT_EQ(m.v, want.v);
  EXPECT_EQ(CMaskTool::ClampRadius(7, 10, 20), 4);
  EXPECT_EQ(CMaskTool::ClampRadius(4, 10, 20), 4);
  EXPECT_EQ(CMaskTool::ClampRadius(3, 7, 20), 3);
  EXPECT_EQ(CMaskTool::ClampRadius(4, 7, 20), 3);
}

TEST(MaskBlur, RefusalsLeaveTheMaskAsItWas) {
  Pooled pooled;
  Plane<uint8_t> m = Random<uint8_t>(12, 12, 1);
  const Plane<uint8_t> before(m);
  for (int r : {0, -3}) {
    EXPECT_EQ(Feather(pooled.tool, m.data, r), S_OK) << r;
    EXPECT_EQ(Blur(pooled.tool, m.data, r), S_FALSE) << r;
  }
  FeatherParam p{2};
  EXPECT_EQ(pooled.tool.Feather(&m.data, nullptr), E_POINTER);
  EXPECT_EQ(pooled.tool.BoxBlur(&m.data, nullptr), E_POINTER);
  EXPECT_EQ(pooled.tool.Feather(nullptr, &p), E_POINTER);

  struct Bad {
    const char* label;
    void (*change)(BufferData&);
    HRESULT want;
  };
  const Bad table[] = {
      {"depth 2", [](BufferData& b) { b.nColorDepth = static_cast<COLOR_DEPTH>(2); }, E_NOTIMPL},
      {"stride below the row", [](BufferData& b) { b.nStride = b.nWidth - 1; }, E_INVALIDARG},
      {"16-bit stride below the row", [](BufferData& b) { b.nColorDepth = COLOR_16BIT; }, E_INVALIDARG},
      {"width 0", [](BufferData& b) { b.nWidth = 0; }, E_INVALIDARG},
      {"height -1", [](BufferData& b) { b.nHeight = -1; }, E_INVALIDARG},
      {"stride -12", [](BufferData& b) { b.nStride = -12; }, E_INVALIDARG},
  };
  for (const Bad& bad : table) {
    BufferData d = m.data;
    bad.change(d);
    EXPECT_EQ(pooled.tool.Feather(&d, &p), bad.want) << bad.label;
    EXPECT_EQ(pooled.tool.BoxBlur(&d, &p), bad.want) << bad.label;
  }
  EXPECT_EQ(m.v, before.v);
  // Null pixels: nothing to blur.
  BufferData none = m.data;
  none.pBuffer = nullptr;
  EXPECT_EQ(pooled.tool.Feather(&none, &p), S_OK);
  EXPECT_EQ(pooled.tool.BoxBlur(&none, &p), S_OK);
  // The scratch cannot be had: E_POINTER, unchanged.
  failnew::FailAfter(0);
  EXPECT_EQ(pooled.tool.BoxBlur(&m.data, &p), E_POINTER);
  failnew::FailAfter(0);
  EXPECT_EQ(pooled.tool.Feather(&m.data, &p), E_POINTER);
  failnew::FailNone();
  EXPECT_EQ(m.v, before.v);
}

// The pass tasks seen through a hook: which thread, which form, which pass.
namespace hook {
std::atomic<int> rowCalls{0}, columnCalls{0}, offThread{0}, sse4Seen{0};
std::thread::id caller;
bool failRows = false;

template <class T>
void Task(void* record, int* result) {
  auto* p = static_cast<CMaskTool::BOXBLUR_PARAM*>(record);
  (p->nBlurType == 0 ? rowCalls : columnCalls)++;
  if (std::this_thread::get_id() != caller) offThread++;
  if (p->pTool->SSE4EnabledForTest()) sse4Seen++;
  if (failRows && p->nBlurType == 0) {
    *result = E_FAIL;
    return;
  }
  CMaskTool::Process_BoxBlur<T>(record, result);
}

void Reset(bool fail) {
  rowCalls = columnCalls = offThread = sse4Seen = 0;
  caller = std::this_thread::get_id();
  failRows = fail;
}
}  // namespace hook

TEST(MaskBlur, NarrowMasksRunOnTheCallingThreadInThePortableForm) {
  Pooled pooled(4, true);
  pooled.tool.SetBlurTasksForTest(&hook::Task<unsigned char>, &hook::Task<unsigned short>);
  hook::Reset(false);
  Plane<uint8_t> m = Random<uint8_t>(3, 100, 2);
  const Plane<uint8_t> want = ModelBlur(m, 1);
  ASSERT_EQ(Blur(pooled.tool, m.data, 1), S_OK);
  EXPECT_EQ(m.v, want.v);
  EXPECT_EQ(hook::rowCalls, 1);
  EXPECT_EQ(hook::columnCalls, 1);
  EXPECT_EQ(hook::offThread, 0);
  EXPECT_EQ(hook::sse4Seen, 0);
  EXPECT_TRUE(pooled.tool.SSE4EnabledForTest());
  // Wide enough: one task a band and pass.
  hook::Reset(false);
  Plane<uint8_t> wide = Random<uint8_t>(40, 30, 2);
  ASSERT_EQ(Blur(pooled.tool, wide.data, 2), S_OK);
  EXPECT_EQ(hook::rowCalls, 4);
  EXPECT_EQ(hook::columnCalls, 4);
}

TEST(MaskBlur, AFailingRowPassSkipsTheColumnsAndIsReported) {
  for (int workers : {0, 4}) {
    Pooled pooled(workers);
    pooled.tool.SetBlurTasksForTest(&hook::Task<unsigned char>, &hook::Task<unsigned short>);
    Plane<uint8_t> m8 = Random<uint8_t>(40, 30, 6);
    Plane<uint16_t> m16 = Random<uint16_t>(40, 30, 6);
    hook::Reset(true);
    EXPECT_EQ(Blur(pooled.tool, m8.data, 2), E_FAIL);
    EXPECT_EQ(hook::columnCalls, 0);
    EXPECT_EQ(Feather(pooled.tool, m8.data, 2), E_FAIL);
    EXPECT_EQ(Feather(pooled.tool, m16.data, 2), E_FAIL);
    EXPECT_EQ(Blur(pooled.tool, m16.data, 2), E_FAIL);
    EXPECT_EQ(hook::columnCalls, 0) << workers;
  }
}

template <class T>
void ExpectFormsAgree(int rmax, uint32_t seed) {
  Pooled portable(4, false), sse4(4, true);
  CMaskTool alone(nullptr);
  alone.EnableSSE4(1);
  for (int r = 1; r <= rmax; ++r) {
    // Bands of uneven heights and widths, with rows and columns left over
    // from the groups of four.
    const Plane<T> in = Random<T>(2 * rmax + 19, 2 * rmax + 13, seed + r);
    const Plane<T> want = ModelBlur(in, r);
    Plane<T> a(in), b(in), c(in);
    ASSERT_EQ(Blur(portable.tool, a.data, r), S_OK);
    ASSERT_EQ(Blur(alone, c.data, r), S_OK);
    EXPECT_EQ(a.v, want.v) << "parallel portable, r " << r;
    EXPECT_EQ(c.v, want.v) << "single block, r " << r;
    if (HaveSSE4()) {
      ASSERT_EQ(Blur(sse4.tool, b.data, r), S_OK);
      EXPECT_EQ(b.v, want.v) << "parallel SSE4.1, r " << r;
    }
  }
}

TEST(MaskBlur, ParallelSSE4AndSingleBlockFormsGiveTheModelsBytes) {
  ExpectFormsAgree<uint8_t>(40, 100);
  ExpectFormsAgree<uint16_t>(31, 200);
}

// A pass task that only forwards to the tool's own: with it the tool runs
// its two passes over the whole mask instead of row by row.
template <class T>
void Forward(void* record, int* result) {
  CMaskTool::Process_BoxBlur<T>(record, result);
}

// Without a pool the blurs run row by row; their bytes, padding included,
// are those of the two whole-mask passes, on both depths, past the
// integer rounding's radius, with radii clamped to the mask, on lines of
// one or two samples and windows as tall as the mask.
TEST(MaskBlur, RowByRowBlursGiveTheWholeMaskPassesBytes) {
  struct Case {
    int w, h, pad, r;
    bool full;
  };
  const Case table[] = {
      {64, 48, 0, 2, false},    {61, 45, 7, 4, false},   {1, 50, 3, 5, false},    {50, 1, 0, 5, false},
      {2, 30, 1, 6, false},     {3, 40, 0, 9, false},    {200, 7, 5, 50, false},  {40, 9, 0, 4, false},
      {300, 271, 3, 85, false}, {260, 300, 0, 90, false}, {517, 263, 2, 127, true}, {33, 35, 0, 11, true},
  };
  CMaskTool rows(nullptr), passes(nullptr);
  passes.SetBlurTasksForTest(&Forward<unsigned char>, &Forward<unsigned short>);
  for (const Case& c : table) {
    for (bool wide : {false, true})
      for (bool feather : {false, true}) {
        const uint32_t seed = uint32_t(c.w * 131 + c.h);
        auto check = [&](auto sample) {
          using T = decltype(sample);
          Plane<T> a = c.full ? Plane<T>(c.w, c.h, T(~T(0)), c.pad) : Random<T>(c.w, c.h, seed, c.pad), b(a);
          FeatherParam p{c.r};
          ASSERT_EQ(feather ? rows.Feather(&a.data, &p) : rows.BoxBlur(&a.data, &p), S_OK);
          ASSERT_EQ(feather ? passes.Feather(&b.data, &p) : passes.BoxBlur(&b.data, &p), S_OK);
          EXPECT_EQ(a.v, b.v) << c.w << "x" << c.h << " pad " << c.pad << " r " << c.r << (wide ? " 16-bit" : " 8-bit")
                              << (feather ? " feather" : " blur");
        };
        if (wide)
          check(uint16_t());
        else
          check(uint8_t());
      }
  }
  // Against the model where it is cheap: a feather of r 6 is blurs of 6, 9.
  Plane<uint8_t> m = Random<uint8_t>(70, 52, 12);
  const Plane<uint8_t> want = ModelBlur(ModelBlur(m, 6), 9);
  ASSERT_EQ(Feather(rows, m.data, 6), S_OK);
  EXPECT_EQ(m.v, want.v);
}

// Each work buffer of the row-by-row blurs that cannot be had, in turn:
// E_POINTER, the mask unchanged; then the blur goes through.
TEST(MaskBlur, RowByRowBlursWithoutWorkMemoryLeaveTheMask) {
  CMaskTool tool(nullptr);
  for (bool wide : {false, true}) {
    Plane<uint8_t> m8 = Random<uint8_t>(30, 20, 8);
    Plane<uint16_t> m16 = Random<uint16_t>(30, 20, 8);
    const std::vector<uint8_t> before8 = m8.v;
    const std::vector<uint16_t> before16 = m16.v;
    BufferData& data = wide ? m16.data : m8.data;
    FeatherParam p{3};
    int calls = 0;
    for (bool failed = true; failed && calls < 32; ++calls) {
      failnew::FailAfter(calls);
      const HRESULT hr = tool.Feather(&data, &p);
      failed = failnew::Failed();
      failnew::FailNone();
      EXPECT_EQ(hr, failed ? E_POINTER : S_OK) << calls;
      if (failed) {
        EXPECT_EQ(m8.v, before8) << calls;
        EXPECT_EQ(m16.v, before16) << calls;
      }
    }
    EXPECT_GT(calls, 1);
    EXPECT_TRUE(wide ? m16.v != before16 : m8.v != before8) << "not blurred";
  }
}

// The integer rounding of 8-bit window sums gives trunc(S / (2r + 1) + 0.5)
// in double for every sum of every window it is made for (every radius up
// to 100, some up to 127), and is not made past 255 samples.
TEST(MaskBlur, IntegerRoundingOfEightBitWindowsEqualsTheDoubleForm) {
  mask_blur::RoundingDivider d;
  for (int r = 1; r <= 127; ++r) {
    if (!mask_blur::MakeRoundingDivider(r, d)) {
      EXPECT_GT(r, 100);
      continue;
    }
    const double k = 1.0 / (2.0 * r + 1.0);
    for (uint32_t S = 0; S <= 255u * (2 * r + 1); ++S)
      ASSERT_EQ(mask_blur::RoundedQuotient(d, S), uint32_t(int64_t(double(S) * k + 0.5))) << "r " << r << " S " << S;
  }
  EXPECT_FALSE(mask_blur::MakeRoundingDivider(128, d));
  EXPECT_FALSE(mask_blur::MakeRoundingDivider(0, d));
}

// Wide windows of 8-bit masks, at and past the integer rounding's last
// radius, in the single-block and the parallel portable forms.
TEST(MaskBlur, WideEightBitWindowsGiveTheModelsBytes) {
  Pooled portable(4, false);
  CMaskTool alone(nullptr);
  alone.EnableSSE4(1);
  for (int r : {64, 126, 127, 128}) {
    const Plane<uint8_t> in = Random<uint8_t>(2 * r + 37, 2 * r + 5, 700 + r);
    const Plane<uint8_t> want = ModelBlur(in, r);
    Plane<uint8_t> a(in), c(in);
    ASSERT_EQ(Blur(portable.tool, a.data, r), S_OK);
    ASSERT_EQ(Blur(alone, c.data, r), S_OK);
    EXPECT_EQ(a.v, want.v) << "parallel portable, r " << r;
    EXPECT_EQ(c.v, want.v) << "single block, r " << r;
  }
}

TEST(MaskBlur, SixteenBitSSE4PassesDifferOnlyWhereSinglePrecisionRoundsAcrossAHalf) {
  if (!HaveSSE4()) GTEST_SKIP() << "no SSE4.1";
  // Radius 100: window sums of 6926159 round across a half in single
  // precision. Every line but row 120 and column 130 holds one such sample.
  const int r = 100, W = 261, H = 230;
  Plane<uint16_t> in(W, H, 34458);
  for (int x = 0; x < W; ++x) in.at(x, 120) = 34559;
  for (int y = 0; y < H; ++y) in.at(130, y) = 34559;
  CMaskTool tool(nullptr);
  int differing = 0;
  for (int type : {0, 1}) {
    Plane<uint16_t> portable(W, H), sse4(W, H);
    CMaskTool::BOXBLUR_PARAM record;
    record.pTool = &tool;
    record.pSrc = const_cast<unsigned char*>(in.data.pBuffer);
    record.nRadius = r;
    record.rectBlock = {0, 0, W, H};
    record.nWidth = W;
    record.nStride = in.data.nStride;
    record.nBlurType = type;
    int result = S_FALSE;
    tool.EnableSSE4(0);
    record.pDst = portable.data.pBuffer;
    CMaskTool::Process_BoxBlur<unsigned short>(&record, &result);
    ASSERT_EQ(result, S_OK);
    tool.EnableSSE4(1);
    record.pDst = sse4.data.pBuffer;
    CMaskTool::Process_BoxBlur<unsigned short>(&record, &result);
    ASSERT_EQ(result, S_OK);
    // Lines in groups of four (W = 261: the last column alone; H = 230: the
    // last two rows alone) take the single-precision middle.
    const int lines = type == 0 ? H : W, length = type == 0 ? W : H, grouped = lines / 4 * 4;
    for (int i = 0; i < lines; ++i) {
      std::vector<int64_t> dbl(length), flt(length);
      for (int j = 0; j < length; ++j) dbl[j] = flt[j] = type == 0 ? in.at(j, i) : in.at(i, j);
      ModelLine<uint16_t>(dbl, r, false);
      ModelLine<uint16_t>(flt, r, i < grouped);
      for (int j = 0; j < length; ++j) {
        const int x = type == 0 ? j : i, y = type == 0 ? i : j;
        ASSERT_EQ(portable.at(x, y), dbl[j]) << type << " " << x << "," << y;
        ASSERT_EQ(sse4.at(x, y), flt[j]) << type << " " << x << "," << y;
        ASSERT_LE(std::abs(int(sse4.at(x, y)) - int(portable.at(x, y))), 1);
        differing += sse4.at(x, y) != portable.at(x, y);
      }
    }
  }
  EXPECT_GT(differing, 0);
}

TEST(MaskBlur, AnUnknownPassTypeIsLoggedAndRefused) {
  CMaskTool tool(nullptr);
  Plane<uint8_t> a(8, 8), b(8, 8);
  CMaskTool::BOXBLUR_PARAM record;
  record.pTool = &tool;
  record.pSrc = a.data.pBuffer;
  record.pDst = b.data.pBuffer;
  record.nRadius = 1;
  record.rectBlock = {0, 0, 8, 8};
  record.nStride = 8;
  record.nBlurType = 2;
  int result = S_OK;
  testing::internal::CaptureStdout();
  CMaskTool::Process_BoxBlur<unsigned char>(&record, &result);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, E_NOTIMPL);
  EXPECT_NE(out.find("BlurType(2) is not supported!!!"), std::string::npos) << out;
  record.nBlurType = 0;
  record.pTool = nullptr;
  CMaskTool::Process_BoxBlur<unsigned char>(&record, &result);
  EXPECT_EQ(result, E_INVALIDARG);
  CMaskTool::Process_BoxBlur<unsigned char>(nullptr, &result);
  EXPECT_EQ(result, E_POINTER);
  record.pTool = &tool;
  record.pSrc = nullptr;
  CMaskTool::Process_BoxBlur<unsigned char>(&record, &result);
  EXPECT_EQ(result, E_POINTER);
}

TEST(MaskBlur, FeatherMaskSlotOfTheStagedPluginFeathersASquare) {
  std::unique_ptr<MacUtil::Soloader> loader;
  IDorvik2* engine = nullptr;
  dorvik_staged::LoadStagedDorvik(loader, engine);
  if (!engine) return;
  Plane<uint8_t> m(64, 64);
  for (int y = 16; y < 48; ++y)
    for (int x = 16; x < 48; ++x) m.at(x, y) = 255;
  const Plane<uint8_t> want = ModelBlur(ModelBlur(m, 4), 6);
  FeatherParam p{4};
  ASSERT_EQ(CallSlot(engine, 1, &m.data, &p), S_OK);
  EXPECT_EQ(m.v, want.v);
}

}  // namespace dorvik_mask_blur_test
