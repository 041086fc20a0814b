// What the finishing effects' whole-picture passes share: timed steps that
// log their label, working buffers from the C allocator, and the failure
// messages of a pass.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"
#include "imaging/common/RetouchDebug.h"

namespace finishing {

// Times one step and logs it with its label when it ends.
class StepTimer {
 public:
  explicit StepTimer(const wchar_t* label) : m_label(label), m_start(std::chrono::steady_clock::now()) {}
  ~StepTimer() {
    if (!m_label) return;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count();
    DebugMsg(" %ls - spend time %lf", m_label, static_cast<double>(ms) / 1000.0);
  }
  // A step that failed before its end logs no time.
  void Dismiss() { m_label = nullptr; }
  StepTimer(const StepTimer&) = delete;
  StepTimer& operator=(const StepTimer&) = delete;

 private:
  const wchar_t* m_label;
  std::chrono::steady_clock::time_point m_start;
};

// A one-channel (rows packed) or four-channel working buffer in the working
// space, zeroed; null pixels when it cannot be had.
inline tagPixelBuffer NewBuffer(int w, int h, int channels) {
  tagPixelBuffer b;
  b.nWidth = w;
  b.nHeight = h;
  b.nChannelNumber = channels;
  b.nStride = w * channels;
  b.nColorDepth = 16;
  b.nChannelBoundary = 65535;
  b.eColorSpace = ROMMRGB_SPACE;
  b.pBuffer = static_cast<PIXEL*>(std::calloc(static_cast<size_t>(std::max(w, 1)) * std::max(h, 1) * channels,
                                              sizeof(PIXEL)));
  return b;
}

inline void FreeBuffer(tagPixelBuffer& b) {
  std::free(b.pBuffer);
  b.pBuffer = nullptr;
}

// One timed step of a chain that stops at the first failure.
template <class F>
void Step(HRESULT& hr, const wchar_t* label, F f) {
  if (hr < 0) return;
  StepTimer t(label);
  hr = f();
}

inline HRESULT Failed(HRESULT hr) {
  DebugMsg(" Error %lx", static_cast<unsigned long>(static_cast<uint32_t>(hr)));
  return hr;
}

// The buffer's no-memory line alone, where no error line follows it.
inline HRESULT BufferNoMemory() {
  DebugMsg("[Assert][_ChkPtrRtnNoMemory_] dst.pBuffer is nullptr!");
  return E_OUTOFMEMORY;
}

inline HRESULT NoMemory() {
  DebugMsg("[Assert][_ChkPtrRtnNoMemory_] dst.pBuffer is nullptr!");
  return Failed(E_OUTOFMEMORY);
}

}  // namespace finishing
