// Objects over faces in the face-beautify run: the object passes paste the
// engine's copies into the face-beautify cache before the faces render, and
// a kept image whose object changes restores the faces it reaches, applies
// the object again over the overlap and renders those faces again, every
// run equal to the same list on a fresh image.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "FaceRunImage.h"
#include "FakeCloneEngine.h"
#include "retouch/effect/face/ObjectGenerateSetting.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "retouch/vocabulary/TaskInfo.h"

using namespace pipelinekit;
using namespace facetest;

namespace {

// A clone of the rectangle at (sx, sy) onto (dx, dy).
tagObjectCloneSetting Clone(int sx, int sy, int dx, int dy) {
  tagObjectCloneSetting s;
  s.nMaskType = FUNCTION_SET_SELECTION_LINE;
  s.nMaskID = 1;
  s.rectSrc = ROI{sx, sy, 24, 18, 0.0f};
  s.rectDst = ROI{dx, dy, 24, 18, 0.0f};
  s.fScale = 1.0f;
  s.nBlendType = PREVIEW;
  return s;
}

TaskInfoList FacesAndObject(const tagObjectCloneSetting& object) {
  TaskInfoList tasks = FaceTasks({{60, 60, 60}, {80, 80, 80}});
  tasks.push_back(std::make_shared<CObjectGenerateSetting>(object));
  tasks.push_back(std::make_shared<CNoSettingTask>(FUNCTION_SET_APPLY_OBJECT));
  return tasks;
}

}  // namespace

TEST(FaceObjectRun, AnObjectOverAFaceIsRestoredAndAppliedAgainWhenItChanges) {
  CTaskProcessorTable::RegisterBuiltIn();
  FakeCloneEngine engine;
  const auto faces = RowOfFaces(3);
  // Each step moves the object (its image below the faces stays); the faces
  // the kept image renders again.
  struct Step {
    const char* name;
    tagObjectCloneSetting object;
    std::vector<int> rendered;
  } steps[] = {
      {"onto face 2 (centred at 75, 35)", Clone(60, 95, 64, 30), {1, 2, 3}},
      // Face 2 is restored; its neighbours' warps reach into its area.
      {"within face 2", Clone(60, 95, 68, 34), {1, 2, 3}},
      {"from face 2 onto face 3", Clone(60, 95, 110, 30), {1, 2, 3}},
      {"from face 3 to below the faces", Clone(60, 95, 150, 95), {1, 2, 3}},
      // Its old place shows the picture again; no face is reached.
      {"moved below the faces", Clone(60, 95, 160, 98), {}},
      {"unchanged", Clone(60, 95, 160, 98), {}},
  };
  ScopedSwitches restore;
  std::vector<TaskInfoList> lists;
  for (const Step& step : steps) lists.push_back(FacesAndObject(step.object));
  const std::vector<Image16> references[2] = {FreshRenders(faces, lists, false), FreshRenders(faces, lists, true)};
  {
    // The object shows: the faces alone render otherwise.
    FaceImage plain(Config{1, false, 1, false}, faces);
    HRESULT hr = E_FAIL;
    EXPECT_GT(MaxDifference(plain.Render(FaceTasks({{60, 60, 60}, {80, 80, 80}}), hr), references[0][0]), 0);
    EXPECT_GT(MaxDifference(references[0][0], references[0][1]), 0);
  }
  for (const Config& cfg : {Config{1, false, 1, false}, Config{4, true, 0, false}, Config{3, false, 2, false}}) {
    SCOPED_TRACE(::testing::Message() << cfg);
    FaceImage kept(cfg, faces);
    ASSERT_EQ(S_OK, kept.hrInit);
    for (size_t i = 0; i < std::size(steps); ++i) {
      LogCapture log;
      HRESULT hr = E_FAIL;
      const Image16 out = kept.Render(FacesAndObject(steps[i].object), hr);
      ASSERT_EQ(S_OK, hr) << steps[i].name;
      EXPECT_EQ(i == 0, log.Contains("Face Beautify Cache Miss!")) << steps[i].name;
      EXPECT_EQ(steps[i].rendered, RenderedFaces(log, 3)) << steps[i].name;
      EXPECT_EQ(0, MaxDifference(references[cfg.sbmt][i], out)) << steps[i].name;
    }
  }
}
