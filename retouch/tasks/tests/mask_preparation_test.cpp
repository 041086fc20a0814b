// Masks prepared per block for masked tasks, with small mask makers that
// mark what they were asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/brush/BrushAdjustment.h"
#include "LogCapture.h"
#include "retouch/tasks/MaskedProcessors.h"
#include "retouch/effect/masks/SelectionTool.h"
#include "retouch/effect/masks/ShapeMaskAdjustment.h"

namespace {

// Task info stub holding mask kinds and ids in two parallel lists, where entry i of one belongs to
// entry i of the other. IsEqual ignores its argument and returns the flag given at construction,
// so a test sets that part of a comparison directly.
class Masks : public CBaseMaskSettingArray {
 public:
  Masks(std::vector<int> kinds, std::vector<int> ids, bool equal = true) : m_bEqual(equal) {
    eFunctionID = FUNCTION_SET_BW_MASK;
    // The loop variable is a reference, so the conversion changes the list before it is stored. A
    // task built with FUNCTION_SET_GRADIENT can therefore match a cache key with
    // FUNCTION_EFFECTINFO_GMASK.
    for (int& kind : kinds) m_fnConvertMaskType(kind);
    m_vecMaskType = std::move(kinds);
    m_vecMaskID = std::move(ids);
  }
  CBaseTaskInfo* DeepCopy() const override { return new Masks(*this); }
  bool IsEqual(const CBaseTaskInfo*) const override { return m_bEqual; }
  HRESULT GetTrTaskInfo(tagTaskInfo&) override { return E_INVALIDARG; }
  bool m_bEqual;
};

// Writes `value` at sample `index` of the mask (adding to what is there),
// remembers the origin and image size it was given.
void Mark(tagBufferData& mask, int index, uint16_t value) {
  // The index counts 16-bit samples, not bytes, so index 2 touches bytes 4 and 5. Because the
  // value is added, a buffer that already holds earlier marks or a fill keeps them, which the
  // chaining and inverse tests depend on.
  reinterpret_cast<uint16_t*>(mask.pBuffer)[index] += value;
}

struct Gradient : CGradientAdjustment {
  HRESULT GetGradientSetting(int id, tGradientSetting& s) override {
    // Only id 2 has a setting; any other id fails here.
    if (id != 2) return E_INVALIDARG;
    s.nCenterX = 11;
    return S_OK;
  }
  HRESULT GetMask(const tagGradientMaskSetting& s, int w, int h, int left, int top, tagBufferData& mask) override {
    ++calls;
    // The centre 11 set in GetGradientSetting comes back as the last element, which shows that the
    // setting was passed on to the mask call.
    seen = {w, h, left, top, s.nCenterX};
    Mark(mask, 0, 1);
    return S_OK;
  }
  bool IsMaskNeedUpdate(int) override { return changed; }
  int calls = 0;
  std::vector<int> seen;
  bool changed = false;
};

// Marks sample 1 with 2. Each maker in this harness uses its own sample, so a mask shows which
// makers contributed to it.
struct Raw : CRawMaskAdjustment {
  HRESULT GetRawMaskSetting(int, tRawMaskSetting& s) override {
    s.mask.ePixelFormat = PIXEL_GRAY16;
    return S_OK;
  }
  HRESULT GetMask(int, int, int, int, int, tagBufferData& mask) override {
    Mark(mask, 1, 2);
    return S_OK;
  }
};

struct Brushes : CBrushInfoContainer {
  HRESULT GetBrushSetting(int id, tBrushSetting& s) override {
    s.nMaskID = id;
    // Tests flip this flag between two prepares to force a new buffer layout for the same brush
    // id.
    s.bInverseMask = inverse;
    return S_OK;
  }
  // Hands out the address of a member, so the container keeps ownership and must outlive every use
  // of the pointer.
  HRESULT GetBrushInfo(int, BrushInfo** pp) override {
    *pp = &info;
    return S_OK;
  }
  BrushInfo info;
  int GetStartIndex(int) override { return start; }
  // The reset returns the start index to 0 and counts itself; tests read the count to tell a full
  // repaint from a continued one.
  void ResetBrushStartIndex(int) override { start = 0, ++resets; }
  BOOL inverse = 0;
  int start = 1;
  int resets = 0;
};

struct Painter : CBrushAdjustment {
  HRESULT GetMask(BrushInfo*, const tagPixelBuffer&, int, int, tagBufferData& mask, bool, bool,
                  const std::atomic<bool>*, int) override {
    Mark(mask, 2, 3);
    return S_OK;
  }
};

// Wires one block of a 400 by 300 image to all makers. The block rectangle spans 100 to 137 and 50
// to 55, which gives the 37 by 5 input size; change both together.
struct Harness {
  Harness() {
    input.nWidth = 37;
    input.nHeight = 5;
    input.nStride = 37 * 4;
    prepare.imageSourceInfo.bufferData.nWidth = 400;
    prepare.imageSourceInfo.bufferData.nHeight = 300;
    prepare.imageSourceInfo.rectGroupInput = {100, 50, 137, 55};
    prepare.imageSourceInfo.nBlockIndex = 1;
    // Slot 1 is the only painter set. The number matches nBlockIndex above and the cache block
    // filled by AddKeys, so keep the three in step.
    painters[1] = &painter;
  }
  template <class P>
  void Link(P& p) {
    // The processor receives addresses of harness members, so the harness must be declared before
    // the processor and outlive it.
    p.LinkInputData(&cache);
    p.SetGradientMaker(&gradient);
    p.SetRawMaskMaker(&raw);
    p.SetBrushMaker(&brushes, painters);
  }
  void AddKeys(std::vector<MaskKey> keys) {
    // Storing a new record replaces one already under that key, along with its mask. A fresh
    // record makes the next prepare compute the mask.
    for (const MaskKey& key : keys) cache.m_mapMasks[1][key] = std::make_unique<MaskProperty>();
  }
  tagPixelBuffer input;
  PrepareInfo prepare;
  MaskData cache;
  Gradient gradient;
  Raw raw;
  Brushes brushes;
  Painter painter;
  CBrushAdjustment* painters[8] = {};
};

// The using declarations make the prepare steps public, so tests can call them without running a
// whole task.
class Masked : public CGlobalMaskEffectTaskProcessor {
 public:
  using CGlobalMaskEffectTaskProcessor::m_fnPrepareMask;
  using CGlobalMaskEffectTaskProcessor::m_fnPrepareTask;
};
class Photo : public CGlobalMaskPhotoEffectTaskProcessor {
 public:
  using CGlobalMaskPhotoEffectTaskProcessor::m_fnPrepareTask;
};

TEST(MaskPreparation, GradientMaskLaidOutOnceAndPreparedOncePerBlock) {
  Harness h;
  Masked p;
  h.Link(p);
  h.AddKeys({{FUNCTION_EFFECTINFO_GMASK, 2}});
  Masks task({FUNCTION_SET_GRADIENT, FUNCTION_SET_BRUSH}, {2, 7});  // brush 7 has no record here
  BaseTaskData* data = nullptr;
  ASSERT_EQ(p.m_fnPrepareTask(h.prepare, &task, h.input, &data), S_OK);
  auto* masks = static_cast<MaskTaskData*>(data);
  ASSERT_EQ(masks->nMaskCount, 2);
  EXPECT_EQ(masks->nImgWidth, 400);
  EXPECT_EQ(masks->nBlockIndex, 1);
  const tagBufferData& mask = masks->pMaskArray[0];
  EXPECT_EQ(mask.ePixelFormat, PIXEL_GRAY16);
  EXPECT_EQ(mask.nChannelBoundary, 4095);
  EXPECT_EQ(mask.nWidth, 37);
  // 37 pixels round up to 40, and 40 samples of 2 bytes give 80.
  EXPECT_EQ(mask.nStride, 80);  // rows a whole multiple of 4 pixels
  EXPECT_EQ(h.gradient.seen, (std::vector<int>{400, 300, 100, 50, 11}));
  EXPECT_EQ(masks->pMaskArray[1].pBuffer, nullptr);  // no record: default descriptor
  // Kept past the teardown for the comparison below: the buffer belongs to the cache record, not
  // to the task data released next.
  const BYTE* pixels = mask.pBuffer;
  p.TearDownTaskData(data);

  // A second task of the render in this block reuses the mask.
  ASSERT_EQ(p.m_fnPrepareTask(h.prepare, &task, h.input, &data), S_OK);
  EXPECT_EQ(h.gradient.calls, 1);
  p.TearDownTaskData(data);
  // The next render recomputes it in the kept buffer.
  h.cache.m_mapMasks[1][{FUNCTION_EFFECTINFO_GMASK, 2}]->bNeedPrepare = true;
  ASSERT_EQ(p.m_fnPrepareTask(h.prepare, &task, h.input, &data), S_OK);
  EXPECT_EQ(h.gradient.calls, 2);
  EXPECT_EQ(static_cast<MaskTaskData*>(data)->pMaskArray[0].pBuffer, pixels);
  p.TearDownTaskData(data);

  // Empty lists still succeed and yield task data with no masks, which must be torn down like any
  // other.
  Masks none({}, {});
  ASSERT_EQ(p.m_fnPrepareTask(h.prepare, &none, h.input, &data), S_OK);
  EXPECT_EQ(static_cast<MaskTaskData*>(data)->nMaskCount, 0);
  p.TearDownTaskData(data);
  // An unknown mask kind is refused with E_NOTIMPL.
  EXPECT_EQ(p.m_fnPrepareMask(h.prepare, {999, 1}, h.input, &h.cache), E_NOTIMPL);
}

TEST(MaskPreparation, ChecksAndTheirMessages) {
  Harness h;
  Masked p;
  Masks task({FUNCTION_SET_GRADIENT}, {2});
  LogCapture log;
  BaseTaskData* data = nullptr;
  // Nothing is linked yet, so the missing input data is reported before any mask is looked up.
  EXPECT_EQ(p.m_fnPrepareTask(h.prepare, &task, h.input, &data), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_pLinkInputData is nullptr!"));
  EXPECT_EQ(p.TearDownTaskData(nullptr), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pTaskData is nullptr!"));
  p.LinkInputData(&h.cache);
  h.AddKeys({{FUNCTION_EFFECTINFO_GMASK, 2}});
  EXPECT_EQ(p.m_fnPrepareTask(h.prepare, &task, h.input, &data), E_POINTER);  // no gradient maker
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_pGradientMaker is nullptr!"));
  // The message holds the call's full text, argument names included, and 80004003 is E_POINTER in
  // hex, the code the task itself returns.
  EXPECT_TRUE(log.Contains("[Assert] m_fnPrepareGradientMask( prepareInfo, pairMaskID, pixelBufferIn, "
                           "pMaskData ) , Error! (No return) hr=80004003"));
  p.TearDownTaskData(data);
}

TEST(MaskPreparation, FocusMasksLogTheirEntryBeforeTheirChecks) {
  Harness h;
  Masked p;
  const struct {
    int nKind;
    const char* pszEntry;
  } cases[] = {
      {FUNCTION_EFFECTINFO_CIRCLEMASK, "INTERFACE: CBaseTaskProcessor::m_fnPrepareCircleFocusMask() entry"},
      {FUNCTION_EFFECTINFO_LINEARMASK, "INTERFACE: CBaseTaskProcessor::m_fnPrepareLinearFocusMask() entry"},
  };
  for (const auto& c : cases) {
    // A new capture for each case keeps the first case's lines from satisfying the second.
    LogCapture log;
    EXPECT_EQ(p.m_fnPrepareMask(h.prepare, {c.nKind, 1}, h.input, &h.cache), E_POINTER) << c.nKind;
    // The iterators found below point into this copy, so it has to stay alive and unchanged until
    // the comparison.
    const std::vector<std::string> lines = log.Lines();
    auto first = [&lines](const std::string& text) {
      return std::find_if(lines.begin(), lines.end(),
                          [&text](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    const auto entry = first(c.pszEntry);
    const auto check = first("[Assert][_ChkPtrRtn_] m_pFocusMaskMaker is nullptr!");
    // Both searches must succeed before the positions are compared, since an end iterator would
    // give a meaningless order.
    ASSERT_NE(entry, lines.end()) << c.nKind;
    ASSERT_NE(check, lines.end()) << c.nKind;
    EXPECT_LT(entry - lines.begin(), check - lines.begin()) << c.nKind;
  }
}

TEST(MaskPreparation, BrushMasksAreRepaintedWhenTheirLayoutChanges) {
  Harness h;
  Masked p;
  h.Link(p);
  h.AddKeys({{FUNCTION_EFFECTINFO_BMASK, 7}});
  Masks task({FUNCTION_SET_BRUSH}, {7});
  BaseTaskData* data = nullptr;
  ASSERT_EQ(p.m_fnPrepareTask(h.prepare, &task, h.input, &data), S_OK);
  EXPECT_EQ(h.brushes.resets, 1);  // first use: laid out, every stroke painted
  p.TearDownTaskData(data);

  MaskProperty& record = *h.cache.m_mapMasks[1][{FUNCTION_EFFECTINFO_BMASK, 7}];
  // A new layout would call the reset and raise the count to 2, so an unchanged count proves that
  // the buffer was kept.
  h.brushes.start = 5;  // strokes painted so far are kept
  record.bNeedPrepare = true;
  ASSERT_EQ(p.m_fnPrepareTask(h.prepare, &task, h.input, &data), S_OK);
  EXPECT_EQ(h.brushes.resets, 1);
  p.TearDownTaskData(data);

  h.brushes.inverse = 1;  // the inverse flag lays the buffer out again, filled with 4095
  record.bNeedPrepare = true;
  ASSERT_EQ(p.m_fnPrepareTask(h.prepare, &task, h.input, &data), S_OK);
  EXPECT_EQ(h.brushes.resets, 2);
  const auto* samples = reinterpret_cast<const uint16_t*>(record.mask.pBuffer);
  EXPECT_EQ(samples[0], 4095);
  // Mark adds without clamping, so 4098 means the sample held exactly 4095 before a single stroke
  // mark; the marks of the earlier prepares are gone.
  EXPECT_EQ(samples[2], 4095 + 3);
  p.TearDownTaskData(data);
}

TEST(MaskPreparation, PhotoContentChainsTheMasks) {
  Harness h;
  Photo p;
  h.Link(p);
  h.AddKeys({{FUNCTION_EFFECTINFO_BMASK, 3}, {FUNCTION_EFFECTINFO_RAWMASK, 1}, {FUNCTION_EFFECTINFO_GMASK, 2}});
  // The task lists brush, bitmap, gradient, while the results come out in the opposite order, so
  // the order of the lists does not decide the chain.
  Masks task({FUNCTION_SET_BRUSH, FUNCTION_EFFECTINFO_RAWMASK, FUNCTION_SET_GRADIENT}, {3, 1, 2});
  BaseTaskData* data = nullptr;
  ASSERT_EQ(p.m_fnPrepareTask(h.prepare, &task, h.input, &data), S_OK);
  auto* masks = static_cast<MaskTaskData*>(data);
  ASSERT_EQ(masks->nMaskCount, 3);
  // Gradient, then bitmap, then brush; the last holds all three.
  const auto* last = reinterpret_cast<const uint16_t*>(masks->pMaskArray[2].pBuffer);
  EXPECT_EQ(last[0], 1);
  EXPECT_EQ(last[1], 2);
  EXPECT_EQ(last[2], 3);
  const auto* first = reinterpret_cast<const uint16_t*>(masks->pMaskArray[0].pBuffer);
  // The bitmap's mark is absent from the gradient's mask, so each stage writes to its own buffer
  // and leaves the previous one untouched.
  EXPECT_EQ(first[1], 0);
  p.TearDownTaskData(data);
}

TEST(MaskPreparation, SelectionMasksFollowTheGroupRectangle) {
  Harness h;
  Masked p;
  SelectionData selection;
  // One run at x 100, y 51, 4 pixels long. Relative to the block origin (100, 50) it covers row 1,
  // columns 0 to 3, hence 255 at column 3 and 0 at column 4.
  std::vector<tagSelectionLine> runs = {{100, 51, 4}};
  tagSelectionLineSet set;
  set.nLength = 1;
  // The set only points at the vector's storage, so the vector must stay alive and must not grow
  // until the mask is prepared.
  set.selectionLine = runs.data();
  selection.m_selectionLineSet[5] = set;
  p.LinkInputData(&h.cache);
  p.SetSelectionMaker(&selection);
  h.AddKeys({{FUNCTION_EFFECTINFO_COMPMASK, 5}});
  h.input.nWidth = 50;  // differs from the group rectangle's 37
  Masks task({FUNCTION_SET_SELECTION_LINE}, {5});
  BaseTaskData* data = nullptr;
  ASSERT_EQ(p.m_fnPrepareTask(h.prepare, &task, h.input, &data), S_OK);
  const tagBufferData& mask = static_cast<MaskTaskData*>(data)->pMaskArray[0];
  EXPECT_EQ(mask.ePixelFormat, PIXEL_GRAY8);
  EXPECT_EQ(mask.nWidth, 37);
  // This mask has one byte per pixel, so 37 rounded up to 40 pixels is also 40 bytes.
  EXPECT_EQ(mask.nStride, 40);
  EXPECT_EQ(mask.pBuffer[1 * 40 + 3], 255);
  EXPECT_EQ(mask.pBuffer[1 * 40 + 4], 0);
  p.TearDownTaskData(data);
}

TEST(MaskedProcessors, EqualTasksNeedUnchangedMasks) {
  Harness h;
  Masked p;
  h.Link(p);
  Masks a({FUNCTION_SET_GRADIENT}, {2}), b({FUNCTION_SET_GRADIENT}, {2});
  EXPECT_EQ(p.IsEqualTask(&a, &b), 1);
  // The two tasks have not changed; a maker reporting a pending update is enough to make them
  // unequal.
  h.gradient.changed = true;
  EXPECT_EQ(p.IsEqualTask(&a, &b), 0);
  Masks other({FUNCTION_SET_GRADIENT}, {3}), selection({FUNCTION_SET_SELECTION_LINE}, {2});
  EXPECT_EQ(p.IsEqualTask(&a, &other), 0);
  // A selection task does not count as equal even to itself.
  EXPECT_EQ(p.IsEqualTask(&selection, &selection), 0);
  Masks unequal({}, {}, false);
  EXPECT_EQ(p.IsEqualTask(&unequal, &unequal), 0);
  // Warp keys collapse into one (86, 0).
  Masks warps({86, 86, 86}, {1, 2, 3});
  std::vector<std::pair<int, int>> keys;
  p.m_fnGetMaskKey(keys, &warps);
  EXPECT_EQ(keys, (std::vector<std::pair<int, int>>{{86, 0}}));
}

}  // namespace

namespace {

// A maker whose value depends on the image position, so a block mask must
// be the same region of the whole-image mask.
struct PositionalGradient : CGradientAdjustment {
  HRESULT GetGradientSetting(int, tGradientSetting&) override { return S_OK; }
  HRESULT GetMask(const tagGradientMaskSetting&, int, int, int left, int top, tagBufferData& mask) override {
    for (int y = 0; y < mask.nHeight; ++y) {
      auto* row = reinterpret_cast<uint16_t*>(mask.pBuffer + static_cast<int64_t>(y) * mask.nStride);
      // Image column and row alone decide the value: row 0 of a band starting at 11 gives 77 + x,
      // as does row 11 of the whole image. The largest value here is 40 + 7 * 29 = 243, so the
      // modulo never wraps.
      for (int x = 0; x < mask.nWidth; ++x) row[x] = static_cast<uint16_t>((left + x + 7 * (top + y)) % 4096);
    }
    return S_OK;
  }
};

TEST(MaskPreparation, BlockMasksAreRegionsOfTheWholeImageMask) {
  PositionalGradient gradient;
  MaskData cache;
  Masked p;
  p.LinkInputData(&cache);
  p.SetGradientMaker(&gradient);
  Masks task({FUNCTION_SET_GRADIENT}, {1});
  const MaskKey key{FUNCTION_EFFECTINFO_GMASK, 1};
  // Prepares one block and returns its mask descriptor. Each call needs its own block number,
  // because a repeated one would replace the record whose mask an earlier result still refers to.
  auto prepareBlock = [&](int block, tagVxRECT rect) {
    PrepareInfo prepare;
    prepare.imageSourceInfo.bufferData.nWidth = 41;
    prepare.imageSourceInfo.bufferData.nHeight = 30;
    prepare.imageSourceInfo.rectGroupInput = rect;
    prepare.imageSourceInfo.nBlockIndex = block;
    tagPixelBuffer input;
    input.nWidth = static_cast<int>(rect.right - rect.left);
    input.nHeight = static_cast<int>(rect.bottom - rect.top);
    cache.m_mapMasks[block][key] = std::make_unique<MaskProperty>();
    BaseTaskData* data = nullptr;
    // A fatal ASSERT returns without a value, which does not compile in a lambda that returns a
    // mask, so EXPECT is used.
    EXPECT_EQ(p.m_fnPrepareTask(prepare, &task, input, &data), S_OK);
    p.TearDownTaskData(data);
    return cache.m_mapMasks[block][key]->mask;
  };
  const tagBufferData whole = prepareBlock(0, {0, 0, 41, 30});
  // The bands share edges and exclude their bottom row: 11, 10 and 9 rows cover all 30 without
  // overlap.
  const tagVxRECT bands[] = {{0, 0, 41, 11}, {0, 11, 41, 21}, {0, 21, 41, 30}};
  for (int b = 0; b < 3; ++b) {
    // Block 0 holds the whole image, so the bands use blocks 1 to 3.
    const tagBufferData part = prepareBlock(b + 1, bands[b]);
    // Rows are compared one at a time over 41 * 2 = 82 bytes, leaving out the padding up to the
    // stride, which no maker writes.
    for (int y = 0; y < part.nHeight; ++y)
      ASSERT_EQ(memcmp(part.pBuffer + static_cast<int64_t>(y) * part.nStride,
                       whole.pBuffer + (bands[b].top + y) * static_cast<int64_t>(whole.nStride), 41 * 2),
                0)
          << "band " << b << " row " << y;
  }
}

}  // namespace
