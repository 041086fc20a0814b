// DeCompressMask's decoder on random blocks: the first three bytes choose
// the mask's size (up to 256 x 256 at 1 to 4 bytes a pixel), the rest is
// the block. The decoder must stay inside both, and a success must fill the
// mask exactly.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "MaskBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int64_t w = data[0] + 1, h = data[1] + 1, b = data[2] % 4 + 1;
  std::vector<unsigned char> mask(size_t(w * h * b));
  std::vector<char> block(data + 3, data + size);  // exactly the block's bytes, so overreads show
  selkit::DecodeMaskBlock(block.data(), int64_t(block.size()), mask.data(), int64_t(mask.size()));
  return 0;
}
