// The engine's search on real photos (real_photos.txt: faces marked by
// hand, most of the photos without one) against OpenCV's default
// frontal-face cascade with its default settings on the same picture, the
// photo shrunk as the engine searches it: no more false faces than the
// cascade, and every marked face the cascade finds found too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "RealPhotos.h"

namespace {

TEST(FaceDetectorRealPhotos, NoMoreFalseFacesThanOpenCvsCascadeAndEveryFaceItFinds) {
  std::vector<realphotos::Photo> photos;
  std::string error;
  ASSERT_TRUE(realphotos::ReadList(VX_REAL_PHOTOS,
                                   {{"opencv-doc", VX_OPENCV_DOC}, {"matplotlib", VX_MATPLOTLIB_DATA},
                                    {"skimage", VX_SKIMAGE_DATA}, {"mate", "/usr/share/backgrounds/mate"}},
                                   photos, error))
      << error;
  ASSERT_GE(photos.size(), 30u);
  const auto faceless =
      std::count_if(photos.begin(), photos.end(), [](const realphotos::Photo& p) { return p.faces.empty(); });
  ASSERT_GE(2 * size_t(faceless), photos.size());
  face::CFeatureSelect extractor{std::string(VX_STAGED_CASCADE)};
  cv::CascadeClassifier cascade(VX_OPENCV_FRONTAL_FACE);
  ASSERT_FALSE(cascade.empty());
  realphotos::Score ours, theirs;
  int marked = 0;
  for (const realphotos::Photo& p : photos) {
    const cv::Mat colour = cv::imread(p.path, cv::IMREAD_COLOR);
    ASSERT_FALSE(colour.empty()) << p.path;
    realphotos::SearchImage searched;
    ASSERT_TRUE(realphotos::MakeSearchImage(colour, searched)) << p.name;
    std::vector<cv::Rect> a, b;
    ASSERT_TRUE(realphotos::Ours(extractor, searched, a)) << p.name;
    realphotos::Theirs(cascade, searched, b);
    const realphotos::Score sa = realphotos::Match(p.faces, a), sb = realphotos::Match(p.faces, b);
    for (size_t k = 0; k < p.faces.size(); ++k)
      EXPECT_TRUE(sa.hit[k] || !sb.hit[k]) << p.name << ": the cascade finds face " << k << " and we do not";
    std::printf("%-40s ours %d/%d false %d%s | cascade %d false %d%s\n", p.name.c_str(), sa.found,
                int(p.faces.size()), sa.falses, realphotos::Boxes(a).c_str(), sb.found, sb.falses,
                realphotos::Boxes(b).c_str());
    ours.found += sa.found, ours.falses += sa.falses, ours.missed += sa.missed;
    theirs.found += sb.found, theirs.falses += sb.falses, theirs.missed += sb.missed;
    marked += int(p.faces.size());
  }
  std::printf("%zu photos, %d faces marked: ours %d found, %d false, %d missed; cascade %d found, %d false, %d missed\n",
              photos.size(), marked, ours.found, ours.falses, ours.missed, theirs.found, theirs.falses,
              theirs.missed);
  EXPECT_LE(ours.falses, theirs.falses);
}

}  // namespace
