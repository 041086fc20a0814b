// The fuzz input of the engines' record targets: records' fields as raw
// little-endian 32-bit values read from the front (zeros once the input
// ends), then the rest of the input as pixel bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzfields {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int32_t Field() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(Byte()) << (8 * i);
    return int32_t(v);
  }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // The remaining bytes, repeated over `out` (a pattern when none remain).
  void Fill(std::vector<uint8_t>& out) const {
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = at_ < size_ ? data_[at_ + i % (size_ - at_)] : uint8_t((i * 131) >> 3);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace fuzzfields
