// The face engine's interface towards the host: the types of the image
// callbacks through which the host hands over the pixels of photos the
// engine does not read itself, and of the face-information callbacks
// through which it hands over the faces it already knows, with their
// records.
//
// The host writes 3 bytes a pixel (blue, green, red), rows top to bottom,
// `stride` bytes a row, stride = (3 x width + 3) rounded down to a multiple
// of 4. The callbacks are called on the analysis threads, several at once.
#pragma once

#include <cstdint>

// A face rectangle exchanged with the host, pixels; right and bottom
// exclusive.
struct SV_Rect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// The engine's string: the byte length (without the terminator) and an owned
// NUL-terminated UTF-8 text allocated as an array (length + 1 bytes).
// Destroying it frees the text and leaves length 0. Moved, never copied.
struct SV_String {
  int32_t length = 0;
  char* text = nullptr;

  SV_String() = default;
  SV_String(const SV_String&) = delete;
  SV_String& operator=(const SV_String&) = delete;
  SV_String(SV_String&& other) noexcept : length(other.length), text(other.text) {
    other.length = 0;
    other.text = nullptr;
  }
  SV_String& operator=(SV_String&& other) noexcept {
    if (this != &other) {
      delete[] text;
      length = other.length;
      text = other.text;
      other.length = 0;
      other.text = nullptr;
    }
    return *this;
  }
  ~SV_String() {
    delete[] text;
    text = nullptr;
    length = 0;
  }
};

// The tag of a face: 0 untagged, 1 a person, 2 Others, 3 not a face.
typedef int32_t FR_TagType;

extern "C" {

// Nonzero when the size of the photo at `path` was given.
typedef int (*SV_FuncRequestImageSizeType)(const char* path, uint32_t* width, uint32_t* height);
// Fills `buffer` with the photo's pixels.
typedef int (*SV_FuncRequestImageBufferType)(const char* path, unsigned char* buffer, uint32_t width,
                                             uint32_t height, uint32_t stride);
// The same, with the context the host registered handed back first.
typedef int (*SV_FuncRequestImageSizeExType)(void* context, const char* path, uint32_t* width,
                                             uint32_t* height);
typedef int (*SV_FuncRequestImageBufferExType)(void* context, const char* path, unsigned char* buffer,
                                               uint32_t width, uint32_t height, uint32_t stride);

// The faces the host knows for the photo at `path`: count entries in each of
// the three arrays it hands out; nonzero when it answered. Called on the
// analysis threads.
typedef int (*SV_FuncGetFaceInfoType)(void* userData, const char* path, SV_Rect** rects, SV_String** names,
                                      FR_TagType** types, int& count);
// Gives back what the get callback handed out (called once after every get
// call, also a failed one).
typedef void (*SV_FuncFreeFaceInfoType)(void* userData, SV_Rect** rects, SV_String** names, FR_TagType** types,
                                        int count);

}  // extern "C"
