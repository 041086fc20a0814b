// Soft masking's matting, work tasks 2 and 3: the best-pair list, the
// ranking of the 9 x 9 neighbours' pairs, the grouping by alpha, the
// refined colours, alpha and confidence, and local smoothing into final
// values.
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "FailingAlloc.h"
#include "selection/tests/SoftMaskingFixture.h"

namespace {

using kelto::BestPairList;
using kelto::FBTuple;
using kelto::SamplePair;
using kelto::SoftMasking;
using kelto::UnknownPixel;
using softtest::Px;
using softtest::Workspace;

// Walks from the node after the head up to the tail. Both ends are sentinels and are skipped, and
// a slot without a pair shows as -1, so the result is as long as the list's capacity.
std::vector<int> Indices(const BestPairList& list) {
  std::vector<int> out;
  for (const SamplePair* p = list.m_pHead->next; p != list.m_pTail; p = p->next) out.push_back(p->index);
  return out;
}

TEST(SoftMaskingRefine, BestPairListKeepsAscendingCostInArrivalOrder) {
  Workspace ws(4, 4);
  SoftMasking& m = *ws.object;
  BestPairList list(6);
  ASSERT_TRUE(list.IsValid());
  EXPECT_EQ(Indices(list), std::vector<int>(6, -1));
  // Sorted, the costs are 1, 3, 5, 5, 7, 9, which come from indices 3, 1, 0, 2, 5, 4. The two
  // fives keep their arrival order, 0 before 2.
  const float costs[] = {5, 3, 5, 1, 9, 7};
  for (int i = 0; i < 6; ++i) m.insert_to_best_indices(list, {i, costs[i], 0.0f, nullptr, nullptr});
  EXPECT_EQ(Indices(list), (std::vector<int>{3, 1, 0, 2, 5, 4}));
  m.insert_to_best_indices(list, {6, 9.0f, 0.0f, nullptr, nullptr});  // equal to the sixth: not kept
  EXPECT_EQ(Indices(list), (std::vector<int>{3, 1, 0, 2, 5, 4}));
  m.insert_to_best_indices(list, {7, 5.0f, 0.0f, nullptr, nullptr});  // behind the equal ones
  EXPECT_EQ(Indices(list), (std::vector<int>{3, 1, 0, 2, 7, 5}));
  // A new lowest cost goes to the front, and the last slot, index 5 with cost 7, drops out to keep
  // the length at six.
  m.insert_to_best_indices(list, {8, 0.5f, 0.0f, nullptr, nullptr});
  EXPECT_EQ(Indices(list), (std::vector<int>{8, 3, 1, 0, 2, 7}));
  list.ResetContent();
  EXPECT_EQ(Indices(list), std::vector<int>(6, -1));
  // Insertions relink nodes between the sentinels, so the outer links must still be null after all
  // of them and the reset.
  EXPECT_EQ(list.m_pHead->prev, nullptr);
  EXPECT_EQ(list.m_pTail->next, nullptr);
  // With no capacity there is no last node to reuse: insertion has to do nothing, and the move
  // answers null.
  BestPairList empty(0);
  m.insert_to_best_indices(empty, {1, 1.0f, 0.0f, nullptr, nullptr});
  EXPECT_EQ(empty.MoveLastItemTo(empty.m_pHead), nullptr);
}

TEST(SoftMaskingRefine, GroupsByAlphaAndCutsToThree) {
  struct Case {
    const char* name;
    std::vector<std::pair<float, float>> slots;  // cost, alpha
    std::vector<int> expected;
  };
  // In the first case 0.65 joins 0.50 but 0.75 does not, though it is only 0.10 from 0.65, so a
  // group does not grow by its nearest member. In the second the limit is 10 + 500 = 510; without
  // it the pairs at 600 and 700 would form the larger group and win.
  const Case cases[] = {
      {"two groups, the larger wins", {{10, 0.50f}, {20, 0.65f}, {30, 0.75f}}, {0, 1}},
      {"a new group beyond 500 of the first is dropped", {{10, 0.2f}, {600, 0.9f}, {700, 0.95f}}, {0}},
      {"equal sizes: the earliest", {{10, 0.2f}, {20, 0.9f}}, {0}},
      {"five members cut to three", {{1, 0.5f}, {2, 0.5f}, {3, 0.5f}, {4, 0.5f}, {5, 0.5f}}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws(4, 4);
    // Six slots for at most five pairs, so unfilled ones are always present and must not be
    // grouped.
    BestPairList list(6);
    for (size_t i = 0; i < c.slots.size(); ++i)
      ws.object->insert_to_best_indices(list, {int(i), c.slots[i].first, c.slots[i].second, nullptr, nullptr});
    // The result points at nodes inside the list, so the list has to outlive it.
    std::vector<SamplePair*> out;
    SoftMasking::ReorderBestFBTuples(list, out, 3);
    std::vector<int> got;
    for (const SamplePair* p : out) got.push_back(p->index);
    EXPECT_EQ(got, c.expected);
  }
  // A list without pairs leaves the output vector as it was passed, not cleared: the single null
  // entry is still there afterwards.
  BestPairList list(6);
  std::vector<SamplePair*> untouched{nullptr};
  SoftMasking::ReorderBestFBTuples(list, untouched, 3);
  EXPECT_EQ(untouched.size(), 1u);
}

// A pixel at (4, 4) of colour (100, 100, 100) and neighbours with given
// pairs; the index map over the whole 9 x 9 workspace.
struct Neighbourhood : Workspace {
  // The 9 x 9 workspace is exactly the window around (4, 4), so a neighbour in a corner still
  // counts. Spreads of -1 say that the centre has no pair of its own, which leaves the ranking to
  // the neighbours added later.
  Neighbourhood() : Workspace(9, 9) {
    softtest::FillColor(object->m_pWorkImage, 100, 100, 100);
    centre = AddPixel(4, 4);
    object->m_unknownPixels[size_t(centre)].foregroundSpread = -1.0f;
    object->m_unknownPixels[size_t(centre)].backgroundSpread = -1.0f;
  }
  // Sets the two colours only; the spreads stay as AddPixel left them. The returned index is the
  // one that the ranked list reports for this neighbour's pair.
  int Neighbour(int x, int y, std::array<uint8_t, 3> F, std::array<uint8_t, 3> B) {
    const int i = AddPixel(x, y);
    // Taken after AddPixel, because growing the vector can move its elements and leave an earlier
    // reference dangling.
    UnknownPixel& p = object->m_unknownPixels[size_t(i)];
    std::memcpy(p.foreground, F.data(), 3);
    std::memcpy(p.background, B.data(), 3);
    return i;
  }
  // Call it after the last Neighbour and before Rank: the ranking finds pixels through this map,
  // and one that is missing from it is not considered. A failed ASSERT here leaves just this
  // function, not the test that called it.
  void Index() {
    SoftMasking& m = *object;
    ASSERT_TRUE(m.m_unknownIndexMap.Allocate(0, 0, 9, 9));
    for (size_t i = 0; i < m.m_unknownPixels.size(); ++i)
      m.m_unknownIndexMap.rows[m.m_unknownPixels[i].y][m.m_unknownPixels[i].x] = int32_t(i);
  }
  // The window is scratch for one call and is freed here; the ranked pairs stay in the caller's
  // list for inspection.
  FBTuple Rank(BestPairList& list) {
    auto** window = static_cast<int32_t**>(engutil::tq_GetMem2D(4, 9, 9));
    const FBTuple t = object->FindBestAveragedFBTuple(object->m_unknownIndexMap, list, centre, window);
    engutil::tq_FreeMem(window);
    return t;
  }
  int centre;
};

TEST(SoftMaskingRefine, RankingByCostForThePixel) {
  {
    // No neighbour with a pair: spreads -1, refined (0, 0, 0), 0, -1.
    Neighbourhood n;
    n.Index();
    BestPairList list(6);
    const FBTuple t = n.Rank(list);
    EXPECT_EQ(t.foregroundSpread, -1.0f);
    UnknownPixel& p = n.object->m_unknownPixels[size_t(n.centre)];
    // Values other than the expected ones go in first, so that the checks below prove that the
    // call resets the tuple.
    p.refined.alpha = 0.3f;
    p.refined.confidence = 9;
    p.refined.foreground[0] = 7;
    n.object->RefineFBTuple(t, p);
    EXPECT_EQ(p.refined.foreground[0], 0);
    EXPECT_EQ(p.refined.confidence, 0);
    EXPECT_EQ(p.refined.alpha, -1.0f);
  }
  {
    // Prior 200: a foreground equal to the pixel costs 0 and leads; a
    // background equal to it makes the ratio infinite: not kept.
    Neighbourhood n;
    *Px(n.object->m_pWorkAlpha, 4, 4) = 200;
    // The corners (0, 0) and (8, 8) are equally far from the centre, so colour decides between
    // these two pairs, not position. The third neighbour is the closest of all and is still left
    // out.
    const int farther = n.Neighbour(0, 0, {{180, 180, 180}}, {{0, 0, 0}});
    const int exact = n.Neighbour(8, 8, {{100, 100, 100}}, {{0, 0, 0}});
    const int back = n.Neighbour(3, 3, {{200, 200, 200}}, {{100, 100, 100}});
    n.Index();
    BestPairList list(6);
    n.Rank(list);
    const std::vector<int> order = Indices(list);
    EXPECT_EQ(order[0], exact);
    EXPECT_EQ(list.m_pHead->next->cost, 0.0f);
    EXPECT_EQ(order[1], farther);
    EXPECT_EQ(order[2], -1);
    (void)back;
  }
  {
    // All three colours equal: ratio 1, a finite cost, kept.
    Neighbourhood n;
    *Px(n.object->m_pWorkAlpha, 4, 4) = 250;
    // With F, B and the pixel equal, every colour difference is zero, where a plain quotient would
    // be 0 / 0. A NaN cost compares false with any other and would have no place in an ascending
    // list.
    const int same = n.Neighbour(5, 4, {{100, 100, 100}}, {{100, 100, 100}});
    n.Index();
    BestPairList list(6);
    n.Rank(list);
    EXPECT_EQ(list.m_pHead->next->index, same);
    EXPECT_TRUE(std::isfinite(list.m_pHead->next->cost));
  }
}

TEST(SoftMaskingRefine, RefinedColoursAlphaAndConfidence) {
  struct Case {
    const char* name;
    std::array<uint8_t, 3> I, F, B;
    float sF, sB;
    std::array<uint8_t, 3> refinedF, refinedB;
    float alpha;
    int confidence;
  };
  // Spreads are squared colour distances and their bound is inclusive. In the collapsed pair the
  // pixel is 3 x 100^2 = 30000 from B, exactly its spread, and 1 from F, within 10; both colours
  // become the pixel's, so they are equal and the alpha is unusable. Beyond the foreground, the
  // error 3 x 20^2 = 1200 is measured from the given F, 200, although the refined F becomes 220.
  const Case cases[] = {
      {"F = B", {{50, 50, 50}}, {{10, 10, 10}}, {{10, 10, 10}}, 0, 0, {{10, 10, 10}}, {{10, 10, 10}}, -1.0f, 0},
      {"inside the foreground spread", {{100, 100, 100}}, {{102, 100, 100}}, {{0, 0, 0}}, 10, 0,
       {{100, 100, 100}}, {{0, 0, 0}}, 1.0f, 255},
      // Confidence 255 exp(-10 x 1200 / 65025): the composite stops at F.
      {"beyond the foreground", {{220, 220, 220}}, {{200, 200, 200}}, {{0, 0, 0}}, 0, 0, {{220, 220, 220}},
       {{0, 0, 0}}, 1.0f, 212},
      {"on the composite", {{100, 100, 100}}, {{200, 200, 200}}, {{0, 0, 0}}, 0, 0, {{200, 200, 200}},
       {{0, 0, 0}}, 0.5f, 255},
      {"error 65025", {{255, 0, 0}}, {{0, 255, 0}}, {{0, 0, 0}}, 0, 0, {{0, 255, 0}}, {{0, 0, 0}}, 0.0f, 0},
      {"collapsed pair", {{100, 100, 100}}, {{101, 100, 100}}, {{0, 0, 0}}, 10, 30000, {{100, 100, 100}},
       {{100, 100, 100}}, -1.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Zeroed first, so an alpha of -1 afterwards was written by the call.
    UnknownPixel p{};
    const FBTuple t{{c.F[0], c.F[1], c.F[2]}, {c.B[0], c.B[1], c.B[2]}, c.sF, c.sB};
    SoftMasking::RefineFBTuple(c.I.data(), t, p);
    EXPECT_EQ(std::vector<uint8_t>(p.refined.foreground, p.refined.foreground + 3),
              std::vector<uint8_t>(c.refinedF.begin(), c.refinedF.end()));
    EXPECT_EQ(std::vector<uint8_t>(p.refined.background, p.refined.background + 3),
              std::vector<uint8_t>(c.refinedB.begin(), c.refinedB.end()));
    EXPECT_FLOAT_EQ(p.refined.alpha, c.alpha);
    EXPECT_EQ(p.refined.confidence, c.confidence);
  }
}

// Gathered pairs that vary over a 64 x 48 region, refined by 1 and by 3
// workers: the refined tuples agree.
std::vector<UnknownPixel> RefineWith(int threads, bool smooth) {
  // The pixels are added row by row over the whole region, so entry y * 64 + x is the same pixel
  // in each run and the vectors can be compared directly.
  Workspace ws(64, 48, threads);
  SoftMasking& m = *ws.object;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = Px(m.m_pWorkImage, x, y);
      p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 5), p[2] = uint8_t((x * y) % 251);
      *Px(m.m_pWorkAlpha, x, y) = uint8_t((x + y) % 3 == 0 ? 220 : (x + y) % 3 == 1 ? 128 : 20);
      const int i = ws.AddPixel(x, y);
      UnknownPixel& u = m.m_unknownPixels[size_t(i)];
      u.foreground[0] = uint8_t(200 + x % 50), u.foreground[1] = uint8_t(y * 3), u.foreground[2] = 240;
      u.background[0] = uint8_t(x % 40), u.background[1] = uint8_t(10 + y), u.background[2] = uint8_t(x % 7);
      // Some pixels get no usable foreground, so the workers also meet neighbours that have to be
      // passed over.
      u.foregroundSpread = (x * 7 + y) % 13 == 0 ? -1.0f : float((x + y) % 5) * 40.0f;
      u.backgroundSpread = float(x % 4) * 100.0f;
      // Columns 0, 9, ..., 63 of one row: eight pixels solved beforehand, the number that both
      // tests below rely on.
      if (y == 20 && x % 9 == 0) u.solved = 1;
    }
  EXPECT_TRUE(m.m_unknownIndexMap.Allocate(0, 0, 64, 48));
  for (size_t i = 0; i < m.m_unknownPixels.size(); ++i)
    m.m_unknownIndexMap.rows[m.m_unknownPixels[i].y][m.m_unknownPixels[i].x] = int32_t(i);
  // Sized before the threads start: each worker keeps a pointer to its element, so the vector must
  // not grow until they are joined.
  std::vector<kelto::TParam_Matting> params(static_cast<size_t>(threads));
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    params[size_t(i)] = {i, m.m_pWorkTrimap, nullptr, 0, 0, 0};
    workers.emplace_back([&m, &params, i] { m.Proc_SampleRefinement(&params[size_t(i)]); });
  }
  // All refinement must end before smoothing begins, because smoothing reads the refined tuples of
  // neighbours that another worker may own.
  for (std::thread& t : workers) t.join();
  if (smooth) {
    m.m_bLocalSmoothing = true;
    workers.clear();
    for (int i = 0; i < threads; ++i)
      workers.emplace_back([&m, &params, i] { m.Proc_LocalSmoothing(&params[size_t(i)]); });
    for (std::thread& t : workers) t.join();
  }
  // Without this check, runs whose workers had failed for memory could still agree with each other
  // and pass.
  EXPECT_FALSE(m.m_bMattingMemoryFailed.load());
  return m.m_unknownPixels;
}

TEST(SoftMaskingRefine, WorkerCountDoesNotChangeTheRefinedTuples) {
  const std::vector<UnknownPixel> one = RefineWith(1, false);
  int usable = 0, untouched = 0;
  for (const UnknownPixel& p : one) {
    if (p.IsSolved() && p.refined.alpha == -1.0f && p.refined.confidence == 0) ++untouched;
    if (p.refined.alpha >= 0.0f) ++usable;
  }
  // Guards against an empty comparison, where every tuple is unusable and equal for that reason.
  EXPECT_GT(usable, 0);
  EXPECT_EQ(untouched, 8);  // solved pixels keep their initial tuple
  const std::vector<UnknownPixel> three = RefineWith(3, false);
  ASSERT_EQ(three.size(), one.size());
  // A comparison of raw bytes: the floats must agree bit for bit, not just closely.
  EXPECT_EQ(std::memcmp(three.data(), one.data(), one.size() * sizeof(UnknownPixel)), 0);
}

TEST(SoftMaskingSmooth, WorkerCountDoesNotChangeTheFinalValues) {
  const std::vector<UnknownPixel> one = RefineWith(1, true);
  int solved = 0;
  for (const UnknownPixel& p : one) solved += p.IsSolved() ? 1 : 0;
  // Eight pixels were solved from the start, so a larger count shows that smoothing gave final
  // values to others.
  EXPECT_GT(solved, 8);
  const std::vector<UnknownPixel> four = RefineWith(4, true);
  ASSERT_EQ(four.size(), one.size());
  EXPECT_EQ(std::memcmp(four.data(), one.data(), one.size() * sizeof(UnknownPixel)), 0);
}

// A row of three: known foreground, the unknown pixel, known background,
// all of one colour unless told; smoothing on.
struct Row : Workspace {
  Row() : Workspace(3, 1) {
    object->m_bLocalSmoothing = true;
    softtest::FillColor(object->m_pWorkImage, 50, 50, 50);
    *Px(object->m_pWorkTrimap, 0, 0) = 6;
    *Px(object->m_pWorkTrimap, 2, 0) = 4;
    centre = AddPixel(1, 0);
    // EXPECT and not ASSERT, since a fatal assertion returns from its function and cannot be used
    // in a constructor.
    EXPECT_TRUE(object->m_unknownIndexMap.Allocate(0, 0, 3, 1));
    object->m_unknownIndexMap.rows[0][1] = centre;
  }
  // The scratch holds one entry for each cell of the 11 x 11 window, 121 in all, five pixels to
  // each side of the centre. The confidence plane is optional. The result is false when the pixel
  // gets no final value.
  bool Smooth(engutil::QvImage* confidence = nullptr) {
    std::vector<kelto::FBRefinedTuple> tuples(121);
    std::vector<engutil::QvPoint> points(121);
    std::vector<int32_t> indices(121);
    auto** matrix = static_cast<int32_t**>(engutil::tq_GetMem2D(4, 11, 11));
    const bool r = object->DoLocalSmoothing(object->m_pWorkTrimap, confidence, object->m_unknownIndexMap,
                                            tuples.data(), points.data(), indices.data(), centre, matrix);
    engutil::tq_FreeMem(matrix);
    return r;
  }
  UnknownPixel& Pixel() { return object->m_unknownPixels[size_t(centre)]; }
  int centre;
};

TEST(SoftMaskingSmooth, FinalValuesTable) {
  {
    // F = B: kappa 0, the alpha is the neighbours' (0.5 by symmetry).
    Row row;
    // Filled with 9 so that the expected 0 is seen to be written.
    softtest::Plane confidence(3, 1, 9);
    EXPECT_TRUE(row.Smooth(confidence.image));
    // One foreground and one background neighbour, equally near and of the same colour, weigh the
    // same: 0.5 x 255 = 127.5, rounded up.
    EXPECT_EQ(row.Pixel().finalAlpha, 128);
    EXPECT_EQ(row.Pixel().finalForeground[0], 50);
    EXPECT_EQ(confidence.At(1, 0), 0);
  }
  {
    // Foreground-only neighbours and an unusable own alpha: fails.
    Row row;
    *Px(row.object->m_pWorkTrimap, 2, 0) = 6;
    EXPECT_FALSE(row.Smooth());
    // With a usable own alpha its refined background stands in for B.
    row.Pixel().refined = {{0, 0, 0}, {10, 20, 30}, 0, 0.5f, 0};
    // From B, the pixel is (20, 30, 20) and F is (40, 30, 20): their product is 800 + 900 + 400 =
    // 2100 and F's squared length 1600 + 900 + 400 = 2900. The error uses the rounded composite:
    // 9^2 + 8^2 + 6^2 = 181.
    Px(row.object->m_pWorkImage, 1, 0)[0] = 30;  // (30, 50, 50) between B (10, 20, 30) and F (50, 50, 50)
    EXPECT_TRUE(row.Smooth());
    EXPECT_EQ(row.Pixel().finalForeground[0], 50);
    // Projected alpha 2100 / 2900, composite (39, 42, 44), e^2 181, r 1,
    // kappa exp(-1810 / 65025); the neighbours' alpha 1:
    // 255 x (0.7241 kappa + (1 - kappa)) = 186.6.
    EXPECT_EQ(row.Pixel().finalAlpha, 187);
  }
  {
    // Smoothing off: the refined estimate is final; unusable -> false.
    Row row;
    row.object->m_bLocalSmoothing = false;
    // The third field is the confidence, which reaches the plane unchanged; the alpha becomes 77
    // separately, by rounding 0.3 x 255.
    row.Pixel().refined = {{200, 100, 0}, {0, 0, 0}, 77, 0.3f, 0};
    softtest::Plane confidence(3, 1, 0);
    EXPECT_TRUE(row.Smooth(confidence.image));
    EXPECT_EQ(row.Pixel().finalAlpha, 77);  // round(76.5)
    EXPECT_EQ(row.Pixel().finalForeground[0], 200);
    EXPECT_EQ(confidence.At(1, 0), 77);
    row.Pixel().refined.alpha = -1.0f;
    // A marker: a failed call must leave the earlier final alpha alone.
    row.Pixel().finalAlpha = 5;
    EXPECT_FALSE(row.Smooth());
    EXPECT_EQ(row.Pixel().finalAlpha, 5);
  }
}

TEST(SoftMaskingSmooth, WindowClippedAtTheCorner) {
  Workspace ws(20, 20);
  SoftMasking& m = *ws.object;
  // Makes the whole plane known foreground, row padding included; the corner pixel is still
  // treated as unknown because it is in the index map.
  std::memset(m.m_pWorkTrimap->imageData, 6, size_t(m.m_pWorkTrimap->rowStride) * 20);
  const int i = ws.AddPixel(0, 0);
  ASSERT_TRUE(m.m_unknownIndexMap.Allocate(0, 0, 20, 20));
  m.m_unknownIndexMap.rows[0][0] = i;
  std::vector<kelto::FBRefinedTuple> tuples(121);
  std::vector<engutil::QvPoint> points(121);
  std::vector<int32_t> indices(121);
  auto** matrix = static_cast<int32_t**>(engutil::tq_GetMem2D(4, 11, 11));
  int count = 0;
  m.GetRefineTuples(m.m_pWorkTrimap, m.m_unknownIndexMap, i, tuples.data(), points.data(), indices.data(), count,
                    matrix);
  engutil::tq_FreeMem(matrix);
  EXPECT_EQ(count, 35);  // 6 x 6 less the pixel itself (refined alpha -1)
  // Tuples are gathered row by row, so the last of the 35 is the far corner of the clipped window.
  EXPECT_EQ(points[34].x, 5);
  EXPECT_EQ(points[34].y, 5);
  // A known neighbour has no entry in the unknown list, hence -1.
  EXPECT_EQ(indices[0], -1);
}

TEST(SoftMaskingSmooth, WorkerWithoutScratchLeavesItsPixelsAndRaisesTheMark) {
  // The window of refinement and the matrix of smoothing are the tasks'
  // only aligned blocks: failing the first one fails the worker's storage.
  {
    Neighbourhood n;
    const int other = n.Neighbour(5, 5, {{200, 200, 200}}, {{0, 0, 0}});
    n.Index();
    UnknownPixel& p = n.object->m_unknownPixels[size_t(other)];
    // Plausible old values, which a worker that fails must not leave for smoothing to pick up as a
    // real estimate.
    p.refined.alpha = 0.4f;
    p.refined.confidence = 50;
    kelto::TParam_Matting param{0, n.object->m_pWorkTrimap, nullptr, 0, 0, 0};
    failalloc::FailAfter(0);
    n.object->Proc_SampleRefinement(&param);
    EXPECT_TRUE(failalloc::Failed());
    // Disarmed once the failure has been confirmed, so that later allocations succeed again.
    failalloc::FailNone();
    EXPECT_TRUE(n.object->m_bMattingMemoryFailed.load());
    // Even without its window the worker resets its pixels to unusable, which is what smoothing
    // expects of a pixel without an estimate.
    EXPECT_EQ(p.refined.alpha, -1.0f);
    EXPECT_EQ(p.refined.confidence, 0);
  }
  {
    Row row;
    // With smoothing off the refined alpha alone would be enough for a final value, so the pixel
    // stays unsolved below purely for want of scratch.
    row.object->m_bLocalSmoothing = false;
    row.Pixel().refined.alpha = 0.5f;
    kelto::TParam_Matting param{0, row.object->m_pWorkTrimap, nullptr, 0, 0, 0};
    failalloc::FailAfter(0);
    row.object->Proc_LocalSmoothing(&param);
    EXPECT_TRUE(failalloc::Failed());
    failalloc::FailNone();
    EXPECT_TRUE(row.object->m_bMattingMemoryFailed.load());
    // Left unsolved and not given a made-up value, so the same task can still finish the pixel
    // when it is run again.
    EXPECT_FALSE(row.Pixel().IsSolved());
    // The next task with storage works.
    row.object->m_bMattingMemoryFailed = false;
    row.object->Proc_LocalSmoothing(&param);
    EXPECT_TRUE(row.Pixel().IsSolved());
    EXPECT_EQ(row.Pixel().finalAlpha, 128);
  }
}

}  // namespace
