/*
 * Paints one mask over the picture in a given colour, and lets an internal task prepare the masks
 * of all brushes in the container. For the overlay, an 8-bit colour is first brought to 16-bit
 * ROMM RGB, and ShowMask sees only that result. The brush task takes its keys from the brush
 * container and leaves the rest of the preparation to its base class.
 */
#include "retouch/tasks/MaskToolProcessors.h"

#include "imaging/brush/BrushInfoContainer.h"
#include "imaging/common/ROMMRGBColorContext.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/tasks/ProcessorKinds.h"

// A colour of any other depth than 8 bits passes through unchanged, whatever its colour space. An
// 8-bit colour must be ROMM RGB or sRGB. On a failure out still holds the unconverted input, so
// callers must check the result before using it.
HRESULT CSetShowMask::m_fnProPhotoMaskColor(const tagColorSpace& color, tagColorSpace& out) {
  out = color;
  if (color.eColorDepth != COLOR_DEPTH_8BIT) return S_OK;
  if (color.eColorSpace == ROMMRGB_SPACE) {
    // Stretches 0..255 to 0..65535: 128 becomes 32896. The added 0.5 rounds to nearest, as the
    // cast alone would lose one whenever the float product falls just short of a whole number.
    auto scale = [](int v) { return static_cast<int>(static_cast<float>(v) / 255.0f * 65535.0f + 0.5); };
    out.nR = scale(color.nR), out.nG = scale(color.nG), out.nB = scale(color.nB);
  } else if (color.eColorSpace == sRGB_SPACE) {
    PIXEL r = static_cast<PIXEL>(color.nR), g = static_cast<PIXEL>(color.nG), b = static_cast<PIXEL>(color.nB);
    // A colour that could not be converted would be painted as if it were
    // already in the working space.
    const HRESULT hr = FastPixelSRGBtoProPhotoRGB(r, g, b, 65535, true);
    if (hr < 0) return hr;
    // The conversion works in place on r, g and b, so out takes the new values only after it has
    // succeeded.
    out.nR = r, out.nG = g, out.nB = b;
  } else {
    return E_INVALIDARG;
  }
  out.eColorDepth = COLOR_DEPTH_16BIT;
  out.eColorSpace = ROMMRGB_SPACE;
  return S_OK;
}

HRESULT CSetShowMask::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                      tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  static const char kName[] = "CSetShowMask::m_fnProcessTask";
  DebugMsg("INTERFACE: %s%s", kName, "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  _ChkPtrRtn_(pTaskInfo);
  const CShowMaskSetting* pShowMaskSetting = SettingOf<CShowMaskSetting>(pTaskInfo);
  auto* pMaskTaskData = dynamic_cast<MaskTaskData*>(pTaskData);
  // Besides a count other than one: a task of another class, task data
  // without masks, a count without an array or a setting without a mask type
  // would be read as fields or entries they do not have.
  if (!pShowMaskSetting || !pMaskTaskData || pMaskTaskData->nMaskCount != 1 || !pMaskTaskData->pMaskArray ||
      pShowMaskSetting->m_vecMaskType.empty())
    return E_INVALIDARG;
  const tagColorSpace& color = pShowMaskSetting->maskColor;
  DebugMsg(" Mask Color - R : %d, G : %d, B : %d\n", color.nR, color.nG, color.nB);
  tagColorSpace ProphotoMaskColor;
  HRESULT hr = m_fnProPhotoMaskColor(color, ProphotoMaskColor);
  if (hr < 0) return hr;
  // Only the first mask and the first mask type are used; the checks above have made sure that
  // both exist.
  hr = m_pProcessor->ShowMask(pixelBufferIn, pixelBufferOut, pMaskTaskData->pMaskArray[0], ProphotoMaskColor,
                              pShowMaskSetting->m_vecMaskType[0]);
  if (hr < 0)
    DebugMsg("[Assert] m_pProcessor->ShowMask( pixelBufferIn, pixelBufferOut, pMaskTaskData->pMaskArray[0], "
             "ProphotoMaskColor, pShowMaskSetting->vecMaskType[0] ) , Error! (No return) hr=%x",
             static_cast<unsigned>(hr));
  DebugMsg("INTERFACE: %s%s", kName, "() end");
  return hr;
}

COLOR_SPACE CInternalCreateBrush::GetInputColorSpace() { return ProPhotoSwitch(); }

// The task is ignored: the keys are those of all brushes in the container, so the base class's
// preparation covers each of them.
HRESULT CInternalCreateBrush::m_fnGetMaskKey(std::vector<std::pair<int, int>>& keys, const CBaseTaskInfo*) {
  _ChkPtrRtn_(m_pBrushInfoContainer);
  return m_pBrushInfoContainer->GetAllKeyPair(keys);
}

// Adds only the log lines to the base class's work. The base may have set *ppTaskData before it
// fails, so the task data can need releasing even after an error.
HRESULT CInternalCreateBrush::m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                              const tagPixelBuffer& input, BaseTaskData** ppTaskData) {
  static const char kName[] = "CInternalCreateBrush::m_fnPrepareTask";
  DebugMsg("INTERFACE: %s%s", kName, "() entry");
  const HRESULT hr = CGlobalMaskEffectTaskProcessor::m_fnPrepareTask(prepare, pTaskInfo, input, ppTaskData);
  DebugMsg("INTERFACE: %s%s", kName, "() end");
  return hr;
}
