// A decimal-comma process locale for the tests of the model readers'
// numbers. Include it in one source of a test program.
#pragma once

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

// The C library keeps the search path of a locale loaded through LOCPATH
// until the process ends (its frame is named __argz_add_sep or argz_add_sep,
// as the runtime's symbolizer reads it).
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:argz_add_sep\n";
}

namespace facetest {

// A decimal-comma LC_NUMERIC made for the test in dir (only that category;
// localedef warns about the others), used through LOCPATH.
inline bool MakeCommaLocale(const std::string& dir) {
  const std::string src = dir + "/comma.src";
  FILE* f = std::fopen(src.c_str(), "w");
  if (f == nullptr) return false;
  std::fputs("LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"\"\ngrouping -1\nEND LC_NUMERIC\n", f);
  std::fclose(f);
  const std::string cmd = "localedef -c -i " + src + " -f ANSI_X3.4-1968 " + dir + "/xx_COMMA >/dev/null 2>&1";
  (void)std::system(cmd.c_str());
  setenv("LOCPATH", dir.c_str(), 1);
  return std::setlocale(LC_NUMERIC, "xx_COMMA") != nullptr;
}

}  // namespace facetest
