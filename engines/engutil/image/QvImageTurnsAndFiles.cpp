// Quarter turns, PNG and raw dumps, and loading images through the platform
// decoder.
#include <sys/stat.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/ImageRecords.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/image/QvImage.h"
#include "engutil/files/UniqueFile.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

using File = UniqueFile;

unsigned char* PixelAt(const QvImage* image, int x, int y) {
  return image->imageData + int64_t{y} * image->rowStride + int64_t{x} * image->channels;
}

// Where the pixel (x, y) of a W x H image goes.
enum class Turn { k90, k180, k270 };

void Rotate(QvImage** image, Turn turn, QvImageCreate create, QvImageRelease release) {
  if (!image || !*image) return;
  const QvImage* old = *image;
  // An image without pixels has nothing to turn; reading it would go
  // through a null pointer.
  if (old->depth != 8 || !old->imageData) return;
  const int w = old->width, h = old->height, c = old->channels;
  const QvSize size = turn == Turn::k180 ? QvSize{w, h} : QvSize{h, w};
  QvImage* turned = create(size, 8, c);
  if (!turned) return;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int tx = turn == Turn::k90 ? h - 1 - y : turn == Turn::k180 ? w - 1 - x : y;
      const int ty = turn == Turn::k90 ? x : turn == Turn::k180 ? h - 1 - y : w - 1 - x;
      std::memcpy(PixelAt(turned, tx, ty), PixelAt(old, x, y), size_t(c));
    }
  }
  release(image);
  *image = turned;
}

void PutInt32(unsigned char* out, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

int32_t GetInt32(const unsigned char* in) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{in[i]} << (8 * i);
  return static_cast<int32_t>(v);
}

constexpr int32_t kSampleMarker = 1;
constexpr size_t kHeaderBytes = 16;

bool WriteRaw(const char* path, const QvImage* image) {
  File file(fopen(path, "wb"));
  if (!file) return false;
  unsigned char header[kHeaderBytes];
  PutInt32(header, image->width);
  PutInt32(header + 4, image->height);
  PutInt32(header + 8, image->channels);
  PutInt32(header + 12, kSampleMarker);
  bool ok = fwrite(header, 1, sizeof header, file.get()) == sizeof header;
  const size_t rowBytes = size_t(image->width > 0 ? image->width : 0) * size_t(image->channels > 0 ? image->channels : 0);
  for (int y = 0; ok && y < image->height && rowBytes > 0; ++y)
    ok = fwrite(PixelAt(image, 0, y), 1, rowBytes, file.get()) == rowBytes;
  return fclose(file.release()) == 0 && ok;
}

bool Savable(const QvImage* image) {
  return image && image->imageData && image->depth == 8 &&
         (image->channels == 1 || image->channels == 3 || image->channels == 4);
}

// The extension of the file name (after the last slash or backslash), from
// its last dot; npos when the name has none. A dot in a folder's name (a
// home folder such as "/home/jo.doe") is no extension: taking it would
// write the dump beside that folder under a name cut short.
size_t ExtensionStart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  return dot == std::string::npos || dot < nameStart ? std::string::npos : dot;
}

std::string PngPath(const std::string& path) {
  const size_t dot = ExtensionStart(path);
  if (dot == std::string::npos) return path + ".png";
  const std::string extension = path.substr(dot + 1);
  if (extension == "png" || extension == "PNG") return path;
  return path.substr(0, dot + 1) + "png";
}

void SavePng(const std::string& path, const QvImage* image) {
  if (image->width < 1 || image->height < 1) return;
  QvImagePtr work(qvCreateImage(qvGetSize(image), 8, 4));
  if (!work) return;
  const int c = image->channels;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const unsigned char* s = PixelAt(image, x, y);
      unsigned char* d = PixelAt(work.get(), x, y);
      if (c == 1)
        d[0] = d[1] = d[2] = d[3] = s[0];
      else
        std::memcpy(d, s, size_t(c));  // three channels leave the skipped fourth byte as it is
      std::swap(d[0], d[2]);
    }
  }
  vximageio::PixelLayout layout;
  layout.width = work->width;
  layout.height = work->height;
  layout.bitsPerComponent = 8;
  layout.bitsPerPixel = 32;
  layout.bytesPerRow = work->rowStride;
  layout.bitmapInfo = c == 4 ? vximageio::kAlphaPremultipliedLast : vximageio::kAlphaNoneSkipLast;
  SaveCGImageAsPNG(vximageio::CreateImage(layout, work->imageData), path.c_str());
}

void SaveByName(const char* path, const QvImage* image) {
  if (!path || !*path || !Savable(image)) return;
  const std::string name(path);
  const size_t dot = ExtensionStart(name);
  if (settings::kSaveImageWritesRawDumps && dot != std::string::npos &&
      name.compare(dot, std::string::npos, ".qvr") == 0) {
    WriteRaw(path, image);
    return;
  }
  SavePng(PngPath(name), image);
}

int64_t FileLength(FILE* file) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return int64_t{info.st_size};
}

}  // namespace

void qvRotateImage90(QvImage** image) { Rotate(image, Turn::k90, qvCreateImage, qvReleaseImage); }
void qvRotateImage180(QvImage** image) { Rotate(image, Turn::k180, qvCreateImage, qvReleaseImage); }
void qvRotateImage270(QvImage** image) { Rotate(image, Turn::k270, qvCreateImage, qvReleaseImage); }

void qvRotateImageWith(QvImage** image, int quarterTurns, QvImageCreate create, QvImageRelease release) {
  if (!create || !release) return;
  if (quarterTurns == 1) Rotate(image, Turn::k90, create, release);
  if (quarterTurns == 2) Rotate(image, Turn::k180, create, release);
  if (quarterTurns == 3) Rotate(image, Turn::k270, create, release);
}

void qvSaveImage(const char* path, const QvImage* image) { SaveByName(path, image); }

void qvSaveImage(const QvImage* image, const char* format, ...) {
  if (!format) return;
  char path[256];
  va_list args;
  va_start(args, format);
  const int length = vsnprintf(path, sizeof path, format, args);
  va_end(args);
  // A cut path would name another file.
  if (length < 0 || length >= int(sizeof path)) return;
  SaveByName(path, image);
}

void qvSaveImageAsPngAt(const char* path, const QvImage* image) {
  if (path && *path && Savable(image)) SavePng(path, image);
}

void SaveCGImageAsPNG(const CGImageRef& image, const char* path) {
  if (image && path) vximageio::WritePNG(*image, path);
}

int qvSaveImageToRawData(const char* path, const QvImage* image) {
  // Rows are read from the pixels by bytes: without pixels they would be
  // read through a null pointer, and a deeper image's rows are longer than
  // the width x channels bytes the dump holds.
  if (!path || !image || !image->imageData || image->depth != 8) return 0;
  return WriteRaw(path, image) ? 1 : 0;
}

QvImage* qvLoadImageFromRawData(const char* path) {
  if (!path) return nullptr;
  File file(fopen(path, "rb"));
  if (!file) return nullptr;
  unsigned char header[kHeaderBytes];
  if (fread(header, 1, sizeof header, file.get()) != sizeof header) return nullptr;
  const int32_t width = GetInt32(header), height = GetInt32(header + 4);
  const int32_t channels = GetInt32(header + 8), marker = GetInt32(header + 12);
  if (width <= 0 || height <= 0 || (channels != 1 && channels != 3 && channels != 4) || marker != kSampleMarker)
    return nullptr;
  // The header's sizes are checked against what the file holds before any
  // memory is asked for: a damaged header could otherwise ask for gigabytes
  // that the short read then throws away. Only a regular file has a length
  // to check against.
  const int64_t rowBytes = int64_t{width} * channels;
  const int64_t length = FileLength(file.get());
  if (length < 0 || (length - int64_t{kHeaderBytes}) / rowBytes < height) return nullptr;
  QvImagePtr image(qvCreateImage(QvSize{width, height}, 8, channels));
  if (!image) return nullptr;
  for (int y = 0; y < height; ++y)
    if (fread(PixelAt(image.get(), 0, y), 1, size_t(rowBytes), file.get()) != size_t(rowBytes)) return nullptr;
  return image.release();
}

int qvLoadImageSizeFromRawData(const char* path, QvSize& size) {
  if (!path) return 0;
  File file(fopen(path, "rb"));
  if (!file) return 0;
  unsigned char header[8];
  if (fread(header, 1, sizeof header, file.get()) != sizeof header) return 0;
  size.width = GetInt32(header);
  size.height = GetInt32(header + 4);
  return 1;
}

void LoadCGImage(const char* path, CGImageRef& image) {
  image = path ? vximageio::DecodeImageFile(path) : nullptr;
}

QvImage* qvLoadImageByCGImage(const char* path, int mode) {
  CGImageRef decoded;
  LoadCGImage(path, decoded);
  if (!decoded || decoded->layout.width < 1 || decoded->layout.height < 1) return nullptr;
  const QvSize size{decoded->layout.width, decoded->layout.height};
  int32_t stride = 0;
  if (!ImageLayout(size, 8, 4, &stride, nullptr)) return nullptr;
  // Red, green, blue, alpha with colours premultiplied.
  const vximageio::ContextRef context =
      vximageio::CreateBitmapContext(size.width, size.height, 8, stride, vximageio::kAlphaPremultipliedLast);
  if (!context) return nullptr;
  vximageio::DrawImage(*context, *decoded);
  decoded.reset();

  const int channels = mode == 0 || mode == 3 ? 3 : 4;
  QvImagePtr colour(qvCreateImage(size, 8, channels));
  if (!colour) return nullptr;
  for (int y = 0; y < size.height; ++y) {
    const unsigned char* s = context->pixels.data() + int64_t{y} * stride;
    for (int x = 0; x < size.width; ++x, s += 4) {
      unsigned char* d = PixelAt(colour.get(), x, y);
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      if (channels == 4) d[3] = s[3];
    }
  }
  if (mode != 0) return colour.release();
  QvImagePtr grey(qvCreateImage(size, 8, 1));
  if (!grey || ippiBGRToGray(colour.get(), grey.get()) != 0) return nullptr;
  return grey.release();
}

void qvPutText(QvImage*, QvPoint, int, int, const char*, ...) {}
void qvPutText(QvImage*, QvPoint, const char*, ...) {}
void qvPutText(QvImage*, const char*, QvPoint, int, int) {}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
