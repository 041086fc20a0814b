/*
 * Computes MD5 digests of data fed in pieces, and of whole files. Init sets the chaining state,
 * Update gathers bytes into a 64-byte buffer and runs Transform on each full block, and Final pads
 * through Update before writing the digest that GetDigest prints. The bit count also serves as the
 * buffer's fill position, so the two cannot drift apart.
 */
#include "face/features/MD5Util.h"

#include <cstdio>
#include <cstring>

#include "platform/FileRead.h"

namespace face {
inline namespace VX_FACE_NS {

namespace md5detail {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// n must stay within 1 to 31, since a shift by 32 is undefined; the shift table runs from 4 to 23.
inline uint32_t RotateLeft(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

}  // namespace md5detail

// The digest bytes are left alone, so an earlier result stays readable until the next Final.
void MD5Util::Init() {
  m_state[0] = 0x67452301;
  m_state[1] = 0xefcdab89;
  m_state[2] = 0x98badcfe;
  m_state[3] = 0x10325476;
  m_bitCount = 0;
  std::memset(m_buffer, 0, sizeof(m_buffer));
}

void MD5Util::Transform(const uint8_t block[64]) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) {
    // Words are built low byte first whatever the host's byte order: 01 02 03 04 becomes
    // 0x04030201.
    m[i] = uint32_t{block[4 * i]} | uint32_t{block[4 * i + 1]} << 8 | uint32_t{block[4 * i + 2]} << 16 |
           uint32_t{block[4 * i + 3]} << 24;
  }
  uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
  // Each group of 16 steps uses every message word once, in its own order: steps 16, 17 and 18
  // take words 1, 6 and 11.
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    const uint32_t next = b + md5detail::RotateLeft(a + f + md5detail::kSine[i] + m[g], md5detail::kShift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  m_state[0] += a;
  m_state[1] += b;
  m_state[2] += c;
  m_state[3] += d;
}

void MD5Util::Update(const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The fill position has to be taken before the count grows. After 70 bytes it is 70 & 63 = 6, so
  // 100 more bytes first add 58 to complete a block and then leave 42 waiting.
  size_t used = static_cast<size_t>((m_bitCount >> 3) & 63);
  m_bitCount += static_cast<uint64_t>(length) << 3;
  while (length > 0) {
    const size_t take = length < 64 - used ? length : 64 - used;
    std::memcpy(m_buffer + used, bytes, take);
    used += take;
    bytes += take;
    length -= take;
    if (used == 64) {
      Transform(m_buffer);
      used = 0;
    }
  }
}

void MD5Util::Final() {
  uint8_t length[8];
  // The length is saved first because the padding below goes through Update, which raises the bit
  // count.
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(m_bitCount >> (8 * i));
  const size_t used = static_cast<size_t>((m_bitCount >> 3) & 63);
  // Padding ends 8 bytes short of a block boundary and is 1 to 64 bytes long: 3 used bytes take
  // 53, while 56 take 64 and spill into another block. The 8 length bytes then fill the last
  // block, so Update transforms it.
  const size_t pad = used < 56 ? 56 - used : 120 - used;
  static constexpr uint8_t kPadding[64] = {0x80};
  Update(kPadding, pad);
  Update(length, 8);
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) m_digest[4 * i + k] = static_cast<uint8_t>(m_state[i] >> (8 * k));
  }
}

void MD5Util::GetDigest(std::string& text) const {
  static constexpr char kHex[] = "0123456789abcdef";
  text.resize(32);
  for (int i = 0; i < 16; ++i) {
    text[2 * i] = kHex[m_digest[i] >> 4];
    text[2 * i + 1] = kHex[m_digest[i] & 15];
  }
}

std::string md5_file_hash(MD5Util& util, const char* path) {
  if (!path) return {};
  // A FIFO or a device would be waited on or hashed without end.
  FILE* file = vxfiles::OpenRegularStream(path);
  if (!file) return {};
  util.Init();
  unsigned char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) util.Update(chunk, got);
  // A zero from fread means either end of file or an error, and only the stream can tell which, so
  // it is asked before closing.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  // A read error gives the empty text too: a part of the content must not
  // stand for the whole file.
  if (failed) return {};
  util.Final();
  std::string text;
  util.GetDigest(text);
  return text;
}

}  // namespace VX_FACE_NS
}  // namespace face
