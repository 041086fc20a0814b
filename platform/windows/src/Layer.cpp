/*
 * Stores a layer's new values at once, then wakes whatever shows the records; frame, hidden and
 * transform ask the delegate first, contents and path do not.
 */
#include <algorithm>

#include "platform/WindowLayers.h"

namespace vxwin {

// Runs before the store, so the delegate still reads the old value; setting an equal value counts
// too.
void Layer::Changing(const char* key) {
  if (!m_delegate || m_delegate->actionForLayer(this, key) == LayerAction::Default) ++m_implicitAnimations;
}

void Layer::SetFrame(const Rect& frame) {
  Changing("frame");
  {
    std::lock_guard<std::recursive_mutex> hold(RecordsLock());
    m_frame = frame;
  }
  RecordsChanged();
}

void Layer::SetHidden(bool hidden) {
  Changing("hidden");
  m_hidden.store(hidden);
  RecordsChanged();
}

void Layer::SetTransform(const double m[16]) {
  Changing("transform");
  {
    std::lock_guard<std::recursive_mutex> hold(RecordsLock());
    std::copy(m, m + 16, m_transform);
  }
  RecordsChanged();
}

std::shared_ptr<const Picture> Layer::Contents() const {
  // The returned pointer keeps the picture alive after a later SetContents swaps it out.
  std::lock_guard<std::recursive_mutex> hold(RecordsLock());
  return m_contents;
}

void Layer::SetContents(std::shared_ptr<const Picture> contents) {
  {
    std::lock_guard<std::recursive_mutex> hold(RecordsLock());
    m_contents.swap(contents);
  }
  RecordsChanged();  // the previous picture goes outside the lock
}

void ShapeLayer::SetPath(std::vector<Rect> rects) {
  {
    std::lock_guard<std::recursive_mutex> hold(RecordsLock());
    // The old rectangles go with the parameter, after the lock is released.
    path.swap(rects);
  }
  RecordsChanged();
}

}  // namespace vxwin
