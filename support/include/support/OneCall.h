// One call at a time on an object: the object's busy lock, taken for the
// holder's scope when it is free at once or already held by the calling
// thread (the lock is recursive: an operation that calls a sibling through
// the object's own interface holds it already). A call that finds another
// thread's call running is refused by its caller with the object's busy
// answer, touching nothing; no call waits.
#pragma once

#include <mutex>

#include "platform/VxBusyGuard.h"

namespace vxsupport {

// The text of the busy answer a script's call is refused with where it
// raises one.
inline constexpr char kBusyText[] = "Busy with a call on another thread";

// The platform's busy guard over an object's recursive busy lock.
class OneCall : public vxplatform::TryHold<std::recursive_mutex> {
 public:
  using TryHold::TryHold;
};

}  // namespace vxsupport

// The first line of a call held for its scope by the busy lock `lock`: the
// enclosing function returns `answer` (nothing for a void function) when
// another thread's call holds it.
#define VX_ONE_CALL_OR(lock, answer)         \
  const vxsupport::OneCall vxOneCall_(lock); \
  if (!vxOneCall_) return answer
