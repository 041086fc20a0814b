// The fixed tables that tie the codec's item numbers to the blocks of a file:
// IPTC datasets, XMP properties, the EXIF tags the writers keep, and the
// summary properties. Each table is read by code; none is repeated elsewhere.
#pragma once

#include <cstdint>
#include <string>

namespace vxmeta {

// An IPTC item and its application-record dataset (record 2).
struct IptcItemDataset {
  int32_t item;
  uint16_t dataset;
  bool repeatable;  // several datasets joined with ";" in one item
};
const IptcItemDataset* FindIptcByItem(int32_t item);
const IptcItemDataset* FindIptcByDataset(uint16_t dataset);
extern const IptcItemDataset kIptcItems[];
extern const int kIptcItemCount;

enum class XmpShape : uint8_t {
  kSimple,   // one text
  kLangAlt,  // language alternatives, "x-default" read and written
  kBag,      // unordered array, joined with ";"
  kSeq,      // ordered array, joined with ";"
};

// An XMP item and its property: "Xmp." prefix "." path, where path may name
// a field of a structure ("CreatorContactInfo/Iptc4xmpCore:CiAdrCity").
struct XmpItemProperty {
  int32_t item;
  const char* key;
  XmpShape shape;
};
const XmpItemProperty* FindXmpByItem(int32_t item);
// The item of an Exiv2 XMP key ("Xmp.xmp.Rating"), or null: a property no
// item stands for.
const XmpItemProperty* FindXmpByKey(const std::string& key);
extern const XmpItemProperty kXmpItems[];
extern const int kXmpItemCount;

// EXIF main-directory tags the writers put into a file (the rest of group 2
// describes the old file's structure or is not ours to carry).
bool IsWritableMainTag(int32_t tag);
// Exif sub-directory and GPS tags the writers never copy: pointers, the maker
// note and the sizes of the old file's pixels.
bool IsBlockedSubTag(int32_t group, int32_t tag);

// A summary property: an EXIF-numbered item gathered from the first block
// that holds it.
struct SummaryProperty {
  int32_t tag;
  const char* exifKey;  // may be null
  const char* xmpKey;   // may be null
  uint16_t iptcDataset;  // 0 for none
};
extern const SummaryProperty kSummaryProperties[];
extern const int kSummaryPropertyCount;

}  // namespace vxmeta
