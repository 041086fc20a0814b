/*
 * Makes QvImages on g_memory_manager and builds loading, PNG saving, bounding-box search, region
 * copying and rotation planning on them. Loading decodes a file, draws it into a temporary RGBA
 * bitmap, swaps red and blue into a managed image and reduces that to grey unless colour was asked
 * for. Saving goes the other way: the pixels are widened to four channels, swapped to red first
 * and written as PNG. Intermediate images sit in a scope guard, so an early return or an exception
 * still releases them.
 */
#include "engutil/image/ManagedImage.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/ExifProperties.h"
#include "platform/ImagePrimitives.h"
#include "platform/ImageRecords.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/memory/MemoryManager.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace managed {

namespace {

// An image made here, released as qvReleaseImage does when it goes out of
// scope unless it was handed on.
class EngineImage {
 public:
  explicit EngineImage(QvImage* image) : m_pImage(image) {}
  // The qualified name matters: the library has a release of the same signature, and pixels from
  // g_memory_manager must go back through this one. A null pointer is accepted, since
  // qvReleaseImage returns at once for it.
  ~EngineImage() { managed::qvReleaseImage(&m_pImage); }
  // A copy would release the same image a second time.
  EngineImage(const EngineImage&) = delete;
  EngineImage& operator=(const EngineImage&) = delete;
  QvImage* get() const { return m_pImage; }
  // Clearing the member leaves the destructor nothing to free; the caller now owns the image.
  QvImage* release() {
    QvImage* image = m_pImage;
    m_pImage = nullptr;
    return image;
  }

 private:
  QvImage* m_pImage;
};

// Address of the pixel at (at.x, at.y); the rect's width and height are not used. The products are
// formed in 64 bits so that a large row offset does not wrap. With 16-bit samples and 3 channels,
// x = 10 lies 10 * 3 * 2 = 60 bytes into its row.
unsigned char* Origin(const QvImage* image, const QvRect& at) {
  return image->imageData + int64_t{at.y} * image->rowStride + int64_t{at.x} * image->channels * (image->depth / 8);
}

IppiSize Whole(const QvImage* image) { return IppiSize{image->width, image->height}; }

// Relies on Save having checked for pixels, 8-bit depth and 1, 3 or 4 channels. The whole image is
// written, whatever its roi.
void SavePng(const std::string& path, const QvImage* image) {
  if (image->width < 1 || image->height < 1) return;
  EngineImage work(managed::qvCreateImage(QvSize{image->width, image->height}, 8, 4));
  if (!work.get()) return;
  const int stride = work.get()->rowStride;
  unsigned char* out = work.get()->imageData;
  if (image->channels == 4) {
    // The AC4 forms leave the destination's fourth byte unwritten, which is harmless because the
    // layout below declares that byte skipped.
    ippiCopy_8u_AC4R(image->imageData, image->rowStride, out, stride, Whole(image));
  } else if (image->channels == 3) {
    ippiCopy_8u_C3AC4R(image->imageData, image->rowStride, out, stride, Whole(image));
  } else {
    // Naming the one plane four times spreads each grey value g to g, g, g, g.
    const Ipp8u* planes[4] = {image->imageData, image->imageData, image->imageData, image->imageData};
    ippiCopy_8u_P4C4R(planes, image->rowStride, out, stride, Whole(image));
  }
  // Entry i names the source channel that goes to channel i, so blue, green, red becomes red,
  // green, blue.
  const int order[4] = {2, 1, 0, 3};
  ippiSwapChannels_8u_C4IR(out, stride, Whole(image), order);
  vximageio::PixelLayout layout;
  layout.width = image->width;
  layout.height = image->height;
  layout.bitsPerComponent = 8;
  layout.bitsPerPixel = 32;
  layout.bytesPerRow = stride;
  layout.bitmapInfo = vximageio::kAlphaNoneSkipLast;
  SaveCGImageAsPNG(vximageio::CreateImage(layout, out), path.c_str());
}

// An image without pixels would be read through a null pointer, and a
// deeper one's rows would be read as bytes of 8-bit samples.
void Save(const char* path, const QvImage* image) {
  if (!path || !*path || !image || !image->imageData || image->depth != 8) return;
  if (image->channels != 1 && image->channels != 3 && image->channels != 4) return;
  SavePng(PngDumpName(path), image);
}

// Any non-zero byte among `bytes` bytes at `p`.
bool AnySet(const unsigned char* p, int64_t bytes) {
  // An empty range answers false.
  unsigned char any = 0;
  for (int64_t i = 0; i < bytes; ++i) any |= p[i];
  return any != 0;
}

}  // namespace

QvImage* qvCreateImage(const QvSize& size, int depth, int channels) {
  if (depth != 8 && depth != 16 && depth != 32) return nullptr;
  // A negative size or count gives a negative stride, and one past the int32
  // range wraps: row addresses formed from either leave the pixels.
  if (size.width < 0 || size.height < 0 || channels < 0) return nullptr;
  // Width 5 with 3 channels of 8 bits takes 15 bytes, padded to a stride of 16. The 64-bit
  // arithmetic lets the check below see a stride that int32 could not hold.
  const int64_t rowBytes = (int64_t{size.width} * depth * channels + 7) / 8;
  const int64_t stride = (rowBytes + 3) / 4 * 4;
  if (stride > INT32_MAX) return nullptr;
  auto* image = new QvImage{};
  image->width = size.width;
  image->height = size.height;
  image->depth = depth;
  image->channels = channels;
  image->rowStride = int32_t(stride);
  image->roi = QvRect{0, 0, size.width, size.height};
  image->externalData = false;
  // The header is not yet owned by anyone, so it is deleted here before the exception goes on.
  try {
    // The 32-byte alignment holds for the first row only; later rows are sure of no more than the
    // stride's multiple of 4.
    image->imageData =
        static_cast<unsigned char*>(engutil::g_memory_manager.AlignedMalloc(uint64_t(stride) * uint64_t(size.height), 32));
  } catch (...) {
    delete image;
    throw;
  }
  return image;
}

void qvReleaseImage(QvImage** image) {
  if (!image || !*image) return;
  // Only the pixels can belong to someone else. The header is deleted in either case, so it must
  // have come from new.
  if (!(*image)->externalData) engutil::g_memory_manager.AlignedFree((*image)->imageData);
  delete *image;
  *image = nullptr;
}

void qvRotateImage90(QvImage** image) {
  // Passing this namespace's pair keeps the turned image releasable by managed::qvReleaseImage, as
  // the one handed in was.
  engutil::qvRotateImageWith(image, 1, managed::qvCreateImage, managed::qvReleaseImage);
}
void tq_RotateImage180(QvImage** image) {
  engutil::qvRotateImageWith(image, 2, managed::qvCreateImage, managed::qvReleaseImage);
}
void qvRotateImage270(QvImage** image) {
  engutil::qvRotateImageWith(image, 3, managed::qvCreateImage, managed::qvReleaseImage);
}

bool SaveCGImageAsPNG(const CGImageRef& image, const char* path) {
  return image && path && vximageio::WritePNG(*image, path);
}

// "face.0.bmp" gives "face.0.png", "face" gives "face.png", and "face.PNG" stays as it is.
std::string PngDumpName(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return path + ".png";
  const std::string extension = path.substr(dot + 1);
  if (extension == "png" || extension == "PNG") return path;
  return path.substr(0, dot + 1) + "png";
}

void qvSaveImage(const char* path, const QvImage* image) { Save(path, image); }

void qvSaveImage(const QvImage* image, const char* format, ...) {
  if (!format) return;
  char path[256];
  va_list args;
  va_start(args, format);
  vsnprintf(path, sizeof path, format, args);
  va_end(args);
  Save(path, image);
}

void LoadCGImage(const char* path, CGImageRef& image, ImageMetadata* metadata) {
  image = path ? vximageio::DecodeImageFile(path) : nullptr;
  if (!metadata) return;
  // Zeroed before the file is read, so a failed read or an absent property leaves 0 and not an old
  // value.
  metadata->exposureTime = 0;
  metadata->fNumber = 0;
  metadata->iso = 0;
  vximageio::ExifProperties exif;
  if (!path || !vximageio::ReadExifProperties(path, &exif)) return;
  if (exif.hasExposureTime) metadata->exposureTime = exif.exposureTime;
  if (exif.hasFNumber) metadata->fNumber = exif.fNumber;
  int iso = 0;
  // The ISO arrives as text in parentheses. "%d" skips white space and stops after the first
  // number, so both "(100)" and "( 200, 400 )" parse, the latter as 200.
  if (!exif.isoDescription.empty() && sscanf(exif.isoDescription.c_str(), "(%d)", &iso) == 1) metadata->iso = iso;
}

int LoadCGImageSize(const char* path, int& width, int& height) {
  const CGImageRef image = path ? vximageio::DecodeImageFile(path) : nullptr;
  width = image ? image->layout.width : 0;
  height = image ? image->layout.height : 0;
  return 1;
}

QvImage* qvLoadImageByCGImage(const char* path, int colour, ImageMetadata* metadata) {
  CGImageRef decoded;
  LoadCGImage(path, decoded, metadata);
  if (!decoded || decoded->layout.width < 1 || decoded->layout.height < 1) return nullptr;
  const QvSize size{decoded->layout.width, decoded->layout.height};
  // The widest image that passes has 536870911 pixels a row, a stride of 2147483644.
  const int64_t stride = int64_t{size.width} * 4;
  if (stride > INT32_MAX) return nullptr;
  // Premultiplied means that colours arrive scaled by their alpha: red 200 at alpha 128 is stored
  // as about 100. The alpha itself is not carried into the result.
  const vximageio::ContextRef context = vximageio::CreateBitmapContext(size.width, size.height, 8, int32_t(stride),
                                                                       vximageio::kAlphaPremultipliedLast);
  if (!context) throw std::bad_alloc();
  vximageio::DrawImage(*context, *decoded);
  decoded.reset();
  // Null is not possible here: the depth is valid, both sides are at least 1 and the stride was
  // checked above. Failing to get the pixels throws instead.
  EngineImage bgr(managed::qvCreateImage(size, 8, 4));
  const int order[3] = {2, 1, 0};
  ippiSwapChannels_8u_AC4R(context->pixels.data(), int(stride), bgr.get()->imageData, bgr.get()->rowStride,
                           IppiSize{size.width, size.height}, order);
  if (colour) return bgr.release();
  EngineImage grey(managed::qvCreateImage(size, 8, 1));
  // The fourth channel left unwritten by the swap does not matter, as this conversion ignores it.
  engutil::ippiBGRAToGray(bgr.get(), grey.get());
  return grey.release();
}

// Narrows the roi from the top, the bottom, the left and the right in turn. For a roi at (10, 20)
// of 8 x 6 with set pixels at (12, 22) and (15, 24), top is 2, bottom 4, left 2 and right 5,
// giving 12, 22, 4, 3.
QvRect FindImageROI(const QvImage* image, int /*unused*/) {
  QvRect found{0, 0, 0, 0};
  if (!image || !image->imageData) return found;
  const QvRect roi = image->roi;
  if (roi.width <= 0 || roi.height <= 0) return found;
  const auto row = [&](int y) { return Origin(image, QvRect{roi.x, roi.y + y, 0, 0}); };
  const int64_t rowBytes = int64_t{roi.width} * image->channels * (image->depth / 8);
  int top = 0;
  while (top < roi.height && !AnySet(row(top), rowBytes)) ++top;
  // Past this point row `top` is known to hold a set byte, so the remaining scans can stop at
  // their limit without testing it.
  if (top == roi.height) return found;
  int bottom = roi.height - 1;
  while (bottom > top && !AnySet(row(bottom), rowBytes)) --bottom;
  // Looks only at rows top to bottom, since the others are known to be zero. x counts bytes, which
  // are pixels only with one 8-bit channel.
  const auto columnSet = [&](int x) {
    for (int y = top; y <= bottom; ++y)
      if (row(y)[x]) return true;
    return false;
  };
  int left = 0;
  while (left < roi.width - 1 && !columnSet(left)) ++left;
  int right = roi.width - 1;
  while (right > left && !columnSet(right)) --right;
  // right and bottom are inclusive, hence the + 1; adding the roi's origin turns offsets into
  // image coordinates.
  return QvRect{roi.x + left, roi.y + top, right - left + 1, bottom - top + 1};
}

int ippiCopy(const QvImage* src, QvImage* dst) {
  if (!src || !dst || src->depth != dst->depth || src->channels != dst->channels) return -1;
  const QvRect& from = src->roi;
  // Only the origin of this region counts; its width and height are not consulted. In a
  // destination 100 wide, a block 40 wide fits at x = 60 and one 41 wide is refused.
  const QvRect& to = dst->roi;
  // The destination holds the block from its region's origin, or nothing is
  // written: a block reaching past its edge would be written past its pixels.
  if (to.x < 0 || to.y < 0 || int64_t{to.x} + from.width > dst->width || int64_t{to.y} + from.height > dst->height)
    return -1;
  const IppiSize block{from.width, from.height};
  const unsigned char* s = Origin(src, from);
  unsigned char* d = Origin(dst, to);
  const int c = src->channels;
  if (src->depth == 8) {
    if (c == 1) ippiCopy_8u_C1R(s, src->rowStride, d, dst->rowStride, block);
    if (c == 3) ippiCopy_8u_C3R(s, src->rowStride, d, dst->rowStride, block);
    if (c == 4) ippiCopy_8u_C4R(s, src->rowStride, d, dst->rowStride, block);
  } else if (src->depth == 16) {
    // The pointers become 16-bit but the strides passed along remain in bytes.
    const auto* s16 = reinterpret_cast<const Ipp16u*>(s);
    auto* d16 = reinterpret_cast<Ipp16u*>(d);
    if (c == 1) ippiCopy_16u_C1R(s16, src->rowStride, d16, dst->rowStride, block);
    if (c == 3) ippiCopy_16u_C3R(s16, src->rowStride, d16, dst->rowStride, block);
    if (c == 4) ippiCopy_16u_C4R(s16, src->rowStride, d16, dst->rowStride, block);
  }
  return 0;
}

int ippiGetEnlargeRotateCenterInfo(CvSize& size, double& xShift, double& yShift, CvRect rect, float angle,
                                   float xCenter, float yCenter) {
  double xs = 0, ys = 0;
  // These shifts make the rotation leave (xCenter, yCenter) where it is; the bounds below are
  // taken with them.
  ippiGetRotateShift(xCenter, yCenter, angle, &xs, &ys);
  double bound[2][2] = {};
  ippiGetRotateBound(IppiRect{rect.x, rect.y, rect.width, rect.height}, bound, angle, xs, ys);
  // bound[0] is the lowest corner and bound[1] the highest. The cast drops the fraction, so an
  // extent of 141.4 gives 141.
  size.width = int(bound[1][0] - bound[0][0]);
  size.height = int(bound[1][1] - bound[0][1]);
  // Moves the fixed centre to the canvas's middle. With xCenter 50 and a canvas 120 wide the shift
  // grows by 10, so the centre lands at 60. The truncated size is used, so the middle is that of
  // the canvas returned.
  xShift = xs - xCenter + 0.5 * size.width;
  yShift = ys - yCenter + 0.5 * size.height;
  return 0;
}

}  // namespace managed
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
