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

// A benchmark's fixed call count: n for the published figures, one call in
// the smoke pass, which checks that every case runs and its outputs agree,
// not its figures.
inline int Iterations(int n) { return FullSize() ? n : 1; }

// A size or count of a benchmark's work: full for the published figures,
// smoke for the smoke pass.
inline int Sized(int full, int smoke) { return FullSize() ? full : smoke; }

}  // namespace retouchbench
