// The clone tool over the version-5 photo engine's clone interface: one
// synchronous call pastes a masked patch of a source image into a target.
// It uses the module object's photo-engine library (a virtual base; made on
// its own it has a private loader that starts empty) but makes an engine
// object of its own with the first clone and keeps it.
// A clone made while another thread's clone on the tool runs is refused
// with the busy answer (E_FAIL), the target untouched. The four buffers are
// locked (in one order whatever their roles), pasted and unlocked with the
// interpreter lock given up.
#pragma once

#include "edittool/Loaders.h"
#ifndef SWIG
#include "edittool/ToolGate.h"
#endif

class IClone;
class IAmbrel2;
class CQELImageBuffer;
typedef struct _object PyObject;

class CloneWrapper :
#ifndef SWIG
    public virtual edittool::ToolCalls,
#endif
    public virtual AmbrelLoader {
 public:
  CloneWrapper();
  // Gives back the tool's engine object (its library is still open then).
  ~CloneWrapper();
  // Clones the source patch, masked, into the target patch of the target
  // image in place. Rectangles are (left, top, right, bottom) tuples or None.
  // A clone the engine cannot start (its size or source step refused, as
  // for a source rectangle that is no 4-tuple) answers as the engine would
  // but leaves the target as it was.
  HRESULT Clone(int nWidth, int nHeight, PyObject* pSrcRect, CQELImageBuffer* pSrcImage, CQELImageBuffer* pSrcMask,
                PyObject* pDstRect, CQELImageBuffer* pDstImage, CQELImageBuffer* pDstMask, int nMode);
#ifndef SWIG
  CloneWrapper(const CloneWrapper&) = delete;
  CloneWrapper& operator=(const CloneWrapper&) = delete;
  // Gives back the engine objects the tool still holds, silently when it
  // holds none; the module object calls it before it closes the libraries.
  void m_fnReleaseEngineObjects();
  HRESULT m_fnFreeClone();

 private:
  HRESULT m_fnLoadClone();

  edittool::CallGate m_Gate;
  IClone* m_pClone = nullptr;
  IAmbrel2* m_pCloneInstance = nullptr;
#endif
};
