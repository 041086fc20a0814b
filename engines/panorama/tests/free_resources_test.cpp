// The run's records freed: images with their feature points (a registered
// copy shares its original's points and frees none), the image count back
// to 0. The leak checker sees points left behind, and a point freed twice.
#include <gtest/gtest.h>

#include "panorama/engine/PanoramaProcess.h"

namespace {

using panorama::FeaturePoint;
using panorama::ImageInfo;
using panorama::PanoramaProcess;

// An image record with `count` feature points of its own, every second one
// coarse as well.
ImageInfo* ImageWithFeatures(int index, int count) {
  ImageInfo* image = new ImageInfo(index, 64, 48, false, 600);
  for (int k = 0; k < count; ++k) {
    image->vecFeatures.push_back(new FeaturePoint);
    if (k % 2 == 0) image->vecCoarseFeatures.push_back(image->vecFeatures.back());
  }
  return image;
}

TEST(PanoramaFreeResources, ImagesGoWithTheirFeaturePointsAndTheCountIsCleared) {
  PanoramaProcess o;
  // Freed directly (the failed job's path) and through the run's end.
  for (bool direct : {true, false}) {
    ASSERT_EQ(o.StartProductionStitch(), S_OK);
    o.m_vImagePaths = {"a.jpg", "b.jpg", "c.jpg"};
    o.m_vImages = {ImageWithFeatures(0, 5), ImageWithFeatures(1, 0), ImageWithFeatures(2, 3)};
    o.m_vRegisteredImageCopies.push_back(new ImageInfo(*o.m_vImages[2]));
    o.m_nImageCount.store(3);
    if (direct) {
      o.FreeResources();
    } else {
      ASSERT_EQ(o.EndProductionStitch(), S_OK);
    }
    EXPECT_TRUE(o.m_vImages.empty()) << direct;
    EXPECT_TRUE(o.m_vRegisteredImageCopies.empty()) << direct;
    EXPECT_TRUE(o.m_vImagePaths.empty()) << direct;
    EXPECT_EQ(o.m_nImageCount.load(), 0) << direct;
  }
}

}  // namespace
