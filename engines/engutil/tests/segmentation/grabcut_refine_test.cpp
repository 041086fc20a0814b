// The grab-cut's mask finishes: colour re-decision of the label steps, the
// 5 x 5 majority filter with replicated borders, the matting finish, and
// the snapping of label steps to the strongest colour edge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GrabcutTestKit.h"
#include "engutil/segmentation/Grabcut.h"

namespace {

using grabcut_kit::Bgr;
using grabcut_kit::MakePicture;
using engutil::Grabcut;

using Rows = std::vector<std::string>;  // '#' set (255), '.' clear (0)

struct Fixture {
  Fixture(int w, int h, const std::function<Bgr(int, int)>& colour = [](int, int) { return Bgr{0.5f, 0.5f, 0.5f}; })
      : info(MakePicture(w, h, colour)) {
    cut.Initialize(info->View(), engutil::GRABCUT_MODE_DEFAULT);
  }
  void SetMask(const Rows& rows, uint8_t set = 255) {
    for (int y = 0; y < cut.m_nHeight; ++y)
      for (int x = 0; x < cut.m_nWidth; ++x) cut.m_pMask[y * cut.m_nStride + x] = rows[y][x] == '#' ? set : 0;
  }
  Rows Read(const uint8_t* plane) const {
    Rows rows(size_t(cut.m_nHeight), std::string(size_t(cut.m_nWidth), '?'));
    for (int y = 0; y < cut.m_nHeight; ++y)
      for (int x = 0; x < cut.m_nWidth; ++x) {
        const uint8_t v = plane[y * cut.m_nStride + x];
        rows[y][x] = v == 255 ? '#' : (v == 0 ? '.' : '?');
      }
    return rows;
  }
  Rows Mask() const { return Read(cut.m_pMask); }
  Rows Scratch() const { return Read(cut.m_pMaskScratch); }
  std::unique_ptr<grabcut_kit::TestPicture> info;
  Grabcut cut;
};

Rows Uniform(int w, int h, char c) { return Rows(size_t(h), std::string(size_t(w), c)); }

TEST(GrabcutMajority, FiveByFiveCountsWithReplicatedBorders) {
  struct Case {
    const char* name;
    Rows in, out;
  };
  const Case cases[] = {
      {"lone set pixel", {".....", ".....", "..#..", ".....", "....."}, Uniform(5, 5, '.')},
      {"lone clear pixel", {"#####", "#####", "##.##", "#####", "#####"}, Uniform(5, 5, '#')},
      // Counted 9 times in its own window (3 x 3 replicas).
      {"lone corner pixel", {"#.....", "......", "......", "......", "......"}, Uniform(6, 5, '.')},
      // A 2 x 2 block at the corner: its corner counts 16, its other
      // pixels 12 and 9.
      {"corner block", {"##....", "##....", "......", "......", "......"},
       {"#.....", "......", "......", "......", "......"}},
      // Narrower than the window: the edge column stands in for the missing
      // ones (3 + 0 + 0 per row, times 5 rows, against 1 + 1 + 0 + 0 + 0).
      {"two columns", {"#.", "#.", "#."}, {"#.", "#.", "#."}},
      {"one column", {"#", ".", "#"}, {"#", "#", "#"}},
      {"three columns", {"#..", "#..", "#.."}, {"#..", "#..", "#.."}},
  };
  for (const Case& c : cases) {
    Fixture f(int(c.in[0].size()), int(c.in.size()));
    f.SetMask(c.in, 1);  // any non-zero value counts as set
    f.cut.DoFastMedianFilter();
    EXPECT_EQ(f.Mask(), c.out) << c.name;
  }
  // The centre of a 9 x 9 mask, itself clear, with 12 or 13 set pixels in
  // its window and none outside.
  for (const auto& [fourth, on] : {std::pair{"..##.....", false}, std::pair{"..##.#...", true}}) {
    Fixture f(9, 9);
    Rows in = Uniform(9, 9, '.');
    in[2] = in[3] = "..#####..";
    in[4] = fourth;
    f.SetMask(in);
    f.cut.DoFastMedianFilter();
    EXPECT_EQ(f.Mask()[4][4], on ? '#' : '.') << fourth;
  }
}

// Left part red, the rest yellow, with the colour models learnt from a
// labelling that follows the colours.
struct ColourFixture : Fixture {
  ColourFixture()
      : Fixture(10, 6, [](int x, int y) {
          const bool red = x < 4 || (x == 8 && y == 2);
          return red ? Bgr{0.1f, 0.2f, 0.9f} : Bgr{0.8f, 0.7f, 0.1f};
        }) {
    cut.SetTrimap(0, 0, 3, 5, engutil::TRIMAP_UNKNOWN);
    cut.BuildGmmUseHistogram();
  }
};

TEST(GrabcutRedecision, OnlyPixelsAtLabelStepsTakeTheirColoursSide) {
  ColourFixture f;
  // A step one pixel left of the colour edge, a red pixel inside the yellow
  // part labelled background, and a step into the last row.
  const Rows labels = {"###.......", "###.......", "###.......", "###.......", "###.......", "###....#.."};
  f.SetMask(labels);
  f.cut.RefineSegmentByColorModel();
  // The last row changes only as a lower neighbour.
  const Rows want = {"####......", "####......", "####......", "####......", "####......", "###......."};
  EXPECT_EQ(f.Mask(), want);

  // No step anywhere: nothing is written, whatever the colours say.
  for (char c : {'#', '.'}) {
    f.SetMask(Uniform(10, 6, c));
    f.cut.RefineSegmentByColorModel();
    EXPECT_EQ(f.Mask(), Uniform(10, 6, c));
  }
}

TEST(GrabcutRedecision, MattingRecodesRedecidesAndFilters) {
  ColourFixture f;
  // Cut coding: 0 foreground, 1 background. No step: recode and filter.
  for (const auto& [label, want] : {std::pair{uint8_t(0), '#'}, std::pair{uint8_t(1), '.'}}) {
    for (int i = 0; i < f.cut.m_nStride * 6; ++i) f.cut.m_pMask[i] = label;
    f.cut.ApplyMatting();
    EXPECT_EQ(f.Mask(), Uniform(10, 6, want));
  }
  // A foreground label one column short of the red part: the step moves to
  // the colour edge, then the filter keeps the four red columns.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) f.cut.m_pMask[y * f.cut.m_nStride + x] = x < 3 ? 0 : 1;
  f.cut.ApplyMatting();
  // The last row changes only as a lower neighbour, and there the filter
  // counts 12.
  const Rows want = {"####......", "####......", "####......", "####......", "####......", "###......."};
  EXPECT_EQ(f.Mask(), want);
}

TEST(GrabcutSnapping, StepsMoveToTheStrongestColourEdge) {
  // One row (only the row pass, into the scratch) and one column (only the
  // column pass, into the mask), each with a step between pixels 4 and 5.
  struct Case {
    const char* name;
    bool rise;
    int edge;  // the colour changes between pixels edge and edge + 1; -1 none
    std::string want;
  };
  const Case cases[] = {
      {"rise, flat: the last candidate", true, -1, ".......###"},
      {"fall, flat: the first candidate", false, -1, "###......."},
      {"rise at an edge", true, 3, "....######"},
      {"fall at an edge", false, 5, "######...."},
  };
  for (const Case& c : cases) {
    const auto grey = [&](int i) {
      const float v = c.edge >= 0 && i > c.edge ? 0.8f : 0.2f;
      return Bgr{v, v, v};
    };
    std::string in(10, '.');
    for (int i = 0; i < 10; ++i) in[i] = ((i >= 5) == c.rise) ? '#' : '.';

    Fixture row(10, 1, [&](int x, int) { return grey(x); });
    row.SetMask({in});
    row.cut.RefineSegmentBoundary();
    EXPECT_EQ(row.Mask(), Rows{in}) << c.name;  // the row pass writes the scratch only
    Fixture column(1, 10, [&](int, int y) { return grey(y); });
    Rows columnIn;
    for (char ch : in) columnIn.push_back(std::string(1, ch));
    column.SetMask(columnIn);
    column.cut.RefineSegmentBoundary();
    std::string got;
    for (const std::string& r : column.Mask()) got += r;
    EXPECT_EQ(row.Scratch()[0], c.want) << c.name << " (row)";
    EXPECT_EQ(got, c.want) << c.name << " (column)";
  }
}

TEST(GrabcutSnapping, SmallPicturesAreCopiedUnchanged) {
  Fixture f(5, 5, [](int x, int) { return x < 1 ? Bgr{0, 0, 0} : Bgr{1, 1, 1}; });
  const Rows in = {"..###", "..###", "#####", ".....", "..#.."};
  f.SetMask(in);
  f.cut.RefineSegmentBoundary();
  EXPECT_EQ(f.Mask(), in);
  EXPECT_EQ(f.Scratch(), in);
}

TEST(GrabcutSnapping, OnlyTheColumnPassWritesTheMask) {
  // A step between columns 2 and 3 on flat colours: the row pass moves it
  // in the scratch, but no column of the scratch holds a step, so the mask
  // keeps it where it was.
  {
    Fixture f(8, 8);
    const Rows in(8, "...#####");
    f.SetMask(in);
    f.cut.RefineSegmentBoundary();
    EXPECT_EQ(f.Mask(), in);
    EXPECT_EQ(f.Scratch(), Rows(8, ".....###"));
  }
  // A step between rows 2 and 3, the colour edge between rows 4 and 5: the
  // column pass puts the step on the edge.
  {
    Fixture f(8, 8, [](int, int y) {
      const float v = y > 4 ? 0.9f : 0.1f;
      return Bgr{v, v, v};
    });
    Rows in(8, "........");
    for (int y = 3; y < 8; ++y) in[y] = "########";
    f.SetMask(in);
    f.cut.RefineSegmentBoundary();
    Rows want(8, "........");
    for (int y = 5; y < 8; ++y) want[y] = "########";
    EXPECT_EQ(f.Mask(), want);
  }
}

}  // namespace
