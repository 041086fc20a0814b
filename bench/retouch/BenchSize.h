// The picture size every retouch benchmark works at.
#pragma once

#include <cstdlib>
#include <cstring>

namespace retouchbench {

// The size the benchmarks work at. The full size (a 24-megapixel picture,
// the size of the published figures) only where BENCH_FULL is set to
// anything but "" or "0"; else a smoke size of a hundredth of the pixels,
// which CTest runs: small enough for CI, large enough that every side still
// splits its work into bands and the outputs are still compared.
inline bool FullSize() {
  const char* v = std::getenv("BENCH_FULL");
  return v && *v && std::strcmp(v, "0") != 0;
}
inline int PictureWidth() { return FullSize() ? 6000 : 600; }
inline int PictureHeight() { return FullSize() ? 4000 : 400; }

}  // namespace retouchbench
