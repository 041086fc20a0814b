/*
 * Runs the one shared font panel modally, first without an answer script and then through four
 * scripted runs, and checks what reaches the delegate, the controls and the log. The script names
 * the steps, Accessory supplies the controls they act on, and the run's return value tells a
 * stopped run from an aborted one. Because the panel and the font manager outlive a test, controls
 * keep their state from run to run, and each test takes its stack-allocated delegate off again.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/FontPanel.h"
#include "LogLines.h"
#include "platform/Panels.h"

namespace {

using vxpanels::Application;
using vxpanels::Button;
using vxpanels::ColorWell;
using vxpanels::FontManager;
using vxpanels::FontPanel;

// A delegate that records what the panel sends it and ends runs as the
// font dialog's delegate does.
class Recorder : public vxpanels::FontPanelDelegateBase {
 public:
  // The stored font is both input and result, so successive changes build on one another; the
  // first call passes the font still unset.
  void changeFont(FontManager* sender) override { font = sender->convertFont(font); }
  void confirmRequest(vxpanels::View* sender) override {
    sender->window()->orderOut();
    Application::shared().stopModal();
  }
  // Neither hides the window nor counts a close, which lets the test tell a cancel from the close
  // box.
  void cancelRequest(vxpanels::View*) override { Application::shared().abortModal(); }
  void windowWillClose() override {
    ++closes;
    Application::shared().abortModal();
  }
  unsigned validModesForFontPanel(FontPanel*) override { return 5; }
  vxdraw::VxFontRef font;
  int closes = 0;
};

// The view holds the controls, while the two out parameters let the test read the box and the well
// after a run. The well has no title; it stands on the box's row, y 55, and the script's well step
// uses the box's title.
std::shared_ptr<vxpanels::View> Accessory(std::shared_ptr<Button>* pBox, std::shared_ptr<ColorWell>* pWell) {
  auto view = std::make_shared<vxpanels::View>();
  *pBox = std::make_shared<Button>();
  (*pBox)->setButtonType(Button::kSwitchButton);
  (*pBox)->setTitle("Text");
  (*pBox)->setFrame({5, 55, 90, 15});
  *pWell = std::make_shared<ColorWell>();
  (*pWell)->setFrame({100, 55, 40, 15});
  auto ok = std::make_shared<Button>();
  ok->setTitle("Confirm");
  ok->setAction("confirmRequest:");
  view->addSubview(*pBox);
  view->addSubview(*pWell);
  view->addSubview(ok);
  auto cancel = std::make_shared<Button>();
  cancel->setAction("cancelRequest:");
  view->addSubview(cancel);
  return view;
}

struct ScriptFile {
  ScriptFile(const std::string& answers) {
    dir = std::filesystem::temp_directory_path() / ("fontpanel-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    path = (dir / "answers").string();
    // The temporary stream is closed at the end of this statement, so the answers are written out
    // before the variable announces them.
    std::ofstream(path) << answers;
    setenv("VX_PANEL_SCRIPT", path.c_str(), 1);
  }
  ~ScriptFile() {
    unsetenv("VX_PANEL_SCRIPT");
    std::filesystem::remove_all(dir);
  }
  std::vector<std::string> Log() const {
    std::ifstream in(path + ".log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::filesystem::path dir;
  std::string path;
};

TEST(FontPanel, SharedPanelAndHeadlessRunClosesIt) {
  unsetenv("VX_PANEL_SCRIPT");
  FontPanel& panel = *FontManager::shared().fontPanel(true);
  EXPECT_EQ(&panel, FontManager::shared().fontPanel(false));
  Recorder delegate;
  panel.setDelegate(&delegate);
  LogLines log;
  EXPECT_EQ(Application::shared().runModalForWindow(panel), Application::kRunAbortedResponse);
  EXPECT_EQ(log.Count("no panel provider"), 1);
  EXPECT_EQ(delegate.closes, 1);
  EXPECT_FALSE(panel.isVisible());
  // Without a delegate nobody answers the close box: the run is still aborted.
  panel.setDelegate(nullptr);
  EXPECT_EQ(Application::shared().runModalForWindow(panel), Application::kRunAbortedResponse);
}

TEST(FontPanel, ScriptedAnswersPlayTheUser) {
  ScriptFile script(
      "font Liberation Sans Bold 30; check text off; well text 1 0.5 0; confirm\n"
      "cancel\n"
      "close\n"
      "well nothing 1 1 1; bogus\n");
  FontPanel& panel = *FontManager::shared().fontPanel(true);
  std::shared_ptr<Button> box;
  std::shared_ptr<ColorWell> well;
  panel.setAccessoryView(Accessory(&box, &well));
  // Starts checked so that the off step makes a visible difference: the first log line has state
  // 1, the second 0.
  box->setState(1);
  Recorder delegate;
  panel.setDelegate(&delegate);
  FontManager::shared().setSelectedFont(vxdraw::VxFont::FontWithName("Liberation Serif", 12), false);

  EXPECT_EQ(Application::shared().runModalForWindow(panel), Application::kRunStoppedResponse);
  ASSERT_TRUE(delegate.font);
  EXPECT_EQ(delegate.font->PostScriptName(), "LiberationSans-Bold");
  EXPECT_EQ(delegate.font->PointSize(), 30);
  EXPECT_EQ(box->state(), 0);
  EXPECT_EQ(well->color().green, 0.5);
  EXPECT_TRUE(vxpanels::ColorPanel::sharedColorPanel().isVisible());
  EXPECT_FALSE(panel.isVisible());  // the confirming button's window

  EXPECT_EQ(Application::shared().runModalForWindow(panel), Application::kRunAbortedResponse);
  EXPECT_EQ(delegate.closes, 0);
  EXPECT_EQ(Application::shared().runModalForWindow(panel), Application::kRunAbortedResponse);
  EXPECT_EQ(delegate.closes, 1);
  LogLines log;
  EXPECT_EQ(Application::shared().runModalForWindow(panel), Application::kRunAbortedResponse);
  EXPECT_EQ(log.Count("font panel: answer step not played: well nothing 1 1 1"), 1);
  EXPECT_EQ(delegate.closes, 2);  // an answer that does not end the run closes the panel

  const auto lines = script.Log();
  ASSERT_EQ(lines.size(), 4u);
  // Searching backwards from position 0 makes this a prefix test. The line still says
  // LiberationSerif 12 although that run ended at LiberationSans-Bold 30, so the configuration is
  // logged before the steps play.
  EXPECT_EQ(lines[0].rfind("{\"panel\": \"font\", \"font\": \"LiberationSerif\", \"size\": 12, \"modes\": 5, ", 0), 0u);
  EXPECT_NE(lines[0].find("{\"view\": \"button\", \"frame\": [5, 55, 90, 15], \"type\": 3, \"title\": \"Text\", "
                          "\"state\": 1, \"action\": \"\"}"),
            std::string::npos);
  EXPECT_NE(lines[1].find("\"state\": 0"), std::string::npos);  // the state the run before left
  panel.setDelegate(nullptr);
}

}  // namespace
