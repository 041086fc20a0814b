#include "support/MacImage.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace MacUtil {
namespace {

// Room for a composed path, terminator included.
constexpr size_t kPathRoom = 1024;

// The file a debug writer writes: absolute as given, anything else under
// $HOME. Empty when $HOME is unset or the result would not fit, so that a
// cut path (or one under a folder named "(null)") never names some other
// file. The bytes are taken as UTF-8, as every path of the project: read as
// Mac OS Roman they would be re-encoded and name a file the caller did not
// give.
// The relative rule is the module support library's, which owns these
// writers: every deliverable that carries them (the layer engine among
// them) links this one copy, so a relative name cannot go to the working
// folder for one carrier and under $HOME for the others. The layer engine
// never calls them itself; the callers that do (the clip maker, the drawing
// plug-in) are given the $HOME rule by their own interfaces.
std::string OutputPath(const char* szPath) {
  if (!szPath || !*szPath) return std::string();
  std::string path;
  if (szPath[0] == '/') {
    path = szPath;
  } else {
    const char* home = getenv("HOME");
    if (!home || !*home) return std::string();
    path = std::string(home) + "/" + szPath;
  }
  return path.size() < kPathRoom ? path : std::string();
}

}  // namespace

void LoadImage(const char* szPath, ImageRef& image) {
  image = nullptr;
  // A null path would be read by the decoder and crash the caller.
  if (!szPath) return;
  image = vximageio::DecodeImageFile(szPath);
}

void LoadImage(const char* szPath, ContextRef& context, bool b16Bit) {
  context = nullptr;
  ImageRef image;
  LoadImage(szPath, image);
  if (!image) return;
  const vximageio::PixelLayout& l = image->layout;
  // 64-bit arithmetic: the doubled sizes must still be valid 32-bit values.
  const int64_t bits = b16Bit ? int64_t(l.bitsPerComponent) * 2 : l.bitsPerComponent;
  const int64_t rowBytes = b16Bit ? int64_t(l.bytesPerRow) * 2 : l.bytesPerRow;
  if (rowBytes > INT32_MAX) return;
  const uint32_t layout = b16Bit ? vximageio::kAlphaPremultipliedLast
                                 : (vximageio::kAlphaPremultipliedFirst | vximageio::kByteOrder32Little);
  context = vximageio::CreateBitmapContext(l.width, l.height, int32_t(bits), int32_t(rowBytes), layout);
  if (context) vximageio::DrawImage(*context, *image);
}

void ConvRawDataAsCGImage(const void* pData, int32_t nWidth, int32_t nHeight, int32_t nBytesPerRow,
                          int32_t nBitsPerComponent, ImageRef& image) {
  image = nullptr;
  // Four times a wild component size overflows the bits per pixel; the
  // platform makes no image of more than 16 bits per component anyway.
  if (nBitsPerComponent <= 0 || nBitsPerComponent > 16) return;
  vximageio::PixelLayout layout;
  layout.width = nWidth;
  layout.height = nHeight;
  layout.bitsPerComponent = nBitsPerComponent;
  layout.bitsPerPixel = 4 * nBitsPerComponent;
  layout.bytesPerRow = nBytesPerRow;
  layout.bitmapInfo = nBitsPerComponent == 16
                          ? vximageio::kAlphaPremultipliedLast
                          : (vximageio::kAlphaPremultipliedFirst | vximageio::kByteOrder32Little);
  image = vximageio::CreateImage(layout, pData);
}

bool SaveImageAsPNG(const ImageRef& image, const char* szPath) {
  // No image to write: encoding through the null reference would crash.
  if (!image) return false;
  const std::string path = OutputPath(szPath);
  if (path.empty()) return false;
  return vximageio::WritePNG(*image, path);
}

bool SaveContextAsPNG(const ContextRef& context, const char* szPath) {
  if (!context) return false;
  return SaveImageAsPNG(vximageio::CreateImageFromContext(*context), szPath);
}

}  // namespace MacUtil
