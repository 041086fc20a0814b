// Object clone through the pipeline: the generate-object setting, the
// image's object generator and its cache against the fake version-5 engine
// (its clone copies the planes it is handed, scaled by nearest neighbour,
// and logs its calls), the apply step, and object records rendered under
// every tiling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FakeCloneEngine.h"
#include "LogCapture.h"
#include "WholeImage.h"
#include "kit/PipelineKit.h"
#include "kit/TileMatrix.h"
#include "retouch/effect/detail/NoiseSetting.h"
#include "retouch/effect/face/ObjectGenerateSetting.h"
#include "retouch/effect/face/SpotGenerateSetting.h"
#include "retouch/effect/masks/SelectionTool.h"
#include "retouch/exec/ColorTransform.h"
#include "retouch/exec/RetouchHolders.h"
#include "retouch/loaders/ModuleInfo.h"
#include "retouch/tasks/ObjectGenerator.h"
#include "retouch/tasks/SpotObjectCaches.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/LocalProcessors.h"
#include "retouch/vocabulary/TaskInfo.h"

using namespace pipelinekit;

namespace {

tagObjectCloneSetting Object(int nMaskID, ROI src, int dstLeft, int dstTop, int nMode = 0, float fScale = 1.0f,
                             CloneBlendType blend = PREVIEW) {
  tagObjectCloneSetting s;
  s.nMaskType = FUNCTION_SET_SELECTION_LINE;
  s.nMaskID = nMaskID;
  s.rectSrc = src;
  s.rectDst = ROI{dstLeft, dstTop, src.nWidth, src.nHeight, 0.0f};
  s.nMode = nMode;
  s.fScale = fScale;
  s.nBlendType = blend;
  return s;
}

int Count(const LogCapture& log, const std::string& text) {
  int n = 0;
  for (const std::string& line : log.Lines()) n += line.find(text) != std::string::npos;
  return n;
}

std::string Str(const tagVxRECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + ")";
}

// ---------------------------------------------------------------------------
// The setting

TEST(ObjectGenerateSetting, ComparesRecordsAndMergesByMask) {
  const tagObjectCloneSetting a = Object(3, ROI{1, 2, 3, 4, 0.0f}, 5, 6);
  const CObjectGenerateSetting one(a);
  EXPECT_EQ(FUNCTION_INTERNAL_GENERATE_OBJECT, one.eFunctionID);
  EXPECT_EQ(67, one.nSettingID);
  EXPECT_EQ(SETTING_CLASS_MASK_ARRAY, one.eSettingClass);
  ASSERT_EQ(1u, one.m_vecMaskType.size());
  EXPECT_EQ(FUNCTION_EFFECTINFO_COMPMASK, one.m_vecMaskType[0]);
  EXPECT_EQ(3, one.m_vecMaskID[0]);

  const auto differs = [&](auto change) {
    tagObjectCloneSetting b = a;
    change(b);
    return !one.IsEqual(std::unique_ptr<CBaseTaskInfo>(CObjectGenerateSetting(b).DeepCopy()).get());
  };
  EXPECT_FALSE(differs([](tagObjectCloneSetting&) {}));
  EXPECT_FALSE(differs([](tagObjectCloneSetting& b) { b.rectSrc.fAngle = 30.0f; }));
  EXPECT_FALSE(differs([](tagObjectCloneSetting& b) { b.rectDst.fAngle = 1.0f; }));
  EXPECT_FALSE(differs([](tagObjectCloneSetting& b) { b.bReserved[5] = 9; }));
  EXPECT_TRUE(differs([](tagObjectCloneSetting& b) { b.rectDst.nTop = 7; }));
  EXPECT_TRUE(differs([](tagObjectCloneSetting& b) { b.rectSrc.nHeight = 5; }));
  EXPECT_TRUE(differs([](tagObjectCloneSetting& b) { b.nMode = 1; }));
  EXPECT_TRUE(differs([](tagObjectCloneSetting& b) { b.fScale = 1.5f; }));
  EXPECT_TRUE(differs([](tagObjectCloneSetting& b) { b.nBlendType = PRODUCTION; }));
  EXPECT_TRUE(differs([](tagObjectCloneSetting& b) { b.nMaskID = 4; }));
  tagObjectCloneSetting nan = a;
  nan.fScale = std::nanf("");
  const CObjectGenerateSetting withNan(nan);
  EXPECT_FALSE(withNan.IsEqual(&withNan));

  // The later record of one mask stands; another mask is appended.
  CObjectGenerateSetting list(a);
  const CObjectGenerateSetting moved(Object(3, ROI{1, 2, 3, 4, 0.0f}, 9, 9)), other(Object(8, ROI{0, 0, 2, 2, 0.0f}, 4, 4));
  EXPECT_EQ(S_OK, list.Merge(&moved));
  EXPECT_EQ(S_OK, list.Merge(&other));
  ASSERT_EQ(2u, list.m_vecObjects.size());
  EXPECT_EQ(9, list.m_vecObjects[0].rectDst.nLeft);
  EXPECT_EQ(8, list.m_vecMaskID[1]);
  EXPECT_EQ(E_INVALIDARG, list.Merge(nullptr));
  CNoSettingTask apply(FUNCTION_SET_APPLY_OBJECT);
  EXPECT_EQ(E_INVALIDARG, list.Merge(&apply));
  tagTaskInfo record;
  EXPECT_EQ(E_INVALIDARG, list.GetTrTaskInfo(record));
  LogCapture log;
  const CObjectGenerateSetting none(static_cast<const CObjectGenerateSetting*>(nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnVoid_] pObjectSetting is nullptr!"));
  EXPECT_EQ(nullptr, none.DeepCopy());
}

// ---------------------------------------------------------------------------
// The generator

using Engine = FakeCloneEngine;

// Selection outlines as runs of whole rows.
struct Selections {
  void Add(int nMaskID, int x, int y0, int y1, int length) {
    auto& lines = runs[nMaskID];
    for (int y = y0; y < y1; ++y) lines.push_back(tagSelectionLine{short(x), short(y), short(length)});
    tagSelectionLineSet set;
    set.nMaskID = nMaskID;
    set.nLength = int(lines.size());
    set.selectionLine = lines.data();
    data.m_selectionLineSet[nMaskID] = set;
  }
  std::map<int, std::vector<tagSelectionLine>> runs;
  SelectionData data;
};

// Four objects on a 60 x 40 picture: A clones its place 25 columns right; B,
// doubled, takes its pixels from where A's result lies; C removes its place,
// filled from 15 columns right; D copies itself in place, inside B's result
// but apart from A's.
std::vector<tagObjectCloneSetting> FourObjects() {
  return {Object(7, ROI{5, 5, 10, 8, 0.0f}, 30, 6), Object(8, ROI{35, 10, 6, 6, 0.0f}, 45, 20, 0, 2.0f),
          Object(9, ROI{5, 25, 8, 6, 0.0f}, 20, 28, 1, 1.0f, PRODUCTION), Object(10, ROI{50, 28, 4, 4, 0.0f}, 50, 28)};
}

struct GeneratorFixture {
  GeneratorFixture() {
    selections.Add(7, 6, 5, 13, 8);
    selections.Add(9, 5, 25, 31, 6);
  }
  Selections selections;
  CObjectCloneDataCache cache{nullptr};
  CObjectGenerator generator{&selections.data, &cache};
  Image16 picture = MakeImage16(60, 40, 3, 7);
  tagBufferData source = picture.AsBuffer(sRGB64_SPACE);
  std::set<int> processed;

  HRESULT Render(const std::vector<tagObjectCloneSetting>& objects, const CNoiseSetting& noise = CNoiseSetting()) {
    for (size_t i = 0; i < objects.size(); ++i) {
      const HRESULT hr = generator.AddObject(objects[i], int(i), source.nWidth, source.nHeight);
      if (hr != S_OK) return hr;
    }
    const HRESULT hr = generator.UpdateObjectCount(int(objects.size()));
    return hr != S_OK ? hr : generator.GenerateObjects(source, noise, 3, processed);
  }
  // Object n's stored planes and the rectangle they cover.
  tagVxRECT Result(int n, tagPixelBuffer* planes) const {
    int nMode = 0;
    tagVxRECT select, shift;
    EXPECT_EQ(S_OK, cache.GetObjectPatch(n, nMode, select, shift, planes));
    return ObjectResultRect(nMode, select, shift);
  }
};

TEST(ObjectGenerator, RegionsOfARecordAreTheGrownPlaceAndItsMovedImage) {
  const struct Case {
    tagObjectCloneSetting s;
    tagVxRECT select, shift;
  } cases[] = {
      // Not moved: the moved rectangle is the grown place.
      {Object(1, ROI{10, 10, 8, 6, 0.0f}, 10, 10), {9, 9, 19, 17}, {9, 9, 19, 17}},
      // At the picture's corner the grown place is clamped: one pixel less.
      {Object(1, ROI{0, 0, 8, 6, 0.0f}, 0, 0), {0, 0, 9, 7}, {0, 0, 9, 7}},
      {Object(1, ROI{5, 5, 10, 8, 0.0f}, 30, 6), {4, 4, 16, 14}, {29, 5, 41, 15}},
      {Object(1, ROI{35, 10, 6, 6, 0.0f}, 45, 20, 0, 2.0f), {34, 9, 42, 17}, {40, 15, 56, 31}},
      // Moved half out of the picture: only the part whose image stays in.
      {Object(1, ROI{40, 10, 10, 4, 0.0f}, 50, 10), {39, 9, 50, 15}, {49, 9, 60, 15}},
  };
  CObjectCloneDataCache cache(nullptr);
  SelectionData selection;
  CObjectGenerator generator(&selection, &cache);
  for (const Case& c : cases) {
    tagVxRECT select, shift;
    ASSERT_EQ(S_OK, generator.GetObjectROIs(c.s, 60, 40, select, shift));
    EXPECT_EQ(Str(c.select), Str(select));
    EXPECT_EQ(Str(c.shift), Str(shift));
  }
  tagVxRECT select, shift;
  EXPECT_EQ(E_INVALIDARG, generator.GetObjectROIs(Object(1, ROI{1, 1, 4, 4, 0.0f}, 3, 3, 0, 0.0f), 60, 40, select, shift));
  EXPECT_EQ(E_INVALIDARG, generator.AddObject(Object(1, ROI{1, 1, 4, 4, 0.0f}, 3, 3), 1, 60, 40));
  CObjectGenerator orphan(&selection, nullptr);
  LogCapture log;
  EXPECT_EQ(E_POINTER, orphan.AddObject(cases[0].s, 0, 60, 40));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_pObjectDataCache is nullptr!"));
  std::set<int> processed;
  tagBufferData none;
  EXPECT_EQ(E_POINTER, orphan.GenerateObjects(none, CNoiseSetting(), 3, processed));
  CObjectGenerator noSelection(nullptr, &cache);
  EXPECT_EQ(E_POINTER, noSelection.GenerateObjects(none, CNoiseSetting(), 3, processed));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_pSelectionData is nullptr!"));
}

TEST(ObjectGenerator, ResultsAreTheEnginesCopiesInListOrder) {
  Engine engine;
  GeneratorFixture f;
  ASSERT_EQ(S_OK, f.Render(FourObjects()));
  EXPECT_EQ((std::set<int>{0, 1, 2, 3}), f.processed);
  const auto src = [&](int k, int64_t x, int64_t y) { return f.picture.at(int(x), int(y))[k]; };
  // The picture after A: A's result pasted at its moved rectangle.
  const auto afterA = [&](int k, int64_t x, int64_t y) {
    return x >= 29 && x < 41 && y >= 5 && y < 15 ? src(k, x - 25, y - 1) : src(k, x, y);
  };
  const auto afterB = [&](int k, int64_t x, int64_t y) {
    return x >= 40 && x < 56 && y >= 15 && y < 31 ? afterA(k, 34 + (x - 40) / 2, 9 + (y - 15) / 2) : afterA(k, x, y);
  };
  const std::function<PIXEL(int, int64_t, int64_t)> expect[] = {
      afterA, afterB, [&](int k, int64_t x, int64_t y) { return src(k, x + 15, y + 3); }, afterB};
  const char* rects[] = {"(29, 5, 41, 15)", "(40, 15, 56, 31)", "(4, 24, 14, 32)", "(49, 27, 55, 33)"};
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    tagPixelBuffer planes[3];
    const tagVxRECT r = f.Result(n, planes);
    EXPECT_EQ(rects[n], Str(r));
    EXPECT_FALSE(f.cache.IsObjectUpdate(n));
    for (int k = 0; k < 3; ++k) {
      ASSERT_NE(nullptr, planes[k].pBuffer);
      EXPECT_EQ(sRGB64_SPACE, planes[k].eColorSpace);
      for (int64_t y = r.top; y < r.bottom; ++y)
        for (int64_t x = r.left; x < r.right; ++x)
          ASSERT_EQ(expect[n](k, x, y), planes[k].pBuffer[(y - r.top) * planes[k].nStride + (x - r.left)])
              << k << ": " << x << "," << y;
    }
  }
  // The selection is the mask of the object's own place: the clone's source,
  // the removal's destination.
  const std::string calls = engine.Calls();
  EXPECT_NE(std::string::npos, calls.find("SetCloneImagePlanar(4,4,16,14|0,0,0,0|24|1|4,4,16,14|12|64)")) << calls;
  EXPECT_NE(std::string::npos, calls.find("GetCloneImagePlanar(29,5,41,15|0,0,60,40|24|1|29,5,41,15|12|0|1)"));
  EXPECT_NE(std::string::npos, calls.find("SetObjectRemovalImagePlanar(19,27,29,35|0,0,0,0|20|1)"));
  EXPECT_NE(std::string::npos, calls.find("SetObjectRemovalMask(4,24,14,32|10|36)"));
  EXPECT_NE(std::string::npos, calls.find("GetObjectRemovalImagePlanar(4,24,14,32|0,0,60,40|20|1|19,27,29,35|10|0|2)"));
}

TEST(ObjectGenerator, ProcessesOnlyWhatChangedAndWhatItsResultsReach) {
  Engine engine;
  GeneratorFixture f;
  std::vector<tagObjectCloneSetting> objects = FourObjects();
  ASSERT_EQ(S_OK, f.Render(objects));
  {
    LogCapture log;
    ASSERT_EQ(S_OK, f.Render(objects));
    EXPECT_EQ(4, Count(log, "[CObjectGenerator] object cache hit!:"));
    EXPECT_TRUE(f.processed.empty());
    EXPECT_TRUE(log.Contains("INTERFACE: HRESULT CObjectGenerator::GenerateObjects(BufferData&, const CNoiseSetting&, "
                             "int, std::set<int, std::less<int>, std::allocator<int> >&)() end"));
  }
  {
    // A moves: B, whose pixels come from A's result, and D, inside B's
    // result, are processed again; C is not.
    objects[0].rectDst.nLeft = 31;
    LogCapture log;
    ASSERT_EQ(S_OK, f.Render(objects));
    EXPECT_EQ((std::set<int>{0, 1, 3}), f.processed);
    EXPECT_TRUE(log.Contains("[CObjectGenerator] object cache hit!: (2)"));
    EXPECT_TRUE(log.Contains("[CObjectGenerator] m_fnGenerateObjectBuffer: Object(1) intersect with Object(0)"));
    EXPECT_EQ(3, Count(log, "[CObjectCloneDataCache] set object:"));
  }
  {
    objects.pop_back();
    LogCapture log;
    ASSERT_EQ(S_OK, f.Render(objects));
    EXPECT_TRUE(log.Contains("[CObjectCloneDataCache] remove object: (3)"));
    EXPECT_TRUE(f.processed.empty());
    EXPECT_EQ(3, f.cache.GetObjectCount());
  }
  {
    // Another noise setting processes every object again; the tree holds no
    // denoiser of the setting's version, so the regions cannot be denoised
    // and nothing is stored.
    CNoiseSetting noise;
    noise.nLAmount = 10;
    EXPECT_LT(f.Render(objects, noise), 0);
    EXPECT_EQ((std::set<int>{0}), f.processed);
    EXPECT_TRUE(f.cache.IsObjectUpdate(0));
    // The same noise setting again: the kept result is not the denoised one
    // and is not taken as a hit.
    EXPECT_LT(f.Render(objects, noise), 0);
    EXPECT_EQ((std::set<int>{0}), f.processed);
  }
}

TEST(ObjectGenerator, AFailedObjectIsNotStoredAndStaysFlagged) {
  {
    // No engine: the loader's failure, nothing stored.
    Engine none(false);
    GeneratorFixture f;
    EXPECT_LT(f.Render(FourObjects()), 0);
    EXPECT_EQ((std::set<int>{0}), f.processed);
    tagPixelBuffer planes[3];
    f.Result(0, planes);
    EXPECT_EQ(nullptr, planes[0].pBuffer);
    EXPECT_TRUE(f.cache.IsObjectUpdate(0));
    EXPECT_TRUE(f.cache.IsObjectUpdate(1));
  }
  // A region wholly outside the picture ends the run with the objects before
  // it done.
  Engine engine;
  GeneratorFixture f;
  std::vector<tagObjectCloneSetting> objects = FourObjects();
  objects[1] = Object(8, ROI{35, 10, 6, 6, 0.0f}, 100, 10);
  LogCapture log;
  EXPECT_EQ(E_INVALIDARG, f.Render(objects));
  EXPECT_TRUE(log.Contains("[CObjectGenerator] GenerateObjects: objectSelectROI or objectShiftROI is over srcROI !!"));
  EXPECT_TRUE(log.Contains("[CObjectGenerator] SrcROI: left(0), right(60), top(0), bottom(40)"));
  EXPECT_FALSE(f.cache.IsObjectUpdate(0));
  EXPECT_TRUE(f.cache.IsObjectUpdate(1));
  EXPECT_TRUE(f.cache.IsObjectUpdate(2));
}

// Under a render that denoises, both regions of an object are denoised
// before the engine sees them: the fake denoiser raises the colour values by
// the luma detail, so each result is the plain one raised by it.
TEST(ObjectGenerator, RegionsAreDenoisedWhenTheRenderDenoises) {
  CNoiseSetting noise;
  noise.eEffectVersion = EFFECT_VERSION_5;
  noise.nLAmount = 20;
  noise.nLDetail = noise.nCDetail = 30;
  {
    Engine engine;
    GeneratorFixture plain, denoised;
    ASSERT_EQ(S_OK, plain.Render(FourObjects()));
    ASSERT_EQ(S_OK, denoised.Render(FourObjects(), noise));
    EXPECT_EQ((std::set<int>{0, 1, 2, 3}), denoised.processed);
    for (int n = 0; n < 4; ++n) {
      SCOPED_TRACE(n);
      tagPixelBuffer a[3], b[3];
      ASSERT_EQ(Str(plain.Result(n, a)), Str(denoised.Result(n, b)));
      EXPECT_FALSE(denoised.cache.IsObjectUpdate(n));
      for (int k = 0; k < 3; ++k) {
        ASSERT_NE(nullptr, b[k].pBuffer);
        EXPECT_EQ(sRGB64_SPACE, b[k].eColorSpace);
        for (int y = 0; y < a[k].nHeight; ++y)
          for (int x = 0; x < a[k].nWidth; ++x)
            ASSERT_EQ(std::min(65535, a[k].pBuffer[y * a[k].nStride + x] + 30), b[k].pBuffer[y * b[k].nStride + x])
                << k << ": " << x << "," << y;
      }
    }
  }
  // Without a denoiser: the loader's failure, nothing stored.
  Engine none(false);
  GeneratorFixture orphan;
  LogCapture log;
  EXPECT_LT(orphan.Render(FourObjects(), noise), 0);
  EXPECT_TRUE(log.Contains("[Assert] (*g_AmbrelLoaderPtr.Get()).CreateDenoise( &pDenoise, eEffectVersion ) , Error!"));
  tagPixelBuffer planes[3];
  orphan.Result(0, planes);
  EXPECT_EQ(nullptr, planes[0].pBuffer);
  EXPECT_TRUE(orphan.cache.IsObjectUpdate(0));
}

TEST(ObjectGenerator, EightBitPicturesAreProcessedInSixteenBitPlanes) {
  Engine engine;
  GeneratorFixture f;
  std::vector<BYTE> bytes(size_t(60) * 40 * 4);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = BYTE(i * 7 + i / 240);
  tagBufferData eight;
  eight.pBuffer = bytes.data();
  eight.nWidth = 60, eight.nHeight = 40, eight.nStride = 240;
  eight.nColorDepth = 8, eight.nChannelBoundary = 255, eight.ePixelFormat = PIXEL_ARGB32, eight.eColorSpace = sRGB_SPACE;
  f.source = eight;
  ASSERT_EQ(S_OK, f.Render({FourObjects()[0]}));
  tagPixelBuffer planes[3];
  const tagVxRECT r = f.Result(0, planes);
  ASSERT_NE(nullptr, planes[0].pBuffer);
  EXPECT_EQ(sRGB64_SPACE, planes[0].eColorSpace);
  // Pasted into an 8-bit tile the values are the source's bytes again.
  std::vector<PIXEL> tile(size_t(12) * 10 * 4, 0);
  tagPixelBuffer out;
  out.pBuffer = tile.data();
  out.nWidth = 12, out.nHeight = 10, out.nStride = 48, out.eColorSpace = sRGB_SPACE;
  CVxObjectClone clone;
  ASSERT_EQ(S_OK, clone.PasteObjectBuffer(out, planes, tagVxRECT{0, 0, 12, 10}, tagVxRECT{0, 0, 12, 10}));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x)
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(bytes[size_t(r.top + y - 1) * 240 + 4 * size_t(r.left + x - 25) + c], tile[size_t(y) * 48 + 4 * x + c])
            << x << "," << y;
        ASSERT_EQ(planes[c].pBuffer[y * planes[c].nStride + x] >> 8, tile[size_t(y) * 48 + 4 * x + c]);
      }
}

// ---------------------------------------------------------------------------
// The apply step against a stand-in list

struct StandInObjects : CObjectPatchSource {
  struct Item {
    int nMode;
    tagVxRECT select, shift;
    std::vector<PIXEL> values[3];
    tagPixelBuffer planes[3];
  };
  std::vector<std::unique_ptr<Item>> items;
  // Planes over the result rectangle whose values carry their column in the
  // planes, so that a read from a wrong offset shows.
  void Add(int nMode, const tagVxRECT& select, const tagVxRECT& shift, PIXEL value) {
    auto item = std::make_unique<Item>();
    item->nMode = nMode, item->select = select, item->shift = shift;
    const tagVxRECT& r = ObjectResultRect(nMode, select, shift);
    const int w = int(r.right - r.left), h = int(r.bottom - r.top);
    for (int k = 0; k < 3; ++k) {
      item->values[k].resize(size_t(w) * h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) item->values[k][size_t(y) * w + x] = PIXEL(value + 1000 * k + x);
      tagPixelBuffer& p = item->planes[k];
      p.pBuffer = item->values[k].data();
      p.nWidth = w, p.nHeight = h, p.nStride = w, p.nChannelNumber = 1, p.eColorSpace = ROMMRGB_SPACE;
    }
    items.push_back(std::move(item));
  }
  int GetObjectCount() const override { return int(items.size()); }
  HRESULT GetObjectPatch(int n, int& nMode, tagVxRECT& select, tagVxRECT& shift, tagPixelBuffer* planes) const override {
    const Item& item = *items[size_t(n)];
    nMode = item.nMode, select = item.select, shift = item.shift;
    for (int k = 0; k < 3; ++k) planes[k] = item.planes[k];
    return S_OK;
  }
};

TEST(ApplyObject, PastesTheBlocksPartOfEachResultWhereItsModeSays) {
  const int W = 40, H = 30;
  StandInObjects objects;
  objects.Add(0, {1, 1, 5, 5}, {14, 10, 22, 16}, 20000);  // a clone: at its moved rectangle
  objects.Add(1, {24, 18, 30, 26}, {2, 2, 8, 10}, 30000);  // a removal: at its own place
  objects.Add(0, {0, 0, 3, 3}, {4, 20, 11, 26}, 40000);   // ends at the block's left edge when it starts at 11
  CVxObjectClone effect;
  CSetApplyObject processor;
  processor.Init(&effect);
  // The blocks arrive in the image's working space, where results are copied.
  processor.m_eInputColorSpace = ROMMRGB_SPACE;
  EXPECT_EQ(1, processor.IsSupportInPlace());
  processor.LinkInputData(static_cast<CObjectPatchSource*>(&objects));
  for (int left : {11, 0}) {
    SCOPED_TRACE(left);
    Image16 block = MakeImage16(30 - left, H, 1, 3);
    const Image16 before = block;
    tagPixelBuffer b = View(block);
    ImageSourceInfo info;
    info.bufferData.nWidth = W;
    info.bufferData.nHeight = H;
    info.rectGroupInput = tagVxRECT{left, 0, 30, H};
    info.rectBlock = info.rectGroupInput;
    CNoSettingTask task(FUNCTION_SET_APPLY_OBJECT);
    BaseTaskData* pData = nullptr;
    LogCapture log;
    ASSERT_EQ(S_OK, processor.SetupTaskData(info, b, tagVxRECT{0, 0, 0, 0}, &task, &pData));
    ASSERT_EQ(S_OK, processor.DoTask(info, tagVxRECT{0, 0, 0, 0}, &task, pData, b, b, nullptr));
    processor.TearDownTaskData(pData);
    EXPECT_TRUE(log.Contains("INTERFACE: HRESULT CSetApplyObject::m_fnProcessTask()() end"));
    EXPECT_TRUE(log.Contains("[CSetApplyObject] apply Object(0) intersectROI(14, 10, 22, 16)"));
    EXPECT_TRUE(log.Contains("[CSetApplyObject] apply Object(1) intersectROI(24, 18, 30, 26)"));
    EXPECT_EQ(left == 0, log.Contains("apply Object(2)"));
    for (int y = 0; y < H; ++y)
      for (int x = left; x < 30; ++x) {
        const PIXEL* p = block.at(x - left, y);
        const PIXEL* o = before.at(x - left, y);
        for (int c = 0; c < 3; ++c) {
          PIXEL expect = o[c];
          for (const auto& item : objects.items) {
            const tagVxRECT& r = ObjectResultRect(item->nMode, item->select, item->shift);
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
              expect = item->values[c][size_t(y - r.top) * item->planes[c].nStride + (x - r.left)];
          }
          ASSERT_EQ(expect, p[c]) << x << "," << y << "," << c;
        }
        ASSERT_EQ(o[3], p[3]);
      }
  }
  CSetApplyObject unlinked;
  unlinked.Init(&effect);
  ApplyObjectTaskData data;
  Image16 any = MakeImage16(4, 4, 0, 1);
  tagPixelBuffer b = View(any);
  CNoSettingTask task(FUNCTION_SET_APPLY_OBJECT);
  LogCapture log;
  EXPECT_EQ(E_POINTER, unlinked.DoTask(ImageSourceInfo{}, tagVxRECT{0, 0, 0, 0}, &task, &data, b, b, nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pObjectDataCache is nullptr!"));
}

// A paste processor over a linked list, pasting into whole 40 x 30 blocks.
struct ObjectPaster {
  explicit ObjectPaster(const CObjectPatchSource& linked) {
    processor.Init(&effect);
    // The blocks arrive in the image's working space, where results are copied.
    processor.m_eInputColorSpace = ROMMRGB_SPACE;
    processor.LinkInputData(const_cast<CObjectPatchSource*>(&linked));
  }
  HRESULT Paste(Image16& block) {
    tagPixelBuffer b = View(block);
    ImageSourceInfo info;
    info.bufferData.nWidth = block.width;
    info.bufferData.nHeight = block.height;
    info.rectGroupInput = info.rectBlock = tagVxRECT{0, 0, block.width, block.height};
    CNoSettingTask task(FUNCTION_SET_APPLY_OBJECT);
    BaseTaskData* pData = nullptr;
    const HRESULT hrSetup = processor.SetupTaskData(info, b, tagVxRECT{0, 0, 0, 0}, &task, &pData);
    EXPECT_EQ(S_OK, hrSetup);
    if (hrSetup < 0) return hrSetup;
    const HRESULT hr = processor.DoTask(info, tagVxRECT{0, 0, 0, 0}, &task, pData, b, b, nullptr);
    processor.TearDownTaskData(pData);
    return hr;
  }
  CVxObjectClone effect;
  CSetApplyObject processor;
};

// The image's cache manager as the paste sees it: the list it keeps now.
struct ObjectsOfTheManager : IDataCacheAccess {
  bool IsEnabled() const override { return true; }
  BaseTaskCache* GetCacheData(_FUNCTION_ID, int, tagVxRECT, BaseTaskCache*, signed char&) override { return nullptr; }
  BaseTaskCache* GetCacheData_OCL(_FUNCTION_ID, int, tagVxRECT, BaseTaskCache*, signed char&) override {
    return nullptr;
  }
  HRESULT DeleteCacheData(_FUNCTION_ID, int) override { return S_OK; }
  CBaseDataCache* GetCacheObject(_FUNCTION_ID) override { return nullptr; }
  const CObjectPatchSource* GetObjectPatches() override { return pObjects; }
  const CObjectPatchSource* pObjects = nullptr;
};

// The paste reads the list the manager holds at the block, not the one
// linked when the processor was made; without a list there it reads the link.
TEST(ApplyObject, ThePasteReadsTheListTheManagerHoldsNow) {
  StandInObjects linked, current;
  linked.Add(0, {1, 1, 5, 5}, {14, 10, 22, 16}, 20000);
  current.Add(1, {24, 18, 30, 26}, {2, 2, 8, 10}, 30000);
  ObjectPaster paster(linked);
  ObjectsOfTheManager manager;
  paster.processor.m_pDataCacheManager = &manager;
  const Image16 untouched = MakeImage16(40, 30, 1, 3);
  const struct {
    const CObjectPatchSource* pHeld;
    const StandInObjects& pasted;
    const StandInObjects& notPasted;
  } cases[] = {{&current, current, linked}, {nullptr, linked, current}};
  for (const auto& c : cases) {
    manager.pObjects = c.pHeld;
    Image16 block = untouched;
    ASSERT_EQ(S_OK, paster.Paste(block));
    const auto& in = *c.pasted.items[0];
    const tagVxRECT& r = ObjectResultRect(in.nMode, in.select, in.shift);
    EXPECT_EQ(in.values[0][0], block.at(int(r.left), int(r.top))[0]) << (c.pHeld ? "held" : "linked");
    const auto& out = *c.notPasted.items[0];
    const tagVxRECT& o = ObjectResultRect(out.nMode, out.select, out.shift);
    EXPECT_EQ(untouched.at(int(o.left), int(o.top))[0], block.at(int(o.left), int(o.top))[0])
        << (c.pHeld ? "held" : "linked");
  }
  // The image's own manager answers its object cache.
  CDataCacheManager images(nullptr);
  const CObjectPatchSource* pHeld = images.GetObjectPatches();
  EXPECT_NE(pHeld, nullptr);
  EXPECT_EQ(pHeld, dynamic_cast<CObjectCloneDataCache*>(images.GetCacheObject(FUNCTION_INTERNAL_GENERATE_OBJECT)));
}

TEST(ApplyObject, AFailedPasteIsTheBlocksFailureAndTheOthersStillPaste) {
  StandInObjects objects;
  objects.Add(0, {1, 1, 5, 5}, {14, 10, 22, 16}, 20000);
  objects.Add(1, {24, 18, 30, 26}, {2, 2, 8, 10}, 30000);
  objects.items[0]->planes[1].pBuffer = nullptr;  // a result that cannot be read
  ObjectPaster paster(objects);
  Image16 block = MakeImage16(40, 30, 1, 3);
  EXPECT_LT(paster.Paste(block), 0);
  // The second object's result is in its place all the same.
  EXPECT_EQ(objects.items[1]->values[0][0], block.at(24, 18)[0]);
}

// ---------------------------------------------------------------------------
// Records through the pipeline

class ObjectPipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CTaskProcessorTable::RegisterBuiltIn(); }
  Engine m_engine;
  CEffectHandler m_handler;
  ScopedSwitches m_restore;
};

// What the record translation queues for each record; the task list merges
// the generate-object tasks into one.
TaskInfoList ObjectTasks(const std::vector<tagObjectCloneSetting>& objects) {
  auto list = std::make_shared<CObjectGenerateSetting>(objects[0]);
  for (size_t i = 1; i < objects.size(); ++i) {
    const CObjectGenerateSetting one(objects[i]);
    EXPECT_EQ(S_OK, list->Merge(&one));
  }
  return {list, std::make_shared<CNoSettingTask>(FUNCTION_SET_APPLY_OBJECT)};
}

TEST_F(ObjectPipeline, CloneAndWrinkleRecordsBecomeAGeneratedObjectAndItsPaste) {
  for (_FUNCTION_ID id : {FUNCTION_SET_OBJECTCLONE, FUNCTION_SET_WRINKLEREMOVAL}) {
    SCOPED_TRACE(id);
    const FamilyRow* row = FindFamilyRow(id, 3);
    ASSERT_NE(nullptr, row);
    tagTaskInfo record;
    record.functionId = id;
    tagObjectCloneSetting& slot = id == FUNCTION_SET_OBJECTCLONE ? record.tagObjectCloneSetting : record.wrinkleRemovalSetting;
    slot = Object(5, ROI{1, 2, 3, 4, 0.0f}, 6, 7, 1);
    CSettingInfo info;
    TaskInfoList tasks, infoTasks;
    const auto main = row->pfnBuild(record, info, tasks, infoTasks);
    ASSERT_EQ(1u, tasks.size());
    const auto* pList = dynamic_cast<const CObjectGenerateSetting*>(tasks[0].get());
    ASSERT_NE(nullptr, pList);
    EXPECT_TRUE(pList->IsEqual(std::unique_ptr<CBaseTaskInfo>(CObjectGenerateSetting(slot).DeepCopy()).get()));
    ASSERT_NE(nullptr, main);
    EXPECT_EQ(FUNCTION_SET_APPLY_OBJECT, main->eFunctionID);
  }
  EXPECT_NE(nullptr, dynamic_cast<CVxObjectClone*>(
                         static_cast<CBaseEffect*>(m_handler.GetEffectByID(FUNCTION_SET_APPLY_OBJECT, EFFECT_VERSION_3))));
  // A buffer registered at a smaller scale takes its objects scaled.
  struct Half : CTestImage {
    Half() { m_fScale = 2.0f; }
  } image;
  TaskInfoList tasks = ObjectTasks({Object(5, ROI{11, 3, 1, 9, 0.0f}, 31, 6)});
  ASSERT_EQ(S_OK, image.ScaleTaskInfo(tasks[0]));
  const auto& scaled = dynamic_cast<const CObjectGenerateSetting&>(*tasks[0]).m_vecObjects[0];
  EXPECT_EQ(6, scaled.rectSrc.nLeft);
  EXPECT_EQ(2, scaled.rectSrc.nTop);
  EXPECT_EQ(1, scaled.rectSrc.nWidth);
  EXPECT_EQ(5, scaled.rectSrc.nHeight);
  EXPECT_EQ(16, scaled.rectDst.nLeft);
  EXPECT_EQ(3, scaled.rectDst.nTop);
}

TEST_F(ObjectPipeline, TilesPasteTheObjectsOfTheWholePicture) {
  // A clone doubled onto the right, a removal filled from the left, and a
  // clone whose source is the first one's result.
  const std::vector<tagObjectCloneSetting> objects = {Object(1, ROI{3, 3, 6, 5, 0.0f}, 15, 9, 0, 2.0f),
                                                      Object(2, ROI{20, 2, 4, 4, 0.0f}, 4, 14, 1),
                                                      Object(3, ROI{17, 11, 5, 5, 0.0f}, 2, 2)};
  const Image16 source = MakeImage16(29, 23, 3, 11);
  RenderOptions options;
  options.pHandler = &m_handler;
  HRESULT hr = E_FAIL;
  const Image16 whole = RenderConfig(source, ObjectTasks(objects), Config{1, false, 1, false}, hr, options);
  ASSERT_EQ(S_OK, hr);
  EXPECT_NE(source.px, whole.px);
  // Outside the three results nothing changes.
  CObjectCloneDataCache cache(nullptr);
  SelectionData selection;
  CObjectGenerator generator(&selection, &cache);
  std::vector<tagVxRECT> results;
  for (const auto& o : objects) {
    tagVxRECT select, shift;
    ASSERT_EQ(S_OK, generator.GetObjectROIs(o, 29, 23, select, shift));
    results.push_back(ObjectResultRect(o.nMode, select, shift));
  }
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 29; ++x) {
      bool inside = false;
      for (const auto& r : results) inside = inside || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
      if (inside) continue;
      for (int c = 0; c < 4; ++c) ASSERT_EQ(source.at(x, y)[c], whole.at(x, y)[c]) << x << "," << y;
    }
  // The removal's place holds the engine's copy of its moved rectangle, 16
  // columns left and 12 rows down, taken through the engine's colour space.
  std::vector<PIXEL> values[3];
  tagPixelBuffer planes[3];
  for (int k = 0; k < 3; ++k) {
    for (int y = 13; y < 19; ++y)
      for (int x = 3; x < 9; ++x) values[k].push_back(source.at(x, y)[k]);
    planes[k].pBuffer = values[k].data();
    planes[k].nWidth = planes[k].nHeight = planes[k].nStride = 6;
    planes[k].nChannelNumber = 1, planes[k].nColorDepth = 16, planes[k].nChannelBoundary = 65535;
    planes[k].eColorSpace = ROMMRGB_SPACE;
  }
  ASSERT_EQ(S_OK, g_ColorTransform.DoTransformSplitBGR(planes, sRGB64_SPACE, true));
  ASSERT_EQ(S_OK, g_ColorTransform.DoTransformSplitBGR(planes, ROMMRGB_SPACE, true));
  for (int y = 1; y < 7; ++y)
    for (int x = 19; x < 25; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(values[c][size_t(y - 1) * 6 + (x - 19)], whole.at(x, y)[c]) << x << "," << y;
  ExpectTilesEqual(source, ObjectTasks(objects), whole, 0, options);
}

TEST_F(ObjectPipeline, SpotsAndAnObjectInOneListPasteAsOnTheWholePicture) {
  // Two overlapping clone spots and an object across them.
  const auto spot = [](int sx, int sy, int dx, int dy) {
    tagSpotRemoveSetting s;
    s.nSrcX = sx, s.nSrcY = sy, s.nDstX = dx, s.nDstY = dy, s.nRadius = 3, s.nStyle = SPOT_CLONE, s.nOpacity = 100;
    return s;
  };
  auto spots = std::make_shared<CSpotGenerateSetting>(spot(4, 4, 12, 9));
  const CSpotGenerateSetting second(spot(13, 9, 15, 12));
  ASSERT_EQ(S_OK, spots->Merge(&second));
  TaskInfoList tasks = ObjectTasks({Object(1, ROI{8, 6, 9, 7, 0.0f}, 16, 12)});
  tasks.push_back(spots);
  tasks.push_back(std::make_shared<CNoSettingTask>(FUNCTION_SET_APPLY_SPOT));
  const Image16 source = MakeImage16(31, 25, 2, 5);
  RenderOptions options;
  options.pHandler = &m_handler;
  HRESULT hr = E_FAIL;
  const Image16 whole = RenderConfig(source, tasks, Config{1, false, 1, false}, hr, options);
  ASSERT_EQ(S_OK, hr);
  EXPECT_NE(source.px, whole.px);
  ExpectTilesEqual(source, tasks, whole, 0, options);
}

// Without the engine the front step fails the render with the loader's
// answer instead of pasting objects that were never cloned.
TEST(ObjectPipelineWithoutEngine, TheRenderFailsAtTheFrontStep) {
  CTaskProcessorTable::RegisterBuiltIn();
  Engine none(false);
  CEffectHandler handler;
  ScopedSwitches restore;
  RenderOptions options;
  options.pHandler = &handler;
  HRESULT hr = S_OK;
  LogCapture log;
  RenderConfig(MakeImage16(20, 16, 0, 3), ObjectTasks({Object(1, ROI{3, 3, 4, 4, 0.0f}, 10, 8)}),
               Config{1, false, 1, false}, hr, options);
  EXPECT_LT(hr, 0);
  EXPECT_TRUE(log.Contains("[Assert] m_pObjectGenerator->GenerateObjects( m_Buffer"));
  EXPECT_TRUE(log.Contains("*pNoiseSetting, pObjectSetting->eEffectVersion, m_setWRDirtyIndex ) , Error! hr="));
}

}  // namespace
