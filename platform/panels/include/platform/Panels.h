// Open and save panels. A panel records what its caller sets and is run
// modally on the calling thread by the current provider, which answers OK
// (1) with the chosen URLs or cancel (0).
//
// An error presented to the user (PresentError) is an alert with the
// error's text and one OK button, run the same way: modal for the window
// it names, or standing alone; the scripted provider consumes one answer
// line for it (whatever the line says, the alert has only OK); headless, it
// is not shown and the same system-log line says why.
//
// Providers, chosen at each run: the one SetPanelProvider installed; a
// scripted one when the environment variable VX_PANEL_SCRIPT names a file of
// answer lines ("ok PATH [PATH...]" or "cancel"; one line is consumed per
// panel, an exhausted file cancels), each panel's configuration appended as
// one JSON line to the file + ".log"; the desktop's (GTK 3 dialogs) when a
// display is named (DISPLAY or WAYLAND_DISPLAY) and GTK opens it; otherwise
// headless: every panel cancels, with the system-log line "no panel
// provider".
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vxpanels {

class FontPanel;

struct URL {
  std::string path;  // an absolute file-system path
  const std::string& relativePath() const { return path; }
};

class Panel {
 public:
  enum class Kind { kOpen, kSave };
  explicit Panel(Kind kind) : m_kind(kind) {}
  virtual ~Panel() = default;

  Kind kind() const { return m_kind; }
  void setMessage(const std::string& text) { m_message = text; }
  // Never set: every type allowed; set to an empty list: none.
  void setAllowedFileTypes(const std::vector<std::string>& types) { m_allowedTypes = types; }
  void setDirectoryURL(const URL& url) { m_directory = url.path; }
  void setNameFieldStringValue(const std::string& text) { m_name = text; }
  void setExtensionHidden(bool hidden) { m_extensionHidden = hidden; }
  void setCanCreateDirectories(bool on) { m_canCreateDirectories = on; }
  // The one optional selector panels answer to: "setIncludeNewFolderButton:".
  bool RespondsTo(const std::string& selector) const { return selector == "setIncludeNewFolderButton:"; }
  void setIncludeNewFolderButton(bool on) { m_newFolderButton = on; }

  // 1 (OK) or 0 (cancel); the chosen URLs are then in URLs().
  int RunModal();
  const std::vector<URL>& URLs() const { return m_urls; }
  // The panel's configuration as one JSON object.
  std::string Describe() const;

  // What the caller set, for providers.
  const std::string& message() const { return m_message; }
  const std::optional<std::vector<std::string>>& allowedFileTypes() const { return m_allowedTypes; }
  const std::optional<std::string>& directory() const { return m_directory; }
  const std::optional<std::string>& nameFieldStringValue() const { return m_name; }
  bool canCreateDirectories() const { return m_canCreateDirectories; }
  bool includesNewFolderButton() const { return m_newFolderButton; }
  bool allowsMultipleSelection() const { return m_multiple; }
  bool canChooseFiles() const { return m_canChooseFiles; }
  bool canChooseDirectories() const { return m_canChooseDirectories; }

 protected:
  Kind m_kind;
  std::string m_message;
  std::optional<std::vector<std::string>> m_allowedTypes;
  std::optional<std::string> m_directory;
  std::optional<std::string> m_name;
  bool m_extensionHidden = false;
  bool m_canCreateDirectories = false;
  bool m_newFolderButton = false;
  bool m_multiple = false;
  bool m_canChooseFiles = true;
  bool m_canChooseDirectories = false;
  std::vector<URL> m_urls;
};

class OpenPanel : public Panel {
 public:
  OpenPanel() : Panel(Kind::kOpen) {}
  void setAllowsMultipleSelection(bool on) { m_multiple = on; }
  void setCanChooseFiles(bool on) { m_canChooseFiles = on; }
  void setCanChooseDirectories(bool on) { m_canChooseDirectories = on; }
};

class SavePanel : public Panel {
 public:
  SavePanel() : Panel(Kind::kSave) {}
};

// An error to present: its text, and the X window the alert is modal for
// (0: none, the alert stands alone).
struct ErrorAlert {
  std::string message;
  unsigned long window = 0;
  // The alert as one JSON object.
  std::string Describe() const;
};

// Presents the error through the current provider and returns once the
// user has dismissed it (at once where no alert can be shown).
void PresentError(const ErrorAlert& alert);

// Runs the page-layout panel (paper and orientation of the default printer)
// modally and returns once it is closed, confirmed or cancelled: nobody
// reads its choice. Scripted, it takes one answer line and logs
// {"panel": "page layout"}; headless, it is not shown ("no panel provider").
void RunPageLayout();

// Answers a panel: 1 with the chosen paths, or 0.
class PanelProvider {
 public:
  virtual ~PanelProvider() = default;
  virtual int Run(const Panel& panel, std::vector<std::string>* pPaths) = 0;
  // Shows an error alert until it is dismissed; this default shows none.
  virtual void PresentError(const ErrorAlert& alert);
  // Shows the page-layout panel until it is closed; this default shows none.
  virtual void RunPageLayout();
  // Plays the user of a modal font panel run (FontPanel.h); this default
  // closes the panel at once.
  virtual void RunFontPanel(FontPanel& panel);
};

// The provider the environment or SetPanelProvider chose.
std::shared_ptr<PanelProvider> CurrentPanelProvider();

// Installs a provider for the process (null: back to the environment's
// choice) and returns the one it replaces.
std::shared_ptr<PanelProvider> SetPanelProvider(std::shared_ptr<PanelProvider> provider);

// JSON string literal of UTF-8 text.
std::string JsonString(const std::string& text);

}  // namespace vxpanels
