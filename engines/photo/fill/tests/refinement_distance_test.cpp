// The refinement's patch distances: the vector and plain forms of the masked
// sums and of the variance agree on random patches; every kernel and every cost method against
// refinement_distance_model.py; the fixed values of the cost scale; and the
// early-out, which must not read past the row that ends it (guard pages).
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "refinement_distance_fixture.h"

namespace {

using photo::BlockSADMethod;
using photo::MultiScaleRefinement;
using refinement_test::kH;
using refinement_test::kMS;
using refinement_test::kPS;
using refinement_test::kW;
using refinement_test::Level;
namespace rk = photo::refinement;

constexpr uint32_t kSat = 49939200u, kNoMatch = 99878400u;
const uint32_t kBounds[] = {0u, 1000u, 400000u, 2000000u, 6000000u, kNoMatch, 0xFFFFFFFFu};

void SparseMask(std::mt19937& rng, Level& level, bool hole, int percent) {
  std::uniform_int_distribution<int> d(0, 99);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) (hole ? level.Hole(x, y) : level.Ref(x, y)) = d(rng) < percent ? 255 : 0;
}

// Both forms of the masked sums, the mean distance, the boundary cost and
// the variance; the last three also under masks of any byte value (a
// partial weight) and masks that leave no pixel (-1).
TEST(RefinementDistance, VectorFormEqualsPlainForm) {
  std::mt19937 rng(11);
  Level level, weights;
  std::uniform_int_distribution<int> pos(0, kW - 1), pick(0, 6), byte(0, 255);
  for (uint8_t& b : weights.hole) b = uint8_t(byte(rng));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) weights.Ref(x, y) = x < 20 ? 255 : uint8_t(byte(rng) | 0xF0);
  for (const int spread : {12, 255}) {
    level.Noise(rng, spread);
    SparseMask(rng, level, true, 8);
    SparseMask(rng, level, false, 8);
    for (int k = 0; k < 400; ++k) {
      const int x = pos(rng), y = pos(rng), sx = pos(rng), sy = pos(rng);
      if (k % 7 == 0) level.CopyPatch(sx, sy, x, y);
      auto t = level.PatchOf(x, y), s = level.PatchOf(sx, sy);
      const rk::PatchSide target{{t.p[0], t.p[1], t.p[2]}, kPS}, source{{s.p[0], s.p[1], s.p[2]}, kPS};
      const rk::PatchMask none{nullptr, 0};
      const rk::PatchMask tm{level.HoleAt(x, y), kMS}, rm{level.RefAt(sx, sy), kMS};
      const uint32_t bound = kBounds[pick(rng)];
      for (const auto& [a, b] : {std::pair{tm, rm}, std::pair{tm, none}, std::pair{none, rm}, std::pair{none, none}})
        ASSERT_EQ(rk::MaskedSsdVector(target, source, a, b, bound), rk::MaskedSsdPlain(target, source, a, b, bound))
            << x << "," << y << " <- " << sx << "," << sy << " bound " << bound;
      const rk::PatchMask partial{weights.HoleAt(x, y), kMS}, heavy{weights.RefAt(x, y), kMS};
      for (const rk::PatchMask m : {tm, rm, none, partial, heavy})
        ASSERT_EQ(rk::PatchVarianceVector(source, m), rk::PatchVariancePlain(source, m)) << sx << "," << sy;
      for (const auto& [a, b] : {std::pair{tm, rm}, std::pair{tm, none}, std::pair{none, rm}, std::pair{none, none},
                                 std::pair{partial, heavy}, std::pair{heavy, partial}}) {
        ASSERT_EQ(rk::BoundaryCostVector(target, source, a, b), rk::BoundaryCostPlain(target, source, a, b))
            << x << "," << y << " <- " << sx << "," << sy;
        ASSERT_EQ(rk::MeanMaskedSsdVector(target, source, a, b), rk::MeanMaskedSsdPlain(target, source, a, b))
            << x << "," << y << " <- " << sx << "," << sy;
      }
    }
  }
}

// One pass configuration written out with its queries and their answers.
struct Config {
  bool propagateAll, interior, skipVariance;
};

TEST(RefinementDistance, EveryKernelAndMethodMatchesTheModel) {
  const char* kinds[] = {"ssd2", "ssdsrc", "ssdref", "ssdno", "mean", "bcost", "var", "varno"};
  int config = 0;
  for (const Config c : {Config{false, false, false}, Config{true, false, false}, Config{false, true, false},
                         Config{true, true, true}}) {
    std::mt19937 rng(100 + config);
    Level level;
    level.Noise(rng, config % 2 ? 40 : 255);
    SparseMask(rng, level, true, 6);
    for (int y = 14; y < 24; ++y)
      for (int x = 12; x < 26; ++x) level.Hole(x, y) = 255;
    SparseMask(rng, level, false, 4);
    for (int y = 30; y < 40; ++y)
      for (int x = 0; x < 12; ++x) level.Ref(x, y) = 255;  // a corner where the variance has few or no pixels
    level.Bind();
    MultiScaleRefinement& r = level.r;
    r.m_bPropagateAll = c.propagateAll, r.m_bInteriorBlockDistance = c.interior;
    r.m_bSkipBlockVariance = c.skipVariance;

    std::ostringstream in;
    in << kW << ' ' << kH << ' ' << kPS << ' ' << kMS << ' ' << refinement_test::kPad << ' ' << c.propagateAll << ' '
       << c.interior << ' ' << c.skipVariance << '\n';
    // The queries, then the planes and masks as the answers see them.
    std::uniform_int_distribution<int> pos(0, kW - 1), pick(0, 6), var(-400, 4000);
    std::ostringstream queries;
    std::vector<uint32_t> got;
    struct Query {
      int x, y, dx, dy;
      uint32_t bound;
    };
    std::vector<Query> list;
    for (int k = 0; k < 100; ++k) {
      const int x = pos(rng), y = pos(rng), sx = pos(rng), sy = pos(rng);
      list.push_back(Query{x, y, sx - x, sy - y, kBounds[pick(rng)]});
    }
    // Two copied patches on four disjoint windows, compared both ways.
    level.CopyPatch(30, 30, 8, 8);
    level.CopyPatch(8, 30, 30, 8);
    for (const auto& [x, y, dx, dy] : {std::array{8, 8, 22, 22}, std::array{30, 30, -22, -22},
                                       std::array{30, 8, -22, 22}, std::array{8, 30, 22, -22}})
      list.push_back(Query{x, y, dx, dy, kBounds[pick(rng)] | 1u});
    for (auto* v : {&level.plane[0], &level.plane[1], &level.plane[2], &level.hole, &level.ref}) {
      for (uint8_t b : *v) in << int(b) << ' ';
      in << '\n';
    }
    for (const Query& q : list) {
      const int x = q.x, y = q.y, sx = x + q.dx, sy = y + q.dy;
      auto t = level.PatchOf(x, y), s = level.PatchOf(sx, sy);
      const uint32_t answers[] = {
          r.GetMaskL2SAD(t.p, s.p, level.HoleAt(x, y), level.RefAt(sx, sy), kPS, q.bound),
          r.GetSrcMaskL2SAD(t.p, s.p, level.HoleAt(x, y), kPS, q.bound),
          r.GetRefMaskL2SAD(t.p, s.p, level.RefAt(sx, sy), kPS, q.bound),
          MultiScaleRefinement::GetNoMaskL2SAD(t.p, s.p, kPS, q.bound),
          r.GetMaskL2SADNoPanelty(t.p, s.p, level.RefAt(x, y), level.HoleAt(sx, sy), kPS),
          r.GetBoundaryPenaltyKernel(t.p, s.p, level.HoleAt(x, y), level.RefAt(sx, sy), kPS),
          uint32_t(MultiScaleRefinement::GetBlockVariance(t.p, level.RefAt(x, y), kPS, kMS)),
          uint32_t(MultiScaleRefinement::GetNoMaskBlockVariance(t.p, kPS, 0))};
      for (int i = 0; i < 8; ++i) {
        queries << kinds[i] << ' ' << x << ' ' << y << ' ' << q.dx << ' ' << q.dy << " 0 " << q.bound << " 0\n";
        got.push_back(answers[i]);
      }
      for (int method = 0; method <= 5; ++method) {
        const int tv = var(rng) < 0 ? -1 : var(rng);
        level.At(x, y)->nVariance = tv;
        queries << "dist " << x << ' ' << y << ' ' << q.dx << ' ' << q.dy << ' ' << method << ' ' << q.bound << ' '
                << tv << '\n';
        got.push_back(r.GetBlockDistance(&r.m_BlockSet, x, y, q.dx, q.dy, BlockSADMethod(method), q.bound));
      }
    }
    in << queries.str();

    char dir[] = "/tmp/refinement_distance_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string src = std::string(dir) + "/in.txt", dst = std::string(dir) + "/out.txt";
    std::ofstream(src) << in.str();
    const std::string command = std::string("/usr/bin/python3 ") + VX_DISTANCE_MODEL + " " + src + " " + dst;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream out(dst);
    std::vector<long long> want;
    for (long long v; out >> v;) want.push_back(v);
    ASSERT_EQ(want.size(), got.size());
    int saturated = 0, zero = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      const long long g = want[i] < 0 ? int32_t(got[i]) : (long long)got[i];
      ASSERT_EQ(g, want[i]) << "config " << config << " query " << i;
      saturated += got[i] == kSat, zero += got[i] == 0;
    }
    // The cases reached the early-out and identical patches.
    EXPECT_GT(saturated, 10);
    EXPECT_GT(zero, 3);
    std::remove(src.c_str()), std::remove(dst.c_str()), rmdir(dir);
    ++config;
  }
}

TEST(RefinementDistance, FixedValuesOfTheCostScale) {
  Level level;
  std::mt19937 rng(3);
  level.Noise(rng, 255);
  level.CopyPatch(30, 20, 10, 10);
  level.Bind();
  MultiScaleRefinement& r = level.r;
  auto t = level.PatchOf(10, 10), s = level.PatchOf(30, 20);
  // Identical patches cost nothing in every kernel.
  EXPECT_EQ(r.GetMaskL2SAD(t.p, s.p, level.HoleAt(10, 10), level.RefAt(30, 20), kPS, kNoMatch), 0u);
  EXPECT_EQ(MultiScaleRefinement::GetNoMaskL2SAD(t.p, s.p, kPS, kNoMatch), 0u);
  // A masked target pixel costs 3 x 255^2 whatever its samples.
  level.Hole(5, 7) = 255;
  EXPECT_EQ(r.GetMaskL2SAD(t.p, s.p, level.HoleAt(10, 10), level.RefAt(30, 20), kPS, kNoMatch), 3u * 65025u);
  level.Px(1, 5, 7) ^= 0x55;
  EXPECT_EQ(r.GetMaskL2SAD(t.p, s.p, level.HoleAt(10, 10), level.RefAt(30, 20), kPS, kNoMatch), 3u * 65025u);
  level.Px(1, 5, 7) ^= 0x55;
  level.Hole(5, 7) = 0;

  // The mean distance: every target pixel masked -> 195075; one unmasked
  // pixel -> its three squared differences, each raised to 255^2 where the
  // reference mask is set.
  for (int y = 2; y < 18; ++y)
    for (int x = 2; x < 18; ++x) level.Ref(x, y) = 255;
  EXPECT_EQ(r.GetMaskL2SADNoPanelty(t.p, s.p, level.RefAt(10, 10), level.HoleAt(30, 20), kPS), 195075u);
  level.Ref(4, 6) = 0;
  level.Px(0, 4, 6) = 10, level.Px(1, 4, 6) = 200, level.Px(2, 4, 6) = 0;
  level.Px(0, 24, 16) = 13, level.Px(1, 24, 16) = 190, level.Px(2, 24, 16) = 0;
  EXPECT_EQ(r.GetMaskL2SADNoPanelty(t.p, s.p, level.RefAt(10, 10), level.HoleAt(30, 20), kPS), 9u + 100u);
  level.Hole(24, 16) = 255;
  EXPECT_EQ(r.GetMaskL2SADNoPanelty(t.p, s.p, level.RefAt(10, 10), level.HoleAt(30, 20), kPS), 195075u);
}

TEST(RefinementDistance, VarianceTermByMethod) {
  // Identical patches: S = 0; the texture term is 256 |tv - cv|, or the
  // saturation cost when a variance is missing.
  Level level;
  for (int c = 0; c < 3; ++c)
    for (int y = -8; y < kH + 8; ++y)
      for (int x = -8; x < kW + 8; ++x) level.Px(c, x, y) = c == 0 && y % 2 ? 100 : 0;
  level.Bind();
  MultiScaleRefinement& r = level.r;
  // Rows alternate 0 and 100 in one plane: variance 2500 (the masks are clear).
  ASSERT_EQ(MultiScaleRefinement::GetNoMaskBlockVariance(level.PatchOf(20, 20).p, kPS, 0), 2500);
  struct Case {
    int tv;
    BlockSADMethod method;
    int dx, dy;
    uint32_t want;
  };
  const Case cases[] = {
      {2500, photo::BLOCK_SAD_VARIANCE, 0, 2, 0},
      {2490, photo::BLOCK_SAD_VARIANCE, 0, 2, 2560},
      {2490, photo::BLOCK_SAD_HALF_VARIANCE, 0, 2, 1280},
      {2490, photo::BLOCK_SAD_SQUARED, 0, 2, 0},
      {2490, photo::BLOCK_SAD_VARIANCE_OFFSET, -3, 6, 2560 + 1 + 3},
      {2490, photo::BLOCK_SAD_MEAN, 0, 2, 0},
      {2490, BlockSADMethod(7), 0, 2, 0},
      {-1, photo::BLOCK_SAD_VARIANCE, 0, 2, kSat},
      {-1, photo::BLOCK_SAD_HALF_VARIANCE, 0, 2, kSat / 2},
  };
  for (const Case& c : cases) {
    level.At(20, 20)->nVariance = c.tv;
    EXPECT_EQ(r.GetBlockDistance(&r.m_BlockSet, 20, 20, c.dx, c.dy, c.method, kNoMatch), c.want)
        << c.tv << " method " << int(c.method);
  }
  // A reference patch with no known pixel (the target's reference-mask window
  // all set) keeps the term at the saturation cost.
  level.At(20, 20)->nVariance = 2500;
  for (int y = 12; y < 28; ++y)
    for (int x = 12; x < 28; ++x) level.Ref(x, y) = 255;
  r.m_bPropagateAll = true;  // the candidate mask is then the (clear) hole
  EXPECT_EQ(r.GetBlockDistance(&r.m_BlockSet, 20, 20, 0, 2, photo::BLOCK_SAD_VARIANCE, kNoMatch), kSat + kSat);
  // With the interior form, the reference mask is left out of both terms.
  r.m_bInteriorBlockDistance = true;
  EXPECT_EQ(r.GetBlockDistance(&r.m_BlockSet, 20, 20, 0, 2, photo::BLOCK_SAD_VARIANCE, kNoMatch), 0u);
  // Skipping variances drops the term.
  r.m_bInteriorBlockDistance = false;
  r.m_bSkipBlockVariance = true;
  EXPECT_EQ(r.GetBlockDistance(&r.m_BlockSet, 20, 20, 0, 2, photo::BLOCK_SAD_VARIANCE, kNoMatch), kSat);
}

// Rows of 16 bytes, each at the end of a readable page followed by a
// guard page: a read of any further row faults.
struct GuardedRows {
  size_t page = size_t(sysconf(_SC_PAGESIZE));
  uint8_t* base = nullptr;
  int count;
  explicit GuardedRows(int n) : count(n) {
    base = static_cast<uint8_t*>(
        mmap(nullptr, page * 2 * size_t(n), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    for (int i = 0; i < n; ++i) mprotect(Guard(i), page, PROT_NONE);
  }
  ~GuardedRows() { munmap(base, page * 2 * size_t(count)); }
  uint8_t* Row(int i) const { return base + page * (2 * size_t(i) + 1) - 16; }
  uint8_t* Guard(int i) const { return base + page * (2 * size_t(i) + 1); }
};

TEST(RefinementDistance, EarlyOutReadsNoFurtherRow) {
  // Three target planes, two masks and three reference planes of one
  // readable row each. The first row differs by 31, 6 and 2 at three
  // pixels: 1001 > 1000.
  GuardedRows rows(8);
  uint8_t* first[8];
  for (int i = 0; i < 8; ++i) first[i] = rows.Row(i);
  first[0][0] = 31, first[1][3] = 6, first[2][15] = 2;
  const rk::PatchSide target{{first[0], first[1], first[2]}, 16}, source{{first[5], first[6], first[7]}, 16};
  using Form = uint32_t (*)(const rk::PatchSide&, const rk::PatchSide&, rk::PatchMask, rk::PatchMask, uint32_t);
  for (const Form form : {Form(&rk::MaskedSsdPlain), Form(&rk::MaskedSsdVector)}) {
    EXPECT_EQ(form(target, source, rk::PatchMask{first[3], 16}, rk::PatchMask{first[4], 16}, 1000), kSat);
    EXPECT_EQ(form(target, source, rk::PatchMask{nullptr, 0}, rk::PatchMask{nullptr, 0}, 1000), kSat);
  }
  // A first row of exactly the bound continues to the last row (which here
  // adds 1 more, or nothing).
  std::vector<uint8_t> a(16 * 16 * 3, 0), b(16 * 16 * 3, 0), m(16 * 16, 0);
  a[0] = 30, a[16 * 16 + 5] = 10;
  const rk::PatchSide whole{{&a[0], &a[256], &a[512]}, 16}, flat{{&b[0], &b[256], &b[512]}, 16};
  const rk::PatchMask clear{&m[0], 16};
  for (const Form form : {Form(&rk::MaskedSsdPlain), Form(&rk::MaskedSsdVector)}) {
    a[2 * 256 + 15 * 16 + 15] = 1;
    EXPECT_EQ(form(whole, flat, clear, clear, 1000), kSat);
    a[2 * 256 + 15 * 16 + 15] = 0;
    EXPECT_EQ(form(whole, flat, clear, clear, 1000), 1000u);
  }

  // A bound of 0 answers the no-match cost without reading anything: the
  // block set's planes and the masks lie wholly on guard pages.
  Level level;
  level.Bind();
  MultiScaleRefinement& r = level.r;
  uint8_t* guarded = rows.Guard(0) + 2048;
  for (auto& p : r.m_BlockSet.m_ppPlane) p = guarded;
  r.m_pMask = r.m_pReferenceMask = guarded;
  for (int method = 0; method <= 4; ++method)
    EXPECT_EQ(r.GetBlockDistance(&r.m_BlockSet, 20, 20, 5, 5, BlockSADMethod(method), 0), kNoMatch);
}

}  // namespace
