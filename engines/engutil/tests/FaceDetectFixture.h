// Models and pictures for the face detector's tests and benchmark: a
// one-stage cascade that fires on a window whose middle is darker than its
// frame, noise pictures with such squares planted in them, and the
// stand-in converted from OpenCV's frontal-face cascade.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "CascadeDescription.h"
#include "OpenCvCascade.h"
#include "engutil/image/QvImage.h"
#include "engutil/face/BoostFaceClassifier.h"
#include "engutil/face/BoostFaceDetector.h"

namespace facetest {

using cadetools::kOpenCvFrontalFace;

// Pose 2, one stage, one weak classifier: the mean of the inner 18 x 18
// window less the mean of its central 10 x 10, over the window's deviation;
// the stage passes from `threshold` up. It answers most to a dark square in
// the middle of a bright frame twice its side. `weaks` - 1 more classifiers
// that add nothing make each window dearer; `stages` > 1 chains stages that
// pass everything in front of it.
inline cadetools::Model RingModel(float threshold, int weaks = 1, int stages = 1) {
  cadetools::Model m;
  for (int s = 0; s < stages; ++s) {
    cadetools::Stage st;
    st.id = s;
    st.label = 2;
    st.children = {s + 1 < stages ? s + 1 : -1};
    const bool last = s + 1 == stages;
    st.thresholds = {last ? 0.5f : -1.0f};
    for (int k = 0; k < weaks; ++k) {
      cadetools::Weak w;
      w.rects[0] = {1, 1, 18, 18, 1.0f};
      w.rects[1] = {5, 5, 10, 10, -3.24f};
      w.minimum = threshold - 1.0f;
      w.interval = 1.0f;
      w.bins = 2;
      w.values = {0.0f, last && k == 0 ? 1.0f : 0.0f};
      st.weaks.push_back(w);
    }
    m.stages.push_back(st);
  }
  return m;
}

struct Square {
  int x, y, side;
};

// Grey noise around 128 (deviation `sd`) with each square a bright frame
// around a dark middle of half its side.
inline engutil::QvImagePtr NoiseWithSquares(int width, int height, const std::vector<Square>& squares,
                                            double sd = 20.0, unsigned seed = 5) {
  engutil::QvImagePtr image(engutil::qvCreateImage(engutil::QvSize{width, height}, 8, 1));
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, sd);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double v = 128.0;
      for (const Square& s : squares)
        if (x >= s.x && x < s.x + s.side && y >= s.y && y < s.y + s.side)
          v = std::abs(2 * (x - s.x) + 1 - s.side) < s.side / 2 &&
                      std::abs(2 * (y - s.y) + 1 - s.side) < s.side / 2
                  ? 60.0
                  : 196.0;
      v += noise(rng);
      image->imageData[int64_t{y} * image->rowStride + x] =
          uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v + 0.5));
    }
  }
  return image;
}

// All faces of `image` found with no rotate degree, then with `degrees`
// (each with its result code), printed as they come; the detector keeps the
// last degree.
struct TurnedRun {
  float degrees;
  int32_t result;
  std::vector<engutil::BoostFace> faces;
};
inline std::vector<TurnedRun> DetectUprightThenTurned(engutil::BoostFaceDetector& d,
                                                      const engutil::QvImage* image,
                                                      float degrees) {
  std::vector<TurnedRun> runs;
  for (float deg : {0.0f, degrees}) {
    d.SetRotateDegree(deg);
    TurnedRun run{deg, -1, {}};
    run.result = d.DetectGreyImage(run.faces, image, nullptr, false);
    for (const engutil::BoostFace& f : run.faces)
      printf("rotate %.0f: (%d, %d, %d, %d) from (%d, %d, %d, %d), orientation %d\n", deg,
             f.rect.x, f.rect.y, f.rect.width, f.rect.height, f.rotatedRect.x, f.rotatedRect.y,
             f.rotatedRect.width, f.rotatedRect.height, f.nOrientation);
    runs.push_back(std::move(run));
  }
  return runs;
}

// The faces whose box holds (x, y).
inline std::vector<engutil::BoostFace> FacesAt(const std::vector<engutil::BoostFace>& faces,
                                               int x, int y) {
  std::vector<engutil::BoostFace> at;
  for (const engutil::BoostFace& f : faces)
    if (f.rect.x <= x && x < f.rect.x + f.rect.width && f.rect.y <= y &&
        y < f.rect.y + f.rect.height)
      at.push_back(f);
  return at;
}

// The stand-in written as a binary cascade file; false when it cannot be made.
inline bool WriteStandIn(const std::string& path) { return cadetools::WriteFrontalFaceStandIn(path); }

}  // namespace facetest
