// A scripted brush drag of 20 foreground samples around the edge of a
// textured disc (600 x 400 in the smoke pass, 6000 x 4000 with BENCH_FULL)
// through the magic selection at all cores, timed per processed sample,
// beside cv::grabCut run after each processed sample on the same
// working-scale region with the same scribbles as sure labels (two
// iterations, everything else probably background). The two mean times
// and their ratio are printed.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchSize.h"
#include "HostInfo.h"
#include "GrabcutPictures.h"
#include "selection/magicselect/MagicSelection.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// cv::grabCut over the graph region the sample's cut used.
double OpenCvCut(const kelto::MagicSelection& m) {
  const kelto::QvRect region =
      kelto::tq_EnlargeROI(m.m_scaleRoi, kelto::QvSize{m.m_nScaleWidth, m.m_nScaleHeight}, 0.2f, false);
  if (region.width < 2 || region.height < 2) return 0.0;
  const cv::Mat whole(m.m_nScaleHeight, m.m_nScaleWidth, CV_8UC3, m.m_pScaleImage->imageData,
                      size_t(m.m_pScaleImage->rowStride));
  const cv::Rect r(region.x, region.y, region.width, region.height);
  cv::Mat bgr = whole(r).clone();
  cv::Mat labels(r.height, r.width, CV_8UC1);
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      const unsigned char v =
          m.m_pStrokeMap->imageData[size_t(y + r.y) * m.m_pStrokeMap->rowStride + size_t(x + r.x)];
      labels.at<unsigned char>(y, x) = v == 1 ? cv::GC_FGD : v == 2 ? cv::GC_BGD : cv::GC_PR_BGD;
    }
  cv::Mat bg, fg;
  const auto t0 = Clock::now();
  cv::grabCut(bgr, labels, cv::Rect(), bg, fg, 2, cv::GC_INIT_WITH_MASK);
  return Since(t0);
}

}  // namespace

int main() {
  const int w = retouchbench::PictureWidth(), h = retouchbench::PictureHeight();
  cv::setNumThreads(vxsys::UsableProcessorCount());
  grabcuttest::DiscPicture picture(w, h, false, false);
  KT_Image image;
  image.width = w, image.height = h, image.channels = 3, image.format = 0;
  image.stride = int(picture.image.step), image.pixels = picture.image.pixels.data();
  kelto::MagicSelection m;
  if (m.Initialize(image, false) != S_OK) {
    std::printf("brush_bench: the picture could not be bound\n");
    return 1;
  }
  std::vector<unsigned char> alpha(size_t(w) * h, 0);
  KT_AlphaImage mask;
  mask.width = w, mask.height = h, mask.stride = w, mask.pixels = alpha.data();

  const int samples = 20, radius = std::max(2, h / 40), ring = h / 3;
  double ours = 0.0, theirs = 0.0;
  int processed = 0;
  for (int i = 0; i < samples; ++i) {
    const double a = 2.0 * M_PI * i / samples;
    SelectionStroke s;
    s.nX = w / 2 + int(std::lround(ring * std::cos(a)));
    s.nY = h / 2 + int(std::lround(ring * std::sin(a)));
    s.nRadius = radius, s.bForeground = true, s.bContinue = i > 0, s.bStrokeEnd = i == samples - 1;
    s.nTimeStamp = 1000 + 150 * int64_t(i);
    bool changed = false;
    const auto t0 = Clock::now();
    if (m.MagicSelect(s, mask, changed) != S_OK) {
      std::printf("brush_bench: sample %d failed\n", i);
      return 1;
    }
    const double t = Since(t0);
    if (!changed) continue;
    ++processed;
    ours += t;
    theirs += OpenCvCut(m);
  }
  if (processed == 0) {
    std::printf("brush_bench: no sample was processed\n");
    return 1;
  }
  std::printf("brush sample %d x %d, %d of %d processed: %.1f ms / cv::grabCut %.1f ms = %.2f; IoU %.3f\n", w, h,
              processed, samples, ours * 1e3 / processed, theirs * 1e3 / processed, theirs > 0 ? ours / theirs : 0.0,
              grabcuttest::IoU(alpha, picture.mask));
  return 0;
}
