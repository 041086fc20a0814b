// What a window on the display DISPLAY names shows, for tests: a connection
// of the test's own; no X declaration leaves this file.
#pragma once

#include <cstdint>
#include <vector>

namespace vxclip_test {

struct Capture {
  int width = 0, height = 0;  // 0 x 0 when the window is not viewable
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows from the top
  uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

class XCapture {
 public:
  // Fails (Opened() false) without a display.
  XCapture();
  ~XCapture();
  XCapture(const XCapture&) = delete;
  XCapture& operator=(const XCapture&) = delete;
  bool Opened() const { return m_display != nullptr; }

  // A capture that meets the window being resized is empty.
  Capture Grab(unsigned long window);
  bool Viewable(unsigned long window);
  bool Unmapped(unsigned long window);
  // The window's top-left corner on the root window.
  void Position(unsigned long window, int* x, int* y);

 private:
  void* m_display = nullptr;
};

}  // namespace vxclip_test
