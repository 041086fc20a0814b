/*
 * Runs a list of retouch tasks over a pair of pixel records and offers adjustments and selection
 * tools as single calls. A run merges and sorts the tasks, takes its own copy of the list, and
 * hands the picture from step to step by exchanging the input and output records. Red-eye recovery
 * and the lens warp of a mask fetch their effect object from the handler's registry, while the
 * other selection calls go to the selection tool. Many adjustments answer E_NOTIMPL, and inside a
 * run that ends the chain. Output blocks allocated here are remembered by address in one set,
 * which decides what the handler may free.
 */
#include "retouch/interface/EffectHandler.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "retouch/effect/base/BaseCropSetting.h"
#include "retouch/effect/geometry/LensCorrect.h"
#include "retouch/effect/face/RedEyeRecover.h"
#include "imaging/common/RetouchAssert.h"

namespace {

// Swaps the descriptions, pixel pointer included, so a result becomes the next step's input
// without moving any pixels. The callers pass their records by reference and see the exchange.
void ExchangeRecords(tagPixelBuffer& a, tagPixelBuffer& b) { std::swap(a, b); }

// The recovery works on a copy: the grey method widens the inner axes of the
// setting it is given, and a caller's record or a listed task must give the
// same pupil every time.
HRESULT Recover(void* pEffect, const tagPixelBuffer& input, tagPixelBuffer& output,
                const CRedEyeRecoverySetting& setting) {
  // The registry hands out a CBaseEffect pointer as void*, so it must go back to that type before
  // the checked cast. A null or an effect of another class ends here as a null pointer.
  auto* pRecover = dynamic_cast<CRedEyeRecover*>(static_cast<CBaseEffect*>(pEffect));
  _ChkPtrRtn_(pRecover);
  CRedEyeRecoverySetting work(setting.m_Setting);
  return pRecover->RedEyeRecovery(input, output, work);
}

}  // namespace

// Pixel blocks go with the handler, whichever record points at them by then, so an output
// allocated by a run must be used or copied before the handler is destroyed.
CEffectHandler::~CEffectHandler() {
  m_fnDestroyEffects();
  for (PIXEL* pBuffer : m_setOwnedBuffers) delete[] pBuffer;
}

// Ownership is looked up by address, not by record, so it still holds after records were
// exchanged. For a pointer that is not in the set nothing happens, and the record keeps it.
void CEffectHandler::FreeRunBuffer(tagPixelBuffer& buffer) {
  auto found = m_setOwnedBuffers.find(buffer.pBuffer);
  if (found == m_setOwnedBuffers.end()) return;
  delete[] *found;
  m_setOwnedBuffers.erase(found);
  buffer.pBuffer = nullptr;
}

// Describes the output anew and gives it a fresh block, releasing an earlier one of the handler's
// own. On failure the record already carries the new size but has a null pBuffer, so the pointer
// tells whether there is memory.
HRESULT CEffectHandler::m_fnCreateOutputPixelBuffer(int nWidth, int nHeight, int nStride, int nColorDepth,
                                                    int nChannelBoundary, const RECT& rectROI,
                                                    tagPixelBuffer& output) {
  // Only memory this handler made is freed: an output may describe a
  // caller's buffer used where it lies.
  FreeRunBuffer(output);
  // Drops a caller's pointer too, which FreeRunBuffer leaves in place; otherwise a failed
  // allocation would leave the old block under the new dimensions.
  output.pBuffer = nullptr;
  output.nWidth = nWidth;
  output.nHeight = nHeight;
  output.nStride = nStride;
  output.nColorDepth = nColorDepth;
  output.nChannelBoundary = nChannelBoundary;
  output.rectROI = rectROI;
  // Rows are laid out by the stride the record is given, which may be wider
  // than four values a pixel.
  // A negative side has no memory to give; a zero one gets an empty block,
  // which is no allocation failure.
  const bool bSized = nWidth >= 0 && nHeight >= 0;
  // The stride counts PIXEL values, not bytes. Width 100 with stride 408 gives rows of 408 values,
  // and with stride 0 rows of 400; at height 50 that makes 20400 or 20000 values.
  const size_t nRow = bSized ? static_cast<size_t>(std::max(nStride, nWidth * 4)) : 0;
  const size_t nValues = bSized ? nRow * static_cast<size_t>(nHeight) : 0;
  PIXEL* pBuffer = bSized ? new (std::nothrow) PIXEL[nValues] : nullptr;
  // Null means either a negative side or a failed allocation, and both give the same code. A
  // zero-sized request does not come here, since new of an empty array returns a non-null pointer.
  if (!pBuffer) {
    DebugMsg("[Warning][m_fnCreateOutputPixelBuffer] E_OUTOFMEMORY!");
    return E_OUTOFMEMORY;
  }
  // Registered before the record gets the pointer, so the block is already the handler's to free
  // once anyone can see it.
  m_setOwnedBuffers.insert(pBuffer);
  output.pBuffer = pBuffer;
  output.nChannelNumber = 4;
  return S_OK;
}

HRESULT CEffectHandler::RunAllTask(tagPixelBuffer& input, tagPixelBuffer& output) {
  return m_fnRunAllTask(input, output);
}

// Answers S_OK when every step did, or when the list is empty, in which case the output is not
// touched. Any other outcome becomes S_FALSE, which is not negative, so a caller has to compare
// with S_OK rather than test for a failure code. The step's own code is not passed on.
HRESULT CEffectHandler::m_fnRunAllTask(tagPixelBuffer& input, tagPixelBuffer& output) {
  MergeTask();
  SortTask();
  // Taken after merging and sorting, so the loop sees the final order. The local list shares
  // ownership of the tasks, which keeps them alive for the whole run.
  const TaskInfoList tasks = Tasks();
  const size_t nCount = tasks.size();
  for (size_t i = 0; i < nCount; ++i) {
    const std::shared_ptr<CBaseTaskInfo>& task = tasks[i];
    // A null entry is treated as an unknown function and ends the run through the default branch.
    const _FUNCTION_ID eFunction = task ? task->eFunctionID : FUNCTION_ID_UNKNOWN;
    // An output without memory gets a block of the input's shape. Crop is left out because its
    // size comes from the task, and it allocates for itself below.
    if (!output.pBuffer && eFunction != FUNCTION_SET_CROPROTATE)
      m_fnCreateOutputPixelBuffer(input.nWidth, input.nHeight, input.nStride, input.nColorDepth,
                                  input.nChannelBoundary, input.rectROI, output);
    HRESULT hr;
    switch (eFunction) {
      case FUNCTION_SET_BLACKWHITE:
      case FUNCTION_SET_SPOT:
      case FUNCTION_SET_LEVEL:
      case FUNCTION_SET_HSLCOLOR:
      case FUNCTION_SET_SHARP:
      case FUNCTION_SET_VIGNETTE:
      case FUNCTION_SET_CLARITY:
      case FUNCTION_SET_SATURATION:
      case FUNCTION_SET_NOISE:
        // Ends the run at this task: the check after the switch turns the code into S_FALSE, and
        // later tasks are not reached.
        hr = E_NOTIMPL;
        break;
      case FUNCTION_SET_WB:
        DebugMsg("AdjustWhiteBalance start");
        DebugMsg("AdjustWhiteBalance end");
        hr = E_NOTIMPL;
        break;
      case FUNCTION_SET_TONE:
        DebugMsg("AdjustToneSetting start");
        DebugMsg("AdjustToneSetting end");
        hr = E_NOTIMPL;
        break;
      case FUNCTION_SET_REDEYERECOVERY: {
        // The step does the recovery rather than answer success over an
        // output nothing wrote: the caller would take that block for the
        // recovered picture. A task of another class is not read as one.
        const auto* pSetting = dynamic_cast<const CRedEyeRecoverySetting*>(task.get());
        // Uses the same registry object as the direct RedEyeRecovery call. Recover works on a
        // copy, so the task in the list keeps its values and can be run again.
        hr = pSetting ? Recover(GetEffectByID(FUNCTION_SET_REDEYERECOVERY, EFFECT_VERSION_3), input, output, *pSetting)
                      : E_INVALIDARG;
        break;
      }
      case FUNCTION_SET_CROPROTATE: {
        // A task that is not a crop setting counts as 0 by 0, which leads to an empty block rather
        // than a failure.
        const auto* pCrop = dynamic_cast<const CBaseCropSetting*>(task.get());
        const int nWidth = pCrop ? pCrop->nWidth : 0;
        const int nHeight = pCrop ? pCrop->nHeight : 0;
        // A block that already has the crop's size is kept. Otherwise the stride follows the new
        // width, not the input's: a 200 by 100 crop gets stride 800 and 80000 values. The output
        // takes this shape even though the step then answers E_NOTIMPL.
        if (!output.pBuffer || output.nWidth != nWidth || output.nHeight != nHeight)
          m_fnCreateOutputPixelBuffer(nWidth, nHeight, nWidth * 4, input.nColorDepth, input.nChannelBoundary,
                                      input.rectROI, output);
        hr = E_NOTIMPL;
        break;
      }
      case FUNCTION_SET_POST_VIGNETTE:
        // The check before the switch only covers an output without memory; this one also replaces
        // a block whose size differs from the input's.
        if (!output.pBuffer || output.nWidth != input.nWidth || output.nHeight != input.nHeight)
          m_fnCreateOutputPixelBuffer(input.nWidth, input.nHeight, input.nStride, input.nColorDepth,
                                      input.nChannelBoundary, input.rectROI, output);
        hr = E_NOTIMPL;
        break;
      default:
        return S_FALSE;
    }
    if (hr != S_OK) return S_FALSE;
    // Skipped after the last step so that the result stays in the output record. With two steps
    // the records change places once, so the second step reads the first one's result and writes
    // into the block that came in as input.
    if (i + 1 < nCount) ExchangeRecords(input, output);
  }
  return S_OK;
}

// Finds out which adjustments the settings ask for and answers S_OK only when there are none. The
// mask data is not read. pMaskAdujstSetting must hold nCount entries, from 1 to 23.
HRESULT CEffectHandler::MaskEffect(tagPixelBuffer& input, tagPixelBuffer& output,
                                   tagMaskAdjustmentSetting* pMaskAdujstSetting, tagBufferData*, int nCount) {
  _ChkPtrRtn_(pMaskAdujstSetting);
  if (nCount < 1 || nCount > 23) return E_INVALIDARG;
  bool bTone = false, bSaturation = false, bClarity = false, bWhiteBalance = false;
  for (int i = 0; i < nCount; ++i) {
    const tagMaskAdjustmentSetting& s = pMaskAdujstSetting[i];
    // Written as a negated equality so that a NaN exposure also counts as set. One entry with a
    // non-zero value is enough to switch the adjustment on for the whole call.
    if (!(s.dExposure == 0.0) || s.nBrightness || s.nContrast) bTone = true;
    if (s.nSaturation) bSaturation = true;
    if (s.nClarity) bClarity = true;
    if (s.nTemperature || s.nTint) bWhiteBalance = true;
  }
  // The masked adjustments are not carried: each one that applies answers
  // its absence. The records move as the chain would move them.
  bool bEarlier = bTone;
  // An adjustment that follows an earlier one needs that one's result as its input, hence the
  // exchange. Saturation alone moves nothing; exposure, saturation and clarity together exchange
  // twice, which leaves the records where they began.
  if (bSaturation) {
    if (bEarlier) ExchangeRecords(input, output);
    bEarlier = true;
  }
  if (bClarity && bEarlier) ExchangeRecords(input, output);
  if (bWhiteBalance && bEarlier) ExchangeRecords(input, output);
  // With nothing to adjust, the exchange hands the input picture over as the output, so the caller
  // finds its former output block in the input record.
  if (!bTone && !bSaturation && !bClarity && !bWhiteBalance) {
    ExchangeRecords(input, output);
    return S_OK;
  }
  return E_NOTIMPL;
}

HRESULT CEffectHandler::MaskEffectInPlace(tagPixelBuffer& buffer, tagMaskAdjustmentSetting* pMaskAdujstSetting,
                                          tagBufferData* pMask, int nCount) {
  // Copies the record, not the pixels: both records point at the same block, so the exchanges in
  // MaskEffect leave buffer with its own memory.
  tagPixelBuffer copy = buffer;
  return MaskEffect(buffer, copy, pMaskAdujstSetting, pMask, nCount);
}

HRESULT CEffectHandler::AddEffectInfo(tagEffectInfo&) { return E_NOTIMPL; }
HRESULT CEffectHandler::ClearAllEffectInfo() { return E_NOTIMPL; }

HRESULT CEffectHandler::GetToneMappingInfo(tagToneMappingInfo* pMappingInfo) {
  // A null pointer is turned away before the general answer, and a valid record is left as it was
  // passed.
  _ChkPtrRtn_(pMappingInfo);
  return E_NOTIMPL;
}

HRESULT CEffectHandler::GetTemperatureEffectMatrix(const CWhiteBalanceSetting&, double[3][3]) { return E_NOTIMPL; }

HRESULT CEffectHandler::AdjustWhiteBalance(tagPixelBuffer&, tagPixelBuffer&, CWhiteBalanceSetting&) {
  DebugMsg("AdjustWhiteBalance start");
  DebugMsg("AdjustWhiteBalance end");
  return E_NOTIMPL;
}

HRESULT CEffectHandler::AdjustToneSetting(tagPixelBuffer&, tagPixelBuffer&, CToneSetting&) {
  DebugMsg("AdjustToneSetting start");
  DebugMsg("AdjustToneSetting end");
  return E_NOTIMPL;
}

HRESULT CEffectHandler::ToneEffect(tagPixelBuffer&, tagPixelBuffer&, CToneSetting&) {
  DebugMsg("AdjustToneSetting start");
  DebugMsg("AdjustToneSetting end");
  return E_NOTIMPL;
}

HRESULT CEffectHandler::ToneEffectInPlace(tagPixelBuffer&, CToneSetting&) {
  DebugMsg("AdjustToneSetting start");
  DebugMsg("AdjustToneSetting end");
  return E_NOTIMPL;
}

HRESULT CEffectHandler::SharpnessEffect(tagPixelBuffer&, tagPixelBuffer&, CSharpenSetting&, SharpnessData&) {
  // The code is cast to unsigned because %x expects that type, while HRESULT is signed.
  DebugMsg("[Assert] ApplySharpness(input, output, sharp, sharpnessData) , Error! hr=%x",
           static_cast<unsigned>(E_NOTIMPL));
  return E_NOTIMPL;
}

HRESULT CEffectHandler::SharpnessEffectInPlace(tagPixelBuffer&, CSharpenSetting&, SharpnessData&) {
  DebugMsg("[Assert] ApplySharpness(image, output, sharp, sharpnessData) , Error! hr=%x",
           static_cast<unsigned>(E_NOTIMPL));
  return E_NOTIMPL;
}

// From here to GetBrushMask the calls answer E_NOTIMPL without reading or writing their arguments.
// An output record or mask keeps what the caller had in it, so the result must be tested before it
// is used.
HRESULT CEffectHandler::AdjustToneLevel(tagPixelBuffer&, tagPixelBuffer&, CToneLevelSetting&) { return E_NOTIMPL; }
HRESULT CEffectHandler::AdjustClarity(tagPixelBuffer&, tagPixelBuffer&, CClaritySetting&) { return E_NOTIMPL; }
HRESULT CEffectHandler::AdjustHSLColor(tagPixelBuffer&, tagPixelBuffer&, CHSVSetting&) { return E_NOTIMPL; }
HRESULT CEffectHandler::CropRotate(tagPixelBuffer&, tagPixelBuffer&, CCropRotateSetting&) { return E_NOTIMPL; }
HRESULT CEffectHandler::RemoveNoise(tagPixelBuffer&, tagPixelBuffer&, CNoiseSetting&) { return E_NOTIMPL; }
HRESULT CEffectHandler::GetResizeSharpSetting(int, int, int, int, tagSharpenSetting&) { return E_NOTIMPL; }
HRESULT CEffectHandler::SetSharpeness(tagPixelBuffer&, tagPixelBuffer&, CSharpenSetting&, bool) { return E_NOTIMPL; }
HRESULT CEffectHandler::CreateSharpnessMask(tagPixelBuffer&, CSharpenSetting&, SharpnessData&) { return E_NOTIMPL; }
HRESULT CEffectHandler::GetSharpnessMask(tagPixelBuffer&, CSharpenSetting&, SharpnessData&) { return E_NOTIMPL; }
HRESULT CEffectHandler::ApplyVignetteEffect(tagPixelBuffer&, tagPixelBuffer&, CVignetteSetting&) { return E_NOTIMPL; }
HRESULT CEffectHandler::SetBlackWhite(tagPixelBuffer&, tagPixelBuffer&, CBWSetting&) { return E_NOTIMPL; }
HRESULT CEffectHandler::SpotRemove(tagPixelBuffer&, tagPixelBuffer&, CSpotRemoveSetting&) { return E_NOTIMPL; }
HRESULT CEffectHandler::SpotRemoveDetection(tagPixelBuffer&, CSpotRemoveSetting&) { return E_NOTIMPL; }
HRESULT CEffectHandler::GetToneSettingInfo(tagToneSetting&) { return E_NOTIMPL; }
HRESULT CEffectHandler::GetAutoToneSetting(tagPixelBuffer&, tagToneSetting&) { return E_NOTIMPL; }
HRESULT CEffectHandler::WhiteBalanceEffect(tagPixelBuffer&, tagPixelBuffer&, CWhiteBalanceSetting&, double[3][3]) {
  return E_NOTIMPL;
}
HRESULT CEffectHandler::WhiteBalanceEffectInPlace(tagPixelBuffer&, CWhiteBalanceSetting&, double[3][3]) {
  return E_NOTIMPL;
}
HRESULT CEffectHandler::CreateClarityMask(tagPixelBuffer&, tagPixelBuffer&, tagPixelBuffer&) { return E_NOTIMPL; }
HRESULT CEffectHandler::GetClarityMask(tagPixelBuffer&, int, int, tagPixelBuffer&) { return E_NOTIMPL; }
HRESULT CEffectHandler::ClarityEffect(tagPixelBuffer&, tagPixelBuffer&, tagPixelBuffer&, CClaritySetting&) {
  return E_NOTIMPL;
}
HRESULT CEffectHandler::ClarityEffectInPlace(tagPixelBuffer&, tagPixelBuffer&, CClaritySetting&) { return E_NOTIMPL; }
HRESULT CEffectHandler::LevelEffect(tagPixelBuffer&, tagPixelBuffer&, CToneLevelSetting&) { return E_NOTIMPL; }
HRESULT CEffectHandler::LevelEffectInPlace(tagPixelBuffer&, CToneLevelSetting&) { return E_NOTIMPL; }
HRESULT CEffectHandler::GetVignetteMask(int, int, tagPixelBuffer&, CVignetteSetting&) { return E_NOTIMPL; }
HRESULT CEffectHandler::VignetteEffect(tagPixelBuffer&, tagPixelBuffer&, tagPixelBuffer&, CVignetteSetting&) {
  return E_NOTIMPL;
}
HRESULT CEffectHandler::VignetteEffectInPlace(tagPixelBuffer&, tagPixelBuffer&, CVignetteSetting&) { return E_NOTIMPL; }
HRESULT CEffectHandler::HSLColorEffect(tagPixelBuffer&, tagPixelBuffer&, CHSVSetting&) { return E_NOTIMPL; }
HRESULT CEffectHandler::HSLColorEffectInPlace(tagPixelBuffer&, CHSVSetting&) { return E_NOTIMPL; }
HRESULT CEffectHandler::BlackWhiteEffect(tagPixelBuffer&, tagPixelBuffer&, tagBWLuminanceSetting&) { return E_NOTIMPL; }
HRESULT CEffectHandler::BlackWhiteEffectInPlace(tagPixelBuffer&, tagBWLuminanceSetting&) { return E_NOTIMPL; }
HRESULT CEffectHandler::GetGradientMask(tagPixelBuffer&, tagGradientMaskSetting*, int, tagBufferData*) {
  return E_NOTIMPL;
}
HRESULT CEffectHandler::GetBrushMask(tagPixelBuffer&, int*, int, tagBufferData*) { return E_NOTIMPL; }
// The three recovery calls do the recovery rather than answer success with
// an output nothing wrote: a caller takes that block for the recovered
// picture.
HRESULT CEffectHandler::RedEyeRecovery(tagPixelBuffer& input, tagPixelBuffer& output, CRedEyeRecoverySetting& setting) {
  // The effect is fetched on each call and not kept, as ReleaseEffects may have destroyed the
  // earlier object. The setting comes back unchanged, although it is passed by non-const
  // reference.
  return Recover(GetEffectByID(FUNCTION_SET_REDEYERECOVERY, EFFECT_VERSION_3), input, output, setting);
}
HRESULT CEffectHandler::RedEyeRecoveryEffect(tagPixelBuffer& input, tagPixelBuffer& output,
                                             CRedEyeRecoverySetting& setting) {
  return RedEyeRecovery(input, output, setting);
}
HRESULT CEffectHandler::RedEyeRecoveryEffectInPlace(tagPixelBuffer& buffer, CRedEyeRecoverySetting& setting) {
  // The same record serves as input and output, so the effect reads and writes one block.
  return RedEyeRecovery(buffer, buffer, setting);
}

// The selection calls forward to m_SelectionTool and return its result unchanged; only
// SelectionMaskOperation takes one operation out for itself.
HRESULT CEffectHandler::SelectionMaskToPoint(const tagBufferData& mask, int& nLength) {
  return m_SelectionTool.SelectionMaskToPoint(mask, nLength);
}

HRESULT CEffectHandler::SelectionGetSelectionLinePoint(tagSelectionLine* pslPath) {
  return m_SelectionTool.SelectionGetSelectionLinePoint(pslPath);
}

HRESULT CEffectHandler::SelectionPointToMask(int nLength, tagSelectionLine* pslPath, tagBufferData& mask,
                                             bool bInverse) {
  return m_SelectionTool.SelectionPointToMask(nLength, pslPath, mask, bInverse);
}

HRESULT CEffectHandler::SelectionCombineChannel(const tagBufferData& inputBGR, const tagBufferData& inputAlpha,
                                                tagBufferData& output) {
  return m_SelectionTool.SelectionCombineChannel(inputBGR, inputAlpha, output);
}

HRESULT CEffectHandler::SelectionMaskOperation(const tagBufferData& mask1, const tagBufferData& mask2, int nOperation,
                                               void* pSetting, tagBufferData& output) {
  if (nOperation == MASK_LENSCORRECT) {
    // The handler's own operation: the lens-correction warp of the first
    // mask, by the registry's lens effect.
    _ChkPtrRtn_(pSetting);
    // Made on first use if the registry has none yet. The second mask plays no part in this
    // operation.
    void* pLensCorrect = GetEffectByID(FUNCTION_SET_LENSCORRECT, EFFECT_VERSION_3);
    _ChkPtrRtn_(pLensCorrect);
    // What pSetting points at depends on nOperation, and nothing here can check it: for this
    // operation it must be a tagMaskCorrectSetting.
    const auto* pMaskSetting = static_cast<const tagMaskCorrectSetting*>(pSetting);
    // Unlike Recover, this cast does not check the class, so it relies on the creation table
    // naming CLensCorrect for this identifier and version.
    return static_cast<CLensCorrect*>(static_cast<CBaseEffect*>(pLensCorrect))
        ->TransformMask(mask1, CLensCorrectSetting(pMaskSetting->lensCorrectSetting), pMaskSetting->nMode, output);
  }
  return m_SelectionTool.SelectionMaskOperation(mask1, mask2, nOperation, pSetting, output);
}

HRESULT CEffectHandler::SelectionGetMaskROI(const tagBufferData& mask, tagROI& roi) {
  return m_SelectionTool.SelectionGetMaskROI(mask, roi);
}

HRESULT CEffectHandler::SelectionLinePointHitTest(int nLength, tagSelectionLine* pslPath, int nX, int nY,
                                                  bool& bHit) {
  return m_SelectionTool.SelectionLinePointHitTest(nLength, pslPath, nX, nY, bHit);
}
