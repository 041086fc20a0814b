// BGRA32 to padded YV12 in strips of two rows, so that the temporary buffers
// stay small whatever the picture's height.
#include <algorithm>
#include <cstring>

#include "platform/ImagePrimitives.h"
#include "photo/colour/ColorConvert.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void ColorConvert::ConvertBGRToYV12(uint8_t* dst, int width, int height, int paddedWidth, int paddedHeight,
                                    const uint8_t* src, int srcStride) {
  if (width < 1 || height < 1) return;  // no strip to work in (and no strip height to divide by)
  const int PW = paddedWidth, PH = paddedHeight;
  const int e = height <= 2 ? height : 2;
  const int strips = (height + e - 1) / e;
  const int last = (strips - 1) * e;
  uint8_t* packed = nullptr;
  uint8_t* cb = nullptr;
  uint8_t* cr = nullptr;
  const uint64_t chromaRows = uint64_t(std::max(e, PH - last));
  engutil::AutoAlignedMallocByManager<uint8_t> packedBlock(packed, uint64_t(e) * width * 3);
  engutil::AutoAlignedMallocByManager<uint8_t> cbBlock(cb, uint64_t(PW) * chromaRows);
  engutil::AutoAlignedMallocByManager<uint8_t> crBlock(cr, uint64_t(PW) * chromaRows);
  const int64_t lumaSize = int64_t(PW) * PH;
  uint8_t* V = dst + lumaSize;
  uint8_t* U = dst + lumaSize * 5 / 4;
  const int chromaStride = PW / 2;

  for (int s = 0; s < strips; ++s) {
    const int top = s * e;
    const int n = s == strips - 1 ? height - last : e;  // image rows
    const int m = s == strips - 1 ? PH - last : e;      // output rows
    ConvertBGRA32ToBGR24(src + int64_t(top) * srcStride, srcStride, packed, width * 3, width, n);
    uint8_t* Y = dst + int64_t(top) * PW;
    Ipp8u* planes[3] = {Y, cb, cr};
    ippiBGRToYCbCr_JPEG_8u_C3P3R(packed, width * 3, planes, PW, {width, n});
    for (uint8_t* plane : planes) {
      if (PW != width)
        for (int r = 0; r < n; ++r) {
          uint8_t* row = plane + int64_t(r) * PW;
          std::fill(row + width, row + PW, row[width - 1]);
        }
      for (int r = n; r < m; ++r) std::memcpy(plane + int64_t(r) * PW, plane + int64_t(n - 1) * PW, size_t(PW));
    }
    // m is even: e is 2 but for a picture of one row, and PH - last is even.
    const int64_t chromaRow = top / 2;
    BilinearDownscaleToHalf(cb, U + chromaRow * chromaStride, PW, m, PW, chromaStride);
    BilinearDownscaleToHalf(cr, V + chromaRow * chromaStride, PW, m, PW, chromaStride);
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
