/*
 * Checks the rules that split n items into count bands, and the edge helpers that round a band's
 * limit. Lambdas give the rules one signature, so Split can gather the bands of any rule as
 * first/end pairs, with the end exclusive. One test compares those pairs with worked tables,
 * another walks them over a grid of sizes to prove coverage, and the last pins the rounding.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/VxBandSplit.h"

namespace {

using Bands = std::vector<std::pair<int64_t, int64_t>>;
using Rule = std::function<vxplatform::Band<int64_t>(int64_t n, int64_t count, int64_t index)>;

Bands Split(const Rule& rule, int64_t n, int64_t count) {
  Bands bands;
  for (int64_t i = 0; i < count; ++i) {
    const vxplatform::Band<int64_t> b = rule(n, count, i);
    bands.emplace_back(b.first, b.end);
  }
  return bands;
}

// Each lambda fixes the item type at int64_t and hides extra arguments, so the tables below can
// hold the rules side by side.
const Rule kEven = [](int64_t n, int64_t c, int64_t i) { return vxplatform::EvenBand(n, c, i); };
const Rule kRestToLast = [](int64_t n, int64_t c, int64_t i) { return vxplatform::RestToLastBand(n, c, i); };
const Rule kSquare = [](int64_t n, int64_t c, int64_t i) { return vxplatform::SquareRuleBand(n, c, i); };
const Rule kSquareEven = [](int64_t n, int64_t c, int64_t i) { return vxplatform::SquareRuleBand(n, c, i, true); };
// This rule is called with 32-bit values, so the sizes used with it must fit in int32_t.
const Rule kCeil = [](int64_t n, int64_t c, int64_t i) {
  return vxplatform::CeilBand(int32_t(n), int32_t(c), int32_t(i));
};

TEST(KitBandSplit, EachRuleBandsFromItsFormula) {
  struct Case {
    const char* rule;
    Rule split;
    int64_t n, count;
    Bands bands;
  };
  // Ten items over four bands leave a rest of 2: the even rule widens the first two bands to 3,
  // rest-to-last makes the last one 4. The square rule switches at 4 * 4 = 16: 10 items take the
  // floor width 2, 17 take the ceiling width 5 and end in a short band of 2. Ceiling bands of 4
  // over 3 are 2 wide, so the third is clamped to the empty {4, 4}.
  const Case cases[] = {
      {"even", kEven, 10, 4, {{0, 3}, {3, 6}, {6, 8}, {8, 10}}},
      {"even, fewer items than bands", kEven, 2, 3, {{0, 1}, {1, 2}, {2, 2}}},
      {"rest to last", kRestToLast, 10, 4, {{0, 2}, {2, 4}, {4, 6}, {6, 10}}},
      {"square rule below count^2", kSquare, 10, 4, {{0, 2}, {2, 4}, {4, 6}, {6, 10}}},
      {"square rule from count^2", kSquare, 17, 4, {{0, 5}, {5, 10}, {10, 15}, {15, 17}}},
      {"square rule, even items", kSquareEven, 17, 4, {{0, 4}, {4, 8}, {8, 12}, {12, 17}}},
      {"ceiling", kCeil, 10, 4, {{0, 3}, {3, 6}, {6, 9}, {9, 10}}},
      {"ceiling past the end", kCeil, 4, 3, {{0, 2}, {2, 4}, {4, 4}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.split, c.n, c.count), c.bands) << c.rule;
}

// Whatever the sizes, the bands of every rule cover the items once, in order.
TEST(KitBandSplit, BandsCoverEveryItemOnceInOrder) {
  const std::pair<const char*, Rule> rules[] = {
      {"even", kEven}, {"rest to last", kRestToLast}, {"square", kSquare}, {"square even", kSquareEven},
      {"ceiling", kCeil}};
  // The grid includes fewer items than bands, such as 1 over 16, where some bands must be empty.
  for (const auto& [name, rule] : rules)
    for (int64_t n : {1, 7, 16, 63, 1000, 1081})
      for (int64_t count : {1, 2, 3, 4, 7, 8, 16}) {
        // Holds the end of the band before. A gap or an overlap makes first differ from it, and
        // the check after the loop catches a split that stops short of n or runs past it.
        int64_t next = 0;
        for (const auto& [first, end] : Split(rule, n, count)) {
          EXPECT_EQ(first, next) << name << " " << n << "/" << count;
          EXPECT_LE(first, end) << name << " " << n << "/" << count;
          next = end;
        }
        EXPECT_EQ(next, n) << name << " " << n << "/" << count;
      }
}

TEST(KitBandSplit, EdgesRoundAsStated) {
  EXPECT_EQ(vxplatform::FloorEdge(2, 10, 3), 6);
  // 3 * 2^31 does not fit in 32 bits, and neither does its half, so a narrowed product or result
  // would show here.
  EXPECT_EQ(vxplatform::FloorEdge(1, int64_t(3) << 31, 2), int64_t(3) << 30) << "64-bit product";
  EXPECT_EQ(vxplatform::CeilEdge(2, 10, 3), 7);
  EXPECT_EQ(vxplatform::CeilEdge(3, 10, 3), 10) << "a whole quotient stays";
  EXPECT_EQ(vxplatform::CeilEdge(1, (int64_t(3) << 31) + 1, 2), (int64_t(3) << 30) + 1) << "64-bit product";
  // A tie at 2.5 separates the two roundings: to even gives 2, away from zero gives 3. At 7.5 both
  // would give 8.
  EXPECT_EQ(vxplatform::NearestEdge(1, 5, 2), 2) << "2.5 to even";
  EXPECT_EQ(vxplatform::NearestEdge(3, 5, 2), 8) << "7.5 to even";
  EXPECT_EQ(vxplatform::HalfAwayEdge(1, 5, 2), 3) << "2.5 away from zero";
  EXPECT_EQ(vxplatform::HalfAwayEdge(1, 7, 3), 2);
}

}  // namespace
