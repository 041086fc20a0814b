// The render entry through the engine's slots with a fake host: each
// panorama's reported size, the requests refused before a job starts, the
// one-image copy (and the crop of what was rendered), state and progress
// over two renders, a render after a cancel, the output scaling each
// panorama's render takes back, the extension's render with a folder, and
// the step of a boundary walk.
//
// A run is set up as a finished stitch leaves it (groups, render states,
// counts); the composition of two or more images is the renderer's, so the
// renders here of such groups draw nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "PanoramaEngineHandle.h"
#include "StitchHost.h"
#include "TestImage.h"

namespace {

using panorama::ImageInfo;
using panorama::PanoramaProcess;
using panoramatest::TestImage;

constexpr uint8_t kUntouched = 0xAB;

// One panorama of a finished stitch: its images' paths, its output size
// (the images' size too), its budget check and output scaling.
struct StitchedGroup {
  std::vector<std::string> paths;
  int width, height;
  bool fits = true;
  bool scaled = false;
  float ratio = 1.0f;
};

// The records a stitch of these groups leaves, in group order; the last
// group's values stay in the engine's members.
void SetStitched(PanoramaProcess& o, const std::vector<StitchedGroup>& groups) {
  o.StartStitch();
  o.GoToProductionMode();
  int index = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    const StitchedGroup& group = groups[g];
    std::vector<ImageInfo*> list;
    for (const std::string& path : group.paths) {
      o.m_vImages.push_back(new ImageInfo(index++, group.width, group.height, false, 600));
      o.m_vImages.back()->strPath = path;
      list.push_back(o.m_vImages.back());
    }
    o.m_vSequenceImageLists.push_back(list);
    o.m_vSequenceImages = list;
    o.m_sizeInfo = o.m_outputSizeInfo = {group.width, group.height, 0, 0};
    o.m_bMemoryFits = group.fits;
    o.m_bOutputScaled = group.scaled;
    o.m_fOutputRatio = group.ratio;
    o.SaveRenderInfo(static_cast<int>(g));
  }
  o.m_nPanoramaCount = static_cast<int32_t>(groups.size());
  o.m_nImageCount.store(index);
  o.SetState(POST_PROCESSING);
}

// The host's rows for a render: `stride` bytes a row, every byte
// kUntouched.
struct HostRows {
  std::vector<uint8_t> bytes;
  PA_Image image;
  HostRows(int width, int height, int stride)
      : bytes(static_cast<size_t>(stride) * static_cast<size_t>(height), kUntouched),
        image{width, height, 3, stride, PA_FORMAT_BGR24, bytes.data()} {}
  const uint8_t* Row(int y) const { return bytes.data() + static_cast<size_t>(y) * image.stride; }
  bool Untouched() const {
    for (uint8_t b : bytes)
      if (b != kUntouched) return false;
    return true;
  }
};

// A picture whose every byte tells its position.
void Pattern(TestImage& image) {
  for (int y = 0; y < image.p->height; ++y)
    for (int x = 0; x < image.p->width; ++x) image.Set(x, y, uint8_t(x * 7 + y), uint8_t(x + y * 3), uint8_t(x ^ y));
}

int NoBurstShotNote(void*, int32_t) { return 0; }
int NoBurstShotProgress(void*, int32_t, float) { return 0; }

struct PanoramaRenderEntry : ::testing::Test {
  panotest::Engine engine = panotest::Make();
  PanoramaProcess& o = panotest::Of(engine);
  panotest::StitchHost host;
  void SetUp() override { ASSERT_TRUE(host.Attach(engine.get())); }
  // Waits for the job and answers its one notification.
  PA_Notify Finish() {
    o.WaitForJob();
    EXPECT_EQ(host.NotificationCount(), 1u);
    return host.WaitForEnd();
  }
};

TEST_F(PanoramaRenderEntry, SizesAndRequestsRefusedBeforeAnyJob) {
  SetStitched(o, {{{"a.jpg", "b.jpg"}, 3000, 1200}, {{"c.jpg"}, 40, 30, false}});
  PA_ImageInfo info{};
  ASSERT_EQ(engine->GetPanoramaImageInfo(0, &info), S_OK);
  EXPECT_EQ(info.width, 3000);
  EXPECT_EQ(info.height, 1200);
  EXPECT_EQ(info.format, 0);
  EXPECT_EQ(info.channel, 3);
  EXPECT_EQ(info.stride, 9000);
  for (int32_t index : {-1, 2}) EXPECT_EQ(engine->GetPanoramaImageInfo(index, &info), E_FAIL) << index;
  EXPECT_EQ(engine->GetPanoramaImageInfo(0, nullptr), E_FAIL);
  // Over the budget: the record keeps what it had.
  PA_ImageInfo kept{1, 2, 3, 4, 5};
  EXPECT_EQ(engine->GetPanoramaImageInfo(1, &kept), E_OUTOFMEMORY);
  EXPECT_EQ(kept.width, 1);
  EXPECT_EQ(kept.stride, 5);

  // Rows the render would write past, or a panorama that cannot be had.
  struct Refusal {
    const char* what;
    int32_t index;
    int width, height, stride, channel;
    bool pixels;
    HRESULT expected;
  };
  const Refusal refusals[] = {
      {"index past the panoramas", 2, 3000, 1200, 9000, 3, true, E_FAIL},
      {"negative index", -1, 3000, 1200, 9000, 3, true, E_FAIL},
      {"stride one byte short", 0, 3000, 1200, 8999, 3, true, E_FAIL},
      {"one row short", 0, 3000, 1199, 9000, 3, true, E_FAIL},
      {"one column short", 0, 2999, 1200, 9000, 3, true, E_FAIL},
      {"four channels", 0, 3000, 1200, 12000, 4, true, E_FAIL},
      {"no pixels", 0, 3000, 1200, 9000, 3, false, E_FAIL},
      {"over the budget", 1, 40, 30, 120, 3, true, E_OUTOFMEMORY},
  };
  std::vector<uint8_t> rows(size_t{12000} * 1200, kUntouched);
  o.m_nRenderIndex = 0;
  for (const Refusal& r : refusals) {
    PA_Image target{r.width, r.height, r.channel, r.stride, PA_FORMAT_BGR24, r.pixels ? rows.data() : nullptr};
    EXPECT_EQ(engine->Render(r.index, target), r.expected) << r.what;
    o.WaitForJob();
    EXPECT_EQ(host.NotificationCount(), 0u) << r.what;
    EXPECT_EQ(o.m_nRenderIndex, 0) << r.what;
  }
  // The extension's request refuses the same rows and indexes, but not the
  // budget (the host learnt of it from the size query).
  IPanoramaEx* ex = &o;
  PA_Image none{3000, 1200, 3, 9000, PA_FORMAT_BGR24, nullptr};
  EXPECT_EQ(ex->Render(0, none, nullptr), E_FAIL);
  PA_Image short_rows{3000, 1200, 3, 8999, PA_FORMAT_BGR24, rows.data()};
  EXPECT_EQ(ex->Render(0, short_rows, nullptr), E_FAIL);
  PA_Image large{3000, 1200, 3, 9000, PA_FORMAT_BGR24, rows.data()};
  EXPECT_EQ(ex->Render(7, large, nullptr), E_FAIL);
  o.WaitForJob();
  EXPECT_EQ(host.NotificationCount(), 0u);
  EXPECT_EQ(o.m_nRenderIndex, 0);
  HostRows small(40, 30, 120);
  host.Serve("c.jpg", 40, 30);
  EXPECT_EQ(ex->Render(1, small.image, nullptr), S_OK);
  EXPECT_EQ(Finish(), PA_THREAD_END_RENDER);
  EXPECT_EQ(small.Row(0)[0], 128);  // the host's plain grey
}

TEST_F(PanoramaRenderEntry, AOneImagePanoramaIsTheHostsPictureAndItsOwnCrop) {
  // The host's picture at the reported size, smaller, or not delivered;
  // through the panorama callbacks or, with none, the burst-shot ones.
  struct Row {
    const char* what;
    int servedWidth, servedHeight;  // 0: refused
    bool burstShotSet;
  };
  const Row rows[] = {{"same size", 37, 23, false},
                      {"smaller", 20, 10, false},
                      {"refused", 0, 0, false},
                      {"burst-shot set", 37, 23, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    panotest::StitchHost local;
    if (row.burstShotSet) {
      ASSERT_EQ(engine->UnInitialize(), S_OK);
      ASSERT_EQ(o.BSInitialize(&local, &panotest::StitchHost::Buffer, &panotest::StitchHost::Size, &local,
                               &NoBurstShotNote, &local, &NoBurstShotProgress),
                S_OK);
      ASSERT_EQ(engine->SetCallbackNotify(&local, &panotest::StitchHost::Notified), S_OK);
    } else {
      ASSERT_TRUE(local.Attach(engine.get()));
    }
    SetStitched(o, {{{"solo.png"}, 37, 23}});
    TestImage picture(row.servedWidth > 0 ? row.servedWidth : 1, row.servedHeight > 0 ? row.servedHeight : 1);
    Pattern(picture);
    if (row.servedWidth > 0) local.Serve("solo.png", picture.p);
    HostRows target(37, 23, 37 * 3 + 5);  // padded rows: the stride is the host's
    ASSERT_EQ(engine->Render(0, target.image), S_OK);
    o.WaitForJob();
    EXPECT_EQ(local.WaitForEnd(), PA_THREAD_END_RENDER);
    EXPECT_EQ(o.m_pPanoramaImage, nullptr);
    for (int y = 0; y < 23; ++y) {
      const uint8_t* out = target.Row(y);
      for (int x = 0; x < 37 * 3 + 5; ++x) {
        const bool copied = y < row.servedHeight && x < 3 * row.servedWidth && x < 3 * 37;
        const uint8_t expected = copied ? picture.at(0, y)[x] : kUntouched;
        ASSERT_EQ(out[x], expected) << x << ", " << y;
      }
    }
    // No composition ran: no coverage to ask for, the crop is the picture.
    std::vector<uint8_t> maskRows(37 * 23);
    PA_MaskImage mask{37, 23, 37, 0, maskRows.data()};
    EXPECT_EQ(engine->GetPanoramaImageMask(mask), E_FAIL);
    EXPECT_EQ(engine->GetSpecialCropMask(mask), E_FAIL);
    PA_Rect rect{};
    ASSERT_EQ(engine->GetAutoCropRect(&rect), S_OK);
    EXPECT_EQ(rect.x, 0);
    EXPECT_EQ(rect.y, 0);
    EXPECT_EQ(rect.width, 37);
    EXPECT_EQ(rect.height, 23);
    if (row.burstShotSet) {
      EXPECT_EQ(o.BSUnInitialize(), S_OK);
    }
    ASSERT_TRUE(host.Attach(engine.get()));
  }
}

TEST_F(PanoramaRenderEntry, TheCropDescribesThePanoramaRenderedNotTheOneRegisteredLast) {
  SetStitched(o, {{{"a.jpg", "b.jpg", "c.jpg"}, 2000, 1000}, {{"d.jpg"}, 640, 480}});
  host.Serve("d.jpg", 640, 480);
  HostRows wide(2000, 1000, 6000);
  ASSERT_EQ(engine->Render(0, wide.image), S_OK);
  EXPECT_EQ(Finish(), PA_THREAD_END_RENDER);
  // The coverage the composition keeps (500 x 250 for 2000 x 1000).
  engutil::qvReleaseImage(&o.m_pValidMap);
  o.m_pValidMap = engutil::qvCreateImage({500, 250}, 8, 1);
  std::memset(o.m_pValidMap->imageData, 0, static_cast<size_t>(o.m_pValidMap->rowStride) * 250);
  for (int y = 10; y <= 59; ++y) std::memset(o.m_pValidMap->imageData + y * o.m_pValidMap->rowStride + 10, 255, 100);
  PA_Rect rect{};
  ASSERT_EQ(engine->GetAutoCropRect(&rect), S_OK);
  EXPECT_EQ(rect.x, 40);
  EXPECT_EQ(rect.y, 40);
  EXPECT_EQ(rect.width, 396);
  EXPECT_EQ(rect.height, 200);

  HostRows single(640, 480, 1920);
  ASSERT_EQ(engine->Render(1, single.image), S_OK);
  o.WaitForJob();
  EXPECT_EQ(host.WaitForEnd(), PA_THREAD_END_RENDER);
  ASSERT_EQ(engine->GetAutoCropRect(&rect), S_OK);
  EXPECT_EQ(rect.width, 640);
  EXPECT_EQ(rect.height, 480);
}

TEST_F(PanoramaRenderEntry, EachPanoramaRendersWithItsOwnSizeAndOutputScaling) {
  // The stitch left the last group's scaling in the members.
  SetStitched(o, {{{"a.jpg", "b.jpg"}, 60, 40, true, true, 2.5f}, {{"c.jpg", "d.jpg"}, 30, 20, true, false, 1.0f}});
  ASSERT_FALSE(o.m_bOutputScaled);
  HostRows first(60, 40, 180);
  ASSERT_EQ(engine->Render(0, first.image), S_OK);
  EXPECT_EQ(Finish(), PA_THREAD_END_RENDER);
  EXPECT_TRUE(o.m_bOutputScaled);
  EXPECT_EQ(o.m_fOutputRatio, 2.5f);
  EXPECT_EQ(o.m_outputSizeInfo.nWidth, 60);
  EXPECT_EQ(o.m_outputSizeInfo.nHeight, 40);

  HostRows second(30, 20, 90);
  ASSERT_EQ(engine->Render(1, second.image), S_OK);
  o.WaitForJob();
  EXPECT_EQ(host.WaitForEnd(), PA_THREAD_END_RENDER);
  EXPECT_FALSE(o.m_bOutputScaled);
  EXPECT_EQ(o.m_fOutputRatio, 1.0f);
  EXPECT_EQ(o.m_outputSizeInfo.nWidth, 30);
  EXPECT_EQ(o.m_pPanoramaImage, nullptr);
}

TEST_F(PanoramaRenderEntry, ASecondRenderStaysInBlendingAndContinuesTheCount) {
  SetStitched(o, {{{"solo.png"}, 16, 8}});
  host.Serve("solo.png", 16, 8);
  o.m_nProgressCount.store(3);
  HostRows target(16, 8, 48);
  ASSERT_EQ(engine->Render(0, target.image), S_OK);
  EXPECT_EQ(Finish(), PA_THREAD_END_RENDER);
  EXPECT_EQ(o.m_eState.load(), BLENDING);
  EXPECT_EQ(o.m_nProgressCount.load(), 0);
  o.m_nProgressCount.store(5);  // what the composition counted
  ASSERT_EQ(engine->Render(0, target.image), S_OK);
  // The host polls while the job runs.
  for (int i = 0; i < 1000 && host.NotificationCount() == 0; ++i) {
    Panorama_State state = INITIALIZE;
    int32_t percent = -1;
    ASSERT_EQ(engine->GetCurrentStatus(&state), S_OK);
    ASSERT_EQ(engine->GetCurrentProgress(&percent), S_OK);
    EXPECT_EQ(state, BLENDING);
    EXPECT_GE(percent, 85);
  }
  o.WaitForJob();
  EXPECT_EQ(host.WaitForEnd(), PA_THREAD_END_RENDER);
  EXPECT_EQ(o.m_eState.load(), BLENDING);
  EXPECT_EQ(o.m_nProgressCount.load(), 5);
}

TEST_F(PanoramaRenderEntry, RendersThatDrawNothing) {
  // No image counted: a render without drawing, still no failure.
  SetStitched(o, {{{"solo.png"}, 16, 8}});
  host.Serve("solo.png", 16, 8);
  o.m_nImageCount.store(0);
  HostRows target(16, 8, 48);
  ASSERT_EQ(engine->Render(0, target.image), S_OK);
  EXPECT_EQ(Finish(), PA_THREAD_END_RENDER);
  EXPECT_TRUE(target.Untouched());
  EXPECT_EQ(o.m_eState.load(), POST_PROCESSING);

  // Cancelled between the stitch and the render: the run goes.
  o.m_nImageCount.store(1);
  ASSERT_EQ(engine->CancelProductionAnalysis(), S_OK);
  ASSERT_EQ(engine->Render(0, target.image), S_OK);
  o.WaitForJob();
  EXPECT_EQ(host.WaitForEnd(), PA_THREAD_END_CANCEL);
  EXPECT_TRUE(target.Untouched());
  int32_t count = -1;
  ASSERT_EQ(engine->GetNumberOfPanorama(&count), S_OK);
  EXPECT_EQ(count, 0);
  PA_ImageInfo info{};
  EXPECT_EQ(engine->GetPanoramaImageInfo(0, &info), E_FAIL);
  EXPECT_EQ(engine->Render(0, target.image), E_FAIL);
}

TEST_F(PanoramaRenderEntry, TheExtensionsRenderWritesAPictureOfEachStageIntoItsFolder) {
  const std::string base = ::testing::TempDir() + "render_entry_" + std::to_string(getpid());
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  SetStitched(o, {{{"a.jpg", "b.jpg"}, 24, 16}, {{"solo.png"}, 16, 8}});
  host.Serve("solo.png", 16, 8);
  IPanoramaEx* ex = &o;
  PanoramaSetting before;
  before.bNoBlend = false;
  before.bNoToneMapping = false;
  before.bSaveStepImages = false;
  ASSERT_EQ(ex->SetPanoramaSetting(before), S_OK);

  // The host's string may change as soon as the call returns.
  const std::string folder = base + "/steps";
  std::vector<char> tag(folder.begin(), folder.end());
  tag.push_back('\0');
  HostRows group(24, 16, 72);
  ASSERT_EQ(ex->Render(0, group.image, tag.data()), S_OK);
  std::fill(tag.begin(), tag.end() - 1, 'x');
  EXPECT_EQ(Finish(), PA_THREAD_END_RENDER);
  EXPECT_EQ(o.m_strDebugFolder, folder);
  for (const char* name : {"2_Straightening.png", "3_GainCompensation.png", "4_GraphCut.png", "5_Final.png"})
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + name)) << name;
  PanoramaSetting after;
  ASSERT_EQ(ex->GetPanoramaSetting(after), S_OK);
  EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
  EXPECT_EQ(o.m_pPanoramaImage, nullptr);

  // A one-image panorama is the host's picture, with or without a folder,
  // and writes no stage picture.
  const std::string unused = base + "/single";
  for (const char* name : {unused.c_str(), static_cast<const char*>(nullptr)}) {
    HostRows single(16, 8, 48);
    ASSERT_EQ(ex->Render(1, single.image, name), S_OK);
    o.WaitForJob();
    EXPECT_EQ(host.WaitForEnd(), PA_THREAD_END_RENDER);
    EXPECT_EQ(single.Row(7)[47], 128);
  }
  EXPECT_FALSE(std::filesystem::exists(unused));
  std::filesystem::remove_all(base);
}

TEST(PanoramaBoundaryWalk, OneStepInEachDirection) {
  struct Step {
    int32_t direction;
    int x, y;
  };
  const Step steps[] = {{panorama::SEARCH_RIGHT, 6, 5}, {panorama::SEARCH_DOWN, 5, 6}, {panorama::SEARCH_LEFT, 4, 5},
                        {panorama::SEARCH_UP, 5, 4},    {4, 5, 5},                       {-1, 5, 5}};
  for (const Step& s : steps) {
    engutil::QvPoint p{5, 5};
    panorama::FindNextPos(static_cast<panorama::SearchDirection>(s.direction), p);
    EXPECT_EQ(p.x, s.x) << s.direction;
    EXPECT_EQ(p.y, s.y) << s.direction;
  }
}

}  // namespace
