#include "Windows.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "Notifications.h"

namespace vxwin {

const char* const kWindowDidBecomeMain = "NSWindowDidBecomeMainNotification";
const char* const kWindowDidDeminiaturize = "NSWindowDidDeminiaturizeNotification";

View::View(const Rect& frame) : m_frame(frame) {}

View::~View() {
  for (auto& v : m_subviews) v->m_superview = nullptr;
  if (m_layer) m_layer->SetDelegate(nullptr);
}

void View::SetFrame(const Rect& frame) {
  m_frame = frame;
  if (m_layer) m_layer->SetFrame(frame);
}

void View::SetWantsLayer(bool wants) {
  if (!wants || m_layer) return;
  m_layer = std::make_shared<Layer>();
  m_layer->SetDelegate(this);
  m_layer->SetFrame(m_frame);
}

void View::AddSubview(const std::shared_ptr<View>& view) {
  if (!view || view.get() == this) return;
  std::shared_ptr<View> keep = view;
  keep->RemoveFromSuperview();
  m_subviews.push_back(keep);
  keep->m_superview = this;
}

void View::RemoveFromSuperview() {
  View* super = m_superview;
  if (!super) return;
  m_superview = nullptr;
  auto& subs = super->m_subviews;
  auto it = std::find_if(subs.begin(), subs.end(), [this](const std::shared_ptr<View>& v) { return v.get() == this; });
  if (it != subs.end()) {
    std::shared_ptr<View> last = std::move(*it);  // this may go with it: after the erase
    subs.erase(it);
  }
}

LayerAction View::actionForLayer(Layer*, const std::string&) { return LayerAction::None; }

namespace {
std::mutex g_windowsLock;
std::set<const void*>& LiveWindows() {
  static std::set<const void*> windows;
  return windows;
}
}  // namespace

Window::Window() {
  std::lock_guard<std::mutex> hold(g_windowsLock);
  LiveWindows().insert(this);
}

Window::Window(const Rect& contentFrame) : Window() {
  m_contentView = std::make_shared<View>(contentFrame);
}

Window::~Window() {
  std::lock_guard<std::mutex> hold(g_windowsLock);
  LiveWindows().erase(this);
}

Window* Window::FromReference(const void* reference) {
  std::lock_guard<std::mutex> hold(g_windowsLock);
  return LiveWindows().count(reference) ? static_cast<Window*>(const_cast<void*>(reference)) : nullptr;
}

void Window::BecomeMain() { NotificationCenter::Get().Post(kWindowDidBecomeMain, this); }
void Window::Deminiaturize() { NotificationCenter::Get().Post(kWindowDidDeminiaturize, this); }

Menu& MainMenu() {
  static Menu menu;
  return menu;
}

namespace {
std::atomic<double> g_appKitVersion{1187};
}  // namespace

double AppKitVersionNumber() { return g_appKitVersion.load(); }
void SetAppKitVersionNumberForTesting(double version) { g_appKitVersion.store(version); }

}  // namespace vxwin
