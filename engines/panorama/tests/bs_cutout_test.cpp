// The burst shot's cut-out refinement: the YV12 and float forms of the
// grab-cut record, the trimap's priorities, a refused run, the record that
// cannot be had, a textured disc cut out of a textured background with the
// segmentation masks as the process stage makes them, and the seam's alpha
// matte (only under the band, none without the soft-masking object, the
// output image that cannot be had).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "BSImages.h"
#include "FailingAlloc.h"
#include "panorama/burstshot/MaskToolkit.h"
#include "panorama/grabcut/GrabCutImages.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

using namespace bsfix;
using engutil::QvRect;
using panorama::GRBC_ImageInfo;
using panorama::PanoramaProcess;

// B, G, R of the conversion tests.
struct Bgr {
  uint8_t b, g, r;
};
constexpr Bgr kRed{0, 0, 255}, kGreen{0, 255, 0}, kBlue{255, 0, 0};

// The engine with its burst-shot pool running, as during the process stage.
struct CutOutEngine {
  std::unique_ptr<PanoramaProcess> engine = std::make_unique<PanoramaProcess>();
  PanoramaProcess& o = *engine;
  CutOutEngine() { o.m_threadPool.CreateThread(3, 6); }
  ~CutOutEngine() { o.m_threadPool.FreeThread(); }
};

TEST(BSCutOut, YV12LumaAndChromaFromEachBlocksTopLeftPixel) {
  // Studio range: white and black at the ends, the chroma of grey centred.
  struct Grey {
    uint8_t level, y;
  };
  for (const Grey& c : {Grey{255, 234}, Grey{0, 16}}) {
    const uint8_t src[4] = {c.level, c.level, c.level, 0};
    uint8_t dst[48];
    std::memset(dst, 0xAA, sizeof dst);
    panorama::ConvertRGB32ToYV12(dst, src, 1, 1, 4, 32);
    EXPECT_EQ(dst[0], c.y);
    EXPECT_EQ(dst[32], 128);  // V at rows x stride
    EXPECT_EQ(dst[40], 128);  // U at 5/4 of that
  }

  // 5 x 3: rows 0 and 2 alternate pure colours with green between, row 1
  // is green, so any averaging or a wrong column shows. The chroma of red
  // and green is negative in U and V and floors (not truncates).
  const Bgr rows[3][5] = {{kRed, kGreen, kBlue, kGreen, kRed},
                          {kGreen, kGreen, kGreen, kGreen, kGreen},
                          {kBlue, kGreen, kRed, kGreen, kBlue}};
  const int srcStride = 24, dstStride = 16;
  std::vector<uint8_t> src(size_t(srcStride) * 3, 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      uint8_t* p = &src[size_t(y) * srcStride + 4 * x];
      p[0] = rows[y][x].b, p[1] = rows[y][x].g, p[2] = rows[y][x].r, p[3] = 77;
    }
  std::vector<uint8_t> dst(96, 0xAA);
  panorama::ConvertRGB32ToYV12(dst.data(), src.data(), 5, 3, srcStride, dstStride);
  const uint8_t lumaRow0[5] = {81, 144, 40, 144, 81};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(dst[x], lumaRow0[x]) << x;
  EXPECT_EQ(dst[5], 0xAA);  // past the width
  EXPECT_EQ(dst[dstStride + 2], 144);
  const uint8_t* v = &dst[3 * dstStride];
  const uint8_t* u = &dst[3 * dstStride * 5 / 4];
  const uint8_t expectV[2][3] = {{239, 109, 239}, {109, 239, 109}};
  const uint8_t expectU[2][3] = {{90, 239, 90}, {239, 90, 239}};
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(v[j * dstStride / 2 + i], expectV[j][i]) << i << "," << j;
      EXPECT_EQ(u[j * dstStride / 2 + i], expectU[j][i]) << i << "," << j;
    }
    EXPECT_EQ(v[j * dstStride / 2 + 3], 0xAA);  // three samples a row, no more
    EXPECT_EQ(u[j * dstStride / 2 + 3], 0xAA);
  }

  std::vector<uint8_t> untouched(96, 0xAA);
  panorama::ConvertRGB32ToYV12(untouched.data(), src.data(), 0, 3, srcStride, dstStride);
  panorama::ConvertRGB32ToYV12(untouched.data(), src.data(), 5, 0, srcStride, dstStride);
  EXPECT_EQ(untouched, std::vector<uint8_t>(96, 0xAA));
}

TEST(BSCutOut, GrabCutRecordHoldsTheFramesPlanesWithZeroPadding) {
  // 5 x 3 of B, G, R = (255, 0, 51) with one white pixel at (4, 2).
  Img k = Image(5, 3, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) Px(k, x, y, 0) = 255, Px(k, x, y, 2) = 51;
  Px(k, 4, 2, 1) = 255, Px(k, 4, 2, 2) = 255;
  engutil::PThreadPool pool;
  GRBC_ImageInfo info;
  PanoramaProcess::PrepareGRBCBuffer(info, *k, pool);
  ASSERT_EQ(info.m_smallImage.nWidth, 5);
  ASSERT_EQ(info.m_smallImage.nHeight, 3);

  for (const panorama::BYTEImage_RGB32* pixels : {&info.m_fullImage, &info.m_smallImage}) {
    const uint8_t* white = pixels->pData + 2 * pixels->nStride + 16;
    EXPECT_EQ(white[0] + white[1] + white[2] + white[3], 4 * 255);
    EXPECT_EQ(pixels->pData[3], 255);
    // Past the last pixel of a row and below the last row: zero.
    EXPECT_EQ(pixels->pData[20], 0);
    EXPECT_EQ(pixels->pData[3 * pixels->nStride + 3], 0);
  }

  const panorama::FloatImage_RGB& f = info.m_smallFloat;
  EXPECT_EQ(f.pChannel0[0], 1.0f);  // 255 exactly 1
  EXPECT_EQ(f.pChannel1[0], 0.0f);
  EXPECT_FLOAT_EQ(f.pChannel2[0], 0.2f);
  const int white = 2 * f.nStride + 4;
  EXPECT_EQ(f.pChannel0[white] + f.pChannel1[white] + f.pChannel2[white], 3.0f);
  EXPECT_EQ(f.pChannel0[5], 0.0f);  // the padding position the four-pixel groups cover

  const panorama::BYTEImage_YV12& yuv = info.m_smallYV12;
  EXPECT_EQ(yuv.pY[2 * yuv.nStride + 4], 234);
  EXPECT_EQ(yuv.pY[15 * yuv.nStride], 16);  // padded rows: black
  EXPECT_EQ(yuv.pU[7 * yuv.nStride / 2], 128);

  // A frame without pixels leaves the record empty.
  engutil::QvImage none{};
  PanoramaProcess::PrepareGRBCBuffer(info, none, pool);
  EXPECT_EQ(info.m_fullImage.pData, nullptr);
  EXPECT_EQ(info.m_nFullWidth, 0);
}

// Left half red, right half blue; F the left core, B the right part, U the
// band between, inside r = (4, 4, 56, 40) of a 64 x 48 frame.
struct TrimapScene {
  static constexpr int kW = 64, kH = 48;
  const QvRect r{4, 4, 56, 40};
  Img k = Image(kW, kH, 3), f = Image(kW, kH, 1), b = Image(kW, kH, 1), u = Image(kW, kH, 1);
  Img c = Image(kW, kH, 1);

  TrimapScene() {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const Bgr base = x < kW / 2 ? Bgr{40, 50, 200} : Bgr{200, 60, 40};
        Px(k, x, y, 0) = uint8_t(base.b + noise(rng));
        Px(k, x, y, 1) = uint8_t(base.g + noise(rng));
        Px(k, x, y, 2) = uint8_t(base.r + noise(rng));
        const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
        if (!inside) continue;
        if (x < 28) Px(f, x, y) = 255;
        else if (x >= 36) Px(b, x, y) = 255;
        else Px(u, x, y) = 255;
      }
  }
  // Sets (or clears) an 8 x 8 block of a mask at (x, y).
  static void Block(const Img& mask, int x, int y, uint8_t v) {
    for (int j = y; j < y + 8; ++j)
      for (int i = x; i < x + 8; ++i) Px(mask, i, j) = v;
  }
};

// Blocks of 8 x 8 pixels, so that the segmenter's 5 x 5 majority finish
// keeps their centres as the seeds decided them.
TEST(BSCutOut, TrimapBackgroundOverForegroundOverUnknown) {
  CutOutEngine e;
  TrimapScene s;
  TrimapScene::Block(s.b, 10, 10, 255);  // red core, also marked background
  TrimapScene::Block(s.f, 44, 10, 255);  // blue side, marked foreground ...
  TrimapScene::Block(s.u, 44, 10, 255);  // ... and unknown
  TrimapScene::Block(s.b, 44, 10, 0);
  TrimapScene::Block(s.f, 10, 28, 0);  // a red patch of the core that nothing marks
  Px(s.f, 1, 1) = 255;                 // red, marked, but outside r
  ASSERT_TRUE(e.o.BSGrabCut(*s.k, *s.f, *s.b, *s.u, *s.c, s.r));

  EXPECT_EQ(Px(s.c, 20, 24), 255);  // the core
  EXPECT_EQ(Px(s.c, 52, 30), 0);    // the background
  EXPECT_EQ(Px(s.c, 14, 14), 0);    // B and F: background
  EXPECT_EQ(Px(s.c, 48, 14), 255);  // F and U: foreground
  EXPECT_EQ(Px(s.c, 14, 32), 0);    // unset in r: background
  EXPECT_EQ(Px(s.c, 1, 1), 0);      // outside r: background
  for (int y = 0; y < TrimapScene::kH; ++y)
    for (int x = 0; x < TrimapScene::kW; ++x) ASSERT_TRUE(Px(s.c, x, y) == 0 || Px(s.c, x, y) == 255);
}

TEST(BSCutOut, RefusedOrImpossibleGrabCutLeavesTheCutEmpty) {
  TrimapScene s;
  CutOutEngine e;
  engutil::QvImage none{};
  EXPECT_FALSE(e.o.BSGrabCut(none, *s.f, *s.b, *s.u, *s.c, s.r));
  EXPECT_TRUE(panorama::IsEmptyMask1C(*s.c));

  // The record's full-size pixels cannot be had: the stage's out-of-memory
  // path, nothing written.
  static int fullPlaneBytes;
  fullPlaneBytes = 256 * 48;  // 4 x 64 bytes a row, 48 rows
  failalloc::FailAfter(0, [](size_t bytes) { return bytes == size_t(fullPlaneBytes); });
  EXPECT_THROW(e.o.BSGrabCut(*s.k, *s.f, *s.b, *s.u, *s.c, s.r), std::bad_alloc);
  const bool failed = failalloc::Failed();
  failalloc::FailNone();
  EXPECT_TRUE(failed);
  EXPECT_TRUE(panorama::IsEmptyMask1C(*s.c));
}

// The colour distance of the stage's difference map (0 ... 254).
uint8_t CutOutDistance(const uint8_t* p, const uint8_t* q) {
  float sum = 0.0f;
  for (int c = 0; c < 3; ++c) sum += float((p[c] - q[c]) * (p[c] - q[c]));
  return uint8_t(double(std::sqrt(sum) * 255.0f) * 0.0022641184767916533);
}

TEST(BSCutOut, TexturedDiscCutOutWithTheStagesMasks) {
  constexpr int W = 320, H = 240, kCx = 160, kCy = 120, kRadius = 50;
  auto inDisc = [](int x, int y) { return (x - kCx) * (x - kCx) + (y - kCy) * (y - kCy) <= kRadius * kRadius; };
  // Background: diagonal ochre stripes; subject: a bluish checker; both
  // with noise.
  Img plate = Image(W, H, 3), frame = Image(W, H, 3);
  std::mt19937 rng(23);
  std::uniform_int_distribution<int> noise(-15, 15);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int stripe = ((x + y) / 7) % 2 ? 25 : 0;
      const int ground[3] = {50 + stripe, 140 + stripe, 170 + stripe};
      const int check = ((x / 5) + (y / 5)) % 2 ? 30 : 0;
      const int subject[3] = {170 + check, 90 + check, 60};
      for (int ch = 0; ch < 3; ++ch) {
        Px(plate, x, y, ch) = uint8_t(std::clamp(ground[ch] + noise(rng), 0, 255));
        Px(frame, x, y, ch) = inDisc(x, y) ? uint8_t(std::clamp(subject[ch] + noise(rng), 0, 255))
                                           : Px(plate, x, y, ch);
      }
    }

  CutOutEngine e;
  const QvRect r{80, 40, 160, 160};
  Img d = Image(W, H, 1);
  int discArea = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      discArea += inDisc(x, y);
      const bool inR = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
      if (inR) Px(d, x, y) = CutOutDistance(&Px(plate, x, y), &Px(frame, x, y));
    }
  // The stage's threshold from the detection's fill ratio.
  const float fill = float(discArea) / float(r.width * r.height);
  const float ratio = float(1.0 - double(1.0f - fill) * 0.8500000238418579);
  int lo = 0, hi = 0;
  PanoramaProcess::BSFindConvergenceThreshold(*d, int(float(r.width * r.height) * ratio), lo, hi);
  const int t = std::max(e.o.BSGetAdaptiveThreshold(*d, lo, hi), 5);
  const int o = panorama::GetOpeningRadius(W, H), c = panorama::GetClosingRadius(W, H),
            n = panorama::GetNeighborDistance(W, H);

  Img s = Image(W, H, 1), f = Image(W, H, 1), b = Image(W, H, 1), u = Image(W, H, 1), cut = Image(W, H, 1);
  panorama::FillRectangle1C(*u, r, 255);
  e.o.BSCreateShadowMask(plate.get(), frame.get(), panorama::Homography{}, r, s.get());
  e.o.BSCreateForegroundMask(*d, *s, *f, *u, r, t, o, c, n);
  e.o.BSCreateBackgroundMask(*d, *s, *b, *u, r, t, o, c, n);
  ASSERT_TRUE(e.o.BSGrabCut(*frame, *f, *b, *u, *cut, r));

  int both = 0, either = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool object = Px(cut, x, y) != 0;
      both += object && inDisc(x, y);
      either += object || inDisc(x, y);
    }
  EXPECT_GE(double(both) / double(either), 0.9);
}

// A hard disc A (radius 14) over a frame whose red subject fades into a
// grey ground across its edge, and the band O over the right half of that
// edge.
struct SeamScene {
  static constexpr int kW = 64, kH = 48;
  Img k = Image(kW, kH, 3), a = Image(kW, kH, 1), o = Image(kW, kH, 1);

  SeamScene() {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const float d = std::hypot(float(x - 32), float(y - 24));
        const float alpha = std::clamp((17.0f - d) / 6.0f, 0.0f, 1.0f);
        const Bgr subject{30, 40, 220}, ground{128, 128, 128};
        Px(k, x, y, 0) = uint8_t(std::lround(alpha * subject.b + (1 - alpha) * ground.b));
        Px(k, x, y, 1) = uint8_t(std::lround(alpha * subject.g + (1 - alpha) * ground.g));
        Px(k, x, y, 2) = uint8_t(std::lround(alpha * subject.r + (1 - alpha) * ground.r));
        Px(a, x, y) = d <= 14.0f ? 255 : 0;
        Px(o, x, y) = x >= 32 && d >= 9.0f && d <= 20.0f ? 255 : 0;
      }
  }
  std::vector<uint8_t> Alpha() const {
    std::vector<uint8_t> v;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) v.push_back(Px(a, x, y));
    return v;
  }
};

TEST(BSCutOut, AlphaMatteSoftOnlyUnderTheBand) {
  CutOutEngine e;
  SeamScene s;
  const std::vector<uint8_t> hard = s.Alpha();
  // Without the soft-masking object the core stays hard.
  e.o.BSAlphaMatting(*s.a, *s.o, *s.k);
  EXPECT_EQ(s.Alpha(), hard);

  e.o.m_pBSSoftMasking = PanoramaProcess::BSNewSoftMasking();
  ASSERT_TRUE(e.o.m_pBSSoftMasking);
  e.o.BSAlphaMatting(*s.a, *s.o, *s.k);
  const std::vector<uint8_t> matte = s.Alpha();
  int soft = 0;
  for (int y = 0; y < SeamScene::kH; ++y)
    for (int x = 0; x < SeamScene::kW; ++x) {
      const uint8_t v = matte[size_t(y) * SeamScene::kW + x];
      if (Px(s.o, x, y) == 0) ASSERT_EQ(v, hard[size_t(y) * SeamScene::kW + x]) << x << "," << y;
      else soft += v > 0 && v < 255;
    }
  EXPECT_GT(soft, 0);

  // The object keeps nothing of one subject for the next: the same subject
  // again gives the same matte.
  SeamScene again;
  e.o.BSAlphaMatting(*again.a, *again.o, *again.k);
  EXPECT_EQ(again.Alpha(), matte);

  // The output image cannot be had: the stage's out-of-memory path, A as
  // it was.
  SeamScene starved;
  static int outputBytes;
  outputBytes = starved.a->rowStride * SeamScene::kH;
  failalloc::FailAfter(0, [](size_t bytes) { return bytes == size_t(outputBytes); });
  EXPECT_THROW(e.o.BSAlphaMatting(*starved.a, *starved.o, *starved.k), std::bad_alloc);
  failalloc::FailNone();
  EXPECT_EQ(starved.Alpha(), hard);
}

}  // namespace
