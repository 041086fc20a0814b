// The retouch core object linked in: translation of task records across
// versions, the effect registry, configuration properties, the single-image
// task list, image and task calls, and the whole-buffer family on small
// images.
#include <gtest/gtest.h>

#include "retouch/effect/face/v7/EyeBagRemoval.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "retouch/effect/face/ObjectClone.h"
#include "retouch/effect/face/SpotRemove.h"
#include "retouch/effect/geometry/CropRotate.h"
#include "retouch/interface/ImageRetouch.h"
#include "retouch/tasks/MaskToolMakers.h"
#include "LogCapture.h"
#include "definitions/MaskInfo.h"
#include "retouch/tasks/RenderTimings.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "TestHarness.h"
#include "retouch/effect/tone/ToneLevelControl.h"

namespace {

// A caller buffer of w x h BGRA pixels, 8- or 16-bit, with padded rows.
struct Buffer {
  // Each row carries pad * 2 bytes after its pixels, so 16-bit rows stay on an even stride:
  // Buffer(4, 3, false) has a stride of 4 * 4 + 6 = 22 bytes and 66 bytes in all. Code that takes
  // the width for the stride then reads the wrong pixels.
  Buffer(int w, int h, bool b16, int pad = 3, int seed = 1) : bytes(static_cast<size_t>(h) * (w * (b16 ? 8 : 4) + pad * 2)) {
    data.nWidth = w;
    data.nHeight = h;
    data.nStride = w * (b16 ? 8 : 4) + pad * 2;
    data.nColorDepth = b16 ? 16 : 8;
    data.nChannelBoundary = b16 ? 65535 : 255;
    data.ePixelFormat = b16 ? PIXEL_ARGB64 : PIXEL_ARGB32;
    // The pattern steps by 37, which is odd, so 256 bytes in a row all differ and a shifted copy
    // shows up. The seed moves the start: seed 1 begins at 11 and seed 9 at 99, so an input and an
    // output buffer differ before the call.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>((i * 37 + seed * 11) & 0xFF);
    // The record points into this object's own vector. A copied Buffer gets its own bytes, but its
    // data.pBuffer still points at the source's bytes, so a copy is good for reading through Value
    // and must not be handed to a call as it is.
    data.pBuffer = bytes.data();
  }
  // Reads channel c of pixel (x, y) from the vector, not through data.pBuffer, so it stays right
  // for a copied Buffer. Channels lie as blue 0, green 1, red 2 and alpha 3. The 16-bit value goes
  // through memcpy, as the storage is a byte vector.
  int Value(int x, int y, int c) const {
    if (data.ePixelFormat == PIXEL_ARGB32) return bytes[static_cast<size_t>(y) * data.nStride + x * 4 + c];
    PIXEL v;
    std::memcpy(&v, &bytes[static_cast<size_t>(y) * data.nStride + x * 8 + c * 2], 2);
    return v;
  }
  std::vector<BYTE> bytes;
  tagBufferData data;
};

struct Object {
  Object() : retouch(L"", nullptr, L"") {}
  CImageRetouch retouch;
};

// Reduces a task list to (identifier, built version) pairs in list order. Comparing two such
// vectors therefore checks the number, the order and the versions of the tasks at once; the
// version is the one a task was built at, which may be lower than the record's.
std::vector<std::pair<int, int>> Describe(const TaskInfoList& list) {
  std::vector<std::pair<int, int>> out;
  for (const auto& t : list) out.emplace_back(t->eFunctionID, t->eEffectVersion);
  return out;
}

// A tone record whose exposure becomes a task that absorbs its repeats.
tagTaskInfo ExposureRecord(double dExposure) {
  tagTaskInfo exposure;
  exposure.functionId = FUNCTION_SET_TONE;
  exposure.effectVersion = EFFECT_VERSION_LATEST;
  exposure.tagToneSetting.dExposure = dExposure;
  return exposure;
}

// One run of image 1, buffer 2 (w x h) into `out`, zeroed first, as 16-bit
// ProPhoto: a run takes its output task out of the list, so each run
// pushes its own.
HRESULT RunInto(CImageRetouch& r, std::vector<PIXEL>& out, int w, int h) {
  // Clearing first keeps pixels of an earlier run from passing as the result of this one. The
  // vector must already hold w * h * 4 values, since its size is not set here.
  std::fill(out.begin(), out.end(), 0);
  tagTaskInfo output;
  output.functionId = FUNCTION_GET_BUFFER;
  output.effectVersion = EFFECT_VERSION_LATEST;
  tagOutputBufferSetting& target = output.tagOutputBufferSetting;
  // The record borrows the caller's memory, with rows of w * 8 bytes and no padding. The vector
  // must not be resized or destroyed until Image_RunAllTask has returned.
  target.pBuffer = reinterpret_cast<BYTE*>(out.data());
  target.nWidth = w;
  target.nHeight = h;
  target.nStride = w * 8;
  target.ePixelFormat = PIXEL_ARGB64;
  target.eColorSpace = ROMMRGB_SPACE;
  // The three calls form a chain: the output task has to be queued before the run is started, and
  // started before it is run. Each step is taken if the one before did not fail; S_FALSE counts as
  // going on, and the first failure is what the caller gets.
  HRESULT hr = r.Image_PushTask(1, 2, output);
  if (hr >= 0) hr = r.Image_StartRunAllTask(1, 2);
  if (hr >= 0) hr = r.Image_RunAllTask(1, 2, tagROI{0, 0, w, h, 0.0f});
  return hr;
}

// Image 1 with buffer 2 registered on its own 37 x 23 16-bit picture and
// an exposure task queued; Run renders it whole into `out`.
struct ExposureImage {
  static constexpr int kW = 37, kH = 23;
  // Has to be called once before Run. The same pixels serve as the image and as buffer 2 at ratio
  // 1.0, so nothing is scaled. The exposure task stays queued afterwards, while each Run adds and
  // uses up its own output task.
  HRESULT Set() {
    ImageSetting setting;
    HRESULT hr = r.SetImage(1, &source.data, setting);
    if (hr >= 0) hr = r.RegisterImageRatio(1, 2, 1.0f, source.data);
    if (hr >= 0) hr = r.Image_PushTask(1, 2, exposure);
    return hr;
  }
  HRESULT Run() { return RunInto(r, out, kW, kH); }
  Object o;
  // Binds to the o declared just above, so that tests can write r for the engine that this struct
  // owns. The reference is valid for as long as the struct is.
  CImageRetouch& r = o.retouch;
  Buffer source{kW, kH, true};
  tagTaskInfo exposure = ExposureRecord(0.5);
  // Room for 37 * 23 pixels of four 16-bit channels, 3404 values, which is what RunInto expects
  // for this width and height.
  std::vector<PIXEL> out = std::vector<PIXEL>(static_cast<size_t>(kW) * kH * 4);
};

TEST(ImageRetouchTranslation, VersionsAndObjectsAsATable) {
  struct Case {
    int id;
    int version;
    HRESULT hr;
    std::vector<std::pair<int, int>> tasks;
  };
  // The version in a row is the highest one tried, and the pairs are what gets built on the way
  // down. FUNCTION_SET_NEW_SEGMENT asked at 6 is built at 5, and asked at 4 it fails. A request of
  // 0 is still answered with version 3, the lowest one built here.
  const Case cases[] = {
      {FUNCTION_GET_BUFFER, 10, S_OK, {{FUNCTION_GET_BUFFER, 3}}},
      {FUNCTION_GET_LEVEL_HISTOGRAM, 10, S_OK, {{FUNCTION_GET_LEVEL_HISTOGRAM, 3}}},
      {FUNCTION_SET_LEVEL, 10, S_OK, {{FUNCTION_SET_LEVEL, 3}}},
      {FUNCTION_SET_LEVEL_RGB, 0, S_OK, {{FUNCTION_SET_LEVEL_RGB, 3}}},
      {FUNCTION_SET_CROPROTATE, 7, S_OK, {{FUNCTION_SET_CROPROTATE, 3}}},
      {FUNCTION_GET_HSL_TAT_MAP, 3, S_OK, {{FUNCTION_GET_HSL_TAT_MAP, 3}}},
      // Version 4 knows the detection and builds it at version 3.
      {FUNCTION_DETECT_AUTO_WB, 4, S_OK, {{FUNCTION_DETECT_AUTO_WB, 3}}},
      {FUNCTION_DETECT_AUTO_TONE, 10, S_OK, {{FUNCTION_DETECT_AUTO_TONE, 3}}},
      {FUNCTION_SET_NEW_SEGMENT, 6, S_OK, {{FUNCTION_SET_NEW_SEGMENT, 5}}},
      // Versions are never tried upwards; unknown identifiers fail.
      {FUNCTION_SET_NEW_SEGMENT, 4, E_INVALIDARG, {}},
      {FUNCTION_SET_DEHAZE, 8, E_INVALIDARG, {}},
      {FUNCTION_ID_UNKNOWN, 10, E_INVALIDARG, {}},
      {FUNCTION_SET_BRUSH, 10, E_INVALIDARG, {}},
      // Known, but the classes are not built: nothing, and not success, and
      // no fall to an older version's objects.
      // The tone record's exposure goes to the masked-exposure task, before
      // the tone task; version 4 gives that task the record's own version.
      {FUNCTION_SET_TONE, 10, S_OK, {{FUNCTION_SET_EXPOSURE_MASK, 8}, {FUNCTION_SET_TONE, 8}}},
      // However large the version, the walk starts at 9.
      {FUNCTION_SET_TONE, INT_MAX, S_OK, {{FUNCTION_SET_EXPOSURE_MASK, 8}, {FUNCTION_SET_TONE, 8}}},
      {FUNCTION_SET_TONE, 7, S_OK, {{FUNCTION_SET_EXPOSURE_MASK, 6}, {FUNCTION_SET_TONE, 6}}},
      {FUNCTION_SET_TONE, 5, S_OK, {{FUNCTION_SET_EXPOSURE_MASK, 5}, {FUNCTION_SET_TONE, 4}}},
      {FUNCTION_SET_TONE, 0, S_OK, {{FUNCTION_SET_EXPOSURE_MASK, 3}, {FUNCTION_SET_TONE, 3}}},
      {FUNCTION_SET_TONE_MASK, 10, S_OK, {{FUNCTION_SET_EXPOSURE_MASK, 8}, {FUNCTION_SET_TONE_MASK, 3}}},
      {FUNCTION_SET_EXPOSURE_MASK, 10, S_OK, {{FUNCTION_SET_EXPOSURE_MASK, 3}}},
      {FUNCTION_SET_DODGEBURN_MASK, 10, S_OK, {{FUNCTION_SET_DODGEBURN_MASK, 3}}},
      {FUNCTION_SET_WHITENTOOTH_MASK, 10, S_OK, {{FUNCTION_SET_WHITENTOOTH_MASK, 3}}},
      {FUNCTION_SET_TONECURVE, 10, S_OK, {{FUNCTION_SET_TONECURVE, 3}}},
      {FUNCTION_SET_TONECURVE_RGB, 10, S_OK, {{FUNCTION_SET_TONECURVE_RGB, 3}}},
      {FUNCTION_SET_SPLITTONE, 10, S_OK, {{FUNCTION_SET_SPLITTONE, 3}}},
      {FUNCTION_GET_LIGHTING_INFO, 10, S_OK, {{FUNCTION_GET_LIGHTING_INFO, 3}}},
      {FUNCTION_SET_EYEBAGREMOVAL, 7, S_OK, {{FUNCTION_SET_EYEBAGREMOVAL, 7}}},
      {FUNCTION_SET_COLORSPLASH, 7, E_INVALIDARG, {}},
  };
  Object o;
  for (const Case& c : cases) {
    tagTaskInfo record;
    record.functionId = c.id;
    record.effectVersion = c.version;
    // Both lists are made anew for each row, so a task left by an earlier row cannot satisfy or
    // spoil the comparison of a later one. The Object is shared by all rows, which a translation
    // must therefore leave fit for the next.
    TaskInfoList tasks, infoTasks;
    EXPECT_EQ(c.hr, o.retouch.m_fnSourceFilter(record, tasks, infoTasks)) << c.id << " v" << c.version;
    EXPECT_EQ(c.tasks, Describe(tasks)) << c.id << " v" << c.version;
    // Only the eye-bag record brings an analysis, whatever its amounts.
    EXPECT_EQ(c.id == FUNCTION_SET_EYEBAGREMOVAL, !infoTasks.empty()) << c.id << " v" << c.version;
  }
}

// An eye-bag record brings the analysis of its faces' skin, also when no
// face is softened.
TEST(ImageRetouchTranslation, EyeBagRecordBringsItsAnalysis) {
  Object o;
  SingleFaceEyeBagRemovalSetting faces[2] = {{40, 3}, {0, 5}};
  // Two passes over the same two faces: in the second, the amount of faces[0] is 0 as well. The
  // expectations in the body are the same for both passes, because the analysis depends on the
  // faces listed and not on their amounts.
  for (int nAmount : {40, 0}) {
    faces[0].nAmount = nAmount;
    tagTaskInfo record;
    record.functionId = FUNCTION_SET_EYEBAGREMOVAL;
    record.effectVersion = 7;
    record.eyeBagRemovalSetting.pSettingArray = faces;
    record.eyeBagRemovalSetting.nArraySize = 2;
    TaskInfoList tasks, infoTasks;
    EXPECT_EQ(S_OK, o.retouch.m_fnSourceFilter(record, tasks, infoTasks));
    // The array lives on this test's stack and was only lent to the record. It is taken out before
    // the record goes out of scope, and the checks that follow look at the tasks after the record
    // has let go of it.
    record.eyeBagRemovalSetting.pSettingArray = nullptr;
    record.eyeBagRemovalSetting.nArraySize = 0;
    EXPECT_EQ((std::vector<std::pair<int, int>>{{FUNCTION_SET_EYEBAGREMOVAL, 7}}), Describe(tasks));
    // This has to be an ASSERT, since the next lines index the first element and would read past
    // an empty list. The analysis comes in the second list, so the effect's own list still holds
    // just the one effect task.
    ASSERT_EQ((std::vector<std::pair<int, int>>{{FUNCTION_GET_EYEBAGREMOVAL_INFO, 7}}), Describe(infoTasks));
    EXPECT_TRUE(infoTasks[0]->bInfoTask);
    const auto* info = dynamic_cast<const CInternalEyeBagRemovalInfoSetting*>(infoTasks[0].get());
    ASSERT_NE(nullptr, info);
    // One entry for each of the two faces. A face with an amount of 0 is kept and not dropped from
    // the analysis.
    EXPECT_EQ(2u, info->mapEffectSetting.size());
    EXPECT_EQ(24, info->nSettingID);
  }
}

TEST(ImageRetouchTranslation, DecliningVersionsLogAndSettingsArrive) {
  Object o;
  LogCapture log;
  tagTaskInfo record;
  record.functionId = FUNCTION_SET_LEVEL;
  record.effectVersion = 10;
  record.tagToneLevelSetting.nPivotCount = 3;
  TaskInfoList tasks, infoTasks;
  ASSERT_EQ(S_OK, o.retouch.m_fnSourceFilter(record, tasks, infoTasks));
  // The record asks for version 10. The versions 9 down to 4 each refuse it with a line that names
  // its identifier, 97, and then version 3 builds it. A version that skipped its turn or stayed
  // silent would be missing one of these six lines.
  for (int v = 9; v >= 4; --v)
    EXPECT_TRUE(log.Contains("[m_fnSourceFilterByVersion<V" + std::to_string(v) + ">] Un-expected TaskID 97.")) << v;
  tagTaskInfo back;
  // Turns the built task back into a record. The pivot count of 3 has to survive both directions,
  // which shows that the settings were carried over and not just the identifier.
  ASSERT_EQ(S_OK, tasks[0]->GetTrTaskInfo(back));
  EXPECT_EQ(3, back.tagToneLevelSetting.nPivotCount);
}

TEST(ImageRetouchTranslation, IsEffectModified) {
  Object o;
  int id65[] = {65}, v3[] = {3}, v8[] = {8}, v6[] = {6}, id97[] = {97};
  int ids2[] = {65, 97}, vs2[] = {3, 3}, ids3[] = {65, 97, 113}, vs3[] = {3, 3, 3};
  // The first three arguments describe the old effect list as identifiers, versions and count; the
  // last three describe the new one. A different version number is not by itself a change: for
  // identifier 65, going from 3 to 8 is one, while going from 3 to 6 is not.
  EXPECT_TRUE(o.retouch.IsEffectModified(id65, v3, 1, id65, v8, 1));
  EXPECT_FALSE(o.retouch.IsEffectModified(id65, v3, 1, id65, v6, 1));
  EXPECT_TRUE(o.retouch.IsEffectModified(id65, v3, 1, id97, v3, 1));
  // The first two entries agree, and the third one of the new list makes the difference, so a
  // comparison that stopped at the shorter count would miss it. With both counts 0, as in the next
  // line, the arrays do not matter and nothing has changed.
  EXPECT_TRUE(o.retouch.IsEffectModified(ids2, vs2, 2, ids3, vs3, 3));
  EXPECT_FALSE(o.retouch.IsEffectModified(ids2, vs2, 0, ids3, vs3, 0));
  LogCapture log;
  // A missing array counts as modified, even with both counts 0 where valid pointers gave false
  // just before. A caller that passes null is thus told to take the effects as changed.
  EXPECT_TRUE(o.retouch.IsEffectModified(nullptr, vs2, 0, ids3, vs3, 0));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] nEffectID_Ori is nullptr!"));
  EXPECT_TRUE(o.retouch.IsEffectModified(id65, v3, 1, id65, nullptr, 1));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] nEffectVer_New is nullptr!"));
}

TEST(ImageRetouchEffects, RegistryMakesOnceAndKnowsOnlyBuiltClasses) {
  CEffectHandler handler;
  void* level = handler.GetEffectByID(FUNCTION_SET_LEVEL, EFFECT_VERSION_3);
  ASSERT_NE(nullptr, level);
  // The registry hands out a void pointer, so it must first be cast to CBaseEffect and only then
  // asked for its real class. Casting the void pointer straight to the derived class would skip
  // the check that this line is here for.
  EXPECT_NE(nullptr, dynamic_cast<CToneLevelControl*>(static_cast<CBaseEffect*>(level)));
  EXPECT_EQ(level, handler.GetEffectByID(FUNCTION_SET_LEVEL, EFFECT_VERSION_3));
  // Another pair of the same class is another object.
  EXPECT_NE(level, handler.GetEffectByID(FUNCTION_SET_LEVEL_RGB, EFFECT_VERSION_3));
  EXPECT_NE(nullptr, dynamic_cast<CCropRotate*>(
                         static_cast<CBaseEffect*>(handler.GetEffectByID(FUNCTION_SET_CROPROTATE, EFFECT_VERSION_3))));
  // Taken after the successful requests, so that the two kinds of null answer can be told apart: a
  // version out of range leaves the count as it is, and an effect that is not built raises it by
  // one.
  const size_t before = handler.GetEffectCount();
  // Outside 3 to 9: null, nothing recorded. An effect not built: null, recorded.
  EXPECT_EQ(nullptr, handler.GetEffectByID(FUNCTION_SET_TONE, EFFECT_VERSION_LATEST));
  EXPECT_EQ(before, handler.GetEffectCount());
  {
    LogCapture log;
    EXPECT_EQ(nullptr, handler.GetEffectByID(FUNCTION_SET_TONE, EFFECT_VERSION_5));
    EXPECT_TRUE(log.Contains("effect class ctor: "));
    // The first request tried to make the effect and logged it. With the log emptied, the same
    // request must answer null from the recorded entry, without a second try and so without a
    // second line.
    log.Clear();
    EXPECT_EQ(nullptr, handler.GetEffectByID(FUNCTION_SET_TONE, EFFECT_VERSION_5));
    EXPECT_FALSE(log.Contains("effect class ctor: "));
  }
  EXPECT_EQ(before + 1, handler.GetEffectCount());
  EXPECT_EQ(nullptr, handler.GetEffectByID(FUNCTION_SET_NOISE, EFFECT_VERSION_5));  // the image's own object
  // Emptying the registry also forgets the entries recorded as null. The count goes to 0, and the
  // request that follows makes its effect anew, so a release does not make the handler unusable.
  EXPECT_EQ(S_OK, handler.ReleaseEffects());
  EXPECT_EQ(0u, handler.GetEffectCount());
  EXPECT_NE(nullptr, handler.GetEffectByID(FUNCTION_SET_LEVEL, EFFECT_VERSION_3));
  // The clone and lens-blur effects give back their (absent) engine objects.
  EXPECT_EQ(S_OK, handler.ReleaseResource());
  EXPECT_NE(nullptr, dynamic_cast<CVxObjectClone*>(
                         static_cast<CBaseEffect*>(handler.GetEffectByID(FUNCTION_SET_APPLY_OBJECT, EFFECT_VERSION_3))));
}

TEST(ImageRetouchEffects, ConcurrentRequestsShareOneObject) {
  CEffectHandler handler;
  std::vector<std::thread> threads;
  // One slot for each thread, sized before the threads start, so the threads write to different
  // elements and the vector needs no lock. A slot keeps the pointer of its thread's last request.
  std::vector<void*> seen(8);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      for (int k = 0; k < 200; ++k) seen[i] = handler.GetEffectByID(FUNCTION_SET_CROPROTATE, EFFECT_VERSION_3);
      // Each thread also asks for an identifier of its own, 1000 to 1007, which is recorded
      // without an object. Together with the shared crop entry that makes 1 + 8 = 9 entries; a
      // lost or doubled insertion would change the count checked below.
      handler.GetEffectByID(static_cast<_FUNCTION_ID>(1000 + i), EFFECT_VERSION_4);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(1u, std::set<void*>(seen.begin(), seen.end()).size());
  EXPECT_EQ(9u, handler.GetEffectCount());
}

TEST(ImageRetouchConfig, PropertiesSizesAndGates) {
  Object o;
  CImageRetouch& r = o.retouch;
  signed char on = 1, off = 0;
  // The variable is named for its size of four bytes and holds the value 7. The block size read
  // back below is therefore 7.
  int32_t four = 7;
  // The arguments are the property, the size of the value in bytes and a pointer to the value. A
  // null pointer is refused with a code of its own; a size that does not fit the property gives
  // E_FAIL, as the performance mode shows with size 1 and then 4.
  EXPECT_EQ(E_POINTER, r.ConfigProperty(RETOUCH_PROPERTY_SET_ENABLE_CACHEIMAGE, 1, nullptr));
  EXPECT_EQ(S_OK, r.ConfigProperty(RETOUCH_PROPERTY_SET_ENABLE_CACHEIMAGE, 1, &on));
  EXPECT_TRUE(r.GetSetting().bEnableCacheImage);
  EXPECT_EQ(S_OK, r.ConfigProperty(RETOUCH_PROPERTY_SET_INTERNAL_INPLACE, 1, &on));
  EXPECT_TRUE(r.IsInternalInPlace());
  EXPECT_EQ(E_FAIL, r.ConfigProperty(RETOUCH_PROPERTY_SET_PERFORMANCE_MODE, 1, &four));
  EXPECT_EQ(S_OK, r.ConfigProperty(RETOUCH_PROPERTY_SET_PERFORMANCE_MODE, 4, &four));
  EXPECT_EQ(7u, r.GetSetting().nBlockDivideSize);
  // The three sizes get the same answer, so it is the property that is refused here and not the
  // size of its value. The unknown identifier 12345 below is answered in the same way.
  for (unsigned long size : {0ul, 1ul, 4ul})
    EXPECT_EQ(E_INVALIDARG, r.ConfigProperty(RETOUCH_PROPERTY_SET_ENABLE_AVX2, size, &four));
  EXPECT_EQ(E_INVALIDARG, r.ConfigProperty(12345, 1, &on));
  // The performance switch starts set to off: the property changes nothing.
  EXPECT_EQ(S_OK, r.ConfigProperty(RETOUCH_PROPERTY_SET_ENABLE_PERF, 1, &on));
  EXPECT_FALSE(r.GetSetting().bEnablePerf);
  // This one property switches on two settings, the cached data and the fast mask, and both are
  // checked so that neither can be dropped unnoticed.
  EXPECT_EQ(S_OK, r.ConfigProperty(RETOUCH_PROPERTY_SET_PREVIEW_MODE, 1, &on));
  EXPECT_TRUE(r.GetSetting().bEnableCacheData);
  EXPECT_TRUE(r.GetSetting().bEnableFastMask);
  EXPECT_EQ(S_OK, r.ConfigProperty(RETOUCH_PROPERTY_SET_360_MODE, 1, &on));
  EXPECT_TRUE(r.Is360Mode());
  EXPECT_EQ(S_OK, r.ConfigProperty(RETOUCH_PROPERTY_SET_360_MODE, 1, &off));
  int32_t zero = 0, many = 100000;
  // A thread count of 0 is accepted, while 100000 is refused although its size is right. The range
  // check answers with E_FAIL, the same code as a wrong size.
  EXPECT_EQ(S_OK, r.ConfigProperty(RETOUCH_PROPERTY_SET_MAX_EFFECTTHREAD, 4, &zero));
  EXPECT_EQ(E_FAIL, r.ConfigProperty(RETOUCH_PROPERTY_SET_MAX_EFFECTTHREAD, 4, &many));
  {
    // The thread-pool properties answer a wrong size at once: no end line.
    LogCapture log;
    // An eight-byte value offered with the wrong size both times: the affinity mask is told 4
    // bytes and the thread count 8. The missing end line tells this early return from a refusal
    // further down in the call.
    int64_t mask = 1;
    EXPECT_EQ(E_FAIL, r.ConfigProperty(RETOUCH_PROPERTY_SET_THREAD_AFFINITYMASK, 4, &mask));
    EXPECT_EQ(E_FAIL, r.ConfigProperty(RETOUCH_PROPERTY_SET_MAX_EFFECTTHREAD, 8, &mask));
    EXPECT_TRUE(log.Contains("() entry"));
    EXPECT_FALSE(log.Contains("() end"));
  }
  // SelectDevice with OpenCL off changes nothing.
  const int32_t level = RetouchModuleInfo::s_nOCLDevVersion;
  tagoclDevInfo dev;
  EXPECT_EQ(S_OK, r.SelectDevice(dev));
  EXPECT_EQ(level, RetouchModuleInfo::s_nOCLDevVersion);
  // Kernel parameters: stored on the effect object, nothing for an unknown pair.
  void* param = &four;
  EXPECT_EQ(S_OK, r.SetKernelParam(param, FUNCTION_SET_CROPROTATE, EFFECT_VERSION_3));
  void* read = nullptr;
  EXPECT_EQ(S_OK, r.QueryKernelParam(read, FUNCTION_SET_CROPROTATE, EFFECT_VERSION_3));
  EXPECT_EQ(&four, read);
  // The variable is given a non-null pointer first, so the null expected below proves that the
  // query wrote it. Level RGB at version 3 is built but has no parameter; tone at version 3 has no
  // object. Both answer S_OK with null.
  read = &on;
  EXPECT_EQ(S_OK, r.QueryKernelParam(read, FUNCTION_SET_LEVEL_RGB, EFFECT_VERSION_3));
  EXPECT_EQ(nullptr, read);
  EXPECT_EQ(S_OK, r.QueryKernelParam(read, FUNCTION_SET_TONE, EFFECT_VERSION_3));
  EXPECT_EQ(nullptr, read);
}

TEST(ImageRetouchConfig, DeviceInfoFillsOnlyTheCallersRecords) {
  Object o;
  unsigned count = 0;
  ASSERT_EQ(S_OK, o.retouch.GetDeviceCount(count));
  // Two records more than there are devices. With 1 device the vector has 3 records, the call asks
  // for 2, and the third one carries the marker 77, which has to survive. With no device the same
  // holds for a vector of 2.
  std::vector<tagoclDevInfo> records(count + 2);
  records.back().nDeviceVer = 77;
  // One record fewer than asked for: the rest of the array is not written.
  EXPECT_EQ(S_OK, o.retouch.GetDeviceInfo(count + 1, records.data()));
  EXPECT_EQ(77, records.back().nDeviceVer);
  // Without a device there is no name to look at, so this check is left out on such a machine,
  // while the bounds check above runs in either case.
  if (count) {
    EXPECT_NE('\0', records[0].szDeviceName[0]);
  }
  EXPECT_EQ(E_POINTER, o.retouch.GetDeviceInfo(1, nullptr));
}

// ---- the single-image task list ----

TEST(ImageRetouchTaskList, PushGetEraseClearAndRun) {
  Object o;
  CImageRetouch& r = o.retouch;
  tagTaskInfo record;
  EXPECT_EQ(E_FAIL, r.GetTask(0, record));
  EXPECT_EQ(S_FALSE, r.PopTask(record));
  EXPECT_EQ(S_OK, r.ClearTask());
  // Nothing to run: the empty run succeeds and makes no output record, so
  // the caller's output is not touched.
  Buffer in(4, 3, false), out(4, 3, false, 3, 9);
  // A snapshot of the output, padding included. The two buffers are filled from different seeds,
  // so an empty run that copied the input across would be noticed.
  const std::vector<BYTE> before = out.bytes;
  EXPECT_EQ(S_OK, r.RunAllTask(in.data, out.data));
  EXPECT_EQ(before, out.bytes);

  record.functionId = FUNCTION_SET_LEVEL;
  record.effectVersion = 10;
  record.tagToneLevelSetting.nPivotCount = 2;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(S_OK, r.PushTask(record));
  tagTaskInfo back;
  ASSERT_EQ(S_OK, r.GetTask(0, back));
  EXPECT_EQ(FUNCTION_SET_LEVEL, back.functionId);
  // The list holds tasks and not the pushed records, so reading one back gives version 3, at which
  // the level task was built, and not the 10 that was asked for. The settings come back unchanged.
  EXPECT_EQ(3, back.effectVersion);
  EXPECT_EQ(2, back.tagToneLevelSetting.nPivotCount);
  // The range takes in its first index and leaves out its last. With three tasks, (2, 2) is empty
  // and (3, 1) runs backwards, so both give S_FALSE and erase nothing; (1, 3) erases the tasks 1
  // and 2. One task is left, and reading index 1 fails.
  EXPECT_EQ(S_FALSE, r.EraseTask(2, 2));
  EXPECT_EQ(S_FALSE, r.EraseTask(3, 1));
  EXPECT_EQ(S_OK, r.EraseTask(1, 3));
  EXPECT_EQ(E_FAIL, r.GetTask(1, back));
  // A record no version knows is refused; what the walk cannot build is not queued.
  // The level effect is not run by this family: the run is not S_OK.
  EXPECT_EQ(S_FALSE, r.RunAllTask(in.data, out.data));
  // The single-image form has no store of effect information, so clearing and adding both answer
  // E_NOTIMPL. The calls that name an image and a buffer do have one and succeed in the tests
  // further down.
  EXPECT_EQ(E_NOTIMPL, r.ClearAllEffectInfo());
  alignas(8) unsigned char info[64] = {};
  EXPECT_EQ(E_NOTIMPL, r.AddEffectInfo(*reinterpret_cast<tagEffectInfo*>(info)));
}

// ---- images and output buffers ----

TEST(ImageRetouchImages, RegistrationTasksAndRuns) {
  Object o;
  CImageRetouch& r = o.retouch;
  // The view is half the source in each direction, which fits the ratio of 0.5 it is registered
  // with. The scaled values expected further down come from this ratio.
  Buffer source(40, 30, true), view(20, 15, true);
  ImageSetting setting;
  ASSERT_EQ(S_OK, r.SetImage(1, &source.data, setting));
  // An identifier in use is refused and the existing image is kept, not replaced. Neither this
  // call nor the null one below adds anything, which is why the count is still 1.
  EXPECT_EQ(E_INVALIDARG, r.SetImage(1, &source.data, setting));
  EXPECT_EQ(E_POINTER, r.SetImage(2, nullptr, setting));
  EXPECT_EQ(1u, r.GetImageCount());
  EXPECT_EQ(E_INVALIDARG, r.RegisterImageRatio(9, 1, 0.5f, view.data));
  ASSERT_EQ(S_OK, r.RegisterImageRatio(1, 7, 0.5f, view.data));

  tagTaskInfo record;
  record.functionId = FUNCTION_SET_BRUSH;
  // Pushing is more lenient than translating: a record that no version knows gives S_OK here and
  // simply leaves the list empty. A caller has to read the list, as the next line does, to see
  // whether anything was queued.
  EXPECT_EQ(S_OK, r.Image_PushTask(1, 7, record));  // nothing known: nothing queued
  EXPECT_EQ(E_FAIL, r.Image_GetTask(1, 7, 0, record));
  EXPECT_EQ(E_INVALIDARG, r.Image_PushTask(1, 8, record));
  EXPECT_EQ(E_INVALIDARG, r.Image_PushTask(2, 7, record));
  record.functionId = FUNCTION_SET_CROPROTATE;
  record.effectVersion = 10;
  record.tagCropRotateSetting.nWidth = 40;
  record.tagCropRotateSetting.nHeight = 30;
  EXPECT_EQ(S_OK, r.Image_PushTask(1, 7, record));
  tagTaskInfo back;
  ASSERT_EQ(S_OK, r.Image_GetTask(1, 7, 0, back));
  EXPECT_EQ(FUNCTION_SET_CROPROTATE, back.functionId);
  // The range from 0 to 0 is empty, so the crop task stays and the first pop still finds it; only
  // the second pop gives S_FALSE. Unlike EraseTask of the single-image list, this form answers an
  // empty range with S_OK.
  EXPECT_EQ(S_OK, r.Image_EraseTask(1, 7, 0, 0));
  EXPECT_EQ(S_OK, r.Image_PopTask(1, 7, back));
  EXPECT_EQ(S_FALSE, r.Image_PopTask(1, 7, back));
  EXPECT_EQ(S_OK, r.Image_ClearTask(1, 7));
  EXPECT_EQ(S_OK, r.Image_StartRunAllTask(1, 7));
  EXPECT_EQ(E_INVALIDARG, r.Image_RunAllTask(1, 99, tagROI{}));
  EXPECT_EQ(S_OK, r.Image_CancelRunAllTask(1, 7));
  EXPECT_EQ(E_INVALIDARG, r.Image_CancelRunAllTask(3, 7));

  // Queries and detections answer what the pipeline answers for the same
  // buffer (its successes as S_OK); calls without a pipeline member answer
  // E_NOTIMPL after the look-up.
  std::shared_ptr<CMasterImage> master = r.GetMasterImage(1);
  ASSERT_TRUE(master);
  std::shared_ptr<CImage> image = master->GetImage(7);
  ASSERT_TRUE(image);
  // Failures pass through unchanged, and every success code, S_FALSE included, becomes S_OK. This
  // is how the results of the pipeline have to be folded before they can be compared with those of
  // the object.
  auto asObject = [](HRESULT hr) { return hr < 0 ? hr : S_OK; };
  tagCropRotateSetting crop;
  // The call rewrites the record in place: each value is multiplied by the ratio, has 0.5 added
  // and is cut to a whole number. The height goes from 40 to 20.5 and so to 20; the width of 1 is
  // chosen because rounding down would make it 0.
  crop.nLeft = 10;
  crop.nTop = 5;
  crop.nWidth = 1;
  crop.nHeight = 40;
  EXPECT_EQ(S_OK, r.Query_CropRotateSetting(1, 7, crop));
  EXPECT_EQ(5, crop.nLeft);  // ratio 0.5: 10 / 2
  EXPECT_EQ(3, crop.nTop);   // 2.5 + 0.5 truncated
  EXPECT_EQ(1, crop.nWidth);  // 0.5 + 0.5 -> 1
  EXPECT_EQ(20, crop.nHeight);
  EXPECT_EQ(E_INVALIDARG, r.Query_CropRotateSetting(1, 8, crop));
  tagPixelInfo pixel, pixelDirect;
  EXPECT_EQ(asObject(image->QueryTATMapInfo(0, 0, pixelDirect)), r.Query_TATMapInfo(1, 7, 0, 0, pixel));
  EXPECT_EQ(asObject(image->QueryToneCurveTATMapInfo(0, 0, pixelDirect)), r.Query_ToneTATMapInfo(1, 7, 0, 0, pixel));
  tagTaskInfo drop, dropDirect;
  drop.functionId = dropDirect.functionId = FUNCTION_GET_DROP_TEMPERATURE;
  EXPECT_EQ(asObject(image->QueryColorTemperature(3, 3, dropDirect)), r.Query_WBDropInfo(1, 7, 3, 3, drop));
  EXPECT_EQ(E_INVALIDARG, r.Query_WBDropInfo(5, 7, 0, 0, record));
  MeshTable mesh;
  EXPECT_EQ(E_POINTER, r.Mesh_QueryMeshTable(1, mesh)) << "a table without room for points";
  EXPECT_EQ(E_INVALIDARG, r.Mesh_QueryMeshTable(2, mesh));
  EXPECT_EQ(S_OK, r.ReleaseLensBlurBuffers(1, 7)) << "no engine lent yet: nothing to release";
  EXPECT_EQ(S_OK, r.Image_ClearAllEffectInfo(1, 7));
  EXPECT_EQ(E_INVALIDARG, r.Image_ClearAllEffectInfo(1, 8));
  FeaturePoints face;
  // A value other than zero is put in first, so the zero read below shows that the call cleared
  // the points and did not just leave them alone.
  face.lEye.center = PointD{9.0, 9.0};
  EXPECT_EQ(S_OK, r.Query_FinalFeaturePoints(1, 7, face, 4));
  EXPECT_EQ(0.0, face.lEye.center.x) << "a mask without a face gives zero points";
  EXPECT_EQ(E_INVALIDARG, r.Query_FinalFeaturePoints(1, 8, face, 4));
  // Ties a call of the object to the pipeline member it should forward to. The last member picks
  // out the fields that the detection writes, as doubles, so that one loop can compare records
  // whose results lie in different places.
  struct Detection {
    HRESULT (CImageRetouch::*object)(long, long, tagTaskInfo&);
    HRESULT (CMasterImage::*pipeline)(long long, tagTaskInfo&);
    int functionId;
    std::vector<double> (*written)(const tagTaskInfo&);
  };
  const Detection detections[] = {
      {&CImageRetouch::Detect_AutoTone, &CMasterImage::Detect_AutoTone, FUNCTION_DETECT_AUTO_TONE,
       [](const tagTaskInfo& t) {
         const auto& s = t.tagToneSetting;
         return std::vector<double>{s.dExposure, double(s.nRecovery), double(s.nFillLight), double(s.nWhites),
                                    double(s.nBlacks), double(s.nBrightness), double(s.nContrast)};
       }},
      {&CImageRetouch::Detect_AutoWB, &CMasterImage::Detect_ColorTemperature, FUNCTION_DETECT_AUTO_WB,
       [](const tagTaskInfo& t) {
         return std::vector<double>{double(t.tagWBSetting.nTemperature), double(t.tagWBSetting.nTint)};
       }},
      {&CImageRetouch::Detect_AutoDenoise, &CMasterImage::Detect_AutoDenoise, FUNCTION_DETECT_AUTO_DENOISE,
       [](const tagTaskInfo& t) { return std::vector<double>{double(t.tagDeNoiseSetting.nLAmount)}; }},
      {&CImageRetouch::Detect_AutoSaturation, &CMasterImage::Detect_AutoSaturation, FUNCTION_DETECT_AUTO_SATURATION,
       [](const tagTaskInfo& t) { return std::vector<double>{double(t.tagSaturationSetting.nSaturation)}; }},
      {&CImageRetouch::Detect_AutoDefringe, &CMasterImage::Detect_AutoDefringe, FUNCTION_DETECT_AUTO_DEFRINGE,
       [](const tagTaskInfo& t) {
         return std::vector<double>{double(t.tagDefringeSetting.nAmount), double(t.tagDefringeSetting.nHighLight)};
       }},
  };
  for (const Detection& d : detections) {
    tagTaskInfo direct, viaObject;
    direct.functionId = viaObject.functionId = d.functionId;
    // The direct call runs first, on a record of its own, and sets both the expected code and the
    // expected values. No result is written into the table, so the test holds for whatever a
    // detection finds in this picture, a failure included.
    const HRESULT expected = asObject(((*master).*d.pipeline)(7, direct));
    EXPECT_EQ(expected, (r.*d.object)(1, 7, viaObject)) << d.functionId;
    EXPECT_EQ(d.written(direct), d.written(viaObject)) << d.functionId;
    EXPECT_EQ(E_INVALIDARG, (r.*d.object)(4, 7, viaObject));
    EXPECT_EQ(E_INVALIDARG, (r.*d.object)(1, 8, viaObject));
  }
  {
    tagTaskInfo direct, viaObject;
    direct.functionId = FUNCTION_DETECT_RED_EYE;
    direct.tagRedEyeDetectionSetting.cropRotateSetting.nWidth = 8;
    direct.tagRedEyeDetectionSetting.cropRotateSetting.nHeight = 8;
    // Copied before the first detection runs, so both calls start from the same record. Copying
    // later would hand the second call the results of the first.
    viaObject = direct;
    const HRESULT expected =
        asObject(image->DetectRedeye(direct.tagRedEyeDetectionSetting, direct.tagRedEyeRecoverySetting));
    EXPECT_EQ(expected, r.Detect_Redeye(1, 7, viaObject));
    const tagRedEyeRecoverySetting& a = direct.tagRedEyeRecoverySetting;
    const tagRedEyeRecoverySetting& b = viaObject.tagRedEyeRecoverySetting;
    EXPECT_EQ(std::vector<double>({double(a.nCx), double(a.nCy), double(a.nSemiMajor), double(a.nSemiMinor)}),
              std::vector<double>({double(b.nCx), double(b.nCy), double(b.nSemiMajor), double(b.nSemiMinor)}));
  }
  // The combined detection stops at its first failing step and then has
  // pushed nothing.
  tagTaskInfo combined;
  // Runs the denoise detection alone on a separate record, to learn whether it fails on this
  // buffer. If it does, the combined call has to return that very code and leave the list, emptied
  // by Image_ClearTask above, empty. If it succeeds, that comparison is left out.
  const HRESULT hrDenoise = [&] {
    tagTaskInfo probe;
    probe.functionId = FUNCTION_DETECT_AUTO_DENOISE;
    return master->Detect_AutoDenoise(7, probe);
  }();
  if (hrDenoise < 0) {
    EXPECT_EQ(hrDenoise, r.Detect_AutoSettings(1, 7, combined));
    EXPECT_EQ(E_FAIL, r.Image_GetTask(1, 7, 0, back)) << "Detect_AutoSettings pushed nothing";
  }
  EXPECT_EQ(E_INVALIDARG, r.Detect_AutoSettings(4, 7, combined));
  {
    tagTaskInfo viaObject;
    viaObject.functionId = FUNCTION_DETECT_SPOT_REMOVE;
    viaObject.tagSpotRemoveSetting.nDstX = viaObject.tagSpotRemoveSetting.nDstY = 4;
    viaObject.tagSpotRemoveSetting.nRadius = 1;
    CSettingInfo info;
    info.eFunctionID = FUNCTION_DETECT_SPOT_REMOVE;
    CSpotRemoveSetting direct(viaObject.tagSpotRemoveSetting, info);
    const HRESULT expected = asObject(image->DetectCloneHeal(direct));
    EXPECT_EQ(expected, r.Detect_CloneHeal(1, 7, viaObject));
    // The source position is compared after a success only. After a failure just the result codes
    // have to agree.
    if (expected >= 0) {
      EXPECT_EQ(direct.m_Setting.nSrcX, viaObject.tagSpotRemoveSetting.nSrcX);
      EXPECT_EQ(direct.m_Setting.nSrcY, viaObject.tagSpotRemoveSetting.nSrcY);
    }
  }
  EXPECT_EQ(E_INVALIDARG, r.Detect_CloneHeal(4, 7, record));
  image.reset();
  master.reset();

  // Performance data: off, nothing touched.
  unsigned n = 5;
  EXPECT_EQ(S_FALSE, r.Query_PerformanceData(1, 7, n, nullptr));
  EXPECT_EQ(5u, n);
  EXPECT_EQ(S_OK, r.ReleaseEffectResource());
  EXPECT_EQ(S_OK, r.UnregisterImageRatio(1, 7));
  EXPECT_EQ(E_INVALIDARG, r.UnregisterImageRatio(2, 7));
  {
    LogCapture log;
    // The identifier is logged in hexadecimal, filled up to eight digits, so 0x1234 appears as
    // 0x00001234.
    EXPECT_EQ(E_INVALIDARG, r.ReleaseImage(0x1234));
    EXPECT_TRUE(log.Contains("Release image fail, cannot find image (0x00001234)!"));
  }
  EXPECT_EQ(S_OK, r.ReleaseImage(1));
  EXPECT_EQ(S_OK, r.ReleaseAllImage());
}

TEST(ImageRetouchImages, MaskInformationReachesEachBufferScaledAndIsCleared) {
  Object o;
  CImageRetouch& r = o.retouch;
  Buffer source(40, 30, true), full(40, 30, true), half(20, 15, true);
  ASSERT_EQ(S_OK, r.SetImage(1, &source.data, ImageSetting{}));
  ASSERT_EQ(S_OK, r.RegisterImageRatio(1, 1, 1.0f, full.data));
  ASSERT_EQ(S_OK, r.RegisterImageRatio(1, 2, 0.5f, half.data));
  std::shared_ptr<CMasterImage> master = r.GetMasterImage(1);
  ASSERT_TRUE(master);

  // An outline per buffer, in photo coordinates.
  SelectionLine runs[2] = {{10, 20, 8}, {11, 21, 6}};
  tagEffectInfo outline;
  outline.nFunctionID = FUNCTION_SET_SELECTION_LINE;
  outline.selectionLineSet.nMaskID = 5;
  outline.selectionLineSet.nLength = 2;
  outline.selectionLineSet.selectionLine = runs;
  ASSERT_EQ(S_OK, r.Image_AddEffectInfo(1, 1, outline));
  ASSERT_EQ(S_OK, r.Image_AddEffectInfo(1, 2, outline));
  EXPECT_EQ(E_INVALIDARG, r.Image_AddEffectInfo(1, 3, outline));
  EXPECT_EQ(E_INVALIDARG, r.Image_AddEffectInfo(2, 1, outline));
  struct Expect {
    long buffer;
    short x, y, length;
  };
  // Buffer 1 has the ratio 1.0 and keeps the run as given. Buffer 2 has 0.5, so x 10, y 20 and
  // length 8 become 5, 10 and 4: the length is scaled along with the position.
  for (const Expect& e : {Expect{1, 10, 20, 8}, Expect{2, 5, 10, 4}}) {
    const auto& lines = master->GetImage(e.buffer)->GetSelectionLines();
    ASSERT_EQ(1u, lines.count(5)) << e.buffer;
    const SelectionLine& first = lines.at(5).selectionLine[0];
    EXPECT_EQ(e.x, first.nX) << e.buffer;
    EXPECT_EQ(e.y, first.nY) << e.buffer;
    EXPECT_EQ(e.length, first.nLength) << e.buffer;
  }

  // A gradient through the image-level form reaches the buffer it names,
  // at that buffer's scale, and is removed by its clearing record.
  tGradientSetting gradient;
  // The centre (30, 16) is given in photo coordinates. Buffer 2, at half size, has to hold (15,
  // 8), while buffer 1 must not know mask 3 at all, because this form addresses one buffer and not
  // the whole image.
  gradient.nMaskID = 3;
  gradient.nCenterX = 30;
  gradient.nCenterY = 16;
  GradientMaskInfo gradientInfo;
  gradientInfo.pGradientArray = &gradient;
  gradientInfo.nMaskCount = 1;
  ASSERT_EQ(S_OK, r.Image_AddEffectInfo(1, 2, &gradientInfo));
  tGradientSetting kept;
  ASSERT_EQ(S_OK, master->GetImage(2)->GetGradientMaker().GetGradientSetting(3, kept));
  EXPECT_EQ(15, kept.nCenterX);
  EXPECT_EQ(8, kept.nCenterY);
  EXPECT_EQ(E_INVALIDARG, master->GetImage(1)->GetGradientMaker().GetGradientSetting(3, kept));
  EXPECT_EQ(E_INVALIDARG, r.Image_AddEffectInfo(1, 9, &gradientInfo));
  EXPECT_EQ(E_POINTER, r.Image_AddEffectInfo(1, 2, static_cast<BaseMaskInfo*>(nullptr)));
  // A clearing record names the kind of mask and its identifier, and both have to match what was
  // added. The look-up of mask 3 fails afterwards, where it succeeded before.
  MaskClearInfo clear;
  clear.effectID = FUNCTION_EFFECTINFO_GMASK;
  clear.nMaskID = 3;
  EXPECT_EQ(S_OK, r.Image_ClearEffectInfo(1, 2, &clear));
  EXPECT_EQ(E_INVALIDARG, master->GetImage(2)->GetGradientMaker().GetGradientSetting(3, kept));
  EXPECT_EQ(E_INVALIDARG, r.Image_ClearEffectInfo(7, 2, &clear));

  // Liquify data goes to the picture's warping container; a clear by an
  // identifier takes a liquify point for warps and a mask id for meshes.
  LiquifyMaskInfo liquify;
  EXPECT_EQ(S_OK, r.Image_AddEffectInfo(1, 2, &liquify));
  int nMaskID = 5;
  tagLiquifyPointSetting point;
  point.nMaskID = nMaskID;
  EXPECT_EQ(S_OK, r.Image_ClearEffectInfo(1, 2, FUNCTION_EFFECTINFO_WARPMASK, &point));
  EXPECT_EQ(S_OK, r.Image_ClearEffectInfo(1, 2, FUNCTION_EFFECTINFO_MESHDATA, &nMaskID));
  EXPECT_EQ(E_POINTER, r.Image_ClearEffectInfo(1, 2, FUNCTION_EFFECTINFO_MESHDATA, nullptr));
  EXPECT_EQ(S_OK, r.Image_ClearEffectInfo(1, 2, FUNCTION_EFFECTINFO_BMASK, &nMaskID));

  // Clearing one buffer leaves the other's outline.
  EXPECT_EQ(S_OK, r.Image_ClearAllEffectInfo(1, 2));
  EXPECT_TRUE(master->GetImage(2)->GetSelectionLines().empty());
  EXPECT_EQ(1u, master->GetImage(1)->GetSelectionLines().count(5));
  EXPECT_EQ(E_INVALIDARG, r.Image_ClearAllEffectInfo(1, 3));
  EXPECT_EQ(E_INVALIDARG, r.Image_ClearAllEffectInfo(3, 1));
  // The test's own reference is given up first, so that ReleaseImage is not left with an image
  // that this test still holds.
  master.reset();
  EXPECT_EQ(S_OK, r.ReleaseImage(1));
}

TEST(ImageRetouchImages, AFailedInitialisationLeavesTheIdentifierFree) {
  Object o;
  CImageRetouch& r = o.retouch;
  signed char on = 1, off = 0;
  ASSERT_EQ(S_OK, r.ConfigProperty(RETOUCH_PROPERTY_SET_360_MODE, 1, &on));
  // A 360-degree source that cannot be widened.
  Buffer bad(16, 8, true);
  bad.data.pBuffer = nullptr;
  ImageSetting setting;
  EXPECT_LT(r.SetImage(3, &bad.data, setting), 0);
  EXPECT_EQ(0u, r.GetImageCount());
  // The mode goes back to off, so the second attempt is an ordinary image. It uses identifier 3
  // again and would get E_INVALIDARG if the failed attempt had left an entry behind.
  ASSERT_EQ(S_OK, r.ConfigProperty(RETOUCH_PROPERTY_SET_360_MODE, 1, &off));
  Buffer good(16, 8, true);
  EXPECT_EQ(S_OK, r.SetImage(3, &good.data, setting));
}

TEST(ImageRetouchImages, ReleaseWhileOtherThreadsUseTheImage) {
  // Unlocked calls hold the image they found: releases and lookups race
  // without freeing an image under a call.
  Object o;
  CImageRetouch& r = o.retouch;
  Buffer source(32, 16, true), view(32, 16, true);
  std::atomic<bool> stop{false};
  std::vector<std::thread> users;
  // One thread works the task list (the list itself is the caller's to
  // serialise); the others cancel.
  for (int t = 0; t < 4; ++t)
    users.emplace_back([&, t] {
      tagTaskInfo record;
      while (!stop.load()) {
        // The results are ignored on purpose: at any moment the image may be there, be half way
        // through its cycle or be gone, so success and failure are both right answers. What is
        // tested is that no call touches a freed image.
        r.Image_CancelRunAllTask(1, 1);
        if (t == 0) {
          r.Image_ClearTask(1, 1);
          r.Image_GetTask(1, 1, 0, record);
        }
      }
    });
  // Every round uses identifier 1 again. SetImage refuses an identifier in use, so this also shows
  // that a release frees the identifier at once, even while another thread still holds the image.
  for (int i = 0; i < 100; ++i) {
    ImageSetting setting;
    ASSERT_EQ(S_OK, r.SetImage(1, &source.data, setting));
    ASSERT_EQ(S_OK, r.RegisterImageRatio(1, 1, 1.0f, view.data));
    ASSERT_EQ(S_OK, r.ReleaseImage(1));
  }
  stop = true;
  for (auto& t : users) t.join();
}

TEST(ImageRetouchImages, PushesDuringRunsOfTheBufferLeaveEveryRunWhole) {
  // Script threads push to a buffer's list while it renders, as the script
  // module pushes its getter tasks: each run works on the list it started
  // with and gives what a run alone gives, and the list stays whole.
  ExposureImage image;
  ASSERT_EQ(S_OK, image.Set());
  CImageRetouch& r = image.r;
  const tagTaskInfo& exposure = image.exposure;
  std::vector<PIXEL>& out = image.out;
  auto run = [&] { return image.Run(); };
  // Reads the list index by index until a read no longer gives S_OK. Each read is a separate call,
  // so while others are pushing this is no snapshot; the result is therefore used just when no
  // other thread is running.
  auto queued = [&r] {
    std::vector<int> ids;
    tagTaskInfo back;
    for (unsigned i = 0; r.Image_GetTask(1, 2, i, back) == S_OK; ++i) ids.push_back(back.functionId);
    return ids;
  };
  ASSERT_EQ(S_OK, run());
  const std::vector<PIXEL> alone = out;
  // Guards the comparison below: had the first run written nothing, all later runs would match it
  // with zeros and the test would prove nothing.
  ASSERT_NE(std::vector<PIXEL>(out.size(), 0), alone);
  const std::vector<int> list = queued();

  std::atomic<bool> stop{false};
  std::vector<std::thread> others;
  for (int t = 0; t < 2; ++t)
    others.emplace_back([&] {
      // Each pushing thread works with its own copy of the record, so the threads share the
      // buffer's list and no test data.
      tagTaskInfo record = exposure;
      while (!stop.load()) EXPECT_EQ(S_OK, r.Image_PushTask(1, 2, record));
    });
  others.emplace_back([&] {
    while (!stop.load()) queued();
  });
  for (int i = 0; i < 40; ++i) {
    const HRESULT hr = run();
    // A failure is recorded and the loop left with break instead of an ASSERT. An ASSERT would
    // return from the test here, past the lines that stop and join the threads, and destroying a
    // running thread ends the process.
    if (hr != S_OK || out != alone) {
      ADD_FAILURE() << "run " << i << ": hr " << std::hex << hr << ", pixels " << (out == alone ? "same" : "other");
      break;
    }
  }
  stop = true;
  for (auto& t : others) t.join();
  // The repeats took the place of the tasks they repeat: one more run
  // leaves the list a run alone leaves.
  EXPECT_EQ(S_OK, run());
  EXPECT_EQ(list, queued());
}

TEST(ImageRetouchImages, EffectReleasesDuringRunsWaitForThem) {
  // A release of the effect resources while another thread renders never
  // takes a processor from under the run: every run gives what it gives
  // alone, and the next run makes its processors again.
  ExposureImage image;
  ASSERT_EQ(S_OK, image.Set());
  CImageRetouch& r = image.r;
  std::vector<PIXEL>& out = image.out;
  auto run = [&] { return image.Run(); };
  ASSERT_EQ(S_OK, run());
  const std::vector<PIXEL> alone = out;
  std::atomic<bool> stop{false};
  // Releases without a pause for as long as the main thread renders, so that releases fall before,
  // between and during runs. Each must succeed, and none may change the pixels compared with the
  // first run.
  std::thread releaser([&] {
    while (!stop.load()) EXPECT_EQ(S_OK, r.ReleaseEffectResource());
  });
  for (int i = 0; i < 40; ++i) {
    const HRESULT hr = run();
    if (hr != S_OK || out != alone) {
      ADD_FAILURE() << "run " << i << ": hr " << std::hex << hr << ", pixels " << (out == alone ? "same" : "other");
      break;
    }
  }
  // The flag has to be set before the join, because the other thread leaves its loop on nothing
  // else and the join would wait for ever.
  stop = true;
  releaser.join();
}

TEST(ImageRetouchImages, PerformanceRecordsStayWithinTheCallersRoom) {
  Object o;
  // The switch is static and so shared with every other test in the process. It is noted here and
  // put back in the last line, since other tests rely on recording being off.
  const bool saved = RetouchModuleInfo::s_bEnablePerf;
  RetouchModuleInfo::s_bEnablePerf = true;
  // Records are accepted while the centre is armed, and they are kept under the pair it was armed
  // with. The same two numbers, 41 and 42, are what the query below has to name.
  g_PerformanceCenterPtr->Arm(41, 42);
  for (const char* name : {"one", "two", "three"})
    ASSERT_EQ(S_OK, g_PerformanceCenterPtr->PushPerformanceData(static_cast<PerfDataLevel>(6), name, 0.5, false));
  g_PerformanceCenterPtr->Disarm();
  unsigned n = 0;
  // With no array given, the call just reports how many records there are. A caller uses this
  // number to make room and then asks again, as the detection part of this test does.
  EXPECT_EQ(S_OK, o.retouch.Query_PerformanceData(41, 42, n, nullptr));
  EXPECT_EQ(3u, n);
  // Room for two: the third record is not written past the caller's array.
  _PERF records[3];
  std::strcpy(records[2].pPerfName, "sentinel");
  n = 2;
  EXPECT_EQ(S_OK, o.retouch.Query_PerformanceData(41, 42, n, records));
  EXPECT_STREQ("one", records[0].pPerfName);
  EXPECT_STREQ("two", records[1].pPerfName);
  EXPECT_STREQ("sentinel", records[2].pPerfName);

  // A timed detection leaves its record only when it succeeded, and the
  // centre is disarmed afterwards either way.
  Buffer source(16, 12, true);
  ASSERT_EQ(S_OK, o.retouch.SetImage(51, &source.data, ImageSetting{}));
  ASSERT_EQ(S_OK, o.retouch.RegisterImageRatio(51, 52, 1.0f, source.data));
  tagTaskInfo record;
  record.functionId = FUNCTION_DETECT_AUTO_TONE;
  tagTaskInfo denoise;
  denoise.functionId = FUNCTION_DETECT_AUTO_DENOISE;
  denoise.effectVersion = EFFECT_VERSION_4;
  EXPECT_EQ(E_INVALIDARG, o.retouch.Detect_AutoDenoise(51, 52, denoise));
  // A value other than the expected one is put in first, so the 0 read below must come from the
  // call. With recording on, no records means S_OK and a count of 0, not S_FALSE.
  n = 9;
  EXPECT_EQ(S_OK, o.retouch.Query_PerformanceData(51, 52, n, nullptr));
  EXPECT_EQ(0u, n) << "a failed detection leaves no record";
  ASSERT_EQ(S_OK, o.retouch.Detect_AutoTone(51, 52, record));
  EXPECT_EQ(S_OK, o.retouch.Query_PerformanceData(51, 52, n, nullptr));
  // The render inside the detection leaves its steps' records first.
  ASSERT_GE(n, 1u);
  std::vector<_PERF> detection(n);
  EXPECT_EQ(S_OK, o.retouch.Query_PerformanceData(51, 52, n, detection.data()));
  EXPECT_STREQ("Detect Auto Tone", detection.back().pPerfName);
  EXPECT_EQ(6, static_cast<int>(detection.back().ePerfLavel));
  // The centre refuses records once it is disarmed. This push fails just because the detection
  // above disarmed it on its way out, which is what is being checked.
  EXPECT_EQ(E_FAIL, g_PerformanceCenterPtr->PushPerformanceData(static_cast<PerfDataLevel>(6), "late", 0.1, false));
  RetouchModuleInfo::s_bEnablePerf = saved;
}

// ---- the whole-buffer family ----

TEST(ImageRetouchWholeBuffer, UnsupportedFormatsAndAbsentEffects) {
  Object o;
  CImageRetouch& r = o.retouch;
  Buffer in(6, 5, false), out(6, 5, false, 3, 4);
  const std::vector<BYTE> before = out.bytes;
  // Shares the pixels of the good input and differs in the format alone, so every failure with it
  // comes from the format and from nothing else.
  tagBufferData rgb = in.data;
  rgb.ePixelFormat = PIXEL_RGB24;
  tagToneSetting tone;
  tagWBSetting wb;
  {
    // Each half of a failed preparation names itself, as the buffer
    // control's combined preparation does.
    LogCapture log;
    EXPECT_EQ(E_FAIL, r.AdjustToneSetting(rgb, out.data, tone));
    EXPECT_TRUE(log.Contains("[Assert] m_fnPreProcessInputBuffer(bufferIn, pixelBufferIn) , Error! hr=80004001"));
    // The write-back still runs, fails on the working buffer never made and
    // leaves the output alone.
    EXPECT_TRUE(log.Contains("[Assert] m_fnPostProcessOutputBuffer(bufferOut, pixelBufferOut) , Error! hr=80000008"));
    EXPECT_TRUE(log.Contains("[Assert] m_fnPostProcessBuffer(input, output, PixelBufferIn, PixelBufferOut) , Error! "
                             "(No return) hr=80000008"));
    EXPECT_EQ(before, out.bytes);
    tagBufferData rgbOut = out.data;
    rgbOut.ePixelFormat = PIXEL_RGB24;
    EXPECT_EQ(E_FAIL, r.ToneEffect(in.data, rgbOut, tone));
    EXPECT_TRUE(log.Contains("[Assert] m_fnPreProcessOutputBuffer(bufferOut, pixelBufferOut) , Error! hr=80004001"));
  }
  EXPECT_EQ(E_FAIL, r.ToneEffect(rgb, out.data, tone));
  // For the same input ToneEffect gives plain E_FAIL, but this call answers with the bits of two
  // failure codes joined. The casts make the OR work on unsigned patterns before the result
  // becomes an HRESULT again.
  EXPECT_EQ(static_cast<HRESULT>(static_cast<unsigned>(E_NOTIMPL) | static_cast<unsigned>(E_FAIL)),
            r.WhiteBalanceEffect(rgb, out.data, wb));
  // Absent effects answer so, and an output that nobody wrote stays as it was.
  EXPECT_EQ(E_NOTIMPL, r.AdjustToneSetting(in.data, out.data, tone));
  EXPECT_EQ(E_NOTIMPL, r.ToneEffect(in.data, out.data, tone));
  EXPECT_EQ(E_NOTIMPL, r.WhiteBalanceEffect(in.data, out.data, wb));
  tagToneLevelSetting level;
  EXPECT_EQ(E_NOTIMPL, r.AdjustToneLevel(in.data, out.data, level, 0));
  EXPECT_EQ(before, out.bytes);
  tagGradientSetting gradient;
  tagBrushSetting brush;
  tagBrushPointArray points;
  EXPECT_EQ(E_INVALIDARG, r.GradientEffect(in.data, out.data, gradient));
  EXPECT_EQ(E_INVALIDARG, r.BrushEffect(in.data, out.data, brush, points));
  // The count now claims 24 points while the point array is still as it was made. The call has to
  // refuse this as it refused the untouched setting, and must not read or draw by the count alone.
  brush.nCount = 24;
  EXPECT_EQ(E_INVALIDARG, r.BrushEffect(in.data, out.data, brush, points));
  EXPECT_EQ(before, out.bytes);
  // The information calls.
  tagSharpenSetting sharp;
  EXPECT_EQ(E_NOTIMPL, r.GetResizeSharpSetting(1, 1, 1, 1, sharp));
  EXPECT_EQ(E_FAIL, r.GetAutoWhiteBalance(in.data, nullptr, nullptr));
  // The white-balance queries answer through the colour-temperature object.
  const double warm[3] = {200, 150, 100}, black[3] = {0, 0, 0};
  double temperature = 0, tint = 0;
  EXPECT_EQ(S_OK, r.GetDropperWhiteBalance(warm, &temperature, &tint, 255));
  // Red above green above blue is a warm colour, so the temperature must come out on the low side.
  // The test accepts a range, because the exact figure belongs to the conversion and not to this
  // call.
  EXPECT_TRUE(temperature >= 2000 && temperature < 5000) << temperature;
  EXPECT_EQ(E_POINTER, r.GetDropperWhiteBalance(warm, nullptr, &tint, 255));
  // The XYZ values of the D50 white, normalised to Y = 1, so the answer should lie near 5000
  // kelvin. The tolerance leaves room for the approximation, and the black point below, which has
  // no chromaticity, is refused.
  const double d50[3] = {0.9642, 1.0, 0.8249};
  EXPECT_EQ(S_OK, r.GetWhitePointValue(d50, &temperature, &tint));
  EXPECT_NEAR(5000, temperature, 150);
  EXPECT_EQ(E_INVALIDARG, r.GetWhitePointValue(black, &temperature, &tint));
  EXPECT_EQ(S_OK, r.GetHistogramStrategy(nullptr));
  // The pointer is checked first: null gives E_POINTER even though the call, given a valid record,
  // answers that it is not implemented.
  EXPECT_EQ(E_POINTER, r.GetToneMappingInfo(nullptr));
  tagToneMappingInfo mapping;
  EXPECT_EQ(E_NOTIMPL, r.GetToneMappingInfo(&mapping));
  EXPECT_EQ(E_POINTER, r.GetToneCurveInfo(tagToneCurveRGBSetting{}, nullptr));
  EXPECT_EQ(E_FAIL, r.GetAutoToneSetting(rgb, tone));
  EXPECT_EQ(E_NOTIMPL, r.GetAutoToneSetting(in.data, tone));
  tagSpotRemoveSetting spot;
  spot.nSrcX = 5;
  EXPECT_EQ(E_NOTIMPL, r.SpotRemoveDetection(in.data, spot));
  EXPECT_EQ(5, spot.nSrcX);
}

// The calls reach the handler: its own lines come before the call's failure
// line, and the clarity call logs none of its worker results.
TEST(ImageRetouchWholeBuffer, WorkerLinesComeFromTheHandler) {
  Object o;
  CImageRetouch& r = o.retouch;
  Buffer in(6, 5, false), out(6, 5, false, 3, 4);
  LogCapture log;
  tagToneSetting tone;
  EXPECT_EQ(E_NOTIMPL, r.ToneEffect(in.data, out.data, tone));
  EXPECT_TRUE(log.Contains("AdjustToneSetting start"));
  EXPECT_TRUE(log.Contains("[Assert] m_EffectHandler.ToneEffect(pixelROIIn, pixelROIOut, toneSetting) , Error! (No "
                           "return) hr=80004001"));
  tagSharpenSetting sharp;
  EXPECT_EQ(E_NOTIMPL, r.SharpnessEffect(in.data, out.data, sharp, 0));
  const char* const sharpLines[] = {
      "[Assert] m_EffectHandler.CreateSharpnessMask(PixelBufferIn, sharpenSetting, sharpnessData) , Error! (No "
      "return) hr=80004001",
      "[Assert] m_EffectHandler.GetSharpnessMask(PixelBufferIn, sharpenSetting, sharpnessData) , Error! (No "
      "return) hr=80004001",
      "[Assert] ApplySharpness(input, output, sharp, sharpnessData) , Error! hr=80004001",
      "[Assert] m_EffectHandler.SharpnessEffect(pixelROIIn, pixelROIOut, sharpenSetting, sharpnessData) , Error! (No "
      "return) hr=80004001"};
  for (const char* line : sharpLines) EXPECT_TRUE(log.Contains(line)) << line;
  // The earlier calls have already logged failures, so the log is not empty here. The loop below
  // starts at this index and looks just at the lines that the clarity call added.
  const size_t before = log.Lines().size();
  tagClaritySetting clarity;
  EXPECT_EQ(E_NOTIMPL, r.ClarityEffect(in.data, out.data, clarity));
  for (size_t i = before; i < log.Lines().size(); ++i)
    EXPECT_EQ(std::string::npos, log.Lines()[i].find("[Assert]")) << log.Lines()[i];
}

// The detection runs the analyser's detector on the caller's buffer and
// writes the record back also when it fails.
TEST(ImageRetouchWholeBuffer, RedEyeDetectionFillsTheRecord) {
  Object o;
  Buffer in(40, 30, true, 0);
  // Every byte is the same, so each 16-bit value is 0x4040 and the picture has no structure. The
  // detector has nothing to find, and the confidence below belongs to that case.
  std::fill(in.bytes.begin(), in.bytes.end(), BYTE{0x40});
  tagRedEyeDetectionSetting detect;
  CropRotateSetting& rect = detect.cropRotateSetting;
  rect.nLeft = 10, rect.nTop = 8, rect.nWidth = 12, rect.nHeight = 10;
  tagRedEyeRecoverySetting eye;
  // The byte is set so that its return to 0 can be seen: it shows that the whole record was
  // written back, here after a success and below after a failure.
  eye.bReserved[0] = 9;
  EXPECT_EQ(S_OK, o.retouch.RedEyeDetection(in.data, detect, eye));
  EXPECT_EQ(70, eye.nConfidenceLevel);  // a uniform rectangle: the hybrid detector's guess
  // The rectangle starts at (10, 8) and is 12 by 10, so it ends at 22 and 18. The centre has to be
  // in picture coordinates; one given relative to the rectangle could fall outside these limits.
  EXPECT_TRUE(eye.nCx > 10 && eye.nCx < 22 && eye.nCy > 8 && eye.nCy < 18) << eye.nCx << ", " << eye.nCy;
  EXPECT_GT(eye.nSemiMajor, 0);
  EXPECT_EQ(0, eye.bReserved[0]);

  tagRedEyeRecoverySetting kept;
  kept.nCx = 5, kept.nDarkenLevel = 80, kept.bReserved[0] = 9;
  // The rectangle starts at 10, so a width of 31 ends at 41 in a picture 40 wide. The detection
  // fails, and the fields the caller had set have to come back as they were.
  rect.nWidth = 31;  // one past the picture's right edge
  EXPECT_EQ(E_FAIL, o.retouch.RedEyeDetection(in.data, detect, kept));
  EXPECT_EQ(5, kept.nCx);
  EXPECT_EQ(80, kept.nDarkenLevel);
  EXPECT_EQ(0, kept.bReserved[0]);
}

TEST(ImageRetouchWholeBuffer, RedEyeRecoveryGreysThePupil) {
  // A 16-bit picture of one grey with a red pixel at (6, 5).
  Object o;
  Buffer in(12, 10, true, 0), out(12, 10, true, 0);
  auto set = [&](int x, int y, int c, PIXEL v) { std::memcpy(&in.bytes[y * in.data.nStride + x * 8 + c * 2], &v, 2); };
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x)
      for (int c = 0; c < 4; ++c) set(x, y, c, 30000);
  set(6, 5, 2, 60000), set(6, 5, 1, 0), set(6, 5, 0, 0);
  tagRedEyeRecoverySetting eye;
  eye.nCx = 6, eye.nCy = 5, eye.nSemiMajor = eye.nSemiMinor = 1, eye.nOuterSemiMajor = eye.nOuterSemiMinor = 2;
  eye.nDarkenLevel = 100;
  ASSERT_EQ(S_OK, o.retouch.RedEyeRecovery(in.data, out.data, eye));
  // All three colour channels have to end at the same value, so the pupil has turned grey as well
  // as dark. The pixel at (0, 0) is outside the outer axes of 2 around (6, 5) and keeps its value.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(1063, out.Value(6, 5, c)) << c;
  EXPECT_EQ(30000, out.Value(0, 0, 2));
  EXPECT_EQ(1, eye.nSemiMajor);  // the caller's record keeps its axes
}

TEST(ImageRetouchWholeBuffer, ExposureMarksThroughBothForms) {
  tagtOvUdExposureSetting marks;
  marks.nOverThreshold = 200;
  marks.nUnderThreshold = 50;
  marks.overColor = {255, 0, 0};
  marks.underColor = {0, 0, 255};
  // Expected value of one channel after marking.
  auto expected = [&](const Buffer& src, int x, int y, int c) {
    // The luminance weights are 0.11 for blue, 0.3 for red and 0.59 for green: B 100, G 200, R 50
    // give 11 + 15 + 118 = 144. Keep the grouping of the sum, as another one may round
    // differently, and L is compared right at the thresholds.
    const double L = src.Value(x, y, 0) * 0.11 + (src.Value(x, y, 2) * 0.3 + src.Value(x, y, 1) * 0.59);
    if (c == 3) return src.Value(x, y, 3);
    // Both thresholds belong to their range, so an L of exactly 50 or 200 is marked. The under
    // threshold is tested first and wins if the two ranges overlap. The 144 above lies between
    // them and leaves the pixel as it is. Alpha has already been returned and is never painted.
    const ColorSpace* paint = L <= 50 ? &marks.underColor : L >= 200 ? &marks.overColor : nullptr;
    if (!paint) return src.Value(x, y, c);
    return c == 0 ? paint->nB : c == 1 ? paint->nG : paint->nR;
  };
  {
    // Two buffers, 8-bit, a region: the input everywhere, marks inside.
    Object o;
    Buffer in(30, 25, false), out(30, 25, false, 5, 3);
    // The region is given as left, top, right, bottom, with the right and bottom edges outside it:
    // here x and y run from 10 to 19, which is what the inside test in the loop says.
    in.data.rectROI = {10, 10, 20, 20};
    ASSERT_EQ(S_OK, o.retouch.OvUdExpsrImage(in.data, out.data, marks));
    for (int y = 0; y < 25; ++y)
      for (int x = 0; x < 30; ++x)
        for (int c = 0; c < 4; ++c) {
          const bool inside = x >= 10 && x < 20 && y >= 10 && y < 20;
          ASSERT_EQ(inside ? expected(in, x, y, c) : in.Value(x, y, c), out.Value(x, y, c)) << x << "," << y;
        }
  }
  {
    // In place, one 16-bit buffer: marked inside its region only.
    Object o;
    signed char on = 1;
    ASSERT_EQ(S_OK, o.retouch.ConfigProperty(RETOUCH_PROPERTY_SET_INTERNAL_INPLACE, 1, &on));
    Buffer buf(12, 9, true);
    // Clears the high byte of each little-endian 16-bit value, so the channels run from 0 to 255.
    // The thresholds of 200 and 50 then mean the same as in the 8-bit case, and the channel
    // boundary is lowered to 255 to match.
    for (size_t i = 0; i < buf.bytes.size(); i += 2) buf.bytes[i + 1] = 0;  // values 0..255
    buf.data.nChannelBoundary = 255;
    // The call overwrites its input, so the expected values have to come from a copy taken before
    // it. The copy owns its bytes, and Value reads those.
    const Buffer original = buf;
    buf.data.pBuffer = buf.bytes.data();
    buf.data.rectROI = {2, 3, 8, 7};
    ASSERT_EQ(S_OK, o.retouch.OvUdExpsrImage(buf.data, buf.data, marks));
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 12; ++x)
        for (int c = 0; c < 4; ++c) {
          const bool inside = x >= 2 && x < 8 && y >= 3 && y < 7;
          ASSERT_EQ(inside ? expected(original, x, y, c) : original.Value(x, y, c), buf.Value(x, y, c));
        }
  }
  // The chunked twin runs the same frame on row tables: the input outside
  // the region, marks inside; in place, only the region changes.
  auto rows = [](Buffer& b, std::vector<BYTE*>& table) {
    table.clear();
    for (int y = 0; y < b.data.nHeight; ++y) table.push_back(b.bytes.data() + static_cast<size_t>(y) * b.data.nStride);
    tagBufferDataChunk chunk;
    chunk.ppBuffer = table.data();
    chunk.nWidth = b.data.nWidth;
    chunk.nHeight = b.data.nHeight;
    chunk.nStride = b.data.nStride;
    chunk.nColorDepth = b.data.nColorDepth;
    chunk.nChannelBoundary = b.data.nChannelBoundary;
    chunk.ePixelFormat = b.data.ePixelFormat;
    chunk.rectROI = b.data.rectROI;
    return chunk;
  };
  for (const bool inPlace : {false, true}) {
    Object o;
    signed char on = inPlace ? 1 : 0;
    ASSERT_EQ(S_OK, o.retouch.ConfigProperty(RETOUCH_PROPERTY_SET_INTERNAL_INPLACE, 1, &on));
    Buffer in(30, 25, false), out(30, 25, false, 3, 3);
    in.data.rectROI = {10, 10, 20, 20};
    const Buffer original = in;
    std::vector<BYTE*> inRows, outRows;
    // In place, both chunks share one row table and so the same pixels, and the second buffer is
    // not used. Otherwise the output gets a table of its own over its own bytes.
    tagBufferDataChunk src = rows(in, inRows), dst = inPlace ? src : rows(out, outRows);
    ASSERT_EQ(S_OK, o.retouch.OvUdExpsrImage(src, dst, marks)) << inPlace;
    const Buffer& result = inPlace ? in : out;
    for (int y = 0; y < 25; ++y)
      for (int x = 0; x < 30; ++x)
        for (int c = 0; c < 4; ++c) {
          const bool inside = x >= 10 && x < 20 && y >= 10 && y < 20;
          ASSERT_EQ(inside ? expected(original, x, y, c) : original.Value(x, y, c), result.Value(x, y, c))
              << inPlace << " " << x << "," << y;
        }
  }
}

TEST(ImageRetouchWholeBuffer, TwoBufferCopiesStayInsideBothBuffers) {
  tagtOvUdExposureSetting marks;
  marks.nOverThreshold = 60000;
  marks.nUnderThreshold = 1000;
  Object o;
  // An output of another size is refused before anything is written.
  Buffer in(20, 10, false), small(8, 4, false);
  in.data.rectROI = {0, 0, 20, 10};
  const std::vector<BYTE> before = small.bytes;
  EXPECT_EQ(E_INVALIDARG, o.retouch.OvUdExpsrImage(in.data, small.data, marks));
  EXPECT_EQ(before, small.bytes);
  // 16-bit buffers used where they lie, with different row padding: the
  // output equals the marked input, and the output's padding is not written.
  Buffer in16(9, 7, true, 0), out16(9, 7, true, 11, 5);
  in16.data.rectROI = {1, 1, 8, 6};
  const std::vector<BYTE> padBefore = out16.bytes;
  ASSERT_EQ(S_OK, o.retouch.OvUdExpsrImage(in16.data, out16.data, marks));
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 9; ++x) {
      const bool inside = x >= 1 && x < 8 && y >= 1 && y < 6;
      if (!inside) {
        ASSERT_EQ(in16.Value(x, y, 0), out16.Value(x, y, 0)) << x << "," << y;
      }
      ASSERT_EQ(in16.Value(x, y, 3), out16.Value(x, y, 3));
    }
    // Bytes 72 to 93 of each output row are padding. They are compared with the snapshot, since a
    // copy of whole strides would write into them.
    for (int b = 9 * 8; b < out16.data.nStride; ++b)
      ASSERT_EQ(padBefore[static_cast<size_t>(y) * out16.data.nStride + b],
                out16.bytes[static_cast<size_t>(y) * out16.data.nStride + b]);
  }
}

TEST(ImageRetouchWholeBuffer, GetOvUdExpsrImageRegionsAndRedEyeCentre) {
  tagtOvUdExposureSetting marks;
  // Every pixel is at or below the under threshold or at or above the over one.
  marks.nOverThreshold = 120;
  marks.nUnderThreshold = 130;
  marks.overColor = {1, 2, 3};
  marks.underColor = {4, 5, 6};
  Object o;
  Buffer a(20, 20, false), b(20, 20, false);
  a.data.rectROI = {0, 0, 10, 10};
  b.data.rectROI = {0, 0, 20, 20};
  {
    LogCapture log;
    // The regions are 10 by 10 and 20 by 20. This call requires the same size for both and refuses
    // the pair, although the two buffers themselves are equally large.
    EXPECT_EQ(E_INVALIDARG, o.retouch.GetOvUdExpsrImage(a.data, b.data, marks));
    EXPECT_TRUE(log.Contains("[GetOvUdExpsrImage] FAIL: Input ROI W, H != Output ROI W, H. "));
  }
  // Two empty regions on one buffer mark the whole buffer.
  a.data.rectROI = {};
  ASSERT_EQ(S_OK, o.retouch.GetOvUdExpsrImage(a.data, a.data, marks));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_TRUE(a.Value(x, y, 2) == 1 || a.Value(x, y, 2) == 4);
  // Equal regions at different places: only the output's region changes.
  Buffer src(16, 12, false), dst(16, 12, false, 3, 8);
  // Both regions are 4 by 4 but lie at (0, 0) and at (10, 6). The places may differ as long as the
  // sizes agree, and the marks go to the output's place.
  src.data.rectROI = {0, 0, 4, 4};
  dst.data.rectROI = {10, 6, 14, 10};
  const Buffer untouched = dst;
  ASSERT_EQ(S_OK, o.retouch.GetOvUdExpsrImage(src.data, dst.data, marks));
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool inside = x >= 10 && x < 14 && y >= 6 && y < 10;
      if (inside) {
        ASSERT_TRUE(dst.Value(x, y, 2) == 1 || dst.Value(x, y, 2) == 4);
      } else {
        ASSERT_EQ(untouched.Value(x, y, 2), dst.Value(x, y, 2));
      }
    }
  {
    // A region of an input the buffer control cannot read names the half
    // of the region preparation that failed.
    LogCapture log;
    tagBufferData rgb = src.data;
    rgb.ePixelFormat = PIXEL_RGB24;
    EXPECT_EQ(E_FAIL, o.retouch.GetOvUdExpsrImage(rgb, dst.data, marks));
    EXPECT_TRUE(log.Contains("[Assert] m_fnPreProcessInputBufferROI(bufferIn, pixelBufferIn, srcROI) , Error! hr="));
  }

  tagRedEyeRecoverySetting eye;
  eye.nCx = 150;
  eye.nCy = 80;
  Buffer big(320, 260, false), bigOut(320, 260, false);
  // The region starts at (100, 50), so the eye at (150, 80) in the picture becomes (50, 30) within
  // it. The call writes the moved centre back into the caller's record, so using that record a
  // second time would move it again.
  big.data.rectROI = {100, 50, 300, 250};
  EXPECT_EQ(S_OK, o.retouch.RedEyeRecoveryEffect(big.data, bigOut.data, eye));
  EXPECT_EQ(50, eye.nCx);
  EXPECT_EQ(30, eye.nCy);
}

TEST(ImageRetouchWholeBuffer, HistogramAndPixelInfo) {
  Object o;
  Buffer in(7, 5, false);
  tagHistogramDist dist;
  tagCropRotateSetting crop;
  crop.nWidth = 7;
  crop.nHeight = 5;
  ASSERT_EQ(S_OK, o.retouch.GetHistogram(in.data, crop, &dist));
  // The crop covers the whole picture, so each of the 7 * 5 = 35 pixels is counted once. The row
  // padding must not be counted.
  EXPECT_EQ(35, dist.nTotalCount);

  tagPixelInfo info;
  Buffer px(3, 2, false);
  // The bytes are blue, green, red and alpha, and the record below gives them as red, green, blue:
  // 30, 20, 10.
  px.bytes[0] = 10, px.bytes[1] = 20, px.bytes[2] = 30, px.bytes[3] = 255;
  // Columns run from 0 to 2, so x = 3 is the first one outside. The row padding means that this
  // address still lies within the buffer, so the call has to check the width and not just the
  // memory.
  EXPECT_EQ(E_FAIL, o.retouch.GetPixelInfo(px.data, 3, 0, &info));
  EXPECT_EQ(E_POINTER, o.retouch.GetPixelInfo(px.data, 0, 0, nullptr));
  ASSERT_EQ(S_OK, o.retouch.GetPixelInfo(px.data, 0, 0, &info));
  EXPECT_EQ(30, info.RGB[0]);
  EXPECT_EQ(20, info.RGB[1]);
  EXPECT_EQ(10, info.RGB[2]);
  EXPECT_EQ(0, info.ROMMRGB[0]);  // neither flag set: only the values
  info.bGetROMMRGB = 1;
  info.bGetHSV = 1;
  px.data.eColorSpace = ROMMRGB_SPACE;
  ASSERT_EQ(S_OK, o.retouch.GetPixelInfo(px.data, 0, 0, &info));
  // The value is encoded with a gamma of 1.8: 30 / 255 is about 0.118, raised to 1 / 1.8 it gives
  // about 0.305, and scaled to 255 and rounded it becomes 78.
  EXPECT_EQ(static_cast<int>(std::pow(30 / 255.0, 1 / 1.8) * 255 + 0.5), info.ROMMRGB[0]);
}

// ---- configuration from the environment, in a child process ----

TEST(ImageRetouchEnvironment, SwitchesOverrideProperties) {
  if (!std::getenv("VX_RETOUCH_ENV_CHILD")) GTEST_SKIP() << "runs in the child of the next test";
  Object o;
  EXPECT_TRUE(o.retouch.GetSetting().bEnableCacheImage);
  EXPECT_EQ(1, RetouchDebug::s_bEnableOCL);  // 257 keeps its low 8 bits
  EXPECT_FALSE(o.retouch.GetSetting().bEnableBlock);
  signed char off = 0, on = 1;
  // The property call still reports success, but the setting stays on: a switch from the
  // environment outranks the property. A caller cannot tell this from the result code.
  EXPECT_EQ(S_OK, o.retouch.ConfigProperty(RETOUCH_PROPERTY_SET_ENABLE_CACHEIMAGE, 1, &off));
  EXPECT_TRUE(o.retouch.GetSetting().bEnableCacheImage);
  // "EnablePerf" 2 hands the switch back to the property.
  EXPECT_EQ(S_OK, o.retouch.ConfigProperty(RETOUCH_PROPERTY_SET_ENABLE_PERF, 1, &on));
  EXPECT_TRUE(o.retouch.GetSetting().bEnablePerf);
  EXPECT_TRUE(RetouchModuleInfo::s_bEnablePerf);
  // With recording on the query answers S_OK and sets the count to 0. In the test above with
  // recording off, the same call gave S_FALSE and left the count alone.
  unsigned n = 3;
  EXPECT_EQ(S_OK, o.retouch.Query_PerformanceData(1, 1, n, nullptr));
  EXPECT_EQ(0u, n);
}

TEST(ImageRetouchEnvironment, ChildProcessReadsTheSwitches) {
  // Keeps the child, which has this variable set, from starting a child of its own.
  if (std::getenv("VX_RETOUCH_ENV_CHILD")) GTEST_SKIP();
  char self[PATH_MAX] = {};
  // readlink does not end the text with a zero. The array is cleared beforehand and one byte is
  // held back from the call, so the path is terminated even if it fills the space.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
  const vxtest::ProcessResult result = vxtest::RunProcess(
      self, {self, "--gtest_filter=ImageRetouchEnvironment.SwitchesOverrideProperties"}, ".",
      {{"VX_RETOUCH_ENV_CHILD", "1"},
       {"VxImageRetouch_EnableCacheImage", "1"},
       {"VxImageRetouch_EnableOCL", "257"},
       {"VxImageRetouch_EnableBlockProcessing", "0"},
       {"VxImageRetouch_EnablePerf", "2"}});
  EXPECT_EQ(0, result.exitStatus) << result.out << result.err;
  // The exit status alone is not enough, because a run whose filter matches nothing, or whose test
  // is skipped, also ends with 0. This line makes sure that the one test really ran and passed.
  EXPECT_NE(std::string::npos, result.out.find("[  PASSED  ] 1 test")) << result.out;
}

}  // namespace
