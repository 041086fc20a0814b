/*
 * Builds small image files byte by byte for the metadata tests and reads results back for
 * comparison. TiffBuilder collects directories and lays them out in Build; the segment helpers
 * wrap such a TIFF, an XMP packet, IPTC data or an ICC profile as JPEG segment bodies, which
 * WithSegments places into an encoded JPEG. Read fetches items through the library's own
 * interface, while ExifTool and ExifToolWrite go through the external program and so give an
 * independent view of the same file.
 */
#include "Fixtures.h"

#include <lcms2.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ByteIO.h"
#include "CodecCore.h"
#include "TestHarness.h"

namespace metatest {

namespace {

// Low byte first, to match the "II" byte order mark that Build writes.
void Put16(Bytes* b, uint16_t v) {
  b->push_back(uint8_t(v));
  b->push_back(uint8_t(v >> 8));
}
void Put32(Bytes* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(uint8_t(v >> (8 * i)));
}
// High byte first, as JPEG segment lengths, IPTC dataset lengths and Photoshop resource sizes
// require.
void PutBe16(Bytes* b, uint16_t v) {
  b->push_back(uint8_t(v >> 8));
  b->push_back(uint8_t(v));
}
void PutBe32(Bytes* b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b->push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

// The returned index is the handle the other methods take as `ifd` or `target`. Index 0 is the
// directory the file header points to.
int TiffBuilder::AddIfd() {
  ifds_.emplace_back();
  return int(ifds_.size()) - 1;
}

// `count` is in values of the type, not in bytes. Build writes entries in the order they were
// added and does not sort, so a test that wants TIFF's ascending tag order must add them that way.
void TiffBuilder::Add(int ifd, uint16_t tag, uint16_t type, uint32_t count, const Bytes& data) {
  Entry e{tag, type, count, data};
  ifds_[ifd].entries.push_back(e);
}

// The terminating NUL is part of an ASCII value and of its count: "NIKON D90" is stored with count
// 10.
void TiffBuilder::Ascii(int ifd, uint16_t tag, const std::string& text) {
  Bytes data(text.begin(), text.end());
  data.push_back(0);
  Add(ifd, tag, 2, uint32_t(data.size()), data);
}

void TiffBuilder::Shorts(int ifd, uint16_t tag, const std::vector<uint16_t>& values) {
  Bytes data;
  for (uint16_t v : values) Put16(&data, v);
  Add(ifd, tag, 3, uint32_t(values.size()), data);
}

void TiffBuilder::Longs(int ifd, uint16_t tag, const std::vector<uint32_t>& values) {
  Bytes data;
  for (uint32_t v : values) Put32(&data, v);
  Add(ifd, tag, 4, uint32_t(values.size()), data);
}

// A rational is two LONGs, numerator first, yet counts as one value; one pair is 8 bytes and so
// lies outside the entry.
void TiffBuilder::Rationals(int ifd, uint16_t tag,
                            const std::vector<std::pair<uint32_t, uint32_t>>& values) {
  Bytes data;
  for (const auto& v : values) {
    Put32(&data, v.first);
    Put32(&data, v.second);
  }
  Add(ifd, tag, 5, uint32_t(values.size()), data);
}

void TiffBuilder::Undefined(int ifd, uint16_t tag, const Bytes& data) {
  Add(ifd, tag, 7, uint32_t(data.size()), data);
}

// The target is kept as an index and becomes a file offset in Build, so it may be a directory
// whose entries are added later.
void TiffBuilder::Pointer(int ifd, uint16_t tag, int target) {
  Entry e{tag, 4, 1, {}};
  e.pointsTo = target;
  ifds_[ifd].entries.push_back(e);
}

void TiffBuilder::Next(int ifd, int target) { ifds_[ifd].next = target; }

// Count 0 is a placeholder: Build writes the target directory's byte length, its out-of-line
// values included, and its offset.
void TiffBuilder::MakerNoteIfd(int ifd, int target) {
  Entry e{37500, 7, 0, {}};
  e.makerNote = target;
  ifds_[ifd].entries.push_back(e);
}

// Tags 513 and 514 are the JPEG thumbnail's offset and length. Both entries refer to the same
// blob, and Build resolves one to its position and the other to its size.
void TiffBuilder::Thumbnail(int ifd, const Bytes& blob) {
  blobs_.push_back(blob);
  Entry offset{513, 4, 1, {}};
  offset.blob = int(blobs_.size()) - 1;
  Entry length{514, 4, 1, {}};
  length.blob = offset.blob;
  length.blobLength = true;
  ifds_[ifd].entries.push_back(offset);
  ifds_[ifd].entries.push_back(length);
}

// Count and value go into the file exactly as given, which lets a test write an entry whose count
// or offset does not fit the file.
void TiffBuilder::RawEntry(int ifd, uint16_t tag, uint16_t type, uint32_t count,
                           uint32_t valueOrOffset) {
  Entry e{tag, type, count, {}};
  e.raw = true;
  e.rawValue = valueOrOffset;
  ifds_[ifd].entries.push_back(e);
}

// The note is a 10-byte header followed by a complete TIFF of its own. The inner offsets count
// from the inner TIFF's header, so the note can lie anywhere in the outer file without adjustment.
Bytes NikonTiff(const TiffBuilder& makerNote) {
  const Bytes inner = makerNote.Build();
  Bytes note = {'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0};
  note.insert(note.end(), inner.begin(), inner.end());
  TiffBuilder t;
  const int exif = t.AddIfd();
  t.Ascii(0, 271, "NIKON CORPORATION");
  t.Ascii(0, 272, "NIKON D90");
  t.Pointer(0, 34665, exif);
  t.Undefined(exif, 37500, note);
  return t.Build();
}

Bytes TiffBuilder::Build() const {
  // Layout: header, then each directory followed by its out-of-line values,
  // then the blobs.
  std::vector<uint32_t> ifdOffset(ifds_.size()), ifdEnd(ifds_.size());
  // A first pass fixes all positions, since an entry can point to a directory written after it. In
  // NikonTiff the main directory starts at 8 and has three entries, 2 + 36 + 4 = 42 bytes, then
  // strings of 18 and 10 bytes, so the next directory starts at 78. The padding rule here must
  // match the one used when writing.
  uint32_t at = 8;
  for (size_t i = 0; i < ifds_.size(); ++i) {
    ifdOffset[i] = at;
    at += 2 + 12 * uint32_t(ifds_[i].entries.size()) + 4;
    for (const Entry& e : ifds_[i].entries)
      if (e.data.size() > 4) at += uint32_t(e.data.size() + (e.data.size() & 1));
    ifdEnd[i] = at;
  }
  // Blobs follow the last directory back to back, with no padding between them.
  std::vector<uint32_t> blobOffset(blobs_.size());
  for (size_t i = 0; i < blobs_.size(); ++i) {
    blobOffset[i] = at;
    at += uint32_t(blobs_[i].size());
  }
  Bytes out = {'I', 'I', 42, 0};
  Put32(&out, 8);
  for (size_t i = 0; i < ifds_.size(); ++i) {
    const Ifd& ifd = ifds_[i];
    Put16(&out, uint16_t(ifd.entries.size()));
    // Out-of-line values start right after the entries and the next-directory offset. They are
    // gathered in `data` while the entries are written, so that data.size() gives each value's
    // distance from here.
    uint32_t dataAt = ifdOffset[i] + 2 + 12 * uint32_t(ifd.entries.size()) + 4;
    Bytes data;
    for (const Entry& e : ifd.entries) {
      Put16(&out, e.tag);
      Put16(&out, e.type);
      // The kinds are tested in this order, and a raw entry comes first so that nothing replaces
      // its count or value.
      if (e.raw) {
        Put32(&out, e.count);
        Put32(&out, e.rawValue);
      } else if (e.pointsTo >= 0) {
        Put32(&out, 1);
        Put32(&out, ifdOffset[e.pointsTo]);
      } else if (e.makerNote >= 0) {
        Put32(&out, ifdEnd[e.makerNote] - ifdOffset[e.makerNote]);
        Put32(&out, ifdOffset[e.makerNote]);
      } else if (e.blob >= 0) {
        Put32(&out, 1);
        Put32(&out, e.blobLength ? uint32_t(blobs_[e.blob].size()) : blobOffset[e.blob]);
      } else {
        Put32(&out, e.count);
        // TIFF keeps a value of up to four bytes in the entry itself, at the low end and filled up
        // with zeros; one SHORT takes two bytes and two zeros.
        if (e.data.size() <= 4) {
          Bytes inline4 = e.data;
          inline4.resize(4, 0);
          out.insert(out.end(), inline4.begin(), inline4.end());
        } else {
          Put32(&out, dataAt + uint32_t(data.size()));
          data.insert(data.end(), e.data.begin(), e.data.end());
          if (e.data.size() & 1) data.push_back(0);
        }
      }
    }
    // Offset 0 ends the chain of directories.
    Put32(&out, ifd.next >= 0 ? ifdOffset[ifd.next] : 0);
    out.insert(out.end(), data.begin(), data.end());
  }
  for (const Bytes& blob : blobs_) out.insert(out.end(), blob.begin(), blob.end());
  return out;
}

// Each dataset is the marker 0x1C, record 2, the dataset number, a two-byte length and the text.
// They are wrapped in one "8BIM" resource with id 0x0404 and an empty name.
Bytes PhotoshopIptc(const std::vector<std::pair<uint8_t, std::string>>& datasets) {
  Bytes iptc;
  for (const auto& d : datasets) {
    iptc.push_back(0x1C);
    iptc.push_back(2);
    iptc.push_back(d.first);
    PutBe16(&iptc, uint16_t(d.second.size()));
    iptc.insert(iptc.end(), d.second.begin(), d.second.end());
  }
  Bytes block = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0};
  // The size written is the unpadded one; the padding byte for an odd length follows without being
  // counted.
  PutBe32(&block, uint32_t(iptc.size()));
  block.insert(block.end(), iptc.begin(), iptc.end());
  if (iptc.size() & 1) block.push_back(0);
  return block;
}

// `namespaces` must declare the prefixes that `body` uses, because the packet itself declares just
// x and rdf.
Bytes XmpPacket(const std::string& body, const std::string& namespaces) {
  const std::string packet =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" " + namespaces + ">" + body +
      "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  return Bytes(packet.begin(), packet.end());
}

// Encodes a single-colour image through the library's own encoder, from tightly packed rows in B,
// G, R order. The result is a copy, as the encoder's buffer ends with this function.
Bytes EncodeImage(int32_t format, int w, int h, uint8_t b, uint8_t g, uint8_t r,
                  int32_t colorSpace) {
  std::vector<uint8_t> pixels(size_t(w) * h * 3);
  for (size_t i = 0; i < pixels.size(); i += 3) {
    pixels[i] = b;
    pixels[i + 1] = g;
    pixels[i + 2] = r;
  }
  tagImageData source;
  source.pData = pixels.data();
  source.nSize = int64_t(pixels.size());
  source.stBaseInfo.nWidth = w;
  source.stBaseInfo.nHeight = h;
  source.stBaseInfo.nBytesPerPixel = 3;
  source.stBaseInfo.nStride = w * 3;
  tagEncodeParam request;
  request.nFormat = format;
  request.nOutputColorSpace = colorSpace;
  request.nQuality = 95;
  request.nBytesPerPixel = 3;
  vxcodec::OutBuffer out;
  if (vxcodec::EncodeRecord(&source, &request, &out) != 0)
    throw std::runtime_error("encoder failed");
  return Bytes(out.data(), out.data() + out.size());
}

// The new segments go right after the two-byte start marker, ahead of what the encoder wrote. The
// length field counts its own two bytes, so a body can hold at most 65533 bytes.
Bytes WithSegments(const Bytes& jpeg, const std::vector<std::pair<uint8_t, Bytes>>& segments) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  for (const auto& s : segments) {
    out.push_back(0xFF);
    out.push_back(s.first);
    PutBe16(&out, uint16_t(s.second.size() + 2));
    out.insert(out.end(), s.second.begin(), s.second.end());
  }
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// The length is passed separately because the prefixes contain NUL bytes, at which a string
// function would stop.
static Bytes Prefixed(const char* prefix, size_t prefixLength, const Bytes& body) {
  Bytes out(prefixLength + body.size());
  std::copy(prefix, prefix + prefixLength, out.begin());
  std::copy(body.begin(), body.end(), out.begin() + static_cast<std::ptrdiff_t>(prefixLength));
  return out;
}

Bytes ExifSegment(const Bytes& tiff) { return Prefixed("Exif\0\0", 6, tiff); }
Bytes XmpSegment(const std::string& packet) {
  return Prefixed("http://ns.adobe.com/xap/1.0/\0", 29, Bytes(packet.begin(), packet.end()));
}
Bytes PhotoshopSegment(const Bytes& resources) {
  return Prefixed("Photoshop 3.0\0", 14, resources);
}
// The two bytes after the name say chunk 1 of 1, so the whole profile must fit in one segment:
// 65533 - 14 = 65519 bytes.
Bytes IccSegment(const Bytes& profile) {
  Bytes body = Prefixed("ICC_PROFILE\0", 12, Bytes{1, 1});
  body.insert(body.end(), profile.begin(), profile.end());
  return body;
}

Bytes SrgbProfile() {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  // The first call, without a buffer, just reports the size; the second one writes the profile.
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// Widens byte by byte, which is right for ASCII paths; a multi-byte UTF-8 character would become
// several wide ones.
std::wstring Wide(const std::string& path) { return std::wstring(path.begin(), path.end()); }

void Save(const std::string& path, const Bytes& bytes) {
  vxtest::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// An index past the stored value gives 0, so a test that expects 0 should also check the value's
// size.
int32_t Item::Int(size_t i) const {
  int32_t v = 0;
  if ((i + 1) * 4 <= value.size()) std::memcpy(&v, value.data() + i * 4, 4);
  return v;
}

std::string Item::Text() const {
  std::string text;
  if (type == VX_META_TYPE_WIDE_TEXT) {
    // Wide text is read as 4-byte characters up to the first zero and turned into UTF-8. U+00E9
    // takes the two-byte branch and gives C3 A9; the last branch reaches up to U+FFFF.
    for (size_t i = 0; i + 4 <= value.size(); i += 4) {
      wchar_t c;
      std::memcpy(&c, value.data() + i, 4);
      if (!c) break;
      // The tests use ASCII and a few Latin-1 / BMP characters.
      if (c < 0x80) text += char(c);
      else if (c < 0x800) {
        text += char(0xC0 | (c >> 6));
        text += char(0x80 | (c & 0x3F));
      } else {
        text += char(0xE0 | (c >> 12));
        text += char(0x80 | ((c >> 6) & 0x3F));
        text += char(0x80 | (c & 0x3F));
      }
    }
    return text;
  }
  const char* p = reinterpret_cast<const char*>(value.data());
  // The length is bounded by the value's size, so text without a terminating NUL is not read past
  // its end.
  return std::string(p, strnlen(p, value.size()));
}

// The group is part of the search because tag numbers can repeat between groups. The first match
// is returned, as a pointer into `all` that holds until that vector changes.
const Item* Items::Find(int32_t group, int32_t tag) const {
  for (const Item& item : all)
    if (item.group == group && item.tag == tag) return &item;
  return nullptr;
}

Items Read(IMetadataControl* control, const std::string& path, uint32_t mask, HRESULT* result) {
  Items items;
  IImageInfo* info = nullptr;
  const std::wstring wide = Wide(path);
  const HRESULT r = control->GetMetadata(wide.c_str(), mask, 0, &info);
  if (result) *result = r;
  // A failed call gives an empty list; a caller that must tell this from a file without items
  // passes `result`.
  if (r != 0 || !info) return items;
  if (info->GetInfoType() == VX_IMAGE_INFO_METADATA_LIST) {
    auto* list = static_cast<CMETADATA_INFO_LIST*>(info->GetPtr());
    for (int32_t i = 0; i < list->nCount; ++i) {
      const tagMetadataInfo& m = list->pItems[i];
      Item item;
      item.group = m.nGroup;
      item.tag = m.nTag;
      item.type = m.nValueType;
      // The bytes are copied because the list belongs to `info`, which is released before the
      // items are returned.
      if (m.pValue) item.value.assign(m.pValue, m.pValue + m.nLength);
      items.all.push_back(item);
    }
  }
  info->Release();
  return items;
}

std::map<std::string, std::string> ExifTool(const std::string& path) {
  // -G1 puts the group into each name, -n keeps values numeric and -sep joins list entries with
  // "|".
  const auto run = vxtest::RunProcess("/usr/bin/exiftool",
                                      {"exiftool", "-a", "-args", "-G1", "-n", "-sep", "|", path}, ".");
  std::map<std::string, std::string> tags;
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() < 2 || line[0] != '-') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // A line "-IFD0:Orientation=6" gives the key "IFD0:Orientation" and the value "6". The split
    // is at the first "=", so a value may contain more of them; when a key repeats, the last line
    // wins.
    tags[line.substr(1, eq - 1)] = line.substr(eq + 1);
  }
  return tags;
}

// The path goes last, after the caller's arguments, and -overwrite_original keeps exiftool from
// leaving a backup copy beside the file.
bool ExifToolWrite(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"exiftool", "-overwrite_original"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(path);
  return vxtest::RunProcess("/usr/bin/exiftool", argv, ".").exitStatus == 0;
}

}  // namespace metatest
