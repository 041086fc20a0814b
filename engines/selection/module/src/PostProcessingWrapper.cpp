#include "PostProcessingWrapper.h"

#include "KeltoRecords.h"

namespace selkit {

namespace {

// The feather radius the module always asks for, in pixels.
constexpr int kFeatherRadius = 2;

}  // namespace

HRESULT CPostProcessing::m_fnAcquire(KeltoLoader* pKeltoLoader) {
  if (!pKeltoLoader) {
    PrintNullPointer("pKeltoLoader");
    return E_POINTER;
  }
  // One kept from a call whose release entry point was missing is reused.
  if (!m_pObject) Traits::Create(*pKeltoLoader, m_pObject);  // a failure is printed by the loader
  if (!m_pObject) {
    PrintNullPointer("m_pPostProcessing");
    return E_POINTER;
  }
  return S_OK;
}

HRESULT CPostProcessing::m_fnFinish(KeltoLoader& loader, HRESULT hr) {
  Traits::Release(loader, m_pObject);  // without the entry point: printed, the object kept
  return hr;
}

HRESULT CPostProcessing::ApplyFeather(KeltoLoader* pKeltoLoader, const tagSelectData& input,
                                      const tagSelectData& output) {
  const HRESULT hrObject = m_fnAcquire(pKeltoLoader);
  if (hrObject < 0) return hrObject;
  const KT_AlphaImage in = KeltoAlphaImage(input);
  KT_AlphaImage out = KeltoAlphaImage(output);
  return m_fnFinish(*pKeltoLoader, m_pObject->ApplyFeather(in, out, kFeatherRadius));
}

HRESULT CPostProcessing::RefineForeground(KeltoLoader* pKeltoLoader, const tagSelectData& image,
                                          const tagSelectData& matte, const tagSelectData& output) {
  const HRESULT hrObject = m_fnAcquire(pKeltoLoader);
  if (hrObject < 0) return hrObject;
  const KT_AlphaImage alpha = KeltoAlphaImage(matte);
  HRESULT hr;
  if (image.bPlanar) {
    KT_ForegroundSplitImage fore;
    fore.nWidth = output.nWidth;
    fore.nHeight = output.nHeight;
    fore.nStride = output.nStride;
    fore.reserved = 0;
    fore.pPlanes[0] = output.pPlane1;
    fore.pPlanes[1] = output.pPlane2;
    fore.pPlanes[2] = output.pPlane3;
    hr = m_pObject->RefineForeground(KeltoSplitImage(image), alpha, fore);
  } else {
    // The engine refines 3-byte BGR pixels only, whatever the record says.
    KT_Image source = KeltoImage(image);
    source.channels = 3;
    source.format = 0;
    KT_ForegroundImage fore;
    fore.nWidth = output.nWidth;
    fore.nHeight = output.nHeight;
    fore.nStride = output.nStride;
    fore.reserved = 0;
    fore.pData = output.pBuffer;
    hr = m_pObject->RefineForeground(source, alpha, fore);
  }
  return m_fnFinish(*pKeltoLoader, hr);
}

}  // namespace selkit
