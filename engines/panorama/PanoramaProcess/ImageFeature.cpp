// One image's features with their descriptor matrices and k-d trees, the
// quadrant bins of a pair's candidates, and the release of what matching
// needed once the pairs are verified.
#include <memory>
#include <new>

#include "engutil/BasicClass/ImagePrimitiveCalls.h"
#include "panorama/PanoramaProcess/PanoramaProcess.h"
#include "panorama/geometry/ImageOps.h"
#include "panorama/geometry/SIFT/SIFT.h"

namespace panorama {

namespace {

// Pyramid images per extraction: full and half size.
constexpr int32_t kPyramidImages = 2;

}  // namespace

bool PanoramaProcess::GetImageFeature(engutil::QvImage* image, ImageInfo* info) {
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

void PanoramaProcess::ClassifyFeatureMatching(ImageMatchingInfo* pair) {
  if (!pair || pair->vecQuadrantMatches.size() < static_cast<size_t>(kQuadrantBins)) return;
  for (int i = 0; i < pair->nMatchCount; ++i) {
    FeatureMatchInfo& match = pair->pMatches[i];
    const int bin = pair->QuadrantBin(match);
    if (bin >= 0 && bin < kQuadrantBins) pair->vecQuadrantMatches[static_cast<size_t>(bin)].push_back(&match);
  }
  size_t best = 0;
  int dominant = 0;
  for (int b = 0; b < kQuadrantBins; ++b) {
    const size_t n = pair->vecQuadrantMatches[static_cast<size_t>(b)].size();
    if (n > best) {
      best = n;
      dominant = b;
    }
  }
  pair->nDominantQuadrant = dominant;
}

void PanoramaProcess::ReleaseFeatureMatchingResource(std::vector<ImageInfo*>& images) {
  for (ImageInfo* image : images) {
    if (image) image->ReleaseMatchingResources();
  }
}

}  // namespace panorama
