/*
 * Holds the state of a font panel, its accessory views and its delegate, and describes them as
 * JSON text. A provider shows or scripts the panel and reports the user's acts through the User
 * methods, which update that state and, for picks, presses and closing, pass them to the delegate.
 * Application::runModalForWindow ties this together: it orders the panel front, gives it to the
 * current provider and returns the response left behind. FontManager, ColorPanel and Application
 * are shared objects, one per process, so a picked font outlives a single run.
 */
#include "platform/FontPanel.h"

#include <strings.h>

#include <cstdio>

#include "platform/Panels.h"
#include "platform/VxNumberText.h"

namespace vxpanels {

namespace {

// JSON numbers: '.' decimals whatever locale the desktop set.
std::string Number(double value) { return vxtext::GeneralText(value, 9); }

std::string FrameJson(const Rect& r) {
  return "[" + Number(r.x) + ", " + Number(r.y) + ", " + Number(r.width) + ", " + Number(r.height) + "]";
}

}  // namespace

// The parent shares ownership of the child, and the child points back at it. The links are set
// before the move, which leaves the parameter empty.
void View::addSubview(std::shared_ptr<View> view) {
  if (!view) return;
  view->m_superview = this;
  view->m_window = m_window;
  m_subviews.push_back(std::move(view));
}

// The nearest window up the chain wins, so a view added before its parent was given a window still
// finds it.
Window* View::window() const {
  for (const View* v = this; v; v = v->m_superview)
    if (v->m_window) return v->m_window;
  return nullptr;
}

std::string View::Describe() const {
  std::string out = "{\"view\": \"view\", \"frame\": " + FrameJson(frame()) + ", \"subviews\": [";
  for (size_t i = 0; i < m_subviews.size(); ++i) out += (i ? ", " : "") + m_subviews[i]->Describe();
  return out + "]}";
}

std::string Button::Describe() const {
  return "{\"view\": \"button\", \"frame\": " + FrameJson(frame()) + ", \"type\": " + std::to_string(m_type) +
         ", \"title\": " + JsonString(m_title) + ", \"state\": " + std::to_string(m_state) +
         ", \"action\": " + JsonString(m_action) + "}";
}

std::string ColorWell::Describe() const {
  return "{\"view\": \"well\", \"frame\": " + FrameJson(frame()) + ", \"color\": [" + Number(m_color.red) + ", " +
         Number(m_color.green) + ", " + Number(m_color.blue) + ", " + Number(m_color.alpha) + "]}";
}

// Marks only the view itself; its subviews reach the window through window().
void Window::Adopt(View* view) {
  if (view) view->m_window = this;
}

// The old accessory is detached first, as another owner may keep it alive. Adopting last makes
// setting the same view again work, and null just removes the accessory.
void FontPanel::setAccessoryView(std::shared_ptr<View> view) {
  if (m_accessory) m_accessory->m_window = nullptr;
  m_accessory = std::move(view);
  Adopt(m_accessory.get());
}

// Searches only the accessory's direct subviews, ignoring case; the first match wins. The
// accessory still owns the button returned.
Button* FontPanel::CheckBox(const std::string& title) const {
  if (!m_accessory) return nullptr;
  for (const auto& v : m_accessory->subviews()) {
    auto* b = dynamic_cast<Button*>(v.get());
    if (b && b->buttonType() == Button::kSwitchButton && strcasecmp(b->title().c_str(), title.c_str()) == 0) return b;
  }
  return nullptr;
}

void FontPanel::UserPicksFont(vxdraw::VxFontRef font) {
  FontManager& manager = FontManager::shared();
  // Stored before the delegate hears of it, so that convertFont called from changeFont already
  // gives the new font.
  manager.m_picked = std::move(font);
  if (m_delegate) m_delegate->changeFont(&manager);
}

bool FontPanel::UserSetsCheck(const std::string& title, bool on) {
  Button* box = CheckBox(title);
  if (!box) return false;
  box->setState(on ? 1 : 0);
  return true;
}

// The colour well beside a check box is the one on its row.
bool FontPanel::UserSetsWell(const std::string& title, const CalibratedColor& color) {
  Button* box = CheckBox(title);
  if (!box) return false;
  // A box was found, so m_accessory is not null here.
  for (const auto& v : m_accessory->subviews()) {
    auto* well = dynamic_cast<ColorWell*>(v.get());
    if (well && well->frame().y == box->frame().y) {
      well->setColor(color);
      ColorPanel::sharedColorPanel().orderFront();
      return true;
    }
  }
  return false;
}

// True means that a button with this action exists, even when no delegate is set to hear of it.
bool FontPanel::UserPresses(const std::string& action) {
  if (!m_accessory) return false;
  for (const auto& v : m_accessory->subviews()) {
    auto* b = dynamic_cast<Button*>(v.get());
    if (!b || b->action() != action) continue;
    if (m_delegate && action == "confirmRequest:") m_delegate->confirmRequest(b);
    if (m_delegate && action == "cancelRequest:") m_delegate->cancelRequest(b);
    return true;
  }
  return false;
}

void FontPanel::UserCloses() {
  orderOut();
  if (m_delegate) m_delegate->windowWillClose();
}

std::string FontPanel::Describe() const {
  const vxdraw::VxFontRef& font = FontManager::shared().selectedFont();
  std::string out = "{\"panel\": \"font\", \"font\": " + (font ? JsonString(font->PostScriptName()) : "null");
  out += ", \"size\": " + (font ? Number(font->PointSize()) : std::string("null"));
  out += ", \"modes\": " + (m_delegate ? std::to_string(m_delegate->validModesForFontPanel(const_cast<FontPanel*>(this)))
                                       : std::string("null"));
  out += ", \"accessory\": " + (m_accessory ? m_accessory->Describe() : std::string("null"));
  return out + "}";
}

FontManager& FontManager::shared() {
  static FontManager manager;
  return manager;
}

// With create false this only looks, and gives null until a panel has been made.
FontPanel* FontManager::fontPanel(bool create) {
  if (!m_panel && create) m_panel.reset(new FontPanel());
  return m_panel.get();
}

void FontManager::setSelectedFont(vxdraw::VxFontRef font, bool) {
  m_selected = std::move(font);
  // Without this, convertFont would go on answering with the pick made for the earlier selection.
  m_picked.reset();
}

vxdraw::VxFontRef FontManager::convertFont(const vxdraw::VxFontRef& font) const { return m_picked ? m_picked : font; }

vxdraw::VxFontRef FontManager::convertFontToHaveTrait(const vxdraw::VxFontRef& font, unsigned traitMask) const {
  return font ? vxdraw::VxFont::ConvertFontToHaveTrait(font, traitMask) : font;
}

ColorPanel& ColorPanel::sharedColorPanel() {
  static ColorPanel panel;
  return panel;
}

Application& Application::shared() {
  static Application app;
  return app;
}

int Application::runModalForWindow(FontPanel& panel) {
  m_running = true;
  m_response = 0;
  panel.orderFront();
  CurrentPanelProvider()->RunFontPanel(panel);
  // Zero means no answer yet, so a provider that returns without one counts as the user closing
  // the panel.
  if (m_response == 0) panel.UserCloses();
  if (m_response == 0) abortModal();  // no delegate to answer the close box
  m_running = false;
  return m_response;
}

}  // namespace vxpanels
