// The analysis of one photo over the fake tag writer and the process's
// feature cache, on the portrait of the test data: which source the faces
// come from under each switch, what is written back, and the checks on
// stored faces. The extractor of `AnalysisTest` has no cascade, so the
// detector finds no faces: a detected photo shows by its write-back of an
// empty face list. `DetectedAnalysisTest` loads the staged cascade, which
// finds the portrait's face, upright and turned.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "CacheFolder.h"
#include "FakeFaceEmbedEntries.h"
#include "engutil/shapemodel/AsmBuiltInModel.h"
#include "engutil/shapemodel/AsmReader.h"
#include "face/features/FeatureSelect.h"
#include "platform/PngJpeg.h"

namespace analysistest {

// OpenCV's own parallel loops (inside the rotate primitive) serial for the
// whole program, so the thread sanitizer sees only the test's threads.
const bool kOpenCVSerial = (cv::setNumThreads(0), true);

namespace eu = engutil;
using face::CFeatureSelect;
using face::FR_Face;
using face::FR_PhotoItem;
using face::TqImage;

struct ImageDeleter {
  void operator()(TqImage* image) const { face::TqReleaseImage(&image); }
};
using ImagePtr = std::unique_ptr<TqImage, ImageDeleter>;

// The portrait as a blue-green-red image.
ImagePtr PortraitBGR() {
  std::ifstream in(VX_PORTRAIT, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  vxpngjpeg::RgbaImage rgba;
  if (!vxpngjpeg::DecodePng(bytes.data(), bytes.size(), vxpngjpeg::DecodeLimits{}, &rgba)) return nullptr;
  ImagePtr image(face::TqCreateImage(face::TqSize{int(rgba.width), int(rgba.height)}, 8, 3));
  if (!image) return nullptr;
  for (uint32_t y = 0; y < rgba.height; ++y)
    for (uint32_t x = 0; x < rgba.width; ++x) {
      const uint8_t* p = &rgba.pixels[y * rgba.RowBytes() + x * 4];
      unsigned char* q = reinterpret_cast<unsigned char*>(image->imageData) + y * image->rowStride + x * 3;
      q[0] = p[2];
      q[1] = p[1];
      q[2] = p[0];
    }
  return image;
}

// A host that knows the faces in `g_hostRects` for every photo.
std::vector<SV_Rect> g_hostRects;
int HostFaces(void*, const char*, SV_Rect** rects, SV_String** names, FR_TagType** types,
              int& count) {
  count = static_cast<int>(g_hostRects.size());
  *rects = new SV_Rect[g_hostRects.size() + 1];
  for (size_t i = 0; i < g_hostRects.size(); ++i) (*rects)[i] = g_hostRects[i];
  *names = new SV_String[g_hostRects.size() + 1];
  *types = new FR_TagType[g_hostRects.size() + 1]{};
  return 1;
}
void FreeHostFaces(void*, SV_Rect** rects, SV_String** names, FR_TagType** types, int) {
  delete[] *rects;
  delete[] *names;
  delete[] *types;
  *rects = nullptr;
  *names = nullptr;
  *types = nullptr;
}

// The portrait's face.
constexpr face::TqRect kFace{168, 68, 110, 110};

class AnalysisTest : public cachefolder::CacheSuite {
 protected:
  explicit AnalysisTest(const char* cascade = "/nonexistent/none.cade") : extractor_{std::string(cascade)} {}
  static void SetUpTestSuite() {
    if (eu::Model.nPoints == 0) {
      std::string home = testing::TempDir() + "/face_analysis_home.XXXXXX";
      ASSERT_NE(mkdtemp(home.data()), nullptr);
      ASSERT_TRUE(eu::LoadASMModel(eu::Model, eu::asm_model_1, home.c_str()));
      rmdir((home + "/Pictures").c_str());
      rmdir(home.c_str());
    }
    OpenFolder("face_analysis");
  }
  void SetUp() override {
    cachefolder::CacheSuite::SetUp();
    fakeembed::Reset();
    ASSERT_EQ(extractor_.AllocateResource(), 1);
    photo_ = PortraitBGR();
    ASSERT_NE(photo_, nullptr) << VX_PORTRAIT;
    item_.path = Folder() + "/portrait.png";
    std::error_code ignored;
    std::filesystem::copy_file(VX_PORTRAIT, item_.path, std::filesystem::copy_options::overwrite_existing,
                               ignored);
    item_.width = photo_->width;
    item_.height = photo_->height;
  }
  void TearDown() override { fakeembed::Reset(); }

  int Analyse() {
    int count = -1;
    const int result = extractor_.DetectFeatures(item_, count, photo_.get());
    EXPECT_EQ(result, 1);
    return count;
  }
  void PlantRegion(const face::TqRect& r) {
    FE_FaceEx region;
    region.left = r.x;
    region.top = r.y;
    region.right = r.x + r.width;
    region.bottom = r.y + r.height;
    fakeembed::PlantRegions(item_.path, {region}, photo_->width, photo_->height, 1, 1);
  }
  static FR_Face CachedFace(const face::TqRect& r) {
    FR_Face f;
    f.x = r.x;
    f.y = r.y;
    f.width = r.width;
    f.height = r.height;
    f.pose = 1;
    return f;
  }
  int Writes() const { return fakeembed::CallCount("NewFaceInfoEx") + fakeembed::CallCount("NewFaceInfo"); }

  CFeatureSelect extractor_;
  ImagePtr photo_;
  FR_PhotoItem item_;
};

// Read on: a region list, even an empty one, is the answer; nothing is
// detected or written back.
TEST_F(AnalysisTest, MetadataFacesAreUsedAndNotWrittenBack) {
  extractor_.SetEmbedSwitches(true, true);
  PlantRegion(kFace);
  const size_t before = fakeembed::CallLog().size();
  ASSERT_EQ(Analyse(), 1);
  ASSERT_EQ(extractor_.LBPFeatures().size(), 1u);
  EXPECT_FALSE(extractor_.SIFTFeatures()[0]->records.empty());
  EXPECT_EQ(extractor_.Tags().size(), 1u);
  EXPECT_NEAR(extractor_.Faces()[0].x, kFace.x, 1);
  EXPECT_EQ(Writes(), 0);
  EXPECT_GT(fakeembed::CallLog().size(), before);
  EXPECT_EQ(cachefolder::CacheRows("FC_file"), 0);

  fakeembed::PlantRegions(item_.path, {}, photo_->width, photo_->height, 1, 1);
  EXPECT_EQ(Analyse(), 0);
  EXPECT_EQ(Writes(), 0);
}

// With the re-detect switch the photo is detected again and, with the
// write switch, its (here empty) face list replaces the regions.
TEST_F(AnalysisTest, ReDetectWritesToMetadata) {
  extractor_.SetEmbedSwitches(true, true);
  extractor_.SetReDetectFace(true);
  PlantRegion(kFace);
  EXPECT_EQ(Analyse(), 0);
  EXPECT_GE(Writes(), 1);
  EXPECT_EQ(cachefolder::CacheRows("FC_file"), 0);
}

TEST_F(AnalysisTest, SwitchesDecideTheWriteBack) {
  // Read on, write off: detected, nothing written.
  extractor_.SetEmbedSwitches(true, false);
  EXPECT_EQ(Analyse(), 0);
  EXPECT_EQ(Writes(), 0);
  EXPECT_EQ(cachefolder::CacheRows("FC_file"), 0);
  // Read off, write on: into the metadata, the cache stays empty.
  extractor_.SetEmbedSwitches(false, true);
  EXPECT_EQ(Analyse(), 0);
  EXPECT_GE(Writes(), 1);
  EXPECT_EQ(cachefolder::CacheRows("FC_file"), 0);
  // Both off: the first analysis caches the file, the second finds it.
  fakeembed::Reset();
  extractor_.SetEmbedSwitches(false, false);
  EXPECT_EQ(Analyse(), 0);
  EXPECT_EQ(cachefolder::CacheRows("FC_file"), 1);
  EXPECT_EQ(Analyse(), 0);
  EXPECT_EQ(cachefolder::CacheRows("FC_file"), 1);
  EXPECT_EQ(Writes(), 0);
  // Emptied: detected and cached again.
  ASSERT_TRUE(CFeatureSelect::g_feature_cache.DeleteDB());
  EXPECT_EQ(Analyse(), 0);
  EXPECT_EQ(cachefolder::CacheRows("FC_file"), 1);
}

// Cached faces are described without detection; the cache holds the stored
// grid, so an orientation-6 photo's faces come back turned.
TEST_F(AnalysisTest, CachedFacesOnThePortrait) {
  extractor_.SetEmbedSwitches(false, false);
  face::MD5Util md5;
  const std::string hash = face::md5_file_hash(md5, item_.path.c_str());
  ASSERT_EQ(hash.size(), 32u);
  ASSERT_TRUE(CFeatureSelect::insert_into_cache({CachedFace(kFace)}, hash));
  ASSERT_EQ(Analyse(), 1);
  ASSERT_EQ(extractor_.Faces().size(), 1u);
  EXPECT_EQ(extractor_.Faces()[0].x, kFace.x);
  EXPECT_EQ(extractor_.LBPFeatures().size(), 1u);
  EXPECT_FALSE(extractor_.SIFTFeatures()[0]->records.empty());
  EXPECT_EQ(cachefolder::CacheRows("FC_file"), 1);  // not stored again

  // Orientation 6: the stored rectangle of the upright face.
  std::vector<FR_Face> stored = {CachedFace(kFace)};
  CFeatureSelect::OrientedFaceRectsToSrcFaceRects(stored, 6, photo_->width, photo_->height);
  ASSERT_TRUE(CFeatureSelect::g_feature_cache.DeleteDB());
  ASSERT_TRUE(CFeatureSelect::insert_into_cache(stored, hash));
  item_.orientation = 6;
  ASSERT_EQ(Analyse(), 1);
  EXPECT_EQ(extractor_.Faces()[0].x, stored[0].x);  // handed back in the stored grid
  EXPECT_EQ(extractor_.Faces()[0].y, stored[0].y);
}

// Region faces outside the photo are dropped, with their tags, before
// anything reads pixels for them.
TEST_F(AnalysisTest, StoredFacesOutsideThePhotoAreDropped) {
  extractor_.SetEmbedSwitches(true, true);
  PlantRegion(face::TqRect{400, 400, 300, 300});
  EXPECT_EQ(Analyse(), 0);
  EXPECT_TRUE(extractor_.Tags().empty());
}

// A cached list the detector could not have given the photo is a miss:
// the photo is detected afresh (no faces without a cascade) and its new
// list replaces the cached one. The long lists are rows of a crafted cache
// file, past what the lookup reads.
TEST_F(AnalysisTest, CachedListThePhotoCannotHoldIsAMiss) {
  extractor_.SetEmbedSwitches(false, false);
  face::MD5Util md5;
  const std::string hash = face::md5_file_hash(md5, item_.path.c_str());
  face::TqSize detection{};
  CFeatureSelect::DetectionSize(photo_->width, photo_->height, detection);
  const size_t most = static_cast<size_t>(CFeatureSelect::MostFaces(detection));
  ASSERT_GT(most, 1u);
  ASSERT_LT(most, static_cast<size_t>(CFeatureSelect::kMostFaces));
  const struct {
    const char* what;
    std::vector<FR_Face> faces;
    int extraRows;  // more copies of the first face, written by SQL
  } cases[] = {
      {"a face outside the photo", {CachedFace(kFace), CachedFace({-50, 10, 100, 100})}, 0},
      {"a face reaching the right edge", {CachedFace({photo_->width - 100, 10, 100, 100})}, 0},
      {"one face more than the photo holds", std::vector<FR_Face>(most + 1, CachedFace(kFace)), 0},
      {"200,000 faces", {CachedFace(kFace)}, 200000 - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(CFeatureSelect::g_feature_cache.DeleteDB());
    ASSERT_TRUE(CFeatureSelect::insert_into_cache(c.faces, hash));
    if (c.extraRows > 0) {
      face::CppSQLite3DB* db = CFeatureSelect::g_feature_cache.AcquireDB();
      ASSERT_NE(db, nullptr);
      const std::string copies =
          "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < " +
          std::to_string(c.extraRows) +
          ") INSERT INTO FC_face (file_id, face_x, face_y, face_width, face_height, face_pose) "
          "SELECT f.file_id, f.face_x, f.face_y, f.face_width, f.face_height, f.face_pose FROM FC_face AS f, n";
      const int rc = db->execDML(copies.c_str());
      CFeatureSelect::g_feature_cache.ReleaseDB(&db);
      ASSERT_EQ(rc, 0);
    }
    ASSERT_EQ(cachefolder::CacheRows("FC_face"), static_cast<int>(c.faces.size()) + c.extraRows);
    EXPECT_EQ(Analyse(), 0);
    EXPECT_TRUE(extractor_.LBPFeatures().empty());
    EXPECT_EQ(cachefolder::CacheRows("FC_file"), 1);
    EXPECT_EQ(cachefolder::CacheRows("FC_face"), 0);
    std::vector<FR_Face> got;
    EXPECT_TRUE(CFeatureSelect::query_from_cache(got, hash));
    EXPECT_TRUE(got.empty());
  }
  // As many faces as the photo holds are a hit.
  std::vector<FR_Face> fits(most, CachedFace(kFace));
  EXPECT_TRUE(CFeatureSelect::CachedFacesFit(fits, photo_->width, photo_->height, detection));
  fits.push_back(CachedFace(kFace));
  EXPECT_FALSE(CFeatureSelect::CachedFacesFit(fits, photo_->width, photo_->height, detection));
}

// A file that cannot be read has no hash: it is detected and never cached.
TEST_F(AnalysisTest, UnreadableFileSkipsTheCache) {
  extractor_.SetEmbedSwitches(false, false);
  item_.path = Folder() + "/missing.png";
  ASSERT_TRUE(CFeatureSelect::insert_into_cache({CachedFace(kFace)}, ""));
  EXPECT_EQ(Analyse(), 0);
  EXPECT_EQ(cachefolder::CacheRows("FC_file"), 1);
}

// Host faces come first; one reaching the edge drops them all and the
// photo goes on to its metadata.
TEST_F(AnalysisTest, HostFaces) {
  extractor_.SetEmbedSwitches(true, true);
  extractor_.SetCallbackToGetFaceInfo(nullptr, &HostFaces, &FreeHostFaces);
  g_hostRects = {{kFace.x, kFace.y, kFace.x + kFace.width, kFace.y + kFace.height}};
  ASSERT_EQ(Analyse(), 1);
  EXPECT_FALSE(extractor_.SIFTFeatures()[0]->records.empty());
  EXPECT_EQ(Writes(), 0);

  PlantRegion(kFace);
  g_hostRects.push_back({10, 10, photo_->width, 60});  // x + width = photo width
  ASSERT_EQ(Analyse(), 1);  // the region, not the two host faces
  EXPECT_EQ(fakeembed::CallCount("QueryEmbedFacesEx"), 1);
  g_hostRects.clear();
}

// Turned faces whose canvas rectangle leaves the canvas are described from
// the upright grey image.
TEST_F(AnalysisTest, TurnedFaceOffItsCanvasUsesTheUprightImage) {
  extractor_.SetEmbedSwitches(false, false);
  face::MD5Util md5;
  const std::string hash = face::md5_file_hash(md5, item_.path.c_str());
  FR_Face turned = CachedFace(kFace);
  turned.pose = 3;
  turned.rx = 5000;
  turned.ry = 5000;
  turned.rwidth = 100;
  turned.rheight = 100;
  ASSERT_TRUE(CFeatureSelect::insert_into_cache({turned}, hash));
  ASSERT_EQ(Analyse(), 1);
  EXPECT_FALSE(extractor_.SIFTFeatures()[0]->records.empty());
  EXPECT_EQ(extractor_.Faces()[0].pose, 3);
}

TEST_F(AnalysisTest, OneRectangleAlone) {
  face::TqRect rect = kFace;
  extractor_.CalcFaceFeatureByRect(rect, item_, photo_.get());
  ASSERT_EQ(extractor_.LBPFeatures().size(), 1u);
  ASSERT_EQ(extractor_.SIFTFeatures().size(), 1u);
  ASSERT_EQ(extractor_.Faces().size(), 1u);
  EXPECT_EQ(extractor_.Faces()[0].neighbor, 10);
  EXPECT_EQ(extractor_.Faces()[0].width, 0);
  EXPECT_FALSE(extractor_.SIFTFeatures()[0]->records.empty());

  // A photo that cannot be loaded: a zeroed histogram, no descriptors.
  FR_PhotoItem missing;
  missing.path = Folder() + "/missing.jpg";
  extractor_.CalcFaceFeatureByRect(rect, missing);
  ASSERT_EQ(extractor_.LBPFeatures().size(), 1u);
  ASSERT_EQ(extractor_.SIFTFeatures().size(), 1u);
  EXPECT_TRUE(extractor_.Faces().empty());
  EXPECT_TRUE(extractor_.SIFTFeatures()[0]->records.empty());
  const face::CLBP& lbp = *extractor_.LBPFeatures()[0];
  ASSERT_GT(lbp.histogramSize, 0);
  ASSERT_NE(lbp.histogram, nullptr);
  for (int i = 0; i < lbp.histogramSize; ++i) ASSERT_EQ(lbp.histogram[i], 0) << i;
}

// The staged cascade: faces the detector finds on the portrait.
class DetectedAnalysisTest : public AnalysisTest {
 protected:
  DetectedAnalysisTest() : AnalysisTest(VX_STAGED_CASCADE) {}

  // The photo turned by `degrees` about its centre, the border repeated.
  void TurnPhoto(double degrees) {
    cv::Mat pixels(photo_->height, photo_->width, CV_8UC3, photo_->imageData, photo_->rowStride);
    const cv::Point2f centre(photo_->width / 2.0f, photo_->height / 2.0f);
    cv::Mat turned;
    cv::warpAffine(pixels, turned, cv::getRotationMatrix2D(centre, degrees, 1.0), pixels.size(), cv::INTER_LINEAR,
                   cv::BORDER_REPLICATE);
    turned.copyTo(pixels);
  }
  // The faces with their histograms, as the analysis left them.
  struct Result {
    std::vector<FR_Face> faces;
    std::vector<std::vector<unsigned char>> histograms;
  };
  static Result Take(const CFeatureSelect& extractor) {
    Result r{extractor.Faces(), {}};
    for (const auto& lbp : extractor.LBPFeatures())
      r.histograms.emplace_back(lbp->histogram, lbp->histogram + lbp->histogramSize);
    return r;
  }
  static bool Overlaps(const FR_Face& f, const face::TqRect& r) {
    return f.x < r.x + r.width && r.x < f.x + f.width && f.y < r.y + r.height && r.y < f.y + f.height;
  }
  static void ExpectSameFaces(const Result& a, const Result& b) {
    ASSERT_EQ(a.faces.size(), b.faces.size());
    for (size_t i = 0; i < a.faces.size(); ++i) {
      EXPECT_EQ(a.faces[i].x, b.faces[i].x) << i;
      EXPECT_EQ(a.faces[i].y, b.faces[i].y) << i;
      EXPECT_EQ(a.faces[i].width, b.faces[i].width) << i;
      EXPECT_EQ(a.faces[i].height, b.faces[i].height) << i;
      EXPECT_EQ(a.faces[i].pose, b.faces[i].pose) << i;
    }
    EXPECT_EQ(a.histograms, b.histograms);
  }
};

// Neither metadata nor cache: the detector's faces, squared and described,
// cached whole; the next analysis finds them by hash with the same features.
TEST_F(DetectedAnalysisTest, DetectedFacesAreCachedAndFoundAgain) {
  extractor_.SetEmbedSwitches(false, false);
  const int count = Analyse();
  ASSERT_GE(count, 1);
  const Result detected = Take(extractor_);
  int onTheFace = 0;
  for (size_t i = 0; i < detected.faces.size(); ++i) {
    const FR_Face& f = detected.faces[i];
    EXPECT_EQ(f.width, f.height) << i;
    EXPECT_EQ(f.width % 4, 0) << i;
    EXPECT_GT(f.neighbor, 0) << i;
    EXPECT_FALSE(extractor_.SIFTFeatures()[i]->records.empty()) << i;
    if (Overlaps(f, kFace) && f.pose == 1) {
      ++onTheFace;
      EXPECT_EQ(f.importance, 1);
    }
  }
  EXPECT_EQ(onTheFace, 1);
  EXPECT_EQ(cachefolder::CacheRows("FC_file"), 1);
  EXPECT_EQ(cachefolder::CacheRows("FC_face"), count);
  EXPECT_EQ(Writes(), 0);

  ASSERT_EQ(Analyse(), count);
  ExpectSameFaces(detected, Take(extractor_));
  EXPECT_EQ(cachefolder::CacheRows("FC_file"), 1);
  EXPECT_EQ(cachefolder::CacheRows("FC_face"), count);
}

// A crafted cache list of more faces than any photo holds: the portrait is
// detected afresh, its face found, and the cache then holds what was found.
TEST_F(DetectedAnalysisTest, CraftedLongCacheListIsDetectedAfresh) {
  extractor_.SetEmbedSwitches(false, false);
  const int count = Analyse();
  ASSERT_GE(count, 1);
  const Result detected = Take(extractor_);
  ASSERT_TRUE(CFeatureSelect::g_feature_cache.DeleteDB());
  face::MD5Util md5;
  const std::string hash = face::md5_file_hash(md5, item_.path.c_str());
  ASSERT_TRUE(CFeatureSelect::insert_into_cache(
      std::vector<FR_Face>(static_cast<size_t>(CFeatureSelect::kMostFaces) + 1, CachedFace(kFace)), hash));

  ASSERT_EQ(Analyse(), count);
  ExpectSameFaces(detected, Take(extractor_));
  EXPECT_EQ(cachefolder::CacheRows("FC_file"), 1);
  EXPECT_EQ(cachefolder::CacheRows("FC_face"), count);
}

// With the write switch the detected faces go into the metadata, not the
// cache, and the next analysis reads them from there without writing.
TEST_F(DetectedAnalysisTest, DetectedFacesAreWrittenToMetadataAndReadBack) {
  extractor_.SetEmbedSwitches(false, true);
  const int count = Analyse();
  ASSERT_GE(count, 1);
  const Result detected = Take(extractor_);
  EXPECT_EQ(Writes(), 1);
  EXPECT_EQ(cachefolder::CacheRows("FC_file"), 0);

  extractor_.SetEmbedSwitches(true, true);
  ASSERT_EQ(Analyse(), count);
  EXPECT_EQ(Writes(), 1);
  EXPECT_EQ(extractor_.Tags().size(), static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    EXPECT_NEAR(extractor_.Faces()[i].x, detected.faces[i].x, 1) << i;
    EXPECT_NEAR(extractor_.Faces()[i].y, detected.faces[i].y, 1) << i;
    EXPECT_NEAR(extractor_.Faces()[i].width, detected.faces[i].width, 1) << i;
  }
}

// A turned face is found on a canvas of the detector and described there;
// from the cache the canvases are built anew, and the turned face is
// described alike.
TEST_F(DetectedAnalysisTest, TurnedFaceIsDescribedOnItsCanvas) {
  TurnPhoto(30.0);
  extractor_.SetEmbedSwitches(false, false);
  const int count = Analyse();
  ASSERT_GE(count, 1);
  const Result detected = Take(extractor_);
  // The upright grey photo, to tell a face described there from one
  // described on its canvas.
  ImagePtr grey(face::TqCreateImage(face::TqSize{photo_->width, photo_->height}, 8, 1));
  ASSERT_NE(grey, nullptr);
  cv::Mat greyPixels(grey->height, grey->width, CV_8UC1, grey->imageData, grey->rowStride);
  cv::cvtColor(cv::Mat(photo_->height, photo_->width, CV_8UC3, photo_->imageData, photo_->rowStride), greyPixels,
               cv::COLOR_BGR2GRAY);
  int turned = 0;
  for (size_t i = 0; i < detected.faces.size(); ++i) {
    const FR_Face& f = detected.faces[i];
    if (f.pose != 2 && f.pose != 3) continue;
    ++turned;
    EXPECT_GT(f.rwidth, 0);
    face::CLBP upright;
    face::FaceSIFT sift;
    ASSERT_EQ(extractor_.ExtractFaceFeatures(&upright, &sift, face::TqRect{f.x, f.y, f.width, f.height}, f.pose,
                                             grey.get()),
              1);
    EXPECT_NE(std::vector<unsigned char>(upright.histogram, upright.histogram + upright.histogramSize),
              detected.histograms[i])
        << i;
    upright.FreeBuffer();
  }
  ASSERT_GE(turned, 1);

  ASSERT_EQ(Analyse(), count);  // from the cache
  ExpectSameFaces(detected, Take(extractor_));
}

// Two analysing objects on two threads share the process's cache: each
// photo is detected and cached once, and found again by either.
TEST_F(DetectedAnalysisTest, TwoThreadsShareTheCache) {
  const std::string other = Folder() + "/portrait2.png";
  std::filesystem::copy_file(item_.path, other, std::filesystem::copy_options::overwrite_existing);
  std::ofstream(other, std::ios::binary | std::ios::app).put('\0');  // another hash, the same pixels
  extractor_.SetEmbedSwitches(false, false);
  CFeatureSelect second{std::string(VX_STAGED_CASCADE)};
  ASSERT_EQ(second.AllocateResource(), 1);
  second.SetEmbedSwitches(false, false);
  FR_PhotoItem secondItem = item_;
  secondItem.path = other;
  ImagePtr secondPhoto = PortraitBGR();
  ASSERT_NE(secondPhoto, nullptr);

  int counts[2][2] = {};
  int results[2][2] = {};
  auto run = [](CFeatureSelect& extractor, FR_PhotoItem& item, TqImage* photo, int* count, int* result) {
    for (int k = 0; k < 2; ++k) result[k] = extractor.DetectFeatures(item, count[k], photo);
  };
  std::thread worker(run, std::ref(second), std::ref(secondItem), secondPhoto.get(), counts[1], results[1]);
  run(extractor_, item_, photo_.get(), counts[0], results[0]);
  worker.join();
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(results[t][k], 1) << t << k;
      EXPECT_GE(counts[t][k], 1) << t << k;
      EXPECT_EQ(counts[t][k], counts[0][0]) << t << k;
    }
  EXPECT_EQ(cachefolder::CacheRows("FC_file"), 2);
  EXPECT_EQ(cachefolder::CacheRows("FC_face"), 2 * counts[0][0]);
}

}  // namespace analysistest
