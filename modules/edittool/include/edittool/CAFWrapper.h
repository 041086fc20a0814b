// The content-aware fill tool over the version-5 photo engine's fill interface.
// It shares the module object's loaders (virtual bases); made on its own it
// has private ones that start empty.
#pragma once

#include "edittool/Loaders.h"

class IFill;

class CAFWrapper : public virtual BufferAllocatorLoader, public virtual AmbrelLoader {
 public:
  CAFWrapper();
  ~CAFWrapper();
#ifndef SWIG
  CAFWrapper(const CAFWrapper&) = delete;
  CAFWrapper& operator=(const CAFWrapper&) = delete;
  // Gives the fill's images and interface back; E_POINTER (printed) while
  // the tool holds no interface.
  HRESULT ReleaseFillImage();

 protected:
  IFill* m_pContentAwareFill = nullptr;
#endif
};
