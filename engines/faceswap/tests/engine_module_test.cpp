// The staged engine file as the edit tool module sees it: exactly the two
// entry points, the factory and QueryInterface, the settings called by
// position, both tables' slot order checked against a recording object, and
// an analysis of photos served by a host through the image callbacks.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "AnalysisHost.h"
#include "StateLog.h"
#include "TestHarness.h"
#include "faceswap/include/YoskaExports.h"
#include "SlotCall.h"

namespace {

// ---- the header's tables against the interfaces' stated order ----

// Every operation records its own name; calling slot k of a table must
// record the name the order gives slot k.
#define RECORD(Name, ...)              \
  HRESULT Name(__VA_ARGS__) override { \
    calls.push_back(#Name);            \
    return S_OK;                       \
  }
class RecordingSwap final : public IFaceSwap, public IFaceSwapEx {
 public:
  std::vector<std::string> calls;
  HRESULT QueryInterface(const VxInterfaceId&, void**) override {
    calls.push_back("QueryInterface");
    return S_OK;
  }
  RECORD(Initialize, void*, FS_RequestImageSizeCallback, FS_RequestImageBufferCallback, void*, FS_StateCallback)
  RECORD(NewSwapSession, FS_SwapMode, int)
  RECORD(AddImage, const char*, int&)
  RECORD(Analyze)
  RECORD(GetAnalysisProgress, int&)
  RECORD(CancelAnalyze)
  RECORD(GetImageIdFromFaceId, int, int&)
  RECORD(GetImagePath, int, char*, int)
  RECORD(GetFaceInfoCount, int, int&)
  RECORD(GetFaceInfos, int, FS_FaceInfo*, int)
  RECORD(GetCandidateInfoCount, int, int&)
  RECORD(GetCandidateInfos, int, FS_CandidateInfo*, int)
  RECORD(GetPreviewImageSize, int, int&, int&)
  RECORD(CompositeByFace, YK_Image, int, int, int, const FS_FaceInfo*, int)
  RECORD(QueryCompositeFaceInfoCount, int&)
  RECORD(QueryCompositeFaceInfos, FS_FaceInfo*, int)
  RECORD(Undo)
  RECORD(Redo)
  RECORD(CanUndo, bool&)
  RECORD(CanRedo, bool&)
  RECORD(SetProductionBaseImage, int)
  RECORD(GetProductionImageSize, int&, int&)
  RECORD(GetProductionCompositeImage, YK_Image)
  RECORD(CancelProduction)
  RECORD(GetFaceAutoSwapBaseImageID, int&)
  RECORD(GetFaceAutoSwapImage, YK_Image, int)
  RECORD(GetFaceAutoSwapProgress, int&)
  RECORD(SetDebugDumpFolder, const char*)
  RECORD(EnableDumpAlignInfo, bool)
  RECORD(EnableDumpGraphcutInfo, bool)
  RECORD(EnableDumpFaceFeatures, bool)
  RECORD(EnableDumpRefineAlignmentInfo, bool)
  RECORD(EnableNewAlgorithm, bool)
  RECORD(EnableAlignFaceThroughRotation, bool)
  RECORD(CompositeByFaceEx, YK_Image, int, int, int, const FS_FaceInfo*, int, float*, YK_MaskImage)
  RECORD(ConfirmManualEditEx, YK_Image, float*, YK_MaskImage)
  RECORD(GetProductionCompositeImageEx, YK_Image, YK_MaskImage)
  RECORD(SetAlignmentResizeMethod, AlignmentResizeMethod)
  RECORD(SetEnableGuessStaticCamera, bool)
  RECORD(SetRefineGraphcutBoundary, bool)
  RECORD(ClearSwapFaceList, int)
  RECORD(SetRefineImageAlignment, bool)
  RECORD(SetEnableCompositeModeAutoDecision, bool)
  RECORD(DetectEyeInfoCount, YK_Image, int&, int&, int&)
  RECORD(GetEyeInfos, FS_EyeInfo*, int, YK_Image)
  RECORD(SetAutoswapBaseMethod, int)
  RECORD(EnableDumpAutoswapInfo, bool)
  RECORD(ComputeAutowapFaceInfo, int)
  RECORD(GetSwapedFaceInfoCount, int&)
  RECORD(GetSwapedFaceInfos, FS_SwapedFaceInfo*, int)
  RECORD(SetGenerateRawImageFile, bool)
  HRESULT CompositeByFace(YK_Image, int, int, int, const FS_FaceInfo*, int, float*) override {
    calls.push_back("CompositeByFace+homography");
    return S_OK;
  }
  RECORD(StartManualEdit, YK_Image, YK_Image, YK_Rect&, YK_Rect&, int, int, int, const float*)
  RECORD(ManualEditCandidateImage, YK_Image, YK_Rect&, YK_Rect&, int, int, int, float)
  RECORD(ConfirmManualEdit, YK_Image, float*)
  RECORD(CancelManualEdit)
  RECORD(SetCompositeByFaceMode, FS_CompositeFaceMode)
  RECORD(GetCompositeByFaceMode, FS_CompositeFaceMode&)
  HRESULT GetCandidateInfoCount(YK_MaskImage, int, int&) override {
    calls.push_back("GetCandidateInfoCount+mask");
    return S_OK;
  }
  HRESULT GetCandidateInfos(YK_MaskImage, int, FS_CandidateInfo*, int) override {
    calls.push_back("GetCandidateInfos+mask");
    return S_OK;
  }
  RECORD(CompositeByBrush, YK_Image, int, YK_MaskImage, int)
};
#undef RECORD

// The operations from slot 3 on, in the order the host calls them.
const std::vector<std::string> kFaceSwapOrder = {
    "Initialize", "NewSwapSession", "AddImage", "Analyze", "GetAnalysisProgress", "CancelAnalyze",
    "GetImageIdFromFaceId", "GetImagePath", "GetFaceInfoCount", "GetFaceInfos", "GetCandidateInfoCount",
    "GetCandidateInfos", "GetPreviewImageSize", "CompositeByFace", "QueryCompositeFaceInfoCount",
    "QueryCompositeFaceInfos", "Undo", "Redo", "CanUndo", "CanRedo", "SetProductionBaseImage",
    "GetProductionImageSize", "GetProductionCompositeImage", "CancelProduction", "GetFaceAutoSwapBaseImageID",
    "GetFaceAutoSwapImage", "GetFaceAutoSwapProgress"};
const std::vector<std::string> kFaceSwapExOrder = {
    "SetDebugDumpFolder", "EnableDumpAlignInfo", "EnableDumpGraphcutInfo", "EnableDumpFaceFeatures",
    "EnableDumpRefineAlignmentInfo", "EnableNewAlgorithm", "EnableAlignFaceThroughRotation", "CompositeByFaceEx",
    "ConfirmManualEditEx", "GetProductionCompositeImageEx", "SetAlignmentResizeMethod",
    "SetEnableGuessStaticCamera", "SetRefineGraphcutBoundary", "ClearSwapFaceList", "SetRefineImageAlignment",
    "SetEnableCompositeModeAutoDecision", "DetectEyeInfoCount", "GetEyeInfos", "SetAutoswapBaseMethod",
    "EnableDumpAutoswapInfo", "ComputeAutowapFaceInfo", "GetSwapedFaceInfoCount", "GetSwapedFaceInfos",
    "SetGenerateRawImageFile", "CompositeByFace+homography", "StartManualEdit", "ManualEditCandidateImage",
    "ConfirmManualEdit", "CancelManualEdit", "SetCompositeByFaceMode", "GetCompositeByFaceMode",
    "GetCandidateInfoCount+mask", "GetCandidateInfos+mask", "CompositeByBrush"};

// Every slot from 2 on called as a plain function of the object alone; the
// recording operations read none of their arguments.
template <class Interface>
std::vector<std::string> CallEverySlot(RecordingSwap& object, int slots) {
  Interface* view = &object;
  object.calls.clear();
  for (int slot = 2; slot < slots; ++slot) CallSlot(view, slot);
  return object.calls;
}

TEST(YoskaTables, EverySlotHoldsTheOperationOfItsOrder) {
  RecordingSwap object;
  std::vector<std::string> expected = {"QueryInterface"};
  expected.insert(expected.end(), kFaceSwapOrder.begin(), kFaceSwapOrder.end());
  EXPECT_EQ(CallEverySlot<IFaceSwap>(object, kFaceSwapSlotCount), expected);
  expected = {"QueryInterface"};
  expected.insert(expected.end(), kFaceSwapExOrder.begin(), kFaceSwapExOrder.end());
  EXPECT_EQ(CallEverySlot<IFaceSwapEx>(object, kFaceSwapExSlotCount), expected);
}

TEST(YoskaIdentifiers, BytesInMemoryOrder) {
  const unsigned char kBase[24] = {0x5C, 0xA4, 0x52, 0xD7, 0, 0, 0, 0, 0xCC, 0xD6, 0x23, 0x40,
                                   0x94, 0xD8, 0x26, 0xDD, 0xCD, 0xAC, 0x8C, 0x46, 0, 0, 0, 0};
  const unsigned char kEx[24] = {0xBE, 0xBF, 0x19, 0x10, 0, 0, 0, 0, 0x9B, 0x74, 0x79, 0x40,
                                 0x96, 0x5C, 0x0E, 0x76, 0x78, 0x66, 0x3E, 0x95, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&IID_FACE_SWAP, kBase, 24), 0);
  EXPECT_EQ(std::memcmp(&IID_FACE_SWAP_EX, kEx, 24), 0);
}

// ---- the staged file ----

TEST(YoskaModule, ExportsExactlyTwoSymbols) {
  const vxtest::DynamicExports e = vxtest::DefinedDynamicSymbols(VX_YOSKA_MODULE);
  ASSERT_EQ(e.exitStatus, 0) << e.err;
  EXPECT_EQ(e.names, (std::set<std::string>{"CreateYoskaObject", "ReleaseYoskaObject"})) << e.out;
}

class YoskaModuleFile : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(VX_YOSKA_MODULE, RTLD_LOCAL | RTLD_NOW);
    ASSERT_NE(handle_, nullptr) << dlerror();
    create_ = reinterpret_cast<YoskaCreateObjectFn>(dlsym(handle_, "CreateYoskaObject"));
    release_ = reinterpret_cast<YoskaReleaseObjectFn>(dlsym(handle_, "ReleaseYoskaObject"));
    ASSERT_TRUE(create_ && release_);
  }
  void TearDown() override {
    if (handle_) dlclose(handle_);
  }
  // The two-photo group scene (the second moved by (60, 30), a red mark
  // on the whole portrait's cheek) added to a new engine and analysed.
  struct GroupScene {
    static constexpr int kShiftX = 60, kShiftY = 30;
    const cv::Point faceCentre{250, 165};  // the whole portrait's face on the page
    analysis_host::Host host;
    StateLog log;
    cv::Mat first, second;
    IFaceSwap* swap = nullptr;
    void* ex = nullptr;  // the object's second interface
  };
  void AnalyseGroupScene(GroupScene& scene) {
    using analysis_host::Host;
    const cv::Mat group = analysis_host::GroupPage(cv::imread(analysis_host::kMeadow, cv::IMREAD_COLOR),
                                                   cv::imread(VX_PORTRAIT, cv::IMREAD_COLOR));
    ASSERT_FALSE(group.empty());
    scene.first = analysis_host::Crop(group, 0, 0, 1160, 560);
    scene.second = analysis_host::Crop(group, GroupScene::kShiftX, GroupScene::kShiftY, 1160, 560);
    cv::circle(scene.second,
               scene.faceCentre - cv::Point(GroupScene::kShiftX, GroupScene::kShiftY) + cv::Point(18, 22), 9,
               cv::Scalar(0, 0, 255), cv::FILLED);
    scene.host.Add("first", scene.first);
    scene.host.Add("second", scene.second);
    void* out = nullptr;
    ASSERT_EQ(create_(&IID_FACE_SWAP, &out), S_OK);
    scene.swap = static_cast<IFaceSwap*>(out);
    ASSERT_EQ(CallSlot(scene.swap, 2, &IID_FACE_SWAP_EX, &scene.ex), S_OK);
    FS_RequestImageSizeCallback size = &Host::Size;
    FS_RequestImageBufferCallback buffer = &Host::Buffer;
    FS_StateCallback state = &StateLog::Callback;
    ASSERT_EQ(CallSlot(scene.swap, 3, static_cast<void*>(&scene.host), size, buffer, static_cast<void*>(&scene.log),
                       state),
              S_OK);
    ASSERT_EQ(CallSlot(scene.swap, 4, int32_t(FS_SWAP_MODE_PHOTO), 640), S_OK);
    int id = -1;
    ASSERT_EQ(CallSlot(scene.swap, 5, "first", &id), S_OK);
    ASSERT_EQ(CallSlot(scene.swap, 5, "second", &id), S_OK);
    ASSERT_EQ(CallSlot(scene.swap, 6), S_OK);
    ASSERT_TRUE(scene.log.WaitFor(1));
    std::lock_guard<std::mutex> lock(scene.log.mutex);
    ASSERT_EQ(scene.log.states, std::vector<FS_State>{FS_STATE_ANALYZE_DONE});
  }

  // The faces of an analysed image, by its two queries.
  static std::vector<FS_FaceInfo> FacesOf(IFaceSwap* swap, int imageId) {
    int count = 0;
    EXPECT_EQ(CallSlot(swap, 11, imageId, &count), S_OK);
    std::vector<FS_FaceInfo> faces(static_cast<size_t>(std::max(count, 0)));
    EXPECT_EQ(CallSlot(swap, 12, imageId, faces.data(), count), S_OK);
    return faces;
  }
  // The last of the faces whose rectangle holds the point; null when none.
  static const FS_FaceInfo* FaceAt(const std::vector<FS_FaceInfo>& faces, const cv::Point& p) {
    const FS_FaceInfo* found = nullptr;
    for (const FS_FaceInfo& f : faces)
      if (f.rect.left <= p.x && p.x < f.rect.right && f.rect.top <= p.y && p.y < f.rect.bottom) found = &f;
    return found;
  }

  // The base image's faces (at least two) and the whole portrait's among them.
  void BaseFaces(GroupScene& scene, std::vector<FS_FaceInfo>& faces, const FS_FaceInfo*& chosen) {
    faces = FacesOf(scene.swap, 0);
    ASSERT_GE(faces.size(), 2u);
    chosen = FaceAt(faces, scene.faceCentre);
    ASSERT_NE(chosen, nullptr);
  }

  // The host's composite (the base photo at preview size, `before` a copy)
  // with the whole portrait's face pasted by CompositeByFaceEx, and its mask.
  void CompositeChosenFace(GroupScene& scene, std::vector<FS_FaceInfo>& faces, const FS_FaceInfo*& chosen,
                           cv::Mat& composite, cv::Mat& before, cv::Mat& mask) {
    BaseFaces(scene, faces, chosen);
    if (HasFatalFailure()) return;
    void* ex = nullptr;
    ASSERT_EQ(CallSlot(scene.swap, 2, &IID_FACE_SWAP_EX, &ex), S_OK);
    int width = 0, height = 0;
    ASSERT_EQ(CallSlot(scene.swap, 15, 0, &width, &height), S_OK);
    cv::resize(scene.first, composite, cv::Size(width, height), 0, 0, cv::INTER_AREA);
    before = composite.clone();
    mask = cv::Mat::zeros(height, width, CV_8UC1);
    const YK_Image result{width, height, int32_t(composite.step), 0, composite.data};
    const YK_MaskImage maskImage{width, height, int32_t(mask.step), 0, mask.data};
    float H[9] = {};
    ASSERT_EQ(CallSlot(ex, 10, result, 0, chosen->nFaceId, 1, static_cast<const FS_FaceInfo*>(faces.data()),
                       int(faces.size()), static_cast<float*>(H), maskImage),
              S_OK);
  }

  void* handle_ = nullptr;
  YoskaCreateObjectFn create_ = nullptr;
  YoskaReleaseObjectFn release_ = nullptr;
};

TEST_F(YoskaModuleFile, FactoryAcceptsOnlyTheBaseIdentifier) {
  VxInterfaceId padded = IID_FACE_SWAP;
  reinterpret_cast<unsigned char*>(&padded)[23] = 1;
  for (const VxInterfaceId* iid : {&IID_FACE_SWAP_EX, const_cast<const VxInterfaceId*>(&padded),
                                   static_cast<const VxInterfaceId*>(nullptr)}) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(create_(iid, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(create_(&IID_FACE_SWAP, nullptr), E_FAIL);

  IFaceSwap* objects[2] = {};
  for (IFaceSwap*& object : objects) {
    void* out = nullptr;
    ASSERT_EQ(create_(&IID_FACE_SWAP, &out), S_OK);
    ASSERT_NE(out, nullptr);
    object = static_cast<IFaceSwap*>(out);
  }
  EXPECT_NE(objects[0], objects[1]);  // each call makes its own
  for (IFaceSwap*& object : objects) {
    EXPECT_EQ(release_(&object), S_OK);
    EXPECT_EQ(object, nullptr);
  }
  EXPECT_EQ(release_(&objects[0]), S_OK);  // a pointer to null
  EXPECT_EQ(release_(nullptr), S_OK);
}

TEST_F(YoskaModuleFile, QueriesAndSettingsByPosition) {
  void* out = nullptr;
  ASSERT_EQ(create_(&IID_FACE_SWAP, &out), S_OK);
  auto* swap = static_cast<IFaceSwap*>(out);

  void* ex = nullptr;
  ASSERT_EQ(CallSlot(swap, 2, &IID_FACE_SWAP_EX, &ex), S_OK);
  ASSERT_NE(ex, nullptr);
  EXPECT_NE(ex, out);  // the second base
  void* same = nullptr;
  EXPECT_EQ(CallSlot(ex, 2, &IID_FACE_SWAP, &same), S_OK);
  EXPECT_EQ(same, out);
  VxInterfaceId unknown = IID_FACE_SWAP_EX;
  unknown.Data4[7] ^= 1;
  void* none = out;
  EXPECT_EQ(CallSlot(swap, 2, &unknown, &none), E_FAIL);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(CallSlot(swap, 2, &IID_FACE_SWAP, static_cast<void**>(nullptr)), E_FAIL);

  EXPECT_EQ(CallSlot(swap, 3, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);  // Initialize stores
  // The setters of the EX table store what they are given.
  for (int slot : {4, 5, 6, 7, 8, 9, 14, 15, 17, 18, 22, 26}) EXPECT_EQ(CallSlot(ex, slot, true), S_OK) << slot;
  EXPECT_EQ(CallSlot(ex, 3, "/tmp/dumps"), S_OK);
  EXPECT_EQ(CallSlot(ex, 3, static_cast<const char*>(nullptr)), S_OK);
  EXPECT_EQ(CallSlot(ex, 13, 5), S_OK);
  EXPECT_EQ(CallSlot(ex, 21, -3), S_OK);
  EXPECT_EQ(CallSlot(ex, 32, 7), S_OK);
  int32_t mode = 0;
  EXPECT_EQ(CallSlot(ex, 33, &mode), S_OK);
  EXPECT_EQ(mode, 7);
  // What later work fills in answers E_FAIL, its counts written as 0.
  int count = -1;
  EXPECT_EQ(CallSlot(swap, 13, 0, &count), E_FAIL);
  EXPECT_EQ(count, 0);
  count = -1;
  EXPECT_EQ(CallSlot(ex, 24, &count), S_OK);  // no swapped-face report yet
  EXPECT_EQ(count, 0);
  EXPECT_EQ(CallSlot(swap, 23, 0), E_FAIL);

  EXPECT_EQ(release_(&swap), S_OK);
}

TEST_F(YoskaModuleFile, SessionByPosition) {
  void* out = nullptr;
  ASSERT_EQ(create_(&IID_FACE_SWAP, &out), S_OK);
  auto* swap = static_cast<IFaceSwap*>(out);
  StateLog log;
  FS_StateCallback callback = &StateLog::Callback;
  ASSERT_EQ(CallSlot(swap, 3, static_cast<void*>(nullptr), static_cast<void*>(nullptr),
                     static_cast<void*>(nullptr), static_cast<void*>(&log), callback),
            S_OK);
  ASSERT_EQ(CallSlot(swap, 4, int32_t(FS_SWAP_MODE_PHOTO), 800), S_OK);
  bool can = true;
  EXPECT_EQ(CallSlot(swap, 21, &can), S_OK);
  EXPECT_FALSE(can);
  can = true;
  EXPECT_EQ(CallSlot(swap, 22, &can), S_OK);
  EXPECT_FALSE(can);
  EXPECT_EQ(CallSlot(swap, 19), E_FAIL);
  EXPECT_EQ(CallSlot(swap, 20), E_FAIL);

  const char* paths[] = {"/photos/a.jpg", "/photos/b.jpg", "/photos/a.jpg"};
  for (int i = 0; i < 3; ++i) {
    int id = -1;
    ASSERT_EQ(CallSlot(swap, 5, paths[i], &id), S_OK);
    EXPECT_EQ(id, i);
  }
  char path[32];
  EXPECT_EQ(CallSlot(swap, 10, 1, static_cast<char*>(path), 13), E_FAIL);
  EXPECT_EQ(CallSlot(swap, 10, 1, static_cast<char*>(path), 14), S_OK);
  EXPECT_STREQ(path, "/photos/b.jpg");
  int percent = -1;
  EXPECT_EQ(CallSlot(swap, 7, &percent), S_OK);
  EXPECT_EQ(percent, 0);

  EXPECT_EQ(CallSlot(swap, 6), S_OK);
  EXPECT_TRUE(log.WaitFor(1));
  EXPECT_EQ(release_(&swap), S_OK);  // waits for the run
  EXPECT_EQ(log.states, std::vector<FS_State>{FS_STATE_ANALYZE_DONE});
}

TEST_F(YoskaModuleFile, AnalysisOfPhotosByPosition) {
  using analysis_host::Host;
  const cv::Mat meadow = cv::imread(analysis_host::kMeadow, cv::IMREAD_COLOR);
  const cv::Mat group = analysis_host::GroupPage(meadow, cv::imread(VX_PORTRAIT, cv::IMREAD_COLOR));
  const cv::Mat dune = cv::imread(analysis_host::kDune, cv::IMREAD_COLOR);
  ASSERT_FALSE(group.empty() || meadow.empty() || dune.empty());
  Host host;
  host.Add("meadow", meadow);
  host.Add("dune", dune);
  host.Add("group", group);
  StateLog log;
  void* out = nullptr;
  ASSERT_EQ(create_(&IID_FACE_SWAP, &out), S_OK);
  auto* swap = static_cast<IFaceSwap*>(out);
  // The progress the host sees while each image is fetched (on the run's
  // own thread).
  std::vector<int> progress;
  host.onBuffer = [&](const std::string&) {
    int percent = -1;
    EXPECT_EQ(CallSlot(swap, 7, &percent), S_OK);
    progress.push_back(percent);
  };
  FS_RequestImageSizeCallback size = &Host::Size;
  FS_RequestImageBufferCallback buffer = &Host::Buffer;
  FS_StateCallback state = &StateLog::Callback;
  ASSERT_EQ(CallSlot(swap, 3, static_cast<void*>(&host), size, buffer, static_cast<void*>(&log), state), S_OK);
  // The face-feature crops and the scoring pictures into a folder of the test.
  char folder[] = "/tmp/yoska_analysis_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  void* ex = nullptr;
  ASSERT_EQ(CallSlot(swap, 2, &IID_FACE_SWAP_EX, &ex), S_OK);
  ASSERT_EQ(CallSlot(ex, 3, static_cast<const char*>(folder)), S_OK);
  ASSERT_EQ(CallSlot(ex, 6, true), S_OK);
  ASSERT_EQ(CallSlot(ex, 22, true), S_OK);
  ASSERT_EQ(CallSlot(swap, 4, int32_t(FS_SWAP_MODE_PHOTO), 800), S_OK);
  for (const char* path : {"meadow", "dune", "group"}) {
    int id = -1;
    ASSERT_EQ(CallSlot(swap, 5, path, &id), S_OK);
  }
  ASSERT_EQ(CallSlot(swap, 6), S_OK);
  ASSERT_TRUE(log.WaitFor(1));
  EXPECT_EQ(progress, (std::vector<int>{0, 33, 66}));
  int percent = -1;
  EXPECT_EQ(CallSlot(swap, 7, &percent), S_OK);
  EXPECT_EQ(percent, 100);

  const cv::Mat* pictures[3] = {&meadow, &dune, &group};
  for (int id = 0; id < 3; ++id) {
    int count = -1;
    ASSERT_EQ(CallSlot(swap, 11, id, &count), S_OK) << id;
    std::vector<FS_FaceInfo> faces(size_t(count) + 1);
    EXPECT_EQ(CallSlot(swap, 12, id, faces.data(), count), S_OK);
    for (int k = 0; k < count; ++k) {
      const YK_Rect& r = faces[size_t(k)].rect;
      EXPECT_EQ(faces[size_t(k)].nGroupFaceId, faces[size_t(k)].nFaceId);  // each face its own group
      EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= pictures[id]->cols && r.bottom <= pictures[id]->rows &&
                  r.left < r.right && r.top < r.bottom)
          << id << " face " << k;
      int imageId = -1;
      EXPECT_EQ(CallSlot(swap, 9, faces[size_t(k)].nFaceId, &imageId), S_OK);
      EXPECT_EQ(imageId, id);
    }
    if (id == 2) {
      EXPECT_GE(count, 2);  // both copies of the portrait's face
      // Each face's crop (grown by its size, clipped) with its fitted feature
      // points drawn in: pixels changed inside it.
      for (int k = 0; k < count; ++k) {
        const YK_Rect& r = faces[size_t(k)].rect;
        const int w = r.right - r.left, h = r.bottom - r.top;
        const cv::Rect grown(std::max(0, r.left - w), std::max(0, r.top - h),
                             std::min(group.cols, r.right + w) - std::max(0, r.left - w),
                             std::min(group.rows, r.bottom + h) - std::max(0, r.top - h));
        const std::string name = std::string(folder) + "/group_face_" + std::to_string(k) + ".png";
        const cv::Mat crop = cv::imread(name, cv::IMREAD_COLOR);
        ASSERT_EQ(crop.size(), grown.size()) << name;
        cv::Mat difference;
        cv::absdiff(crop, group(grown), difference);
        EXPECT_GT(cv::countNonZero(difference.reshape(1)), 0) << name;
      }
      // The scoring picture of the image with the face rectangles drawn.
      const cv::Mat scored = cv::imread(std::string(folder) + "/debug_2.png", cv::IMREAD_COLOR);
      ASSERT_EQ(scored.size(), group.size());
      const YK_Rect& r = faces[0].rect;
      EXPECT_NE(scored.at<cv::Vec3b>(r.top, (r.left + r.right) / 2), group.at<cv::Vec3b>(r.top, (r.left + r.right) / 2));
    }
    int width = 0, height = 0;
    ASSERT_EQ(CallSlot(swap, 15, id, &width, &height), S_OK);
    EXPECT_TRUE(std::max(width, height) == 800 && width > 0 && height > 0) << width << " x " << height;
  }

  std::filesystem::remove_all(folder);
  ASSERT_EQ(CallSlot(ex, 6, false), S_OK);
  ASSERT_EQ(CallSlot(ex, 22, false), S_OK);

  // A run cancelled during its first image reports so, and leaves the
  // images unanalysed.
  ASSERT_EQ(CallSlot(swap, 4, int32_t(FS_SWAP_MODE_PHOTO), 800), S_OK);
  for (const char* path : {"group", "meadow"}) {
    int id = -1;
    ASSERT_EQ(CallSlot(swap, 5, path, &id), S_OK);
  }
  host.onBuffer = [&](const std::string&) { EXPECT_EQ(CallSlot(swap, 8), S_OK); };
  ASSERT_EQ(CallSlot(swap, 6), S_OK);
  ASSERT_TRUE(log.WaitFor(2));
  int count = -1;
  EXPECT_EQ(CallSlot(swap, 11, 0, &count), E_FAIL);
  EXPECT_EQ(host.pictures["meadow"].sizeCalls, 1);  // only by the first run
  EXPECT_EQ(release_(&swap), S_OK);                 // waits for the run
  EXPECT_EQ(log.states, (std::vector<FS_State>{FS_STATE_ANALYZE_DONE, FS_STATE_ANALYZE_CANCELED}));
}

TEST_F(YoskaModuleFile, CompositeByFaceByPosition) {
  void* out = nullptr;
  ASSERT_EQ(create_(&IID_FACE_SWAP, &out), S_OK);
  auto* swap = static_cast<IFaceSwap*>(out);
  void* ex = nullptr;
  ASSERT_EQ(CallSlot(swap, 2, &IID_FACE_SWAP_EX, &ex), S_OK);
  ASSERT_EQ(CallSlot(swap, 4, int32_t(FS_SWAP_MODE_PHOTO), 800), S_OK);
  int id = -1;
  ASSERT_EQ(CallSlot(swap, 5, "/photos/a.jpg", &id), S_OK);
  ASSERT_EQ(CallSlot(swap, 5, "/photos/b.jpg", &id), S_OK);

  // Nothing analysed: no face to paste, no composite faces.
  unsigned char pixels[4 * 12] = {};
  const YK_Image result{4, 4, 12, 0, pixels};
  const YK_MaskImage mask{4, 4, 12, 0, pixels};
  const FS_FaceInfo face{0, 0, YK_Rect{0, 0, 0, 0}};
  float H[9] = {};
  EXPECT_EQ(CallSlot(swap, 16, result, 0, 0, 1, &face, 1), E_FAIL);
  EXPECT_EQ(CallSlot(ex, 27, result, 0, 0, 1, &face, 1, static_cast<float*>(H)), E_FAIL);
  EXPECT_EQ(CallSlot(ex, 10, result, 0, 0, 1, &face, 1, static_cast<float*>(H), mask), E_FAIL);
  int count = -1;
  EXPECT_EQ(CallSlot(swap, 17, &count), S_OK);
  EXPECT_EQ(count, 0);

  // The swap list starts over for a known image only; the query needs the
  // base image's preview.
  EXPECT_EQ(CallSlot(ex, 16, 9), E_FAIL);
  EXPECT_EQ(CallSlot(ex, 16, 1), S_OK);
  FS_FaceInfo infos[1];
  EXPECT_EQ(CallSlot(swap, 18, static_cast<FS_FaceInfo*>(infos), 1), E_FAIL);
  bool can = true;
  EXPECT_EQ(CallSlot(swap, 21, &can), S_OK);
  EXPECT_FALSE(can);
  EXPECT_EQ(release_(&swap), S_OK);
}

// A host composing a two-photo group scene: two overlapping crops of the
// group picture, the second with a red mark on the whole portrait's face.
TEST_F(YoskaModuleFile, CompositeByFaceOfAnAnalysedGroupScene) {
  // In both composite modes: the default (the image's region round the
  // face) and the face mode (the face's own homography).
  for (const FS_CompositeFaceMode mode : {FS_COMPOSITE_BY_IMAGE, FS_COMPOSITE_BY_FACE}) {
    SCOPED_TRACE(mode == FS_COMPOSITE_BY_FACE ? "face mode" : "image mode");
    GroupScene scene;
    AnalyseGroupScene(scene);
    if (HasFatalFailure()) return;
    IFaceSwap* swap = scene.swap;
    const cv::Mat& first = scene.first;
    void* ex = nullptr;
    ASSERT_EQ(CallSlot(swap, 2, &IID_FACE_SWAP_EX, &ex), S_OK);
    ASSERT_EQ(CallSlot(ex, 32, mode), S_OK);

    // The base image's faces; the one of the whole portrait is replaced.
    std::vector<FS_FaceInfo> faces;
    const FS_FaceInfo* chosen = nullptr;
    cv::Mat composite, before, mask;
    CompositeChosenFace(scene, faces, chosen, composite, before, mask);
    if (HasFatalFailure()) return;
    const int count = int(faces.size());
    const int width = composite.cols, height = composite.rows;

    // Pixels change, and the mask is set, only around the face (its preview
    // rectangle grown by three widths sideways and three heights up, the body
    // below it coming along); the mask marks the face, the other faces keep
    // their pixels.
    const double sx = double(width) / first.cols, sy = double(height) / first.rows;
    const cv::Rect face(int(chosen->rect.left * sx), int(chosen->rect.top * sy),
                        int((chosen->rect.right - chosen->rect.left) * sx),
                        int((chosen->rect.bottom - chosen->rect.top) * sy));
    const cv::Rect around =
        cv::Rect(face.x - 3 * face.width, std::max(0, face.y - 3 * face.height), 7 * face.width, height) &
        cv::Rect(0, 0, width, height);
    cv::Mat changed;
    cv::absdiff(composite, before, changed);
    cv::cvtColor(changed, changed, cv::COLOR_BGR2GRAY);
    EXPECT_GT(cv::countNonZero(changed(face)), 0);
    EXPECT_EQ(cv::countNonZero(changed), cv::countNonZero(changed(around)));
    EXPECT_GT(cv::countNonZero(mask(face)), face.area() / 4);
    EXPECT_EQ(cv::countNonZero(mask), cv::countNonZero(mask(around)));
    for (const FS_FaceInfo& f : faces) {
      const cv::Rect other = cv::Rect(int(f.rect.left * sx), int(f.rect.top * sy), int((f.rect.right - f.rect.left) * sx),
                                      int((f.rect.bottom - f.rect.top) * sy)) &
                             cv::Rect(0, 0, width, height);
      if (f.nFaceId != chosen->nFaceId && (other & around).empty()) {
        EXPECT_EQ(cv::countNonZero(changed(other)), 0);
      }
    }

    // The composite's faces in preview pixels.
    int shown = 0;
    ASSERT_EQ(CallSlot(swap, 17, &shown), S_OK);
    ASSERT_EQ(shown, count);
    std::vector<FS_FaceInfo> infos(static_cast<size_t>(shown));
    ASSERT_EQ(CallSlot(swap, 18, infos.data(), shown), S_OK);
    for (const FS_FaceInfo& info : infos) {
      EXPECT_TRUE(info.rect.left >= 0 && info.rect.top >= 0 && info.rect.right <= width && info.rect.bottom <= height &&
                  info.rect.left < info.rect.right && info.rect.top < info.rect.bottom);
      if (info.nFaceId == chosen->nFaceId) ADD_FAILURE() << "the replaced face is still shown";
    }

    // One step back, and forward is open.
    ASSERT_EQ(CallSlot(swap, 19), S_OK);
    bool can = false;
    EXPECT_EQ(CallSlot(swap, 22, &can), S_OK);
    EXPECT_TRUE(can);
    EXPECT_EQ(release_(&swap), S_OK);
  }
}

// Production after a composite of the group scene in either mode: the
// original-size picture is the base photo but where the mask says; the
// image alignment's refinement at original size leaves its dumps.
TEST_F(YoskaModuleFile, ProductionOfAnAnalysedGroupScene) {
  for (const FS_CompositeFaceMode mode : {FS_COMPOSITE_BY_IMAGE, FS_COMPOSITE_BY_FACE}) {
    SCOPED_TRACE(mode == FS_COMPOSITE_BY_FACE ? "face mode" : "image mode");
    GroupScene scene;
    AnalyseGroupScene(scene);
    if (HasFatalFailure()) return;
    IFaceSwap* swap = scene.swap;
    const cv::Mat& first = scene.first;
    void* ex = nullptr;
    ASSERT_EQ(CallSlot(swap, 2, &IID_FACE_SWAP_EX, &ex), S_OK);
    ASSERT_EQ(CallSlot(ex, 32, mode), S_OK);
    char folder[] = "/tmp/yoska_production_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    ASSERT_EQ(CallSlot(ex, 3, static_cast<const char*>(folder)), S_OK);
    ASSERT_EQ(CallSlot(ex, 7, true), S_OK);

    std::vector<FS_FaceInfo> faces;
    const FS_FaceInfo* chosen = nullptr;
    cv::Mat composite, before, previewMask;
    CompositeChosenFace(scene, faces, chosen, composite, before, previewMask);
    if (HasFatalFailure()) return;

    int width = 0, height = 0;
    ASSERT_EQ(CallSlot(swap, 24, &width, &height), S_OK);
    EXPECT_EQ(width, first.cols);
    EXPECT_EQ(height, first.rows);
    cv::Mat picture(height, width, CV_8UC3, cv::Scalar(1, 2, 3));
    cv::Mat mask(height, width, CV_8UC1, cv::Scalar(7));
    const YK_Image result{width, height, int32_t(picture.step), 0, picture.data};
    const YK_MaskImage maskImage{width, height, int32_t(mask.step), 0, mask.data};
    ASSERT_EQ(CallSlot(ex, 12, result, maskImage), S_OK);
    ASSERT_TRUE(scene.log.WaitFor(2));
    EXPECT_EQ(release_(&swap), S_OK);
    EXPECT_EQ(scene.log.states, (std::vector<FS_State>{FS_STATE_ANALYZE_DONE, FS_STATE_PRODUCTION_DONE}));

    // The base photo outside the mask; the mask round the replaced face.
    cv::Mat changed;
    cv::absdiff(picture, first, changed);
    cv::cvtColor(changed, changed, cv::COLOR_BGR2GRAY);
    cv::Mat outside;
    cv::bitwise_and(changed, mask == 0, outside);
    EXPECT_EQ(cv::countNonZero(outside), 0);
    const cv::Rect face(chosen->rect.left, chosen->rect.top, chosen->rect.right - chosen->rect.left,
                        chosen->rect.bottom - chosen->rect.top);
    EXPECT_GT(cv::countNonZero(mask(face)), face.area() / 4);
    EXPECT_GT(cv::countNonZero(changed(face)), 0);
    // In image mode the refined fit was kept: the pictures after it too.
    for (const char* name : {"refine0_0_src_before.png", "refine0_1_dst_before.png", "refine0_2_src_after.png",
                             "refine0_3_dst_after.png"})
      EXPECT_EQ(std::filesystem::exists(std::string(folder) + "/" + name), mode == FS_COMPOSITE_BY_IMAGE) << name;
    std::filesystem::remove_all(folder);
  }
}

TEST_F(YoskaModuleFile, AutoSwapOfAnAnalysedGroupScene) {
  GroupScene scene;
  AnalyseGroupScene(scene);
  if (HasFatalFailure()) return;
  IFaceSwap* swap = scene.swap;
  const cv::Mat& first = scene.first;
  StateLog& log = scene.log;

  // Composed on the image that is not suggested, so that a better face
  // of the other image replaces at least one of its own.
  int suggested = -1;
  ASSERT_EQ(CallSlot(swap, 27, &suggested), S_OK);
  ASSERT_TRUE(suggested == 0 || suggested == 1);
  const int base = 1 - suggested;
  int count = 0;
  ASSERT_EQ(CallSlot(swap, 11, base, &count), S_OK);
  ASSERT_GE(count, 2);
  std::vector<FS_FaceInfo> faces(static_cast<size_t>(count));
  ASSERT_EQ(CallSlot(swap, 12, base, faces.data(), count), S_OK);
  int width = 0, height = 0;
  ASSERT_EQ(CallSlot(swap, 15, base, &width, &height), S_OK);
  cv::Mat before;
  cv::resize(base == 0 ? first : scene.second, before, cv::Size(width, height), 0, 0, cv::INTER_AREA);
  cv::Mat picture(height, width, CV_8UC3, cv::Scalar(1, 2, 3));
  const YK_Image result{width, height, int32_t(picture.step), 0, picture.data};
  ASSERT_EQ(CallSlot(swap, 28, result, base), S_OK);
  ASSERT_TRUE(log.WaitFor(2));
  {
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(log.states, (std::vector<FS_State>{FS_STATE_ANALYZE_DONE, FS_STATE_AUTOSWAP_DONE}));
  }
  int percent = -1;
  EXPECT_EQ(CallSlot(swap, 29, &percent), S_OK);
  EXPECT_EQ(percent, 100);

  // The picture is the base preview but around faces of the base (each
  // face's preview rectangle grown by three widths sideways and three
  // heights up, the body below coming along).
  const double sx = double(width) / first.cols, sy = double(height) / first.rows;
  cv::Mat around = cv::Mat::zeros(height, width, CV_8UC1);
  for (const FS_FaceInfo& f : faces) {
    const cv::Rect face(int(f.rect.left * sx), int(f.rect.top * sy), int((f.rect.right - f.rect.left) * sx),
                        int((f.rect.bottom - f.rect.top) * sy));
    const cv::Rect grown =
        cv::Rect(face.x - 3 * face.width, std::max(0, face.y - 3 * face.height), 7 * face.width, height) &
        cv::Rect(0, 0, width, height);
    around(grown).setTo(255);
  }
  cv::Mat changed;
  cv::absdiff(picture, before, changed);
  cv::cvtColor(changed, changed, cv::COLOR_BGR2GRAY);
  changed = changed > 12;  // the host's own reduction rounds a little differently
  cv::Mat outside;
  cv::bitwise_and(changed, ~around, outside);
  EXPECT_EQ(cv::countNonZero(outside), 0);
  EXPECT_GT(cv::countNonZero(changed), 0);

  // The report names the other image for at least one face.
  void* ex = nullptr;
  ASSERT_EQ(CallSlot(swap, 2, &IID_FACE_SWAP_EX, &ex), S_OK);
  ASSERT_EQ(CallSlot(ex, 23, base), S_OK);
  int reported = 0;
  ASSERT_EQ(CallSlot(ex, 24, &reported), S_OK);
  ASSERT_EQ(reported, count);
  std::vector<FS_SwapedFaceInfo> infos(static_cast<size_t>(reported));
  ASSERT_EQ(CallSlot(ex, 25, infos.data(), reported), S_OK);
  EXPECT_TRUE(
      std::any_of(infos.begin(), infos.end(), [&](const FS_SwapedFaceInfo& i) { return i.nImageId == suggested; }));
  EXPECT_EQ(release_(&swap), S_OK);
}


// The faces of the whole portrait in the two photos are one person, and the
// two photos' entries map a painted region each way by the crops' offset.
TEST_F(YoskaModuleFile, CandidatesOfAnAnalysedGroupScene) {
  GroupScene scene;
  AnalyseGroupScene(scene);
  if (HasFatalFailure()) return;
  IFaceSwap* swap = scene.swap;
  void* ex = scene.ex;
  const cv::Point shift(GroupScene::kShiftX, GroupScene::kShiftY);

  // The portrait's face in each photo, and its versions.
  FS_FaceInfo portrait[2] = {};
  for (int id = 0; id < 2; ++id) {
    const cv::Point centre = scene.faceCentre - (id == 1 ? shift : cv::Point(0, 0));
    const std::vector<FS_FaceInfo> faces = FacesOf(swap, id);
    const FS_FaceInfo* found = FaceAt(faces, centre);
    ASSERT_NE(found, nullptr) << id;
    portrait[id] = *found;
    EXPECT_EQ(portrait[id].nGroupFaceId, portrait[id].nFaceId);
  }
  for (int id = 0; id < 2; ++id) {
    int count = -1;
    ASSERT_EQ(CallSlot(swap, 13, portrait[id].nFaceId, &count), S_OK);
    ASSERT_EQ(count, 2);
    FS_CandidateInfo infos[2] = {};
    ASSERT_EQ(CallSlot(swap, 14, portrait[id].nFaceId, static_cast<FS_CandidateInfo*>(infos), 2), S_OK);
    for (int k = 0; k < 2; ++k) {
      // Image order; each the face grown by half its size each way (inside
      // the photo here).
      EXPECT_EQ(infos[k].nImageId, k);
      const YK_Rect& f = portrait[k].rect;
      const int w = f.right - f.left, h = f.bottom - f.top;
      EXPECT_EQ(infos[k].rect.left, f.left - w / 2) << id << " " << k;
      EXPECT_EQ(infos[k].rect.top, f.top - h / 2) << id << " " << k;
      EXPECT_EQ(infos[k].rect.right, f.right + w / 2) << id << " " << k;
      EXPECT_EQ(infos[k].rect.bottom, f.bottom + h / 2) << id << " " << k;
    }
  }

  // A 40 x 40 stroke on the face, grown by 6 each way: its own box in the
  // painted photo, moved by the offset in the other (one way, and back by
  // the inverse).
  for (int painted = 0; painted < 2; ++painted) {
    SCOPED_TRACE(painted);
    const cv::Point centre = scene.faceCentre - (painted == 1 ? shift : cv::Point(0, 0));
    cv::Mat mask = cv::Mat::zeros(scene.first.rows, scene.first.cols, CV_8UC1);
    mask(cv::Rect(centre.x - 20, centre.y - 20, 40, 40)).setTo(255);
    const YK_MaskImage view{mask.cols, mask.rows, int32_t(mask.step), 0, mask.data};
    int count = -1;
    ASSERT_EQ(CallSlot(ex, 34, view, painted, &count), S_OK);
    ASSERT_EQ(count, 2);
    FS_CandidateInfo infos[2] = {};
    ASSERT_EQ(CallSlot(ex, 35, view, painted, static_cast<FS_CandidateInfo*>(infos), 2), S_OK);
    const YK_Rect own{centre.x - 26, centre.y - 26, centre.x + 26, centre.y + 26};
    const cv::Point move = painted == 0 ? -shift : shift;
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(infos[k].nImageId, k);
      const cv::Point expected = k == painted ? cv::Point(0, 0) : move;
      const int tolerance = k == painted ? 0 : 3;
      EXPECT_NEAR(infos[k].rect.left, own.left + expected.x, tolerance) << k;
      EXPECT_NEAR(infos[k].rect.top, own.top + expected.y, tolerance) << k;
      EXPECT_NEAR(infos[k].rect.right, own.right + expected.x, tolerance) << k;
      EXPECT_NEAR(infos[k].rect.bottom, own.bottom + expected.y, tolerance) << k;
    }
  }
  EXPECT_EQ(release_(&swap), S_OK);
}

// After a face-mode paste of the portrait's face from the second photo: the
// edit shows the preview and the warped second photo, a move is added, and
// the confirmation recomposes the preview and gives the homography at
// original size.
TEST_F(YoskaModuleFile, ManualEditOfAnAnalysedGroupScene) {
  GroupScene scene;
  AnalyseGroupScene(scene);
  if (HasFatalFailure()) return;
  IFaceSwap* swap = scene.swap;
  void* ex = scene.ex;
  ASSERT_EQ(CallSlot(ex, 32, FS_COMPOSITE_BY_FACE), S_OK);

  const std::vector<FS_FaceInfo> faces = FacesOf(swap, 0);
  const int count = int(faces.size());
  const FS_FaceInfo* chosen = FaceAt(faces, scene.faceCentre);
  ASSERT_NE(chosen, nullptr);

  int width = 0, height = 0;
  ASSERT_EQ(CallSlot(swap, 15, 0, &width, &height), S_OK);
  cv::Mat composite;
  cv::resize(scene.first, composite, cv::Size(width, height), 0, 0, cv::INTER_AREA);
  cv::Mat mask = cv::Mat::zeros(height, width, CV_8UC1);
  const YK_Image result{width, height, int32_t(composite.step), 0, composite.data};
  const YK_MaskImage maskImage{width, height, int32_t(mask.step), 0, mask.data};
  float pasted[9] = {};
  ASSERT_EQ(CallSlot(ex, 10, result, 0, chosen->nFaceId, 1, static_cast<const FS_FaceInfo*>(faces.data()), count,
                     static_cast<float*>(pasted), maskImage),
            S_OK);

  // The edit from the crops' offset at original size.
  cv::Mat base(height, width, CV_8UC3, cv::Scalar(1, 2, 3)), target(height, width, CV_8UC3, cv::Scalar(1, 2, 3));
  const YK_Image baseView{width, height, int32_t(base.step), 0, base.data};
  const YK_Image targetView{width, height, int32_t(target.step), 0, target.data};
  const float offset[9] = {1, 0, -float(GroupScene::kShiftX), 0, 1, -float(GroupScene::kShiftY), 0, 0, 1};
  YK_Rect region{}, face{};
  ASSERT_EQ(CallSlot(ex, 28, baseView, targetView, &region, &face, 0, chosen->nFaceId, 1,
                     static_cast<const float*>(offset)),
            S_OK);
  // The preview in the first output; the second white but in the region.
  cv::Mat difference, reduced;
  cv::resize(scene.first, reduced, cv::Size(width, height), 0, 0, cv::INTER_AREA);
  cv::absdiff(base, reduced, difference);
  EXPECT_LT(cv::countNonZero(difference.reshape(1) > 24), int(difference.total()) / 100);
  ASSERT_TRUE(region.left < face.left && face.right < region.right && region.top < face.top &&
              face.bottom < region.bottom);
  const cv::Rect inside(region.left, region.top, region.right - region.left, region.bottom - region.top);
  cv::Mat notWhite;
  cv::cvtColor(target, notWhite, cv::COLOR_BGR2GRAY);
  notWhite = notWhite != 255;
  EXPECT_EQ(cv::countNonZero(notWhite), cv::countNonZero(notWhite(inside)));
  EXPECT_GT(cv::countNonZero(notWhite(inside)), int(inside.area()) / 2);

  // Four analysis pixels to the right.
  const cv::Mat before = target.clone();
  ASSERT_EQ(CallSlot(ex, 29, targetView, &region, &face, 4, 0, 0, 1.0f), S_OK);
  cv::absdiff(target, before, difference);
  EXPECT_GT(cv::countNonZero(difference.reshape(1)), 0);

  const cv::Mat preview = composite.clone();
  float confirmed[9] = {};
  ASSERT_EQ(CallSlot(ex, 11, result, static_cast<float*>(confirmed), maskImage), S_OK);
  // The offset, and the move at original scale (1160 / 800 per analysis pixel).
  const float expected[9] = {1, 0, -float(GroupScene::kShiftX) - 4 * 1160.0f / 800.0f, 0, 1,
                             -float(GroupScene::kShiftY), 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(confirmed[i], expected[i], i == 2 || i == 5 ? 0.05 : 1e-4) << i;
  cv::absdiff(composite, preview, difference);
  EXPECT_GT(cv::countNonZero(difference.reshape(1)), 0);  // recomposed
  EXPECT_EQ(CallSlot(ex, 31), E_FAIL);                     // the edit is closed
  EXPECT_EQ(release_(&swap), S_OK);
}

// A stroke over the portrait's cheek of the first photo filled from the
// second brings its red mark in and changes nothing beyond the stroke grown
// by half its size; the eyes of the portrait's face crop.
TEST_F(YoskaModuleFile, BrushAndEyesOfAnAnalysedGroupScene) {
  GroupScene scene;
  AnalyseGroupScene(scene);
  if (HasFatalFailure()) return;
  IFaceSwap* swap = scene.swap;
  void* ex = scene.ex;

  cv::Mat picture = scene.first.clone();
  cv::Mat mask = cv::Mat::zeros(picture.rows, picture.cols, CV_8UC1);
  const cv::Point mark = scene.faceCentre + cv::Point(18, 22);
  cv::circle(mask, mark, 16, cv::Scalar(255), cv::FILLED);
  const YK_Image view{picture.cols, picture.rows, int32_t(picture.step), 0, picture.data};
  const YK_MaskImage maskView{mask.cols, mask.rows, int32_t(mask.step), 0, mask.data};
  ASSERT_EQ(CallSlot(ex, 36, view, 0, maskView, 1), S_OK);
  const cv::Vec3b red = picture.at<cv::Vec3b>(mark);
  EXPECT_TRUE(red[2] > 200 && red[1] < 60 && red[0] < 60) << red;
  cv::Mat changed;
  cv::absdiff(picture, scene.first, changed);
  cv::cvtColor(changed, changed, cv::COLOR_BGR2GRAY);
  const cv::Rect region(mark.x - 16 - 16, mark.y - 16 - 16, 33 + 32, 33 + 32);
  EXPECT_EQ(cv::countNonZero(changed), cv::countNonZero(changed(region)));
  // The preview-size picture is refused.
  int width = 0, height = 0;
  ASSERT_EQ(CallSlot(swap, 15, 0, &width, &height), S_OK);
  const YK_Image small{width, height, int32_t(picture.step), 0, picture.data};
  const YK_MaskImage smallMask{width, height, int32_t(mask.step), 0, mask.data};
  EXPECT_EQ(CallSlot(ex, 36, small, 0, smallMask, 1), E_FAIL);

  // The portrait's face, grey, fitted to 200 x 200.
  const std::vector<FS_FaceInfo> faces = FacesOf(swap, 0);
  const FS_FaceInfo* face = FaceAt(faces, scene.faceCentre);
  ASSERT_NE(face, nullptr);
  cv::Mat grey, crop;
  cv::cvtColor(scene.first, grey, cv::COLOR_BGR2GRAY);
  cv::resize(grey(cv::Rect(face->rect.left, face->rect.top, face->rect.right - face->rect.left,
                           face->rect.bottom - face->rect.top)),
             crop, cv::Size(200, 200), 0, 0, cv::INTER_AREA);
  const YK_Image cropView{200, 200, int32_t(crop.step), 0, crop.data};
  // The eye search has a tenth of a second of wall-clock time: on a machine
  // busy enough that a search ran out of it, an empty answer is the budget's,
  // and the query is asked again; one that came back in time must find an eye.
  int count = -1;
  for (int attempt = 0; attempt < 20; ++attempt) {
    count = -1;
    width = height = 0;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(CallSlot(ex, 19, cropView, &count, &width, &height), S_OK);
    if (count >= 1 || std::chrono::steady_clock::now() - started < std::chrono::milliseconds(100)) break;
  }
  EXPECT_GE(count, 1);
  EXPECT_EQ(width, 200);
  EXPECT_EQ(height, 200);
  std::vector<FS_EyeInfo> eyes(static_cast<size_t>(std::max(count, 0)));
  cv::Mat normalised(200, 200, CV_8UC1, cv::Scalar(7));
  const YK_Image normalisedView{200, 200, int32_t(normalised.step), 0, normalised.data};
  ASSERT_EQ(CallSlot(ex, 20, eyes.data(), count, normalisedView), S_OK);
  for (const FS_EyeInfo& eye : eyes)
    EXPECT_TRUE(eye.rect.left >= 0 && eye.rect.top >= 0 && eye.rect.right <= 100 && eye.rect.bottom <= 100);
  EXPECT_GT(cv::countNonZero(normalised(cv::Rect(0, 0, 96, 96))), 96 * 96 / 2);
  EXPECT_EQ(cv::countNonZero(normalised), cv::countNonZero(normalised(cv::Rect(0, 0, 96, 96))));
  EXPECT_EQ(release_(&swap), S_OK);
}

}  // namespace
