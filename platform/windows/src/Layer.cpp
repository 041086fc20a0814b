#include <algorithm>

#include "platform/WindowLayers.h"

namespace vxwin {

void Layer::Changing(const char* key) {
  if (!m_delegate || m_delegate->actionForLayer(this, key) == LayerAction::Default) ++m_implicitAnimations;
}

void Layer::SetFrame(const Rect& frame) {
  Changing("frame");
  m_frame = frame;
}

void Layer::SetHidden(bool hidden) {
  Changing("hidden");
  m_hidden.store(hidden);
}

void Layer::SetTransform(const double m[16]) {
  Changing("transform");
  std::copy(m, m + 16, m_transform);
}

}  // namespace vxwin
