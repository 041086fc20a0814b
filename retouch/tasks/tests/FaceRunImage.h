// An image object with faces kept from run to run, the face tasks of each
// face's amounts, and the faces a run rendered, for the face-beautify run
// tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "TestFaces.h"
#include "kit/PipelineKit.h"
#include "retouch/interface/EffectHandler.h"
#include "retouch/tasks/FaceProcessors.h"

namespace facetest {

using namespace pipelinekit;

constexpr int kW = 200, kH = 120;

// Five faces in a row at half size: neighbours overlap, faces two apart do not.
inline std::vector<FeaturePoints> RowOfFaces(int nCount) {
  std::vector<FeaturePoints> faces;
  for (int i = 0; i < nCount; ++i) faces.push_back(facetest::FaceAt(i + 1, 30 + 45 * i, 35, 0.5));
  return faces;
}

// Per face (mask id 1, 2, ...) the eye-enlargement and face-thinning amounts.
struct Amounts {
  std::vector<int> eyes, thinning;
};

inline TaskInfoList FaceTasks(const Amounts& a) {
  auto eyes = std::make_shared<CEyeEnlargeSetting>();
  auto thinning = std::make_shared<CFaceThinningSetting>();
  for (auto* task : {static_cast<CBaseEffectSetting*>(eyes.get()), static_cast<CBaseEffectSetting*>(thinning.get())})
    task->eEffectVersion = EFFECT_VERSION_7;
  for (size_t i = 0; i < a.eyes.size(); ++i) {
    auto& e = eyes->mapEffectSetting[static_cast<int>(i) + 1];
    e.nMaskID = static_cast<int>(i) + 1;
    e.nAmount = a.eyes[i];
  }
  for (size_t i = 0; i < a.thinning.size(); ++i) {
    auto& t = thinning->mapEffectSetting[static_cast<int>(i) + 1];
    t.nMaskID = static_cast<int>(i) + 1;
    t.nAmount = a.thinning[i];
  }
  return {eyes, thinning};
}

// An image object with faces, kept from run to run.
struct FaceImage {
  CEffectHandler handler;
  CImageAnalyzer analyzer;
  CEffectDataPool pool;
  Image16 source;
  CTestImage image;
  HRESULT hrInit = E_FAIL;

  FaceImage(const Config& cfg, std::vector<FeaturePoints> faces, bool bDataCache = false)
      : source(MakeImage16(kW, kH, 0, 5)) {
    ImageProperty p;
    p.bufferData = p.masterBufferData = source.AsBuffer();
    p.pEffectHandler = &handler;
    p.pImageAnalyzer = &analyzer;
    p.pEffectDataPool = &pool;
    p.retouchSetting.bEnableSBMT = cfg.sbmt;
    p.retouchSetting.bEnableCacheData = bDataCache;
    image.m_nForcedBlocks = cfg.blocks;
    hrInit = image.Initialize(&p);
    SetPoolThreads(cfg.threads);
    RetouchModuleInfo::s_bEnableSBMT = cfg.sbmt;
    FeaturePointsInfo info;
    info.pFeaturePointsArray = faces.data();
    info.nArraySize = static_cast<int>(faces.size());
    if (hrInit == S_OK) hrInit = image.AddMaskInfo(&info);
  }

  Image16 Render(const TaskInfoList& tasks, HRESULT& hr) {
    Image16 out = MakeImage16(kW, kH, 0, 9);
    image.ClearTask();
    for (const auto& t : tasks) image.PushTask(std::shared_ptr<CBaseTaskInfo>(t->DeepCopy()));
    image.PushTask(MakeOutputTask(out));
    image.StartRunAllTask();
    hr = image.RunAllTask(tagROI{});
    return out;
  }
};

// Each list rendered on a fresh image in one block, on one side of the
// stripe switch (which picks the effects' other, SIMD, routines).
inline std::vector<Image16> FreshRenders(const std::vector<FeaturePoints>& faces,
                                         const std::vector<TaskInfoList>& lists, bool bStripes) {
  std::vector<Image16> renders;
  for (const TaskInfoList& tasks : lists) {
    FaceImage fresh(Config{1, bStripes, 1, false}, faces);
    EXPECT_EQ(S_OK, fresh.hrInit);
    HRESULT hr = E_FAIL;
    renders.push_back(fresh.Render(tasks, hr));
    EXPECT_EQ(S_OK, hr) << "list " << renders.size();
  }
  return renders;
}

// The faces the run rendered, from its log.
inline std::vector<int> RenderedFaces(const LogCapture& log, int nFaces) {
  std::vector<int> faces;
  for (int i = 1; i <= nFaces; ++i)
    if (log.Contains("Face Beautify work mask ID " + std::to_string(i) + " start >> ")) faces.push_back(i);
  return faces;
}

}  // namespace facetest
