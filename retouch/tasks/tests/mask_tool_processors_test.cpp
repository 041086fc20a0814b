// The mask tools' processors: the overlay's checks and colour, brush
// creation's keys and equality, and brush masks prepared per block with the
// real store and painter.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "LogCapture.h"
#include "MaskTestTiles.h"
#include "imaging/brush/BrushAdjustment.h"
#include "imaging/common/FastHSV.h"
#include "imaging/common/ROMMRGBColorContext.h"
#include "retouch/tasks/MaskToolProcessors.h"
#include "kit/PipelineKit.h"
#include "kit/TileMatrix.h"
#include "retouch/tasks/MaskToolMakers.h"

namespace {

// The using declaration makes the prepare step public, so that a test can call it for one block
// without running a pipeline.
class CreateBrush : public CInternalCreateBrush {
 public:
  using CInternalCreateBrush::m_fnPrepareTask;
};

TEST(CreateBrush, KeysAreEveryUnfilteredBrushAndTasksNeverCompareEqual) {
  CreateBrush p;
  CNoSettingTask a(FUNCTION_INTERNAL_CREATE_BRUSH), b(FUNCTION_INTERNAL_CREATE_BRUSH);
  // Even a task compared with itself is not equal, so this answer cannot be used to take an
  // earlier brush mask as still valid.
  EXPECT_EQ(p.IsEqualTask(&a, &b), 0);
  EXPECT_EQ(p.IsEqualTask(&a, &a), 0);
  EXPECT_EQ(p.IsSupportInPlace(), 1);
  std::vector<std::pair<int, int>> keys;
  {
    LogCapture log;
    // The keys come from the brush store, so asking before SetBrushMaker fails with E_POINTER.
    EXPECT_EQ(p.m_fnGetMaskKey(keys, &a), E_POINTER);
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_pBrushInfoContainer is nullptr!"));
  }
  CBrushInfoContainer store;
  for (int id : {8, 3}) {
    tBrushSetting s;
    s.nMaskID = id;
    store.AddBrushSetting(s);
  }
  // Brush 8 is taken out of mask generation, which leaves brush 3 as the one key although both are
  // in the store.
  store.FilterGenBrushMask(8);
  // The painter slots are all null: listing the keys paints nothing and needs the store alone.
  CBrushAdjustment* painters[8] = {};
  p.SetBrushMaker(&store, painters);
  ASSERT_EQ(p.m_fnGetMaskKey(keys, &a), S_OK);
  EXPECT_EQ(keys, (std::vector<std::pair<int, int>>{{FUNCTION_EFFECTINFO_BMASK, 3}}));
}

// Stamps all over a 41 x 30 image, some with the colour test, some erasing,
// drawn for the whole image and for three uneven bands: each band's mask is
// its rows of the whole image's mask.
TEST(CreateBrush, BlockMasksAreRegionsOfTheWholeImageMask) {
  TestTile image = RandomTile(41, 30, 21);
  CBrushInfoContainer store;
  tBrushSetting setting;
  setting.nMaskID = 4;
  store.AddBrushSetting(setting);
  for (int k = 0; k < 30; ++k) {
    // The centres run from -2 to 42 across and from -2 to 31 down, so some stamps lie outside the
    // 41 x 30 picture and are cut by its edges.
    BrushPointFSetting p;
    p.nMaskID = 4;
    p.fPosX = float((k * 11) % 45 - 2), p.fPosY = float((k * 7) % 34 - 2);
    p.fInnerRadius = float(2 + k % 4), p.fOuterRadius = float(3 + k % 7);
    p.nFlow = 40 + (k * 17) % 61;
    p.bNewStroke = k % 5 == 0;
    // The remainders 5, 3 and 8 overlap in changing ways, so new strokes, colour tests and erasing
    // meet in different combinations. Erasing falls on stamps 7, 15 and 23.
    p.bAutoMask = k % 3 == 1;
    p.bErase = k % 8 == 7;
    // Red is stored in channel 2 and blue in channel 0, hence the reversed order in the call.
    // Taking the centre colour from a real pixel gives the colour test something to match.
    const PIXEL* c = image.at(k % 41, (k * 3) % 30);
    uint32_t h = 0, s = 0, v = 0;
    FastRGB48toHSV(c[2], c[1], c[0], h, s, v);
    p.CenterColor[0] = PIXEL(h), p.CenterColor[1] = PIXEL(s), p.CenterColor[2] = PIXEL(v);
    p.nColorType = k % 3;
    // The stamps go straight into the brush's record, past the queue that the overlay tests use,
    // so their number and positions are exactly those set here.
    store.m_mapBrushInfo[4].vecPoint.push_back(p);
  }
  // Four painters for the block indices 0 to 3 used below: 0 is the whole picture, 1 to 3 are the
  // bands. The other four slots stay null.
  CBrushAdjustment painterObjects[4];
  CBrushAdjustment* painters[8] = {&painterObjects[0], &painterObjects[1], &painterObjects[2], &painterObjects[3]};
  MaskData cache;
  CreateBrush p;
  p.LinkInputData(&cache);
  p.SetBrushMaker(&store, painters);
  CNoSettingTask task(FUNCTION_INTERNAL_CREATE_BRUSH);
  const MaskKey key{FUNCTION_EFFECTINFO_BMASK, 4};
  // Prepares one block as the pipeline would: bufferData gives the size of the whole picture, rect
  // the block's place in it, and input starts at the block's first row and has just its rows.
  auto prepareBlock = [&](int block, tagVxRECT rect) {
    PrepareInfo prepare;
    prepare.imageSourceInfo.bufferData.nWidth = 41;
    prepare.imageSourceInfo.bufferData.nHeight = 30;
    prepare.imageSourceInfo.rectGroupInput = rect;
    prepare.imageSourceInfo.nBlockIndex = block;
    tagPixelBuffer input = image.Buffer();
    input.pBuffer = image.at(0, static_cast<int>(rect.top));
    input.nHeight = static_cast<int>(rect.bottom - rect.top);
    // The empty entry must be in the cache under this block and key before the preparation, which
    // fills its mask.
    cache.m_mapMasks[block][key] = std::make_unique<MaskProperty>();
    BaseTaskData* data = nullptr;
    EXPECT_EQ(p.m_fnPrepareTask(prepare, &task, input, &data), S_OK);
    EXPECT_EQ(static_cast<MaskTaskData*>(data)->nMaskCount, 1);
    // The task data goes, but the mask stays in the cache. The returned record still points at
    // those pixels, so cache has to outlive it, and a block index must not be used twice while its
    // mask is needed.
    p.TearDownTaskData(data);
    return cache.m_mapMasks[block][key]->mask;
  };
  const tagBufferData whole = prepareBlock(0, {0, 0, 41, 30});
  int covered = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 41; ++x) covered += reinterpret_cast<const uint16_t*>(whole.pBuffer + y * whole.nStride)[x] > 0;
  // Guards against an empty match: masks with nothing painted would agree in each band as well.
  // The picture has 41 * 30 = 1230 pixels.
  EXPECT_GT(covered, 200);
  // The bottom row is exclusive, so the bands are 11, 10 and 9 rows high and together make up the
  // 30 rows.
  const tagVxRECT bands[] = {{0, 0, 41, 11}, {0, 11, 41, 21}, {0, 21, 41, 30}};
  for (int b = 0; b < 3; ++b) {
    // Row y of a band is row top + y of the whole mask: row 0 of the second band is compared with
    // row 11. Two bytes for each of the 41 pixels are compared, which leaves out padding at the
    // row's end.
    const tagBufferData part = prepareBlock(b + 1, bands[b]);
    for (int y = 0; y < part.nHeight; ++y)
      ASSERT_EQ(memcmp(part.pBuffer + static_cast<int64_t>(y) * part.nStride,
                       whole.pBuffer + (bands[b].top + y) * static_cast<int64_t>(whole.nStride), 41 * 2),
                0)
          << "band " << b << " row " << y;
  }
}

TEST(ShowMaskProcessor, OverlayColourInTheWorkingSpace) {
  struct Case {
    tagColorSpace in;
    HRESULT hr;
    int r, g, b;
  };
  PIXEL sr = 255, sg = 128, sb = 0;
  // The call overwrites its arguments, so afterwards sr, sg and sb hold the expected 16-bit
  // working-space values for the second case.
  FastPixelSRGBtoProPhotoRGB(sr, sg, sb, 65535, true);
  // The depth is what decides: 8-bit colours are scaled or converted, with 255 becoming 65535,
  // while a 16-bit colour passes through even when it is marked sRGB. An 8-bit colour in another
  // space is refused.
  const Case cases[] = {
      {{255, 0, 0, COLOR_DEPTH_8BIT, ROMMRGB_SPACE}, S_OK, 65535, 0, 0},
      {{255, 128, 0, COLOR_DEPTH_8BIT, sRGB_SPACE}, S_OK, sr, sg, sb},
      {{255, 0, 0, COLOR_DEPTH_8BIT, static_cast<COLOR_SPACE>(2)}, E_INVALIDARG, 0, 0, 0},
      {{1000, 2000, 3000, COLOR_DEPTH_16BIT, sRGB_SPACE}, S_OK, 1000, 2000, 3000},  // used as it is
  };
  for (const Case& c : cases) {
    tagColorSpace out{};
    ASSERT_EQ(CSetShowMask::m_fnProPhotoMaskColor(c.in, out), c.hr);
    // After a refusal there is no colour to compare.
    if (c.hr != S_OK) continue;
    EXPECT_EQ(out.nR, c.r);
    EXPECT_EQ(out.nG, c.g);
    EXPECT_EQ(out.nB, c.b);
    if (c.in.eColorDepth == COLOR_DEPTH_8BIT) {
      EXPECT_EQ(out.eColorDepth, COLOR_DEPTH_16BIT);
      EXPECT_EQ(out.eColorSpace, ROMMRGB_SPACE);
    }
  }
}

TEST(ShowMaskProcessor, NeedsExactlyOneMask) {
  tagShowMaskSetting record;
  record.nMaskType = FUNCTION_SET_BRUSH;
  record.nMaskID = 1;
  record.maskColor = {255, 0, 0, COLOR_DEPTH_8BIT, ROMMRGB_SPACE};
  CShowMaskSetting setting(record);
  CMaskEffectAdjustment effect;
  CSetShowMask p;
  // On black, whatever colour shows in the output comes from the overlay. The loop clears channels
  // 0 to 2 and leaves the fourth as it is.
  TestTile black = RandomTile(7, 4, 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 7; ++x) black.at(x, y)[0] = black.at(x, y)[1] = black.at(x, y)[2] = 0;
  // The fill value equals the boundary passed to Buffer below, so the mask counts as full coverage
  // at each pixel.
  TestMask full = FilledMask(7, 4, 2, 4095);
  MaskTaskData data;
  tagPixelBuffer in = black.Buffer();
  {
    LogCapture log;
    TestTile out = black;
    tagPixelBuffer o = out.Buffer();
    // data has no masks yet either, but the answer is E_POINTER and not E_INVALIDARG: the missing
    // effect is noticed before the mask count.
    EXPECT_EQ(p.m_fnProcessTask(&setting, &data, in, o), E_POINTER);
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_pProcessor is nullptr!"));
  }
  p.Init(&effect);
  EXPECT_EQ(p.IsSupportInPlace(), 1);
  // The array holds two valid records in each round, so the count alone decides; 1 comes last as
  // the accepted case.
  for (int count : {0, 2, 1}) {
    SCOPED_TRACE(count);
    // The old array is freed before it is replaced; the last one is left to data, which owns it.
    delete[] data.pMaskArray;
    data.pMaskArray = new tagBufferData[2];
    data.pMaskArray[0] = data.pMaskArray[1] = full.Buffer(4095);
    data.nMaskCount = count;
    TestTile out = black;
    tagPixelBuffer o = out.Buffer();
    const HRESULT hr = p.m_fnProcessTask(&setting, &data, in, o);
    EXPECT_EQ(hr, count == 1 ? S_OK : E_INVALIDARG);
    // Channel 2 is red. Full red under a full mask gives 32768, half of 65535, so the overlay is
    // blended half and half with the black picture. A refused count leaves the output black.
    EXPECT_EQ(out.at(3, 2)[2], count == 1 ? 32768 : 0);
    EXPECT_EQ(out.at(3, 2)[1], 0);
  }
}

}  // namespace

namespace {

using namespace pipelinekit;

// Serves the overlay effect for whatever version is asked and null for other ids. The pointer
// leads into the handler, so it must outlive the image.
struct OverlayHandler : CEffectHandler {
  void* GetEffectByID(_FUNCTION_ID id, EFFECT_VERSION) override {
    return id == FUNCTION_SET_SHOW_MASK ? &m_effect : nullptr;
  }
  CMaskEffectAdjustment m_effect;
};

// The centres lie about 18 and 12 pixels apart, more than the outer diameter of 10, so the stroke
// is closed just when stamps are filled in between. The first point alone starts a stroke; the
// others continue it.
std::vector<BrushPointFSetting> Stroke() {
  std::vector<BrushPointFSetting> points;
  const float xy[][2] = {{6, 5}, {21, 15}, {9, 17}};
  for (int k = 0; k < 3; ++k) {
    BrushPointFSetting p;
    p.nMaskID = 3;
    p.fPosX = xy[k][0], p.fPosY = xy[k][1];
    p.fInnerRadius = 3, p.fOuterRadius = 5;
    p.nFlow = 80;
    p.bNewStroke = k == 0;
    points.push_back(p);
  }
  return points;
}

// A brushed overlay rendered in blocks, stripes and pools equals the stroke
// painted into one whole-image mask and shown over the whole image.
TEST(MaskToolRender, BrushOverlayTilesEqualTheWholeImage) {
  ScopedSwitches restore;
  const Image16 source = MakeImage16(29, 21, 3, 5);
  tagShowMaskSetting record;
  record.nMaskType = FUNCTION_SET_BRUSH;
  record.nMaskID = 3;
  record.maskColor = {200, 40, 10, COLOR_DEPTH_8BIT, ROMMRGB_SPACE};
  auto task = std::make_shared<CShowMaskSetting>(record);

  Image16 ref = source;
  {
    Image16 copy = source;
    CBrushInfoContainer store;
    // Queued points become part of the brush when AddPoints runs, so it has to come after the loop
    // and before GetBrushInfo.
    for (const auto& p : Stroke()) store.PushTmpPoint(p);
    struct NoSpots : CSpotPixelSource {
      bool GetSpotPixel(int, int, unsigned short*) const override { return false; }
    } spots;
    store.AddPoints(copy.AsBuffer(), &spots);
    BrushInfo* brush = nullptr;
    ASSERT_EQ(store.GetBrushInfo(3, &brush), S_OK);
    // Three points were queued; more than five show that the gaps between them were filled with
    // stamps.
    ASSERT_GT(brush->vecPoint.size(), 5u);
    // The mask must start at zero, since the stroke is painted onto what is there. It has two
    // bytes per pixel and no padding, so a row is 2 * 29 = 58 bytes.
    std::vector<uint16_t> pixels(static_cast<size_t>(source.width) * source.height, 0);
    tagBufferData mask;
    mask.pBuffer = reinterpret_cast<BYTE*>(pixels.data());
    mask.nWidth = source.width, mask.nHeight = source.height, mask.nStride = 2 * source.width;
    mask.nChannelBoundary = 4095, mask.ePixelFormat = PIXEL_GRAY16;
    // The reference is painted with the switch off; the guard at the top of the test covers this
    // change.
    RetouchModuleInfo::s_bEnableSBMT = false;
    CBrushAdjustment painter;
    ASSERT_EQ(painter.GetMask(brush, tagPixelBuffer{}, 0, 0, mask, false, false), S_OK);
    tagPixelBuffer b;
    b.pBuffer = ref.px.data();
    b.nWidth = ref.width, b.nHeight = ref.height, b.nStride = ref.stride;
    b.nChannelNumber = 4, b.nChannelBoundary = 65535, b.nColorDepth = 16, b.eColorSpace = ROMMRGB_SPACE;
    tagColorSpace colour{};
    // ShowMask is given the colour in the 16-bit working space, so the 8-bit colour of the record
    // is converted first.
    ASSERT_EQ(CSetShowMask::m_fnProPhotoMaskColor(record.maskColor, colour), S_OK);
    ASSERT_EQ(CMaskEffectAdjustment().ShowMask(b, b, mask, colour, FUNCTION_EFFECTINFO_BMASK), S_OK);
  }
  ASSERT_NE(ref.px, source.px);

  OverlayHandler handler;
  RenderOptions options;
  options.pHandler = &handler;
  // Here the points are just queued: turning them into stamps and painting them block by block is
  // left to the render, which is the part under test.
  options.prepare = [](CTestImage& image, const TaskInfoList&) {
    CBrushInfoStore& brushes = image.GetBrushInfoContainer();
    tBrushSetting setting;
    setting.nMaskID = 3;
    brushes.AddBrushSetting(setting);
    for (const auto& p : Stroke()) brushes.PushTmpPoint(p);
  };
  ExpectTilesEqual(source, {task}, ref, 0, options);
}

}  // namespace

namespace {

using namespace pipelinekit;

// One image object kept over several renders of the brushed overlay, so
// that its cached block masks carry from one render to the next.
struct KeptOverlayImage {
  // The image reads from the member copy src and uses the handler, so both have to live as long as
  // it does. Thread count and stripes are set globally; the test that makes this object holds the
  // guard that restores them.
  KeptOverlayImage(const Image16& source, const Config& cfg) : src(source) {
    ImageProperty p = services.Property(src.AsBuffer());
    p.pEffectHandler = &handler;
    p.retouchSetting.bEnableSBMT = cfg.sbmt;
    image.m_nForcedBlocks = cfg.blocks;
    EXPECT_EQ(S_OK, image.Initialize(&p));
    SetPoolThreads(cfg.threads);
    RetouchModuleInfo::s_bEnableSBMT = cfg.sbmt;
    tBrushSetting setting;
    setting.nMaskID = 3;
    image.GetBrushInfoContainer().AddBrushSetting(setting);
  }
  // Takes just the points that are new since the last call. Earlier stamps are already in the
  // image's store and masks, and queuing them again would paint them twice.
  Image16 Render(const std::vector<BrushPointFSetting>& queued) {
    for (const auto& p : queued) image.GetBrushInfoContainer().PushTmpPoint(p);
    tagShowMaskSetting record;
    record.nMaskType = FUNCTION_SET_BRUSH;
    record.nMaskID = 3;
    record.maskColor = {200, 40, 10, COLOR_DEPTH_8BIT, ROMMRGB_SPACE};
    Image16 out = MakeImage16(src.width, src.height, 1, 7);
    // The output task writes into out, so it stands last in the list, and out must exist until the
    // run is over.
    TaskInfoList list{std::make_shared<CShowMaskSetting>(record), MakeOutputTask(out)};
    // Called before each run, also when the same image renders again.
    image.StartRunAllTask();
    EXPECT_EQ(S_OK, image.RunAllTaskBlock(tagROI{}, list));
    return out;
  }
  Image16 src;
  Services services;
  OverlayHandler handler;
  // Declared last and so destroyed first, while the picture, the services and the handler it was
  // given still exist.
  CTestImage image;
};

// Stamps queued after a render are painted once onto the masks the blocks
// kept: the second render of a growing stroke equals one render of the
// whole stroke on a new image, however many preparations read the mask.
TEST(MaskToolRender, StampsAddedBetweenRendersArePaintedOnce) {
  ScopedSwitches restore;
  const Image16 source = MakeImage16(29, 21, 3, 5);
  std::vector<BrushPointFSetting> first = Stroke(), second;
  for (BrushPointFSetting p : Stroke()) {
    // Mirrors the stroke across the picture: x of 6, 21 and 9 becomes 21, 6 and 18 with y
    // unchanged. The two strokes cross, so the new stamps also land on pixels that are already
    // painted.
    p.fPosX = 27.0f - p.fPosX;
    p.nFlow = 60;
    second.push_back(p);
  }
  // The points stand in the order in which the kept image receives them, first stroke and then
  // second.
  std::vector<BrushPointFSetting> whole = first;
  whole.insert(whole.end(), second.begin(), second.end());
  for (const Config& cfg : HostConfigurations()) {
    SCOPED_TRACE(testing::Message() << cfg);
    Image16 fresh = KeptOverlayImage(source, cfg).Render(whole);
    KeptOverlayImage kept(source, cfg);
    // The picture is not needed; the call is there to leave the first stroke in the block masks.
    // If the next render painted those stamps again or lost them, grown would differ from fresh.
    kept.Render(first);
    const Image16 grown = kept.Render(second);
    ASSERT_EQ(0, MaxDifference(fresh, grown));
  }
}

}  // namespace
