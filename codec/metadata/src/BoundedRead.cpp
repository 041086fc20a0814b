#include "BoundedRead.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "ExivSupport.h"

namespace vxmeta {

namespace {

// Element counts. Above kLargeEntry a maker-note entry keeps its length only
// when Exiv2 holds it as one value (an embedded preview); otherwise it is cut
// to kMaxRecord. Honest element records hold a few thousand elements at most.
// kBudget bounds all entries Exiv2 may expand, together.
constexpr uint64_t kLargeEntry = 4096;
constexpr uint64_t kMaxRecord = 16384;
constexpr uint64_t kBudget = 32768;
// Large entries tried one by one; any beyond are cut without trying.
constexpr size_t kMaxProbedEntries = 8;
// Directories walked per TIFF structure.
constexpr int kMaxDirectories = 64;

class TiffView {
 public:
  TiffView(const uint8_t* data, size_t size, bool bigEndian) : d_(data), size_(size), be_(bigEndian) {}
  bool Has(uint64_t at, uint64_t n) const { return at <= size_ && n <= size_ - at; }
  uint16_t U16(size_t at) const {
    return be_ ? uint16_t(d_[at] << 8 | d_[at + 1]) : uint16_t(d_[at + 1] << 8 | d_[at]);
  }
  uint32_t U32(size_t at) const {
    const uint32_t a = d_[at], b = d_[at + 1], c = d_[at + 2], e = d_[at + 3];
    return be_ ? (a << 24 | b << 16 | c << 8 | e) : (e << 24 | c << 16 | b << 8 | a);
  }
  bool bigEndian() const { return be_; }
  const uint8_t* data() const { return d_; }
  size_t size() const { return size_; }

 private:
  const uint8_t* d_;
  size_t size_;
  bool be_;
};

uint32_t UnitOf(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;    // byte, ascii, sbyte, undefined
    case 3: case 8: return 2;                    // short, sshort
    case 4: case 9: case 11: case 13: return 4;  // long, slong, float, ifd
    case 5: case 10: case 12: return 8;          // rational, srational, double
    default: return 0;
  }
}

// One directory to walk: its offset, and the base its offsets count from,
// both within the structure's view.
struct Directory {
  uint64_t at;
  uint64_t base;
  bool makerNote;
};

struct Walker {
  const TiffView& tiff;
  size_t fileOffset;  // where the view starts in the file
  std::vector<MakerNoteEntry>* out;
  std::vector<Directory> queue;
  std::set<uint64_t> seen;

  void Push(uint64_t at, uint64_t base, bool makerNote) {
    if (seen.size() < size_t(kMaxDirectories) && seen.insert(at).second)
      queue.push_back({at, base, makerNote});
  }

  // A maker note's directory: where it starts and what its offsets count
  // from, by the maker's header; plain directories in the file's offset
  // space otherwise (Canon, Minolta and most others).
  void MakerNote(uint64_t at, uint64_t length) {
    if (!tiff.Has(at, length) || length < 14) return;
    const uint8_t* p = tiff.data() + at;
    struct Layout {
      const char* prefix;
      size_t prefixLength;
      uint64_t ifd;
      bool relative;
    };
    static const Layout kLayouts[] = {
        {"OLYMPUS\0II", 10, 12, true}, {"OLYMPUS\0MM", 10, 12, true},
        {"OM SYSTEM\0\0\0II", 14, 16, true}, {"OM SYSTEM\0\0\0MM", 14, 16, true},
        {"OLYMP\0", 6, 8, false},      {"SONY DSC \0\0\0", 12, 12, false},
        {"SONY CAM \0\0\0", 12, 12, false}, {"Panasonic\0\0\0", 12, 12, false},
        {"PENTAX \0", 8, 10, true},    {"AOC\0", 4, 6, false},
        {"QVC\0\0\0", 6, 6, false},    {"SIGMA\0\0\0", 8, 10, false},
    };
    if (std::memcmp(p, "Nikon\0\x02", 7) == 0) {
      // A TIFF structure of its own, with its own byte order.
      Structure(tiff.data() + at + 10, length - 10, fileOffset + at + 10, out, true);
      return;
    }
    if (std::memcmp(p, "FUJIFILM", 8) == 0) {
      if (tiff.bigEndian()) return;  // the offset below is little-endian
      Push(at + tiff.U32(size_t(at) + 8), at, true);
      return;
    }
    for (const Layout& l : kLayouts) {
      if (std::memcmp(p, l.prefix, l.prefixLength) == 0) {
        Push(at + l.ifd, l.relative ? at : 0, true);
        return;
      }
    }
    Push(at, 0, true);
  }

  void Walk(const Directory& dir) {
    if (!tiff.Has(dir.at, 2)) return;
    const uint16_t n = tiff.U16(size_t(dir.at));
    // Exiv2 refuses a directory of more entries than this.
    if (n == 0 || n > 256 || !tiff.Has(dir.at + 2, uint64_t(n) * 12)) return;
    for (uint16_t i = 0; i < n; ++i) {
      const size_t e = size_t(dir.at + 2 + uint64_t(i) * 12);
      const uint16_t tag = tiff.U16(e), type = tiff.U16(e + 2);
      const uint32_t count = tiff.U32(e + 4), value = tiff.U32(e + 8);
      const uint32_t unit = UnitOf(type);
      if (unit == 0) continue;
      const uint64_t bytes = uint64_t(count) * unit;
      const uint64_t dataAt = bytes <= 4 ? e + 8 : dir.base + value;
      if (dir.makerNote) {
        out->push_back({fileOffset + e + 4, count, unit, tiff.bigEndian()});
        continue;
      }
      switch (tag) {
        case 0x8769: case 0x8825: case 0xA005:  // EXIF, GPS, interoperability
          if (count >= 1) Push(dir.base + value, dir.base, false);
          break;
        case 0x014A:  // sub-images
          for (uint32_t k = 0; k < std::min<uint32_t>(count, 8); ++k)
            if (tiff.Has(dataAt + 4 * k, 4)) Push(dir.base + tiff.U32(size_t(dataAt + 4 * k)), dir.base, false);
          break;
        case 0x927C:  // maker note
          MakerNote(dataAt, bytes);
          break;
        default: break;
      }
    }
    if (!dir.makerNote && tiff.Has(dir.at + 2 + uint64_t(n) * 12, 4)) {
      const uint32_t next = tiff.U32(size_t(dir.at + 2 + uint64_t(n) * 12));
      if (next != 0) Push(dir.base + next, dir.base, false);
    }
  }

  static void Structure(const uint8_t* data, size_t size, size_t fileOffset,
                        std::vector<MakerNoteEntry>* out, bool makerNote) {
    if (size < 8) return;
    bool be;
    if (data[0] == 'I' && data[1] == 'I') be = false;
    else if (data[0] == 'M' && data[1] == 'M') be = true;
    else return;
    const TiffView tiff(data, size, be);
    Walker w{tiff, fileOffset, out, {}, {}};
    w.Push(tiff.U32(4), 0, makerNote);
    while (!w.queue.empty()) {
      const Directory dir = w.queue.back();
      w.queue.pop_back();
      w.Walk(dir);
    }
  }
};

void PutCount(std::vector<uint8_t>* bytes, const MakerNoteEntry& e, uint32_t count) {
  uint8_t* p = bytes->data() + e.countAt;
  for (int i = 0; i < 4; ++i) {
    const int shift = e.bigEndian ? 8 * (3 - i) : 8 * i;
    p[i] = uint8_t(count >> shift);
  }
}

uint32_t CountFor(const MakerNoteEntry& e, uint64_t bytes) {
  return uint32_t(std::min<uint64_t>(e.count, bytes / e.unit));
}

std::unique_ptr<Exiv2::Image> OpenCopy(const std::vector<uint8_t>& bytes) {
  Exiv2::BasicIo::AutoPtr io(new Exiv2::MemIo);
  if (io->write(bytes.data(), long(bytes.size())) != long(bytes.size())) throw std::bad_alloc();
  io->seek(0, Exiv2::BasicIo::beg);
  if (Exiv2::ImageFactory::getType(*io) == Exiv2::ImageType::none) return nullptr;
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
  return std::unique_ptr<Exiv2::Image>(image.release());
}

// Number of values Exiv2 makes of the bytes; 0 when it cannot read them.
long CountValues(const std::vector<uint8_t>& bytes) {
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(bytes.data(), long(bytes.size()));
    if (!image.get()) return 0;
    image->readMetadata();
    return image->exifData().count();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return 0;
  }
}

// Whether Exiv2 makes one value of the entry (a preview) or one per element:
// read with the entry cut to a few elements, then to a few more, the others
// that are large cut short meanwhile.
bool IsOneValue(std::vector<uint8_t>* probe, const MakerNoteEntry& e) {
  PutCount(probe, e, CountFor(e, 16));
  const long few = CountValues(*probe);
  PutCount(probe, e, CountFor(e, 256));
  const long more = CountValues(*probe);
  PutCount(probe, e, CountFor(e, 16));
  return more - few <= 2;
}

}  // namespace

std::vector<MakerNoteEntry> FindMakerNoteEntries(const uint8_t* data, size_t size) {
  std::vector<MakerNoteEntry> out;
  if (!data || size < 8) return out;
  if (data[0] == 0xFF && data[1] == 0xD8) {
    size_t pos = 2;
    while (pos + 4 <= size && data[pos] == 0xFF) {
      const uint8_t marker = data[pos + 1];
      if (marker == 0xD9 || marker == 0xDA) break;
      if (marker == 0xFF || marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
        pos += marker == 0xFF ? 1 : 2;
        continue;
      }
      const size_t length = size_t(data[pos + 2]) << 8 | data[pos + 3];
      if (length < 2 || pos + 2 + length > size) break;
      if (marker == 0xE1 && length >= 16 && std::memcmp(data + pos + 4, "Exif\0\0", 6) == 0)
        Walker::Structure(data + pos + 10, length - 8, pos + 10, &out, false);
      pos += 2 + length;
    }
    return out;
  }
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (std::memcmp(data, kPng, 8) == 0) {
    // The EXIF chunk holds a TIFF structure, some writers put "Exif\0\0" first.
    for (size_t pos = 8; pos + 12 <= size;) {
      const size_t length = size_t(data[pos]) << 24 | size_t(data[pos + 1]) << 16 |
                            size_t(data[pos + 2]) << 8 | data[pos + 3];
      if (length > size - pos - 12) break;
      const uint8_t* chunk = data + pos + 8;
      if (std::memcmp(data + pos + 4, "eXIf", 4) == 0) {
        const size_t skip = length >= 6 && std::memcmp(chunk, "Exif\0\0", 6) == 0 ? 6 : 0;
        Walker::Structure(chunk + skip, length - skip, pos + 8 + skip, &out, false);
      }
      pos += 12 + length;
    }
    return out;
  }
  Walker::Structure(data, size, 0, &out, false);
  return out;
}

std::unique_ptr<Exiv2::Image> OpenBounded(const uint8_t* data, size_t size) {
  std::vector<MakerNoteEntry> entries = FindMakerNoteEntries(data, size);
  uint64_t total = 0;
  std::vector<const MakerNoteEntry*> large;
  for (const MakerNoteEntry& e : entries) {
    if (e.count > kLargeEntry) large.push_back(&e);
    else if (e.Bytes() > 4) total += e.count;
  }
  if (large.empty() && total <= kBudget) return OpenImage(data, size);

  std::vector<uint8_t> bytes(data, data + size);
  // Large entries that are one value each keep their length; the others
  // share the budget with the small ones, in file order.
  std::set<const MakerNoteEntry*> oneValue;
  if (!large.empty()) {
    std::vector<uint8_t> probe = bytes;
    for (const MakerNoteEntry* e : large) PutCount(&probe, *e, CountFor(*e, 16));
    for (size_t i = 0; i < large.size() && i < kMaxProbedEntries; ++i)
      if (IsOneValue(&probe, *large[i])) oneValue.insert(large[i]);
  }
  uint64_t left = kBudget;
  for (const MakerNoteEntry& e : entries) {
    if (e.Bytes() <= 4 || oneValue.count(&e)) continue;
    const uint64_t keep = std::min({uint64_t(e.count), kMaxRecord, left});
    left -= keep;
    if (keep < e.count) PutCount(&bytes, e, uint32_t(keep));
  }
  return OpenCopy(bytes);
}

}  // namespace vxmeta
