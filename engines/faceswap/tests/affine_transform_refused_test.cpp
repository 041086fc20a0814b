// The warp when the system refuses its worker threads: every band is warped
// on the calling thread, none is lost.
#include <gtest/gtest.h>

#include <cstring>

#include "FakeHost.h"
#include "RefusedThreads.h"
#include "faceswap/models/imagealignment/AffineTransform.h"

namespace {

using engutil::QvImage;
using engutil::QvSize;

// Gives every source row its own grey value and clears target and mask, so after an identity warp
// a lost band would show as rows still 0 in both, and a misplaced one as wrong values.
TEST(AffineTransformRefused, EveryBandIsWarpedOnTheCaller) {
  // Four reported processors make the warp split the 9 rows into several bands; with one there
  // would be no band to lose.
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 4}});
  QvImage* source = engutil::qvCreateImage(QvSize{5, 9}, 8, 1);
  QvImage* target = engutil::qvCreateImage(QvSize{5, 9}, 8, 1);
  QvImage* mask = engutil::qvCreateImage(QvSize{5, 9}, 8, 1);
  for (int y = 0; y < 9; ++y) {
    // Rows hold 10 to 18, never the target's initial 0.
    std::memset(source->imageData + y * source->rowStride, 10 + y, 5);
    std::memset(target->imageData + y * target->rowStride, 0, 5);
    std::memset(mask->imageData + y * mask->rowStride, 0, 5);
  }
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  {
    refusedthreads::Refusing refusing;
    yoska::AffineTransform().Transform(source, target, mask, identity, nullptr);
  }
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(target->imageData[y * target->rowStride + x], 10 + y) << x << "," << y;
      // Equal sizes under the identity leave no pixel outside the source, the last row and column
      // included.
      EXPECT_EQ(mask->imageData[y * mask->rowStride + x], 255) << x << "," << y;
    }
  engutil::qvReleaseImage(&source);
  engutil::qvReleaseImage(&target);
  engutil::qvReleaseImage(&mask);
}

}  // namespace
