// Image and pair records built by hand: images with their own feature
// points, and pairs whose inliers are grid points of the first image
// matched to their images under a chosen homography. The records belong to
// the fixture; an engine that is lent them gives them back before it goes.
#pragma once

#include <memory>
#include <vector>

#include "panorama/engine/PanoramaProcess.h"

namespace pairtest {

using panorama::FeatureMatchInfo;
using panorama::FeaturePoint;
using panorama::ImageInfo;
using panorama::ImageMatchingInfo;
using panorama::PanoramaProcess;

struct H {
  float h[9];
};
inline H Translation(float tx, float ty) { return {{1, 0, tx, 0, 1, ty, 0, 0, 1}}; }
// The second image is the first turned by 90 degrees (its height `height`),
// then moved by (tx, ty).
inline H Turn90(int height, float tx, float ty) { return {{0, -1, float(height - 1) + tx, 1, 0, ty, 0, 0, 1}}; }
// The same for -90 degrees (the first image's width `width`).
inline H TurnMinus90(int width, float tx, float ty) { return {{0, 1, tx, -1, 0, float(width - 1) + ty, 0, 0, 1}}; }
inline H HalfTurn(int width, int height) { return {{-1, 0, float(width - 1), 0, -1, float(height - 1), 0, 0, 1}}; }

class PairRecords {
 public:
  ImageInfo* Image(int index, int width = 800, int height = 600) {
    images_.push_back(std::make_unique<ImageInfo>(index, width, height, false, 0));
    return images_.back().get();
  }
  FeaturePoint* Feature(ImageInfo* image, float x, float y) {
    points_.push_back(std::make_unique<FeaturePoint>());
    points_.back()->fX = x;
    points_.back()->fY = y;
    image->vecFeatures.push_back(points_.back().get());
    return points_.back().get();
  }
  // `inliers` matches, all inliers, from a grid over the first image to
  // their images under `h`, which is also the pair's homography.
  ImageMatchingInfo* Pair(ImageInfo* first, ImageInfo* second, const H& h, int inliers = 12) {
    pairs_.push_back(std::make_unique<ImageMatchingInfo>());
    ImageMatchingInfo* pair = pairs_.back().get();
    pair->InitMatchingInfo(first, second, inliers);
    for (int k = 0; k < inliers; ++k) {
      const float x = 60.0f + 97.0f * float(k % 4);
      const float y = 50.0f + 83.0f * float(k / 4);
      float u, v;
      PanoramaProcess::ComputeProjectionPointByHomography(x, y, h.h, u, v);
      pair->pMatches[k].pPoint1 = Feature(first, x, y);
      pair->pMatches[k].pPoint2 = Feature(second, u, v);
      pair->vecInliers.push_back(&pair->pMatches[k]);
    }
    for (int i = 0; i < 9; ++i) pair->fHomography[i] = h.h[i];
    return pair;
  }

 private:
  std::vector<std::unique_ptr<FeaturePoint>> points_;
  std::vector<std::unique_ptr<ImageInfo>> images_;
  std::vector<std::unique_ptr<ImageMatchingInfo>> pairs_;
};

// An engine lent the fixture's records in its lists; they are taken out
// again before it frees its run.
struct LendingEngine {
  LendingEngine() : engine(std::make_unique<PanoramaProcess>()) {}
  ~LendingEngine() {
    engine->m_vImages.clear();
    engine->m_vVerifiedMatchings.clear();
    engine->m_vIncrementalMatchings.clear();
    engine->m_vIncrementalAdjustMatchings.clear();
    engine.reset();
  }
  PanoramaProcess* operator->() const { return engine.get(); }
  std::unique_ptr<PanoramaProcess> engine;
};

}  // namespace pairtest
