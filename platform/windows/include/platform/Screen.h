// Views on the screen: a view shown in a top-level X window of its own on
// the display DISPLAY names. The window has the view's size (whole pixels,
// at least 1 x 1) and stands at the view's top-left corner in its
// superview (x from the left, y from the top; a view in no superview at
// (x, -(y + height))); it is unmapped while the view or a superview is
// hidden. It shows RenderView's picture (Windows.h), drawn again after every
// change of the records and at each exposure, on a thread of its own with
// a connection of its own; the close box does not close it. A server that
// goes away ends only the window (the view stays a record).
#pragma once

#include <memory>
#include <string>

#include "platform/Windows.h"

namespace vxwin {

class ScreenWindow {
 public:
  // Null when no display opens, or when its default visual is not true
  // colour of 24 or 32 bits in 32-bit pixels.
  static std::unique_ptr<ScreenWindow> Open(std::shared_ptr<View> view, const std::string& title);
  // The window goes with it.
  ~ScreenWindow();
  ScreenWindow(const ScreenWindow&) = delete;
  ScreenWindow& operator=(const ScreenWindow&) = delete;

  // The X window's id.
  unsigned long XWindowId() const;
  // The id of the window that shows `view` now, 0 for none; from any
  // thread (a window closed meanwhile leaves an id that names nothing).
  static unsigned long Showing(const View* view);

  struct State;

 private:
  explicit ScreenWindow(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

}  // namespace vxwin
