/*
 * Works on a file held in memory, partly through Exiv2 and partly by reading JPEG and PNG
 * structure directly. OpenImage and DetectMetadataFormat run InitExiv2 before they touch the
 * library, so a caller may start with either. The header readers and the packet reader use the
 * file's own bytes for JPEG and PNG; other formats get their packet from an image the caller has
 * already opened and read. The two XMP helpers serve rewriting: one carries over properties that
 * the item tables do not list, the other corrects namespace URIs in the encoded text.
 */
#include "ExivSupport.h"

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "ItemTables.h"
#include "platform/XmpToolkit.h"
#include "support/DebugLog.h"
#include "codec/VxImageCodec.h"

namespace vxmeta {

namespace {

// The caller must have checked that two bytes are readable. The first byte is the high one: 0x01
// 0x2C gives 300.
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Exiv2's warnings about damaged files go to the plug-in's debug log, not to
// the terminal of whoever hosts the plug-in.
void LogExiv2(int level, const char* message) {
  // A null message is logged as empty text, because %s needs a string.
  dprintf("[VxMetadata] Exiv2 (%d): %s", level, message ? message : "");
}

}  // namespace

void InitExiv2() {
  static std::once_flag once;
  // Threads that arrive during the first run wait for it to end; if it throws, the next call tries
  // again.
  std::call_once(once, [] {
    // The toolkit is the process's (platform/XmpToolkit.h); the log handler
    // handed to libexiv2 is this code, which therefore stays mapped.
    vximageio::UseXmpToolkit();
    vximageio::KeepOwnCodeMapped();
    Exiv2::LogMsg::setHandler(LogExiv2);
  });
}

std::unique_ptr<Exiv2::Image> OpenImage(const uint8_t* data, size_t size) {
  InitExiv2();
  // MemIo takes its size as a long, so a larger size would change value in the cast below.
  if (!data || size == 0 || size > size_t(LONG_MAX)) return nullptr;
  Exiv2::BasicIo::AutoPtr io(new Exiv2::MemIo(data, static_cast<long>(size)));
  // Asked while the io is still owned here, so the early return frees it.
  if (Exiv2::ImageFactory::getType(*io) == Exiv2::ImageType::none) return nullptr;
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(std::move(io));
  return std::unique_ptr<Exiv2::Image>(image.release());
}

int32_t DetectMetadataFormat(const uint8_t* data, size_t size) {
  // Eight bytes is the longest signature compared below. PNG, JPEG and BMP are settled without
  // Exiv2.
  if (!data || size < 8) return Vx_IMAGE_FORMAT_UNKNOWN;
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (std::memcmp(data, kPng, 8) == 0) return Vx_IMAGE_FORMAT_PNG;
  if (data[0] == 0xFF && data[1] == 0xD8) return Vx_IMAGE_FORMAT_JPEG;
  if (data[0] == 'B' && data[1] == 'M') return Vx_IMAGE_FORMAT_BMP;
  InitExiv2();
  int type = Exiv2::ImageType::none;
  // Exiv2 reports trouble by throwing; here that counts as an unknown format and does not reach
  // the caller.
  try {
    Exiv2::MemIo io(data, static_cast<long>(size));
    type = Exiv2::ImageFactory::getType(io);
  } catch (const std::exception&) {
    type = Exiv2::ImageType::none;
  }
  switch (type) {
    case Exiv2::ImageType::none: return Vx_IMAGE_FORMAT_UNKNOWN;
    // TIFF-structured raw files (NEF, DNG, ...) are TIFF to Exiv2 and read
    // the same way.
    case Exiv2::ImageType::tiff: return Vx_IMAGE_FORMAT_TIFF;
    case Exiv2::ImageType::cr2:
    case Exiv2::ImageType::crw:
    case Exiv2::ImageType::mrw:
    case Exiv2::ImageType::orf:
    case Exiv2::ImageType::raf:
    case Exiv2::ImageType::rw2:
      return Vx_IMAGE_FORMAT_RAW;
    // Formats that Exiv2 knows but this switch does not list are reported as unknown too.
    default: return Vx_IMAGE_FORMAT_UNKNOWN;
  }
}

namespace {

// visit(marker, body, body length) for each segment of a JPEG before its
// scan, until visit answers true; false when the walk ends without that.
template <typename Visit>
bool WalkJpegSegments(const uint8_t* data, size_t size, Visit&& visit) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  size_t pos = 2;
  // Marker and length field take four bytes, which must be readable before either is used.
  while (pos + 4 <= size) {
    if (data[pos] != 0xFF) return false;
    const uint8_t marker = data[pos + 1];
    if (marker == 0xFF) {  // fill byte
      // Moves one byte, not two, since the second 0xFF may itself begin the marker: FF FF E1 is
      // read as marker E1.
      ++pos;
      continue;
    }
    // These markers stand alone. Reading a length after them would take the next marker for a
    // number.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return false;
    const size_t length = Be16(data + pos + 2);
    // The length counts its own two bytes, so a value below 2 is malformed and would make `length
    // - 2` wrap.
    if (length < 2 || pos + 2 + length > size) return false;
    if (visit(marker, data + pos + 4, length - 2)) return true;
    // A segment at 2 with length 16 has a 14-byte body, and the next marker is at 20.
    pos += 2 + length;
  }
  return false;
}

}  // namespace

// The walk's own answer is ignored: it is true for a frame header that is too short or has a zero
// side, so `found` carries the result.
bool ReadJpegHeader(const uint8_t* data, size_t size, MainImageHeader* header) {
  bool found = false;  // a frame header before the scan
  WalkJpegSegments(data, size, [&](uint8_t marker, const uint8_t* p, size_t length) {
    // C4, C8 and CC lie in the frame range but are not frame headers (Huffman tables, a reserved
    // code, arithmetic conditioning).
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                       marker != 0xCC;
    if (!frame) return false;
    // One byte of precision comes first: 08 04 38 07 80 03 gives height 1080, width 1920 and 3
    // components.
    if (length >= 6) {
      header->height = Be16(p + 1);
      header->width = Be16(p + 3);
      header->colors = p[5];
      found = header->width > 0 && header->height > 0;
    }
    return true;
  });
  return found;
}

bool ReadPngHeader(const uint8_t* data, size_t size, MainImageHeader* header) {
  // 33 bytes are the 8-byte signature and the whole IHDR chunk: length, type, 13 bytes of data and
  // checksum.
  if (size < 33 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
  const uint32_t w = Be32(data + 16), h = Be32(data + 20);
  if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) return false;
  header->width = int32_t(w);
  header->height = int32_t(h);
  switch (data[25]) {  // colour type
    case 0: header->colors = 1; break;
    case 2: header->colors = 3; break;
    // A palette image stores one index per pixel, but its palette entries have three colours.
    case 3: header->colors = 3; break;
    case 4: header->colors = 2; break;
    case 6: header->colors = 4; break;
    default: header->colors = 0; break;
  }
  return true;
}

namespace {

// A structure or an array of structures: its members are properties of
// their own, with keys that continue its key.
bool IsXmpContainer(const Exiv2::Xmpdatum& d) {
  // Exiv2 gives arrays of plain values a type of their own, so they stop here and count as
  // ordinary properties.
  if (d.typeId() != Exiv2::xmpText) return false;
  const auto* value = dynamic_cast<const Exiv2::XmpValue*>(&d.value());
  return value && (value->xmpStruct() != Exiv2::XmpValue::xsNone ||
                   value->xmpArrayType() != Exiv2::XmpValue::xaNone);
}

// The character after the prefix decides: "Xmp.a.B/c" and "Xmp.a.B[1]" belong to "Xmp.a.B",
// "Xmp.a.Bc" does not. The size test comes first so that this character exists.
bool IsMemberKey(const std::string& key, const std::string& container) {
  return key.size() > container.size() && key.compare(0, container.size(), container) == 0 &&
         (key[container.size()] == '/' || key[container.size()] == '[');
}

// Each namespace declaration (xmlns:prefix="uri") of an XML text: the
// position and length of its URI.
template <typename Visit>
void ForEachNamespaceUri(const std::string& xml, Visit&& visit) {
  for (size_t at = xml.find("xmlns:"); at != std::string::npos; at = xml.find("xmlns:", at + 1)) {
    size_t p = xml.find('=', at);
    if (p == std::string::npos) return;
    ++p;
    while (p < xml.size() && (xml[p] == ' ' || xml[p] == '\t' || xml[p] == '\n' || xml[p] == '\r')) ++p;
    if (p >= xml.size() || (xml[p] != '"' && xml[p] != '\'')) continue;
    const size_t end = xml.find(xml[p], p + 1);
    if (end == std::string::npos) return;
    visit(p + 1, end - p - 1);
  }
}

}  // namespace

void RestoreNamespaceUris(const std::string& declaring, std::string* encoded) {
  std::vector<std::string> uris;
  ForEachNamespaceUri(declaring, [&](size_t at, size_t length) {
    // An empty URI is treated as if it ended in "/", which leaves it out and avoids indexing
    // before its start.
    const char last = length ? declaring[at + length - 1] : '/';
    if (last != '/' && last != '#') uris.push_back(declaring.substr(at, length) + "/");
  });
  if (uris.empty()) return;
  std::vector<size_t> slashes;  // of the URIs Exiv2 extended, back to front
  ForEachNamespaceUri(*encoded, [&](size_t at, size_t length) {
    for (const std::string& extended : uris)
      if (encoded->compare(at, length, extended) == 0) {
        slashes.push_back(at + length - 1);
        // A URI declared twice is in `uris` twice; a second push of the same offset would also
        // erase the closing quote.
        break;
      }
  });
  // Offsets were gathered in ascending order; erasing from the last one keeps the earlier ones
  // valid.
  for (auto it = slashes.rbegin(); it != slashes.rend(); ++it) encoded->erase(*it, 1);
}

std::string StoredXmpPacket(const uint8_t* data, size_t size, int32_t format, Exiv2::Image& image) {
  if (format == Vx_IMAGE_FORMAT_JPEG) {
    static const char kSignature[] = "http://ns.adobe.com/xap/1.0/";  // with its NUL: 29 bytes
    std::string packet;
    WalkJpegSegments(data, size, [&](uint8_t marker, const uint8_t* body, size_t length) {
      // sizeof counts the NUL, and `<=` asks for at least one byte of packet after it.
      if (marker != 0xE1 || length <= sizeof(kSignature) ||
          std::memcmp(body, kSignature, sizeof(kSignature)) != 0)
        return false;
      packet.assign(reinterpret_cast<const char*>(body) + sizeof(kSignature),
                    length - sizeof(kSignature));
      return true;
    });
    return packet;
  }
  if (format == Vx_IMAGE_FORMAT_PNG && size >= 8) {
    static const char kKeyword[] = "XML:com.adobe.xmp";  // with its NUL: 18 bytes
    size_t pos = 8;
    while (pos + 12 <= size) {
      const size_t length = Be32(data + pos);
      const uint8_t* type = data + pos + 4;
      // The loop condition guarantees 12 bytes of length, type and checksum, so the subtraction
      // cannot wrap.
      if (length > size - pos - 12 || std::memcmp(type, "IDAT", 4) == 0 ||
          std::memcmp(type, "IEND", 4) == 0)
        break;
      const uint8_t* body = data + pos + 8;
      // Keyword, compression flag and method, then an empty language and
      // translated keyword where the text is not compressed.
      if (std::memcmp(type, "iTXt", 4) == 0 && length >= sizeof(kKeyword) + 4 &&
          std::memcmp(body, kKeyword, sizeof(kKeyword)) == 0 && body[sizeof(kKeyword)] == 0) {
        const char* text = reinterpret_cast<const char*>(body) + sizeof(kKeyword) + 2;
        const char* end = reinterpret_cast<const char*>(body) + length;
        // Stops one past the second NUL. If fewer than two are found, `text` reaches `end` and the
        // result is empty.
        for (int skipped = 0; skipped < 2 && text < end; ++text)
          if (*text == '\0') ++skipped;
        return std::string(text, end);
      }
      pos += 12 + length;
    }
    return std::string();
  }
  const auto it = image.exifData().findKey(Exiv2::ExifKey("Exif.Image.XMLPacket"));
  if (it == image.exifData().end() || it->size() <= 0) return std::string();
  std::string packet(static_cast<size_t>(it->size()), '\0');
  it->copy(reinterpret_cast<Exiv2::byte*>(&packet[0]), Exiv2::littleEndian);
  return packet;
}

// `keys` and `other` run parallel to `from`, index by index. `from` and `to` must be different
// objects, because `to` is changed during the loop.
void CopyOtherXmpProperties(const Exiv2::XmpData& from, Exiv2::XmpData* to) {
  std::vector<std::string> keys;
  keys.reserve(size_t(from.count()));
  for (const auto& d : from) keys.push_back(d.key());
  // The keys `to` holds: only a property already there is looked for.
  std::unordered_set<std::string> held;
  for (const auto& d : *to) held.insert(d.key());
  std::vector<bool> other(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) other[i] = FindXmpByKey(keys[i]) == nullptr;
  size_t i = 0;
  for (auto d = from.begin(); d != from.end(); ++d, ++i) {
    if (!other[i]) continue;
    if (IsXmpContainer(*d)) {
      // A contact structure holding just listed fields such as CiAdrCity is skipped; one unlisted
      // field is enough to copy it. A container without members is copied as well.
      bool members = false, otherMember = false;
      for (size_t k = 0; k < keys.size() && !otherMember; ++k) {
        if (!IsMemberKey(keys[k], keys[i])) continue;
        members = true;
        otherMember = other[k];
      }
      if (members && !otherMember) continue;
    }
    if (held.count(keys[i]))
      for (auto same = to->begin(); same != to->end();) {
        if (same->key() == keys[i]) same = to->erase(same);
        else ++same;
      }
    to->add(*d);
    // Makes a key repeated in `from` replace its earlier copy, so the last one stays.
    held.insert(keys[i]);
  }
}

}  // namespace vxmeta
