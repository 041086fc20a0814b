/*
 * Feeds open panels, save panels and error alerts from the answer file named by VX_PANEL_SCRIPT
 * and compares the JSON lines written to the .log file beside it. All kinds draw on the same list,
 * one line per panel or alert in the order they run, and a panel that finds no line left cancels.
 * With the variable unset, a panel cancels and an alert returns, leaving a line in the program's
 * log instead, so each test sets or clears the variable before its first panel.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "LogLines.h"
#include "platform/Panels.h"

namespace {

// A file that cannot be opened reads as an empty string, so a log that was not written shows up as
// a failed comparison.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Panels, ScriptedAnswersInOrderAndLoggedConfiguration) {
  const auto dir = std::filesystem::temp_directory_path() / ("panels-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string script = (dir / "answers").string();
  std::ofstream(script) << "ok /a/b.jpg /c d.png\ncancel\n";
  setenv("VX_PANEL_SCRIPT", script.c_str(), 1);

  vxpanels::OpenPanel open;
  open.setMessage("pick \"one\"");
  // An empty list is logged as [], whereas the save panels, which set none, log null.
  open.setAllowedFileTypes({});
  open.setAllowsMultipleSelection(true);
  ASSERT_EQ(open.RunModal(), 1);
  ASSERT_EQ(open.URLs().size(), 3u);  // paths are separated by blanks
  EXPECT_EQ(open.URLs()[0].relativePath(), "/a/b.jpg");

  vxpanels::SavePanel save;
  save.setNameFieldStringValue("n.jpg");
  EXPECT_EQ(save.RunModal(), 0);
  EXPECT_TRUE(save.URLs().empty());
  EXPECT_EQ(vxpanels::SavePanel().RunModal(), 0);  // answers used up

  // Three records for two answers: the run that found the answers used up is logged as well.
  EXPECT_EQ(ReadAll(script + ".log"),
            "{\"panel\": \"open\", \"message\": \"pick \\\"one\\\"\", \"types\": [], \"multiple\": true, "
            "\"files\": true, \"dirs\": false, \"directory\": null, \"name\": null, \"extension_hidden\": false, "
            "\"new_folder_button\": false}\n"
            "{\"panel\": \"save\", \"message\": \"\", \"types\": null, \"multiple\": false, \"files\": true, "
            "\"dirs\": false, \"directory\": null, \"name\": \"n.jpg\", \"extension_hidden\": false, "
            "\"new_folder_button\": false}\n"
            "{\"panel\": \"save\", \"message\": \"\", \"types\": null, \"multiple\": false, \"files\": true, "
            "\"dirs\": false, \"directory\": null, \"name\": null, \"extension_hidden\": false, "
            "\"new_folder_button\": false}\n");
  unsetenv("VX_PANEL_SCRIPT");
  std::filesystem::remove_all(dir);
}

TEST(Panels, ErrorAlertsTakeTheirAnswerLineOrSayWhyNoneShows) {
  const auto dir = std::filesystem::temp_directory_path() / ("alerts-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string script = (dir / "answers").string();
  // The alert takes the first line whatever it says; the panel after it
  // the second.
  std::ofstream(script) << "ok /not/for/an/alert\nok /x.png\n";
  setenv("VX_PANEL_SCRIPT", script.c_str(), 1);
  vxpanels::PresentError(vxpanels::ErrorAlert{"The file could not be opened.\n\"a\"", 4194305});
  vxpanels::OpenPanel open;
  ASSERT_EQ(open.RunModal(), 1);
  ASSERT_EQ(open.URLs().size(), 1u);
  EXPECT_EQ(open.URLs()[0].path, "/x.png");
  const std::string logged = ReadAll(script + ".log");
  // Cuts after the first raw newline, which ends the alert's record because the one in its message
  // is written as an escape. Without any newline, npos + 1 wraps to 0 and the empty result fails
  // the check.
  EXPECT_EQ(logged.substr(0, logged.find('\n') + 1),
            "{\"panel\": \"error\", \"message\": \"The file could not be opened.\\n\\\"a\\\"\", \"window\": 4194305}\n");
  unsetenv("VX_PANEL_SCRIPT");
  std::filesystem::remove_all(dir);

  LogLines log;
  vxpanels::PresentError(vxpanels::ErrorAlert{"e", 0});
  EXPECT_EQ(log.Count("no panel provider"), 1);
}

TEST(Panels, HeadlessCancelsWithALogLine) {
  unsetenv("VX_PANEL_SCRIPT");
  LogLines log;
  vxpanels::OpenPanel open;
  EXPECT_EQ(open.RunModal(), 0);
  EXPECT_EQ(log.Count("no panel provider"), 1);
  EXPECT_TRUE(open.RespondsTo("setIncludeNewFolderButton:"));
  EXPECT_FALSE(open.RespondsTo("_setIncludeNewFolderButton:"));
}

}  // namespace
