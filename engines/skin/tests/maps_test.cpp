// The face set-up and the skin maps on a drawn portrait (maps, refusals,
// failed allocations, dumps, worker counts), the map steps on small
// prepared states, and the whitening on the portrait and on prepared maps.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FailingAlloc.h"
#include "FakeHost.h"
#include "Portrait.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "skin/engine/SkinBeautify.h"

namespace {

using engutil::QvImage;
using engutil::QvImagePtr;
using engutil::QvPoint;
using engutil::QvRect;
using skin::SkinBeautify;

std::unique_ptr<SkinBeautify> MakeEngine(int threads) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", threads}});
  return std::make_unique<SkinBeautify>();
}

int At(const QvImage* map, int x, int y) { return map->imageData[int64_t(map->rowStride) * y + x]; }

QvImage* NewMap(int w, int h, uint8_t value) {
  QvImage* map = engutil::qvCreateImage({w, h}, 8, 1);
  std::memset(map->imageData, value, size_t(map->rowStride) * size_t(h));
  return map;
}

bool SameMap(const QvImage* a, const QvImage* b) {
  if (a->width != b->width || a->height != b->height) return false;
  for (int y = 0; y < a->height; ++y)
    if (std::memcmp(a->imageData + int64_t(a->rowStride) * y, b->imageData + int64_t(b->rowStride) * y,
                    size_t(a->width)) != 0)
      return false;
  return true;
}

// Every per-face image released.
void ExpectNoFaceImages(const SkinBeautify& e) {
  for (const QvImage* map : {e.m_skin_binary_map, e.m_skin_probability_map, e.m_skin_feather_map, e.m_skin_region_mask,
                             e.m_face_feather_map, e.m_whitening_map, e.m_face_mask, e.m_skin_similarity_map,
                             e.m_work_ycbcr_image, e.m_facial_mask.skinMask, e.m_facial_mask.weightMap})
    EXPECT_EQ(map, nullptr);
}

// ---- the work rectangle ----

TEST(SkinWorkRectangle, EnlargedFaceMarginAndClipping) {
  struct Case {
    QvRect face, enlarged;
    int margin;
    QvRect work;
  };
  const Case cases[] = {
      {{1000, 800, 600, 700}, {820, 450, 960, 1960}, 73, {747, 377, 1106, 2106}},
      {{10, 10, 12, 12}, {6, 4, 20, 34}, 2, {4, 2, 24, 38}},  // w + h below 120: the least margin
      {{0, 0, 100, 100}, {0, 0, 130, 230}, 9, {0, 0, 139, 239}},  // clipped at the corner
      {{3900, 1000, 100, 100}, {3870, 950, 130, 280}, 10, {3860, 940, 140, 300}},  // ends at x = 4000
      // Fields near the integer limits neither wrap nor leave the image.
      {{INT32_MAX - 10, 100, INT32_MAX, 100}, {4000, 50, 0, 280}, 7, {3993, 43, 7, 294}},
      {{-INT32_MAX, 0, INT32_MAX, 100}, {0, 0, 4000, 230}, 105, {0, 0, 4000, 335}},
  };
  const std::unique_ptr<SkinBeautify> engine = MakeEngine(1);
  SkinBeautify& e = *engine;
  for (const Case& c : cases) {
    const QvRect work = e.EnlargeFaceROI(c.face, {4000, 3000});
    const QvRect& r = e.m_skin_region_rect;
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}),
              (std::vector<int>{c.enlarged.x, c.enlarged.y, c.enlarged.width, c.enlarged.height}));
    EXPECT_EQ(e.m_skin_region_margin, c.margin);
    EXPECT_EQ((std::vector<int>{work.x, work.y, work.width, work.height}),
              (std::vector<int>{c.work.x, c.work.y, c.work.width, c.work.height}));
  }
}

// ---- the set-up on the drawn portrait ----

class SkinPortrait : public ::testing::Test {
 protected:
  void SetUp() override {
    m_engine = MakeEngine(8);
    m_photo = portrait::MakePhoto();
  }
  HRESULT Init(SkinBeautify& e) { return e.InitBeautify(m_photo.Image(), portrait::kFace, m_landmarks); }
  // Map pixel of image point (x, y).
  static int MapAt(const QvImage* map, int x, int y) { return At(map, x - portrait::kWorkX, y - portrait::kWorkY); }

  std::unique_ptr<SkinBeautify> m_engine;
  portrait::Photo m_photo;
  SB_FaceAlignData m_landmarks = portrait::Landmarks();
};

TEST_F(SkinPortrait, MapsCoverTheSkinOnly) {
  SkinBeautify& e = *m_engine;
  ASSERT_EQ(Init(e), S_OK);
  EXPECT_TRUE(e.m_beautify_ready);
  const QvRect r = e.m_skin_map_rect;
  EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}),
            (std::vector<int>{portrait::kWorkX, portrait::kWorkY, portrait::kWorkWidth, portrait::kWorkHeight}));
  EXPECT_EQ(e.m_skin_binary_map->width, portrait::kWorkWidth);
  // Only the set-up reads these.
  EXPECT_EQ(e.m_work_ycbcr_image, nullptr);
  EXPECT_EQ(e.m_skin_similarity_map, nullptr);
  EXPECT_NE(e.m_facial_mask.skinMask, nullptr);

  struct Probe {
    const char* what;
    int x, y;
    bool skin;
  };
  for (const Probe p : {Probe{"left cheek", 150, 210, true}, Probe{"right cheek", 250, 210, true},
                        Probe{"nose", 200, 195, true}, Probe{"chin", 200, 270, true},
                        Probe{"left eye", 172, 160, false}, Probe{"right eye", 228, 160, false},
                        Probe{"mouth", 200, 241, false}, Probe{"background left", 90, 200, false},
                        Probe{"background right", 315, 150, false}, Probe{"background below", 200, 350, false}}) {
    EXPECT_EQ(MapAt(e.m_skin_binary_map, p.x, p.y), p.skin ? 255 : 0) << p.what;
    if (p.skin) {
      EXPECT_GT(MapAt(e.m_skin_probability_map, p.x, p.y), 150) << p.what;
      EXPECT_GT(MapAt(e.m_face_mask, p.x, p.y), 0) << p.what;
    } else if (p.what[0] == 'b') {
      EXPECT_EQ(MapAt(e.m_skin_probability_map, p.x, p.y), 0) << p.what;
    }
  }
  // The feathered maps are cut at the eyes; the band above the eyes lies
  // between the jaw's top corners.
  EXPECT_LT(MapAt(e.m_skin_feather_map, 172, 160), MapAt(e.m_skin_feather_map, 150, 210));
  EXPECT_GT(MapAt(e.m_whitening_map, 200, 145), 0);
  EXPECT_EQ(MapAt(e.m_whitening_map, 200, 260), 0);
  // Outside the enlarged face the probability is 0 (the work rectangle's
  // margin).
  EXPECT_EQ(At(e.m_skin_probability_map, 5, 100), 0);

  EXPECT_EQ(e.UnInitBeautify(), S_OK);
  EXPECT_FALSE(e.m_beautify_ready);
  ExpectNoFaceImages(e);
}

// A patch of background colour on the cheek: no skin by its colour, yet
// skin in the binary map, since the face polygon always is.
TEST_F(SkinPortrait, TheFacePolygonIsSkinWhateverItsColour) {
  const uint16_t* blue = m_photo.Pixel(5, 5);
  for (int y = 200; y < 220; ++y)
    for (int x = 140; x < 160; ++x) std::memcpy(m_photo.Pixel(x, y), blue, 6);
  ASSERT_EQ(Init(*m_engine), S_OK);
  EXPECT_EQ(MapAt(m_engine->m_skin_binary_map, 150, 210), 255);
  EXPECT_LE(MapAt(m_engine->m_skin_probability_map, 150, 210), 70);
  EXPECT_GT(MapAt(m_engine->m_skin_probability_map, 250, 210), 150);
}

// A second set-up without a release between replaces every map: their
// sizes follow the new face's work rectangle.
TEST_F(SkinPortrait, ASecondFaceReplacesEveryMap) {
  ASSERT_EQ(Init(*m_engine), S_OK);
  const FY_Rect smaller{150, 130, 250, 260};  // enlarged (120, 65, 160, 335), margin 12
  ASSERT_EQ(m_engine->InitBeautify(m_photo.Image(), smaller, m_landmarks), S_OK);
  const QvRect r = m_engine->m_skin_map_rect;
  EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}), (std::vector<int>{108, 53, 184, 347}));
  for (const QvImage* map : {m_engine->m_skin_binary_map, m_engine->m_skin_probability_map,
                             m_engine->m_skin_feather_map, m_engine->m_face_mask, m_engine->m_whitening_map,
                             m_engine->m_skin_region_mask, m_engine->m_face_feather_map}) {
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->width, 184);
    EXPECT_EQ(map->height, 347);
  }
  EXPECT_EQ(m_engine->m_facial_mask.skinMask->width, 184);
}

TEST_F(SkinPortrait, OneAndEightWorkersGiveTheSameMaps) {
  std::unique_ptr<SkinBeautify> single = MakeEngine(1);
  ASSERT_EQ(Init(*single), S_OK);
  ASSERT_EQ(Init(*m_engine), S_OK);
  for (auto map : {&SkinBeautify::m_skin_probability_map, &SkinBeautify::m_skin_binary_map,
                   &SkinBeautify::m_skin_feather_map, &SkinBeautify::m_face_mask, &SkinBeautify::m_whitening_map})
    EXPECT_TRUE(SameMap((*single).*map, (*m_engine).*map));
}

TEST_F(SkinPortrait, RefusedInputsLeaveTheObjectNotReady) {
  struct Case {
    const char* what;
    FY_Image image;
    FY_Rect face;
    float landmarkX;
  };
  FY_Image image = m_photo.Image();
  FY_Image format = image, narrow = image, nopixels = image;
  format.format = 1;
  narrow.stride = portrait::kWidth * 8 - 1;
  nopixels.p_data = nullptr;
  const Case cases[] = {
      {"fourth field 1", format, portrait::kFace, 200},
      {"stride below a row", narrow, portrait::kFace, 200},
      {"no pixels", nopixels, portrait::kFace, 200},
      {"face outside", image, {5000, 5000, 5010, 5010}, 200},
      {"right before left", image, {270, 110, 130, 280}, 200},
      {"fields near the limits", image, {INT32_MIN, 0, INT32_MAX, 10}, 200},
      {"a face far larger than the photo", image, {-2000000000, -2000000000, 300, 300}, 200},
      {"a face wider than twice the photo", image, {-450, 100, 351, 300}, 200},
      {"landmark not a number", image, portrait::kFace, NAN},
      {"landmark beyond 2^24", image, portrait::kFace, 3.0e9f},
  };
  for (const Case& c : cases) {
    // A ready object first: a refused set-up also drops the previous face.
    ASSERT_EQ(Init(*m_engine), S_OK);
    SB_FaceAlignData landmarks = m_landmarks;
    landmarks.points[28].x = c.landmarkX;
    EXPECT_EQ(m_engine->InitBeautify(c.image, c.face, landmarks), E_FAIL) << c.what;
    EXPECT_FALSE(m_engine->m_beautify_ready) << c.what;
    ExpectNoFaceImages(*m_engine);
  }
  // Twice the photo's width, overhanging both sides, is still a face.
  EXPECT_EQ(m_engine->InitBeautify(image, {-400, 100, 400, 300}, m_landmarks), S_OK);
}

// Every allocation of the set-up failed in turn: each fails the set-up,
// leaving the object not ready and holding no per-face image.
TEST_F(SkinPortrait, AFailedAllocationIsNeverAReadyObject) {
  int refused = 0;
  for (int k = 0;; ++k) {
    failalloc::FailAfter(k);
    const HRESULT result = Init(*m_engine);
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    if (!failed) {
      EXPECT_EQ(result, S_OK);
      break;
    }
    ++refused;
    EXPECT_EQ(result, E_FAIL) << k;
    EXPECT_FALSE(m_engine->m_beautify_ready) << k;
    ExpectNoFaceImages(*m_engine);
    ASSERT_LT(k, 500);
  }
  EXPECT_GT(refused, 10);
  EXPECT_EQ(m_engine->UnInitBeautify(), S_OK);
}

TEST_F(SkinPortrait, DumpsOnlyWhenSwitchedOn) {
  char pattern[] = "/tmp/skin_maps_dumpXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  auto exists = [&](const std::string& name) {
    struct stat s {};
    return stat((folder + "/" + name).c_str(), &s) == 0;
  };
  const std::string prefix = "74_11_252_389_";
  const char* names[] = {"skin_binary.png", "skin_probability.png", "skin_feather.png"};
  ASSERT_EQ(m_engine->SetDebugDumpFolder(folder.c_str()), S_OK);
  ASSERT_EQ(Init(*m_engine), S_OK);
  for (const char* name : names) EXPECT_FALSE(exists(prefix + name)) << name;
  EXPECT_FALSE(exists("facial_dump1_mask.png"));

  m_engine->SetEnableDumpSkinMap(true);
  m_engine->SetDumpFacialMask(true);
  m_engine->SetEnableNewAlgorithm(true);
  ASSERT_EQ(Init(*m_engine), S_OK);
  for (const char* name : names) EXPECT_TRUE(exists(prefix + name)) << name;
  EXPECT_TRUE(exists("facial_dump1_mask_new.png"));
  EXPECT_TRUE(exists("facial_dump2_weight_new.png"));
  std::filesystem::remove_all(folder);
}

// ---- whitening on the portrait ----

TEST_F(SkinPortrait, WhiteningLiftsTheFaceInsideTheMapsOnly) {
  ASSERT_EQ(Init(*m_engine), S_OK);
  const std::vector<uint16_t> original = m_photo.pixels;
  portrait::Photo out = m_photo;
  FY_Rect modified{-1, -1, -1, -1};

  ASSERT_EQ(m_engine->SkinWhitening(m_photo.Image(), out.Image(), modified, 0), S_OK);
  EXPECT_EQ(out.pixels, original);  // strength 0 changes nothing at all

  ASSERT_EQ(m_engine->SkinWhitening(m_photo.Image(), out.Image(), modified, 100), S_OK);
  EXPECT_EQ((std::vector<int>{modified.left, modified.top, modified.right, modified.bottom}),
            (std::vector<int>{portrait::kWorkX, portrait::kWorkY, portrait::kWorkX + portrait::kWorkWidth,
                              portrait::kWorkY + portrait::kWorkHeight}));
  int lifted = 0;
  for (int y = 0; y < portrait::kHeight; ++y)
    for (int x = 0; x < portrait::kWidth; ++x) {
      const uint16_t* before = m_photo.Pixel(x, y);
      const uint16_t* after = out.Pixel(x, y);
      ASSERT_EQ(after[3], before[3]) << x << "," << y;  // alpha kept
      const bool inside = x >= modified.left && x < modified.right && y >= modified.top && y < modified.bottom;
      if (!inside) {
        ASSERT_EQ(std::memcmp(after, before, 8), 0) << x << "," << y;
      } else if (std::memcmp(after, before, 8) != 0) {
        ++lifted;
        EXPECT_GE(after[1], before[1]) << x << "," << y;
      }
    }
  EXPECT_GT(lifted, 10000);
  EXPECT_EQ(std::memcmp(out.Pixel(80, 390), m_photo.Pixel(80, 390), 8), 0);  // background far from the face
  // The cheek is brighter: skin mean Y about 176, a lift of (200 - 176) / 2.
  EXPECT_GT(out.Pixel(150, 210)[1], m_photo.Pixel(150, 210)[1] + 1000);
}

TEST_F(SkinPortrait, WhiteningRefusals) {
  portrait::Photo out = m_photo;
  FY_Rect modified{-1, -1, -1, -1};
  EXPECT_EQ(m_engine->SkinWhitening(m_photo.Image(), out.Image(), modified, 50), E_FAIL);  // not prepared
  ASSERT_EQ(Init(*m_engine), S_OK);
  FY_Image smaller = m_photo.Image();
  smaller.width -= 1;
  FY_Image other = out.Image();
  other.height -= 1;
  struct Case {
    const char* what;
    FY_Image source, destination;
    int strength;
  };
  for (const Case& c : {Case{"strength 101", m_photo.Image(), out.Image(), 101},
                        Case{"strength -1", m_photo.Image(), out.Image(), -1},
                        Case{"source of another size", smaller, out.Image(), 50},
                        Case{"destination of another size", m_photo.Image(), other, 50}}) {
    EXPECT_EQ(m_engine->SkinWhitening(c.source, c.destination, modified, c.strength), E_FAIL) << c.what;
    EXPECT_EQ(modified.left, -1) << c.what;
    EXPECT_EQ(out.pixels, m_photo.pixels) << c.what;
  }
  m_engine->UnInitBeautify();
  EXPECT_EQ(m_engine->SkinWhitening(m_photo.Image(), out.Image(), modified, 50), E_FAIL);
}

// ---- map steps on small prepared states ----

// A 16 x 8 work image of one YCbCr colour with the skin colour (Y bin 9
// common, Cb 110, Cr 150).
class SkinMapSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    m_engine = MakeEngine(1);
    SkinBeautify& e = *m_engine;
    e.m_work_ycbcr_image = engutil::qvCreateImage({kW, kH}, 8, 4);
    e.m_skin_similarity_map = NewMap(kW, kH, 0);
    e.m_y_distribution[9] = 1.0f;
    e.m_skin_cb = 110, e.m_skin_cr = 150;
    e.m_fnBuildSimilarityTables();
  }
  void Paint(int x, int y, uint8_t Y, uint8_t Cb, uint8_t Cr) {
    uint8_t* p = m_engine->m_work_ycbcr_image->imageData + m_engine->m_work_ycbcr_image->rowStride * y + 4 * x;
    p[0] = Y, p[1] = Cb, p[2] = Cr;
  }
  static constexpr int kW = 16, kH = 8;
  std::unique_ptr<SkinBeautify> m_engine;
};

TEST_F(SkinMapSteps, SimilarityGateAndRectangle) {
  SkinBeautify& e = *m_engine;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) Paint(x, y, 150, 110, 150);
  // Column 1 and 2: luma common, chroma far (c < 0.06); column 2 inside
  // the face polygon.
  for (int y = 0; y < kH; ++y) Paint(1, y, 150, 160, 150), Paint(2, y, 150, 160, 150);
  for (int y = 0; y < kH; ++y) e.m_skin_similarity_map->imageData[e.m_skin_similarity_map->rowStride * y + 2] = 255;
  QvImagePtr target(NewMap(kW, kH, 7));
  e.m_work_rect = {100, 50, kW, kH};
  e.m_skin_region_rect = {100, 50, 12, kH};  // columns 12 ... 15 lie outside
  e.ImageToSkinSimilarityMap(e.m_work_ycbcr_image, target.get(), {});
  const int inside = int(76.5f * e.m_similarity_cb_table[160] * e.m_similarity_cr_table[150] + 178.5f);
  struct Probe {
    int x, value;
  };
  for (const Probe p : {Probe{0, 255}, Probe{1, 0}, Probe{2, inside}, Probe{11, 255}, Probe{12, 0}, Probe{15, 0}})
    for (int y : {0, kH - 1}) EXPECT_EQ(At(target.get(), p.x, y), p.value) << p.x;
  // The direct form agrees with the tables.
  QvImagePtr debug(NewMap(kW, kH, 0));
  e.YCbCrToSimilarityDebug(e.m_work_ycbcr_image, debug.get(), {0, 0, 12, kH}, skin::kSkinSimilarityParameter,
                           {0, 0, kW, kH});
  for (int x : {0, 1, 2, 11}) EXPECT_NEAR(At(debug.get(), x, 3), At(target.get(), x, 3), 1) << x;
}

TEST_F(SkinMapSteps, DirectSimilarityDumpsItsFourViews) {
  SkinBeautify& e = *m_engine;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) Paint(x, y, 150, 110, 150);
  const std::string folder = ::testing::TempDir() + "skin_similarity_dumps";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  e.SetDebugDumpFolder(folder.c_str());
  QvImagePtr target(NewMap(kW, kH, 0));
  e.YCbCrToSimilarityDebug(e.m_work_ycbcr_image, target.get(), {0, 0, kW, kH}, skin::kSkinSimilarityParameter,
                           {3, 4, 5, 6});
  EXPECT_TRUE(std::filesystem::is_empty(folder));  // dumps off
  e.SetEnableDumpSkinMap(true);
  e.YCbCrToSimilarityDebug(e.m_work_ycbcr_image, target.get(), {0, 0, kW, kH}, skin::kSkinSimilarityParameter,
                           {3, 4, 5, 6});
  EXPECT_EQ(At(target.get(), 5, 5), 255);
  for (const char* name : {"y_dominant", "y_histogram", "cbcr_dominant", "cbcr_histogram"})
    EXPECT_TRUE(std::filesystem::exists(folder + "/3_4_5_6_" + name + ".png")) << name;
  std::filesystem::remove_all(folder);
}

// Above 70 is skin; the opening removes what a 5 x 5 square does not fit
// and the closing fills what it does not fit into.
TEST(SkinMapPieces, BinaryMapThresholdOpeningAndClosing) {
  std::unique_ptr<SkinBeautify> engine = MakeEngine(1);
  QvImagePtr probability(NewMap(44, 20, 0));
  auto fill = [&](int x0, int y0, int w, int h, uint8_t v) {
    for (int y = y0; y < y0 + h; ++y)
      std::memset(probability->imageData + probability->rowStride * y + x0, v, size_t(w));
  };
  fill(4, 4, 12, 12, 71);   // skin, with a one-pixel hole
  fill(9, 9, 1, 1, 0);
  fill(20, 4, 12, 12, 70);  // not skin
  fill(36, 4, 3, 3, 255);   // too small for the opening
  QvImagePtr binary(NewMap(44, 20, 9));
  ASSERT_TRUE(engine->ComputeSkinBinaryMap(probability.get(), binary.get()));
  struct Probe {
    int x, y, value;
  };
  for (const Probe p : {Probe{4, 4, 255}, Probe{15, 15, 255}, Probe{9, 9, 255}, Probe{3, 3, 0}, Probe{22, 6, 0},
                        Probe{37, 5, 0}})
    EXPECT_EQ(At(binary.get(), p.x, p.y), p.value) << p.x << "," << p.y;
}

TEST_F(SkinMapSteps, EraseRectanglesOfNoHeightChangeNothing) {
  SkinBeautify& e = *m_engine;
  struct Case {
    const char* what;
    QvRect face;
    int jawTop, jawLow;  // y of 29 / 33 and of 31 / 35
    int erased;          // pixels set to 0 in a 16 x 8 map
  };
  const Case cases[] = {
      {"all heights 0", {0, 0, 16, 0}, 0, 0, 0},
      {"band above the face", {0, 6, 16, 6}, 0, 4, 16 * 4},  // top = 6 - 2 = 4; the rest of height 0 or less
      {"beside and between the jaw", {0, 0, 16, 0}, 2, 5, 2 * 5 + 3 * 5 + 16 * 3 - 2 * 3 - 3 * 3},
  };
  for (const Case& c : cases) {
    QvImagePtr map(NewMap(kW, kH, 255));
    e.m_active_face_rect = c.face;
    QvPoint p[kFaceLandmarkCount]{};
    for (int i : {29, 30, 31, 32}) p[i].x = 2;
    for (int i : {33, 34, 35, 36}) p[i].x = 13;
    p[29].y = p[33].y = c.jawTop;
    p[31].y = p[35].y = c.jawLow;
    e.EraseNotSkinRegion(map.get(), {0, 0, kW, kH}, p, {kW, kH});
    int zeros = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) zeros += At(map.get(), x, y) == 0;
    EXPECT_EQ(zeros, c.erased) << c.what;
  }
}

TEST(SkinMapPieces, DominantBins) {
  float y[16] = {};
  int bin = -1, cb = -1, cr = -1;
  SkinBeautify::FindDominantYBin(y, bin);
  EXPECT_EQ(bin, 0);
  float cbcr[256] = {};
  SkinBeautify::FindDominantCbCrBin(cbcr, cb, cr);
  EXPECT_EQ(cb, 0);
  EXPECT_EQ(cr, 0);
  y[3] = y[4] = 0.5f;  // windows 3 and 4 weigh the same: the lower wins
  SkinBeautify::FindDominantYBin(y, bin);
  EXPECT_EQ(bin, 3);
  y[14] = 0.5f, y[15] = 0.6f;  // the end bin's window lacks a bin: its neighbour wins
  SkinBeautify::FindDominantYBin(y, bin);
  EXPECT_EQ(bin, 14);
  // Cells at the grid's right and left edges are no neighbours.
  cbcr[5 * 16 + 15] = 1.0f, cbcr[6 * 16 + 0] = 0.9f;
  cbcr[7 * 16 + 3] = 0.6f, cbcr[7 * 16 + 4] = 0.6f;
  SkinBeautify::FindDominantCbCrBin(cbcr, cb, cr);
  EXPECT_EQ(cb, 7);
  EXPECT_EQ(cr, 3);
}

TEST(SkinMapPieces, FeatherPassReducesOnlyAbove800) {
  struct Case {
    int w, h, smallW, smallH;
  };
  for (const Case c : {Case{300, 200, 300, 200}, Case{800, 800, 800, 800}, Case{1000, 200, 800, 160}}) {
    std::unique_ptr<SkinBeautify> engine = MakeEngine(2);
    SkinBeautify& e = *engine;
    e.m_active_face_rect = {0, 0, 40, 40};
    QvImagePtr feather(NewMap(c.w, c.h, 255));
    e.m_face_feather_map = NewMap(c.w, c.h, 255);
    e.m_face_mask = NewMap(c.w, c.h, 0);
    const QvPoint eye[4] = {{10, 50}, {20, 45}, {30, 50}, {20, 55}};
    const QvPoint mouth[4] = {{40, 100}, {50, 95}, {60, 100}, {50, 105}};
    ASSERT_TRUE(e.ComputeSkinFeatherMap(feather.get(), eye, eye, mouth));
    EXPECT_EQ(e.m_feather_weight_map_small->width, c.smallW);
    EXPECT_EQ(e.m_feather_weight_map_small->height, c.smallH);
    EXPECT_EQ(e.m_feather_weight_map->width, c.smallW);
    // Blurred skin in the middle, the eye cut out, the mask of full size.
    EXPECT_EQ(At(e.m_face_mask, c.w / 2, c.h / 2), 255);
    EXPECT_LT(At(feather.get(), 20, 50), 255);
    EXPECT_EQ(At(feather.get(), c.w / 2, c.h / 2), 255);
    EXPECT_EQ(e.m_face_mask->width, c.w);
  }
}

TEST(SkinMapPieces, EllipseFillsItsQuad) {
  QvImagePtr image(NewMap(64, 64, 0));
  const QvPoint quad[4] = {{12, 32}, {32, 24}, {52, 32}, {32, 40}};  // a = 20, b = 8
  SkinBeautify::DrawEllipse(image.get(), quad, 255);
  for (const QvPoint p : {QvPoint{32, 32}, QvPoint{14, 32}, QvPoint{50, 32}, QvPoint{32, 26}, QvPoint{32, 38}})
    EXPECT_EQ(At(image.get(), p.x, p.y), 255) << p.x << "," << p.y;
  for (const QvPoint p : {QvPoint{10, 32}, QvPoint{54, 32}, QvPoint{32, 22}, QvPoint{32, 42}, QvPoint{14, 26}})
    EXPECT_EQ(At(image.get(), p.x, p.y), 0) << p.x << "," << p.y;
}

// ---- whitening on prepared maps ----

// Working images of grey pixels over a 12 x 4 map rectangle at (2, 1) of
// a 16 x 6 image; skin is what the binary map marks.
class SkinWhiteningSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    m_engine = MakeEngine(1);
    SkinBeautify& e = *m_engine;
    e.m_skin_map_rect = kRect;
    e.m_src_image = engutil::qvCreateImage({16, 6}, 8, 4);
    e.m_dst_image = engutil::qvCreateImage({16, 6}, 8, 4);
    std::memset(e.m_dst_image->imageData, 77, size_t(e.m_dst_image->rowStride) * 6);
    e.m_skin_binary_map = NewMap(kRect.width, kRect.height, 0);
    e.m_face_mask = NewMap(kRect.width, kRect.height, 255);
    e.m_whitening_map = NewMap(kRect.width, kRect.height, 0);
    SetLuma(100);
  }
  // Every source pixel of this luma (a grey whose YCbCr luma it is).
  void SetLuma(int Y) {
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 16; ++x) SetPixelLuma(x, y, Y);
  }
  void SetPixelLuma(int x, int y, int Y) {
    uint8_t ycc[4] = {uint8_t(Y), 128, 128, 0};
    uint8_t* p = m_engine->m_src_image->imageData + m_engine->m_src_image->rowStride * y + 4 * x;
    SkinBeautify::YCbCrToBGR_8u_AC4R(ycc, 4, p, 4, {1, 1});
    p[3] = 33;
  }
  int SourceLuma(int x, int y) { return Luma(m_engine->m_src_image, x, y); }
  int ResultLuma(int x, int y) { return Luma(m_engine->m_dst_image, x, y); }
  static int Luma(const QvImage* image, int x, int y) {
    uint8_t ycc[4] = {};
    SkinBeautify::BGRToYCbCr_8u_AC4R(image->imageData + image->rowStride * y + 4 * x, 4, ycc, 4, {1, 1});
    return ycc[0];
  }
  void MarkSkin(int x, int y) {
    QvImage* skin = m_engine->m_skin_binary_map;
    skin->imageData[skin->rowStride * y + x] = 255;
  }
  static constexpr QvRect kRect{2, 1, 12, 4};
  std::unique_ptr<SkinBeautify> m_engine;
};

TEST_F(SkinWhiteningSteps, AmountFollowsTheSkinMean) {
  struct Case {
    const char* what;
    int skinLuma;  // every skin pixel; -1 for no skin pixel
    int strength;
    int probe;     // the luma of pixel (5, 2), not skin
    int expected;  // its luma afterwards, within 1 of the round trip
  };
  const Case cases[] = {
      {"mean 100: the largest amount, 50", 100, 100, 150, 200},
      {"half strength", 100, 50, 150, 175},
      {"mean 200: none", 200, 100, 150, 150},
      {"strength 0", 100, 0, 150, 150},
      {"dark pixels are lifted less", 100, 100, 60, 60 + 25},
      {"no skin: mean 128", -1, 100, 150, 186},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.skinLuma >= 0) {
      SetLuma(c.skinLuma);
      for (int x = 0; x < 4; ++x) MarkSkin(x, 0);
    }
    SetPixelLuma(kRect.x + 5, kRect.y + 2, c.probe);
    const int before = SourceLuma(kRect.x + 5, kRect.y + 2);
    QvImagePtr lifted(NewMap(kRect.width, kRect.height, 9));
    ASSERT_TRUE(m_engine->DoSkinWhitening(kRect, c.strength, lifted.get())) << c.what;
    EXPECT_NEAR(ResultLuma(kRect.x + 5, kRect.y + 2), c.expected - (c.probe - before), 1) << c.what;
    EXPECT_EQ(At(lifted.get(), 5, 2), c.expected != c.probe ? 255 : 0) << c.what;
    // Outside the rectangle the destination is as it was; inside, alpha too.
    EXPECT_EQ(m_engine->m_dst_image->imageData[0], 77) << c.what;
    EXPECT_EQ(m_engine->m_dst_image->imageData[m_engine->m_dst_image->rowStride * 2 + 4 * 7 + 3], 77) << c.what;
  }
}

// In the band above the eyes a pixel at or below two deviations under the
// skin mean stays; outside the band it is lifted by its darkness weight.
TEST_F(SkinWhiteningSteps, TheBandAboveTheEyesKeepsDarkFeatures) {
  // No skin: mean 128, deviation 10, threshold 108; amount 36.
  SetPixelLuma(kRect.x + 3, kRect.y + 1, 100);
  SetPixelLuma(kRect.x + 3, kRect.y + 2, 100);
  SetPixelLuma(kRect.x + 4, kRect.y + 1, 128);
  for (int x = 0; x < kRect.width; ++x)
    m_engine->m_whitening_map->imageData[m_engine->m_whitening_map->rowStride * 1 + x] = 255;
  QvImagePtr lifted(NewMap(kRect.width, kRect.height, 9));
  ASSERT_TRUE(m_engine->DoSkinWhitening(kRect, 100, lifted.get()));
  EXPECT_EQ(At(lifted.get(), 3, 1), 0);    // in the band, at or below the threshold
  EXPECT_EQ(At(lifted.get(), 3, 2), 255);  // the same luma outside the band
  EXPECT_NEAR(ResultLuma(kRect.x + 3, kRect.y + 2), SourceLuma(kRect.x + 3, kRect.y + 2) + 30, 1);
  // In the band at the mean: g = 1, the full lift.
  EXPECT_NEAR(ResultLuma(kRect.x + 4, kRect.y + 1), SourceLuma(kRect.x + 4, kRect.y + 1) + 36, 1);
}

TEST(SkinConversions, BandedGreyEqualsTheWholeImagesGrey) {
  QvImagePtr colour(engutil::qvCreateImage({37, 300}, 8, 4));
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 37 * 4; ++x) colour->imageData[colour->rowStride * y + x] = uint8_t(x * 7 + y * 3);
  QvImagePtr expected(NewMap(37, 300, 0));
  engutil::ippiBGRAToGray(colour.get(), expected.get());
  for (int threads : {1, 4}) {
    std::unique_ptr<SkinBeautify> engine = MakeEngine(threads);
    QvImagePtr grey(NewMap(37, 300, 0));
    ASSERT_EQ(engine->MultiThreadBGRToGray_8u_AC4C1R(colour->imageData, colour->rowStride, grey->imageData,
                                                     grey->rowStride, IppiSize{37, 300}),
              0);
    EXPECT_TRUE(SameMap(grey.get(), expected.get())) << threads;
  }
}

TEST_F(SkinWhiteningSteps, BlendTowardALightTone) {
  SkinBeautify& e = *m_engine;
  QvImagePtr mask(NewMap(16, 6, 0));
  mask->imageData[mask->rowStride * 2 + 3] = 255;
  mask->imageData[mask->rowStride * 2 + 4] = 102;  // t = 0.4 x 0.5
  QvImagePtr target(engutil::qvCreateImage({16, 6}, 8, 4));
  std::memset(target->imageData, 100, size_t(target->rowStride) * 6);
  e.MultiThreadWhiteningBlending(e.m_src_image, mask.get(), target.get(), 0.5f);
  const uint8_t* full = target->imageData + target->rowStride * 2 + 4 * 3;
  EXPECT_EQ((std::vector<int>{full[0], full[1], full[2], full[3]}), (std::vector<int>{150, 150, 178, 100}));
  const uint8_t* faint = full + 4;
  EXPECT_EQ((std::vector<int>{faint[0], faint[1], faint[2]}), (std::vector<int>{120, 120, 131}));
  EXPECT_EQ(target->imageData[4 * 2], 100);
}

}  // namespace
