// The staged engine file called by position for the chained retouch and
// the collage finder: one-key beautify at level 3 on the drawn portrait
// changes only its reported rectangle, the contrast and the nose shaping
// answer alone; a collage search with the ring cascade loaded ends in
// state 2 with the planted face's rectangle.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "AlignerFixture.h"
#include "FaceDetectFixture.h"
#include "Portrait.h"
#include "TestHarness.h"
#include "SlotCall.h"
#include "skin/include/Faryn.h"

namespace {

// Loads the engine module afresh for each test, creates one object through the exported factory
// and calls it by slot number through CallSlot, so the tests depend on the position of each method
// in the interface. SetUp must succeed in full before a test body runs; the tests then share
// nothing but the fixture's pointers, and prepare a face or load models themselves.
class FarynRetouchModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves the module's undefined functions here, so a missing one fails the load
    // with a dlerror text and not a later call.
    handle_ = dlopen(VX_FARYN_MODULE, RTLD_LOCAL | RTLD_NOW);
    ASSERT_NE(handle_, nullptr) << dlerror();
    auto create = reinterpret_cast<FarynCreateObjectFn>(dlsym(handle_, "CreateFarynObject"));
    release_ = reinterpret_cast<FarynReleaseObjectFn>(dlsym(handle_, "ReleaseFarynObject"));
    ASSERT_TRUE(create && release_);
    ASSERT_EQ(create(&IID_SKIN_BEAUTIFY, &object_), S_OK);
    engine_ = static_cast<ISkinBeautify*>(object_);
    void* view = nullptr;
    ASSERT_EQ(CallSlot(engine_, 2, &IID_SKIN_BEAUTIFY_EX, &view), S_OK);
    ex_ = static_cast<ISkinBeautifyEx*>(view);
  }
  // Runs even when an assertion in SetUp has failed, hence the null checks. The object goes before
  // dlclose, because its code lives in the module being unloaded.
  void TearDown() override {
    if (object_ != nullptr) {
      auto* base = static_cast<IFarynBase*>(object_);
      EXPECT_EQ(release_(&base), S_OK);
    }
    if (handle_) dlclose(handle_);
  }
  void* handle_ = nullptr;
  FarynReleaseObjectFn release_ = nullptr;
  void* object_ = nullptr;
  // The same pointer as object_, retyped; ex_ is the second interface, obtained from slot 2.
  ISkinBeautify* engine_ = nullptr;
  ISkinBeautifyEx* ex_ = nullptr;
};

TEST_F(FarynRetouchModule, OneKeyContrastAndNoseChangeOnlyTheirRegions) {
  portrait::Photo photo = portrait::MakePhoto();
  portrait::Photo result = photo;
  const SB_FaceAlignData landmarks = portrait::Landmarks();
  FY_Rect modified{-1, -1, -1, -1};
  EXPECT_EQ(CallSlot(ex_, 12, photo.Image(), result.Image(), &modified, 3), E_FAIL);  // nothing prepared
  ASSERT_EQ(CallSlot(engine_, 9, photo.Image(), &portrait::kFace, &landmarks), S_OK);
  // Level 6 is refused even though slot 9 has now prepared the face, so this failure comes from
  // the level.
  EXPECT_EQ(CallSlot(ex_, 12, photo.Image(), result.Image(), &modified, 6), E_FAIL);
  ASSERT_EQ(CallSlot(ex_, 12, photo.Image(), result.Image(), &modified, 3), S_OK);
  int changed = 0;
  for (int y = 0; y < photo.height; ++y)
    for (int x = 0; x < photo.width; ++x)
      if (std::memcmp(result.Pixel(x, y), photo.Pixel(x, y), 8) != 0) {
        ++changed;
        // Right and bottom are exclusive: with left 10 and right 20, a change at x = 19 passes and
        // one at x = 20 fails.
        ASSERT_TRUE(x >= modified.left && x < modified.right && y >= modified.top && y < modified.bottom)
            << x << "," << y;
      }
  // Without this, a call that changed nothing would pass the loop above.
  EXPECT_GT(changed, 1000);
  // The contrast alone (slot 17), flagged as smoothed: the work rectangle.
  portrait::Photo contrast = photo;
  ASSERT_EQ(CallSlot(ex_, 17, photo.Image(), contrast.Image(), &modified, 60, true), S_OK);
  EXPECT_EQ((std::vector<int>{modified.left, modified.top, modified.right, modified.bottom}),
            (std::vector<int>{portrait::kWorkX, portrait::kWorkY, portrait::kWorkX + portrait::kWorkWidth,
                              portrait::kWorkY + portrait::kWorkHeight}));
  EXPECT_FALSE(contrast.pixels == photo.pixels);

  // The nose (slot 18): strength 0 rewrites nothing, 100 shades inside the
  // face rectangle only and leaves the rectangle argument alone.
  portrait::Photo nose = photo;
  FY_Rect untouched{-1, -1, -1, -1};
  ASSERT_EQ(CallSlot(ex_, 18, photo.Image(), nose.Image(), &untouched, 0), S_OK);
  EXPECT_TRUE(nose.pixels == photo.pixels);
  // The buffer still equals the photo after strength 0, so every difference found below comes from
  // this call.
  ASSERT_EQ(CallSlot(ex_, 18, photo.Image(), nose.Image(), &untouched, 100), S_OK);
  EXPECT_EQ(untouched.left, -1);
  EXPECT_FALSE(nose.pixels == photo.pixels);
  for (int y = 0; y < photo.height; ++y)
    for (int x = 0; x < photo.width; ++x)
      if (std::memcmp(nose.Pixel(x, y), photo.Pixel(x, y), 8) != 0) {
        ASSERT_TRUE(x >= portrait::kFace.left && x < portrait::kFace.right && y >= portrait::kFace.top &&
                    y < portrait::kFace.bottom)
            << x << "," << y;
      }
}

TEST_F(FarynRetouchModule, CollageSearchFindsThePlantedFace) {
  vxtest::TempDir dir;
  ASSERT_TRUE(facetest::RingModel(0.5f).WriteBinary(dir / "Selvan.cade"));
  ASSERT_EQ(alignertest::CountedModel({1}).SaveBinary((dir / "Faryn.regressor").c_str()), 1);
  ASSERT_EQ(CallSlot(engine_, 3, (dir / "Selvan.cade").c_str(), (dir / "Faryn.regressor").c_str()), S_OK);
  const auto until = std::chrono::steady_clock::now() + vxtest::Patience(std::chrono::seconds(10));
  SB_InternalModelState loaded = 0;
  // Ends on any nonzero state or at the deadline; the assertion after it tells a finished load (1)
  // from a timeout (still 0).
  while (loaded == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(CallSlot(engine_, 4, &loaded), S_OK);
  }
  ASSERT_EQ(loaded, 1);

  // The planted square's grey picture as the caller's 16-bit photo.
  engutil::QvImagePtr grey = facetest::NoiseWithSquares(160, 120, {{60, 30, 48}}, 6.0);
  portrait::Photo photo = portrait::MakePhoto({160, 120});
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) {
      const uint8_t g = grey->imageData[int64_t(grey->rowStride) * y + x];
      // The grey level goes into all three channels.
      engutil::ColorConverter::SRGBToProPhotoPixel(g, g, g, photo.Pixel(x, y));
    }
  FY_Image image = photo.Image();
  ASSERT_EQ(CallSlot(ex_, 21, &image), S_OK);
  // Starts at 1, the value that keeps the loop polling, so the state is queried at least once
  // unless the deadline has passed.
  SB_CollageDetectState state = 1;
  // Extends the loading deadline by ten seconds, so time the load left unused also counts here.
  while (state == 1 && std::chrono::steady_clock::now() < until + std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(CallSlot(ex_, 22, &state), S_OK);
  }
  ASSERT_EQ(state, 2);
  FY_Rect face{-1, -1, -1, -1};
  ASSERT_EQ(CallSlot(ex_, 23, &face), S_OK);
  // The square spans x 60 to 108 and y 30 to 78. The rectangle found must cover its middle 24 x
  // 24, from 60 + 12 = 72 to 108 - 12 = 96 across and 42 to 66 down, which leaves room for a
  // detection that is not pixel-exact.
  EXPECT_LE(face.left, 72);
  EXPECT_LE(face.top, 42);
  EXPECT_GE(face.right, 96);
  EXPECT_GE(face.bottom, 66);
  EXPECT_EQ(CallSlot(ex_, 24), E_FAIL);  // nothing left to cancel
}

}  // namespace
