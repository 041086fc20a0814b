// Quarter-turned images: groups of hand-built pairs whose inliers fit the
// wanted turn, resolved or refused, the turned points and sizes; the tally
// of proposals and the choice among them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "PairRecords.h"

namespace {

using namespace pairtest;
using panorama::InvalidMatchingSolution;
using panorama::SolutionStatistic;

// The sides differ so that a quarter turn shows up in the size checks: 800 x 600 becomes 600 x
// 800.
constexpr int kW = 800;
constexpr int kH = 600;

// Six unturned images of equal size plus the pairs a test adds. The resolver turns images in
// place, so a group serves for one call only.
struct Group {
  PairRecords records;
  std::vector<ImageInfo*> im;  // A, B, C, ... numbered 0, 1, 2, ...
  std::vector<ImageMatchingInfo*> pairs;
  Group() {
    for (int i = 0; i < 6; ++i) im.push_back(records.Image(i, kW, kH));
  }
  // Pairs keep the order in which they are added, and the resolver receives them in that order.
  // Some cases below depend on it.
  void Add(int first, int second, const H& h) { pairs.push_back(records.Pair(im[size_t(first)], im[size_t(second)], h)); }
};

// The letters are both image numbers and positions in `im`, so F (5) is the last that the
// constructor provides for.
enum { A, B, C, D, E, F };

struct Case {
  const char* name;
  // The builders capture `right` and `down` by reference, so those two must outlive the table.
  std::function<void(Group&)> build;
  bool ok;
  // An image missing from the map is expected to stay at 0 degrees. Refused cases leave the map
  // empty, which demands that no image was touched.
  std::map<int, int> turned;  // image number -> degree applied
};

TEST(PanoramaInvalidHomography, Resolution) {
  const H right = Translation(200, 5);
  const H down = Translation(5, 200);
  const Case cases[] = {
      {"all straight", [&](Group& g) { g.Add(A, B, right); g.Add(B, C, right); }, true, {}},
      {"A turned against B and C",
       [&](Group& g) { g.Add(A, B, Turn90(kH, 200, 5)); g.Add(A, C, Turn90(kH, 400, 5)); g.Add(B, C, right); },
       true,
       {{A, 90}}},
      {"A proposed with 90 and -90 only",
       [&](Group& g) { g.Add(A, B, Turn90(kH, 200, 5)); g.Add(A, C, TurnMinus90(kW, 200, 5)); },
       false,
       {}},
      {"a straight pair with only A turned",
       [&](Group& g) { g.Add(A, B, Turn90(kH, 200, 5)); g.Add(A, C, Turn90(kH, 400, 5)); g.Add(A, D, right); },
       false,
       {}},
      {"one upside-down pair among straight ones",
       [&](Group& g) { g.Add(A, B, right); g.Add(B, C, HalfTurn(kW, kH)); g.Add(C, D, right); },
       false,
       {}},
      {"-90 is applied as 270", [&](Group& g) { g.Add(A, B, TurnMinus90(kW, 200, 5)); }, true, {{A, 270}}},
      // The rotated pair lies one above the other in a row: its second image
      // is turned back instead.
      {"the second image of a pair across the row",
       [&](Group& g) { g.Add(C, A, right); g.Add(A, B, Turn90(kH, 5, 200)); },
       true,
       {{B, 270}}},
      // Straight pairs in both directions: the row is assumed from there on,
      // and the pairs after are not looked at (the half turn passes).
      {"straight pairs in two directions end the scan",
       [&](Group& g) { g.Add(A, B, right); g.Add(E, F, Turn90(kH, 200, 5)); g.Add(B, C, down); g.Add(C, D, HalfTurn(kW, kH)); },
       true,
       {{E, 90}}},
      {"two images in two rounds",
       [&](Group& g) { g.Add(D, E, Turn90(kH, 200, 5)); g.Add(A, B, Turn90(kH, 200, 5)); g.Add(A, C, Turn90(kH, 400, 5)); },
       true,
       {{A, 90}, {D, 90}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Group g;
    c.build(g);
    // The points are copied by value because the resolver moves the features themselves;
    // afterwards their old positions could not be read back.
    std::vector<std::vector<std::pair<float, float>>> before;
    for (ImageInfo* image : g.im) {
      before.emplace_back();
      for (FeaturePoint* p : image->vecFeatures) before.back().emplace_back(p->fX, p->fY);
    }
    EXPECT_EQ(PanoramaProcess::ResolveInvalidHomographyMatching(g.pairs), c.ok);
    for (size_t i = 0; i < g.im.size(); ++i) {
      const ImageInfo& image = *g.im[i];
      const auto it = c.turned.find(int(i));
      const int degree = it == c.turned.end() ? 0 : it->second;
      SCOPED_TRACE(testing::Message() << "image " << i << " degree " << degree);
      EXPECT_EQ(image.nRotateDegree, degree);
      // The table expects only 0, 90 and 270 degrees, so any turn at all exchanges width and
      // height.
      const bool swapped = degree != 0;
      EXPECT_EQ(image.nWidth, swapped ? kH : kW);
      EXPECT_EQ(image.nScaledWidth, swapped ? kH : kW);
      EXPECT_EQ(image.nScaledHeight, swapped ? kW : kH);
      for (size_t k = 0; k < image.vecFeatures.size(); ++k) {
        const float x = before[i][k].first, y = before[i][k].second;
        float ex = x, ey = y;
        // Both formulas read the old x and y and use the sides from before the turn. For 90
        // degrees the point (10, 20) goes to (599 - 20, 10) = (579, 10); the -1 keeps the last
        // row, 599, at column 0.
        if (degree == 90) ex = float(kH - 1) - y, ey = x;
        if (degree == 270) ex = y, ey = float(kW - 1) - x;
        // A mismatch here leaves the whole test, so the cases after it are not run.
        ASSERT_EQ(image.vecFeatures[k]->fX, ex) << k;
        ASSERT_EQ(image.vecFeatures[k]->fY, ey) << k;
      }
    }
  }
}

TEST(PanoramaInvalidHomography, TurnedImagesMatchTheirNeighboursStraight) {
  // After the turn the inliers of every pair of the turned image fit a plain
  // shift; the pairs' own homographies stay as they were.
  for (bool secondImage : {false, true}) {
    SCOPED_TRACE(secondImage ? "second image turned back" : "first image turned");
    Group g;
    if (secondImage) {
      // The straight pair comes first and shifts along x, which sets the direction of the row. The
      // turned pair then shifts along y, across that row, so B is turned instead of A.
      g.Add(C, A, Translation(200, 5));
      g.Add(A, B, Turn90(kH, 5, 200));
    } else {
      g.Add(A, B, Turn90(kH, 200, 5));
      g.Add(A, C, Turn90(kH, 400, 5));
      g.Add(B, C, Translation(200, 5));
    }
    ASSERT_TRUE(PanoramaProcess::ResolveInvalidHomographyMatching(g.pairs));
    for (ImageMatchingInfo* pair : g.pairs) {
      float s[9];
      PanoramaProcess::HomographyEstimationSimilarity(pair->vecInliers, s);
      // Entries 0 and 1 hold the scaled cosine and sine of the fit, so 1 and 0 together mean no
      // rotation and no change of scale.
      EXPECT_NEAR(s[0], 1.0f, 1e-4);
      EXPECT_NEAR(s[1], 0.0f, 1e-4);
    }
    // Index 1 is a quarter-turned pair in both branches, so its matrix must still show cosine 0
    // and sine term -1 although the points now fit a shift.
    EXPECT_EQ(g.pairs[1]->fHomography[1], -1.0f);
    EXPECT_EQ(g.pairs[1]->fHomography[0], 0.0f);
  }
}

TEST(PanoramaInvalidHomography, MinusNinetyOnAWidthOf800) {
  Group g;
  FeaturePoint* p = g.records.Feature(g.im[A], 10, 20);
  g.Add(A, B, TurnMinus90(kW, 200, 5));
  ASSERT_TRUE(PanoramaProcess::ResolveInvalidHomographyMatching(g.pairs));
  EXPECT_EQ(p->fX, 20.0f);
  // The old x counts from the far side of the 800 width: 799 - 10 = 789.
  EXPECT_EQ(p->fY, 789.0f);
  EXPECT_EQ(g.im[A]->nRotateDegree, 270);
}

TEST(PanoramaInvalidHomography, StatisticCountsByImageNumberAndDegree) {
  ImageInfo a(0, kW, kH, false, 0);
  ImageInfo aCopy = a;  // the same image, another record
  ImageInfo b(1, kW, kH, false, 0);
  SolutionStatistic statistic;
  // Four proposals give three entries. The copy has image number 0 and 90 degrees like the first,
  // so it raises that count to 2 despite its different address and flag, and the entry keeps the
  // first pointer. The same image at -90 gets its own entry.
  PanoramaProcess::ComputeRotateSolutionStatistic({{&a, 90, true}, {&b, 90, true}, {&aCopy, 90, false}, {&a, -90, true}},
                                                  statistic);
  ASSERT_EQ(statistic.size(), 3u);
  EXPECT_EQ(statistic[0].first.pImage, &a);
  EXPECT_EQ(statistic[0].second, 2);
  EXPECT_EQ(statistic[1].first.pImage, &b);
  EXPECT_EQ(statistic[2].first.nDegree, -90);
  EXPECT_EQ(statistic[2].second, 1);
}

TEST(PanoramaInvalidHomography, BestSolution) {
  ImageInfo a(0, kW, kH, false, 0), b(1, kW, kH, false, 0), c(2, kW, kH, false, 0);
  struct Row {
    const char* name;
    SolutionStatistic statistic;
    bool ok;
    const ImageInfo* image;
    int degree;
  };
  // In the first row image a has the most votes, 5, but is proposed with both 90 and -90 and so
  // drops out. Images b and c tie at 2, and b wins by standing earlier.
  const Row rows[] = {
      {"most counted unambiguous, the earlier on ties",
       {{{&a, 90, true}, 5}, {{&b, 90, true}, 2}, {{&c, -90, true}, 2}, {{&a, -90, true}, 1}},
       true,
       &b,
       90},
      {"a single proposal", {{{&c, -90, false}, 1}}, true, &c, -90},
      {"every image ambiguous: the first entry", {{{&a, 90, true}, 3}, {{&a, -90, true}, 1}}, false, &a, 90},
      {"no proposal", {}, false, nullptr, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starting from true, the rows that expect false pass only if the call clears the flag.
    bool ok = true;
    const InvalidMatchingSolution best = PanoramaProcess::GetBestRotationSolution(row.statistic, ok);
    EXPECT_EQ(ok, row.ok);
    // A refusal can still return an entry: with all images ambiguous it is the first one, and only
    // an empty tally gives a null image and degree 0.
    EXPECT_EQ(best.pImage, row.image);
    EXPECT_EQ(best.nDegree, row.degree);
  }
}

}  // namespace
