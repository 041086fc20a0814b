// The analysis run on photos: the faces of a group picture found, scored and
// fitted in both face records, features weighted around them; and two
// overlapping crops of that picture matched both ways and their faces
// linked.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AnalysisHost.h"
#include "PictureFiles.h"
#include "StateLog.h"
#include "SwapObject.h"
#include "faceswap/engine/FaceSwap.h"

namespace analysis_photo_test {

using namespace yoska;
using analysis_host::Host;
using swap_object::Object;

// The crops' offset: pixel (x, y) of the second is (x + 60, y + 30) of the first.
constexpr int kShiftX = 60, kShiftY = 30;

void Map(const float* H, float x, float y, float& px, float& py) {
  const float w = H[6] * x + H[7] * y + H[8];
  px = (H[0] * x + H[1] * y + H[2]) / w;
  py = (H[3] * x + H[4] * y + H[5]) / w;
}

float CentreX(const QvRect& r) { return float(r.x) + float(r.width) / 2.0f; }
float CentreY(const QvRect& r) { return float(r.y) + float(r.height) / 2.0f; }

class AnalysisPhotos : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = analysis_host::GroupPage(picture_files::Read(analysis_host::kMeadow), picture_files::Read(VX_PORTRAIT));
    ASSERT_FALSE(page_.empty()) << VX_PORTRAIT << " / " << analysis_host::kMeadow;
    host_.Add("first", analysis_host::Crop(page_, 0, 0, 1160, 560));
    host_.Add("second", analysis_host::Crop(page_, kShiftX, kShiftY, 1160, 560));
    ASSERT_EQ(object_->NewSwapSession(FS_SWAP_MODE_PHOTO, 640), S_OK);
    int id = -1;
    ASSERT_EQ(object_->AddImage("first", id), S_OK);
    ASSERT_EQ(object_->AddImage("second", id), S_OK);
    ASSERT_EQ(object_->Initialize(&host_, &Host::Size, &Host::Buffer, &log_, &StateLog::Callback), S_OK);
    ASSERT_EQ(object_->Analyze(), S_OK);
    ASSERT_TRUE(log_.WaitFor(1));
    ASSERT_EQ(log_.states, std::vector<FS_State>{FS_STATE_ANALYZE_DONE});
  }

  StateLog log_;  // outlives the object's thread
  Host host_;
  cv::Mat page_;
  Object object_;
};

TEST_F(AnalysisPhotos, GroupFacesAreScoredFittedAndWeighFeatures) {
  const ImageInfo& image = object_->Images()[0];
  ASSERT_TRUE(image.bAnalyzed);
  EXPECT_EQ((std::vector<int>{image.nScaledWidth, image.nScaledHeight}), (std::vector<int>{800, 386}));
  const float ax = 800.0f / 1160.0f, ay = 386.0f / 560.0f;
  ASSERT_GE(image.vecFaceIndex.size(), 2u);
  bool scored = false, wholePortrait = false;
  float total = 0.0f;
  for (size_t k = 0; k < image.vecFaceIndex.size(); ++k) {
    const int32_t index = image.vecFaceIndex[k];
    const FaceInfo& face = object_->Faces()[size_t(index)];
    const FaceInfo& reduced = object_->PreviewFaces()[size_t(index)];
    EXPECT_EQ(face.nFaceId, int32_t(k));  // ids from 0 in detection order
    EXPECT_EQ(reduced.nFaceId, face.nFaceId);
    EXPECT_EQ(face.nGroupFaceId, face.nFaceId);
    EXPECT_EQ(face.nImageId, 0);
    EXPECT_GT(face.nDetectCount, 0);
    EXPECT_EQ(reduced.nFaceKind, face.nFaceKind);
    EXPECT_TRUE(std::isfinite(face.fFaceScore));
    EXPECT_EQ(reduced.fFaceScore, face.fFaceScore);
    scored = scored || face.fFaceScore != 0.0f;
    total += face.fFaceScore;
    // The analysis rectangle is the original one at the analysis scale.
    EXPECT_NEAR(reduced.rcFace.x, face.rcFace.x * ax, 1.5);
    EXPECT_NEAR(reduced.rcFace.width, face.rcFace.width * ax, 1.5);
    EXPECT_NEAR(reduced.rcFace.y, face.rcFace.y * ay, 1.5);
    // Feature points inside the face grown by its size, in both scales.
    const QvRect& r = face.rcFace;
    for (int p = 0; p < 7; ++p) {
      const QvPoint2D32f& q = face.ptFeature[p];
      EXPECT_TRUE(q.x > r.x - r.width && q.x < r.x + 2 * r.width && q.y > r.y - r.height &&
                  q.y < r.y + 2 * r.height)
          << "face " << k << " point " << p << " at " << q.x << "," << q.y;
      EXPECT_NEAR(reduced.ptFeature[p].x, q.x * ax, 0.01);
      EXPECT_NEAR(reduced.ptFeature[p].y, q.y * ay, 0.01);
    }
    EXPECT_EQ(reduced.fFeatureRatio1, face.fFeatureRatio1);
    EXPECT_TRUE(face.vecCorrespondFaceIds.size() >= 1 && face.vecCorrespondFaceIds[0] == face.nFaceId);
    // The whole portrait's face: page (190 ... 310, 100 ... 230).
    wholePortrait = wholePortrait || (std::abs(CentreX(r) - 250.0f) < 40.0f && std::abs(CentreY(r) - 165.0f) < 40.0f);
    ASSERT_LT(k, image.vecAlignFaces.size());
    EXPECT_EQ(image.vecAlignFaces[k].rect.x, reduced.rcFace.x);
    EXPECT_EQ(image.vecAlignFaces[k].rect.width, reduced.rcFace.width);
    EXPECT_EQ(image.vecAlignFaces[k].faceKind, reduced.nFaceKind);
  }
  EXPECT_TRUE(scored);
  EXPECT_TRUE(wholePortrait);
  EXPECT_NEAR(image.fImageScore, total, 1e-4);
  int inside = 0, around = 0;
  for (const SIFTFeature& f : image.vecFeatures) {
    inside += f.nLocationType == 1;
    around += f.nLocationType == 2;
  }
  EXPECT_GT(inside, 0);
  EXPECT_GT(around, 0);

  // The interface answers from these records.
  int count = 0;
  ASSERT_EQ(object_->GetFaceInfoCount(0, count), S_OK);
  ASSERT_EQ(size_t(count), image.vecFaceIndex.size());
  std::vector<FS_FaceInfo> infos(static_cast<size_t>(count));
  ASSERT_EQ(object_->GetFaceInfos(0, infos.data(), count), S_OK);
  const QvRect& first = object_->Faces()[size_t(image.vecFaceIndex[0])].rcFace;
  EXPECT_EQ((std::vector<int>{infos[0].rect.left, infos[0].rect.top, infos[0].rect.right}),
            (std::vector<int>{first.x, first.y, first.x + first.width}));
  int width = 0, height = 0;
  ASSERT_EQ(object_->GetPreviewImageSize(0, width, height), S_OK);
  EXPECT_EQ((std::vector<int>{width, height}), (std::vector<int>{640, 309}));
}

TEST_F(AnalysisPhotos, OverlappingCropsMatchBothWaysAndLinkTheirFaces) {
  const ImageInfo& a = object_->Images()[0];
  const ImageInfo& b = object_->Images()[1];
  ASSERT_EQ(a.vecMatchInfo.size(), 2u);
  ASSERT_EQ(b.vecMatchInfo.size(), 2u);
  const ImageMatchInfo& forward = a.vecMatchInfo[1];
  const ImageMatchInfo& backward = b.vecMatchInfo[0];  // before its own entry
  EXPECT_EQ(forward.nImageId, 1);
  EXPECT_EQ(backward.nImageId, 0);
  EXPECT_FALSE(forward.vecMatches.empty());
  EXPECT_TRUE(backward.vecMatches.empty());
  // The shift at the analysis scale, and the reverse entry its inverse.
  const float sx = 1160.0f / 800.0f, sy = 560.0f / 386.0f;
  for (const auto& [x, y] : {std::pair{100.0f, 100.0f}, {400.0f, 200.0f}, {700.0f, 300.0f}}) {
    float px = 0, py = 0, qx = 0, qy = 0;
    Map(forward.fHomography, x, y, px, py);
    EXPECT_NEAR(px, x - kShiftX / sx, 2.0) << x << "," << y;
    EXPECT_NEAR(py, y - kShiftY / sy, 2.0) << x << "," << y;
    Map(backward.fHomography, px, py, qx, qy);
    EXPECT_NEAR(qx, x, 0.01);
    EXPECT_NEAR(qy, y, 0.01);
  }

  // Each face of the first crop that the second also shows is linked to the
  // face at its place there, both ways.
  int linked = 0;
  for (int32_t ia : a.vecFaceIndex) {
    const FaceInfo& fa = object_->Faces()[size_t(ia)];
    for (int32_t ib : b.vecFaceIndex) {
      const FaceInfo& fb = object_->Faces()[size_t(ib)];
      if (std::abs(CentreX(fb.rcFace) - (CentreX(fa.rcFace) - kShiftX)) > 15.0f ||
          std::abs(CentreY(fb.rcFace) - (CentreY(fa.rcFace) - kShiftY)) > 15.0f)
        continue;
      // Both faces list the same person's faces in image order.
      const std::vector<int32_t> person = {fa.nFaceId, fb.nFaceId};
      EXPECT_EQ(fa.vecCorrespondFaceIds, person);
      EXPECT_EQ(fb.vecCorrespondFaceIds, person);
      EXPECT_EQ(object_->PreviewFaces()[size_t(ia)].vecCorrespondFaceIds, fa.vecCorrespondFaceIds);
      ++linked;
    }
  }
  EXPECT_GE(linked, 2);
}

}  // namespace analysis_photo_test
