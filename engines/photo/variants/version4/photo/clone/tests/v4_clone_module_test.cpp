// The version-4 engine file's clone stamp as a caller of its IClone sees
// it: opened with dlopen, the picture size, the source with its mask, then
// the destination patch, on 8- and 16-bit pictures (and the same as an
// object removal); and memory that runs out
// inside the engine answered as E_OUTOFMEMORY (the program's own
// posix_memalign fails one chosen call), after which the next call works.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../../../../../clone/tests/CloneFixture.h"
#include "EngineModule.h"
#include "FailingAlloc.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "photo/include/IClone.h"

namespace {

using namespace clonefix;

const RECT kImage = Rect(0, 0, 120, 90);
const RECT kSource = Rect(4, 6, 54, 46);       // 50 x 40
const RECT kDestination = Rect(62, 40, 112, 80);  // 50 x 40
constexpr int kW = 50, kH = 40;

int Sample(const Packed& p, int x, int y, int c) {
  const uint8_t* at = p.bytes.data() + size_t(y) * size_t(p.stride) + size_t(x) * (p.format ? 8 : 4);
  if (p.format == PIXEL_FORMAT_8U) return at[c];
  uint16_t v;
  std::memcpy(&v, at + 2 * c, 2);
  return v;
}
void SetSample(Packed& p, int x, int y, int c, int v) {
  uint8_t* at = p.At(x, y);
  if (p.format == PIXEL_FORMAT_8U) {
    at[c] = uint8_t(v);
  } else {
    const uint16_t s = uint16_t(v);
    std::memcpy(at + 2 * c, &s, 2);
  }
}

// Source patch: a smooth gradient; destination: the same gradient plus
// (12, -7, 20) codes (times 257 for 16 bits), noise under the mask (a
// 30 x 20 box); alpha a pattern of its own.
struct Scene {
  Packed source, destination;
  Mask mask{kW, kH}, handed{kW, kH};
  int scale;
  explicit Scene(ClonePixelFormat format)
      : source(kW, kH, format, 1), destination(kW, kH, format, 2), scale(format ? 257 : 1) {
    for (int y = 10; y < 30; ++y)
      for (int x = 10; x < 40; ++x) mask.At(x, y) = 255;
    const int offset[3] = {12, -7, 20};
    std::mt19937 rng(3);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        for (int c = 0; c < 3; ++c) {
          const int g = 60 + (x * (c + 1) + y * (3 - c)) % 120;
          SetSample(source, x, y, c, g * scale);
          SetSample(destination, x, y, c, mask.At(x, y) ? int(rng() % 256) * scale : (g + offset[c]) * scale);
        }
  }
  // The clone stamp's mask lies on the source, the object removal's on the
  // destination.
  void Store(IClone& clone, bool removal = false) {
    ASSERT_EQ(clone.SetImageSize(120, 90), S_OK);
    if (removal) {
      ASSERT_EQ(clone.SetObjectRemovalImage(source.Record(kSource, kImage)), S_OK);
      ASSERT_EQ(clone.SetObjectRemovalMask(mask.Record(kDestination)), S_OK);
    } else {
      ASSERT_EQ(clone.SetCloneImage(source.Record(kSource, kImage), mask.Record(kSource)), S_OK);
    }
  }
  HRESULT Get(IClone& clone, Packed& into, CloneBlendingMode mode, bool removal = false) {
    CloneImage to = into.Record(kDestination, kImage);
    CloneMask back = handed.Record(kDestination);
    return removal ? clone.GetObjectRemovalImage(to, back, mode) : clone.GetCloneImage(to, back, mode);
  }
};

class Ambrel4Clone : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ("", module_.Error());
    clone_ = module_.Query<IClone>(IID_ICLONE);
    ASSERT_NE(clone_, nullptr);
  }
  EngineModule module_{VX_AMBREL4_MODULE};
  IClone* clone_ = nullptr;
};

TEST_F(Ambrel4Clone, ThePatchIsSourcePlusTheOffsetAndNothingElseChanges) {
  for (bool removal : {false, true})
    for (ClonePixelFormat format : {PIXEL_FORMAT_8U, PIXEL_FORMAT_16U})
      for (CloneBlendingMode mode : {BLENDING_NONE, BLENDING_PREVIEW, BLENDING_PRODUCTION, BLENDING_EYE_BAG_PREVIEW,
                                     BLENDING_EYE_BAG_PRODUCTION}) {
        SCOPED_TRACE(std::string(removal ? "removal" : "clone") + " format " + std::to_string(format) + " mode " +
                     std::to_string(mode));
        Scene scene(format);
        scene.Store(*clone_, removal);
        Packed result = scene.destination;
        ASSERT_EQ(scene.Get(*clone_, result, mode, removal), S_OK);
        const int offset[3] = {12, -7, 20};
        int worst = 0;
        for (int y = 0; y < kH; ++y)
          for (int x = 0; x < kW; ++x) {
            EXPECT_EQ(scene.handed.At(x, y), scene.mask.At(x, y));
            for (int c = 0; c < 4; ++c) {
              // Mode 0 copies whole pixels under the mask; the blends keep the
              // destination's alpha.
              if (mode == BLENDING_NONE && scene.mask.At(x, y)) {
                ASSERT_EQ(Sample(result, x, y, c), Sample(scene.source, x, y, c)) << x << ", " << y;
                continue;
              }
              if (!scene.mask.At(x, y) || c == 3) {
                ASSERT_EQ(Sample(result, x, y, c), Sample(scene.destination, x, y, c)) << x << ", " << y;
                continue;
              }
              const int expected = Sample(scene.source, x, y, c) + offset[c] * scene.scale;
              worst = std::max(worst, std::abs(Sample(result, x, y, c) - expected));
            }
          }
        EXPECT_LE(worst, scene.scale);
        // The row padding past the patch is the caller's too.
        for (int y = 0; y < kH; ++y)
          for (int b = kW * (format ? 8 : 4); b < result.stride; ++b)
            ASSERT_EQ(result.bytes[size_t(y) * size_t(result.stride) + size_t(b)],
                      scene.destination.bytes[size_t(y) * size_t(result.stride) + size_t(b)]);
      }
}

TEST_F(Ambrel4Clone, MemoryThatRunsOutIsAnsweredAndTheNextCallWorks) {
  Scene reference(PIXEL_FORMAT_16U);
  Packed expected = reference.destination;
  reference.Store(*clone_);
  ASSERT_EQ(reference.Get(*clone_, expected, BLENDING_PRODUCTION), S_OK);
  int failures = 0;
  for (int failAt = 0; failAt < 400; ++failAt) {
    SCOPED_TRACE(failAt);
    Scene scene(PIXEL_FORMAT_16U);
    ASSERT_EQ(clone_->ReleaseCloneBuffer(), S_OK);  // every block asked of the system again
    scene.Store(*clone_);
    Packed first = scene.destination;
    failalloc::FailAfter(failAt);
    const HRESULT result = scene.Get(*clone_, first, BLENDING_PRODUCTION);
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    if (!failed) {
      EXPECT_EQ(result, S_OK);
      EXPECT_TRUE(first.bytes == expected.bytes);
      break;
    }
    ++failures;
    EXPECT_EQ(result, E_OUTOFMEMORY);
    Packed second = scene.destination;
    ASSERT_EQ(scene.Get(*clone_, second, BLENDING_PRODUCTION), S_OK);
    EXPECT_TRUE(second.bytes == expected.bytes);
  }
  EXPECT_GT(failures, 0);
  RecordProperty("failures", failures);
}

}  // namespace
