// The staged plug-in as the edit tool module opens it: dlopen, the two
// exports by name, the object made and given back, and every slot called by
// its position in the table, so that no shifted slot passes through the
// shared header.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "BurstPhotoFixture.h"
#include "BurstShotHost.h"
#include "CinemaGraphFixture.h"
#include "RefusedThreads.h"
#include "SlotCall.h"
#include "platform/ImageRecords.h"
#include "StitchHost.h"
#include "TestHarness.h"
#include "TurningViews.h"
#include "panorama/include/PanoramaInterfaces.h"

namespace {

TEST(PanoramaModule, ExportsExactlyTwoSymbols) {
  const vxtest::DynamicExports e = vxtest::DefinedDynamicSymbols(VX_PANORAMA_MODULE);
  ASSERT_EQ(e.exitStatus, 0) << e.err;
  EXPECT_EQ(e.names, (std::set<std::string>{"CreatePanoramaObject", "ReleasePanoramaObject"})) << e.out;
}

class PanoramaModuleFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file stays mapped once closed, as a host keeps its plug-ins for
    // the process's life: the tone layer brings the retouch core's holder
    // registry, made once a load and kept for threads that end while the
    // process tears down, which an unmapped file would leave unreachable.
    handle_ = dlopen(VX_PANORAMA_MODULE, RTLD_LOCAL | RTLD_NOW | RTLD_NODELETE);
    ASSERT_NE(handle_, nullptr) << dlerror();
    create_ = reinterpret_cast<PA_CreatePanoramaObjectFn>(dlsym(handle_, "CreatePanoramaObject"));
    release_ = reinterpret_cast<PA_ReleasePanoramaObjectFn>(dlsym(handle_, "ReleasePanoramaObject"));
    ASSERT_TRUE(create_ && release_);
    ASSERT_EQ(create_(&object_), S_OK);
    ASSERT_NE(object_, nullptr);
  }
  void TearDown() override {
    if (object_) {
      EXPECT_EQ(release_(&object_), S_OK);
    }
    EXPECT_EQ(object_, nullptr);
    if (handle_) dlclose(handle_);
  }

  void* Query(const VxInterfaceId& iid) {
    void* out = nullptr;
    EXPECT_EQ(CallSlot(object_, 2, &iid, &out), S_OK);
    return out;
  }

  void* handle_ = nullptr;
  PA_CreatePanoramaObjectFn create_ = nullptr;
  PA_ReleasePanoramaObjectFn release_ = nullptr;
  IPanorama* object_ = nullptr;
};

TEST_F(PanoramaModuleFile, FactoryAndQueryThroughSlotTwo) {
  EXPECT_EQ(create_(nullptr), E_FAIL);
  EXPECT_EQ(release_(nullptr), E_FAIL);
  IPanorama* none = nullptr;
  EXPECT_EQ(release_(&none), S_OK);

  EXPECT_EQ(Query(IID_PANORAMA), static_cast<void*>(object_));
  EXPECT_EQ(Query(IID_BURST_SHOT), Query(IID_BURST_SHOT2));
  void* ex = Query(IID_PANORAMA_EX);
  void* bs = Query(IID_BURST_SHOT2);
  void* cg = Query(IID_CINEMA_GRAPH);
  // The subobjects follow each other in declaration order.
  EXPECT_LT(static_cast<char*>(static_cast<void*>(object_)), static_cast<char*>(ex));
  EXPECT_LT(static_cast<char*>(ex), static_cast<char*>(bs));
  EXPECT_LT(static_cast<char*>(bs), static_cast<char*>(cg));

  const VxInterfaceId unknown = {0x12345678u, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}, 0};
  void* out = object_;
  EXPECT_EQ(CallSlot(object_, 2, &unknown, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(CallSlot(object_, 2, &IID_PANORAMA, static_cast<void**>(nullptr)), E_FAIL);
}

int SizeOf(void*, const char*, int& w, int& h) {
  w = h = 0;
  return 0;
}
int Pixels(void*, const char*, unsigned char*, int, int, int) { return 0; }
int Notified(void*, PA_Notify) { return 0; }

// Every IPanorama and IPanoramaEx slot on a real object, by position, with
// arguments that are safe whatever the slot does; each answers its own
// documented result, so a shifted slot shows as a wrong one.
TEST_F(PanoramaModuleFile, EverySlotAnswersByPosition) {
  int host = 0;
  int32_t i1 = -1, i2 = -1;
  Panorama_State state = BLENDING;
  PA_ImageInfo info{};
  PA_Image image{};
  PA_Rect rect{};
  PA_MaskImage mask{};
  IPanorama* p = object_;

  EXPECT_EQ(CallSlot(p, 3, &host, &Pixels, &SizeOf, static_cast<void*>(nullptr)), E_FAIL);  // Initialize
  EXPECT_EQ(CallSlot(p, 3, &host, &Pixels, &SizeOf, &host), S_OK);
  EXPECT_EQ(CallSlot(p, 4), S_OK);                                    // UnInitialize
  EXPECT_EQ(CallSlot(p, 5, &host, &Notified), S_OK);                  // SetCallbackNotify
  EXPECT_EQ(CallSlot(p, 6, 1024), S_OK);                              // SetMaxMemoryUsage
  EXPECT_EQ(CallSlot(p, 7, &i1), S_OK);                               // GetCurrentProgress
  EXPECT_EQ(i1, 0);
  EXPECT_EQ(CallSlot(p, 7, static_cast<int32_t*>(nullptr)), E_FAIL);
  EXPECT_EQ(CallSlot(p, 8, &state), S_OK);                            // GetCurrentStatus
  EXPECT_EQ(state, INITIALIZE);
  EXPECT_EQ(CallSlot(p, 9), S_OK);                                    // StartProductionStitch
  EXPECT_EQ(CallSlot(p, 11, "a.jpg"), S_OK);                          // AddImage
  EXPECT_EQ(CallSlot(p, 12), S_OK);                                   // Stitch (no callbacks: nothing found)
  EXPECT_EQ(CallSlot(p, 13, &i1), S_OK);                              // GetNumberOfPanorama
  EXPECT_EQ(i1, 0);
  EXPECT_EQ(CallSlot(p, 14, 0, &info), E_FAIL);                       // GetPanoramaImageInfo: no panorama
  EXPECT_EQ(CallSlot(p, 15, 0, &image), E_FAIL);                      // Render: no panorama
  EXPECT_EQ(CallSlot(p, 16), S_OK);                                   // CancelProductionAnalysis
  EXPECT_EQ(CallSlot(p, 16), E_FAIL);                                 // now incremental
  EXPECT_EQ(CallSlot(p, 17, &rect), E_FAIL);                          // GetAutoCropRect: no image
  EXPECT_EQ(CallSlot(p, 18, &mask), E_FAIL);                          // GetSpecialCropMask: no rows
  EXPECT_EQ(CallSlot(p, 19, &mask), E_FAIL);                          // GetPanoramaImageMask: no rows
  EXPECT_EQ(CallSlot(p, 20, &i1), S_OK);                              // GetOutputRenderRatio
  EXPECT_EQ(i1, 100);
  EXPECT_EQ(CallSlot(p, 21), S_OK);                                   // StartIncrementalStitch
  EXPECT_EQ(CallSlot(p, 22), S_OK);                                   // EndIncrementalStitch
  EXPECT_EQ(CallSlot(p, 23, &image, static_cast<PA_Image*>(nullptr)), E_FAIL);  // AddImageForIncremental: no pixels
  EXPECT_EQ(CallSlot(p, 24, &info), S_OK);                            // GetIncrementalImageInfo
  EXPECT_EQ(info.width, 0);
  EXPECT_EQ(CallSlot(p, 25, &image), E_FAIL);                         // RenderIncrementalImage: no image
  EXPECT_EQ(CallSlot(p, 26), E_FAIL);                                 // UndoIncrementalStitch: no image
  EXPECT_EQ(CallSlot(p, 27, &i1, &i2), E_FAIL);                       // GetIncrementalMaskInfo: no image
  EXPECT_EQ(CallSlot(p, 28, &mask), E_FAIL);                          // GetIncrementalMask: no image
  EXPECT_EQ(CallSlot(p, 10), S_OK);                                   // EndProductionStitch
  EXPECT_EQ(CallSlot(p, 8, &state), S_OK);
  EXPECT_EQ(state, UNINITIALIZE);

  void* ex = Query(IID_PANORAMA_EX);
  ASSERT_NE(ex, nullptr);
  void* none = nullptr;
  EXPECT_EQ(CallSlot(ex, 0, none, none, none, none, none, none), S_OK);  // InitializeEx
  EXPECT_EQ(CallSlot(ex, 1, 250), S_OK);                                 // SetOutputImageSizeRatio
  EXPECT_EQ(CallSlot(p, 20, &i1), S_OK);
  EXPECT_EQ(i1, 100);
  EXPECT_EQ(CallSlot(ex, 1, 0), S_OK);
  EXPECT_EQ(CallSlot(p, 20, &i1), S_OK);
  EXPECT_EQ(i1, 1);
  EXPECT_EQ(CallSlot(ex, 2, "a", 0, "b", 1, true), E_FAIL);  // DumpImageMatchingResult: no panorama callbacks
  PanoramaSetting setting;
  setting.nMinInliers = 21;
  EXPECT_EQ(CallSlot(ex, 3, &setting), S_OK);                            // SetPanoramaSetting
  PanoramaSetting back{};
  EXPECT_EQ(CallSlot(ex, 4, &back), S_OK);                               // GetPanoramaSetting
  EXPECT_EQ(back.nMinInliers, 21);
  EXPECT_TRUE(back.bMatchRefinement);
  EXPECT_EQ(CallSlot(ex, 5, 0, &image, "tag"), E_FAIL);                  // Render with a debug tag: no rows
  std::vector<bool> picked{true};
  EXPECT_EQ(CallSlot(ex, 6, 0, &picked), E_FAIL);  // GetIsImagesPickedSequence: no panorama found
  EXPECT_EQ(picked, std::vector<bool>{true});
  EXPECT_EQ(CallSlot(ex, 7), S_OK);                                      // UnInitializeEx
  {  // ComputeDPPath: a missing image is refused; a 16 x 12 pair gets its path
    const PA_Image* noPicture = nullptr;
    const PA_MaskImage* noMask = nullptr;
    PA_Image* noOutput = nullptr;
    EXPECT_EQ(CallSlot(ex, 8, noOutput, PA_Point{1, 1}, PA_Point{14, 10}, noPicture, noMask, noPicture, noMask,
                       noMask, noMask, 1),
              E_FAIL);
    constexpr int32_t w = 16, h = 12;
    std::vector<unsigned char> first(w * h * 3, 90), second(w * h * 3, 100), drawn(w * h * 3, 7);
    std::vector<unsigned char> full(w * h, 255), empty(w * h, 0);
    PA_Image a{w, h, 3, w * 3, PA_FORMAT_BGR24, first.data()}, b{w, h, 3, w * 3, PA_FORMAT_BGR24, second.data()};
    PA_Image out{w, h, 3, w * 3, PA_FORMAT_BGR24, drawn.data()};
    PA_MaskImage m{w, h, w, 0, full.data()}, e{w, h, w, 0, empty.data()};
    EXPECT_EQ(CallSlot(ex, 8, &out, PA_Point{1, 6}, PA_Point{14, 6}, static_cast<const PA_Image*>(&a),
                       static_cast<const PA_MaskImage*>(&m), static_cast<const PA_Image*>(&b),
                       static_cast<const PA_MaskImage*>(&m), static_cast<const PA_MaskImage*>(&e),
                       static_cast<const PA_MaskImage*>(&e), 1),
              S_OK);
    for (const int x : {1, 14}) {
      const unsigned char* px = &drawn[(6 * w + x) * 3];
      EXPECT_EQ(px[0], 0);
      EXPECT_EQ(px[1], 0);
      EXPECT_EQ(px[2], 255) << x;
    }
  }
  float f1 = -1.0f, f2 = -1.0f;
  EXPECT_EQ(CallSlot(ex, 9, &f1, &f2), S_OK);                            // GetIncrementalTimeCostInfo
  EXPECT_EQ(f1, 0.0f);
  EXPECT_EQ(f2, 0.0f);
}

// The extension's single seam on photo content through slot 8: two
// overlapping crops of one view of a photo, the new one over columns 48 on,
// the painted one up to column 207 with a band of another colour across the
// overlap (something that moved between the shots), open over a gate left of
// the middle. The path from the top of the overlap's middle to its bottom is
// drawn as one connected line through the gate, where the pictures agree,
// over the overlap's cost picture.
TEST_F(PanoramaModuleFile, ComputeDPPathDrawsASeamThroughWhereTwoPhotoCropsAgree) {
  const panoramatest::TurningViewSet one(panoramatest::kWidePhoto, 1, 18.0);
  ASSERT_TRUE(one.Loaded());
  const engutil::QvImage* view = one.Image(0);
  const int32_t w = view->width, h = view->height;
  constexpr int32_t kNewFrom = 48, kPaintedTo = 207, kBandTop = 90, kBandBottom = 101, kGateLeft = 56,
                    kGateRight = 75;
  const int32_t cx = w / 2;
  const auto inBand = [&](int32_t x, int32_t y) {
    return y >= kBandTop && y <= kBandBottom && (x < kGateLeft || x > kGateRight);
  };
  std::vector<unsigned char> newPicture(size_t(w) * size_t(h) * 3), painted, drawn(newPicture.size(), 7);
  std::vector<unsigned char> newMask(size_t(w) * size_t(h), 0), validMap(newMask.size(), 0);
  std::vector<unsigned char> firstEdge(newMask.size(), 0), secondEdge(newMask.size(), 0);
  for (int32_t y = 0; y < h; ++y) {
    std::memcpy(&newPicture[size_t(y) * size_t(w) * 3], view->imageData + int64_t(y) * view->rowStride,
                size_t(w) * 3);
    for (int32_t x = 0; x < w; ++x) {
      const size_t at = size_t(y) * size_t(w) + size_t(x);
      newMask[at] = x >= kNewFrom ? 255 : 0;
      validMap[at] = x <= kPaintedTo ? 255 : 0;
      firstEdge[at] = x == kNewFrom ? 255 : 0;
      secondEdge[at] = x == kPaintedTo ? 255 : 0;
    }
  }
  painted = newPicture;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (inBand(x, y)) std::memcpy(&painted[(size_t(y) * size_t(w) + size_t(x)) * 3], "\x28\xC8\xE6", 3);
  PA_Image output{w, h, 3, w * 3, PA_FORMAT_BGR24, drawn.data()};
  const PA_Image fresh{w, h, 3, w * 3, PA_FORMAT_BGR24, newPicture.data()};
  const PA_Image canvas{w, h, 3, w * 3, PA_FORMAT_BGR24, painted.data()};
  const PA_MaskImage m1{w, h, w, 0, newMask.data()}, m2{w, h, w, 0, validMap.data()};
  const PA_MaskImage e1{w, h, w, 0, firstEdge.data()}, e2{w, h, w, 0, secondEdge.data()};
  const PA_Point start{cx, 8}, end{cx, h - 9};
  void* ex = Query(IID_PANORAMA_EX);
  ASSERT_EQ(CallSlot(ex, 8, &output, start, end, &fresh, &m1, &canvas, &m2, &e1, &e2, 1), S_OK);

  const auto px = [&](int32_t x, int32_t y) { return &drawn[(size_t(y) * size_t(w) + size_t(x)) * 3]; };
  using Colour = std::vector<unsigned char>;
  const auto colour = [&](int32_t x, int32_t y) { return Colour(px(x, y), px(x, y) + 3); };
  const auto isPath = [&](int32_t x, int32_t y) { return colour(x, y) == Colour{0, 0, 255}; };
  // The path pixels: one 8-connected line holding both ends, crossing the
  // band's rows in the gate only.
  ASSERT_TRUE(isPath(start.x, start.y));
  ASSERT_TRUE(isPath(end.x, end.y));
  int64_t onPath = 0, inGate = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (isPath(x, y)) ++onPath, inGate += y >= kBandTop && y <= kBandBottom && !inBand(x, y);
  EXPECT_GE(inGate, kBandBottom - kBandTop + 1);
  int64_t inBandRows = 0;
  for (int32_t y = kBandTop; y <= kBandBottom; ++y)
    for (int32_t x = 0; x < w; ++x) inBandRows += isPath(x, y);
  EXPECT_EQ(inBandRows, inGate);
  std::vector<char> reached(size_t(w) * size_t(h), 0);
  std::vector<PA_Point> todo{start};
  reached[size_t(start.y) * size_t(w) + size_t(start.x)] = 1;
  int64_t connected = 0;
  while (!todo.empty()) {
    const PA_Point p = todo.back();
    todo.pop_back();
    ++connected;
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (int32_t dx = -1; dx <= 1; ++dx) {
        const int32_t x = p.x + dx, y = p.y + dy;
        if (x < 0 || y < 0 || x >= w || y >= h || reached[size_t(y) * size_t(w) + size_t(x)] || !isPath(x, y))
          continue;
        reached[size_t(y) * size_t(w) + size_t(x)] = 1;
        todo.push_back(PA_Point{x, y});
      }
  }
  EXPECT_EQ(connected, onPath);
  EXPECT_TRUE(reached[size_t(end.y) * size_t(w) + size_t(end.x)]);

  // Around it: the edges in blue and green, the cost grey inside the
  // overlap (bright in the band, black where the crops agree), nothing
  // outside.
  for (const int32_t y : {2, h / 4, h - 3}) {
    EXPECT_EQ(colour(kNewFrom, y), (Colour{255, 0, 0}));
    EXPECT_EQ(colour(kPaintedTo, y), (Colour{0, 255, 0}));
    EXPECT_EQ(colour(10, y), (Colour{0, 0, 0}));
    EXPECT_EQ(colour(w - 10, y), (Colour{0, 0, 0}));
  }
  const int32_t bandMiddle = (kBandTop + kBandBottom) / 2;
  EXPECT_GT(px(cx, bandMiddle)[0], 128);
  EXPECT_EQ(px(cx, bandMiddle)[0], px(cx, bandMiddle)[2]);
  EXPECT_EQ(px(kNewFrom + 20, 20)[1], 0);
}

// The cinemagraph tool through ICinemaGraph's slots by position (no
// destructor slots: CGInitialize is slot 0), with a host of two 100 x 80
// frames of one picture.
namespace cinemagraph_slots {
enum {
  kInitialize, kUnInitialize, kStartProduction, kAnalyze, kProcess, kRender, kEndProduction,
  kGetOutputData, kGetCurrentStatus, kGetCurrentProgress, kCancel,
};
static_assert(kCancel + 1 == kCinemaGraphSlotCount, "every slot is named");
}  // namespace cinemagraph_slots

TEST_F(PanoramaModuleFile, CinemaGraphThroughItsSlots) {
  using namespace cinemagraph_slots;
  bstest::Host host;
  host.frames = {{"f0", {100, 80}}, {"f1", {100, 80}}};
  void* cg = Query(IID_CINEMA_GRAPH);
  const auto initialize = [&](BS_ProgressFn progress) {
    return CallSlot(cg, kInitialize, static_cast<void*>(&host), &bstest::Host::Pixels, &bstest::Host::Size,
                    static_cast<void*>(&host), &bstest::Host::Notify, static_cast<void*>(&host), progress);
  };
  EXPECT_EQ(initialize(nullptr), E_POINTER);
  EXPECT_EQ(CallSlot(cg, kStartProduction), E_FAIL);
  ASSERT_EQ(initialize(&bstest::Host::Progress), S_OK);
  ASSERT_EQ(CallSlot(cg, kStartProduction), S_OK);
  int32_t state = -1;
  EXPECT_EQ(CallSlot(cg, kGetCurrentStatus, &state), S_OK);
  EXPECT_EQ(state, CG_START_PRODUCTION);
  float progress = -1.0f;
  EXPECT_EQ(CallSlot(cg, kGetCurrentProgress, &progress), S_OK);
  EXPECT_EQ(progress, 0.1f);

  std::vector<std::string> names = {"f0", "f1"};
  std::vector<char*> paths = {&names[0][0], &names[1][0]};
  std::vector<unsigned char> maskPixels(100 * 80, 0);
  Cinema_Graph_Mask mask{100, 80, 100, maskPixels.data()};
  Cinema_Graph_Process_Data list{paths.data(), 2, 0, nullptr};
  EXPECT_EQ(CallSlot(cg, kAnalyze, &list), E_INVALIDARG);  // no mask
  list.p_mask = &mask;
  ASSERT_EQ(CallSlot(cg, kAnalyze, &list), S_OK);
  EXPECT_EQ(host.WaitForNotes(1).back(), CG_NOTIFY_END_ANALYZE);
  EXPECT_EQ(CallSlot(cg, kCancel), S_OK);
  ASSERT_EQ(CallSlot(cg, kProcess, &list), S_OK);
  EXPECT_EQ(host.WaitForNotes(2).back(), CG_NOTIFY_END_CANCEL);
  ASSERT_EQ(CallSlot(cg, kProcess, &list), S_OK);
  EXPECT_EQ(host.WaitForNotes(3).back(), CG_NOTIFY_END_PROCESS);
  Cinema_Graph_Output_Data output{-1, -1, -1, -1, -1};
  EXPECT_EQ(CallSlot(cg, kGetOutputData, &output), S_OK);
  EXPECT_EQ(output.width, 100);
  EXPECT_EQ(output.stride, 304);
  std::vector<unsigned char> pixels(size_t(output.stride) * 80, 9);
  Cinema_Graph_Render_Data render{100, 80, 3, output.stride, 0, nullptr, 0};
  EXPECT_EQ(CallSlot(cg, kRender, &render), E_FAIL);  // no buffer
  render.p_data = pixels.data();
  render.frame_index = 2;  // past the last frame
  ASSERT_EQ(CallSlot(cg, kRender, &render), S_OK);
  EXPECT_EQ(host.WaitForNotes(4).back(), CG_NOTIFY_END_RENDER_FAIL);
  EXPECT_EQ(pixels, std::vector<unsigned char>(pixels.size(), 9));
  render.frame_index = 1;
  ASSERT_EQ(CallSlot(cg, kRender, &render), S_OK);
  EXPECT_EQ(host.WaitForNotes(5).back(), CG_NOTIFY_END_RENDER);
  EXPECT_EQ(pixels[size_t(output.stride) + 5], 6);  // row 1, sample 5 of the host's picture
  ASSERT_EQ(CallSlot(cg, kEndProduction), S_OK);
  EXPECT_EQ(CallSlot(cg, kGetCurrentStatus, &state), S_OK);
  EXPECT_EQ(state, CG_IDLE);
  EXPECT_EQ(CallSlot(cg, kUnInitialize), S_OK);
  EXPECT_EQ(CallSlot(cg, kStartProduction), E_FAIL);
  EXPECT_EQ(host.Notes().size(), 5u);
}

// A whole cinemagraph of five photo frames through the slots: the analysis,
// the process stage, the output record and one render a frame, each equal
// to the host's base frame outside the mask, and the frame's own disc
// showing in the band.
TEST_F(PanoramaModuleFile, ACinemagraphOfPhotoFramesKeepsTheBaseFrameOutsideTheMask) {
  using namespace cinemagraph_slots;
  bstest::PhotoBurst burst;
  ASSERT_TRUE(burst.Load(cgtest::kPhotoFrames));
  bstest::Host host;
  void* cg = Query(IID_CINEMA_GRAPH);
  ASSERT_EQ(CallSlot(cg, kInitialize, static_cast<void*>(&burst), &bstest::PhotoBurst::Pixels,
                     &bstest::PhotoBurst::Size, static_cast<void*>(&host), &bstest::Host::Notify,
                     static_cast<void*>(&host), &bstest::Host::Progress),
            S_OK);
  ASSERT_EQ(CallSlot(cg, kStartProduction), S_OK);
  cgtest::FrameList frames(burst.Names(), cgtest::kPhotoBase, bstest::kFrameWidth, bstest::kFrameHeight);
  frames.Fill(cgtest::kBandX, cgtest::kBandY, cgtest::kBandW, cgtest::kBandH);
  ASSERT_EQ(CallSlot(cg, kAnalyze, &frames.data), S_OK);
  ASSERT_EQ(host.WaitForNotes(1).back(), CG_NOTIFY_END_ANALYZE);
  ASSERT_EQ(CallSlot(cg, kProcess, &frames.data), S_OK);
  ASSERT_EQ(host.WaitForNotes(2).back(), CG_NOTIFY_END_PROCESS);
  Cinema_Graph_Output_Data output{};
  ASSERT_EQ(CallSlot(cg, kGetOutputData, &output), S_OK);
  ASSERT_EQ(output.width, bstest::kFrameWidth);
  ASSERT_EQ(output.height, bstest::kFrameHeight);
  const std::vector<uint8_t>& base = burst.frames.at(burst.Names()[cgtest::kPhotoBase]);
  for (int index = 0; index < int(cgtest::kPhotoFrames.size()); ++index) {
    cgtest::RenderTarget target(output, index);
    ASSERT_EQ(CallSlot(cg, kRender, &target.data), S_OK);
    ASSERT_EQ(host.WaitForNotes(size_t(3 + index)).back(), CG_NOTIFY_END_RENDER) << index;
    int outside = 0, inside = 0;
    for (int y = 0; y < output.height; ++y)
      for (int x = 0; x < output.width; ++x) {
        const uint8_t* b = &base[(size_t(y) * size_t(bstest::kFrameWidth) + size_t(x)) * 3];
        const bool same = std::equal(b, b + 3, target.Pixel(x, y));
        (frames.Inside(x, y) ? inside : outside) += !same;
      }
    EXPECT_EQ(outside, 0) << index;
    if (index != cgtest::kPhotoBase) {
      EXPECT_GT(inside, 0) << index;
    }
  }
  EXPECT_EQ(CallSlot(cg, kEndProduction), S_OK);
  EXPECT_EQ(CallSlot(cg, kUnInitialize), S_OK);
}

// The burst-shot tool through IBurstShot2's slots by position (no
// destructor slots: BSInitialize is slot 0), with a host that knows three
// 100 x 100 frames and one of another size.
// A batch stitch through the slots: the paths queued open the run, the job
// fetches them through the host's callbacks and ends with its notification
// (plain images: nothing to match, no panorama).
TEST_F(PanoramaModuleFile, AStitchThroughTheSlotsFetchesEveryPathAndNotifiesItsEnd) {
  panotest::StitchHost host;
  host.Serve("a.jpg", 96, 64);
  host.Serve("b.jpg", 96, 64);
  IPanorama* p = object_;
  void* context = &host;
  ASSERT_EQ(CallSlot(p, 3, context, &panotest::StitchHost::Buffer, &panotest::StitchHost::Size, context), S_OK);
  ASSERT_EQ(CallSlot(p, 5, context, &panotest::StitchHost::Notified), S_OK);
  EXPECT_EQ(CallSlot(p, 12), E_FAIL);  // Stitch: no run open
  for (const char* path : {"a.jpg", "b.jpg", "c.jpg"}) ASSERT_EQ(CallSlot(p, 11, path), S_OK);  // AddImage
  ASSERT_EQ(CallSlot(p, 12), S_OK);
  EXPECT_EQ(host.WaitForEnd(), PA_THREAD_END_STITCH);
  EXPECT_EQ(host.SizeCalls(), 3);
  int32_t count = -1;
  EXPECT_EQ(CallSlot(p, 13, &count), S_OK);  // GetNumberOfPanorama
  EXPECT_EQ(count, 0);
  Panorama_State state = UNINITIALIZE;
  EXPECT_EQ(CallSlot(p, 8, &state), S_OK);
  EXPECT_EQ(state, IMAGE_MATCHING);  // two images taken
  EXPECT_EQ(CallSlot(p, 10), S_OK);  // EndProductionStitch waits for the job
}

// 640 x 480 crops of the wide garden photo, B, G, R rows, cut at the given
// left edges (one row band); empty when the photo cannot be read.
std::vector<std::vector<uint8_t>> GardenCrops(const std::vector<int>& lefts) {
  constexpr int kW = 640, kH = 480, kTop = 560;
  std::vector<std::vector<uint8_t>> crops;
  const vximageio::ImageRef photo = vximageio::DecodeImageFile("/usr/share/backgrounds/mate/nature/Garden.jpg");
  if (!photo || photo->layout.bitsPerPixel != 32) return crops;
  for (const int left : lefts) {
    if (photo->layout.width < left + kW || photo->layout.height < kTop + kH) return {};
    std::vector<uint8_t> pixels(size_t(kW) * kH * 3);
    for (int y = 0; y < kH; ++y) {
      const uint8_t* in = &photo->pixels[size_t(y + kTop) * size_t(photo->layout.bytesPerRow) + size_t(left) * 4];
      uint8_t* out = &pixels[size_t(y) * kW * 3];
      for (int x = 0; x < kW; ++x, in += 4, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
    }
    crops.push_back(std::move(pixels));
  }
  return crops;
}

// The fake host's image and notification callbacks registered through the
// slots, then an incremental run started.
void StartIncrementalRun(IPanorama* p, panotest::StitchHost& host) {
  void* context = &host;
  ASSERT_EQ(CallSlot(p, 3, context, &panotest::StitchHost::Buffer, &panotest::StitchHost::Size, context), S_OK);
  ASSERT_EQ(CallSlot(p, 5, context, &panotest::StitchHost::Notified), S_OK);
  ASSERT_EQ(CallSlot(p, 21), S_OK);  // StartIncrementalStitch
}

TEST_F(PanoramaModuleFile, PhotoCropsAddedOneByOneGrowAPanoramaAndALeftCropIsRefused) {
  // Five crops left to right, then one that overlaps the last from its left.
  const std::vector<std::vector<uint8_t>> crops = GardenCrops({0, 300, 600, 900, 1200, 1050});
  if (crops.empty()) GTEST_SKIP() << "the garden photo is not installed";
  panotest::StitchHost host;
  IPanorama* p = object_;
  ASSERT_NO_FATAL_FAILURE(StartIncrementalRun(p, host));
  auto add = [&](size_t i) {
    PA_Image image{640, 480, 3, 640 * 3, PA_FORMAT_BGR24, const_cast<uint8_t*>(crops[i].data())};
    EXPECT_EQ(CallSlot(p, 23, &image, static_cast<PA_Image*>(nullptr)), S_OK);  // AddImageForIncremental
    return host.WaitForEnd();
  };
  int32_t previous = 0;
  for (size_t i = 0; i < 5; ++i) {
    ASSERT_EQ(add(i), PA_THREAD_END_STITCH) << "crop " << i;
    PA_ImageInfo info{};
    ASSERT_EQ(CallSlot(p, 24, &info), S_OK);  // GetIncrementalImageInfo
    // The working size of a 640 x 480 picture is 320 x 240.
    if (i == 0) {
      EXPECT_EQ(info.width, 320);
    }
    EXPECT_GT(info.width, previous) << "crop " << i;
    EXPECT_EQ(info.stride, info.width * 3);
    previous = info.width;
  }
  EXPECT_EQ(add(5), PA_THREAD_END_STITCH_FAIL);
  PA_ImageInfo info{};
  EXPECT_EQ(CallSlot(p, 24, &info), E_FAIL);  // refused: nothing to render
  float seconds = -1.0f, fetch = -1.0f;
  void* ex = Query(IID_PANORAMA_EX);
  EXPECT_EQ(CallSlot(ex, 9, &seconds, &fetch), S_OK);  // GetIncrementalTimeCostInfo
  EXPECT_GE(seconds, 0.0f);
  EXPECT_EQ(fetch, 0.0f);
  EXPECT_EQ(CallSlot(p, 22), S_OK);  // EndIncrementalStitch
}

TEST_F(PanoramaModuleFile, BurstShotThroughItsSlots) {
  enum {
    kInitialize, kUnInitialize, kStartProduction, kAnalyze, kProcess, kRender, kEndProduction,
    kGetOutputData, kGetCurrentStatus, kGetCurrentProgress, kCancel, kGifRender, kGifGetOutputData,
  };
  static_assert(kGifGetOutputData + 1 == kBurstShot2SlotCount, "every slot is named");
  bstest::Host host;
  host.frames = {{"f0", {100, 100}}, {"f1", {100, 100}}, {"f2", {100, 100}}, {"odd", {100, 99}}};
  void* bs = Query(IID_BURST_SHOT2);
  const auto initialize = [&](BS_ProgressFn progress) {
    return CallSlot(bs, kInitialize, static_cast<void*>(&host), &bstest::Host::Pixels, &bstest::Host::Size,
                    static_cast<void*>(&host), &bstest::Host::Notify, static_cast<void*>(&host), progress);
  };
  float progress = -1.0f;
  int32_t state = -1;

  EXPECT_EQ(initialize(nullptr), E_POINTER);
  EXPECT_EQ(CallSlot(bs, kStartProduction), E_FAIL);
  EXPECT_EQ(CallSlot(bs, kGetCurrentProgress, &progress), S_OK);  // idle
  EXPECT_EQ(progress, 0.0f);

  ASSERT_EQ(initialize(&bstest::Host::Progress), S_OK);
  ASSERT_EQ(CallSlot(bs, kStartProduction), S_OK);
  EXPECT_EQ(host.Progressed(), (std::vector<std::pair<int32_t, float>>{{BS_START_PRODUCTION, 0.1f}}));
  EXPECT_EQ(CallSlot(bs, kGetCurrentProgress, &progress), S_OK);
  EXPECT_EQ(progress, 0.1f);
  EXPECT_EQ(CallSlot(bs, kGetCurrentStatus, &state), S_OK);
  EXPECT_EQ(state, BS_START_PRODUCTION);

  // Refused lists start no stage and leave no frames behind.
  bstest::FrameList pastTheEnd({"f0", "f1"}, 2, {0, 0, 10, 10});
  bstest::FrameList noWidth({"f0", "f1"}, 0, {0, 0, 0, 10});
  bstest::FrameList mixed({"f0", "odd", "f1"}, 0, {0, 0, 10, 10});
  bstest::FrameList tooLarge({"f0", "f1", "f2"}, 0, {0, 0, 100, 96});
  for (bstest::FrameList* refused : {&pastTheEnd, &noWidth, &mixed, &tooLarge}) {
    EXPECT_EQ(CallSlot(bs, kAnalyze, &refused->data), E_INVALIDARG);
  }
  EXPECT_TRUE(host.Notes().empty());
  // 95 % of the frame is accepted; the ramp frames give no feature points,
  // so they are taken as aligned as they are and the analysis succeeds.
  bstest::FrameList accepted({"f0", "f1", "f2"}, 1, {0, 0, 100, 95});
  ASSERT_EQ(CallSlot(bs, kAnalyze, &accepted.data), S_OK);
  EXPECT_EQ(host.WaitForNotes(1).back(), BS_NOTIFY_END_ANALYZE);
  // A process request whose frame count is not the run's starts nothing.
  bstest::FrameList shorter({"f0", "f1"}, 1, {0, 0, 10, 10});
  EXPECT_EQ(CallSlot(bs, kProcess, &shorter.data), E_FAIL);
  ASSERT_EQ(CallSlot(bs, kEndProduction), S_OK);
  ASSERT_EQ(CallSlot(bs, kStartProduction), S_OK);

  // A cancel while idle: the next stage reports the cancel without running,
  // so the run keeps its frames and refuses a second list.
  EXPECT_EQ(CallSlot(bs, kCancel), S_OK);
  ASSERT_EQ(CallSlot(bs, kAnalyze, &accepted.data), S_OK);
  EXPECT_EQ(host.WaitForNotes(2).back(), BS_NOTIFY_END_CANCEL);
  EXPECT_EQ(CallSlot(bs, kAnalyze, &accepted.data), E_FAIL);
  ASSERT_EQ(CallSlot(bs, kEndProduction), S_OK);
  ASSERT_EQ(CallSlot(bs, kStartProduction), S_OK);
  ASSERT_EQ(CallSlot(bs, kAnalyze, &accepted.data), S_OK);
  EXPECT_EQ(host.WaitForNotes(3).back(), BS_NOTIFY_END_ANALYZE);

  // Output records and both renders (no process stage, so no background: each
  // reports its failure).
  Burst_Shot_Output_Data output{-1, -1, -1, -1, -1};
  EXPECT_EQ(CallSlot(bs, kGetOutputData, &output), S_OK);
  EXPECT_EQ(output.width, 0);
  Burst_Shot_Gif_Output_Data gif{};
  gif.show_count = 5;
  gif.window = 3;
  EXPECT_EQ(CallSlot(bs, kGifGetOutputData, &gif), S_OK);
  EXPECT_EQ(gif.frame_count, 7);
  std::vector<unsigned char> pixels(16 * 4);
  Burst_Shot_Render_Data render{4, 4, 3, 16, 0, pixels.data(), 0, 1};
  ASSERT_EQ(CallSlot(bs, kRender, &render), S_OK);
  EXPECT_EQ(host.WaitForNotes(4).back(), BS_NOTIFY_END_RENDER_FAIL);
  Burst_Shot_Gif_Render_Data frame{4, 4, 3, 16, 0, pixels.data(), 0, 0};
  ASSERT_EQ(CallSlot(bs, kGifRender, &frame), S_OK);
  EXPECT_EQ(host.WaitForNotes(5).back(), BS_NOTIFY_END_RENDER_FAIL);

  ASSERT_EQ(CallSlot(bs, kEndProduction), S_OK);
  EXPECT_EQ(CallSlot(bs, kGetCurrentStatus, &state), S_OK);
  EXPECT_EQ(state, BS_IDLE);
  EXPECT_EQ(CallSlot(bs, kGetCurrentProgress, &progress), S_OK);
  EXPECT_EQ(progress, 0.0f);
  EXPECT_EQ(CallSlot(bs, kUnInitialize), S_OK);
  EXPECT_EQ(CallSlot(bs, kStartProduction), E_FAIL);
  EXPECT_EQ(CallSlot(bs, kRender, &render), E_FAIL);
  EXPECT_EQ(host.Notes().size(), 5u);
}

// A host's analysis of a two-frame photo burst through the slots (the stage
// runs the run's full hypothesis counts): every frame is taken
// and aligned, then the subject is found in each (the boundary detection's
// progress row reaches its end) and the stage succeeds.
TEST_F(PanoramaModuleFile, BurstShotAnalyzeOfAPhotoBurstAlignsItsFramesAndFindsTheSubject) {
  enum { kInitialize = 0, kStartProduction = 2, kAnalyze = 3, kEndProduction = 6, kGetCurrentStatus = 8 };
  bstest::PhotoBurst burst;
  const std::vector<bstest::BurstFrameSpec> specs = {{3, 0, 120, 150}, {0, 2, 200, 150}};
  ASSERT_TRUE(burst.Load(specs));
  bstest::Host host;
  void* bs = Query(IID_BURST_SHOT2);
  ASSERT_EQ(CallSlot(bs, kInitialize, static_cast<void*>(&burst), &bstest::PhotoBurst::Pixels,
                     &bstest::PhotoBurst::Size, static_cast<void*>(&host), &bstest::Host::Notify,
                     static_cast<void*>(&host), &bstest::Host::Progress),
            S_OK);
  ASSERT_EQ(CallSlot(bs, kStartProduction), S_OK);
  bstest::FrameList frames(burst.Names(), 1, bstest::PhotoBurst::Subject(specs[1]));
  ASSERT_EQ(CallSlot(bs, kAnalyze, &frames.data), S_OK);
  EXPECT_EQ(host.WaitForNotes(1), (std::vector<int32_t>{BS_NOTIFY_END_ANALYZE}));
  int32_t state = -1;
  EXPECT_EQ(CallSlot(bs, kGetCurrentStatus, &state), S_OK);
  EXPECT_EQ(state, BS_OBJECT_BOUNDARY_DETECTION);
  const std::vector<std::pair<int32_t, float>> progress = host.Progressed();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().first, BS_OBJECT_BOUNDARY_DETECTION);
  EXPECT_NEAR(progress.back().second, 1.0f, 1e-5f);
  EXPECT_EQ(CallSlot(bs, kEndProduction), S_OK);
}

// A host's whole burst shot of a three-frame photo burst through the slots:
// the analysis writes each frame's subject into the host's entries, the
// host keeps all three, the process stage cuts them out and sizes the
// output (no subject touches a border: the whole frame), and the still
// render shows the three discs over the rebuilt background; the five
// animated frames show the first disc at the start and the last at the
// end.
TEST_F(PanoramaModuleFile, BurstShotOfAPhotoBurstFromAnalysisToTheAnimatedFrames) {
  enum {
    kInitialize = 0,
    kStartProduction = 2,
    kAnalyze = 3,
    kProcess = 4,
    kRender = 5,
    kEndProduction = 6,
    kGetOutputData = 7,
    kGifRender = 11,
    kGifGetOutputData = 12,
  };
  bstest::PhotoBurst burst;
  // The last two discs overlap, so the last cut-out is matted along the
  // border it shares with the one before.
  const std::vector<bstest::BurstFrameSpec> specs = {{3, 0, 100, 150}, {0, 2, 200, 150}, {2, 4, 256, 150}};
  ASSERT_TRUE(burst.Load(specs));
  const vximageio::ImageRef photo = vximageio::DecodeImageFile(bstest::kBurstPhoto);
  ASSERT_TRUE(photo);
  bstest::Host host;
  void* bs = Query(IID_BURST_SHOT2);
  ASSERT_EQ(
      CallSlot(bs, kInitialize, static_cast<void*>(&burst), &bstest::PhotoBurst::Pixels, &bstest::PhotoBurst::Size,
               static_cast<void*>(&host), &bstest::Host::Notify, static_cast<void*>(&host), &bstest::Host::Progress),
      S_OK);
  ASSERT_EQ(CallSlot(bs, kStartProduction), S_OK);
  bstest::FrameList frames(burst.Names(), 1, bstest::PhotoBurst::Subject(specs[1]));
  ASSERT_EQ(CallSlot(bs, kAnalyze, &frames.data), S_OK);
  ASSERT_EQ(host.WaitForNotes(1), (std::vector<int32_t>{BS_NOTIFY_END_ANALYZE}));

  const int side = 2 * bstest::kDiscRadius + 1;
  for (size_t k = 0; k < specs.size(); ++k) {
    const Burst_Shot_Object_Info& e = frames.objects[k];
    const Burst_Shot_Rect disc = bstest::PhotoBurst::Subject(specs[k]);
    EXPECT_EQ(e.selected, 1) << k;
    EXPECT_LE(e.x, disc.x + 2) << k;
    EXPECT_LE(e.y, disc.y + 2) << k;
    EXPECT_GE(e.x + e.width, disc.x + side - 2) << k;
    EXPECT_GE(e.y + e.height, disc.y + side - 2) << k;
    // Within 20 % of the disc's box: the alignment holds its inliers within
    // the tight distance, so the plate and a frame may differ along the
    // textured edges beside the disc.
    EXPECT_LE(e.width, side * 120 / 100) << k;
    EXPECT_LE(e.height, side * 120 / 100) << k;
  }
  for (Burst_Shot_Object_Info& e : frames.objects) e.selected = 1;
  ASSERT_EQ(CallSlot(bs, kProcess, &frames.data), S_OK);
  ASSERT_EQ(host.WaitForNotes(2).back(), BS_NOTIFY_END_PROCESS);
  Burst_Shot_Output_Data output{};
  ASSERT_EQ(CallSlot(bs, kGetOutputData, &output), S_OK);
  EXPECT_EQ(output.width, bstest::kFrameWidth);
  EXPECT_EQ(output.height, bstest::kFrameHeight);
  EXPECT_EQ(output.bpp, 3);
  EXPECT_EQ(output.stride % 16, 0);
  EXPECT_GE(output.stride, 3 * output.width);

  // A disc's light square beside its centre, in base coordinates, and the
  // base frame there (the photo away from the base's own disc).
  const bstest::BurstFrameSpec& base = specs[1];
  const std::vector<uint8_t>& baseFrame = burst.frames.at(burst.Names()[1]);
  const auto centre = [&](size_t k) {
    return std::pair<int, int>{specs[k].dx + specs[k].ox - base.ox + 2, specs[k].dy + specs[k].oy - base.oy + 2};
  };
  const auto truth = [&](int x, int y, int c) {
    return int(baseFrame[(size_t(y) * size_t(bstest::kFrameWidth) + size_t(x)) * 3 + size_t(c)]);
  };
  std::vector<unsigned char> still(size_t(output.stride) * size_t(output.height));
  // The largest channel difference from the disc's light colour and from
  // the photo at disc k's centre.
  const auto distances = [&](const std::vector<unsigned char>& out, size_t k) {
    const auto [x, y] = centre(k);
    const unsigned char* p = &out[size_t(y) * size_t(output.stride) + size_t(x) * 3];
    const int light[3] = {230, 40, 220};
    int disc = 0, background = 0;
    for (int c = 0; c < 3; ++c) {
      disc = std::max(disc, std::abs(int(p[c]) - light[c]));
      background = std::max(background, std::abs(int(p[c]) - truth(x, y, c)));
    }
    return std::pair<int, int>{disc, background};
  };
  Burst_Shot_Render_Data render{output.width, output.height, 3, output.stride, 0, still.data(), 0, 3};
  ASSERT_EQ(CallSlot(bs, kRender, &render), S_OK);
  ASSERT_EQ(host.WaitForNotes(3).back(), BS_NOTIFY_END_RENDER);
  for (size_t k = 0; k < specs.size(); ++k) EXPECT_LE(distances(still, k).first, 12) << k;
  // Between the discs: the background.
  int worst = 0;
  for (int c = 0; c < 3; ++c) {
    const unsigned char* p = &still[size_t(60) * size_t(output.stride) + size_t(250) * 3];
    worst = std::max(worst, std::abs(int(p[c]) - truth(250, 60, c)));
  }
  EXPECT_LE(worst, 6);

  Burst_Shot_Gif_Output_Data gif{};
  gif.show_count = 3;
  gif.window = 3;
  ASSERT_EQ(CallSlot(bs, kGifGetOutputData, &gif), S_OK);
  ASSERT_EQ(gif.frame_count, 5);
  EXPECT_EQ(gif.stride, output.stride);
  std::vector<std::vector<unsigned char>> animated;
  for (int f = 0; f < gif.frame_count; ++f) {
    animated.emplace_back(size_t(gif.stride) * size_t(gif.height));
    Burst_Shot_Gif_Render_Data frame{gif.width, gif.height, 3, gif.stride, 0, animated.back().data(), 0, f};
    ASSERT_EQ(CallSlot(bs, kGifRender, &frame), S_OK);
    ASSERT_EQ(host.WaitForNotes(size_t(4 + f)).back(), BS_NOTIFY_END_RENDER) << f;
  }
  EXPECT_LT(distances(animated.front(), 0).first, distances(animated.front(), 0).second);
  EXPECT_LE(distances(animated.front(), 2).second, 12);
  EXPECT_LT(distances(animated.back(), 2).first, distances(animated.back(), 2).second);
  EXPECT_LE(distances(animated.back(), 0).second, 12);
  EXPECT_EQ(CallSlot(bs, kEndProduction), S_OK);
}

// A host's production of photo panoramas through the slots: three views
// of a photo by a turning camera (six take too long under the address
// sanitizer), stitched and the largest panorama rendered into the host's
// rows, as the edit tool module does. The views are at their full size, so
// the output keeps the working size whatever the ratio asked for.
namespace photo_panorama {
enum {
  kInitialize = 3, kSetCallbackNotify = 5, kEndProductionStitch = 10, kAddImage = 11, kStitch = 12,
  kGetNumberOfPanorama = 13, kGetPanoramaImageInfo = 14, kRender = 15, kGetAutoCropRect = 17,
  kGetSpecialCropMask = 18, kGetPanoramaImageMask = 19, kGetOutputRenderRatio = 20,
};
enum { kSetOutputImageSizeRatio = 1, kSetPanoramaSetting = 3, kGetPanoramaSetting = 4, kRenderEx = 5 };

// Rows of a panorama the host renders into, 3 bytes a pixel.
struct PanoramaRows {
  std::vector<unsigned char> bytes;
  PA_Image image;
  explicit PanoramaRows(const PA_ImageInfo& info)
      : bytes(size_t(info.stride) * size_t(info.height), 0xAB),
        image{info.width, info.height, 3, info.stride, PA_FORMAT_BGR24, bytes.data()} {}
  const unsigned char* At(int x, int y) const { return &bytes[size_t(y) * size_t(image.stride) + size_t(x) * 3]; }
};
struct MaskRows {
  std::vector<unsigned char> bytes;
  PA_MaskImage mask;
  explicit MaskRows(const PA_ImageInfo& info)
      : bytes(size_t(info.width) * size_t(info.height), 0xAB), mask{info.width, info.height, info.width, 0, bytes.data()} {}
  unsigned char At(int x, int y) const { return bytes[size_t(y) * size_t(mask.width) + size_t(x)]; }
};
// 8-bit B, G, R rows of 3 x width bytes the host serves in place of a view.
struct ServedPicture {
  std::vector<unsigned char> bytes;
  unsigned char* imageData;
  int width, height, channels = 3, rowStride;
  ServedPicture(int w, int h)
      : bytes(size_t(w) * size_t(h) * 3), imageData(bytes.data()), width(w), height(h), rowStride(3 * w) {}
  ServedPicture(ServedPicture&&) = default;  // the rows stay where they are
  ServedPicture(const ServedPicture&) = delete;
  unsigned char* At(int x, int y) { return &bytes[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

// A decoded stage picture as B, G, R rows of 3 x width bytes.
std::vector<unsigned char> BgrRows(const vximageio::Image& picture) {
  const vximageio::PixelLayout& l = picture.layout;
  const int step = l.bitsPerPixel / 8;
  std::vector<unsigned char> out;
  out.reserve(size_t(l.width) * size_t(l.height) * 3);
  for (int y = 0; y < l.height; ++y)
    for (int x = 0; x < l.width; ++x) {
      const unsigned char* px = &picture.pixels[size_t(y) * size_t(l.bytesPerRow) + size_t(x) * size_t(step)];
      out.insert(out.end(), {px[2], px[1], px[0]});
    }
  return out;
}
}  // namespace photo_panorama

class PhotoPanoramaHost : public PanoramaModuleFile {
 protected:
  void SetUp() override {
    PanoramaModuleFile::SetUp();
    ASSERT_TRUE(views_.Loaded());
    ex_ = Query(IID_PANORAMA_EX);
  }

  // Stitches the served paths at an output `ratio` (percent), then renders
  // the panorama of the most pixels; its index and size are kept. Without
  // `toneMapping` the photos are neither measured nor tone-mapped: the
  // render pastes and blends their levels as the host serves them.
  // `buffer` is the host's pixel callback.
  void StitchAndRenderLargest(panotest::StitchHost& host, const std::vector<std::string>& paths, int ratio,
                              bool toneMapping = true,
                              PA_RequestImageBufferFn buffer = &panotest::StitchHost::Buffer) {
    using namespace photo_panorama;
    void* context = &host;
    ASSERT_EQ(CallSlot(object_, kInitialize, context, buffer, &panotest::StitchHost::Size, context),
              S_OK);
    ASSERT_EQ(CallSlot(object_, kSetCallbackNotify, context, &panotest::StitchHost::Notified), S_OK);
    PanoramaSetting setting;
    setting.nHypothesesPerBatch = 500;  // short under the address sanitizer; the views match on far fewer
    setting.bNoToneMapping = !toneMapping;
    ASSERT_EQ(CallSlot(ex_, kSetPanoramaSetting, &setting), S_OK);
    ASSERT_EQ(CallSlot(ex_, kSetOutputImageSizeRatio, ratio), S_OK);
    for (const std::string& path : paths) ASSERT_EQ(CallSlot(object_, kAddImage, path.c_str()), S_OK);
    ASSERT_EQ(CallSlot(object_, kStitch), S_OK);
    ASSERT_EQ(host.WaitForEnd(), PA_THREAD_END_STITCH);
    int32_t count = 0;
    ASSERT_EQ(CallSlot(object_, kGetNumberOfPanorama, &count), S_OK);
    ASSERT_EQ(count, 1);
    largest_ = -1;
    for (int32_t i = 0; i < count; ++i) {
      PA_ImageInfo each{};
      ASSERT_EQ(CallSlot(object_, kGetPanoramaImageInfo, i, &each), S_OK) << i;
      if (largest_ < 0 || int64_t{each.width} * each.height > int64_t{info_.width} * info_.height) {
        largest_ = i;
        info_ = each;
      }
    }
    rendered_ = std::make_unique<PanoramaRows>(info_);
    ASSERT_EQ(CallSlot(object_, kRender, largest_, &rendered_->image), S_OK);
    ASSERT_EQ(host.WaitForEnd(), PA_THREAD_END_RENDER);
  }
  // The auto-crop rectangle of the panorama rendered last: inside the
  // canvas and holding only covered pixels.
  void ReadCropInsideCoverage(const photo_panorama::MaskRows& coverage, PA_Rect& crop) {
    using namespace photo_panorama;
    ASSERT_EQ(CallSlot(object_, kGetAutoCropRect, &crop), S_OK);
    ASSERT_GE(crop.x, 0);
    ASSERT_GE(crop.y, 0);
    ASSERT_LE(crop.x + crop.width, info_.width);
    ASSERT_LE(crop.y + crop.height, info_.height);
    int64_t outsideCoverage = 0;
    for (int y = crop.y; y < crop.y + crop.height; ++y)
      for (int x = crop.x; x < crop.x + crop.width; ++x) outsideCoverage += coverage.At(x, y) != 255;
    EXPECT_EQ(outsideCoverage, 0);
  }
  void Serve(panotest::StitchHost& host) const {
    for (size_t i = 0; i < views_.Paths().size(); ++i) host.Serve(views_.Paths()[i], views_.Image(i));
  }

  const panoramatest::TurningViewSet views_{panoramatest::kWidePhoto, 3, 18.0};
  void* ex_ = nullptr;
  int32_t largest_ = -1;
  PA_ImageInfo info_{};
  std::unique_ptr<photo_panorama::PanoramaRows> rendered_;
};

TEST_F(PhotoPanoramaHost, RenderedAtRatio50WithItsCropInsideItsCoverage) {
  using namespace photo_panorama;
  panotest::StitchHost host;
  Serve(host);
  ASSERT_NO_FATAL_FAILURE(StitchAndRenderLargest(host, views_.Paths(), 50));
  const PA_ImageInfo& info = info_;
  const PanoramaRows& rendered = *rendered_;
  EXPECT_EQ(info.channel, 3);
  EXPECT_EQ(info.stride, 3 * info.width);
  // Three views 18 degrees apart, each about 39 wide: some 75 degrees
  // across, one view's height high.
  EXPECT_GT(info.width, 2 * info.height);
  int32_t ratio = 0;
  ASSERT_EQ(CallSlot(object_, kGetOutputRenderRatio, &ratio), S_OK);
  EXPECT_EQ(ratio, 100);  // never below the working size

  MaskRows coverage(info), special(info);
  ASSERT_EQ(CallSlot(object_, kGetPanoramaImageMask, &coverage.mask), S_OK);
  ASSERT_EQ(CallSlot(object_, kGetSpecialCropMask, &special.mask), S_OK);
  int64_t covered = 0, unpaintedInside = 0, paintedOutside = 0, specialOutside = 0, specialSet = 0;
  std::set<int> specialValues;
  for (int y = 0; y < info.height; ++y)
    for (int x = 0; x < info.width; ++x) {
      const unsigned char* px = rendered.At(x, y);
      const bool black = px[0] == 0 && px[1] == 0 && px[2] == 0;
      const unsigned char c = coverage.At(x, y), s = special.At(x, y);
      covered += c == 255;
      unpaintedInside += c == 255 && black;
      paintedOutside += c == 0 && !black;
      specialValues.insert(s);
      specialSet += s != 0;
      specialOutside += s != 0 && c == 0;
    }
  const int64_t pixels = int64_t{info.width} * info.height;
  // The views' corners leave the canvas's corners uncovered, and the
  // renderer cleared what it did not paint.
  EXPECT_GT(covered, pixels / 2);
  EXPECT_LT(covered, pixels);
  EXPECT_LT(unpaintedInside, covered / 1000);
  EXPECT_EQ(paintedOutside, 0);
  for (const int v : specialValues) EXPECT_TRUE(v == 0 || v == 254 || v == 255) << v;
  EXPECT_GT(specialSet, 0);
  EXPECT_EQ(specialOutside, 0);

  PA_Rect crop{};
  ASSERT_NO_FATAL_FAILURE(ReadCropInsideCoverage(coverage, crop));
  // Most of the panorama's width and of a view's height.
  EXPECT_GT(crop.width, info.width * 3 / 4);
  EXPECT_GT(crop.height, info.height * 3 / 5);

  // The extension's render by stages into the host's folder: a picture of
  // each stage, each unlike the others, the last the panorama delivered,
  // which is the plain render's.
  const std::string folder = ::testing::TempDir() + "panorama_stages_" + std::to_string(getpid());
  std::filesystem::remove_all(folder);
  PanoramaRows staged(info);
  ASSERT_EQ(CallSlot(ex_, kRenderEx, largest_, &staged.image, folder.c_str()), S_OK);
  ASSERT_EQ(host.WaitForEnd(), PA_THREAD_END_RENDER);
  EXPECT_TRUE(staged.bytes == rendered.bytes);
  std::vector<std::vector<unsigned char>> stages;
  for (const char* name : {"2_Straightening.png", "3_GainCompensation.png", "4_GraphCut.png", "5_Final.png"}) {
    const vximageio::ImageRef picture = vximageio::DecodeImageFile(folder + "/" + name);
    ASSERT_TRUE(picture) << name;
    ASSERT_EQ(picture->layout.width, info.width) << name;
    ASSERT_EQ(picture->layout.height, info.height) << name;
    ASSERT_EQ(picture->layout.bitsPerComponent, 8) << name;
    stages.push_back(BgrRows(*picture));
  }
  for (size_t i = 0; i < stages.size(); ++i)
    for (size_t j = i + 1; j < stages.size(); ++j) EXPECT_FALSE(stages[i] == stages[j]) << i << " " << j;
  EXPECT_TRUE(stages.back() == staged.bytes);
  std::filesystem::remove_all(folder);
  EXPECT_EQ(CallSlot(object_, kEndProductionStitch), S_OK);
}

// Five views of a photo whose levels the host shifts view by view (0, 24,
// 48, 0, 24 over 0.8 of the photo's levels, so nothing clips), stitched and
// rendered without tone mapping: the blend alone must hide the shifts.
// Where each view took over is read from the same stitch rendered with its
// seams cut but not blended, against each view rendered alone (the blended
// render's later seams may run a little apart; it is smooth away from them
// too). The step across a seam is the difference of the mean levels of the
// four pixels either side, less the same difference in a view that covers
// both (the photo's own edges). The clone takes no difference from beyond
// the panorama's edge, so a seam's last kEdgeRing rows before that edge,
// outside the crop the user keeps, are held to a looser bound.
namespace seam_steps {
constexpr int kViews = 5;
constexpr int kOffsets[kViews] = {0, 24, 48, 0, 24};
constexpr int kStrip = 4;     // pixels each side of a seam
constexpr int kEdgeRing = 6;  // rows from the panorama's edge

photo_panorama::ServedPicture Shifted(const engutil::QvImage* view, int offset) {
  photo_panorama::ServedPicture out(view->width, view->height);
  for (int y = 0; y < view->height; ++y)
    for (int x = 0; x < out.rowStride; ++x)
      out.bytes[size_t(y) * size_t(out.rowStride) + size_t(x)] =
          static_cast<unsigned char>(std::lround(0.8 * view->imageData[int64_t(y) * view->rowStride + x]) + offset);
  return out;
}

// The seams of the cut render, and their steps in a render.
struct Seam {
  int x, y;         // the last pixel of the left view; the right one's is x + 1
  int left, right;  // the views
  bool nearEdge;    // within kEdgeRing rows of an uncovered pixel
};
class SeamSteps {
 public:
  // `alone[k]`: view k rendered by itself; `cut`: every view, seams cut,
  // not blended. A pixel belongs to the one view rendered alone that the
  // cut render repeats there (within rounding).
  SeamSteps(const std::vector<std::unique_ptr<photo_panorama::PanoramaRows>>& alone,
            const photo_panorama::PanoramaRows& cut, const photo_panorama::MaskRows& coverage)
      : alone_(alone), width_(cut.image.width), height_(cut.image.height) {
    owner_.assign(size_t(width_) * size_t(height_), -1);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        if (coverage.At(x, y) != 255) continue;
        int found = -1, matches = 0;
        for (int k = 0; k < int(alone.size()); ++k)
          if (Same(alone[size_t(k)]->At(x, y), cut.At(x, y))) found = k, ++matches;
        if (matches == 1) owner_[size_t(y) * size_t(width_) + size_t(x)] = found;
      }
    for (int y = 0; y < height_; ++y)
      for (int x = kStrip - 1; x + kStrip < width_; ++x) {
        const int a = Owner(x, y), b = Owner(x + 1, y);
        if (a < 0 || b < 0 || a == b) continue;
        bool runs = true;
        for (int d = 0; d < kStrip && runs; ++d) runs = Owner(x - d, y) == a && Owner(x + 1 + d, y) == b;
        if (runs) seams_.push_back(Seam{x, y, a, b, NearEdge(coverage, x, y)});
      }
  }
  const std::vector<Seam>& Seams() const { return seams_; }
  // The step at `seam` in `render`, its largest channel's, in levels; the
  // reference is a view that covers both strips (NaN when neither does).
  float Step(const photo_panorama::PanoramaRows& render, const Seam& seam) const {
    const photo_panorama::PanoramaRows* reference = nullptr;
    for (const int k : {seam.left, seam.right})
      if (!reference && Covers(*alone_[size_t(k)], seam)) reference = alone_[size_t(k)].get();
    if (!reference) return std::nanf("");
    float worst = 0.0f;
    for (int c = 0; c < 3; ++c) {
      float step = 0.0f;
      for (int d = 0; d < kStrip; ++d) {
        const int l = seam.x - d, r = seam.x + 1 + d;
        step += float(render.At(l, seam.y)[c]) - float(render.At(r, seam.y)[c]) -
                (float(reference->At(l, seam.y)[c]) - float(reference->At(r, seam.y)[c]));
      }
      worst = std::max(worst, std::fabs(step / kStrip));
    }
    return worst;
  }

 private:
  static bool Same(const unsigned char* a, const unsigned char* b) {
    for (int c = 0; c < 3; ++c)
      if (std::abs(int(a[c]) - int(b[c])) > 1) return false;
    return true;
  }
  int Owner(int x, int y) const { return owner_[size_t(y) * size_t(width_) + size_t(x)]; }
  bool NearEdge(const photo_panorama::MaskRows& coverage, int x, int y) const {
    for (int v = std::max(y - kEdgeRing, 0); v <= std::min(y + kEdgeRing, height_ - 1); ++v)
      for (int u = x - kStrip + 1; u <= x + kStrip; ++u)
        if (coverage.At(u, v) != 255) return true;
    return y < kEdgeRing || y + kEdgeRing >= height_;
  }
  // A view rendered alone leaves black what it does not cover.
  static bool Covers(const photo_panorama::PanoramaRows& view, const Seam& seam) {
    for (int x = seam.x - kStrip + 1; x <= seam.x + kStrip; ++x) {
      const unsigned char* px = view.At(x, seam.y);
      if (px[0] == 0 && px[1] == 0 && px[2] == 0) return false;
    }
    return true;
  }

  const std::vector<std::unique_ptr<photo_panorama::PanoramaRows>>& alone_;
  int width_, height_;
  std::vector<int> owner_;
  std::vector<Seam> seams_;
};
}  // namespace seam_steps

class PhotoPanoramaSeams : public PhotoPanoramaHost {
 protected:
  // The largest panorama rendered again with the given flags, tone mapping
  // off.
  void RenderAgain(panotest::StitchHost& host, bool cutWithoutBlend, photo_panorama::PanoramaRows& rows) {
    using namespace photo_panorama;
    PanoramaSetting setting;
    ASSERT_EQ(CallSlot(ex_, kGetPanoramaSetting, &setting), S_OK);
    setting.bNoToneMapping = true;
    setting.bNoBlend = cutWithoutBlend;
    ASSERT_EQ(CallSlot(ex_, kSetPanoramaSetting, &setting), S_OK);
    ASSERT_EQ(CallSlot(object_, kRender, largest_, &rows.image), S_OK);
    ASSERT_EQ(host.WaitForEnd(), PA_THREAD_END_RENDER);
  }
};

TEST_F(PhotoPanoramaSeams, FiveViewsOfShiftedLevelsRenderWithoutAStepAcrossAnySeam) {
  using namespace photo_panorama;
  using namespace seam_steps;
  const panoramatest::TurningViewSet five(panoramatest::kWidePhoto, kViews, 18.0);
  ASSERT_TRUE(five.Loaded());
  std::vector<ServedPicture> served;
  for (int k = 0; k < kViews; ++k) served.push_back(Shifted(five.Image(size_t(k)), kOffsets[k]));
  panotest::StitchHost host;
  for (int k = 0; k < kViews; ++k) host.Serve(five.Paths()[size_t(k)], &served[size_t(k)]);
  ASSERT_NO_FATAL_FAILURE(StitchAndRenderLargest(host, five.Paths(), 100, false));
  MaskRows coverage(info_);
  ASSERT_EQ(CallSlot(object_, kGetPanoramaImageMask, &coverage.mask), S_OK);
  // The crop the editor offers of this render: what the user keeps.
  PA_Rect crop{};
  ASSERT_NO_FATAL_FAILURE(ReadCropInsideCoverage(coverage, crop));
  auto inCrop = [&](const Seam& seam) {
    return seam.x - kStrip + 1 >= crop.x && seam.x + kStrip < crop.x + crop.width && seam.y >= crop.y &&
           seam.y < crop.y + crop.height;
  };
  PanoramaRows cut(info_);
  ASSERT_NO_FATAL_FAILURE(RenderAgain(host, true, cut));
  // Each view alone: the host serves no other.
  std::vector<std::unique_ptr<PanoramaRows>> alone;
  for (int k = 0; k < kViews; ++k) {
    for (int j = 0; j < kViews; ++j) host.Forget(five.Paths()[size_t(j)]);
    host.Serve(five.Paths()[size_t(k)], &served[size_t(k)]);
    alone.push_back(std::make_unique<PanoramaRows>(info_));
    ASSERT_NO_FATAL_FAILURE(RenderAgain(host, true, *alone.back()));
  }

  const SeamSteps steps(alone, cut, coverage);
  std::set<std::pair<int, int>> pairs;
  std::vector<float> cutSteps;
  float worst = 0.0f, worstNearEdge = 0.0f;
  Seam worstAt{};
  for (const Seam& seam : steps.Seams()) {
    const float blended = steps.Step(*rendered_, seam);
    if (std::isnan(blended)) continue;
    pairs.insert({std::min(seam.left, seam.right), std::max(seam.left, seam.right)});
    cutSteps.push_back(steps.Step(cut, seam));
    if (seam.nearEdge && !inCrop(seam))
      worstNearEdge = std::max(worstNearEdge, blended);
    else if (blended > worst)
      worst = blended, worstAt = seam;
  }
  // Every neighbouring pair meets along a seam about a view high.
  for (int k = 0; k + 1 < kViews; ++k) EXPECT_TRUE(pairs.count({k, k + 1})) << k;
  EXPECT_GT(cutSteps.size(), size_t(3 * info_.height));
  // Unblended, the seams show the shifts (24 or 48 levels) ...
  std::nth_element(cutSteps.begin(), cutSteps.begin() + cutSteps.size() / 2, cutSteps.end());
  EXPECT_GE(cutSteps[cutSteps.size() / 2], 16.0f);
  // ... blended, no seam shows more than 8 inside the crop or away from
  // the edge, nor more than 16 by the edge outside the crop.
  EXPECT_LE(worst, 8.0f) << worstAt.x << ", " << worstAt.y << " between views " << worstAt.left << " and "
                         << worstAt.right;
  EXPECT_LE(worstNearEdge, 16.0f);
  EXPECT_EQ(CallSlot(object_, kEndProductionStitch), S_OK);
}

// A sweep of six views, as the editor hands one over: they stitch into one
// panorama, rendered whole, painted only where its coverage mask says and
// cropped inside it.
TEST_F(PhotoPanoramaHost, SixViewsStitchIntoOnePanoramaCroppedInsideItsCoverage) {
  using namespace photo_panorama;
  const panoramatest::TurningViewSet six(panoramatest::kWidePhoto, 6, 18.0);
  ASSERT_TRUE(six.Loaded());
  panotest::StitchHost host;
  for (size_t i = 0; i < six.Paths().size(); ++i) host.Serve(six.Paths()[i], six.Image(i));
  ASSERT_NO_FATAL_FAILURE(StitchAndRenderLargest(host, six.Paths(), 100));
  const PA_ImageInfo& info = info_;
  // Some 130 degrees across against the three views' 75, one view high.
  EXPECT_GT(info.width, 3 * info.height);
  MaskRows coverage(info);
  ASSERT_EQ(CallSlot(object_, kGetPanoramaImageMask, &coverage.mask), S_OK);
  int64_t covered = 0, paintedOutside = 0;
  for (int y = 0; y < info.height; ++y)
    for (int x = 0; x < info.width; ++x) {
      const unsigned char* px = rendered_->At(x, y);
      const bool black = px[0] == 0 && px[1] == 0 && px[2] == 0;
      covered += coverage.At(x, y) == 255;
      paintedOutside += coverage.At(x, y) == 0 && !black;
    }
  EXPECT_GT(covered, int64_t{info.width} * info.height / 2);
  EXPECT_EQ(paintedOutside, 0);
  PA_Rect crop{};
  ASSERT_NO_FATAL_FAILURE(ReadCropInsideCoverage(coverage, crop));
  EXPECT_GT(crop.width, info.width * 3 / 4);
  EXPECT_EQ(CallSlot(object_, kEndProductionStitch), S_OK);
}

// The middle view handed over at a quarter of its levels: the plug-in
// types the photos for its HDR pass (exposure and fill light on the tone
// layer it carries) and renders them through it, painting its coverage.
TEST_F(PhotoPanoramaHost, APhotoAtAQuarterOfItsLevelsIsRenderedThroughTheHDRPass) {
  using namespace photo_panorama;
  panotest::StitchHost host;
  Serve(host);
  const engutil::QvImage* middle = views_.Image(1);
  ServedPicture served(middle->width, middle->height);
  for (int y = 0; y < middle->height; ++y)
    for (int x = 0; x < 3 * middle->width; ++x)
      served.bytes[size_t(y) * size_t(served.rowStride) + size_t(x)] =
          static_cast<unsigned char>(middle->imageData[int64_t(y) * middle->rowStride + x] / 4);
  host.Serve("darker.png", &served);
  ASSERT_NO_FATAL_FAILURE(StitchAndRenderLargest(host, {views_.Paths()[0], "darker.png", views_.Paths()[2]}, 100));
  MaskRows coverage(info_);
  ASSERT_EQ(CallSlot(object_, kGetPanoramaImageMask, &coverage.mask), S_OK);
  int64_t covered = 0, black = 0;
  for (int y = 0; y < info_.height; ++y)
    for (int x = 0; x < info_.width; ++x) {
      if (coverage.At(x, y) != 255) continue;
      ++covered;
      const unsigned char* px = rendered_->At(x, y);
      black += px[0] == 0 && px[1] == 0 && px[2] == 0;
    }
  EXPECT_GT(covered, int64_t{info_.width} * info_.height / 2);
  EXPECT_LT(black, covered / 100);
  EXPECT_EQ(CallSlot(object_, kEndProductionStitch), S_OK);
}

// The middle view handed over a quarter turn clockwise, its size reported
// turned, as a host serving a portrait shot would: the stitch turns it
// back, and the extension's picked flags name all three views.
TEST_F(PhotoPanoramaHost, AMiddleViewHandedOverAQuarterTurnIsPickedWithTheOthers) {
  using namespace photo_panorama;
  panotest::StitchHost host;
  Serve(host);
  const engutil::QvImage* middle = views_.Image(1);
  const int turnedWidth = middle->height, turnedHeight = middle->width;
  ServedPicture served(turnedWidth, turnedHeight);
  // (x, y) of the view lies at (height - 1 - y, x) once turned.
  for (int y = 0; y < middle->height; ++y)
    for (int x = 0; x < middle->width; ++x)
      std::memcpy(served.At(middle->height - 1 - y, x), middle->imageData + int64_t(y) * middle->rowStride + 3 * x, 3);
  host.Serve("turned.png", &served);
  ASSERT_NO_FATAL_FAILURE(StitchAndRenderLargest(host, {views_.Paths()[0], "turned.png", views_.Paths()[2]}, 100));
  std::vector<bool> picked;
  EXPECT_EQ(CallSlot(ex_, 6, 0, &picked), S_OK);  // GetIsImagesPickedSequence
  EXPECT_EQ(picked, std::vector<bool>(3, true));
  EXPECT_EQ(CallSlot(object_, kEndProductionStitch), S_OK);
}

// The panorama a host renders against the photo its views were cut from.
// The canvas unrolls the sphere at `scale` pixels a radian about (centreX,
// centreY), in the views' world turned by `pitch` about the horizontal and
// then `roll` about the forward axis (its turn about the vertical is
// centreX's): those five are fitted to the render's textured tiles, each
// found where the truth puts it up to a shift that a normalized
// cross-correlation search measures. A view the render placed wrongly
// shows as its tiles' shift, which no frame fitted to all takes away.
namespace canvas_truth {

using Frame = std::array<double, 5>;
enum { kCentreX, kCentreY, kScale, kPitch, kRoll };
constexpr int kTile = 24, kStep = 16;  // pixels
constexpr int kReach = 6;              // the search's largest shift, pixels
constexpr double kTextured = 5.0;      // a tile's least standard deviation, grey levels
constexpr double kMatched = 0.9;       // the least correlation of a tile matched well

// The world ray of canvas pixel (X, Y) in `frame`.
panoramatest::TurningViews::Ray WorldRay(const Frame& frame, double X, double Y) {
  const double theta = (X - frame[kCentreX]) / frame[kScale], phi = (Y - frame[kCentreY]) / frame[kScale];
  const double v[3] = {std::sin(theta) * std::cos(phi), std::sin(phi), std::cos(theta) * std::cos(phi)};
  const double cp = std::cos(frame[kPitch]), sp = std::sin(frame[kPitch]);
  const double cr = std::cos(frame[kRoll]), sr = std::sin(frame[kRoll]);
  const double pitched[3] = {v[0], cp * v[1] - sp * v[2], sp * v[1] + cp * v[2]};
  return {cr * pitched[0] - sr * pitched[1], sr * pitched[0] + cr * pitched[1], pitched[2]};
}

// The photo point canvas pixel (X, Y) shows in `frame`; false when behind
// the camera.
bool PhotoPoint(const panoramatest::TurningViews& truth, const Frame& frame, double X, double Y, double& x,
                double& y) {
  const panoramatest::TurningViews::Ray w = WorldRay(frame, X, Y);
  if (!(w[2] > 0.0)) return false;
  truth.PhotoPointOf(w, x, y);
  return true;
}

// Grey levels (the channels' mean) of a canvas; NaN where unknown.
struct Grey {
  int width = 0, height = 0;
  std::vector<double> levels;
  double At(int x, int y) const { return levels[size_t(y) * size_t(width) + size_t(x)]; }
};

Grey OfRender(const photo_panorama::PanoramaRows& rows) {
  Grey grey{rows.image.width, rows.image.height, {}};
  grey.levels.reserve(size_t(grey.width) * size_t(grey.height));
  for (int y = 0; y < grey.height; ++y)
    for (int x = 0; x < grey.width; ++x) {
      const unsigned char* px = rows.At(x, y);
      grey.levels.push_back((px[0] + px[1] + px[2]) / 3.0);
    }
  return grey;
}

// The canvas the truth gives in `frame`.
Grey Predicted(const panoramatest::TurningViewSet& views, const Frame& frame, int width, int height) {
  Grey grey{width, height, std::vector<double>(size_t(width) * size_t(height), std::nan(""))};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      double px = 0.0, py = 0.0, sum = 0.0, level = 0.0;
      if (!PhotoPoint(views.Truth(), frame, x, y, px, py)) continue;
      bool inside = true;
      for (int c = 0; c < 3 && inside; ++c) {
        inside = panoramatest::TurningViews::Sample(views.Photo(), px, py, c, level);
        sum += level;
      }
      if (inside) grey.levels[size_t(y) * size_t(width) + size_t(x)] = sum / 3.0;
    }
  return grey;
}

// A textured tile of the render, at (x, y), and where the truth shows it:
// the render at (x, y) is the truth at (x + dx, y + dy), with the
// correlation there; not found when the best shift is the search's edge.
struct Tile {
  int x, y;
  double dx = 0.0, dy = 0.0, correlation = -1.0;
  bool found = false;
};

// The correlation of the render's kTile square at (x0, y0) with the
// truth's at (x0 + dx, y0 + dy), over every `step`-th row and column; -1
// where the truth is unknown or flat.
double Correlation(const Grey& render, const Grey& truth, int x0, int y0, int dx, int dy, int step) {
  if (x0 + dx < 0 || y0 + dy < 0 || x0 + dx + kTile > truth.width || y0 + dy + kTile > truth.height) return -1.0;
  double r = 0.0, rr = 0.0, t = 0.0, tt = 0.0, rt = 0.0, n = 0.0;
  for (int y = 0; y < kTile; y += step) {
    const double* a = &render.levels[size_t(y0 + y) * size_t(render.width) + size_t(x0)];
    const double* b = &truth.levels[size_t(y0 + dy + y) * size_t(truth.width) + size_t(x0 + dx)];
    for (int x = 0; x < kTile; x += step) {
      r += a[x];
      rr += a[x] * a[x];
      t += b[x];
      tt += b[x] * b[x];
      rt += a[x] * b[x];
      n += 1.0;
    }
  }
  const double spreads = (n * rr - r * r) * (n * tt - t * t);
  if (std::isnan(spreads) || spreads <= 0.0) return -1.0;
  return (n * rt - r * t) / std::sqrt(spreads);
}

// Every covered, textured tile of the render, searched for in `truth`:
// every shift within reach on every other row and column, then the best
// at every pixel among its neighbours.
std::vector<Tile> Measure(const Grey& render, const photo_panorama::MaskRows& coverage, const Grey& truth) {
  constexpr int kSide = 2 * kReach + 1;
  constexpr double kCount = double(kTile) * kTile;
  std::vector<Tile> tiles;
  for (int y0 = 0; y0 + kTile <= render.height; y0 += kStep)
    for (int x0 = 0; x0 + kTile <= render.width; x0 += kStep) {
      double sum = 0.0, squares = 0.0;
      bool covered = true;
      for (int y = y0; y < y0 + kTile && covered; ++y)
        for (int x = x0; x < x0 + kTile && covered; ++x) {
          covered = coverage.At(x, y) == 255;
          sum += render.At(x, y);
          squares += render.At(x, y) * render.At(x, y);
        }
      const double mean = sum / kCount;
      if (!covered || squares / kCount - mean * mean < kTextured * kTextured) continue;
      Tile tile{x0, y0};
      int bestX = 0, bestY = 0;
      double best = -2.0;
      for (int dy = -kReach; dy <= kReach; ++dy)
        for (int dx = -kReach; dx <= kReach; ++dx) {
          const double coarse = Correlation(render, truth, x0, y0, dx, dy, 2);
          if (coarse > best) {
            best = coarse;
            bestX = dx;
            bestY = dy;
          }
        }
      // Full correlations, NaN until computed; the best climbs to the
      // neighbour that beats it.
      double scores[kSide][kSide];
      for (auto& row : scores)
        for (double& score : row) score = std::nan("");
      auto at = [&](int dx, int dy) {
        double& score = scores[dy + kReach][dx + kReach];
        if (std::isnan(score)) score = Correlation(render, truth, x0, y0, dx, dy, 1);
        return score;
      };
      bool inside = true;
      for (bool climbed = true; climbed && inside;) {
        climbed = false;
        inside = std::abs(bestX) < kReach && std::abs(bestY) < kReach;
        for (int ny = bestY - 1; ny <= bestY + 1 && inside && !climbed; ++ny)
          for (int nx = bestX - 1; nx <= bestX + 1 && !climbed; ++nx)
            if (at(nx, ny) > at(bestX, bestY)) {
              bestX = nx;
              bestY = ny;
              climbed = true;
            }
      }
      tile.correlation = at(bestX, bestY);
      tile.found = inside && tile.correlation > -1.0;
      if (tile.found) {
        // The peak between its neighbours, a parabola on each axis.
        auto vertex = [](double before, double peak, double after) {
          const double curve = before - 2.0 * peak + after;
          return curve < 0.0 ? 0.5 * (before - after) / curve : 0.0;
        };
        tile.dx = bestX + vertex(at(bestX - 1, bestY), tile.correlation, at(bestX + 1, bestY));
        tile.dy = bestY + vertex(at(bestX, bestY - 1), tile.correlation, at(bestX, bestY + 1));
      }
      tiles.push_back(tile);
    }
  return tiles;
}

// The frame in which the well matched tiles' centres show the photo points
// they were found at (Gauss-Newton, in photo pixels).
Frame Fit(const panoramatest::TurningViews& truth, const Frame& start, const std::vector<Tile>& tiles) {
  struct Point {
    double X, Y, x, y;
  };
  std::vector<Point> points;
  for (const Tile& t : tiles) {
    if (!t.found || t.correlation < kMatched) continue;
    Point p{t.x + (kTile - 1) / 2.0, t.y + (kTile - 1) / 2.0, 0.0, 0.0};
    if (PhotoPoint(truth, start, p.X + t.dx, p.Y + t.dy, p.x, p.y)) points.push_back(p);
  }
  Frame frame = start;
  if (points.size() < 2 * frame.size()) return frame;
  const Frame steps = {0.01, 0.01, 0.01, 1e-5, 1e-5};
  for (int round = 0; round < 6; ++round) {
    double normal[5][6] = {};
    for (const Point& p : points) {
      double x = 0.0, y = 0.0;
      PhotoPoint(truth, frame, p.X, p.Y, x, y);
      double jx[5], jy[5];
      for (size_t k = 0; k < frame.size(); ++k) {
        Frame up = frame, down = frame;
        up[k] += steps[k];
        down[k] -= steps[k];
        double ux = 0.0, uy = 0.0, dx = 0.0, dy = 0.0;
        PhotoPoint(truth, up, p.X, p.Y, ux, uy);
        PhotoPoint(truth, down, p.X, p.Y, dx, dy);
        jx[k] = (ux - dx) / (2.0 * steps[k]);
        jy[k] = (uy - dy) / (2.0 * steps[k]);
      }
      for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 5; ++c) normal[r][c] += jx[r] * jx[c] + jy[r] * jy[c];
        normal[r][5] += jx[r] * (p.x - x) + jy[r] * (p.y - y);
      }
    }
    // Gaussian elimination with partial pivoting.
    for (int c = 0; c < 5; ++c) {
      int pivot = c;
      for (int r = c + 1; r < 5; ++r)
        if (std::abs(normal[r][c]) > std::abs(normal[pivot][c])) pivot = r;
      std::swap(normal[c], normal[pivot]);
      if (normal[c][c] == 0.0) return frame;
      for (int r = c + 1; r < 5; ++r) {
        const double factor = normal[r][c] / normal[c][c];
        for (int k = c; k < 6; ++k) normal[r][k] -= factor * normal[c][k];
      }
    }
    double update[5];
    for (int r = 4; r >= 0; --r) {
      double v = normal[r][5];
      for (int k = r + 1; k < 5; ++k) v -= normal[r][k] * update[k];
      update[r] = v / normal[r][r];
    }
    for (size_t k = 0; k < frame.size(); ++k) frame[k] += update[k];
  }
  return frame;
}

// The render's tiles against the truth in the frame fitted to them,
// starting from the frame the coverage's box gives a level canvas.
struct Alignment {
  Frame frame{};
  std::vector<Tile> tiles;
  double worst = 0.0;  // the largest shift of a found tile, pixels
  size_t lost = 0;     // textured tiles not found within the search, or matched poorly
};

Alignment Align(const panoramatest::TurningViewSet& views, const photo_panorama::PanoramaRows& rows,
                const photo_panorama::MaskRows& coverage) {
  const panoramatest::TurningViews& truth = views.Truth();
  const int count = int(views.Paths().size());
  const Grey render = OfRender(rows);
  int left = render.width, right = -1, top = render.height, bottom = -1;
  for (int y = 0; y < render.height; ++y)
    for (int x = 0; x < render.width; ++x)
      if (coverage.At(x, y) == 255) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  // A view's edge column is one meridian of the sphere.
  const double halfSpan = (count - 1) / 2.0 * truth.yawStep * M_PI / 180.0 +
                          std::atan((truth.width - 1) / 2.0 / truth.focal);
  Alignment a;
  a.frame = {(left + right) / 2.0, (top + bottom) / 2.0, (right - left) / (2.0 * halfSpan), 0.0, 0.0};
  for (int round = 0; round < 2; ++round) {
    a.tiles = Measure(render, coverage, Predicted(views, a.frame, render.width, render.height));
    if (round == 0) a.frame = Fit(truth, a.frame, a.tiles);
  }
  for (const Tile& t : a.tiles) {
    if (t.found) a.worst = std::max(a.worst, std::hypot(t.dx, t.dy));
    a.lost += !t.found || t.correlation < kMatched;
  }
  return a;
}

// The tiles whose centre two neighbouring views both see: those a seam
// between them may cross.
size_t SeenTwice(const panoramatest::TurningViewSet& views, const Alignment& a) {
  const panoramatest::TurningViews& truth = views.Truth();
  const int count = int(views.Paths().size());
  size_t shared = 0;
  for (const Tile& t : a.tiles) {
    const panoramatest::TurningViews::Ray w = WorldRay(a.frame, t.x + (kTile - 1) / 2.0, t.y + (kTile - 1) / 2.0);
    int seenBy = 0;
    for (int view = 0; view < count; ++view) {
      double x = 0.0, y = 0.0;
      truth.PixelOf(view, w, x, y);
      seenBy += x >= 0.0 && y >= 0.0 && x <= truth.width - 1.0 && y <= truth.height - 1.0;
    }
    shared += seenBy >= 2;
  }
  return shared;
}

}  // namespace canvas_truth

// The three views rendered with tone mapping off: every textured tile of
// the panorama, those across its seams with the rest, shows the photo
// where the truth of the views puts it, within 2 pixels, in the one canvas
// frame fitted to them all. The same stitch rendered again while the host
// serves the middle view 4 pixels to the left fails that check.
TEST_F(PhotoPanoramaHost, TheRenderShowsEveryViewWhereTheTruthPutsItWithinTwoPixels) {
  using namespace photo_panorama;
  panotest::StitchHost host;
  Serve(host);
  ASSERT_NO_FATAL_FAILURE(StitchAndRenderLargest(host, views_.Paths(), 100, false));
  MaskRows coverage(info_);
  ASSERT_EQ(CallSlot(object_, kGetPanoramaImageMask, &coverage.mask), S_OK);
  const canvas_truth::Alignment aligned = canvas_truth::Align(views_, *rendered_, coverage);
  RecordProperty("worst_shift_px", std::to_string(aligned.worst));
  // Some 100 textured tiles, a third of them where two views overlap.
  EXPECT_GT(aligned.tiles.size(), 80u);
  EXPECT_GT(canvas_truth::SeenTwice(views_, aligned), 20u);
  EXPECT_EQ(aligned.lost, 0u);
  EXPECT_LT(aligned.worst, 2.0);

  // The middle view's pixels moved 4 to the left, the last column repeated.
  const engutil::QvImage* middle = views_.Image(1);
  ServedPicture served(middle->width, middle->height);
  for (int y = 0; y < middle->height; ++y)
    for (int x = 0; x < middle->width; ++x)
      std::memcpy(served.At(x, y),
                  middle->imageData + int64_t(y) * middle->rowStride + 3 * std::min(x + 4, middle->width - 1), 3);
  host.Serve(views_.Paths()[1], &served);
  PanoramaRows misplaced(info_);
  ASSERT_EQ(CallSlot(object_, kRender, largest_, &misplaced.image), S_OK);
  ASSERT_EQ(host.WaitForEnd(), PA_THREAD_END_RENDER);
  MaskRows misplacedCoverage(info_);
  ASSERT_EQ(CallSlot(object_, kGetPanoramaImageMask, &misplacedCoverage.mask), S_OK);
  const canvas_truth::Alignment off = canvas_truth::Align(views_, misplaced, misplacedCoverage);
  RecordProperty("misplaced_worst_shift_px", std::to_string(off.worst));
  // Some 4 pixels: a frame fitted to all the tiles cannot take a view's
  // shift from the others away.
  EXPECT_GT(off.worst, 2.5);
  EXPECT_EQ(CallSlot(object_, kEndProductionStitch), S_OK);
}

// A host whose pixel callback serves one path at half its levels (each
// sample halved as it is copied out) and withholds the paths it is told to.
struct HalvingHost : panotest::StitchHost {
  std::string halved;
  std::set<std::string> withheld;
  static int Buffer(void* context, const char* path, unsigned char* buffer, int width, int height, int stride) {
    HalvingHost& host = *static_cast<HalvingHost*>(static_cast<panotest::StitchHost*>(context));
    if (host.withheld.count(path) || !StitchHost::Buffer(context, path, buffer, width, height, stride)) return 0;
    if (path == host.halved)
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < 3 * width; ++x) buffer[int64_t(y) * stride + x] /= 2;
    return 1;
  }
};

// The middle view served at half its levels by the host's callback: the
// stitch's gains and tone pass bring it within a few levels of its
// neighbours where they overlap, from 44 and 50 apart with the tone pass (and
// so the gains) off. Each view's contribution is the render with the other
// two withheld (the first image drawn is pasted whole, unblended), its
// footprint that render's coverage mask, so each overlap's two means are
// over the same canvas pixels.
//
// The gains are the least-squares solve with its pull towards 1 (rows
// 10 g = 10 beside L_j g_j = L_k g_k): the overlaps' linear lightness of the
// darker view, some 6 and 7 on 0 ... 255, weighs little against 10, so the
// solve lifts it by 3.8 and 3.5 times its neighbours' gain where 4.65 would
// meet them: 9 and 13 percent short in 8-bit levels, 6 and 8 levels at these
// overlaps once tone-mapped. Exact gains leave under half a level, so the
// bound is what the solve allows, not the tone pass or the measurement.
TEST_F(PhotoPanoramaHost, AMiddleViewServedAtHalfItsLevelsMeetsItsNeighboursInTheirOverlaps) {
  using namespace photo_panorama;
  HalvingHost host;
  Serve(host);
  host.halved = views_.Paths()[1];
  ASSERT_NO_FATAL_FAILURE(StitchAndRenderLargest(host, views_.Paths(), 100, true, &HalvingHost::Buffer));

  // View v rendered alone: its lightness (max + min) / 2 and its coverage.
  struct Alone {
    std::vector<int> lightness;
    std::vector<bool> covered;
  };
  auto renderAlone = [&](size_t v, bool toneMapped, Alone& out) {
    PanoramaSetting setting;
    setting.nHypothesesPerBatch = 500;
    setting.bNoToneMapping = !toneMapped;
    ASSERT_EQ(CallSlot(ex_, kSetPanoramaSetting, &setting), S_OK);
    host.withheld.clear();
    for (size_t i = 0; i < views_.Paths().size(); ++i)
      if (i != v) host.withheld.insert(views_.Paths()[i]);
    PanoramaRows rows(info_);
    ASSERT_EQ(CallSlot(object_, kRender, largest_, &rows.image), S_OK);
    ASSERT_EQ(host.WaitForEnd(), PA_THREAD_END_RENDER);
    MaskRows coverage(info_);
    ASSERT_EQ(CallSlot(object_, kGetPanoramaImageMask, &coverage.mask), S_OK);
    out.lightness.assign(size_t(info_.width) * size_t(info_.height), 0);
    out.covered.assign(out.lightness.size(), false);
    for (int y = 0; y < info_.height; ++y)
      for (int x = 0; x < info_.width; ++x) {
        const unsigned char* p = rows.At(x, y);
        out.lightness[size_t(y) * size_t(info_.width) + size_t(x)] =
            (std::max({p[0], p[1], p[2]}) + std::min({p[0], p[1], p[2]})) / 2;
        out.covered[size_t(y) * size_t(info_.width) + size_t(x)] = coverage.At(x, y) == 255;
      }
  };
  // Mean lightness of a minus b over the pixels both cover, two pixels in
  // from either footprint's edge (where the warp meets the empty canvas).
  auto overlapDifference = [&](const Alone& a, const Alone& b, int64_t& count) {
    auto inside = [&](const Alone& r, int x, int y) {
      for (const auto& [dx, dy] : {std::pair{0, 0}, {-2, 0}, {2, 0}, {0, -2}, {0, 2}}) {
        const int u = x + dx, w = y + dy;
        if (u < 0 || w < 0 || u >= info_.width || w >= info_.height ||
            !r.covered[size_t(w) * size_t(info_.width) + size_t(u)])
          return false;
      }
      return true;
    };
    double sum = 0.0;
    count = 0;
    for (int y = 0; y < info_.height; ++y)
      for (int x = 0; x < info_.width; ++x) {
        if (!inside(a, x, y) || !inside(b, x, y)) continue;
        const size_t i = size_t(y) * size_t(info_.width) + size_t(x);
        sum += a.lightness[i] - b.lightness[i];
        ++count;
      }
    return count ? sum / double(count) : 0.0;
  };
  for (const bool toneMapped : {true, false}) {
    SCOPED_TRACE(toneMapped ? "tone-mapped" : "no tone pass");
    Alone views[3];
    for (size_t v = 0; v < 3; ++v) ASSERT_NO_FATAL_FAILURE(renderAlone(v, toneMapped, views[v]));
    for (const size_t neighbour : {size_t{0}, size_t{2}}) {
      SCOPED_TRACE(neighbour);
      int64_t count = 0;
      const double difference = overlapDifference(views[neighbour], views[1], count);
      EXPECT_GT(count, 10000);  // a third of a view
      if (toneMapped)
        EXPECT_LT(std::abs(difference), 9.0);
      else
        EXPECT_GT(difference, 35.0);
    }
  }
  EXPECT_EQ(CallSlot(object_, kEndProductionStitch), S_OK);
}

// The object's threads seen from outside the plug-in (the program's own
// pthread_create and pthread_join log them): made with the object, at least
// one matching worker per usable processor, each entered its loop and parked
// there while the object answers; given back, each has returned and been
// joined, and none is left.
TEST_F(PanoramaModuleFile, EveryWorkerStartsWithTheObjectAndStopsWithIt) {
  cpu_set_t usable;
  CPU_ZERO(&usable);
  ASSERT_EQ(sched_getaffinity(0, sizeof(usable), &usable), 0);
  const size_t processors = static_cast<size_t>(CPU_COUNT(&usable));

  const size_t mark = refusedthreads::StartedCount();
  IPanorama* object = nullptr;
  ASSERT_EQ(create_(&object), S_OK);
  ASSERT_TRUE(refusedthreads::WaitUntilEntered(mark, 60));
  void* asked = nullptr;
  EXPECT_EQ(CallSlot(object, 2, &IID_PANORAMA, &asked), S_OK);
  EXPECT_EQ(asked, static_cast<void*>(object));
  const std::vector<refusedthreads::StartedThread> running = refusedthreads::StartedSince(mark);
  EXPECT_GE(running.size(), processors);
  for (size_t i = 0; i < running.size(); ++i) {
    EXPECT_FALSE(running[i].bReturned || running[i].bJoined) << i;
  }

  ASSERT_EQ(release_(&object), S_OK);
  EXPECT_EQ(object, nullptr);
  const std::vector<refusedthreads::StartedThread> stopped = refusedthreads::StartedSince(mark);
  EXPECT_EQ(stopped.size(), running.size());  // giving back starts none
  for (size_t i = 0; i < stopped.size(); ++i) {
    EXPECT_TRUE(stopped[i].bReturned && stopped[i].bJoined) << i;
  }
}

TEST_F(PanoramaModuleFile, PhotoCropsRenderedAfterEachStepAndTheLastUndoneAndAddedAgain) {
  const std::vector<std::vector<uint8_t>> crops = GardenCrops({0, 300, 600, 900, 1200});
  if (crops.empty()) GTEST_SKIP() << "the garden photo is not installed";
  panotest::StitchHost host;
  IPanorama* p = object_;
  ASSERT_NO_FATAL_FAILURE(StartIncrementalRun(p, host));
  // The host's panoramas, each handed back with the next crop.
  struct Rendered {
    std::vector<uint8_t> pixels;
    PA_Image image{};
  };
  std::vector<Rendered> renders;
  renders.reserve(8);  // kept in place: the engine holds the previous one's rows
  auto addAndRender = [&](size_t i, PA_Image* previous) {
    PA_Image image{640, 480, 3, 640 * 3, PA_FORMAT_BGR24, const_cast<uint8_t*>(crops[i].data())};
    EXPECT_EQ(CallSlot(p, 23, &image, previous), S_OK);  // AddImageForIncremental
    if (host.WaitForEnd() != PA_THREAD_END_STITCH) return PA_THREAD_END_STITCH_FAIL;
    PA_ImageInfo info{};
    EXPECT_EQ(CallSlot(p, 24, &info), S_OK);  // GetIncrementalImageInfo
    Rendered out;
    out.pixels.assign(size_t(info.stride) * size_t(info.height), 0);
    out.image = PA_Image{info.width, info.height, 3, info.stride, PA_FORMAT_BGR24, out.pixels.data()};
    renders.push_back(std::move(out));
    EXPECT_EQ(CallSlot(p, 25, &renders.back().image), S_OK);  // RenderIncrementalImage
    return host.WaitForEnd();
  };
  for (size_t i = 0; i < 5; ++i)
    ASSERT_EQ(addAndRender(i, renders.empty() ? nullptr : &renders.back().image), PA_THREAD_END_RENDER) << i;
  const Rendered& last = renders.back();
  EXPECT_GT(last.image.width, renders[3].image.width);

  // The mask of the crop the last render added, and the auto-crop inside
  // the drawn panorama (columns x ... x + width, rows y + 1 ... y + height).
  int32_t w = 0, h = 0;
  ASSERT_EQ(CallSlot(p, 27, &w, &h), S_OK);  // GetIncrementalMaskInfo
  std::vector<uint8_t> maskBytes(size_t(w) * size_t(h));
  PA_MaskImage mask{w, h, w, 0, maskBytes.data()};
  ASSERT_EQ(CallSlot(p, 28, &mask), S_OK);  // GetIncrementalMask
  EXPECT_NE(std::count(maskBytes.begin(), maskBytes.end(), uint8_t{255}), 0);
  PA_Rect crop{};
  ASSERT_EQ(CallSlot(p, 17, &crop), S_OK);  // GetAutoCropRect
  ASSERT_GT(crop.width, 0);
  ASSERT_GT(crop.height, 0);
  ASSERT_LE(crop.x + crop.width, last.image.width - 1);
  ASSERT_LE(crop.y + crop.height, last.image.height - 1);
  size_t blank = 0;
  for (int32_t y = crop.y + 1; y <= crop.y + crop.height; ++y)
    for (int32_t x = crop.x; x <= crop.x + crop.width; ++x) {
      const uint8_t* px = &last.pixels[size_t(y) * size_t(last.image.stride) + size_t(x) * 3];
      blank += px[0] == 0 && px[1] == 0 && px[2] == 0;
    }
  EXPECT_LT(blank, size_t(crop.width) * size_t(crop.height) / 1000);

  // The last crop taken back and added again against the fourth panorama:
  // the same bytes.
  ASSERT_EQ(CallSlot(p, 26), S_OK);  // UndoIncrementalStitch
  const std::vector<uint8_t> first = last.pixels;
  ASSERT_EQ(addAndRender(4, &renders[3].image), PA_THREAD_END_RENDER);
  const std::vector<uint8_t>& again = renders.back().pixels;
  ASSERT_EQ(again.size(), first.size());
  EXPECT_EQ(std::mismatch(first.begin(), first.end(), again.begin()).first - first.begin(),
            std::ptrdiff_t(first.size()));
  EXPECT_EQ(CallSlot(p, 22), S_OK);  // EndIncrementalStitch
}

}  // namespace
