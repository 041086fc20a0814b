/* A test-only module that carries the buffer script interface next to
 * _PyLevelCache: it makes variables for the reference arguments, reads and
 * writes raw memory, and hands out buffers made by the allocator plug-in. */
%include "project.i"
%include "buffers/BufferScript.i"

%pointer_functions(unsigned int, uintp)

/* Variables for the pointer-reference arguments, freed with delete_. */
%define PROBE_POINTER_VARIABLE(TYPE, NAME)
%inline %{
TYPE* new_##NAME() { return new TYPE(); }
void delete_##NAME(TYPE* p) { delete p; }
TYPE NAME##_value(TYPE* p) { return *p; }
void NAME##_assign(TYPE* p, TYPE value) { *p = value; }
%}
%enddef
PROBE_POINTER_VARIABLE(void*, voidpp)
PROBE_POINTER_VARIABLE(BYTE*, bytepp)
PROBE_POINTER_VARIABLE(BYTE**, byteppp)

%{
#include <cstring>
#include <string>

#include "buffers/BufferAllocator.h"

namespace {
// Opened once and kept: buffers from the plug-in may outlive any caller.
IBufferAllocator* ProbeAllocator(const std::string& plugin) {
  static void* hLib = nullptr;
  static IBufferAllocator* pAllocator = nullptr;
  if (!pAllocator) VxLoadBufferAllocator(plugin.c_str(), hLib, pAllocator);
  return pAllocator;
}
}  // namespace
%}

%inline %{
CQELImageBuffer* PluginImageBuffer(const std::string& plugin, unsigned int w, unsigned int h,
                                   unsigned int bpp) {
  CQELImageBuffer* pBuffer = nullptr;
  if (IBufferAllocator* pAllocator = ProbeAllocator(plugin))
    pAllocator->allocateImageBuffer(pBuffer, w, h, bpp, 0);
  return pBuffer;
}
CQELGifBuffer* PluginGifBuffer(const std::string& plugin) {
  CQELGifBuffer* pBuffer = nullptr;
  if (IBufferAllocator* pAllocator = ProbeAllocator(plugin)) pAllocator->allocateGifBuffer(pBuffer);
  return pBuffer;
}
IEncodeBuffer* PluginEncodeBuffer(const std::string& plugin, unsigned int size) {
  IEncodeBuffer* pBuffer = nullptr;
  if (IBufferAllocator* pAllocator = ProbeAllocator(plugin)) pAllocator->allocateEncodeBuffer(pBuffer, size);
  return pBuffer;
}
%}

/* Raw memory: `poke` writes bytes at an address, `peek` reads them. */
%typemap(in) (const void* pBytes, size_t nBytes) {
  if (!PyBytes_Check($input)) {
    SWIG_exception_fail(SWIG_TypeError, "in method 'poke', argument 2 of type 'bytes'");
  }
  $1 = PyBytes_AS_STRING($input);
  $2 = size_t(PyBytes_GET_SIZE($input));
}
%inline %{
void poke(void* pAddress, const void* pBytes, size_t nBytes) {
  if (pAddress) std::memcpy(pAddress, pBytes, nBytes);
}
PyObject* peek(void* pAddress, size_t nBytes) {
  return PyBytes_FromStringAndSize(static_cast<const char*>(pAddress), pAddress ? Py_ssize_t(nBytes) : 0);
}
// A byte variable holding any address.
void bytepp_point(BYTE** pVariable, void* pAddress) { *pVariable = static_cast<BYTE*>(pAddress); }
%}

/* A second, non-owning pointer object for a buffer a script already holds. */
%inline %{
IImageBuffer* SameImageBuffer(IImageBuffer* pBuffer) { return pBuffer; }
IEncodeBuffer* SameEncodeBuffer(IEncodeBuffer* pBuffer) { return pBuffer; }
%}

