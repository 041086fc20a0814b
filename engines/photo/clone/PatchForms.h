// The two picture kinds of the clone interface seen alike: one packed plane
// of 4-channel pixels or three planes of samples, with the bytes a unit
// (pixel or sample) takes, and the rescaled patch of one call.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>

#include "engutil/memory/MemoryManager.h"
#include "photo/include/IClone.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// Sides of a rectangle taken on their low 32 bits, as the clone calls do.
inline int32_t PatchWidth(const RECT& r) { return int32_t(uint32_t(uint64_t(r.right) - uint64_t(r.left))); }
inline int32_t PatchHeight(const RECT& r) { return int32_t(uint32_t(uint64_t(r.bottom) - uint64_t(r.top))); }

template <typename Image>
struct PatchForm;

template <>
struct PatchForm<CloneImage> {
  static constexpr int kChannels = 4;
  static int32_t UnitBytes(ClonePixelFormat f) { return f == PIXEL_FORMAT_8U ? 4 : f == PIXEL_FORMAT_16U ? 8 : 0; }
  static std::array<uint8_t*, 1> Planes(const CloneImage& i) { return {i.pBuffer}; }
  static void SetPlanes(CloneImage& i, const std::array<uint8_t*, 1>& p) { i.pBuffer = p[0]; }
  static bool HasPlanes(const CloneImage& i) { return i.pBuffer != nullptr; }
};

template <>
struct PatchForm<CloneImagePlanarRGB> {
  static constexpr int kChannels = 3;
  static int32_t UnitBytes(ClonePixelFormat f) { return f == PIXEL_FORMAT_8U ? 1 : f == PIXEL_FORMAT_16U ? 2 : 0; }
  static std::array<uint8_t*, 3> Planes(const CloneImagePlanarRGB& i) { return {i.pBufferR, i.pBufferG, i.pBufferB}; }
  static void SetPlanes(CloneImagePlanarRGB& i, const std::array<uint8_t*, 3>& p) {
    i.pBufferR = p[0];
    i.pBufferG = p[1];
    i.pBufferB = p[2];
  }
  static bool HasPlanes(const CloneImagePlanarRGB& i) {
    return i.pBufferR != nullptr && i.pBufferG != nullptr && i.pBufferB != nullptr;
  }
};

// The source brought to the destination's size: the source's kind and
// format over the destination's rcPatch, rows of the width rounded up to 16
// units, as many rows as the height rounded up to 16, each plane a block of
// engutil::g_memory_manager that goes back when the holder goes (also when
// std::bad_alloc passes).
template <typename Image>
class RescaledPatch {
 public:
  using Form = PatchForm<Image>;
  RescaledPatch() = default;
  RescaledPatch(const RescaledPatch&) = delete;
  RescaledPatch& operator=(const RescaledPatch&) = delete;
  ~RescaledPatch() {
    for (uint8_t* block : m_blocks) engutil::g_memory_manager.AlignedFree(block);
  }

  // False when a row of the patch would not fit a 32-bit stride.
  bool Allocate(const Image& source, const RECT& patch) {
    const int64_t wa = (int64_t(PatchWidth(patch)) + 15) / 16 * 16;
    const int64_t ha = (int64_t(PatchHeight(patch)) + 15) / 16 * 16;
    const int64_t stride = wa * Form::UnitBytes(source.ePixelFormat);
    if (wa <= 0 || ha <= 0 || stride > std::numeric_limits<int32_t>::max()) return false;
    image = Image{};
    image.rcPatch = patch;
    image.ePixelFormat = source.ePixelFormat;
    image.nStride = int32_t(stride);
    for (uint8_t*& block : m_blocks) {
      block = static_cast<uint8_t*>(engutil::g_memory_manager.AlignedMalloc(uint64_t(stride * ha), 32));
      if (block == nullptr) throw std::bad_alloc();
    }
    Form::SetPlanes(image, m_blocks);
    return true;
  }

  Image image{};

 private:
  decltype(Form::Planes(std::declval<Image>())) m_blocks{};
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
