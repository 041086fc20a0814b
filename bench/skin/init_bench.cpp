// The skin engine's set-up of one face against the same preparation written
// with OpenCV at the same thread count: the 16-bit photo to 8-bit sRGB (the
// engine's row converter on both sides), the work rectangle to YCbCr
// (cv::cvtColor), the lower face's histograms (cv::calcHist), the outline
// fill (cv::floodFill), the similarity through look-up tables (cv::LUT), the
// binary map's opening, closing and hole filling and the feathering box
// averages. A 6000 x 4000 portrait with one 1500-pixel face with BENCH_FULL
// set, else the smoke size; three runs, median and spread; ratio is ours /
// OpenCV, below 1 is faster. OpenCV has no conversion of 16-bit linear
// ProPhoto into 8-bit sRGB, so the peer converts the whole photo with the
// engine's converter as the engine does; that step's median
// (conversion_ms) and the ratio of the rest (ratio_without_conversion) are
// reported beside the whole ratio. The two binary skin maps must agree on nearly
// every pixel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchSize.h"
#include "skin/tests/Portrait.h"
#include "PortraitPlacement.h"
#include "SkinBench.h"

namespace {

std::vector<cv::Point> Points(const SB_FaceAlignData& data, std::initializer_list<int> indices, cv::Point origin) {
  std::vector<cv::Point> out;
  for (int i : indices)
    out.emplace_back(int(std::lrint(data.points[i].x)) - origin.x, int(std::lrint(data.points[i].y)) - origin.y);
  return out;
}

// The same preparation with OpenCV; the binary skin map of the work
// rectangle. The whole photo's conversion, the step both sides share, is
// timed into `converted` (seconds).
cv::Mat PeerInit(portrait::Photo& photo, const FY_Rect& face, const SB_FaceAlignData& data, double& converted) {
  cv::Mat srgb(photo.height, photo.width, CV_8UC4);
  converted = skinbench::Seconds([&] {
    skin::SkinBeautify::ConvertProPhotoRGBBGRA64ToSRGBBGRA32(photo.Image().p_data, srgb.data, photo.width,
                                                            photo.height, photo.stride, int(srgb.step));
  });
  const int fw = face.right - face.left, fh = face.bottom - face.top;
  const cv::Rect image(0, 0, photo.width, photo.height);
  const cv::Point from(face.left - int(std::lrint(0.3 * fw)), face.top - int(std::lrint(0.5 * fh)));
  const cv::Point to(face.right + int(std::lrint(0.3 * fw)), face.bottom + int(std::lrint(1.3 * fh)));
  const cv::Rect enlarged = cv::Rect(from, to) & image;
  const int margin = std::max(2, (enlarged.width + enlarged.height) / 40);
  const cv::Rect work = cv::Rect(enlarged.x - margin, enlarged.y - margin, enlarged.width + 2 * margin,
                                 enlarged.height + 2 * margin) &
                        image;
  cv::Mat bgr, ycrcb;
  cv::cvtColor(srgb(work), bgr, cv::COLOR_BGRA2BGR);
  cv::cvtColor(bgr, ycrcb, cv::COLOR_BGR2YCrCb);

  const cv::Point origin = work.tl();
  const std::vector<cv::Point> contour = Points(data, {29, 30, 31, 32, 28, 36, 35, 34, 33, 29}, origin);
  const std::vector<cv::Point> outline = Points(data, {29, 30, 31, 32, 28, 36, 35, 34, 33, 11, 10, 1, 0, 29}, origin);
  cv::Point seed(0, 0);
  for (int i = 0; i < 9; ++i) seed += contour[size_t(i)];
  seed = cv::Point(seed.x / 10, seed.y / 10);
  auto filled = [&](const std::vector<cv::Point>& polygon) {
    cv::Mat m(work.size(), CV_8U, cv::Scalar(0));
    cv::polylines(m, polygon, false, cv::Scalar(255));
    cv::floodFill(m, seed, cv::Scalar(255), nullptr, 0, 0, 4);
    return m;
  };
  cv::Mat sample = filled(contour);
  for (std::initializer_list<int> quad : {std::initializer_list<int>{22, 23, 25, 27}, {4, 5, 6, 7}, {13, 14, 15, 16}})
    cv::rectangle(sample, cv::boundingRect(Points(data, quad, origin)), cv::Scalar(0), cv::FILLED);
  const cv::Mat gate = filled(outline);

  // Histograms of the sample: luma in 16 bins, chroma 16 x 16.
  cv::Mat yHist, cHist;
  const int yChannel[] = {0}, cChannels[] = {2, 1}, ySize[] = {16}, cSize[] = {16, 16};
  const float yRange[] = {18.5f, 235.0f}, cRange[] = {16.0f, 240.0f};
  const float* yRanges[] = {yRange};
  const float* cRanges[] = {cRange, cRange};
  cv::calcHist(&ycrcb, 1, yChannel, sample, yHist, 1, ySize, yRanges);
  cv::calcHist(&ycrcb, 1, cChannels, sample, cHist, 2, cSize, cRanges);
  double yPeak = 0, cPeak = 0;
  cv::Point yAt, cAt;
  cv::minMaxLoc(yHist, nullptr, &yPeak, nullptr, &yAt);
  cv::minMaxLoc(cHist, nullptr, &cPeak, nullptr, &cAt);
  const cv::Scalar mean = cv::mean(ycrcb, sample);

  // The similarity by tables, gated outside the outline.
  cv::Mat yLut(1, 256, CV_32F), cbLut(1, 256, CV_32F), crLut(1, 256, CV_32F);
  for (int j = 0; j < 256; ++j) {
    const int bin = std::clamp(int((j - 18.5f) * 0.073903f), 0, 15);
    yLut.at<float>(j) = yPeak > 0 ? 178.5f * yHist.at<float>(bin) / float(yPeak) : 0.0f;
    cbLut.at<float>(j) = std::exp(-0.01f * float((j - mean[2]) * (j - mean[2])));
    crLut.at<float>(j) = std::exp(-0.01f * float((j - mean[1]) * (j - mean[1])));
  }
  std::vector<cv::Mat> planes;
  cv::split(ycrcb, planes);
  cv::Mat y, cb, cr;
  cv::LUT(planes[0], yLut, y);
  cv::LUT(planes[2], cbLut, cb);
  cv::LUT(planes[1], crLut, cr);
  cv::Mat c = cb.mul(cr), s = 76.5 * c + y, probability;
  s.setTo(0, (c < 0.06) & (gate == 0));
  s.convertTo(probability, CV_8U);
  cv::Mat region(work.size(), CV_8U, cv::Scalar(0));
  region(enlarged - origin).setTo(255);
  probability.setTo(0, region == 0);

  // The binary map: threshold, opening and closing, the face polygon, holes.
  cv::Mat binary = probability > 70;
  const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, {5, 5});
  cv::morphologyEx(binary, binary, cv::MORPH_OPEN, square, {-1, -1}, 1, cv::BORDER_REPLICATE);
  cv::morphologyEx(binary, binary, cv::MORPH_CLOSE, square, {-1, -1}, 1, cv::BORDER_REPLICATE);
  binary |= gate;
  cv::Mat holes = binary.clone();
  for (int x = 0; x < holes.cols; ++x)
    for (int yy : {0, holes.rows - 1})
      if (holes.at<uchar>(yy, x) == 0) cv::floodFill(holes, cv::Point(x, yy), cv::Scalar(128), nullptr, 0, 0, 4);
  for (int yy = 0; yy < holes.rows; ++yy)
    for (int x : {0, holes.cols - 1})
      if (holes.at<uchar>(yy, x) == 0) cv::floodFill(holes, cv::Point(x, yy), cv::Scalar(128), nullptr, 0, 0, 4);
  binary = holes != 128;
  // The feathered maps at most 800 x 800.
  cv::Mat small, blurred;
  const double f = std::min(1.0, 800.0 / std::max(work.width, work.height));
  cv::resize(binary, small, {}, f, f, cv::INTER_NEAREST);
  cv::boxFilter(small, blurred, -1, {2 * margin + 1, 2 * margin + 1}, {-1, -1}, true, cv::BORDER_CONSTANT);
  cv::Mat faceMask;
  cv::resize(blurred, faceMask, work.size(), 0, 0, cv::INTER_LINEAR);
  return binary;
}

void BM_InitBeautify(benchmark::State& state) {
  const int threads = skinbench::Threads(state);
  cv::setNumThreads(threads);
  auto engine = skinbench::Engine(threads);
  const portrait::Placement at = skinbench::PortraitPlacement();
  static portrait::Photo photo = portrait::MakePhoto(at);
  const FY_Rect face = portrait::Face(at);
  const SB_FaceAlignData landmarks = portrait::Landmarks(at);
  std::vector<double> ours, peer, conversion;
  for (auto _ : state) {
    ours.push_back(skinbench::Seconds([&] {
      if (engine->InitBeautify(photo.Image(), face, landmarks) != S_OK) state.SkipWithError("the set-up failed");
    }));
    cv::Mat theirs;
    double converted = 0;
    peer.push_back(skinbench::Seconds([&] { theirs = PeerInit(photo, face, landmarks, converted); }));
    conversion.push_back(converted);
    const engutil::QvImage* mine = engine->m_skin_binary_map;
    if (mine == nullptr || mine->width != theirs.cols || mine->height != theirs.rows) {
      state.SkipWithError("the work rectangles differ");
      break;
    }
    // The engine also cuts the eyes and mouth out and erases beside the jaw.
    int64_t agree = 0;
    for (int y = 0; y < theirs.rows; ++y)
      for (int x = 0; x < theirs.cols; ++x)
        agree += (mine->imageData[int64_t(mine->rowStride) * y + x] != 0) == (theirs.at<uchar>(y, x) != 0);
    if (double(agree) < 0.9 * double(theirs.total())) state.SkipWithError("the binary skin maps differ");
  }
  skinbench::ReportRuns(state, ours, peer, threads);
  // Without the shared conversion: what the two sides' own steps take.
  const double shared = skinbench::Median(conversion);
  state.counters["conversion_ms"] = shared * 1e3;
  const double rest = skinbench::Median(peer) - shared;
  state.counters["ratio_without_conversion"] = rest > 0 ? (skinbench::Median(ours) - shared) / rest : 0;
}

}  // namespace

// 1: one thread; 0: every core.
BENCHMARK(BM_InitBeautify)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(retouchbench::Iterations(3))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
