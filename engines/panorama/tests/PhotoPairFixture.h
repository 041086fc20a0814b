// Grey crops of the meadow photo with their features, descriptor matrices
// and k-d trees. The pair: two overlapping 800 x 600 crops, the second
// taken 212 pixels right and 9 down of the first, so that a point (x, y) of
// the first image is (x - 212, y - 9) in the second. Shared by the matching
// tests, the turned-image tests and the matching benchmark.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engutil/image/QvImage.h"
#include "panorama/engine/PanoramaProcess.h"
#include "panorama/geometry/sift/SIFT.h"

namespace panoramatest {

inline constexpr const char* kMeadowPhoto = "/usr/share/backgrounds/mate/nature/GreenMeadow.jpg";
inline constexpr int kShiftX = 212, kShiftY = 9;

// One grey crop's features with their descriptors, and its image record
// (features all coarse as well) with descriptor matrices and k-d trees.
class PhotoImage {
 public:
  PhotoImage() = default;
  PhotoImage(const PhotoImage&) = delete;
  PhotoImage& operator=(const PhotoImage&) = delete;
  ~PhotoImage() {
    for (panorama::FeaturePoint* f : features_) delete f;
    for (float* d : descriptors_) delete[] d;
  }
  // False when the crop gives no features.
  bool Load(panorama::PanoramaProcess& engine, panorama::SIFT& sift, const engutil::QvImage* crop, int index) {
    sift.ExtractSIFTFeatures(crop, 2, features_, descriptors_, false);
    if (features_.empty()) return false;
    info_.reset(new panorama::ImageInfo(index, crop->width, crop->height, false, 600));
    info_->vecFeatures = features_;
    info_->vecCoarseFeatures = features_;
    engine.SetDescriptorMatrix(info_.get(), descriptors_, descriptors_, int(descriptors_.size()));
    info_->BuildKDTrees();
    return true;
  }
  panorama::ImageInfo& Info() { return *info_; }

 private:
  std::vector<panorama::FeaturePoint*> features_;
  std::vector<float*> descriptors_;
  std::unique_ptr<panorama::ImageInfo> info_;
};

// The grey `width` x `height` crop of `photo` at (x, y), turned by 90
// degrees clockwise when `turned` (then `height` wide); null when the photo
// does not hold it.
inline engutil::QvImage* CropPhoto(const engutil::QvImage* photo, int x, int y, int width, int height,
                                   bool turned = false) {
  if (!photo || photo->width < x + width || photo->height < y + height) return nullptr;
  engutil::QvImage* crop =
      engutil::qvCreateImage(turned ? engutil::QvSize{height, width} : engutil::QvSize{width, height}, 8, 1);
  for (int r = 0; r < height; ++r) {
    const unsigned char* row = photo->imageData + int64_t(r + y) * photo->rowStride + x;
    if (!turned) {
      std::memcpy(crop->imageData + int64_t(r) * crop->rowStride, row, size_t(width));
      continue;
    }
    // (c, r) of the crop lies at (height - 1 - r, c) once turned.
    for (int c = 0; c < width; ++c) crop->imageData[int64_t(c) * crop->rowStride + (height - 1 - r)] = row[c];
  }
  return crop;
}

class PhotoPair {
 public:
  // False when the photo cannot be read or gives no features.
  bool Load(panorama::PanoramaProcess& engine) {
    engutil::QvImagePtr photo(engutil::qvLoadImageByCGImage(kMeadowPhoto, 0));
    panorama::SIFT sift(nullptr, 800, 600);
    if (!photo || !sift.Initialize()) return false;
    const int offsets[2][2] = {{0, 0}, {kShiftX, kShiftY}};
    for (int i = 0; i < 2; ++i) {
      engutil::QvImagePtr crop(CropPhoto(photo.get(), offsets[i][0], offsets[i][1], 800, 600));
      if (!crop || !sides[i].Load(engine, sift, crop.get(), i)) return false;
    }
    return true;
  }

  panorama::ImageInfo& First() { return sides[0].Info(); }
  panorama::ImageInfo& Second() { return sides[1].Info(); }

 private:
  PhotoImage sides[2];
};

// The candidate list of a matched pair: pointers into its matches.
inline std::vector<panorama::FeatureMatchInfo*> Candidates(panorama::ImageMatchingInfo& pair) {
  std::vector<panorama::FeatureMatchInfo*> out;
  for (int i = 0; i < pair.nMatchCount; ++i) out.push_back(&pair.pMatches[i]);
  return out;
}

}  // namespace panoramatest
