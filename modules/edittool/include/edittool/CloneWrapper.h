// The clone tool over the version-5 photo engine's clone interface.
// It shares the module object's loaders (virtual bases); made on its own it
// has private ones that start empty.
#pragma once

#include "edittool/Loaders.h"

class CloneWrapper : public virtual AmbrelLoader {
 public:
  CloneWrapper();
  ~CloneWrapper();
#ifndef SWIG
  CloneWrapper(const CloneWrapper&) = delete;
  CloneWrapper& operator=(const CloneWrapper&) = delete;
  // Gives back the engine objects the tool still holds, silently when it
  // holds none; the module object calls it before it closes the libraries.
  void m_fnReleaseEngineObjects();
#endif
};
