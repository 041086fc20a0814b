// Cinemagraphs of photo frames: one view of the meadow photo with a
// checkered disc moving through a masked band, run by a host through the
// ICinemaGraph interface of an engine made by the exported factory: the
// progress of every step, the analysis, the output record and a render of
// every frame; a list of one frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "BurstPhotoFixture.h"
#include "BurstShotHost.h"
#include "CinemaGraphFixture.h"
#include "PanoramaEngineHandle.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

using panorama::PanoramaProcess;

const std::vector<bstest::BurstFrameSpec>& kFrames = cgtest::kPhotoFrames;
constexpr int kBase = cgtest::kPhotoBase;
using cgtest::kBandH;
using cgtest::kBandW;
using cgtest::kBandX;
using cgtest::kBandY;

ICinemaGraph* CinemaGraphOf(const panotest::Engine& e) {
  void* out = nullptr;
  EXPECT_EQ(e->QueryInterface(&IID_CINEMA_GRAPH, &out), S_OK);
  return static_cast<ICinemaGraph*>(out);
}

HRESULT InitializeWith(ICinemaGraph& cg, bstest::PhotoBurst& burst, bstest::Host& host) {
  return cg.CGInitialize(&burst, &bstest::PhotoBurst::Pixels, &bstest::PhotoBurst::Size, &host,
                         &bstest::Host::Notify, &host, &bstest::Host::Progress);
}

// The reports of a row of `steps` steps from `start` over `span`: each step
// adds the step, the last lands on the row's end.
void ExpectRow(const std::vector<std::pair<int32_t, float>>& reports, size_t& at, int32_t state, float start,
               float end, int steps) {
  const float span = end - start;
  float value = start;
  for (int k = 1; k <= steps; ++k, ++at) {
    ASSERT_LT(at, reports.size());
    EXPECT_EQ(reports[at].first, state) << "report " << at;
    value = k == steps ? start + span : value + span / float(steps);
    EXPECT_EQ(reports[at].second, value) << "report " << at;
  }
}

TEST(CinemaGraphPhoto, AHostRunsAWholeCinemagraphOfFivePhotoFrames) {
  bstest::PhotoBurst burst;
  ASSERT_TRUE(burst.Load(kFrames));
  panotest::Engine e = panotest::Make();
  PanoramaProcess& o = panotest::Of(e);
  ICinemaGraph* cg = CinemaGraphOf(e);
  ASSERT_NE(cg, nullptr);
  bstest::Host host;
  ASSERT_EQ(InitializeWith(*cg, burst, host), S_OK);
  ASSERT_EQ(cg->CGStartProduction(), S_OK);
  o.m_nHypothesisCount = 800;  // the incremental counts keep the test short
  o.m_nRetryHypothesisCount = 500;
  cgtest::FrameList frames(burst.Names(), kBase, bstest::kFrameWidth, bstest::kFrameHeight);
  frames.Fill(kBandX, kBandY, kBandW, kBandH);
  ASSERT_EQ(cg->CGAnalyze(frames.data), S_OK);
  ASSERT_EQ(host.WaitForNotes(1), std::vector<int32_t>{CG_NOTIFY_END_ANALYZE});

  // Start, one step a frame, the matching, one step a verified pair.
  const auto reports = host.Progressed();
  size_t at = 0;
  ExpectRow(reports, at, CG_START_PRODUCTION, 0.0f, 0.1f, 1);
  ExpectRow(reports, at, CG_FEATURE_EXTRACTION, 0.1f, 0.5f, 5);
  ExpectRow(reports, at, CG_FEATURE_MATCHING, 0.5f, 0.7f, 1);
  ExpectRow(reports, at, CG_IMAGE_ALIGNMENT, 0.7f, 1.0f, 4);
  EXPECT_EQ(at, reports.size());
  EXPECT_EQ(reports.back().second, 1.0f);
  EXPECT_EQ(o.m_vVerifiedMatchings.size(), kFrames.size() - 1);
  EXPECT_TRUE(o.m_vecExcludedFrameIds.empty());
  // The darker frame's tables raise it towards the base frame's levels.
  const panorama::ImageInfo* darker = o.GetImageInfo(3);
  ASSERT_NE(darker, nullptr);
  EXPECT_GT(darker->toneData.lut[1][100], 100);

  ASSERT_EQ(cg->CGProcess(frames.data), S_OK);
  EXPECT_EQ(host.WaitForNotes(2).back(), CG_NOTIFY_END_PROCESS);
  float progress = -1.0f;
  EXPECT_EQ(cg->CGGetCurrentProgress(&progress), S_OK);
  EXPECT_EQ(progress, 1.0f);  // the verification row's end
  Cinema_Graph_Output_Data output{};
  ASSERT_EQ(cg->CGGetOutputData(&output), S_OK);
  EXPECT_EQ(output.width, bstest::kFrameWidth);
  EXPECT_EQ(output.height, bstest::kFrameHeight);
  EXPECT_EQ(output.stride, 1200);

  const engutil::QvImage* base = o.GetSIFTImagePtr(kBase);
  ASSERT_NE(base, nullptr);
  auto basePixel = [&](int x, int y) { return base->imageData + int64_t(y) * base->rowStride + x * 3; };
  size_t notes = 2;
  std::vector<std::vector<uint8_t>> pictures;
  for (int index = 0; index < int(kFrames.size()); ++index) {
    cgtest::RenderTarget target(output, index);
    ASSERT_EQ(cg->CGRender(target.data), S_OK);
    ASSERT_EQ(host.WaitForNotes(++notes).back(), CG_NOTIFY_END_RENDER) << index;
    EXPECT_EQ(host.Progressed().back(), (std::pair<int32_t, float>{CG_OBJECT_BLENDING, 1.0f}));
    int outsideDifferences = 0;
    for (int y = 0; y < output.height; ++y)
      for (int x = 0; x < output.width; ++x)
        if (index == kBase || !frames.Inside(x, y))
          outsideDifferences += !std::equal(basePixel(x, y), basePixel(x, y) + 3, target.Pixel(x, y));
    EXPECT_EQ(outsideDifferences, 0) << index;
    // The frame's own disc shows, in the frame's colours: a light square
    // above its centre, where the base frame shows the meadow.
    const engutil::QvImage* frame = o.GetSIFTImagePtr(index);
    const int x = kFrames[size_t(index)].dx, y = kFrames[size_t(index)].dy - 16;
    const uint8_t* shown = target.Pixel(x, y);
    const uint8_t* own = frame->imageData + int64_t(y) * frame->rowStride + x * 3;
    int fromBase = 0;
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(shown[c], own[c], 40) << index << " channel " << c;
      fromBase += std::abs(int(shown[c]) - int(basePixel(x, y)[c]));
    }
    if (index != kBase) {
      EXPECT_GT(fromBase, 100) << index;
    }
    pictures.push_back(target.bytes);
  }
  // The same request gives the same picture.
  cgtest::RenderTarget again(output, 0);
  ASSERT_EQ(cg->CGRender(again.data), S_OK);
  EXPECT_EQ(host.WaitForNotes(++notes).back(), CG_NOTIFY_END_RENDER);
  EXPECT_EQ(again.bytes, pictures[0]);

  // A frame past the last fails and leaves the buffer as it was.
  cgtest::RenderTarget past(output, int(kFrames.size()));
  ASSERT_EQ(cg->CGRender(past.data), S_OK);
  EXPECT_EQ(host.WaitForNotes(++notes).back(), CG_NOTIFY_END_RENDER_FAIL);
  EXPECT_EQ(past.bytes, std::vector<uint8_t>(past.bytes.size(), 7));

  // With the mask cleared the picture of any frame is the base frame.
  frames.Fill(kBandX, kBandY, kBandW, kBandH, 0);
  cgtest::RenderTarget still(output, 4);
  ASSERT_EQ(cg->CGRender(still.data), S_OK);
  EXPECT_EQ(host.WaitForNotes(++notes).back(), CG_NOTIFY_END_RENDER);
  EXPECT_EQ(still.bytes, pictures[kBase]);

  ASSERT_EQ(cg->CGEndProduction(), S_OK);
  EXPECT_EQ(o.m_pCGRenderImage, nullptr);
  EXPECT_TRUE(o.m_vImages.empty());
  EXPECT_EQ(cg->CGUnInitialize(), S_OK);
}

// The alignment needs two frames: a list of one is taken, its analysis
// fails and releases the frame, and the run takes a list again.
TEST(CinemaGraphPhoto, AListOfOneFrameFailsItsAnalysis) {
  bstest::PhotoBurst burst;
  ASSERT_TRUE(burst.Load({kFrames[0]}));
  panotest::Engine e = panotest::Make();
  ICinemaGraph* cg = CinemaGraphOf(e);
  ASSERT_NE(cg, nullptr);
  bstest::Host host;
  ASSERT_EQ(InitializeWith(*cg, burst, host), S_OK);
  ASSERT_EQ(cg->CGStartProduction(), S_OK);
  cgtest::FrameList frames(burst.Names(), 0, bstest::kFrameWidth, bstest::kFrameHeight);
  ASSERT_EQ(cg->CGAnalyze(frames.data), S_OK);
  EXPECT_EQ(host.WaitForNotes(1), std::vector<int32_t>{CG_NOTIFY_END_ANALYZE_FAIL});
  EXPECT_TRUE(panotest::Of(e).m_vImages.empty());
  EXPECT_TRUE(panotest::Of(e).m_vImagePaths.empty());
  ASSERT_EQ(cg->CGAnalyze(frames.data), S_OK);
  EXPECT_EQ(host.WaitForNotes(2).back(), CG_NOTIFY_END_ANALYZE_FAIL);
  EXPECT_EQ(cg->CGEndProduction(), S_OK);
}

}  // namespace
