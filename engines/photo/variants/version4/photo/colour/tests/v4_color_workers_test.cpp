// The version-4 converter's workers: each posted job equals its body run
// as the only worker, whatever the worker count and with or without a pool;
// job numbers that name no job; the lightness job's values; a worker that
// runs out of memory; converters at work side by side.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FailingAlloc.h"
#include "engutil/host/CpuCount.h"
#include "photo/colour/ColorConvert.h"

namespace photo {
namespace {

using Bytes = std::vector<uint8_t>;

// Converters made in its scope have `threads` workers.
class ThreadNumber {
 public:
  // The count travels through an environment variable and a process-wide detector, so detect() has
  // to run after setenv, and a converter has to be constructed after this object to get the
  // number.
  explicit ThreadNumber(int threads) {
    setenv("ThreadNumber", std::to_string(threads).c_str(), 1);
    engutil::g_cpu_count.detect();
  }
  // The variable is removed, not put back to an earlier value, so these scopes must not be nested.
  // Detecting again keeps the number from leaking into later tests.
  ~ThreadNumber() {
    unsetenv("ThreadNumber");
    engutil::g_cpu_count.detect();
  }
};

Bytes Random(size_t n, unsigned seed) {
  Bytes b(n);
  std::mt19937 random(seed);
  for (uint8_t& v : b) v = uint8_t(random());
  return b;
}

// A 37 x 5 picture (three bands) in both formats, its rows, and its YV12 of
// 48 x 16.
constexpr int kW = 37, kH = 5, kYW = 48, kYH = 16;

// The row pointers refer to this object's own pixels, so a copy would still point into the
// original; the tests keep a Source in place and only read it. The format is set first because
// Step() depends on it.
struct Source {
  DenoisePixelFormat format;
  Bytes pixels;
  std::vector<const uint8_t*> rows;
  int Step() const { return kW * (format == DENOISE_PIXEL_BGRA64 ? 8 : 4); }
  explicit Source(DenoisePixelFormat f) : format(f) {
    pixels = Random(size_t(Step()) * kH, 5 + f);
    for (int r = 0; r < kH; ++r) rows.push_back(pixels.data() + size_t(r) * Step());
  }
};

TEST(V4ColorWorkers, EachJobEqualsItsBodyAsTheOnlyWorker) {
  PThreadPool pool;
  // Three threads are fewer than the 7 and 16 workers tried below, so the result also has to hold
  // when workers outnumber the pool's threads. The pool is declared before the converters that use
  // it and so outlives them.
  pool.CreateThread(3, 0);
  for (int threads : {1, 2, 7, 16})
    for (bool shared : {false, true}) {
      SCOPED_TRACE(std::to_string(threads) + " workers" + (shared ? " on a pool" : " on their own"));
      // This has to stand before the converter, which takes its worker count when it is made.
      ThreadNumber number(threads);
      ColorConvert cc;
      ASSERT_EQ(cc.GetThreadNumber(), threads);
      cc.InitialThread();  // changes nothing
      ASSERT_EQ(cc.GetThreadNumber(), threads);
      if (shared) cc.SetThreadPool(&pool);
      for (DenoisePixelFormat format : {DENOISE_PIXEL_BGRA32, DENOISE_PIXEL_BGRA64}) {
        const Source src(format);
        // 48 x 16 luma samples and two chroma planes of a quarter of that: 768 + 192 + 192 = 1152
        // bytes.
        const size_t yv12Bytes = size_t(kYW) * kYH * 3 / 2;
        // The three buffers start with different fills, so a byte that a conversion fails to write
        // shows up as a difference and cannot match by chance of equal initial contents.
        Bytes body(yv12Bytes, 1), job(yv12Bytes, 2), chunk(yv12Bytes, 3);
        // The last two arguments are the worker's index and the number of workers. With 0 of 1 the
        // body does the whole picture on the calling thread, which makes it the reference for the
        // posted job.
        cc.ConvertBGRToYV12(body.data(), kW, kH, kYW, kYH, src.pixels.data(), src.Step(), format, 0, 1);
        cc.ConvertBGRToYV12MultiThread(job.data(), kW, kH, kYW, kYH, src.pixels.data(), src.Step(), format);
        EXPECT_EQ(cc.GetJobType(), COLOR_CONVERT_JOB_BGR_TO_YV12);
        EXPECT_EQ(job, body);
        cc.ConvertBGRChunkToYV12MultiThread(chunk.data(), kW, kH, kYW, kYH, src.rows.data(), format);
        EXPECT_EQ(chunk, body);
        // The rectangle starts at odd coordinates and has an odd height, so its edges cut through
        // the 2 x 2 pixel groups that share a chroma sample.
        const IppiRect rect{3, 1, 30, 13};
        const int px = format == DENOISE_PIXEL_BGRA64 ? 8 : 4, step = rect.width * px;
        Bytes back(size_t(step) * rect.height, 4), backJob(back.size(), 5);
        cc.ConvertYV12ToRGB(body.data(), kYW, kYH, rect, back.data(), step, format, 0, 1);
        cc.ConvertYV12ToRGBMultiThread(body.data(), kYW, kYH, rect, backJob.data(), step, format);
        EXPECT_EQ(backJob, back);
      }
      const Bytes bgra64 = Random(size_t(kW) * kH * 8, 9);
      const auto* pro = reinterpret_cast<const uint16_t*>(bgra64.data());
      for (bool gamma : {false, true}) {
        std::vector<float> body(size_t(kW) * kH, -1), job(body.size(), -2);
        // Both steps are in bytes: 8 for each source pixel and 4 for each float, also where the
        // pointer is to a wider type.
        cc.ConvertProPhotoRGBBGRA64ToHSLsLFloatRows(pro, kW * 8, body.data(), kW * 4, kW, kH, gamma, 0, 1);
        cc.ConvertProPhotoRGBBGRA64ToHSLsLFloatMultiThread(pro, kW * 8, job.data(), kW * 4, kW, kH, gamma);
        EXPECT_EQ(job, body);
        // Jobs 5 and 6: the planes, and back from them.
        const size_t n = size_t(kW) * kH;
        std::vector<float> planes(3 * n, -1), planesJob(3 * n, -2);
        cc.ConvertProPhotoRGBBGRA64ToPlanarHSLFloat(pro, kW * 8, &planes[0], &planes[n], &planes[2 * n], kW * 4, kW,
                                                    kH, gamma, 0, 1);
        cc.ConvertProPhotoRGBBGRA64ToPlanarHSLFloatMultiThread(pro, kW * 8, &planesJob[0], &planesJob[n],
                                                               &planesJob[2 * n], kW * 4, kW, kH, gamma);
        EXPECT_EQ(planesJob, planes);
        // The third plane is the lightness, so it has to equal what the lightness-only job wrote
        // for the same gamma setting.
        EXPECT_EQ(std::vector<float>(planes.begin() + 2 * n, planes.end()), body);
        // The way back does not write alpha, and the different fills make that visible: 3 has to
        // remain in one buffer and 4 in the other.
        std::vector<uint16_t> back(4 * n, 3), backJob(4 * n, 4);
        cc.ConvertPlanarHSLFloatToProPhotoRGBBGRA64(&planes[0], &planes[n], &planes[2 * n], kW * 4, back.data(),
                                                    kW * 8, kW, kH, gamma, 0, 1);
        cc.ConvertPlanarHSLFloatToProPhotoRGBBGRA64MultiThread(&planes[0], &planes[n], &planes[2 * n], kW * 4,
                                                               backJob.data(), kW * 8, kW, kH, gamma);
        for (size_t i = 0; i < n; ++i) {
          ASSERT_EQ(backJob[4 * i + 3], 4) << "alpha stays";
          // Alpha is set to the other buffer's fill once it has been checked, so that the whole
          // buffers can be compared in one step.
          backJob[4 * i + 3] = 3;
        }
        EXPECT_EQ(backJob, back);
        // The round trip keeps every colour sample close.
        for (size_t i = 0; i < 4 * n; ++i) {
          if (i % 4 == 3) continue;
          // Alpha is skipped above because it keeps the fill and not the source's value. The path
          // with gamma is allowed a wider error, 96 steps of 65535 against 8.
          ASSERT_NEAR(back[i], pro[i], gamma ? 96 : 8) << i;
        }
      }
    }
}

TEST(V4ColorWorkers, NumbersThatNameNoJobWriteNothing) {
  ThreadNumber number(3);
  ColorConvert cc;
  const Source src(DENOISE_PIXEL_BGRA32);
  Bytes yv12(size_t(kYW) * kYH * 3 / 2, 0);
  // A real job runs first so that the job records hold valid pointers and sizes. If one of the
  // numbers below were taken for a job, it would then overwrite the buffer instead of going
  // unnoticed.
  cc.ConvertBGRToYV12MultiThread(yv12.data(), kW, kH, kYW, kYH, src.pixels.data(), src.Step(),
                                 DENOISE_PIXEL_BGRA32);
  // The records still point at yv12.
  std::fill(yv12.begin(), yv12.end(), uint8_t(0x5A));
  for (int kind : {4, 0, 8, -1}) {
    cc.PostJob(ColorConvertJobType(kind));
    // The number is stored even though no work follows from it.
    EXPECT_EQ(cc.GetJobType(), kind);
  }
  EXPECT_EQ(yv12, Bytes(yv12.size(), 0x5A));
  // The worker entry has to accept a null argument and return null.
  EXPECT_EQ(ColorConvert::ColorConvertMultiCore(nullptr), nullptr);
}

TEST(V4ColorWorkers, LightnessOfPrimariesWhiteAndBlack) {
  ThreadNumber number(2);
  ColorConvert cc;
  const uint16_t px[3][4] = {{0, 0, 65535, 0}, {65535, 65535, 65535, 0}, {0, 0, 0, 65535}};
  // Lightness is the mean of the largest and smallest channel on a scale of 100: red gives (100 +
  // 0) / 2 = 50. Black has full alpha, which must not count.
  const float want[3] = {50, 100, 0};
  // The expected values serve for both settings, since the samples are only 0 and full scale,
  // which a gamma curve leaves where they are.
  for (bool gamma : {false, true}) {
    float L[3] = {-1, -1, -1};
    // The three colours form a picture 1 pixel wide and 3 high, so the two workers have rows to
    // share out.
    cc.ConvertProPhotoRGBBGRA64ToHSLsLFloatMultiThread(&px[0][0], 8, L, 4, 1, 3, gamma);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(L[i], want[i]) << i << (gamma ? " gamma" : "");
  }
}

TEST(V4ColorWorkers, AWorkerOutOfMemoryThrowsOnTheCaller) {
  ThreadNumber number(4);
  PThreadPool pool;
  pool.CreateThread(4, 0);
  ColorConvert cc;
  cc.SetThreadPool(&pool);
  // 1000 x 16: eight bands, so every worker takes scratch; the BGR buffer
  // of one worker (2 rows of 3000 bytes) fails.
  const int w = 1000, h = 16, W = 1008;
  const Bytes src = Random(size_t(w) * h * 4, 3);
  Bytes yv12(size_t(W) * h * 3 / 2, 0), good(yv12.size(), 1);
  // The first such buffer asked of the system (a returned one is kept for
  // reuse) fails.
  failalloc::FailAfter(0, [](size_t size) { return size >= 6000 && size < 6200; });
  // The request fails inside a worker, and the exception has to reach the caller of the job; one
  // that left a thread's function would end the process.
  EXPECT_THROW(cc.ConvertBGRToYV12MultiThread(yv12.data(), w, h, W, h, src.data(), w * 4, DENOISE_PIXEL_BGRA32),
               std::bad_alloc);
  EXPECT_TRUE(failalloc::Failed());
  // Disarmed before the reference conversion and the second job, which both need their buffers.
  failalloc::FailNone();
  cc.ConvertBGRToYV12(good.data(), w, h, W, h, src.data(), w * 4, DENOISE_PIXEL_BGRA32, 0, 1);
  // Every shell is idle again: the next job runs on all of them.
  cc.ConvertBGRToYV12MultiThread(yv12.data(), w, h, W, h, src.data(), w * 4, DENOISE_PIXEL_BGRA32);
  // The failed job may have left the picture partly written, so equality also shows that the
  // second job covered it completely.
  EXPECT_EQ(yv12, good);
}

TEST(V4ColorWorkers, ConvertersSideBySide) {
  // The count is set before the threads start, because changing the environment while other
  // threads read it is not safe. It stays in force until they have been joined.
  ThreadNumber number(3);
  const Source src(DENOISE_PIXEL_BGRA64);
  const size_t yv12Bytes = size_t(kYW) * kYH * 3 / 2;
  Bytes want(yv12Bytes);
  {
    ColorConvert cc;
    cc.ConvertBGRToYV12(want.data(), kW, kH, kYW, kYH, src.pixels.data(), src.Step(), src.format, 0, 1);
  }
  // The vector has its final size before the threads start, so the references they hold stay
  // valid. Each thread writes its own buffer, and the source they share is only read.
  std::vector<Bytes> got(4, Bytes(yv12Bytes));
  std::vector<std::thread> threads;
  for (Bytes& out : got)
    threads.emplace_back([&src, &out] {
      ColorConvert cc;
      // Several rounds make it likelier that the converters really overlap, and each round
      // overwrites the same buffer with what should be the same bytes.
      for (int round = 0; round < 5; ++round)
        cc.ConvertBGRToYV12MultiThread(out.data(), kW, kH, kYW, kYH, src.pixels.data(), src.Step(), src.format);
    });
  // The results may be read only after the joins, which also keep src alive for as long as a
  // thread uses it.
  for (std::thread& t : threads) t.join();
  for (const Bytes& out : got) EXPECT_EQ(out, want);
}

}  // namespace
}  // namespace photo
