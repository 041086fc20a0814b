// The burst-shot tool over the panorama engine's burst-shot interface.
// It shares the module object's loaders (virtual bases); made on its own it
// has private ones that start empty.
#pragma once

#include "edittool/Loaders.h"

class BurstShotWrapper : public virtual BufferAllocatorLoader, public virtual PanoramaLoader {
 public:
  BurstShotWrapper();
  ~BurstShotWrapper();
#ifndef SWIG
  BurstShotWrapper(const BurstShotWrapper&) = delete;
  BurstShotWrapper& operator=(const BurstShotWrapper&) = delete;
  // Gives back the engine objects the tool still holds, silently when it
  // holds none; the module object calls it before it closes the libraries.
  void m_fnReleaseEngineObjects();
#endif
};
