// The version-4 single-image HDR manager: the pipeline of the later
// versions (HDRManager: converter, edge and glow processors, SetImage and
// GetImage) driven through the version-4 tuning record, on a worker pool of
// its own. The pool is made with the manager and handed to the glow and
// then the edge processor, whose workers are made on it then (lazy set-up,
// settings::kHdrLazyWorkers); the colour converter never gets it (its
// shells run on private one-thread pools). No setter validates its value.
// One caller at a time.
#pragma once

#include <cstdint>

#include "photo/hdr/single/HDRManager.h"
#include "photo/include/IHdr.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"
#include "photo/variants/version4/photo/hdr/HDRInternalParameterV4.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class HDRManagerV4 {
 public:
  // The default record, the pipeline and the pool, then the pool handed
  // down (InitlializeThreadPool's work). std::bad_alloc when workers cannot
  // be had.
  HDRManagerV4();
  // The planes are gone between calls; the pool stops and joins its
  // threads first, then the processors and the converter go.
  ~HDRManagerV4() = default;
  HDRManagerV4(const HDRManagerV4&) = delete;
  HDRManagerV4& operator=(const HDRManagerV4&) = delete;

  // When the pool has no threads: starts them (the suggested count, a
  // queue twice as long) and hands the pool to the glow and then the edge
  // processor. The constructor does the same.
  void InitlializeThreadPool();

  bool SetImage(HDRImage image) { return pipeline.SetImage(image); }
  bool GetImage(HDRImage& image) { return pipeline.GetImage(image); }
  void QueryNecessaryPaddingSize(int32_t& size) { pipeline.QueryNecessaryPaddingSize(size); }
  void QueryNecessaryPaddingSize(int32_t& size, int32_t width, int32_t height) {
    pipeline.QueryNecessaryPaddingSize(size, width, height);
  }
  // Each stores one field and hands the whole record on.
  void SetHDRGlowStrength(int32_t value) { Store(&HDRInternalParameterV4::glowStrength, value); }
  void SetHDRGlowRadius(int32_t value) { Store(&HDRInternalParameterV4::glowRadius, value); }
  void SetHDRGlowBalance(int32_t value) { Store(&HDRInternalParameterV4::glowBalance, value); }
  void SetHDREdgeStrength(float value) { Store(&HDRInternalParameterV4::edgeStrength, value); }
  void SetHDREdgeRadius(int32_t value) { Store(&HDRInternalParameterV4::edgeRadius, value); }
  void SetHDREdgeBalance(int32_t value) { Store(&HDRInternalParameterV4::edgeBalance, value); }
  void SetInternalParameter(HDRInternalParameterV4 value) {
    parameter = value;
    Forward();
  }

  const HDRInternalParameterV4& GetInternalParameter() const { return parameter; }
  HDRManager& Pipeline() { return pipeline; }
  PThreadPool& Pool() { return pool; }

 private:
  template <typename T>
  void Store(T HDRInternalParameterV4::*field, T value) {
    parameter.*field = value;
    Forward();
  }
  // To the edge and then the glow processor, in the later record.
  void Forward() { pipeline.SetInternalParameter(FromV4(parameter)); }

  HDRInternalParameterV4 parameter;
  HDRManager pipeline;
  // Destroyed first.
  PThreadPool pool;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
