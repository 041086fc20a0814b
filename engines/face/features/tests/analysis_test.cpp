// The analysis of one photo over the fake tag writer and the process's
// feature cache, on the portrait of the test data: which source the faces
// come from under each switch, what is written back, and the checks on
// stored faces. The extractor has no cascade, so the detector finds no
// faces: a detected photo shows by its write-back of an empty face list.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "CacheFolder.h"
#include "FakeFaceEmbedEntries.h"
#include "engutil/FaceAlign/AsmBuiltInModel.h"
#include "engutil/FaceAlign/AsmReader.h"
#include "face/features/FeatureSelect.h"
#include "platform/PngJpeg.h"

namespace analysistest {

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

  CFeatureSelect extractor_{std::string("/nonexistent/none.cade")};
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

// Stored faces outside the photo are dropped, with their tags, before
// anything reads pixels for them.
TEST_F(AnalysisTest, StoredFacesOutsideThePhotoAreDropped) {
  extractor_.SetEmbedSwitches(true, true);
  PlantRegion(face::TqRect{400, 400, 300, 300});
  EXPECT_EQ(Analyse(), 0);
  EXPECT_TRUE(extractor_.Tags().empty());

  extractor_.SetEmbedSwitches(false, false);
  face::MD5Util md5;
  const std::string hash = face::md5_file_hash(md5, item_.path.c_str());
  ASSERT_TRUE(CFeatureSelect::insert_into_cache({CachedFace(kFace), CachedFace({-50, 10, 100, 100})}, hash));
  ASSERT_EQ(Analyse(), 1);
  EXPECT_EQ(extractor_.LBPFeatures().size(), 1u);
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

}  // namespace analysistest
