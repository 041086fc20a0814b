/*
 * Collects five EXIF tags through Exiv2 into a local record and copies it to the caller only after
 * the last one is read, so a throw part way leaves `out` untouched. A missing tag just keeps its
 * field's default. No EXIF data, or an exception while reading, fails the whole call.
 */
#include "platform/ExifProperties.h"

#include <exiv2/exiv2.hpp>

#include "platform/XmpToolkit.h"

namespace vximageio {

namespace {

// An entry without values counts as absent; `out` is then left alone.
bool ReadFloat(const Exiv2::ExifData& exif, const char* key, float* out) {
  const auto it = exif.findKey(Exiv2::ExifKey(key));
  if (it == exif.end() || it->count() == 0) return false;
  *out = it->toFloat(0);
  return true;
}

}  // namespace

bool ReadExifProperties(const std::string& path, ExifProperties* out) {
  if (!out) return false;
  try {
    // Exiv2 sets its XMP parser up on first use, which is not safe while
    // several threads read; the face engine's analysis threads do. Set up
    // once for the process instead.
    UseXmpToolkit();
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    if (!image.get()) return false;
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    if (exif.empty()) return false;
    ExifProperties read;
    read.hasExposureTime = ReadFloat(exif, "Exif.Photo.ExposureTime", &read.exposureTime);
    read.hasFNumber = ReadFloat(exif, "Exif.Photo.FNumber", &read.fNumber);
    const auto iso = exif.findKey(Exiv2::ExifKey("Exif.Photo.ISOSpeedRatings"));
    if (iso != exif.end() && iso->count() > 0) {
      read.isoDescription = "(\n";
      // Ratings 100 and 200 give the lines "(", "    100,", "    200" and ")".
      for (long i = 0; i < iso->count(); ++i) {
        read.isoDescription += "    " + std::to_string(iso->toLong(i));
        read.isoDescription += i + 1 < iso->count() ? ",\n" : "\n";
      }
      read.isoDescription += ")";
    }
    const auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (orientation != exif.end() && orientation->count() > 0) {
      // Not range-checked, so callers can see values outside 1 to 8.
      read.orientation = static_cast<int>(orientation->toLong(0));
    }
    const auto digitized = exif.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeDigitized"));
    if (digitized != exif.end()) read.dateTimeDigitized = digitized->toString();
    *out = read;
    // Reached even if none of the five tags was found, as long as some EXIF entry exists.
    return true;
  } catch (const Exiv2::AnyError&) {
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace vximageio
