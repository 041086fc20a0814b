// Exiv2 behind the item model: one-time set-up, opening bytes held in memory,
// and the file-level facts (format, size, colours) the items report.
#pragma once

#include <exiv2/exiv2.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vxmeta {

// Registers the namespaces the items use and makes Exiv2's XMP toolkit safe
// to call from several threads. Idempotent and thread-safe.
void InitExiv2();

// Exiv2's image over bytes it does not copy (the bytes must outlive it); null
// when Exiv2 knows no such format. Throws Exiv2 errors.
std::unique_ptr<Exiv2::Image> OpenImage(const uint8_t* data, size_t size);

// Vx_IMAGE_FORMAT of the bytes by signature, with camera raw for the raw
// formats Exiv2 recognises; 0 when unknown.
int32_t DetectMetadataFormat(const uint8_t* data, size_t size);

// Size and colour components of the main image read from the container's own
// header (JPEG frame header, PNG header chunk). False when the header is not
// found within the bytes.
struct MainImageHeader {
  int32_t width = 0;
  int32_t height = 0;
  int32_t colors = 0;
};
bool ReadJpegHeader(const uint8_t* data, size_t size, MainImageHeader* header);
bool ReadPngHeader(const uint8_t* data, size_t size, MainImageHeader* header);

// Adds to `to` every property of `from` that no XMP item stands for
// (ItemTables), replacing a property of the same key; a structure or array
// all of whose members are items' properties goes with them.
void CopyOtherXmpProperties(const Exiv2::XmpData& from, Exiv2::XmpData* to);

// Exiv2 keeps a namespace whose URI ends in neither "/" nor "#" with a "/"
// added, and writes it so. Puts back into the packet `encoded` the URIs that
// the packet `declaring` declared for such namespaces.
void RestoreNamespaceUris(const std::string& declaring, std::string* encoded);

// The XMP packet as the file stores it (Exiv2 hands out its own encoding of
// what it read): a JPEG's XMP segment, a PNG's uncompressed XMP text before
// the pixels, a TIFF's XMLPacket tag; empty when none is found.
std::string StoredXmpPacket(const uint8_t* data, size_t size, int32_t format, Exiv2::Image& image);

}  // namespace vxmeta
