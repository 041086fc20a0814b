#include "JpegEntropy.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vxcodec {
namespace {

constexpr int kFastBits = ScanLayout::kFastBits;
constexpr int kPairBits = ScanLayout::kPairBits;

// The coded bits from `data`, the stuffed zero after each 0xFF taken out.
// At a marker or the end the bits go on as zeros, as the library's do; a
// position in them is no position in the data.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  void Fill() {
    while (count_ <= 56) {
      if (!ended_ && pos_ + 8 <= size_) {
        // Eight bytes at once where none is 0xFF.
        uint64_t word;
        std::memcpy(&word, data_ + pos_, 8);
        const uint64_t inverted = ~word;
        if (((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) == 0) {
          const int bytes = (64 - count_) / 8;
          const int count = count_ + 8 * bytes;
          bits_ = (bits_ | (__builtin_bswap64(word) >> count_)) & (~0ull << (64 - count));
          count_ = count;
          pos_ += size_t(bytes);
          fed_ += bytes;
          real_ += bytes;
          return;
        }
      }
      uint8_t byte = 0;
      if (!ended_) {
        if (pos_ < size_ && data_[pos_] != 0xFF) {
          byte = data_[pos_];
          ++pos_;
          ++real_;
        } else if (pos_ + 1 < size_ && data_[pos_ + 1] == 0x00) {
          byte = 0xFF;
          pos_ += 2;
          ++real_;
        } else {
          ended_ = true;
        }
      }
      bits_ |= uint64_t(byte) << (56 - count_);
      count_ += 8;
      ++fed_;
    }
  }
  void Skip(int n) {
    bits_ <<= n;
    count_ -= n;
  }
  uint32_t Peek(int n) const { return uint32_t(bits_ >> (64 - n)); }
  uint32_t Take(int n) {
    if (n == 0) return 0;
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  void Ensure() {
    if (count_ < 32) Fill();
  }
  // The next bit's byte and how many bits of it are read; false past the
  // data. The bytes fed after it are found back from the end of those fed:
  // a zero after 0xFF is always a stuffed one.
  bool Position(size_t* byte, int* bitsBefore) const {
    const int64_t consumed = fed_ * 8 - count_;
    if (consumed >= real_ * 8) return false;
    size_t at = pos_;
    for (int64_t back = real_ - consumed / 8; back > 0; --back)
      at -= at >= 2 && data_[at - 1] == 0x00 && data_[at - 2] == 0xFF ? 2 : 1;
    *byte = at;
    *bitsBefore = int(consumed % 8);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  uint64_t bits_ = 0;
  int count_ = 0;
  int64_t fed_ = 0;   // bytes put into the bits, the zeros after the data included
  int64_t real_ = 0;  // of them from the data
  bool ended_ = false;
};

// Bits into bytes, a zero stuffed after each 0xFF; only counted without
// bytes to put them in.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>* out) : out_(out) {}
  void Put(uint32_t value, int n) {
    bits_ += n;
    if (!out_) return;
    for (int i = n - 1; i >= 0; --i) {
      byte_ = uint8_t(byte_ << 1 | ((value >> i) & 1));
      if (++count_ == 8) {
        out_->push_back(byte_);
        if (byte_ == 0xFF) out_->push_back(0x00);
        byte_ = 0;
        count_ = 0;
      }
    }
  }
  bool Whole() const { return bits_ % 8 == 0; }
  int64_t Bits() const { return bits_; }

 private:
  std::vector<uint8_t>* out_;
  int64_t bits_ = 0;
  uint8_t byte_ = 0;
  int count_ = 0;
};

int Category(int v) {
  unsigned a = unsigned(std::abs(v));
  int s = 0;
  while (a) {
    ++s;
    a >>= 1;
  }
  return s;
}

}  // namespace

bool ScanLayout::Table::Make(const JHUFF_TBL* table) {
  if (!table) return false;
  uint8_t sizes[257];
  uint16_t codes[256];
  int p = 0;
  for (int l = 1; l <= 16; ++l) {
    if (p + table->bits[l] > 256) return false;
    for (int i = 0; i < table->bits[l]; ++i) sizes[p++] = uint8_t(l);
  }
  const int symbols = p;
  if (symbols == 0) return false;
  sizes[symbols] = 0;
  uint32_t next = 0;
  int si = sizes[0];
  p = 0;
  while (sizes[p]) {
    while (sizes[p] == si) codes[p++] = uint16_t(next++);
    if (next >= (1u << si)) return false;
    next <<= 1;
    ++si;
  }
  p = 0;
  for (int l = 1; l <= 16; ++l) {
    if (table->bits[l]) {
      valueOffset[l] = p - int32_t(codes[p]);
      p += table->bits[l];
      maxCode[l] = codes[p - 1];
    } else {
      maxCode[l] = -1;
    }
  }
  maxCode[17] = 0xFFFFF;
  std::memcpy(values, table->huffval, sizeof values);
  std::memset(fast, 0, sizeof fast);
  std::memset(skip, 0, sizeof skip);
  std::memset(length, 0, sizeof length);
  for (int i = 0; i < symbols; ++i) {
    const int l = sizes[i];
    const uint8_t v = table->huffval[i];
    if (!length[v]) {
      length[v] = uint8_t(l);
      code[v] = codes[i];
    }
    if (l <= kFastBits) {
      const int first = codes[i] << (kFastBits - l), n = 1 << (kFastBits - l);
      const uint16_t skipped = uint16_t(0x8000 | (l + (v & 15)) | (v >> 4) << 5 | (v & 15) << 9);
      for (int j = 0; j < n; ++j) {
        fast[first + j] = uint16_t(l << 8 | v);
        skip[first + j] = skipped;
      }
    }
  }
  MakePairs();
  return true;
}

void ScanLayout::Table::MakePairs() {
  constexpr int kPair = kPairBits;
  // A code of at most `room` bits with its extra bits at the top of the
  // `room` real bits of `prefix` (a kPair-bit window): its total length
  // and symbol, or 0.
  auto one = [this](uint32_t prefix, int room, int* symbol) -> int {
    const uint16_t e = fast[prefix >> (kPair - kFastBits)];
    const int l = e >> 8;
    if (!l || l > room) return 0;
    *symbol = e & 0xFF;
    const int total = l + (*symbol & 15);
    return total <= room ? total : 0;
  };
  // The places a symbol moves on, 0 for an end of block.
  auto advance = [](int symbol) {
    const int r = symbol >> 4, s = symbol & 15;
    return s ? r + 1 : (r == 15 ? 16 : 0);
  };
  for (uint32_t i = 0; i < (1u << kPair); ++i) {
    int first = 0;
    const int t1 = one(i, kPair, &first);
    if (!t1) {
      pair[i] = 0;
      continue;
    }
    const int a1 = advance(first);
    if (!a1) {
      // An end of block takes no extra bits.
      pair[i] = uint16_t(t1 | 1 << 10);
      continue;
    }
    uint16_t entry = uint16_t(t1 | a1 << 4);
    int second = 0;
    const int t2 = t1 < kPair ? one((i << t1) & ((1u << kPair) - 1), kPair - t1, &second) : 0;
    if (t2) {
      const int a2 = advance(second);
      entry = a2 ? uint16_t((t1 + t2) | (a1 + a2) << 4) : uint16_t((t1 + t2) | a1 << 4 | 1 << 10);
    }
    pair[i] = entry;
  }
}

bool ScanLayout::Make(const jpeg_decompress_struct& cinfo) {
  if (cinfo.restart_interval != 0 || cinfo.progressive_mode || cinfo.arith_code ||
      cinfo.data_precision != 8 || cinfo.comps_in_scan < 1 || cinfo.comps_in_scan > MAX_COMPS_IN_SCAN)
    return false;
  components_ = cinfo.comps_in_scan;
  blocks_ = 0;
  for (int ci = 0; ci < components_; ++ci) {
    const jpeg_component_info* comp = cinfo.cur_comp_info[ci];
    if (!comp || comp->dc_tbl_no < 0 || comp->dc_tbl_no >= NUM_HUFF_TBLS || comp->ac_tbl_no < 0 ||
        comp->ac_tbl_no >= NUM_HUFF_TBLS)
      return false;
    dcTable_[ci] = comp->dc_tbl_no;
    acTable_[ci] = comp->ac_tbl_no;
    if (!dc_[dcTable_[ci]].Make(cinfo.dc_huff_tbl_ptrs[dcTable_[ci]]) ||
        !ac_[acTable_[ci]].Make(cinfo.ac_huff_tbl_ptrs[acTable_[ci]]))
      return false;
    // The library refuses DC symbols past 15.
    for (int v = 16; v < 256; ++v)
      if (dc_[dcTable_[ci]].length[v]) return false;
    const int n = components_ == 1 ? 1 : comp->h_samp_factor * comp->v_samp_factor;
    if (blocks_ + n > 10) return false;
    for (int i = 0; i < n; ++i) blockComponent_[blocks_++] = ci;
  }
  if (components_ == 1) {
    if (cinfo.num_components != 1 || cinfo.max_h_samp_factor != 1 || cinfo.max_v_samp_factor != 1)
      return false;
    mcusPerGroup_ = (int64_t(cinfo.image_width) + DCTSIZE - 1) / DCTSIZE;
  } else {
    const int mcuWidth = cinfo.max_h_samp_factor * DCTSIZE;
    mcusPerGroup_ = (int64_t(cinfo.image_width) + mcuWidth - 1) / mcuWidth;
  }
  return mcusPerGroup_ > 0;
}

// The next symbol of `t`, -1 where the bits are no code of it.
template <class Table, class Bits>
inline int Decode(const Table& t, Bits* bits) {
  const uint16_t e = t.fast[bits->Peek(kFastBits)];
  if (e >> 8) {
    bits->Skip(e >> 8);
    return e & 0xFF;
  }
  int l = kFastBits + 1;
  int32_t code = int32_t(bits->Peek(l));
  while (l <= 16 && code > t.maxCode[l]) code = int32_t(bits->Peek(++l));
  if (l > 16) return -1;
  bits->Skip(l);
  return t.values[(code + t.valueOffset[l]) & 0xFF];
}

bool ScanLayout::Find(const uint8_t* data, size_t size, const std::vector<int>& groups,
                      const std::function<void(size_t, const ScanPosition&)>& found) const {
  if (groups.empty()) return true;
  BitReader bits(data, size);
  int dc[MAX_COMPS_IN_SCAN] = {};
  const int64_t lastMcu = int64_t(groups.back()) * mcusPerGroup_;
  size_t next = 0;
  for (int64_t mcu = 0; mcu <= lastMcu; ++mcu) {
    if (mcu == int64_t(groups[next]) * mcusPerGroup_) {
      ScanPosition at;
      if (!bits.Position(&at.byte, &at.bitsBefore)) return false;
      std::copy(dc, dc + MAX_COMPS_IN_SCAN, at.dc);
      found(next, at);
      if (++next == groups.size()) return true;
    }
    for (int b = 0; b < blocks_; ++b) {
      const int ci = blockComponent_[b];
      bits.Ensure();
      int symbol = Decode(dc_[dcTable_[ci]], &bits);
      if (symbol < 0) return false;  // no such code: damaged data
      if (symbol) {
        // The DC difference, extended to its sign.
        int v = int(bits.Take(symbol));
        if (v < (1 << (symbol - 1))) v -= (1 << symbol) - 1;
        dc[ci] += v;
      }
      const Table& ac = ac_[acTable_[ci]];
      for (int k = 1; k < 64;) {
        bits.Ensure();
        // Two codes at once where the first cannot finish the block.
        if (k <= 63 - 16) {
          const uint16_t p = ac.pair[bits.Peek(kPairBits)];
          if (p) {
            bits.Skip(p & 15);
            if (p & (1 << 10)) break;
            k += (p >> 4) & 63;
            continue;
          }
        }
        int r, s;
        // A short code and its extra bits at once.
        const uint16_t e = ac.skip[bits.Peek(kFastBits)];
        if (e) {
          bits.Skip(e & 31);
          r = (e >> 5) & 15;
          s = (e >> 9) & 15;
        } else {
          symbol = Decode(ac, &bits);
          if (symbol < 0) return false;
          r = symbol >> 4;
          s = symbol & 15;
          bits.Skip(s);
        }
        if (s) k += r + 1;
        else if (r == 15) k += 16;
        else break;
      }
    }
  }
  return false;
}

// AC symbols that take a block from its first AC place to its last and
// put a coefficient there of `size` bits (then the block ends without an
// end of block), the fewest there are in `table`.
static bool LastPlaceCodes(const ScanLayout::Codes& table, int size, std::vector<int>* symbols) {
  int from[64], symbol[64];
  std::fill(from, from + 64, -1);
  int queue[64], head = 0, tail = 0;
  queue[tail++] = 1;
  from[1] = 1;
  while (head < tail) {
    const int k = queue[head++];
    for (int rs = 0; rs < 256; ++rs) {
      if (!table.length[rs]) continue;
      const int r = rs >> 4, s = rs & 15;
      if (s == size && k + r == 63) {
        symbols->assign(1, rs);
        for (int at = k; at != 1; at = from[at]) symbols->insert(symbols->begin(), symbol[at]);
        return true;
      }
      // A coefficient before the last place, or sixteen zeros.
      const int next = s ? k + r + 1 : (r == 15 ? k + 16 : -1);
      if (next < 0 || next > 63 || (s && k + r > 62) || from[next] >= 0) continue;
      from[next] = k;
      symbol[next] = rs;
      queue[tail++] = next;
    }
  }
  return false;
}

bool ScanLayout::LeadIn(const ScanPosition& at, std::vector<uint8_t>* bytes) const {
  const int64_t blocks = mcusPerGroup_ * blocks_;
  if (blocks < 2) return false;
  // The last block ends on the byte boundary: on a coefficient at its last
  // place whose extra bits are the ones of the row before, or with an end
  // of block where there are none.
  const Table& lastAc = ac_[acTable_[blockComponent_[blocks_ - 1]]];
  std::vector<int> tail;
  if (at.bitsBefore == 0) tail.assign(1, 0);
  else if (!LastPlaceCodes(lastAc, at.bitsBefore, &tail)) return false;
  for (int symbol : tail)
    if (!lastAc.length[symbol]) return false;
  // Every block: its DC difference (the first of each component's sets the
  // prediction, the others keep it), then an end of block; `fillers`
  // coefficients of one place each in the first block.
  const Table& firstAc = ac_[acTable_[blockComponent_[0]]];
  auto row = [&](BitWriter* out, int filler, int fillers) {
    bool first[MAX_COMPS_IN_SCAN];
    std::fill(first, first + MAX_COMPS_IN_SCAN, true);
    for (int64_t i = 0; i < blocks; ++i) {
      const int ci = blockComponent_[i % blocks_];
      const int diff = first[ci] ? at.dc[ci] : 0;
      first[ci] = false;
      const int s = Category(diff);
      const Table& dcTable = dc_[dcTable_[ci]];
      const Table& acTable = ac_[acTable_[ci]];
      if (s > 15 || !dcTable.length[s] || !acTable.length[0]) return false;
      out->Put(dcTable.code[s], dcTable.length[s]);
      if (s) out->Put(uint32_t(diff < 0 ? diff - 1 : diff) & ((1u << s) - 1), s);
      if (i == 0)
        for (int m = 0; m < fillers; ++m) {
          out->Put(firstAc.code[filler], firstAc.length[filler]);
          out->Put(1u << (filler - 1), filler);
        }
      if (i + 1 < blocks) {
        out->Put(acTable.code[0], acTable.length[0]);
        continue;
      }
      for (size_t t = 0; t < tail.size(); ++t) {
        const int symbol = tail[t], size = symbol & 15;
        out->Put(lastAc.code[symbol], lastAc.length[symbol]);
        // The last one's extra bits are the data's.
        if (size && t + 1 < tail.size()) out->Put(1u << (size - 1), size);
      }
    }
    return true;
  };
  BitWriter count(nullptr);
  if (!row(&count, 1, 0)) return false;
  int filler = -1, fillers = 0;
  for (int s = 1; s <= 10 && filler < 0; ++s) {
    if (!firstAc.length[s]) continue;
    for (int m = 0; m < 8; ++m)
      if ((count.Bits() + int64_t(m) * (firstAc.length[s] + s)) % 8 == 0) {
        filler = s;
        fillers = m;
        break;
      }
  }
  if (filler < 0) return false;
  try {
    bytes->clear();
    bytes->reserve(size_t(count.Bits() / 8 + 64));
    BitWriter out(bytes);
    return row(&out, filler, fillers) && out.Whole();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace vxcodec
