/* _PyQelBufferUtility: the buffer utility object, its records and the
 * per-thread last error. Buffers cross through the shared buffer script
 * interface, so a buffer made by any module is accepted here. */
%include "project.i"
%include "buffers/BufferScript.i"
%include "buffers/TLSErrorCode.i"

%{
#include "PyQelBufferUtility.h"

/* Uninitialize lets the allocator go that other threads' calls use: it
 * waits for them. */
#undef VX_SELF_END
#define VX_SELF_END(name) VxSelfNameIs(name, "PyQelBufferUtility_Uninitialize")
%}

typedef unsigned short WORD;
typedef void* HWND;
typedef unsigned long DWORD;
typedef unsigned int UINT;

/* Pixel bytes for CreateBufferFromRawData: a bytes-like object, whose length
 * is checked, a wrapped "byte *" from native code, which is trusted, or None,
 * the null address, as for every pointer argument. */
%typemap(in, noblock=1) PyObject* pRawPixels {
  if ($input != Py_None && !PyObject_CheckBuffer($input)) {
    void* probe = 0;
    if (!SWIG_IsOK(SWIG_ConvertPtr($input, &probe, $descriptor(byte *), 0))) {
      SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type 'byte *'");
    }
  }
  $1 = $input;
}
%ignore PyQelBufferUtility::CreateBufferFromRawData(byte*, int, int, int);
%extend PyQelBufferUtility {
  CQELImageBuffer* CreateBufferFromRawData(PyObject* pRawPixels, int nWidth, int nHeight, int nBPP) {
    if (PyObject_CheckBuffer(pRawPixels)) {
      Py_buffer view;
      if (PyObject_GetBuffer(pRawPixels, &view, PyBUF_SIMPLE) != 0) {
        PyErr_Clear();
        return nullptr;
      }
      CQELImageBuffer* pBuffer = $self->m_fnCreateBufferFromRawData(
          static_cast<const byte*>(view.buf), uint64_t(view.len), nWidth, nHeight, nBPP);
      PyBuffer_Release(&view);
      return pBuffer;
    }
    void* pData = 0;
    SWIG_ConvertPtr(pRawPixels, &pData, SWIGTYPE_p_byte, 0);
    return $self->CreateBufferFromRawData(static_cast<byte*>(pData), nWidth, nHeight, nBPP);
  }
}

%include "PyQelBufferUtility.h"
