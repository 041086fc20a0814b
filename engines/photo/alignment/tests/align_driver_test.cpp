// The aligner's driver: intake sizes, match acceptance, the no-motion test,
// pair verification, grouping and the target choice, on planted alignment
// data and small textured pictures.
#include <gtest/gtest.h>

#include <cmath>

#include "AlignFixture.h"

namespace align_test {
namespace {

using photo::ImageAlignment::ImageAlignmentMatchingInfo;

// ---- intake ----

TEST(AlignDriver, IntakeFitsTheAlignmentBox) {
  // The second pair is the expected working size. The longer side is brought down to 800 and the
  // shape is kept: 4000 x 3000 shrinks by 5 to 800 x 600, the portrait frame to 600 x 800. The
  // first case already fits and keeps its size.
  struct Case {
    int32_t w, h, aw, ah;
  } cases[] = {{800, 600, 800, 600}, {4000, 3000, 800, 600}, {3000, 4000, 600, 800}};
  Aligner aligner;
  aligner.SetImageNumber(3);
  for (int f = 0; f < 3; ++f) {
    const Case& c = cases[f];
    PlanarPicture picture(c.w, c.h, 7);
    ASSERT_TRUE(aligner.SetSourceImageBGRA32(&picture.image, f)) << c.w;
    const ImageAlignmentInfo* info = aligner.m_ppImageInfo[f];
    EXPECT_EQ(info->nAlignWidth, c.aw);
    EXPECT_EQ(info->nAlignHeight, c.ah);
    EXPECT_EQ(info->nWidth, c.w);
    EXPECT_EQ(aligner.m_pImageWidth[f], c.w);
    // Matching hands out indices that are used on vFeature, so the descriptor matrix needs exactly
    // one row per feature.
    EXPECT_EQ(info->pDescriptor->rows, info->vFeature.size());
  }
  int32_t w = 0, h = 0;
  aligner.GetSuggestedImageAlignmentImageSize(w, h);
  // The suggestion takes the maximum of each axis on its own: widths 800, 4000, 3000 and heights
  // 600, 3000, 4000 give 4000 x 4000, a size none of the frames has.
  EXPECT_EQ(w, 4000);
  EXPECT_EQ(h, 4000);
}

TEST(AlignDriver, FrameWithoutPointsIsInvalidAndLeavesTheSizeAlone) {
  Aligner aligner;
  aligner.SetImageNumber(2);
  auto flat = PlanarPicture::Flat(1000, 900);
  PlanarPicture textured(320, 240, 3);
  EXPECT_FALSE(aligner.SetSourceImageBGRA32(&flat->image, 0));
  EXPECT_TRUE(aligner.SetSourceImageBGRA32(&textured.image, 1));
  // Only the format tag differs from the picture just accepted, so the refusal can come from
  // nothing else.
  photo::MHDRImagePlanar wrong = textured.image;
  wrong.format = photo::MHDRFormat16U;
  EXPECT_FALSE(aligner.SetSourceImageBGRA32(&wrong, 1));
  // Both flags start true, so the false values below must have been written by the call.
  bool valid[2] = {true, true};
  aligner.GetIsAlignmentValid(valid);
  EXPECT_FALSE(valid[0]);
  // Frame 1 was accepted first. The refused second hand-in for the same index withdraws that, so
  // the latest call decides.
  EXPECT_FALSE(valid[1]);
  int32_t w = 0, h = 0;
  aligner.GetSuggestedImageAlignmentImageSize(w, h);
  // The refused 1000 x 900 frame does not enter the maximum, while 320 x 240 stands although frame
  // 1 is no longer valid.
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
}

TEST(AlignDriver, IdenticalPicturesAreStaticAndAShiftIsFound) {
  Aligner aligner;
  aligner.SetImageNumber(3);
  // One seed gives all three the same content; the last two arguments of c displace it.
  PlanarPicture a(480, 360, 11), b(480, 360, 11), c(480, 360, 11, 6, -4);
  ASSERT_TRUE(aligner.SetSourceImageBGRA32(&a.image, 0));
  ASSERT_TRUE(aligner.SetSourceImageBGRA32(&b.image, 1));
  ASSERT_TRUE(aligner.SetSourceImageBGRA32(&c.image, 2));
  H9 h{};
  bool isStatic = false;
  EXPECT_TRUE(aligner.GetHomography(aligner.m_ppImageInfo[0], aligner.m_ppImageInfo[1], h.data(), isStatic));
  EXPECT_TRUE(isStatic);
  // Compared exactly: a static pair gets the identity itself, not an estimate close to it.
  EXPECT_EQ(h, kIdentity);
  // c's content sits 6 right and 4 up of a's: c's points map back by (-6, 4).
  EXPECT_TRUE(aligner.GetHomography(aligner.m_ppImageInfo[0], aligner.m_ppImageInfo[2], h.data(), isStatic));
  EXPECT_FALSE(isStatic);
  // The matrix maps points of the second argument onto the first. Swapping the two frames would
  // turn the signs of the shift.
  EXPECT_LT(CornerError(h, {1, 0, -6, 0, 1, 4, 0, 0, 1}, 480, 360), 0.5f);
}

// ---- matching ----

TEST(AlignDriver, MatchAcceptanceRules) {
  // Three query points against four reference points: neighbours and
  // squared distances planted per query.
  struct Case {
    const char* name;
    // Two entries per query point: query q has its nearest reference point at 2q and the second
    // nearest at 2q + 1, with -1 for none. The distances are laid out the same way.
    std::vector<int32_t> nearest;
    std::vector<float> distances;
    // A match needs a distance below 0.333 and a ratio to the second distance below 0.6: 0.29 /
    // 0.5 = 0.58 stays, 0.3 / 0.5 = 0.6 goes. A reference point named by two queries keeps both
    // matches, one named by three loses them all.
    std::vector<int> kept;  // query points that keep their match
  } cases[] = {
      {"second neighbour missing", {0, -1, 1, 2, 2, 3}, {0.1f, 1, 0.1f, 1, 0.1f, 1}, {1, 2}},
      {"bound 0.333 is strict", {0, 1, 1, 2, 2, 3}, {0.333f, 1, 0.3f, 1, 0.1f, 1}, {1, 2}},
      {"ratio 0.6 is strict", {0, 1, 1, 2, 2, 3}, {0.29f, 0.5f, 0.3f, 0.5f, 0.1f, 1}, {0, 2}},
      {"three name one point", {3, 0, 3, 1, 3, 2}, {0.1f, 1, 0.1f, 1, 0.1f, 1}, {}},
      {"two name one point", {3, 0, 3, 1, 2, 1}, {0.1f, 1, 0.1f, 1, 0.1f, 1}, {0, 1, 2}},
  };
  auto query = MakeInfo(Scatter(3, 1), Seeds(3));
  auto reference = MakeInfo(Scatter(4, 2), Seeds(4, 10));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageAlignmentMatchingInfo info;
    Aligner::AcceptMatches(*query, *reference, c.nearest.data(), c.distances.data(), info);
    // Stops the test on a wrong count, since the loop below reads as many matches as the case
    // expects.
    ASSERT_EQ(info.nMatchCount, int32_t(c.kept.size()));
    for (size_t k = 0; k < c.kept.size(); ++k) {
      EXPECT_EQ(info.pMatch[k].pQuery, query->vFeature[size_t(c.kept[k])]);
      // Accepted matches stand in query order without gaps, so match k belongs to query kept[k],
      // whose nearest index is found at twice that number.
      EXPECT_EQ(info.pMatch[k].pReference, reference->vFeature[size_t(c.nearest[2 * size_t(c.kept[k])])]);
    }
  }
}

TEST(AlignDriver, KdTreeMatchesSameDescriptorsAndNeedsTwoNeighbours) {
  Aligner aligner;
  const auto points = Scatter(40, 5);
  // Equal points and equal seeds: each point finds its twin in the other frame at the same place,
  // so no match shows motion.
  auto a = MakeInfo(points, Seeds(40));
  auto b = MakeInfo(points, Seeds(40));
  H9 h{};
  bool isStatic = false;
  EXPECT_TRUE(aligner.GetHomography(a.get(), b.get(), h.data(), isStatic));
  EXPECT_TRUE(isStatic);
  // Same points but a frame of another source size: never static.
  auto wider = MakeInfo(points, Seeds(40), 401, 300);
  EXPECT_TRUE(aligner.GetHomography(a.get(), wider.get(), h.data(), isStatic));
  // The pair as such still succeeds; the differing source size only takes away the static verdict.
  EXPECT_FALSE(isStatic);
  // An indexed frame of one point offers no second neighbour: no match,
  // and the pair fails.
  auto single = MakeInfo({points[0]}, {0});
  EXPECT_FALSE(aligner.GetHomography(single.get(), b.get(), h.data(), isStatic));
  // This failure still writes h, so a caller that goes on with the matrix applies no motion
  // instead of the previous pair's result.
  EXPECT_EQ(h, kIdentity);
  // Absent data or no points: the pair fails without reading them.
  auto empty = MakeInfo({}, {});
  EXPECT_FALSE(aligner.GetHomography(nullptr, b.get(), h.data(), isStatic));
  EXPECT_FALSE(aligner.GetHomography(a.get(), empty.get(), h.data(), isStatic));
}

TEST(AlignDriver, StaticNeedsMoreThanHalfTheMatches) {
  struct Case {
    // A strict majority is asked for: 3 of 5 is static, 2 of 4 is not, and an empty list gives
    // false.
    int still, moved;
    bool isStatic;
  } cases[] = {{0, 0, false}, {2, 2, false}, {3, 2, true}, {1, 0, true}, {2, 3, false}};
  for (const Case& c : cases) {
    MatchSet set;
    // Off by 0.24 on both axes and still counted as unmoved.
    for (int i = 0; i < c.still; ++i) set.Add(10, 10, 10.24f, 9.76f);
    // Exactly 0.25 on one axis is enough to count as moved; 10.25 has an exact float form, so this
    // really tests the limit.
    for (int i = 0; i < c.moved; ++i) set.Add(10, 10, 10.25f, 10);
    ImageAlignmentMatchingInfo info;
    // The match record is copied, but its point pointers are copied as they are. What they point
    // at has to outlive info.
    for (const FeatureMatchInfo* m : set.List()) info.pMatch.push_back(*m);
    info.nMatchCount = int32_t(info.pMatch.size());
    EXPECT_EQ(Aligner::IsStaticImage(info), c.isStatic) << c.still << "/" << c.moved;
  }
}

TEST(AlignDriver, VerificationNeedsSixInliers) {
  Aligner aligner;
  // Four matches are enough for the estimation, so the refusal of five exact ones comes from the
  // inlier count alone.
  for (int n : {5, 6}) {
    MatchSet set;
    const auto points = Scatter(n, 8);
    for (const auto& p : points) set.Add(p[0], p[1], p[0] + 3, p[1] - 2);
    ImageAlignmentMatchingInfo info;
    for (const FeatureMatchInfo* m : set.List()) info.pMatch.push_back(*m);
    info.nMatchCount = n;
    bool isStatic = true;
    EXPECT_EQ(aligner.ImageVerification(info, isStatic), n == 6);
    if (n == 6) {
      EXPECT_EQ(info.vInlier.size(), 6u);
      H9 h;
      std::copy(info.fHomography, info.fHomography + 9, h.begin());
      // Query points are mapped onto reference points, hence the planted (3, -2) with its own
      // signs.
      EXPECT_LT(CornerError(h, {1, 0, 3, 0, 1, -2, 0, 0, 1}, 400, 300), 0.25f);
    } else {
      // The five matches agree on a shift of 3 in x, which would put 3 into element 2. The 0 shows
      // that the refused estimate is not left behind.
      EXPECT_EQ(info.fHomography[0], 1.0f);
      EXPECT_EQ(info.fHomography[2], 0.0f);
    }
  }
}

// ---- pairs, groups, target ----

// N frames: frames in `same` share one planted point set (static pairs
// among them), every other frame has a point set of its own descriptors
// (no match with anyone), and frames in `none` have no data at all.
std::vector<std::unique_ptr<ImageAlignmentInfo>> Frames(int n, std::vector<int> own, std::vector<int> none = {}) {
  std::vector<std::unique_ptr<ImageAlignmentInfo>> frames;
  const auto points = Scatter(40, 4);
  for (int f = 0; f < n; ++f) {
    // Own frames keep the shared positions and differ by their seed base only. The + 1 below keeps
    // frame 0 off the shared base 0: it gets 1000, frame 1 gets 2000.
    bool isOwn = std::find(own.begin(), own.end(), f) != own.end();
    bool isNone = std::find(none.begin(), none.end(), f) != none.end();
    if (isNone)
      frames.push_back(nullptr);
    else
      frames.push_back(MakeInfo(points, Seeds(40, isOwn ? 1000u * uint32_t(f + 1) : 0u)));
  }
  return frames;
}

TEST(AlignDriver, FailedPairsKeepTheLargestGroup) {
  struct Case {
    const char* name;
    int n;
    // Entry i tells whether frames i and i + 1 were linked, so n frames have n - 1 flags. {true,
    // false, false, true} splits five frames into 0-1, 2 and 3-4; joining the outer groups takes a
    // new match across frame 2.
    std::vector<bool> flags;
    std::vector<int> own;  // frames whose re-link fails
    std::vector<bool> valid;
  } cases[] = {
      {"two groups of two: the first wins", 4, {true, false, true}, {}, {true, true, false, false}},
      {"re-link over a lone frame", 5, {true, false, false, true}, {2}, {true, true, false, true, true}},
      {"re-link fails: the first wins", 5, {true, false, false, true}, {2, 3}, {true, true, false, false, false}},
      {"the longer later group wins", 5, {false, true, true, true}, {0}, {false, true, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Aligner aligner;
    Plant(aligner, Frames(c.n, c.own));
    // A std::vector<bool> packs its bits and has no bool pointer to pass on, so the flags are
    // copied into a plain array.
    std::unique_ptr<bool[]> flags(new bool[c.flags.size()]);
    for (size_t i = 0; i < c.flags.size(); ++i) flags[i] = c.flags[i];
    aligner.FindLargestGroupAndUpdateValidImage(flags.get());
    for (int f = 0; f < c.n; ++f) EXPECT_EQ(aligner.m_pIsValid[f], c.valid[size_t(f)]) << f;
  }
}

TEST(AlignDriver, TargetChoice) {
  struct Case {
    const char* name;
    int n;
    std::vector<int> own, none;
    // One invalid frame makes the whole alignment invalid here, while the remaining frames keep
    // their own flags.
    bool alignmentValid, allStatic;
    std::vector<bool> valid;
  } cases[] = {
      {"one frame", 1, {}, {}, true, true, {true}},
      {"three identical: position 0", 3, {}, {}, true, true, {true, true, true}},
      {"a frame never handed in", 3, {}, {2}, false, false, {true, true, false}},
      {"a frame matching no one", 3, {0}, {}, false, false, {false, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Aligner aligner;
    Plant(aligner, Frames(c.n, c.own, c.none));
    aligner.FindTargetImage(400, 300);
    EXPECT_EQ(aligner.m_bAlignmentValid, c.alignmentValid);
    EXPECT_EQ(aligner.m_bAllStatic, c.allStatic);
    if (c.alignmentValid) {
      // Identical frames cost the same at every position, and the tie goes to the lowest. Without
      // an exposure order, position and frame index are the same number.
      EXPECT_EQ(aligner.m_nTargetOrder, 0);
      EXPECT_EQ(aligner.m_nTargetImage, 0);
      // The table's valid cases are all static too, and such a set gets false. Starting from true
      // shows that the call writes it.
      bool mode = true;
      aligner.GetSuggestedImageAlignmentMode(mode);
      EXPECT_FALSE(mode);
    }
    // Chars stand in for bools because std::vector<bool> has no contiguous storage; they start at
    // 1 so that each false has to be written.
    std::vector<char> valid(size_t(c.n), 1);
    aligner.GetIsAlignmentValid(reinterpret_cast<bool*>(valid.data()));
    for (int f = 0; f < c.n; ++f) EXPECT_EQ(bool(valid[size_t(f)]), c.valid[size_t(f)]) << f;
    // There is one matrix per neighbouring pair, so a single frame has none to look at. Failed
    // links and absent frames must leave finite numbers as well.
    for (int i = 0; i + 1 < c.n; ++i)
      for (int k = 0; k < 9; ++k) EXPECT_TRUE(std::isfinite(aligner.m_pBackwardHomography[9 * i + k]));
  }
}

TEST(AlignDriver, TargetIsTheFrameTheOthersReachWithLeastMotion) {
  // Frames 0 and 1 static, 2 moved by a shift: the costs of positions 0 and
  // 1 tie, position 2 costs more; the exposure order puts frame 2 first.
  const auto points = Scatter(60, 6);
  std::vector<std::unique_ptr<ImageAlignmentInfo>> frames;
  frames.push_back(MakeInfo(points, Seeds(60)));
  frames.push_back(MakeInfo(points, Seeds(60)));
  frames.push_back(MakeInfo(Warp(points, {1, 0, 5, 0, 1, 3, 0, 0, 1}), Seeds(60)));
  Aligner aligner;
  Plant(aligner, std::move(frames));
  // Each entry is {frame index, exposure}: position 0 holds frame 2, position 1 frame 0, position
  // 2 frame 1.
  const photo::MultiFrameHDRExposure order[3] = {{2, 0}, {0, 1}, {1, 2}};
  // Has to come before the search: the pair matrices link neighbouring positions of this order,
  // not neighbouring frame indices.
  aligner.SetExposureOrder(order);
  aligner.FindTargetImage(400, 300);
  ASSERT_TRUE(aligner.m_bAlignmentValid);
  EXPECT_FALSE(aligner.m_bAllStatic);
  // Seen from position 0 both other frames move, seen from position 1 or 2 only one does. Between
  // those two the lower position wins.
  EXPECT_EQ(aligner.m_nTargetOrder, 1);
  EXPECT_EQ(aligner.m_nTargetImage, 0);
  // forward[0] maps position 1 (frame 0) onto position 0 (frame 2).
  EXPECT_NEAR(aligner.m_pForwardHomography[2], 5, 1e-2);
  EXPECT_NEAR(aligner.m_pForwardHomography[5], 3, 1e-2);
  EXPECT_NEAR(aligner.m_pBackwardHomography[2], -5, 1e-2);
  // The static pair's backward matrix is the identity.
  for (int k = 0; k < 9; ++k) EXPECT_EQ(aligner.m_pBackwardHomography[9 + k], kIdentity[size_t(k)]);
}

TEST(AlignDriver, NewSetStartsOver) {
  Aligner aligner;
  Plant(aligner, Frames(3, {}));
  aligner.FindTargetImage(400, 300);
  // A new count must clear what the finished search left behind, or results of the old three
  // frames would pass for those of the new two.
  aligner.SetImageNumber(2);
  EXPECT_FALSE(aligner.m_bAlignmentValid);
  EXPECT_EQ(aligner.m_ppImageInfo[0], nullptr);
  EXPECT_EQ(aligner.m_rcCrop.right, 0);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(aligner.m_pBackwardHomography[k], kIdentity[size_t(k)]);
  // Without an exposure order the frames stand in index order.
  EXPECT_EQ(aligner.m_pExposureOrder[1].index, 1);
}

TEST(AlignDriver, GreyWeights) {
  // Pure blue, pure green, pure red and a mixed pixel, so that each weight shows up alone once.
  const uint8_t b[4] = {255, 0, 0, 10}, g[4] = {0, 255, 0, 20}, r[4] = {0, 0, 255, 30};
  uint8_t grey[4] = {};
  Aligner::BGRToGray(b, g, r, grey, 4, 1, 4, 4);
  // The weights 934, 4809 and 2449 add up to 8192, which is 2^13, so white stays 255. Adding 4096,
  // half of that, rounds to nearest before the shift.
  EXPECT_EQ(grey[0], (934 * 255 + 4096) >> 13);
  EXPECT_EQ(grey[1], (4809 * 255 + 4096) >> 13);
  EXPECT_EQ(grey[2], (2449 * 255 + 4096) >> 13);
  // 9340 + 96180 + 73470 + 4096 = 183086, and shifted by 13 that is 22.
  EXPECT_EQ(grey[3], (934 * 10 + 4809 * 20 + 2449 * 30 + 4096) >> 13);
}

}  // namespace
}  // namespace align_test
