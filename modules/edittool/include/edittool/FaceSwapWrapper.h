// The face-swap tool over the face-swap engine.
// It shares the module object's loaders (virtual bases); made on its own it
// has private ones that start empty.
#pragma once

#include "edittool/Loaders.h"

class FaceSwapWrapper : public virtual BufferAllocatorLoader, public virtual YoskaLoader {
 public:
  FaceSwapWrapper();
  ~FaceSwapWrapper();
#ifndef SWIG
  FaceSwapWrapper(const FaceSwapWrapper&) = delete;
  FaceSwapWrapper& operator=(const FaceSwapWrapper&) = delete;
  // Gives back the engine objects the tool still holds, silently when it
  // holds none; the module object calls it before it closes the libraries.
  void m_fnReleaseEngineObjects();
#endif
};
