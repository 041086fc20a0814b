// The engine's search on real photos (real_photos.txt: faces marked by
// hand, most of the photos without one) against OpenCV's default
// frontal-face cascade with its default settings on the same picture, the
// photo shrunk as the engine searches it: no more false faces than the
// cascade, and every marked face the cascade finds found too.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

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

// The portrait whose chin over the shirt and a patch of the jacket the
// search finds beside the face: the eye check keeps the face alone, and a
// detector without the eye cascade beside its face cascade keeps all three.
TEST(FaceDetectorRealPhotos, FacesWithoutAnEyeAreDroppedOnlyWhereTheEyeCascadeIsThere) {
  const cv::Mat colour = cv::imread(std::string(VX_OPENCV_DOC) + "/opencv4/html/230501201_1.jpg", cv::IMREAD_COLOR);
  ASSERT_FALSE(colour.empty());
  realphotos::SearchImage searched;
  ASSERT_TRUE(realphotos::MakeSearchImage(colour, searched));
  engutil::QvImagePtr grey(realphotos::ToTq(searched.grey));
  ASSERT_NE(grey.get(), nullptr);
  const cv::Rect marked(113, 211, 375, 375);
  const std::filesystem::path alone =
      std::filesystem::temp_directory_path() / ("face_cascade_alone_" + std::to_string(getpid()));
  std::filesystem::create_directories(alone);
  std::filesystem::copy_file(VX_STAGED_CASCADE, alone / "Selvan.cade",
                             std::filesystem::copy_options::overwrite_existing);
  const struct {
    std::string cascade;
    int faces;
  } cases[] = {{VX_STAGED_CASCADE, 1}, {(alone / "Selvan.cade").string(), 3}};
  for (const auto& c : cases) {
    face::BoostFaceDetector detector(c.cascade);
    std::vector<face::BoostFace> faces;
    ASSERT_EQ(detector.DetectGreyImage(faces, grey.get()), 1) << c.cascade;
    EXPECT_EQ(int(faces.size()), c.faces) << c.cascade;
    std::vector<cv::Rect> boxes;
    for (const face::BoostFace& f : faces)
      boxes.emplace_back(int(float(f.rect.x) * searched.scale), int(float(f.rect.y) * searched.scale),
                         int(float(f.rect.width) * searched.scale), int(float(f.rect.height) * searched.scale));
    EXPECT_EQ(realphotos::Match({marked}, boxes).found, 1) << c.cascade;
  }
  std::filesystem::remove_all(alone);
}

}  // namespace
