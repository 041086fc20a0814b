// The texture feature of one face: histograms of radius-2 local binary
// pattern codes over 8 x 8 blocks of the 96 x 96 grey face, their chi-square
// distances (full with an early stop, sparse over one face's non-zero bins,
// coarse over the uniform codes of every other block) and the zlib stream the
// face database keeps in its blob text form.
//
// Layout: block b holds bytes b * 256 ... b * 256 + 255, byte b * 256 + c the
// number of the block's pixels with code c. The scan takes block rows while
// by + 8 < height and block columns while bx + 8 < width, so a 96 x 96 face
// fills 11 x 11 blocks numbered row by row (blocks 121 ... 143 stay zero),
// and only pixels 2 ... width - 3 / height - 3 are counted: 7396 counts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace face {
inline namespace VX_FACE_NS {

// The total count of a 96 x 96 histogram (86 x 86 counted pixels).
inline constexpr int32_t kLBPTotalCount = 7396;

// The weights of the eight neighbour samples, in sample order: upper-left
// mean, top, upper-right mean, right, lower-right mean, bottom, lower-left
// mean, left.
inline constexpr int32_t LBP_CODE[8] = {1, 2, 4, 8, 16, 32, 64, 128};

namespace lbp_detail {
constexpr bool IsUniform(int code) {
  int transitions = 0;
  for (int k = 0; k < 8; ++k) transitions += ((code >> k) & 1) != ((code >> ((k + 1) & 7)) & 1);
  return transitions <= 2;
}
constexpr std::array<uint8_t, 58> UniformCodes() {
  std::array<uint8_t, 58> codes{};
  int n = 0;
  for (int code = 0; code < 256; ++code)
    if (IsUniform(code)) codes[n++] = static_cast<uint8_t>(code);
  return codes;
}
}  // namespace lbp_detail

// The 58 codes with at most two 0/1 transitions around the circle, rising.
inline constexpr std::array<uint8_t, 58> UniformBin = lbp_detail::UniformCodes();
static_assert(UniformBin[8] == 12 && UniformBin[57] == 255);

// The chi-square term of two bin counts a and b, entry [a * 256 + b]:
// (a - b)^2 / (a + b) in single precision, 0 for a = b = 0. Built once, on
// first use (thread-safe).
const float* LBPBinDistances();

// A plain record, copied by value by its users: it never frees its buffer
// on destruction; the owner calls FreeBuffer.
class CLBP {
 public:
  CLBP() = default;

  // Stores the size with 8 x 8 blocks and 256 bins; does not allocate.
  void SetSize(int32_t w, int32_t h);
  // Releases any buffer and allocates histogramSize bytes (contents
  // undefined); std::bad_alloc when they cannot be had.
  void AllocBuffer();
  void FreeBuffer();
  void ZeroBuffer();
  // Block size and pattern parameters; neither reallocates (nothing here
  // uses other values than the defaults).
  void Set_GBLOCK(int32_t blockWidth, int32_t blockHeight);
  void Set_LBLOCK(int32_t param1, int32_t param2);

  // Fills the histogram from an 8-bit grey image of the object's size, rows
  // `width` bytes apart. A null image, or no buffer, leaves it unchanged.
  void Calc_LBP_Histogram(const uint8_t* pixels);

  // Chi-square distance over all blocks, summed block by block in single
  // precision; stops after the first block that takes the total above
  // `threshold` (pass 2147483647 for the full distance).
  static float LBP_Distance(const CLBP& a, const CLBP& b, int32_t threshold);
  // The full chi-square distance of two 96 x 96 histograms from the list of
  // a's non-zero bins (`count` indices into the whole histogram): 7396 minus
  // b's listed counts plus the listed terms; 7396 for count <= 0. A null
  // list is a programming error and ends the process.
  static float LBP_Distance_Fast(const CLBP& a, const CLBP& b, int32_t count, const uint16_t* indexList);
  // The distance over even block numbers and the uniform codes only, with
  // the same early stop; never above LBP_Distance of the same pair.
  static float LBP_Distance_Guess(const CLBP& a, const CLBP& b, int32_t threshold);

  // Compresses the histogram (zlib, default level) into `out`, whose
  // capacity `length` gives; `length` becomes the stream's length, or 0
  // when no stream could be written (no buffer, or it does not fit).
  void SaveToZipStream(uint8_t* out, int32_t& length) const;
  // Decompresses a stream into the buffer. A stream that is not exactly
  // histogramSize bytes leaves the buffer all zero, never partly written.
  void LoadFromZipStream(const uint8_t* in, int32_t inLength);
  // Decodes the database text form of a blob and loads the stream it holds
  // as LoadFromZipStream does; an undecodable text zeroes the buffer, and
  // a textLength below 1 leaves the histogram as it is.
  void LoadFromBlobField(const unsigned char* text, int32_t textLength);

  int32_t width = 0;
  int32_t height = 0;
  uint8_t* histogram = nullptr;
  int32_t blockCount = 0;
  int32_t histogramSize = 0;
  int32_t gblockWidth = 8;
  int32_t gblockHeight = 8;
  int32_t lblockParam1 = 1;
  int32_t lblockParam2 = 8;
  int32_t binCount = 256;
};

static_assert(offsetof(CLBP, width) == 0 && offsetof(CLBP, height) == 4 && offsetof(CLBP, histogram) == 8 &&
              offsetof(CLBP, blockCount) == 16 && offsetof(CLBP, histogramSize) == 20 &&
              offsetof(CLBP, gblockWidth) == 24 && offsetof(CLBP, gblockHeight) == 28 &&
              offsetof(CLBP, lblockParam1) == 32 && offsetof(CLBP, lblockParam2) == 36 &&
              offsetof(CLBP, binCount) == 40 && sizeof(CLBP) == 48);

}  // namespace VX_FACE_NS
}  // namespace face
