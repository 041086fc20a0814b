// Small JPEG photos for the loading tests, written with libjpeg: four flat
// quadrants (top left red, top right green, bottom left blue, bottom right
// white) and an optional EXIF block with the orientation and the digitised
// date.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace photofiles {

struct Colour {
  uint8_t r, g, b;
};
inline constexpr Colour kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

inline Colour QuadrantColour(int x, int y, int width, int height) {
  const bool right = x >= width / 2, bottom = y >= height / 2;
  return bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
}

// The APP1 payload: "Exif\0\0", a little-endian TIFF block with IFD0
// (orientation when above 0, the pointer to the EXIF IFD when a date is
// given) and the EXIF IFD with DateTimeDigitized.
inline std::vector<uint8_t> ExifBlock(int orientation, const std::string& date) {
  std::vector<uint8_t> b = {'E', 'x', 'i', 'f', 0, 0};
  auto u16 = [&b](uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  b.insert(b.end(), {'I', 'I', 42, 0});
  u32(8);
  const uint16_t entries = uint16_t((orientation > 0) + !date.empty());
  const uint32_t exifIfd = 8 + 2 + 12u * entries + 4;
  const uint32_t text = exifIfd + 2 + 12 + 4;
  u16(entries);
  if (orientation > 0) {
    u16(0x0112), u16(3), u32(1), u16(uint32_t(orientation)), u16(0);
  }
  if (!date.empty()) {
    u16(0x8769), u16(4), u32(1), u32(exifIfd);
  }
  u32(0);
  if (!date.empty()) {
    u16(1);
    u16(0x9004), u16(2), u32(uint32_t(date.size() + 1)), u32(text);
    u32(0);
    b.insert(b.end(), date.begin(), date.end());
    b.push_back(0);
  }
  return b;
}

// Writes the quadrant photo; `cmyk` writes it as a four-channel JPEG.
// Orientation 0 and an empty date leave the EXIF block out.
inline bool WriteJpeg(const std::string& path, int width, int height, int orientation = 0,
                      const std::string& date = "", bool cmyk = false) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = cmyk ? 4 : 3;
  cinfo.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  if (orientation > 0 || !date.empty()) {
    const std::vector<uint8_t> exif = ExifBlock(orientation, date);
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), unsigned(exif.size()));
  }
  std::vector<uint8_t> row(size_t(width) * size_t(cinfo.input_components));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Colour c = QuadrantColour(x, y, width, height);
      uint8_t* p = &row[size_t(x) * size_t(cinfo.input_components)];
      if (cmyk) {
        p[0] = uint8_t(255 - c.r), p[1] = uint8_t(255 - c.g), p[2] = uint8_t(255 - c.b), p[3] = 0;
      } else {
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
      }
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(file) == 0;
}

}  // namespace photofiles
