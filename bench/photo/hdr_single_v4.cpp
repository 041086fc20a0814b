// The version-4 side of the single-image HDR benchmark (HdrSingleV4.h).
#include <cstdlib>
#include <string>

#include "HdrSingleV4.h"
#include "engutil/host/CpuCount.h"
#include "photo/variants/version4/photo/hdr/HDRManagerV4.h"

namespace hdrbench_v4 {

struct Manager {
  photo::HDRManagerV4 manager;
};

Manager* Make(int threads) {
  // The thread count reaches the manager only through the environment, so the variable must be set
  // and detected before the manager is constructed.
  setenv("ThreadNumber", std::to_string(threads).c_str(), 1);
  engutil::g_cpu_count.detect();
  auto* m = new Manager;
  m->manager.SetHDRGlowStrength(40);
  m->manager.SetHDRGlowRadius(4);
  m->manager.SetHDREdgeStrength(1.5f);
  m->manager.SetHDREdgeRadius(3);
  // The caller owns the result and must hand it to Destroy.
  return m;
}

void Destroy(Manager* manager) { delete manager; }

bool Render(Manager* m, HDRImage picture) {
  if (!m->manager.SetImage(picture)) return false;
  // Copies the descriptor, not the pixels: the tile covers the whole picture and shares its
  // buffer.
  HDRImage tile = picture;
  return m->manager.GetImage(tile);
}

int PoolThreads(const Manager* m) { return const_cast<Manager*>(m)->manager.Pool().m_nThreadCount; }

}  // namespace hdrbench_v4
