// Candidates and the manual edit on the engine object with session records
// filled by hand: the versions of a face, the images a painted region maps
// into, the target shown warped, moved, turned and scaled about the base
// face, and the confirmation into the swap list with a recomposition by a
// stand-in alignment.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "engutil/image/QvImage.h"
#include "faceswap/engine/FaceSwap.h"
#include "faceswap/tests/ChannelImage.h"
#include "SwapObject.h"

namespace manual_edit_test {

using namespace yoska;
using engutil::QvImagePtr;
using swap_object::Object;

constexpr int kW = 160, kH = 120;  // analysis size

QvImagePtr Pattern(int w, int h, int k) {
  return faceswaptest::Image(w, h, 3, [k](int x, int y, int c) { return 40 + (x * 3 + y * 5 + c + k * 50) % 150; });
}

YK_Image View(QvImage* image) { return YK_Image{image->width, image->height, image->rowStride, 0, image->imageData}; }
YK_MaskImage MaskView(QvImage* image) {
  return YK_MaskImage{image->width, image->height, image->rowStride, 0, image->imageData};
}

const uint8_t* Pixel(const QvImage* image, int x, int y) {
  return image->imageData + ptrdiff_t(y) * image->rowStride + x * image->channels;
}

// A rectangle's four sides, for comparisons.
std::array<int, 4> Sides(const YK_Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

// `images` images of the same people (one per rectangle, analysis pixels):
// face i of image k has id k * n + i, group face i and lists every image's
// face of person i. Originals are `scale` times the 160 x 120 analysis
// images (m_vecFaces holds the original rectangles); previews are of
// `preview` size.
struct Scene {
  Object s;
  int n = 0;

  Scene(int images, const std::vector<QvRect>& rects, int scale = 1, QvSize preview = QvSize{kW, kH}) {
    int id = -1;
    EXPECT_EQ(s->NewSwapSession(FS_SWAP_MODE_PHOTO, 512), S_OK);
    n = int(rects.size());
    for (int k = 0; k < images; ++k) {
      EXPECT_EQ(s->AddImage("x.jpg", id), S_OK);
      ImageInfo& image = s->Images().back();
      image.nWidth = kW * scale;
      image.nHeight = kH * scale;
      image.scale = ImageScale{float(scale), float(scale)};
      image.bAnalyzed = true;
      image.pScaledImage = Pattern(kW, kH, k).release();
      image.pPreviewImage = Pattern(preview.width, preview.height, k + 5).release();
      for (int i = 0; i < n; ++i) {
        FaceInfo face;
        face.nFaceId = s->GenerateFaceId();
        face.nGroupFaceId = i;
        face.nImageId = image.nImageId;
        for (int m = 0; m < images; ++m) face.vecCorrespondFaceIds.push_back(m * n + i);
        image.vecFaceIndex.push_back(k * n + i);
        const QvRect& r = rects[size_t(i)];
        face.rcFace = r;
        s->PreviewFaces().push_back(face);
        face.rcFace = QvRect{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
        s->Faces().push_back(face);
      }
    }
  }
};

void Translation(float* H, float tx, float ty) {
  const float t[9] = {1, 0, tx, 0, 1, ty, 0, 0, 1};
  std::memcpy(H, t, sizeof(t));
}

QvPoint2D32f Map(const float* H, float x, float y) {
  const float w = H[6] * x + H[7] * y + H[8];
  return QvPoint2D32f{(H[0] * x + H[1] * y + H[2]) / w, (H[3] * x + H[4] * y + H[5]) / w};
}

// ---- the candidates of a face ----

TEST(FaceSwapCandidates, VersionsOfAFaceStopAtTheFirstUnresolvedId) {
  // Original rectangles twice the analysis ones; the face at (10, 10, 40,
  // 40) original grown by half its size each way is cut at the corner.
  struct Case {
    const char* what;
    std::vector<int32_t> ids;  // face 0's list
    int capacity;
    std::vector<FS_CandidateInfo> records;
  } cases[] = {
      {"only itself", {0}, 1, {{0, {0, 0, 70, 70}}}},
      {"all three", {0, 1, 2}, 3, {{0, {0, 0, 70, 70}}, {1, {0, 0, 70, 70}}, {2, {0, 0, 70, 70}}}},
      {"an unknown id in the middle", {0, 99, 2}, 3, {{0, {0, 0, 70, 70}}}},
      {"capacity below the count", {0, 1, 2}, 2, {{0, {0, 0, 70, 70}}, {1, {0, 0, 70, 70}}}},
      {"negative capacity", {0, 1}, -1, {}},
  };
  for (const Case& c : cases) {
    Scene scene(3, {{5, 5, 20, 20}}, 2);
    scene.s->Faces()[0].vecCorrespondFaceIds = c.ids;
    int count = -1;
    ASSERT_EQ(scene.s->GetCandidateInfoCount(0, count), S_OK) << c.what;
    EXPECT_EQ(count, int(c.ids.size())) << c.what;
    std::vector<FS_CandidateInfo> infos(4, FS_CandidateInfo{-7, {-7, -7, -7, -7}});
    ASSERT_EQ(scene.s->GetCandidateInfos(0, infos.data(), c.capacity), S_OK) << c.what;
    for (size_t k = 0; k < infos.size(); ++k) {
      const FS_CandidateInfo expected = k < c.records.size() ? c.records[k] : FS_CandidateInfo{-7, {-7, -7, -7, -7}};
      EXPECT_EQ(infos[k].nImageId, expected.nImageId) << c.what << " record " << k;
      EXPECT_EQ(Sides(infos[k].rect), Sides(expected.rect)) << c.what << " record " << k;
    }
  }
}

TEST(FaceSwapCandidates, UnknownFaceOrNullArrayIsRefused) {
  Scene scene(2, {{40, 40, 20, 20}});
  FS_CandidateInfo info{};
  int count = -1;
  EXPECT_EQ(scene.s->GetCandidateInfoCount(9, count), E_FAIL);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(scene.s->GetCandidateInfos(9, &info, 1), E_FAIL);
  EXPECT_EQ(scene.s->GetCandidateInfos(0, nullptr, 1), E_FAIL);
  // Unresolvable as its own face: its group face is not in the list.
  scene.s->Faces()[0].nGroupFaceId = 42;
  EXPECT_EQ(scene.s->GetCandidateInfos(0, &info, 1), E_FAIL);
}

// ---- the candidates of a painted region ----

TEST(FaceSwapCandidates, PaintedRegionMapsIntoTheImagesItOverlaps) {
  // Originals 320 x 240 (scale 2). Image 0 is painted; its entries move by
  // (10, 0), (140, 0) and (200, 0) analysis pixels into images 1, 2, 3,
  // i.e. (20, 0), (280, 0), (400, 0) at original size. It has no self entry.
  Scene scene(4, {}, 2);
  const float shifts[3] = {10, 140, 200};
  for (int j = 1; j <= 3; ++j) {
    ImageMatchInfo entry;
    entry.nImageId = j;
    Translation(entry.fHomography, shifts[j - 1], 0);
    scene.s->Images()[0].vecMatchInfo.push_back(entry);
  }
  QvImagePtr mask = faceswaptest::Image(320, 240, 1, [](int x, int y, int) {
    return x >= 100 && x < 120 && y >= 100 && y < 120 ? 255 : 0;
  });
  // Content (100, 100, 20, 20) grown by 3 each way: (97, 97, 26, 26).
  int count = -1;
  ASSERT_EQ(scene.s->GetCandidateInfoCount(MaskView(mask.get()), 0, count), S_OK);
  ASSERT_EQ(count, 2);  // image 2 at x 377 ... 403 and image 3 lie outside 320
  FS_CandidateInfo infos[3] = {};
  ASSERT_EQ(scene.s->GetCandidateInfos(MaskView(mask.get()), 0, infos, 3), S_OK);
  EXPECT_EQ(infos[0].nImageId, 0);
  EXPECT_EQ(Sides(infos[0].rect), Sides(YK_Rect{97, 97, 123, 123}));
  EXPECT_EQ(infos[1].nImageId, 1);
  EXPECT_EQ(Sides(infos[1].rect), Sides(YK_Rect{117, 97, 143, 123}));
  EXPECT_EQ(infos[2].nImageId, 0);  // not written

  // Painted at the right edge: cut to image 1's width there.
  QvImagePtr edge = faceswaptest::Image(320, 240, 1, [](int x, int y, int) {
    return x >= 290 && x < 310 && y >= 10 && y < 30 ? 1 : 0;
  });
  ASSERT_EQ(scene.s->GetCandidateInfoCount(MaskView(edge.get()), 0, count), S_OK);
  ASSERT_EQ(count, 2);
  ASSERT_EQ(scene.s->GetCandidateInfos(MaskView(edge.get()), 0, infos, 1), S_OK);
  EXPECT_EQ(Sides(infos[0].rect), Sides(YK_Rect{287, 7, 313, 33}));
  ASSERT_EQ(scene.s->GetCandidateInfos(MaskView(edge.get()), 0, infos, 2), S_OK);
  EXPECT_EQ(Sides(infos[1].rect), Sides(YK_Rect{307, 7, 320, 33}));
}

TEST(FaceSwapCandidates, EmptyOrRefusedMask) {
  Scene scene(2, {}, 2);
  QvImagePtr empty = faceswaptest::Image(320, 240, 1, [](int, int, int) { return 0; });
  int count = -1;
  EXPECT_EQ(scene.s->GetCandidateInfoCount(MaskView(empty.get()), 0, count), S_OK);
  EXPECT_EQ(count, 0);
  FS_CandidateInfo info{-7, {}};
  EXPECT_EQ(scene.s->GetCandidateInfos(MaskView(empty.get()), 0, &info, 1), S_OK);
  EXPECT_EQ(info.nImageId, -7);

  YK_MaskImage bad = MaskView(empty.get());
  bad.zero = 1;
  YK_MaskImage narrow = MaskView(empty.get());
  narrow.stride = 319;
  for (const YK_MaskImage& m : {bad, narrow, YK_MaskImage{0, 0, 0, 0, nullptr}}) {
    count = -1;
    EXPECT_EQ(scene.s->GetCandidateInfoCount(m, 0, count), E_FAIL);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(scene.s->GetCandidateInfos(m, 0, &info, 1), E_FAIL);
  }
  // Painted on an image the analysis has not sized: nothing to map.
  QvImagePtr painted = faceswaptest::Image(320, 240, 1, [](int x, int y, int) {
    return x > 100 && x < 120 && y > 100 && y < 120 ? 255 : 0;
  });
  scene.s->Images()[0].nWidth = scene.s->Images()[0].nHeight = 0;
  EXPECT_EQ(scene.s->GetCandidateInfoCount(MaskView(painted.get()), 0, count), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(scene.s->GetCandidateInfoCount(MaskView(empty.get()), 5, count), E_FAIL);
  EXPECT_EQ(scene.s->GetCandidateInfos(MaskView(empty.get()), 0, nullptr, 1), E_FAIL);
}

// ---- the manual edit ----

// Base face (80, 40, 40, 20) analysis pixels, centre (100, 50); its region
// grown by its size each way is (40, 20, 120, 60).
const std::vector<QvRect> kFace = {{80, 40, 40, 20}};

struct Edit {
  Scene scene;
  QvImagePtr base, target;
  YK_Rect region{}, face{};
  explicit Edit(int scale = 1, QvSize preview = QvSize{kW, kH})
      : scene(2, kFace, scale, preview),
        base(Pattern(preview.width, preview.height, 9)),
        target(Pattern(preview.width, preview.height, 9)) {}
  HRESULT Start(const float* H) {
    return scene.s->StartManualEdit(View(base.get()), View(target.get()), region, face, 0, 0, 1, H);
  }
  HRESULT Show(int mx, int my, int rotation, float scale) {
    return scene.s->ManualEditCandidateImage(View(target.get()), region, face, mx, my, rotation, scale);
  }
};

TEST(FaceSwapManualEdit, StartShowsThePreviewAndTheWarpedTargetInsideTheRegion) {
  Edit edit;
  float identity[9];
  Translation(identity, 0, 0);
  ASSERT_EQ(edit.Start(identity), S_OK);
  EXPECT_EQ(Sides(edit.region), Sides(YK_Rect{40, 20, 160, 80}));
  EXPECT_EQ(Sides(edit.face), Sides(YK_Rect{80, 40, 120, 60}));
  const QvImage* preview = edit.scene.s->Images()[0].pPreviewImage;
  const QvImage* target = edit.scene.s->Images()[1].pScaledImage;
  for (int y = 0; y < kH; ++y)
    ASSERT_EQ(std::memcmp(Pixel(edit.base.get(), 0, y), Pixel(preview, 0, y), size_t(kW) * 3), 0) << y;
  // Inside the region the target image, outside it white.
  for (const QvPoint p : {QvPoint{40, 20}, QvPoint{100, 50}, QvPoint{159, 79}})
    EXPECT_EQ(std::memcmp(Pixel(edit.target.get(), p.x, p.y), Pixel(target, p.x, p.y), 3), 0) << p.x << ", " << p.y;
  for (const QvPoint p : {QvPoint{39, 50}, QvPoint{100, 19}, QvPoint{100, 80}, QvPoint{0, 0}})
    EXPECT_EQ(Pixel(edit.target.get(), p.x, p.y)[0], 255) << p.x << ", " << p.y;

  // The copy of the target image is the edit's own.
  ASSERT_NE(edit.scene.s->ManualEditImage(), nullptr);
  EXPECT_NE(edit.scene.s->ManualEditImage(), target);
  int32_t indices[4];
  edit.scene.s->ManualEditIndices(indices);
  EXPECT_EQ(std::vector<int32_t>(indices, indices + 4), (std::vector<int32_t>{0, 0, 1, 1}));
}

TEST(FaceSwapManualEdit, StartRefusals) {
  Edit edit;
  float identity[9];
  Translation(identity, 0, 0);
  QvImagePtr small = Pattern(kW - 1, kH, 0);
  YK_Rect a{}, b{};
  EXPECT_EQ(edit.Start(nullptr), E_FAIL);
  EXPECT_EQ(edit.scene.s->StartManualEdit(View(small.get()), View(edit.target.get()), a, b, 0, 0, 1, identity),
            E_FAIL);
  EXPECT_EQ(edit.scene.s->StartManualEdit(View(edit.base.get()), View(small.get()), a, b, 0, 0, 1, identity),
            E_FAIL);
  EXPECT_EQ(edit.scene.s->StartManualEdit(View(edit.base.get()), View(edit.target.get()), a, b, 0, 7, 1, identity),
            E_FAIL);  // unknown face
  edit.scene.s->Faces()[0].vecCorrespondFaceIds = {0};
  EXPECT_EQ(edit.Start(identity), E_FAIL);  // no face of the target image
  EXPECT_FALSE(edit.scene.s->IsManualEditOpen());
}

TEST(FaceSwapManualEdit, MovesTurnsAndScalesComposeAboutTheBaseFaceCentre) {
  float identity[9];
  Translation(identity, 0, 0);
  {
    // Move (5, 0) twice: H translates by (-10, 0), the target shows moved
    // by +10.
    Edit edit;
    ASSERT_EQ(edit.Start(identity), S_OK);
    ASSERT_EQ(edit.Show(5, 0, 0, 1.0f), S_OK);
    ASSERT_EQ(edit.Show(5, 0, 0, 1.0f), S_OK);
    const float* H = edit.scene.s->ManualEditHomography();
    const float expected[9] = {1, 0, -10, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(H[i], expected[i], 1e-5) << i;
    const QvImage* target = edit.scene.s->Images()[1].pScaledImage;
    for (const QvPoint p : {QvPoint{60, 30}, QvPoint{100, 50}, QvPoint{150, 70}})
      EXPECT_EQ(std::memcmp(Pixel(edit.target.get(), p.x, p.y), Pixel(target, p.x - 10, p.y), 3), 0)
          << p.x << ", " << p.y;
  }
  {
    // Rotation 90 and scale 2: H is the half-size turn by -90 degrees
    // about (100, 50), without shear.
    Edit edit;
    ASSERT_EQ(edit.Start(identity), S_OK);
    ASSERT_EQ(edit.Show(0, 0, 90, 2.0f), S_OK);
    const float* H = edit.scene.s->ManualEditHomography();
    const QvPoint2D32f p = Map(H, 120, 50), centre = Map(H, 100, 50), q = Map(H, 100, 60);
    EXPECT_NEAR(p.x, 100, 1e-4);
    EXPECT_NEAR(p.y, 40, 1e-4);
    EXPECT_NEAR(centre.x, 100, 1e-4);
    EXPECT_NEAR(centre.y, 50, 1e-4);
    EXPECT_NEAR(q.x, 105, 1e-4);
    EXPECT_NEAR(q.y, 50, 1e-4);
    EXPECT_NEAR(H[0], 0, 1e-6);
    EXPECT_NEAR(H[4], 0, 1e-6);
    EXPECT_NEAR(H[1], 0.5, 1e-6);
    EXPECT_NEAR(H[3], -0.5, 1e-6);
  }
}

TEST(FaceSwapManualEdit, ShowRefusalsKeepTheHomography) {
  Edit edit;
  EXPECT_EQ(edit.Show(0, 0, 0, 1.0f), E_FAIL);  // no edit open
  float H[9];
  Translation(H, 3, 0);
  ASSERT_EQ(edit.Start(H), S_OK);
  const std::vector<float> before(edit.scene.s->ManualEditHomography(), edit.scene.s->ManualEditHomography() + 9);
  // Scales that make the homography singular or not finite (1 / scale
  // infinite for the smallest).
  for (const float scale : {0.0f, -1.0f, std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::quiet_NaN()})
    EXPECT_EQ(edit.Show(1, 1, 10, scale), E_FAIL) << scale;
  YK_Image bad = View(edit.target.get());
  bad.zero = 1;
  EXPECT_EQ(edit.scene.s->ManualEditCandidateImage(bad, edit.region, edit.face, 1, 1, 10, 1.0f), E_FAIL);
  EXPECT_EQ(std::vector<float>(edit.scene.s->ManualEditHomography(), edit.scene.s->ManualEditHomography() + 9),
            before);
  EXPECT_TRUE(edit.scene.s->IsManualEditOpen());
}

TEST(FaceSwapManualEdit, RectanglesFollowTheOutputWhenTheCanvasIsSmaller) {
  // A 1000 x 750 output is shown on an 800 x 600 canvas: rectangles times 1.25.
  Edit edit(1, QvSize{1000, 750});
  float identity[9];
  Translation(identity, 0, 0);
  ASSERT_EQ(edit.Start(identity), S_OK);
  EXPECT_EQ(Sides(edit.region), Sides(YK_Rect{50, 25, 200, 100}));
  EXPECT_EQ(Sides(edit.face), Sides(YK_Rect{100, 50, 150, 75}));
  EXPECT_EQ(Pixel(edit.target.get(), 999, 749)[0], 255);
}

// ---- the confirmation ----

// The stand-in alignment of the recomposition: records what it was given
// and answers `result`.
struct StubAlign {
  HRESULT result = S_OK;
  int calls = 0;
  bool compute = true;
  float H[9] = {};
  void Install(FaceSwap* s) {
    s->SetSwapAlignFunction([this](const CompositeAction&, QvImage*, float* h, bool c, QvImage*,
                                   ImageEqualizationMode&, bool&, bool&) {
      ++calls;
      compute = c;
      std::memcpy(H, h, sizeof(H));
      return result;
    });
  }
};

TEST(FaceSwapManualEdit, ConfirmationStoresTheEditAndRecomposes) {
  // Scales 5: the original translation (20, 0) is (4, 0) at analysis size.
  for (const bool plain : {true, false}) {
    SCOPED_TRACE(plain ? "plain" : "extended");
    Edit edit(5);
    FaceSwap* s = edit.scene.s.p;
    ASSERT_EQ(s->ClearSwapFaceList(0), S_OK);
    s->UpdateFaceSwapList(0, 1, 1, FS_COMPOSITE_BY_IMAGE);  // face 1 of image 1 chosen
    StubAlign stub;
    stub.Install(s);
    float H[9];
    Translation(H, 20, 0);
    ASSERT_EQ(edit.Start(H), S_OK);
    const float analysis[9] = {1, 0, 4, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(s->ManualEditHomography()[i], analysis[i], 1e-5) << i;

    QvImagePtr result = Pattern(kW, kH, 3), mask = faceswaptest::Image(kW, kH, 1, [](int, int, int) { return 0; });
    float out[9] = {};
    ASSERT_EQ(plain ? s->ConfirmManualEdit(View(result.get()), out)
                    : s->ConfirmManualEditEx(View(result.get()), out, MaskView(mask.get())),
              S_OK);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(out[i], H[i], 1e-4) << i;
    const CompositeAction& entry = s->SwapList()[0];
    EXPECT_TRUE(entry.bHasPreviewHomography);
    EXPECT_EQ(entry.nCompositeMode, FS_COMPOSITE_BY_FACE);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(entry.fPreviewHomography[i], analysis[i], 1e-5) << i;
    // The recomposition took the stored homography as it is.
    EXPECT_EQ(stub.calls, 1);
    EXPECT_FALSE(stub.compute);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(stub.H[i], analysis[i], 1e-5) << i;
    bool can = false;
    EXPECT_EQ(s->CanUndo(can), S_OK);
    EXPECT_TRUE(can);
    EXPECT_FALSE(s->IsManualEditOpen());
    EXPECT_EQ(s->CancelManualEdit(), E_FAIL);
  }
}

TEST(FaceSwapManualEdit, RefusedConfirmationLeavesTheEditOpen) {
  Edit edit(5);
  FaceSwap* s = edit.scene.s.p;
  ASSERT_EQ(s->ClearSwapFaceList(0), S_OK);  // base face 0 not replaced
  StubAlign stub;
  stub.Install(s);
  float H[9];
  Translation(H, 20, 0);
  QvImagePtr result = Pattern(kW, kH, 3), mask = faceswaptest::Image(kW, kH, 1, [](int, int, int) { return 0; });
  QvImagePtr smallMask = faceswaptest::Image(kW, kH - 1, 1, [](int, int, int) { return 0; });
  float out[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
  EXPECT_EQ(s->ConfirmManualEditEx(View(result.get()), out, MaskView(mask.get())), E_FAIL);  // no edit
  ASSERT_EQ(edit.Start(H), S_OK);
  // The target face is not the current choice for the base face.
  EXPECT_EQ(s->ConfirmManualEditEx(View(result.get()), out, MaskView(mask.get())), E_FAIL);
  EXPECT_EQ(s->ConfirmManualEditEx(View(result.get()), out, MaskView(smallMask.get())), E_FAIL);
  EXPECT_EQ(s->ConfirmManualEditEx(View(result.get()), nullptr, MaskView(mask.get())), E_FAIL);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(stub.calls, 0);
  EXPECT_FALSE(s->SwapList()[0].bHasPreviewHomography);
  EXPECT_TRUE(s->IsManualEditOpen());
  // Cancelling keeps the homography; a second cancel has nothing to close.
  EXPECT_EQ(s->CancelManualEdit(), S_OK);
  EXPECT_NEAR(s->ManualEditHomography()[2], 4, 1e-5);
  EXPECT_EQ(s->CancelManualEdit(), E_FAIL);
}

TEST(FaceSwapManualEdit, FailedRecompositionKeepsTheNewEntry) {
  Edit edit(5);
  FaceSwap* s = edit.scene.s.p;
  ASSERT_EQ(s->ClearSwapFaceList(0), S_OK);
  s->UpdateFaceSwapList(0, 1, 1, FS_COMPOSITE_BY_IMAGE);
  StubAlign stub;
  stub.result = E_FAIL;
  stub.Install(s);
  float H[9];
  Translation(H, 20, 0);
  ASSERT_EQ(edit.Start(H), S_OK);
  QvImagePtr result = Pattern(kW, kH, 3);
  float out[9] = {};
  EXPECT_EQ(s->ConfirmManualEdit(View(result.get()), out), E_FAIL);
  EXPECT_EQ(stub.calls, 1);
  EXPECT_TRUE(s->SwapList()[0].bHasPreviewHomography);
  EXPECT_EQ(s->SwapList()[0].nCompositeMode, FS_COMPOSITE_BY_FACE);
}

}  // namespace manual_edit_test
