// The camera maker-note parsers: the maker-note items 2 to 11 from the maker
// notes Exiv2 decodes (Canon, Nikon, Olympus, Sony, Fujifilm, Pentax,
// Panasonic, Samsung).
#pragma once

#include <exiv2/exif.hpp>

#include "Items.h"

namespace vxmeta {

void ReadMakerNoteItems(const Exiv2::ExifData& exif, ItemCollector* out);

}  // namespace vxmeta
