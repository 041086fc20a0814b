// The EXIF properties the loaders read beside the pixels: exposure time,
// f-number, and the ISO speed list as its text description.
#pragma once

#include <string>

namespace vximageio {

struct ExifProperties {
  bool hasExposureTime = false;
  float exposureTime = 0;  // seconds
  bool hasFNumber = false;
  float fNumber = 0;
  // The ISO speed ratings as a list's description: "(", then each value on
  // a line of its own indented by four spaces and followed by "," but the
  // last, then ")" on its own line; empty when the file has no ratings.
  std::string isoDescription;
};

// False, `out` untouched, when the file cannot be read or holds no EXIF
// block.
bool ReadExifProperties(const std::string& path, ExifProperties* out);

}  // namespace vximageio
