// Image matching and face correspondence on the engine object: photo pairs
// from feature lists made to give a known homography, the webcam motion
// test and its fall back to features, cancellation, the face links and the
// alignment support test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "engutil/image/QvImage.h"
#include "faceswap/models/imagealignment/ImageAligner.h"
#include "faceswap/engine/FaceSwap.h"
#include "SwapObject.h"

namespace matching_test {

using namespace yoska;
using engutil::QvSize;

using swap_object::Object;

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

void Map(const float* H, float x, float y, float& px, float& py) {
  const float w = H[6] * x + H[7] * y + H[8];
  px = (H[0] * x + H[1] * y + H[2]) / w;
  py = (H[3] * x + H[4] * y + H[5]) / w;
}

void ExpectMatrix(const float* H, const float* expected, float tolerance) {
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(H[k], expected[k], tolerance) << k;
}

// A session of `count` images "<k>.jpg".
void AddImages(FaceSwap& s, FS_SwapMode mode, int count) {
  ASSERT_EQ(s.NewSwapSession(mode, 512), S_OK);
  int id = -1;
  for (int k = 0; k < count; ++k) ASSERT_EQ(s.AddImage((std::to_string(k) + ".jpg").c_str(), id), S_OK);
}

// Faces of an analysed image: analysis rectangles as given, original ones
// twice their size; each face its own group.
void AddFaces(FaceSwap& s, int imageIndex, const std::vector<QvRect>& rects) {
  ImageInfo& image = s.Images()[size_t(imageIndex)];
  image.bAnalyzed = true;
  for (const QvRect& r : rects) {
    FaceInfo face;
    face.nFaceId = s.GenerateFaceId();
    face.nImageId = image.nImageId;
    face.nGroupFaceId = face.nFaceId;
    face.rcFace = r;
    image.vecFaceIndex.push_back(int32_t(s.Faces().size()));
    s.PreviewFaces().push_back(face);
    face.rcFace = QvRect{2 * r.x, 2 * r.y, 2 * r.width, 2 * r.height};
    s.Faces().push_back(face);
  }
}

// 40 features spread over the analysis image and their images under H; the
// k-th of each list carries the same one-hot descriptor, so each matches
// only its partner.
void AddFeatures(FaceSwap& s, int first, int second, const float* H) {
  for (int k = 0; k < 40; ++k) {
    SIFTFeature f{};
    f.fX = 40.0f + 90.0f * float(k % 8) + 3.0f * float(k % 3);
    f.fY = 30.0f + 110.0f * float(k / 8) + 5.0f * float(k % 4);
    f.fLocationWeight = 1.0f;
    f.fDescriptor[k] = 1.0f;
    SIFTFeature g = f;
    Map(H, f.fX, f.fY, g.fX, g.fY);
    s.Images()[size_t(first)].vecFeatures.push_back(f);
    s.Images()[size_t(second)].vecFeatures.push_back(g);
  }
}

// The entry carries image 0's feature points as H does (within the strict
// bound's 1.5 pixels: the aligner's fit is its own concern).
void ExpectCarriesFeatures(FaceSwap& s, const ImageMatchInfo& entry, const float* H) {
  for (const SIFTFeature& f : s.Images()[0].vecFeatures) {
    float px, py, ex, ey;
    Map(entry.fHomography, f.fX, f.fY, px, py);
    Map(H, f.fX, f.fY, ex, ey);
    EXPECT_NEAR(px, ex, 1.5f);
    EXPECT_NEAR(py, ey, 1.5f);
  }
}

TEST(FaceSwapMatching, PhotoPairHoldsTheHomographyAndItsInverse) {
  Object s;
  AddImages(*s.p, FS_SWAP_MODE_PHOTO, 2);
  const float H[9] = {1.01f, 0.01f, 12.5f, -0.008f, 0.99f, -7.25f, 1e-5f, -1e-5f, 1.0f};
  AddFeatures(*s.p, 0, 1, H);
  s->DetermineImageMatchInfoQELMode();

  const std::vector<ImageMatchInfo>& first = s->Images()[0].vecMatchInfo;
  const std::vector<ImageMatchInfo>& second = s->Images()[1].vecMatchInfo;
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  // Self entries first in image 0, image 1's own after the reverse entry.
  for (const ImageMatchInfo* self : {&first[0], &second[1]}) {
    EXPECT_TRUE(self->bFeatureAligned);
    EXPECT_TRUE(self->bMotionAligned);
    ExpectMatrix(self->fHomography, kIdentity, 0.0f);
    EXPECT_TRUE(self->vecMatches.empty());
  }
  EXPECT_EQ(first[0].nImageId, 0);
  EXPECT_EQ(second[1].nImageId, 1);

  const ImageMatchInfo& forward = first[1];
  const ImageMatchInfo& backward = second[0];
  EXPECT_EQ(forward.nImageId, 1);
  EXPECT_EQ(backward.nImageId, 0);
  for (const ImageMatchInfo* e : {&forward, &backward}) {
    EXPECT_TRUE(e->bFeatureAligned);
    EXPECT_FALSE(e->bMotionAligned);
    EXPECT_EQ(e->ptMotion.x, 0.0f);
    EXPECT_EQ(e->ptMotion.y, 0.0f);
  }
  ExpectCarriesFeatures(*s.p, forward, H);
  // The reverse entry is its inverse.
  float product[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      float sum = 0.0f;
      for (int k = 0; k < 3; ++k) sum += backward.fHomography[3 * r + k] * forward.fHomography[3 * k + c];
      product[3 * r + c] = sum;
    }
  ExpectMatrix(product, kIdentity, 1e-5f);
  // The inliers only in the lower image's entry.
  EXPECT_EQ(forward.vecMatches.size(), 40u);
  EXPECT_TRUE(backward.vecMatches.empty());
}

// The host of the dump test: 800 x 600 images of grey 90, "1.jpg" refused.
struct DumpHost {
  int sizeCalls = 0;
  static int Size(void* self, const char*, int& width, int& height) {
    ++static_cast<DumpHost*>(self)->sizeCalls;
    width = 800;
    height = 600;
    return 1;
  }
  static int Buffer(void*, const char* path, unsigned char* pixels, int, int height, int stride) {
    if (std::string(path) == "1.jpg") return 0;
    std::memset(pixels, 90, size_t(stride) * size_t(height));
    return 1;
  }
};

TEST(FaceSwapMatching, AlignInfoSwitchDumpsThePairFromTheHostsImages) {
  const std::string folder = ::testing::TempDir() + "matching_dump_" + std::to_string(::getpid());
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  Object s;
  DumpHost host;
  ASSERT_EQ(s->Initialize(&host, &DumpHost::Size, &DumpHost::Buffer, nullptr, nullptr), S_OK);
  AddImages(*s.p, FS_SWAP_MODE_PHOTO, 2);
  for (ImageInfo& image : s->Images()) {
    image.nScaledWidth = 800;
    image.nScaledHeight = 600;
  }
  const float H[9] = {1, 0, 6, 0, 1, -4, 0, 0, 1};
  AddFeatures(*s.p, 0, 1, H);
  s->EnableDumpAlignInfo(true);
  s->SetDebugDumpFolder(folder.c_str());
  const int number = ImageAligner::DumpNumber();
  s->DetermineImageMatchInfoQELMode();
  EXPECT_EQ(host.sizeCalls, 2);  // each image of the pair asked for once
  const ImageMatchInfo& forward = s->Images()[0].vecMatchInfo[1];
  ExpectCarriesFeatures(*s.p, forward, H);
  EXPECT_EQ(forward.vecMatches.size(), 40u);
  const std::string n = folder + "/" + std::to_string(number);
  for (const std::string& name : {n + "_inlier_dump.png", n + "_0_To_1_align_source.png",
                                  n + "_0_To_1_align_target.png"}) {
    EXPECT_TRUE(std::ifstream(name).good()) << name;
    std::remove(name.c_str());
  }
  ::rmdir(folder.c_str());
}

TEST(FaceSwapMatching, FailedPairAndOutsideIndicesGiveTheIdentity) {
  Object s;
  AddImages(*s.p, FS_SWAP_MODE_PHOTO, 2);  // no features: the alignment fails
  s->DetermineImageMatchInfoQELMode();
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(s->Images()[size_t(k)].vecMatchInfo.size(), 2u);
    const ImageMatchInfo& other = s->Images()[size_t(k)].vecMatchInfo[size_t(1 - k)];
    EXPECT_EQ(other.nImageId, 1 - k);
    EXPECT_TRUE(other.bFeatureAligned);
    EXPECT_FALSE(other.bMotionAligned);
    ExpectMatrix(other.fHomography, kIdentity, 0.0f);
  }

  ImageAligner aligner;
  const int pairs[][2] = {{0, 2}, {-1, 1}, {5, 0}};
  for (const auto& pair : pairs) {
    float H[9] = {2, 2, 2, 2, 2, 2, 2, 2, 2}, Hinv[9] = {3, 3, 3, 3, 3, 3, 3, 3, 3};
    EXPECT_FALSE(s->GetHomography(aligner, pair[0], pair[1], nullptr, nullptr, H, Hinv, nullptr));
    ExpectMatrix(H, kIdentity, 0.0f);
    ExpectMatrix(Hinv, kIdentity, 0.0f);
  }
}

TEST(FaceSwapMatching, CancelBetweenPairsResetsTheAnalysis) {
  for (FS_SwapMode mode : {FS_SWAP_MODE_PHOTO, FS_SWAP_MODE_WEBCAM}) {
    Object s;
    AddImages(*s.p, mode, 3);
    for (int k = 0; k < 3; ++k) {
      AddFaces(*s.p, k, {QvRect{10, 10, 20, 20}});
      s->Images()[size_t(k)].nWidth = 100 + k;  // different sizes: every webcam pair by features
      s->Images()[size_t(k)].nHeight = 100;
    }
    int calls = 0;
    s->SetPairAlignFunction([&](ImageAligner&, int, int, float*, const std::vector<IA_FeatureMatchInfo>*,
                                std::vector<IA_FeatureMatchInfo>*, const QvPoint2D32f*) {
      if (++calls == 1) s->CancelAnalyze();
      return int32_t(-1);
    });
    if (mode == FS_SWAP_MODE_PHOTO)
      s->DetermineImageMatchInfoQELMode();
    else
      s->DetermineImageMatchInfoWebCamMode();
    EXPECT_EQ(calls, 1) << mode;
    ASSERT_EQ(s->Images().size(), 3u);
    EXPECT_TRUE(s->Faces().empty());
    EXPECT_TRUE(s->PreviewFaces().empty());
    for (int k = 0; k < 3; ++k) {
      const ImageInfo& image = s->Images()[size_t(k)];
      EXPECT_EQ(image.nImageId, k);
      EXPECT_EQ(image.strPath, std::to_string(k) + ".jpg");
      EXPECT_FALSE(image.bAnalyzed);
      EXPECT_EQ(image.nWidth, 0);
      EXPECT_TRUE(image.vecMatchInfo.empty());
      EXPECT_TRUE(image.vecFaceIndex.empty());
    }
    int id = -1;
    ASSERT_EQ(s->AddImage("next.jpg", id), S_OK);
    EXPECT_EQ(id, 3);
  }
}

// ---- webcam frames ----

uint8_t Texture(double x, double y) {
  const double v = 128 + 55 * std::sin(2 * M_PI * x / 23 + 0.3 * std::sin(y / 17)) +
                   55 * std::sin(2 * M_PI * y / 29 + 0.4 * std::sin(x / 19));
  return uint8_t(std::lround(std::fmin(255, std::fmax(0, v))));
}

// A 320 x 240 grey frame: the texture moved by (dx, dy) in its upper 176
// rows, a flat band below, whose level (with single pixels one level off)
// brings the frame's integer mean brightness to `mean`.
QvImage* GreyFrame(int dx, int dy, int mean) {
  const int w = 320, h = 240, band = 176;
  QvImage* image = engutil::qvCreateImage(QvSize{w, h}, 8, 1);
  int64_t textured = 0;
  for (int y = 0; y < band; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t v = Texture(x - dx, y - dy);
      image->imageData[size_t(y) * size_t(image->rowStride) + size_t(x)] = v;
      textured += v;
    }
  const int64_t bandPixels = int64_t(w) * (h - band);
  const int64_t wanted = int64_t(mean) * w * h + w * h / 2 - textured;  // the band's sum
  const int64_t level = wanted / bandPixels;
  int64_t extra = wanted - level * bandPixels;
  for (int y = band; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int v = int(level);
      if (extra > 0) {
        ++v;
        --extra;
      }
      image->imageData[size_t(y) * size_t(image->rowStride) + size_t(x)] = uint8_t(v);
    }
  return image;
}

TEST(FaceSwapMatching, WebcamMotionTestAndFeatureFallback) {
  struct Case {
    const char* what;
    int mean2;
    int width2;  // second frame's original width
    bool grey2;
    bool motion;
  };
  const Case cases[] = {
      {"same brightness", 100, 640, true, true},
      {"brightness differs by 23", 123, 640, true, true},
      {"brightness differs by 24", 124, 640, true, false},
      {"sizes differ", 100, 642, true, false},
      {"no grey image", 100, 640, false, false},
  };
  for (const Case& c : cases) {
    Object s;
    AddImages(*s.p, FS_SWAP_MODE_WEBCAM, 2);
    ImageInfo& first = s->Images()[0];
    ImageInfo& second = s->Images()[1];
    first.nWidth = 640;
    second.nWidth = c.width2;
    first.nHeight = second.nHeight = 480;
    first.pGreyImage = GreyFrame(0, 0, 100);
    if (c.grey2) second.pGreyImage = GreyFrame(3, -2, c.mean2);
    int featureCalls = 0;
    s->SetPairAlignFunction([&](ImageAligner&, int a, int b, float*, const std::vector<IA_FeatureMatchInfo>* m,
                                std::vector<IA_FeatureMatchInfo>* inliers, const QvPoint2D32f* motion) {
      EXPECT_EQ(a, 0);
      EXPECT_EQ(b, 1);
      EXPECT_EQ(m, nullptr);
      EXPECT_EQ(inliers, nullptr);
      EXPECT_EQ(motion, nullptr);
      ++featureCalls;
      return int32_t(-1);
    });
    s->DetermineImageMatchInfoWebCamMode();
    ASSERT_EQ(s->Images()[0].vecMatchInfo.size(), 2u) << c.what;
    ASSERT_EQ(s->Images()[1].vecMatchInfo.size(), 2u) << c.what;
    const ImageMatchInfo& forward = s->Images()[0].vecMatchInfo[1];
    const ImageMatchInfo& backward = s->Images()[1].vecMatchInfo[0];
    EXPECT_TRUE(s->Images()[1].vecMatchInfo[1].bMotionAligned);  // the self entry
    EXPECT_EQ(forward.nImageId, 1);
    EXPECT_EQ(backward.nImageId, 0);
    EXPECT_EQ(featureCalls, c.motion ? 0 : 1) << c.what;
    for (const ImageMatchInfo* e : {&forward, &backward}) {
      EXPECT_EQ(e->bMotionAligned, c.motion) << c.what;
      EXPECT_EQ(e->bFeatureAligned, !c.motion) << c.what;
      EXPECT_TRUE(e->vecMatches.empty());
    }
    if (c.motion) {
      // The estimator reports (-3, 2): image 0 to 1 moves by (3, -2).
      EXPECT_FLOAT_EQ(forward.ptMotion.x, -3.0f) << c.what;
      EXPECT_FLOAT_EQ(forward.ptMotion.y, 2.0f) << c.what;
      EXPECT_FLOAT_EQ(backward.ptMotion.x, 3.0f) << c.what;
      EXPECT_FLOAT_EQ(backward.ptMotion.y, -2.0f) << c.what;
      const float toSecond[9] = {1, 0, 3, 0, 1, -2, 0, 0, 1};
      const float toFirst[9] = {1, 0, -3, 0, 1, 2, 0, 0, 1};
      ExpectMatrix(forward.fHomography, toSecond, 1e-6f);
      ExpectMatrix(backward.fHomography, toFirst, 1e-6f);
    } else {
      // Not compared: no motion, and the failed alignment's identity.
      EXPECT_EQ(forward.ptMotion.x, 0.0f) << c.what;
      EXPECT_EQ(forward.ptMotion.y, 0.0f) << c.what;
      ExpectMatrix(forward.fHomography, kIdentity, 0.0f);
      ExpectMatrix(backward.fHomography, kIdentity, 0.0f);
    }
  }
}

// ---- face links ----

// A 20 x 20 analysis rectangle centred on (x, y).
QvRect At(int x, int y) { return QvRect{x - 10, y - 10, 20, 20}; }

// The entry of image `from` toward image `to` with homography H.
void SetEntry(FaceSwap& s, int from, int to, const float* H) {
  ImageMatchInfo entry;
  entry.nImageId = s.Images()[size_t(to)].nImageId;
  std::memcpy(entry.fHomography, H, sizeof(entry.fHomography));
  s.Images()[size_t(from)].vecMatchInfo.push_back(entry);
}

TEST(FaceSwapMatching, FaceLinks) {
  const float shift100[9] = {1, 0, 100, 0, 1, 0, 0, 0, 1};
  struct Case {
    const char* what;
    std::vector<std::vector<QvRect>> faces;  // per image
    const float* laterToEarlier;             // image 1's entry toward image 0, or none
    const float* earlierToLater;             // image 0's entry toward image 1, or none
    std::vector<std::vector<int>> links;     // per face id, the expected list
  };
  const Case cases[] = {
      {"a single image",
       {{At(10, 10), At(60, 10)}},
       nullptr,
       nullptr,
       {{0}, {1}}},
      {"3 faces against 2",
       {{At(10, 10), At(100, 10), At(200, 10)}, {At(105, 12), At(190, 10)}},
       nullptr,
       nullptr,
       {{0}, {1, 3}, {2, 4}, {1, 3}, {2, 4}}},
      // Equal counts: image 1's entry moves its faces 100 to the right, so
      // its first face meets image 0's second (image 0's entry unread).
      {"equal counts use the later image's entry",
       {{At(10, 10), At(110, 10)}, {At(10, 10), At(110, 10)}},
       shift100,
       kIdentity,
       {{0, 3}, {1, 2}, {1, 2}, {0, 3}}},
      // Both faces of image 0 are 20 from the one face of image 1: the
      // lower index is linked.
      {"tie on the best distance",
       {{At(10, 10), At(50, 10)}, {At(30, 10)}},
       nullptr,
       nullptr,
       {{0, 2}, {1}, {0, 2}}},
      // Image 0's first face is 20 from both faces of image 1 and is linked
      // first (its best is smallest): to the higher index.
      {"tie on the distance",
       {{At(30, 10), At(300, 10)}, {At(10, 10), At(50, 10)}},
       nullptr,
       nullptr,
       {{0, 3}, {1, 2}, {1, 2}, {0, 3}}},
  };
  for (const Case& c : cases) {
    Object s;
    AddImages(*s.p, FS_SWAP_MODE_PHOTO, int(c.faces.size()));
    for (size_t k = 0; k < c.faces.size(); ++k) AddFaces(*s.p, int(k), c.faces[k]);
    if (c.earlierToLater) SetEntry(*s.p, 0, 1, c.earlierToLater);
    if (c.laterToEarlier) SetEntry(*s.p, 1, 0, c.laterToEarlier);
    s->FindCorrespondingFaces(s->Images());
    ASSERT_EQ(s->Faces().size(), c.links.size()) << c.what;
    for (size_t f = 0; f < c.links.size(); ++f) {
      EXPECT_EQ(s->PreviewFaces()[f].vecCorrespondFaceIds, std::vector<int32_t>(c.links[f].begin(), c.links[f].end()))
          << c.what << ", face " << f;
      EXPECT_EQ(s->Faces()[f].vecCorrespondFaceIds, s->PreviewFaces()[f].vecCorrespondFaceIds) << c.what;
    }
  }
}

TEST(FaceSwapMatching, UnanalysedImagesLinkNothing) {
  Object s;
  AddImages(*s.p, FS_SWAP_MODE_PHOTO, 3);
  AddFaces(*s.p, 0, {At(10, 10)});
  AddFaces(*s.p, 1, {At(12, 10)});
  AddFaces(*s.p, 2, {At(10, 12)});
  s->Images()[1].bAnalyzed = false;
  s->FindCorrespondingFaces(s->Images());
  EXPECT_EQ(s->Faces()[0].vecCorrespondFaceIds, (std::vector<int32_t>{0, 2}));
  EXPECT_TRUE(s->Faces()[1].vecCorrespondFaceIds.empty());
  EXPECT_EQ(s->Faces()[2].vecCorrespondFaceIds, (std::vector<int32_t>{0, 2}));
}

// ---- the support test ----

TEST(FaceSwapMatching, AlignmentSupportTest) {
  const QvSize size{500, 400};
  // Grown by twice its size on every side: (120, 160, 200, 100), 10 % of
  // the image.
  const QvRect face{200, 200, 40, 20};
  const QvRect whole{100, 100, 300, 200};  // grown past the image: all of it
  struct Case {
    const char* what;
    QvRect face;
    int matches;
    int near;          // matches at a point inside the region
    float edgeX;       // one more near match's x (0: none)
    bool valid;
  };
  const Case cases[] = {
      {"29 matches, all near", face, 29, 29, 0.0f, false},
      {"30 with 15 near", face, 30, 15, 0.0f, true},
      {"30 with 14 near", face, 30, 14, 0.0f, false},
      {"14 near and one rounded into the region", face, 30, 14, 119.5f, true},
      {"14 near and one on the right edge", face, 30, 14, 320.0f, false},
      {"a third of the matches near the whole image", whole, 45, 15, 0.0f, false},
      {"more than a third near the whole image", whole, 44, 15, 0.0f, true},
  };
  for (const Case& c : cases) {
    std::vector<SIFTFeature> features;
    std::vector<IA_FeatureMatchInfo> matches;
    auto add = [&](float x, float y) {
      SIFTFeature f{};
      f.fX = x;
      f.fY = y;
      matches.push_back(IA_FeatureMatchInfo{int32_t(features.size()), 0});
      features.push_back(f);
    };
    for (int k = 0; k < c.near; ++k) add(150.0f + float(k), 200.0f);
    if (c.edgeX != 0.0f) add(c.edgeX, 200.0f);
    // The rest below the region (below the image in the whole-image case).
    while (int(matches.size()) < c.matches) add(float(matches.size()), c.face.width == 300 ? 500.0f : 390.0f);
    EXPECT_EQ(FaceSwap::IsAlignmentResultValid(size, c.face, features, matches), c.valid) << c.what;
  }
  // A match naming no feature supports nothing.
  std::vector<SIFTFeature> none;
  std::vector<IA_FeatureMatchInfo> dangling(40, IA_FeatureMatchInfo{7, 0});
  EXPECT_FALSE(FaceSwap::IsAlignmentResultValid(size, face, none, dangling));
}

}  // namespace matching_test
