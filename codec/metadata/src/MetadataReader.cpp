/*
 * Reads a file's metadata into one item list, group by group. ReadMetadataItems lets Exiv2 parse
 * the bytes, first derives the file information, and then passes the EXIF, IPTC and XMP blocks
 * through one reader each, followed by the maker notes and the summary. The readers share an
 * ItemCollector, which knows the groups asked for and refuses items beyond its limits. A damaged
 * value or block costs as little as possible: most conversions are caught one value at a time, and
 * what was read before the damage is still handed out. The call fails as undecodable when neither
 * usable metadata nor an image size was found, or when an error escapes the readers.
 */
#include "MetadataReader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "BoundedRead.h"
#include "ExivSupport.h"
#include "ItemTables.h"
#include "Items.h"
#include "MakerNotes.h"

namespace vxmeta {

namespace {

// Main-directory tags that describe the file's own layout or hold other
// blocks; they are not handed out as items.
bool IsStructureTag(uint16_t tag) {
  // Tested only for the main directory; the order of the entries does not matter.
  static const uint16_t kTags[] = {254, 273, 279, 288, 289, 324, 325, 330, 513, 514,
                                   700, 33723, 34377, 34665, 34675, 34853, 40965, 50740};
  return std::find(std::begin(kTags), std::end(kTags), tag) != std::end(kTags);
}

// Matches Exiv2's group names exactly. Other directories, such as "SubImage1" or those of the
// maker notes, give 0 and are left out by ReadExifGroups.
int32_t GroupOfExifIfd(const std::string& groupName) {
  if (groupName == "Image") return VX_META_GROUP_EXIF;
  if (groupName == "Photo") return VX_META_GROUP_EXIF_SUB;
  if (groupName == "GPSInfo") return VX_META_GROUP_GPS;
  return 0;
}

// One EXIF value in the item form of its type.
void AddExifDatum(const Exiv2::Exifdatum& d, int32_t group, ItemCollector* out) {
  // The stored type decides the item's form, so the same tag can come out differently from
  // different files. Exiv2 may throw on a conversion; callers must catch.
  const long count = d.count();
  const int32_t tag = d.tag();
  switch (d.typeId()) {
    case Exiv2::unsignedByte:
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedByte:
    case Exiv2::signedShort:
    case Exiv2::signedLong:
    case Exiv2::tiffIfd: {
      std::vector<int32_t> words;
      words.reserve(size_t(count));
      // The step through uint32_t keeps the bit pattern of large unsigned values: 4294967295 is
      // stored as -1, and a reader casts it back.
      for (long i = 0; i < count; ++i) words.push_back(int32_t(uint32_t(d.toLong(i))));
      out->AddInts(group, tag, words);
      return;
    }
    case Exiv2::unsignedRational:
    case Exiv2::signedRational: {
      // Each rational takes two words, numerator first: 1/200 becomes {1, 200}. A value of three
      // rationals is six words, or 24 bytes.
      std::vector<int32_t> words;
      words.reserve(size_t(count) * 2);
      for (long i = 0; i < count; ++i) {
        const Exiv2::Rational r = d.toRational(i);
        words.push_back(r.first);
        words.push_back(r.second);
      }
      out->Add(group, tag,
               d.typeId() == Exiv2::signedRational ? VX_META_TYPE_SRATIONAL
                                                   : VX_META_TYPE_URATIONAL,
               words.data(), words.size() * sizeof(int32_t));
      return;
    }
    case Exiv2::tiffFloat: {
      std::vector<float> values;
      for (long i = 0; i < count; ++i) values.push_back(d.toFloat(i));
      out->Add(group, tag, VX_META_TYPE_FLOAT, values.data(), values.size() * sizeof(float));
      return;
    }
    case Exiv2::tiffDouble: {
      std::vector<double> values;
      for (long i = 0; i < count; ++i) values.push_back(double(d.toFloat(i)));
      out->Add(group, tag, VX_META_TYPE_DOUBLE, values.data(), values.size() * sizeof(double));
      return;
    }
    case Exiv2::asciiString: {
      std::string text = d.toString();
      // Cuts at the first NUL, since stored text may carry its terminator or padding. AddText adds
      // the item's own NUL.
      text.resize(strnlen(text.c_str(), text.size()));
      out->AddText(group, tag, text);
      return;
    }
    default: {
      const long size = d.size();
      // The size is tested before the buffer is allocated, so an oversized value costs no memory.
      // An empty one leaves no item.
      if (size <= 0 || size_t(size) > kMaxItemBytes) return;
      std::vector<uint8_t> bytes(static_cast<size_t>(size));
      // Multi-byte values come out little-endian whatever the byte order of the file.
      d.copy(bytes.data(), Exiv2::littleEndian);
      out->Add(group, tag, VX_META_TYPE_BYTES, bytes.data(), bytes.size());
      return;
    }
  }
}

void ReadExifGroups(const Exiv2::ExifData& exif, ItemCollector* out) {
  for (const auto& d : exif) {
    const int32_t group = GroupOfExifIfd(d.groupName());
    if (!group || !out->Wants(group)) continue;
    if (group == VX_META_GROUP_EXIF && IsStructureTag(d.tag())) continue;
    // This tag can stand in the sub-directory too, where IsStructureTag is not applied.
    if (group == VX_META_GROUP_EXIF_SUB && d.tag() == 40965) continue;
    // Caught for each value, so that one bad entry does not end the loop over the rest.
    try {
      AddExifDatum(d, group, out);
    } catch (const std::exception&) {
      // An unreadable value: the item stays out.
    }
  }
}

// Like EXIF text, the value ends at its first NUL.
std::string TextOf(const Exiv2::Value& value) {
  std::string text = value.toString();
  text.resize(strnlen(text.c_str(), text.size()));
  return text;
}

// IPTC text in its declared character set: UTF-8 when the envelope says so,
// otherwise UTF-8 where it is valid and Latin-1 where it is not (WideFromBytes).
void ReadIptc(const Exiv2::IptcData& iptc, ItemCollector* out) {
  if (!out->Wants(VX_META_GROUP_IPTC)) return;
  // Values are gathered first and added after the loop, because the parts of a repeatable dataset
  // may be scattered through the block.
  std::string joined[64];  // by position in kIptcItems
  bool present[64] = {};
  static_assert(64 >= 27, "room for every IPTC item");
  for (const auto& d : iptc) {
    // This dataset belongs to the envelope record and has no place in the table's slots, so it is
    // added at once.
    if (d.record() == Exiv2::IptcDataSets::envelope && d.tag() == 90) {
      out->AddWideText(VX_META_GROUP_IPTC, VX_IPTC_CODED_CHARACTER_SET, TextOf(d.value()));
      continue;
    }
    if (d.record() != Exiv2::IptcDataSets::application2) continue;
    const IptcItemDataset* entry = FindIptcByDataset(d.tag());
    if (!entry) continue;
    // The distance from the start of the table is the slot, which relies on FindIptcByDataset
    // returning a pointer into kIptcItems itself.
    const size_t index = size_t(entry - kIptcItems);
    const std::string text = TextOf(d.value());
    // Keywords "a" and "b" become "a;b". For a dataset that is not repeatable the first value
    // stays and later ones are ignored. `present` is kept apart from the text so that an empty
    // first value still counts as seen.
    if (!present[index]) joined[index] = text;
    else if (entry->repeatable) joined[index] += ";" + text;
    present[index] = true;
  }
  // Items come out in table order, not in the order of the file.
  for (int i = 0; i < kIptcItemCount; ++i)
    if (present[i]) out->AddWideText(VX_META_GROUP_IPTC, kIptcItems[i].item, joined[i]);
}

// Reduces a property to one string: the preferred language of a language alternative, the entries
// of an array joined with ";", or the plain value.
std::string XmpText(const Exiv2::Xmpdatum& d, XmpShape shape) {
  const Exiv2::Value& value = d.value();
  // Either the table's shape or the stored type can ask for this branch, so a value of another
  // class can arrive here; the cast then gives null and the result is empty.
  if (shape == XmpShape::kLangAlt || value.typeId() == Exiv2::langAlt) {
    const auto* alt = dynamic_cast<const Exiv2::LangAltValue*>(&value);
    if (!alt || alt->value_.empty()) return std::string();
    const auto it = alt->value_.find("x-default");
    // Without an "x-default" entry the first one in the map's order is taken.
    return it != alt->value_.end() ? it->second : alt->value_.begin()->second;
  }
  if (value.typeId() == Exiv2::xmpBag || value.typeId() == Exiv2::xmpSeq ||
      value.typeId() == Exiv2::xmpAlt) {
    std::string text;
    for (long i = 0; i < value.count(); ++i) {
      if (i) text += ";";
      text += value.toString(i);
    }
    return text;
  }
  return value.toString();
}

// Works in two passes: properties listed in kXmpItems become items of their own, then what
// CopyOtherXmpProperties picks out goes into one packet.
void ReadXmp(const uint8_t* data, size_t size, int32_t format, Exiv2::Image& image,
             ItemCollector* out) {
  const Exiv2::XmpData& xmp = image.xmpData();
  if (!out->Wants(VX_META_GROUP_XMP) || xmp.empty()) return;
  for (int i = 0; i < kXmpItemCount; ++i) {
    const XmpItemProperty& entry = kXmpItems[i];
    try {
      // Building the key can throw as well, for example on a prefix Exiv2 does not know, so it
      // belongs inside the try.
      const auto it = xmp.findKey(Exiv2::XmpKey(entry.key));
      if (it == xmp.end()) continue;
      out->AddWideText(VX_META_GROUP_XMP, entry.item, XmpText(*it, entry.shape));
    } catch (const std::exception&) {
    }
  }
  // The rest of the file's XMP, whatever its namespaces, in one packet.
  try {
    Exiv2::XmpData other;
    CopyOtherXmpProperties(xmp, &other);
    std::string packet;
    // encode returns 0 on success. No item is written when there is nothing left over or the
    // encoding failed.
    if (!other.empty() &&
        Exiv2::XmpParser::encode(packet, other,
                                 Exiv2::XmpParser::omitPacketWrapper |
                                     Exiv2::XmpParser::useCompactFormat) == 0 &&
        !packet.empty()) {
      // Edits the packet in place with the help of the one stored in the file, so it has to run
      // before AddText takes the text.
      RestoreNamespaceUris(StoredXmpPacket(data, size, format, image), &packet);
      out->AddText(VX_META_GROUP_XMP, VX_XMP_OTHER_PROPERTIES, packet);
    }
  } catch (const std::exception&) {
  }
}

// Looks for a colour space's name in the profile's description tag.
int32_t ColorSpaceOfProfile(const uint8_t* icc, size_t size) {
  // The tag table starts at 132, after a 128-byte header and the 4-byte count. A profile too short
  // to hold that count has no name to find.
  if (size < 132) return 0;
  auto be32 = [&](size_t at) {
    return uint32_t(icc[at]) << 24 | uint32_t(icc[at + 1]) << 16 | uint32_t(icc[at + 2]) << 8 |
           icc[at + 3];
  };
  const uint32_t count = be32(128);
  // The count comes from the file, so the loop is also capped at 256 entries and stops at the
  // first entry that would pass the end. Entries are 12 bytes, which puts the third at 132 + 24 =
  // 156.
  for (uint32_t i = 0; i < count && i < 256; ++i) {
    const size_t entry = 132 + size_t(i) * 12;
    if (entry + 12 > size) break;
    if (std::memcmp(icc + entry, "desc", 4) != 0) continue;
    const size_t offset = be32(entry + 4), length = be32(entry + 8);
    // The length is compared with what is left after the offset, because offset + length could
    // wrap where size_t has 32 bits. The first test keeps the subtraction from going below zero.
    if (offset > size || length > size - offset) return 0;
    // Text of either description type, its UTF-16 zero bytes dropped.
    std::string text;
    for (size_t k = 0; k < length; ++k)
      if (icc[offset + k]) text += char(icc[offset + k]);
    if (text.find("sRGB") != std::string::npos) return VXCOLOR_SRGB;
    if (text.find("ProPhoto") != std::string::npos) return VXCOLOR_PROPHOTO_RGB;
    if (text.find("Adobe RGB") != std::string::npos || text.find("AdobeRGB") != std::string::npos)
      return VXCOLOR_ADOBE_RGB;
    // Only the first description tag is looked at. 0 means an unrecognised name, and ReadFileInfo
    // then tries the EXIF hints.
    return 0;
  }
  return 0;
}

// The fallback covers a missing tag as well as one without components.
long ExifLong(const Exiv2::ExifData& exif, const char* key, long fallback) {
  const auto it = exif.findKey(Exiv2::ExifKey(key));
  if (it == exif.end() || it->count() == 0) return fallback;
  return it->toLong(0);
}

// The largest image a TIFF-structured file describes: the main image of a
// plain TIFF, the sensor image of a raw file.
void LargestTiffImage(const Exiv2::ExifData& exif, MainImageHeader* header, bool onlyMain) {
  // Width, height and colour count are taken from the same directory, so that figures of two
  // images are never mixed. With a 160 x 120 image in "Image" and 6000 x 4000 in "SubImage1", a
  // raw file reports the latter.
  for (const auto& d : exif) {
    if (d.tag() != 256 || d.count() == 0) continue;
    const std::string group = d.groupName();
    if (onlyMain && group != "Image") continue;
    // rfind with position 0 is a prefix test, which lets in numbered directories such as "Image2"
    // and "SubImage1" and keeps out thumbnails and maker notes.
    if (group.rfind("Image", 0) != 0 && group.rfind("SubImage", 0) != 0) continue;
    const auto height = exif.findKey(Exiv2::ExifKey(257, group));
    if (height == exif.end() || height->count() == 0) continue;
    const long w = d.toLong(0), hh = height->toLong(0);
    if (w <= 0 || hh <= 0 || w > INT32_MAX || hh > INT32_MAX) continue;
    // Areas are compared in 64 bits, as 6000000000 pixels would not fit in 32. At equal areas the
    // first image found stays.
    if (int64_t(w) * hh > int64_t(header->width) * header->height) {
      header->width = int32_t(w);
      header->height = int32_t(hh);
      const auto spp = exif.findKey(Exiv2::ExifKey(277, group));
      header->colors = spp != exif.end() && spp->count() ? int32_t(spp->toLong(0)) : 1;
    }
  }
}

// False when the main image's size cannot be found.
bool ReadFileInfo(const uint8_t* data, size_t size, int32_t format, Exiv2::Image* image,
                  ItemCollector* out) {
  // The header is read even when the file information group was not asked for, because the caller
  // uses the result to decide whether this is an image at all.
  MainImageHeader header;
  const Exiv2::ExifData empty;
  // Without a usable image an empty EXIF set stands in, so the lookups below need no null checks
  // and simply fall back.
  const Exiv2::ExifData& exif = image ? image->exifData() : empty;
  switch (format) {
    case Vx_IMAGE_FORMAT_JPEG: ReadJpegHeader(data, size, &header); break;
    case Vx_IMAGE_FORMAT_PNG: ReadPngHeader(data, size, &header); break;
    case Vx_IMAGE_FORMAT_TIFF: LargestTiffImage(exif, &header, true); break;
    case Vx_IMAGE_FORMAT_RAW: {
      LargestTiffImage(exif, &header, false);
      // The EXIF dimensions replace the directory's only when they describe a larger image, since
      // a directory may hold just a preview.
      const long pw = ExifLong(exif, "Exif.Photo.PixelXDimension", 0);
      const long ph = ExifLong(exif, "Exif.Photo.PixelYDimension", 0);
      if (pw > 0 && ph > 0 && pw <= INT32_MAX && ph <= INT32_MAX &&
          int64_t(pw) * ph > int64_t(header.width) * header.height) {
        header.width = int32_t(pw);
        header.height = int32_t(ph);
      }
      // Exiv2's own figures are the last resort, used when neither source gave a size.
      if (image && header.width == 0) {
        header.width = image->pixelWidth();
        header.height = image->pixelHeight();
      }
      // Overrides the colour count of the chosen directory, where sensor data may be recorded with
      // a single channel.
      header.colors = 3;
      break;
    }
    default:
      if (image) {
        header.width = image->pixelWidth();
        header.height = image->pixelHeight();
      }
      break;
  }
  const bool sizeKnown = header.width > 0 && header.height > 0;
  if (!out->Wants(VX_META_GROUP_FILE_INFO)) return sizeKnown;
  const int32_t g = VX_META_GROUP_FILE_INFO;
  if (sizeKnown) {
    out->AddInt(g, VX_FILEINFO_WIDTH, header.width);
    out->AddInt(g, VX_FILEINFO_HEIGHT, header.height);
  }
  long orientation = ExifLong(exif, "Exif.Image.Orientation", 1);
  // Orientation is defined from 1 to 8; other values are reported as 1, the upright position.
  if (orientation < 1 || orientation > 8) orientation = 1;
  out->AddInt(g, VX_FILEINFO_ORIENTATION, int32_t(orientation));
  if (header.colors > 0) out->AddInt(g, VX_FILEINFO_COLORS, header.colors);

  // The sources are tried in order: the name in the embedded profile, the EXIF colour space, then
  // the interoperability index. Each later one counts only while `space` is still 0.
  int32_t space = 0;
  if (image && image->iccProfileDefined()) {
    const Exiv2::DataBuf* icc = image->iccProfile();
    if (icc && icc->pData_ && icc->size_ > 0) {
      space = ColorSpaceOfProfile(icc->pData_, size_t(icc->size_));
      // The profile is handed out even when its name was not recognised.
      out->Add(g, VX_FILEINFO_ICC_PROFILE, VX_META_TYPE_BYTES, icc->pData_, size_t(icc->size_));
    }
  }
  if (space == 0 && ExifLong(exif, "Exif.Photo.ColorSpace", 0) == 1) space = VXCOLOR_SRGB;
  if (space == 0) {
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Iop.InteroperabilityIndex"));
    if (it != exif.end() && it->toString().rfind("R03", 0) == 0) space = VXCOLOR_ADOBE_RGB;
  }
  // Added even when 0, so the item is also there for an undetermined colour space.
  out->AddInt(g, VX_FILEINFO_COLOR_PROFILE_SPACE, space);
  return sizeKnown;
}

// "2021-03-04T05:06:07..." to the EXIF form "2021:03:04 05:06:07".
std::string ExifDateFromXmp(std::string text) {
  // The length is tested first, which makes the index accesses valid. A fraction or time zone
  // after the 19th character is dropped without converting the time: "2021-03-04T05:06:07+02:00"
  // gives "2021:03:04 05:06:07". Other forms, such as "2021-03", pass unchanged.
  if (text.size() >= 19 && text[4] == '-' && text[7] == '-' && text[10] == 'T') {
    text = text.substr(0, 19);
    text[4] = text[7] = ':';
    text[10] = ' ';
  }
  return text;
}

// For each property the sources are tried in the order EXIF, XMP, IPTC, and the first that has the
// value ends the search, so the sources are never merged.
void ReadSummary(Exiv2::Image& image, ItemCollector* out) {
  if (!out->Wants(VX_META_GROUP_SUMMARY)) return;
  const int32_t g = VX_META_GROUP_SUMMARY;
  for (int i = 0; i < kSummaryPropertyCount; ++i) {
    const SummaryProperty& p = kSummaryProperties[i];
    // EXIF values bring their own type, but XMP stores text. These flags say which properties must
    // become integers and which need the EXIF date form.
    const bool numeric = p.tag == 274 || p.tag == VX_META_TAG_RATING;
    const bool date = p.tag == 306 || p.tag == 36867;
    try {
      if (p.exifKey) {
        const auto it = image.exifData().findKey(Exiv2::ExifKey(p.exifKey));
        if (it != image.exifData().end() && it->count() > 0) {
          AddExifDatum(*it, g, out);
          // Moves on to the next property, whether or not the collector accepted the value.
          continue;
        }
      }
      if (p.xmpKey) {
        const auto it = image.xmpData().findKey(Exiv2::XmpKey(p.xmpKey));
        if (it != image.xmpData().end() && it->count() > 0) {
          const std::string text = XmpText(*it, XmpShape::kSimple);
          // atol gives 0 for text that does not start with a number.
          if (numeric) out->AddInt(g, p.tag, int32_t(std::atol(text.c_str())));
          else out->AddText(g, p.tag, date ? ExifDateFromXmp(text) : text);
          continue;
        }
      }
      // The last source. Its text goes through WideFromBytes and back because AddText expects
      // UTF-8, while IPTC bytes may be Latin-1.
      if (p.iptcDataset) {
        const auto it = image.iptcData().findKey(
            Exiv2::IptcKey(p.iptcDataset, Exiv2::IptcDataSets::application2));
        if (it != image.iptcData().end())
          out->AddText(g, p.tag, Utf8FromWide(WideFromBytes(TextOf(it->value()))));
      }
    } catch (const std::exception&) {
    }
  }
}

}  // namespace

// On success the caller owns *list; on every failure it is null. A group that was not asked for is
// no error, its items are just absent.
HRESULT ReadMetadataItems(const uint8_t* data, size_t size, int32_t format, uint32_t groupMask,
                          CMETADATA_INFO_LIST** list) {
  *list = nullptr;
  if (format == Vx_IMAGE_FORMAT_UNKNOWN) return E_FAIL;
  try {
    ItemCollector out(groupMask);
    std::unique_ptr<Exiv2::Image> image;
    bool blocksRead = false, damaged = false;
    try {
      image = OpenBounded(data, size);
      if (image) {
        image->readMetadata();
        blocksRead = true;
      }
    } catch (const std::bad_alloc&) {
      // bad_alloc is also a std::exception, so it needs this earlier handler; otherwise running
      // out of memory would be taken for a damaged file.
      throw;
    } catch (const std::exception&) {
      // A damaged block: what Exiv2 read before it stays usable, the rest is
      // skipped.
      blocksRead = image != nullptr;
      // An image that was opened before the error is still used for reading, but `damaged` keeps
      // its contents from proving that the file is an image.
      damaged = true;
    }
    const bool sizeKnown =
        ReadFileInfo(data, size, format, blocksRead ? image.get() : nullptr, &out);
    // A file that ends before its main image's size, or holds nothing a
    // reader finds, is not an image.
    const bool nothingRead = !blocksRead || damaged ||
                             (image->exifData().empty() && image->iptcData().empty() &&
                              image->xmpData().empty());
    // Both signs must fail: an intact JPEG without metadata passes through its size, and a file of
    // unknown size passes when its blocks were read without damage and are not all empty.
    if (nothingRead && !sizeKnown) return VXCODEC_DECODE_ERROR;
    // When Exiv2 could not open the data at all, the list holds just the file information.
    if (blocksRead) {
      ReadExifGroups(image->exifData(), &out);
      ReadIptc(image->iptcData(), &out);
      ReadXmp(data, size, format, *image, &out);
      ReadMakerNoteItems(image->exifData(), &out);
      ReadSummary(*image, &out);
    }
    *list = out.Finish();
    // Finish returns null only for lack of memory, hence the fixed code.
    return *list ? S_OK : VXCODEC_OUT_OF_MEMORY;
  } catch (const std::bad_alloc&) {
    return VXCODEC_OUT_OF_MEMORY;
  } catch (const std::exception&) {
    // Catches what the readers above let through, such as an error in a header or IPTC conversion;
    // the list built so far is then dropped.
    return VXCODEC_DECODE_ERROR;
  }
}

}  // namespace vxmeta
