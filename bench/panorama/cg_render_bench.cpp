// The cinemagraph render (CGBlendingProcess: the base frame into the host's
// buffer, the masked region of a frame pasted in and blended by the seamless
// clone, the picture copied back) against cv::seamlessClone (NORMAL_CLONE)
// of the same region from the same frame into the same base frame. The
// picture is 1920 x 1080 with a 400 x 300 region where BENCH_FULL is set,
// else 480 x 270 with 100 x 75. Counters: the median milliseconds of each
// side, their ratio ours / OpenCV and how far the two results lie apart
// inside the region (reported, not checked: a membrane and a Poisson solve
// differ).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "BenchTiming.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

cv::Mat Photo(const char* path, int width, int height) {
  cv::Mat photo = cv::imread(path, cv::IMREAD_COLOR);
  if (photo.empty()) return photo;
  cv::Mat out;
  cv::resize(photo, out, cv::Size(width, height), 0, 0, cv::INTER_AREA);
  return out;
}

// A frame record of the engine whose working image is a copy of `m`.
panorama::ImageInfo* Frame(int id, const cv::Mat& m) {
  auto* info = new panorama::ImageInfo(id, m.cols, m.rows, false, 600);
  info->pSIFTImage = engutil::qvCreateImage(engutil::QvSize{m.cols, m.rows}, 8, 3);
  for (int y = 0; y < m.rows; ++y)
    std::memcpy(info->pSIFTImage->imageData + int64_t(y) * info->pSIFTImage->rowStride, m.ptr(y),
                size_t(m.cols) * 3);
  return info;
}

void BM_CinemaGraphRenderAgainstOpenCv(benchmark::State& state) {
  const int width = retouchbench::Sized(1920, 480), height = retouchbench::Sized(1080, 270);
  const int regionW = retouchbench::Sized(400, 100), regionH = retouchbench::Sized(300, 75);
  const cv::Mat base = Photo("/usr/share/backgrounds/mate/nature/Dune.jpg", width, height);
  const cv::Mat other = Photo("/usr/share/backgrounds/mate/nature/Garden.jpg", width, height);
  if (base.empty() || other.empty()) {
    state.SkipWithError("no photos");
    return;
  }
  // The frame: the base frame a little brighter, another scene in the region.
  const cv::Rect region((width - regionW) / 2, (height - regionH) / 2, regionW, regionH);
  cv::Mat frame;
  base.convertTo(frame, -1, 1.0, 12.0);
  other(region).copyTo(frame(region));
  cv::Mat mask(height, width, CV_8UC1, cv::Scalar(0));
  mask(region).setTo(255);

  auto engine = std::make_unique<panorama::PanoramaProcess>();
  engine->m_vImages = {Frame(0, base), Frame(1, frame)};
  engine->m_nBaseFrameId = 0;
  Cinema_Graph_Mask hostMask{width, height, int32_t(mask.step[0]), mask.data};
  Cinema_Graph_Process_Data list{nullptr, 2, 0, &hostMask};
  engine->m_pCGProcessData = &list;
  const int32_t stride = (3 * width + 15) & ~15;
  std::vector<uint8_t> buffer(size_t(stride) * size_t(height));
  engine->m_cgRenderData = Cinema_Graph_Render_Data{width, height, 3, stride, 0, buffer.data(), 1};

  retouchbench::Contender ours, theirs;
  cv::Mat theirsOut;
  for (auto _ : state) {
    ours([&] { engine->CGBlendingProcess(); });
    const cv::Point centre(region.x + region.width / 2, region.y + region.height / 2);
    theirs([&] { cv::seamlessClone(frame, base, mask, centre, theirsOut, cv::NORMAL_CLONE); });
  }
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "opencv", theirs);
  state.counters["ratio"] = retouchbench::Ratio(ours, theirs);
  const cv::Mat oursOut(height, width, CV_8UC3, buffer.data(), size_t(stride));
  const cv::Rect compared(region.x + 2, region.y + 2, region.width - 4, region.height - 4);
  retouchbench::CheckSame(state, "opencv", oursOut(compared), theirsOut(compared), -1);
}
BENCHMARK(BM_CinemaGraphRenderAgainstOpenCv)
    ->Iterations(retouchbench::kIterations)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
