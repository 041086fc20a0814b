// The multi-frame exposure fusion against cv::MergeMertens (the same three
// cues, exponents 1) on three brackets (times 4, 1 and 1/4) of the
// benchmarks' photo at 4000 x 3000 (400 x 300 at the smoke size). Ours takes
// 16-bit planar frames and a flat well-exposedness centre of one half, the
// point MergeMertens centres on, both with sigma 0.2. Counters: each side's
// call in milliseconds with its spread, ours over OpenCV's, the PSNR in dB
// between the two fused pictures (on 0 ... 1), the thread counts and peak
// memory per call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/photo.hpp>

#include "BenchTiming.h"
#include "PhotoAtSize.h"
#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/hdr/multiframe/ExposureFusion.h"
#include "photo/image/MHDRImagePlanar.h"

using retouchbench::Contender;

namespace {

int Width() { return retouchbench::FullSize() ? 4000 : 400; }
int Height() { return retouchbench::FullSize() ? 3000 : 300; }
const double kTimes[] = {4.0, 1.0, 0.25};

// One bracket: each sample's linear value times the exposure, clipped, gamma
// 2.2 again, as 8-bit BGR.
cv::Mat Bracket(const cv::Mat& photo, double time) {
  uint8_t table[256];
  for (int z = 0; z < 256; ++z) {
    const double linear = std::pow((z + 0.5) / 256.0, 2.2) * time;
    table[z] = uint8_t(std::lround(255.0 * std::pow(std::min(linear, 1.0), 1.0 / 2.2)));
  }
  cv::Mat shot(photo.size(), CV_8UC3);
  for (int y = 0; y < photo.rows; ++y)
    for (int x = 0; x < photo.cols * 3; ++x) shot.ptr<uint8_t>(y)[x] = table[photo.ptr<uint8_t>(y)[x]];
  return shot;
}

// The bracket as a 16-bit planar frame (plane 0 blue), samples z x 257.
photo::MHDRImagePlanar* Planar(const cv::Mat& shot) {
  photo::MHDRImagePlanar* image = photo::CreateMHDRImagePlanar(shot.cols, shot.rows, photo::MHDRFormat16U, 3);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < shot.rows; ++y) {
      auto* row = reinterpret_cast<uint16_t*>(image->planes[c] + int64_t(y) * image->stride);
      const uint8_t* source = shot.ptr<uint8_t>(y);
      for (int x = 0; x < shot.cols; ++x) row[x] = uint16_t(source[3 * x + c] * 257);
    }
  return image;
}

// One whole run of ours: both passes over the frames and the result.
void FuseOnce(photo::ExposureFusion& fusion, const std::vector<photo::MHDRImagePlanar*>& frames,
              const std::vector<float>& center, int W, int H, std::vector<uint16_t>& result) {
  fusion.Initialize(W, H, int(frames.size()), false);
  fusion.SetWellExposednessCenter(center.data(), W);
  for (auto step : {photo::FusionStepWeightSum, photo::FusionStepBlend})
    for (size_t i = 0; i < frames.size(); ++i) fusion.SetImage(frames[i], int(i), step, nullptr, 0);
  fusion.GetImage(result.data(), W * 8);
  fusion.Uninitialize();
}

void Fusion(benchmark::State& state) {
  const int W = Width(), H = Height();
  const cv::Mat photo = photobench::PhotoAtSize(W, H);
  std::vector<cv::Mat> shots;
  std::vector<photo::MHDRImagePlanar*> frames;
  for (double t : kTimes) {
    shots.push_back(Bracket(photo, t));
    frames.push_back(Planar(shots.back()));
  }
  const std::vector<float> center(size_t(W) * size_t(H), 0.5f);

  photo::ExposureFusion fusion;
  MultiFrameHDRInternalParameter parameter;
  parameter.matchPreviewLevels = false;  // a plain merge
  fusion.SetInternalParameter(parameter);
  cv::Ptr<cv::MergeMertens> mertens = cv::createMergeMertens(1.0f, 1.0f, 1.0f);
  std::vector<uint16_t> ourResult(size_t(W) * size_t(H) * 4);
  cv::Mat theirResult;
  Contender ours, theirs;
  for (auto _ : state) {
    ours([&] { FuseOnce(fusion, frames, center, W, H, ourResult); });
    theirs([&] { mertens->process(shots, theirResult); });
  }

  // Both on 0 ... 1 in BGR.
  cv::Mat oursBgr(H, W, CV_32FC3), theirsClamped;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c)
        oursBgr.ptr<float>(y)[3 * x + c] = float(ourResult[(size_t(y) * W + x) * 4 + c]) / 65535.0f;
  cv::min(cv::max(theirResult, 0.0), 1.0, theirsClamped);
  state.counters["psnr_db"] = cv::PSNR(oursBgr, theirsClamped, 1.0);

  for (photo::MHDRImagePlanar*& frame : frames) photo::ReleaseMHDRImagePlanar(&frame);
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "opencv", theirs);
  state.counters["ratio"] = retouchbench::Ratio(ours, theirs);
  state.counters["threads_ours"] = fusion.GetThreadNumber();
  state.counters["threads_opencv"] = cv::getNumThreads();
  retouchbench::ReportPeak(state, "ours", ours);
  retouchbench::ReportPeak(state, "opencv", theirs);
}

// Ours alone on one thread at 2 and 24 megapixels (3:2), the same three
// brackets: the cost per megapixel should not grow with the picture.
// Counters: seconds per megapixel and the call's milliseconds. The smoke
// pass works on a hundredth of the pixels. At 24 MP the run's planes and
// levels outgrow the engine's pool and come fresh from the system every
// call, which a 2 MP run's do not: in 2 MB pages (blocks from 32 MiB) the
// process's page faults went from 1.72 M to 0.67 M; the kernel clearing
// those pages is what remains of the difference. The second argument is the
// pool's reuse cap in MiB during the calls: 200, the engine's own outside a
// request; 600, what a multi-frame HDR request sets while it runs; 65,536
// (64 GiB), in effect none, which shows the cost without the fresh pages.
void FusionPerMegapixel(benchmark::State& state) {
  const double pixels = double(state.range(0)) * 1e6 / retouchbench::Sized(1, 100);
  const int H = int(std::lround(std::sqrt(pixels / 1.5))), W = H * 3 / 2;
  const cv::Mat photo = photobench::PhotoAtSize(W, H);
  std::vector<photo::MHDRImagePlanar*> frames;
  for (double t : kTimes) frames.push_back(Planar(Bracket(photo, t)));
  const std::vector<float> center(size_t(W) * size_t(H), 0.5f);
  setenv("ThreadNumber", "1", 1);
  engutil::g_cpu_count.detect();
  {
    photo::ExposureFusion fusion;
    MultiFrameHDRInternalParameter parameter;
    parameter.matchPreviewLevels = false;
    fusion.SetInternalParameter(parameter);
    std::vector<uint16_t> result(size_t(W) * size_t(H) * 4);
    engutil::g_memory_manager.SetMaxMemorySize(uint64_t(state.range(1)) << 20);
    Contender ours;
    for (auto _ : state) ours([&] { FuseOnce(fusion, frames, center, W, H, result); });
    engutil::g_memory_manager.FreeUnused();
    engutil::g_memory_manager.SetMaxMemorySize(engutil::kDefaultMaxMemorySize);
    retouchbench::ReportTime(state, "ours", ours);
    state.counters["s_per_mp"] = ours.Median() / (double(W) * H / 1e6);
    state.counters["threads_ours"] = fusion.GetThreadNumber();
  }
  unsetenv("ThreadNumber");
  engutil::g_cpu_count.detect();
  for (photo::MHDRImagePlanar*& frame : frames) photo::ReleaseMHDRImagePlanar(&frame);
}

}  // namespace

BENCHMARK(FusionPerMegapixel)
    ->ArgsProduct({{2, 24}, {200, 600, 65536}})
    ->ArgNames({"megapixels", "cap_mib"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(retouchbench::kIterations);
BENCHMARK(Fusion)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
