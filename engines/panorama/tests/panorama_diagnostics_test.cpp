// The extension's reports on a finished stitch of two views of a turning
// camera (plus a path the host cannot deliver): the picked flags, the match
// pictures with their names and sizes and their refusals, and the render by
// steps with its registration picture, masks, seam pictures and the
// demonstration callback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "PanoramaEngineHandle.h"
#include "StitchHost.h"
#include "TurningViews.h"
#include "engutil/image/QvImage.h"

namespace {

using panorama::PanoramaProcess;

// A fresh folder under the test's temporary directory, removed at the end;
// the working directory moves into it while the object lives (the match
// pictures are written there).
struct ScratchFolder {
  std::string path;
  std::filesystem::path previous = std::filesystem::current_path();
  explicit ScratchFolder(const char* name)
      : path(::testing::TempDir() + name + std::to_string(getpid())) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    std::filesystem::current_path(path);
  }
  ~ScratchFolder() {
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(path);
  }
};

// Width and height of a PNG file as decoded; (0, 0) when it does not decode.
std::pair<int, int> DecodedSize(const std::string& file) {
  engutil::QvImagePtr image(engutil::qvLoadImageByCGImage(file.c_str(), 3));
  return image ? std::make_pair(image->width, image->height) : std::make_pair(0, 0);
}

class PanoramaDiagnostics : public ::testing::Test {
 protected:
  // Views 0 and 1 (18 degrees apart) and "missing.png" between them.
  void StitchTwoViews(const PanoramaSetting& setting) {
    ASSERT_TRUE(views.Loaded());
    host.Serve(views.Paths()[0], views.Image(0));
    host.Serve(views.Paths()[1], views.Image(1));
    ASSERT_TRUE(host.Attach(engine.get()));
    ASSERT_EQ(o.SetPanoramaSetting(setting), S_OK);
    for (const char* path : {views.Paths()[0].c_str(), "missing.png", views.Paths()[1].c_str()})
      ASSERT_EQ(engine->AddImage(path), S_OK);
    o.m_nHypothesisCount = 500;
    o.m_nRetryHypothesisCount = 300;
    ASSERT_EQ(engine->Stitch(), S_OK);
    ASSERT_EQ(host.WaitForEnd(), PA_THREAD_END_STITCH);
    o.WaitForJob();
    int32_t count = 0;
    ASSERT_EQ(engine->GetNumberOfPanorama(&count), S_OK);
    ASSERT_EQ(count, 1);
  }

  panoramatest::TurningViewSet views{panoramatest::kWidePhoto, 2, 18.0};
  panotest::Engine engine = panotest::Make();
  PanoramaProcess& o = panotest::Of(engine);
  IPanoramaEx* ex = &o;
  panotest::StitchHost host;
};

TEST_F(PanoramaDiagnostics, PickedFlagsFollowTheAddedPathsAndRefuseOtherPanoramas) {
  ASSERT_NO_FATAL_FAILURE(StitchTwoViews(PanoramaSetting{}));
  std::vector<bool> picked{true, true, true, true, true};
  ASSERT_EQ(ex->GetIsImagesPickedSequence(0, picked), S_OK);
  EXPECT_EQ(picked, (std::vector<bool>{true, false, true}));
  for (int32_t index : {-1, 1}) {
    std::vector<bool> untouched{false};
    EXPECT_EQ(ex->GetIsImagesPickedSequence(index, untouched), E_FAIL) << index;
    EXPECT_EQ(untouched, std::vector<bool>{false});
  }
  // A path added twice is picked at both positions.
  o.m_vRequestedPaths = {views.Paths()[1], "missing.png", views.Paths()[1], views.Paths()[0]};
  std::vector<bool> again;
  o.CreateImagesPickedSequence(0, again);
  EXPECT_EQ(again, (std::vector<bool>{true, false, true, true}));
}

TEST_F(PanoramaDiagnostics, TheMatchPictureHoldsBothViewsAndIsRefusedWithoutItsPair) {
  ASSERT_NO_FATAL_FAILURE(StitchTwoViews(PanoramaSetting{}));
  const ScratchFolder scratch("panorama_dump_");
  ASSERT_FALSE(o.m_vVerifiedMatchings.empty());
  const panorama::ImageMatchingInfo& pair = *o.m_vVerifiedMatchings[0];
  const int first = pair.pImage1->nIndex;
  const int second = pair.pImage2->nIndex;
  const char* pathA = pair.pImage1->strPath.c_str();
  const char* pathB = pair.pImage2->strPath.c_str();
  const int w1 = pair.pImage1->nScaledWidth, h1 = pair.pImage1->nScaledHeight;
  const int w2 = pair.pImage2->nScaledWidth, h2 = pair.pImage2->nScaledHeight;

  char name[64];
  ASSERT_EQ(ex->DumpImageMatchingResult(pathA, first, pathB, second, true), S_OK);
  std::snprintf(name, sizeof name, "debug_matching_result_%03d_%03d_%03d.png", first,
                static_cast<int>(pair.vecInliers.size()), second);
  EXPECT_EQ(DecodedSize(name), std::make_pair(w1 + w2 + 50, std::max(h1, h2) + 50)) << name;
  engutil::QvImagePtr picture(engutil::qvLoadImageByCGImage(name, 3));
  ASSERT_TRUE(picture);
  // The outline shows where the pictures do not cover it: the margins.
  const uint8_t* corner = reinterpret_cast<const uint8_t*>(picture->imageData) +
                          int64_t{picture->height - 1} * picture->rowStride + 3 * int64_t{picture->width - 1};
  for (int c = 0; c < 3; ++c) EXPECT_EQ(corner[c], 255);

  // The stitch may store both orders of a pair: the rest sees one list at a
  // time, the stitch's own coming back whatever happens.
  struct PairsKept {
    explicit PairsKept(PanoramaProcess& owner) : engine(owner), stored(owner.m_vVerifiedMatchings) {}
    ~PairsKept() { engine.m_vVerifiedMatchings = stored; }
    PanoramaProcess& engine;
    std::vector<panorama::ImageMatchingInfo*> stored;
    panorama::ImageMatchingInfo empty;
  } kept(o);

  // A stored pair without candidates, drawn with all of them: count 000.
  kept.empty.InitMatchingInfo(pair.pImage2, pair.pImage1, 0);
  o.m_vVerifiedMatchings = {&kept.empty};
  ASSERT_EQ(ex->DumpImageMatchingResult(pathB, second, pathA, first, false), S_OK);
  std::snprintf(name, sizeof name, "debug_matching_result_%03d_000_%03d.png", second, first);
  EXPECT_EQ(DecodedSize(name), std::make_pair(w2 + w1 + 50, std::max(h1, h2) + 50)) << name;

  o.m_vVerifiedMatchings = {kept.stored[0]};
  const size_t written = std::distance(std::filesystem::directory_iterator("."), {});
  const std::string tooLong(5000, 'a');
  struct Refused {
    const char* a;
    int32_t ia;
    const char* b;
    int32_t ib;
  } refused[] = {
      {pathB, second, pathA, first},       // the numbers in the other order
      {pathA, first, pathB, 7},            // no such pair
      {nullptr, first, pathB, second},     // no path
      {tooLong.c_str(), first, pathB, second},
      {pathA, first, "missing.png", second},  // the host does not deliver it
  };
  for (const Refused& r : refused) EXPECT_EQ(ex->DumpImageMatchingResult(r.a, r.ia, r.b, r.ib, true), E_FAIL);
  EXPECT_EQ(static_cast<size_t>(std::distance(std::filesystem::directory_iterator("."), {})), written);

  // Without the panorama callbacks nothing is looked up.
  panotest::Engine bare = panotest::Make();
  EXPECT_EQ(panotest::Of(bare).DumpImageMatchingResult(pathA, first, pathB, second, true), E_FAIL);
}

TEST_F(PanoramaDiagnostics, TheStitchWritesAMatchPictureOfEveryVerifiedPairWhenAsked) {
  const ScratchFolder scratch("panorama_stitch_dump_");
  PanoramaSetting setting;
  setting.bDumpMatching = true;
  ASSERT_NO_FATAL_FAILURE(StitchTwoViews(setting));
  ASSERT_FALSE(o.m_vVerifiedMatchings.empty());
  for (const panorama::ImageMatchingInfo* pair : o.m_vVerifiedMatchings) {
    char name[64];
    std::snprintf(name, sizeof name, "debug_matching_result_%03d_%03d_%03d.png", pair->pImage1->nIndex,
                  static_cast<int>(pair->vecInliers.size()), pair->pImage2->nIndex);
    EXPECT_GT(DecodedSize(name).first, 0) << name;
  }
}

TEST_F(PanoramaDiagnostics, AnIncrementalPairIsDrawnWithTheIncrementalRunsSizes) {
  ASSERT_NO_FATAL_FAILURE(StitchTwoViews(PanoramaSetting{}));
  const ScratchFolder scratch("panorama_dump_incremental_");
  // Working sizes unlike the batch run's, and a pair between them.
  struct IncrementalKept {
    explicit IncrementalKept(PanoramaProcess& owner) : engine(owner) {}
    ~IncrementalKept() {
      engine.m_vIncrementalMatchings.clear();
      engine.m_vIncrementalImages.clear();
      engine.m_nMode = panorama::kProductionMode;
    }
    PanoramaProcess& engine;
    panorama::ImageInfo first{0, 40, 30, false, 0};
    panorama::ImageInfo second{1, 20, 10, false, 0};
    panorama::ImageMatchingInfo pair;
  } kept(o);
  kept.pair.InitMatchingInfo(&kept.first, &kept.second, 0);
  o.m_vIncrementalImages = {&kept.first, &kept.second};
  o.m_vIncrementalMatchings = {&kept.pair};
  o.m_nMode = panorama::kIncrementalMode;
  ASSERT_EQ(ex->DumpImageMatchingResult(views.Paths()[0].c_str(), 0, views.Paths()[1].c_str(), 1, false), S_OK);
  EXPECT_EQ(DecodedSize("debug_matching_result_000_000_001.png"), std::make_pair(40 + 20 + 50, 30 + 50));
  // The batch pairs are not this mode's.
  o.m_vIncrementalMatchings.clear();
  EXPECT_EQ(ex->DumpImageMatchingResult(views.Paths()[0].c_str(), 0, views.Paths()[1].c_str(), 1, false), E_FAIL);
}

int g_shownPictures = 0;
int g_shownWithContext = 0;
int CountShownPicture(void* context, void* image) {
  ++g_shownPictures;
  if (context) ++g_shownWithContext;
  return image ? 1 : 0;
}

TEST_F(PanoramaDiagnostics, TheRenderByStepsWritesEveryPictureAndRestoresTheSettings) {
  PanoramaSetting setting;
  setting.bKeepSequenceImages = true;  // the registration copies for the first picture
  ASSERT_NO_FATAL_FAILURE(StitchTwoViews(setting));
  ASSERT_EQ(ex->InitializeEx(&CountShownPicture, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
  const ScratchFolder scratch("panorama_steps_");
  PA_ImageInfo info{};
  ASSERT_EQ(engine->GetPanoramaImageInfo(0, &info), S_OK);
  std::vector<unsigned char> rows(static_cast<size_t>(info.stride) * info.height);
  PA_Image target{};
  target.width = info.width;
  target.height = info.height;
  target.channel = 3;
  target.stride = info.stride;
  target.p_data = rows.data();

  const std::string tooLong(5000, 'f');
  EXPECT_EQ(ex->Render(0, target, tooLong.c_str()), E_FAIL);

  const std::string folder = scratch.path + "/steps";
  g_shownPictures = g_shownWithContext = 0;
  ASSERT_EQ(ex->Render(0, target, folder.c_str()), S_OK);
  EXPECT_EQ(host.WaitForEnd(), PA_THREAD_END_RENDER);
  o.WaitForJob();

  for (const char* name : {"1_BuddleAdjustment.png", "2_Straightening.png", "3_GainCompensation.png",
                           "4_GraphCut.png", "5_Final.png"})
    EXPECT_GT(DecodedSize(folder + "/" + name).first, 0) << name;
  EXPECT_EQ(DecodedSize(folder + "/5_Final.png"), std::make_pair(info.width, info.height));
  for (const std::string& path : views.Paths()) {
    const std::string stem = path.substr(0, path.size() - 4);
    // A band along the view's edge: some pixels set, most not.
    engutil::QvImagePtr mask(engutil::qvLoadImageByCGImage((folder + "/" + stem + "-mask.png").c_str(), 3));
    ASSERT_TRUE(mask) << stem;
    EXPECT_EQ(std::make_pair(mask->width, mask->height), std::make_pair(info.width, info.height));
    int64_t set = 0;
    for (int y = 0; y < mask->height; ++y)
      for (int x = 0; x < mask->width; ++x) set += mask->imageData[int64_t{y} * mask->rowStride + 3 * x] != 0;
    EXPECT_GT(set, 0) << stem;
    EXPECT_LT(set, int64_t{mask->width} * mask->height / 4) << stem;
  }
  // The second record drawn joins the first along a seam: its three step
  // pictures.
  const std::string second = o.m_vecRenderInfo[1].strPath.substr(0, o.m_vecRenderInfo[1].strPath.size() - 4);
  for (const char* kind : {"graphcut", "result", "mask"})
    EXPECT_GT(DecodedSize(folder + "/step1_" + kind + "-" + second + ".png").first, 0) << kind;
  // The first record, pasted whole, leaves its result and mask but no cut.
  const std::string first = o.m_vecRenderInfo[0].strPath.substr(0, o.m_vecRenderInfo[0].strPath.size() - 4);
  for (const char* kind : {"result", "mask"})
    EXPECT_GT(DecodedSize(folder + "/step0_" + kind + "-" + first + ".png").first, 0) << kind;
  EXPECT_EQ(DecodedSize(folder + "/step0_graphcut-" + first + ".png").first, 0);
  EXPECT_EQ(g_shownPictures, 1);
  EXPECT_EQ(g_shownWithContext, 0);

  PanoramaSetting after;
  ASSERT_EQ(ex->GetPanoramaSetting(after), S_OK);
  EXPECT_EQ(std::memcmp(&after, &setting, sizeof after), 0);
  EXPECT_TRUE(o.m_vecDebugMask.empty());
  EXPECT_EQ(o.m_pPanoramaImage, nullptr);
}

}  // namespace
