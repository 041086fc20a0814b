// The bokeh manager's requests: window rules, level choice, worker counts,
// known pictures through the weighted convolution, folded against unfolded
// sums, SIMD against the plain loop, and tiles against the whole picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "platform/HostInfo.h"
#include "platform/VxResult.h"
#include "photo/blur/BokehConvolutionAvx2.h"
#include "photo/blur/BokehConvolutionAvx512.h"
#include "photo/blur/BokehManager.h"
#include "engutil/host/CpuCount.h"
#include "ThreadNumber.h"

namespace {

using multiscale_test::ThreadNumber;

using namespace photo;

constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008);

// The level resizer's OpenCV workers are threads the race checker cannot
// see into; kept on the calling thread, the checker sees only the
// convolution's pool.
const bool kOpenCVOnCallingThread = [] {
  cv::setNumThreads(0);
  return true;
}();

// A w x h 16-bit BGRA picture owned by the test, as a window record of
// itself or of a full picture around it.
struct Picture {
  int32_t w, h;
  std::vector<uint16_t> px;
  std::vector<uint8_t*> rows;
  Picture(int32_t width, int32_t height, uint16_t fill = 0) : w(width), h(height), px(size_t(width) * height * 4, fill) {
    rows.resize(size_t(h));
    for (int32_t y = 0; y < h; ++y) rows[y] = reinterpret_cast<uint8_t*>(at(0, y));
  }
  uint16_t* at(int x, int y) { return px.data() + (size_t(y) * w + x) * 4; }
  void Set(int x, int y, uint16_t b, uint16_t g, uint16_t r, uint16_t a) {
    uint16_t* p = at(x, y);
    p[0] = b, p[1] = g, p[2] = r, p[3] = a;
  }
  void FillAll(uint16_t b, uint16_t g, uint16_t r, uint16_t a) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) Set(x, y, b, g, r, a);
  }
  BokehImage Image(int32_t x = 0, int32_t y = 0, int32_t fullW = 0, int32_t fullH = 0) {
    BokehImage r;
    r.nWidth = w;
    r.nHeight = h;
    r.nStride = w * 8;
    r.pData = reinterpret_cast<uint8_t*>(px.data());
    r.nX = x;
    r.nY = y;
    r.nFullWidth = fullW ? fullW : w;
    r.nFullHeight = fullH ? fullH : h;
    return r;
  }
  BokehImageChunk Chunk(int32_t x = 0, int32_t y = 0, int32_t fullW = 0, int32_t fullH = 0) {
    BokehImageChunk r;
    r.nWidth = w;
    r.nHeight = h;
    r.ppRows = rows.data();
    r.nX = x;
    r.nY = y;
    r.nFullWidth = fullW ? fullW : w;
    r.nFullHeight = fullH ? fullH : h;
    return r;
  }
};

// A large picture all of whose rows are one row (a chunk record of it).
struct RepeatedRows {
  std::vector<uint16_t> row;
  std::vector<uint8_t*> rows;
  BokehImageChunk chunk;
  RepeatedRows(int32_t w, int32_t h, uint16_t colour, uint16_t alpha) : row(size_t(w) * 4, colour), rows(size_t(h)) {
    for (int32_t x = 0; x < w; ++x) row[size_t(x) * 4 + 3] = alpha;
    for (auto& r : rows) r = reinterpret_cast<uint8_t*>(row.data());
    chunk.nWidth = chunk.nFullWidth = w;
    chunk.nHeight = chunk.nFullHeight = h;
    chunk.ppRows = rows.data();
  }
};

BokehShape Shape(int s) { return static_cast<BokehShape>(s); }

// A picture with a few bright spots on a textured dark background.
Picture Scene(int32_t w, int32_t h, uint32_t seed) {
  Picture p(w, h);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> dark(2000, 30000);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.Set(x, y, uint16_t(dark(rng)), uint16_t(dark(rng)), uint16_t(dark(rng)), 65535);
  std::uniform_int_distribution<int> px(0, w - 1), py(0, h - 1);
  for (int i = 0; i < 40; ++i) p.Set(px(rng), py(rng), 65535, 64000, 62000, 65535);
  return p;
}

// The 256-bit rows are taken exactly where the processor, within
// VX_CPU_LIMIT, has AVX2 (the program runs again under the limits avx2 and
// baseline).
TEST(BokehManagerConvolution, TheAVX2RowsTakenOnlyWhereTheProcessorLimitAllows) {
  EXPECT_EQ(photo::BokehRowsHaveAvx2(), vxsys::CpuAllows(vxsys::CpuFeature::kAVX2));
}

// Likewise the circle's 512-bit unit-tap rows and AVX-512F (off under both
// limits, so those runs check the 256-bit rows' floats).
TEST(BokehManagerConvolution, TheAVX512RowsTakenOnlyWhereTheProcessorLimitAllows) {
  EXPECT_EQ(photo::BokehRowsHaveAvx512(), vxsys::CpuAllows(vxsys::CpuFeature::kAVX512F));
}

// The 512-bit unit-tap rows give the 256-bit rows' floats for any spans:
// rows shorter than either form's half (1 to 20 taps), empty rows, rows
// that start anywhere, with and without a mirrored row to fold, on widths
// at and past a block.
TEST(BokehManagerConvolution, FiveTwelveBitUnitTapRowsEqualTheTwoFiftySixBitOnes) {
  if (!photo::BokehRowsHaveAvx512() || !photo::BokehRowsHaveAvx2()) GTEST_SKIP() << "no AVX-512 here";
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> sample(0.0f, 65535.0f);
  const int32_t rows = 12, size = 2 * rows - 1;
  const int32_t first[rows] = {5, 10, 0, 3, 7, 1, 0, 2, 9, 4, 0, 6};
  const int32_t last[rows] = {5, 4, 22, 18, 20, 14, 19, 21, 15, 22, 7, 16};  // row 1 empty
  for (int32_t width : {32, 33, 64, 141}) {
    const int32_t columns = width + size - 1;
    const ptrdiff_t stride = (columns + 3) / 4 * 4;
    std::vector<std::vector<float>> split(2 * rows, std::vector<float>(4 * size_t(stride)));
    for (auto& row : split)
      for (float& v : row) v = sample(rng);
    std::vector<const float*> near(rows), far(rows);
    for (int32_t j = 0; j < rows; ++j) {
      near[j] = split[j].data();
      far[j] = j + 1 == rows ? nullptr : split[rows + j].data();
    }
    // The sums 32-byte aligned, as the 256-bit form loads them.
    std::vector<float> fold(8 * size_t(stride)), sumsRoom(128 * size_t((width + 31) / 32) + 8);
    float* sums = sumsRoom.data();
    while (reinterpret_cast<uintptr_t>(sums) % 32 != 0) ++sums;
    std::vector<float> a(4 * size_t(width), -1.0f), b(4 * size_t(width), -2.0f);
    photo::BokehFoldedUnitTapRowAvx2(near.data(), far.data(), stride, first, last, rows, width, columns, 0.5f,
                                     fold.data(), stride, sums, a.data());
    photo::BokehFoldedUnitTapRowAvx512(near.data(), far.data(), stride, first, last, rows, width, columns, 0.5f,
                                       fold.data(), stride, sums, b.data());
    EXPECT_EQ(a, b) << "width " << width;
  }
}

TEST(BokehManagerRecords, WindowRulesAndLifecycle) {
  BokehManager m;
  Picture src(64, 48, 20000), out(64, 48, 7);
  EXPECT_EQ(m.GetBokehImage(out.Image(), kBokehProduction, kBokehCircle, 50), kFail) << "Get before Set";
  EXPECT_EQ(m.GetBokehImageChunk(out.Chunk(), kBokehProduction, kBokehCircle, 50), kFail) << "chunk Get before Set";

  BokehImage shifted = src.Image(1, 0, 65, 48);
  EXPECT_EQ(m.SetBokehImage(shifted), kFail) << "not the whole picture";
  EXPECT_EQ(m.GetLevelCount(), 0) << "a refused Set changes nothing";

  BokehImage shortStride = src.Image();
  shortStride.nStride = 8 * 64 - 1;
  EXPECT_EQ(m.SetBokehImage(shortStride), kFail);
  EXPECT_EQ(m.SetBokehImage(src.Image()), S_OK) << "stride of exactly 8 x width";
  BokehImageChunk strided = src.Chunk();
  strided.nStride = 8;
  EXPECT_EQ(m.SetBokehImageChunk(strided), kFail) << "a chunk's stride must be 0";
  EXPECT_EQ(m.SetBokehImageChunk(src.Chunk()), S_OK);
  EXPECT_EQ(m.SetBokehImage(shifted), kFail);
  EXPECT_EQ(m.GetLevelCount(), 1) << "a refused Set keeps the source";
  EXPECT_EQ(m.GetLevelSize(0).width, 64);

  // Refused Get windows write nothing.
  struct Case {
    const char* name;
    void (*spoil)(BokehImage&);
  } cases[] = {
      {"width 0", [](BokehImage& r) { r.nWidth = 0; }},
      {"height 0", [](BokehImage& r) { r.nHeight = 0; }},
      {"no pixels", [](BokehImage& r) { r.pData = nullptr; }},
      {"format 1", [](BokehImage& r) { r.nFormat = 1; }},
      {"short stride", [](BokehImage& r) { r.nStride = 8 * r.nWidth - 1; }},
      {"negative x", [](BokehImage& r) { r.nX = -1; }},
      {"past the full width", [](BokehImage& r) { r.nFullWidth = r.nWidth - 1; }},
      {"past the full height", [](BokehImage& r) { r.nY = 1; }},
      {"full width 0", [](BokehImage& r) { r.nFullWidth = 0; }},
  };
  for (const Case& c : cases) {
    BokehImage r = out.Image();
    c.spoil(r);
    EXPECT_EQ(m.GetBokehImage(r, kBokehProduction, kBokehCircle, 50), kFail) << c.name;
  }
  for (uint16_t v : out.px) ASSERT_EQ(v, 7) << "a refused Get wrote";

  EXPECT_EQ(m.GetBokehImage(out.Image(), kBokehProduction, kBokehCircle, 50), S_OK);
  EXPECT_EQ(m.ReleaseBuffer(), S_OK);
  EXPECT_EQ(m.ReleaseBuffer(), S_OK);
  EXPECT_EQ(m.GetBufferCapacity(), 0);
  EXPECT_EQ(m.GetBokehImage(out.Image(), kBokehProduction, kBokehCircle, 50), kFail) << "Get after release";
}

// A shape outside 0 to 3 is not refused: the kernel keeps what the last
// request built, and before any build the window comes back fully
// transparent black.
TEST(BokehManagerRecords, AShapeOutsideTheFourKeepsTheLastKernel) {
  for (int shape : {-1, 4, 99}) {
    BokehManager m;
    Picture src(64, 48, 20000), out(64, 48, 7);
    ASSERT_EQ(m.SetBokehImage(src.Image()), S_OK);
    EXPECT_EQ(m.GetBokehImage(out.Image(), kBokehProduction, Shape(shape), 50), S_OK) << "shape " << shape;
    for (uint16_t v : out.px) ASSERT_EQ(v, 0) << "shape " << shape << " before any kernel";
    Picture chunk(64, 48, 7);
    EXPECT_EQ(m.GetBokehImageChunk(chunk.Chunk(), kBokehProduction, Shape(shape), 50), S_OK) << "shape " << shape;
    for (uint16_t v : chunk.px) ASSERT_EQ(v, 0) << "shape " << shape << " before any kernel, chunk";

    ASSERT_EQ(m.GetBokehImage(out.Image(), kBokehProduction, kBokehCircle, 50), S_OK);
    const int32_t size = m.GetKernel().GetSize();
    EXPECT_EQ(m.GetBokehImage(out.Image(), kBokehProduction, Shape(shape), 100), S_OK) << "shape " << shape;
    EXPECT_EQ(m.GetKernel().GetSize(), size) << "shape " << shape;
    EXPECT_EQ(m.GetKernel().GetShape(), kBokehCircle) << "shape " << shape;
    // The circle's kernel over a flat opaque picture keeps it flat.
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) ASSERT_NEAR(out.at(x, y)[3], 20000, 1) << "shape " << shape << " at " << x;
  }
}

// Production blurs on the largest level; every other mode is preview.
TEST(BokehManagerLevels, EveryModeButProductionIsPreview) {
  BokehManager m;
  Picture src(1300, 1000, 30000), out(1300, 1000);
  ASSERT_EQ(m.SetBokehImage(src.Image()), S_OK);
  ASSERT_EQ(m.GetLevelCount(), 3);
  for (int mode : {0, 2, -1, 7, 1}) {
    ASSERT_EQ(m.GetBokehImage(out.Image(), static_cast<BokehProcessMode>(mode), kBokehCircle, 0), S_OK) << mode;
    EXPECT_EQ(m.GetChosenLevel(), mode == 1 ? 0 : 2) << "mode " << mode;
  }
}

TEST(BokehManagerLevels, PreviewCostAndProductionChooseTheLevel) {
  BokehManager m;
  RepeatedRows src(4000, 3000, 20000, 65535);
  ASSERT_EQ(m.SetBokehImageChunk(src.chunk), S_OK);
  ASSERT_EQ(m.GetLevelCount(), 3);
  RepeatedRows out(4000, 3000, 0, 0);
  // Costs 0.75, about 0.24 and 0.047: the first below 0.1 is level 2.
  ASSERT_EQ(m.GetBokehImageChunk(out.chunk, kBokehPreview, kBokehCircle, 0), S_OK);
  EXPECT_EQ(m.GetChosenLevel(), 2);
  const engutil::QvImage* result = m.GetResultImage();
  EXPECT_EQ(result->width, 800);
  EXPECT_EQ(result->height, 600);
  ASSERT_EQ(m.GetBokehImageChunk(out.chunk, static_cast<BokehProcessMode>(7), kBokehCircle, 0), S_OK);
  EXPECT_EQ(m.GetChosenLevel(), 2) << "an unknown mode is a preview";
  // A small window of the preview is cheap on the largest level.
  Picture tile(400, 300);
  ASSERT_EQ(m.GetBokehImage(tile.Image(0, 0, 4000, 3000), kBokehPreview, kBokehCircle, 0), S_OK);
  EXPECT_EQ(m.GetChosenLevel(), 0);
  ASSERT_EQ(m.GetBokehImage(tile.Image(100, 100, 4000, 3000), kBokehProduction, kBokehCircle, 0), S_OK);
  EXPECT_EQ(m.GetChosenLevel(), 0);
  for (int x = 0; x < 400; ++x) ASSERT_EQ(tile.at(x, 150)[0], 20000) << "unblurred level pixels, x " << x;
}

TEST(BokehManagerLevels, KernelFollowsTheLevelAndTheStrength) {
  BokehManager m;
  Picture src(800, 600, 20000), out(100, 100);
  ASSERT_EQ(m.SetBokehImage(src.Image()), S_OK);
  struct Case {
    int strength;
    int size;
  } cases[] = {{100, 41}, {250, 41}, {1, 3}};
  // 81 x 0.5 x (s / 100)^0.7, rounded up and made odd.
  for (const Case& c : cases) {
    ASSERT_EQ(m.GetBokehImage(out.Image(0, 0, 800, 600), kBokehProduction, kBokehCircle, c.strength), S_OK);
    EXPECT_EQ(m.GetKernel().GetSize(), c.size) << "strength " << c.strength;
  }
}

TEST(BokehManagerLevels, WorkBufferFitsTheLayoutAndOnlyGrows) {
  BokehManager m;
  Picture src(800, 600, 20000);
  ASSERT_EQ(m.SetBokehImage(src.Image()), S_OK);
  // Output 16 P hgt, padded colour and weights 20 V (hgt + 2h), sparse
  // taps 12 T bytes: P, V and T rounded up to multiples of 4.
  auto needed = [&](int w, int hgt, bool sparse) {
    const int h = m.GetKernel().GetSize() / 2;
    const int P = (w + 3) / 4 * 4, V = (w + 2 * h + 3) / 4 * 4;
    const int T = sparse ? (m.GetKernel().GetTapCount() + 3) / 4 * 4 : 0;
    return 16 * P * hgt + 20 * V * (hgt + 2 * h) + 12 * T;
  };
  struct Case {
    BokehShape shape;
    int w, h;
    bool grows;
  } cases[] = {
      {kBokehCircle, 101, 50, true}, {kBokehCircle, 30, 20, false}, {kBokehCross, 101, 50, true},
      {kBokehCircle, 300, 200, true}, {kBokehStar, 50, 50, false},
  };
  int capacity = 0;
  for (const Case& c : cases) {
    Picture out(c.w, c.h);
    ASSERT_EQ(m.GetBokehImage(out.Image(5, 5, 800, 600), kBokehProduction, c.shape, 100), S_OK);
    const int want = needed(c.w, c.h, c.shape != kBokehCircle);
    if (c.grows) {
      EXPECT_EQ(m.GetBufferCapacity(), want) << c.w << " x " << c.h;
      capacity = want;
    } else {
      EXPECT_LE(want, capacity);
      EXPECT_EQ(m.GetBufferCapacity(), capacity) << "kept at " << c.w << " x " << c.h;
    }
  }
}

TEST(BokehManagerThreads, RowsPerThreadAndCap) {
  ThreadNumber eight(8);
  BokehManager m;
  EXPECT_EQ(m.GetThreadCount(19, 20), 1);
  EXPECT_EQ(m.GetThreadCount(40, 20), 2);
  EXPECT_EQ(m.GetThreadCount(400, 20), 8);
  PThreadPool pool;
  pool.CreateThread(8, 0);
  m.SetThreadPool(&pool);
  Picture src(600, 500, 20000);
  ASSERT_EQ(m.SetBokehImage(src.Image()), S_OK);
  struct Case {
    BokehShape shape;
    int w, h;
    int threads;
  } cases[] = {
      {kBokehCircle, 300, 19, 1}, {kBokehCircle, 300, 40, 2},  {kBokehCircle, 300, 400, 8},
      {kBokehCross, 300, 40, 2},  {kBokehHeart, 19, 300, 1},   {kBokehHeart, 40, 300, 2},
      {kBokehStar, 400, 30, 8},
  };
  for (const Case& c : cases) {
    Picture out(c.w, c.h);
    ASSERT_EQ(m.GetBokehImage(out.Image(10, 10, 600, 500), kBokehProduction, c.shape, 100), S_OK);
    EXPECT_EQ(m.GetLastThreadsUsed(), c.threads) << "shape " << c.shape << " " << c.w << " x " << c.h;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) ASSERT_EQ(out.at(x, y)[1], 20000) << x << ", " << y;
  }
}

TEST(BokehManagerPictures, UniformStaysUniformAndTransparentStaysBlack) {
  struct Case {
    const char* name;
    uint16_t colour[4];
    uint16_t expected[4];
  } cases[] = {
      {"uniform below 39000", {30000, 20000, 38999, 41000}, {30000, 20000, 38999, 41000}},
      {"transparent", {50000, 60000, 65535, 0}, {0, 0, 0, 0}},
      {"white is boosted and clamped", {65535, 65535, 65535, 65535}, {65535, 65535, 65535, 65535}},
  };
  for (const Case& c : cases) {
    Picture src(300, 200);
    src.FillAll(c.colour[0], c.colour[1], c.colour[2], c.colour[3]);
    for (int shape = 0; shape < 4; ++shape) {
      BokehManager m;
      ASSERT_EQ(m.SetBokehImage(src.Image()), S_OK);
      Picture out(300, 200, 1);
      ASSERT_EQ(m.GetBokehImage(out.Image(), kBokehProduction, Shape(shape), 100), S_OK);
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
          for (int k = 0; k < 4; ++k)
            ASSERT_EQ(out.at(x, y)[k], c.expected[k]) << c.name << ", shape " << shape << " at " << x << ", " << y;
    }
  }
}

TEST(BokehManagerPictures, StrengthZeroGivesTheUnblurredLevel) {
  BokehManager m;
  Picture src = Scene(320, 240, 5);
  // No highlights: colour over weight is the source again.
  for (size_t i = 0; i < src.px.size(); ++i)
    if (i % 4 != 3) src.px[i] = std::min<uint16_t>(src.px[i], 50000);
  ASSERT_EQ(m.SetBokehImage(src.Image()), S_OK);
  Picture out(320, 240);
  ASSERT_EQ(m.GetBokehImage(out.Image(), kBokehProduction, kBokehStar, 0), S_OK);
  for (size_t i = 0; i < src.px.size(); ++i) ASSERT_NEAR(out.px[i], src.px[i], 1) << i;
}

TEST(BokehManagerPictures, OneBrightPixelBecomesAnUprightHeart) {
  BokehManager m;
  Picture src(1600, 800);
  src.FillAll(0, 0, 0, 65535);
  src.Set(800, 400, 65535, 65535, 65535, 65535);
  ASSERT_EQ(m.SetBokehImage(src.Image()), S_OK);
  Picture out(121, 121);
  ASSERT_EQ(m.GetBokehImage(out.Image(740, 340, 1600, 800), kBokehProduction, kBokehHeart, 100), S_OK);
  ASSERT_EQ(m.GetKernel().GetSize(), 81);
  // The white pixel: boost 1 + 7535 x 0.00015925682, weight about 10; it
  // shares each window with 3756 dark pixels of weight 1.
  const double boost = 1.0 + (65535.0 - 58000.0) * 0.00015925682;
  const double weight = 10.0;
  const double lit = 65535.0 * boost * weight / (3756.0 + weight);
  int litCount = 0;
  for (int y = 0; y < 121; ++y)
    for (int x = 0; x < 121; ++x) {
      const int dx = x + 740 - 800, dy = y + 340 - 400;
      const bool inside = std::abs(dx) <= 40 && std::abs(dy) <= 40 &&
                          BokehKernel::base_heart_kernel[(40 - dy) * 81 + (40 - dx)] == 1.0f;
      const uint16_t* p = out.at(x, y);
      ASSERT_EQ(p[3], 65535) << dx << ", " << dy;
      for (int k = 0; k < 3; ++k) {
        if (inside)
          ASSERT_NEAR(p[k], lit, 1.0) << dx << ", " << dy;
        else
          ASSERT_EQ(p[k], 0) << dx << ", " << dy;
      }
      litCount += inside;
    }
  EXPECT_EQ(litCount, 3757);
  // Upright: the lobes above the pixel are wider than the point below it.
  auto rowWidth = [&](int dy) {
    int n = 0;
    for (int x = 0; x < 121; ++x) n += out.at(x, 60 + dy)[0] != 0;
    return n;
  };
  EXPECT_GT(rowWidth(-20), rowWidth(30));
  EXPECT_EQ(out.at(60, 60 - 39)[0], 0) << "no point at the top";
  EXPECT_NE(out.at(60, 60 + 39)[0], 0) << "the point at the bottom";
}

// The padded random sources of one rectangle, for calling the routines
// directly.
struct PaddedSource {
  int32_t w, hgt, h, colourStride, weightStride;
  std::vector<float> colour, weight;
  PaddedSource(int32_t width, int32_t height, int32_t half, uint32_t seed)
      : w(width), hgt(height), h(half), colourStride(4 * ((width + 2 * half + 3) / 4 * 4)),
        weightStride((width + 2 * half + 3) / 4 * 4) {
    colour.resize(size_t(colourStride) * (hgt + 2 * h));
    weight.resize(size_t(weightStride) * (hgt + 2 * h));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> c(0.0f, 65535.0f * 22.0f), wt(0.0f, 10.0f);
    for (float& v : colour) v = c(rng);
    for (float& v : weight) v = wt(rng);
  }
  const float* Colour() const { return colour.data() + size_t(h) * colourStride + 4 * h; }
  const float* Weight() const { return weight.data() + size_t(h) * weightStride + h; }
};

// One convolution of the manager's current kernel over the source.
std::vector<float> Convolve(BokehManager& m, const PaddedSource& s, BokehManager::ConvolutionType type) {
  const IppiSize size{s.w, s.hgt};
  m.ComputeSymmetricBufferSize(type, size);
  const int32_t taps = m.GetKernel().GetTapCount();
  std::vector<float> weights(taps + 4);
  std::vector<int32_t> colourOffsets(taps + 4), weightOffsets(taps + 4);
  m.PrepareSparseKernelBuffer(weights.data(), colourOffsets.data(), m.GetPreAddColourStride(), weightOffsets.data(),
                              m.GetPreAddWeightStride());
  const int32_t outStride = 4 * ((s.w + 3) / 4 * 4);
  std::vector<float> out(size_t(outStride) * s.hgt, -1.0f);
  m.MultiThreadConvolution(s.Colour(), s.colourStride, s.Weight(), s.weightStride, out.data(), outStride, size,
                           weights.data(), colourOffsets.data(), weightOffsets.data(), type);
  return out;
}

TEST(BokehManagerConvolution, FoldedEqualsUnfoldedAndSimdEqualsPlain) {
  ThreadNumber four(4);
  BokehManager m;
  PThreadPool pool;
  pool.CreateThread(4, 0);
  m.SetThreadPool(&pool);
  Picture src(1600, 900, 20000), probe(8, 8);
  ASSERT_EQ(m.SetBokehImage(src.Image()), S_OK);
  for (int shape = 0; shape < 4; ++shape) {
    for (int strength : {100, 37}) {
      // The Get builds the kernel and its sum for this shape and strength.
      ASSERT_EQ(m.GetBokehImage(probe.Image(0, 0, 1600, 900), kBokehProduction, Shape(shape), strength), S_OK);
      const auto type = BokehManager::GetConvolutionType(Shape(shape));
      const PaddedSource s(61, 45, m.GetKernel().GetSize() / 2, 11u + shape);
      m.SetUseSimd(true);
      const std::vector<float> folded = Convolve(m, s, type);
      const std::vector<float> dense = Convolve(m, s, BokehManager::CONVOLUTION_2D);
      m.SetUseSimd(false);
      const std::vector<float> foldedPlain = Convolve(m, s, type);
      const std::vector<float> densePlain = Convolve(m, s, BokehManager::CONVOLUTION_2D);
      EXPECT_EQ(folded, foldedPlain) << "shape " << shape;
      EXPECT_EQ(dense, densePlain) << "shape " << shape;
      const int32_t outStride = 4 * ((s.w + 3) / 4 * 4);
      for (int y = 0; y < s.hgt; ++y)
        for (int x = 0; x < 4 * s.w; ++x) {
          const float a = folded[size_t(y) * outStride + x], b = dense[size_t(y) * outStride + x];
          ASSERT_NEAR(a, b, 2e-4f * std::max(std::fabs(b), 1.0f))
              << "shape " << shape << ", strength " << strength << " at " << x / 4 << ", " << y;
        }
    }
  }
}

// A source whose alpha is one value throughout runs the circle's rows in
// planar form; it must give the plain loop's floats, also across the
// form's 64-pixel strips (141 pixels: one strip and a last one of 77) and
// on the 13 pixels past the last 16- or 32-pixel block, and one other alpha
// in the padding must send the rows back to the interleaved form.
TEST(BokehManagerConvolution, OneAlphaPlanarRowsEqualPlain) {
  ThreadNumber three(3);
  BokehManager m;
  PThreadPool pool;
  pool.CreateThread(3, 0);
  m.SetThreadPool(&pool);
  Picture src(1600, 900, 20000), probe(8, 8);
  ASSERT_EQ(m.SetBokehImage(src.Image()), S_OK);
  for (int strength : {100, 37}) {
    ASSERT_EQ(m.GetBokehImage(probe.Image(0, 0, 1600, 900), kBokehProduction, Shape(0), strength), S_OK);
    const int32_t h = m.GetKernel().GetSize() / 2;
    struct Alpha {
      float value;
      bool paddingDiffers;
    };
    for (const Alpha a : {Alpha{65535.0f, false}, Alpha{0.75f, false}, Alpha{65535.0f, true}}) {
      PaddedSource s(141, 45, h, 5u);
      for (size_t i = 3; i < s.colour.size(); i += 4) s.colour[i] = a.value;
      // The padding's first row below the rectangle, under output column 30.
      if (a.paddingDiffers) s.colour[size_t(s.hgt + h) * s.colourStride + 4 * (h + 30) + 3] = 1.0f;
      m.SetUseSimd(true);
      const std::vector<float> simd = Convolve(m, s, BokehManager::CONVOLUTION_2D_SYMMETRIC_Y);
      m.SetUseSimd(false);
      const std::vector<float> plain = Convolve(m, s, BokehManager::CONVOLUTION_2D_SYMMETRIC_Y);
      EXPECT_EQ(simd, plain) << "strength " << strength << ", alpha " << a.value << ", padding differs "
                             << a.paddingDiffers;
    }
  }
}

TEST(BokehManagerTiles, TilesAndChunkEqualTheWholePicture) {
  ThreadNumber three(3);
  PThreadPool pool;
  pool.CreateThread(3, 0);
  Picture src = Scene(1000, 700, 3);
  for (int shape : {0, 1}) {
    BokehManager m;
    m.SetThreadPool(&pool);
    ASSERT_EQ(m.SetBokehImage(src.Image()), S_OK);
    Picture whole(1000, 700);
    ASSERT_EQ(m.GetBokehImage(whole.Image(), kBokehProduction, Shape(shape), 70), S_OK);
    ASSERT_EQ(m.SetEnableNewAlgorithm(true), S_OK);
    const int tx[] = {0, 500}, ty[] = {0, 350};
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        Picture tile(500, 350);
        ASSERT_EQ(m.GetBokehImage(tile.Image(tx[i], ty[j], 1000, 700), kBokehProduction, Shape(shape), 70), S_OK);
        for (int y = 0; y < 350; ++y)
          for (int x = 0; x < 500; ++x)
            for (int k = 0; k < 4; ++k)
              ASSERT_NEAR(tile.at(x, y)[k], whole.at(tx[i] + x, ty[j] + y)[k], 1)
                  << "shape " << shape << " tile " << i << j << " at " << x << ", " << y;
      }
    Picture chunk(1000, 700);
    ASSERT_EQ(m.GetBokehImageChunk(chunk.Chunk(), kBokehProduction, Shape(shape), 70), S_OK);
    for (size_t n = 0; n < chunk.px.size(); ++n) ASSERT_NEAR(chunk.px[n], whole.px[n], 1) << "chunk sample " << n;
    // The blur did something.
    size_t changed = 0;
    for (size_t n = 0; n < whole.px.size(); ++n) changed += whole.px[n] != src.px[n];
    EXPECT_GT(changed, whole.px.size() / 2);
  }
}

TEST(BokehManagerTiles, PreviewChunkMatchesPreviewImage) {
  BokehManager m;
  Picture src = Scene(2400, 1600, 9);
  ASSERT_EQ(m.SetBokehImage(src.Image()), S_OK);
  Picture whole(2400, 1600), chunk(2400, 1600);
  ASSERT_EQ(m.GetBokehImage(whole.Image(), kBokehPreview, kBokehCircle, 80), S_OK);
  ASSERT_GT(m.GetChosenLevel(), 0);
  ASSERT_EQ(m.GetBokehImageChunk(chunk.Chunk(), kBokehPreview, kBokehCircle, 80), S_OK);
  // Two resamplers of the level: they agree closely away from sharp spots.
  size_t far = 0;
  for (size_t n = 0; n < chunk.px.size(); ++n) far += std::abs(int(chunk.px[n]) - int(whole.px[n])) > 64;
  EXPECT_LT(far, chunk.px.size() / 100);
}

}  // namespace
