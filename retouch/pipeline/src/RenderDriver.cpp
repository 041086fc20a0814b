// The render driver and what it asks before the blocks run: task filtering,
// grouping and dispatch, effect data, region checks, the source rectangle
// and its widening through the task list.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "retouch/effect/base/BaseCropSetting.h"
#include "retouch/tasks/EffectDataPool.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/EffectOrder.h"
#include "retouch/tasks/RenderSteps.h"
#include "retouch/pipeline/Image.h"
#include "retouch/tasks/MaskMakers.h"
#include "MovedSource.h"
#include "StepSite.h"
#include "PerfRecord.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/exec/RetouchHolders.h"
#include "retouch/common/RetouchModuleInfo.h"

namespace {

// The angle is not looked at, so a region holding nothing but an angle counts as zero too.
bool IsAllZero(const tagROI& r) { return r.nLeft == 0 && r.nTop == 0 && r.nWidth == 0 && r.nHeight == 0; }

void Clamp(tagVxRECT& r, int64_t W, int64_t H) {
  r.left = std::max<int64_t>(r.left, 0);
  r.top = std::max<int64_t>(r.top, 0);
  r.right = std::min<int64_t>(r.right, W);
  r.bottom = std::min<int64_t>(r.bottom, H);
}

void Widen(tagVxRECT& r, int64_t margin) {
  r.left -= margin;
  r.top -= margin;
  r.right += margin;
  r.bottom += margin;
}

// The brush points become stamps before the blocks: the pipeline's own
// front task beside the families'.
bool IsFrontID(_FUNCTION_ID id) { return id == FUNCTION_SET_ADD_BRUSH_POINT || IsFamilyFrontTask(id); }

bool IsTailID(_FUNCTION_ID id) { return IsFamilyTailTask(id, false); }

// Information tasks that m_fnFilterTask checks against their stored setting, to see whether the
// tasks ahead of them are still the same.
bool IsStaleInfoID(_FUNCTION_ID id) {
  return id == FUNCTION_GET_LIGHTING_INFO || id == FUNCTION_GET_HDR_INFO || id == FUNCTION_GET_SKINTONE_INFO ||
         id == FUNCTION_GET_COLORSPLASH_INFO || id == FUNCTION_GET_COLORSPLASH_INFO_MASK;
}

}  // namespace

// ---------------------------------------------------------------------------
// One render

HRESULT CImage::RunAllTaskBlock(tagROI roiRegion, TaskInfoList& vecPtrTaskInfos) {
  // The order matters: region and list are adjusted, the list is filtered and split, and then
  // front, blocks and tail run in turn. A later stage runs only when the result so far is exactly
  // S_OK, so a positive code such as S_FALSE also stops the rest and is what the caller gets. The
  // caller's list is edited in place.
  _ChkPtrRtn_(m_pEffectDataPool);
  const WorkBufferRender render(m_WorkBuffers);
  tagVxRECT srcROI{0, 0, 0, 0};
  m_fnUpdate360ROIRegion(roiRegion);
  _ChkHrRtn_(m_fnUpdate360TaskInfos(vecPtrTaskInfos));
  _ChkHrRtn_(m_fnCheckROIValid(roiRegion));
  _ChkHrRtn_(m_fnUpdateInfo(roiRegion, vecPtrTaskInfos));
  // Read once: were the flag switched on during the render, a second reading would record a
  // duration counted from 0.0.
  const bool bTimer = RetouchModuleInfo::s_bEnablePerf;
  const double start = bTimer ? PipelineNow() : 0.0;

  m_fnRunInit();
  // The block count has to be settled before the brush adjuster and the mask preparation, which
  // both take it.
  m_fnInitBlockCount(roiRegion, vecPtrTaskInfos);
  m_fnInitBrushAdjuster(m_nBlockCount);
  // A render inside a family's own pass works on the masks its outer render
  // prepared.
  const bool bOwnPass = InFamilyOwnPass(m_FamilyStates);
  if (!bOwnPass) {
    DebugMsg("m_fnPrepareMaskProperty start");
    m_fnPrepareMaskProperty(vecPtrTaskInfos, m_nBlockCount);
    DebugMsg("m_fnPrepareMaskProperty end");
  }
  // Filtering comes before the split, because the split goes by position and a task without effect
  // could otherwise shift its borders.
  m_fnFilterTask(vecPtrTaskInfos);
  TaskInfoList front, block, tail;
  m_fnDispatchTaskinfos(vecPtrTaskInfos, front, block, tail);
  // Block tasks whose work a family's pass already rendered leave the
  // blocks, which then read that rendering.
  TrimFamilyBlocks(m_FamilyStates, block);
  // Rotation turns the region into an upright rectangle in the source. That rectangle is then
  // checked against the picture, since a region whose size fits may still reach outside once it is
  // placed or turned.
  if (m_fnRotateROIRegion(roiRegion, srcROI) < 0 || m_fnCheckROIValid(srcROI) < 0) {
    DebugMsg("[ROI] error! image: (%d, %d) roiRegion(%d, %d, %d, %d, %f) srcROI: (%d, %d, %d, %d)", SourceWidth(),
             SourceHeight(), roiRegion.nLeft, roiRegion.nTop, roiRegion.nWidth, roiRegion.nHeight,
             static_cast<double>(roiRegion.fAngle), static_cast<int>(srcROI.left), static_cast<int>(srcROI.top),
             static_cast<int>(srcROI.right), static_cast<int>(srcROI.bottom));
    return E_INVALIDARG;
  }
  // The front stage gets a widened copy. The blocks start from the plain rectangle, as their
  // groups do their own widening.
  tagVxRECT frontROI = srcROI;
  m_fnExpandROIFront(vecPtrTaskInfos, frontROI);
  if (m_pImageCacheManager) m_pImageCacheManager->CheckFrontTaskChanged(front);

  HRESULT hr = front.empty() ? S_OK : m_fnProcessFront(front, frontROI);
  // The marks follow what the families moved in the picture; red-eye tasks
  // of this run's blocks may become moved copies.
  {
    StepSite site(*this);
    RenderMarks marks{m_pMasks->Brushes(), m_pMasks->Gradients(), block};
    const HRESULT moveHr = MoveFamilyMarks(site, marks, bOwnPass);
    // A move that failed leaves the marks where the picture no longer is:
    // the blocks would draw them there and the render report success, so
    // the failure answers instead.
    if (hr == S_OK && moveHr < 0) hr = moveHr;
  }

  // Carries the picture of the block stage to the tail. It stays empty when there are no blocks to
  // run.
  COutputBufferSetting output;
  if (hr == S_OK && !block.empty()) {
    const HRESULT code = m_fnGenerateEffectData(block, WorkingWidth(), WorkingHeight());
    // E_NOTIMPL is a processor without effect data of its own: the blocks
    // still run. Every other failure ends the render with its code: blocks
    // run without their effect's data would draw a wrong picture and the
    // render would report success.
    if (code < 0 && code != E_NOTIMPL)
      hr = code;
    else
      hr = m_fnProcessBlock(srcROI, block, output, !tail.empty());
  }
  if (hr == S_OK && !tail.empty()) hr = m_fnProcessTail(roiRegion, srcROI, tail, output);
  // Reached after success and failure alike. The work buffers take the memory back if it is
  // theirs; otherwise it is released with free.
  if (output.pBuffer) {
    if (!m_WorkBuffers.Give(output.pBuffer)) std::free(output.pBuffer);
    output.pBuffer = nullptr;
  }
  // Runs whatever the result was, so information tasks do not stay in the caller's list after a
  // failed stage. The early returns above leave them in.
  m_fnRemoveInfoTask(vecPtrTaskInfos);
  if (bTimer) {
    const std::string label = m_bEnableOCL ? "(OCL) Run All Task" : "Run All Task";
    PushPipelinePerf(PERF_LEVEL_RUN_ALL_TASK_BLOCK, label, PipelineNow() - start);
  }
  return hr;
}

// ---------------------------------------------------------------------------
// Filtering

HRESULT CImage::m_fnFilterTask(TaskInfoList& tasks) {
  // The list is walked from its end to find what something still reads. Tasks behind the last
  // information or analysis task feed nothing and are dropped; ahead of that point only tasks
  // reporting no effect go. For a list of exposure, analysis, sharpen, the sharpen goes and the
  // other two stay if they have an effect.
  bool bWholeSeen = false, bAnalysisSeen = false;
  // Going backwards keeps the indexes still to be visited valid after an erase.
  for (ptrdiff_t i = static_cast<ptrdiff_t>(tasks.size()) - 1; i >= 0; --i) {
    const auto task = tasks[i];
    if (!task) continue;
    // The information task itself goes through the same no-effect test as the tasks ahead of it.
    if (task->bInfoTask) bWholeSeen = true;
    if (bWholeSeen || bAnalysisSeen) {
      CBaseTaskProcessor* processor = nullptr;
      if (GetTaskProcesor(task, &processor) >= 0 && processor && processor->IsNoEffect(task.get()))
        tasks.erase(tasks.begin() + i);
      continue;
    }
    // Categories 3, 4 and 5 count as readers of the picture, so the task stays and so does what
    // comes before it.
    const int category = FunctionCategory(task->eFunctionID);
    if (category == 3 || category == 4 || category == 5)
      bAnalysisSeen = true;
    else
      tasks.erase(tasks.begin() + i);
  }
  // Without an information task in the list there is no stored setting to compare.
  if (!bWholeSeen || tasks.empty()) return S_OK;
  CBaseTaskProcessor* last = nullptr;
  if (GetTaskProcesor(tasks.back(), &last) < 0 && !last) return S_OK;
  for (size_t i = 0; i < tasks.size(); ++i) {
    const auto task = tasks[i];
    if (!task || !IsStaleInfoID(task->eFunctionID)) continue;
    // An image without its master's data pool has no stored setting.
    CBaseEffectSetting* stored = m_pEffectDataPool
                                     ? m_pEffectDataPool->GetEffectSetting(task->eFunctionID, task->eEffectVersion)
                                     : nullptr;
    // The stored setting was made behind another series of tasks than the present one, so the last
    // run of tasks with this identifier is taken out.
    if (stored && !stored->IsEqualPreTasks(tasks)) m_fnFilterTask(task->eFunctionID, tasks);
  }
  return S_OK;
}

HRESULT CImage::m_fnFilterTask(_FUNCTION_ID id, TaskInfoList& tasks) {
  // Removes only the last unbroken run of the identifier. From B, A, B, B, C with B given, B, A, C
  // remains: the walk from the end passes C, erases two entries and stops at A. An empty entry
  // ends a run too.
  bool bInRun = false;
  for (ptrdiff_t i = static_cast<ptrdiff_t>(tasks.size()) - 1; i >= 0; --i) {
    const bool match = tasks[i] && tasks[i]->eFunctionID == id;
    if (match) {
      bInRun = true;
      tasks.erase(tasks.begin() + i);
    } else if (bInRun) {
      break;
    }
  }
  return S_OK;
}

HRESULT CImage::m_fnDetectFilterTask(TaskInfoList& tasks) {
  // Each identifier loses its last run only; earlier ones further up the list stay.
  for (_FUNCTION_ID id : DetectionFilterIds(DETECTION_KIND_AUTO)) m_fnFilterTask(id, tasks);
  return S_OK;
}

HRESULT CImage::m_fnDetectRedeyeFilterTask(TaskInfoList& tasks) {
  for (_FUNCTION_ID id : DetectionFilterIds(DETECTION_KIND_REDEYE)) m_fnFilterTask(id, tasks);
  return S_OK;
}

HRESULT CImage::m_fnRemoveInfoTask(TaskInfoList& tasks) {
  for (ptrdiff_t i = static_cast<ptrdiff_t>(tasks.size()) - 1; i >= 0; --i) {
    if (!tasks[i]) continue;
    const int category = FunctionCategory(tasks[i]->eFunctionID);
    // Category 5 stays here, although the filter before the render treats it like 3 and 4.
    if (category == 3 || category == 4) tasks.erase(tasks.begin() + i);
  }
  return S_OK;
}

// ---------------------------------------------------------------------------
// Dispatch

HRESULT CImage::m_fnDispatchTaskinfos(const TaskInfoList& tasks, TaskInfoList& front, TaskInfoList& block,
                                      TaskInfoList& tail) {
  // The front part reaches through the last front task before the first tail task, and takes along
  // whatever stands between. For plain, front, plain, tail, plain the front is entries 0 and 1,
  // the blocks get entry 2 and the tail entries 3 and 4. Without front or tail tasks everything
  // goes to the blocks.
  size_t frontEnd = 0, tailStart = tasks.size();
  for (size_t i = 0; i < tasks.size(); ++i) {
    if (!tasks[i]) continue;
    const _FUNCTION_ID id = tasks[i]->eFunctionID;
    if (IsFrontID(id)) frontEnd = i + 1;
    if (IsTailID(id)) {
      tailStart = i;
      // Nothing behind the first tail task is examined, so a front task there runs as part of the
      // tail.
      break;
    }
  }
  // Front and tail share the task objects with the caller's list, while the block tasks are deep
  // copies.
  front.insert(front.end(), tasks.begin(), tasks.begin() + frontEnd);
  m_fnPushBlockTasks(tasks, block, frontEnd, tailStart);
  tail.insert(tail.end(), tasks.begin() + tailStart, tasks.end());
  return S_OK;
}

HRESULT CImage::m_fnPushBlockTasks(const TaskInfoList& tasks, TaskInfoList& block, size_t nBegin, size_t nEnd) {
  for (size_t i = nBegin; i < nEnd && i < tasks.size(); ++i) {
    const auto& task = tasks[i];
    if (!task) continue;
    if (task->eFunctionID == FUNCTION_GET_TONECURVE_TAT_MAP || task->eFunctionID == FUNCTION_GET_HSL_TAT_MAP) {
      // The maps are read back from the block images the cache task stores
      // at this position; a sub-region render keeps no such images.
      if (m_bSubRegion) continue;
      const int type = task->eFunctionID == FUNCTION_GET_TONECURVE_TAT_MAP ? TONE_CURVE_MAP_CACHE : TAT_MAP_CACHE;
      // The cache task takes the exact place of the map task, so it stores the picture as the
      // tasks before it left it.
      auto cache = std::make_shared<CCacheBufferSetting>(type);
      block.push_back(cache);
      continue;
    }
    // A deep copy lets the block stage change its tasks, for example when marks move, without
    // touching the caller's settings.
    std::shared_ptr<CBaseTaskInfo> copy(task->DeepCopy());
    if (copy) block.push_back(copy);
  }
  return S_OK;
}

HRESULT CImage::m_fnDispatchTailTaskinfos(const TaskInfoList& tasks, TaskInfoList& tail) {
  // Once the first tail task is met, everything from there to the end is copied, whatever its
  // kind.
  bool bTaking = false;
  for (const auto& task : tasks) {
    if (!task) continue;
    if (IsFamilyTailTask(task->eFunctionID, true)) bTaking = true;
    if (bTaking) {
      std::shared_ptr<CBaseTaskInfo> copy(task->DeepCopy());
      if (copy) tail.push_back(copy);
    }
  }
  return S_OK;
}

// ---------------------------------------------------------------------------
// Groups

TaskInfoGroup::TaskInfoGroup(int nBlocks, bool bInPlaceGroup)
    : nBlockCount(static_cast<signed char>(nBlocks)), bInPlace(bInPlaceGroup) {
  // The parentheses zero the rectangles, so a block that is never expanded has an empty rectangle
  // rather than random edges.
  if (nBlocks > 0) {
    pROIInArray = new tagVxRECT[nBlocks]();
    pROIOutArray = new tagVxRECT[nBlocks]();
    pROISrcArray = new tagVxRECT[nBlocks]();
  }
}

// The group owns its three arrays; deleting a group is what frees them.
TaskInfoGroup::~TaskInfoGroup() {
  delete[] pROIInArray;
  delete[] pROIOutArray;
  delete[] pROISrcArray;
}

HRESULT CImage::m_fnPrepareTaskGroup(const TaskInfoList& block, const tagVxRECT* pBlockROIArray,
                                     std::vector<TaskInfoGroup*>& groups, int nBlockCount) {
  _ChkPtrRtn_(pBlockROIArray);
  // Neighbouring tasks that can work in place share a group, and each other task gets a group of
  // its own. In-place A and B, then C that needs a second buffer, then in-place D give the groups
  // (A, B), (C), (D).
  bool bNewGroup = true;
  // The caller's vector may already hold groups; everything below touches only those added from
  // this index on.
  const size_t first = groups.size();
  for (size_t i = 0; i < block.size(); ++i) {
    if (!block[i]) continue;
    // Groups hold their own copies of the tasks. A task without a copy or a processor is left out
    // of the grouping.
    std::shared_ptr<CBaseTaskInfo> copy(block[i]->DeepCopy());
    if (!copy) continue;
    CBaseTaskProcessor* processor = nullptr;
    if (GetTaskProcesor(copy, &processor) < 0 || !processor) continue;
    if (processor->IsSupportInPlace()) {
      if (bNewGroup) {
        groups.push_back(new TaskInfoGroup(nBlockCount, true));
        DebugMsg("[m_fnPrepareTaskGroup] create in place group(%d) at (%d)th task", static_cast<int>(groups.size() - 1),
                 static_cast<int>(i));
        bNewGroup = false;
      }
    } else {
      groups.push_back(new TaskInfoGroup(nBlockCount, false));
      DebugMsg("[m_fnPrepareTaskGroup] create non in place group(%d) at (%d)th task",
               static_cast<int>(groups.size() - 1), static_cast<int>(i));
      bNewGroup = true;
    }
    groups.back()->vecPtrTaskInfos.push_back(copy);
    DebugMsg("[m_fnPrepareTaskGroup] push (%s) to group (%d)", FunctionIDToString(copy->eFunctionID).c_str(),
             static_cast<int>(groups.size() - 1));
  }
  if (groups.size() == first) return S_OK;
  // Rectangles are worked out from the last group to the first, because what a group must deliver
  // is what the next one reads. The last group has to deliver the block rectangles themselves.
  for (size_t g = groups.size(); g-- > first;) {
    const tagVxRECT* next = g + 1 < groups.size() ? groups[g + 1]->pROIInArray : pBlockROIArray;
    _ChkHrRtn_(m_fnExpandROIBlocks(groups[g], next));
  }
  // Every group also records what its blocks take from the source, which is the input of the first
  // new group.
  for (size_t g = first; g < groups.size(); ++g)
    for (int b = 0; b < nBlockCount; ++b) groups[g]->pROISrcArray[b] = groups[first]->pROIInArray[b];
  // With a single block there are no inner block borders, and the families are not told.
  if (nBlockCount > 1) m_fnTellBlockWidening(groups, first, nBlockCount);
  return S_OK;
}

// The input rectangles of the last group that holds a task a family asks
// them for go to that task.
void CImage::m_fnTellBlockWidening(std::vector<TaskInfoGroup*>& groups, size_t first, int nBlockCount) {
  // The search starts at the last group and ends with the first task that accepts the rectangles.
  for (size_t g = groups.size(); g-- > first;) {
    for (const auto& task : groups[g]->vecPtrTaskInfos) {
      const BlockWidening* pWidening = task ? FindBlockWidening(task->eFunctionID) : nullptr;
      if (!pWidening) continue;
      if (pWidening->pfnWidened(*task, groups[g]->pROIInArray, nBlockCount)) return;
    }
  }
}

HRESULT CImage::m_fnPrepareCacheBuffer(const std::vector<TaskInfoGroup*>& groups) {
  _ChkPtrRtn_(m_pImageCacheManager);
  return m_pImageCacheManager->m_fnPrepareCacheBuffer(groups);
}

HRESULT CImage::m_fnGetStartIndexFromGroup(const std::vector<TaskInfoGroup*>& groups, unsigned& nIndex,
                                           unsigned& nGroup) {
  // Turns an index over all tasks into a group and an index within it. With groups of 2, 1 and 3
  // tasks, index 4 becomes 2, then 1, and stops at group 2, index 1. An index past the last task
  // leaves nGroup equal to the number of groups.
  nGroup = 0;
  for (const TaskInfoGroup* group : groups) {
    if (nIndex < group->vecPtrTaskInfos.size()) break;
    nIndex -= static_cast<unsigned>(group->vecPtrTaskInfos.size());
    ++nGroup;
  }
  DebugMsg("[m_fnGetStartIndexFromGroup] start index: (%d) from group: (%d)", nIndex, nGroup);
  return S_OK;
}

// ---------------------------------------------------------------------------
// Effect data before the blocks

HRESULT CImage::m_fnGenerateEffectData(const TaskInfoList& block, int nWidth, int nHeight) {
  _ChkPtrRtn_(m_pEffectDataPool);
  // Holds the code of the latest task that was asked for data, so a success after E_NOTIMPL
  // replaces it. Skipped tasks leave it as it was.
  HRESULT code = S_OK;
  for (size_t i = 0; i < block.size(); ++i) {
    const auto& task = block[i];
    if (!task) continue;
    // Only effect and mask array settings can have data; other tasks, such as cache or output
    // tasks, are passed over.
    if (task->eSettingClass != SETTING_CLASS_EFFECT && task->eSettingClass != SETTING_CLASS_MASK_ARRAY) continue;
    auto* setting = dynamic_cast<CBaseEffectSetting*>(task.get());
    if (!setting) continue;
    // Dehaze and defringe analyse the master source, which no step has
    // touched. Where a step ahead of them moves pixels, their data are made
    // from the master moved the same way, and made again when those steps
    // change; the effect's own setting alone would keep the old data.
    const bool bMasterSource = task->nSettingID == 18 || task->nSettingID == 50;
    std::vector<movedsource::Step> moving;
    std::shared_ptr<movedsource::Key> movedKey;
    bool bMovedChanged = false;
    if (bMasterSource) {
      // Only the tasks ahead of this one are searched, since moves behind it do not alter what it
      // sees.
      moving = movedsource::StepsAhead(block, i, *this, *m_pEffectDataPool);
      movedKey = std::make_shared<movedsource::Key>(movedsource::KeyOf(moving));
      const auto kept = m_mapMovedSourceKeys.find({task->eFunctionID, task->eEffectVersion});
      // With a kept key the moves are compared. Without one the data count as changed only if
      // something moves now, so an effect that never had moves ahead of it keeps its data.
      bMovedChanged = kept != m_mapMovedSourceKeys.end() && kept->second ? !kept->second->SameAs(*movedKey)
                                                                          : !moving.empty();
    }
    // Data are reused when no forced remake is set, the moves are the same and the pool finds the
    // setting unchanged.
    if (!m_bFGEEffectData && !bMovedChanged && !m_pEffectDataPool->IsEffectDataNeedUpdate(setting)) continue;
    CBaseTaskProcessor* processor = nullptr;
    const HRESULT hrLookup = GetTaskProcesor(task, &processor);
    if (hrLookup < 0 || !processor) {
      // A task without a processor makes no data; the runner answers for it.
      if (hrLookup == E_POINTER || hrLookup == E_OUTOFMEMORY) return hrLookup;
      continue;
    }
    const bool bTimer = RetouchModuleInfo::s_bEnablePerf;
    const double start = bTimer ? PipelineNow() : 0.0;
    CBaseEffectData* data = m_pEffectDataPool->GetEffectData(task->eFunctionID, task->eEffectVersion);
    // Remembered so that a failure further down can tell data the processor has just made from
    // data that were there before.
    CBaseEffectData* const before = data;
    // An information record is made by its own task, possibly after the
    // processor was, and may be remade: a processor linked to one reads the
    // pool's current record (or none), not the one of its creation.
    if (processor->m_bLinkedToEffectInfo)
      processor->LinkInputData(m_pEffectDataPool->GetEffectInfoData(task->eFunctionID, task->eEffectVersion));
    if (bMasterSource) {
      if (!m_bChunk) {
        // The flat master is asked for before it is read below; chunked masters do not go through
        // this call.
        const HRESULT hrPicture = MakeWorkingPicture();
        if (hrPicture < 0) return hrPicture;
      }
      // The analyses keep data handed to them as they are.
      if (bMovedChanged) data = nullptr;
      movedsource::MovedMaster moved;
      // S_FALSE stands for no moved copy. It leads to the unmoved master below, as does any
      // failure of Make other than lack of memory; that one becomes the task's code.
      HRESULT hrMoved = S_FALSE;
      if (!moving.empty())
        hrMoved = m_bChunk ? moved.Make(m_MasterBufferDataChunk, moving) : moved.Make(m_MasterBufferData, moving);
      if (hrMoved < 0)
        DebugMsg("[Assert] moved.Make( master, moving ) , Error! (No return) hr=%x", static_cast<unsigned>(hrMoved));
      if (hrMoved == E_OUTOFMEMORY)
        code = hrMoved;
      else if (hrMoved == S_OK)
        code = processor->GenerateEffectData(setting, data, moved.Buffer());
      else
        code = m_bChunk ? processor->GenerateEffectData(setting, data, m_MasterBufferDataChunk)
                        : processor->GenerateEffectData(setting, data, m_MasterBufferData);
      // The key is stored only after success, so that a failed attempt is not taken for finished
      // data in the next render.
      if (code == S_OK) m_mapMovedSourceKeys[{task->eFunctionID, task->eEffectVersion}] = movedKey;
    } else if (task->nSettingID == 48) {
      code = processor->GenerateEffectData(setting, data, nWidth, nHeight, m_fScale);
    } else {
      code = processor->GenerateEffectData(setting, data, nWidth, nHeight);
    }
    if (bTimer) {
      std::string label = processor->m_eEffectMode == EFFECT_MODE_OCL ? "(GE)(OCL) " : "(GE) ";
      label += FunctionIDToString(task->eFunctionID);
      PushPipelinePerf(PERF_LEVEL_TASK_GENERAT_EEFFECT_DATA, label, PipelineNow() - start);
    }
    if (code == S_OK) {
      // The pool records the setting with its data, which is what the next IsEffectDataNeedUpdate
      // goes by.
      m_pEffectDataPool->UpdateEffectDataSetting(setting, data);
    } else if (code < 0 && code != E_NOTIMPL) {
      // A failure ends the walk: a later task's success would answer for it
      // and the blocks would run without this effect's data (see the
      // render's use of the code). Data the processor made before failing is
      // not the pool's.
      if (data != before) delete data;
      return code;
    }
  }
  return code;
}

HRESULT CImage::m_fnInitMemPool(const SingleBlockItem& item) {
  // The buffer must hold the largest block at 8 bytes a pixel: a block of 1024 x 1024 needs
  // 8388608 bytes. Where there are groups, the widened input of the first one counts rather than
  // the bare block.
  int64_t largest = 0;
  for (int b = 0; b < m_nBlockCount; ++b) {
    const tagVxRECT& r = item.nGroupCount > 0 ? item.vecTaskGroup[0]->pROIInArray[b] : item.blockROI[b];
    largest = std::max<int64_t>(largest, (r.bottom - r.top) * (r.right - r.left) * 8);
  }
  MemInfo info;
  info.nMemType = 1;
  // The size field is an int, so the 64-bit product is capped instead of wrapping to a negative
  // number.
  info.nSize = static_cast<int>(std::min<int64_t>(largest, INT32_MAX));
  info.nAlignment = 4096;
  info.nCount = 1;
  info.bAllowHostOnly = RetouchModuleInfo::s_nOCLDevVersion > 2;
  auto pool = vxretouch::g_MemoryPoolPtr.Get();
  _ChkPtrRtn_(pool);
  const HRESULT hr = pool->InitMemPool({info});
  if (hr < 0)
    DebugMsg("[Assert] (*g_MemoryPoolPtr.Get()).InitMemPool( vecMemInfo ) , Error! (No return) hr=%x",
             static_cast<unsigned>(hr));
  return hr;
}

HRESULT CImage::m_fnInitEffectMemPool(const SingleBlockItem& item, const TaskInfoList& tasks) {
  // Minus one marks the size as not worked out yet. It is computed once, when the first pool with
  // a matching task turns up, and reused for the others.
  int64_t largest = -1;
  for (const BlockEffectPool* pEffectPool : AllBlockEffectPools()) {
    if (!m_fnIsHasTask(tasks, pEffectPool->id)) continue;
    if (largest < 0) {
      largest = 0;
      for (int b = 0; b < m_nBlockCount; ++b) {
        const tagVxRECT& r = item.nGroupCount > 0 ? item.vecTaskGroup[0]->pROIInArray[b] : item.blockROI[b];
        // Counted in pixels here, without the 8 bytes a pixel that m_fnInitMemPool multiplies in.
        largest = std::max<int64_t>(largest, (r.bottom - r.top) * (r.right - r.left));
      }
    }
    auto pool = vxretouch::g_MemoryPoolPtr.Get();
    _ChkPtrRtn_(pool);
    const HRESULT hr =
        pool->InitEffectMemPool(static_cast<int>(std::min<int64_t>(largest, INT32_MAX)), pEffectPool->nEffect);
    if (hr < 0) {
      DebugMsg("[Assert] (*g_MemoryPoolPtr.Get()).InitEffectMemPool(nBufLen, %s) , Error! (No return) hr=%x",
               pEffectPool->pszEffect, static_cast<unsigned>(hr));
      return hr;
    }
  }
  return S_OK;
}

// ---------------------------------------------------------------------------
// Scaling and regions

HRESULT CImage::ScaleTaskInfo(const std::shared_ptr<CBaseTaskInfo>& task) {
  // At full scale the setting already fits the picture. Tasks without a scaling entry have nothing
  // that depends on the size and also answer S_OK.
  if (m_fScale == 1.0f || !task) return S_OK;
  const TaskScale* pScale = FindTaskScale(task->eFunctionID);
  return pScale ? pScale->pfnScale(*task, m_fScale) : S_OK;
}

HRESULT CImage::m_fnCheckROIValid(const tagROI& roi) {
  // A region of zeros passes unjudged, whereas one with a position but no width or height is
  // refused below.
  if (IsAllZero(roi)) return S_OK;
  const int W = SourceWidth(), H = SourceHeight();
  // Only the size is compared with the source. The position is judged later, on the upright
  // rectangle, by the other overload.
  if (roi.nWidth > W || roi.nHeight > H) {
    DebugMsg("[ROI] invalid!! region: (%d, %d, %d, %d, %f) source: (%d, %d, %d)", roi.nLeft, roi.nTop, roi.nWidth,
             roi.nHeight, static_cast<double>(roi.fAngle), W, H,
             m_bChunk ? m_BufferDataChunk.nStride : m_BufferData.nStride);
    return E_INVALIDARG;
  }
  if (roi.nWidth != 0 && roi.nHeight != 0) return S_OK;
  DebugMsg("[ROI] invalid! region: (%d, %d, %d, %d, %f)", roi.nLeft, roi.nTop, roi.nWidth, roi.nHeight,
           static_cast<double>(roi.fAngle));
  return E_INVALIDARG;
}

HRESULT CImage::m_fnCheckROIValid(const tagVxRECT& r) {
  const int64_t W = WorkingWidth(), H = WorkingHeight();
  // Right and bottom are exclusive edges, so they may equal the width and height: in a picture 100
  // wide, 0 to 100 is the whole row.
  const bool ok = r.left >= 0 && r.left <= W && r.right >= 0 && r.right <= W && r.top >= 0 && r.top <= H &&
                  r.bottom >= 0 && r.bottom <= H;
  return ok ? S_OK : E_INVALIDARG;
}

HRESULT CImage::m_fnUpdateInfo(tagROI& roi, TaskInfoList& tasks) {
  for (const RenderPreparation* preparation : AllRenderPreparations()) {
    std::shared_ptr<CBaseTaskInfo> task;
    // The search gets a copy of the list because it takes it by non-const reference. The
    // preparation then works on the real list and region and may change both, so later
    // preparations see what earlier ones did.
    TaskInfoList probe = tasks;
    if (GetTaskInfoPtr(preparation->id, probe, task, 0) < 0) continue;
    _ChkPtrRtn_(task.get());
    const HRESULT hr = preparation->pfnPrepare(*task, tasks, roi);
    if (hr < 0) return hr;
  }
  return S_OK;
}

HRESULT CImage::m_fnRotateROIRegion(const tagROI& roi, tagVxRECT& rect) {
  float a = roi.fAngle;
  // An angle that is no number (or infinite) has no quadrant and no size:
  // its sides would come from undefined conversions of the sine and cosine,
  // and reducing an infinite angle by 360 would never end. The region is
  // refused (the render answers E_INVALIDARG).
  if (!std::isfinite(a)) return E_INVALIDARG;
  a = std::fmod(a, 360.0f);
  // Brings the angle into the positive turn the quadrants below expect: -30 becomes 330, and 390
  // has already become 30.
  if (a < 0) a += 360.0f;
  const float rad = 3.14159265358979f * a / 180.0f;
  const float s = std::fabs(std::sin(rad)), c = std::fabs(std::cos(rad));
  const float w = static_cast<float>(roi.nWidth), h = static_cast<float>(roi.nHeight);
  // Size of the upright box around the turned region. A region of 100 x 50 at 30 degrees gives
  // 86.6 + 25 + 0.5, cut to 112, by 43.3 + 50 + 0.5, cut to 93.
  const int64_t newW = static_cast<int64_t>(c * w + s * h + 0.5f);
  const int64_t newH = static_cast<int64_t>(c * h + s * w + 0.5f);
  auto t = [](float v) { return static_cast<int64_t>(v + 0.5f); };
  // The region turns about its own top-left corner, and each quadrant places the box around that
  // corner differently. At 90 degrees a region of 100 x 50 at (L, T) covers L to L + 50 and T -
  // 100 to T; at 180 degrees it covers L - 100 to L and T - 50 to T.
  if (a == 0.0f) {
    rect.left = roi.nLeft, rect.top = roi.nTop;
  } else if (a > 0.0f && a <= 90.0f) {
    rect.left = roi.nLeft, rect.top = roi.nTop - t(w * s);
  } else if (a > 90.0f && a <= 180.0f) {
    rect.left = roi.nLeft - t(w * c), rect.top = roi.nTop - newH;
  } else if (a > 180.0f && a <= 270.0f) {
    rect.left = roi.nLeft - newW, rect.top = roi.nTop - t(h * c);
  } else if (a > 270.0f && a < 360.0f) {
    rect.left = roi.nLeft - t(h * s), rect.top = roi.nTop;
  }
  rect.right = rect.left + newW;
  rect.bottom = rect.top + newH;
  // Rounding can push an edge one pixel outside the picture, and exactly that pixel is taken back.
  // Anything further out stays as it is and is refused by the check that follows in the render.
  if (rect.left == -1) rect.left = 0;
  if (rect.top == -1) rect.top = 0;
  if (rect.right == SourceWidth() + 1) rect.right = SourceWidth();
  if (rect.bottom == SourceHeight() + 1) rect.bottom = SourceHeight();
  return S_OK;
}

HRESULT CImage::m_fnExpandROIFront(const TaskInfoList& tasks, tagVxRECT& rect) {
  if (IsEmptyVxRect(rect)) return S_OK;
  const int64_t W = SourceWidth(), H = SourceHeight();
  // Finds what must be read so that the given rectangle comes out right, walking from the last
  // task to the first. Neighbourhoods of in-place tasks add up until a task that moves or resizes
  // the picture is met. For neighbourhoods 5 and 3 with a warp between them, the rectangle grows
  // by 3, goes through the warp's bounds and then grows by 5.
  int64_t margin = 0;
  for (size_t i = tasks.size(); i-- > 0;) {
    if (!tasks[i]) continue;
    CBaseTaskProcessor* processor = nullptr;
    if (GetTaskProcesor(tasks[i], &processor) < 0 || !processor) continue;
    if (processor->IsSupportInPlace()) {
      margin += processor->GetNeighborSize(m_SourceInfo, tasks[i].get());
      continue;
    }
    Widen(rect, margin);
    Clamp(rect, W, H);
    // The processor reads the rectangle from this copy while it writes the new one to rect.
    const tagVxRECT clamped = rect;
    processor->GetBoundRect(static_cast<int>(W), static_cast<int>(H), tasks[i].get(), clamped, rect);
    // The collected margin is already in the rectangle, so counting starts again for the tasks
    // ahead.
    margin = 0;
  }
  // Applies the margin of the in-place tasks at the start of the list, and holds the last bounds
  // within the picture.
  Widen(rect, margin);
  Clamp(rect, W, H);
  return S_OK;
}

HRESULT CImage::m_fnExpandROIBlocks(TaskInfoGroup* pTaskGroup, const tagVxRECT* pNextROIArray) {
  _ChkPtrRtn_(pTaskGroup);
  _ChkPtrRtn_(pTaskGroup->pROIInArray);
  _ChkPtrRtn_(pTaskGroup->pROIOutArray);
  _ChkPtrRtn_(pNextROIArray);
  const int64_t W = SourceWidth(), H = SourceHeight();
  if (pTaskGroup->bInPlace) {
    // The tasks of the group run one after another on the same pixels, so their neighbourhoods add
    // up: 2 and 3 turn a block from 100 to 200 into 95 to 205, as far as the picture reaches.
    int64_t margin = 0;
    for (const auto& task : pTaskGroup->vecPtrTaskInfos) {
      CBaseTaskProcessor* processor = nullptr;
      if (GetTaskProcesor(task, &processor) >= 0 && processor)
        margin += processor->GetNeighborSize(m_SourceInfo, task.get());
    }
    for (int b = 0; b < pTaskGroup->nBlockCount; ++b) {
      tagVxRECT r = pNextROIArray[b];
      Widen(r, margin);
      Clamp(r, W, H);
      // Input and output are the same rectangle, because the group works within one buffer.
      pTaskGroup->pROIInArray[b] = r;
      pTaskGroup->pROIOutArray[b] = r;
    }
    return S_OK;
  }
  if (pTaskGroup->vecPtrTaskInfos.empty()) return S_OK;
  // A group that is not in place holds a single task, so the first one speaks for it.
  const auto& task = pTaskGroup->vecPtrTaskInfos.front();
  CBaseTaskProcessor* processor = nullptr;
  if (GetTaskProcesor(task, &processor) < 0 || !processor) return S_OK;
  for (int b = 0; b < pTaskGroup->nBlockCount; ++b) {
    // The output is exactly what the next group reads; the processor says which input that needs.
    pTaskGroup->pROIOutArray[b] = pNextROIArray[b];
    processor->GetBoundRect(static_cast<int>(W), static_cast<int>(H), task.get(), pNextROIArray[b],
                            pTaskGroup->pROIInArray[b]);
    Clamp(pTaskGroup->pROIInArray[b], W, H);
  }
  return S_OK;
}

HRESULT CImage::m_fnCreateSubRegion(const TaskInfoList& tasks) {
  // Drops the region of the render before, so every early return below leaves the render without a
  // sub-region.
  m_fnResetSubRegion();
  // The fast brush needs a kept block output of the snapshot cache.
  if (!m_pImageCacheManager || !m_pImageCacheManager->HasOutputCache()) return S_OK;
  if (!m_fnIsNeedFastBrush(tasks)) return S_OK;
  tagVxRECT rect;
  if (m_pMasks->GetNewPointsRegion(rect) < 0) return S_OK;
  const tagVxRECT& kept = m_pImageCacheManager->GetOutputCacheRect();
  // Only pixels inside the kept output can be continued from, so the area of the new points is cut
  // to it. Without an overlap the whole region is rendered.
  rect.left = std::max(rect.left, kept.left);
  rect.top = std::max(rect.top, kept.top);
  rect.right = std::min(rect.right, kept.right);
  rect.bottom = std::min(rect.bottom, kept.bottom);
  if (rect.right <= rect.left || rect.bottom <= rect.top) return S_OK;
  const int w = static_cast<int>(rect.right - rect.left), h = static_cast<int>(rect.bottom - rect.top);
  m_FastMaskRegion.roiRegion = tagROI{static_cast<int>(rect.left), static_cast<int>(rect.top), w, h, 0.0f};
  // Limits the sub-region's list to the tasks sorted ahead of the crop; see
  // m_fnSubRegionTaskInfos.
  m_FastMaskRegion.nLastFunctionID = FUNCTION_SET_CROPROTATE;
  tagPixelBuffer& sub = m_FastMaskRegion.subBuffer;
  sub.nWidth = w;
  sub.nHeight = h;
  // Counted in 16-bit values, which is why the allocation multiplies by 2: 100 x 50 pixels need
  // 400 * 50 * 2 = 40000 bytes.
  sub.nStride = 4 * w;
  sub.nColorDepth = 16;
  sub.nChannelBoundary = 0xFFFF;
  sub.nChannelNumber = 4;
  sub.eColorSpace = ROMMRGB_SPACE;
  sub.pBuffer = static_cast<PIXEL*>(std::malloc(static_cast<size_t>(sub.nStride) * static_cast<size_t>(h) * 2));
  _ChkPtrRtnNoMemory_(m_FastMaskRegion.subBuffer.pBuffer);
  DebugMsg("[m_fnSubRegionTaskInfos] create sub-region output: (%d, %d, %d)", w, h, sub.nStride);
  // Set last, so the flag is never on without a buffer behind it.
  m_bSubRegion = true;
  return S_OK;
}

HRESULT CImage::m_fnSubRegionTaskInfos(const TaskInfoList& tasks, const SubRegionInfo& region, TaskInfoList& out) {
  // Black and white changes the order in which tasks run, so what comes before the last function
  // is judged by the order that applies to this list.
  const bool bBlackWhite = std::any_of(tasks.begin(), tasks.end(), [](const std::shared_ptr<CBaseTaskInfo>& t) {
    return t && t->eFunctionID == FUNCTION_SET_BLACKWHITE;
  });
  for (const auto& task : tasks) {
    if (!task) continue;
    const bool bBefore = bBlackWhite ? sort_task_bw().IsLessThan(task->eFunctionID, region.nLastFunctionID)
                                     : sort_task().IsLessThan(task->eFunctionID, region.nLastFunctionID);
    // The task objects are shared with the given list, not copied.
    if (bBefore) out.push_back(task);
  }
  auto output = std::make_shared<COutputBufferSetting>();
  output->eFunctionID = FUNCTION_GET_BUFFER;
  // The closing task writes into the sub-region's own buffer, which m_fnResetSubRegion frees; the
  // task does not own it.
  output->pBuffer = reinterpret_cast<BYTE*>(region.subBuffer.pBuffer);
  output->nWidth = region.roiRegion.nWidth;
  output->nHeight = region.roiRegion.nHeight;
  // This stride is in bytes: width 100 gives 800, the same row as the 400 values in the
  // sub-region's buffer.
  output->nStride = region.roiRegion.nWidth * 8;
  output->ePixelFormat = PIXEL_ARGB64;
  output->eColorSpace = region.subBuffer.eColorSpace;
  out.push_back(output);
  return S_OK;
}

HRESULT CImage::m_fnResetSubRegion() {
  // Calling this twice does no harm: free accepts a null pointer, and the pointer is cleared right
  // after. The size and position fields keep their old values, so m_bSubRegion has to be asked
  // before they are used.
  std::free(m_FastMaskRegion.subBuffer.pBuffer);
  m_FastMaskRegion.subBuffer.pBuffer = nullptr;
  m_bSubRegion = false;
  return S_OK;
}
