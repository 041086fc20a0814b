/*
 * Reads a window's pixels, map state and position from the X server over one connection, which
 * must have opened before the other calls are made.
 */
#include "XCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vxclip_test {

namespace {
int IgnoreXError(Display*, XErrorEvent*) { return 0; }
}  // namespace

XCapture::XCapture() {
  // Process-wide: Xlib's default handler exits on a protocol error, while with this one a window
  // that vanishes or shrinks between calls gives a failed return.
  XSetErrorHandler(IgnoreXError);
  m_display = XOpenDisplay(nullptr);
}

XCapture::~XCapture() {
  if (m_display) XCloseDisplay(static_cast<Display*>(m_display));
}

Capture XCapture::Grab(unsigned long window) {
  Capture c;
  auto* d = static_cast<Display*>(m_display);
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, window, &a) || a.map_state != IsViewable) return c;
  XImage* image =
      XGetImage(d, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (!image) return c;
  c.width = a.width;
  c.height = a.height;
  // Row by row, so that (x, y) lands at y * width + x, where At looks.
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) c.pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
  XDestroyImage(image);
  return c;
}

bool XCapture::Viewable(unsigned long window) {
  XWindowAttributes a{};
  return XGetWindowAttributes(static_cast<Display*>(m_display), window, &a) && a.map_state == IsViewable;
}

// Not the opposite of Viewable: a mapped window under an unmapped ancestor is neither, and a
// failed query gives false in both.
bool XCapture::Unmapped(unsigned long window) {
  XWindowAttributes a{};
  return XGetWindowAttributes(static_cast<Display*>(m_display), window, &a) && a.map_state == IsUnmapped;
}

void XCapture::Position(unsigned long window, int* x, int* y) {
  auto* d = static_cast<Display*>(m_display);
  Window child = 0;
  XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, x, y, &child);
}

}  // namespace vxclip_test
