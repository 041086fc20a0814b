// Hiding and restoring the items of the application's menus.
#include <memory>
#include <vector>

#include "ClipMaker.h"
#include "platform/Windows.h"

namespace {

// Hiding records only the items it switches off in this shared list, so restoring shows those
// again and leaves items already hidden beforehand alone.
std::vector<std::shared_ptr<vxwin::MenuItem>> g_vMenuItem;

}  // namespace

void disableAppleMenu() {
  for (const auto& top : vxwin::MainMenu().items) {
    if (!top || !top->submenu) continue;
    for (const auto& item : top->submenu->items) {
      if (!item || item->hidden) continue;
      item->hidden = true;
      g_vMenuItem.push_back(item);
    }
  }
}

void restoreAppleMenu() {
  for (const auto& item : g_vMenuItem) item->hidden = false;
  // Drops the shared ownership too; kept entries would be shown again by a later restore.
  g_vMenuItem.clear();
}
