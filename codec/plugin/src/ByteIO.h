// Byte sources and sinks of the codec: input files read whole, growable output
// storage, file replacement through a temporary file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/FileReplacement.h"

namespace vxcodec {

struct ByteSpan {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// Growable output storage (never zero-filled, so encoders can append
// without clearing what they are about to overwrite; from 256 KB in pages
// mapped for it alone).
class OutBuffer {
 public:
  OutBuffer() = default;
  ~OutBuffer();
  OutBuffer(OutBuffer&& other) noexcept;
  OutBuffer& operator=(OutBuffer&& other) noexcept;
  OutBuffer(const OutBuffer&) = delete;
  OutBuffer& operator=(const OutBuffer&) = delete;

  // Makes room for `size` bytes in total; false when memory runs out.
  bool Reserve(size_t size);
  // Grows to `size` bytes (new bytes unspecified); false when memory runs out.
  bool Resize(size_t size);
  bool Append(const void* bytes, size_t count);
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  void Clear();

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool mapped_ = false;  // data_ is capacity_ bytes of pages of its own
};

// A whole file read into memory. Not a mapping: a file that another program
// shrinks or rewrites while it is decoded would turn the reads past its new
// end into a bus error. Read into storage of our own, a file cut meanwhile
// is a failure answer, and one rewritten meanwhile at most bytes of both
// versions, which the decoders take as any damaged file.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  // 0, VXCODEC_FILE_NOT_FOUND when the path names no readable file, or
  // VXCODEC_DECODE_ERROR when it is empty, cannot be read, or comes out
  // shorter than its size when opened (it was cut meanwhile), or
  // VXCODEC_OUT_OF_MEMORY. `most`: the file's first bytes only, up to so
  // many.
  int32_t Open(const std::string& path, size_t most = SIZE_MAX);
  ByteSpan bytes() const { return {storage_.data(), storage_.size()}; }

 private:
  OutBuffer storage_;
};

// UTF-8 form of a wide path (32-bit characters); empty for null or for
// text that is not valid UTF-32.
std::string PathFromWide(const wchar_t* path);

// A file replaced whole (platform/FileReplacement.h: a temporary file in
// the target's folder renamed over it; the stale temporary files of killed
// writers removed), answering the codec's codes.
class FileReplacement {
 public:
  // Starts the temporary file. 0, VXCODEC_FILE_IN_USE when the target is
  // not a regular file or its folder cannot be written, or
  // VXCODEC_ENCODE_ERROR.
  int32_t Open(const std::string& path);
  // Appends `size` bytes; false (and every later write and the commit fail)
  // when they could not be written.
  bool Write(const uint8_t* bytes, size_t size) { return file_.Write(bytes, size); }
  // Syncs, closes and renames the temporary file over the target. 0,
  // VXCODEC_ENCODE_ERROR when the bytes could not be made durable, or
  // VXCODEC_FILE_IN_USE when the target could not be replaced.
  int32_t Commit();

 private:
  vxfiles::FileReplacement file_;
};

// Replaces `path` with `bytes` through a FileReplacement: 0,
// VXCODEC_FILE_IN_USE when the target cannot be replaced, or
// VXCODEC_ENCODE_ERROR when the bytes cannot be written.
int32_t ReplaceFile(const std::string& path, const uint8_t* bytes, size_t size);

// Folder of the library file that holds the codec's code, without a slash.
std::string CodecDirectory();

}  // namespace vxcodec
