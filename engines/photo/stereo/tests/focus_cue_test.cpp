#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "CueFixture.h"
#include "photo/stereo/FocusDepthCue.h"

namespace photo {
namespace {

struct FocusRun {
  FocusRun(int32_t w, int32_t h) : picture(w, h) { cue.Initialize(w, h); }
  DepthCueResult Run() { return cue.GetDepthMap(picture.map.data(), picture.Image(), picture.pitch, DepthCueImage{}); }
  uint8_t Candidate(int32_t x, int32_t r) const { return cue.m_pGradientCandidate[size_t(r) * picture.pitch + size_t(x)]; }
  uint8_t Block(int32_t row, int32_t column) const { return cue.m_pBlockMap[row * (picture.pitch / 8) + column]; }
  int64_t BinWeight(int32_t y, int32_t u, int32_t v) const {
    return cue.m_colorModel.m_pnBinWeight[ColorModel<16>::BinIndex(y, u, v)];
  }
  // Three pixels of luma 120 in a row on 100: only the middle one keeps
  // two steep neighbours.
  void Steep3(int32_t x, int32_t r) {
    for (int32_t k = 0; k < 3; ++k) picture.Y(x + k, r) = 120;
  }

  CuePicture picture;
  FocusDepthCue cue;
};

// No steep pixel: every block is background, every whole block inside the
// picture is sampled (100 x 100: block rows and columns 0..11), and the map
// is 0 since the region mask is 0 everywhere.
TEST(FocusDepthCue, FlatPictureIsAllBackground) {
  FocusRun f(100, 100);
  // Rows and columns from 96 in a neighbouring bin, one grey level apart.
  for (int32_t r = 0; r < f.picture.rows; ++r)
    for (int32_t x = 0; x < f.picture.pitch; ++x) f.picture.Y(x, r) = x >= 96 || r >= 96 ? 96 : 95;
  const DepthCueResult result = f.Run();
  EXPECT_TRUE(result.bValid);
  EXPECT_EQ(result.nConfidence, 255);
  EXPECT_TRUE(f.picture.MapIsZero());
  for (int32_t b = 0; b < f.cue.m_nBlockCount; ++b) ASSERT_EQ(f.cue.m_pBlockMap[b], FOCUS_BLOCK_BACKGROUND) << b;
  EXPECT_EQ(f.BinWeight(95, 128, 128), int64_t{255} * 64 * 144);
  EXPECT_EQ(f.BinWeight(96, 128, 128), 0);
  // A second run adds to the histogram; Prepare clears it.
  f.Run();
  EXPECT_EQ(f.BinWeight(95, 128, 128), int64_t{255} * 64 * 144 * 2);
  f.cue.Prepare();
  f.Run();
  EXPECT_EQ(f.BinWeight(95, 128, 128), int64_t{255} * 64 * 144);
}

// Which steep pixels survive the removal of isolated ones.
TEST(FocusDepthCue, IsolatedSteepPixelsAreRemoved) {
  FocusRun f(64, 64);
  f.picture.Y(10, 10) = 120;  // alone
  f.Steep3(20, 30);           // three in a row
  // A pair of luma 124 (steep in the edge rows too): kept in the first and
  // the last row, where the own row counts twice, removed in between.
  for (int32_t r : {0, 40, 63}) f.picture.Y(40, r) = f.picture.Y(41, r) = 124;
  f.cue.ComputeSteepGradient(f.picture.y.data(), nullptr, nullptr, f.picture.pitch);
  const std::vector<std::pair<int32_t, int32_t>> steep = {{10, 10}, {20, 30}, {21, 30}, {22, 30}, {40, 0},
                                                          {41, 0},  {40, 40}, {41, 40}, {40, 63}, {41, 63}};
  int32_t count = 0;
  for (int32_t i = 0; i < 64 * 64; ++i) count += f.cue.m_pSteepGradient[i] != 0;
  EXPECT_EQ(count, int32_t(steep.size()));
  for (const auto& [x, r] : steep) EXPECT_GT(f.cue.m_pSteepGradient[r * 64 + x], 140) << x << "," << r;
  EXPECT_EQ(f.cue.m_pSteepGradient[10 * 64 + 10], 240);  // 16 x 120 - 1680

  f.cue.ErodeGradientCandidate();
  const std::vector<std::pair<int32_t, int32_t>> kept = {{21, 30}, {40, 0}, {41, 0}, {40, 63}, {41, 63}};
  count = 0;
  for (int32_t i = 0; i < 64 * 64; ++i) count += f.cue.m_pGradientCandidate[i] != 0;
  EXPECT_EQ(count, int32_t(kept.size()));
  for (const auto& [x, r] : kept) EXPECT_EQ(f.Candidate(x, r), f.cue.m_pSteepGradient[r * 64 + x]) << x << "," << r;

  // A lone pixel makes no candidate block.
  FocusRun lone(64, 64);
  lone.picture.Y(10, 10) = 120;
  EXPECT_TRUE(lone.Run().bValid);
  for (int32_t b = 0; b < lone.cue.m_nBlockCount; ++b) EXPECT_NE(lone.cue.m_pBlockMap[b], FOCUS_BLOCK_CANDIDATE) << b;
}

// Detail marks every block within four block rows and columns, clipped.
TEST(FocusDepthCue, CandidateWindows) {
  struct Case {
    int32_t blockRow, blockColumn;
    int32_t r0, r1, c0, c1;  // the window, inclusive
  } cases[] = {
      {0, 0, 0, 4, 0, 4},      // corner: 5 x 5
      {8, 8, 4, 12, 4, 12},    // inside: 9 x 9
      {15, 2, 11, 15, 0, 6},   // bottom edge
  };
  for (const Case& c : cases) {
    FocusRun f(128, 128);
    f.Steep3(c.blockColumn * 8 + 2, c.blockRow * 8 + 3);
    f.Run();
    for (int32_t r = 0; r < 16; ++r)
      for (int32_t col = 0; col < 16; ++col) {
        const bool inside = r >= c.r0 && r <= c.r1 && col >= c.c0 && col <= c.c1;
        ASSERT_EQ(f.Block(r, col), inside ? FOCUS_BLOCK_CANDIDATE : FOCUS_BLOCK_BACKGROUND)
            << "detail at " << c.blockRow << "," << c.blockColumn << ": block " << r << "," << col;
      }
  }
}

TEST(FocusDepthCue, RefusedPictures) {
  struct Case {
    const char* name;
    int32_t width, height;
  } small[] = {{"width 7", 7, 64}, {"height 7", 64, 7}};
  for (const Case& c : small) {
    FocusRun f(c.width, c.height);
    const DepthCueResult r = f.Run();
    EXPECT_FALSE(r.bValid) << c.name;
    EXPECT_EQ(r.nConfidence, 0) << c.name;
    EXPECT_TRUE(f.picture.MapIsZero()) << c.name;
  }
  // Candidates over every border block (8 x 8 blocks, detail at 3, 3).
  FocusRun covered(64, 64);
  covered.Steep3(26, 27);
  const DepthCueResult r = covered.Run();
  EXPECT_FALSE(r.bValid);
  EXPECT_EQ(r.nConfidence, 0);
  EXPECT_TRUE(covered.picture.MapIsZero());
  // Background only in the partial blocks of the bottom rows: 64 x 72 has
  // block rows 0..9, of which 0..7 are sampled; detail at row 3 covers 0..7.
  FocusRun partial(64, 72);
  partial.Steep3(26, 27);
  EXPECT_FALSE(partial.Run().bValid);
  EXPECT_TRUE(partial.picture.MapIsZero());
  EXPECT_EQ(partial.Block(8, 0), FOCUS_BLOCK_BACKGROUND);
}

// A ring of candidate blocks (detail every 6 blocks on the square of block
// rows and columns 6 and 24) encloses block rows and columns 11..19, which
// stay empty; outside, the background is sampled, its one colour the centre
// (104, 136, 136) of its bin. The enclosed region's colour is 101 from it
// (colour value 200); a 10 x 10 basin of background colour (value 35)
// inside the region is raised by the closing's hole fill.
struct RingPicture : FocusRun {
  RingPicture() : FocusRun(448, 256) {
    for (int32_t k = 6; k <= 24; k += 6)
      for (const auto& [row, column] : {std::pair{6, k}, {24, k}, {k, 6}, {k, 24}}) Steep3(column * 8 + 2, row * 8 + 3);
    picture.FillChroma(88, 88, 160, 160, 187, 88);
    picture.FillChroma(120, 120, 130, 130, 128, 128);
  }
};

TEST(FocusDepthCue, EnclosedRegionKeepsItsColourValue) {
  RingPicture f;
  const DepthCueResult result = f.Run();
  ASSERT_TRUE(result.bValid);
  EXPECT_EQ(result.nConfidence, 255);
  EXPECT_EQ(f.Block(15, 15), FOCUS_BLOCK_EMPTY);
  EXPECT_EQ(f.Block(6, 6), FOCUS_BLOCK_CANDIDATE);
  EXPECT_EQ(f.Block(0, 0), FOCUS_BLOCK_BACKGROUND);
  EXPECT_EQ(f.Block(30, 15), FOCUS_BLOCK_BACKGROUND);
  EXPECT_EQ(f.BinWeight(100, 187, 88), 0);  // the enclosed colour was not sampled
  ASSERT_EQ(f.cue.m_colorModel.m_nColorCount, 1);
  EXPECT_EQ(f.cue.m_colorModel.m_pColors[0].nU, 136);  // the centre of bin 8
  // Inside the region: its colour value, and the basin filled to it.
  EXPECT_EQ(f.picture.Map(100, 100), 200);
  EXPECT_EQ(f.picture.Map(150, 140), 200);
  for (int32_t r = 120; r < 130; ++r)
    for (int32_t x = 120; x < 130; ++x) ASSERT_EQ(f.picture.Map(x, r), 200) << x << "," << r;
  // The ring keeps the background's value 35; the mask falls off by 2 a
  // pixel from it, to nothing 128 pixels out.
  EXPECT_EQ(f.picture.Map(60, 60), 35);
  EXPECT_EQ(f.picture.Map(240, 128), (238 * 35) >> 8);  // 9 pixels right of the ring
  EXPECT_EQ(f.picture.Map(440, 128), 0);
  EXPECT_EQ(f.picture.Map(440, 3), 0);
}

TEST(FocusDepthCue, MapIsTheSameOnOneThreeAndEightWorkItems) {
  std::vector<uint8_t> first;
  for (int threads : {1, 3, 8}) {
    const auto f = MakeWithThreads<RingPicture>(threads);
    ASSERT_EQ(f->cue.m_colorModel.m_nThreadCount, threads);
    // Some texture in the chroma, so that the map varies.
    for (size_t i = 0; i < f->picture.u.size(); ++i) f->picture.u[i] = uint8_t(f->picture.u[i] + (i * 7919) % 23);
    ASSERT_TRUE(f->Run().bValid) << threads;
    if (first.empty())
      first = f->picture.map;
    else
      EXPECT_EQ(f->picture.map, first) << threads;
  }
}

}  // namespace
}  // namespace photo
