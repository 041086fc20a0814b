// Prints the engine's suggested thread number as the engine read it when it
// was loaded; with "pools", the workers and ring of pools started with
// (0, 0), (3, 0) and (2, 5); with "cores", the suggested thread number and
// the core number (a frame without one, its suggested number again).
#include <cstdio>
#include <cstring>

#include "engutil/host/CpuCount.h"
#include "photo/base/AmbrelThreads.h"

namespace {

// The core count where the engine's probe reads one; the version-4 form
// reads none and sizes by the suggested thread number.
int32_t CoreNumber() {
  if constexpr (engutil::settings::kCpuProbeAvx) return engutil::g_cpu_count.GetPhysicalCoreNumber();
  return engutil::g_cpu_count.GetSuggestedThreadNumber();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "pools") == 0) {
    const int asked[][2] = {{0, 0}, {3, 0}, {2, 5}};
    for (const auto& a : asked) {
      photo::PThreadPool pool;
      pool.CreateThread(a[0], a[1]);
      printf("%d %d\n", pool.m_nThreadCount, pool.m_nQueueSize);
    }
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "cores") == 0) {
    printf("%d %d\n", engutil::g_cpu_count.GetSuggestedThreadNumber(), CoreNumber());
    return 0;
  }
  printf("%d\n", engutil::g_cpu_count.GetSuggestedThreadNumber());
  return 0;
}
