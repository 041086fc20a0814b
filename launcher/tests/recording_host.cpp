// A script host that only records, one line per event, what it is asked to do.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/VxExport.h"

namespace {

// Both values are passed whatever the format uses, the string first: a format with a number needs
// %s before %d, so "setarg count=%s%d" with "" and 4 gives "setarg count=4". Opening and closing
// the file for each event puts every line on disk in call order.
void Record(const char* fmt, const char* a = "", int n = 0) {
  const char* path = getenv("RECORDING_HOST_LOG");
  if (path == nullptr) return;
  FILE* f = fopen(path, "a");
  if (f == nullptr) return;
  fprintf(f, fmt, a, n);
  fputc('\n', f);
  fclose(f);
}

__attribute__((destructor)) void Unloaded() { Record("unloaded%s"); }

}  // namespace

extern "C" {

VX_EXPORT void N_Initialize() {
  char cwd[PATH_MAX];
  Record("initialize cwd=%s", getcwd(cwd, sizeof cwd) ? cwd : "?");
}

VX_EXPORT void N_SetArg(int argc, char** argv) {
  Record("setarg count=%s%d", "", argc);
  for (int i = 0; i < argc; ++i) Record("arg %s", argv[i]);
}

VX_EXPORT void N_RunNSX(const char* path) {
  Record("runnsx %s", path);
  // A relative path is resolved against the working folder, so "yes" also shows that the launcher
  // changed to its own folder.
  Record("script-readable %s", access(path, R_OK) == 0 ? "yes" : "no");
}

VX_EXPORT void N_Finalize() { Record("finalize%s"); }

VX_EXPORT int N_Main(int, char**) {
  Record("main%s");
  return 0;
}

#ifndef RECORDING_HOST_WITHOUT_RUN_STRING
VX_EXPORT int N_Run_String(const char*) {
  Record("runstring%s");
  return 0;
}
#endif

}  // extern "C"
