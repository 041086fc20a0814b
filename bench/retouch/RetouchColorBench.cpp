// 8-bit sRGB into the 16-bit linear ProPhoto working space and back, on a
// 24-megapixel BGRA image: ours (the working-space context's region kernels,
// SSE4.1 when the processor has it) against OpenCV (cv::LUT and
// cv::transform with the same matrices and curves) and libvips (vips_maplut
// and vips_recomb), with a copy of the same 16-bit buffer as the bandwidth
// baseline. Each benchmark runs ours and the peer in the same iteration and
// reports both times and their ratio (ours / peer; below 1 is faster). The
// argument is the thread count: 1, or 0 for every core.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "imaging/common/ROMMRGBColorContext.h"
#include "retouch/common/RetouchModuleInfo.h"

namespace {

const int kW = retouchbench::PictureWidth(), kH = retouchbench::PictureHeight();
const char kPhoto[] = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";

const CROMMRGBColorContext& Context() {
  static const CROMMRGBColorContext s_context;
  return s_context;
}

// The same picture as 8-bit BGRA: a photo from the system's backgrounds when
// it is there, stretched to 24 megapixels, else smooth gradients with noise.
const cv::Mat& Source8() {
  static const cv::Mat s_image = [] {
    cv::Mat bgr = cv::imread(kPhoto, cv::IMREAD_COLOR);
    if (bgr.empty()) {
      bgr.create(kH, kW, CV_8UC3);
      cv::randu(bgr, cv::Scalar::all(0), cv::Scalar::all(255));
    } else {
      cv::resize(bgr, bgr, cv::Size(kW, kH), 0, 0, cv::INTER_LINEAR);
    }
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    return bgra;
  }();
  return s_image;
}

// The working buffer: 8-bit values widened into 16-bit samples.
cv::Mat Working() {
  cv::Mat w;
  Source8().convertTo(w, CV_16UC4);
  return w;
}

int Threads(int arg) { return arg ? 1 : retouchbench::UsableCores(); }

// Runs fn(top, bottom) over horizontal bands, one per thread.
void Bands(int threads, int height, const std::function<void(int, int)>& fn) {
  if (threads <= 1) return fn(0, height);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    const int top = height * t / threads, bottom = height * (t + 1) / threads;
    pool.emplace_back(fn, top, bottom);
  }
  for (auto& th : pool) th.join();
}

// Ours: in place, 8-bit sRGB values to the working space and back.
void OursRoundTrip(cv::Mat& work, int threads) {
  const auto& ctx = Context();
  const bool sse = RetouchModuleInfo::UseSSE41();
  const int stride = int(work.step / sizeof(PIXEL));
  PIXEL* p = work.ptr<PIXEL>();
  Bands(threads, work.rows, [&](int top, int bottom) {
    const tagVxRECT rect{0, top, work.cols, bottom};
    if (sse) {
      ctx.FastSRGBtoProPhotoRGB_SSE41_Accelerator_ROIProc(p, 65535, rect, stride, 4);
      ctx.FastProPhotoRGBtoSRGB_SSE41_Accelerator_ROIProc(p, rect, stride, 4);
    } else {
      ctx.FastSRGBtoProPhotoRGB_Accelerator_ROIProc(p, 65535, rect, stride, 4);
      ctx.FastProPhotoRGBtoSRGB_Accelerator_ROIProc(p, rect, stride, 4);
    }
  });
}

// The fixed-point matrices as floating-point 4 x 4 matrices over blue, green,
// red, alpha: forward from 12-bit linear sRGB to 0..65535, back from the
// working space to 12-bit linear sRGB (0..4096, the encode table's index).
cv::Matx44f ForwardMatrix() {
  const double m[3][3] = {{274213, 181766, 68308}, {46808, 452303, 25176}, {9310, 57393, 457585}};
  cv::Matx44f f = cv::Matx44f::zeros();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) f(2 - r, 2 - c) = float(m[r][c] / 32768.0);
  f(3, 3) = 1;
  return f;
}
cv::Matx44f BackMatrix() {
  const double m[3][3] = {{16845, -6496, -2157}, {-1736, 10232, -304}, {-125, -1151, 9468}};
  cv::Matx44f f = cv::Matx44f::zeros();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) f(2 - r, 2 - c) = float(m[r][c] / 8192.0 / 16.0);
  f(3, 3) = 1;
  return f;
}

// OpenCV: LUT to linear, transform, transform back, encode lookup. cv::LUT
// takes 8-bit indices only, so the 12-bit encode lookup runs through
// Mat::forEach, OpenCV's own parallel loop.
struct OpenCVPipeline {
  cv::Mat decode = cv::Mat(1, 256, CV_16UC1);
  cv::Mat lin = cv::Mat(kH, kW, CV_16UC4), work = cv::Mat(kH, kW, CV_16UC4), out = cv::Mat(kH, kW, CV_8UC4);
  cv::Matx44f forward = ForwardMatrix(), back = BackMatrix();
  const PIXEL* encode = Context().SRGBFastGammaEncode();

  OpenCVPipeline() {
    for (int i = 0; i < 256; ++i) decode.at<uint16_t>(i) = Context().SRGBFastGammaDecode()[i];
  }
  void Run(const cv::Mat& src8) {
    cv::LUT(src8, decode, lin);
    cv::transform(lin, work, forward);
    cv::transform(work, lin, back);
    lin.forEach<cv::Vec4w>([&](cv::Vec4w& px, const int* pos) {
      cv::Vec4b& o = out.at<cv::Vec4b>(pos[0], pos[1]);
      for (int c = 0; c < 3; ++c) o[c] = static_cast<uchar>(encode[std::min<int>(px[c], 4096)]);
      o[3] = static_cast<uchar>(px[3]);
    });
  }
};

// libvips: maplut to linear, recomb, cast; recomb back, cast, maplut encode.
struct VipsPipeline {
  VipsImage* decode = nullptr;
  VipsImage* encode = nullptr;
  VipsImage* forward = nullptr;
  VipsImage* back = nullptr;

  VipsPipeline() {
    std::vector<uint16_t> d(256), e(4097);
    for (int i = 0; i < 256; ++i) d[i] = Context().SRGBFastGammaDecode()[i];
    for (int i = 0; i < 4097; ++i) e[i] = Context().SRGBFastGammaEncode()[i];
    decode = vips_image_new_from_memory_copy(d.data(), d.size() * 2, 256, 1, 1, VIPS_FORMAT_USHORT);
    encode = vips_image_new_from_memory_copy(e.data(), e.size() * 2, 4097, 1, 1, VIPS_FORMAT_USHORT);
    const cv::Matx44f f = ForwardMatrix(), b = BackMatrix();
    forward = vips_image_new_matrix(4, 4);
    back = vips_image_new_matrix(4, 4);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        *VIPS_MATRIX(forward, c, r) = f(r, c);
        *VIPS_MATRIX(back, c, r) = b(r, c);
      }
  }
  ~VipsPipeline() {
    for (VipsImage* i : {decode, encode, forward, back}) g_object_unref(i);
  }
  bool Run(const cv::Mat& src8, std::vector<uint8_t>& out) {
    VipsImage* in = vips_image_new_from_memory(src8.data, src8.total() * 4, kW, kH, 4, VIPS_FORMAT_UCHAR);
    VipsImage *lin = nullptr, *mix = nullptr, *work = nullptr, *mixBack = nullptr, *linBack = nullptr,
              *enc = nullptr, *out8 = nullptr;
    bool ok = !vips_maplut(in, &lin, decode, nullptr) && !vips_recomb(lin, &mix, forward, nullptr) &&
              !vips_cast(mix, &work, VIPS_FORMAT_USHORT, nullptr) && !vips_recomb(work, &mixBack, back, nullptr) &&
              !vips_cast(mixBack, &linBack, VIPS_FORMAT_USHORT, nullptr) &&
              !vips_maplut(linBack, &enc, encode, nullptr) && !vips_cast(enc, &out8, VIPS_FORMAT_UCHAR, nullptr);
    // Written straight into the caller's output, as ours is.
    if (ok) {
      VipsImage* target = vips_image_new_from_memory(out.data(), out.size(), kW, kH, 4, VIPS_FORMAT_UCHAR);
      ok = target && VIPS_IMAGE_SIZEOF_IMAGE(out8) == out.size() && vips_image_write(out8, target) == 0;
      if (target) g_object_unref(target);
    }
    for (VipsImage* i : {in, lin, mix, work, mixBack, linBack, enc, out8})
      if (i) g_object_unref(i);
    return ok;
  }
};

void Compare(benchmark::State& state, const char* peer, const std::function<void(int)>& ours,
             const std::function<void(int)>& theirs) {
  const int threads = Threads(int(state.range(0)));
  retouchbench::Contender oursSide, theirSide;
  for (auto _ : state) {
    oursSide([&] { ours(threads); });
    theirSide([&] { theirs(threads); });
  }
  state.counters["threads"] = threads;
  state.counters["ours_ms"] = oursSide.Median() * 1e3;
  state.counters[std::string(peer) + "_ms"] = theirSide.Median() * 1e3;
  state.counters["ratio"] = retouchbench::Ratio(oursSide, theirSide);
  retouchbench::ReportPeak(state, "ours", oursSide);
  retouchbench::ReportPeak(state, peer, theirSide);
}

void BM_RoundTripVsOpenCV(benchmark::State& state) {
  cv::Mat work = Working();
  OpenCVPipeline cvp;
  const cv::Mat& src8 = Source8();
  Compare(
      state, "opencv", [&](int threads) { OursRoundTrip(work, threads); },
      [&](int threads) {
        cv::setNumThreads(threads == 1 ? 1 : retouchbench::UsableCores());
        cvp.Run(src8);
        cv::setNumThreads(-1);
      });
}

void BM_RoundTripVsVips(benchmark::State& state) {
  cv::Mat work = Working();
  VipsPipeline vp;
  std::vector<uint8_t> out(size_t(kW) * kH * 4);
  const cv::Mat& src8 = Source8();
  bool ok = true;
  Compare(
      state, "vips", [&](int threads) { OursRoundTrip(work, threads); },
      [&](int threads) {
        vips_concurrency_set(threads == 1 ? 1 : retouchbench::UsableCores());
        ok = vp.Run(src8, out) && ok;
      });
  if (!ok) state.SkipWithError("libvips pipeline failed");
}

// The bandwidth baseline: copying the same 16-bit buffer once.
void BM_RoundTripVsCopy(benchmark::State& state) {
  cv::Mat work = Working(), copy(kH, kW, CV_16UC4);
  Compare(
      state, "copy", [&](int threads) { OursRoundTrip(work, threads); },
      [&](int threads) {
        Bands(threads, kH, [&](int top, int bottom) {
          std::memcpy(copy.ptr(top), work.ptr(top), size_t(bottom - top) * work.step);
        });
      });
}

BENCHMARK(BM_RoundTripVsOpenCV)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RoundTripVsVips)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RoundTripVsCopy)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  vips_cache_set_max(0);  // every iteration must really run the pipeline
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
