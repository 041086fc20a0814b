/*
 * Lets a process-wide callback supply the shared thread pool: setting and reading it are atomic,
 * and StripePool yields null until a callback is set.
 */
#include "imaging/exec/StripePool.h"

#include <atomic>

namespace vxretouch {

bool g_bStripesOn = true;

namespace {
std::atomic<StripePoolSource> s_fnStripePoolSource{nullptr};
}

void SetStripePoolSource(StripePoolSource fnSource) {
  s_fnStripePoolSource.store(fnSource, std::memory_order_release);
}

std::shared_ptr<CThreadPool> StripePool() {
  const StripePoolSource fnSource = s_fnStripePoolSource.load(std::memory_order_acquire);
  return fnSource ? fnSource() : nullptr;
}

}  // namespace vxretouch
