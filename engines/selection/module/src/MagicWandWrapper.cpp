/*
 * Gives an image and then clicks to one engine object, which merges the region around each point
 * into the caller's mask in place. Initialize must come before Apply; without an engine object or
 * mask pixels, Apply prints the missing pointer and answers E_POINTER.
 */
#include "MagicWandWrapper.h"

#include "KeltoRecords.h"

namespace selkit {

HRESULT CMagicWand::Initialize(KeltoLoader* pKeltoLoader, const tagSelectData& source) {
  if (!pKeltoLoader) {
    PrintNullPointer("pKeltoLoader");
    return E_POINTER;
  }
  // Cleared before the object is replaced, so a failed acquire does not leave the old image's size
  // behind.
  m_ImageSize = ToolImageSize();
  AcquireObject(*pKeltoLoader);  // a failure is printed by the loader
  if (!m_pObject) {
    PrintNullPointer("m_pMagicWand");
    return E_POINTER;
  }
  m_ImageSize = ToolImageSize{source.nWidth, source.nHeight};
  return m_pObject->Initialize(KeltoImage(source));
}

HRESULT CMagicWand::Apply(tagSelectResult& result, int nX, int nY, float fTolerance, bool bContinuous,
                          bool bAntiAliasing, int nMergeMode) {
  if (!m_pObject) {
    PrintNullPointer("m_pMagicWand");
    return E_POINTER;
  }
  if (!result.mask.pBuffer) {
    PrintNullPointer("result.mask.pBuffer");
    return E_POINTER;
  }
  KT_AlphaImage alpha = KeltoAlphaImage(result.mask);
  KT_Point point;
  point.x = nX;
  point.y = nY;
  // A mode outside 0..3 goes through as it is: the engine refuses it.
  return m_pObject->Apply(alpha, point, fTolerance, char(bContinuous), char(bAntiAliasing),
                          static_cast<KT_SELECT_OPERATION>(nMergeMode));
}

HRESULT CMagicWand::Uninitialize(KeltoLoader* pKeltoLoader) {
  // Reset whatever the base class answers, so no mask fits once the tool is given back.
  m_ImageSize = ToolImageSize();
  return KeltoTool<IMagicWand>::Uninitialize(pKeltoLoader);
}

}  // namespace selkit
