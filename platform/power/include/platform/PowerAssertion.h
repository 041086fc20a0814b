// A power assertion that keeps the display awake: an "idle" inhibitor lock
// of the login manager (org.freedesktop.login1) on the system bus. The lock
// is a file descriptor; while it is open the assertion holds, closing it
// releases it. The bus address is DBUS_SYSTEM_BUS_ADDRESS when set, else the
// system bus's standard socket.
#pragma once

#include <string>

namespace vxpower {

class PowerAssertion {
 public:
  // Takes the lock with `who` and `why` as the inhibitor's texts. False (and
  // nothing held, `error` set) when there is no bus, no login manager or the
  // manager refuses. An assertion already held is kept as it is.
  static bool Create(const std::string& who, const std::string& why, int* pDescriptor, std::string* pError);

  // Closes the lock. False for a descriptor that is not open.
  static bool Release(int descriptor);
};

}  // namespace vxpower
