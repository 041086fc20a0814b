// The paste of the fast mask path: the rendered sub-region lands in the
// kept output at its place, and the result reaches the output only when
// their sizes agree.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kit/PipelineKit.h"

using namespace pipelinekit;

namespace {

class FastImage : public CTestImage {
 public:
  // A w x h sub-region at (left, top) whose element i of each pixel is
  // 0x0200 + 16 * row + column + i.
  void SetSubRegion(int left, int top, int w, int h) {
    std::free(m_FastMaskRegion.subBuffer.pBuffer);
    tagPixelBuffer& sub = m_FastMaskRegion.subBuffer;
    sub.nWidth = w;
    sub.nHeight = h;
    sub.nStride = 4 * w;
    sub.eColorSpace = ROMMRGB_SPACE;
    sub.pBuffer = static_cast<PIXEL*>(std::malloc(sizeof(PIXEL) * 4 * w * h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int i = 0; i < 4; ++i) sub.pBuffer[y * sub.nStride + 4 * x + i] = static_cast<PIXEL>(0x200 + 16 * y + x + i);
    m_FastMaskRegion.roiRegion = tagROI{left, top, w, h, 0.0f};
  }
};

COutputBufferSetting Plain(std::vector<BYTE>& bytes, int w, int h, PIXEL_FORMAT format) {
  const int bpp = format == PIXEL_ARGB64 ? 8 : 4;
  bytes.assign(static_cast<size_t>(w) * h * bpp, 0);
  COutputBufferSetting out;
  out.pBuffer = bytes.data();
  out.nWidth = w;
  out.nHeight = h;
  out.nStride = w * bpp;
  out.ePixelFormat = format;
  out.eColorSpace = ROMMRGB_SPACE;
  return out;
}

TEST(FastMask, TheSubRegionLandsAtItsPlaceInTheKeptOutput) {
  FastImage image;
  image.SetSubRegion(120, 80, 3, 2);
  std::vector<BYTE> kept, shown;
  COutputBufferSetting cache = Plain(kept, 40, 40, PIXEL_ARGB32);
  COutputBufferSetting output = Plain(shown, 40, 40, PIXEL_ARGB32);
  ASSERT_EQ(S_OK, image.m_fnProcessFastMask(tagVxRECT{100, 50, 140, 90}, cache, output));
  // (120, 80) - (100, 50) = cache pixel (20, 30); element 0x0234 becomes byte 0x34.
  EXPECT_EQ(0x00, kept[(30 * 40 + 19) * 4]);
  EXPECT_EQ(0x00, kept[(30 * 40 + 20) * 4]);
  EXPECT_EQ(0x13, kept[(31 * 40 + 22) * 4 + 1]);
  EXPECT_EQ(kept, shown);

  // 16-bit output: rows copied as they are.
  std::vector<BYTE> kept64;
  COutputBufferSetting cache64 = Plain(kept64, 40, 40, PIXEL_ARGB64);
  ASSERT_EQ(S_OK, image.m_fnProcessFastMask(tagVxRECT{100, 50, 140, 90}, cache64, COutputBufferSetting()));
  EXPECT_EQ(0x0213, reinterpret_cast<const PIXEL*>(kept64.data())[(31 * 40 + 22) * 4 + 1]);
}

TEST(FastMask, MismatchesAndBadInputs) {
  FastImage image;
  std::vector<BYTE> kept, shown;
  COutputBufferSetting cache = Plain(kept, 8, 8, PIXEL_ARGB32);
  EXPECT_EQ(E_POINTER, image.m_fnProcessFastMask(tagVxRECT{0, 0, 8, 8}, cache, COutputBufferSetting()));
  image.SetSubRegion(2, 2, 2, 2);
  // A stride 4 bytes off: the kept output is pasted, the output gets nothing.
  COutputBufferSetting output = Plain(shown, 9, 8, PIXEL_ARGB32);
  EXPECT_EQ(E_FAIL, image.m_fnProcessFastMask(tagVxRECT{0, 0, 8, 8}, cache, output));
  EXPECT_EQ(0x00, kept[(2 * 8 + 2) * 4]);
  EXPECT_EQ(0x01, kept[(2 * 8 + 3) * 4]);
  EXPECT_EQ(std::vector<BYTE>(shown.size(), 0), shown);
  // A format without a paste, and a sub-region reaching past the kept output.
  cache.ePixelFormat = PIXEL_GRAY8;
  EXPECT_EQ(E_INVALIDARG, image.m_fnProcessFastMask(tagVxRECT{0, 0, 8, 8}, cache, COutputBufferSetting()));
  cache.ePixelFormat = PIXEL_ARGB32;
  image.SetSubRegion(7, 7, 2, 2);
  EXPECT_EQ(E_INVALIDARG, image.m_fnProcessFastMask(tagVxRECT{0, 0, 8, 8}, cache, COutputBufferSetting()));
}

// ---- the fast-brush decision and the fast render ---------------------------------

BrushPointSetting Point(int x, int y, bool bNewStroke) {
  BrushPointSetting p;
  p.nMaskID = 5;
  p.nPosX = x;
  p.nPosY = y;
  p.nInnerRadius = 2;
  p.nOuterRadius = 4;
  p.bNewStroke = bNewStroke;
  return p;
}

void Queue(CImage& image, const BrushPointSetting& p) {
  tagEffectInfo info;
  info.nFunctionID = FUNCTION_SET_BRUSH;
  info.brushPoint = p;
  image.AddEffectInfo(info);
}

struct FastBrush : ::testing::Test {
  static void SetUpTestSuite() { RegisterTestProcessors(); }
  Services services;
  Image16 source = MakeImage16(64, 48, 2, 9);
  CTestImage image;
  void SetUp() override {
    ImageProperty p = services.Property(source.AsBuffer());
    p.retouchSetting.bEnableFastMask = true;
    ASSERT_EQ(S_OK, image.Initialize(&p));
  }
  TaskInfoList List(std::initializer_list<_FUNCTION_ID> ids) {
    TaskInfoList tasks;
    for (_FUNCTION_ID id : ids) tasks.push_back(std::make_shared<CNoSettingTask>(id));
    return tasks;
  }
};

TEST_F(FastBrush, OnlyNewPointsOnKnownBrushesWithAnOutputAndNoWholePictureTask) {
  CBrushInfoStore& brushes = image.GetBrushInfoContainer();
  // A point of a brush that has no stamps yet needs the whole mask.
  Queue(image, Point(10, 10, true));
  EXPECT_FALSE(image.m_fnIsNeedFastBrush(List({FUNCTION_SET_EXPOSURE_MASK, FUNCTION_GET_BUFFER})));
  EXPECT_TRUE(brushes.m_bFullMaskRegion);
  brushes.AddPoints(tagBufferData(), nullptr);
  EXPECT_FALSE(image.m_fnIsNeedFastBrush(List({FUNCTION_SET_EXPOSURE_MASK, FUNCTION_GET_BUFFER})));  // nothing new

  Queue(image, Point(14, 10, false));
  struct Case {
    const char* name;
    std::initializer_list<_FUNCTION_ID> ids;
    bool bFast;
  } cases[] = {
      {"exposure and output", {FUNCTION_SET_EXPOSURE_MASK, FUNCTION_GET_BUFFER}, true},
      {"histogram before the output", {FUNCTION_GET_HISTOGRAM, FUNCTION_GET_BUFFER}, false},
      {"histogram after the output", {FUNCTION_GET_BUFFER, FUNCTION_GET_TONECURVE_RGB_HISTOGRAM}, false},
      {"noise removal", {FUNCTION_GET_BUFFER, FUNCTION_SET_NOISE}, false},
      {"no output", {FUNCTION_SET_EXPOSURE_MASK}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    brushes.m_bFullMaskRegion = c.bFast;
    EXPECT_EQ(c.bFast, image.m_fnIsNeedFastBrush(List(c.ids)));
    EXPECT_EQ(!c.bFast, brushes.m_bFullMaskRegion);
  }
  image.ConfigSetting(ImageRetouchSetting());  // fast mask off: false, the flag untouched
  brushes.m_bFullMaskRegion = false;
  EXPECT_FALSE(image.m_fnIsNeedFastBrush(List({FUNCTION_GET_BUFFER})));
  EXPECT_FALSE(brushes.m_bFullMaskRegion);
}

TEST_F(FastBrush, TheFastRenderEqualsAFullRenderOfTheSubRegion) {
  Image16 out = MakeImage16(source.width, source.height, 1, 7);
  auto render = [&](uint32_t a, uint32_t b) {
    image.ClearTask();
    image.PushTask(std::make_shared<CTestLutSetting>(a, b));
    image.PushTask(std::make_shared<CTestBlurSetting>(1));
    image.PushTask(MakeOutputTask(out));
    image.StartRunAllTask();
    return image.RunAllTask(tagROI{});
  };
  // A new stroke: the whole picture renders and is kept.
  Queue(image, Point(20, 15, true));
  ASSERT_EQ(S_OK, render(1, 0));
  EXPECT_FALSE(image.IsSubRegion());
  const Image16 first = out;
  const Image16 ref1 =
      ReferenceRender(source, {std::make_shared<CTestLutSetting>(1, 0), std::make_shared<CTestBlurSetting>(1)});
  for (int y = 0; y < out.height; ++y) ASSERT_EQ(0, std::memcmp(ref1.at(0, y), first.at(0, y), 8 * out.width)) << y;

  // The stroke goes on, and the tone changed: only the new points' area
  // renders again, the rest is the kept picture.
  Queue(image, Point(30, 22, false));
  std::fill(out.px.begin(), out.px.end(), 0xABCD);
  ASSERT_EQ(S_OK, render(3, 7));
  ASSERT_TRUE(image.IsSubRegion());
  const tagROI sub = image.GetFastMaskRegion().roiRegion;
  // The last stamp (20, 15) and the new point (30, 22), each widened by 6.
  EXPECT_EQ(14, sub.nLeft);
  EXPECT_EQ(9, sub.nTop);
  EXPECT_EQ(37 - 14, sub.nWidth);
  EXPECT_EQ(29 - 9, sub.nHeight);
  const Image16 full = ReferenceRender(source, {std::make_shared<CTestLutSetting>(3, 7), std::make_shared<CTestBlurSetting>(1)});
  int inside = 0, changed = 0;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const bool bIn = x >= sub.nLeft && x < sub.nLeft + sub.nWidth && y >= sub.nTop && y < sub.nTop + sub.nHeight;
      const Image16& expected = bIn ? full : first;
      inside += bIn;
      changed += bIn && std::memcmp(full.at(x, y), first.at(x, y), 8) != 0;
      ASSERT_EQ(0, std::memcmp(expected.at(x, y), out.at(x, y), 8)) << x << ", " << y;
    }
  EXPECT_EQ(sub.nWidth * sub.nHeight, inside);
  EXPECT_GT(changed, 0);  // the new tone shows only where the sub-region rendered
  // The sub-region's render turned the queued point into stamps.
  EXPECT_FALSE(image.GetBrushInfoContainer().HasNewPoints());
  EXPECT_GT(image.GetBrushInfoContainer().m_mapBrushInfo.at(5).vecPoint.size(), 1u);
}

}  // namespace

