// Windows, views and the application's menus and version: records of what
// the window system shows. Views are made and changed on the interface
// thread; `hidden` may be set from another. A view is drawn only where a
// screen window (Screen.h) shows it; RenderView gives the picture.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/TreeNode.h"
#include "platform/WindowLayers.h"

namespace vxwin {

// A view: a frame in its superview (origin bottom-left), subviews, and
// once layer-backed a layer whose frame is the view's frame (its bounds
// the view's bounds). A view answers the null action for its own layer.
class View : public LayerDelegate, public TreeNode<View> {
 public:
  explicit View(const Rect& frame = Rect());
  ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  const Rect& Frame() const { return m_frame; }
  Rect Bounds() const { return Rect{0, 0, m_frame.width, m_frame.height}; }
  void SetFrame(const Rect& frame);
  // Layer-backed: the layer is made (it stays for the view's life).
  void SetWantsLayer(bool wants);
  const std::shared_ptr<Layer>& GetLayer() const { return m_layer; }
  bool Hidden() const { return m_hidden.load(); }
  void SetHidden(bool hidden);
  void SetNeedsDisplay(bool needs);
  int NeedsDisplayCount() const { return m_needsDisplay.load(); }

  // On top of the others; taken from its former superview.
  void AddSubview(const std::shared_ptr<View>& view) { AddChild(view); }
  void RemoveFromSuperview() { RemoveFromParent(); }
  View* Superview() const { return Parent(); }
  const std::vector<std::shared_ptr<View>>& Subviews() const { return Children(); }

  LayerAction actionForLayer(Layer* layer, const std::string& key) override;

 private:
  Rect m_frame;
  std::shared_ptr<Layer> m_layer;
  std::atomic<bool> m_hidden{false};
  std::atomic<int> m_needsDisplay{0};
};

// What `view` shows, at its frame's size (whole pixels, at most 8192 x
// 8192; empty for a smaller size than 1 x 1): its layer's tree drawn from
// the bottom up, each layer through its frame and its transform (about the
// layer's centre, y up as the frames are): its background colour, its
// contents stretched to its bounds (linear or nearest by its filters), a
// shape layer's rectangles filled and then stroked along the path with its
// line width; hidden layers and what lies under them left out; what no
// layer covers black. Reads the records under RecordsLock.
Picture RenderView(const View& view);

// Called after each change of the records (RecordsChanged), on the thread
// that made it, possibly while it holds RecordsLock: it must only wake
// whoever shows them. Null: none.
using RecordsListener = void (*)();
void SetRecordsListener(RecordsListener listener);

// The notification names a window posts (object: the window).
extern const char* const kWindowDidBecomeMain;
extern const char* const kWindowDidDeminiaturize;

class Window {
 public:
  // With a content view of that frame.
  explicit Window(const Rect& contentFrame);
  // Without a content view.
  Window();
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::shared_ptr<View>& ContentView() const { return m_contentView; }
  void SetContentView(std::shared_ptr<View> view) { m_contentView = std::move(view); }
  // Posts the window's notification on the application's centre.
  void BecomeMain();
  void Deminiaturize();

  // The window a reference names, when it is a window that exists; null
  // for anything else (a reference from outside is checked here before
  // it is used as a window).
  static Window* FromReference(const void* reference);

 private:
  std::shared_ptr<View> m_contentView;
};

struct Menu;
struct MenuItem {
  std::string title;
  bool hidden = false;
  std::shared_ptr<Menu> submenu;
};
struct Menu {
  std::vector<std::shared_ptr<MenuItem>> items;
};

// The application's main menu bar: empty unless someone fills it.
Menu& MainMenu();

// The window system's version number (1187 here).
double AppKitVersionNumber();
// For tests: answer another version.
void SetAppKitVersionNumberForTesting(double version);

}  // namespace vxwin
