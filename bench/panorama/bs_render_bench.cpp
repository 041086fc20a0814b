// The burst-shot still render (DoBurstShotRender, mode 0, five objects shown)
// against the same work in OpenCV: each frame warped into base coordinates
// with its homography (cv::warpPerspective, bilinear), the object's region
// feathered (cv::blur) and blended over the result (cv::blendLinear), one
// thread both sides. Frames are 1600 x 1200 where BENCH_FULL is set, else
// 320 x 240; each object is a disc with a certain core and an uncertain
// rim. Counters: the median milliseconds of each side and their ratio
// ours / OpenCV.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "MatImage.h"
#include "panorama/burstshot/MaskToolkit.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

constexpr int kObjects = 5;

void BM_StillRenderAgainstOpenCv(benchmark::State& state) {
  const int W = retouchbench::Sized(1600, 320), H = retouchbench::Sized(1200, 240);
  cv::setNumThreads(1);
  cv::RNG rng(11);
  cv::Mat background(H, W, CV_8UC3);
  rng.fill(background, cv::RNG::UNIFORM, 60, 160);
  std::vector<cv::Mat> frames, masks;
  std::vector<cv::Matx33f> homographies;
  for (int k = 0; k < kObjects; ++k) {
    cv::Mat frame(H, W, CV_8UC3);
    rng.fill(frame, cv::RNG::UNIFORM, 0, 255);
    frames.push_back(frame);
    // Base to frame: a shift of a few pixels.
    homographies.push_back(cv::Matx33f(1, 0, 1.5f + k, 0, 1, 0.75f * k, 0, 0, 1));
    cv::Mat mask(H, W, CV_8UC1, cv::Scalar(0));
    const cv::Point centre(W * (k + 1) / (kObjects + 1), H / 2);
    cv::circle(mask, centre, H / 4 + 4, cv::Scalar(170), cv::FILLED);
    cv::circle(mask, centre, H / 4, cv::Scalar(255), cv::FILLED);
    masks.push_back(mask);
  }

  auto engine = std::make_unique<panorama::PanoramaProcess>();
  panorama::PanoramaProcess& o = *engine;
  o.m_nWorkWidth = W;
  o.m_nWorkHeight = H;
  o.m_nBaseFrameId = 0;
  o.m_pBackground = panoramabench::CopyToQvImage(background);
  o.m_rcAutoCrop = engutil::QvRect{0, 0, W, H};
  for (int k = 0; k < kObjects; ++k) {
    auto* info = new panorama::ImageInfo(k, W, H, false, 0);
    info->pSIFTImage = panoramabench::CopyToQvImage(frames[size_t(k)]);
    o.m_vImages.push_back(info);
    panorama::BSObjectSegmentationData record;
    record.nBaseFrameId = 0;
    record.nFrameId = k;
    record.bSelected = 1;
    std::memcpy(record.homography.fH, homographies[size_t(k)].val, sizeof(record.homography.fH));
    record.pObjectMask = panoramabench::CopyToQvImage(masks[size_t(k)]);
    o.m_vecSegmentationData.push_back(record);
  }
  const int stride = (3 * W + 15) / 16 * 16;
  std::vector<unsigned char> out(size_t(stride) * size_t(H));
  o.m_renderRequest = Burst_Shot_Render_Data{W, H, 3, stride, 0, out.data(), 0, kObjects};
  o.m_nBlendingMode = 0;
  o.m_nShowCount = kObjects;
  const int feather = panorama::GetBlurBoxWidth(W, H);

  retouchbench::Contender ours, theirs;
  bool rendered = true;
  for (auto _ : state) {
    ours([&] { rendered = o.DoBurstShotRender() && rendered; });
    theirs([&] {
      cv::Mat result = background.clone();
      cv::Mat warped, region, feathered, weights, rest;
      for (int k = 0; k < kObjects; ++k) {
        cv::warpPerspective(frames[size_t(k)], warped, cv::Mat(homographies[size_t(k)]), cv::Size(W, H),
                            cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
        cv::threshold(masks[size_t(k)], region, 0, 255, cv::THRESH_BINARY);
        cv::blur(region, feathered, cv::Size(feather, feather));
        feathered.convertTo(weights, CV_32F, 1.0 / 255.0);
        rest = 1.0f - weights;
        cv::blendLinear(warped, result, weights, rest, result);
      }
      benchmark::DoNotOptimize(result.data);
    });
  }
  if (!rendered) state.SkipWithError("the render failed");
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "opencv", theirs);
  state.counters["ratio"] = retouchbench::Ratio(ours, theirs);
}
BENCHMARK(BM_StillRenderAgainstOpenCv)
    ->Iterations(retouchbench::kIterations)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
