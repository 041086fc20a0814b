// The burst shot's grab-cut against cv::grabCut (GC_INIT_WITH_MASK from the
// same trimap, 3 iterations) at the same thread count: a textured disc of
// radius 48 on a textured background (320 x 240) and an ellipse of one photo
// pasted into a crop of another (1600 x 1200, 400 x 300 unless BENCH_FULL is
// set). The trimap: the
// inner 60 % foreground, a band to 130 % unknown, the rest of the object's
// box background, nothing outside it (background for OpenCV). Counters:
// medians in ms, the ratio ours / OpenCV, and the masks' IoU, which must
// reach 0.9.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "SquarePhoto.h"
#include "panorama/grabcut/BurstShotGrabcut.h"

namespace {

// An ellipse object centred in the picture, radii rx, ry; the label of each
// pixel (0 none, 1 foreground, 2 background, 3 unknown).
cv::Mat Trimap(int w, int h, float rx, float ry) {
  cv::Mat t(h, w, CV_8UC1, cv::Scalar(0));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float dx = (float(x) - w * 0.5f) / rx, dy = (float(y) - h * 0.5f) / ry;
      const float d = std::sqrt(dx * dx + dy * dy);
      if (std::fabs(dx) > 1.6f || std::fabs(dy) > 1.6f) continue;
      t.at<uint8_t>(y, x) = d < 0.6f ? 1 : d < 1.3f ? 3 : 2;
    }
  return t;
}

cv::Mat DiscPicture(int w, int h, float r) {
  cv::Mat m(h, w, CV_8UC3);
  cv::RNG rng(5);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool disc = std::hypot(x - w * 0.5f, y - h * 0.5f) <= r || rng.uniform(0, 10) == 0;
      const int stripe = ((x / 6 + y / 6) & 1) * 20;
      const int base[3] = {disc ? 60 : 190, disc ? 80 : 130, disc ? 200 : 60};
      for (int c = 0; c < 3; ++c) m.ptr<cv::Vec3b>(y)[x][c] = cv::saturate_cast<uint8_t>(base[c] + stripe + rng.uniform(-25, 26));
    }
  return m;
}

std::vector<uint8_t> OurCut(const cv::Mat& picture, const cv::Mat& trimap) {
  const int w = picture.cols, h = picture.rows;
  panorama::GRBC_ImageInfo info;
  std::vector<uint8_t> mask(size_t(w) * h, 0);
  if (!info.Initialize(w, h)) return mask;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const cv::Vec3b c = picture.ptr<cv::Vec3b>(y)[x];
      uint8_t* px = info.m_smallImage.pData + size_t(y) * info.m_smallImage.nStride + 4 * x;
      px[0] = c[0], px[1] = c[1], px[2] = c[2], px[3] = 255;
      const size_t p = size_t(y) * info.m_smallFloat.nStride + x;
      info.m_smallFloat.pChannel0[p] = c[0] / 255.0f;
      info.m_smallFloat.pChannel1[p] = c[1] / 255.0f;
      info.m_smallFloat.pChannel2[p] = c[2] / 255.0f;
    }
  panorama::Grabcut cut;
  if (!cut.Initialize(&info)) return mask;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (const int v = trimap.at<uint8_t>(y, x)) cut.SetTrimap(x, y, x, y, engutil::TrimapValue(v));
  if (cut.ProcessGrabcut(3, true, true)) cut.GetSegmentationResult(mask.data(), w, h, w);
  cut.Uninitialize();
  return mask;
}

std::vector<uint8_t> TheirCut(const cv::Mat& picture, const cv::Mat& trimap) {
  cv::Mat mask(trimap.size(), CV_8UC1), bgd, fgd;
  for (int i = 0; i < int(trimap.total()); ++i) {
    const int v = trimap.data[i];
    mask.data[i] = uint8_t(v == 1 ? cv::GC_FGD : v == 3 ? cv::GC_PR_FGD : cv::GC_BGD);
  }
  cv::grabCut(picture, mask, cv::Rect(), bgd, fgd, 3, cv::GC_INIT_WITH_MASK);
  std::vector<uint8_t> out(trimap.total());
  for (size_t i = 0; i < out.size(); ++i) out[i] = (mask.data[i] & 1) ? 255 : 0;
  return out;
}

double IoU(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t both = 0, either = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    both += a[i] && b[i];
    either += a[i] || b[i];
  }
  return either ? double(both) / double(either) : 1.0;
}

void RunCutAgainstGrabCut(benchmark::State& state, const cv::Mat& picture, const cv::Mat& trimap) {
  const int threads = retouchbench::UsableCores();
  cv::setNumThreads(threads);
  retouchbench::Contender ours, theirs;
  std::vector<uint8_t> ourMask, theirMask;
  for (auto _ : state) {
    ours([&] { ourMask = OurCut(picture, trimap); });
    theirs([&] { theirMask = TheirCut(picture, trimap); });
  }
  const double iou = IoU(ourMask, theirMask);
  state.counters["threads"] = threads;
  state.counters["iou"] = iou;
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "opencv", theirs);
  state.counters["ratio"] = retouchbench::Ratio(ours, theirs);
  if (iou < 0.9) {
    ++retouchbench::Mismatches();
    state.SkipWithError("the masks differ");
  }
}

void BM_DiscAgainstGrabCut(benchmark::State& state) {
  RunCutAgainstGrabCut(state, DiscPicture(320, 240, 48), Trimap(320, 240, 48, 48));
}

void BM_PhotoCropAgainstGrabCut(benchmark::State& state) {
  const int w = retouchbench::Sized(1600, 400), h = retouchbench::Sized(1200, 300);
  const float rx = w * 0.2f, ry = h * 0.25f;
  const cv::Mat crop = panoramabench::PastedEllipsePhoto(w, h, rx, ry);
  if (crop.empty()) {
    state.SkipWithError("no photo");
    return;
  }
  RunCutAgainstGrabCut(state, crop, Trimap(w, h, rx, ry));
}

BENCHMARK(BM_DiscAgainstGrabCut)->Iterations(retouchbench::kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PhotoCropAgainstGrabCut)
    ->Iterations(retouchbench::kIterations)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
