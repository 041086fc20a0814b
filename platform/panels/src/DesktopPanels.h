// The desktop's panels: GTK 3 dialogs on the display the environment names.
#pragma once

#include <memory>

#include "platform/Panels.h"

namespace vxpanels {

// The desktop provider when a display is named (DISPLAY or WAYLAND_DISPLAY)
// and GTK opens it; null otherwise, without a word on standard error. GTK is
// set up once per process, leaving the process's locale as it is.
std::shared_ptr<PanelProvider> DesktopPanelProvider();

}  // namespace vxpanels
