// The EXIF properties the loaders read beside the pixels: exposure time,
// f-number, the ISO speed list as its text description, the orientation and
// the digitised date.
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
  // The orientation tag (1 ... 8 in files that follow the standard); -1
  // when the file has none.
  int orientation = -1;
  // The digitised date as written ("YYYY:MM:DD HH:MM:SS" in files that
  // follow the standard); empty when the file has none.
  std::string dateTimeDigitized;
};

// False, `out` untouched, when the file cannot be read or holds no EXIF
// block.
bool ReadExifProperties(const std::string& path, ExifProperties* out);

}  // namespace vximageio
