/*
 * Exercises the life cycle of a kelto::Grabcut: construction, binding a picture, preparing a run,
 * scratch memory, copying the result, dump images and release. Initialize fills a set of planes
 * that are either all present or all null, and the helpers below test that rule after success,
 * refusal and failed allocations alike. Prepare needs a bound picture and resets the state of a
 * run. After Uninitialize the same object can be bound again. Expected values are recomputed here
 * from the pixels or worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "FailingAlloc.h"
#include "GrabcutFixture.h"

using grabcuttest::At;
using grabcuttest::Bgr;
using grabcuttest::Image;
using grabcuttest::MakeGrabcut;
using kelto::Grabcut;

namespace {

// The image-bound planes, each null or not together.
std::vector<const void*> BoundPlanes(const Grabcut& g) {
  // A plane that binding allocates belongs in this list, or a leftover pointer goes unnoticed. The
  // two grey images are checked apart in ExpectUnbound, because ExpectBound demands that
  // everything listed here be non-null.
  return {g.sourceImage,    g.planeR,         g.planeG,        g.planeB,       g.colorDiffIntegral,
          g.segmentMap,     g.savedSegmentMap, g.strokeTrimap, g.trimap,       g.workMask,
          g.edgeMap,        g.edgeMapHalf,    g.edgeMapQuarter, g.thickEdgeMap, g.gradientX,
          g.gradientY,      g.gradientSum,    g.decayMap,      g.decayWeightMap, g.gradientStrength,
          g.componentIndex, g.edgeEnergy};
}

// Unbound also means that the scratch buffer is gone. Its capacity must be 0 along with the null
// pointer, or a later request would take the buffer for large enough.
void ExpectUnbound(const Grabcut& g) {
  for (const void* p : BoundPlanes(g)) EXPECT_EQ(p, nullptr);
  EXPECT_EQ(g.greyImage, nullptr);
  EXPECT_EQ(g.smoothedGreyImage, nullptr);
  EXPECT_EQ(g.localBuffer.data, nullptr);
  EXPECT_EQ(g.localBuffer.capacity, 0u);
}

void ExpectBound(const Grabcut& g) {
  for (const void* p : BoundPlanes(g)) EXPECT_NE(p, nullptr);
}

// ‖a − b‖² over the three colour planes at plane indices p and q.
float Distance(const Grabcut& g, size_t p, size_t q) {
  // The planes run from 0 to 1, so the result is at most 3, the distance between black and white.
  const float db = g.planeB[p] - g.planeB[q], dg = g.planeG[p] - g.planeG[q], dr = g.planeR[p] - g.planeR[q];
  return db * db + dg * dg + dr * dr;
}

}  // namespace

TEST(GrabcutObject, WorkerCountFromTheSystem) {
  // The reported number counts only if the query succeeds: a failed query with 8 still gives one
  // worker. Answers of 0 and -3 are raised to 1, so there is always a worker.
  struct Case {
    bool answers;
    int32_t reported;
    int32_t workers;
  } cases[] = {{false, 8, 1}, {true, 0, 1}, {true, -3, 1}, {true, 1, 1}, {true, 3, 3}};
  for (const Case& c : cases) {
    auto g = MakeGrabcut(c.reported, c.answers);
    ASSERT_EQ(g->threadCount, c.workers) << c.reported;
    for (int i = 0; i < g->threadCount; ++i) {
      EXPECT_EQ(g->threadParams[i].index, i);
      // The parameters of each worker hold a plain pointer back to the object, which must
      // therefore stay at its address while the workers exist.
      EXPECT_EQ(g->threadParams[i].owner, g.get());
      EXPECT_TRUE(g->threads[i].m_bThreadCreated);
    }
  }
}

TEST(GrabcutObject, ValuesAfterConstruction) {
  auto g = MakeGrabcut(1);
  EXPECT_TRUE(g->aggressiveSelectionMode);
  EXPECT_TRUE(g->noBackgroundStrokeSample);
  EXPECT_EQ(g->expectationStep, 1);
  EXPECT_EQ(g->colorWeightScale, 1.0f);
  EXPECT_FALSE(g->edgeDominant);
  EXPECT_FALSE(g->enableNewAlgorithm);
  EXPECT_EQ(g->smoothnessWeight, 0);
  EXPECT_EQ(g->gridStep, 0);
  EXPECT_EQ(g->beta, 0.0f);
  ExpectUnbound(*g);
  ASSERT_NE(g->gmmTable, nullptr);
  // Aligned four-float loads need a 16-byte boundary and fault without it.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(g->gmmTable) % 16, 0u);
  EXPECT_EQ(Grabcut::kGmmTableBytes, 11520u);
  ASSERT_NE(g->expTable.table, nullptr);
  EXPECT_EQ(g->expTable.scale, 400.0f);
  // Entry j holds exp(-j / 400), so index 400 is exp(-1) and index 5599 stands for an argument of
  // 13.9975.
  for (int j : {0, 1, 400, 2799, 5599}) EXPECT_FLOAT_EQ(g->expTable.table[j], std::exp(-0.0025f * float(j))) << j;
}

TEST(GrabcutObject, RefusedImagesLeaveNothingBound) {
  auto g = MakeGrabcut(1);
  Image image(8, 8, Bgr{10, 20, 30});
  EXPECT_FALSE(g->Initialize(nullptr, 8, 8, 24));
  ExpectUnbound(*g);
  // Sizes that are not positive, rows shorter than the pixels, a padded
  // plane past 2^31 - 1 elements.
  EXPECT_FALSE(g->Initialize(image.pixels.data(), 0, 8, 24));
  EXPECT_FALSE(g->Initialize(image.pixels.data(), 8, -1, 24));
  // Eight pixels of three bytes need 24 bytes a row, so 23 is one short.
  EXPECT_FALSE(g->Initialize(image.pixels.data(), 8, 8, 23));
  EXPECT_FALSE(g->Initialize(image.pixels.data(), 8, 8, -24));
  // 65536 x 65536 is 2^32 elements. The buffer really holds 8 x 8 pixels, so the refusal has to
  // come before any pixel is read.
  EXPECT_FALSE(g->Initialize(image.pixels.data(), 65536, 65536, 3 * 65536));
  ExpectUnbound(*g);
  // A bound object that is refused a new image is unbound.
  ASSERT_TRUE(image.Bind(*g));
  ExpectBound(*g);
  EXPECT_FALSE(g->Initialize(nullptr, 8, 8, 24));
  ExpectUnbound(*g);
}

// The picture is 5 x 3 with 2 spare bytes a row, which gives a step of 5 x 3 + 2 = 17. Both sides
// are padded to 16.
TEST(GrabcutObject, BindingCopiesTheImageAndZeroesThePaddedRows) {
  auto g = MakeGrabcut(1);
  Image image(5, 3, Bgr{0, 0, 0}, 2);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) image.Set(x, y, Bgr{uint8_t(10 * x), uint8_t(20 * y), uint8_t(x + y)});
  ASSERT_TRUE(image.Bind(*g));
  EXPECT_EQ(g->width, 5);
  EXPECT_EQ(g->height, 3);
  EXPECT_EQ(g->alignedWidth, 16);
  EXPECT_EQ(g->alignedHeight, 16);
  EXPECT_EQ(g->sourceStep, 17);
  EXPECT_EQ(0, std::memcmp(g->sourceImage, image.pixels.data(), image.pixels.size()));
  // The caller's pixels stay the caller's: a change after binding is not seen.
  image.pixels[0] = 200;
  EXPECT_EQ(g->sourceImage[0], 0);
  // The loop runs over the padded height, so the copied source must also have 16 rows of 17 bytes,
  // those from row 3 on being zero.
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 5; ++x) {
      const unsigned char* p = g->sourceImage + size_t(y) * 17 + 3 * size_t(x);
      EXPECT_EQ(At(*g, g->planeB, x, y), float(p[0]) / 255.0f);
      EXPECT_EQ(At(*g, g->planeG, x, y), float(p[1]) / 255.0f);
      EXPECT_EQ(At(*g, g->planeR, x, y), float(p[2]) / 255.0f);
      if (y >= 3) {
        EXPECT_EQ(At(*g, g->planeB, x, y), 0.0f) << x << "," << y;
      }
    }
  }
}

TEST(GrabcutObject, BetaOfUniformAndTwoColourImages) {
  auto g = MakeGrabcut(1);
  Image flat(8, 8, Bgr{90, 90, 90});
  ASSERT_TRUE(flat.Bind(*g));
  // Without differences the mean is 0, and beta is set to 0 instead of dividing by it.
  EXPECT_EQ(g->beta, 0.0f);
  // The integral has one row and one column more than the picture: 9 x 9 entries for 8 x 8 pixels.
  for (int i = 0; i < 9 * 9; ++i) EXPECT_EQ(g->colorDiffIntegral[i], 0.0f);

  // Black left half, white right half: of the 56 + 56 + 2 x 49 = 210 pairs,
  // 8 horizontal and 2 x 7 diagonal ones cross the border, each 3 apart.
  Image halves(8, 8, Bgr{0, 0, 0});
  for (int y = 0; y < 8; ++y)
    for (int x = 4; x < 8; ++x) halves.Set(x, y, Bgr{255, 255, 255});
  ASSERT_TRUE(halves.Bind(*g));
  // 22 pairs of distance 3 over 210 pairs give a mean of 0.314, and beta is half its inverse,
  // about 1.59.
  EXPECT_FLOAT_EQ(g->beta, 0.5f / (22.0f * 3.0f / 210.0f));
  // The last entry holds the sum over the whole picture, 22 x 3 = 66.
  EXPECT_FLOAT_EQ(g->colorDiffIntegral[9 * 9 - 1], 66.0f);

  // A single pixel has no pair.
  Image one(1, 1, Bgr{1, 2, 3});
  ASSERT_TRUE(one.Bind(*g));
  EXPECT_EQ(g->beta, 0.0f);
}

// Recomputes the differences the slow way from the planes and compares each entry of the integral
// and beta with them.
TEST(GrabcutObject, ColourDifferenceIntegralIsTheSumOfForwardDifferences) {
  auto g = MakeGrabcut(1);
  Image image(3, 3, Bgr{0, 0, 0});
  const unsigned char values[9][3] = {{10, 200, 30}, {0, 0, 0},     {255, 255, 255}, {7, 70, 140}, {90, 9, 0},
                                      {33, 66, 99},  {250, 1, 128}, {5, 5, 5},       {64, 32, 16}};
  for (int i = 0; i < 9; ++i) image.Set(i % 3, i / 3, Bgr{values[i][0], values[i][1], values[i][2]});
  ASSERT_TRUE(image.Bind(*g));
  const size_t aw = size_t(g->alignedWidth);
  // D(x, y): up-left, up, up-right and right neighbours inside the image.
  float d[3][3] = {};
  double total = 0;
  int pairs = 0;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      const size_t p = size_t(y) * aw + size_t(x);
      // Four of the eight neighbours are enough: the other four directions are met from the
      // neighbouring pixel, so each pair is counted once.
      const int offsets[4][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}};
      for (const auto& o : offsets) {
        const int qx = x + o[0], qy = y + o[1];
        // A check against the bottom edge is not needed, as no offset points downwards.
        if (qx < 0 || qx > 2 || qy < 0) continue;
        d[y][x] += Distance(*g, p, size_t(qy) * aw + size_t(qx));
        ++pairs;
      }
      total += d[y][x];
    }
  // 6 horizontal, 6 vertical and 2 x 4 diagonal pairs.
  EXPECT_EQ(pairs, 20);
  // Entry (x, y) sums the columns before x and the rows before y, so row 0 and column 0 are 0 and
  // each row has 4 entries.
  for (int y = 0; y <= 3; ++y)
    for (int x = 0; x <= 3; ++x) {
      float sum = 0;
      for (int j = 0; j < y; ++j)
        for (int i = 0; i < x; ++i) sum += d[j][i];
      EXPECT_NEAR(g->colorDiffIntegral[y * 4 + x], sum, 1e-5f) << x << "," << y;
    }
  EXPECT_FLOAT_EQ(g->beta, float(0.5 / (total / pairs)));
}

// Lets one more allocation succeed in each round, so that binding fails at each of its allocations
// in turn. The loop ends with the first round in which nothing failed.
TEST(GrabcutObject, EveryFailedAllocationUnbindsAndTheNextBindingWorks) {
  auto g = MakeGrabcut(1);
  Image image(20, 20, Bgr{0, 0, 0});
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) image.Set(x, y, Bgr{uint8_t(x * 12), uint8_t(y * 12), uint8_t((x * y) & 255)});
  int failures = 0;
  for (int n = 0; n < 200; ++n) {
    failalloc::FailAfter(n);
    const bool bound = image.Bind(*g);
    // The outcome is stored and failing switched off before anything is checked, so that the
    // checks and the rebinding below run with normal allocation.
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    if (!failed) {
      EXPECT_TRUE(bound);
      break;
    }
    ++failures;
    EXPECT_FALSE(bound) << "allocation " << n;
    ExpectUnbound(*g);
    // Rebinding after each failure: nothing is freed twice (ASan).
    if (n % 5 == 0) {
      ASSERT_TRUE(image.Bind(*g));
    }
  }
  // Guards against an empty test: if the failure switch had no effect, the loop would stop at once
  // without having checked anything.
  EXPECT_GE(failures, 20);
  ASSERT_TRUE(image.Bind(*g));
  ExpectBound(*g);
  EXPECT_TRUE(g->Prepare(4));
}

TEST(GrabcutObject, PrepareResetsTheRunAndKeepsTheBrush) {
  auto g = MakeGrabcut(1);
  Image image(21, 18, Bgr{40, 80, 120});
  ASSERT_TRUE(image.Bind(*g));
  const size_t count = size_t(g->alignedWidth) * size_t(g->alignedHeight);
  // 7 is none of the values expected after the reset, so an entry that Prepare skips shows up.
  std::memset(g->segmentMap, 7, count);
  std::memset(g->trimap, 7, count);
  std::memset(g->componentIndex, 7, count);
  // The object takes over this model: nothing here deletes it, and Prepare has to release it and
  // clear the pointer.
  g->brushGmm = new kelto::GMM(3, 3);
  g->SetBrushInfo(5, 6, 7);
  g->edgeDominant = true;
  g->gmmReady = g->foregroundSplit = true;
  g->expectationStep = 3;
  g->refinementPass = 1;
  g->brushRect = {1, 2, 3, 4};
  g->strokeRect = {1, 2, 3, 4};

  struct Case {
    int32_t step, grid;
  } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {4, 4}, {8, 8}, {20, 8}};
  // The grid step is held between 1 and 8, while pyramidStep keeps the raw value: 20 gives a grid
  // step of 8 and a pyramid step of 20.
  for (const Case& c : cases) {
    ASSERT_TRUE(g->Prepare(c.step));
    EXPECT_EQ(g->gridStep, c.grid) << c.step;
    EXPECT_EQ(g->pyramidStep, c.step);
  }
  for (size_t i = 0; i < count; ++i) {
    // 1 is the background segment, so a run starts without any foreground.
    ASSERT_EQ(g->segmentMap[i], 1) << i;
    ASSERT_EQ(g->trimap[i], 0) << i;
    ASSERT_EQ(g->componentIndex[i], 0) << i;
  }
  EXPECT_EQ(g->brushGmm, nullptr);
  ASSERT_NE(g->foregroundGmm, nullptr);
  ASSERT_NE(g->backgroundGmm, nullptr);
  EXPECT_EQ(g->foregroundGmm->count, 3);
  EXPECT_EQ(g->backgroundGmm->count, 3);
  for (const kelto::QvRect& r :
       {g->processRect, g->trimapRect, g->enlargedTrimapRect, g->processedRect, g->strokeRect, g->expandedRect}) {
    // The rectangles take the picture size, 21 x 18, and not the padded size of the planes.
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.width, 21);
    EXPECT_EQ(r.height, 18);
  }
  EXPECT_EQ(g->brushRect.width, 0);
  EXPECT_EQ(g->smoothnessWeight, 60);
  EXPECT_EQ(g->hardLabelCost, 1585);
  EXPECT_EQ(g->refinementPass, 0);
  EXPECT_EQ(g->expectationStep, 1);
  EXPECT_FALSE(g->gmmReady);
  EXPECT_FALSE(g->foregroundSplit);
  // What Prepare does not list stays.
  EXPECT_TRUE(g->IsEdgeDominant());
  EXPECT_EQ(g->brushCenterX, 5);
  EXPECT_EQ(g->brushCenterY, 6);
  EXPECT_EQ(g->brushRadius, 7);
  EXPECT_EQ(g->brushRadiusSquared, 49);
}

TEST(GrabcutObject, ScratchBufferGrowsOnlyAndAFailureIsLocalBufferBadAlloc) {
  auto g = MakeGrabcut(1);
  g->RequestAdaptiveBuffer(100);
  unsigned char* first = g->localBuffer.data;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(g->localBuffer.capacity, 100u);
  g->RequestAdaptiveBuffer(40);
  // A smaller request keeps both the block and its capacity, so pointers into the buffer survive
  // it. A request that grows the buffer gives no such promise.
  EXPECT_EQ(g->localBuffer.data, first);
  EXPECT_EQ(g->localBuffer.capacity, 100u);
  g->RequestAdaptiveBuffer(300);
  EXPECT_EQ(g->localBuffer.capacity, 300u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(g->localBuffer.data) % 16, 0u);

  // 0 makes the very next allocation fail, which is the one for the larger block.
  failalloc::FailAfter(0);
  try {
    g->RequestAdaptiveBuffer(1000);
    ADD_FAILURE() << "no exception";
  } catch (const kelto::LocalBufferBadAlloc& e) {
    EXPECT_STREQ(e.message, "Bad Allocation for Local Buffer");
  }
  failalloc::FailNone();
  // The old block of 300 bytes is gone as well. Pointer and capacity are cleared together, so a
  // later request allocates afresh instead of using freed memory.
  EXPECT_EQ(g->localBuffer.data, nullptr);
  EXPECT_EQ(g->localBuffer.capacity, 0u);
  // An empty buffer asked for nothing has nothing to give either.
  EXPECT_THROW(g->RequestAdaptiveBuffer(0), kelto::LocalBufferBadAlloc);
  g->RequestAdaptiveBuffer(8);
  g->ReleaseLocalBuffers();
  EXPECT_EQ(g->localBuffer.data, nullptr);
}

TEST(GrabcutObject, SegmentationResultCopiesTheCommonSizeWithTheCallersStep) {
  auto g = MakeGrabcut(1);
  Image image(5, 3, Bgr{1, 2, 3});
  // Nothing bound: nothing written.
  std::vector<unsigned char> out(10 * 6, 0xAB);
  g->GetSegmentationResult(out.data(), 8, 6, 10);
  for (unsigned char v : out) EXPECT_EQ(v, 0xAB);

  ASSERT_TRUE(image.Bind(*g));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 16; ++x) g->segmentMap[y * 16 + x] = uint8_t(10 * y + x);
  struct Case {
    int w, h, step;
  } cases[] = {{8, 6, 10}, {3, 2, 4}, {5, 3, 5}, {0, 3, 5}};
  // The targets are larger than the picture, smaller, equal and of zero width. The copy covers the
  // smaller of the two sizes: 8 x 6 receives 5 x 3 pixels, and the filler must survive everywhere
  // else.
  for (const Case& c : cases) {
    std::fill(out.begin(), out.end(), 0xAB);
    g->GetSegmentationResult(out.data(), c.w, c.h, c.step);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < c.step; ++x) {
        const bool copied = x < std::min(c.w, 5) && y < std::min(c.h, 3);
        const size_t at = size_t(y) * size_t(c.step) + size_t(x);
        if (at >= out.size()) continue;
        EXPECT_EQ(out[at], copied ? 10 * y + x : 0xAB) << c.w << "x" << c.h << " at " << x << "," << y;
      }
  }
  // A null target must be tolerated; there is no result to check beyond returning.
  g->GetSegmentationResult(nullptr, 5, 3, 5);
}

TEST(GrabcutObject, UninitializeTwiceThenBindAgain) {
  auto g = MakeGrabcut(2);
  Image image(12, 9, Bgr{5, 100, 200});
  // Releasing an object that was never bound must do no harm.
  g->Uninitialize();
  ASSERT_TRUE(image.Bind(*g));
  ASSERT_TRUE(g->Prepare(4));
  g->RequestAdaptiveBuffer(5000);
  g->Uninitialize();
  ExpectUnbound(*g);
  EXPECT_EQ(g->foregroundGmm, nullptr);
  EXPECT_EQ(g->backgroundGmm, nullptr);
  // Sizes and workers stay.
  EXPECT_EQ(g->width, 12);
  EXPECT_EQ(g->threadCount, 2);
  // The second call meets pointers that are already null, and nothing may be freed again.
  g->Uninitialize();
  ASSERT_TRUE(image.Bind(*g));
  ExpectBound(*g);
  EXPECT_TRUE(g->Prepare(4));
}

TEST(GrabcutObject, ModeSwitchesAndTheHistogramHook) {
  auto g = MakeGrabcut(1);
  Image image(10, 10, Bgr{9, 9, 9});
  ASSERT_TRUE(image.Bind(*g));
  const float beta = g->beta;
  g->SetAggressiveSelectionMode(false);
  EXPECT_FALSE(g->aggressiveSelectionMode);
  g->SetEnableNewAlgorithm(true);
  EXPECT_TRUE(g->enableNewAlgorithm);
  // Switching the algorithm on a bound picture must not recompute beta.
  EXPECT_EQ(g->beta, beta);
  int32_t histogram[8][8][8] = {};
  histogram[1][2][3] = 5;
  g->DbgShowColorHistogram("title", 0, "text", histogram);
  // The hook has to accept null for its texts and its histogram.
  g->DbgShowColorHistogram(nullptr, 0, nullptr, nullptr);
  EXPECT_EQ(histogram[1][2][3], 5);
}

TEST(GrabcutObject, DumpImages) {
  auto g = MakeGrabcut(1);
  // Without a bound picture there is nothing to draw, and null is the answer instead of an empty
  // image.
  EXPECT_EQ(g->CreateTrimapDumpImage(), nullptr);
  EXPECT_EQ(g->CreateColorWeightDumpImage(), nullptr);
  EXPECT_EQ(g->CreateSmoothWeightDumpImage(), nullptr);
  Image image(8, 4, Bgr{50, 60, 70});
  ASSERT_TRUE(image.Bind(*g));
  ASSERT_TRUE(g->Prepare(1));
  // Puts the labels 0 to 3 twice into the first row. The other rows keep the 0 from Prepare, so
  // they must come out black.
  for (int x = 0; x < 8; ++x) g->trimap[x] = uint8_t(x % 4);

  kelto::QvImage* trimap = g->CreateTrimapDumpImage();
  ASSERT_NE(trimap, nullptr);
  EXPECT_EQ(trimap->width, 8);
  EXPECT_EQ(trimap->height, 4);
  EXPECT_EQ(trimap->channels, 3);
  const unsigned char expected[4][3] = {{0, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 255, 255}};
  for (int x = 0; x < 8; ++x)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(trimap->imageData[3 * x + c], expected[x % 4][c]) << x << "," << c;
  // Rows are reached through rowStride, as they may be longer than 8 x 3 bytes.
  for (int x = 0; x < 8 * 3; ++x) EXPECT_EQ(trimap->imageData[trimap->rowStride + x], 0);
  // The caller owns each dump image and has to release it.
  engutil::qvReleaseImage(&trimap);

  // Step 1 over the whole 8 x 4: (2 x 8 + 30) x (4 + 20); hard labels cost
  // 0 on their own side and 1585 (255 capped) on the other.
  g->edgeDominant = true;
  kelto::QvImage* colour = g->CreateColorWeightDumpImage();
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->width, 46);
  EXPECT_EQ(colour->height, 24);
  // The 20 extra rows are a margin of 10 above and below, so row 10 shows the first picture row.
  const unsigned char* row = colour->imageData + 10 * colour->rowStride;
  const unsigned char background[4] = {0, 255, 0, 50};
  const unsigned char foreground[4] = {0, 0, 255, 50};
  for (int k = 0; k < 8; ++k) {
    // The background panel starts at column 10; the foreground panel follows its 8 columns and a
    // gap of 10, at column 28. A label 1 pixel is 255 in the first and 0 in the second, label 2
    // the reverse.
    EXPECT_EQ(row[10 + k], background[k % 4]) << k;
    EXPECT_EQ(row[28 + k], foreground[k % 4]) << k;
  }
  engutil::qvReleaseImage(&colour);

  // (2 x 8 + 2) x (2 x 4 + 2) cells; the right weight at the cell, the up
  // weight shifted right by 9, A = 255 / (60 x 2.857143 / 1 x 1.1).
  for (size_t i = 0; i < size_t(g->alignedWidth) * size_t(g->alignedHeight); ++i)
    g->edgeEnergy[i] = Grabcut::EdgeEnergy{0.0f, 100.0f, 0.0f, 40.0f};
  kelto::QvImage* smooth = g->CreateSmoothWeightDumpImage();
  ASSERT_NE(smooth, nullptr);
  EXPECT_EQ(smooth->width, 18);
  EXPECT_EQ(smooth->height, 10);
  // A is about 1.352, so the right weight of 40 becomes 54 and the up weight of 100 becomes 135.
  // The 60 is the smoothness weight set by Prepare.
  const float a = 255.0f / (60.0f * 2.857143f * 1.1f);
  EXPECT_EQ(smooth->imageData[0], int(40.0f * a + 0.5f));
  EXPECT_EQ(smooth->imageData[9], int(100.0f * a + 0.5f));
  EXPECT_EQ(smooth->imageData[5 * smooth->rowStride], 0);
  engutil::qvReleaseImage(&smooth);
}
