// The shared font panel with its accessory view, the shared colour panel and
// the application's modal run. The panel provider (Panels.h) plays the
// user: on the desktop a GTK font chooser with the accessory view's controls
// (its picks sent as changeFont:, its close box as windowWillClose:, the
// accessory's buttons sending their actions) until the delegate ends the
// run. Headless, a run ends at once as a panel closed by its close box. The
// scripted provider (VX_PANEL_SCRIPT) plays one answer line per run:
//   font NAME SIZE               the user picks a face (changeFont:)
//   check text|border|shadow on|off
//   well text|border|shadow R G B (components 0 to 1; opens the colour panel)
//   confirm | cancel | close     presses Confirm or Cancel, or the close box
// several of them separated by ';' ("font Liberation Sans 30; confirm"); an
// answer that does not end the run closes the panel. Each run's prepared
// state is appended as one JSON line to the file + ".log".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/TextSystem.h"

namespace vxpanels {

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

// A colour in the calibrated RGB space, components 0 to 1.
struct CalibratedColor {
  double red = 0, green = 0, blue = 0, alpha = 1;
  static CalibratedColor colorWithCalibratedRed(double r, double g, double b, double a) { return {r, g, b, a}; }
};

class Window;

class View {
 public:
  virtual ~View() = default;
  void setFrame(const Rect& frame) { m_frame = frame; }
  const Rect& frame() const { return m_frame; }
  void addSubview(std::shared_ptr<View> view);
  const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
  // The window the view is shown in (null while it is in none).
  Window* window() const;
  virtual std::string Describe() const;

 private:
  friend class Window;
  friend class FontPanel;
  Rect m_frame;
  View* m_superview = nullptr;
  Window* m_window = nullptr;
  std::vector<std::shared_ptr<View>> m_subviews;
};

class Button : public View {
 public:
  static constexpr int kPushOnPushOffButton = 1;
  static constexpr int kSwitchButton = 3;  // a check box
  void setButtonType(int type) { m_type = type; }
  int buttonType() const { return m_type; }
  void setTitle(const std::string& title) { m_title = title; }
  const std::string& title() const { return m_title; }
  void setState(int state) { m_state = state; }
  int state() const { return m_state; }
  // The action selector, sent without a target along the responder chain.
  void setAction(const std::string& selector) { m_action = selector; }
  const std::string& action() const { return m_action; }
  std::string Describe() const override;

 private:
  int m_type = 0;
  int m_state = 0;
  std::string m_title, m_action;
};

class ColorWell : public View {
 public:
  void setColor(const CalibratedColor& color) { m_color = color; }
  const CalibratedColor& color() const { return m_color; }
  std::string Describe() const override;

 private:
  CalibratedColor m_color;
};

class Window {
 public:
  virtual ~Window() = default;
  void orderOut() { m_visible = false; }
  void orderFront() { m_visible = true; }
  bool isVisible() const { return m_visible; }

 protected:
  void Adopt(View* view);

 private:
  bool m_visible = false;
};

class FontPanel;
class FontManager;

// What the font panel asks of and sends to its delegate (the first
// responder for the accessory view's actions).
class FontPanelDelegateBase {
 public:
  virtual ~FontPanelDelegateBase() = default;
  virtual void changeFont(FontManager* sender) = 0;
  virtual void confirmRequest(View* sender) = 0;
  virtual void cancelRequest(View* sender) = 0;
  virtual void windowWillClose() = 0;
  virtual unsigned validModesForFontPanel(FontPanel* panel) = 0;
};

class FontPanel : public Window {
 public:
  static constexpr unsigned kFaceModeMask = 1, kSizeModeMask = 2, kCollectionModeMask = 4;
  // Replaces any earlier accessory view; the panel keeps a reference.
  void setAccessoryView(std::shared_ptr<View> view);
  View* accessoryView() const { return m_accessory.get(); }
  // Held without ownership; null detaches.
  void setDelegate(FontPanelDelegateBase* delegate) { m_delegate = delegate; }
  FontPanelDelegateBase* delegate() const { return m_delegate; }

  // What the user does, as the provider plays it. Each returns false when
  // the panel has no such control.
  void UserPicksFont(vxdraw::VxFontRef font);
  bool UserSetsCheck(const std::string& title, bool on);
  bool UserSetsWell(const std::string& title, const CalibratedColor& color);
  bool UserPresses(const std::string& action);
  void UserCloses();

  // The prepared state as one JSON object.
  std::string Describe() const;

 private:
  friend class FontManager;
  FontPanel() = default;
  Button* CheckBox(const std::string& title) const;
  std::shared_ptr<View> m_accessory;
  FontPanelDelegateBase* m_delegate = nullptr;
};

class FontManager {
 public:
  static FontManager& shared();
  // The process's one font panel, made on first use when create is set.
  FontPanel* fontPanel(bool create);
  void setSelectedFont(vxdraw::VxFontRef font, bool isMultiple);
  const vxdraw::VxFontRef& selectedFont() const { return m_selected; }
  // The font the user picked in place of `font` (`font` when none).
  vxdraw::VxFontRef convertFont(const vxdraw::VxFontRef& font) const;
  vxdraw::VxFontRef convertFontToHaveTrait(const vxdraw::VxFontRef& font, unsigned traitMask) const;

 private:
  friend class FontPanel;
  std::unique_ptr<FontPanel> m_panel;
  vxdraw::VxFontRef m_selected;
  vxdraw::VxFontRef m_picked;
};

class ColorPanel : public Window {
 public:
  static ColorPanel& sharedColorPanel();
};

class Application {
 public:
  static constexpr int kRunStoppedResponse = -1000;
  static constexpr int kRunAbortedResponse = -1001;
  static Application& shared();
  // Shows the panel and lets the provider play the user until stopModal or
  // abortModal; a run the user leaves open is closed.
  int runModalForWindow(FontPanel& panel);
  void stopModal() { m_response = kRunStoppedResponse; }
  void abortModal() { m_response = kRunAbortedResponse; }
  bool InModal() const { return m_running && m_response == 0; }

 private:
  bool m_running = false;
  int m_response = 0;
};

}  // namespace vxpanels
