// A stand-in buffer allocator for the layer module's tests, copied into a
// private tree as VxBufferAllocator.so. Its image buffers are real ones
// (zero-filled, one reference); each of its two calls and its deletion is
// written as a line to the file VX_LAYER_FAKE_LOG names, beside the fake
// engine's lines. FAKE_ALLOCATOR_FORM 1 builds a library without the
// factory, 2 one whose factory makes nothing.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "buffers/BufferAllocator.h"
#include "platform/VxExport.h"

#ifndef FAKE_ALLOCATOR_FORM
#define FAKE_ALLOCATOR_FORM 0
#endif

namespace {

constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x82000002);

void LifeLine(const char* szFormat, uint w = 0, uint h = 0, uint bpp = 0) {
  const char* szPath = std::getenv("VX_LAYER_FAKE_LOG");
  if (!szPath || !*szPath) return;
  if (FILE* f = std::fopen(szPath, "a")) {
    std::fprintf(f, szFormat, w, h, bpp);
    std::fputc('\n', f);
    std::fclose(f);
  }
}

class FakeAllocator final : public IBufferAllocator {
 public:
  HRESULT allocateImageBuffer(CQELImageBuffer*& p, uint w, uint h, uint bpp, int) override {
    LifeLine("allocateImageBuffer %u %u %u", w, h, bpp);
    return Make(p, w, h, bpp, false);
  }
  HRESULT allocateFileMappingBuffer(CQELImageBuffer*& p, uint w, uint h, uint bpp, int) override {
    LifeLine("allocateFileMappingBuffer %u %u %u", w, h, bpp);
    return Make(p, w, h, bpp, true);
  }
  HRESULT allocateEncodeBuffer(IEncodeBuffer*& p, uint) override {
    p = nullptr;
    return kOutOfMemory;
  }
  HRESULT copyImageBuffer(CQELImageBuffer*&, BYTE*, int, unsigned long long, bool) override { return E_POINTER; }
  HRESULT allocateGifBuffer(CQELGifBuffer*& p) override {
    p = nullptr;
    return kOutOfMemory;
  }

 private:
  static HRESULT Make(CQELImageBuffer*& p, uint w, uint h, uint bpp, bool bMapping) {
    p = new (std::nothrow) CQELImageBuffer();
    if (!p) return kOutOfMemory;
    if (bMapping ? p->FileMappingAllocate(w, h, bpp, 0) : p->Allocate(w, h, bpp, 0)) return S_OK;
    delete p;
    p = nullptr;
    return kOutOfMemory;
  }
};

}  // namespace

extern "C" {

#if FAKE_ALLOCATOR_FORM != 1
VX_EXPORT IBufferAllocator* CreateVxBufferAllocator() {
#if FAKE_ALLOCATOR_FORM == 2
  return nullptr;
#else
  return new (std::nothrow) FakeAllocator;
#endif
}
#endif

VX_EXPORT void DeleteVxBufferAllocator(IBufferAllocator* p) {
  if (!p) return;
  delete static_cast<FakeAllocator*>(p);
  LifeLine("allocator deleted");
}

}  // extern "C"
