// The application's main menu as the menu functions see it: empty in this
// system unless a test fills it.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct ClipMenu;
struct ClipMenuItem {
  std::string title;
  bool hidden = false;
  std::shared_ptr<ClipMenu> submenu;
};
struct ClipMenu {
  std::vector<ClipMenuItem> items;
};

ClipMenu& ClipMakerMainMenu();
