// The MD5 message digest (RFC 1321) and the feature cache's file hash: the
// digest of a file's whole content as 32 lowercase hexadecimal digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace face {
inline namespace VX_FACE_NS {

class MD5Util {
 public:
  MD5Util() { Init(); }

  // Starts a digest.
  void Init();
  // Adds `length` bytes.
  void Update(const void* data, size_t length);
  // Finishes the digest into the object; Init starts the next one.
  void Final();
  // The 32-digit text of the last finished digest.
  void GetDigest(std::string& text) const;
  const uint8_t* Digest() const { return m_digest; }

 private:
  void Transform(const uint8_t block[64]);

  uint32_t m_state[4];
  uint64_t m_bitCount;
  uint8_t m_buffer[64];
  uint8_t m_digest[16];
};

// The hash text of the file at `path`, computed with `util`'s context; the
// empty text when the file cannot be opened or read.
std::string md5_file_hash(MD5Util& util, const char* path);

}  // namespace VX_FACE_NS
}  // namespace face
