// The vignette family's processors, alone and through the pipeline: the
// shape drawn once per image and read per block, and the post-crop vignette
// of the render's tail placed in the crop frame.
#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "LogCapture.h"
#include "retouch/effect/geometry/CropRotate.h"
#include "retouch/interface/EffectHandler.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "retouch/tasks/CropRotateProcessor.h"
#include "retouch/tasks/VignetteProcessors.h"
#include "kit/PipelineKit.h"
#include "kit/TileMatrix.h"

using namespace pipelinekit;

namespace {

// The resampler's OpenCV workers are threads the race checker cannot see
// into; kept on the calling thread, the checker sees only the project's pools.
const bool kOpenCVOnCallingThread = [] {
  // Zero makes OpenCV run its parallel loops sequentially. This happens while the statics are
  // initialised, ahead of the test bodies.
  cv::setNumThreads(0);
  return true;
}();

// Serves the effects from its own members, so the handler must outlive every image and processor
// that was given one of these pointers.
class VignetteHandler : public CEffectHandler {
 public:
  void* GetEffectByID(_FUNCTION_ID id, EFFECT_VERSION version) override {
    switch (id) {
      case FUNCTION_INTERNAL_VIGNETTE_MASK: return &m_mask;
      case FUNCTION_SET_VIGNETTE: return &m_vignette;
      // This is the one effect chosen by version: from version 6 on the caller gets the CVignette6
      // object.
      case FUNCTION_SET_POST_VIGNETTE: return version >= EFFECT_VERSION_6 ? &m_post6 : &m_post;
      case FUNCTION_SET_CROPROTATE: return &m_crop;
      default: return nullptr;
    }
  }
  CVignette m_mask, m_vignette, m_post;
  CVignette6 m_post6;
  CCropRotate m_crop;
};

// Only the shape, amount and mode are filled in. The crop size and region keep their defaults
// until a test or the pipeline sets them.
std::shared_ptr<CVignetteSetting> Vignette(_FUNCTION_ID id, int amount, int midpoint, int feather, int roundness,
                                           int mode, EFFECT_VERSION version = EFFECT_VERSION_3) {
  auto s = std::make_shared<CVignetteSetting>();
  s->eFunctionID = id, s->eEffectVersion = version;
  s->nAmount = amount, s->nMidPoint = midpoint, s->nFeather = feather, s->nRoundness = roundness, s->nMode = mode;
  return s;
}

// The view borrows the image's pixels: the image must outlive it, and its pixel vector must not be
// resized meanwhile.
tagPixelBuffer View(Image16& img) {
  tagPixelBuffer b;
  b.pBuffer = img.px.data();
  b.nWidth = img.width, b.nHeight = img.height, b.nStride = img.stride;
  b.nChannelNumber = 4, b.nChannelBoundary = 65535, b.eColorSpace = ROMMRGB_SPACE;
  return b;
}

// The vignette applied by its effect to the whole image at once.
Image16 WholeVignette(const Image16& source, const CVignetteSetting& s) {
  CVignette v;
  int gw = 0, gh = 0;
  // The effect chooses the size of the drawn shape, which can be smaller than the image, so the
  // buffer is allocated only after asking.
  v.GetMaskSize(source.width, source.height, gw, gh);
  // Rows of the drawn shape are padded to a multiple of four bytes: a width of 150 takes 152, and
  // one of 61 takes 64.
  std::vector<BYTE> drawn(static_cast<size_t>((gw + 3) & ~3) * gh, 0);
  tagBufferData mask;
  mask.pBuffer = drawn.data(), mask.nWidth = gw, mask.nHeight = gh, mask.nStride = (gw + 3) & ~3;
  EXPECT_EQ(v.GetGDIMask(s, mask), S_OK);
  CVignetteData data;
  // The caller's setting is const, so the generation works on a copy of it.
  CVignetteSetting copy(&s);
  EXPECT_EQ(data.InitEffectData(), S_OK);
  EXPECT_EQ(v.GenerateEffectData(&copy, &data), S_OK);
  // One 16-bit weight for each image pixel, with no padding, so the stride below equals the width.
  std::vector<unsigned short> weights(static_cast<size_t>(source.width) * source.height);
  tagPixelBuffer w;
  w.pBuffer = weights.data(), w.nWidth = source.width, w.nHeight = source.height, w.nStride = source.width;
  w.nChannelNumber = 1;
  // The window is the whole image, which makes this the result that every tiling has to reproduce.
  EXPECT_EQ(v.GetVignetteMask({0, 0, source.width, source.height}, mask, w, source.width, source.height, &data),
            S_OK);
  // Input and output are separate copies, so the source stays as it was for the comparison in the
  // test.
  Image16 in = source, out = source;
  tagPixelBuffer input = View(in), output = View(out);
  EXPECT_EQ(v.ApplyVignette(input, w, 0, output, s.nAmount, s.nMode), S_OK);
  return out;
}

class VignettePipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CTaskProcessorTable::RegisterBuiltIn(); }
  VignetteHandler m_handler;
  ScopedSwitches m_restore;
};

TEST_F(VignettePipeline, EveryTilingGivesTheWholeImageResult) {
  RenderOptions options;
  options.pHandler = &m_handler;
  struct Case {
    int w, h, amount, midpoint, feather, roundness, mode;
  } cases[] = {{61, 47, -70, 30, 60, 0, VIGNETTE_NO_CROP},
               {61, 47, 80, 60, 20, -60, VIGNETTE_POST_CROP},
               {171, 153, -50, 50, 50, 40, VIGNETTE_NO_CROP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " amount " << c.amount);
    const Image16 source = MakeImage16(c.w, c.h, 3, 17);
    // Both tasks carry the same values: the mask task draws the shape, and the vignette task then
    // reads it. That is why the mask comes first in the task list.
    const auto task = Vignette(FUNCTION_SET_VIGNETTE, c.amount, c.midpoint, c.feather, c.roundness, c.mode);
    const auto mask = Vignette(FUNCTION_INTERNAL_VIGNETTE_MASK, c.amount, c.midpoint, c.feather, c.roundness, c.mode);
    const Image16 ref = WholeVignette(source, *task);
    // If the vignette changed nothing, every tiling would match and the test would prove nothing.
    EXPECT_NE(ref.px, source.px);
    // At scale 2 each block stretches its own window of the half-size mask,
    // which starts at the window's left halved and truncated: a block that
    // starts on an odd row or column reads the mask up to half a drawn pixel
    // off, a few hundredths of the weight where the shape's edge is steep.
    ExpectTilesEqual(source, {mask, task}, ref, c.w < 150 ? 0 : 400, options);
  }
}

// The drawing step alone, with its record.
struct MaskStep : CInternalVignetteMask {
  // The step writes into this record, linked as its output, so a test can look at the drawn mask
  // and also alter it.
  VignetteMaskData record;
  CVignette effect;
  MaskStep() {
    Init(&effect);
    LinkOutputData(&record);
  }
  // The whole drawing happens in the prepare call. It needs just the image size and the setting,
  // so the pixel buffer is empty and no task data is asked for.
  HRESULT Draw(int w, int h, const CVignetteSetting& s) {
    PrepareInfo prepare;
    prepare.imageSourceInfo.bufferData.nWidth = w;
    prepare.imageSourceInfo.bufferData.nHeight = h;
    tagPixelBuffer none;
    return m_fnPrepareTask(prepare, &s, none, nullptr);
  }
};

TEST(VignetteProcessors, TheShapeIsRedrawnOnlyWhenItChanges) {
  MaskStep step;
  auto s = Vignette(FUNCTION_INTERNAL_VIGNETTE_MASK, -60, 50, 40, 0, VIGNETTE_POST_CROP);
  // A long side alone does not shrink the mask: 149 x 2000 is drawn at full size, while 300 x 200
  // below is drawn at half, 150 wide.
  ASSERT_EQ(step.Draw(149, 2000, *s), S_OK);
  EXPECT_EQ(step.record.vignetteGDIMask.nWidth, 149);
  EXPECT_EQ(step.record.vignetteGDIMask.nHeight, 2000);
  ASSERT_EQ(step.Draw(300, 200, *s), S_OK);
  EXPECT_EQ(step.record.vignetteGDIMask.nWidth, 150);
  // The reference is taken after the change to 300 x 200. All later draws use that size; one that
  // allocated a new buffer would leave it dangling.
  BYTE& corner = step.record.vignetteGDIMask.pBuffer[0];
  ASSERT_GT(corner, 0);
  corner = 1;  // a redraw would put the amount back
  ASSERT_EQ(step.Draw(300, 200, *s), S_OK);
  EXPECT_EQ(corner, 1) << "same size and shape: not redrawn";
  s->nMode = VIGNETTE_NO_CROP;
  ASSERT_EQ(step.Draw(300, 200, *s), S_OK);
  EXPECT_EQ(corner, 1) << "the mode is not part of the shape";
  // The corner still holds the mark 1, so a larger value after the next draw can come only from a
  // redraw.
  s->nFeather = 41;
  ASSERT_EQ(step.Draw(300, 200, *s), S_OK);
  EXPECT_GT(corner, 1) << "a new feather redraws";
  // A draw that failed is not taken for the shape of the values it last had.
  auto bad = Vignette(FUNCTION_INTERNAL_VIGNETTE_MASK, -60, 50, 101, 0, VIGNETTE_POST_CROP);
  // The feather of 101 is refused. The next draw repeats the values of the last good one, so it
  // succeeds only if the failure also made the step forget that shape.
  EXPECT_EQ(step.Draw(300, 200, *bad), E_INVALIDARG);
  ASSERT_EQ(step.Draw(300, 200, *s), S_OK);
  EXPECT_GT(corner, 1) << "the cleared mask is drawn again";
  // No effect: amount 0, or a value out of range.
  for (const auto& t : {Vignette(FUNCTION_SET_VIGNETTE, 0, 50, 50, 0, 1), Vignette(FUNCTION_SET_VIGNETTE, 30, 50, 50, 101, 1),
                        Vignette(FUNCTION_SET_VIGNETTE, 30, -1, 50, 0, 1)})
    EXPECT_EQ(step.IsNoEffect(t.get()), 1);
  EXPECT_EQ(step.IsNoEffect(s.get()), 0);
  // A null setting counts as a skip here, unlike in the tone processors, which answer 3.
  EXPECT_EQ(step.IsNoEffect(nullptr), 1);
}

TEST(VignetteProcessors, PlacementInTheCropFrame) {
  CCropRotateSetting crop;
  // Without rotation a region just moves by the crop's corner: left 25 becomes 25 - 20 = 5, and a
  // width of 40 puts the right side at 45. In the last case the right side is 0 + 101, one past
  // the frame's 100, and the region is refused.
  crop.nLeft = 20, crop.nTop = 30, crop.nWidth = 100, crop.nHeight = 80;
  struct Case {
    float angle;
    tagROI roi;
    HRESULT hr;
    int l, t, r, b;
  } cases[] = {
      {0.0f, {0, 0, 0, 0}, S_OK, 0, 0, 100, 80},          // no region: the whole frame
      {0.0f, {25, 34, 40, 30}, S_OK, 5, 4, 45, 34},       // offset from the crop's corner
      {90.0f, {30, 30, 20, 20}, S_OK, 0, 10, 20, 30},     // a quarter turn
      // Starting left of the frame is placed, not refused: only the right
      // and bottom are held to the frame.
      {0.0f, {17, 30, 20, 20}, S_OK, -2, 0, 18, 20},
      {90.0f, {30, 50, 100, 50}, S_OK, -19, 10, 81, 60},  // -19.5 and 10.5 toward zero
      {0.0f, {20, 30, 101, 20}, E_INVALIDARG, 0, 0, 101, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.angle << " " << c.roi.nLeft << "," << c.roi.nTop);
    crop.fAngle = c.angle;
    CVignetteSetting s;
    EXPECT_EQ(PlacePostVignette(c.roi, tagVxRECT{}, &crop, 500, 400, s), c.hr);
    // The crop size and the left side are checked for the refused case too: they are filled in
    // even when the call returns E_INVALIDARG.
    EXPECT_EQ(s.nCropWidth, 100);
    EXPECT_EQ(s.nROILeft, c.l);
    if (c.hr == S_OK) {
      EXPECT_EQ((std::vector<int>{s.nROITop, s.nROIRight, s.nROIBottom}), (std::vector<int>{c.t, c.r, c.b}));
    }
  }
  CVignetteSetting s;
  // With no crop setting the frame is the whole 500 x 400 picture, and the given rectangle becomes
  // the region unchanged.
  ASSERT_EQ(PlacePostVignette(tagROI{}, tagVxRECT{3, 4, 50, 60}, nullptr, 500, 400, s), S_OK);
  EXPECT_EQ((std::vector<int>{s.nCropWidth, s.nCropHeight, s.nROILeft, s.nROITop, s.nROIRight, s.nROIBottom}),
            (std::vector<int>{500, 400, 3, 4, 50, 60}));
}

TEST(VignetteProcessors, LaterVersionsReachTheVersionSixProcessor) {
  CTaskProcessorTable::RegisterBuiltIn();
  // Versions 6, 7 and 10 must end at the version-6 processor, 3 and 5 at the earlier one.
  for (int version : {3, 5, 6, 7, 10}) {
    ProcessorEntry entry;
    int v = version;
    while (v > 3 && !CTaskProcessorTable::Find(FUNCTION_SET_POST_VIGNETTE, TableCode(PROCESSOR_TABLE_CPU, v), entry)) --v;
    // The loop stops at 3 without trying that row, so it is looked up here; otherwise the entry
    // would be empty when pfnCreate is called.
    if (v == 3) {
      ASSERT_TRUE(CTaskProcessorTable::Find(FUNCTION_SET_POST_VIGNETTE, TableCode(PROCESSOR_TABLE_CPU, 3), entry));
    }
    std::unique_ptr<CBaseTaskProcessor> p(entry.pfnCreate());
    EXPECT_EQ(dynamic_cast<CSetPostVignette6*>(p.get()) != nullptr, version >= 6) << version;
    // Both generations share this base, which is what lets the block test below drive them through
    // one pointer type.
    EXPECT_NE(dynamic_cast<CPostVignetteProcessor*>(p.get()), nullptr);
  }
}

TEST(VignetteProcessors, PostEntryRefusesARegionBeforeTheFrame) {
  VignetteHandler h;
  CSetPostVignette p;
  p.Init(&h.m_post);
  auto s = Vignette(FUNCTION_SET_POST_VIGNETTE, -50, 50, 50, 0, 1);
  // A left side of -2 is something the placement can return with S_OK, as the test above shows;
  // the refusal comes only at this entry.
  s->nCropWidth = 40, s->nCropHeight = 30, s->nROILeft = -2, s->nROIRight = 10, s->nROIBottom = 10;
  Image16 img = MakeImage16(12, 10, 0, 3);
  tagPixelBuffer b = View(img);
  // The same buffer is passed as input and output, the way the block run below uses it.
  EXPECT_EQ(p.ProcessPixelBuffer(b, s.get(), b), E_INVALIDARG);
  EXPECT_EQ(p.ProcessPixelBuffer(b, nullptr, b), E_POINTER);
}

// Run per block, the post-crop vignette prepares the region's weights from
// the frame's shape in the task data, shades the block with them, and the
// release frees them.
TEST(VignetteProcessors, TheBlockSlotsShadeWithTheRegionsWeights) {
  VignetteHandler h;
  CSetPostVignette p3;
  CSetPostVignette6 p6;
  p3.Init(&h.m_post);
  p6.Init(&h.m_post6);
  // Each processor is paired with the very effect it was initialised with, so the weights made by
  // hand come from the same code as those it prepares.
  const struct {
    CPostVignetteProcessor* p;
    CVignette* effect;
    EFFECT_VERSION version;
  } cases[] = {{&p3, &h.m_post, EFFECT_VERSION_3}, {&p6, &h.m_post6, EFFECT_VERSION_6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    auto s = Vignette(FUNCTION_SET_POST_VIGNETTE, -60, 40, 50, 20, 1, c.version);
    // The region covers 5 to 25 across and 4 to 20 down with the far sides excluded, so it is 20 x
    // 16, the size of the block below.
    s->nCropWidth = 40, s->nCropHeight = 30, s->nROILeft = 5, s->nROITop = 4, s->nROIRight = 25, s->nROIBottom = 20;
    // The weights made by hand from the effect.
    int gw = 0, gh = 0;
    // The shape is sized from the 40 x 30 crop frame and not from the region, since a block must
    // see its own part of one common shape.
    ASSERT_EQ(S_OK, c.effect->GetMaskSize(40, 30, gw, gh));
    std::vector<BYTE> drawn(static_cast<size_t>((gw + 3) & ~3) * gh, 0);
    tagBufferData shape;
    shape.pBuffer = drawn.data(), shape.nWidth = gw, shape.nHeight = gh, shape.nStride = (gw + 3) & ~3;
    ASSERT_EQ(S_OK, c.effect->GetGDIMask(*s, shape));
    // The version-6 effect gets its own record type; both are held and initialised through the
    // base.
    std::unique_ptr<CVignetteData> data(c.version >= EFFECT_VERSION_6 ? new CVignetteData6 : new CVignetteData);
    CVignetteSetting copy(s.get());
    ASSERT_EQ(S_OK, data->InitEffectData());
    ASSERT_EQ(S_OK, c.effect->GenerateEffectData(&copy, data.get()));
    std::vector<unsigned short> weights(20 * 16, 0);
    tagPixelBuffer w;
    w.pBuffer = weights.data(), w.nWidth = 20, w.nHeight = 16, w.nStride = 20, w.nChannelNumber = 1;
    ASSERT_EQ(S_OK, c.effect->GetVignetteMask({5, 4, 25, 20}, shape, w, 40, 30, data.get()));

    Image16 block = MakeImage16(20, 16, 1, 9), expected = block;
    tagPixelBuffer in = View(block), ref = View(expected);
    // This has to run before the processor does: it reads the block while it is still unshaded and
    // writes the expected pixels elsewhere, and the processor later overwrites the block in place.
    ASSERT_EQ(S_OK, c.effect->ApplyVignette(in, w, 0, ref, s->nAmount, s->nMode));
    BaseTaskData* pData = nullptr;
    ASSERT_EQ(S_OK, c.p->m_fnPrepareTask(PrepareInfo{}, s.get(), in, &pData));
    // The prepare call hands back a base pointer; the region, shape and weights compared below
    // belong to the derived type.
    auto* v = dynamic_cast<VignetteTaskData*>(pData);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->rectROI.left == 5 && v->rectROI.top == 4 && v->rectROI.right == 25 && v->rectROI.bottom == 20);
    EXPECT_EQ(gw, v->vignetteGDIMask.nWidth);
    // The comparison covers the padding bytes at the end of each row too, so the two buffers must
    // agree there as well.
    EXPECT_EQ(0, std::memcmp(drawn.data(), v->vignetteGDIMask.pBuffer, drawn.size()));
    // The stride must be 20 for the flat comparison that follows: with padded rows the weights
    // would no longer line up after the first row.
    ASSERT_EQ(20, v->vignetteMask.nStride);
    EXPECT_TRUE(std::equal(weights.begin(), weights.end(), v->vignetteMask.pBuffer));
    ASSERT_EQ(S_OK, c.p->m_fnProcessTask(s.get(), pData, in, in));
    EXPECT_EQ(expected.px, block.px);
    // The release frees what v points to, so it has to come after the last look at the task data.
    EXPECT_EQ(S_OK, c.p->m_fnRelaseTaskData(pData));
  }
  LogCapture log;
  EXPECT_EQ(E_POINTER, p3.m_fnRelaseTaskData(nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pTaskData is nullptr!"));
  BaseTaskData* pData = nullptr;
  Image16 any = MakeImage16(4, 4, 0, 1);
  tagPixelBuffer b = View(any);
  EXPECT_EQ(E_POINTER, p3.m_fnPrepareTask(PrepareInfo{}, nullptr, b, &pData));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pTaskInfo is nullptr!"));
  // Without Init there is no effect to draw with, so preparing fails even though the setting is
  // valid.
  CSetPostVignette bare;
  auto s = Vignette(FUNCTION_SET_POST_VIGNETTE, -60, 40, 50, 20, 1);
  EXPECT_EQ(E_POINTER, bare.m_fnPrepareTask(PrepareInfo{}, s.get(), b, &pData));
  // Processing depends on what the prepare call made, so missing task data is refused and not
  // replaced by weights made on the spot.
  EXPECT_EQ(E_POINTER, p3.m_fnProcessTask(s.get(), nullptr, b, b));
}

TEST_F(VignettePipeline, TheTailShadesTheCroppedFrameUnderEveryConfiguration) {
  const Image16 source = MakeImage16(53, 41, 1, 31);
  auto crop = std::make_shared<CCropRotateSetting>();
  crop->nLeft = 14, crop->nTop = 14, crop->nWidth = 30, crop->nHeight = 20, crop->fAngle = 17.5f;
  for (EFFECT_VERSION version : {EFFECT_VERSION_3, EFFECT_VERSION_6}) {
    SCOPED_TRACE(version);
    auto post = Vignette(FUNCTION_SET_POST_VIGNETTE, -80, 40, 50, 0, 1, version);
    HRESULT hr = E_FAIL;
    RenderOptions options;
    options.pHandler = &m_handler;
    // The output has the size of the crop, so a pixel at (x, y) is at the same place in the
    // cropped and the shaded picture.
    options.nOutputWidth = 30, options.nOutputHeight = 20;
    // The crop alone gives the picture to compare with: any difference from it in the renders
    // below is due to the vignette.
    const Image16 cropped = RenderConfig(source, {crop}, Config{1, false, 1, false}, hr, options);
    ASSERT_EQ(hr, S_OK);
    // Holds the result of the first configuration that is run; an empty pixel vector means that
    // none has run yet.
    Image16 first;
    for (const Config& c : EveryConfiguration()) {
      // Configurations with the ocl switch on are left out, so the exact comparison below is
      // between the remaining ones.
      if (c.ocl) continue;
      SCOPED_TRACE(::testing::Message() << c);
      const Image16 out = RenderConfig(source, {crop, post}, c, hr, options);
      ASSERT_EQ(hr, S_OK);
      if (first.px.empty()) {
        first = out;
        // Darker corners, the centre within a level, alpha kept.
        const uint16_t* a = out.at(0, 0);
        const uint16_t* b = cropped.at(0, 0);
        // The three colours are summed, so the corner has to be darker as a whole and not in each
        // channel.
        EXPECT_LT(int(a[0]) + a[1] + a[2], int(b[0]) + b[1] + b[2]);
        for (int ch = 0; ch < 3; ++ch) EXPECT_LE(std::abs(int(out.at(15, 10)[ch]) - int(cropped.at(15, 10)[ch])), 1);
        for (int y = 0; y < 20; ++y)
          for (int x = 0; x < 30; ++x) ASSERT_EQ(out.at(x, y)[3], cropped.at(x, y)[3]);
      }
      // The first result has been checked against the cropped picture, so being identical to it
      // carries those checks over to every later configuration.
      ASSERT_EQ(out.px, first.px);
    }
  }
}

}  // namespace
