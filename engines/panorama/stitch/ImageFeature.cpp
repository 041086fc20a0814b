// One image's features with their descriptor matrices and k-d trees.
#include <memory>
#include <new>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "panorama/engine/PanoramaProcess.h"
#include "panorama/geometry/ImageOps.h"
#include "panorama/geometry/sift/SIFT.h"

namespace panorama {

namespace {

// Pyramid images per extraction: full and half size.
constexpr int32_t kPyramidImages = 2;

}  // namespace

bool PanoramaProcess::GetImageFeature(engutil::QvImage* image, ImageInfo* info) {
  // No working image or record: nothing to extract from or into (read
  // through null).
  if (!image || !info) return false;
  SIFT sift(&m_setting, image->width, image->height);
  if (!sift.Initialize()) throw std::bad_alloc();
  engutil::QvImagePtr grey(qvCreateImageAndChkBuf(engutil::QvSize{image->width, image->height}, 8, 1));
  engutil::ippiBGRToGray(image, grey.get());
  std::vector<float*> descriptors;
  // The descriptors are this call's until the matrices hold their copies.
  struct Owned {
    std::vector<float*>& list;
    ~Owned() {
      for (float* d : list) delete[] d;
    }
  } owned{descriptors};
  const int32_t count =
      sift.ExtractSIFTFeatures(grey.get(), kPyramidImages, info->vecFeatures, descriptors, m_bLargeImageSet);
  if (count <= 0) return false;
  std::vector<float*> coarse;
  const size_t first = info->vecFeatures.size() - static_cast<size_t>(count);
  for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
    FeaturePoint* point = info->vecFeatures[first + i];
    if (!point->bSparse) continue;
    info->vecCoarseFeatures.push_back(point);
    coarse.push_back(descriptors[i]);
  }
  SetDescriptorMatrix(info, descriptors, coarse, count);
  info->BuildKDTrees();
  return true;
}

}  // namespace panorama
