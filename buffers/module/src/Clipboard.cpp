// Pictures through the system clipboard.
#include <cstdarg>
#include <cstring>
#include <string>
#include <utility>

#include "platform/Clipboard.h"
#include "ModuleSupport.h"
#include "PyQelBufferUtility.h"
#include "platform/LogLine.h"
#include "platform/SystemLog.h"

namespace {

void PlatformLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PlatformLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string line = vxsys::FormatLogText(128, format, args);
  va_end(args);
  vxsys::SystemLog(line);
}

// Exchanges the first and third channel of a row of `w` pixels of four
// channels: B G R A and R G B A are each other's reverse in that way.
template <typename Sample>
void SwapOutward(const uint8_t* in, uint8_t* out, int64_t w) {
  for (int64_t i = 0; i < w; ++i) {
    Sample p[4];
    std::memcpy(p, in + i * sizeof p, sizeof p);
    std::swap(p[0], p[2]);
    std::memcpy(out + i * sizeof p, p, sizeof p);
  }
}

void SwapRow(const uint8_t* in, uint8_t* out, int64_t w, int bpp) {
  if (bpp == 8)
    SwapOutward<uint16_t>(in, out, w);
  else
    SwapOutward<uint8_t>(in, out, w);
}

}  // namespace

int PyQelBufferUtility::CopyToClipboard(HWND, CQELImageBuffer* pBuffer) {
  if (!pBuffer) return 0;
  vxclipboard::Picture picture;
  {
    vxbu::LockedBuffer locked(pBuffer);
    const int bpp = int(pBuffer->GetBytesPerPixel());
    if (bpp != 4 && bpp != 8) {
      PlatformLog("[Copy] unsupported image BPP: %d", bpp);
      return 0;
    }
    const int64_t w = locked.Width(), h = locked.Height();
    // No pixels to copy from (the null block), an empty picture the clipboard
    // cannot hold, or sizes beyond the picture's 32-bit fields (they would be
    // cut and the rows misread): nothing is offered.
    if (!locked.Data() || w == 0 || h == 0 || w * bpp > INT32_MAX || h > INT32_MAX) return 0;
    picture.width = int32_t(w);
    picture.height = int32_t(h);
    picture.bitsPerComponent = bpp * 2;
    picture.bytesPerRow = int32_t(w * bpp);
    picture.pixels.resize(size_t(h) * size_t(picture.bytesPerRow));
    // The buffer is free again as soon as its pixels are copied.
    const vxbu::PixelView v = locked.View();
    for (int64_t y = 0; y < h; ++y)
      SwapRow(v.Row(y), picture.pixels.data() + y * picture.bytesPerRow, w, bpp);
  }
  return vxclipboard::WritePicture(picture) == vxclipboard::Result::kOk ? 1 : 0;
}

CQELImageBuffer* PyQelBufferUtility::PasteFromClipboard(HWND) {
  vxclipboard::Picture picture;
  const vxclipboard::Result status = vxclipboard::ReadPicture(picture);
  // A clipboard that cannot be read (no display) has no image to give.
  if (status != vxclipboard::Result::kOk) {
    vxsys::SystemLog("[Paste] no image on the pasteboard");
    return nullptr;
  }
  const int bpp = picture.bitsPerComponent == 16 ? 8 : picture.bitsPerComponent == 8 ? 4 : 0;
  if (!bpp) {
    // Bytes per pixel of the four-channel bitmap, as the copy names them.
    PlatformLog("[Paste] unsupported image BPP: %d", picture.bitsPerComponent * 4 / 8);
    return nullptr;
  }
  // The bitmap must hold every row it claims before a byte is copied: a
  // short one would be read past its end. Another application wrote it.
  const int64_t w = picture.width, h = picture.height, r = picture.bytesPerRow;
  if (w <= 0 || h <= 0 || r < w * bpp || uint64_t(picture.pixels.size()) < uint64_t(h) * uint64_t(r))
    return nullptr;
  if (!m_Allocator) return nullptr;
  CQELImageBuffer* pNew = nullptr;
  vxbu::AllocateImage(m_Allocator.Get(), pNew, w, h, bpp, 0);
  if (!pNew) return nullptr;
  {
    vxbu::LockedBuffer dst(pNew);
    const vxbu::PixelView v = dst.View();
    for (int64_t y = 0; y < h; ++y) SwapRow(picture.pixels.data() + y * r, v.Row(y), w, bpp);
  }
  return pNew;
}
