/*
 * Holds the HDR setting, the HDR information task with its stored copy of a task list, the buffer
 * for that task's result, and the control that runs the engine. For a control call, BorrowedHdr
 * gets an engine object from one of two loaders, passes it the setting and gives it back at the
 * end.
 */
#include "retouch/effect/detail/HDRControl.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "retouch/effect/colour/WhiteBalanceSetting.h"
#include "retouch/effect/detail/DenoiseEngine.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/exec/RetouchHolders.h"
#include "retouch/loaders/ModuleInfo.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/detail/DetailSettingFields.h"

// ---------------------------------------------------------------- setting

CHDRSetting::CHDRSetting() {
  eFunctionID = FUNCTION_SET_HDR;
  nSettingID = kSettingID;
}

CHDRSetting::CHDRSetting(CONTENT_TYPE eContent) : CHDRSetting() { eContentType = eContent; }

CHDRSetting::CHDRSetting(const tagHDRSetting& s, CONTENT_TYPE eContent) : CHDRSetting(eContent) { TakeRecord(*this, s); }

CHDRSetting::CHDRSetting(const CHDRSetting* p) : CHDRSetting() {
  if (!p) return;
  eFunctionID = p->eFunctionID;
  eEffectVersion = p->eEffectVersion;
  eContentType = p->eContentType;
  CopyValues(*this, *p);
}

CBaseTaskInfo* CHDRSetting::DeepCopy() const { return CopySetting(*this); }

bool CHDRSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  const auto* p = dynamic_cast<const CHDRSetting*>(pOther);
  return p && p->eFunctionID == eFunctionID && SameValues(*this, *p);
}

// The effect is neutral at glow strength 0 with edge strength 1.0, whatever the radii and
// balances. One value out of range also makes the whole setting count as no effect: glow strength
// 40 with glow radius 0 gives true, and so does a NaN edge strength.
bool CHDRSetting::IsNoEffect() const {
  const bool bInRange = nGlow_strength >= 0 && nGlow_strength <= 100 && nGlow_radius >= 1 && nGlow_radius <= 50 &&
                        nGlow_balance >= -100 && nGlow_balance <= 100 && fEdge_strength >= 0.0f &&
                        fEdge_strength <= 5.0f && nEdge_radius >= 1 && nEdge_radius <= 50 &&
                        nEdge_balance >= -100 && nEdge_balance <= 100;
  if (!bInRange) return true;
  if (nGlow_strength != 0) return false;
  return fEdge_strength == 1.0f;
}

HRESULT CHDRSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  PutRecord(*this, taskInfo.tagHDRSetting);
  return S_OK;
}

HRESULT CHDRSetting::Update(const CBaseEffectSetting* pOther) {
  if (!pOther || pOther->nSettingID != kSettingID) return E_INVALIDARG;
  const auto* p = dynamic_cast<const CHDRSetting*>(pOther);
  if (!p) return E_INVALIDARG;
  CopyValues(*this, *p);
  return S_OK;
}

// ---------------------------------------------------------------- information setting

CHDRInfoSetting::CHDRInfoSetting() {
  eFunctionID = FUNCTION_GET_HDR_INFO;
  nSettingID = kSettingID;
  bInfoTask = true;
}

CHDRInfoSetting::CHDRInfoSetting(const TaskInfoList& tasks) : CHDRInfoSetting() { UpdateTasks(tasks); }

CHDRInfoSetting::CHDRInfoSetting(const CHDRInfoSetting* p) : CHDRInfoSetting() {
  _ChkPtrRtnVoid_(p);
  eFunctionID = p->eFunctionID;
  nSettingID = p->nSettingID;
  eEffectVersion = p->eEffectVersion;
  bInfoTask = p->bInfoTask;
  UpdateTasks(p->m_vecPreTasks);
}

CBaseTaskInfo* CHDRInfoSetting::DeepCopy() const { return CopySetting(*this); }

HRESULT CHDRInfoSetting::Update(const CBaseEffectSetting* pOther) {
  return !pOther || pOther->nSettingID != kSettingID ? E_INVALIDARG : S_OK;
}

HRESULT CHDRInfoSetting::UpdateTasks(const CBaseEffectSetting* pOther) {
  return !pOther || pOther->nSettingID != kSettingID ? E_INVALIDARG : S_OK;
}

// Appends deep copies and clears nothing, so a caller that wants to replace the list clears it
// first. An empty entry is kept as a null entry, so the copy has as many entries as the source.
HRESULT CHDRInfoSetting::UpdateTasks(const TaskInfoList& tasks) {
  for (const auto& task : tasks) m_vecPreTasks.emplace_back(task ? task->DeepCopy() : nullptr);
  return S_OK;
}

namespace {

// Searches from the end, so the latest white balance decides. If its cast fails the answer is
// null, and earlier ones are not tried.
const CWhiteBalanceSetting* LastWhiteBalance(const TaskInfoList& tasks) {
  for (auto it = tasks.rbegin(); it != tasks.rend(); ++it)
    if (*it && (*it)->eFunctionID == FUNCTION_SET_WB) return dynamic_cast<const CWhiteBalanceSetting*>(it->get());
  return nullptr;
}

}  // namespace

// Answers true when the stored list was replaced and false when it was kept. It is kept if the new
// list has no HDR information task, if both lists hold a single task, or if their last white
// balances agree: 5000/10 against 5000/10 keeps it, 5200/10 replaces it. Past the first two tests,
// a list without a white balance also leads to replacement.
bool CHDRInfoSetting::IsEqualPreTasks(const TaskInfoList& tasks) {
  bool bFound = false;
  for (const auto& task : tasks)
    if (task && task->eFunctionID == FUNCTION_GET_HDR_INFO) {
      bFound = true;
      break;
    }
  if (!bFound) return false;
  if (tasks.size() == 1 && m_vecPreTasks.size() == 1) return false;
  const CWhiteBalanceSetting* pCurrent = LastWhiteBalance(tasks);
  const CWhiteBalanceSetting* pStored = LastWhiteBalance(m_vecPreTasks);
  if (pCurrent && pStored && pCurrent->nTemperature == pStored->nTemperature && pCurrent->nTint == pStored->nTint)
    return false;
  // The argument must not be m_vecPreTasks itself, as it would be emptied before it is copied.
  m_vecPreTasks.clear();
  UpdateTasks(tasks);
  return true;
}

// ---------------------------------------------------------------- information data

CHDRInfoData::CHDRInfoData(int nWidth, int nHeight) {
  nSettingID = CHDRInfoSetting::kSettingID;
  pixelBuf.nWidth = nWidth;
  pixelBuf.nHeight = nHeight;
  pixelBuf.nStride = 4 * nWidth;
  pixelBuf.nChannelNumber = 4;
  pixelBuf.eColorSpace = static_cast<COLOR_SPACE>(0);
  // The count is in PIXEL elements, not bytes: 10 by 5 gives 40 * 5 = 200. The product with the
  // height is formed in size_t to stay clear of int overflow, and an empty size leaves the buffer
  // null.
  const size_t n = nWidth > 0 && nHeight > 0 ? static_cast<size_t>(pixelBuf.nStride) * nHeight : 0;
  pixelBuf.pBuffer = n ? static_cast<PIXEL*>(std::malloc(n * sizeof(PIXEL))) : nullptr;
}

CHDRInfoData::~CHDRInfoData() { std::free(pixelBuf.pBuffer); }

// ---------------------------------------------------------------- effect

namespace {

// An engine HDR object borrowed for one call, configured with the setting.
class BorrowedHdr {
 public:
  // Video goes to the Gosmer loader, other content to the Ambrel one. A missing loader or a failed
  // creation leaves the pointer null, so get() must be tested before use.
  explicit BorrowedHdr(const CHDRSetting& s) {
    if (s.eContentType == CONTENT_TYPE_VIDEO) {
      m_pGosmer = vxretouch::GetGosmerLoader();
      if (m_pGosmer) m_pGosmer->CreateHDR(&m_pHdr, s.eEffectVersion);
    } else {
      m_pAmbrel = vxretouch::GetAmbrelLoader();
      if (m_pAmbrel) m_pAmbrel->CreateHDR(&m_pHdr, s.eEffectVersion);
    }
    if (!m_pHdr) return;
    m_pHdr->SetHDRGlowStrength(s.nGlow_strength);
    m_pHdr->SetHDRGlowRadius(s.nGlow_radius);
    m_pHdr->SetHDRGlowBalance(s.nGlow_balance);
    m_pHdr->SetHDREdgeStrength(s.fEdge_strength);
    m_pHdr->SetHDREdgeRadius(s.nEdge_radius);
    m_pHdr->SetHDREdgeBalance(s.nEdge_balance);
  }
  // The object goes back to the loader that made it. This body runs before the members are
  // destroyed, so the shared pointer still keeps the loader alive.
  ~BorrowedHdr() {
    if (!m_pHdr) return;
    if (m_pAmbrel) m_pAmbrel->ReleaseHDR(&m_pHdr);
    else if (m_pGosmer) m_pGosmer->ReleaseHDR(&m_pHdr);
  }
  BorrowedHdr(const BorrowedHdr&) = delete;
  BorrowedHdr& operator=(const BorrowedHdr&) = delete;
  IHdr* get() const { return m_pHdr; }

 private:
  IHdr* m_pHdr = nullptr;
  std::shared_ptr<AmbrelLoader> m_pAmbrel;
  std::shared_ptr<GosmerLoaderImp> m_pGosmer;
};

// No pixels are copied, so the buffer must outlive the description. The stride changes from 16-bit
// elements to bytes: 400 becomes 800.
HDRImage Describe(const tagPixelBuffer& buffer, int nImgWidth, int nImgHeight, int nLeft, int nTop) {
  HDRImage image;
  image.nWidth = buffer.nWidth;
  image.nHeight = buffer.nHeight;
  image.nStride = 2 * buffer.nStride;
  image.pBuffer = reinterpret_cast<uint8_t*>(buffer.pBuffer);
  image.nImageWidth = nImgWidth;
  image.nImageHeight = nImgHeight;
  image.nOffsetX = nLeft;
  image.nOffsetY = nTop;
  return image;
}

}  // namespace

// The first buffer is not read. The information image is placed at 0, 0 and the tile at its ROI
// corner, both described against the same full image size.
HRESULT CHDRControl::SetHDREffect(const tagPixelBuffer&, tagPixelBuffer& pixelBufferOut,
                                  const CHDRSetting& pHDRSetting, int nImgWidth, int nImgHeight, tagVxRECT curROI,
                                  const tagPixelBuffer& infoPixelBuf) const {
  BorrowedHdr hdr(pHDRSetting);
  IHdr* pHdr = hdr.get();
  _ChkPtrRtn_(pHdr);
  pHdr->SetHDRImage(Describe(infoPixelBuf, nImgWidth, nImgHeight, 0, 0));
  HDRImage tile = Describe(pixelBufferOut, nImgWidth, nImgHeight, static_cast<int>(curROI.left),
                           static_cast<int>(curROI.top));
  return pHdr->GetHDRImage(tile);
}

int CHDRControl::GetNeighborSize(const CHDRSetting& setting, int nImgWidth, int nImgHeight) const {
  BorrowedHdr hdr(setting);
  if (!hdr.get()) return 0;
  int nPadding = 0;
  hdr.get()->QueryHDRNecessaryPaddingSize(&nPadding, nImgWidth, nImgHeight);
  return nPadding;
}
