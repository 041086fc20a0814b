// The staged engine file driven on a real portrait (scikit-image's
// astronaut) as the edit tool module drives it: models loaded from files
// (the stand-in converted from OpenCV's frontal-face cascade and a
// regressor without features whose mean shape keeps the outline inside
// that cascade's box), the photo analysed, the face it found prepared, and what the
// retouches and the dumps give read back. Every call goes through the two
// exports and the tables by position.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "AlignerFixture.h"
#include "FaceDetectFixture.h"
#include "Portrait.h"
#include "TestHarness.h"
#include "engutil/colour/ColorConverter.h"
#include "SlotCall.h"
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

// The luminance of a linear ProPhoto BGRA pixel (the Y row of its RGB to
// XYZ matrix).
double Luminance(const uint16_t* p) { return 0.28804 * p[2] + 0.71188 * p[1] + 0.00008 * p[0]; }

bool Inside(const FY_Point32f& p, const FY_Rect& r) {
  return p.x >= float(r.left) && p.x < float(r.right) && p.y >= float(r.top) && p.y < float(r.bottom);
}

double Overlap(const FY_Rect& a, const cv::Rect& b) {
  const cv::Rect ours(a.left, a.top, a.right - a.left, a.bottom - a.top);
  const double inter = (ours & b).area();
  return inter / (ours.area() + b.area() - inter);
}

// The staged file, opened, and its two exports.
struct Module {
  void* handle = nullptr;
  FarynCreateObjectFn create = nullptr;
  FarynReleaseObjectFn release = nullptr;
};

// A new engine and its EX view.
void Open(const Module& module, ISkinBeautify*& engine, ISkinBeautifyEx*& ex) {
  void* out = nullptr;
  ASSERT_EQ(module.create(&IID_SKIN_BEAUTIFY, &out), S_OK);
  engine = static_cast<ISkinBeautify*>(out);
  void* view = nullptr;
  ASSERT_EQ(CallSlot(engine, 2, &IID_SKIN_BEAUTIFY_EX, &view), S_OK);
  ex = static_cast<ISkinBeautifyEx*>(view);
}

void Close(const Module& module, ISkinBeautify*& engine) {
  if (engine == nullptr) return;
  auto* base = static_cast<IFarynBase*>(engine);
  EXPECT_EQ(module.release(&base), S_OK);
  engine = nullptr;
}

// Slot 3, then slot 4 until the loading thread has settled (1 loaded).
void LoadModels(ISkinBeautify* engine, const std::string& cascade, const std::string& regressor) {
  ASSERT_EQ(CallSlot(engine, 3, cascade.c_str(), regressor.c_str()), S_OK);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  SB_InternalModelState state = 0;
  while (state == 0 && std::chrono::steady_clock::now() < end) {
    ASSERT_EQ(CallSlot(engine, 4, &state), S_OK);
    if (state == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(state, 1);
}

// Slots 5 to 7 on the photo: its one face and that face's landmarks.
void Analyse(ISkinBeautify* engine, portrait::Photo& photo, bool smallWorkSize, FY_Rect& face,
             SB_FaceAlignData& landmarks) {
  int count = -1;
  ASSERT_EQ(CallSlot(engine, 5, photo.Image(), &count, smallWorkSize, false), S_OK);
  ASSERT_EQ(count, 1);
  FY_Rect rects[2] = {};
  EXPECT_EQ(CallSlot(engine, 6, rects, 2), E_FAIL);  // one more than found
  ASSERT_EQ(CallSlot(engine, 6, rects, 1), S_OK);
  face = rects[0];
  ASSERT_EQ(CallSlot(engine, 7, &face, &landmarks), S_OK);
}

// Made once for the program: the photo, the model files and the opened
// file; and, for the tests that ask for it, one engine that loaded the
// models and analysed the photo at the small detection size (the slow part:
// CTest runs each test in a process of its own). Each test prepares that
// engine's face itself and lets it go again.
class PhotoSession : public ::testing::Environment {
 public:
  void SetUp() override {
    bgr = cv::imread(VX_PORTRAIT, cv::IMREAD_COLOR);
    ASSERT_FALSE(bgr.empty()) << VX_PORTRAIT;
    photo = ProPhotoOf(bgr);
    cascade = dir / "Selvan.cade";
    ASSERT_TRUE(facetest::WriteStandIn(cascade));
    regressor = dir / "Faryn.regressor";
    ASSERT_EQ(alignertest::BoxFittedModel().SaveBinary(regressor.c_str()), 1);
    module.handle = dlopen(VX_FARYN_MODULE, RTLD_LOCAL | RTLD_NOW);
    ASSERT_NE(module.handle, nullptr) << dlerror();
    module.create = reinterpret_cast<FarynCreateObjectFn>(dlsym(module.handle, "CreateFarynObject"));
    module.release = reinterpret_cast<FarynReleaseObjectFn>(dlsym(module.handle, "ReleaseFarynObject"));
    ASSERT_TRUE(module.create && module.release);
    ready = true;
  }
  void TearDown() override {
    if (module.release != nullptr) Close(module, engine);
    if (module.handle != nullptr) dlclose(module.handle);
  }

  // The analysed engine, made on the first call.
  void Analysed() {
    ASSERT_TRUE(ready);
    if (analysed) return;
    ASSERT_FALSE(tried) << "the analysis failed in an earlier test";
    tried = true;
    ASSERT_NO_FATAL_FAILURE(Open(module, engine, ex));
    ASSERT_NO_FATAL_FAILURE(LoadModels(engine, cascade, regressor));
    ASSERT_NO_FATAL_FAILURE(Analyse(engine, photo, true, face, landmarks));
    analysed = true;
  }

  bool ready = false, tried = false, analysed = false;
  vxtest::TempDir dir;
  std::string cascade, regressor;
  cv::Mat bgr;
  portrait::Photo photo;
  Module module;
  ISkinBeautify* engine = nullptr;
  ISkinBeautifyEx* ex = nullptr;
  FY_Rect face{};
  SB_FaceAlignData landmarks{};
};
PhotoSession* const g_session =
    static_cast<PhotoSession*>(::testing::AddGlobalTestEnvironment(new PhotoSession));

class FarynOnAPhoto : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(g_session->Analysed());
    m_engine = g_session->engine;
    m_ex = g_session->ex;
  }
  // The shared engine's face let go, its switches off again.
  void TearDown() override {
    if (m_engine == nullptr) return;
    EXPECT_EQ(CallSlot(m_engine, 10), S_OK);
    for (int slot : {6, 8}) EXPECT_EQ(CallSlot(m_ex, slot, false), S_OK);
    EXPECT_EQ(CallSlot(m_ex, 5, ""), S_OK);
  }

  // Slot 9 with the face and landmarks the analysis found.
  void Prepare() {
    ASSERT_EQ(CallSlot(m_engine, 9, g_session->photo.Image(), &g_session->face, &g_session->landmarks), S_OK);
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

  ISkinBeautify* m_engine = nullptr;
  ISkinBeautifyEx* m_ex = nullptr;
};

// All 43 landmarks of a face inside its detector box, the outline (28 to
// 36, jaw and chin) included.
void ExpectLandmarksInside(const FY_Rect& face, const SB_FaceAlignData& landmarks, const char* what) {
  int inside = 0;
  for (int i = 0; i < kFaceLandmarkCount; ++i) {
    inside += Inside(landmarks.points[i], face);
    EXPECT_TRUE(Inside(landmarks.points[i], face))
        << what << " point " << i << " (" << landmarks.points[i].x << ", " << landmarks.points[i].y << ")";
  }
  EXPECT_EQ(inside, kFaceLandmarkCount) << what;
}

// The face OpenCV's detector finds, found by a new engine from the loaded
// files at the full and at the small detection size, with its 43
// landmarks; before the models are loaded the analysis is refused.
TEST(FarynPhotoAnalysis, TheFaceAndItsLandmarksAreFound) {
  ASSERT_TRUE(g_session->ready);
  // OpenCV's own detector with the cascade the stand-in is converted from
  // (scale step 1.1, 3 neighbours, 24 x 24 at least) finds the astronaut's
  // face here.
  const cv::Rect openCvFace(177, 66, 95, 95);
  ISkinBeautify* engine = nullptr;
  ISkinBeautifyEx* ex = nullptr;
  ASSERT_NO_FATAL_FAILURE(Open(g_session->module, engine, ex));
  int count = 7;
  EXPECT_EQ(CallSlot(engine, 5, g_session->photo.Image(), &count, false, false), E_FAIL);
  EXPECT_EQ(count, 7);
  ASSERT_NO_FATAL_FAILURE(LoadModels(engine, g_session->cascade, g_session->regressor));
  for (const bool small : {false, true}) {
    FY_Rect face{};
    SB_FaceAlignData landmarks{};
    ASSERT_NO_FATAL_FAILURE(Analyse(engine, g_session->photo, small, face, landmarks));
    printf("%s size: face (%d, %d, %d, %d)\n", small ? "small" : "full", face.left, face.top, face.right,
           face.bottom);
    EXPECT_GE(Overlap(face, openCvFace), 0.5) << small;
    ExpectLandmarksInside(face, landmarks, small ? "small" : "full");
  }
  Close(g_session->module, engine);
}

// A 4000 x 3000 photo is detected on its 800 x 600 copy: the astronaut
// drawn five times larger into it, so that the copy holds it at its own
// size at (140, 40), is found there and stored five times larger (every
// side a multiple of 5), its 43 landmarks inside that box.
TEST(FarynPhotoAnalysis, ALargePhotoIsDetectedOnItsReducedCopy) {
  ASSERT_TRUE(g_session->ready);
  portrait::Photo& small = g_session->photo;
  portrait::Photo large;
  large.width = 4000, large.height = 3000, large.stride = (large.width + 2) * 8;
  large.pixels.resize(size_t(large.stride / 2) * size_t(large.height));
  cv::Mat canvas(large.height, large.width, CV_16UC4, large.pixels.data(), size_t(large.stride));
  canvas.setTo(cv::Scalar(20000, 20000, 20000, 65535));
  const cv::Mat source(small.height, small.width, CV_16UC4, small.pixels.data(), size_t(small.stride));
  cv::Mat enlarged;
  cv::resize(source, enlarged, cv::Size(5 * small.width, 5 * small.height), 0, 0, cv::INTER_LINEAR);
  enlarged.copyTo(canvas(cv::Rect(700, 200, enlarged.cols, enlarged.rows)));

  ISkinBeautify* engine = nullptr;
  ISkinBeautifyEx* ex = nullptr;
  ASSERT_NO_FATAL_FAILURE(Open(g_session->module, engine, ex));
  ASSERT_NO_FATAL_FAILURE(LoadModels(engine, g_session->cascade, g_session->regressor));
  FY_Rect face{};
  SB_FaceAlignData landmarks{};
  ASSERT_NO_FATAL_FAILURE(Analyse(engine, large, false, face, landmarks));
  printf("large photo: face (%d, %d, %d, %d)\n", face.left, face.top, face.right, face.bottom);
  for (const int side : {face.left, face.top, face.right, face.bottom}) EXPECT_EQ(side % 5, 0) << side;
  EXPECT_GE(Overlap(face, cv::Rect(5 * (177 + 140), 5 * (66 + 40), 5 * 95, 5 * 95)), 0.5);
  ExpectLandmarksInside(face, landmarks, "large");
  Close(g_session->module, engine);
}

// The eye lines (lids 5, 7, 14, 16, tails 4 and 15, heads 6 and 13) and
// the lips (23, 37 to 42) against the regressor's own fit in the same box:
// the refiners moved them onto the photo, and the six lip points they add
// lie in the mouth, the peaks above the lower edge.
TEST_F(FarynOnAPhoto, EyeLinesAndLipsAreRefined) {
  const FY_Rect& face = g_session->face;
  const SB_FaceAlignData& refined = g_session->landmarks;

  engutil::RegFaceShapeAligner aligner;
  ASSERT_EQ(aligner.SetModelPath(g_session->regressor.c_str()), 1);
  cv::Mat grey;
  cv::cvtColor(g_session->bgr, grey, cv::COLOR_BGR2GRAY);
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

// The edit tool module's anti-shine on the analysed face (slot 9 with the
// landmarks slot 7 gave, slot 11, slot 10). Against the conversions' round
// trip (strength 0) only pixels brighter than the face's median darken,
// nearly all of that in the face box, and the more the stronger the call;
// outside the reported rectangle nothing changes, alpha nowhere.
TEST_F(FarynOnAPhoto, TheFaceLosesItsShineInsideItsRectangleOnly) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const FY_Rect& face = g_session->face;
  portrait::Photo& photo = g_session->photo;
  std::vector<double> faceLuminance;
  for (int y = face.top; y < face.bottom; ++y)
    for (int x = face.left; x < face.right; ++x) faceLuminance.push_back(Luminance(photo.Pixel(x, y)));
  std::nth_element(faceLuminance.begin(), faceLuminance.begin() + faceLuminance.size() / 2, faceLuminance.end());
  const double median = faceLuminance[faceLuminance.size() / 2];

  portrait::Photo trip = photo;
  FY_Rect tripModified{};
  ASSERT_EQ(CallSlot(m_engine, 11, photo.Image(), trip.Image(), &tripModified, 0), S_OK);
  std::vector<uint8_t> shine;  // the pixels the strongest call darkens
  double previousMean = 0;
  for (const int strength : {100, 60, 20}) {
    portrait::Photo result = photo;
    FY_Rect modified{};
    ASSERT_EQ(CallSlot(m_engine, 11, photo.Image(), result.Image(), &modified, strength), S_OK);
    EXPECT_EQ(std::memcmp(&modified, &tripModified, sizeof modified), 0);
    EXPECT_TRUE(modified.left <= face.left && modified.top <= face.top && modified.right >= face.right &&
                modified.bottom >= face.bottom);
    if (shine.empty()) shine.assign(size_t(photo.width) * size_t(photo.height), 0);
    double drop = 0, dropInFace = 0, sum = 0;
    int count = 0;
    for (int y = 0; y < photo.height; ++y)
      for (int x = 0; x < photo.width; ++x) {
        const uint16_t *source = photo.Pixel(x, y), *round = trip.Pixel(x, y), *out = result.Pixel(x, y);
        ASSERT_EQ(out[3], source[3]) << x << "," << y;
        const bool inside = x >= modified.left && x < modified.right && y >= modified.top && y < modified.bottom;
        if (!inside) {
          ASSERT_EQ(std::memcmp(out, source, 8), 0) << x << "," << y;
        }
        uint8_t& marked = shine[size_t(y) * size_t(photo.width) + size_t(x)];
        if (strength == 100) marked = std::memcmp(out, round, 8) != 0;
        if (!marked) {
          EXPECT_EQ(std::memcmp(out, round, 8), 0) << strength << " " << x << "," << y;
          continue;
        }
        const double d = Luminance(round) - Luminance(out);
        // The pull toward the skin colour moves the chroma too: a pixel just
        // above the threshold may gain a few levels of 65535.
        EXPECT_GE(d, -16) << x << "," << y;
        EXPECT_GE(Luminance(source), median) << x << "," << y;
        drop += d;
        if (x >= face.left && x < face.right && y >= face.top && y < face.bottom) dropInFace += d;
        sum += Luminance(out);
        ++count;
      }
    const double mean = sum / std::max(count, 1);
    printf("strength %d: %d pixels darkened, mean luminance %.0f, %.0f %% of the darkening in the face box\n", strength,
           count, mean, 100 * dropInFace / std::max(drop, 1.0));
    EXPECT_GT(count, 100);
    EXPECT_GE(dropInFace, 0.8 * drop);
    if (strength < 100) {
      EXPECT_GT(mean, previousMean);
    }
    previousMean = mean;
  }

  EXPECT_EQ(CallSlot(m_engine, 10), S_OK);
  portrait::Photo result = photo;
  FY_Rect modified{};
  EXPECT_EQ(CallSlot(m_engine, 11, photo.Image(), result.Image(), &modified, 60), E_FAIL);
}

// The dumps of the set-up, written when EX slots 5, 6 and 8 asked for them
// before slot 9, read back as grey pictures of the maps' rectangle.
class FarynDumpsOnAPhoto : public FarynOnAPhoto {
 protected:
  void PrepareWithDumps() {
    ASSERT_EQ(CallSlot(m_ex, 5, m_dumps.path().c_str()), S_OK);
    ASSERT_EQ(CallSlot(m_ex, 6, true), S_OK);
    ASSERT_EQ(CallSlot(m_ex, 8, true), S_OK);
    ASSERT_NO_FATAL_FAILURE(Prepare());
    m_maps = MapsRectangle();
  }
  cv::Mat Dump(const std::string& name) {
    cv::Mat m = cv::imread(m_dumps / name, cv::IMREAD_GRAYSCALE);
    EXPECT_EQ(m.cols, m_maps.right - m_maps.left) << name;
    EXPECT_EQ(m.rows, m_maps.bottom - m_maps.top) << name;
    return m;
  }
  // A landmark, or the mean of several, in the maps' coordinates.
  cv::Point At(std::initializer_list<int> points, float up = 0) const {
    float x = 0, y = 0;
    for (int i : points) x += g_session->landmarks.points[i].x, y += g_session->landmarks.points[i].y;
    const float n = float(points.size());
    return cv::Point(int(std::lround(x / n)) - m_maps.left, int(std::lround(y / n - up)) - m_maps.top);
  }
  vxtest::TempDir m_dumps;
  FY_Rect m_maps{};
};

// The skin probability: high on both cheeks (between the jaw's side and
// the nose's wing), 0 in the four corners (the studio backdrop above, the
// suit below).
TEST_F(FarynDumpsOnAPhoto, SkinProbabilityIsHighOnTheCheeksAndZeroOnTheBackground) {
  ASSERT_NO_FATAL_FAILURE(PrepareWithDumps());
  const std::string stem = std::to_string(m_maps.left) + "_" + std::to_string(m_maps.top) + "_" +
                           std::to_string(m_maps.right - m_maps.left) + "_" +
                           std::to_string(m_maps.bottom - m_maps.top) + "_";
  const cv::Mat probability = Dump(stem + "skin_probability.png");
  ASSERT_FALSE(probability.empty());
  for (const cv::Point cheek : {At({30, 18}), At({34, 20})}) {
    const double mean = cv::mean(probability(cv::Rect(cheek.x - 2, cheek.y - 2, 5, 5)))[0];
    printf("cheek (%d, %d): %.0f\n", cheek.x, cheek.y, mean);
    EXPECT_GE(mean, 128) << cheek;
  }
  const int w = probability.cols, h = probability.rows, side = 12;
  for (const cv::Point corner : {cv::Point(0, 0), cv::Point(w - side, 0), cv::Point(0, h - side),
                                 cv::Point(w - side, h - side)}) {
    double lowest = 0, highest = 0;
    cv::minMaxLoc(probability(cv::Rect(corner.x, corner.y, side, side)), &lowest, &highest);
    EXPECT_EQ(highest, 0) << corner;
  }
}

// The facial mask has the eyes, the nose and the mouth cut out of the skin
// and keeps the cheeks and the forehead (just above the brows: the fringe
// covers the rest); the weight map grades the
// forehead upward from 160 toward 64 above the face's 255 and the neck
// downward from at most 128 below the chin (down the column between the
// eyes).
TEST_F(FarynDumpsOnAPhoto, FacialMaskHasTheFeaturesCutAndTheWeightMapGradesTheForehead) {
  ASSERT_NO_FATAL_FAILURE(PrepareWithDumps());
  const cv::Mat mask = Dump("facial_dump1_mask.png"), weight = Dump("facial_dump2_weight.png");
  ASSERT_FALSE(mask.empty());
  ASSERT_FALSE(weight.empty());
  const float h = float(g_session->face.bottom - g_session->face.top);
  struct Probe {
    const char* what;
    cv::Point at;
    int value;
  };
  for (const Probe& probe : {Probe{"left eye", At({4, 5, 6, 7}), 0}, Probe{"right eye", At({13, 14, 15, 16}), 0},
                             Probe{"nose", At({18, 20}), 0}, Probe{"mouth", At({22, 25, 23, 27}), 0},
                             Probe{"left cheek", At({30, 18}), 255}, Probe{"right cheek", At({34, 20}), 255},
                             Probe{"forehead", At({1, 10}, 0.06f * h), 255}})
    EXPECT_EQ(mask.at<uint8_t>(probe.at), probe.value) << probe.what << " " << probe.at;

  // The column's runs: 0, the graded forehead, the face at 255, the graded
  // neck, 0. A run's first and last rows may be blended by the turn.
  const int x = At({5, 14}).x;
  std::vector<int> column;
  for (int y = 0; y < weight.rows; ++y) column.push_back(weight.at<uint8_t>(y, x));
  const auto top = std::find_if(column.begin(), column.end(), [](int v) { return v != 0; });
  const auto face = std::find(top, column.end(), 255);
  const auto neck = std::find_if(face, column.end(), [](int v) { return v != 255; });
  const auto end = std::find(neck, column.end(), 0);
  ASSERT_GT(face - top, 10);
  ASSERT_GT(end - neck, 5);
  EXPECT_LE(top[1], 80);
  EXPECT_GE(face[-2], 150);
  for (auto v = top + 1; v + 2 < face; ++v) {
    EXPECT_GE(v[0], 60);
    EXPECT_LE(v[0], v[1]) << "forehead row " << v - column.begin();
  }
  EXPECT_LT(At({19}).y, neck - column.begin());  // the nose in the face's 255
  EXPECT_GT(At({19}).y, face - column.begin());
  for (auto v = neck + 1; v + 2 < end; ++v) {
    EXPECT_GE(v[0], 32);
    EXPECT_LE(v[0], 128);
    EXPECT_GE(v[0], v[1]) << "neck row " << v - column.begin();
  }
}

}  // namespace
