// The face engine's detector over seven 2-megapixel photos (scikit-image's
// astronaut enlarged to 1,414 pixels a side; 1,000 without BENCH_FULL) as
// an analysis run does it: one detection thread a photo, as many threads
// as the process may use (pin it with taskset to choose), each scaling its
// photo down to fit 800 x 800 (the detection frame; linear, timed) and
// searching it with its own detector on the pose-tree stand-in cascade
// (every pose upright, poses 1 to 3 on the copies turned by -30 and +30
// degrees, on the calling thread as the engine's form searches). Against
// cv::CascadeClassifier::detectMultiScale with OpenCV's frontal-face
// cascade (scale step 1.1, 3 neighbours) over the same photos one after
// another on as many OpenCV threads, two ways: on the photo as it is,
// upright (the peer a user picks; no turned copies), and the same work as
// ours: the photo scaled to the detection frame, searched upright and on
// the frame turned by -30 and +30 degrees onto a canvas that holds it (the
// scaling and turns timed). Both sides in each round, the side that goes
// first taking turns; medians of the rounds, in milliseconds a photo.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "BenchSize.h"
#include "BenchTiming.h"
#include "face/tests/detector/DetectorEntries.h"
#include "platform/HostInfo.h"
#include "TestHarness.h"
#include "face/detector/FaceDetector.h"

namespace {

constexpr int kPhotos = 7, kFrame = 800;

// The picture turned by `degrees` about its centre onto a canvas that holds
// all of it.
cv::Mat Turned(const cv::Mat& grey, double degrees) {
  const cv::Point2f centre(grey.cols / 2.0f, grey.rows / 2.0f);
  cv::Mat m = cv::getRotationMatrix2D(centre, degrees, 1.0);
  const cv::Rect2f box = cv::RotatedRect(centre, grey.size(), float(degrees)).boundingRect2f();
  m.at<double>(0, 2) += box.width / 2.0 - centre.x;
  m.at<double>(1, 2) += box.height / 2.0 - centre.y;
  cv::Mat out;
  cv::warpAffine(grey, out, m, cv::Size(int(std::ceil(box.width)), int(std::ceil(box.height))), cv::INTER_LINEAR,
                 cv::BORDER_REPLICATE);
  return out;
}

// The photo scaled down to fit the detection frame (as it is when it fits).
cv::Mat DetectionFrame(const cv::Mat& photo) {
  const double f = std::min(1.0, double(kFrame) / std::max(photo.cols, photo.rows));
  if (f >= 1.0) return photo;
  cv::Mat out;
  cv::resize(photo, out, cv::Size(int(std::lround(photo.cols * f)), int(std::lround(photo.rows * f))), 0, 0,
             cv::INTER_LINEAR);
  return out;
}

}  // namespace

int main() {
  cv::Mat grey = cv::imread(VX_PORTRAIT, cv::IMREAD_GRAYSCALE);
  if (grey.empty()) {
    std::printf("face detect_bench: the portrait could not be read\n");
    return 1;
  }
  const int side = retouchbench::Sized(1414, 1000);
  cv::resize(grey, grey, cv::Size(side, side), 0, 0, cv::INTER_LINEAR);
  vxtest::TempDir dir;
  const std::string cascade = dir / "Selvan.cade";
  cv::CascadeClassifier theirs(VX_OPENCV_FRONTAL_FACE);
  if (!detector_entry::WritePoseTreeStandIn(cascade) || theirs.empty()) {
    std::printf("face detect_bench: the cascades could not be had\n");
    return 1;
  }
  std::vector<cv::Mat> photos(kPhotos);
  for (cv::Mat& photo : photos) photo = grey.clone();

  const int threads = std::max(1, int(vxsys::UsableProcessorCount()));
  cv::setNumThreads(threads);
  std::vector<std::unique_ptr<face::BoostFaceDetector>> detectors;
  for (int t = 0; t < std::min(threads, kPhotos); ++t)
    detectors.push_back(std::make_unique<face::BoostFaceDetector>(cascade));
  std::vector<size_t> ourFaces(kPhotos);
  const auto ours = [&] {
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (auto& d : detectors)
      pool.emplace_back([&, det = d.get()] {
        for (int k; (k = next.fetch_add(1)) < kPhotos;) {
          const cv::Mat frame = DetectionFrame(photos[size_t(k)]);
          engutil::QvImagePtr image(face::TqCreateImage(face::TqSize{frame.cols, frame.rows}, 8, 1));
          for (int y = 0; y < frame.rows; ++y)
            memcpy(image.get()->imageData + int64_t{y} * image.get()->rowStride, frame.ptr(y), size_t(frame.cols));
          std::vector<face::BoostFace> faces;
          det->DetectGreyImage(faces, image.get());
          ourFaces[size_t(k)] = faces.size();
        }
      });
    for (std::thread& t : pool) t.join();
  };
  size_t uprightFaces = 0, turnedFaces = 0;
  const auto upright = [&] {
    std::vector<cv::Rect> found;
    for (const cv::Mat& photo : photos) theirs.detectMultiScale(photo, found, 1.1, 3, 0, cv::Size(24, 24));
    uprightFaces = found.size();
  };
  const auto withTurned = [&] {
    std::vector<cv::Rect> found;
    for (const cv::Mat& photo : photos) {
      const cv::Mat frame = DetectionFrame(photo);
      size_t n = 0;
      theirs.detectMultiScale(frame, found, 1.1, 3, 0, cv::Size(24, 24));
      n += found.size();
      for (double degrees : {-30.0, 30.0}) {
        theirs.detectMultiScale(Turned(frame, degrees), found, 1.1, 3, 0, cv::Size(24, 24));
        n += found.size();
      }
      turnedFaces = n;
    }
  };

  retouchbench::Contender oursSide, uprightSide, turnedSide;
  const int rounds = retouchbench::Iterations(5);
  for (int i = 0; i < rounds; ++i) {
    if (i % 2 == 0) {
      oursSide(ours);
      uprightSide(upright);
      turnedSide(withTurned);
    } else {
      turnedSide(withTurned);
      uprightSide(upright);
      oursSide(ours);
    }
  }
  const double o = oursSide.Median() * 1e3 / kPhotos, u = uprightSide.Median() * 1e3 / kPhotos,
               t = turnedSide.Median() * 1e3 / kPhotos;
  std::printf(
      "face detection %d x %d, %d photos, %d threads (ours one a photo, OpenCV %d): ours %.1f ms a photo (%zu "
      "faces) / detectMultiScale on the photo upright %.1f ms (%zu faces) = %.2f; / on the detection frame "
      "upright and turned by -30 and +30 %.1f ms (%zu faces) = %.2f (medians of %d)\n",
      grey.cols, grey.rows, kPhotos, threads, cv::getNumThreads(), o, ourFaces[0], u, uprightFaces,
      u > 0 ? o / u : 0.0, t, turnedFaces, t > 0 ? o / t : 0.0, rounds);
  return 0;
}
