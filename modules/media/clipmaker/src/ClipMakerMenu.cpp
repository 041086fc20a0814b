// Hiding and restoring the items of the application's menus.
#include <vector>

#include "ClipMaker.h"
#include "ClipMakerMenu.h"

namespace {

ClipMenu g_mainMenu;
std::vector<ClipMenuItem*> g_vMenuItem;

}  // namespace

ClipMenu& ClipMakerMainMenu() { return g_mainMenu; }

void disableAppleMenu() {
  for (ClipMenuItem& top : g_mainMenu.items) {
    if (!top.submenu) continue;
    for (ClipMenuItem& item : top.submenu->items) {
      if (item.hidden) continue;
      item.hidden = true;
      g_vMenuItem.push_back(&item);
    }
  }
}

void restoreAppleMenu() {
  for (ClipMenuItem* item : g_vMenuItem) item->hidden = false;
  g_vMenuItem.clear();
}
