// Two overlapping 800 x 600 grey crops of the meadow photo, the second
// taken 212 pixels right and 9 down of the first, with their features,
// descriptor matrices and k-d trees: a point (x, y) of the first image is
// (x - 212, y - 9) in the second. Shared by the matching tests and the
// matching benchmark.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engutil/BasicClass/QvImage.h"
#include "panorama/PanoramaProcess/PanoramaProcess.h"
#include "panorama/geometry/SIFT/SIFT.h"

namespace panoramatest {

inline constexpr const char* kMeadowPhoto = "/usr/share/backgrounds/mate/nature/GreenMeadow.jpg";
inline constexpr int kShiftX = 212, kShiftY = 9;

class PhotoPair {
 public:
  PhotoPair() = default;
  PhotoPair(const PhotoPair&) = delete;
  PhotoPair& operator=(const PhotoPair&) = delete;
  ~PhotoPair() {
    for (Side& s : sides) {
      for (panorama::FeaturePoint* f : s.features) delete f;
      for (float* d : s.descriptors) delete[] d;
    }
  }

  // False when the photo cannot be read or gives no features.
  bool Load(panorama::PanoramaProcess& engine) {
    engutil::QvImagePtr photo(engutil::qvLoadImageByCGImage(kMeadowPhoto, 0));
    if (!photo || photo->width < 800 + kShiftX || photo->height < 600 + kShiftY) return false;
    panorama::SIFT sift(nullptr, 800, 600);
    if (!sift.Initialize()) return false;
    const int offsets[2][2] = {{0, 0}, {kShiftX, kShiftY}};
    for (int i = 0; i < 2; ++i) {
      engutil::QvImagePtr crop(engutil::qvCreateImage(engutil::QvSize{800, 600}, 8, 1));
      for (int r = 0; r < 600; ++r) {
        std::memcpy(crop->imageData + int64_t(r) * crop->rowStride,
                    photo->imageData + int64_t(r + offsets[i][1]) * photo->rowStride + offsets[i][0], 800);
      }
      Side& s = sides[i];
      sift.ExtractSIFTFeatures(crop.get(), 2, s.features, s.descriptors, false);
      if (s.features.empty()) return false;
      s.info.reset(new panorama::ImageInfo(i, 800, 600, false, 600));
      s.info->vecFeatures = s.features;
      s.info->vecCoarseFeatures = s.features;
      engine.SetDescriptorMatrix(s.info.get(), s.descriptors, s.descriptors, int(s.descriptors.size()));
      s.info->BuildKDTrees();
    }
    return true;
  }

  panorama::ImageInfo& First() { return *sides[0].info; }
  panorama::ImageInfo& Second() { return *sides[1].info; }

 private:
  struct Side {
    std::vector<panorama::FeaturePoint*> features;
    std::vector<float*> descriptors;
    std::unique_ptr<panorama::ImageInfo> info;
  };
  Side sides[2];
};

// The candidate list of a matched pair: pointers into its matches.
inline std::vector<panorama::FeatureMatchInfo*> Candidates(panorama::ImageMatchingInfo& pair) {
  std::vector<panorama::FeatureMatchInfo*> out;
  for (int i = 0; i < pair.nMatchCount; ++i) out.push_back(&pair.pMatches[i]);
  return out;
}

}  // namespace panoramatest
