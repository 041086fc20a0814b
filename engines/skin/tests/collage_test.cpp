// The collage face finder with the hand-made ring cascade (a dark square in
// a bright frame is its face): refusals, the states a search ends in, the
// reported rectangle, cancellation while the detector is held, a second
// request behind the first, and start, poll and cancel rounds against the
// thread (also under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AlignerFixture.h"
#include "FaceDetectFixture.h"
#include "FakeHost.h"
#include "TestHarness.h"
#include "engutil/colour/ColorConverter.h"
#include "engutil/core/Common.h"
#include "skin/engine/SkinBeautify.h"

namespace {

using skin::SkinBeautify;

// A grey picture as the caller's 16-bit photo (8 spare bytes a row).
struct Photo {
  int width = 0, height = 0, stride = 0;
  std::vector<uint16_t> pixels;
  FY_Image Image() { return FY_Image{width, height, stride, 0, reinterpret_cast<unsigned char*>(pixels.data())}; }
};

Photo FromGrey(const engutil::QvImage* grey) {
  engutil::ColorConverter::FillTables();
  Photo p;
  p.width = grey->width, p.height = grey->height, p.stride = (grey->width + 1) * 8;
  p.pixels.assign(size_t(p.stride / 2) * size_t(p.height), 0);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const uint8_t g = grey->imageData[int64_t(grey->rowStride) * y + x];
      uint16_t* out = p.pixels.data() + size_t(p.stride / 2) * size_t(y) + 4 * size_t(x);
      engutil::ColorConverter::SRGBToProPhotoPixel(g, g, g, out);
      out[3] = 65535;
    }
  return p;
}

Photo WithFace() { return FromGrey(facetest::NoiseWithSquares(160, 120, {{60, 30, 48}}, 6.0).get()); }
Photo WithoutFace() { return FromGrey(facetest::NoiseWithSquares(160, 120, {}, 6.0).get()); }

class SkinCollage : public ::testing::Test {
 protected:
  void SetUp() override {
    fakehost::FakeHost host({{"machdep.cpu.thread_count", 2}});
    engine = std::make_unique<SkinBeautify>();
    ASSERT_TRUE(facetest::RingModel(0.5f).WriteBinary(m_dir / "Selvan.cade"));
    ASSERT_EQ(alignertest::CountedModel({1}).SaveBinary((m_dir / "Faryn.regressor").c_str()), 1);
  }
  void Load() {
    ASSERT_EQ(engine->SetInternalModelPaths((m_dir / "Selvan.cade").c_str(), (m_dir / "Faryn.regressor").c_str()),
              S_OK);
    ASSERT_EQ(engine->m_load_thread.WaitCycleComplete(), 0);
    SB_InternalModelState state = 0;
    engine->GetInternalModelState(state);
    ASSERT_EQ(state, 1);
  }
  // The state once it leaves 1 (1 after ten seconds times the run's
  // patience).
  SB_CollageDetectState Settled() {
    const auto end = std::chrono::steady_clock::now() + vxtest::Patience(std::chrono::seconds(10));
    SB_CollageDetectState state = 1;
    while (std::chrono::steady_clock::now() < end) {
      EXPECT_EQ(engine->CollageGetDetectState(state), S_OK);
      if (state != 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return state;
  }
  std::unique_ptr<SkinBeautify> engine;
  vxtest::TempDir m_dir;
};

TEST_F(SkinCollage, NothingStartsWithoutModels) {
  Photo photo = WithFace();
  FY_Image image = photo.Image();
  EXPECT_EQ(engine->CollageDetectFace(image), E_FAIL);
  SB_CollageDetectState state = -1;
  EXPECT_EQ(engine->CollageGetDetectState(state), S_OK);
  EXPECT_EQ(state, 0);
  FY_Rect face{-1, -1, -1, -1};
  EXPECT_EQ(engine->CollageGetDetectResult(face), E_FAIL);
  EXPECT_EQ(engine->CollageCancelDetectFace(), E_FAIL);
  EXPECT_FALSE(engine->m_collage_thread.m_bThreadCreated);
}

TEST_F(SkinCollage, EndStatesAndResults) {
  ASSERT_NO_FATAL_FAILURE(Load());
  Photo face = WithFace(), none = WithoutFace();
  Photo tiny = FromGrey(facetest::NoiseWithSquares(3, 3, {}).get());
  struct Case {
    const char* name;
    FY_Image image;
    SB_CollageDetectState state;
    HRESULT result;
  };
  FY_Image format1 = face.Image(), noPixels = face.Image(), shortRows = face.Image();
  format1.format = 1;
  noPixels.p_data = nullptr;
  shortRows.stride = face.width * 8 - 2;
  for (Case c : {Case{"face", face.Image(), 2, S_OK}, Case{"none", none.Image(), 2, S_FALSE},
                 Case{"3 x 3", tiny.Image(), 2, S_FALSE}, Case{"format 1", format1, 3, E_FAIL},
                 Case{"no pixels", noPixels, 3, E_FAIL}, Case{"short rows", shortRows, 3, E_FAIL}}) {
    engine->m_src_image = engutil::qvCreateImage({2, 2}, 8, 4);  // released by the request
    ASSERT_EQ(engine->CollageDetectFace(c.image), S_OK) << c.name;
    EXPECT_EQ(engine->m_src_image, nullptr);
    EXPECT_EQ(Settled(), c.state) << c.name;
    FY_Rect rect{-1, -1, -1, -1};
    EXPECT_EQ(engine->CollageGetDetectResult(rect), c.result) << c.name;
    if (c.result == S_OK) {
      // Around the planted square (60, 30), side 48.
      EXPECT_LE(rect.left, 72) << c.name;
      EXPECT_LE(rect.top, 42);
      EXPECT_GE(rect.right, 96);
      EXPECT_GE(rect.bottom, 66);
      EXPECT_LE(rect.right, 160);
      EXPECT_LE(rect.bottom, 120);
    } else {
      EXPECT_EQ(rect.left, -1) << c.name;
    }
    // Nothing to cancel once it ended; the state stays.
    EXPECT_EQ(engine->CollageCancelDetectFace(), E_FAIL);
    EXPECT_EQ(Settled(), c.state);
  }
  EXPECT_EQ(engine->m_src_image, nullptr);
}

// The search at 800 on the longer side and a face mapped back: 2400 x 1600
// is searched at 800 x 533 and (100, 100, 60, 60) reported as (300, 300,
// 180, 180): 1600 / 533 gives 300.19 and 180.11.
TEST(SkinCollageScale, FaceMappedBackToThePhoto) {
  int w = 2400, h = 1600;
  ASSERT_TRUE(engutil::tq_NeedScale(w, h, 800, 800));
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 533);
  std::vector<engutil::BoostFace> faces(1);
  faces[0].rect = {100, 100, 60, 60};
  SkinBeautify::MapFacesToImage(faces, 2400.0f / float(w), 1600.0f / float(h), 2400, 1600);
  const engutil::QvRect r = faces[0].rect;
  EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}), (std::vector<int>{300, 300, 180, 180}));
}

// Cancelled while the detector is held inside its search, after it may
// already have found the face: state 4 and no result.
TEST_F(SkinCollage, CancelWhileRunningEndsCancelled) {
  ASSERT_NO_FATAL_FAILURE(Load());
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> once{false};
  engine->m_face_detector.m_afterTaskHook = [&](int32_t) {
    if (!once.exchange(true)) entered.set_value();
    released.wait();
  };
  Photo photo = WithFace();
  FY_Image image = photo.Image();
  ASSERT_EQ(engine->CollageDetectFace(image), S_OK);
  const bool reached = entered.get_future().wait_for(vxtest::Patience(std::chrono::seconds(10))) == std::future_status::ready;
  EXPECT_TRUE(reached);
  SB_CollageDetectState state = 0;
  engine->CollageGetDetectState(state);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(engine->CollageCancelDetectFace(), S_OK);
  release.set_value();
  EXPECT_EQ(Settled(), 4);
  FY_Rect rect{-1, -1, -1, -1};
  EXPECT_EQ(engine->CollageGetDetectResult(rect), E_FAIL);
  EXPECT_EQ(rect.left, -1);
  engine->m_collage_thread.CloseThread();
  engine->m_face_detector.m_afterTaskHook = nullptr;

  // The next request is not cancelled by the last one.
  ASSERT_EQ(engine->CollageDetectFace(image), S_OK);
  EXPECT_EQ(Settled(), 2);
  EXPECT_EQ(engine->CollageGetDetectResult(rect), S_OK);
}

// A second request waits for the first; its result is the second image's.
TEST_F(SkinCollage, SecondRequestDescribesTheSecondImage) {
  ASSERT_NO_FATAL_FAILURE(Load());
  Photo face = WithFace(), none = WithoutFace();
  FY_Image first = face.Image(), second = none.Image();
  ASSERT_EQ(engine->CollageDetectFace(first), S_OK);
  ASSERT_EQ(engine->CollageDetectFace(second), S_OK);
  EXPECT_EQ(Settled(), 2);
  FY_Rect rect{-1, -1, -1, -1};
  EXPECT_EQ(engine->CollageGetDetectResult(rect), S_FALSE);
}

// Start, poll and cancel from this thread while the search runs: a
// granted cancel always ends in 4, a refused one found the search done.
TEST_F(SkinCollage, StartPollAndCancelRounds) {
  ASSERT_NO_FATAL_FAILURE(Load());
  Photo photo = WithFace();
  FY_Image image = photo.Image();
  for (int round = 0; round < 50; ++round) {
    ASSERT_EQ(engine->CollageDetectFace(image), S_OK);
    SB_CollageDetectState state = 0;
    engine->CollageGetDetectState(state);
    EXPECT_TRUE(state == 1 || state == 2) << round;
    const HRESULT cancel = engine->CollageCancelDetectFace();
    EXPECT_EQ(Settled(), cancel == S_OK ? 4 : 2) << round;
  }
}

// Destroyed mid-search: the destructor waits for the thread (the
// sanitizers see a thread left behind or a member read after its end).
TEST_F(SkinCollage, DestroyedMidSearchWaitsForTheThread) {
  ASSERT_NO_FATAL_FAILURE(Load());
  Photo photo = WithFace();
  FY_Image image = photo.Image();
  ASSERT_EQ(engine->CollageDetectFace(image), S_OK);
  engine.reset();
}

}  // namespace
