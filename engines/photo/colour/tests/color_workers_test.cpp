// The converter's workers: the row shares, the caller-thread rule of the
// row-block jobs, the used thread number, shared and private pools, pools
// that refuse work, and many converters at once (also under
// ThreadSanitizer). Each test sets the engine's suggested thread number
// (ThreadNumber) so that converters have the workers the test needs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "photo/colour/ColorConvert.h"
#include "engutil/host/CpuCount.h"
#include "photo/engine/StereoEvents.h"

namespace {

using namespace photo;

void SetSuggestedThreads(int n) {
  setenv("ThreadNumber", std::to_string(n).c_str(), 1);
  engutil::g_cpu_count.detect();
}

class ColorWorkers : public testing::Test {
 protected:
  void SetUp() override { SetSuggestedThreads(4); }
  void TearDown() override {
    unsetenv("ThreadNumber");
    engutil::g_cpu_count.detect();
  }
};

// A BGRA64 picture with every channel varying, and planes of its first
// three channels' bytes as sRGB BGRA32.
struct Picture {
  Picture(int w, int h, uint32_t seed) : width(w), height(h), bgra64(4 * size_t(w) * h), bgra32(4 * size_t(w) * h) {
    std::mt19937 random(seed);
    for (uint16_t& v : bgra64) v = uint16_t(random());
    for (uint8_t& v : bgra32) v = uint8_t(random());
    for (int y = 0; y < h; ++y) {
      srcRows.push_back(&bgra64[4 * size_t(w) * y]);
    }
  }
  int width, height;
  std::vector<uint16_t> bgra64;
  std::vector<uint8_t> bgra32;
  std::vector<const uint16_t*> srcRows;
};

// What the four row-block jobs give: their outputs one after another.
std::vector<uint16_t> RunJobs(ColorConvert& cc, const Picture& p) {
  const int w = p.width, h = p.height;
  const size_t n = size_t(w) * h;
  std::vector<uint16_t> out(4 * n * 2 + 3 * n);
  uint16_t* decoded = &out[0];
  uint16_t* chunk = &out[4 * n];
  uint16_t* const planes[3] = {&out[8 * n], &out[9 * n], &out[10 * n]};
  cc.DecodeProPhotoRGBGamma(p.bgra64.data(), 8 * w, decoded, 8 * w, w, h);
  std::vector<uint16_t*> dstRows;
  for (int y = 0; y < h; ++y) dstRows.push_back(chunk + 4 * size_t(w) * y);
  cc.DecodeProPhotoRGBGammaChunk(p.srcRows.data(), dstRows.data(), w, h);
  cc.ConvertSRGBBGRA32ToProPhotoRGBBGRA64Planar(p.bgra32.data(), planes, w, h, 4 * w, 2 * w);
  cc.EncodeProPhotoRGBPlanarGamma(planes, w, h, 2 * w);
  return out;
}

// The same through the bodies on the calling thread, all rows at once.
std::vector<uint16_t> RunBodies(ColorConvert& cc, const Picture& p) {
  const int w = p.width, h = p.height;
  const size_t n = size_t(w) * h;
  std::vector<uint16_t> out(4 * n * 2 + 3 * n);
  uint16_t* chunk = &out[4 * n];
  uint16_t* const planes[3] = {&out[8 * n], &out[9 * n], &out[10 * n]};
  cc.DecodeProPhotoRGBGammaRow(p.bgra64.data(), 8 * w, out.data(), 8 * w, w, 0, h);
  std::vector<uint16_t*> dstRows;
  for (int y = 0; y < h; ++y) dstRows.push_back(chunk + 4 * size_t(w) * y);
  cc.DecodeProPhotoRGBGammaRowChunk(p.srcRows.data(), dstRows.data(), w, 0, h);
  cc.ConvertSRGBBGRA32ToProPhotoRGBBGRA64PlanarRow(p.bgra32.data(), planes, w, 0, 4 * w, 2 * w, 0, h);
  cc.EncodeProPhotoRGBPlanarGammaRow(planes, w, 2 * w, 0, h);
  return out;
}

// The interleaved jobs' outputs, through their MultiThread forms or, with
// `bodies`, through each body called with (0, 1).
std::vector<float> RunModelJobs(ColorConvert& cc, const Picture& p, bool bodies) {
  const int w = p.width, h = p.height, fs = 4 * w;
  const size_t n = size_t(w) * h;
  // Float planes for HSL, lightness and HSV; 16-bit YCC planes and BGRA
  // outputs are widened into the same vector.
  std::vector<float> hsl(3 * n), light(n), hsv(3 * n);
  std::vector<int16_t> ycc(3 * n), chroma(2 * n, 0), chunkYcc(3 * n), chunkChroma(2 * n, 0);
  std::vector<uint16_t> fromHsl(4 * n, 0), fromYcc(4 * n, 0);
  std::vector<uint8_t> fromHsv(4 * n, 0);
  float* H[3] = {&hsl[0], &hsl[n], &hsl[2 * n]};
  float* V[3] = {&hsv[0], &hsv[n], &hsv[2 * n]};
  int16_t* Y[3] = {&ycc[0], &ycc[n], &ycc[2 * n]};
  int16_t* CY[3] = {&chunkYcc[0], &chunkYcc[n], &chunkYcc[2 * n]};
  const uint16_t* src = p.bgra64.data();
  if (bodies) {
    cc.ConvertProPhotoRGBBGRA64ToPlanarHSLFloat(src, 8 * w, H[0], H[1], H[2], fs, w, h, true, 0, 1);
    cc.ConvertPlanarHSLFloatToProPhotoRGBBGRA64(H[0], H[1], H[2], fs, fromHsl.data(), 8 * w, w, h, true, 0, 1);
    cc.ConvertProPhotoRGBBGRA64ToHSLsLFloat(src, 8 * w, light.data(), fs, w, h, false, 0, 1);
    cc.ConvertProPhotoRGBBGRA64ToYCC(src, Y[0], Y[1], Y[2], w, h, 8 * w, w, 0, 1);
    cc.ConvertProPhotoRGBBGRA64ChunkToYCC(p.srcRows.data(), CY[0], CY[1], CY[2], w, h, w, 0, 1);
    cc.ConvertYCCToProPhotoRGBBGRA64(Y[0], Y[1], Y[2], fromYcc.data(), w, h, w, 8 * w, 0, 1);
    cc.ConvertProPhotoRGBBGRA64ToYCCChroma(src, &chroma[0], &chroma[n], w, h, 8 * w, w, 0, 1);
    cc.ConvertProPhotoRGBBGRA64ChunkToYCCChroma(p.srcRows.data(), &chunkChroma[0], &chunkChroma[n], w, h, w, 0, 1);
    cc.ConvertSRGBBGRA32ToPlanarHSVFloat(p.bgra32.data(), 4 * w, V[0], V[1], V[2], fs, w, h, 0, 1);
    cc.ConvertPlanarHSVFloatToSRGBBGRA32(V[0], V[1], V[2], fs, fromHsv.data(), 4 * w, w, h, 0, 1);
  } else {
    cc.ConvertProPhotoRGBBGRA64ToPlanarHSLFloatMultiThread(src, 8 * w, H[0], H[1], H[2], fs, w, h, true);
    cc.ConvertPlanarHSLFloatToProPhotoRGBBGRA64MultiThread(H[0], H[1], H[2], fs, fromHsl.data(), 8 * w, w, h, true);
    cc.ConvertProPhotoRGBBGRA64ToHSLsLFloatMultiThread(src, 8 * w, light.data(), fs, w, h, false);
    cc.ConvertProPhotoRGBBGRA64ToYCCMultiThread(src, Y[0], Y[1], Y[2], w, h, 8 * w, w);
    cc.ConvertProPhotoRGBBGRA64ChunkToYCCMultiThread(p.srcRows.data(), CY[0], CY[1], CY[2], w, h, w);
    cc.ConvertYCCToProPhotoRGBBGRA64MultiThread(Y[0], Y[1], Y[2], fromYcc.data(), w, h, w, 8 * w);
    cc.ConvertProPhotoRGBBGRA64ToYCCChromaMultiThread(src, &chroma[0], &chroma[n], w, h, 8 * w, w);
    cc.ConvertProPhotoRGBBGRA64ChunkToYCCChromaMultiThread(p.srcRows.data(), &chunkChroma[0], &chunkChroma[n], w, h, w);
    cc.ConvertSRGBBGRA32ToPlanarHSVFloatMultiThread(p.bgra32.data(), 4 * w, V[0], V[1], V[2], fs, w, h);
    cc.ConvertPlanarHSVFloatToSRGBBGRA32MultiThread(V[0], V[1], V[2], fs, fromHsv.data(), 4 * w, w, h);
  }
  std::vector<float> all;
  for (const auto* floats : {&hsl, &light, &hsv}) all.insert(all.end(), floats->begin(), floats->end());
  for (const auto* shorts : {&ycc, &chroma, &chunkYcc, &chunkChroma})
    all.insert(all.end(), shorts->begin(), shorts->end());
  for (const auto* wide : {&fromHsl, &fromYcc}) all.insert(all.end(), wide->begin(), wide->end());
  all.insert(all.end(), fromHsv.begin(), fromHsv.end());
  return all;
}

// A body asked for fewer than one worker's share converts nothing (and does
// not loop for ever).
TEST(ColorShares, BodiesWithoutWorkersConvertNothing) {
  ColorConvert cc;
  const uint16_t src[4] = {1000, 2000, 3000, 4000};
  int16_t y = 7, cb = 7, cr = 7;
  uint16_t out[4] = {9, 9, 9, 9};
  float h = 5, s = 5, l = 5;
  cc.ConvertProPhotoRGBBGRA64ToYCC(src, &y, &cb, &cr, 1, 1, 8, 1, 0, 0);
  cc.ConvertYCCToProPhotoRGBBGRA64(&y, &cb, &cr, out, 1, 1, 1, 8, 0, 0);
  cc.ConvertProPhotoRGBBGRA64ToPlanarHSLFloat(src, 8, &h, &s, &l, 4, 1, 1, false, 0, -1);
  cc.ConvertPlanarHSLFloatToProPhotoRGBBGRA64(&h, &s, &l, 4, out, 8, 1, 1, true, 0, 0);
  EXPECT_EQ(y + cb + cr, 21);
  EXPECT_EQ(out[0] + out[1] + out[2] + out[3], 36);
  EXPECT_EQ(h + s + l, 15);
}

TEST(ColorShares, BlocksTileTheRowsInOrder) {
  const RowSpan ten[] = {{0, 3}, {3, 6}, {6, 8}, {8, 10}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(BlockRows(i, 4, 10).first, ten[i].first) << "worker " << i;
    EXPECT_EQ(BlockRows(i, 4, 10).end, ten[i].end) << "worker " << i;
  }
  for (int height = 0; height <= 40; ++height)
    for (int n = 1; n <= 9; ++n) {
      int next = 0;
      for (int i = 0; i < n; ++i) {
        const RowSpan s = BlockRows(i, n, height);
        ASSERT_EQ(s.first, next) << height << " rows, " << n << " workers, worker " << i;
        ASSERT_GE(s.end - s.first, height / n);
        ASSERT_LE(s.end - s.first, height / n + 1);
        next = s.end;
      }
      ASSERT_EQ(next, height) << height << " rows, " << n << " workers";
    }
}

TEST_F(ColorWorkers, UsedThreadNumberStaysWithinTheWorkersMade) {
  ColorConvert cc;
  EXPECT_EQ(cc.GetThreadNumber(), 4);
  EXPECT_EQ(cc.GetUsedThreadNumber(), 4);
  const int cases[][2] = {{2, 2}, {1, 1}, {0, 1}, {-3, 1}, {4, 4}, {9, 4}};
  for (const auto& c : cases) {
    cc.SetUsedThreadNumber(c[0]);
    EXPECT_EQ(cc.GetUsedThreadNumber(), c[1]) << "asked for " << c[0];
  }
}

// With every used thread number, private or pooled workers, each job gives
// what its body gives for all rows at once.
TEST_F(ColorWorkers, JobsEqualTheirBodies) {
  const Picture picture(19, 23, 7);
  ColorConvert reference;
  const std::vector<uint16_t> want = RunBodies(reference, picture);
  PThreadPool pool;
  pool.CreateThread(3, 0);
  for (const bool pooled : {false, true}) {
    ColorConvert cc;
    if (pooled) cc.SetThreadPool(&pool);
    for (int n = 1; n <= 4; ++n) {
      cc.SetUsedThreadNumber(n);
      EXPECT_EQ(RunJobs(cc, picture), want) << (pooled ? "pool, " : "private workers, ") << n << " used";
    }
  }
}

// The interleaved jobs too, on more workers than rows as well.
TEST_F(ColorWorkers, InterleavedJobsEqualTheirBodies) {
  PThreadPool pool;
  pool.CreateThread(3, 0);
  for (const int height : {13, 2}) {
    const Picture picture(10, height, 21);
    ColorConvert reference;
    const std::vector<float> want = RunModelJobs(reference, picture, true);
    for (const bool pooled : {false, true}) {
      ColorConvert cc;
      if (pooled) cc.SetThreadPool(&pool);
      for (int n = 1; n <= 4; ++n) {
        cc.SetUsedThreadNumber(n);
        EXPECT_EQ(RunModelJobs(cc, picture, false), want)
            << height << " rows, " << (pooled ? "pool, " : "private workers, ") << n << " used";
      }
    }
  }
}

// A row-block job on fewer rows than workers runs on the calling thread: the
// pool's one worker is held by another piece of work until the conversion
// has returned, so a job handed to the pool would never end.
TEST_F(ColorWorkers, FewerRowsThanWorkersConvertOnTheCaller) {
  PThreadPool pool;
  pool.CreateThread(1, 8);
  PEvent* release = CreateEvent(nullptr, true, false, nullptr);
  PThreadWorkItem holder{release,
                         [](void* event) -> void* {
                           WaitForPEvent(static_cast<PEvent*>(event), -1);
                           return nullptr;
                         },
                         CreateEvent(nullptr, false, false, nullptr)};
  ASSERT_EQ(pool.AddWorkItem(holder, -1), 1);

  const Picture picture(8, 3, 9);
  ColorConvert reference;
  const std::vector<uint16_t> want = RunBodies(reference, picture);
  ColorConvert cc;
  cc.SetThreadPool(&pool);
  EXPECT_EQ(RunJobs(cc, picture), want);

  SetEvent(release);
  EXPECT_EQ(WaitForPEvent(holder.pEvent, -1), 0);
  CloseHandle(holder.pEvent);
  CloseHandle(release);
}

// A pool that takes no work (never started) refuses every shell; the rows
// of the refused turns are converted on the calling thread.
TEST_F(ColorWorkers, RefusedTurnsAreStillConverted) {
  const Picture picture(16, 12, 11);
  ColorConvert reference;
  const std::vector<uint16_t> want = RunBodies(reference, picture);
  PThreadPool idle;
  ColorConvert cc;
  cc.SetThreadPool(&idle);
  EXPECT_EQ(RunJobs(cc, picture), want);
}

// Remade workers follow the suggested thread number; a pool set after it
// changed reaches exactly the shells that were made.
TEST_F(ColorWorkers, InitialThreadFollowsTheSuggestedNumber) {
  const Picture picture(9, 17, 13);
  ColorConvert reference;
  const std::vector<uint16_t> want = RunBodies(reference, picture);
  PThreadPool pool;
  pool.CreateThread(2, 0);

  ColorConvert cc;
  SetSuggestedThreads(6);
  cc.SetThreadPool(&pool);  // still four shells
  EXPECT_EQ(RunJobs(cc, picture), want);
  EXPECT_EQ(cc.InitialThread(), &cc);
  EXPECT_EQ(cc.GetThreadNumber(), 6);
  EXPECT_EQ(cc.GetUsedThreadNumber(), 6);
  EXPECT_EQ(RunJobs(cc, picture), want);  // private workers
  cc.SetThreadPool(&pool);
  EXPECT_EQ(RunJobs(cc, picture), want);
  SetSuggestedThreads(2);
  cc.InitialThread();
  EXPECT_EQ(cc.GetThreadNumber(), 2);
  EXPECT_EQ(RunJobs(cc, picture), want);
}

// Converters made and used on several threads at once, half of them on one
// shared pool: the tables are filled once for all and every result is the
// bodies' one.
TEST_F(ColorWorkers, ManyConvertersAtOnce) {
  const Picture picture(33, 29, 17);
  PThreadPool pool;
  pool.CreateThread(4, 0);
  std::vector<std::vector<uint16_t>> got(6);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      ColorConvert cc;
      if (t % 2) cc.SetThreadPool(&pool);
      cc.SetUsedThreadNumber(1 + t % 4);
      for (int round = 0; round < 3; ++round) got[t] = RunJobs(cc, picture);
    });
  for (std::thread& thread : threads) thread.join();
  ColorConvert reference;
  const std::vector<uint16_t> want = RunBodies(reference, picture);
  for (int t = 0; t < 6; ++t) EXPECT_EQ(got[t], want) << "converter " << t;
}

}  // namespace
