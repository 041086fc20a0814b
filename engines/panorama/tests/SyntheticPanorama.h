// A scene of images, feature points and verified pairs for the panorama
// bundle adjuster, owned here as the engine's driver owns them: small
// hand-built pairs, and a synthetic panorama of cameras turned about the
// vertical axis.
#pragma once

#include <cmath>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "panorama/geometry/bundleadjust/CameraModel.h"
#include "panorama/include/PanoramaRecords.h"

namespace panoramatest {

using panorama::FeatureMatchInfo;
using panorama::FeaturePoint;
using panorama::ImageInfo;
using panorama::ImageMatchingInfo;

constexpr int kW = 640, kH = 480;

// Images, their feature points and pairs, owned here as the engine's
// driver owns them.
struct Scene {
  std::vector<std::unique_ptr<ImageInfo>> images;
  std::vector<std::unique_ptr<FeaturePoint>> features;
  std::vector<std::unique_ptr<FeatureMatchInfo>> matches;
  std::vector<std::unique_ptr<ImageMatchingInfo>> pairs;

  ImageInfo* Image(int index) {
    while (static_cast<int>(images.size()) <= index) {
      images.push_back(std::make_unique<ImageInfo>());
      images.back()->nIndex = static_cast<int>(images.size()) - 1;
      images.back()->nScaledWidth = kW;
      images.back()->nScaledHeight = kH;
    }
    return images[static_cast<size_t>(index)].get();
  }
  FeaturePoint* Feature(float x, float y) {
    features.push_back(std::make_unique<FeaturePoint>());
    features.back()->fX = x;
    features.back()->fY = y;
    return features.back().get();
  }
  // A pair of images a and b whose inliers join the given points.
  ImageMatchingInfo* Pair(int a, int b, const std::vector<std::pair<FeaturePoint*, FeaturePoint*>>& joins) {
    pairs.push_back(std::make_unique<ImageMatchingInfo>());
    ImageMatchingInfo* p = pairs.back().get();
    p->pImage1 = Image(a);
    p->pImage2 = Image(b);
    p->nMatchCount = static_cast<int>(joins.size());
    for (const auto& j : joins) {
      matches.push_back(std::make_unique<FeatureMatchInfo>());
      matches.back()->pPoint1 = j.first;
      matches.back()->pPoint2 = j.second;
      p->vecInliers.push_back(matches.back().get());
    }
    Image(a)->vecMatchings.push_back(p);
    return p;
  }
  // n fresh feature pairs spread over the frame.
  std::vector<std::pair<FeaturePoint*, FeaturePoint*>> Fresh(int n) {
    std::vector<std::pair<FeaturePoint*, FeaturePoint*>> v;
    for (int i = 0; i < n; ++i) {
      const float x = 100.0f + 40.0f * static_cast<float>(i), y = 120.0f + 25.0f * static_cast<float>(i);
      v.emplace_back(Feature(x, y), Feature(x - 50.0f, y));
    }
    return v;
  }
};

// Yaw in degrees about the vertical axis, world to camera.
inline void SetYaw(ImageInfo* image, double degrees) {
  const double h = degrees * M_PI / 360.0;
  image->fRotation[0] = static_cast<float>(std::cos(h));
  image->fRotation[1] = 0.0f;
  image->fRotation[2] = static_cast<float>(std::sin(h));
  image->fRotation[3] = 0.0f;
}

// Cameras 18 degrees apart, f 1.2, features of random directions seen by
// neighbouring cameras; up to perPair inlier matches per neighbouring pair,
// the pairs in sequence order. The cameras are reset to the defaults.
struct Panorama : Scene {
  std::vector<ImageMatchingInfo*> sequence;
  Panorama(int cameras, int perPair, unsigned seed = 11) {
    std::mt19937 rng(seed);
    // Camera c looks at world yaw -18 c degrees; directions cover them all.
    std::uniform_real_distribution<double> yaw(-18.0 * (cameras - 1) - 16.0, 15.0), pitch(-14.0, 14.0);
    for (int c = 0; c < cameras; ++c) {
      SetYaw(Image(c), 18.0 * c);
      Image(c)->fFocalRatio = 1.2f;
    }
    std::vector<std::vector<std::pair<FeaturePoint*, FeaturePoint*>>> joins(cameras - 1);
    for (int n = 0; n < 1000 * cameras + 40 * perPair * cameras; ++n) {
      const double a = yaw(rng) * M_PI / 180.0, b = pitch(rng) * M_PI / 180.0;
      const panorama::BA_Point3<double> d{std::sin(a) * std::cos(b), std::sin(b), std::cos(a) * std::cos(b)};
      std::vector<FeaturePoint*> seen(cameras, nullptr);
      for (int c = 0; c < cameras; ++c) {
        const float* r = Image(c)->fRotation;
        const panorama::PAVector3<double> cam = panorama::RotateByQuaternion(
            panorama::PAVector3<double>{d.x, d.y, d.z}, panorama::Quaternion<double>(r[0], r[1], r[2], r[3]));
        const auto uv = panorama::project(d, panorama::Quaternion<double>(r[0], r[1], r[2], r[3]), 1.2, kW, kH);
        if (cam.z > 0 && uv.x >= 0 && uv.x < kW && uv.y >= 0 && uv.y < kH)
          seen[static_cast<size_t>(c)] = Feature(static_cast<float>(uv.x), static_cast<float>(uv.y));
      }
      for (int c = 0; c + 1 < cameras; ++c)
        if (seen[static_cast<size_t>(c)] && seen[static_cast<size_t>(c) + 1] &&
            static_cast<int>(joins[static_cast<size_t>(c)].size()) < perPair)
          joins[static_cast<size_t>(c)].emplace_back(seen[static_cast<size_t>(c)], seen[static_cast<size_t>(c) + 1]);
    }
    for (int c = 0; c + 1 < cameras; ++c) sequence.push_back(Pair(c, c + 1, joins[static_cast<size_t>(c)]));
    for (int c = 0; c < cameras; ++c) SetYaw(Image(c), 0.0);  // the adjuster starts from its defaults
  }
};

}  // namespace panoramatest
