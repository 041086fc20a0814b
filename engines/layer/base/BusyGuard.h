// The busy lock of one engine object: one call at a time, a call that
// finds another one running on another thread refused at once.
#pragma once

#include <mutex>

namespace Dorvik {
inline namespace VX_LAYER_NS {

// Holds a busy lock for its own lifetime when it could take it at once;
// false when another thread holds it (no lock: always true). The lock is
// recursive: an operation that calls another through the interface
// (Shape's Merge, a slot calling a sibling slot) holds it already.
class CBusyGuard {
 public:
  explicit CBusyGuard(std::recursive_mutex* busy) : m_pBusy(busy), m_bHeld(!busy || busy->try_lock()) {}
  explicit CBusyGuard(std::recursive_mutex& busy) : CBusyGuard(&busy) {}
  ~CBusyGuard() {
    if (m_pBusy && m_bHeld) m_pBusy->unlock();
  }
  CBusyGuard(const CBusyGuard&) = delete;
  CBusyGuard& operator=(const CBusyGuard&) = delete;
  explicit operator bool() const { return m_bHeld; }

 private:
  std::recursive_mutex* m_pBusy;
  bool m_bHeld;
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
