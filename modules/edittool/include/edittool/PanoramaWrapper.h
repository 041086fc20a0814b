// The panorama tool over the panorama engine.
// It shares the module object's loaders (virtual bases); made on its own it
// has private ones that start empty.
#pragma once

#include "edittool/Loaders.h"

class PanoramaWrapper : public virtual BufferAllocatorLoader, public virtual PanoramaLoader {
 public:
  PanoramaWrapper();
  ~PanoramaWrapper();
#ifndef SWIG
  PanoramaWrapper(const PanoramaWrapper&) = delete;
  PanoramaWrapper& operator=(const PanoramaWrapper&) = delete;
  // Gives back the engine objects the tool still holds, silently when it
  // holds none; the module object calls it before it closes the libraries.
  void m_fnReleaseEngineObjects();
#endif
};
