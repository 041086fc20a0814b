// The module's wrapper of the engine's mask post-processing. It keeps no
// engine object between calls: each operation makes one, uses it once and
// gives it back (kept for the next call only when the engine file lacks
// its release entry point).
#pragma once

#include "SelectData.h"
#include "ToolWrappers.h"

namespace selkit {

class CPostProcessing : public KeltoTool<IPostProcessing> {
 public:
  // Feathers input into output (radius 2). The engine's result, or
  // E_POINTER (printed) without a loader or an object.
  HRESULT ApplyFeather(KeltoLoader* pKeltoLoader, const tagSelectData& input, const tagSelectData& output);
  // The foreground colours of image under matte into output: planes for a
  // planar image, 3-byte BGR pixels otherwise.
  HRESULT RefineForeground(KeltoLoader* pKeltoLoader, const tagSelectData& image, const tagSelectData& matte,
                           const tagSelectData& output);

 private:
  // The engine object for one call, or E_POINTER (printed).
  HRESULT m_fnAcquire(KeltoLoader* pKeltoLoader);
  // Gives the call's object back and answers hr.
  HRESULT m_fnFinish(KeltoLoader& loader, HRESULT hr);
};

}  // namespace selkit
