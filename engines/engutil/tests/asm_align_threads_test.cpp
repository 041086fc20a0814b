// Aligners share only the read-only model: two at once on two threads give
// what each gives alone.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "AsmFaceImage.h"
#include "engutil/shapemodel/FAAligner.h"

namespace engutil {
namespace {

using namespace testfaces;

// Compares raw bytes, so the two results must match bit for bit; a difference in the last digit of
// one coordinate fails, as no tolerance is applied.
bool SameFace(const FAFace& a, const FAFace& b) { return std::memcmp(&a, &b, sizeof(FAFace)) == 0; }

TEST(FAAligner, TwoAlignersAtOnceAgreeWithOneAfterTheOther) {
  const FacePlace places[2] = {{300, 260, 1.2}, {340, 220, 1.1}};
  ImagePtr imgs[2] = {DrawFace(640, 480, Model, places[0]), DrawFace(640, 480, Model, places[1])};
  QvRect rects[2];
  FAFace alone[2], together[2];
  // This pass finishes before any thread starts, so each reference result comes from a fresh
  // aligner running alone.
  for (int i = 0; i < 2; ++i) {
    rects[i] = Disturbed(ExactRect(TrueShape(Model, places[i])), 0.05, 0.03, 1.05);
    FAAligner aligner;
    aligner.AlignImage(imgs[i].get(), rects[i], alone[i], false);
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    // The index is captured by value because the loop changes it while threads run; each thread
    // writes only its own slot of together.
    threads.emplace_back([&, i] {
      FAAligner aligner;
      aligner.AlignImage(imgs[i].get(), rects[i], together[i], false);
    });
  }
  // Joining first ensures both results are complete before they are read.
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(SameFace(alone[i], together[i]));
}

}  // namespace
}  // namespace engutil
