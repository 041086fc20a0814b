// The system clipboard for pictures, over the X11 CLIPBOARD selection with
// the "image/png" target. Writing takes the selection and serves it from a
// thread of its own until another client takes it or the process ends;
// reading asks the current owner (this process included) for a PNG.
//
// Pictures cross as rows of R G B A with straight (not premultiplied)
// alpha, 8 or 16 bits per channel, 16-bit values in host order.
#pragma once

#include <cstdint>
#include <vector>

namespace vxclipboard {

struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerComponent = 8;  // 8 or 16
  int32_t bytesPerRow = 0;       // at least width × 4 × bitsPerComponent / 8
  std::vector<uint8_t> pixels;   // height × bytesPerRow bytes
};

enum class Result {
  kOk,
  kNoDisplay,   // no X display could be opened (DISPLAY unset or unreachable)
  kNoPicture,   // the clipboard holds no image (or nothing at all)
  kBadPicture,  // refused: sizes or layout that cannot be encoded or decoded
  kFailed,      // the owner did not answer, or the transfer broke off
};

Result WritePicture(const Picture& picture);
Result ReadPicture(Picture& picture);

}  // namespace vxclipboard
