// The skin-tone processors alone (the analysis's dropper and masks, the
// result at another size, the effect's answers) and through the pipeline:
// the analysis with the effect, and the effect alone under every tiling.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "CachedRenders.h"
#include "LogCapture.h"
#include "WholeImage.h"
#include "kit/PipelineKit.h"
#include "kit/TileMatrix.h"
#include "imaging/brush/BrushAdjustment.h"
#include "imaging/brush/BrushInfoContainer.h"
#include "retouch/common/LABColorContext.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/SkinToneProcessors.h"
#include "retouch/vocabulary/TaskInfo.h"

using namespace pipelinekit;

namespace {

// One effect object per task, as the registry makes them: the analysis's
// keeps the dropper mean.
class SkinHandler : public CEffectHandler {
 public:
  void* GetEffectByID(_FUNCTION_ID id, EFFECT_VERSION) override {
    // The two ids get separate objects, so the effect's work cannot disturb the dropper mean kept
    // in m_info. The version is ignored, and any other id gets null.
    if (id == FUNCTION_GET_SKINTONE_INFO) return &m_info;
    return id == FUNCTION_SET_SKINTONE ? &m_tone : nullptr;
  }
  CMaskSkinToneAdjuster m_info, m_tone;
};

// The braces zero the record first, so a field not set here, such as bShowMask, starts as false.
// Mask id 4 is the id under which the Analysis fixture files its mask.
tagSkinToneSetting Record(int x, int y) {
  tagSkinToneSetting r{};
  const unsigned short src[3] = {40000, 30000, 25000}, dst[3] = {46000, 29000, 24000};
  std::memcpy(r.srcRGB, src, sizeof(src));
  std::memcpy(r.dstRGB, dst, sizeof(dst));
  r.fThreshold = 90, r.fAmount = 80, r.fWarnth = 10, r.fTint = -5, r.fWhiten = 15;
  r.nMaskType = FUNCTION_SET_BRUSH, r.nMaskID = 4, r.nDropperX = x, r.nDropperY = y;
  return r;
}

// Version 6 has to agree with the row looked up in the family table and with the one replaced
// through ScopedProcessorRow below.
CSettingInfo Info() {
  CSettingInfo info;
  info.eFunctionID = FUNCTION_SET_SKINTONE;
  info.eEffectVersion = EFFECT_VERSION_6;
  return info;
}

// Owns the LAB numbers that lab points to, three ints per pixel and rows without padding. A copy
// of this struct would still point into the first one's vector, so it is built in place and passed
// on by its lab member.
struct LabOf {
  explicit LabOf(const Image16& image) : v(static_cast<size_t>(3) * image.width * image.height) {
    lab.pBuffer = v.data();
    lab.nWidth = image.width, lab.nHeight = image.height, lab.nStride = 3 * image.width;
    // The transfer gets a view of a copy, which leaves the caller's const picture out of reach.
    Image16 copy = image;
    CMaskSkinToneAdjuster().TransferRGBToLAB(View(copy), lab);
  }
  std::vector<int> v;
  tagIntPixelBuffer lab;
};

// The analysis of the whole image at full scale, as the effect reads it.
std::unique_ptr<CSkinToneInfoData> Analyse(const Image16& source, const tagSkinToneSetting& r) {
  LabOf lab(source);
  auto data = std::make_unique<CSkinToneInfoData>(source.width, source.height);
  CMaskSkinToneAdjuster fx;
  const CSkinToneInfoSetting setting(r, Info());
  // Both steps run on the same fx and in this order: the first writes the mask and leaves the
  // dropper mean in the object, and the second fills the rest of the result. The checks are EXPECT
  // because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(fx.GenerateSkinMask(lab.lab, data->mask, setting, source.width, source.height, r.nDropperX,
                                r.nDropperY),
            S_OK);
  EXPECT_EQ(fx.GenerateTableInfo(lab.lab, &setting, data.get()), S_OK);
  return data;
}

// The effect on the whole image with a given analysis.
Image16 ApplyWhole(const Image16& source, const CSkinToneInfoData& data, const tagSkinToneSetting& r) {
  ScopedSwitches restore;
  // The switch is static and would outlast this call, so the restoring object is declared before
  // the change.
  RetouchModuleInfo::s_bEnableSBMT = false;
  Image16 out = source;
  // The same view serves as input and output, so the effect runs in place on the copy.
  tagPixelBuffer b = View(out);
  const CSkinToneSetting setting(r, Info());
  const tagVxRECT whole{0, 0, source.width, source.height};
  const CMaskSkinToneAdjuster fx;
  // The preview needs nothing but the mask; the real effect also reads the tables and the midtone
  // of the analysis.
  if (r.bShowMask)
    EXPECT_EQ(fx.ShowMask(b, b, data.mask, source.width, source.height, whole), S_OK);
  else
    EXPECT_EQ(fx.SkinToneLAB(b, b, data, setting, source.width, source.height, whole), S_OK);
  return out;
}

// A warm, skin-like picture with some variation, so that the mask is partial.
Image16 SkinPicture(int w, int h, uint32_t seed) {
  Image16 image = MakeImage16(w, h, 3, seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint16_t* p = image.at(x, y);
      // The old p[0] is read before it is overwritten, which brings in the seed. t stays in
      // 0..8999, so p[2] ends in 36000..44999 and p[1] in 27000..31499, well inside 16 bits.
      const int t = (x * 37 + y * 91 + static_cast<int>(p[0] % 4000)) % 9000;
      p[2] = static_cast<uint16_t>(36000 + t), p[1] = static_cast<uint16_t>(27000 + t / 2);
      // The left third gets a constant 42000 here, the rest 22000..24999. At width 25 the third
      // ends before column 8, so the dropper at (15, 9) lies in the other part and the two parts
      // differ clearly from each other.
      p[0] = static_cast<uint16_t>(22000 + (x < w / 3 ? 20000 : t / 3));
    }
  return image;
}

TEST(SkinTonePipeline, AnalysisAndEffectRenderAsOnTheWholeImage) {
  const Image16 source = SkinPicture(25, 20, 7);
  for (bool bShow : {false, true}) {
    SCOPED_TRACE(bShow ? "mask preview" : "skin tone");
    tagSkinToneSetting r = Record(15, 9);
    r.bShowMask = bShow;
    const auto data = Analyse(source, r);
    const Image16 reference = ApplyWhole(source, *data, r);
    // Guards the comparison below: if the effect changed next to nothing, a pipeline that did no
    // work at all would pass too.
    ASSERT_GT(MaxDifference(source, reference), 1000);
    // A new handler for each mode, so that no dropper mean is carried over from the round before.
    SkinHandler handler;
    RenderOptions options;
    options.pHandler = &handler;
    // The analysis stands before the effect in the list, since the effect reads what the analysis
    // produced.
    ExpectTilesEqual(source,
                     {std::make_shared<CSkinToneInfoSetting>(r, Info()), std::make_shared<CSkinToneSetting>(r, Info())},
                     reference, 0, options);
  }
}

// The effect alone, its analysis fixed (half the image's size), under every
// tiling: each block samples the mask at its own place.
class CFixedSkinTone : public CSetSkinTone {
 public:
  // Ignores what the pipeline offers and links the test's own analysis instead, whatever block is
  // being rendered.
  HRESULT LinkInputData(void*) override {
    m_pLinkInputData = s_pData;
    return S_OK;
  }
  // Static because the factory function creates the processor without arguments, so the test has
  // no instance to hand the data to. It is only borrowed; the test owns the object.
  static CSkinToneInfoData* s_pData;
};
CSkinToneInfoData* CFixedSkinTone::s_pData = nullptr;

TEST(SkinTonePipeline, EffectBlocksReadTheirPartOfAHalfSizeMask) {
  const Image16 source = SkinPicture(25, 20, 11);
  const tagSkinToneSetting r = Record(15, 9);
  auto whole = Analyse(source, r);
  // Half of 25 x 20 with the odd width rounded up. The tables and the midtone are copied from the
  // real analysis, so the mask is the only thing that differs from it.
  CSkinToneInfoData half(13, 10);
  std::memcpy(half.OriCenterTable_a, whole->OriCenterTable_a, sizeof(half.OriCenterTable_a));
  std::memcpy(half.OriCenterTable_b, whole->OriCenterTable_b, sizeof(half.OriCenterTable_b));
  std::memcpy(half.DstCenterTable_l, whole->DstCenterTable_l, sizeof(half.DstCenterTable_l));
  std::memcpy(half.DstCenterTable_a, whole->DstCenterTable_a, sizeof(half.DstCenterTable_a));
  std::memcpy(half.DstCenterTable_b, whole->DstCenterTable_b, sizeof(half.DstCenterTable_b));
  std::memcpy(half.SrcMidtone, whole->SrcMidtone, sizeof(half.SrcMidtone));
  // Neighbouring mask values differ by 40 across and 25 down, modulo 256, so a block that samples
  // at the wrong place gives other pixels. For example (6, 0) holds 240 and (7, 0) holds 280 - 256
  // = 24.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 13; ++x) half.mask.pBuffer[y * half.mask.nStride + x] = static_cast<BYTE>((x * 40 + y * 25) % 256);
  CFixedSkinTone::s_pData = &half;
  // Puts the fixed processor in the table under the effect's own id and version, so the pipeline
  // picks it up by its normal lookup.
  ScopedProcessorRow row(FUNCTION_SET_SKINTONE, TableCode(PROCESSOR_TABLE_CPU, 6),
                         {&CreateProcessor<CFixedSkinTone>, &Attach<TheEffect, InputEffectInfo>});
  SkinHandler handler;
  RenderOptions options;
  options.pHandler = &handler;
  // The reference samples the same half-size mask, but in one pass over the whole image.
  const Image16 reference = ApplyWhole(source, half, r);
  ASSERT_GT(MaxDifference(source, reference), 1000);
  ExpectTilesEqual(source, {std::make_shared<CSkinToneSetting>(r, Info())}, reference, 0, options);
  // half lives on this function's stack, so the static pointer must not keep its address after the
  // test.
  CFixedSkinTone::s_pData = nullptr;
}

// ---------------------------------------------------------------------------
// The analysis alone

struct Brushes : CBrushInfoContainer {
  // Every id is accepted and echoed back, so the processor finds a brush for whatever mask id the
  // setting carries.
  HRESULT GetBrushSetting(int id, tBrushSetting& s) override {
    s.nMaskID = id;
    return S_OK;
  }
  // Hands out the address of a member: the caller must not free it, and it is valid only as long
  // as this container.
  HRESULT GetBrushInfo(int, BrushInfo** pp) override {
    *pp = &info;
    return S_OK;
  }
  BrushInfo info;
  int GetStartIndex(int) override { return 0; }
  void ResetBrushStartIndex(int) override { ++resets; }
  int resets = 0;
};

// Paints one stroke: 201 at the mask's corner.
struct Painter : CBrushAdjustment {
  // Touches a single byte, so the tests can tell the painted corner from the skin mask that has to
  // survive around it. The number of calls shows whether painting was reached at all.
  HRESULT GetMask(BrushInfo*, const tagPixelBuffer&, int, int, tagBufferData& mask, bool, bool,
                  const std::atomic<bool>*, int) override {
    mask.pBuffer[0] = 201;
    ++strokes;
    return S_OK;
  }
  int strokes = 0;
};

// Everything one analysis needs, wired together by pointers to its own members, so an object must
// not be copied or moved. The processor is declared last and is therefore destroyed first, while
// all it points to still exists.
struct Analysis {
  explicit Analysis(Image16 image) : picture(std::move(image)) {
    // The view has to be taken from the member, after the move; the parameter no longer holds the
    // pixels.
    input = View(picture);
    prepare.imageSourceInfo.bufferData.nWidth = picture.width;
    prepare.imageSourceInfo.bufferData.nHeight = picture.height;
    prepare.imageSourceInfo.rectGroupInput = {0, 0, picture.width, picture.height};
    // Only the first of the eight painter slots is filled; the others stay null.
    painters[0] = &painter;
    processor.Init(&effect);
    processor.LinkInputData(&masks);
    processor.SetBrushMaker(&brushes, painters);
    processor.m_pDataCacheManager = &cache;
    // Registers an empty mask property under id 4, the mask id that Record puts into the setting.
    masks.m_mapMasks[0][{FUNCTION_EFFECTINFO_BMASK, 4}] = std::make_unique<MaskProperty>();
  }
  Image16 picture;
  tagPixelBuffer input;
  PrepareInfo prepare;
  MaskData masks;
  Brushes brushes;
  Painter painter;
  CBrushAdjustment* painters[8] = {};
  CFakeCacheAccess cache;
  CMaskSkinToneAdjuster effect;
  CSetSkinToneInfo processor;
};

// A picture of one colour with a 6 x 6 block of another at [22, 28) x [10, 16).
Image16 DropperPicture() {
  Image16 image = MakeImage16(40, 24, 2, 3);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 40; ++x) {
      // Half-open bounds: columns 22 to 27 and rows 10 to 15 belong to the block, 36 pixels in
      // all.
      const bool block = x >= 22 && x < 28 && y >= 10 && y < 16;
      uint16_t* p = image.at(x, y);
      p[2] = block ? 44000 : 0, p[1] = block ? 30000 : 0, p[0] = block ? 24000 : 0;
    }
  return image;
}

// A cached analysis record of a LAB image labWidth x 24 and a 40 x 24 mask.
struct CachedAnalysis {
  // Only the LAB width varies while the mask stays 40 x 24, so a test can make the LAB image
  // disagree with the picture. The record borrows both vectors and must not outlive them.
  explicit CachedAnalysis(int labWidth) : lab(static_cast<size_t>(3) * labWidth * 24), mask(40 * 24) {
    record.labInfoData.pBuffer = lab.data(), record.labInfoData.nWidth = labWidth, record.labInfoData.nHeight = 24;
    record.labInfoData.nStride = 3 * labWidth;
    record.mask.pBuffer = mask.data(), record.mask.nWidth = 40, record.mask.nHeight = 24, record.mask.nStride = 40;
    record.mask.nChannelBoundary = 255;
  }
  std::vector<int> lab;
  std::vector<BYTE> mask;
  SkinToneInfoTaskCache record;
};

TEST(SkinToneProcessors, AnalysisScalesTheDropperAndBuildsTheResult) {
  for (bool bCache : {false, true}) {
    SCOPED_TRACE(bCache ? "cached LAB image" : "own LAB image");
    // The picture and all expected values are the same in both rounds, so where the LAB image is
    // stored must not influence the result.
    Analysis a(DropperPicture());
    CachedAnalysis cached(40);
    a.cache.bEnabled = bCache;
    a.cache.pRecord = &cached.record;
    // (101, 50) at a quarter: (25, 13), whose window is the block exactly.
    a.prepare.imageSourceInfo.fImageScale = 0.25f;
    // 50 / 4 = 12.5 has to round up to 13. Row 12 would move the window up by one, to rows 9 to
    // 14, and mix a black row into the mean.
    tagSkinToneSetting r = Record(101, 50);
    r.fThreshold = 20;  // the black around the block is no skin
    const CSkinToneInfoSetting setting(r, Info());
    BaseTaskData* pData = nullptr;
    ASSERT_EQ(a.processor.m_fnPrepareTask(a.prepare, &setting, a.input, &pData), S_OK);
    // The preparation hands over a raw pointer that the caller must delete.
    std::unique_ptr<BaseTaskData> owned(pData);
    int32_t block[3];
    const PIXEL rgb[3] = {44000, 30000, 24000};
    // The window holds one colour, so its mean must equal that colour's own LAB value exactly. The
    // array is in red, green, blue order, while the picture's pixels hold the red value at index
    // 2.
    CLABColorContext().FastRGB48toLAB(rgb, block);
    EXPECT_EQ(a.effect.m_nDropperL, block[0]);
    EXPECT_EQ(a.effect.m_nDropperA, block[1]);
    EXPECT_EQ(a.effect.m_nDropperB, block[2]);
    auto* masks = static_cast<MaskTaskData*>(pData);
    ASSERT_EQ(masks->nMaskCount, 1);
    const tagBufferData& prepared = masks->pMaskArray[0];
    ASSERT_EQ(prepared.nWidth, 40);
    EXPECT_EQ(prepared.pBuffer[0], 201);  // the stroke over the skin mask
    // Pixel (25, 12) lies in the block and must be selected; (5, 2) below lies in the black and
    // must not.
    EXPECT_GT(prepared.pBuffer[12 * prepared.nStride + 25], 0);
    EXPECT_EQ(prepared.pBuffer[2 * prepared.nStride + 5], 0);
    EXPECT_EQ(a.painter.strokes, 1);

    // The result takes the mask and the dropper colour.
    CSkinToneInfoData info(40, 24);
    // Lent to the task data: info lives on the stack and stays the test's property.
    pData->pEffectData = &info;
    tagPixelBuffer out;
    ASSERT_EQ(a.processor.m_fnProcessTask(&setting, pData, a.input, out), S_OK);
    // One comparison over all 960 bytes, which relies on both masks having rows of exactly 40
    // bytes. It includes the painted corner.
    EXPECT_EQ(std::memcmp(info.mask.pBuffer, prepared.pBuffer, static_cast<size_t>(40 * 24)), 0);
    // The LAB numbers are fixed-point with 65536 as one, and the midtone is on a scale of 100: an
    // L of 32768 would give 50.
    EXPECT_NEAR(info.SrcMidtone[0], block[0] / 65536.0 * 100, 1e-3);
    EXPECT_EQ(a.cache.eLastID, FUNCTION_GET_SKINTONE_INFO);
  }
}

// A LAB image the analysis cannot be written into fails the preparation:
// no stroke is painted over a mask that was never made.
TEST(SkinToneProcessors, AFailedLabImageFailsThePreparation) {
  Analysis a(DropperPicture());
  // Ten pixels wide against a picture of 40: 720 ints where 2880 would be needed.
  CachedAnalysis cached(10);
  a.cache.bEnabled = true;
  a.cache.pRecord = &cached.record;
  const CSkinToneInfoSetting setting(Record(25, 13), Info());
  BaseTaskData* pData = nullptr;
  EXPECT_EQ(a.processor.m_fnPrepareTask(a.prepare, &setting, a.input, &pData), E_INVALIDARG);
  // Takes whatever the failed call left in the pointer; null is fine too.
  std::unique_ptr<BaseTaskData> owned(pData);
  EXPECT_EQ(a.painter.strokes, 0);
}

// The brush's inverse flag and the store's whole-mask switch reach the
// painter of the skin mask.
TEST(SkinToneProcessors, TheBrushFlagsReachThePainter) {
  struct InverseBrushes : Brushes {
    HRESULT GetBrushSetting(int id, tBrushSetting& s) override {
      s.nMaskID = id;
      s.bInverseMask = bInverse;
      return S_OK;
    }
    bool bInverse = false;
  };
  struct FlagPainter : Painter {
    HRESULT GetMask(BrushInfo* p, const tagPixelBuffer& in, int l, int t, tagBufferData& mask, bool bInverse,
                    bool bWhole, const std::atomic<bool>* pCancel, int nFirst) override {
      // Notes the flags, then forwards to the base class so that the stroke is still painted and
      // counted.
      inverse = bInverse, whole = bWhole;
      return Painter::GetMask(p, in, l, t, mask, bInverse, bWhole, pCancel, nFirst);
    }
    bool inverse = false, whole = false;
  };
  const CSkinToneInfoSetting setting(Record(25, 13), Info());
  // All four combinations are run, because the mixed ones reveal two flags passed in swapped
  // order.
  for (const bool bInverse : {false, true})
    for (const bool bWhole : {false, true}) {
      SCOPED_TRACE(testing::Message() << "inverse " << bInverse << ", whole " << bWhole);
      Analysis a(DropperPicture());
      InverseBrushes brushes;
      brushes.bInverse = bInverse;
      brushes.m_bFullMaskRegion = bWhole;
      FlagPainter painter;
      // Both start as the opposite of what is expected, so a painter that was never called cannot
      // pass by chance.
      painter.inverse = !bInverse, painter.whole = !bWhole;
      a.painters[0] = &painter;
      // Replaces the brushes and painters that the fixture had set in its constructor.
      a.processor.SetBrushMaker(&brushes, a.painters);
      BaseTaskData* pData = nullptr;
      ASSERT_EQ(a.processor.m_fnPrepareTask(a.prepare, &setting, a.input, &pData), S_OK);
      std::unique_ptr<BaseTaskData> owned(pData);
      EXPECT_EQ(painter.strokes, 1);
      EXPECT_EQ(painter.inverse, bInverse);
      EXPECT_EQ(painter.whole, bWhole);
    }
}

TEST(SkinToneProcessors, ResultFollowsTheSizeOfItsRender) {
  // Two renders at different ratios, one after the other, on one result.
  CSetSkinToneInfo processor;
  const CSkinToneInfoSetting setting(Record(10, 5), Info());
  CBaseEffectData* pData = nullptr;
  ASSERT_EQ(processor.GenerateEffectData(nullptr, pData, 40, 24), S_OK);
  // The first call creates the record and the test takes it over. pData keeps the same address, so
  // the next call shows that an existing record is reused and not allocated again.
  std::unique_ptr<CBaseEffectData> first(pData);
  ASSERT_EQ(processor.GenerateEffectData(nullptr, pData, 40, 24), S_OK);
  EXPECT_EQ(pData, first.get());
  // Renders of 40 x 24 and then 20 x 12 write into one record; the second must bring the mask
  // width down from 40 to 20.
  for (int scale : {1, 2}) {
    Analysis a(MakeImage16(40 / scale, 24 / scale, 1, 5));
    BaseTaskData* pTask = nullptr;
    ASSERT_EQ(a.processor.m_fnPrepareTask(a.prepare, &setting, a.input, &pTask), S_OK);
    std::unique_ptr<BaseTaskData> owned(pTask);
    pTask->pEffectData = first.get();
    tagPixelBuffer out;
    EXPECT_EQ(a.processor.m_fnProcessTask(&setting, pTask, a.input, out), S_OK) << scale;
    EXPECT_EQ(static_cast<CSkinToneInfoData*>(first.get())->mask.nWidth, 40 / scale);
  }
  // The pool's record is kept for another size: the analysis gives it the
  // size of the render's mask.
  ASSERT_EQ(processor.GenerateEffectData(nullptr, pData, 30, 18), S_OK);
  EXPECT_EQ(pData, first.get());
}

TEST(SkinToneProcessors, AnalysisRefusals) {
  Analysis a(DropperPicture());
  // Without mask keys: nothing to prepare, then nothing to take.
  tagSkinToneSetting r = Record(3, 3);
  CSkinToneInfoSetting noKeys(r, Info());
  // The two vectors describe the same keys, type and id, so they are emptied together.
  noKeys.m_vecMaskType.clear(), noKeys.m_vecMaskID.clear();
  BaseTaskData* pData = nullptr;
  ASSERT_EQ(a.processor.m_fnPrepareTask(a.prepare, &noKeys, a.input, &pData), S_OK);
  std::unique_ptr<BaseTaskData> owned(pData);
  // Having no keys is no error at this stage: task data is still made, with a count of zero, and
  // only the processing step refuses it.
  EXPECT_EQ(static_cast<MaskTaskData*>(pData)->nMaskCount, 0);
  CSkinToneInfoData info(40, 24);
  pData->pEffectData = &info;
  tagPixelBuffer out;
  EXPECT_EQ(a.processor.m_fnProcessTask(&noKeys, pData, a.input, out), E_INVALIDARG);
  // No result, effect or cache.
  pData->pEffectData = nullptr;
  {
    LogCapture log;
    EXPECT_EQ(a.processor.m_fnProcessTask(&noKeys, pData, a.input, out), E_POINTER);
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pSkinToneInfoData is nullptr!"));
  }
  // Never initialised and given neither cache nor brushes, so both steps must answer with an error
  // and not follow a null pointer.
  CSetSkinToneInfo bare;
  BaseTaskData* pBare = nullptr;
  EXPECT_EQ(bare.m_fnPrepareTask(a.prepare, &noKeys, a.input, &pBare), E_POINTER);
  delete pBare;
  EXPECT_EQ(bare.m_fnProcessTask(&noKeys, pData, a.input, out), E_POINTER);
  EXPECT_EQ(1, bare.IsSupportInPlace());
  const CSkinToneInfoSetting other(Record(3, 4), Info());
  // These comparisons need no effect object, so they work even on the bare processor. A null
  // setting counts as different.
  EXPECT_EQ(1, bare.IsEqualTask(&noKeys, &noKeys));
  EXPECT_EQ(0, bare.IsEqualTask(&noKeys, &other));
  EXPECT_EQ(0, bare.IsEqualTask(&noKeys, nullptr));
}

// ---------------------------------------------------------------------------
// The effect alone

TEST(SkinToneProcessors, EffectAnswersAndNeedsItsAnalysis) {
  CSetSkinTone tone;
  // Warmth, tint and whitening are zeroed, so threshold, amount and the preview flag alone decide
  // the answers below. The temporary pointer returned lives until the end of the full expression,
  // long enough for each get().
  auto setting = [](float threshold, float amount, bool show) {
    tagSkinToneSetting r = Record(0, 0);
    r.fThreshold = threshold, r.fAmount = amount, r.fWarnth = r.fTint = r.fWhiten = 0, r.bShowMask = show;
    return std::make_shared<CSkinToneSetting>(r, Info());
  };
  {
    LogCapture log;
    // These values would have an effect; the answer is 1 only because Init has not yet supplied
    // the effect object.
    EXPECT_EQ(1, tone.IsNoEffect(setting(50, 50, false).get()));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnEx_] m_pProcessor is nullptr!"));
  }
  EXPECT_EQ(0, tone.IsSupportInPlace());
  CMaskSkinToneAdjuster effect;
  tone.Init(&effect);
  EXPECT_EQ(1, tone.IsSupportInPlace());
  // The preview counts as work even when threshold and amount are both zero. Without it both must
  // be non-zero, as the next three lines show.
  EXPECT_EQ(0, tone.IsNoEffect(setting(0, 0, true).get()));
  EXPECT_EQ(1, tone.IsNoEffect(setting(0, 50, false).get()));
  EXPECT_EQ(1, tone.IsNoEffect(setting(40, 0, false).get()));
  EXPECT_EQ(0, tone.IsNoEffect(setting(40, 10, false).get()));
  EXPECT_EQ(1, tone.IsNoEffect(nullptr));
  EXPECT_EQ(0, tone.GetNeighborSize(ImageSourceInfo(), setting(40, 10, false).get()));
  // Unlike the analysis, the effect does not report two settings of equal values as the same task.
  EXPECT_EQ(0, tone.IsEqualTask(setting(40, 10, false).get(), setting(40, 10, false).get()));

  Image16 image = MakeImage16(9, 4, 1, 2);
  tagPixelBuffer b = View(image);
  BaseTaskData data;
  data.nImgWidth = 9, data.nImgHeight = 4, data.curROI = {0, 0, 9, 4};
  {
    LogCapture log;
    // The effect object is there, but no analysis has been linked, so the call must fail before it
    // touches a pixel.
    EXPECT_EQ(E_POINTER, tone.m_fnProcessTask(setting(40, 10, false).get(), &data, b, b));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pCSkinToneInfoData is nullptr!"));
  }
  CSkinToneInfoData info(9, 4);
  std::memset(info.mask.pBuffer, 255, static_cast<size_t>(info.mask.nStride) * 4);
  tone.LinkInputData(&info);
  ASSERT_EQ(S_OK, tone.m_fnProcessTask(setting(0, 0, true).get(), &data, b, b));
  // (8, 3) is the last pixel of the 9 x 4 region, so the preview has to reach the far corner.
  EXPECT_EQ(image.at(8, 3)[3], 65535);
  tone.UnlinkInputData();
  EXPECT_EQ(tone.m_pLinkInputData, nullptr);
}

TEST(SkinToneProcessors, RecordBringsItsAnalysisWhenItHasAnEffect) {
  const FamilyRow* row = FindFamilyRow(FUNCTION_SET_SKINTONE, 6);
  ASSERT_NE(row, nullptr);
  ASSERT_NE(row->pfnBuild, nullptr);
  // A threshold of 0 means no effect although the amount is still 80; the main task is built in
  // both cases, the analysis only in the first.
  for (float threshold : {50.0f, 0.0f}) {
    tagTaskInfo record{};
    record.functionId = FUNCTION_SET_SKINTONE;
    record.tagSkinToneSetting = Record(30, 40);
    record.tagSkinToneSetting.fThreshold = threshold;
    CSettingInfo info = Info();
    TaskInfoList tasks, infoTasks;
    auto main = row->pfnBuild(record, info, tasks, infoTasks);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->eFunctionID, FUNCTION_SET_SKINTONE);
    EXPECT_EQ(main->eEffectVersion, EFFECT_VERSION_6);
    // The analysis goes into the separate list of info tasks; nothing may be queued as an ordinary
    // extra task.
    EXPECT_TRUE(tasks.empty());
    ASSERT_EQ(infoTasks.size(), threshold > 0 ? 1u : 0u);
    if (threshold > 0) {
      EXPECT_EQ(infoTasks[0]->eFunctionID, FUNCTION_GET_SKINTONE_INFO);
      EXPECT_EQ(infoTasks[0]->eEffectVersion, EFFECT_VERSION_6);
      // The dropper arrives in the record's own coordinates; scaling it is left to the
      // preparation.
      EXPECT_EQ(static_cast<CSkinToneInfoSetting*>(infoTasks[0].get())->m_skinToneSetting.nDropperX, 30);
    }
  }
}

}  // namespace
