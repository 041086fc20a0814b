// The skin-retouch tool over the skin engine.
// It shares the module object's loaders (virtual bases); made on its own it
// has private ones that start empty.
#pragma once

#include "edittool/Loaders.h"

class SkinBeautifyWrapper : public virtual BufferAllocatorLoader, public virtual FarynLoader {
 public:
  SkinBeautifyWrapper();
  ~SkinBeautifyWrapper();
#ifndef SWIG
  SkinBeautifyWrapper(const SkinBeautifyWrapper&) = delete;
  SkinBeautifyWrapper& operator=(const SkinBeautifyWrapper&) = delete;
  // Gives back the engine objects the tool still holds, silently when it
  // holds none; the module object calls it before it closes the libraries.
  void m_fnReleaseEngineObjects();
#endif
};
