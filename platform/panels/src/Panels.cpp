/*
 * Runs open, save, error, page layout and font panels through an interchangeable provider, and
 * describes them as JSON text. CurrentPanelProvider chooses afresh for each request: the provider
 * set with SetPanelProvider, else the script file, else the desktop, else one that only logs. The
 * scripted provider keeps its place in its log file and not in memory, so a new instance for each
 * panel still reads the right line. Panel::RunModal reduces the provider's result to 1 or 0 and
 * keeps paths only for 1.
 */
#include "platform/Panels.h"

#include "DesktopPanels.h"
#include "platform/FontPanel.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <mutex>
#include <sstream>

#include "platform/SystemLog.h"
#include "platform/VxNumberText.h"

namespace vxpanels {

namespace {

// Held only while g_provider is read or swapped, never while a panel runs, so code called from a
// panel may ask for the provider again without a deadlock.
std::mutex g_providerMutex;
std::shared_ptr<PanelProvider> g_provider;

// Answers from the file VX_PANEL_SCRIPT names. The log beside it counts the
// panels run so far, so line n of the answers belongs to panel n (also
// across processes that share the file).
class ScriptedProvider : public PanelProvider {
 public:
  explicit ScriptedProvider(std::string file) : m_file(std::move(file)) {}

  // Words are split at white space: "ok /a /b" gives two paths and 1, while "ok" alone, another
  // verb or an empty answer gives 0. Paths are appended, so the vector must come in empty.
  int Run(const Panel& panel, std::vector<std::string>* pPaths) override {
    std::istringstream words(NextAnswer(panel.Describe()));
    std::string verb;
    words >> verb;
    if (verb != "ok") return 0;
    std::string path;
    while (words >> path) pPaths->push_back(path);
    return pPaths->empty() ? 0 : 1;
  }

  // The answer line is taken, so that the next panel's is the next line.
  void PresentError(const ErrorAlert& alert) override { NextAnswer(alert.Describe()); }
  void RunPageLayout() override { NextAnswer("{\"panel\": \"page layout\"}"); }

  void RunFontPanel(FontPanel& panel) override {
    // Steps left after the modal run has ended are not played: in "confirm; cancel" the second is
    // dropped if the delegate ends the run on the first.
    std::istringstream steps(NextAnswer(panel.Describe()));
    std::string step;
    while (std::getline(steps, step, ';') && Application::shared().InModal()) PlayFontStep(panel, step);
  }

 private:
  // The answer line of this panel; its configuration goes to the log.
  std::string NextAnswer(const std::string& description) {
    const std::string log = m_file + ".log";
    // Counted before this panel's own line is appended. Two lines in the log make consumed 2,
    // which picks the third answer; a log that does not exist yet counts as 0.
    size_t consumed = 0;
    {
      std::ifstream in(log);
      std::string line;
      while (std::getline(in, line)) ++consumed;
    }
    std::string answer;
    {
      std::ifstream in(m_file);
      std::string line;
      for (size_t i = 0; std::getline(in, line); ++i) {
        if (i == consumed) {
          answer = line;
          break;
        }
      }
    }
    {
      std::ofstream out(log, std::ios::app);
      // Must stay one line per panel, or later panels would take the wrong answers; JsonString
      // escapes line breaks for this. It is written even when no answer was left.
      out << description << "\n";
    }
    return answer;
  }

  // One step of a font panel answer; an unknown or malformed step is
  // logged and skipped.
  static void PlayFontStep(FontPanel& panel, const std::string& step) {
    std::istringstream words(step);
    words.imbue(std::locale::classic());  // the colour's numbers as written
    std::string verb;
    // A blank step, as in "confirm;;cancel", is dropped without a log line.
    if (!(words >> verb)) return;
    bool played = false;
    if (verb == "font") {
      // The last word is the size and the words before it are the name, which may hold spaces:
      // "font DejaVu Sans 12" gives "DejaVu Sans" and 12.
      std::vector<std::string> parts;
      for (std::string w; words >> w;) parts.push_back(w);
      if (parts.size() >= 2) {
        // The answer file's sizes have '.' decimals in every locale.
        const std::string& text = parts.back();
        double size = 0;
        const char* end = vxtext::ReadDouble(text.data(), text.data() + text.size(), size);
        std::string name;
        for (size_t i = 0; i + 1 < parts.size(); ++i) name += (i ? " " : "") + parts[i];
        // The number must fill the whole word; with text left over after it, the step is not
        // played.
        if (end != text.data() && end == text.data() + text.size()) {
          panel.UserPicksFont(vxdraw::VxFont::FontWithName(name, size));
          played = true;
        }
      }
    } else if (verb == "check") {
      std::string which, state;
      if (words >> which >> state && (state == "on" || state == "off"))
        played = panel.UserSetsCheck(which, state == "on");
    } else if (verb == "well") {
      std::string which;
      CalibratedColor color;
      // A missing or malformed component fails the stream, and the well is left alone. Alpha is
      // not read and keeps its default.
      if (words >> which >> color.red >> color.green >> color.blue) played = panel.UserSetsWell(which, color);
    } else if (verb == "confirm") {
      played = panel.UserPresses("confirmRequest:");
    } else if (verb == "cancel") {
      played = panel.UserPresses("cancelRequest:");
    } else if (verb == "close") {
      panel.UserCloses();
      played = true;
    }
    if (!played) vxsys::SystemLog("font panel: answer step not played: " + step);
  }

  std::string m_file;
};

// Last resort when nothing can show a panel. File panels report 0, and a font panel is left
// unanswered, which runModalForWindow treats as closed.
class HeadlessProvider : public PanelProvider {
 public:
  int Run(const Panel&, std::vector<std::string>*) override {
    vxsys::SystemLog("no panel provider");
    return 0;
  }
  void PresentError(const ErrorAlert&) override { vxsys::SystemLog("no panel provider"); }
  void RunPageLayout() override { vxsys::SystemLog("no panel provider"); }
  void RunFontPanel(FontPanel&) override { vxsys::SystemLog("no panel provider"); }
};

}  // namespace

// Defaults for providers that do not override these: the request is ignored.
void PanelProvider::RunFontPanel(FontPanel&) {}
void PanelProvider::PresentError(const ErrorAlert&) {}
void PanelProvider::RunPageLayout() {}

void PresentError(const ErrorAlert& alert) { CurrentPanelProvider()->PresentError(alert); }
void RunPageLayout() { CurrentPanelProvider()->RunPageLayout(); }

std::string ErrorAlert::Describe() const {
  return "{\"panel\": \"error\", \"message\": " + JsonString(message) + ", \"window\": " + std::to_string(window) + "}";
}

std::shared_ptr<PanelProvider> CurrentPanelProvider() {
  {
    std::lock_guard<std::mutex> lock(g_providerMutex);
    // The caller gets its own share, so the provider stays alive through the call even if
    // SetPanelProvider replaces it meanwhile.
    if (g_provider) return g_provider;
  }
  const char* script = std::getenv("VX_PANEL_SCRIPT");
  if (script && *script) return std::make_shared<ScriptedProvider>(script);
  if (std::shared_ptr<PanelProvider> desktop = DesktopPanelProvider()) return desktop;
  return std::make_shared<HeadlessProvider>();
}

namespace {

std::string JsonBool(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  // Unsigned, since as negative chars the bytes of UTF-8 text would fall below 0x20 and be
  // escaped; this way they pass through unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string Panel::Describe() const {
  std::string out = "{\"panel\": ";
  out += m_kind == Kind::kOpen ? "\"open\"" : "\"save\"";
  out += ", \"message\": " + JsonString(m_message);
  out += ", \"types\": ";
  // Null means that no types were set, which differs from an empty list, written as [].
  if (m_allowedTypes) {
    out += "[";
    for (size_t i = 0; i < m_allowedTypes->size(); ++i) out += (i ? ", " : "") + JsonString((*m_allowedTypes)[i]);
    out += "]";
  } else {
    out += "null";
  }
  out += ", \"multiple\": " + JsonBool(m_multiple);
  out += ", \"files\": " + JsonBool(m_canChooseFiles);
  out += ", \"dirs\": " + JsonBool(m_canChooseDirectories);
  out += ", \"directory\": " + (m_directory ? JsonString(*m_directory) : std::string("null"));
  out += ", \"name\": " + (m_name ? JsonString(*m_name) : std::string("null"));
  out += ", \"extension_hidden\": " + JsonBool(m_extensionHidden);
  out += ", \"new_folder_button\": " + JsonBool(m_newFolderButton);
  return out + "}";
}

int Panel::RunModal() {
  // Cleared first, so a cancelled run does not leave the choice of an earlier one.
  m_urls.clear();
  std::vector<std::string> paths;
  const int result = CurrentPanelProvider()->Run(*this, &paths) == 1 ? 1 : 0;
  if (result == 1) {
    for (std::string& path : paths) m_urls.push_back(URL{std::move(path)});
  }
  return result;
}

// Returns the provider set before, so a caller can put it back later. Setting null returns the
// choice to the environment.
std::shared_ptr<PanelProvider> SetPanelProvider(std::shared_ptr<PanelProvider> provider) {
  std::lock_guard<std::mutex> lock(g_providerMutex);
  std::swap(g_provider, provider);
  return provider;
}

}  // namespace vxpanels
