#include "engutil/files/BinaryFileShare.h"

#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace {

uint32_t Decode32(const unsigned char* b) {
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}
uint16_t Decode16(const unsigned char* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }

void Encode32(uint32_t v, unsigned char* b) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
}

float FloatFromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

uint32_t BitsFromFloat(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

// ---- BinaryFileHandle ----

bool BinaryFileHandle::m_fnOpen(const char* path, const char* mode) {
  m_fnClose();
  if (!path) return false;
  m_pFile = fopen(path, mode);
  return m_pFile != nullptr;
}

bool BinaryFileHandle::m_fnClose() {
  bool ok = true;
  if (m_pFile) {
    // The error flag stays set from the first failed write on.
    ok = ferror(m_pFile) == 0;
    ok = fflush(m_pFile) == 0 && ok;
    ok = fclose(m_pFile) == 0 && ok;
  }
  m_pFile = nullptr;
  m_bPackedEmpty = true;
  return ok;
}

// ---- BinaryFileReader ----

// A reader's file is its own and read by one thread at a time: a model
// load reads millions of values four bytes at a time, and the stream lock
// each locked read takes and gives back was most of the cost of a load.
void BinaryFileReader::m_fnRead(unsigned char* bytes, size_t count) {
  const size_t got = fread_unlocked(bytes, 1, count, m_pFile);
  std::fill(bytes + got, bytes + count, 0);
}

int32_t BinaryFileReader::ReadInt() {
  if (!m_pFile) return 0;
  unsigned char b[4];
  m_fnRead(b, 4);
  return static_cast<int32_t>(Decode32(b));
}

int16_t BinaryFileReader::ReadShort() {
  if (!m_pFile) return 0;
  unsigned char b[2];
  m_fnRead(b, 2);
  return static_cast<int16_t>(Decode16(b));
}

float BinaryFileReader::ReadFloat() {
  if (!m_pFile) return 0;
  unsigned char b[4];
  m_fnRead(b, 4);
  return FloatFromBits(Decode32(b));
}

half BinaryFileReader::ReadHalf() {
  if (!m_pFile) return 0;
  unsigned char b[2];
  m_fnRead(b, 2);
  return Decode16(b);
}

float12 BinaryFileReader::ReadFloat12() {
  if (!m_pFile) return 0;
  if (m_bPackedEmpty) {
    unsigned char b[4] = {0, 0, 0, 0};
    m_fnRead(b, 3);
    m_nPacked = static_cast<int32_t>(Decode32(b));
    m_bPackedEmpty = false;
    return static_cast<float12>(m_nPacked >> 12);
  }
  m_bPackedEmpty = true;
  return static_cast<float12>(m_nPacked & 0xFFF);
}

unsigned char* BinaryFileReader::ReadBytes(unsigned char* buffer, int32_t count) {
  if (!m_pFile || !buffer) return nullptr;
  if (count > 0) {
    const size_t got = fread_unlocked(buffer, 1, static_cast<size_t>(count), m_pFile);
    (void)got;  // a short read leaves the rest of the buffer as it was
  }
  return buffer;
}

// ---- BinaryFileWriter ----

bool BinaryFileWriter::m_fnWrite(const unsigned char* bytes, size_t count) {
  // After a failed write the file has a hole: nothing later counts as written.
  return m_pFile && !ferror(m_pFile) && fwrite(bytes, 1, count, m_pFile) == count;
}

bool BinaryFileWriter::WriteInt(int32_t value) {
  unsigned char b[4];
  Encode32(static_cast<uint32_t>(value), b);
  return m_fnWrite(b, 4);
}

bool BinaryFileWriter::WriteFloat(float value) {
  unsigned char b[4];
  Encode32(BitsFromFloat(value), b);
  return m_fnWrite(b, 4);
}

bool BinaryFileWriter::WriteHalf(half value) {
  const unsigned char b[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
  return m_fnWrite(b, 2);
}

bool BinaryFileWriter::WriteFloat12(float12 value) {
  if (!m_pFile) return false;
  // Bits above the 12 would spill into the other code of the pair.
  const int32_t code = value & 0xFFF;
  if (m_bPackedEmpty) {
    m_nPacked = code << 12;
    m_bPackedEmpty = false;
    return true;
  }
  unsigned char b[4];
  Encode32(static_cast<uint32_t>(m_nPacked | code), b);
  m_bPackedEmpty = true;
  return m_fnWrite(b, 3);
}

void BinaryFileWriter::FlushFloat12() {
  if (!m_bPackedEmpty) WriteFloat12(0);
}

bool BinaryFileWriter::WriteBytes(const unsigned char* data, int32_t count) {
  // A negative count would be taken as a huge size and read past `data`.
  if (!data || count < 0) return false;
  return m_fnWrite(data, static_cast<size_t>(count));
}

// ---- BinaryArrayReader ----

bool BinaryArrayReader::OpenArray(const unsigned char* data) {
  if (!data) return false;
  m_pData = data;
  m_nOffset = 0;
  m_nLength = -1;
  return true;
}

bool BinaryArrayReader::OpenArray(const unsigned char* data, int32_t length) {
  if (!data || length < 0) return false;
  m_pData = data;
  m_nOffset = 0;
  m_nLength = length;
  return true;
}

void BinaryArrayReader::CloseArray() {
  m_pData = nullptr;
  m_nOffset = -1;
  m_nLength = -1;
}

bool BinaryArrayReader::m_fnRead(unsigned char* bytes, size_t count) {
  if (!m_pData || m_nOffset < 0) return false;
  size_t available = count;
  if (m_nLength >= 0) {
    const int64_t left = std::max<int64_t>(m_nLength - m_nOffset, 0);
    available = std::min(count, static_cast<size_t>(left));
  }
  std::memcpy(bytes, m_pData + m_nOffset, available);
  std::fill(bytes + available, bytes + count, 0);
  m_nOffset += static_cast<int32_t>(available);
  return true;
}

int32_t BinaryArrayReader::ReadInt() {
  unsigned char b[4];
  return m_fnRead(b, 4) ? static_cast<int32_t>(Decode32(b)) : 0;
}

float BinaryArrayReader::ReadFloat() {
  unsigned char b[4];
  return m_fnRead(b, 4) ? FloatFromBits(Decode32(b)) : 0.0f;
}

half BinaryArrayReader::ReadHalf() {
  unsigned char b[2];
  return m_fnRead(b, 2) ? Decode16(b) : half{0};
}

// ---- BinaryFileConverter ----

bool BinaryFileConverter::Open(const char* path) {
  if (!path) return false;
  FILE* file = fopen(path, "rb");
  if (!file) return false;
  off_t size = -1;
  if (fseeko(file, 0, SEEK_END) == 0) size = ftello(file);
  // A size past the int32 range would wrap in m_nLength and the dump would
  // read outside the array.
  bool ok = size >= 0 && size <= std::numeric_limits<int32_t>::max() && fseeko(file, 0, SEEK_SET) == 0;
  std::unique_ptr<unsigned char[]> data;
  if (ok) {
    data.reset(new (std::nothrow) unsigned char[size > 0 ? static_cast<size_t>(size) : 1]);
    ok = data && fread(data.get(), 1, static_cast<size_t>(size), file) == static_cast<size_t>(size);
  }
  fclose(file);
  if (!ok) return false;
  m_pData = std::move(data);
  m_nLength = static_cast<int32_t>(size);
  return true;
}

void BinaryFileConverter::Close() {
  m_pData.reset();
  m_nLength = 0;
}

bool BinaryFileConverter::DumpArray(const char* outputPath, const char* arrayName) const {
  if (!outputPath || !m_pData || m_nLength <= 0) return false;
  FILE* out = fopen(outputPath, "w");
  if (!out) return false;
  bool ok = fprintf(out, "static const BYTE %s[%d] =\n{\n", arrayName ? arrayName : "array_name",
                    m_nLength) > 0;
  constexpr int kPerLine = 256;
  for (int start = 0; ok && start < m_nLength; start += kPerLine) {
    std::string line = "    ";
    const int end = std::min(start + kPerLine, m_nLength);
    for (int i = start; i < end; ++i) {
      char value[8];
      snprintf(value, sizeof value, i + 1 < m_nLength ? "%3d, " : "%3d", m_pData[i]);
      line += value;
    }
    line += '\n';
    ok = fputs(line.c_str(), out) >= 0;
  }
  ok = ok && fputs("};\n", out) >= 0;
  // A full disk shows only when the buffered text is flushed; a dump cut
  // short is answered false, so its caller does not build from half a table.
  ok = (fclose(out) == 0) && ok;
  return ok;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
