// Files the metadata tests make: hand-built TIFF structures (EXIF blocks,
// maker notes), JPEG segments, encoded images, and readers of the items.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "VxMetadata.h"

namespace metatest {

using Bytes = std::vector<uint8_t>;

// A little-endian TIFF structure. Directory 0 is the main directory; others
// are reached through pointer tags, next-directory links or maker notes.
class TiffBuilder {
 public:
  TiffBuilder() { AddIfd(); }
  int AddIfd();
  void Add(int ifd, uint16_t tag, uint16_t type, uint32_t count, const Bytes& data);
  void Ascii(int ifd, uint16_t tag, const std::string& text);
  void Shorts(int ifd, uint16_t tag, const std::vector<uint16_t>& values);
  void Longs(int ifd, uint16_t tag, const std::vector<uint32_t>& values);
  void Rationals(int ifd, uint16_t tag, const std::vector<std::pair<uint32_t, uint32_t>>& values);
  void Undefined(int ifd, uint16_t tag, const Bytes& data);
  // A LONG entry holding the offset of directory `target`.
  void Pointer(int ifd, uint16_t tag, int target);
  void Next(int ifd, int target);
  // A maker note that is directory `target` itself (offsets in the file's space).
  void MakerNoteIfd(int ifd, int target);
  // JPEGInterchangeFormat / -Length pointing at `blob`.
  void Thumbnail(int ifd, const Bytes& blob);
  // An entry whose count and offset are given as stored, for hostile files.
  void RawEntry(int ifd, uint16_t tag, uint16_t type, uint32_t count, uint32_t valueOrOffset);
  Bytes Build() const;

 private:
  struct Entry {
    uint16_t tag, type;
    uint32_t count;
    Bytes data;
    int pointsTo = -1;      // directory whose offset is the value
    int makerNote = -1;     // directory whose block is the value
    int blob = -1;          // index into blobs_
    bool blobLength = false;
    bool raw = false;
    uint32_t rawValue = 0;
  };
  struct Ifd {
    std::vector<Entry> entries;
    int next = -1;
  };
  std::vector<Ifd> ifds_;
  std::vector<Bytes> blobs_;
};

// A NIKON D90 TIFF structure whose EXIF maker note is Nikon's header and
// `makerNote`, a TIFF structure of its own.
Bytes NikonTiff(const TiffBuilder& makerNote);

// IPTC datasets of record 2 (dataset, text) in a Photoshop 8BIM 0x0404 block.
Bytes PhotoshopIptc(const std::vector<std::pair<uint8_t, std::string>>& datasets);
Bytes XmpPacket(const std::string& rdfDescriptionBody, const std::string& namespaces);

// A JPEG of w x h in one colour (BGR), encoded by the codec; format 1, 2 or 5.
Bytes EncodeImage(int32_t format, int w, int h, uint8_t b, uint8_t g, uint8_t r,
                  int32_t colorSpace = 0);
// Inserts APPn segments right after the start-of-image marker.
Bytes WithSegments(const Bytes& jpeg, const std::vector<std::pair<uint8_t, Bytes>>& segments);
Bytes ExifSegment(const Bytes& tiff);
Bytes XmpSegment(const std::string& packet);
Bytes PhotoshopSegment(const Bytes& resources);
Bytes IccSegment(const Bytes& profile);
Bytes SrgbProfile();

std::wstring Wide(const std::string& path);
void Save(const std::string& path, const Bytes& bytes);

// A copy of a read's items, for comparing after the list is gone.
struct Item {
  int32_t group = 0, tag = 0;
  uint32_t type = 0;
  Bytes value;
  int32_t Int(size_t i = 0) const;
  std::string Text() const;  // 8-bit or wide text, as UTF-8
};
struct Items {
  std::vector<Item> all;
  const Item* Find(int32_t group, int32_t tag) const;
  bool Has(int32_t group, int32_t tag) const { return Find(group, tag) != nullptr; }
};
// GetMetadata of `path`; the result in *result.
Items Read(IMetadataControl* control, const std::string& path, uint32_t mask,
           HRESULT* result = nullptr);

// ExifTool's view of a file: "Group:Tag" (family 1 groups) to value, numbers
// unconverted, list items joined with "|".
std::map<std::string, std::string> ExifTool(const std::string& path);
// Runs exiftool with arguments on a file; true when it succeeds.
bool ExifToolWrite(const std::string& path, const std::vector<std::string>& args);

}  // namespace metatest
