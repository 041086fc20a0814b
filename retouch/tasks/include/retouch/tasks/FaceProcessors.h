// The face reshaping processors: eye enlargement and face thinning, face by
// face. A face's warp data are built in the preparation when the image's
// data cache finds them stale (and kept there), otherwise per preparation;
// each block copies its input to its output and warps the faces that reach
// it, then moves the faces' work feature points once per render.
#pragma once

#include <map>
#include <mutex>
#include <set>

#include "retouch/effect/face/v7/EyeBagRemoval.h"
#include "retouch/effect/face/v7/EyeEnlarge.h"
#include "retouch/effect/face/v7/FaceThinning.h"
#include "retouch/tasks/ProcessorKinds.h"
#include "retouch/tasks/TaskCaches.h"

struct FaceBeautifyTaskData : BaseTaskData {
  tagVxRECT rectROIIn{};   // the task group's input and output in the block
  tagVxRECT rectROIOut{};
  // Faces whose arrays the preparation allocated itself (no cache record
  // came back); the release frees these and nothing else.
  std::set<int> setOwnedFaces;
};

struct EyeEnlargeTaskData : FaceBeautifyTaskData {
  std::map<int, SingleFaceEyeEnlargeTaskData> mapEyeEnlargeTaskData;
};

struct FaceThinningTaskData : FaceBeautifyTaskData {
  std::map<int, SingleFaceThinningTaskData> mapFaceThinningTaskData;
};

// Field for field between the face-thinning record and its cache entry,
// and the entry's arrays freed.
void ToCache(const SingleFaceThinningTaskData& d, FaceThinningTaskCache& c);
void FromCache(const FaceThinningTaskCache& c, SingleFaceThinningTaskData& d);
void FreeCacheArrays(FaceThinningTaskCache& c);

// The part of the input block the output block covers, copied value for
// value: E_FAIL when the output lies left of or above the input or reaches
// past it.
HRESULT CopyBuffer(const tagPixelBuffer& inputBuffer, tagPixelBuffer& outputBuffer, const tagVxRECT& rectIn,
                   const tagVxRECT& rectOut, int nUnused);

// What both processors share; TSelf brings the preparation, the warp of one
// face, the point move and the release of a face's arrays.
template <class TSelf, class TEffect, class TSetting, class TTaskData>
class CFaceReshapeProcessor : public CEffectObjectProcessor<TEffect> {
 public:
  using CEffectObjectProcessor<TEffect>::m_pProcessor;
  using CBaseTaskProcessor::m_pDataCacheManager;
  using CBaseTaskProcessor::m_pFeaturePointsAdjuster;
  using CBaseTaskProcessor::m_pFaceBeautifyROIInformation;
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  HRESULT GetBoundRect(int nWidth, int nHeight, const CBaseTaskInfo* pTaskInfo, tagVxRECT rectROI,
                       tagVxRECT& boundROI) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;
  HRESULT m_fnRelaseTaskData(BaseTaskData* pTaskData) override;

 protected:
  // The task data handed out at once: the block's rectangles and the
  // source's size.
  static TTaskData* NewTaskData(const PrepareInfo& prepare);
  // The source's size as the effects see it.
  static void SourceSize(const PrepareInfo& prepare, int& nImgWidth, int& nImgHeight);
  bool OwnsArrays() const { return !m_pDataCacheManager || !m_pDataCacheManager->IsEnabled(); }

  // One preparation at a time rebuilds the cached records.
  std::mutex m_mutexPrepare;
};

class CSetEyeEnlarge
    : public CFaceReshapeProcessor<CSetEyeEnlarge, CEyeEnlarge, CEyeEnlargeSetting, EyeEnlargeTaskData> {
 public:
  static constexpr _FUNCTION_ID kFunctionID = FUNCTION_SET_EYEENLARGE;
  static constexpr const char* kSettingNull = "[Assert][_ChkPtrRtnBOOL_] pEyeEnlargeSetting is nullptr!";
  static constexpr const char* kBoundMessage =
      "[Assert] m_pProcessor->GetBoundRect(nWidth, nHeight, rectROI, boundROI, pEyeEnlargeSetting) , Error! hr=%x";
  static constexpr const char* kTaskDataNull = "[Assert][_ChkPtrRtn_] pEyeEnlargeTaskData is nullptr!";
  static constexpr const char* kReleaseNull = "[Assert][_ChkPtrRtn_] pEETaskData is nullptr!";
  static constexpr const char* kCopyMessage =
      "[Assert] CopyBuffer(pixelBufferIn, pixelBufferOut, pEyeEnlargeTaskData->rectROIIn, "
      "pEyeEnlargeTaskData->rectROIOut, 0) , Error! hr=%x";
  static constexpr const char* kSignature =
      "HRESULT CSetEyeEnlarge::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData*, tagPixelBuffer&, "
      "tagPixelBuffer&)";

  using CFaceReshapeProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData) override;

  static auto& FacesOf(EyeEnlargeTaskData& data) { return data.mapEyeEnlargeTaskData; }
  HRESULT ApplyFace(tagPixelBuffer& in, tagPixelBuffer& out, const EyeEnlargeTaskData& data,
                    const CSingleFaceEyeEnlargeSetting& face, const SingleFaceEyeEnlargeTaskData& faceData) const;
  // Logged and skipped on failure: the flag stays unset.
  HRESULT MoveFeaturePoints(const EyeEnlargeTaskData& data, const CSingleFaceEyeEnlargeSetting& face,
                            const SingleFaceEyeEnlargeTaskData& faceData, bool& bMoved);
  static void FreeFace(SingleFaceEyeEnlargeTaskData& faceData);
};

class CSetFaceThinning
    : public CFaceReshapeProcessor<CSetFaceThinning, CFaceThinning, CFaceThinningSetting, FaceThinningTaskData> {
 public:
  static constexpr _FUNCTION_ID kFunctionID = FUNCTION_SET_FACETHINNING;
  static constexpr const char* kSettingNull = "[Assert][_ChkPtrRtnBOOL_] pFaceThinningSetting is nullptr!";
  static constexpr const char* kBoundMessage =
      "[Assert] m_pProcessor->GetBoundRect(nWidth, nHeight, rectROI, boundROI, pFaceThinningSetting) , Error! hr=%x";
  static constexpr const char* kTaskDataNull = "[Assert][_ChkPtrRtn_] pFaceThinningTaskData is nullptr!";
  static constexpr const char* kReleaseNull = "[Assert][_ChkPtrRtn_] pFTTaskData is nullptr!";
  static constexpr const char* kCopyMessage =
      "[Assert] CopyBuffer(pixelBufferIn, pixelBufferOut, pFaceThinningTaskData->rectROIIn, "
      "pFaceThinningTaskData->rectROIOut, 0) , Error! hr=%x";
  static constexpr const char* kSignature =
      "HRESULT CSetFaceThinning::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData*, tagPixelBuffer&, "
      "tagPixelBuffer&)";

  using CFaceReshapeProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData) override;

  static auto& FacesOf(FaceThinningTaskData& data) { return data.mapFaceThinningTaskData; }
  HRESULT ApplyFace(tagPixelBuffer& in, tagPixelBuffer& out, const FaceThinningTaskData& data,
                    const CSingleFaceThinningSetting& face, const SingleFaceThinningTaskData& faceData) const;
  // The outlines of the face and of its neighbours; a failure ends the block.
  HRESULT MoveFeaturePoints(const FaceThinningTaskData& data, const CSingleFaceThinningSetting& face,
                            const SingleFaceThinningTaskData& faceData, bool& bMoved);
  static void FreeFace(SingleFaceThinningTaskData& faceData);
};

// ---- eye-bag removal ---------------------------------------------------------
// The analysis measures the skin colour under both eyes of each face once,
// on the whole input, into the pool's record; the set task builds each
// face's two masks in its preparation (kept in the image's data cache) and
// blends the measured colours into every block through them.

// The measured colours by face: left eye first.
class CEyeBagRemovalEffectData : public CBaseEffectData {
 public:
  std::map<int, std::pair<SkinColor, SkinColor>> mapEyeBagSkinColor;
};

struct SingleFaceEyeBagRemovalTaskData {
  tagBufferData lEyeMask;
  tagBufferData rEyeMask;
  tagVxRECT rectMaskLeftEye{};
  tagVxRECT rectMaskRightEye{};
};

struct EyeBagRemovalTaskData : FaceBeautifyTaskData {
  std::map<int, SingleFaceEyeBagRemovalTaskData> mapEyeBagRemovalTaskData;
};

// FUNCTION_GET_EYEBAGREMOVAL_INFO.
class CInternalEyeBagRemovalInfo : public CEffectObjectProcessor<CEyeBagRemoval> {
 public:
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  using CBaseTaskProcessor::GenerateEffectData;
  // Creates the record, or forgets the colours of the setting's faces so
  // that they are measured again.
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth,
                             int nHeight) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;

 private:
  // Blocks measure one at a time: each face once, the record written by
  // one call, the effect's curve reconfigured by one measurement.
  std::mutex m_mutexMeasure;
};

// FUNCTION_SET_EYEBAGREMOVAL, linked to the analysis record.
class CSetEyeBagRemoval : public CEffectObjectProcessor<CEyeBagRemoval> {
 public:
  static constexpr _FUNCTION_ID kFunctionID = FUNCTION_SET_EYEBAGREMOVAL;

  HRESULT LinkInputData(void* pData) override {
    pEyeBagRemovalInfo = dynamic_cast<CEyeBagRemovalEffectData*>(static_cast<CBaseEffectData*>(pData));
    return S_OK;
  }
  HRESULT UnlinkInputData() override {
    pEyeBagRemovalInfo = nullptr;
    return S_OK;
  }
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  int IsEqualTask(const CBaseTaskInfo* pTaskInfo1, const CBaseTaskInfo* pTaskInfo2) override;
  using CBaseTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;
  HRESULT m_fnRelaseTaskData(BaseTaskData* pTaskData) override;

  CEyeBagRemovalEffectData* pEyeBagRemovalInfo = nullptr;

 private:
  // One preparation at a time builds masks: the cached ones are rebuilt
  // once, and the effect's curve is reconfigured by one fill.
  std::mutex m_mutexPrepare;
};
