// Prints the engine's suggested thread number as the engine read it when it
// was loaded.
#include <cstdio>

#include "photo/frame/CpuCount.h"

int main() {
  printf("%d\n", photo::g_cpu_count.GetSuggestedThreadNumber());
  return 0;
}
