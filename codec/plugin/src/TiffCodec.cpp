// TIFF through libtiff over memory: strips and tiles of 8- or 16-bit grey or
// RGB(A) read natively, everything else through libtiff's RGBA reader.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "Containers.h"

namespace vxcodec {
namespace {

// Memory stream for TIFFClientOpen: reads from `bytes`, or reads and writes
// `out` when writing.
struct TiffStream {
  // With `out` set, reads, seeks and sizes work on the output buffer and `bytes` is ignored.
  ByteSpan bytes;
  OutBuffer* out = nullptr;
  // May lie past the end: a read there gives 0 bytes, and a write fills the gap.
  uint64_t pos = 0;

  const uint8_t* Data() const { return out ? out->data() : bytes.data; }
  uint64_t Size() const { return out ? out->size() : bytes.size; }
};

// Shortens a read at the end of the data: 20 bytes asked at position 90 of 100 give 10. libtiff
// takes the short count as a failed read.
tmsize_t StreamRead(thandle_t h, void* buf, tmsize_t size) {
  auto* s = static_cast<TiffStream*>(h);
  if (size <= 0 || s->pos >= s->Size()) return 0;
  const uint64_t n = std::min<uint64_t>(uint64_t(size), s->Size() - s->pos);
  std::memcpy(buf, s->Data() + s->pos, size_t(n));
  s->pos += n;
  return tmsize_t(n);
}

// Writes at pos, growing the buffer when needed. With 100 bytes held and pos at 120, writing 10
// resizes to 130 and zeroes bytes 100 to 119. Writing inside the existing data leaves the size
// alone, which lets libtiff go back and patch offsets.
tmsize_t StreamWrite(thandle_t h, void* buf, tmsize_t size) {
  auto* s = static_cast<TiffStream*>(h);
  if (!s->out || size < 0) return -1;
  const uint64_t end = s->pos + uint64_t(size);
  if (end > s->out->size()) {
    const size_t old = s->out->size();
    if (!s->out->Resize(size_t(end))) return -1;
    if (s->pos > old) std::memset(s->out->data() + old, 0, size_t(s->pos - old));
  }
  // The address is asked for again after Resize, which may have moved the storage.
  std::memcpy(s->out->data() + s->pos, buf, size_t(size));
  s->pos = end;
  return size;
}

// toff_t is unsigned, so a step back arrives as a huge number and the sum wraps to the right
// place: from 100, an offset of -20 gives 80.
toff_t StreamSeek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<TiffStream*>(h);
  uint64_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->Size() : 0;
  s->pos = base + off;
  return s->pos;
}

// The stream belongs to whoever opened it, so closing the TIFF frees nothing here.
int StreamClose(thandle_t) { return 0; }
toff_t StreamSize(thandle_t h) { return static_cast<TiffStream*>(h)->Size(); }
// Zero tells libtiff that mapping is not available, and it goes through StreamRead instead.
int NoMap(thandle_t, void**, toff_t*) { return 0; }
void NoUnmap(thandle_t, void*, toff_t) {}

// Returning 1 marks the message as handled, so libtiff does not pass it on to its global handler,
// which prints to stderr. Failures still show in the return values.
int QuietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff keeps the stream pointer as its handle, so the stream must stay in place until
// TIFFClose.
TIFF* OpenStream(TiffStream* stream, const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, QuietHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, QuietHandler, nullptr);
  // Strip and tile buffers of a forged header stay bounded.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(1) << 30);
  TIFF* tif = TIFFClientOpenExt("memory", mode, stream, StreamRead, StreamWrite, StreamSeek,
                                StreamClose, StreamSize, NoMap, NoUnmap, options);
  // libtiff has copied what it needs by now, so the options go whether or not the open succeeded.
  TIFFOpenOptionsFree(options);
  return tif;
}

// ReadHeader opens the file and notes the tags that ReadPixels later uses to choose its path;
// IccProfile needs the open handle too.
class TiffReader final : public ImageReader {
 public:
  explicit TiffReader(ByteSpan bytes) { stream_.bytes = bytes; }
  // Runs before the members are destroyed, so stream_ still exists while libtiff closes.
  ~TiffReader() override {
    if (tif_) TIFFClose(tif_);
  }

  int32_t ReadHeader(ImageHeader* header) override {
    // The m turns off memory mapping, in line with NoMap.
    tif_ = OpenStream(&stream_, "rm");
    if (!tif_) return VXCODEC_DECODE_ERROR;
    uint32_t w = 0, h = 0;
    uint16_t orientation = 0;
    if (!TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &h))
      return VXCODEC_DECODE_ERROR;
    // Each side is held to the pixel limit before the two multiply, in
    // unsigned 64 bits: two 32-bit sides can make a product past int64_t.
    const uint64_t nLimit = uint64_t(kMaxPixels);
    if (w == 0 || h == 0 || w > nLimit || h > nLimit || uint64_t(w) * h > nLimit) return VXCODEC_DECODE_ERROR;
    // The defaulted getters fill in the standard's values for absent tags, such as one bit and one
    // sample.
    TIFFGetFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &bits_);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &samples_);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_PLANARCONFIG, &planar_);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLEFORMAT, &format_);
    // A value that matches neither photometric test in ReadPixels, so a file without the tag goes
    // to libtiff's RGBA reader.
    if (!TIFFGetField(tif_, TIFFTAG_PHOTOMETRIC, &photometric_)) photometric_ = 0xFFFF;
    if (TIFFGetField(tif_, TIFFTAG_ORIENTATION, &orientation)) header_.orientation = orientation;
    header_.width = int(w);
    header_.height = int(h);
    header_.bitsPerChannel = bits_;
    *header = header_;
    return 0;
  }

  int32_t ReadPixels(const Frame& target) override {
    if (target.width != header_.width || target.height != header_.height)
      return VXCODEC_DECODE_ERROR;
    // ReadNative handles just what ConvertRow can take row by row: interleaved unsigned samples of
    // 8 or 16 bits. A 16-bit RGB file keeps its depth this way, while a 16-bit CMYK one comes
    // through ReadRgba at 8 bits.
    const bool native =
        planar_ == PLANARCONFIG_CONTIG && (bits_ == 8 || bits_ == 16) &&
        format_ == SAMPLEFORMAT_UINT &&
        ((photometric_ == PHOTOMETRIC_MINISBLACK && (samples_ == 1 || samples_ == 2)) ||
         (photometric_ == PHOTOMETRIC_RGB && (samples_ == 3 || samples_ == 4)));
    // The row, tile and RGBA buffers are vectors sized from the file, so a lack of memory in
    // either path is answered here.
    try {
      return native ? ReadNative(target) : ReadRgba(target);
    } catch (const std::bad_alloc&) {
      return VXCODEC_OUT_OF_MEMORY;
    }
  }

  bool IccProfile(std::vector<uint8_t>* icc) override {
    uint32_t length = 0;
    void* data = nullptr;
    if (!tif_ || !TIFFGetField(tif_, TIFFTAG_ICCPROFILE, &length, &data) || !data) return false;
    // The profile's memory belongs to libtiff and goes with the handle, hence the copy.
    const uint8_t* p = static_cast<const uint8_t*>(data);
    icc->assign(p, p + length);
    return true;
  }

 private:
  // Rows of the file's own layout, converted into the target as they come.
  int32_t ReadNative(const Frame& target) {
    // 16-bit RGB gives {3, 2}, six bytes a pixel.
    const PixelLayout from{int(samples_), bits_ / 8};
    const size_t pixelBytes = size_t(from.BytesPerPixel());
    if (TIFFIsTiled(tif_)) {
      uint32_t tw = 0, th = 0;
      TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tw);
      TIFFGetField(tif_, TIFFTAG_TILELENGTH, &th);
      const tmsize_t tileSize = TIFFTileSize(tif_);
      // The row addresses below step by tw * pixelBytes, so the buffer must hold th such rows.
      if (tw == 0 || th == 0 || tileSize <= 0 || uint64_t(tileSize) < uint64_t(tw) * th * pixelBytes)
        return VXCODEC_DECODE_ERROR;
      std::vector<uint8_t> tile(static_cast<size_t>(tileSize));
      for (uint32_t ty = 0; ty < uint32_t(target.height); ty += th) {
        for (uint32_t tx = 0; tx < uint32_t(target.width); tx += tw) {
          if (TIFFReadTile(tif_, tile.data(), tx, ty, 0, 0) < 0) return VXCODEC_DECODE_ERROR;
          // Edge tiles are stored at full size and cropped here: at width 1000 with 256-wide
          // tiles, the last starts at 768 and gives 232 pixels.
          const int w = int(std::min<uint32_t>(tw, uint32_t(target.width) - tx));
          const int rows = int(std::min<uint32_t>(th, uint32_t(target.height) - ty));
          for (int r = 0; r < rows; ++r)
            ConvertRow(tile.data() + size_t(r) * tw * pixelBytes, from,
                       target.Row(int(ty) + r) + size_t(tx) * target.layout.BytesPerPixel(),
                       target.layout, w, true);
        }
      }
      return 0;
    }
    const tmsize_t lineSize = TIFFScanlineSize(tif_);
    // Keeps ConvertRow from reading past the line buffer when libtiff's own line size disagrees
    // with the tags.
    if (lineSize <= 0 || uint64_t(lineSize) < uint64_t(target.width) * pixelBytes)
      return VXCODEC_DECODE_ERROR;
    std::vector<uint8_t> line(static_cast<size_t>(lineSize));
    // Lines are read in rising order, since compressed strips can be decoded only from their start
    // onward.
    for (int y = 0; y < target.height; ++y) {
      if (TIFFReadScanline(tif_, line.data(), uint32_t(y), 0) < 0) return VXCODEC_DECODE_ERROR;
      ConvertRow(line.data(), from, target.Row(y), target.layout, target.width, true);
    }
    return 0;
  }

  // Palette, CMYK, YCbCr, 1-bit and the rest: 8-bit RGBA from libtiff.
  int32_t ReadRgba(const Frame& target) {
    // TIFFRGBAImageOK writes its reason here and wants 1024 bytes; the text is dropped.
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif_, message)) return VXCODEC_DECODE_ERROR;
    std::vector<uint32_t> rgba(size_t(target.width) * size_t(target.height));
    // Top-left is asked for because libtiff's plain RGBA call puts the bottom row first. The last
    // argument makes it stop at the first read error.
    if (!TIFFReadRGBAImageOriented(tif_, uint32_t(target.width), uint32_t(target.height),
                                   rgba.data(), ORIENTATION_TOPLEFT, 1))
      return VXCODEC_DECODE_ERROR;
    // Each word holds R in its low byte: byte order R G B A in memory.
    for (int y = 0; y < target.height; ++y)
      ConvertRow(rgba.data() + size_t(y) * target.width, PixelLayout{4, 1}, target.Row(y),
                 target.layout, target.width, true);
    return 0;
  }

  // Its address is libtiff's handle, so the reader must not move while tif_ is open.
  TiffStream stream_;
  TIFF* tif_ = nullptr;
  uint16_t bits_ = 1, samples_ = 1, planar_ = PLANARCONFIG_CONTIG, format_ = SAMPLEFORMAT_UINT;
  uint16_t photometric_ = 0;
};

}  // namespace

std::unique_ptr<ImageReader> MakeTiffReader(ByteSpan bytes) {
  return std::make_unique<TiffReader>(bytes);
}

// Sets the tags, writes converted lines and then the directory. After a failure out may hold part
// of a file, so the result must be checked.
int32_t EncodeTiff(const Frame& source, const EncodeSettings& s, OutBuffer* out) {
  TiffStream stream;
  stream.out = out;
  TIFF* tif = OpenStream(&stream, "w");
  if (!tif) return VXCODEC_ENCODE_ERROR;
  const PixelLayout& to = s.layout;
  const bool alpha = to.channels == 4 || to.channels == 2;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(source.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(source.height));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(to.channels));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(to.sampleBytes * 8));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, to.channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  // Names the extra channel as alpha not multiplied into the colours; without the tag readers
  // could not tell what it holds.
  if (alpha) {
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
  }
  // Records the orientation only; the pixels are written as they lie.
  if (s.orientation >= 1 && s.orientation <= 8)
    TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(s.orientation));
  if (s.resolution.x > 0) TIFFSetField(tif, TIFFTAG_XRESOLUTION, s.resolution.x);
  if (s.resolution.y > 0) TIFFSetField(tif, TIFFTAG_YRESOLUTION, s.resolution.y);
  if (s.resolution.unit >= RESUNIT_NONE && s.resolution.unit <= RESUNIT_CENTIMETER)
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(s.resolution.unit));
  const uint16_t compression = s.tiffCompression == 1   ? COMPRESSION_ADOBE_DEFLATE
                               : s.tiffCompression == 2 ? COMPRESSION_LZW
                                                        : COMPRESSION_NONE;
  // Must come before the predictor and the deflate level: libtiff knows those tags only once their
  // codec is chosen.
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  if (compression != COMPRESSION_NONE) {
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (compression == COMPRESSION_ADOBE_DEFLATE && s.quality >= 1 && s.quality <= 9)
      TIFFSetField(tif, TIFFTAG_ZIPQUALITY, s.quality);
  }
  // The default strip size is worked out from the line size, so width, samples and bits have to be
  // set by now.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  if (s.icc && !s.icc->empty())
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(s.icc->size()), s.icc->data());
  // From here errors are collected instead of returned, so that TIFFClose is reached on each path.
  int32_t result = 0;
  try {
    std::vector<uint8_t> line(size_t(source.width) * to.BytesPerPixel());
    for (int y = 0; y < source.height && result == 0; ++y) {
      // The last argument is set for colour, where TIFF wants R G B order; grey has no red and
      // blue to exchange.
      ConvertRow(source.Row(y), source.layout, line.data(), to, source.width, to.channels >= 3);
      if (TIFFWriteScanline(tif, line.data(), uint32_t(y), 0) < 0) result = VXCODEC_ENCODE_ERROR;
    }
  } catch (const std::bad_alloc&) {
    result = VXCODEC_OUT_OF_MEMORY;
  }
  if (result == 0 && !TIFFWriteDirectory(tif)) result = VXCODEC_ENCODE_ERROR;
  TIFFClose(tif);
  return result;
}

}  // namespace vxcodec
