// The octave's point budget on planted candidates: the strongest first,
// then a top-up per ninth of the image, column of cells by column, and the
// kept points by level.
#include <algorithm>
#include <map>
#include <string>

#include "SiftFixture.h"

namespace sift_test {
namespace {

// A 600 x 450 full image: cells of 201 x 151 pixels.
constexpr int kWidth = 600, kHeight = 450;

// Candidates planted with falling contrasts, so that the order of planting
// is the order of strength; each remembers where it was planted.
class Planting {
 public:
  // `count` candidates in cell (column, row) of the full image, at full
  // image positions, all at `level`.
  void Add(int count, int column, int row, int level = 1) {
    for (int i = 0; i < count; ++i) {
      auto p = std::make_unique<FeaturePoint>();
      p->fRoundX = p->fX = float(column * 201 + 20 + i % 150);
      p->fRoundY = p->fY = float(row * 151 + 20 + (i / 150) % 120);
      p->nLevel = level;
      p->fContrast = float(100000 - m_next);
      p->fOrientation = float(m_next);  // the planting order, read back below
      ++m_next;
      m_list.push_back(std::move(p));
    }
  }
  photo::FeaturePointList& list() { return m_list; }

 private:
  photo::FeaturePointList m_list;
  int m_next = 0;
};

struct CellCounts {
  std::map<std::pair<int, int>, int> kept;
  int total = 0;
};

CellCounts Count(const std::vector<FeaturePoint*>& points, int cellWidth, int cellHeight) {
  CellCounts counts;
  for (const FeaturePoint* p : points) {
    ++counts.kept[{int(p->fRoundX) / cellWidth, int(p->fRoundY) / cellHeight}];
    ++counts.total;
  }
  return counts;
}

TEST(SiftBudget, StrongestAreKeptAndTheOtherCellsToppedUp) {
  struct Plant {
    int count, column, row;
  };
  const struct {
    const char* name;
    int scale;
    std::vector<Plant> strong;  // planted first
    int weakPerCell;            // then this many in every cell
    std::map<std::pair<int, int>, int> expected;  // per cell; the rest get `others`
    int others;
  } cases[] = {
      {"the strongest 2500 in one ninth", 1, {{2500, 0, 0}}, 400, {{{0, 0}, 2500}}, 350},
      {"a cell with 400 gets none, one with 100 gets 250",
       1,
       {{400, 1, 1}, {100, 2, 0}, {2000, 0, 0}},
       300,
       {{{1, 1}, 400}, {{2, 0}, 350}, {{0, 0}, 2000}},
       300},
      {"half octave: 625 then 87", 2, {{625, 2, 2}}, 100, {{{2, 2}, 625}}, 87},
      {"fewer than the budget are all kept", 1, {{30, 1, 0}}, 10, {{{1, 0}, 40}}, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Planting planting;
    for (const Plant& p : c.strong) planting.Add(p.count, p.column, p.row);
    for (int column = 0; column < 3; ++column)
      for (int row = 0; row < 3; ++row) planting.Add(c.weakPerCell, column, row);
    const int planted = int(planting.list().size());
    // The candidates reach the budget in no particular order.
    std::reverse(planting.list().begin(), planting.list().end());
    std::rotate(planting.list().begin(), planting.list().begin() + planted / 3, planting.list().end());

    Features out;
    const int kept = ImageAlignmentSIFT::SelectFeaturePoints(planting.list(), kWidth / c.scale,
                                                             kHeight / c.scale, c.scale, out.points);
    EXPECT_TRUE(planting.list().empty());
    EXPECT_EQ(kept, int(out.points.size()));
    const CellCounts counts = Count(out.points, 201, 151);
    for (int column = 0; column < 3; ++column)
      for (int row = 0; row < 3; ++row) {
        const auto e = c.expected.find({column, row});
        EXPECT_EQ(counts.kept.count({column, row}) ? counts.kept.at({column, row}) : 0,
                  e == c.expected.end() ? c.others : e->second)
            << "cell column " << column << ", row " << row;
      }
    int keptStrong = 0;
    for (const FeaturePoint* p : out.points) keptStrong += p->fContrast > float(100000 - 2500 / (c.scale * c.scale));
    EXPECT_EQ(keptStrong, std::min(planted, 2500 / (c.scale * c.scale))) << "the strongest are all kept";
  }
}

TEST(SiftBudget, TopUpTakesEachCellsStrongestAndPointsComeByLevel) {
  Planting planting;
  planting.Add(2500, 0, 0, 2);  // the budget, all level 2
  // Cell (1, 0): 500 more, levels 3, 1, 2 in turn, strongest first.
  for (int i = 0; i < 500; ++i) planting.Add(1, 1, 0, 3 - (i % 3));
  std::reverse(planting.list().begin(), planting.list().end());

  Features out;
  ImageAlignmentSIFT::SelectFeaturePoints(planting.list(), kWidth, kHeight, 1, out.points);
  ASSERT_EQ(out.points.size(), 2500u + 350u);
  // Levels ascending through the list.
  EXPECT_TRUE(std::is_sorted(out.points.begin(), out.points.end(), ImageAlignmentSIFT::CompareFeaturePtrByLevel));
  // Cell (1, 0) kept its 350 strongest: planting numbers 2500 ... 2849.
  int lowest = 1 << 30, highest = -1, inCell = 0;
  for (const FeaturePoint* p : out.points)
    if (int(p->fRoundX) / 201 == 1) {
      ++inCell;
      lowest = std::min(lowest, int(p->fOrientation));
      highest = std::max(highest, int(p->fOrientation));
    }
  EXPECT_EQ(inCell, 350);
  EXPECT_EQ(lowest, 2500);
  EXPECT_EQ(highest, 2849);
}

TEST(SiftBudget, EqualContrastsAreCutTheSameWhateverTheirArrivalOrder) {
  // 2600 candidates of one contrast in one cell: the budget cuts through a
  // tie, and must cut it the same way for any arrival order.
  std::vector<std::string> keptSets;
  for (int arrangement = 0; arrangement < 3; ++arrangement) {
    Planting planting;
    planting.Add(2600, 0, 0);
    for (auto& p : planting.list()) p->fContrast = 5;
    std::rotate(planting.list().begin(), planting.list().begin() + arrangement * 700, planting.list().end());
    Features out;
    ImageAlignmentSIFT::SelectFeaturePoints(planting.list(), kWidth, kHeight, 1, out.points);
    std::vector<int> ids;
    for (const FeaturePoint* p : out.points) ids.push_back(int(p->fOrientation));
    std::sort(ids.begin(), ids.end());
    std::string key;
    for (int id : ids) key += std::to_string(id) + ",";
    keptSets.push_back(key);
    EXPECT_EQ(out.points.size(), 2500u);
  }
  EXPECT_EQ(keptSets[0], keptSets[1]);
  EXPECT_EQ(keptSets[0], keptSets[2]);
}

}  // namespace
}  // namespace sift_test
