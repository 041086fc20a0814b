#include <algorithm>

#include "WindowLayers.h"

namespace vxwin {

Layer::~Layer() {
  for (auto& l : m_sublayers) l->m_superlayer = nullptr;
}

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

void Layer::AddSublayer(const std::shared_ptr<Layer>& layer) {
  if (!layer || layer.get() == this) return;
  std::shared_ptr<Layer> keep = layer;  // may be held only by its former superlayer
  keep->RemoveFromSuperlayer();
  m_sublayers.push_back(keep);
  keep->m_superlayer = this;
}

void Layer::RemoveFromSuperlayer() {
  Layer* super = m_superlayer;
  if (!super) return;
  m_superlayer = nullptr;
  auto& subs = super->m_sublayers;
  auto it = std::find_if(subs.begin(), subs.end(), [this](const std::shared_ptr<Layer>& l) { return l.get() == this; });
  if (it != subs.end()) {
    std::shared_ptr<Layer> last = std::move(*it);  // this may go with it: after the erase
    subs.erase(it);
  }
}

}  // namespace vxwin
