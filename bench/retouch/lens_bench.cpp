// Lens correction of a 24-megapixel 16-bit BGRA picture (automatic
// distortion, red and blue fringes and vignetting), ours against OpenCV
// doing the same work at its best and libvips resampling once:
//   OpenCV: per call, over row bands with cv::parallel_for_ (cv::split,
//   cv::multiply and cv::merge run on one thread whatever setNumThreads
//   says), the picture split into planes, then for each band the three
//   position maps of a radial model (green; blue and red with their own
//   fringe scale) and the vignetting gain computed in float, green, blue
//   and red each resampled with cv::remap INTER_CUBIC through its own map,
//   alpha by the green map (nearest), the colours times the gain, merged
//   into an output kept between calls. Ours makes its radial tables and
//   positions on every call too, so neither side precomputes its maps.
//   libvips: vips_mapim (one bicubic sampling of all four bands) over a map
//   made once outside the timing: less work than ours (no fringes, no
//   shading, no map), shown for scale.
// The models are not ours (ours inverts its polynomial into a table and
// scales the fringes by their own polynomials), so the outputs are only
// reported, not held to a tolerance. Arguments: the thread count (1, or 0
// for every core: our stripes on the pool, cv::setNumThreads,
// vips_concurrency_set), then the input (0 noise, 1 the photo). Counters:
// milliseconds of each (median of 5 and spread), ours / theirs (below 1 is
// faster) and each side's peak per call.
// Where our time goes (perf, one thread, the photo): the three one-channel
// bicubic samples a pixel (their 4 x 4 values gathered one by one), then
// the automatic tables' lookups and radii in double precision.
#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchPicture.h"
#include "BenchTiming.h"
#include "PhotoLikePicture.h"
#include "kit/TestSwitches.h"
#include "retouch/effect/geometry/LensCorrect.h"
#include "retouch/common/RetouchModuleInfo.h"

namespace {

const int kW = retouchbench::PictureWidth(), kH = retouchbench::PictureHeight();
using retouchbench::View;

const cv::Mat& Source(bool photo) { return photo ? retouchbench::Photo().picture : retouchbench::Picture(); }

tagLensCorrectParams Params(double p1, double p2, double p3) {
  tagLensCorrectParams p;
  p.dParam1 = p1;
  p.dParam2 = p2;
  p.dParam3 = p3;
  return p;
}

CLensCorrectSetting Setting() {
  tagLensCorrectSetting s;
  s.autoSetting1.DistortParams = Params(-0.08, 0.02, -0.002);
  s.autoSetting1.CARedParams = Params(0.0004, 0, 0);
  s.autoSetting1.CABlueParams = Params(-0.0004, 0, 0);
  s.autoSetting1.VignetteParams = Params(0.4, 0.1, 0);
  return CLensCorrectSetting(s);
}

// A radial model of about the same strength for OpenCV: focal length the
// half-diagonal, centre the image's.
void CameraModel(cv::Mat& K, cv::Mat& D) {
  const double R = std::sqrt(kW * kW + kH * kH) / 2;
  K = (cv::Mat_<double>(3, 3) << R, 0, (kW - 1) / 2.0, 0, R, (kH - 1) / 2.0, 0, 0, 1);
  D = (cv::Mat_<double>(1, 5) << -0.08, 0.02, 0, 0, -0.002);
}

// The radial model of the OpenCV side: distortion k1..k3 over the
// half-diagonal, the blue and red fringes as a scale of the green position,
// the vignetting gain 1 + v1 r^2 + v2 r^4.
struct RadialModel {
  double k1 = -0.08, k2 = 0.02, k3 = -0.002, blue = -0.0004, red = 0.0004, v1 = 0.4, v2 = 0.1;
};

// OpenCV's lens correction over row bands; the planes and the output are
// kept between calls, each band's maps are its thread's own.
struct LensPeer {
  static constexpr int kBand = 32;
  std::vector<cv::Mat> planes;
  cv::Mat out;
  RadialModel model;
  LensPeer(int w, int h) : planes(4), out(h, w, CV_16UC4) {
    for (cv::Mat& p : planes) p.create(h, w, CV_16U);
  }

  void Run(const cv::Mat& src) {
    const int bands = (src.rows + kBand - 1) / kBand;
    auto rows = [&](int band) { return cv::Range(band * kBand, std::min(src.rows, (band + 1) * kBand)); };
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& r) {
      for (int b = r.start; b < r.end; ++b) {
        std::vector<cv::Mat> band;
        for (cv::Mat& p : planes) band.push_back(p.rowRange(rows(b)));
        cv::split(src.rowRange(rows(b)), band);
      }
    });
    const float cx = (src.cols - 1) / 2.0f, cy = (src.rows - 1) / 2.0f;
    const float inv = 1.0f / std::sqrt(cx * cx + cy * cy);
    const auto m = model;
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& r) {
      thread_local cv::Mat map[6], gain, sampled[4];
      for (int b = r.start; b < r.end; ++b) {
        const cv::Range y = rows(b);
        const int n = y.size(), w = src.cols;
        for (cv::Mat& mm : map) mm.create(n, w, CV_32F);
        gain.create(n, w, CV_32F);
        for (int j = 0; j < n; ++j) {
          float* p[6];
          for (int k = 0; k < 6; ++k) p[k] = map[k].ptr<float>(j);
          float* g = gain.ptr<float>(j);
          const float dy = y.start + j - cy;
          for (int x = 0; x < w; ++x) {
            const float dx = x - cx, r2 = (dx * dx + dy * dy) * inv * inv;
            const float f = 1 + r2 * float(m.k1 + r2 * (m.k2 + r2 * m.k3));
            const float fb = f * float(1 + m.blue), fr = f * float(1 + m.red);
            p[0][x] = cx + dx * f, p[1][x] = cy + dy * f;
            p[2][x] = cx + dx * fb, p[3][x] = cy + dy * fb;
            p[4][x] = cx + dx * fr, p[5][x] = cy + dy * fr;
            g[x] = 1 + r2 * float(m.v1 + r2 * m.v2);
          }
        }
        const int which[3] = {2, 0, 4};  // blue, green, red maps
        for (int c = 0; c < 3; ++c) {
          cv::remap(planes[c], sampled[c], map[which[c]], map[which[c] + 1], cv::INTER_CUBIC, cv::BORDER_CONSTANT,
                    cv::Scalar(0x8000));
          cv::multiply(sampled[c], gain, sampled[c], 1, CV_16U);
        }
        cv::remap(planes[3], sampled[3], map[0], map[1], cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
        cv::Mat outBand = out.rowRange(y);
        cv::merge(sampled, 4, outBand);
      }
    });
  }
};

void LensCorrection(benchmark::State& state) {
  static retouchbench::VipsSession session("lens_bench");
  const int threads = int(state.range(0));
  const bool photo = state.range(1) != 0;
  retouchbench::LabelInput(state, photo);
  pipelinekit::ScopedSwitches restore;
  RetouchModuleInfo::s_bEnableSBMT = threads == 0;
  retouchbench::SetPeerThreads(threads);
  retouchbench::ReportThreads(state, threads ? 1 : vxretouch::g_ThreadPoolPtr.Get()->GetThreadCount());

  const cv::Mat& src = Source(photo);
  cv::Mat ours(kH, kW, CV_16UC4, cv::Scalar::all(0));
  LensPeer peer(kW, kH);
  peer.Run(src);  // the threads' maps made before the timed calls
  cv::Mat K, D, mapX, mapY;
  CameraModel(K, D);
  cv::initUndistortRectifyMap(K, D, cv::Mat(), K, src.size(), CV_32FC1, mapX, mapY);
  cv::Mat mapXY;
  cv::merge(std::vector<cv::Mat>{mapX, mapY}, mapXY);
  VipsImage* in =
      vips_image_new_from_memory(src.data, src.total() * src.elemSize(), kW, kH, 4, VIPS_FORMAT_USHORT);
  VipsImage* index =
      vips_image_new_from_memory(mapXY.data, mapXY.total() * mapXY.elemSize(), kW, kH, 2, VIPS_FORMAT_FLOAT);

  const tagPixelBuffer from = View(src);
  tagPixelBuffer to = View(ours);
  const CLensCorrectSetting setting = Setting();
  const tagVxRECT whole{0, 0, kW, kH};
  CLensCorrect lens;
  retouchbench::Contender oursSide, cvSide, vipsSide;
  const std::function<void()> runs[] = {
      [&] {
        oursSide([&] {
          if (lens.ApplyLensCorrect(from, to, setting, kW, kH, whole, whole) != S_OK)
            state.SkipWithError("ApplyLensCorrect failed");
        });
      },
      [&] {
        cvSide([&] {
          peer.Run(src);
        });
      },
      [&] {
        vipsSide([&] {
          VipsImage* out = nullptr;
          if (vips_mapim(in, &out, index, nullptr)) {
            state.SkipWithError(vips_error_buffer());
            return;
          }
          static retouchbench::VipsOutput kept;  // reused, as ours reuses its output
          kept.Write(state, out);
        });
      },
  };
  int first = 0;
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) runs[(first + k) % 3]();
    first = (first + 1) % 3;
  }
  retouchbench::CheckSame(state, "opencv", ours, peer.out, -1);
  g_object_unref(index);
  g_object_unref(in);
  retouchbench::ReportContenders(state, oursSide, cvSide, vipsSide);
  retouchbench::SetPeerThreads(0);
}

}  // namespace

BENCHMARK(LensCorrection)
    ->ArgNames({"threads", "photo"})
    ->ArgsProduct({{1, 0}, {1, 0}})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
RETOUCH_BENCH_MAIN();
