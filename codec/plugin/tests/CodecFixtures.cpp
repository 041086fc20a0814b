/*
 * Makes test pictures from a formula, encodes them with libjpeg, libpng, libtiff or by hand into
 * file bytes, and computes the pixel bytes a decoder is expected to return. RefImage is the common
 * currency: Pattern fills one, the writers consume it, and Expected turns it into a buffer layout
 * that MaxDiff can compare with a tolerance. File contents travel as byte vectors, so a test can
 * decode them from memory or put them on disk with FileOfBytes. LoadedCodec opens the plug-in and
 * holds its instance, and its interface pointers are usable only while that object lives. Record
 * and Request describe tightly packed buffers for calls into it.
 */
#include "CodecFixtures.h"

#include <dlfcn.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "TestHarness.h"

namespace codectest {

// The samples depend only on position and channel, so two calls with the same arguments give
// identical pictures. At x 4, y 0, channel 0 the sum is 28 + 16 = 44, stored as 44 in 8 bits and
// as 44 * 257 + 4 = 11312 in 16 bits. The added x % 7 makes low bytes differ from high bytes, so a
// decoder that drops or swaps them shows up.
RefImage Pattern(int width, int height, int channels, bool sixteen) {
  RefImage r;
  r.width = width;
  r.height = height;
  r.channels = channels;
  r.sixteen = sixteen;
  r.samples.resize(size_t(width) * height * channels);
  const uint32_t max = sixteen ? 65535 : 255;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        // Smooth gradients plus a little texture: survives JPEG, tells
        // channels and directions apart.
        uint32_t v = (uint32_t(x) * (c + 1) * 7 + uint32_t(y) * (3 - c % 3) * 5 +
                      ((x / 4 + y / 4) % 2) * 16) % 256;
        // Alpha stays within 128 to 255 and follows its own slope, so it is not mistaken for a
        // colour channel.
        if (c == 3) v = 255 - (uint32_t(x + y) % 128);
        r.samples[(size_t(y) * width + x) * channels + c] =
            uint16_t(sixteen ? v * 257 + (x % 7) : v);
        (void)max;
      }
  return r;
}

// Grey is computed at the source depth first and scaled to the target depth afterwards, so
// rounding happens in that order. The same pixel loop serves all layouts: dc is the number of
// channels written and d16 tells whether each takes two bytes.
std::vector<uint8_t> Expected(const RefImage& ref, int bpp) {
  const int dc = bpp == 1 ? 1 : bpp == 3 || bpp == 6 ? 3 : 4;
  const bool d16 = bpp >= 6;
  const uint32_t smax = ref.sixteen ? 65535 : 255;
  std::vector<uint8_t> out(size_t(ref.width) * ref.height * bpp);
  // Widening multiplies by 257 so that 255 becomes exactly 65535. Narrowing adds half the divisor
  // to round to nearest: 128 gives 0 and 129 gives 1. The largest product, 65535 * 255, still fits
  // in 32 bits.
  auto scale = [&](uint32_t v) -> uint32_t {
    if (ref.sixteen == d16) return v;
    return d16 ? v * 257 : (v * 255 + 32767) / 65535;
  };
  for (size_t i = 0; i < size_t(ref.width) * ref.height; ++i) {
    const uint16_t* s = &ref.samples[i * ref.channels];
    uint32_t r, g, b, a;
    if (ref.channels <= 2) {
      r = g = b = s[0];
      // Grey with two channels carries its alpha in the second sample; otherwise alpha is the
      // source depth's maximum, which scale maps to the target's maximum.
      a = ref.channels == 2 ? s[1] : smax;
    } else {
      r = s[0]; g = s[1]; b = s[2];
      a = ref.channels == 4 ? s[3] : smax;
    }
    uint32_t vals[4];
    int n;
    if (dc == 1) {
      // The weights sum to 1000 and the 500 rounds to nearest, so pure 8-bit red gives (76245 +
      // 500) / 1000 = 76. A source that is already grey is taken as it is.
      vals[0] = ref.channels <= 2 ? r : (r * 299 + g * 587 + b * 114 + 500) / 1000;
      n = 1;
    } else {
      vals[0] = b; vals[1] = g; vals[2] = r; vals[3] = a;
      n = dc;
    }
    for (int c = 0; c < n; ++c) {
      const uint32_t v = scale(vals[c]);
      if (d16) {
        // Copies the low two bytes of a 32-bit value, which come first in memory only on a
        // little-endian machine.
        std::memcpy(&out[i * bpp + c * 2], &v, 2);  // little-endian host
      } else {
        out[i * bpp + c] = uint8_t(v);
      }
    }
  }
  return out;
}

int MaxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int bpp) {
  // Blocks of different size return a value larger than any sample difference, so a tolerance
  // check fails rather than comparing a common prefix.
  if (a.size() != b.size()) return 1 << 30;
  int worst = 0;
  if (bpp >= 6) {
    for (size_t i = 0; i + 1 < a.size(); i += 2) {
      // Samples are joined low byte first before subtracting. 256 against 255 then differs by 1,
      // where a bytewise comparison would report 255.
      const int va = a[i] | (a[i + 1] << 8), vb = b[i] | (b[i + 1] << 8);
      worst = std::max(worst, std::abs(va - vb));
    }
  } else {
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  }
  return worst;
}

namespace {

// The picture's samples as libjpeg takes them, under settings `configure`
// makes after the defaults.
template <typename Configure>
std::vector<uint8_t> CompressJpeg(const RefImage& img, J_COLOR_SPACE space, int quality,
                                  Configure&& configure) {
  // With the standard error manager a fatal libjpeg error ends the process, so no failure comes
  // back to the caller.
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // The null pointer makes libjpeg allocate and grow the output buffer itself. mem and size hold
  // the final values only after jpeg_finish_compress.
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = img.width;
  c.image_height = img.height;
  c.input_components = img.channels;
  // The input colour space has to be set before jpeg_set_defaults, which derives the file's colour
  // space and component table from it.
  c.in_color_space = space;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  // Runs after the defaults and quality, which would overwrite its settings, and before
  // jpeg_start_compress, which fixes them for the file.
  configure(c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(img.width) * img.channels);
  while (c.next_scanline < c.image_height) {
    // The row length in samples doubles as the stride into the picture. Values are cut to their
    // low byte, so the picture must hold 8-bit samples.
    for (size_t i = 0; i < row.size(); ++i)
      row[i] = uint8_t(img.samples[size_t(c.next_scanline) * row.size() + i]);
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> out(mem, mem + size);
  // jpeg_destroy_compress does not release the memory destination's buffer, so it is freed here
  // once copied.
  std::free(mem);
  return out;
}

}  // namespace

// A picture with any channel count but 1 is passed as RGB, which libjpeg stores as YCbCr by
// default, making component 0 the luma.
std::vector<uint8_t> WriteJpeg(const RefImage& img, int quality, const JpegShape* shape) {
  const J_COLOR_SPACE space = img.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  return CompressJpeg(img, space, quality, [&](jpeg_compress_struct& c) {
    if (!shape) return;
    c.comp_info[0].h_samp_factor = shape->h;
    c.comp_info[0].v_samp_factor = shape->v;
    // Sampling factors are relative to each other: 2 x 2 on the first component and 1 x 1 on the
    // rest gives 4:2:0.
    for (int i = 1; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    c.restart_in_rows = shape->restartRows;
    // A row-based restart setting takes precedence, so the MCU interval is used only when
    // restartRows is 0.
    c.restart_interval = shape->restartRows ? 0 : shape->restartMcus;
    c.optimize_coding = shape->optimize;
  });
}

// The samples go in as CMYK in both cases; for YCCK libjpeg does the conversion while compressing.
std::vector<uint8_t> WriteCmykJpeg(const RefImage& cmyk, int quality, bool ycck, bool adobeMarker) {
  return CompressJpeg(cmyk, JCS_CMYK, quality, [&](jpeg_compress_struct& c) {
    // jpeg_set_colorspace also sets the Adobe marker flag for these two spaces, so the caller's
    // choice has to be written after it.
    jpeg_set_colorspace(&c, ycck ? JCS_YCCK : JCS_CMYK);
    c.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
  });
}

// Scaling is in eighths: scaleNum 8 keeps the full size and 4 halves it. Odd sizes round up, so 33
// columns at 4/8 become 17.
RefImage LibJpegDecode(const std::vector<uint8_t>& file, bool grey, int scaleNum) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  // libjpeg reads straight from the vector without copying it, so the file must stay alive and
  // unchanged until the decode ends.
  jpeg_mem_src(&d, file.data(), file.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  d.dct_method = JDCT_ISLOW;
  d.scale_num = scaleNum;
  d.scale_denom = 8;
  jpeg_start_decompress(&d);
  RefImage r;
  // The output size is known only after jpeg_start_decompress has applied the scale.
  r.width = d.output_width;
  r.height = d.output_height;
  r.channels = grey ? 1 : 3;
  r.samples.resize(size_t(r.width) * r.height * r.channels);
  std::vector<uint8_t> row(size_t(r.width) * r.channels);
  while (d.output_scanline < d.output_height) {
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    const size_t y = d.output_scanline;
    JSAMPROW p = row.data();
    jpeg_read_scanlines(&d, &p, 1);
    for (size_t i = 0; i < row.size(); ++i) r.samples[y * row.size() + i] = row[i];
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return r;
}

namespace {
// libpng's write callback. The I/O pointer is the vector that WritePng registered, and each call
// appends at its end.
void AppendPng(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
}  // namespace

std::vector<uint8_t> WritePng(const RefImage& img, bool interlaced) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png");
  png_set_write_fn(png, &out, AppendPng, nullptr);
  const int type = img.channels == 1 ? PNG_COLOR_TYPE_GRAY
                   : img.channels == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA
                   : img.channels == 3 ? PNG_COLOR_TYPE_RGB
                                       : PNG_COLOR_TYPE_RGB_ALPHA;
  png_set_IHDR(png, info, img.width, img.height, img.sixteen ? 16 : 8, type,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const int bytes = img.sixteen ? 2 : 1;
  // All rows are held at once because png_write_image takes the whole picture and goes over it
  // once per Adam7 pass when interlaced. The outer vector is never resized, so the row pointers
  // collected below stay valid.
  std::vector<std::vector<uint8_t>> rows(img.height,
                                         std::vector<uint8_t>(size_t(img.width) * img.channels * bytes));
  std::vector<png_bytep> ptrs;
  for (int y = 0; y < img.height; ++y) {
    for (size_t i = 0; i < size_t(img.width) * img.channels; ++i) {
      const uint16_t v = img.samples[size_t(y) * img.width * img.channels + i];
      if (bytes == 2) {
        rows[y][i * 2] = uint8_t(v >> 8);  // PNG is big-endian
        rows[y][i * 2 + 1] = uint8_t(v);
      } else {
        rows[y][i] = uint8_t(v);
      }
    }
    ptrs.push_back(rows[y].data());
  }
  png_write_image(png, ptrs.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string FileOfBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  vxtest::WriteFile(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

std::vector<uint8_t> BytesOfFile(const std::string& path) {
  const std::string s = vxtest::ReadFile(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Goes through a temporary file because libtiff opens by path here. Samples are interleaved, and
// 16-bit ones are stored in host order, which is also the order libtiff writes by default.
std::vector<uint8_t> WriteTiff(const RefImage& img, int compression, int tile) {
  vxtest::TempDir dir;
  const std::string path = dir / "t.tif";
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, img.channels);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, img.sixteen ? 16 : 8);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, img.channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  if (img.channels == 4 || img.channels == 2) {
    // Declares the last channel as alpha that has not been multiplied into the colours.
    uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  const int bytes = img.sixteen ? 2 : 1;
  const size_t px = size_t(img.channels) * bytes;
  // Copies one pixel's channels to dst, which needs room for px bytes; shared by the tile and
  // strip branches.
  auto sampleAt = [&](int x, int y, uint8_t* dst) {
    for (int c = 0; c < img.channels; ++c) {
      const uint16_t v = img.samples[(size_t(y) * img.width + x) * img.channels + c];
      if (bytes == 2) std::memcpy(dst + c * 2, &v, 2);
      else dst[c] = uint8_t(v);
    }
  };
  if (tile > 0) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, tile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, tile);
    std::vector<uint8_t> buf(size_t(tile) * tile * px);
    for (int ty = 0; ty < img.height; ty += tile)
      for (int tx = 0; tx < img.width; tx += tile) {
        // Tiles are always written whole. With a 40-pixel width and 32-pixel tiles the second tile
        // has only 8 real columns, and clearing keeps the previous tile's pixels out of the rest.
        std::fill(buf.begin(), buf.end(), 0);
        for (int y = 0; y < tile && ty + y < img.height; ++y)
          for (int x = 0; x < tile && tx + x < img.width; ++x)
            sampleAt(tx + x, ty + y, &buf[(size_t(y) * tile + x) * px]);
        TIFFWriteTile(t, buf.data(), tx, ty, 0, 0);
      }
  } else {
    // Seven rows per strip usually leaves a short last strip: 30 rows make four full strips and
    // one of 2 rows.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 7);
    std::vector<uint8_t> row(size_t(img.width) * px);
    for (int y = 0; y < img.height; ++y) {
      for (int x = 0; x < img.width; ++x) sampleAt(x, y, &row[size_t(x) * px]);
      TIFFWriteScanline(t, row.data(), y, 0);
    }
  }
  // Closing writes out the pending data and the directory, so it must come before the file is read
  // back.
  TIFFClose(t);
  return BytesOfFile(path);
}

// Lays out the file by hand: 14 bytes of file header, 40 of info header, 256 four-byte palette
// entries, then the pixels at offset 1078. Expects one channel of 8-bit samples.
std::vector<uint8_t> WriteGreyPaletteBmp(const RefImage& grey) {
  const int w = grey.width, h = grey.height;
  // BMP rows are padded to a multiple of four bytes, so a width of 5 takes 8. The padding stays
  // zero from the initial fill.
  const int rowBytes = (w + 3) & ~3;
  const uint32_t offset = 14 + 40 + 256 * 4;
  std::vector<uint8_t> f(offset + size_t(rowBytes) * h, 0);
  auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i)); };
  f[0] = 'B'; f[1] = 'M';
  put32(2, uint32_t(f.size()));
  put32(10, offset);
  put32(14, 40);
  put32(18, w);
  // A positive height means that rows are stored from the bottom up, which the pixel loop below
  // follows.
  put32(22, h);
  f[26] = 1;
  f[28] = 8;
  // Palette entry i is the grey i, so a pixel's index equals its level. The fourth byte of each
  // entry stays zero.
  for (int i = 0; i < 256; ++i) f[54 + i * 4] = f[55 + i * 4] = f[56 + i * 4] = uint8_t(i);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      f[offset + size_t(h - 1 - y) * rowBytes + x] = uint8_t(grey.samples[size_t(y) * w + x]);
  return f;
}

// Writes a single-channel 16-bit mosaic in one strip, with the DNG tags a raw decoder needs to
// find colour and white balance.
std::vector<uint8_t> WriteDng(int width, int height) {
  vxtest::TempDir dir;
  const std::string path = dir / "t.dng";
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_MAKE, "Testmaker");
  TIFFSetField(t, TIFFTAG_MODEL, "Bayer 1");
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
  const uint16_t dims[2] = {2, 2};
  TIFFSetField(t, TIFFTAG_CFAREPEATPATTERNDIM, dims);
  const uint8_t pattern[4] = {0, 1, 1, 2};  // R G / G B
  TIFFSetField(t, TIFFTAG_CFAPATTERN, 4, pattern);
  const uint8_t version[4] = {1, 4, 0, 0};
  TIFFSetField(t, TIFFTAG_DNGVERSION, version);
  TIFFSetField(t, TIFFTAG_DNGBACKWARDVERSION, version);
  TIFFSetField(t, TIFFTAG_UNIQUECAMERAMODEL, "Testmaker Bayer 1");
  const float matrix[9] = {0.8f, -0.2f, -0.1f, -0.3f, 1.2f, 0.1f, 0.0f, 0.1f, 0.6f};
  TIFFSetField(t, TIFFTAG_COLORMATRIX1, 9, matrix);
  TIFFSetField(t, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
  const float neutral[3] = {0.5f, 1.0f, 0.7f};
  TIFFSetField(t, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
  // The white level is the 14-bit maximum although samples occupy 16 bits. The brightest sample
  // stays below 0.4 of it, so nothing clips.
  const uint32_t white = 16383;
  TIFFSetField(t, TIFFTAG_WHITELEVEL, 1, &white);
  std::vector<uint16_t> row(width);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // c is the position in the 2 x 2 cell, not the colour code of the pattern tag, where blue is
      // 2.
      const int c = (y % 2) * 2 + (x % 2);  // 0 R, 1 and 2 G, 3 B
      const double base = c == 0 ? 0.25 : c == 3 ? 0.18 : 0.4;
      // Each colour ramps from half its base at the left towards the full base at the right. In a
      // 64-wide picture a red sample at x 32 is 16383 * 0.25 * 0.75, cut to 3071.
      row[x] = uint16_t(16383 * base * (0.5 + 0.5 * x / width));
    }
    TIFFWriteScanline(t, row.data(), y, 0);
  }
  TIFFClose(t);
  return BytesOfFile(path);
}

// Widens byte by byte without decoding UTF-8, so it is meant for ASCII paths.
std::wstring Wide(const std::string& path) { return std::wstring(path.begin(), path.end()); }

// Throws when the library does not open or yields no instance. The interface pointers are not
// checked, so an interface the plug-in does not offer leaves its member null.
LoadedCodec::LoadedCodec() {
  const std::string path = vxtest::AppDir() + "/Kernel/Photo/VxImageCodec.so";
  lib_ = dlopen(path.c_str(), RTLD_LOCAL | RTLD_LAZY);
  if (!lib_) throw std::runtime_error("cannot open " + path);
  auto create = reinterpret_cast<VxCodecCreateInstanceFn>(dlsym(lib_, "CreateInstance"));
  if (!create || create(&instance_) != 0 || !instance_) throw std::runtime_error("CreateInstance");
  // The cast from void* adjusts nothing, so the plug-in must return a pointer to exactly the named
  // interface.
  codec = static_cast<IImageCodec*>(Query("IImageCodec"));
  codec2 = static_cast<IImageCodec2*>(Query("IImageCodec2"));
  transform = static_cast<IImageTransform*>(Query("IImageTransform"));
}

LoadedCodec::~LoadedCodec() {
  auto destroy = reinterpret_cast<VxCodecDeleteInstanceFn>(dlsym(lib_, "DeleteInstance"));
  // The instance goes before the library is closed, because its code lives there.
  if (destroy) destroy(&instance_);
  dlclose(lib_);
}

void* LoadedCodec::Query(const char* name) const {
  auto query = reinterpret_cast<VxCodecQueryInterfaceFn>(dlsym(lib_, "QueryInterface"));
  return query ? query(name, instance_) : nullptr;
}

// The record borrows the vector's storage: resizing or destroying pixels leaves pData dangling.
// Rows are packed without padding, so 50 pixels of 3 bytes give a stride of 150.
tagImageData Record(std::vector<uint8_t>& pixels, int width, int height, int bpp) {
  tagImageData r;
  r.pData = pixels.data();
  r.nSize = int64_t(pixels.size());
  r.stBaseInfo.nWidth = width;
  r.stBaseInfo.nHeight = height;
  r.stBaseInfo.nBytesPerPixel = bpp;
  r.stBaseInfo.nStride = width * bpp;
  return r;
}

// Fills in only the format and geometry; other settings keep their defaults until the test changes
// them.
tagDecodeParam Request(int format, int width, int height, int bpp) {
  tagDecodeParam p;
  p.nFormat = format;
  p.stBaseInfo.nWidth = width;
  p.stBaseInfo.nHeight = height;
  p.stBaseInfo.nBytesPerPixel = bpp;
  p.stBaseInfo.nStride = width * bpp;
  return p;
}

}  // namespace codectest
