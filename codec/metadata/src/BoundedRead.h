// Exiv2's reading of a file from outside, with its cost bounded by what the
// file honestly holds.
//
// Exiv2 turns every element of a maker-note array (a Canon or Nikon record
// of settings) into a metadata value of its own, about 500 bytes and a few
// microseconds each, and looks keys up linearly among them: a maker-note
// entry that declares a few hundred thousand elements costs hundreds of
// megabytes and seconds, in a file of a few hundred kilobytes. Before Exiv2
// sees the bytes, the maker-note directories are walked and the entries it
// would expand are cut to a budget, in a private copy of the bytes; embedded
// previews (one value however long) keep their length.
#pragma once

#include <exiv2/exiv2.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vxmeta {

// Where the element count of one maker-note entry is stored, and what it says.
struct MakerNoteEntry {
  size_t countAt = 0;  // offset of the 4-byte count in the file
  uint32_t count = 0;
  uint32_t unit = 1;  // bytes per element
  bool bigEndian = false;
  uint64_t Bytes() const { return uint64_t(count) * unit; }
};

// The entries of every maker-note directory of the file's TIFF structures
// (the file itself when it is TIFF-structured, a JPEG's EXIF segments, a
// PNG's EXIF chunk).
std::vector<MakerNoteEntry> FindMakerNoteEntries(const uint8_t* data, size_t size);

// OpenImage (see ExivSupport.h) within the bounds above: null when Exiv2
// knows no such format. The image owns the patched copy when one was needed;
// otherwise the bytes must outlive it. The caller reads the metadata. Throws
// Exiv2 errors.
std::unique_ptr<Exiv2::Image> OpenBounded(const uint8_t* data, size_t size);

}  // namespace vxmeta
