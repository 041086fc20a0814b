#include "face/base/HostCallbacks.h"

#include <atomic>

namespace face {
inline namespace VX_FACE_NS {

namespace {

// Set once before the analysis threads read them; atomic so that a late
// change is seen whole.
std::atomic<SV_FuncRequestImageSizeType> g_sizeCallback{nullptr};
std::atomic<SV_FuncRequestImageBufferType> g_bufferCallback{nullptr};
std::atomic<void*> g_context{nullptr};
std::atomic<SV_FuncRequestImageSizeExType> g_sizeCallbackEx{nullptr};
std::atomic<SV_FuncRequestImageBufferExType> g_bufferCallbackEx{nullptr};

}  // namespace

void SetHostImageSizeCallback(SV_FuncRequestImageSizeType callback) { g_sizeCallback = callback; }
void SetHostImageBufferCallback(SV_FuncRequestImageBufferType callback) { g_bufferCallback = callback; }
void SetHostCallbackContext(void* context) { g_context = context; }
void SetHostImageSizeCallbackEx(SV_FuncRequestImageSizeExType callback) { g_sizeCallbackEx = callback; }
void SetHostImageBufferCallbackEx(SV_FuncRequestImageBufferExType callback) { g_bufferCallbackEx = callback; }

bool HostCanGiveImageSize() {
  return g_sizeCallback.load() != nullptr || (g_context.load() != nullptr && g_sizeCallbackEx.load() != nullptr);
}

int32_t HostRequestImageSize(const char* path, uint32_t& width, uint32_t& height) {
  if (const auto plain = g_sizeCallback.load()) return plain(path, &width, &height);
  void* const context = g_context.load();
  const auto ex = g_sizeCallbackEx.load();
  if (context != nullptr && ex != nullptr) return ex(context, path, &width, &height);
  return 0;
}

int32_t HostRequestImageBuffer(const char* path, unsigned char* buffer, uint32_t width, uint32_t height,
                               uint32_t stride) {
  if (const auto plain = g_bufferCallback.load()) return plain(path, buffer, width, height, stride);
  void* const context = g_context.load();
  const auto ex = g_bufferCallbackEx.load();
  if (context != nullptr && ex != nullptr) return ex(context, path, buffer, width, height, stride);
  return 0;
}

}  // namespace VX_FACE_NS
}  // namespace face
