// The multi-frame HDR tool over the version-5 photo engine's HDR interface.
// It shares the module object's loaders (virtual bases); made on its own it
// has private ones that start empty.
#pragma once

#include "edittool/Loaders.h"

class IMultiFrameHdr;

class MHDR : public virtual BufferAllocatorLoader, public virtual AmbrelLoader {
 public:
  MHDR();
  ~MHDR();
#ifndef SWIG
  MHDR(const MHDR&) = delete;
  MHDR& operator=(const MHDR&) = delete;
  // Gives the HDR frames and interface back; E_POINTER (printed) while the
  // tool holds no interface.
  HRESULT ReleaseMutiFrameHDR();

 protected:
  IMultiFrameHdr* m_pMultiFrameHDR = nullptr;
#endif
};
