// The module's wrapper of the engine's click-driven magic wand: one engine
// object from Initialize to Uninitialize, whose region around a point is
// merged into a mask held by the caller.
#pragma once

#include "KeltoRecords.h"
#include "SelectData.h"
#include "ToolWrappers.h"

namespace selkit {

class CMagicWand : public KeltoTool<IMagicWand> {
 public:
  // Makes the engine object (one still held is given back first) and hands
  // it the interleaved image. The engine's result, or E_POINTER (printed)
  // without a loader or an object.
  HRESULT Initialize(KeltoLoader* pKeltoLoader, const tagSelectData& source);
  // Gives the engine object back (E_POINTER, printed, when none is held).
  HRESULT Uninitialize(KeltoLoader* pKeltoLoader);
  // The size of the image the engine object holds.
  const ToolImageSize& ImageSize() const { return m_ImageSize; }
  // The area of similar colour around (nX, nY) merged into result.mask in
  // place by nMergeMode (0 new, 1 add, 2 subtract, 3 intersect). The
  // engine's result (E_FAIL, mask untouched, for what it refuses), or
  // E_POINTER (printed) without an object or mask pixels.
  HRESULT Apply(tagSelectResult& result, int nX, int nY, float fTolerance, bool bContinuous, bool bAntiAliasing,
                int nMergeMode);

 private:
  ToolImageSize m_ImageSize;
};

}  // namespace selkit
