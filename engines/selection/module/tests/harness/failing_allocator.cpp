// A buffer allocator that has no memory to give: every request answers the
// modules' out-of-memory code with a null buffer.
#include <new>

#include "buffers/BufferAllocator.h"

namespace {

constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x82000002);

class FailingAllocator final : public IBufferAllocator {
 public:
  HRESULT allocateImageBuffer(CQELImageBuffer*& p, uint, uint, uint, int) override { return Fail(p); }
  HRESULT allocateFileMappingBuffer(CQELImageBuffer*& p, uint, uint, uint, int) override { return Fail(p); }
  HRESULT allocateEncodeBuffer(IEncodeBuffer*& p, uint) override { return Fail(p); }
  // Takes no route through Fail: only the code is returned, and the caller's pointer keeps the
  // value it came with.
  HRESULT copyImageBuffer(CQELImageBuffer*&, BYTE*, int, unsigned long long, bool) override { return kOutOfMemory; }
  HRESULT allocateGifBuffer(CQELGifBuffer*& p) override { return Fail(p); }

 private:
  // The template lets one body serve the image, encode and gif pointers; p is a reference, so it
  // is the caller's own pointer that gets cleared.
  template <class T>
  static HRESULT Fail(T*& p) {
    p = nullptr;
    return kOutOfMemory;
  }
};

}  // namespace

extern "C" {
__attribute__((visibility("default"))) IBufferAllocator* CreateVxBufferAllocator() {
  return new (std::nothrow) FailingAllocator;
}
__attribute__((visibility("default"))) void DeleteVxBufferAllocator(IBufferAllocator* p) {
  // The cast makes the delete run on the concrete type, so p must come from
  // CreateVxBufferAllocator; null does nothing.
  delete static_cast<FailingAllocator*>(p);
}
}
