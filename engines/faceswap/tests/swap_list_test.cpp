// Composite by face on the engine object with session records filled by
// hand: the refusals before any change, the base image switch and the undo
// history, the order of the swap list, the composite-face query in preview
// pixels, the paste with its recorded homography and mask, and the small
// face and image tests over the session.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engutil/image/QvImage.h"
#include "faceswap/engine/FaceSwap.h"
#include "faceswap/tests/ChannelImage.h"
#include "AlignSession.h"
#include "GroupFaces.h"
#include "SwapObject.h"

namespace swap_list_test {

using namespace yoska;
using engutil::QvImagePtr;
using engutil::QvSize;
using swap_object::Object;
using namespace align_session;

YK_Image View(QvImage* image) {
  return YK_Image{image->width, image->height, image->rowStride, 0, image->imageData};
}

YK_MaskImage MaskView(QvImage* image) {
  return YK_MaskImage{image->width, image->height, image->rowStride, 0, image->imageData};
}

QvImagePtr CopyOf(const QvImage* from) {
  return faceswaptest::Image(from->width, from->height, from->channels, [&](int x, int y, int c) {
    return from->imageData[ptrdiff_t(y) * from->rowStride + ptrdiff_t(x) * from->channels + c];
  });
}

// Two images of the same faces (face k of image 0 is the person of face
// n + k of image 1, and the group face of both): previews of the test
// scene size, originals `originalWidth` x `originalHeight`, rectangles in
// original pixels.
struct Group {
  Object s;
  int n = 0;
  QvImagePtr result;

  explicit Group(const std::vector<QvRect>& rects, int originalWidth = kWidth, int originalHeight = kHeight) {
    int id = -1;
    EXPECT_EQ(s->NewSwapSession(FS_SWAP_MODE_PHOTO, 512), S_OK);
    EXPECT_EQ(s->AddImage("0.jpg", id), S_OK);
    EXPECT_EQ(s->AddImage("1.jpg", id), S_OK);
    n = int(rects.size());
    for (int k = 0; k < 2; ++k) {
      ImageInfo& image = s->Images()[size_t(k)];
      image.nWidth = originalWidth;
      image.nHeight = originalHeight;
      image.nScaledWidth = originalWidth;
      image.nScaledHeight = originalHeight;
      image.bAnalyzed = true;
      image.pPreviewImage = faceswaptest::Image(kWidth, kHeight, 3, [k](int x, int y, int c) {
                              return 40 + (x * 3 + y * 5 + c + k * 50) % 150;
                            }).release();
      for (int i = 0; i < n; ++i) group_faces::AddPersonFace(*s.p, image, i, rects[size_t(i)], {k == 0 ? n + i : i});
    }
    result = CopyOf(s->Images()[0].pPreviewImage);
  }

  // The host's list: every face of image 0.
  std::vector<FS_FaceInfo> BaseFaces() const {
    std::vector<FS_FaceInfo> faces;
    for (int i = 0; i < n; ++i) faces.push_back(FS_FaceInfo{i, i, YK_Rect{0, 0, 0, 0}});
    return faces;
  }

  HRESULT Composite(int faceId, int targetImageId = 1) {
    const std::vector<FS_FaceInfo> faces = BaseFaces();
    float H[9];
    return s->CompositeByFace(View(result.get()), 0, faceId, targetImageId, faces.data(), int(faces.size()), H);
  }
};

std::vector<int32_t> BaseOrder(FaceSwap* s) {
  std::vector<int32_t> order;
  for (const CompositeAction& entry : s->SwapList()) order.push_back(entry.nBaseFaceIndex);
  return order;
}

const std::vector<QvRect> kTwoFaces = {{10, 10, 40, 40}, {90, 20, 30, 30}};
const FS_CompositeFaceMode kNoPasteMode = FS_CompositeFaceMode(7);

// ---- refusals ----

TEST(FaceSwapSwapList, RefusalsChangeNeitherTheListNorTheBase) {
  Group g(kTwoFaces);
  const std::vector<FS_FaceInfo> faces = g.BaseFaces();
  const std::vector<FS_FaceInfo> onlyOther = {faces[1]};
  QvImagePtr wider(faceswaptest::Image(kWidth + 1, kHeight, 3, [](int, int, int) { return 0; }));
  float H[9];
  YK_Image badZero = View(g.result.get());
  badZero.zero = 1;
  struct Case {
    const char* what;
    YK_Image result;
    int replaced, target;
    const FS_FaceInfo* faces;
    int count;
  } cases[] = {
      {"replaced face not listed", View(g.result.get()), 0, 1, onlyOther.data(), 1},
      {"no face of the person in the target", View(g.result.get()), 0, 0, faces.data(), 2},
      {"unknown target image", View(g.result.get()), 0, 9, faces.data(), 2},
      {"unknown face", View(g.result.get()), 17, 1, faces.data(), 2},
      {"null faces", View(g.result.get()), 0, 1, nullptr, 2},
      {"no faces", View(g.result.get()), 0, 1, faces.data(), 0},
      {"more faces than the session holds", View(g.result.get()), 0, 1, faces.data(), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(g.s->CompositeByFaceEx(c.result, 0, c.replaced, c.target, c.faces, c.count, H,
                                     MaskView(g.result.get())),
              E_FAIL);
    EXPECT_EQ(g.s->BaseImageId(), -1);
    EXPECT_TRUE(g.s->SwapList().empty());
  }
  // The interface form needs a homography buffer.
  EXPECT_EQ(g.s->CompositeByFace(View(g.result.get()), 0, 0, 1, faces.data(), 2, nullptr), E_FAIL);
  EXPECT_TRUE(g.s->SwapList().empty());

  // Refused after the base switch: a result not of the preview's size, a
  // result whose zero field is set, a base image that has no preview.
  EXPECT_EQ(g.s->CompositeByFace(View(wider.get()), 0, 0, 1, faces.data(), 2, H), E_FAIL);
  EXPECT_EQ(g.s->CompositeByFace(badZero, 0, 0, 1, faces.data(), 2, H), E_FAIL);
  ASSERT_EQ(g.s->SwapList().size(), 2u);
  for (const CompositeAction& entry : g.s->SwapList()) EXPECT_EQ(entry.nSwapImageIndex, 0);
  qvReleaseImage(&g.s->Images()[0].pPreviewImage);
  EXPECT_EQ(g.s->CompositeByFace(View(g.result.get()), 0, 0, 1, faces.data(), 2, H), E_FAIL);
  bool can = true;
  EXPECT_EQ(g.s->CanUndo(can), S_OK);
  EXPECT_FALSE(can);
}

// ---- the base switch, the entry and the history ----

TEST(FaceSwapSwapList, FirstCompositeSwitchesTheBaseAndRestartsTheHistory) {
  Group g(kTwoFaces);
  ASSERT_EQ(g.s->SetCompositeByFaceMode(kNoPasteMode), S_OK);
  // An earlier history on the other image is dropped by the switch.
  ASSERT_EQ(g.s->ClearSwapFaceList(1), S_OK);
  ASSERT_EQ(g.s->ClearSwapFaceList(1), S_OK);
  const QvImagePtr before = CopyOf(g.result.get());

  // A mode that pastes nothing: success, the result as it was.
  ASSERT_EQ(g.Composite(1), S_OK);
  EXPECT_EQ(g.s->BaseImageId(), 0);
  EXPECT_TRUE(SamePixels(g.result.get(), before.get()));
  EXPECT_EQ(g.s->CompositeFaces(), (std::vector<int32_t>{0, 1}));
  int count = -1;
  EXPECT_EQ(g.s->QueryCompositeFaceInfoCount(count), S_OK);
  EXPECT_EQ(count, 2);
  // Face 1 (30 x 30) now sorts before face 0 (40 x 40); it takes image 1's face.
  ASSERT_EQ(BaseOrder(g.s.p), (std::vector<int32_t>{1, 0}));
  const CompositeAction& swapped = g.s->SwapList()[0];
  EXPECT_EQ(swapped.nSwapFaceIndex, 3);
  EXPECT_EQ(swapped.nSwapImageIndex, 1);
  EXPECT_EQ(swapped.nCompositeMode, kNoPasteMode);

  // S0 (the unreplaced list) then S1: one undo back to S0, then no more.
  bool can = false;
  EXPECT_EQ(g.s->CanUndo(can), S_OK);
  EXPECT_TRUE(can);
  ASSERT_EQ(g.s->Undo(), S_OK);
  ASSERT_EQ(g.s->SwapList().size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const CompositeAction& entry = g.s->SwapList()[i];
    EXPECT_EQ(entry.nBaseFaceIndex, int32_t(i));  // the image's face order, not sorted
    EXPECT_EQ(entry.nSwapFaceIndex, int32_t(i));
    EXPECT_EQ(entry.nBaseImageIndex, 0);
    EXPECT_EQ(entry.nSwapImageIndex, 0);
    EXPECT_EQ(entry.nCompositeMode, kNoPasteMode);
    EXPECT_FALSE(entry.bUsePureFaceHomography || entry.bFaceAlignFallback || entry.bEqualized ||
                 entry.bHasPreviewHomography);
    for (int k = 0; k < 9; ++k) {
      EXPECT_EQ(entry.fHomography[k], kIdentity[k]);
      EXPECT_EQ(entry.fPreviewHomography[k], 0.0f);
    }
  }
  EXPECT_EQ(g.s->CanUndo(can), S_OK);
  EXPECT_FALSE(can);
  EXPECT_EQ(g.s->CanRedo(can), S_OK);
  EXPECT_TRUE(can);
}

TEST(FaceSwapSwapList, ListIsOrderedByBaseFaceAreaEqualAreasKeepingTheirOrder) {
  // A large face first, then two equal small ones.
  Group g({{10, 10, 50, 50}, {80, 10, 20, 20}, {80, 60, 20, 20}});
  ASSERT_EQ(g.s->SetCompositeByFaceMode(kNoPasteMode), S_OK);
  ASSERT_EQ(g.s->ClearSwapFaceList(0), S_OK);
  EXPECT_EQ(BaseOrder(g.s.p), (std::vector<int32_t>{0, 1, 2}));
  ASSERT_EQ(g.Composite(0), S_OK);
  EXPECT_EQ(BaseOrder(g.s.p), (std::vector<int32_t>{1, 2, 0}));
  ASSERT_EQ(g.Composite(2), S_OK);
  EXPECT_EQ(BaseOrder(g.s.p), (std::vector<int32_t>{1, 2, 0}));
  EXPECT_EQ(g.s->SwapList()[1].nSwapFaceIndex, 5);
  EXPECT_EQ(g.s->SwapList()[2].nSwapFaceIndex, 3);
  EXPECT_EQ(g.s->SwapList()[0].nSwapFaceIndex, 1);
}

TEST(FaceSwapSwapList, ClearSwapFaceList) {
  Group g(kTwoFaces);
  ASSERT_EQ(g.s->SetCompositeByFaceMode(kNoPasteMode), S_OK);
  ASSERT_EQ(g.Composite(0), S_OK);
  const std::vector<int32_t> order = BaseOrder(g.s.p);
  EXPECT_EQ(g.s->ClearSwapFaceList(9), E_FAIL);
  EXPECT_EQ(BaseOrder(g.s.p), order);
  EXPECT_EQ(g.s->SwapList()[1].nSwapImageIndex, 1);
  EXPECT_EQ(g.s->BaseImageId(), 0);
  // The known one starts over, unreplaced.
  ASSERT_EQ(g.s->ClearSwapFaceList(0), S_OK);
  for (const CompositeAction& entry : g.s->SwapList()) EXPECT_EQ(entry.nSwapImageIndex, 0);
}

// ---- the composite-face query ----

TEST(FaceSwapSwapList, CompositeFacesComeBackInPreviewPixels) {
  // Originals twice the preview's size.
  Group g({{100, 100, 50, 50}, {200, 30, 41, 41}}, 2 * kWidth, 2 * kHeight);
  FS_FaceInfo infos[3];
  std::memset(infos, 0x5a, sizeof(infos));
  const FS_FaceInfo untouched = infos[0];
  // No base image yet.
  EXPECT_EQ(g.s->QueryCompositeFaceInfos(infos, 3), E_FAIL);
  ASSERT_EQ(g.s->SetCompositeByFaceMode(kNoPasteMode), S_OK);
  ASSERT_EQ(g.Composite(0), S_OK);

  EXPECT_EQ(g.s->QueryCompositeFaceInfos(infos, 0), S_OK);
  EXPECT_EQ(std::memcmp(&infos[0], &untouched, sizeof(FS_FaceInfo)), 0);
  EXPECT_EQ(g.s->QueryCompositeFaceInfos(nullptr, 1), E_FAIL);

  // More asked than there are: the two written, the third left alone.
  ASSERT_EQ(g.s->QueryCompositeFaceInfos(infos, 3), S_OK);
  EXPECT_EQ(infos[0].nFaceId, 0);
  EXPECT_EQ(infos[0].nGroupFaceId, 0);
  EXPECT_EQ(infos[0].rect.left, 50);
  EXPECT_EQ(infos[0].rect.top, 50);
  EXPECT_EQ(infos[0].rect.right, 75);
  EXPECT_EQ(infos[0].rect.bottom, 75);
  // 20.5 rounds to 21: (100, 15, 121, 36).
  EXPECT_EQ(infos[1].nFaceId, 1);
  EXPECT_EQ(infos[1].rect.left, 100);
  EXPECT_EQ(infos[1].rect.top, 15);
  EXPECT_EQ(infos[1].rect.right, 121);
  EXPECT_EQ(infos[1].rect.bottom, 36);
  EXPECT_EQ(std::memcmp(&infos[2], &untouched, sizeof(FS_FaceInfo)), 0);

  // During production the query is refused.
  g.s->SetWorkingSize(1);
  EXPECT_EQ(g.s->QueryCompositeFaceInfos(infos, 3), E_FAIL);
}

TEST(FaceSwapSwapList, UnknownFaceInTheHostsListEmptiesTheCompositeFaces) {
  Group g(kTwoFaces);
  ASSERT_EQ(g.s->SetCompositeByFaceMode(kNoPasteMode), S_OK);
  ASSERT_EQ(g.Composite(0), S_OK);
  const FS_FaceInfo faces[2] = {{0, 0, {}}, {42, 42, {}}};
  float H[9];
  EXPECT_EQ(g.s->CompositeByFace(View(g.result.get()), 0, 0, 1, faces, 2, H), E_FAIL);
  EXPECT_TRUE(g.s->CompositeFaces().empty());
  int count = -1;
  EXPECT_EQ(g.s->QueryCompositeFaceInfoCount(count), S_OK);
  EXPECT_EQ(count, 0);
}

// ---- pastes ----

TEST(FaceSwapSwapList, FacePasteRecordsTheOriginalSizeHomographyAndMarksTheMask) {
  // The candidate face moved by (10, 0): the face homography is that
  // translation at analysis size; both images 5 times larger originally.
  Session t({10, 0}, 0);
  t.s->Faces()[0].vecCorrespondFaceIds = {1};
  t.s->Faces()[1].vecCorrespondFaceIds = {0};
  for (ImageInfo& image : t.s->Images()) image.scale = ImageScale{5.0f, 5.0f};
  ASSERT_EQ(t.s->SetCompositeByFaceMode(FS_COMPOSITE_BY_FACE), S_OK);
  const QvImagePtr before = CopyOf(t.output.get());
  QvImagePtr mask(faceswaptest::Image(kWidth, kHeight, 1, [](int, int, int) { return 0; }));
  const FS_FaceInfo faces[1] = {{0, 0, {}}};
  float H[9] = {};
  ASSERT_EQ(t.s->CompositeByFaceEx(View(t.output.get()), 0, 0, 1, faces, 1, H, MaskView(mask.get())), S_OK);

  const float expected[9] = {1, 0, 10, 0, 1, 0, 0, 0, 1};
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(H[k], expected[k], 1e-3) << k;
  ASSERT_EQ(t.s->SwapList().size(), 1u);
  const CompositeAction& entry = t.s->SwapList()[0];
  EXPECT_EQ(entry.nSwapFaceIndex, 1);
  EXPECT_EQ(entry.nSwapImageIndex, 1);
  EXPECT_EQ(entry.nCompositeMode, FS_COMPOSITE_BY_FACE);
  const float original[9] = {1, 0, 50, 0, 1, 0, 0, 0, 1};
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(entry.fHomography[k], original[k], 5e-3) << k;

  // The bright nose landed on the base nose; pixels and mask change only
  // around the face.
  int count = 0;
  const QvPoint2D32f bright = BrightCentroid(t.output.get(), count);
  EXPECT_GT(count, 5);
  EXPECT_NEAR(bright.x, t.base.ptFeature[3].x, 1.5);
  EXPECT_NEAR(bright.y, t.base.ptFeature[3].y, 1.5);
  int marked = 0;
  const QvRect around = engutil::qvEnlargeROI(t.base.rcFace, QvSize{kWidth, kHeight}, 40, 40, 40, 40, false);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool inside = x >= around.x && x < around.x + around.width && y >= around.y && y < around.y + around.height;
      const uint8_t m = mask->imageData[ptrdiff_t(y) * mask->rowStride + x];
      const bool changed = std::memcmp(t.output->imageData + ptrdiff_t(y) * t.output->rowStride + 3 * x,
                                       before->imageData + ptrdiff_t(y) * before->rowStride + 3 * x, 3) != 0;
      if (m) ++marked;
      if (!inside) {
        EXPECT_EQ(m, 0) << x << "," << y;
        EXPECT_FALSE(changed) << x << "," << y;
      }
    }
  EXPECT_GT(marked, 100);
  const uint8_t* nose = mask->imageData + ptrdiff_t(std::lround(t.base.ptFeature[3].y)) * mask->rowStride +
                        std::lround(t.base.ptFeature[3].x);
  EXPECT_NE(*nose, 0);

  // The composite now shows the pasted face where the base face was, in
  // preview pixels (the preview is the original's size here).
  int count2 = 0;
  ASSERT_EQ(t.s->QueryCompositeFaceInfoCount(count2), S_OK);
  ASSERT_EQ(count2, 1);
  FS_FaceInfo info{};
  ASSERT_EQ(t.s->QueryCompositeFaceInfos(&info, 1), S_OK);
  EXPECT_NE(info.nFaceId, 0);
  EXPECT_EQ(info.nGroupFaceId, 0);
  const YK_Rect expectedRect = ykRect(t.base.rcFace);
  EXPECT_NEAR(info.rect.left, expectedRect.left, 1);
  EXPECT_NEAR(info.rect.top, expectedRect.top, 1);
  EXPECT_NEAR(info.rect.right, expectedRect.right, 1);
  EXPECT_NEAR(info.rect.bottom, expectedRect.bottom, 1);

  // One step recorded: undo brings the unreplaced entry back, redo is open.
  bool can = false;
  EXPECT_EQ(t.s->CanUndo(can), S_OK);
  EXPECT_TRUE(can);
  ASSERT_EQ(t.s->Undo(), S_OK);
  EXPECT_EQ(t.s->SwapList()[0].nSwapImageIndex, 0);
  EXPECT_EQ(t.s->CanRedo(can), S_OK);
  EXPECT_TRUE(can);
}

TEST(FaceSwapSwapList, MasklessImagePasteThroughTheFirstInterface) {
  Session t({1, 0}, 0);
  t.s->Faces()[0].vecCorrespondFaceIds = {1};
  const FS_FaceInfo faces[1] = {{0, 0, {}}};
  IFaceSwap* view = t.s.p;
  ASSERT_EQ(view->CompositeByFace(View(t.output.get()), 0, 0, 1, faces, 1), S_OK);
  int count = 0;
  const QvPoint2D32f bright = BrightCentroid(t.output.get(), count);
  EXPECT_GT(count, 5);
  EXPECT_NEAR(bright.x, t.base.ptFeature[3].x + 1, 1.0);
  EXPECT_NEAR(bright.y, t.base.ptFeature[3].y, 1.0);
  ASSERT_EQ(t.s->SwapList().size(), 1u);
  EXPECT_EQ(t.s->SwapList()[0].nCompositeMode, FS_COMPOSITE_BY_IMAGE);
  EXPECT_EQ(t.s->SwapList()[0].nSwapImageIndex, 1);
}

TEST(FaceSwapSwapList, FailedPasteKeepsTheEntryButRecordsNoStep) {
  Session t({10, 0}, 0);
  t.s->Faces()[0].vecCorrespondFaceIds = {1};
  qvReleaseImage(&t.s->Images()[1].pScaledImage);  // the alignment refuses
  const QvImagePtr before = CopyOf(t.output.get());
  const FS_FaceInfo faces[1] = {{0, 0, {}}};
  float H[9];
  EXPECT_EQ(t.s->CompositeByFace(View(t.output.get()), 0, 0, 1, faces, 1, H), E_FAIL);
  EXPECT_TRUE(SamePixels(t.output.get(), before.get()));
  ASSERT_EQ(t.s->SwapList().size(), 1u);
  EXPECT_EQ(t.s->SwapList()[0].nSwapImageIndex, 1);
  bool can = true;
  EXPECT_EQ(t.s->CanUndo(can), S_OK);
  EXPECT_FALSE(can);
}

// ---- small tests over the session ----

TEST(FaceSwapSwapList, SimilarFaceNeedsSixtyPercentBothWays) {
  Group g({{0, 0, 10, 10}, {0, 0, 0, 10}});
  struct Case {
    QvRect rect;
    std::vector<int32_t> faces;
    bool similar;
  } cases[] = {
      {{4, 0, 10, 10}, {0}, true},         // 60 of 100 both ways
      {{0, 0, 10, 6}, {0}, true},          // 60 of 60 and 60 of 100
      {{0, 0, 10, 5}, {0}, false},         // 50 of the face
      {{0, 0, 10, 17}, {0}, false},        // 100 of 170 is 58 of the rect
      {{0, 0, 20, 5}, {0}, false},         // 50 of the face, 50 of the rect
      {{20, 20, 10, 10}, {0}, false},      // apart
      {{0, 0, 0, 0}, {0}, false},          // the rect has no area
      {{0, 0, 10, 10}, {1}, false},        // the face has no area
      {{0, 0, 10, 10}, {7, 1, 0}, true},   // unknown index skipped
  };
  for (const Case& c : cases)
    EXPECT_EQ(g.s->IsHaveSimiarFace(c.faces, c.rect), c.similar)
        << c.rect.x << "," << c.rect.y << "," << c.rect.width << "," << c.rect.height;
  // 59 of 100 either way is not enough.
  Group wide({{0, 0, 100, 1}});
  EXPECT_TRUE(wide.s->IsHaveSimiarFace({0}, QvRect{40, 0, 100, 1}));
  EXPECT_FALSE(wide.s->IsHaveSimiarFace({0}, QvRect{41, 0, 100, 1}));
}

TEST(FaceSwapSwapList, CompositeFaceOfAFaceAndGlobalMotionReference) {
  Group g(kTwoFaces);
  g.s->CompositeFaces() = {1, 0};
  // Faces 2 and 3 of image 1 have faces 0 and 1 as their group faces.
  EXPECT_EQ(g.s->GetCompositeFaceIndexOfAllFaces(0), 0);
  EXPECT_EQ(g.s->GetCompositeFaceIndexOfAllFaces(1), 1);
  g.s->Faces()[0].nGroupFaceId = 1;
  g.s->CompositeFaces() = {0, 1};
  EXPECT_EQ(g.s->GetCompositeFaceIndexOfAllFaces(1), 0);  // the first in the list wins
  EXPECT_EQ(g.s->GetCompositeFaceIndexOfAllFaces(2), -1);
  EXPECT_EQ(g.s->GetCompositeFaceIndexOfAllFaces(99), -1);

  EXPECT_TRUE(g.s->IsCanReferenceGlobalMV(0, 1));
  g.s->Images()[1].nHeight += 1;
  EXPECT_FALSE(g.s->IsCanReferenceGlobalMV(0, 1));
  EXPECT_FALSE(g.s->IsCanReferenceGlobalMV(0, 5));
}

}  // namespace swap_list_test
