// The skin engine's anti-shine against the same per-pixel work written with
// OpenCV at the same thread count: the maps' rectangle of the 16-bit photo
// to an 8-bit copy and YCrCb (cv::cvtColor), the skin's luma statistics
// (cv::meanStdDev), the darkening and the pull toward the skin colour
// (cv::addWeighted of the two weighted terms) and the way back. A 6000 x
// 4000 portrait with one 1500-pixel face and a painted shine on the cheek
// with BENCH_FULL set, else the smoke size; three runs, median and spread;
// ratio is ours / OpenCV, below 1 is faster. Both sides must darken the
// shine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchSize.h"
#include "Portrait.h"
#include "PortraitPlacement.h"
#include "SkinBench.h"

namespace {

constexpr int kStrength = 60;

// The shine: a disc of radius 8 drawing pixels about the cheek (152, 210).
cv::Point ShineCentre(const portrait::Placement& at) {
  return {int(std::lrint(152.0f * at.scale + at.ox)), int(std::lrint(210.0f * at.scale + at.oy))};
}
int ShineRadius(const portrait::Placement& at) { return int(std::lrint(8.0f * at.scale)); }

void PaintShine(portrait::Photo& photo, const portrait::Placement& at) {
  uint16_t shine[4];
  engutil::ColorConverter::SRGBToProPhotoPixel(235, 245, 255, shine);
  const cv::Point c = ShineCentre(at);
  const int r = ShineRadius(at);
  for (int y = c.y - r; y <= c.y + r; ++y)
    for (int x = c.x - r; x <= c.x + r; ++x)
      if ((x - c.x) * (x - c.x) + (y - c.y) * (y - c.y) <= r * r) std::memcpy(photo.Pixel(x, y), shine, 6);
}

cv::Mat Wrap(const engutil::QvImage* map) {
  return cv::Mat(map->height, map->width, CV_8U, map->imageData, size_t(map->rowStride));
}

// The same correction with OpenCV over the rectangle `r`.
void PeerAntiShine(portrait::Photo& source, portrait::Photo& target, const cv::Rect& r, const cv::Mat& skin,
                   const cv::Mat& feather, const cv::Scalar& skinColour) {
  const cv::Mat src16(source.height, source.width, CV_16UC4, source.pixels.data(), size_t(source.stride));
  cv::Mat dst16(target.height, target.width, CV_16UC4, target.pixels.data(), size_t(target.stride));
  cv::Mat narrow, bgr, ycrcb;
  src16(r).convertTo(narrow, CV_8U, 1.0 / 257.0);
  cv::cvtColor(narrow, bgr, cv::COLOR_BGRA2BGR);
  cv::cvtColor(bgr, ycrcb, cv::COLOR_BGR2YCrCb);
  std::vector<cv::Mat> planes;
  cv::split(ycrcb, planes);
  cv::Scalar mean, deviation;
  cv::meanStdDev(planes[0], mean, deviation, skin > 128);
  const double T = mean[0] + deviation[0], J = 256.0 - T, k = kStrength * 0.003;

  cv::Mat Y, w;
  planes[0].convertTo(Y, CV_32F);
  feather.convertTo(w, CV_32F, 1.0 / 255.0);
  cv::Mat above = cv::max(Y - T, 0.0);
  cv::Mat darker = Y - (k / J) * above.mul(Y).mul(w);
  cv::Mat R = cv::max(darker, T);
  cv::Mat q = (k / J) * w.mul(R - T);
  q.setTo(0, above == 0);
  cv::Mat keep = 1.0 - q;
  const double skinLevels[3] = {skinColour[0], skinColour[2], skinColour[1]};  // Y, Cr, Cb
  for (int c = 0; c < 3; ++c) {
    cv::Mat v;
    if (c == 0)
      v = R;
    else
      planes[size_t(c)].convertTo(v, CV_32F);
    cv::Mat pulled;
    cv::addWeighted(q * skinLevels[c], 1.0, v.mul(keep), 1.0, 0.0, pulled);
    pulled.convertTo(planes[size_t(c)], CV_8U);
  }
  cv::merge(planes, ycrcb);
  cv::cvtColor(ycrcb, bgr, cv::COLOR_YCrCb2BGR);
  cv::cvtColor(bgr, narrow, cv::COLOR_BGR2BGRA);
  cv::Mat wide;
  narrow.convertTo(wide, CV_16U, 257.0);
  wide.copyTo(dst16(r));
}

void BM_AntiShine(benchmark::State& state) {
  const int threads = skinbench::Threads(state);
  cv::setNumThreads(threads);
  auto engine = skinbench::Engine(threads);
  const portrait::Placement at = skinbench::PortraitPlacement();
  static portrait::Photo photo = portrait::MakePhoto(at);
  if (engine->InitBeautify(photo.Image(), portrait::Face(at), portrait::Landmarks(at)) != S_OK) {
    state.SkipWithError("the set-up failed");
    return;
  }
  static const bool painted = (PaintShine(photo, at), true);
  (void)painted;
  const engutil::QvRect m = engine->m_skin_map_rect;
  const cv::Rect r(m.x, m.y, m.width, m.height);
  const cv::Mat skin = Wrap(engine->m_skin_region_mask), feather = Wrap(engine->m_face_feather_map);
  const cv::Scalar skinColour(engine->m_skin_y, engine->m_skin_cb, engine->m_skin_cr);
  const cv::Point shine = ShineCentre(at);
  portrait::Photo ours = photo, theirs = photo;
  std::vector<double> oursTimes, peerTimes;
  for (auto _ : state) {
    FY_Rect modified{};
    oursTimes.push_back(skinbench::Seconds([&] {
      if (engine->AntiShine(photo.Image(), ours.Image(), modified, kStrength) != S_OK)
        state.SkipWithError("the anti-shine failed");
    }));
    peerTimes.push_back(skinbench::Seconds([&] { PeerAntiShine(photo, theirs, r, skin, feather, skinColour); }));
    const uint16_t before = photo.Pixel(shine.x, shine.y)[1];
    if (ours.Pixel(shine.x, shine.y)[1] >= before || theirs.Pixel(shine.x, shine.y)[1] >= before) {
      state.SkipWithError("a side left the shine");
      break;
    }
  }
  skinbench::ReportRuns(state, oursTimes, peerTimes, threads);
}

}  // namespace

// 1: one thread; 0: every core.
BENCHMARK(BM_AntiShine)->Arg(1)->Arg(0)->Iterations(retouchbench::Iterations(3))->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
