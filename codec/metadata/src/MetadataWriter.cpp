// Writing items into an encoded file: EXIF, IPTC (in the Photoshop block of
// a JPEG), XMP, with the ICC profile and other blocks the encoder wrote kept.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "ExivSupport.h"
#include "ItemTables.h"
#include "Items.h"
#include "codec/VxMetadata.h"

namespace vxmeta {

namespace {

bool CarriesMetadata(int32_t format) {
  return format == Vx_IMAGE_FORMAT_JPEG || format == Vx_IMAGE_FORMAT_TIFF ||
         format == Vx_IMAGE_FORMAT_PNG;
}

const char* ExifGroupName(int32_t group) {
  switch (group) {
    case VX_META_GROUP_EXIF: return "Image";
    case VX_META_GROUP_EXIF_SUB: return "Photo";
    case VX_META_GROUP_GPS: return "GPSInfo";
    default: return nullptr;
  }
}

bool IsRationalType(Exiv2::TypeId type) {
  return type == Exiv2::unsignedRational || type == Exiv2::signedRational;
}

// The item's value as Exiv2 reads text for `type`: words separated by blanks,
// rationals as "n/d".
std::string ValueText(const tagMetadataInfo& item, Exiv2::TypeId type) {
  const std::vector<int32_t> words = ItemWords(item);
  std::string text;
  auto append = [&](const std::string& part) {
    if (!text.empty()) text += ' ';
    text += part;
  };
  switch (item.nValueType) {
    case VX_META_TYPE_INTEGER:
      for (int32_t w : words) {
        const bool isSigned = type == Exiv2::signedShort || type == Exiv2::signedLong ||
                              type == Exiv2::signedByte || type == Exiv2::signedRational;
        const std::string n = isSigned ? std::to_string(w) : std::to_string(uint32_t(w));
        append(IsRationalType(type) ? n + "/1" : n);
      }
      return text;
    case VX_META_TYPE_SRATIONAL:
    case VX_META_TYPE_URATIONAL:
      for (size_t i = 0; i + 1 < words.size(); i += 2) {
        const bool isSigned = item.nValueType == VX_META_TYPE_SRATIONAL;
        const std::string n = isSigned ? std::to_string(words[i]) : std::to_string(uint32_t(words[i]));
        const std::string d =
            isSigned ? std::to_string(words[i + 1]) : std::to_string(uint32_t(words[i + 1]));
        // A rational item on a whole-number tag gives its quotient, in the
        // item's own signedness: 64-bit, so that INT32_MIN / -1 cannot trap
        // and unsigned values above 2^31 are not taken as negative.
        int64_t quotient = 0;
        if (isSigned && words[i + 1] != 0)
          quotient = int64_t(words[i]) / int64_t(words[i + 1]);
        else if (!isSigned && words[i + 1] != 0)
          quotient = int64_t(uint32_t(words[i]) / uint32_t(words[i + 1]));
        append(IsRationalType(type) ? n + "/" + d : std::to_string(quotient));
      }
      return text;
    case VX_META_TYPE_FLOAT:
    case VX_META_TYPE_DOUBLE: {
      const size_t size = item.nValueType == VX_META_TYPE_FLOAT ? sizeof(float) : sizeof(double);
      for (size_t at = 0; at + size <= item.nLength; at += size) {
        double v;
        if (size == sizeof(float)) {
          float f;
          std::memcpy(&f, item.pValue + at, sizeof(f));
          v = f;
        } else {
          std::memcpy(&v, item.pValue + at, sizeof(v));
        }
        if (!std::isfinite(v)) v = 0;
        if (IsRationalType(type)) {
          const Exiv2::Rational r = Exiv2::floatToRationalCast(float(v));
          append(std::to_string(r.first) + "/" + std::to_string(r.second));
        } else {
          append(std::to_string(std::lround(v)));
        }
      }
      return text;
    }
    default: return ItemText(item);
  }
}

// Sets one EXIF tag from an item, in the tag's own EXIF type.
void SetExif(Exiv2::ExifData& exif, const char* groupName, const tagMetadataInfo& item) {
  const Exiv2::ExifKey key(uint16_t(item.nTag), groupName);
  if (key.tagName().rfind("0x", 0) == 0) return;  // a tag Exiv2 does not know
  Exiv2::TypeId type = key.defaultTypeId();
  if (type == Exiv2::invalidTypeId || type == Exiv2::tiffIfd) return;
  if (type == Exiv2::unsignedShort && item.nValueType == VX_META_TYPE_INTEGER) {
    // Tags defined as SHORT or LONG (the sizes) get LONG when a value does not fit.
    for (int32_t w : ItemWords(item))
      if (uint32_t(w) > 0xFFFF) type = Exiv2::unsignedLong;
  }
  Exiv2::Value::AutoPtr value = Exiv2::Value::create(type);
  int failed = 0;
  if (type == Exiv2::undefined && item.nValueType != VX_META_TYPE_TEXT &&
      item.nValueType != VX_META_TYPE_WIDE_TEXT) {
    failed = value->read(item.pValue, long(item.nLength), Exiv2::littleEndian);
  } else {
    const std::string text = ValueText(item, type);
    if (text.empty()) return;
    failed = value->read(text);
  }
  if (failed) return;
  exif[key.key()].setValue(value.get());
}

void SetIptc(Exiv2::IptcData& iptc, const IptcItemDataset& entry, const std::string& text) {
  const Exiv2::IptcKey key(entry.dataset, Exiv2::IptcDataSets::application2);
  for (auto it = iptc.begin(); it != iptc.end();) {
    if (it->record() == Exiv2::IptcDataSets::application2 && it->tag() == entry.dataset)
      it = iptc.erase(it);
    else
      ++it;
  }
  std::vector<std::string> parts;
  if (entry.repeatable) parts = SplitList(text);
  else parts.push_back(text);
  for (const std::string& part : parts) {
    Exiv2::Iptcdatum datum(key);
    // Datasets are at most 65535 bytes long (the standard's short length).
    datum.setValue(part.substr(0, 65535));
    iptc.add(datum);
  }
}

void SetXmp(Exiv2::XmpData& xmp, const XmpItemProperty& entry, const std::string& text) {
  const std::string key = entry.key;
  const size_t slash = key.find('/');
  if (slash != std::string::npos) {
    const Exiv2::XmpKey parent(key.substr(0, slash));
    if (xmp.findKey(parent) == xmp.end()) {
      Exiv2::XmpTextValue structure("");
      structure.setXmpStruct();
      xmp.add(parent, &structure);
    }
  }
  const Exiv2::XmpKey xmpKey(key);
  auto existing = xmp.findKey(xmpKey);
  if (existing != xmp.end()) xmp.erase(existing);
  switch (entry.shape) {
    case XmpShape::kSimple: {
      Exiv2::XmpTextValue value(text);
      xmp.add(xmpKey, &value);
      break;
    }
    case XmpShape::kLangAlt: {
      Exiv2::LangAltValue value;
      value.value_["x-default"] = text;
      xmp.add(xmpKey, &value);
      break;
    }
    case XmpShape::kBag:
    case XmpShape::kSeq: {
      Exiv2::XmpArrayValue value(entry.shape == XmpShape::kBag ? Exiv2::xmpBag : Exiv2::xmpSeq);
      for (const std::string& part : SplitList(text)) value.read(part);
      if (value.count() > 0) xmp.add(xmpKey, &value);
      break;
    }
  }
}

// The encoded image's size, from the container's header.
MainImageHeader EncodedSize(int32_t format, const std::vector<uint8_t>& file,
                            const Exiv2::ExifData& exif) {
  MainImageHeader header;
  if (format == Vx_IMAGE_FORMAT_JPEG) ReadJpegHeader(file.data(), file.size(), &header);
  else if (format == Vx_IMAGE_FORMAT_PNG) ReadPngHeader(file.data(), file.size(), &header);
  else {
    const auto w = exif.findKey(Exiv2::ExifKey("Exif.Image.ImageWidth"));
    const auto h = exif.findKey(Exiv2::ExifKey("Exif.Image.ImageLength"));
    if (w != exif.end() && h != exif.end() && w->count() && h->count()) {
      header.width = int32_t(w->toLong(0));
      header.height = int32_t(h->toLong(0));
    }
  }
  return header;
}

// The automatic panorama items: only for items that name a projection, and
// only where the items leave a property out.
void FillPanorama(std::map<int32_t, std::string>* xmpTexts, const PanoramaSwitches& switches,
                  const MainImageHeader& size) {
  auto& t = *xmpTexts;
  const auto projection = t.find(VX_XMP_PANO_PROJECTION_TYPE);
  if (projection == t.end() || projection->second.empty()) return;
  auto fill = [&](int32_t item, const std::string& value) {
    if (!t.count(item)) t[item] = value;
  };
  auto number = [&](int32_t item) -> long {
    const auto it = t.find(item);
    return it == t.end() ? 0 : std::atol(it->second.c_str());
  };
  if (switches.usePanoramaViewer) fill(VX_XMP_PANO_USE_PANORAMA_VIEWER, "True");
  if (switches.croppedArea && size.width > 0 && size.height > 0) {
    fill(VX_XMP_PANO_CROPPED_WIDTH, std::to_string(size.width));
    fill(VX_XMP_PANO_CROPPED_HEIGHT, std::to_string(size.height));
    fill(VX_XMP_PANO_CROPPED_LEFT, "0");
    fill(VX_XMP_PANO_CROPPED_TOP, "0");
  }
  if (switches.fullPanorama && t.count(VX_XMP_PANO_CROPPED_WIDTH) &&
      t.count(VX_XMP_PANO_CROPPED_HEIGHT)) {
    fill(VX_XMP_PANO_FULL_WIDTH,
         std::to_string(number(VX_XMP_PANO_CROPPED_LEFT) + number(VX_XMP_PANO_CROPPED_WIDTH)));
    fill(VX_XMP_PANO_FULL_HEIGHT,
         std::to_string(number(VX_XMP_PANO_CROPPED_TOP) + number(VX_XMP_PANO_CROPPED_HEIGHT)));
  }
}

int32_t Embed(int32_t format, std::vector<uint8_t>& file, int32_t itemCount,
              const tagMetadataInfo* items, const PanoramaSwitches& switches,
              int32_t orientation) {
  std::unique_ptr<Exiv2::Image> image = OpenImage(file.data(), file.size());
  if (!image) return VXCODEC_ENCODE_ERROR;
  image->readMetadata();
  Exiv2::ExifData& exif = image->exifData();
  Exiv2::IptcData& iptc = image->iptcData();
  Exiv2::XmpData& xmp = image->xmpData();

  bool orientationGiven = false, iptcWritten = false;
  std::map<int32_t, std::string> xmpTexts;  // by item; later items replace earlier ones
  std::string otherXmp;                     // the packet of the properties of no item
  for (int32_t i = 0; i < itemCount; ++i) {
    const tagMetadataInfo& item = items[i];
    if (item.nTag == 0 || !item.pValue || item.nLength == 0) continue;
    try {
      switch (item.nGroup) {
        case VX_META_GROUP_EXIF:
          if (!IsWritableMainTag(item.nTag)) break;
          if (item.nTag == 274) orientationGiven = true;
          SetExif(exif, "Image", item);
          break;
        case VX_META_GROUP_EXIF_SUB:
        case VX_META_GROUP_GPS:
          if (!IsBlockedSubTag(item.nGroup, item.nTag))
            SetExif(exif, ExifGroupName(item.nGroup), item);
          break;
        case VX_META_GROUP_IPTC:
          if (item.nTag == VX_META_TAG_RATING) {
            SetExif(exif, "Image", item);
          } else if (const IptcItemDataset* entry = FindIptcByItem(item.nTag)) {
            SetIptc(iptc, *entry, ItemText(item));
            iptcWritten = true;
          }
          break;
        case VX_META_GROUP_XMP:
          if (item.nTag == VX_XMP_OTHER_PROPERTIES) otherXmp = ItemText(item);
          else if (FindXmpByItem(item.nTag)) xmpTexts[item.nTag] = ItemText(item);
          break;
        default:
          break;  // file information, summary and maker notes are read-only
      }
    } catch (const Exiv2::AnyError&) {
      // A value Exiv2 refuses for its tag: that item is skipped.
    }
  }
  // A turn the request asks for is the file's, over an orientation copied
  // with the source's items; upright (1) fills only a gap.
  const bool turned = orientation >= 2 && orientation <= 8;
  if (turned || (orientation == 1 && !orientationGiven))
    exif["Exif.Image.Orientation"] = uint16_t(orientation);
  if (iptcWritten) {
    // The envelope's coded character set: UTF-8.
    iptc["Iptc.Envelope.CharacterSet"] = std::string("\x1B%G");
  }
  // The properties of no item, as the packet gives them; the items' own follow.
  if (!otherXmp.empty()) {
    try {
      Exiv2::XmpData other;
      if (Exiv2::XmpParser::decode(other, otherXmp) == 0) CopyOtherXmpProperties(other, &xmp);
    } catch (const Exiv2::AnyError&) {
      // A packet Exiv2 cannot read: its properties stay out.
    }
  }
  FillPanorama(&xmpTexts, switches, EncodedSize(format, file, exif));
  for (const auto& [itemNumber, text] : xmpTexts) {
    try {
      SetXmp(xmp, *FindXmpByItem(itemNumber), text);
    } catch (const Exiv2::AnyError&) {
    }
  }
  if (!otherXmp.empty() && !xmp.empty()) {
    // The packet is made here, so that the namespaces keep the URIs the
    // other properties came with.
    std::string packet;
    try {
      if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat) == 0) {
        RestoreNamespaceUris(otherXmp, &packet);
        image->setXmpPacket(packet);
        image->writeXmpFromPacket(true);
      }
    } catch (const Exiv2::AnyError&) {
      image->writeXmpFromPacket(false);  // Exiv2 writes the properties its own way
    }
  }

  image->writeMetadata();
  Exiv2::BasicIo& io = image->io();
  if (io.open() != 0) return VXCODEC_ENCODE_ERROR;
  const long size = io.size();
  if (size <= 0) return VXCODEC_ENCODE_ERROR;
  std::vector<uint8_t> written(static_cast<size_t>(size));
  const long read = io.read(written.data(), size);
  io.close();
  if (read != size) return VXCODEC_ENCODE_ERROR;
  file.swap(written);
  return 0;
}

}  // namespace

namespace {

// The item's first number: a rational's quotient (none for a zero
// denominator), an integer, a float; none for other types.
bool ItemNumber(const tagMetadataInfo& item, double* number) {
  const std::vector<int32_t> words = ItemWords(item);
  switch (item.nValueType) {
    case VX_META_TYPE_INTEGER:
      if (words.empty()) return false;
      *number = double(words[0]);
      return true;
    case VX_META_TYPE_SRATIONAL:
    case VX_META_TYPE_URATIONAL: {
      if (words.size() < 2 || words[1] == 0) return false;
      const bool isSigned = item.nValueType == VX_META_TYPE_SRATIONAL;
      *number = isSigned ? double(words[0]) / double(words[1])
                         : double(uint32_t(words[0])) / double(uint32_t(words[1]));
      return true;
    }
    case VX_META_TYPE_FLOAT: {
      float f;
      if (item.nLength < sizeof(f)) return false;
      std::memcpy(&f, item.pValue, sizeof(f));
      *number = f;
      return std::isfinite(*number);
    }
    case VX_META_TYPE_DOUBLE:
      if (item.nLength < sizeof(double)) return false;
      std::memcpy(number, item.pValue, sizeof(double));
      return std::isfinite(*number);
    default:
      return false;
  }
}

}  // namespace

ItemResolution ResolutionOfItems(int32_t itemCount, const tagMetadataInfo* items) {
  ItemResolution resolution;
  for (int32_t i = 0; items && i < itemCount; ++i) {
    const tagMetadataInfo& item = items[i];
    double number = 0;
    if (item.nGroup != VX_META_GROUP_EXIF || !item.pValue || !ItemNumber(item, &number)) continue;
    if ((item.nTag == 282 || item.nTag == 283) && number > 0 && number <= 1e9)
      (item.nTag == 282 ? resolution.x : resolution.y) = number;
    else if (item.nTag == 296 && (number == 1 || number == 2 || number == 3))
      resolution.unit = int32_t(number);
  }
  return resolution;
}

HRESULT ConfigMetadataHandler(PanoramaSwitches* switches, int32_t value) {
  if (!switches) return E_POINTER;
  if (value == VX_META_CONFIG_PANORAMA_OFF || value == VX_META_CONFIG_PANORAMA_ON) {
    const bool on = value == VX_META_CONFIG_PANORAMA_ON;
    switches->usePanoramaViewer = switches->croppedArea = switches->fullPanorama = on;
  }
  return S_OK;
}

int32_t EmbedMetadata(int32_t format, std::vector<uint8_t>& encodedFile, int32_t itemCount,
                      const tagMetadataInfo* items, const PanoramaSwitches& switches,
                      int32_t orientation) {
  if (!items || itemCount < 0) itemCount = 0;
  const bool orientationWanted = orientation >= 1 && orientation <= 8;
  if (!CarriesMetadata(format) || (itemCount == 0 && !orientationWanted)) return 0;
  try {
    return Embed(format, encodedFile, itemCount, items, switches, orientation);
  } catch (const std::bad_alloc&) {
    return VXCODEC_OUT_OF_MEMORY;
  } catch (const std::exception&) {
    return VXCODEC_ENCODE_ERROR;
  }
}

}  // namespace vxmeta
