// Seams and composite blending on small synthetic canvases: rectangles, the
// start points of the seam, the seam decision and its trimming, the paste
// across the seam, the carry to the output scale with its ring repair, the
// diagnostic pastes, the valid map and the single seam on demand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "BSImages.h"
#include "PanoramaEngineHandle.h"

namespace {

using bsfix::Image;
using bsfix::Img;
using bsfix::Px;
using engutil::QvPoint;
using engutil::QvRect;
using panorama::PanoramaProcess;
using panorama::PanoramaSizeInfo;
using panorama::SphericalROI;
using Points = std::vector<std::vector<QvPoint>>;

void FillRect(const Img& image, int x0, int y0, int x1, int y1, uint8_t v) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      for (int c = 0; c < image->channels; ++c) Px(image, x, y, c) = v;
}

bool SamePoint(const QvPoint& a, const QvPoint& b) { return a.x == b.x && a.y == b.y; }

TEST(SeamRectangles, OverlapAndImageRectangles) {
  QvRect r{-7, -7, -7, -7};
  // Bounds that touch at one value still meet: at least 1 x 1.
  EXPECT_TRUE(PanoramaProcess::GetBlendOverlapInfo(r, SphericalROI{0.0f, 0.5f, 0.0f, 0.5f},
                                                   SphericalROI{0.5f, 1.0f, 0.5f, 1.0f}, 10.0f));
  EXPECT_EQ(r.x, 5);
  EXPECT_EQ(r.y, 5);
  EXPECT_EQ(r.width, 1);
  EXPECT_EQ(r.height, 1);
  EXPECT_TRUE(PanoramaProcess::GetBlendOverlapInfo(r, SphericalROI{-0.21f, 0.34f, 0.0f, 1.0f},
                                                   SphericalROI{0.1f, 0.9f, 0.2f, 0.55f}, 10.0f));
  EXPECT_EQ(r.x, 1);        // floor(1.0)
  EXPECT_EQ(r.width, 4 - 1 + 1);  // ceil(3.4) = 4
  EXPECT_EQ(r.y, 2);
  EXPECT_EQ(r.height, 6 - 2 + 1);
  // Apart: false and the rectangle untouched.
  QvRect kept{1, 2, 3, 4};
  EXPECT_FALSE(PanoramaProcess::GetBlendOverlapInfo(kept, SphericalROI{0.0f, 0.4f, 0.0f, 1.0f},
                                                    SphericalROI{0.41f, 1.0f, 0.0f, 1.0f}, 10.0f));
  EXPECT_EQ(kept.x, 1);
  EXPECT_EQ(kept.height, 4);

  // Left and top moved onto the canvas; sides at most the canvas's.
  PanoramaProcess::GetBlendImageROI(SphericalROI{-1.0f, 0.25f, -0.5f, 0.5f}, r, 100.0f,
                                    PanoramaSizeInfo{80, 60, 40, 30});
  EXPECT_EQ(r.x, -40);
  EXPECT_EQ(r.y, -30);
  EXPECT_EQ(r.width, 25 + 40 + 1);
  EXPECT_EQ(r.height, 60);  // 50 + 30 + 1 capped
  PanoramaProcess::GetBlendImageROI(SphericalROI{0.101f, 0.2f, 0.0f, 0.1f}, r, 100.0f,
                                    PanoramaSizeInfo{80, 60, 40, 30});
  EXPECT_EQ(r.x, 10);
  EXPECT_EQ(r.width, 20 - 10 + 1);
  EXPECT_EQ(r.height, 11);
  // Bounds beyond any canvas overflow no side (UBSan).
  const SphericalROI huge{-1e12f, 1e12f, -1e12f, 1e12f};
  PanoramaProcess::GetBlendImageROI(huge, r, 1.0f, PanoramaSizeInfo{80, 60, 40, 30});
  EXPECT_EQ(r.x, -40);
  EXPECT_EQ(r.width, 80);
  EXPECT_EQ(r.height, 60);
  ASSERT_TRUE(PanoramaProcess::GetBlendOverlapInfo(r, huge, huge, 1.0f));
  EXPECT_EQ(r.width, INT32_MAX);
}

TEST(SeamStartPoints, OpenRunsNeedMoreThanFivePixels) {
  // The panorama's edge: a row from the new image's edge (column 0) to the
  // right; its stretch inside the new mask is `length` pixels long.
  struct Case {
    int length;
    bool secondCrossing;  // the stretch also ends on the new edge (column 19)
    size_t runs;
  };
  for (const Case& c : {Case{5, false, 0}, Case{6, false, 1}, Case{20, true, 1}}) {
    Img mask = Image(20, 10, 1, 255), newEdge = Image(20, 10, 1), oldEdge = Image(20, 10, 1);
    FillRect(newEdge, 0, 0, 1, 10, 255);
    if (c.secondCrossing) FillRect(newEdge, 19, 0, 20, 10, 255);
    FillRect(oldEdge, 0, 5, c.length, 6, 255);
    Points runs, contours;
    PanoramaProcess::FindStartPoint(runs, contours, mask.get(), newEdge.get(), oldEdge.get());
    ASSERT_EQ(runs.size(), c.runs) << c.length;
    EXPECT_TRUE(contours.empty());
    if (c.runs) {
      ASSERT_EQ(runs[0].size(), 2u);
      EXPECT_TRUE(SamePoint(runs[0][0], QvPoint{0, 5}));
      // The far end of the stretch; the second crossing, reached by the
      // first walk, starts no run of its own.
      EXPECT_TRUE(SamePoint(runs[0][1], QvPoint{c.length - 1, 5}));
    }
  }
}

TEST(SeamStartPoints, ClosedPiecesAndTheirContours) {
  Img mask = Image(16, 12, 1, 255), newEdge = Image(16, 12, 1), oldEdge = Image(16, 12, 1);
  // A ring of 4 x 4 (12 contour pixels), a 3 x 2 block (6) and five
  // pixels whose contour has 5 (ignored).
  FillRect(oldEdge, 1, 1, 5, 5, 255);
  FillRect(oldEdge, 2, 2, 4, 4, 0);
  FillRect(oldEdge, 8, 1, 11, 3, 255);
  FillRect(oldEdge, 8, 7, 10, 9, 255);
  Px(oldEdge, 10, 7) = 255;
  Points runs, contours;
  PanoramaProcess::FindStartPoint(runs, contours, mask.get(), newEdge.get(), oldEdge.get());
  EXPECT_TRUE(runs.empty());
  ASSERT_EQ(contours.size(), 2u);
  // Traced from each piece's first pixel, starting towards the right: along
  // the top, down the right, back along the bottom and up the left.
  const std::vector<QvPoint> ring = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {4, 2}, {4, 3},
                                     {4, 4}, {3, 4}, {2, 4}, {1, 4}, {1, 3}, {1, 2}};
  const std::vector<QvPoint> block = {{8, 1}, {9, 1}, {10, 1}, {10, 2}, {9, 2}, {8, 2}};
  for (const auto& [got, want] : {std::pair{contours[0], ring}, std::pair{contours[1], block}}) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(SamePoint(got[i], want[i])) << i;
  }
}

TEST(SeamStartPoints, ThreeHundredPiecesKeepTheirOwnContours) {
  // 20 x 15 blocks of 3 x 2 a pixel apart: more pieces than 8-bit labels
  // from 2 can number.
  Img mask = Image(80, 45, 1, 255), newEdge = Image(80, 45, 1), oldEdge = Image(80, 45, 1);
  for (int by = 0; by < 15; ++by)
    for (int bx = 0; bx < 20; ++bx) FillRect(oldEdge, bx * 4, by * 3, bx * 4 + 3, by * 3 + 2, 255);
  Points runs, contours;
  PanoramaProcess::FindStartPoint(runs, contours, mask.get(), newEdge.get(), oldEdge.get());
  ASSERT_EQ(contours.size(), 300u);
  for (size_t i = 0; i < contours.size(); ++i) {
    ASSERT_EQ(contours[i].size(), 6u) << i;
    EXPECT_TRUE(SamePoint(contours[i][0], QvPoint{int(i % 20) * 4, int(i / 20) * 3})) << i;
  }
}

// A 64 x 48 canvas at offset 0 with a new image's warped picture and mask.
struct SeamScene {
  panotest::Engine engine = panotest::Make();
  PanoramaSizeInfo size{64, 48, 0, 0};
  Img canvas = Image(64, 48, 3, 50), valid = Image(64, 48, 1);
  QvRect rect{0, 0, 0, 0};
  Img warped, mask;
  void NewImage(QvRect r, uint8_t colour) {
    rect = r;
    warped = Image(r.width, r.height, 3, colour);
    mask = Image(r.width, r.height, 1);
  }
  PanoramaProcess& Of() { return panotest::Of(engine); }
  bool Seam(const Img& cut, const QvRect& overlap) {
    return Of().ComputeBestSeam(cut.get(), canvas.get(), valid.get(), warped.get(), mask.get(), rect, overlap, size);
  }
};

TEST(SeamDecision, SkippedInsideCoveringAndCut) {
  {  // Wholly inside the painted area: its edge crosses, the panorama's does not.
    SeamScene s;
    FillRect(s.valid, 0, 0, 64, 48, 255);
    s.NewImage(QvRect{10, 10, 30, 20}, 200);
    FillRect(s.mask, 2, 2, 28, 18, 255);
    Img cut = Image(30, 20, 1);
    EXPECT_FALSE(s.Seam(cut, s.rect));
  }
  {  // A two-pixel stretch of the panorama's edge covered whole: cut = mask.
    SeamScene s;
    FillRect(s.valid, 30, 20, 32, 21, 255);
    s.NewImage(QvRect{10, 10, 40, 30}, 200);
    FillRect(s.mask, 0, 0, 40, 30, 255);
    FillRect(s.mask, 0, 0, 3, 30, 0);  // its own edge lies outside the overlap
    Img cut = Image(10, 8, 1, 77);
    ASSERT_TRUE(s.Seam(cut, QvRect{25, 15, 10, 8}));
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 10; ++x) EXPECT_EQ(Px(cut, x, y), 255) << x << "," << y;
  }
  {  // Painted left of column 36; the new image from column 20 with empty
     // top and bottom rows: one run down column 35, then the seam.
    SeamScene s;
    FillRect(s.valid, 0, 0, 36, 48, 255);
    s.NewImage(QvRect{20, 0, 44, 48}, 200);
    FillRect(s.mask, 0, 4, 44, 44, 255);
    Img cut = Image(16, 48, 1, 77);
    ASSERT_TRUE(s.Seam(cut, QvRect{20, 0, 16, 48}));
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(Px(cut, x, 0), 128);  // no new pixel
      EXPECT_EQ(Px(cut, x, 47), 128);
    }
    int kept = 0, taken = 0;
    for (int y = 4; y < 44; ++y)
      for (int x = 0; x < 16; ++x) {
        const uint8_t v = Px(cut, x, y);
        EXPECT_TRUE(v == 0 || v == 255) << x << "," << y;
        kept += v == 0;
        taken += v == 255;
      }
    EXPECT_GT(kept, 0);
    EXPECT_GT(taken, 0);
    EXPECT_EQ(Px(cut, 15, 24), 255);  // on the panorama's edge
  }
  {  // A painted island wholly inside the new image: its contour is closed
     // by the seam search; outside the island nothing is shared.
    SeamScene s;
    FillRect(s.valid, 20, 14, 32, 26, 255);
    s.NewImage(QvRect{4, 4, 56, 40}, 200);
    FillRect(s.mask, 0, 0, 56, 40, 255);
    Img cut = Image(56, 40, 1, 77);
    ASSERT_TRUE(s.Seam(cut, s.rect));
    EXPECT_EQ(Px(cut, 2, 2), 128);
    EXPECT_EQ(Px(cut, 30, 30), 128);
    for (int x = 16; x < 28; ++x) {
      EXPECT_EQ(Px(cut, x, 10), 255) << x;  // the island's edge
      const uint8_t v = Px(cut, x, 15);
      EXPECT_TRUE(v == 0 || v == 255) << x;
    }
  }
  {  // A new image two rows high across the panorama's edge: its edges are
     // defined (none, its mask filling its rectangle), and it covers the
     // two-pixel stretch whole.
    SeamScene s;
    FillRect(s.valid, 0, 0, 36, 48, 255);
    s.NewImage(QvRect{30, 20, 12, 2}, 200);
    FillRect(s.mask, 0, 0, 12, 2, 255);
    Img cut = Image(6, 2, 1, 77);
    ASSERT_TRUE(s.Seam(cut, QvRect{30, 20, 6, 2}));
    for (int x = 0; x < 6; ++x) EXPECT_EQ(Px(cut, x, 1), 255);
  }
}

TEST(SeamDecision, OverlapPastTheImageIsTrimmed) {
  // The overlap reaches 3 pixels before and after the image rectangle (and
  // past the canvas's right side): only the shared part is read.
  SeamScene s;
  FillRect(s.valid, 0, 0, 52, 48, 255);
  s.NewImage(QvRect{40, 0, 24, 48}, 200);
  FillRect(s.mask, 0, 4, 24, 44, 255);
  const QvRect overlap{37, -3, 30, 54};
  Img cut = Image(30, 54, 1, 77);
  ASSERT_TRUE(s.Seam(cut, overlap));
  for (int y = 0; y < 54; ++y) {
    EXPECT_EQ(Px(cut, 0, y), 128);  // before the image
    EXPECT_EQ(Px(cut, 29, y), 128); // past the canvas
  }
  for (int x = 0; x < 30; ++x) EXPECT_EQ(Px(cut, x, 0), 128);
  EXPECT_EQ(Px(cut, 5, 20), 0);     // deep in the painted area
  EXPECT_EQ(Px(cut, 14, 20), 255);  // on the panorama's edge

  // Nothing shared: no seam.
  Img small = Image(4, 4, 1);
  EXPECT_FALSE(s.Seam(small, QvRect{10, 10, 4, 4}));
}

TEST(SeamBlend, CutZeroLeavesTheMaskAndTheCloneMeetsTheCanvas) {
  SeamScene s;
  FillRect(s.valid, 0, 0, 36, 48, 255);
  FillRect(s.canvas, 36, 0, 64, 48, 0);  // nothing painted there
  s.NewImage(QvRect{20, 0, 44, 48}, 200);
  for (int x = 1; x < 44; x += 2) FillRect(s.warped, x, 0, x + 1, 48, 220);  // its detail: stripes
  FillRect(s.mask, 0, 0, 44, 48, 255);
  const QvRect overlap{20, 0, 16, 48};
  // Cut: 0 in the overlap's left half, 128 in rows 0 ... 7, 255 elsewhere.
  Img cut = Image(16, 48, 1, 255);
  FillRect(cut, 0, 0, 8, 48, 0);
  FillRect(cut, 0, 0, 16, 8, 128);
  s.Of().BlendCompositeSeam(cut.get(), s.canvas.get(), s.valid.get(), s.warped.get(), s.mask.get(), s.rect, overlap,
                            s.size);
  for (int y = 10; y < 46; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(Px(s.mask, x, y), 0) << x << "," << y;
  // 128 and 255 keep the new pixel (the clone's one-pixel erosion aside).
  EXPECT_EQ(Px(s.mask, 4, 3), 255);
  EXPECT_EQ(Px(s.mask, 12, 20), 255);
  EXPECT_EQ(Px(s.mask, 30, 20), 255);
  // Where the cut removed the new image the canvas is as it was. The paste
  // is shifted onto the canvas's level along the seam, the only contour
  // that is painted on both sides, and keeps the new image's detail.
  EXPECT_EQ(Px(s.canvas, 24, 20), 50);
  EXPECT_NEAR(Px(s.canvas, 29, 24), 50, 12);
  for (int x = 40; x < 62; x += 2) {
    EXPECT_NEAR(Px(s.canvas, x, 24), 50, 12) << x;
    EXPECT_NEAR(Px(s.canvas, x + 1, 24) - Px(s.canvas, x, 24), 20, 2) << x;
  }
}

TEST(SeamOutputScale, SplitAt128AndRingRepair) {
  SeamScene s;
  PanoramaProcess& e = s.Of();
  e.m_outputSizeInfo = PanoramaSizeInfo{64, 48, 0, 0};
  Img validOut = Image(64, 48, 1, 255);
  Img maskOut = Image(64, 48, 1, 255);
  const QvRect full{0, 0, 64, 48};
  {  // A flat map resized: below 128 to 0, above to 255, 128 kept (nothing
     // within 20 rings to repair it from).
    for (const auto& [in, out] : {std::pair{100, 0}, std::pair{128, 128}, std::pair{129, 255}}) {
      Img cut = Image(32, 24, 1, uint8_t(in)), cutOut = Image(64, 48, 1, 9);
      e.GetOutputSizeBlendMap(cut.get(), cutOut.get(), validOut.get(), maskOut.get(), full, full);
      EXPECT_EQ(Px(cutOut, 0, 0), out) << in;
      EXPECT_EQ(Px(cutOut, 40, 30), out) << in;
    }
  }
  {  // The first decided pixel in ring order wins: ring 1 from its upper-
     // left corner clockwise.
    struct Case {
      QvPoint a;
      uint8_t av;
      QvPoint b;
      uint8_t bv;
      uint8_t want;
    };
    for (const Case& c : {Case{{9, 9}, 255, {11, 11}, 0, 255}, Case{{10, 9}, 0, {11, 11}, 255, 0},
                          Case{{9, 10}, 0, {9, 11}, 255, 255}}) {
      Img cut = Image(64, 48, 1, 128), cutOut = Image(64, 48, 1);
      Px(cut, c.a.x, c.a.y) = c.av;
      Px(cut, c.b.x, c.b.y) = c.bv;
      e.GetOutputSizeBlendMap(cut.get(), cutOut.get(), validOut.get(), maskOut.get(), full, full);
      EXPECT_EQ(Px(cutOut, 10, 10), c.want) << c.a.x << "," << c.a.y;
    }
  }
  {  // Beyond 20 rings 128 stays; repaired pixels are no source; no mask or
     // no canvas pixel: 128 and never repaired.
    Img cut = Image(64, 48, 1, 128), cutOut = Image(64, 48, 1);
    Px(cut, 50, 40) = 255;
    Px(maskOut, 49, 40) = 0;
    e.GetOutputSizeBlendMap(cut.get(), cutOut.get(), validOut.get(), maskOut.get(), full, full);
    EXPECT_EQ(Px(cutOut, 30, 20), 255);  // 20 rings away
    EXPECT_EQ(Px(cutOut, 29, 20), 128);  // 21
    EXPECT_EQ(Px(cutOut, 49, 40), 128);
  }
  {  // Twice the scale, the image reaching past the output canvas's right
     // side (there the cut is left as carried); columns not painted: 128.
    e.m_outputSizeInfo = PanoramaSizeInfo{30, 20, 5, 0};
    Img valid = Image(30, 20, 1, 255), maskWide = Image(40, 20, 1, 255);
    FillRect(valid, 0, 0, 5, 20, 0);
    Img cut = Image(20, 10, 1, 200), cutOut = Image(40, 20, 1);
    const QvRect r{-5, 0, 40, 20};
    e.GetOutputSizeBlendMap(cut.get(), cutOut.get(), valid.get(), maskWide.get(), r, r);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 40; ++x) EXPECT_EQ(Px(cutOut, x, y), x < 5 ? 128 : 255) << x << "," << y;
  }
}

TEST(SeamDiagnostics, PastesAndTheValidMap) {
  const PanoramaSizeInfo size{20, 10, 5, 0};
  const QvRect rect{8, 2, 12, 6};  // canvas columns 13 ... 24: past its right side
  Img warped = Image(12, 6, 3, 200), mask = Image(12, 6, 1, 255);
  Px(mask, 0, 0) = 0;
  // Cut 0 in the overlap's first column.
  const QvRect overlap{8, 2, 4, 6};
  Img cut = Image(4, 6, 1, 255);
  FillRect(cut, 0, 0, 1, 6, 0);
  {
    Img canvas = Image(20, 10, 3, 50);
    PanoramaProcess::RenderNoCutNoBlendPanorama(canvas.get(), warped.get(), mask.get(), rect, size);
    EXPECT_EQ(Px(canvas, 13, 2), 50);  // mask 0
    EXPECT_EQ(Px(canvas, 13, 3), 200);
    EXPECT_EQ(Px(canvas, 19, 7, 2), 200);
    EXPECT_EQ(Px(canvas, 19, 8), 50);
  }
  {
    Img canvas = Image(20, 10, 3, 50);
    PanoramaProcess::RenderNoBlendPanorama(canvas.get(), warped.get(), mask.get(), cut.get(), rect, overlap, size);
    EXPECT_EQ(Px(canvas, 13, 4), 50);   // cut 0
    EXPECT_EQ(Px(canvas, 14, 4), 200);  // cut 255
    EXPECT_EQ(Px(canvas, 18, 4), 200);  // outside the overlap
  }
  panotest::Engine engine = panotest::Make();
  PanoramaProcess& e = panotest::Of(engine);
  {
    Img canvas = Image(20, 10, 3, 50);
    e.PasteImageToPanoramaResult(canvas.get(), warped.get(), rect, size);
    EXPECT_EQ(Px(canvas, 13, 2), 200);  // the whole picture, mask or not
    EXPECT_EQ(Px(canvas, 19, 7), 200);
    EXPECT_EQ(Px(canvas, 12, 2), 50);
  }
  {
    Img valid = Image(20, 10, 1);
    e.SetPanoramaInvalidMap(valid.get(), mask.get(), rect, size);
    int marked = 0;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x) marked += Px(valid, x, y) == 255;
    EXPECT_EQ(marked, 7 * 6 - 1);
    EXPECT_EQ(Px(valid, 13, 2), 0);
    // Cancelled: nothing marked.
    Img untouched = Image(20, 10, 1);
    e.SetCancel(true);
    e.SetPanoramaInvalidMap(untouched.get(), mask.get(), rect, size);
    EXPECT_EQ(Px(untouched, 14, 3), 0);
  }
}

TEST(SeamDecision, CancelledDecidesAndPastesNothing) {
  SeamScene s;
  FillRect(s.valid, 0, 0, 36, 48, 255);
  s.NewImage(QvRect{20, 0, 44, 48}, 200);
  FillRect(s.mask, 0, 4, 44, 44, 255);
  s.Of().SetCancel(true);
  Img cut = Image(16, 48, 1, 0);
  EXPECT_FALSE(s.Seam(cut, QvRect{20, 0, 16, 48}));
  s.Of().BlendCompositeSeam(cut.get(), s.canvas.get(), s.valid.get(), s.warped.get(), s.mask.get(), s.rect,
                            QvRect{20, 0, 16, 48}, s.size);
  EXPECT_EQ(Px(s.mask, 2, 20), 255);
  EXPECT_EQ(Px(s.canvas, 40, 20), 50);
}

// The host's side of the single seam on demand.
struct DPPathHost {
  static constexpr int32_t w = 24, h = 16;
  std::vector<unsigned char> first = std::vector<unsigned char>(w * h * 3, 90);
  std::vector<unsigned char> second = std::vector<unsigned char>(w * h * 3, 100);
  std::vector<unsigned char> drawn = std::vector<unsigned char>(w * h * 3, 7);
  std::vector<unsigned char> full = std::vector<unsigned char>(w * h, 255);
  std::vector<unsigned char> edge1 = std::vector<unsigned char>(w * h, 0);
  std::vector<unsigned char> edge2 = std::vector<unsigned char>(w * h, 0);
  PA_Image a{w, h, 3, w * 3, PA_FORMAT_BGR24, first.data()};
  PA_Image b{w, h, 3, w * 3, PA_FORMAT_BGR24, second.data()};
  PA_Image out{w, h, 3, w * 3, PA_FORMAT_BGR24, drawn.data()};
  PA_MaskImage m{w, h, w, 0, full.data()};
  PA_MaskImage e1{w, h, w, 0, edge1.data()};
  PA_MaskImage e2{w, h, w, 0, edge2.data()};
  const unsigned char* At(int x, int y) const { return &drawn[size_t(y * w + x) * 3]; }
};

TEST(SeamDPPath, DrawsThePathAndRefusesBadImages) {
  panotest::Engine engine = panotest::Make();
  PanoramaProcess& e = panotest::Of(engine);
  {
    DPPathHost host;
    host.edge1[size_t(2 * host.w + 3)] = 255;
    host.edge2[size_t(13 * host.w + 20)] = 255;
    ASSERT_EQ(e.ComputeDPPath(&host.out, PA_Point{1, 8}, PA_Point{22, 8}, &host.a, &host.m, &host.b, &host.m,
                              &host.e1, &host.e2, 2),
              S_OK);
    for (const int x : {1, 22}) {
      EXPECT_EQ(host.At(x, 8)[0], 0);
      EXPECT_EQ(host.At(x, 8)[1], 0);
      EXPECT_EQ(host.At(x, 8)[2], 255);
    }
    EXPECT_EQ(host.At(3, 2)[0], 255);  // the first edge blue
    EXPECT_EQ(host.At(3, 2)[2], 0);
    EXPECT_EQ(host.At(20, 13)[1], 255);  // the second green
    EXPECT_EQ(host.At(20, 13)[0], 0);
  }
  // Refused, nothing drawn.
  struct Bad {
    const char* what;
    void (*spoil)(DPPathHost&);
    PA_Point end;
  };
  const Bad bad[] = {
      {"null picture", [](DPPathHost& h) { h.a.p_data = nullptr; }, PA_Point{22, 8}},
      {"other size", [](DPPathHost& h) { h.m.height = 15; }, PA_Point{22, 8}},
      {"short rows", [](DPPathHost& h) { h.out.stride = 3 * h.w - 1; }, PA_Point{22, 8}},
      {"four channels", [](DPPathHost& h) { h.b.channel = 4; }, PA_Point{22, 8}},
      {"end outside", [](DPPathHost&) {}, PA_Point{24, 8}},
      {"end outside the overlap", [](DPPathHost& h) { h.full[size_t(8 * h.w + 22)] = 0; }, PA_Point{22, 8}},
  };
  for (const Bad& c : bad) {
    DPPathHost host;
    c.spoil(host);
    EXPECT_EQ(e.ComputeDPPath(&host.out, PA_Point{1, 8}, c.end, &host.a, &host.m, &host.b, &host.m, &host.e1,
                              &host.e2, 1),
              E_FAIL)
        << c.what;
    EXPECT_EQ(host.drawn, std::vector<unsigned char>(host.w * host.h * 3, 7)) << c.what;
  }
  DPPathHost host;
  EXPECT_EQ(e.ComputeDPPath(&host.out, PA_Point{1, 8}, PA_Point{2, 8}, nullptr, &host.m, &host.b, &host.m,
                            &host.e1, &host.e2, 1),
            E_FAIL);
}

}  // namespace
