// The camera-profile family in the pipeline: what its record turns into at
// each version, which effect class each version makes, and both
// generations rendered through the factory under every block configuration
// equal to the effect over the whole image.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/PipelineKit.h"
#include "kit/TileMatrix.h"
#include "retouch/effect/masks/MaskExposureAdjusterConfig.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/interface/EffectHandler.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "retouch/tasks/CameraCorrectProcessors.h"
#include "retouch/tasks/EffectFamily.h"

using namespace pipelinekit;

namespace {

// Hue is the outermost loop and value the innermost, so cell (h, s, v) sits at index (h * nSat +
// s) * nVal + v. Neighbouring hues get very different shifts: for v = 0 they run -450, 450, 150,
// -150, -450, 450 as h goes from 0 to 5, plus 40 for each value step.
std::vector<tagCameraCorrectSetting> ProfileCells(int nHue, int nSat, int nVal) {
  std::vector<tagCameraCorrectSetting> cells;
  for (int h = 0; h < nHue; ++h)
    for (int s = 0; s < nSat; ++s)
      for (int v = 0; v < nVal; ++v)
        cells.push_back({h, s, v, 300 * ((h * 3) % 4) - 450 + 40 * v, 0.8 + 0.1 * s + 0.03 * h, 1.0});
  return cells;
}

// The record only borrows the cells through pTable, so the vector must outlive it and must not
// grow in the meantime. The divisions are fixed at 6, 3 and 4, so the vector has to hold the 72
// entries of ProfileCells(6, 3, 4).
tagTaskInfo Record(int version, CAMERACORRECT_VERSION cp, std::vector<tagCameraCorrectSetting>& cells) {
  tagTaskInfo r;
  r.functionId = FUNCTION_SET_CAMERACORRECT;
  r.effectVersion = version;
  tagCameraCorrectTable& t = r.cameracorrecttable;
  t.nHueDivisions = 6, t.nSatDivisions = 3, t.nValDivisions = 4;
  t.nBlacks = 12, t.nContrast = -18, t.dExposure = 0.25;
  t.cpVersion = cp;
  t.pTable = cells.data();
  return r;
}

// Each case runs the build function of one family row and checks its two products: the main
// setting it returns and the single exposure task it adds to the list.
TEST(CameraCorrectFamily, RecordsBuildTheTableAndItsExposure) {
  std::vector<tagCameraCorrectSetting> cells = ProfileCells(6, 3, 4);
  const struct {
    int row;
    CAMERACORRECT_VERSION cp;
    _FUNCTION_ID exposure;
    EFFECT_VERSION version;
  } cases[] = {
      {3, CAMERACORRECT_VERSION_LATEST, FUNCTION_SET_EXPOSURE_MASK, EFFECT_VERSION_3},
      {6, CAMERACORRECT_VERSION_LATEST, FUNCTION_SET_EXPOSURE_MASK, EFFECT_VERSION_6},
      {8, CAMERACORRECT_VERSION_1, FUNCTION_SET_CAMERACORRECT_EXPOSURE, EFFECT_VERSION_8},
      {9, CAMERACORRECT_VERSION_LATEST, FUNCTION_SET_CAMERACORRECT_EXPOSURE, EFFECT_VERSION_9},
      {9, CAMERACORRECT_VERSION_UNKNOWN, FUNCTION_SET_CAMERACORRECT_EXPOSURE, EFFECT_VERSION_9},
      // A version-1 profile goes to the earlier effect, its exposure too.
      {9, CAMERACORRECT_VERSION_1, FUNCTION_SET_CAMERACORRECT_EXPOSURE, EFFECT_VERSION_8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " profile version " << c.cp);
    const FamilyRow* row = FindFamilyRow(FUNCTION_SET_CAMERACORRECT, c.row);
    ASSERT_NE(nullptr, row);
    ASSERT_NE(nullptr, row->pfnBuild);
    // The record says version 10 in every case while the row and the info carry c.row, so the
    // versions expected below cannot simply be copied from the record.
    const tagTaskInfo record = Record(10, c.cp, cells);
    CSettingInfo info;
    info.eFunctionID = FUNCTION_SET_CAMERACORRECT;
    info.eEffectVersion = static_cast<EFFECT_VERSION>(c.row);
    TaskInfoList tasks, infoTasks;
    std::shared_ptr<CBaseTaskInfo> main = row->pfnBuild(record, info, tasks, infoTasks);
    ASSERT_NE(nullptr, main);
    // This has to stop the test on failure, because tasks[0] is read next.
    ASSERT_EQ(1u, tasks.size());
    EXPECT_TRUE(infoTasks.empty());
    EXPECT_EQ(c.exposure, tasks[0]->eFunctionID);
    EXPECT_EQ(c.version, tasks[0]->eEffectVersion);
    // The exposure travels in a different class and field for each function ID, so the cast
    // follows c.exposure. 0.25 is exact in binary, which allows a plain equality check.
    if (c.exposure == FUNCTION_SET_CAMERACORRECT_EXPOSURE)
      EXPECT_EQ(0.25, static_cast<CCameraCorrectExpSetting&>(*tasks[0]).dExposure);
    else
      EXPECT_EQ(0.25, static_cast<CExposureSetting&>(*tasks[0]).dCameraCorrectExposure);
    auto* table = dynamic_cast<CCameraCorrectTable*>(main.get());
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(c.version, table->eEffectVersion);
    EXPECT_EQ(12, table->nBlacks);
    EXPECT_EQ(-18, table->nContrast);
    ASSERT_TRUE(table->pTable);
    EXPECT_NE(cells.data(), table->pTable.get()) << "the setting keeps its own cells";
    // Index 17 is the cell h = 1, s = 1, v = 1, since (1 * 3 + 1) * 4 + 1 = 17, so the copy is
    // checked away from its first entries.
    EXPECT_EQ(cells[17].nHueShift, table->pTable[17].nHueShift);
  }
}

TEST(CameraCorrectFamily, VersionNineMakesItsOwnEffect) {
  // Versions 6 and 8 only translate the record: their tasks run on the
  // version-3 processor and effect, so the handler makes no object for them.
  for (EFFECT_VERSION v : {EFFECT_VERSION_3, EFFECT_VERSION_6, EFFECT_VERSION_8, EFFECT_VERSION_9}) {
    // A null object is a valid answer here: dynamic_cast on null gives null, which the checks
    // below read as not made.
    std::unique_ptr<CBaseEffect> effect(EffectClassTable(v)(FUNCTION_SET_CAMERACORRECT));
    const bool bMade = v == EFFECT_VERSION_3 || v == EFFECT_VERSION_9;
    // The version-9 object must pass both casts, so CCameraCorrect9 has to stay derived from
    // CCameraCorrect.
    EXPECT_EQ(bMade, dynamic_cast<CCameraCorrect*>(effect.get()) != nullptr) << v;
    EXPECT_EQ(v == EFFECT_VERSION_9, dynamic_cast<CCameraCorrect9*>(effect.get()) != nullptr) << v;
  }
}

// The effect of the task's generation over the whole image on this thread.
template <class TEffect, class TData>
Image16 WholeImage(const Image16& source, CCameraCorrectTable& table) {
  TEffect effect;
  TData data;
  // The three effect calls build on each other: the data is initialised, then filled from the
  // table, then read by the mapping. They use EXPECT because gtest's ASSERT macros need a function
  // that returns void.
  EXPECT_EQ(S_OK, data.InitEffectData());
  EXPECT_EQ(S_OK, effect.GenerateEffectData(&table, &data));
  Image16 out = source;
  tagPixelBuffer buffer;
  buffer.pBuffer = out.px.data();
  buffer.nWidth = out.width, buffer.nHeight = out.height, buffer.nStride = out.stride, buffer.nChannelNumber = 4;
  buffer.nChannelBoundary = 65535;
  buffer.eColorSpace = ROMMRGB_SPACE;
  ScopedSwitches restore;
  // The flag is static, so a value left behind would also reach the tiled renders that the caller
  // compares with this result.
  RetouchModuleInfo::s_bEnableSBMT = false;
  // Input and output are the same buffer, so the reference is computed in place on the copy and
  // the source stays as it was.
  EXPECT_EQ(S_OK, effect.ApplyCameraCorrectMapping(buffer, buffer, &table, &data));
  return out;
}

class CameraCorrectPipeline : public ::testing::Test {
 protected:
  // gtest calls this once before the suite's first test, so the processors are registered before
  // anything is rendered.
  static void SetUpTestSuite() { CTaskProcessorTable::RegisterBuiltIn(); }

  CEffectHandler m_handler;
  ScopedSwitches m_restore;
};

TEST_F(CameraCorrectPipeline, EveryTilingGivesTheWholeImageResult) {
  const Image16 source = MakeImage16(25, 19, 3, 29);
  RenderOptions options;
  options.pHandler = &m_handler;
  std::vector<tagCameraCorrectSetting> cells = ProfileCells(6, 3, 4);
  for (int version : {3, 8, 9}) {
    SCOPED_TRACE(testing::Message() << "version " << version);
    CSettingInfo info;
    info.eFunctionID = FUNCTION_SET_CAMERACORRECT;
    info.eEffectVersion = static_cast<EFFECT_VERSION>(version);
    const tagTaskInfo record = Record(version, CAMERACORRECT_VERSION_LATEST, cells);
    auto task = std::make_shared<CCameraCorrectTable>(record.cameracorrecttable, info);
    // Versions 3 and 8 share one reference effect and data type; only version 9 has its own pair.
    const Image16 ref = version == 9 ? WholeImage<CCameraCorrect9, CCameraCorrectData9>(source, *task)
                                     : WholeImage<CCameraCorrect, CCameraCorrectData>(source, *task);
    EXPECT_NE(ref.px, source.px) << "the case must change the picture";
    // The tolerance is 0: a tiled render must match the reference exactly.
    ExpectTilesEqual(source, {task}, ref, 0, options);
  }
}

}  // namespace
