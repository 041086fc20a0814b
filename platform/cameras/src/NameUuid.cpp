// Name-based UUIDs (RFC 4122 version 5): SHA-1 over a name space and the name.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/CameraBrowser.h"

namespace vxcameras {

namespace {

// n must stay within 1 to 31, since n = 0 would shift right by 32, which is undefined; the calls
// here pass 1, 5 and 30.
uint32_t Rotate(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

void Sha1(const std::string& text, uint8_t digest[20]) {
  uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  std::string m = text;
  const uint64_t bits = static_cast<uint64_t>(text.size()) * 8;
  // Padding leaves 8 bytes free in the last block for the bit length: 55 bytes of text fit one
  // block, while 56 become 57, are filled to 120 and take two.
  m.push_back(static_cast<char>(0x80));
  while (m.size() % 64 != 56) m.push_back('\0');
  for (int i = 7; i >= 0; --i) m.push_back(static_cast<char>((bits >> (i * 8)) & 0xFF));
  for (size_t block = 0; block < m.size(); block += 64) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
      const auto* p = reinterpret_cast<const uint8_t*>(m.data() + block + i * 4);
      // Shifts build the word high byte first, so the host's byte order doesn't matter.
      w[i] = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }
    for (int i = 16; i < 80; ++i) w[i] = Rotate(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999u;
      else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1u;
      else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDCu;
      else f = b ^ c ^ d, k = 0xCA62C1D6u;
      // Needs the old a to e, so it comes before they move along; sums wrap modulo 2^32.
      const uint32_t t = Rotate(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = Rotate(b, 30);
      b = a;
      a = t;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
  }
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) digest[i * 4 + j] = static_cast<uint8_t>(h[i] >> (24 - j * 8));
}

}  // namespace

// The same model and port give the same text on every run; another port gives another.
std::string NameUuid(const std::string& model, const std::string& port) {
  // RFC 4122 form over the OID name space, the name being model, NUL, port.
  static const uint8_t kNameSpace[16] = {0x6b, 0xa7, 0xb8, 0x12, 0x9d, 0xad, 0x11, 0xd1,
                                         0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  uint8_t digest[20];
  // The explicit 16 keeps the name space's zero byte from ending the string early. The NUL keeps
  // "ab" + "c" apart from "a" + "bc".
  Sha1(std::string(reinterpret_cast<const char*>(kNameSpace), 16) + model + std::string(1, '\0') + port, digest);
  // The high half becomes version 5: 0xA7 turns into 0x57.
  digest[6] = static_cast<uint8_t>((digest[6] & 0x0F) | 0x50);
  // The top two bits become 10, the RFC's variant: 0xFF turns into 0xBF.
  digest[8] = static_cast<uint8_t>((digest[8] & 0x3F) | 0x80);
  // 32 hex digits, 4 hyphens and the NUL; the digest's last 4 bytes are dropped.
  char text[37];
  snprintf(text, sizeof(text),
           "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", digest[0], digest[1],
           digest[2], digest[3], digest[4], digest[5], digest[6], digest[7], digest[8], digest[9], digest[10],
           digest[11], digest[12], digest[13], digest[14], digest[15]);
  return text;
}


}  // namespace vxcameras
