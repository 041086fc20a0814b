// The single-image HDR manager as the facade sees it. Until the
// processors behind it are in, the bool operations answer false and the
// setters keep nothing.
#pragma once

#include <cstdint>

#include "photo/frame/EngineSettings.h"
#include "photo/frame/ThreadTool.h"
#include "photo/include/IHdr.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class HDRManager {
 public:
  explicit HDRManager(uint64_t nAffinityMask) : m_nAffinityMask(nAffinityMask) {}
  HDRManager(const HDRManager&) = delete;
  HDRManager& operator=(const HDRManager&) = delete;

  void SetThreadPool(PThreadPool* pool) { m_pThreadPool = pool; }
  bool SetImage(HDRImage) { return false; }
  bool GetImage(HDRImage&) { return false; }
  void QueryNecessaryPaddingSize(int32_t& nPadding) { nPadding = 0; }
  void QueryNecessaryPaddingSize(int32_t& nPadding, int32_t, int32_t) { nPadding = 0; }
  void SetHDRGlowStrength(int32_t) {}
  void SetHDRGlowRadius(int32_t) {}
  void SetHDRGlowBalance(int32_t) {}
  void SetHDREdgeStrength(float) {}
  void SetHDREdgeRadius(int32_t) {}
  void SetHDREdgeBalance(int32_t) {}
  void SetInternalParameter(HDRInternalParameter) {}

 private:
  uint64_t m_nAffinityMask;
  PThreadPool* m_pThreadPool = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
