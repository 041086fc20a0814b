/*
 * Turns the module's strokes and masks into the engine's records and forwards each call to the one
 * engine object held. Initialize must obtain that object first; without it the calls print the
 * missing pointer and answer E_POINTER. Mask pixels are passed as a view, so the engine writes
 * straight into the caller's buffer, and the image size is kept so that a mask can be compared
 * with it.
 */
#include "MagicSelectionWrapper.h"

#include <exception>
#include <vector>

#include "KeltoRecords.h"

namespace selkit {

namespace {

constexpr const char kObject[] = "m_pMagicSelection";

SelectionStroke EngineStroke(const tagMagicStroke& stroke) {
  SelectionStroke s;
  s.nX = stroke.nX;
  s.nY = stroke.nY;
  s.nRadius = stroke.nRadius;
  s.bForeground = stroke.bForeground;
  s.bContinue = stroke.bContinue;
  s.bStrokeEnd = stroke.bStrokeEnd;
  s.nTimeStamp = stroke.nTimeStamp;
  return s;
}

}  // namespace

HRESULT CMagicSelection::Initialize(KeltoLoader* pKeltoLoader, const tagSelectData& source, bool bSelectAlpha) {
  if (!pKeltoLoader) {
    PrintNullPointer("pKeltoLoader");
    return E_POINTER;
  }
  // Zeroed first, so if no object can be made, ImageSize() reports 0 × 0 and Fits refuses every
  // mask.
  m_ImageSize = ToolImageSize();
  AcquireObject(*pKeltoLoader);  // a failure is printed by the loader
  if (!m_pObject) {
    PrintNullPointer(kObject);
    return E_POINTER;
  }
  m_ImageSize = ToolImageSize{source.nWidth, source.nHeight};
  if (source.bPlanar) return m_pObject->Initialize(KeltoSplitImage(source));
  return m_pObject->Initialize(KeltoImage(source), bSelectAlpha);
}

HRESULT CMagicSelection::MagicSelect(const tagMagicStroke& stroke, tagSelectResult& result) {
  if (!m_pObject) {
    PrintNullPointer(kObject);
    return E_POINTER;
  }
  if (!result.mask.pBuffer) {
    PrintNullPointer("result.mask.pBuffer");
    return E_POINTER;
  }
  const SelectionStroke msStroke = EngineStroke(stroke);
  KT_AlphaImage alpha = KeltoAlphaImage(result.mask);
  // The engine's changed flag needs a place to go, but it is not passed on to the caller.
  bool bChanged = false;
  return m_pObject->MagicSelect(msStroke, alpha, bChanged);
}

HRESULT CMagicSelection::GetCurrentTimeStamp(int64_t& nTimeStamp) {
  if (!m_pObject) {
    PrintNullPointer(kObject);
    return E_POINTER;
  }
  return m_pObject->GetCurrentTimeStamp(nTimeStamp);
}

HRESULT CMagicSelection::ClearStrokeHistory() {
  if (!m_pObject) {
    PrintNullPointer(kObject);
    return E_POINTER;
  }
  return m_pObject->ClearStrokeHistory();
}

HRESULT CMagicSelection::Undo(int nStep) {
  if (!m_pObject) {
    PrintNullPointer(kObject);
    return E_POINTER;
  }
  return m_pObject->Undo(nStep);
}

HRESULT CMagicSelection::Redo(int nStep) {
  if (!m_pObject) {
    PrintNullPointer(kObject);
    return E_POINTER;
  }
  return m_pObject->Redo(nStep);
}

HRESULT CMagicSelection::UpdateAlphaImage(tagSelectResult& result, const tagMagicStroke* pStrokes, int nRecorded,
                                          int nTotal) {
  if (!m_pObject) {
    PrintNullPointer(kObject);
    return E_POINTER;
  }
  if (!result.mask.pBuffer) {
    PrintNullPointer("result.mask.pBuffer");
    return E_POINTER;
  }
  // With nTotal 5 and nRecorded 3, strokes 0 to 2 are only recorded and 3 and 4 are selected, so
  // nRecorded may equal nTotal but not exceed it. Zero strokes are accepted, even with a null
  // pStrokes.
  if (nTotal < 0 || nRecorded < 0 || nRecorded > nTotal || (nTotal > 0 && !pStrokes)) return E_INVALIDARG;
  std::vector<SelectionStroke> strokes;
  try {
    // Room for all strokes is taken here, so the push_back calls below never reallocate and cannot
    // throw outside the try.
    strokes.reserve(size_t(nTotal));
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
  for (int i = 0; i < nTotal; ++i) strokes.push_back(EngineStroke(pStrokes[i]));
  KT_AlphaImage alpha = KeltoAlphaImage(result.mask);
  return m_pObject->UpdateAlphaImage(alpha, strokes.data(), nRecorded, nTotal);
}

HRESULT CMagicSelection::Uninitialize(KeltoLoader* pKeltoLoader) {
  // The size is reset first, so it is 0 × 0 even when the base class reports an error.
  m_ImageSize = ToolImageSize();
  return KeltoTool<IMagicSelection>::Uninitialize(pKeltoLoader);
}

}  // namespace selkit
