/*
 * Maps a pixel's byte count to channels and sample size, and converts rows with the routine vxpx
 * finds for two layouts.
 */
#include "PixelLayout.h"

namespace vxcodec {

bool LayoutForBytesPerPixel(int bytesPerPixel, PixelLayout* layout) {
  switch (bytesPerPixel) {
    case 1: *layout = {1, 1}; return true;
    case 3: *layout = {3, 1}; return true;
    case 4: *layout = {4, 1}; return true;
    // Three channels of 2 bytes make 6.
    case 6: *layout = {3, 2}; return true;
    case 8: *layout = {4, 2}; return true;
    default: return false;
  }
}

void ConvertRow(const void* src, const PixelLayout& from, void* dst, const PixelLayout& to,
                int width, bool swapRB) {
  // Where no converter is found, dst is left untouched.
  if (const vxpx::RowConverter fn = vxpx::FindRowConverter(vxpx::ConvertRules::kCodec, from, to))
    fn(static_cast<const uint8_t*>(src), static_cast<uint8_t*>(dst), width, swapRB);
}

}  // namespace vxcodec
