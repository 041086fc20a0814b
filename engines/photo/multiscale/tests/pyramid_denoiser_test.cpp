// The pyramid chroma stage: the padded sizes and edge replication, a
// strength below the floor leaving the plane bit-identical, a restore that
// smooths only the chroma of its own channel, and a failed allocation at any
// point of a restore leaving the plane unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <new>
#include <random>
#include <vector>

#include "FailingAlloc.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/multiscale/PyramidDenoiser.h"

namespace {

using namespace photo;

// Owns its planes, and Record lends raw pointers into them, so the image must outlive the record.
// Copying an Image copies the samples, which makes a copy a true snapshot.
struct Image {
  int w, h;
  std::vector<int16_t> y, u, v;
  Image(int width, int height, unsigned seed) : w(width), h(height) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 48.0f);
    for (int i = 0; i < w * h; ++i) y.push_back(int16_t(1000 + (i % w) * 4));
    // Chroma is half size both ways: 16 x 16 luma gives 64 samples in each plane.
    for (int i = 0; i < w * h / 4; ++i) {
      u.push_back(int16_t(1024 + noise(rng)));
      v.push_back(int16_t(1024 + noise(rng)));
    }
  }
  DenoiseImageYUV Record() { return DenoiseImageYUV{w, h, w, y.data(), u.data(), v.data()}; }
};

PyramidDenoiser& Prepared(PyramidDenoiser& p) {
  p.SetDenoiseParameter(DenoiseParameter());
  p.SetChromaNoiseDeviation(4.0f, 4.0f);
  return p;
}

TEST(PyramidDenoiser, SizesAndEdgeReplication) {
  struct Case {
    int w, h, pw, ph;
  };
  // Each halved side is expected at the next multiple of 64: 130 halves to 65 and pads to 128,
  // while 192 and 64 already fit and stay.
  for (const Case& c : {Case{16, 16, 64, 64}, Case{256, 130, 128, 128}, Case{384, 128, 192, 64}}) {
    Image image(c.w, c.h, 1);
    PyramidDenoiser p;
    Prepared(p).SetDenoiseImage(image.Record());
    EXPECT_EQ(p.m_nHalfWidth, c.w / 2);
    EXPECT_EQ(p.m_nPaddedHalfWidth, c.pw) << c.w;
    EXPECT_EQ(p.m_nPaddedHalfHeight, c.ph) << c.h;
    EXPECT_EQ(p.m_uPyramid.GetPyramidWidth(0), c.pw);
    p.ReleaseDenoiseImage();
  }
  // 2 x 2 valid samples of a 4 x 3 plane.
  std::vector<int16_t> plane = {1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 0, 0};
  // Row 0 grows from 1, 2 to 1, 2, 2, 2; the third row then repeats the widened second one, so the
  // corner holds 4.
  PyramidDenoiser::PadImage(plane.data(), 2, 2, 4, 3);
  EXPECT_EQ(plane, (std::vector<int16_t>{1, 2, 2, 2, 3, 4, 4, 4, 3, 4, 4, 4}));
  // Nothing set: releasing is harmless.
  PyramidDenoiser fresh;
  fresh.ReleaseDenoiseImage();
}

TEST(PyramidDenoiser, RestoresOnlyAboveTheFloor) {
  Image image(64, 48, 2);
  const Image before = image;
  PyramidDenoiser p;
  DenoiseImageYUV record = image.Record();
  Prepared(p).SetDenoiseImage(record);
  p.GetDenoiseImageOnlyU(record, 1e-8f);
  p.GetDenoiseImageOnlyV(record, 1e-8f);
  EXPECT_EQ(image.u, before.u);
  EXPECT_EQ(image.v, before.v);
  p.GetDenoiseImageOnlyU(record, 20.0f);
  EXPECT_NE(image.u, before.u);
  EXPECT_EQ(image.v, before.v);
  EXPECT_EQ(image.y, before.y);
  // Smoother: the mean step between neighbours shrinks.
  auto roughness = [](const std::vector<int16_t>& p) {
    double s = 0;
    // Row ends are stepped over like other neighbours. Both planes have equal length, so comparing
    // sums is comparing means.
    for (size_t i = 1; i < p.size(); ++i) s += std::abs(p[i] - p[i - 1]);
    return s;
  };
  EXPECT_LT(roughness(image.u), roughness(before.u));
  p.ReleaseDenoiseImage();
}

TEST(PyramidDenoiser, FailedAllocationLeavesThePlane) {
  Image image(32, 32, 3);
  PyramidDenoiser p;
  DenoiseImageYUV record = image.Record();
  Prepared(p).SetDenoiseImage(record);
  const std::vector<int16_t> before = image.v;
  int failures = 0;
  // The failure point moves on by one each round until a restore completes with no failure
  // injected.
  for (int k = 0; k < 200; ++k) {
    engutil::g_memory_manager.FreeUnused();
    failalloc::FailAfter(k);
    bool threw = false;
    try {
      p.GetDenoiseImageOnlyV(record, 20.0f);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    // The flag is read and the injection switched off before the checks, which may allocate
    // themselves.
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    // The completed restore has changed the plane, so the loop must end before the comparison.
    if (!failed) break;
    ++failures;
    EXPECT_TRUE(threw) << k;
    EXPECT_EQ(image.v, before) << k;
  }
  // Without this the test would pass even if no allocation had ever failed.
  EXPECT_GT(failures, 0);
  p.ReleaseDenoiseImage();
}

}  // namespace
