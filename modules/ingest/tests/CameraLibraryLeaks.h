// libgphoto2 keeps what its port and camera drivers allocate while they are
// loaded for detection and then unloads them, so the frames that allocated
// are gone; only a full unwind reaches the library calls named here. For the
// programs whose tests start the camera browser.
// The libraries stay mapped to the end (a plug-in carrying them may be
// closed earlier), so that the frames in them can be named.
#pragma once

#include <dlfcn.h>

extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:gp_camera_autodetect\nleak:gp_port_usb_find_device\nleak:gp_abilities_list_load\n"
         "leak:gp_port_info_list_load\n";
}

extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() {
  return "fast_unwind_on_malloc=0";
}

namespace camera_library_leaks {

inline const bool kPinned = [] {
  for (const char* name : {"libgphoto2.so.6", "libgphoto2_port.so.12"}) dlopen(name, RTLD_NOW | RTLD_NODELETE);
  return true;
}();

}  // namespace camera_library_leaks
