// A selection mask corrected as the photo is: the editor's lens settings
// ("LensCrt"), then its crop and rotation ("CrpRte").
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdlib>
#include <cstring>

#include "definitions/CropRotateSettings.h"
#include "MaskLensCorrect.h"
#include "PySelectionKit.h"
#include "ScriptValues.h"
#include "definitions/SharedConstants.h"
#include "buffers/BufferAllocator.h"
#include "buffers/BufferLock.h"
#include "support/PyCallback.h"

using namespace selkit;

namespace {

// The dictionary under `szKey`, or null (no error left behind).
PyObject* SubDict(PyObject* pDict, const char* szKey) {
  // The lookup returns a borrowed reference, so neither this function nor its callers release the
  // result; it stays valid only while the outer dictionary holds it.
  PyObject* pValue = PyDict_Check(pDict) ? PyDict_GetItemString(pDict, szKey) : nullptr;
  return pValue && PyDict_Check(pValue) ? pValue : nullptr;
}

// "i" of the value under `szKey` into n when present and an int.
void ReadInt(PyObject* pDict, const char* szKey, int& n) {
  // A missing key, a value of another type or one too large for an int leaves n as it was, so the
  // caller's default stands.
  PyObject* pValue = PyDict_GetItemString(pDict, szKey);
  if (pValue && !PyArg_Parse(pValue, "i", &n)) PyErr_Clear();
}

// The "CrpRct" rectangle of a "CrpRte" dictionary; false without one.
bool ReadCropRect(PyObject* pCrop, int& nLeft, int& nTop, int& nWidth, int& nHeight) {
  PyObject* pRect = PyDict_GetItemString(pCrop, "CrpRct");
  if (!pRect) return false;
  // Only a tuple of four numbers is accepted; a list counts as no rectangle. The numbers are
  // stored one by one: (1, 2, "x", 4) fails after nLeft and nTop have been set to 1 and 2.
  if (PyArg_ParseTuple(pRect, "iiii", &nLeft, &nTop, &nWidth, &nHeight)) return true;
  PyErr_Clear();
  return false;
}

}  // namespace

// Gives the size the corrected mask will have, so that the caller can allocate it before any pixel
// work. The input size is the default, and each non-zero side of the crop rectangle replaces its
// own side alone: an 800 x 600 mask with CrpRct (10, 20, 400, 0) gives 400 x 600.
// ApplyMaskCorrection fills in a zero side the same way, and the two rules must stay in step.
HRESULT PySelectionKit::m_fnGetMaskCorrectOutputWidthHeight(PyObject* pPyoMaskCorrect, int nInputWidth,
                                                            int nInputHeight, int& nOutputWidth, int& nOutputHeight) {
  if (!pPyoMaskCorrect) {
    PrintNullPointer("pPyoMaskCorrect");
    return E_POINTER;
  }
  nOutputWidth = nInputWidth;
  nOutputHeight = nInputHeight;
  if (PyObject* pCrop = SubDict(pPyoMaskCorrect, "CrpRte")) {
    int nLeft = 0, nTop = 0, nWidth = 0, nHeight = 0;
    ReadCropRect(pCrop, nLeft, nTop, nWidth, nHeight);
    // A negative size would be asked of the allocator and index outside the work mask.
    if (nWidth < 0 || nHeight < 0) {
      PrintFailedCall("CrpRct width or height below 0", E_INVALIDARG);
      return E_INVALIDARG;
    }
    if (nWidth) nOutputWidth = nWidth;
    if (nHeight) nOutputHeight = nHeight;
  }
  dprintf(" Mask Corrected Output Width/Height : (%d, %d)", nOutputWidth, nOutputHeight);
  return S_OK;
}

namespace {

// The settings of one correction, read from the dictionary while the
// interpreter lock is held so that the pixel work can run without it.
struct MaskCorrectionSettings {
  // Set when the dictionary holds a lens section, even one with no usable keys; the correction
  // then runs with the default settings.
  bool bLens = false;
  LensWarpOperand lens;
  bool bCrop = false;
  tagCropRotateSetting crop;
};

// Must be called with the interpreter lock held. It copies the values out of the dictionaries, so
// the result can be used after the lock is given up.
MaskCorrectionSettings ReadMaskCorrection(PyObject* pPyoMaskCorrect) {
  MaskCorrectionSettings settings;
  if (PyObject* pLens = SubDict(pPyoMaskCorrect, "LensCrt")) {
    settings.bLens = true;
    tagLensCorrectSetting& s = settings.lens.setting;
    ReadInt(pLens, "LCDist", s.nDistortion);
    ReadInt(pLens, "LCVer", s.nVertical);
    ReadInt(pLens, "LCHor", s.nHorizontal);
    ReadInt(pLens, "LCCARed", s.nCARed);
    ReadInt(pLens, "LCCABlue", s.nCABlue);
    dprintf("[m_fnMaskCorrection] LensCrt %d %d %d %d %d", s.nDistortion, s.nVertical, s.nHorizontal, s.nCARed,
            s.nCABlue);
  }
  if (PyObject* pCrop = SubDict(pPyoMaskCorrect, "CrpRte")) {
    settings.bCrop = true;
    tagCropRotateSetting& c = settings.crop;
    if (PyObject* pAngle = PyDict_GetItemString(pCrop, "RtAgl"))
      if (!PyArg_Parse(pAngle, "f", &c.fAngle)) PyErr_Clear();
    // The result is not needed: without a rectangle the fields keep their defaults, and a zero
    // width or height is resolved once the work mask's size is known.
    ReadCropRect(pCrop, c.nLeft, c.nTop, c.nWidth, c.nHeight);
    dprintf("[m_fnMaskCorrection] CrpRte %f (%d, %d, %d, %d)", double(c.fAngle), c.nLeft, c.nTop, c.nWidth,
            c.nHeight);
  }
  return settings;
}

// The pixel work of a correction; no script object is touched.
HRESULT ApplyMaskCorrection(CSelectionTool& m_SelectionTool, MaskCorrectionSettings settings,
                            const tagSelectData& input, const tagSelectData& output) {
  // The lens step writes into this work mask, which has the input's size, and the crop step reads
  // from it. When a step is not requested a plain copy takes its place, so the data follows the
  // same route in all four combinations.
  tagSelectData bufferData;
  m_fnImageBufferToSelectData(input.nWidth, input.nHeight, 1, false, bufferData);
  const int64_t nWork = CheckedBufferBytes(input.nWidth, input.nHeight, 1);
  // The work mask starts as zeros, so a pixel the lens step does not write counts as unselected. A
  // size that is refused or zero ends in the same null as a failed allocation.
  bufferData.pBuffer = nWork > 0 ? static_cast<unsigned char*>(std::calloc(size_t(nWork), 1)) : nullptr;
  if (!bufferData.pBuffer) {
    dprintf("[m_fnMaskCorrection] bufferData - new buffer error !!");
    return E_OUTOFMEMORY;
  }
  if (settings.bLens) {
    LensWarpOperand& maskCorrecSetting = settings.lens;
    // The operand passes through a void pointer, so the compiler cannot check it against the
    // operation: MASK_LENSCORRECT goes with a LensWarpOperand and MASK_CROPROTATE below with a
    // tagCropRotateSetting.
    SELKIT_CHECKED(m_SelectionTool.SelectionMaskOperation(input, input, MASK_LENSCORRECT,
                                                          (void*)&maskCorrecSetting, bufferData));
  } else {
    dprintf("[m_fnMaskCorrection] no lens correction effect");
    // Copied row by row because the input may have padding after each row while the work mask has
    // none.
    for (int64_t y = 0; y < input.nHeight; ++y)
      std::memcpy(bufferData.pBuffer + y * bufferData.nStride, input.pBuffer + y * input.nStride,
                  size_t(input.nWidth));
  }
  if (settings.bCrop) {
    tagCropRotateSetting& croprotate = settings.crop;
    // A zero side means the full side of the work mask. This writes to the settings, which is why
    // the function takes them by value.
    if (croprotate.nWidth == 0) croprotate.nWidth = bufferData.nWidth;
    if (croprotate.nHeight == 0) croprotate.nHeight = bufferData.nHeight;
    SELKIT_CHECKED(m_SelectionTool.SelectionMaskOperation(bufferData, bufferData, MASK_CROPROTATE,
                                                          (void*)&croprotate, output));
  } else {
    dprintf("[m_fnMaskCorrection] no crop effect");
    // Limited to what both masks hold: with 50 output rows of stride 100 and 60 work rows of
    // stride 80, 50 rows of 80 bytes are copied and the rest of the output is left alone.
    const int64_t nRows = std::min<int64_t>(output.nHeight, bufferData.nHeight);
    const size_t nRow = size_t(std::min(output.nStride, bufferData.nStride));
    for (int64_t y = 0; y < nRows; ++y)
      std::memcpy(output.pBuffer + y * output.nStride, bufferData.pBuffer + y * bufferData.nStride, nRow);
  }
  // This function owns the work mask, so a return added after the allocation has to free it too.
  std::free(bufferData.pBuffer);
  return S_OK;
}

}  // namespace

// For callers that already have the pixels at hand. It must be entered with the interpreter lock
// held, because the settings are read before the lock is given up for the pixel work.
HRESULT PySelectionKit::m_fnMaskCorrection(PyObject* pPyoMaskCorrect, const tagSelectData& input,
                                           const tagSelectData& output) {
  if (!input.pBuffer) {
    PrintNullPointer("input.pBuffer");
    return E_POINTER;
  }
  if (!pPyoMaskCorrect) {
    PrintNullPointer("pPyoMaskCorrect");
    return E_POINTER;
  }
  const MaskCorrectionSettings settings = ReadMaskCorrection(pPyoMaskCorrect);
  PyAutoUnlock unlock;
  return ApplyMaskCorrection(m_SelectionTool, settings, input, output);
}

CQELImageBuffer* PySelectionKit::Selection_MaskCorrection(CQELImageBuffer* pMaskBuffer, PyObject* pPyoMaskCorrect) {
  SELKIT_ONE_CALL_OR(nullptr);
  // A mask is one byte a pixel; the rows of any other buffer are not its.
  if (!pMaskBuffer || !pPyoMaskCorrect || !m_pBufferAllocator || pMaskBuffer->GetBytesPerPixel() != 1) return nullptr;
  const int nWidth = int(pMaskBuffer->GetWidth()), nHeight = int(pMaskBuffer->GetHeight());
  int unOutputWidth = 0, unOutputHeight = 0;
  if (m_fnGetMaskCorrectOutputWidthHeight(pPyoMaskCorrect, nWidth, nHeight, unOutputWidth, unOutputHeight) != S_OK)
    return nullptr;
  // Both sizes are checked before anything is allocated: the output size is for the new buffer,
  // the input size for the work mask.
  if (CheckedBufferBytes(unOutputWidth, unOutputHeight, 1) < 0 || CheckedBufferBytes(nWidth, nHeight, 1) < 0)
    return nullptr;
  // Reads the settings here instead of calling m_fnMaskCorrection, which would need the
  // interpreter lock at a point where the buffer locks are already held.
  const MaskCorrectionSettings settings = ReadMaskCorrection(pPyoMaskCorrect);
  // From here on no script object is touched: the buffers' locks are taken
  // without the interpreter lock, which a thread holding one may wait for.
  PyAutoUnlock unlock;
  HRESULT hr = S_OK;
  CQELImageBuffer* pOutBuffer = NewBuffer(m_pBufferAllocator, unOutputWidth, unOutputHeight, 1, hr);
  if (hr < 0)
    PrintFailedCall(
        "m_pBufferAllocator->allocateImageBuffer(pOutBuffer, unOutputWidth, unOutputHeight, Vx_PIXEL_1BYTES)", hr);
  if (!pOutBuffer) {
    dprintf(" Can't get the memory for the pOutBuffer");
    return nullptr;
  }
  {
    BufferLock inputLock(pMaskBuffer), outputLock(pOutBuffer);
    tagSelectData inputData, outputData;
    m_fnImageBufferToSelectData(nWidth, nHeight, 1, false, inputData);
    m_fnImageBufferToSelectData(unOutputWidth, unOutputHeight, 1, false, outputData);
    inputData.pBuffer = inputLock.Data();
    outputData.pBuffer = outputLock.Data();
    // The comma expression prints the null pointer line and yields E_POINTER, so a missing input
    // meets the same check as a failed correction.
    const HRESULT hrCorrect = inputData.pBuffer ? ApplyMaskCorrection(m_SelectionTool, settings, inputData, outputData)
                                                : (PrintNullPointer("input.pBuffer"), E_POINTER);
    // A failure is only logged; the output buffer is returned to the caller all the same.
    if (hrCorrect < 0) PrintFailedCall("m_fnMaskCorrection(pPyoMaskCorrect, inputData, outputData)", hrCorrect);
  }
  return pOutBuffer;
}
