// The colour splash pair: the analysis prepares the dropper mask of each
// mask key and keeps it in the analysis data; the splash renders through
// that data under every block configuration as on the whole image at once.
// The record's builder, the skip tests and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "CachedRenders.h"
#include "ProcessCall.h"
#include "WholeImage.h"
#include "kit/PipelineKit.h"
#include "kit/TileMatrix.h"
#include "imaging/brush/BrushAdjustment.h"
#include "imaging/brush/BrushInfoContainer.h"
#include "retouch/interface/EffectHandler.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "retouch/tasks/ColourProcessors.h"
#include "retouch/tasks/EffectFamily.h"

using namespace pipelinekit;

namespace {

// Answers the ids of the splash and of its analysis with the same control object, so both halves
// of the pair, and the reference computed by hand, work through one instance.
class SplashHandler : public CEffectHandler {
 public:
  void* GetEffectByID(_FUNCTION_ID id, EFFECT_VERSION) override {
    return id == FUNCTION_SET_COLORSPLASH || id == FUNCTION_GET_COLORSPLASH_INFO ? &m_control : nullptr;
  }
  CHSVColorControl m_control;
};

// Builds an enabled record from a pixel, swapping the outer channels so that {0, 0, 40000} becomes
// nR 40000 with nG and nB at 0. The mask type and mask id keep their defaults; tests that need a
// mask key set them afterwards.
tagColorsplashSetting Record(const PIXEL* bgr, float fTolerance, float fHueShift) {
  tagColorsplashSetting r;
  r.fTolerance = fTolerance;
  r.dropperColor.nR = bgr[2], r.dropperColor.nG = bgr[1], r.dropperColor.nB = bgr[0];
  r.dropperColor.eColorSpace = ROMMRGB_SPACE;
  r.bEnableColorsplash = true;
  r.fHueShift = fHueShift;
  return r;
}

CSettingInfo Version8() {
  CSettingInfo info;
  info.eFunctionID = FUNCTION_SET_COLORSPLASH;
  info.eEffectVersion = EFFECT_VERSION_8;
  return info;
}

// The splash as the pair gives it: the dropper mask of the whole source,
// then the blend through it.
Image16 Reference(const Image16& source, const tagColorsplashSetting& r, CHSVColorControl& control) {
  // Input and output are separate copies, so the blend reads untouched source pixels while it
  // writes.
  Image16 in = source, out = source;
  tagPixelBuffer input = View(in), output = View(out);
  CColorsplashInfoData info(source.width, source.height);
  EXPECT_EQ(info.InitEffectData(), S_OK);
  EXPECT_EQ(control.GenerateSplashMask(input, info.mask, r.dropperColor, r.fTolerance), S_OK);
  const CColorsplashSetting setting(r, Version8());
  // The image size and the rectangle both name the whole picture, so the mask is read from its
  // origin with no block offset.
  EXPECT_EQ(control.ApplyColorsplash_Brush(input, output, info, setting, source.width, source.height,
                                           tagVxRECT{0, 0, source.width, source.height}),
            S_OK);
  return out;
}

class ColourSplashPipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CTaskProcessorTable::RegisterBuiltIn(); }
  SplashHandler m_handler;
  ScopedSwitches m_restore;
};

// The analysis in its own render (a whole-image pass, as the information
// image runs it), then the splash over 1 to 8 blocks reading the pool's
// mask; and both in one list.
TEST_F(ColourSplashPipeline, EveryTilingGivesTheWholeImage) {
  const Image16 source = MakeImage16(23, 19, 3, 5);
  const tagColorsplashSetting r = Record(source.at(4, 7), 0.35f, 0.25f);
  const Image16 ref = Reference(source, r, m_handler.m_control);
  // A pixel counts as grey when its three colour channels are equal. Both counts must be above
  // zero, so the reference holds pixels the splash kept and pixels it drained; with just one kind,
  // a misplaced mask could go unnoticed.
  int nKept = 0, nGrey = 0;
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < source.width; ++x) {
      const uint16_t* p = ref.at(x, y);
      nGrey += p[0] == p[1] && p[1] == p[2] ? 1 : 0;
      nKept += p[0] == p[1] && p[1] == p[2] ? 0 : 1;
    }
  EXPECT_GT(nKept, 0);
  EXPECT_GT(nGrey, 0);

  const auto analysis = std::make_shared<CColorsplashInfoSetting>(r, Version8());
  const auto splash = std::make_shared<CColorsplashSetting>(r, Version8());
  RenderOptions options;
  options.pHandler = &m_handler;
  int nAnalysisBlocks = 0;
  // Runs the analysis on the image before the splash is rendered, leaving its mask where the
  // splash will look for it. The list gets a deep copy, so the shared setting stays out of the
  // run. The block count is overwritten by each run, so the check after the renders sees the
  // latest one.
  options.prepare = [&](CTestImage& image, const TaskInfoList&) {
    TaskInfoList first{std::shared_ptr<CBaseTaskInfo>(analysis->DeepCopy())};
    image.StartRunAllTask();
    EXPECT_EQ(image.RunAllTaskBlock(tagROI{}, first), S_OK);
    nAnalysisBlocks = image.GetBlockCount();
  };
  ExpectTilesEqual(source, {splash}, ref, 0, options, EveryConfiguration());
  EXPECT_EQ(nAnalysisBlocks, 1);

  // No prepare hook here: the analysis stands ahead of the splash in the same list and has to
  // deliver the mask within the render itself.
  RenderOptions together;
  together.pHandler = &m_handler;
  ExpectTilesEqual(source, {analysis, splash}, ref, 0, together, HostConfigurations());
}

// Without the analysis the splash has no dropper mask and fails.
TEST_F(ColourSplashPipeline, ASplashWithoutItsAnalysisFails) {
  const Image16 source = MakeImage16(9, 7, 0, 2);
  const auto splash = std::make_shared<CColorsplashSetting>(Record(source.at(1, 1), 0.3f, 0.0f), Version8());
  RenderOptions options;
  options.pHandler = &m_handler;
  // Starts as success, so a negative value afterwards can only have been set by the render.
  HRESULT hr = S_OK;
  RenderConfig(source, {splash}, Config{1, false, 1, false}, hr, options);
  EXPECT_LT(hr, 0);
}

// The family row's builder returns the splash as its main task, leaves the ordinary task list
// empty and puts the analysis into the separate list of information tasks. A caller that dropped
// that second list would render a splash with no mask.
TEST(ColourSplashRecord, TheSplashBringsItsAnalysis) {
  const FamilyRow* row = FindFamilyRow(FUNCTION_SET_COLORSPLASH, 8);
  ASSERT_NE(row, nullptr);
  ASSERT_NE(row->pfnBuild, nullptr);
  auto record = std::make_unique<tagTaskInfo>();
  record->functionId = FUNCTION_SET_COLORSPLASH;
  record->effectVersion = 8;
  const PIXEL red[3] = {0, 0, 40000};
  record->tagColorsplashSetting = Record(red, 0.2f, 0.5f);
  // The record names its mask by the brush function, but the analysis must report it under
  // FUNCTION_EFFECTINFO_BMASK with the id unchanged: brush mask 4 becomes the key
  // (FUNCTION_EFFECTINFO_BMASK, 4).
  record->tagColorsplashSetting.nMaskType = FUNCTION_SET_BRUSH;
  record->tagColorsplashSetting.nMaskID = 4;
  CSettingInfo info = Version8();
  TaskInfoList tasks, infoTasks;
  const std::shared_ptr<CBaseTaskInfo> main = row->pfnBuild(*record, info, tasks, infoTasks);
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(tasks.empty());
  EXPECT_EQ(main->eFunctionID, FUNCTION_SET_COLORSPLASH);
  EXPECT_EQ(main->eEffectVersion, EFFECT_VERSION_8);
  ASSERT_EQ(infoTasks.size(), 1u);
  const auto* analysis = dynamic_cast<const CColorsplashInfoSetting*>(infoTasks[0].get());
  ASSERT_NE(analysis, nullptr);
  EXPECT_EQ(analysis->eEffectVersion, EFFECT_VERSION_8);
  EXPECT_TRUE(analysis->bInfoTask);
  std::vector<std::pair<int, int>> keys;
  analysis->GetMaskKey(keys);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0], std::make_pair(static_cast<int>(FUNCTION_EFFECTINFO_BMASK), 4));
  EXPECT_TRUE(FindFamilyRow(FUNCTION_GET_COLORSPLASH_INFO, 8)->host.pfnAttach == (&Attach<TheEffect, InputMaskInfo>));
}

// The analysis processor by hand: its mask preparation, its copy into the
// analysis data and its refusals.
// The pixels of two 8-bit masks of one size (padding aside).
bool SamePixels(const tagBufferData& a, const tagBufferData& b) {
  // Equal sizes are needed before any byte is read, since the loop below takes its bounds from the
  // first mask alone.
  if (a.nWidth != b.nWidth || a.nHeight != b.nHeight) return false;
  // Each mask steps by its own stride while only nWidth bytes are compared: with width 10 and
  // stride 12, the last two bytes of a row are ignored.
  for (int y = 0; y < a.nHeight; ++y)
    if (std::memcmp(a.pBuffer + y * a.nStride, b.pBuffer + y * b.nStride, static_cast<size_t>(a.nWidth)) != 0)
      return false;
  return true;
}

// Makes the preparation callable from the tests and changes nothing in how it behaves.
struct OpenAnalysis : CSetColorsplashInfo {
  using CSetColorsplashInfo::m_fnPrepareTask;
};

// Wires up what the analysis processor needs without a pipeline: a mask store, brushes, a painter,
// a fake cache and a 10 by 6 picture. The processor holds pointers to the members declared before
// it; members are destroyed in reverse order, so it goes before they do.
struct AnalysisBench {
  SplashHandler handler;
  MaskData masks;
  MaskInfoLink link;
  CBrushInfoContainer brushes;
  CBrushAdjustment painter;
  // Only the first slot has a painter and the others are null, which suits a bench that prepares a
  // single block.
  CBrushAdjustment* painters[kMaxMaskBlocks] = {&painter};
  CFakeCacheAccess cache;
  OpenAnalysis processor;
  Image16 image = MakeImage16(10, 6, 2, 3);
  PrepareInfo prepare;
  AnalysisBench() {
    link.pMaskData = &masks;
    processor.Init(&handler.m_control);
    processor.LinkInputData(&link);
    processor.SetBrushMaker(&brushes, painters);
    processor.m_pDataCacheManager = &cache;
    prepare.imageSourceInfo.bufferData.nWidth = image.width;
    prepare.imageSourceInfo.bufferData.nHeight = image.height;
    // Places the block at the picture's origin. Tests move this rectangle to act as a block that
    // starts elsewhere.
    prepare.imageSourceInfo.rectGroupInput = tagVxRECT{0, 0, image.width, image.height};
  }
  // Puts a fresh record in the slot and frees any earlier one, so a reference from a previous call
  // with the same key must not be used again. The returned reference holds while the store keeps
  // the record.
  MaskProperty& Key(MaskKey key) {
    auto& slot = masks.m_mapMasks[0][key];
    slot = std::make_unique<MaskProperty>();
    return *slot;
  }
  // The task data made here passes to the caller, who must delete it; the tests wrap it in a
  // unique_ptr or delete it directly.
  HRESULT Prepare(const CColorsplashInfoSetting& setting, BaseTaskData** ppData) {
    return processor.m_fnPrepareTask(prepare, &setting, View(image), ppData);
  }
};

TEST(ColourSplashAnalysis, PreparesTheDropperMaskAndKeepsIt) {
  AnalysisBench bench;
  tagColorsplashSetting r = Record(bench.image.at(3, 2), 0.3f, 0.0f);
  // Has to match the id in the key {0, 2} below, through which the analysis finds the record to
  // fill.
  r.nMaskID = 2;
  const CColorsplashInfoSetting setting(r, Version8());
  MaskProperty& record = bench.Key({0, 2});

  CBaseEffectData* pData = nullptr;
  // Made at 4 by 4 on purpose, smaller than the 10 by 6 picture, so that the later run has to
  // resize the mask.
  ASSERT_EQ(bench.processor.GenerateEffectData(const_cast<CColorsplashInfoSetting*>(&setting), pData, 4, 4), S_OK);
  std::unique_ptr<CBaseEffectData> owned(pData);
  EXPECT_EQ(bench.link.pEffectData, pData);
  // Passing in existing data must keep the object: the pointer stays the same and the mask is
  // still 4 wide, although 8 by 8 is asked for.
  CBaseEffectData* pSame = pData;
  ASSERT_EQ(bench.processor.GenerateEffectData(const_cast<CColorsplashInfoSetting*>(&setting), pSame, 8, 8), S_OK);
  EXPECT_EQ(pSame, pData);
  auto* info = static_cast<CColorsplashInfoData*>(pData);
  EXPECT_EQ(info->mask.nWidth, 4);

  BaseTaskData* pTaskData = nullptr;
  ASSERT_EQ(bench.Prepare(setting, &pTaskData), S_OK);
  std::unique_ptr<BaseTaskData> task(pTaskData);
  auto* masked = dynamic_cast<MaskTaskData*>(pTaskData);
  ASSERT_NE(masked, nullptr);
  ASSERT_EQ(masked->nMaskCount, 1);
  // A successful preparation lowers the flag, so the tests below raise it again before each
  // further run.
  EXPECT_FALSE(record.bNeedPrepare);
  // The prepared mask is the dropper mask of the block.
  CColorsplashInfoData expected(bench.image.width, bench.image.height);
  ASSERT_EQ(expected.InitEffectData(), S_OK);
  tagPixelBuffer view = View(bench.image);
  ASSERT_EQ(bench.handler.m_control.GenerateSplashMask(view, expected.mask, r.dropperColor, r.fTolerance), S_OK);
  ASSERT_EQ(record.mask.nStride, expected.mask.nStride);
  EXPECT_TRUE(SamePixels(record.mask, expected.mask));

  // The data made at another size takes the mask's.
  pTaskData->pEffectData = pData;
  ASSERT_EQ(ProcessCall::Run(&bench.processor, &setting, pTaskData, view, view), S_OK);
  EXPECT_EQ(info->mask.nWidth, bench.image.width);
  // A width of 10 is laid out with a stride of 12, two padding bytes a row, which is why the
  // comparison goes through SamePixels.
  EXPECT_EQ(info->mask.nStride, 12);
  EXPECT_TRUE(SamePixels(info->mask, expected.mask));

  // With a cache whose content still holds and the same origin, a second
  // run keeps the mask as it is.
  ColorSplashInfoTaskCache cached;
  bench.cache.bEnabled = true;
  bench.cache.pRecord = &cached;
  bench.cache.bChanged = 0;
  // A marker the analysis did not write: it survives only if the next preparation leaves the
  // pixels alone. The last check of this test confirms that a mask laid out anew has another value
  // there.
  record.mask.pBuffer[0] = 77;
  record.bNeedPrepare = true;
  BaseTaskData* pAgain = nullptr;
  ASSERT_EQ(bench.Prepare(setting, &pAgain), S_OK);
  std::unique_ptr<BaseTaskData> again(pAgain);
  EXPECT_EQ(record.mask.pBuffer[0], 77);
  EXPECT_EQ(bench.cache.eLastID, FUNCTION_GET_COLORSPLASH_INFO);
  // Another origin lays the mask out anew from the cache's dropper mask.
  bench.prepare.imageSourceInfo.rectGroupInput = tagVxRECT{2, 0, 2 + bench.image.width, bench.image.height};
  record.bNeedPrepare = true;
  BaseTaskData* pMoved = nullptr;
  ASSERT_EQ(bench.Prepare(setting, &pMoved), S_OK);
  std::unique_ptr<BaseTaskData> moved(pMoved);
  EXPECT_EQ(record.nMaskLeft, 2);
  EXPECT_NE(record.mask.pBuffer[0], 77);
}

// The dropper mask is painted plain: neither the brush's inverse flag nor
// the store's whole-mask switch reaches the painter.
TEST(ColourSplashAnalysis, TheBrushIsPaintedWithoutItsFlags) {
  // Stands in for the painter and records the flags it is handed without painting. Both flags
  // start as true, so the checks for false pass only if a call really stored false, and the stroke
  // count shows that exactly one call was made.
  struct FlagPainter : CBrushAdjustment {
    HRESULT GetMask(BrushInfo*, const tagPixelBuffer&, int, int, tagBufferData&, bool bInverse, bool bWhole,
                    const std::atomic<bool>*, int) override {
      ++strokes, inverse = bInverse, whole = bWhole;
      return S_OK;
    }
    int strokes = 0;
    bool inverse = true, whole = true;
  };
  AnalysisBench bench;
  FlagPainter painter;
  bench.painters[0] = &painter;
  tBrushSetting brush;
  brush.nMaskID = 2;
  brush.bInverseMask = 1;
  ASSERT_EQ(bench.brushes.AddBrushSetting(brush), S_OK);
  // Indexing the map creates an entry for mask 2, so there is a brush to paint although no stamp
  // was added.
  bench.brushes.m_mapBrushInfo[2];
  bench.brushes.m_bFullMaskRegion = true;
  tagColorsplashSetting r = Record(bench.image.at(3, 2), 0.3f, 0.0f);
  r.nMaskID = 2;
  const CColorsplashInfoSetting setting(r, Version8());
  bench.Key({0, 2});
  BaseTaskData* pTaskData = nullptr;
  ASSERT_EQ(bench.Prepare(setting, &pTaskData), S_OK);
  std::unique_ptr<BaseTaskData> task(pTaskData);
  EXPECT_EQ(painter.strokes, 1);
  EXPECT_FALSE(painter.inverse);
  EXPECT_FALSE(painter.whole);
}

// Each stamp reaches a kept dropper mask once: a mask whose stamps were all
// made pending again (another block laid its mask out anew) is made again
// rather than painted over a second time, and equals the mask prepared
// without a cache.
TEST(ColourSplashAnalysis, AKeptMaskGetsEachStampOnce) {
  AnalysisBench bench;
  tBrushSetting brush;
  brush.nMaskID = 2;
  ASSERT_EQ(bench.brushes.AddBrushSetting(brush), S_OK);
  const float xy[][2] = {{2, 2}, {7, 3}, {4, 5}};
  // Three stamps on mask 2 with only the first opening a stroke, so all of them belong to the same
  // one.
  for (int k = 0; k < 3; ++k) {
    BrushPointFSetting p;
    p.nMaskID = 2;
    p.fPosX = xy[k][0], p.fPosY = xy[k][1];
    p.fInnerRadius = 1, p.fOuterRadius = 3;
    p.nFlow = 70;
    p.bNewStroke = k == 0;
    bench.brushes.PushTmpPoint(p);
  }
  // Has no pixel to offer for any spot; AddPoints takes a spot source as an argument, and this
  // test uses none.
  struct NoSpots : CSpotPixelSource {
    bool GetSpotPixel(int, int, unsigned short*) const override { return false; }
  } spots;
  bench.brushes.AddPoints(bench.image.AsBuffer(), &spots);
  tagColorsplashSetting r = Record(bench.image.at(3, 2), 0.3f, 0.0f);
  r.nMaskID = 2;
  const CColorsplashInfoSetting setting(r, Version8());
  MaskProperty& record = bench.Key({0, 2});
  // Raises the flag, prepares, and returns a copy of the mask's bytes, padding included. The copy
  // matters because later runs write into the same record, and the results are compared across
  // runs.
  auto prepare = [&] {
    record.bNeedPrepare = true;
    BaseTaskData* pData = nullptr;
    EXPECT_EQ(S_OK, bench.Prepare(setting, &pData));
    delete pData;
    return std::vector<BYTE>(record.mask.pBuffer,
                             record.mask.pBuffer + static_cast<size_t>(record.mask.nStride) * record.mask.nHeight);
  };
  const std::vector<BYTE> uncached = prepare();
  // The cached mask takes its layout from the record but points at bytes of its own. If both
  // shared one buffer, painting the kept mask would also alter the record's, and the comparisons
  // would prove nothing. The vector owns the bytes and must outlive the cache's use of them.
  std::vector<BYTE> kept(uncached.size(), 0);
  ColorSplashInfoTaskCache cached;
  cached.dropperMask = record.mask;
  cached.dropperMask.pBuffer = kept.data();
  bench.cache.bEnabled = true;
  bench.cache.pRecord = &cached;
  // Reports the cache's content as out of date, so the first cached run has to build the kept mask
  // from its zeroed bytes.
  bench.cache.bChanged = 1;
  EXPECT_EQ(uncached, prepare()) << "made from the cache made again";
  bench.cache.bChanged = 0;
  // Moves the start index past the last stamp, so the kept mask already holds all three and
  // nothing is pending.
  bench.brushes.SetBrushStartIndexToEnd();
  EXPECT_EQ(uncached, prepare()) << "kept: nothing new to paint";
  // Makes the three stamps pending again while the cache still reports its content as unchanged.
  // Painting them onto the kept mask would apply each one twice.
  bench.brushes.ResetBrushStartIndex(2);
  EXPECT_EQ(uncached, prepare()) << "every stamp pending again: made anew, each stamp once";
}

TEST(ColourSplashAnalysis, RefusalsAndAnAnalysisWithoutKeys) {
  AnalysisBench bench;
  const PIXEL grey[3] = {100, 100, 100};
  // A default setting brings no mask key. Preparation still succeeds, with a mask count of 0, and
  // the refusal comes only when the task is processed.
  const CColorsplashInfoSetting noKeys;
  CColorsplashInfoData info(4, 4);
  ASSERT_EQ(info.InitEffectData(), S_OK);
  // Fills the 4 by 4 mask with a known value, so the loop after the refused run can tell that not
  // one of its 16 bytes was written.
  std::memset(info.mask.pBuffer, 9, 16);
  BaseTaskData* pTaskData = nullptr;
  ASSERT_EQ(bench.Prepare(noKeys, &pTaskData), S_OK);
  std::unique_ptr<BaseTaskData> task(pTaskData);
  EXPECT_EQ(static_cast<MaskTaskData*>(pTaskData)->nMaskCount, 0);
  pTaskData->pEffectData = &info;
  tagPixelBuffer view = View(bench.image);
  EXPECT_EQ(ProcessCall::Run(&bench.processor, &noKeys, pTaskData, view, view), E_INVALIDARG);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(info.mask.pBuffer[i], 9);

  const CColorsplashInfoSetting setting(Record(grey, 0.2f, 0.0f), Version8());
  BaseTaskData* pNone = nullptr;
  // Each refusal is tried with one thing missing: the cache manager is taken away, then put back
  // before the mask link is removed, so each E_POINTER has a single cause. The output pointer must
  // still be null after both.
  bench.processor.m_pDataCacheManager = nullptr;
  EXPECT_EQ(bench.Prepare(setting, &pNone), E_POINTER);
  bench.processor.m_pDataCacheManager = &bench.cache;
  bench.processor.UnlinkInputData();
  EXPECT_EQ(bench.Prepare(setting, &pNone), E_POINTER);
  EXPECT_EQ(pNone, nullptr);
  CBaseEffectData* pNothing = nullptr;
  EXPECT_EQ(bench.processor.GenerateEffectData(nullptr, pNothing, 1, 1), E_POINTER);
}

// A dropper colour the analysis cannot read fails the preparation instead of
// leaving a mask it never wrote; a dropper mask kept for it is dropped.
TEST(ColourSplashAnalysis, AnUnreadableDropperColourFailsThePreparation) {
  // Every pass builds its own bench, so no flag, record or deletion count carries over from the
  // run without a cache to the one with it.
  for (bool bCache : {false, true}) {
    SCOPED_TRACE(bCache ? "data cache" : "no data cache");
    AnalysisBench bench;
    tagColorsplashSetting r = Record(bench.image.at(3, 2), 0.3f, 0.0f);
    r.nMaskID = 2;
    // The colour values stay as taken from the picture; the colour space alone makes the dropper
    // unreadable.
    r.dropperColor.eColorSpace = sRGB64_SPACE;
    const CColorsplashInfoSetting setting(r, Version8());
    MaskProperty& record = bench.Key({0, 2});
    // Gives the cache a mask of the picture's size, so there is something kept that the failure
    // has to discard. It stays the owner of the buffer that the cached record refers to.
    CColorsplashInfoData kept(bench.image.width, bench.image.height);
    ASSERT_EQ(kept.InitEffectData(), S_OK);
    ColorSplashInfoTaskCache cached;
    cached.dropperMask = kept.mask;
    bench.cache.bEnabled = bCache;
    bench.cache.pRecord = &cached;
    BaseTaskData* pTaskData = nullptr;
    EXPECT_EQ(bench.Prepare(setting, &pTaskData), E_INVALIDARG);
    std::unique_ptr<BaseTaskData> task(pTaskData);
    // The flag stays up after a failure, so the record still counts as unprepared and its mask is
    // not taken for a finished one.
    EXPECT_TRUE(record.bNeedPrepare);
    // The kept record is deleted once when the cache is on; with the cache off there is nothing to
    // drop and the count stays 0.
    EXPECT_EQ(bench.cache.nDeleted, bCache ? 1 : 0);
  }
}

TEST_F(ColourSplashPipeline, SplashSkipTestAndRefusals) {
  CSetColorsplash processor;
  processor.Init(&m_handler.m_control);
  const PIXEL grey[3] = {100, 200, 300};
  CColorsplashSetting on(Record(grey, 0.2f, 0.0f), Version8());
  EXPECT_EQ(processor.IsNoEffect(&on), 0);
  // Copies the active setting and clears only the enable flag, so the flag alone decides the skip.
  CColorsplashSetting off(on);
  off.record.bEnableColorsplash = false;
  EXPECT_EQ(processor.IsNoEffect(&off), 1);
  EXPECT_EQ(processor.IsNoEffect(nullptr), 1);
  // The splash does not report a task as equal even when compared with itself, so callers cannot
  // rely on this answer to spot a repeat.
  EXPECT_EQ(processor.IsEqualTask(&on, &on), 0);
  EXPECT_EQ(processor.IsSupportInPlace(), 1);

  Image16 img = MakeImage16(4, 3, 0, 1);
  tagPixelBuffer view = View(img);
  BaseTaskData data;
  // The task data carries the full image size and the block's rectangle; here the block is the
  // whole 4 by 3 picture, matching the mask made below.
  data.nImgWidth = 4, data.nImgHeight = 3, data.curROI = tagVxRECT{0, 0, 4, 3};
  EXPECT_EQ(processor.m_fnProcessTask(&on, &data, view, view), E_POINTER);  // no analysis data linked
  CColorsplashInfoData info(4, 3);
  ASSERT_EQ(info.InitEffectData(), S_OK);
  processor.LinkInputData(static_cast<CBaseEffectData*>(&info));
  EXPECT_EQ(processor.m_fnProcessTask(nullptr, &data, view, view), E_POINTER);
  EXPECT_EQ(processor.m_fnProcessTask(&on, nullptr, view, view), E_POINTER);
  // An image width of zero is refused as an invalid argument, unlike the null pointers above. It
  // is set back to 4 so that the last call can succeed.
  data.nImgWidth = 0;
  EXPECT_EQ(processor.m_fnProcessTask(&on, &data, view, view), E_INVALIDARG);
  data.nImgWidth = 4;
  // Sets each mask byte, padding included, to 255, for which the splash keeps no colour: after the
  // run all twelve pixels must have equal channels. The same view serves as input and output, as
  // the in-place answer above allows.
  std::memset(info.mask.pBuffer, 255, static_cast<size_t>(info.mask.nStride) * 3);
  EXPECT_EQ(processor.m_fnProcessTask(&on, &data, view, view), S_OK);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_TRUE(img.at(x, y)[0] == img.at(x, y)[1] && img.at(x, y)[1] == img.at(x, y)[2]);
}

}  // namespace
