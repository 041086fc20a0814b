// Carries its own copy of the loader: its own folder is wherever a test
// copies it.
#include <cstdio>
#include <string>

#include "support/PluginLoader.h"
#include "platform/VxExport.h"

extern "C" {

// Loads `name`, copies the loaded plug-in's "IWhere" answer into `where`
// (empty when there is none), and returns what `Load` returned.
VX_EXPORT int SoloaderHost_Load(const char* name, char* where, size_t room) {
  MacUtil::Soloader loader;
  const int rc = loader.Load(name);
  const char* answer = static_cast<const char*>(loader.Query("IWhere"));
  snprintf(where, room, "%s", answer ? answer : "");
  return rc;
}

// The folders both helpers give, joined by a newline.
VX_EXPORT void SoloaderHost_OwnFolders(char* out, size_t room) {
  const std::string both = MacUtil::Soloader::GetCallerDirectory() + "\n" + m_fnGetModulePath();
  snprintf(out, room, "%s", both.c_str());
}

}  // extern "C"
