/*
 * Turns a result code into text by scanning a small table of sign-extended values, falling back to
 * hexadecimal.
 */
#include "engutil/core/ResultNames.h"

#include <cstdio>

namespace engutil {
inline namespace VX_ENGUTIL_NS {

std::string GetHRESULTString(int64_t code) {
  static const struct {
    int64_t code;
    const char* name;
  } kNames[] = {
      {0, "S_OK"},
      {1, "S_FALSE"},
      {int32_t(0x80000008), "E_FAIL"},
      {int32_t(0x80004001), "E_NOTIMPL"},
      {int32_t(0x80004003), "E_POINTER"},
      {int32_t(0x8007000E), "E_OUTOFMEMORY"},
      {int32_t(0x80070057), "E_INVALIDARG"},
  };
  // Compares all 64 bits: 0x80004001 passed without sign extension matches no entry and prints as
  // hexadecimal.
  for (const auto& entry : kNames)
    if (entry.code == code) return entry.name;
  char text[16];
  snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code & 0xFFFFFFFF));
  return text;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
