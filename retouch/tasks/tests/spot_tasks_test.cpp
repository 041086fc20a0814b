// Spot removal through the pipeline: the image's spot generator and its
// cache, the apply step's rectangles against a stand-in list, the single
// spot processor, and spot records rendered under every tiling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "kit/PipelineKit.h"
#include "kit/TileMatrix.h"
#include "retouch/effect/face/SpotGenerateSetting.h"
#include "retouch/interface/EffectHandler.h"
#include "retouch/pipeline/DataCaches.h"
#include "retouch/tasks/SpotGenerator.h"
#include "retouch/tasks/SpotObjectCaches.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/LocalProcessors.h"
#include "retouch/vocabulary/TaskInfo.h"

using namespace pipelinekit;

namespace {

// The two points are centres. The defaults describe a hard, opaque clone, so a test spells out
// only what differs from that.
tagSpotRemoveSetting Spot(int sx, int sy, int dx, int dy, int radius, int style = SPOT_CLONE, int opacity = 100,
                          int feather = 0) {
  tagSpotRemoveSetting s;
  s.nSrcX = sx, s.nSrcY = sy, s.nDstX = dx, s.nDstY = dy;
  s.nRadius = radius, s.nStyle = style, s.nOpacity = opacity, s.nFeather = feather;
  return s;
}

// Counts lines, not occurrences: a line that holds the text twice adds one.
int Count(const LogCapture& log, const std::string& text) {
  int n = 0;
  for (const std::string& line : log.Lines()) n += line.find(text) != std::string::npos;
  return n;
}

// A picture as the generator reads it and as the effect writes it.
tagPixelBuffer View(Image16& image) {
  // The view borrows the picture's pixels, so the image must outlive it. Tests that pass a buffer
  // in another colour space overwrite eColorSpace afterwards.
  tagPixelBuffer b;
  b.pBuffer = image.px.data();
  b.nWidth = image.width;
  b.nHeight = image.height;
  b.nStride = image.stride;
  b.nColorDepth = 16;
  b.nChannelBoundary = 65535;
  b.eColorSpace = ROMMRGB_SPACE;
  return b;
}

// Clone spots one after the other on the whole picture, as the user placed
// them; the paste of a generated region keeps the picture's alpha.
Image16 ClonedInOrder(const Image16& source, const std::vector<tagSpotRemoveSetting>& spots) {
  Image16 out = source;
  CSpotRemove effect;
  tagPixelBuffer b = View(out);
  // Each source is read from the running result, not from the untouched picture, so a later spot
  // sees what the earlier ones pasted. This is the order dependence that the generator has to
  // reproduce.
  for (const tagSpotRemoveSetting& s : spots) {
    int n = 0;
    EXPECT_EQ(S_OK, effect.GetProcessMemSize(s, n));
    // The size is used as a number of PIXEL elements, not of bytes.
    std::vector<PIXEL> patch(size_t(n), 0);
    effect.GetSpot(b, s, s.nSrcX, s.nSrcY, patch.data());
    EXPECT_EQ(S_OK, effect.Clone(b, patch.data(), s));
  }
  // The direct clone works on whole pixels, so the alpha is put back from the source before
  // anything is compared.
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) out.at(x, y)[3] = source.at(x, y)[3];
  return out;
}

// Five clone spots on a 60 x 40 picture: spot 3 takes its source from next
// to spot 2's destination, the others lie apart.
std::vector<tagSpotRemoveSetting> FiveSpots() {
  // Spot 2 is pasted over columns 17 to 23 and rows 25 to 31, spot 3 reads columns 22 to 26 and
  // rows 24 to 28, so they share columns 22 and 23. No destination overlaps another.
  return {Spot(5, 5, 15, 6, 3), Spot(30, 5, 40, 6, 2), Spot(6, 30, 20, 28, 3), Spot(24, 26, 52, 30, 2),
          Spot(45, 20, 55, 17, 2)};
}

// The generator holds the address of the cache and source is a view of picture, so the members
// depend on their order of declaration and the fixture must not be copied.
struct GeneratorFixture {
  CSpotRemovalDataCache cache{nullptr};
  CSpotGenerator generator{&cache};
  Image16 picture = MakeImage16(60, 40, 3, 7);
  tagBufferData source = picture.AsBuffer();

  // One render as a caller does it: place each spot at its index, cut the list to its new length,
  // then generate. The first result other than S_OK ends the run and is returned.
  HRESULT Render(const std::vector<tagSpotRemoveSetting>& spots, const CNoiseSetting& noise = CNoiseSetting()) {
    for (size_t i = 0; i < spots.size(); ++i) {
      const HRESULT hr = generator.AddSpot(spots[i], static_cast<int>(i));
      if (hr != S_OK) return hr;
    }
    // Without this step a list that got shorter would keep its old last entries in the cache.
    const HRESULT hr = generator.UpdateSpotCount(static_cast<int>(spots.size()));
    return hr != S_OK ? hr : generator.GenerateSpots(source, noise);
  }
};

TEST(SpotGenerator, ProcessesOnlyWhatChanged) {
  GeneratorFixture f;
  std::vector<tagSpotRemoveSetting> spots = FiveSpots();
  {
    // Each capture lives in its own block, so the counts cover one render and do not add up.
    LogCapture log;
    ASSERT_EQ(S_OK, f.Render(spots));
    EXPECT_EQ(5, Count(log, "[CSpotRemovalDataCache] set spot:"));
  }
  {
    LogCapture log;
    ASSERT_EQ(S_OK, f.Render(spots));
    EXPECT_EQ(5, Count(log, "[CSpotGenerator] spot cache hit!:"));
    EXPECT_EQ(0, Count(log, "set spot:"));
  }
  {
    // Spot 2 moves: spot 3, whose source square meets spot 2's destination,
    // is processed again; the others come from the cache.
    spots[2].nDstX = 21;
    LogCapture log;
    ASSERT_EQ(S_OK, f.Render(spots));
    EXPECT_TRUE(log.Contains("[CSpotRemovalDataCache] set spot: (2)"));
    EXPECT_TRUE(log.Contains("[CSpotRemovalDataCache] set spot: (3)"));
    EXPECT_EQ(2, Count(log, "set spot:"));
    for (int i : {0, 1, 4}) EXPECT_TRUE(log.Contains("spot cache hit!: (" + std::to_string(i) + ")"));
  }
  {
    // The last spot goes: only its entry is dropped.
    spots.pop_back();
    LogCapture log;
    ASSERT_EQ(S_OK, f.Render(spots));
    EXPECT_TRUE(log.Contains("[CSpotRemovalDataCache] remove spot: (4)"));
    EXPECT_EQ(4, Count(log, "spot cache hit!:"));
    // The cache holds exactly as many entries as the list, so index 9 below would leave a gap and
    // is refused.
    EXPECT_EQ(4, f.cache.GetSpotCount());
  }
  EXPECT_EQ(E_INVALIDARG, f.generator.AddSpot(spots[0], 9));
  // A generator without a cache must refuse both calls with an error.
  CSpotGenerator orphan(nullptr);
  EXPECT_EQ(E_POINTER, orphan.AddSpot(spots[0], 0));
  EXPECT_EQ(E_POINTER, orphan.GenerateSpots(f.source, CNoiseSetting()));
}

TEST(SpotGenerator, RegionsHoldTheSpotsInListOrder) {
  GeneratorFixture f;
  const std::vector<tagSpotRemoveSetting> spots = FiveSpots();
  ASSERT_EQ(S_OK, f.Render(spots));
  // The reference is the finished picture, while each region was made midway. They can be compared
  // because no later destination covers an earlier one.
  const Image16 ref = ClonedInOrder(f.picture, spots);
  CSpotRemove effect;
  for (int i = 0; i < 5; ++i) {
    tagSpotRemoveSetting s;
    tagPixelBuffer patch;
    tagVxRECT rect;
    ASSERT_EQ(S_OK, f.cache.GetSpotPatch(i, s, patch, rect));
    ASSERT_NE(nullptr, patch.pBuffer);
    // A stored region clears the flag that asks for processing.
    EXPECT_FALSE(f.cache.IsSpotUpdate(i));
    for (int y = 0; y < patch.nHeight; ++y)
      for (int x = 0; x < patch.nWidth; ++x) {
        // Turns a patch position into an offset from the destination's centre. For spot 0, centred
        // on column 15, a region starting at column 12 has its centre at x = 3.
        const int dx = int(rect.left) + x - s.nDstX, dy = int(rect.top) + y - s.nDstY;
        // Only the round inside is pasted, and the edge is excluded: with radius 3 the offset (3,
        // 0) gives 9 and is skipped, while (2, 2) gives 8 and is compared.
        if (dx * dx + dy * dy >= s.nRadius * s.nRadius) continue;
        // Three colour channels only; alpha is not part of what a region promises here.
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(ref.at(int(rect.left) + x, int(rect.top) + y)[c], patch.pBuffer[y * patch.nStride + 4 * x + c])
              << i << ": " << x << "," << y;
      }
  }
}

TEST(SpotGenerator, AFailedSpotIsNotStoredAndStaysFlagged) {
  GeneratorFixture f;
  const std::vector<tagSpotRemoveSetting> spots = {Spot(5, 5, 15, 6, 3)};
  CNoiseSetting noise;
  // Any amount above zero asks for denoising; a default setting asks for none.
  noise.nLAmount = 20;
  // Without a denoise engine the regions cannot be denoised: no undenoised
  // region is passed off as a denoised one.
  EXPECT_LT(f.Render(spots, noise), 0);
  tagPixelBuffer patch;
  // Asking for the buffer of a failed spot is no error; the answer is S_OK with a null pointer,
  // and callers have to check it.
  ASSERT_EQ(S_OK, f.cache.GetSpotBuffer(0, patch));
  EXPECT_EQ(nullptr, patch.pBuffer);
  EXPECT_TRUE(f.cache.IsSpotUpdate(0));
  EXPECT_LT(f.Render(spots, noise), 0);
  LogCapture log;
  // The same spot without denoising succeeds, and it has to be processed afresh because nothing
  // was kept from the failed runs.
  EXPECT_EQ(S_OK, f.Render(spots));
  EXPECT_TRUE(log.Contains("[CSpotRemovalDataCache] set spot: (0)"));
  // A spot with a kept region that fails under a new noise setting is not
  // taken from the cache at the next render with that setting.
  EXPECT_LT(f.Render(spots, noise), 0);
  EXPECT_TRUE(f.cache.IsSpotUpdate(0));
  EXPECT_LT(f.Render(spots, noise), 0);

  // A square wholly outside the picture ends the run with the spots before
  // it done.
  GeneratorFixture g;
  LogCapture outside;
  // The middle spot covers columns 77 to 83 of a picture 60 wide. Spot 0 is finished before the
  // run stops; spot 2 would be valid but is not reached and keeps its flag.
  EXPECT_EQ(E_INVALIDARG, g.Render({Spot(5, 5, 15, 6, 3), Spot(5, 5, 80, 6, 3), Spot(5, 5, 30, 30, 2)}));
  EXPECT_TRUE(outside.Contains("[CSpotGenerator] GenerateSpots: spotSrcROI or spotDstROI is over srcROI !!"));
  EXPECT_FALSE(g.cache.IsSpotUpdate(0));
  EXPECT_TRUE(g.cache.IsSpotUpdate(2));
}

TEST(SpotGenerator, HealsInTheRegionsColourSpace) {
  GeneratorFixture f;
  ASSERT_EQ(S_OK, f.Render({Spot(10, 10, 40, 20, 4, SPOT_HEAL, 100, 2)}));
  tagPixelBuffer patch;
  ASSERT_EQ(S_OK, f.cache.GetSpotBuffer(0, patch));
  ASSERT_NE(nullptr, patch.pBuffer);
  // The kept region stays labelled with the working space; the healing must not leave another
  // label on it.
  EXPECT_EQ(ROMMRGB_SPACE, patch.eColorSpace);
}

// ---------------------------------------------------------------------------
// The apply step against a stand-in list

struct StandInSpots : CSpotPatchSource {
  struct Item {
    tagSpotRemoveSetting s;
    tagVxRECT rect;
    std::vector<PIXEL> px;
  };
  std::vector<Item> items;
  void Add(const tagSpotRemoveSetting& s, int w, int h, PIXEL value) {
    CSpotRemove e;
    tagVxRECT src, dst;
    e.SpotSettingToVxRECT(s, src, dst);
    // Clips the square to the picture: a centre at column 1 with radius 3 gives [-2, 5), which
    // becomes [0, 5). The patch is then 5 columns wide, not 7.
    dst.left = std::max<int64_t>(dst.left, 0), dst.top = std::max<int64_t>(dst.top, 0);
    dst.right = std::min<int64_t>(dst.right, w), dst.bottom = std::min<int64_t>(dst.bottom, h);
    Item item{s, dst, {}};
    const int64_t pw = dst.right - dst.left, ph = dst.bottom - dst.top;
    item.px.resize(size_t(pw * ph * 4));
    // Each patch pixel carries its column in the patch, so a read from a
    // wrong offset shows.
    for (int64_t y = 0; y < ph; ++y)
      for (int64_t x = 0; x < pw; ++x)
        for (int c = 0; c < 4; ++c) item.px[size_t((y * pw + x) * 4 + c)] = PIXEL(value + x);
    items.push_back(item);
  }
  int GetSpotCount() const override { return int(items.size()); }
  HRESULT GetSpotPatch(int n, tagSpotRemoveSetting& s, tagPixelBuffer& patch, tagVxRECT& rect) const override {
    const Item& item = items[size_t(n)];
    s = item.s;
    rect = item.rect;
    // The view has no const form, so the cast is needed; the caller is expected to read only.
    patch.pBuffer = const_cast<PIXEL*>(item.px.data());
    patch.nWidth = int(item.rect.right - item.rect.left);
    patch.nHeight = int(item.rect.bottom - item.rect.top);
    patch.nStride = patch.nWidth * 4;
    return S_OK;
  }
};

TEST(ApplySpot, PastesTheBlocksPartOfEachRegion) {
  const int W = 40, H = 30;
  StandInSpots spots;
  // With the block starting at column 11 this spot misses it by nothing: its last column is 10. An
  // overlap test that counted the end as inside would paste it.
  spots.Add(Spot(0, 0, 7, 10, 3), W, H, 20000);   // D = [4, 11): ends at the block's left edge
  spots.Add(Spot(0, 0, 12, 20, 4), W, H, 30000);  // inside the block
  spots.Add(Spot(0, 0, 1, 5, 3), W, H, 40000);    // clamped to column 0 of the picture
  CSpotRemove effect;
  CSetApplySpot processor;
  processor.Init(&effect);
  processor.LinkInputData(&spots);

  // With 11 only spot 1 meets the block; with 0 all three do.
  for (int left : {11, 0}) {
    SCOPED_TRACE(left);
    // The block [left, 30) x [0, 30) as the group's input.
    Image16 block = MakeImage16(30 - left, H, 1, 3);
    const Image16 before = block;
    tagPixelBuffer b = View(block);
    b.eColorSpace = sRGB_SPACE;
    ImageSourceInfo info;
    // The buffer size is that of the whole picture, although b holds only the block. The processor
    // must find the offset from rectGroupInput.
    info.bufferData.nWidth = W;
    info.bufferData.nHeight = H;
    info.rectGroupInput = tagVxRECT{left, 0, 30, H};
    info.rectBlock = info.rectGroupInput;
    CNoSettingTask task(FUNCTION_SET_APPLY_SPOT);
    BaseTaskData* pData = nullptr;
    LogCapture log;
    ASSERT_EQ(S_OK, processor.SetupTaskData(info, b, tagVxRECT{0, 0, 0, 0}, &task, &pData));
    // Input and output are the same view, so the paste happens in place.
    ASSERT_EQ(S_OK, processor.DoTask(info, tagVxRECT{0, 0, 0, 0}, &task, pData, b, b, nullptr));
    processor.TearDownTaskData(pData);
    EXPECT_EQ(left == 0, log.Contains("apply spot(0)"));
    // Spot 1 covers [8, 17) x [16, 25). The block that starts at 11 cuts its left edge, so the
    // logged rectangle begins at 11 there and at 8 otherwise.
    EXPECT_TRUE(log.Contains("apply spot(1) intersectROI(" + std::to_string(std::max(left, 8)) + ", 16, 17, 25)"));
    for (int y = 0; y < H; ++y)
      for (int x = left; x < 30; ++x) {
        // x and y are picture coordinates, so the block's left edge is taken off to reach its
        // pixels.
        const PIXEL* p = block.at(x - left, y);
        const PIXEL* o = before.at(x - left, y);
        PIXEL expect[3] = {o[0], o[1], o[2]};
        // Goes through the items in list order, so a later spot would win where two overlap.
        for (const auto& item : spots.items) {
          const tagSpotRemoveSetting& s = item.s;
          const int R = s.nRadius;
          if (x < item.rect.left || x >= item.rect.right || y < item.rect.top || y >= item.rect.bottom) continue;
          if ((x - s.nDstX) * (x - s.nDstX) + (y - s.nDstY) * (y - s.nDstY) >= R * R) continue;
          // px[0] is the value of column 0, and each column adds one. For spot 1 at picture column
          // 11 the expected value is 30000 + 3; a paste that began at the patch's first column
          // would put 30000 there.
          for (int c = 0; c < 3; ++c) expect[c] = PIXEL(item.px[0] + (x - item.rect.left));
        }
        for (int c = 0; c < 3; ++c) ASSERT_EQ(expect[c], p[c]) << x << "," << y;
        // The patches carry values in their fourth channel too, and these must not reach the
        // block.
        ASSERT_EQ(o[3], p[3]);
      }
  }
  // Has its effect but no linked spots, so the missing source is what the call must report.
  CSetApplySpot unlinked;
  unlinked.Init(&effect);
  ApplySpotTaskData data;
  Image16 any = MakeImage16(4, 4, 0, 1);
  tagPixelBuffer b = View(any);
  CNoSettingTask task(FUNCTION_SET_APPLY_SPOT);
  LogCapture log;
  EXPECT_EQ(E_POINTER, unlinked.DoTask(ImageSourceInfo{}, tagVxRECT{0, 0, 0, 0}, &task, &data, b, b, nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pSpotDataCache is nullptr!"));
}

// ---------------------------------------------------------------------------
// One spot alone

TEST(SetSpotRemove, SkipsRefusesAndRepairsFromTheWholeSource) {
  CSpotRemove effect;
  CSetSpotRemove processor;
  processor.Init(&effect);
  const auto setting = [](const tagSpotRemoveSetting& t) {
    CSettingInfo info;
    info.eFunctionID = FUNCTION_SET_SPOT;
    return CSpotRemoveSetting(t, info);
  };
  // Both have radius 0. The second still counts as work because of its feather of 2, so the radius
  // alone must not decide.
  const CSpotRemoveSetting none = setting(Spot(1, 1, 5, 5, 0)), feathered = setting(Spot(1, 1, 5, 5, 0, 0, 50, 2));
  EXPECT_EQ(1, processor.IsNoEffect(&none));
  EXPECT_EQ(0, processor.IsNoEffect(&feathered));

  Image16 picture = MakeImage16(30, 20, 2, 9);
  tagPixelBuffer b = View(picture);
  ImageSourceInfo info;
  BaseTaskData* pData = nullptr;
  const CSpotRemoveSetting style2 = setting(Spot(4, 4, 20, 10, 3, 2));
  b.eColorSpace = sRGB_SPACE;
  // The style is refused at set-up, before any pixel is changed. The tear-down is still called,
  // with whatever set-up left in pData.
  EXPECT_EQ(E_INVALIDARG, processor.SetupTaskData(info, b, tagVxRECT{0, 0, 0, 0}, &style2, &pData));
  processor.TearDownTaskData(pData);

  for (int style : {SPOT_CLONE, SPOT_HEAL}) {
    SCOPED_TRACE(style);
    // Two copies of one picture: the processor works on the first and the bare effect on the
    // second, and they must end up equal.
    Image16 work = picture;
    Image16 ref = picture;
    const tagSpotRemoveSetting t = Spot(4, 4, 20, 10, 3, style, 80, 1);
    const CSpotRemoveSetting task = setting(t);
    tagPixelBuffer in = View(work);
    in.eColorSpace = sRGB_SPACE;
    pData = nullptr;
    ASSERT_EQ(S_OK, processor.SetupTaskData(info, in, tagVxRECT{0, 0, 0, 0}, &task, &pData));
    ASSERT_EQ(S_OK, processor.DoTask(info, tagVxRECT{0, 0, 0, 0}, &task, pData, in, in, nullptr));
    processor.TearDownTaskData(pData);
    // The effect run directly on the picture.
    tagPixelBuffer r = View(ref);
    int n = 0, m = 0;
    if (style == SPOT_CLONE) {
      effect.GetProcessMemSize(t, n);
      std::vector<PIXEL> patch(size_t(n), 0);
      // The patch is a separate copy of the source area, so writing the destination cannot disturb
      // what is still to be read.
      effect.GetSpot(r, t, t.nSrcX, t.nSrcY, patch.data());
      effect.Clone(r, patch.data(), t);
    } else {
      effect.GetExtendMemSize(t, n);
      effect.GetMaskMemSize(t, m);
      std::vector<PIXEL> src(size_t(n), 0), tar(size_t(n), 0), mask(size_t(m), 0);
      // Source, target and mask are all collected before Heal writes into r; taken later, they
      // would contain healed pixels.
      effect.GetHealSrcSpot(r, r, t, src.data(), true);
      effect.GetSpot(r, t, t.nDstX, t.nDstY, tar.data(), true);
      effect.GenerateHealMask(t, mask.data(), r.nWidth, r.nHeight, r.nWidth, r.nHeight);
      effect.Heal(r, src.data(), tar.data(), mask.data(), t);
    }
    EXPECT_EQ(ref.px, work.px);
    // Without this, two runs that both did nothing would count as equal.
    EXPECT_NE(picture.px, work.px);
  }
}

// Blocks heal at once from one prepared task: each solves on its own copy of
// the prepared target, which the solve writes (a race otherwise, which the
// thread-sanitized run of this test catches), and every block gets the same
// answer.
TEST(SetSpotRemove, BlocksHealAtOnceFromOnePreparation) {
  CSpotRemove effect;
  CSetSpotRemove processor;
  processor.Init(&effect);
  CSettingInfo info;
  info.eFunctionID = FUNCTION_SET_SPOT;
  const CSpotRemoveSetting task(Spot(6, 6, 18, 12, 4, SPOT_HEAL, 100, 1), info);
  Image16 picture = MakeImage16(30, 24, 0, 4);
  tagPixelBuffer whole = View(picture);
  whole.eColorSpace = sRGB_SPACE;
  ImageSourceInfo source;
  BaseTaskData* pData = nullptr;
  ASSERT_EQ(S_OK, processor.SetupTaskData(source, whole, tagVxRECT{0, 0, 0, 0}, &task, &pData));
  // Each thread writes to a picture of its own, so the prepared data is the only thing they share.
  std::vector<Image16> outs(4, picture);
  // Starts as failures, so a block that never ran cannot look successful. Each thread writes its
  // own element, and no lock is needed.
  std::vector<HRESULT> results(outs.size(), E_FAIL);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < outs.size(); ++i)
    threads.emplace_back([&, i] {
      tagPixelBuffer out = View(outs[i]);
      out.eColorSpace = sRGB_SPACE;
      results[i] = processor.DoTask(source, tagVxRECT{0, 0, 0, 0}, &task, pData, out, out, nullptr);
    });
  // All blocks must be finished before the tear-down below releases the preparation they read
  // from.
  for (auto& t : threads) t.join();
  processor.TearDownTaskData(pData);
  for (size_t i = 0; i < outs.size(); ++i) {
    EXPECT_EQ(S_OK, results[i]);
    EXPECT_EQ(outs[0].px, outs[i].px);
  }
  EXPECT_NE(picture.px, outs[0].px);
}

// ---------------------------------------------------------------------------
// Brush points read through the removed spots

TEST(AddBrushPoint, ComparesByQueuedPointsAndNeedsItsLinks) {
  CSetAddBrushPoint processor;
  CNoSettingTask task(FUNCTION_SET_ADD_BRUSH_POINT);
  {
    LogCapture log;
    // Even a task compared with itself is reported as different while there is no container to ask
    // about waiting points.
    EXPECT_EQ(0, processor.IsEqualTask(&task, &task));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnEx_] m_pBrushInfoContainer is nullptr!"));
  }
  CBrushInfoContainer brushes;
  tBrushSetting brush;
  brush.nMaskID = 4;
  brushes.AddBrushSetting(brush);
  processor.SetBrushMaker(&brushes, nullptr);
  // The task carries no setting, so waiting points alone decide: none queued means equal, and the
  // point pushed below turns the answer to 0.
  EXPECT_EQ(1, processor.IsEqualTask(&task, &task));
  BrushPointFSetting point;
  // The point names mask 4, the brush registered above, so that it has a brush to be added to.
  point.nMaskID = 4, point.fPosX = 5, point.fPosY = 6, point.fInnerRadius = 2, point.fOuterRadius = 3;
  point.nFlow = 100, point.bNewStroke = true;
  brushes.PushTmpPoint(point);
  EXPECT_EQ(0, processor.IsEqualTask(&task, &task));

  Image16 picture = MakeImage16(12, 10, 0, 3);
  ImageSourceInfo info;
  info.bufferData = picture.AsBuffer();
  tagPixelBuffer none;
  BaseTaskData* pData = nullptr;
  // Used three times with the same pData; the calls differ only in what has been linked to the
  // processor in between.
  const auto prepare = [&] { return processor.SetupTaskData(info, none, tagVxRECT{0, 0, 0, 0}, &task, &pData); };
  {
    // Without the image's caches the points wait: no stamp is drawn
    // without the spots it must read through.
    LogCapture log;
    EXPECT_EQ(E_POINTER, prepare());
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_pDataCacheManager is nullptr!"));
    CDataCacheManager caches(nullptr);
    processor.m_pDataCacheManager = &caches;
    EXPECT_EQ(E_POINTER, prepare());
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pSpotDataCache is nullptr!"));
    // The two refused calls must leave the point in the queue, otherwise the stroke would have a
    // hole once the links are there.
    EXPECT_TRUE(brushes.HasNewPoints());
    CSpotRemovalDataCache spots(nullptr);
    // LinkInputData takes a void pointer, so the object is first converted to the base class the
    // processor reads it as. A bare address of the derived object need not be the same.
    processor.LinkInputData(static_cast<CSpotPixelSource*>(&spots));
    EXPECT_EQ(S_OK, prepare());
    // Success without task data: adding the points is the whole job, and a caller must accept a
    // null pointer here.
    EXPECT_EQ(nullptr, pData);
    EXPECT_TRUE(log.Contains("INTERFACE: HRESULT CSetAddBrushPoint::m_fnPrepareTask()() entry"));
    EXPECT_TRUE(log.Contains("INTERFACE: HRESULT CSetAddBrushPoint::m_fnPrepareTask()() end"));
    // caches ends with this block, so the processor must not keep its address.
    processor.m_pDataCacheManager = nullptr;
  }
  EXPECT_FALSE(brushes.HasNewPoints());
  // With the queue emptied the task is equal to itself again.
  EXPECT_EQ(1, processor.IsEqualTask(&task, &task));
  BrushInfo* pBrush = nullptr;
  ASSERT_EQ(S_OK, brushes.GetBrushInfo(4, &pBrush));
  // Exactly one: the refused attempts must not have added the point as well.
  EXPECT_EQ(1u, pBrush->vecPoint.size());
}

// ---------------------------------------------------------------------------
// Records through the pipeline

class SpotPipeline : public ::testing::Test {
 protected:
  // Runs once for the whole suite; the processors have to be in the table before a record can be
  // rendered.
  static void SetUpTestSuite() { CTaskProcessorTable::RegisterBuiltIn(); }
  CEffectHandler m_handler;
  ScopedSwitches m_restore;
};

TaskInfoList SpotTasks(const std::vector<tagSpotRemoveSetting>& spots) {
  // What the record translation queues for each spot record; the task list
  // merges the generate-spot tasks into one.
  auto list = std::make_shared<CSpotGenerateSetting>(spots[0]);
  for (size_t i = 1; i < spots.size(); ++i) {
    const CSpotGenerateSetting one(spots[i]);
    EXPECT_EQ(S_OK, list->Merge(&one));
  }
  // Generating stands before applying, since the paste reads the regions that the generation
  // keeps.
  return {list, std::make_shared<CNoSettingTask>(FUNCTION_SET_APPLY_SPOT)};
}

TEST_F(SpotPipeline, ARecordBecomesAGeneratedSpotAndItsPaste) {
  const FamilyRow* row = FindFamilyRow(FUNCTION_SET_SPOT, 3);
  ASSERT_NE(nullptr, row);
  tagTaskInfo record;
  record.functionId = FUNCTION_SET_SPOT;
  record.tagSpotRemoveSetting = Spot(1, 2, 3, 4, 5, SPOT_HEAL, 70, 6);
  CSettingInfo info;
  TaskInfoList tasks, infoTasks;
  // One record gives two tasks: the generation goes into tasks and the paste comes back as the
  // main task, so the spot's values are found in the first and not in the second.
  const auto main = row->pfnBuild(record, info, tasks, infoTasks);
  ASSERT_EQ(1u, tasks.size());
  const auto* pList = dynamic_cast<const CSpotGenerateSetting*>(tasks[0].get());
  ASSERT_NE(nullptr, pList);
  EXPECT_EQ(FUNCTION_INTERNAL_GENERATE_SPOT, pList->eFunctionID);
  ASSERT_EQ(1u, pList->m_vecSpots.size());
  EXPECT_TRUE(SameSpotValues(record.tagSpotRemoveSetting, pList->m_vecSpots[0].m_Setting));
  ASSERT_NE(nullptr, main);
  EXPECT_EQ(FUNCTION_SET_APPLY_SPOT, main->eFunctionID);
  // The handler returns an untyped pointer, which dynamic_cast cannot take, so it is first cast to
  // the base class it was stored as. All three ids must lead to a spot effect.
  for (_FUNCTION_ID id : {FUNCTION_SET_SPOT, FUNCTION_DETECT_SPOT_REMOVE, FUNCTION_SET_APPLY_SPOT})
    EXPECT_NE(nullptr, dynamic_cast<CSpotRemove*>(static_cast<CBaseEffect*>(m_handler.GetEffectByID(id, EFFECT_VERSION_3))))
        << id;
}

// In 360-degree mode the spots move right by the wrapped margin, on a copy:
// the caller's list keeps the registered coordinates for the next render.
TEST(SpotPanorama, SpotsShiftByTheMarginOnACopy) {
  // Derives from the test image to reach members that are set from inside the class.
  struct Wide : CTestImage {
    void Set360(int r) {
      m_Property.b360Mode = true;
      m_nExpandRadius = r;
    }
  } image;
  TaskInfoList tasks = SpotTasks({Spot(1, 2, 3, 4, 5), Spot(6, 7, 8, 9, 2)});
  // A second owner keeps the first list alive after tasks[0] has been replaced, so it can be
  // examined afterwards.
  const std::shared_ptr<CBaseTaskInfo> original = tasks[0];
  // Outside 360-degree mode the call answers S_FALSE, which is not an error, and leaves the very
  // same object in the list.
  EXPECT_EQ(S_FALSE, image.m_fnUpdate360TaskInfos(tasks));
  EXPECT_EQ(original, tasks[0]);
  image.Set360(10);
  ASSERT_EQ(S_OK, image.m_fnUpdate360TaskInfos(tasks));
  const auto* pShifted = dynamic_cast<const CSpotGenerateSetting*>(tasks[0].get());
  const auto* pOriginal = dynamic_cast<const CSpotGenerateSetting*>(original.get());
  ASSERT_TRUE(pShifted && pOriginal);
  ASSERT_EQ(2u, pShifted->m_vecSpots.size());
  // Only the columns move, for source and destination alike: 1 becomes 11 and 3 becomes 13, while
  // rows and radius stay.
  EXPECT_TRUE(SameSpotValues(Spot(11, 2, 13, 4, 5), pShifted->m_vecSpots[0].m_Setting));
  EXPECT_TRUE(SameSpotValues(Spot(16, 7, 18, 9, 2), pShifted->m_vecSpots[1].m_Setting));
  EXPECT_TRUE(SameSpotValues(Spot(1, 2, 3, 4, 5), pOriginal->m_vecSpots[0].m_Setting));
  // The paste task carries no coordinates of its own and keeps its place behind the list.
  EXPECT_EQ(FUNCTION_SET_APPLY_SPOT, tasks[1]->eFunctionID);
}

// A buffer registered at a smaller scale takes its spots scaled, every spot
// keeping a radius of at least 1.
TEST(SpotPanorama, SpotsScaleWithTheBuffer) {
  struct Half : CTestImage {
    // The scale divides: at 2 all lengths are halved.
    Half() { m_fScale = 2.0f; }
  } image;
  TaskInfoList tasks = SpotTasks({Spot(11, 2, 31, 5, 1, SPOT_CLONE, 100, 3), Spot(6, 7, 8, 9, 9)});
  ASSERT_EQ(S_OK, image.ScaleTaskInfo(tasks[0]));
  const auto* pScaled = dynamic_cast<const CSpotGenerateSetting*>(tasks[0].get());
  ASSERT_TRUE(pScaled);
  // Halves round up: column 11 gives 5.5 and so 6, 31 gives 16, row 5 gives 3, and the feather of
  // 3 gives 2. The radius of 1 stays 1, and the opacity is no length and is not scaled.
  EXPECT_TRUE(SameSpotValues(Spot(6, 1, 16, 3, 1, SPOT_CLONE, 100, 2), pScaled->m_vecSpots[0].m_Setting));
  EXPECT_TRUE(SameSpotValues(Spot(3, 4, 4, 5, 5), pScaled->m_vecSpots[1].m_Setting));
}

TEST_F(SpotPipeline, TilesPasteTheSpotsOfTheWholePicture) {
  // Two overlapping clone spots (the second takes its source from the
  // first's result) and one across the picture's left edge.
  const std::vector<tagSpotRemoveSetting> spots = {Spot(4, 4, 12, 9, 3, SPOT_CLONE, 100, 1),
                                                   Spot(13, 9, 20, 14, 3, SPOT_CLONE, 70, 1),
                                                   Spot(20, 3, 1, 16, 2)};
  const Image16 source = MakeImage16(27, 21, 3, 11);
  const Image16 ref = ClonedInOrder(source, spots);
  // Makes sure there is something to paste, so tiles left unchanged could not pass.
  EXPECT_NE(source.px, ref.px);
  RenderOptions options;
  options.pHandler = &m_handler;
  ExpectTilesEqual(source, SpotTasks(spots), ref, 0, options);
}

TEST_F(SpotPipeline, HealedTilesEqualTheWholeRender) {
  // The second spot reads columns 15 to 19 and rows 10 to 14, which overlap the area healed by the
  // first, so the order matters here too.
  const std::vector<tagSpotRemoveSetting> spots = {Spot(5, 5, 16, 10, 3, SPOT_HEAL, 100, 1),
                                                   Spot(17, 12, 6, 14, 2, SPOT_HEAL, 60, 1)};
  const Image16 source = MakeImage16(25, 20, 2, 5);
  RenderOptions options;
  options.pHandler = &m_handler;
  HRESULT hr = E_FAIL;
  // Here the reference comes from the pipeline itself, so the test shows that tiling makes no
  // difference, not that the healing is right; the direct comparison with the effect is made in
  // the single-spot test.
  const Image16 whole = RenderConfig(source, SpotTasks(spots), Config{1, false, 1, false}, hr, options);
  ASSERT_EQ(S_OK, hr);
  EXPECT_NE(source.px, whole.px);
  ExpectTilesEqual(source, SpotTasks(spots), whole, 0, options);
}

}  // namespace
