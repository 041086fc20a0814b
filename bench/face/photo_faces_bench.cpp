// The engine's face search on the real photos of the detector's photo test
// (engines/face/tests/detector/real_photos.txt: 45 photos of Debian
// packages, 24 faces marked by hand on 18 of them; the first 6 in the smoke
// pass), as the analysis runs it on one photo (the upright and the two
// turned passes, squared and scaled back), against OpenCV's default
// frontal-face cascade with its default settings (detectMultiScale(grey,
// 1.1, 5), faces of 30 x 30 or more), both on the same picture: the grey
// photo shrunk to fit 800 x 800 as the engine shrinks it, made before the
// clock starts. One thread each (the engine searches a photo on one
// analysis thread); 3 turns, medians of the whole set. Both sides' faces
// found, false and missed against the marks are printed; at full size the
// run fails when ours has more false faces than the cascade or misses a
// marked face the cascade finds.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <cstdio>

#include "BenchSize.h"
#include "MedianMs.h"
#include "face/tests/detector/RealPhotos.h"

namespace {

void BM_PhotoFaces(benchmark::State& state) {
  std::vector<realphotos::Photo> photos;
  std::string error;
  if (!realphotos::ReadList(VX_REAL_PHOTOS,
                            {{"opencv-doc", VX_OPENCV_DOC}, {"matplotlib", VX_MATPLOTLIB_DATA},
                             {"skimage", VX_SKIMAGE_DATA}, {"mate", "/usr/share/backgrounds/mate"}},
                            photos, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  photos.resize(size_t(retouchbench::Sized(int(photos.size()), 6)));
  std::vector<realphotos::SearchImage> searched(photos.size());
  for (size_t k = 0; k < photos.size(); ++k) {
    const cv::Mat colour = cv::imread(photos[k].path, cv::IMREAD_COLOR);
    if (colour.empty() || !realphotos::MakeSearchImage(colour, searched[k])) {
      state.SkipWithError(("cannot read " + photos[k].path).c_str());
      return;
    }
  }
  cv::setNumThreads(1);
  face::CFeatureSelect extractor{std::string(VX_STAGED_CASCADE)};
  cv::CascadeClassifier cascade(VX_OPENCV_FRONTAL_FACE);
  std::vector<std::vector<cv::Rect>> ours(photos.size()), theirs(photos.size());
  bool read = true;
  double oursMs = 0, theirsMs = 0;
  for (auto _ : state) {
    std::tie(oursMs, theirsMs) = panoramabench::MedianMsAlternating(
        retouchbench::Iterations(3),
        [&] {
          for (size_t k = 0; k < photos.size(); ++k) read = realphotos::Ours(extractor, searched[k], ours[k]) && read;
        },
        [&] {
          for (size_t k = 0; k < photos.size(); ++k) realphotos::Theirs(cascade, searched[k], theirs[k]);
        });
  }
  realphotos::Score a, b;
  int marked = 0;
  bool missed = false;
  for (size_t k = 0; k < photos.size(); ++k) {
    const realphotos::Score sa = realphotos::Match(photos[k].faces, ours[k]);
    const realphotos::Score sb = realphotos::Match(photos[k].faces, theirs[k]);
    for (size_t f = 0; f < sa.hit.size(); ++f) missed = missed || (sb.hit[f] && !sa.hit[f]);
    a.found += sa.found, a.falses += sa.falses, a.missed += sa.missed;
    b.found += sb.found, b.falses += sb.falses, b.missed += sb.missed;
    marked += int(photos[k].faces.size());
  }
  state.counters["ours_ms"] = oursMs;
  state.counters["opencv_ms"] = theirsMs;
  state.counters["ratio"] = theirsMs > 0 ? oursMs / theirsMs : 0;
  std::printf("%zu photos, %d faces marked, one thread each: ours %.1f ms, %d found, %d false, %d missed; "
              "OpenCV's cascade %.1f ms, %d found, %d false, %d missed; ratio %.2f\n",
              photos.size(), marked, oursMs, a.found, a.falses, a.missed, theirsMs, b.found, b.falses, b.missed,
              theirsMs > 0 ? oursMs / theirsMs : 0);
  if (!read) state.SkipWithError("our search could not take a photo");
  // The whole set only: the smoke pass's six are photos of faces alone.
  else if (retouchbench::FullSize() && (a.falses > b.falses || missed))
    state.SkipWithError("more false faces than the cascade, or a face it finds missed");
}

}  // namespace

BENCHMARK(BM_PhotoFaces)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
