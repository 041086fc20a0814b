// A scripted brush drag of 20 foreground samples around the edge of a
// textured disc (600 x 400 in the smoke pass, 6000 x 4000 with BENCH_FULL)
// through the magic selection at the process's cores, two figures:
//  - per processed sample, beside cv::grabCut run after each processed
//    sample on the same working-scale region with the same scribbles as
//    sure labels (two iterations, everything else probably background);
//  - the selection ready: Initialize plus the whole drag, beside the same
//    picture resized to the brush's working scale (linear) and one
//    cv::grabCut over all of it with the drag's scribbles (two
//    iterations), median of alternating runs; beside it the ratio to one
//    cv::grabCut over a sample's region (the mean of the first figure).
//    cv::grabCut runs on one thread whatever the setting. Both results are
//    scored against the disc's mask (IoU) and against each other;
//  - the set-up: Initialize beside one sample's region cut (the first
//    figure's peer) and beside the full-size edge steps Initialize must
//    take done by OpenCV (PeerSetUp), timed in the same rounds;
//  - the drag alone (after an untimed Initialize), median of rounds, at the
//    picture's size; with `--stroke` instead at 2, 6, 12 and 24 megapixels
//    (3 : 2, the same drag relative to the picture), or at the sizes of
//    `--stroke=LIST` (megapixels or W x H, comma separated, e.g.
//    `--stroke=2,24` or `--stroke=1732x1155`), `--rounds=N` rounds each
//    (7 unless given), and nothing else.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchSize.h"
#include "platform/HostInfo.h"
#include "selection/tests/GrabcutPictures.h"
#include "selection/magicselect/MagicSelection.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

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

// The working-scale scribbles of a drag: 1 foreground, 2 background, 3 none.
struct Scribbles {
  int width = 0, height = 0;
  std::vector<unsigned char> labels;
};

struct Drag {
  double init = 0.0, stroke = 0.0;  // seconds
  double oursPerSample = 0.0, peerPerSample = 0.0;
  int processed = 0;
  double changedPixels = 0.0;  // the processed samples' changed rectangles at full size, summed
  std::vector<unsigned char> alpha;
  Scribbles scribbles;
};

// Binds a fresh magic selection and drags 20 samples around the disc's edge;
// with `peerPerSample`, cv::grabCut is timed after every processed sample.
bool RunDrag(const grabcuttest::DiscPicture& picture, bool peerPerSample, Drag& out) {
  const int w = picture.image.width, h = picture.image.height;
  KT_Image image;
  image.width = w, image.height = h, image.channels = 3, image.format = 0;
  image.stride = int(picture.image.step), image.pixels = const_cast<unsigned char*>(picture.image.pixels.data());
  kelto::MagicSelection m;
  auto t0 = Clock::now();
  if (m.Initialize(image, false) != S_OK) {
    std::printf("brush_bench: the picture could not be bound\n");
    return false;
  }
  out.init = Since(t0);
  out.alpha.assign(size_t(w) * h, 0);
  KT_AlphaImage mask;
  mask.width = w, mask.height = h, mask.stride = w, mask.pixels = out.alpha.data();

  const int samples = 20, radius = std::max(2, h / 40), ring = h / 3;
  double ours = 0.0, theirs = 0.0;
  out.stroke = 0.0;
  out.processed = 0;
  out.changedPixels = 0.0;
  for (int i = 0; i < samples; ++i) {
    const double a = 2.0 * M_PI * i / samples;
    SelectionStroke s;
    s.nX = w / 2 + int(std::lround(ring * std::cos(a)));
    s.nY = h / 2 + int(std::lround(ring * std::sin(a)));
    s.nRadius = radius, s.bForeground = true, s.bContinue = i > 0, s.bStrokeEnd = i == samples - 1;
    s.nTimeStamp = 1000 + 150 * int64_t(i);
    bool changed = false;
    t0 = Clock::now();
    if (m.MagicSelect(s, mask, changed) != S_OK) {
      std::printf("brush_bench: sample %d failed\n", i);
      return false;
    }
    const double t = Since(t0);
    out.stroke += t;
    if (!changed) continue;
    ++out.processed;
    out.changedPixels += double(m.m_upsampleRoi.width) * m.m_upsampleRoi.height;
    ours += t;
    if (peerPerSample) theirs += OpenCvCut(m);
  }
  if (out.processed == 0) {
    std::printf("brush_bench: no sample was processed\n");
    return false;
  }
  out.oursPerSample = ours / out.processed;
  out.peerPerSample = theirs / out.processed;
  Scribbles& sc = out.scribbles;
  sc.width = m.m_nScaleWidth, sc.height = m.m_nScaleHeight;
  sc.labels.resize(size_t(sc.width) * sc.height);
  for (int y = 0; y < sc.height; ++y)
    std::copy_n(m.m_pStrokeMap->imageData + size_t(y) * m.m_pStrokeMap->rowStride, sc.width,
                sc.labels.begin() + ptrdiff_t(size_t(y) * sc.width));
  return true;
}

// The picture at the working scale and one cv::grabCut over all of it with
// the drag's scribbles; the result at full size (nearest) in `alpha`.
double PeerReady(const grabcuttest::DiscPicture& picture, const Scribbles& sc, std::vector<unsigned char>& alpha) {
  const int w = picture.image.width, h = picture.image.height;
  const cv::Mat bgr(h, w, CV_8UC3, const_cast<unsigned char*>(picture.image.pixels.data()), picture.image.step);
  cv::Mat labels(sc.height, sc.width, CV_8UC1);
  for (int y = 0; y < sc.height; ++y)
    for (int x = 0; x < sc.width; ++x) {
      const unsigned char v = sc.labels[size_t(y) * sc.width + x];
      labels.at<unsigned char>(y, x) = v == 1 ? cv::GC_FGD : v == 2 ? cv::GC_BGD : cv::GC_PR_BGD;
    }
  const auto t0 = Clock::now();
  cv::Mat small, bg, fg;
  cv::resize(bgr, small, cv::Size(sc.width, sc.height), 0, 0, cv::INTER_LINEAR);
  cv::grabCut(small, labels, cv::Rect(), bg, fg, 2, cv::GC_INIT_WITH_MASK);
  const double t = Since(t0);
  cv::Mat full;
  cv::resize((labels & 1) * 255, full, cv::Size(w, h), 0, 0, cv::INTER_NEAREST);
  alpha.assign(full.datastart, full.dataend);
  return t;
}

// The full-size steps Initialize must take (the grey picture's Sobel
// derivatives and Canny run, the colour derivatives, the band map's two
// Canny runs, the dilation, AND, dilation and erosion with the kernels
// the picture's size gives) as OpenCV calls over the whole picture, plus
// the working-scale resize: the closest same-work peer of the set-up. It
// does less than the brush: one block, the first channel's derivatives
// in place of the strongest channel's, no thinning, no direction codes,
// no clean-ups.
double PeerSetUp(const grabcuttest::DiscPicture& picture, int sw, int sh) {
  const int w = picture.image.width, h = picture.image.height;
  const cv::Mat bgr(h, w, CV_8UC3, const_cast<unsigned char*>(picture.image.pixels.data()), picture.image.step);
  const auto odd = [](double v) { return int(v) | 1; };
  const int band = std::max(7, odd(std::sqrt(double(int64_t(w) * h / 3500))));
  const int near = std::max(3, odd(std::sqrt(double(int64_t(w) * h / 2500))));
  const auto t0 = Clock::now();
  cv::Mat small, grey, dx, dy, edges;
  cv::resize(bgr, small, cv::Size(sw, sh), 0, 0, cv::INTER_LINEAR);
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  cv::Sobel(grey, dx, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
  cv::Sobel(grey, dy, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
  cv::Canny(dx, dy, edges, 50, 200);
  cv::Mat cdx, cdy;
  cv::Sobel(bgr, cdx, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
  cv::Sobel(bgr, cdy, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
  cv::extractChannel(cdx, dx, 0);
  cv::extractChannel(cdy, dy, 0);
  const double level = std::min((cv::norm(dx, cv::NORM_L1) + cv::norm(dy, cv::NORM_L1)) / (double(w) * h), 166.0) / 2;
  cv::Mat strong, weak, a, b;
  cv::Canny(dx, dy, strong, std::max(3 * level, 200.0), std::max(6 * level, 500.0));
  cv::dilate(strong, a, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(near, near)));
  cv::Canny(dx, dy, weak, std::min(level, 50.0), std::min(4 * level, 200.0));
  cv::bitwise_and(weak, a, b);
  cv::dilate(b, a, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(band, band)));
  cv::erode(a, b, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(band + 2, band + 2)));
  return Since(t0);
}

// Intersection over union of the 255 pixels of two masks.
double Agreement(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  size_t both = 0, either = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    both += a[i] == 255 && b[i] == 255;
    either += a[i] == 255 || b[i] == 255;
  }
  return either ? double(both) / double(either) : 0.0;
}

// A size of `--stroke=LIST`: "W x H" or megapixels at 3 : 2.
bool ParseSize(const std::string& item, int& w, int& h) {
  const size_t x = item.find('x');
  if (x != std::string::npos) {
    w = std::atoi(item.c_str()), h = std::atoi(item.c_str() + x + 1);
  } else {
    const double mp = std::atof(item.c_str());
    w = int(std::lround(std::sqrt(mp * 1e6 * 1.5))), h = int(std::lround(w / 1.5));
  }
  return w >= 16 && h >= 16;
}

// The drag alone at w x h: median and spread of `rounds` timed drags, each
// after an untimed Initialize of a fresh selection.
bool StrokeAlone(int w, int h, int rounds) {
  const grabcuttest::DiscPicture picture(w, h, false, false);
  std::vector<double> stroke;
  Drag d;
  for (int i = 0; i < rounds; ++i) {
    if (!RunDrag(picture, false, d)) return false;
    stroke.push_back(d.stroke);
  }
  std::sort(stroke.begin(), stroke.end());
  std::printf("brush stroke alone %d x %d (%.1f MP) at %d x %d, %d threads, %d of 20 processed: %.1f ms (median of %d, "
              "%.1f-%.1f); changed rectangles %.2f MP a sample at full size; IoU %.3f\n",
              w, h, w * double(h) / 1e6, d.scribbles.width, d.scribbles.height, vxsys::UsableProcessorCount(),
              d.processed, Median(stroke) * 1e3, rounds, stroke.front() * 1e3, stroke.back() * 1e3,
              d.changedPixels / d.processed / 1e6, grabcuttest::IoU(d.alpha, picture.mask));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string sizes;
  bool strokeOnly = false;
  int strokeRounds = 7;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--stroke") == 0) {
      strokeOnly = true, sizes = "2,6,12,24";
    } else if (std::strncmp(argv[i], "--stroke=", 9) == 0) {
      strokeOnly = true, sizes = argv[i] + 9;
    } else if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      strokeRounds = std::max(1, std::atoi(argv[i] + 9));
    }
  }
  if (strokeOnly) {
    cv::setNumThreads(vxsys::UsableProcessorCount());
    size_t start = 0;
    while (start <= sizes.size()) {
      const size_t comma = std::min(sizes.find(',', start), sizes.size());
      int sw = 0, sh = 0;
      if (!ParseSize(sizes.substr(start, comma - start), sw, sh)) {
        std::printf("brush_bench: bad size in --stroke=%s\n", sizes.c_str());
        return 1;
      }
      if (!StrokeAlone(sw, sh, strokeRounds)) return 1;
      start = comma + 1;
    }
    return 0;
  }

  const int w = retouchbench::PictureWidth(), h = retouchbench::PictureHeight();
  const int threads = vxsys::UsableProcessorCount();
  cv::setNumThreads(threads);
  const grabcuttest::DiscPicture picture(w, h, false, false);

  Drag first;
  if (!RunDrag(picture, true, first)) return 1;
  std::printf("brush sample %d x %d, %d of 20 processed: %.1f ms / cv::grabCut %.1f ms = %.2f; IoU %.3f\n", w, h,
              first.processed, first.oursPerSample * 1e3, first.peerPerSample * 1e3,
              first.peerPerSample > 0 ? first.oursPerSample / first.peerPerSample : 0.0,
              grabcuttest::IoU(first.alpha, picture.mask));

  // The selection ready, both sides in each round, the first side taking turns.
  const int rounds = retouchbench::Iterations(5);
  std::vector<double> init, stroke, ready, peer, setUp;
  std::vector<unsigned char> peerAlpha;
  Drag d;
  for (int i = 0; i < rounds; ++i) {
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == (i % 2 == 0)) {
        if (!RunDrag(picture, false, d)) return 1;
        init.push_back(d.init), stroke.push_back(d.stroke), ready.push_back(d.init + d.stroke);
      } else {
        peer.push_back(PeerReady(picture, first.scribbles, peerAlpha));
        setUp.push_back(PeerSetUp(picture, first.scribbles.width, first.scribbles.height));
      }
    }
  }
  const double ours = Median(ready), theirs = Median(peer);
  std::printf(
      "brush ready %d x %d at %d x %d, %d threads (cv::grabCut 1): Initialize %.1f ms + drag %.1f ms = %.1f ms / "
      "resize + cv::grabCut %.1f ms = %.2f (over one sample's region cv::grabCut %.1f ms: %.2f); IoU ours %.3f, "
      "cv::grabCut %.3f, each other %.3f\n",
      w, h, first.scribbles.width, first.scribbles.height, threads, Median(init) * 1e3, Median(stroke) * 1e3,
      ours * 1e3, theirs * 1e3, theirs > 0 ? ours / theirs : 0.0, first.peerPerSample * 1e3,
      first.peerPerSample > 0 ? ours / first.peerPerSample : 0.0, grabcuttest::IoU(d.alpha, picture.mask),
      grabcuttest::IoU(peerAlpha, picture.mask), Agreement(d.alpha, peerAlpha));
  const double ourSetUp = Median(init), peerSetUp = Median(setUp);
  std::printf(
      "brush set-up %d x %d, %d threads: Initialize %.1f ms / one sample's region cv::grabCut %.1f ms = %.2f; / the "
      "full-size edge steps in OpenCV (%d threads) %.1f ms = %.2f\n",
      w, h, threads, ourSetUp * 1e3, first.peerPerSample * 1e3,
      first.peerPerSample > 0 ? ourSetUp / first.peerPerSample : 0.0, cv::getNumThreads(), peerSetUp * 1e3,
      peerSetUp > 0 ? ourSetUp / peerSetUp : 0.0);
  if (!StrokeAlone(w, h, retouchbench::Iterations(strokeRounds))) return 1;
  return 0;
}
