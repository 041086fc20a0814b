// Aligners leave the process's random generators alone and are left alone
// by them: two aligners at once on two threads, with a third thread drawing
// from rand(), give what each gives alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "AlignFixture.h"

namespace align_test {
namespace {

struct Pair {
  std::unique_ptr<ImageAlignmentInfo> a, b;
};

// Frame b is frame a under `warp`, with a third of its points moved off.
Pair MakePair(const H9& warp, uint32_t seed) {
  const auto points = Scatter(150, seed);
  auto moved = Warp(points, warp);
  for (size_t i = 0; i < moved.size(); i += 3) moved[i][0] += 20 + float(i % 7);
  return Pair{MakeInfo(points, Seeds(150)), MakeInfo(moved, Seeds(150))};
}

H9 Align(Aligner& aligner, const Pair& pair, bool& ok) {
  H9 h{};
  bool isStatic = true;
  ok = aligner.GetHomography(pair.b.get(), pair.a.get(), h.data(), isStatic);
  return h;
}

const H9 kWarpA = {1.01f, 0.02f, 4.5f, -0.01f, 1.0f, -3.0f, 1e-5f, 0, 1};
const H9 kWarpB = {0.98f, -0.03f, -7.0f, 0.02f, 1.01f, 2.5f, 0, 2e-5f, 1};

TEST(AlignThreads, ProcessGeneratorsAreLeftAsTheyWere) {
  Pair pair = MakePair(kWarpA, 1);
  Aligner aligner;
  std::srand(77);
  const int expected = std::rand();
  cv::theRNG() = cv::RNG(99);
  const uint64_t cvExpected = cv::RNG(99).next();
  std::srand(77);
  bool ok = false;
  Align(aligner, pair, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(std::rand(), expected);
  EXPECT_EQ(uint64_t(cv::theRNG().next()), cvExpected);
}

TEST(AlignThreads, TwoAlignersAtOnceWhileAnotherThreadDraws) {
  Pair first = MakePair(kWarpA, 1), second = MakePair(kWarpB, 2);
  bool ok1 = false, ok2 = false;
  H9 alone1, alone2;
  {
    Aligner aligner;
    alone1 = Align(aligner, first, ok1);
    alone2 = Align(aligner, second, ok2);
  }
  ASSERT_TRUE(ok1 && ok2);
  EXPECT_LT(CornerError(alone1, kWarpA, 400, 300), 0.5f);
  std::atomic<bool> stop{false};
  std::thread drawer([&] {
    while (!stop.load()) {
      std::srand(3);
      (void)std::rand();
    }
  });
  H9 together1, together2;
  bool t1 = false, t2 = false;
  std::thread one([&] {
    Aligner aligner;
    for (int i = 0; i < 2; ++i) together1 = Align(aligner, first, t1);
  });
  std::thread two([&] {
    Aligner aligner;
    for (int i = 0; i < 2; ++i) together2 = Align(aligner, second, t2);
  });
  one.join();
  two.join();
  stop = true;
  drawer.join();
  EXPECT_TRUE(t1 && t2);
  EXPECT_EQ(together1, alone1);
  EXPECT_EQ(together2, alone2);
}

}  // namespace
}  // namespace align_test
