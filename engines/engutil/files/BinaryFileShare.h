// The binary encoding of the engines' model files: a headerless run of
// little-endian values, read back in the order the model's saver wrote them.
//
//   int 4 bytes, short 2 (read only), float 4 (IEEE binary32), half 2 (an
//   IEEE binary16 bit pattern, moved unchanged), bytes as given, and
//   float12: 12-bit codes written in pairs, a then b as the 24-bit word
//   a * 4096 + b in 3 bytes, low byte first; an odd last code is paired with
//   0. Nothing may be written or read between the two halves of a pair.
//
// Without an open file or array, reads give 0 and writes false. Bytes
// missing at the end read as zero, so a model that ends early reads as zeros.
// A writer's file counts as written only when CloseFile says so: writes are
// buffered, and a full disk may show only when the buffer is flushed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

using half = uint16_t;
using float12 = uint16_t;  // the code in the low 12 bits

// The open file and the float12 pair state, shared by reader and writer.
class BinaryFileHandle {
 public:
  BinaryFileHandle(const BinaryFileHandle&) = delete;
  BinaryFileHandle& operator=(const BinaryFileHandle&) = delete;

 protected:
  BinaryFileHandle() = default;
  ~BinaryFileHandle() { m_fnClose(); }
  // A file already open is closed first, and the pair state starts afresh.
  bool m_fnOpen(const char* path, const char* mode);
  // False when a read or write on the file failed since it was opened, or
  // its flush or close failed; true without a file.
  bool m_fnClose();

  FILE* m_pFile = nullptr;
  int32_t m_nPacked = 0;       // reader: the last group read; writer: the pending first code << 12
  bool m_bPackedEmpty = true;  // reader: the next code starts a group; writer: none pending
};

class BinaryFileReader : public BinaryFileHandle {
 public:
  bool OpenFile(const char* path) { return m_fnOpen(path, "rb"); }
  void CloseFile() { m_fnClose(); }

  int32_t ReadInt();
  int16_t ReadShort();
  float ReadFloat();
  half ReadHalf();
  float12 ReadFloat12();
  // Reads up to `count` bytes; null, reading nothing, without a file or
  // buffer.
  unsigned char* ReadBytes(unsigned char* buffer, int32_t count);

 private:
  // `count` bytes into `bytes`, the missing ones zero.
  void m_fnRead(unsigned char* bytes, size_t count);
};

class BinaryFileWriter : public BinaryFileHandle {
 public:
  // Creates or truncates. A float12 still pending for a file open before is
  // dropped with it.
  bool OpenFile(const char* path) { return m_fnOpen(path, "wb"); }
  // A pending float12 is not written: call FlushFloat12 first. False when a
  // write, the flush or the close failed since the file was opened (then
  // the file is incomplete); true also without a file.
  bool CloseFile() { return m_fnClose(); }

  // False without a file, when the bytes were not all taken, and for every
  // write after one that failed.
  bool WriteInt(int32_t value);
  bool WriteFloat(float value);
  bool WriteHalf(half value);
  // The first code of a pair is held back; the second writes the pair.
  bool WriteFloat12(float12 value);
  // Writes a pending first code paired with 0; a failure shows in CloseFile.
  void FlushFloat12();
  bool WriteBytes(const unsigned char* data, int32_t count);

 private:
  bool m_fnWrite(const unsigned char* bytes, size_t count);
};

// Reads the same encoding from bytes in memory. Arrays built into a program
// carry no length and are opened unbounded: the model layout keeps reads
// inside them. Data from anywhere else is opened with its length; reads past
// it give zeros as a short file does.
class BinaryArrayReader {
 public:
  BinaryArrayReader() = default;
  ~BinaryArrayReader() { CloseArray(); }

  bool OpenArray(const unsigned char* data);
  // False for null data or a negative length.
  bool OpenArray(const unsigned char* data, int32_t length);
  void CloseArray();

  int32_t ReadInt();
  float ReadFloat();
  half ReadHalf();

 private:
  // False (reading nothing) when no array is open.
  bool m_fnRead(unsigned char* bytes, size_t count);

  const unsigned char* m_pData = nullptr;
  int32_t m_nOffset = -1;  // -1 while no array is open
  int64_t m_nLength = -1;  // -1: unbounded
};

// Turns a model file into source text declaring it as a byte array, to be
// compiled into an engine and read with BinaryArrayReader.
class BinaryFileConverter {
 public:
  // Reads the whole file in place of what was held; false, keeping it, when
  // the path is null or the file cannot be read or is over 2 GiB.
  bool Open(const char* path);
  void Close();
  // "static const BYTE <name>[<length>] =", then the bytes in lines of 256;
  // the name is "array_name" when null. False when nothing is held or the
  // text could not be written whole.
  bool DumpArray(const char* outputPath, const char* arrayName) const;

 private:
  std::unique_ptr<unsigned char[]> m_pData;
  int32_t m_nLength = 0;
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
