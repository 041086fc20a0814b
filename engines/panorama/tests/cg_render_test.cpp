// The cinemagraph render on hand-made 24 x 16 frames: the base frame's
// picture, a cleared mask, a rectangle whose frame is brighter all over with
// one bright spot (the spot kept, the rest brought back to the base frame),
// a frame past the last, repeated renders, a buffer larger than the
// picture, and every work image that cannot be had (the program fails
// chosen aligned allocations) leaving the host's buffer as it was, reported
// by the stage worker as out of memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "BurstShotHost.h"
#include "CinemaGraphFixture.h"
#include "FailingAlloc.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

using panorama::ImageInfo;
using panorama::PanoramaProcess;

constexpr int kW = 24, kH = 16;

// The pixel blocks of the work images, not the thread's or the log's.
bool IsPictureSized(size_t bytes) { return bytes >= size_t(kW) * kH && bytes <= size_t(4) * kW * kH * 3; }

// Frame 0 (the base) a ramp; frame 1 the ramp 30 brighter with a spot of
// 2 x 2 pixels 100 brighter still at (11, 7).
class CinemaGraphRender : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int id = 0; id < 2; ++id) {
      auto* info = new ImageInfo(id, kW, kH, false, 600);
      info->pSIFTImage = engutil::qvCreateImage(engutil::QvSize{kW, kH}, 8, 3);
      ASSERT_NE(info->pSIFTImage, nullptr);
      o.m_vImages.push_back(info);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          for (int c = 0; c < 3; ++c) {
            int v = 40 + 3 * x + 2 * y + 10 * c;
            if (id == 1) v += 30 + ((x == 11 || x == 12) && (y == 7 || y == 8) ? 100 : 0);
            Pixel(id, x, y)[c] = uint8_t(v);
          }
    }
    o.m_nBaseFrameId = 0;
    o.m_pCGProcessData = &frames.data;
    o.m_pCGNotifyUserData = &host;
    o.m_pfnCGNotify = &bstest::Host::Notify;
  }
  uint8_t* Pixel(int id, int x, int y) {
    engutil::QvImage* image = o.GetSIFTImagePtr(id);
    return image->imageData + int64_t(y) * image->rowStride + x * 3;
  }
  // Renders `index` into a fresh buffer on the calling thread.
  bool Render(cgtest::RenderTarget& target) {
    o.m_cgRenderData = target.data;
    return o.DoCinemaGraphRender();
  }

  bstest::Host host;
  PanoramaProcess o;
  cgtest::FrameList frames{{"a", "b"}, 0, kW, kH};
  const Cinema_Graph_Output_Data output{kW, kH, 0, 3, 80};
};

TEST_F(CinemaGraphRender, TheBaseFrameAClearedMaskAndARectangle) {
  frames.Fill(6, 4, 12, 8);
  cgtest::RenderTarget base(output, 0);
  ASSERT_TRUE(Render(base));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(base.Pixel(x, y)[c], Pixel(0, x, y)[c]) << x << ", " << y;

  cgtest::RenderTarget rect(output, 1);
  ASSERT_TRUE(Render(rect));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c) {
        const int shown = rect.Pixel(x, y)[c], below = Pixel(0, x, y)[c];
        if (!frames.Inside(x, y)) {
          ASSERT_EQ(shown, below) << x << ", " << y;
        } else if ((x == 11 || x == 12) && (y == 7 || y == 8)) {
          EXPECT_NEAR(shown, below + 100, 10) << x << ", " << y;  // the frame's detail
        } else {
          EXPECT_NEAR(shown, below, 10) << x << ", " << y;  // 30 brighter before
        }
      }
  cgtest::RenderTarget again(output, 1);
  ASSERT_TRUE(Render(again));
  EXPECT_EQ(again.bytes, rect.bytes);

  frames.Fill(6, 4, 12, 8, 0);
  cgtest::RenderTarget cleared(output, 1);
  ASSERT_TRUE(Render(cleared));
  EXPECT_EQ(cleared.bytes, base.bytes);

  // A buffer larger than the picture gets the picture in its corner; the
  // rest of it stays as it was.
  frames.Fill(6, 4, 12, 8);
  const Cinema_Graph_Output_Data larger{kW + 8, kH + 4, 0, 3, 112};
  cgtest::RenderTarget wide(larger, 1);
  ASSERT_TRUE(Render(wide));
  for (int y = 0; y < kH + 4; ++y)
    for (int x = 0; x < kW + 8; ++x)
      for (int c = 0; c < 3; ++c) {
        const uint8_t expected = x < kW && y < kH ? rect.Pixel(x, y)[c] : 7;
        ASSERT_EQ(wide.Pixel(x, y)[c], expected) << x << ", " << y;
      }

  cgtest::RenderTarget past(output, 2);
  EXPECT_FALSE(Render(past));
  EXPECT_EQ(past.bytes, std::vector<uint8_t>(past.bytes.size(), 7));
}

TEST_F(CinemaGraphRender, AWorkImageThatCannotBeHadLeavesTheBufferAsItWas) {
  frames.Fill(6, 4, 12, 8);
  // The kept picture, then the mask, its complement and the clone's source.
  for (int call = 0; call < 4; ++call) {
    if (call == 1) {
      cgtest::RenderTarget first(output, 1);
      ASSERT_TRUE(Render(first));  // the kept picture exists from here on
      ASSERT_NE(o.m_pCGRenderImage, nullptr);
    }
    cgtest::RenderTarget target(output, 1);
    failalloc::FailAfter(call == 0 ? 0 : call - 1, &IsPictureSized);
    EXPECT_THROW(Render(target), std::bad_alloc) << call;
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    EXPECT_TRUE(failed) << call;
    EXPECT_EQ(target.bytes, std::vector<uint8_t>(target.bytes.size(), 7)) << call;
  }

  // On the stage worker the failure is the out-of-memory notification.
  cgtest::RenderTarget target(output, 1);
  o.m_cgRenderData = target.data;
  failalloc::FailAfter(0, &IsPictureSized);
  ASSERT_EQ(o.StartCinemaGraphStage(&PanoramaProcess::DoCinemaGraphRender, CG_NOTIFY_END_RENDER,
                                    CG_NOTIFY_END_RENDER_FAIL, nullptr),
            S_OK);
  EXPECT_EQ(host.WaitForNotes(1), std::vector<int32_t>{CG_NOTIFY_OUT_OF_MEMORY});
  failalloc::FailNone();
  EXPECT_EQ(target.bytes, std::vector<uint8_t>(target.bytes.size(), 7));
}

}  // namespace
