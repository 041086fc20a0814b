// The single-image HDR manager of the facade tests: its calls noted in
// g_hdrTest; SetImage and GetImage accept, refuse, keep a block or run out
// of memory as the test says.
#pragma once

#include <cstdint>
#include <string>

#include "engutil/memory/MemoryManager.h"
#include "photo/hdr/HdrTestControl.h"
#include "photo/include/IHdr.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
// Every call but SetThreadPool first goes through g_hdrTest.Enter, which files its name, runs the
// test's hook and may throw for want of memory; what follows in the method happens only if Enter
// returns. Image and tuning records are then copied into g_hdrTest, and the accept flag decides
// the answer. The one resource held here is the kept block, freed by the destructor.
inline namespace VX_PHOTO_NS {

class HDRManager {
 public:
  explicit HDRManager(uint64_t = 0) {}
  ~HDRManager() { engutil::AlignedFreeByManager(m_pKept); }
  HDRManager(const HDRManager&) = delete;
  HDRManager& operator=(const HDRManager&) = delete;

  void SetThreadPool(PThreadPool*) {}
  bool SetImage(HDRImage image) {
    g_hdrTest.Enter("SetImage");
    g_hdrTest.image = image;
    if (g_hdrTest.bKeepBlock) {
      // The old block goes first and the pointer is cleared before allocating, so if the
      // allocation throws, the destructor does not free the same block twice. g_hdrTest.pKept is a
      // second copy of the address, not an owner.
      engutil::AlignedFreeByManager(m_pKept);
      m_pKept = nullptr;
      m_pKept = g_hdrTest.pKept = engutil::AlignedMallocByManager(kHdrTestBlockBytes);
    }
    return g_hdrTest.bAccept;
  }
  bool GetImage(HDRImage& image) {
    g_hdrTest.Enter("GetImage");
    g_hdrTest.image = image;
    return g_hdrTest.bAccept;
  }
  void QueryNecessaryPaddingSize(int32_t& nPadding) {
    g_hdrTest.Enter("QueryNecessaryPaddingSize");
    nPadding = 17;
  }
  void QueryNecessaryPaddingSize(int32_t& nPadding, int32_t nWidth, int32_t nHeight) {
    g_hdrTest.Enter("QueryNecessaryPaddingSize " + std::to_string(nWidth) + "x" + std::to_string(nHeight));
    // The answer depends on both sizes, so 640 by 480 gives 1120, distinct from the fixed 17 of
    // the overload without sizes.
    nPadding = nWidth + nHeight;
  }
  void SetHDRGlowStrength(int32_t v) { g_hdrTest.Enter("SetHDRGlowStrength " + std::to_string(v)); }
  void SetHDRGlowRadius(int32_t v) { g_hdrTest.Enter("SetHDRGlowRadius " + std::to_string(v)); }
  void SetHDRGlowBalance(int32_t v) { g_hdrTest.Enter("SetHDRGlowBalance " + std::to_string(v)); }
  // The value is part of the filed name, and std::to_string writes a float with six decimals: 0.5
  // gives "SetHDREdgeStrength 0.500000". outOfMemoryIn has to match that whole text.
  void SetHDREdgeStrength(float v) { g_hdrTest.Enter("SetHDREdgeStrength " + std::to_string(v)); }
  void SetHDREdgeRadius(int32_t v) { g_hdrTest.Enter("SetHDREdgeRadius " + std::to_string(v)); }
  void SetHDREdgeBalance(int32_t v) { g_hdrTest.Enter("SetHDREdgeBalance " + std::to_string(v)); }
  void SetInternalParameter(HDRInternalParameter parameter) {
    g_hdrTest.Enter("SetInternalParameter");
    g_hdrTest.parameter = parameter;
  }

 private:
  void* m_pKept = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
