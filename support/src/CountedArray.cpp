#include "support/CountedArray.h"

#include <mutex>
#include <unordered_map>

namespace vxsupport {
namespace counted {
namespace {

std::mutex& Mutex() {
  static std::mutex m;
  return m;
}
// Never destroyed: arrays a script still holds at exit are freed after the
// carrier's statics.
std::unordered_map<const void*, size_t>& Live() {
  static auto* live = new std::unordered_map<const void*, size_t>();
  return *live;
}

}  // namespace

bool Register(const void* p, size_t nElements) {
  try {
    std::lock_guard<std::mutex> lock(Mutex());
    Live()[p] = nElements;
    return true;
  } catch (...) {
    return false;
  }
}

bool Unregister(const void* p) {
  std::lock_guard<std::mutex> lock(Mutex());
  return Live().erase(p) != 0;
}

int64_t LengthOf(const void* p) {
  std::lock_guard<std::mutex> lock(Mutex());
  auto found = Live().find(p);
  return found == Live().end() ? -1 : int64_t(found->second);
}

}  // namespace counted
}  // namespace vxsupport
