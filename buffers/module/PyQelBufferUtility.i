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

/* The methods with defaulted arguments take one binding each, so that a
 * value of the wrong type is named by its own argument; a call with a count
 * that no form takes is refused naming the forms, as for the overloaded
 * ComposeWithBuffer. */
%feature("compactdefaultargs") PyQelBufferUtility::GetEmptyBuffer;
%feature("compactdefaultargs") PyQelBufferUtility::ConvertImageBufferAllocateType;
%feature("compactdefaultargs") PyQelBufferUtility::ComposeWithSetting;
%feature("compactdefaultargs") PyQelBufferUtility::CopyImageBuffer;
%feature("compactdefaultargs") PyQelBufferUtility::UpdateAlphaChannelByMask;
%feature("compactdefaultargs") PyQelBufferUtility::GetPixelInfo;

%include "PyQelBufferUtility.h"

%include "OverloadGate.i"
%{
static const VxOverloadRow g_VxUtilityForms[] = {
  {"PyQelBufferUtility_GetEmptyBuffer", VxArgCountRange(4, 5),
   "    GetEmptyBuffer(int,int,int,bool)\n    GetEmptyBuffer(int,int,int)\n"},
  {"PyQelBufferUtility_ConvertImageBufferAllocateType", VxArgCountRange(2, 4),
   "    ConvertImageBufferAllocateType(CQELImageBuffer *,int,bool)\n"
   "    ConvertImageBufferAllocateType(CQELImageBuffer *,int)\n"
   "    ConvertImageBufferAllocateType(CQELImageBuffer *)\n"},
  {"PyQelBufferUtility_ComposeWithBuffer", VxArgCounts({7, 9}),
   "    ComposeWithBuffer(CQELImageBuffer *,CQELImageBuffer *,int,int,float,int)\n"
   "    ComposeWithBuffer(CQELImageBuffer *,CQELImageBuffer *,int,int,int,int,float,int)\n"},
  {"PyQelBufferUtility_ComposeWithSetting", VxArgCountRange(9, 11),
   "    ComposeWithSetting(CQELImageBuffer *,PyObject *,int,int,DWORD,float,int,int,int,int)\n"
   "    ComposeWithSetting(CQELImageBuffer *,PyObject *,int,int,DWORD,float,int,int,int)\n"
   "    ComposeWithSetting(CQELImageBuffer *,PyObject *,int,int,DWORD,float,int,int)\n"},
  {"PyQelBufferUtility_CopyImageBuffer", VxArgCountRange(3, 4),
   "    CopyImageBuffer(CQELImageBuffer *,CQELImageBuffer *,bool)\n"
   "    CopyImageBuffer(CQELImageBuffer *,CQELImageBuffer *)\n"},
  {"PyQelBufferUtility_UpdateAlphaChannelByMask", VxArgCountRange(5, 6),
   "    UpdateAlphaChannelByMask(CQELImageBuffer *,CQELImageBuffer *,int,int,bool)\n"
   "    UpdateAlphaChannelByMask(CQELImageBuffer *,CQELImageBuffer *,int,int)\n"},
  {"PyQelBufferUtility_GetPixelInfo", VxArgCountRange(4, 5),
   "    GetPixelInfo(CQELImageBuffer *,int,int,unsigned int const)\n"
   "    GetPixelInfo(CQELImageBuffer *,int,int)\n"},
};
%}
%init %{
  if (!VxGateOverloads(m, d, g_VxUtilityForms)) return NULL;
%}
