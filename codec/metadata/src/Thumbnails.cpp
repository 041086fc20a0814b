/*
 * Lists a file's embedded previews and decodes one of them into a caller's 4-byte-per-pixel
 * buffer. Both public calls open the file afresh and enumerate its previews, so nothing is cached
 * between them and the sizes and kinds one call lists can be named in the next. A listed entry
 * keeps its Exiv2 handle beside the public property, and the encoded bytes are fetched through
 * that handle once an entry is selected. JPEG previews go through the codec's JPEG decoder, TIFF
 * ones through its general decoder. Exiv2 errors travel as exceptions up to the two public
 * functions, which turn them into result codes.
 */
#include "Thumbnails.h"

#include <cstring>
#include <new>

#include "CodecCore.h"
#include "BoundedRead.h"
#include "ExivSupport.h"
#include "VxCodecInternal.h"

namespace vxmeta {

namespace {

// A thumbnail's pixel count is bounded absolutely and by its encoded size: a
// JPEG cannot code much more than a thousand pixels per byte, so a larger
// claim is a hostile header, not a picture.
constexpr int64_t kMaxThumbnailPixels = int64_t(1) << 28;
// The quotient is rounded down: a 160 x 120 preview has 19200 pixels, 19200 / 2048 = 9, so it
// needs at least 9 encoded bytes to be listed.
constexpr int64_t kMaxPixelsPerByte = 2048;

// The width limit keeps 4 * width within int32_t, which the stride fields rely on. With both
// limits checked first, the product stays below 2^60 and cannot overflow int64_t.
bool PlausibleSize(int64_t width, int64_t height, size_t encodedBytes) {
  if (width <= 0 || height <= 0 || width > INT32_MAX / 4 || height > INT32_MAX) return false;
  const int64_t pixels = width * height;
  return pixels <= kMaxThumbnailPixels && pixels / kMaxPixelsPerByte <= int64_t(encodedBytes);
}

// Pairs what the caller sees with the Exiv2 handle that ReadThumbnail later needs to fetch the
// bytes.
struct Found {
  tagThumbnailProperty property;
  Exiv2::PreviewProperties preview;
};

bool Supported(int32_t format) {
  return format == Vx_IMAGE_FORMAT_JPEG || format == Vx_IMAGE_FORMAT_TIFF ||
         format == Vx_IMAGE_FORMAT_RAW || format == Vx_IMAGE_FORMAT_PNG;
}

// Throws Exiv2 errors.
void Enumerate(Exiv2::Image& image, std::vector<Found>* found) {
  // The main image's orientation is reported for each preview; a missing or out-of-range value
  // counts as 1, upright.
  long orientation = 1;
  const auto it = image.exifData().findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
  if (it != image.exifData().end() && it->count() > 0) orientation = it->toLong(0);
  if (orientation < 1 || orientation > 8) orientation = 1;

  Exiv2::PreviewManager previews(image);
  for (const Exiv2::PreviewProperties& p : previews.getPreviewProperties()) {
    Found f;
    f.preview = p;
    f.property.nOrientation = int32_t(orientation);
    int64_t width = p.width_, height = p.height_;
    if (p.mimeType_ == "image/jpeg") {
      f.property.nType = Vx_THUMBNAIL_JPEG;
      // Exiv2 may leave a JPEG preview's size at 0, so it is read from the JPEG's own header. A
      // preview whose header cannot be read is left out without failing the list.
      if (width == 0 || height == 0) {
        const Exiv2::PreviewImage bytes = previews.getPreviewImage(p);
        int32_t w = 0, h = 0;
        if (vxcodec::ReadJpegSize(bytes.pData(), bytes.size(), &w, &h) != 0) continue;
        width = w;
        height = h;
      }
    } else if (p.mimeType_ == "image/tiff") {
      // There is no header fallback here: a TIFF preview with a zero dimension is dropped by
      // PlausibleSize.
      f.property.nType = Vx_THUMBNAIL_UNCOMPRESSED_BUFFER;
    } else {
      continue;
    }
    if (!PlausibleSize(width, height, p.size_)) continue;
    f.property.nWidth = int32_t(width);
    f.property.nHeight = int32_t(height);
    found->push_back(f);
  }
}

// Opens and enumerates; 0 or a codec result.
HRESULT Open(const uint8_t* data, size_t size, int32_t format,
             std::unique_ptr<Exiv2::Image>* image, std::vector<Found>* found) {
  if (!Supported(format)) return E_FAIL;
  *image = OpenBounded(data, size);
  // The metadata must be read before Enumerate, which takes both the orientation and the previews
  // from the loaded image.
  if (!*image) return VXCODEC_DECODE_ERROR;
  (*image)->readMetadata();
  Enumerate(**image, found);
  return 0;
}

// The entry with exactly the request's width, height and kind; a request
// that names no listed entry (no request, 0 x 0, kind 0) selects nothing.
const Found* Select(const std::vector<Found>& found, const tagThumbnailParam* param) {
  if (!param) return nullptr;
  // The first match wins, so of two entries with equal kind and size the later one cannot be
  // selected.
  for (const Found& f : found) {
    if (f.property.nType == param->nType && f.property.nWidth == param->nWidth &&
        f.property.nHeight == param->nHeight)
      return &f;
  }
  return nullptr;
}

// Decodes into rows of `stride` bytes at `target`.
HRESULT DecodeThumbnail(const Found& f, const Exiv2::PreviewImage& bytes, uint8_t* target,
                        int64_t stride, int64_t capacity) {
  const int32_t w = f.property.nWidth, h = f.property.nHeight;
  if (f.property.nType == Vx_THUMBNAIL_JPEG) {
    std::vector<uint8_t> pixels;
    int32_t dw = 0, dh = 0;
    const int32_t result = vxcodec::DecodeJpegToBGRA(bytes.pData(), bytes.size(), &pixels, &dw, &dh);
    if (result != 0) return result;
    // The caller's buffer was checked against the listed size, so a JPEG that decodes to another
    // size must be refused before any row is copied.
    if (dw != w || dh != h || pixels.size() < size_t(w) * 4 * size_t(h))
      return VXCODEC_DECODE_ERROR;
    // Rows are copied one by one because the target's stride may be wider than 4 * w; the padding
    // bytes keep their old content.
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(target + y * stride, pixels.data() + size_t(y) * size_t(w) * 4, size_t(w) * 4);
    return 0;
  }
  tagDecodeParam request;
  request.nFormat = Vx_IMAGE_FORMAT_TIFF;
  request.stBaseInfo.nWidth = w;
  request.stBaseInfo.nHeight = h;
  request.stBaseInfo.nBytesPerPixel = 4;
  request.stBaseInfo.nStride = int32_t(stride);
  tagImageData record;
  record.pData = target;
  record.nSize = capacity;
  const vxcodec::ByteSpan span{bytes.pData(), bytes.size()};
  const HRESULT result = vxcodec::DecodeBytes(span, &request, &record, nullptr);
  // Negative codes pass through unchanged, while a positive, non-zero result also counts as a
  // failed decode.
  return result < 0 ? result : (result == 0 ? 0 : VXCODEC_DECODE_ERROR);
}

}  // namespace

HRESULT ListThumbnails(const uint8_t* data, size_t size, int32_t format,
                       std::vector<tagThumbnailProperty>* thumbnails) {
  try {
    std::unique_ptr<Exiv2::Image> image;
    std::vector<Found> found;
    const HRESULT result = Open(data, size, format, &image, &found);
    if (result != 0) return result;
    // The output list is replaced after enumeration has succeeded; an earlier failure leaves its
    // old content.
    thumbnails->clear();
    for (const Found& f : found) thumbnails->push_back(f.property);
    return 0;
  } catch (const std::bad_alloc&) {
    return VXCODEC_OUT_OF_MEMORY;
  } catch (const std::exception&) {
    return VXCODEC_DECODE_ERROR;
  }
}

HRESULT ReadThumbnail(const uint8_t* data, size_t size, int32_t format, tagImageData* image,
                      const tagThumbnailParam* param) {
  try {
    std::unique_ptr<Exiv2::Image> file;
    std::vector<Found> found;
    HRESULT result = Open(data, size, format, &file, &found);
    if (result != 0) return result;
    const Found* f = Select(found, param);
    if (!f) return E_FAIL;
    const int32_t w = f->property.nWidth, h = f->property.nHeight;
    tagImageBaseInfo& info = image->stBaseInfo;
    // A null pData is a size query: the caller gets the dimensions and a tight stride, and no
    // pixels are decoded.
    if (!image->pData) {
      info.nWidth = w;
      info.nHeight = h;
      info.nBytesPerPixel = 4;
      info.nStride = 4 * w;
      return 0;
    }
    // A stride too small for a row, zero and negative ones included, is replaced by the tight one.
    const int64_t stride = info.nStride >= 4 * int64_t(w) ? info.nStride : 4 * int64_t(w);
    // The last row needs no padding: 160 x 120 with stride 700 takes 700 * 119 + 640 = 83940
    // bytes.
    if (image->nSize < stride * (h - 1) + 4 * int64_t(w)) return E_INVALIDARG;
    Exiv2::PreviewManager previews(*file);
    const Exiv2::PreviewImage bytes = previews.getPreviewImage(f->preview);
    result = DecodeThumbnail(*f, bytes, image->pData, stride, image->nSize);
    if (result != 0) return result;
    // The base info is filled in after a successful decode, so on failure it still holds the
    // caller's values.
    info.nWidth = w;
    info.nHeight = h;
    info.nBytesPerPixel = 4;
    info.nStride = int32_t(stride);
    return 0;
  } catch (const std::bad_alloc&) {
    return VXCODEC_OUT_OF_MEMORY;
  } catch (const std::exception&) {
    return VXCODEC_DECODE_ERROR;
  }
}

}  // namespace vxmeta
