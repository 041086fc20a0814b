/*
 * Sets up the manager: the default record goes to the pipeline first, then the pool starts and
 * reaches both processors.
 */
#include "photo/variants/version4/photo/hdr/HDRManagerV4.h"

namespace photo {
inline namespace VX_PHOTO_NS {

HDRManagerV4::HDRManagerV4() {
  Forward();
  InitlializeThreadPool();
}

void HDRManagerV4::InitlializeThreadPool() {
  if (pool.m_nThreadCount != 0) return;
  pool.CreateThread(0, 0);
  pipeline.Spatial().SetThreadPool(&pool);
  pipeline.Frequency().SetThreadPool(&pool);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
