// The scan-line flood fill and its queue, region thickness, both hole
// fillers, opening and closing on the workers, feathering,
// the face skin mask and the person region.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FailingAlloc.h"
#include "FakeHost.h"
#include "skin/engine/SkinBeautify.h"

namespace {

using engutil::QvImage;
using engutil::QvImagePtr;
using engutil::QvPoint;
using engutil::QvRect;
using skin::SBConnectedComponent;
using skin::SBFloodFillTool;
using skin::SBQueue;
using skin::SBShortPoint;
using skin::SkinBeautify;

std::unique_ptr<SkinBeautify> MakeEngine(int threads) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", threads}});
  return std::make_unique<SkinBeautify>();
}

SkinBeautify& Engine() {
  static const std::unique_ptr<SkinBeautify> engine = MakeEngine(4);
  return *engine;
}

// A mask from rows of '#' (255) and '.' (0), with a stride wider than the
// width so that writes past a row show.
struct Mask {
  explicit Mask(const std::vector<std::string>& rows, int pad = 3)
      : width(int(rows[0].size())), height(int(rows.size())), stride(width + pad),
        pixels(size_t(stride) * size_t(height), 7) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) at(x, y) = rows[size_t(y)][size_t(x)] == '#' ? 255 : 0;
  }
  Mask(int w, int h, uint8_t v) : width(w), height(h), stride(w), pixels(size_t(w) * size_t(h), v) {}
  uint8_t& at(int x, int y) { return pixels[size_t(y) * size_t(stride) + size_t(x)]; }
  std::string Row(int y) {
    std::string s;
    for (int x = 0; x < width; ++x) s += at(x, y) == 255 ? '#' : at(x, y) == 0 ? '.' : char('0' + at(x, y) % 10);
    return s;
  }
  std::vector<std::string> Rows() {
    std::vector<std::string> r;
    for (int y = 0; y < height; ++y) r.push_back(Row(y));
    return r;
  }
  QvImage Header() {
    return QvImage{width, height, 8, 1, stride, QvRect{0, 0, width, height}, pixels.data(), true};
  }
  IppiSize Size() const { return IppiSize{width, height}; }
  int width, height, stride;
  std::vector<uint8_t> pixels;
};

TEST(SBQueue, GrowsByDoublingAndSqueezesAConsumedFront) {
  SBQueue<SBShortPoint> q;
  SBShortPoint p{};
  EXPECT_FALSE(q.Pop(p));
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(q.Push({uint16_t(i), 0}));
  EXPECT_EQ(q.capacity, 16);
  ASSERT_TRUE(q.Push({16, 0}));  // head 0 < 8: doubles
  EXPECT_EQ(q.capacity, 32);
  EXPECT_EQ(q.head, 0);
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(q.Pop(p));
  EXPECT_EQ(p.x, 15);
  for (int i = 17; i < 32; ++i) ASSERT_TRUE(q.Push({uint16_t(i), 0}));
  EXPECT_EQ(q.head + q.count, 32);
  ASSERT_TRUE(q.Push({32, 0}));  // head 16 >= 16: squeezed, not grown
  EXPECT_EQ(q.capacity, 32);
  EXPECT_EQ(q.head, 0);
  EXPECT_EQ(q.count, 17);
  for (int i = 16; i <= 32; ++i) {
    ASSERT_TRUE(q.Pop(p));
    EXPECT_EQ(p.x, i);
  }
  EXPECT_TRUE(q.Empty());
  q.Reset();
  EXPECT_EQ(q.items, nullptr);
  EXPECT_EQ(q.capacity, 0);
}

TEST(SBFloodFill, RefusedCallsTouchNothing) {
  Mask m({"....", "....", "...."});
  SBFloodFillTool tool;
  SBConnectedComponent c;
  c.area = 99;
  EXPECT_FALSE(tool.FloodFill_4Connect(m.pixels.data(), m.stride, {0, 0}, 9, c));  // uninitialised
  EXPECT_FALSE(tool.Initialize(0, 3));
  EXPECT_FALSE(tool.initialized());
  ASSERT_TRUE(tool.Initialize(m.width, m.height));
  const QvPoint outside[] = {{-1, 0}, {0, -1}, {4, 0}, {0, 3}};
  for (const QvPoint& s : outside) EXPECT_FALSE(tool.FloodFill_4Connect(m.pixels.data(), m.stride, s, 9, c));
  EXPECT_FALSE(tool.FloodFill_4Connect(nullptr, m.stride, {0, 0}, 9, c));
  EXPECT_FALSE(tool.FloodFill_4Connect(m.pixels.data(), m.width - 1, {0, 0}, 9, c));
  EXPECT_EQ(c.area, 99);
  EXPECT_EQ(m.Rows(), (std::vector<std::string>{"....", "....", "...."}));
  SBFloodFillTool huge;
  ASSERT_TRUE(huge.Initialize(65537, 1));
  EXPECT_FALSE(huge.FloodFill_4Connect(m.pixels.data(), 65537, {0, 0}, 9, c));
  EXPECT_EQ(c.area, 99);
}

TEST(SBFloodFill, SeedValueEqualToFillSucceedsEmpty) {
  Mask m({"##.", "#.."});
  SBFloodFillTool tool;
  ASSERT_TRUE(tool.Initialize(m.width, m.height));
  SBConnectedComponent c;
  ASSERT_TRUE(tool.FloodFill_8Connect(m.pixels.data(), m.stride, {1, 0}, 255, c));
  EXPECT_EQ(c.area, 0);
  EXPECT_EQ(c.value, 255);
  EXPECT_EQ(c.rect.x, 1);
  EXPECT_EQ(c.rect.y, 0);
  EXPECT_EQ(c.rect.width, 0);
  EXPECT_EQ(c.rect.height, 0);
  EXPECT_EQ(m.Rows(), (std::vector<std::string>{"##.", "#.."}));
}

TEST(SBFloodFill, ConnectivityShapesAndEdges) {
  struct Case {
    std::vector<std::string> rows;
    QvPoint seed;
    bool eight;
    std::vector<std::string> filled;
    int area;
    QvRect rect;
  };
  const Case cases[] = {
      // A diagonal gap separates four-connected regions and joins eight.
      {{"#...", ".#..", "..#."}, {0, 0}, false, {"5...", ".#..", "..#."}, 1, {0, 0, 1, 1}},
      {{"#...", ".#..", "..#."}, {0, 0}, true, {"5...", ".5..", "..5."}, 3, {0, 0, 3, 3}},
      // A U entered at the top of one arm: both arms, one box.
      {{"#...#", "#...#", "#...#", "#####"}, {0, 0}, false, {"5...5", "5...5", "5...5", "55555"}, 11, {0, 0, 5, 4}},
      // Started at the far arm's foot, climbing first.
      {{"#.#.#", "#.#.#", "#####"}, {4, 1}, false, {"5.5.5", "5.5.5", "55555"}, 11, {0, 0, 5, 3}},
      // The right and bottom edges, and nothing past the row's end.
      {{"....", "..##", ".###"}, {3, 2}, false, {"....", "..55", ".555"}, 5, {1, 1, 3, 2}},
      // Filling the background around a ring leaves its inside.
      {{".....", ".###.", ".#.#.", ".###.", "....."}, {0, 0}, false,
       {"55555", "5###5", "5#.#5", "5###5", "55555"}, 16, {0, 0, 5, 5}},
  };
  for (const Case& k : cases) {
    Mask m(k.rows);
    SBFloodFillTool tool;
    ASSERT_TRUE(tool.Initialize(m.width, m.height));
    SBConnectedComponent c;
    const uint8_t seedValue = m.at(k.seed.x, k.seed.y);
    ASSERT_TRUE(k.eight ? tool.FloodFill_8Connect(m.pixels.data(), m.stride, k.seed, 5, c)
                        : tool.FloodFill_4Connect(m.pixels.data(), m.stride, k.seed, 5, c));
    std::vector<std::string> expected = k.filled;
    // '.' in the pictures of background fills stands for the seed value.
    if (seedValue == 0)
      for (auto& r : expected)
        for (char& ch : r) ch = ch == '#' ? '!' : ch;
    for (auto& r : expected)
      for (char& ch : r) ch = ch == '!' ? '#' : ch;
    EXPECT_EQ(m.Rows(), expected) << k.rows[0];
    EXPECT_EQ(c.area, k.area) << k.rows[0];
    EXPECT_EQ(c.rect.x, k.rect.x);
    EXPECT_EQ(c.rect.y, k.rect.y);
    EXPECT_EQ(c.rect.width, k.rect.width);
    EXPECT_EQ(c.rect.height, k.rect.height);
    for (int y = 0; y < m.height; ++y)
      for (int x = m.width; x < m.stride; ++x) EXPECT_EQ(m.pixels[size_t(y * m.stride + x)], 7);
  }
}

TEST(SBFloodFill, FailedQueueStopsTheFill) {
  // A comb: every tooth is a run of its own in the row below the spine, so
  // the down queue needs more than its first 16 slots.
  std::vector<std::string> rows = {std::string(64, '#'), std::string(), std::string()};
  for (int x = 0; x < 64; ++x) rows[1] += x % 2 == 0 ? '#' : '.';
  rows[2] = rows[1];
  Mask m(rows);
  SBFloodFillTool tool;
  ASSERT_TRUE(tool.Initialize(m.width, m.height));
  SBConnectedComponent c;
  failalloc::FailAfter(1);
  testing::internal::CaptureStdout();
  const bool ok = tool.FloodFill_4Connect(m.pixels.data(), m.stride, {0, 0}, 5, c);
  const std::string printed = testing::internal::GetCapturedStdout();
  failalloc::FailNone();
  EXPECT_FALSE(ok);
  EXPECT_EQ(printed, "memory alloc fail: " + std::to_string(ENOMEM) + "\n");
  EXPECT_EQ(m.Row(0), std::string(64, '5'));  // the spine was written
  EXPECT_EQ(c.area, 64);
  // The next fill works.
  Mask again(rows);
  ASSERT_TRUE(tool.FloodFill_4Connect(again.pixels.data(), again.stride, {0, 0}, 5, c));
  EXPECT_EQ(c.area, 64 + 32 * 2);
}

TEST(SkinMasks, RegionThickness) {
  struct Case {
    std::vector<std::string> rows;
    int thickness;
  };
  const Case cases[] = {
      {{"....", "...."}, 0},
      {{"....", ".#..", "...."}, 1},
      {{".......", ".#####.", ".#####.", ".#####.", ".#####.", ".#####.", "......."}, 3},
      {{"#######", "#######", "#######", "#######"}, 2},
      // Touching the left border: the border counts as background.
      {{"###....", "###....", "###...."}, 2},
  };
  for (const Case& k : cases) {
    Mask m(k.rows);
    QvImage header = m.Header();
    EXPECT_EQ(Engine().ComputeRegionThickness(&header), k.thickness) << k.rows[0];
  }
  EXPECT_EQ(Engine().ComputeRegionThickness(nullptr), 0);
}

TEST(SkinMasks, HoleFillingBothWays) {
  struct Case {
    std::vector<std::string> rows, filled;
  };
  const Case cases[] = {
      {{".....", ".###.", ".....", "....."}, {".....", ".###.", ".....", "....."}},
      {{".....", ".###.", ".#.#.", ".###.", "....."}, {".....", ".###.", ".###.", ".###.", "....."}},
      {{"..#..", ".#.#.", "#...#", "#...#", "....."}, {"..#..", ".#.#.", "#...#", "#...#", "....."}},
      {{"###", "###"}, {"###", "###"}},
      {{"...", "..."}, {"...", "..."}},
      // A ring whose inside touches the border through a diagonal only:
      // four-connected, the inside is a hole.
      {{"####.", "#..#.", "####.", "....."}, {"####.", "####.", "####.", "....."}},
  };
  for (const Case& k : cases) {
    Mask ipp(k.rows), sb(k.rows);
    QvImage ih = ipp.Header(), sh = sb.Header();
    int bytes = 0;
    ippiFloodFillGetSize(ipp.Size(), &bytes);
    std::vector<Ipp8u> buffer(size_t(std::max(bytes, 1)));
    ASSERT_TRUE(Engine().FillHoleBinaryByIPPFloodFill(&ih, buffer.data()));
    SBFloodFillTool tool;
    ASSERT_TRUE(tool.Initialize(sb.width, sb.height));
    ASSERT_TRUE(Engine().FillHoleBinaryBySBFloodFill(&sh, tool));
    EXPECT_EQ(ipp.Rows(), k.filled) << k.rows[0];
    EXPECT_EQ(sb.Rows(), k.filled) << k.rows[0];
  }
  // Random masks: both forms agree.
  std::mt19937 rng(5);
  for (int round = 0; round < 20; ++round) {
    Mask a(37, 23, 0);
    for (auto& p : a.pixels) p = rng() % 100 < 45 ? 255 : 0;
    Mask b = a;
    QvImage ah = a.Header(), bh = b.Header();
    int bytes = 0;
    ippiFloodFillGetSize(a.Size(), &bytes);
    std::vector<Ipp8u> buffer(size_t(std::max(bytes, 1)));
    ASSERT_TRUE(Engine().FillHoleBinaryByIPPFloodFill(&ah, buffer.data()));
    SBFloodFillTool tool;
    ASSERT_TRUE(tool.Initialize(b.width, b.height));
    ASSERT_TRUE(Engine().FillHoleBinaryBySBFloodFill(&bh, tool));
    EXPECT_EQ(a.pixels, b.pixels) << round;
  }
  // A tool of another size is refused.
  Mask m({"...", "..."});
  QvImage h = m.Header();
  SBFloodFillTool wrong;
  ASSERT_TRUE(wrong.Initialize(4, 2));
  EXPECT_FALSE(Engine().FillHoleBinaryBySBFloodFill(&h, wrong));
}

Mask Blobs(int w, int h, unsigned seed) {
  Mask m(w, h, 0);
  std::mt19937 rng(seed);
  for (int i = 0; i < 40; ++i) {
    const int cx = int(rng() % unsigned(w)), cy = int(rng() % unsigned(h)), r = 1 + int(rng() % 9);
    for (int y = std::max(0, cy - r); y < std::min(h, cy + r); ++y)
      for (int x = std::max(0, cx - r); x < std::min(w, cx + r); ++x) m.at(x, y) = 255;
  }
  return m;
}

// Erosion (all 255 in the window) then dilation, or the reverse, with the
// edge replicated: the reference the window sums must match.
void NaiveMorph(Mask& m, int k, bool opening) {
  const int d = (k - 1) / 2;
  auto pass = [&](bool erode) {
    Mask src = m;
    for (int y = 0; y < m.height; ++y)
      for (int x = 0; x < m.width; ++x) {
        bool all = true, any = false;
        for (int j = -d; j < k - d; ++j)
          for (int i = -d; i < k - d; ++i) {
            const uint8_t v = src.at(std::clamp(x + i, 0, m.width - 1), std::clamp(y + j, 0, m.height - 1));
            all = all && v == 255;
            any = any || v == 255;
          }
        m.at(x, y) = (erode ? all : any) ? 255 : 0;
      }
  };
  pass(opening);
  pass(!opening);
}

TEST(SkinMasks, OpeningAndClosing) {
  // A speck smaller than the window goes, a larger square stays, a region
  // on the border stays; closing fills a one-pixel gap.
  Mask open({"##.......", "##.......", ".....###.", "..#..###.", ".....###.", "........."});
  Engine().BinaryImageMorphing(open.pixels.data(), open.stride, open.Size(), 3, true);
  EXPECT_EQ(open.Rows(), (std::vector<std::string>{"##.......", "##.......", ".....###.", ".....###.",
                                                   ".....###.", "........."}));
  Mask close({"###.###", "###.###", "###.###"});
  Engine().BinaryImageMorphing(close.pixels.data(), close.stride, close.Size(), 3, false);
  EXPECT_EQ(close.Rows(), (std::vector<std::string>{"#######", "#######", "#######"}));
  // Levels between 0 and 255: the erosion counts only 255, the dilation
  // anything but 0.
  const std::vector<std::string> block{".........", ".........", "..#####..", "..#####..", "..#####..",
                                       "..#####..", "..#####..", ".........", "........."};
  Mask grey(block);
  for (uint8_t& v : grey.pixels)
    if (v == 255) v = 128;
  Mask greyClosed = grey;
  Engine().BinaryImageMorphing(grey.pixels.data(), grey.stride, grey.Size(), 3, true);
  EXPECT_EQ(grey.Rows(), std::vector<std::string>(9, "........."));
  Engine().BinaryImageMorphing(greyClosed.pixels.data(), greyClosed.stride, greyClosed.Size(), 3, false);
  EXPECT_EQ(greyClosed.Rows(), block);
  Mask one = Blobs(50, 40, 1), before = one;
  Engine().BinaryImageMorphing(one.pixels.data(), one.stride, one.Size(), 1, true);
  EXPECT_EQ(one.pixels, before.pixels);

  // Odd and even windows against the reference; 1 and 8 workers alike
  // (250 rows: several bands of at least 100).
  auto eight = MakeEngine(8);
  auto single = MakeEngine(1);
  for (int k : {3, 4, 7}) {
    for (bool opening : {true, false}) {
      Mask a = Blobs(120, 250, unsigned(k)), b = a, ref = a;
      single->BinaryImageMorphing(a.pixels.data(), a.stride, a.Size(), k, opening);
      eight->BinaryImageMorphing(b.pixels.data(), b.stride, b.Size(), k, opening);
      NaiveMorph(ref, k, opening);
      EXPECT_EQ(a.pixels, ref.pixels) << k << opening;
      EXPECT_EQ(b.pixels, ref.pixels) << k << opening;
    }
  }
}

TEST(SkinMasks, OpeningAndClosingMatchTheWindowRuleAtEveryEdge) {
  // Pictures narrower or shorter than the window, widths off any vector
  // step, heights over several bands of rows, odd, even and wide windows;
  // rectangles and single specks on a stride past the width whose bytes
  // stay as they were.
  struct Case {
    int w, h, k;
  };
  const Case cases[] = {{1, 1, 7},  {3, 2, 7},    {15, 40, 7},  {17, 9, 5},  {33, 301, 7},
                        {47, 230, 8}, {260, 7, 9}, {70, 205, 16}, {5, 260, 2}, {531, 211, 7}};
  auto eight = MakeEngine(8);
  auto single = MakeEngine(1);
  for (const Case& c : cases) {
    std::mt19937 rng(unsigned(c.w * 7 + c.h + c.k));
    std::vector<std::string> rows(size_t(c.h), std::string(size_t(c.w), '.'));
    for (int i = 0; i < c.w * c.h / 20 + 3; ++i) {
      const int x0 = int(rng() % unsigned(c.w)), y0 = int(rng() % unsigned(c.h));
      const int rw = i % 4 == 0 ? 1 : 1 + int(rng() % 14), rh = i % 4 == 0 ? 1 : 1 + int(rng() % 14);
      const char v = i % 5 == 4 ? '.' : '#';
      for (int y = y0; y < std::min(c.h, y0 + rh); ++y)
        for (int x = x0; x < std::min(c.w, x0 + rw); ++x) rows[size_t(y)][size_t(x)] = v;
    }
    for (bool opening : {true, false}) {
      Mask a(rows, 5), b = a, ref = a;
      single->BinaryImageMorphing(a.pixels.data(), a.stride, a.Size(), c.k, opening);
      eight->BinaryImageMorphing(b.pixels.data(), b.stride, b.Size(), c.k, opening);
      NaiveMorph(ref, c.k, opening);
      EXPECT_EQ(a.pixels, ref.pixels) << c.w << " x " << c.h << " k " << c.k << " opening " << opening;
      EXPECT_EQ(b.pixels, ref.pixels) << c.w << " x " << c.h << " k " << c.k << " opening " << opening;
    }
  }
  // A window far wider than the picture reaches all of it, as one of twice
  // its longer side does, and sizes nothing by its own width.
  const std::vector<std::string> rows = {"#################", "####.############", "#################",
                                         "#################", "#################", "#################",
                                         "#################", "#################", "#################"};
  for (bool opening : {true, false}) {
    Mask a(rows, 5), ref = a;
    eight->BinaryImageMorphing(a.pixels.data(), a.stride, a.Size(), 1 << 30, opening);
    NaiveMorph(ref, 34, opening);
    EXPECT_EQ(a.pixels, ref.pixels) << "opening " << opening;
  }
}

TEST(SkinMasks, OpeningALargeWhiteMaskPastTwoToThe31) {
  // 255 x 9000 x 1000 passes 2^31 in the integral image.
  Mask m(9000, 1000, 255);
  Engine().BinaryImageMorphing(m.pixels.data(), m.stride, m.Size(), 5, true);
  EXPECT_EQ(std::count(m.pixels.begin(), m.pixels.end(), 255), int64_t(9000) * 1000);
}

TEST(SkinMasks, ScratchThatCannotBeHadLeavesTheMask) {
  auto engine = MakeEngine(1);
  Mask m = Blobs(60, 40, 3), before = m;
  failalloc::FailAfter(0);
  testing::internal::CaptureStdout();
  engine->BinaryImageMorphing(m.pixels.data(), m.stride, m.Size(), 5, true);
  const std::string printed = testing::internal::GetCapturedStdout();
  failalloc::FailNone();
  EXPECT_EQ(printed, "memory alloc fail: " + std::to_string(ENOMEM) + "\n");
  EXPECT_EQ(m.pixels, before.pixels);
  failalloc::FailAfter(0);
  testing::internal::CaptureStdout();
  engine->BinaryImageToSkinFeatherImage(m.pixels.data(), m.stride, m.Size(), 1, 3);
  testing::internal::GetCapturedStdout();
  failalloc::FailNone();
  EXPECT_EQ(m.pixels, before.pixels);
  // The next call works.
  engine->BinaryImageMorphing(m.pixels.data(), m.stride, m.Size(), 5, true);
  NaiveMorph(before, 5, true);
  EXPECT_EQ(m.pixels, before.pixels);
}

TEST(SkinMasks, Feathering) {
  // Both radii 0: unchanged. Erosion 0: a box average with 0 outside.
  Mask m({"###..", "###..", "###.."});
  Mask same = m;
  Engine().BinaryImageToSkinFeatherImage(m.pixels.data(), m.stride, m.Size(), 0, 0);
  EXPECT_EQ(m.pixels, same.pixels);
  Engine().BinaryImageToSkinFeatherImage(m.pixels.data(), m.stride, m.Size(), 0, 1);
  // (0,0): four 255s of nine, rounded; (1,1): all nine; (3,1): three.
  EXPECT_EQ(m.at(0, 0), (4 * 255 + 4) / 9);
  EXPECT_EQ(m.at(1, 1), 255);
  EXPECT_EQ(m.at(3, 1), (3 * 255 + 4) / 9);
  EXPECT_EQ(m.at(4, 1), 0);

  // Erosion by 1 first, the mask's edge replicated: columns 0 and 1 of the
  // 3-wide bar survive in every row; the average then reads 0 outside.
  Mask e({"###..", "###..", "###..", "###.."});
  Engine().BinaryImageToSkinFeatherImage(e.pixels.data(), e.stride, e.Size(), 1, 1);
  EXPECT_EQ(e.at(2, 1), (3 * 255 + 4) / 9);
  EXPECT_EQ(e.at(0, 1), (6 * 255 + 4) / 9);
  // An erosion wider than the blur stays inside its padding.
  Mask wide = Blobs(40, 30, 9);
  Engine().BinaryImageToSkinFeatherImage(wide.pixels.data(), wide.stride, wide.Size(), 4, 1);

  // FeatherMask: radius 0 copies; radius 1 fades at the border.
  Mask src({"#####", "#####", "#####"}), dst(5, 3, 9);
  Engine().FeatherMask(src.pixels.data(), src.stride, dst.pixels.data(), dst.stride, src.Size(), 0);
  EXPECT_EQ(dst.Rows(), src.Rows());
  Engine().FeatherMask(src.pixels.data(), src.stride, dst.pixels.data(), dst.stride, src.Size(), 1);
  EXPECT_EQ(dst.at(2, 1), 255);
  EXPECT_EQ(dst.at(0, 0), (4 * 255 + 4) / 9);
  EXPECT_EQ(dst.at(2, 0), (6 * 255 + 4) / 9);
}

TEST(SkinMasks, FaceSkinMaskHasBoxHoles) {
  SkinBeautify& engine = Engine();
  // A diamond-ish contour about (50, 50); eyes and mouth as small quads.
  const QvPoint contour[10] = {{20, 30}, {20, 60}, {35, 80}, {50, 90}, {65, 80},
                               {80, 60}, {80, 30}, {65, 20}, {35, 20}, {20, 30}};
  for (int i = 0; i < 10; ++i) engine.m_face_contour_polygon[i] = contour[i];
  const QvPoint leftEye[4] = {{30, 40}, {35, 37}, {40, 40}, {35, 43}};
  const QvPoint rightEye[4] = {{60, 40}, {65, 37}, {70, 40}, {65, 43}};
  const QvPoint mouth[4] = {{40, 70}, {50, 66}, {60, 70}, {50, 75}};
  for (int i = 0; i < 4; ++i) {
    engine.m_left_eye_quad[i] = leftEye[i];
    engine.m_right_eye_quad[i] = rightEye[i];
    engine.m_mouth_quad[i] = mouth[i];
  }
  QvImagePtr map(engutil::qvCreateImage({100, 100}, 8, 1));
  std::memset(map->imageData, 77, size_t(map->rowStride) * 100);
  engine.ComputeFaceSkinMask(map.get(), QvRect{}, SB_FaceAlignData{});
  auto at = [&](int x, int y) { return map->imageData[int64_t(map->rowStride) * y + x]; };
  EXPECT_EQ(at(50, 55), 255);  // inside
  EXPECT_EQ(at(5, 5), 0);      // outside
  EXPECT_EQ(at(50, 20), 255);  // the contour line itself
  // The eye's box corners are cut, not only its diamond.
  EXPECT_EQ(at(31, 38), 0);
  EXPECT_EQ(at(39, 42), 0);
  EXPECT_EQ(at(41, 38), 255);
  EXPECT_EQ(at(41, 66), 0);
  EXPECT_EQ(at(59, 74), 0);
  EXPECT_EQ(at(69, 42), 0);
}

TEST(SkinMasks, PersonRegion) {
  SkinBeautify& engine = Engine();
  SB_FaceAlignData landmarks{};
  const float xs[8] = {120, 110, 115, 130, 270, 280, 275.5f, 260};  // 29 ... 36
  for (int i = 0; i < 8; ++i) landmarks.points[29 + i] = {xs[i], 0};
  engine.m_active_face_rect = QvRect{100, 160, 200, 120};
  const QvRect ref{50, 40, 400, 500};
  QvRect r = engine.GetPersonRegion(ref, landmarks, {400, 500});
  EXPECT_EQ(r.x, 60);                 // 110 - 50
  EXPECT_EQ(r.width, 230 - 60);       // 280 - 50
  EXPECT_EQ(r.y, 160 - 40 - 40);      // a third of 120 above
  EXPECT_EQ(r.height, 300);           // 2.5 x 120
  // Bounds clamp; a face low in the reference: zero or negative height.
  engine.m_active_face_rect = QvRect{100, 500, 200, 120};
  r = engine.GetPersonRegion(ref, landmarks, {400, 420});
  EXPECT_EQ(r.y, 419);
  EXPECT_LE(r.height, 0);
  // Landmarks that are no numbers stay in bounds.
  landmarks.points[29].x = NAN;
  r = engine.GetPersonRegion(ref, landmarks, {400, 500});
  EXPECT_GE(r.x, 0);
  EXPECT_LE(r.x + r.width, 399);
}

}  // namespace
