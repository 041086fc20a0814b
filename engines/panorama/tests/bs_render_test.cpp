// The burst-shot renders on hand-made records (flat frames aligned by the
// identity, block-shaped masks over a flat background): the still and the
// animated numbering, which objects a picture or frame shows, the order and
// strength of overlapping objects, the fading weights, shadows, the seam
// matte, the crop into the host's buffer, the refusals, and the SSE row of
// the composition against the plain one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "BSImages.h"
#include "BurstShotHost.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

using namespace bsfix;
using engutil::QvRect;
using panorama::BSObjectSegmentationData;
using panorama::PanoramaProcess;

// A render over a W x H flat background; frame k is flat, its record's
// homography the identity, and every object is a block of its own mask.
struct RenderScene {
  std::unique_ptr<PanoramaProcess> engine = std::make_unique<PanoramaProcess>();
  PanoramaProcess& o = *engine;
  int W, H, stride;
  std::vector<unsigned char> out;

  RenderScene(int width, int height, uint8_t background = 100) : W(width), H(height) {
    o.m_nWorkWidth = W;
    o.m_nWorkHeight = H;
    o.m_nBaseFrameId = 0;
    o.m_pBackground = Image(W, H, 3, background).release();
    o.m_rcAutoCrop = QvRect{0, 0, W, H};
    stride = (3 * W + 15) / 16 * 16;
    out.assign(size_t(H) * size_t(stride), 0xEE);
    o.m_renderRequest = Burst_Shot_Render_Data{W, H, 3, stride, 0, out.data(), 0, 0};
  }

  // Frame `id` of colour (c0, 50, 200) and its record; the record's index.
  size_t Add(int id, uint8_t c0, bool selected = true) {
    auto* info = new panorama::ImageInfo(id, W, H, false, 0);
    Img frame = Image(W, H, 3);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        Px(frame, x, y, 0) = c0;
        Px(frame, x, y, 1) = 50;
        Px(frame, x, y, 2) = 200;
      }
    info->pSIFTImage = frame.release();
    o.m_vImages.push_back(info);
    BSObjectSegmentationData record;
    record.nBaseFrameId = 0;
    record.nFrameId = id;
    record.bSelected = selected ? 1 : 0;
    o.m_vecSegmentationData.push_back(record);
    return o.m_vecSegmentationData.size() - 1;
  }
  BSObjectSegmentationData& Rec(size_t i) { return o.m_vecSegmentationData[i]; }
  // Sets the block r of one of the record's masks to v (made zeroed first).
  void Paint(engutil::QvImage*& mask, const QvRect& r, uint8_t v) {
    if (!mask) mask = Image(W, H, 1).release();
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x; x < r.x + r.width; ++x) mask->imageData[int64_t(y) * mask->rowStride + x] = v;
  }
  uint8_t Out(int x, int y, int c = 0) const { return out[size_t(y) * size_t(stride) + size_t(3 * x + c)]; }

  bool Still(int mode, int show) {
    o.m_nBlendingMode = mode;
    o.m_nShowCount = show;
    return o.DoBurstShotRender();
  }
  bool Gif(int mode, int show, int window, int frame) {
    Burst_Shot_Gif_Output_Data data{};
    data.show_count = show;
    data.window = window;
    EXPECT_EQ(o.BSGifGetOutputData(&data), S_OK);
    o.m_nBlendingMode = mode;
    o.m_nGifFrameIndex = frame;
    return o.DoBurstShotGifRender();
  }
};

// The labels of the selected records, in record order.
std::vector<int> Labels(RenderScene& s) {
  std::vector<int> labels;
  for (const BSObjectSegmentationData& r : s.o.m_vecSegmentationData)
    if (r.bSelected) labels.push_back(r.nShowIndex);
  return labels;
}

TEST(BSRender, StillAndAnimatedNumbering) {
  struct Case {
    int selected, show;
    bool animated;
    std::vector<int> labels;
  };
  const Case cases[] = {
      {10, 5, false, {0, 255, 2, 255, 255, 3, 255, 4, 255, 1}},
      {10, 5, true, {0, 255, 1, 255, 255, 2, 255, 3, 255, 4}},
      {10, 1, false, {0, 255, 255, 255, 255, 255, 255, 255, 255, 1}},
      {10, 2, true, {0, 255, 255, 255, 255, 255, 255, 255, 255, 1}},
      {4, 4, true, {0, 1, 2, 3}},
      {1, 5, false, {0}},
      {1, 5, true, {0}},
      {0, 5, false, {}},
      {0, 5, true, {}},
  };
  for (const Case& c : cases) {
    RenderScene s(8, 8);
    s.Add(100, 0, false);  // never labelled
    for (int i = 0; i < c.selected; ++i) s.Add(i, 0);
    s.o.m_nShowCount = c.show;
    if (c.animated) {
      s.o.BSCalculateGifShowIndex();
    } else {
      s.o.BSCalculateShowIndex();
    }
    EXPECT_EQ(Labels(s), c.labels) << c.selected << " " << c.show << " " << c.animated;
    EXPECT_EQ(s.Rec(0).nShowIndex, 255);
  }

  RenderScene s(8, 8);
  for (int i = 0; i < 10; ++i) s.Add(i, 0);
  Burst_Shot_Gif_Output_Data data{};
  data.show_count = 5;
  data.window = 3;
  EXPECT_EQ(s.o.BSGifGetOutputData(&data), S_OK);
  EXPECT_EQ(data.frame_count, 7);
  EXPECT_EQ(s.Rec(5).nShowIndex, 2);
  data.show_count = 0;
  data.window = 0;
  EXPECT_EQ(s.o.BSGifGetOutputData(&data), S_OK);
  EXPECT_EQ(data.frame_count, 0);  // not -1
}

// Object k of n: block k of six columns; its colour's first channel 10 + 20 k.
RenderScene Blocks(int n) {
  RenderScene s(64, 12);
  for (int k = 0; k < n; ++k) {
    const size_t i = s.Add(k, uint8_t(10 + 20 * k));
    s.Paint(s.Rec(i).pObjectMask, QvRect{6 * k, 2, 6, 8}, 255);
  }
  return s;
}

std::set<int> Shown(const RenderScene& s, int n) {
  std::set<int> shown;
  for (int k = 0; k < n; ++k)
    if (s.Out(6 * k + 2, 5) == 10 + 20 * k) shown.insert(k);
  return shown;
}

TEST(BSRender, StillPictureShowsTheNumberedObjects) {
  {
    RenderScene s = Blocks(10);
    ASSERT_TRUE(s.Still(0, 5));
    EXPECT_EQ(Shown(s, 10), (std::set<int>{0, 2, 5, 7, 9}));
    EXPECT_EQ(s.Out(6 * 1 + 2, 5), 100);  // a hidden object leaves the background
    EXPECT_EQ(s.Out(62, 5), 100);
  }
  {
    RenderScene s = Blocks(10);
    ASSERT_TRUE(s.Still(0, 1));
    EXPECT_EQ(Shown(s, 10), (std::set<int>{0}));
  }
  {
    RenderScene s = Blocks(3);
    ASSERT_TRUE(s.Still(0, 0));
    EXPECT_TRUE(Shown(s, 3).empty());
    EXPECT_EQ(s.Out(2, 5), 100);
  }
  {
    // Nothing chosen: the cropped background.
    RenderScene s = Blocks(3);
    for (BSObjectSegmentationData& r : s.o.m_vecSegmentationData) r.bSelected = 0;
    ASSERT_TRUE(s.Still(0, 3));
    for (int x = 0; x < 64; ++x) ASSERT_EQ(s.Out(x, 5), 100) << x;
    RenderScene g = Blocks(3);
    for (BSObjectSegmentationData& r : g.o.m_vecSegmentationData) r.bSelected = 0;
    ASSERT_TRUE(g.Gif(0, 3, 2, 1));
    EXPECT_EQ(g.Out(2, 5), 100);
  }
}

TEST(BSRender, AnimatedFramesSlideAWindowOfObjects) {
  const std::vector<std::set<int>> expected = {{0}, {0, 1}, {1, 2}, {2, 3}, {3}};
  for (int frame = 0; frame < 5; ++frame) {
    RenderScene s = Blocks(4);
    ASSERT_TRUE(s.Gif(0, 4, 2, frame));
    EXPECT_EQ(Shown(s, 4), expected[size_t(frame)]) << frame;
  }
  RenderScene beyond = Blocks(4);
  ASSERT_TRUE(beyond.Gif(0, 4, 2, 7));
  EXPECT_EQ(Shown(beyond, 4), (std::set<int>{3}));
}

TEST(BSRender, FadingWeightsPerShownObject) {
  // Background 100 and first channel 200: weight w gives 100 + 100 w.
  struct Case {
    const char* name;
    bool animated;
    int mode, show, window, frame;
    int objects;
    std::vector<int> values;
  };
  const Case cases[] = {
      {"animated fade-in, full window", true, 1, 3, 3, 2, 3, {150, 175, 200}},
      {"animated fade-out, full window", true, 2, 3, 3, 2, 3, {200, 175, 150}},
      {"animated fade-in, window entering", true, 1, 3, 3, 0, 3, {200, 100, 100}},
      {"still fade-in", false, 1, 3, 0, 0, 3, {150, 175, 200}},
      {"still fade-out", false, 2, 3, 0, 0, 3, {200, 175, 150}},
      {"still fade-in, one shown", false, 1, 1, 0, 0, 2, {150, 100}},
      {"still fade-out, one shown", false, 2, 1, 0, 0, 2, {200, 100}},
  };
  for (const Case& c : cases) {
    RenderScene s(64, 12);
    for (int k = 0; k < c.objects; ++k) {
      const size_t i = s.Add(k, 200);
      s.Paint(s.Rec(i).pObjectMask, QvRect{6 * k, 2, 6, 8}, 255);
    }
    ASSERT_TRUE(c.animated ? s.Gif(c.mode, c.show, c.window, c.frame) : s.Still(c.mode, c.show)) << c.name;
    for (int k = 0; k < c.objects; ++k) EXPECT_EQ(s.Out(6 * k + 2, 5), c.values[size_t(k)]) << c.name << " " << k;
  }
}

TEST(BSRender, RefusedBlendings) {
  RenderScene s = Blocks(2);
  EXPECT_FALSE(s.Still(3, 2));
  EXPECT_FALSE(s.Gif(3, 2, 2, 0));
  EXPECT_FALSE(s.Gif(1, 2, 1, 0));  // fading needs a window of two
  EXPECT_FALSE(s.Gif(2, 2, 1, 0));
  EXPECT_EQ(s.Out(0, 0), 0xEE);

  // Without the base frame's record, or without the background: nothing.
  RenderScene noBase = Blocks(2);
  noBase.o.m_nBaseFrameId = 7;
  EXPECT_FALSE(noBase.Still(0, 2));
  RenderScene noBackground = Blocks(2);
  engutil::qvReleaseImage(&noBackground.o.m_pBackground);
  EXPECT_FALSE(noBackground.Still(0, 2));
  EXPECT_EQ(noBase.Out(2, 5), 0xEE);
  EXPECT_EQ(noBackground.Out(2, 5), 0xEE);

  // A mask of another size than the background is not read: that object is
  // left out, the others drawn.
  RenderScene small = Blocks(2);
  engutil::qvReleaseImage(&small.Rec(1).pObjectMask);
  small.Rec(1).pObjectMask = Image(8, 4, 1, 255).release();
  small.Rec(1).pShadowMask = Image(8, 4, 1, 255).release();
  ASSERT_TRUE(small.Still(0, 2));
  EXPECT_EQ(Shown(small, 2), (std::set<int>{0}));
  EXPECT_EQ(small.Out(8, 5), 100);
}

TEST(BSRender, OverlapsLaterObjectsOverEarlierWhereAtLeastAsStrong) {
  struct Case {
    const char* name;
    uint8_t later;
    int atOverlap;  // at column 25, inside both
  };
  const Case cases[] = {
      {"both certain", 255, 30},   // the later object
      {"later uncertain", 170, 10},  // the earlier object stays
  };
  for (const Case& c : cases) {
    RenderScene s(48, 12);
    const size_t a = s.Add(0, 10);
    const size_t b = s.Add(1, 30);
    s.Paint(s.Rec(a).pObjectMask, QvRect{10, 2, 20, 8}, 255);
    s.Paint(s.Rec(b).pObjectMask, QvRect{20, 2, 20, 8}, c.later);
    s.Paint(s.Rec(b).pObjectMask, QvRect{30, 2, 10, 8}, 255);
    ASSERT_TRUE(s.Still(0, 2)) << c.name;
    EXPECT_EQ(s.Out(25, 5), c.atOverlap) << c.name;
    EXPECT_EQ(s.Out(35, 5), 30) << c.name;
    EXPECT_EQ(s.Out(15, 5), 10) << c.name;
  }
  // Where the later object is uncertain its feather still reaches the
  // earlier one's last column, and only that.
  auto render = [](bool later) {
    RenderScene s(48, 12);
    const size_t a = s.Add(0, 10);
    const size_t b = s.Add(1, 130, later);
    s.Paint(s.Rec(a).pObjectMask, QvRect{10, 2, 20, 8}, 255);
    s.Paint(s.Rec(b).pObjectMask, QvRect{20, 2, 10, 8}, 170);
    s.Paint(s.Rec(b).pObjectMask, QvRect{30, 2, 10, 8}, 255);
    EXPECT_TRUE(s.Still(0, 2));
    return std::vector<int>{s.Out(28, 5), s.Out(29, 5)};
  };
  const std::vector<int> with = render(true), without = render(false);
  EXPECT_EQ(with[0], without[0]);
  EXPECT_GT(with[1], without[1]);
}

TEST(BSRender, ShadowsScaleTheBackgroundAndSaturate) {
  // Background (0, 100, 100); full shadows of frames (c0, 50, 200).
  RenderScene s(16, 8, 0);
  engutil::QvImage& bg = *s.o.m_pBackground;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      uint8_t* p = bg.imageData + int64_t(y) * bg.rowStride + 3 * x;
      p[1] = p[2] = 100;
    }
  const size_t a = s.Add(0, 60);
  const size_t b = s.Add(1, 60);
  s.Paint(s.Rec(a).pShadowMask, QvRect{0, 0, 8, 8}, 255);
  s.Paint(s.Rec(b).pShadowMask, QvRect{4, 0, 4, 8}, 255);
  ASSERT_TRUE(s.Still(0, 2));
  EXPECT_EQ(s.Out(1, 3, 0), 0);    // over a 0 channel
  EXPECT_EQ(s.Out(1, 3, 1), 50);   // ratio 0.5
  EXPECT_EQ(s.Out(1, 3, 2), 200);  // ratio 2
  EXPECT_EQ(s.Out(5, 3, 1), 25);   // two shadows multiply
  EXPECT_EQ(s.Out(5, 3, 2), 255);  // 400, saturated
  EXPECT_EQ(s.Out(12, 3, 2), 100);
}

TEST(BSRender, SeamTakesTheMatteWhereTheObjectMeetsAnEarlierOne) {
  RenderScene s(48, 24);
  const size_t a = s.Add(0, 10);
  const size_t b = s.Add(1, 210);
  s.Paint(s.Rec(a).pObjectMask, QvRect{4, 4, 16, 16}, 255);
  s.Paint(s.Rec(b).pObjectMask, QvRect{20, 4, 20, 16}, 255);
  s.Paint(s.Rec(b).pAlphaMatte, QvRect{0, 0, 48, 24}, 128);
  ASSERT_TRUE(s.Still(0, 2));
  // Along the shared border the later object is drawn at the matte's 128;
  // away from it whole.
  const float matte = 128.0f / 255.0f * 1.0f;
  EXPECT_EQ(s.Out(21, 12), int(210.0f * matte + 100.0f * (1.0f - matte)));  // past the earlier object's feather
  EXPECT_EQ(s.Out(34, 12), 210);
  EXPECT_EQ(s.Out(12, 12), 10);

  // The band itself: only along the part of the outline that touches the
  // earlier object, widened by the closing size (3 here).
  Img v = Image(48, 24, 1);
  Img mask = Image(48, 24, 1);
  for (int y = 4; y < 20; ++y)
    for (int x = 4; x < 40; ++x) Px(v, x, y) = 255;
  for (int y = 4; y < 20; ++y)
    for (int x = 20; x < 40; ++x) Px(mask, x, y) = 255;
  Img band = Image(48, 24, 1);
  s.o.BSGetOverlappedOutlineMap(*v, *mask, *band);
  EXPECT_EQ(Px(band, 20, 12), 255);
  EXPECT_EQ(Px(band, 21, 12), 255);
  EXPECT_EQ(Px(band, 22, 12), 0);
  EXPECT_EQ(Px(band, 39, 12), 0);  // the outline away from the earlier object
  Img alone = Image(48, 24, 1);
  panorama::CopyImagePixels(*mask, *alone);
  s.o.BSGetOverlappedOutlineMap(*alone, *mask, *band);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 48; ++x) ASSERT_EQ(Px(band, x, y), 0);
}

TEST(BSRender, CropCopiesNoMoreThanTheRequestAndTheCropHold) {
  struct Case {
    QvRect crop;
    int width, height;
    int rows, bytes;
  };
  const Case cases[] = {
      {{2, 1, 5, 4}, 5, 4, 4, 15},
      {{2, 1, 5, 4}, 8, 6, 4, 15},   // a request larger than the crop
      {{2, 1, 5, 4}, 3, 2, 2, 9},    // one smaller
      {{10, 6, 20, 9}, 20, 9, 2, 18},  // a crop past the image: held inside
  };
  for (const Case& c : cases) {
    RenderScene s(16, 8);
    s.Add(0, 0, false);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) s.o.m_pBackground->imageData[y * s.o.m_pBackground->rowStride + 3 * x] = uint8_t(16 * y + x);
    s.o.m_rcAutoCrop = c.crop;
    s.o.m_renderRequest.width = c.width;
    s.o.m_renderRequest.height = c.height;
    ASSERT_TRUE(s.Still(0, 1));
    for (int j = 0; j < 8; ++j)
      for (int i = 0; i < s.stride; ++i) {
        const unsigned char got = s.out[size_t(j) * size_t(s.stride) + size_t(i)];
        if (j < c.rows && i < c.bytes) {
          if (i % 3 == 0) {
            ASSERT_EQ(got, 16 * (c.crop.y + j) + c.crop.x + i / 3) << j << " " << i;
          }
        } else {
          ASSERT_EQ(got, 0xEE) << j << " " << i;
        }
      }
  }
}

TEST(BSRender, TheSlotsRefuseABufferTheStageCannotFill) {
  PanoramaProcess o;
  bstest::Host host;
  ASSERT_EQ(o.BSInitialize(&host, &bstest::Host::Pixels, &bstest::Host::Size, &host, &bstest::Host::Notify, &host,
                           &bstest::Host::Progress),
            S_OK);
  ASSERT_EQ(o.BSStartProduction(), S_OK);
  std::vector<unsigned char> pixels(64);
  const Burst_Shot_Render_Data refused[] = {
      {4, 4, 3, 16, 0, nullptr, 0, 1},
      {4, 4, 4, 16, 0, pixels.data(), 0, 1},
      {6, 4, 3, 16, 0, pixels.data(), 0, 1},
  };
  for (Burst_Shot_Render_Data data : refused) {
    EXPECT_EQ(o.BSRender(data), E_FAIL) << data.bpp << " " << data.width;
    Burst_Shot_Gif_Render_Data frame{data.width, data.height, data.bpp,          data.stride,
                                     0,          data.p_data, data.blending_mode, 0};
    EXPECT_EQ(o.BSGifRender(frame), E_FAIL);
  }
  EXPECT_TRUE(host.Notes().empty());
  EXPECT_EQ(o.BSEndProduction(), S_OK);
}

TEST(BSRender, TheSSERowGivesThePlainRowsBytes) {
  std::mt19937 random(5);
  for (int count : {1, 4, 7, 33}) {
    for (float w : {1.0f, 0.75f, 0.5f, 0.3333333f, 0.0f}) {
      std::vector<uint8_t> src(size_t(count) * 3, 0), coverage(size_t(count), 0), plain(size_t(count) * 3, 0);
      for (uint8_t& v : src) v = uint8_t(random());
      for (uint8_t& v : plain) v = uint8_t(random());
      for (size_t x = 0; x < coverage.size(); ++x) coverage[x] = x % 5 == 1 ? 0 : uint8_t(random());
      if (count > 4) coverage[3] = 255;
      std::vector<uint8_t> sse = plain;
      PanoramaProcess::BSComposeRow(plain.data(), src.data(), coverage.data(), count, w);
      PanoramaProcess::BSComposeRowSSE(sse.data(), src.data(), coverage.data(), count, w);
      EXPECT_EQ(sse, plain) << count << " " << w;
    }
  }
  // And a whole render takes the same bytes either way.
  RenderScene a = Blocks(3), b = Blocks(3);
  b.o.m_bSSE2 = false;
  ASSERT_TRUE(a.Still(1, 3));
  ASSERT_TRUE(b.Still(1, 3));
  EXPECT_EQ(a.out, b.out);
}

}  // namespace
