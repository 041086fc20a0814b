// The skin engine's anti-shine against the same per-pixel work written with
// OpenCV at the same thread count: the maps' rectangle of the 16-bit photo
// to 16-bit YCrCb (cv::cvtColor), the skin's luma statistics
// (cv::meanStdDev), the darkening and the pull toward the skin colour in
// one fused pass on cv::parallel_for_ and the way back. A 6000 x
// 4000 portrait with one 1500-pixel face and a painted shine on the cheek
// with BENCH_FULL set, else the smoke size; three runs, median and spread;
// ratio is ours / OpenCV, below 1 is faster. Both sides must darken the
// shine; the outputs' largest and mean difference over the rectangle are
// reported (antishine_maxdiff, antishine_meandiff, 8-bit levels).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchSize.h"
#include "skin/tests/Portrait.h"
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

// The same correction with OpenCV over the rectangle `r`, at 16 bits as
// ours: the rectangle to YCrCb (cv::cvtColor, 16-bit), the skin's luma
// statistics (cv::meanStdDev), then the darkening and the pull toward the
// skin colour in one pass over the rows on cv::parallel_for_ (the engine's
// per-pixel formulas, on 16-bit levels where ours has 15-bit ones), and the
// way back with the source's alpha.
void PeerAntiShine(portrait::Photo& source, portrait::Photo& target, const cv::Rect& r, const cv::Mat& skin,
                   const cv::Mat& feather, const cv::Scalar& skinColour) {
  const cv::Mat src16(source.height, source.width, CV_16UC4, source.pixels.data(), size_t(source.stride));
  cv::Mat dst16(target.height, target.width, CV_16UC4, target.pixels.data(), size_t(target.stride));
  cv::Mat bgr, ycrcb;
  cv::cvtColor(src16(r), bgr, cv::COLOR_BGRA2BGR);
  cv::cvtColor(bgr, ycrcb, cv::COLOR_BGR2YCrCb);
  cv::Mat luma;
  cv::extractChannel(ycrcb, luma, 0);
  cv::Scalar mean, deviation;
  cv::meanStdDev(luma, mean, deviation, skin > 128);
  const float T = float(mean[0] + deviation[0]), J = 65536.0f - T, k = kStrength * 0.003f, U = k / J;
  const float skinLevels[3] = {float(skinColour[0] * 257.0), float(skinColour[2] * 257.0),
                               float(skinColour[1] * 257.0)};  // Y, Cr, Cb
  cv::parallel_for_(cv::Range(0, r.height), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      auto* p = ycrcb.ptr<uint16_t>(y);
      const uint8_t* f = feather.ptr<uint8_t>(y);
      for (int x = 0; x < r.width; ++x, p += 3) {
        const float Y = p[0];
        if (f[x] == 0 || !(Y > T)) continue;
        const float w = f[x] / 255.0f;
        const float R = std::nearbyint(std::max(Y - (Y - T) * U * Y * w, T));
        const float q = w * k * (R - T) / J;
        p[0] = cv::saturate_cast<uint16_t>(skinLevels[0] * q + R * (1.0f - q));
        for (int c = 1; c < 3; ++c) p[c] = cv::saturate_cast<uint16_t>(skinLevels[c] * q + p[c] * (1.0f - q));
      }
    }
  });
  cv::cvtColor(ycrcb, bgr, cv::COLOR_YCrCb2BGR);
  cv::Mat out = dst16(r);
  const int fromTo[] = {0, 0, 1, 1, 2, 2, 3, 3};
  const cv::Mat sources[] = {bgr, src16(r)};
  cv::mixChannels(sources, 2, &out, 1, fromTo, 4);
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
  // The two results over the rectangle in 8-bit levels, reported: the
  // conversions differ (ours through the ProPhoto matrices, OpenCV's on the
  // samples as they stand).
  const cv::Mat a(ours.height, ours.width, CV_16UC4, ours.pixels.data(), size_t(ours.stride));
  const cv::Mat b(theirs.height, theirs.width, CV_16UC4, theirs.pixels.data(), size_t(theirs.stride));
  cv::Mat diff;
  cv::absdiff(a(r), b(r), diff);
  double largest = 0;
  cv::minMaxLoc(diff.reshape(1), nullptr, &largest);
  const cv::Scalar mean = cv::mean(diff);
  state.counters["antishine_maxdiff"] = largest / 257.0;
  state.counters["antishine_meandiff"] = (mean[0] + mean[1] + mean[2]) / 3.0 / 257.0;
}

}  // namespace

// 1: one thread; 0: every core.
BENCHMARK(BM_AntiShine)->Arg(1)->Arg(0)->Iterations(retouchbench::Iterations(3))->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
