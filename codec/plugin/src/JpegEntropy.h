// The Huffman-coded data of a baseline scan read without decoding the
// coefficients, to find where each row of blocks starts, and the coded
// bytes that let a fresh decompressor start there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <cstdio>  // before jpeglib.h, which names FILE

#include <jpeglib.h>

namespace vxcodec {

// Where a row of blocks starts in the coded data: the byte holding its
// first bit, how many bits of that byte belong to the row before, and each
// scan component's DC prediction there.
struct ScanPosition {
  size_t byte = 0;
  int bitsBefore = 0;
  int dc[MAX_COMPS_IN_SCAN] = {};
};

// A baseline scan without restart markers as a walker can read it: the
// components' Huffman tables and blocks per MCU, and the MCUs of one row of
// blocks. Make is false for what the walker does not read (no scan yet,
// restart markers, missing or malformed tables, more than 10 blocks an
// MCU).
class ScanLayout {
 public:
  static constexpr int kFastBits = 10;
  static constexpr int kPairBits = 12;

  bool Make(const jpeg_decompress_struct& cinfo);

  // The positions of the rows of blocks `groups` (ascending, each > 0) in
  // the coded data from `data`, read in one pass: found(i, position of
  // groups[i]) as each is reached. False where the data is damaged or ends
  // before the last of them.
  bool Find(const uint8_t* data, size_t size, const std::vector<int>& groups,
            const std::function<void(size_t, const ScanPosition&)>& found) const;

  // Coded bytes of one row of blocks whose pixels do not matter, ending on a
  // byte boundary just where the first `at.bitsBefore` bits of byte
  // `at.byte` complete it, with every DC prediction left at `at.dc`: a
  // decompressor fed these and then the coded data from `at.byte` on reads
  // the row at `at` as the one after them. False where the tables lack the
  // codes this needs.
  bool LeadIn(const ScanPosition& at, std::vector<uint8_t>* bytes) const;

  // A table's codes as an encoder writes them: each symbol's code and
  // length (0 where it has none).
  struct Codes {
    uint16_t code[256];
    uint8_t length[256];
  };

 private:
  struct Table : Codes {
    // Decoding: the symbol and code length of each prefix of kFastBits
    // (length 0: a longer code), then the canonical limits by length.
    uint16_t fast[1 << kFastBits];
    // The same codes' length with their extra bits, run and size (0: a
    // longer code), for the AC codes read without their values.
    uint16_t skip[1 << kFastBits];
    // One or two AC codes with their extra bits that fit in a prefix of
    // kPairBits: the bits they take (0-3), the places they move on (4-9)
    // and whether the last of them ends the block (10); 0 where the first
    // does not fit. Read only where the first cannot end the block by
    // moving past its last place.
    uint16_t pair[1 << kPairBits];
    int32_t maxCode[18];
    int32_t valueOffset[18];
    uint8_t values[256];
    bool Make(const JHUFF_TBL* table);
    void MakePairs();
  };
  Table dc_[NUM_HUFF_TBLS];
  Table ac_[NUM_HUFF_TBLS];
  int blocks_ = 0;                          // blocks per MCU
  int blockComponent_[10] = {};             // each block's scan component
  int dcTable_[MAX_COMPS_IN_SCAN] = {};
  int acTable_[MAX_COMPS_IN_SCAN] = {};
  int components_ = 0;
  int64_t mcusPerGroup_ = 0;
};

}  // namespace vxcodec
