// The module's wrapper of the engine's brush-driven magic selection: it
// holds one engine object from Initialize to Uninitialize and passes the
// script's strokes to it against a mask held by the caller.
#pragma once

#include <cstdint>

#include "KeltoRecords.h"
#include "SelectData.h"
#include "ToolWrappers.h"

namespace selkit {

// One brush sample as the script gives it; the flags are passed through in
// order, the engine gives them their meaning.
struct tagMagicStroke {
  int32_t nX = 0;
  int32_t nY = 0;
  int32_t nRadius = 0;
  bool bForeground = false;
  bool bContinue = false;
  bool bStrokeEnd = false;
  int64_t nTimeStamp = 0;  // the engine's clock (GetCurrentTimeStamp)
};

class CMagicSelection : public KeltoTool<IMagicSelection> {
 public:
  // Makes the engine object (one still held is given back first) and hands
  // it the image: the planar Initialize for a planar source, bSelectAlpha
  // unused then. The engine's result, or E_POINTER (printed) without a
  // loader or an object.
  HRESULT Initialize(KeltoLoader* pKeltoLoader, const tagSelectData& source, bool bSelectAlpha = false);
  // Gives the engine object back (E_POINTER, printed, when none is held).
  HRESULT Uninitialize(KeltoLoader* pKeltoLoader);
  // The size of the image the engine object holds.
  const ToolImageSize& ImageSize() const { return m_ImageSize; }
  // The engine draws the stroke into result.mask in place. E_POINTER
  // (printed) without an object or mask pixels.
  HRESULT MagicSelect(const tagMagicStroke& stroke, tagSelectResult& result);
  HRESULT GetCurrentTimeStamp(int64_t& nTimeStamp);
  // The engine's own stroke history; the caller's mask is not touched.
  HRESULT ClearStrokeHistory();
  HRESULT Undo(int nStep);
  HRESULT Redo(int nStep);
  // Rebuilds result.mask from strokes: the first nRecorded only recorded,
  // the rest up to nTotal selected one by one.
  HRESULT UpdateAlphaImage(tagSelectResult& result, const tagMagicStroke* pStrokes, int nRecorded, int nTotal);

 private:
  ToolImageSize m_ImageSize;
};

}  // namespace selkit
