// What the data-cache tests of the block processors share: a cache access
// that hands out one record the test owns, and two renders of one image
// object with the log of each.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "retouch/tasks/TaskCaches.h"
#include "kit/PipelineKit.h"

namespace pipelinekit {

// The image's data cache as a processor sees it. Switched on, it answers
// pRecord (which the test owns; null: no record) with bChanged; switched
// off, nothing.
class CFakeCacheAccess : public IDataCacheAccess {
 public:
  bool IsEnabled() const override { return bEnabled; }
  BaseTaskCache* GetCacheData(_FUNCTION_ID id, int nIndex, tagVxRECT rect, BaseTaskCache*,
                              signed char& bNewData) override {
    eLastID = id, nLastIndex = nIndex, rectLast = rect;
    if (!bEnabled || !pRecord) return nullptr;
    bNewData = bChanged;
    return pRecord;
  }
  BaseTaskCache* GetCacheData_OCL(_FUNCTION_ID id, int nIndex, tagVxRECT rect, BaseTaskCache* pUnused,
                                  signed char& bNewData) override {
    return GetCacheData(id, nIndex, rect, pUnused, bNewData);
  }
  HRESULT DeleteCacheData(_FUNCTION_ID, int) override {
    ++nDeleted;
    return S_OK;
  }
  CBaseDataCache* GetCacheObject(_FUNCTION_ID) override { return nullptr; }

  bool bEnabled = false;
  signed char bChanged = 1;
  BaseTaskCache* pRecord = nullptr;
  _FUNCTION_ID eLastID = FUNCTION_ID_UNKNOWN;
  int nLastIndex = -1;
  tagVxRECT rectLast{};
  int nDeleted = 0;
};

// One block through a processor: prepare makes the task data, check looks
// at them, process runs the block; the task data are destroyed after. True
// when the block logged hitLine.
inline bool PrepareAndProcess(const std::function<HRESULT(BaseTaskData**)>& prepare,
                              const std::function<void(BaseTaskData*)>& check,
                              const std::function<HRESULT(BaseTaskData*)>& process, const std::string& hitLine) {
  LogCapture log;
  BaseTaskData* pData = nullptr;
  EXPECT_EQ(prepare(&pData), S_OK);
  std::unique_ptr<BaseTaskData> owned(pData);
  check(pData);
  EXPECT_EQ(process(pData), S_OK);
  return log.Contains(hitLine);
}

inline size_t CountLines(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find(text) != std::string::npos;
  }));
}

struct TwoRenders {
  Image16 first, second;
  std::vector<std::string> firstLog, secondLog;
  HRESULT hrFirst = E_FAIL, hrSecond = E_FAIL;
  int nBlocks = 0;
};

// `first` and then `second` rendered on one image object under cfg, with the
// data cache on or off.
inline TwoRenders RenderTwice(const Image16& source, const TaskInfoList& first, const TaskInfoList& second,
                              const Config& cfg, bool bCacheData, RenderOptions options) {
  TwoRenders r;
  LogCapture log;
  r.first = MakeImage16(source.width, source.height, 1, 7);
  const tagROI roi = options.roi;
  options.prepare = [&](CTestImage& image, const TaskInfoList&) {
    ImageRetouchSetting setting;
    setting.bEnableSBMT = cfg.sbmt;
    setting.bEnableOCL = cfg.ocl;
    setting.bEnableCacheData = bCacheData;
    image.ConfigSetting(setting);
    TaskInfoList list;
    for (const auto& t : first) list.emplace_back(t->DeepCopy());
    list.push_back(MakeOutputTask(r.first));
    image.StartRunAllTask();
    r.hrFirst = image.RunAllTaskBlock(roi, list);
    r.firstLog = log.Lines();
    log.Clear();
  };
  options.pBlockCount = &r.nBlocks;
  r.second = RenderConfig(source, second, cfg, r.hrSecond, options);
  r.secondLog = log.Lines();
  return r;
}

// With the cache on, an unchanged second render finds every block's data
// kept (hitLine once per block) and gives the first render's picture; with
// it off, nothing is kept. Over 1 to 8 blocks, stripes on and off.
inline void ExpectSecondRenderHitsEveryBlock(const Image16& source, const TaskInfoList& tasks,
                                             const RenderOptions& options, const std::string& hitLine) {
  for (int blocks = 1; blocks <= 8; ++blocks)
    for (bool sbmt : {false, true})
      for (bool bCache : {true, false}) {
        const Config cfg{blocks, sbmt, 0, false};
        SCOPED_TRACE(::testing::Message() << cfg << (bCache ? " cache on" : " cache off"));
        const TwoRenders r = RenderTwice(source, tasks, tasks, cfg, bCache, options);
        ASSERT_EQ(r.hrFirst, S_OK);
        ASSERT_EQ(r.hrSecond, S_OK);
        EXPECT_EQ(r.nBlocks, blocks);
        EXPECT_EQ(CountLines(r.firstLog, hitLine), 0u);
        EXPECT_EQ(CountLines(r.secondLog, hitLine), bCache ? static_cast<size_t>(r.nBlocks) : 0u);
        EXPECT_EQ(r.second.px, r.first.px);
      }
}

// Block data kept by a first render serve a second render whose setting
// changed in what the data do not depend on (bKept: every block hits), or
// are made again (no block hits); either way the second render equals a
// render of `second` alone on a new image object.
inline void ExpectKeptDataServeTheNextSetting(const Image16& source, const TaskInfoList& first,
                                              const TaskInfoList& second, const RenderOptions& options,
                                              const std::string& hitLine, bool bKept) {
  for (int blocks : {1, 3, 8}) {
    const Config cfg{blocks, true, 0, false};
    SCOPED_TRACE(::testing::Message() << cfg);
    const TwoRenders r = RenderTwice(source, first, second, cfg, true, options);
    ASSERT_EQ(r.hrSecond, S_OK);
    EXPECT_EQ(CountLines(r.secondLog, hitLine), bKept ? static_cast<size_t>(r.nBlocks) : 0u);
    HRESULT hr = E_FAIL;
    const Image16 fresh = RenderConfig(source, second, cfg, hr, options);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(r.second.px, fresh.px);
    EXPECT_NE(r.second.px, r.first.px);
  }
}

}  // namespace pipelinekit
