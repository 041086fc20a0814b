// The transform-and-blend members taken from the tool's tables by mode:
// the compositing of one sample, the blend values against the blend tool's
// frame, the translation and general paths, reads kept inside the source,
// mask targets and whole transforms on one and on several workers.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "BlendImage.h"
#include "TransformMemberCall.h"
#include "StagedDorvik.h"
#include "layer/base/LayerWorkerPool.h"
#include "layer/blend/BlendTool.h"
#include "layer/geometry/PixelInterpolator.h"
#include "layer/geometry/MatrixOps.h"
#include "layer/transform/TransformTool.h"
#include "SlotCall.h"

namespace dorvik_transform_blend_test {

using namespace Dorvik;
using blendtest::Image;
using transformtest::IdentityD;
using Px = std::array<int, 4>;

// One sample over one target pixel through the identity.
Px CompositeOne(int mode, Px sample, Px target, int opacity) {
  Image s(1, 1), d(1, 1);
  s.set(0, 0, sample);
  d.set(0, 0, target);
  double m[16];
  IdentityD(m);
  transformtest::RunMember(false, mode, s.data, d.data, {0, 0, 1, 1}, m, opacity);
  return d.get(0, 0);
}

// ---- compositing ----

struct CompositeRow {
  Px sample, target;
  int opacity;
  std::vector<int> modes;
  Px expected;  // {-1, ...}: the target unchanged
};

std::vector<int> AllModesBut(int skipped) {
  std::vector<int> modes;
  for (int k = 0; k < BLEND_MODE_TOTAL; ++k)
    if (k != skipped) modes.push_back(k);
  return modes;
}

TEST(TransformBlendCompositing, OneSampleOverOnePixel) {
  const Px white{255, 255, 255, 255};
  const std::vector<CompositeRow> rows = {
      {{10, 200, 128, 255}, {1, 2, 3, 40}, 256, {0, 27}, {10, 200, 128, 255}},
      {{255, 0, 7, 1}, {3, 4, 5, 200}, 256, AllModesBut(14), {2, 3, 4, 200}},
      {{255, 0, 7, 1}, {3, 4, 5, 200}, 256, {14}, {3, 4, 5, 199}},
      {{255, 0, 7, 1}, {3, 4, 5, 200}, 255, AllModesBut(-1), {-1, 0, 0, 0}},
      {{10, 20, 30, 128}, {200, 100, 50, 0}, 256, AllModesBut(14), {10, 20, 30, 128}},
      {{128, 127, 200, 255}, {64, 63, 100, 255}, 256, {16}, {64, 62, 134, 255}},
      {white, {10, 200, 30, 255}, 256, {13}, {254, 254, 254, 255}},
      {{250, 250, 250, 255}, {250, 250, 250, 255}, 256, {13}, {249, 249, 252, 255}},
      {{10, 200, 30, 255}, {200, 200, 200, 255}, 256, {22}, {199, 199, 199, 255}},
      {{100, 100, 100, 255}, {10, 200, 30, 255}, 256, {11}, {128, 128, 128, 255}},
      // No opacity leaves every four-channel pixel alone.
      {{10, 20, 30, 255}, {1, 2, 3, 4}, 0, AllModesBut(-1), {-1, 0, 0, 0}},
  };
  for (const CompositeRow& row : rows) {
    for (int mode : row.modes) {
      const Px expected = row.expected[0] < 0 ? row.target : row.expected;
      EXPECT_EQ(CompositeOne(mode, row.sample, row.target, row.opacity), expected)
          << "mode " << mode << " sample " << row.sample[0] << "," << row.sample[1] << "," << row.sample[2]
          << "," << row.sample[3] << " at " << row.opacity;
    }
  }
}

// The member on an opaque 256 x 256 target through the identity gives the
// blend tool's frame bytes for the same layer over the same base: every
// (Cs, Cb) pair of the channel modes, random pixels (alphas too) for all.
TEST(TransformBlendCompositing, EveryModeGivesTheBlendToolsFrameBytes) {
  CBlendTool blend(nullptr);
  double m[16];
  IdentityD(m);
  Image pairsS(256, 256), pairsD(256, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      pairsS.set(x, y, {x, (x + 85) & 255, (x + 170) & 255, 255});
      pairsD.set(x, y, {y, (y + 31) & 255, (y + 201) & 255, 255});
    }
  std::mt19937 random(413);
  Image randomS(256, 256), randomD(256, 256);
  for (uint8_t& b : randomS.bytes) b = uint8_t(random());
  for (uint8_t& b : randomD.bytes) b = uint8_t(random());
  for (int mode = 0; mode < BLEND_MODE_TOTAL; ++mode) {
    for (const auto* pair : {&pairsS, &randomS}) {
      const Image& s = *pair;
      const Image& d0 = pair == &pairsS ? pairsD : randomD;
      Image viaMember(d0), viaBlend(d0);
      transformtest::RunMember(false, mode, s.data, viaMember.data, {0, 0, 256, 256}, m, 256);
      ASSERT_EQ(blend.Process(s.data, viaBlend.data, blendtest::Param(BLEND_MODE(mode))), S_OK);
      EXPECT_EQ(viaMember.bytes, viaBlend.bytes) << "mode " << mode << (pair == &pairsS ? " pairs" : " random");
    }
  }
}

// ---- paths ----

Image Numbered(int w, int h) {
  Image image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.set(x, y, {x, y, (x * 7 + y * 13) & 255, 255});
  return image;
}

TEST(TransformBlendPaths, NearIdentityTakesTheFlooredTranslation) {
  const Image src = Numbered(16, 8);
  Image dst(12, 6, 9);
  double m[16];
  IdentityD(m);
  m[0] = 1.00009;
  m[5] = 0.99991;
  m[12] = 3.5;
  m[13] = 1.25;
  transformtest::RunMember(false, BLEND_MODE_NORMAL, src.data, dst.data, {0, 0, 12, 6}, m, 256);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 12; ++x) {
      const Px expected = (x + 3 < 16 && y + 1 < 8) ? src.get(x + 3, y + 1) : Px{9, 9, 9, 9};
      ASSERT_EQ(dst.get(x, y), expected) << x << "," << y;
    }
}

// One offset for every block: -0.3 floors to -1 wherever the block starts,
// and column 0 (source column -1) is left alone.
TEST(TransformBlendPaths, NegativeFractionalTranslationIsOneOffsetForEveryBlock) {
  const Image src = Numbered(8, 1);
  double m[16];
  IdentityD(m);
  m[12] = -0.3;
  Image whole(8, 1, 9), split(8, 1, 9);
  transformtest::RunMember(false, BLEND_MODE_NORMAL, src.data, whole.data, {0, 0, 8, 1}, m, 256);
  transformtest::RunMember(false, BLEND_MODE_NORMAL, src.data, split.data, {0, 0, 5, 1}, m, 256);
  transformtest::RunMember(false, BLEND_MODE_NORMAL, src.data, split.data, {5, 0, 8, 1}, m, 256);
  EXPECT_EQ(whole.get(0, 0), (Px{9, 9, 9, 9}));
  EXPECT_EQ(whole.get(1, 0), src.get(0, 0));
  EXPECT_EQ(whole.get(5, 0), src.get(4, 0));
  EXPECT_EQ(split.bytes, whole.bytes);
}

// m10 = 0.5 fails the translation test: every pixel is sampled, here at
// half-pixel positions that the translation path would floor.
TEST(TransformBlendPaths, AnyOtherEntryTakesTheSampledPath) {
  Image src(8, 4);
  std::mt19937 random(7);
  for (uint8_t& b : src.bytes) b = uint8_t(random());
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) src.at(x, y)[3] = 255;
  double m[16];
  IdentityD(m);
  m[10] = 0.5;
  m[12] = 0.5;
  Image dst(8, 4, 0);
  CInterpolator interp;
  transformtest::RunMember(false, BLEND_MODE_NORMAL, src.data, dst.data, {0, 0, 8, 4}, m, 256, &interp);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 7; ++x) {
      uint8_t sample[4] = {0, 0, 0, 0};
      interp.Bicubic_BGRA(src.data.pBuffer, src.data.nStride, 4, src.data.rectROI, x + 0.5, y, sample);
      const Px expected = sample[3] == 255 ? Px{sample[0], sample[1], sample[2], 255} : dst.get(x, y);
      ASSERT_EQ(dst.get(x, y), expected) << x << "," << y;
    }
}

// The translation test: strict bounds on the linear part, the translation
// itself untested, NaN failing.
TEST(TransformBlendPaths, TranslationTestBounds) {
  struct Case {
    const char* name;
    void (*set)(double*);
    bool translation;
  };
  const Case cases[] = {
      {"diagonal 1.00009, off-diagonal 0.00009",
       [](double* m) {
         for (int k : {0, 5, 10, 15}) m[k] = 1.00009;
         for (int k : {1, 2, 3, 4, 6, 7, 8, 9, 11, 14}) m[k] = 0.00009;
       },
       true},
      {"diagonal 1.0001", [](double* m) { m[5] = 1.0001; }, false},
      {"diagonal 0.9999", [](double* m) { m[15] = 0.9999; }, false},
      {"off-diagonal 0.0001", [](double* m) { m[4] = 0.0001; }, false},
      {"off-diagonal -0.0001", [](double* m) { m[14] = -0.0001; }, false},
      {"m10 = 0.5", [](double* m) { m[10] = 0.5; }, false},
      {"NaN in m6", [](double* m) { m[6] = std::nan(""); }, false},
      {"NaN on the diagonal", [](double* m) { m[0] = std::nan(""); }, false},
      {"m12 = 1e9", [](double* m) { m[12] = 1e9; }, true},
      {"m13 = -1e9", [](double* m) { m[13] = -1e9; }, true},
  };
  for (const Case& c : cases) {
    double m[16];
    IdentityD(m);
    c.set(m);
    EXPECT_EQ(CTransformTool::IsPureTranslation(m), c.translation) << c.name;
  }
}

TEST(TransformBlendPaths, SourceEdgesAndZeroDenominators) {
  Image src(4, 1);
  for (int x = 0; x < 4; ++x) src.set(x, 0, {50, 60, 70, 255});
  double m[16];
  IdentityD(m);
  m[10] = 0.5;
  m[12] = -2.0;  // target x reads source x - 2
  Image dst(8, 1, 9);
  transformtest::RunMember(false, BLEND_MODE_NORMAL, src.data, dst.data, {0, 0, 8, 1}, m, 256);
  EXPECT_EQ(dst.get(1, 0), (Px{9, 9, 9, 9}));
  EXPECT_EQ(dst.get(2, 0)[3], 255) << "on the left edge: drawn";
  EXPECT_EQ(dst.get(5, 0)[3], 255);
  EXPECT_EQ(dst.get(6, 0), (Px{9, 9, 9, 9})) << "on the right edge: not drawn";

  // 1 - 0.5 x is zero at x = 2.
  Image wide(8, 1);
  for (int x = 0; x < 8; ++x) wide.set(x, 0, {50, 60, 70, 255});
  double p[16];
  IdentityD(p);
  p[3] = -0.5;
  Image persp(8, 1, 9);
  transformtest::RunMember(false, BLEND_MODE_NORMAL, wide.data, persp.data, {0, 0, 8, 1}, p, 256);
  EXPECT_EQ(persp.get(2, 0), (Px{9, 9, 9, 9}));
  EXPECT_EQ(persp.get(0, 0), (Px{50, 60, 70, 255}));
}

// The translation path leaves the target alone where the translated source
// pixel lies outside the source: a 10 x 1 source held in exactly 40 bytes.
TEST(TransformBlendPaths, TranslationReadsStayInsideTheSource) {
  std::vector<uint8_t> exact(40);
  for (size_t k = 0; k < exact.size(); ++k) exact[k] = uint8_t(k + 1);
  BufferData src;
  src.pBuffer = exact.data();
  src.nWidth = 10;
  src.nHeight = 1;
  src.nStride = 40;
  src.rectROI = {0, 0, 10, 1};
  double m[16];
  IdentityD(m);
  for (int opaque = 0; opaque < 2; ++opaque) {
    for (int k = 0; k < 10; ++k) exact[4 * k + 3] = opaque ? 255 : uint8_t(k * 20 + 1);
    Image dst(12, 1, 9);
    transformtest::RunMember(false, BLEND_MODE_NORMAL, src, dst.data, {0, 0, 12, 1}, m, 256);
    EXPECT_EQ(dst.get(10, 0), (Px{9, 9, 9, 9}));
    EXPECT_EQ(dst.get(11, 0), (Px{9, 9, 9, 9}));
    if (opaque) {
      EXPECT_EQ(std::vector<uint8_t>(dst.bytes.begin(), dst.bytes.begin() + 40), exact);
    }
  }
  // A mask target copies only the inside part of each row.
  std::vector<uint8_t> maskSrc(10), maskDst(12, 9);
  for (int k = 0; k < 10; ++k) maskSrc[k] = uint8_t(100 + k);
  BufferData ms = src, md = src;
  ms.pBuffer = maskSrc.data();
  ms.nStride = 10;
  ms.nChannelNumber = 1;
  md.pBuffer = maskDst.data();
  md.nWidth = 12;
  md.nStride = 12;
  md.nChannelNumber = 1;
  m[12] = 1.0;
  transformtest::RunMember(false, BLEND_MODE_NORMAL, ms, md, {0, 0, 12, 1}, m, 0);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(maskDst[k], 101 + k) << k;
  for (int k = 9; k < 12; ++k) EXPECT_EQ(maskDst[k], 9) << k;
}

// A rotated mask takes Bilinear's bytes, at any opacity and mode.
TEST(TransformBlendPaths, MaskTargetsTakeTheBilinearByte) {
  std::vector<uint8_t> mask(20 * 20);
  std::mt19937 random(9);
  for (uint8_t& b : mask) b = uint8_t(random());
  BufferData src;
  src.pBuffer = mask.data();
  src.nWidth = src.nHeight = 20;
  src.nStride = 20;
  src.nChannelNumber = 1;
  src.rectROI = {0, 0, 20, 20};
  double m[16];
  IdentityD(m);
  const double a = 0.3;
  m[0] = std::cos(a);
  m[1] = std::sin(a);
  m[4] = -std::sin(a);
  m[5] = std::cos(a);
  m[12] = 3.0;
  CInterpolator interp;
  for (int mode : {0, 14, 22}) {
    std::vector<uint8_t> out(20 * 20, 7);
    BufferData dst = src;
    dst.pBuffer = out.data();
    transformtest::RunMember(false, mode, src, dst, {0, 0, 20, 20}, m, 0, &interp);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) {
        const double r = 1.0 / ((m[7] * y + m[15]) + m[3] * x);
        const double u = ((m[4] * y + m[12]) + m[0] * x) * r, v = ((m[5] * y + m[13]) + m[1] * x) * r;
        uint8_t expected = 7;
        if (u >= 0 && u < 20 && v >= 0 && v < 20) interp.Bilinear(mask.data(), 20, 1, src.rectROI, u, v, &expected);
        ASSERT_EQ(out[y * 20 + x], expected) << "mode " << mode << " at " << x << "," << y;
      }
  }
}

// ---- whole transforms ----

// A 30 degree rotation of an opaque 64 x 64 layer about its centre: four
// stripes give the bytes of one thread, and each pixel whose sample is
// opaque is the bicubic sample at its inverse position.
TEST(TransformBlendProcess, RotationOnFourStripesEqualsOneThread) {
  Image src(64, 64);
  std::mt19937 random(30);
  for (uint8_t& b : src.bytes) b = uint8_t(random());
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) src.at(x, y)[3] = 255;
  LayerWorkerPool four, one;
  ASSERT_EQ(four.Initialize(4), S_OK);
  ASSERT_EQ(one.Initialize(1), S_OK);
  CTransformTool striped(&four), single(&one);
  float matrix[16];
  for (int k = 0; k < 16; ++k) matrix[k] = (k % 5 == 0) ? 1.0f : 0.0f;
  ASSERT_EQ(striped.UpdateRotate(matrix, static_cast<float>(M_PI / 6), 32.0f, 32.0f), S_OK);
  Image a(64, 64, 0), b(64, 64, 0);
  ASSERT_EQ(striped.Process(&src.data, &a.data, matrix), S_OK);
  ASSERT_EQ(single.Process(&src.data, &b.data, matrix), S_OK);
  EXPECT_EQ(a.bytes, b.bytes);

  double forward[16], inverse[16];
  for (int k = 0; k < 16; ++k) forward[k] = matrix[k];
  ASSERT_GE(MatInv4x4D(forward, inverse), 0);
  CInterpolator interp;
  interp.Init(1.0f);
  int checked = 0;
  for (int y = 16; y < 48; ++y)
    for (int x = 16; x < 48; ++x) {
      const double r = 1.0 / ((inverse[7] * y + inverse[15]) + inverse[3] * x);
      const double u = ((inverse[4] * y + inverse[12]) + inverse[0] * x) * r;
      const double v = ((inverse[5] * y + inverse[13]) + inverse[1] * x) * r;
      uint8_t sample[4] = {0, 0, 0, 0};
      interp.Bicubic_BGRA(src.data.pBuffer, src.data.nStride, 4, src.data.rectROI, u, v, sample);
      if (sample[3] != 255) continue;
      ASSERT_EQ(a.get(x, y), (Px{sample[0], sample[1], sample[2], 255})) << x << "," << y;
      ++checked;
    }
  EXPECT_GT(checked, 900);
}

// Slot 20 of the staged plug-in draws the tool's bytes (normal at 100 %,
// where both member tables agree).
TEST(TransformBlendProcess, TransformSlotOfTheStagedPluginDrawsTheToolsBytes) {
  std::unique_ptr<MacUtil::Soloader> loader;
  IDorvik2* engine = nullptr;
  dorvik_staged::LoadStagedDorvik(loader, engine);
  if (!engine) return;
  Image src(64, 64);
  std::mt19937 random(31);
  for (uint8_t& b : src.bytes) b = uint8_t(random());
  TransformToolParam param;
  param.bufSrc = &src.data;
  for (int k = 0; k < 16; ++k) param.TransformMatrix[k] = (k % 5 == 0) ? 1.0f : 0.0f;
  LayerWorkerPool pool;
  ASSERT_EQ(pool.Initialize(4), S_OK);
  CTransformTool tool(&pool);
  ASSERT_EQ(tool.UpdateRotate(param.TransformMatrix, static_cast<float>(M_PI / 6), 32.0f, 32.0f), S_OK);
  Image viaSlot(64, 64, 3), direct(64, 64, 3);
  ASSERT_EQ(CallSlot(engine, 20, &viaSlot.data, &param), S_OK);
  ASSERT_EQ(tool.Process(&src.data, &direct.data, param.TransformMatrix), S_OK);
  EXPECT_EQ(viaSlot.bytes, direct.bytes);
  EXPECT_NE(viaSlot.bytes, Image(64, 64, 3).bytes);
}

}  // namespace dorvik_transform_blend_test
