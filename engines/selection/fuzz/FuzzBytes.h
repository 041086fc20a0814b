// The fuzz input read from the front, a byte or a small integer at a time;
// zeros once it is used up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace selfuzz {

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
  // A value in [low, low + span).
  int In(int low, int span) { return low + int(Byte() % unsigned(span)); }
  bool Flag() { return (Byte() & 1) != 0; }
  bool Empty() const { return m_at >= m_size; }
  // `n` bytes of the input (zeros past its end).
  std::vector<unsigned char> Take(size_t n) {
    std::vector<unsigned char> out(n, 0);
    for (size_t i = 0; i < n && m_at < m_size; ++i) out[i] = m_data[m_at++];
    return out;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

// A buffer of exactly the bytes a record's rows cover, `stride` apart (none
// for a stride or size of 0 or less), filled from the input: a read past
// the rows leaves it.
inline std::vector<unsigned char> Rows(Bytes& in, int stride, int height) {
  if (stride <= 0 || height <= 0) return {};
  return in.Take(size_t(stride) * size_t(height));
}

}  // namespace selfuzz
