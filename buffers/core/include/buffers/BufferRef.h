// A counted reference to a buffer (image, animation or encoded): copying
// adds a reference, destruction gives one back, so a failure path needs no
// Release of its own. `Detach` hands the reference to a caller that keeps it
// (a buffer returned to a script).
#pragma once

#include <utility>

template <class Buffer>
class BufferRef {
 public:
  BufferRef() = default;
  // Takes over a reference the caller already holds (a new buffer).
  static BufferRef Adopt(Buffer* pBuffer) {
    BufferRef r;
    r.m_pBuffer = pBuffer;
    return r;
  }
  // Adds a reference of its own.
  static BufferRef Share(Buffer* pBuffer) {
    if (pBuffer) pBuffer->AddRef();
    return Adopt(pBuffer);
  }
  BufferRef(const BufferRef& o) : m_pBuffer(o.m_pBuffer) {
    if (m_pBuffer) m_pBuffer->AddRef();
  }
  BufferRef(BufferRef&& o) noexcept : m_pBuffer(std::exchange(o.m_pBuffer, nullptr)) {}
  BufferRef& operator=(BufferRef o) noexcept {
    std::swap(m_pBuffer, o.m_pBuffer);
    return *this;
  }
  ~BufferRef() { Reset(); }

  void Reset() {
    if (Buffer* p = std::exchange(m_pBuffer, nullptr)) p->Release();
  }
  Buffer* Detach() { return std::exchange(m_pBuffer, nullptr); }
  Buffer* Get() const { return m_pBuffer; }
  Buffer* operator->() const { return m_pBuffer; }
  explicit operator bool() const { return m_pBuffer != nullptr; }
  // Where an allocator writes a new buffer; any held one is given back first.
  Buffer*& Out() {
    Reset();
    return m_pBuffer;
  }

 private:
  Buffer* m_pBuffer = nullptr;
};
