// The lens blur: its settings, the normal type beside the masked blur, and
// the engine types through a fake version-6 engine whose lens blurs are
// plain box means of the source they were handed.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "FakeEngineTree.h"
#include "LogCapture.h"
#include "MaskTestTiles.h"
#include "retouch/effect/masks/v7/MaskLensBlurAdjuster.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/exec/RetouchHolders.h"
#include "retouch/loaders/ModuleInfo.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

// Every strength is left at its default here, so callers set just the amount they test. The mask
// type 66 is the input of the brush type conversion checked later, where GetTrTaskInfo hands it
// back as 22.
MaskLensBlurSetting Record(BLUR_TYPE type) {
  MaskLensBlurSetting r;
  r.eBlurType = type;
  r.nMaskType = 66;
  r.nMaskID = 4;
  return r;
}

// The amounts are positional: level, bokeh, circular, zoom, motion. Setting(BLUR_TYPE_ZOOM, 0, 0,
// 3.0f, 0.0f) therefore has a circular strength of 3 and a zoom strength of 0, and is expected to
// count as no effect.
CMaskLensBlurSetting Setting(BLUR_TYPE type, double level = 0, int bokeh = 0, float circular = 0, float zoom = 0,
                             unsigned motion = 0) {
  MaskLensBlurSetting r = Record(type);
  r.settingNormal.dBlurLevel = level;
  r.settingBokeh.nStrength = bokeh;
  r.settingCircular.fStrength = circular;
  r.settingZoom.fStrength = zoom;
  r.settingMotion.Strength = motion;
  return CMaskLensBlurSetting(r);
}

CMaskBlurInfoSetting Info(BLUR_TYPE type) {
  CSettingInfo info;
  info.eFunctionID = FUNCTION_INTERNAL_BLUR_INFO;
  info.eEffectVersion = EFFECT_VERSION_7;
  return CMaskBlurInfoSetting(Record(type), info);
}

// A 16-bit picture as the image hands it over, whole or as a row table.
struct Picture {
  // Both descriptors point into this object's own tile and row table, so a Picture must stay where
  // it was built: a copy would still refer to the first one's memory.
  Picture(int w, int h) : tile(RandomTile(w, h, 21, 2)) {
    whole.pBuffer = reinterpret_cast<BYTE*>(tile.px.data());
    // The tile's stride counts 16-bit samples while nStride counts bytes, hence the factor of 2.
    whole.nWidth = w, whole.nHeight = h, whole.nStride = 2 * tile.stride;
    whole.nColorDepth = 16, whole.nChannelBoundary = 65535, whole.ePixelFormat = PIXEL_ARGB64;
    for (int y = 0; y < h; ++y) rows.push_back(reinterpret_cast<BYTE*>(tile.at(0, y)));
    // Taken after the loop, because push_back may move the vector's storage and leave an earlier
    // data() pointer dangling.
    chunk.ppBuffer = rows.data();
    chunk.nWidth = w, chunk.nHeight = h, chunk.nStride = whole.nStride;
    chunk.nColorDepth = 16, chunk.nChannelBoundary = 65535, chunk.ePixelFormat = PIXEL_ARGB64;
  }
  // The box mean of radius r at (x, y), channel c, clipped to the picture.
  int Mean(int x, int y, int c, int r) const {
    // The divisor is the number of pixels visited, not the full box. On a 12 x 9 picture with
    // radius 2, (5, 3) averages 25 pixels, but (8, 7) loses the row below the picture and averages
    // 5 x 4 = 20. The division truncates.
    long sum = 0, n = 0;
    for (int sy = std::max(0, y - r); sy <= std::min(tile.height - 1, y + r); ++sy)
      for (int sx = std::max(0, x - r); sx <= std::min(tile.width - 1, x + r); ++sx, ++n) sum += tile.at(sx, sy)[c];
    return static_cast<int>(sum / n);
  }
  TestTile tile;
  tagBufferData whole;
  std::vector<BYTE*> rows;
  tagBufferDataChunk chunk;
};

// A block of the picture and its blurred copy.
struct Block {
  // The stride here counts PIXEL samples with no padding, which at() relies on when it indexes by
  // width. The colour depth is left unset, so a test that needs it fills it in. The buffer points
  // into px, so a Block must not be copied either.
  Block(int w, int h) : px(static_cast<size_t>(4) * w * h, 0) {
    blur.pBuffer = px.data();
    blur.nWidth = w, blur.nHeight = h, blur.nStride = 4 * w, blur.nChannelNumber = 4;
  }
  const PIXEL* at(int x, int y) const { return &px[(static_cast<size_t>(y) * blur.nWidth + x) * 4]; }
  std::vector<PIXEL> px;
  tagPixelBuffer blur;
};

// A fresh loader for each test, pointed at a tree holding the fake engine.
struct Engine {
  // The members are built before this body runs, so the library is placed after the loader and its
  // scope exist. Destruction runs in reverse: the scope ends first, then this reference to the
  // loader goes, then the tree.
  explicit Engine(bool bWithEngine = true) {
    if (bWithEngine) tree.Place(FAKE_AMBREL6, "Ambrel6.so");
  }
  int Counter(const char* name) const { return tree.Counter("Ambrel6.so", name); }
  FakeEngineTree tree;
  std::shared_ptr<AmbrelLoader> pLoader = std::make_shared<AmbrelLoader>();
  vxretouch::EngineLoaderScope scope{pLoader, nullptr, nullptr};
};

}  // namespace

TEST(LensBlurSetting, SkipTestBorderAndEquality) {
  // Several rows give the other types large amounts and the tested type none, such as motion with
  // 50, 9, 9, 9 and 0, to show that a foreign amount never makes a setting effective. Of these
  // rows, just the normal blur with a level asks for a border; the engine types cut their blocks
  // from a whole picture sent beforehand.
  struct Case {
    CMaskLensBlurSetting s;
    bool noEffect;
    int border;  // on 4000 x 3000
  } cases[] = {
      {Setting(BLUR_TYPE_NORMAL, 25), false, 20},
      {Setting(BLUR_TYPE_NORMAL, 0), true, 0},
      {Setting(BLUR_TYPE_MOTION, 0, 0, 0, 0, 1), false, 0},
      {Setting(BLUR_TYPE_MOTION, 50, 9, 9, 9, 0), true, 0},
      {Setting(BLUR_TYPE_BOKEH, 50, -5), true, 0},
      {Setting(BLUR_TYPE_BOKEH, 0, 30), false, 0},
      {Setting(BLUR_TYPE_CIRCULAR, 0, 0, 0.5f), false, 0},
      {Setting(BLUR_TYPE_ZOOM, 0, 0, 3.0f, 0.0f), true, 0},
      {Setting(static_cast<BLUR_TYPE>(5), 50, 9, 9, 9, 9), true, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.noEffect, CLensBlurControl::IsNoEffect(c.s)) << c.s.eBlurType;
    EXPECT_EQ(c.border, CLensBlurControl::GetNeighborSize(4000, 3000, c.s)) << c.s.eBlurType;
  }

  // Only the type and its own record count.
  const CMaskLensBlurSetting zoom = Setting(BLUR_TYPE_ZOOM, 10, 2, 3, 4, 5);
  const CMaskLensBlurSetting circular = Setting(BLUR_TYPE_CIRCULAR, 10, 2, 3, 4, 5);
  EXPECT_FALSE(zoom.IsEqual(&circular));
  // Four of the five amounts differ, but the zoom strength is 4 in both, so the two compare equal.
  const CMaskLensBlurSetting otherRecords = Setting(BLUR_TYPE_ZOOM, 99, 98, 97, 4, 96);
  EXPECT_TRUE(zoom.IsEqual(&otherRecords));
  const CMaskLensBlurSetting otherAmount = Setting(BLUR_TYPE_ZOOM, 10, 2, 3, 4.5f, 5);
  EXPECT_FALSE(zoom.IsEqual(&otherAmount));
  const CMaskBlurInfoSetting info = Info(BLUR_TYPE_ZOOM);
  EXPECT_FALSE(zoom.IsEqual(&info)) << "another identifier";

  // DeepCopy returns a raw pointer that the caller owns. The downcast further on is valid because
  // the copy keeps the dynamic type of its source.
  std::unique_ptr<CBaseTaskInfo> copy(zoom.DeepCopy());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(zoom.IsEqual(copy.get()));
  tagTaskInfo record;
  ASSERT_EQ(S_OK, static_cast<CMaskLensBlurSetting&>(*copy).GetTrTaskInfo(record));
  EXPECT_EQ(22, record.MaskLensBlurSetting.nMaskType) << "the converted brush type";
  EXPECT_EQ(4.0f, record.MaskLensBlurSetting.settingZoom.fStrength);
  EXPECT_EQ(FUNCTION_SET_LENS_BLUR_MASK, record.functionId);

  // The blur info is internal: it survives copying with its function and version, but it has no
  // task record form, so the conversion is refused and the caller's record stays as it was.
  CMaskBlurInfoSetting infoCopy(&info);
  EXPECT_EQ(FUNCTION_INTERNAL_BLUR_INFO, infoCopy.eFunctionID);
  EXPECT_EQ(EFFECT_VERSION_7, infoCopy.eEffectVersion);
  EXPECT_EQ(SETTING_CLASS_EFFECT, infoCopy.eSettingClass);
  tagTaskInfo untouched;
  EXPECT_EQ(E_NOTIMPL, infoCopy.GetTrTaskInfo(untouched));
  EXPECT_EQ(FUNCTION_ID_UNKNOWN, untouched.functionId);
  LogCapture log;
  // The cast selects the constructor that takes a pointer. A null source is logged and leaves an
  // object with an unknown function instead of being dereferenced.
  CMaskLensBlurSetting none(static_cast<const CMaskLensBlurSetting*>(nullptr));
  EXPECT_EQ(FUNCTION_ID_UNKNOWN, none.eFunctionID);
  EXPECT_TRUE(log.Contains("pMaskBlur is nullptr!"));
}

// The normal type is the masked blur's copy; its blend mixes alpha too.
TEST(LensBlur, NormalTypeIsTheMaskedBlurWithAlphaBlended) {
  pipelinekit::ScopedSwitches restore;
  TestTile tile = RandomTile(19, 11, 3);
  // Alpha climbs by 97 a column and 31 a row, from 1000 at the top left to 3056 at the bottom
  // right, so the fourth channel compared below carries varying data.
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 19; ++x) tile.at(x, y)[3] = static_cast<PIXEL>(1000 + 97 * x + 31 * y);
  const tagPixelBuffer in = tile.Buffer();
  Block lens(19, 11), plain(19, 11);
  lens.blur.nColorDepth = plain.blur.nColorDepth = 16;
  CLensBlurControl control;
  MaskBlurSetting level;
  level.dBlurLevel = 1100;  // radius 2 on 19 pixels
  // The region covers the whole picture, so the result can be compared sample by sample with the
  // masked blur's output.
  ASSERT_EQ(S_OK, control.GetBlur(in, Setting(BLUR_TYPE_NORMAL, 1100), lens.blur, tagVxRECT{0, 0, 19, 11}, 19, 11));
  ASSERT_EQ(S_OK, CBlurControl().GetBlur(in, CMaskBlurSetting(level), plain.blur, 19, 11));
  EXPECT_EQ(plain.px, lens.px);

  // Full weight everywhere except row 5, which gets zero: row 2 must then equal the blurred copy
  // exactly and row 5 the source.
  TestMask mask = FilledMask(19, 11, 2, 4095);
  for (int x = 0; x < 19; ++x) mask.Set(x, 5, 0);
  tagBufferData m = mask.Buffer(4095);
  // The output starts with other random data, so a match with the source in row 5 shows that zero
  // weight still writes the pixel.
  TestTile out = RandomTile(19, 11, 4);
  tagPixelBuffer outB = out.Buffer();
  ASSERT_EQ(S_OK, control.ApplyBlur(in, outB, lens.blur, m));
  for (int x = 0; x < 19; ++x)
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(lens.at(x, 2)[c], out.at(x, 2)[c]);
      EXPECT_EQ(tile.at(x, 5)[c], out.at(x, 5)[c]);
    }
}

TEST(LensBlur, TypesWithoutAnEngineStepSucceedAndUnknownTypesDoNothing) {
  Engine none(false);
  CLensBlurControl control;
  Picture picture(8, 6);
  // A value of 1 means the source is still to be sent; a successful send sets it to 0. It has to
  // stay 1 through all the calls of this test.
  signed char bSource = 1;
  LogCapture log;
  const CMaskBlurInfoSetting normal = Info(BLUR_TYPE_NORMAL);
  EXPECT_EQ(S_OK, control.SetBlurSrcImage(picture.whole, picture.whole, &normal, &bSource));
  EXPECT_TRUE(log.Contains("Not supported!!! Blur type(0)"));
  EXPECT_EQ(nullptr, control.GetBlurInterface()) << "the normal type needs no engine";
  EXPECT_EQ(1, bSource);

  Block block(8, 6);
  const std::vector<PIXEL> before = block.px;
  const tagPixelBuffer in = picture.tile.Buffer();
  EXPECT_EQ(S_OK, control.GetBlur(in, Setting(static_cast<BLUR_TYPE>(5), 0, 9, 9, 9, 9), block.blur,
                                  tagVxRECT{0, 0, 8, 6}, 8, 6));
  EXPECT_TRUE(log.Contains("Not supported!!! Blur type(5)"));
  EXPECT_EQ(before, block.px);
  EXPECT_EQ(E_POINTER, control.SetBlurSrcImage(picture.whole, picture.whole, nullptr, &bSource));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pBlurInfoSetting is nullptr!"));

  // The engine types answer the loader's code when there is no engine file.
  const CMaskBlurInfoSetting bokeh = Info(BLUR_TYPE_BOKEH);
  // Failed HRESULTs are negative, so this accepts whichever code the loader gives.
  EXPECT_LT(control.SetBlurSrcImage(picture.whole, picture.whole, &bokeh, &bSource), 0);
  EXPECT_TRUE(log.Contains("[Assert] m_fnCreateLensBlurStrategy(pBlurInfoSetting->eEffectVersion) , Error! hr="));
  EXPECT_EQ(1, bSource) << "nothing was sent";
  EXPECT_LT(control.GetBlur(in, Setting(BLUR_TYPE_CIRCULAR, 0, 0, 2), block.blur, tagVxRECT{0, 0, 8, 6}, 8, 6), 0);
  EXPECT_TRUE(log.Contains("[Assert] m_fnCreateLensBlurStrategy(nVersion) , Error! hr="));
  // Both releases succeed with no interface and no source held.
  EXPECT_EQ(S_OK, control.ReleaseLensBlurBuffers());
  EXPECT_EQ(S_OK, control.ReleaseBlur());
}

TEST(LensBlurEngine, BokehSourceIsSentOnceUntilItsBuffersAreReleased) {
  Engine engine;
  CLensBlurControl control;
  Picture picture(12, 9);
  const tagPixelBuffer in = picture.tile.Buffer();
  const CMaskBlurInfoSetting info = Info(BLUR_TYPE_BOKEH);
  const CMaskLensBlurSetting bokeh = Setting(BLUR_TYPE_BOKEH, 0, 2);
  signed char bSource = 1;
  ASSERT_EQ(S_OK, control.SetBlurSrcImage(picture.whole, picture.whole, &info, &bSource));
  EXPECT_EQ(0, bSource);
  EXPECT_EQ(1, engine.Counter("FakeAmbrel_BokehSources"));
  // The block at (5, 3) receives its part of the blurred picture.
  Block block(4, 5);
  // The region's right and bottom are exclusive: {5, 3, 9, 8} is 4 x 5 pixels, the size of the
  // block, and block pixel (3, 4) is picture pixel (8, 7).
  ASSERT_EQ(S_OK, control.GetBlur(in, bokeh, block.blur, tagVxRECT{5, 3, 9, 8}, 12, 9));
  EXPECT_EQ(picture.Mean(5, 3, 0, 2), block.at(0, 0)[0]);
  EXPECT_EQ(picture.Mean(8, 7, 2, 2), block.at(3, 4)[2]);

  // The flag is still 0 from the first send and the engine still holds the source, so the call
  // succeeds without sending again.
  ASSERT_EQ(S_OK, control.SetBlurSrcImage(picture.whole, picture.whole, &info, &bSource));
  EXPECT_EQ(1, engine.Counter("FakeAmbrel_BokehSources")) << "the second render sends no source";
  ASSERT_EQ(S_OK, control.ReleaseLensBlurBuffers());
  EXPECT_NE(nullptr, control.GetBlurInterface()) << "the interface stays";
  {
    LogCapture log;
    EXPECT_LT(control.GetBlur(in, bokeh, block.blur, tagVxRECT{5, 3, 9, 8}, 12, 9), 0) << "its source is gone";
    EXPECT_TRUE(log.Contains("[Assert] m_pLensBlurStrategy->GetBokehImage("));
  }
  bSource = 1;  // as the image sets it after the release
  // A source given as a row table raises the same counter as a whole one.
  ASSERT_EQ(S_OK, control.SetBlurSrcImage(picture.chunk, picture.chunk, &info, &bSource));
  EXPECT_EQ(2, engine.Counter("FakeAmbrel_BokehSources"));
  EXPECT_EQ(S_OK, control.GetBlur(in, bokeh, block.blur, tagVxRECT{5, 3, 9, 8}, 12, 9));

  ASSERT_EQ(S_OK, control.ReleaseBlur());
  EXPECT_EQ(nullptr, control.GetBlurInterface());
}

// The front step's deferred source reaches the engine with the first
// block's blur, once; one not yet handed over goes with a release.
TEST(LensBlurEngine, ADeferredSourceIsHandedOverByTheFirstBlurAndDroppedByARelease) {
  Engine engine;
  CLensBlurControl control;
  Picture picture(12, 9);
  const tagPixelBuffer in = picture.tile.Buffer();
  const CMaskBlurInfoSetting info = Info(BLUR_TYPE_BOKEH);
  const CMaskLensBlurSetting bokeh = Setting(BLUR_TYPE_BOKEH, 0, 2);
  signed char bSource = 1;
  // The control keeps the flag's address and writes to it during a later GetBlur, so the flag must
  // outlive this call.
  ASSERT_EQ(S_OK, control.DeferBlurSrcImage(picture.whole, picture.whole, &info, &bSource));
  EXPECT_NE(nullptr, control.GetBlurInterface()) << "the interface is had at once";
  EXPECT_EQ(0, engine.Counter("FakeAmbrel_BokehSources"));
  EXPECT_EQ(1, bSource) << "nothing sent yet";
  Block block(4, 5);
  // The first pass hands the source over and the second finds it already sent, so the counter
  // reads 1 both times.
  for (int n = 0; n < 2; ++n) {
    ASSERT_EQ(S_OK, control.GetBlur(in, bokeh, block.blur, tagVxRECT{5, 3, 9, 8}, 12, 9));
    EXPECT_EQ(1, engine.Counter("FakeAmbrel_BokehSources")) << n;
    EXPECT_EQ(0, bSource);
    EXPECT_EQ(picture.Mean(5, 3, 0, 2), block.at(0, 0)[0]);
    EXPECT_EQ(picture.Mean(8, 7, 2, 2), block.at(3, 4)[2]);
  }

  ASSERT_EQ(S_OK, control.ReleaseLensBlurBuffers());
  bSource = 1;
  ASSERT_EQ(S_OK, control.DeferBlurSrcImage(picture.chunk, picture.chunk, &info, &bSource));
  // The chunk form is already reported while the source is merely pending.
  EXPECT_TRUE(control.IsChunkSource());
  ASSERT_EQ(S_OK, control.ReleaseLensBlurBuffers());
  {
    LogCapture log;
    EXPECT_LT(control.GetBlur(in, bokeh, block.blur, tagVxRECT{5, 3, 9, 8}, 12, 9), 0) << "no source was sent";
  }
  EXPECT_EQ(1, engine.Counter("FakeAmbrel_BokehSources"));
  EXPECT_EQ(1, bSource) << "the next render sends it";

  // Types without an engine source and a missing setting answer at once.
  const CMaskBlurInfoSetting normal = Info(BLUR_TYPE_NORMAL);
  LogCapture log;
  EXPECT_EQ(S_OK, control.DeferBlurSrcImage(picture.whole, picture.whole, &normal, &bSource));
  EXPECT_TRUE(log.Contains("Not supported!!! Blur type(0)"));
  EXPECT_EQ(E_POINTER, control.DeferBlurSrcImage(picture.whole, picture.whole, nullptr, &bSource));
}

TEST(LensBlurEngine, ChunkedSourceUsesChunkedGetsButMotionIsAlwaysWhole) {
  Engine engine;
  CLensBlurControl control;
  Picture picture(10, 7);
  const tagPixelBuffer in = picture.tile.Buffer();
  Block block(3, 4);
  const tagVxRECT region{6, 2, 9, 6};
  struct Case {
    BLUR_TYPE type;
    bool chunk;
    CMaskLensBlurSetting setting;
    // The fake engine's counters run on across the cases, so each row gives running totals. The
    // third row stays at 2 because a whole source uses no chunked get, and the fourth raises the
    // motion count alone although its source is chunked.
    int chunkGets, motionGets;  // the counters after the case
  } cases[] = {
      {BLUR_TYPE_CIRCULAR, true, Setting(BLUR_TYPE_CIRCULAR, 0, 0, 1.0f), 1, 0},
      {BLUR_TYPE_ZOOM, true, Setting(BLUR_TYPE_ZOOM, 0, 0, 0, 2.0f), 2, 0},
      {BLUR_TYPE_CIRCULAR, false, Setting(BLUR_TYPE_CIRCULAR, 0, 0, 2.0f), 2, 0},
      {BLUR_TYPE_MOTION, true, Setting(BLUR_TYPE_MOTION, 0, 0, 0, 0, 1), 2, 1},
      {BLUR_TYPE_ZOOM, false, Setting(BLUR_TYPE_ZOOM, 0, 0, 0, 1.0f), 2, 1},
  };
  for (const Case& c : cases) {
    const CMaskBlurInfoSetting info = Info(c.type);
    CMaskBlurInfoSetting source(info);
    // Motion needs its strength in the source setting too. For circular and zoom the source
    // setting keeps a strength of 0, and the radius comes from the setting given to GetBlur.
    source.settingMotion.Strength = c.setting.settingMotion.Strength;
    // These types do not wait for the flag: it is 0 from the start, yet every case must take up
    // its new source, whole or chunked.
    signed char bSource = 0;
    ASSERT_EQ(S_OK, c.chunk ? control.SetBlurSrcImage(picture.chunk, picture.chunk, &source, &bSource)
                            : control.SetBlurSrcImage(picture.whole, picture.whole, &source, &bSource));
    EXPECT_EQ(c.chunk, control.IsChunkSource());
    ASSERT_EQ(S_OK, control.GetBlur(in, c.setting, block.blur, region, 10, 7)) << c.type;
    EXPECT_EQ(c.chunkGets, engine.Counter("FakeAmbrel_ChunkGets")) << c.type << " " << c.chunk;
    EXPECT_EQ(c.motionGets, engine.Counter("FakeAmbrel_MotionGets")) << c.type << " " << c.chunk;
    const int r = c.type == BLUR_TYPE_MOTION  ? 1
                  : c.type == BLUR_TYPE_ZOOM ? static_cast<int>(c.setting.settingZoom.fStrength)
                                             : static_cast<int>(c.setting.settingCircular.fStrength);
    // Block pixel (x, y) is picture pixel (6 + x, 2 + y). With the zoom of radius 2, the last one,
    // (8, 5), is clipped on the right and below to columns 6 to 9 and rows 3 to 6, a mean of 16
    // pixels.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 3; ++x) ASSERT_EQ(picture.Mean(6 + x, 2 + y, 1, r), block.at(x, y)[1]) << c.type;
  }
}
