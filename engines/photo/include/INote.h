// The document-capture interface and its records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "photo/include/AmbrelUnknown.h"

// A photograph or a straightened document: BGRA, format 0.
struct AutoNoteImage {
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nStride = 0;
  int32_t nFormat = 0;
  uint8_t* pBuffer = nullptr;
};
static_assert(sizeof(AutoNoteImage) == 24 && offsetof(AutoNoteImage, pBuffer) == 16, "four int32 and a pointer");

// Defined with document capture: the document's four corners, the
// enhancement settings and the tuning record.
struct AutoNoteCorners;
struct AutoNoteEnhanceParameter;
struct AutoNoteInternalParameter;
// Selects a debug picture.
enum AutoNoteDebugMode : int32_t;

class INote : public IAmbrelUnknown {
 public:
  virtual HRESULT SetAutoNoteImage(AutoNoteImage image) = 0;
  virtual HRESULT GetAutoNoteCorners(int32_t nMethod, AutoNoteCorners& corners) = 0;
  // Receives the size of the straightened document.
  virtual HRESULT SetAutoNoteCorners(AutoNoteCorners corners, int32_t& nWidth, int32_t& nHeight) = 0;
  virtual HRESULT GetAutoNoteImage(AutoNoteImage& image, AutoNoteEnhanceParameter parameter) = 0;
  virtual HRESULT ReleaseAutoNoteBuffers() = 0;

 protected:
  ~INote() = default;
};
