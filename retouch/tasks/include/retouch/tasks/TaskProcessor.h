// The root of every task processor: the contract the image pipeline drives
// (slot order fixed), the records that travel between its calls, and the
// utilities every processor shares (region views, colour conversion, the
// switch of a buffer between host and OpenCL memory).
//
// One processor object serves every block of a render at once, on several
// threads: everything of one call lives in its task data or on the stack.
// A processor owns none of the objects it links to.
#pragma once

#include <atomic>

#include <mutex>
#include <utility>

#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "definitions/BufferDescriptors.h"
#include "definitions/RegionOfInterest.h"
#include "imaging/common/RegionRect.h"

class IDataCacheAccess;
class CBrushInfoContainer;
class CBrushAdjustment;
class CGradientAdjustment;
struct SelectionData;
class CEllipseAdjustment;
class CRawMaskAdjustment;
class CWarpingHandler;
class CFeaturePointsAdjuster;
class CFaceBeautifyROIInformation;
class CFocusAdjustment;
struct MaskData;

// What the pipeline knows of the source and of the block and task group
// being processed; copied per block and group with the block fields set.
struct ImageSourceInfo {
  bool bUseChunk = false;
  tagBufferData bufferData;
  tagBufferDataChunk bufferDataChunk;
  tagVxRECT rectPipeline;  // the pipeline's own; processors do not read it
  tagVxRECT rectSourceROI;
  tagROI roiRegion;
  float fImageScale = 1.0f;
  int nSourceWidth = 0;
  int nSourceHeight = 0;
  tagVxRECT rectGroupInput;  // its left and top are the mask origin
  tagVxRECT rectGroupOutput;
  tagVxRECT rectBlock;
  tagVxRECT rectBlockInput;
  // What the rest of the block reads of this group's result: the next
  // group's input, or the block after the last group. Every task of the
  // group leaves it right, margins and moves accounted for.
  tagVxRECT rectGroupNeeded;
  int nBlockIndex = 0;
  int nBlockCount = 0;
  bool b360 = false;
  int n360Margin = 0;
  bool b360Region = false;
  // The render's cancel, owned by the image; set from another thread. Work
  // that runs long inside one task (a brush of many stamps) looks at it.
  const std::atomic<bool>* pCancel = nullptr;
};

struct PrepareInfo {
  ImageSourceInfo imageSourceInfo;
  tagVxRECT rectTask;
};

// What a processor prepares for one task in one block.
struct BaseTaskData {
  virtual ~BaseTaskData() = default;
  CBaseEffectData* pEffectData = nullptr;  // not owned: the effect-data pool's
  int nImgWidth = 0;
  int nImgHeight = 0;
  tagVxRECT curROI;
  int nBlockIndex = 0;
};

// The task data of a masked task: one mask descriptor per mask key; the
// array is owned, the mask pixels belong to the mask cache.
struct MaskTaskData : BaseTaskData {
  ~MaskTaskData() override;
  tagBufferData* pMaskArray = nullptr;
  int nMaskCount = 0;
};

class CBaseTaskProcessor {
 public:
  CBaseTaskProcessor() = default;
  virtual ~CBaseTaskProcessor();
  CBaseTaskProcessor(const CBaseTaskProcessor&) = delete;
  CBaseTaskProcessor& operator=(const CBaseTaskProcessor&) = delete;

  virtual HRESULT Init(void* pEffect) { return S_OK; }
  virtual HRESULT SetupTaskData(const ImageSourceInfo& source, tagPixelBuffer& input,
                                const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo,
                                BaseTaskData** ppTaskData);
  virtual HRESULT SetupTaskData(const ImageSourceInfo& source, tagPixelBuffer& input,
                                const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo,
                                BaseTaskData** ppTaskData, CBaseEffectData* pEffectData);
  virtual HRESULT DoTask(const ImageSourceInfo& source, const tagVxRECT& rect,
                         const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                         tagPixelBuffer& input, tagPixelBuffer& output, double* pdExeTime) {
    return S_OK;
  }
  virtual HRESULT UpdateSrcROI(const CBaseTaskInfo* pTaskInfo, const tagROI& roiRegion,
                               tagVxRECT& rect) {
    return S_OK;
  }
  virtual HRESULT TearDownTaskData(BaseTaskData* pTaskData) { return m_fnRelaseTaskData(pTaskData); }
  virtual HRESULT ProcessTask(const ImageSourceInfo& source, tagPixelBuffer& input,
                              tagPixelBuffer& output, const tagVxRECT& rect,
                              const CBaseTaskInfo* pTaskInfo, BaseTaskData** ppTaskData,
                              CBaseEffectData* pEffectData, double* pdExeTime) {
    return E_NOTIMPL;
  }
  virtual HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData,
                                     int nWidth, int nHeight) {
    return E_NOTIMPL;
  }
  virtual HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData,
                                     int nWidth, int nHeight, float fValue) {
    return E_NOTIMPL;
  }
  virtual HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData,
                                     const tagBufferData& source) {
    return E_NOTIMPL;
  }
  virtual HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData,
                                     const tagBufferDataChunk& source) {
    return E_NOTIMPL;
  }
  virtual HRESULT LinkInputData(void* pData) { return S_OK; }
  virtual HRESULT UnlinkInputData() { return S_OK; }
  virtual HRESULT LinkOutputData(void* pData) { return S_OK; }
  virtual HRESULT UnlinkOutputData() { return S_OK; }
  virtual int IsSupportInPlace() { return 0; }
  // 1 when the task is pointwise on the host: every output pixel is a
  // function of the same input pixel alone (no mask, no neighbourhood, no
  // position), in place; its set-up reads no pixel and leaves the buffer's
  // colour space as it finds it in the processor's input space; its work on
  // any rows of the block gives those rows what the whole block would,
  // leaves the buffer's description alone and may run on several row
  // stripes of one block at once, over one task data. The block's runner
  // may then run such tasks side by side row stripe by row stripe. 0 (the
  // default) keeps the task to its own pass over the block.
  virtual int IsPointwise(const CBaseTaskInfo* pTaskInfo) { return 0; }
  virtual int IsNoEffect(const CBaseTaskInfo* pTaskInfo) { return 0; }
  virtual int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) { return 0; }
  virtual int GetNeighborSize(const ImageSourceInfo& source, const CBaseTaskInfo* pTaskInfo) {
    return 0;
  }
  virtual HRESULT GetDetectRegion(const ImageSourceInfo& source, const CBaseTaskInfo* pTaskInfo,
                                  tagROI& region) {
    return S_OK;
  }
  virtual COLOR_SPACE GetInputColorSpace() { return m_eInputColorSpace; }
  virtual HRESULT GetOutputSize(const CBaseTaskInfo* pTaskInfo, int& nWidth, int& nHeight,
                                int& nStride) {
    return E_NOTIMPL;
  }
  virtual HRESULT GetBoundRect(int nWidth, int nHeight, const CBaseTaskInfo* pTaskInfo,
                               tagVxRECT rectOutput, tagVxRECT& rectInput) {
    rectInput = rectOutput;
    return S_OK;
  }

  // Links set once by the factory.
  void SetBrushMaker(CBrushInfoContainer* pContainer, CBrushAdjustment** ppAdjusters) {
    m_pBrushInfoContainer = pContainer;
    m_BrushAdjusterArray = ppAdjusters;
  }
  void SetSelectionMaker(SelectionData* p) { m_pSelectionData = p; }
  void SetGradientMaker(CGradientAdjustment* p) { m_pGradientMaker = p; }
  void SetEllipseMaker(CEllipseAdjustment* p) { m_pEllipseMaker = p; }
  void SetRawMaskMaker(CRawMaskAdjustment* p) { m_pRawMaskMaker = p; }
  void SetWarpingHandler(CWarpingHandler* p) { m_pWarpingHandler = p; }
  void SetFeaturePointsMaker(CFeaturePointsAdjuster* p) { m_pFeaturePointsAdjuster = p; }
  void SetFaceBeautifyROIInformation(CFaceBeautifyROIInformation* p) {
    m_pFaceBeautifyROIInformation = p;
  }
  void SetFocusMaskMaker(CFocusAdjustment* p) { m_pFocusMaskMaker = p; }

  // The links, in the order the factory sets them up; none is owned.
  IDataCacheAccess* m_pDataCacheManager = nullptr;
  COLOR_SPACE m_eInputColorSpace = sRGB_SPACE;
  CBrushInfoContainer* m_pBrushInfoContainer = nullptr;
  CBrushAdjustment** m_BrushAdjusterArray = nullptr;  // one painter per block
  CGradientAdjustment* m_pGradientMaker = nullptr;
  SelectionData* m_pSelectionData = nullptr;
  CEllipseAdjustment* m_pEllipseMaker = nullptr;
  CRawMaskAdjustment* m_pRawMaskMaker = nullptr;
  CWarpingHandler* m_pWarpingHandler = nullptr;
  CFeaturePointsAdjuster* m_pFeaturePointsAdjuster = nullptr;
  CFaceBeautifyROIInformation* m_pFaceBeautifyROIInformation = nullptr;
  CFocusAdjustment* m_pFocusMaskMaker = nullptr;
  int m_eEffectMode = EFFECT_MODE_NORMAL;  // EFFECT_MODE_OCL for OpenCL processors
  bool m_bLinkedToEffectInfo = false;      // linked to the pool's information data of its task

 protected:
  // Blocks prepare their brush masks at the same time, and a brush's start
  // index is one per brush, not per block: its reads and resets, and the
  // painting that follows a reset, take this lock.
  std::mutex m_brushIndexLock;

 public:

 protected:
  // A deep copy of the task (the rectangle is not used); the caller destroys it.
  virtual HRESULT m_fnROI_ConvertTaskInfo(const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo,
                                          CBaseTaskInfo*& pOut);
  virtual HRESULT m_fnROI_ConvertOutputInfo(const tagVxRECT& rect) { return S_OK; }
  virtual HRESULT m_fnROI_ConvertTaskData(const tagVxRECT& rect, BaseTaskData* pTaskData,
                                          BaseTaskData** ppOut) {
    return E_NOTIMPL;
  }
  virtual HRESULT m_fnBlock_ConvertTaskInfo(const ImageSourceInfo& source,
                                            const CBaseTaskInfo* pTaskInfo, CBaseTaskInfo*& pOut);
  virtual HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                  const tagPixelBuffer& input, BaseTaskData** ppTaskData);
  virtual HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                  const tagPixelBuffer& input, BaseTaskData** ppTaskData,
                                  CBaseEffectData* pEffectData);
  virtual HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                  tagPixelBuffer& input, tagPixelBuffer& output) {
    return S_OK;
  }
  virtual HRESULT m_fnRelaseTaskData(BaseTaskData* pTaskData);
  // The paths the kinds share. RunOnViews: m_fnProcessTask on the whole
  // buffers for an empty rectangle, else on views of it (one shared view when
  // input and output are one buffer). MeasureOnView: input converted to the
  // input colour space (a view of the rectangle), output whole. Both time the
  // call when asked. PrepareInInputSpace: the setup of the effect kinds.
  HRESULT RunOnViews(const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                     tagPixelBuffer& input, tagPixelBuffer& output, double* pdExeTime);
  HRESULT MeasureOnView(const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo,
                        const CBaseTaskInfo* pRegionTask, BaseTaskData* pTaskData,
                        tagPixelBuffer& input, tagPixelBuffer& output, double* pdExeTime);
  HRESULT PrepareInInputSpace(const ImageSourceInfo& source, const tagVxRECT& rect,
                              const CBaseTaskInfo* pTaskInfo, tagPixelBuffer& input,
                              BaseTaskData** ppTaskData);
  // Brush masks, painted incrementally into the block's kept buffer.
  virtual HRESULT m_fnPrepareBrushMask(const PrepareInfo& prepare, std::pair<int, int> key,
                                       const tagPixelBuffer& input, MaskData* pMaskData);

  // Mask preparation: one block mask of a key from its maker, laid out anew
  // only when the kept buffer no longer fits.
  HRESULT m_fnPrepareMask(const PrepareInfo& prepare, std::pair<int, int> key,
                          const tagPixelBuffer& input, MaskData* pMaskData);
  HRESULT m_fnPrepareGradientMask(const PrepareInfo& prepare, std::pair<int, int> key,
                                  const tagPixelBuffer& input, MaskData* pMaskData);
  HRESULT m_fnPrepareSelectionMask(const PrepareInfo& prepare, std::pair<int, int> key,
                                   const tagPixelBuffer& input, MaskData* pMaskData);
  HRESULT m_fnPrepareRawMask(const PrepareInfo& prepare, std::pair<int, int> key,
                             const tagPixelBuffer& input, MaskData* pMaskData);
  HRESULT m_fnPrepareEllipseMask(const PrepareInfo& prepare, std::pair<int, int> key,
                                 const tagPixelBuffer& input, MaskData* pMaskData);
  HRESULT m_fnPrepareCircleFocusMask(const PrepareInfo& prepare, std::pair<int, int> key,
                                     const tagPixelBuffer& input, MaskData* pMaskData);
  HRESULT m_fnPrepareLinearFocusMask(const PrepareInfo& prepare, std::pair<int, int> key,
                                     const tagPixelBuffer& input, MaskData* pMaskData);
  HRESULT m_fnPrepareWarpMask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                              const tagPixelBuffer& input, MaskData* pMaskData);
  bool m_fnIsBrushMaskNeedUpdate(int nMaskID);
  bool m_fnIsGradientMaskNeedUpdate(int nMaskID);
  bool m_fnIsEllipseMaskNeedUpdate(int nMaskID);
  bool m_fnIsCircleFocusMaskNeedUpdate(int nMaskID);
  bool m_fnIsLinearFocusMaskNeedUpdate(int nMaskID);
  bool m_fnIsWarpMaskNeedUpdate(const CBaseTaskInfo* pTaskInfo, const MaskData* pMaskData);

 public:
  static HRESULT m_fnGeneratePrepareInfo(const ImageSourceInfo& source, const tagVxRECT& rect,
                                         PrepareInfo& prepare);
  // Brings a buffer to the memory side of m_eEffectMode: a host processor
  // maps a device-only buffer, an OpenCL one drops the host mapping; both
  // release a mapped source copy.
  HRESULT m_fnReallocateBuffer(tagPixelBuffer& buffer);
  // Views of a rectangle that share the source's pixels; the rectangle must
  // lie inside the source.
  static HRESULT m_fnROI_ConvertPixelBuffer(const tagVxRECT& rect, const tagPixelBuffer& src,
                                            tagPixelBuffer& view, int nChannels);
  static HRESULT m_fnROI_ConvertBufferData(const tagVxRECT& rect, const tagBufferData& src,
                                           tagBufferData& view, int nBytesPerPixel);
  static HRESULT m_fnROI_ConvertIntPixelBuffer(const tagVxRECT& rect, const tagIntPixelBuffer& src,
                                               tagIntPixelBuffer& view, int nChannels);
  static HRESULT m_fnColorSpace_ConvertPixelBuffer(tagPixelBuffer& buffer, COLOR_SPACE eSpace);
  // Converts one rectangle in place and copies the view's colour state into
  // the whole buffer's descriptor.
  static HRESULT m_fnColorSpace_ConvertPixelBufferROI(const tagVxRECT& rect, tagPixelBuffer& buffer,
                                                      tagPixelBuffer& view, COLOR_SPACE eSpace);
};
