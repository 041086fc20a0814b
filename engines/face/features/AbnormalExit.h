// The features' check for a programming error (a missing index list or match
// form): the report on the standard error stream, then the process ends.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace face {
inline namespace VX_FACE_NS {

[[noreturn]] inline void AbnormalExit(const char* unit, int line) {
  std::fprintf(stderr, "\n!!!Abnormal Exit on %s line %d!!!\n\n", unit, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace VX_FACE_NS
}  // namespace face
