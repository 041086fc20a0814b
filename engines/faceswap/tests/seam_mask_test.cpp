// The alpha mask of a paste: the cut's scale, the frame the source-valid
// rule keeps for the composite, the refinement band, the label adjustment by
// the faces, the soft capsules, the feature lines, the image-mode labels,
// the gradient rectangle, the brush line, the disc and the composite record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "faceswap/engine/FaceSwap.h"
#include "faceswap/tests/ChannelImage.h"

namespace {

using engutil::QvImage;
using engutil::QvImagePtr;
using engutil::QvPoint;
using engutil::QvRect;
using engutil::QvSize;
using yoska::CompositeInfo;
using yoska::FaceInfo;
using yoska::FaceSwap;
using faceswaptest::Image;

QvImagePtr Flat(int w, int h, int value) {
  return Image(w, h, 1, [value](int, int, int) { return value; });
}

uint8_t& At(const QvImagePtr& image, int x, int y) { return image->imageData[ptrdiff_t(y) * image->rowStride + x]; }

bool Inside(const QvRect& r, int x, int y) { return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height; }

// Two identical textured BGR images with a full source mask.
struct Scene {
  Scene(int w, int h)
      : source(Image(w, h, 3, [](int x, int y, int c) { return (x * 7 + y * 13 + c * 50) % 256; })),
        destination(Image(w, h, 3, [](int x, int y, int c) { return (x * 7 + y * 13 + c * 50) % 256; })),
        valid(Flat(w, h, 255)) {}
  QvImagePtr source, destination, valid;
};

TEST(FaceSwapSeam, ScaleBringsTheShorterSideTo200) {
  FaceSwap swap;
  struct Case {
    QvRect roi;
    float scale;
  };
  for (const Case& c : {Case{{5, 5, 200, 400}, 1.0f}, Case{{5, 5, 400, 300}, 200.0f / 300.0f},
                        Case{{5, 5, 300, 201}, 200.0f / 201.0f}}) {
    Scene scene(420, 420);
    QvImagePtr labels = Flat(420, 420, 77);
    for (int y = c.roi.y; y < c.roi.y + c.roi.height; ++y)
      for (int x = c.roi.x; x < c.roi.x + c.roi.width; ++x) At(labels, x, y) = 128;
    float cost = -1.0f;
    EXPECT_FLOAT_EQ(swap.ComputeBestSeamInScaleSize(labels.get(), scene.source.get(), scene.valid.get(),
                                                    scene.destination.get(), c.roi, false, &cost, nullptr),
                    c.scale);
    EXPECT_GE(cost, 0.0f);
    for (int y = 0; y < 420; ++y)
      for (int x = 0; x < 420; ++x) {
        const uint8_t v = At(labels, x, y);
        if (Inside(c.roi, x, y)) {
          ASSERT_TRUE(v == 0 || v == 255) << x << "," << y;
        } else {
          ASSERT_EQ(v, 77) << x << "," << y;
        }
      }
    // The regions of interest are left cleared.
    EXPECT_EQ(labels->roi.width, 420);
    EXPECT_EQ(scene.source->roi.height, 420);
  }
}

TEST(FaceSwapSeam, FrameOfTheRegionKeepsTheCompositeExceptAtTheImageBorder) {
  FaceSwap swap;
  const int W = 60, H = 40;
  struct Case {
    QvRect roi;
    bool left, top, right, bottom;  // which sides keep the source
  };
  for (const Case& c : {Case{{10, 10, 30, 20}, false, false, false, false},
                        Case{{0, 10, 30, 20}, true, false, false, false},
                        Case{{10, 0, 30, 20}, false, true, false, false},
                        Case{{30, 10, 30, 20}, false, false, true, false},
                        Case{{10, 20, 30, 20}, false, false, false, true}}) {
    Scene scene(W, H);
    QvImagePtr labels = Flat(W, H, 77);
    const QvRect& r = c.roi;
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x; x < r.x + r.width; ++x) At(labels, x, y) = 255;
    swap.ComputeBestSeamInOriginalSize(labels.get(), scene.source.get(), scene.valid.get(),
                                       scene.destination.get(), r, false, nullptr, nullptr);
    const int x1 = r.x + r.width - 1, y1 = r.y + r.height - 1;
    for (int y = r.y + 1; y < y1; ++y) {
      EXPECT_EQ(At(labels, r.x, y), c.left ? 255 : 0) << y;
      EXPECT_EQ(At(labels, x1, y), c.right ? 255 : 0) << y;
    }
    for (int x = r.x + 1; x < x1; ++x) {
      EXPECT_EQ(At(labels, x, r.y), c.top ? 255 : 0) << x;
      EXPECT_EQ(At(labels, x, y1), c.bottom ? 255 : 0) << x;
    }
    for (int y = r.y + 1; y < y1; ++y)
      for (int x = r.x + 1; x < x1; ++x) ASSERT_EQ(At(labels, x, y), 255) << x << "," << y;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (!Inside(r, x, y)) {
          ASSERT_EQ(At(labels, x, y), 77) << x << "," << y;
        }
  }

  // A warped source that ends inside the region: its last column and all
  // beyond keep the composite.
  Scene scene(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 35; x < W; ++x) At(scene.valid, x, y) = 0;
  QvImagePtr labels = Flat(W, H, 255);
  swap.ComputeBestSeamInOriginalSize(labels.get(), scene.source.get(), scene.valid.get(), scene.destination.get(),
                                     QvRect{10, 10, 40, 20}, false, nullptr, nullptr);
  for (int y = 11; y < 29; ++y) {
    for (int x = 11; x < 34; ++x) ASSERT_EQ(At(labels, x, y), 255) << x << "," << y;
    for (int x = 34; x < 50; ++x) ASSERT_EQ(At(labels, x, y), 0) << x << "," << y;
  }
}

TEST(FaceSwapSeam, ReducedCutKeepsTheSourceMaskAndTheAdjustedFaces) {
  // A 300 x 300 region cut at 2 / 3, all labels 255: wherever the source
  // is not valid the result keeps the composite, and with the adjustment on,
  // so does the other face's centre; the replaced face stays the source's.
  FaceSwap swap;
  Scene scene(300, 300);
  for (int y = 0; y < 300; ++y)
    for (int x = 270; x < 300; ++x) At(scene.valid, x, y) = 0;
  // Single invalid pixels, some of which the reduced copy of the mask misses.
  for (int i = 0; i < 6; ++i) At(scene.valid, 120 + i, 150) = 0;
  QvImagePtr labels = Flat(300, 300, 255);
  CompositeInfo info;
  info.rcBaseFace = info.rcCandidateFace = QvRect{30, 30, 60, 60};
  info.vecBaseOtherFaces.push_back(QvRect{180, 180, 60, 60});
  info.bAdjustAlphaMask = true;
  EXPECT_FLOAT_EQ(swap.ComputeBestSeamInScaleSize(labels.get(), scene.source.get(), scene.valid.get(),
                                                  scene.destination.get(), QvRect{0, 0, 300, 300}, true, nullptr,
                                                  &info),
                  200.0f / 300.0f);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 300; ++x) {
      const uint8_t v = At(labels, x, y);
      ASSERT_TRUE(v == 0 || v == 255) << x << "," << y;
      if (x >= 270 || At(scene.valid, x, y) == 0) {
        ASSERT_EQ(v, 0) << x << "," << y;
      }
    }
  for (int y = 50; y <= 70; ++y)
    for (int x = 50; x <= 70; ++x) ASSERT_EQ(At(labels, x, y), 255) << x << "," << y;
  for (int y = 200; y <= 220; ++y)
    for (int x = 200; x <= 220; ++x) ASSERT_EQ(At(labels, x, y), 0) << x << "," << y;
}

TEST(FaceSwapSeam, UnfitImagesOrRegionsChangeNothing) {
  FaceSwap swap;
  Scene scene(40, 30);
  struct Case {
    bool smallLabels;
    QvRect roi;
  };
  for (const Case& c : {Case{true, {0, 0, 20, 20}}, Case{false, {30, 0, 20, 20}}, Case{false, {-1, 0, 20, 20}},
                        Case{false, {5, 5, 0, 10}}, Case{false, {5, 25, 10, 10}}}) {
    QvImagePtr labels = c.smallLabels ? Flat(39, 30, 128) : Flat(40, 30, 128);
    float cost = -1.0f;
    swap.ComputeBestSeam(labels.get(), scene.source.get(), scene.valid.get(), scene.destination.get(), c.roi, 1.0f,
                         false, &cost, nullptr);
    EXPECT_EQ(cost, 0.0f);
    for (int y = 0; y < labels->height; ++y)
      for (int x = 0; x < labels->width; ++x) ASSERT_EQ(At(labels, x, y), 128);
  }
  // The refinement refuses images of different sizes.
  QvImagePtr labels = Flat(39, 30, 0);
  At(labels, 10, 10) = 255;
  swap.RefineGraphCutRegion(labels.get(), scene.source.get(), scene.valid.get(), scene.destination.get());
  EXPECT_EQ(At(labels, 10, 10), 255);
  EXPECT_EQ(At(labels, 11, 10), 0);
}

TEST(FaceSwapSeam, RefinementCutsOnlyTheBandAroundTheEdge) {
  // A centre square of 200 x 200 in 400 x 400: the region is the whole
  // image, s = 0.5 and the band 9 pixels either side of the edge. The two
  // images agree only on a ring 4 to 6 pixels outside the square, so the
  // seam moves out onto it.
  FaceSwap swap;
  auto outside = [](int x, int y) {
    const int dx = x < 100 ? 100 - x : x >= 300 ? x - 299 : 0, dy = y < 100 ? 100 - y : y >= 300 ? y - 299 : 0;
    return std::max(dx, dy);
  };
  auto inside = [](int x, int y) { return std::min(std::min(x - 99, 300 - x), std::min(y - 99, 300 - y)); };
  Scene scene(400, 400);
  scene.source = Image(400, 400, 3, [](int, int, int) { return 200; });
  scene.destination = Image(400, 400, 3, [&](int x, int y, int) {
    const int d = outside(x, y);
    return d >= 4 && d <= 6 ? 200 : 50;
  });
  QvImagePtr labels = Image(400, 400, 1, [&](int x, int y, int) { return outside(x, y) == 0 ? 255 : 0; });
  swap.RefineGraphCutRegion(labels.get(), scene.source.get(), scene.valid.get(), scene.destination.get());
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 400; ++x) {
      const uint8_t v = At(labels, x, y);
      ASSERT_TRUE(v == 0 || v == 255) << x << "," << y;
      const int d = outside(x, y);
      if (d > 9) {
        ASSERT_EQ(v, 0) << x << "," << y;
      }
      if (d == 0 && inside(x, y) > 9) {
        ASSERT_EQ(v, 255) << x << "," << y;
      }
    }
  for (const QvPoint& p : {QvPoint{200, 98}, QvPoint{98, 200}, QvPoint{301, 200}, QvPoint{200, 301}})
    EXPECT_EQ(At(labels, p.x, p.y), 255) << p.x << "," << p.y;
  for (const QvPoint& p : {QvPoint{200, 92}, QvPoint{92, 200}, QvPoint{307, 200}, QvPoint{200, 307}})
    EXPECT_EQ(At(labels, p.x, p.y), 0) << p.x << "," << p.y;
  EXPECT_EQ(labels->roi.width, 400);
}

TEST(FaceSwapSeam, LabelAdjustmentByTheFaces) {
  const QvRect roi{0, 0, 40, 40};
  CompositeInfo info;
  info.rcBaseFace = info.rcCandidateFace = QvRect{5, 5, 10, 10};
  const int values[6] = {0, 60, 127, 128, 200, 255};
  auto labels = [&] { return Image(40, 40, 1, [&](int x, int y, int) { return values[(x + y) % 6]; }); };

  // No other faces: below 128 untouched, the face centre 255, far away 128.
  QvImagePtr plain = labels();
  FaceSwap::AdjustAlphaMaskByCompositeInfo(plain.get(), roi, info, 1.0f);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      const int v = values[(x + y) % 6];
      if (v < 128) {
        ASSERT_EQ(At(plain, x, y), v) << x << "," << y;
      } else {
        ASSERT_GE(At(plain, x, y), 128) << x << "," << y;
      }
    }
  EXPECT_EQ(At(plain, 11, 11), 255);  // 200 before
  EXPECT_EQ(At(plain, 10, 11), 255);
  EXPECT_EQ(At(plain, 38, 2), 128);  // value 255 there, far from the face

  // Another face: its centre area keeps the composite even where 255.
  info.vecCandidateOtherFaces.push_back(QvRect{25, 25, 12, 12});
  QvImagePtr other = labels();
  FaceSwap::AdjustAlphaMaskByCompositeInfo(other.get(), roi, info, 1.0f);
  for (int y = 29; y <= 33; ++y)
    for (int x = 29; x <= 33; ++x) ASSERT_EQ(At(other, x, y), 0) << x << "," << y;
  EXPECT_EQ(At(other, 11, 11), 255);
}

TEST(FaceSwapSeam, SoftCapsules) {
  // One rectangle: 255 at its centre, 0 far away, combined by maximum and
  // clipped at the map's edge; a rectangle of no size draws nothing.
  QvImagePtr map = Flat(60, 40, 0);
  At(map, 55, 35) = 200;
  FaceSwap::DrawBackgroundRegionByFaceRect(map.get(), {QvRect{10, 10, 12, 12}, QvRect{-8, 30, 12, 12},
                                                       QvRect{45, 5, 0, 0}});
  EXPECT_EQ(At(map, 16, 16), 255);
  EXPECT_EQ(At(map, 0, 36), 255);
  EXPECT_EQ(At(map, 40, 16), 0);
  EXPECT_EQ(At(map, 45, 5), 0);
  EXPECT_EQ(At(map, 55, 35), 200);
  // The rim falls off over the blur: values between 0 and 255 around it.
  bool soft = false;
  for (int x = 16; x < 40; ++x) soft |= At(map, x, 16) > 0 && At(map, x, 16) < 255;
  EXPECT_TRUE(soft);

  // Two capsules overwrite the whole map.
  QvImagePtr fore = Flat(60, 40, 99);
  FaceSwap::DrawForegroundRegionByFaceRect(fore.get(), QvPoint{10, 20}, QvPoint{50, 20}, 4);
  EXPECT_EQ(At(fore, 10, 20), 255);
  EXPECT_EQ(At(fore, 50, 20), 255);
  EXPECT_EQ(At(fore, 30, 2), 0);
}

TEST(FaceSwapSeam, FeatureLinesWithTheirCaps) {
  // s = 40: r1 = 5 for the eye and mouth lines, r2 = 8 for the nose lines.
  FaceInfo face;
  face.rcFace = QvRect{0, 0, 40, 40};
  const engutil::QvPoint2D32f points[7] = {{30, 30}, {70, 30}, {50, 30}, {50, 50}, {35, 70}, {65, 70}, {50, 70}};
  for (int i = 0; i < 7; ++i) face.ptFeature[i] = points[i];
  for (const int shift : {0, 5}) {
    const float H[9] = {1, 0, float(shift), 0, 1, 0, 0, 0, 1};
    QvImagePtr labels = Flat(110, 100, 0);
    FaceSwap::MarkMustReplaceRegionBasedOnFaceFeatures(labels.get(), face, H);
    struct Probe {
      int x, y, value;
    };
    for (const Probe& p : {Probe{26, 30, 255}, Probe{74, 30, 255},  // round eye ends
                           Probe{50, 33, 255}, Probe{50, 23, 0},   // nose line, no cap between the eyes
                           Probe{57, 40, 255}, Probe{50, 60, 255},  // half-width 8
                           Probe{50, 77, 0},                        // no cap at the mouth centre
                           Probe{37, 70, 255}, Probe{32, 70, 0},    // mouth corners without caps
                           Probe{63, 70, 255}, Probe{68, 70, 0}})
      EXPECT_EQ(At(labels, p.x + shift, p.y), p.value) << p.x << "," << p.y << " shift " << shift;
  }
}

TEST(FaceSwapSeam, ImageModeLabelsAroundTheFaces) {
  FaceSwap swap;
  auto add = [&](int id, QvRect r) {
    FaceInfo f;
    f.nFaceId = id;
    f.rcFace = r;
    swap.PreviewFaces().push_back(f);
  };
  add(1, {100, 100, 20, 20});  // the face replaced
  add(2, {177, 100, 20, 20});  // 3 pixels inside the region
  add(3, {45, 130, 70, 70});   // wide: M = 15
  swap.CompositeFaces() = {0, 1, 2, 7};  // an index without a face is passed over
  QvImagePtr labels = Flat(300, 260, 0);
  QvRect roi{0, 0, 0, 0};
  swap.DrawAlphaMapAccordingToFaceInfo(nullptr, labels.get(), roi, 1, QvRect{100, 100, 20, 20},
                                       QvRect{100, 100, 20, 20});
  EXPECT_EQ(roi.x, 40);
  EXPECT_EQ(roi.y, 60);
  EXPECT_EQ(roi.width, 140);
  EXPECT_EQ(roi.height, 140);
  EXPECT_EQ(At(labels, 110, 110), 255);
  EXPECT_EQ(At(labels, 41, 61), 128);
  EXPECT_EQ(At(labels, 39, 61), 0);
  for (int y = 100; y < 120; ++y)
    for (int x = 177; x < 180; ++x) ASSERT_EQ(At(labels, x, y), 1) << x << "," << y;
  EXPECT_EQ(At(labels, 180, 110), 0);
  EXPECT_EQ(At(labels, 80, 130), 128);
  EXPECT_EQ(At(labels, 80, 132), 128 - 127 * 2 / 15);
  EXPECT_EQ(At(labels, 80, 144), 128 - 127 * 14 / 15);
  EXPECT_EQ(At(labels, 80, 145), 1);
  EXPECT_EQ(At(labels, 80, 170), 1);
}

TEST(FaceSwapSeam, CompositeRecordOfThePaste) {
  FaceSwap swap;
  for (const QvRect& r : {QvRect{10, 10, 20, 20}, QvRect{60, 10, 20, 20}, QvRect{300, 300, 20, 20},
                          QvRect{10, 10, 20, 20}, QvRect{90, 40, 30, 30}}) {
    FaceInfo f;
    f.rcFace = r;
    swap.PreviewFaces().push_back(f);
  }
  swap.CompositeFaces() = {0, 1, 2};
  swap.Images().resize(2);
  swap.Images()[1].vecFaceIndex = {3, 4};
  const QvImagePtr composite = Flat(110, 100, 0);
  const float H[9] = {1, 0, 5, 0, 1, 0, 0, 0, 1};
  const CompositeInfo info = swap.GetCompositeInfo(0, 0, 1, 3, H, composite.get(), QvRect{0, 0, 100, 100});
  EXPECT_EQ(info.rcBaseFace.x, 10);
  EXPECT_EQ(info.rcCandidateFace.x, 15);
  EXPECT_EQ(info.rcCandidateFace.width, 20);
  ASSERT_EQ(info.vecBaseOtherFaces.size(), 1u);  // face 2 lies outside the region
  EXPECT_EQ(info.vecBaseOtherFaces[0].x, 60);
  ASSERT_EQ(info.vecCandidateOtherFaces.size(), 1u);  // moved to 95 and clipped at 110
  EXPECT_EQ(info.vecCandidateOtherFaces[0].x, 95);
  EXPECT_EQ(info.vecCandidateOtherFaces[0].width, 15);
  EXPECT_FALSE(info.bAdjustAlphaMask);
}

TEST(FaceSwapSeam, GradientRectangle) {
  FaceSwap swap;
  QvImagePtr image = Flat(120, 70, 7);
  const QvRect roi{10, 10, 100, 50};
  for (int y = roi.y; y < roi.y + roi.height; ++y)
    for (int x = roi.x; x < roi.x + roi.width; ++x) At(image, x, y) = 0;
  At(image, 12, 30) = 255;  // a stroke at depth 2
  engutil::qvSetImageROI(image.get(), roi);
  swap.DrawGradientRect(image.get(), 128, 0, 5, FaceSwap::REPLACE_IF_GREATER);
  EXPECT_EQ(At(image, 10, 30), 0);
  EXPECT_EQ(At(image, 60, 12), 51);
  EXPECT_EQ(At(image, 108, 30), 25);
  EXPECT_EQ(At(image, 60, 15), 128);
  EXPECT_EQ(At(image, 60, 35), 128);
  EXPECT_EQ(At(image, 12, 30), 255);
  EXPECT_EQ(At(image, 9, 30), 7);
  EXPECT_EQ(At(image, 60, 60), 7);

  swap.DrawGradientRect(image.get(), 90, 0, 5, FaceSwap::REPLACE_IF_LESS);
  EXPECT_EQ(At(image, 60, 35), 90);
  EXPECT_EQ(At(image, 60, 12), 36);
  EXPECT_EQ(At(image, 12, 30), 36);

  swap.DrawGradientRect(image.get(), 40, 0, 0, FaceSwap::REPLACE_ALL);
  for (int y = roi.y; y < roi.y + roi.height; ++y)
    for (int x = roi.x; x < roi.x + roi.width; ++x) ASSERT_EQ(At(image, x, y), 40) << x << "," << y;
}

TEST(FaceSwapSeam, BrushLineAndCircle) {
  // The brush's points pass through the homography; a suppressed cap leaves
  // that end square.
  const float H[9] = {1, 0, 5, 0, 1, 2, 0, 0, 1};
  QvImagePtr mask = Flat(60, 30, 0);
  FaceSwap::DrawBrushOnMaskUseAlignedPoints(mask.get(), {10, 10}, {30, 10}, H, 3, true, false);
  EXPECT_EQ(At(mask, 15, 12), 255);
  EXPECT_EQ(At(mask, 13, 12), 0);
  EXPECT_EQ(At(mask, 37, 12), 255);
  EXPECT_EQ(At(mask, 40, 12), 0);

  // The disc inscribed in the region of interest.
  FaceSwap swap;
  QvImagePtr image = Flat(60, 30, 0);
  engutil::qvSetImageROI(image.get(), QvRect{20, 5, 30, 20});
  swap.DrawCircle(image.get(), 200);
  EXPECT_EQ(At(image, 35, 15), 200);
  EXPECT_EQ(At(image, 35, 6), 200);
  EXPECT_EQ(At(image, 26, 15), 200);
  EXPECT_EQ(At(image, 21, 15), 0);
  EXPECT_EQ(At(image, 21, 6), 0);
}

TEST(FaceSwapSeam, SegmentOverlap) {
  struct Case {
    int a0, a1, b0, b1;
    bool overlap;
  };
  for (const Case& c : {Case{0, 5, 5, 9, true}, Case{0, 4, 5, 9, false}, Case{5, 9, 0, 5, true},
                        Case{5, 9, 0, 4, false}, Case{0, 9, 3, 4, true}, Case{3, 4, 0, 9, true}})
    EXPECT_EQ(FaceSwap::IsSegmentOverlap(c.a0, c.a1, c.b0, c.b1), c.overlap) << c.a0 << " " << c.b0;
}

}  // namespace

namespace seam_dump_test {

// The entries of the file-system root whose names start with "dump".
std::vector<std::string> RootDumps() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("dump", 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The seam cut's pictures go only into a folder that was set: with the
// switch on and no folder, nothing is written and the cut is the same.
TEST(FaceSwapSeam, DumpWithoutAFolderWritesNothing) {
  const QvRect roi{5, 5, 60, 50};
  auto cut = [&](bool dump) {
    FaceSwap swap;
    swap.EnableDumpGraphcutInfo(dump);
    EXPECT_EQ(swap.GraphcutDumpFolder(), nullptr);
    Scene scene(80, 70);
    QvImagePtr labels = Flat(80, 70, 128);
    swap.ComputeBestSeamInScaleSize(labels.get(), scene.source.get(), scene.valid.get(), scene.destination.get(),
                                    roi, false, nullptr, nullptr);
    return std::vector<uint8_t>(labels->imageData, labels->imageData + int64_t{labels->rowStride} * 70);
  };
  const std::vector<std::string> before = RootDumps();
  EXPECT_EQ(cut(true), cut(false));
  EXPECT_EQ(RootDumps(), before);
  FaceSwap swap;
  swap.EnableDumpGraphcutInfo(true);
  swap.SetDebugDumpFolder("/tmp");
  EXPECT_STREQ(swap.GraphcutDumpFolder(), "/tmp");
}

}  // namespace seam_dump_test
