// Each benchmark runs one operation of ours and OpenCV's equivalent on the
// same 24-megapixel input in the same iteration and reports both times and
// their ratio (ours / OpenCV; below 1 is faster). The first argument is the
// thread count: 1, or 0 for every core, applied to both through
// cv::setNumThreads. The second says where the output comes from: 0 a target
// made and touched before the loop, 1 a new one made inside the timed span,
// as the module's calls make theirs (ours a pixel block as image buffers get
// it, OpenCV's a new matrix).
//
// The mirror and the free-angle turn of ours are the image-primitive
// stand-ins, which are themselves OpenCV calls: cv::flip in row bands and
// cv::warpAffine. Their ratios show the cost of the wrapping only.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <map>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchSize.h"
#include "platform/ImagePrimitives.h"
#include "buffers/PixelCompose.h"
#include "buffers/UtilityPixelConvert.h"
#include "buffers/UtilityPixelGeometry.h"
#include "buffers/PixelProbe.h"
#include "buffers/PixelBlock.h"

namespace {

// The 24-megapixel picture (BENCH_FULL; a hundredth of it otherwise).
const int kW = retouchbench::PictureWidth(), kH = retouchbench::PictureHeight();

// Random pictures, made once per type (making one takes longer than most
// operations timed here); callers that write to theirs clone it.
const cv::Mat& Random(int type) {
  static std::map<int, cv::Mat> made;
  cv::Mat& m = made[type];
  if (m.empty()) {
    m.create(kH, kW, type);
    cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(type == CV_16UC4 ? 65535 : 255));
  }
  return m;
}

vxbu::PixelView View(const cv::Mat& m) {
  return vxbu::PixelView::Packed(m.data, m.cols, m.rows, int(m.elemSize()));
}

// The output of ours: the warm target, or a new pixel block for each call.
class Output {
 public:
  Output(benchmark::State& state, int w, int h, int bpp)
      : fresh_(state.range(1) != 0), warm_(h, w, CV_8UC(bpp), cv::Scalar::all(0)) {
    VxPixelBlockBytes(unsigned(w), unsigned(h), unsigned(bpp), bytes_);
  }
  // Runs fn on the output view.
  template <typename Fn>
  void Use(Fn&& fn) {
    if (!fresh_) {
      fn(View(warm_));
      return;
    }
    uint8_t* block = VxAllocatePixelBlock(bytes_);
    if (!block) return;
    fn(vxbu::PixelView::Packed(block, warm_.cols, warm_.rows, int(warm_.elemSize())));
    VxFreePixelBlock(block, bytes_);
  }
  bool Fresh() const { return fresh_; }

 private:
  bool fresh_;
  cv::Mat warm_;
  uint64_t bytes_ = 0;
};

// OpenCV's output: kept between calls, or given up before each one so that
// the call makes a new matrix.
struct PeerOutput {
  bool fresh;
  cv::Mat mat;
  cv::Mat& Get() {
    if (fresh) mat.release();
    return mat;
  }
};

void Compare(benchmark::State& state, const std::function<void()>& ours,
             const std::function<void()>& theirs) {
  const int threads = int(state.range(0));
  cv::setNumThreads(threads ? 1 : -1);
  using Clock = std::chrono::steady_clock;
  double oursSec = 0, theirsSec = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    ours();
    auto t1 = Clock::now();
    theirs();
    auto t2 = Clock::now();
    oursSec += std::chrono::duration<double>(t1 - t0).count();
    theirsSec += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = double(state.iterations());
  state.counters["ours_ms"] = oursSec / n * 1e3;
  state.counters["opencv_ms"] = theirsSec / n * 1e3;
  state.counters["ratio"] = theirsSec > 0 ? oursSec / theirsSec : 0;
  cv::setNumThreads(-1);
}

void BM_Mirror(benchmark::State& state) {
  const cv::Mat& src = Random(CV_8UC4);
  Output a(state, kW, kH, 4);
  PeerOutput b{a.Fresh(), cv::Mat(kH, kW, CV_8UC4)};
  state.SetLabel("ours: the stand-in, cv::flip in row bands");
  Compare(state,
          [&] {
            a.Use([&](const vxbu::PixelView& v) {
              ippiMirror_8u_C4R(src.data, int(src.step), v.data, int(v.stride), {kW, kH},
                                ippAxsVertical);
            });
          },
          [&] { cv::flip(src, b.Get(), 1); });
}

void BM_QuarterTurn(benchmark::State& state) {
  const cv::Mat& src = Random(CV_8UC4);
  Output a(state, kH, kW, 4);
  PeerOutput b{a.Fresh(), cv::Mat(kW, kH, CV_8UC4)};
  Compare(state,
          [&] { a.Use([&](const vxbu::PixelView& v) { vxbu::QuarterTurn(View(src), v, 1); }); },
          [&] { cv::rotate(src, b.Get(), cv::ROTATE_90_COUNTERCLOCKWISE); });
}

void BM_Rotate30(benchmark::State& state) {
  const cv::Mat& src = Random(CV_8UC4);
  Output a(state, kW, kH, 4);
  PeerOutput b{a.Fresh(), cv::Mat(kH, kW, CV_8UC4)};
  double xs, ys;
  ippiGetRotateShift((kW - 1) * 0.5, (kH - 1) * 0.5, 30.0, &xs, &ys);
  const cv::Mat m = cv::getRotationMatrix2D({(kW - 1) * 0.5f, (kH - 1) * 0.5f}, 30.0, 1.0);
  state.SetLabel("ours: the stand-in, cv::warpAffine");
  Compare(state,
          [&] {
            a.Use([&](const vxbu::PixelView& v) {
              ippiRotate_8u_C4R(src.data, {kW, kH}, int(src.step), {0, 0, kW, kH}, v.data,
                                int(v.stride), {0, 0, kW, kH}, 30.0, xs, ys,
                                IPPI_INTER_LINEAR | IPPI_SMOOTH_EDGE);
            });
          },
          [&] {
            cv::warpAffine(src, b.Get(), m, src.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
          });
}

void BM_DepthTo16(benchmark::State& state) {
  const cv::Mat& src = Random(CV_8UC4);
  Output a(state, kW, kH, 8);
  PeerOutput b{a.Fresh(), cv::Mat(kH, kW, CV_16UC4)};
  Compare(state,
          [&] { a.Use([&](const vxbu::PixelView& v) { vxbu::ConvertPixels(View(src), v); }); },
          [&] { src.convertTo(b.Get(), CV_16U, 256.0); });
}

void BM_BgrToBgra(benchmark::State& state) {
  const cv::Mat& src = Random(CV_8UC3);
  Output a(state, kW, kH, 4);
  PeerOutput b{a.Fresh(), cv::Mat(kH, kW, CV_8UC4)};
  Compare(state,
          [&] { a.Use([&](const vxbu::PixelView& v) { vxbu::ConvertPixels(View(src), v); }); },
          [&] { cv::cvtColor(src, b.Get(), cv::COLOR_BGR2BGRA); });
}

// The middle of the picture, every row but the first and last 16.
void BM_Crop(benchmark::State& state) {
  const cv::Mat& src = Random(CV_8UC4);
  const int kCropW = kW, kCropH = kH - 32;
  Output a(state, kCropW, kCropH, 4);
  PeerOutput b{a.Fresh(), cv::Mat(kCropH, kCropW, CV_8UC4)};
  const cv::Mat middle = src.rowRange(16, 16 + kCropH);
  Compare(state,
          [&] {
            a.Use([&](const vxbu::PixelView& v) {
              vxbu::CopyPixels(View(src), 0, 16, v, 0, 0, kCropW, kCropH);
            });
          },
          [&] { middle.copyTo(b.Get()); });
}

// A fill of the whole picture in place; the second argument is not used.
void BM_Clear(benchmark::State& state) {
  cv::Mat a = Random(CV_8UC4).clone(), b = a.clone();
  Compare(state, [&] { vxbu::FillBytes(View(a), 0, 0, kW, kH, 0); },
          [&] { b.setTo(cv::Scalar::all(0)); });
}

// A blend onto a target in place (no output is made; the second argument is
// not used). OpenCV's strongest form of it: the alpha plane as the weights of
// one cv::blendLinear pass, which normalises them instead of shifting.
void BM_Compose(benchmark::State& state) {
  const cv::Mat& src = Random(CV_8UC4);
  cv::Mat target = Random(CV_8UC4).clone(), a = target.clone(), b;
  const double k = std::floor(0.5 * 255.0);
  cv::Mat alpha, weights, inverse;
  Compare(state, [&] { vxbu::ComposePicture(View(a), View(src), 0, 0, 0.5, 1); },
          [&] {
            cv::extractChannel(src, alpha, 3);
            alpha.convertTo(weights, CV_32F, k / 256.0);
            cv::subtract(cv::Scalar::all(255.0), weights, inverse);
            cv::blendLinear(src, target, weights, inverse, b);
          });
}

}  // namespace

#define VX_BENCH_FORMS(Fn)                                                               \
  BENCHMARK(Fn)                                                                          \
      ->ArgNames({"threads", "fresh"})                                                   \
      ->ArgsProduct({{1, 0}, {0, 1}})                                                    \
      ->Unit(benchmark::kMillisecond)                                                    \
      ->UseRealTime()

VX_BENCH_FORMS(BM_Mirror);
VX_BENCH_FORMS(BM_QuarterTurn);
VX_BENCH_FORMS(BM_Rotate30);
VX_BENCH_FORMS(BM_DepthTo16);
VX_BENCH_FORMS(BM_BgrToBgra);
VX_BENCH_FORMS(BM_Crop);
BENCHMARK(BM_Clear)->Args({1, 0})->Args({0, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Compose)->Args({1, 0})->Args({0, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
