// The magic selection's edge structures: block, kernel and strip geometry
// (also past 2^31 pixels), direction codes, the thinning and the encoded
// clean-up, the thick-edge bands of a fur photo, the band clean-up rules,
// the component erasers, failed allocations (FailingAlloc) and the dump.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "FailingAlloc.h"
#include "selection/tests/FurPhoto.h"
#include "selection/tests/Planes.h"
#include "selection/magicselect/MagicSelection.h"

namespace {

using engutil::QvImagePtr;
using kelto::MagicSelection;
using kelto::QvImage;
using kelto::QvRect;
using kelto::QvSize;
using kelto_test::At;
using kelto_test::FurPhoto;
using kelto_test::Paint;

QvImage* Blank(int w, int h, unsigned char value = 0) { return kelto_test::Filled(w, h, 1, value); }

int64_t CountNonZero(const QvImage* image, int y0, int y1) {
  int64_t n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < image->width; ++x) n += image->imageData[ptrdiff_t(y) * image->rowStride + x] != 0;
  return n;
}

}  // namespace

// Blocks, band kernel and strips from W x H; the products are 64-bit, so an
// image past 2^31 pixels is still cut into its grid.
TEST(MagicSelectionEdgeGeometry, BlocksKernelsAndStrips) {
  struct Case {
    int w, h;
    std::vector<QvRect> blocks;  // empty: only the count is checked
    int count, kernel, strips;
  } cases[] = {
      {2200, 2200, {{0, 0, 2200, 2200}}, 1, 37, 1},
      {3000, 2000, {{0, 0, 1500, 2000}, {1500, 0, 1500, 2000}}, 2, 41, 1},
      {2000, 3000, {{0, 0, 2000, 1500}, {0, 1500, 2000, 1500}}, 2, 41, 1},
      {4000, 3000, {{0, 0, 2000, 1500}, {2000, 0, 2000, 1500}, {0, 1500, 2000, 1500}, {2000, 1500, 2000, 1500}}, 4,
       59, 1},
      {1000, 1000, {{0, 0, 1000, 1000}}, 1, 17, 1},
      {300, 200, {{0, 0, 300, 200}}, 1, 7, 1},
      {5000, 5000, {}, 9, 85, 1},
      {8000, 6000, {}, 12, 117, 2},
      {50000, 50000, {}, 23 * 23, 845, 96},
  };
  MagicSelection m;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
    m.m_nWidth = c.w;
    m.m_nHeight = c.h;
    int count = 0;
    QvRect* blocks = nullptr;
    m.DetermineEdgeDetectBlocks(count, blocks);
    ASSERT_EQ(count, c.count);
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      EXPECT_EQ(blocks[i].x, c.blocks[i].x) << i;
      EXPECT_EQ(blocks[i].y, c.blocks[i].y) << i;
      EXPECT_EQ(blocks[i].width, c.blocks[i].width) << i;
      EXPECT_EQ(blocks[i].height, c.blocks[i].height) << i;
    }
    // The grid covers the image exactly, row by row.
    const QvRect& last = blocks[count - 1];
    EXPECT_EQ(int64_t(last.x) + last.width, c.w);
    EXPECT_EQ(int64_t(last.y) + last.height, c.h);
    delete[] blocks;
    EXPECT_EQ(MagicSelection::ThickEdgeBandKernel(c.w, c.h), c.kernel);
    EXPECT_EQ(MagicSelection::GradientStripCount(c.w, c.h), c.strips);
  }
  EXPECT_EQ(MagicSelection::ThickEdgeSeedKernel(4000, 3000), 69);
  EXPECT_EQ(MagicSelection::ThickEdgeSeedKernel(100, 100), 3);

  // Two strips of 3000 rows for 8000 x 6000 (2 x W x H above 50 MiB).
  m.m_nWidth = 8000;
  m.m_nHeight = 6000;
  ASSERT_TRUE(m.PrepareGradientStrips());
  ASSERT_EQ(m.m_gradientMagnitude.count, 2);
  EXPECT_EQ(m.m_gradientMagnitude.rects[0].height, 3000);
  EXPECT_EQ(m.m_gradientMagnitude.rects[1].y, 3000);
  EXPECT_EQ(m.m_gradientMagnitude.rects[1].height, 3000);
  EXPECT_EQ(m.m_gradientMagnitude.rects[1].width, 8000);
  m.m_gradientMagnitude.Release();
}

TEST(MagicSelectionEdgeGeometry, DirectionCodesAndThinningRadius) {
  struct Case {
    int dx, dy, code;
  } cases[] = {{0, 0, 0},   {10, 10, 3}, {10, -10, 9}, {-10, 10, 9}, {100, 0, 0},   {-100, 0, 0},
               {0, 5, 6},   {0, -5, 6},  {1, 2, 4},    {200, 100, 2}, {-1, 2, 8},   {63, 64, 3}};
  for (const Case& c : cases)
    EXPECT_EQ(MagicSelection::DirectionCode(c.dx, c.dy), c.code) << c.dx << ", " << c.dy;
  EXPECT_EQ(MagicSelection::ThinningRadius(5.0f), 10);
  EXPECT_EQ(MagicSelection::ThinningRadius(1.25f), 3);  // 2.5 rounds up
  EXPECT_EQ(MagicSelection::ThinningRadius(1.0f), 2);
}

// Two parallel vertical steps 4 columns apart, the left one twice as strong:
// with a thinning window of 21 the weaker edge is cleared, except in an
// image narrower than the window, which is not thinned. Codes and
// magnitudes are kept for every pixel.
TEST(MagicSelectionEdgeMap, ThinningKeepsTheStrongerOfCloseParallelEdges) {
  for (const int width : {40, 20}) {
    SCOPED_TRACE(width);
    const int h = 30;
    QvImagePtr grey(Blank(width, h, 0));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < width; ++x) At(grey.get(), x, y) = x < 8 ? 0 : (x < 12 ? 200 : 100);
    MagicSelection m;
    m.m_nWidth = width;
    m.m_nHeight = h;
    m.m_fInvScaleX = 5.0f;
    ASSERT_TRUE(m.PrepareEdgeMap(grey.get()));
    ASSERT_NE(m.m_pEdgeMap, nullptr);
    EXPECT_EQ(m.m_pOrientBuffer, nullptr);
    int strong = 0;
    int weak = 0;
    for (int y = 5; y < h - 5; ++y)
      for (int x = 0; x < width; ++x) {
        const unsigned char v = At(m.m_pEdgeMap, x, y);
        if (v & 0x80) (x < 10 ? strong : weak)++;
        if (x == 7 || x == 8) {
          EXPECT_EQ(v & 0x7F, 0) << x << ", " << y;  // gradient along x
        }
      }
    EXPECT_GT(strong, 0);
    if (width == 40)
      EXPECT_EQ(weak, 0);
    else
      EXPECT_GT(weak, 0);
    // |dX| + |dY| of the 3 x 3 Sobel at the strong step: 4 x 200.
    ASSERT_EQ(m.m_gradientMagnitude.count, 1);
    const short* magnitude = m.m_gradientMagnitude.arrays[0];
    EXPECT_EQ(magnitude[10 * width + 8], 800);
    EXPECT_EQ(magnitude[10 * width + 2], 0);
  }
  MagicSelection m;
  EXPECT_FALSE(m.PrepareEdgeMap(nullptr));
}

// The staircase clean-up on bit 7 only: the direction codes stay.
TEST(MagicSelectionEdgeMap, EncodedCleanUpClearsOnlyTheEdgeBit) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> edges, kept;
  } cases[] = {
      {"square", {{2, 2}, {3, 2}, {2, 3}, {3, 3}}, {{2, 2}, {3, 2}, {2, 3}, {3, 3}}},
      {"L", {{2, 2}, {3, 2}, {3, 3}}, {{2, 2}, {3, 3}}},
      {"lone", {{2, 2}}, {}},
      {"lone in the last column", {{5, 2}}, {{5, 2}}},
      {"lone in the last row", {{2, 5}}, {{2, 5}}},
  };
  MagicSelection m;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QvImagePtr map(Blank(6, 6, 5));  // direction code 5 everywhere
    for (auto [x, y] : c.edges) At(map.get(), x, y) = 0x85;
    m.RemoveRedundantEncodedEdgePixels(map.get());
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x) {
        bool kept = false;
        for (auto [kx, ky] : c.kept) kept |= kx == x && ky == y;
        EXPECT_EQ(At(map.get(), x, y), kept ? 0x85 : 0x05) << x << ", " << y;
      }
  }
  m.RemoveRedundantEncodedEdgePixels(nullptr);
}

// The band clean-up around a centre pixel P of a 5 x 5 map (the outer ring
// 0): neighbours in the order UL, U, UR, L, R, DL, D, DR.
TEST(MagicSelectionThickEdge, AdjustBoundaryMapRules) {
  struct Case {
    const char* name;
    const char* ring;  // '1' = 255
    int centre;
  } cases[] = {
      {"z 8: lone", "00000000", 0},
      {"z 7", "01000000", 255},
      {"z 6, two diagonals", "10000001", 0},
      {"z 6, no diagonal", "01000010", 255},
      {"z 3, U and D zero", "10111100", 0},
      {"z 2, UL and DR kept", "01111110", 255},
      {"z 2, UL and UR marked", "01011111", 0},
  };
  MagicSelection m;  // no source: the colour test never marks
  const int dx[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
  const int dy[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QvImagePtr map(Blank(5, 5));
    At(map.get(), 2, 2) = 255;
    for (int k = 0; k < 8; ++k)
      if (c.ring[k] == '1') At(map.get(), 2 + dx[k], 2 + dy[k]) = 255;
    m.AdjustBoundaryMap(map.get());
    EXPECT_EQ(At(map.get(), 2, 2), c.centre);
    for (int i = 0; i < 25; ++i) {
      const unsigned char v = map->imageData[(i / 5) * map->rowStride + i % 5];
      EXPECT_TRUE(v == 0 || v == 255);
    }
  }
}

// z 3 with the diagonal pair UL, DR zero is marked only across a strong
// colour step of the source at P.
TEST(MagicSelectionThickEdge, AdjustBoundaryMapColourGradient) {
  for (const int step : {40, 80}) {
    SCOPED_TRACE(step);
    std::vector<unsigned char> pixels(5 * 5 * 3);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x)
        for (int c = 0; c < 3; ++c) pixels[size_t((y * 5 + x) * 3 + c)] = static_cast<unsigned char>(x > 2 ? step : 0);
    MagicSelection m;
    m.m_nWidth = m.m_nHeight = 5;
    m.m_pSourceImage = engutil::qvCreateImageHeader(QvSize{5, 5}, 8, 3);
    ASSERT_EQ(engutil::qvSetImageData(m.m_pSourceImage, pixels.data(), 15), 0);
    QvImagePtr map(Blank(5, 5));
    // Zeros UL, U, DR; |Gh| = 3 x step.
    const char* ring = "00111110";
    const int dx[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
    const int dy[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
    At(map.get(), 2, 2) = 255;
    for (int k = 0; k < 8; ++k)
      if (ring[k] == '1') At(map.get(), 2 + dx[k], 2 + dy[k]) = 255;
    m.AdjustBoundaryMap(map.get());
    EXPECT_EQ(At(map.get(), 2, 2), step * 3 > 200 ? 0 : 255);
  }
}

// RemoveIsolate: 8-connected, by area, never on the border; RemoveIsolateBlock:
// 4-connected, by box, border or not. Without scratch both refuse and leave
// the map.
TEST(MagicSelectionCleanup, ComponentErasers) {
  MagicSelection m;
  {
    QvImagePtr map(Blank(40, 30));
    Paint(map.get(), QvRect{0, 5, 2, 2}, 255);     // 4 pixels on the left border
    Paint(map.get(), QvRect{10, 10, 2, 2}, 255);   // 4 pixels inside
    Paint(map.get(), QvRect{12, 12, 1, 1}, 255);   // a diagonal neighbour: 5 pixels 8-connected
    Paint(map.get(), QvRect{20, 20, 3, 3}, 255);   // 9 pixels inside
    ASSERT_TRUE(m.RemoveIsolate(map.get(), 6));
    EXPECT_EQ(At(map.get(), 0, 5), 255);
    EXPECT_EQ(At(map.get(), 10, 10), 0);
    EXPECT_EQ(At(map.get(), 12, 12), 0);
    EXPECT_EQ(At(map.get(), 21, 21), 255);
    EXPECT_EQ(CountNonZero(map.get(), 0, 30), 4 + 9);
  }
  {
    // A band component of a 10 x 10 box goes, one of 11 x 2 stays, and
    // diagonal neighbours are separate components.
    QvImagePtr map(Blank(60, 40));
    Paint(map.get(), QvRect{0, 0, 10, 10}, 255);
    Paint(map.get(), QvRect{20, 5, 11, 2}, 255);
    Paint(map.get(), QvRect{20, 20, 6, 6}, 255);
    Paint(map.get(), QvRect{26, 26, 6, 6}, 255);  // touches the previous one at a corner
    ASSERT_TRUE(m.RemoveIsolateBlock(map.get(), 11));
    EXPECT_EQ(CountNonZero(map.get(), 0, 40), 22);
    EXPECT_EQ(At(map.get(), 30, 6), 255);
  }
  {
    QvImagePtr map(Blank(20, 20));
    Paint(map.get(), QvRect{5, 5, 2, 2}, 255);
    failalloc::FailAfter(0);
    EXPECT_FALSE(m.RemoveIsolate(map.get(), 100));
    failalloc::FailNone();
    failalloc::FailAfter(0);
    EXPECT_FALSE(m.RemoveIsolateBlock(map.get(), 100));
    failalloc::FailNone();
    EXPECT_EQ(CountNonZero(map.get(), 0, 20), 4);
  }
}

// Sky over fur: bands over the fur, none over the sky; a flat photo has no
// band map at all, and its binding stands.
TEST(MagicSelectionThickEdge, FurGetsBandsAndFlatSkyNone) {
  FurPhoto fur(320, 240);
  MagicSelection m;
  ASSERT_EQ(m.Initialize(fur.image, false), S_OK);
  ASSERT_NE(m.m_pThickEdgeMap, nullptr);
  const QvImage* bands = m.m_pThickEdgeMap;
  EXPECT_EQ(CountNonZero(bands, 0, 110), 0);
  EXPECT_GT(CountNonZero(bands, 125, 240), 320 * 115 / 20);
  for (int y = 0; y < bands->height; ++y)
    for (int x = 0; x < bands->width; ++x) {
      const unsigned char v = bands->imageData[ptrdiff_t(y) * bands->rowStride + x];
      ASSERT_TRUE(v == 0 || v == 255);
    }

  std::vector<unsigned char> flat(size_t(320) * 240 * 3, 90);
  KT_Image plain = fur.image;
  plain.pixels = flat.data();
  ASSERT_EQ(m.Initialize(plain, false), S_OK);
  EXPECT_EQ(m.m_pThickEdgeMap, nullptr);
  ASSERT_NE(m.m_pEdgeMap, nullptr);
  EXPECT_EQ(CountNonZero(m.m_pEdgeMap, 0, 240), 0);
}

// An enlarged block lower than the closing's erosion (K + 2 = 9 rows here)
// would leave band bytes unwritten: it contributes nothing, and that is no
// failure of the build.
TEST(MagicSelectionThickEdge, BlockSmallerThanTheKernelsContributesNothing) {
  FurPhoto fur(400, 16);  // fur in rows 8 ... 15
  MagicSelection m;
  m.m_nThreadCount = 1;
  ASSERT_EQ(m.Initialize(fur.image, false), S_OK);
  const QvRect low{0, 8, 400, 0};  // enlarged: rows 4 ... 11
  kelto::EncodedBinaryMap* edges = nullptr;
  kelto::EncodedBinaryMap* bands = nullptr;
  EXPECT_TRUE(m.MultiThreadPrepareThickEdgeMap(&low, 1, &edges, &bands));
  EXPECT_EQ(edges, nullptr);
  EXPECT_EQ(bands, nullptr);
}

// Every allocation of the band build failed in turn gives no map (the block
// is put back and the build reports failure); the next build gives the map.
TEST(MagicSelectionThickEdge, FailedAllocationsGiveNoMap) {
  FurPhoto fur(160, 120);
  MagicSelection m;
  ASSERT_EQ(m.Initialize(fur.image, false), S_OK);
  ASSERT_NE(m.m_pThickEdgeMap, nullptr);
  bool reachedEnd = false;
  for (int k = 0; k < 200 && !reachedEnd; ++k) {
    failalloc::FailAfter(k);
    QvImage* map = m.CreateThickEdgeMap();
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    if (!failed) {
      EXPECT_NE(map, nullptr);
      reachedEnd = true;
    } else {
      EXPECT_EQ(map, nullptr) << k;
    }
    engutil::qvReleaseImage(&map);
  }
  EXPECT_TRUE(reachedEnd);
}

// The dump writes the band map where it is told, as PNG; with no map it
// writes nothing; either way it answers 0.
TEST(MagicSelectionThickEdge, DumpWritesThePngOrNothing) {
  char folder[] = "/tmp/vx_thick_edge_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string base = std::string(folder) + "/bands";
  struct stat info;
  MagicSelection m;
  EXPECT_EQ(m.DumpThickEdgeExtensionMap(base.c_str()), S_OK);
  EXPECT_NE(stat((base + ".png").c_str(), &info), 0);
  EXPECT_NE(stat(base.c_str(), &info), 0);

  FurPhoto fur(160, 120);
  ASSERT_EQ(m.Initialize(fur.image, false), S_OK);
  ASSERT_NE(m.m_pThickEdgeMap, nullptr);
  EXPECT_EQ(m.DumpThickEdgeExtensionMap(base.c_str()), S_OK);
  ASSERT_EQ(stat((base + ".png").c_str(), &info), 0);
  EXPECT_GT(info.st_size, 0);
  unlink((base + ".png").c_str());
  rmdir(folder);

  QvImagePtr orient(m.CreateEdgeOrientDumpImage());
  ASSERT_TRUE(orient);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) {
      static const unsigned char kLevels[12] = {0, 23, 46, 69, 92, 115, 139, 162, 185, 208, 231, 255};
      ASSERT_EQ(At(orient.get(), x, y), kLevels[At(m.m_pEdgeMap, x, y) & 0x7F]);
    }
}

// The edge colour: per channel the mean of the bins holding at least half
// the highest count, the deviation over all masked pixels; pixels outside
// the tolerance leave the mask.
TEST(MagicSelectionEdgeMap, EdgeColourAndFakeEdges) {
  MagicSelection m;
  QvImagePtr image(kelto_test::Filled(5, 1, 3, 0));
  QvImagePtr mask(Blank(5, 1, 255));
  // Channel 0 keeps every bin (highest count 3, half 1): mean 82 / 5 = 16,
  // deviation sqrt(700 / 5) = 12. Channels 1 and 2 drop their single
  // outlier (highest count 4, half 2): means 50 and 90, deviations
  // sqrt(100 / 5) = 4 and sqrt(1 / 5) = 0.
  const unsigned char pixels[5][3] = {{10, 50, 90}, {10, 50, 90}, {12, 50, 91}, {40, 50, 90}, {10, 60, 90}};
  for (int x = 0; x < 5; ++x)
    for (int c = 0; c < 3; ++c) image->imageData[x * 3 + c] = pixels[x][c];
  int colour = 0;
  int tolerance = 0;
  ASSERT_TRUE(m.DetectEdgeColor(image.get(), mask.get(), colour, tolerance));
  EXPECT_EQ(colour, 16 | 50 << 8 | 90 << 16);
  EXPECT_EQ(tolerance, 12 | 4 << 8 | 0 << 16);
  m.RemoveFakeEdge(image.get(), mask.get(), colour, tolerance);
  const unsigned char kept[5] = {255, 255, 0, 0, 0};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(At(mask.get(), x, 0), kept[x]) << x;

  // No masked pixel, or no variation: nothing detected.
  QvImagePtr none(Blank(5, 1, 0));
  EXPECT_FALSE(m.DetectEdgeColor(image.get(), none.get(), colour, tolerance));
  EXPECT_EQ(colour, -1);
  EXPECT_EQ(tolerance, -1);
  QvImagePtr flat(kelto_test::Filled(5, 1, 3, 70));
  EXPECT_FALSE(m.DetectEdgeColor(flat.get(), mask.get(), colour, tolerance));
}
