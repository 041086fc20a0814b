#include "platform/Windows.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "platform/Notifications.h"

namespace vxwin {

const char* const kWindowDidBecomeMain = "NSWindowDidBecomeMainNotification";
const char* const kWindowDidDeminiaturize = "NSWindowDidDeminiaturizeNotification";

View::View(const Rect& frame) : m_frame(frame) {}

View::~View() {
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
