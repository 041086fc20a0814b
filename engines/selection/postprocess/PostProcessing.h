// The mask post-processing object (IID_POST_PROCESSING): feathering of hard
// mask outlines and foreground colours taken from the image under a fully
// opaque mask; with two small types soft masking keeps beside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "selection/base/SelectionSettings.h"
#include "selection/include/KeltoInterfaces.h"

namespace VX_SELECTION_NS {

class PostProcessing : public IPostProcessing {
 public:
  PostProcessing() = default;
  ~PostProcessing() override = default;

  // IID_POST_PROCESSING: this object, S_OK. Null out: E_FAIL; any other
  // identifier: E_FAIL with *out null. No reference is counted.
  HRESULT QueryInterface(const VxInterfaceId& iid, void** out) override;

  // Softens the outline where a 255 pixel touches a 0 pixel into a ramp
  // about 2 * nRadius pixels deep, inside the mask only. E_FAIL for invalid
  // or unequal masks, the same record twice or a negative radius; a mask
  // under 4 * nRadius + 1 pixels in either direction is copied unchanged.
  // E_OUTOFMEMORY leaves output untouched. Overlapping pixel buffers give
  // the result of distinct ones.
  HRESULT ApplyFeather(const KT_AlphaImage& input, KT_AlphaImage& output, int nRadius) override;
  // Copies the image's BGR colour into every foreground pixel whose mask
  // byte is 255; the other foreground pixels keep their values.
  HRESULT RefineForeground(const KT_Image& image, const KT_AlphaImage& alpha, KT_ForegroundImage& fore) override;
  HRESULT RefineForeground(const KT_SplitImage& image, const KT_AlphaImage& alpha,
                           KT_ForegroundSplitImage& fore) override;

  // Width and height at least 1, stride at least the width, the reserved
  // word 0 and pixels present.
  bool IsAlphaImageValid(const KT_AlphaImage& mask) const;
};

// Working memory of the feather; tests replace it to make a request fail.
// Null restores the default (malloc). Returns the previous allocator.
using FeatherAllocator = void* (*)(size_t bytes);
FeatherAllocator SetFeatherAllocator(FeatherAllocator allocator);

// Bit 0 of a working-mask byte marks a pixel soft masking still has to
// process; clearing is an AND with 254.
struct InvalidValue {
  static bool IsInvalid(uint8_t value) { return (value & 1u) != 0; }
};

// Stopwatch on the processor's time-stamp counter. start() fills every
// field; each stop() adds the milliseconds since start() to m_fElapsedMs
// without moving the start.
struct CTSCTimer {
  uint64_t m_nTicksPerMicrosecond = 0;  // maximum processor frequency in Hz / 1e6
  uint64_t m_nStartTick = 0;
  float m_fElapsedMs = 0.0f;

  void start();
  void stop();
};

}  // namespace VX_SELECTION_NS
