/*
 * Builds and frees the search trees of an image's fine and coarse descriptors, and releases the
 * image record's own pictures. The trees come from the matrices, so those must be filled before
 * BuildKDTrees.
 */
#include <cstdlib>

#include "engutil/features/FlannTreeSeed.h"
#include "panorama/geometry/DescriptorTree.h"

namespace panorama {

namespace {

// The samples go through std::free and the record through delete, so whoever fills a matrix must
// allocate them with malloc and new.
void FreeMatrix(DescriptorMatrix*& matrix) {
  if (!matrix) return;
  std::free(matrix->data);
  delete matrix;
  matrix = nullptr;
}

// The old tree is dropped first, so a null matrix leaves no stale tree. The seed scope lives until
// buildIndex has finished.
void Rebuild(DescriptorTree*& tree, DescriptorMatrix* matrix) {
  delete tree;
  tree = nullptr;
  if (!matrix) return;
  engutil::TreeSeedScope seed;
  tree = new DescriptorTree(*matrix, cvflann::KDTreeIndexParams(1));
  tree->buildIndex();
}

}  // namespace

ImageInfo::~ImageInfo() {
  ReleaseMatchingResources();
  engutil::qvReleaseImage(&pIncrementalImage);
  engutil::qvReleaseImage(&pSIFTImage);
}

void ImageInfo::BuildKDTrees() {
  Rebuild(pKDTree, pDescriptors);
  Rebuild(pCoarseKDTree, pCoarseDescriptors);
}

void ImageInfo::ReleaseMatchingResources() {
  FreeMatrix(pDescriptors);
  FreeMatrix(pCoarseDescriptors);
  delete pKDTree;
  delete pCoarseKDTree;
  pKDTree = nullptr;
  pCoarseKDTree = nullptr;
}

}  // namespace panorama
