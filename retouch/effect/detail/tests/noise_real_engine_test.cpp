// Noise removal of effect version 5 through the built version-5 photo
// engine, placed where the core looks for it: a noisy picture comes back
// closer to the clean one, whole and in strips, with its alpha; a refused
// strength blackens only its own lease.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "FakeEngineTree.h"
#include "retouch/effect/detail/VxNoiseRemove.h"
#include "retouch/exec/RetouchHolders.h"
#include "retouch/loaders/ModuleInfo.h"

namespace {

constexpr int kSide = 256;
constexpr PIXEL kAlpha = 0xABCD;

// A smooth 16-bit picture and the same with deterministic noise of about 3 %
// of the range.
struct Pictures {
  Pictures() : clean(size_t(kSide) * kSide * 4), noisy(clean.size()) {
    uint32_t state = 12345;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        for (int c = 0; c < 4; ++c) {
          const size_t i = (size_t(y) * kSide + x) * 4 + c;
          if (c == 3) {
            clean[i] = noisy[i] = kAlpha;
            continue;
          }
          const double v = 20000.0 + 12000.0 * std::sin(x / 40.0 + c) * std::cos(y / 50.0);
          clean[i] = PIXEL(v);
          state = state * 1664525u + 1013904223u;
          const int n = int(state >> 21) - 1024;  // -1024 ... 1023
          noisy[i] = PIXEL(std::clamp(v + 2.0 * n, 0.0, 65535.0));
        }
  }
  std::vector<PIXEL> clean, noisy;
};

tagBufferData Data(std::vector<PIXEL>& pixels) {
  tagBufferData d;
  d.pBuffer = reinterpret_cast<BYTE*>(pixels.data());
  d.nWidth = kSide;
  d.nHeight = kSide;
  d.nStride = kSide * 8;
  d.nColorDepth = 16;
  d.nChannelBoundary = 65535;
  d.ePixelFormat = PIXEL_ARGB64;
  return d;
}

tagPixelBuffer Rows(std::vector<PIXEL>& pixels, int nTop, int nHeight) {
  tagPixelBuffer p;
  p.pBuffer = pixels.data() + size_t(nTop) * kSide * 4;
  p.nWidth = kSide;
  p.nHeight = nHeight;
  p.nStride = kSide * 4;
  p.nColorDepth = 16;
  p.nChannelBoundary = 65535;
  return p;
}

double Psnr(const std::vector<PIXEL>& a, const std::vector<PIXEL>& b) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
    ++n;
  }
  return 10.0 * std::log10(65535.0 * 65535.0 / (sum / double(n)));
}

bool AlphaKept(const std::vector<PIXEL>& p) {
  for (size_t i = 3; i < p.size(); i += 4)
    if (p[i] != kAlpha) return false;
  return true;
}

bool AllBlack(const std::vector<PIXEL>& p) {
  for (size_t i = 0; i < p.size(); ++i)
    if (i % 4 != 3 && p[i] != 0) return false;
  return true;
}

CNoiseSetting Noise(int nLAmount) {
  CNoiseSetting s;
  s.eFunctionID = FUNCTION_SET_NOISE;
  s.eEffectVersion = EFFECT_VERSION_5;
  s.nLAmount = nLAmount;
  s.nLDetail = 50;
  s.nLContrast = 0;
  s.nCAmount = 50;
  s.nCDetail = 50;
  return s;
}

struct RealEngine {
  RealEngine() { tree.Place(VX_AMBREL5_MODULE, "Ambrel5.so"); }
  FakeEngineTree tree;
  std::shared_ptr<AmbrelLoader> pLoader = std::make_shared<AmbrelLoader>();
  std::shared_ptr<GosmerLoaderImp> pGosmer = std::make_shared<GosmerLoaderImp>();
  vxretouch::EngineLoaderScope scope{pLoader, nullptr, pGosmer};
};

const tagVxRECT kWhole{0, 0, kSide, kSide};

TEST(NoiseRemoveRealEngine, ANoisyPictureComesBackCloserToTheCleanOneWholeAndInStrips) {
  RealEngine engine;
  Pictures pictures;
  const double before = Psnr(pictures.noisy, pictures.clean);
  CVxNoiseRemove noise;
  const CNoiseSetting s = Noise(50);
  tagBufferData source = Data(pictures.noisy);
  ASSERT_EQ(S_OK, noise.PreProcessNoiseInfo(source, kWhole, s));

  std::vector<PIXEL> whole(pictures.noisy.size(), kAlpha);
  tagPixelBuffer out = Rows(whole, 0, kSide);
  ASSERT_EQ(S_OK, noise.NoiseRemove(out, kWhole, s));
  EXPECT_TRUE(AlphaKept(whole));
  EXPECT_GT(Psnr(whole, pictures.clean), before + 1.0) << "noisy " << before;

  std::vector<PIXEL> strips(pictures.noisy.size(), kAlpha);
  for (int top : {0, kSide / 2}) {
    tagPixelBuffer strip = Rows(strips, top, kSide / 2);
    ASSERT_EQ(S_OK, noise.NoiseRemove(strip, tagVxRECT{0, top, kSide, top + kSide / 2}, s)) << top;
  }
  EXPECT_TRUE(AlphaKept(strips));
  EXPECT_GT(Psnr(strips, pictures.clean), before + 1.0) << "noisy " << before;
  ASSERT_EQ(S_OK, noise.ReleaseDenoise());
}

TEST(NoiseRemoveRealEngine, ARefusedStrengthBlackensOnlyItsOwnLease) {
  RealEngine engine;
  Pictures pictures;
  tagBufferData source = Data(pictures.noisy);
  // The core never sends a strength past 100; another caller of the pooled
  // engine does: its lease renders black from then on.
  void* pLeased = nullptr;
  ASSERT_EQ(S_OK, engine.pLoader->CreateDenoise(&pLeased, EFFECT_VERSION_5));
  ASSERT_NE(pLeased, nullptr);
  auto* pDenoise = static_cast<IDenoise2*>(pLeased);
  EXPECT_EQ(E_INVALIDARG, pDenoise->SetDenoiseLumaStrength(150));
  const void* pInstance = pLeased;
  engine.pLoader->ReleaseDenoise(&pLeased, EFFECT_VERSION_5);
  EXPECT_EQ(pLeased, nullptr);

  // The core's render on the next lease of the same instance is not black.
  CVxNoiseRemove noise;
  const CNoiseSetting s = Noise(50);
  ASSERT_EQ(S_OK, noise.PreProcessNoiseInfo(source, kWhole, s));
  // The core holds the one pooled instance: another lease is a new one.
  void* pOther = nullptr;
  ASSERT_EQ(S_OK, engine.pLoader->CreateDenoise(&pOther, EFFECT_VERSION_5));
  EXPECT_NE(pOther, pInstance);
  engine.pLoader->ReleaseDenoise(&pOther, EFFECT_VERSION_5);
  std::vector<PIXEL> out(pictures.noisy.size(), 7);
  tagPixelBuffer rows = Rows(out, 0, kSide);
  ASSERT_EQ(S_OK, noise.NoiseRemove(rows, kWhole, s));
  EXPECT_FALSE(AllBlack(out));
  EXPECT_GT(Psnr(out, pictures.clean), Psnr(pictures.noisy, pictures.clean));
  EXPECT_EQ(1u, engine.pLoader->GetBusyCount(AMBREL_DENOISE, 5));
  ASSERT_EQ(S_OK, noise.ReleaseDenoise());
}

}  // namespace
