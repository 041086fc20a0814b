// The plug-in as the retouch module loads it: opened with dlopen from the
// staged tree, driven only through its exports and interfaces. Slots are
// also called by position, as the module does.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "retouch/interface/ImageRetouchInterfaces.h"
#include "StagedRetouchPlugin.h"
#include "TestHarness.h"

namespace {

using namespace plugintest;

// A 16-bit source and its output buffer.
struct Image16 {
  Image16(int w, int h, int seed) : px(static_cast<size_t>(w) * h * 4) {
    // The low 16 bits of the multiplier are 31153, so with seed 5 the first samples are 5, 31158
    // and 62311. Two images of one size whose seeds differ by less than 65536 differ in every
    // sample that the next loop does not overwrite.
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<PIXEL>((i * 2654435761u + seed) & 0xFFFF);
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 65535;
    data = WorkingBuffer16(px.data(), w, h);
  }
  std::vector<PIXEL> px;
  // Points into px, so a copied Image16 would still describe the pixels of the one it was copied
  // from.
  tagBufferData data;
};

TEST(RetouchPlugin, ExportsOnlyTheEntryPoints) {
  ASSERT_TRUE(ThePlugin().Loaded()) << dlerror();
  const std::string path = vxtest::AppDir() + "/Kernel/ImageRetouch/VxImageRetouch.so";
  // RTLD_NOLOAD gives a handle only if the library is already in the process, so the plug-in must
  // be loaded first. The handle counts as one more reference, which the dlclose below gives back.
  void* handle = dlopen(path.c_str(), RTLD_LOCAL | RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(nullptr, handle);
  // The mangled name of a CImageRetouch constructor taking a const wchar_t pointer and two void
  // pointers; null means the dynamic symbol table does not offer it.
  EXPECT_EQ(nullptr, dlsym(handle, "_ZN13CImageRetouchC1EPKwPvS1_"));
  EXPECT_EQ(nullptr, dlsym(handle, "DebugMsg"));
  dlclose(handle);
}

TEST(RetouchPlugin, CreateQueryRelease) {
  Plugin& p = ThePlugin();
  ASSERT_TRUE(p.Loaded());
  void* instance = nullptr;
  p.create(instance, L"test");
  ASSERT_NE(nullptr, instance);
  void* r1 = p.Query<void>("IImageRetouch", instance);
  EXPECT_NE(nullptr, r1);
  EXPECT_EQ(r1, p.Query<void>("IImageRetouch2", instance));
  EXPECT_EQ(r1, p.Query<void>("IImageRetouch3", instance));
  void* selection = p.Query<void>("ISelectionTool", instance);
  void* ex = p.Query<void>("IImageRetouchEx", instance);
  EXPECT_NE(nullptr, selection);
  EXPECT_NE(nullptr, ex);
  EXPECT_NE(r1, selection);
  EXPECT_NE(r1, ex);
  // Names must match whole and in case; a near miss gives null, not the closest interface.
  for (const char* name : {"iimageretouch3", "IImageRetouch4", "", "IUnknown"})
    EXPECT_EQ(nullptr, p.Query<void>(name, instance)) << name;
  EXPECT_EQ(nullptr, p.Query<void>("IImageRetouch3", nullptr));
  for (void* iface : {r1, selection, ex})
    for (int i = 0; i < 3; ++i) {
      // Slots 0 and 1 return 0 however often they are called, and the object must still answer the
      // calls that follow.
      EXPECT_EQ(0, CallSlot<long>(iface, 0));
      EXPECT_EQ(0, CallSlot<long>(iface, 1));
    }

  // Slots by position: configuration (74), the crop query (98), the
  // effect-list comparison (94), the kernel parameter (Ex 2), and the
  // polygon lasso of the selection interface (40, 42), which works without
  // the selection engine.
  signed char on = 1;
  // The template arguments spell out the slot's signature, which the compiler cannot check against
  // the plug-in. The outer parentheses keep their commas from splitting the macro's arguments.
  EXPECT_EQ(S_OK, (CallSlot<HRESULT, unsigned long, unsigned long, void*>(r1, 74, RETOUCH_PROPERTY_SET_ENABLE_CACHEIMAGE, 1, &on)));
  EXPECT_EQ(E_INVALIDARG, (CallSlot<HRESULT, unsigned long, unsigned long, void*>(r1, 74, RETOUCH_PROPERTY_SET_ENABLE_AVX2, 1, &on)));
  tagCropRotateSetting crop;
  // This object has been given no image, so the ids 5 and 5 name nothing.
  EXPECT_EQ(E_INVALIDARG, (CallSlot<HRESULT, long, long, tagCropRotateSetting*>(r1, 98, 5, 5, &crop)));
  int ids[] = {65}, v3[] = {3}, v8[] = {8};
  EXPECT_TRUE((CallSlot<bool, int*, int*, int, int*, int*, int>(r1, 94, ids, v3, 1, ids, v8, 1)));
  void* param = nullptr;
  EXPECT_EQ(S_OK, (CallSlot<HRESULT, void**, int, int>(ex, 2, &param, FUNCTION_SET_CROPROTATE, 3)));
  tagBufferData mask;
  std::vector<BYTE> maskBytes(16 * 16);
  mask.pBuffer = maskBytes.data();
  mask.nWidth = mask.nHeight = mask.nStride = 16;
  mask.nColorDepth = 8;
  mask.nChannelBoundary = 255;
  mask.ePixelFormat = PIXEL_GRAY8;
  EXPECT_EQ(S_OK, (CallSlot<HRESULT, const tagBufferData*>(selection, 38, &mask)));
  EXPECT_EQ(S_OK, (CallSlot<HRESULT, int, int>(selection, 40, 3, 4)));
  // Starts at -1 so that a call that returns S_OK without writing the length is caught; the one
  // point added above makes it 1.
  int length = -1;
  EXPECT_EQ(S_OK, (CallSlot<HRESULT, int*>(selection, 42, &length)));
  EXPECT_EQ(1, length);

  p.destroy(instance);
  // The destroy export clears the caller's pointer, and a second call with the null pointer must
  // do nothing.
  EXPECT_EQ(nullptr, instance);
  p.destroy(instance);
  EXPECT_EQ(nullptr, instance);
}

// One object's whole road: an image, two output ratios, an output task per
// ratio, a run, a cancel from another thread, release.
void Drive(Plugin& p, int seed, std::vector<PIXEL>& rendered) {
  void* instance = nullptr;
  p.create(instance, L"test");
  // ASSERT macros return from the function they stand in, so Drive is void and hands its pixels
  // back through `rendered`.
  ASSERT_NE(nullptr, instance);
  auto* r = p.Query<IImageRetouch3>("IImageRetouch3", instance);
  // The view is half the source in each direction, matching ratio 0.5. The output starts from seed
  // 0, so a run that writes nothing cannot pass for a copy of the source.
  Image16 source(96, 64, seed), view(48, 32, seed), out(96, 64, 0);
  ImageSetting setting;
  ASSERT_EQ(S_OK, r->SetImage(1, &source.data, setting));
  ASSERT_EQ(S_OK, r->RegisterImageRatio(1, 10, 1.0f, source.data));
  ASSERT_EQ(S_OK, r->RegisterImageRatio(1, 11, 0.5f, view.data));
  tagTaskInfo record;
  record.functionId = FUNCTION_GET_BUFFER;
  record.effectVersion = EFFECT_VERSION_LATEST;
  record.tagOutputBufferSetting.pBuffer = out.data.pBuffer;
  record.tagOutputBufferSetting.nWidth = 96;
  record.tagOutputBufferSetting.nHeight = 64;
  // In bytes: 96 pixels of four 16-bit channels make 768.
  record.tagOutputBufferSetting.nStride = 96 * 8;
  record.tagOutputBufferSetting.ePixelFormat = PIXEL_ARGB64;
  record.tagOutputBufferSetting.eColorSpace = ROMMRGB_SPACE;
  ASSERT_EQ(S_OK, r->Image_PushTask(1, 10, record));
  tagTaskInfo back;
  ASSERT_EQ(S_OK, r->Image_GetTask(1, 10, 0, back));
  EXPECT_EQ(FUNCTION_GET_BUFFER, back.functionId);
  ASSERT_EQ(S_OK, r->Image_StartRunAllTask(1, 10));
  tagROI roi{0, 0, 96, 64, 0.0f};
  ASSERT_EQ(S_OK, r->Image_RunAllTask(1, 10, roi));
  // Taken before the second run, which writes to the same buffer and may be stopped partway.
  rendered = out.px;
  // A cancel from another thread during a second run: either the run ended
  // first or it stops with a failure; the cancel itself never waits.
  std::atomic<bool> go{false};
  std::thread canceller([&] {
    while (!go.load()) std::this_thread::yield();
    EXPECT_EQ(S_OK, r->Image_CancelRunAllTask(1, 10));
  });
  go = true;
  const HRESULT hr = r->Image_RunAllTask(1, 10, roi);
  // The thread uses `r` and `go` by reference, so it must end before the image is released and the
  // object destroyed.
  canceller.join();
  EXPECT_TRUE(hr == S_OK || hr == E_FAIL) << std::hex << hr;
  EXPECT_EQ(S_OK, r->UnregisterImageRatio(1, 11));
  EXPECT_EQ(S_OK, r->ReleaseImage(1));
  p.destroy(instance);
}

TEST(RetouchPlugin, RunsAndCancelsWithManyObjectsAndThreads) {
  Plugin& p = ThePlugin();
  ASSERT_TRUE(p.Loaded());
  std::vector<PIXEL> reference;
  Drive(p, 5, reference);
  Image16 source(96, 64, 5);
  EXPECT_EQ(source.px, reference) << "the output task copies the source where its colour space is the working one";
  constexpr int kThreads = 6;
  // Sized before the threads start, so each one writes its own element and nothing is reallocated
  // under them.
  std::vector<std::vector<PIXEL>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each round overwrites the last, so the comparison below sees the pixels of the final
      // round.
      for (int round = 0; round < 3; ++round) Drive(p, 5, results[t]);
    });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(reference, r);
}

}  // namespace
