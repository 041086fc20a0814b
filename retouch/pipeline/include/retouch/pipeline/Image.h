// CImage renders with one buffer of a master image: it holds the working
// source (the registered buffer in the working colour space, widened for
// 360-degree images), its task lists, the processor cache, its caches and
// switches, and a cancel flag that another thread may set during a render.
//
// One render runs on the calling thread: front steps over the whole source,
// the block stage over at most 8 bands, then the tail steps; every stage
// runs its tasks through the task runner m_fnProcess.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <mutex>
#include <utility>
#include <vector>

#include "retouch/tasks/BufferControl.h"
#include "retouch/pipeline/WorkBuffers.h"
#include "retouch/pipeline/ImageCaches.h"
#include "retouch/pipeline/ImageProperty.h"
#include "retouch/tasks/OutputBufferSetting.h"
#include "definitions/RegionOfInterest.h"
#include "definitions/SelectionLineSettings.h"
#include "retouch/tasks/DetectResults.h"
#include "retouch/pipeline/EffectInfo.h"
#include "retouch/tasks/FaceRunHost.h"
#include "definitions/MaskInfo.h"
#include "retouch/tasks/MaskData.h"
#include "retouch/tasks/FamilyState.h"
#include "retouch/tasks/TaskManager.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "imaging/exec/ThreadProc.h"

class CBrushInfoStore;
class CEffectDataPool;
class CEllipseAdjustment;
class CFocusAdjustment;
class CGradientAdjustment;
class CRawMaskAdjustment;
class CVxNoiseRemove;
class CSpotRemoveSetting;
class IMaskMakers;
struct SelectionData;
struct tagCropRotateSetting;
namespace movedsource {
struct Key;
}

// ---- auto buffers ------------------------------------------------------------

class BaseAutoBuffer {
 public:
  virtual ~BaseAutoBuffer() = default;
  virtual void Release() = 0;
};

template <typename T>
class AutoBuffer : public BaseAutoBuffer {
 public:
  AutoBuffer() = default;
  ~AutoBuffer() override { Release(); }
  AutoBuffer(const AutoBuffer&) = delete;
  AutoBuffer& operator=(const AutoBuffer&) = delete;

  // E_INVALIDARG for an alignment that is not a power of two.
  HRESULT Config(size_t nLength, bool bZero, size_t nAlignment);
  void Release() override;

  T* Data() const { return m_pData; }
  size_t Capacity() const { return m_nCapacity; }
  size_t Length() const { return m_nLength; }

 private:
  unsigned char* m_pRaw = nullptr;
  T* m_pData = nullptr;
  size_t m_nAllocated = 0;
  size_t m_nCapacity = 0;
  size_t m_nLength = 0;
};

// ---- block stage records -----------------------------------------------------

// Consecutive block tasks that share one working buffer per block.
struct TaskInfoGroup {
  TaskInfoGroup(int nBlocks, bool bInPlaceGroup);
  ~TaskInfoGroup();
  TaskInfoGroup(const TaskInfoGroup&) = delete;
  TaskInfoGroup& operator=(const TaskInfoGroup&) = delete;

  TaskInfoList vecPtrTaskInfos;
  tagVxRECT* pROIInArray = nullptr;
  tagVxRECT* pROIOutArray = nullptr;
  tagVxRECT* pROISrcArray = nullptr;
  signed char nBlockCount = 0;
  bool bInPlace = false;
};

struct SingleBlockItem {
  int nGroupCount = 0;
  std::vector<TaskInfoGroup*> vecTaskGroup;  // the driver's
  tagVxRECT* blockROI = nullptr;             // the driver's
  int nBlockIndex = 0;
  tagPixelBuffer pixelBufferBlock;
  MemoryObj* pBlockMemObj = nullptr;
  unsigned unStartIndex = 0;
  unsigned unStartGroup = 0;
};

class CImage;

class ImageThreadProc : public vxretouch::ThreadProc {
 public:
  ImageThreadProc(CImage* pImage, SingleBlockItem* pData) : m_pImage(pImage), m_pData(pData) {}
  ~ImageThreadProc() override {
    m_pImage = nullptr;
    m_pData = nullptr;
  }
  HRESULT Exec() override;

  CImage* m_pImage;
  SingleBlockItem* m_pData;
};

struct SubRegionInfo {
  tagPixelBuffer subBuffer;
  tagROI roiRegion;
  _FUNCTION_ID nLastFunctionID = FUNCTION_ID_UNKNOWN;
};

// ---- the image object --------------------------------------------------------

class CImage : public CTaskManager,
               public CBufferControl,
               public CTaskProcessorFactory,
               public CFaceRunHost {
 public:
  CImage();
  ~CImage() override;
  CImage(const CImage&) = delete;
  CImage& operator=(const CImage&) = delete;

  // How many task chains ran as row stripes and how many blocks were
  // streamed batch by batch, process-wide: the fused paths write no line of
  // their own, so the tests that check they are taken read these.
  static std::atomic<uint64_t> s_nFusedChains;
  static std::atomic<uint64_t> s_nStreamedBlocks;

  using CTaskManager::ClearTask;
  HRESULT RunAllTask(tagPixelBuffer& input, tagPixelBuffer& output, TaskInfoList& tasks) override { return E_FAIL; }
  HRESULT RunAllTask(tagPixelBuffer& input, tagPixelBuffer& output) override { return E_FAIL; }
  HRESULT PushTask(std::shared_ptr<CBaseTaskInfo> task, TaskInfoList& tasks) override { return E_FAIL; }
  HRESULT ClearTask() override;
  // Merged and sorted into the task list; always S_OK.
  virtual HRESULT PushTask(const std::shared_ptr<CBaseTaskInfo>& task);

  HRESULT RunAllTaskBlock(tagROI roiRegion, TaskInfoList& vecPtrTaskInfos) override;
  // The fast-mask path belongs with the snapshot cache; not built yet.
  virtual HRESULT RunAllTaskFastMask(tagROI roiRegion, TaskInfoList& vecPtrTaskInfos);
  virtual HRESULT StartRunAllTask();
  virtual HRESULT RunAllTask(tagROI roiRegion);
  virtual HRESULT RunAllTask(tagROI roiRegion, TaskInfoList& vecPtrTaskInfos) {
    return RunAllTaskBlock(roiRegion, vecPtrTaskInfos);
  }
  virtual HRESULT CancelRunAllTask();
  virtual HRESULT Initialize(ImageProperty* pProperty);
  virtual HRESULT ConfigSetting(const ImageRetouchSetting& setting);
  HRESULT GetTaskProcesor(const std::shared_ptr<CBaseTaskInfo>& pTaskInfo,
                          CBaseTaskProcessor** ppProcessor) override;
  virtual HRESULT m_fnRunInit() { return S_OK; }
  // The task runner: two buffers (block groups) and one buffer inside a rectangle.
  virtual HRESULT m_fnProcess(tagPixelBuffer& input, tagPixelBuffer& output, unsigned nStartIndex,
                              TaskInfoList& tasks, ImageSourceInfo& sourceInfo);
  virtual HRESULT m_fnProcess(tagPixelBuffer& buffer, tagVxRECT rect, unsigned nStartIndex, TaskInfoList& tasks,
                              ImageSourceInfo& sourceInfo);

  TaskInfoList GetTaskInfos() const { return CopyTasks(); }
  TaskInfoList GetInfoTasks() const;
  HRESULT PushInfoTasks(const TaskInfoList& tasks);
  HRESULT GetImageInfo() { return E_NOTIMPL; }
  // The processors and the working buffers kept between renders.
  HRESULT ReleaseEffects();
  // Task coordinates of the photo to this image object (divided by m_fScale).
  HRESULT ScaleTaskInfo(const std::shared_ptr<CBaseTaskInfo>& task);

  // ---- buffer utilities ----
  // Index of a new block of nLength bytes freed with the image, or -1;
  // zeroed unless the caller writes every byte itself.
  int RegisterAutoBuffer(int nLength, bool bZero = true);
  void UnRegisterAutoBuffer(int nIndex);
  void ReleaseAutoBuffer();
  BaseAutoBuffer* GetAutoBuffer(int nIndex) const;
  // The described image converted into a block this object owns; S_FALSE
  // when it is already in that space. With pKept the working copy and the
  // converted block are that store's: the caller gives buffer.pBuffer back
  // when it is done with it (a render's conversion, made again each render).
  HRESULT m_fnProcessColorTransform(COLOR_SPACE eTarget, tagBufferData& buffer, CWorkBuffers* pKept = nullptr);
  HRESULT m_fnProcessColorTransform(ImageProperty& property);
  HRESULT m_fnConvertToWorkingSpace(tagBufferData& buffer, CWorkBuffers* pKept);
  // Keeps a record's block when height and stride match (the other fields
  // still take the new values), else frees it and allocates a new one.
  HRESULT m_fnCreateBufferData(int nWidth, int nHeight, int nStride, int nColorDepth, int nChannelBoundary,
                               tagBufferData& buffer);
  HRESULT m_fnCreatePixelBuffer(int nWidth, int nHeight, int nStride, int nColorDepth, int nChannelBoundary,
                                tagPixelBuffer& buffer);
  void m_fnSwitchPixelBuffer(tagPixelBuffer& a, tagPixelBuffer& b);

  // ---- filtering, grouping and dispatch ----
  HRESULT m_fnFilterTask(TaskInfoList& tasks);
  // The mask store per render: the keys the tasks use get a renewed record
  // in every block, the others are freed, and a brush task is added when
  // brush masks are used.
  HRESULT m_fnPrepareMaskProperty(TaskInfoList& tasks, int nBlockCount);
  HRESULT m_fnCreateMaskProperty(const std::vector<std::pair<int, int>>& keys, int nBlockCount);
  // Pastes the rendered sub-region into the kept output and hands the result
  // to the output when it has a buffer.
  HRESULT m_fnProcessFastMask(tagVxRECT rectCache, const COutputBufferSetting& cache,
                              const COutputBufferSetting& output);
  HRESULT m_fnRemoveMaskProperty(const std::vector<std::pair<int, int>>& keys, int nBlockCount);

  // ---- mask and effect information ----
  // Descriptions in photo coordinates, scaled to this image (divided by
  // m_fScale) and handed to the mask makers or the outline store.
  virtual HRESULT AddMaskInfo(BaseMaskInfo* pMaskInfo);
  HRESULT AddEffectInfo(tagEffectInfo& info) override;
  virtual HRESULT ClearEffectInfo(_FUNCTION_ID effectID, void* pParam);
  virtual HRESULT ClearEffectInfo(_FUNCTION_ID effectID, BaseMaskClearInfo* pMaskClearInfo);
  HRESULT ClearAllEffectInfo() override;
  // The lens blur engine's work buffers; the next bokeh render sends its
  // source again.
  HRESULT ReleaseLensBlurBuffers();
  void ReleaseWorkBuffers() { m_WorkBuffers.Release(); }
  // Stores an outline under its mask identifier, replacing its points;
  // compressed masks also carry their scale and inversion.
  HRESULT m_fnAddSelectionLine(const SelectionLineSet& set, bool bCompressed);
  // What the families ask to hold before effect information is cleared.
  HRESULT CheckBeforeClear() const;
  HRESULT m_fnInitBrushAdjuster(int nCount);

  // ---- detections and pixel queries ----
  // Pipeline detections: the detection task joins the task list and the
  // pipeline runs over the processor's detection region.
  virtual HRESULT DetectAutoTone(tagTaskInfo& taskInfo);
  virtual HRESULT DetectColorTemperature(tagTaskInfo& taskInfo);
  virtual HRESULT DetectAutoSaturation(tagTaskInfo& taskInfo);
  // The families' searches (E_NOTIMPL when no family answers one). The
  // red-eye search runs on a copy of the task list: the registered image's
  // own list stays as the caller left it.
  virtual HRESULT DetectRedeye(const tagRedEyeDetectionSetting& detectSetting, tagRedEyeRecoverySetting& recovery);
  // The source patch for the spot's destination and radius, searched in the
  // region of the source the spot needs; nSrcX/nSrcY in image coordinates.
  virtual HRESULT DetectCloneHeal(CSpotRemoveSetting& spotSetting);
  virtual HRESULT DetectAutoDenoise(tagTaskInfo& taskInfo);
  virtual HRESULT DetectAutoDefringe(tagTaskInfo& taskInfo);
  HRESULT QueryTATMapInfo(int x, int y, tagPixelInfo& pixelInfo);
  HRESULT QueryToneCurveTATMapInfo(int x, int y, tagPixelInfo& pixelInfo);
  HRESULT QueryColorTemperature(int x, int y, tagTaskInfo& taskInfo);
  HRESULT Query_CropRotateSetting(tagCropRotateSetting& setting);
  // The detections' answers (the analysis family's state); null when it
  // could not be made.
  const DetectResults* GetDetectResults() const;

  // ---- faces (the face family's run, facerun::, works through these) ----
  CTaskManager& GetTaskManager() override { return *this; }
  IDataCacheAccess* GetFaceDataCaches() const override;
  IEffectProvider* GetFaceEffects() const override { return m_pEffectHandler; }
  bool IsChunk() const override { return m_bChunk; }
  // The fast brush applies: only new points on known brushes, an output
  // task and nothing that needs the whole picture.
  bool m_fnIsNeedFastBrush(const TaskInfoList& tasks);
  HRESULT m_fnSubRegionTaskInfos(const TaskInfoList& tasks, const SubRegionInfo& region, TaskInfoList& out);

  // The mask makers (retouch/tasks/MaskMakers.h, made by their family).
  CBrushInfoStore& GetBrushInfoContainer();
  CGradientAdjustment& GetGradientMaker();
  // Forgets the warp data the generation and application last used.
  HRESULT ReleaseWarpCaches();
  CEllipseAdjustment& GetEllipseMaker();
  CRawMaskAdjustment& GetRawMaskMaker();
  CFocusAdjustment& GetFocusMaker();
  const std::map<int, tagSelectionLineSet>& GetSelectionLines() const;
  // The selection data the processors and steps work on, or null.
  SelectionData* GetSelections() const;
  const MaskData* GetMaskData() const { return m_pMaskData; }
  // The families' per-image states.
  const CFamilyStateStore& GetFamilyStates() const override { return m_FamilyStates; }
  uint64_t GetMaskInfoRevision() const override { return m_nMaskInfoRevision; }
  const SubRegionInfo& GetFastMaskRegion() const { return m_FastMaskRegion; }
  bool IsSubRegion() const { return m_bSubRegion; }
  HRESULT m_fnFilterTask(_FUNCTION_ID id, TaskInfoList& tasks);
  HRESULT m_fnDetectFilterTask(TaskInfoList& tasks);
  HRESULT m_fnDetectRedeyeFilterTask(TaskInfoList& tasks);
  HRESULT m_fnRemoveInfoTask(TaskInfoList& tasks);
  HRESULT m_fnDispatchTaskinfos(const TaskInfoList& tasks, TaskInfoList& front, TaskInfoList& block,
                                TaskInfoList& tail);
  HRESULT m_fnPushBlockTasks(const TaskInfoList& tasks, TaskInfoList& block, size_t nBegin, size_t nEnd);
  HRESULT m_fnDispatchTailTaskinfos(const TaskInfoList& tasks, TaskInfoList& tail);
  HRESULT m_fnPrepareTaskGroup(const TaskInfoList& block, const tagVxRECT* pBlockROIArray,
                               std::vector<TaskInfoGroup*>& groups, int nBlockCount);
  void m_fnTellBlockWidening(std::vector<TaskInfoGroup*>& groups, size_t first, int nBlockCount);
  HRESULT m_fnGetStartIndexFromGroup(const std::vector<TaskInfoGroup*>& groups, unsigned& nIndex, unsigned& nGroup);
  // Sizes the image cache's stores for the cache tasks of the groups.
  HRESULT m_fnPrepareCacheBuffer(const std::vector<TaskInfoGroup*>& groups);
  HRESULT m_fnGenerateEffectData(const TaskInfoList& block, int nWidth, int nHeight);
  HRESULT m_fnInitMemPool(const SingleBlockItem& item);
  HRESULT m_fnInitEffectMemPool(const SingleBlockItem& item, const TaskInfoList& tasks);

  // ---- scaling and regions ----
  HRESULT m_fnCheckROIValid(const tagROI& roi);
  HRESULT m_fnCheckROIValid(const tagVxRECT& rect);
  HRESULT m_fnUpdateInfo(tagROI& roi, TaskInfoList& tasks);
  HRESULT m_fnRotateROIRegion(const tagROI& roi, tagVxRECT& rect);
  HRESULT m_fnExpandROIFront(const TaskInfoList& tasks, tagVxRECT& rect);
  HRESULT m_fnExpandROIBlocks(TaskInfoGroup* pTaskGroup, const tagVxRECT* pNextROIArray);
  HRESULT m_fnCreateSubRegion(const TaskInfoList& tasks);
  HRESULT m_fnResetSubRegion();

  // ---- block stage ----
  HRESULT m_fnInitBlockCount(tagROI roi, const TaskInfoList& tasks);
  virtual int m_fnDecideBlockCount(int nWidth, int nHeight);
  HRESULT m_fnSliceROI(const tagVxRECT& rect, int nBlockHeight, const COutputBufferSetting& output,
                       tagVxRECT* pBlockROIArray, COutputBufferSetting* pBlockOutputs, int nBlockCount);
  HRESULT m_fnProcessBlock(tagVxRECT rect, TaskInfoList& tasks, COutputBufferSetting& output, bool bCreateOutput);
  HRESULT m_fnPreProcessSingleBlock(SingleBlockItem* pBlockItemArray, const SingleBlockItem& blockItem, int nFirst,
                                    int nLast);
  HRESULT m_fnProcessSingleBlock(SingleBlockItem& item);
  HRESULT m_fnProcessBlock_MT(SingleBlockItem* pBlockItemArray, int nCount);
  HRESULT m_fnPostProcessSingleBlock(SingleBlockItem* pBlockItemArray, const SingleBlockItem& blockItem, int nFirst,
                                     int nLast, const COutputBufferSetting& output,
                                     const COutputBufferSetting* blockOutputSetting);
  // The writer is handed pSource, or the object's own record without it
  // (a caller on a pool thread while the working picture may still be made
  // passes the record it read under the picture lock).
  HRESULT m_fnProcessBlockOutput(tagPixelBuffer& buffer, const tagVxRECT& blockRect, const tagVxRECT& coverRect,
                                 const COutputBufferSetting& setting, const ImageSourceInfo* pSource = nullptr);
  void m_fnReleaseBlockBuffer(SingleBlockItem& item);
  HRESULT m_fnStreamBlock(const SingleBlockItem& item, int nBlock, const COutputBufferSetting& setting,
                          bool& bStreamed, HRESULT& hrWrite);
  template <typename Source>
  HRESULT m_fnReadBand(const Source& source, const tagVxRECT& region, tagPixelBuffer& buffer, MemoryObj*& pMemObj,
                       double* pdTime);

  // ---- front and tail ----
  // The families' front steps in their order, then the front tasks left
  // over the whole working source.
  HRESULT m_fnProcessFront(TaskInfoList& front, const tagVxRECT& rect);
  // The output (the output task's buffer or a scratch one) and the
  // families' tail steps: release, crop, the writers after it, the readers.
  HRESULT m_fnProcessTail(const tagROI& roi, const tagVxRECT& srcROI, TaskInfoList& tail,
                          COutputBufferSetting& output);

  // ---- 360-degree images ----
  HRESULT m_fnExpand360SourceBuffer(ImageProperty& property);
  HRESULT m_fnUpdate360Coordinate(int& x, int& y);
  HRESULT m_fnRevert360Coordinate(int& x, int& y);
  HRESULT m_fnUpdate360ROIRegion(tagROI& roi);
  HRESULT m_fnUpdate360DetectRegion(tagROI& roi);
  HRESULT m_fnUpdate360TaskInfos(TaskInfoList& tasks);
  HRESULT m_fnExpand360MaskBuffer(tagBufferData& mask);
  HRESULT m_fnFree360MaskBuffer(tagBufferData& mask);
  HRESULT m_fnFree360Buffers();

  // ---- state read by the master image and the tests ----
  void SetRatio(float fRatio) { m_fRatio = fRatio; }
  float GetRatio() const override { return m_fRatio; }
  float GetScale() const override { return m_fScale; }
  bool IsCancelled() const { return m_bCancel.load(std::memory_order_acquire); }
  const ImageSourceInfo& GetSourceInfo() const;
  const ImageSourceInfo& GetSourceInfoOri() const { return m_SourceInfoOri; }
  const ImageProperty& GetProperty() const { return m_Property; }
  // The caller frees the source pixels the object was made from once the
  // object holds a working-space copy of its own: the property record no
  // longer points at them.
  void ForgetSourcePixels() { m_Property.bufferData.pBuffer = nullptr; }
  int GetExpandRadius() const { return m_nExpandRadius; }
  int GetBlockCount() const { return m_nBlockCount; }
  size_t GetProcessorCount() const;
  // The working picture and its master: the whole working-space copy, made
  // on first need (see MakeWorkingPicture).
  const tagBufferData& GetBufferData() const override;
  const tagBufferData& GetMasterBufferData() const;
  // A registered plain 8-bit or 16-bit sRGB picture is converted into the
  // working space only when something needs the whole of it (a render with
  // steps that are not pointwise, the info image, detections, masks, pixel
  // queries): a render of pointwise steps alone converts each batch of rows
  // it reads. This makes the whole copy if it is still to be made (S_OK when
  // there is nothing to make); every reader of the working picture's pixels
  // calls it, or one of the getters above, first. Calls may come from any
  // thread, but not from within a render's pool tasks.
  HRESULT MakeWorkingPicture();
  // The owner of the master's working-space copy when this object made it
  // as one of its picture blocks (a plain, not widened source), else null:
  // another object of the same master may read that copy instead of making
  // its own.
  std::shared_ptr<const void> WorkingMasterOwner() const;
  const tagBufferDataChunk& GetBufferDataChunk() const override { return m_BufferDataChunk; }
  // The working and band buffers kept from the last render.
  const CWorkBuffers& GetWorkBuffers() const { return m_WorkBuffers; }
  CDataCacheManager* GetDataCacheManager() const { return m_pDataCacheManager; }
  // The objects the last object-generation pass generated anew.
  const std::set<int>& GetWRDirtyIndex() const override { return m_setWRDirtyIndex; }

 protected:
  class ProcessorSite;
  class StepSite;

  HRESULT m_fnRunPipelineDetection(tagTaskInfo& taskInfo, bool bWhiteBalance, bool bExposureAlone = false);
  std::shared_ptr<CBaseTaskInfo> m_fnExposureAloneForToneDetection(EFFECT_VERSION eVersion,
                                                                  std::shared_ptr<CBaseTaskInfo>* pAlone);
  HRESULT m_fnGetTaskProcesor(int nTableCode, _FUNCTION_ID id, CBaseTaskProcessor** ppProcessor);
  int SourceWidth() const override { return m_bChunk ? m_BufferDataChunk.nWidth : m_BufferData.nWidth; }
  int SourceHeight() const override { return m_bChunk ? m_BufferDataChunk.nHeight : m_BufferData.nHeight; }
  int WorkingWidth() const;
  int WorkingHeight() const;
  void ReleaseProcessors();

  IEffectProvider* m_pEffectHandler = nullptr;
  CEffectDataPool* m_pEffectDataPool = nullptr;
  CImageAnalyzer* m_pImageAnalyzer = nullptr;
  CDataCacheManager* m_pDataCacheManager = nullptr;
  // The objects the last generation processed anew.
  std::set<int> m_setWRDirtyIndex;
  CImageCacheManager* m_pImageCacheManager = nullptr;
  tagBufferData m_BufferData;
  tagBufferDataChunk m_BufferDataChunk;
  tagBufferData m_MasterBufferData;
  tagBufferDataChunk m_MasterBufferDataChunk;
  ImageSourceInfo m_SourceInfo;
  ImageSourceInfo m_SourceInfoOri;
  std::atomic<bool> m_bCancel{false};
  bool m_bChunk = false;
  std::recursive_mutex m_mutexRun;
  signed char* m_pReloadBlurSource = nullptr;
  MaskData* m_pMaskData = nullptr;
  // The records the picked-colour analyses are linked to, one per processor.
  std::map<std::pair<_FUNCTION_ID, int>, MaskInfoLink> m_mapMaskInfoLinks;
  // What each family keeps for this object; made with the object, reset
  // when an image is registered, released with the object.
  CFamilyStateStore m_FamilyStates;
  bool m_bFGEEffectData = false;
  // Per effect made from the master source: the moving steps ahead of it
  // when its data were last made (none: from the master as it is).
  std::map<std::pair<_FUNCTION_ID, int>, std::shared_ptr<movedsource::Key>> m_mapMovedSourceKeys;
  // Raised by every piece of mask information added.
  uint64_t m_nMaskInfoRevision = 0;
  float m_fScale = 1.0f;
  float m_fRatio = 1.0f;
  std::map<std::pair<_FUNCTION_ID, int>, CBaseTaskProcessor*> m_mapTaskProcessor;
  mutable std::mutex m_mutexProcessors;  // pool threads read the cache while a render runs
  TaskInfoList m_ptrInfoTasks;  // under m_mutexTasks, with the task list
  bool m_bEnableBlock = true;
  bool m_bEnableSBMT = true;
  // The setting, or off for a render that starts with no device chosen
  // (RunAllTask); read by the detections, which run beside a render.
  std::atomic<bool> m_bEnableOCL{false};
  // Consecutive pointwise tasks of an in-place group run row stripe by row
  // stripe (off: one pass over the block per task, as any other task).
  bool m_bFusePointwise = true;
  int m_nBlockCount = 1;
  int m_nMaxBlockPixels = 12000000;
  unsigned m_nBlockDivideSize = 0;
  bool m_bEnableMultiThread = false;
  bool m_bVideoMode = false;
  bool m_bEnablePerf = false;
  SubRegionInfo m_FastMaskRegion;
  bool m_bEnableFastMask = false;
  bool m_bSubRegion = false;
  std::vector<BaseAutoBuffer*> m_vecAutoBuffers;
  // The working-space copies of the registered pictures, from the store of
  // picture blocks and given back to it when their last holder goes (the
  // info image may hold the master's).
  std::vector<std::shared_ptr<void>> m_vecPictureBlocks;
  // The registered picture whose working-space copy is still to be made
  // (pBuffer null once made, or when the copy was made at registration);
  // m_BufferData (and m_MasterBufferData when the master is the same
  // picture) then describe the copy with a null pBuffer. Written under
  // m_mutexPicture, which also guards m_vecPictureBlocks.
  tagBufferData m_PendingPicture;
  bool m_bPendingMaster = false;
  // Whether m_PendingPicture holds a picture: the getters' check without
  // the lock (set under it; cleared, with release, once the copy is made).
  std::atomic<bool> m_bPicturePending{false};
  mutable std::mutex m_mutexPicture;
  // Band inputs, second band buffers and the block stage's output for the
  // tail, kept between renders of one size.
  CWorkBuffers m_WorkBuffers;
  // The brush store, the shape makers and the blocks' brush painters; made
  // with the object.
  std::unique_ptr<IMaskMakers> m_pMasks;
  ImageProperty m_Property;
  int m_nExpandRadius = 0;
};
