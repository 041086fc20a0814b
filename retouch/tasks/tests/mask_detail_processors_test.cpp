// The masked detail and blur processors: their answers to the pipeline,
// their checks, and whole renders through the factory table under every
// block, stripe and pool configuration against the effect applied to the
// whole image.
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "MaskTestTiles.h"
#include "PatternEllipseMaker.h"
#include "ProcessCall.h"
#include "retouch/tasks/MaskDetailProcessors.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/effect/masks/ShapeMaskAdjustment.h"
#include "kit/PipelineKit.h"
#include "kit/TileMatrix.h"

using namespace pipelinekit;

namespace {

// Gives the pipeline effects that live inside this object, so the handler must outlive each image
// that uses it. The version is ignored, and an identifier without an effect here gets a null
// pointer.
class BlurHandler : public CEffectHandler {
 public:
  void* GetEffectByID(_FUNCTION_ID id, EFFECT_VERSION) override {
    if (id == FUNCTION_SET_LENS_BLUR_MASK || id == FUNCTION_INTERNAL_BLUR_INFO)
      return static_cast<CBaseEffect*>(&m_lens);
    if (id == FUNCTION_SET_SKINSMOOTH) return &m_skin;
    if (id == FUNCTION_SET_SHARP_MASK) return &m_sharp;
    if (id == FUNCTION_SET_CLARITY_MASK) return &m_clarity;
    // Blur and mean blur share one effect object.
    return id == FUNCTION_SET_BLUR_MASK || id == FUNCTION_SET_MEAN_BLUR_MASK ? &m_blur : nullptr;
  }
  CBlurControl m_blur;
  CMaskSkinSmoothAdjuster m_skin;
  CLensBlurControl m_lens;
  CMaskSharpnessAdjuster m_sharp;
  CMaskClarityAdjuster m_clarity;
};

// Values stay within 0 to 4095, the full scale of the masks. Identifier 1 wraps: (2, 3) gives 302
// + 921 = 1223. Any other identifier is cut off instead: (40, 30) gives 1600 + 2700 = 4300, which
// becomes 4095, so that mask has areas of full strength. The value depends on the position in the
// whole image, so tiles and whole masks can be compared.
int Pattern(int nMaskID, int x, int y) {
  return nMaskID == 1 ? (x * 151 + y * 307) % 4096 : std::min(4095, (x * x + 3 * y * y) % 4600);
}

// The whole image's mask of one identifier.
struct WholeMask {
  // Fills the mask from the same pattern that the tiled renders draw from. The stride counts
  // bytes, hence 2 * w for 16-bit values: 54 for a width of 27. The buffer points into `data`, so
  // it is valid only while this object lives.
  WholeMask(int w, int h, int nMaskID) : data(static_cast<size_t>(w) * h) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) data[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(Pattern(nMaskID, x, y));
    mask.pBuffer = reinterpret_cast<BYTE*>(data.data());
    mask.nWidth = w, mask.nHeight = h, mask.nStride = 2 * w;
    mask.nChannelBoundary = 4095, mask.ePixelFormat = PIXEL_GRAY16;
  }
  std::vector<uint16_t> data;
  tagBufferData mask;
};

// Lends the image's pixels without copying them. The stride counts channel values, not bytes,
// unlike that of the masks above.
tagPixelBuffer View(Image16& image) {
  tagPixelBuffer b;
  b.pBuffer = image.px.data();
  b.nWidth = image.width, b.nHeight = image.height, b.nStride = image.stride;
  b.nChannelNumber = 4, b.nChannelBoundary = 65535, b.nColorDepth = 16, b.eColorSpace = ROMMRGB_SPACE;
  return b;
}

// One blur entry applied directly to the whole image, from `from` into `to`;
// the lens blur's blend mixes alpha too.
void BlurWhole(const Image16& from, Image16& to, double dLevel, int nMaskID, bool bLens = false) {
  ScopedSwitches restore;
  // The reference is made with this switch off; the object above puts the old value back on
  // return, before the caller starts its tiled renders.
  RetouchModuleInfo::s_bEnableSBMT = false;
  Image16 in = from;
  tagPixelBuffer inB = View(in), outB = View(to);
  // A plane of its own for the blurred image, with no padding: four values per pixel and a stride
  // of 4 * width. Its other fields are taken over from the input's buffer.
  std::vector<PIXEL> px(static_cast<size_t>(4) * in.width * in.height);
  tagPixelBuffer blur = inB;
  blur.pBuffer = px.data(), blur.nStride = 4 * in.width;
  MaskBlurSetting record;
  record.dBlurLevel = dLevel;
  CBlurControl control;
  WholeMask mask(in.width, in.height, nMaskID);
  // Blur first, then blend through the mask. The size passed is that of the whole image, from
  // which the blur takes its radius. Callers hand in `to` as a copy of the source, so values that
  // the blend leaves alone, such as alpha in the plain blur, already agree with the render.
  ASSERT_EQ(S_OK, control.GetBlur(inB, CMaskBlurSetting(record), blur, in.width, in.height));
  if (bLens)
    ASSERT_EQ(S_OK, CLensBlurControl().ApplyBlur(inB, outB, blur, mask.mask));
  else
    ASSERT_EQ(S_OK, control.ApplyBlur(inB, outB, blur, mask.mask));
}

std::shared_ptr<CMaskBlurSetting> Blur(double dLevel, int nMaskID) {
  MaskBlurSetting record;
  record.dBlurLevel = dLevel;
  record.nMaskType = FUNCTION_EFFECTINFO_EMASK;
  record.nMaskID = nMaskID;
  return std::make_shared<CMaskBlurSetting>(record);
}

// Each pair is a blur level and a mask identifier. The count grows with each entry, and the
// record's array has a fixed size, so the list must fit into it. An empty list gives a setting
// without entries, which the skip tests use.
std::shared_ptr<CMaskBlurSettingArray> MeanBlur(std::initializer_list<std::pair<double, int>> entries) {
  tagMaskBlurSettingArray record;
  for (const auto& e : entries) {
    MaskBlurSetting& s = record.maskBlurSetting[record.nCount++];
    s.dBlurLevel = e.first;
    s.nMaskType = FUNCTION_EFFECTINFO_EMASK;
    s.nMaskID = e.second;
  }
  return std::make_shared<CMaskBlurSettingArray>(record);
}

std::shared_ptr<CSkinSmoothSetting> SkinSmooth(int nAmount, int nDetail, int nMaskID) {
  tagSkinSmoothSetting record;
  record.nAmount = nAmount;
  record.nDetail = nDetail;
  record.nMaskType = FUNCTION_EFFECTINFO_EMASK;
  record.nMaskID = nMaskID;
  return std::make_shared<CSkinSmoothSetting>(record);
}

// The level goes into the settings of the normal type whatever type is asked for. A bokeh record
// made here therefore differs from a normal one in its type alone.
MaskLensBlurSetting LensRecord(BLUR_TYPE type, double dLevel, int nMaskID) {
  MaskLensBlurSetting record;
  record.eBlurType = type;
  record.settingNormal.dBlurLevel = dLevel;
  record.nMaskType = FUNCTION_EFFECTINFO_EMASK;
  record.nMaskID = nMaskID;
  return record;
}

// One entry (amount, mask identifier) per mask.
std::shared_ptr<CMaskSharpnessSettingArray> MaskSharp(std::initializer_list<std::pair<int, int>> entries,
                                                      float fRadius) {
  tagMaskSharpnessSettingArray record;
  for (const auto& e : entries) {
    // Amount, radius and mask key lie in three parallel arrays under one index, so the count may
    // go up only in the last of the three assignments. All entries get the same radius.
    record.sharpnessSettingArray[record.nCount] = {e.first, fRadius, {}};
    record.nMaskType[record.nCount] = FUNCTION_EFFECTINFO_EMASK;
    record.nMaskID[record.nCount++] = e.second;
  }
  return std::make_shared<CMaskSharpnessSettingArray>(record);
}

std::shared_ptr<CMaskClaritySettingArray> MaskClarity(std::initializer_list<std::pair<int, int>> entries) {
  tagMaskClaritySettingArray record;
  for (const auto& e : entries) {
    // The same indexing as for the sharpening: the count is raised with the last field, after the
    // entry is complete.
    record.claritySettingArray[record.nCount].nClarity = e.first;
    record.nMaskType[record.nCount] = FUNCTION_EFFECTINFO_EMASK;
    record.nMaskID[record.nCount++] = e.second;
  }
  return std::make_shared<CMaskClaritySettingArray>(record);
}

// The four planes of a sharpening of a w x h tile.
struct SharpPlanes {
  // One value per pixel and no padding. The sizes of the other three vectors are read from `luma`,
  // which works because members are initialised in the order of their declaration and `luma` comes
  // first. The buffers point into these vectors, so a copy of the object would still refer to the
  // original's planes.
  SharpPlanes(int w, int h) : luma(static_cast<size_t>(w) * h), blur(luma.size()), c1(luma.size()), c2(luma.size()) {
    for (tagPixelBuffer* p : {&data.LumaChannelBuf, &data.MaskBuffer})
      p->nWidth = w, p->nHeight = h, p->nStride = w, p->nChannelNumber = 1, p->nChannelBoundary = 65535;
    for (tagIntPixelBuffer* p : {&data.ChromaChannel1Buf, &data.ChromaChannel2Buf})
      p->nWidth = w, p->nHeight = h, p->nStride = w;
    data.LumaChannelBuf.pBuffer = luma.data(), data.MaskBuffer.pBuffer = blur.data();
    data.ChromaChannel1Buf.pBuffer = c1.data(), data.ChromaChannel2Buf.pBuffer = c2.data();
  }
  std::vector<PIXEL> luma, blur;
  std::vector<int> c1, c2;
  SharpnessData data;
};

// The whole image's masks of the entries' identifiers, in order.
struct WholeMasks {
  WholeMasks(const Image16& image, std::initializer_list<std::pair<int, int>> entries) {
    // Growing the vector may move the masks. A moved mask keeps its block of values, so its buffer
    // stays valid; a copied one would still point at the block of the object it came from. The
    // buffers are collected in a second loop, once the vector has stopped growing.
    for (const auto& e : entries) masks.emplace_back(image.width, image.height, e.second);
    for (const WholeMask& m : masks) array.push_back(m.mask);
  }
  std::vector<WholeMask> masks;
  std::vector<tagBufferData> array;
};

// The masked sharpening and clarity applied directly to the whole image,
// each entry through the whole mask of its identifier.
Image16 WholeSharp(const Image16& source, std::initializer_list<std::pair<int, int>> entries, float fRadius) {
  ScopedSwitches restore;
  RetouchModuleInfo::s_bEnableSBMT = false;
  Image16 in = source, out = source;
  tagPixelBuffer inB = View(in), outB = View(out);
  WholeMasks masks(in, entries);
  CMaskSharpnessAdjuster sharp;
  SharpPlanes p(in.width, in.height);
  // The three steps build on each other: the conversion fills the luminance and chroma planes, the
  // second step adds the blurred plane, and the adjustment combines them through the masks into
  // the output. The output starts as a copy of the source.
  EXPECT_EQ(S_OK, sharp.RGBToLumiColorSpace(inB, p.data.LumaChannelBuf, p.data.ChromaChannel1Buf,
                                            p.data.ChromaChannel2Buf));
  EXPECT_EQ(S_OK, sharp.GetSharpnessData(inB, fRadius, p.data));
  // The setting is a temporary that lives until the end of this statement, long enough for the
  // call to read its list.
  EXPECT_EQ(S_OK, sharp.AdjustMaskSharpness(outB, p.data, masks.array.data(),
                                            MaskSharp(entries, fRadius)->vecMaskSharpnessSetting));
  return out;
}

Image16 WholeClarity(const Image16& source, std::initializer_list<std::pair<int, int>> entries) {
  ScopedSwitches restore;
  RetouchModuleInfo::s_bEnableSBMT = false;
  Image16 in = source, out = source;
  tagPixelBuffer inB = View(in), outB = View(out);
  WholeMasks masks(in, entries);
  CMaskClarityAdjuster clarity;
  std::vector<PIXEL> px(static_cast<size_t>(4) * in.width * in.height);
  tagPixelBuffer blur = inB;
  blur.pBuffer = px.data(), blur.nStride = 4 * in.width;
  // The blur is made once from the unchanged input and serves all entries. Its radius follows from
  // the size passed in, which is that of the whole image.
  EXPECT_EQ(S_OK, clarity.GetBlur(inB, in.width, in.height, blur));
  EXPECT_EQ(S_OK, clarity.AdjustMaskClarity_Fast(inB, outB, blur, masks.array.data(),
                                                 MaskClarity(entries)->vecMaskClaritySetting));
  return out;
}

void UseMaker(CTestImage& image, const TaskInfoList& list, CEllipseAdjustment& maker) {
  for (const auto& t : list) {
    CBaseTaskProcessor* processor = nullptr;
    // A task whose processor cannot be found is passed over. The maker is handed over by address,
    // so it must live until the render is done.
    if (image.GetTaskProcesor(t, &processor) >= 0 && processor) processor->SetEllipseMaker(&maker);
  }
}

// The two tasks a lens blur record becomes: the source preparation, then
// the per-block setting.
TaskInfoList LensBlur(double dLevel, int nMaskID) {
  // One record feeds both tasks, so they agree on level and mask. The order matters, because the
  // preparation has to run before the blocks that use it.
  const MaskLensBlurSetting record = LensRecord(BLUR_TYPE_NORMAL, dLevel, nMaskID);
  CSettingInfo info;
  info.eFunctionID = FUNCTION_INTERNAL_BLUR_INFO;
  info.eEffectVersion = EFFECT_VERSION_7;
  return {std::make_shared<CMaskBlurInfoSetting>(record, info), std::make_shared<CMaskLensBlurSetting>(record)};
}

// Renders through the handler's effects, the tasks' processors drawing
// their masks with the maker.
RenderOptions WithMasks(CEffectHandler& handler, CEllipseAdjustment& maker) {
  RenderOptions options;
  options.pHandler = &handler;
  // The function keeps a reference to the maker, and the options keep the handler's address, so
  // both must outlive the options returned here.
  options.prepare = [&maker](CTestImage& image, const TaskInfoList& list) { UseMaker(image, list, maker); };
  return options;
}

// Only the size is filled in, which is what the border calculations under test are given; there
// are no pixels behind it.
ImageSourceInfo SourceOf(int w, int h) {
  ImageSourceInfo source;
  source.bufferData.nWidth = w;
  source.bufferData.nHeight = h;
  return source;
}

}  // namespace

TEST(MaskDetailProcessors, AnswersToThePipeline) {
  CBlurControl control;
  CLensBlurControl lensControl;
  CSetBlurMask blur;
  CSetMeanBlurMask mean;
  CSetLensBlurMask lens;
  ASSERT_EQ(S_OK, lens.Init(&lensControl));
  EXPECT_EQ(1, lens.IsSupportInPlace());
  {
    // These questions come before Init. The level of 50 would have an effect and need a border, as
    // the table below shows, so the answers 1 and 0 come from the absent effect object.
    LogCapture log;
    EXPECT_EQ(1, blur.IsNoEffect(Blur(50, 1).get()));
    EXPECT_EQ(0, blur.GetNeighborSize(SourceOf(4000, 3000), Blur(50, 1).get()));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnEx_] m_pProcessor is nullptr!"));
    EXPECT_EQ(0, blur.IsSupportInPlace());
  }
  ASSERT_EQ(S_OK, blur.Init(&control));
  ASSERT_EQ(S_OK, mean.Init(&control));
  EXPECT_EQ(1, blur.IsSupportInPlace());
  EXPECT_EQ(ROMMRGB_SPACE, blur.GetInputColorSpace());

  // Each row asks one processor for its skip answer and its border. Level 50 on 4000 x 3000 needs
  // 40 pixels in the plain blur and in the lens blur alike. Where a row has no effect, be it a
  // level of 0 or less, an empty list or a foreign setting, the border is 0 too.
  struct Case {
    CBaseTaskProcessor* p;
    std::shared_ptr<CBaseTaskInfo> task;
    int w, h;
    int noEffect, neighbour;
  } cases[] = {
      {&blur, Blur(50, 1), 4000, 3000, 0, 40},
      {&blur, Blur(0, 1), 4000, 3000, 1, 0},
      {&blur, Blur(-5, 1), 4000, 3000, 1, 0},
      {&mean, MeanBlur({{10, 1}, {30, 2}}), 1000, 800, 0, 6},
      {&mean, MeanBlur({}), 1000, 800, 1, 0},
      {&mean, MeanBlur({{0, 1}, {-2, 2}}), 1000, 800, 1, 0},
      // A setting of the other class has no effect here.
      {&blur, MeanBlur({{10, 1}}), 1000, 800, 1, 0},
      {&lens, std::make_shared<CMaskLensBlurSetting>(LensRecord(BLUR_TYPE_NORMAL, 50, 1)), 4000, 3000, 0, 40},
      {&lens, std::make_shared<CMaskLensBlurSetting>(LensRecord(BLUR_TYPE_BOKEH, 50, 1)), 4000, 3000, 1, 0},
      {&lens, LensBlur(50, 1)[0], 4000, 3000, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.noEffect, c.p->IsNoEffect(c.task.get())) << c.neighbour;
    EXPECT_EQ(c.neighbour, c.p->GetNeighborSize(SourceOf(c.w, c.h), c.task.get()));
  }
}

// Each call differs from an accepted one in one respect, so the error can be traced to that
// respect; the accepted call with the same data follows the refusals.
TEST(MaskDetailProcessors, PixelCallsCheckTheirMasksAndBlock) {
  CBlurControl control;
  CSetBlurMask blur;
  CSetMeanBlurMask mean;
  blur.Init(&control);
  mean.Init(&control);
  TestTile tile = RandomTile(9, 7, 3);
  TestMask mask = FilledMask(9, 7, 2, 4095);
  tagPixelBuffer in = tile.Buffer();
  MaskTaskData data;
  // The tile is a 9 x 7 piece of an image of 900 x 700. The blur takes its radius from the image,
  // so these fields have to be filled in for a direct call.
  data.nImgWidth = 900, data.nImgHeight = 700;
  auto one = Blur(300, 1);
  auto two = MeanBlur({{300, 1}, {300, 2}});
  EXPECT_EQ(E_INVALIDARG, ProcessCall::Run(&blur, one.get(), &data, in, in)) << "no mask";
  // Two records are there, but the count below says one, and the count is what the check goes by:
  // two entries against one mask are refused.
  data.pMaskArray = new tagBufferData[2]{mask.Buffer(4095), mask.Buffer(4095)};  // owned by the task data
  data.nMaskCount = 1;
  EXPECT_EQ(E_INVALIDARG, ProcessCall::Run(&mean, two.get(), &data, in, in)) << "more entries than masks";
  // A copy of the buffer's description that still points at the tile's pixels. With a height of 0
  // there is no block to work on, which is an error and not a silent success.
  tagPixelBuffer empty = in;
  empty.nHeight = 0;
  EXPECT_EQ(E_INVALIDARG, ProcessCall::Run(&blur, one.get(), &data, empty, empty));
  EXPECT_EQ(S_OK, ProcessCall::Run(&blur, one.get(), &data, in, in));
  {
    LogCapture log;
    CSetBlurMask bare;
    EXPECT_EQ(E_POINTER, ProcessCall::Run(&bare, one.get(), &data, in, in));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_pProcessor is nullptr!"));
    EXPECT_EQ(E_POINTER, ProcessCall::Run(&blur, one.get(), nullptr, in, in));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pTaskData is nullptr!"));
  }
}

// Each entry blends from the block's input, in place or not: the output is
// the last entry's blend alone.
TEST(MaskDetailProcessors, MeanBlurShowsTheLastEntryInPlaceOrNot) {
  ScopedSwitches restore;
  CBlurControl control;
  CSetMeanBlurMask mean;
  mean.Init(&control);
  const Image16 source = MakeImage16(17, 13, 2, 11);
  // The masks hold the values; the records in the task data below only point at them, so both must
  // stay alive through the two calls.
  WholeMask m1(17, 13, 1), m2(17, 13, 2);
  MaskTaskData data;
  data.nImgWidth = 17, data.nImgHeight = 13;
  data.pMaskArray = new tagBufferData[2]{m1.mask, m2.mask};
  data.nMaskCount = 2;
  Image16 expected = source;
  // The reference blends the second entry straight from the source, as if the first did not exist.
  BlurWhole(source, expected, 1200, 2);
  auto task = MeanBlur({{2400, 1}, {1200, 2}});

  Image16 inPlace = source;
  tagPixelBuffer b = View(inPlace);
  // The harder case: the first entry's blend goes into the same pixels that the second has to read
  // as its input. The result is right only if the second still works from the original block.
  ASSERT_EQ(S_OK, ProcessCall::Run(&mean, task.get(), &data, b, b));
  EXPECT_EQ(expected.px, inPlace.px);

  Image16 in = source, out = source;
  tagPixelBuffer inB = View(in), outB = View(out);
  ASSERT_EQ(S_OK, ProcessCall::Run(&mean, task.get(), &data, inB, outB));
  EXPECT_EQ(expected.px, out.px);
  // With separate buffers the input must come out unchanged.
  EXPECT_EQ(source.px, in.px);
}

// Renders through the handler's effects, each task's masks drawn from the
// pattern; the switches come back after the test.
class MaskDetailRender : public ::testing::Test {
 protected:
  // The members are initialised in this order, and the options refer to the maker and the handler,
  // so they have to stay last. The switches are saved first and are thus restored after the others
  // are gone.
  ScopedSwitches m_restore;
  PatternEllipseMaker maker{&Pattern};
  BlurHandler handler;
  const RenderOptions options = WithMasks(handler, maker);
};

TEST_F(MaskDetailRender, TilesEqualTheWholeImageUnderEveryConfiguration) {
  const Image16 source = MakeImage16(27, 19, 3, 4);
  // Radius 1 and 2 on 27 pixels; the mean blur equals its last entry.
  Image16 one = source;
  BlurWhole(source, one, 300, 1);
  ASSERT_NE(one.px, source.px);
  SCOPED_TRACE("blur");
  ExpectTilesEqual(source, {Blur(300, 1)}, one, 0, options);
  Image16 last = source;
  BlurWhole(source, last, 600, 2);
  // Both traces last until the end of the test, so a failure in this second part is reported with
  // "blur" as well as "mean blur".
  SCOPED_TRACE("mean blur");
  ExpectTilesEqual(source, {MeanBlur({{300, 1}, {600, 2}})}, last, 0, options);
}

// The lens blur's normal type: the front step takes its source preparation
// (nothing to send), the blocks blend alpha too.
TEST_F(MaskDetailRender, LensBlurTilesEqualTheWholeImage) {
  const Image16 source = MakeImage16(27, 19, 3, 6);
  Image16 ref = source;
  // The last argument picks the lens blur's own blend for the reference; with the plain one, the
  // alpha values would not agree.
  BlurWhole(source, ref, 600, 2, true);
  ExpectTilesEqual(source, LensBlur(600, 2), ref, 0, options);
}

// With the data cache on, an unchanged task reuses its blurred blocks; a
// changed level makes them again.
TEST_F(MaskDetailRender, UnchangedLensBlurReusesItsCachedBlocks) {
  const Image16 source = MakeImage16(27, 19, 3, 8);
  Image16 src = source;
  CImageAnalyzer analyzer;
  // Pool and analyser are declared before the image that is given their addresses, so they outlive
  // it.
  CEffectDataPool pool;
  ImageProperty p;
  p.bufferData = p.masterBufferData = src.AsBuffer();
  p.pEffectHandler = &handler;
  p.pImageAnalyzer = &analyzer;
  p.pEffectDataPool = &pool;
  p.retouchSetting.bEnableCacheData = true;
  CTestImage image;
  image.m_nForcedBlocks = 3;
  // One image object serves all three renders. Its cached blocks last from one to the next, which
  // a new object per render would not allow.
  ASSERT_EQ(S_OK, image.Initialize(&p));
  const auto render = [&](double dLevel, Image16& out) {
    // The list is built anew each time, so a cache hit depends on equal settings and not on the
    // same task objects.
    TaskInfoList list = LensBlur(dLevel, 1);
    UseMaker(image, list, maker);
    // The output starts with other content than the source, so a block that was never written
    // would show in the comparison. The output task goes to the end of the list to receive the
    // finished blocks.
    out = MakeImage16(27, 19, 1, 7);
    list.push_back(MakeOutputTask(out));
    image.StartRunAllTask();
    return image.RunAllTaskBlock(tagROI{}, list);
  };
  Image16 first, second, third, expected = source;
  BlurWhole(source, expected, 300, 1, true);
  {
    // Each render gets a log of its own in its own scope, so a hit message from one cannot be
    // taken for one from another.
    LogCapture log;
    ASSERT_EQ(S_OK, render(300, first));
    EXPECT_FALSE(log.Contains("[DataCache][CacheHit] Get lens blur mask!"));
  }
  {
    LogCapture log;
    ASSERT_EQ(S_OK, render(300, second));
    EXPECT_TRUE(log.Contains("[DataCache][CacheHit] Get lens blur mask!"));
  }
  EXPECT_EQ(0, MaxDifference(first, expected));
  // A reused block must give the same pixels as a freshly made one.
  EXPECT_EQ(0, MaxDifference(second, expected));
  {
    LogCapture log;
    ASSERT_EQ(S_OK, render(600, third));
    EXPECT_FALSE(log.Contains("[DataCache][CacheHit] Get lens blur mask!"));
  }
  Image16 changed = source;
  BlurWhole(source, changed, 600, 1, true);
  EXPECT_EQ(0, MaxDifference(third, changed));
}

// Both processors take one mask per entry. The test covers their answers, the count check and the
// way their lists go back into a record.
TEST(MaskDetailProcessors, SharpnessAndClarityAnswerAndCheckTheirMasks) {
  CMaskSharpnessAdjuster sharpEffect;
  CMaskClarityAdjuster clarityEffect;
  CSetSharpnessMask sharp;
  CSetClarityMask clarity;
  ASSERT_EQ(S_OK, sharp.Init(&sharpEffect));
  ASSERT_EQ(S_OK, clarity.Init(&clarityEffect));
  EXPECT_EQ(sharpEffect.m_bSupportInPlace, sharp.IsSupportInPlace());

  tagMaskSharpnessSettingArray sharpRecord;
  sharpRecord.nCount = 2;
  // The border comes from the first entry, 2.6 rounded to 3, although the second has a radius of
  // 9.0.
  sharpRecord.sharpnessSettingArray[0] = {40, 2.6f, {}};
  sharpRecord.sharpnessSettingArray[1] = {0, 9.0f, {}};
  sharpRecord.nMaskType[0] = sharpRecord.nMaskType[1] = 50;
  const auto twoSharp = std::make_shared<CMaskSharpnessSettingArray>(sharpRecord);
  // The first setting was built from the record before this change and keeps its own values, so
  // the two settings differ in this amount alone: 101 is one above what is accepted.
  sharpRecord.sharpnessSettingArray[1].nSharpness = 101;
  const auto outOfRange = std::make_shared<CMaskSharpnessSettingArray>(sharpRecord);
  const auto noSharp = std::make_shared<CMaskSharpnessSettingArray>();
  tagMaskClaritySettingArray clarityRecord;
  clarityRecord.nCount = 1;
  clarityRecord.claritySettingArray[0].nClarity = -30;
  const auto oneClarity = std::make_shared<CMaskClaritySettingArray>(clarityRecord);
  struct Case {
    CBaseTaskProcessor* p;
    std::shared_ptr<CBaseTaskInfo> task;
    int w, h;
    int noEffect, neighbour;
  } cases[] = {
      {&sharp, twoSharp, 640, 480, 0, 3},      // the first entry's radius, rounded
      {&sharp, outOfRange, 640, 480, 1, 3},    // an amount out of range
      {&sharp, noSharp, 640, 480, 1, 0},       // an empty list
      {&clarity, oneClarity, 640, 480, 0, 7},  // 480 / 64
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.noEffect, c.p->IsNoEffect(c.task.get())) << c.neighbour;
    EXPECT_EQ(c.neighbour, c.p->GetNeighborSize(SourceOf(c.w, c.h), c.task.get()));
  }

  // One mask per entry, or E_INVALIDARG before any work.
  TestTile tile = RandomTile(9, 7, 3);
  TestMask mask = FilledMask(9, 7, 2, 4095);
  tagPixelBuffer in = tile.Buffer();
  const TestTile before = tile;
  MaskTaskData data;
  data.nImgWidth = 640, data.nImgHeight = 480;
  // One record serves both checks: against two sharpening entries it is one too few, and with the
  // count set to 0 the single clarity entry has no mask at all.
  data.pMaskArray = new tagBufferData[1]{mask.Buffer(4095)};  // owned by the task data
  data.nMaskCount = 1;
  EXPECT_EQ(E_INVALIDARG, ProcessCall::Run(&sharp, twoSharp.get(), &data, in, in));
  data.nMaskCount = 0;
  EXPECT_EQ(E_INVALIDARG, ProcessCall::Run(&clarity, oneClarity.get(), &data, in, in));
  EXPECT_EQ(before.px, tile.px);

  // The lists go back into the record with their converted mask types.
  tagTaskInfo record;
  ASSERT_EQ(S_OK, twoSharp->GetTrTaskInfo(record));
  EXPECT_EQ(2, record.tagMaskSharpnessSettingArray.nCount);
  // The type went in as 50 and comes back as 38, because the setting stores the converted value;
  // the radius next to it is unchanged.
  EXPECT_EQ(38, record.tagMaskSharpnessSettingArray.nMaskType[1]);
  EXPECT_EQ(9.0f, record.tagMaskSharpnessSettingArray.sharpnessSettingArray[1].fSharpnessRadius);
  // The copy is handed over as a plain pointer, so the test takes ownership at once. It must equal
  // the original in content, while a changed amount or a setting of the other class must not.
  std::unique_ptr<CBaseTaskInfo> copy(twoSharp->DeepCopy());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(twoSharp->IsEqual(copy.get()));
  EXPECT_FALSE(twoSharp->IsEqual(outOfRange.get()));
  EXPECT_FALSE(oneClarity->IsEqual(twoSharp.get()));
}

TEST(MaskDetailProcessors, SkinSmoothAnswersAndChecksItsMask) {
  CMaskSkinSmoothAdjuster effect;
  CSetSkinSmooth smooth;
  {
    LogCapture log;
    EXPECT_EQ(1, smooth.IsNoEffect(SkinSmooth(60, 40, 1).get()));
    EXPECT_EQ(0, smooth.GetNeighborSize(SourceOf(4000, 3000), SkinSmooth(60, 40, 1).get()));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnEx_] m_pProcessor is nullptr!"));
  }
  ASSERT_EQ(S_OK, smooth.Init(&effect));
  EXPECT_EQ(effect.m_bSupportInPlace, smooth.IsSupportInPlace());
  EXPECT_EQ(ROMMRGB_SPACE, smooth.GetInputColorSpace());
  struct Case {
    std::shared_ptr<CBaseTaskInfo> task;
    int w, h;
    int noEffect;
  } cases[] = {
      {SkinSmooth(60, 40, 1), 4000, 3000, 0},
      {SkinSmooth(-20, 40, 1), 4000, 3000, 0},
      {SkinSmooth(0, 40, 1), 4000, 3000, 1},
      {SkinSmooth(60, 140, 1), 640, 480, 0},  // a detail out of range: the least border
      {Blur(50, 1), 4000, 3000, 1},           // a setting of another class
  };
  for (const Case& c : cases) {
    // The expected border is taken from the effect's own static function, or is 0 for a setting of
    // another class, so the loop checks that the processor passes size and setting on correctly.
    const auto* pSetting = dynamic_cast<const CSkinSmoothSetting*>(c.task.get());
    const int neighbour = pSetting ? CMaskSkinSmoothAdjuster::GetNeighborSize(c.w, c.h, *pSetting) : 0;
    EXPECT_EQ(c.noEffect, smooth.IsNoEffect(c.task.get())) << c.w;
    EXPECT_EQ(neighbour, smooth.GetNeighborSize(SourceOf(c.w, c.h), c.task.get())) << c.w;
  }
  // The loop compares the processor with the effect, which would miss an error they share. These
  // two lines pin the values down: exactly 1 for a detail out of range, and more than 1 on a large
  // image.
  EXPECT_EQ(1, smooth.GetNeighborSize(SourceOf(640, 480), SkinSmooth(60, 140, 1).get()));
  EXPECT_GT(smooth.GetNeighborSize(SourceOf(4000, 3000), SkinSmooth(60, 40, 1).get()), 1);

  // No mask, or a setting of another class: refused before any pixel moves.
  TestTile tile = RandomTile(9, 7, 3);
  const TestTile before = tile;
  tagPixelBuffer in = tile.Buffer();
  TestMask mask = FilledMask(9, 7, 2, 4095);
  MaskTaskData data;
  data.nImgWidth = 900, data.nImgHeight = 700;
  auto task = SkinSmooth(80, 30, 1);
  EXPECT_EQ(E_INVALIDARG, ProcessCall::Run(&smooth, task.get(), &data, in, in)) << "no mask";
  data.pMaskArray = new tagBufferData[1]{mask.Buffer(4095)};  // owned by the task data
  data.nMaskCount = 1;
  // The mask is present now, so the refusal comes from the class of the setting.
  auto other = Blur(300, 1);
  EXPECT_EQ(E_INVALIDARG, ProcessCall::Run(&smooth, other.get(), &data, in, in)) << "another setting";
  EXPECT_EQ(before.px, tile.px);
  {
    LogCapture log;
    CSetSkinSmooth bare;
    EXPECT_EQ(E_POINTER, ProcessCall::Run(&bare, task.get(), &data, in, in));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_pProcessor is nullptr!"));
  }
  // The same tile and mask are accepted with the right setting, which shows that the refusals
  // above were not caused by the data.
  EXPECT_EQ(S_OK, ProcessCall::Run(&smooth, task.get(), &data, in, in));
  EXPECT_NE(before.px, tile.px);
}

// The blocks' borders hold the radii of the whole image: every block and
// stripe layout gives the effect run once over the whole image.
TEST_F(MaskDetailRender, SkinSmoothTilesEqualTheWholeImage) {
  const Image16 source = MakeImage16(41, 29, 3, 9);
  const auto task = SkinSmooth(80, 60, 2);
  Image16 ref = source;
  {
    // A second guard in a scope of its own, so that the switch is back to its former value before
    // the tiled renders start and not only at the end of the test.
    ScopedSwitches plain;
    RetouchModuleInfo::s_bEnableSBMT = false;
    Image16 in = source;
    tagPixelBuffer inB = View(in), outB = View(ref);
    WholeMask mask(in.width, in.height, 2);
    // The size goes in separately because a tile would pass the size of the whole image here, not
    // its own. For the reference the two are the same.
    ASSERT_EQ(S_OK, CMaskSkinSmoothAdjuster().SkinSmooth(inB, outB, mask.mask, *task, in.width, in.height));
  }
  ASSERT_NE(ref.px, source.px);
  ExpectTilesEqual(source, {task}, ref, 0, options);
}

// A radius outside 1 ... 15 blurs nothing: the block is only converted to
// the luminance planes and back, and the result reports the failure.
TEST(MaskDetailProcessors, SharpeningAfterAFailedBlurLeavesTheConversion) {
  CMaskSharpnessAdjuster effect;
  CSetSharpnessMask sharp;
  ASSERT_EQ(S_OK, sharp.Init(&effect));
  // The output starts with other pixels than the input, and the expected tile is a copy of that
  // output. Values that the conversion does not write are therefore equal on both sides.
  TestTile tile = RandomTile(9, 7, 5), out = RandomTile(9, 7, 6), expected = out;
  TestMask mask = FilledMask(9, 7, 2, 4095);
  MaskTaskData data;
  data.nImgWidth = 900, data.nImgHeight = 700;
  data.pMaskArray = new tagBufferData[1]{mask.Buffer(4095)};  // owned by the task data
  data.nMaskCount = 1;
  tagPixelBuffer in = tile.Buffer(), o = out.Buffer(), e = expected.Buffer();
  SharpPlanes p(9, 7);
  ASSERT_EQ(S_OK, effect.RGBToLumiColorSpace(in, p.data.LumaChannelBuf, p.data.ChromaChannel1Buf,
                                             p.data.ChromaChannel2Buf));
  // There and back without sharpening in between: this is what the output must hold after a failed
  // blur, including the rounding of both conversions.
  ASSERT_EQ(S_OK, effect.LumiColorSpaceToRGB(p.data.LumaChannelBuf, p.data.ChromaChannel1Buf,
                                             p.data.ChromaChannel2Buf, e));
  // One radius on either side of the accepted range. The call reports E_INVALIDARG and still
  // writes its output, so a failure here does not mean that the output was left alone.
  for (float fRadius : {0.4f, 15.5f}) {
    LogCapture log;
    EXPECT_EQ(E_INVALIDARG, ProcessCall::Run(&sharp, MaskSharp({{100, 1}}, fRadius).get(), &data, in, o));
    EXPECT_TRUE(log.Contains("[CSetSharpnessMask] GetSharpnessData Radius: ("));
    EXPECT_EQ(expected.px, out.px) << fRadius;
  }
  // A radius it accepts sharpens the same block.
  EXPECT_EQ(S_OK, ProcessCall::Run(&sharp, MaskSharp({{100, 1}}, 1.0f).get(), &data, in, o));
  EXPECT_NE(expected.px, out.px);
}

// Two masks each; the sharpening's border is its radius, the clarity's the
// whole image's blur radius (64 pixels and more on the shorter side). The
// box blur of the clarity may round one level apart between stripe layouts;
// with summed amounts of at most 100 that moves an output by one level.
TEST_F(MaskDetailRender, SharpeningAndClarityTilesEqualTheWholeImage) {
  {
    SCOPED_TRACE("sharpening");
    const Image16 source = MakeImage16(41, 29, 3, 12);
    // Both entries share the radius of 2.0. The result has to match exactly, in contrast to the
    // clarity below.
    const Image16 ref = WholeSharp(source, {{80, 1}, {60, 2}}, 2.0f);
    ASSERT_NE(ref.px, source.px);
    ExpectTilesEqual(source, {MaskSharp({{80, 1}, {60, 2}}, 2.0f)}, ref, 0, options);
  }
  {
    SCOPED_TRACE("clarity");
    // The image is larger than in the other tests because the radius is the shorter side divided
    // by 64: 130 / 64 gives 2, while the 29 rows used above would give 0 and no blur at all.
    const Image16 source = MakeImage16(150, 130, 2, 13);
    const Image16 ref = WholeClarity(source, {{60, 1}, {-40, 2}});
    ASSERT_NE(ref.px, source.px);
    // The amounts 60 and -40 add up to 100 in size, the most for which the allowed difference of 1
    // holds. Larger amounts would need a larger tolerance.
    ExpectTilesEqual(source, {MaskClarity({{60, 1}, {-40, 2}})}, ref, 1, options, HostConfigurations());
  }
}
