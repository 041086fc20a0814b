// The suggested settings: the mapping from measured noise to the five
// percentages, and the estimate's own failed allocations.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "FailingAlloc.h"
#include "TestPicture.h"
#include "photo/denoisemanager/DenoiseManagerV2.h"
#include "engutil/host/CpuCount.h"
#include "photo/base/AmbrelThreads.h"

namespace {

using photo::DenoiseManagerV2;

struct Expected {
  int32_t lumaStrength, lumaDetail, lumaContrast, chromaStrength, chromaDetail;
};

void ExpectRecord(const DenoiseAutoParameter& p, const Expected& e, const char* what) {
  EXPECT_EQ(p.nLumaStrength, e.lumaStrength) << what;
  EXPECT_EQ(p.nLumaDetail, e.lumaDetail) << what;
  EXPECT_EQ(p.nLumaContrast, e.lumaContrast) << what;
  EXPECT_EQ(p.nChromaStrength, e.chromaStrength) << what;
  EXPECT_EQ(p.nChromaDetail, e.chromaDetail) << what;
}

TEST(DenoiseAutoParameter, NoiseToPercentages) {
  struct Case {
    const char* what;
    float nY, nC1, nC2;
    int iso;
    Expected expected;
  } cases[] = {
      {"JPEG", 2.0f, 1.0f, 1.5f, 0, {55, 80, 50, 54, 60}},
      {"ISO 800", 2.0f, 1.0f, 1.5f, 800, {55, 51, 50, 46, 60}},
      {"clean JPEG", 0.5f, 0.5f, 0.5f, 0, {37, 90, 67, 18, 63}},
  };
  for (const Case& c : cases) {
    DenoiseAutoParameter p;
    DenoiseManagerV2::MapNoiseToAutoParameter(c.nY, c.nC1, c.nC2, c.iso, p);
    ExpectRecord(p, c.expected, c.what);
  }
  // A very clean luma: no strength asked, still the least; the contrast at
  // its top.
  DenoiseAutoParameter p;
  DenoiseManagerV2::MapNoiseToAutoParameter(1e-9f, 0.5f, 0.5f, 0, p);
  EXPECT_EQ(p.nLumaStrength, 1);
  EXPECT_EQ(p.nLumaContrast, 100);
}

TEST(DenoiseAutoParameter, ChromaCurveChangesFormAbove126) {
  EXPECT_NEAR(DenoiseManagerV2::ChromaNoiseToStrength(1.26f), 54.84272f, 1e-3f);      // polynomial
  EXPECT_NEAR(DenoiseManagerV2::ChromaNoiseToStrength(1.2600001f), 54.46279f, 1e-3f);  // logarithm
  EXPECT_EQ(DenoiseManagerV2::ChromaNoiseToStrength(0.0f), 0.0f);                      // -10, at least 0
}

TEST(DenoiseAutoParameter, OwnFailedAllocationLeavesTheRecord) {
  setenv("ThreadNumber", "2", 1);
  engutil::g_cpu_count.detect();
  photo::PThreadPool pool;
  pool.CreateThread(2, 0);
  DenoiseManagerV2 m;
  m.SetThreadPool(&pool);
  TestPictureOf<0> picture(256, 192);
  std::mt19937 rng(3);
  for (uint16_t& v : picture.px) v = uint16_t(20000 + rng() % 4000);
  DenoiseImage image = picture.Image();
  const DenoiseAutoParameter unset{-3, -3, -3, -3, -3};
  // The luma plane, then the first full chroma plane (later ones may come
  // from blocks the manager kept).
  for (int k = 0; k < 2; ++k) {
    DenoiseAutoParameter p = unset;
    failalloc::FailAfter(k, [](size_t size) { return size >= 65536; });
    EXPECT_EQ(m.GetDenoiseAutoParameter(image, p), E_OUTOFMEMORY) << k;
    failalloc::FailNone();
    EXPECT_EQ(std::memcmp(&p, &unset, sizeof p), 0) << k;
  }
  // The failures were this call's own: the next estimate answers.
  DenoiseAutoParameter p = unset;
  EXPECT_EQ(m.GetDenoiseAutoParameter(image, p), S_OK);
  EXPECT_GE(p.nLumaStrength, 1);
  EXPECT_LE(p.nLumaStrength, 100);
}

}  // namespace
