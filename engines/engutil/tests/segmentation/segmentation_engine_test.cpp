// The segmentation carried by an engine of no photo family: the test
// engine's file opened as a caller opens it exports exactly its entry point,
// cuts a textured disc out of a 64 x 48 picture from a rectangle around it,
// and refuses arguments that describe no picture, rectangle or mask.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestHarness.h"
#include "probe/SegmentationProbe.h"

namespace {

// Rows are 264 bytes apart, 8 more than the 256 their pixels fill, so a reader that ignores the
// stride drifts further off with each row.
constexpr int kWidth = 64, kHeight = 48, kStride = kWidth * 4 + 8;
constexpr int kCentreX = 30, kCentreY = 25, kRadius = 13;

// The rim counts as object: 13 pixels straight right of the centre gives 169 <= 169, 14 pixels
// gives 196 and is outside.
bool InObject(int x, int y) {
  const int dx = x - kCentreX, dy = y - kCentreY;
  return dx * dx + dy * dy <= kRadius * kRadius;
}

// A reddish disc on a green-blue ground, each pixel off by seeded noise.
std::vector<uint8_t> DiscPicture() {
  std::vector<uint8_t> bgra(size_t(kStride) * kHeight, 0);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> noise(-24, 24);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // In memory order blue, green, red. With noise of at most 24 the two ranges stay apart in
      // every channel, for example blue 36 to 84 in the disc and 146 to 194 outside it.
      const int base[3] = {InObject(x, y) ? 60 : 170, InObject(x, y) ? 70 : 150, InObject(x, y) ? 200 : 60};
      uint8_t* px = &bgra[size_t(y) * kStride + 4 * size_t(x)];
      for (int k = 0; k < 3; ++k) px[k] = uint8_t(std::min(255, std::max(0, base[k] + noise(rng))));
      px[3] = 255;
    }
  return bgra;
}

// Opens the engine anew for each test and looks its function up by name, so nothing here links
// against it. cut_ is valid only while handle_ is open.
class SegmentationEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves the engine's function references here, so a missing one fails the load and
    // not a later call. RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded
    // afterwards.
    handle_ = dlopen(VX_SEGMENTATION_PROBE_MODULE, RTLD_LOCAL | RTLD_NOW);
    ASSERT_NE(handle_, nullptr) << dlerror();
    cut_ = reinterpret_cast<SegmentationProbeCutFunction>(dlsym(handle_, "SegmentationProbeCut"));
    ASSERT_NE(cut_, nullptr);
  }
  void TearDown() override {
    // Also runs when an assertion in SetUp failed, and then the handle may be null.
    if (handle_) dlclose(handle_);
  }
  void* handle_ = nullptr;
  SegmentationProbeCutFunction cut_ = nullptr;
};

// In a suite of its own because GoogleTest does not allow TEST and TEST_F to share a suite name.
TEST(SegmentationEngineFile, ExportsExactlyItsEntryPoint) {
  const vxtest::DynamicExports e = vxtest::DefinedDynamicSymbols(VX_SEGMENTATION_PROBE_MODULE);
  ASSERT_EQ(e.exitStatus, 0) << e.err;
  // Comparing whole sets makes an additional export fail just as a missing one does.
  EXPECT_EQ(e.names, (std::set<std::string>{"SegmentationProbeCut"})) << e.out;
}

TEST_F(SegmentationEngine, CutsTheDiscOutOfItsRectangle) {
  const std::vector<uint8_t> picture = DiscPicture();
  // Three pixels of margin on each side: the rectangle spans x 14 to 46 and y 9 to 41, inside the
  // picture.
  const int left = kCentreX - kRadius - 3, top = kCentreY - kRadius - 3;
  const int right = kCentreX + kRadius + 3, bottom = kCentreY + kRadius + 3;
  // 77 is neither of the two mask values, so a pixel the cut leaves unwritten fails the check
  // below.
  std::vector<uint8_t> mask(size_t(kWidth) * kHeight, 77);
  ASSERT_EQ(cut_(picture.data(), kWidth, kHeight, kStride, left, top, right, bottom, mask.data(), kWidth), 0);
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t m = mask[size_t(y) * kWidth + x];
      ASSERT_TRUE(m == 0 || m == 255) << x << ", " << y;
      if (x < left || x > right || y < top || y > bottom) {
        ASSERT_EQ(m, 0) << "outside the rectangle " << x << ", " << y;
      }
      // Counts both kinds of error, object pixels left out and background pixels taken in.
      wrong += (m == 255) != InObject(x, y);
    }
  // The disc holds about 530 of the 3,072 pixels; only its rim may go wrong.
  EXPECT_LE(wrong, 40);
}

TEST_F(SegmentationEngine, RefusesArgumentsThatDescribeNothing) {
  const std::vector<uint8_t> picture = DiscPicture();
  std::vector<uint8_t> mask(size_t(kWidth) * kHeight, 77);
  struct Case {
    const char* name;
    bool noPicture, noMask;
    int width, height, stride, left, top, right, bottom, maskStride;
  };
  // Bounds are inclusive, so a right edge of kWidth is already one pixel too far. The stride of
  // 255 bytes is one short of a row's 256.
  const Case cases[] = {
      {"no picture", true, false, kWidth, kHeight, kStride, 1, 1, 9, 9, kWidth},
      {"no mask", false, true, kWidth, kHeight, kStride, 1, 1, 9, 9, kWidth},
      {"no width", false, false, 0, kHeight, kStride, 0, 0, 0, 0, kWidth},
      {"negative height", false, false, kWidth, -1, kStride, 1, 1, 9, 9, kWidth},
      {"rows overlap", false, false, kWidth, kHeight, kWidth * 4 - 1, 1, 1, 9, 9, kWidth},
      {"mask rows overlap", false, false, kWidth, kHeight, kStride, 1, 1, 9, 9, kWidth - 1},
      {"right of the picture", false, false, kWidth, kHeight, kStride, 1, 1, kWidth, 9, kWidth},
      {"below the picture", false, false, kWidth, kHeight, kStride, 1, 1, 9, kHeight, kWidth},
      {"left of the picture", false, false, kWidth, kHeight, kStride, -1, 1, 9, 9, kWidth},
      {"right before left", false, false, kWidth, kHeight, kStride, 9, 1, 1, 9, kWidth},
      {"bottom above top", false, false, kWidth, kHeight, kStride, 1, 9, 9, 1, kWidth},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cut_(c.noPicture ? nullptr : picture.data(), c.width, c.height, c.stride, c.left, c.top, c.right,
                   c.bottom, c.noMask ? nullptr : mask.data(), c.maskStride),
              -1)
        << c.name;
    // The mask is shared by all cases and never refilled, so checking it after each call ties a
    // stray write to the case that made it.
    for (uint8_t m : mask) ASSERT_EQ(m, 77) << c.name;
  }
}

}  // namespace
