#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "photo/denoise/MultiReferenceFilter.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/AmbrelThreads.h"

namespace {

using photo::MultiReferenceFilter;
using photo::MultiRefIdentifier;

// Input and three references (luma 0 ... 255, chroma around 128) of one
// size and stride, with spare samples past each row.
struct Planes {
  int width, height, stride;
  std::vector<float> image, ref[3];
  Planes(int w, int h, unsigned seed, float spread = 12.0f) : width(w), height(h), stride(w + 5) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-spread, spread);
    const size_t n = size_t(stride) * h;
    image.resize(n);
    for (auto& r : ref) r.resize(n);
    for (size_t i = 0; i < n; ++i) {
      ref[0][i] = 60.0f + 2.0f * d(rng);
      ref[1][i] = 128.0f + d(rng);
      ref[2][i] = 128.0f + d(rng);
      image[i] = ref[1][i];
    }
  }
  const float* refs[3] = {nullptr, nullptr, nullptr};
  const float* const* References() {
    for (int k = 0; k < 3; ++k) refs[k] = ref[k].data();
    return refs;
  }
  float at(const std::vector<float>& p, int x, int y) const { return p[size_t(y) * stride + x]; }
};

DenoiseParameter WithKernel(int kernel, int smooth = 1) {
  DenoiseParameter p;
  p.internalParameter.nColorDistanceKernel = kernel;
  p.internalParameter.nMultirefSmoothAlgorithm = smooth;
  return p;
}

std::vector<float> Filter(MultiReferenceFilter& f, Planes& planes, MultiRefIdentifier channel, float strength,
                          int radius, float blend = 1.0f, bool smooth = false, int level = 1) {
  std::vector<float> out = planes.image;
  f.GetDenoisedImageByColorDistance(out.data(), planes.References(), planes.width, planes.height, planes.stride,
                                    level, blend, channel, strength, radius, smooth);
  return out;
}

void ExpectInterior(const Planes& p, const std::vector<float>& got, const std::vector<float>& want, float tolerance,
                    const std::string& name) {
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      ASSERT_NEAR(p.at(got, x, y), p.at(want, x, y), tolerance) << name << " at " << x << "," << y;
}

// Strength 0 or below touches nothing (not even the references, which are
// missing here) and takes no block; radius 0 keeps every sample; kernels
// past 3 and blend 0 leave the plane as it was.
TEST(MultiReferenceFilter, CasesThatLeaveThePlane) {
  MultiReferenceFilter f;
  Planes p(40, 30, 1);
  const float* none[3] = {nullptr, nullptr, nullptr};
  const size_t blocks = engutil::g_memory_manager.GetBlockCount();
  for (const float s : {0.0f, -3.0f}) {
    std::vector<float> out = p.image;
    f.GetDenoisedImageByColorDistance(out.data(), none, p.width, p.height, p.stride, 1, 1.0f, photo::MULTIREF_U, s, 2,
                                      true);
    EXPECT_EQ(out, p.image) << "strength " << s;
  }
  EXPECT_EQ(engutil::g_memory_manager.GetBlockCount(), blocks);
  for (int kernel = 0; kernel <= 3; ++kernel) {
    f.SetDenoiseParameter(WithKernel(kernel));
    ExpectInterior(p, Filter(f, p, photo::MULTIREF_V, 20.0f, 0), p.image, 1e-4f, "radius 0, kernel " + std::to_string(kernel));
    ExpectInterior(p, Filter(f, p, photo::MULTIREF_V, 20.0f, 2, 0.0f), p.image, 0.0f,
                   "blend 0, kernel " + std::to_string(kernel));
  }
  for (int kernel : {4, 9}) {
    f.SetDenoiseParameter(WithKernel(kernel));
    EXPECT_EQ(Filter(f, p, photo::MULTIREF_U, 20.0f, 2, 1.0f, true), p.image) << "kernel " << kernel;
  }
}

// Channel Y weighs every window sample alike: the plain mean of the
// replicated window, for every kernel. Blend 0.5 lies halfway.
TEST(MultiReferenceFilter, LumaChannelGivesTheWindowMean) {
  MultiReferenceFilter f;
  Planes p(21, 9, 2);
  const int r = 2;
  std::vector<float> mean = p.image;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      double sum = 0;
      for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
          sum += p.at(p.image, std::clamp(x + dx, 0, p.width - 1), std::clamp(y + dy, 0, p.height - 1));
      mean[size_t(y) * p.stride + x] = float(sum / 25.0);
    }
  for (int kernel = 0; kernel <= 3; ++kernel) {
    f.SetDenoiseParameter(WithKernel(kernel));
    const std::string name = "kernel " + std::to_string(kernel);
    ExpectInterior(p, Filter(f, p, photo::MULTIREF_Y, 10.0f, r), mean, 2e-3f, name);
    std::vector<float> half = p.image;
    for (size_t i = 0; i < half.size(); ++i) half[i] = 0.5f * (p.image[i] + mean[i]);
    ExpectInterior(p, Filter(f, p, photo::MULTIREF_Y, 10.0f, r, 0.5f), half, 2e-3f, name + " blend 0.5");
  }
}

std::vector<float> RunModel(const Planes& p, int radius, int kernel, int channel, int smooth, float strength,
                            const DenoiseInternalParameter& q) {
  // Named by process: other builds may run this test at the same time.
  const std::string stem = testing::TempDir() + "multiref_" + std::to_string(getpid());
  const std::string in = stem + "_in.bin", out = stem + "_out.bin";
  FILE* f = std::fopen(in.c_str(), "wb");
  const int32_t ints[6] = {p.width, p.height, radius, kernel, channel, smooth};
  const float floats[5] = {strength, q.fGaussianWidthFactor, q.fLumaWeight, q.fOwnChromaWeight, q.fOtherChromaWeight};
  std::fwrite(ints, 4, 6, f);
  std::fwrite(floats, 4, 5, f);
  for (const std::vector<float>* plane : {&p.image, &p.ref[0], &p.ref[1], &p.ref[2]})
    for (int y = 0; y < p.height; ++y) std::fwrite(plane->data() + size_t(y) * p.stride, 4, size_t(p.width), f);
  std::fclose(f);
  const std::string command = std::string("/usr/bin/python3 ") + VX_MULTIREF_MODEL + " " + in + " " + out;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<float> result(p.image.size(), 0.0f), rows(size_t(p.width) * p.height);
  f = std::fopen(out.c_str(), "rb");
  EXPECT_NE(f, nullptr);
  if (f) {
    EXPECT_EQ(std::fread(rows.data(), 4, rows.size(), f), rows.size());
    std::fclose(f);
  }
  for (int y = 0; y < p.height; ++y)
    std::copy_n(rows.data() + size_t(y) * p.width, p.width, result.data() + size_t(y) * p.stride);
  std::remove(in.c_str());
  std::remove(out.c_str());
  return result;
}

// Every kernel, both chroma channels and the own-reference forms that do
// not smooth by Haar (the median, and any other algorithm: the input
// itself) against the NumPy model on a 16 x 16 plane; the corners' windows
// reach radius samples past two edges.
TEST(MultiReferenceFilter, MatchesTheWeightModelIncludingCorners) {
  MultiReferenceFilter f;
  Planes p(16, 16, 3);
  struct Case {
    int kernel, channel, radius, smooth;  // smooth 0: references as given
    float strength;
  };
  for (const Case& c : {Case{0, 1, 2, 0, 8.0f}, Case{1, 1, 2, 0, 8.0f}, Case{1, 2, 3, 0, 12.0f},
                        Case{2, 2, 2, 0, 8.0f}, Case{3, 1, 1, 0, 8.0f}, Case{1, 1, 2, 2, 8.0f},
                        Case{3, 2, 2, 3, 8.0f}, Case{0, 2, 1, 3, 20.0f}}) {
    DenoiseParameter q = WithKernel(c.kernel, c.smooth ? c.smooth : 1);
    f.SetDenoiseParameter(q);
    const std::string name = "kernel " + std::to_string(c.kernel) + " channel " + std::to_string(c.channel) +
                             " radius " + std::to_string(c.radius) + " smooth " + std::to_string(c.smooth);
    const std::vector<float> got =
        Filter(f, p, MultiRefIdentifier(c.channel), c.strength, c.radius, 1.0f, c.smooth != 0);
    const std::vector<float> want = RunModel(p, c.radius, c.kernel, c.channel, c.smooth, c.strength, q.internalParameter);
    ExpectInterior(p, got, want, 2e-3f, name);
    // The corners are not their inputs: the filter did reach them.
    EXPECT_NE(p.at(got, 0, 0), p.at(p.image, 0, 0)) << name;
  }
}

// With strength 0.5 or more, detail where the luma reference is at most 16
// goes and where it is 32 or more stays; strength 0 changes nothing; in
// between the ramp and the strength mix.
TEST(MultiReferenceFilter, AdjustLaplacianByLuma) {
  MultiReferenceFilter f;
  const int w = 9, h = 3, stride = 11;
  const float luma[9] = {0, 10, 16, 20, 24, 28, 32, 100, 255};
  std::vector<float> ref0(size_t(stride) * h, -1.0f), lap(size_t(stride) * h, 4.0f);
  for (int y = 0; y < h; ++y) std::copy_n(luma, w, ref0.data() + size_t(y) * stride);
  const float* refs[3] = {ref0.data(), nullptr, nullptr};
  struct Case {
    float strength;
    float factor[9];
  };
  for (const Case& c : {Case{0.0f, {1, 1, 1, 1, 1, 1, 1, 1, 1}}, Case{0.5f, {0, 0, 0, 0.25f, 0.5f, 0.75f, 1, 1, 1}},
                        Case{2.0f, {0, 0, 0, 0.25f, 0.5f, 0.75f, 1, 1, 1}},
                        Case{0.25f, {0.5f, 0.5f, 0.5f, 0.625f, 0.75f, 0.875f, 1, 1, 1}}}) {
    std::vector<float> out = lap;
    f.AdjustLaplacian(out.data(), refs, w, h, stride, c.strength);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) EXPECT_FLOAT_EQ(out[size_t(y) * stride + x], 4.0f * c.factor[x]) << c.strength << " " << x;
      EXPECT_EQ(out[size_t(y) * stride + w], 4.0f) << "past the width";
    }
  }
}

// The Haar strength of a chroma reference: strength ((1 - h) + h (0.225
// min(level, 4) + 0.1)^0.75), h = min(detail / 180, 1).
TEST(MultiReferenceFilter, ChromaHaarStrength) {
  MultiReferenceFilter f;
  struct Case {
    int detail, level;
    float want;
  };
  for (const Case& c : {Case{0, 2, 10.0f}, Case{90, 2, 10.0f * (0.5f + 0.5f * std::pow(0.55f, 0.75f))},
                        Case{180, 1, 10.0f * std::pow(0.325f, 0.75f)}, Case{255, 7, 10.0f * std::pow(1.0f, 0.75f)},
                        Case{255, 0, 10.0f * std::pow(0.1f, 0.75f)}}) {
    DenoiseParameter p;
    p.nChromaDetail = c.detail;
    f.SetDenoiseParameter(p);
    EXPECT_NEAR(f.ChromaHaarStrength(10.0f, c.level), c.want, 1e-5f) << c.detail << " level " << c.level;
  }
}

// One worker or many on a shared pool, the own reference smoothed by Haar
// and by the median, on an odd plane: the same bytes.
TEST(MultiReferenceFilter, AnyWorkerCountGivesTheSameBytes) {
  photo::PThreadPool pool;
  pool.CreateThread(4, 0);
  MultiReferenceFilter f;
  f.SetThreadPool(&pool);
  Planes p(37, 23, 4);
  for (int smooth : {1, 2})
    for (int kernel : {1, 2}) {
      f.SetDenoiseParameter(WithKernel(kernel, smooth));
      f.SetUsedThreadNumber(1);
      const std::vector<float> one = Filter(f, p, photo::MULTIREF_U, 10.0f, 2, 1.0f, true, 2);
      f.SetUsedThreadNumber(64);
      const std::vector<float> many = Filter(f, p, photo::MULTIREF_U, 10.0f, 2, 1.0f, true, 2);
      EXPECT_EQ(0, std::memcmp(one.data(), many.data(), one.size() * 4)) << smooth << " " << kernel;
      EXPECT_NE(one, p.image);
    }
  pool.FreeThread();
}

}  // namespace
