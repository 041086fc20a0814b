// One engine's resizer for the resize benchmark (ResizeEngines.h), compiled
// once as Ambrel5's code (RESIZEBENCH_NS resizebench_v5) and once as
// Ambrel4's (resizebench_v4).
#include "ResizeEngines.h"

#include "photo/resizesmooth/ResamplerSizeConvert.h"
#include "photo/base/AmbrelThreads.h"

namespace RESIZEBENCH_NS {
namespace {

struct Resizer {
  photo::PThreadPool pool;
  photo::ResamplerSizeConvert sizes;
  int threads = 1;
};

}  // namespace

void* Make(int threads) {
  auto* r = new Resizer;
  r->pool.CreateThread(threads, 0);
  r->sizes.SetThreadPool(&r->pool);
  r->sizes.SetUsedThreadNumber(threads);
  r->threads = r->sizes.GetUsedThreadNumber();
  return r;
}

void Destroy(void* resizer) { delete static_cast<Resizer*>(resizer); }

void Resize(void* resizer, const uint8_t* src, int width, int height, int step, uint8_t* dst, int dstWidth,
            int dstHeight, int dstStep, int algorithm) {
  photo::ResamplerSizeConvert& sizes = static_cast<Resizer*>(resizer)->sizes;
  sizes.Initialize(width, height, step, dstWidth, dstHeight, dstStep);
  sizes.Resize(src, dst, static_cast<photo::ResamplerAlgorithm>(algorithm), 1);
}

int Threads(const void* resizer) { return static_cast<const Resizer*>(resizer)->threads; }

}  // namespace RESIZEBENCH_NS
