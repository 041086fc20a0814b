// The staged engine file driven on a real portrait (scikit-image's
// astronaut) as the edit tool module drives it: models loaded from files
// (the stand-in converted from OpenCV's frontal-face cascade and a
// regressor without features, which places its mean shape in the face
// box), the photo analysed, the face it found prepared, and what the
// retouches and the dumps give read back. Every call goes through the two
// exports and the tables by position.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AlignerFixture.h"
#include "FaceDetectFixture.h"
#include "Portrait.h"
#include "TestHarness.h"
#include "engutil/BasicClass/ColorConverter.h"
#include "photo/tests/SlotCall.h"
#include "skin/include/Faryn.h"

namespace {

// The photo's 8-bit pixels as the editor would hold them: 16-bit linear
// ProPhoto BGRA, alpha varying by column so that a lost alpha shows.
portrait::Photo ProPhotoOf(const cv::Mat& bgr) {
  engutil::ColorConverter::FillTables();
  portrait::Photo photo;
  photo.width = bgr.cols, photo.height = bgr.rows, photo.stride = (bgr.cols + 2) * 8;
  photo.pixels.assign(size_t(photo.stride / 2) * size_t(bgr.rows), 0);
  for (int y = 0; y < bgr.rows; ++y)
    for (int x = 0; x < bgr.cols; ++x) {
      const cv::Vec3b& c = bgr.at<cv::Vec3b>(y, x);
      uint16_t* p = photo.Pixel(x, y);
      engutil::ColorConverter::SRGBToProPhotoPixel(c[0], c[1], c[2], p);
      p[3] = uint16_t(60000 + x % 5000);
    }
  return photo;
}

bool Inside(const FY_Point32f& p, const FY_Rect& r) {
  return p.x >= float(r.left) && p.x < float(r.right) && p.y >= float(r.top) && p.y < float(r.bottom);
}


double Overlap(const FY_Rect& a, const cv::Rect& b) {
  const cv::Rect ours(a.left, a.top, a.right - a.left, a.bottom - a.top);
  const double inter = (ours & b).area();
  return inter / (ours.area() + b.area() - inter);
}

// Files and photo shared by every test: made once, read-only afterwards.
struct Shared {
  vxtest::TempDir dir;
  std::string cascade, regressor;
  cv::Mat bgr;
  portrait::Photo photo;
  cv::Rect openCvFace;  // the largest face OpenCV's own detector finds
};
Shared* g_shared = nullptr;

class FarynOnAPhoto : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_shared = new Shared;
    g_shared->bgr = cv::imread(VX_PORTRAIT, cv::IMREAD_COLOR);
    if (g_shared->bgr.empty()) return;
    g_shared->photo = ProPhotoOf(g_shared->bgr);
    g_shared->cascade = g_shared->dir / "Selvan.cade";
    if (!facetest::WriteStandIn(g_shared->cascade)) g_shared->cascade.clear();
    g_shared->regressor = g_shared->dir / "Faryn.regressor";
    if (alignertest::CountedModel({1}).SaveBinary(g_shared->regressor.c_str()) != 1) g_shared->regressor.clear();
    cv::Mat grey;
    cv::cvtColor(g_shared->bgr, grey, cv::COLOR_BGR2GRAY);
    cv::CascadeClassifier theirs(facetest::kOpenCvFrontalFace);
    std::vector<cv::Rect> found;
    if (!theirs.empty()) theirs.detectMultiScale(grey, found, 1.1, 3, 0, cv::Size(24, 24));
    for (const cv::Rect& r : found)
      if (r.area() > g_shared->openCvFace.area()) g_shared->openCvFace = r;
  }
  static void TearDownTestSuite() {
    delete g_shared;
    g_shared = nullptr;
  }

  void SetUp() override {
    ASSERT_FALSE(g_shared->bgr.empty()) << VX_PORTRAIT;
    ASSERT_FALSE(g_shared->cascade.empty());
    ASSERT_FALSE(g_shared->regressor.empty());
    ASSERT_GT(g_shared->openCvFace.area(), 0);
    m_handle = dlopen(VX_FARYN_MODULE, RTLD_LOCAL | RTLD_NOW);
    ASSERT_NE(m_handle, nullptr) << dlerror();
    m_create = reinterpret_cast<FarynCreateObjectFn>(dlsym(m_handle, "CreateFarynObject"));
    m_release = reinterpret_cast<FarynReleaseObjectFn>(dlsym(m_handle, "ReleaseFarynObject"));
    ASSERT_TRUE(m_create && m_release);
    void* out = nullptr;
    ASSERT_EQ(m_create(&IID_SKIN_BEAUTIFY, &out), S_OK);
    m_engine = static_cast<ISkinBeautify*>(out);
    void* view = nullptr;
    ASSERT_EQ(CallSlot(m_engine, 2, &IID_SKIN_BEAUTIFY_EX, &view), S_OK);
    m_ex = static_cast<ISkinBeautifyEx*>(view);
  }
  void TearDown() override {
    if (m_engine != nullptr) {
      auto* base = static_cast<IFarynBase*>(m_engine);
      EXPECT_EQ(m_release(&base), S_OK);
    }
    if (m_handle) dlclose(m_handle);
  }

  // Slot 3, then slot 4 until the loading thread has settled (1 loaded).
  void LoadModels() {
    ASSERT_EQ(CallSlot(m_engine, 3, g_shared->cascade.c_str(), g_shared->regressor.c_str()), S_OK);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    SB_InternalModelState state = 0;
    while (state == 0 && std::chrono::steady_clock::now() < end) {
      ASSERT_EQ(CallSlot(m_engine, 4, &state), S_OK);
      if (state == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(state, 1);
  }

  // Slots 5 to 7 on the photo: its one face and that face's landmarks.
  void Analyse(FY_Rect& face, SB_FaceAlignData& landmarks, bool smallWorkSize = false) {
    int count = -1;
    ASSERT_EQ(CallSlot(m_engine, 5, g_shared->photo.Image(), &count, smallWorkSize, false), S_OK);
    ASSERT_EQ(count, 1);
    FY_Rect rects[2] = {};
    EXPECT_EQ(CallSlot(m_engine, 6, rects, 2), E_FAIL);  // one more than found
    ASSERT_EQ(CallSlot(m_engine, 6, rects, 1), S_OK);
    face = rects[0];
    ASSERT_EQ(CallSlot(m_engine, 7, &face, &landmarks), S_OK);
  }

  // The engine analysed and its face prepared with the found landmarks.
  void Prepare(FY_Rect& face, SB_FaceAlignData& landmarks) {
    ASSERT_NO_FATAL_FAILURE(LoadModels());
    ASSERT_NO_FATAL_FAILURE(Analyse(face, landmarks));
    ASSERT_EQ(CallSlot(m_engine, 9, g_shared->photo.Image(), &face, &landmarks), S_OK);
  }

  // The maps' rectangle through EX slots 19 and 20 (the face mask read-out).
  FY_Rect MapsRectangle() {
    int w = 0, h = 0, stride = 0;
    EXPECT_EQ(CallSlot(m_ex, 19, &w, &h, &stride), S_OK);
    std::vector<unsigned char> pixels(size_t(std::max(stride, 0)) * size_t(std::max(h, 0)));
    FY_MaskImage mask{w, h, stride, 0, pixels.data()};
    FY_Rect where{};
    EXPECT_EQ(CallSlot(m_ex, 20, &mask, &where), S_OK);
    EXPECT_EQ(where.right - where.left, w);
    EXPECT_EQ(where.bottom - where.top, h);
    return where;
  }

  void* m_handle = nullptr;
  FarynCreateObjectFn m_create = nullptr;
  FarynReleaseObjectFn m_release = nullptr;
  ISkinBeautify* m_engine = nullptr;
  ISkinBeautifyEx* m_ex = nullptr;
};

// The face OpenCV's detector finds, found again from the loaded files, at
// the full and at the small detection size, with all 43 landmarks in its
// box; before the models are loaded the analysis is refused.
TEST_F(FarynOnAPhoto, TheFaceAndItsLandmarksAreFound) {
  int count = 7;
  EXPECT_EQ(CallSlot(m_engine, 5, g_shared->photo.Image(), &count, false, false), E_FAIL);
  EXPECT_EQ(count, 7);
  ASSERT_NO_FATAL_FAILURE(LoadModels());

  for (const bool small : {false, true}) {
    FY_Rect face{};
    SB_FaceAlignData landmarks{};
    ASSERT_NO_FATAL_FAILURE(Analyse(face, landmarks, small));
    printf("%s size: face (%d, %d, %d, %d)\n", small ? "small" : "full", face.left, face.top, face.right,
           face.bottom);
    EXPECT_GE(Overlap(face, g_shared->openCvFace), 0.5) << small;
    // The outline (28 to 36: jaw and chin) of the placed mean shape reaches
    // past the box of a frontal cascade, which ends at the mouth; the rest
    // lies in the box itself.
    const int w = face.right - face.left, h = face.bottom - face.top;
    const FY_Rect grown{face.left - w / 6, face.top - h / 6, face.right + w / 6, face.bottom + h / 6};
    for (int i = 0; i < kFaceLandmarkCount; ++i)
      EXPECT_TRUE(Inside(landmarks.points[i], i >= 28 && i <= 36 ? grown : face))
          << small << " point " << i << " (" << landmarks.points[i].x << ", " << landmarks.points[i].y << ")";
  }
}

// The eye lines (lids 5, 7, 14, 16, tails 4 and 15, heads 6 and 13) and
// the lips (23, 37 to 42) against the regressor's own fit in the same box:
// the refiners moved them onto the photo, and the six lip points they add
// lie in the mouth, the peaks above the lower edge.
TEST_F(FarynOnAPhoto, EyeLinesAndLipsAreRefined) {
  ASSERT_NO_FATAL_FAILURE(LoadModels());
  FY_Rect face{};
  SB_FaceAlignData refined{};
  ASSERT_NO_FATAL_FAILURE(Analyse(face, refined));

  engutil::RegFaceShapeAligner aligner;
  ASSERT_EQ(aligner.SetModelPath(g_shared->regressor.c_str()), 1);
  cv::Mat grey;
  cv::cvtColor(g_shared->bgr, grey, cv::COLOR_BGR2GRAY);
  engutil::QvImage image{grey.cols, grey.rows, 8, 1, int(grey.step), {0, 0, grey.cols, grey.rows}, grey.data,
                         true};
  engutil::RegFaceShape32f fitted{};
  ASSERT_EQ(aligner.AlignFace(&image, engutil::QvRect{face.left, face.top, face.right - face.left,
                                                      face.bottom - face.top},
                              fitted),
            1);
  // Each eye and the upper lip's dip moved, none by more than a tenth of
  // the face (an eye's half width); upper lids stay above lower lids.
  const float reach = float(face.right - face.left) / 10;
  auto moved = [&](int i) {
    return std::hypot(refined.points[i].x - fitted.pt[i].x, refined.points[i].y - fitted.pt[i].y);
  };
  for (const std::vector<int>& eye : {std::vector<int>{4, 5, 6, 7}, std::vector<int>{13, 14, 15, 16}}) {
    float most = 0;
    for (int i : eye) {
      printf("point %d: fitted (%.2f, %.2f), refined (%.2f, %.2f)\n", i, fitted.pt[i].x, fitted.pt[i].y,
             refined.points[i].x, refined.points[i].y);
      EXPECT_LE(moved(i), reach) << i;
      most = std::max(most, moved(i));
    }
    EXPECT_GE(most, 1.0f) << eye[0];
    EXPECT_LT(refined.points[eye[1]].y, refined.points[eye[3]].y) << eye[0];
    EXPECT_LT(refined.points[eye[0]].x, refined.points[eye[2]].x) << eye[0];
  }
  EXPECT_GT(moved(23), 0.5f);
  EXPECT_LE(moved(23), reach);

  // The lip points lie between the mouth corners and inside the face box,
  // in the rows from above the dip to below the lower lip's fitted edge.
  const FY_Point32f* p = refined.points;
  const float left = std::min(p[22].x, p[25].x), right = std::max(p[22].x, p[25].x);
  const float top = p[23].y - reach, bottom = p[27].y + reach;
  for (int i = 37; i < kFaceLandmarkCount; ++i) {
    printf("point %d: (%.2f, %.2f)\n", i, p[i].x, p[i].y);
    EXPECT_TRUE(Inside(p[i], face)) << i;
    EXPECT_TRUE(p[i].x >= left && p[i].x <= right && p[i].y >= top && p[i].y <= bottom) << i;
  }
  EXPECT_LT(std::max(p[37].y, p[38].y), std::min(p[39].y, p[40].y));  // peaks above the lower edge
  EXPECT_LT(p[41].x, p[42].x);
}

}  // namespace
