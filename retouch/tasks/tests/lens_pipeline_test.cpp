// The lens-correction processor, through the pipeline: every tiling, pool
// and stripe setting gives the correction of the whole image, each block
// reading the input rectangle the effect asks for.
#include <gtest/gtest.h>

#include <memory>

#include "LogCapture.h"
#include "kit/PipelineKit.h"
#include "kit/TileMatrix.h"
#include "retouch/effect/geometry/LensCorrect.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/interface/EffectHandler.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/EffectDataPool.h"
#include "retouch/tasks/LensCorrectProcessor.h"
#include "retouch/tasks/RenderSteps.h"

using namespace pipelinekit;

namespace {

// Owns the effect object it hands out, so the pointer stays good for as long as the handler lives.
// The version is ignored, and an id other than the lens one gets null.
class LensHandler : public CEffectHandler {
 public:
  void* GetEffectByID(_FUNCTION_ID id, EFFECT_VERSION) override {
    return id == FUNCTION_SET_LENSCORRECT ? &m_lens : nullptr;
  }
  CLensCorrect m_lens;
};

tagLensCorrectParams Params(double p1, double p2) {
  tagLensCorrectParams p;
  p.dParam1 = p1;
  p.dParam2 = p2;
  return p;
}

// The id and version 3 go in through the setting info, apart from the record, so the tests only
// need to fill in the amounts.
std::shared_ptr<CLensCorrectSetting> Lens(const tagLensCorrectSetting& record) {
  CSettingInfo info;
  info.eFunctionID = FUNCTION_SET_LENSCORRECT;
  info.eEffectVersion = EFFECT_VERSION_3;
  return std::make_shared<CLensCorrectSetting>(record, info);
}

// Builds the reference by calling the effect directly, once, with the full image as both input and
// output rectangle. The output starts as a copy of the source, so samples the effect does not
// write still compare equal to the source's.
Image16 WholeImage(const Image16& source, const CLensCorrectSetting& setting) {
  Image16 out = source;
  tagPixelBuffer in, o;
  in.pBuffer = const_cast<uint16_t*>(source.px.data());
  o.pBuffer = out.px.data();
  for (tagPixelBuffer* b : {&in, &o}) {
    b->nWidth = source.width, b->nHeight = source.height, b->nStride = source.stride;
    b->nChannelNumber = 4, b->nChannelBoundary = 65535, b->eColorSpace = ROMMRGB_SPACE;
  }
  CLensCorrect lens;
  const tagVxRECT whole{0, 0, source.width, source.height};
  // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
  // function that returns one.
  EXPECT_EQ(lens.ApplyLensCorrect(in, o, setting, source.width, source.height, whole, whole), S_OK);
  return out;
}

class LensPipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CTaskProcessorTable::RegisterBuiltIn(); }
  void TearDown() override { RetouchModuleInfo::s_nSSEVersion = m_nSSE; }
  LensHandler m_handler;
  ScopedSwitches m_restore;
  // Read when the fixture is built, before the test body runs, so TearDown puts back the level
  // that was in force even if an assertion ends the test early.
  int m_nSSE = RetouchModuleInfo::s_nSSEVersion;
};

TEST_F(LensPipeline, EveryTilingGivesTheWholeImageResult) {
  RenderOptions options;
  options.pHandler = &m_handler;
  // Corrections that read inside the image (no grey fill, whose alpha
  // differs between stripes and one pass).
  tagLensCorrectSetting automatic;
  automatic.autoSetting1.DistortParams = Params(0.06, -0.01);
  automatic.autoSetting1.CARedParams = Params(0.003, 0);
  automatic.autoSetting1.VignetteParams = Params(0.4, 0.1);
  tagLensCorrectSetting manual;
  manual.nDistortion = -35;
  manual.nCABlue = 40;
  const Image16 source = MakeImage16(45, 34, 2, 23);
  for (int sse : {0, 5}) {
    // Set before both the reference and the tiled renders, so the two sides of a comparison run at
    // the same level.
    RetouchModuleInfo::s_nSSEVersion = sse;
    for (const tagLensCorrectSetting& record : {automatic, manual}) {
      SCOPED_TRACE(::testing::Message() << "sse " << sse << " distortion " << record.nDistortion);
      const auto task = Lens(record);
      const Image16 ref = WholeImage(source, *task);
      // Without this a correction that did nothing would pass, since untouched tiles would equal
      // an untouched reference.
      EXPECT_NE(ref.px, source.px);
      ExpectTilesEqual(source, {task}, ref, 0, options);
    }
  }
}

TEST_F(LensPipeline, TheProcessorSkipsNoEffectAndAsksItsEffectForBounds) {
  CSetLensCorrect processor;
  const auto task = Lens(tagLensCorrectSetting());
  // A default record counts as no effect both here and after Init, so this answer does not need
  // the effect object. The bounds below do need it and fail with E_POINTER.
  EXPECT_EQ(processor.IsNoEffect(task.get()), 1) << "no effect object";
  tagVxRECT rectIn;
  {
    LogCapture log;
    EXPECT_EQ(processor.GetBoundRect(40, 30, task.get(), tagVxRECT{0, 0, 4, 4}, rectIn), E_POINTER);
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_pProcessor is nullptr!"));
  }
  ASSERT_EQ(processor.Init(&m_handler.m_lens), S_OK);
  EXPECT_EQ(processor.IsNoEffect(task.get()), 1);
  tagLensCorrectSetting record;
  // One non-zero amount is enough to turn the answer from 1 to 0.
  record.nDistortion = 30;
  const auto moved = Lens(record);
  EXPECT_EQ(processor.IsNoEffect(moved.get()), 0);
  EXPECT_EQ(processor.IsSupportInPlace(), 0);
  // The output block spans 10 to 20 across a 40 by 30 image. The input rectangle has to start left
  // of 10 and end right of 20, because this correction fetches edge pixels from outside the block.
  // A block given only its own area would lack them.
  ASSERT_EQ(processor.GetBoundRect(40, 30, moved.get(), tagVxRECT{10, 10, 20, 20}, rectIn), S_OK);
  EXPECT_LT(rectIn.left, 10);
  EXPECT_GT(rectIn.right, 20);
}

// Ahead of an analysis of the master, the correction moves the master's
// pixels as it moves the blocks', and a changed setting moves them anew.
TEST_F(LensPipeline, TheCorrectionMovesTheMasterAsItMovesTheImage) {
  const PixelMoveMaker* pMaker = FindPixelMove(FUNCTION_SET_LENSCORRECT);
  ASSERT_NE(pMaker, nullptr);
  CEffectDataPool pool;
  tagLensCorrectSetting record;
  record.nDistortion = 40;
  const auto task = Lens(record);
  CSetLensCorrect processor;
  // The maker takes the effect from the processor, so before Init it returns null instead of a
  // move that could not be applied.
  EXPECT_EQ(pMaker->pfnMake(processor, *task, pool), nullptr) << "no effect object";
  ASSERT_EQ(processor.Init(&m_handler.m_lens), S_OK);
  const std::shared_ptr<CPixelMove> move = pMaker->pfnMake(processor, *task, pool);
  ASSERT_NE(move, nullptr);

  Image16 source = MakeImage16(40, 30, 0, 5);
  Image16 out = source;
  tagPixelBuffer in, o;
  in.pBuffer = source.px.data();
  o.pBuffer = out.px.data();
  for (tagPixelBuffer* b : {&in, &o}) {
    b->nWidth = source.width, b->nHeight = source.height, b->nStride = source.stride;
    b->nChannelNumber = 4, b->nChannelBoundary = 65535, b->eColorSpace = ROMMRGB_SPACE;
  }
  // Applied to the whole picture in one call, the move has to match the direct correction exactly,
  // with a largest difference of 0.
  ASSERT_EQ(move->Apply(in, o), S_OK);
  EXPECT_EQ(0, MaxDifference(WholeImage(source, *task), out));

  tagLensCorrectSetting other = record;
  // The second move comes from a separate setting object with equal amounts, so SameAs has to
  // compare by value and not by address. Going from 40 to 41 is already enough to make the moves
  // differ.
  EXPECT_TRUE(move->SameAs(*pMaker->pfnMake(processor, *Lens(other), pool)));
  other.nDistortion = 41;
  EXPECT_FALSE(move->SameAs(*pMaker->pfnMake(processor, *Lens(other), pool)));
}

// A lens record brings its twin, whose processor hands the setting to the
// image's correction handler before the blocks: a gradient drawn on the
// uncorrected picture is then drawn where the correction put its centre.
TEST_F(LensPipeline, TheTwinMovesTheImagesGradientsWithTheCorrection) {
  tagTaskInfo record;
  record.functionId = FUNCTION_SET_LENSCORRECT;
  record.effectVersion = 3;
  record.tagLensCorrectSetting.nDistortion = 60;
  const FamilyRow* row = FindFamilyRow(FUNCTION_SET_LENSCORRECT, 3);
  ASSERT_NE(row, nullptr);
  CSettingInfo info;
  info.eFunctionID = FUNCTION_SET_LENSCORRECT;
  TaskInfoList extra, infoTasks;
  // The main task is the return value and the twin arrives in extra, so the two have to be put
  // together into one list by hand before the run.
  const auto main = row->pfnBuild(record, info, extra, infoTasks);
  ASSERT_TRUE(main);
  ASSERT_EQ(extra.size(), 1u);
  ASSERT_EQ(extra[0]->eFunctionID, FUNCTION_INTERNAL_LENSCORRECT);

  Image16 src = MakeImage16(64, 48, 1, 5);
  Services services;
  ImageProperty p = services.Property(src.AsBuffer());
  // Has to be set before Initialize, which receives the property.
  p.pEffectHandler = &m_handler;
  CTestImage image;
  ASSERT_EQ(image.Initialize(&p), S_OK);
  tGradientSetting g;
  g.nMaskID = 4;
  g.nCenterX = 6;
  g.nCenterY = 5;
  g.fDistance = 8.0f;
  g.fAngle = 30.0f;
  image.GetGradientMaker().AddGradientSetting(g);
  Image16 out = MakeImage16(64, 48, 1, 7);
  // The twin stands ahead of the main task so that the correction handler has its setting before
  // the blocks are corrected. The output task comes last and collects the result.
  TaskInfoList list{extra[0], main, MakeOutputTask(out)};
  image.StartRunAllTask();
  ASSERT_EQ(image.RunAllTaskBlock(tagROI{}, list), S_OK);

  const CorrectionState* pCorrection = image.GetFamilyStates().Get(kCorrection);
  ASSERT_NE(pCorrection, nullptr);
  // The 60 set in the record has travelled through the builder, the twin and its processor into
  // the state kept by the image, and after the run the handler reports no pending update.
  EXPECT_EQ(pCorrection->handler.Setting().m_LensCorrectSetting.nDistortion, 60);
  EXPECT_FALSE(pCorrection->handler.IsUpdated());
  tagWarppedPointSetting expected;
  expected.nX = 6;
  expected.nY = 5;
  expected.fDistance = 8.0f;
  expected.fAngle = 30.0f;
  CLensCorrect lens;
  // The expected gradient starts from the same centre, distance and angle as the one added to the
  // image. The effect's forward mapping then changes it in place, for the same 64 by 48 size.
  lens.GetWarppedPointSetting(64, 48, static_cast<const CLensCorrectSetting&>(*main), Ref_Forward, expected);
  tGradientSetting drawn;
  ASSERT_EQ(image.GetGradientMaker().GetGradientSetting(4, drawn), S_OK);
  // Shows that the centre really moved from 6, so the comparisons after it cannot be met by a
  // gradient left where it was drawn.
  EXPECT_NE(drawn.nCenterX, 6);
  EXPECT_EQ(drawn.nCenterX, expected.nX);
  EXPECT_EQ(drawn.nCenterY, expected.nY);
  EXPECT_FLOAT_EQ(drawn.fDistance, expected.fDistance);
}

}  // namespace
