/*
 * Copies a root-window property into the caller's vector over an X connection that lives only for
 * the call.
 */
#include "platform/DisplayProfile.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vxdisplay {

bool CopyMainDisplayICCProfile(std::vector<uint8_t>& icc) {
  icc.clear();
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  // True only looks the name up: the result is None when no client has interned it, and the read
  // is skipped.
  const Atom property = XInternAtom(display, "_ICC_PROFILE", True);
  bool found = false;
  if (property != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // The whole property at once: lengths count 32-bit units.
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 0x7fffffff / 4, False,
                           AnyPropertyType, &type, &format, &count, &remaining, &data) == Success &&
        data && format == 8 && count > 0) {
      icc.assign(data, data + count);
      found = true;
    }
    // Xlib allocates this even for a property rejected above, such as an empty one, so the free
    // stays outside that branch.
    if (data) XFree(data);
  }
  XCloseDisplay(display);
  return found;
}

}  // namespace vxdisplay
