// Prints the engine's suggested thread number as the engine read it when it
// was loaded; with "pools", the workers and ring of pools started with
// (0, 0), (3, 0) and (2, 5).
#include <cstdio>
#include <cstring>

#include "photo/frame/CpuCount.h"
#include "photo/frame/ThreadTool.h"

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
  printf("%d\n", photo::g_cpu_count.GetSuggestedThreadNumber());
  return 0;
}
