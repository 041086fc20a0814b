// The cinemagraph tool over the panorama engine's cinemagraph interface.
// It shares the module object's loaders (virtual bases); made on its own it
// has private ones that start empty.
#pragma once

#include "edittool/Loaders.h"

class CinemaGraphWrapper : public virtual BufferAllocatorLoader, public virtual PanoramaLoader {
 public:
  CinemaGraphWrapper();
  ~CinemaGraphWrapper();
#ifndef SWIG
  CinemaGraphWrapper(const CinemaGraphWrapper&) = delete;
  CinemaGraphWrapper& operator=(const CinemaGraphWrapper&) = delete;
  // Gives back the engine objects the tool still holds, silently when it
  // holds none; the module object calls it before it closes the libraries.
  void m_fnReleaseEngineObjects();
#endif
};
