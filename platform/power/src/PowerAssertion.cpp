/*
 * Asks the login manager for an idle inhibitor over a bus connection opened for that one call, and
 * hands the caller the descriptor that embodies the lock. Creating and releasing share no state
 * here: the descriptor is the sole record of the assertion, so the caller must keep it and pass it
 * back once.
 */
#include "platform/PowerAssertion.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstdlib>

namespace vxpower {

namespace {

constexpr const char* kDefaultSystemBus = "unix:path=/run/dbus/system_bus_socket";
constexpr int kCallTimeoutMs = 5000;

// Takes ownership of the error and frees it after copying its message, so the caller must not
// touch the pointer again.
std::string TakeError(GError* pError) {
  std::string text = pError && pError->message ? pError->message : "unknown error";
  if (pError) g_error_free(pError);
  return text;
}

}  // namespace

bool PowerAssertion::Create(const std::string& who, const std::string& why, int* pDescriptor, std::string* pError) {
  if (!pDescriptor) return false;
  const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  if (!address || !*address) address = kDefaultSystemBus;

  // A private connection: the shared system-bus singleton would keep the
  // first address it saw for the life of the process.
  GError* pErr = nullptr;
  GDBusConnection* pBus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &pErr);
  if (!pBus) {
    if (pError) *pError = TakeError(pErr);
    return false;
  }

  GUnixFDList* pFds = nullptr;
  // The reply's "h" is an index into pFds, not a descriptor itself.
  GVariant* pReply = g_dbus_connection_call_with_unix_fd_list_sync(
      pBus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
      g_variant_new("(ssss)", "idle", who.c_str(), why.c_str(), "block"), G_VARIANT_TYPE("(h)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &pFds, nullptr, &pErr);
  bool ok = false;
  if (pReply) {
    gint32 index = -1;
    g_variant_get(pReply, "(h)", &index);
    g_variant_unref(pReply);
    // g_unix_fd_list_get duplicates the descriptor, so it outlives the list and the connection,
    // both dropped below.
    int fd = pFds ? g_unix_fd_list_get(pFds, index, &pErr) : -1;
    if (fd >= 0) {
      *pDescriptor = fd;
      ok = true;
    } else if (pError) {
      *pError = pErr ? TakeError(pErr) : "no descriptor in the reply";
    }
  } else if (pError) {
    *pError = TakeError(pErr);
  }
  if (pFds) g_object_unref(pFds);
  g_dbus_connection_close_sync(pBus, nullptr, nullptr);
  g_object_unref(pBus);
  return ok;
}

bool PowerAssertion::Release(int descriptor) {
  return descriptor >= 0 && close(descriptor) == 0;
}

}  // namespace vxpower
