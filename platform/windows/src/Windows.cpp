/*
 * Keeps the state behind views and windows and tells the rest of the program when it changes. A
 * view's frame is written under one process-wide lock and its hidden flag as an atomic; both
 * setters then call the single registered listener. Windows enter a mutex-guarded set when built
 * and leave it when destroyed, so a bare reference can be checked against the set. Window events
 * go out through the shared notification centre with the window as their object.
 */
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
  // The layer is shared and may outlive the view, so it must stop pointing at it.
  if (m_layer) m_layer->SetDelegate(nullptr);
}

namespace {
std::atomic<RecordsListener> g_listener{nullptr};
}  // namespace

std::recursive_mutex& RecordsLock() {
  static std::recursive_mutex lock;
  return lock;
}

void RecordsChanged() {
  // Loaded once into a local, so a listener cleared by another thread between test and call cannot
  // become a null call.
  if (RecordsListener listener = g_listener.load(std::memory_order_acquire)) listener();
}

void SetRecordsListener(RecordsListener listener) { g_listener.store(listener, std::memory_order_release); }

void View::SetFrame(const Rect& frame) {
  {
    std::lock_guard<std::recursive_mutex> hold(RecordsLock());
    m_frame = frame;
    if (m_layer) m_layer->SetFrame(frame);
  }
  // Called after the scope above has released its hold on the lock.
  RecordsChanged();
}

void View::SetHidden(bool hidden) {
  m_hidden.store(hidden);
  RecordsChanged();
}

void View::SetNeedsDisplay(bool needs) {
  if (!needs) return;
  ++m_needsDisplay;
  RecordsChanged();
}

void View::SetWantsLayer(bool wants) {
  if (!wants || m_layer) return;
  auto layer = std::make_shared<Layer>();
  // Set before the frame, so that change already gets the view's None action.
  layer->SetDelegate(this);
  layer->SetFrame(m_frame);
  std::lock_guard<std::recursive_mutex> hold(RecordsLock());
  m_layer = std::move(layer);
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
  // The reference is looked up by address and not dereferenced, so a stale one gives null.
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
