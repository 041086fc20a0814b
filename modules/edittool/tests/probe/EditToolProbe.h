// A test-only class whose methods take the argument types the edit tools
// declare, so the module's conversions are tested before the tools that
// use them exist. Each method answers what it received.
#pragma once

#include "edittool/PyEditToolkit.h"

class CQELImageBuffer;
typedef struct _object PyObject;

class EditToolProbe {
 public:
  EditToolProbe() = default;
  ~EditToolProbe() = default;
  // The clone tool's argument list: 1 for each buffer given, 10 for each
  // rectangle that is not None, added to the three ints.
  int Clone(int nWidth, int nHeight, PyObject* pSrcRect, CQELImageBuffer* pSrcImage, CQELImageBuffer* pSrcMask,
            PyObject* pDstRect, CQELImageBuffer* pDstImage, CQELImageBuffer* pDstMask, int nMode);
  double Float(float fValue) { return fValue; }
  int Bool(bool bValue) { return bValue ? 1 : 0; }
  // The photo engine handle as the loader, or the tool's loader, holds it.
  void* Loader(AmbrelLoader* pLoader) { return pLoader ? pLoader->GetAmbrelHandle() : nullptr; }
  void* Tool(CAFWrapper* pTool) { return pTool ? pTool->GetAmbrelHandle() : nullptr; }
};
