// The photo engine's blur interface as an effect holds it: asked of the
// calling thread's engine loader on first use, kept until it is handed back
// to the loader that lent it.
#pragma once

#include <memory>

#include "platform/VxResult.h"

class AmbrelLoader;
class IBlur;

class CBlurEngineLease {
 public:
  CBlurEngineLease() = default;
  ~CBlurEngineLease() { Return(); }
  CBlurEngineLease(const CBlurEngineLease&) = delete;
  CBlurEngineLease& operator=(const CBlurEngineLease&) = delete;

  // S_OK at once while held; otherwise the loader's answer.
  HRESULT Obtain(int nVersion);
  void Return();
  IBlur* Get() const { return m_pBlur; }

 private:
  IBlur* m_pBlur = nullptr;
  std::shared_ptr<AmbrelLoader> m_pLoader;
};
