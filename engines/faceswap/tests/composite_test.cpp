// Pasting a warped candidate into the composite: the clone's area and
// source under each equalisation mode against a clone made by hand, the
// refused inputs, the composite's face list after a paste and the preview
// copies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "faceswap/engine/FaceSwap.h"
#include "faceswap/tests/ChannelImage.h"

namespace {

using engutil::QvImage;
using engutil::QvImagePtr;
using engutil::QvRect;
using engutil::QvSize;
using namespace yoska;
using faceswaptest::Image;

QvImagePtr Copy(const QvImage* from) {
  QvImagePtr to(engutil::qvCreateImage(QvSize{from->width, from->height}, 8, from->channels));
  std::memcpy(to->imageData, from->imageData, size_t(from->rowStride) * size_t(from->height));
  return to;
}

int At(const QvImage* image, int x, int y, int c = 0) {
  return image->imageData[ptrdiff_t(y) * image->rowStride + x * image->channels + c];
}

bool Inside(int x, int y, const QvRect& r) { return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height; }

bool SamePixels(const QvImage* a, const QvImage* b) {
  for (int y = 0; y < a->height; ++y)
    if (std::memcmp(a->imageData + ptrdiff_t(y) * a->rowStride, b->imageData + ptrdiff_t(y) * b->rowStride,
                    size_t(a->width) * size_t(a->channels)) != 0)
      return false;
  return true;
}

constexpr int kSide = 40;

// A composite of levels 20 ... 120 (one pattern on every channel) and a
// candidate that is the composite brightened by `shift`, with a fine
// texture of its own, inside `region`;
// the warp gave every pixel, unless `validNone`. The blend mask is 255 on
// `blend`.
struct Scene {
  QvImagePtr composite, source, valid, blend;
  Scene(const QvRect& region, const QvRect& blendRect, int shift, bool validNone = false) {
    const auto level = [](int x, int y) { return 20 + (5 * x + 3 * y) % 101; };
    composite = Image(kSide, kSide, 3, [&](int x, int y, int) { return level(x, y); });
    source = Image(kSide, kSide, 3, [&](int x, int y, int) {
      const int c = level(x, y);
      return Inside(x, y, region) ? std::min(c + shift + 3 * ((x + y) % 3 - 1), 255) : c;
    });
    valid = Image(kSide, kSide, 1, [&](int, int, int) { return validNone ? 0 : 255; });
    blend = Image(kSide, kSide, 1, [&](int x, int y, int) { return Inside(x, y, blendRect) ? 255 : 0; });
  }
};

// The clone of `from` (its pixel at (e.x, e.y) pairs with the composite's)
// over the area e of a copy of the scene's composite, as the engine's paste
// must make it.
QvImagePtr ReferencePaste(const Scene& s, const QvImage* from, int fromX, int fromY, const QvRect& e) {
  QvImagePtr out = Copy(s.composite.get());
  QvImagePtr mask = Copy(s.blend.get());
  const RECT area{0, 0, e.width, e.height};
  const auto at = [&](const QvImage* image, int x, int y) {
    return image->imageData + ptrdiff_t(y) * image->rowStride + ptrdiff_t(x) * image->channels;
  };
  MeanValueClone clone;
  clone.SetImageSize(e.width, e.height);
  clone.ProcessMeanValueCloneBGRInnerContour(CloneImage{area, area, from->rowStride, 0, at(from, fromX, fromY)},
                                             CloneImage{area, area, out->rowStride, 0, at(out.get(), e.x, e.y)},
                                             CloneMask{area, mask->rowStride, at(mask.get(), e.x, e.y)},
                                             MVC_BLEND_FAST);
  return out;
}

// The source's roi on a zeroed image of e's size, as the engine's work copy.
QvImagePtr RimmedCopy(const QvImage* source, const QvRect& roi, const QvRect& e) {
  QvImagePtr work = Image(e.width, e.height, 3, [](int, int, int) { return 0; });
  for (int y = 0; y < roi.height; ++y)
    std::memcpy(work->imageData + ptrdiff_t(roi.y - e.y + y) * work->rowStride + (roi.x - e.x) * 3,
                source->imageData + ptrdiff_t(roi.y + y) * source->rowStride + roi.x * 3, size_t(roi.width) * 3);
  return work;
}

struct Engine {
  std::unique_ptr<FaceSwap> s = std::make_unique<FaceSwap>();
  FaceSwap* operator->() const { return s.get(); }
};

TEST(FaceSwapComposite, CloneAreaIsTheRoiWithARimClippedToTheImage) {
  // No valid source pixel: nothing is equalised and, in mode 0 too, the
  // source's own roi pixels are pasted from the zero-rimmed work copy.
  struct Case {
    QvRect roi, e;
  };
  for (const Case& c : {Case{{0, 0, 20, 20}, {0, 0, 21, 21}}, Case{{5, 5, 10, 10}, {4, 4, 12, 12}}}) {
    SCOPED_TRACE(c.roi.x);
    Scene s(c.roi, QvRect{c.roi.x + 2, c.roi.y + 2, c.roi.width - 4, c.roi.height - 4}, 30, true);
    QvImagePtr work = RimmedCopy(s.source.get(), c.roi, c.e);
    QvImagePtr expected = ReferencePaste(s, work.get(), 0, 0, c.e);
    QvImagePtr before = Copy(s.composite.get());
    Engine engine;
    ImageEqualizationMode mode = EQUALIZATION_APPLY;
    engine->CompositeImageByMask(s.source.get(), s.valid.get(), s.composite.get(), s.blend.get(), c.roi, mode,
                                 COMPOSITE_BY_FACE_ALIGNMENT, nullptr, nullptr);
    EXPECT_EQ(mode, EQUALIZATION_APPLY);
    EXPECT_FALSE(SamePixels(s.composite.get(), before.get()));
    EXPECT_TRUE(SamePixels(s.composite.get(), expected.get()));
  }
}

TEST(FaceSwapComposite, EqualisationModes) {
  // The faces: the pasted one and the composite's at the same place. After
  // the equalisation their mean ratio is about 1.33 for a shift of 30 (with
  // a mean difference of 30) and about 1.6 for a shift of 76.
  const QvRect roi{15, 15, 20, 20}, e{14, 14, 22, 22}, blend{18, 18, 14, 14}, face = blend;
  struct Case {
    ImageEqualizationMode mode;
    bool faces;
    ImageCompositeMode composite;
    int shift;
    bool equalised;
    ImageEqualizationMode after;
  };
  const Case cases[] = {
      {EQUALIZATION_NONE, true, COMPOSITE_BY_FACE_ALIGNMENT, 30, false, EQUALIZATION_NONE},
      {EQUALIZATION_APPLY, true, COMPOSITE_BY_FACE_ALIGNMENT, 30, true, EQUALIZATION_APPLY},
      {EQUALIZATION_AUTO, false, COMPOSITE_BY_FACE_ALIGNMENT, 30, true, EQUALIZATION_APPLY},
      {EQUALIZATION_AUTO, true, COMPOSITE_BY_FACE_ALIGNMENT, 30, false, EQUALIZATION_NONE},
      {EQUALIZATION_AUTO, true, COMPOSITE_BY_IMAGE_ALIGNMENT, 30, false, EQUALIZATION_NONE},
      // A mean difference of 76 widens the image-mode limit to 1.875.
      {EQUALIZATION_AUTO, true, COMPOSITE_BY_IMAGE_ALIGNMENT, 76, true, EQUALIZATION_APPLY},
      {EQUALIZATION_AUTO, true, COMPOSITE_BY_FACE_ALIGNMENT, 76, false, EQUALIZATION_NONE},
      // Any other value pastes the raw source and stays.
      {ImageEqualizationMode(5), true, COMPOSITE_BY_FACE_ALIGNMENT, 30, false, ImageEqualizationMode(5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " faces " << c.faces << " composite " << c.composite
                                    << " shift " << c.shift);
    Scene s(roi, blend, c.shift);
    QvImagePtr before = Copy(s.composite.get());
    QvImagePtr raw = ReferencePaste(s, s.source.get(), e.x, e.y, e);
    Engine engine;
    ImageEqualizationMode mode = c.mode;
    engine->CompositeImageByMask(s.source.get(), s.valid.get(), s.composite.get(), s.blend.get(), roi, mode,
                                 c.composite, c.faces ? &face : nullptr, c.faces ? &face : nullptr);
    EXPECT_EQ(mode, c.after);
    // The blend mask comes back eroded by one pixel.
    EXPECT_EQ(At(s.blend.get(), blend.x, blend.y + 5), 0);
    EXPECT_EQ(At(s.blend.get(), blend.x + 1, blend.y + 5), 255);
    // The raw source is pasted exactly as the hand-made clone pastes it.
    EXPECT_FALSE(SamePixels(s.composite.get(), before.get()));
    EXPECT_EQ(SamePixels(s.composite.get(), raw.get()), !c.equalised);
  }
}

TEST(FaceSwapComposite, RefusedInputsChangeNothing) {
  const QvRect roi{5, 5, 20, 20};
  Scene s(roi, QvRect{8, 8, 14, 14}, 30);
  QvImagePtr small = Image(kSide - 1, kSide, 3, [](int, int, int) { return 0; });
  QvImagePtr grey = Image(kSide, kSide, 1, [](int, int, int) { return 0; });
  QvImagePtr four = Image(kSide, kSide, 4, [](int, int, int) { return 0; });
  struct Case {
    const char* name;
    const QvImage* source;
    const QvImage* valid;
    const QvImage* blend;
    QvRect roi;
  };
  const Case cases[] = {
      {"smaller source", small.get(), s.valid.get(), s.blend.get(), roi},
      {"grey source", grey.get(), s.valid.get(), s.blend.get(), roi},
      {"four-channel mask", s.source.get(), s.valid.get(), four.get(), roi},
      {"colour valid mask", s.source.get(), s.source.get(), s.blend.get(), roi},
      {"null source", nullptr, s.valid.get(), s.blend.get(), roi},
      {"roi past the right", s.source.get(), s.valid.get(), s.blend.get(), QvRect{30, 5, 11, 10}},
      {"roi before the top", s.source.get(), s.valid.get(), s.blend.get(), QvRect{5, -1, 10, 10}},
      {"empty roi", s.source.get(), s.valid.get(), s.blend.get(), QvRect{5, 5, 0, 10}},
  };
  QvImagePtr before = Copy(s.composite.get());
  QvImagePtr blendBefore = Copy(s.blend.get());
  Engine engine;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageEqualizationMode mode = EQUALIZATION_AUTO;
    engine->CompositeImageByMask(c.source, c.valid, s.composite.get(), c.blend, c.roi, mode,
                                 COMPOSITE_BY_FACE_ALIGNMENT, nullptr, nullptr);
    EXPECT_EQ(mode, EQUALIZATION_AUTO);
    EXPECT_TRUE(SamePixels(s.composite.get(), before.get()));
    EXPECT_TRUE(SamePixels(s.blend.get(), blendBefore.get()));
  }
}

// ---- the composite's faces after a paste ----

FaceInfo Face(int id, int imageId, QvRect rect) {
  FaceInfo f;
  f.nFaceId = id;
  f.nImageId = imageId;
  f.nGroupFaceId = id;
  f.rcFace = rect;
  for (int k = 0; k < 7; ++k) f.ptFeature[k] = QvPoint2D32f{float(rect.x + k), float(rect.y)};
  return f;
}

// Image 0 (the composite, 4000 x 3000) with faces 0 and 1, image 1 (the
// candidate) with face 2; the same rectangles in both lists. Face 0 and 1
// are on the composite-face list.
struct Session {
  Engine engine;
  Session(QvRect candidateFace, int workingSize) {
    FaceSwap& s = *engine.s;
    s.NewSwapSession(FS_SWAP_MODE_PHOTO, 512);
    int id = -1;
    s.AddImage("composite.jpg", id);
    s.AddImage("candidate.jpg", id);
    s.Images()[0].nWidth = 4000;
    s.Images()[0].nHeight = 3000;
    const QvRect rects[] = {{10, 10, 40, 40}, {950, 500, 90, 90}, candidateFace};
    for (int i = 0; i < 3; ++i) {
      const int faceId = s.GenerateFaceId();
      FaceInfo f = Face(faceId, i < 2 ? 0 : 1, rects[i]);
      f.vecCorrespondFaceIds = {faceId, 100 + faceId};
      f.fFaceScore = 2.5f;
      s.Images()[size_t(f.nImageId)].vecFaceIndex.push_back(i);
      s.Faces().push_back(f);
      s.PreviewFaces().push_back(f);
    }
    s.CompositeFaces() = {0, 1};
    s.SetWorkingSize(workingSize);
  }
  FaceSwap* operator->() const { return engine.s.get(); }
};

const float kShift[9] = {1, 0, 20, 0, 1, -10, 0, 0, 1};  // candidate to composite: (+20, -10)

TEST(FaceSwapComposite, RestoreCompositeFaces) {
  QvImagePtr working = Image(1000, 700, 1, [](int, int, int) { return 0; });
  struct Case {
    const char* name;
    QvRect candidateFace;
    int workingSize;
    QvRect preview;   // the new face in the working (preview) list
    QvRect original;  // and in m_vecFaces
  };
  const Case cases[] = {
      // Face 1 reaches past 1000 x 700 and leaves the composite list.
      {"inside, preview size", {100, 100, 50, 60}, 0, {120, 90, 50, 60}, {600, 450, 250, 300}},
      {"clipped at the top left", {-30, 0, 50, 40}, 0, {0, 0, 40, 30}, {0, 0, 200, 150}},
      // Beyond the fitted 800 x 600: x' and y' clamped to the last pixel,
      // the sizes cut to 1.
      {"clamped at original size", {840, 650, 50, 40}, 0, {860, 640, 50, 40}, {3999, 2999, 1, 1}},
      {"working size 1", {100, 100, 50, 60}, 1, {120, 90, 50, 60}, {120, 90, 50, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(c.candidateFace, c.workingSize);
    s->RestoreCompositeFaces(0, working.get(), 0, s->Images()[1].vecFaceIndex, kShift, 0, 2);
    ASSERT_EQ(s->Faces().size(), 4u);
    ASSERT_EQ(s->PreviewFaces().size(), 4u);
    // Face 0 was replaced and face 1 reaches outside: only the new one stays.
    EXPECT_EQ(s->CompositeFaces(), std::vector<int32_t>{3});
    const FaceInfo& preview = s->PreviewFaces()[3];
    const FaceInfo& original = s->Faces()[3];
    for (const FaceInfo* f : {&preview, &original}) {
      EXPECT_EQ(f->nFaceId, 3);
      EXPECT_EQ(f->nImageId, 0);
      EXPECT_EQ(f->nGroupFaceId, 0);
      EXPECT_EQ(f->vecCorrespondFaceIds, (std::vector<int32_t>{0, 100}));  // the group face's, by id
      EXPECT_FLOAT_EQ(f->fFaceScore, 2.5f);
      // Points mapped, never clipped or scaled.
      EXPECT_FLOAT_EQ(f->ptFeature[6].x, float(c.candidateFace.x + 6 + 20));
      EXPECT_FLOAT_EQ(f->ptFeature[6].y, float(c.candidateFace.y - 10));
    }
    const auto rect = [](const QvRect& r) { return std::vector<int>{r.x, r.y, r.width, r.height}; };
    EXPECT_EQ(rect(preview.rcFace), rect(c.preview));
    EXPECT_EQ(rect(original.rcFace), rect(c.original));
  }
}

TEST(FaceSwapComposite, RestoreCompositeFacesIdsAndRefusals) {
  QvImagePtr working = Image(1000, 700, 1, [](int, int, int) { return 0; });
  Session s(QvRect{100, 100, 50, 60}, 0);
  const std::vector<int32_t> candidateFaces = s->Images()[1].vecFaceIndex;
  // Nothing for an unknown composite, a null working image or homography.
  s->RestoreCompositeFaces(9, working.get(), 0, candidateFaces, kShift, 0, 2);
  s->RestoreCompositeFaces(0, nullptr, 0, candidateFaces, kShift, 0, 2);
  s->RestoreCompositeFaces(0, working.get(), 0, candidateFaces, nullptr, 0, 2);
  EXPECT_EQ(s->Faces().size(), 3u);
  EXPECT_EQ(s->CompositeFaces(), (std::vector<int32_t>{0, 1}));
  // A group face that is not found gives an empty list; each paste takes
  // the next id.
  s->RestoreCompositeFaces(0, working.get(), 77, candidateFaces, kShift, -1, 2);
  s->RestoreCompositeFaces(0, working.get(), 77, candidateFaces, kShift, -1, 2);
  ASSERT_EQ(s->PreviewFaces().size(), 5u);
  EXPECT_EQ(s->PreviewFaces()[3].nFaceId, 3);
  EXPECT_EQ(s->PreviewFaces()[4].nFaceId, 4);
  EXPECT_EQ(s->GenerateFaceId(), 5);
  EXPECT_TRUE(s->PreviewFaces()[4].vecCorrespondFaceIds.empty());
  EXPECT_EQ(s->CompositeFaces(), (std::vector<int32_t>{0, 3, 4}));
  // A pasted face that is not the candidate's adds nothing.
  s->RestoreCompositeFaces(0, working.get(), 0, candidateFaces, kShift, -1, 1);
  EXPECT_EQ(s->PreviewFaces().size(), 5u);
}

// ---- preview copies ----

struct Host {
  int sizeCalls = 0;
  bool fail = false;
  static int Size(void* data, const char*, int& width, int& height) {
    Host* host = static_cast<Host*>(data);
    ++host->sizeCalls;
    width = 64;
    height = 32;
    return host->fail ? 0 : 1;
  }
  static int Buffer(void*, const char*, unsigned char* pixels, int width, int height, int stride) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width * 3; ++x) pixels[ptrdiff_t(y) * stride + x] = uint8_t(x % 3 == 0 ? 200 : 50);
    return 1;
  }
};

TEST(FaceSwapComposite, CacheBlendingImage) {
  Host host;
  Engine engine;
  engine->Initialize(&host, &Host::Size, &Host::Buffer, nullptr, nullptr);
  engine->NewSwapSession(FS_SWAP_MODE_PHOTO, 16);
  int id = -1;
  engine->AddImage("a.jpg", id);
  ImageInfo& image = engine->Images()[0];
  image.nWidth = 64;
  image.nHeight = 32;
  engine->CacheBlendingImage(0, nullptr);
  ASSERT_NE(image.pPreviewImage, nullptr);
  EXPECT_EQ(image.pPreviewImage->width, 16);
  EXPECT_EQ(image.pPreviewImage->height, 8);
  EXPECT_EQ(At(image.pPreviewImage, 3, 3, 0), 200);
  EXPECT_EQ(At(image.pPreviewImage, 3, 3, 1), 50);
  const QvImage* first = image.pPreviewImage;
  engine->CacheBlendingImage(0, nullptr);  // already of that size
  EXPECT_EQ(image.pPreviewImage, first);
  EXPECT_EQ(host.sizeCalls, 1);

  // A given full image is used as it is; the host is not asked.
  image.nWidth = 32;
  QvImagePtr full = Image(32, 32, 3, [](int, int, int c) { return 10 * (c + 1); });
  engine->CacheBlendingImage(0, full.get());
  ASSERT_NE(image.pPreviewImage, nullptr);
  EXPECT_EQ(image.pPreviewImage->width, 16);
  EXPECT_EQ(image.pPreviewImage->height, 16);
  EXPECT_EQ(At(image.pPreviewImage, 5, 5, 2), 30);
  EXPECT_EQ(host.sizeCalls, 1);

  // The host cannot give the image: no preview.
  host.fail = true;
  image.nWidth = 64;
  engine->CacheBlendingImage(0, nullptr);
  EXPECT_EQ(image.pPreviewImage, nullptr);
  EXPECT_EQ(host.sizeCalls, 2);
}

}  // namespace
