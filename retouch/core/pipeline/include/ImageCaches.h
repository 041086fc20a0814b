// The caches an image object owns and the render calls into: the snapshot
// cache (resume points, map caches, kept output) and the data cache manager
// of per-effect data; the mask store is the tasks' MaskData. This is the
// part a plain render needs: switches, the per-render checks and a snapshot
// store that never resumes.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "BaseTaskInfo.h"
#include "BufferDescriptors.h"
#include "DataCaches.h"
#include "MaskData.h"
#include "VxRect.h"

class CTaskProcessorFactory;
class COutputBufferSetting;
struct TaskInfoGroup;

// CACHE_BUFFER_TYPE
enum { TAT_MAP_CACHE = 1, SNAPSHOT_CACHE = 2, TONE_CURVE_MAP_CACHE = 3 };

class CImageCacheManager {
 public:
  explicit CImageCacheManager(CTaskProcessorFactory* pFactory) : m_pFactory(pFactory) {}
  virtual ~CImageCacheManager() = default;

  HRESULT SetEnable(bool bEnable) {
    m_bEnable = bEnable;
    return S_OK;
  }
  bool IsEnabled() const { return m_bEnable; }
  // Records whether the front steps equal those of the previous render.
  HRESULT CheckFrontTaskChanged(const TaskInfoList& frontTasks);
  bool IsFrontTaskChanged() const { return m_bFrontChanged; }
  // No snapshot is kept yet: a render always starts at task 0.
  bool CheckSnapShotMatch(const TaskInfoList& tasks) { return false; }
  unsigned GetStartIndex() const { return 0; }
  HRESULT PredictSnapShotIndex(const TaskInfoList& tasks, unsigned nIndex) { return S_OK; }
  bool CheckSnapShotSizeMatch(const tagVxRECT* pROIOutArray, int nBlockCount) { return false; }
  HRESULT ReadCache(tagPixelBuffer& buffer, int nBlockIndex, int nType) { return E_NOTIMPL; }
  HRESULT WriteCache(const tagPixelBuffer& buffer, const tagVxRECT& rectBuffer, const tagVxRECT& rectValid,
                     int nBlockIndex, int nType) {
    return E_NOTIMPL;
  }
  HRESULT m_fnPrepareCacheBuffer(const std::vector<TaskInfoGroup*>& groups) { return S_OK; }
  HRESULT CopyBlockOutput(const COutputBufferSetting& output, const tagVxRECT& rect) { return S_OK; }
  bool HasOutputCache() const { return false; }

 private:
  CTaskProcessorFactory* m_pFactory;
  bool m_bEnable = false;
  bool m_bFrontChanged = true;
  TaskInfoList m_lastFront;
};
